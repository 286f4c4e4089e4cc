#include "app/tools/convert/convert_job.h"

#include <memory>

#include "app/common/pause_wait.h"
#include "app/operations/open_save/job_workers.h"
#include "app/operations/rewrites/work_folder.h"
#include "app/operations/rewrites/zip_7z_rewrite.h"
#include "archive/archive_kind.h"
#include "archive/extract/extract_plan.h"
#include "archive/extract/member_extract.h"
#include "archive/pack/packer.h"
#include "archive/place/replace_file.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/files/temp_note.h"
#include "archive/util.h"
#include "archive/files/win_handle.h"
#include "archive/zip/zip_reader.h"
#include "archive/zip/zip_writer.h"

namespace rezui {

namespace {

constexpr const wchar_t* kStopped = L"转换已停止";

using Progress = std::function<void(int, const std::wstring&)>;
using Stop = std::function<bool()>;

size_t name_start(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// Position of the dot that starts the file name's extension, npos when there is none.
size_t extension_dot(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos || dot < name_start(path) ? std::wstring::npos : dot;
}

std::wstring count_text(uint64_t n) { return std::to_wstring(n); }

// Files the source holds, and its comment, for the check that every one of them arrived.
bool count_source_files(const std::wstring& source, const std::wstring& kind, uint64_t& files,
                        std::wstring& comment, std::wstring& err) {
    files = 0;
    if (kind == L"rez") {
        rez::RezFile archive;
        if (!rez::RezFile::open(source, archive, err)) return false;
        // Every folder read, or the count would leave out the files of one not read yet.
        if (!archive.load_all_directories(err) || !err.empty()) return false;
        files = archive.stats().files;
        comment = archive.comment;
        return true;
    }
    if (kind == L"zip") {
        std::vector<rez::ZipEntry> entries;
        if (!rez::zip_list_entries(source, entries, comment, err)) return false;
        for (const auto& e : entries) files += e.is_dir ? 0 : 1;
        return true;
    }
    std::vector<rez::SevenZipEntry> entries;
    if (!rez::sevenzip_list_entries(source, entries, comment, err)) return false;
    for (const auto& e : entries) files += e.is_dir ? 0 : 1;
    return true;
}

// Files that cannot be told apart on disk (names equal but for case, or names the folder
// walk does not take) arrive as fewer files than the source holds: refuse instead of
// writing an archive that silently lacks them.
// Every failure of a run is told, not only the last one's; a cause met again is told once.
void add_error(ConvertResult& result, const std::wstring& error) {
    if (result.last_error == error || result.last_error.find(error + L"；") == 0 ||
        result.last_error.find(L"；" + error) != std::wstring::npos)
        return;
    result.last_error += (result.last_error.empty() ? L"" : L"；") + error;
}

bool all_arrived(uint64_t expected, uint64_t arrived, std::wstring& err) {
    if (arrived == expected) return true;
    const uint64_t missing = expected > arrived ? expected - arrived : arrived - expected;
    err = L"有 " + count_text(missing) + L" 个文件无法转换（名称冲突或无法读取），未生成目标文件";
    return false;
}

// Unpacks source into work: REZ through its own extraction, with the steps passed on; ZIP
// and 7z through the library's extraction, which sanitises member names and refuses the
// ones that would leave the folder.
bool unpack(const std::wstring& source, const std::wstring& kind, const std::wstring& work, std::wstring& err,
            const Progress& progress, const Stop& stop) {
    // Members whose names Windows takes for one come out under numbered names: converted
    // so, the target would hold names the source does not, so the source is refused.
    std::wstring renamed;
    bool ok = false;
    if (kind == L"rez") {
        rez::RezFile archive;
        if (!rez::RezFile::open(source, archive, err)) return false;
        progress(10, L"正在提取...");
        ok = archive.extract_to_directory(
            work, err,
            [&progress, &stop](int percent, const std::wstring& text) {
                if (stop()) return false;
                progress(percent / 2 + 10, text);
                return true;
            },
            &renamed);
    } else {
        progress(10, L"正在提取...");
        ok = rez::extract_archive_to_dir(
            source, work, err, [&stop](int, const std::wstring&) { return !stop(); },
            [&progress](int percent, const std::wstring&) { progress(10 + percent / 2, L"正在提取..."); }, &renamed);
    }
    if (!ok) {
        // The work folder is the conversion's own: what went into it is never the user's, so
        // the extraction's word that the rest was extracted does not hold here.
        const std::wstring rest = L"，其余条目已解压";
        const size_t at = err.find(rest);
        if (at != std::wstring::npos) err.erase(at, rest.size());
        if (!stop() && err.find(L"未生成目标文件") == std::wstring::npos) err += L"，未生成目标文件";
        return false;
    }
    return unpacked_under_own_names(renamed, L"无法转换，未生成目标文件", err);
}

// Packs what was unpacked into work (its entries at the archive's root) through the packer:
// files read as they are written, a chunk at a time, with the stop asked between; empty
// folders go along, as a REZ holds them. The bar goes on from 60 by the packer's figure.
bool pack_work(const std::wstring& work, const std::wstring& target, const rez::PlaceRule& rule,
               const std::wstring& kind, const std::wstring& comment, uint64_t expected, std::wstring& err, const Progress& progress,
               const Stop& stop) {
    rez::PackOptions options;
    options.format = kind == L"zip" ? rez::PackFormat::zip
                     : kind == L"7z" ? rez::PackFormat::sevenzip
                                     : rez::PackFormat::rez;
    options.comment = comment;
    options.empty_folders = true;
    std::vector<std::wstring> sources;
    WIN32_FIND_DATAW fd;
    rez::unique_find find(FindFirstFileW((work + L"\\*").c_str(), &fd));
    if (find) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L".." || (options.format == rez::PackFormat::rez && name[0] == L'.')) continue;
            sources.push_back(work + L"\\" + name);
        } while (FindNextFileW(find.get(), &fd));
    }
    rez::PackControl control;
    control.go_on = [&stop] { return !stop(); };
    rez::PackPlan plan;
    if (!rez::plan_pack(sources, options.format, plan, err, control.go_on)) return false;
    if (!all_arrived(expected, plan.files, err)) return false;
    const std::wstring writing = options.format == rez::PackFormat::rez ? L"正在创建 REZ..." : L"正在写入归档...";
    control.progress = [&](const rez::PackProgress& p) {
        progress(60 + static_cast<int>(p.total ? p.done * 40 / p.total : 0), writing);
    };
    return rez::write_pack(plan, target, rule, options, control, err);
}

bool is_known_kind(const std::wstring& kind) { return kind == L"rez" || kind == L"zip" || kind == L"7z"; }

// A work folder left for the caller to remove, once it has told how the run ended: removing
// the thousands of files a stopped run unpacked takes seconds.
using LeftWork = std::unique_ptr<WorkFolder>;

bool convert_as(const std::wstring& source, const std::wstring& target, const rez::PlaceRule& rule,
                const std::wstring& dst, std::wstring& error, const Progress& progress, const Stop& stop,
                LeftWork* left = nullptr);

}  // namespace

std::wstring convert_extension(const std::wstring& path) {
    const size_t dot = extension_dot(path);
    if (dot == std::wstring::npos) return L"";
    std::wstring ext = path.substr(dot + 1);
    for (wchar_t& c : ext) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return ext;
}

std::wstring convert_target_path(const std::wstring& source, bool same_folder, const std::wstring& output_folder,
                                 const std::wstring& ext) {
    const size_t dot = extension_dot(source);
    if (same_folder || output_folder.empty()) return source.substr(0, dot) + L"." + ext;
    const size_t start = name_start(source);
    const std::wstring stem = source.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
    std::wstring folder = output_folder;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + stem + L"." + ext;
}

bool convert_file(const std::wstring& source, const std::wstring& target, std::wstring& error,
                  const std::function<void(int percent, const std::wstring& text)>& progress) {
    if (!progress) throw std::bad_function_call();
    return convert_file(source, target, error, progress, [] { return false; });
}

bool convert_file(const std::wstring& source, const std::wstring& target, std::wstring& error,
                  const std::function<void(int percent, const std::wstring& text)>& progress,
                  const std::function<bool()>& stop) {
    if (!progress || !stop) throw std::bad_function_call();
    // The target named here is the caller's to write over, as it is now: a file another
    // program puts there while the conversion runs is left to it.
    return convert_as(source, target, rez::PlaceRule::as_found(rez::stamp_name(target)), convert_extension(target),
                      error, progress, stop);
}

namespace {

// convert_file into a target of kind dst, put in place as rule says.
bool convert_as(const std::wstring& source, const std::wstring& target, const rez::PlaceRule& rule,
                const std::wstring& dst, std::wstring& error, const Progress& progress, const Stop& stop,
                LeftWork* left) {
    const std::wstring src = rez::from_utf8(rez::archive_kind_of(source));
    if (src == dst) {
        error = L"源与目标格式相同";
        return false;
    }
    if (!is_known_kind(src)) {
        error = rez::foreign_archive_message(source);
        if (error.empty()) error = L"不支持的源格式";
        return false;
    }
    if (!is_known_kind(dst)) {
        error = L"不支持的目标格式";
        return false;
    }
    uint64_t expected = 0;
    std::wstring comment;
    if (!count_source_files(source, src, expected, comment, error)) return false;

    // A folder of this run's own: a second conversion running at the same time never
    // packs what this one unpacked. It goes, with everything in it, whichever way this ends.
    auto work_folder = std::make_unique<WorkFolder>(L"conv");
    const WorkFolder& work = *work_folder;
    if (!work.ok()) {
        error = L"无法创建临时目录";
        return false;
    }
    struct HandOver {
        LeftWork& folder;
        LeftWork* left;
        ~HandOver() {
            if (left) *left = std::move(folder);
        }
    } hand_over{work_folder, left};
    // A stop reported by a step wins over the text the step failed with.
    auto stopped = [&error, &stop] {
        if (!stop()) return false;
        error = kStopped;
        return true;
    };
    if (!unpack(source, src, work.path(), error, progress, stop) || stopped()) {
        stopped();
        return false;
    }
    progress(60, dst == L"rez" ? L"正在创建 REZ..." : L"正在写入归档...");
    const bool ok = pack_work(work.path(), target, rule, dst, comment, expected, error, progress, stop);
    if (!ok) stopped();
    return ok;
}

}  // namespace

void convert_worker(ConvertJob& job) {
    auto result = std::make_unique<ConvertResult>();
    ConvertControl& control = *job.control;
    // Asked before every member and between the chunks of a large one: a run paused, or
    // held while the user is asked, waits here (its bar with it), and a stop ends it at once.
    auto stop = [&control] {
        auto stopped = [&control] { return control.stop.load() || workers_stop_requested(); };
        wait_while_paused([&control] { return control.held.load() || control.paused.load(); }, stopped);
        return stopped();
    };
    const size_t n = job.sources.size();
    // The work folder of the source a stop cut short: removed once the window has been told.
    LeftWork left_work;
    for (size_t i = 0; i < n; ++i) {
        if (stop()) {
            result->stopped = true;
            break;
        }
        const std::wstring& source = job.sources[i];
        const std::wstring wanted = convert_target_path(source, job.same_folder, job.output_folder, job.target_ext);
        // The bar is the batch's: each source its share, the last one ending it at 100.
        const int base = static_cast<int>(i * 100 / n);
        control.progress.offer({base, L"正在转换: " + source}, true);
        std::wstring error;
        // Same kind: refused before any name is taken.
        if (convert_extension(source) == job.target_ext) {
            result->failed++;
            add_error(*result, L"源与目标格式相同");
            continue;
        }
        // Written under a noted name of its own and given the user's name (or the first free
        // one after it, at the moment it is placed) only when whole: a conversion stopped,
        // failed or killed part-way leaves nothing under that name, and an existing file is
        // never replaced. The writer knows the name the archive is for (a REZ's layout follows it).
        const bool as_read =
            i >= job.as_read.size() || !job.as_read[i] || rez::still_as_stamped(source, *job.as_read[i], error);
        std::wstring target;
        LeftWork work;
        bool ok = as_read && convert_as(
            source, wanted, rez::PlaceRule::at_free_name(target), job.target_ext, error,
            [&control, &source, base, n](int percent, const std::wstring&) {
                control.progress.offer({base + static_cast<int>(percent * 100 / (100 * n)), L"正在转换: " + source});
            },
            stop, &work);
        if (ok) {
            control.progress.offer({static_cast<int>((i + 1) * 100 / n), L"正在转换: " + source});
            result->succeeded++;
            if (target != wanted) result->renamed.push_back(target);
        } else if (stop()) {
            result->stopped = true;
            left_work = std::move(work);
            break;
        } else {
            result->failed++;
            add_error(*result, error);
        }
    }
    if (PostMessageW(job.window, WM_CONV_DONE, 0, reinterpret_cast<LPARAM>(result.get()))) result.release();
    left_work.reset();
}

}  // namespace rezui
