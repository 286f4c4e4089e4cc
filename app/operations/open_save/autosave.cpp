// The autosave job after an edit of the open archive's model: a REZ archive is saved over
// its own path; the model of a ZIP or 7z archive is packed anew. Both are put in place by
// rez::Placement (written beside, then moved over in one step). Until one of them succeeds the
// model is marked unsaved, and leaving the program asks what to do with the edits.
#include "app/operations/open_save/job_workers.h"
#include "app/operations/open_save/autosave.h"


#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "app/main_window/messages.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/handover_queue.h"
#include "app/operations/rewrites/member_model_save.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/open_save/rez_jobs.h"
#include "archive/place/open_archive_check.h"
#include "archive/place/replace_file.h"
#include "resources/resource.h"

namespace rezui {

namespace {

// Set while the save asked for by leaving runs: its success ends the program.
bool exit_after_save = false;

std::wstring edit_result;

void autosave_worker(const std::wstring& path, bool member_model) {
    auto* result = new TaskResult;
    result->kind = TASK_AUTOSAVED;
    result->path = path;
    std::wstring err;
    result->ok = member_model ? save_member_model(app.archive, path, rez::place_over_archive(path), err) : save_rez_model(app.archive, path, err);
    if (!result->ok) result->error = err;
    post_task_result(result);
}

std::wstring archive_label() {
    return app.archive.path.empty() ? std::wstring(L"新的资源包") : L"“" + app.archive.path + L"”";
}

// What to do with edits before `what_next` ("退出", "打开“…”"): save (IDYES), leave them
// (IDNO) or stay (IDCANCEL). A read-only archive cannot take them: the user is told so and
// offered only to leave them or stay, never a save that would be refused.
int ask_about_unsaved(HWND owner, const std::wstring& what_next, const wchar_t* caption) {
    if (!rez::is_read_only_file(app.archive.path))
        return message_box(owner, archive_label() + L" 有尚未保存的更改。\n\n" + what_next + L"前保存这些更改吗？",
                           caption, MB_YESNOCANCEL | MB_ICONWARNING);
    // The box has one way on, leaving the edits behind: its OK button says so.
    DialogBoxWatch label_discard([](HWND box) {
        HWND ok = GetDlgItem(box, IDOK);
        if (ok && GetDlgItem(box, IDCANCEL)) SetWindowTextW(ok, L"不保存(&N)");
    });
    const int answer = message_box(owner,
                                   archive_label() + L" 有尚未保存的更改，但文件为只读，无法保存。\n\n不保存这些更改，" +
                                       what_next + L"吗？",
                                   caption, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND);
    return answer == IDOK ? IDNO : IDCANCEL;
}

}  // namespace

void note_edit_result(const std::wstring& text) { edit_result = text; }

std::wstring take_edit_result() {
    std::wstring text;
    text.swap(edit_result);
    return text;
}

void mark_model_edited() {
    if (app.archive_loaded) app.unsaved_changes = true;
}

void start_autosave() {
    mark_model_edited();
    // An edit's result is told by the save that follows it, this one, and by no later one.
    if (!app.archive_loaded || app.archive.path.empty() || app.busy) {
        edit_result.clear();
        return;
    }
    const std::wstring path = app.archive.path;
    const bool member_model = is_zip_or_7z_path(path);
    if (member_model && !member_model_save_may_start(path)) {
        edit_result.clear();
        append_log(L"自动保存已取消: " + path);
        return;
    }
    begin_busy();
    set_progress(0, L"正在自动保存...");
    append_log(L"自动保存: " + path);
    start_worker([path, member_model] { autosave_worker(path, member_model); });
}

void note_save_result(HWND window, const TaskResult& result) {
    const bool save = result.kind == TASK_SAVED || result.kind == TASK_AUTOSAVED;
    if (save && result.ok && result.path == app.archive.path) app.unsaved_changes = false;
    if (!exit_after_save) return;
    exit_after_save = false;
    if (save && result.ok && !app.unsaved_changes) PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
}

bool unsaved_changes_settled(HWND window) {
    if (!app.archive_loaded || !app.unsaved_changes) return true;
    if (exit_after_save) return false;  // the save asked for is still running
    const int answer = ask_about_unsaved(window, L"退出", L"退出");
    if (answer == IDNO) return true;
    if (answer != IDYES) return false;
    // A job still running (an autosave of the same edits among them) stops first: the save
    // below writes every edit.
    stop_workers(window, true);
    save_archive();
    // Nothing started (no path chosen, no password given): the program stays open.
    if (app.busy) exit_after_save = true;
    return false;
}

bool may_replace_open_archive(const std::wstring& path_to_open) {
    // While the question is up, a second start or another click may hand over an archive
    // to open: it waits for the answer and is asked about in its turn.
    static bool asking = false;
    if (!app.archive_loaded || !app.unsaved_changes) return true;
    if (asking) {
        queue_hand_over(COPYDATA_OPEN, path_to_open, L"打开");
        return false;
    }
    asking = true;
    const int answer = ask_about_unsaved(app.main_window, L"打开“" + path_to_open + L"”", L"打开");
    asking = false;
    if (answer == IDNO) return true;
    if (answer == IDYES) {
        save_archive();
        // The archive is opened once the save has ended; should the save fail, the question
        // comes again then, so the edits are never dropped unasked.
        if (app.busy) queue_hand_over(COPYDATA_OPEN, path_to_open, L"打开");
    }
    if (!app.busy) schedule_waiting_hand_over();
    return false;
}

}  // namespace rezui
