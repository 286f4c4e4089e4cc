/*
 * Decodes GB18030 to UTF-16 from built-in tables. two_byte indexes a flat table of 190 trails per
 * lead, and four_byte turns the four bytes into a linear index. That index is looked up among the
 * BMP ranges or offset into the supplementary planes. gb18030_to_wide tries the four-byte form
 * when the second byte is a digit, otherwise the two-byte form, and writes surrogate pairs above
 * U+FFFF.
 */
#include "archive/text/gb18030.h"

#include <algorithm>

namespace rez {
namespace gb18030_detail {

namespace {

int trail_index(uint8_t trail) {
    if (trail >= 0x40 && trail <= 0x7E) return trail - 0x40;
    // Trails 0x40–0x7E give 0–62 and 0x80–0xFE give 63–189; 0x7F and 0xFF trail nothing.
    if (trail >= 0x80 && trail <= 0xFE) return trail - 0x80 + 63;
    return -1;
}

bool is_lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
bool is_digit(uint8_t b) { return b >= 0x30 && b <= 0x39; }

}  // namespace

uint32_t two_byte(uint8_t lead, uint8_t trail) {
    const int t = trail_index(trail);
    if (!is_lead(lead) || t < 0) return 0;
    return kTwoByte[static_cast<size_t>(lead - 0x81) * 190 + static_cast<size_t>(t)];
}

uint32_t four_byte(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    if (!is_lead(b1) || !is_digit(b2) || !is_lead(b3) || !is_digit(b4)) return 0;
    // Mixed-radix count: 81 30 81 30 is 0, 81 30 81 31 is 1, and 81 30 82 30 is 10.
    const uint32_t linear = ((static_cast<uint32_t>(b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 +
                            (b4 - 0x30);
    if (linear < kBmpFourByteCount) {
        // Last range whose start is at or below the index.
        const FourByteRange* begin = kFourByteRanges;
        const FourByteRange* end = kFourByteRanges + kFourByteRangeCount;
        const FourByteRange* it =
            std::upper_bound(begin, end, linear, [](uint32_t v, const FourByteRange& r) { return v < r.linear; });
        if (it == begin) return 0;
        --it;
        // The code points of a range run on one for one with the index.
        return it->code_point + (linear - it->linear);
    }
    // The offset is at most 0xFFFFF, which keeps the result at or below U+10FFFF.
    if (linear >= kSupplementaryBase && linear - kSupplementaryBase <= 0xFFFFF)
        return 0x10000 + (linear - kSupplementaryBase);
    return 0;
}

}  // namespace gb18030_detail

bool gb18030_to_wide(const uint8_t* data, size_t size, bool strict, std::wstring& out) {
    using namespace gb18030_detail;
    out.clear();
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t used = 1;
        if (is_lead(b) && i + 1 < size) {
            const uint8_t b2 = data[i + 1];
            if (is_digit(b2)) {
                // With fewer than four bytes left, cp stays 0 and used stays 1, so only the lead
                // becomes '?' and the digit after it is read again as ASCII.
                if (i + 3 < size) {
                    cp = four_byte(b, b2, data[i + 2], data[i + 3]);
                    // A well-formed but unmapped four-byte code is one bad character, not four.
                    if (is_lead(data[i + 2]) && is_digit(data[i + 3])) used = 4;
                }
            } else {
                cp = two_byte(b, b2);
                // An unmapped pair consumes just its lead, and its trail is decoded afresh.
                if (cp) used = 2;
            }
        }
        if (cp == 0) {
            if (strict) {
                out.clear();
                return false;
            }
            out.push_back(L'?');
            i += used;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // For U+20000, cp becomes 0x10000, which gives D840 then DC00.
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += used;
    }
    return true;
}

}  // namespace rez
