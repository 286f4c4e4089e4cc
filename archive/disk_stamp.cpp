/*
 * Stamps an archive file by its size, last write time and first bytes (at most kStampHeadBytes),
 * then compares a fresh stamp with the saved one to tell whether the file changed outside the
 * program. The handle overloads do the work. The path overloads open the file with read, write and
 * delete sharing, so other holders of the file are not shut out.
 */
#include "archive/disk_stamp.h"

#include <windows.h>

#include <algorithm>

namespace rez {

const wchar_t kChangedOutsideText[] = L"归档已在程序外被修改，请重新打开后再试";

bool take_disk_stamp(FileHandle& file, DiskStamp& out) {
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return false;
    out.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    out.write_time = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    out.head.assign(static_cast<size_t>(std::min<uint64_t>(out.size, kStampHeadBytes)), 0);
    LARGE_INTEGER start{};
    // The head is always read from offset 0, whatever the handle's position was. A zero-byte read
    // before the head is full counts as a failure.
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return false;
    size_t done = 0;
    while (done < out.head.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), out.head.data() + done, static_cast<DWORD>(out.head.size() - done), &got, nullptr) ||
            got == 0)
            return false;
        done += got;
    }
    return true;
}

bool take_disk_stamp(const std::wstring& path, DiskStamp& out) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return take_disk_stamp(file, out);
}

bool still_as_stamped(FileHandle& file, const DiskStamp& stamp, std::wstring& err) {
    DiskStamp now;
    // A file that cannot be opened or stamped now is not reported as changed. Only a stamp that
    // was taken and differs sets err.
    if (!file || !take_disk_stamp(file, now)) return true;
    if (now == stamp) return true;
    err = kChangedOutsideText;
    return false;
}

bool still_as_stamped(const std::wstring& path, const DiskStamp& stamp, std::wstring& err) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return still_as_stamped(file, stamp, err);
}

}  // namespace rez
