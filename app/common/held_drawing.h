// A control's drawing held while it takes a change, shared by every box that is given text
// while it shows: the log boxes and the preview's text pane.
#pragma once

#include <windows.h>

namespace rezui {

// While held, the control is marked hidden, as WM_SETREDRAW marks a window: not every
// platform's edit control heeds WM_SETREDRAW, and one that does not draws at every step of
// a change, its scroll bar at every line count and every caret move (a few milliseconds
// each, and far more on a loaded machine). The caret, drawn over the control's pixels, is
// taken off where it stands before the change moves it; show_caret() puts it back once the
// new pixels are up. A control that is not showing is left as it is.
class HeldDrawing {
public:
    explicit HeldDrawing(HWND control) : control_(control) {
        const LONG_PTR style = control ? GetWindowLongPtrW(control, GWL_STYLE) : 0;
        if (!(style & WS_VISIBLE)) return;
        caret_hidden_ = HideCaret(control) != FALSE;
        SetWindowLongPtrW(control, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VISIBLE));
        held_ = true;
    }
    ~HeldDrawing() {
        release();
        show_caret();
    }
    HeldDrawing(const HeldDrawing&) = delete;
    HeldDrawing& operator=(const HeldDrawing&) = delete;

    // Marks the control shown again; true when it had been held. Nothing is painted: the
    // caller paints or invalidates what changed.
    bool release() {
        if (!held_) return false;
        held_ = false;
        SetWindowLongPtrW(control_, GWL_STYLE, GetWindowLongPtrW(control_, GWL_STYLE) | WS_VISIBLE);
        return true;
    }
    void show_caret() {
        if (caret_hidden_) ShowCaret(control_);
        caret_hidden_ = false;
    }

private:
    HWND control_;
    bool held_ = false;
    bool caret_hidden_ = false;
};

}  // namespace rezui
