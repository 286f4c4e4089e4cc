// Jobs on an open ZIP or 7z archive (extraction, rewrites, password) and the password
// dialogue that comes before reading encrypted content. The browsing model is never edited
// by these jobs: each one reads the archive file, writes a new one beside it and moves it
// into place, and the main window then opens the archive again.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/browser/browser.h"
#include "app/operations/rewrites/zip_7z_rewrite.h"

namespace rezui {

// Makes sure the held password reads the archive at path, asking for it (up to four
// prompts) when it does not. True to go on: the password works, the archive needs none or
// is not a ZIP/7z, or the user gave up with the prompt's Cancel, which sets the main
// window's cancel flag for the caller to test (the flag is cleared first, so only this
// question's answer is in it). False after a damaged archive or too many wrong answers,
// each explained in a message box.
bool ask_extract_password(HWND owner, const std::wstring& path);

// Prompts shown before the fifth failure ends a password dialogue.
constexpr int kMaxPasswordPrompts = 4;
// The prompt that asks again after wrong answers: "密码错误，请重新输入密码：" after the
// first, "密码仍然错误，请重新输入：" after more.
const wchar_t* wrong_password_prompt(int wrong_answers);

// The members that the given archive paths of the open model (each with its row's kind)
// stand for: a file's listed member name, a folder's member path. Entries that exist only
// in the model are left out.
void collect_selection(const std::vector<EntryKey>& keys, MemberSelection& selection);
// True when an entry the keys stand for, or one below a chosen folder, is encrypted.
bool selection_has_encrypted(const std::vector<EntryKey>& keys);

// The files chosen in the system's multi-select open dialog (any number); empty on cancel.
std::vector<std::wstring> pick_files_to_add(HWND owner);
// Replaced by tests to script the choice.
extern std::vector<std::wstring> (*files_to_add_picker)(HWND owner);

void extract_zip_7z(const std::vector<EntryKey>& keys);
void delete_zip_7z();
void add_files_zip_7z();
void add_dir_zip_7z();
void set_archive_password(const std::wstring& new_password);

}  // namespace rezui
