/*
 * Creates the runner's window and handles its messages for both the one-page layout and the
 * wizard. Commands go to the folder picker, the main and back buttons, or request_close. Both
 * buttons do nothing while the archive loads or an extraction runs. Messages posted by the load
 * and extraction threads are handed to their handlers. The background and static controls are
 * painted with the state's brushes, and the owner-drawn side panel shows the stretched banner or
 * the icon. create_runner_window registers the class, sizes the window so its client area matches
 * the layout, creates the controls and sets the first focus.
 */
#include "runner/runner_window.h"

#include <shlobj.h>

#include "runner/runner_extract.h"
#include "runner/runner_layout.h"
#include "runner/runner_load.h"
#include "runner/runner_state.h"

namespace rezui {

namespace {

constexpr COLORREF kPanelColour = RGB(136, 22, 22);
// No sizing frame or maximize box, so the window keeps the layout's fixed size; AdjustWindowRect
// uses this same style to compute the outer size.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

void pick_folder(HWND window) {
    BROWSEINFOW info{};
    info.hwndOwner = window;
    info.lpszTitle = L"选择解压位置";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    // A null list means the user cancelled, and the folder field keeps its text.
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (!list) return;
    wchar_t path[MAX_PATH] = {};
    // Only a non-empty file-system path replaces the folder field; the item list is freed whether
    // or not a path came from it.
    if (SHGetPathFromIDListW(list, path) && path[0]) SetDlgItemTextW(window, kIdFolder, path);
    CoTaskMemFree(list);
}

void on_main_button(HWND window) {
    if (g_runner.running || g_runner.loading) return;
    if (!g_runner.is_installer) {
        start_extraction(window);
        return;
    }
    // Pages 0 to 2 only advance; page 3 starts the extraction; page 4 moves on to 5 after a
    // finished run and starts again after a stopped one; page 5 closes the window.
    switch (g_runner.page) {
    case 0:
    case 1:
    case 2: show_wizard_page(window, g_runner.page + 1); break;
    case 3: start_extraction(window); break;
    case 4:
        if (g_runner.finished)
            show_wizard_page(window, 5);
        else
            start_extraction(window);  // again, after a stopped run
        break;
    case 5: DestroyWindow(window); break;
    default: break;
    }
}

void on_back_button(HWND window) {
    if (!g_runner.is_installer || g_runner.running || g_runner.loading) return;
    // Back works from pages 1 to 3, and from 4 only while the run has not finished; page 0 has
    // nothing before it and page 5 follows a finished run.
    if ((g_runner.page >= 1 && g_runner.page <= 3) || (g_runner.page == 4 && !g_runner.finished))
        show_wizard_page(window, g_runner.page - 1);
}

LRESULT on_command(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The low word of wParam is the control or command id; ids not handled here go to
    // DefWindowProcW.
    switch (LOWORD(wparam)) {
    case kIdBrowse: pick_folder(window); return 0;
    case kIdMain: on_main_button(window); return 0;
    case kIdBack: on_back_button(window); return 0;
    // 取消, and Esc through the message loop's dialog keys: while files are written the user
    // is asked whether to stop, as the close box does.
    case kIdCancel:
    case IDCANCEL: request_close(window); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT on_erase_background(HWND window, HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, g_runner.brush_background.get());
    // Returning nonzero tells Windows the background is already erased, so the class brush is not
    // painted over brush_background.
    return 1;
}

LRESULT on_draw_item(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
    if (!item || item->CtlID != kIdSidePanel) return DefWindowProcW(window, message, wparam, lparam);
    const RECT& r = item->rcItem;
    // A brush is made for each paint and freed when panel goes out of scope at return.
    rez::unique_hbrush panel(CreateSolidBrush(kPanelColour));
    FillRect(item->hDC, &r, panel.get());
    if (g_runner.banner) {
        HDC memory = CreateCompatibleDC(item->hDC);
        HGDIOBJ old = SelectObject(memory, g_runner.banner.get());
        // COLORONCOLOR drops rows and columns instead of blending them; the previous mode is
        // restored so the control's DC is handed back unchanged.
        const int old_mode = SetStretchBltMode(item->hDC, COLORONCOLOR);
        StretchBlt(item->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, g_runner.banner_width,
                   g_runner.banner_height, SRCCOPY);
        SetStretchBltMode(item->hDC, old_mode);
        SelectObject(memory, old);
        DeleteDC(memory);
    } else if (g_runner.icon) {
        // Drawn at 64 by 64 at a fixed offset in the panel, and only when there is no banner.
        DrawIconEx(item->hDC, r.left + 33, r.top + 40, g_runner.icon, 64, 64, 0, nullptr, DI_NORMAL);
    }
    return TRUE;
}

LRESULT on_ctlcolor_static(HDC dc, HWND control) {
    // The side panel gets the panel brush; every other static control draws black text
    // transparently over brush_background.
    if (GetDlgCtrlID(control) == kIdSidePanel) return reinterpret_cast<LRESULT>(g_runner.brush_panel.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    return reinterpret_cast<LRESULT>(g_runner.brush_background.get());
}

}  // namespace

LRESULT CALLBACK runner_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND: return on_command(window, message, wparam, lparam);
    case WM_CLOSE: request_close(window); return 0;
    // The message loop passes keys through IsDialogMessage: Enter takes the main button
    // unless the focus is on another push button, which then takes it.
    case DM_GETDEFID: return MAKELRESULT(kIdMain, DC_HASDEFID);
    // Requests to change the default button are accepted but ignored, so kIdMain stays the
    // default.
    case DM_SETDEFID: return TRUE;
    // Ending the message loop here is what lets end_load and the rest of shutdown run.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_ERASEBKGND: return on_erase_background(window, reinterpret_cast<HDC>(wparam));
    case WM_DRAWITEM: return on_draw_item(window, message, wparam, lparam);
    case WM_CTLCOLORSTATIC: return on_ctlcolor_static(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_RUNNER_PROGRESS: on_extraction_progress(); return 0;
    case WM_TIMER:
        // The timer and WM_RUNNER_PROGRESS share one handler; other timer ids are ignored.
        if (wparam == kRunnerProgressTimer) on_extraction_progress();
        return 0;
    case WM_RUNNER_DONE: on_extraction_done(window); return 0;
    case WM_RUNNER_LOAD_PROGRESS: on_load_progress(window, static_cast<int>(wparam)); return 0;
    case WM_RUNNER_LOADED: on_loaded(window); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

HWND create_runner_window(int show_command) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = runner_wnd_proc;
    wc.hInstance = g_runner.instance;
    wc.hIcon = g_runner.icon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kRunnerClass;
    // A class left registered by an earlier call is not an error, so a second window can still be
    // created.
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;

    RECT r{0, 0, g_runner.is_installer ? kWizardWidth : kOnePageWidth,
           g_runner.is_installer ? kWizardHeight : kOnePageHeight};
    // Turns the layout's client size into the outer window size, so the client area is exactly
    // kWizardWidth/kOnePageWidth by the matching height.
    AdjustWindowRect(&r, kWindowStyle, FALSE);
    std::wstring caption = runner_title();
    if (g_runner.is_installer) caption += L" 安装程序";
    HWND window = CreateWindowExW(0, kRunnerClass, caption.c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, g_runner.instance, nullptr);
    if (!window) return nullptr;
    g_runner.main_window = window;
    create_runner_controls(window);
    // A show command of 0 would hide the window, so it is replaced with SW_SHOW.
    ShowWindow(window, show_command == 0 ? SW_SHOW : show_command);
    UpdateWindow(window);
    // While the archive loads the main button waits for it; 取消 takes the keys.
    SetFocus(GetDlgItem(window, g_runner.loading ? kIdCancel : kIdMain));
    return window;
}

}  // namespace rezui
