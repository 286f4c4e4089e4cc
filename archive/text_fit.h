// Fitting a line of text that names files into the room a window gives it. One rule for
// every place that shortens such a line (status bars, status lines, message boxes): a path
// loses folders from its middle first, then its root; its file name and the text around it
// stay as long as anything can.
#pragma once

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

}  // namespace rez
