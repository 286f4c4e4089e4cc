// A drop of a large folder on the open archive's list, for bench/drop_folder.sh: opens a REZ
// archive in the real main window, drops the folder on its list as Explorer does and handles
// the window's messages until the folder is in the archive, saved.
//
// Usage: app_drop_folder <archive.rez> <folder>
// Prints the entries the archive shows afterwards, the time from the drop to its entries
// added and to the archive saved, and the longest time a message posted to the window every
// 20 ms waited before the window took it (what a click would have waited for).
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/main_window/main_window.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/util.h"
#include "bench/host_path.h"

namespace {

UINT probe_message = 0;
std::atomic<WPARAM> probe_taken{0};

LRESULT CALLBACK on_get(int code, WPARAM remove, LPARAM lparam) {
    const auto* m = reinterpret_cast<const MSG*>(lparam);
    if (code == HC_ACTION && remove == PM_REMOVE && m->message == probe_message)
        probe_taken.store(std::max(probe_taken.load(), m->wParam));
    return CallNextHookEx(nullptr, code, remove, lparam);
}

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool idle() { return !rezui::app.busy && !rezui::task_running.load(); }

bool pump_until_idle(double limit_s) {
    const ULONGLONG start = GetTickCount64();
    while (!idle()) {
        if (GetTickCount64() - start > limit_s * 1000) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        pump();
    }
    return true;
}

// Explorer's DROPFILES block for one path, dropped in the middle of the list.
HGLOBAL drop_block(HWND window, const std::wstring& path) {
    const size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    RECT r{};
    GetWindowRect(rezui::app.list_view, &r);
    POINT point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(window, &point);
    header->pt = point;
    header->fWide = TRUE;
    std::memcpy(header + 1, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    return block;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: app_drop_folder <archive.rez> <folder>\n");
        return 2;
    }
    INITCOMMONCONTROLSEX icc{sizeof(icc), 0xFF};
    InitCommonControlsEx(&icc);
    const std::wstring archive = host_path(rez::from_utf8(argv[1]).c_str());
    const std::wstring folder = host_path(rez::from_utf8(argv[2]).c_str());
    HINSTANCE instance = GetModuleHandleW(nullptr);
    rezui::register_main_window_class(instance);
    HWND window = CreateWindowExW(0, L"MarrowindRezMainWindow", L"bench", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                  1366, 768, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    pump();
    rezui::open_file(archive);
    if (!pump_until_idle(600) || !rezui::app.archive_loaded) {
        std::printf("open failed\n");
        return 1;
    }

    probe_message = RegisterWindowMessageW(L"QuarvelBenchProbe");
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, on_get, nullptr, GetCurrentThreadId());
    std::atomic<bool> done{false};
    std::atomic<ULONGLONG> longest{0};
    std::thread prober([&] {
        for (WPARAM seq = 1; !done.load(); ++seq) {
            const ULONGLONG sent = GetTickCount64();
            if (!PostMessageW(window, probe_message, seq, 0)) break;
            while (probe_taken.load() < seq && !done.load()) Sleep(1);
            longest.store(std::max(longest.load(), GetTickCount64() - sent));
            Sleep(20);
        }
    });
    LARGE_INTEGER freq, start, added, saved;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    // As Explorer hands it over: the window's own handling of the drop, walk and add included.
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_block(window, folder)), 0);
    QueryPerformanceCounter(&added);
    const bool ended = pump_until_idle(1800);
    QueryPerformanceCounter(&saved);
    done.store(true);
    prober.join();
    UnhookWindowsHookEx(hook);
    const auto seconds = [&](const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
        return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(freq.QuadPart);
    };
    const rez::Stats stats = rezui::app.archive.stats();
    std::printf("entries %llu  added after %.3f s  saved after %.3f s%s  longest unanswered %.3f s\n",
                static_cast<unsigned long long>(stats.files + stats.dirs), seconds(start, added), seconds(start, saved),
                ended ? "" : " (not ended)", static_cast<double>(longest.load()) / 1000.0);
    rezui::app.unsaved_changes = false;
    DestroyWindow(window);
    return ended ? 0 : 1;
}
