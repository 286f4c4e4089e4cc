// A walk of the user's folders as a job of the main window: the walk runs on a worker while
// the interface thread goes on handling messages, with the window's bar and its line telling
// how far it got, and 暂停 and 停止 acting on it at once. The road that asked waits for it
// and then goes on with what the walk found, so that each folder is walked once.
#pragma once

#include <functional>
#include <string>

#include "archive/pack/packer.h"

namespace rezui {

// Handed to the walk: asked between its steps, waits out a pause, false once 停止 was given.
using WalkGoOn = std::function<bool()>;

// UI thread: runs walk(go_on) on a worker of the main window as a job (begin_busy .. end_busy)
// and handles this thread's messages until it has ended. doing is the bar's line while it
// runs. True when the walk ran to its end (whatever it found); false when it was stopped (the
// log says so, under what) or no worker could start: the road then changes nothing.
bool run_walk_job(const std::wstring& what, const std::wstring& doing, const std::function<void(const WalkGoOn&)>& walk);

// UI thread: walks folder once as such a job, as an addition to the archive open in the
// window (its format) into its folder destination: true with what it found; false when the
// user stopped it (logged) or the walk failed (too deep from there, a folder that cannot be
// listed: the box says why), and then nothing is to be added.
bool walk_added_folder(const std::wstring& what, const std::wstring& folder, const std::wstring& destination,
                       rez::PackPlan& plan);

// A walk's go_on for a job of the main window on any thread: waits while it is paused,
// false once it is stopped.
bool main_job_goes_on();

}  // namespace rezui
