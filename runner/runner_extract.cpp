#include "runner/runner_extract.h"

#include <objbase.h>
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <system_error>
#include <thread>

#include "app/common/job_end.h"
#include "archive/util.h"
#include "app/tools/sfx/sfx_extract.h"
#include "app/tools/sfx/sfx_shortcut.h"
#include "runner/runner_layout.h"
#include "runner/runner_state.h"

namespace rezui {

namespace {

constexpr DWORD kDoneDelayMs = 1000;  // lets the full progress bar be seen before the end

struct ExtractionJob {
    std::wstring dest;
    std::wstring archive;
    SfxConfig config;
    HWND window = nullptr;
    std::shared_ptr<ExtractionOutcome> outcome;
};

std::wstring folder_of(const std::wstring& path, const std::wstring& fallback) {
    const size_t cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? fallback : path.substr(0, cut);
}

void start_program(const ExtractionJob& job) {
    const std::string& name = job.config.run_program;
    if (name.empty()) return;
    ExtractionOutcome& outcome = *job.outcome;
    // The name comes from the container, which anyone may have written: nothing outside
    // the extracted files is started.
    const std::wstring path = sfx_path_inside(job.dest, name);
    if (path.empty()) {
        outcome.log_lines.push_back(L"[错误] 运行程序的路径不在解压目录内，已拒绝: " + rez::from_utf8(name));
        return;
    }
    if (!rez::file_exists(path)) {
        outcome.log_lines.push_back(L"[错误] 运行程序在解压结果中不存在: " + rez::from_utf8(name));
        return;
    }
    const std::wstring work_dir = folder_of(path, job.dest);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.lpFile = path.c_str();
    info.lpDirectory = work_dir.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) {
        outcome.program_started = true;
        outcome.log_lines.push_back(L"[完成] 已启动: " + path);
    } else {
        outcome.log_lines.push_back(L"[错误] 启动运行程序失败: " + path);
    }
}

void run_extraction(const ExtractionJob& job) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ExtractionOutcome& outcome = *job.outcome;
    const SfxExtractResult result = sfx_extract(job.archive, job.dest, job.config, &outcome);
    outcome.stopped = result.stopped;
    // The user's files the run wrote over, each by its path, and how many.
    for (const std::wstring& line : result.replaced) outcome.log_lines.push_back(L"[信息] " + line);
    if (result.ok && !result.note.empty()) outcome.log_lines.push_back(L"[信息] " + result.note);
    if (result.ok) start_program(job);
    outcome.extract_ok = result.ok;
    outcome.error_text = result.ok ? L"" : result.error;
    Sleep(kDoneDelayMs);
    PostMessageW(job.window, WM_RUNNER_DONE, 0, 0);
    if (SUCCEEDED(com)) CoUninitialize();
}

void enable(HWND window, int id, bool enabled) {
    if (HWND control = GetDlgItem(window, id)) EnableWindow(control, enabled);
}

std::wstring folder_text(HWND window) {
    wchar_t buffer[1040] = {};
    GetDlgItemTextW(window, kIdFolder, buffer, 1040);
    return buffer;
}

// The wizard returns to the folder page after a failure; its hint line tells why.
constexpr wchar_t kFolderHint[] = L"单击“下一步”安装到默认文件夹，或单击“更改”选择其他位置。";

// The log's last line, as in every window that runs a job: "[完成] 解压完成。" and the like.
std::wstring end_line(const JobEnd& end) {
    std::wstring line = job_end_log_line(end, L"解压");
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    return line;
}

void show_failure(HWND window) {
    const JobEnd end = job_failed(g_runner.error_text);
    show_job_end_bar(GetDlgItem(window, kIdProgress), end);
    // The cause stays in the log, once, as its last line, also when a stop was asked after it.
    const std::wstring status = L"状态：解压" + job_end_status(end);
    runner_status(status);
    runner_log(end_line(end));
    if (g_runner.is_installer) {
        show_wizard_page(window, 2);
        runner_set_fitted_text(kIdStatus, status);
        runner_set_fitted_text(kIdFolderHint, status);
    } else {
        runner_set_text(kIdMain, L"解压");
        enable(window, kIdMain, true);
    }
}

// A finished or stopped extraction: the bar, the status and the log's last line say which,
// and the main button offers what comes next (the wizard's 完成, or another run).
void show_end(HWND window, const JobEnd& end) {
    show_job_end_bar(GetDlgItem(window, kIdProgress), end);
    runner_status(L"状态：解压" + job_end_status(end));
    runner_log(end_line(end));
    if (g_runner.is_installer) {
        // The page no longer says it is installing: it tells how the installation ended.
        const bool finished = end.outcome == JobOutcome::finished;
        runner_set_text(kIdHeading, fit_title_text(GetDlgItem(window, kIdHeading), finished ? L"已安装 " : L"安装已终止：",
                                                   runner_title(), L""));
        runner_set_text(kIdInstalling, finished ? L"安装已完成。单击“完成”继续。"
                                                : L"安装已终止。单击“安装”重新开始，或单击“取消”退出安装向导。");
        update_wizard_buttons(window);
    } else {
        runner_set_text(kIdMain, L"解压");
        enable(window, kIdMain, true);
    }
}

}  // namespace

void launch_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

ThreadLauncher runner_thread_launcher = launch_detached_thread;

void start_extraction(HWND window) {
    const std::wstring dest = folder_text(window);
    if (dest.empty()) {
        runner_status(L"状态：请先选择解压位置。");
        return;
    }
    g_runner.config.create_shortcut =
        g_runner.shortcut_offered && SendMessageW(GetDlgItem(window, kIdShortcut), BM_GETCHECK, 0, 0) == BST_CHECKED;
    g_runner.running = true;
    if (g_runner.is_installer) {
        runner_set_text(kIdFolderHint, kFolderHint);
        runner_set_text(kIdInstalling, fit_title_text(GetDlgItem(window, kIdInstalling), L"安装向导正在安装 ",
                                                      runner_title(), L"，请稍候："));
        show_wizard_page(window, 4);
        if (!g_runner.config.readme.empty()) {
            runner_log(L"─── 自述文件 ───");
            runner_log(rez::from_utf8(g_runner.config.readme));
            runner_log(L"──────────────");
        }
    } else {
        runner_set_text(kIdMain, L"正在解压...");
    }
    // 取消 stays usable and takes the keys from the buttons that go grey: it asks whether to
    // stop, so Tab, Esc and Enter keep working during the run.
    HWND focus = GetFocus();
    if (!focus || focus == window || focus == GetDlgItem(window, kIdMain) || focus == GetDlgItem(window, kIdBack))
        SetFocus(GetDlgItem(window, kIdCancel));
    for (int id : {kIdMain, kIdBack}) enable(window, id, false);
    g_runner.stopping = false;
    reset_job_bar(GetDlgItem(window, kIdProgress));

    auto job = std::make_shared<ExtractionJob>();
    job->dest = dest;
    job->archive = g_runner.temp_archive;
    job->config = g_runner.config;
    job->window = window;
    job->outcome = std::make_shared<ExtractionOutcome>();
    job->outcome->feed.attach(window, WM_RUNNER_PROGRESS, kRunnerProgressTimer);
    g_runner.outcome = job->outcome;
    try {
        runner_thread_launcher([job] { run_extraction(*job); });
    } catch (const std::exception& e) {
        // A window procedure must not let an exception out: the thread that did not start
        // is one more failed extraction, told the same way.
        g_runner.outcome.reset();
        g_runner.running = false;
        g_runner.extract_ok = false;
        const std::string reason = e.what();  // the C runtime's text, in the ANSI code page
        g_runner.error_text =
            L"无法启动解压线程 (" + rez::from_utf8(rez::codepage_to_utf8(reason.data(), reason.size(), CP_ACP)) + L")";
        enable(window, kIdCancel, true);
        show_failure(window);
    }
}

void request_close(HWND window) {
    if (!g_runner.running) {
        DestroyWindow(window);
        return;
    }
    if (g_runner.stopping) return;  // already stopping
    // Ending the process here would cut a file in half: the extraction waits while the user
    // decides, and stops at its next step when told to; the window then tells it stopped.
    const std::shared_ptr<ExtractionOutcome> outcome = g_runner.outcome;
    if (outcome) outcome->hold = true;
    HWND focus = GetFocus();
    const int answer = MessageBoxW(window, kStopQuestion, runner_title().c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    // The keys go back to the control that had them, not to the frame.
    if (IsWindow(window)) {
        if (focus && IsChild(window, focus) && IsWindowEnabled(focus) && IsWindowVisible(focus))
            SetFocus(focus);
        else
            SetFocus(GetDlgItem(window, g_runner.running ? kIdCancel : kIdMain));
    }
    if (answer != IDYES) {
        if (outcome) outcome->hold = false;
        return;
    }
    if (!g_runner.running) {  // it ended while the question was up
        DestroyWindow(window);
        return;
    }
    g_runner.stopping = true;
    if (outcome) {
        outcome->stop = true;
        outcome->hold = false;
    }
    runner_status(L"状态：正在停止解压...");
}

void on_extraction_progress() {
    JobFeed::News news;
    if (!g_runner.outcome) {
        KillTimer(g_runner.main_window, kRunnerProgressTimer);  // a tick of a run that has ended
        return;
    }
    if (!g_runner.outcome->feed.take(news)) return;
    if (news.has_progress) {
        SendMessageW(GetDlgItem(g_runner.main_window, kIdProgress), PBM_SETPOS, static_cast<WPARAM>(news.percent), 0);
        // While stopping, the status line keeps saying so.
        if (!g_runner.stopping && !news.text.empty())
            runner_set_fitted_text(kIdStatus, g_runner.is_installer ? L"状态：" + news.text : news.text);
    }
    if (!news.lines.empty() || news.dropped) {
        std::wstring lines = log_text_of(news, false);
        lines.resize(lines.size() - 2);  // the log adds its own line end
        runner_log(lines);
    }
}

void on_extraction_done(HWND window) {
    if (!g_runner.running) return;
    on_extraction_progress();  // the last steps come before the outcome
    if (g_runner.outcome) g_runner.outcome->feed.detach();
    g_runner.running = false;
    const bool stop_asked = g_runner.stopping;
    g_runner.stopping = false;
    if (std::shared_ptr<ExtractionOutcome> outcome = std::move(g_runner.outcome)) {
        g_runner.extract_ok = outcome->extract_ok;
        g_runner.program_started = outcome->program_started;
        g_runner.error_text = outcome->error_text;
        g_runner.stopped = outcome->stopped;
        for (const std::wstring& line : outcome->log_lines) runner_log(line);
    }
    if (g_runner.program_started) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    }
    enable(window, kIdCancel, true);
    if (g_runner.extract_ok) {
        g_runner.finished = true;
        show_end(window, job_finished());
    } else if (stop_asked && g_runner.stopped) {
        show_end(window, job_stopped());
    } else {
        show_failure(window);
    }
    // The main button gave the focus to 取消 for the run: it takes it back, so that Enter
    // and the access keys work again.
    HWND focus = GetFocus();
    if (!focus || focus == window || focus == GetDlgItem(window, kIdCancel)) SetFocus(GetDlgItem(window, kIdMain));
}

}  // namespace rezui
