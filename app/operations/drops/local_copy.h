// Copying the user's files and folders into a folder on disk: files dropped on a folder's
// list, pasted into it, sent to the desktop, the documents folder or another folder, and a
// drag-out of real files that Explorer left to the program. A file of the same name is
// replaced only when the user says so (ReplaceQuestion), and then only by a whole copy moved
// in over it; folders are merged item by item with the same question. The questions come
// first, on the interface thread; the bytes move afterwards, between which the caller may
// stop. Every item ends in one log line: copied, replaced, skipped or failed with its cause.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rezui {

struct CopyStep {
    std::wstring source, target;
    bool folder = false;   // made when missing; what is below it follows as its own steps
    bool replace = false;  // the user agreed to replace the file at target
    uint64_t size = 0;
};

// What the questions left to do, and the items already settled without copying.
struct CopyPlan {
    std::wstring folder;
    std::vector<CopyStep> steps;
    uint64_t bytes = 0;
    size_t skipped = 0, failed = 0;
    bool cancelled = false;  // the user cancelled at a question: nothing is to be done
    bool stopped = false;    // the user stopped the walk: nothing is to be done
    std::vector<std::wstring> lines;     // one per settled item
    std::vector<std::wstring> failures;  // the causes among them
};

// Asked between the steps of the walk: false stops it.
using CopyGoOn = std::function<bool()>;

// UI thread: walks the items (files, and folders with everything below them) against folder
// and asks title's question for each file that would take an existing one's place.
CopyPlan plan_copy(HWND owner, const std::wstring& title, const std::vector<std::wstring>& items,
                   const std::wstring& folder, const CopyGoOn& go_on = {});

// plan_copy on a worker of the main window (while it is busy with the job): the walk stops at
// its 停止 and waits out its 暂停; the questions are asked by the window, on the interface thread.
CopyPlan plan_copy_on_worker(HWND owner, const std::wstring& title, const std::vector<std::wstring>& items,
                             const std::wstring& folder);

struct CopyRun {
    size_t copied = 0, replaced = 0, skipped = 0, failed = 0;
    bool stopped = false;
    std::vector<std::wstring> lines;
    std::vector<std::wstring> failures;
};

// Called between chunks: (bytes done, bytes in all, the file now written); false stops the
// copy (the file being written is taken back and the one it would have replaced stays).
using CopyProgress = std::function<bool(uint64_t done, uint64_t total, const std::wstring& target)>;

// Any thread: carries out the plan's steps.
CopyRun run_copy(const CopyPlan& plan, const CopyProgress& progress);

// "复制到 <folder>：复制 n 项，替换 n 项，跳过 n 项，失败 n 项", with the stop when there was one.
std::wstring copy_summary(const CopyPlan& plan, const CopyRun& run);

// UI thread: the whole road for the main window. Walks and asks, then copies, on a worker
// with the window's busy state, progress and Stop (the questions shown by the window); the result (TASK_COPIED) logs every item and says
// in the status bar how the copy ended. what names the road in the refusal while busy.
void start_copy_into_folder(HWND owner, const std::wstring& what, const std::vector<std::wstring>& items,
                            const std::wstring& folder);

struct TaskResult;
// UI thread: the end of start_copy_into_folder's job.
void on_copy_done(HWND window, TaskResult& result);

// The last part of a path, trailing separators ignored.
std::wstring last_component(const std::wstring& path);
// name inside folder, with one separator between them.
std::wstring join(const std::wstring& folder, const std::wstring& name);

// The system's own words for an error code, without the closing full stop and line break.
std::wstring system_message(DWORD code);

}  // namespace rezui
