// Writing 7z archives without compression: each file is one folder with the Copy coder,
// behind a 7z AES-256 coder when a password is given. Folder items (a name ending in '/' with
// no content) become directory records. Files are written a chunk at a time beside the
// target (archive_write.h), which the archive replaces only once complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/sevenzip/sevenzip_comment.h"
#include "archive/zip/zip_writer.h"

namespace rez {

// Appends the 7z variable-length encoding of value.
void sevenzip_write_number(std::vector<uint8_t>& out, uint64_t value);

// The 7z AES-256 sealing of our writer: one random salt and IV per archive, the key derived
// once from the password (cycles power 19).
class SevenZipSealer {
public:
    // "7z AES 密钥派生失败" when the key cannot be made.
    bool init(const std::wstring& password, std::wstring& err);
    // Zero-pads the bytes to a multiple of 16 (nothing becomes 16 zero bytes) and encrypts them
    // with AES-256-CBC; "7z AES 加密失败" on failure.
    bool seal(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::wstring& err) const;
    // Appends the folder record of a sealed stream: two coders, Copy behind 7z AES, bound.
    void put_folder(std::vector<uint8_t>& h) const;
    // Seals one stream given a piece at a time, the same bytes seal() gives for the whole.
    class Stream {
    public:
        explicit Stream(const SevenZipSealer& sealer) : sealer_(sealer), chain_(sealer.iv_) {}
        // The cipher text of the whole blocks so far (into out, replaced).
        bool feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::wstring& err);
        // The last block, zero-padded (a stream of no bytes is one block of zeros).
        bool end(std::vector<uint8_t>& out, std::wstring& err);

    private:
        bool seal_blocks(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::wstring& err);
        const SevenZipSealer& sealer_;
        std::vector<uint8_t> chain_;  // the IV of the next block: the last cipher block
        std::vector<uint8_t> carry_;  // bytes short of a whole block
        uint64_t total_ = 0;
    };

private:
    std::vector<uint8_t> key_, iv_, salt_;
};

// Appends the folder record of a plain stored stream: one Copy coder.
void sevenzip_put_copy_folder(std::vector<uint8_t>& h);

// The 32-byte start header of an archive whose header (the bytes given) starts header_offset
// bytes after it.
void sevenzip_start_header(uint8_t out[32], uint64_t header_offset, const std::vector<uint8_t>& header,
                           uint8_t minor_version);

// Writes a new archive over path (written beside it and moved into place when whole). A
// non-empty comment is stored in the program's trailer after the 7z data.
bool sevenzip_create(const std::wstring& path, const PlaceRule& rule, const std::vector<ArchiveItem>& items,
                     const std::wstring& comment, std::wstring& err, const std::wstring& password = L"",
                     const WriteControl& control = {});

}  // namespace rez
