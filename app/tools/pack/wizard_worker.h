// The job behind the wizard's Start: packs sources into a new REZ, ZIP or 7z archive (through
// the packer, from the files where they are) or extracts a whole archive into a folder. It talks
// to the wizard through its run's feed (WizardLink) and one message at its end.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/common/job_feed.h"
#include "archive/place/disk_stamp.h"

namespace rezui {

constexpr UINT WM_WIZ_DONE = WM_APP + 41;      // lParam new WizardResult
constexpr UINT WM_WIZ_TICK = WM_APP + 43;      // no payload: the run's feed has news
constexpr UINT_PTR kWizardFeedTimer = 0x5A01;  // the run's feed takes what came within its interval

struct WizardResult {
    bool ok = false;
    std::wstring error;
    std::wstring path;  // the archive written or the destination folder
    std::wstring note;  // files numbered beside a twin (extracted or packed)
    std::wstring counts;  // an extraction's "已解压 a / b 个文件", as the main window tells it
};

struct WizardStats {
    int done = 0;
    int total = 0;
    std::wstring text;  // operation, rate line, time-left line, separated by "\n"
    bool pack = true;
};

// The latest step of a running job: the archive's name, the bar's percent and the current
// operation (also logged), and the counters with the rate lines when the step had them.
struct WizardTick {
    std::wstring title;
    int percent = 0;
    std::wstring text;
    bool has_stats = false;
    WizardStats stats;
};

// What the wizard and the job of one run share: the run's own stop (no other job's cancel
// ends it, nor does its Cancel end another job), and its progress and log lines, taken a few
// times a second so that the wizard stays free to answer Cancel at once.
struct WizardLink {
    explicit WizardLink(HWND dialog) : progress(dialog, WM_WIZ_TICK, kWizardFeedTimer, 200) {}
    std::atomic<bool> cancel{false};
    // Set while the wizard asks whether to stop: the job waits at its next step for the answer.
    std::atomic<bool> held{false};
    StepFeed<WizardTick> progress;
};

struct WizardJob {
    HWND dialog = nullptr;
    bool pack = true;
    std::wstring target;   // pack: the archive; extract: the destination folder
    rez::NameStamp target_found;  // pack: the archive's name as the user agreed to it
    std::wstring archive;  // extract: the archive to read
    int format = 0;        // pack: 0 REZ, 1 ZIP, 2 7z
    std::vector<std::wstring> sources;
    std::wstring comment;
    std::wstring description;  // REZ header: user title
    std::wstring copyright;    // REZ header: signature text
    std::shared_ptr<WizardLink> link;
};

// Runs the job and posts exactly one WM_WIZ_DONE at its end. The wizard runs it on a tracked
// worker (job_workers.h), so leaving the program waits for it.
void wizard_worker(const WizardJob& job);

// ".rez", ".zip" or ".7z" for the format index.
const wchar_t* wizard_format_extension(int format);
// The archive a pack job writes for target: a rez/zip/7z extension replaced by the format's,
// the format's appended to a name without one, any other extension kept.
std::wstring wizard_pack_target(const std::wstring& target, int format);

// "N 秒", "M 分 S 秒" or "H 时 M 分"; each part rounded on its own.
std::wstring format_time_left(double seconds);
// The rate and time-left lines for count of total files done after elapsed seconds.
std::wstring wizard_rate_lines(int count, int total, double elapsed);
// The same for a job counted as one whole: count files after elapsed seconds, the time left
// from the fraction of the job's work done (0 to 1).
std::wstring wizard_job_rate_lines(int count, double elapsed, double fraction);
}  // namespace rezui
