#include "runner/runner_state.h"

#include "app/common/log_text.h"
#include "archive/util.h"

namespace rezui {

RunnerState g_runner;

std::wstring runner_title() { return rez::from_utf8(g_runner.config.title); }

void runner_log(const std::wstring& text) {
    HWND log = g_runner.main_window ? GetDlgItem(g_runner.main_window, kIdLog) : nullptr;
    if (!log) return;
    append_log_text(log, text + L"\r\n");
}

void runner_set_text(int id, const std::wstring& text) {
    if (HWND control = g_runner.main_window ? GetDlgItem(g_runner.main_window, id) : nullptr)
        SetWindowTextW(control, text.c_str());
}

void runner_status(const std::wstring& text) {
    if (g_runner.is_installer)
        runner_set_text(kIdStatus, text);
    else
        runner_log(text);
}

}  // namespace rezui
