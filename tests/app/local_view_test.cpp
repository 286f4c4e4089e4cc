// The local-folder file manager with scripted dialogs: rename, new folder, delete answered
// No, show in Explorer and the selection message (copies: local_copy_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browser/local_view.h"
#include "app/common/small_dialogs.h"
#include "archive/util.h"
#include "browser_test_window.h"
#include "test_support.h"

namespace {

using h5test::BrowserWindow;
using h5test::item_count;

std::wstring g_answer;
bool g_ok = true;
std::vector<std::wstring> g_launches;
std::wstring g_folder;

// Stands in for every modal dialog, but only the one with resource id 207 is answered: with g_ok
// set it writes g_answer through rezui::input_text (when that pointer is set) and returns IDOK;
// any other id, or g_ok false, returns 0.
INT_PTR scripted_text(int id, HWND, DLGPROC, LPARAM) {
    if (id != 207 || !g_ok) return 0;
    if (rezui::input_text) *rezui::input_text = g_answer;
    return IDOK;
}

// Records each launch as "verb|file|params", with params empty when null, and returns 42; any
// value above 32 counts as success for ShellExecute.
HINSTANCE scripted_shell(HWND, const wchar_t* verb, const wchar_t* file, const wchar_t* params, const wchar_t*, int) {
    g_launches.push_back(std::wstring(verb) + L"|" + file + L"|" + (params ? params : L""));
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

std::wstring g_box;
// Keeps the question's text for checking and answers No to every box, so a delete asked through it
// must stop before touching any file.
int answer_no(HWND, const std::wstring& text, const std::wstring&, UINT) {
    g_box = text;
    return IDNO;
}

std::wstring pick(HWND, const std::wstring&) { return g_folder; }

// Returns the index of the first row whose text equals text, or -1; tests pass it straight to
// select_item.
int find_item(const std::wstring& text) {
    for (int i = 0; i < item_count(); ++i)
        if (h5test::item_text(i) == text) return i;
    return -1;
}

struct LocalFixture : ::testing::Test {
    BrowserWindow w;
    qvltest::ScratchDir dir{L"h5lv"};
    // Sets the seams before any test code runs; a.txt is written before the folder opens, so the
    // list already shows it.
    void SetUp() override {
        rezui::ui_seams.run_dialog = scripted_text;
        rezui::ui_seams.shell_execute = scripted_shell;
        rezui::ui_seams.pick_folder = pick;
        g_ok = true;
        g_launches.clear();
        g_box.clear();
        EXPECT_TRUE(qvltest::write_text(dir / L"a.txt", "alpha"));
        rezui::open_local_folder(dir.path());
    }
};

TEST_F(LocalFixture, RenameKeepsTheItemInItsFolder) {
    h5test::select_item(find_item(L"a.txt"));
    g_answer = L"b.txt";
    rezui::rename_local_item(w.parent());
    EXPECT_EQ(qvltest::read_text(dir / L"b.txt"), "alpha");
    EXPECT_NE(find_item(L"b.txt"), -1);

    h5test::select_item(find_item(L"b.txt"));
    // A name that would climb out of the folder is refused with the message, and b.txt keeps its
    // name and bytes.
    g_answer = L"..\\escaped.txt";
    rezui::rename_local_item(w.parent());
    EXPECT_EQ(h5test::last_box_text, L"错误: 重命名失败：名称不能含有 \\ / : ，也不能是 . 或 ..");
    EXPECT_EQ(qvltest::read_text(dir / L"b.txt"), "alpha");

    g_answer = L"";
    // Cleared so the check below sees only what this empty-answer call shows.
    h5test::last_box_text.clear();
    rezui::rename_local_item(w.parent());  // empty text: nothing happens
    EXPECT_EQ(h5test::last_box_text, L"");
    EXPECT_EQ(qvltest::read_text(dir / L"b.txt"), "alpha");
}

TEST_F(LocalFixture, NewFolderWithTheProposedNameAndNoEscape) {
    g_ok = true;
    g_answer = L"新建文件夹";
    rezui::new_local_folder(w.parent());
    EXPECT_NE(find_item(L"新建文件夹"), -1);
    rezui::new_local_folder(w.parent());  // already there: no message
    EXPECT_EQ(h5test::last_box_text, L"");
    g_answer = L"..\\outside";
    rezui::new_local_folder(w.parent());
    EXPECT_EQ(h5test::last_box_text, L"错误: 创建失败：名称不能含有 \\ / : ，也不能是 . 或 ..");
    // A file holding the name is no folder: said, not passed over.
    EXPECT_TRUE(qvltest::write_text(dir / L"taken", "x"));
    g_answer = L"taken";
    rezui::new_local_folder(w.parent());
    EXPECT_EQ(h5test::last_box_text, L"错误: 创建失败：已存在同名的文件或文件夹: " + (dir / L"taken"));
}

TEST_F(LocalFixture, DeleteAnsweredNoTouchesNothingAndDoesNotRefresh) {
    h5test::select_item(find_item(L"a.txt"));
    // Counted before late.txt is written: a refresh after the No would list late.txt and raise the
    // count by one.
    const int before = item_count();
    EXPECT_TRUE(qvltest::write_text(dir / L"late.txt", "x"));
    rezui::ui_seams.message_box = answer_no;
    rezui::delete_local_items(w.parent());
    EXPECT_EQ(g_box, L"确定要删除选中的 1 个项目吗？");
    EXPECT_EQ(qvltest::read_text(dir / L"a.txt"), "alpha");
    EXPECT_EQ(item_count(), before);
}

TEST_F(LocalFixture, ExplorerOpensTheContainingFolderAndViewNeedsASelection) {
    h5test::select_item(find_item(L"a.txt"));
    rezui::show_in_explorer(w.parent());
    ASSERT_EQ(g_launches.size(), 1u);
    // Explorer is opened on the folder holding the selected item, not on the item.
    EXPECT_EQ(g_launches[0], L"open|explorer.exe|" + dir.path());
    rezui::view_with_default_program();
    ASSERT_EQ(g_launches.size(), 2u);
    // The default program gets the file's full path with empty parameters.
    EXPECT_EQ(g_launches[1], L"open|" + (dir / L"a.txt") + L"|");

    h5test::select_item(0);  // the "[..]" row is no selection
    rezui::view_with_default_program();
    EXPECT_EQ(h5test::last_box_text, L"查看: 请先在列表中选中一个条目。");
}

}  // namespace
