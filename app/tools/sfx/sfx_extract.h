// The extraction a self-extractor runs, on the worker thread of its window: the runner's
// (Hobbleton) and the main program's self-extract window both call it, so that stop, pause,
// progress, renamed twins and the desktop shortcut behave alike in each.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/tools/sfx/sfx_container.h"
#include "app/common/job_feed.h"

namespace rezui {

// Shared by a window and its extraction worker: hold makes the worker wait at its next step
// while the user is asked whether to stop; stop ends the extraction there (a file being
// written is removed); feed carries the steps to the window, which attaches it before the
// run starts.
struct SfxRunControl {
    std::atomic<bool> hold{false};
    std::atomic<bool> stop{false};
    JobFeed feed{250};
};

struct SfxExtractResult {
    bool ok = false;
    std::wstring error;    // the cause, when not ok
    std::wstring note;     // members written under other names, and why
    bool stopped = false;  // ended by the stop alone (no failure came first)
    std::vector<std::wstring> replaced;  // the user's files written over, then how many
};

// Extracts every member of the REZ archive into dest (names that would leave dest are
// refused by the library). With control, each step goes to control->feed: the bar by bytes,
// "正在解压: <member>" as its text and, once a member, as a line of the log. After a complete
// run the desktop shortcut the config asks for is made. The calling thread has COM set up.
SfxExtractResult sfx_extract(const std::wstring& archive, const std::wstring& dest, const SfxConfig& config,
                             SfxRunControl* control);

}  // namespace rezui
