// What the main window does with its workers' messages: a finished job's result, the
// integrity test's summary and an opening worker's password question.
#include <windows.h>

#include <memory>
#include <mutex>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/operations/open_save/autosave.h"
#include "app/operations/open_save/handover_queue.h"
#include "app/operations/extraction/integrity_test.h"
#include "app/operations/drops/local_copy.h"
#include "app/browser/list_icons.h"
#include "app/main_window/main_window.h"
#include "app/main_window/messages.h"
#include "app/operations/open_save/open_archive.h"
#include "app/browser/preview_pane.h"
#include "app/common/small_dialogs.h"
#include "app/main_window/task_ui.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "app/common/window_helpers.h"
#include "archive/codecs/password.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"

namespace rezui {
namespace {

// Restores a hidden (non-headless) window and flashes it.
void notify_task_done() {
    HWND w = app.main_window;
    if (!w) return;
    if (!IsWindowVisible(w)) {
        if (headless) return;
        // A dialog or box of the window that waits for the user (a finished pack dialog)
        // comes forward with it, never behind it.
        raise_window(w);
    }
    FLASHWINFO fi = {};
    fi.cbSize = sizeof(fi);
    fi.hwnd = w;
    fi.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    fi.uCount = 3;
    fi.dwTimeout = 0;
    FlashWindowEx(&fi);
}


// What a job that ends by showing its archive anew has to tell (entries it replaced): the
// status bar leads with it once that open has ended.
std::wstring told_after_reopen_path, told_after_reopen;

void tell_after_reopen(const std::wstring& path, const std::wstring& text) {
    told_after_reopen_path = path;
    told_after_reopen = text;
}

void report_failure(HWND window, const TaskResult& r) {
    // An extraction that ended early says how far it got: what it wrote stays on disk.
    if (app.cancel.load()) {
        append_log((r.kind == TASK_AUTOSAVED ? L"自动保存已取消。" : L"操作已取消。") + r.counts);
        set_status_bar_text(L"已取消");
        if (!r.counts.empty()) set_status_result(L"已取消（" + r.counts + L"）");
        return;
    }
    const std::wstring error =
        r.counts.empty() || r.error.find(r.counts) != std::wstring::npos ? r.error : r.error + L"（" + r.counts + L"）";
    append_log(L"操作失败: " + error);
    set_status_bar_text(L"操作失败: " + error);
    if (!r.counts.empty()) set_status_result(L"解压失败（" + r.counts + L"）");
    const wchar_t* title = r.kind == TASK_PACKED_ONE                      ? L"错误"
                           : r.error.find(L"密码") != std::wstring::npos ? L"密码错误"
                                                                         : L"操作失败";
    // What the job did write under other names than the archive's is told with its failure.
    if (!r.note.empty()) append_log(r.note);
    // The box names the cause; how far an extraction got is in the log and the status bar.
    message_box(window, r.note.empty() ? r.error : r.error + L"\n" + r.note, title, MB_ICONERROR);
}

void show_path_in_caption(HWND window, const std::wstring& path) {
    SetWindowTextW(window, (std::wstring(kProductName) + L" - " + path).c_str());
}

// A finished job: the log names what was done and where, the status bar what was done.
void report_done(const std::wstring& what, const std::wstring& path) {
    append_log(what + L": " + path);
    set_status_bar_text(what);
}

void on_opened(HWND window, TaskResult& r) {
    if (r.archive) {
        app.archive = std::move(*r.archive);
        app.archive_loaded = true;
        app.unsaved_changes = false;
        app.fs_mode = false;
        app.current_folder.clear();
        // Display paths repeat across archives, so old thumbnails would show wrong pictures.
        clear_thumbnail_cache();
        // The preview shows an entry of the archive that was replaced.
        clear_preview();
        // The previous archive's decoded 7z folder is of no more use and may be large.
        rez::sevenzip_drop_cache();
        append_log(L"描述：" + rez::from_utf8(app.archive.user_title));
        append_log(L"根条目数：" + std::to_wstring(app.archive.root.children.size()));
    }
    append_log(L"已打开：" + r.path);
    if (app.path_combo) SetWindowTextW(app.path_combo, L"");
    show_path_in_caption(window, r.path);
    fill_tree();
    refresh_list();
    show_comment_box();
    if (!r.folder_to_show.empty()) navigate_vdir(r.folder_to_show);
    std::wstring told;
    if (told_after_reopen_path == r.path) told.swap(told_after_reopen);
    told_after_reopen_path.clear();
    told_after_reopen.clear();
    set_status_bar_text(L"已打开: " + r.path);
    set_status_result(told);
    keys_to_list(window);
    notify_task_done();
}

// A ZIP/7z written from its model has new member names and offsets: the model is read
// again so that it points at the file as it now is.
void reopen_if_rewritten(const TaskResult& r, const std::wstring& told) {
    if (!is_zip_or_7z_open() || r.path != app.archive.path) return;
    tell_after_reopen(r.path, told);
    reopen_archive();
}

void on_drop_added(TaskResult& r) {
    std::wstring archive, added, skipped, replaced;
    split_drop_added(r.path, archive, added, skipped, replaced);
    // Replacing an entry of the same name loses its old content: the user is told.
    const bool any_replaced = replaced != L"0";
    append_log(L"拖放加入完成: " + archive + L"（加入 " + added + L"，跳过 " + skipped +
               (any_replaced ? L"，替换同名 " + replaced : L"") + L"）");
    // Why items were left out (too deep for the archive, a file that cannot be read...).
    for (const std::wstring& line : r.lines) append_log(L"拖放加入已跳过: " + line);
    if (!r.note.empty()) append_log(r.note);
    std::wstring status = L"已加入 " + added + L" 项";
    if (skipped != L"0") status += L"（跳过重复 " + skipped + L" 项）";
    if (any_replaced) status += L"（替换同名 " + replaced + L" 项）";
    set_status_bar_text(status);
    // The status line stays after the archive is shown anew.
    if (any_replaced) tell_replaced_by_hand_over(archive, added, replaced);
    tell_after_reopen(archive, any_replaced ? status : std::wstring());
    open_file(archive);
    notify_task_done();
}

}  // namespace

void tell_replaced_by_hand_over(const std::wstring& archive, const std::wstring& added, const std::wstring& replaced) {
    // The items came from a drop outside the window, which may well be out of sight: what was
    // replaced is said in a box.
    message_box(app.main_window, L"已加入“" + archive + L"”：" + added + L" 项，其中替换同名条目 " + replaced + L" 项。",
                L"添加到资源包", MB_ICONINFORMATION);
}

void split_drop_added(const std::wstring& text, std::wstring& archive, std::wstring& added, std::wstring& skipped,
                      std::wstring& replaced) {
    size_t bar = text.find(L'|');
    archive = text.substr(0, bar);
    std::wstring rest = bar == std::wstring::npos ? L"" : text.substr(bar + 1);
    size_t bar2 = rest.find(L'|');
    added = rest.substr(0, bar2);
    rest = bar2 == std::wstring::npos ? L"0" : rest.substr(bar2 + 1);
    size_t bar3 = rest.find(L'|');
    skipped = rest.substr(0, bar3);
    replaced = bar3 == std::wstring::npos ? L"0" : rest.substr(bar3 + 1);
}

void on_task_result(HWND window, LPARAM lparam) {
    std::unique_ptr<TaskResult> r(reinterpret_cast<TaskResult*>(lparam));
    if (!r) return;
    // What waited for the job runs once its end has been told, its boxes answered.
    HandOversHeld held;
    end_busy();
    const std::wstring edit = r->kind == TASK_AUTOSAVED ? take_edit_result() : std::wstring();
    if (r->kind == TASK_COPIED) {
        on_copy_done(window, *r);
    } else if (!r->ok) {
        report_failure(window, *r);
    } else {
        switch (r->kind) {
            case TASK_SAVED:
                show_path_in_caption(window, r->path);
                report_done(L"保存完成", r->path);
                reopen_if_rewritten(*r, L"");
                notify_task_done();
                break;
            case TASK_EXTRACTED: {
                std::wstring told = r->counts;
                if (!r->note.empty()) told += (told.empty() ? L"" : L"；") + r->note;
                // The counts (and the note) with the folder in the log, and with the word in the
                // status bar, where they stay beside the archive's summary.
                const std::wstring in_brackets = told.empty() ? L"" : L"（" + told + L"）";
                append_log(L"解压完成: " + r->path + in_brackets);
                set_status_result(r->counts.empty() ? L"解压完成" : L"解压完成（" + r->counts + L"）");
                // Files written under other names than the archive gives them are told where
                // they cannot be missed: the status bar is taken back by the summary at once.
                if (!r->note.empty()) message_box(window, L"解压完成。\n" + r->note, L"解压完成", MB_ICONINFORMATION);
                break;
            }
            case TASK_AUTOSAVED: {
                const std::wstring told = edit.empty() ? std::wstring() : edit + L"，自动保存完成";
                report_done(told.empty() ? std::wstring(L"自动保存完成") : told, r->path);
                set_status_result(told);
                reopen_if_rewritten(*r, told);
                notify_task_done();
                break;
            }
            case TASK_PACKED:
                // Sources numbered beside a twin are told with the end.
                report_done(r->note.empty() ? L"打包完成" : L"打包完成（" + r->note + L"）", r->path);
                open_file(r->path);
                break;
            case TASK_PACKED_ONE:
                // Kept at the head of the status bar's first part, ahead of the summary.
                append_log(L"已压缩单文件: " + r->path);
                set_status_result(L"已压缩单文件: " + r->path);
                notify_task_done();
                break;
            case TASK_REWRITTEN: {
                rez::sevenzip_drop_cache();
                // Whether the list may leave out the "encrypted" marks is the password's
                // business, not the rewrite's: a delete from a ZIP asks for none.
                const std::wstring told =
                    r->replaced ? L"归档已更新（替换同名 " + std::to_wstring(r->replaced) + L" 项）" : L"归档已更新";
                tell_after_reopen(r->path, r->replaced ? told : std::wstring());
                reopen_archive();
                report_done(told, r->path);
                break;
            }
            case TASK_OPENED:
                on_opened(window, *r);
                break;
            case TASK_DROP_ADDED:
                on_drop_added(*r);
                break;
            default:
                report_failure(window, *r);
                break;
        }
    }
    note_save_result(window, *r);
    r.reset();
    update_status_summary();
}

void on_test_done(HWND window, LPARAM lparam) {
    std::unique_ptr<TestDoneMsg> msg(reinterpret_cast<TestDoneMsg*>(lparam));
    HandOversHeld held;
    end_busy();
    if (msg) {
        // The result in the log's own words: told once, not again in other words beside it.
        set_status_bar_text(msg->line.empty() ? (msg->all_passed ? L"测试通过" : L"测试失败，详见日志") : msg->line);
        message_box(window, msg->summary, L"测试结果", msg->all_passed ? MB_ICONINFORMATION : MB_ICONWARNING);
    }
    update_status_summary();
}

bool free_worker_payload(const MSG& msg) {
    if (msg.message == WM_TASK_PROGRESS)
        progress_received();
    else if (msg.message == WM_TASK_RESULT)
        delete reinterpret_cast<TaskResult*>(msg.lParam);
    else if (msg.message == WM_TEST_DONE)
        delete reinterpret_cast<TestDoneMsg*>(msg.lParam);
    else if (msg.message == WM_INTERFACE_WORK)
        drop_interface_work(msg.lParam);
    else
        return false;
    return true;
}

void free_queued_payloads(HWND window) {
    static_assert(WM_TASK_RESULT == WM_TASK_PROGRESS + 1 && WM_TEST_DONE == WM_TASK_RESULT + 1,
                  "the worker messages form one range");
    MSG msg;
    while (PeekMessageW(&msg, window, WM_TASK_PROGRESS, WM_TEST_DONE, PM_REMOVE)) {
        // Some systems hand out the pending quit whatever the filter says: keep it for the
        // message loop.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        free_worker_payload(msg);
    }
    while (PeekMessageW(&msg, window, WM_INTERFACE_WORK, WM_INTERFACE_WORK, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        free_worker_payload(msg);
    }
}

void on_password_request(HWND window) {
    std::shared_ptr<OpenPwdRequest> request = pending_password_request.load();
    if (!request) return;
    std::wstring answer;
    // The password prompt masks what is typed, unlike the plain text question.
    const bool ok = ask_password(window, request->title, request->prompt, answer);
    {
        std::lock_guard<std::mutex> lock(request->mutex);
        request->cancelled = !ok;
        request->password = ok ? answer : std::wstring();
        request->done = true;
    }
    request->cv.notify_all();
    if (ok && !answer.empty()) rez::set_current_password(answer);
}

}  // namespace rezui
