// The REZ header editor (resource 213): the signature text and the user title of a REZ
// file's header, patched in place on disk.
#pragma once

#include <windows.h>

#include <string>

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

}  // namespace rezui
