// What a job thread tells its window: the latest percent and step text, the job's own latest
// step (its counters and names, when the window shows more than a bar: StepFeed), and the log
// lines it said, each stamped when said. The job only updates this state; the window takes
// everything new in one go, woken by at most one posted message at a time (sent at most every
// interval) and by a timer of its own that takes what came within the interval. However many
// files a job handles, the window's queue never holds more than one of these messages, so a
// click on 停止 is answered at once, and the lines reach the log box in batches, not one by one.
// Every window that runs a job has a feed of its own (the main window one for all its jobs).
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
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
    // A feed for window from the start (see attach).
    JobFeed(HWND window, UINT message, UINT_PTR timer_id, DWORD interval_ms = 100, size_t max_waiting = 4000)
        : JobFeed(interval_ms, max_waiting) {
        attach(window, message, timer_id);
    }
    JobFeed(const JobFeed&) = delete;
    JobFeed& operator=(const JobFeed&) = delete;

    // Interface thread: where the wake-ups go (message with wParam and lParam 0) and the
    // timer that takes what came within the interval (timer_id on window; 0: no timer, the
    // wake-ups then come at most every interval and what came after the last one waits for
    // the next). nullptr: none. What waits for another window is let go.
    void attach(HWND window, UINT message, UINT_PTR timer_id);
    // Interface thread: the window takes no more (its job has ended); its timer stops.
    void detach() { attach(nullptr, 0, 0); }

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

protected:
    // With mutex_ held: wakes the window for news just left.
    void wake_locked(bool urgent);
    // With mutex_ held: take() for a feed that also had news of its own (step).
    bool take_locked(News& out, bool step);

    std::mutex mutex_;

private:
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

// A feed that carries, beside the percent, text and lines, the job's latest Step: whatever
// else the window shows of it (counters, sizes, a phase). A step replaces the one before.
template <class Step>
class StepFeed : public JobFeed {
public:
    using JobFeed::JobFeed;

    // Any thread: the job's latest step; urgent skips the interval (a new phase).
    void offer(Step step, bool urgent = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = std::move(step);
        has_step_ = true;
        wake_locked(urgent);
    }

    // Interface thread: everything new; has_step tells whether step holds a new one.
    bool take(News& out, Step& step, bool& has_step) {
        std::lock_guard<std::mutex> lock(mutex_);
        has_step = has_step_;
        if (has_step_) {
            step = std::move(step_);
            step_ = Step{};
            has_step_ = false;
        }
        return take_locked(out, has_step);
    }
    // Interface thread, for a window that shows the step alone: true when a new one came.
    bool take(Step& step) {
        News ignored;
        bool has_step = false;
        take(ignored, step, has_step);
        return has_step;
    }

private:
    Step step_{};
    bool has_step_ = false;
};

// Stamped "[hh:mm:ss] " text of a line.
std::wstring stamped_line(const JobFeed::Line& line);
// The news' lines as they go into a log box, each ending a line ("\r\n" added to a line
// without one), stamped or not, after a note of the lines let go, if any.
std::wstring log_text_of(const JobFeed::News& news, bool stamped);

}  // namespace rezui
