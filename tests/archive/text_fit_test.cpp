#include "archive/text_fit.h"

#include <gtest/gtest.h>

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

}  // namespace
