// Appending to a log box: shared by the main program's windows and the self-extracting runner.
#pragma once

#include <windows.h>

#include <string>

namespace rezui {

// Adds text at the end of a log box (a multi-line edit), scrolls it into view and puts the
// box's new state on the screen in one piece. A box grown past a few hundred thousand
// characters lets its oldest lines go first.
void append_log_text(HWND box, const std::wstring& text);

}  // namespace rezui
