// 7z writer: signature header, one stored (optionally encrypted) stream per file, a plain header.
#include "archive/sevenzip/sevenzip_writer.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "archive/codecs/crc32.h"
#include "archive/codecs/crypto.h"
#include "archive/place/replace_file.h"
#include "archive/util.h"

namespace rez {
namespace {

// Builds a 7z archive while streaming the content. A zeroed 32-byte start header goes first. Each
// non-directory item's content then follows as its own packed stream, either plain or through a
// SevenZipSealer stream when a password is given, and its packed and unpacked sizes and CRCs are
// recorded. The header describing those streams and the names is built in memory afterwards and
// written after the data, followed by the comment trailer. Only then is the start header patched
// in at offset 0. One sealer holds the salt, IV and key for the whole archive, and each file gets
// its own Stream over it, fed chunks of any size.
constexpr int kCyclesPower = 19;
const uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr uint8_t kVersion = 2;  // what a stored archive needs
constexpr const wchar_t* kWriteFailed = L"写入 7z 文件失败";

// Writes low byte first, the order in which 7z stores its 32-bit CRCs.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A CRC record with every item defined.
void put_digests(std::vector<uint8_t>& out, const std::vector<uint32_t>& crcs) {
    out.push_back(0x0A);  // CRC
    out.push_back(0x01);  // all defined
    // Each CRC takes 4 bytes, one per stream, in the same order as the sizes written before it.
    for (uint32_t c : crcs) put_u32(out, c);
}

// Fills a fixed 8-byte slot little-endian, as the start header's offset and size fields need.
void store_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Salt and IV bytes: the system generator, or a tick-seeded generator when it fails.
void fill_random(uint8_t* out, size_t length) {
    if (random_bytes(out, length)) return;
    uint64_t state = GetTickCount64() * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
    for (size_t i = 0; i < length; i++) {
        state = state * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
        out[i] = static_cast<uint8_t>(state >> 33);
    }
}

// A name ending in '/' counts as a directory only when there is neither inline data nor a source
// file; a "dir/" with content is stored as an ordinary file whose name keeps the slash.
bool is_folder_item(const ArchiveItem& item) {
    return !item.name.empty() && item.name.back() == '/' && item.data.empty() && !item.from_file();
}

}  // namespace

// One salt and IV are drawn per sealer, so every encrypted stream of one archive shares them and
// the key; any derived key other than 32 bytes is treated as a failure.
bool SevenZipSealer::init(const std::wstring& password, std::wstring& err) {
    salt_.assign(16, 0);
    iv_.assign(16, 0);
    fill_random(salt_.data(), salt_.size());
    fill_random(iv_.data(), iv_.size());
    key_ = sevenzip_derive_key(password, salt_, kCyclesPower);
    if (key_.size() != 32) {
        err = L"7z AES 密钥派生失败";
        return false;
    }
    return true;
}

// Seals a whole buffer with a fresh Stream; the result is the input rounded up to a multiple of
// 16, and an empty input gives one zero-filled block (see end).
bool SevenZipSealer::seal(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::wstring& err) const {
    Stream stream(*this);
    std::vector<uint8_t> tail;
    if (!stream.feed(data, size, out, err) || !stream.end(tail, err)) return false;
    out.insert(out.end(), tail.begin(), tail.end());
    return true;
}

// Size must be a multiple of 16. The last 16 ciphertext bytes become the next chaining value, so
// successive calls form one continuous CBC stream; output of any other length counts as failure.
bool SevenZipSealer::Stream::seal_blocks(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                                         std::wstring& err) {
    // Out is still cleared, because callers append whatever is in out.
    if (size == 0) {
        out.clear();
        return true;
    }
    if (!aes_crypt(L"ChainingModeCBC", sealer_.key_, chain_, data, size, true, out) || out.size() != size) {
        err = L"7z AES 加密失败";
        return false;
    }
    chain_.assign(out.end() - 16, out.end());
    return true;
}

// total_ is counted before anything else so that end can tell a stream that saw no bytes from one
// that ended on a block boundary.
bool SevenZipSealer::Stream::feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::wstring& err) {
    total_ += size;
    if (!carry_.empty()) {
        // The bytes short of a block go first, with as many new ones as make whole blocks.
        const size_t whole = (carry_.size() + size) / 16 * 16;
        const size_t taken = whole > carry_.size() ? whole - carry_.size() : 0;
        // Example: with 10 bytes carried and 20 fed, whole = 16 and taken = 6, so 16 bytes are
        // sealed and the last 14 become the carry; with 3 fed instead, whole = 0 and all 13 bytes
        // wait.
        if (whole == 0) {
            carry_.insert(carry_.end(), data, data + size);
            out.clear();
            return true;
        }
        carry_.insert(carry_.end(), data, data + taken);
        std::vector<uint8_t> joined;
        joined.swap(carry_);
        carry_.assign(data + taken, data + size);
        return seal_blocks(joined.data(), joined.size(), out, err);
    }
    // With nothing carried, the chunk's whole blocks are sealed straight from data and the
    // remainder, under 16 bytes, is kept.
    const size_t whole = size / 16 * 16;
    carry_.assign(data + whole, data + size);
    return seal_blocks(data, whole, out, err);
}

// With data seen and nothing carried, no block is added; a stream that saw no bytes still gets one
// zero block, so an empty encrypted file packs to 16 bytes.
bool SevenZipSealer::Stream::end(std::vector<uint8_t>& out, std::wstring& err) {
    if (carry_.empty() && total_ > 0) {
        out.clear();
        return true;
    }
    carry_.resize(16, 0);
    std::vector<uint8_t> last;
    last.swap(carry_);
    return seal_blocks(last.data(), last.size(), out, err);
}

// The properties carry the cycles power, the salt and the IV, which together with the password let
// a reader derive the same key; every encrypted folder of one archive repeats them.
void SevenZipSealer::put_folder(std::vector<uint8_t>& h) const {
    std::vector<uint8_t> props;
    props.push_back(0xC0 | kCyclesPower);  // salt and IV present, 2^19 rounds
    props.push_back(0xFF);                 // 16-byte salt and IV
    props.insert(props.end(), salt_.begin(), salt_.end());
    props.insert(props.end(), iv_.begin(), iv_.end());
    h.insert(h.end(), {0x02, 0x01, 0x00, 0x24, 0x06, 0xF1, 0x07, 0x01});
    sevenzip_write_number(h, props.size());
    h.insert(h.end(), props.begin(), props.end());
    h.insert(h.end(), {0x00, 0x01});  // Copy's input is the AES output
}

// The folder record used for each unencrypted stream: the Copy coder alone.
void sevenzip_put_copy_folder(std::vector<uint8_t>& h) { h.insert(h.end(), {0x01, 0x01, 0x00}); }

// The count of leading 1 bits in the first byte gives the number of extra little-endian bytes.
// Example: 5 gives 05; 128 fails the first test, sets 0x80, fits at i = 1 with 128 >> 8 = 0, and
// gives 80 80. Values from 2^56 up give FF plus 8 bytes.
void sevenzip_write_number(std::vector<uint8_t>& out, uint64_t value) {
    uint8_t first = 0;
    uint8_t mask = 0x80;
    int i = 0;
    for (; i < 8; i++) {
        if (value < (uint64_t{1} << (7 * (i + 1)))) {
            first |= static_cast<uint8_t>(value >> (8 * i));
            break;
        }
        first |= mask;
        mask >>= 1;
    }
    out.push_back(first);
    for (; i > 0; i--) {
        out.push_back(static_cast<uint8_t>(value));
        value >>= 8;
    }
}

bool sevenzip_create(const std::wstring& path, const PlaceRule& rule, const std::vector<ArchiveItem>& items,
                     const std::wstring& comment, std::wstring& err, const std::wstring& password,
                     const WriteControl& control) {
    const bool encrypt = !password.empty();
    SevenZipSealer sealer;
    if (encrypt && !sealer.init(password, err)) return false;
    ArchiveOut out(path, rule);
    // Failures name the archive the user will look for (a free name it is written for).
    const auto write_failure = [&] {
        err = replace_failure_message(out.target(), GetLastError(), kWriteFailed);
        return false;
    };
    if (!out.open()) return write_failure();

    // Signature header placeholder, then one packed stream per file, each written as it is
    // read; the header that describes them follows them.
    const uint8_t placeholder[32] = {};
    // The start header needs the header's offset, size and CRC, which are known only at the end,
    // so this space is patched last.
    if (!out.put(placeholder, sizeof placeholder)) return write_failure();
    WriteTally tally(control, items);
    std::vector<uint64_t> pack_sizes, data_sizes;
    std::vector<uint32_t> pack_crcs, data_crcs;
    for (size_t i = 0; i < items.size(); ++i) {
        const ArchiveItem& item = items[i];
        if (!tally.begin(i)) {
            err = kWriteStopped;
            return false;
        }
        // Directory records get no stream and no size or CRC entries, so the stream vectors index
        // files only.
        if (is_folder_item(item)) {
            tally.item_done();
            continue;
        }
        const uint64_t start = out.position();
        uint64_t size = 0;
        uint32_t data_crc = 0, pack_crc = 0;
        std::unique_ptr<SevenZipSealer::Stream> seal;
        if (encrypt) seal = std::make_unique<SevenZipSealer::Stream>(sealer);
        std::vector<uint8_t> sealed;
        // Separates a failed write, reported with the system error, from a read or sealing failure
        // whose err is already set.
        bool write_failed = false;
        const auto put = [&](const std::vector<uint8_t>& bytes) {
            pack_crc = crc32_update(pack_crc, bytes.data(), bytes.size());
            write_failed = !out.put(bytes);
            return !write_failed;
        };
        const bool streamed = stream_item_content(
            item, tally, true,
            [&](const uint8_t* data, size_t length, std::wstring& e) {
                size += length;
                data_crc = crc32_update(data_crc, data, length);
                // Unencrypted, the packed and unpacked bytes are the same, so both CRCs advance
                // over the same data; a zero-length chunk writes nothing.
                if (!seal) {
                    pack_crc = crc32_update(pack_crc, data, length);
                    write_failed = length > 0 && !out.put(data, length);
                    return !write_failed;
                }
                // Encrypted, the packed CRC covers the ciphertext, and a chunk can give no output
                // while fewer than 16 bytes wait.
                return seal->feed(data, length, sealed, e) && put(sealed);
            },
            err);
        // end flushes the padded last block only after all content has passed, so that block is
        // counted in the packed size and CRC.
        if (!streamed || (seal && !(seal->end(sealed, err) && put(sealed)))) {
            if (write_failed) return write_failure();
            return false;
        }
        data_sizes.push_back(size);
        data_crcs.push_back(data_crc);
        // Measured from the output position, so an encrypted file's packed size includes its
        // padding.
        pack_sizes.push_back(out.position() - start);
        pack_crcs.push_back(pack_crc);
        tally.item_done();
    }
    const size_t streams = pack_sizes.size();

    std::vector<uint8_t> h;
    h.push_back(0x01);  // Header
    if (streams > 0) {
        h.push_back(0x04);  // MainStreamsInfo
        h.push_back(0x06);  // PackInfo
        // Pack position 0: the first stream starts right after the start header.
        sevenzip_write_number(h, 0);
        sevenzip_write_number(h, streams);
        h.push_back(0x09);
        for (uint64_t s : pack_sizes) sevenzip_write_number(h, s);
        put_digests(h, pack_crcs);
        h.push_back(0x00);

        h.push_back(0x07);  // UnpackInfo
        h.push_back(0x0B);
        sevenzip_write_number(h, streams);
        h.push_back(0x00);
        for (size_t i = 0; i < streams; i++) {
            if (encrypt)
                sealer.put_folder(h);
            else
                sevenzip_put_copy_folder(h);
        }
        h.push_back(0x0C);  // CodersUnpackSize
        for (size_t i = 0; i < streams; i++) {
            sevenzip_write_number(h, data_sizes[i]);
            // The AES coder's output is the file itself; the padding lives only in the
            // packed stream. Declaring the padded size here makes other readers report
            // data after the end.
            if (encrypt) sevenzip_write_number(h, data_sizes[i]);
        }
        put_digests(h, data_crcs);
        h.push_back(0x00);

        h.push_back(0x08);  // SubStreamsInfo
        h.push_back(0x0D);
        // Each folder holds exactly one file.
        for (size_t i = 0; i < streams; i++) sevenzip_write_number(h, 1);
        h.push_back(0x00);
        // These two zeros close SubStreamsInfo and then MainStreamsInfo.
        h.push_back(0x00);
    }
    if (!items.empty()) {
        h.push_back(0x05);  // FilesInfo
        sevenzip_write_number(h, items.size());
        if (streams < items.size()) {
            // Folders are streamless records; without an EmptyFile list every one is a directory.
            std::vector<uint8_t> bits((items.size() + 7) / 8, 0);
            for (size_t i = 0; i < items.size(); i++)
                if (is_folder_item(items[i])) bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            h.push_back(0x0E);
            sevenzip_write_number(h, bits.size());
            h.insert(h.end(), bits.begin(), bits.end());
        }
        std::vector<uint8_t> names;
        for (const auto& item : items) {
            std::string name = item.name;
            // A directory's trailing '/' is dropped; each name is stored in UTF-16LE and closed by
            // a two-byte zero.
            if (is_folder_item(item)) name.pop_back();
            const std::vector<uint8_t> units = to_utf16le_bytes(from_utf8(name));
            names.insert(names.end(), units.begin(), units.end());
            names.push_back(0);
            names.push_back(0);
        }
        h.push_back(0x11);
        // The size also counts the external flag byte 0 that precedes the names.
        sevenzip_write_number(h, names.size() + 1);
        h.push_back(0x00);
        h.insert(h.end(), names.begin(), names.end());
        h.push_back(0x00);
    }
    h.push_back(0x00);

    // The comment trailer follows the header but lies outside it, since the start header's size
    // and CRC cover only h.
    std::vector<uint8_t> tail = h;
    sevenzip_append_comment_trailer(tail, comment);
    uint8_t start_header[32];
    // The offset is counted from the end of the 32-byte start header, so it equals the number of
    // data bytes written after it.
    sevenzip_start_header(start_header, out.position() - 32, h, kVersion);
    // The last look: a stop that came with the last chunk leaves the old file too.
    if (!tally.go_on()) {
        err = kWriteStopped;
        return false;
    }
    // Patching comes after the tail is written, so a failure at either step is reported the same
    // way and finish is never reached.
    if (!out.put(tail) || !out.patch(0, start_header, sizeof start_header)) return write_failure();
    return out.finish(err);
}

// Bytes 0 to 5 hold the signature and 6 and 7 the version. The CRC at 8 covers the offset at 12,
// the size at 20 and the header CRC at 28, so it has to be computed after all three are stored.
void sevenzip_start_header(uint8_t out[32], uint64_t header_offset, const std::vector<uint8_t>& header,
                           uint8_t minor_version) {
    std::copy(kSignature, kSignature + 6, out);
    out[6] = 0;
    out[7] = minor_version;
    store_u64(out + 12, header_offset);
    store_u64(out + 20, header.size());
    store_u32le(out + 28, crc32(header.data(), header.size()));
    store_u32le(out + 8, crc32(out + 12, 20));
}

}  // namespace rez
