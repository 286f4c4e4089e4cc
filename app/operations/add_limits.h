// What the archive open in the window can take: checked by every road that adds to it (the
// REZ model's edits, the ZIP/7z rewrites, a drop) before anything is read or added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rezui {

// For items the archive open in the window cannot take (a REZ: a file of 4 GiB or more, or
// more data than the format holds in all; a ZIP or 7z: more entries or bytes than it holds, or
// more than its edit reads whole into memory): true after telling the cause; nothing is
// added then. freed: the bytes of an entry the items replace.
bool refuse_over_limits(const std::wstring& what, const std::vector<std::wstring>& items, uint64_t freed = 0);

}  // namespace rezui
