#include "app/startup.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>

#include <vector>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/shell/elevation.h"
#include "app/main_window/main_window.h"
#include "app/main_window/messages.h"
#include "app/operations/open_save/job_workers.h"
#include "app/selftest.h"
#include "app/tools/sfx/sfx_container.h"
#include "app/tools/sfx/sfx_run_window.h"
#include "app/common/window_helpers.h"
#include "archive/files/remove_tree.h"
#include "archive/files/temp_note.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {
namespace {

std::wstring private_font_path() { return rez::exe_directory() + L"\\msyh.ttc"; }

bool is_edit_class(HWND window) {
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    return _wcsicmp(cls, L"Edit") == 0 || _wcsnicmp(cls, L"RichEdit", 8) == 0;
}

// A field the user types into: an edit, or any part of a combo box that has one (its list
// dropped down takes the keys while the text is being edited), and whatever holds the
// keyboard focus inside them.
bool is_text_field(HWND window) {
    if (!window) return false;
    if (is_edit_class(window)) return true;
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    for (HWND at = window; at; at = GetParent(at)) {
        if (GetComboBoxInfo(at, &info) && info.hwndItem && info.hwndItem != at) return true;
        if ((GetWindowLongPtrW(at, GWL_STYLE) & WS_CHILD) == 0) break;
    }
    // A dropped-down list is a window of its own: its combo box is found through its handle.
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    if (_wcsicmp(cls, L"ComboLBox") == 0) {
        HWND focus = GetFocus();
        return focus && focus != window && is_edit_class(focus);
    }
    return false;
}

std::vector<std::wstring> command_line_args() {
    std::vector<std::wstring> out;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return out;
    for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
    LocalFree(argv);
    return out;
}

// Elevated verbs come before anything else; -1 when the command line holds none.
int run_elevated_verb() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return -1;
    int code = argc > 1 ? handle_elevate_command(argc, argv) : -1;
    LocalFree(argv);
    return code;
}

// Shows the self-extract window when the program's own file carries a container; true
// when it did.
bool run_own_self_extractor(HINSTANCE instance) {
    std::vector<wchar_t> own(1040, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    if (n == 0 || n >= own.size()) return false;
    SfxPayload payload;
    if (!read_sfx(own.data(), payload)) {
        // A container that could not be unpacked (a full temporary folder) says why.
        if (!payload.error.empty()) MessageBoxW(nullptr, payload.error.c_str(), kProductName, MB_ICONERROR);
        return !payload.error.empty();
    }
    std::wstring unusable;
    if (!sfx_config_showable(payload.config, unusable)) {
        MessageBoxW(nullptr, unusable.c_str(), kProductName, MB_ICONERROR);
        DeleteFileW(payload.temp_archive.c_str());
        return true;
    }
    g_sfx_payload = &payload;
    // A window that cannot be made would leave a process with nothing to close.
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SFX_RUN), nullptr, sfx_run_proc, 0) == -1)
        MessageBoxW(nullptr, L"无法创建自解压窗口。", kProductName, MB_ICONERROR);
    g_sfx_payload = nullptr;
    g_sfx_run_id = nullptr;
    if (!payload.temp_archive.empty()) DeleteFileW(payload.temp_archive.c_str());
    return true;
}

// How long a second start waits for the instance that holds the mutex to show its window
// (it may still be starting) or to end (it may be closing).
constexpr DWORD kInstanceWaitMs = 60000;

}  // namespace

HANDLE take_single_instance(const CommandLine& cl, bool& handed_over) {
    handed_over = false;
    // Created owned in one step: of two starts at the same moment exactly one owns it.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutex);
    if (!mutex) {
        handed_over = forward_to_running_instance(cl);
        return nullptr;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return mutex;
    // Another start owns it. Its window may not be there yet (it is starting) or no longer
    // (it is closing): hand over as soon as the window is there, or take over once that
    // process has let the mutex go.
    for (const DWORD start = GetTickCount(); GetTickCount() - start < kInstanceWaitMs;) {
        if (forward_to_running_instance(cl)) {
            CloseHandle(mutex);
            handed_over = true;
            return nullptr;
        }
        const DWORD waited = WaitForSingleObject(mutex, 200);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return mutex;
    }
    // The owner neither shows a window nor ends: go on alone rather than never start.
    CloseHandle(mutex);
    return nullptr;
}

void load_ui_font() {
    std::wstring path = private_font_path();
    bool private_font = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
                        AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) > 0;
    if (private_font)
        app.ui_font = CreateFontW(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei UI");
    else
        app.ui_font = CreateFontW(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"");
}

void unload_ui_font() {
    if (app.ui_font) DeleteObject(app.ui_font);
    app.ui_font = nullptr;
    std::wstring path = private_font_path();
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
}

bool process_is_running(DWORD pid) {
    if (pid == 0) return false;
    if (pid == GetCurrentProcessId()) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to open
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool is_stale_temp_name(const std::wstring& name) {
    const DWORD pid = rez::work_item_owner(name);
    // Another instance or a running self-extractor still uses its own items.
    return pid != 0 && !process_is_running(pid);
}

void cleanup_stale_temp(const std::wstring& folder_in) {
    std::wstring folder = folder_in.empty() ? rez::temp_folder() : folder_in;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    // What the notes of ended runs name goes first, whatever process now carries their ids;
    // the items that live notes name are another run's, at work.
    rez::clear_stale_notes(folder);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> stale, live;
    do {
        std::wstring name = fd.cFileName;
        if (is_stale_temp_name(name)) {
            stale.push_back(name);
        } else if (rez::note_owner_id(name) != 0 && rez::note_is_live(folder + name)) {
            live.push_back(rez::noted_item(folder + name));
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    for (const auto& name : stale) {
        const std::wstring path = folder + name;
        bool in_use = false;
        for (const std::wstring& item : live)
            in_use = in_use || CompareStringOrdinal(item.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
        if (!in_use && !(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && rez::remove_tree(path))) return;
    }
}

bool accelerator_allowed(HWND target, UINT message, WPARAM key, bool ctrl_down) {
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return true;
    HWND dialog = current_modeless_dialog;
    if (dialog && target && (target == dialog || IsChild(dialog, target))) return false;
    // The key is the focused field's whichever window the message names (an input method's
    // own window may carry it).
    if (!is_text_field(target) && !is_text_field(GetFocus())) return true;
    if (!ctrl_down) return key != VK_BACK && key != VK_DELETE && key != VK_F2;
    return key != 'A' && key != 'C' && key != 'V' && key != 'X' && key != 'Z';
}

bool pre_translate_message(MSG& msg) {
    if (switch_tab_by_key(msg) || main_window_tab_key(msg)) return true;
    if (app.accelerators && app.main_window &&
        accelerator_allowed(msg.hwnd, msg.message, msg.wParam, GetKeyState(VK_CONTROL) < 0) &&
        TranslateAcceleratorW(app.main_window, app.accelerators, &msg))
        return true;
    if (current_modeless_dialog && IsDialogMessageW(current_modeless_dialog, &msg)) return true;
    return false;
}

void run_message_loop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (pre_translate_message(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int run_quarvel(HINSTANCE instance, int show_command) {
    bool ole = SUCCEEDED(OleInitialize(nullptr));
    if (!ole) OutputDebugStringW(L"Warning: OleInitialize failed; OLE drag-drop disabled.\n");
    INITCOMMONCONTROLSEX icc = {sizeof(icc), 0xFF};
    InitCommonControlsEx(&icc);
    load_ui_font();
    cleanup_stale_temp();

    auto finish = [&](int code) {
        unload_ui_font();
        if (ole) OleUninitialize();
        return code;
    };

    std::vector<std::wstring> args = command_line_args();
    CommandLine cl = parse_command_line(args);
    int elevated = run_elevated_verb();
    if (elevated >= 0) return finish(elevated);
    make_paths_absolute(cl);

    // A self-extractor built on this program runs as itself, whatever else is running: it
    // looks at its own file before any hand-over.
    bool work = has_work(cl);
    if (run_own_self_extractor(instance) && !work) return finish(0);

    bool handed_over = false;
    HANDLE mutex = take_single_instance(cl, handed_over);
    if (handed_over) return finish(0);
    auto close_mutex = [&] {
        if (!mutex) return;
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    };

    if (!create_main_window(instance, show_command, cl)) {
        MessageBoxW(nullptr, L"无法创建主窗口", kProductName, MB_ICONERROR);
        close_mutex();
        return finish(1);
    }

    int code = 0;
    if (cl.selftest) {
        code = run_selftest(cl.selftest_path) ? 0 : 1;
        if (app.main_window) DestroyWindow(app.main_window);
    } else {
        run_message_loop();
    }
    // A quit that came without the window going (a headless run) still waits for the job.
    stop_workers(app.main_window, false);
    close_mutex();
    return finish(code);
}

}  // namespace rezui
