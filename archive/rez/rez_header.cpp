#include "archive/rez/rez_header.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "archive/place/replace_file.h"
#include "archive/rez/rez_internal.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"

namespace rez {
namespace {

constexpr size_t kSignatureAt = 2;
constexpr size_t kTitleAt = 64;
constexpr size_t kTextSize = kRezHeaderTextBytes;

std::string stored_text(const uint8_t* p) {
    size_t n = kTextSize;
    while (n > 0 && (p[n - 1] == 0 || p[n - 1] == 0x20)) --n;
    return without_cut_character(std::string(reinterpret_cast<const char*>(p), n));
}

void put_text(uint8_t* p, const std::string& text) {
    const std::string fitted = fit_header_text(text);
    std::memset(p, ' ', kTextSize);
    std::memcpy(p, fitted.data(), fitted.size());
}

// Reads the header and checks the three marker bytes; only these are looked at, so a
// header this program did not write itself is still accepted.
bool read_header(FileHandle& file, uint8_t (&header)[kRezHeaderSize], std::wstring& err) {
    if (!detail::read_exact_at(file, 0, header, kRezHeaderSize)) {
        err = L"读取文件头失败";
        return false;
    }
    if (header[0] != 0x0D || header[1] != 0x0A || header[126] != 0x1A) {
        err = L"不是有效的 REZ 文件";
        return false;
    }
    return true;
}

}  // namespace

std::wstring archive_gone_message(const std::wstring& path) {
    return L"归档已不存在（已被移走或删除），未作任何修改: " + path;
}

bool read_rez_header_texts(const std::wstring& path, std::string& signature_text, std::string& user_title,
                           std::wstring& err) {
    signature_text.clear();
    user_title.clear();
    if (!file_exists(path)) {
        err = L"文件不存在";
        return false;
    }
    FileHandle file = detail::open_for_read(path);
    if (!file) {
        err = L"无法打开文件: " + path;
        return false;
    }
    uint8_t header[kRezHeaderSize];
    if (!read_header(file, header, err)) return false;
    signature_text = stored_text(header + kSignatureAt);
    user_title = stored_text(header + kTitleAt);
    return true;
}

bool write_rez_header_texts(const std::wstring& path, const std::optional<DiskStamp>& expected,
                            const std::string& signature_text, const std::string& user_title, std::wstring& err) {
    // Patched in place, a read-only file would still take the new texts: the user's mark
    // is kept as every other writer of an archive keeps it.
    if (refuse_read_only(path, err)) return false;
    about_to_place(path);
    // Only a file that is there is opened: an archive moved away or deleted since it was
    // chosen must not come back as an empty file under its name.
    // Readers may share it; no other writer may, so nothing changes between the check and
    // the write.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        const DWORD attrs = GetFileAttributesW(path.c_str());
        const bool folder = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || folder)
            err = archive_gone_message(path);
        else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            err = in_use_message(path);
        else
            err = L"无法打开文件写入: " + path;
        return false;
    }
    // Open, it cannot be replaced: the file checked is the file patched.
    if (expected && !still_as_stamped(file, *expected, err)) {
        err += L": " + path;
        return false;
    }
    uint8_t header[kRezHeaderSize];
    if (!read_header(file, header, err)) return false;
    put_text(header + kSignatureAt, signature_text);
    put_text(header + kTitleAt, user_title);
    // The two text ranges and the line end between them, in one write: a failure leaves both
    // texts as they were or both new, never one of them. Whatever else the header holds stays.
    constexpr size_t kPatchLength = kTitleAt + kTextSize - kSignatureAt;
    if (!write_at(file, kSignatureAt, header + kSignatureAt, kPatchLength) || !FlushFileBuffers(file.get())) {
        err = L"写入文件头失败";
        return false;
    }
    return true;
}

}  // namespace rez
