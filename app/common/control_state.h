// The main window's controls as the program's state shows them: the enabled state of
// commands, the status line, the path bar, the view colours, the rows of the tool dialogs'
// lists, and where a window or a worker's message window goes.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace rezui {

void set_status_bar_text(const std::wstring& text);  // part 0
bool can_search();
void update_command_states();
std::wstring current_local_path();
std::wstring parent_local_dir();
void apply_view_colors();

// Path bar: Enter in its edit field posts command 2072.
LRESULT CALLBACK path_edit_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
extern WNDPROC path_edit_previous;
void fill_path_combo();
void on_path_combo_select();
// Frees the heap strings of the path bar's items (before the window goes).
void clear_path_combo();

// The heap path a list-view row of the tool dialogs keeps in its item data; null when the row
// is not there. The dialog owns it and frees it when the row or the window goes.
std::wstring* list_row_path(HWND list, int row);

// The row a virtual list moves to when a name's first letters are typed in it: the first from
// find.iStart on (wrapping round when the list asks for it) whose name starts with what was
// typed, whatever the case; -1 when none does. name_of gives a row's name (null for none).
int typed_row(const NMLVFINDITEMW& find, int count, const std::function<const std::wstring*(int)>& name_of);

// Where a top-level window of the wanted size goes in a work area: as large as wanted where
// that fits, else as large as the area, and centred in it.
RECT window_rect_in_work_area(int width, int height, const RECT& work);
// A message-only window of the given class (registered on first use) on this thread: where a
// worker posts what it made, so that only this thread takes it into the windows.
HWND make_message_window(const wchar_t* class_name, WNDPROC proc);

}  // namespace rezui
