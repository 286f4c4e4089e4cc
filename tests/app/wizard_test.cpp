// The pack/extract wizard: its path rules, the pages as a user walks them with the mouse,
// packing into each format and extracting back through the wizard, and what it shows while
// a job runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "app/tools/pack/wizard.h"
#include "app/tools/pack/wizard_worker.h"
#include "archive/extract/member_extract.h"
#include "archive/extract/extract_run.h"
#include "archive/job_chunk.h"
#include "archive/zip/zip_writer.h"
#include "archive/util.h"
#include "case_twins.h"
#include "pack_cases.h"
#include "extract_case_window.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

using Files = std::map<std::string, std::string>;  // '/' separated, lower-cased name -> content

void put(const std::wstring& path, const std::string& text) {
    ASSERT_TRUE(qvltest::write_text(path, text)) << rez::to_utf8(path);
}

// Every file below folder; names lower-cased, since REZ may store them upper-cased.
void collect(const std::wstring& folder, const std::string& prefix, Files& out) {
    for (const std::wstring& name : qvltest::folder_names(folder)) {
        const std::wstring path = folder + L"\\" + name;
        const std::string key = prefix + rez::to_lower_ascii(rez::to_utf8(name));
        if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            collect(path, key + "/", out);
        else
            out[key] = qvltest::read_text(path);
    }
}

Files files_below(const std::wstring& folder) {
    Files out;
    collect(folder, "", out);
    return out;
}

// What the library's own extraction finds in an archive.
Files archive_files(const qvltest::ScratchDir& dir, const std::wstring& archive) {
    const std::wstring out = dir / (L"check_" + std::to_wstring(GetTickCount64()));
    std::wstring err;
    EXPECT_TRUE(rez::extract_archive_to_dir(archive, out, err, {}, {})) << rez::to_utf8(err);
    Files files = files_below(out);
    qvltest::ScratchDir::remove_tree(out);
    return files;
}

// A user's click: the middle of the control must show it (a hidden or disabled button on the
// same spot is not what gets hit), and the button then gets the press and the release there.
void press(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    RECT r{};
    GetWindowRect(button, &r);
    POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(dialog, &middle);
    HWND hit =
        ChildWindowFromPointEx(dialog, middle, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
    ASSERT_EQ(hit, button) << "control " << id << " is not what a click there reaches";
    RECT c{};
    GetClientRect(button, &c);
    const LPARAM at = MAKELPARAM(c.right / 2, c.bottom / 2);
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(button, WM_LBUTTONUP, 0, at);
}

// The boxes shown were the question before a stop, each answered, and nothing else.
bool only_stop_questions() {
    for (const h4test::Box& b : h4test::boxes)
        if (b.caption != L"终止确认") return false;
    return !h4test::boxes.empty();
}

bool shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// The header of the page shown ("▶ 2. 选择源" on page 2).
int current_step(HWND dialog) {
    const std::wstring marker = L"▶ ";
    for (int i = 0; i < 4; ++i) {
        const std::wstring header = dlgtest::text_of(dialog, IDC_WIZ_STEP1 + i);
        if (header.compare(0, marker.size(), marker) == 0) return i + 1;
    }
    return 0;
}

// What a stopped job's wizard showed: "正在停止..." while the job wound down, then its end; it
// stays open on its last page and closes on the next Cancel, which the timer clicks.
struct StopSeen {
    static inline bool stopping_shown = false;
    static inline std::wstring current, log;
    static void close_once_ended(HWND dialog) {
        // Right after a Cancel pressed here, the status already says the job is stopping.
        stopping_shown = dlgtest::text_of(dialog, IDC_WIZ_CURRENT) == L"当前操作：正在停止...";
        current.clear();
        log.clear();
        SetTimer(dialog, 77, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
            const std::wstring now = dlgtest::text_of(d, IDC_WIZ_CURRENT);
            if (now == L"当前操作：正在停止...") stopping_shown = true;
            if (!IsWindowEnabled(GetDlgItem(d, IDC_WIZ_START))) return;
            KillTimer(d, timer);
            current = now;
            log = dlgtest::text_of(d, IDC_WIZ_LOG);
            press(d, IDCANCEL);
        });
    }
    static void expect_stopped(const wchar_t* what, bool cancel_pressed_before = false) {
        if (cancel_pressed_before) {
            EXPECT_TRUE(stopping_shown);
        }
        EXPECT_EQ(current, L"当前操作：已终止");
        EXPECT_NE(log.find(std::wstring(L"[终止] 已请求终止") + what), std::wstring::npos) << rez::to_utf8(log);
        EXPECT_NE(log.find(std::wstring(L"[终止] ") + what + L"已取消。"), std::wstring::npos) << rez::to_utf8(log);
    }
};

// Picks a format in the combo box with the arrow keys, as from the keyboard.
void pick_format(HWND dialog, int format) {
    HWND combo = GetDlgItem(dialog, IDC_WIZ_FORMAT);
    SendMessageW(combo, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < format; ++i) SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
}

const wchar_t* const kFormatExt[] = {L"rez", L"zip", L"7z"};

// Sources of a pack: a folder with a subfolder (and an empty file) and a single file.
struct PackSources {
    std::wstring folder, file;
    Files expected;
    explicit PackSources(const qvltest::ScratchDir& dir) {
        folder = dir / L"levels";
        file = dir / L"notes.txt";
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW((folder + L"\\maps").c_str(), nullptr);
        put(folder + L"\\maps\\one.dat", "level one");
        put(folder + L"\\maps\\empty.dat", "");
        put(folder + L"\\readme.txt", "read me");
        put(file, "notes");
        expected = {{"levels/maps/one.dat", "level one"},
                    {"levels/maps/empty.dat", ""},
                    {"levels/readme.txt", "read me"},
                    {"notes.txt", "notes"}};
    }
};

// The main window with every blocking UI scripted but the wizard, which opens for real.
class Wizard : public ::testing::Test {
protected:
    void SetUp() override { dlgtest::drive({}); }
    void TearDown() override { wizard_closed_result = -99; }

    h4test::MainWindow w;
    static inline INT_PTR wizard_closed_result = -99;

    // Runs the wizard from command id with one script that drives it.
    void run(UINT command, dlgtest::Script script) {
        dlgtest::drive({std::move(script)});
        w.command(command);
    }

    // Walks the pack pages with the mouse: sources added by the add buttons, the output typed
    // without an extension, the format picked; then Start. The dialog closes on success.
    void pack(const std::vector<std::wstring>& files, const std::vector<std::wstring>& folders,
              const std::wstring& output, int format) {
        h4test::open_many_answer = files;
        h4test::folder_answers = folders;
        run(IDM_NEW_ARCHIVE, [=](HWND d) {
            press(d, IDC_WIZ_NEXT);
            if (!files.empty()) press(d, IDC_WIZ_ADD_FILES);
            for (size_t i = 0; i < folders.size(); ++i) press(d, IDC_WIZ_ADD_FOLDER);
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_OUTPUT, output);
            pick_format(d, format);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_START);
        });
    }

    // Extracts the archive open in the main window with the wizard (command 2021) into
    // destination.
    void extract_open_archive(const std::wstring& destination) {
        run(IDM_WIZARD, [=](HWND d) {
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_DESTINATION, destination);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_START);
        });
    }
};

TEST(WizardPaths, ArchivePathsAndTheirDefaultFolders) {
    EXPECT_TRUE(rezui::is_archive_path(L"D:\\a\\B.ReZ"));
    EXPECT_TRUE(rezui::is_archive_path(L"x.7Z"));
    EXPECT_FALSE(rezui::is_archive_path(L"D:\\a.zip\\data"));
    EXPECT_FALSE(rezui::is_archive_path(L"D:\\a\\data.rez.bak"));
    const struct {
        const wchar_t *archive, *folder;
    } cases[] = {
        {L"D:\\games\\data.rez", L"D:\\games\\data\\"},
        {L"D:\\games\\x.tar.7z", L"D:\\games\\x.tar\\"},
        {L"D:\\games\\.rez", L"D:\\games\\.rez\\"},
        {L"D:\\games\\odd.", L"D:\\games\\odd\\"},
        {L"D:data.zip", L"D:data\\"},
        {L"D:\\games\\", L"D:\\games\\extracted\\"},
        {L"data.zip", L"data\\"},
        {L"C:/games/data.zip", L"C:/games\\data\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rezui::default_extract_dir(c.archive), c.folder) << rez::to_utf8(c.archive);
}

TEST(WizardPaths, OutputTakesTheFormatsExtension) {
    const struct {
        const wchar_t* path;
        int format;
        const wchar_t *fitted, *swapped;
    } cases[] = {
        {L"D:\\out\\pack", 1, L"D:\\out\\pack.zip", L"D:\\out\\pack"},
        {L"D:\\out\\pack.rez", 2, L"D:\\out\\pack.7z", L"D:\\out\\pack.7z"},
        {L"D:\\out\\pack.dat", 0, L"D:\\out\\pack.dat.rez", L"D:\\out\\pack.dat"},
        {L"D:\\out\\pack.ZIP", 1, L"D:\\out\\pack.ZIP", L"D:\\out\\pack.zip"},
        {L"D:\\out.d\\pack", 0, L"D:\\out.d\\pack.rez", L"D:\\out.d\\pack"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rezui::output_for_format(c.path, c.format), c.fitted) << rez::to_utf8(c.path);
        EXPECT_EQ(rezui::swap_archive_extension(c.path, c.format), c.swapped) << rez::to_utf8(c.path);
    }
}

TEST(WizardPaths, TimeLeftAndRateLines) {
    const struct {
        double seconds;
        const wchar_t* text;
    } cases[] = {{0, L"0 秒"},        {59.4, L"59 秒"},     {119.6, L"1 分 60 秒"},
                 {125, L"2 分 5 秒"}, {3725, L"1 时 2 分"}, {7199, L"1 时 60 分"}};
    for (const auto& c : cases) EXPECT_EQ(rezui::format_time_left(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(rezui::wizard_rate_lines(10, 30, 2.0), L"速率：5 个/秒\n剩余时间：4 秒");
    EXPECT_EQ(rezui::wizard_rate_lines(0, 30, 0), L"速率：0 个/秒\n剩余时间：0 秒");
    // A job counted as one whole: the time left follows the share of its work still to do,
    // whatever its files' count says (one large file being written is not "0 秒" away).
    EXPECT_EQ(rezui::wizard_job_rate_lines(0, 30.0, 0.25), L"速率：0 个/秒\n剩余时间：1 分 30 秒");
    EXPECT_EQ(rezui::wizard_job_rate_lines(10, 20.0, 0.5), L"速率：1 个/秒\n剩余时间：20 秒");
    EXPECT_EQ(rezui::wizard_job_rate_lines(0, 0, 0), L"速率：0 个/秒\n剩余时间：0 秒");
}

// The commands of the main window open the wizard: "新建压缩" empty on page 1, the wizard
// command (menu, toolbar, Ctrl+W) on page 2 extracting the open archive, into a folder named
// after it; an archive open under a name that is not an archive's is offered for packing.
TEST_F(Wizard, TheCommandsOpenItEmptyOrOnTheOpenArchive) {
    qvltest::ScratchDir dir(L"wiz_routes");
    const std::wstring zip = dir / L"x.zip";
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(zip, rez::PlaceRule::own_file(), {{"a.txt", {'a'}}}, L"", err)) << rez::to_utf8(err);
    struct Seen {
        int step = 0;
        bool extract = false;
        std::wstring archive, destination, output;
        int rows = 0;
    };
    static std::vector<Seen> seen;
    seen.clear();
    auto look = [](HWND d) {
        seen.push_back({current_step(d), IsDlgButtonChecked(d, IDC_WIZ_EXTRACT) == BST_CHECKED,
                        dlgtest::text_of(d, IDC_WIZ_ARCHIVE), dlgtest::text_of(d, IDC_WIZ_DESTINATION),
                        dlgtest::text_of(d, IDC_WIZ_OUTPUT),
                        ListView_GetItemCount(GetDlgItem(d, IDC_WIZ_SOURCES))});
        press(d, IDCANCEL);
    };
    dlgtest::drive({look, look, look, look, look});
    w.command(IDM_WIZARD);  // nothing open yet
    ASSERT_TRUE(h4test::open_and_wait(zip));
    w.command(IDM_NEW_ARCHIVE);
    // Ctrl+W: the accelerator table reads the Ctrl key's state.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE ctrl = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    MSG key{w.hwnd(), WM_KEYDOWN, 'W', 0, 0, {0, 0}};
    EXPECT_TRUE(TranslateAcceleratorW(w.hwnd(), rezui::app.accelerators, &key));
    keys[VK_CONTROL] = ctrl;
    SetKeyboardState(keys);
    h4test::click_toolbar(IDM_WIZARD);
    // A REZ archive open under another name is offered for packing, once, into name + ".rez".
    const std::wstring renamed = dir / L"data.bin";
    h4test::make_small_rez(dir, L"data.bin");
    ASSERT_TRUE(h4test::open_and_wait(renamed));
    w.command(IDM_WIZARD);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(dlgtest::opened, (std::vector<int>(5, IDD_WIZARD)));
    EXPECT_EQ(seen[0].step, 1);
    EXPECT_FALSE(seen[0].extract);
    EXPECT_EQ(seen[1].step, 1);
    EXPECT_EQ(seen[1].rows, 0);
    for (int i : {2, 3}) {
        EXPECT_EQ(seen[i].step, 2);
        EXPECT_TRUE(seen[i].extract);
        EXPECT_EQ(seen[i].archive, zip);
        EXPECT_EQ(seen[i].destination, dir / L"x\\");
    }
    EXPECT_EQ(seen[4].step, 1);
    EXPECT_FALSE(seen[4].extract);
    EXPECT_EQ(seen[4].rows, 1);
    EXPECT_EQ(seen[4].output, renamed + L".rez");
}

// Next checks each page and stays on it with a hint; Back goes back; the radio buttons and
// the format choice change what the pages show.
TEST_F(Wizard, NextChecksEachPageAndBackReturns) {
    qvltest::ScratchDir dir(L"wiz_pages");
    const std::wstring gone = dir / L"gone.txt", kept = dir / L"kept.txt";
    put(kept, "k");
    h4test::open_many_answer = {gone};
    struct Look {
        int step;
        std::wstring output;
        bool header_rows;
    };
    static std::vector<Look> looks;
    looks.clear();
    auto look = [](HWND d) {
        looks.push_back(
            {current_step(d), dlgtest::text_of(d, IDC_WIZ_OUTPUT), shown(d, IDC_WIZ_DESCRIPTION)});
    };
    run(IDM_NEW_ARCHIVE, [&](HWND d) {
        look(d);
        press(d, IDC_WIZ_NEXT);  // page 1 -> 2 (pack is preset)
        look(d);
        press(d, IDC_WIZ_NEXT);  // empty list: stays
        press(d, IDC_WIZ_ADD_FILES);
        press(d, IDC_WIZ_NEXT);  // a missing source: stays, still listed
        look(d);
        EXPECT_EQ(ListView_GetItemCount(GetDlgItem(d, IDC_WIZ_SOURCES)), 1);
        ListView_SetItemState(GetDlgItem(d, IDC_WIZ_SOURCES), 0, LVIS_SELECTED, LVIS_SELECTED);
        press(d, IDC_WIZ_REMOVE);
        h4test::open_many_answer = {kept};
        press(d, IDC_WIZ_ADD_FILES);
        press(d, IDC_WIZ_NEXT);  // -> 3
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir.path() + L"\\pack.rez");
        pick_format(d, 1);  // the extension follows, the REZ header rows go
        look(d);
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir.path() + L"\\no_such\\pack");
        press(d, IDC_WIZ_NEXT);  // missing output folder: stays
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir.path() + L"\\pack.dat");
        press(d, IDC_WIZ_NEXT);  // -> 4, ".zip" appended
        look(d);
        EXPECT_TRUE(shown(d, IDC_WIZ_START));
        EXPECT_FALSE(shown(d, IDC_WIZ_NEXT));
        press(d, IDC_WIZ_BACK);
        press(d, IDC_WIZ_BACK);
        press(d, IDC_WIZ_BACK);
        press(d, IDC_WIZ_EXTRACT);
        press(d, IDC_WIZ_NEXT);  // -> 2, extract
        press(d, IDC_WIZ_NEXT);  // no archive chosen: stays
        look(d);
        EXPECT_TRUE(shown(d, IDC_WIZ_ARCHIVE));
        EXPECT_FALSE(shown(d, IDC_WIZ_SOURCES));
        press(d, IDCANCEL);
    });
    ASSERT_EQ(looks.size(), 6u);
    EXPECT_EQ(looks[0].step, 1);
    EXPECT_EQ(looks[1].step, 2);
    EXPECT_EQ(looks[2].step, 2);
    EXPECT_EQ(looks[3].step, 3);
    EXPECT_EQ(looks[3].output, dir.path() + L"\\pack.zip");
    EXPECT_FALSE(looks[3].header_rows);
    EXPECT_EQ(looks[4].step, 4);
    EXPECT_EQ(looks[4].output, dir.path() + L"\\pack.dat.zip");
    EXPECT_EQ(looks[5].step, 2);
    std::vector<std::wstring> hints;
    for (const auto& b : h4test::boxes) hints.push_back(b.caption + L"|" + b.text);
    EXPECT_EQ(hints, (std::vector<std::wstring>{
                         L"提示|请至少添加一个文件或文件夹",
                         L"提示|以下路径不存在或已被删除：\n" + gone,
                         L"提示|输出目录不存在：\n" + dir.path() + L"\\no_such\n请先创建该目录或选择其他路径",
                         L"提示|请选择要解压的 REZ/ZIP/7Z 文件",
                     }));
}

// Packs a folder and a file into each format with the wizard, opens the archive it wrote,
// and extracts that back with the wizard: the same files come out.
TEST_F(Wizard, PacksEachFormatAndExtractsItBack) {
    qvltest::ScratchDir dir(L"wiz_round");
    PackSources sources(dir);
    for (int format = 0; format < 3; ++format) {
        SCOPED_TRACE(rez::to_utf8(kFormatExt[format]));
        const std::wstring output = dir / L"out", written = output + L"." + kFormatExt[format];
        h4test::shell_launches.clear();
        pack({sources.file}, {sources.folder}, output, format);
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_TRUE(rezui::app.archive_loaded);
        EXPECT_EQ(rezui::app.archive.path, written);
        EXPECT_TRUE(h4test::log_has(L"创建完成：" + written));
        EXPECT_EQ(archive_files(dir, written), sources.expected);

        const std::wstring back = dir / (L"back_" + std::wstring(kFormatExt[format]));
        extract_open_archive(back);
        EXPECT_EQ(files_below(back), sources.expected);
        EXPECT_TRUE(h4test::log_has(L"解压完成：" + back));
        EXPECT_EQ(h4test::shell_launches, std::vector<std::wstring>{L"explore|" + back + L"|"});
    }
    EXPECT_TRUE(h4test::boxes.empty());
}

// Sources that share a name (compared as Windows does, without case) all reach the archive:
// the later ones are numbered, a file's number going before its extension.
TEST_F(Wizard, SourcesWithTheSameNameAreNumberedNotLost) {
    qvltest::ScratchDir dir(L"wiz_same");
    const std::wstring files[] = {dir / L"a\\readme.txt", dir / L"b\\readme.txt", dir / L"c\\README.TXT"};
    const std::wstring folders[] = {dir / L"x\\data", dir / L"y\\data"};
    for (const wchar_t* sub : {L"a", L"b", L"c", L"x", L"y", L"x\\data", L"y\\data"})
        CreateDirectoryW((dir / sub).c_str(), nullptr);
    put(files[0], "first");
    put(files[1], "second");
    put(files[2], "third");
    put(folders[0] + L"\\f.txt", "1");
    put(folders[1] + L"\\f.txt", "2");
    const Files expected = {{"readme.txt", "first"},
                            {"readme (2).txt", "second"},
                            {"readme (3).txt", "third"},
                            {"data/f.txt", "1"},
                            {"data (2)/f.txt", "2"}};
    for (int format = 0; format < 3; ++format) {
        SCOPED_TRACE(rez::to_utf8(kFormatExt[format]));
        const std::wstring output = dir / L"same";
        pack({files[0], files[1], files[2]}, {folders[0], folders[1]}, output, format);
        ASSERT_TRUE(h4test::wait_idle());
        EXPECT_EQ(archive_files(dir, output + L"." + kFormatExt[format]), expected);
    }
    EXPECT_TRUE(h4test::boxes.empty());
}

// A folder from a case-sensitive disk (made by the fixture script): a.txt and A.txt, a (2).txt,
// and Sub\x.dat beside SUB\X.dat. Windows takes twins for one file; in every format each file
// reaches the archive with its own bytes under its own name, only the later twin numbered
// (past the names the folder already holds).
TEST_F(Wizard, NamesThatDifferOnlyInCaseAreAllPackedUnderTheirOwnNames) {
    qvltest::ScratchDir dir(L"wiz_twins");
    const std::wstring twins = qvltest::fixture(L"app\\case_twins");
    ASSERT_TRUE(rez::file_exists(twins + L"\\a (2).txt"));
    const Files expected = {{"case_twins/A.txt", "upper"},         {"case_twins/a (3).txt", "lower"},
                            {"case_twins/a (2).txt", "numbered"},  {"case_twins/SUB/X.dat", "two"},
                            {"case_twins/SUB/y.dat", "only"},      {"case_twins/Sub (2)/x.dat", "one"}};
    for (int format = 0; format < 3; ++format) {
        SCOPED_TRACE(rez::to_utf8(kFormatExt[format]));
        const std::wstring output = dir / L"twins", written = output + L"." + kFormatExt[format];
        pack({}, {twins}, output, format);
        ASSERT_TRUE(h4test::wait_idle());
        EXPECT_TRUE(h4test::log_has(L"创建完成：" + written));
        const std::wstring out = dir / (L"check_" + std::wstring(kFormatExt[format]));
        std::wstring err;
        ASSERT_TRUE(rez::extract_archive_to_dir(written, out, err, {}, {})) << rez::to_utf8(err);
        EXPECT_EQ(qvltest::files_below(out), expected);
    }
    EXPECT_TRUE(h4test::boxes.empty());
}

// Members whose names Windows takes for one (made by the fixture script from a
// case-sensitive disk: names equal but for case or but for the dots and spaces ending them;
// two members of one name and two nameless ones; a REZ holding the same) extracted with the
// wizard: every one is written, the later twin numbered, and the result in the main
// window's log says why and which.
TEST_F(Wizard, ExtractionKeepsMembersWhoseNamesAreEqualButForCase) {
    qvltest::ScratchDir dir(L"wiz_twins_out");
    const std::wstring windows_rez = dir / L"windows.rez";
    ASSERT_NO_FATAL_FAILURE(qvltest::make_windows_twins_rez(windows_rez));
    const struct {
        std::wstring archive;
        Files expected;
        std::wstring note;
    } cases[] = {
        {qvltest::fixture(L"zip\\case_twins.zip"), qvltest::case_twins_extracted(), qvltest::case_twins_note},
        {qvltest::fixture(L"zip\\case_twins.7z"), qvltest::case_twins_extracted(), qvltest::case_twins_note},
        {qvltest::fixture(L"zip\\windows_twins.zip"), qvltest::windows_twins_extracted(), qvltest::windows_twins_note},
        {qvltest::fixture(L"zip\\windows_twins.7z"), qvltest::windows_twins_extracted(), qvltest::windows_twins_note},
        {qvltest::fixture(L"zip\\same_names.zip"), qvltest::same_names_extracted(), qvltest::same_names_note},
        {windows_rez, qvltest::windows_twins_rez_extracted(), qvltest::windows_twins_rez_note},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        ASSERT_TRUE(h4test::open_and_wait(c.archive));
        const std::wstring back = dir / (L"back" + std::to_wstring(GetTickCount64()));
        extract_open_archive(back);
        EXPECT_EQ(qvltest::files_below(back), c.expected);
        EXPECT_TRUE(h4test::log_has(L"解压完成：" + back + L"（" + c.note + L"）")) << rez::to_utf8(h4test::log_text());
    }
}

// Extracted with the wizard into a folder where a file of the user's holds the name of a
// folder of the archive: the file stays, the members below that folder are not written, and
// the failure names the folder and each of them.
TEST_F(Wizard, AFileHoldingAFoldersNameIsKeptAndTheMembersNotWrittenAreNamed) {
    qvltest::ScratchDir dir(L"wiz_blocked");
    std::vector<qvltest::BlockedFolderCase> cases;
    ASSERT_NO_FATAL_FAILURE(cases = qvltest::blocked_folder_cases(dir / L"windows.rez"));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        ASSERT_TRUE(h4test::open_and_wait(c.archive));
        const std::wstring destination = dir / (L"out" + std::to_wstring(++n));
        ASSERT_TRUE(CreateDirectoryW(destination.c_str(), nullptr));
        ASSERT_TRUE(qvltest::write_text(destination + L"\\dir", "the user's file"));
        h4test::boxes.clear();
        run(IDM_WIZARD, [=](HWND d) {
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_DESTINATION, destination);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_START);
            SetTimer(d, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
                if (h4test::boxes.empty()) return;
                KillTimer(d, timer);
                press(d, IDCANCEL);
            });
        });
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].caption, L"操作失败");
        EXPECT_EQ(h4test::boxes[0].text.find(L"无法创建目录: " + destination + L"\\dir（已有同名文件），2 个文件未解压: " +
                                             c.members + L"\n名称仅末尾的点或空格不同，"),
                  0u)
            << rez::to_utf8(h4test::boxes[0].text);
        const Files got = qvltest::files_below(destination);
        EXPECT_EQ(got.at("dir"), "the user's file");
        EXPECT_EQ(got.count("dup (3).txt"), 1u);
    }
}

// The table of extraction cases through the wizard's extraction pages, the archive open in
// the main window, one test case per format and part of the table. A run that fails keeps
// the wizard open behind its box, which closes it.
class WizardCasesIn : public Wizard, public ::testing::WithParamInterface<qvltest::FormatPart> {};

TEST_P(WizardCasesIn, ExtractionCases) {
    qvltest::ScratchDir dir(L"wiz_cases");
    const qvltest::RoadScope scope = qvltest::scope_of(GetParam());
    qvltest::drive_cases(dir.path(), scope, [&](const qvltest::ExtractCase&, const std::wstring& archive,
                                             const std::wstring& target) {
        EXPECT_TRUE(h4test::open_and_wait(archive));
        h4test::boxes.clear();
        const size_t log_from = h4test::log_text().size();
        run(IDM_WIZARD, [=](HWND d) {
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_DESTINATION, target);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_START);
            SetTimer(d, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
                if (h4test::boxes.empty()) return;
                KillTimer(d, timer);
                press(d, IDCANCEL);
            });
        });
        return h4test::told_by_window(log_from);
    });
}

INSTANTIATE_TEST_SUITE_P(Format, WizardCasesIn, qvltest::every_format_part(), qvltest::format_part_name);

// The stop cases of the table through the wizard's extraction pages: its 取消 clicked with
// the real mouse inside the large member; the wizard then tells the job stopped and is
// closed.
TEST_F(Wizard, CancelClicksInsideALargeMemberOfTheStopCases) {
    qvltest::ScratchDir dir(L"wiz_stop_cases");
    qvltest::RoadScope scope;
    scope.stop = true;
    qvltest::drive_cases(dir.path(), scope, [&](const qvltest::ExtractCase& c, const std::wstring& archive,
                                                const std::wstring& target) {
        h4test::box_answer = IDOK;
        EXPECT_TRUE(h4test::open_and_wait(archive));
        h4test::boxes.clear();
        h4test::box_answer = IDYES;  // 是 when "终止确认" asks
        const size_t log_from = h4test::log_text().size();
        static std::unique_ptr<h4test::CaseStopClick> stop;
        dlgtest::drive({[&c, target](HWND d) {
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_DESTINATION, target);
            press(d, IDC_WIZ_NEXT);
            stop = std::make_unique<h4test::CaseStopClick>(c, target, d, [d] { return GetDlgItem(d, IDCANCEL); });
            press(d, IDC_WIZ_START);
            StopSeen::close_once_ended(d);
        }});
        // The job is slowed inside the member until the click lands, which a loaded machine may
        // take longer to hand over than a page's script is given.
        rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
        w.command(IDM_WIZARD);
        EXPECT_FALSE(dlgtest::gave_up) << "the wizard was closed before its job ended";
        if (stop) stop->expect_clicked();
        stop.reset();
        qvltest::RoadTold told = h4test::told_by_window(log_from);
        told.words += StopSeen::current + L"\n" + StopSeen::log;
        told.done = told.done || qvltest::said_done(StopSeen::current) || qvltest::said_done(StopSeen::log);
        told.stopped = qvltest::said_stopped(StopSeen::current);
        return told;
    });
}

// A message by which the job's news or end reaches the wizard: the feed's wake-up or its timer.
inline bool wizard_job_message(const MSG& msg) {
    return msg.message == rezui::WM_WIZ_TICK || msg.message == rezui::WM_WIZ_DONE ||
           (msg.message == WM_TIMER && msg.wParam == rezui::kWizardFeedTimer);
}

// What the rate and time-left labels show each time a message of the job reaches the
// wizard, from the first report of the job on.
struct RateWatch {
    static inline std::vector<std::pair<std::wstring, std::wstring>> seen;
    static inline std::vector<std::wstring> counts, names;  // the counter and the archive's name
    static inline HHOOK hook = nullptr;
    static LRESULT CALLBACK on_message(int code, WPARAM removed, LPARAM lparam) {
        const MSG* msg = reinterpret_cast<const MSG*>(lparam);
        if (code == HC_ACTION && removed == PM_REMOVE && wizard_job_message(*msg)) {
            HWND d = msg->hwnd;
            seen.emplace_back(dlgtest::text_of(d, IDC_WIZ_RATE), dlgtest::text_of(d, IDC_WIZ_TIME_LEFT));
            counts.push_back(dlgtest::text_of(d, IDC_WIZ_COUNT));
            names.push_back(dlgtest::text_of(d, IDC_WIZ_NAME));
        }
        return CallNextHookEx(hook, code, removed, lparam);
    }
    RateWatch() {
        seen.clear();
        counts.clear();
        names.clear();
        hook = SetWindowsHookExW(WH_GETMESSAGE, on_message, nullptr, GetCurrentThreadId());
    }
    ~RateWatch() { UnhookWindowsHookEx(hook); }
    static void expect_shown_from_first_report();
    // A pack counts its files once across its steps: the counter never goes back.
    static void expect_pack_counted_once() {
        int last = -1;
        for (const std::wstring& c : counts) {
            if (c.rfind(L"压缩数：", 0) != 0) continue;
            const int done = _wtoi(c.c_str() + 4);
            EXPECT_GE(done, last) << "the counter went back to " << rez::to_utf8(c);
            last = done;
        }
        EXPECT_GE(last, 0) << "no counter shown";
    }
    // Files counted, never more than the archive holds, under the extraction's own words.
    static void expect_extraction_counted_in_files() {
        ASSERT_FALSE(counts.empty());
        for (const std::wstring& c : counts) {
            if (c == L"解压数：0 / 0") continue;
            ASSERT_EQ(c.rfind(L"解压数：", 0), 0u) << rez::to_utf8(c);
            const int done = _wtoi(c.c_str() + 4);
            const size_t slash = c.find(L" / ");
            ASSERT_NE(slash, std::wstring::npos) << rez::to_utf8(c);
            EXPECT_LE(done, _wtoi(c.c_str() + slash + 3)) << rez::to_utf8(c);
        }
        EXPECT_EQ(names.back().rfind(L"解压文件：", 0), 0u) << rez::to_utf8(names.back());
    }
};

bool is_rate(const std::wstring& text) {
    const std::wstring head = L"速率：", tail = L" 个/秒";
    if (text.size() <= head.size() + tail.size() || text.rfind(head, 0) != 0) return false;
    if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (size_t i = head.size(); i < text.size() - tail.size(); ++i)
        if (text[i] < L'0' || text[i] > L'9') return false;
    return true;
}

bool is_time_left(const std::wstring& text) {
    const std::wstring head = L"剩余时间：";
    return text.size() > head.size() + 2 && text.rfind(head, 0) == 0 && text.back() != L'—';
}

void RateWatch::expect_shown_from_first_report() {
    auto first = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.first != L"速率：—"; });
    ASSERT_NE(first, seen.end()) << "no rate shown at all";
    for (auto it = first; it != seen.end(); ++it) {
        EXPECT_TRUE(is_rate(it->first))
            << "sample " << (it - seen.begin()) << ": " << rez::to_utf8(it->first);
        EXPECT_TRUE(is_time_left(it->second))
            << "sample " << (it - seen.begin()) << ": " << rez::to_utf8(it->second);
    }
}

// Once the job has first reported, the rate and the time left stay on show until it ends,
// through the writing of the archive too, in every format (a case each) and when extracting.
class WizardRate : public Wizard, public ::testing::WithParamInterface<int> {};

TEST_P(WizardRate, RateAndTimeLeftStayShownWhileItWorks) {
    const int format = GetParam();
    qvltest::ScratchDir dir(L"wiz_rate");
    PackSources sources(dir);
    // Enough files for the job to last a few of the wizard's looks at its feed.
    for (int i = 0; i < 1500; ++i) put(sources.folder + L"\\maps\\m" + std::to_wstring(i) + L".dat", "map");
    const std::wstring written = dir / (L"rate." + std::wstring(kFormatExt[format]));
    {
        RateWatch watch;
        pack({sources.file}, {sources.folder}, dir / L"rate", format);
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_EQ(rezui::app.archive.path, written);
        watch.expect_shown_from_first_report();
        watch.expect_pack_counted_once();
    }
    RateWatch watch;
    extract_open_archive(dir / (L"rate_back_" + std::wstring(kFormatExt[format])));
    watch.expect_shown_from_first_report();
    watch.expect_extraction_counted_in_files();
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, WizardRate, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return rez::to_utf8(kFormatExt[info.param]);
                         });

// An archive member that would leave the destination fails the job with its name; the
// wizard stays on its last page, ready to start again, until the user cancels.
TEST_F(Wizard, AFailedJobSaysWhyAndStays) {
    qvltest::ScratchDir dir(L"wiz_fail");
    const std::wstring destination = dir / L"out";
    static bool start_enabled = false;
    static std::wstring failed_current, failed_log;
    start_enabled = false;
    rezui::app.archive_loaded = false;
    h4test::open_answer = qvltest::fixture(L"app\\climb.zip");
    run(IDM_NEW_ARCHIVE, [=](HWND d) {
        press(d, IDC_WIZ_EXTRACT);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_BROWSE_ARCHIVE);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_DESTINATION, destination);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_START);
        SetTimer(d, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
            if (h4test::boxes.empty()) return;
            KillTimer(d, timer);
            start_enabled = IsWindowEnabled(GetDlgItem(d, IDC_WIZ_START)) && current_step(d) == 4;
            failed_current = dlgtest::text_of(d, IDC_WIZ_CURRENT);
            failed_log = dlgtest::text_of(d, IDC_WIZ_LOG);
            press(d, IDCANCEL);
        });
    });
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"操作失败");
    // The same words as every other extraction's, from the run's record.
    EXPECT_EQ(h4test::boxes[0].text, L"条目路径不安全，已拒绝 1 项，其余条目已解压: ../x");
    EXPECT_EQ(h4test::boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(start_enabled);
    EXPECT_EQ(failed_current, L"当前操作：失败：条目路径不安全，已拒绝 1 项，其余条目已解压: ../x");
    EXPECT_NE(failed_log.find(L"[失败] 解压失败：条目路径不安全，已拒绝 1 项，其余条目已解压: ../x"), std::wstring::npos)
        << rez::to_utf8(failed_log);
    EXPECT_EQ(qvltest::read_text(destination + L"\\ok.txt"), "fine");
    EXPECT_TRUE(h4test::shell_launches.empty());
}

// The run page's texts, log and bar as shown.
struct RunPage {
    std::wstring name, current, count, remaining, log;
    LRESULT bar = -1;
    static RunPage of(HWND d) {
        return {dlgtest::text_of(d, IDC_WIZ_NAME),      dlgtest::text_of(d, IDC_WIZ_CURRENT),
                dlgtest::text_of(d, IDC_WIZ_COUNT),     dlgtest::text_of(d, IDC_WIZ_REMAINING),
                dlgtest::text_of(d, IDC_WIZ_LOG),       SendDlgItemMessageW(d, IDC_WIZ_PROGRESS, PBM_GETPOS, 0, 0)};
    }
    void expect_about_to_extract(const wchar_t* archive_name) const {
        EXPECT_EQ(name, std::wstring(L"解压文件：") + archive_name);
        EXPECT_EQ(current, L"当前操作：—");
        EXPECT_EQ(count, L"解压数：0 / 0");
        EXPECT_EQ(remaining, L"剩余项目：—");
        EXPECT_EQ(log, L"");
        EXPECT_EQ(bar, 0);
    }
};

// Opened on the archive of the main window, the wizard proposes an extraction folder that
// follows the archive the user then picks, and keeps a folder the user chose. Page 4 shows
// the job Start will run, also after a failed one, not the end of the last.
TEST_F(Wizard, TheTargetFollowsTheChosenArchiveAndPageFourShowsTheJobToRun) {
    qvltest::ScratchDir dir(L"wiz_follow");
    const std::wstring small = h4test::make_small_rez(dir, L"small.rez");
    CreateDirectoryW((dir / L"other").c_str(), nullptr);
    const std::wstring pw = dir / L"other\\pw.zip";
    ASSERT_TRUE(CopyFileW(qvltest::fixture(L"app\\climb.zip").c_str(), pw.c_str(), FALSE));
    ASSERT_TRUE(h4test::open_and_wait(small));
    static std::wstring proposed, failed, kept;
    static RunPage fresh, again;
    proposed = failed = kept = L"";
    fresh = again = RunPage{};
    h4test::open_answer = pw;
    run(IDM_WIZARD, [=](HWND d) {
        EXPECT_EQ(current_step(d), 2);
        EXPECT_EQ(dlgtest::text_of(d, IDC_WIZ_ARCHIVE), small);
        press(d, IDC_WIZ_BROWSE_ARCHIVE);
        press(d, IDC_WIZ_NEXT);
        proposed = dlgtest::text_of(d, IDC_WIZ_DESTINATION);
        press(d, IDC_WIZ_NEXT);
        fresh = RunPage::of(d);
        press(d, IDC_WIZ_START);  // the archive holds an unsafe name: the job fails
        SetTimer(d, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
            if (h4test::boxes.empty()) return;
            KillTimer(d, timer);
            failed = dlgtest::text_of(d, IDC_WIZ_CURRENT);
            press(d, IDC_WIZ_BACK);
            press(d, IDC_WIZ_NEXT);
            again = RunPage::of(d);
            // A folder the user typed stays when another archive is picked.
            press(d, IDC_WIZ_BACK);
            dlgtest::type_into(d, IDC_WIZ_DESTINATION, L"C:\\chosen\\by\\user");
            press(d, IDC_WIZ_BACK);
            h4test::open_answer = rezui::app.archive.path;
            press(d, IDC_WIZ_BROWSE_ARCHIVE);
            press(d, IDC_WIZ_NEXT);
            kept = dlgtest::text_of(d, IDC_WIZ_DESTINATION);
            press(d, IDCANCEL);
        });
    });
    EXPECT_EQ(proposed, dir / L"other\\pw\\");
    fresh.expect_about_to_extract(L"pw.zip");
    EXPECT_EQ(failed.rfind(L"当前操作：失败：", 0), 0u) << rez::to_utf8(failed);
    again.expect_about_to_extract(L"pw.zip");
    EXPECT_EQ(kept, L"C:\\chosen\\by\\user");
}

// Cancel while the job runs: the dialog stays until the job has stopped, then closes with
// "cancel" and no message; no archive is opened and no temporary file is left.
TEST_F(Wizard, CancelWhileItRunsEndsTheJobThenCloses) {
    h4test::box_answer = IDYES;  // 是 when "终止确认" asks
    qvltest::PrivateTemp temp(L"wiz_cancel");
    qvltest::ScratchDir dir(L"wiz_cancel_src");
    const std::wstring folder = dir / L"many";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < 300; ++i) put(folder + L"\\f" + std::to_wstring(i) + L".dat", std::string(4096, 'x'));
    static INT_PTR result = 0;
    static bool open_after_cancel = false;
    result = 0;
    h4test::folder_answers = {folder};
    dlgtest::drive({[&](HWND d) {
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_ADD_FOLDER);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir / L"many.rez");
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_START);
        press(d, IDCANCEL);
        open_after_cancel = IsWindowVisible(d) && !IsWindowEnabled(GetDlgItem(d, IDC_WIZ_START));
        StopSeen::close_once_ended(d);
    }});
    rezui::ui_seams.run_dialog = [](int id, HWND owner, DLGPROC proc, LPARAM param) {
        result = dlgtest::run_real_dialog(id, owner, proc, param);
        return result;
    };
    w.command(IDM_NEW_ARCHIVE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(open_after_cancel);
    EXPECT_EQ(result, IDCANCEL);
    StopSeen::expect_stopped(L"压缩", true);
    EXPECT_TRUE(only_stop_questions());  // asked, and no failure told
    EXPECT_FALSE(rezui::app.archive_loaded);
    EXPECT_EQ(temp.names(), std::vector<std::wstring>{});
}

// Cancel during an extraction stops it between files: the job does not run to its end first.
TEST_F(Wizard, CancelStopsAnExtractionWhileItRuns) {
    h4test::box_answer = IDYES;  // 是 when "终止确认" asks
    qvltest::ScratchDir dir(L"wiz_cancel_x");
    ASSERT_TRUE(h4test::open_and_wait(h4test::make_big_rez(dir)));
    const std::wstring back = dir / L"back";
    static INT_PTR result = 0;
    result = 0;
    dlgtest::drive({[&](HWND d) {
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_DESTINATION, back);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_START);
        press(d, IDCANCEL);
        StopSeen::close_once_ended(d);
    }});
    rezui::ui_seams.run_dialog = [](int id, HWND owner, DLGPROC proc, LPARAM param) {
        result = dlgtest::run_real_dialog(id, owner, proc, param);
        return result;
    };
    w.command(IDM_WIZARD);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(result, IDCANCEL);
    StopSeen::expect_stopped(L"解压", true);
    EXPECT_TRUE(only_stop_questions());  // asked, and no failure told
    EXPECT_LT(qvltest::folder_names(back).size(), static_cast<size_t>(h4test::kBigRezEntries));
    EXPECT_FALSE(h4test::log_has(L"解压完成：" + back));
}

// Members named as devices ("CON", "sub/NUL.txt") or with a character Windows refuses ("a?b")
// are written under the names every other extraction gives them: nothing goes to a device
// and the job does not fail.
TEST_F(Wizard, OddMemberNamesGetTheNamesOfEveryOtherExtraction) {
    qvltest::ScratchDir dir(L"wiz_odd");
    const std::wstring zip = dir / L"odd_names.zip", back = dir / L"back";
    ASSERT_TRUE(CopyFileW(qvltest::fixture(L"app\\odd_names.zip").c_str(), zip.c_str(), FALSE));
    rezui::app.archive_loaded = false;
    h4test::open_answer = zip;
    run(IDM_NEW_ARCHIVE, [=](HWND d) {
        press(d, IDC_WIZ_EXTRACT);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_BROWSE_ARCHIVE);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_DESTINATION, back);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_START);
    });
    EXPECT_TRUE(h4test::boxes.empty()) << (h4test::boxes.empty() ? "" : rez::to_utf8(h4test::boxes[0].text));
    EXPECT_TRUE(h4test::log_has(L"解压完成：" + back));
    const Files expected = archive_files(dir, zip);
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected.count("con"), 0u);
    EXPECT_EQ(files_below(back), expected);
}

// The main window's Stop belongs to the main window's job: pressed while the wizard packs, it
// leaves the wizard's job to finish.
TEST_F(Wizard, TheMainWindowsStopLeavesTheWizardsJobAlone) {
    qvltest::ScratchDir dir(L"wiz_own_stop");
    const std::wstring folder = dir / L"many";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < 300; ++i) put(folder + L"\\f" + std::to_wstring(i) + L".dat", std::string(4096, 'x'));
    h4test::folder_answers = {folder};
    const HWND main = w.hwnd();
    run(IDM_NEW_ARCHIVE, [&](HWND d) {
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_ADD_FOLDER);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir / L"many.rez");
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_START);
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDM_STOP, 0), 0);
    });
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::boxes.empty());
    EXPECT_TRUE(h4test::log_has(L"创建完成：" + dir / L"many.rez"));
    EXPECT_EQ(rezui::app.archive.path, dir / L"many.rez");
}

// A job of the main window started while the wizard is open (as a hand-over can): Start
// says so and starts nothing; the main window's job goes on.
TEST_F(Wizard, StartIsRefusedWhileAMainWindowJobRuns) {
    qvltest::ScratchDir dir(L"wiz_busy");
    ASSERT_TRUE(h4test::open_and_wait(h4test::make_big_rez(dir)));
    const std::wstring out = dir / L"out", file = dir / L"one.txt";
    put(file, "one");
    h4test::open_many_answer = {file};
    static bool busy_at_start = false;
    busy_at_start = false;
    const HWND main = w.hwnd();
    run(IDM_NEW_ARCHIVE, [&](HWND d) {
        h4test::folder_answers = {out};
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDM_EXTRACT_ALL, 0), 0);
        SendMessageW(rezui::app.pause_button, BM_CLICK, 0, 0);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_ADD_FILES);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir / L"one.rez");
        press(d, IDC_WIZ_NEXT);
        busy_at_start = rezui::app.busy;
        press(d, IDC_WIZ_START);
        press(d, IDCANCEL);
    });
    EXPECT_TRUE(busy_at_start);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"正在执行任务，请等待完成或停止后再试。");
    EXPECT_FALSE(qvltest::path_exists(dir / L"one.rez"));
    SendMessageW(rezui::app.resume_button, BM_CLICK, 0, 0);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(qvltest::path_exists(out + L"\\f" + std::to_wstring(1000 + h4test::kBigRezEntries - 1) + L".bin"));
}

// An output name that another file has is replaced only when the user says so: "no" keeps
// the file and starts nothing, "yes" writes the new archive over it.
TEST_F(Wizard, AnExistingOutputIsReplacedOnlyWhenTheUserSaysSo) {
    qvltest::ScratchDir dir(L"wiz_exists");
    const std::wstring file = dir / L"one.txt", output = dir / L"game.zip";
    put(file, "one");
    put(output, "the user's own file");
    for (int answer : {IDNO, IDYES}) {
        h4test::boxes.clear();
        h4test::box_answer = answer;
        h4test::open_many_answer = {file};
        run(IDM_NEW_ARCHIVE, [&](HWND d) {
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_ADD_FILES);
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir / L"game.rez");
            pick_format(d, 1);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_START);
            if (IsWindowEnabled(GetDlgItem(d, IDC_WIZ_START))) press(d, IDCANCEL);
        });
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_GE(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].text, L"“" + output + L"” 已存在，是否覆盖？");
        if (answer == IDNO)
            EXPECT_EQ(qvltest::read_text(output), "the user's own file");
        else
            EXPECT_EQ(archive_files(dir, output), (Files{{"one.txt", "one"}}));
    }
}

// A read-only archive in the way is the user's to keep: 是 to the replace question still
// leaves it as it was, in every format, and the failure names it.
TEST_F(Wizard, AReadOnlyOutputIsRefusedInEveryFormat) {
    qvltest::ScratchDir dir(L"wiz_readonly");
    const std::wstring file = dir / L"one.txt";
    put(file, "one");
    const std::pair<int, const wchar_t*> formats[] = {{0, L"game.rez"}, {1, L"game.zip"}, {2, L"game.7z"}};
    for (const auto& [format, name] : formats) {
        SCOPED_TRACE(format);
        const std::wstring output = dir / name;
        put(output, "the user's own file");
        ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY));
        h4test::boxes.clear();
        h4test::box_answer = IDYES;
        h4test::open_many_answer = {file};
        static int chosen = 0;
        chosen = format;
        run(IDM_NEW_ARCHIVE, [&](HWND d) {
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_ADD_FILES);
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir / L"game.rez");
            pick_format(d, chosen);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_START);
            SetTimer(d, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
                if (h4test::boxes.size() < 2) return;
                KillTimer(d, timer);
                press(d, IDCANCEL);
            });
        });
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_EQ(h4test::boxes.size(), 2u);
        EXPECT_EQ(h4test::boxes[0].text, L"“" + output + L"” 已存在，是否覆盖？");
        EXPECT_EQ(h4test::boxes[1].text, L"文件为只读，未作任何修改: " + output);
        EXPECT_EQ(qvltest::read_text(output), "the user's own file");
        EXPECT_NE(GetFileAttributesW(output.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_EQ(qvltest::folder_names(dir.path()).size(), 2u);  // one.txt and the output
        SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(output.c_str());
    }
}

// Packing into a folder on a nearly full disk (named by QVL_FULL_DISK; the disk-full check
// mounts one): the failure says the disk is full and names the archive the user asked for,
// never the temporary file it was written as, and nothing is left beside it.
class DiskFullWizard : public Wizard {};

TEST_F(DiskFullWizard, ZipAnd7zPackingNameTheArchiveAskedFor) {
    const char* full = std::getenv("QVL_FULL_DISK");
    if (!full || !*full) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    qvltest::ScratchDir dir(L"wiz_full");
    const std::wstring file = dir / L"big.bin";
    std::string big(1 << 20, '\0');
    uint32_t x = 99;
    for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    put(file, big);
    const std::wstring out = rez::from_utf8(full) + L"\\wiz" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    for (const int format : {1, 2}) {
        const std::wstring target = out + (format == 1 ? L"\\game.zip" : L"\\game.7z");
        SCOPED_TRACE(rez::to_utf8(target));
        h4test::boxes.clear();
        h4test::open_many_answer = {file};
        static int chosen = 0;
        chosen = format;
        run(IDM_NEW_ARCHIVE, [&](HWND d) {
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_ADD_FILES);
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_OUTPUT, out + L"\\game.rez");
            pick_format(d, chosen);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_START);
            SetTimer(d, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
                if (h4test::boxes.empty()) return;
                KillTimer(d, timer);
                press(d, IDCANCEL);
            });
        });
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_EQ(h4test::boxes.size(), 1u);
        const std::wstring& text = h4test::boxes[0].text;
        EXPECT_NE(text.find(L"磁盘空间不足"), std::wstring::npos) << rez::to_utf8(text);
        EXPECT_NE(text.find(target), std::wstring::npos) << rez::to_utf8(text);
        EXPECT_EQ(text.find(L"tmp_qvl"), std::wstring::npos) << rez::to_utf8(text);
        EXPECT_TRUE(qvltest::folder_names(out).empty());
    }
    RemoveDirectoryW(out.c_str());
}

// A zip of n members of one byte each, made in memory.
std::wstring many_member_zip(const qvltest::ScratchDir& dir, int n) {
    std::vector<rez::ArchiveItem> items;
    for (int i = 0; i < n; ++i) items.push_back({"f" + std::to_string(100000 + i) + ".txt", {'x'}});
    const std::wstring zip = dir / L"many.zip";
    std::wstring err;
    EXPECT_TRUE(rez::zip_create(zip, rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    return zip;
}

constexpr int kManyFiles = 20000;

// Cancel clicked with the mouse while the wizard extracts 20,000 small files: the click is
// answered at once and no file is written after it; the wizard closes as cancelled.
TEST_F(Wizard, CancelClicksStopAnExtractionOfManyFilesBeforeItsNextFile) {
    h4test::box_answer = IDYES;  // 是 when "终止确认" asks
    qvltest::ScratchDir dir(L"wiz_many_x");
    const std::wstring zip = many_member_zip(dir, kManyFiles), back = dir / L"back";
    static INT_PTR result = 0;
    result = 0;
    static std::unique_ptr<stopclick::Answer> answer;
    static std::unique_ptr<stopclick::ClickWhen> clicker;
    rezui::app.archive_loaded = false;
    h4test::open_answer = zip;
    dlgtest::drive({[back](HWND d) {
        SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(d);
        press(d, IDC_WIZ_EXTRACT);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_BROWSE_ARCHIVE);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_DESTINATION, back);
        press(d, IDC_WIZ_NEXT);
        answer = std::make_unique<stopclick::Answer>(d, IDCANCEL, back);
        press(d, IDC_WIZ_START);
        clicker = std::make_unique<stopclick::ClickWhen>(
            [back] { return stopclick::file_count(back) >= 300; }, [d] { return GetDlgItem(d, IDCANCEL); });
        StopSeen::close_once_ended(d);
    }});
    rezui::ui_seams.run_dialog = [](int id, HWND owner, DLGPROC proc, LPARAM param) {
        result = dlgtest::run_real_dialog(id, owner, proc, param);
        return result;
    };
    w.command(IDM_NEW_ARCHIVE);
    ASSERT_TRUE(h4test::wait_idle());
    ASSERT_TRUE(clicker);
    clicker->join();
    const ULONGLONG clicked = clicker->clicked_at.load(), answered = stopclick::Answer::at.load();
    const long long files_then = stopclick::Answer::files.load();
    const size_t files_now = stopclick::file_count(back);
    clicker.reset();
    answer.reset();
    ASSERT_NE(clicked, 0u) << "the click did not go in";
    ASSERT_NE(answered, 0u) << "the click was never handled";
    EXPECT_LT(answered - clicked, 3000u) << "the click waited for the job";
    EXPECT_LT(files_now, static_cast<size_t>(kManyFiles));
    EXPECT_LE(static_cast<long long>(files_now), files_then + 1) << "files written after the answer";
    EXPECT_EQ(result, IDCANCEL);
    StopSeen::expect_stopped(L"解压");
    // How far it got, in the main window's words.
    EXPECT_NE(StopSeen::log.find(L"[终止] 解压已取消。已解压 " + std::to_wstring(files_now) + L" / " +
                                 std::to_wstring(kManyFiles) + L" 个文件"),
              std::wstring::npos)
        << rez::to_utf8(StopSeen::log.substr(StopSeen::log.size() > 600 ? StopSeen::log.size() - 600 : 0));
    EXPECT_TRUE(only_stop_questions());  // asked, and no failure told
    EXPECT_FALSE(h4test::log_has(L"解压完成：" + back));
}

// Cancel clicked while the wizard writes the one large member of a ZIP: the member ends
// there (its part is taken back, the user's file under its name kept), the wizard says the
// job stopped, and neither "解压完成" nor Explorer follows. The chunks are made small so that
// the stop lands inside the member; the bar has moved by its bytes before the click.
TEST_F(Wizard, ClicksOnCancelInsideALargeMemberEndItAndKeepTheUsersFile) {
    h4test::box_answer = IDYES;  // 是 when "终止确认" asks
    qvltest::ScratchDir dir(L"wiz_big_x");
    const std::wstring zip = dir / L"big.zip", back = dir / L"back";
    {
        std::vector<rez::ArchiveItem> items{{"big.bin", std::vector<uint8_t>(size_t{96} << 20, 0)}};
        std::wstring err;
        ASSERT_TRUE(rez::zip_create(zip, rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    }
    CreateDirectoryW(back.c_str(), nullptr);
    put(back + L"\\big.bin", "the user's own file");
    rez::set_job_chunk_bytes(1024);
    static INT_PTR result = 0;
    result = 0;
    static std::unique_ptr<stopclick::ClickWhen> clicker;
    static std::atomic<int> bar_then{-1};
    bar_then = -1;
    rezui::app.archive_loaded = false;
    h4test::open_answer = zip;
    h4test::shell_launches.clear();
    dlgtest::drive({[back](HWND d) {
        SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(d);
        press(d, IDC_WIZ_EXTRACT);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_BROWSE_ARCHIVE);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_DESTINATION, back);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_START);
        HWND bar = GetDlgItem(d, IDC_WIZ_PROGRESS);
        clicker = std::make_unique<stopclick::ClickWhen>(
            [bar] {
                const int at = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
                if (at <= 0) return false;
                bar_then = at;
                return true;
            },
            [d] { return GetDlgItem(d, IDCANCEL); });
        StopSeen::close_once_ended(d);
    }});
    rezui::ui_seams.run_dialog = [](int id, HWND owner, DLGPROC proc, LPARAM param) {
        result = dlgtest::run_real_dialog(id, owner, proc, param);
        return result;
    };
    w.command(IDM_NEW_ARCHIVE);
    ASSERT_TRUE(h4test::wait_idle());
    ASSERT_TRUE(clicker);
    clicker->join();
    ASSERT_NE(clicker->clicked_at.load(), 0u) << "the click did not go in";
    clicker.reset();
    rez::set_job_chunk_bytes(0);
    EXPECT_GT(bar_then.load(), 0);
    EXPECT_LT(bar_then.load(), 100);
    EXPECT_EQ(result, IDCANCEL);
    StopSeen::expect_stopped(L"解压");
    EXPECT_EQ(qvltest::read_text(back + L"\\big.bin"), "the user's own file");
    EXPECT_EQ(qvltest::folder_names(back), std::vector<std::wstring>{L"big.bin"});
    EXPECT_FALSE(h4test::log_has(L"解压完成：" + back));
    EXPECT_TRUE(h4test::shell_launches.empty());
    EXPECT_TRUE(only_stop_questions());  // asked, and no failure told
}

// Cancel clicked while the wizard packs one large file into a ZIP and into a 7z: the job ends
// inside that file (written from where it is, a chunk at a time, the bar moving with its
// bytes under its name), no archive and no temporary file is left, and the wizard
// says the job stopped. The chunks are made small so that the stop lands inside the file; the
// writers' own stop inside a file is shown by the archive and conversion tests.
TEST_F(Wizard, ClicksOnCancelInsideALargeFileBeingPackedLeaveNoArchive) {
    h4test::box_answer = IDYES;  // 是 when "终止确认" asks
    qvltest::ScratchDir dir(L"wiz_big_p");
    const std::wstring source = dir / L"big.bin";
    {
        const std::vector<uint8_t> bytes(size_t{16} << 20, 0x5A);
        ASSERT_TRUE(qvltest::write_bytes(source, bytes.data(), bytes.size()));
    }
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    for (int format : {1, 2}) {
        SCOPED_TRACE(rez::to_utf8(kFormatExt[format]));
        rez::set_job_chunk_bytes(16);
        const std::wstring output = dir / (L"big." + std::wstring(kFormatExt[format]));
        static const wchar_t* writing = nullptr;
        writing = format == 1 ? L"当前操作：正在写入 ZIP: big.bin" : L"当前操作：正在写入 7Z: big.bin";
        static std::unique_ptr<stopclick::ClickWhen> clicker;
        static std::atomic<int> bar_first{-1}, bar_then{-1};
        static INT_PTR result = 0;
        bar_first = -1;
        bar_then = -1;
        result = 0;
        rezui::app.archive_loaded = false;
        h4test::open_many_answer = {source};
        dlgtest::drive({[output, format](HWND d) {
            SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            rezui::raise_window(d);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_ADD_FILES);
            press(d, IDC_WIZ_NEXT);
            dlgtest::type_into(d, IDC_WIZ_OUTPUT, output);
            pick_format(d, format);
            press(d, IDC_WIZ_NEXT);
            press(d, IDC_WIZ_START);
            HWND bar = GetDlgItem(d, IDC_WIZ_PROGRESS);
            clicker = std::make_unique<stopclick::ClickWhen>(
                [d, bar] {
                    // A job that ended before the moment came fails the test at once.
                    if (!IsWindowVisible(d)) return true;
                    const int at = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
                    if (dlgtest::text_of(d, IDC_WIZ_CURRENT) != writing) return false;
                    if (bar_first < 0) bar_first = at;
                    if (at <= bar_first) return false;
                    bar_then = at;
                    return true;
                },
                [d] { return GetDlgItem(d, IDCANCEL); });
            StopSeen::close_once_ended(d);
        }});
        rezui::ui_seams.run_dialog = [](int id, HWND owner, DLGPROC proc, LPARAM param) {
            result = dlgtest::run_real_dialog(id, owner, proc, param);
            return result;
        };
        w.command(IDM_NEW_ARCHIVE);
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_TRUE(clicker);
        clicker->join();
        ASSERT_NE(clicker->clicked_at.load(), 0u) << "the bar never moved inside the file";
        clicker.reset();
        EXPECT_LT(bar_then.load(), 100);
        EXPECT_EQ(result, IDCANCEL);
        StopSeen::expect_stopped(L"压缩");
        EXPECT_TRUE(only_stop_questions());  // asked, and no failure told
        EXPECT_FALSE(rezui::app.archive_loaded);
        EXPECT_EQ(qvltest::folder_names(dir.path()), std::vector<std::wstring>{L"big.bin"});
    }
}

// Cancel clicked while the wizard writes a REZ archive of 3,000 small files: the writing
// stops, and neither the archive nor its temporary file is left; the wizard closes as
// cancelled.
TEST_F(Wizard, CancelClicksWhileTheRezIsWrittenLeaveNoArchive) {
    h4test::box_answer = IDYES;  // 是 when "终止确认" asks
    qvltest::PrivateTemp temp(L"wiz_many_p");
    qvltest::ScratchDir dir(L"wiz_many_src");
    const std::wstring folder = dir / L"many";
    {
        // The files come from a zip of them: far quicker than writing each one here.
        qvltest::ScratchDir zips(L"wiz_many_zip");
        std::wstring err;
        ASSERT_TRUE(rez::extract_archive_to_dir(many_member_zip(zips, 3000), folder, err, {}, {}))
            << rez::to_utf8(err);
    }
    const std::wstring output = dir / L"many.rez";
    static INT_PTR result = 0;
    result = 0;
    static std::unique_ptr<stopclick::ClickWhen> clicker;
    h4test::folder_answers = {folder};
    dlgtest::drive({[output](HWND d) {
        SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(d);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_ADD_FOLDER);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, output);
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_START);
        clicker = std::make_unique<stopclick::ClickWhen>(
            [d] { return dlgtest::text_of(d, IDC_WIZ_CURRENT).find(L"正在写入 REZ") != std::wstring::npos; },
            [d] { return GetDlgItem(d, IDCANCEL); });
        StopSeen::close_once_ended(d);
    }});
    // The copy of the files alone takes longer than the driver's usual time limit.
    rezui::ui_seams.run_dialog = [](int id, HWND owner, DLGPROC proc, LPARAM param) {
        dlgtest::opened.push_back(id);
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, dlgtest::run_script);
        result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), owner, proc, param);
        KillTimer(nullptr, timer);
        return result;
    };
    w.command(IDM_NEW_ARCHIVE);
    ASSERT_TRUE(h4test::wait_idle());
    ASSERT_TRUE(clicker);
    clicker->join();
    const ULONGLONG clicked = clicker->clicked_at.load();
    clicker.reset();
    ASSERT_NE(clicked, 0u) << "the click did not go in";
    EXPECT_EQ(result, IDCANCEL);
    StopSeen::expect_stopped(L"压缩");
    EXPECT_TRUE(only_stop_questions());  // asked, and no failure told
    EXPECT_FALSE(qvltest::path_exists(output));
    EXPECT_FALSE(qvltest::path_exists(output + L".tmp"));
    EXPECT_FALSE(rezui::app.archive_loaded);
    EXPECT_EQ(temp.names(), std::vector<std::wstring>{});
}

// Archives for the peer check (wizard_peer_check.sh): the wizard packs into ZIP and 7z in
// QVL_PEER_OUT for unzip and 7z to test. Skipped when QVL_PEER_OUT is not set.
TEST_F(Wizard, PeerOutputZipAndSevenZip) {
    const char* out = std::getenv("QVL_PEER_OUT");
    if (!out || !*out) GTEST_SKIP() << "QVL_PEER_OUT not set";
    const std::wstring folder = qvltest::host_to_windows(out);
    qvltest::ScratchDir dir(L"wiz_peer");
    PackSources sources(dir);
    for (int format : {1, 2}) {
        pack({sources.file}, {sources.folder}, folder + L"\\wizard", format);
        ASSERT_TRUE(h4test::wait_idle());
        EXPECT_EQ(rezui::app.archive.path, folder + L"\\wizard." + kFormatExt[format]);
    }
}

// The wizard's pack job as its window runs it: a window of its own takes the messages, the
// bar is the tick's, Cancel is the run's own flag. The window fills its bar when the job has
// finished.
packcases::RoadRun pack_through_the_wizard_job(const std::vector<std::wstring>& sources, const std::wstring& target,
                                               int format, const std::wstring& stop_in) {
    packcases::RoadRun run;
    HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    rezui::WizardJob job;
    job.dialog = window;
    job.pack = true;
    job.target = target;
    job.format = format;
    job.sources = sources;
    job.description = L"LithTech Resource File";
    job.link = std::make_shared<rezui::WizardLink>(window);
    std::thread worker([job] { rezui::wizard_worker(job); });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd != window) {
            DispatchMessageW(&msg);
            continue;
        }
        if (msg.message == rezui::WM_WIZ_TICK ||
            (msg.message == WM_TIMER && msg.wParam == rezui::kWizardFeedTimer)) {
            rezui::WizardTick tick;
            if (!job.link->progress.take(tick)) continue;
            run.percents.push_back(tick.percent);
            const bool inside = !stop_in.empty() && tick.text.size() >= stop_in.size() &&
                                !tick.text.compare(tick.text.size() - stop_in.size(), stop_in.size(), stop_in);
            // Ticks come a few times a second: the first that names the file stops the job.
            if (inside) job.link->cancel = true;
        } else if (msg.message == rezui::WM_WIZ_DONE) {
            std::unique_ptr<rezui::WizardResult> result(reinterpret_cast<rezui::WizardResult*>(msg.lParam));
            run.ok = result->ok;
            run.error = result->error;
            if (run.ok) run.percents.push_back(100);
            break;
        }
    }
    worker.join();
    DestroyWindow(window);
    return run;
}

// The table in each format, each a case of its own.
class WizardJobCases : public ::testing::TestWithParam<packcases::PackCase> {};

TEST_P(WizardJobCases, TheTableOfPackingCases) {
    packcases::run_pack_cases_for(pack_through_the_wizard_job, GetParam(), L"wiz_cases");
}

INSTANTIATE_TEST_SUITE_P(WizardJob, WizardJobCases, ::testing::ValuesIn(packcases::pack_cases_of({0, 1, 2})),
                         [](const ::testing::TestParamInfo<packcases::PackCase>& info) {
                             return packcases::pack_case_name(info.param);
                         });

}  // namespace

namespace {

// The wizard's texts at each worker message it takes, and its log as the finished wizard
// closes (after the end has taken the job's last lines).
struct WizardFrames {
    struct Frame {
        std::wstring current, count;
        int bar;
    };
    static inline std::vector<Frame> frames;
    static inline std::wstring log_at_end;
    static inline HHOOK hook = nullptr;
    static LRESULT CALLBACK on_message(int code, WPARAM removed, LPARAM lparam) {
        const MSG* msg = reinterpret_cast<const MSG*>(lparam);
        if (code == HC_ACTION && removed == PM_REMOVE && wizard_job_message(*msg)) {
            HWND d = msg->hwnd;
            frames.push_back({dlgtest::text_of(d, IDC_WIZ_CURRENT), dlgtest::text_of(d, IDC_WIZ_COUNT),
                              static_cast<int>(SendDlgItemMessageW(d, IDC_WIZ_PROGRESS, PBM_GETPOS, 0, 0))});
        }
        return CallNextHookEx(hook, code, removed, lparam);
    }
    static inline HHOOK closing_hook = nullptr;
    static LRESULT CALLBACK on_sent(int code, WPARAM wparam, LPARAM lparam) {
        const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && m->message == WM_DESTROY && GetDlgItem(m->hwnd, IDC_WIZ_LOG) &&
            GetDlgItem(m->hwnd, IDC_WIZ_COUNT))
            log_at_end = dlgtest::text_of(m->hwnd, IDC_WIZ_LOG);
        return CallNextHookEx(closing_hook, code, wparam, lparam);
    }
    WizardFrames() {
        frames.clear();
        log_at_end.clear();
        hook = SetWindowsHookExW(WH_GETMESSAGE, on_message, nullptr, GetCurrentThreadId());
        closing_hook = SetWindowsHookExW(WH_CALLWNDPROC, on_sent, nullptr, GetCurrentThreadId());
    }
    ~WizardFrames() {
        UnhookWindowsHookEx(hook);
        UnhookWindowsHookEx(closing_hook);
    }
};

}  // namespace

// The wizard packing 20,000 small files: its counter follows the files written, and once they
// are all written the archive's end is a step of its own, named and logged before the job ends,
// with the bar short of full until the archive is in place.
TEST_F(Wizard, CountsFollowTheWorkToTheArchiveInPlaceOf20000SmallFiles) {
    qvltest::ScratchDir dir(L"wiz_many");
    const std::wstring many = qvltest::fixture(L"app\\small_files\\many");
    ASSERT_TRUE(rez::file_exists(many + L"\\f19999.txt"));
    h4test::folder_answers = {many};
    WizardFrames watch;
    dlgtest::drive({[&](HWND d) {
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_ADD_FOLDER);
        press(d, IDC_WIZ_NEXT);
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir / L"many");
        press(d, IDC_WIZ_NEXT);
        press(d, IDC_WIZ_START);
    }});
    // As long as a loaded machine takes over 20,000 files, not the short limit of a page's script.
    rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
    w.command(IDM_NEW_ARCHIVE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_FALSE(dlgtest::gave_up);
    EXPECT_EQ(rezui::app.archive.path, dir / L"many.rez");
    std::set<std::wstring> counts;
    for (const WizardFrames::Frame& f : WizardFrames::frames) {
        if (f.count.rfind(L"压缩数：", 0) != 0) continue;
        counts.insert(f.count);
        EXPECT_LT(f.bar, 100) << rez::to_utf8(f.count);
        if (f.count == L"压缩数：20000 / 20000")
            EXPECT_EQ(f.current, L"当前操作：正在写入目录并放置归档…");
    }
    EXPECT_GE(counts.size(), 3u);
    EXPECT_NE(WizardFrames::log_at_end.find(L"[信息] 已写入全部 20000 个文件，正在写入目录并放置归档…\r\n"),
              std::wstring::npos)
        << rez::to_utf8(WizardFrames::log_at_end.substr(
               WizardFrames::log_at_end.size() > 400 ? WizardFrames::log_at_end.size() - 400 : 0));
}
