#include "app/tools/wizard_worker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "app/operations/job_workers.h"
#include "app/operations/work_folder.h"
#include "app/operations/zip_7z_rewrite.h"
#include "app/tools/pack_job.h"
#include "archive/archive_kind.h"
#include "archive/extract_names.h"
#include "archive/job_chunk.h"
#include "archive/member_extract.h"
#include "archive/replace_file.h"
#include "archive/rez_model.h"
#include "archive/sevenzip_reader.h"
#include "archive/sevenzip_writer.h"
#include "archive/temp_note.h"
#include "archive/util.h"
#include "archive/zip_reader.h"
#include "archive/zip_writer.h"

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
    int copied = 0;
    int written = 0;  // files in the archive so far
    int done = 0;
    // A pack's work: every file is copied into the work folder, then written into the
    // archive. Its bar, counter and time left follow both steps as one job, by bytes, each
    // file also weighing a fixed amount so that many small files move it as one large does.
    uint64_t total_bytes = 0;
    uint64_t copied_bytes = 0;   // whole files copied and the part of the one under way
    uint64_t written_bytes = 0;
    bool ok = true;
    bool finished = false;  // the last step of the job completed
    std::wstring error;
    WizardTick tick;  // what the wizard was last handed
    std::wstring note;
};

// The wizard's Cancel for this run, or the program stopping every worker on its way out.
bool cancelled(const WizardRun& run) { return run.job.link->cancel.load() || workers_stop_requested(); }

std::wstring file_name_part(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring lower_extension(const std::wstring& path) {
    return rez::from_utf8(rez::to_lower_ascii(rez::extension_of(rez::to_utf8(path))));
}

bool is_dot_name(const wchar_t* name) { return !wcscmp(name, L".") || !wcscmp(name, L".."); }

// Links met in a source folder are left alone: followed, they could lead back up the tree.
bool is_link(const WIN32_FIND_DATAW& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool is_folder(const WIN32_FIND_DATAW& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Calls visit for every entry of folder but "." and ".."; a listing error ends the walk
// quietly. visit returns false to stop.
template <class Visit>
void for_each_entry(const std::wstring& folder, Visit visit) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (is_dot_name(fd.cFileName)) continue;
        if (!visit(fd)) break;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The title and the "[信息]" lines are few and each must be seen: they go as messages of their
// own. Every other step only updates the latest state, which the wizard takes a few times a
// second; urgent marks a new phase, shown at once.
void post_progress(WizardRun& run, int percent, const std::wstring& text, bool urgent = false) {
    if (starts_with(text, L"[标题]") || starts_with(text, L"[信息]")) {
        auto* copy = new std::wstring(text);
        if (!PostMessageW(run.job.dialog, WM_WIZ_PROGRESS, static_cast<WPARAM>(percent),
                          reinterpret_cast<LPARAM>(copy)))
            delete copy;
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

int count_files(const std::wstring& folder, uint64_t& bytes) {
    int n = 0;
    for_each_entry(folder, [&n, &bytes, &folder](const WIN32_FIND_DATAW& fd) {
        if (is_link(fd)) return true;
        if (is_folder(fd)) {
            n += count_files(folder + L"\\" + fd.cFileName, bytes);
        } else {
            ++n;
            bytes += (uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
        }
        return true;
    });
    return n;
}

constexpr uint64_t kFileWeight = 64 * 1024;  // what one file weighs besides its bytes

// How much of a pack is done, 0 to 1.
double pack_fraction(const WizardRun& run) {
    const double all = 2.0 * (static_cast<double>(run.total_bytes) + static_cast<double>(kFileWeight) * run.total);
    const double done = static_cast<double>(run.copied_bytes + run.written_bytes) +
                        static_cast<double>(kFileWeight) * (run.copied + run.written);
    return all > 0 ? std::min(1.0, done / all) : 0;
}

// A pack's one counter: each file counts once, half when copied and half when written.
int pack_count(const WizardRun& run) { return (run.copied + run.written) / 2; }

// The bar, the current step and the counters of a pack, from where its work stands.
void post_pack(WizardRun& run, const std::wstring& text, bool urgent = false) {
    const double fraction = pack_fraction(run);
    post_progress(run, 5 + static_cast<int>(fraction * 94), text, urgent);
    const double elapsed = static_cast<double>(GetTickCount64() - run.start) / 1000.0;
    post_stats(run, pack_count(run), run.total, text + L"\n" + wizard_job_rate_lines(pack_count(run), elapsed, fraction));
}

// Copies a file into the work folder a chunk at a time, answering Cancel between chunks.
bool copy_one_file(WizardRun& run, const std::wstring& source, const std::wstring& destination) {
    const std::wstring name = file_name_part(destination);
    const std::wstring text = L"正在收集: " + name;
    post_pack(run, text);
    const auto failed = [&run, &name] {
        run.error = L"复制文件失败: " + name;
        return false;
    };
    rez::FileHandle in = rez::open_shared_read(source);
    if (!in) return failed();
    rez::FileHandle out(CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return failed();
    std::vector<uint8_t> buffer(std::max<size_t>(rez::job_chunk_bytes(), 1));
    for (;;) {
        if (cancelled(run)) return false;
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return failed();
        if (got == 0) break;
        DWORD put = 0;
        if (!WriteFile(out.get(), buffer.data(), got, &put, nullptr) || put != got) return failed();
        run.copied_bytes += got;
        post_pack(run, text);
    }
    FILETIME written{};
    if (GetFileTime(in.get(), nullptr, nullptr, &written)) SetFileTime(out.get(), nullptr, nullptr, &written);
    ++run.copied;
    post_pack(run, text);
    return true;
}


// A folder from a case-sensitive disk may hold names that differ only in case; Windows (and
// the staging folder) takes them for one file, so the later ones are copied under a free
// numbered name that no file of the folder holds, and each such rename is told.
bool copy_folder(WizardRun& run, const std::wstring& source, const std::wstring& destination) {
    CreateDirectoryW(destination.c_str(), nullptr);
    struct Item {
        std::wstring name, staged;
        bool folder;
    };
    std::vector<Item> items;
    for_each_entry(source, [&](const WIN32_FIND_DATAW& fd) {
        if (!is_link(fd)) items.push_back({fd.cFileName, L"", is_folder(fd)});
        return true;
    });
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    std::vector<std::wstring> taken;
    std::unordered_set<std::wstring> folded;  // the taken names, case folded: one look-up a name
    for (Item& item : items) {
        if (folded.insert(rez::fold_name_case(item.name)).second) {
            item.staged = item.name;
            taken.push_back(item.name);
        }
    }
    for (Item& item : items)
        if (item.staged.empty()) item.staged = staging_name(item.name, item.folder, taken);
    for (const Item& item : items) {
        if (cancelled(run)) return false;
        const std::wstring from = source + L"\\" + item.name, to = destination + L"\\" + item.staged;
        if (item.staged != item.name)
            post_progress(run, 5 + static_cast<int>(pack_fraction(run) * 94), L"[信息] 名称仅大小写不同，改名存入: " + from + L"  →  " + item.staged);
        if (!(item.folder ? copy_folder(run, from, to) : copy_one_file(run, from, to))) return false;
    }
    return !cancelled(run);
}

// Lists the sources and counts their files into run.total; false (with the error) when one
// is missing.
bool list_sources(WizardRun& run) {
    const auto& sources = run.job.sources;
    std::wstring log = L"[信息] 共 " + std::to_wstring(sources.size()) + L" 个目标待打包";
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::wstring& source = sources[i];
        const DWORD attributes = GetFileAttributesW(source.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            run.error = L"源不存在: " + source;
            run.ok = false;
            return false;
        }
        const std::wstring number = std::to_wstring(i + 1);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            const int n = count_files(source, run.total_bytes);
            run.total += n;
            log += L"\r\n  [" + number + L"] (文件夹) " + source + L"  →  " + std::to_wstring(n) + L" 个文件";
        } else {
            run.total += 1;
            WIN32_FILE_ATTRIBUTE_DATA fa{};
            if (GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &fa))
                run.total_bytes += (uint64_t{fa.nFileSizeHigh} << 32) | fa.nFileSizeLow;
            log += L"\r\n  [" + number + L"] (文件) " + source;
        }
    }
    log += L"\r\n[信息] 总计 " + std::to_wstring(run.total) + L" 个文件将被加入到压缩包。\r\n";
    post_progress(run, 0, log);
    return true;
}

void copy_sources(WizardRun& run, const std::wstring& staging) {
    std::vector<std::wstring> taken;
    for (const std::wstring& source : run.job.sources) {
        if (!run.ok || cancelled(run)) return;
        const DWORD attributes = GetFileAttributesW(source.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        // Two sources of one name from different folders would land on the same spot and
        // the later one would silently replace the earlier: it is numbered instead.
        const std::wstring name = staging_name(file_name_part(source), folder, taken);
        if (name != file_name_part(source))
            post_progress(run, 5 + static_cast<int>(pack_fraction(run) * 94), L"[信息] 同名源改名存入: " + source + L"  →  " + name);
        const std::wstring destination = staging + L"\\" + name;
        if (folder) {
            run.ok = copy_folder(run, source, destination);
            if (!run.ok && run.error.empty()) run.error = L"复制目录失败: " + name;
        } else {
            run.ok = copy_one_file(run, source, destination);
        }
    }
}

// Every regular file below folder as an archive item named by its path below root; the
// writer reads each as it writes it.
void list_items(WizardRun& run, const std::wstring& root, const std::wstring& folder,
                std::vector<rez::ArchiveItem>& items) {
    for_each_entry(folder, [&](const WIN32_FIND_DATAW& fd) {
        if (cancelled(run) || !run.ok) return false;
        if (is_link(fd)) return true;
        const std::wstring path = folder + L"\\" + fd.cFileName;
        if (is_folder(fd)) {
            list_items(run, root, path, items);
            return run.ok;
        }
        std::wstring relative = path.substr(root.size() + 1);
        for (wchar_t& c : relative) c = c == L'\\' ? L'/' : c;
        rez::ArchiveItem item;
        item.name = rez::to_utf8(relative);
        item.file = path;
        item.size = (uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
        items.push_back(std::move(item));
        return true;
    });
}

void write_zip_or_7z(WizardRun& run, const std::wstring& staging) {
    std::vector<rez::ArchiveItem> items;
    list_items(run, staging, staging, items);
    if (!run.ok || cancelled(run)) return;
    const bool zip = run.job.format == 1;
    const std::wstring writing = zip ? L"正在写入 ZIP: " : L"正在写入 7Z: ";
    // The copies are counted again as they are written: a copy that changed weighs what it holds.
    run.total_bytes = 0;
    for (const rez::ArchiveItem& item : items) run.total_bytes += item.size;
    run.copied_bytes = run.total_bytes;
    run.written = 0;
    run.written_bytes = 0;
    post_pack(run, zip ? L"正在写入 ZIP..." : L"正在写入 7Z...", true);
    // Written beside the target and moved over it only once whole, the writer answering
    // Cancel between chunks: a cancelled pack leaves no archive, nor harms a file the target
    // would have replaced.
    rez::WriteControl control;
    control.go_on = [&run] { return !cancelled(run); };
    const std::string* shown = nullptr;
    std::wstring text;
    control.progress = [&](const rez::WriteProgress& p) {
        if (p.name && p.name != shown) {
            shown = p.name;
            text = writing + rez::from_utf8(*p.name);
        }
        run.written = static_cast<int>(p.done_items);
        run.written_bytes = p.done_bytes;
        post_pack(run, text);
    };
    run.ok = zip ? rez::zip_create(run.target, items, run.job.comment, run.error, L"", control)
                 : rez::sevenzip_create(run.target, items, run.job.comment, run.error, L"", control);
    run.finished = run.ok;
}

void write_rez(WizardRun& run, const std::wstring& staging) {
    rez::RezFile archive(run.target);
    archive.user_title = rez::to_utf8(run.job.description);
    archive.signature_text = rez::to_utf8(run.job.copyright);
    archive.comment = run.job.comment;
    if (!run.ok || cancelled(run)) return;
    run.ok = archive.add_directory_contents_to_root(staging, run.error);
    if (!run.ok || cancelled(run)) return;
    const std::wstring text = L"正在写入 REZ...";
    post_pack(run, text, true);
    // The writer names each file it stores with a "(n/m)" counter and moves its bar from 10
    // to 70 by the bytes of the data; Cancel ends the save before its next chunk, and the save
    // then leaves no archive behind.
    run.ok = archive.save(run.target, run.error, [&run, &text](int percent, const std::wstring& step) {
        if (cancelled(run)) return false;
        int n = 0, m = 0;
        parse_step_counter(step, n, m);
        if (m > 0) {
            run.written = std::max(run.written, n - 1);
            const double data = std::clamp((percent - 10) / 60.0, 0.0, 1.0);
            run.written_bytes = std::max(run.written_bytes, static_cast<uint64_t>(data * run.total_bytes));
            post_pack(run, text);
        }
        return true;
    });
    if (run.ok) {
        run.written = run.total;
        run.written_bytes = run.total_bytes;
        post_pack(run, text);
    }
    run.finished = run.ok;
}

}  // namespace

std::wstring wizard_pack_target(const std::wstring& target, int format) {
    const wchar_t* wanted = format == 1 ? L".zip" : format == 2 ? L".7z" : L".rez";
    const std::wstring ext = lower_extension(target);
    if (ext == L"rez" || ext == L"zip" || ext == L"7z")
        return target.substr(0, target.size() - ext.size() - 1) + wanted;
    if (ext.empty()) return target + wanted;
    return target;
}

namespace {

// False when the listing failed: that error is reported as it is, even after a cancel.
bool pack(WizardRun& run) {
    run.target = wizard_pack_target(run.job.target, run.job.format);
    post_progress(run, 0, L"[标题]" + file_name_part(run.target));
    // Moved over, a read-only archive would lose the user's mark with it: refused before any
    // work, whatever the format.
    if (rez::refuse_read_only(run.target, run.error)) {
        run.ok = false;
        return true;
    }
    if (!list_sources(run)) return false;
    if (run.total == 0) run.total = 1;
    WorkFolder staging(L"wiz");
    if (!staging.ok()) {
        run.ok = false;
        run.error = L"无法创建临时目录";
        return true;
    }
    copy_sources(run, staging.path());
    if (run.job.format == 1 || run.job.format == 2)
        write_zip_or_7z(run, staging.path());
    else
        write_rez(run, staging.path());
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
    control.go_on = [&run] { return !cancelled(run); };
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
    for (const std::wstring& line : rez::extract_replaced_lines(record)) post_progress(run, 100, L"[信息] " + line);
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

std::wstring staging_name(const std::wstring& name, bool folder, std::vector<std::wstring>& taken) {
    auto used = [&taken](const std::wstring& candidate) {
        for (const std::wstring& t : taken) {
            if (CompareStringOrdinal(t.c_str(), static_cast<int>(t.size()), candidate.c_str(),
                                     static_cast<int>(candidate.size()), TRUE) == CSTR_EQUAL)
                return true;
        }
        return false;
    };
    std::wstring candidate = name;
    for (int n = 2; used(candidate); ++n) candidate = rez::numbered_file_name(name, n, folder);
    taken.push_back(candidate);
    return candidate;
}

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
    auto* result = new WizardResult{run.ok, run.ok ? std::wstring() : run.error, run.target, run.note};
    if (!PostMessageW(job.dialog, WM_WIZ_DONE, 0, reinterpret_cast<LPARAM>(result))) delete result;
}

}  // namespace rezui
