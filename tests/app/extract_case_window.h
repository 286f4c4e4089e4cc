// What the main window told of an extraction case (tests/extract_cases.h): the boxes shown
// (a warning or an error icon is a failure), the status text and the log lines added since
// the case began; and the click on a window's stop that a stop case asks for.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "extract_cases.h"
#include "main_window_fixture.h"
#include "stop_clicks.h"

namespace h4test {

inline qvltest::RoadTold told_by_window(size_t log_from = 0) {
    qvltest::RoadTold told;
    for (const Box& box : boxes) {
        told.words += box.caption + L"\n" + box.text + L"\n";
        // A question put to the user (whether to stop) tells nothing of how the run ended.
        if ((box.flags & MB_TYPEMASK) == MB_YESNO) continue;
        if (qvltest::said_done(box.caption) || qvltest::said_done(box.text)) told.done = true;
        const UINT icon = box.flags & MB_ICONMASK;
        // A warning that the run was stopped tells a stop, not a failure.
        if (icon == MB_ICONERROR || (icon == MB_ICONWARNING && !qvltest::said_stopped(box.caption)))
            told.failure = true;
    }
    const std::wstring status = rezui::get_window_text(GetDlgItem(rezui::app.main_window, IDC_PROGRESS_TEXT));
    if (qvltest::said_done(status)) told.done = true;
    const std::wstring log = log_text();
    told.words += status + L"\n" + (log_from < log.size() ? log.substr(log_from) : L"");
    told.stopped = qvltest::said_stopped(status) || qvltest::said_stopped(log_from < log.size() ? log.substr(log_from) : L"");
    return told;
}

// For a stop case: a real mouse click on the button control() gives, once a member is being
// written in target. Nothing for the other cases. window is raised and kept on top so that
// the click reaches it.
class CaseStopClick {
public:
    CaseStopClick(const qvltest::ExtractCase& c, const std::wstring& target, HWND window, std::function<HWND()> control) {
        if (!c.stop) return;
        if (window) {
            ShowWindow(window, SW_SHOWNORMAL);
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            rezui::raise_window(window);
        }
        auto over = over_;
        // The member's first chunk is on disk when the job first looks between two: from
        // there it is slowed until the window has handled the stop (or the run is over).
        HWND stop = control();
        answer_ = std::make_unique<stopclick::Answer>(window, stop ? GetDlgCtrlID(stop) : 0, L"");
        slow_ = std::make_unique<stopclick::SlowInsideAFile>(
            0, [over] { return over->load() || stopclick::Answer::at.load() != 0; });
        clicker_ = std::make_unique<stopclick::ClickWhen>(
            [target, over] { return over->load() || qvltest::writing_a_member(target); },
            [over, control] { return over->load() ? nullptr : control(); },
            [over] { return over->load() || stopclick::Answer::at.load() != 0; });
    }
    // After the run: the click went in (a run that ended before it is a fault of the test's
    // timing, told as such).
    void expect_clicked() {
        if (!clicker_) return;
        over_->store(true);
        clicker_->join();
        EXPECT_NE(clicker_->clicked_at.load(), 0u) << "the stop was never clicked inside the member";
    }
    ~CaseStopClick() {
        over_->store(true);
    }

private:
    std::shared_ptr<std::atomic<bool>> over_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<stopclick::Answer> answer_;
    std::unique_ptr<stopclick::SlowInsideAFile> slow_;
    std::unique_ptr<stopclick::ClickWhen> clicker_;
};

}  // namespace h4test
