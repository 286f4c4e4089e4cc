// The search window's lists: tab 1's imported archives, tab 2's folder scan, and what the
// result lists do (locate a hit in the main window; their 解包 is in search_unpack.cpp).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/open_archive.h"
#include "app/tools/search/search_window_parts.h"
#include "app/tools/search/search_worker.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {

namespace {

// The list control on tab 1 that holds the imported archives.
HWND imported_list(HWND dialog) { return GetDlgItem(dialog, IDC_S1_ARCHIVES); }

int row_count(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// LVM_GETNEXTITEM from -1 finds the first selected row, and each later call searches after the
// previous one. It returns -1 when no selected row is left, which ends the loop. The rows come out
// in ascending order.
std::vector<int> selected_rows(HWND list) {
    std::vector<int> rows;
    for (int i = -1; (i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;)
        rows.push_back(i);
    return rows;
}

// Only a backslash splits the path, and a path without one comes back whole: "C:\a\b.rez" gives
// "b.rez".
std::wstring file_name_of(const std::wstring& path) {
    const size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Null when there is no search state or the tab has no results yet. The rows of the tab's result
// list line up with this vector by index.
const std::vector<SearchResult>* tab_results(int tab) {
    return search_state ? search_state->results[tab] : nullptr;
}

// The path the main window's browser finds the hit under: its folder and its shown name.
std::wstring locate_path_of(const SearchResult& hit) {
    // virtual_path ends with the entry's stem, which is swapped for the shown name: "ui\icons\ok"
    // with the name "ok.png" gives "ui\icons\ok.png". A path without a backslash gives the name
    // alone.
    const size_t cut = hit.virtual_path.rfind(L'\\');
    return cut == std::wstring::npos ? hit.name : hit.virtual_path.substr(0, cut + 1) + hit.name;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    // Only ASCII letters are folded after the UTF-8 conversion, so other letters must match
    // exactly.
    return rez::to_lower_ascii(rez::to_utf8(a)) == rez::to_lower_ascii(rez::to_utf8(b));
}

void locate_hit(HWND dialog, const SearchResult& hit) {
    // A hit of the open archive has an empty source, or its source is the path of the loaded
    // archive. Either way it can be revealed at once.
    if (hit.source.empty() || (app.archive_loaded && same_path(app.archive.path, hit.source))) {
        reveal_archive_path(locate_path_of(hit));
        return;
    }
    // The open runs in the background: the hit is located once it has finished.
    open_file(hit.source);
    // Without search state nothing is remembered: the file still opens, but no hit is located.
    if (!search_state) return;
    search_state->locate_source = hit.source;
    search_state->locate_path = locate_path_of(hit);
    // Every 50 ms on_locate_timer checks whether the open has ended.
    SetTimer(dialog, kLocateTimer, 50, nullptr);
}

}  // namespace

void on_locate_timer(HWND dialog) {
    // While the app is busy or a task runs, the timer is left running and the check comes again on
    // the next tick.
    if (!search_state || app.busy || task_running.load()) return;
    KillTimer(dialog, kLocateTimer);
    const std::wstring source = search_state->locate_source, path = search_state->locate_path;
    // The request is cleared before the reveal, so a later locate starts fresh.
    search_state->locate_source.clear();
    search_state->locate_path.clear();
    // Reveals only if the archive now loaded is the awaited source. If the open failed or another
    // archive is loaded, the request is dropped.
    if (!source.empty() && app.archive_loaded && same_path(app.archive.path, source)) reveal_archive_path(path);
}

void on_results_double_click(HWND dialog, int tab) {
    const std::vector<SearchResult>* results = tab_results(tab);
    const int row = static_cast<int>(
        SendDlgItemMessageW(dialog, search_tab(tab).results, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    // No selection or a row past the results does nothing.
    if (!results || row < 0 || static_cast<size_t>(row) >= results->size()) return;
    locate_hit(dialog, (*results)[static_cast<size_t>(row)]);
}

void on_results_right_click(HWND dialog, int tab) {
    HWND list = GetDlgItem(dialog, search_tab(tab).results);
    const std::vector<int> rows = selected_rows(list);
    const std::vector<SearchResult>* results = tab_results(tab);
    HMENU menu = CreatePopupMenu();
    // Locate is offered only for exactly one selected row. The unpack items are grayed when
    // nothing is selected or when there are no results.
    if (rows.size() == 1) {
        AppendMenuW(menu, MF_STRING, IDM_SEARCH_LOCATE, L"定位文件");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING | (rows.empty() ? MF_GRAYED : 0), IDM_SEARCH_UNPACK_SELECTED, L"解包选中");
    AppendMenuW(menu, MF_STRING | (!results || results->empty() ? MF_GRAYED : 0), IDM_SEARCH_UNPACK_ALL, L"解包全部");
    POINT at{};
    GetCursorPos(&at);
    // TPM_RETURNCMD returns the chosen id instead of posting it, and 0 when the menu is dismissed.
    const UINT command = track_popup_menu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, dialog);
    DestroyMenu(menu);
    if (command == IDM_SEARCH_LOCATE) {
        on_results_double_click(dialog, tab);
    } else if (command == IDM_SEARCH_UNPACK_SELECTED) {
        std::vector<SearchResult> chosen;
        for (int r : rows)
            if (results && static_cast<size_t>(r) < results->size()) chosen.push_back((*results)[static_cast<size_t>(r)]);
        unpack_search_results(dialog, chosen);
    } else if (command == IDM_SEARCH_UNPACK_ALL && results) {
        // A copy, because unpack_search_results keeps handling messages while it runs, and
        // clear_imported_archives can delete the vector that results points to.
        const std::vector<SearchResult> all = *results;
        unpack_search_results(dialog, all);
    }
}

// ---- tab 1: imported archives ---------------------------------------------------------

std::vector<std::wstring> imported_archive_paths(HWND dialog) {
    std::vector<std::wstring> paths;
    HWND list = imported_list(dialog);
    for (int i = 0, n = row_count(list); i < n; ++i)
        if (const std::wstring* p = list_row_path(list, i)) paths.push_back(*p);
    return paths;
}

void add_imported_archives(HWND dialog) {
    const std::vector<std::wstring> chosen =
        pick_open_files(dialog, L"REZ 资源包(*.rez)\0*.rez\0所有文件(*.*)\0*.*\0\0", nullptr);
    if (chosen.empty()) return;
    HWND list = imported_list(dialog);
    std::set<std::string> present;
    // Paths compare by lowercased UTF-8. A file already listed, or picked twice in one pick, is
    // skipped.
    for (const std::wstring& p : imported_archive_paths(dialog)) present.insert(rez::to_lower_ascii(rez::to_utf8(p)));
    for (const std::wstring& path : chosen) {
        if (!present.insert(rez::to_lower_ascii(rez::to_utf8(path))).second) continue;
        const std::wstring name = file_name_of(path);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row_count(list);
        item.pszText = const_cast<wchar_t*>(name.c_str());
        // The row owns this heap string, and remove_selected_archives or free_imported_paths frees
        // it. If the insert fails it is freed here at once.
        item.lParam = reinterpret_cast<LPARAM>(new std::wstring(path));
        if (SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) < 0)
            delete reinterpret_cast<std::wstring*>(item.lParam);
    }
    // The count is every listed row, not only those just added.
    set_window_text(GetDlgItem(dialog, IDC_S1_STATUS), L"已导入 " + std::to_wstring(row_count(list)) + L" 个rez文件");
}

void remove_selected_archives(HWND dialog) {
    HWND list = imported_list(dialog);
    std::vector<int> rows = selected_rows(list);
    // Deleting from the highest row down keeps the indices still to delete valid. With rows 1 and
    // 3, deleting 1 first would move the old 3 to 2.
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) {
        // The path is freed before its row goes, since the delete loses the lParam.
        delete list_row_path(list, r);
        SendMessageW(list, LVM_DELETEITEM, r, 0);
    }
    set_window_text(GetDlgItem(dialog, IDC_S1_STATUS), L"已移除 " + std::to_wstring(rows.size()) + L" 个文件，剩余 " +
                                                           std::to_wstring(row_count(list)) + L" 个");
}

void free_imported_paths(HWND dialog) {
    HWND list = imported_list(dialog);
    for (int i = 0, n = row_count(list); i < n; ++i) {
        delete list_row_path(list, i);
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        item.lParam = 0;
        // lParam is zeroed so the row no longer holds the freed pointer. The rows themselves stay.
        SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void clear_imported_archives(HWND dialog) {
    // Paths are freed first, as LVM_DELETEALLITEMS drops the lParams that own them.
    free_imported_paths(dialog);
    SendMessageW(imported_list(dialog), LVM_DELETEALLITEMS, 0, 0);
    if (search_state) {
        delete search_state->results[1];
        // Nulling the pointer makes tab_results(1) report no results.
        search_state->results[1] = nullptr;
    }
    SendDlgItemMessageW(dialog, IDC_S1_RESULTS, LVM_DELETEALLITEMS, 0, 0);
    set_window_text(GetDlgItem(dialog, IDC_S1_STATUS), L"已清空列表");
}

// ---- tab 2: folder scan -----------------------------------------------------------------

void browse_search_folder(HWND dialog) {
    const std::wstring folder = pick_folder(dialog, L"选择要搜索的文件夹");
    // An empty folder means the picker was cancelled, and nothing changes.
    if (folder.empty()) return;
    set_window_text(GetDlgItem(dialog, IDC_S2_FOLDER), folder);
    SendMessageW(GetDlgItem(dialog, IDC_S2_ARCHIVES), LB_RESETCONTENT, 0, 0);
    // Walked on a thread of its own, as a run of the tab that 停止 ends.
    const uint32_t run_id = search_run_id.fetch_add(1) + 1;
    release_superseded_searches(dialog, 2);
    if (!start_folder_scan(dialog, run_id, folder)) {
        // A failed start only shows its status: the controls stay enabled and no run is recorded.
        set_window_text(GetDlgItem(dialog, IDC_S2_STATUS), L"无法启动扫描");
        return;
    }
    search_state->running[2] = run_id;
    search_state->scanning = true;
    EnableWindow(GetDlgItem(dialog, IDC_SEARCH_STOP), TRUE);
    // Find and browse stay disabled until on_folder_scanned.
    set_control_enabled(dialog, GetDlgItem(dialog, IDC_S2_FIND), false, GetDlgItem(dialog, IDC_S2_KEYWORD));
    set_control_enabled(dialog, GetDlgItem(dialog, IDC_S2_BROWSE), false, GetDlgItem(dialog, IDC_S2_KEYWORD));
    set_window_text(GetDlgItem(dialog, IDC_S2_STATUS), L"正在扫描文件夹...");
}

void on_folder_scanned(HWND dialog, LPARAM lparam) {
    // The unique_ptr frees the outcome on every return, stale ones too.
    std::unique_ptr<FolderScanOutcome> outcome(reinterpret_cast<FolderScanOutcome*>(lparam));
    // Dropped when the search state is gone, belongs to another dialog, or a later run id was
    // taken since.
    if (!outcome || !search_state || search_state->dialog != dialog || outcome->run_id != search_run_id.load()) return;
    search_state->running[2] = 0;
    search_state->scanning = false;
    // 停止 stays enabled while another search or an unpack still runs.
    set_control_enabled(dialog, GetDlgItem(dialog, IDC_SEARCH_STOP), any_search_running() || unpack_running(),
                        GetDlgItem(dialog, IDC_S2_KEYWORD));
    set_control_enabled(dialog, GetDlgItem(dialog, IDC_S2_FIND), true);
    set_control_enabled(dialog, GetDlgItem(dialog, IDC_S2_BROWSE), true);
    HWND box = GetDlgItem(dialog, IDC_S2_ARCHIVES);
    // The paths found are listed even when the scan reports an error. The status then shows the
    // failure, which is also logged.
    for (const std::wstring& p : outcome->found) SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.c_str()));
    std::wstring status = L"扫描到 " + std::to_wstring(outcome->found.size()) + L" 个rez文件";
    if (!outcome->err.empty()) {
        status = L"扫描失败: " + outcome->err;
        append_log(L"搜索：" + status);
    }
    set_window_text(GetDlgItem(dialog, IDC_S2_STATUS), status);
}

}  // namespace rezui
