// The main window's controls as the program's state shows them: commands enabled, status line, path bar, view colours, list rows, placement of windows.
#include "app/common/control_state.h"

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
#include "app/common/text_measure.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {

namespace {

// Applies one enabled state to the toolbar button and the menu item of a command.
void enable_command(HMENU menu, int id, bool enabled) {
    // The toolbar or the menu may not exist yet. Each is updated only when present, so this can
    // run before either is made.
    if (app.toolbar) SendMessageW(app.toolbar, TB_ENABLEBUTTON, id, MAKELPARAM(enabled ? TRUE : FALSE, 0));
    if (menu) EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// Each item keeps a heap copy of its target path as item data. clear_path_combo is what deletes
// these copies.
void add_combo_item(const std::wstring& text, const std::wstring& data) {
    LRESULT index = SendMessageW(app.path_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // A negative index (CB_ERR or CB_ERRSPACE) means no item was added, so no string is allocated
    // for it.
    if (index < 0) return;
    SendMessageW(app.path_combo, CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(new std::wstring(data)));
}

}  // namespace

// Holds the edit field's own procedure once it is subclassed. path_edit_proc passes every other
// message to it, or to DefWindowProcW while it is null.
WNDPROC path_edit_previous = nullptr;

void set_status_bar_text(const std::wstring& text) {
    // The text is copied into the lambda and the call is repeated on the interface thread, so
    // workers can call this while the status bar is touched only there.
    if (!on_interface_thread()) {
        run_on_interface_thread([text] { set_status_bar_text(text); });
        return;
    }
    if (!app.status_bar) return;
    set_status_part0(text);
}

// Search is offered only inside a loaded archive whose lower-cased extension is rez. Folder mode
// never qualifies.
bool can_search() { return app.archive_loaded && !app.fs_mode && archive_ext_lower(app.archive.path) == "rez"; }

void update_command_states() {
    bool in_archive = app.archive_loaded && !app.fs_mode;
    std::wstring first = first_selected_path();
    // The parent row is not a selection. Selecting a folder enables Remove and Rename but not the
    // two Replace commands, since file_sel also excludes folders.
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
    // Each command takes its state from the table. Pack, SFX and Wizard stay enabled in every
    // mode.
    for (const auto& s : states) enable_command(menu, s.id, s.on);

    bool search = can_search();
    if (app.toolbar) {
        // Where searching does not apply, Find is hidden rather than greyed. It is enabled again
        // whenever it is shown.
        SendMessageW(app.toolbar, TB_HIDEBUTTON, IDM_FIND, MAKELPARAM(search ? FALSE : TRUE, 0));
        if (search) SendMessageW(app.toolbar, TB_ENABLEBUTTON, IDM_FIND, MAKELPARAM(TRUE, 0));
    }
    if (HMENU tools = app.tools_menu) {
        // GetMenuState returns -1 for an item not in the menu. That tells whether Find and its
        // separator are there now.
        bool present = GetMenuState(tools, IDM_FIND, MF_BYCOMMAND) != static_cast<UINT>(-1);
        bool changed = false;
        if (!search && present) {
            RemoveMenu(tools, IDM_FIND, MF_BYCOMMAND);
            // Once Find is removed from position 0, its separator moves to position 0. That is why
            // the second removal goes by position.
            RemoveMenu(tools, 0, MF_BYPOSITION);  // the separator that followed it
            changed = true;
        } else if (search && !present) {
            InsertMenuW(tools, 0, MF_BYPOSITION | MF_STRING, IDM_FIND, L"查找(&F)...\tCtrl+F");
            InsertMenuW(tools, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            changed = true;
        }
        // The menu bar is redrawn only when the Tools menu actually changed.
        if (changed && app.main_window) DrawMenuBar(app.main_window);
    }
}

std::wstring current_local_path() {
    // With no subfolder the root alone is returned, with no backslash appended.
    if (app.local_subdir.empty()) return app.local_root;
    return app.local_root + L"\\" + app.local_subdir;
}

std::wstring parent_local_dir() {
    // Trailing backslashes are dropped, but a three-character drive root keeps its own backslash.
    std::wstring s = app.local_root;
    while (s.size() > 3 && s.back() == L'\\') s.pop_back();
    if (s.empty()) return L"";
    size_t cut = s.rfind(L'\\');
    if (cut == std::wstring::npos || cut == 0) return L"";
    std::wstring parent = s.substr(0, cut);
    if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
    if (parent == s) return L"";
    DWORD attributes = GetFileAttributesW(parent.c_str());
    // A parent is returned only when it exists as a directory. Any failure gives the empty string.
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
    // The old brush is deleted before its replacement is made, so repeated calls leave one brush
    // alive.
    if (app.background_brush) DeleteObject(app.background_brush);
    app.background_brush = CreateSolidBrush(app.background_colour);
    if (app.tree_view) {
        SendMessageW(app.tree_view, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(app.background_colour));
        SendMessageW(app.tree_view, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(app.text_colour));
    }
    if (app.list_view) {
        SendMessageW(app.list_view, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(app.background_colour));
        SendMessageW(app.list_view, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(app.text_colour));
        // The text background is set too, so item text is drawn on the same colour as the list.
        SendMessageW(app.list_view, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(app.background_colour));
    }
    if (app.main_window) RedrawWindow(app.main_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

LRESULT CALLBACK path_edit_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Enter becomes the go-to-path command. It is posted, so the command runs after this message
    // has returned.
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
    // Each item's string is freed and its data zeroed before the reset, so no item keeps a pointer
    // to freed memory.
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT data = SendMessageW(app.path_combo, CB_GETITEMDATA, i, 0);
        if (data != CB_ERR && data != 0) delete reinterpret_cast<std::wstring*>(data);
        SendMessageW(app.path_combo, CB_SETITEMDATA, i, 0);
    }
    SendMessageW(app.path_combo, CB_RESETCONTENT, 0, 0);
}

void fill_path_combo() {
    if (!app.path_combo) return;
    // Old items are cleared first, freeing their strings before new ones are added.
    clear_path_combo();
    if (app.fs_mode) {
        wchar_t drives[512] = {};
        // On success the result is below the buffer size; a result that is not a success, or is
        // too large for the buffer, leaves the drive rows out.
        DWORD n = GetLogicalDriveStringsW(511, drives);
        if (n > 0 && n < 512) {
            // The roots are null-separated and end with an empty string. Each is shown without its
            // trailing backslash but keeps it in its data: text C:, data C:\.
            for (const wchar_t* d = drives; *d; d += wcslen(d) + 1) {
                std::wstring text = d;
                while (!text.empty() && text.back() == L'\\') text.pop_back();
                add_combo_item(text, d);
            }
            // The separator row has empty data, and on_path_combo_select ignores empty targets.
            add_combo_item(L"---", L"");
        }
        add_combo_item(app.local_root, app.local_root);
        std::wstring so_far = app.local_root;
        // Each subfolder adds the path up to it. For example, root D:\src with subdir a\b gives
        // D:\src, D:\src\a, D:\src\a\b.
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
    // The archive's file name stands for its root. Its data is empty, so choosing it moves
    // nowhere.
    add_combo_item(name.empty() ? L"(根目录)" : name, L"");
    std::wstring so_far;
    for (const std::wstring& part : split_nonempty(app.current_folder, L'\\')) {
        // Archive folders have no leading backslash: a\b gives a, then a\b.
        so_far = so_far.empty() ? part : so_far + L"\\" + part;
        add_combo_item(so_far, so_far);
    }
}

void on_path_combo_select() {
    if (!app.path_combo) return;
    LRESULT index = SendMessageW(app.path_combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return;
    LRESULT data = SendMessageW(app.path_combo, CB_GETITEMDATA, index, 0);
    // Zero or failed item data marks an item with nothing to go to.
    if (data == CB_ERR || data == 0) return;
    std::wstring target = *reinterpret_cast<std::wstring*>(data);
    if (target.empty()) return;
    // In folder mode the target is a local path; in an archive it is a folder inside the archive.
    if (app.fs_mode)
        open_local_folder(target);
    else if (app.archive_loaded)
        navigate_vdir(target);
}

std::wstring* list_row_path(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // LVM_GETITEMW fails for a row that is not there, which gives null.
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<std::wstring*>(item.lParam);
}

int typed_row(const NMLVFINDITEMW& find, int count, const std::function<const std::wstring*(int)>& name_of) {
    // Only string or partial finds that carry text are answered. An empty list or any other kind
    // of find gives -1.
    if (count <= 0 || !(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz) return -1;
    const std::wstring typed = find.lvfi.psz;
    // A start outside the list falls back to row 0.
    const int start = find.iStart >= 0 && find.iStart < count ? find.iStart : 0;
    for (int k = 0; k < count; ++k) {
        const int row = (start + k) % count;
        // Rows run from start round to start-1. Without LVFI_WRAP the walk stops on reaching row 0
        // again: count 5 and start 3 check rows 3 and 4 only.
        if (k > 0 && row == 0 && !(find.lvfi.flags & LVFI_WRAP)) break;
        const std::wstring* name = name_of(row);
        // Only the name's first typed.size() characters are compared, ignoring case in the user's
        // locale, so a name shorter than the typed text never matches.
        if (name && name->size() >= typed.size() &&
            CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, name->c_str(), static_cast<int>(typed.size()),
                           typed.c_str(), static_cast<int>(typed.size())) == CSTR_EQUAL)
            return row;
    }
    return -1;
}

RECT window_rect_in_work_area(int width, int height, const RECT& work) {
    // Each side is clipped to the area and then centred. In a 1000-wide area starting at 0, width
    // 1200 gives 1000 at x 0, and width 800 gives x 100.
    const int w = std::min(width, static_cast<int>(work.right - work.left));
    const int h = std::min(height, static_cast<int>(work.bottom - work.top));
    const int x = work.left + (work.right - work.left - w) / 2;
    const int y = work.top + (work.bottom - work.top - h) / 2;
    return RECT{x, y, x + w, y + h};
}

HWND make_message_window(const wchar_t* class_name, WNDPROC proc) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    // The class is registered only on the first call. Later calls reuse it, and the proc passed to
    // them is not used.
    if (!GetClassInfoW(instance, class_name, &wc)) {
        wc.lpfnWndProc = proc;
        wc.hInstance = instance;
        wc.lpszClassName = class_name;
        RegisterClassW(&wc);
    }
    // With HWND_MESSAGE as parent the window is message-only. It is never shown and only receives
    // messages posted or sent to it.
    return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

}  // namespace rezui
