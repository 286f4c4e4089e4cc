#include "archive/files/remove_tree.h"

#include <windows.h>

#include <vector>

namespace rez {

namespace {

struct Pending {
    std::wstring path;
    DWORD attributes = 0;
    bool listed = false;  // its contents are on the list above it (or are gone)
};

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool is_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A file, or a link of either kind: removed itself. A link's attributes are not touched,
// since setting them through it would change its target.
bool remove_one(const std::wstring& path, DWORD attributes) {
    if (is_link(attributes))
        return is_folder(attributes) ? RemoveDirectoryW(path.c_str()) != FALSE : DeleteFileW(path.c_str()) != FALSE;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(path.c_str()) != FALSE;
}

}  // namespace

bool remove_tree(const std::wstring& path, unsigned long* first_error) {
    const DWORD top = GetFileAttributesW(path.c_str());
    if (top == INVALID_FILE_ATTRIBUTES) return true;
    DWORD error = ERROR_SUCCESS;
    auto failed = [&error] {
        if (error == ERROR_SUCCESS) error = GetLastError();
    };
    // Depth first with the folders still to finish on the list, each removed once what was
    // listed above it is done.
    std::vector<Pending> pending{{path, top, false}};
    while (!pending.empty()) {
        if (!is_folder(pending.back().attributes) || is_link(pending.back().attributes)) {
            if (!remove_one(pending.back().path, pending.back().attributes)) failed();
            pending.pop_back();
            continue;
        }
        if (pending.back().listed) {
            if (!RemoveDirectoryW(pending.back().path.c_str())) failed();
            pending.pop_back();
            continue;
        }
        pending.back().listed = true;
        const std::wstring folder = pending.back().path;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            pending.push_back({folder + L"\\" + name, found.dwFileAttributes, false});
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    const bool gone = GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (first_error) *first_error = gone ? ERROR_SUCCESS : (error == ERROR_SUCCESS ? ERROR_DIR_NOT_EMPTY : error);
    return gone;
}

}  // namespace rez
