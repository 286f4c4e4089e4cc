#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <thread>

#include "app/app_state.h"
#include "app/common/job_feed.h"
#include "app/main_window/messages.h"
#include "app/main_window/task_ui.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "resources/resource.h"

namespace {

// A hidden window standing in for the main window: posted progress stays in its queue.
struct PostTarget {
    PostTarget() {
        window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        rezui::app.main_window = window;
        rezui::reset_progress_relay();
        drain();
    }
    ~PostTarget() {
        drain();
        rezui::app.main_window = nullptr;
        rezui::app.paused = false;
        rezui::app.cancel = false;
        DestroyWindow(window);
    }
    // Removes the queued wake-ups of the jobs' feed and returns how many there were.
    size_t drain() {
        size_t n = 0;
        MSG msg;
        while (PeekMessageW(&msg, window, rezui::WM_TASK_PROGRESS, rezui::WM_TASK_PROGRESS, PM_REMOVE)) {
            ++n;
            rezui::progress_received();
        }
        return n;
    }
    HWND window;
};

}  // namespace

// However fast a job reports and logs, one wake-up at most waits in the window's queue; the
// window takes the latest state and every line in one go.
TEST(TaskUi, JobReportsAndLinesWaitAsOneMessage) {
    PostTarget t;
    std::thread job([] {
        for (int i = 0; i < 3000; ++i) {
            rezui::post_progress(i % 100, L"step");
            rezui::append_log(L"line " + std::to_wstring(i));
        }
    });
    job.join();
    EXPECT_EQ(t.drain(), 1u);
    rezui::JobFeed feed(100, 1000);
    std::thread lines([&feed] {
        for (int i = 0; i < 2500; ++i) feed.say(L"l" + std::to_wstring(i));
        feed.progress(40, L"forty");
        feed.progress(41, L"forty-one");
    });
    lines.join();
    rezui::JobFeed::News news;
    ASSERT_TRUE(feed.take(news));
    EXPECT_TRUE(news.has_progress);
    EXPECT_EQ(news.percent, 41);
    EXPECT_EQ(news.text, L"forty-one");
    // The oldest lines beyond what waits at most are let go, and counted.
    ASSERT_EQ(news.lines.size(), 1000u);
    EXPECT_EQ(news.dropped, 1500u);
    EXPECT_EQ(news.lines.front().text, L"l1500");
    EXPECT_EQ(news.lines.back().text, L"l2499");
    rezui::JobFeed::News none;
    EXPECT_FALSE(feed.take(none));
}

// Lines a job thread says reach the log in order, each stamped, and the log keeps only its
// last part once it has grown large.
TEST(TaskUi, LinesOfAJobThreadReachTheLogInOrderAndTheLogStaysBounded) {
    h4test::MainWindow w;
    std::thread job([] {
        for (int i = 0; i < 20000; ++i) rezui::append_log(L"job line " + std::to_wstring(i) + std::wstring(20, L'.'));
    });
    job.join();
    ASSERT_TRUE(h4test::pump_until([] { return h4test::log_has(L"job line 19999"); }));
    const std::wstring text = h4test::log_text();
    EXPECT_LE(text.size(), 200000u + 64);
    const size_t a = text.find(L"job line 19000."), b = text.find(L"job line 19999.");
    ASSERT_NE(a, std::wstring::npos);
    EXPECT_LT(a, b);
    EXPECT_EQ(text.find(L"job line 0."), std::wstring::npos);
    ASSERT_GE(b, 11u);  // each line stamped "[hh:mm:ss] "
    EXPECT_EQ(text[b - 11], L'[');
    EXPECT_EQ(text[b - 2], L']');
}

TEST(TaskUi, PausedRelayWaitsForResumeOrCancel) {
    PostTarget t;
    for (bool cancel : {false, true}) {
        rezui::app.paused = true;
        rezui::app.cancel = false;
        std::atomic<int> result{-1};
        std::thread worker([&] { result = rezui::post_progress(10, L"w") ? 1 : 0; });
        Sleep(150);
        EXPECT_EQ(result.load(), -1);  // still waiting
        if (cancel)
            rezui::app.cancel = true;
        else
            rezui::app.paused = false;
        worker.join();
        EXPECT_EQ(result.load(), cancel ? 0 : 1);
        rezui::app.paused = false;
        rezui::app.cancel = false;
        t.drain();
    }
}

TEST(TaskUi, ProgressBarClampsAndBusyStateDrivesTheButtons) {
    h4test::MainWindow w;
    rezui::set_progress(150, L"t");
    EXPECT_EQ(SendMessageW(rezui::app.progress_bar, PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(rezui::get_window_text(GetDlgItem(w.hwnd(), IDC_PROGRESS_TEXT)), L"t");
    rezui::set_progress(-5, L"u");
    EXPECT_EQ(SendMessageW(rezui::app.progress_bar, PBM_GETPOS, 0, 0), 0);

    rezui::app.cancel = true;
    rezui::begin_busy();
    EXPECT_TRUE(rezui::app.busy);
    EXPECT_FALSE(rezui::app.cancel.load());
    EXPECT_TRUE(IsWindowEnabled(rezui::app.pause_button));
    EXPECT_FALSE(IsWindowEnabled(rezui::app.resume_button));
    EXPECT_TRUE(IsWindowEnabled(rezui::app.cancel_button));
    EXPECT_TRUE(GetWindowLongPtrW(rezui::app.cancel_button, GWL_STYLE) & WS_VISIBLE);

    // Pause, then Stop: Stop clears pause and leaves the buttons as they are.
    w.command(IDM_PAUSE);
    EXPECT_TRUE(rezui::app.paused.load());
    EXPECT_FALSE(IsWindowEnabled(rezui::app.pause_button));
    EXPECT_TRUE(IsWindowEnabled(rezui::app.resume_button));
    w.command(IDM_STOP);
    EXPECT_TRUE(rezui::app.cancel.load());
    EXPECT_FALSE(rezui::app.paused.load());
    EXPECT_FALSE(IsWindowEnabled(rezui::app.pause_button));
    EXPECT_TRUE(IsWindowEnabled(rezui::app.resume_button));

    rezui::end_busy();
    EXPECT_FALSE(rezui::app.busy);
    EXPECT_FALSE(GetWindowLongPtrW(rezui::app.cancel_button, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(rezui::get_window_text(GetDlgItem(w.hwnd(), IDC_PROGRESS_TEXT)), L"就绪");
}

TEST(TaskUi, LogKeepsGrowingPastTheEditDefaultLimit) {
    h4test::MainWindow w;
    std::wstring line(100, L'x');
    for (int i = 0; i < 600; ++i) rezui::append_log(line + std::to_wstring(i));  // ~70000 characters
    std::wstring text = h4test::log_text();
    EXPECT_GT(text.size(), 60000u);
    EXPECT_NE(text.find(line + L"599\r\n"), std::wstring::npos);
    // The status bar's middle part shows the last line, shortened to fit with "…".
    const std::wstring shown = h4test::status_part(1);
    EXPECT_TRUE(shown == line + L"599" || (shown.size() > 1 && shown.back() == L'\u2026' &&
                                           (line + L"599").rfind(shown.substr(0, shown.size() - 1), 0) == 0))
        << rez::to_utf8(shown);
    EXPECT_EQ(text.substr(0, 1), L"[");
    EXPECT_EQ(text.substr(9, 2), L"] ");
}

TEST(TaskUi, LogWithoutLogBoxTouchesNothing) {
    h4test::MainWindow w;
    SendMessageW(rezui::app.status_bar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(L"before"));
    HWND saved = rezui::app.log_box;
    rezui::app.log_box = nullptr;
    rezui::append_log(L"lost");
    rezui::app.log_box = saved;
    EXPECT_EQ(h4test::status_part(1), L"before");
}

namespace jobthread {
DWORD ui_thread = 0;
std::atomic<int> hook_calls_off_ui{0};
void recording_hook(const std::wstring& text) {
    if (GetCurrentThreadId() != ui_thread) hook_calls_off_ui.fetch_add(1);
    rezui::set_status_part1(text);
}
}  // namespace jobthread

// A job thread logs line after line and sets status texts while the interface thread changes
// the status bar itself: every line reaches the log in order, and the window's strings and
// controls are only ever touched on the interface thread.
TEST(TaskUi, LinesAndStatusTextsFromAJobThreadAreHandedToTheInterfaceThread) {
    h4test::MainWindow w;
    jobthread::ui_thread = GetCurrentThreadId();
    jobthread::hook_calls_off_ui = 0;
    rezui::set_log_line_hook(jobthread::recording_hook);
    constexpr int kLines = 2000;
    std::atomic<bool> done{false};
    std::thread job([&] {
        for (int i = 0; i < kLines; ++i) {
            rezui::append_log(L"job line " + std::to_wstring(i) + L" of the job thread");
            if (i % 100 == 0) rezui::set_status_bar_text(L"job status " + std::to_wstring(i));
            if (i % 250 == 0) rezui::set_progress(i * 100 / kLines, L"job progress");
        }
        done.store(true);
    });
    int round = 0;
    while (!done.load()) {
        rezui::set_status_bar_text(L"interface status " + std::to_wstring(round++));
        rezui::set_status_part1(L"interface line " + std::to_wstring(round));
        h4test::pump();
    }
    job.join();
    const std::wstring last = L"job line " + std::to_wstring(kLines - 1) + L" of the job thread";
    ASSERT_TRUE(h4test::pump_until([&] { return h4test::log_has(last); }));
    h4test::pump();
    EXPECT_EQ(jobthread::hook_calls_off_ui.load(), 0);
    const std::wstring text = h4test::log_text();
    size_t at = 0;
    for (int i = 0; i < kLines; ++i) {
        const size_t found = text.find(L"job line " + std::to_wstring(i) + L" of", at);
        ASSERT_NE(found, std::wstring::npos) << "line " << i << " missing or out of order";
        at = found;
    }
    EXPECT_NE(h4test::status_part(1).find(L"job line " + std::to_wstring(kLines - 1)), std::wstring::npos)
        << rez::to_utf8(h4test::status_part(1));
}

TEST(TaskUi, RunWithPumpKeepsTheWindowResponsiveAndTheQuit) {
    h4test::MainWindow w;
    DWORD ui_thread = GetCurrentThreadId();
    bool ran = false;
    bool disabled_meanwhile = false;
    rezui::run_with_pump([&] {
        disabled_meanwhile = !IsWindowEnabled(rezui::app.main_window);
        // A log line from the job thread is delivered by the pumping UI thread.
        rezui::append_log(L"from job");
        PostThreadMessageW(ui_thread, WM_QUIT, 7, 0);
        Sleep(50);
        ran = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(disabled_meanwhile);
    EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
    EXPECT_NE(h4test::log_text().find(L"from job"), std::wstring::npos);
    MSG msg;
    bool quit = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 7u);
        }
    }
    EXPECT_TRUE(quit) << "run_with_pump swallowed WM_QUIT";
}
