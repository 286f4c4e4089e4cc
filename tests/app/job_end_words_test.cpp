// Jobs that end in a way the user did not watch still say how they ended: a folder search
// counts the archives it could not read and logs why, and a pack dialog closed by its close
// box while its job runs leaves the stop in the main window's log and status bar.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/tools/pack/pack_dialog.h"
#include "app/tools/pack/pack_job.h"
#include "app/tools/search/search_window.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "search_test_support.h"
#include "test_support.h"

TEST(JobEndWords, AFolderSearchCountsTheArchivesItCouldNotReadAndLogsWhy) {
    qvltest::ScratchDir dir(L"unread");
    stest::make_rez(dir / L"good.rez", {{"", L"hit.txt", "x"}, {"", L"hit2.txt", "y"}});
    ASSERT_TRUE(qvltest::write_text(dir / L"broken.rez", "not an archive"));
    ASSERT_TRUE(qvltest::write_text(dir / L"empty.rez", ""));
    h4test::MainWindow w;
    rezui::show_search_window(w.hwnd());
    HWND s = rezui::current_modeless_dialog;
    ASSERT_TRUE(s);
    TabCtrl_SetCurFocus(GetDlgItem(s, IDC_SEARCH_TABS), 2);
    h4test::pump();
    h4test::folder_answers = {dir.path()};
    SendMessageW(GetDlgItem(s, IDC_S2_BROWSE), BM_CLICK, 0, 0);
    // The folder is scanned on a thread of its own.
    ASSERT_TRUE(h4test::pump_until([&] { return IsWindowEnabled(GetDlgItem(s, IDC_S2_BROWSE)) != FALSE; }));
    SetDlgItemTextW(s, IDC_S2_KEYWORD, L"hit");
    SendMessageW(GetDlgItem(s, IDC_S2_FIND), BM_CLICK, 0, 0);
    ASSERT_TRUE(h4test::pump_until([&] { return IsWindowEnabled(GetDlgItem(s, IDC_S2_FIND)) != FALSE; }));
    h4test::pump();
    EXPECT_EQ(rezui::get_window_text(GetDlgItem(s, IDC_S2_STATUS)),
              L"搜索完成，在 3 个文件中找到 2 个结果，2 个文件无法读取（原因见日志）");
    for (const wchar_t* name : {L"broken.rez", L"empty.rez"})
        EXPECT_TRUE(h4test::log_has(L"搜索：无法读取 " + (dir / name) + L"：")) << rez::to_utf8(h4test::log_text());
    EXPECT_FALSE(h4test::log_has(L"无法读取 " + (dir / L"good.rez")));
    SendMessageW(s, WM_CLOSE, 0, 0);
    h4test::pump();
}

TEST(JobEndWords, APackDialogClosedByItsCloseBoxLeavesTheStopInTheMainWindow) {
    qvltest::ScratchDir dir(L"closebox");
    const std::wstring folder = dir / L"src";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(qvltest::write_text(folder + L"\\f" + std::to_wstring(i) + L".txt", "x"));
    h4test::MainWindow w;
    h4test::box_answer = IDYES;
    // The job waits at its first step: the close box meets it running.
    rezui::hold_pack_job(true);
    dlgtest::drive({[&](HWND d) {
        h4test::pump_until([&] {
            const std::wstring name = dlgtest::text_of(d, IDC_PACK_NAME);
            return name.rfind(L"压缩文件名：", 0) == 0 && name != L"压缩文件名：—";
        });
        SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    }});
    rezui::run_pack_dialog(w.hwnd(), {folder});
    rezui::hold_pack_job(false);
    ASSERT_FALSE(h4test::boxes.empty());
    EXPECT_EQ(h4test::boxes[0].text, L"正在压缩中，确定要关闭窗口吗？");
    EXPECT_FALSE(dlgtest::gave_up);
    const std::wstring line = L"压缩已终止：" + (dir / L"src.rez");
    EXPECT_TRUE(h4test::log_has(line)) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(h4test::status_part(0), line);
    EXPECT_FALSE(rez::file_exists(dir / L"src.rez"));
}
