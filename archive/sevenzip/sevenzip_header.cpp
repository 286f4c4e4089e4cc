// Parsing the 7z header: numbers, bit vectors, folders, streams info and files info.
#include <algorithm>
#include <bit>

#include "archive/sevenzip/sevenzip_ids.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"

namespace rez {
namespace {

constexpr uint64_t kMaxItems = kSevenZipMaxItems;
constexpr uint64_t kMaxCoders = 32;
constexpr uint64_t kMaxCoderStreams = 64;
constexpr uint64_t kMaxPropertyBytes = 1048576;
constexpr uint64_t kMaxBindPairs = 127;

using namespace sevenzip_id;

// A defined-vector and a CRC for each defined item; the CRCs must all be there before
// anything is set aside for them.
bool read_digests(SevenZipByteReader& r, size_t count, std::vector<bool>& defined, std::vector<uint32_t>& crcs) {
    defined = sevenzip_read_bool_vector(r, count);
    if (r.error) return false;
    const size_t n = static_cast<size_t>(std::count(defined.begin(), defined.end(), true));
    if (n > r.remaining() / 4) return false;
    crcs.assign(count, 0);
    for (size_t i = 0; i < count && !r.error; i++)
        if (defined[i]) crcs[i] = r.read_u32();
    return !r.error;
}

// A count beyond the limit is refused as such, not as damage: the archive may be sound.
bool over_item_limit(uint64_t count, SevenZipDatabase& db) {
    if (count <= kMaxItems) return false;
    db.over_item_limit = true;
    return true;
}

bool read_pack_info(SevenZipByteReader& r, SevenZipDatabase& db) {
    db.pack_pos = sevenzip_read_number(r);
    const uint64_t count = sevenzip_read_number(r);
    // Each size takes a byte at least.
    if (over_item_limit(count, db) || r.error || count > r.remaining()) return false;
    db.pack_sizes.assign(static_cast<size_t>(count), 0);
    uint64_t type = sevenzip_read_number(r);
    if (type == kSize) {
        for (auto& s : db.pack_sizes) s = sevenzip_read_number(r);
        type = sevenzip_read_number(r);
    }
    if (type == kCrc) {
        std::vector<bool> defined;
        std::vector<uint32_t> crcs;
        if (!read_digests(r, static_cast<size_t>(count), defined, crcs)) return false;
        type = sevenzip_read_number(r);
    }
    return !r.error && type == kEnd;
}

bool read_unpack_info(SevenZipByteReader& r, SevenZipDatabase& db) {
    if (sevenzip_read_number(r) != kFolder) return false;
    const uint64_t count = sevenzip_read_number(r);
    // Every folder takes at least three header bytes; a larger count is a lie that would
    // only reserve memory.
    if (over_item_limit(count, db) || r.error || count > r.remaining() / 3) return false;
    if (r.read_byte() != 0 || r.error) return false;  // folders stored elsewhere are not supported
    // Set aside as they are read, so a lying count costs no more than the bytes behind it.
    db.folders.clear();
    for (uint64_t i = 0; i < count; i++) {
        db.folders.emplace_back();
        if (!sevenzip_read_folder(r, db.folders.back())) return false;
    }
    if (sevenzip_read_number(r) != kCodersUnpackSize) return false;
    for (auto& f : db.folders) {
        uint64_t outs = 0;
        for (const auto& c : f.coders) outs += c.out_streams;
        if (outs > r.remaining()) return false;  // a byte per size at least
        f.unpack_sizes.resize(static_cast<size_t>(outs));
        for (auto& s : f.unpack_sizes) s = sevenzip_read_number(r);
    }
    uint64_t type = sevenzip_read_number(r);
    if (type == kCrc) {
        std::vector<bool> defined;
        std::vector<uint32_t> crcs;
        if (!read_digests(r, db.folders.size(), defined, crcs)) return false;
        for (size_t i = 0; i < db.folders.size(); i++) {
            db.folders[i].crc_defined = defined[i];
            db.folders[i].crc = crcs[i];
        }
        type = sevenzip_read_number(r);
    }
    return !r.error && type == kEnd;
}

bool read_substreams_info(SevenZipByteReader& r, SevenZipDatabase& db) {
    for (auto& f : db.folders) f.unpack_stream_count = 1;
    uint64_t type = sevenzip_read_number(r);
    if (type == kNumUnpackStream) {
        uint64_t total = 0;
        for (auto& f : db.folders) {
            f.unpack_stream_count = sevenzip_read_number(r);
            if (r.error || over_item_limit(f.unpack_stream_count, db)) return false;
            total += f.unpack_stream_count;
            if (over_item_limit(total, db)) return false;
        }
        type = sevenzip_read_number(r);
    }
    db.substream_sizes.clear();
    const bool sizes_given = type == kSize;
    // A folder of k streams states k - 1 sizes of a byte at least.
    uint64_t stated = 0;
    for (const auto& f : db.folders)
        if (f.unpack_stream_count > 1) stated += f.unpack_stream_count - 1;
    if (stated > 0 && (!sizes_given || stated > r.remaining())) return false;
    for (const auto& f : db.folders) {
        const uint64_t k = f.unpack_stream_count;
        if (k == 0) continue;
        const uint64_t folder_size = sevenzip_folder_unpack_size(f);
        if (k > 1 && !sizes_given) return false;
        uint64_t sum = 0;
        for (uint64_t j = 0; j + 1 < k; j++) {
            const uint64_t s = sevenzip_read_number(r);
            if (r.error || s > folder_size - sum) return false;
            sum += s;
            db.substream_sizes.push_back(s);
        }
        db.substream_sizes.push_back(folder_size - sum);
    }
    if (sizes_given) type = sevenzip_read_number(r);

    size_t needed = 0;
    for (const auto& f : db.folders)
        if (!(f.unpack_stream_count == 1 && f.crc_defined)) needed += static_cast<size_t>(f.unpack_stream_count);
    std::vector<bool> defined(needed, false);
    std::vector<uint32_t> crcs(needed, 0);
    if (type == kCrc) {
        if (!read_digests(r, needed, defined, crcs)) return false;
        type = sevenzip_read_number(r);
    }
    db.substream_crc_defined.clear();
    db.substream_crcs.clear();
    size_t next = 0;
    for (const auto& f : db.folders) {
        if (f.unpack_stream_count == 1 && f.crc_defined) {
            db.substream_crc_defined.push_back(true);
            db.substream_crcs.push_back(f.crc);
            continue;
        }
        for (uint64_t j = 0; j < f.unpack_stream_count; j++, next++) {
            db.substream_crc_defined.push_back(defined[next]);
            db.substream_crcs.push_back(crcs[next]);
        }
    }
    return !r.error && type == kEnd;
}

// Without a SubStreamsInfo block each folder holds one stream: the whole folder.
void default_substreams(SevenZipDatabase& db) {
    db.substream_sizes.clear();
    db.substream_crc_defined.clear();
    db.substream_crcs.clear();
    for (auto& f : db.folders) {
        f.unpack_stream_count = 1;
        db.substream_sizes.push_back(sevenzip_folder_unpack_size(f));
        db.substream_crc_defined.push_back(f.crc_defined);
        db.substream_crcs.push_back(f.crc);
    }
}

bool read_names(SevenZipByteReader& r, uint64_t size, size_t count, std::vector<std::string>& names) {
    if (r.read_byte() != 0 || r.error) return false;
    // Every name ends with a zero unit of two bytes.
    if (size % 2 == 0 || count > (size - 1) / 2) return false;
    names.clear();
    names.reserve(count);
    std::wstring current;
    const size_t units = static_cast<size_t>((size - 1) / 2);
    for (size_t i = 0; i < units; i++) {
        const uint8_t lo = r.read_byte();
        const uint8_t hi = r.read_byte();
        const wchar_t unit = static_cast<wchar_t>(lo | (hi << 8));
        if (unit == 0) {
            if (names.size() >= count) return false;
            names.push_back(to_utf8(current));
            current.clear();
        } else {
            current += unit;
        }
    }
    return !r.error && names.size() == count && current.empty();
}

// Times and attributes: a defined-vector, the external byte, then item_bytes per defined file.
// Nothing is set aside: the work is the bytes the property holds.
bool skip_defined_items(SevenZipByteReader& r, size_t count, size_t item_bytes) {
    size_t n = count;
    if (r.read_byte() == 0) {
        if ((count + 7) / 8 > r.remaining()) return false;
        n = 0;
        for (size_t i = 0; i < count; i += 8) {
            const uint8_t b = r.read_byte();
            const size_t bits = std::min<size_t>(8, count - i);
            n += static_cast<size_t>(std::popcount(static_cast<unsigned>(b >> (8 - bits))));
        }
    }
    if (r.read_byte() != 0 || r.error) return false;
    return n <= r.remaining() / item_bytes && r.skip(uint64_t{n} * item_bytes);
}

}  // namespace

uint8_t SevenZipByteReader::read_byte() {
    if (error || pos >= size) {
        error = true;
        return 0;
    }
    return data[pos++];
}

uint32_t SevenZipByteReader::read_u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t{read_byte()} << (8 * i);
    return error ? 0 : v;
}

bool SevenZipByteReader::read_bytes(size_t n, std::vector<uint8_t>& out) {
    out.clear();
    if (n > remaining()) {
        error = true;
        return false;
    }
    out.assign(data + pos, data + pos + n);
    pos += n;
    return true;
}

bool SevenZipByteReader::skip(uint64_t n) {
    if (n > remaining()) {
        error = true;
        return false;
    }
    pos += static_cast<size_t>(n);
    return true;
}

uint64_t sevenzip_read_number(SevenZipByteReader& r) {
    const uint8_t first = r.read_byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; i++) {
        if ((first & mask) == 0) {
            const uint64_t high = first & (mask - 1u);
            value |= high << (8 * i);
            return r.error ? 0 : value;
        }
        value |= uint64_t{r.read_byte()} << (8 * i);
        mask >>= 1;
    }
    return r.error ? 0 : value;
}

std::vector<bool> sevenzip_read_plain_bits(SevenZipByteReader& r, size_t count) {
    if ((count + 7) / 8 > r.remaining()) {
        r.error = true;
        return {};
    }
    std::vector<bool> v(count, false);
    uint8_t b = 0;
    for (size_t i = 0; i < count; i++) {
        if (i % 8 == 0) b = r.read_byte();
        v[i] = (b & (0x80 >> (i % 8))) != 0;
    }
    return v;
}

std::vector<bool> sevenzip_read_bool_vector(SevenZipByteReader& r, size_t count) {
    const uint8_t all_defined = r.read_byte();
    if (all_defined != 0) return std::vector<bool>(count, true);
    return sevenzip_read_plain_bits(r, count);
}

bool sevenzip_read_folder(SevenZipByteReader& r, SevenZipFolder& folder) {
    folder = SevenZipFolder{};
    const uint64_t coder_count = sevenzip_read_number(r);
    // A coder takes two bytes at least (flags and an id byte).
    if (r.error || coder_count < 1 || coder_count > kMaxCoders || coder_count > r.remaining() / 2)
        return false;
    uint64_t total_in = 0, total_out = 0;
    for (uint64_t i = 0; i < coder_count; i++) {
        SevenZipCoder coder;
        const uint8_t flags = r.read_byte();
        const size_t id_size = flags & 0x0F;
        if (r.error || (flags & 0x80)) return false;
        if (!r.read_bytes(id_size, coder.method_id)) return false;
        // An id of no bytes is the number 0, Copy; some writers store Copy so.
        if (coder.method_id.empty()) coder.method_id.push_back(0x00);
        if (flags & 0x10) {
            coder.in_streams = sevenzip_read_number(r);
            coder.out_streams = sevenzip_read_number(r);
            if (r.error || coder.in_streams > kMaxCoderStreams || coder.out_streams > kMaxCoderStreams) return false;
        }
        if (flags & 0x20) {
            const uint64_t prop_size = sevenzip_read_number(r);
            if (r.error || prop_size > kMaxPropertyBytes) return false;
            if (!r.read_bytes(static_cast<size_t>(prop_size), coder.properties)) return false;
        }
        total_in += coder.in_streams;
        total_out += coder.out_streams;
        folder.coders.push_back(std::move(coder));
    }
    if (total_out == 0) return false;
    const uint64_t bind_count = total_out - 1;
    if (bind_count > kMaxBindPairs || bind_count > total_in || bind_count > r.remaining() / 2) return false;
    for (uint64_t i = 0; i < bind_count; i++) {
        const uint64_t in_index = sevenzip_read_number(r);
        const uint64_t out_index = sevenzip_read_number(r);
        if (r.error || in_index >= total_in || out_index >= total_out) return false;
        folder.bind_pairs.emplace_back(in_index, out_index);
    }
    const uint64_t packed_count = total_in - bind_count;
    if (packed_count == 0) return false;
    if (packed_count == 1) {
        for (uint64_t i = 0; i < total_in; i++) {
            const bool bound = std::any_of(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                           [i](const auto& bp) { return bp.first == i; });
            if (!bound) {
                folder.packed_streams.push_back(i);
                break;
            }
        }
        if (folder.packed_streams.empty()) return false;
    } else {
        if (packed_count > r.remaining()) return false;
        for (uint64_t i = 0; i < packed_count; i++) {
            const uint64_t index = sevenzip_read_number(r);
            if (r.error || index >= total_in) return false;
            folder.packed_streams.push_back(index);
        }
    }
    return !r.error;
}

uint64_t sevenzip_folder_unpack_size(const SevenZipFolder& folder) {
    uint64_t outs = 0;
    for (const auto& c : folder.coders) outs += c.out_streams;
    for (uint64_t i = outs; i-- > 0;) {
        const bool bound = std::any_of(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                       [i](const auto& bp) { return bp.second == i; });
        if (!bound) return i < folder.unpack_sizes.size() ? folder.unpack_sizes[static_cast<size_t>(i)] : 0;
    }
    return 0;
}

void sevenzip_index_folders(SevenZipDatabase& db) {
    const size_t n = db.folders.size();
    db.folder_first_pack.assign(n, 0);
    db.folder_pack_offset.assign(n, kSevenZipNoFolder);
    db.folder_first_substream.assign(n, 0);
    uint64_t pack = 0, offset = 0, sub = 0;
    bool fits = true;
    for (size_t i = 0; i < n; i++) {
        const SevenZipFolder& f = db.folders[i];
        db.folder_first_pack[i] = pack;
        db.folder_first_substream[i] = sub;
        if (fits && pack < db.pack_sizes.size()) db.folder_pack_offset[i] = offset;
        for (size_t k = 0; k < f.packed_streams.size(); k++, pack++) {
            if (pack >= db.pack_sizes.size()) continue;
            const uint64_t s = db.pack_sizes[static_cast<size_t>(pack)];
            // kSevenZipNoFolder itself marks a folder whose start cannot be had.
            fits = fits && checked_add(offset, s, offset) && offset != kSevenZipNoFolder;
        }
        sub += f.unpack_stream_count;
    }
    db.substream_start.assign(db.substream_sizes.size(), 0);
    size_t at = 0;
    for (const SevenZipFolder& f : db.folders) {
        uint64_t start = 0;
        for (uint64_t k = 0; k < f.unpack_stream_count && at < db.substream_sizes.size(); k++, at++) {
            db.substream_start[at] = start;
            // Sizes that pass 2^64 put the later streams out of any folder's reach.
            const uint64_t s = db.substream_sizes[at];
            if (!checked_add(start, s, start)) start = kSevenZipNoFolder;
        }
    }
}

uint64_t sevenzip_folder_pack_start(const SevenZipDatabase& db, uint64_t folder) {
    if (folder >= db.folder_pack_offset.size()) return kSevenZipNoFolder;
    const uint64_t offset = db.folder_pack_offset[static_cast<size_t>(folder)];
    uint64_t start = 0;
    if (offset == kSevenZipNoFolder || !checked_add(db.pack_pos, offset, start) || start == kSevenZipNoFolder)
        return kSevenZipNoFolder;
    return start;
}

uint64_t sevenzip_folder_first_substream(const SevenZipDatabase& db, uint64_t folder) {
    return folder < db.folder_first_substream.size() ? db.folder_first_substream[static_cast<size_t>(folder)]
                                                     : kSevenZipNoFolder;
}

bool sevenzip_read_streams_info(SevenZipByteReader& r, SevenZipDatabase& db) {
    uint64_t type = sevenzip_read_number(r);
    if (type == kPackInfo) {
        if (!read_pack_info(r, db)) return false;
        type = sevenzip_read_number(r);
    }
    if (type == kUnpackInfo) {
        if (!read_unpack_info(r, db)) return false;
        type = sevenzip_read_number(r);
    }
    if (type == kSubStreamsInfo) {
        if (!read_substreams_info(r, db)) return false;
        type = sevenzip_read_number(r);
    } else {
        default_substreams(db);
    }
    if (r.error || type != kEnd) return false;
    sevenzip_index_folders(db);
    return true;
}

bool sevenzip_read_files_info(SevenZipByteReader& r, SevenZipDatabase& db) {
    const uint64_t count64 = sevenzip_read_number(r);
    // A file either has one of the streams already read, or a bit of its own in the
    // empty-stream vector that must still follow: a count beyond both cannot be so.
    const uint64_t streams = db.substream_sizes.size();
    if (over_item_limit(count64, db) || r.error || (count64 > streams && (count64 + 7) / 8 > r.remaining()))
        return false;
    const size_t count = static_cast<size_t>(count64);
    // Nothing is set aside for the files until their properties have been read: every
    // vector below is as large as the bytes it came from.
    std::vector<bool> empty_stream;
    std::vector<bool> empty_file;
    size_t empties = 0;
    bool have_empty_file = false;
    db.names.clear();
    bool have_names = false;
    for (;;) {
        const uint64_t type = sevenzip_read_number(r);
        if (r.error) return false;
        if (type == kEnd) break;
        const uint64_t size = sevenzip_read_number(r);
        if (r.error || size > r.remaining()) return false;
        SevenZipByteReader sub{r.data + r.pos, static_cast<size_t>(size), 0, false};
        switch (type) {
        case kEmptyStream:
            empty_stream = sevenzip_read_plain_bits(sub, count);
            empties = static_cast<size_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
            break;
        case kEmptyFile:
            empty_file = sevenzip_read_plain_bits(sub, empties);
            have_empty_file = true;
            break;
        case kName:
            if (!read_names(sub, size, count, db.names)) return false;
            have_names = true;
            break;
        case kCTime:
        case kATime:
        case kMTime:
            if (!skip_defined_items(sub, count, 8)) return false;
            break;
        case kAttributes:
            if (!skip_defined_items(sub, count, 4)) return false;
            break;
        default:  // Anti and anything else we do not use
            break;
        }
        if (sub.error) return false;
        r.pos += static_cast<size_t>(size);
    }
    // Every stream belongs to one file and every other file is marked empty: a count the
    // header does not bear out is damage (and the names below cost no more than the bytes).
    if (count - empties != streams || (empties > 0 && empty_stream.size() != count)) return false;
    if (!have_names) db.names.assign(count, std::string());
    db.is_dir.assign(count, false);
    db.has_stream.assign(count, true);
    size_t empty_index = 0;
    for (size_t i = 0; i < count && empties > 0; i++) {
        if (empty_stream[i]) {
            db.has_stream[i] = false;
            const bool is_file = have_empty_file && empty_index < empty_file.size() && empty_file[empty_index];
            db.is_dir[i] = !is_file;
            empty_index++;
        }
    }
    return true;
}

bool sevenzip_skip_archive_properties(SevenZipByteReader& r, uint64_t& type) {
    if (type == kArchiveProperties) {
        for (;;) {
            const uint64_t prop = sevenzip_read_number(r);
            if (r.error) return false;
            if (prop == kEnd) break;
            if (!r.skip(sevenzip_read_number(r))) return false;
        }
        type = sevenzip_read_number(r);
    }
    return true;
}

bool sevenzip_read_header(SevenZipByteReader& r, SevenZipDatabase& db) {
    uint64_t type = sevenzip_read_number(r);
    if (!sevenzip_skip_archive_properties(r, type)) return false;
    if (type == kAdditionalStreamsInfo) return false;
    if (type == kMainStreamsInfo) {
        if (!sevenzip_read_streams_info(r, db)) return false;
        // Streams information that names no folder and no pack stream describes nothing: an
        // archive without data is stored without it (or as an empty next header), so this is
        // a header cut down or damaged, not an empty archive.
        if (db.folders.empty() && db.pack_sizes.empty()) return false;
        type = sevenzip_read_number(r);
    }
    // Folders read from pack streams and unpack into files: a header that lacks either end
    // was cut short or damaged, not an empty archive.
    uint64_t packed_needed = 0;
    for (const auto& f : db.folders) packed_needed += f.packed_streams.size();
    if (packed_needed > db.pack_sizes.size()) return false;
    if (type == kFilesInfo) {
        if (!sevenzip_read_files_info(r, db)) return false;
        type = sevenzip_read_number(r);
    } else if (!db.substream_sizes.empty()) {
        return false;
    }
    return !r.error && type == kEnd;
}

}  // namespace rez
