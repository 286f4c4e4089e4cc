// Shared by the window tests: reading the controls held in rezui::app back (list rows,
// selection, status-bar parts), reading pixels, and putting the browser state back between
// tests.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser/list_icons.h"
#include "app/browser/preview_job.h"
#include "app/browser/preview_pane.h"

namespace appprobe {

inline int item_count() {
    return static_cast<int>(SendMessageW(rezui::app.list_view, LVM_GETITEMCOUNT, 0, 0));
}

// The text of one cell of a list view (the browser's list when none is given).
inline std::wstring item_text(int item, int column = 0, HWND list = nullptr) {
    wchar_t buf[1024] = {};
    LVITEMW it{};
    it.iSubItem = column;
    it.pszText = buf;
    it.cchTextMax = 1024;
    SendMessageW(list ? list : rezui::app.list_view, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&it));
    return buf;
}

inline void set_item_state(int item, UINT state, UINT mask) {
    LVITEMW it{};
    it.stateMask = mask;
    it.state = state;
    SendMessageW(rezui::app.list_view, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                 reinterpret_cast<LPARAM>(&it));
}

inline void select_none() { set_item_state(-1, 0, LVIS_SELECTED | LVIS_FOCUSED); }

inline std::wstring status_part(int part) {
    wchar_t buf[1024] = {};
    SendMessageW(rezui::app.status_bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(buf));
    return buf;
}

// Handles this thread's messages until the preview asked for last has been shown, the whole
// of a long text gone into the pane (or was dropped); false when it takes longer than
// timeout_ms.
inline bool wait_preview(DWORD timeout_ms = 60000) {
    const DWORD start = GetTickCount();
    while (rezui::preview_pending() || rezui::preview_text_feeding()) {
        if (GetTickCount() - start > timeout_ms) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Handles this thread's messages until every thumbnail asked for has been made (or failed).
inline bool wait_thumbnails(DWORD timeout_ms = 60000) {
    const DWORD start = GetTickCount();
    while (rezui::thumbnails_pending()) {
        if (GetTickCount() - start > timeout_ms) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// No archive, the list on no folder, nothing busy, the side panel hidden.
inline void reset_browser_state() {
    rezui::AppState& a = rezui::app;
    a.archive = rez::RezFile();
    a.archive_loaded = false;
    a.current_folder.clear();
    a.fs_mode = true;
    a.local_root.clear();
    a.local_subdir.clear();
    a.busy = false;
    a.comment_panel_visible = false;
    rezui::archive_unlocked = false;
}

// The pixels of a width x height piece of what a DC shows, from (x, y), a row after a row.
// A window's DC gives the window's own drawing; the screen's (GetDC(nullptr)) gives what
// the display shows, which the window's drawing reaches only when it is pushed there.
inline std::vector<uint32_t> pixels_of(HDC source, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                 static_cast<const uint32_t*>(bits) + static_cast<size_t>(width) * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return pixels;
}

// A window's client area as the window has drawn it.
inline std::vector<uint32_t> client_pixels(HWND window) {
    RECT rc{};
    GetClientRect(window, &rc);
    HDC dc = GetDC(window);
    std::vector<uint32_t> pixels = pixels_of(dc, 0, 0, rc.right, rc.bottom);
    ReleaseDC(window, dc);
    return pixels;
}

// A piece of the screen as the display shows it, in screen coordinates.
inline std::vector<uint32_t> screen_pixels(const RECT& rc) {
    HDC screen = GetDC(nullptr);
    std::vector<uint32_t> pixels = pixels_of(screen, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// A piece of the screen once the program's drawing so far has reached the display: a wait
// for messages, even of no time, is where the window system pushes it there. Taken between
// two messages, with no paint in flight, so what is read is what the display goes on
// showing, never a window caught half way through a paint.
inline std::vector<uint32_t> displayed_pixels(const RECT& rc) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
    return screen_pixels(rc);
}

}  // namespace appprobe
