// The side panel's comment tab and the preview tab's table: CSV parsing, column titles
// and widths, which pane each tab shows, the clearing of a stale preview, and the
// subclass that hands the panel's child messages to the main window.
#include "app/browser/preview_pane.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <set>

#include "app/app_state.h"
#include "app/browser/preview_job.h"
#include "app/common/held_drawing.h"
#include "archive/text/text_fit.h"
#include "archive/util.h"
#include "decode/text_decode.h"

namespace rezui {

bool preview_is_image = false;
bool preview_is_table = false;
HBITMAP preview_bitmap = nullptr;

namespace {

constexpr char kTableMarker[] = "CSV data (first rows):";

void show(HWND wnd, bool on) {
    if (wnd) ShowWindow(wnd, on ? SW_SHOW : SW_HIDE);
}

size_t utf16_units(const std::string& utf8) { return rez::from_utf8(utf8).size(); }

// How the text pane wraps its lines (rez::box_break_before). The edit control's own rule
// may look at its whole text at every change, which made each piece of a long text cost
// the window a time that grew with the text already in.
int CALLBACK wrap_rule(LPWSTR text, int at, int count, int action) {
    if (!text || count <= 0) return 0;
    const size_t size = static_cast<size_t>(count);
    size_t i = static_cast<size_t>(std::clamp(at, 0, count));
    switch (action) {
    case WB_ISDELIMITER:
        return i < size && (text[i] == L' ' || text[i] == L'\t');
    case WB_LEFT:
        if (i > 0) --i;
        while (i > 0 && !rez::box_break_before(text, size, i)) --i;
        return static_cast<int>(i);
    case WB_RIGHT:
        while (i < size && !rez::box_break_before(text, size, i)) ++i;
        return static_cast<int>(i);
    default:
        return 0;
    }
}

// Changes the text pane's text with its drawing held, and has the pane painted afterwards
// (when paint): each change then costs the window only the lines it lays out.
template <class Change>
void change_pane(HWND edit, Change change, bool paint = true) {
    HeldDrawing held(edit);
    change();
    if (held.release() && paint) RedrawWindow(edit, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// A long text goes into the text pane a piece at a time, on a timer, so the user's input
// and the paints come first: each piece costs the edit control about the same to lay out
// (rez::box_piece_end), whatever the text holds, and the pieces grow or shrink so that each
// takes the interface thread a few tens of milliseconds of its own time: the first is a
// line, the next twice the last while they go quickly, and one that took too long makes the
// next as much smaller. The thread's own time, not the clock's, measures a piece: on a
// loaded machine the clock also counts the time other programs had, and pieces cut by it
// would shrink to a trickle that costs the window no less per character. The pane is painted
// a few times a second meanwhile (its scroll bar shows the text growing), not after every
// piece.
constexpr size_t kFirstPieceCost = rez::kBoxLineUnits, kLeastPieceCost = 256, kMostPieceCost = 64 * 1024;
constexpr ULONGLONG kPieceMsLow = 30, kPieceMsHigh = 75, kPaintEveryMs = 200;
struct TextFeed {
    HWND edit = nullptr;
    std::wstring text;
    size_t at = 0;
    size_t budget = kFirstPieceCost;
    UINT_PTR timer = 0;
    ULONGLONG painted_at = 0;
};
TextFeed feed;

void stop_text_feed() {
    if (feed.timer) KillTimer(nullptr, feed.timer);
    feed = TextFeed{};
}

// The time the calling thread has run, in milliseconds.
ULONGLONG thread_ms() {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return GetTickCount64();
    auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10000;
}

void CALLBACK feed_text(HWND, UINT, UINT_PTR, DWORD) {
    HWND edit = feed.edit;
    if (!edit || edit != app.preview_edit || !IsWindow(edit) || feed.at >= feed.text.size()) {
        stop_text_feed();
        return;
    }
    const ULONGLONG began = GetTickCount64(), ran_before = thread_ms();
    const size_t end = rez::box_piece_end(feed.text, feed.at, feed.budget);
    const std::wstring piece = feed.text.substr(feed.at, end - feed.at);
    const bool paint = end >= feed.text.size() || began - feed.painted_at >= kPaintEveryMs;
    if (paint) feed.painted_at = began;
    // Appended at the end, the user's selection and scroll position kept.
    change_pane(edit, [&] {
        DWORD sel_start = 0, sel_end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&sel_start), reinterpret_cast<LPARAM>(&sel_end));
        const LRESULT first_line = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
        const int length = GetWindowTextLengthW(edit);
        SendMessageW(edit, EM_SETSEL, length, length);
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
        SendMessageW(edit, EM_SETSEL, sel_start, sel_end);
        const LRESULT now_first = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
        if (now_first != first_line) SendMessageW(edit, EM_LINESCROLL, 0, first_line - now_first);
    }, paint);
    feed.at = end;
    const ULONGLONG took = thread_ms() - ran_before;
    if (took > kPieceMsHigh)
        feed.budget = std::max(kLeastPieceCost, static_cast<size_t>(feed.budget * kPieceMsHigh / took));
    else if (took < kPieceMsLow) feed.budget = std::min(kMostPieceCost, feed.budget * 2);
    if (feed.at >= feed.text.size()) stop_text_feed();
}

void fill_preview_text(const std::wstring& text) {
    stop_text_feed();
    HWND edit = app.preview_edit;
    if (!edit) return;
    // The edit's own limit would refuse the pieces appended after the first.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(edit, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(wrap_rule));
    const size_t first = rez::box_piece_end(text, 0, kFirstPieceCost);
    if (first >= text.size()) {
        change_pane(edit, [&] { SetWindowTextW(edit, text.c_str()); });
        return;
    }
    change_pane(edit, [&] { SetWindowTextW(edit, text.substr(0, first).c_str()); });
    feed.edit = edit;
    feed.text = text;
    feed.at = first;
    feed.painted_at = GetTickCount64();
    feed.timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, feed_text);
    if (!feed.timer) {
        // No timer to be had: the rest at once rather than never.
        change_pane(edit, [&] { SetWindowTextW(edit, text.c_str()); });
        feed = TextFeed{};
    }
}

}  // namespace

void set_preview_text(const std::wstring& text) { fill_preview_text(rez::box_text(text)); }

void set_preview_box_text(const std::wstring& text) { fill_preview_text(text); }

bool preview_text_feeding() { return feed.timer != 0; }

void relayout_main_window() {
    if (app.main_window)
        SendMessageW(app.main_window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(app.client_width, app.client_height));
}

void show_side_panel() {
    if (!app.comment_panel || !app.main_window) return;
    if (app.comment_panel_visible) return;
    app.comment_panel_visible = true;
    ShowWindow(app.comment_panel, SW_SHOW);
    relayout_main_window();
}

std::vector<std::string> parse_csv_line(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(std::move(field));
    return fields;
}

char choose_csv_separator(const std::string& header) {
    const auto tabs = std::count(header.begin(), header.end(), '\t');
    const auto semis = std::count(header.begin(), header.end(), ';');
    const auto commas = std::count(header.begin(), header.end(), ',');
    if (tabs >= 1 && tabs >= semis && tabs > commas) return '\t';
    if (commas < semis) return ';';
    return ',';
}

std::vector<std::string> csv_column_titles(const std::vector<std::string>& fields) {
    std::vector<std::string> titles;
    std::set<std::string> taken;
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string base = rez::trim(fields[i]);
        if (base.empty()) base = "列" + std::to_string(i + 1);
        std::string title = base;
        for (int k = 2; taken.count(title); ++k) title = base + " (" + std::to_string(k) + ")";
        taken.insert(title);
        titles.push_back(title);
    }
    return titles;
}

int preview_column_width(size_t longest_units) {
    const size_t w = std::min<size_t>(longest_units, 1000) * 8 + 24;
    return static_cast<int>(std::clamp<size_t>(w, 80, 360));
}

std::string to_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16 + text.size() / 50);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

void reset_preview_table() {
    if (!app.preview_table) return;
    // Table rows carry no record of their own: nothing to free per item.
    while (SendMessageW(app.preview_table, LVM_DELETECOLUMN, 0, 0)) {
    }
    SendMessageW(app.preview_table, LVM_DELETEALLITEMS, 0, 0);
}

void autosize_preview_columns() {
    if (!app.preview_table) return;
    HWND header = reinterpret_cast<HWND>(SendMessageW(app.preview_table, LVM_GETHEADER, 0, 0));
    const int n = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    if (n <= 0) return;
    RECT rc{};
    if (!GetClientRect(app.preview_table, &rc)) return;
    int sum = 0;
    for (int c = 0; c < n; ++c) sum += static_cast<int>(SendMessageW(app.preview_table, LVM_GETCOLUMNWIDTH, c, 0));
    const int extra = (rc.right - rc.left) - sum;
    if (extra > 0) {
        int last = static_cast<int>(SendMessageW(app.preview_table, LVM_GETCOLUMNWIDTH, n - 1, 0));
        SendMessageW(app.preview_table, LVM_SETCOLUMNWIDTH, n - 1, MAKELPARAM(last + extra, 0));
    }
}

bool show_table_preview(const std::string& given, bool csv) {
    if (!app.preview_table) return false;
    std::string text = given;
    if (!csv) {
        size_t at = text.find(kTableMarker);
        if (at == std::string::npos) return false;
        text = text.substr(at + sizeof(kTableMarker) - 1);
    }
    std::replace(text.begin(), text.end(), '\r', '\n');
    const std::vector<std::string> lines = split_lines(text);
    reset_preview_table();

    size_t header_at = 0;
    while (header_at < lines.size() && rez::trim(lines[header_at]).empty()) ++header_at;
    if (header_at == lines.size()) return false;
    const char sep = choose_csv_separator(lines[header_at]);
    std::vector<std::string> fields = parse_csv_line(lines[header_at], sep);
    if (fields.empty()) return false;
    // A table wider or longer than a list shows in good time is cut, and says so in a last row.
    const size_t all_columns = fields.size();
    if (fields.size() > rez::kBoxTableColumns) fields.resize(rez::kBoxTableColumns);
    const std::vector<std::string> titles = csv_column_titles(fields);
    const size_t ncol = fields.size();

    std::vector<std::vector<std::string>> rows;
    size_t all_rows = 0;
    for (size_t i = header_at + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        if (!csv && line.size() >= 17 && line.find("Preview truncated") != std::string::npos) continue;
        if (++all_rows > rez::table_rows_shown(all_columns)) continue;
        std::vector<std::string> row = parse_csv_line(line, sep);
        row.resize(ncol);
        rows.push_back(std::move(row));
    }
    const std::wstring cut_note = rez::table_cut_note(all_columns, all_rows);

    std::vector<size_t> shown;
    for (size_t c = 0; c < ncol; ++c) {
        bool keep = !rez::trim(fields[c]).empty() || ncol == 1;
        for (size_t r = 0; !keep && r < rows.size(); ++r) keep = !rez::trim(rows[r][c]).empty();
        if (keep) shown.push_back(c);
    }
    if (shown.empty())
        for (size_t c = 0; c < ncol; ++c) shown.push_back(c);

    std::vector<int> widths;
    int total = 0;
    for (size_t c : shown) {
        size_t longest = utf16_units(titles[c]);
        for (const auto& row : rows) longest = std::max(longest, utf16_units(row[c]));
        widths.push_back(preview_column_width(longest));
        total += widths.back();
    }
    RECT rc{};
    if (GetClientRect(app.preview_table, &rc) && rc.right - rc.left > total && !widths.empty())
        widths.back() += (rc.right - rc.left) - total;

    for (size_t k = 0; k < shown.size(); ++k) {
        std::wstring title = rez::box_cell(rez::from_utf8(titles[shown[k]]));
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.cx = widths[k];
        col.pszText = const_cast<wchar_t*>(title.c_str());
        SendMessageW(app.preview_table, LVM_INSERTCOLUMNW, k, reinterpret_cast<LPARAM>(&col));
    }
    SendMessageW(app.preview_table, WM_SETREDRAW, FALSE, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::wstring first = rez::box_cell(rez::from_utf8(rows[r][shown[0]]));
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = static_cast<int>(r);
        it.pszText = const_cast<wchar_t*>(first.c_str());
        int at = static_cast<int>(SendMessageW(app.preview_table, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
        if (at < 0) continue;
        for (size_t k = 1; k < shown.size(); ++k) {
            std::wstring value = rez::box_cell(rez::from_utf8(rows[r][shown[k]]));
            LVITEMW sub{};
            sub.iSubItem = static_cast<int>(k);
            sub.pszText = const_cast<wchar_t*>(value.c_str());
            SendMessageW(app.preview_table, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&sub));
        }
    }
    if (!cut_note.empty()) {
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = static_cast<int>(rows.size());
        it.pszText = const_cast<wchar_t*>(cut_note.c_str());
        SendMessageW(app.preview_table, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    SendMessageW(app.preview_table, WM_SETREDRAW, TRUE, 0);

    show_side_panel();
    if (app.preview_tabs) {
        preview_is_table = true;
        preview_is_image = false;
        SendMessageW(app.preview_tabs, TCM_SETCURSEL, 1, 0);
        show(app.comment_box, false);
        show(app.preview_table, true);
        show(app.preview_edit, false);
        show(app.preview_image, false);
    }
    autosize_preview_columns();
    return true;
}

void show_comment_box() {
    if (!app.comment_box) return;
    const std::wstring& comment = app.archive.comment;
    SetWindowTextW(app.comment_box, comment.empty() ? L"(无注释)" : rez::box_text(comment).c_str());
    if (!comment.empty()) {
        if (app.comment_panel && !app.comment_panel_visible) {
            app.comment_panel_visible = true;
            ShowWindow(app.comment_panel, SW_SHOW);
            relayout_main_window();
        }
        if (app.preview_tabs) {
            SendMessageW(app.preview_tabs, TCM_SETCURSEL, 0, 0);
            show(app.comment_box, true);
            show(app.preview_table, false);
            show(app.preview_edit, false);
            show(app.preview_image, false);
        }
    } else if (app.comment_panel_visible) {
        app.comment_panel_visible = false;
        if (app.comment_panel) ShowWindow(app.comment_panel, SW_HIDE);
        relayout_main_window();
    }
}

void set_preview_tabs(const std::wstring& title) {
    if (!app.preview_tabs) return;
    const LRESULT selected = SendMessageW(app.preview_tabs, TCM_GETCURSEL, 0, 0);
    SendMessageW(app.preview_tabs, TCM_DELETEITEM, 1, 0);
    std::wstring shown = title.substr(0, 511);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(shown.c_str());
    SendMessageW(app.preview_tabs, TCM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&item));
    if (selected >= 0) SendMessageW(app.preview_tabs, TCM_SETCURSEL, selected, 0);

    HDC dc = GetDC(app.preview_tabs);
    if (!dc) return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(app.preview_tabs, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    if (old) SelectObject(dc, old);
    ReleaseDC(app.preview_tabs, dc);
    if (size.cx + 44 > side_panel_width && app.client_width > 0) {
        int width = size.cx + 44;
        if (app.client_width - 240 >= 1) width = std::min(width, app.client_width - 240);
        side_panel_width = std::max(width, 180);
        relayout_main_window();
    }
}

void show_preview_tab() {
    if (!app.preview_tabs) return;
    const LRESULT tab = SendMessageW(app.preview_tabs, TCM_GETCURSEL, 0, 0);
    show(app.comment_box, tab == 0);
    if (tab != 1) {
        show(app.preview_table, false);
        show(app.preview_edit, false);
        show(app.preview_image, false);
        return;
    }
    show(app.preview_table, preview_is_table);
    show(app.preview_edit, !preview_is_table && !preview_is_image);
    show(app.preview_image, preview_is_image && !preview_is_table);
}

void free_preview_bitmap() {
    if (app.preview_image) {
        HBITMAP held = reinterpret_cast<HBITMAP>(
            SendMessageW(app.preview_image, STM_SETIMAGE, IMAGE_BITMAP, 0));
        if (held && held != preview_bitmap) DeleteObject(held);
    }
    if (preview_bitmap) DeleteObject(preview_bitmap);
    preview_bitmap = nullptr;
}

void clear_preview() {
    cancel_preview_job();
    reset_preview_table();
    free_preview_bitmap();
    preview_is_image = false;
    preview_is_table = false;
    set_preview_text(L"");
    if (!app.preview_tabs) return;
    SendMessageW(app.preview_tabs, TCM_SETCURSEL, 0, 0);
    set_preview_tabs(L"预览");
    show_preview_tab();
}

void clear_side_panel() {
    clear_preview();
    if (app.comment_box) SetWindowTextW(app.comment_box, L"(无注释)");
    if (!app.comment_panel_visible) return;
    app.comment_panel_visible = false;
    if (app.comment_panel) ShowWindow(app.comment_panel, SW_HIDE);
    relayout_main_window();
}

LRESULT CALLBACK side_panel_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    switch (message) {
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
        return SendMessageW(GetParent(window), message, wparam, lparam);
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, side_panel_proc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace rezui
