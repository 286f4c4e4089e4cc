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

namespace {

// A temporary name for path in its own folder, short enough when path's own name leaves no
// room for the usual suffix: "<folder>\\q.tmp_qvl_<pid>_<thread id>".
std::wstring short_temp_name_beside(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    return temp_name_beside(folder + L"q");
}

HANDLE create_for_write(const std::wstring& path, DWORD disposition) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool name_taken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

}  // namespace

ExtractedFile::ExtractedFile() = default;

ExtractedFile::~ExtractedFile() { abandon(); }

bool ExtractedFile::open(const std::wstring& path, uint64_t size) {
    abandon();
    path_ = path;
    replaces_ = false;
    // Taken only when nothing is there: no moment in which the user's file is cut.
    const auto in_place = [this] {
        file_.reset(create_for_write(path_, CREATE_NEW));
        if (file_) written_ = path_;
        return static_cast<bool>(file_);
    };
    if (size <= kExtractInPlaceLimit) {
        if (in_place()) return true;
        if (!name_taken(GetLastError())) return false;
    }
    // A small file comes here only when the name is held; a large one always does.
    replaces_ = file_exists(path);
    if (is_read_only_file(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    for (const std::wstring& temp : {temp_name_beside(path), short_temp_name_beside(path)}) {
        note_ = std::make_unique<TempFileNote>(temp);
        file_.reset(create_for_write(temp, CREATE_ALWAYS));
        if (file_) {
            written_ = temp;
            return true;
        }
        const DWORD error = GetLastError();
        note_.reset();
        SetLastError(error);
    }
    // No temporary name fits beside it (a path near the length limit): a name nothing holds
    // is still written straight, as a small file is.
    const DWORD error = GetLastError();
    if (size > kExtractInPlaceLimit && !file_exists(path) && in_place()) return true;
    SetLastError(error);
    return false;
}

bool ExtractedFile::write(const uint8_t* data, size_t length) {
    if (!file_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    size_t done = 0;
    while (done < length) {
        const size_t left = length - done;
        const DWORD request = static_cast<DWORD>(left < kIoChunk ? left : kIoChunk);
        DWORD written = 0;
        if (!WriteFile(file_.get(), data + done, request, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

bool ExtractedFile::finish() {
    if (!file_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    file_.close();
    if (written_ != path_ && !MoveFileExW(written_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        abandon();
        SetLastError(error);
        return false;
    }
    written_.clear();
    note_.reset();
    return true;
}

void ExtractedFile::abandon() {
    const DWORD error = GetLastError();
    file_.close();
    if (!written_.empty()) DeleteFileW(written_.c_str());
    written_.clear();
    note_.reset();
    SetLastError(error);
}

bool write_extracted(const std::wstring& path, const uint8_t* data, size_t length) {
    ExtractedFile file;
    return file.open(path, length) && file.write(data, length) && file.finish();
}

}  // namespace rez
