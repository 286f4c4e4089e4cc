// Text, archive-path and file helpers shared by every part of the program.
// Entry names are UTF-8 std::string, file-system paths UTF-16 std::wstring.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rez {

// ---- text -------------------------------------------------------------------

// printf into a bounded buffer: cut to capacity - 1 and always terminated; returns the
// length the full text needs, or -1 on an encoding error.
int format(char* buffer, size_t capacity, const char* fmt, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 3, 4)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);
// Bytes in a Windows code page to UTF-8; the bytes unchanged when the conversion fails.
std::string codepage_to_utf8(const char* bytes, size_t length, unsigned code_page);
std::string codepage_to_utf8(const uint8_t* bytes, size_t length, unsigned code_page);
std::string bytes_to_string(const uint8_t* bytes, size_t length);
std::string vector_to_string(const std::vector<uint8_t>& bytes);

std::string to_upper_ascii(const std::string& text);
std::string to_lower_ascii(const std::string& text);
bool iequals_ascii(const std::string& a, const std::string& b);
std::string trim(const std::string& text);
bool ends_with(const std::string& text, const std::string& suffix);

std::string format_float(float value);
// A byte count as the program shows sizes: "512 字节", "1.5 KB", "600.0 MB", "1.25 GB".
std::wstring format_byte_size(uint64_t bytes);
std::string hex_dump(const uint8_t* data, size_t total, size_t max_shown);

// ---- sizes read from a file --------------------------------------------------

// Sums of sizes and counts that came from an archive go through these: false (out left
// unchanged) when the sum would wrap, so a forged size can never make a budget or a bound
// look small.
inline bool checked_add(uint64_t a, uint64_t b, uint64_t& out) {
    if (b > UINT64_MAX - a) return false;
    out = a + b;
    return true;
}
inline bool checked_mul(uint64_t a, uint64_t b, uint64_t& out) {
    if (a != 0 && b > UINT64_MAX / a) return false;
    out = a * b;
    return true;
}
// The same where a sum past 64 bits counts as the most there is (a bar's total, a size
// compared with a limit).
inline uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t out = 0;
    return checked_add(a, b, out) ? out : UINT64_MAX;
}
inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t out = 0;
    return checked_mul(a, b, out) ? out : UINT64_MAX;
}

// Room set aside for output a file states before any of it is decoded: the stated size when
// packed bytes could plausibly produce it, else room in proportion to them (64 KiB at least),
// so that a forged size never reserves memory the data will not fill; the output grows past
// it as it really comes.
constexpr uint64_t kPlausibleRatio = 256;
inline uint64_t plausible_room(uint64_t stated, uint64_t packed) {
    uint64_t plausible = UINT64_MAX;
    if (!checked_mul(packed, kPlausibleRatio, plausible)) plausible = UINT64_MAX;
    if (plausible < (uint64_t{1} << 16)) plausible = uint64_t{1} << 16;
    return stated < plausible ? stated : plausible;
}

// Deepest folder nesting the program reads from an archive of any format or packs from a
// folder on disk: one limit, so that what is packed always opens again.
constexpr size_t kMaxTreeDepth = 128;

// The largest offset or size a 32-bit field of an archive holds: a REZ's, and a ZIP's
// without Zip64.
constexpr uint64_t kMax32BitField = 0xFFFFFFFFull;

// ---- archive paths ("\" separated, "/" accepted) ----------------------------

std::vector<std::string> split_archive_path(const std::string& path);
std::string join_archive_path(const std::vector<std::string>& parts);
std::string file_name_of(const std::string& path);
std::string extension_of(const std::string& path);
// One entry name as a usable Windows file name: forbidden characters become "_", spaces
// are trimmed, an empty name is "unnamed", a device name (CON, nul.txt, CONIN$, COM0, LPT¹...) gets a leading
// "_". Dots stay.
std::string sanitize_file_name(const std::string& name);
// The name with every byte below 0x20 (NUL, tab, line breaks) made "_". Extraction writes such
// bytes so (it is the first step of sanitize_file_name), and every list and text shows them
// so: a NUL would cut the text there, a line break split it.
std::string without_control_bytes(std::string name);
bool is_safe_relative_path(const std::string& path);
// True for a name of dots and spaces only: Windows reads it as the folder itself or its
// parent ("..", ". .", "...").
bool is_dots_only_name(const std::string& name);
// An archive member path made relative and sanitised component by component ("/" and ""
// both separate; empty components are dropped; no component at all gives "unnamed"); out
// is ""-joined. False (out empty) when a component still names a folder or its parent.
bool sanitize_relative_path(const std::string& path, std::string& out);

// ---- files ------------------------------------------------------------------

// Owns one Win32 file handle; null when closed (an invalid handle is never stored).
class FileHandle {
public:
    FileHandle() noexcept = default;
    explicit FileHandle(HANDLE h) noexcept { reset(h); }
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : handle_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void close() noexcept {
        if (handle_) ::CloseHandle(handle_);
        handle_ = nullptr;
    }
    void reset(HANDLE h = nullptr) noexcept {
        close();
        handle_ = (h == INVALID_HANDLE_VALUE) ? nullptr : h;
    }
    HANDLE release() noexcept {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }

private:
    HANDLE handle_ = nullptr;
};

// Largest file read whole into memory.
constexpr uint64_t kMaxReadAllSize = 0x200000000ull;
// Largest request handed to one ReadFile/WriteFile call.
constexpr size_t kIoChunk = 0x40000000;

// Opens a file to read it as this program reads archives and the files it packs: others may
// go on reading, writing, renaming or replacing it meanwhile. Sharing delete keeps this
// program's own readers from ever looking, to the in-use check or to a save's final move,
// like another program holding the file.
FileHandle open_shared_read(const std::wstring& path);

bool read_all(FileHandle& file, std::vector<uint8_t>& out);
bool read_file(const std::wstring& path, std::vector<uint8_t>& out);
// The first min(file size, limit) bytes of the open file: for what needs only a file's
// head (a preview, a picture's stated size), whatever the file's size.
bool read_head(FileHandle& file, size_t limit, std::vector<uint8_t>& out);
// Whether a write failed because the disk (or the user's quota) is full.
bool is_disk_full_error(DWORD error);
// The message for a file that could not be written, from the system's error code of the
// failed write: a full disk says so; both name the file.
std::wstring write_failure_message(const std::wstring& path, DWORD error);
bool write_at(FileHandle& file, uint64_t offset, const uint8_t* data, size_t length);
bool append_to_file(FileHandle& file, const uint8_t* data, size_t length);
// A whole file mapped read-only into memory: one read of the file, straight from the
// system's cache with no copy and no fresh memory to fill, brought in a page at a time as it
// is touched. Other writers are shut out while it is open, so the bytes cannot change under
// a reader. Empty files map to no bytes.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False when the file cannot be opened without write sharing or mapped, or when it is
    // larger than kMaxReadAllSize.
    bool open(const std::wstring& path);
    // The same for a file another program holds open for writing: opened sharing writes with
    // it and mapped all the same. Its size is the one found here (the system refuses to cut a
    // file below a mapped view, so every page stays readable); bytes the other program
    // writes meanwhile may show through, as they would in any read of a file being written,
    // and fail the checks that meet them (sizes, CRCs, the disk stamps).
    bool open_beside_writers(const std::wstring& path);
    void close() noexcept;
    std::span<const uint8_t> bytes() const noexcept { return {view_, size_}; }
    // The file itself, for reads that should not go through the view; null when not open.
    HANDLE handle() const noexcept { return file_.get(); }
    // Whether it was opened beside another program's writes.
    bool beside_writers() const noexcept { return beside_writers_; }

private:
    bool open_with(const std::wstring& path, DWORD share);

    FileHandle file_;
    FileHandle mapping_;
    const uint8_t* view_ = nullptr;
    size_t size_ = 0;
    bool beside_writers_ = false;
};

// The whole file's bytes, mapped: with other writers shut out, or beside them when another
// program holds it open for writing (never read whole into memory: a rewrite or an
// extraction costs what it touches, whoever else has the file open). False when it cannot be
// opened or mapped.
bool map_file(const std::wstring& path, MappedFile& mapped, std::span<const uint8_t>& bytes);

// True for an existing file; a folder gives false.
bool file_exists(const std::wstring& path);
std::wstring exe_directory();

inline uint32_t load_u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void store_u32le(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}
// Little-endian values appended to a record being built.
inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace rez
