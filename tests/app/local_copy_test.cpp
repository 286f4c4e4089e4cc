// Copies into a folder on disk as the user makes them in the main window: Ctrl+C and Ctrl+V
// typed in the list, 发送到 from the list's menu, the replace question answered in the real
// box, a stop clicked mid-file, and a writer killed mid-file. Files are checked by content.
// The names carry the words that make cases using the clipboard, the keyboard focus or the
// mouse take their turn (gtest_properties.cmake).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/browser/browser.h"
#include "app/main_window/task_ui.h"
#include "archive/files/temp_note.h"
#include "archive/job_chunk.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "pack_cases.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

using qvltest::path_exists;
using qvltest::read_text;
using rezui::app;

dlgtest::Script replace_box(int button, bool for_all = false) {
    return [button, for_all](HWND dialog) {
        if (for_all) dlgtest::click(dialog, IDC_REPLACE_ALL);
        dlgtest::click(dialog, button);
    };
}

bool select_rows(const std::vector<std::wstring>& names) {
    h4test::select_none();
    size_t found = 0;
    for (int i = 0; i < appprobe::item_count(); ++i)
        for (const std::wstring& n : names)
            if (appprobe::item_text(i) == n) {
                appprobe::set_item_state(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                ++found;
            }
    return found == names.size();
}

// A temporary file written beside name in folder is there.
bool writing_beside(const std::wstring& folder, const std::wstring& name) {
    for (const std::wstring& n : qvltest::folder_names(folder))
        if (n.rfind(name + L".tmp_qvl_", 0) == 0) return true;
    return false;
}

std::string big_bytes(size_t size) {
    std::string out(size, '\0');
    uint32_t x = 99;
    for (size_t i = 0; i < size; i += 4096) out[i] = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return out;
}

// The main window shown and in front (typed keys and mouse clicks reach it), a folder of
// things to copy and a folder holding the user's files.
class LocalCopy : public ::testing::Test {
protected:
    h4test::MainWindow w;
    qvltest::ScratchDir src{L"lcopy_src"}, dst{L"lcopy_dst"};

    void SetUp() override {
        ShowWindow(w.hwnd(), SW_SHOWNORMAL);
        SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(w.hwnd());
    }
    void copy_rows(const std::vector<std::wstring>& names) {
        rezui::open_local_folder(src.path());
        ASSERT_TRUE(select_rows(names));
        ASSERT_TRUE(h4test::type_keys(w.hwnd(), {VK_CONTROL, 'C'}));
    }
    // Ctrl+V with a row of the folder selected, as the command needs.
    void paste_into_dst(const std::wstring& row, std::vector<dlgtest::Script> answers) {
        rezui::open_local_folder(dst.path());
        ASSERT_TRUE(select_rows({row}));
        dlgtest::drive(std::move(answers));
        ASSERT_TRUE(h4test::type_keys(w.hwnd(), {VK_CONTROL, 'V'}));
    }
};

// A pasted file and folder meet the user's files: 跳过 for all keeps every one of them and
// says so item by item; a second paste with 替换 for all replaces them, and a file the folder
// did not have is copied in both.
TEST_F(LocalCopy, ForegroundClipboardPasteAsksBeforeReplacingMergesFoldersAndSaysWhatWasSkipped) {
    ASSERT_TRUE(qvltest::write_text(src / L"a.txt", "alpha"));
    ASSERT_TRUE(CreateDirectoryW((src / L"tree").c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(src / L"tree\\x.txt", "x"));
    ASSERT_TRUE(qvltest::write_text(src / L"tree\\y.txt", "y"));
    ASSERT_TRUE(qvltest::write_text(dst / L"a.txt", "user's a"));
    ASSERT_TRUE(CreateDirectoryW((dst / L"tree").c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(dst / L"tree\\x.txt", "user's x"));
    copy_rows({L"a.txt", L"tree"});

    paste_into_dst(L"a.txt", {replace_box(IDC_REPLACE_SKIP, true)});
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(dlgtest::opened, std::vector<int>{IDD_REPLACE});
    EXPECT_EQ(read_text(dst / L"a.txt"), "user's a");
    EXPECT_EQ(read_text(dst / L"tree\\x.txt"), "user's x");
    EXPECT_EQ(read_text(dst / L"tree\\y.txt"), "y");
    EXPECT_TRUE(h4test::log_has(L"已跳过（同名文件已存在，保留原文件）: " + dst / L"a.txt"));
    EXPECT_TRUE(h4test::log_has(L"已跳过（同名文件已存在，保留原文件）: " + dst / L"tree\\x.txt"));
    EXPECT_NE(h4test::status_part(0).find(L"复制完成：复制 1 项，替换 0 项，跳过 2 项"), std::wstring::npos)
        << rez::to_utf8(h4test::status_part(0));

    DeleteFileW((dst / L"tree\\y.txt").c_str());
    paste_into_dst(L"a.txt", {replace_box(IDC_REPLACE_YES, true)});
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(dlgtest::opened.size(), 1u);
    EXPECT_EQ(read_text(dst / L"a.txt"), "alpha");
    EXPECT_EQ(read_text(dst / L"tree\\x.txt"), "x");
    EXPECT_EQ(read_text(dst / L"tree\\y.txt"), "y");
    EXPECT_TRUE(h4test::log_has(L"已替换: " + dst / L"tree\\x.txt"));
    EXPECT_EQ(qvltest::folder_names(dst.path()), (std::vector<std::wstring>{L"a.txt", L"tree"}));
}

// A click on the list's empty area of an empty folder leaves no row selected: Ctrl+V pastes
// there all the same, and a right click there offers 粘贴 and 新建文件夹 and pastes from the
// menu too.
TEST_F(LocalCopy, ForegroundClipboardPasteClicksOnTheEmptyAreaOfAnEmptyFolder) {
    ASSERT_TRUE(qvltest::write_text(src / L"a.txt", "alpha"));
    ASSERT_TRUE(qvltest::write_text(src / L"b.txt", "beta"));
    w.command(IDM_VIEW_LIST);  // the list shown, the tree at its place hidden
    HWND list = app.list_view;
    auto click_empty_area = [&](bool right) {
        // Below the last row (the parent row of an empty folder), inside the list and the screen.
        RECT r{}, row{};
        GetClientRect(list, &r);
        const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        row.left = LVIR_BOUNDS;
        if (rows > 0) SendMessageW(list, LVM_GETITEMRECT, rows - 1, reinterpret_cast<LPARAM>(&row));
        POINT p{r.right - 60, std::min<LONG>(r.bottom - 4, std::max<LONG>(row.bottom, 24) + 30)};
        ClientToScreen(list, &p);
        return h4test::pump_until([&] { return qvltest::mouse_click_at(list, p, right); }, 5000);
    };
    auto no_row_selected = [&] { return SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 0; };

    copy_rows({L"a.txt"});
    rezui::open_local_folder(dst.path());
    ASSERT_TRUE(select_rows({}));
    ASSERT_TRUE(click_empty_area(false));
    ASSERT_TRUE(h4test::pump_until([&] { return GetFocus() == list && no_row_selected(); }));
    ASSERT_TRUE(h4test::type_keys(w.hwnd(), {VK_CONTROL, 'V'}));
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(read_text(dst / L"a.txt"), "alpha");

    copy_rows({L"b.txt"});
    rezui::open_local_folder(dst.path());
    ASSERT_TRUE(select_rows({}));
    h4test::menu_answer = IDM_LOCAL_PASTE;
    ASSERT_TRUE(click_empty_area(true));
    ASSERT_TRUE(h4test::pump_until([] { return !h4test::last_menu.empty(); }));
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(read_text(dst / L"b.txt"), "beta");
    std::vector<std::wstring> items;
    for (const auto& item : h4test::last_menu) items.push_back(item.second);
    EXPECT_EQ(items, (std::vector<std::wstring>{L"粘贴(P)\tCtrl+V", L"新建文件夹(F)", L"-", L"全选(A)\tCtrl+A",
                                                L"刷新(R)\tF5"}));
}

// 发送到 from the list's menu, one case per answer: a new file is copied, an existing one is
// kept after 跳过 and replaced after 替换, and a read-only one is refused without a question.
TEST_F(LocalCopy, SendToAsksBeforeReplacingAndRefusesAReadOnlyFile) {
    ASSERT_TRUE(qvltest::write_text(src / L"a.txt", "alpha"));
    const std::wstring target = dst / L"a.txt";
    const struct {
        const char* name;
        const char* before;  // nullptr: no file there
        bool read_only;
        std::vector<dlgtest::Script> answers;
        const char* after;
        const wchar_t* logged;
    } cases[] = {
        {"new", nullptr, false, {}, "alpha", L"已复制: "},
        {"skipped", "user's", false, {replace_box(IDC_REPLACE_SKIP)}, "user's", L"已跳过（同名文件已存在，保留原文件）: "},
        {"replaced", "user's", false, {replace_box(IDC_REPLACE_YES)}, "alpha", L"已替换: "},
        {"read-only", "user's", true, {}, "user's", L"复制失败: 文件为只读，未作任何修改: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(target.c_str());
        if (c.before) {
            ASSERT_TRUE(qvltest::write_text(target, c.before));
        }
        if (c.read_only) {
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        rezui::open_local_folder(src.path());
        ASSERT_TRUE(select_rows({L"a.txt"}));
        h4test::boxes.clear();
        rezui::clear_log();
        dlgtest::drive(c.answers);
        h4test::folder_answers = {dst.path()};
        h4test::menu_answer = IDM_SEND_OTHER;
        w.notify_list(NM_RCLICK);
        ASSERT_TRUE(h4test::wait_idle());
        EXPECT_EQ(dlgtest::opened.size(), c.answers.size());
        EXPECT_EQ(read_text(target), c.after);
        EXPECT_TRUE(h4test::log_has(c.logged + target)) << rez::to_utf8(h4test::log_text());
        if (c.read_only) {
            ASSERT_FALSE(h4test::boxes.empty());
            EXPECT_EQ(h4test::boxes.back().caption, L"复制失败");
            EXPECT_EQ(h4test::boxes.back().text, L"文件为只读，未作任何修改: " + target);
            EXPECT_EQ(h4test::status_part(0).find(L"完成"), std::wstring::npos);
        }
        EXPECT_EQ(qvltest::folder_names(dst.path()), std::vector<std::wstring>{L"a.txt"});
    }
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A folder holding links (to a folder elsewhere, to itself, to its parent) sent to another
// folder: its own files are copied, once each, and nothing the links lead to.
TEST_F(LocalCopy, SendToLeavesTheLinksOfAFolderOut) {
    const std::wstring links = packcases::links_source();
    const std::wstring parent = links.substr(0, links.rfind(L'\\'));
    rezui::open_local_folder(parent);
    ASSERT_TRUE(select_rows({L"src"}));
    h4test::folder_answers = {dst.path()};
    h4test::menu_answer = IDM_SEND_OTHER;
    w.notify_list(NM_RCLICK);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(qvltest::files_below(dst.path()), packcases::linked_folder_files(""))
        << rez::to_utf8(h4test::log_text());
}

// 发送到 another folder of one file, named as Windows names devices or ending in a dot or a
// space: the copy holds the file's own bytes under its own name; one no path reaches is named
// in the log with the reason, and a file growing meanwhile arrives as it was read.
TEST_F(LocalCopy, SendToRunsTheReadCases) {
    int round = 0;
    packcases::run_read_cases(
        [this, &round](const std::wstring& path) {
            packcases::ReadRun run;
            const size_t cut = path.rfind(L'\\');
            const std::wstring name = path.substr(cut + 1);
            const std::wstring into = dst / std::to_wstring(++round);
            if (!CreateDirectoryW(into.c_str(), nullptr)) return run;
            rezui::open_local_folder(path.substr(0, cut));
            if (!select_rows({name})) {
                run.error = L"no row " + name;
                return run;
            }
            rezui::clear_log();
            h4test::folder_answers = {into};
            h4test::menu_answer = IDM_SEND_OTHER;
            w.notify_list(NM_RCLICK);
            if (!h4test::wait_idle()) return run;
            std::vector<uint8_t> bytes;
            run.ok = rez::read_file(into + L"\\" + name, bytes);
            if (run.ok) run.bytes.assign(bytes.begin(), bytes.end());
            else run.error = h4test::log_text();
            // Nothing under another name beside it: the copy is the file itself.
            const std::vector<std::wstring> there = qvltest::folder_names(into);
            EXPECT_EQ(there, run.ok ? std::vector<std::wstring>{name} : std::vector<std::wstring>{});
            return run;
        },
        L"lcopy_read_cases");
}

// A long copy replacing the user's file runs while the window answers: Stop, clicked with the
// mouse while the new file is being written beside the old one, ends it there. The user's
// file keeps its bytes, nothing is left beside it, and the status says the copy stopped. A
// copy that ended before the click landed must have written the file whole; it is tried again.
TEST_F(LocalCopy, ClicksOnStopMidFileOfAForegroundClipboardPasteKeepTheUsersFile) {
    const size_t size = 256u << 20;
    ASSERT_TRUE(qvltest::write_text(src / L"big.bin", big_bytes(size)));
    // Small chunks: on an idle machine the copy would otherwise end before the click lands.
    rez::set_job_chunk_bytes(4096);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    copy_rows({L"big.bin"});
    const std::wstring out = dst.path();
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(qvltest::write_text(dst / L"big.bin", "user's bytes"));
        rezui::clear_log();
        std::atomic<bool> ended{false};
        stopclick::ClickWhen clicker([out, &ended] { return ended.load() || writing_beside(out, L"big.bin"); },
                                     [] { return app.busy ? app.cancel_button : nullptr; });
        paste_into_dst(L"big.bin", {replace_box(IDC_REPLACE_YES)});
        ASSERT_TRUE(h4test::log_has(L"粘贴：1 项 -> " + dst.path())) << "the paste did not start";
        ASSERT_TRUE(h4test::pump_until([] { return !app.busy; }, 120000));
        ended.store(true);
        clicker.join();
        EXPECT_EQ(qvltest::folder_names(dst.path()), std::vector<std::wstring>{L"big.bin"});
        stopped = h4test::log_has(L"已停止，未复制（原文件保持不变）: " + dst / L"big.bin");
        if (!stopped) {
            EXPECT_EQ(qvltest::bytes_of(dst / L"big.bin").size(), size) << "neither whole nor the user's";
            continue;
        }
        EXPECT_EQ(read_text(dst / L"big.bin"), "user's bytes");
        const std::wstring status = h4test::status_part(0);
        EXPECT_NE(status.find(L"复制已停止"), std::wstring::npos) << rez::to_utf8(status);
        EXPECT_EQ(status.find(L"完成"), std::wstring::npos) << rez::to_utf8(status);
    }
    EXPECT_TRUE(stopped) << "no stop landed while the file was being written";
}

// A paste killed while it writes the replacement of the user's file: the user's file keeps
// its bytes, and what was written beside it goes at the next clean-up.
TEST(LocalCopyKilled, AClipboardPasteKilledMidFileLeavesTheUsersFileAndTheNextStartTakesThePart) {
    qvltest::ScratchDir dir(L"lcopy_killed");
    const std::wstring temp = dir / L"temp", src = dir / L"src", dst = dir / L"dst";
    for (const std::wstring& f : {temp, src, dst}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(src + L"\\big.bin", big_bytes(256u << 20)));
    ASSERT_TRUE(qvltest::write_text(dst + L"\\big.bin", "user's bytes"));
    qvltest::ChildRun child(L"LocalCopyChild.*", L"QVL_LOCALCOPY_CHILD", src + L"|" + dst, temp);
    ASSERT_TRUE(child.started());
    const std::wstring held = dst + L"\\held";
    ASSERT_TRUE(h4test::pump_until(
        [&] { return path_exists(held) || WaitForSingleObject(child.process(), 0) == WAIT_OBJECT_0; }, 120000));
    ASSERT_TRUE(path_exists(held)) << "the child never got to write beside the user's file";
    ASSERT_TRUE(writing_beside(dst, L"big.bin"));
    ASSERT_TRUE(child.kill());
    EXPECT_EQ(read_text(dst + L"\\big.bin"), "user's bytes");
    rez::clear_stale_notes(temp);
    EXPECT_FALSE(writing_beside(dst, L"big.bin")) << "the part written beside stayed";
    EXPECT_EQ(read_text(dst + L"\\big.bin"), "user's bytes");
    EXPECT_TRUE(qvltest::folder_names(temp).empty());
}

}  // namespace

// The writer the test above kills: pastes QVL_LOCALCOPY_CHILD's "<from>|<to>" big.bin over the
// one in <to>, answering 替换, and holds the copy (paused, as the user can) once the new
// file is on its way beside the old one; then it marks that with <to>\held and waits.
TEST(LocalCopyChild, DISABLED_PastesUntilKilled) {
    wchar_t value[2080] = {};
    if (!GetEnvironmentVariableW(L"QVL_LOCALCOPY_CHILD", value, 2080)) GTEST_SKIP();
    const std::wstring both = value;
    const std::wstring from = both.substr(0, both.find(L'|')), to = both.substr(both.find(L'|') + 1);
    h4test::MainWindow w;
    rezui::open_local_folder(from);
    ASSERT_TRUE(select_rows({L"big.bin"}));
    w.command(IDM_LOCAL_COPY);
    rezui::open_local_folder(to);
    ASSERT_TRUE(select_rows({L"big.bin"}));
    dlgtest::drive({replace_box(IDC_REPLACE_YES)});
    w.command(IDM_LOCAL_PASTE);
    ASSERT_TRUE(h4test::pump_until([&] { return writing_beside(to, L"big.bin") || !app.busy; }, 60000));
    rezui::pause_task();
    ASSERT_TRUE(app.busy);
    ASSERT_TRUE(qvltest::write_text(to + L"\\held", ""));
    h4test::pump_until([] { return false; }, 600000);
}
