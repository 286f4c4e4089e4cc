// Pictures to 32-bit pixels: the engine's DTX textures, TGA, and whatever the platform's
// imaging component reads (PNG). Every decoder gives an empty optional for bytes it cannot
// decode and never throws on bad data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rezui {

// width * height pixels of 4 bytes in the order blue, green, red, alpha (the layout of a
// 32-bit DIB), top row first, no row padding.
struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    // The picture's own size when it was decoded scaled down to width x height; 0 when the
    // pixels are the picture at its own size.
    uint32_t source_width = 0;
    uint32_t source_height = 0;
};

// Longest side of a picture the preview decodes at its own size. A larger one is decoded
// scaled down to fit (aspect kept), so its pixels, and the time spent on them, stay bounded
// whatever size the file states.
constexpr uint32_t kPreviewPictureSide = 2048;

// Bytes from a picture file's start that hold the size its header states.
constexpr size_t kPictureHeaderBytes = 26;
// The width and height a PNG or TGA file states in its header (extension in lower case),
// read before any pixel is decoded; false for other kinds or a head that states none.
bool stated_picture_size(const std::string& extension, const uint8_t* head, size_t size, uint32_t& width,
                         uint32_t& height);
// The bits of a pixel as every decoder hands it over (blue, green, red, alpha).
constexpr uint64_t kDecodedBitsPerPixel = 32;
// The bytes a picture's decode produces and holds, as its header states them: its rows at
// its own bit depth and channels (a PNG of 16 bits a channel takes twice those of 8) or at
// the 4 bytes a pixel every picture is converted to, whichever is more. A picture of one bit
// a pixel costs as many pixels at 32 bits: each is converted and summed into the preview.
// False as above.
bool stated_picture_bytes(const std::string& extension, const uint8_t* head, size_t size, uint64_t& bytes);
// Rows of width pixels of bits_per_pixel bits, height of them, each row whole bytes.
uint64_t picture_bytes(uint64_t width, uint64_t height, uint64_t bits_per_pixel);
// picture_bytes at the pixel's own bits or at kDecodedBitsPerPixel, whichever is more.
uint64_t decoded_picture_bytes(uint64_t width, uint64_t height, uint64_t own_bits_per_pixel);

// The most a picture may decode to, counted as stated_picture_bytes counts it: an 8192 x
// 8192 picture of 8 bits a channel with alpha. The imaging component holds a picture whole
// at its own depth, even when it hands it back scaled, and every pixel of it passes through
// the conversion to 32 bits, so this, with the few MiB of the pixels shown, bounds what a
// picture's preview costs in memory and in time.
constexpr uint64_t kMaxPictureBytes = uint64_t{256} << 20;

std::optional<DecodedImage> decode_dtx_texture(const std::vector<uint8_t>& bytes);
// max_side: the longest side of the pixels handed back; a larger picture is scaled down
// by the imaging component while it decodes, never held whole at its own size by us.
std::optional<DecodedImage> decode_image_wic(const std::vector<uint8_t>& bytes,
                                             uint32_t max_side = kPreviewPictureSide);
std::optional<DecodedImage> decode_tga(const std::vector<uint8_t>& bytes);

// Block compression formats of DTX textures.
enum DxtFormat : int { kDxt1 = 4, kDxt3 = 5, kDxt5 = 6 };

// Decodes the 8-byte colour part of a block into 16 BGRA pixels (row-major in the block).
// alpha: 16 alpha values, or null for opaque colours; dxt1: the three-colour rule applies.
void decode_dxt_color_block(const uint8_t* block, const uint8_t* alpha, bool dxt1, uint8_t out[64]);

// Decodes block (bx, by) of an image of width x height pixels into pixels (BGRA rows);
// pixels outside the image are skipped.
void decode_dxt_image(const uint8_t* block, uint32_t bx, uint32_t by, uint32_t width, uint32_t height, int format,
                      uint8_t* pixels);

// TGA header fields the pixel decoder needs.
struct TgaHeader {
    uint8_t id_length = 0;
    uint8_t color_map_type = 0;
    uint8_t image_type = 0;
    uint16_t color_map_length = 0;
    uint8_t color_map_entry_size = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixel_depth = 0;
    uint8_t descriptor = 0;
};

bool decode_tga_pixels(const std::vector<uint8_t>& bytes, const TgaHeader& header, std::vector<uint8_t>& pixels);

}  // namespace rezui
