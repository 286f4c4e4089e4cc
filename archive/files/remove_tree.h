// The one removal of a folder tree: temporary work folders, staging folders, drag-out folders
// and the leftovers of ended runs all go through it.
#pragma once

#include <string>

namespace rez {

// Removes a file, or a folder with everything in it. A junction or symbolic link inside is
// removed itself, never followed: what it points to belongs to someone else. Read-only marks
// of the files removed are cleared first. The walk keeps its own list of folders, so a tree of
// any depth costs no stack. Everything that can go goes; true when nothing is left at path
// (also when nothing was there). With first_error, the system's code of the first removal that
// failed.
bool remove_tree(const std::wstring& path, unsigned long* first_error = nullptr);

}  // namespace rez
