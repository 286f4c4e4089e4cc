/*
 * Runs the settings dialog, whose tab control switches between two sets of controls: page 0 holds
 * the shell-integration check boxes with their state labels, and page 1 holds the theme, the
 * drag-out folder and the flag check boxes. On WM_INITDIALOG the controls are filled from the
 * global app state. OK first applies the changed integration items, then copies the controls back
 * into app, then writes the record built by settings_in_force to the settings file. A read-only or
 * failed file is reported, but the new values still hold for this run. each_setting pairs every
 * record field with its app field, so loading through take_settings and saving share one list.
 */
#include "app/settings/settings_dialog.h"

#include <commctrl.h>

#include "app/app_state.h"
#include "app/common/dialog_look.h"
#include "app/common/window_helpers.h"
#include "app/settings/settings.h"
#include "archive/place/replace_file.h"
#include "archive/rez/rez_model.h"
#include "resources/resource.h"

namespace rezui {
namespace {

// Controls shown only on page 0. IDC_SET_APPLY is among them, so the immediate apply button
// appears only beside the integration boxes.
const int kMenuPage[] = {IDC_SET_CONTEXT_MENU,    IDC_SET_SHELLNEW,        IDC_SET_ASSOC_REZ,       IDC_SET_ASSOC_ZIP,
                         IDC_SET_ASSOC_7Z,        IDC_SET_CONTEXT_STATE,   IDC_SET_SHELLNEW_STATE,  IDC_SET_ASSOC_REZ_STATE,
                         IDC_SET_ASSOC_ZIP_STATE, IDC_SET_ASSOC_7Z_STATE,  IDC_SET_ASSOC_GROUP,     IDC_SET_APPLY};
// Controls shown only on page 1. A control missing from both lists is never hidden by show_page.
const int kThemePage[] = {IDC_SET_THEME_LABEL, IDC_SET_THEME,     IDC_SET_DRAG_LABEL, IDC_SET_DRAG_FOLDER,
                          IDC_SET_BROWSE,      IDC_SET_UPPER_REZ, IDC_SET_UPPER_ZIP,  IDC_SET_UPPER_7Z,
                          IDC_SET_CLOSE_TO_TRAY, IDC_SET_SHOW_LOG};
// Check boxes of both pages whose visual style on_init switches off.
const int kClassicChecks[] = {IDC_SET_UPPER_REZ, IDC_SET_UPPER_ZIP, IDC_SET_UPPER_7Z, IDC_SET_CLOSE_TO_TRAY,
                              IDC_SET_SHOW_LOG,  IDC_SET_CONTEXT_MENU, IDC_SET_SHELLNEW, IDC_SET_ASSOC_REZ,
                              IDC_SET_ASSOC_ZIP, IDC_SET_ASSOC_7Z};

// Binds a check box to a bool member of AppState through a pointer-to-member, so on_init and save
// read and write the same five flags from one table.
struct FlagControl {
    int id;
    bool AppState::*field;
};
const FlagControl kFlags[] = {
    {IDC_SET_UPPER_REZ, &AppState::uppercase_rez}, {IDC_SET_UPPER_ZIP, &AppState::uppercase_zip},
    {IDC_SET_UPPER_7Z, &AppState::uppercase_7z},   {IDC_SET_CLOSE_TO_TRAY, &AppState::close_to_tray},
    {IDC_SET_SHOW_LOG, &AppState::show_log_box},
};

// The combo's entries. save stores the combo's text as the theme, so a theme is matched exactly as
// written here.
const wchar_t* const kThemes[] = {L"浅色", L"蓝色"};

// The array reference keeps N as the table's own size, so each table is walked whole.
template <size_t N>
void show_set(HWND dialog, const int (&ids)[N], bool show) {
    for (int id : ids) ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE);
}

// Page numbers follow the tab order inserted in on_init. Any index other than 0 or 1 hides both
// sets.
void show_page(HWND dialog, int page) {
    show_set(dialog, kMenuPage, page == 0);
    show_set(dialog, kThemePage, page == 1);
}

// Each field of the settings record beside the program's state that carries it in force.
template <class Record, class Copy>
void each_setting(Record& s, Copy copy) {
    copy(s.copyright, app.copyright);
    copy(s.description, app.description);
    copy(s.theme, app.theme);
    copy(s.last_drag_out_folder, app.last_drag_out_folder);
    copy(s.uppercase_rez, app.uppercase_rez);
    copy(s.uppercase_zip, app.uppercase_zip);
    copy(s.uppercase_7z, app.uppercase_7z);
    copy(s.close_to_tray, app.close_to_tray);
    copy(s.show_log_box, app.show_log_box);
}

// The record in force, as the settings file keeps it.
Settings settings_in_force() {
    Settings s;
    // The lambda takes the record field first and the live field second; here the record takes the
    // live value, the reverse of take_settings.
    each_setting(s, [](auto& kept, const auto& live) { kept = live; });
    return s;
}

void fill_theme_list(HWND dialog) {
    HWND combo = GetDlgItem(dialog, IDC_SET_THEME);
    for (const wchar_t* theme : kThemes) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(theme));
    // An exact match: a hand-edited theme that is not in the list selects nothing.
    const LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(app.theme.c_str()));
    // CB_SETCURSEL with -1 clears the selection rather than picking the first entry.
    SendMessageW(combo, CB_SETCURSEL, index == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index), 0);
}

BOOL on_init(HWND dialog) {
    HWND tabs = GetDlgItem(dialog, IDC_SET_TABS);
    const wchar_t* captions[] = {L"菜单系统", L"主题"};
    // The two tabs go in at positions 0 and 1, which are the page numbers show_page and on_notify
    // use.
    for (int i = 0; i < 2; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(captions[i]);
        SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    set_window_text(GetDlgItem(dialog, IDC_SET_DRAG_FOLDER), app.last_drag_out_folder);
    fill_theme_list(dialog);
    for (int id : kClassicChecks) switch_off_visual_style(GetDlgItem(dialog, id));
    // Each flag box starts from the value in force in app.
    for (const FlagControl& flag : kFlags) CheckDlgButton(dialog, flag.id, app.*flag.field ? BST_CHECKED : BST_UNCHECKED);
    // Fills page 0's boxes and labels from the registry before the page is first shown.
    refresh_integration_state(dialog);
    show_page(dialog, 0);
    // The labels draw on the dialog's own background, which a clipped dialog would not
    // repaint under them.
    SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CLIPCHILDREN));
    apply_dialog_look(dialog);
    use_ctrl_tab(dialog);  // Ctrl+Tab goes to the next page, not to the first checkbox
    // TRUE lets the dialog manager give the default focus.
    return TRUE;
}

INT_PTR on_notify(HWND dialog, const NMHDR* header) {
    // Only selection changes of the tab control act; every other notification returns 0.
    if (header->idFrom != IDC_SET_TABS || header->code != TCN_SELCHANGE) return 0;
    const int page = static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0));
    show_page(dialog, page);
    // Coming back to page 0 rereads the registry, so the labels show its current state, for
    // instance after Apply.
    if (page == 0) refresh_integration_state(dialog);
    return 0;
}

std::wstring combo_text(HWND combo) {
    // Holds 64 characters including the terminator, and WM_GETTEXT cuts a longer text; the theme
    // names are far shorter.
    wchar_t text[64] = {};
    SendMessageW(combo, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
    return text;
}


// The app values change even when the file cannot be written, which is what both error messages
// tell the user.
void save(HWND dialog) {
    // Only boxes whose state differs from the registry are applied, so an unchanged page 0 starts
    // no elevation.
    apply_changed_integration(dialog);
    app.last_drag_out_folder = get_window_text(GetDlgItem(dialog, IDC_SET_DRAG_FOLDER));
    app.theme = combo_text(GetDlgItem(dialog, IDC_SET_THEME));
    for (const FlagControl& flag : kFlags) app.*flag.field = IsDlgButtonChecked(dialog, flag.id) == BST_CHECKED;
    // Jobs started from now on name new REZ entries by the new choice.
    rez::uppercase_rez_names = app.uppercase_rez;
    std::wstring read_only;
    // When the settings file cannot be replaced, refuse_read_only fills read_only with the text to
    // show, and save_settings is then not tried.
    if (rez::refuse_read_only(settings_path(), read_only))
        message_box(dialog, read_only + L"\r\n\r\n新的设置在本次运行中有效；下次启动时仍使用原来的设置。", L"错误",
                    MB_OK | MB_ICONERROR);
    else if (!save_settings(settings_in_force()))
        message_box(dialog,
                    L"设置未能写入设置文件：\r\n" + settings_path() +
                        L"\r\n\r\n新的设置在本次运行中有效；原有的设置文件保持不变，下次启动时仍使用原来的设置。",
                    L"错误", MB_OK | MB_ICONERROR);
    // Runs after either error too, so the new theme takes effect in this run.
    apply_view_colors();
    // 1 tells the caller of show_settings that a save happened.
    EndDialog(dialog, 1);
}

void browse(HWND dialog) {
    const std::wstring folder = pick_folder(dialog, L"选择默认解压目录");
    // An empty result from the folder picker leaves the field as it was.
    if (!folder.empty()) set_window_text(GetDlgItem(dialog, IDC_SET_DRAG_FOLDER), folder);
}

void apply_and_tell(HWND dialog) {
    // Applies all five boxes whatever their registry state, unlike save.
    const bool ok = apply_shell_integration(dialog);
    message_box(dialog, ok ? L"右键菜单设置已应用。" : L"部分设置未成功，请确认是否以管理员运行。", L"完成",
                MB_OK | MB_ICONINFORMATION);
}

BOOL on_command(HWND dialog, WORD id) {
    switch (id) {
    // IDOK and IDCANCEL end the dialog with 1 and 0, the values show_settings returns.
    case IDOK: save(dialog); return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    case IDC_SET_BROWSE: browse(dialog); return TRUE;
    case IDC_SET_APPLY: apply_and_tell(dialog); return TRUE;
    // FALSE hands every other command to the default dialog handling.
    default: return FALSE;
    }
}

// Labels and check boxes on the tab's page take the page's colour; elsewhere they draw
// straight on the dialog's face.
INT_PTR transparent_control(HWND dialog, WPARAM wparam, LPARAM lparam) {
    // For the WM_CTLCOLOR messages, wparam is the control's DC and lparam the control's window.
    HDC dc = reinterpret_cast<HDC>(wparam);
    INT_PTR page = 0;
    // tab_page_ctlcolor answers for controls on the tab page with the brush it puts in page; every
    // other control draws its text on a null brush over the face painted by erase_background.
    if (tab_page_ctlcolor(GetDlgItem(dialog, IDC_SET_TABS), dc, reinterpret_cast<HWND>(lparam), &page)) return page;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

INT_PTR erase_background(HWND dialog, WPARAM wparam) {
    RECT rc{};
    GetClientRect(dialog, &rc);
    FillRect(reinterpret_cast<HDC>(wparam), &rc, GetSysColorBrush(COLOR_BTNFACE));
    fill_tab_page_background(dialog, GetDlgItem(dialog, IDC_SET_TABS), reinterpret_cast<HDC>(wparam));
    // DWLP_MSGRESULT set to 1, with TRUE returned, reports the background as erased, so the
    // default erase does not paint over the tab page fill.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
    return TRUE;
}

}  // namespace

void take_settings(const Settings& settings) {
    // The reverse direction: each live field takes the record's value.
    each_setting(settings, [](const auto& kept, auto& live) { live = kept; });
    // New REZ entries are named by the choice in force.
    rez::uppercase_rez_names = app.uppercase_rez;
}

// The result is the EndDialog value, so 1 after a save and 0 after a cancel.
int show_settings(HWND owner) { return static_cast<int>(run_dialog(IDD_SETTINGS, owner, settings_proc)); }

INT_PTR CALLBACK settings_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    // These are handled before dialog_ctlcolor, so the transparent drawing here takes precedence
    // for labels and buttons.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return transparent_control(dialog, wparam, lparam);
    case WM_ERASEBKGND: return erase_background(dialog, wparam);
    default: break;
    }
    INT_PTR result = 0;
    // dialog_ctlcolor answers any other colour message it recognises.
    if (dialog_ctlcolor(message, wparam, lparam, &result)) return result;
    switch (message) {
    case WM_INITDIALOG: return on_init(dialog);
    case WM_NOTIFY: return on_notify(dialog, reinterpret_cast<const NMHDR*>(lparam));
    case WM_COMMAND: return on_command(dialog, LOWORD(wparam));
    default: return FALSE;
    }
}

}  // namespace rezui
