// The runner window in this process, driven by clicks and keys on its controls: both
// layouts, the wizard's pages, the extraction's outcomes and what the runner refuses.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/rez_test_util.h"
#include "case_twins.h"
#include "extract_cases.h"
#include "app/tools/sfx/sfx_shortcut.h"
#include "archive/place/replace_file.h"
#include "archive/job_chunk.h"
#include "runner/runner_extract.h"
#include "runner/runner_load.h"
#include "runner_session.h"

namespace {

using namespace rtest;
using rezui::g_runner;

bool contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// A scratch folder with a small archive, a self-extractor made from it, and a private
// temporary folder that receives the runner's temporary archive.
struct RunnerFixture {
    qvltest::ScratchDir dir{L"runner"};
    qvltest::PrivateTemp temp{L"runner_tmp"};
    std::wstring rez_path = dir / L"data.rez";
    std::wstring sfx_path = dir / L"setup.exe";
    std::wstring dest = dir / L"out";

    explicit RunnerFixture(std::vector<std::pair<std::string, std::string>> files = {
                               {"docs\\readme.txt", "hello"}, {"top.dat", "top"}}) {
        make_rez(rez_path, files);
    }
    void build(const rezui::SfxConfig& config) { make_sfx(make_host(dir), rez_path, sfx_path, config); }
    // What the runner left in the temporary folder (its archive is "rez_sfx_....rez").
    bool temp_archive_left() const {
        for (const std::wstring& n : qvltest::folder_names(temp.dir.path()))
            if (n.rfind(L"rez_sfx_", 0) == 0) return true;
        return false;
    }
};

rezui::SfxConfig one_page(const std::wstring& dest) {
    rezui::SfxConfig c;
    c.title = "QvlRunner";
    c.default_path = rez::to_utf8(dest);
    c.create_shortcut = false;
    return c;
}

TEST(RunnerOnePage, ReadmeShowsAtOnceAndTheButtonExtractsAgainAfterSuccess) {
    RunnerFixture f;
    rezui::SfxConfig config = one_page(f.dest);
    config.readme = "先读我 first";
    f.build(config);
    std::wstring first_log;
    Session s;
    s.steps = {
        act([&] { first_log = log_text(); }),
        act([] { EXPECT_FALSE(shown(rezui::kIdShortcut)) << "the shortcut was not offered"; }),
        // An empty folder is not extracted to; the one-page layout tells it in the log.
        type_on(rezui::kIdFolder, L""),
        click_on(rezui::kIdMain),
        wait_for([] { return contains(log_text(), L"状态：请先选择解压位置。"); }),
        type_on(rezui::kIdFolder, f.dest),
        click_on(rezui::kIdMain),
        main_button_reads(L"解压"),
        act([&] {
            EXPECT_EQ(qvltest::read_text(f.dest + L"\\docs\\readme.txt"), "hello");
            EXPECT_EQ(SendMessageW(control(rezui::kIdProgress), PBM_GETPOS, 0, 0), 100);
            EXPECT_TRUE(contains(log_text(), L"正在解压")) << log_text();
            DeleteFileW((f.dest + L"\\top.dat").c_str());
        }),
        click_on(rezui::kIdMain),
        wait_for([] { return !usable(control(rezui::kIdMain)); }),
        main_button_reads(L"解压"),
        act([&] { EXPECT_EQ(qvltest::read_text(f.dest + L"\\top.dat"), "top"); }),
        click_on(rezui::kIdCancel),
    };
    EXPECT_EQ(s.run(f.sfx_path), 0);
    EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    EXPECT_EQ(first_log, L"先读我 first\r\n");
    EXPECT_FALSE(f.temp_archive_left());
}

TEST(RunnerWizard, PagesFollowKeysAndClicksAndAFailureReturnsToTheFolderPage) {
    RunnerFixture f;
    // The proposed folder is a file: creating the target fails.
    const std::wstring blocked = f.dir / L"blocked";
    ASSERT_TRUE(qvltest::write_text(blocked, "a file"));
    rezui::SfxConfig config = one_page(blocked);
    config.title = "QvlWizard";
    config.mode = "installer";
    config.readme = "README text";
    f.build(config);
    auto on_page = [](int page) { return [page] { return g_runner.page == page; }; };
    Session s;
    s.steps = {
        act([] {
            EXPECT_EQ(text_of(control(rezui::kIdWelcome)), L"欢迎使用 QvlWizard 安装向导");
            EXPECT_TRUE(contains(text_of(control(rezui::kIdIntro)), L"安装向导将在计算机上安装 QvlWizard。"));
            EXPECT_TRUE(shown(rezui::kIdSidePanel));
            EXPECT_FALSE(IsWindowEnabled(control(rezui::kIdBack)));
            EXPECT_EQ(GetFocus(), control(rezui::kIdMain));
        }),
        key_on(rezui::kIdMain, VK_RETURN),
        wait_for(on_page(1)),
        act([] {
            EXPECT_EQ(text_of(control(rezui::kIdHeading)), L"许可协议");
            EXPECT_TRUE(shown(rezui::kIdLicense));
            EXPECT_TRUE(contains(text_of(control(rezui::kIdLicense)), L"本软件按“现状”提供"));
            EXPECT_FALSE(shown(rezui::kIdSidePanel));
        }),
        click_on(rezui::kIdBack),
        wait_for(on_page(0)),
        click_on(rezui::kIdMain),
        wait_for(on_page(1)),
        click_on(rezui::kIdMain),
        wait_for(on_page(2)),
        act([&] {
            EXPECT_EQ(text_of(control(rezui::kIdHeading)), L"目标文件夹");
            EXPECT_EQ(text_of(control(rezui::kIdFolder)), blocked);
            EXPECT_FALSE(shown(rezui::kIdShortcut)) << "the shortcut was not offered";
            EXPECT_EQ(GetFocus(), control(rezui::kIdFolder));
        }),
        click_on(rezui::kIdMain),
        wait_for(on_page(3)),
        act([] {
            EXPECT_EQ(text_of(control(rezui::kIdMain)), L"安装(&I)");
            EXPECT_EQ(text_of(control(rezui::kIdHeading)), L"已准备好安装 QvlWizard");
            EXPECT_EQ(log_text(), L"") << "the readme waits for the installation";
        }),
        click_on(rezui::kIdMain),
        wait_for([] { return g_runner.page == 2 && !g_runner.running; }),
        act([] {
            EXPECT_TRUE(contains(text_of(control(rezui::kIdFolderHint)), L"状态：解压失败：")) << text_of(control(rezui::kIdFolderHint));
            EXPECT_TRUE(usable(control(rezui::kIdCancel)));
        }),
        type_on(rezui::kIdFolder, f.dest),
        click_on(rezui::kIdMain),
        wait_for(on_page(3)),
        click_on(rezui::kIdMain),
        main_button_reads(L"完成(&F)"),
        act([&] {
            EXPECT_EQ(g_runner.page, 4);
            EXPECT_EQ(qvltest::read_text(f.dest + L"\\docs\\readme.txt"), "hello");
            EXPECT_EQ(log_text().rfind(L"─── 自述文件 ───\r\nREADME text\r\n──────────────\r\n", 0), 0u) << log_text();
        }),
        click_on(rezui::kIdMain),
        wait_for(on_page(5)),
        act([] { EXPECT_EQ(text_of(control(rezui::kIdFinishedHeading)), L"QvlWizard 安装向导已完成"); }),
        click_on(rezui::kIdMain),
    };
    EXPECT_EQ(s.run(f.sfx_path), 0);
    EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    EXPECT_FALSE(f.temp_archive_left());
}

// Whether a static text control shows its whole text: wrapped at its width in its font, the
// text's height fits in the control.
bool text_fits(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT need{0, 0, client.right, 0};
    const std::wstring text = text_of(control);
    DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return need.right <= client.right && need.bottom <= client.bottom;
}

// A game's title of some length: the welcome and finished headings show it whole.
TEST(RunnerWizard, HeadingsWithALongTitleFitTheirPages) {
    RunnerFixture f;
    rezui::SfxConfig config = one_page(f.dest);
    config.title = "马洛温德 测试游戏 高清资源包";
    config.mode = "installer";
    f.build(config);
    Session s;
    s.steps = {
        act([] {
            EXPECT_EQ(text_of(control(rezui::kIdWelcome)), L"欢迎使用 马洛温德 测试游戏 高清资源包 安装向导");
            EXPECT_TRUE(text_fits(control(rezui::kIdWelcome)));
            EXPECT_TRUE(text_fits(control(rezui::kIdFinishedHeading)));
        }),
        click_on(rezui::kIdCancel),
    };
    EXPECT_EQ(s.run(f.sfx_path), 1);
    EXPECT_TRUE(s.all_steps_done());
}

// Whether a one-line text shows whole in its control's width.
bool fits_one_line(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring text = text_of(control);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx <= client.right;
}

bool ends_with(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A title of 53 characters: every heading that holds it fits its room, giving up the title's
// end for "…" and keeping the words around it; page 4 says how the installation ended, not
// that it is still going on.
TEST(RunnerWizard, HeadingsWithATitleTooLongForThemShortenItAndKeepTheirWords) {
    RunnerFixture f;
    rezui::SfxConfig config = one_page(f.dest);
    config.title = "马洛温德 测试游戏 高清资源包 典藏版 第二季 扩展内容 完整合集 附赠原声音乐与设定集 Deluxe E";
    ASSERT_EQ(rez::from_utf8(config.title).size(), 53u);
    config.mode = "installer";
    f.build(config);
    auto on_page = [](int page) { return [page] { return g_runner.page == page; }; };
    auto expect_fit = [](int id, const std::wstring& start, const std::wstring& end, bool one_line) {
        HWND c = control(id);
        const std::wstring text = text_of(c);
        EXPECT_EQ(text.rfind(start, 0), 0u) << rez::to_utf8(text);
        EXPECT_TRUE(ends_with(text, end)) << rez::to_utf8(text);
        EXPECT_NE(text.find(L"\u2026"), std::wstring::npos) << rez::to_utf8(text);
        EXPECT_TRUE(one_line ? fits_one_line(c) : text_fits(c)) << rez::to_utf8(text);
    };
    Session s;
    s.steps = {
        act([&] {
            expect_fit(rezui::kIdWelcome, L"欢迎使用 马洛温德", L" 安装向导", false);
            expect_fit(rezui::kIdFinishedHeading, L"马洛温德", L" 安装向导已完成", false);
        }),
        click_on(rezui::kIdMain),
        wait_for(on_page(1)),
        click_on(rezui::kIdMain),
        wait_for(on_page(2)),
        act([&] { expect_fit(rezui::kIdFolderLabel, L"马洛温德", L" 安装位置:", true); }),
        click_on(rezui::kIdMain),
        wait_for(on_page(3)),
        act([&] { expect_fit(rezui::kIdHeading, L"已准备好安装 马洛温德", L"\u2026", true); }),
        click_on(rezui::kIdMain),
        main_button_reads(L"完成(&F)"),
        act([&] {
            expect_fit(rezui::kIdHeading, L"已安装 马洛温德", L"\u2026", true);
            EXPECT_EQ(text_of(control(rezui::kIdInstalling)).find(L"请稍候"), std::wstring::npos);
        }),
        click_on(rezui::kIdMain),
        wait_for(on_page(5)),
        click_on(rezui::kIdMain),
    };
    EXPECT_EQ(s.run(f.sfx_path), 0);
    EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
}

TEST(RunnerWizard, ClosingBeforeTheEndExitsWith1) {
    RunnerFixture f;
    rezui::SfxConfig config = one_page(f.dest);
    config.mode = "installer";
    f.build(config);
    Session s;
    s.steps = {click_on(rezui::kIdCancel)};
    EXPECT_EQ(s.run(f.sfx_path), 1);
    EXPECT_TRUE(s.all_steps_done());
    EXPECT_FALSE(f.temp_archive_left());
}

void throw_instead_of_starting(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(RunnerThreadStart, AThreadThatCannotStartIsReportedAndTheButtonsComeBack) {
    RunnerFixture f;
    f.build(one_page(f.dest));
    Session s;
    s.steps = {
        act([] { rezui::runner_thread_launcher = throw_instead_of_starting; }),
        click_on(rezui::kIdMain),
        wait_for([] { return contains(log_text(), L"状态：解压失败：无法启动解压线程"); }),
        act([] {
            EXPECT_FALSE(g_runner.running);
            EXPECT_EQ(text_of(control(rezui::kIdMain)), L"解压");
            EXPECT_TRUE(usable(control(rezui::kIdCancel)));
            rezui::runner_thread_launcher = rezui::launch_detached_thread;
        }),
        // The next click runs the extraction.
        click_on(rezui::kIdMain),
        wait_for([] { return !usable(control(rezui::kIdMain)); }),
        main_button_reads(L"解压"),
        click_on(rezui::kIdCancel),
    };
    const int code = s.run(f.sfx_path);
    rezui::runner_thread_launcher = rezui::launch_detached_thread;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    EXPECT_EQ(qvltest::read_text(f.dest + L"\\top.dat"), "top");
}

// Refuses the creation of the runner's window, as a system out of window resources would.
LRESULT CALLBACK refuse_runner_window(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        wchar_t cls[64] = {};
        GetClassNameW(reinterpret_cast<HWND>(wparam), cls, 64);
        if (std::wstring(cls) == rezui::kRunnerClass) return 1;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(RunnerWindow, AWindowThatCannotBeCreatedIsReportedAndEndsWith1) {
    RunnerFixture f;
    f.build(one_page(f.dest));
    HHOOK hook = SetWindowsHookExW(WH_CBT, refuse_runner_window, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    std::wstring box_text, box_caption;
    Session s;
    s.limit_ms = 10000;
    s.steps = {
        wait_for([] { return qvltest::visible_dialog_of_this_thread() != nullptr; }),
        act([&] {
            HWND box = qvltest::visible_dialog_of_this_thread();
            box_caption = text_of(box);
            box_text = text_of(GetDlgItem(box, 0xFFFF));
        }),
        [] {
            HWND box = qvltest::visible_dialog_of_this_thread();
            return click(GetDlgItem(box, IDOK));
        },
    };
    const int code = s.run(f.sfx_path);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    EXPECT_EQ(box_caption, L"自解压程序");
    EXPECT_EQ(box_text, rezui::kNoWindowText);
    EXPECT_FALSE(f.temp_archive_left());
}

// Entries whose names Windows takes for one are one file in a Windows folder: two equal but
// for case (Cyrillic: REZ tells only ASCII case apart), and names equal but for the dots and
// spaces ending them, a folder "dir." beside "dir", two of one name and two nameless ones.
// Every one is written, the later ones numbered, and the log says why and which.
TEST(RunnerExtraction, EntriesWhoseNamesAreEqualButForCaseAreBothKept) {
    const struct {
        bool windows_twins;  // else the Cyrillic pair
        std::map<std::string, std::string> expected;
        std::wstring note;
    } cases[] = {
        {false,
         {{"ПРИВЕТ.txt", "upper cyrillic"}, {"привет (2).txt", "lower cyrillic"}},
         L"名称仅大小写不同，1 个文件已编号存入: “привет.txt” → привет (2).txt"},
        {true, qvltest::windows_twins_rez_extracted(), qvltest::windows_twins_rez_note},
    };
    for (const auto& c : cases) {
        RunnerFixture f({{"ПРИВЕТ.txt", "upper cyrillic"}, {"привет.txt", "lower cyrillic"}});
        if (c.windows_twins) ASSERT_NO_FATAL_FAILURE(qvltest::make_windows_twins_rez(f.rez_path));
        f.build(one_page(f.dest));
        Session s;
        s.steps = {
            click_on(rezui::kIdMain),
            wait_for([] { return !usable(control(rezui::kIdMain)); }),
            main_button_reads(L"解压"),
            act([&] {
                EXPECT_EQ(qvltest::files_below(f.dest), c.expected);
                EXPECT_TRUE(contains(log_text(), L"[信息] " + c.note)) << rez::to_utf8(log_text());
            }),
            click_on(rezui::kIdCancel),
        };
        EXPECT_EQ(s.run(f.sfx_path), 0);
        EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    }
}

// The table of extraction cases through a self-extractor's one page, a real process of its
// own: its log and its exit code tell how the run ended. The self-extractors are made in dir;
// the targets lie where scope puts them. A stop case clicks 取消 once the large member is
// being written and answers 是 to the question.
void drive_runner_cases(qvltest::RoadScope scope, const wchar_t* tag) {
    qvltest::ScratchDir dir(tag);
    qvltest::PrivateTemp temp((std::wstring(tag) + L"_tmp").c_str());
    const std::wstring host = make_host(dir);
    scope.formats = {"rez"};
    int n = 0;
    qvltest::drive_cases(dir.path(), scope, [&](const qvltest::ExtractCase& c, const std::wstring& archive,
                                                const std::wstring& target) {
        const std::wstring sfx = dir / (L"case" + std::to_wstring(++n) + L".exe");
        // The self-extractor is built, and takes its archive out when it starts, at the usual
        // pace: only the extraction that a stop must land in goes in small chunks.
        std::optional<qvltest::UsualChunks> usual;
        usual.emplace();
        make_sfx(host, archive, sfx, one_page(target));
        std::wstring log;
        auto question = [] {
            HWND b = qvltest::visible_dialog_of_this_thread();
            return b && b != g_runner.main_window ? b : nullptr;
        };
        Session s;
        s.steps = {
            act([&usual] { usual.reset(); }),
            click_on(rezui::kIdMain),
            wait_for([] { return !usable(control(rezui::kIdMain)); }),
        };
        if (c.stop) {
            s.steps.push_back(wait_for([target] { return qvltest::writing_a_member(target); }));
            s.steps.push_back(click_on(rezui::kIdCancel));
            s.steps.push_back(wait_for([question] { return question() != nullptr; }));
            s.steps.push_back([question] { return click(GetDlgItem(question(), IDYES)); });
        }
        for (Step step : {main_button_reads(L"解压"), act([&] { log = log_text(); }), click_on(rezui::kIdCancel)})
            s.steps.push_back(step);
        const int code = s.run(sfx);
        EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
        qvltest::RoadTold told;
        told.words = log;
        told.done = qvltest::said_done(log);
        told.stopped = qvltest::said_stopped(log);
        // A stopped run ends the program with 1, as one that failed: nothing was finished.
        told.failure = (code != 0 && !told.stopped) || log.find(L"解压失败") != std::wstring::npos;
        if (c.stop) {
            EXPECT_EQ(code, 1);
        }
        return told;
    });
}

// A real process per case: the table is driven in three parts, one test case each.
class RunnerExtractionPart : public ::testing::TestWithParam<int> {};

TEST_P(RunnerExtractionPart, ExtractionCases) {
    qvltest::RoadScope scope;
    scope.part = GetParam();
    scope.parts = 3;
    drive_runner_cases(scope, L"runner_cases");
}

INSTANTIATE_TEST_SUITE_P(Third, RunnerExtractionPart, ::testing::Range(0, 3));

TEST(RunnerExtraction, StopInsideALargeMember) {
    qvltest::RoadScope scope;
    scope.stop = true;
    drive_runner_cases(scope, L"runner_stop");
}

// The cases whose target lies on a nearly full disk.
TEST(DiskFullRunnerCases, ExtractionCases) {
    qvltest::RoadScope scope;
    scope.full_disk = qvltest::full_disk_folder();
    if (scope.full_disk.empty()) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    drive_runner_cases(scope, L"runner_full");
}

TEST(RunnerExtraction, EntriesNamedToLeaveTheFolderAreNotWrittenOutsideIt) {
    qvltest::ScratchDir dir(L"runner_escape");
    qvltest::PrivateTemp temp(L"runner_escape_tmp");
    const std::wstring rez_path = dir / L"odd.rez";
    reztest::write(rez_path, reztest::odd_names_rez({{"..", ""}, {"x/../../y", ""}, {"ok", "txt"}, {"C:", "txt"}},
                                                    {"..", ". ."}));
    const std::wstring box = dir / L"box";
    CreateDirectoryW(box.c_str(), nullptr);
    const std::wstring dest = box + L"\\target";
    const std::wstring sfx = dir / L"odd.exe";
    make_sfx(make_host(dir), rez_path, sfx, one_page(dest));
    Session s;
    s.steps = {
        click_on(rezui::kIdMain),
        wait_for([] { return !usable(control(rezui::kIdMain)); }),
        main_button_reads(L"解压"),
        act([] {
            EXPECT_TRUE(contains(log_text(), L"状态：解压失败：条目路径不安全")) << log_text();
            // A failed extraction never shows a full bar.
            EXPECT_LT(SendMessageW(control(rezui::kIdProgress), PBM_GETPOS, 0, 0), 100);
        }),
        click_on(rezui::kIdCancel),
    };
    EXPECT_EQ(s.run(sfx), 1);
    EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    // Only the chosen folder was written to, and in it only the entries that stay inside.
    EXPECT_EQ(qvltest::folder_names(box), std::vector<std::wstring>{L"target"});
    EXPECT_EQ(qvltest::folder_names(dir.path()), (std::vector<std::wstring>{L"box", L"host.bin", L"odd.exe", L"odd.rez"}));
    EXPECT_EQ(qvltest::read_text(dest + L"\\ok.txt"), "<ok>");
    EXPECT_EQ(qvltest::read_text(dest + L"\\x_.._.._y"), "<x/../../y>");
}

// A program to run that is not one of the extracted files: outside the folder in several
// spellings, a folder, or missing. Nothing is started and the runner stays open.
// A self-extractor built to run name after its extraction, each run a process of its own:
// the run ends as a finished extraction, the log says line and the name, and nothing outside
// the folder is started.
void run_program_is_refused(const std::vector<std::string>& names, const std::wstring& line) {
    RunnerFixture f;
    const std::wstring evil = f.dir / L"evil.exe";
    ASSERT_TRUE(CopyFileW(cwd_probe_exe().c_str(), evil.c_str(), FALSE));
    for (std::string name : names) {
        if (name == "<evil>") name = rez::to_utf8(evil);
        if (name == "<evil without drive>") name = "\\" + rez::to_utf8(evil.substr(3));
        SCOPED_TRACE(name);
        rezui::SfxConfig config = one_page(f.dest);
        config.run_program = name;
        f.build(config);
        Session s;
        s.steps = {
            click_on(rezui::kIdMain),
            wait_for([] { return !usable(control(rezui::kIdMain)); }),
            main_button_reads(L"解压"),
            act([&] { EXPECT_TRUE(contains(log_text(), line + rez::from_utf8(name))) << log_text(); }),
            click_on(rezui::kIdCancel),
        };
        EXPECT_EQ(s.run(f.sfx_path), 0) << "the runner stays open and ends as a finished extraction";
        EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
        Sleep(300);
        EXPECT_FALSE(qvltest::path_exists(f.dir / L"started.txt")) << "the outside program ran";
    }
}

TEST(RunnerNames, AProgramToRunOutsideTheFolderIsRefused) {
    run_program_is_refused({"..\\evil.exe", "docs/../../evil.exe", "<evil>", "<evil without drive>"},
                           L"[错误] 运行程序的路径不在解压目录内，已拒绝: ");
}

TEST(RunnerNames, AProgramToRunThatTheFolderLacksIsNamed) {
    run_program_is_refused({"docs", "docs\\missing.exe"}, L"[错误] 运行程序在解压结果中不存在: ");
}

TEST(RunnerNames, AShortcutTargetOutsideTheFolderPointsTheShortcutAtTheFolder) {
    if (!desktop_is_private_folder()) GTEST_SKIP() << "the desktop is not a folder of the test prefix";
    RunnerFixture f;
    ASSERT_TRUE(qvltest::write_text(f.dir / L"outside.txt", "outside"));
    const std::wstring title = L"QvlRunnerTarget" + std::to_wstring(GetCurrentProcessId());
    DesktopCleanup cleanup{{title + L".lnk", title + L" (1).lnk"}};
    const std::wstring link = desktop_folder() + L"\\" + title + L".lnk";
    const std::wstring second = desktop_folder() + L"\\" + title + L" (1).lnk";
    for (const std::string& target : {std::string("..\\outside.txt"), std::string("docs\\readme.txt")}) {
        SCOPED_TRACE(target);
        rezui::SfxConfig config = one_page(f.dest);
        config.title = rez::to_utf8(title);
        config.create_shortcut = true;
        config.shortcut_target = target;
        f.build(config);
        Session s;
        s.steps = {
            act([] { EXPECT_EQ(SendMessageW(control(rezui::kIdShortcut), BM_GETCHECK, 0, 0), BST_CHECKED); }),
            click_on(rezui::kIdMain),
            wait_for([] { return !usable(control(rezui::kIdMain)); }),
            main_button_reads(L"解压"),
            click_on(rezui::kIdCancel),
        };
        EXPECT_EQ(s.run(f.sfx_path), 0);
    }
    // The first run names a file outside: its shortcut points at the folder itself. The
    // second names a file inside: that file, under the next free name.
    EXPECT_EQ(shortcut_target(link).first, f.dest);
    EXPECT_EQ(shortcut_target(second), std::make_pair(f.dest + L"\\docs\\readme.txt", f.dest + L"\\docs"));
}

}  // namespace

namespace {

// The files a many-file run extracts, and the lines of a log.
std::vector<std::pair<std::string, std::string>> many_files(int count, size_t size) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i)
        files.emplace_back("f" + std::to_string(10000 + i) + ".bin", std::string(size, static_cast<char>('a' + i % 26)));
    return files;
}

std::vector<std::wstring> lines_of(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(L"\r\n", at);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// How many of the log's lines are the line of each file; each file extracted has one.
void expect_each_file_once(const std::wstring& log, const std::vector<std::wstring>& names) {
    std::map<std::wstring, int> seen;
    for (const std::wstring& line : lines_of(log))
        if (line.rfind(L"正在解压: ", 0) == 0) ++seen[line.substr(6)];
    for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << rez::to_utf8(name);
    for (const std::wstring& name : names) EXPECT_EQ(seen.count(name), 1u) << rez::to_utf8(name) << " not logged";
}

// The close box's command, as the window gets it when the user clicks the box. Posted from a
// step, which runs from a timer of the window's own thread: like the user's input, it comes
// only when the window's queue is free.
bool close_box() { return PostMessageW(g_runner.main_window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE; }

HWND question_box() {
    HWND b = qvltest::visible_dialog_of_this_thread();
    return b && b != g_runner.main_window ? b : nullptr;
}

}  // namespace

// A run of a few thousand files, as the user meets it. The close box, clicked while files
// are written, is answered at once and the extraction waits while asked; "否"
// lets it go on; "是" stops it at its next step: every file written is whole, the rest is
// not written, and the window stays and says it stopped, with a part bar and the log's last
// line. The close box then closes it (with 1: nothing finished).
TEST(RunnerExtraction, TheCloseBoxMidwayIsAnsweredAtOnceHoldsTheRunAndAStopIsShown) {
    constexpr int kFiles = 3000;
    const auto files = many_files(kFiles, 4096);
    RunnerFixture f(files);
    f.build(one_page(f.dest));
    auto written = [&] { return qvltest::folder_names(f.dest).size(); };
    std::wstring question, status_log, log;
    size_t at_question = 0, at_no = 0, at_second_question = 0;
    bool asked_while_running = false;
    int bar = -1;
    Session s;
    s.steps = {
        click_on(rezui::kIdMain),
        wait_for([&] { return g_runner.running && written() >= 50; }),
        [] { return close_box(); },
        wait_for([&] { return question_box() != nullptr; }),
        act([&] {
            asked_while_running = g_runner.running;
            at_question = written();
            question = text_of(GetDlgItem(question_box(), 0xFFFF));
        }),
        // Held while asked: nothing more is written.
        [&] {
            at_no = written();
            return click(GetDlgItem(question_box(), IDNO));
        },
        wait_for([&] { return written() >= at_no + 50 || !g_runner.running; }),
        [] { return close_box(); },
        wait_for([&] { return question_box() != nullptr; }),
        [&] {
            at_second_question = written();
            return g_runner.running && click(GetDlgItem(question_box(), IDYES));
        },
        main_button_reads(L"解压"),
        act([&] {
            log = log_text();
            bar = static_cast<int>(SendMessageW(control(rezui::kIdProgress), PBM_GETPOS, 0, 0));
        }),
        // Nothing runs now: the close box closes at once.
        [] { return close_box(); },
    };
    EXPECT_EQ(s.run(f.sfx_path), 1);
    ASSERT_TRUE(s.all_steps_done()) << "stopped at step " << s.next << "; files written: " << written();
    EXPECT_TRUE(asked_while_running);
    EXPECT_LT(at_question, static_cast<size_t>(kFiles));
    EXPECT_EQ(at_no, at_question) << "the extraction went on while the question was up";
    EXPECT_GT(at_second_question, at_no) << "否 did not let the extraction go on";
    EXPECT_TRUE(contains(question, L"确定要停止解压吗")) << rez::to_utf8(question);

    std::vector<std::wstring> names;
    for (int i = 0; i < kFiles; ++i) {
        const std::wstring name = L"f" + std::to_wstring(10000 + i) + L".bin";
        if (!qvltest::path_exists(f.dest + L"\\" + name)) continue;
        EXPECT_EQ(qvltest::read_text(f.dest + L"\\" + name), files[i].second) << rez::to_utf8(name);
        names.push_back(name);
    }
    EXPECT_LT(names.size(), static_cast<size_t>(kFiles)) << "the extraction was not stopped";
    EXPECT_EQ(qvltest::folder_names(f.dest).size(), names.size());
    expect_each_file_once(log, names);
    const std::vector<std::wstring> lines = lines_of(log);
    ASSERT_FALSE(lines.empty());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], L"状态：解压已终止");
    EXPECT_EQ(lines.back(), L"[终止] 解压已取消。") << rez::to_utf8(log.substr(log.size() > 300 ? log.size() - 300 : 0));
    EXPECT_GT(bar, 0);
    EXPECT_LT(bar, 100);
    EXPECT_FALSE(f.temp_archive_left());
}

// A write error that ended the run after the user answered "是" to the close question is how
// the run ended: the status says it failed and why, and the log keeps the cause. (The worker
// here is a stand-in that fails its write once the stop was asked, as a write in flight does.)
TEST(RunnerExtraction, AWriteErrorAfterTheStopIsShownAndLoggedAsTheEnd) {
    RunnerFixture f;
    f.build(one_page(f.dest));
    static const std::wstring cause = L"磁盘空间不足，无法写入: Z:\\out\\top.dat";
    std::wstring log;
    Session s;
    s.steps = {
        act([] {
            rezui::runner_thread_launcher = [](std::function<void()>) {
                std::shared_ptr<rezui::ExtractionOutcome> outcome = g_runner.outcome;
                HWND window = g_runner.main_window;
                std::thread([outcome, window] {
                    while (!outcome->stop.load()) Sleep(10);
                    outcome->extract_ok = false;
                    outcome->stopped = false;
                    outcome->error_text = cause;
                    PostMessageW(window, rezui::WM_RUNNER_DONE, 0, 0);
                }).detach();
            };
        }),
        click_on(rezui::kIdMain),
        wait_for([] { return g_runner.running; }),
        [] { return close_box(); },
        wait_for([&] { return question_box() != nullptr; }),
        [] { return click(GetDlgItem(question_box(), IDYES)); },
        main_button_reads(L"解压"),
        act([&] {
            log = log_text();
            rezui::runner_thread_launcher = rezui::launch_detached_thread;
        }),
        [] { return close_box(); },
    };
    s.run(f.sfx_path);
    rezui::runner_thread_launcher = rezui::launch_detached_thread;
    ASSERT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    const std::vector<std::wstring> lines = lines_of(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], L"状态：解压失败：" + cause) << rez::to_utf8(log);
    EXPECT_EQ(lines.back(), L"[失败] 解压失败：" + cause) << rez::to_utf8(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"[失败] 解压失败：" + cause), 1) << "the cause said twice";
}

// A whole install of a few thousand files and one large member: the log outgrows the edit
// box's default limit and keeps every line to the end, each file once (the large one too,
// written in several pieces), and the page says how it ended, not the last file's name.
TEST(RunnerExtraction, AManyFileInstallLogsEachFileOnceAndEndsWithItsOutcome) {
    auto files = many_files(2500, 16);
    files.emplace_back("big.bin", std::string(9u << 20, 'B'));
    RunnerFixture f(files);
    rezui::SfxConfig config = one_page(f.dest);
    config.mode = "installer";
    f.build(config);
    std::wstring log, status;
    int bar = -1;
    Session s;
    s.steps = {
        click_on(rezui::kIdMain),
        wait_for([] { return g_runner.page == 1; }),
        click_on(rezui::kIdMain),
        wait_for([] { return g_runner.page == 2; }),
        click_on(rezui::kIdMain),
        wait_for([] { return g_runner.page == 3; }),
        click_on(rezui::kIdMain),
        main_button_reads(L"完成(&F)"),
        act([&] {
            log = log_text();
            status = text_of(control(rezui::kIdStatus));
            bar = static_cast<int>(SendMessageW(control(rezui::kIdProgress), PBM_GETPOS, 0, 0));
        }),
        click_on(rezui::kIdMain),
        wait_for([] { return g_runner.page == 5; }),
        click_on(rezui::kIdMain),
    };
    EXPECT_EQ(s.run(f.sfx_path), 0);
    ASSERT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    std::vector<std::wstring> names;
    for (int i = 0; i < 2500; ++i) names.push_back(L"f" + std::to_wstring(10000 + i) + L".bin");
    names.push_back(L"big.bin");
    EXPECT_EQ(qvltest::folder_names(f.dest).size(), names.size());
    EXPECT_GT(log.size(), 30000u);
    expect_each_file_once(log, names);
    const std::vector<std::wstring> lines = lines_of(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), L"[完成] 解压完成。") << rez::to_utf8(log.substr(log.size() > 300 ? log.size() - 300 : 0));
    EXPECT_EQ(status, L"状态：解压完成");
    EXPECT_EQ(bar, 100);
}

// A title far too long for a window caption (a hostile or broken container): the runner
// says so and ends, instead of running on without a window.
TEST(RunnerWindow, ATitleTooLongForAWindowIsReportedAndEndsWith1) {
    RunnerFixture f;
    rezui::SfxConfig config = one_page(f.dest);
    config.title = std::string(2000000, 'T');
    f.build(config);
    std::wstring box_text;
    Session s;
    s.limit_ms = 60000;
    s.steps = {
        wait_for([] { return qvltest::visible_dialog_of_this_thread() != nullptr; }),
        act([&] { box_text = text_of(GetDlgItem(qvltest::visible_dialog_of_this_thread(), 0xFFFF)); }),
        [] { return click(GetDlgItem(qvltest::visible_dialog_of_this_thread(), IDOK)); },
    };
    EXPECT_EQ(s.run(f.sfx_path), 1);
    EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    EXPECT_TRUE(contains(box_text, L"标题过长")) << rez::to_utf8(box_text);
    EXPECT_FALSE(f.temp_archive_left());
}

namespace {

// Keys as the keyboard gives them: to the control that has the focus, or to the window when
// none has it.
Step key_to_focus(UINT key) {
    return [key] {
        HWND to = GetFocus();
        if (!to) to = g_runner.main_window;
        return PostMessageW(to, WM_KEYDOWN, key, 1) && PostMessageW(to, WM_KEYUP, key, 0xC0000001);
    };
}

}  // namespace

// The one-page window from the keyboard alone: it opens on 解压, Enter starts, Esc during the
// run asks whether to stop and "否" gives the keys back to a control (not the frame), the end
// gives them back to 解压 with the log's "[完成]" line, and Esc then closes the window.
TEST(RunnerOnePage, KeysStartAskCloseAndTheFocusComesBackAfterEachStep) {
    RunnerFixture f(many_files(3000, 4096));
    f.build(one_page(f.dest));
    auto written = [&] { return qvltest::folder_names(f.dest).size(); };
    // Which control had the keys: 'M' main button, 'C' 取消, 'W' the window itself, '-' none.
    auto which = [] {
        HWND f = GetFocus();
        if (!f) return '-';
        if (f == control(rezui::kIdMain)) return 'M';
        if (f == control(rezui::kIdCancel)) return 'C';
        if (f == g_runner.main_window) return 'W';
        return '?';
    };
    char focus_at_open = 0, focus_after_no = 0, focus_at_end = 0;
    std::wstring log;
    Session s;
    s.steps = {
        act([&] { focus_at_open = which(); }),
        key_to_focus(VK_RETURN),
        wait_for([&] { return g_runner.running && written() >= 50; }),
        key_to_focus(VK_ESCAPE),
        wait_for([&] { return question_box() != nullptr; }),
        [&] { return click(GetDlgItem(question_box(), IDNO)); },
        wait_for([&] { return question_box() == nullptr; }),
        act([&] { focus_after_no = which(); }),
        main_button_reads(L"解压"),
        act([&] {
            focus_at_end = which();
            log = log_text();
        }),
        key_to_focus(VK_ESCAPE),
    };
    EXPECT_EQ(s.run(f.sfx_path), 0);
    ASSERT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
    EXPECT_EQ(focus_at_open, 'M');
    EXPECT_EQ(written(), 3000u);
    EXPECT_EQ(focus_after_no, 'C') << "after 否 the keys did not come back to a control";
    EXPECT_EQ(focus_at_end, 'M');
    const std::vector<std::wstring> lines = lines_of(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], L"状态：解压完成");
    EXPECT_EQ(lines.back(), L"[完成] 解压完成。");
}

namespace {

// Holds the archive's copy after each chunk while held is set (a stop lets it go on to end).
std::atomic<bool> g_load_held{false};
std::atomic<int> g_load_chunks{0};
void hold_load(const std::atomic<bool>& stop) {
    ++g_load_chunks;
    while (g_load_held.load() && !stop.load()) Sleep(5);
}

struct HeldLoad {
    explicit HeldLoad(size_t chunk) {
        rez::set_job_chunk_bytes(chunk);
        g_load_chunks = 0;
        g_load_held = true;
        rezui::runner_load_step_hook = hold_load;
    }
    ~HeldLoad() {
        rezui::runner_load_step_hook = nullptr;
        g_load_held = false;
        rez::set_job_chunk_bytes(0);
    }
};

uint64_t size_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

// The window comes before the archive has been copied out of the program: it says it is
// loading, its bar follows the bytes, it answers while the copy waits, and the buttons that
// need the archive come once it is there. Closing it mid-way stops the copy and leaves no
// part of the temporary archive.
TEST(RunnerLoad, ForegroundTheWindowShowsAtOnceLoadsWithProgressAndAClosedLoadLeavesNothing) {
    struct Case {
        const char* mode;
        bool close_while_loading;
    };
    for (const Case c : {Case{"sfx", false}, Case{"sfx", true}, Case{"installer", false}, Case{"installer", true}}) {
        SCOPED_TRACE(std::string(c.mode) + (c.close_while_loading ? " closed while loading" : " loaded"));
        const bool installer = std::string(c.mode) == "installer";
        RunnerFixture f({{"big.bin", std::string(64 * 1024, 'b')}, {"top.dat", "top"}});
        rezui::SfxConfig config = one_page(f.dest);
        config.mode = c.mode;
        f.build(config);
        const uint64_t archive_size = size_of(f.rez_path);
        const std::wstring temp_archive = f.temp.dir / (L"rez_sfx_" + std::to_wstring(GetCurrentProcessId()) + L".rez");
        const int bar = installer ? rezui::kIdLoadProgress : rezui::kIdProgress;
        HeldLoad held(4096);
        Session s;
        s.after_load = false;
        s.steps = {
            // Held after its first chunk: the window is up, and the bar shows that chunk.
            wait_for([&] { return g_load_chunks.load() == 1 && SendMessageW(control(bar), PBM_GETPOS, 0, 0) > 0; }),
            act([&] {
                EXPECT_TRUE(IsWindowVisible(g_runner.main_window));
                EXPECT_TRUE(shown(bar));
                EXPECT_EQ(text_of(control(rezui::kIdMain)), L"正在载入...");
                EXPECT_FALSE(IsWindowEnabled(control(rezui::kIdMain)));
                EXPECT_EQ(GetFocus(), control(rezui::kIdCancel));
                if (installer) EXPECT_TRUE(shown(rezui::kIdLoadText));
                EXPECT_EQ(size_of(temp_archive), 4096u);
                EXPECT_LT(4096u, archive_size);
            }),
        };
        if (c.close_while_loading) {
            s.steps.push_back(click_on(rezui::kIdCancel));
        } else {
            s.steps.push_back(act([] { g_load_held = false; }));
            s.steps.push_back(main_button_reads(installer ? L"下一步(&N)" : L"解压"));
            s.steps.push_back(act([&] {
                EXPECT_EQ(size_of(temp_archive), archive_size);
                EXPECT_FALSE(shown(rezui::kIdLoadText));
                EXPECT_EQ(GetFocus(), control(rezui::kIdMain));
            }));
            if (!installer) {
                // The loaded archive is whole: extracting it gives its files.
                s.steps.push_back(click_on(rezui::kIdMain));
                s.steps.push_back(wait_for([] { return !usable(control(rezui::kIdMain)); }));
                s.steps.push_back(main_button_reads(L"解压"));
                s.steps.push_back(act([&] { EXPECT_EQ(qvltest::read_text(f.dest + L"\\big.bin").size(), 64u * 1024); }));
            }
            s.steps.push_back(click_on(rezui::kIdCancel));
        }
        const int code = s.run(f.sfx_path);
        EXPECT_TRUE(s.all_steps_done()) << "stopped at step " << s.next;
        EXPECT_EQ(code, !c.close_while_loading && !installer ? 0 : 1);
        if (c.close_while_loading) EXPECT_EQ(g_load_chunks.load(), 1) << "the copy went on after the window closed";
        EXPECT_FALSE(f.temp_archive_left());
        // A closed load leaves nothing at all in the temporary folder, not even the note
        // that named its copy.
        if (c.close_while_loading) EXPECT_TRUE(qvltest::folder_names(f.temp.dir.path()).empty());
    }
}

// The desktop shortcut is saved whole under a noted name and given the first name free at
// that moment: a shortcut another program puts under the chosen name while it is saved keeps
// its bytes, and this one takes the next name; nothing is left beside them.
TEST(RunnerNames, AShortcutNameTakenWhileTheShortcutIsSavedIsLeftToItsTaker) {
    if (!desktop_is_private_folder()) GTEST_SKIP() << "the desktop is not a folder of the test prefix";
    const std::wstring title = L"QvlShortcutRace" + std::to_wstring(GetCurrentProcessId());
    DesktopCleanup cleanup{{title + L".lnk", title + L" (1).lnk"}};
    const std::wstring first = desktop_folder() + L"\\" + title + L".lnk";
    const std::wstring next = desktop_folder() + L"\\" + title + L" (1).lnk";
    qvltest::ScratchDir dir(L"shortcut_race");
    auto done = std::make_shared<bool>(false);
    rez::set_before_placing_for_tests([first, done](const std::wstring& at) {
        if (*done || at != first) return;
        *done = true;
        EXPECT_TRUE(qvltest::write_text(first, "another program's shortcut"));
    });
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool made = rezui::create_desktop_shortcut(dir.path(), dir.path(), title, L"");
    if (SUCCEEDED(com)) CoUninitialize();
    rez::set_before_placing_for_tests(nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(qvltest::read_text(first), "another program's shortcut");
    EXPECT_EQ(shortcut_target(next).first, dir.path());
    // Other cases save shortcuts on the same desktop meanwhile: only this one's names count.
    for (const std::wstring& name : qvltest::folder_names(desktop_folder()))
        if (name.rfind(title, 0) == 0) EXPECT_EQ(name.find(L".tmp_qvl_"), std::wstring::npos) << rez::to_utf8(name);
}
