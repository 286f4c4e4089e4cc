#include "archive/text/codepage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "archive/util.h"
#include "archive/zip/zip_reader.h"

namespace {

// "资源包说明：版本Ⅱ ḿ ǹ" in GB18030: GBK cannot read the four-byte "ḿ" (81 35 F4 37).
const uint8_t kGb18030Comment[] = {0xd7, 0xca, 0xd4, 0xb4, 0xb0, 0xfc, 0xcb, 0xb5, 0xc3, 0xf7, 0xa3, 0xba, 0xb0,
                                   0xe6, 0xb1, 0xbe, 0xa2, 0xf2, 0x20, 0x81, 0x35, 0xf4, 0x37, 0x20, 0xa8, 0xbf};

TEST(CodePage, Gb18030WorksWithOrWithoutThePlatform) {
    std::wstring out;
    ASSERT_TRUE(rez::codepage_to_wide(kGb18030Comment, sizeof kGb18030Comment, rez::kCodePageGb18030, true, out));
    EXPECT_EQ(out, L"资源包说明：版本Ⅱ ḿ ǹ");
    const uint8_t ansi[] = {'a', 'b'};
    ASSERT_TRUE(rez::codepage_to_wide(ansi, 2, CP_ACP, false, out));
    EXPECT_EQ(out, L"ab");
}

// Each byte that starts no character of the code page is one U+FFFD, and whatever follows
// it is read afresh: no separator, dot or digit goes with it, whichever converter runs.
TEST(CodePage, BadBytesNeverTakeTheirNeighbours) {
    const struct {
        unsigned code_page;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {936, "File 2 - \x94.txt", L"File 2 - \xFFFD.txt"},         // lead byte before '.'
        {936, "\xe5\xbd\x95/x", L"褰\xFFFD/x"},                   // lead byte before '/'
        {936, "\x81\x30\x81", L"\xFFFD" L"0\xFFFD"},             // a digit never trails; lead at the end
        {936, "\xd6\xd0 \xce\xc4", L"中 文"},                      // well formed
        {936, "\xbb\x5c.txt", L"籠.txt"},                           // a real pair whose trail is '\\'
        {932, "\x95\x5c\x82.a", L"表\xFFFD.a"},                   // Shift-JIS, other lead ranges
        {CP_ACP, "\xe6\x8a\xa5\xe5\x91\x8a.txt", L"鎶ュ憡.txt"},  // the users' ANSI page is GBK
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::wstring out;
        ASSERT_TRUE(rez::codepage_to_wide_exact(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                                c.code_page, out));
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(rez::codepage_to_utf8(c.bytes.data(), c.bytes.size(), c.code_page), rez::to_utf8(c.text));
    }
}

TEST(ZipComment, Gb18030FourByteTextWinsOverGbk) {
    // "游戏资源龰龱龲文件": the three newer ideographs take four bytes each in GB18030.
    const uint8_t comment[] = {0xd3, 0xce, 0xcf, 0xb7, 0xd7, 0xca, 0xd4, 0xb4, 0x82, 0x35, 0x90, 0x33,
                               0x82, 0x35, 0x90, 0x34, 0x82, 0x35, 0x90, 0x35, 0xce, 0xc4, 0xbc, 0xfe};
    EXPECT_EQ(rez::zip_decode_comment(comment, sizeof comment), L"游戏资源\u9fb0\u9fb1\u9fb2文件");
}

}  // namespace
