// A walk of the user's folders as a job of the main window: the walk runs on a worker while
// the interface thread goes on handling messages, with the window's bar and its line telling
// how far it got, and 暂停 and 停止 acting on it at once. The road that asked waits for it
// and then goes on with what the walk found, so that each folder is walked once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/pack/packer.h"

namespace rezui {

// Handed to the walk: asked between its steps, waits out a pause, false once 停止 was given.
using WalkGoOn = std::function<bool()>;

// UI thread, for a job of the main window (its busy state begun by the caller): runs job on
// a worker of the window while this thread handles messages as the message loop does (停止 and
// 暂停 by their keys too), calling looked every look_ms, and returns once the job has ended.
// A message that held() takes is dropped unhandled. False when no worker could start: job did
// not run.
bool run_on_worker_waiting(std::function<void()> job, DWORD look_ms = INFINITE,
                           const std::function<void()>& looked = {},
                           const std::function<bool(const MSG&)>& held = {});

// UI thread: runs walk(go_on) on a worker of the main window as a job (begin_busy .. end_busy)
// and handles this thread's messages until it has ended. doing is the bar's line while it
// runs. True when the walk ran to its end (whatever it found); false when it was stopped (the
// log says so, under what) or no worker could start: the road then changes nothing.
bool run_walk_job(const std::wstring& what, const std::wstring& doing, const std::function<void(const WalkGoOn&)>& walk);

// What the walk of one item to be added found.
struct WalkedAddition {
    // The item is to be added from plan. Else err says why the archive does not take it
    // (too deep from the destination, a folder that cannot be listed, a file that cannot be
    // read, more than the format holds, the item is not there).
    bool taken = false;
    bool missing = false;  // the item is not there
    std::wstring err;
    rez::PackPlan plan;
};
struct AdditionWalk {
    std::vector<WalkedAddition> items;
    // The names the items take side by side in the destination (items[i] for item i).
    rez::PackPlan named;
};

// UI thread: the one road of every addition to the archive open in the window (a drop, a
// hand-over, 添加目录, 添加文件, 替换): walks each item once as such a job, for the archive's
// format into its folder destination, checks each against what the archive can take with the
// items before it (freed: the bytes of an entry the items replace), and names them side by
// side there. Everything that grows with the files is done by the job: what is left to this
// thread is to put the plans in the model (or hand them to a rewrite). False when the user
// stopped it (logged): nothing is to be added then.
bool walk_additions(const std::wstring& what, const std::vector<std::wstring>& items, const std::string& destination,
                    AdditionWalk& walk, uint64_t freed = 0);
// UI thread: whether the walked item is to be added; else the box says why (an item that is
// not there is left out unsaid unless tell_missing: a drop leaves out what went meanwhile).
bool addition_taken(const std::wstring& item, const WalkedAddition& walked, bool tell_missing = false);

// A walk's go_on for a job of the main window on any thread: waits while it is paused,
// false once it is stopped.
bool main_job_goes_on();

}  // namespace rezui
