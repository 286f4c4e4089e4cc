// The one message box (through ui_seams), the owner it takes and the boxes raised in front.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace rezui {

// The real box that ui_seams shows by default: fitted to the screen, owned by the window it
// blocks, raised in front of the program's windows.
int real_message_box(HWND asked_owner, const std::wstring& text, const std::wstring& caption, UINT flags);
int message_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);

// While it lives, on_box is called with every dialog box (a message box among them) the
// calling thread activates, before the box is first drawn.
class DialogBoxWatch {
public:
    explicit DialogBoxWatch(std::function<void(HWND box)> on_box);
    ~DialogBoxWatch();
    DialogBoxWatch(const DialogBoxWatch&) = delete;
    DialogBoxWatch& operator=(const DialogBoxWatch&) = delete;

private:
    std::function<void(HWND box)> on_box_;
};

// Restores a window and brings it to the foreground and to the top; when it shows a popup
// (a message box or dialog it owns) that popup is the one brought forward.
void raise_window(HWND window);
// Brings forward the box or dialog the window shows, if any (nothing else is raised).
void raise_waiting_popup(HWND window);

}  // namespace rezui
