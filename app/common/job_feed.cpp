#include "app/common/job_feed.h"

#include <cwchar>
#include <utility>

namespace rezui {
namespace {

// A wake-up lost with its window (or removed unread) must not silence the job for good.
constexpr DWORD kLostAfterMs = 2000;

}  // namespace

void JobFeed::attach(HWND window, UINT message, UINT_PTR timer_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (window_ && ticking_) KillTimer(window_, timer_id_);
    // What was said for another window is not this one's to show.
    if (window != window_) {
        lines_.clear();
        dropped_ = 0;
        has_progress_ = false;
        text_.clear();
    }
    window_ = window;
    message_ = message;
    timer_id_ = timer_id;
    pending_ = false;
    ticking_ = false;
}

void JobFeed::say(std::wstring text) {
    Line line;
    GetLocalTime(&line.when);
    line.text = std::move(text);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    while (lines_.size() > max_waiting_) {
        lines_.pop_front();
        ++dropped_;
    }
    wake_locked(false);
}

void JobFeed::progress(int percent, std::wstring text, bool urgent) {
    std::lock_guard<std::mutex> lock(mutex_);
    has_progress_ = true;
    percent_ = percent;
    text_ = std::move(text);
    wake_locked(urgent);
}

void JobFeed::wake_locked(bool urgent) {
    if (!window_) return;
    const DWORD now = GetTickCount();
    if (pending_ && now - posted_at_ < kLostAfterMs) return;
    // Without a timer the wake-ups themselves keep to the interval.
    if (!timer_id_ && !urgent && posted_at_ && now - posted_at_ < interval_ms_) return;
    // While the timer runs it takes the news within the interval; a new phase goes at once.
    if (ticking_ && !urgent && now - posted_at_ < kLostAfterMs) return;
    if (PostMessageW(window_, message_, 0, 0)) {
        pending_ = true;
        posted_at_ = now;
    }
}

bool JobFeed::take(News& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return take_locked(out, false);
}

bool JobFeed::take_locked(News& out, bool step) {
    pending_ = false;
    const bool said = has_progress_ || !lines_.empty() || dropped_ > 0;
    const bool news = said || step;
    if (said) {
        out.has_progress = has_progress_;
        out.percent = percent_;
        out.text = std::move(text_);
        text_.clear();
        has_progress_ = false;
        out.lines.assign(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
        lines_.clear();
        out.dropped = dropped_;
        dropped_ = 0;
    }
    if (window_ && !timer_id_) {
        // The interval counts from the last take.
        posted_at_ = GetTickCount();
    } else if (window_) {
        // The timer runs on while news comes and stops at the first quiet tick; each tick
        // counts as a wake-up sent, so a line said right after it is not posted on its own.
        if (news && !ticking_) ticking_ = SetTimer(window_, timer_id_, interval_ms_, nullptr) != 0;
        if (!news && ticking_) {
            KillTimer(window_, timer_id_);
            ticking_ = false;
        }
        if (ticking_) posted_at_ = GetTickCount();
    }
    return news;
}

void JobFeed::forget_progress() {
    std::lock_guard<std::mutex> lock(mutex_);
    has_progress_ = false;
    text_.clear();
}

void JobFeed::wake_dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
}

std::wstring stamped_line(const JobFeed::Line& line) {
    wchar_t stamp[32];
    swprintf(stamp, 32, L"[%02d:%02d:%02d] ", line.when.wHour, line.when.wMinute, line.when.wSecond);
    return stamp + line.text;
}

std::wstring log_text_of(const JobFeed::News& news, bool stamped) {
    std::wstring text;
    if (news.dropped) text = L"…（另有 " + std::to_wstring(news.dropped) + L" 行日志未显示）\r\n";
    for (const JobFeed::Line& line : news.lines) {
        text += stamped ? stamped_line(line) : line.text;
        if (line.text.empty() || line.text.back() != L'\n') text += L"\r\n";
    }
    return text;
}

}  // namespace rezui
