// Code-page conversion: the platform's converter where it knows the code page, our own
// GB18030 decoder where it does not (Wine 8 lacks 54936). Used by the text detection of
// the previews and by the ZIP comment decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rez {

constexpr unsigned kCodePageGb18030 = 54936;

// Bytes in a Windows code page to UTF-16. strict: fails on any invalid sequence;
// otherwise invalid sequences become the replacement the code page uses. False, with out
// empty, when the conversion fails or the code page is not available.
bool codepage_to_wide(const uint8_t* data, size_t size, unsigned code_page, bool strict, std::wstring& out);

// Bytes in a Windows code page to UTF-16 along the code page's own character boundaries,
// the same under every platform's converter: each byte that starts no character of the page
// (a stray trail byte, a lead byte at the end, or one whose next byte cannot trail it or
// makes no mapped pair with it) becomes one U+FFFD of its own, and the byte after it is read
// afresh. A byte below 0x40 never trails a lead byte, so no '/', '.' or digit disappears into
// a neighbour. Code pages of more than two bytes per character (UTF-8, GB18030) go through
// the replacing conversion. False, with out empty, when the code page is not available.
bool codepage_to_wide_exact(const uint8_t* data, size_t size, unsigned code_page, std::wstring& out);

// The first byte of the code page's default character, or -1 when it is not known.
int codepage_default_char(unsigned code_page);

}  // namespace rez
