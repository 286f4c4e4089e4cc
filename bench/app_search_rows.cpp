// The search window with many hits, for bench/search_rows.sh: opens a REZ archive as the
// main window's archive, types a keyword into the real search window, clicks 查找 and
// pumps the window's messages until every hit is a row of its list.
//
// Usage: app_search_rows <archive.rez> <keyword>
// Prints the hit count, the time from the click to the rows shown, and the longest time the
// window spent on one message meanwhile (what a click would have waited for).
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "app/tools/search/search_window.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "bench/host_path.h"
#include "resources/resource.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: app_search_rows <archive.rez> <keyword>\n");
        return 2;
    }
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    const std::wstring path = host_path(rez::from_utf8(argv[1]).c_str());
    std::wstring err;
    if (!rez::RezFile::open(path, rezui::app.archive, err)) {
        std::printf("open failed: %s\n", rez::to_utf8(err).c_str());
        return 1;
    }
    rezui::app.archive.load_all_directories(err);
    rezui::app.archive_loaded = true;

    rezui::show_search_window(nullptr);
    HWND dialog = rezui::current_modeless_dialog;
    if (!dialog) {
        std::printf("no search window\n");
        return 1;
    }
    SetWindowTextW(GetDlgItem(dialog, IDC_S0_KEYWORD), rez::from_utf8(argv[2]).c_str());
    HWND list = GetDlgItem(dialog, IDC_S0_RESULTS);
    HWND find = GetDlgItem(dialog, IDC_S0_FIND);

    LARGE_INTEGER freq, start, now, before;
    QueryPerformanceFrequency(&freq);
    auto seconds = [&](const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
        return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(freq.QuadPart);
    };
    QueryPerformanceCounter(&start);
    SendMessageW(find, BM_CLICK, 0, 0);
    double longest = 0;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            QueryPerformanceCounter(&before);
            if (!IsDialogMessageW(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            QueryPerformanceCounter(&now);
            longest = std::max(longest, seconds(before, now));
        }
        if (IsWindowEnabled(find)) break;
        QueryPerformanceCounter(&now);
        if (seconds(start, now) > 600) {
            std::printf("no result after 600 s\n");
            return 1;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    UpdateWindow(list);
    QueryPerformanceCounter(&now);
    const long rows = static_cast<long>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    std::printf("hits %ld  rows shown after %.3f s  longest message %.3f s\n", rows, seconds(start, now), longest);
    std::printf("status: %s\n", rez::to_utf8(rezui::get_window_text(GetDlgItem(dialog, IDC_S0_STATUS))).c_str());
    DestroyWindow(dialog);
    return rows > 0 ? 0 : 1;
}
