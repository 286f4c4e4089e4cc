// Work handed over by a second start (an archive to open, items to add to a REZ archive)
// while a job owns the archive waits here, in arrival order, and runs when that job has
// ended: a hand-over is never dropped for being early.
#pragma once

#include <windows.h>

#include <string>

namespace rezui {

// Keeps one hand-over (its WM_COPYDATA code and text) for later; the log and the status
// bar say that it waits. `what` names it there.
void queue_hand_over(ULONG_PTR code, const std::wstring& text, const std::wstring& what);
bool hand_over_waiting();
// A request that waits (for a job, or for the dialog that is up) is logged and told in the
// status bar by note, and counted where the window would read "就绪".
void note_request_waits(const std::wstring& note);
// Shows how many requests wait, or "就绪" again once none does (the text of a running job
// is left alone).
void show_waiting_requests();
// Called when a job has ended: asks the main window to run what waits (posted, so that
// the ended job's own result is handled first).
void schedule_waiting_hand_over();
// WM_RUN_HANDED_OVER: while no job runs, takes the oldest waiting hand-over and runs it
// as if it had just arrived (the next one waits for the job this one starts).
void run_waiting_hand_over(HWND window);

// Held while the window tells how a job ended (its failure box up, or the question that
// follows it): what waits runs once that is over, so that one box at a time is up and a
// question never comes over the box it follows. An open handed over meanwhile waits too.
class HandOversHeld {
public:
    HandOversHeld();
    ~HandOversHeld();
    HandOversHeld(const HandOversHeld&) = delete;
    HandOversHeld& operator=(const HandOversHeld&) = delete;
};
bool hand_overs_held();

}  // namespace rezui
