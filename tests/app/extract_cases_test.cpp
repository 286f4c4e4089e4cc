// The table of extraction cases (tests/extract_cases.h) driven through the main program's
// roads as the user meets them: the toolbar's 解压到, 解压选中 of every row from the list's
// menu, a drag of every row onto the desktop, and the search window's 解包全部. Each driver
// only does what the user does and gathers what the program told; the table says what had
// to be written and told.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/operations/drops/drag_out.h"
#include "app/operations/drops/drop_target.h"
#include "app/tools/search/search_window.h"
#include "extract_case_window.h"
#include "main_window_fixture.h"
#include "shell_like_windows.h"

namespace {

using qvltest::ExtractCase;
using qvltest::RoadTold;

void select_every_row() {
    appprobe::select_none();
    for (int i = 0; i < appprobe::item_count(); ++i) appprobe::set_item_state(i, LVIS_SELECTED, LVIS_SELECTED);
}

POINT row_point(HWND list, int item) {
    SendMessageW(list, LVM_ENSUREVISIBLE, item, FALSE);
    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
    return POINT{r.left + 4, (r.top + r.bottom) / 2};
}

// A right click on a row of list, answered in its menu with command.
void right_click_row(HWND list, int item, UINT command) {
    h4test::menu_answer = command;
    const POINT p = row_point(list, item);
    // The list view may wait for the button's release inside its button-down handler.
    PostMessageW(list, WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    SendMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    h4test::pump();
}

// ---- the roads -----------------------------------------------------------------------

HWND stop_button() { return rezui::app.cancel_button; }

RoadTold extract_to(const ExtractCase& c, const std::wstring& archive, const std::wstring& target) {
    h4test::MainWindow w;
    EXPECT_TRUE(h4test::open_and_wait(archive));
    h4test::boxes.clear();
    h4test::folder_answers = {target};
    h4test::CaseStopClick stop(c, target, w.hwnd(), stop_button);
    h4test::click_toolbar(IDM_EXTRACT_ALL);
    EXPECT_TRUE(h4test::wait_idle());
    stop.expect_clicked();
    return h4test::told_by_window();
}

RoadTold extract_selected_rows(const ExtractCase& c, const std::wstring& archive, const std::wstring& target) {
    h4test::MainWindow w;
    EXPECT_TRUE(h4test::open_and_wait(archive));
    h4test::boxes.clear();
    h4test::folder_answers = {target};
    select_every_row();
    h4test::CaseStopClick stop(c, target, w.hwnd(), stop_button);
    right_click_row(rezui::app.list_view, 0, IDM_EXTRACT_SELECTED);
    EXPECT_TRUE(h4test::wait_idle());
    stop.expect_clicked();
    return h4test::told_by_window();
}

// Every row pressed, moved and released over the desktop: the files land in its folder.
RoadTold drag_onto_desktop(const ExtractCase& c, const std::wstring& archive, const std::wstring& desktop_files) {
    OleInitialize(nullptr);
    RoadTold told;
    {
        h4test::MainWindow w;
        rezui::drag_state = rezui::DragOutState{};
        EXPECT_TRUE(h4test::open_and_wait(archive));
        h4test::boxes.clear();
        shelltest::ShellChain desktop(L"Progman", true, true);
        EXPECT_TRUE(shelltest::point_at(desktop.list));
        h4test::CaseStopClick stop(c, desktop_files, w.hwnd(), stop_button);
        HWND list = rezui::app.list_view;
        const POINT at = row_point(list, 0);
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        select_every_row();
        SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 6, at.y));
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x + 6, at.y));
        EXPECT_TRUE(h4test::wait_idle());
        stop.expect_clicked();
        told = h4test::told_by_window();
        // A drag has no box: its log and status tell.
        if (h4test::log_has(L"拖出：完成")) told.done = true;
        if (h4test::log_has(L"拖出：提取失败")) told.failure = true;
        rezui::drag_state = rezui::DragOutState{};
    }
    OleUninitialize();
    return told;
}

// The search window's 解包全部 of every hit: the case's files all carry ids that one search
// by id finds.
RoadTold unpack_every_hit(const ExtractCase& c, const std::wstring& archive, const std::wstring& target) {
    h4test::MainWindow w;
    EXPECT_TRUE(h4test::open_and_wait(archive));
    w.command(IDM_FIND);
    const HWND dialog = rezui::current_modeless_dialog;
    auto click = [dialog](int id) {
        HWND button = GetDlgItem(dialog, id);
        RECT rc{};
        GetClientRect(button, &rc);
        const LPARAM at = MAKELPARAM(rc.right / 2, rc.bottom / 2);
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(button, WM_LBUTTONUP, 0, at);
        h4test::pump();
    };
    if (SendDlgItemMessageW(dialog, IDC_S0_ID, BM_GETCHECK, 0, 0) != BST_CHECKED) click(IDC_S0_ID);
    HWND keyword = GetDlgItem(dialog, IDC_S0_KEYWORD);
    SendMessageW(keyword, EM_SETSEL, 0, -1);
    SendMessageW(keyword, WM_CHAR, VK_BACK, 0);
    for (wchar_t c : std::to_wstring(qvltest::kCaseIdBase / 10)) SendMessageW(keyword, WM_CHAR, c, 1);
    click(IDC_S0_FIND);
    EXPECT_TRUE(h4test::pump_until([&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_S0_FIND)) != FALSE; }));
    HWND results = GetDlgItem(dialog, IDC_S0_RESULTS);
    EXPECT_GT(SendMessageW(results, LVM_GETITEMCOUNT, 0, 0), 0);
    h4test::boxes.clear();
    h4test::folder_answers = {target};
    h4test::box_answer = IDNO;  // not the folder opened
    ListView_SetItemState(results, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The search window aside, so the main window's 停止 is in sight, as a user would put it.
    if (c.stop) {
        RECT button{}, own{};
        GetWindowRect(rezui::app.cancel_button, &button);
        GetWindowRect(dialog, &own);
        const int left = button.right + 8, top = std::max<int>(0, button.top - (own.bottom - own.top) / 2);
        SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    h4test::CaseStopClick stop(c, target, w.hwnd(), stop_button);
    right_click_row(results, 0, IDM_SEARCH_UNPACK_ALL);
    EXPECT_TRUE(h4test::wait_idle());
    stop.expect_clicked();
    RoadTold told = h4test::told_by_window();
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    h4test::pump();
    return told;
}

TEST(ExtractCases, TableIsRead) {
    ASSERT_GE(qvltest::extract_cases().size(), 9u);
    for (const ExtractCase& c : qvltest::extract_cases()) {
        EXPECT_FALSE(c.members.empty()) << c.name;
        EXPECT_FALSE(c.expect.empty()) << c.name;
    }
}

// The roads that read every format, one test case per format and part of the table.
class ExtractCasesIn : public ::testing::TestWithParam<qvltest::FormatPart> {
protected:
    qvltest::RoadScope scope() const { return qvltest::scope_of(GetParam()); }
};

TEST_P(ExtractCasesIn, ToolbarExtractTo) {
    qvltest::ScratchDir dir(L"xcto");
    qvltest::drive_cases(dir.path(), scope(), extract_to);
}

TEST_P(ExtractCasesIn, ExtractSelectedRows) {
    qvltest::ScratchDir dir(L"xcsel");
    qvltest::drive_cases(dir.path(), scope(), extract_selected_rows);
}

INSTANTIATE_TEST_SUITE_P(Format, ExtractCasesIn, qvltest::every_format_part(), qvltest::format_part_name);

// The search window reads REZ only: its cases are driven in two halves, one test case each.
class ExtractCasesHalf : public ::testing::TestWithParam<int> {};

TEST_P(ExtractCasesHalf, SearchWindowUnpacksEveryHit) {
    qvltest::ScratchDir dir(L"xcfind");
    qvltest::RoadScope scope;
    scope.formats = {"rez"};
    scope.flat = true;
    scope.part = GetParam();
    scope.parts = 2;
    qvltest::drive_cases(dir.path(), scope, unpack_every_hit);
}

INSTANTIATE_TEST_SUITE_P(Half, ExtractCasesHalf, ::testing::Range(0, 2));
// Another program creates files in the target while 解压到 and 解压选中 write: its files keep
// their bytes and the members go under the next free numbers, said in the run's words.
TEST(ExtractCases, NamesTakenWhileTheRunWrites) {
    qvltest::RoadScope scope;
    scope.appears = true;
    qvltest::ScratchDir to(L"xcappearto"), selected(L"xcappearsel");
    qvltest::drive_cases(to.path(), scope, extract_to);
    qvltest::drive_cases(selected.path(), scope, extract_selected_rows);
}

// The cases whose target lies on a nearly full disk, through 解压到 and 解压选中.
TEST(DiskFullExtractCases, ToolbarExtractToAndSelectedRows) {
    qvltest::RoadScope scope;
    scope.full_disk = qvltest::full_disk_folder();
    if (scope.full_disk.empty()) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    qvltest::ScratchDir dir(L"xcfull");
    qvltest::drive_cases(dir.path(), scope, extract_to);
    qvltest::drive_cases(dir.path(), scope, extract_selected_rows);
}

std::wstring desktop_folder() {
    wchar_t buf[MAX_PATH] = {};
    return SHGetSpecialFolderPathW(nullptr, buf, CSIDL_DESKTOPDIRECTORY, FALSE) ? buf : L"";
}

// The first names below the target that a case writes or prepares.
std::vector<std::wstring> case_top_names(const qvltest::ExtractCase& c) {
    std::vector<std::wstring> names;
    auto add = [&names](const std::string& path) {
        const std::wstring top = rez::from_utf8(path.substr(0, path.find('/')));
        // Only a plain name of the target itself: never one that could reach out of it.
        const bool plain = top.find_first_of(L"\\:*?\"<>|") == std::wstring::npos &&
                           top.find_first_not_of(L". ") != std::wstring::npos;
        if (plain && std::find(names.begin(), names.end(), top) == names.end()) names.push_back(top);
    };
    for (const auto& m : c.members) add(m.first);
    for (const auto* files : {&c.user, &c.expect, &c.flat})
        for (const auto& f : *files) add(f.first);
    return names;
}

// The desktop is shared: what lay there before the drag is left out of the check, and what
// the case put there is taken away again.
void drag_cases(const wchar_t* tag, bool stop, const qvltest::RoadScope& scope = {}) {
    qvltest::ScratchDir dir(tag);
    const std::wstring desktop = desktop_folder();
    ASSERT_FALSE(desktop.empty());
    const qvltest::SmallChunks chunks(stop);
    int index = -1;
    for (const ExtractCase& c : qvltest::extract_cases()) {
        if (++index % scope.parts != scope.part) continue;
        if (c.full_disk) continue;  // the desktop does not lie on a full disk
        if (!c.appears.empty()) continue;
        if (c.stop != stop) continue;
        for (const std::string& format : c.formats) {
            if (std::find(scope.formats.begin(), scope.formats.end(), format) == scope.formats.end()) continue;
            SCOPED_TRACE(c.name + "." + format);
            const std::wstring archive = qvltest::case_archive(c, format, dir.path());
            // What a killed run of this case left on the desktop would pass for the user's
            // own files: the names the case writes are cleared first.
            for (const std::wstring& name : case_top_names(c)) {
                qvltest::ScratchDir::remove_tree(desktop + L"\\" + name);
                SetFileAttributesW((desktop + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW((desktop + L"\\" + name).c_str());
            }
            const std::map<std::string, std::string> before = qvltest::files_below(desktop);
            const std::vector<std::wstring> names_before = qvltest::folder_names(desktop);
            ASSERT_NO_FATAL_FAILURE(qvltest::prepare_target(c, desktop));
            const RoadTold told = drag_onto_desktop(c, archive, desktop);
            qvltest::check_case(c, desktop, told, false, before);
            qvltest::release_target(c, desktop);
            for (const std::wstring& name : qvltest::folder_names(desktop)) {
                if (std::find(names_before.begin(), names_before.end(), name) != names_before.end()) continue;
                qvltest::ScratchDir::remove_tree(desktop + L"\\" + name);
                DeleteFileW((desktop + L"\\" + name).c_str());
            }
        }
    }
}

class ExtractCasesPointerIn : public ::testing::TestWithParam<qvltest::FormatPart> {};

TEST_P(ExtractCasesPointerIn, DragOntoTheDesktop) { drag_cases(L"xcdrag", false, qvltest::scope_of(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Format, ExtractCasesPointerIn, qvltest::every_format_part(), qvltest::format_part_name);

// A stop clicked inside a large member, on every road of the main window (a test case each):
// 解压到, 解压选中 and the search window's 解包全部 (a job of the main window, stopped by its 停止).
TEST(ExtractCasesClicks, StopInsideALargeMemberOfExtractTo) {
    qvltest::ScratchDir dir(L"xcstop");
    qvltest::RoadScope scope;
    scope.stop = true;
    qvltest::drive_cases(dir.path(), scope, extract_to);
}

TEST(ExtractCasesClicks, StopInsideALargeMemberOfExtractSelectedRows) {
    qvltest::ScratchDir dir(L"xcstop");
    qvltest::RoadScope scope;
    scope.stop = true;
    qvltest::drive_cases(dir.path(), scope, extract_selected_rows);
}

TEST(ExtractCasesClicks, StopInsideALargeMemberOfSearchWindowUnpackEveryHit) {
    qvltest::ScratchDir dir(L"xcstop");
    qvltest::RoadScope scope;
    scope.stop = true;
    scope.formats = {"rez"};
    scope.flat = true;
    qvltest::drive_cases(dir.path(), scope, unpack_every_hit);
}

TEST(ExtractCasesPointer, StopClicksInsideALargeMemberOfADrag) { drag_cases(L"xcdragstop", true); }

}  // namespace
