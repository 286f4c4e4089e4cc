// Rewriting an existing ZIP archive: members that stay as they are keep their local record
// and stored bytes byte for byte (name bytes, flags, method, encryption, times, extra fields,
// CRC); new content is stored under the archive's own protection; the central directory is
// written anew. Nothing is decrypted or decompressed for a member that is copied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_write.h"
#include "archive/zip/zip_reader.h"

namespace rez {

enum class ZipProtection { none, zipcrypto, aes256 };

// The protection new content takes in an archive with these members: WinZip AES when a file
// member uses it, the traditional PKWARE cipher when another one is encrypted, else none.
ZipProtection zip_protection_of(const std::vector<ZipEntry>& entries);

// One member of the rewritten archive, in the order written.
struct ZipRewriteItem {
    // A member of the source archive (from zip_list_entries_in over the same bytes).
    const ZipEntry* member = nullptr;
    // With member: its record and stored bytes are copied. Without: data is written anew,
    // under the member's comment and the extra fields that still hold for it (not those of
    // its old encryption or sizes; not its times when mtime gives new content its own).
    bool copy = true;
    // With member and not copy: the content written anew is the member's own, decoded (with
    // the held password) only when it is written, so one member's content is held at a time.
    bool reencode = false;
    // The name written, UTF-8 ('/' separated, a folder ends in '/'). Empty with member: the
    // member's own stored name bytes, flags and Unicode Path field are kept.
    std::string name;
    // Content written anew (stored).
    std::vector<uint8_t> data;
    // Or a disk file of that size, read a piece at a time as it is written (see ArchiveItem).
    std::wstring file;
    uint64_t size = 0;
    // Modification time of new content (FILETIME ticks, UTC); 0 takes the member's time when
    // there is one, else 1980-01-01.
    uint64_t mtime = 0;
};

// Writes the rewritten archive into out, from its position on (out is neither finished nor
// abandoned here). Kept members are copied from source a chunk at a time, so what is held is
// a chunk and the directory, whatever the archive's size. comment: the new archive comment,
// or none to keep the source's comment bytes. New content is protected as protection says
// with password. progress is told the bytes of content done; false from it stops ("已取消").
bool zip_rewrite(const RewriteSource& source, const std::vector<ZipRewriteItem>& items,
                 const std::optional<std::wstring>& comment, ZipProtection protection, const std::wstring& password,
                 ArchiveOut& out, std::wstring& err, const RewriteProgress& progress = {});

// WinZip AES-256 (AE-1: the CRC is kept) of one member's content: salt, password verifier,
// the AES-CTR cipher text and the 10-byte authentication code.
bool winzip_aes_encrypt(const std::string& password, const std::vector<uint8_t>& plain, std::vector<uint8_t>& out);

}  // namespace rez
