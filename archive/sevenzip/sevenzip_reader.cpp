// Opening, listing and extracting 7z archives.
#include "archive/sevenzip/sevenzip_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "archive/codecs/crc32.h"
#include "archive/codecs/lzma.h"
#include "archive/extract/member_names.h"
#include "archive/codecs/password.h"
#include "archive/util.h"

namespace rez {
namespace {

const uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};

uint64_t load_u64le(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

struct NextHeader {
    size_t offset = 0;  // absolute
    size_t size = 0;
};

// Signature header checks shared by opening and the password test. 0 = fine, else the step
// that failed (1 signature, 2 start CRC, 3 range, 4 header CRC, 5 start header all zeros).
// A CRC field of 0 is checked like any other: the empty next header's CRC is 0 by itself.
int locate_next_header(std::span<const uint8_t> file, NextHeader& next) {
    if (file.size() < 32 || std::memcmp(file.data(), kSignature, 6) != 0) return 1;
    const uint32_t start_crc = load_u32le(file.data() + 8);
    if (start_crc != crc32(file.data() + 12, 20)) {
        const bool zeroed = std::all_of(file.begin() + 8, file.begin() + 32, [](uint8_t b) { return b == 0; });
        return zeroed ? 5 : 2;
    }
    const uint64_t offset = load_u64le(file.data() + 12);
    const uint64_t size = load_u64le(file.data() + 20);
    const uint64_t room = file.size() - 32;
    if (offset > room || size > room - offset) return 3;
    next.offset = static_cast<size_t>(32 + offset);
    next.size = static_cast<size_t>(size);
    const uint32_t header_crc = load_u32le(file.data() + 28);
    if (header_crc != crc32(file.data() + next.offset, next.size)) return 4;
    return 0;
}

// Where the packed streams of a header's streams info end, or 0 when they lie beyond the file.
uint64_t packed_end(std::span<const uint8_t> file, const SevenZipDatabase& db) {
    if (db.pack_pos > file.size() - 32) return 0;
    uint64_t end = 32 + db.pack_pos;
    for (uint64_t s : db.pack_sizes) {
        if (s > file.size() - end) return 0;
        end += s;
    }
    return end;
}

bool decode_encoded_header(std::span<const uint8_t> file, SevenZipByteReader& r, std::vector<uint8_t>& header,
                           bool& encrypted, std::wstring& err);

std::atomic<uint64_t> candidates_parsed{0};

// What the search for a header behind a zeroed start header may spend on top of reading the
// tail once: the bytes its cheap looks, parses and decodes touch, a few times the tail.
struct SearchBudget {
    uint64_t left = 0;
    int key_derivations = 2;  // an encrypted candidate costs a key derivation, whatever its size

    // A reader over the candidate's bytes that cannot pass what is left to spend.
    SevenZipByteReader reader(std::span<const uint8_t> file, size_t at, size_t start) const {
        const size_t rest = file.size() - at;
        return SevenZipByteReader{file.data() + at, static_cast<size_t>(std::min<uint64_t>(rest, left)),
                                  start, false};
    }
    void spend(uint64_t n) { left -= std::min(left, n); }
};

// The first properties of a header as writers put them, read without setting anything
// aside: (archive properties,) main streams, pack info whose streams end exactly where the
// candidate begins, their sizes and digests, then unpack info opening with its folders. An
// encoded header starts at the pack info. A header right behind the start header may hold
// files without streams only.
bool plausible_header_start(std::span<const uint8_t> file, size_t at, SevenZipByteReader& r) {
    const bool encoded = file[at] == 23;
    uint64_t type = sevenzip_read_number(r);
    if (!encoded) {
        if (!sevenzip_skip_archive_properties(r, type)) return false;
        if (type != 4) return at == 32 && (type == 5 || type == 0);
        type = sevenzip_read_number(r);
    }
    if (type != 6) return false;
    const uint64_t pack_pos = sevenzip_read_number(r);
    const uint64_t count = sevenzip_read_number(r);
    if (r.error || pack_pos > at - 32 || count == 0 || count > r.remaining()) return false;
    if (sevenzip_read_number(r) != 9) return false;
    const uint64_t target = at - 32 - pack_pos;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < count; i++) {
        const uint64_t s = sevenzip_read_number(r);
        if (r.error || s > target - sum) return false;
        sum += s;
    }
    if (sum != target) return false;
    type = sevenzip_read_number(r);
    if (type == 10) {
        const std::vector<bool> defined = sevenzip_read_bool_vector(r, static_cast<size_t>(count));
        const uint64_t n = static_cast<uint64_t>(std::count(defined.begin(), defined.end(), true));
        if (r.error || !r.skip(4 * n)) return false;
        type = sevenzip_read_number(r);
    }
    return !r.error && type == 0 && sevenzip_read_number(r) == 7 && sevenzip_read_number(r) == 11 && !r.error;
}

// The most a header's coders could plausibly expand its packed bytes: headers of sound
// archives (names, times, flags) come nowhere near it.
constexpr uint64_t kMaxHeaderRatio = 1024;
// However few its packed bytes, a header may decode to this much.
constexpr uint64_t kSmallestHeaderCap = uint64_t{1} << 20;

// Every output a folder's coders state, summed: what decoding it writes at most now that each
// coder stops at its stated size. False when the sum does not fit in 64 bits.
bool folder_output_total(const SevenZipFolder& folder, uint64_t& total) {
    total = 0;
    for (uint64_t size : folder.unpack_sizes)
        if (!checked_add(total, size, total)) return false;
    return true;
}

// A writer that died before it came back to fill in the start header leaves it all zeros,
// with the data and the header after it whole. The header is the last thing written, right
// behind the packed streams it describes: a candidate counts only where its streams end just
// where it begins, and a compressed one only when its own CRC holds. Each candidate is looked
// at cheaply first; only one that passes is parsed, and an encoded one decodes no more than
// its own sizes say, its packed bytes could hold and the budget allows, so the whole search
// costs a few readings of the tail whatever the bytes. 1 found, 0 not found, -1 stopped.
int recover_next_header(std::span<const uint8_t> file, NextHeader& next, const SevenZipStop& stop) {
    constexpr size_t kSearched = size_t{4} << 20;
    constexpr size_t kStopLook = size_t{64} << 10;  // positions between two looks at stop
    const size_t lowest = file.size() - 32 > kSearched ? file.size() - kSearched : 32;
    SearchBudget budget;
    budget.left = 8 * uint64_t{file.size() - lowest} + (uint64_t{64} << 10);
    for (size_t at = file.size(); at-- > lowest && budget.left > 0;) {
        if (stop && (file.size() - at) % kStopLook == 0 && stop()) return -1;
        const uint8_t kind = file[at];
        if (kind != 1 && kind != 23) continue;
        SevenZipByteReader look = budget.reader(file, at, 1);
        const bool plausible = plausible_header_start(file, at, look);
        budget.spend(look.pos);
        if (!plausible) continue;
        if (stop && stop()) return -1;
        candidates_parsed++;
        SevenZipByteReader r = budget.reader(file, at, 1);
        SevenZipDatabase db;
        if (kind == 1) {
            // A header that names no file would turn the damage into an empty archive.
            const bool ok = sevenzip_read_header(r, db) && !db.names.empty() && packed_end(file, db) == at;
            budget.spend(r.pos);
            if (!ok) continue;
        } else {
            const bool ok = sevenzip_read_streams_info(r, db) && !db.folders.empty() &&
                            db.folders[0].crc_defined && packed_end(file, db) == at;
            budget.spend(r.pos);
            if (!ok) continue;
            const SevenZipFolder& folder = db.folders[0];
            if (db.pack_sizes.empty()) continue;
            const uint64_t packed = db.pack_sizes[0];
            uint64_t output = 0, cost = 0, most = 0;
            if (!folder_output_total(folder, output) || !checked_add(packed, output, cost) || cost > budget.left)
                continue;
            if (checked_mul(packed, kMaxHeaderRatio, most) && output > most) continue;
            if (sevenzip_folder_is_encrypted(folder) && budget.key_derivations-- <= 0) continue;
            budget.spend(cost);
            SevenZipByteReader again{file.data() + at, r.pos, 1, false};
            std::vector<uint8_t> header;
            bool encrypted = false;
            std::wstring err;
            if (!decode_encoded_header(file, again, header, encrypted, err)) continue;
        }
        next.offset = at;
        next.size = r.pos;
        return 1;
    }
    return 0;
}

// Walks the files in order and gives each file with a stream its folder and index.
bool map_files_to_folders(SevenZipDatabase& db) {
    const size_t count = db.names.size();
    db.file_folder.assign(count, kSevenZipNoFolder);
    db.file_index_in_folder.assign(count, 0);
    size_t folder = 0;
    uint64_t index = 0;
    for (size_t i = 0; i < count; i++) {
        if (!db.has_stream[i]) {
            if (index != 0) {
                db.file_folder[i] = folder;
                db.file_index_in_folder[i] = index;
            }
            continue;
        }
        if (index == 0) {
            while (folder < db.folders.size() && db.folders[folder].unpack_stream_count == 0) folder++;
            if (folder >= db.folders.size()) return false;
        }
        db.file_folder[i] = folder;
        db.file_index_in_folder[i] = index;
        index++;
        if (index >= db.folders[folder].unpack_stream_count) {
            folder++;
            index = 0;
        }
    }
    return true;
}

// Packed bytes of the encoded header's folder 0, decoded; the message on failure.
bool decode_encoded_header(std::span<const uint8_t> file, SevenZipByteReader& r, std::vector<uint8_t>& header,
                           bool& encrypted, std::wstring& err) {
    SevenZipDatabase hdb;
    if (!sevenzip_read_streams_info(r, hdb)) {
        err = L"无法解析 7z 编码头流信息";
        return false;
    }
    if (hdb.folders.empty() || hdb.pack_sizes.empty()) {
        err = L"7z 编码头缺少数据流";
        return false;
    }
    const uint64_t room = file.size() - 32;
    if (hdb.pack_pos > room || hdb.pack_sizes[0] > room - hdb.pack_pos) {
        err = L"7z 编码头数据越界";
        return false;
    }
    const size_t start = static_cast<size_t>(32 + hdb.pack_pos);
    const size_t packed_length = static_cast<size_t>(hdb.pack_sizes[0]);
    const SevenZipFolder& folder = hdb.folders[0];
    encrypted = sevenzip_folder_is_encrypted(folder);
    // A file list is names, times and flags: it never expands its packed bytes a thousandfold.
    // One that says it does is refused before anything is decoded, and one that does not say
    // is decoded no further than that.
    uint64_t plausible = 0;
    if (!checked_mul(uint64_t{packed_length}, kMaxHeaderRatio, plausible)) plausible = kMaxDecodedSize;
    const size_t cap =
        static_cast<size_t>(std::clamp<uint64_t>(plausible, kSmallestHeaderCap, kMaxDecodedSize));
    if (sevenzip_folder_limited_size(folder) > cap) {
        err = L"7z 编码头声明的大小远超其压缩数据（文件已损坏）";
        return false;
    }
    bool ok = sevenzip_decode_folder_capped(folder, file.data() + start, packed_length, header, cap);
    // A wrong password usually breaks the decoder; when it does not, the CRC tells.
    if (ok && folder.crc_defined && crc32(header.data(), header.size()) != folder.crc) ok = false;
    if (!ok) {
        const std::wstring unsupported = sevenzip_unsupported_methods(folder);
        if (!unsupported.empty())
            err = L"7z 编码头解压失败（不支持的压缩方法: " + unsupported + L"）";
        else if (sevenzip_folder_is_encrypted(folder))
            err = get_current_password().empty() ? L"该 7z 的文件列表已加密，请先设置密码" : L"7z 密码错误或文件损坏";
        else
            err = L"7z 编码头解压失败（文件已损坏）";
        return false;
    }
    return true;
}

// The next header as the start header places it, or, when the start header is all zeros
// and data follows it, as found from the end of the file. The codes of locate_next_header,
// and 6 when stop ended the search.
int find_next_header(std::span<const uint8_t> file, NextHeader& next, const SevenZipStop& stop = {}) {
    const int found = locate_next_header(file, next);
    if (found != 5 || file.size() == 32) return found;
    const int recovered = recover_next_header(file, next, stop);
    return recovered > 0 ? 0 : recovered < 0 ? 6 : 5;
}

// The message for a code of find_next_header other than 0.
const wchar_t* next_header_failure(int code) {
    switch (code) {
        case 1:
            return L"不是有效的 7z 文件（签名不匹配）";
        case 2:
            return L"7z 起始头 CRC 校验失败";
        case 3:
            return kSevenZipCutShort;
        case 4:
            return L"7z 下一头 CRC 校验失败";
        case 6:
            return L"操作已取消";
        default:
            return kSevenZipZeroedStart;
    }
}

// Opening from a next header already found.
bool open_at(std::span<const uint8_t> file, const NextHeader& next, SevenZipDatabase& db,
             std::vector<uint8_t>& header, bool& header_encrypted, std::wstring& err) {
    // A next header of size 0 with a sound start header is how writers store an archive
    // without files: an empty archive, not a damaged one. It stands for the header that says
    // just that, so a rewrite can start from it too.
    const uint8_t first = next.size == 0 ? 0 : file[next.offset];
    if (next.size == 0) {
        header = {1, 0};
    } else if (first == 1) {
        header.assign(file.begin() + next.offset, file.begin() + next.offset + next.size);
    } else if (first == 23) {
        SevenZipByteReader r{file.data() + next.offset, next.size, 1, false};
        if (!decode_encoded_header(file, r, header, header_encrypted, err)) return false;
        if (header.empty() || header[0] != 1) {
            err = L"7z 解码头无效";
            return false;
        }
    } else {
        err = L"7z 头无效";
        return false;
    }
    SevenZipByteReader hr{header.data(), header.size(), 1, false};
    if (!sevenzip_read_header(hr, db)) {
        err = db.over_item_limit ? L"7z 归档的条目数超过上限（最多 " + std::to_wstring(kSevenZipMaxItems) +
                                       L" 个），无法打开"
                                 : L"无法解析 7z 头";
        return false;
    }
    if (db.has_stream.size() != db.names.size()) {
        db.has_stream.assign(db.names.size(), false);
        db.is_dir.assign(db.names.size(), false);
    }
    if (!map_files_to_folders(db)) {
        err = L"无法解析 7z 头";
        return false;
    }
    for (const std::string& name : db.names) {
        if (std::wstring deep = member_depth_refusal(name); !deep.empty()) {
            err = std::move(deep);
            return false;
        }
    }
    return true;
}

}  // namespace

bool sevenzip_open_header(std::span<const uint8_t> file, SevenZipDatabase& db, std::vector<uint8_t>& header,
                          bool& header_encrypted, std::wstring& err, const SevenZipStop& stop) {
    db = SevenZipDatabase{};
    header.clear();
    header_encrypted = false;
    NextHeader next;
    const int found = find_next_header(file, next, stop);
    if (found != 0) {
        err = next_header_failure(found);
        return false;
    }
    return open_at(file, next, db, header, header_encrypted, err);
}

bool sevenzip_open(std::span<const uint8_t> file, SevenZipDatabase& db, std::wstring& err, const SevenZipStop& stop) {
    std::vector<uint8_t> header;
    bool header_encrypted = false;
    return sevenzip_open_header(file, db, header, header_encrypted, err, stop);
}

std::vector<SevenZipEntry> sevenzip_entries_of(const SevenZipDatabase& db) {
    std::vector<SevenZipEntry> entries;
    entries.reserve(db.names.size());
    for (size_t i = 0; i < db.names.size(); i++) {
        SevenZipEntry e;
        e.name = db.names[i];
        e.is_dir = db.is_dir[i];
        if (db.has_stream[i] && db.file_folder[i] != kSevenZipNoFolder) {
            e.in_folder = true;
            e.folder = db.file_folder[i];
            e.index_in_folder = db.file_index_in_folder[i];
            const uint64_t first = sevenzip_folder_first_substream(db, e.folder);
            const uint64_t sub = first + e.index_in_folder;
            e.size = first < db.substream_sizes.size() && sub < db.substream_sizes.size()
                         ? db.substream_sizes[static_cast<size_t>(sub)]
                         : 0;
            const SevenZipFolder& folder = db.folders[static_cast<size_t>(e.folder)];
            e.encrypted = sevenzip_folder_is_encrypted(folder);
            e.method_supported = sevenzip_folder_is_supported(folder);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

namespace {

std::atomic<uint64_t> folders_decoded{0};

}  // namespace

uint64_t sevenzip_folders_decoded() { return folders_decoded.load(); }

uint64_t sevenzip_header_candidates_parsed() { return candidates_parsed.load(); }

bool sevenzip_folder_input(std::span<const uint8_t> file, const SevenZipDatabase& db, uint64_t folder_index,
                           const uint8_t*& packed, size_t& packed_length, std::wstring& err) {
    packed = nullptr;
    packed_length = 0;
    if (folder_index >= db.folders.size()) {
        err = L"7z 条目文件夹索引无效";
        return false;
    }
    const uint64_t first_pack = folder_index < db.folder_first_pack.size()
                                    ? db.folder_first_pack[static_cast<size_t>(folder_index)]
                                    : ~uint64_t{0};
    if (first_pack >= db.pack_sizes.size()) {
        err = L"7z 文件夹缺少打包流";
        return false;
    }
    const uint64_t offset = sevenzip_folder_pack_start(db, folder_index);
    const uint64_t length = db.pack_sizes[static_cast<size_t>(first_pack)];
    if (offset > file.size() - 32 || length > file.size() - 32 - offset) {
        err = L"7z 打包流越界";
        return false;
    }
    folders_decoded++;
    packed = file.data() + 32 + offset;
    packed_length = static_cast<size_t>(length);
    return true;
}

std::wstring sevenzip_decode_failure(const SevenZipFolder& folder) {
    // A method we lack fails whatever the password: saying so spares a user who typed the
    // right one from trying it again and again.
    const std::wstring unsupported = sevenzip_unsupported_methods(folder);
    if (!unsupported.empty()) return L"不支持的 7z 压缩方法: " + unsupported;
    // Encrypted data that does not decode is a password matter first, not damage.
    if (sevenzip_folder_is_encrypted(folder))
        return get_current_password().empty() ? L"该 7z 文件已加密，请先设置密码" : L"7z 密码错误或文件损坏";
    return L"7z 解压失败（数据损坏）";
}

bool sevenzip_folder_fits_whole(const SevenZipFolder& folder, std::wstring& err) {
    const uint64_t limited = sevenzip_folder_limited_size(folder);
    if (limited <= whole_decode_limit()) return true;
    err = L"7z 压缩块过大，无法在此解压 (" + format_byte_size(limited) + L")";
    return false;
}

bool sevenzip_folder_streams(const SevenZipFolder& folder) {
    SevenZipChain chain;
    return sevenzip_folder_chain(folder, chain);
}

bool sevenzip_unpack_folder(std::span<const uint8_t> file, const SevenZipDatabase& db, uint64_t folder_index,
                            std::vector<uint8_t>& decoded, std::wstring& err) {
    decoded.clear();
    const uint8_t* packed = nullptr;
    size_t length = 0;
    if (!sevenzip_folder_input(file, db, folder_index, packed, length, err)) return false;
    const SevenZipFolder& folder = db.folders[static_cast<size_t>(folder_index)];
    if (!sevenzip_folder_fits_whole(folder, err)) return false;
    if (!sevenzip_decode_folder_span(folder, packed, length, decoded)) {
        err = sevenzip_decode_failure(folder);
        return false;
    }
    return true;
}

bool sevenzip_check_entry_size(const SevenZipDatabase& db, const SevenZipEntry& entry, std::wstring& err) {
    if (entry.folder >= db.folders.size()) return true;
    const uint64_t limited = sevenzip_folder_limited_size(db.folders[static_cast<size_t>(entry.folder)]);
    if (limited <= whole_decode_limit()) return true;
    // A small file of a large solid folder is refused for the folder's size, not its own.
    if (entry.size > whole_decode_limit())
        err = L"条目过大，无法在此解压: " + member_name_for_message(entry.name) + L" (" +
              format_byte_size(entry.size) + L")";
    else
        err = L"条目所在的压缩块过大，无法在此解压: " + member_name_for_message(entry.name) + L" (" +
              format_byte_size(limited) + L")";
    return false;
}

bool sevenzip_entry_span(const SevenZipDatabase& db, const SevenZipEntry& entry, const uint8_t* decoded,
                         size_t decoded_size, const uint8_t*& data, size_t& size, std::wstring& err) {
    data = nullptr;
    size = 0;
    if (entry.folder >= db.folders.size() ||
        entry.index_in_folder >= db.folders[static_cast<size_t>(entry.folder)].unpack_stream_count) {
        err = L"7z 子流索引无效";
        return false;
    }
    const uint64_t first = sevenzip_folder_first_substream(db, entry.folder);
    const uint64_t sub = first + entry.index_in_folder;
    if (first >= db.substream_sizes.size() || sub >= db.substream_sizes.size() ||
        sub >= db.substream_start.size()) {
        err = L"7z 子流索引无效";
        return false;
    }
    const uint64_t start = db.substream_start[static_cast<size_t>(sub)];
    const uint64_t length = db.substream_sizes[static_cast<size_t>(sub)];
    if (start > decoded_size || length > decoded_size - start) {
        err = L"7z 子流大小不匹配";
        return false;
    }
    const uint8_t* at = decoded + start;
    if (db.substream_crc_defined[static_cast<size_t>(sub)] &&
        crc32(at, static_cast<size_t>(length)) != db.substream_crcs[static_cast<size_t>(sub)]) {
        err = sevenzip_crc_failure(entry);
        return false;
    }
    data = at;
    size = static_cast<size_t>(length);
    return true;
}

bool sevenzip_empty_entry_sound(const SevenZipDatabase& db, const SevenZipEntry& entry, std::wstring& err) {
    if (!entry.in_folder || entry.is_dir || entry.size != 0 || entry.folder >= db.folders.size()) return true;
    const uint64_t first = sevenzip_folder_first_substream(db, entry.folder);
    const uint64_t sub = first + entry.index_in_folder;
    if (first >= db.substream_sizes.size() || sub >= db.substream_crc_defined.size() || sub >= db.substream_crcs.size())
        return true;
    if (db.substream_crc_defined[static_cast<size_t>(sub)] && db.substream_crcs[static_cast<size_t>(sub)] != 0) {
        err = sevenzip_crc_failure(entry);
        return false;
    }
    return true;
}

std::wstring sevenzip_crc_failure(const SevenZipEntry& entry) {
    return L"7z 子流 CRC 校验失败: " + member_name_for_message(entry.name);
}

bool sevenzip_slice_entry(const SevenZipDatabase& db, const SevenZipEntry& entry, const std::vector<uint8_t>& decoded,
                          std::vector<uint8_t>& out, std::wstring& err) {
    out.clear();
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!sevenzip_entry_span(db, entry, decoded.data(), decoded.size(), data, size, err)) return false;
    out.assign(data, data + size);
    return true;
}

namespace {

// The archive mapped and its header parsed: the header lies at the end, so a listing costs
// the directory, not the archive.
struct OpenedArchive {
    MappedFile mapped;
    std::span<const uint8_t> bytes;

    bool load(const std::wstring& path) { return map_file(path, mapped, bytes); }
};

}  // namespace

bool sevenzip_list_entries(const std::wstring& path, std::vector<SevenZipEntry>& entries, std::wstring& comment,
                           std::wstring& err, const SevenZipStop& stop) {
    entries.clear();
    comment.clear();
    OpenedArchive file;
    if (!file.load(path)) {
        err = L"无法读取 7z 文件";
        return false;
    }
    SevenZipDatabase db;
    if (!sevenzip_open(file.bytes, db, err, stop)) return false;
    comment = sevenzip_comment_of(file.bytes);
    entries = sevenzip_entries_of(db);
    name_nameless_members(path, entries);
    return true;
}

namespace {

// 1 when the encoded header's folder has an AES coder, 0 when the file has another kind of
// header, -1 when its encoded header cannot be parsed.
int encoded_header_encryption(std::span<const uint8_t> file, const NextHeader& next) {
    if (next.size == 0 || file[next.offset] != 23) return 0;
    SevenZipByteReader r{file.data() + next.offset, next.size, 1, false};
    SevenZipDatabase hdb;
    if (!sevenzip_read_streams_info(r, hdb)) return -1;
    for (const auto& f : hdb.folders)
        if (sevenzip_folder_is_encrypted(f)) return 1;
    return 0;
}

}  // namespace

bool sevenzip_header_is_encrypted(const std::wstring& path) {
    OpenedArchive file;
    NextHeader next;
    return file.load(path) && find_next_header(file.bytes, next) == 0 &&
           encoded_header_encryption(file.bytes, next) == 1;
}

// Asked on the interface thread before extraction and drag-out: the header is looked for
// once, and that search is bounded like every other.
bool sevenzip_needs_password(const std::wstring& path) {
    OpenedArchive file;
    NextHeader next;
    if (!file.load(path) || find_next_header(file.bytes, next) != 0) return false;
    const int header = encoded_header_encryption(file.bytes, next);
    if (header != 0) return header > 0;
    // A plain or compressed header can still describe encrypted data: look at the folders.
    SevenZipDatabase db;
    std::vector<uint8_t> plain;
    bool header_encrypted = false;
    std::wstring err;
    if (!open_at(file.bytes, next, db, plain, header_encrypted, err)) return false;
    for (const auto& f : db.folders)
        if (sevenzip_folder_is_encrypted(f)) return true;
    return false;
}

}  // namespace rez
