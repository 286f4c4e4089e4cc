// The wait of a job thread while its run is paused. Whatever pauses, resumes or stops a run
// gives one notice that wakes every waiter to look at its flags again, so a stop given while
// a run is paused ends the wait at once, not at the waiter's next look.
#pragma once

#include <functional>

namespace rezui {

// Wakes every paused waiter; called after a run's pause or stop flags changed.
void notify_pause_change();

// Returns once paused() no longer holds or stopped() does. Both are asked again at every
// notice, and now and then without one (a flag that is set without a notice is still seen).
void wait_while_paused(const std::function<bool()>& paused, const std::function<bool()>& stopped);

// How many job threads wait in wait_while_paused at this moment: a window (or a test) knows
// by it that a run held for a question has reached its wait, nothing of it still under way.
int threads_waiting_at_a_pause();

}  // namespace rezui
