// How a long task shows itself in the main window: the time-stamped log, the progress bar
// and its text, the busy state with Pause/Resume/Stop, the progress relay that workers
// call, and a runner that keeps the UI thread pumping while a job runs on its own thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace rezui {

// Any thread. The main window, its log, status bar and progress controls are the interface
// thread's alone: called from another thread, a line or a progress state is left in the jobs'
// feed, which the window takes in batches a few times a second (take_job_feed), never one
// message per line. Nothing is shown while the log box does not exist.
void append_log(const std::wstring& text);
// percent is clamped to 0..100; the text goes to the progress text control. From a job thread
// only the latest state counts: the window shows it on its next look.
void set_progress(int percent, const std::wstring& text);
// UI thread (WM_TASK_PROGRESS and the feed's timer): the lines the jobs said since the last
// look, in one edit of the log, and their latest progress.
void take_job_feed();
void set_progress_marquee(bool on);
// Whether the calling thread is the one that owns the main window (true while there is none:
// then nothing of the window can be touched from anywhere).
bool on_interface_thread();
// Any thread: runs work on the interface thread. Off it, work is posted to the main window
// and runs when its message is dispatched (dropped when there is no main window or it is
// gone); on it, work runs at once.
void run_on_interface_thread(std::function<void()> work);
// Any thread: posts work to the main window, to run when its message is dispatched (dropped
// when there is no main window or it is gone), also from the interface thread: work that must
// not run inside the message in hand (a modal loop inside another process's SendMessage).
void post_interface_work(std::function<void()> work);
// UI thread: the message's work, run once and freed (WM_INTERFACE_WORK).
void run_interface_work(LPARAM lparam);
// UI thread: frees the message's work without running it (the window is going).
void drop_interface_work(LPARAM lparam);
void begin_busy();
void end_busy();
// What a starting job does to the main window (it clears the last job's result from the
// status bar): set by the window when it is made, so that programs which run jobs without
// the main window link none of it.
void set_job_start_hook(void (*hook)());
// Where a logged line is shown besides the log (the status bar's middle part): set the same
// way, by the window when it is made.
void set_log_line_hook(void (*hook)(const std::wstring& text));
// The task buttons: Pause and Resume swap which of the two is enabled; Stop asks the job
// to end (a paused job is let go so it can see the request).
void pause_task();
void resume_task();
void stop_task();
// Where a job thread of the main window waits while its job is paused: 继续, 停止 and the
// program's exit wake it at once.
void wait_while_main_job_paused();
void clear_log();
// Worker threads: waits while paused (see wait_while_main_job_paused), leaves the state in the
// jobs' feed (100 wakes the window at once); false once cancel is set.
bool post_progress(int percent, const std::wstring& text);
// UI thread: a WM_TASK_PROGRESS was removed from the queue unread; the feed may wake the
// window again.
void progress_received();
// UI thread: runs job on its own thread while this thread pumps messages with the main
// window disabled; returns when the job has ended. A WM_QUIT seen meanwhile is posted again
// afterwards so the message loop still ends. Throws std::system_error when no thread starts.
void run_with_pump(std::function<void()> job);

// Lets go of what waits in the jobs' feed, unshown (tests).
void reset_progress_relay();

}  // namespace rezui
