// Where the keys go: focus given back and handed on, tab keys, the messages waiting.
#include "app/common/focus_keys.h"

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "app/app_state.h"
#include "app/main_window/main_window.h"
#include "resources/resource.h"

namespace rezui {

namespace {

bool can_take_focus(HWND control) {
    return control && IsWindow(control) && IsWindowVisible(control) && IsWindowEnabled(control);
}

bool is_dialog(HWND window) {
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    return std::wstring(cls) == L"#32770";
}

bool is_push_button(HWND control) {
    wchar_t cls[16] = {};
    GetClassNameW(control, cls, 16);
    const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
    return _wcsicmp(cls, L"BUTTON") == 0 &&
           (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW);
}

}  // namespace

void return_focus(HWND window, HWND preferred) {
    if (!window || !IsWindow(window)) return;
    HWND target = preferred != window && can_take_focus(preferred) ? preferred : nullptr;
    // Else the first button the user can press, rather than a text box that would take the
    // focus by selecting all it holds.
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    HWND c = first;
    for (int n = 0; !target && c && n < 256; ++n) {
        if (can_take_focus(c) && is_push_button(c)) target = c;
        c = GetNextDlgTabItem(window, c, FALSE);
        if (c == first) break;
    }
    if (!target) target = first;
    if (!target) return;
    if (is_dialog(window))
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    else
        SetFocus(target);
}

namespace {

// Waits for the window's next activation, where the dialog manager puts back the focus it
// had, and then moves it to the control given.
LRESULT CALLBACK focus_on_activate_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                        DWORD_PTR control) {
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, focus_on_activate_proc, id);
    const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
    if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) {
        RemoveWindowSubclass(window, focus_on_activate_proc, id);
        HWND target = reinterpret_cast<HWND>(control);
        if (can_take_focus(target)) PostMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    }
    return result;
}

}  // namespace

void give_focus(HWND window, HWND control) {
    if (!window || !control) return;
    RemoveWindowSubclass(window, focus_on_activate_proc, 1);
    if (GetActiveWindow() == window) {
        if (is_dialog(window))
            SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        else
            SetFocus(control);
        return;
    }
    SetWindowSubclass(window, focus_on_activate_proc, 1, reinterpret_cast<DWORD_PTR>(control));
}

namespace {

// The control a disabled control handed its keys to, kept on the disabled control.
constexpr wchar_t kStandInProp[] = L"QvlFocusStandIn";

void move_focus_to(HWND window, HWND control) {
    if (is_dialog(window))
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    else
        SetFocus(control);
    // A read-only text (a log) takes the keys without all it holds turning selected.
    wchar_t cls[16] = {};
    GetClassNameW(control, cls, 16);
    if (_wcsicmp(cls, L"EDIT") == 0 && (GetWindowLongPtrW(control, GWL_STYLE) & ES_READONLY)) {
        const LRESULT end = GetWindowTextLengthW(control);
        SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(end), end);
    }
}

}  // namespace

void set_control_enabled(HWND window, HWND control, bool on, HWND stand_in) {
    if (!control) return;
    if (!on) {
        if (GetFocus() == control) {
            if (!can_take_focus(stand_in) || stand_in == control) stand_in = GetNextDlgTabItem(window, control, FALSE);
            if (can_take_focus(stand_in) && stand_in != control) {
                move_focus_to(window, stand_in);
                SetPropW(control, kStandInProp, stand_in);
            }
        }
        EnableWindow(control, FALSE);
        return;
    }
    const bool was_disabled = !IsWindowEnabled(control);
    EnableWindow(control, TRUE);
    HWND handed = static_cast<HWND>(RemovePropW(control, kStandInProp));
    if (!was_disabled || !handed) return;
    // The keys come back while they are still where the control left them (or where that
    // stand-in, disabled in its turn, left them), or nowhere in the window.
    HWND focus = GetFocus();
    bool back = !focus || focus == window || !IsChild(window, focus);
    for (HWND s = handed; s && !back; s = static_cast<HWND>(GetPropW(s, kStandInProp))) {
        back = focus == s;
        if (s == control) break;
    }
    if (back) give_focus(window, control);
}

namespace {

bool key_down(int key) { return GetKeyState(key) < 0; }

// The first visible tab control in the window, or null.
HWND tab_control_of(HWND window) {
    HWND found = nullptr;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM out) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(child, cls, 32);
            if (_wcsicmp(cls, WC_TABCONTROLW) != 0 || !IsWindowVisible(child) || !IsWindowEnabled(child)) return TRUE;
            *reinterpret_cast<HWND*>(out) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Shows another tab as a click on it does: the owner is asked first and told after.
void select_tab(HWND tabs, int tab) {
    HWND parent = GetParent(tabs);
    NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGING)};
    if (SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header))) return;
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    header.code = static_cast<UINT>(TCN_SELCHANGE);
    SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

HHOOK ctrl_tab_hook = nullptr;
int ctrl_tab_dialogs = 0;

// A modal dialog's loop offers each message here before its dialog keys take Ctrl+Tab for
// a plain Tab.
LRESULT CALLBACK ctrl_tab_filter(int code, WPARAM wparam, LPARAM lparam) {
    if (code == MSGF_DIALOGBOX && lparam && switch_tab_by_key(*reinterpret_cast<const MSG*>(lparam))) return 1;
    return CallNextHookEx(ctrl_tab_hook, code, wparam, lparam);
}

LRESULT CALLBACK ctrl_tab_user_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, ctrl_tab_user_proc, id);
        if (--ctrl_tab_dialogs == 0 && ctrl_tab_hook) {
            UnhookWindowsHookEx(ctrl_tab_hook);
            ctrl_tab_hook = nullptr;
        }
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

bool switch_tab_by_key(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || !key_down(VK_CONTROL) || key_down(VK_MENU)) return false;
    HWND window = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    HWND tabs = window ? tab_control_of(window) : nullptr;
    if (!tabs) return false;
    const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    if (count > 1) {
        const int current = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
        select_tab(tabs, ((current < 0 ? 0 : current) + (key_down(VK_SHIFT) ? count - 1 : 1)) % count);
    }
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    return true;
}

void use_ctrl_tab(HWND dialog) {
    if (!SetWindowSubclass(dialog, ctrl_tab_user_proc, 1, 0)) return;
    if (ctrl_tab_dialogs++ == 0)
        ctrl_tab_hook = SetWindowsHookExW(WH_MSGFILTER, ctrl_tab_filter, nullptr, GetCurrentThreadId());
}

bool main_window_tab_key(const MSG& msg) {
    HWND main = app.main_window;
    if (!main || msg.message != WM_KEYDOWN || !msg.hwnd || (msg.hwnd != main && !IsChild(main, msg.hwnd)))
        return false;
    const WPARAM key = msg.wParam;
    const bool moves = key == VK_TAB || key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT ||
                       key == VK_HOME || key == VK_END || key == VK_PRIOR || key == VK_NEXT;
    if (!moves) return false;
    // From the first key that moves, the focus is drawn where it is.
    if (SendMessageW(main, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)
        SendMessageW(main, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    if (key != VK_TAB || key_down(VK_CONTROL) || key_down(VK_MENU)) return false;
    const HWND panes[] = {app.path_combo, app.tree_view, app.list_view, app.preview_tabs, app.log_box};
    std::vector<HWND> shown;
    int at = -1;
    for (HWND pane : panes) {
        if (!pane || !IsWindowVisible(pane) || !IsWindowEnabled(pane)) continue;
        if (msg.hwnd == pane || IsChild(pane, msg.hwnd)) at = static_cast<int>(shown.size());
        shown.push_back(pane);
    }
    if (shown.empty()) return false;
    const int n = static_cast<int>(shown.size());
    const int next = at < 0 ? 0 : (at + (key_down(VK_SHIFT) ? n - 1 : 1)) % n;
    SetFocus(shown[static_cast<size_t>(next)]);
    return true;
}

}  // namespace rezui
