// The embedded archive's way to the temporary file: a thread of its own copies it while the
// window already shows; the bar follows the bytes, the buttons that need the archive wait
// for it, and closing the window stops the copy and removes what it wrote.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "app/tools/sfx/sfx_container.h"

namespace rezui {

// Called by the copying thread after each chunk and its progress, before it looks at its
// stop; tests hold the copy here (until stop is set, at the latest) to see the window while
// it loads.
using LoadStepHook = void (*)(const std::atomic<bool>& stop);
extern LoadStepHook runner_load_step_hook;

// Starts copying the archive that where names in program_file to temp; progress and the end
// are posted to window. False with error set when the thread cannot start.
bool start_load(HWND window, const std::wstring& program_file, const SfxLocation& where, const std::wstring& temp,
                std::wstring& error);
// Stops a copy still running and waits for its thread (which removes a part written); once
// the message loop has ended.
void end_load();

// WM_RUNNER_LOAD_PROGRESS: the bar at wParam percent.
void on_load_progress(HWND window, int percent);
// WM_RUNNER_LOADED: the window ready for its job, or the failure told and the window closed.
void on_loaded(HWND window);

}  // namespace rezui
