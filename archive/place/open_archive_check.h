// The archive the program's window holds open, as every road that reads or writes a file by
// its path sees it: whether a path names that archive and, if so, whether the file on disk is
// still the one the window read. Kept here, beside the readers, so that a road needs no
// window code to ask; the window says where its archive is, once, with set_open_archive_source.
#pragma once

#include <optional>
#include <string>

#include "archive/place/disk_stamp.h"
#include "archive/place/replace_file.h"

namespace rez {

class RezFile;

// Gives the model of the archive open in the window, or nullptr while none is. Called on the
// thread that asks; the window replaces its model only while no job runs.
using OpenArchiveSource = const RezFile* (*)();
// Set by the program that has a window; a process that sets none has no open archive.
void set_open_archive_source(OpenArchiveSource source);

// True when both paths name one file: the same full path regardless of case, or (both
// existing) the same volume and file index, which also catches other spellings of one file.
bool same_file(const std::wstring& a, const std::wstring& b);

// Whether path names the archive open in the window.
bool is_open_archive(const std::wstring& path);
// For the file of the open archive: true while it is still the file the window read (or
// last wrote); else false with the refusal in err. Any other file: true. Every road that
// writes a file by its path asks this first.
bool open_archive_unchanged(const std::wstring& path, std::wstring& err);
// For the file of the open archive: the file as the window read it, for a job that reads or
// writes it on another thread to check. Any other file: none.
std::optional<DiskStamp> open_archive_stamp(const std::wstring& path);
// What a write of a whole archive at path may replace: the open archive as the window read it;
// any other file as it is now (or, with nothing there, only a name still free). A road that
// has the user's choice of the name passes PlaceRule::as_found of that moment instead.
PlaceRule place_over_archive(const std::wstring& path);

}  // namespace rez
