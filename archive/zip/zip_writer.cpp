#include "archive/zip/zip_writer.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "archive/codecs/crc32.h"
#include "archive/codecs/crypto.h"
#include "archive/place/replace_file.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"

namespace rez {
namespace {

constexpr uint64_t kMaxItemSize = kMax32BitField - 12;  // room for the encryption header
constexpr const wchar_t* kTooManyEntries = L"条目数超过 65535，ZIP32 格式无法表示（需要 Zip64）";
constexpr const wchar_t* kItemTooBig = L"单个文件超过 4 GiB，ZIP32 格式无法表示（需要 Zip64）";
constexpr const wchar_t* kArchiveTooBig = L"压缩包超过 4 GiB，ZIP32 格式无法表示（需要 Zip64）";
constexpr const wchar_t* kWriteFailed = L"写入 ZIP 文件失败";
constexpr uint16_t kDosDate = 0x0021;  // 1980-01-01, 00:00:00


// What the central record needs to know about an entry written earlier.
struct Written {
    std::string name;
    uint16_t flags;
    uint32_t crc;
    uint32_t stored_size;
    uint32_t size;
    uint32_t offset;
};

// The fields that the local header and the central record share, from the version needed
// to the extra-field length: version 2.0, stored, the fixed date, no extra field.
void put_shared_fields(std::vector<uint8_t>& buf, const Written& w) {
    put16(buf, 20);
    put16(buf, w.flags);
    put16(buf, 0);  // stored
    put16(buf, 0);
    put16(buf, kDosDate);
    put32(buf, w.crc);
    put32(buf, w.stored_size);
    put32(buf, w.size);
    put16(buf, static_cast<uint32_t>(w.name.size()));
    put16(buf, 0);
}

// The limits of ZIP32 for the items, checked from their sizes before anything is written:
// each item's size and name, and every local header and the directory starting below 4 GiB
// when the items are written from `start` on.
bool check_limits(const std::vector<ArchiveItem>& items, uint64_t start, bool encrypt, std::wstring& err) {
    uint64_t offset = start;
    for (const ArchiveItem& item : items) {
        if (item.content_size() > kMaxItemSize) {
            err = std::wstring(kItemTooBig) + L": " + (item.from_file() ? item.file : from_utf8(item.name));
            return false;
        }
        if (item.name.size() > 0xFFFF) {
            err = L"条目名称过长，ZIP 格式无法表示: " + from_utf8(item.name.substr(0, 200));
            return false;
        }
        if (offset > kMax32BitField) {
            err = kArchiveTooBig;
            return false;
        }
        offset += 30 + item.name.size() + item.content_size() + (encrypt ? 12 : 0);
    }
    if (offset > kMax32BitField) {
        err = kArchiveTooBig;
        return false;
    }
    return true;
}

// Writes one local header with its stored bytes and remembers what the central record needs.
// Content read from a file is written as it is read; its CRC, unknown until the end, is
// filled in afterwards. Encrypted, the cipher needs the CRC first: a file is then read twice.
bool write_local(ArchiveOut& out, const ArchiveItem& item, const std::string& password, WriteTally& tally,
                 std::vector<Written>& written, std::wstring& err) {
    Written w;
    w.name = item.name;
    w.flags = 0;
    for (unsigned char c : w.name)
        if (c >= 0x80) w.flags = 0x0800;
    const bool encrypt = !password.empty();
    if (encrypt) w.flags |= 0x0001;
    const uint64_t size = item.content_size();
    w.size = static_cast<uint32_t>(size);
    w.stored_size = static_cast<uint32_t>(size + (encrypt ? 12 : 0));
    w.offset = static_cast<uint32_t>(out.position());
    w.crc = 0;
    const bool crc_first = !item.from_file() || encrypt;
    if (!item.from_file()) {
        w.crc = crc32(item.data.data(), item.data.size());
    } else if (encrypt) {
        uint32_t crc = 0;
        if (!stream_item_content(
                item, tally, false,
                [&crc](const uint8_t* data, size_t length, std::wstring&) {
                    crc = crc32_update(crc, data, length);
                    return true;
                },
                err))
            return false;
        w.crc = crc;
    }

    std::vector<uint8_t> head;
    put32(head, 0x04034B50);
    put_shared_fields(head, w);
    head.insert(head.end(), w.name.begin(), w.name.end());
    std::unique_ptr<ZipCryptoStream> cipher;
    if (encrypt) {
        cipher = std::make_unique<ZipCryptoStream>(password);
        uint8_t sealed_header[12];
        cipher->header(static_cast<uint8_t>(w.crc >> 24), sealed_header);
        head.insert(head.end(), sealed_header, sealed_header + 12);
    }
    const auto write_failed = [&err] {
        err = kWriteFailed;
        return false;
    };
    if (!out.put(head)) return write_failed();

    uint32_t crc = 0;
    std::vector<uint8_t> sealed;
    const bool streamed = stream_item_content(
        item, tally, true,
        [&](const uint8_t* data, size_t length, std::wstring& e) {
            if (length == 0) return true;
            if (item.from_file()) crc = crc32_update(crc, data, length);
            if (cipher) {
                sealed.resize(length);
                cipher->seal(data, length, sealed.data());
                data = sealed.data();
            }
            if (out.put(data, length)) return true;
            e = kWriteFailed;
            return false;
        },
        err);
    if (!streamed) return false;
    if (item.from_file() && crc_first && crc != w.crc) {
        err = L"文件在打包时被改变: " + item.file;
        return false;
    }
    if (!crc_first) {
        w.crc = crc;
        uint8_t field[4];
        store_u32le(field, crc);
        if (!out.patch(w.offset + 14, field, 4)) return write_failed();
    }
    tally.item_done();
    written.push_back(std::move(w));
    return true;
}

void put_central(std::vector<uint8_t>& buf, const Written& w) {
    put32(buf, 0x02014B50);
    put16(buf, 20);  // made by: version 2.0, MS-DOS
    put_shared_fields(buf, w);
    put16(buf, 0);  // comment length
    put16(buf, 0);  // disk
    put16(buf, 0);  // internal attributes
    put32(buf, 0);  // external attributes
    put32(buf, w.offset);
    buf.insert(buf.end(), w.name.begin(), w.name.end());
}

// Appends the end record, with the comment, to the central directory in dir (all of dir).
void put_end(std::vector<uint8_t>& dir, size_t count, uint64_t dir_offset, const uint8_t* comment,
             size_t comment_len) {
    const uint64_t dir_size = dir.size();
    put32(dir, 0x06054B50);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, static_cast<uint32_t>(count));
    put16(dir, static_cast<uint32_t>(count));
    put32(dir, static_cast<uint32_t>(dir_size));
    put32(dir, static_cast<uint32_t>(dir_offset));
    put16(dir, static_cast<uint32_t>(comment_len));
    dir.insert(dir.end(), comment, comment + comment_len);
}

}  // namespace

std::vector<uint8_t> zip_encode_comment(const std::wstring& comment) {
    const std::string utf8 = to_utf8(comment);
    std::vector<uint8_t> utf8_bytes(utf8.begin(), utf8.end());
    bool wide_script = false;
    for (wchar_t c : comment)
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF)) wide_script = true;
    if (!wide_script) return utf8_bytes;
    // A character GBK cannot write (Hangul, emoji...) would be stored as "?": keep such
    // texts in UTF-8 rather than lose them.
    std::vector<uint8_t> gbk;
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(936, 0, comment.data(), static_cast<int>(comment.size()), nullptr, 0, nullptr,
                                &lossy);
    if (n > 0 && !lossy) {
        gbk.resize(static_cast<size_t>(n));
        WideCharToMultiByte(936, 0, comment.data(), static_cast<int>(comment.size()),
                            reinterpret_cast<char*>(gbk.data()), n, nullptr, nullptr);
    }
    if (gbk.empty()) return utf8_bytes;
    // The comment has no encoding mark: the bytes must read back as the text typed. GBK
    // bytes that the reading would take for something else go out in UTF-8.
    const std::wstring again = zip_decode_comment(gbk.data(), gbk.size());
    if (again == comment || zip_decode_comment(utf8_bytes.data(), utf8_bytes.size()) != comment) return gbk;
    return utf8_bytes;
}

namespace {

// The cause of a failed write of the archive at path, unless a stop or a read said it first.
bool write_failure(const std::wstring& path, std::wstring& err) {
    err = replace_failure_message(path, GetLastError(), kWriteFailed);
    return false;
}

// Writes the items' entries, then the central directory, the end record and the comment, and
// moves the archive in.
bool write_entries_and_end(ArchiveOut& out, const std::wstring& path, const std::vector<ArchiveItem>& items,
                           const std::string& password, const WriteControl& control, const uint8_t* comment,
                           size_t comment_len, std::wstring& err) {
    WriteTally tally(control, items);
    std::vector<Written> written;
    written.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!tally.begin(i)) {
            err = kWriteStopped;
            return false;
        }
        if (!write_local(out, items[i], password, tally, written, err)) {
            if (err == kWriteFailed) write_failure(path, err);
            return false;
        }
    }
    const uint64_t dir_offset = out.position();
    if (dir_offset > kMax32BitField) {
        err = kArchiveTooBig;
        return false;
    }
    std::vector<uint8_t> dir;
    for (const auto& w : written) put_central(dir, w);
    put_end(dir, written.size(), dir_offset, comment, comment_len);
    // The last look: a stop that came with the last chunk leaves the old file too.
    if (!tally.go_on()) {
        err = kWriteStopped;
        return false;
    }
    if (!out.put(dir)) return write_failure(path, err);
    return out.finish(err);
}

}  // namespace

bool zip_check_new(const std::vector<ArchiveItem>& items, bool encrypt, std::wstring& err) {
    if (items.size() > 0xFFFF) {
        err = kTooManyEntries;
        return false;
    }
    return check_limits(items, 0, encrypt, err);
}

bool zip_check_append(const std::vector<ArchiveItem>& items, size_t held, uint64_t start, bool encrypt,
                      std::wstring& err) {
    if (held + items.size() > 0xFFFF) {
        err = L"添加后条目数超过 65535，ZIP32 格式无法表示（需要 Zip64）";
        return false;
    }
    return check_limits(items, start, encrypt, err);
}

bool zip_create(const std::wstring& path, const PlaceRule& rule, const std::vector<ArchiveItem>& items,
                const std::wstring& comment, std::wstring& err, const std::wstring& password,
                const WriteControl& control) {
    std::vector<uint8_t> comment_bytes = zip_encode_comment(comment);
    if (comment_bytes.size() > 0xFFFF) comment_bytes.resize(0xFFFF);
    std::string pw = to_utf8(password);
    if (!zip_check_new(items, !pw.empty(), err)) return false;
    ArchiveOut out(path, rule);
    // Failures name the archive the user will look for (a free name it is written for).
    if (!out.open()) return write_failure(out.target(), err);
    return write_entries_and_end(out, out.target(), items, pw, control, comment_bytes.data(), comment_bytes.size(), err);
}

namespace {

bool copy_failure(ArchiveOut::CopyEnd end, const std::wstring& path, const wchar_t* unreadable, std::wstring& err) {
    if (end == ArchiveOut::CopyEnd::read_failed)
        err = unreadable + path;
    else
        write_failure(path, err);
    return false;
}

}  // namespace

bool zip_set_comment(const std::wstring& path, const PlaceRule& rule, const std::wstring& comment, std::wstring& err) {
    // The archive is copied up to its comment a chunk at a time: the new file is the old one
    // with only the comment and its length changed, whatever the archive's size.
    RewriteSource file;
    if (!file.open(path)) {
        err = L"无法读取 ZIP 文件: " + path;
        return false;
    }
    ZipEocd eocd;
    if (!zip_find_eocd(file.bytes(), eocd)) {
        err = L"未找到 ZIP 结束记录（EOCD）: " + path;
        return false;
    }
    std::vector<uint8_t> bytes = zip_encode_comment(comment);
    if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
    const uint64_t start = eocd.position + 22;
    const uint64_t end = std::min<uint64_t>(start + eocd.comment_length, file.size());
    ArchiveOut out(path, rule);
    if (!out.open()) return write_failure(path, err);
    ArchiveOut::CopyEnd copied = out.copy_from(file, 0, start - 2);
    if (copied != ArchiveOut::CopyEnd::done) return copy_failure(copied, path, L"无法读取 ZIP 文件: ", err);
    std::vector<uint8_t> length;
    put16(length, static_cast<uint32_t>(bytes.size()));
    if (!out.put(length) || !out.put(bytes)) return write_failure(path, err);
    // Bytes that followed the old comment stay after the new one.
    copied = out.copy_from(file, end, file.size() - end);
    if (copied != ArchiveOut::CopyEnd::done) return copy_failure(copied, path, L"无法读取 ZIP 文件: ", err);
    file.close();
    return out.finish(err);
}

}  // namespace rez
