#include "app/common/message_pump.h"

namespace rezui {

void HeldQuit::post_again() const {
    if (seen) PostQuitMessage(static_cast<int>(code));
}

void pump_waiting_messages(HeldQuit& quit, const std::function<bool(MSG&)>& handled) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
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

}  // namespace rezui
