#include "app/tools/sfx/sfx_run_window.h"

#include <commctrl.h>
#include <objbase.h>

#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "app/app_state.h"
#include "app/common/dialog_look.h"
#include "app/common/job_end.h"
#include "app/common/window_helpers.h"
#include "archive/files/temp_note.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {

SfxPayload* g_sfx_payload = nullptr;
std::atomic<HWND> g_sfx_run_id{nullptr};

namespace {

const wchar_t kRetryHint[] = L"[提示] 请确认目标目录可写，或重新选择解压位置后重试。";

// The running extraction's control (null while none runs) and whether the user chose to
// stop it. The window's thread only.
std::shared_ptr<SfxRunControl> running_control;
bool stopping = false;
constexpr UINT_PTR kProgressTimer = 0x5F01;  // the run's feed takes what came within its interval

// The header band's colour; made once and kept for the life of the process.
HBRUSH band_brush() {
    static HBRUSH brush = CreateSolidBrush(RGB(28, 76, 148));
    return brush;
}

void start_thread(SfxRunJob* job) { std::thread(sfx_run_thread, job).detach(); }

void set_item_text(HWND dialog, int id, const std::wstring& text) { SetDlgItemTextW(dialog, id, text.c_str()); }

void init_dialog(HWND dialog) {
    g_sfx_run_id = dialog;
    running_control.reset();
    stopping = false;
    // The log is appended to, never rewritten: a many-file run outgrows the default limit,
    // which would cut it mid-line and drop its end.
    SendDlgItemMessageW(dialog, IDC_SFXRUN_LOG, EM_SETLIMITTEXT, 0, 0);
    if (const SfxPayload* payload = g_sfx_payload) {
        const std::wstring title = rez::from_utf8(payload->config.title);
        SetWindowTextW(dialog, title.c_str());
        set_item_text(dialog, IDC_SFXRUN_TITLE, title);
        set_item_text(dialog, IDC_SFXRUN_DESCRIPTION, rez::from_utf8(payload->config.description));
        const std::wstring dest = rez::from_utf8(payload->config.default_path);
        set_item_text(dialog, IDC_SFXRUN_DEST, dest.empty() ? rez::sfx_proposed_folder_name() : dest);
        append_edit_text(dialog, L"准备就绪。点击“解压”开始，输出提示将显示在此处。");
    }
    SendDlgItemMessageW(dialog, IDC_SFXRUN_PROGRESS, PBM_SETRANGE32, 0, 100);
    apply_dialog_look(dialog);
    // The window opens on 解压, not on the description, which would show its text selected;
    // Enter in the folder box starts too.
    SendMessageW(dialog, DM_SETDEFID, IDC_SFXRUN_START, 0);
    SetFocus(GetDlgItem(dialog, IDC_SFXRUN_START));
}

void focus_item(HWND dialog, int id) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

bool band_colours(HWND dialog, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
    if (id != IDC_SFXRUN_TITLE && id != IDC_SFXRUN_DESCRIPTION && id != IDC_SFXRUN_BAND) return false;
    (void)dialog;
    HDC dc = reinterpret_cast<HDC>(wparam);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    *result = reinterpret_cast<INT_PTR>(band_brush());
    return true;
}

void browse(HWND dialog) {
    const std::wstring folder = pick_folder(dialog, L"选择解压目录");
    if (!folder.empty()) set_item_text(dialog, IDC_SFXRUN_DEST, folder);
}

void report_failure(HWND dialog, const std::wstring& error) {
    const JobEnd end = job_failed(error);
    show_job_end_bar(GetDlgItem(dialog, IDC_SFXRUN_PROGRESS), end);
    // One line: the path in the cause gives up folders from its middle, not its file name.
    HWND status = GetDlgItem(dialog, IDC_SFXRUN_STATUS);
    RECT room{};
    GetClientRect(status, &room);
    set_item_text(dialog, IDC_SFXRUN_STATUS, fit_text_to_width(status, L"解压" + job_end_status(end), room.right));
    append_edit_text(dialog, L"[错误] " + error);
    append_edit_text(dialog, kRetryHint);
}

void start(HWND dialog) {
    const SfxPayload* payload = g_sfx_payload;
    if (!payload) return;
    const std::wstring dest = get_window_text(GetDlgItem(dialog, IDC_SFXRUN_DEST));
    if (dest.empty()) return;
    // A disabled 解压 would hold the focus where no key reaches: it goes to 退出, which asks
    // whether to stop, so Tab and Esc go on working during the run.
    if (GetFocus() == GetDlgItem(dialog, IDC_SFXRUN_START)) focus_item(dialog, IDCANCEL);
    EnableWindow(GetDlgItem(dialog, IDC_SFXRUN_START), FALSE);
    reset_job_bar(GetDlgItem(dialog, IDC_SFXRUN_PROGRESS));
    stopping = false;
    std::unique_ptr<SfxRunJob> job;
    try {
        auto control = std::make_shared<SfxRunControl>();
        control->feed.attach(dialog, WM_SFX_WORKER_ITEM, kProgressTimer);
        job.reset(new SfxRunJob{dest, payload->temp_archive, payload->config, dialog, control});
        sfx_start_run_thread(job.get());
        job.release();  // the thread owns it now
        running_control = std::move(control);
    } catch (const std::exception&) {
        // An exception must not leave through the window procedure; the user can try again.
        EnableWindow(GetDlgItem(dialog, IDC_SFXRUN_START), TRUE);
        focus_item(dialog, IDC_SFXRUN_START);
        report_failure(dialog, L"无法启动解压线程");
    }
}

void end_window(HWND dialog) {
    running_control.reset();
    stopping = false;
    g_sfx_run_id = nullptr;
    EndDialog(dialog, 0);
}

// Closing while files are written would leave one cut in half: the extraction waits while
// the user decides, and on yes stops at its next step; the window then tells it stopped.
void close(HWND dialog) {
    const std::shared_ptr<SfxRunControl> control = running_control;
    if (!control) {
        end_window(dialog);
        return;
    }
    if (stopping) return;
    control->hold = true;
    const int answer = message_box(dialog, kSfxStopQuestion, get_window_text(dialog), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES) {
        control->hold = false;
        return;
    }
    if (!running_control) {  // it ended while the question was up
        end_window(dialog);
        return;
    }
    stopping = true;
    control->stop = true;
    control->hold = false;
    set_item_text(dialog, IDC_SFXRUN_STATUS, L"正在停止解压...");
}

// Shows the steps the worker reported since the last time, if any.
void show_steps(HWND dialog) {
    JobFeed::News news;
    if (!running_control) {
        KillTimer(dialog, kProgressTimer);  // a tick of a run that has ended
        return;
    }
    if (!running_control->feed.take(news)) return;
    if (news.has_progress) {
        SendDlgItemMessageW(dialog, IDC_SFXRUN_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(news.percent), 0);
        // While stopping, the status line keeps saying so.
        if (!stopping && !news.text.empty()) set_item_text(dialog, IDC_SFXRUN_STATUS, news.text);
    }
    if (!news.lines.empty() || news.dropped)
        append_log_text(GetDlgItem(dialog, IDC_SFXRUN_LOG), log_text_of(news, false));
}

void on_done(HWND dialog, LPARAM payload) {
    std::unique_ptr<SfxRunResult> result(reinterpret_cast<SfxRunResult*>(payload));
    show_steps(dialog);  // the last steps come before the outcome
    if (running_control) running_control->feed.detach();
    running_control.reset();
    const bool stop_asked = stopping;
    stopping = false;
    EnableWindow(GetDlgItem(dialog, IDC_SFXRUN_START), TRUE);
    // The keys come back to 解压 for another run, unless the user has moved on elsewhere (also
    // when another program holds the foreground: 解压 has them when the window is back).
    HWND focus = GetFocus();
    if (!focus || focus == GetDlgItem(dialog, IDCANCEL)) give_focus(dialog, GetDlgItem(dialog, IDC_SFXRUN_START));
    if (!result) return;
    for (const std::wstring& line : result->replaced) append_edit_text(dialog, L"[信息] " + line);
    if (result->ok) {
        show_job_end_bar(GetDlgItem(dialog, IDC_SFXRUN_PROGRESS), job_finished());
        set_item_text(dialog, IDC_SFXRUN_STATUS, L"解压完成。");
        if (!result->note.empty()) append_edit_text(dialog, L"[信息] " + result->note);
        append_edit_text(dialog, L"[完成] 全部文件已成功解压到目标目录。");
    } else if (stop_asked && result->stopped) {
        const JobEnd end = job_stopped();
        show_job_end_bar(GetDlgItem(dialog, IDC_SFXRUN_PROGRESS), end);
        set_item_text(dialog, IDC_SFXRUN_STATUS, L"解压" + job_end_status(end));
        append_log_text(GetDlgItem(dialog, IDC_SFXRUN_LOG), job_end_log_line(end, L"解压"));
    } else {
        report_failure(dialog, result->error);
    }
}

bool on_command(HWND dialog, WORD id) {
    switch (id) {
    case IDC_SFXRUN_BROWSE: browse(dialog); return true;
    case IDC_SFXRUN_START: start(dialog); return true;
    case IDCANCEL: close(dialog); return true;
    default: return false;
    }
}

}  // namespace

void (*sfx_start_run_thread)(SfxRunJob* job) = start_thread;

void append_edit_text(HWND dialog, const std::wstring& text) {
    append_log_text(GetDlgItem(dialog, IDC_SFXRUN_LOG), text + L"\r\n");
}

void sfx_run_worker(SfxRunJob& job) {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    auto* result = new (std::nothrow) SfxRunResult;
    if (result) {
        *result = sfx_extract(job.archive, job.dest, job.config, job.control.get());
        if (!PostMessageW(job.dialog, WM_SFX_WORKER_DONE, 0, reinterpret_cast<LPARAM>(result))) delete result;
    }
    if (com) CoUninitialize();
}

void sfx_run_thread(SfxRunJob* job) {
    std::unique_ptr<SfxRunJob> owned(job);
    sfx_run_worker(*owned);
}

INT_PTR CALLBACK sfx_run_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR result = 0;
    if (message == WM_CTLCOLORSTATIC && band_colours(dialog, wparam, lparam, &result)) return result;
    if (dialog_ctlcolor(message, wparam, lparam, &result)) return result;
    switch (message) {
    case WM_INITDIALOG: init_dialog(dialog); return FALSE;  // it set the focus
    case WM_COMMAND: return on_command(dialog, LOWORD(wparam)) ? TRUE : FALSE;
    case WM_SFX_WORKER_ITEM: show_steps(dialog); return TRUE;
    case WM_TIMER:
        if (wparam != kProgressTimer) return FALSE;
        show_steps(dialog);
        return TRUE;
    case WM_SFX_WORKER_DONE: on_done(dialog, lparam); return TRUE;
    default: return FALSE;
    }
}

}  // namespace rezui
