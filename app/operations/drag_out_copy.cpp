// Writing a drag-out's content ourselves: copying real files when Explorer dropped
// nothing, and extracting archive entries into the folder under the cursor, with
// progress, pause and cancel. The user-interface thread keeps pumping between steps.
#include <windows.h>

#include <exception>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/drag_out.h"
#include "app/operations/local_copy.h"
#include "archive/util.h"

namespace rezui {
namespace {

// Lets FormatMessageW allocate the buffer, which LocalFree then releases; when the system has no
// text for the code, the result is "错误 " followed by the number.
std::wstring system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = length && text ? std::wstring(text, length) : L"错误 " + std::to_wstring(code);
    if (text) LocalFree(text);
    // System messages end in a period and CRLF; trailing CR, LF, spaces and periods are trimmed so
    // the text fits after a colon on one log line.
    while (!out.empty() && (out.back() == L'\r' || out.back() == L'\n' || out.back() == L' ' || out.back() == L'.'))
        out.pop_back();
    return out;
}

DWORD attributes_of(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool exists(const std::wstring& path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }

std::wstring last_component(const std::wstring& path) {
    std::wstring p = path;
    while (p.size() > 1 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    const size_t cut = p.find_last_of(L"\\/");
    return cut == std::wstring::npos ? p : p.substr(cut + 1);
}

// Inserts exactly one backslash unless folder already ends with a separator; an empty folder gives
// "\name".
std::wstring join(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

// Deletes a file or a folder with everything below it; code gets the first failure.
bool remove_tree(const std::wstring& path, DWORD& code) {
    const DWORD a = attributes_of(path);
    // A path that does not exist counts as already removed.
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    // Plain files and reparse points are removed as themselves and their targets are never
    // entered. Read-only is cleared first because DeleteFileW refuses read-only files.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
        const bool gone = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
        // Only the first failure's code is kept, so the message shown names the earliest cause.
        if (!gone && code == ERROR_SUCCESS) code = GetLastError();
        return gone;
    }
    bool ok = true;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // A failed child makes the result false, but the walk goes on and removes as much as
            // it can.
            if (name != L"." && name != L".." && !remove_tree(path + L"\\" + name, code)) ok = false;
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    // RemoveDirectoryW fails while anything is left inside, for example a child that could not be
    // deleted above.
    if (!RemoveDirectoryW(path.c_str())) {
        if (code == ERROR_SUCCESS) code = GetLastError();
        return false;
    }
    return ok;
}

}  // namespace

// A source that is gone while a same-named item already sits in folder counts as copied without
// any work. The rest go through plan_copy, which may ask the user and can cancel everything, and
// then run_copy.
CopyOutcome copy_to_drop_folder(const std::vector<std::wstring>& paths, const std::wstring& folder) {
    CopyOutcome outcome;
    std::vector<std::wstring> to_copy;
    for (const std::wstring& source : paths) {
        const std::wstring name = last_component(source);
        if (!exists(source) && exists(join(folder, name))) {
            // Explorer moves within a drive itself and then reports that nothing was dropped.
            append_log(L"拖出：已由目标窗口移动 " + name);
            ++outcome.copied;
        } else {
            to_copy.push_back(source);
        }
    }
    if (to_copy.empty()) return outcome;
    const CopyPlan plan = plan_copy(app.main_window, L"拖出", to_copy, folder);
    if (plan.cancelled) {
        append_log(L"拖出：已取消，未写入任何文件");
        outcome.skipped += static_cast<int>(to_copy.size());
        return outcome;
    }
    const CopyRun run = run_copy(plan, [](uint64_t done, uint64_t total, const std::wstring& target) {
        // While paused, the callback pumps messages every 50 ms so Resume or Stop stay clickable;
        // returning false stops run_copy.
        while (app.paused.load() && !app.cancel.load()) {
            pump_pending_messages();
            Sleep(50);
        }
        if (app.cancel.load()) return false;
        // The percent comes from bytes: 30 of 120 gives 25, and a zero total shows 0 instead of
        // dividing by zero.
        set_progress(total ? static_cast<int>(done * 100 / total) : 0, L"拖出：复制 " + last_component(target));
        pump_pending_messages();
        return true;
    });
    for (const std::wstring& line : plan.lines) append_log(L"拖出：" + line);
    for (const std::wstring& line : run.lines) append_log(L"拖出：" + line);
    append_log(L"拖出：" + copy_summary(plan, run));
    // Clears the stop request once it has been honoured, so the next job does not start out
    // cancelled.
    if (run.stopped) app.cancel.exchange(false);
    outcome.copied += static_cast<int>(run.copied + run.replaced);
    outcome.skipped += static_cast<int>(plan.skipped + run.skipped);
    outcome.failed += static_cast<int>(plan.failed + run.failed);
    outcome.stopped = run.stopped;
    return outcome;
}

void dragout_progress_text(const DragOutCounters& counters, int percent) {
    const rez::ExtractTotals& t = counters.totals;
    std::wstring text = L"拖出：" + std::to_wstring(percent) + L"%";
    // File counts and sizes appear only once totals are known, as in "拖出：25%  (3/12 个文件，…)"; the
    // current name follows.
    if (t.total_files != 0) {
        text += L"  (" + std::to_wstring(t.done_files) + L"/" + std::to_wstring(t.total_files) + L" 个文件";
        if (t.total_bytes != 0) text += L"，" + format_size(t.done_bytes) + L"/" + format_size(t.total_bytes);
        text += L")";
    }
    if (!counters.current_name.empty()) text += L"  " + counters.current_name;
    set_progress(percent, text);
}

// The extraction's progress callback: returning false ends the extraction, and the cancel request
// is consumed here so it is logged once.
bool dragout_pump_progress(DragOutCounters& counters, int value) {
    while (app.paused.load() && !app.cancel.load()) {
        pump_pending_messages();
        Sleep(50);
    }
    if (app.cancel.load()) {
        append_log(L"拖出：已取消");
        app.cancel.exchange(false);
        return false;
    }
    const DWORD now = GetTickCount();
    // A repeat of the same value within 50 ms is dropped, so a stream of tiny steps does not
    // redraw and pump each time; a changed value always shows. The unsigned difference stays right
    // when the tick count wraps.
    if (value == counters.last_value && now - counters.last_tick < 50) return true;
    counters.last_value = value;
    counters.last_tick = now;
    dragout_progress_text(counters, value);
    pump_pending_messages();
    return true;
}

// Works in three passes: it sums the files and bytes of every key so the percent has a total,
// extracts each key to folder\name, and then checks that each written path exists.
bool extract_keys_to_dir(const std::vector<std::wstring>& keys, const std::wstring& folder) {
    set_progress_marquee(false);
    set_progress(0, L"拖出：正在统计文件…");
    append_log(L"拖出：开始提取 " + std::to_wstring(keys.size()) + L" 个条目 -> " + folder);
    rez::create_directories(folder);
    DragOutCounters counters;
    for (const std::wstring& key : keys) {
        if (app.cancel.load()) break;
        std::wstring err;
        // A failed count only makes the percent less exact; extraction still proceeds.
        if (!app.archive.count_extract_totals(rez::to_utf8(key), counters.totals, err))
            append_log(L"拖出：统计大小失败（" + err + L"），进度可能不精确");
        pump_pending_messages();
    }
    append_log(L"拖出：共 " + std::to_wstring(counters.totals.total_files) + L" 个文件，总大小 " +
               format_size(counters.totals.total_bytes));

    std::vector<std::wstring> written;
    std::wstring error;
    bool stopped = false;
    size_t unsafe = 0;
    const rez::ProgressFn progress = [&counters](int value, const std::wstring&) {
        return dragout_pump_progress(counters, value);
    };
    for (const std::wstring& key : keys) {
        if (app.cancel.load()) {
            append_log(L"拖出：已取消");
            app.cancel.exchange(false);
            stopped = true;
            break;
        }
        const std::wstring name = entry_file_name(key);
        // An empty name means the entry would leave folder; it is skipped and counted, not treated
        // as a failure.
        if (name.empty()) {
            append_log(L"拖出：条目名会离开目标目录，已跳过 " + key);
            ++unsafe;
            continue;
        }
        const std::wstring target = folder + L"\\" + name;
        counters.current_name = name;
        append_log(L"拖出：提取 " + name);
        dragout_progress_text(counters, rez::extract_percent(counters.totals));
        pump_pending_messages();
        // Records how many renames existed before this entry, so only a rename made for this key
        // is picked up below.
        const size_t renamed_before = counters.totals.names.renamed.size();
        if (!app.archive.extract_entries(rez::to_utf8(key), target, error, progress, &counters.totals)) {
            stopped = true;
            break;
        }
        // A file whose name Windows takes for an earlier one's went under a numbered name.
        const auto& renamed = counters.totals.names.renamed;
        // If the first new rename belongs to this key, the numbered path is what landed on disk,
        // and that is what the check below looks for.
        const bool numbered = renamed.size() > renamed_before && renamed[renamed_before].named == key;
        written.push_back(numbered ? renamed[renamed_before].written : target);
        counters.current_name.clear();
        pump_pending_messages();
    }
    if (stopped) {
        // Files already written into the user's folder are left in place, never deleted.
        if (!written.empty())
            append_log(L"拖出：未完成，" + folder + L" 中可能已有部分文件（不会自动删除用户目录）");
        if (!error.empty()) append_log(L"拖出：提取失败: " + error);
        set_progress(0, L"就绪");
        return false;
    }
    // Every recorded path must exist afterwards; one missing path fails the whole extraction even
    // though each extract call succeeded.
    size_t missing = 0;
    for (const std::wstring& target : written) {
        if (exists(target)) continue;
        append_log(L"拖出：校验失败，未找到 " + target);
        ++missing;
    }
    if (missing > 0) {
        append_log(L"拖出：" + std::to_wstring(missing) + L" 项落点校验失败");
        set_progress(0, L"拖出：落点校验失败");
        return false;
    }
    if (unsafe > 0) append_log(L"拖出：" + std::to_wstring(unsafe) + L" 个条目因名称不安全未提取");
    append_log(L"拖出：落点校验通过 -> " + folder);
    const std::wstring note = rez::case_twins_note(counters.totals.names);
    if (!note.empty()) append_log(L"拖出：" + note);
    set_progress(100, L"拖出：提取完成（" + std::to_wstring(counters.totals.done_files) + L" 个文件，" +
                          format_size(counters.totals.done_bytes) + L"）" + (note.empty() ? L"" : L"，" + note));
    return true;
}

void remove_dragout_folder(const std::wstring& folder) {
    if (folder.empty()) return;
    try {
        DWORD code = ERROR_SUCCESS;
        // Failures are only logged, never raised. The catch turns any std::exception raised on the
        // way into a log line, so it does not reach the caller.
        if (!remove_tree(folder, code))
            append_log(L"拖出：临时目录清理失败（可能仍被占用），下次启动再试: " + system_message(code));
    } catch (const std::exception& e) {
        append_log(L"拖出：临时目录清理失败: " + rez::from_utf8(e.what()));
    }
}

}  // namespace rezui
