// Jobs of many small files run through the real main window, for bench/window_jobs.sh:
//   app_window_jobs test <archive>                   opens the archive in the main window and
//                                                    runs 测试 on it
//   app_window_jobs unpack <archive.rez> <keyword> <folder>
//                                                    opens the archive, searches it for the
//                                                    keyword in the search window and runs its
//                                                    解包全部 of every hit into folder
// The log box is shown. Prints the job's time (from the command to the window idle again)
// and the longest time a message posted to the window waited before the window took it
// (what a click on 停止 would have waited for), probed every 20 ms from a thread of its own.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/common/ui_seams.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/operations/open_save/open_archive.h"
#include "app/startup.h"
#include "app/tools/search/search_window.h"
#include "archive/util.h"
#include "bench/host_path.h"
#include "resources/resource.h"

namespace {

// Private message the probe thread posts to the main window; a probe's wait is the time from its
// post until the hook sees it taken off the queue.
constexpr UINT kProbe = WM_APP + 0x3A7;
// Tick time of the probe still queued, or 0 when none is. The hook clears it and the probe thread
// posts only while it is 0, so at most one probe waits at a time.
std::atomic<ULONGLONG> probe_posted{0};
std::atomic<ULONGLONG> longest_wait{0};
std::atomic<bool> probing{false};

// Raises longest_wait to waited only if waited is larger. On failure compare_exchange_weak reloads
// seen, so the loop stops once the stored value is at least waited, even while the hook and the
// probe thread race.
void note_wait(ULONGLONG waited) {
    ULONGLONG seen = longest_wait.load();
    while (waited > seen && !longest_wait.compare_exchange_weak(seen, waited)) {
    }
}

// Runs on this thread whenever a message is taken from its queue; only a removal (PM_REMOVE), not
// a peek, ends a probe's wait.
LRESULT CALLBACK on_get(int code, WPARAM wparam, LPARAM lparam) {
    const auto* m = reinterpret_cast<const MSG*>(lparam);
    if (code == HC_ACTION && wparam == PM_REMOVE && m->message == kProbe) {
        const ULONGLONG posted = probe_posted.load();
        if (posted) note_wait(GetTickCount64() - posted);
        // Clearing lets the probe thread post the next probe after its 20 ms sleep.
        probe_posted.store(0);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void probe_thread(HWND window) {
    while (probing.load()) {
        const ULONGLONG posted = probe_posted.load();
        // The stamp is stored before the post. Were it stored after, the hook could take the probe
        // first, and the late stamp would then stand as a probe never answered. A failed post
        // clears it so the next round tries again.
        if (posted == 0) {
            Sleep(20);
            probe_posted.store(GetTickCount64());
            if (!PostMessageW(window, kProbe, 0, 0)) probe_posted.store(0);
            continue;
        }
        // A probe still queued is measured as it waits, so a wait left unanswered when probing
        // stops still counts.
        note_wait(GetTickCount64() - posted);
        Sleep(5);
    }
}

std::wstring folder_answer;
std::wstring last_box;
// Stands in for every message box: keeps the last caption and text for the printout and answers
// IDNO.
int quiet_box(HWND, const std::wstring& text, const std::wstring& caption, UINT) {
    last_box = caption + L": " + text;
    return IDNO;
}
std::wstring answer_folder(HWND, const std::wstring&) { return folder_answer; }
// Stands in for the popup menu, as if 解包全部 had been picked.
UINT unpack_all(HMENU, UINT, int, int, HWND) { return IDM_SEARCH_UNPACK_ALL; }

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        if (rezui::pre_translate_message(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps until done() holds, waking on input or after at most 10 ms. Returns false once timeout_ms
// has passed with done() still false.
bool pump_until(bool (*done)(), DWORD timeout_ms) {
    const ULONGLONG start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > timeout_ms) return false;
        pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// The window counts as idle when neither app.busy nor task_running is set.
bool idle() { return !rezui::app.busy && !rezui::task_running.load(); }

HWND make_main_window() {
    INITCOMMONCONTROLSEX icc{sizeof icc, 0xFF};
    InitCommonControlsEx(&icc);
    // The seams are set before the window exists, so no box or folder dialog waits for a person
    // during the run.
    rezui::ui_seams.message_box = quiet_box;
    rezui::ui_seams.pick_folder = answer_folder;
    rezui::app.show_log_box = true;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    rezui::register_main_window_class(instance);
    HWND window = CreateWindowExW(0, L"MarrowindRezMainWindow", L"bench", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                  1366, 768, nullptr, nullptr, instance, nullptr);
    rezui::app.accelerators = rezui::build_accelerators();
    ShowWindow(window, SW_SHOWNORMAL);
    RECT rc{};
    GetClientRect(window, &rc);
    // Lays the window out for its client size before the log box setting is applied.
    SendMessageW(window, WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));
    rezui::apply_log_box_setting();
    pump();
    return window;
}

double seconds_since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "test" && argc == 3) || (mode == "unpack" && argc == 5))) {
        std::printf("usage: app_window_jobs test <archive> | unpack <archive.rez> <keyword> <folder>\n");
        return 2;
    }
    const std::wstring archive = host_path(rez::from_utf8(argv[2]).c_str());
    HWND window = make_main_window();
    rezui::open_file(archive);
    // 600000 ms is ten minutes. A failed open shows only through the box quiet_box answered, so
    // that text is printed.
    if (!pump_until(idle, 600000) || !rezui::app.archive_loaded) {
        std::printf("open failed: %s\n", rez::to_utf8(last_box).c_str());
        return 1;
    }
    // A thread hook sees only messages taken by this thread, the one that pumps the window.
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, on_get, nullptr, GetCurrentThreadId());
    LARGE_INTEGER start;
    if (mode == "test") {
        probing.store(true);
        std::thread prober(probe_thread, window);
        QueryPerformanceCounter(&start);
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_TEST, 0), 0);
        // 3600000 ms is one hour.
        const bool ended = pump_until(idle, 3600000);
        const double took = seconds_since(start);
        probing.store(false);
        prober.join();
        if (!ended) {
            std::printf("the test did not end within an hour\n");
            return 1;
        }
        // Prints the box up to its second line break: for "A: x\ny\nz" that is "A: x\ny". With one
        // line break or none, the second find gives npos and the whole text is printed.
        std::printf("test %.2f s  longest unanswered %.3f s  (%s)\n", took, longest_wait.load() / 1000.0,
                    rez::to_utf8(last_box.substr(0, last_box.find(L'\n', last_box.find(L'\n') + 1))).c_str());
    } else {
        // Set before the run so the folder picker returns this folder.
        folder_answer = host_path(rez::from_utf8(argv[4]).c_str());
        rezui::show_search_window(window);
        HWND dialog = rezui::current_modeless_dialog;
        if (!dialog) {
            std::printf("no search window\n");
            return 1;
        }
        SetWindowTextW(GetDlgItem(dialog, IDC_S0_KEYWORD), rez::from_utf8(argv[3]).c_str());
        HWND find = GetDlgItem(dialog, IDC_S0_FIND), list = GetDlgItem(dialog, IDC_S0_RESULTS);
        SendMessageW(find, BM_CLICK, 0, 0);
        // Static, because pump_until takes a plain function pointer and only a lambda without
        // captures converts to one.
        static HWND find_button = find;
        if (!pump_until([] { return IsWindowEnabled(find_button) != FALSE; }, 600000)) {
            std::printf("the search did not end\n");
            return 1;
        }
        const long hits = static_cast<long>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        rezui::ui_seams.track_popup_menu = unpack_all;
        RECT row{};
        // LVIR_LABEL in left asks for the label part of item 0 (wparam). at is the middle of the
        // first hit's label.
        row.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
        probing.store(true);
        std::thread prober(probe_thread, window);
        QueryPerformanceCounter(&start);
        // Returns once the run has ended and its box was answered.
        PostMessageW(list, WM_RBUTTONUP, 0, at);
        SendMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
        pump_until(idle, 3600000);
        const double took = seconds_since(start);
        probing.store(false);
        prober.join();
        std::printf("hits %ld  unpack %.2f s  longest unanswered %.3f s  (%s)\n", hits, took,
                    longest_wait.load() / 1000.0, rez::to_utf8(last_box.substr(0, last_box.find(L'\n'))).c_str());
    }
    UnhookWindowsHookEx(hook);
    DestroyWindow(window);
    return 0;
}
