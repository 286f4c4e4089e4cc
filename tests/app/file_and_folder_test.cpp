// A file and a folder of one name side by side in one archive (file "a" and folder "a"
// holding inner.txt, in a REZ and in a ZIP): every lookup by name finds the kind that was
// meant. A double click on the folder's row enters it, one on the file's row previews the
// file, and the search window's 解包全部 finds a hit below the folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "archive/rez_model.h"
#include "archive/util.h"
#include "archive/zip_writer.h"
#include "main_window_fixture.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

using h4test::MainWindow;

// The archive at dir\name: the file "a" ("file a") first, then the folder "a" with inner.txt.
std::wstring make_twins(const qvltest::ScratchDir& dir, const std::wstring& name) {
    const std::wstring path = dir / name;
    std::wstring err;
    if (name.size() > 4 && name.substr(name.size() - 4) == L".zip") {
        const std::string file = "file a", inner = "inner text";
        std::vector<rez::ArchiveItem> items;
        items.emplace_back("a", std::vector<uint8_t>(file.begin(), file.end()));
        items.emplace_back("a/inner.txt", std::vector<uint8_t>(inner.begin(), inner.end()));
        EXPECT_TRUE(rez::zip_create(path, items, L"", err)) << rez::to_utf8(err);
        return path;
    }
    // The model refuses to make such a pair; an archive written elsewhere may hold one.
    EXPECT_TRUE(qvltest::write_text(dir / L"a", "file a"));
    EXPECT_TRUE(qvltest::write_text(dir / L"inner.txt", "inner text"));
    rez::RezFile model(path);
    std::string out;
    EXPECT_TRUE(model.add_file("", dir / L"a", out));
    EXPECT_TRUE(model.create_directory("folder", out));
    EXPECT_TRUE(model.add_file("folder", dir / L"inner.txt", out));
    for (rez::Entry& e : model.root.children)
        if (e.is_dir) e.name = "a";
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

}  // namespace
