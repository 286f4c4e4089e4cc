// The header editor driven as a user drives it, reached from the command line and the
// hand-over of a second start: only the two text ranges of the file change, and the
// archive open in the main window keeps the new texts through its next save.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/command_line.h"
#include "app/operations/edits/header_editor.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/rez/rez_header.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> bytes_of(const std::wstring& path) {
    std::vector<uint8_t> b;
    rez::read_file(path, b);
    return b;
}

// A REZ archive with one file, its header texts given.
std::wstring make_rez(const qvltest::ScratchDir& dir, const std::wstring& name, const std::string& signature,
                      const std::string& title) {
    const std::wstring data = dir / L"data.txt", path = dir / name;
    qvltest::write_bytes(data, reinterpret_cast<const uint8_t*>("payload"), 7);
    rez::RezFile archive(path);
    archive.signature_text = signature;
    archive.user_title = title;
    std::string out;
    EXPECT_TRUE(archive.add_file("", data, out));
    std::wstring err;
    EXPECT_TRUE(archive.save(path, err)) << rez::to_utf8(err);
    return path;
}

// Hands the command line of a second start to the window, as that start would.
void second_start(HWND window, const std::vector<std::wstring>& args) {
    for (const auto& item : rezui::build_hand_over(rezui::parse_command_line(args))) {
        auto payload = rezui::copydata_payload(item.text);
        COPYDATASTRUCT cds{item.code, static_cast<DWORD>(payload.size() * 2), payload.data()};
        SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
}

using h4test::open_and_wait;

struct Seen {
    std::wstring caption, signature, title, signature_count, title_count;
};

Seen read_dialog(HWND d) {
    return {rezui::get_window_text(d), dlgtest::text_of(d, IDC_HEADER_SIGNATURE), dlgtest::text_of(d, IDC_HEADER_TITLE),
            dlgtest::text_of(d, IDC_HEADER_SIGNATURE_COUNT), dlgtest::text_of(d, IDC_HEADER_TITLE_COUNT)};
}

}  // namespace

TEST(HeaderEditor, OnlyRezFilesOpenTheEditor) {
    h4test::MainWindow w;
    Seen seen;
    dlgtest::drive({[&](HWND d) {
        seen = read_dialog(d);
        dlgtest::click(d, IDCANCEL);
    }});
    rezui::edit_rez_header(w.hwnd(), L"C:\\nowhere\\a.zip");
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"编辑文件头 只允许编辑 .REZ 文件。");
    EXPECT_EQ(h4test::boxes[0].caption, L"格式不支持");
    EXPECT_TRUE(dlgtest::opened.empty());

    // Capitals are a REZ file too; one that cannot be read shows the default texts.
    rezui::edit_rez_header(w.hwnd(), L"C:\\nowhere\\GAME.REZ");
    ASSERT_EQ(dlgtest::opened, std::vector<int>{IDD_HEADER_EDITOR});
    EXPECT_EQ(seen.caption, L"编辑文件头 - GAME.REZ");
    EXPECT_EQ(seen.signature, L"RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.");
    EXPECT_EQ(seen.title, L"LithTech Resource File");
    EXPECT_EQ(seen.signature_count, L"长度：49 / 60");
    EXPECT_EQ(h4test::boxes.size(), 1u);
}

// The counters count the bytes the header holds; a text over 60 bytes is refused with the
// reason and the dialog stays for the user to shorten it; what is saved is what was shown.
TEST(HeaderEditor, SavingFromTheCommandLineVerbChangesOnlyTheTextBytes) {
    qvltest::ScratchDir dir(L"hdredit");
    const std::wstring path = make_rez(dir, L"game.rez", "Old sig", "Old title");
    const std::vector<uint8_t> before = bytes_of(path);
    h4test::MainWindow w;
    Seen first, typed, restored, refused;
    bool stayed = false;
    const std::wstring long_title = L"a二二二二二二二二二二二二二二二二二二二二";  // 61 UTF-8 bytes
    const std::wstring short_title = long_title.substr(0, 20);                   // 58
    dlgtest::drive({[&](HWND d) {
        first = read_dialog(d);
        dlgtest::type_into(d, IDC_HEADER_TITLE, long_title);
        typed = read_dialog(d);
        dlgtest::click(d, IDC_HEADER_DEFAULTS);
        restored = read_dialog(d);
        dlgtest::type_into(d, IDC_HEADER_SIGNATURE, L"新的版权");
        dlgtest::type_into(d, IDC_HEADER_TITLE, long_title);
        dlgtest::click(d, IDOK);
        stayed = IsWindowVisible(d) != FALSE;
        refused = read_dialog(d);
        dlgtest::type_into(d, IDC_HEADER_TITLE, short_title);
        dlgtest::click(d, IDOK);
    }});
    second_start(w.hwnd(), {L"--edit-header", path});
    ASSERT_EQ(dlgtest::opened, std::vector<int>{IDD_HEADER_EDITOR});
    EXPECT_EQ(first.caption, L"编辑文件头 - game.rez");
    EXPECT_EQ(first.signature, L"Old sig");
    EXPECT_EQ(first.title, L"Old title");
    EXPECT_EQ(first.title_count, L"长度：9 / 60");
    EXPECT_EQ(typed.title_count, L"长度：61 / 60");
    EXPECT_EQ(restored.signature, L"RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.");
    EXPECT_EQ(restored.title, L"LithTech Resource File");
    EXPECT_EQ(restored.title_count, L"长度：22 / 60");
    EXPECT_TRUE(stayed);
    EXPECT_EQ(refused.title, long_title);
    EXPECT_EQ(refused.signature_count, L"长度：12 / 60");
    ASSERT_EQ(h4test::boxes.size(), 2u);
    EXPECT_EQ(h4test::boxes[0].caption, L"无法保存");
    EXPECT_EQ(h4test::boxes[0].text, L"描述字符共 61 字节，超过文件头的 60 字节，无法按原样保存。\n请删减后再保存。");
    EXPECT_EQ(h4test::boxes[1].text, L"文件头已保存。");
    EXPECT_EQ(h4test::boxes[1].caption, L"完成");

    const std::vector<uint8_t> after = bytes_of(path);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if ((i >= 2 && i <= 61) || (i >= 64 && i <= 123)) continue;
        EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
    const std::string sig8 = rez::to_utf8(L"新的版权");
    EXPECT_EQ(std::string(after.begin() + 2, after.begin() + 62), sig8 + std::string(60 - sig8.size(), ' '));
    EXPECT_EQ(std::string(after.begin() + 64, after.begin() + 124), rez::to_utf8(short_title) + "  ");
}

// A header another writer cut inside a character shows what is whole, without a replacement
// character, and the wizard packing a new REZ from it copies no broken byte; a description
// over 60 bytes is refused by the wizard as by the editor.
TEST(HeaderEditor, AHeaderCutInsideACharacterShowsWhatIsWholeAndTheWizardCopiesNoBrokenByte) {
    qvltest::ScratchDir dir(L"hdrcut");
    std::string twenty = "a";
    for (int i = 0; i < 20; ++i) twenty += rez::to_utf8(L"测");
    const std::wstring path = make_rez(dir, L"cut.rez", "sig", "x");
    std::vector<uint8_t> bytes = bytes_of(path);
    std::copy(twenty.begin(), twenty.begin() + 60, bytes.begin() + 64);  // cut inside the 20th
    ASSERT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
    const std::wstring whole = rez::from_utf8(twenty.substr(0, 58));
    h4test::MainWindow w;
    Seen seen;
    dlgtest::drive({[&](HWND d) {
        seen = read_dialog(d);
        dlgtest::click(d, IDCANCEL);
    }});
    rezui::edit_rez_header(w.hwnd(), path);
    EXPECT_EQ(seen.title, whole);
    EXPECT_EQ(seen.title_count, L"长度：58 / 60");

    ASSERT_TRUE(open_and_wait(path));
    ASSERT_TRUE(qvltest::write_text(dir / L"in.txt", "in"));
    h4test::open_many_answer = {dir / L"in.txt"};
    std::wstring description;
    auto walk = [&](const std::wstring& typed, const std::wstring& output) {
        return [&, typed, output](HWND d) {
            auto press = [d](int id) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); };
            press(IDC_WIZ_NEXT);
            press(IDC_WIZ_ADD_FILES);
            press(IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_OUTPUT, output);
            description = dlgtest::text_of(d, IDC_WIZ_DESCRIPTION);
            if (!typed.empty()) dlgtest::type_into(d, IDC_WIZ_DESCRIPTION, typed);
            press(IDC_WIZ_NEXT);
            press(IDC_WIZ_START);
            if (!typed.empty()) press(IDCANCEL);  // refused: the wizard stays
        };
    };
    dlgtest::drive({walk(L"", dir / L"copy.rez")});
    h4test::boxes.clear();
    w.command(IDM_NEW_ARCHIVE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(description, whole);
    std::string sig, title;
    std::wstring err;
    ASSERT_TRUE(rez::read_rez_header_texts(dir / L"copy.rez", sig, title, err)) << rez::to_utf8(err);
    EXPECT_EQ(title, twenty.substr(0, 58));
    const std::vector<uint8_t> copied = bytes_of(dir / L"copy.rez");
    ASSERT_GE(copied.size(), 124u);
    EXPECT_EQ(std::string(copied.begin() + 64, copied.begin() + 124), twenty.substr(0, 58) + "  ");

    dlgtest::drive({walk(rez::from_utf8(twenty), dir / L"long.rez")});
    w.command(IDM_NEW_ARCHIVE);
    EXPECT_FALSE(rez::file_exists(dir / L"long.rez"));
    bool told = false;
    for (const auto& b : h4test::boxes)
        told = told || b.text.find(L"描述字符共 61 字节，超过文件头的 60 字节") != std::wstring::npos;
    EXPECT_TRUE(told);
}

TEST(HeaderEditor, TheOpenArchiveKeepsTheNewTextsThroughItsNextSave) {
    qvltest::ScratchDir dir(L"hdredit");
    const std::wstring path = make_rez(dir, L"open.rez", "Old sig", "Old title");
    h4test::MainWindow w;
    ASSERT_TRUE(open_and_wait(path));
    dlgtest::drive({[](HWND d) {
        dlgtest::type_into(d, IDC_HEADER_TITLE, L"新标题");
        dlgtest::click(d, IDOK);
    }});
    // Named another way than the open archive: the same file all the same.
    const std::wstring other_name = dir.path() + L"\\.\\OPEN.REZ";
    second_start(w.hwnd(), {L"--edit-header", other_name});
    ASSERT_EQ(dlgtest::opened.size(), 1u);
    EXPECT_EQ(rezui::app.archive.user_title, rez::to_utf8(L"新标题"));
    EXPECT_EQ(rezui::app.archive.signature_text, "Old sig");

    w.command(IDM_SAVE);
    ASSERT_TRUE(h4test::pump_until([] { return !rezui::app.busy; }));
    ASSERT_NE(h4test::log_text().find(L"保存完成"), std::wstring::npos) << rez::to_utf8(h4test::log_text());
    std::string sig, title;
    std::wstring err;
    ASSERT_TRUE(rez::read_rez_header_texts(path, sig, title, err));
    EXPECT_EQ(title, rez::to_utf8(L"新标题"));
    EXPECT_EQ(sig, "Old sig");
}

TEST(HeaderEditor, SaveWhileAJobRunsWaitsAndAFailedSaveSaysWhy) {
    qvltest::ScratchDir dir(L"hdredit");
    const std::wstring path = make_rez(dir, L"busy.rez", "s", "t");
    const std::vector<uint8_t> before = bytes_of(path);
    h4test::MainWindow w;
    bool still_open = false;
    dlgtest::drive({[&](HWND d) {
                        rezui::app.busy = true;
                        dlgtest::type_into(d, IDC_HEADER_TITLE, L"later");
                        dlgtest::click(d, IDOK);
                        still_open = IsWindowVisible(d);
                        EXPECT_EQ(bytes_of(path), before);
                        rezui::app.busy = false;
                        dlgtest::click(d, IDOK);
                    },
                    [&](HWND d) {
                        DeleteFileW(path.c_str());  // gone before the user saves
                        dlgtest::click(d, IDOK);
                    }});
    rezui::edit_rez_header(w.hwnd(), path);
    EXPECT_TRUE(still_open);
    ASSERT_EQ(h4test::boxes.size(), 2u);
    EXPECT_EQ(h4test::boxes[0].text, rezui::kBusyRefusalText);
    EXPECT_EQ(h4test::boxes[1].text, L"文件头已保存。");
    std::string sig, title;
    std::wstring err;
    ASSERT_TRUE(rez::read_rez_header_texts(path, sig, title, err));
    EXPECT_EQ(title, "later");

    rezui::edit_rez_header(w.hwnd(), path);
    ASSERT_EQ(h4test::boxes.size(), 3u);
    EXPECT_EQ(h4test::boxes[2].text, L"保存失败：" + rez::archive_gone_message(path));
    EXPECT_EQ(h4test::boxes[2].caption, L"错误");
    EXPECT_FALSE(rez::file_exists(path));
}

namespace {

// The time the file was last written, as the file system keeps it.
uint64_t written_at(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fa)) return 0;
    return (uint64_t{fa.ftLastWriteTime.dwHighDateTime} << 32) | fa.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

// 保存 never touches a file it has nothing to write to: a read-only archive is refused by
// name, as every other writer refuses it, and a header saved as it stands is not rewritten.
TEST(HeaderEditor, AReadOnlyArchiveIsRefusedAndAnUnchangedHeaderIsNotWritten) {
    qvltest::ScratchDir dir(L"hdredit");
    const std::wstring path = make_rez(dir, L"kept.rez", "Old sig", "Old title");
    // Written long ago, so that any write now shows in the file's time.
    {
        rez::FileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        FILETIME long_ago{0xC89DC000u, 0x01C07385u};  // 2001-01-01
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &long_ago));
    }
    const std::vector<uint8_t> before = bytes_of(path);
    const uint64_t time_before = written_at(path);
    h4test::MainWindow w;

    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    dlgtest::drive({[](HWND d) {
        dlgtest::type_into(d, IDC_HEADER_TITLE, L"新标题");
        dlgtest::click(d, IDOK);
    }});
    rezui::edit_rez_header(w.hwnd(), path);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"保存失败：文件为只读，未作任何修改: " + path);
    EXPECT_EQ(h4test::boxes[0].caption, L"错误");
    EXPECT_EQ(bytes_of(path), before);
    EXPECT_EQ(written_at(path), time_before);
    EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    // Saved straight away, and saved after typing the same title again.
    const std::vector<dlgtest::Script> unchanged = {
        [](HWND d) { dlgtest::click(d, IDOK); },
        [](HWND d) {
            dlgtest::type_into(d, IDC_HEADER_TITLE, L"Old title");
            dlgtest::click(d, IDOK);
        }};
    for (const dlgtest::Script& script : unchanged) {
        h4test::boxes.clear();
        dlgtest::drive({script});
        rezui::edit_rez_header(w.hwnd(), path);
        ASSERT_EQ(dlgtest::opened, std::vector<int>{IDD_HEADER_EDITOR});
        EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.front().text);
        EXPECT_EQ(bytes_of(path), before);
        EXPECT_EQ(written_at(path), time_before);
    }
}
