// An open REZ that another program replaced while the window shows it: every road that
// would write it or read its members refuses with the words the ZIP road uses, writes
// nothing, leaves the other program's archive as it is and keeps the user's edits in the
// window. The other program is a real one (the command interpreter's copy).
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_window/messages.h"
#include "app/operations/header_editor.h"
#include "app/tools/convert_dialog.h"
#include "archive/crypto.h"
#include "archive/disk_stamp.h"
#include "archive/rez_model.h"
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
    return rez::md5_hex(b.data(), b.size());
}

// A REZ at dir\name holding alpha.txt, beta.txt and gamma.txt, each salt + its name (and
// padding, so that two salts give archives of different sizes).
std::wstring make_rez(const qvltest::ScratchDir& dir, const std::wstring& name, const std::string& salt) {
    const std::wstring src = dir / (name + L"_src");
    CreateDirectoryW(src.c_str(), nullptr);
    rez::RezFile archive(dir / name);
    std::string out;
    for (const char* leaf : {"alpha", "beta", "gamma"}) {
        const std::wstring file = src + L"\\" + rez::from_utf8(leaf) + L".txt";
        EXPECT_TRUE(qvltest::write_text(file, salt + leaf));
        EXPECT_TRUE(archive.add_file("", file, out));
    }
    std::wstring err;
    EXPECT_TRUE(archive.save(dir / name, err)) << rez::to_utf8(err);
    return dir / name;
}

// Another program copies from over to: the command interpreter, started and waited for.
void other_program_copies(const std::wstring& from, const std::wstring& to) {
    std::wstring command = L"cmd.exe /c copy /y \"" + from + L"\" \"" + to + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(md5_of(to), md5_of(from));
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

struct Road {
    const char* name;
    std::function<void(MainWindow&, const qvltest::ScratchDir&)> act;
};

TEST(ChangedOutside, EveryRoadRefusesAnArchiveAnotherProgramReplaced) {
    const Road roads[] = {
        {"删除 → 是 and its autosave",
         [](MainWindow&, const qvltest::ScratchDir&) {
             select_rows({L"alpha.txt"});
             h4test::box_answer = IDYES;
             h4test::click_toolbar(IDM_REMOVE);
         }},
        {"保存", [](MainWindow& w, const qvltest::ScratchDir&) { w.command(IDM_SAVE); }},
        {"解压到",
         [](MainWindow&, const qvltest::ScratchDir& dir) {
             h4test::folder_answers = {dir / L"out"};
             h4test::click_toolbar(IDM_EXTRACT_ALL);
         }},
        {"解压选中",
         [](MainWindow& w, const qvltest::ScratchDir& dir) {
             select_rows({L"beta.txt", L"gamma.txt"});
             h4test::folder_answers = {dir / L"out"};
             w.command(IDM_EXTRACT_SELECTED);
         }},
        {"preview by double click",
         [](MainWindow& w, const qvltest::ScratchDir&) {
             select_rows({L"beta.txt"});
             w.notify_list(NM_DBLCLK);
         }},
        {"测试", [](MainWindow&, const qvltest::ScratchDir&) { h4test::click_toolbar(IDM_TEST); }},
        {"header editor",
         [](MainWindow&, const qvltest::ScratchDir&) {
             dlgtest::drive({[](HWND d) {
                 dlgtest::type_into(d, IDC_HEADER_TITLE, L"新标题");
                 dlgtest::click(d, IDOK);
             }});
             rezui::edit_rez_header(rezui::app.main_window, rezui::app.archive.path);
         }},
        {"注释",
         [](MainWindow&, const qvltest::ScratchDir&) {
             dlgtest::drive({[](HWND d) {
                 dlgtest::type_into(d, IDC_COMMENT_EDIT, L"新注释");
                 dlgtest::click(d, IDOK);
             }});
             h4test::click_toolbar(IDM_COMMENT);
         }},
        {"转换 of the open archive",
         [](MainWindow&, const qvltest::ScratchDir& dir) {
             conversion_state.clear();
             static std::wstring out;
             out = dir / L"out";
             CreateDirectoryW(out.c_str(), nullptr);
             dlgtest::drive({[](HWND d) {
                 SendDlgItemMessageW(d, IDC_CONV_FORMAT, CB_SETCURSEL, 1, 0);
                 dlgtest::type_into(d, IDC_CONV_OUTPUT, out);
                 dlgtest::click(d, IDC_CONV_START);
                 SetTimer(d, 1, 50, conversion_done);
             }});
             rezui::show_convert_for_list(rezui::app.main_window, {rezui::app.archive.path});
             h4test::boxes.push_back({conversion_state, L"转换", 0});
         }},
        {"--add-to-rez hand-over",
         [](MainWindow& w, const qvltest::ScratchDir& dir) {
             ASSERT_TRUE(qvltest::write_text(dir / L"note.txt", "note"));
             h4test::send_copydata(w.hwnd(), rezui::COPYDATA_ADD_TO_REZ, rezui::app.archive.path + L"\n" + (dir / L"note.txt"));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        qvltest::ScratchDir dir(L"changed");
        const std::wstring path = make_rez(dir, L"x.rez", "");
        const std::wstring other = make_rez(dir, L"other.rez", std::string(4096, 'o'));
        MainWindow w;
        ASSERT_TRUE(h4test::open_and_wait(path));
        other_program_copies(other, path);
        const std::string theirs = md5_of(other);

        road.act(w, dir);
        ASSERT_TRUE(h4test::wait_idle());
        h4test::pump();

        EXPECT_EQ(md5_of(path), theirs);
        EXPECT_NE(told().find(rez::kChangedOutsideText), std::wstring::npos) << rez::to_utf8(told());
        // The cause alone: no count of items never tried before it.
        EXPECT_EQ(told().find(L"成功 0 个，失败 0 个"), std::wstring::npos) << rez::to_utf8(told());
        EXPECT_TRUE(nothing_in(dir / L"out"));
        EXPECT_EQ(h4test::log_text().find(L"自动保存完成"), std::wstring::npos);
        if (std::string(road.name).rfind("删除", 0) == 0) {
            // The edit stays in the window, unsaved, for the user to decide about.
            EXPECT_FALSE(list_shows(L"alpha.txt"));
            EXPECT_EQ(rezui::app.archive.find_entry("alpha.txt"), nullptr);
            EXPECT_TRUE(rezui::app.unsaved_changes);
        }
        dlgtest::scripts.clear();
    }
}

// The program's own writes are its own: after an autosave and a header edit, the next edit
// is saved as usual.
TEST(ChangedOutside, TheProgramsOwnWritesDoNotCountAsChanges) {
    qvltest::ScratchDir dir(L"changed");
    const std::wstring path = make_rez(dir, L"x.rez", "");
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
    EXPECT_EQ(back.root.children.size(), 1u);
    EXPECT_EQ(back.user_title, rez::to_utf8(L"新标题"));
}

}  // namespace
