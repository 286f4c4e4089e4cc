// How long the interface thread keeps a posted message waiting: a thread of its own posts a
// probe to a window, waits until the window's thread has taken it from its queue (noted by a
// message hook on that thread) and posts the next a little later. The longest wait is what a
// click would have waited behind the window's queue or inside one long message, whichever.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace probe {

class PostedProbe {
public:
    static constexpr UINT kMessage = WM_APP + 0x3A7;

    // Hooks the calling thread (the window's) and starts posting to window; with from, only
    // once from() has held (what comes before it is not the work watched).
    explicit PostedProbe(HWND window, std::function<bool()> from = {}) {
        posted_at_.store(0);
        longest_.store(0);
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, on_get, nullptr, GetCurrentThreadId());
        thread_ = std::thread([this, window, from = std::move(from)] {
            bool begun = !from;
            while (!over_.load()) {
                if (!begun) {
                    begun = from();
                    if (!begun) Sleep(20);
                    continue;
                }
                const ULONGLONG posted = posted_at_.load();
                const ULONGLONG now = GetTickCount64();
                if (posted == 0) {
                    Sleep(20);
                    posted_at_.store(GetTickCount64());
                    if (!PostMessageW(window, kMessage, 0, 0)) posted_at_.store(0);
                    continue;
                }
                note(now - posted);  // still waiting: the wait so far counts already
                Sleep(5);
            }
        });
    }
    ~PostedProbe() { stop(); }
    PostedProbe(const PostedProbe&) = delete;
    PostedProbe& operator=(const PostedProbe&) = delete;

    void stop() {
        over_.store(true);
        if (thread_.joinable()) thread_.join();
        if (hook_) UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
    }
    // The longest a probe waited, in milliseconds.
    static ULONGLONG longest_ms() { return longest_.load(); }

private:
    static void note(ULONGLONG waited) {
        ULONGLONG seen = longest_.load();
        while (waited > seen && !longest_.compare_exchange_weak(seen, waited)) {
        }
    }
    static LRESULT CALLBACK on_get(int code, WPARAM wparam, LPARAM lparam) {
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (code == HC_ACTION && wparam == PM_REMOVE && m->message == kMessage) {
            const ULONGLONG posted = posted_at_.load();
            if (posted) note(GetTickCount64() - posted);
            posted_at_.store(0);
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    static inline std::atomic<ULONGLONG> posted_at_{0};
    static inline std::atomic<ULONGLONG> longest_{0};
    HHOOK hook_ = nullptr;
    std::atomic<bool> over_{false};
    std::thread thread_;
};

}  // namespace probe
