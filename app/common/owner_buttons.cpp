/*
 * Paints owner-drawn push buttons with a rounded vertical gradient, shadow, border, focus ring and
 * caption, choosing the base colour from the caption text and the shade from the button's hover
 * and press state. button_hover_proc, a subclass on each button, keeps that state in button_states
 * and asks for repaints. button_host_proc, a subclass on the buttons' parent, routes WM_DRAWITEM
 * to draw_owner_button, paints the face colour behind the children and forwards WM_COMMAND one
 * level up. Both subclasses remove themselves at WM_NCDESTROY, and the button subclass also erases
 * its state entry then.
 */
#include "app/common/owner_buttons.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

namespace rezui {

// Keyed by button window. An entry appears the first time button_hover_proc sees any message for
// that button and is erased at its WM_NCDESTROY.
std::map<HWND, ButtonState> button_states;

namespace {

// Moves each channel toward 255 by fraction f and truncates. A channel of 100 with f 0.22 becomes
// 100 + 155*0.22 = 134.
COLORREF lighten(COLORREF c, double f) {
    auto ch = [f](int v) { return static_cast<int>(v + (255 - v) * f); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

// Scales each channel down by fraction f. A channel of 200 with f 0.18 becomes 200 - 36 = 164.
COLORREF darken(COLORREF c, double f) {
    auto ch = [f](int v) { return static_cast<int>(v - v * f); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

// RDW_UPDATENOW paints before returning, so a hover change shows at once instead of waiting for
// the next WM_PAINT.
void redraw_now(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

}  // namespace

// The caption must match whole and exactly. A null caption, or any caption not listed, gets the
// neutral base.
COLORREF button_base_colour(const wchar_t* caption) {
    if (!caption) return 0xECE5E1;
    if (wcscmp(caption, L"暂停") == 0) return 0x66D6FF;
    if (wcscmp(caption, L"继续") == 0) return 0xA0DC8C;
    if (wcscmp(caption, L"停止") == 0) return 0x9696F5;
    if (wcscmp(caption, L"清空日志") == 0) return 0xF5C8AA;
    return 0xECE5E1;
}

// Heights below 23 get a radius of 4, heights 23 to 31 get 5, and 32 or more get 6.
int button_corner_radius(int height) {
    if (height < 23) return 4;
    if (height < 32) return 5;
    return 6;
}

// A disabled button ignores base entirely. A pressed button uses only darkened shades of base and
// turns the shadow flag off. Hot and normal keep base as one gradient end and lighten the other
// end, by 0.08 when hot and 0.22 otherwise.
ButtonColours button_colours(COLORREF base, bool enabled, bool hot, bool pressed) {
    if (!enabled) return {0xA0A0A0, 0xF5F5F5, 0xECECEC, 0xD2D2D2, false};
    if (pressed) return {0x1E1E1E, darken(base, 0.18), darken(base, 0.06), darken(base, 0.30), false};
    if (hot) return {0x141414, lighten(base, 0.08), base, darken(base, 0.20), true};
    return {0x1E1E1E, lighten(base, 0.22), base, darken(base, 0.18), true};
}

// Returns false for anything that is not an owner-drawn button, so the host falls through to
// default handling. Pressed joins the system's selected state with the subclass's own mouse-down
// flag. Hot comes only from button_hover_proc, so a button without that subclass never shows
// hover. The caption is cut to 511 characters before it is painted and before it chooses the
// colour.
bool draw_owner_button(HWND, const DRAWITEMSTRUCT* dis) {
    if (!dis || dis->CtlType != ODT_BUTTON) return false;
    HWND button = dis->hwndItem;
    wchar_t text[512] = {};
    GetWindowTextW(button, text, 512);
    bool enabled = IsWindowEnabled(button) != FALSE;
    bool pressed = (dis->itemState & ODS_SELECTED) != 0;
    bool hot = false;
    auto it = button_states.find(button);
    if (it != button_states.end()) {
        pressed = pressed || it->second.pressed;
        hot = it->second.hot;
    }
    bool focus = (dis->itemState & ODS_FOCUS) != 0;
    paint_button(dis->hDC, dis->rcItem, text, enabled, hot, pressed, focus, button_base_colour(text));
    return true;
}

// Draws the gradient into an offscreen w by h bitmap, then copies it through a rounded clip
// region, so the target's pixels outside the curve stay untouched. Returns without drawing if w or
// h is not positive or a memory DC or bitmap cannot be made.
void paint_gradient_round_rect(HDC dc, int x, int y, int w, int h, COLORREF top, COLORREF bottom, int r) {
    if (w <= 0 || h <= 0) return;
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    if (!bitmap) {
        DeleteDC(mem);
        return;
    }
    HGDIOBJ old_bitmap = SelectObject(mem, bitmap);
    TRIVERTEX v[2] = {};
    v[0].x = 0;
    v[0].y = 0;
    // GradientFill takes 16-bit channels, so each 8-bit value is shifted into the high byte: 0x80
    // becomes 0x8000.
    v[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
    v[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
    v[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
    v[0].Alpha = 0xFF00;
    v[1].x = w;
    v[1].y = h;
    v[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
    v[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
    v[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
    v[1].Alpha = 0xFF00;
    // Vertex 0 is the upper-left corner and vertex 1 the lower-right. With GRADIENT_FILL_RECT_V,
    // colour runs from top at row 0 to bottom at row h.
    GRADIENT_RECT gr = {0, 1};
    GradientFill(mem, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);
    // The clip region is in device coordinates of the target.
    POINT origin = {x, y};
    LPtoDP(dc, &origin, 1);
    HRGN round = CreateRoundRectRgn(origin.x, origin.y, origin.x + w, origin.y + h, 2 * r, 2 * r);
    HRGN box = CreateRectRgn(origin.x, origin.y, origin.x + w, origin.y + h);
    // Intersecting with the plain rectangle bounds the rounded region to exactly the w by h box.
    if (round && box) CombineRgn(round, round, box, RGN_AND);
    // SelectClipRgn copies the region, so both regions can be deleted after the blit. Selecting
    // null afterwards removes the clip entirely.
    SelectClipRgn(dc, round);
    BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
    SelectClipRgn(dc, nullptr);
    if (round) DeleteObject(round);
    if (box) DeleteObject(box);
    SelectObject(mem, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
}

// Layers are painted in a fixed order, each covering the one before: background fill, shadow
// offset one pixel right and down, gradient face, border, focus ring, then caption.
void paint_button(HDC dc, const RECT& rc, const wchar_t* text, bool enabled, bool hot, bool pressed, bool focus,
                  COLORREF base) {
    int w = rc.right - rc.left;
    int h = rc.bottom - rc.top;
    int r = button_corner_radius(h);
    ButtonColours c = button_colours(base, enabled, hot, pressed);
    // The rounded face leaves the corners to whatever the button's surface held: after a
    // resize or on a fresh window that is black. Every host of these buttons has the face
    // colour behind them.
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    if (c.shadow) {
        // The shadow's corner diameter is capped by half the height and half the width. For h 20
        // and w 60, r is 4 and d = 2*min(10,4,30) = 8.
        int d = 2 * std::min({h / 2, r, w / 2});
        HRGN shadow = CreateRoundRectRgn(rc.left + 1, rc.top + 1, rc.left + 1 + w, rc.top + 1 + h, d, d);
        HBRUSH brush = CreateSolidBrush(0xD2CBC8);
        if (shadow && brush) FillRgn(dc, shadow, brush);
        if (brush) DeleteObject(brush);
        if (shadow) DeleteObject(shadow);
    }
    paint_gradient_round_rect(dc, rc.left, rc.top, w, h, c.top, c.bottom, r);

    HPEN pen = CreatePen(PS_SOLID, 1, c.border);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // The null brush keeps RoundRect from filling over the gradient, so only the outline is drawn.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, rc.left, rc.top, rc.right - 1, rc.bottom - 1, 2 * r, 2 * r);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    // The focus ring sits 3 pixels inside the border with a corner diameter 2 smaller. With r 5,
    // the diameter 10 becomes 8.
    if (focus && enabled) {
        HPEN dotted = CreatePen(PS_DOT, 1, 0xDC825A);
        old_pen = SelectObject(dc, dotted);
        RoundRect(dc, rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3, 2 * r - 2, 2 * r - 2);
        SelectObject(dc, old_pen);
        DeleteObject(dotted);
    }
    SelectObject(dc, old_brush);

    if (text && *text) {
        HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        int old_mode = SetBkMode(dc, TRANSPARENT);
        COLORREF old_colour = SetTextColor(dc, c.text);
        RECT tr = rc;
        // While pressed, the caption is shifted one pixel right and down.
        if (pressed && enabled) {
            tr.left += 1;
            tr.top += 1;
        }
        DrawTextW(dc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(dc, old_colour);
        SetBkMode(dc, old_mode);
        SelectObject(dc, old_font);
    }
}

namespace {

// lparam of WM_GETDLGCODE may be null or point to the message being checked. Only an Enter
// key-down qualifies.
bool is_enter_down(LPARAM lparam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lparam);
    return msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN;
}

}  // namespace

LRESULT CALLBACK button_hover_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                   DWORD_PTR) {
    ButtonState& state = button_states[window];
    switch (message) {
    case WM_MOUSEMOVE:
        // TrackMouseEvent is armed once per entry. The WM_MOUSELEAVE it produces clears hot, so
        // the next move re-arms it.
        if (!state.hot) {
            state.hot = true;
            TRACKMOUSEEVENT tme = {};
            tme.cbSize = sizeof(tme);
            tme.dwFlags = TME_LEAVE;
            tme.hwndTrack = window;
            tme.dwHoverTime = HOVER_DEFAULT;
            TrackMouseEvent(&tme);
            redraw_now(window);
        }
        break;
    case WM_MOUSELEAVE:
        state.hot = false;
        redraw_now(window);
        break;
    case WM_LBUTTONDOWN:
        state.pressed = true;
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_LBUTTONUP:
        state.pressed = false;
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        break;
    case WM_GETDLGCODE:
        // A drawn button is no push button to the dialog manager, which would send Enter to
        // the dialog's default id instead: the focused button takes Enter itself, as any
        // push button does.
        if (is_enter_down(lparam))
            return DefSubclassProc(window, message, wparam, lparam) | DLGC_WANTMESSAGE;
        break;
    case WM_KEYDOWN:
        // Enter sends the parent the same BN_CLICKED a click would, but only while the button is
        // enabled. The key is consumed either way.
        if (wparam == VK_RETURN) {
            if (IsWindowEnabled(window))
                SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED),
                             reinterpret_cast<LPARAM>(window));
            return 0;
        }
        break;
    case WM_NCDESTROY:
        button_states.erase(window);
        RemoveWindowSubclass(window, button_hover_proc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT CALLBACK button_host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                  DWORD_PTR) {
    switch (message) {
    case WM_DRAWITEM:
        if (draw_owner_button(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) return TRUE;
        break;
    // Static controls get a transparent background, so the face colour painted in WM_ERASEBKGND
    // shows through.
    case WM_CTLCOLORSTATIC:
        SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(window, &rc);
        FillRect(reinterpret_cast<HDC>(wparam), &rc, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    // Commands from the buttons go to this window's parent unchanged, so the buttons can sit in a
    // container and clicks still reach the owner.
    case WM_COMMAND:
        SendMessageW(GetParent(window), WM_COMMAND, wparam, lparam);
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, button_host_proc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

// Sends the font to a window, then to every child the enumeration reaches. FALSE asks for no
// immediate redraw.
BOOL CALLBACK set_font_recursive(HWND window, LPARAM font) {
    SendMessageW(window, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    EnumChildWindows(window, set_font_recursive, font);
    return TRUE;
}

}  // namespace rezui
