// The two texts of a REZ file's 168-byte header, read and patched in place on disk without
// opening the archive: the signature text (bytes 2-61) and the user title (bytes 64-123).
#pragma once

#include <optional>
#include <string>

#include "archive/place/disk_stamp.h"

namespace rez {

// The bytes each header text has room for.
constexpr size_t kRezHeaderTextBytes = 60;

// The text without an incomplete UTF-8 character at its end (a text another writer cut at
// byte 60): what is shown never gains a character that was not there. A text that is not
// UTF-8 before its end comes back as it is.
std::string without_cut_character(const std::string& text);
// The longest start of the UTF-8 text that fits the header's 60 bytes and ends at a
// character's edge.
std::string fit_header_text(const std::string& text);

// Each text without its trailing NUL and space bytes, nor an incomplete character at its
// end. False with a reason in err.
bool read_rez_header_texts(const std::wstring& path, std::string& signature_text, std::string& user_title,
                           std::wstring& err);
// Writes both texts space-padded; a text longer than 60 bytes is cut at the last character
// edge that fits (the editor refuses such a text before it gets here). No other byte of the
// file changes. A read-only file is refused and left as it is. False with a
// reason in err. Only an existing file is written: one that is gone is said to be gone
// (archive_gone_message) and nothing is created. expected: the file as the road read it
// (none where it read nothing): checked on the file as it is opened for the write, which
// nobody can replace while it is open, so another program's archive is never patched.
bool write_rez_header_texts(const std::wstring& path, const std::optional<DiskStamp>& expected,
                            const std::string& signature_text, const std::string& user_title, std::wstring& err);

// The archive at path is no longer there (moved away or deleted); nothing was written.
std::wstring archive_gone_message(const std::wstring& path);

}  // namespace rez
