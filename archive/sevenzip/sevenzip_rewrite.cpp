// Rewriting a 7z: folders whose files are all kept are copied packed with their coders, the
// remaining kept files and the new ones are stored by our writer, and the file records keep
// their stored properties.
#include "archive/sevenzip/sevenzip_ids.h"
#include "archive/sevenzip/sevenzip_rewrite.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "archive/archive_write.h"
#include "archive/codecs/crc32.h"
#include "archive/codecs/crypto.h"
#include "archive/job_chunk.h"
#include "archive/codecs/password.h"
#include "archive/place/replace_file.h"
#include "archive/sevenzip/sevenzip_folder_reader.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"

namespace rez {
namespace {

using namespace sevenzip_id;

// Marks "no index" in OutFolder and item_of; being SIZE_MAX, it can match no real file or folder
// index.
constexpr size_t kNone = SIZE_MAX;

// The per-file properties carried over as numbers: a type and the width of one value.
struct ValueProperty {
    uint8_t type;
    size_t width;
};
// Slots are matched by type when reading and written in this order when building the header. Times
// and StartPos are 8 little-endian bytes and Attributes 4. kMTimeSlot and kAttributesSlot index
// into this table, so reordering it means changing them too.
constexpr std::array<ValueProperty, 5> kValueProperties{{
    {0x12, 8},  // CTime
    {0x13, 8},  // ATime
    {0x14, 8},  // MTime
    {0x15, 4},  // Attributes
    {0x18, 8},  // StartPos
}};
constexpr size_t kMTimeSlot = 2;
constexpr size_t kAttributesSlot = 3;

// One file record as stored: the name's UTF-16LE bytes (no terminator), the stream flags and
// the defined values of each value property.
struct FileRecord {
    // Holds only the name's own units; the 00 00 terminator is stripped by read_file_records and
    // added back by build_header.
    std::vector<uint8_t> name;
    bool empty_stream = false;
    // Meaningful only when empty_stream is set, because these bits are stored per empty-stream
    // file, not per file.
    bool empty_file = false;
    bool anti = false;
    // One value per table slot, left unset where the file's defined vector said no.
    std::array<std::optional<uint64_t>, kValueProperties.size()> values;
};

// The file records of a plain header (from the Header byte on), every property we carry.
bool read_file_records(const std::vector<uint8_t>& header, size_t listed, std::vector<FileRecord>& files,
                       const SevenZipRewriteProgress& progress, bool& stopped) {
    // Cleared first, so a caller seeing false with stopped unset knows the header was bad rather
    // than cancelled.
    stopped = false;
    files.clear();
    // Starts at position 1 to pass over the Header byte (01) that the plain header begins with.
    SevenZipByteReader r{header.data(), header.size(), 1, false};
    uint64_t type = sevenzip_read_number(r);
    if (!sevenzip_skip_archive_properties(r, type)) return false;
    // The streams info is parsed into a throwaway database only to move past it; the caller's db
    // already holds it from the open.
    if (type == kMainStreamsInfo) {
        SevenZipDatabase scratch;
        if (!sevenzip_read_streams_info(r, scratch)) return false;
        type = sevenzip_read_number(r);
    }
    // With no FilesInfo, success means the header ends cleanly; files stays empty, which the
    // caller accepts only when the listing had no names either.
    if (type != kFilesInfo) return !r.error && type == kEnd;
    // The listing parsed this header already: a count other than its own is damage, and
    // nothing is set aside for more records than it holds.
    const uint64_t count64 = sevenzip_read_number(r);
    if (r.error || count64 != listed || count64 > r.remaining()) return false;
    const size_t count = static_cast<size_t>(count64);
    files.assign(count, FileRecord{});
    // A header without an EmptyStream property means every file has a stream, hence all false. The
    // EmptyFile and Anti vectors stay empty and are read as false at the spread below.
    std::vector<bool> empty_stream(count, false), empty_file, anti;
    size_t empties = 0;  // counted once per empty-stream vector, not once per property
    for (size_t props = 0;; props++) {
        // Asks the progress callback after the 4096th property, the 8192nd and so on. A false
        // answer is reported as a cancel, not as damage.
        if (progress && props % 4096 == 4095 && !progress(0, 1)) {
            stopped = true;
            return false;
        }
        // Each property is a type number, a byte size and a body. The size is checked against what
        // is left, so the sub-reader below cannot run past the header.
        const uint64_t prop = sevenzip_read_number(r);
        if (r.error) return false;
        if (prop == kEnd) break;
        const uint64_t size = sevenzip_read_number(r);
        if (r.error || size > r.remaining()) return false;
        // A separate reader over exactly this body. r then advances by the stated size whatever
        // the body held, so unknown properties are passed over.
        SevenZipByteReader sub{r.data + r.pos, static_cast<size_t>(size), 0, false};
        if (prop == kEmptyStream) {
            // EmptyFile and Anti are sized by this count. They are read correctly only when
            // EmptyStream comes before them; otherwise empties is still 0 and they read no bits.
            empty_stream = sevenzip_read_plain_bits(sub, count);
            empties = static_cast<size_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
        } else if (prop == kEmptyFile) {
            empty_file = sevenzip_read_plain_bits(sub, empties);
        } else if (prop == kAnti) {
            anti = sevenzip_read_plain_bits(sub, empties);
        } else if (prop == kName) {
            // The first body byte is the external flag and must be 0 (names inline). The rest is
            // whole UTF-16 units, so the size is odd: names "a" and "b" take 1 + 4 + 4 = 9 bytes.
            if (sub.read_byte() != 0 || size % 2 == 0) return false;
            size_t file = 0;
            std::vector<uint8_t> name;
            // Splits at each 00 00 unit. Each completed name goes to the next file, and more
            // terminators than files fails.
            while (sub.remaining() >= 2) {
                const uint8_t lo = sub.read_byte(), hi = sub.read_byte();
                if (lo == 0 && hi == 0) {
                    if (file >= count) return false;
                    files[file++].name = std::move(name);
                    name.clear();
                } else {
                    name.push_back(lo);
                    name.push_back(hi);
                }
            }
            // Exactly one terminated name per file; bytes left after the last terminator make the
            // record malformed.
            if (file != count || !name.empty()) return false;
        } else {
            // Any other property is looked up in the table. Types it does not list match no slot
            // and are skipped by the advance below.
            for (size_t slot = 0; slot < kValueProperties.size(); slot++) {
                if (kValueProperties[slot].type != prop) continue;
                const std::vector<bool> defined = sevenzip_read_bool_vector(sub, count);
                if (sub.read_byte() != 0) return false;  // values stored elsewhere are not supported
                for (size_t i = 0; i < count && !sub.error; i++) {
                    if (!defined[i]) continue;
                    uint64_t v = 0;
                    // Little-endian over the slot's width: attribute bytes 20 00 00 00 give 0x20.
                    for (size_t b = 0; b < kValueProperties[slot].width; b++) v |= uint64_t{sub.read_byte()} << (8 * b);
                    files[i].values[slot] = v;
                }
            }
        }
        // A body that ran short anywhere, including inside the value loop that stops on the error,
        // fails the whole read.
        if (sub.error) return false;
        r.pos += static_cast<size_t>(size);
    }
    // Spreads the per-empty bits back onto files. With EmptyStream 0,1,0,1 and EmptyFile 1,0, file
    // 1 is an empty file and file 3 is not.
    size_t empty_index = 0;
    for (size_t i = 0; i < count; i++) {
        if (!empty_stream[i]) continue;
        files[i].empty_stream = true;
        files[i].empty_file = empty_index < empty_file.size() && empty_file[empty_index];
        files[i].anti = empty_index < anti.size() && anti[empty_index];
        empty_index++;
    }
    return !r.error;
}

// Trailing slashes are dropped, so a listed name "dir/" is stored as dir. A directory is marked by
// its attributes and an empty stream, not by its name.
std::vector<uint8_t> name_units(std::string name) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    return to_utf16le_bytes(from_utf8(name));
}

// The current time in FILETIME ticks, built from the high and low halves. It is the MTime given to
// new items that bring none.
uint64_t now_filetime() {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// Little-endian, the form in which the header stores CRCs.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The same layout sevenzip_read_plain_bits reads: bits 1,0,1 become one byte 0xA0, with the unused
// low bits zero.
void put_bits(std::vector<uint8_t>& out, const std::vector<bool>& bits) {
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++)
        if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A defined-vector: the all-defined byte 1, or 0 and the bits.
void put_defined(std::vector<uint8_t>& out, const std::vector<bool>& defined) {
    // When every item is defined, the single byte 1 replaces the bits. An empty vector also takes
    // this form.
    if (std::all_of(defined.begin(), defined.end(), [](bool b) { return b; })) {
        out.push_back(1);
        return;
    }
    out.push_back(0);
    put_bits(out, defined);
}

// The CRC of each defined item follows the defined vector, in item order. defined and crcs must be
// the same length.
void put_digests(std::vector<uint8_t>& out, const std::vector<bool>& defined, const std::vector<uint32_t>& crcs) {
    out.push_back(kCrc);
    put_defined(out, defined);
    for (size_t i = 0; i < crcs.size(); i++)
        if (defined[i]) put_u32(out, crcs[i]);
}

// A folder record as the reader parsed it, written back in the same form.
void put_folder(std::vector<uint8_t>& h, const SevenZipFolder& folder) {
    // In each coder's flag byte, the low bits hold the method ID length, 0x10 marks stream counts
    // other than one in and one out, and 0x20 marks properties.
    sevenzip_write_number(h, folder.coders.size());
    for (const SevenZipCoder& c : folder.coders) {
        const bool complex = c.in_streams != 1 || c.out_streams != 1;
        uint8_t flags = static_cast<uint8_t>(c.method_id.size());
        if (complex) flags |= 0x10;
        if (!c.properties.empty()) flags |= 0x20;
        h.push_back(flags);
        h.insert(h.end(), c.method_id.begin(), c.method_id.end());
        if (complex) {
            sevenzip_write_number(h, c.in_streams);
            sevenzip_write_number(h, c.out_streams);
        }
        if (!c.properties.empty()) {
            sevenzip_write_number(h, c.properties.size());
            h.insert(h.end(), c.properties.begin(), c.properties.end());
        }
    }
    // Bind pairs are written with no count before them; the format takes their number from the
    // coders' stream totals.
    for (const auto& [in, out] : folder.bind_pairs) {
        sevenzip_write_number(h, in);
        sevenzip_write_number(h, out);
    }
    // A single packed stream's index is implied, so indices are written only when a folder has
    // more than one.
    if (folder.packed_streams.size() > 1)
        for (uint64_t s : folder.packed_streams) sevenzip_write_number(h, s);
}

// One folder of the new archive: a source folder copied packed, or one stored file: a kept
// file of a folder that is broken up (or stored again under a new password), or new content.
struct OutFolder {
    // A copied folder has source set. Any other folder has exactly one of file, given or disk set
    // by sevenzip_rewrite.
    size_t source = kNone;                        // source folder index when copied
    size_t file = kNone;                          // source file stored again
    const std::vector<uint8_t>* given = nullptr;  // a new file's bytes
    const SevenZipRewriteItem* disk = nullptr;    // a new file read from disk
    // A stored file's size and CRC, known once it is written.
    uint64_t size = 0;
    // Both size and crc are summed over the plain bytes by take, not over the sealed ones.
    uint32_t crc = 0;
};

// The header of the new archive from its folders and file records.
std::vector<uint8_t> build_header(const SevenZipDatabase& db, const std::vector<OutFolder>& folders,
                                  const std::vector<uint64_t>& pack_sizes,
                                  const std::vector<uint32_t>& pack_crcs,
                                  const std::vector<FileRecord>& files, const SevenZipSealer* sealer) {
    std::vector<uint8_t> h;
    h.push_back(kHeader);
    // With no folders at all (every file empty), the header has no MainStreamsInfo.
    if (!folders.empty()) {
        h.push_back(kMainStreamsInfo);
        h.push_back(kPackInfo);
        // Pack position 0: the packed streams start right after the 32-byte start header, because
        // the placeholder is written before them.
        sevenzip_write_number(h, 0);
        sevenzip_write_number(h, pack_sizes.size());
        h.push_back(kSize);
        for (uint64_t s : pack_sizes) sevenzip_write_number(h, s);
        // Every pack CRC is defined, since each was computed as its bytes were written.
        put_digests(h, std::vector<bool>(pack_crcs.size(), true), pack_crcs);
        h.push_back(kEnd);

        h.push_back(kUnpackInfo);
        h.push_back(kFolder);
        sevenzip_write_number(h, folders.size());
        h.push_back(0);
        // Folders are written in the order their pack streams were written. A copied folder's
        // several streams were appended consecutively, so each folder's streams are found by a
        // running count.
        for (const OutFolder& f : folders) {
            if (f.source != kNone)
                put_folder(h, db.folders[f.source]);
            else if (sealer)
                sealer->put_folder(h);
            else
                sevenzip_put_copy_folder(h);
        }
        // A copied folder gives its own sizes, one per coder output. A stored folder gives its
        // file's size.
        h.push_back(kCodersUnpackSize);
        std::vector<bool> folder_crc_defined;
        std::vector<uint32_t> folder_crcs;
        for (const OutFolder& f : folders) {
            if (f.source != kNone) {
                const SevenZipFolder& sf = db.folders[f.source];
                for (uint64_t s : sf.unpack_sizes) sevenzip_write_number(h, s);
                folder_crc_defined.push_back(sf.crc_defined);
                folder_crcs.push_back(sf.crc);
                continue;
            }
            // The AES coder's output is the file itself; the padding lives only in the packed stream.
            sevenzip_write_number(h, f.size);
            if (sealer) sevenzip_write_number(h, f.size);
            folder_crc_defined.push_back(true);
            folder_crcs.push_back(f.crc);
        }
        // The folder CRC list is written only when at least one folder has a CRC.
        if (std::any_of(folder_crc_defined.begin(), folder_crc_defined.end(), [](bool b) { return b; }))
            put_digests(h, folder_crc_defined, folder_crcs);
        h.push_back(kEnd);

        h.push_back(kSubStreamsInfo);
        // Every folder's file count is written, so the stored ones each state 1.
        h.push_back(kNumUnpackStream);
        bool sizes = false;
        for (const OutFolder& f : folders) {
            const uint64_t k = f.source != kNone ? db.folders[f.source].unpack_stream_count : 1;
            sevenzip_write_number(h, k);
            sizes = sizes || k > 1;
        }
        // Sizes are written only when some folder holds several files. Each such folder lists all
        // its sizes but the last, which follows from the folder's size: files of 10, 20 and 5
        // bytes write 10 and 20.
        if (sizes) {
            h.push_back(kSize);
            for (const OutFolder& f : folders) {
                if (f.source == kNone) continue;
                const uint64_t k = db.folders[f.source].unpack_stream_count;
                for (uint64_t j = 0; j + 1 < k; j++)
                    sevenzip_write_number(h, db.substream_sizes[db.folder_first_substream[f.source] + j]);
            }
        }
        std::vector<bool> sub_defined;
        std::vector<uint32_t> sub_crcs;
        for (size_t i = 0; i < folders.size(); i++) {
            const OutFolder& f = folders[i];
            if (f.source == kNone) continue;  // one stream, its CRC is the folder's
            const SevenZipFolder& sf = db.folders[f.source];
            // A one-file folder with a folder CRC is left out, since that CRC is its file's. Every
            // other copied folder lists a defined flag and CRC for each of its streams.
            if (sf.unpack_stream_count == 1 && sf.crc_defined) continue;
            for (uint64_t j = 0; j < sf.unpack_stream_count; j++) {
                const size_t s = static_cast<size_t>(db.folder_first_substream[f.source] + j);
                sub_defined.push_back(db.substream_crc_defined[s]);
                sub_crcs.push_back(db.substream_crcs[s]);
            }
        }
        if (std::any_of(sub_defined.begin(), sub_defined.end(), [](bool b) { return b; }))
            put_digests(h, sub_defined, sub_crcs);
        // The first end closes SubStreamsInfo and the second closes MainStreamsInfo.
        h.push_back(kEnd);
        h.push_back(kEnd);
    }

    if (!files.empty()) {
        h.push_back(kFilesInfo);
        sevenzip_write_number(h, files.size());
        // EmptyFile and Anti bits are kept only for empty-stream files, matching how
        // read_file_records indexes them.
        std::vector<bool> empty_stream, empty_file, anti;
        for (const FileRecord& f : files) {
            empty_stream.push_back(f.empty_stream);
            if (!f.empty_stream) continue;
            empty_file.push_back(f.empty_file);
            anti.push_back(f.anti);
        }
        // A flag property with no bit set is left out; its size is in bytes.
        auto put_bits_property = [&h](uint8_t type, const std::vector<bool>& bits) {
            if (std::none_of(bits.begin(), bits.end(), [](bool b) { return b; })) return;
            h.push_back(type);
            sevenzip_write_number(h, (bits.size() + 7) / 8);
            put_bits(h, bits);
        };
        put_bits_property(kEmptyStream, empty_stream);
        put_bits_property(kEmptyFile, empty_file);
        put_bits_property(kAnti, anti);

        std::vector<uint8_t> names;
        for (const FileRecord& f : files) {
            names.insert(names.end(), f.name.begin(), f.name.end());
            names.push_back(0);
            names.push_back(0);
        }
        h.push_back(kName);
        // One more than the joined names, for the external byte 0 in front of them.
        sevenzip_write_number(h, names.size() + 1);
        h.push_back(0);
        h.insert(h.end(), names.begin(), names.end());

        // Each value property is written only when some file defines it: the defined vector, the
        // external byte, then the defined files' values, little-endian at the slot's width.
        for (size_t slot = 0; slot < kValueProperties.size(); slot++) {
            std::vector<bool> defined;
            for (const FileRecord& f : files) defined.push_back(f.values[slot].has_value());
            const size_t n = static_cast<size_t>(std::count(defined.begin(), defined.end(), true));
            if (n == 0) continue;
            std::vector<uint8_t> body;
            put_defined(body, defined);
            body.push_back(0);  // values follow here
            for (const FileRecord& f : files) {
                if (!f.values[slot]) continue;
                for (size_t b = 0; b < kValueProperties[slot].width; b++)
                    body.push_back(static_cast<uint8_t>(*f.values[slot] >> (8 * b)));
            }
            h.push_back(kValueProperties[slot].type);
            sevenzip_write_number(h, body.size());
            h.insert(h.end(), body.begin(), body.end());
        }
        h.push_back(kEnd);
    }
    // Closes the Header.
    h.push_back(kEnd);
    return h;
}

// The encoded header that points at the sealed plain header stored at header_pos (from byte 32).
std::vector<uint8_t> encoded_header(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& sealed,
                                    uint64_t header_pos, const SevenZipSealer& sealer) {
    std::vector<uint8_t> h;
    h.push_back(kEncodedHeader);
    h.push_back(kPackInfo);
    // The sealed header's position is given counted from byte 32, as a pack position.
    sevenzip_write_number(h, header_pos);
    sevenzip_write_number(h, 1);
    h.push_back(kSize);
    sevenzip_write_number(h, sealed.size());
    // The CRC of the sealed bytes as stored, checked against the packed stream.
    put_digests(h, {true}, {crc32(sealed.data(), sealed.size())});
    h.push_back(kEnd);
    h.push_back(kUnpackInfo);
    h.push_back(kFolder);
    sevenzip_write_number(h, 1);
    h.push_back(0);
    sealer.put_folder(h);
    h.push_back(kCodersUnpackSize);
    // The plain header's size is written for each size this folder states. The CRC after it is of
    // the plain header, checked once it has been decoded.
    sevenzip_write_number(h, plain.size());
    sevenzip_write_number(h, plain.size());
    put_digests(h, {true}, {crc32(plain.data(), plain.size())});
    h.push_back(kEnd);
    h.push_back(kEnd);
    return h;
}

}  // namespace

bool sevenzip_rewrite(const std::wstring& source, const std::wstring& target, const PlaceRule& rule,
                      const std::vector<SevenZipRewriteItem>& items, const std::wstring& comment,
                      const std::wstring& password, std::wstring& err, const SevenZipRewriteOptions& options) {
    // Mapped, not read: the header is parsed where it lies, and the packed streams are copied
    // a chunk at a time into the new archive, which is written as it goes.
    RewriteSource src;
    // The source is mapped, and the mapping stays valid until src.close near the end.
    if (!src.open(source)) {
        err = L"无法读取 7z 文件";
        return false;
    }
    const std::span<const uint8_t> file = src.bytes();
    SevenZipDatabase db;
    std::vector<uint8_t> header;
    bool header_encrypted = false;
    // On failure the open leaves its own message in err.
    if (!sevenzip_open_header(file, db, header, header_encrypted, err)) return false;
    std::vector<FileRecord> records;
    bool stopped = false;
    // The records must number exactly as the listing's names did, or the file records and db would
    // disagree by index.
    if (!read_file_records(header, db.names.size(), records, options.progress, stopped) ||
        records.size() != db.names.size()) {
        err = stopped ? L"已取消" : L"无法解析 7z 头";
        return false;
    }
    // The plain header is no longer needed once the records are out, and a large one is freed
    // before copying starts.
    header.clear();
    header.shrink_to_fit();
    const size_t n = records.size();
    const std::vector<SevenZipEntry> entries = sevenzip_entries_of(db);

    // Which item keeps each source record, and which source folders keep all their files.
    std::vector<size_t> item_of(n, kNone);
    // A new item may name a source file in copy_of, and an index out of range is refused. A source
    // index named twice or out of range is refused. A source file named by no item keeps kNone and
    // is left out of the new archive.
    for (size_t k = 0; k < items.size(); k++) {
        const size_t i = items[k].index;
        if (i == SevenZipRewriteItem::kNew) {
            if (items[k].copy_of != SevenZipRewriteItem::kNew && items[k].copy_of >= n) {
                err = L"7z 重写条目索引无效";
                return false;
            }
            continue;
        }
        if (i >= n || item_of[i] != kNone) {
            err = L"7z 重写条目索引无效";
            return false;
        }
        item_of[i] = k;
    }
    // Each folder's files, in header order, which is their order in the folder. Files without a
    // stream belong to no folder.
    std::vector<std::vector<size_t>> folder_files(db.folders.size());
    for (size_t i = 0; i < n; i++) {
        if (!db.has_stream[i]) continue;
        if (db.file_folder[i] >= db.folders.size()) {
            err = L"7z 条目文件夹索引无效";
            return false;
        }
        folder_files[static_cast<size_t>(db.file_folder[i])].push_back(i);
    }
    // A folder is copied packed only when no password is being replaced and every one of its files
    // is kept. In a folder of 3 files with 1 deleted, the other 2 are stored again one by one.
    std::vector<bool> copy_folder(db.folders.size(), false);
    for (size_t f = 0; f < db.folders.size(); f++) {
        const auto& members = folder_files[f];
        copy_folder[f] = !options.replace_password && !members.empty() &&
                         members.size() == db.folders[f].unpack_stream_count &&
                         std::all_of(members.begin(), members.end(), [&](size_t i) { return item_of[i] != kNone; });
    }

    // Protection of what our writer stores: the archive's own, or the new password.
    bool source_encrypted = header_encrypted;
    // The source counts as encrypted when its header or any folder uses 7z AES.
    for (const SevenZipFolder& f : db.folders) source_encrypted = source_encrypted || sevenzip_folder_is_encrypted(f);
    // Stored bytes are sealed under the new password when replacing it, else under the archive's
    // own when it was encrypted, else not at all.
    const std::wstring seal_password =
        options.replace_password ? options.new_password : (source_encrypted ? password : std::wstring());
    // True when our writer itself stores bytes: a password change, new content, a copy of a file
    // with bytes, or a kept file of a broken-up folder.
    bool stores_anything = options.replace_password;
    for (const SevenZipRewriteItem& item : items) {
        if (item.index == SevenZipRewriteItem::kNew && (!item.data.empty() || item.size > 0)) stores_anything = true;
        if (item.copy_of != SevenZipRewriteItem::kNew && db.has_stream[item.copy_of]) stores_anything = true;
        if (item.index != SevenZipRewriteItem::kNew && db.has_stream[item.index] &&
            !copy_folder[static_cast<size_t>(db.file_folder[item.index])])
            stores_anything = true;
    }
    // Copying encrypted folders packed needs no password. Storing their contents again, or sealing
    // an encrypted header again, does.
    if (source_encrypted && seal_password.empty() && !options.replace_password && (stores_anything || header_encrypted)) {
        err = L"该 7z 文件已加密，请先设置密码";
        return false;
    }
    SevenZipSealer sealer;
    // An empty seal password means the stored folders are plain Copy folders with no sealer.
    const bool seal = !seal_password.empty();
    if (seal && !sealer.init(seal_password, err)) return false;

    // The records of the new archive in item order; a copied folder's files come together.
    std::vector<FileRecord> out_files;
    std::vector<OutFolder> out_folders;
    // The first kept file of a copied folder places all its siblings, so placed keeps them from
    // being added a second time.
    std::vector<bool> placed(n, false);
    // Read once, so every new item without an MTime gets the same time.
    const uint64_t now = now_filetime();
    size_t visited = 0;
    for (const SevenZipRewriteItem& item : items) {
        // A header of a million records is a long walk before the first byte is copied.
        if (options.progress && ++visited % 4096 == 0 && !options.progress(0, 1)) {
            err = L"已取消";
            return false;
        }
        // A copy of source file j: its record with the new name, stored again as its own folder
        // unless empty. A zero-size source with a stream is marked an empty file so it is not
        // taken for a directory.
        if (item.index == SevenZipRewriteItem::kNew && item.copy_of != SevenZipRewriteItem::kNew) {
            const size_t j = item.copy_of;
            FileRecord r = records[j];
            r.name = name_units(item.name);
            const bool empty = !db.has_stream[j] || entries[j].size == 0;
            if (empty) {
                r.empty_stream = true;
                r.empty_file = r.empty_file || db.has_stream[j];
            }
            out_files.push_back(std::move(r));
            if (!empty) {
                OutFolder f;
                f.file = j;
                out_folders.push_back(std::move(f));
            }
            continue;
        }
        // New content: empty content gets no folder. A directory is a name ending in '/' with no
        // data, and content read from disk is never a directory.
        if (item.index == SevenZipRewriteItem::kNew) {
            FileRecord r;
            r.name = name_units(item.name);
            const bool from_file = !item.file.empty();
            const bool empty = from_file ? item.size == 0 : item.data.empty();
            const bool is_dir = !from_file && !item.name.empty() && item.name.back() == '/' && empty;
            r.empty_stream = empty;
            r.empty_file = empty && !is_dir;
            r.values[kMTimeSlot] = item.mtime ? item.mtime : now;
            r.values[kAttributesSlot] = is_dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
            out_files.push_back(std::move(r));
            if (!empty) {
                OutFolder f;
                if (from_file)
                    f.disk = &item;
                else
                    f.given = &item.data;
                out_folders.push_back(std::move(f));
            }
            continue;
        }
        const size_t i = item.index;
        // Already placed as a sibling in a copied folder.
        if (placed[i]) continue;
        // Uses the keeping item's name when it gives one, else the stored name. For siblings of a
        // copied folder, item_of[j] is set, since copy_folder required every file to be kept.
        auto record_of = [&](size_t j) {
            FileRecord r = records[j];
            const std::string& name = items[item_of[j]].name;
            if (!name.empty()) r.name = name_units(name);
            placed[j] = true;
            return r;
        };
        // A file without a stream (an empty file or directory) carries its record and needs no
        // folder.
        if (!db.has_stream[i]) {
            out_files.push_back(record_of(i));
            continue;
        }
        const size_t f = static_cast<size_t>(db.file_folder[i]);
        // The whole folder's files are placed together at the first of them that appears in the
        // items, in folder order, whatever their own item order.
        if (copy_folder[f]) {
            for (size_t j : folder_files[f]) out_files.push_back(record_of(j));
            OutFolder of;
            of.source = f;
            out_folders.push_back(std::move(of));
            continue;
        }
        out_files.push_back(record_of(i));
        // An empty file of a broken-up folder becomes a streamless empty file.
        if (entries[i].size == 0) {
            out_files.back().empty_stream = true;
            out_files.back().empty_file = true;
            continue;
        }
        // Stored again: its bytes are decoded from the source folder when the streams are written.
        OutFolder of;
        of.file = i;
        out_folders.push_back(std::move(of));
    }
    // The source records are copied into out_files by now, and are freed.
    records.clear();

    // Packed streams: copied as they lie, or the stored bytes (sealed when encrypting), each
    // written as it is read or decoded.
    uint64_t total = 0, done = 0;
    // The progress total: stored files by their plain size, copied folders by their pack sizes,
    // saturating at UINT64_MAX rather than wrapping.
    for (const OutFolder& f : out_folders) {
        if (f.given) {
            total = saturating_add(total, f.given->size());
        } else if (f.disk) {
            total = saturating_add(total, f.disk->size);
        } else if (f.file != kNone) {
            total = saturating_add(total, entries[f.file].size);
        } else {
            // Streams missing from pack_sizes are left out here; the copy loop below refuses them.
            const uint64_t first = db.folder_first_pack[f.source];
            for (size_t s = 0; s < db.folders[f.source].packed_streams.size(); s++)
                if (first + s < db.pack_sizes.size() &&
                    !checked_add(total, db.pack_sizes[static_cast<size_t>(first + s)], total))
                    total = UINT64_MAX;
        }
    }
    // Counts bytes done and asks the callback. A false answer leaves "已取消" in err and stops the
    // caller.
    auto step = [&](uint64_t bytes) {
        done += bytes;
        if (!options.progress || options.progress(done, total)) return true;
        err = L"已取消";
        return false;
    };
    ArchiveOut out(target, rule);
    // Reads GetLastError when called, so it must follow the failing write directly.
    const auto write_failure = [&] {
        err = replace_failure_message(target, GetLastError(), L"写入 7z 文件失败");
        return false;
    };
    if (!out.open()) return write_failure();
    // Room for the start header, patched in at the end once the header's position and CRC are
    // known.
    const uint8_t placeholder[32] = {};
    if (!out.put(placeholder, sizeof placeholder)) return write_failure();
    std::vector<uint64_t> pack_sizes;
    std::vector<uint32_t> pack_crcs;
    // The folder a broken-up file is decoded from: its files in folder order cost one decode.
    size_t reader_folder = kNone;
    SevenZipFolderReader reader;
    std::vector<SevenZipPlace> places;
    std::vector<uint8_t> sealed;
    for (OutFolder& f : out_folders) {
        if (f.source != kNone) {
            // A copied folder's pack streams lie one after another from its pack start. Each is
            // checked to lie within the file past byte 32: with 968 bytes of room, offset 900 and
            // length 100 is refused.
            const uint64_t first = db.folder_first_pack[f.source];
            uint64_t offset = sevenzip_folder_pack_start(db, f.source);
            for (size_t s = 0; s < db.folders[f.source].packed_streams.size(); s++) {
                if (first + s >= db.pack_sizes.size()) {
                    err = L"7z 文件夹缺少打包流";
                    return false;
                }
                const uint64_t length = db.pack_sizes[static_cast<size_t>(first + s)];
                const uint64_t room = file.size() - 32;
                if (offset > room || length > room - offset) {
                    err = L"7z 打包流越界";
                    return false;
                }
                uint32_t crc = 0;
                // Copies in chunks and gives back the CRC of the copied bytes. Stopped means step
                // already set err.
                switch (out.copy_from(src, 32 + offset, length, &crc, step)) {
                case ArchiveOut::CopyEnd::done: break;
                case ArchiveOut::CopyEnd::read_failed: err = L"无法读取 7z 文件"; return false;
                case ArchiveOut::CopyEnd::write_failed: return write_failure();
                case ArchiveOut::CopyEnd::stopped: return false;
                }
                pack_sizes.push_back(length);
                pack_crcs.push_back(crc);
                offset += length;
            }
            continue;
        }
        // A stored stream: the bytes go through the sealer when encrypting, a piece at a time.
        const uint64_t start = out.position();
        uint32_t pack_crc = 0;
        bool write_failed = false;
        std::unique_ptr<SevenZipSealer::Stream> sealing;
        // A fresh sealing stream per stored file: each one becomes its own sealed pack stream.
        if (seal) sealing = std::make_unique<SevenZipSealer::Stream>(sealer);
        // The CRC here covers the bytes as written (sealed when sealing). write_failed lets
        // callers tell a write error from a cancel or a read error.
        auto put = [&](const uint8_t* data, size_t length) {
            pack_crc = crc32_update(pack_crc, data, length);
            write_failed = length > 0 && !out.put(data, length);
            return !write_failed;
        };
        // Takes plain bytes: it adds them to the folder's size and CRC, passes them through the
        // sealer or straight out, then reports progress. The sealed buffer is reused for each
        // piece.
        auto take = [&](const uint8_t* data, size_t length) {
            f.size += length;
            f.crc = crc32_update(f.crc, data, length);
            if (sealing) {
                std::wstring e;
                if (!sealing->feed(data, length, sealed, e) || !put(sealed.data(), sealed.size())) {
                    if (!write_failed) err = e;
                    return false;
                }
            } else if (!put(data, length)) {
                return false;
            }
            return step(length);
        };
        // A file on disk is read through the shared item streamer with a one-item tally; empty
        // chunks are ignored.
        if (f.disk) {
            ArchiveItem disk;
            disk.name = f.disk->name;
            disk.file = f.disk->file;
            disk.size = f.disk->size;
            const WriteControl no_control;
            const std::vector<ArchiveItem> one{disk};
            WriteTally tally(no_control, one);
            if (!stream_item_content(
                    disk, tally, false,
                    [&](const uint8_t* data, size_t length, std::wstring&) { return length == 0 || take(data, length); },
                    err))
                return write_failed ? write_failure() : false;
        } else if (f.given) {
            const std::vector<uint8_t>& data = *f.given;
            // At least one byte per piece, so a chunk size of 0 cannot stall the loop.
            const size_t chunk = std::max<size_t>(job_chunk_bytes(), 1);
            for (size_t at = 0; at < data.size(); at += chunk)
                if (!take(data.data() + at, std::min(chunk, data.size() - at)))
                    return write_failed ? write_failure() : false;
        } else {
            const SevenZipEntry& e = entries[f.file];
            // The folder reader is reopened only when the folder changes. It is marked kNone
            // first, so a failed open leaves no stale folder marked as open.
            if (reader_folder != e.folder) {
                reader_folder = kNone;
                if (!reader.open(file, db, e.folder, err)) return false;
                // Each of the folder's files has its start, size and CRC within the folder's
                // output.
                places = sevenzip_folder_places(db, e.folder);
                reader_folder = static_cast<size_t>(e.folder);
            }
            if (e.index_in_folder >= places.size()) {
                err = L"7z 子流索引无效";
                return false;
            }
            const SevenZipPlace place = places[static_cast<size_t>(e.index_in_folder)];
            // The file must lie inside the folder's decoded size.
            if (place.start > reader.size() || place.size > reader.size() - place.start) {
                err = L"7z 子流大小不匹配";
                return false;
            }
            // Cleared so that, after a failed pump, an empty err shows no message was set and the
            // decode-failure message is used.
            err.clear();
            bool read_failed = false;
            // A stored folder's file is read from the file, not through the view of the archive.
            const bool stored = sevenzip_folder_is_one_copy(db.folders[static_cast<size_t>(e.folder)]) &&
                                db.folders[static_cast<size_t>(e.folder)].packed_streams.size() <= 1;
            const uint64_t stored_at = 32 + sevenzip_folder_pack_start(db, e.folder) + place.start;
            const bool pumped = stored ? src.pump(stored_at, place.size, take, read_failed)
                                       : reader.pump(place.start, place.size, take, err);
            if (!pumped) {
                if (write_failed) return write_failure();
                if (read_failed) err = L"无法读取 7z 文件";
                if (err.empty())
                    err = sevenzip_decode_failure(db.folders[static_cast<size_t>(e.folder)]) + L": " + from_utf8(e.name);
                return false;
            }
            // A damaged member is refused, not stored again under a CRC of its damage.
            if (place.crc_defined && f.crc != place.crc) {
                err = sevenzip_crc_failure(e);
                return false;
            }
        }
        // Ends the sealing stream and writes whatever it still holds.
        if (sealing) {
            if (!sealing->end(sealed, err)) return false;
            if (!put(sealed.data(), sealed.size())) return write_failure();
        }
        pack_sizes.push_back(out.position() - start);
        pack_crcs.push_back(pack_crc);
    }

    // Built only now, since pack sizes and CRCs and stored sizes are known only once every stream
    // is written.
    std::vector<uint8_t> h =
        build_header(db, out_folders, pack_sizes, pack_crcs, out_files, seal ? &sealer : nullptr);
    // An encrypted header stays encrypted: the sealed plain header goes after the data, and the
    // small encoded header that points at it takes its place.
    if (header_encrypted && seal) {
        std::vector<uint8_t> sealed_header;
        if (!sealer.seal(h.data(), h.size(), sealed_header, err)) return false;
        // Taken before the write, counted from byte 32 like every pack position.
        const uint64_t header_pos = out.position() - 32;
        if (!out.put(sealed_header)) return write_failure();
        h = encoded_header(h, sealed_header, header_pos, sealer);
    }
    // The comment trailer goes after the header, while the start header below gives the header's
    // size and CRC from h alone.
    std::vector<uint8_t> tail = h;
    sevenzip_append_comment_trailer(tail, comment);
    uint8_t start_header[32];
    // Version 4: copied folders may use any coder.
    sevenzip_start_header(start_header, out.position() - 32, h, 4);
    // Writes the header and trailer, then fills in the placeholder at offset 0.
    if (!out.put(tail) || !out.patch(0, start_header, sizeof start_header)) return write_failure();
    // The new archive may take the source's own name.
    src.close();
    return out.finish(err);
}

}  // namespace rez
