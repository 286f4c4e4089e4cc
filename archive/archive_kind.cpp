#include "archive/archive_kind.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "archive/files/verbatim_path.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"

namespace rez {
namespace {

constexpr uint8_t kSevenZipSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

enum class Seen { nothing, whole_zip, whole_7z, zip_piece, sevenzip_piece };

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

std::wstring file_name(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool all_digits(const std::wstring& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The piece a name gives: "x.7z.003" is piece 3 of a 7z, "x.zip.001" piece 1 of a ZIP, "x.z02"
// piece 2 of a ZIP split by its own writer. 0 when the name is no piece's.
unsigned piece_number(const std::wstring& path, bool& zip) {
    const std::wstring name = lower(file_name(path));
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return 0;
    const std::wstring last = name.substr(dot + 1);
    if (last.size() == 3 && last[0] == L'z' && all_digits(last.substr(1))) {
        zip = true;
        return static_cast<unsigned>(std::stoul(last.substr(1)));
    }
    if (!all_digits(last) || last.size() > 6) return 0;
    const std::wstring before = name.substr(0, dot);
    const auto ends = [&before](const wchar_t* tail) {
        const size_t n = wcslen(tail);
        return before.size() > n && before.compare(before.size() - n, n, tail) == 0;
    };
    if (ends(L".zip")) zip = true;
    else if (ends(L".7z")) zip = false;
    else return 0;
    return static_cast<unsigned>(std::stoul(last));
}

// Reads up to length bytes at offset.
size_t read_at(HANDLE file, uint64_t offset, uint8_t* data, size_t length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file, data, static_cast<DWORD>(length), &got, &at)) return 0;
    return got;
}

// What the file's bytes show: a 7z whose header lies inside the file, a ZIP whose end record
// is there and names no other volume, or the start of one of those that the file does not hold
// whole (a first piece, or a cut copy).
Seen look_at(const std::wstring& path) {
    FileHandle file(CreateFileW(verbatim_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Seen::nothing;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 4) return Seen::nothing;
    const uint64_t length = static_cast<uint64_t>(size.QuadPart);
    uint8_t head[32] = {};
    const size_t got = read_at(file.get(), 0, head, sizeof head);
    if (got >= 6 && std::memcmp(head, kSevenZipSignature, 6) == 0) {
        if (got < 32) return Seen::sevenzip_piece;
        const uint64_t offset = load_u32le(head + 12) | (uint64_t{load_u32le(head + 16)} << 32);
        const uint64_t header = load_u32le(head + 20) | (uint64_t{load_u32le(head + 24)} << 32);
        const bool inside = offset <= length - 32 && header <= length - 32 - offset;
        return inside ? Seen::whole_7z : Seen::sevenzip_piece;
    }
    const uint32_t signature = load_u32le(head);
    // A local record starts a ZIP; the spanning marker starts the first piece of one split by
    // its writer; an end record alone is an empty ZIP.
    if (signature != 0x04034B50 && signature != 0x08074B50 && signature != 0x30304B50 && signature != 0x06054B50)
        return Seen::nothing;
    const size_t tail_length = static_cast<size_t>(std::min<uint64_t>(length, 22 + 65535));
    std::vector<uint8_t> tail(tail_length);
    if (read_at(file.get(), length - tail_length, tail.data(), tail_length) != tail_length) return Seen::zip_piece;
    ZipEocd eocd;
    if (!zip_find_eocd(tail, eocd)) return Seen::zip_piece;
    const uint8_t* end = tail.data() + eocd.position;
    const bool one_volume = load_u32le(end + 4) == 0;  // this disk and the directory's disk
    return one_volume && signature != 0x08074B50 ? Seen::whole_zip : Seen::zip_piece;
}

bool named_as_kind(const std::string& ext) { return ext == "rez" || ext == "zip" || ext == "7z"; }

std::string extension_lower(const std::wstring& path) { return to_lower_ascii(extension_of(to_utf8(path))); }

}  // namespace

std::string archive_kind_of(const std::wstring& path) {
    const std::string ext = extension_lower(path);
    if (named_as_kind(ext)) return ext;
    switch (look_at(path)) {
        case Seen::whole_zip: return "zip";
        case Seen::whole_7z: return "7z";
        default: return ext;
    }
}

std::wstring foreign_archive_message(const std::wstring& path) {
    bool zip_by_name = false;
    const unsigned number = piece_number(path, zip_by_name);
    const Seen seen = look_at(path);
    if (seen == Seen::whole_zip) return L"这是 ZIP 压缩包，不是 REZ 资源包";
    if (seen == Seen::whole_7z) return L"这是 7z 压缩包，不是 REZ 资源包";
    if (seen == Seen::nothing && number == 0) return {};
    const bool zip = seen == Seen::zip_piece || (seen == Seen::nothing && zip_by_name);
    const std::wstring kind = zip ? L"ZIP" : L"7z";
    const std::wstring which = number ? L"（第 " + std::to_wstring(number) + L" 卷）" : L"";
    // The start of an archive under a name that is no piece's may just as well be a cut copy.
    const std::wstring cut = number ? L"" : L"，或是不完整（被截断）的 " + kind + L" 文件";
    return L"这是分卷 " + kind + L" 压缩包中的一卷" + which + cut + L"，分卷压缩包无法读取；请先将各卷按顺序合并为一个文件再打开";
}

bool is_archive_piece_or_whole(const std::wstring& path) {
    bool zip = false;
    return piece_number(path, zip) != 0 || look_at(path) != Seen::nothing;
}

}  // namespace rez
