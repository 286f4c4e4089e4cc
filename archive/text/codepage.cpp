#include "archive/text/codepage.h"

#include <windows.h>

#include <climits>

#include "archive/text/gb18030.h"

namespace rez {

namespace {

struct CodePageInfo {
    bool valid = false;
    int default_char = -1;
};

CodePageInfo query(unsigned code_page) {
    CodePageInfo info;
    // The symbolic pages (CP_ACP, CP_OEMCP, CP_MACCP, CP_THREAD_ACP) are always there.
    info.valid = code_page <= 3 || IsValidCodePage(code_page) != FALSE;
    CPINFOEXW cp{};
    if (GetCPInfoExW(code_page, 0, &cp))
        info.default_char = cp.DefaultChar[0];
    else if (code_page == kCodePageGb18030)
        info.default_char = '?';  // what our own decoder puts in, as the platform's 54936 does
    return info;
}

// The text detection asks about the same three code pages thousands of times per preview
// (the phase search of scrambled files); the platform's answers never change.
CodePageInfo info_of(unsigned code_page) {
    static const CodePageInfo utf8 = query(65001);
    static const CodePageInfo korean = query(949);
    static const CodePageInfo gb18030 = query(kCodePageGb18030);
    switch (code_page) {
        case 65001: return utf8;
        case 949: return korean;
        case kCodePageGb18030: return gb18030;
        default: return query(code_page);
    }
}

}  // namespace

bool codepage_to_wide(const uint8_t* data, size_t size, unsigned code_page, bool strict, std::wstring& out) {
    out.clear();
    if (size == 0) return false;
    if (size > static_cast<size_t>(INT_MAX)) size = INT_MAX;
    if (!info_of(code_page).valid) {
        if (code_page == kCodePageGb18030) return gb18030_to_wide(data, size, strict, out) && !out.empty();
        return false;
    }
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const char* src = reinterpret_cast<const char*>(data);
    const int n = MultiByteToWideChar(code_page, flags, src, static_cast<int>(size), nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    const int done = MultiByteToWideChar(code_page, flags, src, static_cast<int>(size), out.data(), n);
    if (done <= 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(done));
    return true;
}

namespace {

struct LeadBytes {
    unsigned max_char_size = 0;  // 0 when the platform does not describe the code page
    bool lead[256] = {};
};

LeadBytes query_lead_bytes(unsigned code_page) {
    LeadBytes info;
    CPINFOEXW cp{};
    if (!GetCPInfoExW(code_page, 0, &cp)) return info;
    info.max_char_size = cp.MaxCharSize;
    // Lead-byte ranges come in pairs, ended by a pair of zeros.
    for (size_t r = 0; r + 1 < sizeof cp.LeadByte && cp.LeadByte[r] != 0; r += 2)
        for (unsigned b = cp.LeadByte[r]; b <= cp.LeadByte[r + 1] && b < 256; ++b) info.lead[b] = true;
    return info;
}

// Names without the UTF-8 flag are read in the ANSI code page, one call per name part.
LeadBytes lead_bytes_of(unsigned code_page) {
    static const LeadBytes ansi = query_lead_bytes(CP_ACP);
    return code_page == CP_ACP ? ansi : query_lead_bytes(code_page);
}

// One character of the code page, strictly: true with the UTF-16 unit when the platform maps
// exactly these bytes to exactly one character.
bool map_one(unsigned code_page, const uint8_t* bytes, int count, wchar_t& unit) {
    wchar_t buffer[2];
    const int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), count,
                                      buffer, 2);
    if (n != 1) return false;
    unit = buffer[0];
    return true;
}

// Bytes of the character starting at data[i] by the lead-byte table: 2 for a lead byte whose
// next byte can trail it, else 1.
size_t char_length(const LeadBytes& info, const uint8_t* data, size_t size, size_t i) {
    return info.lead[data[i]] && i + 1 < size && data[i + 1] >= 0x40 ? 2 : 1;
}

}  // namespace

bool codepage_to_wide_exact(const uint8_t* data, size_t size, unsigned code_page, std::wstring& out) {
    out.clear();
    if (size == 0) return false;
    const LeadBytes info = lead_bytes_of(code_page);
    if (info.max_char_size == 0 || info.max_char_size > 2) return codepage_to_wide(data, size, code_page, false, out);
    if (size > static_cast<size_t>(INT_MAX)) size = INT_MAX;

    // Most text is well formed: one strict conversion of the whole, accepted when it gives
    // one unit per character found here and every byte below 0x80 that stands alone comes
    // out as itself (so no converter's own reading of a bad pair can move a boundary).
    size_t chars = 0;
    for (size_t i = 0; i < size; i += char_length(info, data, size, i)) ++chars;
    out.resize(chars);
    const int done = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(data),
                                         static_cast<int>(size), out.data(), static_cast<int>(chars));
    bool whole = done == static_cast<int>(chars);
    for (size_t i = 0, k = 0; whole && i < size; ++k) {
        const size_t length = char_length(info, data, size, i);
        if (length == 1 && data[i] < 0x80 && out[k] != data[i]) whole = false;
        i += length;
    }
    if (whole) return true;

    // Character by character: what the page does not map is one U+FFFD per byte.
    out.clear();
    out.reserve(chars);
    for (size_t i = 0; i < size;) {
        wchar_t unit = 0;
        if (data[i] < 0x80) {
            out.push_back(static_cast<wchar_t>(data[i]));
            ++i;
        } else if (char_length(info, data, size, i) == 2 && map_one(code_page, data + i, 2, unit)) {
            out.push_back(unit);
            i += 2;
        } else {
            out.push_back(!info.lead[data[i]] && map_one(code_page, data + i, 1, unit) ? unit : L'\xFFFD');
            ++i;
        }
    }
    return true;
}

int codepage_default_char(unsigned code_page) { return info_of(code_page).default_char; }

}  // namespace rez
