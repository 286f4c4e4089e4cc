// The pack/extract progress dialog (resource 211): one modal dialog at a time, its job on
// a worker thread that the opener joins once the dialog has gone. Dialogs asked for while
// one is up wait their turn and run, in order, when it has closed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rezui {

constexpr UINT WM_PACK_PROGRESS = WM_APP + 12;  // 0x800C: the dialog's feed has news
constexpr UINT WM_PACK_DONE = WM_APP + 13;      // 0x800D: lParam = the finished PackJob
constexpr UINT_PTR ID_TIMER_COLLECT = 8;
constexpr UINT_PTR ID_TIMER_PROGRESS = 9;  // the feed takes what came within its interval

// Adds the sources to the pending pack list and runs the dialog: a pack dialog that is still
// collecting takes them at its next tick; while any other one is up, a pack dialog is queued
// for them. Returns once the dialog and those queued behind it have closed, or at once when
// queued.
void run_pack_dialog(HWND owner, const std::vector<std::wstring>& sources);
// One source of a second start's pack, handed over inside that start's SendMessage: it joins
// the pending list at once and the dialog runs later, from a posted message, never inside the
// hand-over, so that the start can hand over the rest of its command line to the same pack.
void hand_over_pack_source(HWND owner, const std::wstring& source);
// Runs the dialog in extract mode, or queues it behind the one that is up.
void run_extract_dialog(HWND owner, const std::wstring& archive, const std::wstring& destination);
// The same into folder, or into the first free "folder (n)" from 2 when something of that
// name is there when the dialog runs (not when it is asked for).
void run_extract_here_dialog(HWND owner, const std::wstring& archive, const std::wstring& folder);

INT_PTR CALLBACK pack_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void append_pack_log(HWND dialog, const std::wstring& text);

// "剩余时间：..." for the seconds left, in seconds, minutes and seconds, or hours and minutes.
std::wstring remaining_time_text(double seconds);
// "速率：..." for bytes a second, in the units of sizes elsewhere ("12.5 MB/秒").
std::wstring byte_rate_text(double bytes_per_second);

// How many dialogs wait for the one that is up to close.
size_t dialogs_waiting();

// Paths waiting for the next pack dialog.
const std::vector<std::wstring>& pending_pack_sources();

}  // namespace rezui
