// What the search window's source files share: its per-window state, the controls of each
// tab and the actions on the result lists.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/tools/search/search_match.h"

namespace rezui {

struct SearchWindowState {
    HWND dialog = nullptr;
    std::vector<SearchResult>* results[3] = {};  // a tab's results, null until its first search ends
    uint32_t running[3] = {};                    // run id of the tab's unfinished search, 0 for none
    bool scanning = false;                       // tab 2's run is the scan of its folder
    // A hit in another archive waits here while the main window opens that archive.
    std::wstring locate_source;
    std::wstring locate_path;
};

extern SearchWindowState* search_state;

// The controls of one tab.
struct SearchTab {
    int keyword, find, status, results, archives;
    int checks[5];  // case, whole word, name, type, id
};
const SearchTab& search_tab(int tab);
// The tab whose result list has this id, or -1.
int tab_of_results(int list_id);

// Result list actions.
void on_results_double_click(HWND dialog, int tab);
void on_results_right_click(HWND dialog, int tab);
// 解包 of hits into a folder the user picks: one run on a thread of its own, which the window's
// 停止 ends; returns once it has ended and been told.
void unpack_search_results(HWND dialog, const std::vector<SearchResult>& results);
// wParam and lParam 0: the running 解包 has progress to show (taken from its mailbox).
constexpr UINT WM_SEARCH_UNPACK = WM_APP + 32;  // 0x8020
void on_unpack_progress(HWND dialog);
bool unpack_running();
// Asks the running 解包 to stop at its next chunk.
void stop_unpack();
bool any_search_running();
// WM_TIMER of the locate that waits for an open.
void on_locate_timer(HWND dialog);
constexpr UINT_PTR kLocateTimer = 1;

// Tab 1's imported list and tab 2's folder scan.
void add_imported_archives(HWND dialog);
void remove_selected_archives(HWND dialog);
void clear_imported_archives(HWND dialog);
void free_imported_paths(HWND dialog);
std::vector<std::wstring> imported_archive_paths(HWND dialog);
void browse_search_folder(HWND dialog);
// WM_SEARCH_SCANNED: the scan of tab 2's folder has ended.
void on_folder_scanned(HWND dialog, LPARAM lparam);
// Every run but starting_tab's (-1: every run) is made stale and its tab says so.
void release_superseded_searches(HWND dialog, int starting_tab);

}  // namespace rezui
