// Comment trailer of 7z archives.
#include "archive/sevenzip/sevenzip_comment.h"

#include <windows.h>

#include <cstring>

#include "archive/archive_write.h"
#include "archive/place/replace_file.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"

namespace rez {
namespace {

const char kMarker[] = "7Z_COMMENT_SECTION";
constexpr size_t kMarkerSize = 18;
constexpr size_t kTrailerHead = kMarkerSize + 4;
constexpr size_t kSearchWindow = 65536;
const uint8_t kCommentKey[8] = {0x6B, 0x0E, 0x93, 0xD2, 0xA7, 0x41, 0x5C, 0xF8};

void scramble(std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] ^= kCommentKey[i % 8];
}

}  // namespace

std::vector<uint8_t> sevenzip_comment_bytes(const std::wstring& comment) {
    const std::string utf8 = to_utf8(comment);
    std::vector<uint8_t> bytes(utf8.begin(), utf8.end());
    scramble(bytes);
    return bytes;
}

void sevenzip_append_comment_trailer(std::vector<uint8_t>& file, const std::wstring& comment) {
    if (comment.empty()) return;
    const std::vector<uint8_t> bytes = sevenzip_comment_bytes(comment);
    file.insert(file.end(), kMarker, kMarker + kMarkerSize);
    uint8_t length[4];
    store_u32le(length, static_cast<uint32_t>(bytes.size()));
    file.insert(file.end(), length, length + 4);
    file.insert(file.end(), bytes.begin(), bytes.end());
}

size_t sevenzip_find_comment_trailer(std::span<const uint8_t> file) {
    const size_t size = file.size();
    if (size < kTrailerHead) return std::string::npos;
    const size_t lowest = size > kSearchWindow ? size - kSearchWindow : 0;
    // The first position tried is size - 18, the last place a whole marker fits, and the walk goes
    // down to lowest, so the marker nearest the end is found first; for a 100-byte file it tries
    // 82, then 81, and so on down to 0.
    for (size_t pos = size - kMarkerSize + 1; pos-- > lowest;) {
        if (std::memcmp(file.data() + pos, kMarker, kMarkerSize) != 0) continue;
        // A marker less than 22 bytes from the end leaves no room for its length field.
        if (size - pos < kTrailerHead) continue;
        const uint32_t length = load_u32le(file.data() + pos + kMarkerSize);
        // Accepted only when the stored length covers exactly the bytes after the head; a marker
        // at 70 in a 100-byte file needs length 8.
        if (uint64_t{length} == uint64_t{size - pos - kTrailerHead}) return pos;
    }
    return std::string::npos;
}

std::wstring sevenzip_comment_of(std::span<const uint8_t> file) {
    const size_t pos = sevenzip_find_comment_trailer(file);
    if (pos == std::string::npos) return std::wstring();
    // The comment bytes run from just after the marker and length to the end of the file.
    std::vector<uint8_t> bytes(file.begin() + static_cast<ptrdiff_t>(pos + kTrailerHead), file.end());
    scramble(bytes);
    return from_utf8(std::string(bytes.begin(), bytes.end()));
}

bool sevenzip_set_comment(const std::wstring& path, const PlaceRule& rule, const std::wstring& comment,
                          std::wstring& err) {
    // The 7z data is copied a chunk at a time, and the new trailer put after it.
    RewriteSource file;
    if (!file.open(path)) {
        err = L"无法读取 7z 文件: " + path;
        return false;
    }
    const size_t pos = sevenzip_find_comment_trailer(file.bytes());
    // keep is the length of the 7z data: everything before an old trailer, or the whole file when
    // there is none.
    const uint64_t keep = pos != std::string::npos ? pos : file.size();
    const auto write_failure = [&] {
        err = replace_failure_message(path, GetLastError(), L"写入 7z 文件失败");
        return false;
    };
    ArchiveOut out(path, rule);
    if (!out.open()) return write_failure();
    // A failed read of the source is reported apart from a failed write.
    switch (out.copy_from(file, 0, keep)) {
    case ArchiveOut::CopyEnd::done: break;
    case ArchiveOut::CopyEnd::read_failed: err = L"无法读取 7z 文件: " + path; return false;
    default: return write_failure();
    }
    std::vector<uint8_t> trailer;
    // An empty comment gives an empty trailer, so the file is rewritten with the old trailer gone
    // and no new one.
    sevenzip_append_comment_trailer(trailer, comment);
    if (!out.put(trailer)) return write_failure();
    // The source is closed before finish moves the new file over the old one.
    file.close();
    return out.finish(err);
}

}  // namespace rez
