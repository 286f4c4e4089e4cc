// Fitting a line of text that names files into the room a window gives it. One rule for
// every place that shortens such a line (status bars, status lines, message boxes): a path
// loses folders from its middle first, then its root; its file name and the text around it
// stay as long as anything can.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace rez {

// The width of a text in the unit of the room (pixels in a font, or characters).
using TextWidthFn = std::function<int(const std::wstring&)>;

// The text with the folders in the middle of its paths replaced by "…" until it fits width
// ("已打开：C:\…\games\src20k.rez"), widest path first. A path runs from a drive ("C:\") or a
// share ("\\") to the next character no file name holds (":", quotes, tabs, line ends,
// "|", "<", ">") or a full-width "（" "，" "。" "；" "：". Root, file name and the other
// text are kept: the result may still be wider than width.
std::wstring shorten_paths_in_middle(const std::wstring& text, int width, const TextWidthFn& width_of);

// The text fitted into width on one line: folders from the middle of its paths first, then
// the paths' roots ("…\src20k.rez"), then the middle of the longest file name (keeping its
// start and its extension), and only then the end of the text. Text that fits comes back
// as it is.
std::wstring fit_text_line(const std::wstring& text, int width, const TextWidthFn& width_of);

// ---- what a box or a list is given --------------------------------------------------------------
//
// An edit box lays a line out at a cost that grows with the square of its length (it looks
// for the break of every row it wraps), and a list view pays for each column it holds: a
// 64 KiB line or a table of 100,000 columns keeps the window from answering for minutes.
// Every text box and table of the window is given text through these, which bound a line's
// length (and a table's size) and say in a word that they did.

// The longest line a box is given, in UTF-16 units.
constexpr size_t kBoxLineUnits = 1024;

// The text with every line longer than max_units folded (fold: into lines of max_units,
// broken with "\r\n", never between the halves of a surrogate pair) or cut (its start kept,
// ended with "…"). long_lines, when given, gets the number of lines that were. Lines end at
// "\n" (a "\r" before it stays with the line). Text without such a line comes back as it is.
std::wstring bound_box_lines(const std::wstring& text, size_t max_units, bool fold, size_t* long_lines = nullptr);

// Some characters cost an edit box far more to lay out than a letter: a tab (a line of them
// takes it seconds), a control character, a bidirectional or other format mark (U+200F), a
// surrogate without its other half. The text with tabs expanded to spaces (a stop every
// kBoxTabColumns columns from the line's start) and the others shown as their code
// ("<U+200F>"); shown_as_code, when given, gets how many were. Line ends stay.
constexpr size_t kBoxTabColumns = 8;
std::wstring box_visible_text(const std::wstring& text, size_t* shown_as_code = nullptr);

// The text for an edit box: what costs more than a letter shown as box_visible_text shows it,
// long lines folded at kBoxLineUnits, and a first line that says what was done ("[3 行超过
// 1024 个字符，已折行显示]", "[5 个控制或格式字符显示为其编码，如 <U+200F>]"). Text without
// such lines or characters comes back as it is (tabs expanded).
std::wstring box_text(const std::wstring& text);

// A long text goes into a box a piece at a time, each piece of about the same cost to lay
// out: where the piece of the box text that starts at at ends (after a line end where one
// is near, never between the halves of a surrogate pair), at least one character on. A
// letter costs 1, a letter of a right-to-left script more; budget 0 takes kBoxPieceCost.
constexpr size_t kBoxPieceCost = 4096;
size_t box_piece_end(const std::wstring& text, size_t at, size_t budget = 0);

// Where a box may wrap a line of text: before the character at `at` (0 < at < size) when it
// ends a run of spaces and tabs, between two codes box_visible_text shows ("><"), or on
// either side of a character of the East Asian scripts (written without spaces between
// words), never between the halves of a surrogate pair. A box that asks this looks only at
// the line it wraps (the platform's own rule may look at the whole text at every change),
// and a line it can break costs it far less to lay out than one it must cut anywhere.
bool box_break_before(const wchar_t* text, size_t size, size_t at);

// One cell of a table: cut at kBoxLineUnits, on one line.
std::wstring box_cell(const std::wstring& text);

// The most columns a table shows, and the most cells (so a wide table shows fewer rows).
constexpr size_t kBoxTableColumns = 256;
constexpr size_t kBoxTableCells = 200000;
// The rows a table of so many columns shows.
size_t table_rows_shown(size_t columns);
// What a table's extra row says when it shows fewer columns or rows than it has ("[表格过大：
// 共 100001 列，仅显示前 256 列]"); empty when it shows all.
std::wstring table_cut_note(size_t columns, size_t rows);

}  // namespace rez
