#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "app/tools/sfx/sfx_builder.h"
#include "app/tools/sfx/sfx_container.h"
#include "archive/place/replace_file.h"
#include "archive/job_chunk.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "pack_cases.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"
#include "zip_7z_test_support.h"

using qvltest::ScratchDir;

namespace {

void press(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    RECT r{};
    GetClientRect(control, &r);
    const LPARAM at = MAKELPARAM(4, (r.bottom - r.top) / 2);
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(control, WM_LBUTTONUP, 0, at);
}

bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

int bar(HWND dialog) { return static_cast<int>(SendDlgItemMessageW(dialog, IDC_SFX_PROGRESS, PBM_GETPOS, 0, 0)); }

// The build runs on a job thread: the script waits, handling messages, until it has ended
// (the build button comes back).
void wait_for_build(HWND dialog) { h4test::pump_until([&] { return enabled(dialog, IDC_SFX_BUILD); }, 120000); }

// The builder opened from the main window's command, with an archive open there.
struct BuilderRun {
    ScratchDir dir{L"sfx_builder"};
    h4test::MainWindow w;
    std::wstring rez, host;
    INT_PTR result = -1;
    BuilderRun() {
        rez = h4test::make_small_rez(dir, L"game.rez");
        host = dir / L"Hobbleton.exe";
        EXPECT_TRUE(qvltest::write_text(host, "MZ stand-in runner"));
        EXPECT_TRUE(h4test::open_and_wait(rez));
    }
    // Runs command 2023 with the scripts for the builder and the dialogs it opens.
    void run(std::vector<dlgtest::Script> scripts) {
        dlgtest::drive(std::move(scripts));
        w.command(IDM_SFX);
    }
    rezui::SfxConfig read_back(const std::wstring& path) {
        rezui::SfxPayload payload;
        EXPECT_TRUE(rezui::read_sfx(path, payload));
        if (!payload.temp_archive.empty()) {
            EXPECT_EQ(qvltest::bytes_of(payload.temp_archive), qvltest::bytes_of(rez));
            DeleteFileW(payload.temp_archive.c_str());
        }
        return payload.config;
    }
};

}  // namespace

TEST(SfxBuilder, OutputNamesFollowTheHostAndEndInExe) {
    const struct {
        std::wstring field, host, output;
    } cases[] = {
        {L"D:\\out\\setup", L"D:\\tools\\Hobbleton.exe", L"D:\\out\\setup.exe"},
        {L"D:\\out\\setup.EXE", L"D:\\tools\\Hobbleton.exe", L"D:\\out\\setup.EXE"},
        {L"ab", L"D:\\tools\\Hobbleton.exe", L"ab.exe"},
        {L"", L"D:\\tools\\Hobbleton.exe", L"D:\\tools\\Hobbleton_sfx.exe"},
        {L"", L"D:\\app.data\\runner", L"D:\\app_sfx.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(rezui::sfx_output_path(c.field, c.host), c.output) << rez::to_utf8(c.field);
}

TEST(SfxBuilder, Base64IsStandardAndPadded) {
    const struct {
        std::string in, out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
                 {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="}};
    for (const auto& c : cases)
        EXPECT_EQ(rezui::base64_encode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.out) << c.in;
}

// The user's path through the dialog: the defaults are shown, the mode and shortcut switches
// enable and disable their fields by click, and the build writes what the fields hold.
TEST(SfxBuilder, ClicksThroughTheFieldsAndBuildsFromTheOpenArchive) {
    BuilderRun b;
    ASSERT_TRUE(qvltest::write_text(b.dir / L"banner.png", "png bytes"));
    h4test::open_answer = b.dir / L"banner.png";
    struct Seen {
        std::wstring title, description, host, rez;
        bool intro = true, license = true, readme = false, target = false;
        bool intro_after = false, target_after = true;
    };
    static Seen seen;
    seen = {};
    const std::wstring host = b.host, output = b.dir / L"setup";
    b.run({[&](HWND d) {
        seen.title = dlgtest::text_of(d, IDC_SFX_TITLE);
        seen.description = dlgtest::text_of(d, IDC_SFX_DESCRIPTION);
        seen.host = dlgtest::text_of(d, IDC_SFX_HOST);
        seen.rez = dlgtest::text_of(d, IDC_SFX_REZ);
        seen.intro = enabled(d, IDC_SFX_INTRO);
        seen.license = enabled(d, IDC_SFX_LICENSE);
        seen.readme = enabled(d, IDC_SFX_README);
        seen.target = enabled(d, IDC_SFX_TARGET);
        dlgtest::type_into(d, IDC_SFX_TITLE, L"游戏 \"Demo\"");
        press(d, IDC_SFX_MODE_INSTALLER);
        seen.intro_after = enabled(d, IDC_SFX_INTRO);
        dlgtest::type_into(d, IDC_SFX_INTRO, L"欢迎");
        dlgtest::type_into(d, IDC_SFX_LICENSE, L"许可");
        dlgtest::type_into(d, IDC_SFX_TARGET, L"Textures\\wall.dtx");
        press(d, IDC_SFX_SHORTCUT);
        seen.target_after = enabled(d, IDC_SFX_TARGET);
        press(d, IDC_SFX_IMAGE_BROWSE);
        dlgtest::type_into(d, IDC_SFX_RUN_PROGRAM, L"setup\\go.exe");
        dlgtest::type_into(d, IDC_SFX_HOST, host);
        dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
        press(d, IDC_SFX_BUILD);
    }});
    EXPECT_EQ(seen.title, L"自解压程序");
    EXPECT_EQ(seen.description, L"点击“解压”按钮将文件释放到指定目录。");
    EXPECT_EQ(seen.host, rez::exe_directory() + L"\\Hobbleton.exe");
    EXPECT_EQ(seen.rez, b.rez);
    EXPECT_FALSE(seen.intro);
    EXPECT_FALSE(seen.license);
    EXPECT_TRUE(seen.readme);
    EXPECT_TRUE(seen.target);
    EXPECT_TRUE(seen.intro_after);
    EXPECT_FALSE(seen.target_after);
    EXPECT_EQ(h4test::boxes.size(), 0u);

    const std::wstring written = output + L".exe";
    const rezui::SfxConfig c = b.read_back(written);
    EXPECT_EQ(c.title, "游戏 \"Demo\"");
    EXPECT_EQ(c.mode, "installer");
    EXPECT_EQ(c.intro, "欢迎");
    EXPECT_EQ(c.license, "许可");
    EXPECT_FALSE(c.create_shortcut);
    EXPECT_EQ(c.shortcut_target, "Textures\\wall.dtx");  // still written while switched off
    EXPECT_EQ(c.run_program, "setup\\go.exe");
    EXPECT_EQ(c.image_base64, "cG5nIGJ5dGVz");
    EXPECT_TRUE(h4test::log_has(L"自解压包生成完成：" + written));
    ASSERT_EQ(h4test::shell_launches.size(), 1u);
    EXPECT_EQ(h4test::shell_launches[0], L"open|explorer.exe|/select,\"" + written + L"\"");

    // The next opening starts without the image; its program replaces the first one once
    // the user has said so.
    h4test::box_answer = IDYES;
    std::wstring image_field = L"?";
    b.run({[&](HWND d) {
        image_field = dlgtest::text_of(d, IDC_SFX_IMAGE);
        dlgtest::type_into(d, IDC_SFX_HOST, host);
        dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
        press(d, IDC_SFX_BUILD);
    }});
    EXPECT_EQ(image_field, L"");
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"“" + written + L"” 已存在，是否覆盖？");
    EXPECT_EQ(b.read_back(written).image_base64, "");
}

// An existing program is the user's: a read-only one is refused, any other is replaced only
// after the user says 是. Refused or declined, it stays as it was and nothing is logged.
TEST(SfxBuilder, AnExistingProgramIsReplacedOnlyWhenTheUserSaysSoAndNeverWhenReadOnly) {
    const struct {
        const char* name;
        bool read_only;
        int answer;
        bool replaced;
    } cases[] = {
        {"read-only", true, IDYES, false},
        {"declined", false, IDNO, false},
        {"accepted", false, IDYES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuilderRun b;
        const std::wstring output = b.dir / L"setup.exe";
        ASSERT_TRUE(qvltest::write_text(output, "the user's program"));
        if (c.read_only) SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY);
        const std::vector<std::wstring> before = qvltest::folder_names(b.dir.path());
        h4test::boxes.clear();
        h4test::box_answer = c.answer;
        bool still_open = false;
        b.run({[&](HWND d) {
            dlgtest::type_into(d, IDC_SFX_HOST, b.host);
            dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
            press(d, IDC_SFX_BUILD);
            still_open = IsWindow(d) != FALSE;
            if (!c.replaced) press(d, IDCANCEL);
        }});
        ASSERT_EQ(h4test::boxes.size(), 1u);
        if (c.read_only) {
            EXPECT_EQ(h4test::boxes[0].text, L"文件为只读，未作任何修改: " + output);
            EXPECT_EQ(h4test::boxes[0].caption, L"创建失败");
        } else {
            EXPECT_EQ(h4test::boxes[0].text, L"“" + output + L"” 已存在，是否覆盖？");
        }
        // A replaced program ends the dialog; a refusal or a 否 keeps it.
        if (!c.replaced) EXPECT_TRUE(still_open);
        EXPECT_EQ(h4test::log_has(L"自解压包生成完成：" + output), c.replaced);
        if (c.replaced)
            b.read_back(output);
        else
            EXPECT_EQ(qvltest::read_text(output), "the user's program");
        EXPECT_EQ(qvltest::folder_names(b.dir.path()), before);  // no temporary file is left
        SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    h4test::box_answer = IDOK;
}

// A build onto a nearly full disk (named by QVL_FULL_DISK; the disk-full check mounts one)
// says the disk is full and names the program, and leaves nothing under its name.
TEST(DiskFullSfxBuilder, AFullDiskIsSaidWithTheProgramsPath) {
    const char* full = std::getenv("QVL_FULL_DISK");
    if (!full || !*full) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    BuilderRun b;
    // Larger than the room left, and not to be squeezed: the bytes of a simple generator.
    std::vector<uint8_t> big(1 << 20);
    uint32_t x = 4242;
    for (uint8_t& v : big) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(qvltest::write_bytes(b.host, big.data(), big.size()));
    const std::wstring out = rez::from_utf8(full) + L"\\sfx" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    const std::wstring output = out + L"\\setup.exe";
    h4test::boxes.clear();
    std::wstring state;
    b.run({[&](HWND d) {
        dlgtest::type_into(d, IDC_SFX_HOST, b.host);
        dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
        press(d, IDC_SFX_BUILD);
        wait_for_build(d);
        state = dlgtest::text_of(d, IDC_SFX_STATE);
        press(d, IDCANCEL);
    }});
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"写入自解压文件失败：磁盘空间不足，无法写入: " + output);
    EXPECT_EQ(state, L"失败：写入自解压文件失败：磁盘空间不足，无法写入: " + output);
    EXPECT_TRUE(qvltest::folder_names(out).empty());
    RemoveDirectoryW(out.c_str());
}

TEST(SfxBuilder, MissingInputsAreNamedInOrderAndAFailedBuildKeepsTheDialog) {
    BuilderRun b;
    const std::wstring missing = b.dir / L"none.rez";
    const struct {
        std::wstring rez, host, output;
        std::wstring text, caption;
    } cases[] = {
        {L"", L"", L"", L"请先选择 REZ 资源包。", L"缺少必填项"},
        {missing, b.host, L"", L"REZ 资源包不存在：\n" + missing, L"缺少必填项"},
        {b.dir.path(), b.host, L"", L"REZ 资源包不存在：\n" + b.dir.path(), L"缺少必填项"},
        {b.rez, L"", L"", L"请选择有效的宿主程序（默认为 Hobbleton.exe）。", L"缺少必填项"},
        {b.rez, b.dir.path(), L"", L"请选择有效的宿主程序（默认为 Hobbleton.exe）。", L"缺少必填项"},
        {b.rez, b.host, b.host, L"输出程序不能是宿主程序本身", L"创建失败"},
    };
    for (const auto& c : cases) {
        h4test::boxes.clear();
        bool still_open = false;
        b.run({[&](HWND d) {
            dlgtest::type_into(d, IDC_SFX_REZ, c.rez);
            dlgtest::type_into(d, IDC_SFX_HOST, c.host);
            dlgtest::type_into(d, IDC_SFX_OUTPUT, c.output);
            press(d, IDC_SFX_BUILD);
            still_open = IsWindow(d) && dlgtest::text_of(d, IDC_SFX_REZ) == c.rez;
            press(d, IDCANCEL);
        }});
        ASSERT_EQ(h4test::boxes.size(), 1u) << rez::to_utf8(c.text);
        EXPECT_EQ(h4test::boxes[0].text, c.text);
        EXPECT_EQ(h4test::boxes[0].caption, c.caption);
        EXPECT_TRUE(still_open) << rez::to_utf8(c.text);
    }
    EXPECT_EQ(qvltest::read_text(b.host), "MZ stand-in runner");
    EXPECT_FALSE(qvltest::path_exists(b.dir / L"Hobbleton_sfx.exe"));
}

// The builder makes self-extractors of REZ archives only. A 7z open in the main window is not
// proposed as the source, and a 7z or ZIP chosen by hand is refused with a message that says
// so: the dialog stays, and nothing is written.
TEST(SfxBuilder, ASourceThatIsNotARezArchiveIsRefusedAndNothingIsWritten) {
    BuilderRun b;
    const std::wstring seven = zjtest::copy_fixture(b.dir, L"members.7z", L"game.7z");
    const std::wstring zip = zjtest::copy_fixture(b.dir, L"members.zip", L"game.zip");
    ASSERT_TRUE(h4test::open_and_wait(seven));
    const std::wstring output = b.dir / L"setup.exe";
    const std::vector<std::wstring> before = qvltest::folder_names(b.dir.path());
    for (const std::wstring& source : {seven, zip}) {
        h4test::boxes.clear();
        std::wstring proposed = L"?";
        bool still_open = false;
        b.run({[&](HWND d) {
            proposed = dlgtest::text_of(d, IDC_SFX_REZ);
            dlgtest::type_into(d, IDC_SFX_REZ, source);
            dlgtest::type_into(d, IDC_SFX_HOST, b.host);
            dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
            press(d, IDC_SFX_BUILD);
            still_open = IsWindow(d) && dlgtest::text_of(d, IDC_SFX_REZ) == source;
            press(d, IDCANCEL);
        }});
        EXPECT_EQ(proposed, L"") << "an open 7z was proposed as the REZ source";
        ASSERT_EQ(h4test::boxes.size(), 1u) << rez::to_utf8(source);
        EXPECT_EQ(h4test::boxes[0].text.rfind(L"所选文件不是 REZ 资源包，无法生成自解压程序：\n" + source + L"\n", 0), 0u)
            << rez::to_utf8(h4test::boxes[0].text);
        EXPECT_EQ(h4test::boxes[0].caption, L"不是 REZ 资源包");
        EXPECT_TRUE(still_open);
        EXPECT_EQ(qvltest::folder_names(b.dir.path()), before);
        EXPECT_FALSE(h4test::log_has(L"自解压包生成完成：" + output));
        EXPECT_TRUE(h4test::shell_launches.empty());
    }
}

TEST(SfxBuilder, PickerListsTheOpenArchivesFilesAndFillsTheField) {
    BuilderRun b;
    std::vector<std::wstring> listed;
    std::wstring target, run_program;
    auto pick_row = [&](const std::wstring& wanted) {
        return [&, wanted](HWND) {
            // The driver may hand over the builder beneath; the picker is found by its caption.
            HWND picker = FindWindowW(L"#32770", L"选择快捷方式目标文件");
            HWND list = GetDlgItem(picker, IDC_SFX_PICK_LIST);
            const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
            listed.clear();
            int row = -1;
            for (int i = 0; i < count; ++i) {
                wchar_t text[260] = {};
                SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                listed.push_back(text);
                if (wanted == text) row = i;
            }
            RECT r{};
            SendMessageW(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
            const LPARAM at = MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2);
            SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW(list, WM_LBUTTONUP, 0, at);
            SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            SendMessageW(list, WM_LBUTTONUP, 0, at);
        };
    };
    b.run({[&](HWND d) {
               press(d, IDC_SFX_TARGET_PICK);
               target = dlgtest::text_of(d, IDC_SFX_TARGET);
               press(d, IDC_SFX_RUN_PICK);
               run_program = dlgtest::text_of(d, IDC_SFX_RUN_PROGRAM);
               press(d, IDCANCEL);
           },
           pick_row(L"Textures\\wall.dtx"), pick_row(L"readme.txt")});
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"Textures\\wall.dtx", L"readme.txt"}));
    EXPECT_EQ(target, L"Textures\\wall.dtx");
    EXPECT_EQ(run_program, L"readme.txt");
    EXPECT_EQ(rezui::sfx_pick_result, nullptr);

    // Without an open archive the builder still opens from the menu; only the picker does not.
    rezui::app.archive_loaded = false;
    rezui::update_command_states();
    EXPECT_FALSE(GetMenuState(GetMenu(b.w.hwnd()), IDM_SFX, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
    h4test::boxes.clear();
    b.run({[&](HWND d) {
        press(d, IDC_SFX_TARGET_PICK);
        press(d, IDCANCEL);
    }});
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"当前没有已打开的 REZ 文件，无法浏览内部文件");
    EXPECT_EQ(h4test::boxes[0].caption, L"提示");
    EXPECT_EQ(dlgtest::opened, std::vector<int>{IDD_SFX_BUILDER});
}

TEST(SfxBuilder, ReadmeLoadsAsUtf8OrElseAsGbk) {
    BuilderRun b;
    const struct {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"\xef\xbb\xbf" "abc", L"\xFEFF" L"abc"},               // the mark stays
        {"\xd6\xd0\xce\xc4", L"中文"},                        // GBK
        {"abc\xb0\xa1", L"abc啊"},                           // not UTF-8 throughout: all of it as GBK
        {"\xe4\xb8\xad\xe6\x96\x87", L"中文"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(qvltest::write_text(b.dir / L"readme.txt", c.bytes));
        h4test::open_answer = b.dir / L"readme.txt";
        std::wstring shown;
        b.run({[&](HWND d) {
            press(d, IDC_SFX_README_LOAD);
            shown = dlgtest::text_of(d, IDC_SFX_README);
            press(d, IDCANCEL);
        }});
        EXPECT_EQ(shown, c.text) << c.bytes;
    }
    h4test::open_answer = b.dir / L"no such.txt";
    h4test::boxes.clear();
    b.run({[&](HWND d) {
        press(d, IDC_SFX_README_LOAD);
        press(d, IDCANCEL);
    }});
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"读取自述文件失败（找不到文件）: " + b.dir / L"no such.txt");
    EXPECT_EQ(h4test::boxes[0].caption, L"错误");
}

// What the builder reads of the user's files, each as the file the user named: the readme it
// loads, the host program, the REZ archive and the background picture it builds from. One
// named like a device, or ending in a dot or a space, or a link to a file, gives its own bytes
// (the host's lead the program, the archive's are carried whole, the picture's are in the
// settings); one no path reaches is named with the reason; one growing meanwhile is taken as
// it was read.
enum class BuilderInput { readme, host, archive, background };

// The bytes a base64 text holds.
std::string from_base64(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char ch : text) {
        const size_t value = digits.find(ch);
        if (value == std::string::npos) break;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string input_name(BuilderInput input) {
    switch (input) {
    case BuilderInput::readme: return "Readme";
    case BuilderInput::host: return "HostProgram";
    case BuilderInput::archive: return "Archive";
    default: return "Background";
    }
}

// Each input's cases in two parts, a case each: every build opens the dialog anew.
class SfxBuilderInputs : public ::testing::TestWithParam<std::tuple<BuilderInput, int>> {};

// Builds through the dialog with the input asked for at path (the others the run's own): what
// the program holds of it, else what the dialog told.
packcases::ReadRun build_from(BuilderRun& b, BuilderInput input, const std::wstring& path, int round) {
    const std::wstring host = input == BuilderInput::host ? path : b.host;
    const std::wstring rez = input == BuilderInput::archive ? path : b.rez;
    packcases::ReadRun run;
    const std::wstring output = b.dir / (L"inputs" + std::to_wstring(round) + L".exe");
    h4test::boxes.clear();
    b.run({[&](HWND d) {
        dlgtest::type_into(d, IDC_SFX_HOST, host);
        dlgtest::type_into(d, IDC_SFX_REZ, rez);
        dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
        if (input == BuilderInput::background) {
            h4test::open_answer = path;
            press(d, IDC_SFX_IMAGE_BROWSE);
        }
        press(d, IDC_SFX_BUILD);
        wait_for_build(d);
        if (!h4test::boxes.empty()) press(d, IDCANCEL);  // a refusal keeps the dialog
    }});
    for (const h4test::Box& box : h4test::boxes) run.error += box.text + L"\n";
    const std::vector<uint8_t> program = qvltest::bytes_of(output);
    rezui::SfxLocation where;
    if (!run.error.empty() || program.empty() || !rezui::locate_sfx(program, where)) return run;
    run.ok = true;
    const size_t archive_end = where.archive_offset + static_cast<size_t>(where.archive_size);
    // The program: the host's bytes, the marker, the header's length, the header, the archive's length, the archive.
    const size_t host_end = where.archive_offset - 4 - where.header.size() - 4 - rezui::sfx_marker().size();
    if (input == BuilderInput::host) {
        run.bytes.assign(program.begin(), program.begin() + host_end);
    } else if (input == BuilderInput::archive) {
        run.bytes.assign(program.begin() + where.archive_offset, program.begin() + archive_end);
    } else {
        rezui::SfxConfig config;
        rezui::parse_sfx_config(where.header, config);
        run.bytes = from_base64(config.image_base64);
    }
    return run;
}

TEST_P(SfxBuilderInputs, RunTheReadCases) {
    const auto [input, part] = GetParam();
    BuilderRun b;
    if (input == BuilderInput::readme) {
        // Each load in one opening of the dialog, the field emptied before it.
        b.run({[&, part = part](HWND d) {
            struct Close {
                HWND d;
                ~Close() { press(d, IDCANCEL); }
            } close{d};
            packcases::run_read_cases(
                [d](const std::wstring& path) {
                    packcases::ReadRun run;
                    h4test::open_answer = path;
                    h4test::boxes.clear();
                    SetDlgItemTextW(d, IDC_SFX_README, L"");
                    press(d, IDC_SFX_README_LOAD);
                    for (const h4test::Box& box : h4test::boxes) run.error += box.text + L"\n";
                    run.ok = run.error.empty();
                    run.bytes = rez::to_utf8(dlgtest::text_of(d, IDC_SFX_README));
                    return run;
                },
                L"sfx_readme_cases", {}, part);
        }});
        return;
    }
    int round = 0;
    packcases::run_read_cases([&, input = input](const std::wstring& path) { return build_from(b, input, path, ++round); },
                              L"sfx_input_cases",
                              input == BuilderInput::archive ? packcases::rez_read_bodies(qvltest::read_text(b.rez))
                                                             : packcases::ReadBodies{},
                              part);
}

INSTANTIATE_TEST_SUITE_P(SfxBuilder, SfxBuilderInputs,
                         ::testing::Combine(::testing::Values(BuilderInput::readme, BuilderInput::host,
                                                              BuilderInput::archive, BuilderInput::background),
                                            ::testing::Range(0, packcases::kReadCaseParts)),
                         [](const ::testing::TestParamInfo<std::tuple<BuilderInput, int>>& info) {
                             return input_name(std::get<0>(info.param)) + "_" +
                                    std::to_string(std::get<1>(info.param) + 1) + "of" +
                                    std::to_string(packcases::kReadCaseParts);
                         });

namespace {

// Makes path a REZ archive of size bytes: a small archive followed by zeros, which the
// file system keeps without writing them.
bool grow_rez(const std::wstring& small, const std::wstring& path, uint64_t size) {
    if (!CopyFileW(small.c_str(), path.c_str(), FALSE)) return false;
    rez::FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return file && SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

}  // namespace

// A large archive is built while the dialog answers: the bar and the state follow the bytes
// written, a real click on 取消 stops the build inside the archive, and the dialog says it
// stopped. The output's name then holds nothing and no temporary file or note is left; a
// build started again from the same dialog writes a working program.
TEST(SfxBuilder, ClicksOnCancelStopTheBuildOfALargeArchiveInsideItAndLeaveNothing) {
    qvltest::PrivateTemp temp(L"sfx_builder_stop");
    BuilderRun b;
    // Small chunks: the archive is many steps long, so the click lands inside it.
    rez::set_job_chunk_bytes(1024);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    const std::wstring big = b.dir / L"big.rez";
    ASSERT_TRUE(grow_rez(b.rez, big, uint64_t{256} << 20));
    const std::wstring output = b.dir / L"setup.exe";
    const std::vector<std::wstring> before = qvltest::folder_names(b.dir.path());
    ShowWindow(b.w.hwnd(), SW_SHOWNORMAL);
    rezui::raise_window(b.w.hwnd());

    struct Seen {
        bool started = false;
        std::atomic<int> bar_at_click{-1};
        std::wstring state_at_click, state, second_state;
        int bar = -1;
    };
    static Seen seen;
    seen.started = false;
    seen.bar_at_click = -1;
    dlgtest::drive({});
    rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
    dlgtest::scripts = {[&](HWND d) {
        SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(d);
        dlgtest::type_into(d, IDC_SFX_REZ, big);
        dlgtest::type_into(d, IDC_SFX_HOST, b.host);
        dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
        press(d, IDC_SFX_BUILD);
        // A build on the dialog's own thread would have ended (and closed it) by now.
        seen.started = !enabled(d, IDC_SFX_BUILD);
        if (!seen.started) return;
        stopclick::Answer answer(d, IDCANCEL, L"");
        {
            stopclick::ClickWhen click(
                [d] {
                    const int at = bar(d);
                    const std::wstring state = dlgtest::text_of(d, IDC_SFX_STATE);
                    if (at < 5 || at >= 60 || state.rfind(L"正在写入：", 0) != 0) return false;
                    seen.bar_at_click = at;
                    seen.state_at_click = state;
                    return true;
                },
                [d] { return GetDlgItem(d, IDCANCEL); });
            h4test::pump_until([&] { return answer.at.load() != 0 || enabled(d, IDC_SFX_BUILD); }, 120000);
            click.join();
        }
        wait_for_build(d);
        seen.state = dlgtest::text_of(d, IDC_SFX_STATE);
        seen.bar = bar(d);
        // Once more, at full speed, from the small archive: this one is built and ends the dialog.
        rez::set_job_chunk_bytes(0);
        dlgtest::type_into(d, IDC_SFX_REZ, b.rez);
        press(d, IDC_SFX_BUILD);
        seen.second_state = dlgtest::text_of(d, IDC_SFX_STATE);
    }};
    b.w.command(IDM_SFX);
    ASSERT_TRUE(seen.started) << "the build held the dialog until it had ended";
    ASSERT_GE(seen.bar_at_click.load(), 5) << "the bar never moved inside the archive";
    EXPECT_EQ(seen.state_at_click.rfind(L" / 256.0 MB"), seen.state_at_click.size() - 11)
        << rez::to_utf8(seen.state_at_click);
    EXPECT_EQ(seen.state, L"已终止：未生成自解压程序");
    // Stopped inside the archive: its bytes were not all written (they fill the bar to 90).
    EXPECT_LT(seen.bar, 90);
    EXPECT_EQ(h4test::boxes.size(), 0u);
    EXPECT_EQ(seen.second_state, L"正在生成自解压程序...");
    // The second build wrote a program that reads back with the small archive.
    b.read_back(output);
    EXPECT_TRUE(h4test::log_has(L"自解压包生成完成：" + output));
    std::vector<std::wstring> after = before;
    after.push_back(L"setup.exe");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(qvltest::folder_names(b.dir.path()), after);
    EXPECT_EQ(temp.names(), std::vector<std::wstring>{});
}

// A build that fails on its job thread says why in the dialog and in a message box, keeps
// the dialog with its fields, and leaves nothing: here the archive holds the container's
// marker, which a self-extractor would take for its own.
TEST(SfxBuilder, AFailedBuildSaysWhyAndLeavesNothing) {
    BuilderRun b;
    const std::wstring odd = b.dir / L"odd.rez";
    {
        const std::wstring note = b.dir / L"note.txt";
        const std::string text = "text " + rezui::sfx_marker() + " text";
        ASSERT_TRUE(qvltest::write_text(note, text));
        rez::RezFile archive(odd);
        std::string out;
        ASSERT_TRUE(archive.add_file("", note, out));
        std::wstring err;
        ASSERT_TRUE(archive.save(odd, err)) << rez::to_utf8(err);
        DeleteFileW(note.c_str());
    }
    const std::wstring output = b.dir / L"setup.exe";
    const std::vector<std::wstring> before = qvltest::folder_names(b.dir.path());
    h4test::boxes.clear();
    std::wstring state, rez_field;
    int bar_after = 100;
    b.run({[&](HWND d) {
        dlgtest::type_into(d, IDC_SFX_REZ, odd);
        dlgtest::type_into(d, IDC_SFX_HOST, b.host);
        dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
        press(d, IDC_SFX_BUILD);
        wait_for_build(d);
        state = dlgtest::text_of(d, IDC_SFX_STATE);
        rez_field = dlgtest::text_of(d, IDC_SFX_REZ);
        bar_after = bar(d);
        press(d, IDCANCEL);
    }});
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"生成的自解压数据验证失败");
    EXPECT_EQ(h4test::boxes[0].caption, L"创建失败");
    EXPECT_EQ(state, L"失败：生成的自解压数据验证失败");
    EXPECT_LT(bar_after, 100);  // never full for a build that did not make its program
    EXPECT_EQ(rez_field, odd);
    EXPECT_EQ(qvltest::folder_names(b.dir.path()), before);
    EXPECT_FALSE(h4test::log_has(L"自解压包生成完成："));
}

// 生成 with a name nothing holds, or over a program the user agreed to replace: another
// program that puts its own file there while the build runs keeps it, byte for byte; the
// build says the name is taken and that nothing was written, and leaves nothing beside it.
TEST(SfxBuilder, AFileAnotherProgramPutsAtTheOutputWhileTheBuildRunsIsKept) {
    const std::string theirs = "another program's setup.exe, written during the build";
    for (const bool there_before : {false, true}) {
        SCOPED_TRACE(there_before ? "replaced after the user agreed" : "created at a free name");
        BuilderRun b;
        const std::wstring output = b.dir / L"setup.exe";
        if (there_before) {
            ASSERT_TRUE(qvltest::write_text(output, "the user's program"));
        }
        std::vector<std::wstring> expected = qvltest::folder_names(b.dir.path());
        if (!there_before) expected.push_back(L"setup.exe");
        std::sort(expected.begin(), expected.end());
        auto done = std::make_shared<bool>(false);
        rez::set_before_placing_for_tests([output, theirs, done](const std::wstring& at) {
            if (*done || at != output) return;
            *done = true;
            EXPECT_TRUE(qvltest::write_text(output, theirs));
        });
        h4test::boxes.clear();
        h4test::box_answer = IDYES;
        std::wstring state;
        b.run({[&](HWND d) {
            dlgtest::type_into(d, IDC_SFX_HOST, b.host);
            dlgtest::type_into(d, IDC_SFX_OUTPUT, output);
            press(d, IDC_SFX_BUILD);
            wait_for_build(d);
            state = dlgtest::text_of(d, IDC_SFX_STATE);
            press(d, IDCANCEL);
        }});
        rez::set_before_placing_for_tests(nullptr);
        EXPECT_EQ(qvltest::read_text(output), theirs);
        ASSERT_FALSE(h4test::boxes.empty());
        const std::wstring said = h4test::boxes.back().text;
        EXPECT_EQ(said, L"目标文件名已被占用: " + output + L"（未写入任何文件）");
        EXPECT_NE(state.find(L"失败"), std::wstring::npos) << rez::to_utf8(state);
        EXPECT_FALSE(h4test::log_has(L"自解压包生成完成："));
        std::vector<std::wstring> after = qvltest::folder_names(b.dir.path());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, expected);
    }
    h4test::box_answer = IDOK;
}
