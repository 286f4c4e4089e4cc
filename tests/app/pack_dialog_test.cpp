// The pack/extract progress dialog run for real from the hand-overs of the command-line
// verbs: items handed over while it collects end up in one archive, extract-here unpacks
// a REZ and shows the folder, and the buttons and keys act as a user meets them.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/handover_queue.h"
#include "app/tools/pack/pack_dialog.h"
#include "app/tools/pack/pack_job.h"
#include "archive/job_chunk.h"
#include "archive/extract/member_extract.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "archive/zip/zip_writer.h"
#include "case_twins.h"
#include "extract_case_window.h"
#include "extract_cases.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

using qvltest::read_text;

void write_text(const std::wstring& path, const std::string& text) { EXPECT_TRUE(qvltest::write_text(path, text)); }

// Hands the command line of a second start to the window, as that start would.
void second_start(HWND window, const std::vector<std::wstring>& args) {
    for (const auto& item : rezui::build_hand_over(rezui::parse_command_line(args))) {
        auto payload = rezui::copydata_payload(item.text);
        COPYDATASTRUCT cds{item.code, static_cast<DWORD>(payload.size() * 2), payload.data()};
        SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
    // What the hand-over left for the window's own loop (a pack dialog to open) runs now.
    h4test::pump();
}

bool finished(HWND d) { return IsWindowEnabled(GetDlgItem(d, IDC_PACK_CLOSE)) != FALSE; }

std::vector<std::string> archive_names(const std::wstring& path) {
    rez::RezFile archive;
    std::wstring err;
    std::vector<std::string> names;
    if (!rez::RezFile::open(path, archive, err) || !archive.load_all_directories(err)) return names;
    rez::collect_save_items(archive.root, "", names);
    for (auto& n : names) std::replace(n.begin(), n.end(), '/', '\\');
    std::sort(names.begin(), names.end());
    return names;
}

struct Seen {
    std::wstring caption, name, current, count, remaining, rate, log;
    bool stop_visible = true, minimize_visible = true;
    int bar = -1;        // the bar's position
    int current_width = 0, current_room = 0;  // the current-item text's width and its label's
    bool close_focused = false;  // 关闭 has the keys
    size_t launches = 0;         // programs started by then (Explorer on the folder)
};

Seen read_dialog(HWND d) {
    Seen s;
    s.caption = rezui::get_window_text(d);
    s.name = dlgtest::text_of(d, IDC_PACK_NAME);
    s.current = dlgtest::text_of(d, IDC_PACK_CURRENT);
    s.count = dlgtest::text_of(d, IDC_PACK_COUNT);
    s.remaining = dlgtest::text_of(d, IDC_PACK_REMAINING);
    s.rate = dlgtest::text_of(d, IDC_PACK_RATE);
    s.log = dlgtest::text_of(d, IDC_PACK_LOG);
    s.bar = static_cast<int>(SendDlgItemMessageW(d, IDC_PACK_PROGRESS, PBM_GETPOS, 0, 0));
    RECT label{};
    GetClientRect(GetDlgItem(d, IDC_PACK_CURRENT), &label);
    s.current_room = label.right;
    s.current_width = rezui::text_width(GetDlgItem(d, IDC_PACK_CURRENT), s.current);
    s.stop_visible = IsWindowVisible(GetDlgItem(d, IDC_PACK_STOP));
    s.minimize_visible = IsWindowVisible(GetDlgItem(d, IDC_PACK_MINIMIZE));
    s.close_focused = GetFocus() == GetDlgItem(d, IDC_PACK_CLOSE);
    s.launches = h4test::shell_launches.size();
    return s;
}

// A script that waits for the dialog's end, keeps what it showed then and closes it with 关闭.
dlgtest::Script read_at_end_and_close(Seen& seen) {
    return [&seen](HWND d) {
        h4test::pump_until([&] { return finished(d); });
        seen = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    };
}

// Hands archive to the window as a second start's extract-here and waits until the pack
// dialog has finished: what it showed then (it is closed, by a click on 关闭 or by the key
// given, pressed where the focus is).
Seen extract_here_and_read(HWND window, const std::wstring& archive, UINT close_key = 0) {
    Seen done;
    dlgtest::drive({[&, close_key](HWND d) {
        h4test::pump_until([&] { return finished(d); });
        if (close_key) {
            // Keys reach the window the user has in front: another program on the shared
            // screen may hold the foreground, so the dialog is brought forward first.
            SetForegroundWindow(d);
            h4test::pump_until(
                [&] { return GetForegroundWindow() == d && GetFocus() == GetDlgItem(d, IDC_PACK_CLOSE); }, 5000);
        }
        done = read_dialog(d);
        if (close_key)
            dlgtest::press_key(d, close_key);
        else
            dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    second_start(window, {L"--extract-here", archive});
    return done;
}

void wait_for_main_window_idle() {
    h4test::pump_until([] { return !rezui::app.busy && !rezui::task_running.load(); });
}

}  // namespace

TEST(PackDialog, ItemsHandedOverWhileCollectingArePackedIntoOneArchive) {
    qvltest::ScratchDir dir(L"packdlg");
    const std::wstring folder = dir / L"art.v2";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\maps").c_str(), nullptr);
    write_text(folder + L"\\maps\\m1.dat", "map one");
    write_text(folder + L"\\readme.txt", "read me");
    write_text(dir / L"b.txt", "bee");
    write_text(dir / L"c.txt", "sea");

    h4test::MainWindow w;
    Seen collecting, done;
    bool esc_left_it_open = false;
    dlgtest::drive({[&](HWND d) {
        collecting = read_dialog(d);
        // Explorer's later processes, one per selected item, 100 ms apart; one item twice.
        h4test::pump(100);
        second_start(w.hwnd(), {L"--pack", dir / L"b.txt"});
        h4test::pump(100);
        second_start(w.hwnd(), {L"--pack", dir / L"c.txt"});
        second_start(w.hwnd(), {L"--pack", dir / L"b.txt"});
        // Esc reaches the dialog through its own message loop and is ignored.
        PostMessageW(GetDlgItem(d, IDC_PACK_LOG), WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(GetDlgItem(d, IDC_PACK_LOG), WM_KEYUP, VK_ESCAPE, 0);
        h4test::pump_until([&] { return finished(d); });
        esc_left_it_open = IsWindow(d) && IsWindowVisible(d);
        done = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    second_start(w.hwnd(), {L"--pack", folder});
    ASSERT_EQ(dlgtest::opened, std::vector<int>{IDD_PACK});
    EXPECT_EQ(collecting.caption, L"组建数据包");
    EXPECT_EQ(collecting.current, L"当前压缩文件：等待收集多选目标…");
    EXPECT_TRUE(esc_left_it_open);
    EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.empty() ? L"" : h4test::boxes[0].text);

    // Items of one folder: the archive is named after that folder and sits in it.
    const std::wstring output = dir / (rezui::path_file_name(dir.path()) + L".rez");
    EXPECT_EQ(done.name, L"压缩文件名：" + rezui::path_file_name(output)) << rez::to_utf8(done.log);
    EXPECT_EQ(done.current, L"当前压缩文件：完成");
    EXPECT_EQ(done.count, L"压缩数：完成");
    EXPECT_EQ(done.remaining, L"剩余项目：0");
    EXPECT_FALSE(done.stop_visible);
    EXPECT_FALSE(done.minimize_visible);
    EXPECT_NE(done.log.find(L"[信息] 共 3 个目标待打包"), std::wstring::npos) << rez::to_utf8(done.log);
    EXPECT_NE(done.log.find(L"[完成] 压缩完成！输出位置：" + output), std::wstring::npos) << rez::to_utf8(done.log);
    EXPECT_EQ(archive_names(output),
              (std::vector<std::string>{"art.v2\\maps\\m1.dat", "art.v2\\readme.txt", "b.txt", "c.txt"}));
    const std::wstring back = dir / L"back";
    std::wstring err;
    ASSERT_TRUE(rez::extract_archive_to_dir(output, back, err, {}, {})) << rez::to_utf8(err);
    EXPECT_EQ(read_text(back + L"\\art.v2\\maps\\m1.dat"), "map one");
    EXPECT_EQ(read_text(back + L"\\c.txt"), "sea");
    EXPECT_TRUE(rezui::pending_pack_sources().empty());
    // The new archive opens in the main window.
    wait_for_main_window_idle();
    EXPECT_NE(h4test::log_text().find(L"创建完成：" + output), std::wstring::npos) << rez::to_utf8(h4test::log_text());
    EXPECT_TRUE(rezui::app.archive_loaded);
    EXPECT_EQ(rezui::app.archive.path, output);
}

TEST(PackDialog, StopWhileCollectingPacksNothingAndAnEmptyListClosesQuietly) {
    qvltest::ScratchDir dir(L"packdlg");
    write_text(dir / L"a.txt", "a");
    h4test::MainWindow w;
    Seen seen;
    std::vector<std::wstring> pending_after_stop;
    dlgtest::drive({[&](HWND d) {
        h4test::box_answer = IDYES;
        dlgtest::click(d, IDC_PACK_STOP);
        h4test::pump_until([&] { return finished(d); });
        seen = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    second_start(w.hwnd(), {L"--pack", dir / L"a.txt"});
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].text, L"确定要终止压缩吗？\n终止后将不写入 .rez 文件。");
    EXPECT_EQ(h4test::boxes[0].caption, L"终止确认");
    EXPECT_NE(seen.log.find(L"[终止] 已请求终止压缩，正在等待当前任务完成...\r\n[终止] 压缩已取消。"),
              std::wstring::npos)
        << rez::to_utf8(seen.log);
    EXPECT_EQ(seen.current, L"当前压缩文件：已终止");
    EXPECT_EQ(seen.count.find(L"完成"), std::wstring::npos) << rez::to_utf8(seen.count);
    EXPECT_FALSE(rez::file_exists(dir / L"a.rez"));

    // Nothing pending and nothing arriving: the dialog ends itself after about 3 s.
    dlgtest::drive({[](HWND) {}});
    const ULONGLONG start = GetTickCount64();
    rezui::run_pack_dialog(w.hwnd(), {});
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_GE(took, 2900u);
    EXPECT_LT(took, 8000u);
    EXPECT_EQ(h4test::boxes.size(), 1u);
}

TEST(PackDialog, ExtractHereUnpacksTheRezAndShowsTheFolder) {
    qvltest::ScratchDir dir(L"packdlg");
    const std::wstring src = dir / L"src";
    CreateDirectoryW(src.c_str(), nullptr);
    CreateDirectoryW((src + L"\\sounds").c_str(), nullptr);
    write_text(src + L"\\sounds\\hit.wav", "RIFF....");
    write_text(src + L"\\level.dat", std::string(5000, 'L'));
    // The archive sits in a folder with a dot: the target takes its name from the file only.
    CreateDirectoryW((dir / L"game.v1").c_str(), nullptr);
    const std::wstring archive = dir / L"game.v1\\World.rez";
    std::wstring err;
    ASSERT_TRUE(rezui::pack_impl({src + L"\\sounds", src + L"\\level.dat"}, archive, err, {})) << rez::to_utf8(err);

    h4test::MainWindow w;
    // Closed from the keyboard: Enter on 关闭, which has the focus once the job is done.
    const Seen done = extract_here_and_read(w.hwnd(), archive, VK_RETURN);
    ASSERT_EQ(dlgtest::opened, std::vector<int>{IDD_PACK});
    EXPECT_FALSE(dlgtest::gave_up) << "Enter on 关闭 did not close the dialog";
    EXPECT_TRUE(done.close_focused);
    // Explorer opens on the folder once the dialog that tells the end is closed, not over it.
    EXPECT_EQ(done.launches, 0u);
    EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.empty() ? L"" : h4test::boxes[0].text);
    const std::wstring target = dir / L"game.v1\\World";
    EXPECT_EQ(done.caption, L"解压数据包");
    EXPECT_EQ(done.name, L"解压文件：World.rez");
    EXPECT_EQ(done.current, L"当前解压文件：完成");
    EXPECT_EQ(done.count, L"解压数：完成");
    EXPECT_NE(done.log.find(L"[信息] 输出位置：" + target), std::wstring::npos) << rez::to_utf8(done.log);
    EXPECT_NE(done.log.find(L"[完成] 解压完成！输出位置：" + target), std::wstring::npos) << rez::to_utf8(done.log);
    EXPECT_EQ(read_text(target + L"\\sounds\\hit.wav"), "RIFF....");
    EXPECT_EQ(read_text(target + L"\\level.dat"), std::string(5000, 'L'));
    ASSERT_EQ(h4test::shell_launches.size(), 1u);
    EXPECT_NE(h4test::shell_launches[0].find(target), std::wstring::npos) << rez::to_utf8(h4test::shell_launches[0]);
    EXPECT_NE(h4test::log_text().find(L"解压完成：" + target), std::wstring::npos);
}

// Extract-here of a REZ holding entries whose names Windows takes for one (equal but for the
// dots and spaces ending them, "dir." beside "dir", two of one name, two nameless): every
// entry is written, the later ones numbered, and the dialog's log says why and which.
TEST(PackDialog, ExtractHereKeepsEntriesWhoseNamesWindowsTakesForOne) {
    qvltest::ScratchDir dir(L"packdlg");
    const std::wstring archive = dir / L"twins.rez";
    ASSERT_NO_FATAL_FAILURE(qvltest::make_windows_twins_rez(archive));
    h4test::MainWindow w;
    // Esc closes the finished dialog.
    const Seen done = extract_here_and_read(w.hwnd(), archive, VK_ESCAPE);
    ASSERT_EQ(dlgtest::opened, std::vector<int>{IDD_PACK});
    EXPECT_FALSE(dlgtest::gave_up) << "Esc did not close the finished dialog";
    const std::wstring target = dir / L"twins";
    EXPECT_EQ(qvltest::files_below(target), qvltest::windows_twins_rez_extracted());
    EXPECT_NE(done.log.find(L"[信息] " + qvltest::windows_twins_rez_note + L"\r\n"), std::wstring::npos)
        << rez::to_utf8(done.log);
    // Each member written under another name is told with why, from the run's record, in the
    // dialog's log and in the main window's, as every other extraction road tells it.
    for (const std::wstring line : {L"✓ dup.txt. → dup (2).txt（名称仅末尾的点或空格不同）",
                                    L"✓ dup.txt  → dup (3).txt（名称仅末尾的点或空格不同）",
                                    L"✓ dir\\f.txt → f (2).txt（名称仅末尾的点或空格不同）",
                                    L"✓ same.txt → same (2).txt（名称相同）", L"✓  → unnamed (2)（名称为空）"}) {
        EXPECT_NE(done.log.find(L"  " + line + L"\r\n"), std::wstring::npos) << rez::to_utf8(line);
        EXPECT_TRUE(h4test::log_has(L"解压：" + line)) << rez::to_utf8(line);
    }
    EXPECT_TRUE(h4test::log_has(L"解压完成：" + target));
    EXPECT_NE(done.log.find(L"[完成] 解压完成！输出位置：" + target), std::wstring::npos) << rez::to_utf8(done.log);
}

// The table of extraction cases through extract-here, handed over by a real second start of
// the program as Explorer's verb does: each archive is extracted into a new folder of its
// name beside it, and the dialog's log tells how the run ended. A stop case clicks 终止
// with the real mouse inside the large member and answers 是. With linked given, the
// archive handed over is target + ".rez", a link (made by the disk-full check) to the file
// linked, which takes the case's archive: the archive lies elsewhere, its new folder on a
// full disk.
qvltest::CaseRoad extract_here_road(const std::wstring& linked = L"") {
    return [linked](const qvltest::ExtractCase& c, const std::wstring& archive, const std::wstring& target) {
        const std::wstring handed = target + archive.substr(archive.rfind(L'.'));
        EXPECT_TRUE(CopyFileW(archive.c_str(), (linked.empty() ? handed : linked).c_str(), FALSE));
        Seen done;
        std::unique_ptr<h4test::CaseStopClick> stop;
        h4test::box_answer = IDYES;  // 终止确认
        dlgtest::drive({[&](HWND d) {
            stop = std::make_unique<h4test::CaseStopClick>(c, target, d, [d] { return GetDlgItem(d, IDC_PACK_STOP); });
            h4test::pump_until([&] { return finished(d); });
            done = read_dialog(d);
            dlgtest::click(d, IDC_PACK_CLOSE);
        }});
        EXPECT_EQ(h4test::real_second_start({L"--extract-here", handed}), 0);
        if (stop) stop->expect_clicked();
        if (linked.empty()) DeleteFileW(handed.c_str());
        qvltest::RoadTold told;
        told.words = done.current + L"\n" + done.count + L"\n" + done.log;
        told.done = qvltest::said_done(done.log) || qvltest::said_done(done.current);
        told.failure = done.log.find(L"[错误]") != std::wstring::npos || done.log.find(L"[失败]") != std::wstring::npos;
        told.stopped = qvltest::said_stopped(done.current);
        return told;
    };
}

TEST(PackDialogSecondStart, ExtractHereCases) {
    qvltest::ScratchDir dir(L"packcases");
    h4test::MainWindow w;
    qvltest::RoadScope scope;
    scope.formats = {"rez"};  // the verb takes REZ archives only
    scope.own_folder = true;
    qvltest::drive_cases(dir.path(), scope, extract_here_road());
}

TEST(PackDialogSecondStartClicks, StopInsideALargeMemberOfAnExtractHere) {
    qvltest::ScratchDir dir(L"packstop");
    h4test::MainWindow w;
    qvltest::RoadScope scope;
    scope.formats = {"rez"};
    scope.own_folder = true;
    scope.stop = true;
    qvltest::drive_cases(dir.path(), scope, extract_here_road());
}

// The cases whose target lies on a nearly full disk: the archive stays where there is room
// (the check links it into the full disk's folder), its new folder is made on the full disk.
TEST(DiskFullPackDialogSecondStart, ExtractHereCases) {
    const char* link = std::getenv("QVL_FULL_DISK_LINK");
    const char* linked = std::getenv("QVL_FULL_DISK_LINKED");
    if (!link || !*link || !linked || !*linked)
        GTEST_SKIP() << "QVL_FULL_DISK_LINK names no link on a full disk";
    const std::wstring link_path = rez::from_utf8(link);
    ASSERT_EQ(link_path.substr(link_path.size() - 4), L".rez");
    qvltest::ScratchDir dir(L"packfull");
    h4test::MainWindow w;
    qvltest::RoadScope scope;
    scope.formats = {"rez"};
    scope.own_folder = true;
    scope.full_disk = link_path.substr(0, link_path.rfind(L'\\'));
    scope.fixed_target = link_path.substr(0, link_path.size() - 4);
    qvltest::drive_cases(dir.path(), scope, extract_here_road(rez::from_utf8(linked)));
}

// A folder of the archive's name that is there already is the user's: the extraction goes
// into the first free numbered folder beside it, and the user's files stay as they were.
TEST(PackDialog, ExtractHereNeverWritesIntoAFolderThatIsThereAlready) {
    qvltest::ScratchDir dir(L"packdlg");
    const std::wstring src = dir / L"src";
    CreateDirectoryW(src.c_str(), nullptr);
    write_text(src + L"\\level.dat", "from the archive");
    const std::wstring archive = dir / L"World.rez";
    std::wstring err;
    ASSERT_TRUE(rezui::pack_impl({src + L"\\level.dat"}, archive, err, {})) << rez::to_utf8(err);
    CreateDirectoryW((dir / L"World").c_str(), nullptr);
    write_text(dir / L"World\\level.dat", "the user's own");
    write_text(dir / L"World (2)", "a file, not a folder");

    h4test::MainWindow w;
    const Seen done = extract_here_and_read(w.hwnd(), archive);
    ASSERT_EQ(dlgtest::opened, std::vector<int>{IDD_PACK});
    EXPECT_EQ(read_text(dir / L"World\\level.dat"), "the user's own") << "the user's file was replaced";
    EXPECT_EQ(read_text(dir / L"World (2)"), "a file, not a folder");
    const std::wstring target = dir / L"World (3)";
    EXPECT_EQ(read_text(target + L"\\level.dat"), "from the archive");
    EXPECT_NE(done.log.find(L"[完成] 解压完成！输出位置：" + target), std::wstring::npos) << rez::to_utf8(done.log);
}

// Extract-heres started again while the finished dialog of the first is still up wait for it,
// counted where the window would read "就绪", and each takes the first free folder when its
// own dialog starts: none writes into a folder an earlier one made, which the user may have
// changed meanwhile.
TEST(PackDialog, ExtractHeresSecondStartedBehindAnOpenDialogEachTakeAFolderOfTheirOwn) {
    qvltest::ScratchDir dir(L"packdlg");
    write_text(dir / L"level.dat", "from the archive");
    const std::wstring archive = dir / L"World.rez";
    std::wstring err;
    ASSERT_TRUE(rezui::pack_impl({dir / L"level.dat"}, archive, err, {})) << rez::to_utf8(err);
    CreateDirectoryW((dir / L"World").c_str(), nullptr);
    write_text(dir / L"World\\level.dat", "the user's own");

    h4test::MainWindow w;
    auto progress_text = [&] { return dlgtest::text_of(w.hwnd(), IDC_PROGRESS_TEXT); };
    std::wstring while_waiting;
    int starts_ended = 0;
    auto finish_then = [&](const std::function<void()>& then) {
        return [&, then](HWND d) {
            h4test::pump_until([&] { return finished(d); });
            then();
            dlgtest::click(d, IDC_PACK_CLOSE);
        };
    };
    dlgtest::drive({finish_then([&] {
                        h4test::SecondStart one({L"--extract-here", archive}), two({L"--extract-here", archive});
                        starts_ended += one.wait() == 0;
                        starts_ended += two.wait() == 0;
                        while_waiting = progress_text();
                    }),
                    // The user works in the folder the second one made before the third runs.
                    finish_then([&] { write_text(dir / L"World (3)\\level.dat", "changed by the user"); }),
                    finish_then([] {})});
    ASSERT_EQ(h4test::real_second_start({L"--extract-here", archive}), 0);
    EXPECT_EQ(starts_ended, 2);
    EXPECT_EQ(dlgtest::opened, (std::vector<int>{IDD_PACK, IDD_PACK, IDD_PACK}));
    EXPECT_EQ(while_waiting.find(L"就绪"), std::wstring::npos) << rez::to_utf8(while_waiting);
    EXPECT_NE(while_waiting.find(L"2 个请求等待中"), std::wstring::npos) << rez::to_utf8(while_waiting);
    EXPECT_TRUE(h4test::log_has(L"解压：等待当前窗口关闭，已排队")) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(read_text(dir / L"World\\level.dat"), "the user's own");
    EXPECT_EQ(read_text(dir / L"World (2)\\level.dat"), "from the archive");
    EXPECT_EQ(read_text(dir / L"World (3)\\level.dat"), "changed by the user") << "a later extraction wrote over it";
    EXPECT_EQ(read_text(dir / L"World (4)\\level.dat"), "from the archive");
    EXPECT_EQ(progress_text(), L"就绪");
    EXPECT_EQ(h4test::status_part(0).find(L"等待"), std::wstring::npos) << rez::to_utf8(h4test::status_part(0));
}

// The main window hidden (in the tray), a pack handed over by a second start: when the new
// archive has opened the window shows itself again, and the finished dialog, which waits for
// the user's 关闭, stays in front of it and keeps the foreground.
TEST(PackDialog, AFinishedPackDialogOfASecondStartKeepsTheForeground) {
    qvltest::ScratchDir dir(L"packdlg");
    write_text(dir / L"a.txt", "a");
    h4test::MainWindow w;
    ASSERT_FALSE(IsWindowVisible(w.hwnd()));
    bool dialog_in_front = false, dialog_above_window = false;
    dlgtest::drive({[&](HWND d) {
        h4test::pump_until([&] {
            return finished(d) && h4test::log_has(L"已打开：") && !rezui::app.busy && IsWindowVisible(w.hwnd());
        });
        dialog_in_front = GetForegroundWindow() == d;
        for (HWND below = GetWindow(d, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT))
            dialog_above_window = dialog_above_window || below == w.hwnd();
        dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    ASSERT_EQ(h4test::real_second_start({L"--pack", dir / L"a.txt"}), 0);
    ASSERT_EQ(dlgtest::opened, std::vector<int>{IDD_PACK});
    EXPECT_TRUE(IsWindowVisible(w.hwnd()));
    EXPECT_TRUE(dialog_in_front);
    EXPECT_TRUE(dialog_above_window);
}

// The items of one command line handed to a running window are one pack, as they are when
// no window runs: the dialog never runs inside the first hand-over, so the start hands over
// the rest while it collects, and ends at once.
TEST(PackDialog, ThreeItemsOfOneSecondStartMakeOneArchive) {
    qvltest::ScratchDir dir(L"packdlg");
    const std::vector<std::wstring> items{dir / L"f1.txt", dir / L"f2.txt", dir / L"f3.txt"};
    for (const std::wstring& item : items) write_text(item, "text");
    const std::wstring archive = rezui::default_pack_output(items);
    h4test::MainWindow w;
    Seen done;
    dlgtest::drive({read_at_end_and_close(done)});
    ASSERT_EQ(h4test::real_second_start({L"--pack", items[0], items[1], items[2]}), 0);
    ASSERT_TRUE(h4test::pump_until([&] { return !dlgtest::opened.empty() && !done.log.empty(); }));
    EXPECT_EQ(dlgtest::opened, std::vector<int>{IDD_PACK});
    EXPECT_NE(done.log.find(L"共 3 个目标待打包"), std::wstring::npos) << rez::to_utf8(done.log);
    EXPECT_EQ(archive_names(archive), (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
    EXPECT_FALSE(qvltest::path_exists(dir / L"f1.rez"));
}

// Handed over while a job of the main window runs, an extract-here waits visibly and runs
// when that job ends: the folder appears.
TEST(PackDialog, ExtractHereHandedOverDuringAJobRunsWhenTheJobEnds) {
    qvltest::ScratchDir dir(L"packdlg");
    write_text(dir / L"level.dat", "from the archive");
    const std::wstring archive = dir / L"Later.rez";
    std::wstring err;
    ASSERT_TRUE(rezui::pack_impl({dir / L"level.dat"}, archive, err, {})) << rez::to_utf8(err);

    h4test::MainWindow w;
    Seen done;
    dlgtest::drive({read_at_end_and_close(done)});
    rezui::begin_busy();  // a job of the main window runs
    second_start(w.hwnd(), {L"--extract-here", archive});
    h4test::pump(200);
    EXPECT_TRUE(dlgtest::opened.empty());
    EXPECT_TRUE(h4test::log_has(L"解压到此处：正在执行其他任务，已排队")) << rez::to_utf8(h4test::log_text());
    EXPECT_NE(h4test::status_part(0).find(L"已排队"), std::wstring::npos);
    rezui::end_busy();
    const std::wstring target = dir / L"Later";
    ASSERT_TRUE(h4test::pump_until([&] { return !done.log.empty(); }, 60000)) << "the extraction never ran";
    EXPECT_EQ(dlgtest::opened, std::vector<int>{IDD_PACK});
    EXPECT_EQ(read_text(target + L"\\level.dat"), "from the archive");
    EXPECT_FALSE(rezui::hand_over_waiting());
}

// The program's own message box over the pack dialog, read and answered as the user meets
// it, and the dialog as it stands once the box has gone. A thread timer does it, since the
// box runs its own message loop wherever it opens.
struct BoxOverDialog {
    static inline HWND dialog = nullptr;
    static inline RECT rect{};
    static inline std::wstring caption, text;
    static inline bool box_closed = false;
    static inline Seen after;

    static BOOL CALLBACK find_box(HWND window, LPARAM param) {
        wchar_t cls[64] = {};
        GetClassNameW(window, cls, 64);
        if (lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != dialog)
            return TRUE;
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    static BOOL CALLBACK add_static_text(HWND child, LPARAM) {
        wchar_t cls[64] = {};
        GetClassNameW(child, cls, 64);
        if (lstrcmpiW(cls, L"Static") == 0) text += rezui::get_window_text(child);
        return TRUE;
    }
    static void CALLBACK tick(HWND, UINT, UINT_PTR timer, DWORD) {
        HWND box = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), find_box, reinterpret_cast<LPARAM>(&box));
        if (box && !box_closed) {
            GetWindowRect(box, &rect);
            caption = rezui::get_window_text(box);
            EnumChildWindows(box, add_static_text, 0);
            box_closed = true;
            dlgtest::click(box, IDOK);
            return;
        }
        if (box || !box_closed || !finished(dialog)) return;
        KillTimer(nullptr, timer);
        after = read_dialog(dialog);
        dlgtest::click(dialog, IDC_PACK_CLOSE);
    }
    // The script of the dialog: it may be handed the box itself when the job failed at once.
    static void start(HWND shown) {
        dialog = GetDlgItem(shown, IDC_PACK_CLOSE) ? shown : GetWindow(shown, GW_OWNER);
        rect = {};
        caption.clear();
        text.clear();
        box_closed = false;
        after = Seen{};
        SetTimer(nullptr, 0, 20, tick);
    }
};

// Files below a folder, counted.
int files_below(const std::wstring& folder) {
    int n = 0;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        n += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? files_below(folder + L"\\" + name) : 1;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return n;
}

// An extract-here of a member whose name no folder can take (300 characters): the member is
// refused before anything is written, the others are written; the real message box fits the
// screen and names the file by its start and its end; the dialog says 失败 and why within its
// label, and its counter and bar count the files that were written whole.
TEST(PackDialog, AnExtractionThatFailsAtALongNameSaysSoAndCountsTheFilesWritten) {
    qvltest::ScratchDir dir(L"packlong");
    std::vector<std::wstring> sources;
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"d.txt", L"long.dat", L"f.txt"}) {
        write_text(dir / name, "content of a member");
        sources.push_back(dir / name);
    }
    const std::wstring archive = dir / L"Long.rez";
    {
        rez::RezFile model(archive);
        std::string out;
        for (const auto& source : sources) ASSERT_TRUE(model.add_file("", source, out)) << out;
        for (rez::Entry& e : model.root.children)
            if (rez::to_lower_ascii(e.name) == "long") e.name = std::string(300, 'n');
        std::wstring err;
        ASSERT_TRUE(model.save(archive, err)) << rez::to_utf8(err);
    }
    h4test::MainWindow w;
    rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
    dlgtest::drive({BoxOverDialog::start});
    second_start(w.hwnd(), {L"--extract-here", archive});
    ASSERT_TRUE(BoxOverDialog::box_closed) << "no message box";
    const Seen& done = BoxOverDialog::after;

    EXPECT_EQ(BoxOverDialog::caption, L"解压数据包");
    const RECT& box = BoxOverDialog::rect;
    EXPECT_GE(box.left, 0);
    EXPECT_LE(box.right, GetSystemMetrics(SM_CXSCREEN));
    const std::wstring& said = BoxOverDialog::text;
    const std::wstring refusal = L"路径中有超过 255 个字符的名称，Windows 无法创建";
    EXPECT_EQ(said.rfind(refusal, 0), 0u) << rez::to_utf8(said);
    EXPECT_NE(said.find(L"\u2026"), std::wstring::npos) << rez::to_utf8(said);
    EXPECT_EQ(said.substr(said.size() - 4), L".dat") << rez::to_utf8(said);

    EXPECT_LE(done.current_width, done.current_room) << rez::to_utf8(done.current);
    EXPECT_EQ(done.current.rfind(L"当前解压文件：失败：路径中有超过 255 个字符的名称", 0), 0u) << rez::to_utf8(done.current);
    const int written = files_below(dir / L"Long");
    EXPECT_EQ(written, 5);
    EXPECT_EQ(done.count, L"解压数：" + std::to_wstring(written) + L" / 6");
    EXPECT_EQ(done.bar, written * 100 / 6);
    // The main window's log and status bar tell the failure too.
    EXPECT_TRUE(h4test::log_has(L"解压失败：" + refusal)) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(h4test::status_part(0).rfind(L"解压失败：", 0), 0u) << rez::to_utf8(h4test::status_part(0));
}

TEST(PackDialog, AFailedJobSaysWhyAndTheCloseBoxAsksWhileItRuns) {
    qvltest::ScratchDir dir(L"packdlg");
    write_text(dir / L"broken.rez", "not an archive at all");
    h4test::MainWindow w;
    Seen done;
    bool asked_and_stayed = false;
    dlgtest::drive({[&](HWND d) {
        h4test::pump_until([&] { return finished(d); });
        done = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    rezui::run_extract_dialog(w.hwnd(), dir / L"broken.rez", dir / L"broken");
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"解压数据包");
    EXPECT_FALSE(h4test::boxes[0].text.empty());
    EXPECT_FALSE(done.stop_visible);
    // The window itself tells the failure and its cause, never "完成" or a full bar.
    EXPECT_EQ(done.current, L"当前解压文件：失败：" + h4test::boxes[0].text.substr(0, h4test::boxes[0].text.find(L'\n')));
    EXPECT_NE(done.log.find(L"[失败] 解压失败：" + h4test::boxes[0].text.substr(0, h4test::boxes[0].text.find(L'\n'))),
              std::wstring::npos)
        << rez::to_utf8(done.log);
    EXPECT_EQ(done.count.find(L"完成"), std::wstring::npos) << rez::to_utf8(done.count);
    EXPECT_LT(done.bar, 100);

    // Collecting: the close box asks; No keeps the dialog, Yes ends it without a job.
    write_text(dir / L"a.txt", "a");
    dlgtest::drive({[&](HWND d) {
        h4test::box_answer = IDNO;
        SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
        asked_and_stayed = IsWindowVisible(d) != FALSE;
        h4test::box_answer = IDYES;
        SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    }});
    rezui::run_pack_dialog(w.hwnd(), {dir / L"a.txt"});
    EXPECT_TRUE(asked_and_stayed);
    ASSERT_EQ(h4test::boxes.size(), 3u);
    EXPECT_EQ(h4test::boxes[1].text, L"正在压缩中，确定要关闭窗口吗？");
    EXPECT_EQ(h4test::boxes[1].caption, L"提示");
    // The item still pending goes with the next pack dialog.
    EXPECT_EQ(rezui::pending_pack_sources(), std::vector<std::wstring>{dir / L"a.txt"});
    EXPECT_FALSE(rez::file_exists(dir / L"a.rez"));
    dlgtest::drive({[&](HWND d) {
        h4test::pump_until([&] { return finished(d); });
        dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    rezui::run_pack_dialog(w.hwnd(), {});
    EXPECT_EQ(archive_names(dir / L"a.rez"), std::vector<std::string>{"a.txt"});
    wait_for_main_window_idle();
}

namespace {

// A REZ holding one file of the given text, made by the pack job itself.
std::wstring small_rez(const qvltest::ScratchDir& dir, const std::wstring& name, const std::string& text) {
    const std::wstring folder = dir / (name + L"_src");
    CreateDirectoryW(folder.c_str(), nullptr);
    write_text(folder + L"\\" + name + L".txt", text);
    const std::wstring archive = dir / (name + L".rez");
    std::wstring err;
    EXPECT_TRUE(rezui::pack_impl({folder + L"\\" + name + L".txt"}, archive, err, {})) << rez::to_utf8(err);
    return archive;
}

bool job_started(HWND d) {
    const std::wstring name = dlgtest::text_of(d, IDC_PACK_NAME);
    return name.rfind(L"压缩文件名：", 0) == 0 && name != L"压缩文件名：—";
}

}  // namespace

// Explorer starts one process per chosen file: extract-here for two archives, then a pack,
// then another extract-here while that pack runs. Each hand-over waits for the dialog before
// it and runs when that one has closed; none is lost and the running one goes on.
TEST(PackDialog, HandOversWhileADialogIsUpWaitTheirTurn) {
    qvltest::ScratchDir dir(L"packdlgq");
    const std::wstring one = small_rez(dir, L"one", "first"), two = small_rez(dir, L"two", "second"),
                       three = small_rez(dir, L"three", "third");
    // Enough files that the pack is still running when the next hand-over comes.
    const std::wstring p = dir / L"p";
    CreateDirectoryW(p.c_str(), nullptr);
    for (int i = 0; i < 3000; ++i) write_text(p + L"\\f" + std::to_wstring(i) + L".txt", "packed later");

    h4test::MainWindow w;
    std::vector<Seen> seen(4);
    bool first_went_on = false, pack_was_running = false;
    dlgtest::drive({[&](HWND d) {
                        second_start(w.hwnd(), {L"--extract-here", two});
                        h4test::pump_until([&] { return finished(d); });
                        // Handed over while the finished dialog waits on 关闭.
                        second_start(w.hwnd(), {L"--pack", p});
                        first_went_on = IsWindowVisible(d) && finished(d);
                        seen[0] = read_dialog(d);
                        dlgtest::click(d, IDC_PACK_CLOSE);
                    },
                    [&](HWND d) {
                        h4test::pump_until([&] { return finished(d); });
                        seen[1] = read_dialog(d);
                        dlgtest::click(d, IDC_PACK_CLOSE);
                    },
                    [&](HWND d) {
                        h4test::pump_until([&] { return job_started(d); });
                        pack_was_running = !finished(d);
                        second_start(w.hwnd(), {L"--extract-here", three});
                        h4test::pump_until([&] { return finished(d); });
                        seen[2] = read_dialog(d);
                        dlgtest::click(d, IDC_PACK_CLOSE);
                    },
                    [&](HWND d) {
                        h4test::pump_until([&] { return finished(d); });
                        seen[3] = read_dialog(d);
                        dlgtest::click(d, IDC_PACK_CLOSE);
                    }});
    second_start(w.hwnd(), {L"--extract-here", one});
    wait_for_main_window_idle();
    EXPECT_EQ(dlgtest::opened, std::vector<int>(4, IDD_PACK));
    EXPECT_TRUE(first_went_on);
    EXPECT_TRUE(pack_was_running);
    EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.empty() ? L"" : h4test::boxes[0].text);
    EXPECT_EQ(seen[0].name, L"解压文件：one.rez");
    EXPECT_EQ(seen[1].name, L"解压文件：two.rez");
    EXPECT_EQ(seen[2].name, L"压缩文件名：p.rez");
    EXPECT_EQ(seen[3].name, L"解压文件：three.rez");
    for (const Seen& s : seen) EXPECT_NE(s.log.find(L"[完成] "), std::wstring::npos) << rez::to_utf8(s.log);
    EXPECT_EQ(read_text(dir / L"one\\one.txt"), "first");
    EXPECT_EQ(read_text(dir / L"two\\two.txt"), "second");
    EXPECT_EQ(read_text(dir / L"three\\three.txt"), "third");
    EXPECT_EQ(archive_names(dir / L"p.rez").size(), 3000u);
    EXPECT_TRUE(rezui::pending_pack_sources().empty());
}

namespace {

// The stop question's answer is only given once the job's end has been handled: the job
// ended while the user was being asked.
HWND question_owner = nullptr;
int answer_after_the_end(HWND, const std::wstring& text, const std::wstring& caption, UINT flags) {
    h4test::boxes.push_back({text, caption, flags});
    h4test::pump_until([] { return finished(question_owner); });
    return IDYES;
}

}  // namespace

TEST(PackDialog, AJobThatEndsWhileStopIsAskedIsReportedAsFinished) {
    qvltest::ScratchDir dir(L"packdlgend");
    const std::wstring folder = dir / L"a";
    CreateDirectoryW(folder.c_str(), nullptr);
    // Enough files that the job is still running when the dialog has shown its start.
    for (int i = 0; i < 300; ++i) write_text(folder + L"\\f" + std::to_wstring(i) + L".txt", "a");
    h4test::MainWindow w;
    Seen done;
    bool asked_while_running = false;
    dlgtest::drive({[&](HWND d) {
        h4test::pump_until([&] { return job_started(d); });
        // The job ends and its news waits in the queue when 终止 is pressed.
        const ULONGLONG start = GetTickCount64();
        while (!rez::file_exists(dir / L"a.rez") && GetTickCount64() - start < 20000) Sleep(20);
        Sleep(500);
        question_owner = d;
        asked_while_running = !finished(d);
        rezui::ui_seams.message_box = answer_after_the_end;
        dlgtest::click(d, IDC_PACK_STOP);
        rezui::ui_seams.message_box = h4test::scripted_box;
        h4test::pump_until([&] { return finished(d); });
        done = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }});
    rezui::run_pack_dialog(w.hwnd(), {folder});
    wait_for_main_window_idle();
    ASSERT_TRUE(asked_while_running);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"终止确认");
    EXPECT_NE(done.log.find(L"[完成] 压缩完成！"), std::wstring::npos) << rez::to_utf8(done.log);
    EXPECT_EQ(done.log.find(L"[终止]"), std::wstring::npos) << rez::to_utf8(done.log);
    EXPECT_EQ(archive_names(dir / L"a.rez").size(), 300u);
}

namespace {

// The real "终止确认" box, once it is up.
HWND stop_question() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            if (!IsWindowVisible(window) || rezui::get_window_text(window) != L"终止确认") return TRUE;
            *reinterpret_cast<HWND*>(out) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

int count_files(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
}

// The first number of a counter text such as "写入数：120 / 20000", -1 without one.
int counter_value(const std::wstring& text) {
    const size_t at = text.find_first_of(L"0123456789");
    return at == std::wstring::npos ? -1 : _wtoi(text.c_str() + at);
}

// Clicks 终止 once the job is far enough, then 是 on the question, from a timer, so that the
// clicks come through whatever loop pumps the messages, as a user's would.
struct StopClicker {
    static inline HWND dialog = nullptr;
    static inline std::function<bool()> ready;
    static inline std::function<int()> written;  // files the job has written so far
    static inline int step = 0;
    static inline ULONGLONG clicked_at = 0, asked_at = 0;
    static inline int written_when_asked = -1, written_at_yes = -1;
    // What the counters read before 终止: the rate in the first frame of the writing phase, and
    // the items-left, rate and time-left texts of the last frame.
    static inline std::wstring first_write_rate, remaining_before, rate_before, time_left_before;
    static void start(HWND d, std::function<bool()> is_ready, std::function<int()> count) {
        dialog = d;
        ready = std::move(is_ready);
        written = std::move(count);
        step = 0;
        clicked_at = asked_at = 0;
        written_when_asked = written_at_yes = -1;
        first_write_rate.clear();
        remaining_before.clear();
        rate_before.clear();
        time_left_before.clear();
        SetTimer(nullptr, 0, 20, tick);
    }
    static void CALLBACK tick(HWND, UINT, UINT_PTR id, DWORD) {
        if (!IsWindow(dialog) || finished(dialog)) {
            KillTimer(nullptr, id);
            return;
        }
        const ULONGLONG now = GetTickCount64();
        if (step == 0) {
            if (first_write_rate.empty() && dlgtest::text_of(dialog, IDC_PACK_COUNT).rfind(L"写入数：", 0) == 0)
                first_write_rate = dlgtest::text_of(dialog, IDC_PACK_RATE);
            remaining_before = dlgtest::text_of(dialog, IDC_PACK_REMAINING);
            rate_before = dlgtest::text_of(dialog, IDC_PACK_RATE);
            time_left_before = dlgtest::text_of(dialog, IDC_PACK_TIME_LEFT);
        }
        if (step == 0 && ready() && qvltest::mouse_click(GetDlgItem(dialog, IDC_PACK_STOP))) {
            clicked_at = now;
            step = 1;
        } else if (step == 1 && stop_question()) {
            asked_at = now;
            step = 2;
        } else if (step == 2 && now - asked_at > 300) {
            // The counters have caught up with the job (they are shown a few times a second).
            written_when_asked = written();
            step = 4;
        } else if (step == 4 && now - asked_at > 800) {
            // Time enough for the job to pass many files, were it not waiting for the answer.
            const int before = written();
            HWND yes = GetDlgItem(stop_question(), IDYES);
            if (qvltest::mouse_click(yes)) {
                written_at_yes = before;
                step = 3;
                KillTimer(nullptr, id);
            }
        }
    }
};

bool leftover_temp_files(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*.tmp*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

}  // namespace

// A pack and an extraction of 20,000 small files: a real click on 终止 is answered at once, the
// job waits while the question is up, and a click on 是 stops it before its next file. The
// stopped pack leaves no archive and no temporary file; the stopped extraction keeps what it
// had written and writes nothing more.
TEST(PackDialog, StopClicksDuringJobsOf20000SmallFilesTakeEffectBeforeTheNextFile) {
    qvltest::ScratchDir dir(L"packdlgstop");
    // Made by the fixture script: a folder of 20,000 small files and a REZ of as many.
    const std::wstring many = qvltest::fixture(L"app\\small_files\\many");
    ASSERT_TRUE(rez::file_exists(many + L"\\f19999.txt"));
    const std::wstring archive = rezui::default_pack_output({many});
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOWNORMAL);
    rezui::raise_window(w.hwnd());
    const auto on_top = [](HWND d) {
        SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(d);
    };

    // The pack: stopped while it writes the archive.
    dlgtest::drive({});
    rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
    rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
    Seen packed;
    dlgtest::scripts = {[&](HWND d) {
        on_top(d);
        StopClicker::start(
            d,
            [d] {
                const std::wstring count = dlgtest::text_of(d, IDC_PACK_COUNT);
                return count.rfind(L"写入数：", 0) == 0 && counter_value(count) >= 50;
            },
            [d] { return counter_value(dlgtest::text_of(d, IDC_PACK_COUNT)); });
        h4test::pump_until([&] { return finished(d) || StopClicker::step == 3; }, 150000);
        h4test::pump_until([&] { return finished(d); }, 60000);
        packed = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }};
    rezui::run_pack_dialog(w.hwnd(), {many});
    ASSERT_EQ(StopClicker::step, 3) << "the question never came up: " << rez::to_utf8(packed.log);
    EXPECT_LT(StopClicker::asked_at - StopClicker::clicked_at, 1000u);
    EXPECT_EQ(StopClicker::written_when_asked, StopClicker::written_at_yes);
    EXPECT_NE(packed.log.find(L"[终止] 已请求终止压缩，正在等待当前任务完成...\r\n[终止] 压缩已取消。"),
              std::wstring::npos)
        << rez::to_utf8(packed.log.substr(packed.log.size() > 600 ? packed.log.size() - 600 : 0));
    EXPECT_EQ(packed.log.find(L"[完成]"), std::wstring::npos);
    // The window shows the stop, and the counts the job got to.
    EXPECT_EQ(packed.current, L"当前压缩文件：已终止");
    EXPECT_EQ(packed.count.rfind(L"写入数：", 0), 0u) << rez::to_utf8(packed.count);
    EXPECT_NE(packed.remaining, L"剩余项目：0");
    EXPECT_LT(packed.bar, 100);
    // The writing's rate starts afresh: its first frame has no rate from the adding yet.
    EXPECT_EQ(StopClicker::first_write_rate, L"速率：—");
    EXPECT_FALSE(rez::file_exists(archive));
    EXPECT_FALSE(leftover_temp_files(qvltest::fixture(L"app\\small_files")));

    // The extraction: stopped while it writes the files.
    const std::wstring out = dir / L"out";
    const std::wstring written = out + L"\\MANY";
    Seen extracted;
    dlgtest::opened.clear();
    dlgtest::scripts = {[&](HWND d) {
        on_top(d);
        StopClicker::start(
            d,
            [&, d] {
                // Far enough for the rate to have been measured, which takes a few frames.
                const int n = count_files(written);
                return n >= 50 && (counter_value(dlgtest::text_of(d, IDC_PACK_RATE)) > 0 || n >= 3000);
            },
            [&] { return count_files(written); });
        h4test::pump_until([&] { return finished(d) || StopClicker::step == 3; }, 150000);
        h4test::pump_until([&] { return finished(d); }, 60000);
        extracted = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }};
    rezui::run_extract_dialog(w.hwnd(), qvltest::fixture(L"app\\small20000\\engine.rez"), out);
    ASSERT_EQ(StopClicker::step, 3) << "the question never came up: " << rez::to_utf8(extracted.log);
    EXPECT_LT(StopClicker::asked_at - StopClicker::clicked_at, 1000u);
    EXPECT_EQ(StopClicker::written_when_asked, StopClicker::written_at_yes);
    const int kept = count_files(written);
    EXPECT_LE(kept, StopClicker::written_at_yes + 1);
    EXPECT_LT(kept, 20000);
    // The counter counts the files written whole: those on disk.
    EXPECT_EQ(extracted.count, L"解压数：" + std::to_wstring(kept) + L" / 20000");
    EXPECT_EQ(extracted.bar, kept * 100 / 20000);
    EXPECT_NE(extracted.log.find(L"[终止] 解压已取消。"), std::wstring::npos)
        << rez::to_utf8(extracted.log.substr(extracted.log.size() > 600 ? extracted.log.size() - 600 : 0));
    EXPECT_EQ(extracted.log.find(L"[完成]"), std::wstring::npos);
    EXPECT_EQ(extracted.current, L"当前解压文件：已终止");
    EXPECT_LT(extracted.bar, 100);
    // Counted as packing is: files done of all, items left and a rate.
    EXPECT_EQ(extracted.count.rfind(L"解压数：", 0), 0u) << rez::to_utf8(extracted.count);
    EXPECT_GT(counter_value(StopClicker::remaining_before), 0) << rez::to_utf8(StopClicker::remaining_before);
    EXPECT_GT(counter_value(StopClicker::rate_before), 0) << rez::to_utf8(StopClicker::rate_before);
    // One line per file at most, in one wording.
    EXPECT_EQ(extracted.log.find(L"正在解压"), std::wstring::npos);
    std::vector<std::wstring> lines;
    for (size_t at = 0; at < extracted.log.size();) {
        size_t end = extracted.log.find(L"\r\n", at);
        if (end == std::wstring::npos) end = extracted.log.size();
        if (extracted.log.compare(at, 3, L"  (") == 0) lines.push_back(extracted.log.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_GE(lines.size(), 1u) << rez::to_utf8(extracted.log.substr(0, 600));
    std::vector<std::wstring> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    wait_for_main_window_idle();
}


// 16,000 empty members all named "a", extracted as a, a (2), ...: 终止 clicked while the
// dialog says it prepares (and 是 on its question) ends the job before it has written them
// all. How long the end took after the click is noted beside the result (the goal is the
// benchmarks').
TEST(PackDialog, StopClicksReachAnExtractionOfManyTwinsWhileItPlans) {
    qvltest::ScratchDir dir(L"packdlgtwins");
    constexpr int kTwins = 16000;
    std::vector<rez::ArchiveItem> items(kTwins, rez::ArchiveItem("a"));
    const std::wstring archive = dir / L"twins.zip", out = dir / L"out";
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(archive, rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOWNORMAL);
    rezui::raise_window(w.hwnd());
    dlgtest::drive({});
    rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
    h4test::box_answer = IDYES;
    Seen seen;
    ULONGLONG clicked_at = 0, ended_at = 0;
    bool clicked_preparing = false;
    dlgtest::scripts = {[&](HWND d) {
        SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(d);
        HWND stop = GetDlgItem(d, IDC_PACK_STOP);
        h4test::pump_until(
            [&] {
                if (finished(d)) return true;
                const bool preparing = dlgtest::text_of(d, IDC_PACK_CURRENT).find(L"准备中") != std::wstring::npos;
                if ((preparing || count_files(out) > 0) && qvltest::mouse_click(stop)) {
                    clicked_at = GetTickCount64();
                    clicked_preparing = preparing;
                }
                return clicked_at != 0;
            },
            100000);
        h4test::pump_until([&] { return finished(d); }, 100000);
        ended_at = GetTickCount64();
        seen = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }};
    rezui::run_extract_dialog(w.hwnd(), archive, out);
    ASSERT_NE(clicked_at, 0u) << "终止 was never clicked: " << rez::to_utf8(seen.log);
    RecordProperty("stop_end_ms", std::to_string(ended_at - clicked_at));
    std::printf("stop_end_ms: %llu ms (clicked while %s)\n", ended_at - clicked_at,
                clicked_preparing ? "preparing" : "writing");
    ASSERT_FALSE(h4test::boxes.empty());
    EXPECT_EQ(h4test::boxes[0].caption, L"终止确认");
    EXPECT_LT(count_files(out), kTwins);
    EXPECT_EQ(seen.current, L"当前解压文件：已终止");
    EXPECT_NE(seen.log.find(L"[终止] 解压已取消。"), std::wstring::npos)
        << rez::to_utf8(seen.log.substr(seen.log.size() > 600 ? seen.log.size() - 600 : 0));
    wait_for_main_window_idle();
}

namespace {

// A rate in bytes a second, as sizes are written elsewhere ("速率：12.5 MB/秒").
bool is_byte_rate(const std::wstring& text) {
    if (text.rfind(L"速率：", 0) != 0 || text.size() < 2 || text.compare(text.size() - 2, 2, L"/秒") != 0)
        return false;
    for (const wchar_t* unit : {L" 字节/秒", L" KB/秒", L" MB/秒", L" GB/秒"}) {
        if (text.find(unit) != std::wstring::npos) return counter_value(text) > 0;
    }
    return false;
}

// Runs the dialog that open() starts on one large file, with a real click on 终止 and then on 是
// once the bar stands between low and high and the rate has been measured; what it showed at
// its end.
Seen stop_inside_one_large_file(const std::function<void()>& open, int low, int high) {
    auto bar = [](HWND d) { return static_cast<int>(SendDlgItemMessageW(d, IDC_PACK_PROGRESS, PBM_GETPOS, 0, 0)); };
    Seen end;
    dlgtest::opened.clear();
    dlgtest::scripts = {[&](HWND d) {
        SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(d);
        StopClicker::start(
            d,
            [d, bar, low, high] {
                return bar(d) > low && bar(d) < high && dlgtest::text_of(d, IDC_PACK_RATE) != L"速率：—";
            },
            [d, bar] { return bar(d); });
        h4test::pump_until([&] { return finished(d) || StopClicker::step == 3; }, 150000);
        h4test::pump_until([&] { return finished(d); }, 60000);
        end = read_dialog(d);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }};
    open();
    return end;
}

}  // namespace

// One large file packed, and one large member extracted: the bar, the rate and the time left
// move while it is written (by its bytes, since no file is done), and a real click on 终止
// then 是 stops the job inside it (it waits inside the file while the question is up). The
// stopped pack leaves no archive and no temporary file, the stopped extraction no part of
// the member; neither counts the file it stopped in as done. The pack and the extraction are
// a test case each.
class OneLargeFile {
public:
    OneLargeFile() { EXPECT_TRUE(qvltest::make_sized_file(big, uint64_t{64} << 20)); }
    ~OneLargeFile() { rez::set_job_chunk_bytes(0); }
    // The main window up and the dialogs real. Small chunks: the file is many steps long and
    // takes seconds, so the rate is measured and the click lands inside it.
    void window_up() {
        rez::set_job_chunk_bytes(128);
        ShowWindow(w.hwnd(), SW_SHOWNORMAL);
        rezui::raise_window(w.hwnd());
        dlgtest::drive({});
        rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
        rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
    }
    qvltest::ScratchDir dir{L"packdlgbig"};
    const std::wstring big = dir / L"big.bin";
    h4test::MainWindow w;
};

TEST(PackDialog, StopClicksInsideOneLargeFileStopThePackThereAndBarAndRateFollowItsBytes) {
    OneLargeFile f;
    const std::wstring archive = rezui::default_pack_output({f.big});
    f.window_up();
    // The file is the bar's 55-85.
    const Seen packed = stop_inside_one_large_file([&] { rezui::run_pack_dialog(f.w.hwnd(), {f.big}); }, 56, 80);
    ASSERT_EQ(StopClicker::step, 3) << "no rate inside the file: " << rez::to_utf8(packed.rate) << "\n"
                                    << rez::to_utf8(packed.log);
    EXPECT_TRUE(is_byte_rate(StopClicker::rate_before)) << rez::to_utf8(StopClicker::rate_before);
    EXPECT_NE(StopClicker::time_left_before, L"剩余时间：—");
    // The job stood inside the file while the question was up, and was still inside it at 是.
    EXPECT_EQ(StopClicker::written_when_asked, StopClicker::written_at_yes);
    EXPECT_LT(StopClicker::written_at_yes, 85);
    EXPECT_NE(packed.log.find(L"[终止] 压缩已取消。"), std::wstring::npos) << rez::to_utf8(packed.log);
    EXPECT_EQ(packed.log.find(L"[完成]"), std::wstring::npos);
    EXPECT_EQ(packed.current, L"当前压缩文件：已终止");
    // The counter counts files written whole: the one stopped in is not one of them.
    EXPECT_EQ(packed.count, L"写入数：0 / 1");
    EXPECT_FALSE(rez::file_exists(archive));
    EXPECT_FALSE(leftover_temp_files(f.dir.path()));
    wait_for_main_window_idle();
}

TEST(PackDialog, StopClicksInsideOneLargeMemberStopTheExtractionThereAndBarAndRateFollowItsBytes) {
    OneLargeFile f;
    const std::wstring stored = f.dir / L"stored.rez";
    std::wstring err;
    ASSERT_TRUE(rezui::pack_impl({f.big}, stored, err, {})) << rez::to_utf8(err);
    f.window_up();
    // The file is the whole bar.
    const std::wstring out = f.dir / L"out";
    const Seen extracted =
        stop_inside_one_large_file([&] { rezui::run_extract_dialog(f.w.hwnd(), stored, out); }, 2, 80);
    ASSERT_EQ(StopClicker::step, 3) << "no rate inside the file: " << rez::to_utf8(extracted.rate) << "\n"
                                    << rez::to_utf8(extracted.log);
    EXPECT_TRUE(is_byte_rate(StopClicker::rate_before)) << rez::to_utf8(StopClicker::rate_before);
    EXPECT_NE(StopClicker::time_left_before, L"剩余时间：—");
    EXPECT_EQ(StopClicker::written_when_asked, StopClicker::written_at_yes);
    EXPECT_NE(extracted.log.find(L"[终止] 解压已取消。"), std::wstring::npos) << rez::to_utf8(extracted.log);
    EXPECT_EQ(extracted.log.find(L"[完成]"), std::wstring::npos);
    EXPECT_EQ(extracted.current, L"当前解压文件：已终止");
    EXPECT_EQ(extracted.count, L"解压数：0 / 1");
    EXPECT_EQ(extracted.bar, 0);
    EXPECT_EQ(count_files(out), 0);
    wait_for_main_window_idle();
}

TEST(PackDialog, TimeLeftRoundsEachPart) {
    const struct {
        double seconds;
        const wchar_t* text;
    } cases[] = {
        {12.4, L"剩余时间：12 秒"},
        {59.4, L"剩余时间：59 秒"},
        {100, L"剩余时间：2 分 40 秒"},
        {3599, L"剩余时间：60 分 59 秒"},
        {5400, L"剩余时间：2 时 30 分"},
    };
    for (const auto& c : cases) EXPECT_EQ(rezui::remaining_time_text(c.seconds), c.text) << c.seconds;
}

namespace {

// The log box as the display shows it, frame by frame: each frame is cut into the box's
// text lines and judged there. The lines of a pack's log all differ, and only the bottom of
// the box may be blank, so a frame showing a line twice, or a blank line with text below
// it, shows the box caught half way through an append. The window system may push the
// program's drawing to the display whenever the program is not inside a drawing call, so a
// frame is taken each time the box is done with a message: the drawing is pushed to the
// display there and then, and read back from it. Never inside one of the box's messages,
// where a paint may be in flight.
class LogFrames {
public:
    explicit LogFrames(HWND box) : box_(box) {
        RECT format{};
        SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        top_ = format.top;
        HDC dc = GetDC(box);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        line_ = metrics.tmHeight + metrics.tmExternalLeading;
        watching_ = SetWindowSubclass(box_, watch, 0, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    }
    ~LogFrames() { finish(); }
    void finish() {
        if (watching_) RemoveWindowSubclass(box_, watch, 0);
        watching_ = false;
    }
    int frames() const { return frames_; }
    int torn() const { return torn_; }
    int scrolled() const { return scrolled_; }

private:
    static LRESULT CALLBACK watch(HWND box, UINT message, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
        auto* frames = reinterpret_cast<LogFrames*>(self);
        if (frames->taking_) return DefSubclassProc(box, message, wp, lp);  // our own look at the box
        ++frames->depth_;
        const LRESULT result = DefSubclassProc(box, message, wp, lp);
        if (--frames->depth_ == 0) frames->take();
        return result;
    }

    void take() {
        taking_ = true;
        judge(capture());
        taking_ = false;
    }

    // The box as the screen shows it; nothing while another window lies over any of it (a
    // window of the program or the desktop's), since a frame of that is not the box's.
    std::vector<uint32_t> capture() {
        RECT rc{};
        GetClientRect(box_, &rc);
        MapWindowPoints(box_, nullptr, reinterpret_cast<POINT*>(&rc), 2);
        const auto uncovered = [&] {
            for (LONG x : {rc.left, (rc.left + rc.right) / 2, rc.right - 1})
                for (LONG y : {rc.top, (rc.top + rc.bottom) / 2, rc.bottom - 1})
                    if (WindowFromPoint(POINT{x, y}) != box_) return false;
            return true;
        };
        if (!uncovered()) return {};
        width_ = rc.right - rc.left;
        height_ = rc.bottom - rc.top;
        std::vector<uint32_t> pixels = appprobe::displayed_pixels(rc);
        if (!uncovered()) return {};
        return pixels;
    }

    void judge(const std::vector<uint32_t>& pixels) {
        if (line_ <= 0 || pixels.empty()) return;
        std::map<uint32_t, int> seen;  // the box's own colour is the one most of it shows
        for (uint32_t p : pixels) ++seen[p];
        const uint32_t background =
            std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
                ->first;
        std::vector<std::vector<uint32_t>> lines;
        std::vector<bool> blank;
        for (int y = top_; y + line_ <= height_; y += line_) {
            std::vector<uint32_t> band(pixels.begin() + static_cast<ptrdiff_t>(y) * width_,
                                       pixels.begin() + static_cast<ptrdiff_t>(y + line_) * width_);
            blank.push_back(std::all_of(band.begin(), band.end(), [&](uint32_t p) { return p == background; }));
            lines.push_back(std::move(band));
        }
        ++frames_;
        bool bad = false;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (blank[i] && !blank[i + 1]) bad = true;  // a gap with text below it
            for (size_t j = i + 1; j < lines.size(); ++j)
                if (!blank[i] && lines[i] == lines[j]) bad = true;  // a line twice
        }
        if (bad) ++torn_;
        // A full box: text down to the line above the caret's empty last line.
        if (lines.size() >= 2 && !blank[lines.size() - 2]) ++scrolled_;
    }

    HWND box_;
    bool watching_ = false, taking_ = false;
    int depth_ = 0;  // of the box's messages, one inside another
    int top_ = 0, line_ = 0, width_ = 0, height_ = 0;
    int frames_ = 0, torn_ = 0, scrolled_ = 0;
};

}  // namespace

// A pack of 20,000 small files followed frame by frame, as a person watching the dialog sees
// it: the log never shows a line twice, nor a blank line between its lines. The dialog is
// kept in the foreground, where no other test's window covers it.
TEST(PackDialog, ThePackLogInTheForegroundShowsWholeLinesInEveryFrame) {
    const std::wstring many = qvltest::fixture(L"app\\small_files\\many");
    ASSERT_TRUE(rez::file_exists(many + L"\\f19999.txt"));
    const std::wstring archive = rezui::default_pack_output({many});
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOWNORMAL);
    dlgtest::drive({});
    rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
    rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
    int frames = 0, torn = 0, scrolled = 0;
    dlgtest::scripts = {[&](HWND d) {
        SetWindowPos(d, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(d);
        RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        LogFrames watched(GetDlgItem(d, IDC_PACK_LOG));
        h4test::pump_until([&] { return finished(d); }, 170000);
        watched.finish();
        frames = watched.frames();
        torn = watched.torn();
        scrolled = watched.scrolled();
        dlgtest::click(d, IDC_PACK_CLOSE);
    }};
    rezui::run_pack_dialog(w.hwnd(), {many});
    DeleteFileW(archive.c_str());
    EXPECT_GT(scrolled, 20) << "frames: " << frames;
    EXPECT_EQ(torn, 0) << "of " << frames << " frames";
    wait_for_main_window_idle();
}

namespace {

// A window as it has drawn itself, frame and all (what the display shows of it once the
// window system has caught up with it).
std::vector<uint32_t> window_pixels(HWND window) {
    RECT rc{};
    GetWindowRect(window, &rc);
    HDC dc = GetWindowDC(window);
    std::vector<uint32_t> pixels = appprobe::pixels_of(dc, 0, 0, rc.right - rc.left, rc.bottom - rc.top);
    ReleaseDC(window, dc);
    return pixels;
}

}  // namespace

// Lines that reach a job's log while another window lies over the dialog are on the screen
// once that window is gone, as a repaint of the box draws them, without a click on the box.
// The window system puts the uncovered dialog back on the display when it gets to it, which a
// loaded machine may take a while to do: the screen is read once it shows the box as the box
// has drawn itself. Read from the screen, so it runs where no other test's window can cover it.
TEST(PackDialog, LinesLoggedWhileTheDialogInTheForegroundWasCoveredShowOnceItIsUncovered) {
    qvltest::ScratchDir dir(L"packdlg");
    const std::wstring archive = small_rez(dir, L"covered", "under the cover");
    h4test::MainWindow w;
    dlgtest::drive({});
    rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
    // Over the whole screen before the dialog comes up, so every line arrives under it.
    HWND cover = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(cover);
    UpdateWindow(cover);
    std::wstring log;
    std::vector<uint32_t> shown, repainted;
    bool painted = false;
    dlgtest::scripts = {[&](HWND d) {
        h4test::pump_until([&] { return finished(d); }, 50000);
        const HWND box = GetDlgItem(d, IDC_PACK_LOG);
        log = dlgtest::text_of(d, IDC_PACK_LOG);
        DestroyWindow(cover);
        rezui::raise_window(d);
        h4test::pump();  // the dialog's paints
        RECT rc{};
        GetWindowRect(box, &rc);
        painted = h4test::pump_until([&] { return appprobe::displayed_pixels(rc) == window_pixels(box); }, 30000);
        shown = appprobe::displayed_pixels(rc);
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
        repainted = appprobe::displayed_pixels(rc);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }};
    rezui::run_extract_dialog(w.hwnd(), archive, dir / L"out");
    EXPECT_NE(log.find(L"[完成]"), std::wstring::npos) << rez::to_utf8(log);
    EXPECT_TRUE(painted) << "the display never showed the box once the cover was gone";
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(std::count(repainted.begin(), repainted.end(), repainted.front()),
              static_cast<ptrdiff_t>(repainted.size()));  // the lines are drawn
    EXPECT_TRUE(shown == repainted);
    wait_for_main_window_idle();
}

// A pack of 20,000 small files watched frame by frame: the counts, bar and time left follow
// the files written, and once every file is written the archive's end is a phase of its own,
// named, logged and never shown as done (no "剩余时间：0 秒", no full bar) until the archive
// is in place; at the end the dialog says so.
TEST(PackDialog, CountsAndTimeLeftFollowTheWorkToTheArchiveInPlaceOf20000SmallFiles) {
    const std::wstring many = qvltest::fixture(L"app\\small_files\\many");
    ASSERT_TRUE(rez::file_exists(many + L"\\f19999.txt"));
    const std::wstring archive = rezui::default_pack_output({many});
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOWNORMAL);
    dlgtest::drive({});
    rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
    struct Frame {
        std::wstring current, count, remaining, time_left;
        int bar;
    };
    std::vector<Frame> frames;
    Seen end;
    bool placed_at_end = false;
    dlgtest::scripts = {[&](HWND d) {
        h4test::pump_until(
            [&] {
                const Frame f{dlgtest::text_of(d, IDC_PACK_CURRENT), dlgtest::text_of(d, IDC_PACK_COUNT),
                              dlgtest::text_of(d, IDC_PACK_REMAINING), dlgtest::text_of(d, IDC_PACK_TIME_LEFT),
                              static_cast<int>(SendDlgItemMessageW(d, IDC_PACK_PROGRESS, PBM_GETPOS, 0, 0))};
                if (frames.empty() || frames.back().count != f.count || frames.back().current != f.current ||
                    frames.back().time_left != f.time_left)
                    frames.push_back(f);
                return finished(d);
            },
            170000);
        end = read_dialog(d);
        placed_at_end = rez::file_exists(archive);
        dlgtest::click(d, IDC_PACK_CLOSE);
    }};
    rezui::run_pack_dialog(w.hwnd(), {many});
    wait_for_main_window_idle();
    DeleteFileW(archive.c_str());
    std::set<int> counts;
    for (const Frame& f : frames) {
        if (f.count.rfind(L"写入数：", 0) != 0) continue;
        const int n = counter_value(f.count);
        counts.insert(n);
        EXPECT_EQ(f.remaining, L"剩余项目：" + std::to_wstring(20000 - n));
        // Small files: the bar is the share of files written, give or take the rounding.
        EXPECT_LE(f.bar, n * 100 / 20000 + 1) << rez::to_utf8(f.count);
        EXPECT_LT(f.bar, 100);
        if (n < 20000) continue;
        EXPECT_EQ(f.current, L"当前操作：正在写入目录并放置归档…");
        EXPECT_EQ(f.time_left, L"剩余时间：—");
    }
    EXPECT_GE(counts.size(), 3u) << "frames: " << frames.size();
    const size_t finishing = end.log.find(L"[信息] 已写入全部 20000 个文件，正在写入目录并放置归档…\r\n");
    EXPECT_NE(finishing, std::wstring::npos) << rez::to_utf8(end.log.substr(end.log.size() > 400 ? end.log.size() - 400 : 0));
    EXPECT_LT(finishing, end.log.find(L"[完成]"));
    EXPECT_TRUE(placed_at_end);
    EXPECT_EQ(end.current, L"当前压缩文件：完成");
    EXPECT_EQ(end.count, L"压缩数：完成");
    EXPECT_EQ(end.remaining, L"剩余项目：0");
    EXPECT_EQ(end.bar, 100);
}
