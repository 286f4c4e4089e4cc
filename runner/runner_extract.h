// The extraction the runner window starts: a detached thread extracts the temporary
// archive into the chosen folder, makes the desktop shortcut and starts the program the
// settings name; the window then shows the outcome.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/tools/sfx/sfx_container.h"

namespace rezui {

// Starts the thread that runs body; throws std::system_error when it cannot (the
// standard library's way). Tests put a failing one in its place.
using ThreadLauncher = void (*)(std::function<void()> body);
extern ThreadLauncher runner_thread_launcher;
void launch_detached_thread(std::function<void()> body);

// Main button on the folder or ready page: takes the folder and the shortcut choice and
// starts the thread.
void start_extraction(HWND window);
// WM_RUNNER_PROGRESS: the steps since the last one shown, on the progress bar, the status
// line and in the log.
void on_extraction_progress();
// WM_RUNNER_DONE: the finished, stopped or failed state, or closing after the program was
// started.
void on_extraction_done(HWND window);

constexpr wchar_t kStopQuestion[] =
    L"正在解压文件。确定要停止解压吗？\n已解压完整的文件将保留，未写完的文件会被删除。";
// WM_CLOSE (the close box, Alt+F4): closes at once when nothing is extracting; else asks
// while the extraction waits, and on yes stops it; the window then shows it stopped.
void request_close(HWND window);

}  // namespace rezui
