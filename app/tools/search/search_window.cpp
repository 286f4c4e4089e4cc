/*
 * Runs the single modeless search window, a three-tab dialog that searches the open archive, a
 * list of imported archives, or archives found under a folder. search_proc sends each message to a
 * handler. A 查找 click checks the tab's keyword and options, stamps a request with a new
 * search_run_id value and hands it to a worker thread, which posts progress and completion
 * messages back to the dialog. Handlers ignore any message whose run id no longer matches, so a
 * newer search, 停止 or closing the window makes older work stale just by bumping the counter. Each
 * tab's hits are kept in search_state and drawn by owner-data list views that ask for every cell
 * as it is shown.
 */
#include "app/tools/search/search_window.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "app/app_state.h"
#include "app/common/dialog_look.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/tools/search/search_window_parts.h"
#include "app/tools/search/search_worker.h"
#include "resources/resource.h"

namespace rezui {

// State of the one open search window: its handle, each tab's running run id (0 when idle) and
// each tab's owned result vector. It is null while no window exists, so readers check it first.
SearchWindowState* search_state = nullptr;

namespace {

// Control ids for tabs 0 to 2, in tab-strip order. The fifth value is the archives list, and it is
// 0 for tab 0, which has none. checks holds case, whole word, name, type and ID in that order, and
// on_init and validate_search_input index it by position.
const SearchTab kTabs[3] = {
    {IDC_S0_KEYWORD, IDC_S0_FIND, IDC_S0_STATUS, IDC_S0_RESULTS, 0,
     {IDC_S0_CASE, IDC_S0_WHOLE, IDC_S0_NAME, IDC_S0_TYPE, IDC_S0_ID}},
    {IDC_S1_KEYWORD, IDC_S1_FIND, IDC_S1_STATUS, IDC_S1_RESULTS, IDC_S1_ARCHIVES,
     {IDC_S1_CASE, IDC_S1_WHOLE, IDC_S1_NAME, IDC_S1_TYPE, IDC_S1_ID}},
    {IDC_S2_KEYWORD, IDC_S2_FIND, IDC_S2_STATUS, IDC_S2_RESULTS, IDC_S2_ARCHIVES,
     {IDC_S2_CASE, IDC_S2_WHOLE, IDC_S2_NAME, IDC_S2_TYPE, IDC_S2_ID}},
};

// Every control that belongs to one tab (shown and hidden with it).
const std::vector<int>& tab_controls(int tab) {
    static const std::vector<int> lists[3] = {
        {IDC_S0_LABEL, IDC_S0_KEYWORD, IDC_S0_FIND, IDC_S0_CASE, IDC_S0_WHOLE, IDC_S0_NAME, IDC_S0_TYPE, IDC_S0_ID,
         IDC_S0_STATUS, IDC_S0_RESULTS},
        {IDC_S1_LABEL, IDC_S1_KEYWORD, IDC_S1_FIND, IDC_S1_LIST_LABEL, IDC_S1_ARCHIVES, IDC_S1_ADD, IDC_S1_REMOVE,
         IDC_S1_CLEAR, IDC_S1_CASE, IDC_S1_WHOLE, IDC_S1_NAME, IDC_S1_TYPE, IDC_S1_ID, IDC_S1_STATUS,
         IDC_S1_RESULTS},
        {IDC_S2_FOLDER_LABEL, IDC_S2_FOLDER, IDC_S2_BROWSE, IDC_S2_LIST_LABEL, IDC_S2_ARCHIVES, IDC_S2_LABEL,
         IDC_S2_KEYWORD, IDC_S2_FIND, IDC_S2_CASE, IDC_S2_WHOLE, IDC_S2_NAME, IDC_S2_TYPE, IDC_S2_ID, IDC_S2_STATUS,
         IDC_S2_PROGRESS, IDC_S2_RESULTS},
    };
    // tab must be 0, 1 or 2; the array is indexed unchecked.
    return lists[tab];
}

void set_item(HWND dialog, int id, const std::wstring& text) { set_window_text(GetDlgItem(dialog, id), text); }

// Inserts the columns left to right, each with its caption and pixel width, so their order must
// match cell_text's column order.
void add_columns(HWND list, const std::vector<std::pair<const wchar_t*, int>>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<wchar_t*>(columns[i].first);
        col.cx = columns[i].second;
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
    }
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
}

std::wstring file_name_of(const std::wstring& path) {
    // Keeps the text after the last backslash: "C:\a\b.rez" gives "b.rez", and a path with no
    // backslash comes back whole.
    const size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

void centre_on_owner(HWND dialog) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner) return;
    RECT o{}, w{};
    GetWindowRect(owner, &o);
    GetWindowRect(dialog, &w);
    // Centres on the owner's rectangle: an owner spanning 0..800 and a dialog 400 wide give x = 0
    // + (800 - 400) / 2 = 200.
    int x = o.left + ((o.right - o.left) - (w.right - w.left)) / 2;
    int y = o.top + ((o.bottom - o.top) - (w.bottom - w.top)) / 2;
    // A window taller than its owner would put its caption above the screen, where it
    // can no longer be dragged: keep it inside the work area.
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &mi)) {
        const int width = w.right - w.left, height = w.bottom - w.top;
        // min caps the right or bottom edge, then max wins for the left or top edge. For a
        // 1000-wide work area and a 400-wide dialog, x = 700 becomes 600. A dialog wider than the
        // work area is pinned to its left edge.
        x = std::max<int>(mi.rcWork.left, std::min<int>(x, mi.rcWork.right - width));
        y = std::max<int>(mi.rcWork.top, std::min<int>(y, mi.rcWork.bottom - height));
    }
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void show_tab(HWND dialog, int tab) {
    for (int t = 0; t < 3; ++t)
        for (int id : tab_controls(t)) ShowWindow(GetDlgItem(dialog, id), t == tab ? SW_SHOW : SW_HIDE);
    // Enter now presses the shown tab's 查找.
    SendMessageW(dialog, DM_SETDEFID, kTabs[tab].find, 0);
}

BOOL on_init(HWND dialog) {
    for (const SearchTab& t : kTabs)
        for (int id : t.checks) switch_off_visual_style(GetDlgItem(dialog, id));
    HWND tabs = GetDlgItem(dialog, IDC_SEARCH_TABS);
    const wchar_t* captions[3] = {L"在已打开的文件查找", L"在导入的rez文件中查找", L"在文件夹查找"};
    for (int i = 0; i < 3; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(captions[i]);
        SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // Indices 2 to 4 (name, type, ID) start checked, so a first search passes the scope check in
    // validate_search_input. Case and whole word start off.
    for (const SearchTab& t : kTabs)
        for (int k = 2; k < 5; ++k) SendDlgItemMessageW(dialog, t.checks[k], BM_SETCHECK, BST_CHECKED, 0);
    add_columns(GetDlgItem(dialog, IDC_S0_RESULTS), {{L"名称", 200}, {L"类型", 70}, {L"ID", 70}, {L"大小", 90},
                                                      {L"虚拟路径", 300}});
    // Tabs 1 and 2 get a sixth column for the source file, read from SearchResult::source; tab 0's
    // list has five columns and never asks for column 5.
    for (int id : {IDC_S1_RESULTS, IDC_S2_RESULTS})
        add_columns(GetDlgItem(dialog, id), {{L"名称", 180}, {L"类型", 70}, {L"ID", 70}, {L"大小", 90},
                                             {L"虚拟路径", 250}, {L"来源文件", 200}});
    // Only tab 0's controls stay visible at first, matching the focus and default button set
    // below.
    for (int t = 1; t < 3; ++t)
        for (int id : tab_controls(t)) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    // The 解包 line and bar appear with the first 解包.
    for (int id : {IDC_SEARCH_UNPACK_TEXT, IDC_SEARCH_UNPACK_BAR}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    // Any state left from an earlier window is freed before the new one replaces it. on_destroy
    // normally leaves the pointer null, and deleting null does nothing.
    delete search_state;
    search_state = new SearchWindowState;
    search_state->dialog = dialog;
    // With no archive open, tab 0's keyword box and 查找 are disabled, and focus_keyword then falls
    // back to the tab strip.
    const bool open = app.archive_loaded;
    set_item(dialog, IDC_S0_STATUS, open ? L"当前文件：" + file_name_of(app.archive.path)
                                         : L"当前未打开任何rez文件，请先在主窗口中打开文件。");
    EnableWindow(GetDlgItem(dialog, IDC_S0_KEYWORD), open);
    EnableWindow(GetDlgItem(dialog, IDC_S0_FIND), open);
    set_item(dialog, IDC_S1_STATUS, L"请添加rez文件后输入关键字查找");
    set_item(dialog, IDC_S2_STATUS, L"请选择文件夹后输入关键字查找");
    centre_on_owner(dialog);
    SendMessageW(dialog, DM_SETDEFID, IDC_S0_FIND, 0);
    SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CLIPCHILDREN));
    apply_dialog_look(dialog);
    return TRUE;
}

// The user starts by typing a keyword: the window opens on the shown tab's keyword box (the
// tab strip when that box cannot take it, with no archive open).
void focus_keyword(HWND dialog) {
    // TCM_GETCURSEL gives -1 when nothing is selected; any value outside 0..2 falls back to tab 0.
    const int tab = static_cast<int>(SendDlgItemMessageW(dialog, IDC_SEARCH_TABS, TCM_GETCURSEL, 0, 0));
    HWND keyword = GetDlgItem(dialog, kTabs[tab >= 0 && tab < 3 ? tab : 0].keyword);
    if (!IsWindowEnabled(keyword)) keyword = GetDlgItem(dialog, IDC_SEARCH_TABS);
    // WM_NEXTDLGCTL with lParam TRUE moves focus to that exact control and lets the dialog update
    // its default-button state, which a plain SetFocus would skip.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(keyword), TRUE);
}

bool checked(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The tab's keyword and options; false (after telling the user) when they do not make a search.
bool validate_search_input(HWND dialog, const SearchTab& t, SearchQuery& q) {
    // Only trailing blanks are cut, so leading spaces stay part of the keyword, and a keyword made
    // only of blanks becomes empty and is refused.
    q.keyword = trim_trailing_blanks(get_window_text(GetDlgItem(dialog, t.keyword)));
    if (q.keyword.empty()) {
        message_box(dialog, L"请输入搜索关键字。", L"提示", MB_ICONINFORMATION);
        return false;
    }
    q.case_sensitive = checked(dialog, t.checks[0]);
    q.whole_word = checked(dialog, t.checks[1]);
    q.search_name = checked(dialog, t.checks[2]);
    q.search_type = checked(dialog, t.checks[3]);
    q.search_id = checked(dialog, t.checks[4]);
    // At least one scope must be on; case and whole word only change how matches are made.
    if (!q.search_name && !q.search_type && !q.search_id) {
        message_box(dialog, L"请至少选择一个搜索范围（名称/类型/ID）。", L"提示", MB_ICONINFORMATION);
        return false;
    }
    return true;
}

// Reads each line of the folder tab's archive list box, skipping empty lines, and returns the
// paths in list order.
std::vector<std::wstring> scanned_archives(HWND dialog) {
    std::vector<std::wstring> paths;
    HWND box = GetDlgItem(dialog, IDC_S2_ARCHIVES);
    const int n = static_cast<int>(SendMessageW(box, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const LRESULT len = SendMessageW(box, LB_GETTEXTLEN, i, 0);
        if (len <= 0) continue;
        // One extra character leaves room for the terminator LB_GETTEXT writes; the resize then
        // drops it and any padding.
        std::wstring text(static_cast<size_t>(len) + 1, L'\0');
        SendMessageW(box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(wcslen(text.c_str()));
        if (!text.empty()) paths.push_back(text);
    }
    return paths;
}

// The tab's list shows its current results: the list asks for each shown cell's text, so
// any number of rows is there at once and the window never stalls filling it.
void show_results(HWND dialog, int tab) {
    HWND list = GetDlgItem(dialog, kTabs[tab].results);
    // A null vector means the tab has no results yet or they were cleared, and the list then gets
    // 0 rows.
    const std::vector<SearchResult>* results = search_state ? search_state->results[tab] : nullptr;
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // On an owner-data list this sets only the row count; the text comes later through
    // on_get_cell_text.
    SendMessageW(list, LVM_SETITEMCOUNT, results ? results->size() : 0, 0);
    InvalidateRect(list, nullptr, TRUE);
}

// A search that a newer one makes stale never reports back: its tab gets its button back.
void release_superseded(HWND dialog, int starting_tab) { release_superseded_searches(dialog, starting_tab); }

// 停止: the running search's work becomes stale, and its tab says it was stopped.
void stop_search(HWND dialog) {
    if (!any_search_running()) return;
    int stopped_tab = 0;
    // If several tabs were running, the highest-numbered one is treated as the stopped tab.
    for (int t = 0; t < 3; ++t)
        if (search_state->running[t]) stopped_tab = t;
    // Bumping the counter makes every in-flight progress and done message mismatch.
    // release_superseded with -1 skips no tab, so all running tabs are reset.
    search_run_id.fetch_add(1);
    release_superseded(dialog, -1);
    // 停止 clicked hands the keys to the stopped tab's 查找, enabled again.
    set_control_enabled(dialog, GetDlgItem(dialog, IDC_SEARCH_STOP), false,
                        GetDlgItem(dialog, kTabs[stopped_tab].find));
}

void start_search(HWND dialog, int tab) {
    const SearchTab& t = kTabs[tab];
    if (tab == 0 && !app.archive_loaded) {
        message_box(dialog, L"请先在主窗口中打开一个rez文件。", L"提示", MB_ICONINFORMATION);
        return;
    }
    // The search copies the open archive's model, which a running job (a save, an autosave,
    // 解压全部 loading folders, 测试) may be changing on its thread: it waits for the job.
    if (tab == 0 && (app.busy || task_running.load())) {
        message_box(dialog, kBusyRefusalText, L"提示", MB_ICONINFORMATION);
        return;
    }
    SearchQuery query;
    if (!validate_search_input(dialog, t, query)) return;
    auto request = std::make_unique<SearchRequest>();
    request->mode = tab;
    request->dialog = dialog;
    request->query = query;
    if (tab == 0) {
        // The worker gets its own copy-constructed RezFile, so later changes to app.archive do not
        // reach the search.
        request->snapshot = std::make_shared<rez::RezFile>(app.archive);
    } else {
        request->archives = tab == 1 ? imported_archive_paths(dialog) : scanned_archives(dialog);
        // Emptiness is judged from the control's item count, not from the gathered paths. Tab 1's
        // list is a list view and tab 2's is a list box, so each is asked with its own message.
        const bool none = tab == 1 ? SendDlgItemMessageW(dialog, IDC_S1_ARCHIVES, LVM_GETITEMCOUNT, 0, 0) == 0
                                   : SendDlgItemMessageW(dialog, IDC_S2_ARCHIVES, LB_GETCOUNT, 0, 0) <= 0;
        if (none) {
            message_box(dialog, tab == 1 ? L"请先添加至少一个rez文件。" : L"请先选择文件夹并扫描rez文件。", L"提示",
                        MB_ICONINFORMATION);
            return;
        }
    }
    // fetch_add returns the old value, so with the counter at 5 this request gets 6 and the
    // counter becomes 6. on_progress and on_done compare against that value.
    request->run_id = search_run_id.fetch_add(1) + 1;
    // Other tabs' searches are now stale and get their 查找 back. This tab is skipped because its
    // running id is set on the next line.
    release_superseded(dialog, tab);
    search_state->running[tab] = request->run_id;
    // The last search's hits are not this one's: a stopped search leaves the list empty.
    delete search_state->results[tab];
    search_state->results[tab] = nullptr;
    show_results(dialog, tab);
    // 查找 clicked keeps no keys while it is disabled: they wait in the keyword box (Tab and
    // Esc go on working) and come back when the search ends.
    EnableWindow(GetDlgItem(dialog, IDC_SEARCH_STOP), TRUE);
    set_control_enabled(dialog, GetDlgItem(dialog, t.find), false, GetDlgItem(dialog, t.keyword));
    set_item(dialog, t.status, L"正在搜索...");
    if (tab == 2) {
        HWND bar = GetDlgItem(dialog, IDC_S2_PROGRESS);
        // The bar runs 0 to 100 and starts at 33 until the worker reports a percentage through
        // on_progress.
        SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        SendMessageW(bar, PBM_SETPOS, 33, 0);
        ShowWindow(bar, SW_SHOW);
    }
    // Ownership of the request passes to the worker here.
    start_search_worker(request.release());
}

void on_progress(HWND dialog, LPARAM lparam) {
    // Taking ownership first frees the posted item on every return path, including the stale ones.
    std::unique_ptr<SearchProgress> item(reinterpret_cast<SearchProgress*>(lparam));
    // Only messages from the current run and meant for the window that owns search_state are
    // shown.
    if (!item || item->run_id != search_run_id.load() || !search_state || search_state->dialog != dialog) return;
    if (item->mode < 0 || item->mode > 2) return;
    set_item(dialog, kTabs[item->mode].status, item->text);
    if (item->mode == 2 && item->percent >= 0)
        SendDlgItemMessageW(dialog, IDC_S2_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(item->percent), 0);
}

const std::wstring* cell_text(const SearchResult& r, int column) {
    // The order must match the columns added in on_init: name, type, ID, size, virtual path,
    // source.
    const std::wstring* columns[6] = {&r.name, &r.type, &r.id_text, &r.size_text, &r.virtual_path, &r.source};
    return column >= 0 && column < 6 ? columns[column] : nullptr;
}

void on_get_cell_text(int tab, NMLVDISPINFOW& info) {
    if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return;
    // The buffer is emptied first, so rows or columns with no data show blank.
    info.item.pszText[0] = L'\0';
    const std::vector<SearchResult>* results = search_state ? search_state->results[tab] : nullptr;
    if (!results || info.item.iItem < 0 || static_cast<size_t>(info.item.iItem) >= results->size()) return;
    const std::wstring* text = cell_text((*results)[static_cast<size_t>(info.item.iItem)], info.item.iSubItem);
    // lstrcpynW copies at most cchTextMax characters including the terminator, so long text is
    // cut, never overrun.
    if (text) lstrcpynW(info.item.pszText, text->c_str(), info.item.cchTextMax);
}

// Typing a name's first letters in the list moves to the next row whose name starts so.
int on_find_row(int tab, const NMLVFINDITEMW& find) {
    const std::vector<SearchResult>* results = search_state ? search_state->results[tab] : nullptr;
    if (!results) return -1;
    // typed_row gets the row count and a way to read each row's name; with no results the answer
    // is -1, meaning no match.
    return typed_row(find, static_cast<int>(results->size()),
                     [results](int row) { return &(*results)[static_cast<size_t>(row)].name; });
}

void on_done(HWND dialog, WPARAM wparam, LPARAM lparam) {
    std::unique_ptr<SearchOutcome> outcome(reinterpret_cast<SearchOutcome*>(lparam));
    // The upper bits carry the tab and the low 16 bits the run id. For tab 2 and run id 70000, the
    // low half is 70000 - 65536 = 4464, compared with the counter's low 16 bits.
    const int tab = static_cast<int>(wparam >> 16);
    if ((wparam & 0xFFFF) != (search_run_id.load() & 0xFFFF) || !search_state || search_state->dialog != dialog ||
        tab < 0 || tab > 2 || !outcome)
        return;
    const SearchTab& t = kTabs[tab];
    const size_t n = outcome->hits.size();
    delete search_state->results[tab];
    // The hits are moved into a vector that search_state now owns until the next search, or until
    // the window closes.
    search_state->results[tab] = new std::vector<SearchResult>(std::move(outcome->hits));
    for (const std::wstring& line : outcome->unreadable) append_log(L"搜索：无法读取 " + line);
    // The tab is marked idle before any_search_running is asked, so 停止 stays enabled only while
    // another search or a 解包 runs. Its keys go to the keyword box.
    search_state->running[tab] = 0;
    show_results(dialog, tab);
    set_control_enabled(dialog, GetDlgItem(dialog, IDC_SEARCH_STOP), any_search_running() || unpack_running(),
                        GetDlgItem(dialog, t.keyword));
    if (tab == 0) {
        set_item(dialog, t.status, L"搜索完成，找到 " + std::to_wstring(n) + L" 个结果");
    } else {
        // m is the list's count now, which may differ from the count when the search started.
        const LRESULT m = tab == 1 ? SendDlgItemMessageW(dialog, IDC_S1_ARCHIVES, LVM_GETITEMCOUNT, 0, 0)
                                   : SendDlgItemMessageW(dialog, IDC_S2_ARCHIVES, LB_GETCOUNT, 0, 0);
        // Archives that could not be read are not archives without a hit: the status counts
        // them, the log says why.
        const size_t unread = outcome->unreadable.size();
        set_item(dialog, t.status,
                 L"搜索完成，在 " + std::to_wstring(m) + L" 个文件中找到 " + std::to_wstring(n) + L" 个结果" +
                     (unread ? L"，" + std::to_wstring(unread) + L" 个文件无法读取（原因见日志）" : L""));
    }
    if (tab == 2) {
        SendDlgItemMessageW(dialog, IDC_S2_PROGRESS, PBM_SETPOS, 100, 0);
        ShowWindow(GetDlgItem(dialog, IDC_S2_PROGRESS), SW_HIDE);
    }
    // 查找 is enabled again only after the status and list are updated.
    set_control_enabled(dialog, GetDlgItem(dialog, t.find), true);
}

void on_command(HWND dialog, WPARAM wparam) {
    switch (LOWORD(wparam)) {
    case IDC_S0_FIND: start_search(dialog, 0); break;
    case IDC_S1_FIND: start_search(dialog, 1); break;
    case IDC_S2_FIND: start_search(dialog, 2); break;
    case IDC_S1_ADD: add_imported_archives(dialog); break;
    case IDC_S1_REMOVE: remove_selected_archives(dialog); break;
    case IDC_S1_CLEAR: clear_imported_archives(dialog); break;
    case IDC_S2_BROWSE: browse_search_folder(dialog); break;
    case IDC_SEARCH_STOP:
        // 停止 ends a 解包 and any search together.
        stop_unpack();
        stop_search(dialog);
        break;
    // Esc or Cancel destroys the modeless dialog, and on_destroy then cleans up.
    case IDCANCEL: DestroyWindow(dialog); break;
    default: break;
    }
}

INT_PTR on_notify(HWND dialog, LPARAM lparam) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header->idFrom == IDC_SEARCH_TABS && header->code == TCN_SELCHANGE) {
        const int tab = static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0));
        if (tab >= 0 && tab < 3) show_tab(dialog, tab);
        return TRUE;
    }
    // Past this point only the three results lists are handled; other senders get FALSE.
    const int tab = tab_of_results(static_cast<int>(header->idFrom));
    if (tab < 0) return FALSE;
    if (header->code == LVN_GETDISPINFOW) on_get_cell_text(tab, *reinterpret_cast<NMLVDISPINFOW*>(lparam));
    if (header->code == LVN_ODFINDITEMW) {
        // A dialog procedure returns a notification's result through DWLP_MSGRESULT: here the row
        // found, or -1.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, on_find_row(tab, *reinterpret_cast<const NMLVFINDITEMW*>(lparam)));
        return TRUE;
    }
    // GetKeyState is negative while Ctrl is held; item -1 applies the selected state to every row.
    if (header->code == LVN_KEYDOWN && reinterpret_cast<const NMLVKEYDOWN*>(lparam)->wVKey == 'A' &&
        GetKeyState(VK_CONTROL) < 0)
        ListView_SetItemState(header->hwndFrom, -1, LVIS_SELECTED, LVIS_SELECTED);
    if (header->code == NM_DBLCLK) on_results_double_click(dialog, tab);
    if (header->code == NM_RCLICK) on_results_right_click(dialog, tab);
    return TRUE;
}

void on_destroy(HWND dialog) {
    stop_unpack();  // a 解包 under way ends with its window; the main window tells how
    // Bumping the counter makes worker messages still in flight to this window drop as stale.
    search_run_id.fetch_add(1);
    KillTimer(dialog, kLocateTimer);
    free_imported_paths(dialog);
    // Only state that belongs to this dialog is freed, including the result vectors it owns.
    if (search_state && search_state->dialog == dialog) {
        for (auto*& r : search_state->results) delete r;
        delete search_state;
        search_state = nullptr;
    }
    if (current_modeless_dialog == dialog) current_modeless_dialog = nullptr;
}

// Labels and check boxes lie on the tab control's page: they take the page's colour, so
// that a status line repaints its old text away and a check box shows no grey patch.
bool transparent_colours(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR& result) {
    // Only static and button colour messages are handled here; anything else goes on to
    // dialog_ctlcolor.
    if (message != WM_CTLCOLORSTATIC && message != WM_CTLCOLORBTN) return false;
    // The 解包 line lies below the tab control, on the dialog's own colour.
    if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog, IDC_SEARCH_UNPACK_TEXT)) return false;
    HDC dc = reinterpret_cast<HDC>(wparam);
    // The tab control's page colour is tried first. Otherwise the text draws transparently over a
    // null brush.
    if (tab_page_ctlcolor(GetDlgItem(dialog, IDC_SEARCH_TABS), dc, reinterpret_cast<HWND>(lparam), &result))
        return true;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    result = reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    return true;
}

}  // namespace

bool any_search_running() {
    // A running id of 0 means the tab is idle.
    return search_state && (search_state->running[0] || search_state->running[1] || search_state->running[2]);
}

const SearchTab& search_tab(int tab) { return kTabs[tab]; }

// Maps a results list's control id to its tab, or -1 for any other control.
int tab_of_results(int list_id) {
    for (int t = 0; t < 3; ++t)
        if (kTabs[t].results == list_id) return t;
    return -1;
}

INT_PTR CALLBACK search_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR result = 0;
    // The colour handlers run before the switch, so WM_CTLCOLOR messages never reach it.
    if (transparent_colours(dialog, message, wparam, lparam, result)) return result;
    if (dialog_ctlcolor(message, wparam, lparam, &result)) return result;
    switch (message) {
    case WM_INITDIALOG: return on_init(dialog);
    case WM_COMMAND: on_command(dialog, wparam); return TRUE;
    case WM_NOTIFY: return on_notify(dialog, lparam);
    case WM_SEARCH_ITEM: on_progress(dialog, lparam); return TRUE;
    case WM_SEARCH_DONE: on_done(dialog, wparam, lparam); return TRUE;
    case WM_SEARCH_SCANNED: on_folder_scanned(dialog, lparam); return TRUE;
    case WM_SEARCH_UNPACK: on_unpack_progress(dialog); return TRUE;
    case WM_TIMER: on_locate_timer(dialog); return TRUE;
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY: on_destroy(dialog); return TRUE;
    // FALSE lets the default dialog processing handle the message.
    default: return FALSE;
    }
}

void show_search_window(HWND owner) {
    // Only one search window exists at a time; a second call brings the existing one forward.
    if (current_modeless_dialog && IsWindow(current_modeless_dialog)) {
        ShowWindow(current_modeless_dialog, SW_SHOW);
        SetForegroundWindow(current_modeless_dialog);
        return;
    }
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SEARCH), owner, search_proc, 0);
    if (!dialog) return;
    // Recorded so the next call reuses this window; on_destroy clears it.
    current_modeless_dialog = dialog;
    ShowWindow(dialog, SW_SHOW);
    focus_keyword(dialog);
}

// Resets every running tab except starting_tab: it is marked idle, its 查找 is enabled, and its
// status says why. Callers need search_state to exist.
void release_superseded_searches(HWND dialog, int starting_tab) {
    for (int t = 0; t < 3; ++t) {
        if (t == starting_tab || !search_state->running[t]) continue;
        search_state->running[t] = 0;
        set_control_enabled(dialog, GetDlgItem(dialog, kTabs[t].find), true);
        // Tab 2, while still scanning its folder, also gets its browse button back and the
        // scan-stopped text instead of the search-stopped one.
        if (t == 2 && search_state->scanning) {
            search_state->scanning = false;
            set_control_enabled(dialog, GetDlgItem(dialog, IDC_S2_BROWSE), true);
            set_item(dialog, kTabs[t].status, L"扫描已停止");
            continue;
        }
        set_item(dialog, kTabs[t].status, L"搜索已中止");
        if (t == 2) ShowWindow(GetDlgItem(dialog, IDC_S2_PROGRESS), SW_HIDE);
    }
}

}  // namespace rezui
