#include "archive/text/text_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "archive/util.h"

namespace {

int chars(const std::wstring& text) { return static_cast<int>(text.size()); }

struct FitCase {
    const wchar_t* text;
    int width;
    const wchar_t* line;    // fit_text_line
    const wchar_t* middle;  // shorten_paths_in_middle
};

// Width counted in characters. The cause after a path, the text before it and the file
// name stay; folders go from the middle first, then the root, then the name's middle.
const FitCase kCases[] = {
    // Fits: as it is.
    {L"已打开：C:\\a\\b.rez", 40, L"已打开：C:\\a\\b.rez", L"已打开：C:\\a\\b.rez"},
    // Folders go, widest path first, whole folders at a time.
    {L"已打开：Z:\\games\\long folder\\data\\小文件.rez", 28, L"已打开：Z:\\…\\data\\小文件.rez",
     L"已打开：Z:\\…\\data\\小文件.rez"},
    // The root goes before the file name is touched.
    {L"已打开：Z:\\games\\long folder\\data\\小文件.rez", 14, L"已打开：…\\小文件.rez", L"已打开：Z:\\…\\小文件.rez"},
    // A cause after the path (": ") and a folder message's parts around it are kept.
    {L"无法写入 D:\\out\\deep\\deeper\\file.txt: 磁盘空间不足", 30, L"无法写入 D:\\…\\file.txt: 磁盘空间不足",
     L"无法写入 D:\\…\\file.txt: 磁盘空间不足"},
    {L"无法创建目录: Z:\\target\\sub\\dir（已有同名文件），2 个文件未解压: Z:\\target\\sub\\dir\\a.txt", 46,
     L"无法创建目录: Z:\\…\\dir（已有同名文件），2 个文件未解压: Z:\\…\\a.txt",
     L"无法创建目录: Z:\\…\\dir（已有同名文件），2 个文件未解压: Z:\\…\\a.txt"},
    // Too long even so: the name loses its middle and keeps its extension.
    {L"C:\\d\\abcdefghijklmnop.rez", 12, L"…\\abcde….rez", L"C:\\…\\abcdefghijklmnop.rez"},
    // Plain text loses its end.
    {L"这是一段没有路径的很长的文字", 8, L"这是一段没有路…", L"这是一段没有路径的很长的文字"},
    // A share keeps its server as root.
    {L"\\\\server\\share\\folder\\x.bin 已存在", 24, L"\\\\server\\…\\x.bin 已存在", L"\\\\server\\…\\x.bin 已存在"},
};

TEST(TextFit, PathsLoseTheirMiddleFirstAndKeepTheNameAndTheTextAround) {
    for (const FitCase& c : kCases) {
        const std::wstring line = rez::fit_text_line(c.text, c.width, chars);
        EXPECT_EQ(line, c.line) << rez::to_utf8(c.text);
        EXPECT_LE(chars(line), c.width) << rez::to_utf8(line);
        EXPECT_EQ(rez::shorten_paths_in_middle(c.text, c.width, chars), c.middle) << rez::to_utf8(c.text);
    }
}

// What a box is given: lines over the bound folded (or, in a table's cell, cut), line ends
// and short lines kept, a surrogate pair never split, and a word first when anything was.
TEST(BoxText, LongLinesAreFoldedOrCutAndSaySo) {
    const struct {
        std::wstring text;
        size_t max;
        bool fold;
        std::wstring bounded;
        size_t long_lines;
    } cases[] = {
        {L"short\r\nlines", 5, true, L"short\r\nlines", 0},
        {L"abcdefg", 3, true, L"abc\r\ndef\r\ng", 1},
        {L"ab\r\nabcdef\r\nx", 3, true, L"ab\r\nabc\r\ndef\r\nx", 1},
        {L"abcdef\nabcd\n", 4, true, L"abcd\r\nef\nabcd\n", 1},
        {L"abcdef\r\n\r\nabcdefgh", 4, false, L"abcd…\r\n\r\nabcd…", 2},
        {L"ab\U0001F600cd", 3, true, L"ab\r\n\U0001F600c\r\nd", 1},
        {L"", 4, true, L"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.text));
        size_t long_lines = 99;
        EXPECT_EQ(rez::bound_box_lines(c.text, c.max, c.fold, &long_lines), c.bounded);
        EXPECT_EQ(long_lines, c.long_lines);
    }

    // One line of 65,536 units: 64 lines of the bound, under a word that says so.
    const std::wstring boxed = rez::box_text(std::wstring(65536, L'A'));
    EXPECT_EQ(boxed.rfind(L"[1 行超过 1024 个字符，已折行显示]\r\n", 0), 0u) << rez::to_utf8(boxed.substr(0, 40));
    size_t longest = 0;
    for (size_t at = 0;;) {
        const size_t end = boxed.find(L"\r\n", at);
        longest = std::max(longest, (end == std::wstring::npos ? boxed.size() : end) - at);
        if (end == std::wstring::npos) break;
        at = end + 2;
    }
    EXPECT_EQ(longest, rez::kBoxLineUnits);
    EXPECT_EQ(rez::box_text(L"正常的注释\r\n第二行"), L"正常的注释\r\n第二行");
    EXPECT_EQ(rez::box_cell(std::wstring(2000, L'x')), std::wstring(1024, L'x') + L"…");

    // Tabs are laid out as spaces to the next stop; controls, format marks and lone halves of a
    // surrogate pair as their code, and a word says how many were. A pair stays a character.
    const struct {
        std::wstring text, visible;
        size_t coded;
    } visible[] = {
        {L"a\tb\t\tc\r\n\tx", L"a       b               c\r\n        x", 0},
        {L"12345678\t|", L"12345678        |", 0},
        {L"\u05D0\u200F!", L"\u05D0<U+200F>!", 1},
        {L"\x01\x7F\u00AD\u202E\u2066\uFEFF", L"<U+0001><U+007F><U+00AD><U+202E><U+2066><U+FEFF>", 6},
        {L"x\xD800y\xDC00", L"x<U+D800>y<U+DC00>", 2},
        {L"\U0001F600\U000E0041", L"\U0001F600<U+E0041>", 1},
        {L"中文\r\n", L"中文\r\n", 0},
    };
    for (const auto& c : visible) {
        SCOPED_TRACE(rez::to_utf8(c.visible));
        size_t coded = 99;
        EXPECT_EQ(rez::box_visible_text(c.text, &coded), c.visible);
        EXPECT_EQ(coded, c.coded);
    }
    EXPECT_EQ(rez::box_text(L"a\u200Fb\u200E"), L"[2 个控制或格式字符显示为其编码，如 <U+200F>]\r\na<U+200F>b<U+200E>");
    // 250,000 tabs on one line: spaces, in lines of the bound.
    const std::wstring tabs = rez::box_text(std::wstring(250000, L'\t'));
    EXPECT_EQ(tabs.find(L'\t'), std::wstring::npos);
    EXPECT_EQ(tabs.rfind(L"[1 行超过 1024 个字符，已折行显示]\r\n", 0), 0u);
    EXPECT_EQ(tabs.size(), 24u + 2000000u + 1953u * 2u);

    // The pieces a long text goes into a box in: about the same cost each, ending after a line
    // where one is near, never inside a pair; a script written right to left costs more.
    const std::wstring letters(10000, L'a');
    EXPECT_EQ(rez::box_piece_end(letters, 0, 4096), 4096u);
    EXPECT_EQ(rez::box_piece_end(letters, 8000, 4096), 10000u);
    EXPECT_EQ(rez::box_piece_end(std::wstring(100, L'a') + L"\n" + letters, 0, 4096), 101u);
    EXPECT_LT(rez::box_piece_end(std::wstring(10000, L'\u05D0'), 0, 4096), 4096u / 8);
    std::wstring pairs;
    for (int i = 0; i < 3000; ++i) pairs += L"\U0001F600";
    EXPECT_EQ(rez::box_piece_end(pairs, 0, 4097), 4096u);
    EXPECT_EQ(rez::box_piece_end(L"x", 1, 4096), 1u);

    // Where a box may wrap a line: after a run of blanks, between two codes and around East
    // Asian letters, never inside a word, a code, a run of blanks or a surrogate pair.
    const struct {
        const wchar_t* text;
        size_t at;
        bool wraps;
    } breaks[] = {
        {L"ab cd", 3, true},         {L"ab cd", 1, false},  {L"ab cd", 2, false},     {L"ab \tcd", 3, false},
        {L"ab \tcd", 4, true},       {L"ab", 0, false},     {L"ab", 2, false},        {L"中文", 1, true},
        {L"a中", 1, true},           {L"中a", 1, true},     {L"ab\U00020000", 2, true}, {L"ab\U00020000", 3, false},
        {L"\U00020000a", 2, true},   {L"\U0001F600a", 2, false}, {L"<U+200F><U+200F>", 8, true},
        {L"<U+200F><U+200F>", 4, false}, {L"a<b", 2, false},
    };
    for (const auto& b : breaks)
        EXPECT_EQ(rez::box_break_before(b.text, wcslen(b.text), b.at), b.wraps) << rez::to_utf8(b.text) << " at " << b.at;

    // Tables: a wide one shows its first columns and fewer rows; the note says what was left out.
    EXPECT_EQ(rez::table_cut_note(10, 5), L"");
    EXPECT_EQ(rez::table_cut_note(100001, 2), L"[表格过大：共 100001 列，仅显示前 256 列]");
    EXPECT_EQ(rez::table_rows_shown(1), rez::kBoxTableCells);
    EXPECT_EQ(rez::table_cut_note(1, rez::kBoxTableCells + 1),
              L"[表格过大：共 " + std::to_wstring(rez::kBoxTableCells + 1) + L" 行，仅显示前 " +
                  std::to_wstring(rez::kBoxTableCells) + L" 行]");
}

}  // namespace
