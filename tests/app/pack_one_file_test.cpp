// "压缩单文件" from the main window's menu: the archive it writes is never the open one, and
// it is written by a job of the main window that a click on 停止 ends inside the file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "archive/job_chunk.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "pack_cases.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

TEST(PackOneFile, TheOpenArchiveIsRefusedAsTargetAndStaysReadable) {
    qvltest::ScratchDir dir(L"packone");
    rez::uppercase_rez_names = false;
    h4test::MainWindow w;
    const std::wstring open = h4test::make_small_rez(dir, L"open.rez");
    ASSERT_TRUE(h4test::open_and_wait(open));
    const std::vector<uint8_t> before = qvltest::bytes_of(open);
    const std::wstring single = dir / L"single.txt";
    ASSERT_TRUE(qvltest::write_text(single, "a file packed on its own"));

    h4test::open_answer = single;
    // The same file under another spelling of its name.
    std::wstring shouted = open;
    for (auto& c : shouted) c = static_cast<wchar_t>(towupper(c));
    h4test::save_answer = shouted;
    w.command(IDM_PACK_ONE);
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"错误");
    EXPECT_NE(h4test::boxes[0].text.find(L"当前打开的压缩包"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
    EXPECT_EQ(qvltest::bytes_of(open), before);
    std::vector<uint8_t> data;
    std::wstring err;
    const rez::Entry* readme = rezui::app.archive.find_entry_const("readme.txt");
    ASSERT_NE(readme, nullptr);
    ASSERT_TRUE(rezui::app.archive.read_entry_data(*readme, data, err)) << rez::to_utf8(err);
    EXPECT_EQ(std::string(data.begin(), data.end()), "hello");

    // Another target is written as before.
    h4test::boxes.clear();
    h4test::save_answer = dir / L"single.rez";
    w.command(IDM_PACK_ONE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::boxes.empty());
    rez::RezFile packed;
    ASSERT_TRUE(rez::RezFile::open(dir / L"single.rez", packed, err)) << rez::to_utf8(err);
    EXPECT_NE(packed.find_entry_const("single.txt"), nullptr);
}

// 压缩单文件 is a job of the main window: the command returns with the job under way and the
// bar naming the file, a click on 停止 inside the file is answered at once and leaves neither
// archive nor temporary file; let run, it writes the archive and says so in the status bar.
TEST(PackOneFileClicks, StopInsideTheFileLeavesNothingAndTheEndIsTold) {
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    qvltest::ScratchDir dir(L"stop_single");
    const std::wstring source = dir / L"big.bin", target = dir / L"single.rez";
    ASSERT_TRUE(qvltest::make_sized_file(source, uint64_t{128} << 20));
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOWNORMAL);
    SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    rezui::raise_window(w.hwnd());
    h4test::open_answer = source;
    h4test::save_answer = target;
    // Small chunks: the file is many steps long, and the click lands inside it.
    rez::set_job_chunk_bytes(128);
    {
        stopclick::Answer answer(w.hwnd(), IDM_STOP, L"");
        w.command(IDM_PACK_ONE);
        ASSERT_TRUE(rezui::app.busy) << "the pack ran on the interface thread";
        HWND progress = GetDlgItem(w.hwnd(), IDC_PROGRESS_TEXT);
        stopclick::ClickWhen clicker(
            [progress] {
                const int bar = static_cast<int>(SendMessageW(rezui::app.progress_bar, PBM_GETPOS, 0, 0));
                return bar > 5 && bar < 60 &&
                       rezui::get_window_text(progress).find(L"正在压缩: big.bin") != std::wstring::npos;
            },
            [] { return rezui::app.cancel_button; });
        ASSERT_TRUE(h4test::wait_idle());
        clicker.join();
        const ULONGLONG clicked = clicker.clicked_at.load(), answered = stopclick::Answer::at.load();
        ASSERT_NE(clicked, 0u) << "the click did not go in";
        ASSERT_NE(answered, 0u) << "the click was never handled";
        EXPECT_LT(answered - clicked, 3000u) << "the click waited for the job";
    }
    EXPECT_TRUE(h4test::log_has(L"操作已取消。")) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(qvltest::folder_names(dir.path()), std::vector<std::wstring>{L"big.bin"});

    rez::set_job_chunk_bytes(0);
    rezui::app.cancel = false;
    h4test::open_answer = dir / L"small.bin";
    ASSERT_TRUE(qvltest::write_text(h4test::open_answer, "small"));
    w.command(IDM_PACK_ONE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(h4test::status_part(0).rfind(L"已压缩单文件: " + target + L"  |  ", 0), 0u)
        << rez::to_utf8(h4test::status_part(0));
    rez::RezFile packed;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(target, packed, err)) << rez::to_utf8(err);
    ASSERT_EQ(packed.root.children.size(), 1u);
    EXPECT_EQ(rez::to_lower_ascii(packed.root.children[0].name_with_ext()), "small.bin");
    EXPECT_EQ(packed.root.children[0].size, 5u);

    // A failure is told in a box titled 错误, with the cause; the user's file stays.
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::vector<uint8_t> before = qvltest::bytes_of(target);
    h4test::boxes.clear();
    w.command(IDM_PACK_ONE);
    ASSERT_TRUE(h4test::wait_idle());
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"错误");
    EXPECT_EQ(h4test::boxes[0].text, L"文件为只读，未作任何修改: " + target);
    EXPECT_EQ(qvltest::bytes_of(target), before);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The packing cases one file meets, packed by the menu command as the user runs it: what the
// user was told is the road's outcome, a stop is 停止 given while the bar is inside the file.
TEST(PackOneFile, TheTableOfPackingCases) {
    h4test::MainWindow w;
    const packcases::Road through_the_menu = [&w](const std::vector<std::wstring>& sources, const std::wstring& target,
                                                  int, const std::wstring& stop_in) {
        h4test::boxes.clear();
        h4test::open_answer = sources.front();
        h4test::save_answer = target;
        w.command(IDM_PACK_ONE);
        packcases::RoadRun run;
        const bool stopped = h4test::wait_idle_stopping(!stop_in.empty(), run.percents);
        for (const h4test::Box& box : h4test::boxes) run.error += box.text;
        if (stopped && run.error.empty()) run.error = rez::kPackStopped;
        run.ok = run.error.empty();
        return run;
    };
    packcases::run_pack_cases(through_the_menu, {0}, L"packone_cases", true);
}

}  // namespace
