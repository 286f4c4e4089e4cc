/*
 * Runs one self-extractor build on a job thread, feeding its byte progress to the dialog's control
 * and posting the result, and turns each progress tick into the dialog's status text and bar
 * position.
 */
#include "app/tools/sfx/sfx_build_job.h"

#include "app/operations/open_save/job_workers.h"
#include "archive/util.h"

namespace rezui {

void sfx_build_worker(const SfxBuildJob& job) {
    SfxBuildControl& control = *job.control;
    auto result = std::make_unique<SfxBuildResult>();
    result->output = job.output;
    // Called per chunk: offers the latest tick and lets the build go on only while neither the
    // dialog's stop nor the program-wide stop is set.
    const SfxBuildProgress progress = [&control](uint64_t done, uint64_t total, bool checking) {
        control.progress.offer({done, total, checking});
        return !control.stop.load() && !workers_stop_requested();
    };
    // Success is a return of exactly 1; a stop shows as the error kSfxBuildStopped.
    result->ok = build_sfx(job.host, job.rez, job.output, job.output_found, job.config, result->error, progress) == 1;
    result->stopped = !result->ok && result->error == kSfxBuildStopped;
    if (PostMessageW(job.window, WM_SFXB_DONE, 0, reinterpret_cast<LPARAM>(result.get()))) result.release();
}

std::wstring sfx_build_progress_text(const SfxBuildTick& tick) {
    return std::wstring(tick.checking ? L"正在校验：" : L"正在写入：") + rez::format_byte_size(tick.done) + L" / " +
           rez::format_byte_size(tick.total);
}

int sfx_build_percent(const SfxBuildTick& tick) {
    // An empty total gives 0 rather than a division by zero.
    if (tick.total == 0) return 0;
    // Writing fills 0-90 and checking 90-100, truncated: writing 10 of 20 MB gives 45, checking 5
    // of 20 MB gives 90+2 = 92.
    const uint64_t share = tick.checking ? 10 : 90;
    const uint64_t part = static_cast<uint64_t>(static_cast<double>(tick.done) / static_cast<double>(tick.total) *
                                                static_cast<double>(share));
    return static_cast<int>(tick.checking ? 90 + part : part);
}

}  // namespace rezui
