// Everything that would block on the user goes through rezui::ui_seams: tests replace a
// pointer to script the answer instead of showing UI. Code must call the wrappers below,
// never MessageBoxW / TrackPopupMenu / ShellExecuteW / DialogBoxParamW directly.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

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

}  // namespace rezui
