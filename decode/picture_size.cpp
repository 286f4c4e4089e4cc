#include <cstring>

#include "decode/image_decode.h"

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

}  // namespace rezui
