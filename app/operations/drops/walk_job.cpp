#include "app/operations/drops/walk_job.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <system_error>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/control_state.h"
#include "app/common/message_pump.h"
#include "app/main_window/task_ui.h"
#include "app/operations/edits/add_limits.h"
#include "app/operations/open_save/job_workers.h"
#include "app/startup.h"
#include "archive/files/win_handle.h"
#include "archive/pack/packer.h"
#include "archive/util.h"

namespace rezui {
namespace {

// How often the bar's line is brought up to date from the walk's count.
constexpr DWORD kShowEveryMs = 200;

struct WalkState {
    std::atomic<bool> done{false};
    std::atomic<size_t> looks{0};
};

}  // namespace

bool main_job_goes_on() {
    wait_while_main_job_paused();
    return !app.cancel.load();
}

bool run_walk_job(const std::wstring& what, const std::wstring& doing, const std::function<void(const WalkGoOn&)>& walk) {
    auto state = std::make_shared<WalkState>();
    begin_busy();
    set_progress(0, doing);
    HANDLE thread = nullptr;
    try {
        start_worker([state, walk] {
            walk([state] {
                state->looks.fetch_add(1);
                return main_job_goes_on();
            });
            state->done.store(true);
            // Wakes the wait below at once.
            if (HWND w = app.main_window) PostMessageW(w, WM_NULL, 0, 0);
        });
        DuplicateHandle(GetCurrentProcess(), app.workers.back().get(), GetCurrentProcess(), &thread, SYNCHRONIZE,
                        FALSE, 0);
    } catch (const std::system_error&) {
        end_busy();
        append_log(what + L"：无法启动后台任务，未作任何修改");
        return false;
    }
    const rez::unique_kernel owned(thread);
    HeldQuit quit;
    size_t shown = 0;
    DWORD last_shown = GetTickCount();
    while (!state->done.load()) {
        if (thread)
            MsgWaitForMultipleObjects(1, &thread, FALSE, kShowEveryMs, QS_ALLINPUT);
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kShowEveryMs, QS_ALLINPUT);
        // The keys act as in the real message loop: 停止 and 暂停 by their accelerators too.
        pump_waiting_messages(quit, [](MSG& msg) { return pre_translate_message(msg); });
        const size_t found = state->looks.load() * rez::kPackWalkLookEvery;
        if (found != shown && GetTickCount() - last_shown >= kShowEveryMs && app.busy && !app.cancel.load()) {
            shown = found;
            last_shown = GetTickCount();
            set_progress(0, doing + L"（已读取 " + std::to_wstring(found) + L" 项）");
        }
    }
    if (thread) WaitForSingleObject(thread, INFINITE);
    const bool stopped = app.cancel.exchange(false);
    end_busy();
    if (stopped) {
        append_log(what + L"：操作已取消，未作任何修改");
        set_status_bar_text(what + L"已取消，未作任何修改");
        set_status_result(what + L"已取消，未作任何修改");
    }
    quit.post_again();
    return !stopped;
}

bool walk_added_folder(const std::wstring& what, const std::wstring& folder, const std::wstring& destination,
                       rez::PackPlan& plan) {
    const rez::PackFormat format = addition_format(app.archive);
    const size_t depth = rez::split_archive_path(rez::to_utf8(destination)).size();
    bool walked = false;
    std::wstring err;
    if (!run_walk_job(what, L"正在读取文件夹…", [&](const WalkGoOn& go_on) {
            walked = rez::plan_addition({folder}, format, depth, plan, err, go_on);
        }))
        return false;
    if (walked) return true;
    tell_addition_refused(folder, err);
    return false;
}

}  // namespace rezui
