// Questions asked for a window open in front of everything the program shows, owned by the
// window they block, which cannot be used until they are answered; a real key answers them.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/tools/pack_dialog.h"
#include "app/tools/search_window.h"
#include "box_watch.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "search_test_support.h"
#include "test_support.h"

namespace {

bool pack_finished(HWND d) { return IsWindowEnabled(GetDlgItem(d, IDC_PACK_CLOSE)) != FALSE; }

HWND main_for_picker = nullptr;
std::wstring folder_for_picker;

// The folder picker as a user meets it while looking at the main window: once it is
// answered, the main window is the one in front.
std::wstring pick_folder_then_look_at_main_window(HWND, const std::wstring&) {
    SetForegroundWindow(main_for_picker);
    BringWindowToTop(main_for_picker);
    h4test::pump_until([] { return GetForegroundWindow() == main_for_picker; }, 5000);
    return folder_for_picker;
}

void click_tab(HWND dialog, int tab) {
    HWND tabs = GetDlgItem(dialog, IDC_SEARCH_TABS);
    RECT rc{};
    SendMessageW(tabs, TCM_GETITEMRECT, tab, reinterpret_cast<LPARAM>(&rc));
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(tabs, WM_LBUTTONUP, 0, at);
    h4test::pump();
}

}  // namespace

// A pack ends while the main window holds unsaved edits: the question about them comes
// over the pack dialog, in front, and neither window can be used until it is answered.
TEST(QuestionsInFrontForeground, TheUnsavedEditsQuestionAfterAPackComesOverThePackDialog) {
    qvltest::ScratchDir dir(L"frontpack");
    ASSERT_TRUE(qvltest::write_text(dir / L"a.txt", "a"));
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    const std::wstring open = h4test::make_small_rez(dir, L"open.rez");
    ASSERT_TRUE(h4test::open_and_wait(open));
    rezui::app.unsaved_changes = true;
    rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
    HWND pack = nullptr;
    bool closed = false;
    dlgtest::drive({[&](HWND d) {
        pack = d;
        boxwatch::watch(L"有尚未保存的更改", {w.hwnd(), d}, {VK_ESCAPE}, IDCANCEL);
        h4test::pump_until([&] { return pack_finished(d) && boxwatch::seen.shown && !IsWindow(boxwatch::box_found); },
                           30000);
        closed = IsWindowEnabled(d) != FALSE;
        dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    rezui::run_pack_dialog(w.hwnd(), {dir / L"a.txt"});
    ASSERT_TRUE(boxwatch::seen.shown);
    EXPECT_NE(boxwatch::seen.text.find(L"打开“" + dir / L"a.rez" + L"”前保存这些更改吗？"), std::wstring::npos)
        << rez::to_utf8(boxwatch::seen.text);
    EXPECT_EQ(boxwatch::seen.owner, pack);
    EXPECT_TRUE(boxwatch::seen.in_front);
    EXPECT_TRUE(boxwatch::seen.above_ours);
    EXPECT_EQ(boxwatch::seen.enabled, (std::vector<bool>{false, false}));
    EXPECT_TRUE(boxwatch::seen.answered_by_key);
    // Esc kept the edits and the archive shown; the pack dialog took its keys back.
    EXPECT_TRUE(closed);
    EXPECT_TRUE(rez::file_exists(dir / L"a.rez"));
    EXPECT_TRUE(rezui::app.unsaved_changes);
    EXPECT_EQ(rezui::app.archive.path, open);
    EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
}

// The search window's 解包 ends while the user looks at the main window: its question comes
// over the main window, blocks the search window alone, and gives it back once answered.
TEST(QuestionsInFrontForeground, TheSearchUnpackQuestionComesOverTheMainWindow) {
    qvltest::ScratchDir dir(L"frontsearch");
    const std::wstring archive = dir / L"one.rez", out = dir / L"out";
    stest::make_rez(archive, {{"", L"hit.txt", "x"}});
    CreateDirectoryW(out.c_str(), nullptr);
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    rezui::show_search_window(w.hwnd());
    HWND search = rezui::current_modeless_dialog;
    ASSERT_TRUE(search);
    click_tab(search, 1);
    h4test::open_many_answer = {archive};
    SendMessageW(GetDlgItem(search, IDC_S1_ADD), BM_CLICK, 0, 0);
    SetDlgItemTextW(search, IDC_S1_KEYWORD, L"hit");
    SendMessageW(GetDlgItem(search, IDC_S1_FIND), BM_CLICK, 0, 0);
    HWND results = GetDlgItem(search, IDC_S1_RESULTS);
    ASSERT_TRUE(h4test::pump_until([&] {
        return IsWindowEnabled(GetDlgItem(search, IDC_S1_FIND)) && SendMessageW(results, LVM_GETITEMCOUNT, 0, 0) == 1;
    }));

    rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
    main_for_picker = w.hwnd();
    folder_for_picker = out;
    rezui::ui_seams.pick_folder = pick_folder_then_look_at_main_window;
    h4test::menu_answer = IDM_SEARCH_UNPACK_ALL;
    // Tab from 是 to 否, Enter presses it.
    boxwatch::watch(L"是否打开目标文件夹？", {search, w.hwnd()}, {VK_TAB, VK_RETURN}, IDNO);
    RECT row{};
    row.left = LVIR_LABEL;
    SendMessageW(results, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    // The list view may wait for the button's release inside its button-down handler.
    PostMessageW(results, WM_RBUTTONUP, 0, at);
    SendMessageW(results, WM_RBUTTONDOWN, MK_RBUTTON, at);
    ASSERT_TRUE(h4test::pump_until([] { return boxwatch::seen.shown && !IsWindow(boxwatch::box_found); }, 30000));
    EXPECT_EQ(boxwatch::seen.owner, search);
    EXPECT_TRUE(boxwatch::seen.in_front);
    EXPECT_TRUE(boxwatch::seen.above_ours);
    EXPECT_EQ(boxwatch::seen.enabled, (std::vector<bool>{false, true}));
    // Answered (by the keys, or by its 否 for the test), it gives the search window back.
    EXPECT_TRUE(IsWindowEnabled(search));
    EXPECT_TRUE(h4test::shell_launches.empty());
    EXPECT_EQ(qvltest::read_text(out + L"\\hit.txt"), "x");
    SendMessageW(search, WM_CLOSE, 0, 0);
    h4test::pump();
}
