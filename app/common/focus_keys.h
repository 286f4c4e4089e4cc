// Where the keyboard goes: focus given back or handed on, the tab keys of dialogs and of the
// main window, and the messages waiting handled in between.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace rezui {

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

}  // namespace rezui
