// Reading 7z archives: the signature header, the plain or encoded header, listing with the
// program's comment trailer, and extraction of one file by decoding its folder. Coders read:
// Copy, LZMA, LZMA2, Deflate and 7z AES-256. Listing reads the whole file each time; reading
// members keeps the last decoded folder (see sevenzip_extract_entry). Failures are false plus
// one Chinese message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rez {

// The refusal of a file whose header lies beyond its end: a 7z cut short, or the first
// volume of a split archive (x.7z.001), whose header lies in the last volume. Split archives
// are not read.
inline constexpr const wchar_t* kSevenZipCutShort =
    L"7z 文件不完整：头部超出文件末尾（文件被截断，或是分卷压缩包的一卷；分卷压缩包无法读取）";

// The refusal of a file whose start header is all zeros (a writer that died before filling
// it in, or a damaged copy) and whose header could not be found and checked from its end.
inline constexpr const wchar_t* kSevenZipZeroedStart =
    L"7z 文件已损坏：起始头全为零，且在文件末尾未找到完好的文件列表";

// Header bytes with a read position; a read past the end sets the error flag and yields zeros.
struct SevenZipByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool error = false;

    uint8_t read_byte();
    uint32_t read_u32();
    // Copies n bytes (zeros and the error flag when they are not all there).
    bool read_bytes(size_t n, std::vector<uint8_t>& out);
    bool skip(uint64_t n);
    size_t remaining() const { return error ? 0 : size - pos; }
};

struct SevenZipCoder {
    std::vector<uint8_t> method_id;
    uint64_t in_streams = 1;
    uint64_t out_streams = 1;
    std::vector<uint8_t> properties;
};

struct SevenZipFolder {
    std::vector<SevenZipCoder> coders;
    std::vector<std::pair<uint64_t, uint64_t>> bind_pairs;  // (in index, out index)
    std::vector<uint64_t> packed_streams;                   // in-stream indices fed from pack streams
    std::vector<uint64_t> unpack_sizes;                     // one per coder out stream
    bool crc_defined = false;
    uint32_t crc = 0;
    uint64_t unpack_stream_count = 1;  // files stored in the folder
};

// The most files, folders, pack streams or substreams a header may declare.
inline constexpr uint64_t kSevenZipMaxItems = 1048576;

struct SevenZipDatabase {
    // The header was refused for declaring more than kSevenZipMaxItems of something.
    bool over_item_limit = false;
    uint64_t pack_pos = 0;
    std::vector<uint64_t> pack_sizes;
    std::vector<SevenZipFolder> folders;
    std::vector<uint64_t> substream_sizes;
    std::vector<bool> substream_crc_defined;
    std::vector<uint32_t> substream_crcs;
    std::vector<std::string> names;
    std::vector<bool> is_dir;
    std::vector<bool> has_stream;
    std::vector<uint64_t> file_folder;  // all ones for a file in no folder
    std::vector<uint64_t> file_index_in_folder;
    // Running sums made once with the streams info (sevenzip_index_folders), so that finding
    // a folder's data never walks the folders before it: per folder, the index of its first
    // pack stream, where that stream starts counted from pack_pos (kSevenZipNoFolder when the
    // sizes before it do not fit in 64 bits or its streams are missing) and the index of its
    // first substream; per substream, where it starts in its folder's output.
    std::vector<uint64_t> folder_first_pack;
    std::vector<uint64_t> folder_pack_offset;
    std::vector<uint64_t> folder_first_substream;
    std::vector<uint64_t> substream_start;
};

struct SevenZipEntry {
    std::string name;  // UTF-8 path as stored
    uint64_t size = 0;
    bool is_dir = false;
    bool encrypted = false;
    bool method_supported = true;  // every coder of its folder is one this reader decodes
    bool in_folder = false;        // its bytes are a stream of a folder (folder, index_in_folder)
    uint64_t folder = 0;
    uint64_t index_in_folder = 0;
};

constexpr uint64_t kSevenZipNoFolder = ~uint64_t{0};

// Numbers and bit vectors of the 7z header encoding.
uint64_t sevenzip_read_number(SevenZipByteReader& r);
// One bit per item, the first in the top bit of a byte (no all-defined byte); empty, with the
// reader's error set, when fewer bytes are left than the bits take.
std::vector<bool> sevenzip_read_plain_bits(SevenZipByteReader& r, size_t count);
// An all-defined byte first: nonzero means every item is true, else one bit per item.
std::vector<bool> sevenzip_read_bool_vector(SevenZipByteReader& r, size_t count);

// Parsing steps; each false on malformed or truncated input.
bool sevenzip_read_folder(SevenZipByteReader& r, SevenZipFolder& folder);
bool sevenzip_read_streams_info(SevenZipByteReader& r, SevenZipDatabase& db);
bool sevenzip_read_files_info(SevenZipByteReader& r, SevenZipDatabase& db);
bool sevenzip_read_header(SevenZipByteReader& r, SevenZipDatabase& db);
// Passes over the archive properties when type (the property just read) opens them, leaving
// in type the one that follows.
bool sevenzip_skip_archive_properties(SevenZipByteReader& r, uint64_t& type);
uint64_t sevenzip_folder_unpack_size(const SevenZipFolder& folder);
// Fills the running sums of db from its folders, pack sizes and substream sizes; every
// parse of streams information ends with it.
void sevenzip_index_folders(SevenZipDatabase& db);
// Where a folder's first pack stream starts, counted from byte 32 of the file (pack_pos
// included); kSevenZipNoFolder when the folder, its stream or the sum is out of range.
uint64_t sevenzip_folder_pack_start(const SevenZipDatabase& db, uint64_t folder);
// The index of a folder's first substream; kSevenZipNoFolder for a folder out of range.
uint64_t sevenzip_folder_first_substream(const SevenZipDatabase& db, uint64_t folder);

// Asked now and then by an open that may run long (the search for a header behind a zeroed
// start header); true ends the open with "操作已取消".
using SevenZipStop = std::function<bool()>;

bool sevenzip_open(std::span<const uint8_t> file, SevenZipDatabase& db, std::wstring& err,
                   const SevenZipStop& stop = {});
// The same, also giving the plain header bytes (starting with the Header byte 01; an encoded
// header decoded with the held password) and whether that header was encrypted.
bool sevenzip_open_header(std::span<const uint8_t> file, SevenZipDatabase& db, std::vector<uint8_t>& header,
                          bool& header_encrypted, std::wstring& err, const SevenZipStop& stop = {});
// Decodes one folder from its packed bytes, which may lie inside a larger buffer (the archive
// file itself).
bool sevenzip_decode_folder_span(const SevenZipFolder& folder, const uint8_t* packed, size_t packed_length,
                                 std::vector<uint8_t>& out);
// The same, where no coder step may write more than cap bytes (a stated size above it fails
// before any decoding): for bytes whose plausible size the caller knows, such as a header.
bool sevenzip_decode_folder_capped(const SevenZipFolder& folder, const uint8_t* packed, size_t packed_length,
                                   std::vector<uint8_t>& out, size_t cap);

bool sevenzip_list_entries(const std::wstring& path, std::vector<SevenZipEntry>& entries, std::wstring& comment,
                           std::wstring& err, const SevenZipStop& stop = {});
// One file's bytes. The parsed header and the last decoded folder of the last archive read
// are kept (sevenzip_cache.cpp), so the files of one solid folder, read one after another,
// cost one decode; a changed file or another held password is read afresh.
bool sevenzip_extract_entry(const std::wstring& path, const SevenZipEntry& entry, std::vector<uint8_t>& out,
                            std::wstring& err);
// The bytes of a 7z archive that a reader holds mapped, and the last write time of the file
// they are: the file held open against writers, read while it is held.
struct SevenZipHeldBytes {
    std::span<const uint8_t> file;
    uint64_t write_time = 0;  // FILETIME ticks
};
// The same as sevenzip_extract_entry from bytes already held: neither the cache's look at the
// file nor a read of it, which under Wine cost far more than a small file's own bytes.
bool sevenzip_extract_held_entry(const std::wstring& path, const SevenZipHeldBytes& held, const SevenZipEntry& entry,
                                 std::vector<uint8_t>& out, std::wstring& err);
// The same for the file at listing_index when its listed name equals name byte for byte (the
// member a model was built from), else the first file of that name.
bool sevenzip_extract_member(const std::wstring& path, const std::string& name, std::vector<uint8_t>& out,
                             std::wstring& err, uint64_t listing_index);
// Lets the kept folder go; called when another archive is opened or the open one is closed
// or rewritten.
void sevenzip_drop_cache();
// Folders decoded since the program started, each decode counted once whoever asked.
uint64_t sevenzip_folders_decoded();
// Candidates for a header behind a zeroed start header that passed the cheap look and were
// parsed, since the program started.
uint64_t sevenzip_header_candidates_parsed();
bool sevenzip_needs_password(const std::wstring& path);
// True only when the file list itself is encrypted: the header is an encoded header whose
// folder has a 7z AES coder. Then, and only then, a listing can fail for want of a password;
// any other listing failure is damage or not a 7z at all.
bool sevenzip_header_is_encrypted(const std::wstring& path);

// ---- in-memory forms, so a caller that walks a whole archive reads and parses it once ----

// True when a coder of the folder is 7z AES.
bool sevenzip_folder_is_encrypted(const SevenZipFolder& folder);
// True when every coder of the folder is one this reader decodes.
bool sevenzip_folder_is_supported(const SevenZipFolder& folder);
// The names of the folder's coders this reader does not decode ("BCJ", "PPMd + BCJ2", an
// unknown one as "ID 04F71106"), empty when it decodes them all.
std::wstring sevenzip_unsupported_methods(const SevenZipFolder& folder);
// A folder whose coders, Copy steps left out, are at most one LZMA, LZMA2 or Deflate coder
// with a stated output size: its output comes from its packed stream without a buffer per
// step.
struct SevenZipChain {
    bool stored = false;  // Copy steps only: the output is the first output_size packed bytes
    size_t coder = 0;     // else the decoding coder (lzma2 and deflate say which)
    bool lzma2 = false;
    bool deflate = false;
    uint64_t input_size = ~uint64_t{0};   // the most of the packed stream the Copy steps before it pass
    uint64_t coder_size = 0;              // the coder's stated output
    uint64_t output_size = ~uint64_t{0};  // the folder's output: the Copy steps after it may cut it
};
// False for any other folder (two decoding coders, AES, a coder that is not a chain).
bool sevenzip_folder_chain(const SevenZipFolder& folder, SevenZipChain& chain);
// True when the folder is Copy steps only: its output is its packed stream as stored.
bool sevenzip_folder_is_one_copy(const SevenZipFolder& folder);
// The largest output the header asks of a decoder that works in memory (LZMA, LZMA2,
// Deflate), which must stay within whole_decode_limit() when the folder is decoded whole; 0
// when the folder has none.
uint64_t sevenzip_folder_limited_size(const SevenZipFolder& folder);
// True when the folder is read through SevenZipFolderReader's window or straight from the
// archive (one LZMA, LZMA2, Deflate or Copy coder): its size is then no bar to reading it.
bool sevenzip_folder_streams(const SevenZipFolder& folder);
// False, with a message naming the entry and the size, when the entry or the folder that
// holds it is too large to be decoded whole in memory (a preview, an edit, a folder that
// does not stream). Asked before any decoding.
bool sevenzip_check_entry_size(const SevenZipDatabase& db, const SevenZipEntry& entry, std::wstring& err);
// The same for a folder, with the folder's size in the message.
bool sevenzip_folder_fits_whole(const SevenZipFolder& folder, std::wstring& err);
// The listing of an opened database (one entry per file, header order).
std::vector<SevenZipEntry> sevenzip_entries_of(const SevenZipDatabase& db);
// The comment trailer at the end of the file, or empty.
std::wstring sevenzip_comment_of(std::span<const uint8_t> file);
// Where a folder's packed bytes lie in the archive, after checking they lie inside it;
// counted as one folder decode.
bool sevenzip_folder_input(std::span<const uint8_t> file, const SevenZipDatabase& db, uint64_t folder,
                           const uint8_t*& packed, size_t& packed_length, std::wstring& err);
// The message for a folder whose bytes did not decode: the methods it lacks first, then the
// password when the folder is encrypted, else damage.
std::wstring sevenzip_decode_failure(const SevenZipFolder& folder);
// Decodes one whole folder of an opened archive (refused first when it is too large for that).
bool sevenzip_unpack_folder(std::span<const uint8_t> file, const SevenZipDatabase& db, uint64_t folder,
                            std::vector<uint8_t>& decoded, std::wstring& err);
// Where an entry's bytes lie inside its decoded folder, their CRC checked: data points into
// decoded, so it is valid as long as the folder's bytes are.
bool sevenzip_entry_span(const SevenZipDatabase& db, const SevenZipEntry& entry, const uint8_t* decoded,
                         size_t decoded_size, const uint8_t*& data, size_t& size, std::wstring& err);
// The message for an entry whose bytes do not match their stored CRC; it names the entry.
std::wstring sevenzip_crc_failure(const SevenZipEntry& entry);
// For an entry listed with no bytes: false, with the CRC failure, when the stream its folder
// gives it carries a CRC other than that of no bytes (0). Such an entry is never decoded, so
// this is the whole of its check.
bool sevenzip_empty_entry_sound(const SevenZipDatabase& db, const SevenZipEntry& entry, std::wstring& err);
// Cuts an entry's bytes out of its decoded folder and checks their CRC.
bool sevenzip_slice_entry(const SevenZipDatabase& db, const SevenZipEntry& entry,
                          const std::vector<uint8_t>& decoded, std::vector<uint8_t>& out, std::wstring& err);

}  // namespace rez
