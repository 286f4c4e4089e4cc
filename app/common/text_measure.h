// Texts measured in a window's font, fitted to a width, and a window's own text.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace rezui {

// Measures texts in one font: a window's, or the one given.
class TextMeasure {
public:
    TextMeasure(HWND window, HFONT font) : window_(window), dc_(GetDC(window)) {
        if (dc_ && font) old_font_ = SelectObject(dc_, font);
    }
    explicit TextMeasure(HWND window)
        : TextMeasure(window, window ? reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)) : nullptr) {}
    ~TextMeasure() {
        if (!dc_) return;
        if (old_font_) SelectObject(dc_, old_font_);
        ReleaseDC(window_, dc_);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;
    int width(const std::wstring& text) const {
        SIZE size{};
        if (dc_) GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ old_font_ = nullptr;
};

// The text shortened to fit width in measure's font (rez::fit_text_line's rule).
std::wstring fit_text(const TextMeasure& measure, const std::wstring& text, int width);
// A line wider than width broken into lines that fit, at a space where there is one.
std::wstring wrap_line(const TextMeasure& measure, const std::wstring& line, int width);

std::wstring get_window_text(HWND window);
void set_window_text(HWND window, const std::wstring& text);
// Width in pixels of a text in the window's font.
int text_width(HWND window, const std::wstring& text);
// The text shortened with "…" to fit width pixels in the window's font, by the one rule of
// rez::fit_text_line: a path loses folders from its middle ("C:\…\games\src20k.rez"), then
// its root ("…\src20k.rez"), and only then the middle of its file name; the text around it
// stays. Text that fits comes back as it is.
std::wstring fit_text_to_width(HWND window, const std::wstring& text, int width);

// The pieces of text between separators, empty pieces dropped.
std::vector<std::wstring> split_nonempty(const std::wstring& text, wchar_t separator);

}  // namespace rezui
