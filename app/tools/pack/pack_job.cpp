#include "app/tools/pack/pack_job.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <condition_variable>
#include <cwctype>
#include <map>
#include <mutex>

#include "app/main_window/task_ui.h"
#include "archive/extract/extract_plan.h"
#include "archive/extract/member_extract.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"
#include "archive/files/verbatim_path.h"
#include "archive/util.h"

namespace rezui {

std::atomic<bool> pack_cancel{false};

namespace {

std::mutex hold_mutex;
std::condition_variable hold_changed;
bool job_held = false;

constexpr const wchar_t* kCancelled = L"操作已取消";

bool is_folder(const std::wstring& path) {
    DWORD a = rez::path_attribute_bits(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

size_t last_separator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

// The text before the last separator, empty when there is none.
std::wstring parent_text(const std::wstring& path) {
    size_t s = last_separator(path);
    return s == std::wstring::npos ? L"" : path.substr(0, s);
}

std::wstring desktop_folder() {
    wchar_t buf[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, buf)) && buf[0]) return buf;
    return L"C:\\";
}

bool equal_nocase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// A drive ("D:") or anything else Windows refuses in a file name cannot name the archive.
bool usable_name(const std::wstring& name) {
    return !name.empty() && name.find_first_of(L"<>:\"/\\|?*") == std::wstring::npos;
}

}  // namespace

void hold_pack_job(bool held) {
    {
        std::lock_guard<std::mutex> lock(hold_mutex);
        job_held = held;
    }
    hold_changed.notify_all();
}

bool pack_job_should_stop() {
    std::unique_lock<std::mutex> lock(hold_mutex);
    hold_changed.wait(lock, [] { return !job_held || pack_cancel.load(); });
    return pack_cancel.load();
}

std::wstring path_file_name(const std::wstring& path) {
    size_t s = last_separator(path);
    return s == std::wstring::npos ? path : path.substr(s + 1);
}

std::wstring default_pack_output(const std::vector<std::wstring>& sources) {
    if (sources.empty()) return desktop_folder() + L"\\Pack.rez";
    std::wstring folder = parent_text(sources.front());
    if (folder.empty()) folder = desktop_folder();

    std::wstring name;
    if (sources.size() == 1) {
        // Only the file-name part can hold the extension: a dot in a folder name is kept.
        const std::wstring file = path_file_name(sources.front());
        size_t dot = file.rfind(L'.');
        name = dot != std::wstring::npos && dot > 0 ? file.substr(0, dot) : file;
    } else {
        const std::wstring first = parent_text(sources.front());
        bool same = !first.empty();
        for (const auto& s : sources) same = same && equal_nocase(parent_text(s), first);
        name = same ? path_file_name(first) : L"";
        // Items right below a drive root share the parent "D:", which names no file.
        if (!usable_name(name)) name = L"MergedPack";
    }
    if (name.empty()) name = L"Pack";
    if (name.size() > 4 && equal_nocase(name.substr(name.size() - 4), L".rez")) name.resize(name.size() - 4);

    // "pack (1).rez" is the first copy beside "pack.rez".
    return rez::free_path_like(folder + L"\\" + name + L".rez", false, rez::kFirstCopyNumber);
}

std::vector<std::wstring> pack_plan_log(const std::vector<std::wstring>& sources, const rez::PackPlan& plan) {
    std::vector<std::wstring> lines;
    std::wstring head = L"[信息] 共 " + std::to_wstring(sources.size()) + L" 个目标待打包";
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::wstring number = std::to_wstring(i + 1);
        if (is_folder(sources[i]))
            head += L"\r\n  [" + number + L"] (文件夹) " + sources[i] + L"  →  " +
                    std::to_wstring(plan.source_files[i]) + L" 个文件";
        else
            head += L"\r\n  [" + number + L"] (文件) " + sources[i];
    }
    lines.push_back(head);
    lines.push_back(L"[信息] 总计 " + std::to_wstring(plan.files) + L" 个文件将被加入到压缩包。");
    size_t case_only = 0;
    for (const rez::PackRename& r : plan.renamed) {
        case_only += r.case_only ? 1 : 0;
        lines.push_back((r.case_only ? L"[信息] 名称仅大小写不同，改名存入: " : L"[信息] 同名源改名存入: ") + r.disk +
                        L"  →  " + r.name);
    }
    if (case_only > 0)
        lines.push_back(L"[信息] 共 " + std::to_wstring(case_only) +
                        L" 个文件与同一文件夹中的文件名称仅大小写不同，已编号存入。");
    for (const std::wstring& link : plan.left_out) lines.push_back(L"[信息] 链接未存入: " + link);
    return lines;
}

std::wstring pack_finishing_line(size_t files) {
    return L"[信息] 已写入全部 " + std::to_wstring(files) + L" 个文件，" + rez::kPackFinishingText + L"\r\n";
}

bool pack_impl(const std::vector<std::wstring>& sources, const std::wstring& output, std::wstring& error,
               const PackProgressFn& progress, std::wstring* placed) {
    rez::PackControl control;
    control.go_on = [] { return !pack_job_should_stop(); };
    rez::PackPlan plan;
    if (!rez::plan_pack(sources, rez::PackFormat::rez, plan, error, control.go_on)) {
        if (pack_cancel.load()) error = kCancelled;
        return false;
    }
    std::wstring log;
    for (const std::wstring& line : pack_plan_log(sources, plan)) log += line + L"\r\n";
    const int total = static_cast<int>(plan.files);
    if (progress) progress(0, 0, total, false, 0, 0, L"", log);
    // One figure by bytes, each file weighing a fixed amount too: the bar, the rate and the
    // time left move only forward, inside a large file as over many small ones. One log line
    // for the first file, every hundredth and the last.
    const std::wstring* shown = nullptr;
    size_t started = 0;
    bool finishing = false;
    control.progress = [&](const rez::PackProgress& p) {
        std::wstring line, name;
        if (p.current) name = path_file_name(*p.current);
        // The archive's end is a phase of its own: named and logged, never shown as done.
        if (p.finishing) {
            name = rez::kPackFinishingText;
            if (!finishing) line = pack_finishing_line(p.files);
            finishing = true;
        } else if (p.current && p.current != shown) {
            shown = p.current;
            ++started;
            if (started == 1 || started == p.files || started % 100 == 0)
                line = L"  + (" + std::to_wstring(started) + L"/" + std::to_wstring(p.files) + L") " + name + L"\r\n";
        }
        if (progress)
            progress(p.percent(), static_cast<int>(p.files_done), total, true, p.done, p.total, name, line);
    };
    rez::PackOptions options;
    // The name was chosen free when the dialog opened: the archive never replaces a file
    // another program made under it since.
    std::wstring taken;
    const bool ok =
        rez::write_pack(plan, output, rez::PlaceRule::at_free_name(taken, {}, rez::kFirstCopyNumber), options, control, error);
    if (ok && placed) *placed = taken;
    if (!ok && pack_cancel.load()) error = kCancelled;
    return ok;
}

bool extract_impl(const std::wstring& archive, const std::wstring& destination, std::wstring& error,
                  const PackProgressFn& progress) {
    // The bar and the counters follow the run: bytes for the bar, files written whole for
    // the count, the member being written named at once. One log line per member, thinned
    // out for long runs, and every member skipped or failed.
    rez::ExtractControl control;
    control.go_on = [] { return !pack_job_should_stop(); };
    size_t done = 0, total = 0, started = 0;
    uint64_t bytes_done = 0, bytes_total = 0;
    int percent = 0;
    const std::wstring* shown = nullptr;
    control.progress = [&](const rez::ExtractProgress& p) {
        done = p.done_files;
        total = p.total_files;
        bytes_done = p.done_bytes;
        bytes_total = p.total_bytes;
        percent = p.percent();
        std::wstring line;
        if (p.member && p.member != shown) {
            shown = p.member;
            ++started;
            if (started == 1 || started == total || started % 100 == 0)
                line = L"  (" + std::to_wstring(started) + L"/" + std::to_wstring(total) + L") 解压: " + *p.member +
                       L"\r\n";
        }
        if (progress)
            progress(percent, static_cast<int>(done), static_cast<int>(total), false, bytes_done, bytes_total,
                     shown ? *shown : L"", line);
    };
    // Members written under another name or over a file of the user's, skipped or failed
    // are told in the dialog's log and in the main window's, as every extraction road tells them.
    control.done = [&](size_t, const rez::MemberRecord& r) {
        if (!rez::extract_member_told(r)) return;
        const std::wstring line = rez::extract_member_line(r);
        append_log(L"解压：" + line);
        if (progress)
            progress(percent, static_cast<int>(done), static_cast<int>(total), false, bytes_done, bytes_total,
                     r.member, L"  " + line + L"\r\n");
    };
    rez::ExtractRecord record;
    const bool ok = rez::extract_archive(archive, destination, control, record);
    const std::wstring note = rez::extract_renamed_note(record);
    if (!ok) {
        error = rez::extract_error_of(record);
        // A failure that skipped members says as well what was written under other names.
        if (!record.was_stopped() && !note.empty()) error += L"；" + note;
    }
    // Files numbered beside a twin are said in the log; the counts stay those of the run.
    if (ok && !note.empty() && progress)
        progress(100, static_cast<int>(record.files_done()), static_cast<int>(record.files()), false,
                 bytes_done, bytes_total, L"", L"[信息] " + note + L"\r\n");
    const std::wstring replaced = rez::extract_replaced_text(record);
    if (!replaced.empty()) {
        append_log(L"解压：" + replaced);
        if (progress)
            progress(percent, static_cast<int>(record.files_done()), static_cast<int>(record.files()), false,
                     bytes_done, bytes_total, L"", L"[信息] " + replaced + L"\r\n");
    }
    return ok;
}

}  // namespace rezui
