// The main window's WM_COMMAND branch: every menu, toolbar, accelerator and button
// command, refused while a job owns the archive unless it leaves the archive alone.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/operations/edits/comment_editor.h"
#include "app/tools/convert/convert_dialog.h"
#include "app/operations/edits/entry_edits.h"
#include "app/operations/edits/entry_info.h"
#include "archive/place/open_archive_check.h"
#include "app/operations/extraction/integrity_test.h"
#include "app/browser/local_view.h"
#include "app/main_window/main_window.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/open_save/rez_jobs.h"
#include "app/operations/edits/single_pack.h"
#include "app/tools/search/search_window.h"
#include "app/settings/settings_dialog.h"
#include "app/tools/sfx/sfx_builder.h"
#include "app/common/small_dialogs.h"
#include "app/main_window/task_ui.h"
#include "app/common/window_helpers.h"
#include "app/tools/pack/wizard.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {
namespace {

// Pairs of shown name and pattern list, each part ended by a NUL and the whole list ended by an
// empty part, as the common open dialog reads a filter.
constexpr wchar_t kArchiveFilter[] = L"REZ 资源包 (*.rez;*.zip;*.7z)\0*.rez;*.zip;*.7z\0\0";

// True only in local folder mode with a row selected; an empty first selected path stands for no
// selection.
bool local_row_selected() { return app.fs_mode && !first_selected_path().empty(); }

// In local mode the typed text goes to open_local_folder unchanged; in archive mode it must name a
// folder entry of the loaded archive, or a warning box names the typed text.
void go_to_typed_path(HWND window) {
    // With no path combo the text is empty, so the lookup below finds no entry and the warning is
    // shown.
    std::wstring text = app.path_combo ? get_window_text(app.path_combo) : L"";
    if (app.fs_mode) {
        open_local_folder(text);
        return;
    }
    std::string path = rez::to_utf8(text);
    // Leading slashes and backslashes are dropped so a typed root prefix still matches:
    // "\\textures/ui" becomes "textures/ui"; text made only of slashes becomes empty.
    size_t start = path.find_first_not_of("\\/");
    path = start == std::string::npos ? std::string() : path.substr(start);
    // Without a loaded archive no lookup is made and the null entry leads to the warning.
    const rez::Entry* entry = app.archive_loaded ? app.archive.find_entry_const(path, rez::EntryKind::folder) : nullptr;
    if (entry) {
        // Navigates with the stripped path, not the text as typed.
        navigate_vdir(rez::from_utf8(path));
        return;
    }
    message_box(window, L"路径不存在: " + text, L"跳转失败", MB_ICONWARNING);
}

// Mode 0 shows the tree and hides the list, mode 1 the reverse; the stored mode is set before the
// refill so the refilled view sees it.
void show_view(int mode) {
    app.view_mode = mode;
    if (app.tree_view) ShowWindow(app.tree_view, mode == 0 ? SW_SHOW : SW_HIDE);
    if (app.list_view) ShowWindow(app.list_view, mode == 1 ? SW_SHOW : SW_HIDE);
    if (mode == 0)
        fill_tree();
    else
        refresh_list();
}

// Style 0 gives large icons and any other value the report view; the stored style is kept even
// when no list view exists, and the list is refreshed either way.
void set_list_style(int style) {
    app.list_style = style;
    if (app.list_view) {
        LONG_PTR s = GetWindowLongPtrW(app.list_view, GWL_STYLE);
        // The old view-type bits are cleared first so exactly one view type stays set.
        s = (s & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | (style == 0 ? LVS_ICON : LVS_REPORT);
        SetWindowLongPtrW(app.list_view, GWL_STYLE, s);
    }
    refresh_list();
}

void open_desktop() {
    wchar_t path[MAX_PATH] = {};
    // Opens the desktop folder only when the shell call succeeds and returns a non-empty path;
    // otherwise nothing happens.
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0])
        open_local_folder(path);
}

void open_picked_archive(HWND window) {
    std::wstring path = pick_open_file(window, kArchiveFilter, L"打开资源包");
    // An empty path means the dialog was cancelled, so nothing is opened.
    if (!path.empty()) open_file(path);
}

// The settings dialog may switch the log box on or off.
void run_settings(HWND window) {
    show_settings(window);
    apply_log_box_setting();
}

void toggle_side_panel(HWND window) {
    // The flag flips before the layout pass, which reads it together with the stored client size
    // to give or take back the panel's room.
    app.comment_panel_visible = !app.comment_panel_visible;
    if (app.comment_panel) ShowWindow(app.comment_panel, app.comment_panel_visible ? SW_SHOW : SW_HIDE);
    layout_main_window(window, app.client_width, app.client_height);
}

void refresh_views() {
    fill_tree();
    refresh_list();
}

void change_archive_password(HWND window) {
    std::wstring answer;
    // The password changes only when the dialog returns true.
    if (ask_new_password(window, answer)) set_archive_password(answer);
}

}  // namespace

// One text shared by the log line and the status bar.
const wchar_t kBusyRefusalText[] = L"正在执行任务，请等待完成或停止后再试。";

// Refusal is signalled three ways at once: a log line, the status bar text and a warning beep.
void refuse_while_busy() {
    append_log(kBusyRefusalText);
    set_status_bar_text(kBusyRefusalText);
    MessageBeep(MB_ICONWARNING);
}

// These ten ids leave the archive alone: leaving, tray, about, the side panel, the task controls
// and clearing the log.
bool command_allowed_while_busy(UINT id) {
    switch (id) {
    case IDM_EXIT:
    case IDM_HIDE_TO_TRAY:
    case IDM_ABOUT:
    case IDM_SIDE_PANEL:
    case IDM_PAUSE:
    case IDM_RESUME:
    case IDM_STOP:
    case IDM_CLEAR_LOG:
    case IDM_TRAY_SHOW:
    case IDM_TRAY_EXIT:
        return true;
    default:
        return false;
    }
}

void on_command(HWND window, WPARAM wparam, LPARAM lparam) {
    UINT id = LOWORD(wparam);
    // A non-zero lparam marks a notification from the combo control itself, handled before the
    // busy filter; while busy only dropdown and selection changes are refused, and its other
    // notifications pass silently.
    if (id == IDC_PATH_COMBO && lparam != 0) {
        if (app.busy) {
            if (HIWORD(wparam) == CBN_DROPDOWN || HIWORD(wparam) == CBN_SELCHANGE) refuse_while_busy();
            return;
        }
        if (HIWORD(wparam) == CBN_DROPDOWN) fill_path_combo();
        else if (HIWORD(wparam) == CBN_SELCHANGE) on_path_combo_select();
        return;
    }
    // A running job owns the archive: everything that reads or changes it waits.
    if (app.busy && !command_allowed_while_busy(id)) {
        // Only what the user asked for is answered: the child controls' own notifications
        // (the log box changes with every line) carry ids outside the command range.
        if (id >= IDM_OPEN && id <= IDM_SET_PASSWORD) refuse_while_busy();
        // Ids outside the command range are dropped without any refusal signal.
        return;
    }
    switch (id) {
    case IDM_OPEN: open_picked_archive(window); break;
    case IDM_SAVE: save_archive(); break;
    case IDM_NEW_ARCHIVE: show_wizard(window, L""); break;
    case IDM_EXIT: exit_program(window); break;
    case IDM_EXTRACT_ALL: extract_all(); break;
    case IDM_EXTRACT_SELECTED: extract_selected(); break;
    case IDM_ADD_FILES: add_files(); break;
    case IDM_ADD_FOLDER: add_folder(); break;
    case IDM_REPLACE_CONTENT: replace_entry(); break;
    case IDM_REMOVE: remove_selected(); break;
    case IDM_RENAME:
    case IDM_LOCAL_RENAME:
        // Both rename ids share one branch; the mode, not the id, picks local or archive rename.
        if (app.fs_mode)
            rename_local_item(window);
        else
            rename_entry();
        break;
    case IDM_FIND:
        if (can_search()) show_search_window(window);
        break;
    // The wizard is prefilled with the archive's path only when an archive is loaded and the
    // archive view is shown.
    case IDM_WIZARD: show_wizard(window, app.archive_loaded && !app.fs_mode ? app.archive.path : L""); break;
    case IDM_CONVERT: show_convert_for_file(window, L""); break;
    case IDM_SFX: show_sfx_builder(window); break;
    case IDM_PACK_ONE: pack_one_file(window); break;
    case IDM_SETTINGS: run_settings(window); break;
    case IDM_COMMENT: show_comment_editor(window); break;
    case IDM_ARCHIVE_INFO: show_archive_info(); break;
    case IDM_ENTRY_DETAILS: show_entry_details(); break;
    case IDM_VIEW_TREE: show_view(0); break;
    case IDM_VIEW_LIST: show_view(1); break;
    case IDM_LARGE_ICONS: set_list_style(0); break;
    case IDM_DETAILS: set_list_style(1); break;
    case IDM_UP: go_up(); break;
    case IDM_REFRESH: refresh_views(); break;
    case IDM_DESKTOP: open_desktop(); break;
    case IDM_SIDE_PANEL: toggle_side_panel(window); break;
    case IDM_HIDE_TO_TRAY: hide_to_tray(window); break;
    case IDM_ABOUT: show_about(window); break;
    case IDM_SELECT_ALL:
        // Every view selects alike: an archive of any kind, and a local folder with or
        // without a row selected before.
        if (app.archive_loaded || app.fs_mode) select_all_list_rows();
        break;
    case IDM_LOCAL_NOTEPAD:
        // Alt+Enter, as the local-folder menu offers it: a selected file, not a folder.
        if (local_row_selected() && !first_selected_is_dir()) run_list_menu_choice(window, IDM_LOCAL_NOTEPAD);
        break;
    case IDM_LOCAL_DELETE:
        if (local_row_selected()) delete_local_items(window);
        break;
    case IDM_LOCAL_COPY:
        if (local_row_selected()) copy_to_clipboard(window);
        break;
    case IDM_LOCAL_PASTE:
        // Into the shown folder, whether a row is selected or the folder is empty.
        if (app.fs_mode) paste_from_clipboard(window);
        break;
    // Pause, resume and stop pass the busy filter, since they act on the running job.
    case IDM_PAUSE: pause_task(); break;
    case IDM_RESUME: resume_task(); break;
    case IDM_STOP: stop_task(); break;
    case IDM_CLEAR_LOG: clear_log(); break;
    case IDM_GO_PATH: go_to_typed_path(window); break;
    case IDM_REPLACE_FILES: add_or_replace_files(); break;
    case IDM_TEST: do_test(); break;
    case IDM_VIEW_DEFAULT: view_with_default_program(); break;
    case IDM_SET_PASSWORD: change_archive_password(window); break;
    // Any id not listed here is ignored.
    default:
        break;
    }
}

}  // namespace rezui
