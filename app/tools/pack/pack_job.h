// The jobs behind the pack/extract progress dialog: building one REZ archive from files and
// folders on disk, unpacking an archive into a folder, and the name a new pack gets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rez {
struct PackPlan;
}

namespace rezui {

// percent 0-100, items done and in all, whether the archive is being written (a pack after
// its listing), the work done and in all (a pack's: the packer's figure, bytes with a fixed
// weight a file), the item in hand and log text to append (either may be empty).
using PackProgressFn =
    std::function<void(int percent, int done, int total, bool save_phase, uint64_t bytes_done,
                       uint64_t bytes_total, const std::wstring& current, const std::wstring& log)>;

// Set by the dialog's "终止" and close box; the running job stops at its next callback.
extern std::atomic<bool> pack_cancel;
// Held while the dialog asks whether to stop or close: the job waits at its next step until
// the answer is in, so a "yes" stops it before it takes another file.
void hold_pack_job(bool held);
// The job's check before each step: waits while held, then true when the job is to stop.
bool pack_job_should_stop();

// Writes output from the sources through the packer (files become root entries, folders
// root folders); nothing is written unless every limit holds and every file was read. The log
// lists the sources, and each twin numbered. The archive takes output, or the first name
// after it that is free when it is placed (never over a file), and placed (when given) says
// which.
bool pack_impl(const std::vector<std::wstring>& sources, const std::wstring& output, std::wstring& error,
               const PackProgressFn& progress, std::wstring* placed = nullptr);
// Unpacks a REZ, ZIP or 7z archive below destination; stops between files once cancelled.
bool extract_impl(const std::wstring& archive, const std::wstring& destination, std::wstring& error,
                  const PackProgressFn& progress);

// The log lines of a planned pack: the sources and their files, and each twin numbered.
std::vector<std::wstring> pack_plan_log(const std::vector<std::wstring>& sources, const rez::PackPlan& plan);

// The log line of a pack's end phase, when its files are all written.
std::wstring pack_finishing_line(size_t files);

// A not yet existing .rez path next to the first source, named after the selection.
std::wstring default_pack_output(const std::vector<std::wstring>& sources);
// The text after the last "\" or "/", the whole text when there is none.
std::wstring path_file_name(const std::wstring& path);
}  // namespace rezui
