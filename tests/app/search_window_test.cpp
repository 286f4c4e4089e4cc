// The search window from its real template next to the real main window: keywords typed
// into its fields, its buttons and tabs clicked, its result lists read back.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_state.h"
#include "app/common/pause_wait.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/operations/open_save/open_archive.h"
#include "app/startup.h"
#include "app/tools/search/search_window.h"
#include "app/tools/search/search_worker.h"
#include "archive/job_chunk.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "search_test_support.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

using qvltest::read_text;

// The search window opened by the main window's Find route, driven like a user would.
struct SearchWindow {
    HWND dialog = nullptr;
    explicit SearchWindow(HWND owner) {
        rezui::show_search_window(owner);
        dialog = rezui::current_modeless_dialog;
    }
    // Opened by the main window's Find command, as Ctrl+F and the menu do.
    explicit SearchWindow(h4test::MainWindow& w) {
        w.command(IDM_FIND);
        dialog = rezui::current_modeless_dialog;
    }
    ~SearchWindow() {
        if (IsWindow(dialog)) SendMessageW(dialog, WM_CLOSE, 0, 0);
        h4test::pump();
    }
    HWND item(int id) const { return GetDlgItem(dialog, id); }
    void click(int id, bool pump = true) const {
        HWND button = item(id);
        RECT rc{};
        GetClientRect(button, &rc);
        const LPARAM at = MAKELPARAM(rc.right / 2, rc.bottom / 2);
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(button, WM_LBUTTONUP, 0, at);
        if (pump) h4test::pump();
    }
    void type(int id, const std::wstring& text) const {
        HWND edit = item(id);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SendMessageW(edit, WM_CHAR, VK_BACK, 0);
        for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
    }
    void select_tab(int tab) const {
        HWND tabs = item(IDC_SEARCH_TABS);
        RECT rc{};
        SendMessageW(tabs, TCM_GETITEMRECT, tab, reinterpret_cast<LPARAM>(&rc));
        const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(tabs, WM_LBUTTONUP, 0, at);
    }
    int rows(int list) const { return static_cast<int>(SendMessageW(item(list), LVM_GETITEMCOUNT, 0, 0)); }
    std::wstring cell(int list, int row, int column) const { return appprobe::item_text(row, column, item(list)); }
    std::vector<std::wstring> names(int list) const {
        std::vector<std::wstring> out;
        for (int i = 0; i < rows(list); ++i) out.push_back(cell(list, i, 0));
        return out;
    }
    bool wait_enabled(int id) const {
        return h4test::pump_until([&] { return IsWindowEnabled(item(id)) != FALSE; });
    }
    POINT row_point(int list, int row) const {
        RECT rc{};
        rc.left = LVIR_LABEL;
        SendMessageW(item(list), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rc));
        return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    void right_click_row(int list, int row) const {
        const POINT p = row_point(list, row);
        // The list view may wait for the button's release inside its button-down handler.
        PostMessageW(item(list), WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        SendMessageW(item(list), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
        h4test::pump();
    }
    void double_click_row(int list, int row) const {
        ListView_SetItemState(item(list), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        const POINT p = row_point(list, row);
        SendMessageW(item(list), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(item(list), WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        h4test::pump();
    }
    // Tab 1 with these archives imported through its add button.
    void import(const std::vector<std::wstring>& archives) {
        select_tab(1);
        h4test::open_many_answer = archives;
        click(IDC_S1_ADD);
    }
};

void open_in_main_window(const std::wstring& path) {
    rezui::open_file(path);
    ASSERT_TRUE(h4test::pump_until([] { return !rezui::app.busy && !rezui::task_running.load(); }));
    ASSERT_TRUE(rezui::app.archive_loaded);
}

// Characters (and "\r" for Enter) typed on the keyboard where the focus is, through the
// program's own message-loop step, which gives the search window its dialog keys.
void type_at_focus(HWND window, const std::wstring& text) {
    // Another program on the shared screen may take the foreground, and with it every key:
    // the window is brought back first, as the user would.
    SetForegroundWindow(window);
    h4test::pump_until([&] { return GetForegroundWindow() == window && GetFocus() != nullptr; }, 5000);
    HWND to = GetFocus();
    for (wchar_t c : text) {
        if (c == L'\r') {
            PostMessageW(to, WM_KEYDOWN, VK_RETURN, 1);
            PostMessageW(to, WM_KEYUP, VK_RETURN, 0xC0000001);
        } else {
            PostMessageW(to, WM_CHAR, c, 1);
        }
    }
    // Up to the last key's release and no further, so that what the keys started is seen
    // before the messages of its end.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        const bool last = msg.hwnd == to && (msg.message == WM_KEYUP || (msg.message == WM_CHAR && text.back() != L'\r' &&
                                                                         msg.wParam == text.back()));
        if (!rezui::pre_translate_message(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (last) break;
    }
}

TEST(SearchWindow, TypedKeywordOnTheOpenArchiveListsItsHits) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"swopen");
    const std::wstring path = dir / L"game.rez";
    stest::make_rez(path, {{"Maps", L"tree.dat", "t"}, {"", L"readme.txt", "r"}, {"", L"street.dat", "s"}});
    open_in_main_window(path);
    SearchWindow s(w);
    ASSERT_TRUE(IsWindow(s.dialog));
    EXPECT_TRUE(IsWindowVisible(s.dialog));
    EXPECT_EQ(rezui::get_window_text(s.dialog), L"查找");
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S0_STATUS)), L"当前文件：game.rez");

    // The window opens with the keys in the keyword box: typed there, Enter finds. Other
    // programs on the shared screen may hold the foreground, which takes the keys from
    // every window of this one: the window is brought forward first.
    SetForegroundWindow(s.dialog);
    ASSERT_TRUE(h4test::pump_until([&] { return GetForegroundWindow() == s.dialog; }, 5000));
    ASSERT_EQ(GetFocus(), s.item(IDC_S0_KEYWORD));
    type_at_focus(s.dialog, L"TREE  ");
    type_at_focus(s.dialog, L"\r");
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S0_KEYWORD)), L"TREE  ");
    EXPECT_FALSE(IsWindowEnabled(s.item(IDC_S0_FIND))) << "Enter in the keyword box did not start the search";
    // The main window may take the open archive away at once: the search has its own copy.
    const rez::RezFile kept = rezui::app.archive;
    rezui::app.archive = rez::RezFile();
    ASSERT_TRUE(s.wait_enabled(IDC_S0_FIND));
    rezui::app.archive = kept;
    ASSERT_EQ(s.rows(IDC_S0_RESULTS), 2);
    EXPECT_EQ(rez::to_lower_ascii(rez::to_utf8(s.cell(IDC_S0_RESULTS, 0, 0))), "tree.dat");
    EXPECT_EQ(rez::to_lower_ascii(rez::to_utf8(s.cell(IDC_S0_RESULTS, 0, 4))), "maps\\tree");
    EXPECT_EQ(s.cell(IDC_S0_RESULTS, 0, 3), L"1 B");
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S0_STATUS)), L"搜索完成，找到 2 个结果");

    // Whole word, typed through the check box click, leaves only the exact name.
    s.click(IDC_S0_WHOLE);
    s.click(IDC_S0_FIND);
    ASSERT_TRUE(s.wait_enabled(IDC_S0_FIND));
    ASSERT_EQ(s.rows(IDC_S0_RESULTS), 1);

    // Blanks only and no scope are refused with the window's hints.
    s.type(IDC_S0_KEYWORD, L"   ");
    s.click(IDC_S0_FIND);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"请输入搜索关键字。");
    s.type(IDC_S0_KEYWORD, L"tree");
    for (int id : {IDC_S0_NAME, IDC_S0_TYPE, IDC_S0_ID}) s.click(id);
    s.click(IDC_S0_FIND);
    ASSERT_EQ(h4test::boxes.size(), 2u);
    EXPECT_EQ(h4test::boxes[1].text, L"请至少选择一个搜索范围（名称/类型/ID）。");
    EXPECT_TRUE(IsWindowEnabled(s.item(IDC_S0_FIND)));
}

// The search of the open archive copies its model, which a job of the main window may be
// changing on its thread: while one runs (测试, held by 暂停), a mouse click on 查找 is refused
// with the reason and searches nothing; after the job, resumed, the same click searches. The
// test job reads every member again after 继续, which a loaded machine takes its time over:
// the archive holds what keeps the job running until it is held, and no more.
TEST(SearchWindow, FindWhileAJobRunsIsRefusedWithTheReason) {
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    qvltest::ScratchDir dir(L"swbusy");
    const std::wstring path = dir / L"game.rez";
    // Enough files that the test is still at its first ones when 暂停, given in the same
    // breath as its start, holds it.
    std::vector<std::tuple<std::string, std::wstring, std::string>> files = {{"Maps", L"tree.dat", "t"}};
    for (int i = 0; i < 300; ++i) files.push_back({"", L"f" + std::to_wstring(i) + L".txt", "x"});
    stest::make_rez(path, files);
    open_in_main_window(path);
    SearchWindow s(w);
    SetWindowPos(s.dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    s.type(IDC_S0_KEYWORD, L"tree");
    // A mouse click where the button is, again while another window on the shared screen
    // takes it, until answered() holds.
    auto click_find = [&](const std::function<bool()>& answered) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            rezui::raise_window(s.dialog);
            if (qvltest::mouse_click(s.item(IDC_S0_FIND)) && h4test::pump_until(answered, 2000)) return true;
            h4test::pump();
        }
        return false;
    };

    w.command(IDM_TEST);
    w.command(IDM_PAUSE);
    ASSERT_TRUE(rezui::app.busy);
    ASSERT_TRUE(h4test::pump_until([] { return rezui::threads_waiting_at_a_pause() > 0; }))
        << "the test was not held by 暂停";
    ASSERT_TRUE(click_find([] { return !h4test::boxes.empty(); })) << "the click did not reach 查找";
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, rezui::kBusyRefusalText);
    EXPECT_TRUE(IsWindowEnabled(s.item(IDC_S0_FIND)));
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S0_STATUS)), L"当前文件：game.rez");
    EXPECT_EQ(s.rows(IDC_S0_RESULTS), 0);
    EXPECT_TRUE(rezui::app.busy) << "the job ended before the click";

    w.command(IDM_RESUME);
    ASSERT_TRUE(h4test::wait_idle());
    const size_t boxes = h4test::boxes.size();  // the test's result box
    ASSERT_TRUE(click_find([&] { return s.rows(IDC_S0_RESULTS) > 0; })) << "the click did not reach 查找";
    ASSERT_TRUE(s.wait_enabled(IDC_S0_FIND));
    EXPECT_EQ(h4test::boxes.size(), boxes);
    EXPECT_EQ(s.rows(IDC_S0_RESULTS), 1);
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S0_STATUS)), L"搜索完成，找到 1 个结果");
}

// Ctrl+A typed on the keyboard in the result list selects every hit, as in the main list.
TEST(SearchWindowForeground, CtrlASelectsEveryHit) {
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    qvltest::ScratchDir dir(L"swctrla");
    const std::wstring path = dir / L"game.rez";
    stest::make_rez(path, {{"Maps", L"tree.dat", "t"}, {"", L"tree2.txt", "r"}, {"", L"street.dat", "s"}});
    open_in_main_window(path);
    SearchWindow s(w);
    s.type(IDC_S0_KEYWORD, L"tree");
    s.click(IDC_S0_FIND);
    ASSERT_TRUE(s.wait_enabled(IDC_S0_FIND));
    ASSERT_EQ(s.rows(IDC_S0_RESULTS), 3);
    HWND list = s.item(IDC_S0_RESULTS);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    INPUT keys[4] = {};
    for (INPUT& k : keys) k.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[3].ki.wVk = VK_CONTROL;
    keys[1].ki.wVk = keys[2].ki.wVk = 'A';
    keys[2].ki.dwFlags = keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    // Other windows on the shared screen may take the keyboard between the focus and the
    // keys: then the keys go again, once the dialog has the focus back.
    bool control_up = false;
    for (int attempt = 0; attempt < 5 && !control_up; ++attempt) {
        SetForegroundWindow(s.dialog);
        if (!h4test::pump_until([&] { return GetForegroundWindow() == s.dialog; }, 3000)) continue;
        SetFocus(list);
        ASSERT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
        // Through the program's own message-loop step, where the dialog takes its keys.
        const DWORD start = GetTickCount();
        while (!control_up && GetTickCount() - start < 3000) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                control_up = control_up || (msg.message == WM_KEYUP && msg.wParam == VK_CONTROL);
                if (rezui::pre_translate_message(msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    ASSERT_TRUE(control_up) << "the keys did not arrive";
    EXPECT_EQ(ListView_GetSelectedCount(list), 3u);
}

TEST(SearchWindow, ImportedArchivesAreSearchedAndSameNamedHitsUnpackSideBySide) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"swunpack");
    const std::wstring a = dir / L"one.rez", b = dir / L"two.rez", out = dir / L"out";
    stest::make_rez(a, {{"Sub", L"same.txt", "from one"}});
    stest::make_rez(b, {{"", L"same.txt", "from two"}, {"", L"other.txt", "o"}});
    CreateDirectoryW(out.c_str(), nullptr);
    SearchWindow s(w.hwnd());
    s.import({a, b, a});
    ASSERT_EQ(s.rows(IDC_S1_ARCHIVES), 2);  // the repeated one is left out
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S1_STATUS)), L"已导入 2 个rez文件");

    s.type(IDC_S1_KEYWORD, L"same");
    s.click(IDC_S1_FIND);
    ASSERT_TRUE(s.wait_enabled(IDC_S1_FIND));
    ASSERT_EQ(s.rows(IDC_S1_RESULTS), 2);
    EXPECT_EQ(s.cell(IDC_S1_RESULTS, 0, 5), a);
    EXPECT_EQ(s.cell(IDC_S1_RESULTS, 1, 5), b);
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S1_STATUS)), L"搜索完成，在 2 个文件中找到 2 个结果");

    h4test::menu_answer = IDM_SEARCH_UNPACK_ALL;
    h4test::folder_answers = {out};
    h4test::box_answer = IDNO;
    s.right_click_row(IDC_S1_RESULTS, 0);
    ASSERT_FALSE(h4test::last_menu.empty());
    EXPECT_EQ(h4test::last_menu[0].second, L"定位文件");
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"解包完成");
    // The second hit of one name is numbered, and the box says so.
    EXPECT_EQ(h4test::boxes[0].text.find(L"解包完成！\n\n共 2 个文件已解包到：\n" + out + L"\n\n名称相同，1 个文件已编号存入: “"),
              0u)
        << rez::to_utf8(h4test::boxes[0].text);
    EXPECT_NE(h4test::boxes[0].text.find(L"\n\n是否打开目标文件夹？"), std::wstring::npos);
    const std::wstring first_name = s.cell(IDC_S1_RESULTS, 0, 0);
    const size_t dot = first_name.rfind(L'.');
    EXPECT_EQ(read_text(out + L"\\" + first_name), "from one");
    EXPECT_EQ(read_text(out + L"\\" + first_name.substr(0, dot) + L" (2)" + first_name.substr(dot)), "from two");
}

// The archive imported into the window's second tab and its two hits found there.
void find_two_hits(SearchWindow& s, const std::wstring& archive) {
    s.import({archive});
    s.type(IDC_S1_KEYWORD, L"hit");
    s.click(IDC_S1_FIND);
    ASSERT_TRUE(s.wait_enabled(IDC_S1_FIND));
    ASSERT_EQ(s.rows(IDC_S1_RESULTS), 2);
}

// The end of a 解包 in the window and in the main window's status line and log: a finished
// run fills its bar.
TEST(SearchWindow, AFinishedUnpackSaysSoInBothWindows) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"swunpackend");
    const std::wstring a = dir / L"one.rez", out = dir / L"out";
    stest::make_rez(a, {{"", L"hit.txt", "one"}, {"", L"hit2.txt", "two"}});
    CreateDirectoryW(out.c_str(), nullptr);
    SearchWindow s(w.hwnd());
    ASSERT_NO_FATAL_FAILURE(find_two_hits(s, a));
    h4test::menu_answer = IDM_SEARCH_UNPACK_ALL;
    h4test::folder_answers = {out};
    h4test::box_answer = IDNO;
    h4test::boxes.clear();
    s.right_click_row(IDC_S1_RESULTS, 0);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"解包完成");
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_SEARCH_UNPACK_TEXT)), L"解包完成：共 2 个文件");
    EXPECT_TRUE(IsWindowVisible(s.item(IDC_SEARCH_UNPACK_BAR)));
    EXPECT_EQ(SendMessageW(s.item(IDC_SEARCH_UNPACK_BAR), PBM_GETPOS, 0, 0), 100);
    EXPECT_FALSE(IsWindowEnabled(s.item(IDC_SEARCH_STOP)));
    EXPECT_NE(h4test::status_part(0).find(L"解包完成"), std::wstring::npos) << rez::to_utf8(h4test::status_part(0));
    EXPECT_TRUE(h4test::log_has(L"解包完成：" + out));
    EXPECT_FALSE(rezui::app.busy);
}

// 解包 of a large hit: the window's bar moves forward while it is written and names it, the
// main window's status line says a 解包 runs, and 停止 clicked with the mouse ends it at once:
// both windows then say it stopped, and no part of the file is left.
TEST(SearchWindowClicks, UnpackShowsItsProgressAndItsStopEndsIt) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"swunpackstop");
    const std::wstring a = dir / L"one.rez", out = dir / L"out";
    std::string big(24u << 20, '\0');
    for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>(k * 13 + (k >> 11));
    stest::make_rez(a, {{"", L"hit_small.txt", "small"}, {"", L"hit_big.bin", big}});
    big.clear();
    CreateDirectoryW(out.c_str(), nullptr);
    SearchWindow s(w.hwnd());
    ASSERT_NO_FATAL_FAILURE(find_two_hits(s, a));
    EXPECT_FALSE(IsWindowEnabled(s.item(IDC_SEARCH_STOP)));

    // Small chunks, so that the large hit takes many steps and the click lands inside it.
    rez::set_job_chunk_bytes(64);
    SetWindowPos(s.dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    rezui::raise_window(s.dialog);
    h4test::pump();
    // Read from another thread while the run goes on: the bar, the window's line and the
    // main window's status line.
    std::vector<LRESULT> positions;
    std::wstring line_seen, status_seen;
    std::atomic<bool> over{false};
    const HWND bar = s.item(IDC_SEARCH_UNPACK_BAR), line = s.item(IDC_SEARCH_UNPACK_TEXT);
    stopclick::ClickWhen stop(
        [&] {
            if (over.load()) return true;
            DWORD_PTR pos = 0;
            if (!SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000, &pos)) return false;
            if (positions.empty() || positions.back() != static_cast<LRESULT>(pos))
                positions.push_back(static_cast<LRESULT>(pos));
            wchar_t text[200] = {};
            SendMessageTimeoutW(line, WM_GETTEXT, 200, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000, nullptr);
            line_seen = text;
            if (status_seen.empty()) status_seen = h4test::status_part(0);
            const long inside = std::count_if(positions.begin(), positions.end(),
                                              [](LRESULT p) { return p > 0 && p < 100; });
            return inside >= 2 && line_seen.find(L"hit_big.bin") != std::wstring::npos;
        },
        [&] { return over.load() ? nullptr : s.item(IDC_SEARCH_STOP); });
    h4test::menu_answer = IDM_SEARCH_UNPACK_ALL;
    h4test::folder_answers = {out};
    h4test::boxes.clear();
    s.right_click_row(IDC_S1_RESULTS, 0);  // returns once the run has ended
    over.store(true);
    stop.join();
    rez::set_job_chunk_bytes(0);
    SetWindowPos(s.dialog, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    ASSERT_NE(stop.clicked_at.load(), 0u) << "停止 was never clicked inside the large hit";
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << "the bar went back";
    EXPECT_EQ(line_seen, L"正在解包: hit_big.bin");
    EXPECT_NE(status_seen.find(L"正在解包到："), std::wstring::npos) << rez::to_utf8(status_seen);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"解包已停止");
    const std::wstring end = rezui::get_window_text(line);
    EXPECT_EQ(end.find(L"解包已停止：已解包 "), 0u) << rez::to_utf8(end);
    EXPECT_LT(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
    EXPECT_FALSE(IsWindowEnabled(s.item(IDC_SEARCH_STOP)));
    EXPECT_NE(h4test::status_part(0).find(L"解包已停止"), std::wstring::npos) << rez::to_utf8(h4test::status_part(0));
    EXPECT_TRUE(h4test::log_has(L"解包已停止：" + out));
    EXPECT_FALSE(h4test::log_has(L"解包完成"));
    EXPECT_FALSE(rezui::app.busy);
    // The file cut short was taken back, and nothing temporary is left.
    EXPECT_EQ(GetFileAttributesW((out + L"\\hit_big.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    WIN32_FIND_DATAW found{};
    const HANDLE left = FindFirstFileW((out + L"\\*.tmp_qvl_*").c_str(), &found);
    EXPECT_EQ(left, INVALID_HANDLE_VALUE);
    if (left != INVALID_HANDLE_VALUE) FindClose(left);
}

TEST(SearchWindow, ASupersededSearchGivesItsTabTheFindButtonBack) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"swsuper");
    const std::wstring a = dir / L"one.rez";
    stest::make_rez(a, {{"", L"hit.txt", "x"}});
    SearchWindow s(w.hwnd());
    s.import({a});
    s.type(IDC_S1_KEYWORD, L"hit");
    h4test::folder_answers = {dir.path()};
    s.select_tab(2);
    s.click(IDC_S2_BROWSE);
    // The folder is scanned on a thread of its own.
    ASSERT_TRUE(h4test::pump_until([&] { return IsWindowEnabled(s.item(IDC_S2_BROWSE)) != FALSE; }));
    ASSERT_EQ(SendMessageW(s.item(IDC_S2_ARCHIVES), LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S2_STATUS)), L"扫描到 1 个rez文件");
    s.type(IDC_S2_KEYWORD, L"hit");

    // Tab 1's search starts, and tab 2's starts before tab 1 could report back.
    s.select_tab(1);
    s.click(IDC_S1_FIND, false);
    s.select_tab(2);
    s.click(IDC_S2_FIND, false);
    EXPECT_FALSE(IsWindowEnabled(s.item(IDC_S2_FIND)));
    ASSERT_TRUE(s.wait_enabled(IDC_S2_FIND));
    h4test::pump(100);
    EXPECT_EQ(s.rows(IDC_S2_RESULTS), 1);
    EXPECT_FALSE(IsWindowVisible(s.item(IDC_S2_PROGRESS)));
    EXPECT_TRUE(IsWindowEnabled(s.item(IDC_S1_FIND)));
    EXPECT_EQ(s.rows(IDC_S1_RESULTS), 0);
}

// Like pump_until, but the time spent inside one message counts too: a window that handles
// a single message for minutes has not answered, however the condition looks afterwards.
bool answered_within(const std::function<bool()>& pred, DWORD timeout_ms = 20000) {
    const DWORD start = GetTickCount();
    const bool met = h4test::pump_until(pred, timeout_ms);
    return met && GetTickCount() - start <= timeout_ms;
}

// A click that goes through the thread's queue, behind whatever the window has yet to handle.
void post_click(HWND control, POINT at) {
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

// The search's result message, posted by the worker and not yet handled.
bool search_result_waiting(HWND dialog) {
    MSG msg;
    return PeekMessageW(&msg, dialog, rezui::WM_SEARCH_DONE, rezui::WM_SEARCH_DONE, PM_NOREMOVE) != FALSE;
}

// Handles every message but the search's result until the worker has posted it, so that the
// result stays in the queue however late it comes (a plain pump would handle it too).
bool wait_result_waiting(HWND dialog, DWORD timeout_ms = 20000) {
    const DWORD start = GetTickCount();
    while (!search_result_waiting(dialog)) {
        if (GetTickCount() - start > timeout_ms) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, rezui::WM_SEARCH_DONE - 1, PM_REMOVE) ||
               PeekMessageW(&msg, nullptr, rezui::WM_SEARCH_DONE + 1, 0xFFFFFFFF, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Ten thousand hits among twenty thousand entries: the rows are all there as soon as the
// search has ended, and 停止 and the tabs answer while they come.
TEST(SearchWindow, TenThousandHitsArriveWhileStopAndTabsAnswer) {
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    open_in_main_window(qvltest::fixture(L"app\\search20000\\engine.rez"));
    SearchWindow s(w);
    s.type(IDC_S0_KEYWORD, L"file1");
    EXPECT_FALSE(IsWindowEnabled(s.item(IDC_SEARCH_STOP)));

    // 停止 straight after 查找: the search says it was stopped, and its late result is dropped.
    s.click(IDC_S0_FIND, false);
    ASSERT_TRUE(IsWindowEnabled(s.item(IDC_SEARCH_STOP)));
    s.click(IDC_SEARCH_STOP);
    EXPECT_TRUE(IsWindowEnabled(s.item(IDC_S0_FIND)));
    wait_result_waiting(s.dialog, 3000);
    h4test::pump(100);
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S0_STATUS)), L"搜索已中止");
    EXPECT_EQ(s.rows(IDC_S0_RESULTS), 0);
    EXPECT_FALSE(IsWindowEnabled(s.item(IDC_SEARCH_STOP)));

    // A tab clicked behind the result is taken at once, and every hit is in the list.
    s.click(IDC_S0_FIND, false);
    ASSERT_TRUE(wait_result_waiting(s.dialog));
    HWND tabs = s.item(IDC_SEARCH_TABS);
    RECT tab_rc{};
    SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab_rc));
    post_click(tabs, {(tab_rc.left + tab_rc.right) / 2, (tab_rc.top + tab_rc.bottom) / 2});
    EXPECT_TRUE(answered_within([&] { return IsWindowVisible(s.item(IDC_S1_KEYWORD)) != FALSE; }));
    ASSERT_TRUE(s.wait_enabled(IDC_S0_FIND));
    EXPECT_EQ(rezui::get_window_text(s.item(IDC_S0_STATUS)), L"搜索完成，找到 10000 个结果");
    ASSERT_EQ(s.rows(IDC_S0_RESULTS), 10000);
    EXPECT_FALSE(IsWindowEnabled(s.item(IDC_SEARCH_STOP)));
    for (int row : {0, 4999, 9999}) {
        const std::string name = rez::to_lower_ascii(rez::to_utf8(s.cell(IDC_S0_RESULTS, row, 0)));
        EXPECT_EQ(name.rfind("file1", 0), 0u) << row << " " << name;
        EXPECT_EQ(s.cell(IDC_S0_RESULTS, row, 3), L"1 B") << row;
    }

    // The rows are live: a selection, the context menu over it, and a jump to a hit.
    s.select_tab(0);
    h4test::pump();
    HWND list = s.item(IDC_S0_RESULTS);
    SendMessageW(list, LVM_ENSUREVISIBLE, 9999, FALSE);
    h4test::menu_answer = 0;
    ListView_SetItemState(list, 9998, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(list, 9999, LVIS_SELECTED, LVIS_SELECTED);
    s.right_click_row(IDC_S0_RESULTS, 9999);
    ASSERT_GE(h4test::last_menu.size(), 2u);
    EXPECT_EQ(h4test::last_menu[0].second, L"解包选中");
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    const std::wstring last = s.cell(IDC_S0_RESULTS, 9999, 0);
    s.double_click_row(IDC_S0_RESULTS, 9999);
    int selected = -1;
    ASSERT_TRUE(h4test::pump_until([&] {
        selected = static_cast<int>(
            SendMessageW(rezui::app.list_view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        return selected >= 0;
    }));
    EXPECT_EQ(appprobe::item_text(selected), last);
}

TEST(SearchWindow, LocatingAHitInAnotherArchiveWaitsForItsOpen) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"swlocate");
    const std::wstring a = dir / L"one.rez";
    stest::make_rez(a, {{"Maps", L"tree.dat", "t"}, {"Maps", L"bush.dat", "b"}});
    SearchWindow s(w.hwnd());
    s.import({a});
    s.type(IDC_S1_KEYWORD, L"tree");
    s.click(IDC_S1_FIND);
    ASSERT_TRUE(s.wait_enabled(IDC_S1_FIND));
    ASSERT_EQ(s.rows(IDC_S1_RESULTS), 1);

    s.double_click_row(IDC_S1_RESULTS, 0);
    ASSERT_TRUE(h4test::pump_until([] {
        return rezui::app.archive_loaded && !rezui::app.busy && rez::to_lower_ascii(rez::to_utf8(rezui::app.current_folder)) == "maps";
    })) << rez::to_utf8(rezui::app.current_folder);
    const int selected = static_cast<int>(SendMessageW(rezui::app.list_view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    ASSERT_GE(selected, 0);
    EXPECT_EQ(rez::to_lower_ascii(rez::to_utf8(appprobe::item_text(selected))), "tree.dat");
}

}  // namespace
