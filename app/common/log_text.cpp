// Appending to a log box. Kept apart from the other window helpers: the job layer's log
// (task_ui) and the self-extracting runner need only this.
#include "app/common/log_text.h"

#include <windows.h>

#include <memory>
#include <type_traits>

#include "app/common/held_drawing.h"

namespace rezui {
namespace {

struct WindowDcRelease {
    HWND window;
    void operator()(HDC dc) const { ReleaseDC(window, dc); }
};
struct MemoryDcDelete {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct GdiObjectDelete {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using WindowDc = std::unique_ptr<std::remove_pointer_t<HDC>, WindowDcRelease>;
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDelete>;
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDelete>;
using Region = std::unique_ptr<std::remove_pointer_t<HRGN>, GdiObjectDelete>;

// Keeps a bitmap selected into a memory DC for the life of this object.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~Selected() { SelectObject(dc_, old_); }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// Paints the box's client area off screen and puts it up with a single blit, so that no
// screen update can fall between the background and the lines drawn over it. False where
// the box could not be painted so (no room, no memory): the caller paints it as usual.
bool paint_client_whole(HWND box) {
    RECT rc{};
    if (!GetClientRect(box, &rc) || rc.right <= 0 || rc.bottom <= 0) return false;
    WindowDc dc(GetDC(box), WindowDcRelease{box});
    if (!dc) return false;
    MemoryDc memory(CreateCompatibleDC(dc.get()));
    Bitmap bitmap(CreateCompatibleBitmap(dc.get(), rc.right, rc.bottom));
    if (!memory || !bitmap) return false;
    {
        Selected selected(memory.get(), bitmap.get());
        SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.get()), PRF_CLIENT | PRF_ERASEBKGND);
        BitBlt(dc.get(), 0, 0, rc.right, rc.bottom, memory.get(), 0, 0, SRCCOPY);
    }
    ValidateRect(box, nullptr);
    return true;
}

// Repaints the box's border and scroll bar, leaving its client area as it is: the region
// given is the window less its client area, in client coordinates.
void paint_frame(HWND box) {
    RECT window{}, client{};
    POINT origin{0, 0};
    if (!GetWindowRect(box, &window) || !GetClientRect(box, &client) || !ClientToScreen(box, &origin)) return;
    OffsetRect(&window, -origin.x, -origin.y);
    Region frame(CreateRectRgnIndirect(&window));
    Region inside(CreateRectRgnIndirect(&client));
    if (!frame || !inside || CombineRgn(frame.get(), frame.get(), inside.get(), RGN_DIFF) == ERROR) return;
    RedrawWindow(box, nullptr, frame.get(), RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
}

// True while a window of any program lies over part of the box: the box's top-level
// window is not the topmost there.
bool covered(HWND box) {
    RECT rc{};
    if (!GetWindowRect(box, &rc)) return false;
    for (HWND above = GetWindow(GetAncestor(box, GA_ROOT), GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
        RECT r{};
        if (IsWindowVisible(above) && GetWindowRect(above, &r) && IntersectRect(&r, &r, &rc)) return true;
    }
    return false;
}

// The oldest lines go once the box holds more than this, down to three quarters of it, so
// that appending costs the same at the end of a job of many files as at its start.
constexpr int kShownLogLimit = 200000;

void drop_oldest_lines(HWND box) {
    const int length = GetWindowTextLengthW(box);
    if (length <= kShownLogLimit) return;
    const int cut_at = length - kShownLogLimit * 3 / 4;
    const LRESULT line = SendMessageW(box, EM_LINEFROMCHAR, static_cast<WPARAM>(cut_at), 0);
    LRESULT cut = SendMessageW(box, EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0);
    if (cut <= 0 || cut > length) cut = cut_at;
    SendMessageW(box, EM_SETSEL, 0, cut);
    SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

void insert_at_end(HWND box, const std::wstring& text) {
    drop_oldest_lines(box);
    const WPARAM end = static_cast<WPARAM>(GetWindowTextLengthW(box));
    SendMessageW(box, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

}  // namespace

// The edit control scrolls by moving its pixels up at once and paints the lines it uncovered
// afterwards, in separate drawing steps. The window system pushes a window's drawing to the
// screen at moments of its own choosing, and one that falls between those steps shows the
// last lines twice over a blank line. So the box takes the text with its drawing held (it is
// marked hidden meanwhile: the control draws nothing then, which not every platform's
// WM_SETREDRAW ensures), and then shows its new state in one piece: the client area in one
// blit, the scroll bar after it.
void append_log_text(HWND box, const std::wstring& text) {
    if (!box || text.empty()) return;
    // A box with another window over it is painted as the control paints itself: what the
    // one blit drew there would never reach the display, not even once the window is gone.
    if (covered(box)) {
        insert_at_end(box, text);
        UpdateWindow(box);
        return;
    }
    // The caret is taken off where it stands now, before the text moves it, and put back
    // once the new pixels are up. Taken off later, it would be drawn a second time where the
    // held box moved it.
    HeldDrawing held(box);
    insert_at_end(box, text);
    if (!held.release()) return;
    const bool painted = IsWindowVisible(box) && paint_client_whole(box);
    held.show_caret();
    if (!IsWindowVisible(box)) return;
    if (!painted) {
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
        return;
    }
    // The border and the scroll bar, whose thumb moved while drawing was held.
    paint_frame(box);
}

}  // namespace rezui
