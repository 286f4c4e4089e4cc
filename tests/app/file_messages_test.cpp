// Messages about one file name it, through the real main window: an archive that cannot be
// opened, a ZIP entry renamed to a name Windows keeps for a device, and (when the test is
// handed a folder on a small full disk) extraction that runs out of room.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/browser/browser.h"
#include "app/common/small_dialogs.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/zip/zip_writer.h"
#include "modal_dialog_driver.h"
#include "zip_7z_test_support.h"

namespace {

using namespace zjtest;

const h4test::Box* box_titled(const std::wstring& caption) {
    for (const h4test::Box& b : h4test::boxes)
        if (b.caption == caption) return &b;
    return nullptr;
}

TEST(FileMessages, AnArchiveThatCannotBeOpenedIsNamed) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"fmopen");
    const std::wstring path = h4test::make_small_rez(dir, L"held.rez");
    // Another program holds the file shut.
    rez::FileHandle hold(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(hold);
    h4test::open_answer = path;
    w.command(IDM_OPEN);
    ASSERT_TRUE(wait_idle());
    ASSERT_FALSE(h4test::boxes.empty());
    EXPECT_NE(h4test::boxes.back().text.find(L"无法打开文件: " + path), std::wstring::npos)
        << rez::to_utf8(h4test::boxes.back().text);
}

TEST(FileMessages, ADeviceNameGivenToAZipEntryIsReplacedAndSaid) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"fmrename");
    const std::wstring path = copy_fixture(dir, L"members.zip", L"m.zip");
    ASSERT_TRUE(open_and_wait(path));
    rezui::navigate_vdir(L"a\\b");
    ASSERT_TRUE(h4test::select_first_row_named(L"c.txt"));
    h4test::dialog_script = [](int id, DLGPROC) -> INT_PTR {
        if (id != IDD_INPUT_TEXT) return 0;
        *rezui::input_text = L"con.txt";
        return 1;
    };
    w.command(IDM_RENAME);
    h4test::dialog_script = nullptr;
    ASSERT_TRUE(wait_idle());
    const h4test::Box* said = box_titled(L"重命名");
    ASSERT_NE(said, nullptr);
    EXPECT_NE(said->text.find(L"“con.txt”"), std::wstring::npos) << rez::to_utf8(said->text);
    EXPECT_NE(said->text.find(L"“_con.txt”"), std::wstring::npos) << rez::to_utf8(said->text);
    const auto members = members_of(path);
    EXPECT_EQ(members.count("a/b/_con.txt"), 1u);
    EXPECT_EQ(members.count("a/b/c.txt"), 0u);
}

// zip -fz writes its end records in the ZIP64 form: a whole archive, which unzip reads, but
// in a form this program does not read. The user is told that, not that it is damaged.
TEST(FileMessages, AZip64ArchiveIsSaidToBeUnsupportedNotDamaged) {
    h4test::MainWindow w;
    h4test::open_answer = fx(L"zip64.zip");
    w.command(IDM_OPEN);
    ASSERT_TRUE(wait_idle());
    ASSERT_FALSE(h4test::boxes.empty());
    const std::wstring& text = h4test::boxes.back().text;
    EXPECT_NE(text.find(L"不支持 ZIP64 格式的压缩包"), std::wstring::npos) << rez::to_utf8(text);
    EXPECT_EQ(text.find(L"无效"), std::wstring::npos) << rez::to_utf8(text);
    EXPECT_FALSE(rezui::app.archive_loaded && rezui::app.archive.path == fx(L"zip64.zip"));
}

// Needs a folder on a nearly full disk, named by QVL_FULL_DISK (the disk-full check mounts a
// small file system for it); without one there is nothing to fill. The folder already holds
// the user's own file of the member's name: the failed extraction leaves it as it was, and
// no part of the member under any name. 解压到 and 解压选中 both say why they failed.
TEST(DiskFull, ExtractionIntoAFullDiskSaysSoNamesTheFileAndKeepsTheUsersFile) {
    const char* full = std::getenv("QVL_FULL_DISK");
    if (!full || !*full) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    const std::wstring target = rez::from_utf8(full);
    qvltest::ScratchDir dir(L"diskfull");
    // One file larger than the room left, as a REZ entry and as a ZIP member.
    const std::wstring big = dir / L"big.bin";
    std::vector<uint8_t> noise(1 << 20);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(qvltest::write_bytes(big, noise.data(), noise.size()));
    const std::wstring rez_path = dir / L"big.rez";
    {
        rez::RezFile model(rez_path);
        std::string added;
        ASSERT_TRUE(model.add_file("", big, added));
        std::wstring err;
        ASSERT_TRUE(model.save(rez_path, err)) << rez::to_utf8(err);
    }
    const std::wstring zip_path = dir / L"big.zip";
    {
        std::vector<rez::ArchiveItem> items(1);
        items[0].name = "big.bin";
        items[0].data = noise;
        std::wstring err;
        ASSERT_TRUE(rez::zip_create(zip_path, rez::PlaceRule::own_file(), items, L"", err, L"")) << rez::to_utf8(err);
    }
    // Smaller than the room left, so that the room it frees would let a write over it go further.
    const std::string users(100000, 'u');
    const struct {
        std::wstring archive;
        UINT command;
        const wchar_t* caption;
    } cases[] = {
        {rez_path, IDM_EXTRACT_ALL, L"操作失败"},
        {rez_path, IDM_EXTRACT_SELECTED, L"操作失败"},
        {zip_path, IDM_EXTRACT_ALL, L"操作失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive) + " " + std::to_string(c.command));
        h4test::MainWindow w;
        rez::uppercase_rez_names = false;
        ASSERT_TRUE(h4test::open_and_wait(c.archive));
        const std::wstring out = target + L"\\" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
        ASSERT_TRUE(qvltest::write_text(out + L"\\big.bin", users));
        if (c.command == IDM_EXTRACT_SELECTED) {
            h4test::select_none();
            for (int i = 0; i < appprobe::item_count(); ++i)
                if (appprobe::item_text(i) == L"big.bin") appprobe::set_item_state(i, LVIS_SELECTED, LVIS_SELECTED);
            ASSERT_EQ(rezui::selected_item_paths().size(), 1u);
        }
        h4test::boxes.clear();
        h4test::folder_answers = {out};
        w.command(c.command);
        ASSERT_TRUE(wait_idle());
        ASSERT_FALSE(h4test::boxes.empty());
        const h4test::Box& said = h4test::boxes.back();
        EXPECT_EQ(said.caption, c.caption);
        EXPECT_NE(said.text.find(L"磁盘空间不足"), std::wstring::npos) << rez::to_utf8(said.text);
        EXPECT_NE(said.text.find(L"big.bin"), std::wstring::npos) << rez::to_utf8(said.text);
        EXPECT_TRUE(qvltest::read_text(out + L"\\big.bin") == users) << "the user's file did not stay as it was";
        EXPECT_EQ(qvltest::folder_names(out), std::vector<std::wstring>{L"big.bin"});
        qvltest::ScratchDir::remove_tree(out);
    }
}

// Bytes that no compression makes smaller.
std::vector<uint8_t> noise(size_t size) {
    std::vector<uint8_t> out(size);
    uint32_t x = 777;
    for (uint8_t& b : out) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return out;
}

// A ZIP and a 7z on the nearly full disk: adding a file larger than the room left, and a new
// comment (the archive written again beside itself), both fail for want of room. The user is
// told so in a box that names the archive; the archive, its comment in the panel and its
// folder stay as they were.
TEST(DiskFull, ZipAnd7zWritesSaySoAndNameTheArchive) {
    const char* full = std::getenv("QVL_FULL_DISK");
    if (!full || !*full) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    qvltest::ScratchDir dir(L"diskfullzip");
    const std::wstring big = dir / L"big.bin";
    const std::vector<uint8_t> big_bytes = noise(1 << 20);
    ASSERT_TRUE(qvltest::write_bytes(big, big_bytes.data(), big_bytes.size()));
    const std::wstring folder = rez::from_utf8(full) + L"\\zw" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const wchar_t* name : {L"room.zip", L"room.7z"}) {
        SCOPED_TRACE(rez::to_utf8(name));
        const std::wstring path = folder + L"\\" + name;
        {
            // More than half of the room left: a second copy of it does not fit.
            std::vector<rez::ArchiveItem> items(1);
            items[0].name = "part.bin";
            items[0].data = noise(200 * 1024);
            std::wstring err;
            const bool zip = std::wstring(name) == L"room.zip";
            ASSERT_TRUE(zip ? rez::zip_create(path, rez::PlaceRule::own_file(), items, L"old comment", err)
                            : rez::sevenzip_create(path, rez::PlaceRule::own_file(), items, L"old comment", err))
                << rez::to_utf8(err);
        }
        const std::vector<uint8_t> before = bytes_of(path);
        {
            h4test::MainWindow w;
            ASSERT_TRUE(open_and_wait(path));
            auto said = [&](const char* road, const wchar_t* caption) {
                SCOPED_TRACE(road);
                ASSERT_FALSE(h4test::boxes.empty());
                EXPECT_EQ(h4test::boxes.back().caption, caption);
                const std::wstring& text = h4test::boxes.back().text;
                EXPECT_NE(text.find(L"磁盘空间不足"), std::wstring::npos) << rez::to_utf8(text);
                EXPECT_NE(text.find(path), std::wstring::npos) << rez::to_utf8(text);
                EXPECT_EQ(text.find(L"tmp_qvl"), std::wstring::npos) << rez::to_utf8(text);
                EXPECT_EQ(bytes_of(path), before);
                EXPECT_EQ(qvltest::folder_names(folder), std::vector<std::wstring>{name});
                h4test::boxes.clear();
            };
            static std::wstring added;
            added = big;
            rezui::files_to_add_picker = [](HWND) { return std::vector<std::wstring>{added}; };
            w.command(IDM_ADD_FILES);
            ASSERT_TRUE(wait_idle());
            rezui::files_to_add_picker = rezui::pick_files_to_add;
            said("add", L"操作失败");

            dlgtest::drive({[](HWND d) {
                dlgtest::type_into(d, IDC_COMMENT_EDIT, L"new comment");
                dlgtest::click(d, IDOK);
                if (IsWindowVisible(d)) dlgtest::click(d, IDCANCEL);
            }});
            w.command(IDM_COMMENT);
            said("comment", L"注释未保存");
            EXPECT_EQ(rezui::app.archive.comment, L"old comment");
            EXPECT_EQ(rezui::get_window_text(rezui::app.comment_box), L"old comment");
        }
        EXPECT_TRUE(DeleteFileW(path.c_str()));
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
