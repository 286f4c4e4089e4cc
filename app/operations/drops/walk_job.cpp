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
#include "archive/files/verbatim_path.h"
#include "archive/files/win_handle.h"
#include "archive/job_chunk.h"
#include "archive/rez/rez_model.h"
#include "archive/pack/packer.h"
#include "archive/util.h"

namespace rezui {
namespace {

// How often the bar's line is brought up to date from the walk's count.
constexpr DWORD kShowEveryMs = 200;

}  // namespace

bool main_job_goes_on() {
    wait_while_main_job_paused();
    return !app.cancel.load();
}

bool run_on_worker_waiting(std::function<void()> job, DWORD look_ms, const std::function<void()>& looked,
                           const std::function<bool(const MSG&)>& held) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    HANDLE thread = nullptr;
    try {
        start_worker([done, job = std::move(job)] {
            job();
            done->store(true);
            // Wakes the wait below at once.
            if (HWND w = app.main_window) PostMessageW(w, WM_NULL, 0, 0);
        });
        DuplicateHandle(GetCurrentProcess(), app.workers.back().get(), GetCurrentProcess(), &thread, SYNCHRONIZE,
                        FALSE, 0);
    } catch (const std::system_error&) {
        return false;
    }
    const rez::unique_kernel owned(thread);
    HeldQuit quit;
    // The keys act as in the real message loop: 停止 and 暂停 by their accelerators too.
    pump_until(
        [&] {
            if (done->load()) return true;
            if (looked) looked();
            return false;
        },
        thread, quit, [&held](MSG& msg) { return (held && held(msg)) || pre_translate_message(msg); },
        thread || look_ms != INFINITE ? look_ms : 50);
    if (thread) WaitForSingleObject(thread, INFINITE);
    quit.post_again();
    return true;
}

bool run_walk_job(const std::wstring& what, const std::wstring& doing, const std::function<void(const WalkGoOn&)>& walk) {
    auto looks = std::make_shared<std::atomic<size_t>>(0);
    begin_busy();
    set_progress(0, doing);
    size_t shown = 0;
    DWORD last_shown = GetTickCount();
    const bool ran = run_on_worker_waiting(
        [looks, walk] {
            walk([looks] {
                looks->fetch_add(1);
                return main_job_goes_on();
            });
        },
        kShowEveryMs,
        [&] {
            const size_t found = looks->load() * rez::kPackWalkLookEvery;
            if (found == shown || GetTickCount() - last_shown < kShowEveryMs || !app.busy || app.cancel.load()) return;
            shown = found;
            last_shown = GetTickCount();
            set_progress(0, doing + L"（已读取 " + std::to_wstring(found) + L" 项）");
        });
    if (!ran) {
        end_busy();
        append_log(what + L"：无法启动后台任务，未作任何修改");
        return false;
    }
    const bool stopped = app.cancel.exchange(false);
    end_busy();
    if (stopped) {
        append_log(what + L"：操作已取消，未作任何修改");
        set_status_bar_text(what + L"已取消，未作任何修改");
        set_status_result(what + L"已取消，未作任何修改");
    }
    return !stopped;
}

bool walk_additions(const std::wstring& what, const std::vector<std::wstring>& items, const std::string& destination,
                    AdditionWalk& walk, uint64_t freed) {
    const rez::PackFormat format = addition_format(app.archive);
    const size_t depth = rez::split_archive_path(destination).size();
    walk.items.assign(items.size(), WalkedAddition{});
    walk.named = rez::PackPlan{};
    // The job reads the model while the busy state keeps every edit away from it.
    const rez::RezFile& model = app.archive;
    return run_walk_job(what, L"正在读取要添加的项目…", [&](const WalkGoOn& go_on) {
        AdditionLimits limits(model, freed);
        for (size_t i = 0; i < items.size(); ++i) {
            // Thousands of picked files are a walk of their own: looked at as often as the
            // entries of a folder, and the stop asked after each.
            if (i % rez::kPackWalkLookEvery == 0 && i > 0) {
                rez::at_walk_step(i);
                if (!go_on()) return;
            } else if (!main_job_goes_on()) {
                return;
            }
            WalkedAddition& item = walk.items[i];
            item.missing = rez::path_attribute_bits(items[i]) == INVALID_FILE_ATTRIBUTES;
            item.taken = rez::plan_addition({items[i]}, format, depth, item.plan, item.err, go_on) &&
                         limits.take(item.plan, item.err);
        }
        // Two items of one name from different folders are both kept, the later numbered past
        // the names the folder holds; a folder of a held folder's name joins it.
        walk.named = model.name_additions(destination, items);
    });
}

bool addition_taken(const std::wstring& item, const WalkedAddition& walked, bool tell_missing) {
    if (walked.taken) return true;
    if (!walked.err.empty() && (tell_missing || !walked.missing)) tell_addition_refused(item, walked.err);
    return false;
}

}  // namespace rezui
