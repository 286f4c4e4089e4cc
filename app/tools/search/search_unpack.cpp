// The search window's 解包: hits of the open archive and of REZ files on disk written side by
// side into one folder by one extraction run. The run has a thread of its own; the window
// shows how far it got (by bytes, naming the file under way) and its 停止 ends it at once,
// while the main window's status line says what runs and how it ended.
#include <windows.h>
#include <commctrl.h>
#include <process.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/app_state.h"
#include "app/common/job_end.h"
#include "app/common/job_feed.h"
#include "app/common/message_pump.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/operations/extraction/entry_extract.h"
#include "app/operations/open_save/job_workers.h"
#include "app/tools/search/search_window_parts.h"
#include "archive/extract/extract_run.h"
#include "archive/extract/member_extract.h"
#include "archive/place/open_archive_check.h"
#include "archive/util.h"
#include "archive/files/win_handle.h"
#include "resources/resource.h"

namespace rezui {

namespace {

// What the window shows of a run: the bar's percent and the member under way.
struct UnpackShown {
    int percent = 0;
    std::wstring member;
};

// The running unpack: the stop asked by the window and the progress the job hands over.
// Only the interface thread sets and reads the pointer.
struct UnpackJob {
    explicit UnpackJob(HWND dialog) : dialog(dialog), mailbox(dialog, WM_SEARCH_UNPACK, 0, 200) {}
    HWND dialog;
    bool main_free = false;  // a job of the main window: its bar and status line show it
    std::wstring refused;    // why the run is refused before any hit (an archive changed since)
    int shown = 0;           // the bar's position, which only moves forward
    std::atomic<bool> stop{false};
    StepFeed<UnpackShown> mailbox;
};
UnpackJob* running_unpack = nullptr;

// A hit's path in its archive: its folder and its shown name.
std::wstring shown_path(const SearchResult& hit) {
    const size_t cut = hit.virtual_path.rfind(L'\\');
    return cut == std::wstring::npos ? hit.name : hit.virtual_path.substr(0, cut + 1) + hit.name;
}

// A hit's archive and entry: the open archive, or a REZ file on disk (opened once per run).
// seen counts the hits of one path in one archive: the n-th is the n-th of the entries whose
// names the archive takes for one. Hits in the open archive only while no other job of the
// main window owns it (main_free).
const rez::Entry* find_hit(const SearchResult& hit, bool main_free,
                           std::map<std::wstring, std::unique_ptr<rez::RezFile>>& opened,
                           std::map<std::wstring, size_t>& seen, const rez::RezFile*& archive, std::wstring& cause) {
    archive = nullptr;
    if (hit.source.empty()) {
        if (!app.archive_loaded || !main_free) {
            cause = L"主窗口正忙或归档已关闭，未解包: " + hit.virtual_path;
            return nullptr;
        }
        archive = &app.archive;
    } else {
        std::unique_ptr<rez::RezFile>& slot = opened[hit.source];
        if (!slot) {
            auto fresh = std::make_unique<rez::RezFile>();
            if (!rez::RezFile::open(hit.source, *fresh, cause)) {
                cause = L"无法打开 " + hit.source + (cause.empty() ? L"" : L"：" + cause);
                return nullptr;
            }
            // Hits below the root live in folders that a fresh open has not read yet.
            std::wstring ignored;
            fresh->load_all_directories(ignored);
            slot = std::move(fresh);
        }
        archive = slot.get();
    }
    // The folder and the shown name: a stem alone would name a twin "A.txt" beside "a.txt" too.
    const std::wstring shown = shown_path(hit);
    // A hit is a file: a folder of its name beside it is not it.
    const rez::Entry* e = nth_entry_at(*archive, rez::to_utf8(shown), seen[hit.source + L"|" + shown]++,
                                       rez::EntryKind::file);
    if (!e) {
        cause = L"找不到条目: " + hit.virtual_path;
        return nullptr;
    }
    return e;
}

// Job thread: finds every hit, then writes them in one run. The record says what became of
// each; the window is told only through the job's mailbox.
rez::ExtractRecord unpack_hits(const std::wstring& folder, const std::vector<SearchResult>& hits, UnpackJob& job) {
    const bool main_free = job.main_free;
    if (!job.refused.empty()) {
        rez::ExtractRecord refused;
        refused.failed_run(job.refused);
        return refused;
    }
    std::vector<rez::ExtractMember> members;
    std::vector<const rez::Entry*> entries(hits.size(), nullptr);
    std::vector<const rez::RezFile*> archives(hits.size(), nullptr);
    std::vector<std::wstring> causes(hits.size());
    std::map<std::wstring, std::unique_ptr<rez::RezFile>> opened;
    std::map<std::wstring, size_t> seen;
    for (size_t i = 0; i < hits.size(); ++i) {
        const SearchResult& hit = hits[i];
        rez::ExtractMember m;
        // The hit's path as the window shows it: its folder and its shown name.
        m.name = rez::to_utf8(shown_path(hit));
        m.relative = rez::to_utf8(hit.name);
        for (char& c : m.relative)
            if (c == '\\' || c == '/') c = '_';
        m.index = i;
        // Each hit is found before the run starts, so that the bar weighs the run by its bytes.
        if (!job.stop.load()) entries[i] = find_hit(hit, main_free, opened, seen, archives[i], causes[i]);
        if (entries[i]) m.size = entries[i]->size;
        members.push_back(std::move(m));
    }
    rez::ExtractControl control;
    control.go_on = [&job, main_free] {
        for (;;) {
            if (job.stop.load() || workers_stop_requested()) return false;
            // A job of the main window answers its 停止 and 暂停 as well.
            if (main_free && app.cancel.load()) return false;
            if (!main_free || !app.paused.load()) return true;
            Sleep(50);
        }
    };
    control.progress = [&job](const rez::ExtractProgress& p) {
        job.mailbox.offer({p.percent(), p.member ? *p.member : std::wstring()});
    };
    control.done = [](size_t, const rez::MemberRecord& r) { append_log(L"解包：" + rez::extract_member_line(r)); };
    rez::ExtractRun run(folder, std::move(members), control);
    rez::MemberStream streams;  // hits in one ZIP/7z: it is listed once for all of them
    if (run.make_folders()) {
        for (size_t i = 0; i < hits.size(); ++i) {
            if (!run.go_on()) break;
            if (!run.wants(i)) {
                if (!run.write(i, nullptr, 0)) break;
                continue;
            }
            if (!entries[i]) {
                run.fail(i, causes[i]);  // that hit alone; the others are still unpacked
                continue;
            }
            if (!archives[i]->write_entry(run, i, *entries[i], &streams)) break;
        }
    }
    run.finish();
    return run.record();
}

// Runs job on a thread of its own while this thread keeps handling messages, so that both
// windows answer (the search window's 停止, the main window's task buttons); returns once
// the job has ended. A WM_QUIT met meanwhile is posted again for the message loop.
unsigned __stdcall job_thread(void* job) {
    (*static_cast<const std::function<void()>*>(job))();
    return 0;
}

void run_answering(HWND dialog, const std::function<void()>& job) {
    void* param = const_cast<std::function<void()>*>(&job);
    rez::unique_kernel thread(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, job_thread, param, 0, nullptr)));
    if (!thread) {
        job();  // no thread to be had: the run goes on here, as a run without a window would
        return;
    }
    const HANDLE ended = thread.get();
    HeldQuit quit;
    pump_until([ended] { return WaitForSingleObject(ended, 0) == WAIT_OBJECT_0; }, ended, quit,
               [dialog](MSG& msg) { return IsWindow(dialog) && IsDialogMessageW(dialog, &msg); });
    quit.post_again();
}

std::wstring member_file_name(const std::wstring& member) {
    const size_t cut = member.find_last_of(L"\\/");
    return cut == std::wstring::npos ? member : member.substr(cut + 1);
}

bool window_is_ours(HWND dialog) { return IsWindow(dialog) && search_state && search_state->dialog == dialog; }

void show_unpack_text(HWND dialog, const std::wstring& text) {
    HWND label = GetDlgItem(dialog, IDC_SEARCH_UNPACK_TEXT);
    RECT box{};
    GetClientRect(label, &box);
    set_window_text(label, fit_text_to_width(label, text, box.right - box.left));
}

void show_unpack_start(HWND dialog) {
    HWND bar = GetDlgItem(dialog, IDC_SEARCH_UNPACK_BAR);
    reset_job_bar(bar);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    ShowWindow(bar, SW_SHOW);
    ShowWindow(GetDlgItem(dialog, IDC_SEARCH_UNPACK_TEXT), SW_SHOW);
    show_unpack_text(dialog, L"正在解包...");
    EnableWindow(GetDlgItem(dialog, IDC_SEARCH_STOP), TRUE);
}

// The end in the window (its words and bar), in the main window's log and status line, and
// in a box.
void tell_unpack_end(HWND dialog, const std::wstring& folder, const rez::ExtractRecord& record) {
    for (const rez::MemberRecord& r : record.members())
        if (r.outcome == rez::MemberOutcome::skipped) append_log(L"解包：" + rez::extract_member_line(r));
    const std::wstring note = rez::extract_renamed_note(record);
    const std::wstring failures = all_failures_text(record);
    // A run refused before it had any file says its cause once, in the line below.
    if (record.files() > 0) append_log(L"解包：" + rez::extract_summary(record));
    const JobEnd end = record.complete()      ? job_finished()
                       : record.was_stopped() ? job_stopped()
                                              : job_failed(failures);
    const std::wstring counts =
        L"已解包 " + std::to_wstring(record.files_done()) + L" / " + std::to_wstring(record.files()) + L" 个文件";
    const std::wstring main_line = end.outcome == JobOutcome::finished  ? L"解包完成：" + folder
                                   : end.outcome == JobOutcome::stopped ? L"解包已停止：" + folder
                                                                        : L"解包" + job_end_status(end);
    append_log(main_line);
    set_status_bar_text(main_line);
    const bool ours = window_is_ours(dialog);
    if (ours) {
        show_job_end_bar(GetDlgItem(dialog, IDC_SEARCH_UNPACK_BAR), end);
        show_unpack_text(dialog, end.outcome == JobOutcome::finished  ? L"解包完成：共 " + std::to_wstring(record.files_done()) + L" 个文件"
                                 : end.outcome == JobOutcome::stopped ? L"解包已停止：" + counts
                                                                      : L"解包失败：" + counts);
        set_control_enabled(dialog, GetDlgItem(dialog, IDC_SEARCH_STOP), any_search_running(),
                            GetDlgItem(dialog, IDCANCEL));
    }
    HWND owner = ours ? dialog : app.main_window;
    if (end.outcome == JobOutcome::finished) {
        std::wstring text = L"解包完成！\n\n共 " + std::to_wstring(record.files_done()) + L" 个文件已解包到：\n" + folder;
        if (!note.empty()) text += L"\n\n" + note;
        text += L"\n\n是否打开目标文件夹？";
        if (message_box(owner, text, L"解包完成", MB_YESNO | MB_ICONINFORMATION) == IDYES)
            shell_execute(owner, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    if (end.outcome == JobOutcome::stopped) {
        message_box(owner, rez::extract_summary(record) + L"\n" + folder, L"解包已停止", MB_ICONWARNING);
        return;
    }
    // Not all written: the box names every cause, and says how many files did arrive.
    std::wstring text = L"解包失败：" + counts + L"到：\n" + folder;
    if (!failures.empty()) text += L"\n\n" + failures;
    if (!note.empty()) text += L"\n\n" + note;
    message_box(owner, text, L"解包失败", record.files_done() == 0 ? MB_ICONERROR : MB_ICONWARNING);
}

}  // namespace

bool unpack_running() { return running_unpack != nullptr; }

void stop_unpack() {
    if (running_unpack) running_unpack->stop.store(true);
}

void on_unpack_progress(HWND dialog) {
    UnpackJob* job = running_unpack;
    if (!job || job->dialog != dialog) return;
    UnpackShown shown;
    if (!job->mailbox.take(shown)) return;
    job->shown = std::max(job->shown, std::min(shown.percent, 100));
    SendDlgItemMessageW(dialog, IDC_SEARCH_UNPACK_BAR, PBM_SETPOS, static_cast<WPARAM>(job->shown), 0);
    const std::wstring text = L"正在解包: " + member_file_name(shown.member);
    show_unpack_text(dialog, text);
    if (job->main_free) set_progress(job->shown, text);
}

void unpack_search_results(HWND dialog, const std::vector<SearchResult>& results) {
    if (results.empty()) {
        message_box(dialog, L"请先选择要解包的文件。", L"提示", MB_ICONINFORMATION);
        return;
    }
    if (running_unpack) {
        message_box(dialog, kBusyRefusalText, L"提示", MB_ICONINFORMATION);
        return;
    }
    const std::wstring folder = pick_folder(dialog, L"选择解包目标文件夹");
    if (folder.empty()) return;
    UnpackJob job(dialog);
    // While no other job runs it is a job of the main window: 停止 and 暂停 there act on it
    // as well, and other jobs wait until it ends.
    job.main_free = !app.busy && !task_running.load();
    // The open archive's hits come only from the file the window read: one that changed or
    // went since refuses the run once, before any hit. Asked here, where the window's model lives.
    std::set<std::wstring> asked;
    for (const SearchResult& hit : results) {
        const std::wstring path = hit.source.empty() ? app.archive.path : hit.source;
        if (asked.insert(path).second && !rez::open_archive_unchanged(path, job.refused)) break;
        job.refused.clear();
    }
    const bool in_open_archive =
        std::any_of(results.begin(), results.end(), [](const SearchResult& r) { return r.source.empty(); });
    if (job.main_free && in_open_archive && app.archive_loaded) {
        // The open archive's folders are read here, by the thread that owns its model.
        std::wstring ignored;
        app.archive.load_all_directories(ignored);
    }
    if (job.main_free) begin_busy();
    set_status_bar_text(L"正在解包到：" + folder);
    if (job.main_free) set_progress(0, L"正在解包...");
    show_unpack_start(dialog);
    running_unpack = &job;
    rez::ExtractRecord record;
    run_answering(dialog, [&] { record = unpack_hits(folder, results, job); });
    running_unpack = nullptr;
    if (job.main_free) {
        end_busy();
        app.cancel.exchange(false);  // the main window's 停止 was this run's; the next job starts afresh
    }
    tell_unpack_end(dialog, folder, record);
}

}  // namespace rezui
