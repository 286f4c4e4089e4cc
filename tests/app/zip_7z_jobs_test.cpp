// The ZIP and 7z jobs driven through the real main window's commands: deleting from an
// encrypted ZIP, a model-only folder never standing for the whole archive, a failed backup
// move, a member that climbs out of the target, the password dialogue's limits, an encrypted
// 7z file list, a listing that fails for another reason, a stale cancel request, and the
// visible refusal while a job runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/browser.h"
#include "app/main_window/main_window.h"
#include "app/operations/open_save/autosave.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "archive/codecs/crc32.h"
#include "archive/codecs/lzma.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/zip/zip_reader.h"
#include "archive/zip/zip_writer.h"
#include "case_twins.h"
#include "modal_dialog_driver.h"
#include "zip_7z_test_support.h"

namespace {

using namespace zjtest;

const std::wstring kFirstPrompt = L"该归档已加密，请输入密码以解压：";
const std::wstring kWrongPrompt = L"密码错误，请重新输入密码：";
const std::wstring kAgainPrompt = L"密码仍然错误，请重新输入：";

std::vector<std::wstring> files_to_add;

// The multi-select picker scripted for the whole test, put back afterwards.
struct FilesToAdd {
    explicit FilesToAdd(std::vector<std::wstring> files) {
        files_to_add = std::move(files);
        rezui::files_to_add_picker = [](HWND) { return files_to_add; };
    }
    ~FilesToAdd() { rezui::files_to_add_picker = rezui::pick_files_to_add; }
};

TEST(ZipJobs, SelectionCoversFilesExactlyAndEverythingBelowFolders) {
    struct Case {
        const char* name;
        std::vector<std::string> files, dirs;
        bool selected;
    };
    const Case cases[] = {
        {"a/x", {}, {"a"}, true},
        {"a/b/y", {}, {"a"}, true},
        {"ab/z", {}, {"a"}, false},
        {"a", {}, {"a"}, false},
        {"DATA/y", {}, {"Data"}, true},  // one folder in the browsing model
        {"x.txt", {}, {""}, false},      // a model-only folder stands for nothing
        {"a/b/c.txt", {"a/b/c.txt"}, {}, true},
        {"A/B/C.TXT", {"a/b/c.txt"}, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rezui::path_selected(c.name, {c.files, c.dirs}), c.selected) << c.name;
}

// Nothing is decrypted to delete from a ZIP: the members that stay are carried over as
// stored, so no password is asked and the archive stays encrypted.
TEST(ZipJobs, DeleteFromAnEncryptedZipNeedsNoPasswordAndKeepsTheArchiveEncrypted) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjdel");
    const std::wstring path = copy_fixture(dir, L"locked.zip", L"l.zip");
    rez::set_current_password(L"");
    ASSERT_TRUE(open_and_wait(path));
    ASSERT_TRUE(h4test::select_first_row_named(L"Data"));
    h4test::box_answer = IDYES;
    {
        PasswordScript script;
        script.answers = {L"pw"};
        w.command(IDM_REMOVE);
        ASSERT_TRUE(wait_idle());
        EXPECT_TRUE(script.prompts.empty());
    }
    ASSERT_FALSE(h4test::boxes.empty()) << h4test::log_text() << L"|" << h4test::status_part(0);
    EXPECT_EQ(h4test::boxes[0].text, L"确认从归档中删除选中的 1 个项目？此操作会直接改写归档文件。");
    EXPECT_EQ(h4test::boxes.size(), 1u) << h4test::boxes.back().text;
    EXPECT_TRUE(log_has(L"归档已更新: " + path));
    const std::map<std::string, std::string> expected{{"a/b/c.txt", "c text"}};
    EXPECT_EQ(members_of(path, L"pw"), expected);
    EXPECT_TRUE(rezui::archive_is_encrypted(path, "zip"));
    EXPECT_TRUE(members_of(path, L"wrong").empty());
    EXPECT_TRUE(rewrite_leftovers(dir.path()).empty());
    // The view was read again from the rewritten file.
    EXPECT_EQ(rezui::app.archive.find_entry("Data"), nullptr);
    EXPECT_NE(rezui::app.archive.find_entry("a\\b\\c.txt"), nullptr);
    // No password was given: the member left still shows that it is encrypted.
    for (const wchar_t* folder : {L"a", L"b"}) {
        ASSERT_TRUE(h4test::select_first_row_named(folder));
        w.notify_list(NM_DBLCLK);
        h4test::pump();
    }
    std::vector<std::wstring> rows;
    for (int i = 0; i < appprobe::item_count(); ++i) rows.push_back(appprobe::item_text(i));
    EXPECT_NE(std::find(rows.begin(), rows.end(), L"c.txt (*已加密)"), rows.end())
        << rez::to_utf8(rows.empty() ? L"" : rows.back());
    rez::set_current_password(L"");
}

TEST(ZipJobs, DeletingAFolderMadeOnlyInTheModelNeverEmptiesTheArchive) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjnew");
    const std::wstring path = copy_fixture(dir, L"members.zip", L"m.zip");
    const std::vector<uint8_t> before = bytes_of(path);
    ASSERT_TRUE(open_and_wait(path));
    std::string made;
    ASSERT_TRUE(rezui::app.archive.create_directory("newdir", made));
    rezui::refresh_list();
    ASSERT_TRUE(h4test::select_first_row_named(L"newdir"));
    h4test::box_answer = IDYES;
    w.command(IDM_REMOVE);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"请先选择要删除的项目");
    EXPECT_EQ(bytes_of(path), before);
}

// Another program that holds the archive (reading it, letting no one replace it) keeps the
// rewrite from taking its place: the archive stays byte-identical, the box names it, and
// nothing is left beside it.
TEST(ZipJobs, ARewriteThatCannotTakeItsPlaceLeavesTheArchiveByteIdentical) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjheld");
    const std::wstring path = copy_fixture(dir, L"members.zip", L"m.zip");
    const std::vector<uint8_t> before = bytes_of(path);
    ASSERT_TRUE(open_and_wait(path));
    rez::FileHandle other(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other);
    ASSERT_TRUE(h4test::select_first_row_named(L"Data"));
    h4test::box_answer = IDYES;
    w.command(IDM_REMOVE);
    ASSERT_TRUE(wait_idle());
    other.close();
    ASSERT_EQ(h4test::boxes.size(), 2u);
    EXPECT_EQ(h4test::boxes[1].caption, L"操作失败");
    EXPECT_EQ(h4test::boxes[1].text, L"移动临时文件到目标失败：文件正被其他程序使用: " + path);
    EXPECT_EQ(bytes_of(path), before);
    EXPECT_TRUE(rewrite_leftovers(dir.path()).empty());
}

// A read-only archive keeps its bytes, its mark and its folder as they were through every road
// that would replace it: delete, add, a new password, the autosave of an edit, a comment, and
// a REZ's autosave. Each is refused with a box that names the file and says it is read-only.
TEST(ZipJobs, AReadOnlyArchiveIsRefusedByEveryRoadThatWouldReplaceIt) {
    for (const wchar_t* name : {L"members.zip", L"members.7z", L"small.rez"}) {
        SCOPED_TRACE(rez::to_utf8(name));
        const bool rez_file = std::wstring(name) == L"small.rez";
        h4test::MainWindow w;
        qvltest::ScratchDir dir(L"zjreadonly");
        const std::wstring path = rez_file ? h4test::make_small_rez(dir, name) : copy_fixture(dir, name, name);
        ASSERT_TRUE(write_text(dir / L"new.txt", "new one"));
        const std::vector<uint8_t> before = bytes_of(path);
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
        ASSERT_TRUE(open_and_wait(path));
        const std::vector<std::wstring> names = qvltest::folder_names(dir.path());
        auto refused = [&](const char* road) {
            SCOPED_TRACE(road);
            ASSERT_FALSE(h4test::boxes.empty());
            const std::wstring& text = h4test::boxes.back().text;
            EXPECT_NE(text.find(L"只读"), std::wstring::npos) << rez::to_utf8(text);
            EXPECT_NE(text.find(path), std::wstring::npos) << rez::to_utf8(text);
            EXPECT_EQ(bytes_of(path), before);
            EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
            EXPECT_EQ(qvltest::folder_names(dir.path()), names);
            h4test::boxes.clear();
        };
        if (!rez_file) {
            ASSERT_TRUE(h4test::select_first_row_named(L"a"));
            h4test::box_answer = IDYES;
            w.command(IDM_REMOVE);
            ASSERT_TRUE(wait_idle());
            refused("delete");

            {
                FilesToAdd pick({dir / L"new.txt"});
                w.command(IDM_ADD_FILES);
                ASSERT_TRUE(wait_idle());
            }
            refused("add");

            h4test::dialog_script = [](int, DLGPROC) -> INT_PTR {
                rezui::new_password_result = L"np";
                return 1;
            };
            w.command(IDM_SET_PASSWORD);
            ASSERT_TRUE(wait_idle());
            h4test::dialog_script = nullptr;
            refused("new password");

            // The comment goes into the file: the real dialog, typed into and accepted; it
            // stays open after the refusal and is closed by hand.
            const std::wstring shown = rezui::app.archive.comment;
            dlgtest::drive({[](HWND d) {
                dlgtest::type_into(d, IDC_COMMENT_EDIT, L"new comment");
                dlgtest::click(d, IDOK);
                if (IsWindowVisible(d)) dlgtest::click(d, IDCANCEL);
            }});
            w.command(IDM_COMMENT);
            refused("comment");
            EXPECT_EQ(rezui::app.archive.comment, shown);
        }
        ASSERT_TRUE(rezui::app.archive.replace_entry(rez_file ? "readme.txt" : "a\\b\\c.txt", dir / L"new.txt"));
        rezui::start_autosave();
        ASSERT_TRUE(wait_idle());
        refused("autosave");
        EXPECT_TRUE(rezui::app.unsaved_changes);
    }
}

TEST(ZipJobs, AddingToAZipThatCannotBeReplacedLeavesItIntact) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjappend");
    const std::wstring path = copy_fixture(dir, L"members.zip", L"m.zip");
    const std::vector<uint8_t> before = bytes_of(path);
    ASSERT_TRUE(write_text(dir / L"new.txt", "new one"));
    ASSERT_TRUE(open_and_wait(path));
    // Another program holds the archive open without letting it be replaced.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    FilesToAdd pick({dir / L"new.txt"});
    w.command(IDM_ADD_FILES);
    ASSERT_TRUE(wait_idle());
    CloseHandle(held);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"操作失败");
    EXPECT_EQ(bytes_of(path), before);
    EXPECT_TRUE(rewrite_leftovers(dir.path()).empty());
}

TEST(ZipJobs, ExtractionRefusesAMemberThatClimbsOutOfTheTarget) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjclimb");
    ASSERT_TRUE(open_and_wait(fx(L"climb.zip")));
    const std::wstring target = dir / L"out";
    h4test::folder_answers = {target};
    w.command(IDM_EXTRACT_ALL);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"条目路径不安全，已拒绝 1 项，其余条目已解压: ../x");
    EXPECT_FALSE(rez::file_exists(dir / L"x"));
    EXPECT_EQ(bytes_of(target + L"\\ok.txt"), (std::vector<uint8_t>{'f', 'i', 'n', 'e'}));
}

// Selects exactly the list rows whose names are given; false when one is not there.
bool select_rows_named(const std::vector<std::wstring>& names) {
    appprobe::select_none();
    size_t found = 0;
    for (int i = 0; i < appprobe::item_count(); ++i) {
        if (std::find(names.begin(), names.end(), appprobe::item_text(i)) == names.end()) continue;
        appprobe::set_item_state(i, LVIS_SELECTED, LVIS_SELECTED);
        ++found;
    }
    return found == names.size();
}

// Members whose names Windows takes for one (ZIP and 7z made by the fixture script from a
// case-sensitive disk: names equal but for case, or but for the dots and spaces ending them,
// a folder "dir." beside "dir"; a ZIP with two members of one name and two nameless ones;
// REZ archives holding the same) extracted from the window, all of them and as a selection
// of two twins: each keeps its bytes, the later twin is numbered, and the result in the box,
// the status bar and the log says why and which.
TEST(ZipJobs, ExtractionKeepsMembersWhoseNamesAreEqualButForCase) {
    qvltest::ScratchDir dir(L"zjtwins");
    const std::wstring rez_path = dir / L"twins.rez", windows_rez = dir / L"windows.rez";
    ASSERT_NO_FATAL_FAILURE(qvltest::make_cyrillic_twins_rez(rez_path));
    ASSERT_NO_FATAL_FAILURE(qvltest::make_windows_twins_rez(windows_rez));
    using Files = std::map<std::string, std::string>;
    const Files& all = qvltest::case_twins_extracted();
    const Files cyrillic = {{"ПРИВЕТ.txt", "upper cyrillic"}, {"привет (2).txt", "lower cyrillic"}};
    const std::wstring cyrillic_note = L"名称仅大小写不同，1 个文件已编号存入: “привет.txt” → привет (2).txt";
    const std::vector<std::wstring> cyrillic_rows = {L"ПРИВЕТ.txt", L"привет.txt"};
    const Files dots = {{"dup.txt", "plain"}, {"dup (2).txt", "dot"}};
    const std::wstring dots_note = L"名称仅末尾的点或空格不同，1 个文件已编号存入: “dup.txt.” → dup (2).txt";
    const struct {
        std::wstring archive;
        Files expected;
        std::wstring note;
        std::vector<std::wstring> rows;  // two twins picked in the list
        Files picked;
        std::wstring picked_note;
    } cases[] = {
        {qvltest::fixture(L"zip\\case_twins.zip"), all, qvltest::case_twins_note, cyrillic_rows, cyrillic, cyrillic_note},
        {qvltest::fixture(L"zip\\case_twins.7z"), all, qvltest::case_twins_note, cyrillic_rows, cyrillic, cyrillic_note},
        {rez_path, cyrillic, cyrillic_note, cyrillic_rows, cyrillic, cyrillic_note},
        {qvltest::fixture(L"zip\\windows_twins.zip"), qvltest::windows_twins_extracted(), qvltest::windows_twins_note,
         {L"dup.txt", L"dup.txt."}, dots, dots_note},
        {qvltest::fixture(L"zip\\windows_twins.7z"), qvltest::windows_twins_extracted(), qvltest::windows_twins_note,
         {L"dup.txt", L"dup.txt."}, dots, dots_note},
        {qvltest::fixture(L"zip\\same_names.zip"), qvltest::same_names_extracted(), qvltest::same_names_note, {}, {}, L""},
        {windows_rez, qvltest::windows_twins_rez_extracted(), qvltest::windows_twins_rez_note,
         {L"dup.txt", L"dup.txt."}, {{"dup.txt", "<dup>"}, {"dup (2).txt", "<dup.txt.>"}}, dots_note},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        h4test::MainWindow w;
        ASSERT_TRUE(open_and_wait(c.archive));
        const std::wstring target = dir / (L"all" + std::to_wstring(++n));
        h4test::folder_answers = {target};
        h4test::click_toolbar(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(qvltest::files_below(target), c.expected);
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].caption, L"解压完成");
        EXPECT_NE(h4test::boxes[0].text.find(c.note), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        EXPECT_TRUE(log_has(c.note)) << rez::to_utf8(c.note);
        h4test::boxes.clear();
        if (c.rows.empty()) continue;

        const std::wstring picked = dir / (L"picked" + std::to_wstring(n));
        h4test::folder_answers = {picked};
        ASSERT_TRUE(select_rows_named(c.rows));
        w.command(IDM_EXTRACT_SELECTED);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(qvltest::files_below(picked), c.picked);
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_NE(h4test::boxes[0].text.find(c.picked_note), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        h4test::boxes.clear();
    }
}

// Extracted from the window into a folder where a file of the user's holds the name of a
// folder of the archive: the file stays, the members below that folder are not written, and
// the failure names the folder and each of them (and what was numbered); the rest is written.
// Picked alone, that folder of a REZ fails the same way.
TEST(ZipJobs, AFileHoldingAFoldersNameIsKeptAndTheMembersNotWrittenAreNamed) {
    qvltest::ScratchDir dir(L"zjblocked");
    const std::wstring windows_rez = dir / L"windows.rez";
    std::vector<qvltest::BlockedFolderCase> cases;
    ASSERT_NO_FATAL_FAILURE(cases = qvltest::blocked_folder_cases(windows_rez));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        h4test::MainWindow w;
        ASSERT_TRUE(open_and_wait(c.archive));
        const std::wstring target = dir / (L"out" + std::to_wstring(++n));
        ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
        ASSERT_TRUE(qvltest::write_text(target + L"\\dir", "the user's file"));
        h4test::folder_answers = {target};
        h4test::click_toolbar(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        const std::wstring said = L"无法创建目录: " + target + L"\\dir（已有同名文件），2 个文件未解压: " + c.members;
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].caption, L"操作失败");
        EXPECT_EQ(h4test::boxes[0].text.find(said + L"\n名称仅末尾的点或空格不同，"), 0u)
            << rez::to_utf8(h4test::boxes[0].text);
        EXPECT_TRUE(log_has(said)) << rez::to_utf8(h4test::log_text());
        const std::map<std::string, std::string> got = qvltest::files_below(target);
        EXPECT_EQ(got.at("dir"), "the user's file");
        EXPECT_EQ(got.count("dup (3).txt"), 1u);
        h4test::boxes.clear();
    }

    h4test::MainWindow w;
    ASSERT_TRUE(open_and_wait(windows_rez));
    const std::wstring target = dir / L"picked";
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(target + L"\\dir", "the user's file"));
    h4test::folder_answers = {target};
    ASSERT_TRUE(select_rows_named({L"dir"}));
    w.command(IDM_EXTRACT_SELECTED);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"无法创建目录: " + target + L"\\dir（已有同名文件），1 个文件未解压: dir\\f.txt");
    EXPECT_EQ(qvltest::files_below(target), (std::map<std::string, std::string>{{"dir", "the user's file"}}));
}

// Whole extraction from the window makes the archive's empty folders too, a nested one and
// one at the top, as the files' folders.
TEST(ZipJobs, WholeExtractionMakesEmptyFolders) {
    for (const wchar_t* name : {L"keep_names.zip", L"keep_u8.zip"}) {
        h4test::MainWindow w;
        qvltest::ScratchDir dir(L"zjempty");
        ASSERT_TRUE(open_and_wait(fx(name)));
        const std::wstring target = dir / L"out";
        h4test::folder_answers = {target};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        // keep_names.zip holds twins: its extraction tells of the one it numbered.
        for (const auto& box : h4test::boxes) EXPECT_EQ(box.caption, L"解压完成") << rez::to_utf8(box.text);
        const std::wstring empty = target + (std::wstring(name) == L"keep_names.zip" ? L"\\empty" : L"\\sub\\empty");
        const DWORD a = GetFileAttributesW(empty.c_str());
        EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) << rez::to_utf8(name);
    }
}

// Folders marked by the MS-DOS folder attribute alone come out as folders, their files in them.
TEST(ZipJobs, WholeExtractionMakesFoldersMarkedByTheDosAttribute) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjdos");
    ASSERT_TRUE(open_and_wait(qvltest::fixture(L"zip\\dos_folders.zip")));
    const std::wstring target = dir / L"out";
    h4test::folder_answers = {target};
    w.command(IDM_EXTRACT_ALL);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.back().text);
    for (const wchar_t* folder : {L"Docs", L"Empty", L"Ntfs"}) {
        const DWORD a = GetFileAttributesW((target + L"\\" + folder).c_str());
        EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) << rez::to_utf8(folder);
    }
    EXPECT_EQ(qvltest::read_text(target + L"\\Docs\\readme.txt"), "inside\n");
    h4test::boxes.clear();
}

// Files are written on a second thread while the next ones decode. A file that cannot be
// written still stops the job with its own message: the files before it are written, none
// after it, though they were decoded and queued by then. A folder that a file holds skips
// only the members below it, which the failure names.
TEST(ZipJobs, AFileThatCannotBeWrittenStopsTheExtractionThere) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjblocked");
    std::vector<rez::ArchiveItem> items = {{"a.txt", {'a'}}, {"b.txt", {'b'}}, {"d/e.txt", {'e'}}};
    for (int i = 0; i < 60; i++) items.push_back({"after/f" + std::to_string(i) + ".txt", {'f'}});
    struct Case {
        const wchar_t* blocker;  // what stands in the way in the target
        bool blocker_is_folder;
        std::wstring message, after;  // before and after the blocker's path
        std::vector<std::wstring> written;
    };
    const Case cases[] = {
        {L"b.txt", true, L"写入失败: ", L"", {L"a.txt", L"b.txt"}},
        {L"d", false, L"无法创建目录: ", L"（已有同名文件），1 个文件未解压: d/e.txt", {L"a.txt", L"after", L"b.txt", L"d"}},
    };
    for (const char* ext : {"zip", "7z"}) {
        SCOPED_TRACE(ext);
        std::wstring err;
        const std::wstring archive = dir / (L"many." + rez::from_utf8(ext));
        ASSERT_TRUE(std::string(ext) == "zip" ? rez::zip_create(archive, rez::PlaceRule::own_file(), items, L"", err)
                                              : rez::sevenzip_create(archive, rez::PlaceRule::own_file(), items, L"", err))
            << rez::to_utf8(err);
        ASSERT_TRUE(open_and_wait(archive));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ext) + " " + rez::to_utf8(c.blocker));
            const std::wstring target = dir / (rez::from_utf8(ext) + L"_" + c.blocker);
            ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
            const std::wstring blocker = target + L"\\" + c.blocker;
            ASSERT_TRUE(c.blocker_is_folder ? CreateDirectoryW(blocker.c_str(), nullptr) != 0
                                            : qvltest::write_text(blocker, "in the way"));
            h4test::boxes.clear();
            h4test::folder_answers = {target};
            w.command(IDM_EXTRACT_ALL);
            ASSERT_TRUE(wait_idle());
            ASSERT_EQ(h4test::boxes.size(), 1u);
            EXPECT_EQ(h4test::boxes[0].caption, L"操作失败");
            EXPECT_EQ(h4test::boxes[0].text, c.message + blocker + c.after);
            EXPECT_EQ(qvltest::read_text(target + L"\\a.txt"), "a");
            EXPECT_EQ(qvltest::folder_names(target), c.written);
        }
    }
    h4test::boxes.clear();
}

// A large member is written as it is decoded (Deflate) or read (stored): the bytes come out
// exact, and a member whose data is damaged past its first pieces leaves neither a partial
// file nor a harmed older file of that name.
TEST(ZipJobs, ExtractionOfALargeMemberInPieces) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjlarge");
    std::vector<uint8_t> plain, raw;
    ASSERT_TRUE(rez::read_file(qvltest::fixture(L"zip\\deflate_mixed.bin"), plain));
    ASSERT_TRUE(rez::read_file(qvltest::fixture(L"zip\\deflate_mixed.l6.raw"), raw));
    ASSERT_GT(plain.size(), size_t{1} << 20);
    std::wstring err;
    const std::vector<uint8_t> deflated = zjtest::zip_of_deflated("big.bin", raw, plain);
    ASSERT_TRUE(qvltest::write_bytes(dir / L"deflated.zip", deflated.data(), deflated.size()));
    ASSERT_TRUE(rez::zip_create(dir / L"stored.zip", rez::PlaceRule::own_file(), {{"big.bin", plain}}, L"", err)) << err;

    for (const wchar_t* kind : {L"deflated", L"stored"}) {
        SCOPED_TRACE(kind);
        const std::wstring path = dir / (std::wstring(kind) + L".zip");
        std::vector<rez::ZipEntry> entries;
        std::wstring comment;
        ASSERT_TRUE(rez::zip_list_entries(path, entries, comment, err));
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(entries[0].method, kind == std::wstring(L"stored") ? 0u : 8u);

        const std::wstring good = dir / (std::wstring(kind) + L"_good");
        ASSERT_TRUE(open_and_wait(path));
        h4test::folder_answers = {good};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        EXPECT_TRUE(h4test::boxes.empty());
        EXPECT_TRUE(bytes_of(good + L"\\big.bin") == plain);
        EXPECT_EQ(qvltest::folder_names(good), (std::vector<std::wstring>{L"big.bin"}));

        // Damage near the end of the member's data: the first pieces decode (and are written)
        // before the failure shows.
        std::vector<uint8_t> bytes = bytes_of(path);
        bytes[entries[0].data_offset + entries[0].compressed_size - 40] ^= 0x5A;
        const std::wstring damaged = dir / (std::wstring(kind) + L"_damaged.zip");
        const std::wstring bad = dir / (std::wstring(kind) + L"_bad");
        ASSERT_TRUE(qvltest::write_bytes(damaged, bytes.data(), bytes.size()));
        ASSERT_TRUE(CreateDirectoryW(bad.c_str(), nullptr));
        ASSERT_TRUE(qvltest::write_text(bad + L"\\big.bin", "older"));
        ASSERT_TRUE(open_and_wait(damaged));
        h4test::boxes.clear();
        h4test::folder_answers = {bad};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].caption, L"操作失败");
        // The decoder's own message ("ZIP Deflate 解压失败", "ZIP CRC 校验失败"), as in memory.
        EXPECT_NE(h4test::boxes[0].text.find(L"ZIP "), std::wstring::npos) << h4test::boxes[0].text;
        EXPECT_EQ(bytes_of(bad + L"\\big.bin"), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
        EXPECT_EQ(qvltest::folder_names(bad), (std::vector<std::wstring>{L"big.bin"}));
        h4test::boxes.clear();
    }
}

// A solid 7z folder is read through a window: the 3 MiB file is written as it is decoded, the
// small files come whole. Damage in the large file's data (caught by its CRC, or by the
// decoder) fails the job with the reader's message; the file before it is already written
// and checked, and an older file of the damaged one's name is left as it was.
TEST(SevenZipJobs, ExtractionOfASolidFolderFileByFile) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjsolid");
    const std::wstring source = qvltest::fixture(L"sevenzip\\window_lzma2.7z");
    const auto fixture_bytes = [](const wchar_t* name) {
        return bytes_of(qvltest::fixture(std::wstring(L"sevenzip\\") + name));
    };
    const std::vector<uint8_t> random = fixture_bytes(L"random3m.bin"), mixed = fixture_bytes(L"mixed.bin");
    ASSERT_GT(random.size(), size_t{3} << 20);

    const std::wstring good = dir / L"good";
    ASSERT_TRUE(open_and_wait(source));
    h4test::folder_answers = {good};
    w.command(IDM_EXTRACT_ALL);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(h4test::boxes.empty());
    EXPECT_TRUE(bytes_of(good + L"\\random3m.bin") == random);
    EXPECT_TRUE(bytes_of(good + L"\\mixed.bin") == mixed);
    EXPECT_EQ(bytes_of(good + L"\\small.txt"), fixture_bytes(L"small.txt"));
    EXPECT_EQ(qvltest::read_text(good + L"\\tree\\a.txt"), "first file\n");

    // The folder holds mixed.bin, then random3m.bin (stored chunks), then the small files:
    // three quarters into the packed bytes lie inside random3m.bin.
    std::vector<uint8_t> bytes = bytes_of(source);
    rez::SevenZipDatabase db;
    std::wstring err;
    ASSERT_TRUE(rez::sevenzip_open(bytes, db, err));
    const std::vector<rez::SevenZipEntry> entries = rez::sevenzip_entries_of(db);
    ASSERT_EQ(entries[0].name, "mixed.bin");
    ASSERT_EQ(entries[1].name, "random3m.bin");
    const size_t at = static_cast<size_t>(32 + db.pack_pos + db.pack_sizes[0] * 3 / 4);
    for (size_t i = 0; i < 16; i++) bytes[at + i] ^= 0x5A;
    const std::wstring damaged = dir / L"damaged.7z";
    ASSERT_TRUE(qvltest::write_bytes(damaged, bytes.data(), bytes.size()));
    const std::wstring bad = dir / L"bad";
    ASSERT_TRUE(CreateDirectoryW(bad.c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(bad + L"\\random3m.bin", "older"));
    ASSERT_TRUE(open_and_wait(damaged));
    h4test::folder_answers = {bad};
    w.command(IDM_EXTRACT_ALL);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"操作失败");
    // "7z 子流 CRC 校验失败", or the decoder's message if a chunk header was hit.
    EXPECT_NE(h4test::boxes[0].text.find(L"7z "), std::wstring::npos) << h4test::boxes[0].text;
    EXPECT_EQ(qvltest::read_text(bad + L"\\random3m.bin"), "older");
    EXPECT_TRUE(bytes_of(bad + L"\\mixed.bin") == mixed);
    EXPECT_EQ(qvltest::folder_names(bad), (std::vector<std::wstring>{L"mixed.bin", L"random3m.bin"}));
    h4test::boxes.clear();
}

TEST(SevenZipJobs, WrongPasswordsUpToTheLimitThenCancelThenTheRightOne) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjpw");
    rez::set_current_password(L"");
    // The file list is plain: the archive opens without a question.
    ASSERT_TRUE(open_and_wait(fx(L"data_locked.7z")));
    {  // Four wrong answers; the fifth failure gives up and nothing is written.
        PasswordScript script;
        script.answers = {L"b1", L"b2", L"b3", L"b4"};
        h4test::folder_answers = {dir / L"one"};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(script.prompts, (std::vector<std::wstring>{kFirstPrompt, kWrongPrompt, kAgainPrompt, kAgainPrompt}));
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].caption, L"无法解压");
        EXPECT_EQ(h4test::boxes[0].text, L"输入的密码未被接受（已尝试 4 次）。");
        EXPECT_FALSE(rez::file_exists(dir / L"one\\a\\b\\c.txt"));
    }
    {  // Cancel: said in the status bar, and no cancel request is left for the next job.
        PasswordScript script;
        h4test::folder_answers = {dir / L"two"};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(script.prompts.size(), 1u);
        EXPECT_EQ(h4test::status_part(0), L"已取消解压");
        EXPECT_FALSE(rezui::app.cancel.load());
        EXPECT_FALSE(rez::file_exists(dir / L"two\\a\\b\\c.txt"));
    }
    {  // The right answer.
        PasswordScript script;
        script.answers = {L"pw"};
        h4test::folder_answers = {dir / L"three"};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(script.prompts.size(), 1u);
        EXPECT_EQ(bytes_of(dir / L"three\\a\\b\\c.txt"), (std::vector<uint8_t>{'c', ' ', 't', 'e', 'x', 't'}));
        EXPECT_TRUE(log_has(L"解压完成: " + (dir / L"three")));
    }
    rez::set_current_password(L"");
}

TEST(SevenZipJobs, EncryptedFileListCancelWrongRightThenAnAddedFileKeepsItEncrypted) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjhdr");
    const std::wstring path = copy_fixture(dir, L"locked.7z", L"l.7z");
    rez::set_current_password(L"");
    auto script = std::make_unique<PasswordScript>();  // the open asks in the masked prompt
    std::vector<std::wstring>& answers = script->answers;
    rezui::open_file(path);
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(rezui::app.archive_loaded);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"已取消打开（需要密码）");

    // A wrong answer is asked again, as extraction asks; four of them end the open.
    answers = {L"wrong", L"wrong2", L"wrong3", L"wrong4"};
    rezui::open_file(path);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(h4test::boxes.size(), 2u);
    EXPECT_EQ(h4test::boxes[1].text, L"密码错误，无法打开该 7z 归档。");
    EXPECT_EQ(script->prompts, (std::vector<std::wstring>{L"归档已加密，请输入密码以打开：", L"归档已加密，请输入密码以打开：",
                                                          L"密码错误，请重新输入密码：", L"密码仍然错误，请重新输入：",
                                                          L"密码仍然错误，请重新输入："}));
    EXPECT_EQ(rez::get_current_password(), L"");

    answers = {L"pw"};
    ASSERT_TRUE(open_and_wait(path));
    script.reset();

    const std::wstring added = dir / L"new.txt";
    ASSERT_TRUE(write_text(added, "new one"));
    FilesToAdd pick({added});
    w.command(IDM_ADD_FILES);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(h4test::boxes.size(), 2u) << h4test::boxes.back().text;
    const std::map<std::string, std::string> expected{{"a/b/c.txt", "c text"}, {"new.txt", "new one"}};
    EXPECT_EQ(members_of(path, L"pw"), expected);
    EXPECT_TRUE(rez::sevenzip_needs_password(path));
    EXPECT_TRUE(members_of(path, L"").empty());
    EXPECT_NE(rezui::app.archive.find_entry("new.txt"), nullptr);
    EXPECT_TRUE(rewrite_leftovers(dir.path()).empty());
    rez::set_current_password(L"");
}

// The real password prompt, answered from the keyboard: a wrong password typed and Enter,
// then the prompt asks again in its own words and the right one opens the archive.
TEST(SevenZipJobs, AWrongPasswordForAnEncryptedFileListIsAskedAgain) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjhdr2");
    const std::wstring path = copy_fixture(dir, L"locked.7z", L"l.7z");
    rez::set_current_password(L"");
    std::vector<std::wstring> prompts;
    auto answer = [&prompts](const std::wstring& typed) {
        return [&prompts, typed](HWND d) {
            prompts.push_back(dlgtest::text_of(d, IDC_PWD_PROMPT));
            SetFocus(GetDlgItem(d, IDC_PWD_EDIT));
            dlgtest::type_into(d, IDC_PWD_EDIT, typed);
            dlgtest::press_key(d, VK_RETURN);
        };
    };
    dlgtest::drive({answer(L"wrong"), answer(L"pw")});
    ASSERT_TRUE(open_and_wait(path));
    EXPECT_FALSE(dlgtest::gave_up);
    EXPECT_EQ(prompts, (std::vector<std::wstring>{L"归档已加密，请输入密码以打开：", L"密码错误，请重新输入密码："}));
    EXPECT_TRUE(h4test::boxes.empty());
    EXPECT_NE(rezui::app.archive.find_entry("a\\b\\c.txt"), nullptr);
    rez::set_current_password(L"");
}

TEST(SevenZipJobs, AListingThatFailsForAnotherReasonGivesItsOwnErrorNotAPasswordPrompt) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjbad");
    const std::wstring path = copy_fixture(dir, L"members.7z", L"bad.7z");
    std::vector<uint8_t> bytes = bytes_of(path);
    ASSERT_GT(bytes.size(), 32u);
    bytes[bytes.size() - 3] ^= 0x5A;  // inside the header: its checksum no longer matches
    ASSERT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
    rez::set_current_password(L"");
    int questions = 0;
    h4test::dialog_script = [&questions](int, DLGPROC) -> INT_PTR {
        ++questions;
        return 0;
    };
    rezui::open_file(path);
    ASSERT_TRUE(wait_idle());
    h4test::dialog_script = nullptr;
    EXPECT_EQ(questions, 0);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text.find(L"密码"), std::wstring::npos) << h4test::boxes[0].text;
    EXPECT_NE(h4test::boxes[0].text.find(L"7z"), std::wstring::npos) << h4test::boxes[0].text;
}

// Archives that need something the reader lacks: a filter under a password (the right one
// typed), PKWARE strong encryption, a file list encrypted under Zstandard. None asks for a
// password again and again: each says what is not read, in the open's, the extraction's and
// the test's result.
TEST(SevenZipJobs, WhatIsNotReadIsNamedAndNoRightPasswordIsAskedForAgain) {
    struct Case {
        const wchar_t* archive;  // in the archive library's fixtures
        std::wstring says;
    };
    const Case cases[] = {
        {L"sevenzip\\bcj_aes.7z", L"不支持的 7z 压缩方法: BCJ"},
        {L"zip\\strong.zip", rez::kZipStrongEncryptionUnsupported},
        {L"sevenzip\\ppmd.7z", L"不支持的 7z 压缩方法: PPMd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        h4test::MainWindow w;
        qvltest::ScratchDir dir(L"zjlacks");
        rez::set_current_password(L"");
        PasswordScript script;
        script.answers = {L"Secret1", L"Secret1", L"Secret1", L"Secret1", L"Secret1"};
        ASSERT_TRUE(open_and_wait(qvltest::fixture(c.archive)));
        h4test::folder_answers = {dir / L"out"};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        EXPECT_LE(script.prompts.size(), 1u);
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_NE(h4test::boxes[0].text.find(c.says), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        EXPECT_EQ(h4test::boxes[0].text.find(L"密码"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        EXPECT_EQ(h4test::boxes[0].text.find(L"损坏"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);

        h4test::boxes.clear();
        w.command(IDM_TEST);
        ASSERT_TRUE(wait_idle());
        EXPECT_LE(script.prompts.size(), 1u);
        const h4test::Box* result = nullptr;
        for (const h4test::Box& b : h4test::boxes)
            if (b.caption == L"测试结果") result = &b;
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result->text.find(c.says), std::wstring::npos) << rez::to_utf8(result->text);
        h4test::boxes.clear();
    }
    rez::set_current_password(L"");

    // An encrypted file list under a coder we lack: the open says so and asks nothing.
    h4test::MainWindow w;
    PasswordScript script;
    script.answers = {L"Secret1", L"Secret1"};
    rezui::open_file(qvltest::fixture(L"sevenzip\\zstd_aes_header.7z"));
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(script.prompts.empty());
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_NE(h4test::boxes[0].text.find(L"不支持的压缩方法: Zstandard"), std::wstring::npos)
        << rez::to_utf8(h4test::boxes[0].text);
    h4test::boxes.clear();
    rez::set_current_password(L"");
}

// Damaged and split archives through the window: a 7z whose start header a dying writer left
// as zeros opens with its files, extracts them and passes the test; the others are refused
// by the open, naming what they are, and never shown as an empty archive; a 7z of ten
// filters names every one in the extraction and the test.
TEST(SevenZipJobs, DamagedOrSplitArchivesAreRecoveredOrNamedOnEveryRoad) {
    struct Case {
        const wchar_t* archive;  // in the archive library's fixtures
        std::wstring refusal;    // of the open; empty: it opens
        std::wstring unread;     // what the extraction and the test name; empty: they pass
    };
    const std::wstring ten = L"不支持的 7z 压缩方法: BCJ2 + RISC-V + ARM64 + SPARC + ARMT + ARM + IA64 + PPC + BCJ + Delta";
    const Case cases[] = {
        {L"sevenzip\\zeroed_start_plain.7z", L"", L""},
        {L"sevenzip\\zeroed_empty.7z", rez::kSevenZipZeroedStart, L""},
        {L"sevenzip\\crc0_renamed.7z", L"7z 下一头 CRC 校验失败", L""},
        {L"sevenzip\\streams_no_files.7z", L"无法解析 7z 头", L""},
        {L"zip\\split.zip", rez::zip_volume_refusal(3), L""},
        {L"zip\\piece.zip", rez::kZipCutShort, L""},
        {L"sevenzip\\ten_filters.7z", L"", ten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        h4test::MainWindow w;
        qvltest::ScratchDir dir(L"zjdamage");
        const std::wstring path = qvltest::fixture(c.archive);
        rezui::open_file(path);
        ASSERT_TRUE(wait_idle());
        if (!c.refusal.empty()) {
            EXPECT_FALSE(rezui::app.archive_loaded && rezui::app.archive.path == path);
            ASSERT_EQ(h4test::boxes.size(), 1u);
            EXPECT_NE(h4test::boxes[0].text.find(c.refusal), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
            h4test::boxes.clear();
            continue;
        }
        ASSERT_TRUE(rezui::app.archive_loaded && rezui::app.archive.path == path);
        ASSERT_FALSE(rezui::app.archive.root.children.empty());
        h4test::folder_answers = {dir / L"out"};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        if (c.unread.empty()) {
            for (const auto& box : h4test::boxes) EXPECT_EQ(box.caption, L"解压完成") << rez::to_utf8(box.text);
            EXPECT_EQ(qvltest::read_text(dir / L"out\\small.txt"), "hello 7z world\nhello 7z world\nhello 7z world\n");
            EXPECT_EQ(qvltest::read_text(dir / L"out\\tree\\a.txt"), "first file\n");
        } else {
            ASSERT_EQ(h4test::boxes.size(), 1u);
            EXPECT_NE(h4test::boxes[0].text.find(c.unread), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        }
        h4test::boxes.clear();
        w.command(IDM_TEST);
        ASSERT_TRUE(wait_idle());
        const h4test::Box* result = nullptr;
        for (const h4test::Box& b : h4test::boxes)
            if (b.caption == L"测试结果") result = &b;
        ASSERT_NE(result, nullptr);
        if (c.unread.empty())
            EXPECT_NE(result->text.find(L"✓ 所有资源均能正常读取。"), std::wstring::npos) << rez::to_utf8(result->text);
        else
            EXPECT_NE(result->text.find(c.unread), std::wstring::npos) << rez::to_utf8(result->text);
        h4test::boxes.clear();
    }
}

TEST(ZipJobs, ACancelLeftByAnEarlierJobDoesNotStopTheNextOne) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjstale");
    const std::wstring path = copy_fixture(dir, L"members.7z", L"m.7z");
    ASSERT_TRUE(open_and_wait(path));
    const std::wstring added = dir / L"new.txt";
    ASSERT_TRUE(write_text(added, "new one"));
    FilesToAdd pick({added});
    // Stop pressed as the last job ended: the request is still set.
    rezui::app.cancel.store(true);
    w.command(IDM_ADD_FILES);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(log_has(L"归档已更新: " + path));
    EXPECT_EQ(members_of(path)["new.txt"], "new one");
    EXPECT_EQ(members_of(path)["a/b/c.txt"], "c text");

    // The same for an extraction of an entry that needs no password.
    rezui::app.cancel.store(true);
    h4test::folder_answers = {dir / L"out"};
    rezui::navigate_vdir(L"a\\b");
    ASSERT_TRUE(h4test::select_first_row_named(L"c.txt"));
    w.command(IDM_EXTRACT_SELECTED);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(bytes_of(dir / L"out\\a\\b\\c.txt"), (std::vector<uint8_t>{'c', ' ', 't', 'e', 'x', 't'}));
}

// A file added under a name equal but for case to a member's (one name on Windows) replaces
// that member, which keeps its name, in ZIP and 7z alike; the result says so.
TEST(ZipJobs, AddingANameEqualButForCaseReplacesTheMember) {
    for (const wchar_t* name : {L"members.zip", L"members.7z"}) {
        SCOPED_TRACE(rez::to_utf8(name));
        h4test::MainWindow w;
        qvltest::ScratchDir dir(L"zjaddcase");
        const std::wstring path = copy_fixture(dir, name, std::wstring(L"m") + (name[8] == L'z' ? L".zip" : L".7z"));
        ASSERT_TRUE(CreateDirectoryW((dir / L"new").c_str(), nullptr));
        ASSERT_TRUE(write_text(dir / L"new\\C.TXT", "new C"));
        std::map<std::string, std::string> expected = members_of(path);
        ASSERT_EQ(expected.count("a/b/c.txt"), 1u);
        expected["a/b/c.txt"] = "new C";
        ASSERT_TRUE(open_and_wait(path));
        rezui::navigate_vdir(L"a\\b");
        FilesToAdd pick({dir / L"new\\C.TXT"});
        w.command(IDM_ADD_FILES);
        ASSERT_TRUE(wait_idle());
        EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.back().text);
        EXPECT_EQ(members_of(path), expected);
        EXPECT_TRUE(log_has(L"归档已更新（替换同名 1 项）: " + path)) << rez::to_utf8(h4test::log_text());
    }
}

TEST(ZipJobs, AddingAFolderToAZipAppendsItsFilesUnderTheCurrentFolder) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjadddir");
    const std::wstring path = copy_fixture(dir, L"members.zip", L"m.zip");
    ASSERT_TRUE(CreateDirectoryW((dir / L"docs").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((dir / L"docs\\en").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((dir / L"docs\\empty").c_str(), nullptr));
    ASSERT_TRUE(write_text(dir / L"docs\\en\\readme.txt", "read me"));
    ASSERT_TRUE(open_and_wait(path));
    rezui::navigate_vdir(L"a");
    h4test::folder_answers = {dir / L"docs"};
    w.command(IDM_ADD_FOLDER);
    ASSERT_TRUE(wait_idle());
    std::map<std::string, std::string> m = members_of(path);
    EXPECT_EQ(m["a/docs/en/readme.txt"], "read me");
    EXPECT_EQ(m["a/b/c.txt"], "c text");
    EXPECT_EQ(m.size(), 4u);
    EXPECT_TRUE(rewrite_leftovers(dir.path()).empty());
}

// A file added under a member's name replaces it, and the status line says so once the
// archive is shown anew.
TEST(ZipJobs, AddingOverAMemberSaysHowManyWereReplaced) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjaddrep");
    const std::wstring path = copy_fixture(dir, L"members.zip", L"m.zip");
    ASSERT_TRUE(write_text(dir / L"c.txt", "new c"));
    ASSERT_TRUE(write_text(dir / L"d.txt", "new d"));
    ASSERT_TRUE(open_and_wait(path));
    const size_t members_before = members_of(path).size();
    rezui::navigate_vdir(L"a\\b");
    FilesToAdd files({dir / L"c.txt", dir / L"d.txt"});
    w.command(IDM_ADD_FILES);
    ASSERT_TRUE(wait_idle());
    std::map<std::string, std::string> m = members_of(path);
    EXPECT_EQ(m["a/b/c.txt"], "new c");
    EXPECT_EQ(m.size(), members_before + 1);
    EXPECT_EQ(h4test::status_part(0).rfind(L"归档已更新（替换同名 1 项）", 0), 0u) << rez::to_utf8(h4test::status_part(0));
    EXPECT_TRUE(log_has(L"替换同名 1 项"));
}

TEST(ZipJobs, EveryJobCommandIsRefusedVisiblyWhileAJobRuns) {
    h4test::MainWindow w;
    ASSERT_TRUE(open_and_wait(fx(L"members.zip")));
    ASSERT_TRUE(h4test::select_first_row_named(L"Data"));
    FilesToAdd pick({fx(L"members.7z")});
    h4test::folder_answers = {L"C:\\nowhere"};
    rezui::app.busy = true;
    for (UINT id : {IDM_EXTRACT_ALL, IDM_EXTRACT_SELECTED, IDM_ADD_FILES, IDM_ADD_FOLDER, IDM_REMOVE, IDM_SET_PASSWORD,
                    IDM_TEST, IDM_SAVE}) {
        rezui::set_status_bar_text(L"");
        w.command(id);
        EXPECT_EQ(h4test::status_part(0), rezui::kBusyRefusalText) << id;
    }
    rezui::app.busy = false;
    EXPECT_TRUE(h4test::boxes.empty());
    EXPECT_EQ(h4test::folder_answers.size(), 1u);
}

TEST(ZipJobs, SettingAndRemovingThePasswordRewritesTheArchive) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjsetpw");
    const std::wstring path = copy_fixture(dir, L"members.zip", L"m.zip");
    rez::set_current_password(L"");
    ASSERT_TRUE(open_and_wait(path));
    h4test::dialog_script = [](int id, DLGPROC) -> INT_PTR {
        EXPECT_EQ(id, IDD_NEW_PASSWORD);
        rezui::new_password_result = L"np";
        return 1;
    };
    w.command(IDM_SET_PASSWORD);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(rezui::archive_is_encrypted(path, "zip"));
    EXPECT_EQ(members_of(path, L"np")["a/b/c.txt"], "c text");
    EXPECT_EQ(rez::get_current_password(), L"np");

    // Removing it asks nothing more: the held password reads the old content.
    h4test::dialog_script = [](int id, DLGPROC) -> INT_PTR {
        EXPECT_EQ(id, IDD_NEW_PASSWORD);
        rezui::new_password_result.clear();
        return 1;
    };
    w.command(IDM_SET_PASSWORD);
    ASSERT_TRUE(wait_idle());
    h4test::dialog_script = nullptr;
    EXPECT_FALSE(rezui::archive_is_encrypted(path, "zip"));
    EXPECT_EQ(members_of(path)["a/b/c.txt"], "c text");
    EXPECT_EQ(rez::get_current_password(), L"");
    EXPECT_TRUE(h4test::boxes.empty());
    EXPECT_TRUE(rewrite_leftovers(dir.path()).empty());
}

// A new password re-encrypts every member, and a WinZip AES archive stays AES; names, times
// and folders stay as they were.
TEST(ZipJobs, ANewPasswordKeepsAesNamesAndTimes) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjaespw");
    const std::wstring path = copy_fixture(dir, L"keep_aes.zip", L"k.zip");
    std::vector<rez::ZipEntry> before, after;
    std::wstring comment, err;
    ASSERT_TRUE(rez::zip_list_entries(path, before, comment, err));
    rez::set_current_password(L"PW");
    ASSERT_TRUE(open_and_wait(path));
    h4test::dialog_script = [](int id, DLGPROC) -> INT_PTR {
        EXPECT_EQ(id, IDD_NEW_PASSWORD);
        rezui::new_password_result = L"np";
        return 1;
    };
    w.command(IDM_SET_PASSWORD);
    ASSERT_TRUE(wait_idle());
    h4test::dialog_script = nullptr;
    EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.back().text);
    ASSERT_TRUE(rez::zip_list_entries(path, after, comment, err));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].dos_date, before[i].dos_date) << after[i].name;
        EXPECT_EQ(after[i].dos_time, before[i].dos_time) << after[i].name;
        EXPECT_EQ(after[i].encryption, after[i].is_dir ? 0u : 2u) << after[i].name;
    }
    EXPECT_EQ(members_of(path, L"np")["dup.txt"], "dup old");
    EXPECT_TRUE(members_of(path, L"PW").empty());
    rez::set_current_password(L"");
}


// Password texts say what is true, asked through the real prompt: the first question for an
// archive asks plainly though the password typed for another one is held; four wrong answers
// are said to be wrong, not the archive damaged; and "正在验证归档密码" leaves the status bar
// once the question is over, whether an extraction then ran to its end or the user cancelled.
TEST(ZipJobs, PasswordTextsSayWhatIsTrueThroughTheRealPrompt) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjpwtext");
    rez::set_current_password(L"");
    const std::wstring first_zip = copy_fixture(dir, L"locked.zip", L"first.zip");
    const std::wstring second_zip = dir / L"second.zip";
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(second_zip, rez::PlaceRule::own_file(), {{"inner.txt", {'s', 'e', 'c'}}}, L"", err, L"other")) << err;
    std::vector<std::wstring> prompts;
    // Reads what the prompt asks, types the answer and clicks 确定; no answer clicks 取消.
    auto answer = [&prompts](const std::wstring& typed) -> dlgtest::Script {
        return [&prompts, typed](HWND d) {
            prompts.push_back(dlgtest::text_of(d, IDC_PWD_PROMPT));
            if (typed.empty()) {
                dlgtest::click(d, IDCANCEL);
                return;
            }
            dlgtest::type_into(d, IDC_PWD_EDIT, typed);
            dlgtest::click(d, IDOK);
        };
    };
    auto verifying = [] { return h4test::status_part(0).find(L"正在验证归档密码") != std::wstring::npos; };

    // The wizard extracts the archive shown, with the right password, and closes at its end.
    ASSERT_TRUE(open_and_wait(first_zip));
    dlgtest::drive({[&dir](HWND d) {
                        dlgtest::click(d, IDC_WIZ_NEXT);
                        dlgtest::type_into(d, IDC_WIZ_DESTINATION, dir / L"first");
                        dlgtest::click(d, IDC_WIZ_NEXT);
                        dlgtest::click(d, IDC_WIZ_START);
                    },
                    answer(L"pw")});
    w.command(IDM_WIZARD);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(prompts, std::vector<std::wstring>{kFirstPrompt});
    EXPECT_EQ(qvltest::read_text(dir / L"first\\a\\b\\c.txt"), "c text");
    EXPECT_FALSE(verifying()) << rez::to_utf8(h4test::status_part(0));

    // Another archive, with the first one's password held: asked plainly, then four wrong
    // answers.
    ASSERT_TRUE(open_and_wait(second_zip));
    prompts.clear();
    h4test::boxes.clear();
    dlgtest::drive({answer(L"w1"), answer(L"w2"), answer(L"w3"), answer(L"w4")});
    h4test::folder_answers = {dir / L"out"};
    w.command(IDM_EXTRACT_ALL);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(prompts, (std::vector<std::wstring>{kFirstPrompt, kWrongPrompt, kAgainPrompt, kAgainPrompt}));
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"无法解压");
    EXPECT_EQ(h4test::boxes[0].text, L"输入的密码未被接受（已尝试 4 次）。");
    EXPECT_FALSE(rez::file_exists(dir / L"out\\inner.txt"));
    EXPECT_FALSE(verifying()) << rez::to_utf8(h4test::status_part(0));
    EXPECT_EQ(rez::get_current_password(), L"");

    // A double click on the entry, and 取消.
    prompts.clear();
    dlgtest::drive({answer(L"")});
    ASSERT_TRUE(h4test::select_first_row_named(L"inner.txt"));
    w.notify_list(NM_DBLCLK);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(prompts, std::vector<std::wstring>{kFirstPrompt});
    EXPECT_FALSE(verifying()) << rez::to_utf8(h4test::status_part(0));
    rez::set_current_password(L"");
}

}  // namespace

// An edit reads the files it adds a piece at a time, so a file larger than a whole decode may
// hold is added to a plain or a traditionally encrypted ZIP; WinZip AES seals each new file
// whole, and there it is refused by name before anything is written.
TEST(ZipJobs, OnlyWinZipAesRefusesAFileLargerThanAWholeDecodeHolds) {
    struct Lowered {
        Lowered() { rez::set_whole_decode_limit_for_tests(1 << 20); }
        ~Lowered() { rez::set_whole_decode_limit_for_tests(rez::kMaxDecodedSize); }
    } lowered;
    const struct {
        const wchar_t* fixture;
        const wchar_t* password;
        bool refused;
    } cases[] = {{L"members.zip", L"", false}, {L"keep_zc.zip", L"PW", false}, {L"keep_aes.zip", L"PW", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.fixture));
        h4test::MainWindow w;
        qvltest::ScratchDir dir(L"zjaeslimit");
        const std::wstring path = copy_fixture(dir, c.fixture, L"a.zip");
        const std::wstring large = dir / L"large.bin";
        const std::string content(2 << 20, 'L');
        ASSERT_TRUE(write_text(large, content));
        rez::set_current_password(c.password);
        ASSERT_TRUE(open_and_wait(path));
        const std::vector<uint8_t> before = bytes_of(path);
        h4test::boxes.clear();
        FilesToAdd pick({large});
        w.command(IDM_ADD_FILES);
        ASSERT_TRUE(wait_idle());
        if (c.refused) {
            ASSERT_EQ(h4test::boxes.size(), 1u);
            EXPECT_NE(h4test::boxes[0].text.find(L"要整个读入内存"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
            EXPECT_NE(h4test::boxes[0].text.find(large), std::wstring::npos);
            EXPECT_EQ(bytes_of(path), before);
        } else {
            EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.back().text);
            EXPECT_EQ(members_of(path, c.password)["large.bin"], content);
        }
        rez::set_current_password(L"");
    }
}
