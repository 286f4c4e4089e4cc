#include "archive/text/text_fit.h"

#include <algorithm>

#include <cstdint>
#include <cwctype>
#include <vector>

namespace rez {
namespace {

const wchar_t kDots[] = L"\u2026";

// A piece of the text: plain text, or a path split into its root, folders and file name,
// with how much of it is left out.
struct Piece {
    bool path = false;
    std::wstring text;  // plain text, or the root of a path ("C:\", "\\server\")
    std::vector<std::wstring> folders;
    std::wstring name;
    size_t first_kept = 0;  // folders before it show as one "…"
    bool root_dropped = false;
    size_t name_cut = 0;  // characters left out of the middle of the name
};

bool ends_path(const std::wstring& text, size_t at) {
    static const std::wstring stops = L":\"\t\r\n|<>\u201C\u201D\uFF08\uFF0C\u3002\uFF1B\uFF1A";
    if (stops.find(text[at]) != std::wstring::npos) return true;
    return text.compare(at, 2, L"  ") == 0;
}

bool starts_path(const std::wstring& text, size_t at) {
    if (text.compare(at, 2, L"\\\\") == 0) return at + 2 < text.size() && text[at + 2] != L'\\';
    return at + 2 < text.size() && std::iswalpha(text[at]) && text[at + 1] == L':' && text[at + 2] == L'\\' &&
           (at == 0 || !std::iswalnum(text[at - 1]));
}

std::vector<Piece> split_pieces(const std::wstring& text) {
    std::vector<Piece> pieces;
    auto add_plain = [&pieces](const std::wstring& s) {
        if (s.empty()) return;
        if (pieces.empty() || pieces.back().path) pieces.push_back(Piece{});
        pieces.back().text += s;
    };
    size_t at = 0, plain_from = 0;
    while (at < text.size()) {
        if (!starts_path(text, at)) {
            ++at;
            continue;
        }
        size_t end = at + 3;
        while (end < text.size() && !ends_path(text, end)) ++end;
        while (end > at + 3 && text[end - 1] == L' ') --end;  // the spaces after a path are text
        const size_t root_end = text.find(L'\\', at + 2);
        if (root_end == std::wstring::npos || root_end >= end) {
            at = end;
            continue;
        }
        add_plain(text.substr(plain_from, at - plain_from));
        Piece p;
        p.path = true;
        p.text = text.substr(at, root_end + 1 - at);
        size_t from = root_end + 1;
        for (size_t slash = text.find(L'\\', from); slash != std::wstring::npos && slash < end;
             slash = text.find(L'\\', from)) {
            p.folders.push_back(text.substr(from, slash - from));
            from = slash + 1;
        }
        p.name = text.substr(from, end - from);
        pieces.push_back(std::move(p));
        at = plain_from = end;
    }
    add_plain(text.substr(plain_from));
    return pieces;
}

std::wstring shown_name(const Piece& p) {
    if (p.name_cut == 0) return p.name;
    const size_t keep = p.name.size() - p.name_cut;
    // The end kept holds the extension where it can.
    const size_t dot = p.name.rfind(L'.');
    const size_t extension = dot == std::wstring::npos ? 0 : p.name.size() - dot;
    size_t back = keep / 2;
    if (extension > back && extension < keep) back = extension;
    return p.name.substr(0, keep - back) + kDots + p.name.substr(p.name.size() - back);
}

std::wstring render(const std::vector<Piece>& pieces) {
    std::wstring out;
    for (const Piece& p : pieces) {
        if (!p.path) {
            out += p.text;
            continue;
        }
        if (p.root_dropped) {
            out += std::wstring(kDots) + L"\\" + shown_name(p);
            continue;
        }
        out += p.text;
        if (p.first_kept > 0) out += std::wstring(kDots) + L"\\";
        for (size_t i = p.first_kept; i < p.folders.size(); ++i) out += p.folders[i] + L"\\";
        out += shown_name(p);
    }
    return out;
}

size_t middle_left(const Piece& p) {
    size_t n = 0;
    for (size_t i = p.first_kept; i < p.folders.size(); ++i) n += p.folders[i].size() + 1;
    return n;
}

// Drops folders from the middle of the widest path, one at a time, until the text fits.
// True when it fits.
bool drop_folders(std::vector<Piece>& pieces, int width, const TextWidthFn& width_of, std::wstring& out) {
    for (;;) {
        Piece* widest = nullptr;
        for (Piece& p : pieces)
            if (p.path && !p.root_dropped && middle_left(p) > 0 && (!widest || middle_left(p) > middle_left(*widest)))
                widest = &p;
        if (!widest) return false;
        ++widest->first_kept;
        out = render(pieces);
        if (width_of(out) <= width) return true;
    }
}

}  // namespace

std::wstring shorten_paths_in_middle(const std::wstring& text, int width, const TextWidthFn& width_of) {
    if (width_of(text) <= width) return text;
    std::vector<Piece> pieces = split_pieces(text);
    std::wstring out = text;
    drop_folders(pieces, width, width_of, out);
    return out;
}

std::wstring fit_text_line(const std::wstring& text, int width, const TextWidthFn& width_of) {
    if (width_of(text) <= width) return text;
    std::vector<Piece> pieces = split_pieces(text);
    std::wstring out = text;
    if (drop_folders(pieces, width, width_of, out)) return out;
    // The roots go next, longest first: the file names are what tell the files apart.
    for (;;) {
        Piece* longest = nullptr;
        for (Piece& p : pieces)
            if (p.path && !p.root_dropped && !p.folders.empty() && (!longest || p.text.size() > longest->text.size()))
                longest = &p;
        if (!longest) break;
        longest->root_dropped = true;
        out = render(pieces);
        if (width_of(out) <= width) return out;
    }
    for (;;) {
        Piece* longest = nullptr;
        for (Piece& p : pieces)
            if (p.path && p.name.size() - p.name_cut > 2 &&
                (!longest || p.name.size() - p.name_cut > longest->name.size() - longest->name_cut))
                longest = &p;
        if (!longest) break;
        ++longest->name_cut;
        out = render(pieces);
        if (width_of(out) <= width) return out;
    }
    while (!out.empty() && width_of(out + kDots) > width) out.pop_back();
    return out + kDots;
}

std::wstring bound_box_lines(const std::wstring& text, size_t max_units, bool fold, size_t* long_lines) {
    size_t found = 0;
    if (max_units == 0) max_units = 1;
    std::wstring out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        // The line without its "\r": that is what the box lays out.
        size_t body_end = end;
        if (body_end > start && text[body_end - 1] == L'\r') --body_end;
        if (body_end - start > max_units) {
            if (!found) out.assign(text, 0, start);
            ++found;
            size_t at = start;
            while (at < body_end) {
                size_t piece = std::min(max_units, body_end - at);
                // A pair of surrogates stays whole.
                if (at + piece < body_end && piece > 1 && text[at + piece - 1] >= 0xD800 && text[at + piece - 1] <= 0xDBFF)
                    --piece;
                out.append(text, at, piece);
                at += piece;
                if (!fold) {
                    out += L"…";
                    break;
                }
                if (at < body_end) out += L"\r\n";
            }
            out.append(text, body_end, end - body_end);
        } else if (found) {
            out.append(text, start, end - start);
        }
        if (end == text.size()) break;
        if (found) out += L'\n';
        start = end + 1;
    }
    if (long_lines) *long_lines = found;
    return found ? out : text;
}

namespace {

bool is_high_half(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_half(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters a box shows as their code: controls other than the tab and the line ends, the
// format characters (bidirectional marks and embeddings, zero-width ones, the byte order
// mark, tags) and the line and paragraph separators.
bool shown_as_code(uint32_t c) {
    if (c < 0x20) return c != L'\t' && c != L'\r' && c != L'\n';
    if (c >= 0x7F && c <= 0x9F) return true;
    if (c < 0xAD) return false;
    return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
           (c >= 0x890 && c <= 0x891) || c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 ||
           (c >= 0xE0020 && c <= 0xE007F);
}

void append_code(std::wstring& out, uint32_t c) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring hex;
    for (; c > 0 || hex.size() < 4; c >>= 4) hex.insert(hex.begin(), digits[c & 0xF]);
    out += L"<U+" + hex + L">";
}

// What a character of the box text costs to lay out, against a letter's 1: the scripts
// written right to left make the box reorder the line around them.
size_t layout_cost(wchar_t c) {
    if ((c >= 0x590 && c <= 0x8FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE)) return 32;
    if (c >= 0x300 && c <= 0x36F) return 4;
    return 1;
}

std::wstring visible_text(const std::wstring& text, size_t* shown, std::wstring* first_code) {
    size_t coded = 0;
    std::wstring out;
    // Most text has none of these: it comes back without a copy made character by character.
    size_t first = 0;
    for (; first < text.size(); ++first) {
        const wchar_t c = text[first];
        if (c == L'\t' || shown_as_code(c) || is_low_half(c)) break;
        if (is_high_half(c)) {
            if (first + 1 >= text.size() || !is_low_half(text[first + 1])) break;
            const uint32_t pair = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[first + 1]) - 0xDC00);
            if (shown_as_code(pair)) break;
            ++first;
        }
    }
    if (first == text.size()) {
        if (shown) *shown = 0;
        return text;
    }
    out.reserve(text.size() + 64);
    out.assign(text, 0, first);
    const size_t line_start = text.rfind(L'\n', first == 0 ? 0 : first - 1);
    size_t column = line_start == std::wstring::npos || first == 0 ? first : first - line_start - 1;
    for (size_t at = first; at < text.size(); ++at) {
        const wchar_t c = text[at];
        if (c == L'\n') {
            out += c;
            column = 0;
            continue;
        }
        if (c == L'\t') {
            const size_t spaces = kBoxTabColumns - column % kBoxTabColumns;
            out.append(spaces, L' ');
            column += spaces;
            continue;
        }
        uint32_t code = c;
        size_t units = 1;
        if (is_high_half(c) && at + 1 < text.size() && is_low_half(text[at + 1])) {
            code = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[at + 1]) - 0xDC00);
            units = 2;
        }
        if (shown_as_code(code) || (units == 1 && (is_high_half(c) || is_low_half(c)))) {
            const size_t before = out.size();
            append_code(out, code);
            column += out.size() - before;
            if (coded == 0 && first_code) first_code->assign(out, before, std::wstring::npos);
            ++coded;
            at += units - 1;
            continue;
        }
        out.append(text, at, units);
        column += units;
        at += units - 1;
    }
    if (shown) *shown = coded;
    return out;
}

}  // namespace

std::wstring box_visible_text(const std::wstring& text, size_t* shown) { return visible_text(text, shown, nullptr); }

std::wstring box_text(const std::wstring& text) {
    size_t coded = 0, long_lines = 0;
    std::wstring first_code;
    std::wstring bounded = bound_box_lines(visible_text(text, &coded, &first_code), kBoxLineUnits, true, &long_lines);
    std::wstring notes;
    if (long_lines)
        notes += L"[" + std::to_wstring(long_lines) + L" 行超过 " + std::to_wstring(kBoxLineUnits) +
                 L" 个字符，已折行显示]\r\n";
    if (coded) notes += L"[" + std::to_wstring(coded) + L" 个控制或格式字符显示为其编码，如 " + first_code + L"]\r\n";
    return notes.empty() ? bounded : notes + bounded;
}

size_t box_piece_end(const std::wstring& text, size_t at, size_t budget) {
    if (budget == 0) budget = kBoxPieceCost;
    if (at >= text.size()) return text.size();
    size_t end = at, cost = 0;
    while (end < text.size() && cost < budget) cost += layout_cost(text[end++]);
    if (end == text.size()) return end;
    // A piece ends after a line where it can: the box then lays out no line twice.
    const size_t line_end = text.rfind(L'\n', end - 1);
    if (line_end != std::wstring::npos && line_end >= at) return line_end + 1;
    if (end - at > 1 && is_high_half(text[end - 1])) --end;
    return end;
}

namespace {

bool blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Whether the character that starts at `at` belongs to a script written without spaces:
// the Chinese, Japanese and Korean letters, syllables and punctuation, and the ideographs of
// the planes above the first.
bool east_asian(const wchar_t* text, size_t at) {
    const wchar_t c = text[at];
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0xD840 && c <= 0xD8BF);  // the high halves of planes 2 and 3
}

}  // namespace

bool box_break_before(const wchar_t* text, size_t size, size_t at) {
    if (at == 0 || at >= size) return false;
    const wchar_t c = text[at], before = text[at - 1];
    if (is_low_half(c) || blank(c)) return false;
    if (blank(before) || (before == L'>' && c == L'<')) return true;
    const size_t before_starts = is_low_half(before) && at >= 2 && is_high_half(text[at - 2]) ? at - 2 : at - 1;
    return east_asian(text, at) || east_asian(text, before_starts);
}

std::wstring box_cell(const std::wstring& text) {
    // One row of the table: its line ends are shown as spaces, so the cut counts all of it.
    std::wstring flat = text;
    for (wchar_t& c : flat)
        if (c == L'\r' || c == L'\n') c = L' ';
    return bound_box_lines(flat, kBoxLineUnits, false);
}

size_t table_rows_shown(size_t columns) {
    return kBoxTableCells / std::clamp<size_t>(columns, 1, kBoxTableColumns);
}

std::wstring table_cut_note(size_t columns, size_t rows) {
    std::wstring parts;
    if (columns > kBoxTableColumns)
        parts = L"共 " + std::to_wstring(columns) + L" 列，仅显示前 " + std::to_wstring(kBoxTableColumns) + L" 列";
    const size_t rows_shown = table_rows_shown(columns);
    if (rows > rows_shown)
        parts += (parts.empty() ? L"共 " : L"；共 ") + std::to_wstring(rows) + L" 行，仅显示前 " +
                 std::to_wstring(rows_shown) + L" 行";
    return parts.empty() ? parts : L"[表格过大：" + parts + L"]";
}

}  // namespace rez
