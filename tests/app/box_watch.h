// Watches for a real message box of this thread while a test runs the program's own code
// (the box runs its own message loop): once the box is up it notes what the user would meet
// (is it in front, above every window of the program, which windows it leaves usable) and
// answers it with a real key press.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "app/common/window_helpers.h"

namespace boxwatch {

struct Seen {
    bool shown = false;
    bool in_front = false;        // the foreground window
    bool above_ours = false;      // no window of the program lies over it
    std::wstring text;
    HWND owner = nullptr;
    std::vector<bool> enabled;    // the windows asked about, while it waited
    bool answered_by_key = false;  // the key closed it (else it had to be closed for the test)
};

inline std::wstring needle;
inline std::vector<HWND> asked;
inline std::vector<WORD> answer_keys;
inline UINT fallback_command = IDCANCEL;
inline Seen seen;
inline DWORD first_seen = 0, key_sent = 0;
inline HWND box_found = nullptr;

inline std::wstring box_text(HWND box) { return rezui::get_window_text(GetDlgItem(box, 0xFFFF)); }

inline HWND find_box() {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(window, cls, 16);
            if (std::wstring(cls) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            if (box_text(window).find(needle) == std::wstring::npos) return TRUE;
            reinterpret_cast<Search*>(out)->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The first visible captioned window of this thread from the top of the screen's order.
inline HWND top_window_of_ours() {
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (!IsWindowVisible(h) || GetWindowThreadProcessId(h, nullptr) != GetCurrentThreadId()) continue;
        if ((GetWindowLongW(h, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) return h;
    }
    return nullptr;
}

inline void press(const std::vector<WORD>& keys) {
    std::vector<INPUT> input;
    for (WORD key : keys) {
        INPUT down{}, up{};
        down.type = up.type = INPUT_KEYBOARD;
        down.ki.wVk = up.ki.wVk = key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(down);
        input.push_back(up);
    }
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

inline void CALLBACK tick(HWND, UINT, UINT_PTR timer, DWORD) {
    const DWORD now = GetTickCount();
    if (key_sent) {
        if (!IsWindow(box_found) || !IsWindowVisible(box_found)) {
            seen.answered_by_key = true;
            KillTimer(nullptr, timer);
        } else if (now - key_sent > 5000) {
            PostMessageW(box_found, WM_COMMAND, fallback_command, 0);
            KillTimer(nullptr, timer);
        }
        return;
    }
    HWND box = find_box();
    if (!box) return;
    if (!first_seen) first_seen = now;
    // The box is given the time the window system takes to bring it forward; a box that is
    // still behind after that stays behind for the user too.
    const bool front = GetForegroundWindow() == box && top_window_of_ours() == box;
    if (!front && now - first_seen < 3000) return;
    box_found = box;
    seen.shown = true;
    seen.in_front = GetForegroundWindow() == box;
    seen.above_ours = top_window_of_ours() == box;
    seen.text = box_text(box);
    seen.owner = GetWindow(box, GW_OWNER);
    seen.enabled.clear();
    for (HWND w : asked) seen.enabled.push_back(IsWindowEnabled(w) != FALSE);
    press(answer_keys);
    key_sent = now ? now : 1;
}

// Starts watching for the next box whose text holds text_part; keys answer it.
inline UINT_PTR watch(const std::wstring& text_part, const std::vector<HWND>& windows, std::vector<WORD> keys,
                      UINT fallback) {
    needle = text_part;
    asked = windows;
    answer_keys = std::move(keys);
    fallback_command = fallback;
    seen = Seen{};
    first_seen = key_sent = 0;
    box_found = nullptr;
    return SetTimer(nullptr, 0, 30, tick);
}

}  // namespace boxwatch
