// An open REZ, ZIP or 7z that another program replaced while the window shows it, or while a
// job that changes it runs: every road that would write it or read its members refuses with
// one text, writes nothing, leaves the other program's archive as it is and keeps the user's
// edits in the window. The other program is a real one (the command interpreter's copy).
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser/list_icons.h"
#include "app/common/small_dialogs.h"
#include "app/main_window/task_ui.h"
#include "app/operations/drops/drag_out.h"
#include "app/operations/open_save/open_archive.h"
#include "app/main_window/messages.h"
#include "app/operations/edits/header_editor.h"
#include "app/tools/convert/convert_dialog.h"
#include "archive/codecs/crypto.h"
#include "archive/place/disk_stamp.h"
#include "archive/place/replace_file.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/zip/zip_writer.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

using h4test::MainWindow;

std::string md5_of(const std::wstring& path) {
    std::vector<uint8_t> b;
    if (!rez::read_file(path, b)) return "<unreadable>";
    rez::Md5 md5;
    md5.update(b.data(), b.size());
    return md5.hex();
}

enum class Format { rez, zip, sevenzip };

const wchar_t* extension_of(Format f) { return f == Format::rez ? L"rez" : f == Format::zip ? L"zip" : L"7z"; }

// A 2x2 picture, so that a thumbnail can be made of the archive's member.
std::string small_picture(uint8_t shade) {
    std::string tga(18, '\0');
    tga[2] = 2;                       // uncompressed true colour
    tga[12] = 2, tga[14] = 2;         // 2 x 2
    tga[16] = 32, tga[17] = 8;        // 32 bits, 8 of alpha
    for (int i = 0; i < 4; ++i) tga += std::string{char(shade), char(shade), char(shade), char(0xFF)};
    return tga;
}

// An archive at dir\name in its format. The one the window opens ("") holds alpha.txt,
// beta.txt, gamma.txt, pic.tga and sub\inner.txt; another program's (salt given) holds
// alpha.txt and pic.tga with other bytes and other.txt, padded to another size, so that a
// member the window listed is missing from it.
std::wstring make_archive(const qvltest::ScratchDir& dir, const std::wstring& name, Format format,
                          const std::string& salt) {
    std::vector<std::pair<std::string, std::string>> files;
    if (salt.empty())
        files = {{"alpha.txt", "alpha"}, {"beta.txt", "beta"}, {"gamma.txt", "gamma"},
                 {"pic.tga", small_picture(0x40)}, {"sub/inner.txt", "inner"}};
    else
        files = {{"alpha.txt", salt + "alpha"}, {"pic.tga", small_picture(0xC0)}, {"other.txt", salt + "other"}};
    const std::wstring path = dir / name;
    std::wstring err;
    if (format != Format::rez) {
        std::vector<rez::ArchiveItem> items;
        for (const auto& [n, text] : files) items.emplace_back(n, std::vector<uint8_t>(text.begin(), text.end()));
        const bool made =
            format == Format::zip ? rez::zip_create(path, rez::PlaceRule::own_file(), items, L"", err) : rez::sevenzip_create(path, rez::PlaceRule::own_file(), items, L"", err);
        EXPECT_TRUE(made) << rez::to_utf8(err);
        return path;
    }
    const std::wstring src = dir / (name + L"_src");
    CreateDirectoryW(src.c_str(), nullptr);
    rez::RezFile archive(path);
    std::string out;
    for (const auto& [n, text] : files) {
        const size_t cut = n.find('/');
        const std::string leaf = cut == std::string::npos ? n : n.substr(cut + 1);
        const std::wstring file = src + L"\\" + rez::from_utf8(leaf);
        EXPECT_TRUE(qvltest::write_text(file, text));
        std::string folder;
        if (cut != std::string::npos) {
            EXPECT_TRUE(archive.create_directory(n.substr(0, cut), folder));
        }
        EXPECT_TRUE(archive.add_file(folder, file, out));
    }
    EXPECT_TRUE(archive.save(path, err)) << rez::to_utf8(err);
    return path;
}

// Another program (the command interpreter, started and waited for) runs a command. False
// when it could not be started or did not end.
bool other_program_runs(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return false;
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended;
}

// Another program copies from over to.
void other_program_copies(const std::wstring& from, const std::wstring& to) {
    ASSERT_TRUE(other_program_runs(L"cmd.exe /c copy /y \"" + from + L"\" \"" + to + L"\""));
    ASSERT_EQ(md5_of(to), md5_of(from));
}

// Another program deletes the file.
void other_program_deletes(const std::wstring& path) {
    ASSERT_TRUE(other_program_runs(L"cmd.exe /c del /f /q \"" + path + L"\""));
    ASSERT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The copy, from the job's own thread, the moment it is about to put its new archive in place
// at path (once): another program's archive lands there while the job runs.
void other_program_copies_while_the_job_runs(const std::wstring& from, const std::wstring& path) {
    auto done = std::make_shared<bool>(false);
    rez::set_before_placing_for_tests([from, path, done](const std::wstring& target) {
        if (*done || CompareStringOrdinal(target.c_str(), -1, path.c_str(), -1, TRUE) != CSTR_EQUAL) return;
        *done = true;
        other_program_runs(L"cmd.exe /c copy /y \"" + from + L"\" \"" + path + L"\"");
    });
}

size_t times_in(const std::wstring& text, const std::wstring& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

void select_rows(const std::vector<std::wstring>& names) {
    h4test::select_none();
    for (int i = 0; i < appprobe::item_count(); ++i)
        for (const std::wstring& n : names)
            if (appprobe::item_text(i) == n) appprobe::set_item_state(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

bool list_shows(const std::wstring& name) {
    for (int i = 0; i < appprobe::item_count(); ++i)
        if (appprobe::item_text(i) == name) return true;
    return false;
}

// What the user was told: every box and the log.
std::wstring told() {
    std::wstring all = h4test::log_text();
    for (const h4test::Box& b : h4test::boxes) all += L"\n[" + b.caption + L"] " + b.text;
    return all;
}

bool nothing_in(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return true;
    int n = 0;
    do n += std::wstring(fd.cFileName) != L"." && std::wstring(fd.cFileName) != L"..";
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return n == 0;
}

// The conversion dialog's state line once its run has ended.
std::wstring conversion_state;

void CALLBACK conversion_done(HWND dialog, UINT, UINT_PTR timer, DWORD) {
    if (!IsWindowEnabled(GetDlgItem(dialog, IDC_CONV_START))) return;
    KillTimer(dialog, timer);
    conversion_state = dlgtest::text_of(dialog, IDC_CONV_STATE);
    EndDialog(dialog, 0);
}

// The search window's hits for a keyword in the open archive, all unpacked through its
// context menu's 解包全部 into folder.
void search_and_unpack_all(MainWindow& w, const std::wstring& keyword, const std::wstring& folder) {
    w.command(IDM_FIND);
    HWND dialog = rezui::current_modeless_dialog;
    ASSERT_TRUE(IsWindow(dialog));
    HWND edit = GetDlgItem(dialog, IDC_S0_KEYWORD);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    for (wchar_t c : keyword) SendMessageW(edit, WM_CHAR, c, 1);
    SendMessageW(GetDlgItem(dialog, IDC_S0_FIND), BM_CLICK, 0, 0);
    ASSERT_TRUE(h4test::pump_until([&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_S0_FIND)) != FALSE; }));
    HWND results = GetDlgItem(dialog, IDC_S0_RESULTS);
    ASSERT_GT(ListView_GetItemCount(results), 0);
    RECT rc{};
    rc.left = LVIR_LABEL;
    SendMessageW(results, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    h4test::menu_answer = IDM_SEARCH_UNPACK_ALL;
    h4test::folder_answers = {folder};
    h4test::box_answer = IDNO;
    PostMessageW(results, WM_RBUTTONUP, 0, at);
    SendMessageW(results, WM_RBUTTONDOWN, MK_RBUTTON, at);
    h4test::pump();
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    h4test::pump();
}

// A picture's thumbnail made from the open archive's member, as the large-icon list makes it.
bool thumbnail_of_picture() {
    const rez::Entry* e = rezui::app.archive.find_entry("pic.tga");
    std::vector<uint8_t> small, large;
    return e && rezui::thumbnail_pixels("pic.tga", L"", e, rezui::app.archive, small, large);
}

constexpr Format kAll[] = {Format::rez, Format::zip, Format::sevenzip};

struct Road {
    const char* name;
    const char* id;  // the road in the test case's name
    std::vector<Format> formats;
    std::function<void(MainWindow&, const qvltest::ScratchDir&)> act;
    // A road that tells nothing (a thumbnail) is asked whether it read the member instead.
    std::function<bool()> reads{};
    // The row the edit took out of the list or put into it, kept there unsaved.
    const wchar_t* edited_row = nullptr;
    bool row_added = false;
    // The road changes the archive: it is also met by another program's archive put in place
    // while its job runs, after every look it took at the file at its start.
    bool changes = false;
    // The formats in which the archive it writes is the only copy of the user's edits (a save
    // of the window's model): refused at the end of its job, it is kept beside the archive
    // under the first free name, which the user is told. Any other road's is removed.
    std::vector<Format> keeps{};
};

// How another program changes the archive: before the road starts (replaced or deleted), or
// while the road's job runs, after every look it took at the file at its start (replaced).
enum class When { replaced, deleted, replaced_while_the_job_runs };

// Every road the user can take on an open archive.
const std::vector<Road>& every_road() {
    static const std::vector<Road> roads = {
        {"删除 → 是 (REZ: and its autosave)", "Delete", {kAll, kAll + 3},
         [](MainWindow&, const qvltest::ScratchDir&) {
             select_rows({L"alpha.txt"});
             h4test::box_answer = IDYES;
             h4test::click_toolbar(IDM_REMOVE);
         },
         {}, L"alpha.txt", false, true, {Format::rez}},
        {"保存", "Save", {kAll, kAll + 3}, [](MainWindow& w, const qvltest::ScratchDir&) { w.command(IDM_SAVE); }, {}, nullptr,
         false, true, {kAll, kAll + 3}},
        {"解压到", "ExtractTo", {kAll, kAll + 3},
         [](MainWindow&, const qvltest::ScratchDir& dir) {
             h4test::folder_answers = {dir / L"out"};
             h4test::click_toolbar(IDM_EXTRACT_ALL);
         }},
        {"解压选中", "ExtractSelected", {kAll, kAll + 3},
         [](MainWindow& w, const qvltest::ScratchDir& dir) {
             select_rows({L"beta.txt", L"gamma.txt"});
             h4test::folder_answers = {dir / L"out"};
             w.command(IDM_EXTRACT_SELECTED);
         }},
        {"drag-out extraction", "DragOut", {kAll, kAll + 3},
         [](MainWindow&, const qvltest::ScratchDir& dir) {
             rezui::extract_keys_to_dir({{L"beta.txt", rez::EntryKind::file}, {L"sub", rez::EntryKind::folder}},
                                        dir / L"out");
         }},
        {"preview by double click", "Preview", {kAll, kAll + 3},
         [](MainWindow& w, const qvltest::ScratchDir&) {
             select_rows({L"beta.txt"});
             w.notify_list(NM_DBLCLK);
         }},
        {"thumbnail", "Thumbnail", {kAll, kAll + 3}, [](MainWindow&, const qvltest::ScratchDir&) {}, thumbnail_of_picture},
        {"测试", "Test", {kAll, kAll + 3}, [](MainWindow&, const qvltest::ScratchDir&) { h4test::click_toolbar(IDM_TEST); }},
        {"header editor", "HeaderEditor", {Format::rez},
         [](MainWindow&, const qvltest::ScratchDir&) {
             dlgtest::drive({[](HWND d) {
                 dlgtest::type_into(d, IDC_HEADER_TITLE, L"新标题");
                 dlgtest::click(d, IDOK);
             }});
             rezui::edit_rez_header(rezui::app.main_window, rezui::app.archive.path);
         },
         {}, nullptr, false, true},
        {"注释", "Comment", {kAll, kAll + 3},
         [](MainWindow&, const qvltest::ScratchDir&) {
             dlgtest::drive({[](HWND d) {
                 dlgtest::type_into(d, IDC_COMMENT_EDIT, L"新注释");
                 dlgtest::click(d, IDOK);
                 // A ZIP or 7z comment that was not written leaves the dialog open.
                 if (!h4test::boxes.empty()) dlgtest::click(d, IDCANCEL);
             }});
             h4test::click_toolbar(IDM_COMMENT);
         },
         {}, nullptr, false, true, {Format::rez}},
        {"设置密码", "SetPassword", {Format::zip, Format::sevenzip},
         [](MainWindow& w, const qvltest::ScratchDir&) {
             h4test::dialog_script = [](int, DLGPROC) -> INT_PTR {
                 rezui::new_password_result = L"np";
                 return 1;
             };
             w.command(IDM_SET_PASSWORD);
         },
         {}, nullptr, false, true},
        {"转换 of the open archive", "Convert", {kAll, kAll + 3},
         [](MainWindow&, const qvltest::ScratchDir& dir) {
             conversion_state.clear();
             static std::wstring out;
             static int format;
             out = dir / L"out";
             format = rezui::is_zip_or_7z_path(rezui::app.archive.path) ? 0 : 1;
             CreateDirectoryW(out.c_str(), nullptr);
             dlgtest::drive({[](HWND d) {
                 SendDlgItemMessageW(d, IDC_CONV_FORMAT, CB_SETCURSEL, format, 0);
                 dlgtest::type_into(d, IDC_CONV_OUTPUT, out);
                 dlgtest::click(d, IDC_CONV_START);
                 SetTimer(d, 1, 50, conversion_done);
             }});
             rezui::show_convert_for_list(rezui::app.main_window, {rezui::app.archive.path});
             h4test::boxes.push_back({conversion_state, L"转换", 0});
         }},
        {"files dropped on the list", "DropOnList", {kAll, kAll + 3},
         [](MainWindow& w, const qvltest::ScratchDir& dir) {
             ASSERT_TRUE(qvltest::write_text(dir / L"note.txt", "note"));
             h4test::drop_on_list(w.hwnd(), {dir / L"note.txt"});
         },
         {}, L"note.txt", true, true, {kAll, kAll + 3}},
        {"--add-to-rez hand-over", "AddToRezHandOver", {Format::rez},
         [](MainWindow& w, const qvltest::ScratchDir& dir) {
             ASSERT_TRUE(qvltest::write_text(dir / L"note.txt", "note"));
             h4test::send_copydata(w.hwnd(), rezui::COPYDATA_ADD_TO_REZ, rezui::app.archive.path + L"\n" + (dir / L"note.txt"));
         },
         {}, nullptr, false, true, {Format::rez}},
        {"search window 解包全部", "SearchUnpackAll", {Format::rez},
         [](MainWindow& w, const qvltest::ScratchDir& dir) {
             CreateDirectoryW((dir / L"out").c_str(), nullptr);
             search_and_unpack_all(w, L"a", dir / L"out");
         }},
    };
    return roads;
}

// A road in every format it reads, with the archive changed by another program as when says:
// the refusal names what happened, once, and nothing is written where the archive was.
void road_refuses(const Road& road, When when) {
    for (Format format : road.formats) {
        const bool deleted = when == When::deleted;
        {
            SCOPED_TRACE(std::string(road.name) + " in " + rez::to_utf8(extension_of(format)) +
                         (deleted ? ", deleted" : when == When::replaced ? ", replaced" : ", replaced while its job runs"));
            qvltest::ScratchDir dir(L"changed");
            const std::wstring ext = extension_of(format);
            const std::wstring path = make_archive(dir, L"x." + ext, format, "");
            const std::wstring other = make_archive(dir, L"other." + ext, format, std::string(4096, 'o'));
            MainWindow w;
            ASSERT_TRUE(h4test::open_and_wait(path));
            if (road.reads) {
                ASSERT_TRUE(road.reads());  // the road works on the archive as listed
            }
            if (when == When::deleted)
                other_program_deletes(path);
            else if (when == When::replaced)
                other_program_copies(other, path);
            else
                other_program_copies_while_the_job_runs(other, path);
            const std::string theirs = deleted ? md5_of(path) : md5_of(other);

            road.act(w, dir);
            ASSERT_TRUE(h4test::wait_idle());
            h4test::pump();
            rez::set_before_placing_for_tests(nullptr);
            h4test::dialog_script = nullptr;

            EXPECT_EQ(md5_of(path), theirs);
            if (road.reads) {
                EXPECT_FALSE(road.reads());
            } else {
                const std::wstring cause = deleted ? rez::kMissingOutsideText : rez::kChangedOutsideText;
                EXPECT_NE(told().find(cause), std::wstring::npos) << rez::to_utf8(told());
                // The cause alone, once: no count of items never tried before it, no failure
                // per member, no other words for it.
                EXPECT_EQ(told().find(L"成功 0 个，失败 0 个"), std::wstring::npos) << rez::to_utf8(told());
                EXPECT_LE(times_in(h4test::log_text(), cause), 1u) << rez::to_utf8(told());
                for (const wchar_t* other_words : {L"无法读取", L"读取资源失败", L"无法打开资源包", L"通过 0"})
                    EXPECT_EQ(told().find(other_words), std::wstring::npos) << rez::to_utf8(told());
            }
            EXPECT_TRUE(nothing_in(dir / L"out"));
            // The finished archive of a job refused at its end: kept where the user finds it
            // and named, when it holds the only copy of the edits; else gone. Nothing is left
            // under a temporary name.
            const std::wstring kept = dir / (L"x (2)." + ext);
            const bool keeps = std::find(road.keeps.begin(), road.keeps.end(), format) != road.keeps.end() &&
                               when == When::replaced_while_the_job_runs;
            EXPECT_EQ(rez::file_exists(kept), keeps);
            if (keeps) {
                EXPECT_NE(told().find(L"新文件已保存为: " + kept), std::wstring::npos) << rez::to_utf8(told());
            }
            for (const std::wstring& name : qvltest::folder_names(dir.path()))
                EXPECT_EQ(name.find(L".tmp_qvl_"), std::wstring::npos) << rez::to_utf8(name);
            EXPECT_EQ(h4test::log_text().find(L"自动保存完成"), std::wstring::npos);
            EXPECT_EQ(h4test::log_text().find(L"归档已更新"), std::wstring::npos);
            if (road.edited_row && (format == Format::rez || road.row_added)) {
                // An edit of the model stays in the window, unsaved, for the user to decide about.
                EXPECT_EQ(list_shows(road.edited_row), road.row_added);
                EXPECT_TRUE(rezui::app.unsaved_changes);
            } else if (road.edited_row) {
                // A ZIP or 7z delete rewrites the file at once: refused, it changed nothing.
                EXPECT_TRUE(list_shows(road.edited_row));
            }
            dlgtest::scripts.clear();
            rezui::ui_seams = rezui::default_ui_seams();
            h4test::script_all_ui();
        }
    }
}

// One test case per road, so that each stays short: every road of every format (a change
// while the job runs: every road that changes the archive).
std::vector<size_t> roads_where(bool changing_only) {
    std::vector<size_t> picked;
    for (size_t i = 0; i < every_road().size(); ++i)
        if (!changing_only || every_road()[i].changes) picked.push_back(i);
    return picked;
}

std::string road_id(const ::testing::TestParamInfo<size_t>& info) { return every_road()[info.param].id; }

class ChangedOutsideRoad : public ::testing::TestWithParam<size_t> {};
class ChangedOutsideChangingRoad : public ::testing::TestWithParam<size_t> {};

TEST_P(ChangedOutsideRoad, OfEveryFormatRefusesAnArchiveAnotherProgramReplaced) {
    road_refuses(every_road()[GetParam()], When::replaced);
}

TEST_P(ChangedOutsideRoad, OfEveryFormatRefusesAnArchiveAnotherProgramDeleted) {
    road_refuses(every_road()[GetParam()], When::deleted);
}

TEST_P(ChangedOutsideChangingRoad, RefusesOneReplacedWhileItsJobRuns) {
    road_refuses(every_road()[GetParam()], When::replaced_while_the_job_runs);
}

INSTANTIATE_TEST_SUITE_P(Every, ChangedOutsideRoad, ::testing::ValuesIn(roads_where(false)), road_id);
INSTANTIATE_TEST_SUITE_P(Every, ChangedOutsideChangingRoad, ::testing::ValuesIn(roads_where(true)), road_id);

// The program's own writes are its own: after an autosave and a header edit, the next edit
// is saved as usual.
TEST(ChangedOutside, TheProgramsOwnWritesDoNotCountAsChanges) {
    qvltest::ScratchDir dir(L"changed");
    const std::wstring path = make_archive(dir, L"x.rez", Format::rez, "");
    MainWindow w;
    ASSERT_TRUE(h4test::open_and_wait(path));
    h4test::box_answer = IDYES;
    select_rows({L"alpha.txt"});
    h4test::click_toolbar(IDM_REMOVE);
    ASSERT_TRUE(h4test::wait_idle());
    dlgtest::drive({[](HWND d) {
        dlgtest::type_into(d, IDC_HEADER_TITLE, L"新标题");
        dlgtest::click(d, IDOK);
    }});
    rezui::edit_rez_header(rezui::app.main_window, path);
    select_rows({L"beta.txt"});
    h4test::click_toolbar(IDM_REMOVE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(told().find(rez::kChangedOutsideText), std::wstring::npos) << rez::to_utf8(told());
    EXPECT_FALSE(rezui::app.unsaved_changes);
    rez::RezFile back;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(path, back, err));
    EXPECT_EQ(back.root.children.size(), 3u);  // gamma.txt, pic.tga and sub
    EXPECT_EQ(back.user_title, rez::to_utf8(L"新标题"));
}

// The same for a ZIP and a 7z: after the comment written into the file and a delete, the
// next delete is done as usual.
TEST(ChangedOutside, TheProgramsOwnWritesOfAZipOr7zDoNotCountAsChanges) {
    for (Format format : {Format::zip, Format::sevenzip}) {
        SCOPED_TRACE(rez::to_utf8(extension_of(format)));
        qvltest::ScratchDir dir(L"changed");
        const std::wstring path = make_archive(dir, std::wstring(L"x.") + extension_of(format), format, "");
        MainWindow w;
        ASSERT_TRUE(h4test::open_and_wait(path));
        dlgtest::drive({[](HWND d) {
            dlgtest::type_into(d, IDC_COMMENT_EDIT, L"新注释");
            dlgtest::click(d, IDOK);
        }});
        h4test::click_toolbar(IDM_COMMENT);
        ASSERT_TRUE(h4test::wait_idle());
        for (const wchar_t* row : {L"alpha.txt", L"beta.txt"}) {
            select_rows({row});
            h4test::box_answer = IDYES;
            h4test::click_toolbar(IDM_REMOVE);
            ASSERT_TRUE(h4test::wait_idle());
            h4test::pump();
        }
        EXPECT_EQ(told().find(rez::kChangedOutsideText), std::wstring::npos) << rez::to_utf8(told());
        EXPECT_FALSE(list_shows(L"alpha.txt"));
        EXPECT_FALSE(list_shows(L"beta.txt"));
        EXPECT_TRUE(list_shows(L"gamma.txt"));
        EXPECT_EQ(rezui::app.archive.comment, L"新注释");
        dlgtest::scripts.clear();
        rezui::ui_seams = rezui::default_ui_seams();
        h4test::script_all_ui();
    }
}

}  // namespace

namespace {

// An archive of the format holding d.txt, whose stored bytes (kept as they are by every
// writer here: no member is compressed) have one byte flipped afterwards, and beta.txt.
std::wstring make_damaged_archive(const qvltest::ScratchDir& dir, Format format) {
    const std::string content = "DAMAGED-MEMBER-CONTENT-0123456789";
    const std::wstring path = dir / (std::wstring(L"x.") + extension_of(format));
    std::wstring err;
    if (format == Format::rez) {
        EXPECT_TRUE(qvltest::write_text(dir / L"d.txt", content));
        EXPECT_TRUE(qvltest::write_text(dir / L"beta.txt", "beta"));
        rez::RezFile archive(path);
        std::string out;
        EXPECT_TRUE(archive.add_file("", dir / L"d.txt", out));
        EXPECT_TRUE(archive.add_file("", dir / L"beta.txt", out));
        EXPECT_TRUE(archive.save(path, err)) << rez::to_utf8(err);
    } else {
        const std::vector<rez::ArchiveItem> items = {{"d.txt", std::vector<uint8_t>(content.begin(), content.end())},
                                                     {"beta.txt", {'b', 'e', 't', 'a'}}};
        EXPECT_TRUE(format == Format::zip ? rez::zip_create(path, rez::PlaceRule::own_file(), items, L"", err)
                                          : rez::sevenzip_create(path, rez::PlaceRule::own_file(), items, L"", err))
            << rez::to_utf8(err);
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(rez::read_file(path, bytes));
    const auto at = std::search(bytes.begin(), bytes.end(), content.begin(), content.end());
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) *(at + 3) ^= 0x20;
    EXPECT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
    return path;
}

}  // namespace

// A member damaged on disk, then an edit that writes the archive anew: the member is copied as
// it is and keeps the digest (REZ) or CRC (ZIP, 7z) it was stored with, so that extracting it
// afterwards still says it is damaged; a REZ save names it in the log as well.
TEST(DamagedMember, AnEditThatWritesTheArchiveKeepsTheDamageVisible) {
    const struct {
        const char* name;
        std::vector<Format> formats;
        std::function<void(MainWindow&, const qvltest::ScratchDir&)> act;
        const wchar_t* row;  // the row the edit took out or put in, as the archive read again shows
        bool row_there;
    } roads[] = {
        {"删除 → 是 (REZ: its autosave)", {kAll, kAll + 3},
         [](MainWindow&, const qvltest::ScratchDir&) {
             select_rows({L"beta.txt"});
             h4test::box_answer = IDYES;
             h4test::click_toolbar(IDM_REMOVE);
         },
         L"beta.txt", false},
        {"files dropped on the list", {kAll, kAll + 3},
         [](MainWindow& w, const qvltest::ScratchDir& dir) {
             ASSERT_TRUE(qvltest::write_text(dir / L"note.txt", "note"));
             h4test::drop_on_list(w.hwnd(), {dir / L"note.txt"});
         },
         L"note.txt", true},
        {"--add-to-rez hand-over", {Format::rez},
         [](MainWindow& w, const qvltest::ScratchDir& dir) {
             ASSERT_TRUE(qvltest::write_text(dir / L"note.txt", "note"));
             h4test::send_copydata(w.hwnd(), rezui::COPYDATA_ADD_TO_REZ, rezui::app.archive.path + L"\n" + (dir / L"note.txt"));
         },
         L"note.txt", true},
    };
    for (const auto& road : roads)
    for (Format format : road.formats) {
        SCOPED_TRACE(std::string(road.name) + " in " + rez::to_utf8(extension_of(format)));
        qvltest::ScratchDir dir(L"damaged");
        const std::wstring path = make_damaged_archive(dir, format);
        MainWindow w;
        ASSERT_TRUE(h4test::open_and_wait(path));
        road.act(w, dir);
        ASSERT_TRUE(h4test::wait_idle());
        h4test::pump();
        ASSERT_EQ(told().find(rez::kChangedOutsideText), std::wstring::npos) << rez::to_utf8(told());
        if (format == Format::rez) {
            EXPECT_TRUE(h4test::log_has(rez::digest_failure("d.txt"))) << rez::to_utf8(told());
        }
        // Written anew: the edit is in the file.
        ASSERT_TRUE(h4test::open_and_wait(path));
        EXPECT_EQ(list_shows(road.row), road.row_there);
        rezui::clear_log();
        h4test::boxes.clear();
        h4test::folder_answers = {dir / L"out"};
        h4test::click_toolbar(IDM_EXTRACT_ALL);
        ASSERT_TRUE(h4test::wait_idle());
        h4test::pump();
        // The reader's own word for the damage: the digest (naming the member) or the CRC.
        const std::wstring after = told();
        if (format == Format::rez) {
            EXPECT_NE(after.find(rez::digest_failure("d.txt")), std::wstring::npos) << rez::to_utf8(after);
        } else {
            EXPECT_NE(after.find(L"CRC 校验失败"), std::wstring::npos) << rez::to_utf8(after);
        }
        dlgtest::scripts.clear();
        rezui::ui_seams = rezui::default_ui_seams();
        h4test::script_all_ui();
    }
}
