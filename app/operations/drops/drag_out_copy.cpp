// Writing a drag-out's content ourselves: copying real files when Explorer dropped
// nothing, and extracting archive entries into the folder under the cursor, with
// progress, pause and cancel. Each runs as a job on a worker of the main window, which the
// interface thread waits for while it handles messages.
#include <windows.h>

#include <exception>
#include <memory>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/drops/drag_out.h"
#include "app/operations/extraction/entry_extract.h"
#include "app/operations/drops/local_copy.h"
#include "app/operations/drops/walk_job.h"
#include "app/operations/open_save/job_workers.h"
#include "archive/files/remove_tree.h"
#include "archive/files/temp_note.h"
#include "archive/util.h"

namespace rezui {
namespace {

DWORD attributes_of(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool exists(const std::wstring& path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

CopyOutcome copy_to_drop_folder(const std::vector<std::wstring>& paths, const std::wstring& folder) {
    CopyOutcome outcome;
    std::vector<std::wstring> to_copy;
    for (const std::wstring& source : paths) {
        const std::wstring name = last_component(source);
        if (!exists(source) && exists(join(folder, name))) {
            // Explorer moves within a drive itself and then reports that nothing was dropped.
            append_log(L"拖出：已由目标窗口移动 " + name);
            ++outcome.copied;
        } else {
            to_copy.push_back(source);
        }
    }
    if (to_copy.empty()) return outcome;
    // Walked, asked and written on a worker of the window, which answers meanwhile (its
    // questions shown by it); its 停止 ends the walk and the copy at once.
    CopyPlan plan;
    CopyRun run;
    const bool ran = run_on_worker_waiting([&plan, &run, &to_copy, &folder] {
        plan = plan_copy_on_worker(app.main_window, L"拖出", to_copy, folder);
        if (plan.cancelled || plan.stopped) return;
        run = run_copy(plan, [](uint64_t done, uint64_t total, const std::wstring& target) {
            return post_progress(total ? static_cast<int>(done * 100 / total) : 0, L"拖出：复制 " + last_component(target));
        });
    });
    take_job_feed();
    app.cancel.exchange(false);
    if (!ran) {
        append_log(L"拖出：无法启动复制任务，未写入任何文件");
        outcome.failed += static_cast<int>(to_copy.size());
        return outcome;
    }
    if (plan.cancelled || plan.stopped) {
        append_log(L"拖出：已取消，未写入任何文件");
        outcome.skipped += static_cast<int>(to_copy.size());
        outcome.stopped = plan.stopped;
        return outcome;
    }
    for (const std::wstring& line : plan.lines) append_log(L"拖出：" + line);
    for (const std::wstring& line : run.lines) append_log(L"拖出：" + line);
    append_log(L"拖出：" + copy_summary(plan, run));
    outcome.copied += static_cast<int>(run.copied + run.replaced);
    outcome.skipped += static_cast<int>(plan.skipped + run.skipped);
    outcome.failed += static_cast<int>(plan.failed + run.failed);
    outcome.stopped = run.stopped;
    return outcome;
}

namespace {

void dragout_progress(const rez::ExtractProgress& p) {
    std::wstring text = L"拖出：" + std::to_wstring(p.percent()) + L"%";
    if (p.total_files != 0) {
        text += L"  (" + std::to_wstring(p.done_files) + L"/" + std::to_wstring(p.total_files) + L" 个文件";
        if (p.total_bytes != 0) text += L"，" + format_size(p.done_bytes) + L"/" + format_size(p.total_bytes);
        text += L")";
    }
    if (p.member) text += L"  " + *p.member;
    set_progress(p.percent(), text);
}

bool is_chosen(const std::vector<EntryKey>& keys, const std::wstring& member) {
    for (const EntryKey& key : keys)
        if (key.path == member) return true;
    return false;
}

// A worker's run for every dragged entry; each failure is logged whole, and the drop counts
// as done only when every file it was to write is there.
bool extract_and_check(const std::vector<EntryKey>& keys, const std::wstring& folder) {
    rez::ExtractControl control;
    control.go_on = main_job_goes_on;
    DWORD last_tick = 0;
    control.progress = [&last_tick](const rez::ExtractProgress& p) {
        const DWORD now = GetTickCount();
        if (now - last_tick < 50 && p.done_files < p.total_files) return;
        last_tick = now;
        dragout_progress(p);
    };
    control.done = [](size_t, const rez::MemberRecord& r) {
        if (r.outcome == rez::MemberOutcome::failed || r.outcome == rez::MemberOutcome::renamed)
            append_log(L"拖出：" + rez::extract_member_line(r));
    };
    const rez::ExtractRecord record = extract_chosen_entries(keys, folder, control, true);

    size_t unsafe = 0;
    for (const rez::MemberRecord& r : record.members()) {
        if (r.outcome != rez::MemberOutcome::skipped) continue;
        if (r.why == rez::kSkippedUnsafe) {
            // What lies below a refused entry goes with it.
            if (!is_chosen(keys, r.member)) continue;
            append_log(L"拖出：条目名会离开目标目录，已跳过 " + r.member);
            ++unsafe;
        } else if (r.file) {
            append_log(L"拖出：" + rez::extract_member_line(r));
        }
    }
    if (unsafe > 0) append_log(L"拖出：" + std::to_wstring(unsafe) + L" 个条目因名称不安全未提取");
    const std::wstring note = rez::extract_renamed_note(record);
    if (!note.empty()) append_log(L"拖出：" + note);
    if (record.was_stopped()) {
        append_log(L"拖出：已取消，" + rez::extract_summary(record));
        set_progress(0, L"拖出：已取消");
        return false;
    }
    bool failed = !record.failure().empty() || !record.blocked.empty() || !rez::unreadable_members_text(record).empty();
    for (const rez::MemberRecord& r : record.members()) {
        const bool was_written = r.outcome == rez::MemberOutcome::written || r.outcome == rez::MemberOutcome::renamed;
        if (!was_written || exists(r.path)) continue;
        append_log(L"拖出：校验失败，未找到 " + r.path);
        failed = true;
    }
    if (failed) {
        append_log(L"拖出：提取失败：" + all_failures_text(record));
        // A run refused before it had any file (the archive changed or gone) has said it all.
        if (record.files() > 0) append_log(L"拖出：" + rez::extract_summary(record));
        set_progress(0, L"拖出：提取失败");
        return false;
    }
    append_log(L"拖出：落点校验通过 -> " + folder);
    uint64_t bytes = 0;
    for (const rez::MemberRecord& r : record.members())
        if (r.file && (r.outcome == rez::MemberOutcome::written || r.outcome == rez::MemberOutcome::renamed))
            bytes += r.size;
    set_progress(100, L"拖出：提取完成（" + std::to_wstring(record.files_done()) + L" 个文件，" + format_size(bytes) +
                          L"）" + (note.empty() ? L"" : L"，" + note));
    return true;
}

}  // namespace

bool extract_keys_to_dir(const std::vector<EntryKey>& keys, const std::wstring& folder) {
    set_progress_marquee(false);
    set_progress(0, L"拖出：正在提取…");
    append_log(L"拖出：开始提取 " + std::to_wstring(keys.size()) + L" 个条目 -> " + folder);
    // OLE and the caller want the files there when this returns: the interface thread waits
    // for the job, answering all along.
    bool done = false;
    const bool ran = run_on_worker_waiting([&done, &keys, &folder] { done = extract_and_check(keys, folder); });
    // The job's last words are shown before the drag tells how it ended.
    take_job_feed();
    app.cancel.exchange(false);
    if (!ran) {
        append_log(L"拖出：无法启动后台任务，未写入任何文件");
        set_progress(0, L"拖出：提取失败");
        return false;
    }
    return done;
}

void remove_dragout_folder(const std::wstring& folder) {
    if (folder.empty()) return;
    // A placeholder per dragged row: thousands of files to delete. The folder is renamed at
    // once, so that the next drag finds its name free, and emptied on a worker that the drag's
    // end does not wait for; its note stays until it is gone, so that a later start takes
    // what a killed run left.
    static unsigned removals = 0;
    const std::wstring gone = folder + L"_" + std::to_wstring(++removals);
    std::shared_ptr<rez::TempFileNote> note;
    try {
        note = std::make_shared<rez::TempFileNote>(gone, rez::TempKind::folder);
        if (MoveFileW(folder.c_str(), gone.c_str())) {
            start_worker([note, gone] {
                try {
                    rez::remove_tree(gone, nullptr);
                } catch (const std::exception&) {
                    // The note stays with what is left: the next start removes it.
                }
            });
            return;
        }
    } catch (const std::exception&) {
        // No worker: removed here, as below.
    }
    const std::wstring left = GetFileAttributesW(gone.c_str()) != INVALID_FILE_ATTRIBUTES ? gone : folder;
    unsigned long code = ERROR_SUCCESS;
    try {
        if (!rez::remove_tree(left, &code))
            append_log(L"拖出：临时目录清理失败（可能仍被占用），下次启动再试: " + system_message(code));
    } catch (const std::exception& e) {
        append_log(L"拖出：临时目录清理失败: " + rez::from_utf8(e.what()));
    }
}

}  // namespace rezui
