/*
 * Unit tests for the archive utility layer: splitting and joining archive paths, making names and
 * relative paths fit for Windows, ASCII case and trimming, UTF-8 and code-page conversion, float,
 * printf-style and hex formatting, little-endian access, and file reading, writing, replacing and
 * mapping through the owning FileHandle. Most tests build their input in place and compare exact
 * outputs, so a changed rule shows as a named failing case. File tests work inside a ScratchDir of
 * their own. The last test sits outside the anonymous namespace but depends only on the library
 * and the support helpers.
 */
#include "archive/place/replace_file.h"
#include "archive/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "test_support.h"

namespace {

TEST(ArchivePath, SplitDropsEmptyComponentsAndJoinUsesSingleBackslashes) {
    // The leading double backslash, the doubled forward slash and the trailing separator each
    // leave empty components, which are dropped, so exactly three parts remain; join rebuilds them
    // with single backslashes.
    const auto parts = rez::split_archive_path("\\\\worlds\\maps//rus\\");
    ASSERT_EQ(parts, (std::vector<std::string>{"worlds", "maps", "rus"}));
    EXPECT_EQ(rez::join_archive_path(parts), "worlds\\maps\\rus");
    EXPECT_TRUE(rez::split_archive_path("").empty());
    EXPECT_TRUE(rez::split_archive_path("\\/\\").empty());
    EXPECT_EQ(rez::join_archive_path({}), "");
}

// The extension is what follows the last dot of the final name: a dot in a folder ("dir.v2") gives
// none, a trailing dot gives an empty one, ".hidden" gives "hidden", and a path ending in a
// separator has neither name nor extension.
TEST(ArchivePath, FileNameAndExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
    } cases[] = {
        {"a/b\\c.DTX", "c.DTX", "DTX"},  {"dir.v2\\readme", "readme", ""}, {"name.", "name.", ""},
        {".hidden", ".hidden", "hidden"}, {"a.tar.gz", "a.tar.gz", "gz"},   {"folder\\", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rez::file_name_of(c.path), c.name) << c.path;
        EXPECT_EQ(rez::extension_of(c.path), c.ext) << c.path;
    }
}

TEST(ArchivePath, SanitizeFileName) {
    // A name of only blanks becomes "unnamed", while a leading tab becomes '_' and the trailing
    // space is dropped.
    EXPECT_EQ(rez::sanitize_file_name("  "), "unnamed");
    EXPECT_EQ(rez::sanitize_file_name("a:b?c"), "a_b_c");
    EXPECT_EQ(rez::sanitize_file_name("\tname "), "_name");
    EXPECT_EQ(rez::sanitize_file_name("x<>|\"*/\\y"), "x_______y");
    // Non-ASCII bytes pass through unchanged and the trailing dot stays.
    EXPECT_EQ(rez::sanitize_file_name("\xE4\xB8\xAD.txt."), "\xE4\xB8\xAD.txt.");
    // Device names, whatever the case, extension or trailing spaces and dots, would send the
    // data to a device: they get a leading underscore. Near misses stay as they are.
    const struct {
        const char* name;
        const char* sanitised;
    } devices[] = {
        {"CON", "_CON"},         {"nul.txt", "_nul.txt"},   {"Com1 .x", "_Com1 .x"}, {"aux.tar.gz", "_aux.tar.gz"},
        {"PRN.", "_PRN."},       {" lpt9 ", "_lpt9"},       {"LPT1", "_LPT1"},       {"com9", "_com9"},
        {"COM0", "_COM0"},       {"lpt0.log", "_lpt0.log"}, {"CONIN$", "_CONIN$"},   {"conout$.txt", "_conout$.txt"},
        {"Conin$ .x", "_Conin$ .x"},
        // COM and LPT with a superscript one, two or three: devices on recent Windows.
        {"COM\xC2\xB9", "_COM\xC2\xB9"}, {"lpt\xC2\xB2.txt", "_lpt\xC2\xB2.txt"}, {"Com\xC2\xB3", "_Com\xC2\xB3"},
        {"COM\xE2\x81\xB4", "COM\xE2\x81\xB4"},  // superscript four is no port
        {"LPT10", "LPT10"},      {"CONSOLE", "CONSOLE"},    {"xnul", "xnul"},        {"CONIN", "CONIN"},
        {"CONIN$$", "CONIN$$"},  {"CONOUT", "CONOUT"},      {"COM\xC2\xB9" "0", "COM\xC2\xB9" "0"},
        {"con_", "con_"},        {"a.con", "a.con"},        {"NUL:", "NUL_"},        {"nul:.txt", "nul_.txt"},
    };
    // A reserved name gets a leading '_' and keeps its own case and suffix. A colon is replaced
    // like any forbidden character, so "NUL:" and "nul:.txt" come out without the prefix.
    for (const auto& d : devices) EXPECT_EQ(rez::sanitize_file_name(d.name), d.sanitised) << d.name;
}

TEST(ArchivePath, SanitizeRelativePath) {
    const struct {
        const char* path;
        const char* out;  // null: refused
    } cases[] = {
        {"a:b/c?d.txt", "a_b\\c_d.txt"}, {"/abs.txt", "abs.txt"},   {"\\\\srv\\x", "srv\\x"},
        {"C:/x", "C_\\x"},             {"a//b/", "a\\b"},          {"", "unnamed"},
        {"/", "unnamed"},              {"CON/nul.txt", "_CON\\_nul.txt"}, {"CONIN$/com\xC2\xB9/x", "_CONIN$\\_com\xC2\xB9\\x"}, {" ../x", nullptr},
        {"..", nullptr},               {"a/../b", nullptr},         {"./a", nullptr},
        {"...", nullptr},              {"a/. ./b", nullptr},        {"x/.. /y", nullptr},
        {"..a/b..", "..a\\b.."},
    };
    for (const auto& c : cases) {
        // Seeded with "stale" to show that out is overwritten on refusal as well as on success.
        std::string out = "stale";
        // Rooted, UNC and drive prefixes are stripped or replaced rather than refused. Any
        // component made only of dots and spaces (".", "..", "...", ". .", ".. ") refuses the
        // whole path, while dots next to letters ("..a", "b..") stay.
        EXPECT_EQ(rez::sanitize_relative_path(c.path, out), c.out != nullptr) << '"' << c.path << '"';
        EXPECT_EQ(out, c.out ? c.out : "") << '"' << c.path << '"';
    }
}

TEST(ArchivePath, SafeRelativePath) {
    struct Case {
        const char* path;
        bool safe;
    } cases[] = {
        {"..", false},          {"a\\..\\b", false},     {"a/../b", false},   {"C:\\x", false},
        {"a:b", false},         {"\\x", false},          {"/x", false},       {"\\\\srv\\x", false},
        {"//srv/x", false},     {"", false},             {".. ", false},      {"a\\. .\\b", false},
        {"..foo", true},        {".\\a", true},          {"a\\b\\c.txt", true}, {"a/b/c", true},
        {"...", true},          {"x..y\\z", true},
    };
    // Stricter about roots than sanitising (drive, colon, rooted and UNC paths are unsafe), yet it
    // accepts ".\\a" and "...", which sanitize_relative_path refuses.
    for (const auto& c : cases) EXPECT_EQ(rez::is_safe_relative_path(c.path), c.safe) << '"' << c.path << '"';
}

TEST(Text, CaseTrimAndSuffix) {
    // Only ASCII letters change case; the two-byte sequences between them are left as they are.
    EXPECT_EQ(rez::to_upper_ascii("abc\xC3\xA9z"), "ABC\xC3\xA9Z");
    EXPECT_EQ(rez::to_lower_ascii("ABC\xC3\x89Z"), "abc\xC3\x89z");
    EXPECT_TRUE(rez::iequals_ascii("Worlds\\A.DAT", "worlds\\a.dat"));
    EXPECT_FALSE(rez::iequals_ascii("ab", "abc"));
    EXPECT_TRUE(rez::iequals_ascii("", ""));
    // Explicit lengths let the embedded NULs reach trim, which strips them along with spaces,
    // tabs, CR and LF from both ends.
    EXPECT_EQ(rez::trim(std::string(" \t\r\nx y\0 ", 9)), "x y");
    EXPECT_EQ(rez::trim(std::string("\0 \n", 3)), "");
    EXPECT_TRUE(rez::ends_with("file.rez", ".rez"));
    EXPECT_TRUE(rez::ends_with("x", ""));
    EXPECT_FALSE(rez::ends_with("ez", ".rez"));
}

TEST(Text, Utf8RoundTripAndCodePages) {
    const std::wstring wide = L"资源包\u00e9x";
    EXPECT_EQ(rez::from_utf8(rez::to_utf8(wide)), wide);
    EXPECT_EQ(rez::to_utf8(L""), "");
    // "한" in code page 949 is B0 A1? no: C7 D1.
    const char korean[] = "\xC7\xD1";
    // Two code-page-949 bytes become one three-byte UTF-8 character; a length of zero yields an
    // empty string.
    EXPECT_EQ(rez::codepage_to_utf8(korean, 2, 949), "\xED\x95\x9C");
    EXPECT_EQ(rez::codepage_to_utf8(korean, 0, 949), "");
    // An invalid code page leaves the bytes as they are.
    EXPECT_EQ(rez::codepage_to_utf8(korean, 2, 12345), std::string(korean, 2));
}

TEST(Text, FormatFloat) {
    struct Case {
        float v;
        const char* text;
    } cases[] = {{0.0f, "0"},     {-0.0f, "0"},     {1.5f, "1.5"},       {100.0f, "100"}, {-2.25f, "-2.25"},
                 {0.1f, "0.1"},   {3.0f, "3"},      {0.000001f, ""},     {2000000.0f, ""}, {1e6f, "1000000"},
                 {1e-5f, "0.00001"}};
    // No trailing zeros or dot, and negative zero prints as "0". 1e-5 and 1e6 print in full, while
    // 1e-6 and 2e6 give an empty string, as do infinity and NaN.
    for (const auto& c : cases) EXPECT_EQ(rez::format_float(c.v), c.text) << c.v;
    EXPECT_EQ(rez::format_float(std::numeric_limits<float>::infinity()), "");
    EXPECT_EQ(rez::format_float(std::numeric_limits<float>::quiet_NaN()), "");
}

TEST(Text, FormatIsBoundedAndReportsFullLength) {
    char buf[6];
    // Like snprintf: "abcdef-42" is 9 characters, and the 6-byte buffer keeps 5 of them plus the
    // terminator. The return is the full untruncated length.
    EXPECT_EQ(rez::format(buf, sizeof buf, "%s-%zu", "abcdef", size_t{42}), 9);
    EXPECT_STREQ(buf, "abcde");
}

TEST(Text, HexDump) {
    std::vector<uint8_t> data;
    // Bytes 0x3E to 0x51 are all printable, so the text column shows every one. Of the 18 shown,
    // the second row at 0x0010 holds 2 padded to the first row's width, and the 2 of 20 not shown
    // are counted in the trailer.
    for (int i = 0; i < 20; ++i) data.push_back(static_cast<uint8_t>(0x3E + i));
    const std::string dump = rez::hex_dump(data.data(), data.size(), 18);
    const std::string expected =
        "; Binary data - 20 bytes total, showing first 18\n\n"
        "0000  3E 3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D  >?@ABCDEFGHIJKLM\n"
        "0010  4E 4F                                            NO\n"
        "; ... 2 more bytes\n";
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(rez::hex_dump(nullptr, 0, 100), "; Binary data - 0 bytes total, showing first 0\n\n");
    const uint8_t ctl[] = {0x00, 0x7F, 0x20};
    // The three-byte header "; Binary data - 3 bytes total, showing first 3" plus the blank line
    // is 48 characters. The 39 spaces pad "00 7F 20" (8 characters) to 47, the width of 16
    // columns. NUL and DEL print as '.', and the space prints as itself.
    EXPECT_EQ(rez::hex_dump(ctl, 3, 3).substr(48), "0000  00 7F 20" + std::string(39, ' ') + "  .. \n");
}

TEST(Bytes, LittleEndian) {
    uint8_t b[5] = {};
    // Written at offset 1 to show that no alignment is needed: the lowest byte comes first, so
    // 0xD4 lands at b[1] and 0xA1 at b[4].
    rez::store_u32le(b + 1, 0xA1B2C3D4u);
    EXPECT_EQ(b[1], 0xD4);
    EXPECT_EQ(b[4], 0xA1);
    EXPECT_EQ(rez::load_u32le(b + 1), 0xA1B2C3D4u);
}

TEST(Files, WriteReadAppendAndReplace) {
    qvltest::ScratchDir dir(L"util");
    const std::wstring a = dir / L"a.bin", b = dir / L"b.bin";
    const uint8_t bytes[] = {1, 2, 3, 4};
    ASSERT_TRUE(qvltest::write_bytes(a, bytes, 4));
    std::vector<uint8_t> got;
    ASSERT_TRUE(rez::read_file(a, got));
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4}));

    {
        // One read-write handle is used by write_at, append_to_file and read_all in turn.
        rez::FileHandle f(CreateFileW(a.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(f);
        ASSERT_TRUE(rez::write_at(f, 1, bytes + 3, 1));
        ASSERT_TRUE(rez::append_to_file(f, bytes, 2));
        ASSERT_TRUE(rez::read_all(f, got));
        // write_at overwrites byte 1 with 4, append adds {1, 2}, and read_all returns the whole
        // file even though the append moved the position to its end.
        EXPECT_EQ(got, (std::vector<uint8_t>{1, 4, 3, 4, 1, 2}));
    }

    // A null pointer with zero length makes an empty file, which read_file reads as success with
    // no bytes.
    ASSERT_TRUE(qvltest::write_bytes(b, nullptr, 0));
    ASSERT_TRUE(rez::read_file(b, got));
    EXPECT_TRUE(got.empty());
    // The target b already exists; after the move, a is gone and b holds a's six bytes.
    EXPECT_TRUE(rez::move_into_place(a, b));
    EXPECT_FALSE(rez::file_exists(a));
    ASSERT_TRUE(rez::read_file(b, got));
    EXPECT_EQ(got.size(), 6u);
    EXPECT_FALSE(rez::file_exists(dir.path()));  // folders are not files
    EXPECT_TRUE(DeleteFileW(b.c_str()));
    EXPECT_FALSE(rez::read_file(b, got));

    // A default FileHandle holds no file, so both calls fail.
    rez::FileHandle closed;
    EXPECT_FALSE(rez::read_all(closed, got));
    EXPECT_FALSE(rez::write_at(closed, 0, bytes, 1));
}

// Extraction and the rewrites map the archive, with other writers shut out or, where another
// program holds it open for writing, beside them; an empty file has no bytes either way.
TEST(Files, MapFileMapsWhetherOrNotAnotherProgramWrites) {
    qvltest::ScratchDir dir(L"mapped");
    const std::wstring full = dir / L"full.bin", empty = dir / L"empty.bin", missing = dir / L"none.bin";
    std::vector<uint8_t> bytes(70000);
    // The pattern depends on the position, so a shifted or short view would not compare equal;
    // 70,000 bytes is more than 65,536.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    ASSERT_TRUE(qvltest::write_bytes(full, bytes.data(), bytes.size()));
    ASSERT_TRUE(qvltest::write_bytes(empty, nullptr, 0));
    auto same = [&](std::span<const uint8_t> got) {
        return got.size() == bytes.size() && std::equal(got.begin(), got.end(), bytes.begin());
    };
    {
        rez::MappedFile mapped;
        std::span<const uint8_t> got;
        ASSERT_TRUE(rez::map_file(full, mapped, got));
        EXPECT_FALSE(mapped.beside_writers());
        // The span points into the mapping itself, not into a copy.
        EXPECT_EQ(got.data(), mapped.bytes().data());
        EXPECT_TRUE(same(got));
    }
    {
        // Another program holds the file open for writing: it is mapped all the same, beside
        // the writer, never read whole into memory; what the writer writes meanwhile shows.
        rez::FileHandle writer(CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(writer);
        rez::MappedFile mapped;
        // open alone refuses while a writer holds the file; map_file then maps it beside the
        // writer.
        EXPECT_FALSE(mapped.open(full));
        std::span<const uint8_t> got;
        ASSERT_TRUE(rez::map_file(full, mapped, got));
        EXPECT_TRUE(mapped.beside_writers());
        EXPECT_EQ(got.data(), mapped.bytes().data());
        EXPECT_TRUE(same(got));
        const uint8_t changed = static_cast<uint8_t>(~bytes[100]);
        ASSERT_TRUE(rez::write_at(writer, 100, &changed, 1));
        // A byte written through the other handle shows in the span already returned, so reads are
        // live from the mapping.
        EXPECT_EQ(got[100], changed);
    }
    rez::MappedFile mapped;
    std::span<const uint8_t> got;
    // The same MappedFile is reused: an empty file maps to an empty span, and a missing one fails.
    ASSERT_TRUE(rez::map_file(empty, mapped, got));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(rez::map_file(missing, mapped, got));
}

TEST(Files, ExeDirectoryIsAFolderWithoutTrailingSeparator) {
    const std::wstring dir = rez::exe_directory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), L'\\');
    EXPECT_NE(GetFileAttributesW(dir.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace

// The one owner of a file's handle takes a failed CreateFile (INVALID_HANDLE_VALUE) and a
// null alike as no file, and closes what it holds when it goes.
TEST(FileHandleOwner, AFailedOpenAndNullAreBothNoFile) {
    qvltest::ScratchDir dir(L"filehandle");
    const std::wstring missing = dir / L"missing.bin";
    // CreateFileW on a missing file returns INVALID_HANDLE_VALUE, which the owner holds as null.
    rez::FileHandle failed(
        CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.get(), nullptr);
    rez::FileHandle none(nullptr);
    EXPECT_FALSE(none);

    const std::wstring path = dir / L"held.bin";
    {
        rez::FileHandle held(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        // Held without sharing: nobody else opens it meanwhile.
        rez::FileHandle other(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_FALSE(other);
        // Move assignment leaves held empty. The reset then closes the moved handle, which is why
        // the exclusive open at the end succeeds.
        failed = std::move(held);
        EXPECT_FALSE(held);
        EXPECT_TRUE(failed);
        failed.reset(INVALID_HANDLE_VALUE);
        EXPECT_FALSE(failed);
    }
    rez::FileHandle again(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
    EXPECT_TRUE(again);  // closed by the reset
}
