// The main window's frame: window class, the children that WM_CREATE builds, the tray
// icon, what WM_DESTROY frees, and the creation that runs the command line's first verb.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/operations/drops/dropped_files.h"
#include "app/operations/drops/drag_out.h"
#include "app/browser/folder_tree.h"
#include "app/operations/edits/header_editor.h"
#include "app/browser/list_icons.h"
#include "app/main_window/main_window.h"
#include "app/main_window/messages.h"
#include "app/operations/open_save/open_archive.h"
#include "app/common/owner_buttons.h"
#include "app/main_window/task_ui.h"
#include "app/tools/pack/pack_dialog.h"
#include "app/browser/preview_job.h"
#include "app/browser/preview_pane.h"
#include "app/settings/settings_dialog.h"
#include "app/common/window_helpers.h"
#include "app/operations/open_save/job_workers.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {
namespace {

// Title bar text of the main window; create_main_window passes it to CreateWindowExW.
constexpr wchar_t kCaption[] = L"Marrowind Quarvel - LithTech .rez 资源管理器 (C++ 移植版)";

// Creates a child of parent with WS_CHILD always added to style. The control ID travels in the
// HMENU slot, as Windows expects for child windows, so GetDlgItem(parent, id) finds the control
// later. Returns null when creation fails, and callers check for that before using the handle.
HWND make_child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, DWORD ex_style, int x, int y, int w,
                int h, int id) {
    return CreateWindowExW(ex_style, cls, text, WS_CHILD | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Height of the toolbar window, but never less than 36 pixels, and 0 when there is no toolbar. For
// example, a toolbar that reports 30 pixels still yields 36, so the rows placed at th + 8 and th +
// 38 stay clear of it.
int toolbar_height() {
    if (!app.toolbar) return 0;
    RECT rc;
    GetWindowRect(app.toolbar, &rc);
    return std::max<int>(rc.bottom - rc.top, 36);
}

// Builds the side panel as a STATIC that parents the tab strip and four panes. All four panes
// share the rectangle below the tabs at (2, 28), and only the comment box starts visible. th puts
// the panel's top 38 pixels below the toolbar, level with the tree and the list.
void create_side_panel(HWND window, int th) {
    HMODULE module = GetModuleHandleW(nullptr);
    app.comment_panel = make_child(window, L"STATIC", L"", 0, 0, 0, th + 38, 260, 300, IDC_SIDE_PANEL);
    HWND panel = app.comment_panel;
    // Subclass ID 3 keeps this hook apart from IDs 1 and 2, which this file uses on the buttons
    // and on the button host.
    if (panel) SetWindowSubclass(panel, side_panel_proc, 3, 0);
    app.preview_tabs = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | TCS_HOTTRACK, 2, 2, 256, 24, panel,
                                       reinterpret_cast<HMENU>(IDC_PREVIEW_TABS), module, nullptr);
    if (app.preview_tabs) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        // Tab 0 holds the file comment and tab 1 the preview.
        item.pszText = const_cast<wchar_t*>(L"文件注释");
        SendMessageW(app.preview_tabs, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        item.pszText = const_cast<wchar_t*>(L"预览");
        SendMessageW(app.preview_tabs, TCM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&item));
    }
    // Read-only multiline style shared by the comment box and the text preview; only the comment
    // box also gets WS_VISIBLE.
    DWORD edit_style = WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
    app.comment_box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"(无注释)", WS_CHILD | WS_VISIBLE | edit_style, 2, 28,
                                      254, 268, panel, reinterpret_cast<HMENU>(IDC_COMMENT_BOX), module, nullptr);
    // The table, text and image panes start hidden and lie stacked on the comment box's rectangle.
    app.preview_table = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 2, 28, 254, 268,
                                        panel, reinterpret_cast<HMENU>(IDC_PREVIEW_TABLE), module, nullptr);
    app.preview_edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | edit_style, 2, 28, 254, 268, panel,
                                       reinterpret_cast<HMENU>(IDC_PREVIEW_EDIT), module, nullptr);
    // SS_BITMAP shows a bitmap handed to the static control, and SS_CENTERIMAGE centres it in the
    // pane instead of resizing the control to the bitmap.
    app.preview_image = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_BITMAP | SS_CENTERIMAGE, 2, 28, 254, 268, panel,
                                        reinterpret_cast<HMENU>(IDC_PREVIEW_IMAGE), module, nullptr);
}

// Builds the task strip: progress text, a host for the job buttons, the progress bar, the log box
// and the status bar. Most positions here sit at the top left, and layout_main_window gives each
// control its real place.
void create_task_area(HWND window) {
    make_child(window, L"STATIC", L"就绪", WS_VISIBLE, 0, 4, 0, 300, 20, IDC_PROGRESS_TEXT);
    HWND host = make_child(window, L"STATIC", L"", WS_VISIBLE, 0, 0, 0, 400, 28, IDC_BUTTON_HOST);
    if (host) SetWindowSubclass(host, button_host_proc, 2, 0);
    // When the host can't be created, the buttons go on the main window itself, so they still
    // exist.
    HWND parent = host ? host : window;
    app.pause_button = create_button(parent, IDM_PAUSE, L"暂停", 0, 2, 52);
    app.resume_button = create_button(parent, IDM_RESUME, L"继续", 56, 2, 52);
    app.cancel_button = create_button(parent, IDM_STOP, L"停止", 112, 2, 52);
    app.clear_log_button = create_button(parent, IDM_CLEAR_LOG, L"清空日志", 168, 2, 72);
    // Pause, resume and stop start hidden. The clear-log button stays shown, and
    // apply_log_box_setting and the layout later show or hide it together with the log box.
    for (HWND b : {app.pause_button, app.resume_button, app.cancel_button})
        if (b) ShowWindow(b, SW_HIDE);
    // Resume and stop also start disabled; only pause is left enabled.
    if (app.resume_button) EnableWindow(app.resume_button, FALSE);
    if (app.cancel_button) EnableWindow(app.cancel_button, FALSE);
    app.progress_bar = make_child(window, PROGRESS_CLASSW, L"", WS_VISIBLE, 0, 0, 0, 800, 18,
                                  IDC_PROGRESS_BAR);
    // Progress is given as a percentage: with a range of 0 to 100, a position of 50 fills half the
    // bar.
    if (app.progress_bar) SendMessageW(app.progress_bar, PBM_SETRANGE32, 0, 100);
    app.log_box = make_child(window, L"EDIT", L"", WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                             WS_EX_CLIENTEDGE, 0, 0, 800, 130, IDC_LOG);
    // log_view names the same edit control as log_box, so writes through either name land in one
    // box.
    app.log_view = app.log_box;
    // Zero size here: layout_main_window places the bar at the bottom of the client area, 24
    // pixels high.
    app.status_bar = make_child(window, STATUSCLASSNAMEW, L"就绪", WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, 0, IDC_STATUS);
}

// Adds the six report columns in order: name, type, ID, size, modified date and created date. Each
// column's subitem number equals its position, 0 to 5.
void insert_list_columns() {
    const struct {
        const wchar_t* title;
        int width;
    } columns[] = {{L"名称", 240}, {L"类型", 70}, {L"ID", 80}, {L"大小", 70}, {L"修改日期", 130}, {L"创建日期", 130}};
    int index = 0;
    for (const auto& c : columns) {
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.pszText = const_cast<wchar_t*>(c.title);
        col.cx = c.width;
        col.iSubItem = index;
        SendMessageW(app.list_view, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&col));
        ++index;
    }
    // The mask and the value are both the same two flags, so only these bits change and other
    // extended styles stay as they were.
    SendMessageW(app.list_view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
}

// Runs the first non-empty verb of the command line; a headless run quits when its
// dialog has closed.
void run_command_line_work(HWND window, const CommandLine& cl) {
    // The order of the checks sets priority: when both a pack list and files are given, only the
    // pack dialog runs.
    if (!cl.pack_list.empty()) {
        run_pack_dialog(window, cl.pack_list);
        if (headless) PostQuitMessage(0);
        return;
    }
    if (!cl.extract_here_list.empty()) {
        for (const auto& p : cl.extract_here_list) extract_here(window, p);
        if (headless) PostQuitMessage(0);
        return;
    }
    // Conversion only queues the archives and returns; unlike the three verbs above, this branch
    // posts no quit.
    if (!cl.convert_list.empty()) {
        for (const auto& p : cl.convert_list) queue_archive_for_batch(window, p);
        return;
    }
    if (!cl.edit_header_list.empty()) {
        // Only the first listed archive has its header edited; the rest of the list is not used.
        edit_rez_header(window, cl.edit_header_list.front());
        if (headless) PostQuitMessage(0);
        return;
    }
    if (!cl.add_to_rez_target.empty()) {
        start_add_dropped(window, cl.add_to_rez_target, cl.add_to_rez_files);
        return;
    }
    if (!cl.files.empty()) {
        // Only the first file or folder named on the command line is opened.
        open_named_path(cl.files.front());
        return;
    }
    // With no verb at all, the browser opens the folder that holds the executable.
    open_local_folder(rez::exe_directory());
}

}  // namespace

// A path that names an existing folder opens as a folder. Anything else goes to open_file,
// including a path that doesn't exist, because INVALID_FILE_ATTRIBUTES fails the first test.
void open_named_path(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        open_local_folder(path);
    else
        open_file(path);
}

// Registers the class once per instance. A second call finds the class through GetClassInfoExW and
// returns true without registering it again.
bool register_main_window_class(HINSTANCE instance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExW(instance, kMainWindowClass, &wc)) return true;
    wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = main_wnd_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_LARGE));
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_SMALL));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The Windows convention for a system-colour background is the colour index plus 1; the +1
    // keeps colour 0 from reading as a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMainWindowClass;
    return RegisterClassExW(&wc) != 0;
}


// Makes a 24-pixel-high owner-drawn button. button_states[b] inserts a default entry for b when
// none exists, and subclass ID 1 hooks button_hover_proc. When creation fails it returns null,
// with no entry and no hook.
HWND create_button(HWND parent, int id, const wchar_t* text, int x, int y, int width) {
    HWND b = make_child(parent, L"BUTTON", text, WS_VISIBLE | BS_OWNERDRAW, 0, x, y, width, 24, id);
    if (!b) return nullptr;
    button_states[b];
    SetWindowSubclass(b, button_hover_proc, 1, 0);
    return b;
}


// Adds the tray icon once; later calls return true at once. The icon handle is loaded on the first
// call and kept in app.tray_icon. When NIM_ADD fails, tray_icon_added stays false, so a later call
// tries again.
bool add_tray_icon(HWND window) {
    if (app.tray_icon_added) return true;
    if (!app.tray_icon)
        app.tray_icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_SMALL),
                                                      IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = window;
    // uID 1 must match the ID that destroy_main_window_resources uses with NIM_DELETE.
    nid.uID = 1;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAY_NOTIFY;
    nid.hIcon = app.tray_icon;
    wcscpy_s(nid.szTip, kProductName);
    if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
    app.tray_icon_added = true;
    return true;
}

// Hides the window only when a tray icon exists or can be added, so a failed add leaves the window
// shown.
void hide_to_tray(HWND window) {
    if (app.tray_icon_added || add_tray_icon(window)) ShowWindow(window, SW_HIDE);
}

// Shows or hides the log box and its clear button together. The relayout waits until
// layout_main_window has set layout_done, and it uses the client size stored in app.
void apply_log_box_setting() {
    int show = app.show_log_box ? SW_SHOW : SW_HIDE;
    if (app.log_box) ShowWindow(app.log_box, show);
    if (app.clear_log_button) ShowWindow(app.clear_log_button, show);
    if (app.layout_done && app.main_window) layout_main_window(app.main_window, app.client_width, app.client_height);
}

// Builds every child of the main window, in an order that matters. The toolbar comes first because
// its height sets where the navigation row, tree, list, panel and splitter start. Fonts are set
// only after all children exist, so that EnumChildWindows reaches each one.
void create_main_children(HWND window) {
    app.main_window = window;
    // Starting a job clears the status result, and each log line is also shown in part 1 of the
    // status bar once the bar exists.
    set_job_start_hook(clear_status_result);
    set_log_line_hook([](const std::wstring& text) {
        if (app.status_bar) set_status_part1(text);
    });
    SetMenu(window, build_main_menu());
    create_toolbar(window);
    int th = toolbar_height();
    create_button(window, IDM_UP, L"上一级", 2, th + 8, 60);
    create_button(window, IDM_DESKTOP, L"桌面", 66, th + 8, 60);
    create_button(window, IDM_REFRESH, L"刷新", 130, th + 8, 60);
    // For a drop-down combo, the 300-pixel height is the room for the dropped list; the field
    // itself stays one line high.
    app.path_combo = make_child(window, WC_COMBOBOXW, L"", WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
                                194, th + 8, 600, 300, IDC_PATH_COMBO);
    if (app.path_combo) {
        COMBOBOXINFO info = {};
        info.cbSize = sizeof(info);
        // The combo's inner edit gets path_edit_proc as its window procedure, and
        // path_edit_previous holds the procedure it replaced.
        if (GetComboBoxInfo(app.path_combo, &info) && info.hwndItem)
            path_edit_previous = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(info.hwndItem, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(path_edit_proc)));
    }
    app.tree_view = make_child(window, WC_TREEVIEWW, L"",
                               WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                               WS_EX_CLIENTEDGE, 0, th + 38, 500, 300, IDC_TREE);
    // The image lists belong to the main window (freed in WM_DESTROY), so the list must not
    // destroy them too. The list is virtual: the rows are the program's, the list asks for
    // what it draws, and keeps the choice of rows as ranges however many are chosen.
    app.list_view = make_child(window, WC_LISTVIEWW, L"",
                               WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_OWNERDATA,
                               WS_EX_CLIENTEDGE, 0, th + 38, 500, 300, IDC_LIST);
    if (app.list_view)
        list_drag_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(app.list_view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_drag_proc)));
    create_side_panel(window, th);
    // The splitter is 5 pixels wide and starts hidden; the layout shows it only while the side
    // panel is visible.
    app.splitter = make_child(window, L"STATIC", L"", 0, WS_EX_STATICEDGE, 0, th + 38, 5, 300, IDC_SPLITTER);
    create_task_area(window);
    // Columns need the list to exist; init_image_lists runs after the list has been created.
    if (app.list_view) insert_list_columns();
    init_image_lists();
    // Files dragged from the shell onto the window now arrive as WM_DROPFILES.
    DragAcceptFiles(window, TRUE);
    if (app.ui_font) {
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(app.ui_font), FALSE);
        EnumChildWindows(window, set_font_recursive, reinterpret_cast<LPARAM>(app.ui_font));
    }
    // Stock objects belong to the system, so this fixed font is never deleted; the preview text
    // and the log use it, while everything else gets ui_font.
    HFONT fixed = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    if (app.preview_edit) SendMessageW(app.preview_edit, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), FALSE);
    if (app.log_box) SendMessageW(app.log_box, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), FALSE);
    apply_view_colors();
    update_command_states();
}

void destroy_main_window_resources(HWND window) {
    // The exits stop jobs before they get here; whatever else takes the window down must not
    // leave a worker reading the model either.
    stop_workers(window, false);
    // Before the quit is posted: the drain would otherwise meet the quit first.
    free_queued_payloads(window);
    if (app.tray_icon_added) {
        NOTIFYICONDATAW nid = {};
        nid.cbSize = sizeof(nid);
        nid.hWnd = window;
        nid.uID = 1;
        // For NIM_DELETE, the window and uID 1 are all that identify the icon.
        Shell_NotifyIconW(NIM_DELETE, &nid);
        app.tray_icon_added = false;
    }
    clear_list_rows();
    clear_tree();
    clear_path_combo();
    if (app.toolbar) {
        // Setting a null image list detaches the toolbar's list and returns the old one. A toolbar
        // does not free its image list, so it is destroyed here.
        auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(app.toolbar, TB_SETIMAGELIST, 0, 0));
        if (images) ImageList_Destroy(images);
    }
    // The list view was created with LVS_SHAREIMAGELISTS, so these two image lists are freed only
    // here.
    if (app.small_images) ImageList_Destroy(app.small_images);
    if (app.large_images) ImageList_Destroy(app.large_images);
    app.small_images = nullptr;
    app.large_images = nullptr;
    icon_cache.clear();
    // Each job kind is ended before the cache or bitmap beside it is cleared.
    end_thumbnail_jobs();
    thumb_cache.clear();
    end_preview_jobs();
    free_preview_bitmap();
    if (app.background_brush) DeleteObject(app.background_brush);
    app.background_brush = nullptr;
    if (app.accelerators) DestroyAcceleratorTable(app.accelerators);
    app.accelerators = nullptr;
    if (app.batch_timer) KillTimer(window, app.batch_timer);
    app.batch_timer = 0;
    // The quit is posted last, after every resource above has been released.
    PostQuitMessage(0);
}

bool create_main_window(HINSTANCE instance, int show_command, const CommandLine& cl) {
    // Settings are taken before the window is created, so WM_CREATE already sees them.
    take_settings(load_settings());

    if (!register_main_window_class(instance)) return false;
    // 1080 x 820 where the screen has room; on a laptop screen the whole frame stays on it.
    RECT work{0, 0, 1080, 820};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT frame = window_rect_in_work_area(1080, 820, work);
    HWND window = CreateWindowExW(0, kMainWindowClass, kCaption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, frame.left,
                                  frame.top, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) return false;
    // headless is set only after CreateWindowExW returns, so code run during WM_CREATE sees its
    // earlier value.
    headless = is_headless_run(cl);
    // A headless run never shows the window and gets no tray icon; it still runs its verb.
    ShowWindow(window, headless ? SW_HIDE : show_command);
    UpdateWindow(window);
    apply_log_box_setting();
    apply_view_colors();
    if (!headless) add_tray_icon(window);
    app.accelerators = build_accelerators();
    run_command_line_work(window, cl);
    // Visibility follows view_mode after the verb has run: 0 shows the tree, 1 shows the list, and
    // any other value hides both.
    if (app.tree_view) ShowWindow(app.tree_view, app.view_mode == 0 ? SW_SHOW : SW_HIDE);
    if (app.list_view) ShowWindow(app.list_view, app.view_mode == 1 ? SW_SHOW : SW_HIDE);
    return true;
}

}  // namespace rezui
