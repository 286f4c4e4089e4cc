// ZIP reader (ZIP32): end record, central-directory listing and one entry's data (stored or
// Deflate; plain, traditional PKWARE encryption or WinZip AES). Stateless: every call reads
// the whole file. Password failures say "密码", checksum failures "CRC".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace rez {

// The listing's refusal of an archive in the ZIP64 form (sizes, offsets or counts beyond
// the 32-bit fields), which this reader does not read.
inline constexpr const wchar_t* kZip64Unsupported = L"不支持 ZIP64 格式的压缩包";

// The refusal of a file that starts as a ZIP but has no end record: cut short, or the first
// piece of an archive split into pieces (x.zip.001), whose end lies in the last piece.
inline constexpr const wchar_t* kZipCutShort =
    L"未找到 ZIP 结束记录（EOCD）：文件不完整（被截断），或是分卷压缩包的一卷；分卷压缩包无法读取";

// The refusal of one volume of a multi-volume archive; disk counts from 0, as stored.
std::wstring zip_volume_refusal(uint16_t disk);

// PKWARE's strong encryption (general flag bit 6), which this reader does not decrypt.
inline constexpr const wchar_t* kZipStrongEncryptionUnsupported = L"不支持 PKWARE 强加密（Strong Encryption）的 ZIP 条目";

struct ZipEocd {
    uint64_t position = 0;  // offset of the end-of-central-directory record
    uint16_t entry_count = 0;
    uint32_t directory_size = 0;
    uint32_t directory_offset = 0;
    uint16_t comment_length = 0;
    // Bytes in front of the archive proper (a stub); added to every stored offset.
    uint64_t base_offset = 0;
};

struct ZipEntry {
    std::string name;     // UTF-8, '/' separated, as stored
    uint32_t method = 0;  // for WinZip AES the real method from the 0x9901 record
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint64_t data_offset = 0;  // absolute offset of the entry's stored bytes
    uint32_t crc32 = 0;
    bool is_dir = false;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    uint32_t encryption = 0;  // 0 none, 1 traditional PKWARE, 2 WinZip AES
    uint32_t aes_strength = 3;
    uint16_t aes_version = 0;  // WinZip AES: 1 (AE-1) keeps the CRC, 2 (AE-2) leaves it out
    uint16_t flags = 0;
    uint64_t local_offset = 0;    // absolute offset of the local record
    uint64_t central_offset = 0;  // absolute offset of the central record
};

// General-purpose flag bit 11: the name (and comment) are UTF-8.
inline constexpr uint16_t kZipUtf8Flag = 0x0800;
// The "made by" hosts whose writers store names in UTF-8 without saying so.
inline constexpr uint8_t kZipHostUnix = 3;
inline constexpr uint8_t kZipHostMac = 19;

// A member's stored name as UTF-8: as stored when flagged UTF-8 or plain ASCII; as stored when
// made on a Unix or macOS host (high byte of "version made by") and valid UTF-8; otherwise in
// the ANSI code page, each part between '/' bytes on its own. Every listing reads names here.
std::string zip_name_to_utf8(const uint8_t* name, size_t length, uint16_t flags, uint8_t host);

bool zip_find_eocd(std::span<const uint8_t> file, ZipEocd& out);
std::wstring zip_decode_comment(const uint8_t* bytes, size_t length);

bool zip_list_entries(const std::wstring& path, std::vector<ZipEntry>& entries, std::wstring& comment,
                      std::wstring& err);
bool zip_extract_entry(const std::wstring& path, const ZipEntry& entry, std::vector<uint8_t>& out,
                       std::wstring& err);
bool zip_needs_password(const std::wstring& path);

// The same two operations on an archive already in memory (read or mapped), so that a
// caller walking every member reads the file once.
// Reads length bytes at an absolute offset into out; false when it cannot.
using ZipRangeReader = std::function<bool(uint64_t offset, size_t length, uint8_t* out)>;
// read_range, when given, reads the local records instead of the bytes of file: in offset
// order, the records lying close together in one read.
bool zip_list_entries_in(std::span<const uint8_t> file, std::vector<ZipEntry>& entries,
                         std::wstring& comment, std::wstring& err, const ZipRangeReader& read_range = {});
bool zip_extract_entry_in(std::span<const uint8_t> file, const ZipEntry& entry, std::vector<uint8_t>& out,
                          std::wstring& err);

// False, with the message that names what is lacking, when the member uses a method or a
// kind of encryption this reader does not decode, whatever the password.
bool zip_entry_readable(const ZipEntry& entry, std::wstring& err);
// Whether the member's CRC field holds the CRC of its bytes, 0 included (the CRC of no
// bytes, or of bytes whose CRC happens to be 0). Only WinZip AES in its AE-2 form leaves the
// field out, the HMAC of the encrypted bytes standing in for it.
bool zip_crc_stored(const ZipEntry& entry);
// Whether zip_extract_entry_to can take the member: a file stored or Deflated, unencrypted.
bool zip_entry_streams(const ZipEntry& entry);
// The member's bytes handed to sink in pieces (stored bytes straight from the archive), with
// the same checks and messages as zip_extract_entry_in; size and CRC are checked as the bytes
// go by, so only at the end. On failure the sink may already hold part of the output, which
// the caller discards.
bool zip_extract_entry_to(std::span<const uint8_t> file, const ZipEntry& entry,
                          const std::function<bool(const uint8_t* data, size_t length)>& sink, std::wstring& err);

}  // namespace rez
