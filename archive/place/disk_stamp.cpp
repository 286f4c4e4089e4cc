#include "archive/place/disk_stamp.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "archive/codecs/crc32.h"
#include "archive/files/verbatim_path.h"
#include "archive/place/replace_file.h"
#include "archive/zip/zip_reader.h"

namespace rez {

const wchar_t kChangedOutsideText[] = L"归档已在程序外被修改，请重新打开后再试";
const wchar_t kMissingOutsideText[] = L"归档已在程序外被删除或移动，请重新打开后再试";
const wchar_t kUncheckableText[] = L"文件正被其他程序使用，无法确认它未被改动";

namespace {

constexpr uint8_t kSevenZipSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// The end record with the longest comment a ZIP can carry.
constexpr uint64_t kZipEndSearch = 22 + 65535;

bool read_at(FileHandle& file, uint64_t offset, uint8_t* data, size_t length) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN)) return false;
    size_t done = 0;
    while (done < length) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 20));
        if (!ReadFile(file.get(), data + done, want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

// A ZIP's central directory and end record: a changed listing changes their CRC. A 7z's
// start header already holds the CRC of its header, and a REZ's header is in the head.
bool stamp_zip_directory(FileHandle& file, DiskStamp& out) {
    out.directory_at = 0;
    out.directory_crc = 0;
    const std::vector<uint8_t>& h = out.head;
    if (h.size() >= sizeof kSevenZipSignature &&
        std::equal(kSevenZipSignature, kSevenZipSignature + sizeof kSevenZipSignature, h.begin()))
        return true;
    if (h.size() >= 127 && h[0] == 0x0D && h[1] == 0x0A && h[62] == 0x0D && h[63] == 0x0A && h[124] == 0x0D &&
        h[125] == 0x0A && h[126] == 0x1A)
        return true;
    const uint64_t tail_at = out.size > kZipEndSearch ? out.size - kZipEndSearch : 0;
    std::vector<uint8_t> tail(static_cast<size_t>(out.size - tail_at));
    if (!read_at(file, tail_at, tail.data(), tail.size())) return false;
    ZipEocd eocd;
    if (!zip_find_eocd(std::span<const uint8_t>(tail), eocd)) return true;
    const uint64_t end_at = tail_at + eocd.position;
    // The directory lies right before its end record (after a stub, if any); one said to lie
    // elsewhere is left to the reader to refuse, and the end record alone is stamped.
    uint64_t from = end_at;
    if (eocd.directory_size <= end_at) from = end_at - eocd.directory_size;
    uint32_t crc = 0;
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(out.size - from, 1u << 20)));
    for (uint64_t at = from; at < out.size;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), out.size - at));
        if (!read_at(file, at, piece.data(), n)) return false;
        crc = crc32_update(crc, piece.data(), n);
        at += n;
    }
    out.directory_at = from;
    out.directory_crc = crc;
    return true;
}

// The stamp, the ZIP directory's CRC only when whole.
bool take_stamp(FileHandle& file, DiskStamp& out, bool whole) {
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return false;
    out.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    out.write_time = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    out.head.assign(static_cast<size_t>(std::min<uint64_t>(out.size, kStampHeadBytes)), 0);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return false;
    size_t done = 0;
    while (done < out.head.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), out.head.data() + done, static_cast<DWORD>(out.head.size() - done), &got, nullptr) ||
            got == 0)
            return false;
        done += got;
    }
    return !whole || stamp_zip_directory(file, out);
}

FileHandle open_to_check(const std::wstring& path) {
    return FileHandle(CreateFileW(verbatim_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Whether the file that could not be opened (file empty) is not there at all.
bool gone(const FileHandle& file, const std::wstring& path) {
    if (file || path_attribute_bits(path) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Another program holds the file so that it cannot be read.
bool held_open(DWORD open_error) {
    return open_error == ERROR_SHARING_VIOLATION || open_error == ERROR_LOCK_VIOLATION;
}

// The file stamped opened to be checked again: false with the cause when it is gone or
// another program holds it so that it cannot be read. file may still be empty (it could not
// be opened for another reason): the check then says it cannot tell.
bool open_stamped(const std::wstring& path, FileHandle& file, std::wstring& err) {
    file = open_to_check(path);
    const DWORD open_error = file ? ERROR_SUCCESS : GetLastError();
    if (gone(file, path)) {
        err = kMissingOutsideText;
        return false;
    }
    if (held_open(open_error)) {
        err = in_use_message(path);
        return false;
    }
    return true;
}

}  // namespace

bool take_disk_stamp(FileHandle& file, DiskStamp& out) { return take_stamp(file, out, true); }

bool take_disk_stamp(const std::wstring& path, DiskStamp& out) {
    FileHandle file = open_to_check(path);
    return take_disk_stamp(file, out);
}

bool still_as_stamped(FileHandle& file, const DiskStamp& stamp, std::wstring& err) {
    DiskStamp now;
    if (!file || !take_disk_stamp(file, now)) {
        err = kUncheckableText;
        return false;
    }
    if (now == stamp) return true;
    err = kChangedOutsideText;
    return false;
}

bool still_as_stamped(const std::wstring& path, const DiskStamp& stamp, std::wstring& err) {
    FileHandle file;
    return open_stamped(path, file, err) && still_as_stamped(file, stamp, err);
}

bool still_as_stamped_quick(const std::wstring& path, const DiskStamp& stamp, std::wstring& err) {
    FileHandle file;
    if (!open_stamped(path, file, err)) return false;
    DiskStamp now;
    if (!file || !take_stamp(file, now, false)) {
        err = kUncheckableText;
        return false;
    }
    if (now.size == stamp.size && now.write_time == stamp.write_time && now.head == stamp.head) return true;
    err = kChangedOutsideText;
    return false;
}

bool still_as_stamped_by_attributes(const std::wstring& path, const DiskStamp& stamp, std::wstring& err) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path_attributes(path, data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            err = kMissingOutsideText;
            return false;
        }
        // There, but not to be looked at (a folder that lets no one look in, a share gone):
        // what cannot be checked is never taken as unchanged.
        err = kUncheckableText;
        return false;
    }
    const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    const uint64_t time = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    if (size == stamp.size && time == stamp.write_time) return true;
    err = kChangedOutsideText;
    return false;
}

namespace {

// How often a run of member reads looks at the archive's head as well as its size and time.
constexpr ULONGLONG kHeadCheckEveryMs = 250;

}  // namespace

void HeldArchiveLooks::checked_whole() { head_checked_at_ = GetTickCount64(); }

bool HeldArchiveLooks::still(const std::wstring& path, const DiskStamp& stamp, std::wstring& err) {
    const ULONGLONG now = GetTickCount64();
    if (now - head_checked_at_ < kHeadCheckEveryMs) return still_as_stamped_by_attributes(path, stamp, err);
    if (!still_as_stamped_quick(path, stamp, err)) return false;
    head_checked_at_ = now;
    return true;
}

NameStamp stamp_name(const std::wstring& path) {
    NameStamp out;
    if (path_attribute_bits(path) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return out;
    }
    out.taken = true;
    if (!take_disk_stamp(path, out.file)) {
        // No file has this size: no later stamp equals it.
        out.file = DiskStamp();
        out.file.size = UINT64_MAX;
    }
    return out;
}

}  // namespace rez
