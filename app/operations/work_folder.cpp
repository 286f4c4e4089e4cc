/*
 * Makes private scratch folders under the temp folder and turns a folder tree on disk into archive
 * items. A WorkFolder records a temp note for each candidate name (tag, process id, counter)
 * before creating it, keeps the first folder it creates itself, and removes that whole tree when
 * destroyed. collect_folder_items walks a tree depth-first and names each file by its
 * '/'-separated path below the root, behind a prefix, either pointing the item at the file or
 * reading its bytes in.
 */
#include "app/operations/work_folder.h"

#include <windows.h>

#include <atomic>

#include "archive/remove_tree.h"
#include "archive/rez_model.h"
#include "archive/temp_note.h"
#include "archive/util.h"

namespace rezui {

namespace {

// Folders made by this process so far; with the process id it keeps names apart.
std::atomic<unsigned> work_folder_counter{0};

bool is_dot_name(const wchar_t* name) { return !wcscmp(name, L".") || !wcscmp(name, L".."); }

// relative is the path walked so far, ending in '/' (empty at the root): file b.txt in folder a
// becomes prefix + "a/b.txt".
bool collect_below(const std::wstring& folder, const std::string& relative, const std::string& prefix,
                   bool keep_empty_folders, bool read, std::vector<rez::ArchiveItem>& items, std::wstring& err) {
    WIN32_FIND_DATAW fd;
    // A folder that cannot be listed counts as empty, not as a failure.
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    bool empty = true;
    bool ok = true;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (is_dot_name(fd.cFileName)) continue;
            empty = false;
            const std::wstring path = folder + L"\\" + fd.cFileName;
            const std::string name = relative + rez::to_utf8(fd.cFileName);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A linked folder could lead back up the tree: only real folders are walked.
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
                // A failure below ends this loop as well, and err keeps the deepest failure's
                // text.
                ok = collect_below(path, name + "/", prefix, keep_empty_folders, read, items, err);
            } else if (!read) {
                rez::ArchiveItem item(prefix + name);
                item.file = path;
                // The size comes from the listing's two 32-bit halves, without opening the file.
                item.size = (uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
                items.push_back(std::move(item));
            } else {
                rez::ArchiveItem item{prefix + name, {}};
                if (!rez::read_file(path, item.data)) {
                    err = L"读取失败: " + path;
                    ok = false;
                } else {
                    items.push_back(std::move(item));
                }
            }
        } while (ok && FindNextFileW(find, &fd));
        FindClose(find);
    }
    // An empty folder below the root becomes one item whose name ends in '/'.
    if (ok && empty && keep_empty_folders && !relative.empty()) items.push_back({prefix + relative, {}});
    return ok;
}

}  // namespace

WorkFolder::WorkFolder(const std::wstring& tag) {
    std::wstring temp = rez::temp_folder();
    if (temp.back() != L'\\') temp += L'\\';
    const std::wstring base = temp + L"qvl_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_";
    // A failure other than an existing name gives up at once, leaving path_ empty, so the
    // destructor removes nothing.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring candidate = base + std::to_wstring(work_folder_counter.fetch_add(1));
        // Noted first, so that a run killed at any point leaves nothing no later start takes.
        auto note = std::make_unique<rez::TempFileNote>(candidate, rez::TempKind::folder);
        // Only a folder this call creates is used: one that is already there may hold files.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            note_ = std::move(note);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
}

WorkFolder::~WorkFolder() {
    if (!path_.empty()) rez::remove_tree(path_);
}

bool collect_folder_items(const std::wstring& folder, const std::string& prefix, bool keep_empty_folders,
                          std::vector<rez::ArchiveItem>& items, std::wstring& err, bool read) {
    return collect_below(folder, "", prefix, keep_empty_folders, read, items, err);
}

// Fails only when some member had to be renamed; the message names them, then outcome.
bool unpacked_under_own_names(const std::wstring& renamed, const std::wstring& outcome, std::wstring& err) {
    if (renamed.empty()) return true;
    err = L"源中有无法以原名写入 Windows 的文件（" + renamed + L"），" + outcome;
    return false;
}

}  // namespace rezui
