#include "archive/replace_file.h"

#include <windows.h>

#include "archive/temp_note.h"
#include "archive/util.h"

namespace rez {

bool is_read_only_file(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) && (attrs & FILE_ATTRIBUTE_READONLY);
}

bool refuse_read_only(const std::wstring& path, std::wstring& err) {
    if (!is_read_only_file(path)) return false;
    err = L"文件为只读，未作任何修改: " + path;
    return true;
}

bool held_by_another_program(const std::wstring& path) {
    // Read and delete access: what reading the archive and moving a new one over it take.
    FileHandle probe(CreateFileW(path.c_str(), GENERIC_READ | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe) return false;
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::wstring in_use_message(const std::wstring& path) { return L"归档正被其他程序使用，未作任何修改: " + path; }

std::wstring replace_failure_message(const std::wstring& path, unsigned long error, const std::wstring& otherwise) {
    std::wstring read_only;
    if (refuse_read_only(path, read_only)) return read_only;
    if (is_disk_full_error(error)) return write_failure_message(path, error);
    return otherwise + L": " + path;
}

bool write_file_replacing(const std::wstring& path, const uint8_t* data, size_t length) {
    // Moving a new file over a read-only one would drop the user's mark with the old file.
    if (is_read_only_file(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Process and thread in the name: two writers of the same archive never share a temp file.
    const std::wstring temp = temp_name_beside(path);
    const TempFileNote note(temp);
    if (!write_file(temp, data, length) || !move_file_replace(temp, path)) {
        const DWORD error = GetLastError();
        delete_file(temp);
        SetLastError(error);
        return false;
    }
    return true;
}

}  // namespace rez
