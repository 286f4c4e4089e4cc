// Which reader a file goes to. The extension names the kind ("rez", "zip", "7z"), but big
// archives travel as numbered pieces ("x.7z.001", "x.zip.001", "x.z01"), and a piece may hold
// a whole archive by itself: such a file is judged by its first bytes too, so that a whole
// archive opens as what it is and a piece is named as one instead of being read as a REZ.
#pragma once

#include <string>

namespace rez {

// The kind a file is read as: "zip" or "7z" for those extensions (any case) and for a file
// of another name that holds a whole ZIP or 7z archive; otherwise its extension, ASCII
// lower-cased ("rez", "dat", "001", "" for none). Only a name that is not .rez, .zip or .7z
// costs a look at the file.
std::string archive_kind_of(const std::wstring& path);

// What a file that is no REZ is, when it is a piece of a split 7z or ZIP archive, or a whole
// one under another name: the message said in place of the REZ reader's own. Empty when it
// is neither.
std::wstring foreign_archive_message(const std::wstring& path);

// Whether the file is to be opened as an archive although its extension is none of the
// three: a whole ZIP or 7z, or a piece of a split one (so that opening it names it).
bool is_archive_piece_or_whole(const std::wstring& path);

}  // namespace rez
