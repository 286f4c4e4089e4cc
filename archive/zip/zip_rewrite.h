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

// One member of a rewritten archive, in the order written: a plan the program makes once for
// a ZIP (written by zip_rewrite as it is) and a 7z (whose rewrite takes its own plan from it).
struct RewriteItem {
    static constexpr size_t kNew = static_cast<size_t>(-1);
    // A member of the source archive: its index in the listing (folders included; for a ZIP,
    // zip_list_entries_in over the same bytes).
    size_t member = kNew;
    // With member: its record and stored bytes are carried over as they are. False: the
    // content is written anew, under the member's own name and time, its comment and the extra
    // fields that still hold for it (not those of its old encryption or sizes; not its times
    // when mtime gives new content its own).
    bool keep_stored = true;
    // With member and not keep_stored: the new content is the member's own, decoded (with the
    // held password) only when it is written (a password change), one member at a time.
    bool reencode = false;
    // With member: a new name (renamed or moved), empty for the stored one (whose name bytes,
    // flags and Unicode Path field are kept). New content: its name. UTF-8, '/' separated; a
    // folder ends in '/'.
    std::string name;
    std::vector<uint8_t> data;  // new content
    // Or new content from a disk file, read a piece at a time as it is written (data unused),
    // and its size when planned: a file another size by then fails the rewrite.
    std::wstring file;
    uint64_t size = 0;
    // New content: the modification time (FILETIME ticks, UTC) of its disk file; 0 takes the
    // member's time when there is one, else 1980-01-01.
    uint64_t mtime = 0;
};

// Writes the rewritten archive into out, from its position on (out is neither finished nor
// abandoned here). Kept members are copied from source a chunk at a time, so what is held is
// a chunk and the directory, whatever the archive's size. comment: the new archive comment,
// or none to keep the source's comment bytes. New content is protected as protection says
// with password. progress is told the bytes of content done; false from it stops ("已取消").
// entries is the source's listing the items' members index; a member past its end is refused.
bool zip_rewrite(const RewriteSource& source, const std::vector<ZipEntry>& entries, const std::vector<RewriteItem>& items,
                 const std::optional<std::wstring>& comment, ZipProtection protection, const std::wstring& password,
                 ArchiveOut& out, std::wstring& err, const RewriteProgress& progress = {});

// WinZip AES-256 (AE-1: the CRC is kept) of one member's content: salt, password verifier,
// the AES-CTR cipher text and the 10-byte authentication code.
bool winzip_aes_encrypt(const std::string& password, const std::vector<uint8_t>& plain, std::vector<uint8_t>& out);

}  // namespace rez
