#include "app/common/pause_wait.h"

#include <windows.h>

#include <atomic>

namespace rezui {
namespace {

SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;

// The longest a waiter sleeps without a notice before it looks at its flags again.
constexpr DWORD kLookAgainMs = 250;

std::atomic<int> waiting{0};

}  // namespace

void notify_pause_change() {
    // Taken and let go: a waiter that has just found itself paused is either not yet
    // asleep (and sees the new flags when it looks) or asleep and woken here.
    AcquireSRWLockExclusive(&lock);
    ReleaseSRWLockExclusive(&lock);
    WakeAllConditionVariable(&changed);
}

void wait_while_paused(const std::function<bool()>& paused, const std::function<bool()>& stopped) {
    AcquireSRWLockExclusive(&lock);
    if (paused() && !stopped()) {
        waiting.fetch_add(1);
        while (paused() && !stopped()) SleepConditionVariableSRW(&changed, &lock, kLookAgainMs, 0);
        waiting.fetch_sub(1);
    }
    ReleaseSRWLockExclusive(&lock);
}

int threads_waiting_at_a_pause() { return waiting.load(); }

}  // namespace rezui
