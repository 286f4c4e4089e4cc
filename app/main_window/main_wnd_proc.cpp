// The main window procedure: a router from each message to the operation that handles it,
// and the small handlers of the frame itself (close, colours, splitter, tray, hand-over).
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <memory>

#include "app/app_state.h"
#include "app/tools/convert/convert_dialog.h"
#include "app/operations/drops/dropped_files.h"
#include "app/operations/open_save/autosave.h"
#include "app/operations/open_save/handover_queue.h"
#include "app/operations/edits/header_editor.h"
#include "app/main_window/main_window.h"
#include "app/main_window/messages.h"
#include "app/operations/open_save/open_archive.h"
#include "app/common/owner_buttons.h"
#include "app/tools/pack/pack_dialog.h"
#include "app/main_window/task_ui.h"
#include "app/common/window_helpers.h"
#include "app/operations/open_save/job_workers.h"
#include "resources/resource.h"

namespace rezui {
namespace {

// Hides the window only when a tray icon exists or can be added now; otherwise it stays visible,
// since a hidden window with no icon could not be brought back. When hidden, it is shown and
// brought to the front instead.
void toggle_tray(HWND window) {
    if (IsWindowVisible(window)) {
        if (app.tray_icon_added || add_tray_icon(window)) ShowWindow(window, SW_HIDE);
    } else {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
    }
}

// The pane that had the keys when the window was last left. Activation gives the keys to
// the frame itself, where Down and Enter do nothing: they go on to this pane, or to the list.
HWND focus_when_left = nullptr;

// A control may take the keys only if it still exists, belongs to this window, and is visible and
// enabled. Without this check, SetFocus could land on a destroyed or greyed pane.
bool can_have_keys(HWND window, HWND control) {
    return control && IsWindow(control) && IsChild(window, control) && IsWindowVisible(control) &&
           IsWindowEnabled(control);
}

// Only a child's focus is recorded. When the frame itself has the keys, the last pane noted is
// kept.
void note_focus_when_left(HWND window) {
    HWND focus = GetFocus();
    if (focus && focus != window && IsChild(window, focus)) focus_when_left = focus;
}

// Falls back to the list when the remembered pane can no longer take the keys. If neither can, the
// keys stay on the frame.
void pass_keys_on(HWND window) {
    HWND to = can_have_keys(window, focus_when_left) ? focus_when_left : app.list_view;
    if (can_have_keys(window, to)) SetFocus(to);
}

// Closing to the tray needs the icon. If it cannot be added, the close is ignored and the window
// stays as it is, because WM_CLOSE returns 0 and DefWindowProc never destroys it.
void on_close(HWND window) {
    if (app.close_to_tray) {
        if (!app.tray_icon_added && !add_tray_icon(window)) return;
        ShowWindow(window, SW_HIDE);
        return;
    }
    exit_program(window);
}

// Only the panel and its direct children count; controls nested deeper get the default colours.
bool is_side_panel_child(HWND control) {
    if (!app.comment_panel || !control) return false;
    return control == app.comment_panel || GetParent(control) == app.comment_panel;
}

// Buttons draw transparently over their parent with no brush. Edits, list boxes and the side
// panel's statics get the configured background (white when no brush was made). Any other static
// gets the system button face.
LRESULT on_ctlcolor(UINT message, WPARAM wparam, LPARAM lparam) {
    HDC dc = reinterpret_cast<HDC>(wparam);
    HWND control = reinterpret_cast<HWND>(lparam);
    if (message == WM_CTLCOLORBTN) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, app.text_colour);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ||
        (message == WM_CTLCOLORSTATIC && is_side_panel_child(control))) {
        SetBkMode(dc, OPAQUE);
        SetTextColor(dc, app.text_colour);
        SetBkColor(dc, app.background_colour);
        return reinterpret_cast<LRESULT>(app.background_brush ? app.background_brush : GetStockObject(WHITE_BRUSH));
    }
    SetBkMode(dc, OPAQUE);
    SetTextColor(dc, app.text_colour);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// Nothing may reach the destroyed children through the state afterwards.
void forget_main_window_handles() {
    // Runs at WM_NCDESTROY, after every child is gone. Any handle still set here would point at a
    // destroyed window.
    AppState& a = app;
    for (HWND* h : {&a.main_window, &a.tree_view, &a.list_view, &a.log_view, &a.path_combo, &a.status_bar, &a.toolbar,
                    &a.comment_panel, &a.preview_tabs, &a.comment_box, &a.preview_table, &a.preview_edit,
                    &a.preview_image, &a.splitter, &a.progress_bar, &a.log_box, &a.pause_button, &a.resume_button,
                    &a.cancel_button, &a.clear_log_button})
        *h = nullptr;
    a.tools_menu = nullptr;
    a.layout_done = false;
}

// The client size is kept in the state because the splitter drag computes widths from it between
// WM_SIZE messages.
void on_size(HWND window, LPARAM lparam) {
    app.client_width = LOWORD(lparam);
    app.client_height = HIWORD(lparam);
    layout_main_window(window, app.client_width, app.client_height);
}

// Only raises the system's minimum track size and never lowers it.
void on_get_min_max_info(HWND window, MINMAXINFO* info) {
    if (!info) return;
    POINT least = main_window_min_track_size(window);
    info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, least.x);
    info->ptMinTrackSize.y = std::max(info->ptMinTrackSize.y, least.y);
}

// A press starts a drag only on the splitter while the side panel is shown. Capture keeps the
// mouse messages coming when the pointer leaves the window.
void on_splitter_press(HWND window, LPARAM lparam) {
    if (!app.comment_panel_visible || !splitter_hit_test(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) return;
    splitter_dragging = true;
    SetCapture(window);
}

// The panel spans from the pointer to the right edge. For example, with a client width of 1000, x
// 700 gives 300, kept as is; x 900 gives 100, raised to 180. Layout reruns only when the clamped
// width actually changes.
void on_splitter_drag(HWND window, LPARAM lparam) {
    if (!splitter_dragging) return;
    int width = clamp_side_panel_width(app.client_width - GET_X_LPARAM(lparam), app.client_width);
    if (width != side_panel_width) {
        side_panel_width = width;
        layout_main_window(window, app.client_width, app.client_height);
    }
}

// Only a drag this code started releases capture, so a stray button-up does not take capture from
// elsewhere.
void on_splitter_release() {
    if (!splitter_dragging) return;
    splitter_dragging = false;
    ReleaseCapture();
}

// The worker's text is deleted whatever happens to it.
bool on_set_cursor(HWND window, WPARAM wparam) {
    if (reinterpret_cast<HWND>(wparam) != window || !app.comment_panel_visible) return false;
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(window, &pt);
    if (!splitter_hit_test(pt.x, pt.y)) return false;
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    return true;
}

}  // namespace

// stop_workers may pump messages while the job winds down, so the tray's exit can re-enter here.
// The flag turns that into a no-op. When unsaved changes are not settled, the exit is abandoned
// and the window stays.
void exit_program(HWND window) {
    // The tray menu stays usable while a job winds down: a second exit is the same exit.
    static bool leaving = false;
    if (leaving) return;
    if (!unsaved_changes_settled(window)) return;
    leaving = true;
    stop_workers(window, true);
    leaving = false;
    DestroyWindow(window);
}

std::vector<std::wstring> split_hand_over_lines(const std::wstring& text) { return split_nonempty(text, L'\n'); }

// Unreadable data only raises the window. Readable data raises it for an open, or for code 0 with
// text; the other codes leave the window where it is.
void on_copy_data(HWND window, const COPYDATASTRUCT* cds) {
    std::wstring text;
    if (!copydata_text(cds, text)) {
        raise_window(window);
        return;
    }
    ULONG_PTR code = cds->dwData;
    if (code == COPYDATA_OPEN || (code == 0 && !text.empty())) raise_window(window);
    switch (code) {
    case COPYDATA_PACK:
        hand_over_pack_source(window, text);
        break;
    case COPYDATA_CONVERT:
        queue_archive_for_batch(window, text);
        break;
    case COPYDATA_EXTRACT_HERE:
        extract_here(window, text);
        break;
    case COPYDATA_EDIT_HEADER:
        edit_rez_header(window, text);
        break;
    // The first line names the archive and the rest are the items. For example, "a.rez\nx\ny" adds
    // x and y to a.rez, and a single line adds nothing to it.
    case COPYDATA_ADD_TO_REZ: {
        std::vector<std::wstring> pieces = split_hand_over_lines(text);
        if (!pieces.empty())
            start_add_dropped(window, pieces.front(), std::vector<std::wstring>(pieces.begin() + 1, pieces.end()));
        break;
    }
    // Besides COPYDATA_OPEN, code 0 and any unknown code also end up here and open the text as a
    // path.
    default:
        // Opening replaces the archive a running job may be reading: it waits for the job, and
        // for the box that tells how the last one ended.
        if (text.empty()) break;
        // The queued request runs later from run_waiting_hand_over, once WM_RUN_HANDED_OVER
        // arrives.
        if (app.busy || hand_overs_held())
            queue_hand_over(code, text, L"打开");
        else
            open_named_path(text);
        break;
    }
}

// When the low word is the icon id 1 and the high word is non-zero, the event is read from the
// high word; otherwise the low word is the event.
void on_tray_notify(HWND window, LPARAM lparam) {
    UINT event = LOWORD(lparam);
    if (HIWORD(lparam) != 0 && LOWORD(lparam) == 1) event = HIWORD(lparam);
    if (event == WM_CONTEXTMENU || event == WM_RBUTTONUP) {
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, L"Marrowind Quarvel - 资源管理器");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_TRAY_SHOW, L"显示主窗口");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_TRAY_EXIT, L"退出");
        POINT pt;
        GetCursorPos(&pt);
        // The window must be in front for the popup to close on a click elsewhere. The WM_NULL
        // posts around the tracking let the menu loop finish and dismiss properly.
        SetForegroundWindow(window);
        PostMessageW(window, WM_NULL, 0, 0);
        UINT choice = track_popup_menu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, window);
        PostMessageW(window, WM_NULL, 0, 0);
        DestroyMenu(menu);
        // The show item toggles visibility, the same as a double click on the icon.
        if (choice == IDM_TRAY_SHOW) toggle_tray(window);
        else if (choice == IDM_TRAY_EXIT) exit_program(window);
    } else if (event == WM_LBUTTONDBLCLK) {
        toggle_tray(window);
    }
}

namespace {
// A conversion handed over has been said to wait for the window that is up.
bool conversion_noted_waiting = false;
}  // namespace

// The remembered pane is set as well, so an inactive or disabled window still hands the keys to
// the list on its next activation.
void keys_to_list(HWND window) {
    focus_when_left = app.list_view;
    if (GetActiveWindow() == window && IsWindowEnabled(window)) pass_keys_on(window);
}

// The timer is killed on every tick, so it fires once per SetTimer. A wait re-arms it below.
void on_batch_timer(HWND window) {
    if (app.batch_timer) {
        KillTimer(window, app.batch_timer);
        app.batch_timer = 0;
    }
    // A moved-from vector is left in an unspecified state; clear makes the pending list reliably
    // empty for new hand-overs.
    std::vector<std::wstring> list = std::move(app.pending_convert);
    app.pending_convert.clear();
    // When the list is empty or convert_dialog_takes accepts it, no new dialog opens and the
    // waiting note may be given again later.
    if (list.empty() || convert_dialog_takes(list)) {
        conversion_noted_waiting = false;
        return;
    }
    // Another window of the program holds this one (a dialog is up): a conversion dialog
    // opened over it would, once closed, leave that one behind this window, holding the keys.
    // The conversion waits for it, looked at again a few times a second.
    if (!IsWindowEnabled(window)) {
        app.pending_convert = std::move(list);
        // The user is told only once per wait, not on every 250 ms retry.
        if (!conversion_noted_waiting) note_request_waits(L"格式转换：等待当前窗口关闭，已排队，关闭后自动执行");
        conversion_noted_waiting = true;
        app.batch_timer = SetTimer(window, ID_TIMER_BATCH, 250, nullptr);
        return;
    }
    conversion_noted_waiting = false;
    show_convert_for_list(window, list);
    // A headless run exists only for this conversion, so the message loop ends once it is done.
    if (headless) PostQuitMessage(0);
}

// Cases that return skip DefWindowProc; the rest fall through to it after their handler runs.
LRESULT CALLBACK main_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: create_main_children(window); break;
    case WM_DESTROY: destroy_main_window_resources(window); break;
    // WM_NCDESTROY is the last message the window gets, after WM_DESTROY and after its children
    // are destroyed.
    case WM_NCDESTROY: forget_main_window_handles(); break;
    case WM_SIZE: on_size(window, lparam); break;
    case WM_GETMINMAXINFO: on_get_min_max_info(window, reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
    case WM_CLOSE: on_close(window); return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) note_focus_when_left(window);
        break;
    // The frame never keeps focus itself; it passes it on to a pane.
    case WM_SETFOCUS: pass_keys_on(window); return 0;
    case WM_SETCURSOR:
        if (on_set_cursor(window, wparam)) return TRUE;
        break;
    case WM_DRAWITEM:
        if (draw_owner_button(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) return TRUE;
        break;
    // Always reports the data as handled, even when the text could not be read.
    case WM_COPYDATA: on_copy_data(window, reinterpret_cast<const COPYDATASTRUCT*>(lparam)); return TRUE;
    case WM_NOTIFY: {
        bool handled = false;
        LRESULT r = on_notify(window, reinterpret_cast<const NMHDR*>(lparam), handled);
        if (handled) return r;
        break;
    }
    case WM_COMMAND: on_command(window, wparam, lparam); break;
    case WM_TIMER:
        // Both timers arrive as WM_TIMER, and each id is checked separately.
        if (wparam == ID_TIMER_BATCH) on_batch_timer(window);
        if (wparam == ID_TIMER_FEED) take_job_feed();
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN: return on_ctlcolor(message, wparam, lparam);
    case WM_LBUTTONDOWN: on_splitter_press(window, lparam); break;
    case WM_MOUSEMOVE: on_splitter_drag(window, lparam); break;
    case WM_LBUTTONUP: on_splitter_release(); break;
    // Losing capture to another window ends the drag without a release call.
    case WM_CAPTURECHANGED: splitter_dragging = false; break;
    case WM_DROPFILES: on_drop_files(window, reinterpret_cast<HDROP>(wparam)); break;
    case WM_TRAY_NOTIFY: on_tray_notify(window, lparam); break;
    // The message is only a wake-up; take_job_feed gathers everything the jobs left since the last
    // look.
    case WM_TASK_PROGRESS: take_job_feed(); break;
    case WM_TASK_RESULT: on_task_result(window, lparam); break;
    case WM_TEST_DONE: on_test_done(window, lparam); break;
    case WM_RUN_HANDED_OVER: run_waiting_hand_over(window); break;
    case WM_INTERFACE_WORK: run_interface_work(lparam); break;
    case WM_PASSWORD_REQUEST: on_password_request(window); break;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace rezui
