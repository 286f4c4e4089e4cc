#include "app/common/pause_wait.h"

#include <windows.h>

namespace rezui {
namespace {

SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;

// The longest a waiter sleeps without a notice before it looks at its flags again.
constexpr DWORD kLookAgainMs = 250;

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
    while (paused() && !stopped()) SleepConditionVariableSRW(&changed, &lock, kLookAgainMs, 0);
    ReleaseSRWLockExclusive(&lock);
}

}  // namespace rezui
