// Measuring texts in a window's font, and a window's text.
#include "app/common/text_measure.h"

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "archive/text/text_fit.h"

namespace rezui {

// Delegates to rez::fit_text_line, measuring each candidate through measure.width.
std::wstring fit_text(const TextMeasure& measure, const std::wstring& text, int width) {
    return rez::fit_text_line(text, width, [&measure](const std::wstring& t) { return measure.width(t); });
}

// Breaks greedily. Each line takes the longest prefix that fits, and always at least one character
// even when that character alone is too wide. It then backs up to the last space at or before that
// point, so the space ends the broken line. If "ab c" fits but "ab cd" does not, n is 4 and the
// space at 2 makes the output "ab \n" with "cd" left.
std::wstring wrap_line(const TextMeasure& measure, const std::wstring& line, int width) {
    std::wstring out, rest = line;
    while (measure.width(rest) > width && rest.size() > 1) {
        size_t n = 1;
        while (n < rest.size() && measure.width(rest.substr(0, n + 1)) <= width) ++n;
        const size_t space = rest.rfind(L' ', n);
        if (space != std::wstring::npos && space > 0) n = space + 1;
        out += rest.substr(0, n) + L"\n";
        rest = rest.substr(n);
    }
    return out + rest;
}

std::wstring get_window_text(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0) return L"";
    // The buffer has room for the terminator. The result is trimmed to what was copied and never
    // exceeds the reported length, since the text can change between the two calls.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(0, std::min(got, length))));
    return text;
}

void set_window_text(HWND window, const std::wstring& text) { SetWindowTextW(window, text.c_str()); }

int text_width(HWND window, const std::wstring& text) { return TextMeasure(window).width(text); }

std::wstring fit_text_to_width(HWND window, const std::wstring& text, int width) {
    return fit_text(TextMeasure(window), text, width);
}

// Empty pieces from leading, trailing or repeated separators are dropped. "a,,b," gives {"a","b"},
// and empty text gives no pieces.
std::vector<std::wstring> split_nonempty(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace rezui
