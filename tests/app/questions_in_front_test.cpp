// Questions asked for a window open in front of everything the program shows, owned by the
// window they block, which cannot be used until they are answered; a real key answers them.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/common/message_boxes.h"
#include "app/operations/open_save/handover_queue.h"
#include "app/tools/pack/pack_dialog.h"
#include "app/tools/search/search_window.h"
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

// The message boxes of this thread that are up.
std::vector<HWND> boxes_up() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            if (IsWindowVisible(window) && GetDlgItem(window, 0xFFFF) && !boxwatch::box_text(window).empty())
                reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Answers the boxes as a user meets them, one key each once the box is in front: 是 to the
// question about the edits, OK to the failure, Esc to the question that comes again.
struct OneBoxAtATime {
    static inline int step = 0;
    static inline HWND answered = nullptr;
    static inline DWORD first_seen = 0;
    static inline std::vector<std::wstring> shown;  // each box, in the order it came up
    static inline std::vector<size_t> others_up;    // the other boxes up when it came
    static inline std::vector<bool> in_front;        // whether it was in front when answered
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        if (answered && IsWindow(answered) && IsWindowVisible(answered)) return;
        answered = nullptr;
        const std::vector<HWND> up = boxes_up();
        if (up.empty() || step >= 3) return;
        HWND box = up.front();
        for (HWND b : up)
            if (GetForegroundWindow() == b) box = b;
        const std::wstring text = boxwatch::box_text(box);
        const bool question = text.find(L"有尚未保存的更改") != std::wstring::npos;
        const bool failure = text.find(L"归档已在程序外被删除") != std::wstring::npos;
        if (!(step == 0 && question) && !(step == 1 && failure) && !(step == 2 && question)) return;
        if (!first_seen) first_seen = GetTickCount();
        // The time the window system takes to bring a box forward; one still behind then stays so.
        const bool front = GetForegroundWindow() == box && boxwatch::top_window_of_ours() == box;
        if (!front && GetTickCount() - first_seen < 3000) return;
        first_seen = 0;
        in_front.push_back(front);
        answered = box;
        SetForegroundWindow(box);
        boxwatch::press({step == 2 ? static_cast<WORD>(VK_ESCAPE) : static_cast<WORD>(VK_RETURN)});
        ++step;
    }
};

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

// The archive open with unsaved edits is deleted by another program; a pack handed over ends
// and its archive is to be opened: the question about the edits comes, 是 tries the save,
// which fails. Its failure box comes alone, in front; once it is answered the question comes
// again, once, in front, and nothing else is left waiting behind it.
TEST(QuestionsInFrontForeground, AFailedSaveBeforeAnOpenShowsOneBoxAtATime) {
    qvltest::ScratchDir dir(L"frontfail");
    ASSERT_TRUE(qvltest::write_text(dir / L"a.txt", "a"));
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    const std::wstring open = h4test::make_small_rez(dir, L"open.rez");
    ASSERT_TRUE(h4test::open_and_wait(open));
    rezui::app.unsaved_changes = true;
    ASSERT_TRUE(DeleteFileW(open.c_str()));
    rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
    OneBoxAtATime::step = 0;
    OneBoxAtATime::answered = nullptr;
    OneBoxAtATime::first_seen = 0;
    OneBoxAtATime::shown.clear();
    OneBoxAtATime::others_up.clear();
    OneBoxAtATime::in_front.clear();
    static std::vector<HWND> seen_boxes;
    seen_boxes.clear();
    rezui::DialogBoxWatch watch([](HWND box) {
        const std::wstring text = boxwatch::box_text(box);
        if (text.empty() || std::find(seen_boxes.begin(), seen_boxes.end(), box) != seen_boxes.end()) return;
        seen_boxes.push_back(box);
        size_t others = 0;
        for (HWND b : boxes_up()) others += b != box;
        OneBoxAtATime::shown.push_back(text);
        OneBoxAtATime::others_up.push_back(others);
    });
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, OneBoxAtATime::tick);
    bool settled = false;
    dlgtest::drive({[&](HWND d) {
        settled = h4test::pump_until(
            [&] {
                return pack_finished(d) && OneBoxAtATime::step == 3 && boxes_up().empty() && !rezui::app.busy &&
                       !rezui::hand_over_waiting();
            },
            40000);
        // Boxes left behind are closed, so that the test ends.
        for (int round = 0; !settled && round < 100 && (!boxes_up().empty() || round < 10); ++round) {
            for (HWND b : boxes_up()) PostMessageW(b, WM_COMMAND, IDCANCEL, 0);
            h4test::pump(50);
        }
        dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    rezui::run_pack_dialog(w.hwnd(), {dir / L"a.txt"});
    KillTimer(nullptr, timer);
    EXPECT_TRUE(settled) << "boxes answered: " << OneBoxAtATime::step;
    ASSERT_EQ(OneBoxAtATime::shown.size(), 3u);
    EXPECT_NE(OneBoxAtATime::shown[0].find(L"有尚未保存的更改"), std::wstring::npos);
    EXPECT_NE(OneBoxAtATime::shown[1].find(L"归档已在程序外被删除"), std::wstring::npos);
    EXPECT_NE(OneBoxAtATime::shown[2].find(L"有尚未保存的更改"), std::wstring::npos);
    EXPECT_EQ(OneBoxAtATime::others_up, (std::vector<size_t>{0, 0, 0}));
    EXPECT_EQ(OneBoxAtATime::in_front, (std::vector<bool>{true, true, true}));
    // Esc kept the edits and the archive shown.
    EXPECT_TRUE(rezui::app.unsaved_changes);
    EXPECT_EQ(rezui::app.archive.path, open);
    EXPECT_TRUE(IsWindowEnabled(w.hwnd()));
}
