#include <cstring>

#include "decode/image_decode.h"
#include "archive/util.h"

namespace rezui {

bool stated_picture_size(const std::string& extension, const uint8_t* head, size_t size, uint32_t& width,
                         uint32_t& height) {
    width = height = 0;
    if (!head) return false;
    if (extension == "png") {
        // Signature, then the header chunk: its length, "IHDR", width and height big-endian.
        static const uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
        if (size < 24 || std::memcmp(head, kStart, sizeof kStart) != 0) return false;
        const auto be32 = [](const uint8_t* p) {
            return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        };
        width = be32(head + 16);
        height = be32(head + 20);
        return true;
    }
    if (extension == "tga") {
        if (size < 18) return false;
        width = uint32_t{head[12]} | (uint32_t{head[13]} << 8);
        height = uint32_t{head[14]} | (uint32_t{head[15]} << 8);
        return true;
    }
    return false;
}

uint64_t picture_bytes(uint64_t width, uint64_t height, uint64_t bits_per_pixel) {
    // A header states what it likes: a product past 64 bits counts as the most there is.
    const uint64_t row_bits = rez::saturating_mul(width, bits_per_pixel);
    return rez::saturating_mul(row_bits / 8 + (row_bits % 8 != 0), height);
}

uint64_t decoded_picture_bytes(uint64_t width, uint64_t height, uint64_t own_bits_per_pixel) {
    return picture_bytes(width, height, own_bits_per_pixel > kDecodedBitsPerPixel ? own_bits_per_pixel
                                                                                   : kDecodedBitsPerPixel);
}

bool stated_picture_bytes(const std::string& extension, const uint8_t* head, size_t size, uint64_t& bytes) {
    bytes = 0;
    uint32_t width = 0, height = 0;
    if (!stated_picture_size(extension, head, size, width, height)) return false;
    if (extension == "tga") {
        bytes = picture_bytes(width, height, kDecodedBitsPerPixel);
        return true;
    }
    // The header chunk goes on with the bit depth and the colour type.
    if (size < 26) return false;
    const unsigned depth = head[24];
    // Channels of each colour type: grey, -, red green blue, palette index, grey and alpha, -,
    // red green blue and alpha.
    static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const unsigned channels = head[25] < 7 ? kChannels[head[25]] : 0;
    if (channels == 0) return false;
    if (depth == 0 || depth > 16) return false;
    bytes = decoded_picture_bytes(width, height, uint64_t{depth} * channels);
    return true;
}

}  // namespace rezui
