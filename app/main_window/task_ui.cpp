#include "app/main_window/task_ui.h"
#include "app/main_window/log_batch.h"

#include <commctrl.h>
#include <process.h>

#include <atomic>
#include <memory>
#include <system_error>

#include "app/app_state.h"
#include "app/common/job_feed.h"
#include "app/common/message_pump.h"
#include "app/common/log_text.h"
#include "app/common/pause_wait.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/main_window/messages.h"
#include "resources/resource.h"

namespace rezui {
namespace {

// The jobs' progress and log lines on their way to the main window: a state the jobs update
// and the window takes a few times a second, never one message per line or per file (posted
// messages go before input: a queue full of them would hold back the click on 停止).
JobFeed main_feed(100);
std::atomic<HWND> feed_window{nullptr};

// The feed, woken through the main window as it is now.
JobFeed& feed() {
    HWND w = app.main_window;
    if (feed_window.load() != w) {
        feed_window.store(w);
        main_feed.attach(w, WM_TASK_PROGRESS, ID_TIMER_FEED);
    }
    return main_feed;
}
void (*job_start_hook)() = nullptr;
void (*log_line_hook)(const std::wstring& text) = nullptr;

HWND progress_text() {
    return app.main_window ? GetDlgItem(app.main_window, IDC_PROGRESS_TEXT) : nullptr;
}

// The job's last progress text; while the job is paused the window says so before it.
std::wstring shown_progress_text;

void show_progress_text() {
    HWND t = progress_text();
    if (!t) return;
    const std::wstring text =
        app.busy && app.paused.load() ? (shown_progress_text.empty() ? L"已暂停" : L"已暂停：" + shown_progress_text)
                                      : shown_progress_text;
    SetWindowTextW(t, text.c_str());
}

void show_button(HWND button, bool enabled, bool shown) {
    if (!button) return;
    EnableWindow(button, enabled ? TRUE : FALSE);
    ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
}

void refresh_frame(HWND window) {
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

struct PumpJob {
    std::function<void()> job;
    std::atomic<long> done{0};
};

unsigned __stdcall pump_thread(void* param) {
    auto* p = static_cast<PumpJob*>(param);
    p->job();
    p->done.exchange(1);
    if (app.main_window) PostMessageW(app.main_window, WM_PUMP_DONE, 0, 0);
    return 0;
}

void append_log_lines(const std::wstring& lines, const std::wstring& last);
void show_progress(int percent, const std::wstring& text);

}  // namespace

bool on_interface_thread() {
    HWND w = app.main_window;
    return !w || GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId();
}

void run_on_interface_thread(std::function<void()> work) {
    if (on_interface_thread()) {
        work();
        return;
    }
    post_interface_work(std::move(work));
}

void post_interface_work(std::function<void()> work) {
    HWND w = app.main_window;
    auto* heap = new std::function<void()>(std::move(work));
    if (!w || !PostMessageW(w, WM_INTERFACE_WORK, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

void run_interface_work(LPARAM lparam) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    if (work && *work) (*work)();
}

void drop_interface_work(LPARAM lparam) { delete reinterpret_cast<std::function<void()>*>(lparam); }

namespace {
// The LogBatch objects alive (interface thread only).
int log_batches = 0;
}  // namespace

LogBatch::LogBatch() { ++log_batches; }

LogBatch::~LogBatch() {
    if (--log_batches == 0 && !app.busy) take_job_feed();
}

void append_log(const std::wstring& text) {
    // Stamped when said: a line keeps its own time however late the window takes it. While a
    // job runs, its lines go in batches a few times a second, also those of a job that runs
    // on this thread between pumped messages; otherwise a line goes in at once, after what
    // the jobs said before it (or with the rest of its batch).
    feed().say(text);
    if (on_interface_thread() && !app.busy && log_batches == 0) take_job_feed();
}

void take_job_feed() {
    JobFeed::News news;
    if (!feed().take(news)) return;
    if (!news.lines.empty() || news.dropped) {
        append_log_lines(log_text_of(news, true), news.lines.empty() ? std::wstring() : news.lines.back().text);
    }
    if (news.has_progress) show_progress(news.percent, news.text);
}

namespace {

// All lines in one go: one edit of the box however many lines a job said since the last look.
void append_log_lines(const std::wstring& lines, const std::wstring& last) {
    if (!app.log_box) return;
    // The edit control stops accepting text at its default limit; lift it as needed (the box
    // lets its oldest lines go long before this grows large).
    LRESULT len = SendMessageW(app.log_box, WM_GETTEXTLENGTH, 0, 0);
    LRESULT limit = SendMessageW(app.log_box, EM_GETLIMITTEXT, 0, 0);
    size_t need = static_cast<size_t>(len) + lines.size() + 1;
    if (static_cast<size_t>(limit) < need) SendMessageW(app.log_box, EM_SETLIMITTEXT, need * 2 + 65536, 0);
    append_log_text(app.log_box, lines);
    if (log_line_hook && !last.empty()) log_line_hook(last);
}

}  // namespace

void set_progress_marquee(bool on) {
    if (!on_interface_thread()) {
        run_on_interface_thread([on] { set_progress_marquee(on); });
        return;
    }
    HWND bar = app.progress_bar;
    if (!bar) return;
    LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    if (on) {
        if (!(style & PBS_MARQUEE)) {
            SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
            refresh_frame(bar);
        }
        SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
    } else if (style & PBS_MARQUEE) {
        SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
        SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
        refresh_frame(bar);
        SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        SendMessageW(bar, PBM_SETPOS, 0, 0);
        RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
}

void set_progress(int percent, const std::wstring& text) {
    if (!on_interface_thread()) {
        feed().progress(percent, text);
        return;
    }
    // Shown now: a state a job left earlier is older than this one.
    feed().forget_progress();
    show_progress(percent, text);
}

namespace {

void show_progress(int percent, const std::wstring& text) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (HWND bar = app.progress_bar) {
        set_progress_marquee(false);
        // Stepping back by one makes the bar jump instead of animating to the new value.
        if (percent == 100) {
            SendMessageW(bar, PBM_SETPOS, 99, 0);
            SendMessageW(bar, PBM_SETPOS, 100, 0);
        } else {
            SendMessageW(bar, PBM_SETPOS, percent + 1, 0);
            SendMessageW(bar, PBM_SETPOS, percent, 0);
        }
        RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    shown_progress_text = text;
    show_progress_text();
}

}  // namespace

void begin_busy() {
    app.busy = true;
    if (job_start_hook) job_start_hook();
    app.paused.exchange(false);
    app.cancel.exchange(false);
    notify_pause_change();
    show_button(app.pause_button, true, true);
    show_button(app.resume_button, false, true);
    show_button(app.cancel_button, true, true);
}

void set_job_start_hook(void (*hook)()) { job_start_hook = hook; }
void set_log_line_hook(void (*hook)(const std::wstring& text)) { log_line_hook = hook; }

void end_busy() {
    // The job's last lines go in before its end is told; its last step is over.
    take_job_feed();
    feed().forget_progress();
    app.busy = false;
    // The keys were on 停止 (or 暂停) when it was clicked; that button goes now, and the keys
    // go back to the list, so the arrows work at once without a click.
    HWND focus = GetFocus();
    const bool keys_on_task = focus && (focus == app.pause_button || focus == app.resume_button ||
                                        focus == app.cancel_button || focus == app.main_window);
    set_progress_marquee(false);
    show_button(app.pause_button, false, false);
    show_button(app.resume_button, false, false);
    show_button(app.cancel_button, false, false);
    if (keys_on_task && app.list_view && IsWindowVisible(app.list_view)) SetFocus(app.list_view);
    if (HWND bar = app.progress_bar) {
        SendMessageW(bar, PBM_SETPOS, 1, 0);
        SendMessageW(bar, PBM_SETPOS, 0, 0);
        RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    shown_progress_text = L"就绪";
    show_progress_text();
    // The window runs a hand-over that waited for this job, if any: asked by message, so
    // that the job layer (linked into programs that have no main window) stays free of it.
    if (app.main_window) PostMessageW(app.main_window, WM_RUN_HANDED_OVER, 0, 0);
}

namespace {

// Swaps which of two buttons can be pressed; the keys go from the one that goes grey to the
// other, so Enter and Tab keep working.
void swap_buttons(HWND from, HWND to) {
    if (to) EnableWindow(to, TRUE);
    if (from && GetFocus() == from && to) SetFocus(to);
    if (from) EnableWindow(from, FALSE);
}

}  // namespace

void pause_task() {
    app.paused.exchange(true);
    notify_pause_change();
    swap_buttons(app.pause_button, app.resume_button);
    show_progress_text();
}

void resume_task() {
    app.paused.exchange(false);
    notify_pause_change();
    swap_buttons(app.resume_button, app.pause_button);
    show_progress_text();
}

void stop_task() {
    app.cancel.exchange(true);
    app.paused.exchange(false);
    notify_pause_change();
    show_progress_text();
}

void wait_while_main_job_paused() {
    wait_while_paused([] { return app.paused.load(); }, [] { return app.cancel.load(); });
}

void clear_log() {
    if (!on_interface_thread()) {
        run_on_interface_thread([] { clear_log(); });
        return;
    }
    if (app.log_box) SetWindowTextW(app.log_box, L"");
}

void reset_progress_relay() {
    JobFeed::News ignored;
    feed().take(ignored);
}

void progress_received() { feed().wake_dropped(); }

bool post_progress(int percent, const std::wstring& text) {
    wait_while_main_job_paused();
    // The end of a step is shown at once.
    if (app.main_window) feed().progress(percent, text, percent >= 100);
    return !app.cancel.load();
}

void run_with_pump(std::function<void()> job) {
    PumpJob state;
    state.job = std::move(job);
    // The window is disabled before the job starts: a click taken between the start and
    // the disabling would reach a command while the job already runs.
    HWND w = app.main_window;
    if (w) EnableWindow(w, FALSE);
    uintptr_t h = _beginthreadex(nullptr, 0, pump_thread, &state, 0, nullptr);
    if (!h) {
        if (w) EnableWindow(w, TRUE);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    HANDLE thread = reinterpret_cast<HANDLE>(h);
    HeldQuit quit;
    // Waking on the thread's end as well covers a job that finishes without a main window to
    // post WM_PUMP_DONE to.
    pump_until([&state] { return state.done.load() != 0; }, thread, quit,
               [w](MSG& msg) { return msg.message == WM_PUMP_DONE || (w && IsDialogMessageW(w, &msg)); });
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (w) EnableWindow(w, TRUE);
    state.job = nullptr;
    quit.post_again();
}

}  // namespace rezui
