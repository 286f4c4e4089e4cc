#include "app/common/window_helpers.h"

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_archive.h"
#include "archive/text_fit.h"
#include "archive/util.h"
#include "archive/win_handle.h"
#include "resources/resource.h"

namespace rezui {
namespace {

// Measures texts in one font: a window's, or the one given.
class TextMeasure {
public:
    TextMeasure(HWND window, HFONT font) : window_(window), dc_(GetDC(window)) {
        if (dc_ && font) old_font_ = SelectObject(dc_, font);
    }
    explicit TextMeasure(HWND window)
        : TextMeasure(window, window ? reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)) : nullptr) {}
    ~TextMeasure() {
        if (!dc_) return;
        if (old_font_) SelectObject(dc_, old_font_);
        ReleaseDC(window_, dc_);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;
    int width(const std::wstring& text) const {
        SIZE size{};
        if (dc_) GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ old_font_ = nullptr;
};

std::wstring fit_text(const TextMeasure& measure, const std::wstring& text, int width) {
    return rez::fit_text_line(text, width, [&measure](const std::wstring& t) { return measure.width(t); });
}

// A line wider than width broken into lines that fit, at a space where there is one.
std::wstring wrap_line(const TextMeasure& measure, const std::wstring& line, int width) {
    std::wstring out, rest = line;
    while (measure.width(rest) > width && rest.size() > 1) {
        size_t n = 1;
        while (n < rest.size() && measure.width(rest.substr(0, n + 1)) <= width) ++n;
        const size_t space = rest.rfind(L' ', n);
        if (space != std::wstring::npos && space > 0) n = space + 1;
        out += rest.substr(0, n) + L"\n";
        rest = rest.substr(n);
    }
    return out + rest;
}

// A message box grows with its longest line: a long line first loses folders from the middle
// of its paths and is then broken into lines, so the box fits the screen and still tells the
// folder's and the file's names and the cause around them.
std::wstring fit_message_text(HWND owner, const std::wstring& text) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return text;
    HMONITOR monitor = MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return text;
    const int width = (info.rcWork.right - info.rcWork.left) / 2;
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    std::wstring out;
    {
        const TextMeasure measure(nullptr, font);
        for (size_t at = 0; at <= text.size();) {
            size_t stop = text.find(L'\n', at);
            if (stop == std::wstring::npos) stop = text.size();
            const std::wstring line = text.substr(at, stop - at);
            if (at > 0) out += L'\n';
            at = stop + 1;
            if (measure.width(line) <= width) {
                out += line;
                continue;
            }
            // A path in the line loses folders from its middle; what is still too wide (the
            // cause, the rest of the message) is wrapped, never cut off.
            const std::wstring shorter =
                rez::shorten_paths_in_middle(line, width, [&measure](const std::wstring& t) { return measure.width(t); });
            out += wrap_line(measure, shorter, width);
        }
    }
    if (font) DeleteObject(font);
    return out;
}

HWND waiting_popup_of(HWND window);

// The window a box belongs to and blocks: the top-level window it is asked for, or, while a
// modal dialog of that window has disabled it, the dialog in front of it. A box owned by a
// disabled window could not disable it, and would open behind the dialog.
HWND box_owner(HWND owner) {
    HWND window = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (!window || IsWindowEnabled(window)) return window;
    HWND popup = waiting_popup_of(window);
    return popup ? popup : window;
}

// The watches of this thread's dialog boxes, and the one hook that serves them all.
thread_local std::vector<std::function<void(HWND)>*> box_watches;
thread_local HHOOK box_watch_hook = nullptr;

LRESULT CALLBACK watch_boxes(int code, WPARAM wparam, LPARAM lparam) {
    const LRESULT next = CallNextHookEx(box_watch_hook, code, wparam, lparam);
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wparam);
        wchar_t cls[16] = {};
        GetClassNameW(box, cls, 16);
        if (std::wstring(cls) == L"#32770") {
            // A watch may end inside its own call (a box of its own): go over a copy.
            const std::vector<std::function<void(HWND)>*> watches = box_watches;
            for (std::function<void(HWND)>* watch : watches)
                if (std::find(box_watches.begin(), box_watches.end(), watch) != box_watches.end()) (*watch)(box);
        }
    }
    return next;
}

int real_message_box(HWND asked_owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    HWND focus = GetFocus();
    HWND owner = box_owner(asked_owner);
    HWND window = owner;
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
        SetForegroundWindow(owner);
        BringWindowToTop(owner);
    }
    int answer = 0;
    {
        // The box comes up above every window of the program, its owner brought forward with
        // it: the user may have been looking at another window of ours (the main window
        // watching a job of the search window) when it opened.
        DialogBoxWatch to_front([brought = false](HWND box) mutable {
            if (brought) return;
            brought = true;
            SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        });
        // A box waits for the user: it comes to the front even when it answers work handed over
        // while another program had the foreground.
        answer = MessageBoxW(owner, fit_message_text(owner, text).c_str(), caption.c_str(), flags | MB_SETFOREGROUND);
    }
    // The window gets its keys back where they went before the question, not on whatever
    // the window system picks when the box goes (a read-only text with all of it selected).
    if (window && IsWindow(window) && (!focus || focus == window || IsChild(window, focus)))
        return_focus(window, focus);
    return answer;
}

// What the classic open and save dialogs are asked, with the result going to buffer (which
// must outlive the dialog).
OPENFILENAMEW file_dialog_request(HWND owner, const wchar_t* filter, const wchar_t* title,
                                  std::vector<wchar_t>& buffer, DWORD flags) {
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrTitle = title;
    ofn.Flags = flags;
    return ofn;
}

// Runs the open or save dialog on a path buffer of 1040 characters that starts with
// initial; the chosen path, or empty on cancel.
std::wstring run_file_dialog(HWND owner, const wchar_t* filter, const wchar_t* title, const std::wstring& initial,
                             DWORD flags, BOOL(WINAPI* dialog)(LPOPENFILENAMEW), const std::wstring& start = L"") {
    std::vector<wchar_t> buffer(1040, L'\0');
    size_t n = std::min(initial.size(), buffer.size() - 1);
    std::copy_n(initial.begin(), n, buffer.begin());
    OPENFILENAMEW ofn = file_dialog_request(owner, filter, title, buffer, flags);
    if (!start.empty()) ofn.lpstrInitialDir = start.c_str();
    if (!dialog(&ofn)) return L"";
    return buffer.data();
}

std::wstring real_pick_open_file(HWND owner, const wchar_t* filter, const wchar_t* title) {
    return run_file_dialog(owner, filter, title, L"", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, GetOpenFileNameW,
                           folder_picker_start());
}

std::wstring real_pick_save_file(HWND owner, const wchar_t* filter, const wchar_t* title,
                                 const std::wstring& suggested_name) {
    return run_file_dialog(owner, filter, title, suggested_name, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                           GetSaveFileNameW);
}

// The filter's NUL-separated (name, pattern) pairs as the item dialog takes them.
std::vector<COMDLG_FILTERSPEC> file_types(const wchar_t* filter) {
    std::vector<COMDLG_FILTERSPEC> types;
    while (filter && *filter) {
        const wchar_t* name = filter;
        const wchar_t* pattern = name + wcslen(name) + 1;
        if (!*pattern) break;
        types.push_back({name, pattern});
        filter = pattern + wcslen(pattern) + 1;
    }
    return types;
}

// The item dialog keeps no buffer of its own to outgrow. False when it cannot be had,
// so the classic dialog is used instead.
bool pick_files_with_item_dialog(HWND owner, const wchar_t* filter, const wchar_t* title,
                                 std::vector<std::wstring>& out) {
    rez::com_ptr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                dialog.put_void())))
        return false;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
    const std::vector<COMDLG_FILTERSPEC> types = file_types(filter);
    if (!types.empty()) dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
    if (title) dialog->SetTitle(title);
    // It opens where the user was, not at the desktop.
    const std::wstring start = folder_picker_start();
    rez::com_ptr<IShellItem> start_item;
    if (!start.empty() &&
        SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem, start_item.put_void())))
        dialog->SetFolder(start_item.get());
    const HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return true;
    if (FAILED(shown)) return false;
    rez::com_ptr<IShellItemArray> items;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(items.put())) || FAILED(items->GetCount(&count))) return true;
    for (DWORD i = 0; i < count; ++i) {
        rez::com_ptr<IShellItem> item;
        wchar_t* path = nullptr;
        if (FAILED(items->GetItemAt(i, item.put())) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
            continue;
        out.emplace_back(path);
        CoTaskMemFree(path);
    }
    return true;
}

// The classic dialog reports a result too long for its buffer only after it closed, so the
// question is asked again with a buffer of the size it asked for.
std::vector<std::wstring> pick_files_with_classic_dialog(HWND owner, const wchar_t* filter, const wchar_t* title) {
    std::vector<wchar_t> buffer(32768, L'\0');
    const std::wstring start = folder_picker_start();
    for (int attempt = 0; attempt < 4; ++attempt) {
        OPENFILENAMEW ofn = file_dialog_request(
            owner, filter, title, buffer,
            OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
        if (!start.empty()) ofn.lpstrInitialDir = start.c_str();
        if (GetOpenFileNameW(&ofn)) return split_open_files_result(buffer.data(), buffer.size());
        if (CommDlgExtendedError() != FNERR_BUFFERTOOSMALL) return {};
        // The first two bytes hold the size needed, cut to 16 bits: grow by at least four.
        const size_t needed = static_cast<size_t>(*reinterpret_cast<const WORD*>(buffer.data())) + 2;
        buffer.assign(std::max(needed, buffer.size() * 4), L'\0');
    }
    return {};
}

std::vector<std::wstring> real_pick_open_files(HWND owner, const wchar_t* filter, const wchar_t* title) {
    std::vector<std::wstring> paths;
    if (pick_files_with_item_dialog(owner, filter, title, paths)) return paths;
    return pick_files_with_classic_dialog(owner, filter, title);
}

// The folder the last folder picker of this run returned.
std::wstring last_picked_folder;

bool is_folder(const std::wstring& path) {
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where a folder picker should open, and whether it got there. Its tree is walked down to the
// start folder when it opens; Wine's picker now and then stops that walk part-way (at the
// user's folder), so the walk is asked again, a few times in its first second at most, until
// the picker has shown the start once: from then on the selection is the user's.
struct PickerStart {
    std::wstring folder;
    bool reached = false;
    int tries = 0;
};
constexpr UINT_PTR kPickerRetryTimer = 0x5156;

bool same_folder(std::wstring a, std::wstring b) {
    while (!a.empty() && a.back() == L'\\') a.pop_back();
    while (!b.empty() && b.back() == L'\\') b.pop_back();
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

PickerStart* picker_start = nullptr;  // the open picker's, on the thread that shows it

void CALLBACK retry_start_folder(HWND picker, UINT, UINT_PTR timer, DWORD) {
    PickerStart* start = picker_start;
    if (!start || start->reached || ++start->tries > 4) {
        KillTimer(picker, timer);
        return;
    }
    SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start->folder.c_str()));
}

int CALLBACK select_start_folder(HWND picker, UINT message, LPARAM item, LPARAM data) {
    auto* start = reinterpret_cast<PickerStart*>(data);
    if (!start) return 0;
    if (message == BFFM_INITIALIZED) {
        SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start->folder.c_str()));
        SetTimer(picker, kPickerRetryTimer, 250, retry_start_folder);
    } else if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH * 2] = {};
        if (item && SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(item), path) &&
            same_folder(path, start->folder))
            start->reached = true;
    }
    return 0;
}

std::wstring real_pick_folder(HWND owner, const std::wstring& title) {
    const std::wstring start = folder_picker_start();
    BROWSEINFOW bi = {};
    bi.hwndOwner = owner;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PickerStart opening{start, false, 0};
    if (!start.empty()) {
        bi.lpfn = select_start_folder;
        bi.lParam = reinterpret_cast<LPARAM>(&opening);
    }
    PickerStart* outer = picker_start;
    picker_start = start.empty() ? nullptr : &opening;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&bi);
    picker_start = outer;
    if (!item) return L"";
    wchar_t path[MAX_PATH * 2] = {};
    bool ok = SHGetPathFromIDListW(item, path) != FALSE;
    CoTaskMemFree(item);
    return ok ? std::wstring(path) : std::wstring();
}

UINT real_track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    return static_cast<UINT>(TrackPopupMenu(menu, flags | TPM_RETURNCMD, x, y, 0, owner, nullptr));
}

HINSTANCE real_shell_execute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                             const wchar_t* directory, int show) {
    return ShellExecuteW(owner, verb, file, parameters, directory, show);
}

INT_PTR real_run_dialog(int resource_id, HWND owner, DLGPROC proc, LPARAM param) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource_id), owner, proc, param);
}

// Applies one enabled state to the toolbar button and the menu item of a command.
void enable_command(HMENU menu, int id, bool enabled) {
    if (app.toolbar) SendMessageW(app.toolbar, TB_ENABLEBUTTON, id, MAKELPARAM(enabled ? TRUE : FALSE, 0));
    if (menu) EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void add_combo_item(const std::wstring& text, const std::wstring& data) {
    LRESULT index = SendMessageW(app.path_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index < 0) return;
    SendMessageW(app.path_combo, CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(new std::wstring(data)));
}

}  // namespace

DialogBoxWatch::DialogBoxWatch(std::function<void(HWND box)> on_box) : on_box_(std::move(on_box)) {
    if (box_watches.empty() && !box_watch_hook)
        box_watch_hook = SetWindowsHookExW(WH_CBT, watch_boxes, nullptr, GetCurrentThreadId());
    box_watches.push_back(&on_box_);
}

DialogBoxWatch::~DialogBoxWatch() {
    box_watches.erase(std::remove(box_watches.begin(), box_watches.end(), &on_box_), box_watches.end());
    if (box_watches.empty() && box_watch_hook) {
        UnhookWindowsHookEx(box_watch_hook);
        box_watch_hook = nullptr;
    }
}

UiSeams default_ui_seams() {
    return UiSeams{real_message_box, real_pick_open_file, real_pick_save_file, real_pick_folder,
                   real_track_popup_menu, real_shell_execute, real_run_dialog, real_pick_open_files};
}

UiSeams ui_seams = default_ui_seams();
WNDPROC path_edit_previous = nullptr;

std::wstring get_window_text(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0) return L"";
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(0, std::min(got, length))));
    return text;
}

void set_window_text(HWND window, const std::wstring& text) { SetWindowTextW(window, text.c_str()); }

int text_width(HWND window, const std::wstring& text) { return TextMeasure(window).width(text); }

std::wstring fit_text_to_width(HWND window, const std::wstring& text, int width) {
    return fit_text(TextMeasure(window), text, width);
}

namespace {

bool can_take_focus(HWND control) {
    return control && IsWindow(control) && IsWindowVisible(control) && IsWindowEnabled(control);
}

bool is_dialog(HWND window) {
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    return std::wstring(cls) == L"#32770";
}

bool is_push_button(HWND control) {
    wchar_t cls[16] = {};
    GetClassNameW(control, cls, 16);
    const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
    return _wcsicmp(cls, L"BUTTON") == 0 &&
           (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW);
}

}  // namespace

void return_focus(HWND window, HWND preferred) {
    if (!window || !IsWindow(window)) return;
    HWND target = preferred != window && can_take_focus(preferred) ? preferred : nullptr;
    // Else the first button the user can press, rather than a text box that would take the
    // focus by selecting all it holds.
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    HWND c = first;
    for (int n = 0; !target && c && n < 256; ++n) {
        if (can_take_focus(c) && is_push_button(c)) target = c;
        c = GetNextDlgTabItem(window, c, FALSE);
        if (c == first) break;
    }
    if (!target) target = first;
    if (!target) return;
    if (is_dialog(window))
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    else
        SetFocus(target);
}

namespace {

// Waits for the window's next activation, where the dialog manager puts back the focus it
// had, and then moves it to the control given.
LRESULT CALLBACK focus_on_activate_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                        DWORD_PTR control) {
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, focus_on_activate_proc, id);
    const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
    if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) {
        RemoveWindowSubclass(window, focus_on_activate_proc, id);
        HWND target = reinterpret_cast<HWND>(control);
        if (can_take_focus(target)) PostMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    }
    return result;
}

}  // namespace

void give_focus(HWND window, HWND control) {
    if (!window || !control) return;
    RemoveWindowSubclass(window, focus_on_activate_proc, 1);
    if (GetActiveWindow() == window) {
        if (is_dialog(window))
            SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        else
            SetFocus(control);
        return;
    }
    SetWindowSubclass(window, focus_on_activate_proc, 1, reinterpret_cast<DWORD_PTR>(control));
}

namespace {

// The control a disabled control handed its keys to, kept on the disabled control.
constexpr wchar_t kStandInProp[] = L"QvlFocusStandIn";

void move_focus_to(HWND window, HWND control) {
    if (is_dialog(window))
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    else
        SetFocus(control);
    // A read-only text (a log) takes the keys without all it holds turning selected.
    wchar_t cls[16] = {};
    GetClassNameW(control, cls, 16);
    if (_wcsicmp(cls, L"EDIT") == 0 && (GetWindowLongPtrW(control, GWL_STYLE) & ES_READONLY)) {
        const LRESULT end = GetWindowTextLengthW(control);
        SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(end), end);
    }
}

}  // namespace

void set_control_enabled(HWND window, HWND control, bool on, HWND stand_in) {
    if (!control) return;
    if (!on) {
        if (GetFocus() == control) {
            if (!can_take_focus(stand_in) || stand_in == control) stand_in = GetNextDlgTabItem(window, control, FALSE);
            if (can_take_focus(stand_in) && stand_in != control) {
                move_focus_to(window, stand_in);
                SetPropW(control, kStandInProp, stand_in);
            }
        }
        EnableWindow(control, FALSE);
        return;
    }
    const bool was_disabled = !IsWindowEnabled(control);
    EnableWindow(control, TRUE);
    HWND handed = static_cast<HWND>(RemovePropW(control, kStandInProp));
    if (!was_disabled || !handed) return;
    // The keys come back while they are still where the control left them (or where that
    // stand-in, disabled in its turn, left them), or nowhere in the window.
    HWND focus = GetFocus();
    bool back = !focus || focus == window || !IsChild(window, focus);
    for (HWND s = handed; s && !back; s = static_cast<HWND>(GetPropW(s, kStandInProp))) {
        back = focus == s;
        if (s == control) break;
    }
    if (back) give_focus(window, control);
}

int message_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    return ui_seams.message_box(owner, text, caption, flags);
}

namespace {

bool key_down(int key) { return GetKeyState(key) < 0; }

// The first visible tab control in the window, or null.
HWND tab_control_of(HWND window) {
    HWND found = nullptr;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM out) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(child, cls, 32);
            if (_wcsicmp(cls, WC_TABCONTROLW) != 0 || !IsWindowVisible(child) || !IsWindowEnabled(child)) return TRUE;
            *reinterpret_cast<HWND*>(out) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Shows another tab as a click on it does: the owner is asked first and told after.
void select_tab(HWND tabs, int tab) {
    HWND parent = GetParent(tabs);
    NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGING)};
    if (SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header))) return;
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    header.code = static_cast<UINT>(TCN_SELCHANGE);
    SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

HHOOK ctrl_tab_hook = nullptr;
int ctrl_tab_dialogs = 0;

// A modal dialog's loop offers each message here before its dialog keys take Ctrl+Tab for
// a plain Tab.
LRESULT CALLBACK ctrl_tab_filter(int code, WPARAM wparam, LPARAM lparam) {
    if (code == MSGF_DIALOGBOX && lparam && switch_tab_by_key(*reinterpret_cast<const MSG*>(lparam))) return 1;
    return CallNextHookEx(ctrl_tab_hook, code, wparam, lparam);
}

LRESULT CALLBACK ctrl_tab_user_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, ctrl_tab_user_proc, id);
        if (--ctrl_tab_dialogs == 0 && ctrl_tab_hook) {
            UnhookWindowsHookEx(ctrl_tab_hook);
            ctrl_tab_hook = nullptr;
        }
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

bool switch_tab_by_key(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || !key_down(VK_CONTROL) || key_down(VK_MENU)) return false;
    HWND window = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    HWND tabs = window ? tab_control_of(window) : nullptr;
    if (!tabs) return false;
    const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    if (count > 1) {
        const int current = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
        select_tab(tabs, ((current < 0 ? 0 : current) + (key_down(VK_SHIFT) ? count - 1 : 1)) % count);
    }
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    return true;
}

void use_ctrl_tab(HWND dialog) {
    if (!SetWindowSubclass(dialog, ctrl_tab_user_proc, 1, 0)) return;
    if (ctrl_tab_dialogs++ == 0)
        ctrl_tab_hook = SetWindowsHookExW(WH_MSGFILTER, ctrl_tab_filter, nullptr, GetCurrentThreadId());
}

bool main_window_tab_key(const MSG& msg) {
    HWND main = app.main_window;
    if (!main || msg.message != WM_KEYDOWN || !msg.hwnd || (msg.hwnd != main && !IsChild(main, msg.hwnd)))
        return false;
    const WPARAM key = msg.wParam;
    const bool moves = key == VK_TAB || key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT ||
                       key == VK_HOME || key == VK_END || key == VK_PRIOR || key == VK_NEXT;
    if (!moves) return false;
    // From the first key that moves, the focus is drawn where it is.
    if (SendMessageW(main, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)
        SendMessageW(main, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    if (key != VK_TAB || key_down(VK_CONTROL) || key_down(VK_MENU)) return false;
    const HWND panes[] = {app.path_combo, app.tree_view, app.list_view, app.preview_tabs, app.log_box};
    std::vector<HWND> shown;
    int at = -1;
    for (HWND pane : panes) {
        if (!pane || !IsWindowVisible(pane) || !IsWindowEnabled(pane)) continue;
        if (msg.hwnd == pane || IsChild(pane, msg.hwnd)) at = static_cast<int>(shown.size());
        shown.push_back(pane);
    }
    if (shown.empty()) return false;
    const int n = static_cast<int>(shown.size());
    const int next = at < 0 ? 0 : (at + (key_down(VK_SHIFT) ? n - 1 : 1)) % n;
    SetFocus(shown[static_cast<size_t>(next)]);
    return true;
}

namespace {

// A file chosen in an open picker makes its folder where the next picker opens.
void remember_folder_of(const std::wstring& file) {
    const size_t cut = file.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return;
    std::wstring folder = file.substr(0, cut);
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    if (is_folder(folder)) last_picked_folder = folder;
}

}  // namespace

std::wstring pick_open_file(HWND owner, const wchar_t* filter, const wchar_t* title) {
    std::wstring file = ui_seams.pick_open_file(owner, filter, title);
    if (!file.empty()) remember_folder_of(file);
    return file;
}

std::wstring pick_save_file(HWND owner, const wchar_t* filter, const wchar_t* title,
                            const std::wstring& suggested_name) {
    return ui_seams.pick_save_file(owner, filter, title, suggested_name);
}

std::vector<std::wstring> pick_open_files(HWND owner, const wchar_t* filter, const wchar_t* title) {
    std::vector<std::wstring> files = ui_seams.pick_open_files(owner, filter, title);
    if (!files.empty()) remember_folder_of(files.front());
    return files;
}

std::vector<std::wstring> split_open_files_result(const wchar_t* buffer, size_t size) {
    std::vector<std::wstring> pieces;
    size_t at = 0;
    while (at < size && buffer[at]) {
        size_t end = at;
        while (end < size && buffer[end]) ++end;
        pieces.emplace_back(buffer + at, end - at);
        at = end + 1;
    }
    if (pieces.size() <= 1) return pieces;
    std::wstring folder = pieces[0];
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    std::vector<std::wstring> paths;
    for (size_t i = 1; i < pieces.size(); ++i) paths.push_back(folder + pieces[i]);
    return paths;
}

std::wstring folder_picker_start() {
    if (is_folder(last_picked_folder)) return last_picked_folder;
    if (app.fs_mode) {
        const std::wstring local = current_local_path();
        if (is_folder(local)) return local;
    } else if (app.archive_loaded) {
        const size_t cut = app.archive.path.find_last_of(L"\\/");
        if (cut != std::wstring::npos) {
            const std::wstring folder = app.archive.path.substr(0, cut);
            if (is_folder(folder)) return folder;
        }
    }
    return L"";
}

std::wstring pick_folder(HWND owner, const std::wstring& title) {
    std::wstring folder = ui_seams.pick_folder(owner, title);
    if (!folder.empty()) last_picked_folder = folder;
    return folder;
}

UINT track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    return ui_seams.track_popup_menu(menu, flags, x, y, owner);
}

HINSTANCE shell_execute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int show) {
    return ui_seams.shell_execute(owner, verb, file, parameters, directory, show);
}

INT_PTR run_dialog(int resource_id, HWND owner, DLGPROC proc, LPARAM param) {
    return ui_seams.run_dialog(resource_id, owner, proc, param);
}

bool pump_pending_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

namespace {

bool owned_by(HWND popup, HWND window) {
    for (HWND owner = GetWindow(popup, GW_OWNER); owner; owner = GetWindow(owner, GW_OWNER))
        if (owner == window) return true;
    return false;
}

// The visible, enabled window of the window's thread that it owns (directly or through a
// dialog it owns), the one that waits for the user; null when there is none.
HWND waiting_popup_of(HWND window) {
    HWND popup = GetLastActivePopup(window);
    if (popup && popup != window && IsWindowVisible(popup) && IsWindowEnabled(popup)) return popup;
    // A popup that never was active (it came up while another program had the foreground)
    // is not the last active one; a modal one has disabled the window.
    if (IsWindowEnabled(window)) return nullptr;
    struct Search {
        HWND window, found;
    } search{window, nullptr};
    EnumThreadWindows(
        GetWindowThreadProcessId(window, nullptr),
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (IsWindowVisible(candidate) && IsWindowEnabled(candidate) && owned_by(candidate, s->window))
                s->found = candidate;
            return s->found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

void raise_window(HWND window) {
    ShowWindow(window, SW_RESTORE);
    // While the window shows a box it is disabled: raising the window alone would put the
    // box behind it and leave the program looking frozen.
    HWND popup = waiting_popup_of(window);
    HWND front = popup ? popup : window;
    SetForegroundWindow(front);
    BringWindowToTop(front);
}

void raise_waiting_popup(HWND window) {
    if (window && waiting_popup_of(window)) raise_window(window);
}

std::vector<std::wstring> split_nonempty(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void set_status_bar_text(const std::wstring& text) {
    if (!on_interface_thread()) {
        run_on_interface_thread([text] { set_status_bar_text(text); });
        return;
    }
    if (!app.status_bar) return;
    set_status_part0(text);
}

bool can_search() { return app.archive_loaded && !app.fs_mode && archive_ext_lower(app.archive.path) == "rez"; }

void update_command_states() {
    bool in_archive = app.archive_loaded && !app.fs_mode;
    std::wstring first = first_selected_path();
    bool any_sel = !first.empty() && !first_selected_is_parent_row();
    bool has_sel = in_archive && any_sel;
    bool file_sel = has_sel && !first_selected_is_dir();
    HMENU menu = app.main_window ? GetMenu(app.main_window) : nullptr;
    const struct {
        int id;
        bool on;
    } states[] = {{IDM_SAVE, in_archive},          {IDM_EXTRACT_ALL, in_archive},    {IDM_EXTRACT_SELECTED, has_sel},
                  {IDM_ADD_FILES, in_archive},     {IDM_ADD_FOLDER, in_archive},     {IDM_REPLACE_CONTENT, file_sel},
                  {IDM_REPLACE_FILES, file_sel},   {IDM_REMOVE, has_sel},            {IDM_RENAME, has_sel},
                  {IDM_ARCHIVE_INFO, in_archive},  {IDM_COMMENT, in_archive},        {IDM_ENTRY_DETAILS, has_sel},
                  {IDM_MOVE_TO, has_sel},          {IDM_COPY_TO, has_sel},           {IDM_PACK_ONE, true},
                  {IDM_SFX, true},                 {IDM_TEST, in_archive},           {IDM_VIEW_DEFAULT, any_sel},
                  {IDM_WIZARD, true}};
    for (const auto& s : states) enable_command(menu, s.id, s.on);

    bool search = can_search();
    if (app.toolbar) {
        SendMessageW(app.toolbar, TB_HIDEBUTTON, IDM_FIND, MAKELPARAM(search ? FALSE : TRUE, 0));
        if (search) SendMessageW(app.toolbar, TB_ENABLEBUTTON, IDM_FIND, MAKELPARAM(TRUE, 0));
    }
    if (HMENU tools = app.tools_menu) {
        bool present = GetMenuState(tools, IDM_FIND, MF_BYCOMMAND) != static_cast<UINT>(-1);
        bool changed = false;
        if (!search && present) {
            RemoveMenu(tools, IDM_FIND, MF_BYCOMMAND);
            RemoveMenu(tools, 0, MF_BYPOSITION);  // the separator that followed it
            changed = true;
        } else if (search && !present) {
            InsertMenuW(tools, 0, MF_BYPOSITION | MF_STRING, IDM_FIND, L"查找(&F)...\tCtrl+F");
            InsertMenuW(tools, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            changed = true;
        }
        if (changed && app.main_window) DrawMenuBar(app.main_window);
    }
}

std::wstring current_local_path() {
    if (app.local_subdir.empty()) return app.local_root;
    return app.local_root + L"\\" + app.local_subdir;
}

std::wstring parent_local_dir() {
    std::wstring s = app.local_root;
    while (s.size() > 3 && s.back() == L'\\') s.pop_back();
    if (s.empty()) return L"";
    size_t cut = s.rfind(L'\\');
    if (cut == std::wstring::npos || cut == 0) return L"";
    std::wstring parent = s.substr(0, cut);
    if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
    if (parent == s) return L"";
    DWORD attributes = GetFileAttributesW(parent.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return L"";
    return parent;
}

void apply_view_colors() {
    if (!app.theme.empty() && app.theme.find(L"蓝") != std::wstring::npos) {
        app.background_colour = 0xFAF2EB;
        app.text_colour = 0x372319;
    } else {
        app.background_colour = 0xFCFCFC;
        app.text_colour = 0x1E1E1E;
    }
    if (app.background_brush) DeleteObject(app.background_brush);
    app.background_brush = CreateSolidBrush(app.background_colour);
    if (app.tree_view) {
        SendMessageW(app.tree_view, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(app.background_colour));
        SendMessageW(app.tree_view, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(app.text_colour));
    }
    if (app.list_view) {
        SendMessageW(app.list_view, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(app.background_colour));
        SendMessageW(app.list_view, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(app.text_colour));
        SendMessageW(app.list_view, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(app.background_colour));
    }
    if (app.main_window) RedrawWindow(app.main_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

LRESULT CALLBACK path_edit_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && wparam == VK_RETURN) {
        if (app.main_window) PostMessageW(app.main_window, WM_COMMAND, IDM_GO_PATH, 0);
        return 0;
    }
    // Enter would otherwise beep in a single-line edit.
    if (message == WM_CHAR && wparam == L'\r') return 0;
    if (!path_edit_previous) return DefWindowProcW(window, message, wparam, lparam);
    return CallWindowProcW(path_edit_previous, window, message, wparam, lparam);
}

void clear_path_combo() {
    if (!app.path_combo) return;
    LRESULT count = SendMessageW(app.path_combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT data = SendMessageW(app.path_combo, CB_GETITEMDATA, i, 0);
        if (data != CB_ERR && data != 0) delete reinterpret_cast<std::wstring*>(data);
        SendMessageW(app.path_combo, CB_SETITEMDATA, i, 0);
    }
    SendMessageW(app.path_combo, CB_RESETCONTENT, 0, 0);
}

void fill_path_combo() {
    if (!app.path_combo) return;
    clear_path_combo();
    if (app.fs_mode) {
        wchar_t drives[512] = {};
        DWORD n = GetLogicalDriveStringsW(511, drives);
        if (n > 0 && n < 512) {
            for (const wchar_t* d = drives; *d; d += wcslen(d) + 1) {
                std::wstring text = d;
                while (!text.empty() && text.back() == L'\\') text.pop_back();
                add_combo_item(text, d);
            }
            add_combo_item(L"---", L"");
        }
        add_combo_item(app.local_root, app.local_root);
        std::wstring so_far = app.local_root;
        for (const std::wstring& part : split_nonempty(app.local_subdir, L'\\')) {
            so_far += L"\\" + part;
            add_combo_item(so_far, so_far);
        }
        return;
    }
    if (!app.archive_loaded) return;
    std::wstring name = app.archive.path;
    size_t cut = name.rfind(L'\\');
    if (cut != std::wstring::npos) name = name.substr(cut + 1);
    add_combo_item(name.empty() ? L"(根目录)" : name, L"");
    std::wstring so_far;
    for (const std::wstring& part : split_nonempty(app.current_folder, L'\\')) {
        so_far = so_far.empty() ? part : so_far + L"\\" + part;
        add_combo_item(so_far, so_far);
    }
}

void on_path_combo_select() {
    if (!app.path_combo) return;
    LRESULT index = SendMessageW(app.path_combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return;
    LRESULT data = SendMessageW(app.path_combo, CB_GETITEMDATA, index, 0);
    if (data == CB_ERR || data == 0) return;
    std::wstring target = *reinterpret_cast<std::wstring*>(data);
    if (target.empty()) return;
    if (app.fs_mode)
        open_local_folder(target);
    else if (app.archive_loaded)
        navigate_vdir(target);
}

std::wstring* list_row_path(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<std::wstring*>(item.lParam);
}

RECT window_rect_in_work_area(int width, int height, const RECT& work) {
    const int w = std::min(width, static_cast<int>(work.right - work.left));
    const int h = std::min(height, static_cast<int>(work.bottom - work.top));
    const int x = work.left + (work.right - work.left - w) / 2;
    const int y = work.top + (work.bottom - work.top - h) / 2;
    return RECT{x, y, x + w, y + h};
}

HWND make_message_window(const wchar_t* class_name, WNDPROC proc) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    if (!GetClassInfoW(instance, class_name, &wc)) {
        wc.lpfnWndProc = proc;
        wc.hInstance = instance;
        wc.lpszClassName = class_name;
        RegisterClassW(&wc);
    }
    return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

}  // namespace rezui
