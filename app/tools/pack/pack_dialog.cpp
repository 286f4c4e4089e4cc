#include "app/tools/pack/pack_dialog.h"

#include <commctrl.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>

#include "app/common/dialog_look.h"
#include "app/common/job_feed.h"
#include "app/common/job_end.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/handover_queue.h"
#include "app/operations/open_save/open_archive.h"
#include "app/tools/pack/pack_job.h"
#include "archive/extract/extract_names.h"
#include "archive/extract/extract_plan.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {
namespace {

struct PackJob {
    std::vector<std::wstring> sources;
    std::wstring output;
    std::wstring placed;  // the job's: where the archive went, read once it has ended
    std::wstring error;
    bool ok = false;
};

// The job's latest step; its log text goes to the dialog as lines of the feed.
struct PackStep {
    int percent = 0;
    int done = 0;
    int total = 0;
    bool save_phase = false;
    uint64_t bytes_done = 0, bytes_total = 0;
    std::wstring current;
};
using PackFeed = StepFeed<PackStep>;

// A pack or extract dialog asked for while another one is up: it runs when that one has
// closed, in the order asked.
struct DialogRequest {
    int mode = 0;  // 0 pack, 1 extract
    HWND owner = nullptr;
    std::wstring archive, destination;
    bool deferred = false;  // asked while another dialog was up
    // The extraction goes into the first free folder named like destination, looked for
    // when its dialog runs: a request that waited must not take a folder that the ones
    // before it have made since it was asked for.
    bool free_folder = false;
};

struct RateSample {
    ULONGLONG tick;
    uint64_t bytes;  // done by then
};

enum Phase { kCollecting = 0, kRunning = 1, kFinished = 2 };

// One dialog at a time, so its state is process-wide; the UI thread owns all of it (the job
// shares the feed).
struct PackDialogState {
    std::vector<std::wstring> pending;
    bool showing = false;
    int mode = 0;  // 0 pack, 1 extract
    int phase = kCollecting;
    std::shared_ptr<PackFeed> feed;  // the dialog's, made when it opens
    PackJob* job = nullptr;
    std::thread worker;
    ULONGLONG opened_at = 0;
    int last_count = 0;
    int stable_ticks = 0;
    std::vector<RateSample> samples;
    bool save_phase_shown = false;  // the phase the rate samples belong to
    int shown_done = 0, shown_total = 0;  // the counter as last shown
    HFONT bold_font = nullptr;
    std::wstring archive, destination;
    // The folder a finished extraction shows in Explorer once the user has closed the
    // dialog that tells how it ended, so that Explorer's window never covers it.
    std::wstring explore_after;
};

PackDialogState state;
std::deque<DialogRequest> queued_dialogs;
// How often the dialog takes what its job said while news comes.
constexpr DWORD kProgressTimerMs = 200;

bool extracting() { return state.mode == 1; }

void set_item(HWND dialog, int id, const std::wstring& text) { SetDlgItemTextW(dialog, id, text.c_str()); }

void enable_item(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

void show_item(HWND dialog, int id, bool on) { ShowWindow(GetDlgItem(dialog, id), on ? SW_SHOW : SW_HIDE); }

void reset_progress_record(HWND dialog) {
    if (state.feed) state.feed->detach();
    state.feed = std::make_shared<PackFeed>(dialog, WM_PACK_PROGRESS, ID_TIMER_PROGRESS, kProgressTimerMs);
    state.samples.clear();
    state.save_phase_shown = false;
    state.shown_done = state.shown_total = 0;
}

struct ThreadArgs {
    HWND dialog;
    PackJob* job;
    std::shared_ptr<PackFeed> feed;
};

// The job's steps and log text go to the feed; the dialog takes them a few times a second.
PackProgressFn progress_for(const std::shared_ptr<PackFeed>& feed) {
    return [feed](int percent, int done, int total, bool save_phase, uint64_t bytes_done, uint64_t bytes_total,
                  const std::wstring& current, const std::wstring& log) {
        if (!log.empty()) feed->say(log);
        feed->offer({percent, done, total, save_phase, bytes_done, bytes_total, current});
    };
}

void pack_thread(ThreadArgs* args) {
    std::unique_ptr<ThreadArgs> own(args);
    PackJob* job = own->job;
    job->ok = pack_impl(job->sources, job->output, job->error, progress_for(own->feed), &job->placed);
    PostMessageW(own->dialog, WM_PACK_DONE, 0, reinterpret_cast<LPARAM>(job));
}

void extract_thread(ThreadArgs* args) {
    std::unique_ptr<ThreadArgs> own(args);
    PackJob* job = own->job;
    job->ok = extract_impl(job->sources[0], job->output, job->error, progress_for(own->feed));
    PostMessageW(own->dialog, WM_PACK_DONE, 0, reinterpret_cast<LPARAM>(job));
}

void start_worker(HWND dialog, void (*entry)(ThreadArgs*)) {
    state.phase = kRunning;
    state.worker = std::thread(entry, new ThreadArgs{dialog, state.job, state.feed});
}

void free_job() {
    delete state.job;
    state.job = nullptr;
}

void init_common(HWND dialog) {
    apply_dialog_look(dialog);
    SendDlgItemMessageW(dialog, IDC_PACK_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    if (!state.bold_font)
        state.bold_font = CreateFontW(-16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei UI");
    SendDlgItemMessageW(dialog, IDC_PACK_NAME, WM_SETFONT, reinterpret_cast<WPARAM>(state.bold_font), TRUE);
    set_item(dialog, IDC_PACK_CURRENT, L"当前压缩文件：等待收集多选目标…");
    set_item(dialog, IDC_PACK_COUNT, L"压缩数：0 / 0");
    set_item(dialog, IDC_PACK_REMAINING, L"剩余项目：—");
    set_item(dialog, IDC_PACK_RATE, L"速率：—");
    set_item(dialog, IDC_PACK_TIME_LEFT, L"剩余时间：—");
    enable_item(dialog, IDC_PACK_MINIMIZE, true);
    enable_item(dialog, IDC_PACK_STOP, true);
    enable_item(dialog, IDC_PACK_CLOSE, false);
    // The log is appended to, never rewritten; a long job's log outgrows the default limit.
    SendDlgItemMessageW(dialog, IDC_PACK_LOG, EM_SETLIMITTEXT, 0, 0);
}

INT_PTR on_init_dialog(HWND dialog) {
    init_common(dialog);
    pack_cancel.exchange(false);
    // A hold is left as it is: every dialog drops its own at its end (finish_dialog), and one
    // set before the dialog (by a test that must meet the job running) is kept.
    reset_progress_record(dialog);
    if (!extracting()) {
        state.opened_at = GetTickCount64();
        state.last_count = static_cast<int>(state.pending.size());
        state.stable_ticks = 0;
        state.phase = kCollecting;
        SetTimer(dialog, ID_TIMER_COLLECT, 200, nullptr);
        SetFocus(GetDlgItem(dialog, IDC_PACK_STOP));
        return FALSE;
    }
    SetWindowTextW(dialog, L"解压数据包");
    set_item(dialog, IDC_PACK_NAME, L"解压文件：" + path_file_name(state.archive));
    set_item(dialog, IDC_PACK_CURRENT, L"当前解压文件：准备中…");
    set_item(dialog, IDC_PACK_COUNT, L"解压数：0 / 0");
    state.job = new PackJob;
    state.job->sources = {state.archive};
    state.job->output = state.destination;
    append_pack_log(dialog, L"[信息] 输出位置：" + state.destination + L"\r\n");
    start_worker(dialog, extract_thread);
    SetFocus(GetDlgItem(dialog, IDC_PACK_STOP));
    return FALSE;
}

void show_end(HWND dialog, const JobEnd& end);

// Explorer starts one process per selected item; the later ones hand their items over to
// this one, so the job waits until the list has stopped growing (or 3 s have passed).
void on_collect_timer(HWND dialog) {
    const int count = static_cast<int>(state.pending.size());
    if (count != state.last_count) {
        state.last_count = count;
        state.stable_ticks = 0;
    } else {
        ++state.stable_ticks;
    }
    const bool settled = count >= 1 && state.stable_ticks * 200 >= 800;
    if (GetTickCount64() - state.opened_at < 3000 && !settled) return;
    KillTimer(dialog, ID_TIMER_COLLECT);
    std::vector<std::wstring> taken;
    taken.swap(state.pending);
    if (pack_cancel.load()) {
        state.phase = kFinished;
        show_end(dialog, job_stopped());
        append_pack_log(dialog, job_end_log_line(job_stopped(), L"压缩"));
        return;
    }
    if (taken.empty()) {
        EndDialog(dialog, 0);
        return;
    }
    state.job = new PackJob;
    state.job->sources = std::move(taken);
    state.job->output = default_pack_output(state.job->sources);
    set_item(dialog, IDC_PACK_NAME, L"压缩文件名：" + path_file_name(state.job->output));
    append_pack_log(dialog, L"[信息] 输出位置：" + state.job->output + L"\r\n");
    start_worker(dialog, pack_thread);
}

void take_progress(HWND dialog);

void on_timer(HWND dialog, WPARAM id) {
    if (id == ID_TIMER_COLLECT) on_collect_timer(dialog);
    if (id == ID_TIMER_PROGRESS) take_progress(dialog);
}

std::wstring format_number(const wchar_t* format, double a, double b = 0) {
    wchar_t buf[96] = {};
    _snwprintf(buf, 95, format, a, b);
    return buf;
}

// Rate and time left by bytes, so that they move inside one large file as the bar does. The
// rate is measured over the last half second or a little more: the samples reach back to the
// last one taken at or before its start, so frames that come slower under load still measure.
void show_rate(HWND dialog, ULONGLONG now, uint64_t done, uint64_t total) {
    constexpr ULONGLONG kWindowMs = 500;
    state.samples.push_back({now, done});
    const ULONGLONG start = now <= kWindowMs ? 0 : now - kWindowMs;
    while (state.samples.size() > 2 && state.samples[1].tick <= start)
        state.samples.erase(state.samples.begin());
    const RateSample& oldest = state.samples.front();
    if (total < 1 || now - oldest.tick < kWindowMs || done <= oldest.bytes) return;
    const double rate =
        static_cast<double>(done - oldest.bytes) * 1000.0 / static_cast<double>(now - oldest.tick);
    set_item(dialog, IDC_PACK_RATE, byte_rate_text(rate));
    set_item(dialog, IDC_PACK_TIME_LEFT,
             remaining_time_text(static_cast<double>(total > done ? total - done : 0) / rate));
}

void show_step(HWND dialog, const PackStep& msg);

// Shows what the worker reported since the last time, if anything: its latest step, then the
// log text it said meanwhile, in one piece.
void take_progress(HWND dialog) {
    JobFeed::News news;
    PackStep step;
    bool has_step = false;
    if (!state.feed || !state.feed->take(news, step, has_step)) return;
    if (has_step) show_step(dialog, step);
    if (!news.lines.empty() || news.dropped) append_pack_log(dialog, log_text_of(news, false));
}

void show_step(HWND dialog, const PackStep& msg) {
    SendDlgItemMessageW(dialog, IDC_PACK_PROGRESS, PBM_SETPOS, msg.percent, 0);
    state.shown_done = msg.done;
    state.shown_total = msg.total;
    const ULONGLONG now = GetTickCount64();
    const std::wstring n = std::to_wstring(msg.done), t = std::to_wstring(msg.total);
    const std::wstring left = std::to_wstring(msg.total > msg.done ? msg.total - msg.done : 0);
    // Rate and time left count within one phase: the adding's pace says nothing of the writing's.
    if (msg.save_phase != state.save_phase_shown) {
        state.save_phase_shown = msg.save_phase;
        state.samples.clear();
        set_item(dialog, IDC_PACK_RATE, L"速率：—");
        set_item(dialog, IDC_PACK_TIME_LEFT, L"剩余时间：—");
    }
    if (extracting()) {
        if (!msg.current.empty()) set_item(dialog, IDC_PACK_CURRENT, L"当前解压文件：" + msg.current);
        set_item(dialog, IDC_PACK_COUNT, L"解压数：" + n + L" / " + t);
        set_item(dialog, IDC_PACK_REMAINING, L"剩余项目：" + left);
    } else if (!msg.save_phase) {
        if (!msg.current.empty()) set_item(dialog, IDC_PACK_CURRENT, L"当前压缩文件：" + msg.current);
        set_item(dialog, IDC_PACK_COUNT, L"压缩数：" + n + L" / " + t);
        set_item(dialog, IDC_PACK_REMAINING, L"剩余项目：" + left);
    } else {
        set_item(dialog, IDC_PACK_CURRENT, L"当前操作：" + msg.current);
        if (msg.total > 0) {
            set_item(dialog, IDC_PACK_COUNT, L"写入数：" + n + L" / " + t);
            set_item(dialog, IDC_PACK_REMAINING, L"剩余项目：" + left);
        } else {
            set_item(dialog, IDC_PACK_COUNT, L"保存进度：" + std::to_wstring(msg.percent) + L"%");
            set_item(dialog, IDC_PACK_REMAINING, L"剩余项目：—");
        }
    }
    // A pack's end phase (its files all written, the archive's end under way) has no pace of
    // its own to measure: its time left is unknown, never "0 秒".
    if (!extracting() && msg.save_phase && msg.total > 0 && msg.done >= msg.total && msg.bytes_done < msg.bytes_total) {
        state.samples.clear();
        set_item(dialog, IDC_PACK_RATE, L"速率：—");
        set_item(dialog, IDC_PACK_TIME_LEFT, L"剩余时间：—");
    } else {
        show_rate(dialog, now, msg.bytes_done, msg.bytes_total);
    }
}

// The status texts, bar and log line of a job's end; a stopped or failed job keeps the
// counts it got to, so nothing reads as done that was not.
void show_end(HWND dialog, const JobEnd& end) {
    HWND bar = GetDlgItem(dialog, IDC_PACK_PROGRESS);
    // An extraction cut short shows on its bar the share of files it wrote whole, as its
    // counter does.
    if (extracting() && end.outcome != JobOutcome::finished && state.shown_total > 0)
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(state.shown_done * 100 / state.shown_total), 0);
    show_job_end_bar(bar, end);
    // Shortened here, in the middle of a long path, so that the label's own shortening (which
    // keeps a path's end) never hides the outcome at its start.
    HWND current = GetDlgItem(dialog, IDC_PACK_CURRENT);
    RECT box{};
    GetClientRect(current, &box);
    set_item(dialog, IDC_PACK_CURRENT,
             fit_text_to_width(current, (extracting() ? L"当前解压文件：" : L"当前压缩文件：") + job_end_status(end),
                               box.right - box.left));
    if (end.outcome == JobOutcome::finished) {
        set_item(dialog, IDC_PACK_COUNT, extracting() ? L"解压数：完成" : L"压缩数：完成");
        set_item(dialog, IDC_PACK_REMAINING, L"剩余项目：0");
    }
    set_item(dialog, IDC_PACK_RATE, L"速率：—");
    set_item(dialog, IDC_PACK_TIME_LEFT, L"剩余时间：—");
    enable_item(dialog, IDC_PACK_STOP, false);
    enable_item(dialog, IDC_PACK_CLOSE, true);
    // Focus leaves the disabled 终止 for 关闭, not for the log, which would take it by
    // selecting all its text.
    give_focus(dialog, GetDlgItem(dialog, IDC_PACK_CLOSE));
}

JobEnd end_of(const PackJob& job) {
    return job.ok ? job_finished() : pack_cancel.load() ? job_stopped() : job_failed(job.error);
}

// The main window tells every end in its log and status bar, where a request that waited
// for this dialog said it was queued: also the end of a job whose dialog was closed first.
void tell_main_window(const PackJob& job, const JobEnd& end) {
    const std::wstring what = extracting() ? L"解压" : L"压缩";
    const std::wstring main_line = job.ok ? (extracting() ? L"解压完成：" : L"创建完成：") + job.output
                                   : end.outcome == JobOutcome::stopped
                                       ? what + L"已终止：" + (extracting() ? state.archive : job.output)
                                       : what + job_end_status(end);
    append_log(main_line);
    set_status_bar_text(main_line);
}

void on_done(HWND dialog, PackJob* job) {
    take_progress(dialog);  // the last steps' log lines come before the result
    if (state.feed) state.feed->detach();
    state.phase = kFinished;
    const JobEnd end = job ? end_of(*job) : job_finished();
    show_end(dialog, end);
    if (!job) return;
    // A name taken by another program while the archive was written is left to it: the
    // archive went to the next free one.
    if (job->ok && !job->placed.empty()) job->output = job->placed;
    const std::wstring what = extracting() ? L"解压" : L"压缩";
    tell_main_window(*job, end);
    if (job->ok) {
        append_pack_log(dialog, L"[完成] " + what + L"完成！输出位置：" + job->output + L"\r\n");
        show_item(dialog, IDC_PACK_MINIMIZE, false);
        show_item(dialog, IDC_PACK_STOP, false);
        if (extracting())
            state.explore_after = job->output;
        else
            open_file(job->output);
    } else if (end.outcome == JobOutcome::stopped) {
        append_pack_log(dialog, job_end_log_line(end, what));
    } else {
        append_pack_log(dialog, job_end_log_line(end, what));
        message_box(dialog, end.cause, extracting() ? L"解压数据包" : L"组建数据包", MB_ICONERROR);
        show_item(dialog, IDC_PACK_MINIMIZE, false);
        show_item(dialog, IDC_PACK_STOP, false);
    }
    if (job == state.job) state.job = nullptr;
    delete job;
}

// The job waits at its next step while the user is asked whether to stop or close it, so
// a "yes" stops it before another file; "no" lets it go on.
struct JobHeldWhileAsking {
    JobHeldWhileAsking() { hold_pack_job(true); }
    ~JobHeldWhileAsking() { hold_pack_job(false); }
};

void on_stop(HWND dialog) {
    if (state.phase == kFinished) return;
    JobHeldWhileAsking held;
    if (message_box(dialog, job_stop_question(extracting(), L".rez"), L"终止确认", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return;
    // A job that ended while the question was up has been reported as it ended.
    if (state.phase == kFinished) return;
    pack_cancel.exchange(true);
    append_pack_log(dialog, std::wstring(extracting() ? L"[终止] 已请求终止解压" : L"[终止] 已请求终止压缩") +
                                L"，正在等待当前任务完成...\r\n");
    // Until the end puts the keys on 关闭 they wait in the log, with 关闭 (disabled until
    // then) as what Enter presses: never on 最小化, where Enter would hide the dialog.
    SendMessageW(dialog, DM_SETDEFID, IDC_PACK_CLOSE, 0);
    set_control_enabled(dialog, GetDlgItem(dialog, IDC_PACK_STOP), false, GetDlgItem(dialog, IDC_PACK_LOG));
}

void on_command(HWND dialog, WPARAM wparam) {
    switch (LOWORD(wparam)) {
    case IDC_PACK_MINIMIZE: ShowWindow(dialog, SW_MINIMIZE); break;
    case IDC_PACK_STOP: on_stop(dialog); break;
    case IDC_PACK_CLOSE:
    case IDCANCEL:  // Esc closes a finished dialog and leaves a running one open
        if (state.phase == kFinished) EndDialog(dialog, 1);
        break;
    default: break;
    }
}

void on_close(HWND dialog) {
    if (state.phase == kFinished) {
        EndDialog(dialog, 1);
        return;
    }
    JobHeldWhileAsking held;
    const wchar_t* question = extracting() ? L"正在解压中，确定要关闭窗口吗？" : L"正在压缩中，确定要关闭窗口吗？";
    if (message_box(dialog, question, L"提示", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
    if (state.phase == kFinished) {
        EndDialog(dialog, 1);
        return;
    }
    pack_cancel.exchange(true);
    EndDialog(dialog, 0);
}

void on_destroy() {
    // A dialog taken down with its owner stops its job: the opener waits for the worker.
    if (state.phase != kFinished) pack_cancel.exchange(true);
    if (state.bold_font) DeleteObject(state.bold_font);
    state.bold_font = nullptr;
}

// After the modal loop: the worker is joined (a closed dialog leaves it to stop at its next
// callback) and a job whose done message was lost with the window is freed.
void finish_dialog() {
    hold_pack_job(false);
    if (state.worker.joinable()) state.worker.join();
    if (state.feed) state.feed->detach();
    state.feed.reset();
    // Closed by its close box while the job ran: the job's end never reached the dialog.
    if (state.job) tell_main_window(*state.job, end_of(*state.job));
    free_job();
}

}  // namespace

// Each part is rounded on its own, as the counters always have been (100 s: 2 分 40 秒).
std::wstring remaining_time_text(double seconds) {
    if (seconds < 60) return format_number(L"剩余时间：%.0f 秒", seconds);
    if (seconds < 3600) return format_number(L"剩余时间：%.0f 分 %.0f 秒", seconds / 60, std::fmod(seconds, 60));
    return format_number(L"剩余时间：%.0f 时 %.0f 分", seconds / 3600, std::fmod(seconds / 60, 60));
}

std::wstring byte_rate_text(double bytes_per_second) {
    return L"速率：" + rez::format_byte_size(static_cast<uint64_t>(bytes_per_second + 0.5)) + L"/秒";
}

const std::vector<std::wstring>& pending_pack_sources() { return state.pending; }

size_t dialogs_waiting() { return queued_dialogs.size(); }

void append_pack_log(HWND dialog, const std::wstring& text) {
    if (text.empty() || !dialog) return;
    // Only the new text goes in, at the end, so a long log costs no more per line than a
    // short one, and the box scrolls to it.
    append_log_text(GetDlgItem(dialog, IDC_PACK_LOG), text);
}

INT_PTR CALLBACK pack_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR colour = 0;
    if (dialog_ctlcolor(message, wparam, lparam, &colour)) return colour;
    switch (message) {
    case WM_INITDIALOG: return on_init_dialog(dialog);
    case WM_TIMER: on_timer(dialog, wparam); return TRUE;
    case WM_PACK_PROGRESS: take_progress(dialog); return TRUE;
    case WM_PACK_DONE: on_done(dialog, reinterpret_cast<PackJob*>(lparam)); return TRUE;
    case WM_COMMAND: on_command(dialog, wparam); return TRUE;
    case WM_CLOSE: on_close(dialog); return TRUE;
    case WM_DESTROY: on_destroy(); return FALSE;
    default: return FALSE;
    }
}

namespace {

bool collecting_pack() { return state.showing && !extracting() && state.phase == kCollecting && !pack_cancel.load(); }

void run_one_dialog(const DialogRequest& request) {
    state.mode = request.mode;
    state.archive = request.archive;
    state.destination = request.free_folder ? rez::free_path_like(request.destination, true) : request.destination;
    state.explore_after.clear();
    run_dialog(IDD_PACK, request.owner, pack_proc);
    finish_dialog();
    if (!state.explore_after.empty())
        shell_execute(request.owner, L"explore", state.explore_after.c_str(), nullptr, nullptr, SW_SHOW);
    state.explore_after.clear();
    state.archive.clear();
    state.destination.clear();
    state.mode = 0;
}

// Runs the dialogs asked for, one after the other; a request made while one is up joins the
// queue and returns, and the opener of the first runs it once the one before has closed.
void run_queued_dialogs() {
    if (state.showing && !queued_dialogs.empty()) {
        // The dialog that is up may lie behind another program: it comes forward, and what
        // waits for it says so rather than leaving the window at "就绪".
        const DialogRequest& request = queued_dialogs.back();
        note_request_waits(std::wstring(request.mode == 1 ? L"解压" : L"打包") +
                           L"：等待当前窗口关闭，已排队，关闭后自动执行");
        raise_waiting_popup(request.owner);
        return;
    }
    if (state.showing) return;
    state.showing = true;
    while (!queued_dialogs.empty()) {
        const DialogRequest request = queued_dialogs.front();
        queued_dialogs.pop_front();
        show_waiting_requests();
        // Nothing is left to show for a window that has gone (the program is closing).
        if (request.owner && !IsWindow(request.owner)) continue;
        // Items that came in later may have been packed by the dialog before.
        if (request.mode == 0 && request.deferred && state.pending.empty()) continue;
        run_one_dialog(request);
    }
    state.showing = false;
    show_waiting_requests();
}

void add_pending_sources(const std::vector<std::wstring>& sources) {
    for (const auto& s : sources) {
        bool queued = false;
        for (const auto& p : state.pending) queued = queued || p == s;
        if (!queued) state.pending.push_back(s);
    }
}

// Set while a posted start of the pack dialog waits to run.
bool start_posted = false;

}  // namespace

void run_pack_dialog(HWND owner, const std::vector<std::wstring>& sources) {
    add_pending_sources(sources);
    // A dialog that is still collecting takes them at its next tick.
    if (collecting_pack()) return;
    bool pack_waiting = false;
    for (const DialogRequest& r : queued_dialogs) pack_waiting = pack_waiting || r.mode == 0;
    if (!pack_waiting) queued_dialogs.push_back({0, owner, L"", L"", state.showing, false});
    run_queued_dialogs();
}

void hand_over_pack_source(HWND owner, const std::wstring& source) {
    add_pending_sources({source});
    // Collecting, or behind a dialog that is up (it is queued and told at once): no modal
    // loop either way.
    if (collecting_pack() || state.showing) {
        run_pack_dialog(owner, {});
        return;
    }
    if (start_posted) return;
    start_posted = true;
    // The flag goes with the posted work, run or dropped with a window that has gone.
    std::shared_ptr<void> posted(nullptr, [](void*) { start_posted = false; });
    post_interface_work([owner, posted] {
        start_posted = false;
        // The sources may have gone into a dialog opened meanwhile.
        if (!state.pending.empty()) run_pack_dialog(owner, {});
    });
}

void run_extract_dialog(HWND owner, const std::wstring& archive, const std::wstring& destination) {
    if (archive.empty()) return;
    queued_dialogs.push_back({1, owner, archive, destination, state.showing, false});
    run_queued_dialogs();
}

void run_extract_here_dialog(HWND owner, const std::wstring& archive, const std::wstring& folder) {
    if (archive.empty()) return;
    queued_dialogs.push_back({1, owner, archive, folder, state.showing, true});
    run_queued_dialogs();
}

}  // namespace rezui
