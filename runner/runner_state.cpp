/*
 * Holds the runner's global state and small helpers that write into its window's controls by id.
 * Each helper does nothing while main_window is unset or the control is missing. Both fitting
 * helpers measure in the control's own font through ControlMeasure. runner_set_fitted_text
 * shortens one line to the client width with rez::fit_text_line. fit_title_text drops characters
 * from the title's end until the wrapped text fits the control's lines. runner_status sends a text
 * to the wizard's status line, or to the one-page layout's log.
 */
#include "runner/runner_state.h"

#include "app/common/log_text.h"
#include "archive/text/text_fit.h"
#include "archive/util.h"

namespace rezui {

RunnerState g_runner;

std::wstring runner_title() { return rez::from_utf8(g_runner.config.title); }

void runner_log(const std::wstring& text) {
    HWND log = g_runner.main_window ? GetDlgItem(g_runner.main_window, kIdLog) : nullptr;
    if (!log) return;
    append_log_text(log, text + L"\r\n");
}

void runner_set_text(int id, const std::wstring& text) {
    if (HWND control = g_runner.main_window ? GetDlgItem(g_runner.main_window, id) : nullptr)
        SetWindowTextW(control, text.c_str());
}

namespace {

// Measures texts in a control's font, and how much room its lines give.
class ControlMeasure {
public:
    // The control's font is selected into a borrowed DC so measurements match what the control
    // draws; the destructor restores the old object and releases the DC, which is why copying is
    // deleted.
    explicit ControlMeasure(HWND control) : control_(control), dc_(GetDC(control)) {
        old_ = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
        GetClientRect(control, &room_);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc_, &metrics);
        // Kept at least 1 because fits divides the client height by it.
        line_height_ = metrics.tmHeight > 0 ? metrics.tmHeight : 1;
    }
    ~ControlMeasure() {
        SelectObject(dc_, old_);
        ReleaseDC(control_, dc_);
    }
    ControlMeasure(const ControlMeasure&) = delete;
    ControlMeasure& operator=(const ControlMeasure&) = delete;
    int width(const std::wstring& text) const {
        SIZE size{};
        GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }
    // The client rect from GetClientRect starts at 0,0, so right is the usable width.
    int room_width() const { return room_.right; }
    // Wrapped at the control's width as a static control draws it, the text's lines fit in
    // as many lines as its height holds (one at least).
    bool fits(const std::wstring& text) const {
        // With DT_CALCRECT and DT_WORDBREAK the given width is kept and bottom becomes the wrapped
        // height; right can grow past the room when a single word is wider than the control.
        RECT need{0, 0, room_.right, 0};
        DrawTextW(dc_, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        // E.g. a 40-pixel-tall control with 16-pixel lines holds 2 lines (32 pixels); a control
        // shorter than one line still counts as one.
        const int lines = room_.bottom / line_height_ > 0 ? room_.bottom / line_height_ : 1;
        return need.right <= room_.right && need.bottom <= lines * line_height_;
    }

private:
    HWND control_;
    HDC dc_;
    HGDIOBJ old_ = nullptr;
    RECT room_{};
    int line_height_ = 1;
};

}  // namespace

void runner_set_fitted_text(int id, const std::wstring& text) {
    HWND control = g_runner.main_window ? GetDlgItem(g_runner.main_window, id) : nullptr;
    if (!control) return;
    const ControlMeasure measure(control);
    const std::wstring shown = rez::fit_text_line(text, measure.room_width(),
                                                  [&measure](const std::wstring& t) { return measure.width(t); });
    SetWindowTextW(control, shown.c_str());
}

std::wstring fit_title_text(HWND control, const std::wstring& prefix, const std::wstring& title,
                            const std::wstring& suffix) {
    const std::wstring whole = prefix + title + suffix;
    if (!control) return whole;
    const ControlMeasure measure(control);
    if (measure.fits(whole)) return whole;
    // Tries the longest cut first: a 5-character title is tried with 4, 3, 2, 1 and 0 characters
    // kept, each followed by the ellipsis, and the first that fits wins; keep-- > 0 stops before
    // the unsigned count wraps.
    for (size_t keep = title.size(); keep-- > 0;) {
        const std::wstring candidate = prefix + title.substr(0, keep) + L"\u2026" + suffix;
        if (measure.fits(candidate)) return candidate;
    }
    // If even the bare ellipsis does not fit, it is returned anyway rather than the whole text.
    return prefix + L"\u2026" + suffix;
}

void runner_status(const std::wstring& text) {
    if (g_runner.is_installer)
        runner_set_fitted_text(kIdStatus, text);
    else
        runner_log(text);
}

}  // namespace rezui
