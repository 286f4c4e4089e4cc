// The one way a wait on the interface thread goes on handling the thread's messages while a
// job runs on a worker (a walk of the user's folders, the workers winding down, a job the
// window waits for): what is queued is handled as the message loop would, and a WM_QUIT is
// kept for the real message loop instead of being lost.
#pragma once

#include <windows.h>

#include <functional>

namespace rezui {

// A WM_QUIT taken from the queue by such a wait.
struct HeldQuit {
    bool seen = false;
    WPARAM code = 0;
    // Posts it again for the real message loop, if one came.
    void post_again() const;
};

// Interface thread: handles what waits in this thread's queue, then returns. handled, when
// set, is given each message first; true: it has been dealt with (or is to be dropped).
void pump_waiting_messages(HeldQuit& quit, const std::function<bool(MSG&)>& handled = {});

// Interface thread: handles this thread's messages as they come (as pump_waiting_messages)
// until done() holds. done() is asked after each batch, and whenever wake (a thread or an
// event; may be null) is signalled or look_ms have passed; between, the thread sleeps.
void pump_until(const std::function<bool()>& done, HANDLE wake, HeldQuit& quit,
                const std::function<bool(MSG&)>& handled = {}, DWORD look_ms = INFINITE);

}  // namespace rezui
