/*
 * Tests the picture decoders: DTX textures (palette, plain, DXT1/3/5 and LZMA-framed), TGA in
 * stored, run-length, colour-mapped and grey forms, the header-only size and byte estimates, and
 * the WIC decoder. Inputs come from fixture files or from byte-exact builders (make_dtx,
 * tga_header, color_block) that place each header field at its offset. Results are compared as
 * BGRA rows read through pixel_at. The WIC tests open a single-threaded COM apartment in SetUp and
 * close it in TearDown, because the imaging component needs COM on the calling thread.
 */
#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/util.h"
#include "decode/image_decode.h"
#include "decode_fixtures.h"
#include "test_support.h"

namespace {

using decodetest::Bytes;
using decodetest::fixture_bytes;

// Writes v little-endian at positions at and at + 1; the caller must size b to hold both bytes,
// since nothing is checked.
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A DTX texture laid out byte by byte: header fields at their offsets, then pixel data.
Bytes make_dtx(int32_t version, uint16_t w, uint16_t h, uint8_t format, uint32_t flags, uint8_t extra0,
               const Bytes& data, bool leading_zero = false) {
    // With leading_zero, four zero bytes come before the version word, so every field moves on by
    // 4; the version always sits in the word just before start.
    const size_t start = leading_zero ? 8 : 4;
    // Version -2 gets a 28-byte header after start and the others get 156. For example, version -5
    // without the leading zero gives 160 header bytes: width at 4, height at 6, flags at 12,
    // extra0 at 20, format at 22, and data from 160.
    Bytes b(start + (version == -2 ? 28 : 156), 0);
    rez::store_u32le(b.data() + start - 4, static_cast<uint32_t>(version));
    put16(b, start, w);
    put16(b, start + 2, h);
    rez::store_u32le(b.data() + start + 8, flags);
    b[start + 16] = extra0;
    b[start + 18] = format;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes bgra(std::initializer_list<uint8_t> v) { return Bytes(v); }

// Offset of pixel (x, y) in rows of 4-byte pixels: for width 3, pixel (1, 1) starts at (1*3 + 1)*4
// = 16.
Bytes pixel_at(const rezui::DecodedImage& img, uint32_t x, uint32_t y) {
    const size_t at = (static_cast<size_t>(y) * img.width + x) * 4;
    return Bytes(img.pixels.begin() + at, img.pixels.begin() + at + 4);
}

// The 3x2 picture of the fixtures (picture.pam, RGBA) as BGRA rows.
Bytes reference_picture(bool opaque) {
    const Bytes pam = fixture_bytes(L"picture.pam");
    Bytes out;
    // The last 24 bytes are the 3x2x4 RGBA body, so everything before them is header.
    const size_t body = pam.size() - 24;
    for (size_t i = body; i + 3 < pam.size(); i += 4) {
        // Swaps red and blue to get BGRA; opaque forces alpha to 255, as a 24-bit source decodes.
        out.insert(out.end(), {pam[i + 2], pam[i + 1], pam[i], opaque ? uint8_t(255) : pam[i + 3]});
    }
    return out;
}

TEST(DtxTexture, PaletteAndPlainLayouts) {
    // Eight leading bytes, then 256 four-byte entries (i, 2i, 3i, 255-i, each wrapped to a byte),
    // then six indices, so 1032 bytes come before the first index.
    Bytes palette_data(8, 0);
    for (int i = 0; i < 256; ++i)
        palette_data.insert(palette_data.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(255 - i)});
    palette_data.insert(palette_data.end(), {0, 1, 2, 3, 200, 255});
    for (int32_t version : {-2, -3, -5}) {
        // Version -2 ignores byte 18; a format byte there must not change the layout.
        const auto img = rezui::decode_dtx_texture(make_dtx(version, 3, 2, version == -2 ? 4 : 0, 0, 0, palette_data));
        ASSERT_TRUE(img.has_value()) << version;
        EXPECT_EQ(img->width, 3u);
        EXPECT_EQ(img->height, 2u);
        // Pixel (1, 0) has index 1, whose entry 1, 2, 3, 254 comes out byte for byte.
        EXPECT_EQ(pixel_at(*img, 1, 0), bgra({1, 2, 3, 254}));
        // Pixel (1, 1) is the fifth index, 200: entry 200, 400 mod 256 = 144, 600 mod 256 = 88,
        // 255 - 200 = 55.
        EXPECT_EQ(pixel_at(*img, 1, 1), bgra({200, 144, 88, 55}));
    }

    const Bytes quad = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto img = rezui::decode_dtx_texture(make_dtx(-5, 2, 2, 3, 8, 0, quad));
    ASSERT_TRUE(img.has_value());
    // Format 3 with flags 8 and extra byte 0 keeps the 16 bytes exactly as stored.
    EXPECT_EQ(img->pixels, quad);
    // Flags 0x88 with extra byte 7, behind a leading zero word: the first and third byte of each
    // pixel trade places and alpha becomes 255.
    img = rezui::decode_dtx_texture(make_dtx(-5, 2, 2, 3, 0x88, 7, quad, true));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(pixel_at(*img, 0, 0), bgra({3, 2, 1, 255}));
    EXPECT_EQ(pixel_at(*img, 1, 1), bgra({15, 14, 13, 255}));
}

TEST(DtxTexture, Refusals) {
    const Bytes quad(16, 9);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"flags 8 with extra byte", make_dtx(-5, 2, 2, 3, 8, 1, quad)},
        {"format 3 other flags", make_dtx(-5, 2, 2, 3, 0, 0, quad)},
        {"format 1", make_dtx(-5, 2, 2, 1, 8, 0, quad)},
        {"format 7", make_dtx(-5, 2, 2, 7, 8, 0, quad)},
        {"version -4", make_dtx(-4, 2, 2, 3, 8, 0, quad)},
        {"width 0", make_dtx(-5, 0, 2, 3, 8, 0, quad)},
        {"width 16385", make_dtx(-5, 16385, 1, 3, 8, 0, quad)},
        {"too many pixels", make_dtx(-5, 4096, 4097, 6, 0, 0, quad)},
        {"data short by one", make_dtx(-5, 2, 2, 3, 8, 0, Bytes(15, 9))},
        {"palette short", make_dtx(-2, 2, 2, 0, 0, 0, Bytes(1035, 0))},
        {"dxt short", make_dtx(-5, 5, 3, 4, 0, 0, Bytes(15, 0))},
        {"first word 7", [] { Bytes b = make_dtx(-5, 2, 2, 3, 8, 0, Bytes(16, 9)); b[0] = 7, b[1] = b[2] = b[3] = 0; return b; }()},
        {"leading zero, 35 bytes", Bytes{0, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"31 bytes", Bytes(31, 0)},
        {"lzma frame that does not decode", Bytes{0x5D, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
    };
    // Each case misses by the smallest margin its rule allows. A 2x2 format-3 picture needs 16
    // data bytes and gets 15. A version -2 palette picture needs 1032 + 4 = 1036 bytes and gets
    // 1035. A 5x3 DXT1 picture needs two 8-byte blocks and gets 15 bytes. The 35-byte leading-zero
    // file is shorter than its own 8 + 156-byte header.
    for (const auto& c : cases) EXPECT_FALSE(rezui::decode_dtx_texture(c.bytes).has_value()) << c.what;
}

TEST(DtxTexture, LzmaFramedTexture) {
    // The fixture is an LZMA frame whose texture's 16 pixel bytes run from 0 to 15 and are copied
    // unchanged.
    const auto img = rezui::decode_dtx_texture(fixture_bytes(L"lzma_texture.dtx"));
    ASSERT_TRUE(img.has_value());
    Bytes expected;
    for (uint8_t i = 0; i < 16; ++i) expected.push_back(i);
    EXPECT_EQ(img->pixels, expected);
}

// An 8-byte DXT colour block: two RGB565 endpoints, then sixteen 2-bit indices with pixel 0 in the
// lowest bits.
Bytes color_block(uint16_t c0, uint16_t c1, uint32_t indices) {
    Bytes b(8);
    put16(b, 0, c0);
    put16(b, 2, c1);
    rez::store_u32le(b.data() + 4, indices);
    return b;
}

TEST(DtxTexture, Dxt1EdgesAndThreeColourMode) {
    // 5 x 3 pixels: two blocks; only column 4 of the second block lies inside.
    Bytes blocks = color_block(0xF800, 0x001F, 0xE4E4E4E4);  // pixel x takes colour x
    const Bytes second = color_block(0x07E0, 0x0000, 0);
    blocks.insert(blocks.end(), second.begin(), second.end());
    // The blocks' fourth row lies below the 3-row picture and is dropped, so the output holds
    // exactly 5*3 pixels.
    auto img = rezui::decode_dtx_texture(make_dtx(-5, 5, 3, 4, 0, 0, blocks));
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->pixels.size(), 5u * 3 * 4);
    for (uint32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(pixel_at(*img, 0, y), bgra({0, 0, 255, 255}));
        EXPECT_EQ(pixel_at(*img, 1, y), bgra({255, 0, 0, 255}));
        // With c0 > c1 there are four colours: colour 2 is (2*c0 + c1)/3, giving red 170 and blue
        // 85, and colour 3, (c0 + 2*c1)/3, mirrors it.
        EXPECT_EQ(pixel_at(*img, 2, y), bgra({85, 0, 170, 255}));
        EXPECT_EQ(pixel_at(*img, 3, y), bgra({170, 0, 85, 255}));
        EXPECT_EQ(pixel_at(*img, 4, y), bgra({0, 255, 0, 255}));
    }

    // c0 == c1: colour 2 is the mean, colour 3 transparent black.
    uint8_t out[64];
    // 0x8410 is red 16, green 32, blue 16 in RGB565; the expected 131, 129, 131 match 16*255/31
    // and 32*255/63 rounded down.
    const Bytes equal = color_block(0x8410, 0x8410, 0xE4E4E4E4);
    // Writes 16 BGRA pixels, 64 bytes, into out, with the third argument choosing DXT1 rules; out
    // + 8 and out + 12 are pixels 2 and 3.
    rezui::decode_dxt_color_block(equal.data(), nullptr, true, out);
    EXPECT_EQ(Bytes(out + 8, out + 12), bgra({131, 129, 131, 255}));
    EXPECT_EQ(Bytes(out + 12, out + 16), bgra({0, 0, 0, 0}));
    // The same colours outside DXT1 keep four opaque colours.
    rezui::decode_dxt_color_block(equal.data(), nullptr, false, out);
    EXPECT_EQ(Bytes(out + 12, out + 16), bgra({131, 129, 131, 255}));
}

TEST(DtxTexture, Dxt3AndDxt5Alpha) {
    // DXT3: alpha nibble i for pixel i; colours with c0 < c1 still use four colours.
    Bytes block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    // Every index is 3, so each pixel is (c0 + 2*c1)/3: blue 255/3 = 85 and red 2*255/3 = 170.
    const Bytes colours = color_block(0x001F, 0xF800, 0xFFFFFFFF);
    block.insert(block.end(), colours.begin(), colours.end());
    auto img = rezui::decode_dtx_texture(make_dtx(-5, 4, 4, 5, 0, 0, block));
    ASSERT_TRUE(img.has_value());
    // Nibbles are read low first, so byte 0x10 gives pixels 0 and 1 the values 0 and 1; nibble n
    // expands to n*17, so 15 becomes 255.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(pixel_at(*img, i % 4, i / 4), bgra({85, 0, 170, uint8_t(i * 17)})) << i;

    // DXT5: pixel i takes alpha index i % 8, in both interpolation modes.
    for (const auto& [a0, a1, levels] :
         {std::tuple{255, 0, Bytes{255, 0, 218, 182, 145, 109, 72, 36}},
          std::tuple{0, 255, Bytes{0, 255, 51, 102, 153, 204, 0, 255}}}) {
        // Two alpha endpoints, then six bytes of 3-bit indices, then the colour block.
        Bytes b5 = {uint8_t(a0), uint8_t(a1)};
        uint64_t bits = 0;
        // Shifting in from pixel 15 down leaves pixel 0's index in the lowest three bits; the 48
        // bits are then stored least significant byte first.
        for (int i = 15; i >= 0; --i) bits = (bits << 3) | static_cast<uint64_t>(i % 8);
        for (int k = 0; k < 6; ++k) b5.push_back(static_cast<uint8_t>(bits >> (8 * k)));
        // Equal green endpoints with every index 0 keep the colour fixed, so only alpha varies.
        const Bytes c = color_block(0x07E0, 0x07E0, 0);
        b5.insert(b5.end(), c.begin(), c.end());
        // a0 > a1 gives eight levels, e.g. 6*255/7 = 218 rounded down; a0 <= a1 gives six
        // interpolated levels plus 0 and 255, e.g. 255/5 = 51.
        img = rezui::decode_dtx_texture(make_dtx(-5, 4, 4, 6, 0, 0, b5));
        ASSERT_TRUE(img.has_value());
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(pixel_at(*img, i % 4, i / 4), bgra({0, 255, 0, levels[i % 8]})) << a0 << " " << i;
    }
}

TEST(TgaImage, PicturesFromImageMagick) {
    const struct {
        const wchar_t* file;
        bool opaque;
    } cases[] = {
        {L"picture_bottom_up32.tga", false},
        {L"picture_bottom_up24.tga", true},
        {L"picture_top_down32.tga", false},
        {L"picture_rle32.tga", false},
    };
    for (const auto& c : cases) {
        // All four files must give the same BGRA rows; the 24-bit one has no alpha and is compared
        // with the opaque reference.
        const auto img = rezui::decode_tga(fixture_bytes(c.file));
        ASSERT_TRUE(img.has_value()) << rez::to_utf8(c.file);
        EXPECT_EQ(img->width, 3u);
        EXPECT_EQ(img->height, 2u);
        EXPECT_EQ(img->pixels, reference_picture(c.opaque)) << rez::to_utf8(c.file);
    }
    const Bytes gray_file = fixture_bytes(L"picture_gray.tga");
    const auto gray = rezui::decode_tga(gray_file);
    const auto gray_rle = rezui::decode_tga(fixture_bytes(L"picture_gray_rle.tga"));
    // The stored and run-length grey files must decode to the same pixels.
    ASSERT_TRUE(gray && gray_rle);
    EXPECT_EQ(gray->pixels, gray_rle->pixels);
    // Byte 0 of a TGA holds the ID field length, so the first stored pixel byte sits at 18 plus
    // that length.
    const uint8_t v = gray_file[18 + gray_file[0]];
    EXPECT_EQ(pixel_at(*gray, 0, 0), bgra({v, v, v, 255}));
    // A colour map of 24-bit entries is not a layout the game uses.
    EXPECT_FALSE(rezui::decode_tga(fixture_bytes(L"picture_palette24.tga")).has_value());
}

Bytes tga_header(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor, uint8_t map_type = 0,
                 uint16_t map_length = 0, uint8_t map_entry = 0) {
    // The fixed 18-byte TGA header: 0 is the ID length, 1 the colour-map type, 2 the image type,
    // 5-6 the map length, 7 the bits per map entry, 12-15 the width and height, 16 the pixel depth
    // and 17 the descriptor. Here 0x20 stores rows top first and 0 bottom first.
    Bytes b(18, 0);
    b[1] = map_type;
    b[2] = type;
    put16(b, 5, map_length);
    b[7] = map_entry;
    put16(b, 12, w);
    put16(b, 14, h);
    b[16] = depth;
    b[17] = descriptor;
    return b;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TgaImage, BuiltByHand) {
    const Bytes map = {1, 2, 3, 4, 5, 6, 7, 8};  // two 32-bit entries (b, g, r, a)
    // Colour-mapped, stored and run-length.
    auto img = rezui::decode_tga(cat(cat(tga_header(1, 2, 1, 8, 0x20, 1, 2, 32), map), {1, 0}));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->pixels, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
    // Type 9: packet byte 0x82 has the run bit set and a count of 2 + 1 = 3, so index 1 repeats
    // three times.
    img = rezui::decode_tga(cat(cat(tga_header(9, 3, 1, 8, 0x20, 1, 2, 32), map), {0x82, 1}));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->pixels, (Bytes{5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8}));
    // The last packet asks for more pixels than are missing: cut, not refused.
    img = rezui::decode_tga(cat(tga_header(10, 2, 1, 24, 0x20), {0xFF, 9, 8, 7}));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->pixels, (Bytes{9, 8, 7, 255, 9, 8, 7, 255}));
    // An ID field and a colour map before true-colour pixels are both stepped over.
    img = rezui::decode_tga(cat([] { Bytes h = tga_header(2, 1, 1, 32, 0x20, 1, 1, 24); h[0] = 2; return h; }(),
                                {0xAA, 0xBB, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4}));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->pixels, (Bytes{1, 2, 3, 4}));
    // Bottom-up rows: the last stored row is the top one.
    img = rezui::decode_tga(cat(tga_header(3, 1, 3, 8, 0), {10, 20, 30}));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->pixels, (Bytes{30, 30, 30, 255, 20, 20, 20, 255, 10, 10, 10, 255}));

    const struct {
        const char* what;
        Bytes bytes;
    } refused[] = {
        {"index past the colour map", cat(cat(tga_header(1, 2, 1, 8, 0x20, 1, 2, 32), map), {0, 2})},
        {"run-length index past the map", cat(cat(tga_header(9, 2, 1, 8, 0x20, 1, 2, 32), map), {0x81, 5})},
        {"mapped without a map", cat(tga_header(1, 1, 1, 8, 0x20, 0, 0, 32), {0})},
        {"16-bit true colour", cat(tga_header(2, 1, 1, 16, 0x20), {1, 2})},
        {"image type 4", cat(tga_header(4, 1, 1, 8, 0x20), {1})},
        {"zero width", cat(tga_header(3, 0, 1, 8, 0x20), {1})},
        {"too many pixels", tga_header(10, 65535, 65535, 24, 0)},
        {"stored pixels cut short", cat(tga_header(2, 2, 1, 24, 0x20), {1, 2, 3, 4, 5})},
        {"packets run out", cat(tga_header(10, 200, 1, 24, 0x20), {0x80, 1, 2, 3, 0x81, 1, 2, 3})},
        {"17 bytes", Bytes(17, 0)},
    };
    // A 2x1 picture at 24 bits needs 6 stored bytes and gets 5; in the packet case, 0x80 and 0x81
    // give 1 + 2 = 3 of 200 pixels before the input ends.
    for (const auto& c : refused) EXPECT_FALSE(rezui::decode_tga(c.bytes).has_value()) << c.what;
}

TEST(PictureHeader, StatedSizeBeforeDecoding) {
    const Bytes huge = fixture_bytes(L"huge_square.png");
    const Bytes png = fixture_bytes(L"picture.png");
    const Bytes tga = fixture_bytes(L"picture_rle32.tga");
    const struct {
        std::string ext;
        Bytes head;
        bool stated;
        uint32_t width, height;
    } cases[] = {
        {"png", Bytes(huge.begin(), huge.begin() + rezui::kPictureHeaderBytes), true, 8192, 8192},
        {"png", png, true, 3, 2},
        {"tga", Bytes(tga.begin(), tga.begin() + 18), true, 3, 2},
        {"png", Bytes(png.begin(), png.begin() + 23), false, 0, 0},  // cut in the header
        {"png", tga, false, 0, 0},                                    // no PNG signature
        {"tga", Bytes(17, 0), false, 0, 0},
        {"dtx", png, false, 0, 0},
    };
    // A PNG states its size in IHDR bytes 16 to 23, after the 8-byte signature and the chunk's
    // length and type, so 23 bytes lack the last height byte; a TGA needs all 18 header bytes.
    for (const auto& c : cases) {
        // w and h start at 7 to show that a refusal writes 0 to both rather than leaving them as
        // they were.
        uint32_t w = 7, h = 7;
        EXPECT_EQ(rezui::stated_picture_size(c.ext, c.head.data(), c.head.size(), w, h), c.stated) << c.ext;
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }

    // What they decode to: rows at their own depth and channels (TGA: 4 bytes a pixel).
    const Bytes deep = fixture_bytes(L"huge_deep.png");
    const Bytes bilevel = fixture_bytes(L"huge_bilevel.png");
    // The largest size a header can state, at 64 bits a pixel: past 64 bits, so the most there is.
    Bytes vast = deep;
    // Bytes 16 to 23 are the IHDR width and height; all 0xFF states 4294967295 by 4294967295, and
    // at 8 bytes a pixel that product cannot fit in 64 bits.
    std::fill(vast.begin() + 16, vast.begin() + 24, uint8_t{0xFF});
    const struct {
        std::string ext;
        const Bytes& file;
        uint64_t bytes;
    } decoded[] = {
        // Fewer than 32 bits a pixel count as the 32 they are converted to.
        {"png", huge, uint64_t{8192} * 8192 * 4},
        {"png", bilevel, uint64_t{8193} * 8192 * 4},
        {"png", deep, uint64_t{8192} * 8192 * 8},
        {"png", vast, UINT64_MAX},
        {"tga", tga, 3 * 2 * 4},
    };
    // huge_bilevel is 8193 x 8192 at one bit a pixel yet counts 8193*8192*4 bytes; the TGA counts
    // 3*2*4 = 24.
    for (const auto& c : decoded) {
        uint64_t bytes = 0;
        EXPECT_TRUE(rezui::stated_picture_bytes(c.ext, c.file.data(), rezui::kPictureHeaderBytes, bytes));
        EXPECT_EQ(bytes, c.bytes) << c.ext;
    }
    // The limit admits 8192 x 8192 at 4 bytes a pixel, 256 MiB, but not one column more and not 8
    // bytes a pixel.
    EXPECT_LE(uint64_t{8192} * 8192 * 4, rezui::kMaxPictureBytes);
    EXPECT_GT(uint64_t{8193} * 8192 * 4, rezui::kMaxPictureBytes);
    EXPECT_GT(uint64_t{8192} * 8192 * 8, rezui::kMaxPictureBytes);
}

class WicImage : public ::testing::Test {
protected:
    // Each test enters a single-threaded COM apartment before the WIC decoder runs and leaves it
    // afterwards, pairing every CoInitializeEx with a CoUninitialize.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(WicImage, PngFromImageMagick) {
    auto img = rezui::decode_image_wic(fixture_bytes(L"picture.png"));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 2u);
    EXPECT_EQ(img->pixels, reference_picture(false));

    img = rezui::decode_image_wic(fixture_bytes(L"one_pixel.png"));
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->pixels.size(), 4u);
    EXPECT_EQ(Bytes(img->pixels.begin(), img->pixels.begin() + 3), (Bytes{50, 100, 200}));
    EXPECT_NEAR(img->pixels[3], 128, 1);

    Bytes cut = fixture_bytes(L"picture.png");
    // A third of the file cuts the PNG mid-stream; it must be refused, as must 100 bytes with no
    // signature and an empty buffer.
    cut.resize(cut.size() / 3);
    EXPECT_FALSE(rezui::decode_image_wic(cut).has_value());
    EXPECT_FALSE(rezui::decode_image_wic(Bytes(100, 0x42)).has_value());
    EXPECT_FALSE(rezui::decode_image_wic(Bytes{}).has_value());
}

}  // namespace
