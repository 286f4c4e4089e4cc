#include "archive/zip/zip_rewrite.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "archive/codecs/crc32.h"
#include "archive/codecs/crypto.h"
#include "archive/place/replace_file.h"
#include "archive/util.h"
#include "archive/zip/zip_writer.h"

namespace rez {
namespace {

constexpr uint16_t kUnicodePathId = 0x7075;
constexpr uint16_t kAesId = 0x9901;
constexpr uint16_t kZip64Id = 0x0001;
constexpr uint16_t kStrongEncryptionId = 0x0017;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr const wchar_t* kDamaged = L"ZIP 条目记录无效，无法原样保留";

inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint64_t u64(const uint8_t* p) { return load_u32le(p) | (uint64_t{load_u32le(p + 4)} << 32); }

void put_bytes(std::vector<uint8_t>& b, const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
void put_bytes(std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// The extra fields of a record that `keep` takes (by id), in their order.
template <class Keep>
std::vector<uint8_t> extra_where(const uint8_t* x, size_t length, Keep keep) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at + 4 <= length) {
        const uint16_t field = u16(x + at);
        const size_t len = u16(x + at + 2);
        if (at + 4 + len > length) break;
        if (keep(field)) put_bytes(out, x + at, 4 + len);
        at += 4 + len;
    }
    return out;
}
std::vector<uint8_t> extra_without(const uint8_t* x, size_t length, uint16_t id) {
    return extra_where(x, length, [id](uint16_t field) { return field != id; });
}

// Whether an extra field holds the file's times (Info-ZIP's UT and old UX, NTFS, PKWARE Unix).
bool is_time_field(uint16_t id) { return id == 0x5455 || id == 0x5855 || id == 0x000A || id == 0x000D; }

// The extra fields of a member's record that still hold once its content is stored anew:
// all but those describing its old encryption or sizes (the new record says its own), its
// Unicode Path when it takes another name and its times when the new content brings its own.
std::vector<uint8_t> extra_carried(const uint8_t* x, size_t length, bool new_name, bool new_time) {
    return extra_where(x, length, [&](uint16_t id) {
        if (id == kAesId || id == kZip64Id || id == kStrongEncryptionId) return false;
        if (id == kUnicodePathId && new_name) return false;
        return !(new_time && is_time_field(id));
    });
}

bool has_high_bytes(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether a local record carries a Zip64 field: its data descriptor then has 8-byte sizes.
bool has_zip64_field(const uint8_t* local) {
    const uint8_t* x = local + 30 + u16(local + 26);
    const size_t length = u16(local + 28);
    size_t at = 0;
    while (at + 4 <= length) {
        const size_t len = u16(x + at + 2);
        if (at + 4 + len > length) break;
        if (u16(x + at) == kZip64Id) return true;
        at += 4 + len;
    }
    return false;
}

// The length of the data descriptor at `at` behind a member's stored bytes (0: it does not
// fit in the source). Writers use four forms: with or without the signature, 4- or 8-byte
// sizes. The form whose fields hold the member's CRC and sizes is the one written; the Zip64
// field of the local record says which size width to try first (an empty member matches
// both) and, when no form matches, which one to take.
size_t descriptor_length(const RewriteSource& source, uint64_t at, const ZipEntry& e, const uint8_t* local) {
    constexpr uint32_t kSignature = 0x08074B50;
    const uint64_t size = source.size();
    uint8_t bytes[24] = {};
    const size_t have = at < size ? static_cast<size_t>(std::min<uint64_t>(sizeof bytes, size - at)) : 0;
    if (have > 0 && !source.read(at, have, bytes)) return 0;
    const bool wide_first = has_zip64_field(local);
    const bool signed_form = have >= 4 && load_u32le(bytes) == kSignature;
    auto fits = [&](size_t n) { return n <= have; };
    auto holds = [&](bool with_signature, bool wide) {
        const size_t head = with_signature ? 4 : 0;
        const size_t n = head + (wide ? 20 : 12);
        if (!fits(n)) return false;
        const uint8_t* d = bytes + head;
        if (load_u32le(d) != e.crc32) return false;
        if (!wide) return load_u32le(d + 4) == e.compressed_size && load_u32le(d + 8) == e.uncompressed_size;
        return u64(d + 4) == e.compressed_size && u64(d + 12) == e.uncompressed_size;
    };
    for (const bool wide : {wide_first, !wide_first}) {
        if (signed_form && holds(true, wide)) return wide ? 24 : 16;
        if (holds(false, wide)) return wide ? 20 : 12;
    }
    const size_t guess = (signed_form ? 4 : 0) + (wide_first ? 20 : 12);
    return fits(guess) ? guess : 0;
}

// A member's records as they lie in the source, bounds checked: the local record read from
// the file, the central one where the listing found it.
struct SourceRecords {
    std::vector<uint8_t> local_bytes;  // 30 + name + extra
    const uint8_t* local = nullptr;
    size_t local_header = 0;
    uint64_t body = 0;  // stored bytes and data descriptor
    const uint8_t* central = nullptr;
    size_t central_name = 0, central_extra = 0, central_comment = 0;
};

bool locate(const RewriteSource& source, const ZipEntry& e, SourceRecords& r) {
    const uint64_t size = source.size();
    if (e.local_offset + 30 > size || e.central_offset + 46 > size) return false;
    r.local_bytes.resize(30);
    if (!source.read(e.local_offset, 30, r.local_bytes.data())) return false;
    r.local_header = 30 + size_t{u16(r.local_bytes.data() + 26)} + u16(r.local_bytes.data() + 28);
    if (e.local_offset + r.local_header != e.data_offset || e.data_offset > size) return false;
    r.local_bytes.resize(r.local_header);
    if (!source.read(e.local_offset + 30, r.local_header - 30, r.local_bytes.data() + 30)) return false;
    r.local = r.local_bytes.data();
    uint64_t end = e.data_offset + e.compressed_size;
    if (end > size) return false;
    if (e.flags & 0x0008) {
        const size_t descriptor = descriptor_length(source, end, e, r.local);
        if (descriptor == 0) return false;
        end += descriptor;
    }
    r.body = end - e.data_offset;
    r.central = source.bytes().data() + e.central_offset;
    r.central_name = u16(r.central + 28);
    r.central_extra = u16(r.central + 30);
    r.central_comment = u16(r.central + 32);
    return e.central_offset + 46 + r.central_name + r.central_extra + r.central_comment <= size;
}

// The parts of a central record the end of the rewrite writes.
struct Central {
    std::vector<uint8_t> record;  // offset field at 42 filled in at the end
};

// One rewrite's output and its reports.
struct Writing {
    ArchiveOut& out;
    const RewriteProgress& progress;
    uint64_t done = 0, total = 0;
    std::wstring& err;

    bool write_failed() {
        err = replace_failure_message(out.target(), GetLastError(), L"写入 ZIP 文件失败");
        return false;
    }
    bool put(const std::vector<uint8_t>& bytes) { return out.put(bytes) || write_failed(); }
    // After content: false when asked to stop.
    bool advance(uint64_t n) {
        done += n;
        if (!progress || progress(done, total)) return true;
        err = L"已取消";
        return false;
    }
};

// Copies a member as stored; a new name replaces the stored one (its Unicode Path field,
// made for the old name, goes with it). The stored bytes go a chunk at a time.
bool copy_member(const RewriteSource& source, const ZipEntry& e, const RewriteItem& item, Writing& w,
                 std::vector<Central>& central) {
    std::wstring& err = w.err;
    SourceRecords r;
    if (!locate(source, e, r)) {
        err = kDamaged;
        return false;
    }
    const uint32_t offset = static_cast<uint32_t>(w.out.position());
    Central c;
    std::vector<uint8_t> head;
    if (item.name.empty()) {
        head = r.local_bytes;
        c.record.assign(r.central, r.central + 46 + r.central_name + r.central_extra + r.central_comment);
    } else {
        if (item.name.size() > 0xFFFF) {
            err = L"条目名称过长，ZIP 格式无法表示: " + from_utf8(item.name.substr(0, 200));
            return false;
        }
        const uint16_t flags = static_cast<uint16_t>((u16(r.local + 6) & ~kUtf8Flag) |
                                                     (has_high_bytes(item.name) ? kUtf8Flag : 0));
        const std::vector<uint8_t> local_extra =
            extra_without(r.local + 30 + u16(r.local + 26), u16(r.local + 28), kUnicodePathId);
        put_bytes(head, r.local, 6);
        put16(head, flags);
        put_bytes(head, r.local + 8, 18);
        put16(head, static_cast<uint32_t>(item.name.size()));
        put16(head, static_cast<uint32_t>(local_extra.size()));
        put_bytes(head, item.name);
        head.insert(head.end(), local_extra.begin(), local_extra.end());

        const uint16_t central_flags = static_cast<uint16_t>((u16(r.central + 8) & ~kUtf8Flag) |
                                                             (has_high_bytes(item.name) ? kUtf8Flag : 0));
        const std::vector<uint8_t> central_extra =
            extra_without(r.central + 46 + r.central_name, r.central_extra, kUnicodePathId);
        std::vector<uint8_t>& rec = c.record;
        put_bytes(rec, r.central, 8);
        put16(rec, central_flags);
        put_bytes(rec, r.central + 10, 18);
        put16(rec, static_cast<uint32_t>(item.name.size()));
        put16(rec, static_cast<uint32_t>(central_extra.size()));
        put_bytes(rec, r.central + 32, 14);
        put_bytes(rec, item.name);
        rec.insert(rec.end(), central_extra.begin(), central_extra.end());
        const uint8_t* comment = r.central + 46 + r.central_name + r.central_extra;
        put_bytes(rec, comment, r.central_comment);
    }
    if (!w.put(head)) return false;
    switch (w.out.copy_from(source, e.data_offset, r.body, nullptr, [&w](uint64_t n) { return w.advance(n); })) {
    case ArchiveOut::CopyEnd::done: break;
    case ArchiveOut::CopyEnd::read_failed: err = L"无法读取 ZIP 文件"; return false;
    case ArchiveOut::CopyEnd::write_failed: return w.write_failed();
    case ArchiveOut::CopyEnd::stopped: return false;
    }
    store_u32le(c.record.data() + 42, offset);
    central.push_back(std::move(c));
    return true;
}

void dos_time_of(uint64_t mtime, uint16_t& time, uint16_t& date) {
    time = 0;
    date = 0x0021;  // 1980-01-01
    if (mtime == 0) return;
    FILETIME utc{static_cast<DWORD>(mtime), static_cast<DWORD>(mtime >> 32)}, local{};
    WORD d = 0, t = 0;
    if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToDosDateTime(&local, &d, &t)) {
        time = t;
        date = d;
    }
}

// Writes new content stored, under the given protection. A member given keeps its name
// bytes, time, system and attributes unless the item names others.
bool write_new(const RewriteSource& source, const ZipEntry* m, const RewriteItem& item, ZipProtection protection,
               const std::string& password, Writing& w, std::vector<Central>& central) {
    std::wstring& err = w.err;
    SourceRecords r;
    if (m && !locate(source, *m, r)) {
        err = kDamaged;
        return false;
    }
    std::string name;
    uint16_t flags = 0;
    // A member stored anew (a new password) keeps its comment and the extra fields that still
    // hold: times, owners and whatever else its writer put there.
    std::vector<uint8_t> local_extra, central_extra, comment;
    if (m) {
        const bool new_name = !item.name.empty(), new_time = item.mtime != 0;
        local_extra = extra_carried(r.local + 30 + u16(r.local + 26), u16(r.local + 28), new_name, new_time);
        const uint8_t* x = r.central + 46 + r.central_name;
        central_extra = extra_carried(x, r.central_extra, new_name, new_time);
        comment.assign(x + r.central_extra, x + r.central_extra + r.central_comment);
    }
    if (m && item.name.empty()) {
        name.assign(reinterpret_cast<const char*>(r.central + 46), r.central_name);
        flags = u16(r.central + 8) & kUtf8Flag;
    } else {
        name = item.name;
        if (has_high_bytes(name)) flags = kUtf8Flag;
    }
    if (name.size() > 0xFFFF) {
        err = L"条目名称过长，ZIP 格式无法表示: " + from_utf8(name.substr(0, 200));
        return false;
    }
    // A member stored again under a new password is decoded only now, one at a time. A plain
    // one stored or Deflated that goes under the traditional cipher (or none) is not held at
    // all: it is decoded, sealed and written a piece at a time, under its stored CRC, which
    // the decoding checks again by the end (a damaged member fails, it is not sealed anew).
    const bool piecewise = m && item.reencode && protection != ZipProtection::aes256 && zip_entry_streams(*m) &&
                           zip_crc_stored(*m);
    // New content from a disk file is read as it is written too; its CRC, which the cipher's
    // header needs first, is taken by a pass of its own. WinZip AES seals it whole.
    const bool from_file = !m && !item.file.empty();
    ArchiveItem disk;
    if (from_file) {
        disk.name = name;
        disk.file = item.file;
        disk.size = item.size;
    }
    const WriteControl no_control;
    const std::vector<ArchiveItem> disk_items{disk};
    WriteTally disk_tally(no_control, disk_items);
    const bool disk_piecewise = from_file && protection != ZipProtection::aes256;
    std::vector<uint8_t> decoded;
    if (m && item.reencode && !piecewise && !zip_extract_entry_in(source.bytes(), *m, decoded, err)) return false;
    if (from_file && !disk_piecewise &&
        !stream_item_content(disk, disk_tally, false,
                             [&decoded](const uint8_t* bytes, size_t n, std::wstring&) {
                                 decoded.insert(decoded.end(), bytes, bytes + n);
                                 return true;
                             },
                             err))
        return false;
    const std::vector<uint8_t>& data = (m && item.reencode) || from_file ? decoded : item.data;
    uint32_t disk_crc = 0;
    // The pass for the CRC is half the work of a large file: the bar moves with it and a stop
    // is answered inside it.
    if (disk_piecewise && !stream_item_content(disk, disk_tally, false,
                                               [&disk_crc, &w](const uint8_t* bytes, size_t n, std::wstring&) {
                                                   disk_crc = crc32_update(disk_crc, bytes, n);
                                                   return w.advance(n);
                                               },
                                               err))
        return false;
    const uint64_t plain_size = piecewise ? m->uncompressed_size : disk_piecewise ? item.size : data.size();
    if (plain_size > kMax32BitField - 64) {
        err = L"单个文件超过 4 GiB，ZIP32 格式无法表示（需要 Zip64）";
        return false;
    }
    const bool is_dir = !name.empty() && name.back() == '/' && plain_size == 0;
    uint16_t time = 0, date = 0;
    if (item.mtime == 0 && m) {
        time = m->dos_time;
        date = m->dos_date;
    } else {
        dos_time_of(item.mtime, time, date);
    }
    if (!is_dir && protection != ZipProtection::none && password.empty()) {
        err = L"归档已加密，需要密码才能写入新内容";
        return false;
    }
    const uint32_t crc = piecewise ? m->crc32 : disk_piecewise ? disk_crc : crc32(data.data(), data.size());
    std::vector<uint8_t> sealed;
    const std::vector<uint8_t>* stored = &data;
    uint64_t stored_size = plain_size;
    uint16_t method = 0, version = is_dir ? 20 : 10;
    std::vector<uint8_t> aes_field;
    uint32_t stored_crc = crc;
    if (!is_dir && protection == ZipProtection::zipcrypto) {
        flags |= 0x0001;
        if (!piecewise) sealed = zipcrypto_encrypt(password, data, static_cast<uint8_t>(crc >> 24));
        stored = &sealed;
        stored_size = plain_size + 12;
        version = 20;
    } else if (!is_dir && protection == ZipProtection::aes256) {
        flags |= 0x0001;
        if (!winzip_aes_encrypt(password, data, sealed)) {
            err = L"ZIP AES 加密失败";
            return false;
        }
        stored = &sealed;
        stored_size = sealed.size();
        method = 99;
        version = 51;
        put16(aes_field, kAesId);
        put16(aes_field, 7);
        put16(aes_field, 1);  // AE-1
        aes_field.push_back('A');
        aes_field.push_back('E');
        aes_field.push_back(3);  // AES-256
        put16(aes_field, 0);     // stored
    }
    for (std::vector<uint8_t>* extra : {&local_extra, &central_extra}) {
        if (extra->size() + aes_field.size() > 0xFFFF) extra->clear();
        extra->insert(extra->end(), aes_field.begin(), aes_field.end());
    }
    const uint32_t offset = static_cast<uint32_t>(w.out.position());
    auto shared = [&](std::vector<uint8_t>& b, const std::vector<uint8_t>& extra) {
        put16(b, version);
        put16(b, flags);
        put16(b, method);
        put16(b, time);
        put16(b, date);
        put32(b, stored_crc);
        put32(b, static_cast<uint32_t>(stored_size));
        put32(b, static_cast<uint32_t>(plain_size));
        put16(b, static_cast<uint32_t>(name.size()));
        put16(b, static_cast<uint32_t>(extra.size()));
    };
    std::vector<uint8_t> head;
    put32(head, 0x04034B50);
    shared(head, local_extra);
    put_bytes(head, name);
    head.insert(head.end(), local_extra.begin(), local_extra.end());
    if (!w.put(head)) return false;
    if (piecewise || disk_piecewise) {
        std::unique_ptr<ZipCryptoStream> cipher;
        if (flags & 0x0001) {
            cipher = std::make_unique<ZipCryptoStream>(password);
            uint8_t header[12];
            cipher->header(static_cast<uint8_t>(crc >> 24), header);
            if (!w.out.put(header, sizeof header)) return w.write_failed();
        }
        std::vector<uint8_t> piece;
        bool write_failed = false;
        uint32_t crc_now = 0;
        const auto sink = [&](const uint8_t* bytes, size_t n) {
            crc_now = crc32_update(crc_now, bytes, n);
            if (cipher) {
                piece.resize(n);
                cipher->seal(bytes, n, piece.data());
                bytes = piece.data();
            }
            if (!w.out.put(bytes, n)) {
                write_failed = true;
                return false;
            }
            return w.advance(n);
        };
        bool streamed = false;
        if (disk_piecewise) {
            streamed = stream_item_content(
                disk, disk_tally, false,
                [&](const uint8_t* bytes, size_t n, std::wstring&) { return n == 0 || sink(bytes, n); }, err);
            // The file read again must be the one the CRC was taken of.
            if (streamed && crc_now != crc) {
                err = L"文件在打包时被改变: " + item.file;
                return false;
            }
        } else if (m->method == 0) {
            // Stored bytes are read from the file, not through the view of the whole archive.
            bool read_failed = false;
            if (m->compressed_size != m->uncompressed_size) {
                err = L"ZIP 解压大小不匹配";
                return false;
            }
            streamed = source.pump(m->data_offset, m->compressed_size, sink, read_failed);
            if (read_failed) err = L"无法读取 ZIP 文件";
            if (streamed && crc_now != m->crc32) {
                err = L"ZIP CRC 校验失败";
                return false;
            }
        } else {
            streamed = zip_extract_entry_to(source.bytes(), *m, sink, err);
        }
        if (!streamed) return write_failed ? w.write_failed() : false;
    } else {
        if (!w.out.put(stored->data(), stored->size())) return w.write_failed();
        if (!w.advance(data.size())) return false;
    }

    Central c;
    std::vector<uint8_t>& rec = c.record;
    put32(rec, 0x02014B50);
    // Made by: the member's own system (its attributes mean what they meant), else MS-DOS 2.0.
    put16(rec, m ? u16(r.central + 4) : 20);
    shared(rec, central_extra);
    put16(rec, static_cast<uint32_t>(comment.size()));
    put16(rec, 0);  // disk
    put16(rec, m ? u16(r.central + 36) : 0);
    put32(rec, m ? load_u32le(r.central + 38) : (is_dir ? 0x10u : 0u));
    put32(rec, offset);
    put_bytes(rec, name);
    rec.insert(rec.end(), central_extra.begin(), central_extra.end());
    rec.insert(rec.end(), comment.begin(), comment.end());
    central.push_back(std::move(c));
    return true;
}

}  // namespace

ZipProtection zip_protection_of(const std::vector<ZipEntry>& entries) {
    ZipProtection p = ZipProtection::none;
    for (const ZipEntry& e : entries) {
        if (e.is_dir) continue;
        if (e.encryption == 2) return ZipProtection::aes256;
        if (e.encryption != 0) p = ZipProtection::zipcrypto;
    }
    return p;
}

bool winzip_aes_encrypt(const std::string& password, const std::vector<uint8_t>& plain, std::vector<uint8_t>& out) {
    std::vector<uint8_t> salt(16);
    if (!random_bytes(salt.data(), salt.size())) return false;
    WinZipAesKeys keys;
    if (!pbkdf2_hmac_sha1(password, salt, 3, keys) || keys.verifier.size() != 2) return false;
    std::vector<uint8_t> cipher = plain;
    if (!aes_ctr_keystream(keys.encryption_key, cipher)) return false;
    std::vector<uint8_t> mac;
    if (!hmac_sha1(keys.mac_key, cipher.data(), cipher.size(), mac) || mac.size() < 10) return false;
    out = salt;
    out.insert(out.end(), keys.verifier.begin(), keys.verifier.end());
    out.insert(out.end(), cipher.begin(), cipher.end());
    out.insert(out.end(), mac.begin(), mac.begin() + 10);
    return true;
}

bool zip_rewrite(const RewriteSource& source, const std::vector<ZipEntry>& entries, const std::vector<RewriteItem>& items,
                 const std::optional<std::wstring>& comment, ZipProtection protection, const std::wstring& password,
                 ArchiveOut& out, std::wstring& err, const RewriteProgress& progress) {
    if (items.size() > 0xFFFF) {
        err = L"条目数超过 65535，ZIP32 格式无法表示（需要 Zip64）";
        return false;
    }
    for (const RewriteItem& item : items) {
        if (item.member != RewriteItem::kNew && item.member >= entries.size()) {
            err = kDamaged;
            return false;
        }
    }
    auto member_of = [&entries](const RewriteItem& item) {
        return item.member == RewriteItem::kNew ? nullptr : &entries[item.member];
    };
    const std::string pw = to_utf8(password);
    Writing w{out, progress, 0, 0, err};
    // A disk file sealed a piece at a time is read twice, the first time for its CRC.
    for (const RewriteItem& item : items) {
        const ZipEntry* m = member_of(item);
        w.total = saturating_add(w.total, !m ? (item.file.empty() ? item.data.size()
                                                : protection != ZipProtection::aes256 ? saturating_mul(item.size, 2)
                                                                                      : item.size)
                                          : item.keep_stored ? m->compressed_size
                                          : item.reencode    ? m->uncompressed_size
                                                             : item.data.size());
    }
    std::vector<Central> central;
    central.reserve(items.size());
    const uint64_t start = out.position();
    for (const RewriteItem& item : items) {
        if (out.position() - start > kMax32BitField) break;
        const ZipEntry* m = member_of(item);
        const bool ok = m && item.keep_stored ? copy_member(source, *m, item, w, central)
                                              : write_new(source, m, item, protection, pw, w, central);
        if (!ok) return false;
    }
    const uint64_t dir_offset = out.position() - start;
    std::vector<uint8_t> dir;
    for (const Central& c : central) dir.insert(dir.end(), c.record.begin(), c.record.end());
    if (dir_offset + dir.size() > kMax32BitField) {
        err = L"压缩包超过 4 GiB，ZIP32 格式无法表示（需要 Zip64）";
        return false;
    }
    std::vector<uint8_t> comment_bytes;
    if (comment) {
        comment_bytes = zip_encode_comment(*comment);
    } else {
        ZipEocd eocd;
        if (zip_find_eocd(source.bytes(), eocd)) {
            const uint64_t at = eocd.position + 22;
            const uint64_t n = std::min<uint64_t>(eocd.comment_length, source.size() - at);
            comment_bytes.assign(source.bytes().data() + at, source.bytes().data() + at + n);
        }
    }
    if (comment_bytes.size() > 0xFFFF) comment_bytes.resize(0xFFFF);
    const uint64_t dir_size = dir.size();
    put32(dir, 0x06054B50);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, static_cast<uint32_t>(central.size()));
    put16(dir, static_cast<uint32_t>(central.size()));
    put32(dir, static_cast<uint32_t>(dir_size));
    put32(dir, static_cast<uint32_t>(dir_offset));
    put16(dir, static_cast<uint32_t>(comment_bytes.size()));
    dir.insert(dir.end(), comment_bytes.begin(), comment_bytes.end());
    return w.put(dir);
}

}  // namespace rez
