// The REZ header editor (resource 213): the signature text and the user title of a REZ
// file's header, patched in place on disk.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "archive/disk_stamp.h"

namespace rezui {

// The modal editor for a path whose extension is rez (any case); otherwise a warning that
// only REZ files can be edited.
void edit_rez_header(HWND owner, const std::wstring& path);
// The dialog procedure; its creation parameter is the file path's characters.
INT_PTR CALLBACK header_editor_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// "长度：N / 60", N counting the bytes the text takes in the header (UTF-8).
std::wstring header_counter_text(size_t bytes);
// Empty when both texts fit the header's 60 bytes each; else why they cannot be written as
// they are. A text is never cut to fit: a cut could split a character.
std::wstring header_texts_refusal(const std::wstring& signature, const std::wstring& title);
// True when both paths name the same file on disk (or, when either cannot be opened, the
// same full path regardless of case).
bool same_file(const std::wstring& a, const std::wstring& b);
// For the file of the archive open in the main window: true while it is still the file the
// window read (or last wrote); else false with the refusal in err. Any other file: true.
// Every road that writes a file by its path asks this first.
bool open_archive_unchanged(const std::wstring& path, std::wstring& err);
// For the file of the archive open in the main window: the file as the window read it, for
// a job that reads or writes it on another thread to check. Any other file: none.
std::optional<rez::DiskStamp> open_archive_stamp(const std::wstring& path);

}  // namespace rezui
