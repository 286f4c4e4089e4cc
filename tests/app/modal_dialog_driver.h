// Runs the program's real modal dialogs in the window tests: the dialog seam opens the real
// template with DialogBoxParamW, and a thread timer hands the dialog, once it is up, to a
// script that types into it and clicks its buttons as a user would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/common/window_helpers.h"
#include "test_support.h"

namespace dlgtest {

using Script = std::function<void(HWND dialog)>;

inline std::vector<Script> scripts;  // one per dialog, in the order they open
inline std::vector<int> opened;      // resource ids of the dialogs run
// The dialogs open now that were handed their script: one opened over them (a prompt
// over the wizard) is told from them by not being among them.
inline std::vector<HWND> handed;

inline void CALLBACK run_script(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = qvltest::visible_dialog_of_this_thread(handed);
    if (!dialog) return;
    KillTimer(nullptr, timer);
    handed.push_back(dialog);
    if (scripts.empty()) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    Script script = std::move(scripts.front());
    scripts.erase(scripts.begin());
    script(dialog);
}

// Set when a dialog had to be closed for its script: what the script did did not close it.
inline bool gave_up = false;

// A script that never closes its dialog must not hang the test.
inline void CALLBACK give_up(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    gave_up = true;
    if (HWND dialog = qvltest::visible_dialog_of_this_thread()) EndDialog(dialog, -1);
}

inline INT_PTR run_real_dialog_within(DWORD limit_ms, int id, HWND owner, DLGPROC proc, LPARAM param) {
    opened.push_back(id);
    UINT_PTR timer = SetTimer(nullptr, 0, 30, run_script);
    UINT_PTR limit = SetTimer(nullptr, 0, limit_ms, give_up);
    const size_t depth = handed.size();
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), owner, proc, param);
    handed.resize(depth);
    KillTimer(nullptr, timer);
    KillTimer(nullptr, limit);
    return result;
}

// The limit only keeps a script that never closes its dialog from hanging the test: it is
// far above what a dialog and its job take on a loaded machine.
inline INT_PTR run_real_dialog(int id, HWND owner, DLGPROC proc, LPARAM param) {
    return run_real_dialog_within(90000, id, owner, proc, param);
}

// The same for a job that runs long on a loaded machine (a folder of 20,000 files).
inline INT_PTR run_long_real_dialog(int id, HWND owner, DLGPROC proc, LPARAM param) {
    return run_real_dialog_within(180000, id, owner, proc, param);
}

// Every modal dialog of the program now opens for real and meets the next script.
inline void drive(std::vector<Script> next) {
    scripts = std::move(next);
    opened.clear();
    handed.clear();
    gave_up = false;
    rezui::ui_seams.run_dialog = run_real_dialog;
}

inline void click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Replaces an edit's text by typing: select all, then one WM_CHAR per character.
inline void type_into(HWND dialog, int id, const std::wstring& text) {
    HWND edit = GetDlgItem(dialog, id);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

// One key pressed and released where the keyboard sends it: the control with the focus, or
// the dialog when none has it. Posted, so the dialog's own loop (with its dialog keys) takes it
// once the script has returned.
inline void press_key(HWND dialog, UINT key) {
    HWND to = GetFocus();
    if (!to || (to != dialog && !IsChild(dialog, to))) to = dialog;
    PostMessageW(to, WM_KEYDOWN, key, 1);
    PostMessageW(to, WM_KEYUP, key, 0xC0000001);
}

inline std::wstring text_of(HWND dialog, int id) { return rezui::get_window_text(GetDlgItem(dialog, id)); }

}  // namespace dlgtest
