// The header texts' byte rules: a text is read without a character cut at its end and
// written cut only at a character's edge. Kept apart from the file patching, so the reading
// side takes them without the writers.
#include <algorithm>
#include <cstdint>
#include <string>

#include "archive/rez/rez_header.h"

namespace rez {
namespace {

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
size_t sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Where the last whole character of a UTF-8 text ends when only its end is cut off: the
// text's size when it ends whole; npos when it is not UTF-8 before that point.
size_t whole_characters_end(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = sequence_length(static_cast<uint8_t>(text[at]));
        if (n == 0) return std::string::npos;
        const size_t have = std::min(n, text.size() - at);
        for (size_t k = 1; k < have; ++k)
            if ((static_cast<uint8_t>(text[at + k]) & 0xC0) != 0x80) return std::string::npos;
        if (have < n) return at;  // the text ends inside this character
        at += n;
    }
    return at;
}

}  // namespace

std::string without_cut_character(const std::string& text) {
    const size_t end = whole_characters_end(text);
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string fit_header_text(const std::string& text) {
    if (text.size() <= kRezHeaderTextBytes) return text;
    size_t end = kRezHeaderTextBytes;
    // Back over continuation bytes to the lead byte of the character cut, which goes whole.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace rez
