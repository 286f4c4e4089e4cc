#include "archive/zip/zip_reader.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <utility>

#include "archive/text/codepage.h"
#include "archive/codecs/crc32.h"
#include "archive/codecs/crypto.h"
#include "archive/data_spans.h"
#include "archive/codecs/deflate.h"
#include "archive/codecs/lzma.h"
#include "archive/extract/member_names.h"
#include "archive/codecs/password.h"
#include "archive/util.h"

namespace rez {
namespace {

inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A ZIP archive's bytes: the file mapped.
struct ZipBytes {
    MappedFile mapped;
    std::span<const uint8_t> bytes;

    bool open(const std::wstring& path, std::wstring& err) {
        if (map_file(path, mapped, bytes)) return true;
        err = L"无法读取 ZIP 文件";
        return false;
    }
};

bool is_valid_utf8(const uint8_t* bytes, size_t length) {
    if (length == 0) return false;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                               static_cast<int>(length), nullptr, 0) > 0;
}


// Replacing conversion; code page 54936 goes through our own decoder where the platform
// lacks it (Wine).
std::wstring decode_with(unsigned code_page, const uint8_t* bytes, size_t length) {
    std::wstring text;
    if (!codepage_to_wide(bytes, length, code_page, false, text)) return {};
    return text;
}

// A name without the UTF-8 flag, in the ANSI code page. Its folders are the stored '/'
// bytes: each part between them is converted on its own, so no byte of a part can take a
// separator with it.
std::string ansi_name_to_utf8(const uint8_t* name, size_t length) {
    std::string out;
    out.reserve(length + length / 2);
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && name[i] != '/') continue;
        out += codepage_to_utf8(name + start, i - start, CP_ACP);
        if (i < length) out += '/';
        start = i + 1;
    }
    return out;
}

// Strict UTF-8: no overlong form, no surrogate, nothing past U+10FFFF. GBK text almost
// never passes, since its trail bytes stay below 0xC0 only by chance.
bool strict_utf8(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length;) {
        const uint8_t b = bytes[i];
        size_t n = 0;
        uint32_t cp = 0, least = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) n = 1, cp = b & 0x1F, least = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, cp = b & 0x0F, least = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, cp = b & 0x07, least = 0x10000;
        else return false;
        if (length - i <= n) return false;
        for (size_t k = 1; k <= n; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

double comment_score(const std::wstring& text) {
    double n = static_cast<double>(text.size());
    size_t bad = 0, printable = 0, cjk = 0;
    for (wchar_t c : text) {
        if (c == 0xFFFD) {
            ++bad;
            continue;
        }
        if (iswprint(c) || c == L'\t' || c == L'\n' || c == L'\r') ++printable;
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3040 && c <= 0x30FF))
            ++cjk;
    }
    return printable / n - 2.0 * bad / n + 0.5 * cjk / n;
}

// Names of the methods other writers use, so a refusal says which one it met.
const wchar_t* zip_method_name(uint32_t method) {
    switch (method) {
    case 1: return L"Shrink";
    case 2:
    case 3:
    case 4:
    case 5: return L"Reduce";
    case 6: return L"Implode";
    case 9: return L"Deflate64";
    case 10: return L"PKWARE DCL Implode";
    case 12: return L"BZip2";
    case 14: return L"LZMA";
    case 18: return L"IBM TERSE";
    case 19: return L"IBM LZ77";
    case 20:
    case 93: return L"Zstandard";
    case 94: return L"MP3";
    case 95: return L"XZ";
    case 96: return L"JPEG";
    case 97: return L"WavPack";
    case 98: return L"PPMd";
    case 99: return L"WinZip AES";
    default: return nullptr;
    }
}

std::wstring unsupported_method(uint32_t method) {
    const wchar_t* name = zip_method_name(method);
    const std::wstring number = std::to_wstring(method);
    return L"不支持的 ZIP 压缩方法: " + (name ? std::wstring(name) + L" (" + number + L")" : number);
}

// DOS and Windows zippers may mark a folder only by the MS-DOS folder attribute, without a
// trailing '/'. Taken for a folder only when made on such a system and empty, so that no
// file's bytes are ever dropped for an odd attribute.
bool dos_folder(const uint8_t* central, const ZipEntry& e) {
    const uint8_t host = central[5];  // high byte of "version made by"
    const bool dos_host = host == 0 || host == 10 || host == 11 || host == 14;  // FAT, NTFS, VFAT
    return dos_host && (load_u32le(central + 38) & FILE_ATTRIBUTE_DIRECTORY) && e.uncompressed_size == 0;
}

// Whether the archive is in the ZIP64 form: the end record's fields hold their ZIP64
// markers, or a locator points at a real ZIP64 end record. The locator's signature alone is
// not enough: it can be the last bytes of a name that happens to stand before the end record.
// A count of 0xFFFF alone is not either: a plain archive may hold exactly 65535 entries.
bool zip64_end(std::span<const uint8_t> file, const ZipEocd& eocd) {
    if (eocd.directory_size == 0xFFFFFFFFu || eocd.directory_offset == 0xFFFFFFFFu) return true;
    if (eocd.position < 20) return false;
    const uint8_t* end = file.data() + eocd.position;
    const uint8_t* locator = end - 20;
    if (load_u32le(locator) != 0x07064B50) return false;
    if (eocd.entry_count == 0xFFFF || u16(end + 8) == 0xFFFF) return true;
    const uint64_t before = eocd.position - 20;  // where the locator starts
    auto record_at = [&](uint64_t at) {
        return at <= before && before - at >= 56 && load_u32le(file.data() + at) == 0x06064B50;
    };
    // Where the locator points, or straight before the locator when data ahead of the
    // archive (a stub) has moved it from where it points.
    const uint64_t pointed = uint64_t{load_u32le(locator + 8)} | (uint64_t{load_u32le(locator + 12)} << 32);
    return record_at(pointed) || (before >= 56 && record_at(before - 56));
}

}  // namespace

std::string zip_name_to_utf8(const uint8_t* name, size_t length, uint16_t flags, uint8_t host) {
    if ((flags & kZipUtf8Flag) || std::all_of(name, name + length, [](uint8_t b) { return b < 0x80; }))
        return bytes_to_string(name, length);
    // Unix and macOS zippers write the names as the system holds them, in UTF-8, and most
    // never set the flag; a Chinese Windows zipper writes GBK and names its host DOS, NTFS or
    // VFAT. Bytes that are not UTF-8 are the code page's whatever the host says.
    if ((host == kZipHostUnix || host == kZipHostMac) && strict_utf8(name, length))
        return bytes_to_string(name, length);
    return ansi_name_to_utf8(name, length);
}

std::wstring zip_volume_refusal(uint16_t disk) {
    return L"这是多卷（分卷）ZIP 压缩包中的一卷（第 " + std::to_wstring(uint32_t{disk} + 1) +
           L" 卷），分卷压缩包无法读取";
}

bool zip_find_eocd(std::span<const uint8_t> file, ZipEocd& out) {
    if (file.size() < 22) return false;
    const size_t last = file.size() - 22;
    const size_t first = last > 65535 ? last - 65535 : 0;
    for (size_t pos = last + 1; pos-- > first;) {
        const uint8_t* p = file.data() + pos;
        if (p[0] != 0x50 || p[1] != 0x4B || p[2] != 0x05 || p[3] != 0x06) continue;
        out.position = pos;
        out.entry_count = u16(p + 10);
        out.directory_size = load_u32le(p + 12);
        out.directory_offset = load_u32le(p + 16);
        out.comment_length = u16(p + 20);
        uint64_t used = uint64_t{out.directory_offset} + out.directory_size;
        out.base_offset = pos > used ? pos - used : 0;
        return true;
    }
    return false;
}

std::wstring zip_decode_comment(const uint8_t* bytes, size_t length) {
    if (!bytes || length == 0) return {};
    if (std::all_of(bytes, bytes + length, [](uint8_t b) { return b < 0x80; }))
        return from_utf8(bytes_to_string(bytes, length));
    // Chinese in well-formed UTF-8 is UTF-8: other code pages may make more ideographs of
    // the same bytes and outscore it, but GBK text almost never passes as UTF-8.
    if (is_valid_utf8(bytes, length)) {
        const std::wstring utf8 = from_utf8(bytes_to_string(bytes, length));
        if (std::any_of(utf8.begin(), utf8.end(), [](wchar_t c) { return c >= 0x3400 && c <= 0x9FFF; }))
            return utf8;
    }

    static const unsigned kCandidates[] = {65001, 936, 54936, 950, 932, 437};
    const std::wstring* best = nullptr;
    double best_score = 0;
    std::wstring texts[6];
    for (size_t i = 0; i < 6; ++i) {
        texts[i] = decode_with(kCandidates[i], bytes, length);
        if (texts[i].empty()) continue;
        double score = comment_score(texts[i]);
        if (!best || score > best_score) {  // strictly higher: the earlier code page wins a tie
            best = &texts[i];
            best_score = score;
        }
    }
    if (best && best_score > 0.5) return *best;
    std::wstring ansi = decode_with(CP_ACP, bytes, length);
    if (!ansi.empty()) return ansi;
    return from_utf8(bytes_to_string(bytes, length));
}

namespace {

// The bytes an empty member stores at most: what an encoder and a cipher spend on nothing
// (a Deflate end block, a salt, check bytes and a tag). Sharing them multiplies nothing.
constexpr uint32_t kEmptyStoredMax = 64;

// Each member owns its local record and the stored bytes after it; members that share them
// are refused (archive/data_spans.h). Empty members own nothing: two central records naming
// one empty local record are two empty files.
bool members_apart(const std::vector<ZipEntry>& entries, std::wstring& err) {
    SpanSet spans;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        if (e.uncompressed_size == 0 && e.compressed_size <= kEmptyStoredMax) continue;
        const size_t other = spans.note(e.local_offset, e.data_offset + e.compressed_size, i);
        if (other != SpanSet::kApart) {
            err = shared_data_refusal(L"ZIP 头部错误", entries[other].name, e.name);
            return false;
        }
    }
    return true;
}

// A listing of many small members read one local record at a time spends its time on the
// reads themselves (tens of microseconds each under Wine), so records lying close together
// are read in one go. A record further than kLocalGap past the previous one starts a read of
// its own, so the bytes read beside the records stay within the archive's own size.
constexpr uint64_t kLocalGap = uint64_t{64} << 10;
constexpr uint64_t kLocalBatch = uint64_t{1} << 20;

// Where each member's data begins, from its local record (checked to be one).
bool read_local_records(std::span<const uint8_t> file, std::vector<ZipEntry>& entries,
                        const ZipRangeReader& read_range, std::wstring& err) {
    const uint64_t size = file.size();
    auto take = [](ZipEntry& e, const uint8_t* head) {
        if (load_u32le(head) != 0x04034B50) return false;
        e.data_offset = e.local_offset + 30 + u16(head + 26) + u16(head + 28);
        return true;
    };
    for (ZipEntry& e : entries) {
        if (e.local_offset > size || size - e.local_offset < 30 || (!read_range && !take(e, file.data() + e.local_offset))) {
            err = L"ZIP 本地文件头无效";
            return false;
        }
    }
    if (!read_range) return true;
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&entries](size_t a, size_t b) { return entries[a].local_offset < entries[b].local_offset; });
    std::vector<uint8_t> buffer;
    for (size_t k = 0; k < order.size();) {
        const uint64_t start = entries[order[k]].local_offset;
        uint64_t end = start + 30;
        size_t last = k + 1;
        while (last < order.size()) {
            const uint64_t next = entries[order[last]].local_offset;
            if (next > end + kLocalGap || next + 30 - start > kLocalBatch) break;
            end = std::max(end, next + 30);
            ++last;
        }
        buffer.resize(static_cast<size_t>(end - start));
        if (!read_range(start, buffer.size(), buffer.data())) {
            err = L"ZIP 本地文件头无效";
            return false;
        }
        for (; k < last; ++k) {
            ZipEntry& e = entries[order[k]];
            if (!take(e, buffer.data() + (e.local_offset - start))) {
                err = L"ZIP 本地文件头无效";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool zip_list_entries_in(std::span<const uint8_t> file, std::vector<ZipEntry>& entries,
                         std::wstring& comment, std::wstring& err, const ZipRangeReader& read_range) {
    entries.clear();
    comment.clear();
    ZipEocd eocd;
    if (!zip_find_eocd(file, eocd)) {
        // Entries at the start but no end record: the rest of the file is missing, cut off
        // by a broken copy or by a splitter whose further pieces hold it.
        const bool zip_start = file.size() >= 4 && (load_u32le(file.data()) == 0x04034B50 ||
                                                    load_u32le(file.data()) == 0x08074B50);
        err = zip_start ? kZipCutShort : L"未找到 ZIP 结束记录（EOCD）";
        return false;
    }
    // A ZIP64 archive keeps its real counts, sizes and offsets in records this reader does
    // not read; taken as they stand they would only look like damage.
    if (zip64_end(file, eocd)) {
        err = kZip64Unsupported;
        return false;
    }
    // The end record of a multi-volume archive names the disk it is on and the one its
    // directory starts on; the offsets count within those volumes, not within this file.
    const uint16_t this_disk = u16(file.data() + eocd.position + 4);
    const uint16_t directory_disk = u16(file.data() + eocd.position + 6);
    if (this_disk != 0 || directory_disk != 0) {
        err = zip_volume_refusal(this_disk);
        return false;
    }
    const uint64_t size = file.size();
    uint64_t after = size - (eocd.position + 22);
    comment = zip_decode_comment(file.data() + eocd.position + 22,
                                 static_cast<size_t>(std::min<uint64_t>(eocd.comment_length, after)));

    // An archive without entries has no central directory at all: the end record follows
    // whatever precedes it directly (our own writer makes these).
    if (eocd.entry_count == 0 && eocd.directory_size == 0) return true;

    uint64_t pos = uint64_t{eocd.directory_offset} + eocd.base_offset;
    if (pos + 4 > size || load_u32le(file.data() + pos) != 0x02014B50) {
        err = L"ZIP 中央目录无效";
        return false;
    }
    if (eocd.entry_count == 0) return true;

    entries.reserve(eocd.entry_count);
    for (uint16_t i = 0; i < eocd.entry_count; ++i) {
        if (pos + 46 > size || load_u32le(file.data() + pos) != 0x02014B50) {
            err = L"ZIP 中央目录条目无效";
            return false;
        }
        const uint8_t* rec = file.data() + pos;
        uint16_t name_len = u16(rec + 28);
        if (pos + 46 + name_len > size) {
            err = L"ZIP 文件名越界";
            return false;
        }
        ZipEntry e;
        e.flags = u16(rec + 8);
        e.method = u16(rec + 10);
        e.dos_time = u16(rec + 12);
        e.dos_date = u16(rec + 14);
        e.crc32 = load_u32le(rec + 16);
        e.compressed_size = load_u32le(rec + 20);
        e.uncompressed_size = load_u32le(rec + 24);
        uint16_t extra_len = u16(rec + 30);
        uint16_t comment_len = u16(rec + 32);
        uint64_t local = uint64_t{load_u32le(rec + 42)} + eocd.base_offset;
        if (e.flags & 1) e.encryption = 1;

        const uint8_t* name = rec + 46;
        std::string unicode_path;
        bool has_unicode_path = false;
        uint64_t extra_pos = pos + 46 + name_len;
        if (extra_len >= 4 && extra_pos + extra_len <= size) {
            const uint8_t* x = file.data() + extra_pos;
            size_t at = 0;
            while (at + 4 <= extra_len) {
                uint16_t id = u16(x + at);
                uint16_t len = u16(x + at + 2);
                if (at + 4 + len > extra_len) break;
                if (id == 0x0001 && (e.compressed_size == 0xFFFFFFFFu || e.uncompressed_size == 0xFFFFFFFFu ||
                                     load_u32le(rec + 42) == 0xFFFFFFFFu)) {
                    err = kZip64Unsupported;
                    return false;
                }
                if (id == 0x9901 && len >= 7) {
                    e.aes_version = u16(x + at + 4);
                    e.aes_strength = x[at + 4 + 4];
                    e.method = u16(x + at + 4 + 5);
                    e.encryption = 2;
                }
                // Info-ZIP's Unicode Path: version 1, the CRC-32 of the stored name, then the
                // name in UTF-8. It holds only while the stored name is the one it was made for.
                if (id == 0x7075 && len >= 5 && x[at + 4] == 1 &&
                    load_u32le(x + at + 5) == crc32(name, name_len) &&
                    is_valid_utf8(x + at + 9, len - 5)) {
                    unicode_path = bytes_to_string(x + at + 9, len - 5);
                    has_unicode_path = !unicode_path.empty();
                }
                at += 4 + size_t{len};
            }
        }
        e.name = has_unicode_path && !(e.flags & kZipUtf8Flag) ? std::move(unicode_path)
                                                                : zip_name_to_utf8(name, name_len, e.flags, rec[5]);
        e.is_dir = !e.name.empty() && (e.name.back() == '/' || dos_folder(rec, e));
        if (std::wstring deep = member_depth_refusal(e.name); !deep.empty()) {
            err = std::move(deep);
            return false;
        }

        e.local_offset = local;
        e.central_offset = pos;
        entries.push_back(std::move(e));
        pos += 46 + uint64_t{name_len} + extra_len + comment_len;
    }
    if (read_local_records(file, entries, read_range, err) && members_apart(entries, err)) return true;
    entries.clear();
    return false;
}

bool zip_list_entries(const std::wstring& path, std::vector<ZipEntry>& entries, std::wstring& comment,
                      std::wstring& err) {
    entries.clear();
    // Mapped, not read: a listing touches the central directory at the end. The local
    // records spread over the whole archive are read by themselves, those close together in
    // one read: touching each through the mapping would bring in its neighbouring pages too,
    // the archive's worth of memory.
    ZipBytes file;
    if (!file.open(path, err)) return false;
    ZipRangeReader read_range;
    if (const HANDLE handle = file.mapped.handle())
        read_range = [handle](uint64_t offset, size_t length, uint8_t* out) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            return length <= MAXDWORD && ReadFile(handle, out, static_cast<DWORD>(length), &got, &at) &&
                   got == length;
        };
    if (!zip_list_entries_in(file.bytes, entries, comment, err, read_range)) return false;
    name_nameless_members(path, entries);
    return true;
}

namespace {

bool decrypt_aes(const std::string& password, const ZipEntry& entry, const uint8_t* data, size_t length,
                 std::vector<uint8_t>& plain, std::wstring& err) {
    size_t salt_len = entry.aes_strength == 1 ? 8 : entry.aes_strength == 2 ? 12 : 16;
    if (length < salt_len + 2 + 10) {
        err = L"ZIP AES 数据长度无效";
        return false;
    }
    std::vector<uint8_t> salt(data, data + salt_len);
    WinZipAesKeys keys;
    if (!pbkdf2_hmac_sha1(password, salt, static_cast<int>(entry.aes_strength), keys)) {
        err = L"ZIP AES 密钥派生失败";
        return false;
    }
    if (keys.verifier.size() != 2 || data[salt_len] != keys.verifier[0] ||
        data[salt_len + 1] != keys.verifier[1]) {
        err = L"ZIP 密码错误";
        return false;
    }
    const uint8_t* cipher = data + salt_len + 2;
    size_t cipher_len = length - salt_len - 2 - 10;
    std::vector<uint8_t> mac;
    bool have_mac = hmac_sha1(keys.mac_key, cipher, cipher_len, mac);
    plain.assign(cipher, cipher + cipher_len);
    if (!aes_ctr_keystream(keys.encryption_key, plain)) {
        err = L"ZIP AES 解密失败";
        return false;
    }
    if (have_mac && !std::equal(mac.begin(), mac.begin() + 10, data + length - 10)) {
        err = L"ZIP AES 完整性校验失败（密码错误或文件损坏）";
        return false;
    }
    return true;
}

// The member's data lies inside the archive, and, decoded whole in memory, its Deflate output
// stays within what may be held so: a larger entry is refused by its size, before any work,
// with a message that does not blame the archive. A streamed member may be of any size. Both
// the in-memory and the streamed extraction ask it first.
bool member_fits(std::span<const uint8_t> file, const ZipEntry& entry, bool whole, std::wstring& err) {
    if (entry.data_offset > file.size() || file.size() - entry.data_offset < entry.compressed_size) {
        err = L"ZIP 条目数据越界";
        return false;
    }
    if (whole && entry.method == 8 && entry.uncompressed_size > whole_decode_limit()) {
        err = L"条目过大，无法在此解压: " + member_name_for_message(entry.name) + L" (" +
              format_byte_size(entry.uncompressed_size) + L")";
        return false;
    }
    return true;
}

}  // namespace

bool zip_extract_entry_in(std::span<const uint8_t> file, const ZipEntry& entry, std::vector<uint8_t>& out,
                          std::wstring& err) {
    out.clear();
    if (!member_fits(file, entry, true, err)) return false;
    const uint8_t* data = file.data() + entry.data_offset;
    size_t length = entry.compressed_size;
    // What this reader cannot decode fails whatever the password: said first, so that a
    // right password is not taken for a wrong one.
    if (!zip_entry_readable(entry, err)) return false;

    std::vector<uint8_t> plain;
    if (entry.encryption != 0) {
        std::wstring password = get_current_password();
        if (password.empty()) {
            err = L"该 ZIP 条目已加密，请先设置密码";
            return false;
        }
        std::string pw = to_utf8(password);
        if (entry.encryption == 2) {
            if (!decrypt_aes(pw, entry, data, length, plain, err)) return false;
        } else {
            uint8_t check = (entry.flags & 0x0008) ? static_cast<uint8_t>(entry.dos_time >> 8)
                                                   : static_cast<uint8_t>(entry.crc32 >> 24);
            if (!zipcrypto_decrypt(pw, data, length, check, plain)) {
                err = L"ZIP 密码错误或数据损坏";
                return false;
            }
        }
        data = plain.data();
        length = plain.size();
    }

    if (entry.method == 0) {
        if (entry.encryption != 0)
            out = std::move(plain);
        else
            out.assign(data, data + length);
    } else if (entry.method == 8) {
        // The stated size is only a claim: a small stream can expand to 4 GiB. Never let it
        // grow past the stated size, which is within the common limit checked above.
        const size_t limit = static_cast<size_t>(std::min<uint64_t>(entry.uncompressed_size, kMaxDecodedSize));
        if (!inflate(data, length, out, limit)) {
            // After a decryption whose check byte passed by chance, a wrong password shows
            // up here as a broken stream; say so rather than calling the archive damaged.
            err = entry.encryption != 0 ? L"ZIP 密码错误或数据损坏" : L"ZIP Deflate 解压失败";
            return false;
        }
    }

    if (out.size() != entry.uncompressed_size) {
        // A wrong password past the check byte can also inflate cleanly to the wrong length.
        out.clear();
        err = entry.encryption != 0 ? L"ZIP 密码错误或数据损坏" : L"ZIP 解压大小不匹配";
        return false;
    }
    if (zip_crc_stored(entry) && crc32(out.data(), out.size()) != entry.crc32) {
        out.clear();
        err = L"ZIP CRC 校验失败";
        return false;
    }
    return true;
}

bool zip_entry_readable(const ZipEntry& entry, std::wstring& err) {
    if (entry.method != 0 && entry.method != 8) {
        err = unsupported_method(entry.method);
        return false;
    }
    if (entry.encryption == 1 && (entry.flags & 0x0040)) {
        err = kZipStrongEncryptionUnsupported;
        return false;
    }
    return true;
}

bool zip_crc_stored(const ZipEntry& entry) { return !(entry.encryption == 2 && entry.aes_version == 2); }

bool zip_entry_streams(const ZipEntry& entry) {
    return !entry.is_dir && entry.encryption == 0 && (entry.method == 0 || entry.method == 8);
}

namespace {

// Small enough that the sink (a write, a check) finds a piece still in the cache after its CRC.
constexpr size_t kStoredPiece = size_t{1} << 20;

}  // namespace

bool zip_extract_entry_to(std::span<const uint8_t> file, const ZipEntry& entry,
                          const std::function<bool(const uint8_t* data, size_t length)>& sink, std::wstring& err) {
    if (!zip_entry_streams(entry)) {
        err = entry.encryption != 0 ? L"该 ZIP 条目已加密，请先设置密码" : unsupported_method(entry.method);
        return false;
    }
    if (!member_fits(file, entry, false, err)) return false;
    const uint8_t* data = file.data() + entry.data_offset;
    const size_t length = entry.compressed_size;
    uint32_t crc = 0;
    bool sink_refused = false;
    const InflateSink checked = [&](const uint8_t* bytes, size_t n) {
        crc = crc32_update(crc, bytes, n);
        if (sink(bytes, n)) return true;
        sink_refused = true;
        return false;
    };
    uint64_t produced = 0;
    if (entry.method == 0) {
        // In pieces, each checked as it goes: the sink of a large member sees its first
        // bytes (and can stop) without waiting for a checksum over all of them.
        for (size_t at = 0; at < length;) {
            const size_t n = std::min(kStoredPiece, length - at);
            if (!checked(data + at, n)) return false;
            at += n;
        }
        produced = length;
    } else {
        // The stated size bounds the output: the decoder holds only its window meanwhile.
        const size_t limit = static_cast<size_t>(entry.uncompressed_size);
        if (!inflate_to(data, length, limit, checked, produced)) {
            if (!sink_refused) err = L"ZIP Deflate 解压失败";
            return false;
        }
    }
    if (produced != entry.uncompressed_size) {
        err = L"ZIP 解压大小不匹配";
        return false;
    }
    if (zip_crc_stored(entry) && crc != entry.crc32) {
        err = L"ZIP CRC 校验失败";
        return false;
    }
    return true;
}

bool zip_extract_entry(const std::wstring& path, const ZipEntry& entry, std::vector<uint8_t>& out,
                       std::wstring& err) {
    out.clear();
    ZipBytes file;
    return file.open(path, err) && zip_extract_entry_in(file.bytes, entry, out, err);
}

bool zip_needs_password(const std::wstring& path) {
    std::vector<ZipEntry> entries;
    std::wstring comment, err;
    if (!zip_list_entries(path, entries, comment, err)) return false;
    return std::any_of(entries.begin(), entries.end(),
                       [](const ZipEntry& e) { return !e.is_dir && e.encryption != 0; });
}

}  // namespace rez
