// A file and a folder of one name side by side in one archive (file "a" and folder "a"
// holding inner.txt, in a REZ, a ZIP and a 7z): every lookup by name finds the kind that was
// meant. A double click on the folder's row enters it, one on the file's row previews the
// file, the search window's 解包全部 finds a hit below the folder, and the roads that act on
// the selected rows (解压选中, drag-out, 删除) take the entry of the row clicked and leave
// its twin as it was.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/operations/drops/drag_out.h"
#include "app/operations/drops/drop_target.h"
#include "archive/extract/member_extract.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive/zip/zip_writer.h"
#include "main_window_fixture.h"
#include "resources/resource.h"
#include "shell_like_windows.h"
#include "test_support.h"

namespace {

using h4test::MainWindow;

bool ends_with(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The archive at dir\name: the file twin ("file a") first, then the folder twin with
// inner.txt.
std::wstring make_twins(const qvltest::ScratchDir& dir, const std::wstring& name, const std::string& twin = "a") {
    const std::wstring path = dir / name;
    std::wstring err;
    if (ends_with(name, L".zip") || ends_with(name, L".7z")) {
        const std::string file = "file a", inner = "inner text";
        std::vector<rez::ArchiveItem> items;
        items.emplace_back(twin, std::vector<uint8_t>(file.begin(), file.end()));
        items.emplace_back(twin + "/inner.txt", std::vector<uint8_t>(inner.begin(), inner.end()));
        if (ends_with(name, L".zip"))
            EXPECT_TRUE(rez::zip_create(path, rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
        else
            EXPECT_TRUE(rez::sevenzip_create(path, rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
        return path;
    }
    // The model refuses to make such a pair; an archive written elsewhere may hold one.
    EXPECT_TRUE(qvltest::write_text(dir / rez::from_utf8(twin), "file a"));
    EXPECT_TRUE(qvltest::write_text(dir / L"inner.txt", "inner text"));
    rez::RezFile model(path);
    std::string out;
    EXPECT_TRUE(model.add_file("", dir / rez::from_utf8(twin), out));
    EXPECT_TRUE(model.create_directory("folder", out));
    EXPECT_TRUE(model.add_file("folder", dir / L"inner.txt", out));
    for (rez::Entry& e : model.root.children)
        if (e.is_dir) e.name = twin;
    EXPECT_TRUE(model.save(path, err)) << rez::to_utf8(err);
    return path;
}

// The list row showing name as a folder (or as a file).
int row_of(const std::wstring& name, bool folder) {
    for (int i = 0; i < appprobe::item_count(); ++i) {
        const rezui::ListRow* row = rezui::row_of_item(i);
        if (row && !row->is_parent_row && row->is_dir == folder && appprobe::item_text(i) == name) return i;
    }
    return -1;
}

// A double click of the left button on a row's name, as the list view gets it.
void double_click_row(int item) {
    HWND list = rezui::app.list_view;
    RECT rc{};
    rc.left = LVIR_LABEL;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rc)));
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    h4test::select_none();
    appprobe::set_item_state(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    h4test::pump();
}

bool list_shows(const std::wstring& name) {
    for (int i = 0; i < appprobe::item_count(); ++i)
        if (appprobe::item_text(i) == name) return true;
    return false;
}

const wchar_t* const kArchives[] = {L"twins.rez", L"twins.zip"};

TEST(FileAndFolder, ADoubleClickOnTheFolderEntersItAndOneOnTheFilePreviewsIt) {
    for (const wchar_t* name : kArchives) {
        SCOPED_TRACE(rez::to_utf8(name));
        qvltest::ScratchDir dir(L"twinkinds");
        const std::wstring path = make_twins(dir, name);
        MainWindow w;
        ASSERT_TRUE(h4test::open_and_wait(path));
        ASSERT_GE(row_of(L"a", false), 0);
        const int folder_row = row_of(L"a", true);
        ASSERT_GE(folder_row, 0);

        double_click_row(folder_row);
        EXPECT_EQ(rezui::app.current_folder, L"a");
        EXPECT_TRUE(list_shows(L"inner.txt"));

        rezui::navigate_vdir(L"");
        double_click_row(row_of(L"a", false));
        ASSERT_TRUE(appprobe::wait_preview());
        EXPECT_EQ(rezui::app.current_folder, L"");
        EXPECT_NE(rezui::get_window_text(rezui::app.preview_edit).find(L"file a"), std::wstring::npos);
    }
}

// The search window looks through REZ archives.
TEST(FileAndFolder, TheSearchWindowsUnpackAllFindsTheHitBelowTheFolder) {
    for (const wchar_t* name : {L"twins.rez"}) {
        SCOPED_TRACE(rez::to_utf8(name));
        qvltest::ScratchDir dir(L"twinkinds");
        const std::wstring path = make_twins(dir, name), out = dir / L"out";
        CreateDirectoryW(out.c_str(), nullptr);
        MainWindow w;
        ASSERT_TRUE(h4test::open_and_wait(path));
        w.command(IDM_FIND);
        HWND dialog = rezui::current_modeless_dialog;
        ASSERT_TRUE(IsWindow(dialog));
        HWND edit = GetDlgItem(dialog, IDC_S0_KEYWORD);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SendMessageW(edit, WM_CHAR, VK_BACK, 0);
        for (wchar_t c : std::wstring(L"inner")) SendMessageW(edit, WM_CHAR, c, 1);
        SendMessageW(GetDlgItem(dialog, IDC_S0_FIND), BM_CLICK, 0, 0);
        ASSERT_TRUE(h4test::pump_until([&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_S0_FIND)) != FALSE; }));
        HWND results = GetDlgItem(dialog, IDC_S0_RESULTS);
        ASSERT_EQ(ListView_GetItemCount(results), 1);
        RECT rc{};
        rc.left = LVIR_LABEL;
        SendMessageW(results, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
        const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        h4test::menu_answer = IDM_SEARCH_UNPACK_ALL;
        h4test::folder_answers = {out};
        h4test::box_answer = IDNO;
        PostMessageW(results, WM_RBUTTONUP, 0, at);
        SendMessageW(results, WM_RBUTTONDOWN, MK_RBUTTON, at);
        h4test::pump();
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].caption, L"解包完成") << rez::to_utf8(h4test::boxes[0].text);
        EXPECT_EQ(qvltest::read_text(out + L"\\inner.txt"), "inner text");
        SendMessageW(dialog, WM_CLOSE, 0, 0);
        h4test::pump();
    }
}

// A left click in the middle of a row, as the list gets it; true once the row is the one
// selected.
bool click_row(int item) {
    HWND list = rezui::app.list_view;
    SendMessageW(list, LVM_ENSUREVISIBLE, item, FALSE);
    RECT rc{};
    rc.left = LVIR_LABEL;
    if (!SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rc))) return false;
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    return h4test::pump_until([&] {
        return ListView_GetSelectedCount(list) == 1 &&
               ListView_GetItemState(list, item, LVIS_SELECTED) == LVIS_SELECTED;
    });
}

// The drag gesture from the selected row: pressed, moved past the drag distance with the
// button held, released (over whatever the pointer is on).
void drag_row(int item) {
    HWND list = rezui::app.list_view;
    RECT rc{};
    rc.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rc));
    const int x = rc.left + 4, y = (rc.top + rc.bottom) / 2;
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 6, y));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(x + 6, y));
}

std::wstring desktop_folder() {
    wchar_t buf[MAX_PATH] = {};
    return SHGetSpecialFolderPathW(nullptr, buf, CSIDL_DESKTOPDIRECTORY, FALSE) ? buf : L"";
}

enum class Road { extract_selected, drag_out, remove };

// What a folder holds when exactly one twin went there: the file twin's bytes, or the
// folder twin with its file.
std::map<std::string, std::string> one_twin(const std::string& twin, bool folder) {
    if (folder) return {{twin + "/inner.txt", "inner text"}};
    return {{twin, "file a"}};
}

// Each road that takes the selected rows, on a REZ, a ZIP and a 7z holding a file and a
// folder of one name: the row clicked (the file's or the folder's) is the entry the road
// acts on, and the other is left as it was. 解压选中 and drag-out write that entry alone;
// 删除 takes it out of the archive, and an extraction of what is left finds the other
// with its bytes. One case per road and format.
struct RowRoad {
    const char* name;
    const char* key;
    Road road;
};
constexpr RowRoad kRowRoads[] = {{"解压选中", "ExtractSelected", Road::extract_selected},
                                 {"drag-out", "DragOut", Road::drag_out},
                                 {"删除", "Remove", Road::remove}};
constexpr const wchar_t* kTwinFormats[] = {L".rez", L".zip", L".7z"};

class FileAndFolderRoads : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(FileAndFolderRoads, PointerEachRoadOfTheSelectedRowsTakesTheKindOfTheRowClicked) {
    OleInitialize(nullptr);
    const std::string twin = "qvltwin" + std::to_string(GetCurrentProcessId());
    const std::wstring twin_w = rez::from_utf8(twin);
    const std::wstring desktop = desktop_folder();
    auto clear_desktop = [&] {
        for (const std::wstring& name : {twin_w, twin_w + L" (2)"}) {
            qvltest::ScratchDir::remove_tree(desktop + L"\\" + name);
            DeleteFileW((desktop + L"\\" + name).c_str());
        }
    };
    const RowRoad& road = kRowRoads[std::get<0>(GetParam())];
    const wchar_t* format = kTwinFormats[std::get<1>(GetParam())];
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(rez::to_utf8(format) + (folder ? " folder " : " file ") + road.name);
        qvltest::ScratchDir dir(L"twinroads");
        const std::wstring path = make_twins(dir, L"twins" + std::wstring(format), twin);
        const std::wstring out = dir / L"out";
        h4test::MainWindow w;
        rezui::drag_state = rezui::DragOutState{};
        ASSERT_TRUE(h4test::open_and_wait(path));
        ASSERT_GE(row_of(twin_w, !folder), 0);
        const int row = row_of(twin_w, folder);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(click_row(row));
        switch (road.road) {
        case Road::extract_selected:
            h4test::folder_answers = {out};
            w.command(IDM_EXTRACT_SELECTED);
            ASSERT_TRUE(h4test::wait_idle());
            EXPECT_EQ(qvltest::files_below(out), one_twin(twin, folder));
            break;
        case Road::drag_out: {
            clear_desktop();
            shelltest::ShellChain shell_desktop(L"Progman", true, true);
            ASSERT_TRUE(shelltest::point_at(shell_desktop.list));
            drag_row(row);
            ASSERT_TRUE(h4test::wait_idle());
            EXPECT_TRUE(h4test::log_has(L"拖出：完成")) << rez::to_utf8(h4test::log_text());
            if (folder) {
                EXPECT_EQ(qvltest::read_text(desktop + L"\\" + twin_w + L"\\inner.txt"), "inner text");
            } else {
                EXPECT_EQ(qvltest::read_text(desktop + L"\\" + twin_w), "file a");
            }
            EXPECT_FALSE(qvltest::path_exists(desktop + L"\\" + twin_w + L" (2)"));
            clear_desktop();
            break;
        }
        case Road::remove:
            h4test::box_answer = IDYES;
            h4test::click_toolbar(IDM_REMOVE);
            ASSERT_TRUE(h4test::wait_idle());
            ASSERT_TRUE(h4test::pump_until([] { return !rezui::app.unsaved_changes; }));
            ASSERT_TRUE(h4test::wait_idle());
            std::wstring err;
            EXPECT_TRUE(rez::extract_archive_to_dir(path, out, err, {}, {})) << rez::to_utf8(err);
            EXPECT_EQ(qvltest::files_below(out), one_twin(twin, !folder));
            break;
        }
    }
    OleUninitialize();
}

std::string row_road_case_name(const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
    static const char* const formats[] = {"rez", "zip", "7z"};
    return std::string(kRowRoads[std::get<0>(info.param)].key) + "_" + formats[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(FileAndFolder, FileAndFolderRoads,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kRowRoads)),
                                            ::testing::Range<size_t>(0, std::size(kTwinFormats))),
                         row_road_case_name);

// Files "a.txt" and "A.TXT" in one folder of a REZ, a ZIP and a 7z: 删除 of the row clicked
// takes that file alone, and an extraction of what is left finds the other with its bytes.
TEST(FileAndFolder, PointerDeleteOfOneCaseTwinLeavesTheOther) {
    for (const wchar_t* format : {L".rez", L".zip", L".7z"})
        for (const bool upper : {false, true}) {
            SCOPED_TRACE(rez::to_utf8(format) + (upper ? " A.TXT" : " a.txt"));
            qvltest::ScratchDir dir(L"casetwins");
            const std::wstring path = dir / (L"twins" + std::wstring(format)), out = dir / L"out";
            std::wstring err;
            if (ends_with(path, L".rez")) {
                // The model refuses to make such a pair; an archive written elsewhere may hold one.
                ASSERT_TRUE(qvltest::write_text(dir / L"a.txt", "lower"));
                ASSERT_TRUE(qvltest::write_text(dir / L"b.txt", "upper"));
                rez::RezFile model(path);
                std::string made;
                ASSERT_TRUE(model.add_file("", dir / L"a.txt", made));
                ASSERT_TRUE(model.add_file("", dir / L"b.txt", made));
                model.root.children[1].name = "A";
                ASSERT_TRUE(model.save(path, err)) << rez::to_utf8(err);
            } else {
                std::vector<rez::ArchiveItem> items;
                items.emplace_back("a.txt", std::vector<uint8_t>{'l', 'o', 'w', 'e', 'r'});
                items.emplace_back("A.TXT", std::vector<uint8_t>{'u', 'p', 'p', 'e', 'r'});
                ASSERT_TRUE(ends_with(path, L".zip") ? rez::zip_create(path, rez::PlaceRule::own_file(), items, L"", err)
                                                     : rez::sevenzip_create(path, rez::PlaceRule::own_file(), items, L"", err))
                    << rez::to_utf8(err);
            }
            h4test::MainWindow w;
            ASSERT_TRUE(h4test::open_and_wait(path));
            int row = -1, rows = 0;
            for (int i = 0; i < appprobe::item_count(); ++i) {
                const std::wstring text = appprobe::item_text(i);
                if (!rez::iequals_ascii(rez::to_utf8(text), "a.txt")) continue;
                ++rows;
                if ((text[0] == L'A') == upper) row = i;
            }
            ASSERT_EQ(rows, 2);
            ASSERT_GE(row, 0);
            ASSERT_TRUE(click_row(row));
            h4test::box_answer = IDYES;
            h4test::click_toolbar(IDM_REMOVE);
            ASSERT_TRUE(h4test::wait_idle());
            ASSERT_TRUE(h4test::pump_until([] { return !rezui::app.unsaved_changes; }));
            ASSERT_TRUE(h4test::wait_idle());
            EXPECT_TRUE(rez::extract_archive_to_dir(path, out, err, {}, {})) << rez::to_utf8(err);
            const std::map<std::string, std::string> left = qvltest::files_below(out);
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(rez::iequals_ascii(left.begin()->first, "a.txt")) << left.begin()->first;
            EXPECT_EQ(left.begin()->second, upper ? "lower" : "upper");
        }
}

}  // namespace
