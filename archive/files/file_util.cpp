// Thin, chunked wrappers over the Win32 file calls. They report failure by false only.
#include "archive/util.h"
#include "archive/job_chunk.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>

namespace rez {

namespace {
constexpr size_t kDefaultJobChunk = size_t{1} << 20;
std::atomic<size_t> job_chunk{kDefaultJobChunk};
std::atomic<ChunkStepHook> chunk_step_hook{nullptr};
}  // namespace

size_t job_chunk_bytes() { return job_chunk.load(); }

void set_job_chunk_bytes(size_t bytes) { job_chunk.store(bytes ? bytes : kDefaultJobChunk); }

void set_chunk_step_hook(ChunkStepHook hook) { chunk_step_hook.store(hook); }

void at_chunk_step(uint64_t done) {
    if (const ChunkStepHook hook = chunk_step_hook.load()) hook(done);
}

// Writes everything from the current position, at most one chunk per call.
static bool write_loop(HANDLE h, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const size_t left = length - done;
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
    const size_t total = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size.QuadPart), wanted));
    try {
        out.resize(total);
    } catch (const std::exception&) {  // bad_alloc, or a length past what a vector holds
        out.clear();
        return false;
    }
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN)) return false;
    size_t done = 0;
    while (done < total) {
        const size_t left = total - done;
        const DWORD request = static_cast<DWORD>(left < kIoChunk ? left : kIoChunk);
        DWORD got = 0;
        if (!ReadFile(file.get(), out.data() + done, request, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

}  // namespace

bool read_all(FileHandle& file, std::vector<uint8_t>& out) {
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > kMaxReadAllSize)
        return false;
    return read_from_start(file, kMaxReadAllSize, out);
}

FileHandle open_shared_read(const std::wstring& path) {
    if (path.empty()) return FileHandle();
    return FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool read_file(const std::wstring& path, std::vector<uint8_t>& out) {
    FileHandle file = open_shared_read(path);
    if (!file) return false;
    return read_all(file, out);
}

bool read_head(FileHandle& file, size_t limit, std::vector<uint8_t>& out) { return read_from_start(file, limit, out); }

bool MappedFile::open(const std::wstring& path) {
    close();
    // Writers are shut out so that the mapped bytes cannot change under the reader; a
    // replacing move is not: the view keeps the bytes it was made of.
    file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file_ || !GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > kMaxReadAllSize) {
        close();
        return false;
    }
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
    if (view_) UnmapViewOfFile(view_);
    view_ = nullptr;
    size_ = 0;
    mapping_.close();
    file_.close();
}

bool map_or_read(const std::wstring& path, MappedFile& mapped, std::vector<uint8_t>& copy,
                 std::span<const uint8_t>& bytes) {
    if (mapped.open(path)) {
        bytes = mapped.bytes();
        return true;
    }
    if (!read_file(path, copy)) return false;
    bytes = copy;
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
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}


std::wstring exe_directory() {
    wchar_t buf[1040];
    const DWORD n = GetModuleFileNameW(nullptr, buf, 1040);
    if (n == 0 || n >= 1040) return L".";
    std::wstring path(buf, n);
    const size_t sep = path.rfind(L'\\');
    if (sep == std::wstring::npos) return L".";
    return path.substr(0, sep);
}

}  // namespace rez
