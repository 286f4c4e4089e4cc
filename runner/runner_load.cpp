/*
 * Copies the embedded archive to a temporary file on a worker thread while the window stays
 * responsive. start_load builds a shared LoadJob and starts the thread. run_load posts
 * WM_RUNNER_LOAD_PROGRESS as the percent changes and, unless stopped, WM_RUNNER_LOADED. The
 * window's handlers then move the bar, and either make the window ready or show the error and
 * close it. end_load sets the job's stop flag, joins the thread and drops the job.
 */
#include "runner/runner_load.h"

#include <commctrl.h>

#include <exception>
#include <memory>
#include <thread>

#include "archive/util.h"
#include "runner/runner_app.h"
#include "runner/runner_layout.h"
#include "runner/runner_state.h"

namespace rezui {

namespace {

struct LoadJob {
    std::wstring program_file;
    SfxLocation where;
    std::wstring temp;
    HWND window = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<int> percent{0};
    // Written by the thread before it posts WM_RUNNER_LOADED, read in that message's handler.
    bool ok = false;
    std::wstring error;
};

std::shared_ptr<LoadJob> g_load;
std::thread g_load_thread;

void run_load(LoadJob& job) {
    std::wstring error;
    const bool ok = copy_sfx_archive(
        job.program_file, job.where, job.temp,
        [&job](uint64_t done, uint64_t total) {
            // Percent of bytes copied, e.g. 3 MiB of 8 MiB gives 37; an empty archive (total 0)
            // counts as 100 so the bar ends full.
            const int percent = total ? static_cast<int>(done * 100 / total) : 100;
            // One message per percent: the window's queue never fills with them.
            if (job.percent.exchange(percent) != percent)
                PostMessageW(job.window, WM_RUNNER_LOAD_PROGRESS, static_cast<WPARAM>(percent), 0);
            if (runner_load_step_hook) runner_load_step_hook(job.stop);
            // Returning false once stop is set is how the copy learns to end early; the hook runs
            // first so a test can hold the copy here.
            return !job.stop.load();
        },
        error);
    job.ok = ok;
    // Parsed as (ok || !error.empty()) ? error : ...: a failure with no text of its own, such as a
    // stop, reads as 载入已停止.
    job.error = ok || !error.empty() ? error : L"载入已停止";
    // After a stop nothing is posted, so on_loaded never runs for a copy that end_load cancelled.
    if (!job.stop.load()) PostMessageW(job.window, WM_RUNNER_LOADED, 0, 0);
}

}  // namespace

LoadStepHook runner_load_step_hook = nullptr;

bool start_load(HWND window, const std::wstring& program_file, const SfxLocation& where, const std::wstring& temp,
                std::wstring& error) {
    auto job = std::make_shared<LoadJob>();
    job->program_file = program_file;
    job->where = where;
    job->temp = temp;
    job->window = window;
    try {
        // The lambda holds its own shared_ptr copy, so the job stays alive for the thread even
        // after g_load is reset.
        g_load_thread = std::thread([job] { run_load(*job); });
    } catch (const std::exception& e) {
        const std::string reason = e.what();  // the C runtime's text, in the ANSI code page
        error = L"无法启动载入线程 (" + rez::from_utf8(rez::codepage_to_utf8(reason.data(), reason.size(), CP_ACP)) + L")";
        return false;
    }
    // g_load is set only once the thread exists; when the thread cannot start, the previous g_load
    // is left as it was.
    g_load = std::move(job);
    return true;
}

void end_load() {
    if (g_load) g_load->stop = true;
    // join waits for the copy to notice stop at its next chunk; reset comes after, so the thread
    // never sees the job's last owner go.
    if (g_load_thread.joinable()) g_load_thread.join();
    g_load.reset();
}

void on_load_progress(HWND window, int percent) {
    if (!g_runner.loading) return;
    SendMessageW(GetDlgItem(window, g_runner.is_installer ? kIdLoadProgress : kIdProgress), PBM_SETPOS,
                 static_cast<WPARAM>(percent), 0);
}

void on_loaded(HWND window) {
    // After end_load g_load is null, and loading is cleared below, so a late or repeated message
    // does nothing.
    if (!g_runner.loading || !g_load) return;
    g_runner.loading = false;
    if (!g_load->ok) {
        MessageBoxW(window, g_load->error.c_str(), kRunnerCaption, MB_OK | MB_ICONERROR);
        DestroyWindow(window);
        return;
    }
    HWND focus = GetFocus();
    // Focus moves to the main button only if the user has not put it elsewhere: no focus, the
    // window itself, or 取消, which held the keys while loading.
    const bool keys_to_main = !focus || focus == window || focus == GetDlgItem(window, kIdCancel);
    if (g_runner.is_installer) {
        show_wizard_page(window, g_runner.page);  // the loading line goes, 下一步 comes
    } else {
        SendMessageW(GetDlgItem(window, kIdProgress), PBM_SETPOS, 0, 0);
        SetDlgItemTextW(window, kIdMain, L"解压");
        EnableWindow(GetDlgItem(window, kIdMain), TRUE);
    }
    if (keys_to_main) SetFocus(GetDlgItem(window, kIdMain));
}

}  // namespace rezui
