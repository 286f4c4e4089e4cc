// The real Hobbleton.exe: bare, and as the host of self-extractors made with build_sfx,
// started as programs and driven from outside by clicks and keys on their controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "runner/runner_app.h"
#include "runner/runner_state.h"
#include "runner_test_support.h"

namespace {

using namespace rtest;

bool wait_until(const std::function<bool()>& condition, DWORD ms = 30000) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(30);
    }
    return true;
}

// A program started by the test; ended by its id when the test leaves it running.
struct Child {
    PROCESS_INFORMATION info{};

    bool start(const std::wstring& exe) {
        std::wstring command = L"\"" + exe + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        return CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info) != FALSE;
    }
    // The exit code, or -1 when it does not end in time.
    int wait(DWORD ms = 30000) {
        if (WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return static_cast<int>(code);
    }
    // Its top-level window of the given class (and caption, when given).
    HWND window(const wchar_t* cls, const wchar_t* caption = nullptr) const {
        struct Search {
            DWORD pid;
            const wchar_t* cls;
            const wchar_t* caption;
            HWND found;
        } search{info.dwProcessId, cls, caption, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t name[64] = {};
                GetClassNameW(w, name, 64);
                if (pid != s->pid || std::wstring(name) != s->cls || !IsWindowVisible(w)) return TRUE;
                if (s->caption && text_of(w) != s->caption) return TRUE;
                s->found = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    std::wstring temp_archive_name() const { return L"rez_sfx_" + std::to_wstring(info.dwProcessId) + L".rez"; }

    ~Child() {
        if (!info.hProcess) return;
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
};

// The window is past loading its archive: the main button says what it does.
bool loaded(HWND window) {
    HWND main = GetDlgItem(window, rezui::kIdMain);
    return usable(main) && text_of(main) != L"正在载入...";
}

bool contains_bytes(const std::vector<uint8_t>& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(HobbletonBare, ShowsItsMessageAndExitsWith1) {
    // The container's marker texts never sit whole in the runner's own bytes, so a bare
    // runner is not taken for a self-extractor.
    const std::vector<uint8_t> own = qvltest::bytes_of(hobbleton_exe());
    ASSERT_FALSE(own.empty());
    EXPECT_FALSE(contains_bytes(own, rezui::sfx_marker()));
    EXPECT_FALSE(contains_bytes(own, rezui::sfx_legacy_marker()));

    qvltest::PrivateTemp temp(L"bare_tmp");
    Child child;
    ASSERT_TRUE(child.start(hobbleton_exe()));
    HWND box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = child.window(L"#32770", rezui::kRunnerCaption)) != nullptr; }));
    EXPECT_EQ(text_of(GetDlgItem(box, 0xFFFF)), rezui::kNoContainerText);
    EXPECT_EQ(child.window(rezui::kRunnerClass), nullptr);
    ASSERT_TRUE(click(GetDlgItem(box, IDOK)));
    EXPECT_EQ(child.wait(), 1);
    EXPECT_TRUE(qvltest::folder_names(temp.dir.path()).empty()) << "a bare runner writes no archive";
}

struct HobbletonRun {
    qvltest::ScratchDir dir{L"hobbleton"};
    qvltest::PrivateTemp temp{L"hobbleton_tmp"};
    std::wstring rez_path = dir / L"data.rez";
    std::wstring sfx_path = dir / L"setup.exe";
    std::wstring dest = dir / L"out";
    Child child;
    HWND window = nullptr;

    void build(const rezui::SfxConfig& config, const std::vector<std::pair<std::string, std::string>>& files = {
                                                   {"docs\\readme.txt", "hello"}, {"top.dat", "top"}}) {
        make_rez(rez_path, files);
        make_sfx(hobbleton_exe(), rez_path, sfx_path, config);
    }
    void start() {
        ASSERT_TRUE(child.start(sfx_path));
        ASSERT_TRUE(wait_until([&] { return (window = child.window(rezui::kRunnerClass)) != nullptr; }));
        ASSERT_TRUE(wait_until([&] { return loaded(window); })) << "the archive never loaded";
    }
    HWND control(int id) const { return GetDlgItem(window, id); }
    bool main_reads(const std::wstring& text) const {
        return usable(control(rezui::kIdMain)) && text_of(control(rezui::kIdMain)) == text;
    }
    bool heading_reads(const std::wstring& text) const {
        return IsWindowVisible(control(rezui::kIdHeading)) && text_of(control(rezui::kIdHeading)) == text;
    }
    bool temp_archive_left() const { return qvltest::path_exists(temp.dir / child.temp_archive_name()); }
    // The one page's 解压 clicked, the default files extracted, then 退出: the run ends with 0
    // and takes its archive copy with it.
    void extract_and_leave() {
        ASSERT_TRUE(click(control(rezui::kIdMain)));
        ASSERT_TRUE(wait_until([&] { return main_reads(L"解压") && qvltest::path_exists(dest + L"\\top.dat"); }));
        EXPECT_EQ(qvltest::read_text(dest + L"\\docs\\readme.txt"), "hello");
        ASSERT_TRUE(click(control(rezui::kIdCancel)));
        EXPECT_EQ(child.wait(), 0);
        EXPECT_FALSE(temp_archive_left());
    }
};

TEST(HobbletonSfx, OnePageExtractsMakesANumberedShortcutAndRemovesItsArchive) {
    if (!desktop_is_private_folder()) GTEST_SKIP() << "the desktop is not a folder of the test prefix";
    HobbletonRun run;
    const std::wstring title = L"QvlOnePage" + std::to_wstring(GetCurrentProcessId());
    DesktopCleanup cleanup{{title + L".lnk", title + L" (1).lnk"}};
    ASSERT_TRUE(qvltest::write_text(desktop_folder() + L"\\" + title + L".lnk", "taken"));
    rezui::SfxConfig config;
    config.title = rez::to_utf8(title);
    config.description = "Quarvel runner test";
    config.default_path = rez::to_utf8(run.dest);
    config.shortcut_target = "docs\\readme.txt";
    run.build(config);
    run.start();
    EXPECT_EQ(text_of(run.window), title);
    EXPECT_TRUE(usable(run.control(rezui::kIdShortcut)));
    EXPECT_EQ(SendMessageW(run.control(rezui::kIdShortcut), BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_NO_FATAL_FAILURE(run.extract_and_leave());
    EXPECT_EQ(qvltest::read_text(desktop_folder() + L"\\" + title + L".lnk"), "taken");
    EXPECT_EQ(shortcut_target(desktop_folder() + L"\\" + title + L" (1).lnk"),
              std::make_pair(run.dest + L"\\docs\\readme.txt", run.dest + L"\\docs"));
}

// A self-extractor of an archive named engine.rez (the game's own archive's name, whose layout
// differs): the runner reads the copy it writes out under a temporary name in that layout.
TEST(HobbletonSfx, AnArchiveNamedEngineRezExtracts) {
    HobbletonRun run;
    run.rez_path = run.dir / L"engine.rez";
    rezui::SfxConfig config;
    config.title = "QvlEngine";
    config.default_path = rez::to_utf8(run.dest);
    config.create_shortcut = false;
    run.build(config);
    run.start();
    ASSERT_NO_FATAL_FAILURE(run.extract_and_leave());
}

TEST(HobbletonSfx, InstallerPagesFollowClicksAndKeysToTheEnd) {
    HobbletonRun run;
    rezui::SfxConfig config;
    config.title = "QvlSetup";
    config.mode = "installer";
    config.create_shortcut = false;
    config.default_path = rez::to_utf8(run.dest);
    run.build(config);
    run.start();
    const std::wstring chosen = run.dir / L"chosen";
    EXPECT_EQ(text_of(run.window), L"QvlSetup 安装程序");
    // Welcome page: Enter on the focused main button.
    ASSERT_EQ(focus_of(run.window), run.control(rezui::kIdMain));
    ASSERT_TRUE(press_key(run.control(rezui::kIdMain), VK_RETURN));
    ASSERT_TRUE(wait_until([&] { return run.heading_reads(L"许可协议"); }));
    // Each "(X)" a button shows is its access key.
    ASSERT_TRUE(press_alt_key(run.window, 'B'));
    ASSERT_TRUE(wait_until([&] { return run.main_reads(L"下一步(&N)") && !IsWindowVisible(run.control(rezui::kIdHeading)); }));
    ASSERT_TRUE(press_alt_key(run.window, 'N'));
    ASSERT_TRUE(wait_until([&] { return run.heading_reads(L"许可协议"); }));
    ASSERT_TRUE(click(run.control(rezui::kIdMain)));
    ASSERT_TRUE(wait_until([&] { return run.heading_reads(L"目标文件夹"); }));
    EXPECT_EQ(text_of(run.control(rezui::kIdFolder)), run.dest);
    ASSERT_TRUE(type_into(run.control(rezui::kIdFolder), chosen));
    ASSERT_TRUE(wait_until([&] { return text_of(run.control(rezui::kIdFolder)) == chosen; }));
    ASSERT_TRUE(click(run.control(rezui::kIdBack)));
    ASSERT_TRUE(wait_until([&] { return run.heading_reads(L"许可协议"); }));
    // The space bar presses a button as well.
    ASSERT_TRUE(press_key(run.control(rezui::kIdMain), VK_SPACE));
    ASSERT_TRUE(wait_until([&] { return run.heading_reads(L"目标文件夹"); }));
    EXPECT_EQ(text_of(run.control(rezui::kIdFolder)), chosen);
    // Enter in the folder field takes the default button.
    ASSERT_EQ(focus_of(run.window), run.control(rezui::kIdFolder));
    ASSERT_TRUE(press_key(run.control(rezui::kIdFolder), VK_RETURN));
    ASSERT_TRUE(wait_until([&] { return run.main_reads(L"安装(&I)"); }));
    ASSERT_TRUE(press_alt_key(run.window, 'B'));
    ASSERT_TRUE(wait_until([&] { return run.heading_reads(L"目标文件夹"); }));
    // Tab from the field over 更改 and 上一步 to 下一步, then Enter there.
    for (int id : {rezui::kIdBrowse, rezui::kIdBack, rezui::kIdMain}) {
        ASSERT_TRUE(press_key(focus_of(run.window), VK_TAB));
        ASSERT_TRUE(wait_until([&] { return focus_of(run.window) == run.control(id); })) << id;
    }
    ASSERT_TRUE(press_key(run.control(rezui::kIdMain), VK_RETURN));
    ASSERT_TRUE(wait_until([&] { return run.main_reads(L"安装(&I)"); }));
    ASSERT_TRUE(press_alt_key(run.window, 'I'));
    ASSERT_TRUE(wait_until([&] { return run.main_reads(L"完成(&F)"); }));
    EXPECT_TRUE(IsWindowVisible(run.control(rezui::kIdLog)));
    EXPECT_EQ(qvltest::read_text(chosen + L"\\docs\\readme.txt"), "hello");
    EXPECT_FALSE(qvltest::path_exists(run.dest));
    ASSERT_TRUE(press_alt_key(run.window, 'F'));
    ASSERT_TRUE(wait_until([&] { return IsWindowVisible(run.control(rezui::kIdFinishedHeading)) != FALSE; }));
    EXPECT_EQ(text_of(run.control(rezui::kIdFinishedHeading)), L"QvlSetup 安装向导已完成");
    ASSERT_TRUE(press_key(focus_of(run.window), VK_RETURN));
    EXPECT_EQ(run.child.wait(), 0);
    EXPECT_FALSE(run.temp_archive_left());
}

TEST(HobbletonSfx, StartsTheProgramInItsOwnFolderAndExitsWith1) {
    HobbletonRun run;
    rezui::SfxConfig config;
    config.create_shortcut = false;
    config.default_path = rez::to_utf8(run.dest);
    config.run_program = "setup\\go.exe";
    run.build(config, {{"setup\\go.exe", probe_bytes()}, {"top.dat", "top"}});
    run.start();
    ASSERT_TRUE(click(run.control(rezui::kIdMain)));
    EXPECT_EQ(run.child.wait(), 1) << "a run that started its program does not count as finished";
    EXPECT_FALSE(run.temp_archive_left());
    const std::wstring started = run.dest + L"\\setup\\started.txt";
    ASSERT_TRUE(wait_until([&] { return qvltest::path_exists(started); }, 10000));
    Sleep(200);
    const std::vector<uint8_t> bytes = qvltest::bytes_of(started);
    const std::wstring folder(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    EXPECT_EQ(folder, run.dest + L"\\setup");
}


// A self-extractor killed while it writes a large file: the file never appears under its own
// name part-written, and what the run left (its archive in the temporary folder, the part
// of the file) goes at the next start of a runner, whatever id that start gets; the archive of
// a self-extractor still running stays.
TEST(HobbletonSfx, AKilledRunLeavesNoPartFileAndTheNextStartTakesItsLeftovers) {
    qvltest::ScratchDir dir(L"hobbleton_killed");
    qvltest::PrivateTemp temp(L"hobbleton_killed_tmp");
    const std::wstring dest = dir / L"out";
    const size_t big_size = 96u << 20;
    rezui::SfxConfig config;
    config.create_shortcut = false;
    config.default_path = rez::to_utf8(dest);
    make_rez(dir / L"big.rez", {{"big.bin", std::string(big_size, 'b')}});
    make_sfx(hobbleton_exe(), dir / L"big.rez", dir / L"big.exe", config);
    make_rez(dir / L"small.rez", {{"top.dat", "top"}});
    make_sfx(hobbleton_exe(), dir / L"small.rez", dir / L"small.exe", config);

    Child live;
    ASSERT_TRUE(live.start(dir / L"small.exe"));
    ASSERT_TRUE(wait_until([&] { return live.window(rezui::kRunnerClass) && loaded(live.window(rezui::kRunnerClass)); }));
    const std::wstring live_archive = temp.dir / live.temp_archive_name();
    ASSERT_TRUE(qvltest::path_exists(live_archive));

    Child killed;
    ASSERT_TRUE(killed.start(dir / L"big.exe"));
    HWND window = nullptr;
    ASSERT_TRUE(wait_until([&] { return (window = killed.window(rezui::kRunnerClass)) != nullptr && loaded(window); }));
    const std::wstring killed_archive = temp.dir / killed.temp_archive_name();
    ASSERT_TRUE(click(GetDlgItem(window, rezui::kIdMain)));
    // As soon as the file is being written the user closes the window: the question holds
    // the extraction part-way through the file, and the process is killed there.
    auto writing = [&] {
        for (const std::wstring& n : qvltest::folder_names(dest))
            if (n.rfind(L"big.bin", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(wait_until(writing, 60000));
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until([&] { return killed.window(L"#32770") != nullptr; }));
    ASSERT_TRUE(TerminateProcess(killed.info.hProcess, 9));
    ASSERT_EQ(killed.wait(), 9);
    const std::wstring big = dest + L"\\big.bin";
    if (qvltest::path_exists(big)) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW(big.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(data.nFileSizeLow, big_size) << "a part of the file under its own name";
    }
    ASSERT_TRUE(qvltest::path_exists(killed_archive)) << "the killed run left nothing to take (test set-up)";

    Child next;
    ASSERT_TRUE(next.start(hobbleton_exe()));
    HWND box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = next.window(L"#32770", rezui::kRunnerCaption)) != nullptr; }));
    EXPECT_FALSE(qvltest::path_exists(killed_archive)) << "the killed run's archive is still there";
    for (const std::wstring& n : qvltest::folder_names(dest))
        EXPECT_EQ(n, L"big.bin") << "left in the extraction folder: " << rez::to_utf8(n);
    EXPECT_TRUE(qvltest::path_exists(live_archive)) << "the running self-extractor's archive was taken";
    ASSERT_TRUE(click(GetDlgItem(box, IDOK)));
    EXPECT_EQ(next.wait(), 1);
}

// Replacements of the user's files, each smaller than a piece of the copy buffer, killed as
// soon as one is seen on its way: it is written beside the user's file, which keeps the
// user's bytes until the whole member takes its place. Whenever the kill lands, every name
// holds the user's bytes or the whole member, and the next start takes what was left beside.
TEST(HobbletonSfx, AKilledRunReplacingTheUsersFilesLeavesEachWholeOrAsItWas) {
    qvltest::ScratchDir dir(L"hobbleton_replace");
    qvltest::PrivateTemp temp(L"hobbleton_replace_tmp");
    const std::wstring dest = dir / L"out";
    ASSERT_TRUE(CreateDirectoryW(dest.c_str(), nullptr));
    constexpr int kFiles = 30;
    const size_t member_size = 2u << 20;
    std::vector<std::pair<std::string, std::string>> files;
    auto name_of = [](int i) { return "f" + std::to_string(10 + i) + ".bin"; };
    auto users_of = [](int i) { return "the user's own " + std::to_string(i); };
    for (int i = 0; i < kFiles; ++i) {
        files.push_back({name_of(i), std::string(member_size, static_cast<char>('a' + i % 26))});
        ASSERT_TRUE(qvltest::write_text(dest + L"\\" + rez::from_utf8(name_of(i)), users_of(i)));
    }
    rezui::SfxConfig config;
    config.create_shortcut = false;
    config.default_path = rez::to_utf8(dest);
    make_rez(dir / L"many.rez", files);
    make_sfx(hobbleton_exe(), dir / L"many.rez", dir / L"many.exe", config);

    Child killed;
    ASSERT_TRUE(killed.start(dir / L"many.exe"));
    HWND window = nullptr;
    ASSERT_TRUE(wait_until([&] { return (window = killed.window(rezui::kRunnerClass)) != nullptr && loaded(window); }));
    ASSERT_TRUE(click(GetDlgItem(window, rezui::kIdMain)));
    // Watched without pause: a member this small is on its way for a moment only.
    bool beside = false, started = false;
    const DWORD start = GetTickCount();
    while (!beside && WaitForSingleObject(killed.info.hProcess, 0) == WAIT_TIMEOUT && GetTickCount() - start < 120000) {
        for (const std::wstring& n : qvltest::folder_names(dest))
            if (n.find(L".tmp_qvl_") != std::wstring::npos) beside = true;
        if (beside) TerminateProcess(killed.info.hProcess, 9);
        // The button is off while the run goes; on again, the run is over.
        const bool running = !usable(GetDlgItem(window, rezui::kIdMain));
        if (started && !running) break;
        started = started || running;
    }
    EXPECT_TRUE(beside) << "no replacement was written beside the user's file";
    TerminateProcess(killed.info.hProcess, 9);
    ASSERT_EQ(killed.wait(), 9);
    auto check_names = [&](bool leftovers_allowed) {
        for (const std::wstring& n : qvltest::folder_names(dest)) {
            if (leftovers_allowed && n.find(L".tmp_qvl_") != std::wstring::npos) continue;
            bool known = false;
            for (int i = 0; i < kFiles; ++i) known = known || n == rez::from_utf8(name_of(i));
            EXPECT_TRUE(known) << "left in the extraction folder: " << rez::to_utf8(n);
        }
        for (int i = 0; i < kFiles; ++i) {
            const std::string now = qvltest::read_text(dest + L"\\" + rez::from_utf8(name_of(i)));
            EXPECT_TRUE(now == users_of(i) || now == files[i].second)
                << name_of(i) << " is neither the user's file nor the whole member (" << now.size() << " bytes)";
        }
    };
    check_names(true);

    Child next;
    ASSERT_TRUE(next.start(hobbleton_exe()));
    HWND box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = next.window(L"#32770", rezui::kRunnerCaption)) != nullptr; }));
    check_names(false);
    ASSERT_TRUE(click(GetDlgItem(box, IDOK)));
    EXPECT_EQ(next.wait(), 1);
}

// A self-extractor carrying a 2 GiB archive (its bytes made sparse, so the file is quick to
// make): the window is there while the archive is still being copied out of the program and
// says so, it answers, and 取消 ends the run at once and leaves no part of the copy.
TEST(HobbletonSfx, ALargeArchiveShowsTheWindowWhileItLoadsAndCancelLeavesNoCopy) {
    qvltest::ScratchDir dir(L"hobbleton_large");
    qvltest::PrivateTemp temp(L"hobbleton_large_tmp");
    const std::wstring sfx = dir / L"large.exe";
    const uint32_t archive_size = 0x80000000u;
    {
        std::vector<uint8_t> head = qvltest::bytes_of(hobbleton_exe());
        ASSERT_FALSE(head.empty());
        rezui::SfxConfig config;
        config.title = "QvlLarge";
        config.create_shortcut = false;
        const std::string json = rezui::sfx_config_json(config);
        const std::string marker = rezui::sfx_marker();
        auto put_u32 = [&head](uint32_t v) {
            for (int i = 0; i < 4; ++i) head.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        head.insert(head.end(), marker.begin(), marker.end());
        put_u32(static_cast<uint32_t>(json.size()));
        head.insert(head.end(), json.begin(), json.end());
        put_u32(archive_size);
        rez::FileHandle file(
            CreateFileW(sfx.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), head.data(), static_cast<DWORD>(head.size()), &written, nullptr));
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(head.size()) + archive_size;
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()));
    }
    Child child;
    ASSERT_TRUE(child.start(sfx));
    HWND window = nullptr;
    ASSERT_TRUE(wait_until([&] { return (window = child.window(rezui::kRunnerClass)) != nullptr; }));
    HWND main = GetDlgItem(window, rezui::kIdMain);
    EXPECT_EQ(text_of(main), L"正在载入...") << "the window came only after the archive was copied";
    EXPECT_FALSE(IsWindowEnabled(main));
    ASSERT_TRUE(click(GetDlgItem(window, rezui::kIdCancel)));
    EXPECT_EQ(child.wait(), 1);
    EXPECT_FALSE(qvltest::path_exists(temp.dir / child.temp_archive_name())) << "a part of the copy was left";
    // Nor the note that named the copy while it was written.
    EXPECT_TRUE(qvltest::folder_names(temp.dir.path()).empty());
}

// Needs a folder on a nearly full disk, named by QVL_FULL_DISK (the disk-full check mounts a
// small file system for it). The folder holds the user's own file of the member's name: the
// failed run says why, and leaves that file as it was and nothing of the member.
TEST(DiskFullRunner, AFailedRunKeepsTheUsersFileAndSaysTheDiskIsFull) {
    const char* full = std::getenv("QVL_FULL_DISK");
    if (!full || !*full) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    HobbletonRun run;
    run.dest = rez::from_utf8(full) + L"\\runner_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(run.dest.c_str(), nullptr));
    const std::string users(100000, 'u');
    ASSERT_TRUE(qvltest::write_text(run.dest + L"\\data.bin", users));
    rezui::SfxConfig config;
    config.create_shortcut = false;
    config.default_path = rez::to_utf8(run.dest);
    run.build(config, {{"data.bin", std::string(1u << 20, 'd')}});
    run.start();
    ASSERT_TRUE(click(run.control(rezui::kIdMain)));
    ASSERT_TRUE(wait_until([&] {
        return run.main_reads(L"解压") && text_of(run.control(rezui::kIdLog)).find(L"磁盘空间不足") != std::wstring::npos;
    })) << rez::to_utf8(text_of(run.control(rezui::kIdLog)));
    EXPECT_NE(text_of(run.control(rezui::kIdLog)).find(L"data.bin"), std::wstring::npos);
    EXPECT_TRUE(qvltest::read_text(run.dest + L"\\data.bin") == users) << "the user's file did not stay as it was";
    EXPECT_EQ(qvltest::folder_names(run.dest), std::vector<std::wstring>{L"data.bin"});
    ASSERT_TRUE(click(run.control(rezui::kIdCancel)));
    EXPECT_EQ(run.child.wait(), 1) << "a failed run does not count as finished";
    qvltest::ScratchDir::remove_tree(run.dest);
}

}  // namespace
