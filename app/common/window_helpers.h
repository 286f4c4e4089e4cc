// Thin wrappers over the windowing system used by the whole program (window text, message
// box, pickers, popup menus, shell launches, modal dialogs), the path bar, the enabled state
// of commands, the view colours and the local-folder path helpers.
//
// Everything that would block on the user goes through rezui::ui_seams: tests replace a
// pointer to script the answer instead of showing UI. Code must call the wrappers below,
// never MessageBoxW / TrackPopupMenu / ShellExecuteW / DialogBoxParamW directly.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/common/log_text.h"

namespace rezui {

struct UiSeams {
    int (*message_box)(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);
    std::wstring (*pick_open_file)(HWND owner, const wchar_t* filter, const wchar_t* title);
    std::wstring (*pick_save_file)(HWND owner, const wchar_t* filter, const wchar_t* title,
                                   const std::wstring& suggested_name);
    std::wstring (*pick_folder)(HWND owner, const std::wstring& title);
    // TrackPopupMenu with TPM_RETURNCMD added: the chosen command, 0 for none.
    UINT (*track_popup_menu)(HMENU menu, UINT flags, int x, int y, HWND owner);
    // ShellExecuteW: its result (> 32 is success).
    HINSTANCE (*shell_execute)(HWND owner, const wchar_t* verb, const wchar_t* file,
                               const wchar_t* parameters, const wchar_t* directory, int show);
    // DialogBoxParamW on this program's resources.
    INT_PTR (*run_dialog)(int resource_id, HWND owner, DLGPROC proc, LPARAM param);
    // The open dialog with multiple selection: every chosen path, however many; empty on
    // cancel.
    std::vector<std::wstring> (*pick_open_files)(HWND owner, const wchar_t* filter, const wchar_t* title);
};

// The real implementations; tests overwrite single members and restore them with
// default_ui_seams().
extern UiSeams ui_seams;
UiSeams default_ui_seams();

// While it lives, on_box is called with every dialog box (a message box among them) the
// calling thread activates, before the box is first drawn.
class DialogBoxWatch {
public:
    explicit DialogBoxWatch(std::function<void(HWND box)> on_box);
    ~DialogBoxWatch();
    DialogBoxWatch(const DialogBoxWatch&) = delete;
    DialogBoxWatch& operator=(const DialogBoxWatch&) = delete;

private:
    std::function<void(HWND box)> on_box_;
};

std::wstring get_window_text(HWND window);
void set_window_text(HWND window, const std::wstring& text);
int message_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);
// Puts the keyboard focus back on a control of the window (a top-level window or dialog):
// the one given while it can take it, else the first push button that can, else the first
// tab stop. A message box does this for its owner when it goes.
void return_focus(HWND window, HWND preferred);
// Gives a control of the window the keys: now when the window is active, else when it next
// becomes active (another program may hold the foreground when a job ends).
void give_focus(HWND window, HWND control);
// Enables or disables a control of a window (a button a job disables while it runs). A
// window whose focus sits on a disabled control answers no Tab and no Esc: a control that
// has the keys when it is disabled hands them to stand_in (a control that stays enabled; the
// next tab stop when none is given), and takes them back when it is enabled again while they
// are still there, or nowhere in the window.
void set_control_enabled(HWND window, HWND control, bool on, HWND stand_in = nullptr);
// Ctrl+Tab and Ctrl+Shift+Tab pressed in a window with a tab control: the next or the
// previous tab is shown, as a click on it would (true: the key was taken). The message loop
// asks it first; use_ctrl_tab makes a modal dialog's own loop ask it too while it is up.
bool switch_tab_by_key(const MSG& msg);
void use_ctrl_tab(HWND dialog);
// Tab and Shift+Tab in the main window: the keys go round its panes (folder tree, list, log,
// side panel), and the focus is drawn from then on (true: the key was taken).
bool main_window_tab_key(const MSG& msg);
// Filters are NUL-separated pairs ending in a double NUL; empty result on cancel. The open
// pickers start where the folder picker does (folder_picker_start) and remember the chosen
// file's folder for the next picker.
std::wstring pick_open_file(HWND owner, const wchar_t* filter, const wchar_t* title);
std::wstring pick_save_file(HWND owner, const wchar_t* filter, const wchar_t* title,
                            const std::wstring& suggested_name);
std::vector<std::wstring> pick_open_files(HWND owner, const wchar_t* filter, const wchar_t* title);
// The result buffer of a multiple-selection open dialog (one path, or a folder followed by
// the names, each ended by a NUL, the list by a second NUL) as full paths.
std::vector<std::wstring> split_open_files_result(const wchar_t* buffer, size_t size);
// The picker opens at the folder chosen last in this run (in it or in an open picker), else at the folder shown or the
// open archive's folder; it remembers what it returns.
std::wstring pick_folder(HWND owner, const std::wstring& title);
std::wstring folder_picker_start();
UINT track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND owner);
HINSTANCE shell_execute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int show);
INT_PTR run_dialog(int resource_id, HWND owner, DLGPROC proc, LPARAM param = 0);

// Handles the messages waiting, so the windows stay responsive while the caller's own work goes
// on between them. A WM_QUIT ends it and is put back for the message loop: false then.
bool pump_pending_messages();

// Restores a window and brings it to the foreground and to the top; when it shows a popup
// (a message box or dialog it owns) that popup is the one brought forward.
void raise_window(HWND window);
// A message-only window of the given class (registered on first use) on this thread: where a
// worker posts what it made, so that only this thread takes it into the windows.
HWND make_message_window(const wchar_t* class_name, WNDPROC proc);
// Brings forward the box or dialog the window shows, if any (nothing else is raised).
void raise_waiting_popup(HWND window);
// Where a top-level window of the wanted size goes in a work area: as large as wanted where
// that fits, else as large as the area, and centred in it.
RECT window_rect_in_work_area(int width, int height, const RECT& work);

// Width in pixels of a text in the window's font.
int text_width(HWND window, const std::wstring& text);
// The text shortened with "…" to fit width pixels in the window's font, by the one rule of
// rez::fit_text_line: a path loses folders from its middle ("C:\…\games\src20k.rez"), then
// its root ("…\src20k.rez"), and only then the middle of its file name; the text around it
// stays. Text that fits comes back as it is.
std::wstring fit_text_to_width(HWND window, const std::wstring& text, int width);

// The pieces of text between separators, empty pieces dropped.
std::vector<std::wstring> split_nonempty(const std::wstring& text, wchar_t separator);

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

}  // namespace rezui
