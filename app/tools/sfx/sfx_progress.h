// The steps of a self-extractor's extraction on their way from the worker to the window
// (the main program's self-extract window and the runner's). The worker adds each step;
// the window is sent a message only when none is on its way and the last take is older
// than a short gap, and takes every step added since; a timer of the window takes what
// came within the gap. A run of many small files thus never floods the window's queue: a
// click on the close box, which the window gets only after the messages posted before
// it, is answered at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace rezui {

class SfxProgressBox {
public:
    // How often the window's timer takes the steps while an extraction runs.
    static constexpr unsigned kTakeEveryMs = 250;

    struct Steps {
        int percent = 0;
        std::wstring status;  // the latest step
        std::wstring lines;   // every new step since the last take, one a line, no line end after the last
    };

    // The worker's side: records a step. The extraction reports a file before, during (per
    // chunk of a large one) and after writing it, always with the same text: a text equal
    // to the last one moves the bar only, so the log holds each file once. True when the
    // caller is to post the window's message (and to call post_failed() if that fails).
    // member, when given, tells two members of one name apart: a new member is a new line.
    bool add(int percent, const std::wstring& text, uintptr_t member = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        percent_ = percent;
        fresh_ = true;
        if (!text.empty() && (text != status_ || member != member_)) {
            status_ = text;
            member_ = member;
            if (!lines_.empty()) lines_ += L"\r\n";
            lines_ += text;
        }
        if (posted_ || Clock::now() - taken_at_ < kGap) return false;
        posted_ = true;
        return true;
    }
    void post_failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_ = false;
    }

    // The window's side: the steps added since the last take; false when there were none.
    bool take(Steps& steps) {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_ = false;
        taken_at_ = Clock::now();
        if (!fresh_) return false;
        steps.percent = percent_;
        steps.status = status_;
        steps.lines = std::move(lines_);
        lines_.clear();
        fresh_ = false;
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kGap{200};

    std::mutex mutex_;
    int percent_ = 0;
    std::wstring status_;
    uintptr_t member_ = 0;
    std::wstring lines_;
    bool fresh_ = false;  // steps added since the last take
    bool posted_ = false;
    Clock::time_point taken_at_{};
};

}  // namespace rezui
