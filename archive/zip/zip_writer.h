// ZIP writer (ZIP32, every entry stored, optionally under the traditional PKWARE cipher):
// new archives and the archive comment replaced. New archives are written a chunk of a file
// at a time beside the target (archive_write.h), which they replace only once complete; the
// limits of the format are checked from the sizes before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_write.h"

namespace rez {

// GBK when the text holds Chinese or Hangul (and GBK can write it), else UTF-8.
std::vector<uint8_t> zip_encode_comment(const std::wstring& comment);

// The limits of ZIP32 for a new archive of the items, from their sizes alone: false with
// the cause when one is passed.
bool zip_check_new(const std::vector<ArchiveItem>& items, bool encrypt, std::wstring& err);
// The same for items written after an archive's held members, from start on.
bool zip_check_append(const std::vector<ArchiveItem>& items, size_t held, uint64_t start, bool encrypt,
                      std::wstring& err);

// A new archive at path, put in place as rule says.
bool zip_create(const std::wstring& path, const PlaceRule& rule, const std::vector<ArchiveItem>& items,
                const std::wstring& comment, std::wstring& err, const std::wstring& password = L"",
                const WriteControl& control = {});
// Replaces the archive comment (written beside, the rest copied a chunk at a time, then moved
// over as rule says); on failure err says why and names the file, and the archive is as it was.
bool zip_set_comment(const std::wstring& path, const PlaceRule& rule, const std::wstring& comment, std::wstring& err);
inline bool zip_set_comment(const std::wstring& path, const PlaceRule& rule, const std::wstring& comment) {
    std::wstring err;
    return zip_set_comment(path, rule, comment, err);
}

}  // namespace rez
