// Files dropped on the main window (a real WM_DROPFILES with a drop block made here) and
// the verbs a second start hands over (a real WM_COPYDATA): what each drop means, the pack
// drop's archive name and the names it gives twins, and refusals while a job runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/browser/browser.h"
#include "app/command_line.h"
#include "app/main_window/messages.h"
#include "app/main_window/task_ui.h"
#include "app/operations/drops/dropped_files.h"
#include "app/operations/open_save/handover_queue.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/place/replace_file.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

using rezui::app;

using qvltest::path_exists;

void drop(HWND window, const std::vector<std::wstring>& paths, POINT client_point) {
    h4test::drop_files(window, paths, client_point);
}

POINT middle_of(HWND window, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(window, &p);
    return p;
}

// The main window with a REZ archive (readme.txt at its root) open, and a folder of things
// to drop: pics\p.png, notes.txt, more.txt, folder2\q.txt.
class Drops : public ::testing::Test {
protected:
    h4test::MainWindow w;
    qvltest::ScratchDir dir{L"drops"};
    std::wstring archive = dir / L"open.rez";
    std::wstring pics = dir / L"pics";
    std::wstring folder2 = dir / L"folder2";
    std::wstring notes = dir / L"notes.txt";
    std::wstring more = dir / L"more.txt";

    void SetUp() override {
        CreateDirectoryW(pics.c_str(), nullptr);
        CreateDirectoryW(folder2.c_str(), nullptr);
        EXPECT_TRUE(qvltest::write_text(pics + L"\\p.png", "png"));
        EXPECT_TRUE(qvltest::write_text(folder2 + L"\\q.txt", "q"));
        EXPECT_TRUE(qvltest::write_text(notes, "notes"));
        EXPECT_TRUE(qvltest::write_text(more, "more"));
        EXPECT_TRUE(qvltest::write_text(dir / L"readme.txt", "readme"));
        rez::RezFile model(archive);
        std::string out;
        ASSERT_TRUE(model.add_file("", dir / L"readme.txt", out));
        std::wstring err;
        ASSERT_TRUE(model.save(archive, err));
    }
    void open_archive() {
        rezui::open_file(archive);
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_TRUE(app.archive_loaded);
        ASSERT_FALSE(app.fs_mode);
    }
    POINT on_list() const { return middle_of(w.hwnd(), app.list_view); }
    POINT off_list() const { return middle_of(w.hwnd(), app.status_bar); }
    bool in_archive(const std::string& path) const { return app.archive.find_entry_const(path) != nullptr; }
};

TEST_F(Drops, AnArchiveFirstIsOpenedAndTheRestIgnored) {
    const std::wstring zip = dir / L"X.ZIP";
    ASSERT_TRUE(CopyFileW(qvltest::fixture(L"app\\members.zip").c_str(), zip.c_str(), FALSE));
    drop(w.hwnd(), {zip, notes, pics}, on_list());
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(app.archive.path, zip);
    EXPECT_FALSE(path_exists(zip + L".rez"));
    EXPECT_FALSE(path_exists(notes + L".rez"));
}

TEST_F(Drops, AFolderOnTheListIsAddedAnywhereElseItIsPackedBesideItself) {
    open_archive();
    drop(w.hwnd(), {pics}, on_list());
    ASSERT_TRUE(h4test::wait_idle());  // the add is autosaved on a worker
    EXPECT_TRUE(in_archive("pics\\p.png"));
    EXPECT_FALSE(path_exists(pics + L".rez"));

    drop(w.hwnd(), {pics}, off_list());
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::log_has(L"打包完成: " + pics + L".rez"));
    EXPECT_EQ(app.archive.path, pics + L".rez");  // the new archive is opened
    EXPECT_TRUE(in_archive("pics\\p.png"));
}

TEST_F(Drops, InTheTreeViewTheHiddenListTakesNoDrop) {
    open_archive();
    w.command(IDM_VIEW_TREE);  // the tree now covers the list's place
    drop(w.hwnd(), {pics}, on_list());
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::log_has(L"打包完成: " + pics + L".rez"));
    EXPECT_EQ(app.archive.path, pics + L".rez");
}

TEST_F(Drops, APackDropNeverReplacesAnArchiveAndPacksOnlyWhatWasDropped) {
    const std::string users = "an archive of the user's";
    EXPECT_TRUE(qvltest::write_text(pics + L".rez", users));
    drop(w.hwnd(), {pics, notes}, off_list());
    ASSERT_TRUE(h4test::wait_idle());
    const std::wstring packed = pics + L" (2).rez";
    EXPECT_TRUE(h4test::log_has(L"打包完成: " + packed));
    EXPECT_EQ(qvltest::bytes_of(pics + L".rez"), std::vector<uint8_t>(users.begin(), users.end()));
    ASSERT_EQ(app.archive.path, packed);
    EXPECT_TRUE(in_archive("pics\\p.png"));
    EXPECT_TRUE(in_archive("notes.txt"));
    EXPECT_EQ(app.archive.root.children.size(), 2u);
    EXPECT_EQ(rezui::free_pack_name(pics), pics + L" (3).rez");
}

// The name a pack drop chose free when it started is taken by another program while the job
// runs: that file stays as it is, and the archive takes the next name free when it is placed.
TEST_F(Drops, ANameTakenWhileThePackDropRunsIsLeftToItsTaker) {
    const std::wstring chosen = pics + L".rez";
    rez::set_before_placing_for_tests([chosen](const std::wstring& target) {
        if (target == chosen && !qvltest::path_exists(chosen)) qvltest::write_text(chosen, "another program's");
    });
    drop(w.hwnd(), {pics}, off_list());
    ASSERT_TRUE(h4test::wait_idle());
    rez::set_before_placing_for_tests(nullptr);
    const std::wstring packed = pics + L" (2).rez";
    EXPECT_TRUE(h4test::log_has(L"打包完成: " + packed)) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(qvltest::read_text(chosen), "another program's");
    ASSERT_EQ(app.archive.path, packed);
    EXPECT_TRUE(in_archive("pics\\p.png"));
}

// Two dropped files of one name from different folders are packed from where they are, both
// kept: the later one numbered, and the end says so.
TEST_F(Drops, APackDropKeepsTwoSourcesOfOneName) {
    const std::wstring other = dir / L"other";
    CreateDirectoryW(other.c_str(), nullptr);
    EXPECT_TRUE(qvltest::write_text(other + L"\\notes.txt", "other notes"));
    drop(w.hwnd(), {notes, other + L"\\notes.txt"}, off_list());
    ASSERT_TRUE(h4test::wait_idle());
    const std::wstring packed = notes + L".rez";
    EXPECT_TRUE(h4test::log_has(L"1 项已编号存入: “" + other + L"\\notes.txt” → notes (2).txt")) << rez::to_utf8(h4test::log_text());
    ASSERT_EQ(app.archive.path, packed);
    std::wstring err;
    std::vector<uint8_t> data;
    const rez::Entry* first = app.archive.find_entry_const("notes.txt");
    const rez::Entry* second = app.archive.find_entry_const("notes (2).txt");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(app.archive.read_entry_data(*first, data, err));
    EXPECT_EQ(std::string(data.begin(), data.end()), "notes");
    ASSERT_TRUE(app.archive.read_entry_data(*second, data, err));
    EXPECT_EQ(std::string(data.begin(), data.end()), "other notes");
}

TEST_F(Drops, TheFirstItemDecidesWhatIsAddedToTheOpenArchive) {
    open_archive();
    drop(w.hwnd(), {folder2, notes}, on_list());  // folder first: folders only
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(in_archive("folder2\\q.txt"));
    EXPECT_FALSE(in_archive("notes.txt"));

    drop(w.hwnd(), {more, pics, dir / L"missing.txt"}, on_list());  // file first: everything there is
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(in_archive("more.txt"));
    EXPECT_TRUE(in_archive("pics\\p.png"));
    EXPECT_TRUE(h4test::log_has(L"拖入添加目录：" + pics));
    EXPECT_TRUE(h4test::log_has(L"拖入添加："));
    EXPECT_FALSE(in_archive("missing.txt"));
}

// A dropped file or folder holding a file another program holds shut is left out, by name;
// the rest of the drop is added and saved.
TEST_F(Drops, ItemsHoldingAFileThatCannotBeReadAreLeftOutByName) {
    open_archive();
    const std::wstring locked = folder2 + L"\\locked.bin";
    ASSERT_TRUE(qvltest::write_text(locked, "held"));
    {
        rez::FileHandle hold(CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(hold);
        drop(w.hwnd(), {more, folder2}, on_list());
        ASSERT_TRUE(h4test::wait_idle());
    }
    EXPECT_TRUE(in_archive("more.txt"));
    EXPECT_FALSE(in_archive("folder2\\q.txt"));
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_NE(h4test::boxes[0].text.find(locked), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
    EXPECT_FALSE(app.unsaved_changes) << "the rest of the drop was not saved";
}

TEST_F(Drops, DropsThatTouchArchivesAreRefusedVisiblyWhileAJobRuns) {
    open_archive();
    const size_t before = app.archive.root.children.size();
    app.busy = true;
    drop(w.hwnd(), {notes}, on_list());
    EXPECT_EQ(app.archive.root.children.size(), before);
    EXPECT_TRUE(h4test::log_has(L"拖放添加：正在执行其他任务，已拒绝"));
    drop(w.hwnd(), {notes}, off_list());
    EXPECT_TRUE(h4test::log_has(L"拖放打包：正在执行其他任务，已拒绝"));
    drop(w.hwnd(), {dir / L"open.rez"}, on_list());
    EXPECT_TRUE(h4test::log_has(L"拖放打开：正在执行其他任务，已拒绝"));
    EXPECT_NE(h4test::status_part(0).find(L"已拒绝"), std::wstring::npos);
    h4test::pump(200);
    EXPECT_FALSE(path_exists(notes + L".rez"));
    EXPECT_TRUE(app.busy);
    app.busy = false;
}

// The replace question answered through the real box: 替换, 跳过, or either for all items.
void answer_replace(HWND dialog, int button, bool for_all) {
    if (for_all) dlgtest::click(dialog, IDC_REPLACE_ALL);
    dlgtest::click(dialog, button);
}
dlgtest::Script replace_box(int button, bool for_all = false) {
    return [button, for_all](HWND dialog) { answer_replace(dialog, button, for_all); };
}

// A dropped file or folder meets the user's files of the same name: each is replaced only
// when the user says so, a folder is merged item by item under the same question, and the
// log and the status bar say what became of each.
TEST_F(Drops, OnAFolderListCopiesAskBeforeReplacingAndMergeFoldersItemByItem) {
    const std::wstring shown = dir / L"shown";
    CreateDirectoryW(shown.c_str(), nullptr);
    CreateDirectoryW((shown + L"\\folder2").c_str(), nullptr);
    EXPECT_TRUE(qvltest::write_text(shown + L"\\notes.txt", "user's notes"));
    EXPECT_TRUE(qvltest::write_text(shown + L"\\folder2\\q.txt", "user's q"));
    EXPECT_TRUE(qvltest::write_text(shown + L"\\folder2\\r.txt", "user's r"));
    EXPECT_TRUE(qvltest::write_text(folder2 + L"\\r.txt", "r"));
    EXPECT_TRUE(qvltest::write_text(folder2 + L"\\s.txt", "s"));
    rezui::open_local_folder(shown);
    ASSERT_TRUE(app.fs_mode);

    dlgtest::drive({replace_box(IDC_REPLACE_SKIP)});
    drop(w.hwnd(), {notes, pics}, on_list());  // file first: files only
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(dlgtest::opened, std::vector<int>{IDD_REPLACE});
    EXPECT_EQ(qvltest::read_text(shown + L"\\notes.txt"), "user's notes");
    EXPECT_FALSE(path_exists(shown + L"\\pics"));
    EXPECT_TRUE(h4test::log_has(L"已跳过（同名文件已存在，保留原文件）: " + shown + L"\\notes.txt"));
    EXPECT_NE(h4test::status_part(0).find(L"跳过 1 项"), std::wstring::npos) << rez::to_utf8(h4test::status_part(0));

    dlgtest::drive({replace_box(IDC_REPLACE_YES)});
    drop(w.hwnd(), {notes}, on_list());
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(qvltest::read_text(shown + L"\\notes.txt"), "notes");
    EXPECT_TRUE(h4test::log_has(L"已替换: " + shown + L"\\notes.txt"));

    // Folder first: folders only. One answer for all keeps both of the user's files.
    dlgtest::drive({replace_box(IDC_REPLACE_SKIP, true)});
    drop(w.hwnd(), {folder2, more}, on_list());
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(dlgtest::opened.size(), 1u);
    EXPECT_EQ(qvltest::read_text(shown + L"\\folder2\\q.txt"), "user's q");
    EXPECT_EQ(qvltest::read_text(shown + L"\\folder2\\r.txt"), "user's r");
    EXPECT_EQ(qvltest::read_text(shown + L"\\folder2\\s.txt"), "s");
    EXPECT_FALSE(path_exists(shown + L"\\more.txt"));
    EXPECT_TRUE(h4test::log_has(L"已复制: " + shown + L"\\folder2\\s.txt"));
    EXPECT_TRUE(h4test::log_has(L"复制到 " + shown + L"：复制 1 项，替换 0 项，跳过 2 项，失败 0 项"));
    EXPECT_TRUE(h4test::select_first_row_named(L"folder2"));  // the list was refreshed

    // 取消 at the question: nothing at all is copied.
    dlgtest::drive({[](HWND dialog) { dlgtest::click(dialog, IDCANCEL); }});
    EXPECT_TRUE(qvltest::write_text(dir / L"new.txt", "new"));
    drop(w.hwnd(), {dir / L"new.txt", notes}, on_list());
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_FALSE(path_exists(shown + L"\\new.txt"));
    EXPECT_EQ(qvltest::read_text(shown + L"\\notes.txt"), "notes");
}

// ---- hand-over verbs --------------------------------------------------------------------

// A hand-over that arrives while a job owns the archive waits, says so, and runs (in
// arrival order) once the job has ended: nothing handed over is dropped.
TEST_F(Drops, HandOversWhileAJobRunsWaitVisiblyAndRunAfterIt) {
    const std::vector<uint8_t> before = qvltest::bytes_of(archive);
    app.busy = true;
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_ADD_TO_REZ, archive + L"\n" + notes);
    EXPECT_TRUE(h4test::log_has(L"添加到资源包：正在执行其他任务，已排队"));
    EXPECT_NE(h4test::status_part(0).find(L"已排队"), std::wstring::npos);
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_OPEN, archive);
    EXPECT_TRUE(h4test::log_has(L"打开：正在执行其他任务，已排队"));
    h4test::pump(300);
    EXPECT_EQ(qvltest::bytes_of(archive), before);
    EXPECT_FALSE(app.archive_loaded);
    rezui::end_busy();
    ASSERT_TRUE(h4test::pump_until([] { return h4test::log_has(L"拖放加入完成"); })) << rez::to_utf8(h4test::log_text());
    ASSERT_TRUE(h4test::pump_until([] { return !rezui::hand_over_waiting() && !app.busy; }));
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(app.archive.path, archive);
    EXPECT_TRUE(in_archive("notes.txt"));
}

TEST_F(Drops, AddToRezAddsWhatItCanAndCountsTheRest) {
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_ADD_TO_REZ,
                  archive + L"\n" + notes + L"\n" + dir / L"missing.txt" + L"\n" + pics);
    ASSERT_TRUE(h4test::pump_until([this] { return h4test::log_has(L"拖放加入完成"); })) << rez::to_utf8(h4test::log_text());
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::log_has(L"拖放加入完成: " + archive + L"（加入 2，跳过 1）"));
    EXPECT_EQ(app.archive.path, archive);
    EXPECT_TRUE(in_archive("readme.txt"));
    EXPECT_TRUE(in_archive("notes.txt"));
    EXPECT_TRUE(in_archive("pics\\p.png"));
    EXPECT_TRUE(h4test::boxes.empty());

    // A second drop of a file the archive now holds replaces it: a box and the status line
    // shown after the archive is read again say so.
    ASSERT_TRUE(qvltest::write_text(notes, "notes, second version"));
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_ADD_TO_REZ, archive + L"\n" + notes + L"\n" + more);
    ASSERT_TRUE(h4test::pump_until([this] { return h4test::log_has(L"替换同名 1"); })) << rez::to_utf8(h4test::log_text());
    ASSERT_TRUE(h4test::wait_idle());
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_NE(h4test::boxes[0].text.find(L"替换同名条目 1 项"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
    EXPECT_EQ(h4test::status_part(0).rfind(L"已加入 2 项（替换同名 1 项）", 0), 0u) << rez::to_utf8(h4test::status_part(0));
    h4test::boxes.clear();

    // Another kind of archive is opened, and nothing is added to it.
    const std::wstring zip = dir / L"m.zip";
    ASSERT_TRUE(CopyFileW(qvltest::fixture(L"app\\members.zip").c_str(), zip.c_str(), FALSE));
    const std::vector<uint8_t> zip_before = qvltest::bytes_of(zip);
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_ADD_TO_REZ, zip + L"\n" + notes);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(app.archive.path, zip);
    EXPECT_EQ(qvltest::bytes_of(zip), zip_before);
}

// The drop handler's start naming one file twice (once in other letter case): one entry is
// added and nothing is reported replaced.
TEST_F(Drops, AddToRezSecondStartNamingOneFileTwiceAddsItOnce) {
    std::wstring shouted = notes;
    for (size_t i = shouted.rfind(L'\\') + 1; i < shouted.size(); ++i) shouted[i] = towupper(shouted[i]);
    ASSERT_EQ(h4test::real_second_start({L"--add-to-rez", archive, notes, shouted}), 0);
    ASSERT_TRUE(h4test::pump_until([] { return h4test::log_has(L"拖放加入完成"); })) << rez::to_utf8(h4test::log_text());
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::log_has(L"拖放加入完成: " + archive + L"（加入 1，跳过 0）")) << rez::to_utf8(h4test::log_text());
    EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.empty() ? L"" : h4test::boxes[0].text);
    EXPECT_EQ(h4test::status_part(0).find(L"替换"), std::wstring::npos) << rez::to_utf8(h4test::status_part(0));
    EXPECT_TRUE(in_archive("notes.txt"));
}

TEST_F(Drops, ConversionsAreQueuedOnceWithinTheBatchTime) {
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_CONVERT, archive);
    const UINT_PTR timer = app.batch_timer;
    ASSERT_NE(timer, 0u);
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_CONVERT, dir / L"b.zip");
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_CONVERT, archive);
    EXPECT_EQ(app.pending_convert, (std::vector<std::wstring>{archive, dir / L"b.zip"}));
    EXPECT_EQ(app.batch_timer, timer);
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_CONVERT, notes);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"不被支持的压缩包格式");
    EXPECT_EQ(h4test::boxes[0].caption, L"格式不支持");
    EXPECT_EQ(app.pending_convert.size(), 2u);
    ASSERT_TRUE(h4test::pump_until([] { return app.pending_convert.empty(); }, 3000));
    EXPECT_EQ(app.batch_timer, 0u);
}

TEST_F(Drops, ExtractHereChecksTheNameAndIgnoresAStaleCancel) {
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_EXTRACT_HERE, dir / L".rez");
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_EXTRACT_HERE, dir / L"noext");
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_EXTRACT_HERE, dir / L"m.zip");
    ASSERT_EQ(h4test::boxes.size(), 3u);
    EXPECT_EQ(h4test::boxes[0].text, L"无法确定目标目录名");
    EXPECT_EQ(h4test::boxes[0].caption, L"解压失败");
    EXPECT_EQ(h4test::boxes[1].text, L"该文件未被支持！");
    EXPECT_EQ(h4test::boxes[2].text, L"该文件未被支持！");
    EXPECT_EQ(h4test::boxes[2].caption, L"格式不支持");

    app.cancel = true;  // left by an earlier cancelled job
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_EXTRACT_HERE, archive);
    EXPECT_NE(h4test::status_part(0), L"已取消解压");
    EXPECT_FALSE(app.cancel.load());

}

// A drop onto a nearly full disk (QVL_FULL_DISK, mounted by the disk-full check): the user's
// file of the same name stays as it was after 替换, no part of either file is left under any
// name, and the box names each file and the cause; the status never says the copy went well.
TEST(DiskFullDrop, ACopyOntoAFullDiskSaysSoNamesTheFilesAndKeepsTheUsersFile) {
    const char* full = std::getenv("QVL_FULL_DISK");
    if (!full || !*full) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    const std::wstring out = rez::from_utf8(full) + L"\\drop" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    qvltest::ScratchDir dir(L"diskfull_drop");
    std::string noise(1 << 20, '\0');
    uint32_t x = 4321;
    for (char& b : noise) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(qvltest::write_text(dir / L"big.bin", noise));
    ASSERT_TRUE(qvltest::write_text(dir / L"new.bin", noise));
    const std::string users(10000, 'u');
    ASSERT_TRUE(qvltest::write_text(out + L"\\big.bin", users));
    {
        h4test::MainWindow w;
        rezui::open_local_folder(out);
        dlgtest::drive({replace_box(IDC_REPLACE_YES)});
        drop(w.hwnd(), {dir / L"big.bin", dir / L"new.bin"}, middle_of(w.hwnd(), app.list_view));
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_FALSE(h4test::boxes.empty());
        const h4test::Box& said = h4test::boxes.back();
        EXPECT_EQ(said.caption, L"复制失败");
        EXPECT_NE(said.text.find(L"磁盘空间不足，无法写入: " + out + L"\\big.bin"), std::wstring::npos)
            << rez::to_utf8(said.text);
        EXPECT_NE(said.text.find(L"磁盘空间不足，无法写入: " + out + L"\\new.bin"), std::wstring::npos)
            << rez::to_utf8(said.text);
        const std::wstring status = h4test::status_part(0);
        EXPECT_EQ(status.find(L"完成"), std::wstring::npos) << rez::to_utf8(status);
        EXPECT_EQ(status.find(L"就绪"), std::wstring::npos) << rez::to_utf8(status);
        EXPECT_TRUE(h4test::log_has(L"失败 2 项"));
    }
    EXPECT_TRUE(qvltest::read_text(out + L"\\big.bin") == users) << "the user's file did not stay as it was";
    EXPECT_EQ(qvltest::folder_names(out), std::vector<std::wstring>{L"big.bin"});
    qvltest::ScratchDir::remove_tree(out);
}

}  // namespace
