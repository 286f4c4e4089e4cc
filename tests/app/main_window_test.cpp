/*
 * Tests the archive browser's main window through Win32 messages and the shared rezui::app state.
 * The pure layout function is checked first with fixed numbers. Then a MainWindow fixture creates
 * the real window, and tests drive it with WM_COPYDATA, commands, WM_NOTIFY, posted task results,
 * timers and tray messages. They read back window text, menu states, the log and the message boxes
 * and menus that h4test records. The anonymous-namespace helpers build a small REZ archive, open
 * it the way a second program start would, and post heap-allocated TaskResult messages for the
 * window to handle.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/main_window/main_window.h"
#include "app/main_window/messages.h"
#include "app/operations/open_save/open_archive.h"
#include "app/common/small_dialogs.h"
#include "app/startup.h"
#include "app/common/window_helpers.h"
#include "archive/codecs/password.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "resources/resource.h"
#include "test_support.h"

using h4test::MainWindow;

namespace {

// The tests below rely on this archive having two root entries, a "Textures" folder and a "readme"
// file whose decoded preview contains "hello".
std::wstring make_archive(const qvltest::ScratchDir& dir, const std::wstring& name = L"test.rez") {
    return h4test::make_small_rez(dir, name);
}

// The open runs as a job, so wait_idle must finish before archive_loaded is read; if waiting
// fails, the && returns false without reading the flag.
bool open_and_wait(HWND window, const std::wstring& path) {
    h4test::send_copydata(window, rezui::COPYDATA_OPEN, path);
    return h4test::wait_idle() && rezui::app.archive_loaded;
}

// The TaskResult goes by pointer in LPARAM and the window takes it over, as the queued-payload
// test shows. It is posted rather than sent, so pump() is needed before any assertion sees its
// effect.
void post_result(HWND window, bool ok, uint32_t kind, const std::wstring& path, const std::wstring& error = L"") {
    auto* r = new rezui::TaskResult;
    r->ok = ok;
    r->kind = kind;
    r->path = path;
    r->error = error;
    PostMessageW(window, rezui::WM_TASK_RESULT, 0, reinterpret_cast<LPARAM>(r));
    h4test::pump();
}

}  // namespace

TEST(MainLayout, RectanglesFollowTheClientSize) {
    // Log box off: the progress bar's top is 54 above the bottom; on: 184, the log 158..28.
    auto off = rezui::compute_main_layout(1080, 720, 78, true, true, false, false, 300);
    // With the log box off, the 18-high progress bar starts at 720 - 54 = 666 and spans the full
    // 1080 width.
    EXPECT_EQ(off.progress_bar, (rezui::Box{0, 720 - 54, 1080, 18}));
    EXPECT_FALSE(off.log_visible);
    // With the log box on, the progress bar moves up to 536. The log starts at 562, is 130 high
    // and ends at 692, which is 28 above the bottom.
    auto on = rezui::compute_main_layout(1080, 720, 78, true, true, true, false, 300);
    EXPECT_EQ(on.progress_bar.y, 720 - 184);
    EXPECT_EQ(on.log, (rezui::Box{0, 720 - 158, 1080, 130}));
    EXPECT_EQ(on.log.y + on.log.h, 720 - 28);
    // Toolbar at least 36 high, then the navigation row adds 30.
    auto small_tb = rezui::compute_main_layout(800, 600, 20, true, true, false, false, 300);
    // A toolbar height of 20 is raised to 36, and the navigation row then sits at y 42 with height
    // 24.
    EXPECT_EQ(small_tb.toolbar, (rezui::Box{0, 0, 800, 36}));
    EXPECT_EQ(small_tb.up, (rezui::Box{2, 42, 64, 24}));
    EXPECT_EQ(small_tb.path, (rezui::Box{200, 42, 598, 24}));
    // The browser starts below the navigation row at 66. Its height is 600 - 76 - 66 - 24 = 434,
    // leaving room for the task area and the 24-high status bar at 576.
    EXPECT_EQ(small_tb.browser, (rezui::Box{0, 66, 800, 600 - 76 - 66 - 24}));
    EXPECT_EQ(small_tb.status, (rezui::Box{0, 576, 800, 24}));
    EXPECT_EQ(small_tb.status_parts[1], 380);
    // The button host sits 12 above the 76-high bottom area, at y 512, and is 394 wide from x 400.
    EXPECT_EQ(small_tb.host, (rezui::Box{400, 600 - 76 - 12, 394, 28}));
    EXPECT_EQ(small_tb.pause.x, 400 - 242);
}

// Each case gives a stored width, a client width and the expected shown width. 700 is capped at
// 600, while 100 and 0 are raised to 180. With a 450 client, 300 shrinks to 210, and with a 230
// client the panel gets 0.
TEST(MainLayout, SidePanelWidthIsClamped) {
    const struct {
        int stored, client, shown;
    } cases[] = {{700, 1080, 600}, {100, 1080, 180}, {300, 1080, 300}, {300, 450, 210}, {300, 230, 0}, {0, 1080, 180}};
    for (const auto& c : cases) {
        auto l = rezui::compute_main_layout(c.client, 700, 40, true, true, false, true, c.stored);
        EXPECT_EQ(l.panel_width, c.shown) << c.stored << " in " << c.client;
        // The splitter and the browser both end where the panel begins, so a zero-width panel
        // leaves the browser the whole client width.
        EXPECT_EQ(l.splitter.x, c.client - c.shown);
        EXPECT_EQ(l.browser.w, c.client - c.shown);
    }
    // With the panel switched off, even a stored 700 yields width 0 and a hidden splitter.
    auto hidden = rezui::compute_main_layout(1080, 700, 40, true, true, false, false, 700);
    EXPECT_EQ(hidden.panel_width, 0);
    EXPECT_FALSE(hidden.splitter_visible);
}

TEST(MainWindow, CreatesItsChildrenMenuToolbarAndColumns) {
    MainWindow w;
    HWND h = w.hwnd();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(rezui::app.main_window, h);
    for (int id : {IDC_TREE, IDC_LIST, IDC_LOG, IDC_PATH_COMBO, IDC_STATUS, IDC_TOOLBAR, IDC_PROGRESS_TEXT,
                   IDC_BUTTON_HOST, IDC_SIDE_PANEL, IDC_SPLITTER, IDC_PROGRESS_BAR, IDM_UP, IDM_DESKTOP, IDM_REFRESH})
        EXPECT_NE(GetDlgItem(h, id), nullptr) << id;
    // Six top-level menus, eleven toolbar buttons and six list columns are expected.
    EXPECT_EQ(GetMenuItemCount(GetMenu(h)), 6);
    EXPECT_EQ(SendMessageW(rezui::app.toolbar, TB_BUTTONCOUNT, 0, 0), 11);
    HWND header = reinterpret_cast<HWND>(SendMessageW(rezui::app.list_view, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 6);
    // The window frees the image lists itself; the list must only borrow them.
    EXPECT_TRUE(GetWindowLongPtrW(rezui::app.list_view, GWL_STYLE) & LVS_SHAREIMAGELISTS);
    // The comment box starts with its placeholder text.
    EXPECT_EQ(rezui::get_window_text(rezui::app.comment_box), L"(无注释)");
    // The pause button stays hidden while no job runs.
    EXPECT_FALSE(GetWindowLongPtrW(rezui::app.pause_button, GWL_STYLE) & WS_VISIBLE);
    EXPECT_NE(rezui::app.accelerators, nullptr);
    // Find is not offered with no REZ archive open.
    EXPECT_EQ(GetMenuState(rezui::app.tools_menu, IDM_FIND, MF_BYCOMMAND), static_cast<UINT>(-1));
    // Destroying the window must clear the global handles, so the next test does not see handles
    // to dead windows.
    DestroyWindow(h);
    EXPECT_EQ(rezui::app.main_window, nullptr);
    EXPECT_EQ(rezui::app.log_box, nullptr);
}

TEST(MainWindow, ToolbarPicturesComeFromTheResources) {
    // OLE is initialised here because load_toolbar_icon is called outside the running program.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the program runs with OLE initialised
    HICON icon = rezui::load_toolbar_icon(GetModuleHandleW(nullptr), IDP_TB_ADD);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    // The icon loaded from the resources must be 48 by 48 pixels.
    GetObjectW(info.hbmColor, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 48);
    EXPECT_EQ(bm.bmHeight, 48);
    // GetIconInfo hands back bitmap copies that the caller must delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    // An unknown resource id yields no icon rather than a default picture.
    EXPECT_EQ(rezui::load_toolbar_icon(GetModuleHandleW(nullptr), 9999), nullptr);
    CoUninitialize();
}

TEST(MainWindow, SecondStartOpensAnArchiveAndTheBrowserNavigates) {
    qvltest::ScratchDir dir(L"mainwin");
    std::wstring path = make_archive(dir);
    MainWindow w;
    // The window is hidden first so the visibility check after the open proves that the copy-data
    // request raised it.
    ShowWindow(w.hwnd(), SW_HIDE);
    ASSERT_TRUE(open_and_wait(w.hwnd(), path));
    EXPECT_TRUE(IsWindowVisible(w.hwnd()));  // code 1 raises the window
    EXPECT_FALSE(rezui::app.fs_mode);
    // The title becomes the program name followed by the archive path.
    EXPECT_EQ(rezui::get_window_text(w.hwnd()), L"Marrowind Quarvel - " + path);
    std::wstring log = h4test::log_text();
    // The log records the opened path, the archive's description and the root entry count of 2.
    EXPECT_NE(log.find(L"已打开：" + path), std::wstring::npos);
    EXPECT_NE(log.find(L"描述：LithTech Resource File"), std::wstring::npos);
    EXPECT_NE(log.find(L"根条目数：2"), std::wstring::npos);
    EXPECT_NE(h4test::status_part(0).find(L"test.rez"), std::wstring::npos);
    // Find appears for a REZ archive.
    EXPECT_NE(GetMenuState(rezui::app.tools_menu, IDM_FIND, MF_BYCOMMAND), static_cast<UINT>(-1));

    // Typing a folder into the path box and pressing Enter goes there; a file does not.
    SetWindowTextW(rezui::app.path_combo, L"\\Textures");
    // The Enter key must reach the combo's edit child, found through GetComboBoxInfo. A leading
    // backslash is accepted, and the folder is stored without it.
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    GetComboBoxInfo(rezui::app.path_combo, &info);
    SendMessageW(info.hwndItem, WM_KEYDOWN, VK_RETURN, 0);
    h4test::pump();
    EXPECT_EQ(rezui::app.current_folder, L"Textures");
    SetWindowTextW(rezui::app.path_combo, L"readme.txt");
    w.command(IDM_GO_PATH);
    // A path that is not a folder yields exactly one message box that names the typed text.
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"路径不存在: readme.txt");
    EXPECT_EQ(h4test::boxes[0].caption, L"跳转失败");

    // Up twice: the archive root, then the folder holding the archive.
    w.command(IDM_UP);
    EXPECT_EQ(rezui::app.current_folder, L"");
    w.command(IDM_UP);
    EXPECT_TRUE(rezui::app.fs_mode);
    // Going up from the archive root leaves the archive and shows its containing folder on disk.
    EXPECT_EQ(rezui::app.local_root, dir.path());
}

TEST(MainWindow, CommandsAndNotificationsWaitWhileAJobRuns) {
    qvltest::ScratchDir dir(L"mainwin");
    std::wstring path = make_archive(dir);
    MainWindow w;
    ASSERT_TRUE(open_and_wait(w.hwnd(), path));
    int opens_asked = 0;
    // The open-file seam records a box when it is asked, so an empty box list afterwards proves
    // IDM_OPEN never reached the picker.
    rezui::ui_seams.pick_open_file = [](HWND, const wchar_t*, const wchar_t*) -> std::wstring {
        h4test::boxes.push_back({L"asked", L"", 0});
        return L"";
    };
    // Busy is set directly; no real job runs, only the guard is under test.
    rezui::app.busy = true;
    w.command(IDM_OPEN);
    w.command(IDM_VIEW_LIST);
    w.command(IDM_UP);
    SetWindowTextW(rezui::app.path_combo, L"Textures");
    w.command(IDM_GO_PATH);
    EXPECT_TRUE(h4test::boxes.empty());
    EXPECT_EQ(rezui::app.current_folder, L"");
    EXPECT_FALSE(rezui::app.fs_mode);
    // A hand-built double-click notification is sent on the list, with the Textures row selected.
    NMHDR dbl{rezui::app.list_view, IDC_LIST, static_cast<UINT>(NM_DBLCLK)};
    h4test::select_first_row_named(L"Textures");
    SendMessageW(w.hwnd(), WM_NOTIFY, IDC_LIST, reinterpret_cast<LPARAM>(&dbl));
    EXPECT_EQ(rezui::app.current_folder, L"");
    // Pause and Stop still answer.
    w.command(IDM_PAUSE);
    EXPECT_TRUE(rezui::app.paused.load());
    // Once busy is cleared, the same double click enters Textures, which shows the earlier no-op
    // came from the busy guard.
    rezui::app.busy = false;
    SendMessageW(w.hwnd(), WM_NOTIFY, IDC_LIST, reinterpret_cast<LPARAM>(&dbl));
    EXPECT_EQ(rezui::app.current_folder, L"Textures");
    (void)opens_asked;
}

TEST(MainWindow, TaskResultsAreLoggedAndFailuresExplained) {
    MainWindow w;
    // A successful save logs the path and retitles the window with the saved archive.
    post_result(w.hwnd(), true, rezui::TASK_SAVED, L"C:\\s.rez");
    EXPECT_NE(h4test::log_text().find(L"保存完成: C:\\s.rez"), std::wstring::npos);
    EXPECT_EQ(rezui::get_window_text(w.hwnd()), L"Marrowind Quarvel - C:\\s.rez");

    // A failed extract whose error is the wrong-password text gets its own caption. Status part 1
    // shows the error behind a failure prefix.
    post_result(w.hwnd(), false, rezui::TASK_EXTRACTED, L"", L"密码不正确");
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"密码错误");
    EXPECT_EQ(h4test::status_part(1), L"操作失败: 密码不正确");
    // Other failures share a generic caption and carry the error icon.
    post_result(w.hwnd(), false, rezui::TASK_SAVED, L"", L"磁盘已满");
    ASSERT_EQ(h4test::boxes.size(), 2u);
    EXPECT_EQ(h4test::boxes[1].caption, L"操作失败");
    EXPECT_TRUE(h4test::boxes[1].flags & MB_ICONERROR);

    // A cancelled job is logged, not shown in a box.
    rezui::app.cancel = true;
    post_result(w.hwnd(), false, rezui::TASK_AUTOSAVED, L"", L"操作已取消");
    post_result(w.hwnd(), false, rezui::TASK_EXTRACTED, L"", L"操作已取消");
    EXPECT_EQ(h4test::boxes.size(), 2u);
    EXPECT_NE(h4test::log_text().find(L"自动保存已取消。"), std::wstring::npos);
    EXPECT_NE(h4test::log_text().find(L"操作已取消。"), std::wstring::npos);
    EXPECT_TRUE(rezui::app.cancel.load());  // left for the next job to clear
}

// The result holds the only strong reference to the model, and both messages stay queued,
// unpumped. Destroying the window must free the queued TaskResult, so the weak pointer expires.
TEST(MainWindow, WorkerPayloadsStillQueuedAreFreedWhenTheWindowGoes) {
    MainWindow w;
    auto model = std::make_shared<rez::RezFile>();
    std::weak_ptr<rez::RezFile> watch = model;
    auto* r = new rezui::TaskResult;
    r->ok = true;
    r->kind = rezui::TASK_OPENED;
    r->archive = std::move(model);
    ASSERT_TRUE(PostMessageW(w.hwnd(), rezui::WM_TASK_RESULT, 0, reinterpret_cast<LPARAM>(r)));
    ASSERT_TRUE(PostMessageW(w.hwnd(), rezui::WM_TASK_PROGRESS, 0, 0));
    DestroyWindow(w.hwnd());
    EXPECT_TRUE(watch.expired());
}

TEST(MainWindow, DroppedItemsAddedResultNamesItsCounts) {
    qvltest::ScratchDir dir(L"mainwin");
    std::wstring path = make_archive(dir);
    MainWindow w;
    // The path field carries "archive|added|skipped"; "path|3|0" is logged as 3 added and 0
    // skipped.
    post_result(w.hwnd(), true, rezui::TASK_DROP_ADDED, path + L"|3|0");
    EXPECT_NE(h4test::log_text().find(L"拖放加入完成: " + path + L"（加入 3，跳过 0）"), std::wstring::npos);
    h4test::wait_idle();
    EXPECT_TRUE(rezui::app.archive_loaded);  // the archive is opened again
    // A missing archive still has its counts logged; wait_idle lets any reopen attempt finish
    // before the test ends.
    post_result(w.hwnd(), true, rezui::TASK_DROP_ADDED, L"C:\\missing.rez|3|2");
    std::wstring log = h4test::log_text();
    EXPECT_NE(log.find(L"（加入 3，跳过 2）"), std::wstring::npos);
    h4test::wait_idle();
}

TEST(MainWindow, CopyDataEdgeCases) {
    MainWindow w;
    ShowWindow(w.hwnd(), SW_HIDE);
    // A null COPYDATASTRUCT still raises the window.
    SendMessageW(w.hwnd(), WM_COPYDATA, 0, 0);  // no data still raises and succeeds
    EXPECT_TRUE(IsWindowVisible(w.hwnd()));
    ShowWindow(w.hwnd(), SW_HIDE);
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_ADD_TO_REZ, L"");  // nothing to add: nothing happens
    // A convert request leaves the window hidden, queues the path and starts the batch timer.
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_CONVERT, L"C:\\a.rez");
    EXPECT_FALSE(IsWindowVisible(w.hwnd()));
    EXPECT_EQ(rezui::app.pending_convert.size(), 1u);
    EXPECT_NE(rezui::app.batch_timer, 0u);
    // Delivering the batch timer drains the queue and resets the timer id to 0.
    SendMessageW(w.hwnd(), WM_TIMER, rezui::ID_TIMER_BATCH, 0);
    EXPECT_TRUE(rezui::app.pending_convert.empty());
    EXPECT_EQ(rezui::app.batch_timer, 0u);
}

TEST(MainWindow, AHandedOverFolderIsShownNotOpenedAsAnArchive) {
    qvltest::ScratchDir dir(L"mainwin");
    std::wstring path = make_archive(dir);
    MainWindow w;
    ASSERT_TRUE(open_and_wait(w.hwnd(), path));
    // A folder passed through the open request is shown on disk at once: nothing is left busy, and
    // no failure box appears even after 100 ms of pumping.
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_OPEN, dir.path());
    EXPECT_FALSE(rezui::app.busy);
    EXPECT_TRUE(rezui::app.fs_mode);
    EXPECT_EQ(rezui::app.local_root, dir.path());
    h4test::pump(100);
    EXPECT_TRUE(h4test::boxes.empty());
}

TEST(MainWindow, PasswordRequestIsAnsweredFromThePasswordPrompt) {
    MainWindow w;
    // Each pass puts a fresh request in the shared slot, then posts WM_PASSWORD_REQUEST so the
    // window shows the prompt dialog.
    for (bool accept : {true, false}) {
        auto request = std::make_shared<rezui::OpenPwdRequest>();
        request->prompt = L"归档已加密，请输入密码以打开：";
        request->title = L"密码";
        rezui::pending_password_request.store(request);
        std::wstring seen_prompt, seen_title;
        // The script checks that the window hands over the request's prompt and title through the
        // pwd_prompt pointers. It writes the answer through the result pointer, and returning 1
        // means the dialog was accepted.
        h4test::dialog_script = [&](int id, DLGPROC proc) -> INT_PTR {
            EXPECT_EQ(id, IDD_PASSWORD_PROMPT);
            EXPECT_EQ(proc, &rezui::password_proc);
            // If the window left any pointer unset, the script returns 0, and the later
            // expectations fail instead of dereferencing null.
            if (!rezui::pwd_prompt_text || !rezui::pwd_prompt_title || !rezui::pwd_prompt_result) return 0;
            seen_prompt = *rezui::pwd_prompt_text;
            seen_title = *rezui::pwd_prompt_title;
            *rezui::pwd_prompt_result = L"s3cret";
            return accept ? 1 : 0;
        };
        // The current password is cleared so that its check after the dialog shows only what this
        // pass set.
        rez::set_current_password(L"");
        PostMessageW(w.hwnd(), rezui::WM_PASSWORD_REQUEST, 0, 0);
        h4test::pump();
        EXPECT_EQ(seen_prompt, request->prompt);
        EXPECT_EQ(seen_title, request->title);
        // The request is marked done in both passes. On acceptance the password goes both into the
        // request and into the current password; on cancel both stay empty.
        EXPECT_TRUE(request->done);
        EXPECT_EQ(request->cancelled, !accept);
        EXPECT_EQ(request->password, accept ? L"s3cret" : L"");
        EXPECT_EQ(rez::get_current_password(), accept ? L"s3cret" : L"");
        rezui::pending_password_request.store(nullptr);
    }
    // With the slot emptied, the message must be ignored.
    PostMessageW(w.hwnd(), rezui::WM_PASSWORD_REQUEST, 0, 0);  // empty slot: ignored
    h4test::pump();
    // The current password is a process-wide setting, so it is reset for later tests.
    rez::set_current_password(L"");
}

// Shrinking the window stops where the list and the status bar are still usable, with the
// log box shown or not.
TEST(MainWindow, ShrinkingStopsWhereTheListAndStatusPartsStayReadable) {
    const struct {
        int w, h;
    } sizes[] = {{100, 100}, {450, 700}, {900, 220}};
    // Each log-box setting gets a fresh window, applied before the window is shown.
    for (bool log : {true, false}) {
        MainWindow w;
        rezui::app.show_log_box = log;
        rezui::apply_log_box_setting();
        ShowWindow(w.hwnd(), SW_SHOWNOACTIVATE);
        // Both MoveWindow and SetWindowPos are tried, since each takes its own route to the new
        // size.
        for (bool move : {false, true}) {
            for (const auto& s : sizes) {
                SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + (log ? " log" : "") +
                             (move ? " MoveWindow" : " SetWindowPos"));
                MoveWindow(w.hwnd(), 0, 0, 1080, 820, TRUE);  // each shrink starts from the usual size
                h4test::pump();
                if (move)
                    MoveWindow(w.hwnd(), 0, 0, s.w, s.h, TRUE);
                else
                    SetWindowPos(w.hwnd(), nullptr, 0, 0, s.w, s.h, SWP_NOZORDER | SWP_NOACTIVATE);
                h4test::pump();
                RECT list{}, client{};
                GetClientRect(w.hwnd(), &client);
                ASSERT_TRUE(GetWindowRect(rezui::app.list_view, &list));
                EXPECT_TRUE(IsWindowVisible(rezui::app.list_view));
                // The shrink must stop while the list is still at least 300 by 100 pixels.
                EXPECT_GE(list.right - list.left, 300);
                EXPECT_GE(list.bottom - list.top, 100);
                int parts[3] = {};
                ASSERT_EQ(SendMessageW(rezui::app.status_bar, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(parts)), 3);
                // Each of the three status parts keeps at least 100 pixels.
                EXPECT_GE(parts[0], 100);
                EXPECT_GE(parts[1] - parts[0], 100);  // the middle part keeps room for its text
                EXPECT_GE(client.right - parts[1], 100);
                // The task buttons stay inside their host.
                RECT host{}, pause{};
                GetWindowRect(GetDlgItem(w.hwnd(), IDC_BUTTON_HOST), &host);
                GetWindowRect(rezui::app.pause_button, &pause);
                EXPECT_GE(pause.left, host.left);
            }
        }
    }
}

TEST(MainWindow, CloseToTrayHidesAndDoubleClickShows) {
    MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    rezui::app.close_to_tray = true;
    SendMessageW(w.hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(IsWindow(w.hwnd()));
    // Without a notification area the window must stay visible instead of vanishing.
    EXPECT_EQ(!IsWindowVisible(w.hwnd()), rezui::app.tray_icon_added);
    if (rezui::app.tray_icon_added) {
        // lParam carries the mouse message; a left double click shows the window again.
        SendMessageW(w.hwnd(), rezui::WM_TRAY_NOTIFY, 1, WM_LBUTTONDBLCLK);
        EXPECT_TRUE(IsWindowVisible(w.hwnd()));
    }
    // The scripted answer picks Exit from the tray menu the right click opens.
    h4test::menu_answer = IDM_TRAY_EXIT;
    SendMessageW(w.hwnd(), rezui::WM_TRAY_NOTIFY, 1, WM_RBUTTONUP);
    ASSERT_GE(h4test::last_menu.size(), 5u);
    // The recorded first item is the greyed program title, and the third item is Show.
    EXPECT_EQ(h4test::last_menu[0].second, L"Marrowind Quarvel - 资源管理器 [grey]");
    EXPECT_EQ(h4test::last_menu[2].first, static_cast<UINT>(IDM_TRAY_SHOW));
    EXPECT_FALSE(IsWindow(w.hwnd()));  // the tray's exit destroys the window
    // The flag is reset for later tests; the WM_CLOSE goes to a window already destroyed.
    rezui::app.close_to_tray = false;
    SendMessageW(w.hwnd(), WM_CLOSE, 0, 0);
}

TEST(MainWindow, SplitterDragAndMinimiseKeepThePanelWithinItsLimits) {
    MainWindow w;
    // The side panel is toggled on before dragging.
    w.command(IDM_SIDE_PANEL);
    EXPECT_TRUE(rezui::app.comment_panel_visible);
    SendMessageW(w.hwnd(), WM_SIZE, 0, MAKELPARAM(1000, 700));
    rezui::splitter_dragging = true;
    // A drag to x 950 in a 1000-wide client asks for 50, raised to the 180 minimum. A drag to x
    // 100 asks for 900, capped at 600.
    SendMessageW(w.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1000 - 50, 300));
    EXPECT_EQ(rezui::side_panel_width, 180);
    SendMessageW(w.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 300));
    EXPECT_EQ(rezui::side_panel_width, 600);
    // Losing mouse capture ends the drag.
    SendMessageW(w.hwnd(), WM_CAPTURECHANGED, 0, 0);
    EXPECT_FALSE(rezui::splitter_dragging);
    // Minimising sets the panel width to 0; the next normal size gives 180, not the 600 from the
    // drag.
    SendMessageW(w.hwnd(), WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(rezui::side_panel_width, 0);
    SendMessageW(w.hwnd(), WM_SIZE, 0, MAKELPARAM(1000, 700));
    EXPECT_EQ(rezui::side_panel_width, 180);
    RECT rc;
    GetWindowRect(rezui::app.splitter, &rc);
    POINT pt{rc.left + 1, rc.top + 5};
    ScreenToClient(w.hwnd(), &pt);
    // A point one pixel inside the splitter hits it, and the same point 40 pixels to the left does
    // not.
    EXPECT_TRUE(rezui::splitter_hit_test(pt.x, pt.y));
    EXPECT_FALSE(rezui::splitter_hit_test(pt.x - 40, pt.y));
}

TEST(MainWindow, ListContextMenusFollowWhatTheListShows) {
    qvltest::ScratchDir dir(L"mainwin");
    std::wstring path = make_archive(dir);
    MainWindow w;
    ASSERT_TRUE(open_and_wait(w.hwnd(), path));

    // REZ archive, nothing selected: the view menu.
    h4test::select_none();
    w.notify_list(NM_RCLICK);
    ASSERT_FALSE(h4test::last_menu.empty());
    EXPECT_EQ(h4test::last_menu[0].first, static_cast<UINT>(IDM_UP));

    // A file selected: decode preview first, every entry command present.
    h4test::select_first_row_named(L"readme");
    h4test::last_menu.clear();
    w.notify_list(NM_RCLICK);
    ASSERT_FALSE(h4test::last_menu.empty());
    EXPECT_EQ(h4test::last_menu[0].first, static_cast<UINT>(IDM_DECODE_PREVIEW));

    // A local folder with nothing selected: what applies to the folder itself.
    rezui::open_local_folder(dir.path());
    h4test::select_none();
    h4test::last_menu.clear();
    w.notify_list(NM_RCLICK);
    ASSERT_FALSE(h4test::last_menu.empty());
    EXPECT_EQ(h4test::last_menu[0].first, static_cast<UINT>(IDM_LOCAL_PASTE));
    EXPECT_EQ(h4test::last_menu[1].first, static_cast<UINT>(IDM_NEW_FOLDER));
}

TEST(MainWindow, ListMenuChoicesRunTheirCommands) {
    qvltest::ScratchDir dir(L"mainwin");
    std::wstring path = make_archive(dir);
    MainWindow w;
    ASSERT_TRUE(open_and_wait(w.hwnd(), path));
    // list_type reads the list's current view style bits.
    auto list_type = [] { return GetWindowLongPtrW(rezui::app.list_view, GWL_STYLE) & LVS_TYPEMASK; };

    h4test::select_none();
    h4test::menu_answer = IDM_LARGE_ICONS;
    w.notify_list(NM_RCLICK);
    // Large icons are stored as style 0 and details as style 1, each with its matching list-view
    // style.
    EXPECT_EQ(rezui::app.list_style, 0);
    EXPECT_EQ(list_type(), LVS_ICON);
    h4test::menu_answer = IDM_DETAILS;
    w.notify_list(NM_RCLICK);
    EXPECT_EQ(rezui::app.list_style, 1);
    EXPECT_EQ(list_type(), LVS_REPORT);

    ASSERT_TRUE(h4test::select_first_row_named(L"readme"));
    h4test::menu_answer = IDM_DECODE_PREVIEW;
    w.notify_list(NM_RCLICK);
    // The decode preview finishes asynchronously, so the test waits for it before reading the
    // preview text.
    ASSERT_TRUE(appprobe::wait_preview());
    EXPECT_NE(rezui::get_window_text(rezui::app.preview_edit).find(L"hello"), std::wstring::npos);
    EXPECT_TRUE(h4test::boxes.empty());
}

// Search is offered only for a loaded archive with a .rez extension in any case, and never in
// folder mode. ".REZ.bak", ".zip" and a name with no extension all fail.
TEST(MainWindow, CanSearchOnlyInARezArchive) {
    const struct {
        const wchar_t* path;
        bool fs_mode, search;
    } cases[] = {{L"C:\\a.rez", false, true},     {L"C:\\a.Rez", false, true}, {L"C:\\a.REZ.bak", false, false},
                 {L"C:\\a.zip", false, false},    {L"C:\\a.rez", true, false}, {L"C:\\noext", false, false}};
    for (const auto& c : cases) {
        rezui::app.archive.path = c.path;
        rezui::app.archive_loaded = true;
        rezui::app.fs_mode = c.fs_mode;
        EXPECT_EQ(rezui::can_search(), c.search) << rez::to_utf8(c.path);
    }
    h4test::reset_app_state();
    // After the app state is reset, no archive is loaded and search is refused.
    EXPECT_FALSE(rezui::can_search());
}

TEST(MainWindow, CommandStatesFollowTheSelection) {
    qvltest::ScratchDir dir(L"mainwin");
    std::wstring path = make_archive(dir);
    MainWindow w;
    HMENU menu = GetMenu(w.hwnd());
    auto enabled = [&](UINT id) { return !(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED); };
    // A fresh window shows a local folder, where Save is greyed and packing is enabled.
    EXPECT_FALSE(enabled(IDM_SAVE));  // local folder shown
    EXPECT_TRUE(enabled(IDM_PACK_ONE));
    ASSERT_TRUE(open_and_wait(w.hwnd(), path));
    h4test::select_none();
    // update_command_states is called directly because select_none alone is not relied on to
    // refresh the menu.
    rezui::update_command_states();
    EXPECT_TRUE(enabled(IDM_SAVE));
    EXPECT_TRUE(enabled(IDM_EXTRACT_ALL));
    EXPECT_FALSE(enabled(IDM_REMOVE));
    ASSERT_TRUE(h4test::select_first_row_named(L"readme"));
    h4test::pump();  // the list's item-changed notification updates the states
    EXPECT_TRUE(enabled(IDM_REMOVE));
    EXPECT_TRUE(enabled(IDM_REPLACE_CONTENT));
    ASSERT_TRUE(h4test::select_first_row_named(L"Textures"));
    h4test::pump();
    EXPECT_TRUE(enabled(IDM_REMOVE));
    EXPECT_FALSE(enabled(IDM_REPLACE_CONTENT));  // a folder has no content to replace
}

TEST(MainWindow, ZipListMenuGreysSelectionCommandsWithoutSelection) {
    MainWindow w;
    // A one-file ZIP model is assigned straight into the app state and listed without any file on
    // disk.
    rez::RezFile model(L"C:\\x.zip");
    rez::Entry file;
    file.name = "a";
    file.ext = "txt";
    file.size = 3;
    model.root.children.push_back(file);
    rezui::app.archive = model;
    rezui::app.archive_loaded = true;
    rezui::app.fs_mode = false;
    rezui::refresh_list();
    h4test::select_none();
    w.notify_list(NM_RCLICK);
    std::vector<std::wstring> texts;
    for (const auto& item : h4test::last_menu) texts.push_back(item.second);
    // A "[grey]" suffix marks greyed items and "-" marks separators. Extract Selected and Delete
    // are greyed because nothing is selected.
    const std::vector<std::wstring> expected = {L"解压全部", L"解压选中 [grey]", L"-", L"添加文件", L"添加目录", L"-",
                                                L"删除项目 [grey]", L"-", L"注释(&M)...", L"设置密码(&P)...", L"-",
                                                L"全选(A)\tCtrl+A"};
    EXPECT_EQ(texts, expected);
    // Ctrl+A selects every entry of a ZIP listing, not "[..]"; Ctrl+C there does nothing.
    w.command(IDM_SELECT_ALL);
    int count = static_cast<int>(SendMessageW(rezui::app.list_view, LVM_GETITEMCOUNT, 0, 0));
    // Select All picks every row but the parent row, so one fewer than the row count, and only the
    // single file's path is returned.
    EXPECT_EQ(SendMessageW(rezui::app.list_view, LVM_GETSELECTEDCOUNT, 0, 0), count - 1);
    EXPECT_EQ(rezui::selected_item_paths().size(), 1u);
    // Copy in a ZIP listing does nothing and shows no box.
    w.command(IDM_LOCAL_COPY);
    EXPECT_TRUE(h4test::boxes.empty());
}
