// A self-extractor built on a job thread for the builder dialog, so that the dialog and the
// main window answer while a large archive is copied: its progress by bytes, handed over a
// few times a second, its stop, and how it ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/common/job_feed.h"
#include "app/tools/sfx/sfx_container.h"
#include "archive/place/disk_stamp.h"

namespace rezui {

constexpr UINT WM_SFXB_PROGRESS = WM_APP + 60;  // no payload: take the build's latest SfxBuildTick
constexpr UINT WM_SFXB_DONE = WM_APP + 61;      // lParam new SfxBuildResult
constexpr UINT_PTR kSfxBuildFeedTimer = 0x5B01;  // the build's feed takes what came within its interval

struct SfxBuildTick {
    uint64_t done = 0;
    uint64_t total = 0;     // the program's size
    bool checking = false;  // reading the written program back
};

// One build's stop, set by its dialog, and its progress, taken by that dialog.
struct SfxBuildControl {
    explicit SfxBuildControl(HWND window) : progress(window, WM_SFXB_PROGRESS, kSfxBuildFeedTimer, 200) {}
    std::atomic<bool> stop{false};
    StepFeed<SfxBuildTick> progress;
};

struct SfxBuildJob {
    std::wstring host, rez, output;
    rez::NameStamp output_found;  // the output's name as the user agreed to it
    SfxConfig config;
    HWND window = nullptr;  // gets the done message
    std::shared_ptr<SfxBuildControl> control;
};

struct SfxBuildResult {
    bool ok = false;
    bool stopped = false;  // ended by its stop: nothing was written
    std::wstring error;    // failed: the cause
    std::wstring output;
};

// Job thread: builds and posts the result to the job's window (freed when it cannot be posted).
// Stops between two chunks once the control's stop is set or the program winds its jobs down.
void sfx_build_worker(const SfxBuildJob& job);

// "正在写入：1.5 MB / 20.0 MB" while the program is written, "正在校验：…" while it is read back.
std::wstring sfx_build_progress_text(const SfxBuildTick& tick);
// The bar's position, 0-100: the writing fills it to 90, the reading back the rest.
int sfx_build_percent(const SfxBuildTick& tick);

}  // namespace rezui
