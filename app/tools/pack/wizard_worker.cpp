#include "app/tools/pack/wizard_worker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/common/pause_wait.h"
#include "app/operations/open_save/job_workers.h"
#include "app/tools/pack/pack_job.h"
#include "archive/archive_kind.h"
#include "archive/extract/extract_names.h"
#include "archive/extract/extract_plan.h"
#include "archive/extract/member_extract.h"
#include "archive/pack/packer.h"
#include "archive/place/replace_file.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"

namespace rezui {

namespace {

constexpr const wchar_t* kCancelled = L"操作已取消";

// What one job has done so far; only the worker thread touches it.
struct WizardRun {
    explicit WizardRun(const WizardJob& j) : job(j) {}
    const WizardJob& job;
    std::wstring target;
    ULONGLONG start = 0;
    ULONGLONG phase_start = 0;  // rates count from here: the files of one phase over its own time
    int total = 0;
    int written = 0;  // files in the archive so far
    int done = 0;
    bool ok = true;
    bool finished = false;  // the last step of the job completed
    std::wstring error;
    WizardTick tick;  // what the wizard was last handed
    std::wstring note;
    std::wstring counts;
};

// The wizard's Cancel for this run, or the program stopping every worker on its way out.
bool cancelled(const WizardRun& run) { return run.job.link->cancel.load() || workers_stop_requested(); }

// Asked before each step: waits while the wizard asks whether to stop, then whether to go on.
bool go_on(const WizardRun& run) {
    wait_while_paused([&run] { return run.job.link->held.load(); }, [&run] { return cancelled(run); });
    return !cancelled(run);
}

std::wstring file_name_part(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring lower_extension(const std::wstring& path) {
    return rez::from_utf8(rez::to_lower_ascii(rez::extension_of(rez::to_utf8(path))));
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Each "[信息]" line must be seen: it goes to the log as a line of its own. The title and
// every other step only update the latest state, which the wizard takes a few times a second;
// urgent marks a new phase, shown at once.
void post_progress(WizardRun& run, int percent, const std::wstring& text, bool urgent = false) {
    if (starts_with(text, L"[信息]")) {
        run.job.link->progress.say(text);
        return;
    }
    if (starts_with(text, L"[标题]")) {
        run.tick.title = text.substr(4);
        run.job.link->progress.offer(run.tick, true);
        return;
    }
    run.tick.percent = percent;
    run.tick.text = text;
    run.job.link->progress.offer(run.tick, urgent);
}

void post_stats(WizardRun& run, int done, int total, const std::wstring& text) {
    run.tick.has_stats = true;
    run.tick.stats = WizardStats{done, total, text, run.job.pack};
    run.job.link->progress.offer(run.tick);
}

double phase_seconds(const WizardRun& run) {
    return static_cast<double>(GetTickCount64() - run.phase_start) / 1000.0;
}

// The stats post of a step: its operation text with the rate and time left of count of total
// files. Every stats post carries both lines, so neither label goes blank while the job runs.
void post_rate(WizardRun& run, int count, const std::wstring& operation) {
    post_stats(run, count, run.total, operation + L"\n" + wizard_rate_lines(count, run.total, phase_seconds(run)));
}

// The step texts of a pack: the file being written, by the format's name.
std::wstring writing_text(int format) {
    return format == 1 ? L"正在写入 ZIP: " : format == 2 ? L"正在写入 7Z: " : L"正在写入 REZ: ";
}

// The listing's lines, each a line of the log.
void post_plan(WizardRun& run, const rez::PackPlan& plan) {
    for (const std::wstring& line : pack_plan_log(run.job.sources, plan)) run.job.link->progress.say(line);
}

}  // namespace

const wchar_t* wizard_format_extension(int format) { return format == 1 ? L".zip" : format == 2 ? L".7z" : L".rez"; }

std::wstring wizard_pack_target(const std::wstring& target, int format) {
    const wchar_t* wanted = wizard_format_extension(format);
    const std::wstring ext = lower_extension(target);
    if (ext == L"rez" || ext == L"zip" || ext == L"7z")
        return target.substr(0, target.size() - ext.size() - 1) + wanted;
    if (ext.empty()) return target + wanted;
    return target;
}

namespace {

// False when the listing failed: that error is reported as it is, even after a cancel.
// The sources are walked once and written from where they are: the bar, the counter and the
// time left follow one figure by bytes (each file weighing a fixed amount too), which only
// grows, and the step names the file under way.
bool pack(WizardRun& run) {
    run.target = wizard_pack_target(run.job.target, run.job.format);
    post_progress(run, 0, L"[标题]" + file_name_part(run.target));
    // Moved over, a read-only archive would lose the user's mark with it: refused before any
    // work, whatever the format.
    if (rez::refuse_read_only(run.target, run.error)) {
        run.ok = false;
        return true;
    }
    rez::PackOptions options;
    options.format = run.job.format == 1 ? rez::PackFormat::zip
                     : run.job.format == 2 ? rez::PackFormat::sevenzip
                                           : rez::PackFormat::rez;
    options.comment = run.job.comment;
    options.user_title = rez::to_utf8(run.job.description);
    options.signature_text = rez::to_utf8(run.job.copyright);
    rez::PackControl control;
    control.go_on = [&run] { return go_on(run); };
    rez::PackPlan plan;
    if (!rez::plan_pack(run.job.sources, options.format, plan, run.error, control.go_on)) {
        run.ok = false;
        return cancelled(run);
    }
    run.total = static_cast<int>(std::max<size_t>(plan.files, 1));
    post_plan(run, plan);
    const std::wstring writing = writing_text(run.job.format);
    const std::wstring* shown = nullptr;
    std::wstring text = writing;
    bool finishing = false;
    control.progress = [&](const rez::PackProgress& p) {
        const double fraction = p.total ? static_cast<double>(p.done) / static_cast<double>(p.total) : 0;
        const int percent = 5 + static_cast<int>(fraction * 94);
        // The archive's end is a phase of its own, named and logged.
        if (p.finishing && !finishing) {
            finishing = true;
            text = rez::kPackFinishingText;
            std::wstring line = pack_finishing_line(p.files);
            line.resize(line.size() - 2);  // the wizard's log adds its own line end
            post_progress(run, percent, line);
        } else if (!p.finishing && p.current && p.current != shown) {
            shown = p.current;
            text = writing + file_name_part(*p.current);
        }
        run.written = static_cast<int>(p.files_done);
        post_progress(run, percent, text);
        const double elapsed = static_cast<double>(GetTickCount64() - run.start) / 1000.0;
        post_stats(run, run.written, run.total,
                   text + L"\n" + wizard_job_rate_lines(run.written, elapsed, fraction));
    };
    // The user chose this name, and to write over what it held when asked: that file only.
    run.ok = rez::write_pack(plan, run.target, rez::PlaceRule::as_found(run.job.target_found), options, control,
                             run.error);
    run.finished = run.ok;
    run.note = rez::pack_renamed_note(plan);
    return true;
}

void count_entries(const rez::Entry& entry, int& n) {
    if (!entry.is_dir) {
        ++n;
        return;
    }
    for (const rez::Entry& child : entry.children) count_entries(child, n);
}

int count_archive_files(const WizardRun& run, const std::wstring& ext) {
    int n = 0;
    std::wstring comment, err;
    if (ext == L"zip" || ext == L"7z") {
        std::vector<rez::ZipEntry> zip;
        std::vector<rez::SevenZipEntry> seven;
        if (ext == L"zip" && rez::zip_list_entries(run.job.archive, zip, comment, err))
            for (const auto& e : zip) n += e.is_dir ? 0 : 1;
        if (ext == L"7z" && rez::sevenzip_list_entries(run.job.archive, seven, comment, err))
            for (const auto& e : seven) n += e.is_dir ? 0 : 1;
        return n;
    }
    rez::RezFile archive;
    if (!rez::RezFile::open(run.job.archive, archive, err) || !archive.load_all_directories(err)) return 0;
    for (const rez::Entry& child : archive.root.children) count_entries(child, n);
    return n;
}

void extract(WizardRun& run) {
    run.target = run.job.target;
    post_progress(run, 0, L"[标题]" + file_name_part(run.job.archive));
    const std::wstring ext = rez::from_utf8(rez::archive_kind_of(run.job.archive));
    run.total = count_archive_files(run, ext);
    post_progress(run, 0, L"[信息] 总计 " + std::to_wstring(run.total) + L" 个文件待解压。");
    // The bar follows the bytes written; the member being written is named at once, and
    // the count goes up as each is written.
    rez::ExtractControl control;
    control.go_on = [&run] { return go_on(run); };
    const std::wstring* shown = nullptr;
    std::wstring text;
    control.progress = [&](const rez::ExtractProgress& p) {
        if (p.member != shown) {
            shown = p.member;
            text = L"正在解压: " + (p.member ? *p.member : std::wstring());
        }
        run.done = static_cast<int>(p.done_files);
        post_progress(run, p.percent(), text);
        post_rate(run, run.done, text);
    };
    rez::ExtractRecord record;
    run.ok = rez::extract_archive(run.job.archive, run.target, control, record);
    run.done = static_cast<int>(record.files_done());
    run.note = rez::extract_renamed_note(record);
    // A run refused before it listed anything has no files to count.
    if (record.files() > 0) run.counts = rez::extract_counts_text(record);
    // The files written over, in one message however many.
    std::wstring replaced;
    for (const std::wstring& line : rez::extract_replaced_lines(record))
        replaced += (replaced.empty() ? L"[信息] " : L"\r\n[信息] ") + line;
    if (!replaced.empty()) post_progress(run, 100, replaced);
    run.error = rez::extract_error_of(record);
    // A stop (not a failure before it) is told as a stop by the end of the job.
    run.finished = run.ok;
    if (!run.ok && record.was_stopped() && record.failure().empty()) run.error = kCancelled;
}

std::wstring number_text(const wchar_t* format, long long value) {
    wchar_t buffer[48] = {};
    _snwprintf(buffer, 47, format, value);
    return buffer;
}

}  // namespace

std::wstring format_time_left(double x) {
    if (x < 60) return number_text(L"%lld 秒", static_cast<long long>(x + 0.5));
    if (x < 3600)
        return number_text(L"%lld 分 ", static_cast<long long>(x / 60)) +
               number_text(L"%lld 秒", static_cast<long long>(std::fmod(x, 60) + 0.5));
    return number_text(L"%lld 时 ", static_cast<long long>(x / 3600)) +
           number_text(L"%lld 分", static_cast<long long>(std::fmod(x / 60, 60) + 0.5));
}

std::wstring wizard_rate_lines(int count, int total, double elapsed) {
    const double rate = elapsed > 0 ? count / elapsed : 0;
    const double left = rate > 0 ? (total - count) / rate : 0;
    return L"速率：" + std::to_wstring(static_cast<long long>(rate + 0.5)) + L" 个/秒\n剩余时间：" +
           format_time_left(left > 0 ? left : 0);
}

std::wstring wizard_job_rate_lines(int count, double elapsed, double fraction) {
    const double rate = elapsed > 0 ? count / elapsed : 0;
    const double left = fraction > 0 && fraction < 1 ? elapsed * (1 - fraction) / fraction : 0;
    return L"速率：" + std::to_wstring(static_cast<long long>(rate + 0.5)) + L" 个/秒\n剩余时间：" +
           format_time_left(left);
}

void wizard_worker(const WizardJob& job) {
    WizardRun run(job);
    run.start = run.phase_start = GetTickCount64();
    bool cancel_counts = true;
    if (job.pack)
        cancel_counts = pack(run);
    else
        extract(run);
    // A job whose work was all done when Cancel came is reported as done.
    if (cancel_counts && !run.finished && cancelled(run)) {
        run.ok = false;
        run.error = kCancelled;
    }
    auto* result = new WizardResult{run.ok, run.ok ? std::wstring() : run.error, run.target, run.note, run.counts};
    if (!PostMessageW(job.dialog, WM_WIZ_DONE, 0, reinterpret_cast<LPARAM>(result))) delete result;
}

}  // namespace rezui
