// The longer work behind drops and hand-overs: packing dropped items into a new archive
// and adding items to a REZ archive (each on a worker with its own model), the conversion
// queue, and extract-here.
#include <windows.h>

#include <unordered_set>

#include "app/operations/open_save/job_workers.h"
#include "app/app_state.h"
#include "app/command_line.h"
#include "app/common/window_helpers.h"
#include "app/main_window/messages.h"
#include "app/main_window/task_ui.h"
#include "app/operations/drops/dropped_files.h"
#include "app/operations/edits/add_limits.h"
#include "app/operations/open_save/handover_queue.h"
#include "archive/place/open_archive_check.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/edits/single_pack.h"
#include "app/operations/drops/walk_job.h"
#include "app/operations/open_save/rez_jobs.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "app/tools/pack/pack_dialog.h"
#include "archive/extract/extract_names.h"
#include "archive/extract/extract_plan.h"
#include "archive/pack/packer.h"
#include "archive/files/verbatim_path.h"
#include "archive/util.h"

namespace rezui {
namespace {

constexpr UINT kBatchDelayMs = 250;

bool exists(const std::wstring& path) { return rez::path_attribute_bits(path) != INVALID_FILE_ATTRIBUTES; }

bool is_folder(const std::wstring& path) {
    const DWORD attributes = rez::path_attribute_bits(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file named twice in one hand-over is one item: added once, not replacing itself.
std::vector<std::wstring> distinct_items(const std::vector<std::wstring>& files) {
    std::vector<std::wstring> items;
    std::unordered_set<std::wstring> seen;
    for (const std::wstring& file : files) {
        std::wstring key = absolute_path(file);
        while (key.size() > 3 && (key.back() == L'\\' || key.back() == L'/')) key.pop_back();
        if (seen.insert(rez::fold_name_case(key)).second) items.push_back(file);
    }
    return items;
}

}  // namespace

std::wstring free_pack_name(const std::wstring& first_path) {
    return rez::free_path_like(first_path + L".rez", false);
}

void do_pack_drop(const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    if (refuse_drop_while_busy(L"拖放打包")) return;
    PackDropJob job{paths, free_pack_name(paths.front())};
    begin_busy();
    set_progress(0, L"正在打包...");
    start_worker([job = std::move(job)] { pack_drop_worker(job); });
}

void pack_drop_worker(PackDropJob job) {
    auto* result = new TaskResult;
    result->kind = TASK_PACKED;
    result->path = job.output;
    // Packed from where the items are: two of one name from different folders are both
    // kept, the later numbered, and the result says which.
    rez::PackPlan plan;
    std::wstring err, placed;
    // The name was free when the drop came: a file another program made under it since keeps
    // it, and the archive takes the next free one.
    result->ok = rez::pack_sources(job.paths, job.output, rez::PlaceRule::at_free_name(placed), rez::PackOptions{},
                                   main_window_pack_control(L"正在打包"), plan, err);
    if (result->ok) result->path = placed;
    if (!result->ok) result->error = err;
    result->note = rez::pack_renamed_note(plan);
    post_task_result(result);
}

void start_add_dropped(HWND window, const std::wstring& target, const std::vector<std::wstring>& files) {
    if (target.empty()) return;
    if (window) ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    // The job rewrites the archive, which may be the one a running job reads: it waits
    // for that job, and the items reach the archive then.
    if (app.busy) {
        std::wstring text = target;
        for (const std::wstring& f : files) text += L"\n" + f;
        queue_hand_over(COPYDATA_ADD_TO_REZ, text, L"添加到资源包");
        return;
    }
    if (archive_ext_lower(target) != "rez" || files.empty()) {
        open_file(target);
        return;
    }
    const std::vector<std::wstring> items = distinct_items(files);
    if (app.unsaved_changes && rez::is_open_archive(target)) {
        add_to_edited_open_archive(items);
        return;
    }
    AddDroppedJob job{target, items, rez::open_archive_stamp(target)};
    begin_busy();
    set_progress(0, L"正在加入拖入的项目...");
    start_worker([job = std::move(job)] { add_dropped_worker(job); });
}

void add_dropped_worker(AddDroppedJob job) {
    auto* result = new TaskResult;
    result->kind = TASK_DROP_ADDED;
    size_t added = 0;
    size_t skipped = 0;
    std::wstring err;
    rez::RezFile model;
    // The user added to the archive the window shows: never to one another program put there.
    // One gone since is named as such, before an open that could only say it cannot.
    bool ok = !job.open_stamp || rez::still_as_stamped(job.target, *job.open_stamp, err);
    if (ok) ok = rez::RezFile::open(job.target, model, err);
    if (ok && job.open_stamp && model.read_from != job.open_stamp) {
        ok = false;
        err = rez::kChangedOutsideText;
    }
    // Every folder is read before anything is added: a new entry's id must be free over
    // the whole archive, and a folder that cannot be read is named here, not as a skip.
    if (ok) {
        ok = model.load_all_directories(err) && err.empty();
        if (!ok && err.empty()) err = L"读取目录失败";
    }
    std::vector<std::wstring> refused;
    std::wstring note;
    if (ok) {
        // Two items of one name from different folders are both kept, the later numbered past
        // the names the archive holds.
        const rez::PackPlan named = model.name_additions("", job.files);
        note = rez::pack_renamed_note(named);
        for (size_t i = 0; i < job.files.size(); ++i) {
            const std::wstring& file = job.files[i];
            // The model takes any path as a file source, and a missing one would only fail
            // the save, losing every other item with it: it is skipped here instead. So is
            // what the archive cannot take (a folder too deep for it, a file that cannot be
            // read, more than it holds), before anything of it enters the model.
            // Each is walked once (a stop ends the walk at once), and what the walk found is
            // checked and added.
            std::string entry;
            std::wstring why;
            bool done = false;
            rez::PackPlan walked;
            if (!exists(file) || !rez::plan_addition({file}, addition_format(model), 0, walked, why, main_job_goes_on) ||
                !walked_addition_fits(model, walked, why))
                done = false;
            else if (is_folder(file))
                done = model.add_walked_tree("", std::move(walked), named.items[i].name, entry, &why);
            else
                done = model.add_file("", file, named.items[i].name, entry);
            if (app.cancel.load()) {
                ok = false;
                err = rez::kPackStopped;
                break;
            }
            if (!done && !why.empty()) refused.push_back(why);
            ++(done ? added : skipped);
        }
        if (!ok) {
            // Stopped: the archive stays as it was.
        } else if (added > 0) {
            ok = save_rez_model(model, job.target, err);
        } else {
            ok = false;
            err = L"没有可加入的项目（" + std::to_wstring(skipped) + L" 项均被跳过）";
            for (const std::wstring& why : refused) err += L"\n" + why;
        }
    }
    if (ok) result->lines = refused;
    result->note = note;
    result->ok = ok;
    if (!ok) result->error = err;
    result->path = job.target + L"|" + std::to_wstring(added) + L"|" + std::to_wstring(skipped) + L"|" +
                   std::to_wstring(model.entries_replaced);
    post_task_result(result);
}

void queue_archive_for_batch(HWND window, const std::wstring& path) {
    if (path.empty()) return;
    const std::string ext = archive_ext_lower(path);
    if (ext != "rez" && ext != "zip" && ext != "7z") {
        message_box(window, L"不被支持的压缩包格式", L"格式不支持", MB_ICONWARNING);
        return;
    }
    bool queued = false;
    for (const std::wstring& p : app.pending_convert) queued = queued || p == path;
    if (!queued) app.pending_convert.push_back(path);
    // The dialog opens a fixed time after the first path, holding every path queued by then.
    if (!app.batch_timer) app.batch_timer = SetTimer(window, ID_TIMER_BATCH, kBatchDelayMs, nullptr);
}

void extract_here(HWND window, const std::wstring& path) {
    if (path.empty()) return;
    if (archive_ext_lower(path) != "rez") {
        message_box(window, L"该文件未被支持！", L"格式不支持", MB_ICONWARNING);
        return;
    }
    const size_t slash = path.rfind(L'\\');
    const size_t dot = path.rfind(L'.');
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t end = dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) ? path.size() : dot;
    const std::wstring stem = end > start ? path.substr(start, end - start) : L"";
    if (stem.empty()) {
        message_box(window, L"无法确定目标目录名", L"解压失败", MB_ICONERROR);
        return;
    }
    // The password step and the check after it share the cancel flag with a running job: the
    // extraction waits for that job to end.
    if (app.busy) {
        queue_hand_over(COPYDATA_EXTRACT_HERE, path, L"解压到此处");
        return;
    }
    const std::wstring destination = slash == std::wstring::npos ? stem : path.substr(0, slash) + L"\\" + stem;
    // A flag left set by an earlier cancelled job must not cancel this extraction.
    app.cancel.exchange(false);
    ask_extract_password(window, path);
    if (app.cancel.load()) {
        set_status_bar_text(L"已取消解压");
        return;
    }
    run_extract_here_dialog(window, path, destination);
}

}  // namespace rezui
