// What the window's boxes and lists are given is bounded: a comment of one line of tens of
// thousands of characters, a text entry of one such line and a table of 100,001 columns are
// shown folded or cut, with a word that says so, and the window answers at once. Each case
// waits for the state the user waits for (the comment shown, the preview shown) and notes how
// long the window took to reach it; the goal itself is the benchmarks' (bench/).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser/preview_job.h"
#include "app/browser/preview_pane.h"
#include "archive/text/text_fit.h"
#include "archive/util.h"
#include "archive/zip/zip_writer.h"
#include "main_window_fixture.h"
#include "test_support.h"

namespace {

const wchar_t kFoldedWord[] = L"行超过 1024 个字符，已折行显示]";

// Milliseconds since start, noted beside the case's result.
void note_answer_time(const char* what, ULONGLONG start) {
    const ULONGLONG ms = GetTickCount64() - start;
    ::testing::Test::RecordProperty(what, std::to_string(ms));
    std::printf("%s: %llu ms\n", what, ms);
}

std::wstring longest_line(const std::wstring& text) {
    std::wstring longest;
    for (size_t at = 0;;) {
        const size_t end = text.find(L"\r\n", at);
        const std::wstring line = text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        if (line.size() > longest.size()) longest = line;
        if (end == std::wstring::npos) return longest;
        at = end + 2;
    }
}

// A ZIP comment of one 65,535-character line and a REZ comment of one line of 250,000: the
// open ends with the comment shown, folded, under the word that says so.
TEST(BoundedBoxes, ACommentOfOneLongLineIsShownFolded) {
    qvltest::ScratchDir dir(L"longcomment");
    const struct {
        const wchar_t* name;
        size_t length;
    } cases[] = {{L"c.zip", 65535}, {L"c.rez", 250000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.name));
        const std::wstring comment(c.length, L'c');
        const std::wstring path = dir / c.name;
        if (std::wstring(c.name).ends_with(L".zip")) {
            std::wstring err;
            ASSERT_TRUE(rez::zip_create(path, rez::PlaceRule::own_file(), {{"a.txt", {'a'}}}, comment, err)) << rez::to_utf8(err);
        } else {
            h4test::make_small_rez(dir, c.name, comment);
        }
        h4test::MainWindow w;
        const ULONGLONG start = GetTickCount64();
        ASSERT_TRUE(h4test::open_and_wait(path));
        note_answer_time("comment_open_ms", start);
        const std::wstring shown = rezui::get_window_text(rezui::app.comment_box);
        EXPECT_NE(shown.find(kFoldedWord), std::wstring::npos) << rez::to_utf8(shown.substr(0, 80));
        EXPECT_EQ(longest_line(shown).size(), rez::kBoxLineUnits);
        EXPECT_TRUE(IsWindowVisible(rezui::app.comment_box));
    }
}

// Enter on a text entry of one line of 65,536 'A' and on a CSV entry of two rows of 100,001
// fields: the text pane shows the line folded, the table the first 256 columns and a last row
// that says what it left out.
TEST(BoundedBoxesForeground, EnterOnALongLineOrAWideTableShowsThemBounded) {
    qvltest::ScratchDir dir(L"longpreview");
    std::string csv;
    for (int row = 0; row < 2; ++row) {
        for (int f = 0; f <= 100000; ++f) csv += (f ? "," : "") + std::to_string(row * 10 + f % 7);
        csv += "\r\n";
    }
    const std::wstring path = dir / L"long.zip";
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(path, rez::PlaceRule::own_file(),
                                {{"LINE.txt", std::vector<uint8_t>(65536, 'A')},
                                 {"WIDE.csv", std::vector<uint8_t>(csv.begin(), csv.end())}},
                                L"", err))
        << rez::to_utf8(err);
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    ASSERT_TRUE(h4test::open_and_wait(path));

    ASSERT_TRUE(h4test::select_first_row_named(L"LINE"));
    ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(h4test::type_keys(w.hwnd(), {VK_RETURN}));
    ASSERT_TRUE(h4test::pump_until([] { return !rezui::preview_pending() && !rezui::preview_text_feeding(); }));
    note_answer_time("long_line_preview_ms", start);
    const std::wstring text = rezui::get_window_text(rezui::app.preview_edit);
    EXPECT_EQ(text.rfind(L"[1 " + std::wstring(kFoldedWord), 0), 0u) << rez::to_utf8(text.substr(0, 80));
    EXPECT_EQ(longest_line(text), std::wstring(rez::kBoxLineUnits, L'A'));
    EXPECT_TRUE(IsWindowVisible(rezui::app.preview_edit));

    ASSERT_TRUE(h4test::select_first_row_named(L"WIDE"));
    start = GetTickCount64();
    ASSERT_TRUE(h4test::type_keys(w.hwnd(), {VK_RETURN}));
    ASSERT_TRUE(h4test::pump_until([] { return !rezui::preview_pending() && rezui::preview_is_table; }));
    note_answer_time("wide_table_preview_ms", start);
    HWND table = rezui::app.preview_table;
    HWND header = reinterpret_cast<HWND>(SendMessageW(table, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(rez::kBoxTableColumns));
    ASSERT_EQ(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0), 2);  // one row of data, the note
    wchar_t cell[200] = {};
    LVITEMW item{};
    item.pszText = cell;
    item.cchTextMax = 200;
    SendMessageW(table, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(cell, L"[表格过大：共 100001 列，仅显示前 256 列]");
    EXPECT_TRUE(IsWindowVisible(table));
}

}  // namespace
