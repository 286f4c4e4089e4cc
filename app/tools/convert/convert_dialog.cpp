#include "app/tools/convert/convert_dialog.h"

#include <commctrl.h>

#include <functional>
#include <memory>
#include <system_error>

#include "app/common/dialog_look.h"
#include "app/common/job_end.h"
#include "app/common/pause_wait.h"
#include "app/common/window_helpers.h"
#include "archive/place/open_archive_check.h"
#include "app/operations/open_save/job_workers.h"
#include "app/tools/convert/convert_job.h"
#include "archive/pack/packer.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {

namespace {

// The sources of the open conversion dialog; null while none is open.
std::vector<std::wstring>* convert_sources = nullptr;
// The open conversion dialog: archives handed over while it is up join its list.
HWND open_dialog = nullptr;
// The run the open dialog started last; a run of a dialog closed meanwhile keeps its own.
std::shared_ptr<ConvertControl> current_run;
// current_run is a scan of a folder for archives (添加目录), not a conversion.
bool scanning = false;

// wParam 0, lParam new FolderScan: the scan of a folder has ended.
constexpr UINT WM_CONV_SCANNED = WM_APP + 52;

struct FolderScan {
    std::shared_ptr<ConvertControl> run;  // its pause and stop
    std::vector<std::wstring> found;
    std::wstring err;
    bool stopped = false;
};

const wchar_t kArchiveFilter[] = L"REZ/ZIP/7Z (*.rez;*.zip;*.7z)\0*.rez;*.zip;*.7z\0所有文件 (*.*)\0*.*\0\0";

std::wstring upper_extension(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : path.substr(dot + 1);
    for (wchar_t& c : ext) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return ext;
}

std::wstring size_text(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return rez::format_byte_size(0);
    // Read as the main list shows sizes, not as a run of raw digits.
    return rez::format_byte_size((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// One row: the path, its extension and its size; the item data is a heap copy of the path.
void insert_row(HWND list, const std::wstring& path) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(path.c_str());
    item.lParam = reinterpret_cast<LPARAM>(new std::wstring(path));
    const int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0) {
        delete reinterpret_cast<std::wstring*>(item.lParam);
        return;
    }
    std::wstring ext = upper_extension(path), size = size_text(path);
    ListView_SetItemText(list, row, 1, ext.data());
    ListView_SetItemText(list, row, 2, size.data());
}

void free_all_rows(HWND list) {
    const int count = ListView_GetItemCount(list);
    for (int row = 0; row < count; ++row) delete list_row_path(list, row);
    ListView_DeleteAllItems(list);
}

void add_column(HWND list, int index, const wchar_t* title, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(title);
    column.cx = width;
    SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

// A button disabled with the keys on it hands them to the control stand_in names (or the
// next tab stop) and takes them back when enabled again.
void enable(HWND dialog, int id, bool on, int stand_in = 0) {
    set_control_enabled(dialog, GetDlgItem(dialog, id), on, stand_in ? GetDlgItem(dialog, stand_in) : nullptr);
}

void set_item_text(HWND dialog, int id, const std::wstring& text) { set_window_text(GetDlgItem(dialog, id), text); }

void init_dialog(HWND dialog) {
    apply_dialog_look(dialog);
    HWND list = GetDlgItem(dialog, IDC_CONV_LIST);
    add_column(list, 0, L"文件", 250);
    add_column(list, 1, L"格式", 60);
    add_column(list, 2, L"大小", 80);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    HWND combo = GetDlgItem(dialog, IDC_CONV_FORMAT);
    for (const wchar_t* text : {L"REZ 格式 (.rez)", L"ZIP 格式 (.zip)", L"7Z 格式 (.7z)"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    enable(dialog, IDC_CONV_PAUSE, false);
    enable(dialog, IDC_CONV_RESUME, false);
    enable(dialog, IDC_CONV_STOP, false);
    if (convert_sources) {
        for (const std::wstring& path : *convert_sources) insert_row(list, path);
    }
}

bool is_archive_name(const std::wstring& name) {
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring ext = name.substr(dot + 1);
    for (wchar_t& c : ext) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return ext == L"rez" || ext == L"zip" || ext == L"7z";
}

// The archives below folder, found by the one walk of the user's folders (links left out);
// false with the cause when the walk fails or go_on stops it.
bool find_archives(const std::wstring& folder, std::vector<std::wstring>& out, std::wstring& err,
                   const std::function<bool()>& go_on) {
    rez::PackPlan plan;
    if (!rez::plan_pack({folder}, rez::PackFormat::zip, plan, err, go_on)) return false;
    for (const rez::PackItem& item : plan.items) {
        const size_t cut = item.disk.find_last_of(L"\\/");
        if (!item.folder && is_archive_name(cut == std::wstring::npos ? item.disk : item.disk.substr(cut + 1)))
            out.push_back(item.disk);
    }
    return true;
}

void add_files(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_CONV_LIST);
    for (const std::wstring& path : pick_open_files(dialog, kArchiveFilter, nullptr)) add_convert_sources(list, path);
}

// The scan's buttons: 暂停 and 停止 act on it; nothing else starts meanwhile.
void show_scanning(HWND dialog, bool on) {
    enable(dialog, IDC_CONV_PAUSE, on);
    enable(dialog, IDC_CONV_RESUME, false);
    enable(dialog, IDC_CONV_STOP, on);
    enable(dialog, IDC_CONV_START, !on, IDC_CONV_STOP);
    enable(dialog, IDC_CONV_ADD_FILES, !on, IDC_CONV_STOP);
    enable(dialog, IDC_CONV_ADD_FOLDER, !on, IDC_CONV_STOP);
}

// The folder is scanned on a worker, which the dialog's 暂停 and 停止 act on as on a run; the
// result comes back as WM_CONV_SCANNED.
void add_folder(HWND dialog) {
    const std::wstring folder = pick_folder(dialog, L"选择包含资源的目录（目录本身不作为条目）");
    if (folder.empty()) return;
    std::wstring base = folder;
    if (base.size() > 1 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    auto run = std::make_shared<ConvertControl>(dialog);
    auto scan = std::make_unique<FolderScan>();
    scan->run = run;
    FolderScan* raw = scan.release();
    try {
        start_worker([raw, base, dialog] {
            std::unique_ptr<FolderScan> owned(raw);
            size_t looks = 0;
            const bool walked = find_archives(base, owned->found, owned->err, [&] {
                ConvertControl& c = *owned->run;
                c.progress.offer({0, L"正在扫描文件夹（已读取 " + std::to_wstring(++looks * rez::kPackWalkLookEvery) +
                                         L" 项）: " + base});
                wait_while_paused([&c] { return c.paused.load(); },
                                  [&c] { return c.stop.load() || workers_stop_requested(); });
                return !c.stop.load() && !workers_stop_requested();
            });
            owned->stopped = owned->run->stop.load() || workers_stop_requested();
            if (!walked && owned->err.empty()) owned->err = rez::kPackStopped;
            FolderScan* done = owned.release();
            if (!PostMessageW(dialog, WM_CONV_SCANNED, 0, reinterpret_cast<LPARAM>(done))) delete done;
        });
    } catch (const std::system_error&) {
        delete raw;
        message_box(dialog, L"无法启动后台任务", L"格式转换", MB_ICONERROR);
        return;
    }
    current_run = run;
    scanning = true;
    reset_job_bar(GetDlgItem(dialog, IDC_CONV_PROGRESS));
    show_scanning(dialog, true);
    set_item_text(dialog, IDC_CONV_STATE, L"正在扫描文件夹...");
}

void on_scanned(HWND dialog, LPARAM payload) {
    std::unique_ptr<FolderScan> scan(reinterpret_cast<FolderScan*>(payload));
    if (!scan || scan->run != current_run) return;
    current_run.reset();
    scanning = false;
    show_scanning(dialog, false);
    set_item_text(dialog, IDC_CONV_CURRENT, L"");
    if (scan->stopped) {
        set_item_text(dialog, IDC_CONV_STATE, L"扫描已停止，未添加任何文件");
        return;
    }
    if (!scan->err.empty()) {
        set_item_text(dialog, IDC_CONV_STATE, L"扫描失败");
        message_box(dialog, scan->err, L"提示", MB_ICONWARNING);
        return;
    }
    if (scan->found.empty()) {
        set_item_text(dialog, IDC_CONV_STATE, L"目录中没有 REZ/ZIP/7Z 文件");
        message_box(dialog, L"目录中没有 REZ/ZIP/7Z 文件", L"提示", MB_ICONINFORMATION);
        return;
    }
    HWND list = GetDlgItem(dialog, IDC_CONV_LIST);
    for (const std::wstring& path : scan->found) add_convert_sources(list, path);
    set_item_text(dialog, IDC_CONV_STATE, L"扫描完成，添加了 " + std::to_wstring(scan->found.size()) + L" 个文件");
}

void remove_selected(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_CONV_LIST);
    const int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (row < 0) return;
    std::unique_ptr<std::wstring> path(list_row_path(list, row));
    if (path && convert_sources) {
        for (auto it = convert_sources->begin(); it != convert_sources->end(); ++it) {
            if (*it == *path) {
                convert_sources->erase(it);
                break;
            }
        }
    }
    ListView_DeleteItem(list, row);
}

void clear_rows(HWND dialog) {
    free_all_rows(GetDlgItem(dialog, IDC_CONV_LIST));
    if (convert_sources) convert_sources->clear();
}

void browse_output(HWND dialog) {
    const std::wstring folder = pick_folder(dialog, L"选择输出目录");
    if (!folder.empty()) set_item_text(dialog, IDC_CONV_OUTPUT, folder);
}

void start(HWND dialog) {
    if (!convert_sources || convert_sources->empty()) {
        message_box(dialog, L"请先添加源文件", L"提示", MB_ICONINFORMATION);
        return;
    }
    auto job = std::make_unique<ConvertJob>();
    const LRESULT pick = SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_GETCURSEL, 0, 0);
    job->target_ext = pick == 1 ? L"zip" : pick >= 2 ? L"7z" : L"rez";
    job->output_folder = get_window_text(GetDlgItem(dialog, IDC_CONV_OUTPUT));
    job->same_folder = IsDlgButtonChecked(dialog, IDC_CONV_SAME_FOLDER) == BST_CHECKED;
    job->sources = *convert_sources;
    for (const std::wstring& source : job->sources) job->as_read.push_back(rez::open_archive_stamp(source));
    job->window = dialog;
    job->control = std::make_shared<ConvertControl>(dialog);
    std::shared_ptr<ConvertJob> shared(std::move(job));
    try {
        // Tracked: leaving the program stops the run before its next file and waits for it.
        start_worker([shared] { convert_worker(*shared); });
    } catch (const std::system_error&) {
        message_box(dialog, L"无法启动后台任务", L"格式转换", MB_ICONERROR);
        return;
    }
    current_run = shared->control;
    reset_job_bar(GetDlgItem(dialog, IDC_CONV_PROGRESS));
    enable(dialog, IDC_CONV_PAUSE, true);
    enable(dialog, IDC_CONV_RESUME, false);
    enable(dialog, IDC_CONV_STOP, true);
    enable(dialog, IDC_CONV_START, false, IDC_CONV_STOP);
    set_item_text(dialog, IDC_CONV_STATE, L"正在转换...");
}

void pause(HWND dialog) {
    if (!current_run) return;
    current_run->paused.store(true);
    notify_pause_change();
    enable(dialog, IDC_CONV_RESUME, true);
    enable(dialog, IDC_CONV_PAUSE, false, IDC_CONV_RESUME);
    set_item_text(dialog, IDC_CONV_STATE, L"已暂停");
}

void resume(HWND dialog) {
    if (!current_run) return;
    current_run->paused.store(false);
    notify_pause_change();
    enable(dialog, IDC_CONV_PAUSE, true);
    enable(dialog, IDC_CONV_RESUME, false, IDC_CONV_PAUSE);
    set_item_text(dialog, IDC_CONV_STATE, scanning ? L"正在扫描文件夹..." : L"正在转换...");
}

bool running(HWND dialog) {
    return current_run && !scanning && !IsWindowEnabled(GetDlgItem(dialog, IDC_CONV_START));
}

// The run waits at its next step while the user is asked whether to stop or close it.
struct RunHeldWhileAsking {
    explicit RunHeldWhileAsking(std::shared_ptr<ConvertControl> r) : run(std::move(r)) { run->held.store(true); }
    ~RunHeldWhileAsking() {
        run->held.store(false);
        notify_pause_change();
    }
    std::shared_ptr<ConvertControl> run;
};

// Ends the run before its next step; its done message tells how it ended.
void stop_run(HWND dialog, const std::shared_ptr<ConvertControl>& run) {
    // The words first: nothing the run still reports may show it paused after the stop.
    set_item_text(dialog, IDC_CONV_STATE, L"正在停止...");
    run->stop.store(true);
    run->paused.store(false);
    notify_pause_change();
    enable(dialog, IDC_CONV_PAUSE, false, IDC_CONV_LIST);
    enable(dialog, IDC_CONV_RESUME, false, IDC_CONV_LIST);
    enable(dialog, IDC_CONV_STOP, false, IDC_CONV_LIST);
}

void stop(HWND dialog) {
    // The run's own: another run, of a dialog closed meanwhile, goes on.
    std::shared_ptr<ConvertControl> run = current_run;
    if (!run) return;
    // A scan changes nothing: it stops without a question.
    if (scanning) {
        stop_run(dialog, run);
        return;
    }
    {
        RunHeldWhileAsking held(run);
        if (message_box(dialog, L"确定要停止转换吗？", L"确认停止", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
            IDYES)
            return;
        // The run may have ended while the question was up: it is then reported as it ended.
        if (!running(dialog)) return;
        run->stop.store(true);
    }
    stop_run(dialog, run);
}

// Closing while a conversion runs asks first, as the pack dialog does; yes stops the run before
// its next step (it is tracked: the program waits for it on its way out) and closes.
void close_dialog(HWND dialog) {
    std::shared_ptr<ConvertControl> run = current_run;
    if (run && running(dialog)) {
        RunHeldWhileAsking held(run);
        if (message_box(dialog, L"正在转换中，确定要关闭窗口吗？", L"提示", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
            IDYES)
            return;
        if (running(dialog)) run->stop.store(true);
    }
    if (run && scanning) run->stop.store(true);
    if (run) run->paused.store(false);
    notify_pause_change();
    current_run.reset();
    EndDialog(dialog, 0);
}

bool on_command(HWND dialog, WORD id) {
    switch (id) {
    case IDC_CONV_ADD_FILES: add_files(dialog); return true;
    case IDC_CONV_ADD_FOLDER: add_folder(dialog); return true;
    case IDC_CONV_REMOVE: remove_selected(dialog); return true;
    case IDC_CONV_CLEAR: clear_rows(dialog); return true;
    case IDC_CONV_BROWSE: browse_output(dialog); return true;
    case IDC_CONV_START: start(dialog); return true;
    case IDC_CONV_PAUSE: pause(dialog); return true;
    case IDC_CONV_RESUME: resume(dialog); return true;
    case IDC_CONV_STOP: stop(dialog); return true;
    case IDCANCEL: close_dialog(dialog); return true;
    default: return false;
    }
}

void on_progress(HWND dialog) {
    ConvertProgress progress;
    if (!current_run) {
        KillTimer(dialog, kConvertFeedTimer);  // a tick of a run that has ended
        return;
    }
    if (!current_run->progress.take(progress)) return;
    SendDlgItemMessageW(dialog, IDC_CONV_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(progress.percent), 0);
    if (get_window_text(GetDlgItem(dialog, IDC_CONV_CURRENT)) != progress.text)
        set_item_text(dialog, IDC_CONV_CURRENT, progress.text);
}

std::wstring file_name_of(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void on_done(HWND dialog, LPARAM payload) {
    std::unique_ptr<ConvertResult> result(reinterpret_cast<ConvertResult*>(payload));
    on_progress(dialog);
    current_run.reset();
    enable(dialog, IDC_CONV_START, true);
    enable(dialog, IDC_CONV_PAUSE, false, IDC_CONV_START);
    enable(dialog, IDC_CONV_RESUME, false, IDC_CONV_START);
    enable(dialog, IDC_CONV_STOP, false, IDC_CONV_START);
    // The line of the source under way goes: none is.
    set_item_text(dialog, IDC_CONV_CURRENT, L"");
    if (!result) return;
    const JobEnd end = result->stopped      ? job_stopped()
                       : result->failed > 0 ? job_failed(result->last_error)
                                            : job_finished();
    show_job_end_bar(GetDlgItem(dialog, IDC_CONV_PROGRESS), end);
    std::wstring text = job_end_word(end) + L"：成功 " + std::to_wstring(result->succeeded) + L" 个，失败 " +
                        std::to_wstring(result->failed) + L" 个";
    if (!result->last_error.empty()) text += L" | " + result->last_error;
    // A target name another file already had is never overwritten: say where the output went.
    if (!result->renamed.empty())
        text += L" | " + std::to_wstring(result->renamed.size()) + L" 个目标已存在同名文件，另存为：" +
                file_name_of(result->renamed.front()) + (result->renamed.size() > 1 ? L" 等" : L"");
    set_item_text(dialog, IDC_CONV_STATE, text);
}

void run(HWND owner, std::vector<std::wstring>& list) {
    convert_sources = &list;
    run_dialog(IDD_CONVERT, owner, convert_proc_v2);
    convert_sources = nullptr;
    current_run.reset();
}

}  // namespace

void add_convert_sources(HWND list, const std::wstring& path) {
    insert_row(list, path);
    if (convert_sources) convert_sources->push_back(path);
}

INT_PTR CALLBACK convert_proc_v2(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR result = 0;
    if (dialog_ctlcolor(message, wparam, lparam, &result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        open_dialog = dialog;
        init_dialog(dialog);
        return TRUE;
    case WM_COMMAND: return on_command(dialog, LOWORD(wparam)) ? TRUE : FALSE;
    case WM_CONV_PROGRESS: on_progress(dialog); return TRUE;
    case WM_TIMER:
        if (wparam != kConvertFeedTimer) return FALSE;
        on_progress(dialog);
        return TRUE;
    case WM_CONV_DONE: on_done(dialog, lparam); return TRUE;
    case WM_CONV_SCANNED: on_scanned(dialog, lparam); return TRUE;
    case WM_DESTROY:
        if (open_dialog == dialog) open_dialog = nullptr;
        // A scan under way ends with its window; its result is dropped.
        if (scanning && current_run) current_run->stop.store(true);
        scanning = false;
        free_all_rows(GetDlgItem(dialog, IDC_CONV_LIST));
        return FALSE;
    default: return FALSE;
    }
}

bool convert_dialog_takes(const std::vector<std::wstring>& paths) {
    if (!open_dialog || !convert_sources) return false;
    HWND list = GetDlgItem(open_dialog, IDC_CONV_LIST);
    for (const std::wstring& path : paths) {
        bool listed = path.empty();
        for (const std::wstring& p : *convert_sources) listed = listed || p == path;
        if (!listed) add_convert_sources(list, path);
    }
    raise_window(open_dialog);
    return true;
}

void show_convert_for_file(HWND owner, const std::wstring& path) {
    std::vector<std::wstring> list;
    if (!path.empty()) list.push_back(path);
    run(owner, list);
}

void show_convert_for_list(HWND owner, const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> list;
    for (const std::wstring& p : paths) {
        if (!p.empty()) list.push_back(p);
    }
    run(owner, list);
}

}  // namespace rezui
