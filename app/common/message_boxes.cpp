// The one message box and the boxes' owner: fitted to the screen, raised in front of the program's windows.
#include "app/common/message_boxes.h"

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "app/common/focus_keys.h"
#include "app/common/text_measure.h"
#include "archive/text/text_fit.h"
#include "archive/util.h"

namespace rezui {

namespace {

// A message box grows with its longest line: a long line first loses folders from the middle
// of its paths and is then broken into lines, so the box fits the screen and still tells the
// folder's and the file's names and the cause around them.
std::wstring fit_message_text(HWND owner, const std::wstring& text) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return text;
    HMONITOR monitor = MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return text;
    const int width = (info.rcWork.right - info.rcWork.left) / 2;
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    std::wstring out;
    {
        const TextMeasure measure(nullptr, font);
        for (size_t at = 0; at <= text.size();) {
            size_t stop = text.find(L'\n', at);
            if (stop == std::wstring::npos) stop = text.size();
            const std::wstring line = text.substr(at, stop - at);
            if (at > 0) out += L'\n';
            at = stop + 1;
            if (measure.width(line) <= width) {
                out += line;
                continue;
            }
            // A path in the line loses folders from its middle; what is still too wide (the
            // cause, the rest of the message) is wrapped, never cut off.
            const std::wstring shorter =
                rez::shorten_paths_in_middle(line, width, [&measure](const std::wstring& t) { return measure.width(t); });
            out += wrap_line(measure, shorter, width);
        }
    }
    if (font) DeleteObject(font);
    return out;
}

HWND waiting_popup_of(HWND window);

// The window a box belongs to and blocks: the top-level window it is asked for, or, while a
// modal dialog of that window has disabled it, the dialog in front of it. A box owned by a
// disabled window could not disable it, and would open behind the dialog.
HWND box_owner(HWND owner) {
    HWND window = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (!window || IsWindowEnabled(window)) return window;
    HWND popup = waiting_popup_of(window);
    return popup ? popup : window;
}

// The watches of this thread's dialog boxes, and the one hook that serves them all.
thread_local std::vector<std::function<void(HWND)>*> box_watches;
thread_local HHOOK box_watch_hook = nullptr;

LRESULT CALLBACK watch_boxes(int code, WPARAM wparam, LPARAM lparam) {
    const LRESULT next = CallNextHookEx(box_watch_hook, code, wparam, lparam);
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wparam);
        wchar_t cls[16] = {};
        GetClassNameW(box, cls, 16);
        if (std::wstring(cls) == L"#32770") {
            // A watch may end inside its own call (a box of its own): go over a copy.
            const std::vector<std::function<void(HWND)>*> watches = box_watches;
            for (std::function<void(HWND)>* watch : watches)
                if (std::find(box_watches.begin(), box_watches.end(), watch) != box_watches.end()) (*watch)(box);
        }
    }
    return next;
}

}  // namespace

int real_message_box(HWND asked_owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    HWND focus = GetFocus();
    HWND owner = box_owner(asked_owner);
    HWND window = owner;
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
        SetForegroundWindow(owner);
        BringWindowToTop(owner);
    }
    int answer = 0;
    {
        // The box comes up above every window of the program, its owner brought forward with
        // it: the user may have been looking at another window of ours (the main window
        // watching a job of the search window) when it opened.
        DialogBoxWatch to_front([brought = false](HWND box) mutable {
            if (brought) return;
            brought = true;
            SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        });
        // A box waits for the user: it comes to the front even when it answers work handed over
        // while another program had the foreground.
        answer = MessageBoxW(owner, fit_message_text(owner, text).c_str(), caption.c_str(), flags | MB_SETFOREGROUND);
    }
    // The window gets its keys back where they went before the question, not on whatever
    // the window system picks when the box goes (a read-only text with all of it selected).
    if (window && IsWindow(window) && (!focus || focus == window || IsChild(window, focus)))
        return_focus(window, focus);
    return answer;
}

DialogBoxWatch::DialogBoxWatch(std::function<void(HWND box)> on_box) : on_box_(std::move(on_box)) {
    if (box_watches.empty() && !box_watch_hook)
        box_watch_hook = SetWindowsHookExW(WH_CBT, watch_boxes, nullptr, GetCurrentThreadId());
    box_watches.push_back(&on_box_);
}

DialogBoxWatch::~DialogBoxWatch() {
    box_watches.erase(std::remove(box_watches.begin(), box_watches.end(), &on_box_), box_watches.end());
    if (box_watches.empty() && box_watch_hook) {
        UnhookWindowsHookEx(box_watch_hook);
        box_watch_hook = nullptr;
    }
}

namespace {

bool owned_by(HWND popup, HWND window) {
    for (HWND owner = GetWindow(popup, GW_OWNER); owner; owner = GetWindow(owner, GW_OWNER))
        if (owner == window) return true;
    return false;
}

// The visible, enabled window of the window's thread that it owns (directly or through a
// dialog it owns), the one that waits for the user; null when there is none.
HWND waiting_popup_of(HWND window) {
    HWND popup = GetLastActivePopup(window);
    if (popup && popup != window && IsWindowVisible(popup) && IsWindowEnabled(popup)) return popup;
    // A popup that never was active (it came up while another program had the foreground)
    // is not the last active one; a modal one has disabled the window.
    if (IsWindowEnabled(window)) return nullptr;
    struct Search {
        HWND window, found;
    } search{window, nullptr};
    EnumThreadWindows(
        GetWindowThreadProcessId(window, nullptr),
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (IsWindowVisible(candidate) && IsWindowEnabled(candidate) && owned_by(candidate, s->window))
                s->found = candidate;
            return s->found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

void raise_window(HWND window) {
    ShowWindow(window, SW_RESTORE);
    // While the window shows a box it is disabled: raising the window alone would put the
    // box behind it and leave the program looking frozen.
    HWND popup = waiting_popup_of(window);
    HWND front = popup ? popup : window;
    SetForegroundWindow(front);
    BringWindowToTop(front);
}

void raise_waiting_popup(HWND window) {
    if (window && waiting_popup_of(window)) raise_window(window);
}

}  // namespace rezui
