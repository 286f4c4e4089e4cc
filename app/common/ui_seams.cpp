// What blocks on the user (pickers, popup menus, shell launches, modal dialogs), through seams tests replace.
#include "app/common/ui_seams.h"

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "app/app_state.h"
#include "app/common/control_state.h"
#include "app/common/message_boxes.h"
#include "archive/files/win_handle.h"
#include "archive/util.h"

namespace rezui {

namespace {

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

}  // namespace

UiSeams default_ui_seams() {
    return UiSeams{real_message_box, real_pick_open_file, real_pick_save_file, real_pick_folder,
                   real_track_popup_menu, real_shell_execute, real_run_dialog, real_pick_open_files};
}

UiSeams ui_seams = default_ui_seams();

int message_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    return ui_seams.message_box(owner, text, caption, flags);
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

}  // namespace rezui
