// What a job thread tells its window: the latest percent and step text, and the log lines it
// said, each stamped when said. The job only updates this state; the window takes everything
// new in one go, woken by at most one posted message at a time (sent at most every interval)
// and by a timer of its own that takes what came within the interval. However many files a
// job handles, the window's queue never holds more than one of these messages, so a click on
// 停止 is answered at once, and the lines reach the log box in batches, not one by one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace rezui {

class JobFeed {
public:
    struct Line {
        SYSTEMTIME when{};
        std::wstring text;
    };
    // Everything said since the last take.
    struct News {
        bool has_progress = false;
        int percent = 0;
        std::wstring text;
        std::vector<Line> lines;
        size_t dropped = 0;  // lines said beyond what waits at most, the oldest first
    };

    // Lines beyond max_waiting that the window has not taken yet are let go, the oldest first
    // (the shown log keeps only its last part anyway); the window is told how many.
    explicit JobFeed(DWORD interval_ms = 100, size_t max_waiting = 4000)
        : interval_ms_(interval_ms), max_waiting_(max_waiting) {}
    JobFeed(const JobFeed&) = delete;
    JobFeed& operator=(const JobFeed&) = delete;

    // Interface thread: where the wake-ups go (message with wParam and lParam 0) and the
    // timer that takes what came within the interval (timer_id on window). nullptr: none.
    // What waits for another window is let go.
    void attach(HWND window, UINT message, UINT_PTR timer_id);

    // Any thread. A line of the log, stamped now.
    void say(std::wstring text);
    // Any thread. The latest percent and step text; urgent skips the interval (a new phase).
    void progress(int percent, std::wstring text, bool urgent = false);

    // Interface thread, on the message or the timer: everything new; false when nothing
    // came. Keeps the timer running while news comes, stops it when none did.
    bool take(News& out);
    // Interface thread: the window showed a newer state itself; a waiting percent is old.
    void forget_progress();
    // Interface thread: the wake-up message was removed unread (the window is going).
    void wake_dropped();

private:
    void wake_locked(bool urgent);

    std::mutex mutex_;
    HWND window_ = nullptr;
    UINT message_ = 0;
    UINT_PTR timer_id_ = 0;
    DWORD interval_ms_;
    size_t max_waiting_;
    bool has_progress_ = false;
    int percent_ = 0;
    std::wstring text_;
    std::deque<Line> lines_;
    size_t dropped_ = 0;
    bool pending_ = false;   // a wake-up is on its way
    bool ticking_ = false;   // the window's timer runs
    DWORD posted_at_ = 0;
};

// Stamped "[hh:mm:ss] " text of a line.
std::wstring stamped_line(const JobFeed::Line& line);

}  // namespace rezui
