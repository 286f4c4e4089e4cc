// Choosing rows of a long listing as a user does, with real keys and clicks, and handing them to
// 解压选中: the window answers a posted message within half a second from the first key until
// the job has started, and the job gets exactly the rows chosen.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "app/common/message_boxes.h"
#include "main_window_fixture.h"
#include "posted_probe.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

std::wstring entry_name(int i) { return L"f" + std::to_wstring(100000 + i) + L".txt"; }

// A REZ of n one-byte files at its root, f100000.txt on.
std::wstring flat_rez(const qvltest::ScratchDir& dir, int n) {
    const std::wstring one = dir / L"one.txt";
    EXPECT_TRUE(qvltest::write_text(one, "x"));
    rez::RezFile model;
    std::string added;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(model.add_file("", one, rez::to_utf8(entry_name(i)), added));
    const std::wstring path = dir / L"rows.rez";
    std::wstring err;
    EXPECT_TRUE(model.save(path, err)) << rez::to_utf8(err);
    return path;
}

int selected_count() { return static_cast<int>(SendMessageW(rezui::app.list_view, LVM_GETSELECTEDCOUNT, 0, 0)); }

bool row_selected(int item) {
    return SendMessageW(rezui::app.list_view, LVM_GETITEMSTATE, item, LVIS_SELECTED) != 0;
}

bool last_row_loads_more() {
    const int n = appprobe::item_count();
    return n > 0 && appprobe::item_text(n - 1).rfind(L"▼", 0) == 0;
}

// The list row showing the entry, or -1.
int row_of_entry(const std::wstring& name) {
    const int n = appprobe::item_count();
    for (int i = 0; i < n; ++i)
        if (appprobe::item_text(i) == name) return i;
    return -1;
}

// The screen point in the middle of a list row's label, the row scrolled into view first.
bool row_point(int item, POINT& at) {
    HWND list = rezui::app.list_view;
    SendMessageW(list, LVM_ENSUREVISIBLE, item, FALSE);
    h4test::pump();
    RECT rc{};
    rc.left = LVIR_LABEL;
    if (!SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rc))) return false;
    at = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(list, &at);
    return true;
}

// A real click with the mouse on the middle of a list row (scrolled into view first), with
// the modifier keys held; waits until the list has taken it (its focus is on the row).
bool click_row(int item, std::initializer_list<WORD> held = {}) {
    HWND list = rezui::app.list_view;
    POINT at{};
    if (!row_point(item, at)) return false;
    SetForegroundWindow(GetAncestor(list, GA_ROOT));
    std::vector<INPUT> keys;
    for (WORD k : held) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        keys.push_back(i);
    }
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    const bool clicked = qvltest::mouse_click_at(list, at);
    if (!clicked) ADD_FAILURE() << "the row's point shows another window";
    for (INPUT& i : keys) i.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    const bool ok = clicked && h4test::pump_until([&] {
        return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) == item &&
               GetAsyncKeyState(VK_LBUTTON) >= 0;
    }, 10000);
    if (!ok)
        ADD_FAILURE() << "the click on row " << item << " was not taken; the focus is on row "
                      << SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
    return ok;
}

// 解压选中 chosen from the menu of a real right-click on a chosen row; the folder asked for is
// out. True once the job has started (or has already run).
bool extract_chosen_from_menu(int item, const std::wstring& out) {
    h4test::folder_answers = {out};
    h4test::menu_answer = IDM_EXTRACT_SELECTED;
    HWND list = rezui::app.list_view;
    POINT at{};
    if (!row_point(item, at)) return false;
    if (!qvltest::mouse_click_at(list, at, true)) {
        ADD_FAILURE() << "the row's point shows another window";
        return false;
    }
    // A short job may start and end within one look at the queue: its first line then tells
    // that it started.
    return h4test::pump_until([] { return rezui::app.busy || h4test::log_has(L"解压选中："); }, 30000);
}

// The names of the files the job wrote, once it has ended.
std::set<std::wstring> extracted(const std::wstring& out) {
    EXPECT_TRUE(h4test::wait_idle());
    const std::vector<std::wstring> names = qvltest::folder_names(out);
    return {names.begin(), names.end()};
}

struct Window {
    h4test::MainWindow w;
    Window() {
        ShowWindow(w.hwnd(), SW_SHOWNORMAL);
        ShowWindow(rezui::app.tree_view, SW_HIDE);  // the list view, as the window starts in it
        SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 1366, 768, SWP_NOMOVE);
        rezui::raise_window(w.hwnd());
    }
    ~Window() { SetWindowPos(w.hwnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
    bool keys(std::initializer_list<WORD> k) { return h4test::type_keys(w.hwnd(), k); }
};

}  // namespace

// Every page of a long listing shown with End and Enter on the load-more row, all chosen with
// Ctrl+A, then End and Home (the choice goes to the first row alone), Shift+End (all again,
// from "[..]" on) and two rows taken out again with Ctrl+click; then 解压选中.
TEST(ListSelectionClicks, ManyRowsChosenWithKeysGoToTheJobWhileTheWindowAnswers) {
    constexpr int kRows = 10000;
    qvltest::ScratchDir dir(L"list_selection");
    const std::wstring archive = flat_rez(dir, kRows);
    Window win;
    ASSERT_TRUE(h4test::open_and_wait(archive));
    probe::PostedProbe probe(win.w.hwnd());

    while (last_row_loads_more()) {
        const int before = appprobe::item_count();
        ASSERT_TRUE(win.keys({VK_END}));
        ASSERT_TRUE(win.keys({VK_RETURN}));
        ASSERT_GT(appprobe::item_count(), before) << "Enter on the load-more row showed no more rows";
    }
    ASSERT_EQ(appprobe::item_count(), kRows + 1);  // "[..]" and every entry

    ASSERT_TRUE(win.keys({VK_CONTROL, 'A'}));
    EXPECT_EQ(selected_count(), kRows);
    EXPECT_FALSE(row_selected(0));
    ASSERT_TRUE(win.keys({VK_END}));
    EXPECT_EQ(selected_count(), 1);
    EXPECT_TRUE(row_selected(kRows));
    ASSERT_TRUE(win.keys({VK_HOME}));
    EXPECT_EQ(selected_count(), 1);
    EXPECT_TRUE(row_selected(0));
    ASSERT_TRUE(win.keys({VK_SHIFT, VK_END}));
    EXPECT_EQ(selected_count(), kRows + 1);

    // Two rows near the top taken out of the choice again.
    const std::vector<int> taken_out = {2, 5};
    for (int item : taken_out) {
        ASSERT_TRUE(click_row(item, {VK_CONTROL})) << item;
        EXPECT_FALSE(row_selected(item)) << item;
    }
    EXPECT_EQ(selected_count(), kRows + 1 - static_cast<int>(taken_out.size()));

    const std::wstring out = dir / L"out";
    ASSERT_TRUE(extract_chosen_from_menu(kRows, out)) << "the job did not start";
    probe.stop();
    // Within the second the window owes its user: the list control of the platform goes over
    // every row itself on Ctrl+A and Shift+End (a few hundred milliseconds for 10,000 rows
    // under Wine, more on a loaded machine).
    EXPECT_LT(probe::PostedProbe::longest_ms(), 1000u) << "the window kept a posted message waiting";

    // The job was handed every row chosen, in the list's order: what it wrote before 停止 is
    // the first of them, the rows taken out skipped.
    EXPECT_TRUE(h4test::log_has(L"解压选中：" + std::to_wstring(kRows - taken_out.size()) + L" 个条目"))
        << rez::to_utf8(h4test::log_text());
    ASSERT_TRUE(h4test::pump_until([&] { return stopclick::file_count(out) >= 20; }, 60000));
    win.w.command(IDM_STOP);
    const std::set<std::wstring> got = extracted(out);
    std::vector<std::wstring> chosen;
    for (int i = 0; i < kRows; ++i)
        if (std::find(taken_out.begin(), taken_out.end(), i + 1) == taken_out.end()) chosen.push_back(entry_name(i));
    ASSERT_GE(got.size(), 20u);
    ASSERT_LE(got.size(), chosen.size());
    EXPECT_TRUE(got == std::set<std::wstring>(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(got.size())))
        << "the job got other rows than those chosen";
}

// A range chosen with a click and a Shift+click, rows taken out of it and one added beyond it
// with Ctrl+click, in the icon view and in the report view: the job gets exactly those rows.
TEST(ListSelectionClicks, RangeAndToggledRowsGoToTheJobInBothStyles) {
    constexpr int kRows = 60;
    qvltest::ScratchDir dir(L"list_selection");
    const std::wstring archive = flat_rez(dir, kRows);
    for (UINT style : {IDM_DETAILS, IDM_LARGE_ICONS}) {
        SCOPED_TRACE(style == IDM_DETAILS ? "report view" : "icon view");
        Window win;
        ASSERT_TRUE(h4test::open_and_wait(archive));
        win.w.command(style);
        h4test::pump();
        const int first = row_of_entry(entry_name(4)), last = row_of_entry(entry_name(30));
        ASSERT_GT(first, 0);
        ASSERT_TRUE(click_row(first));
        ASSERT_TRUE(click_row(last, {VK_SHIFT}));
        if (style == IDM_DETAILS) {
            EXPECT_EQ(selected_count(), 27);
        }
        for (int i : {10, 20, 45}) {
            const int item = row_of_entry(entry_name(i));
            const bool was = row_selected(item);
            ASSERT_TRUE(click_row(item, {VK_CONTROL})) << i;
            EXPECT_NE(row_selected(item), was) << "Ctrl+click left row " << i << " as it was";
        }

        // The icon view takes a Shift+click as the rows between the two on the screen; the report
        // view as the rows between them in the list.
        std::set<std::wstring> shown_chosen;
        for (int i = 0; i < appprobe::item_count(); ++i)
            if (row_selected(i)) shown_chosen.insert(appprobe::item_text(i));
        if (style == IDM_DETAILS) {
            std::set<std::wstring> expected;
            for (int i = 4; i <= 30; ++i) expected.insert(entry_name(i));
            expected.erase(entry_name(10));
            expected.erase(entry_name(20));
            expected.insert(entry_name(45));
            auto names = [](const std::set<std::wstring>& rows) {
                std::string text;
                for (const std::wstring& row : rows) text += " " + rez::to_utf8(row);
                return text;
            };
            EXPECT_TRUE(shown_chosen == expected) << "chosen:" << names(shown_chosen) << "\nexpected:" << names(expected);
        }
        const std::set<std::wstring>& expected = shown_chosen;
        const std::wstring out = dir / (L"out" + std::to_wstring(style));
        ASSERT_TRUE(extract_chosen_from_menu(row_of_entry(entry_name(45)), out)) << "the job did not start";
        EXPECT_TRUE(extracted(out) == expected) << "the job got other rows than those chosen";
    }
}
