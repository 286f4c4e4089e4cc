/*
 * Drains the interface thread's queue during a wait, dispatching each message as a message loop
 * would. A WM_QUIT is held back in a HeldQuit, and post_again re-posts it once the wait ends so
 * the real loop still exits.
 */
#include "app/common/message_pump.h"

namespace rezui {

void HeldQuit::post_again() const {
    if (seen) PostQuitMessage(static_cast<int>(code));
}

void pump_waiting_messages(HeldQuit& quit, const std::function<bool(MSG&)>& handled) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A later WM_QUIT overwrites the code of an earlier one, so only one is kept.
        if (msg.message == WM_QUIT) {
            quit.seen = true;
            quit.code = msg.wParam;
            continue;
        }
        if (handled && handled(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void pump_until(const std::function<bool()>& done, HANDLE wake, HeldQuit& quit,
                const std::function<bool(MSG&)>& handled, DWORD look_ms) {
    for (;;) {
        pump_waiting_messages(quit, handled);
        if (done()) return;
        if (wake)
            MsgWaitForMultipleObjects(1, &wake, FALSE, look_ms, QS_ALLINPUT);
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, look_ms, QS_ALLINPUT);
    }
}

}  // namespace rezui
