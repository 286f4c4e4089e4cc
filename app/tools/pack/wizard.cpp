#include "app/tools/pack/wizard.h"

#include <commctrl.h>

#include <memory>
#include <system_error>

#include "app/app_state.h"
#include "app/common/dialog_look.h"
#include "app/common/job_end.h"
#include "app/common/pause_wait.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/job_workers.h"
#include "app/operations/edits/header_editor.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "app/tools/pack/wizard_worker.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {

WizardState* wizard_state = nullptr;

namespace {

const wchar_t kArchiveFilter[] = L"REZ/ZIP/7Z (*.rez;*.zip;*.7z)\0*.rez;*.zip;*.7z\0所有文件 (*.*)\0*.*\0\0";
const wchar_t kAnyFileFilter[] = L"所有文件 (*.*)\0*.*\0\0";

// The run of the job started last: its stop and its progress.
std::shared_ptr<WizardLink> current_link;
// The operation last written to the log: a step seen twice is logged once.
std::wstring last_logged;
// The archive's name last shown, as the run's steps carry it.
std::wstring last_title;
// Cancel was taken while the job runs: the window says so until the job has stopped.
bool stopping = false;
// The extraction folder the wizard last put in its field itself: while the field still holds
// it, a newly chosen archive brings its own proposal; a folder the user chose stays.
std::wstring proposed_destination;

bool clicked(WPARAM wparam) { return HIWORD(wparam) == BN_CLICKED; }

void focus_item(HWND dialog, int id) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

// What a user takes up next on the page shown: the choice made on page 1, the field still
// to fill on pages 2 and 3 (下一步 once it is filled), 开始 on page 4.
int next_control(HWND dialog, const WizardState& state) {
    if (state.step <= 1) return state.pack ? IDC_WIZ_PACK : IDC_WIZ_EXTRACT;
    if (state.step >= 4) return IDC_WIZ_START;
    if (state.step == 2 && state.pack) return state.sources.empty() ? IDC_WIZ_ADD_FILES : IDC_WIZ_NEXT;
    const int field = state.step == 2 ? IDC_WIZ_ARCHIVE : state.pack ? IDC_WIZ_OUTPUT : IDC_WIZ_DESTINATION;
    return get_dlg_text(dialog, field).empty() ? field : IDC_WIZ_NEXT;
}

// Enter presses the page's own button (下一步, or 开始 on the last page). A new page puts
// the keys on what the user takes up next there, never on 取消 or 上一步; within a page
// they stay where they are, unless the page has hidden or disabled that control.
void show_page(HWND dialog, bool new_page) {
    set_wizard_mode_labels(dialog, wizard_state->step, wizard_state->pack);
    const int default_id = wizard_state->step >= 4 ? IDC_WIZ_START : IDC_WIZ_NEXT;
    SendMessageW(dialog, DM_SETDEFID, default_id, 0);
    HWND focus = GetFocus();
    if (new_page)
        focus_item(dialog, next_control(dialog, *wizard_state));
    else if (!focus || !IsWindowVisible(focus) || !IsWindowEnabled(focus))
        focus_item(dialog, default_id);
}

void append_to_log(HWND dialog, std::wstring text) {
    if (text.empty() || (text.back() != L'\n' && text.back() != L'\r')) text += L"\r\n";
    append_log_text(GetDlgItem(dialog, IDC_WIZ_LOG), text);
}

std::wstring header_text(const std::string& value, const wchar_t* fallback) {
    return value.empty() ? fallback : rez::from_utf8(value);
}

void on_init(HWND dialog) {
    apply_dialog_look(dialog);
    WizardState& state = *wizard_state;
    HWND combo = GetDlgItem(dialog, IDC_WIZ_FORMAT);
    for (const wchar_t* text : {L"REZ 格式 (.rez)", L"ZIP 格式 (.zip)", L"7Z 格式 (.7z)"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(state.format), 0);
    if (!state.input.empty() && is_archive_path(state.input)) {
        state.pack = false;
        state.archive = state.input;
        set_dlg_text(dialog, IDC_WIZ_ARCHIVE, state.input);
    }
    CheckDlgButton(dialog, state.pack ? IDC_WIZ_PACK : IDC_WIZ_EXTRACT, BST_CHECKED);
    // One column of whole paths, which scrolls sideways when a path is longer than the list.
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    SendMessageW(GetDlgItem(dialog, IDC_WIZ_SOURCES), LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // The list items are added here; the state already holds these sources.
    const std::vector<std::wstring> sources = state.sources;
    state.sources.clear();
    for (const std::wstring& source : sources) wizard_add_source(dialog, source);
    if (state.pack)
        set_dlg_text(dialog, IDC_WIZ_OUTPUT, state.output);
    else
        set_dlg_text(dialog, IDC_WIZ_DESTINATION, state.destination);
    proposed_destination = state.pack ? L"" : state.destination;
    set_dlg_text(dialog, IDC_WIZ_DESCRIPTION, header_text(app.archive.user_title, L"LithTech Resource File"));
    set_dlg_text(
        dialog, IDC_WIZ_COPYRIGHT,
        header_text(app.archive.signature_text, L"RezMgr Version 1 Copyright (C) 1995 MONOLITH INC."));
    set_dlg_text(dialog, IDC_WIZ_NAME, L"压缩文件名：—");
    set_dlg_text(dialog, IDC_WIZ_CURRENT, L"当前操作：—");
    set_dlg_text(dialog, IDC_WIZ_COUNT, L"压缩数：0 / 0");
    set_dlg_text(dialog, IDC_WIZ_REMAINING, L"剩余项目：—");
    set_dlg_text(dialog, IDC_WIZ_RATE, L"速率：—");
    set_dlg_text(dialog, IDC_WIZ_TIME_LEFT, L"剩余时间：—");
    SendDlgItemMessageW(dialog, IDC_WIZ_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    show_page(dialog, true);
}

void add_files(HWND dialog) {
    for (const std::wstring& path : pick_open_files(dialog, kAnyFileFilter, nullptr))
        wizard_add_source(dialog, path);
}

void add_folder(HWND dialog) {
    const std::wstring folder = pick_folder(dialog, L"选择文件夹");
    if (!folder.empty()) wizard_add_source(dialog, folder);
}

void remove_selected(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_WIZ_SOURCES);
    const int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (row < 0) return;
    std::unique_ptr<std::wstring> path(list_row_path(list, row));
    auto& sources = wizard_state->sources;
    for (auto it = sources.begin(); path && it != sources.end(); ++it) {
        if (*it == *path) {
            sources.erase(it);
            break;
        }
    }
    ListView_DeleteItem(list, row);
}

void clear_sources(HWND dialog) {
    clear_wizard_source_list(dialog);
    wizard_state->sources.clear();
}

// The extraction folder follows the archive chosen, unless the user has chosen one.
void propose_destination(HWND dialog) {
    const std::wstring archive = get_dlg_text(dialog, IDC_WIZ_ARCHIVE);
    const std::wstring current = get_dlg_text(dialog, IDC_WIZ_DESTINATION);
    if (archive.empty() || (!current.empty() && current != proposed_destination)) return;
    proposed_destination = default_extract_dir(archive);
    if (proposed_destination != current) set_dlg_text(dialog, IDC_WIZ_DESTINATION, proposed_destination);
}

void browse_archive(HWND dialog) {
    const std::wstring path = pick_open_file(dialog, kArchiveFilter, L"选择归档文件");
    if (path.empty()) return;
    set_dlg_text(dialog, IDC_WIZ_ARCHIVE, path);
    wizard_state->archive = path;
    propose_destination(dialog);
}

void browse_output(HWND dialog) {
    const std::wstring path = pick_save_file(dialog, kArchiveFilter, L"输出文件", L"new.rez");
    if (!path.empty()) set_dlg_text(dialog, IDC_WIZ_OUTPUT, path);
}

void browse_destination(HWND dialog) {
    const std::wstring folder = pick_folder(dialog, L"选择解压目录");
    if (!folder.empty()) set_dlg_text(dialog, IDC_WIZ_DESTINATION, folder);
}

void on_format_change(HWND dialog) {
    const LRESULT pick = SendDlgItemMessageW(dialog, IDC_WIZ_FORMAT, CB_GETCURSEL, 0, 0);
    wizard_state->format = pick < 0 ? 0 : static_cast<int>(pick);
    if (wizard_state->pack) {
        const std::wstring path = get_dlg_text(dialog, IDC_WIZ_OUTPUT);
        const std::wstring swapped = swap_archive_extension(path, wizard_state->format);
        if (swapped != path) set_dlg_text(dialog, IDC_WIZ_OUTPUT, swapped);
    }
    show_page(dialog, false);
}

void on_back(HWND dialog) {
    if (wizard_state->step < 2) return;
    --wizard_state->step;
    show_page(dialog, true);
}

// Page 4 before a start shows the job that Start will run, not how the last one ended.
void show_job_to_run(HWND dialog) {
    const WizardState& state = *wizard_state;
    const std::wstring target = state.pack ? state.output : state.archive;
    const size_t slash = target.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
    set_dlg_text(dialog, IDC_WIZ_NAME, std::wstring(state.pack ? L"压缩文件名：" : L"解压文件：") +
                                           (name.empty() ? L"—" : name));
    set_dlg_text(dialog, IDC_WIZ_CURRENT, L"当前操作：—");
    set_dlg_text(dialog, IDC_WIZ_COUNT, std::wstring(state.pack ? L"压缩数：" : L"解压数：") + L"0 / 0");
    set_dlg_text(dialog, IDC_WIZ_REMAINING, L"剩余项目：—");
    set_dlg_text(dialog, IDC_WIZ_RATE, L"速率：—");
    set_dlg_text(dialog, IDC_WIZ_TIME_LEFT, L"剩余时间：—");
    set_dlg_text(dialog, IDC_WIZ_LOG, L"");
    reset_job_bar(GetDlgItem(dialog, IDC_WIZ_PROGRESS));
}

void on_next(HWND dialog) {
    // Only 下一步 itself: on the last page it is hidden.
    if (wizard_state->step >= 4) return;
    const std::wstring problem = check_wizard_page(dialog, *wizard_state);
    if (!problem.empty()) {
        message_box(dialog, problem, L"提示", MB_ICONINFORMATION);
        return;
    }
    if (wizard_state->step == 2 && !wizard_state->pack) propose_destination(dialog);
    ++wizard_state->step;
    if (wizard_state->step == 4) show_job_to_run(dialog);
    show_page(dialog, true);
}

// The checks of Start; empty when the job may run.
std::wstring check_start(const WizardState& state) {
    if (!state.pack) {
        const DWORD a = GetFileAttributesW(state.archive.c_str());
        if (state.archive.empty() || a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY))
            return L"解压源文件不存在";
        if (state.destination.empty()) return L"解压目录为空";
        return L"";
    }
    if (state.sources.empty()) return L"源列表为空";
    if (state.output.empty()) return L"输出路径为空";
    const size_t slash = state.output.find_last_of(L"\\/");
    const std::wstring parent = slash == std::wstring::npos ? L"" : state.output.substr(0, slash);
    if (!parent.empty()) {
        const DWORD a = GetFileAttributesW(parent.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
            return L"输出目录不存在：\n" + parent;
    }
    return L"";
}

// The password question of an encrypted ZIP or 7z archive; false when it was declined or
// failed. The question reports a decline through the main window's cancel flag: that flag is
// given back as it was, so no job of the main window is stopped or let go by it.
bool extract_password_ready(HWND dialog, const std::wstring& archive) {
    const bool cancel_before = app.cancel.load();
    const bool asked_ok = ask_extract_password(dialog, archive);
    const bool declined = app.cancel.load();
    app.cancel.store(cancel_before);
    return asked_ok && !declined;
}

// An existing file at the output is replaced only when the user says so, as every other save
// of the program asks; the archive open in the main window is never written over under it.
// found: the name as the user agreed to it (the file asked about, or nothing there).
bool may_write_output(HWND dialog, const std::wstring& output, rez::NameStamp& found) {
    found = rez::stamp_name(output);
    const DWORD attributes = GetFileAttributesW(output.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (app.archive_loaded && CompareStringOrdinal(output.c_str(), -1, app.archive.path.c_str(), -1, TRUE) ==
                                  CSTR_EQUAL) {
        message_box(dialog, L"不能覆盖当前打开的压缩包：\n" + output, L"提示", MB_ICONINFORMATION);
        return false;
    }
    return message_box(dialog, L"“" + output + L"” 已存在，是否覆盖？", L"压缩/解压向导",
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void set_running(HWND dialog, bool running) {
    // During the job the keys wait in the log, where a second Enter (开始, disabled, stays what
    // Enter presses) does nothing and Esc asks before it stops the job; afterwards back on 开始.
    for (int id : {IDC_WIZ_START, IDC_WIZ_BACK, IDC_WIZ_NEXT})
        set_control_enabled(dialog, GetDlgItem(dialog, id), !running, GetDlgItem(dialog, IDC_WIZ_LOG));
    HWND focus = GetFocus();
    if (!running && (focus == GetDlgItem(dialog, IDCANCEL) || !focus)) give_focus(dialog, GetDlgItem(dialog, IDC_WIZ_START));
}

void on_start(HWND dialog) {
    WizardState& state = *wizard_state;
    state.output = get_dlg_text(dialog, IDC_WIZ_OUTPUT);
    state.archive = get_dlg_text(dialog, IDC_WIZ_ARCHIVE);
    state.destination = get_dlg_text(dialog, IDC_WIZ_DESTINATION);
    // A job of the main window reads and writes on its own; the wizard waits for it to end.
    if (app.busy) {
        message_box(dialog, kBusyRefusalText, L"提示", MB_ICONINFORMATION);
        return;
    }
    const std::wstring problem = check_start(state);
    if (!problem.empty()) {
        message_box(dialog, problem, L"提示", MB_ICONINFORMATION);
        return;
    }
    // A REZ header text too long for its bytes is refused as the header editor refuses it:
    // the archive never gets half a character.
    const std::wstring too_long = state.pack && state.format == 0
                                      ? header_texts_refusal(get_dlg_text(dialog, IDC_WIZ_COPYRIGHT),
                                                             get_dlg_text(dialog, IDC_WIZ_DESCRIPTION))
                                      : L"";
    if (!too_long.empty()) {
        message_box(dialog, too_long, L"提示", MB_ICONINFORMATION);
        return;
    }
    if (!state.pack && !extract_password_ready(dialog, state.archive)) return;
    rez::NameStamp found;
    if (state.pack && !may_write_output(dialog, wizard_pack_target(state.output, state.format), found)) return;
    auto job = std::make_shared<WizardJob>();
    job->target_found = found;
    job->dialog = dialog;
    job->pack = state.pack;
    job->target = state.pack ? state.output : state.destination;
    job->archive = state.archive;
    job->format = state.format;
    job->sources = state.sources;
    job->comment = get_dlg_text(dialog, IDC_WIZ_COMMENT);
    job->description = get_dlg_text(dialog, IDC_WIZ_DESCRIPTION);
    job->copyright = get_dlg_text(dialog, IDC_WIZ_COPYRIGHT);
    job->link = std::make_shared<WizardLink>(dialog);
    show_job_to_run(dialog);
    current_link = job->link;
    last_logged.clear();
    last_title.clear();
    stopping = false;
    try {
        // A tracked worker: leaving the program waits for the job instead of cutting it off.
        start_worker([job] { wizard_worker(*job); });
    } catch (const std::system_error&) {
        message_box(dialog, L"无法启动后台任务", L"操作失败", MB_ICONERROR);
        return;
    }
    set_running(dialog, true);
}

const wchar_t* job_name() { return wizard_state->pack ? L"压缩" : L"解压"; }

void on_cancel(HWND dialog) {
    if (!IsWindowEnabled(GetDlgItem(dialog, IDC_WIZ_START))) {
        // The job ends at its next check; until then the window says it is stopping, and its
        // done message shows that it stopped.
        if (!current_link || stopping) return;
        // Asked first, as the pack dialog asks: the job waits at its next step for the answer.
        std::shared_ptr<WizardLink> link = current_link;
        link->held.store(true);
        const std::wstring question =
            job_stop_question(!wizard_state->pack, wizard_format_extension(wizard_state->format));
        const int answer = message_box(dialog, question, L"终止确认", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        link->held.store(false);
        notify_pause_change();
        // A job that ended while the question was up has been reported as it ended.
        if (answer != IDYES || link != current_link || IsWindowEnabled(GetDlgItem(dialog, IDC_WIZ_START))) return;
        current_link->cancel.store(true);
        stopping = true;
        set_dlg_text(dialog, IDC_WIZ_CURRENT, L"当前操作：正在停止...");
        append_to_log(dialog, std::wstring(L"[终止] 已请求终止") + job_name() + L"，正在等待当前任务完成...");
        return;
    }
    EndDialog(dialog, IDCANCEL);
}

void on_command(HWND dialog, WPARAM wparam) {
    const int id = LOWORD(wparam);
    if (id == IDC_WIZ_FORMAT) {
        if (HIWORD(wparam) == CBN_SELCHANGE) on_format_change(dialog);
        return;
    }
    if (!clicked(wparam)) return;
    switch (id) {
    case IDC_WIZ_PACK:
    case IDC_WIZ_EXTRACT:
        wizard_state->pack = id == IDC_WIZ_PACK;
        show_page(dialog, false);
        break;
    case IDC_WIZ_ADD_FILES: add_files(dialog); break;
    case IDC_WIZ_ADD_FOLDER: add_folder(dialog); break;
    case IDC_WIZ_REMOVE: remove_selected(dialog); break;
    case IDC_WIZ_CLEAR: clear_sources(dialog); break;
    case IDC_WIZ_BROWSE_ARCHIVE: browse_archive(dialog); break;
    case IDC_WIZ_BROWSE_OUTPUT: browse_output(dialog); break;
    case IDC_WIZ_BROWSE_DESTINATION: browse_destination(dialog); break;
    case IDC_WIZ_BACK: on_back(dialog); break;
    case IDC_WIZ_NEXT: on_next(dialog); break;
    case IDC_WIZ_START: on_start(dialog); break;
    case IDCANCEL: on_cancel(dialog); break;
    default: break;
    }
}

void show_stats(HWND dialog, const WizardStats* stats) {
    set_dlg_text(dialog, IDC_WIZ_COUNT, std::wstring(stats->pack ? L"压缩数：" : L"解压数：") +
                                            std::to_wstring(stats->done) + L" / " + std::to_wstring(stats->total));
    const int left = stats->total - stats->done;
    set_dlg_text(dialog, IDC_WIZ_REMAINING, L"剩余项目：" + std::to_wstring(left < 1 ? 0 : left));
    const std::wstring& text = stats->text;
    const size_t first = text.find(L'\n');
    const size_t second = first == std::wstring::npos ? std::wstring::npos : text.find(L'\n', first + 1);
    if (!stopping) set_dlg_text(dialog, IDC_WIZ_CURRENT, L"当前操作：" + text.substr(0, first));
    const bool lines = second != std::wstring::npos;
    set_dlg_text(dialog, IDC_WIZ_RATE, lines ? text.substr(first + 1, second - first - 1) : L"");
    set_dlg_text(dialog, IDC_WIZ_TIME_LEFT, lines ? text.substr(second + 1) : L"");
}

// What the job said since the last look: its lines for the log, and its latest step: the
// archive's name, the bar, the current operation (logged once) and the counters.
void on_tick(HWND dialog) {
    if (!current_link) {
        KillTimer(dialog, kWizardFeedTimer);  // a tick of a run that has ended
        return;
    }
    JobFeed::News news;
    WizardTick tick;
    bool has_tick = false;
    if (!current_link->progress.take(news, tick, has_tick)) return;
    if (!news.lines.empty() || news.dropped) append_to_log(dialog, log_text_of(news, false));
    if (!has_tick) return;
    if (!tick.title.empty() && tick.title != last_title) {
        last_title = tick.title;
        set_dlg_text(dialog, IDC_WIZ_NAME, std::wstring(wizard_state->pack ? L"压缩文件名：" : L"解压文件：") + tick.title);
    }
    SendDlgItemMessageW(dialog, IDC_WIZ_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(tick.percent), 0);
    if (!tick.text.empty()) {
        if (!stopping) set_dlg_text(dialog, IDC_WIZ_CURRENT, L"当前操作：" + tick.text);
        if (tick.text != last_logged) append_to_log(dialog, tick.text);
        last_logged = tick.text;
    }
    if (tick.has_stats) show_stats(dialog, &tick.stats);
}

void on_done(HWND dialog, LPARAM payload) {
    std::unique_ptr<WizardResult> result(reinterpret_cast<WizardResult*>(payload));
    if (!result) return;
    on_tick(dialog);  // the last step, when it had not been shown yet
    if (current_link) current_link->progress.detach();
    set_running(dialog, false);
    const bool pack = wizard_state->pack;
    if (result->ok) {
        append_log((pack ? L"创建完成：" : L"解压完成：") + result->path +
                   (result->note.empty() ? L"" : L"（" + result->note + L"）") +
                   (result->counts.empty() ? L"" : L"（" + result->counts + L"）"));
        if (!result->note.empty())
            set_status_bar_text((pack ? L"创建完成（" : L"解压完成（") + result->note + L"）");
        clear_sources(dialog);
        EndDialog(dialog, IDOK);
        if (pack)
            open_file(result->path);
        else
            shell_execute(dialog, L"explore", result->path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    // Stopped or failed: the window stays on its last page and says how the job ended.
    const JobEnd end = current_link && current_link->cancel.load() ? job_stopped() : job_failed(result->error);
    stopping = false;
    show_job_end_bar(GetDlgItem(dialog, IDC_WIZ_PROGRESS), end);
    set_dlg_text(dialog, IDC_WIZ_CURRENT, L"当前操作：" + job_end_status(end));
    set_dlg_text(dialog, IDC_WIZ_RATE, L"速率：—");
    set_dlg_text(dialog, IDC_WIZ_TIME_LEFT, L"剩余时间：—");
    append_to_log(dialog, job_end_log_line(end, job_name(), result->counts));
    // What was written under other names than the archive's is told with the failure.
    if (end.outcome == JobOutcome::failed)
        message_box(dialog, result->note.empty() ? result->error : result->error + L"\n" + result->note, L"操作失败",
                    MB_ICONERROR);
}

}  // namespace

INT_PTR CALLBACK wizard_proc_v2(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR colour = 0;
    if (dialog_ctlcolor(message, wparam, lparam, &colour)) return colour;
    if (!wizard_state) {
        if (message == WM_INITDIALOG) EndDialog(dialog, IDCANCEL);
        return FALSE;
    }
    switch (message) {
    case WM_INITDIALOG: on_init(dialog); return FALSE;  // the page has put the focus
    case WM_COMMAND: on_command(dialog, wparam); return TRUE;
    case WM_WIZ_DONE: on_done(dialog, lparam); return TRUE;
    case WM_WIZ_TICK: on_tick(dialog); return TRUE;
    case WM_TIMER:
        if (wparam != kWizardFeedTimer) return FALSE;
        on_tick(dialog);
        return TRUE;
    // The rows own their path copies, whichever way the dialog closes.
    case WM_DESTROY: clear_wizard_source_list(dialog); return FALSE;
    default: return FALSE;
    }
}

void show_wizard(HWND owner, const std::wstring& path) {
    WizardState state;
    state.input = path;
    if (!path.empty()) {
        if (is_archive_path(path)) {
            state.pack = false;
            state.archive = path;
            state.destination = default_extract_dir(path);
            state.step = 2;
        } else {
            state.sources = {path};
            state.output = path + L".rez";
        }
    }
    wizard_state = &state;
    run_dialog(IDD_WIZARD, owner, wizard_proc_v2);
    wizard_state = nullptr;
}

}  // namespace rezui
