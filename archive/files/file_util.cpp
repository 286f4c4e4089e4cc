// Thin, chunked wrappers over the Win32 file calls. They report failure by false only.
#include "archive/util.h"
#include "archive/job_chunk.h"
#include "archive/files/verbatim_path.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <new>
#include <stdexcept>

namespace rez {

namespace {
// 1 MiB. The atomics let the chunk size and hooks be set and read from different threads without a
// lock.
constexpr size_t kDefaultJobChunk = size_t{1} << 20;
std::atomic<size_t> job_chunk{kDefaultJobChunk};
// A null hook means none is called.
std::atomic<ChunkStepHook> chunk_step_hook{nullptr};
std::atomic<WalkStepHook> walk_step_hook{nullptr};
}  // namespace

size_t job_chunk_bytes() { return job_chunk.load(); }

// Zero restores the default, so job_chunk_bytes does not return 0.
void set_job_chunk_bytes(size_t bytes) { job_chunk.store(bytes ? bytes : kDefaultJobChunk); }

void set_chunk_step_hook(ChunkStepHook hook) { chunk_step_hook.store(hook); }

void at_chunk_step(uint64_t done) {
    // The hook is loaded once, so it is called with the pointer as it stood at that moment even if
    // it is cleared meanwhile.
    if (const ChunkStepHook hook = chunk_step_hook.load()) hook(done);
}

void set_walk_step_hook(WalkStepHook hook) { walk_step_hook.store(hook); }

void at_walk_step(size_t entries) {
    if (const WalkStepHook hook = walk_step_hook.load()) hook(entries);
}

// Writes everything from the current position, at most one chunk per call.
static bool write_loop(HANDLE h, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const size_t left = length - done;
        // Each WriteFile asks for at most kIoChunk, which keeps the request within a DWORD for any
        // length. A write of zero bytes counts as failure so that the loop cannot spin.
        const DWORD request = static_cast<DWORD>(left < kIoChunk ? left : kIoChunk);
        DWORD written = 0;
        if (!WriteFile(h, data + done, request, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

namespace {

// The first `wanted` bytes of the file (fewer when it is shorter), read from its start.
bool read_from_start(FileHandle& file, uint64_t wanted, std::vector<uint8_t>& out) {
    out.clear();
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return false;
    // A 10-byte file read with wanted 4096 gives 10 bytes.
    const size_t total = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size.QuadPart), wanted));
    try {
        out.resize(total);
    } catch (const std::exception&) {  // bad_alloc, or a length past what a vector holds
        out.clear();
        return false;
    }
    LARGE_INTEGER zero{};
    // Earlier reads may have moved the file position, so the read starts from an explicit seek to
    // 0.
    if (!SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN)) return false;
    size_t done = 0;
    while (done < total) {
        const size_t left = total - done;
        const DWORD request = static_cast<DWORD>(left < kIoChunk ? left : kIoChunk);
        DWORD got = 0;
        // Zero bytes read before total means the file shrank after its size was taken. That is a
        // failure rather than a short result.
        if (!ReadFile(file.get(), out.data() + done, request, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

}  // namespace

bool read_all(FileHandle& file, std::vector<uint8_t>& out) {
    LARGE_INTEGER size{};
    // Files over kMaxReadAllSize are refused rather than cut short. read_head instead truncates to
    // its limit.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > kMaxReadAllSize)
        return false;
    return read_from_start(file, kMaxReadAllSize, out);
}

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A full path's parts after its root, "." and ".." resolved, each part kept as it is.
std::wstring resolved_parts(const std::wstring& rest) {
    std::vector<std::wstring> parts;
    size_t at = 0;
    while (at <= rest.size()) {
        size_t end = at;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const std::wstring part = rest.substr(at, end - at);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::wstring out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? L"\\" : L"") + parts[i];
    return out;
}

std::wstring full_path_of(const std::wstring& path) {
    // 32768 wide characters. If the call fails or the result does not fit, the path is returned as
    // given.
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    return n > 0 && n < buf.size() ? std::wstring(buf.data(), n) : path;
}

}  // namespace

std::wstring verbatim_path(const std::wstring& path) {
    // Paths already starting "\\?\" or "\\.\" are returned untouched.
    if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
        is_separator(path[3]))
        return path;
    // A share: \\server\share\...
    if (path.size() > 2 && is_separator(path[0]) && is_separator(path[1])) {
        const std::wstring rest = resolved_parts(path.substr(2));
        // "\\server\share\x" gives "\\?\UNC\server\share\x". A share path with nothing after the
        // leading slashes is returned as given.
        return rest.empty() ? path : L"\\\\?\\UNC\\" + rest;
    }
    // A drive's full path: X:\...
    if (path.size() >= 3 && path[1] == L':' && is_separator(path[2]) && iswalpha(path[0])) {
        const std::wstring rest = resolved_parts(path.substr(3));
        // "C:/a/./b" gives "\\?\C:\a\b".
        return L"\\\\?\\" + path.substr(0, 2) + L"\\" + rest;
    }
    if (path.empty()) return path;
    // Relative to the current folder (or drive): the system completes the folder part, whose
    // names it leaves alone, and the last name is kept as it is.
    size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1]) && !(cut == 2 && path[1] == L':')) --cut;
    const std::wstring folder = full_path_of(cut ? path.substr(0, cut) : std::wstring(L"."));
    const std::wstring whole = folder + L"\\" + path.substr(cut);
    if (whole.size() >= 3 && whole[1] == L':' && is_separator(whole[2])) return verbatim_path(whole);
    if (whole.size() > 2 && is_separator(whole[0]) && is_separator(whole[1])) return verbatim_path(whole);
    return path;
}

bool path_attributes(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    // The empty check comes first, since verbatim_path returns an empty path unchanged.
    return !path.empty() && GetFileAttributesExW(verbatim_path(path).c_str(), GetFileExInfoStandard, &data);
}

DWORD path_attribute_bits(const std::wstring& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(verbatim_path(path).c_str());
}

std::wstring system_error_text(DWORD error) {
    // Common errors map to fixed texts. Others use the system text, trimmed of trailing CR, LF,
    // spaces and both kinds of full stop; if none is left, the result is "错误 " and the number.
    switch (error) {
    case ERROR_ACCESS_DENIED: return L"拒绝访问";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return L"文件名无效";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return L"文件正被其他程序占用";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return L"找不到文件";
    default: break;
    }
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = length && text ? std::wstring(text, length) : std::wstring();
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocated text, which LocalFree releases.
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == L'\r' || out.back() == L'\n' || out.back() == L' ' || out.back() == L'.' ||
                            out.back() == L'。'))
        out.pop_back();
    return out.empty() ? L"错误 " + std::to_wstring(error) : out;
}

FileHandle open_shared_read(const std::wstring& path) {
    if (path.empty()) return FileHandle();
    // Read, write and delete are all shared, so other programs can keep using the file while it is
    // read.
    return FileHandle(CreateFileW(verbatim_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool read_file(const std::wstring& path, std::vector<uint8_t>& out) {
    FileHandle file = open_shared_read(path);
    if (!file) return false;
    return read_all(file, out);
}

bool read_head(FileHandle& file, size_t limit, std::vector<uint8_t>& out) { return read_from_start(file, limit, out); }

bool MappedFile::open(const std::wstring& path) {
    // Writers are shut out so that the mapped bytes cannot change under the reader; a
    // replacing move is not: the view keeps the bytes it was made of.
    return open_with(path, FILE_SHARE_READ | FILE_SHARE_DELETE);
}

bool MappedFile::open_beside_writers(const std::wstring& path) {
    if (!open_with(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) return false;
    beside_writers_ = true;
    return true;
}

bool MappedFile::open_with(const std::wstring& path, DWORD share) {
    close();
    file_.reset(CreateFileW(verbatim_path(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file_ || !GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > kMaxReadAllSize) {
        // close makes further system calls, so the error is saved around it for the caller's
        // GetLastError.
        const DWORD error = GetLastError();
        close();
        SetLastError(error);
        return false;
    }
    // A zero-length file gets no mapping or view: bytes stay empty and the open succeeds.
    if (size.QuadPart == 0) return true;
    mapping_.reset(CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    const void* view = mapping_ ? MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (!view) {
        close();
        return false;
    }
    view_ = static_cast<const uint8_t*>(view);
    size_ = static_cast<size_t>(size.QuadPart);
    return true;
}

void MappedFile::close() noexcept {
    // The view is unmapped before the mapping and file handles close. The flag is cleared here,
    // which is why open_beside_writers sets it only after open_with returns.
    if (view_) UnmapViewOfFile(view_);
    view_ = nullptr;
    size_ = 0;
    beside_writers_ = false;
    mapping_.close();
    file_.close();
}

bool map_file(const std::wstring& path, MappedFile& mapped, std::span<const uint8_t>& bytes) {
    bytes = {};
    // Held open for writing by another program: shared with it, still a page at a time.
    if (!mapped.open(path) && !mapped.open_beside_writers(path)) return false;
    bytes = mapped.bytes();
    return true;
}

bool is_disk_full_error(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

std::wstring write_failure_message(const std::wstring& path, DWORD error) {
    if (is_disk_full_error(error)) return L"磁盘空间不足，无法写入: " + path;
    return L"写入目标文件失败: " + path;
}

bool write_at(FileHandle& file, uint64_t offset, const uint8_t* data, size_t length) {
    if (!file) return false;
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(offset);
    // The position is set absolutely. append_to_file instead seeks to the end before each call, so
    // its data lands after whatever the file holds then.
    if (!SetFilePointerEx(file.get(), pos, nullptr, FILE_BEGIN)) return false;
    return write_loop(file.get(), data, length);
}

bool append_to_file(FileHandle& file, const uint8_t* data, size_t length) {
    if (!file) return false;
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file.get(), zero, nullptr, FILE_END)) return false;
    return write_loop(file.get(), data, length);
}

bool file_exists(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // False for folders, missing paths and any failure to read attributes.
    return path_attributes(path, data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}


std::wstring exe_directory() {
    wchar_t buf[1040];
    const DWORD n = GetModuleFileNameW(nullptr, buf, 1040);
    // A result of 1040 or more means the path was cut short, and it is refused like a failure,
    // giving ".". So is a path with no backslash.
    if (n == 0 || n >= 1040) return L".";
    std::wstring path(buf, n);
    const size_t sep = path.rfind(L'\\');
    if (sep == std::wstring::npos) return L".";
    return path.substr(0, sep);
}

}  // namespace rez
