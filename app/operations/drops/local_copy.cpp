/*
 * Copies items into a folder on disk in two phases: a Planner turns each item into CopySteps in a
 * caller-owned CopyPlan, walking folders once, asking the replace question where a target exists
 * and recording failures and skips; run_copy then makes the folders and copies the files chunk by
 * chunk, recording outcomes in a CopyRun. The plan must be complete before the run, since the run
 * only follows its steps, in the order the planner pushed them. start_copy_into_folder does both
 * on a worker and posts a TaskResult. on_copy_done turns that result into log lines, a status and
 * a box.
 */
#include "app/operations/drops/local_copy.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/replace_question.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/drops/dropped_files.h"
#include "app/operations/open_save/job_workers.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/drops/walk_job.h"
#include "archive/pack/packer.h"
#include "archive/place/replace_file.h"
#include "archive/job_chunk.h"
#include "archive/files/verbatim_path.h"
#include "archive/util.h"

namespace rezui {
namespace {

// Failures named in the box that ends a failed copy; the log has them all.
constexpr size_t kFailuresInBox = 8;

// Why target could not be written, naming it.
std::wstring write_cause(const std::wstring& target, DWORD error) {
    // The read-only check comes first, so a read-only target is named as read-only whatever the
    // error code says; then come disk full, access, sharing or lock, and otherwise the system's
    // text.
    std::wstring read_only;
    if (rez::refuse_read_only(target, read_only)) return read_only;
    if (rez::is_disk_full_error(error)) return rez::write_failure_message(target, error);
    if (error == ERROR_ACCESS_DENIED) return L"拒绝访问，无法写入: " + target;
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return L"文件正被其他程序使用，无法写入: " + target;
    return L"写入失败（" + system_message(error) + L"）: " + target;
}

std::wstring read_cause(const std::wstring& source, DWORD error) {
    return L"无法读取源文件（" + system_message(error) + L"）: " + source;
}

DWORD attributes_of(const std::wstring& path) { return rez::path_attribute_bits(path); }

// On failure, or a result too long for the buffer, the path is used as given. Trailing separators
// are stripped but three characters are kept, so "C:\" stays a root while "C:\a\b\\" becomes
// "C:\a\b".
std::wstring full_path(const std::wstring& path) {
    wchar_t buf[32768];
    const DWORD n = GetFullPathNameW(path.c_str(), 32768, buf, nullptr);
    std::wstring out = n > 0 && n < 32768 ? std::wstring(buf, n) : path;
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
    return out;
}

// Ordinal and case-insensitive, without locale rules: two paths differing only in letter case
// count as one.
bool same_text(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// True when inner is folder itself or lies somewhere below it.
bool is_within(const std::wstring& inner, const std::wstring& folder) {
    const std::wstring a = full_path(inner);
    const std::wstring b = full_path(folder);
    if (same_text(a, b)) return true;
    if (a.size() <= b.size()) return false;
    // The separator test keeps a sibling out: with folder "C:\a", "C:\ab" is not within it but
    // "C:\a\x" is. b.back() covers a root such as "C:\", which already ends in a separator.
    const bool separated = b.back() == L'\\' || a[b.size()] == L'\\' || a[b.size()] == L'/';
    return separated && same_text(a.substr(0, b.size()), b);
}

// Asks the replace question where the planner runs: on the interface thread at once, on a
// worker through the interface thread while the worker waits.
using Ask = std::function<ReplaceAnswer(const std::shared_ptr<ReplaceQuestion>& question, const std::wstring& target,
                                        const std::wstring& source)>;

ReplaceAnswer ask_here(const std::shared_ptr<ReplaceQuestion>& question, const std::wstring& target,
                       const std::wstring& source) {
    return question->ask(target, source);
}

// Pushes steps, counts and lines into the plan it was given, which must outlive it; item is the
// one entry point and may be called for each dropped item in turn.
class Planner {
public:
    Planner(HWND owner, const std::wstring& title, CopyPlan& plan, const CopyGoOn& go_on = {}, Ask ask = ask_here)
        : question_(std::make_shared<ReplaceQuestion>(owner, title)), plan_(plan), go_on_(go_on), ask_(std::move(ask)) {}

    void item(const std::wstring& source, const std::wstring& target) {
        if (plan_.cancelled || !going_on()) return;
        const DWORD a = attributes_of(source);
        // A source that cannot be read counts as a failure, not as a skip.
        if (a == INVALID_FILE_ATTRIBUTES) return fail(read_cause(source, GetLastError()));
        if (a & FILE_ATTRIBUTE_DIRECTORY) return folder(source, target, a);
        file(source, target);
    }

private:
    void fail(const std::wstring& cause) {
        ++plan_.failed;
        plan_.lines.push_back(L"复制失败: " + cause);
        plan_.failures.push_back(cause);
    }
    void skip(const std::wstring& why, const std::wstring& target) {
        ++plan_.skipped;
        plan_.lines.push_back(L"已跳过（" + why + L"）: " + target);
    }

    void folder(const std::wstring& source, const std::wstring& target, DWORD a) {
        // A linked folder may lead back into the tree being copied.
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) return fail(L"链接目录未复制: " + source);
        // A target inside its own source would have the walk meet what the copy creates.
        if (is_within(target, source)) return fail(L"不能把文件夹复制到它自身之内: " + source);
        // The one walk of the user's folders: links below are left out, and so are the loops
        // they could make.
        rez::PackPlan walk;
        std::wstring err;
        // The zip walk only lists the tree here. When it fails because of a stop, going_on has
        // already marked the plan stopped and no failure is recorded.
        if (!rez::plan_pack({source}, rez::PackFormat::zip, walk, err, go_on_)) {
            if (!going_on()) return;
            return fail(err);
        }
        // What lies below a folder that cannot be made is not copied either.
        std::vector<bool> blocked(walk.items.size(), false);
        for (size_t i = 0; i < walk.items.size(); ++i) {
            // The stop is looked at every kPackWalkLookEvery items, not on each, while a cancel
            // from a question ends the walk at once.
            if (plan_.cancelled || (i % rez::kPackWalkLookEvery == 0 && !going_on())) return;
            const rez::PackItem& item = walk.items[i];
            if (item.parent != static_cast<size_t>(-1) && blocked[item.parent]) {
                blocked[i] = true;
                continue;
            }
            // The item path uses '/' and starts with the source folder's own name, which target
            // already carries. So source "D:\src" to target "E:\dst\src" with item "src/sub/x.txt"
            // gives "E:\dst\src\sub\x.txt"; an item without '/' is the folder itself and maps to
            // target.
            const size_t cut = item.path.find('/');
            std::wstring to = target;
            if (cut != std::string::npos) {
                std::wstring below = rez::from_utf8(item.path.substr(cut + 1));
                std::replace(below.begin(), below.end(), L'/', L'\\');
                to = join(target, below);
            }
            if (item.folder)
                blocked[i] = !folder_step(item.disk, to);
            else
                file(item.disk, to);
        }
    }

    // An existing file of the folder's name blocks it. An existing folder does not: the step is
    // still planned, and run_copy leaves that folder as it is.
    bool folder_step(const std::wstring& source, const std::wstring& target) {
        const DWORD there = attributes_of(target);
        if (there != INVALID_FILE_ATTRIBUTES && !(there & FILE_ATTRIBUTE_DIRECTORY)) {
            fail(L"目标已存在且类型不同: " + target);
            return false;
        }
        plan_.steps.push_back(CopyStep{source, target, true, false, 0});
        return true;
    }

    void file(const std::wstring& source, const std::wstring& target) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!rez::path_attributes(source, data))
            return fail(read_cause(source, GetLastError()));
        // The two 32-bit halves make the size, which adds to plan.bytes only when a step is
        // planned.
        const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        bool replace = false;
        const DWORD there = attributes_of(target);
        if (there != INVALID_FILE_ATTRIBUTES) {
            if (there & FILE_ATTRIBUTE_DIRECTORY) return fail(L"目标已存在且类型不同: " + target);
            // Copying a file onto itself is skipped, compared by full path and without regard to
            // case.
            if (same_text(full_path(source), full_path(target))) return skip(L"源与目标相同", target);
            std::wstring read_only;
            if (rez::refuse_read_only(target, read_only)) return fail(read_only);
            // The question is asked only for an existing, writable file that is not the source.
            // Cancel marks the whole plan cancelled, so nothing at all is copied.
            switch (ask_(question_, target, source)) {
            case ReplaceAnswer::cancel:
                plan_.cancelled = true;
                return;
            case ReplaceAnswer::skip:
                return skip(L"同名文件已存在，保留原文件", target);
            case ReplaceAnswer::replace:
                replace = true;
                break;
            }
        }
        plan_.steps.push_back(CopyStep{source, target, false, replace, size});
        plan_.bytes += size;
    }

    // A stop given meanwhile ends the planning: nothing is copied.
    bool going_on() {
        // An empty go_on_ never stops the plan; once stopped, it stays stopped.
        if (!plan_.stopped && go_on_ && !go_on_()) plan_.stopped = true;
        return !plan_.stopped;
    }

    // Shared with a question that the interface thread may still be showing.
    std::shared_ptr<ReplaceQuestion> question_;
    CopyPlan& plan_;
    CopyGoOn go_on_;
    Ask ask_;
};

// The question asked on the interface thread for a planner on a worker, which waits for the
// answer; a stop or the window's end answers it as cancelled.
ReplaceAnswer ask_through_window(const std::shared_ptr<ReplaceQuestion>& question, const std::wstring& target,
                                 const std::wstring& source) {
    // The slot is shared with the posted work, so the answer can still be written after the worker
    // has given up waiting. Until then it reads as cancel, and the worker polls every 20 ms.
    struct Slot {
        std::atomic<bool> done{false};
        ReplaceAnswer answer = ReplaceAnswer::cancel;
    };
    auto slot = std::make_shared<Slot>();
    post_interface_work([slot, question, target, source] {
        slot->answer = question->ask(target, source);
        slot->done.store(true);
    });
    while (!slot->done.load()) {
        if (app.cancel.load() || workers_stop_requested() || !app.main_window) return ReplaceAnswer::cancel;
        Sleep(20);
    }
    return slot->answer;
}

// taken means a name free at planning was filled by something else before the write; that item is
// kept, not overwritten.
enum class FileEnd { written, failed, stopped, taken };

// The last-write time travels with the bytes, as the system's own copy keeps it.
void keep_write_time(HANDLE source, const std::wstring& target) {
    // A time that cannot be read or set is left as it is; the bytes already written stand.
    FILETIME written{};
    if (!GetFileTime(source, nullptr, nullptr, &written)) return;
    rez::FileHandle out(CreateFileW(rez::verbatim_path(target).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out) SetFileTime(out.get(), nullptr, nullptr, &written);
}

FileEnd copy_file_step(const CopyStep& step, uint64_t& done, uint64_t total, const CopyProgress& progress,
                       std::wstring& cause) {
    // Sharing delete lets others rename or delete the source while it is being read.
    rez::FileHandle in(CreateFileW(rez::verbatim_path(step.source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) {
        cause = read_cause(step.source, GetLastError());
        return FileEnd::failed;
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(in.get(), &size);
    rez::ExtractedFile out;
    // A name found free is ours only while nothing takes it: what another program puts
    // there meanwhile stays, as one found before the copy began does.
    const rez::ExistingFile existing = step.replace ? rez::ExistingFile::replace : rez::ExistingFile::keep;
    // Only a step that does not replace can find the name taken; a replacing step writes over the
    // file it was asked about.
    const auto taken = [&] { return !step.replace && rez::name_taken_error(GetLastError()); };
    if (!out.open(step.target, static_cast<uint64_t>(size.QuadPart), existing)) {
        if (taken()) return FileEnd::taken;
        cause = write_cause(step.target, GetLastError());
        return FileEnd::failed;
    }
    // The jobs' one chunk size: a stop or a pause is seen between two of them.
    std::vector<uint8_t> buffer(std::max<size_t>(rez::job_chunk_bytes(), 1));
    for (uint64_t copied = 0;; rez::at_chunk_step(copied)) {
        // Progress is asked before each chunk; a false answer abandons the partial output, so no
        // half-written file is left under the target name.
        if (progress && !progress(done, total, step.target)) {
            out.abandon();
            return FileEnd::stopped;
        }
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            cause = read_cause(step.source, GetLastError());
            out.abandon();
            return FileEnd::failed;
        }
        // A read of zero bytes is the end of the file.
        if (got == 0) break;
        if (!out.write(buffer.data(), got)) {
            cause = write_cause(step.target, GetLastError());
            out.abandon();
            return FileEnd::failed;
        }
        done += got;
        copied += got;
    }
    // The name can be taken at finish as well as at open, and in either case the step ends as
    // taken, not as failed.
    if (!out.finish()) {
        if (taken()) return FileEnd::taken;
        cause = write_cause(step.target, GetLastError());
        return FileEnd::failed;
    }
    keep_write_time(in.get(), step.target);
    return FileEnd::written;
}

std::wstring count_text(size_t n) { return std::to_wstring(n) + L" 项"; }

}  // namespace

// Plans on the calling thread and asks each question there directly; go_on may be empty.
CopyPlan plan_copy(HWND owner, const std::wstring& title, const std::vector<std::wstring>& items,
                   const std::wstring& folder, const CopyGoOn& go_on) {
    CopyPlan plan;
    plan.folder = folder;
    Planner planner(owner, title, plan, go_on);
    for (const std::wstring& item : items) {
        if (plan.cancelled || plan.stopped) break;
        // Each item lands under its last name component: "D:\x\y\" into "E:\f" becomes "E:\f\y".
        planner.item(item, join(folder, last_component(item)));
    }
    return plan;
}

// Runs on a worker: questions go through the interface thread, and the main job's stop ends the
// planning.
CopyPlan plan_copy_on_worker(HWND owner, const std::wstring& title, const std::vector<std::wstring>& items,
                             const std::wstring& folder) {
    CopyPlan plan;
    plan.folder = folder;
    Planner planner(owner, title, plan, main_job_goes_on, ask_through_window);
    for (const std::wstring& item : items) {
        if (plan.cancelled || plan.stopped) break;
        planner.item(item, join(folder, last_component(item)));
    }
    return plan;
}

// done counts bytes over the steps in plan order, against plan.bytes; a false answer from progress
// before a step stops the run.
CopyRun run_copy(const CopyPlan& plan, const CopyProgress& progress) {
    CopyRun run;
    uint64_t done = 0;
    auto fail = [&run](const std::wstring& cause) {
        ++run.failed;
        run.lines.push_back(L"复制失败: " + cause);
        run.failures.push_back(cause);
    };
    for (const CopyStep& step : plan.steps) {
        if (progress && !progress(done, plan.bytes, step.target)) {
            run.stopped = true;
            break;
        }
        if (step.folder) {
            const DWORD there = attributes_of(step.target);
            if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY)) continue;
            if (!CreateDirectoryW(rez::verbatim_path(step.target).c_str(), nullptr)) fail(write_cause(step.target, GetLastError()));
            continue;
        }
        // Something took the name since the question: it was not asked about and stays.
        const auto taken = [&] {
            ++run.skipped;
            run.lines.push_back(L"已跳过（复制开始后出现了同名项，保留原项）: " + step.target);
        };
        // A non-replacing step whose target exists by now is skipped without being opened.
        if (!step.replace && attributes_of(step.target) != INVALID_FILE_ATTRIBUTES) {
            taken();
            continue;
        }
        std::wstring cause;
        const uint64_t before = done;
        switch (copy_file_step(step, done, plan.bytes, progress, cause)) {
        case FileEnd::taken:
            taken();
            // The whole planned size is counted, so progress still reaches the total: a 100-byte
            // file taken or failed after 40 bytes still advances done by 100.
            done = before + step.size;
            break;
        case FileEnd::written:
            ++(step.replace ? run.replaced : run.copied);
            run.lines.push_back((step.replace ? L"已替换: " : L"已复制: ") + step.target);
            break;
        case FileEnd::failed:
            fail(cause);
            done = before + step.size;
            break;
        case FileEnd::stopped:
            run.stopped = true;
            run.lines.push_back(L"已停止，未复制" + std::wstring(step.replace ? L"（原文件保持不变）" : L"") + L": " +
                                step.target);
            break;
        }
        if (run.stopped) break;
    }
    return run;
}

// Skips and failures add the planning's counts to the run's.
std::wstring copy_summary(const CopyPlan& plan, const CopyRun& run) {
    std::wstring text = L"复制到 " + plan.folder + L"：复制 " + count_text(run.copied) + L"，替换 " +
                        count_text(run.replaced) + L"，跳过 " + count_text(plan.skipped + run.skipped) + L"，失败 " +
                        count_text(plan.failed + run.failed);
    if (run.stopped) text += L"（已停止，其余项未复制）";
    return text;
}

void start_copy_into_folder(HWND owner, const std::wstring& what, const std::vector<std::wstring>& items,
                            const std::wstring& folder) {
    // Nothing to copy or nowhere to copy it: no log line and no job.
    if (items.empty() || folder.empty()) return;
    if (refuse_drop_while_busy(what)) return;
    append_log(what + L"：" + std::to_wstring(items.size()) + L" 项 -> " + folder);
    begin_busy();
    set_progress(0, L"正在读取要复制的项目…");
    // start_worker may throw when no thread can be started; busy is ended, and the log says
    // nothing was changed.
    try {
        // The folders are walked and the questions asked on the job's thread (each question
        // shown by the window while the job waits): 停止 ends the walk as it ends the copy.
        start_worker([owner, what, items, folder] {
            auto* result = new TaskResult;
            result->kind = TASK_COPIED;
            result->path = folder;
            const CopyPlan plan = plan_copy_on_worker(owner, what, items, folder);
            // A cancelled or stopped plan posts a stopped result with an empty note, which
            // on_copy_done reads as nothing copied.
            if (plan.cancelled || plan.stopped) {
                // Nothing was copied: the result has no summary.
                result->stopped = true;
                result->lines.push_back(what + L"：已取消，未作任何修改 -> " + folder);
                post_task_result(result);
                return;
            }
            const CopyRun run = run_copy(plan, [](uint64_t done, uint64_t total, const std::wstring& target) {
                // For example 3 MB of 12 MB gives 25; an empty plan gives 0 instead of dividing by
                // zero.
                const int percent = total ? static_cast<int>(done * 100 / total) : 0;
                return post_progress(percent, L"正在复制 " + last_component(target) + L"（" + format_size(done) +
                                                  L" / " + format_size(total) + L"）");
            });
            result->lines = plan.lines;
            result->lines.insert(result->lines.end(), run.lines.begin(), run.lines.end());
            result->stopped = run.stopped;
            // ok only when the run was not stopped and neither planning nor running failed.
            result->ok = !run.stopped && plan.failed + run.failed == 0;
            std::vector<std::wstring> failures = plan.failures;
            failures.insert(failures.end(), run.failures.begin(), run.failures.end());
            // The box shows at most kFailuresInBox causes: eleven failures give eight lines and a
            // closing line naming the other three.
            for (size_t i = 0; i < failures.size() && i < kFailuresInBox; ++i)
                result->error += (i ? L"\n" : L"") + failures[i];
            if (failures.size() > kFailuresInBox)
                result->error += L"\n……另有 " + std::to_wstring(failures.size() - kFailuresInBox) + L" 项，详见日志";
            result->note = copy_summary(plan, run);
            post_task_result(result);
        });
    } catch (const std::system_error&) {
        end_busy();
        append_log(what + L"：无法启动复制任务，未作任何修改");
        set_status_result(what + L"：无法启动复制任务");
    }
}

void on_copy_done(HWND window, TaskResult& r) {
    for (const std::wstring& line : r.lines) append_log(line);
    // Cancelled at a question, or stopped before anything was copied.
    if (r.stopped && r.note.empty()) {
        const std::wstring& line = r.lines.empty() ? std::wstring() : r.lines.front();
        const std::wstring status = line.substr(0, line.find(L" -> "));
        set_status_bar_text(status);
        set_status_result(status);
        return;
    }
    append_log(r.note);
    const bool failed = !r.error.empty();
    std::wstring status;
    if (r.stopped)
        status = L"复制已停止（其余项未复制）";
    else if (failed)
        status = L"复制未全部成功（详见日志）";
    else
        status = L"复制完成";
    // The counts after the full-width colon of the summary are appended to the status, such as
    // "复制完成：复制 3 项，替换 0 项…".
    const size_t colon = r.note.find(L'：');
    if (colon != std::wstring::npos) status += L"：" + r.note.substr(colon + 1);
    // The list is refreshed only while it shows a folder on disk.
    if (app.fs_mode) refresh_list();
    set_status_bar_text(status);
    set_status_result(status);
    if (failed) message_box(window, r.error, L"复制失败", MB_ICONERROR);
}

std::wstring system_message(DWORD code) { return rez::system_error_text(code); }

// Trailing separators are stripped but one character is kept: "C:\a\b\" gives "b", and a lone "\"
// stays "\".
std::wstring last_component(const std::wstring& path) {
    std::wstring p = path;
    while (p.size() > 1 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    const size_t cut = p.find_last_of(L"\\/");
    return cut == std::wstring::npos ? p : p.substr(cut + 1);
}

// No separator is doubled: "C:\" with "x" gives "C:\x".
std::wstring join(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

}  // namespace rezui
