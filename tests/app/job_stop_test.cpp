// The main window's Stop during a job of many small files, clicked with the mouse: it is
// answered at once, however fast the job reports, and the job writes no file after it.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive/zip/zip_writer.h"
#include "main_window_fixture.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

constexpr int kFiles = 20000;

// An archive of kFiles one-byte members, written by the program's own ZIP or 7z writer.
std::wstring many_member_archive(const qvltest::ScratchDir& dir, const std::string& ext) {
    std::vector<rez::ArchiveItem> items;
    for (int i = 0; i < kFiles; ++i) items.push_back({"f" + std::to_string(100000 + i) + ".txt", {'x'}});
    const std::wstring path = dir / (L"many." + rez::from_utf8(ext));
    std::wstring err;
    const bool made = ext == "zip" ? rez::zip_create(path, rez::PlaceRule::own_file(), items, L"", err) : rez::sevenzip_create(path, rez::PlaceRule::own_file(), items, L"", err);
    EXPECT_TRUE(made) << rez::to_utf8(err);
    return path;
}

// The files decoded ahead of the writer (and the decoder waiting for room behind them) are
// let go at the stop, not written.
TEST(MainWindowStop, StopClicksEndAnExtractionOfManyFilesBeforeItsNextFile) {
    for (const std::string ext : {"zip", "7z"}) {
        SCOPED_TRACE(ext);
        qvltest::ScratchDir dir(L"stop_many_" + rez::from_utf8(ext));
        const std::wstring archive = many_member_archive(dir, ext), out = dir / L"out";
        h4test::MainWindow w;
        ShowWindow(w.hwnd(), SW_SHOWNORMAL);
        SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(w.hwnd());
        ASSERT_TRUE(h4test::open_and_wait(archive));
        stopclick::Answer answer(w.hwnd(), IDM_STOP, out);
        h4test::folder_answers = {out};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(rezui::app.busy);
        stopclick::ClickWhen clicker([out] { return stopclick::file_count(out) >= 300; },
                                     [] { return rezui::app.cancel_button; });
        ASSERT_TRUE(h4test::wait_idle());
        clicker.join();
        const ULONGLONG clicked = clicker.clicked_at.load(), answered = stopclick::Answer::at.load();
        const long long files_then = stopclick::Answer::files.load();
        const size_t files_now = stopclick::file_count(out);
        ASSERT_NE(clicked, 0u) << "the click did not go in";
        ASSERT_NE(answered, 0u) << "the click was never handled";
        EXPECT_LT(answered - clicked, 3000u) << "the click waited for the job";
        EXPECT_LT(files_now, static_cast<size_t>(kFiles));
        EXPECT_LE(static_cast<long long>(files_now), files_then + 1) << "files written after the answer";
    }
}

// The number in "正在解压 (k/n) ..." of the progress line; -1 when the line is another.
long files_in_progress_line(const std::wstring& line, size_t total) {
    const std::wstring head = L"正在解压 (";
    const std::wstring tail = L"/" + std::to_wstring(total) + L") ";
    const size_t slash = line.find(tail);
    if (line.rfind(head, 0) != 0 || slash == std::wstring::npos) return -1;
    return std::stol(line.substr(head.size(), slash - head.size()));
}

// An extraction of 20,000 files paused and stopped with the mouse says how many it wrote, in
// the log and the status bar, as do one that finished and one that failed; while it runs, the
// progress line counts the files up.
TEST(MainWindowStop, PauseAndStopClicksLeaveTheCountsOfAnExtractionOf20000Files) {
    qvltest::ScratchDir dir(L"stop_counts");
    const std::wstring archive = many_member_archive(dir, "zip"), out = dir / L"out";
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOWNORMAL);
    SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    rezui::raise_window(w.hwnd());
    ASSERT_TRUE(h4test::open_and_wait(archive));
    HWND progress_line = GetDlgItem(w.hwnd(), IDC_PROGRESS_TEXT);
    h4test::folder_answers = {out};
    w.command(IDM_EXTRACT_ALL);
    ASSERT_TRUE(rezui::app.busy);
    long seen = 0;
    for (size_t at_least : {100u, 300u}) {
        // The line follows a few times a second, not at every file.
        ASSERT_TRUE(h4test::pump_until([&] {
            return stopclick::file_count(out) >= at_least &&
                   files_in_progress_line(rezui::get_window_text(progress_line), kFiles) > seen;
        }));
        const long k = files_in_progress_line(rezui::get_window_text(progress_line), kFiles);
        EXPECT_GT(k, seen) << rez::to_utf8(rezui::get_window_text(progress_line));
        seen = k;
    }
    ASSERT_TRUE(qvltest::mouse_click(rezui::app.pause_button));
    ASSERT_TRUE(h4test::pump_until([] { return IsWindowEnabled(rezui::app.resume_button) != FALSE; }));
    ASSERT_TRUE(qvltest::mouse_click(rezui::app.cancel_button));
    ASSERT_TRUE(h4test::wait_idle());
    const std::wstring counts = L"已解压 " + std::to_wstring(stopclick::file_count(out)) + L" / 20000 个文件";
    EXPECT_LT(stopclick::file_count(out), static_cast<size_t>(kFiles));
    EXPECT_TRUE(h4test::log_has(L"操作已取消。" + counts)) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(h4test::status_part(0).rfind(L"已取消（" + counts + L"）", 0), 0u) << rez::to_utf8(h4test::status_part(0));

    // Finished, and failed (a file of the user's holds the name of the archive's folder).
    std::wstring err;
    const std::wstring small = dir / L"small.zip";
    ASSERT_TRUE(rez::zip_create(small, rez::PlaceRule::own_file(), {{"a.txt", {'a'}}, {"b.txt", {'b'}}, {"sub/c.txt", {'c'}}}, L"", err));
    ASSERT_TRUE(h4test::open_and_wait(small));
    const std::wstring done = dir / L"done", blocked = dir / L"blocked";
    CreateDirectoryW(blocked.c_str(), nullptr);
    ASSERT_TRUE(qvltest::write_text(blocked + L"\\sub", "user's"));
    h4test::folder_answers = {done};
    h4test::click_toolbar(IDM_EXTRACT_ALL);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::log_has(L"解压完成: " + done + L"（已解压 3 / 3 个文件）")) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(h4test::status_part(0).rfind(L"解压完成（已解压 3 / 3 个文件）", 0), 0u)
        << rez::to_utf8(h4test::status_part(0));
    h4test::folder_answers = {blocked};
    h4test::click_toolbar(IDM_EXTRACT_ALL);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::log_has(L"（已解压 2 / 3 个文件）")) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(h4test::status_part(0).rfind(L"解压失败（已解压 2 / 3 个文件）", 0), 0u)
        << rez::to_utf8(h4test::status_part(0));
}

}  // namespace
