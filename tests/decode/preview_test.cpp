#include <gtest/gtest.h>
#include <objbase.h>

#include <random>
#include <string>
#include <vector>

#include "archive/util.h"
#include "decode/format_text.h"
#include "decode/image_decode.h"
#include "decode/preview.h"
#include "decode_fixtures.h"
#include "test_support.h"

namespace {

using decodetest::Bytes;
using decodetest::bytes_of;
using decodetest::fixture_bytes;

std::string size_of(const Bytes& b) { return std::to_string(b.size()); }

class EntryPreview : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(EntryPreview, TextBinaryAndRawBranches) {
    const Bytes text = bytes_of("key = value\n");
    const Bytes lzma_text = fixture_bytes(L"lzma_text.ini");
    const Bytes broken = fixture_bytes(L"lzma_broken.ini");
    Bytes long_text(2000, 'a');
    const struct {
        std::string name;
        Bytes bytes;
        std::string text;  // empty: not checked
        std::string summary;
    } cases[] = {
        {"README", text, "key = value\n", "UTF-8, 12 bytes"},
        {"dir\\SETTINGS.INI", text, "key = value\n", "UTF-8, 12 bytes"},
        {"x.Lua", text, "key = value\n", "UTF-8, 12 bytes"},
        {"empty.ini", {}, "", "Latin1, 0 bytes"},
        {"nul.ini", Bytes(4, 0), std::string(4, '\0'), "Latin1, 4 bytes"},
        {"packed.ini", lzma_text, rez::vector_to_string(fixture_bytes(L"lzma_text.plain")),
         "UTF-8 / LZMA, " + size_of(lzma_text) + " bytes"},
        // A frame that does not decode is shown from its stored bytes, without the tag.
        {"broken.xyz", broken, "", "Binary (xyz), " + size_of(broken) + " bytes"},
        {"notes.xyz", long_text, "", "Binary (xyz), 2000 bytes"},
        {"bad.png", text, "", "Binary (png), 12 bytes"},
        {"bad.DTX", text, "", "Binary (dtx), 12 bytes"},
        {"bad.tga", text, "", "Binary (tga), 12 bytes"},
    };
    for (const auto& c : cases) {
        const rezui::EntryPreview p = rezui::build_entry_preview(c.name, c.bytes);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.summary, c.summary) << c.name;
        if (!c.text.empty() || c.bytes.empty()) {
            EXPECT_EQ(p.text, c.text) << c.name;
        }
        EXPECT_FALSE(p.is_image);
        EXPECT_FALSE(p.image.has_value());
    }
    // The dump states the whole length and shows the first 1024 bytes.
    const rezui::EntryPreview dump = rezui::build_entry_preview("notes.xyz", long_text);
    EXPECT_EQ(dump.text.rfind("; Binary data - 2000 bytes total, showing first 1024\n\n", 0), 0u);
    EXPECT_NE(dump.text.find("; ... 976 more bytes\n"), std::string::npos);
    EXPECT_EQ(dump.text, rez::hex_dump(long_text.data(), long_text.size(), 1024));
}

TEST_F(EntryPreview, Pictures) {
    const Bytes png = fixture_bytes(L"picture.png");
    const Bytes tga = fixture_bytes(L"picture_rle32.tga");
    const Bytes dtx = fixture_bytes(L"lzma_texture.dtx");
    const struct {
        std::string name;
        Bytes bytes;
        std::string text;
        std::string summary;
    } cases[] = {
        {"ui\\picture.PNG", png, "PNG image: 3x2", "PNG / 3x2px / " + size_of(png) + " bytes"},
        {"picture.tga", tga, "TGA image image: 3x2", "TGA / 3x2px / " + size_of(tga) + " bytes"},
        {"wall.dtx", dtx, "DTX texture image: 2x2", "DTX / LZMA / 2x2px / " + size_of(dtx) + " bytes"},
    };
    for (const auto& c : cases) {
        const rezui::EntryPreview p = rezui::build_entry_preview(c.name, c.bytes);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.summary, c.summary);
        ASSERT_TRUE(p.is_image);
        ASSERT_TRUE(p.image.has_value());
        EXPECT_EQ(p.image->pixels.size(), size_t{p.image->width} * p.image->height * 4);
    }
}

// A picture larger than is shown is decoded scaled down to the bound asked for (the preview
// pane's by default, a thumbnail's when asked), while its text and summary keep its own size.
TEST_F(EntryPreview, HugePicturesDecodeToABoundedSize) {
    const Bytes square = fixture_bytes(L"huge_square.png");  // 8192 x 8192, left red, right blue
    const Bytes wide = fixture_bytes(L"huge_wide.png");      // 8192 x 1024, green
    const struct {
        const Bytes& bytes;
        uint32_t bound;
        uint32_t width, height;
        std::string own_size;
    } cases[] = {
        {square, rezui::kPreviewPictureSide, 2048, 2048, "8192x8192"},
        {square, 64, 64, 64, "8192x8192"},
        {wide, rezui::kPreviewPictureSide, 2048, 256, "8192x1024"},
        {wide, 64, 64, 8, "8192x1024"},
    };
    for (const auto& c : cases) {
        const rezui::EntryPreview p = c.bound == rezui::kPreviewPictureSide
                                          ? rezui::build_entry_preview("big.png", c.bytes)
                                          : rezui::build_entry_preview("big.png", c.bytes, c.bound);
        ASSERT_TRUE(p.is_image && p.image.has_value()) << p.summary;
        EXPECT_EQ(p.image->width, c.width);
        EXPECT_EQ(p.image->height, c.height);
        ASSERT_EQ(p.image->pixels.size(), size_t{c.width} * c.height * 4);
        EXPECT_EQ(p.text, "PNG image: " + c.own_size);
        EXPECT_EQ(p.summary, "PNG / " + c.own_size + "px / " + size_of(c.bytes) + " bytes");
        if (&c.bytes == &square) {
            // Blue, green, red, alpha: red on the left, blue on the right.
            const auto at = [&](uint32_t x) {
                return Bytes(p.image->pixels.begin() + x * 4, p.image->pixels.begin() + x * 4 + 4);
            };
            EXPECT_EQ(at(0), (Bytes{0, 0, 255, 255}));
            EXPECT_EQ(at(c.width - 1), (Bytes{255, 0, 0, 255}));
        }
    }
    // The limit counts what the decode produces and holds: as many pixels at 16 bits a channel
    // with alpha are 512 MiB, and one column more at one bit a pixel is 8 MiB at its own depth
    // but more than 256 MiB of the 32-bit pixels it is converted to. Neither reaches the
    // imaging component.
    for (const wchar_t* name : {L"huge_deep.png", L"huge_bilevel.png"}) {
        const Bytes bytes = fixture_bytes(name);
        const rezui::EntryPreview refused = rezui::build_entry_preview("deep.png", bytes);
        EXPECT_FALSE(refused.is_image);
        EXPECT_EQ(refused.summary, "Binary (png), " + size_of(bytes) + " bytes");
        EXPECT_TRUE(!rezui::decode_image_wic(bytes).has_value());
    }
    // A picture that fits is decoded at its own size, as before.
    const rezui::EntryPreview small = rezui::build_entry_preview("p.png", fixture_bytes(L"picture.png"), 64);
    ASSERT_TRUE(small.image.has_value());
    EXPECT_EQ(small.image->width, 3u);
    EXPECT_EQ(small.image->source_width, 0u);
}

// A game text is previewed from its head: the preview of the first preview_read_size bytes
// is the preview of the whole entry (text, truncation note and summary).
// An entry that is an LZMA frame of far more than a preview shows: the frame is decoded no
// further than the preview's kind uses (a text's head, a decoder's whole input, a hex dump's
// bytes), whatever its extension, and the preview says where it stopped.
TEST_F(EntryPreview, AnLzmaFrameIsDecodedNoFurtherThanThePreviewShows) {
    const Bytes frame = fixture_bytes(L"zeros_frame.bin");  // states 80 MiB of zeros
    const std::string whole = std::to_string(uint64_t{80} << 20);
    const struct {
        const char* name;
        uint64_t decoded;
    } cases[] = {
        {"a.bin", rezui::kPreviewWholeBytes},
        {"a.dat", rezui::kPreviewWholeBytes},
        {"a.dtx", rezui::kPreviewWholeBytes},
        {"a.ltc", rezui::kPreviewWholeBytes},
        {"a.png", rezui::kPreviewWholeBytes},
        {"a", 4194304},
        {"a.log", 4194304},
        {"a.xyz", 1024},
    };
    for (const auto& c : cases) {
        const rezui::EntryPreview p = rezui::build_entry_head_preview(c.name, frame, frame.size());
        EXPECT_NE(
            p.text.find("truncated after " + std::to_string(c.decoded) + " of " + whole + " decoded bytes"),
            std::string::npos)
            << c.name << ": " << p.summary;
    }

    // A frame longer than a text's head: the head read alone decodes to the text's start,
    // ending before the step its cut input could not finish (a game text too).
    const Bytes letters = fixture_bytes(L"letters_frame.txt");  // 10 MiB of letters in lines
    ASSERT_GT(letters.size(), size_t{4194304});
    const Bytes head(letters.begin(), letters.begin() + 4194304);
    for (const char* name : {"big.log", "big.txt"}) {
        const rezui::EntryPreview p = rezui::build_entry_head_preview(name, head, letters.size());
        EXPECT_NE(p.text.find("truncated after 4194304 of " + std::to_string(10 << 20) + " decoded bytes"),
                  std::string::npos)
            << name << ": " << p.summary;
        // Nothing but the text's own letters up to the note.
        const size_t other = p.text.find_first_not_of("abcdefghijklmnopqrstuvwxyz\n");
        ASSERT_NE(other, std::string::npos) << name;
        EXPECT_GT(other, size_t{4000000}) << name;
        EXPECT_TRUE(p.text.compare(other, 7, "Preview") == 0 || p.text.compare(other, 8, "[Preview") == 0)
            << name;
    }
    EXPECT_EQ(rezui::build_entry_head_preview("big.log", head, letters.size()).summary,
              "UTF-8 / LZMA, " + std::to_string(letters.size()) + " bytes");
}

TEST_F(EntryPreview, GameTextFromItsHeadIsTheWholeEntrysPreview) {
    std::string line = "第一行 line of a long game text\r\n";
    std::string text;
    while (text.size() < (size_t{5} << 20)) text += line;
    Bytes binary(size_t{5} << 20);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    const struct {
        std::string name;
        Bytes bytes;
        uint64_t head;
    } cases[] = {
        {"strings\big.txt", bytes_of(text), 4194304},
        {"BIG.FCF", bytes_of(text), 4194304},
        {"noise.txt", binary, 4194304},  // no text: shown as reference data
        {"small.txt", bytes_of(line), line.size()},
        {"big.cfg", bytes_of(text), text.size()},  // decoded whole, as its cipher needs
        {"big.png", binary, binary.size()},
        {"x.txt.enc", bytes_of(text), text.size()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rezui::preview_read_size(c.name, c.bytes.size()), c.head) << c.name;
        if (c.head == c.bytes.size()) continue;
        const Bytes head(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.head));
        const rezui::EntryPreview from_head = rezui::build_entry_head_preview(c.name, head, c.bytes.size());
        const rezui::EntryPreview whole = rezui::build_entry_preview(c.name, c.bytes);
        EXPECT_EQ(from_head.summary, whole.summary) << c.name;
        EXPECT_EQ(from_head.text, whole.text) << c.name;
    }
    const rezui::EntryPreview p =
        rezui::build_entry_head_preview("big.txt", Bytes(cases[0].bytes.begin(), cases[0].bytes.begin() + 4194304),
                                        cases[0].bytes.size());
    EXPECT_NE(p.text.find("[Preview truncated after 4194304 of " + size_of(cases[0].bytes) + " decoded bytes.]"),
              std::string::npos);
}

// Every plain-text kind is read no further than the head it shows; a character the head's
// end cuts in two is left out, never shown as another or as a replacement mark.
TEST_F(EntryPreview, PlainTextKindsShowTheirHeadWithoutACutCharacter) {
    for (const char* name : {"big.log", "big.xml", "big.json", "big.lua", "big.nut", "big.csv", "README", "big.ini"})
        EXPECT_EQ(rezui::preview_read_size(name, 100000000), 4194304u) << name;
    // Kinds a decoder takes whole are read whole up to what such a decoder is given; a kind
    // shown only as a hex dump, no further than a frame needs for its first bytes.
    for (const char* name : {"big.cfg", "big.png", "big.dtx", "x.log.enc", "big.dat", "big.bin", "big.ltc"}) {
        EXPECT_EQ(rezui::preview_read_size(name, 100000000), rezui::kPreviewWholeBytes) << name;
        EXPECT_EQ(rezui::preview_read_size(name, 1000), 1000u) << name;
    }
    EXPECT_EQ(rezui::preview_read_size("big.xyz", 100000000), 65536u);

    std::wstring wide;
    while (wide.size() < 3000000) wide += L"第 1 行：加载资源完成 line\r\n";
    const std::string utf8 = rez::to_utf8(wide);
    std::string gbk(wide.size() * 2, '\0');
    gbk.resize(static_cast<size_t>(WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), gbk.data(),
                                                       static_cast<int>(gbk.size()), nullptr, nullptr)));
    const struct {
        const std::string& whole;
        const char* encoding;
        bool (*inside_character)(const std::string&, size_t);
    } cases[] = {
        {utf8, "UTF-8", [](const std::string& t, size_t at) { return (static_cast<uint8_t>(t[at]) & 0xC0) == 0x80; }},
        // The second byte of a Chinese character (both bytes are at or above 0x81 here).
        {gbk, "GB18030", [](const std::string& t, size_t at) {
             size_t i = 0;
             while (i < at) i += static_cast<uint8_t>(t[i]) >= 0x81 ? 2 : 1;
             return i > at;
         }},
    };
    for (const auto& c : cases) {
        size_t cut = 4194304;
        while (!c.inside_character(c.whole, cut)) ++cut;
        const Bytes head(c.whole.begin(), c.whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const rezui::EntryPreview p = rezui::build_entry_head_preview("server.log", head, c.whole.size());
        SCOPED_TRACE(c.encoding);
        EXPECT_EQ(p.summary, std::string(c.encoding) + ", " + size_of(bytes_of(c.whole)) + " bytes");
        const std::string note = "\nPreview truncated after " + std::to_string(cut) + " of " +
                                 std::to_string(c.whole.size()) + " decoded bytes.\n";
        ASSERT_GT(p.text.size(), note.size());
        EXPECT_EQ(p.text.substr(p.text.size() - note.size()), note);
        const std::string shown = p.text.substr(0, p.text.size() - note.size());
        EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos);
        // What is shown is the text's own beginning, up to the character the cut split.
        EXPECT_GT(shown.size(), 4000000u);
        EXPECT_EQ(utf8.compare(0, shown.size(), shown), 0);
    }
}

TEST_F(EntryPreview, EncAndCfgEntries) {
    const Bytes enc = fixture_bytes(L"scrambled.enc");
    const Bytes plain = fixture_bytes(L"lzma_text.plain");
    rezui::EntryPreview p = rezui::build_entry_preview("strings.enc", enc);
    EXPECT_EQ(p.text, rez::vector_to_string(plain));
    EXPECT_EQ(p.summary, "ENC Base64 / UTF-8 / " + size_of(enc) + " -> " + size_of(plain) + " bytes");

    // Not base64 after the XOR: an ".enc" entry ends as a dump.
    p = rezui::build_entry_preview("strings.enc", bytes_of("plain words"));
    EXPECT_EQ(p.summary, "Binary (enc), 11 bytes");

    p = rezui::build_entry_preview("mat.cfg", plain);
    EXPECT_EQ(p.summary.rfind("plain-text / UTF-8 / score=", 0), 0u) << p.summary;
    EXPECT_EQ(p.text.rfind("; decoded from mat.cfg\n; plain-text / ", 0), 0u);

    // A "cfg" entry that scores as no engine text goes on to the text branch.
    const Bytes prose = bytes_of(std::string(9000, 'x'));
    p = rezui::build_entry_preview("long.cfg", prose);
    EXPECT_EQ(p.summary, "UTF-8, 9000 bytes");
}

// Random, truncated and bit-flipped inputs always give a filled preview.
TEST_F(EntryPreview, HostileInputsAlwaysGiveAPreview) {
    std::mt19937 rng(4711);
    std::vector<Bytes> seeds = {fixture_bytes(L"picture.png"), fixture_bytes(L"picture_rle32.tga"),
                                fixture_bytes(L"lzma_texture.dtx"), fixture_bytes(L"scrambled.enc"),
                                fixture_bytes(L"lzma_text.ini")};
    const char* names[] = {"a.png", "a.tga", "a.dtx", "a.enc", "a.ini", "a", "a.cfg"};
    for (int round = 0; round < 60; ++round) {
        Bytes b = seeds[round % seeds.size()];
        if (round % 3 == 0) b.resize(rng() % (b.size() + 1));
        for (int k = 0; k < 4 && !b.empty(); ++k) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        if (round % 7 == 0) {
            b.resize(200 + rng() % 600);
            for (auto& x : b) x = static_cast<uint8_t>(rng());
        }
        for (const char* name : names) {
            const rezui::EntryPreview p = rezui::build_entry_preview(name, b);
            EXPECT_FALSE(p.summary.empty()) << name << " round " << round;
            if (p.is_image) {
                ASSERT_TRUE(p.image.has_value());
                EXPECT_EQ(p.image->pixels.size(), size_t{p.image->width} * p.image->height * 4);
            }
        }
    }
}

}  // namespace
