// Writing the open archive back after an edit, and keeping track of edits not yet written.
#pragma once

#include <windows.h>

#include <string>

namespace rezui {

struct TaskResult;

// Saves the open archive over its own file on a worker after an edit of its model (nothing
// while busy, with no archive or one without a path). A ZIP/7z model asks for the archive's
// password first when the held one does not read it. The model counts as unsaved until a
// save of it succeeds.
void start_autosave();

// The model was changed: it stays marked unsaved until a save or autosave of it succeeds.
void mark_model_edited();

// What the edit being autosaved did ("已添加文件（替换同名 1 项）"): the autosave's result
// in the status bar carries it, so that it is not overwritten unseen.
void note_edit_result(const std::wstring& text);
// Takes (and forgets) the noted text; empty when none.
std::wstring take_edit_result();

// A save or autosave ended: a successful one clears the unsaved mark; a save that leaving
// the program asked for lets the exit go on.
void note_save_result(HWND window, const TaskResult& result);

// Before leaving with unsaved edits, asks whether to save them (save / discard / cancel).
// True: leave now. False: stay; after "save" the exit goes on once the save has succeeded.
bool unsaved_changes_settled(HWND window);

// Before another archive replaces a model with unsaved edits, asks what to do with them
// (save / discard / cancel). True: open now. False: not now; after "save" the open runs
// once the save has ended.
bool may_replace_open_archive(const std::wstring& path_to_open);

}  // namespace rezui
