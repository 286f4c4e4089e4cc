#include "app/operations/open_save/job_workers.h"
#include "app/operations/extraction/integrity_test.h"

#include <windows.h>


#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/window_helpers.h"
#include "app/main_window/messages.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "archive/extract/entry_check.h"
#include "archive/util.h"

namespace rezui {

namespace {

struct Counters {
    uint64_t passed = 0;
    uint64_t failed = 0;
    uint64_t bytes = 0;
    std::wstring first_error;
};

void post_test_done(TestDoneMsg* msg) {
    HWND window = app.main_window;
    const WPARAM all_passed = msg && msg->all_passed ? 1 : 0;
    if (!window || !PostMessageW(window, WM_TEST_DONE, all_passed, reinterpret_cast<LPARAM>(msg))) delete msg;
}

// The refusal of a test that finds the archive changed on disk, at its start or before a
// member: the archive, not each entry, is at fault, and one refusal says so.
void refuse_changed(const std::wstring& changed, bool started = false) {
    append_log((started ? L"测试已中止: " : L"测试未进行: ") + changed);
    post_test_done(new TestDoneMsg{L"文件: " + app.archive.path + L"\n\n" + changed, false});
}

// False when the user stopped the test inside this item, or the archive changed on disk
// (changed then holds the refusal).
bool check_item(const TestItem& item, rez::MemberStream& members, Counters& c, const rez::CheckStepFn& step,
                std::wstring& changed) {
    std::wstring error;
    // Bytes read back whole can still be changed ones: the digest the save noted tells.
    switch (rez::check_entry_data(app.archive, *item.entry, members, error, step)) {
    case rez::EntryCheck::stopped:
        return false;
    case rez::EntryCheck::passed:
        ++c.passed;
        c.bytes += item.entry->size;
        return true;
    case rez::EntryCheck::failed:
        break;
    }
    if (error == rez::kChangedOutsideText) {
        changed = error;
        return false;
    }
    ++c.failed;
    std::wstring line = L"读取失败: " + rez::from_utf8(item.path);
    if (!error.empty()) line += L"  (" + error + L")";
    // The summary names the first failure and sends the user to the log for the others.
    append_log(line);
    if (c.first_error.empty()) c.first_error = std::move(line);
    return true;
}

// The item as the list shows it: a REZ entry with its type text.
std::string shown_name(const TestItem& item) {
    const rez::Entry& e = *item.entry;
    if (e.member || e.ext.empty()) return item.path;
    return item.path + "." + rez::to_lower_ascii(e.ext);
}

std::wstring summary_of(const Counters& c) {
    std::wstring s = L"文件: " + app.archive.path + L"\n通过: " + std::to_wstring(c.passed) + L" 项\n失败: " +
                     std::to_wstring(c.failed) + L" 项\n总字节: " + format_size(c.bytes) + L"\n";
    if (c.failed == 0) return s + L"\n✓ 所有资源均能正常读取。";
    return s + L"\n✗ 部分资源读取失败，详见日志。\n首条错误: " + c.first_error;
}

// Runs on its own thread and reads the open archive while the busy state keeps every
// command that could change it away. Log lines reach the log box through the user-interface
// thread's message loop.
void test_body() {
    std::wstring changed;
    if (!app.archive.unchanged_on_disk(changed)) return refuse_changed(changed);
    std::wstring load_error;
    app.archive.load_all_directories(load_error);
    if (!load_error.empty()) append_log(L"警告: 部分目录加载失败: " + load_error);
    if (!post_progress(0, L"正在收集文件列表…")) {
        post_test_done(nullptr);
        return;
    }
    std::vector<TestItem> items;
    collect_test_files(items, app.archive.root, "");
    const size_t total = items.size();
    uint64_t total_bytes = 0;
    for (const TestItem& item : items) total_bytes += item.entry->size;
    Counters c;
    rez::MemberStream members;  // a ZIP/7z is read and listed once for all its members
    uint64_t bytes_before = 0;  // of the items before this one, passed or not
    auto cancelled = [&c] {
        append_log(L"测试已取消: " + std::to_wstring(c.passed) + L" 通过, " + std::to_wstring(c.failed) + L" 失败");
        post_test_done(nullptr);
    };
    for (size_t i = 0; i < total; ++i) {
        // The bar follows the bytes read and the line names the file, so a large file shows
        // its own progress; pause and stop are seen between its chunks.
        const std::wstring text = L"正在测试 (" + std::to_wstring(i + 1) + L"/" + std::to_wstring(total) + L"): " +
                                  rez::from_utf8(shown_name(items[i]));
        auto percent_at = [&](uint64_t done) {
            return static_cast<int>(total_bytes ? (bytes_before + done) * 100 / total_bytes : i * 100 / total);
        };
        if (!post_progress(percent_at(0), text)) return cancelled();
        if (!check_item(items[i], members, c, [&](uint64_t done) { return post_progress(percent_at(done), text); },
                        changed))
            return changed.empty() ? cancelled() : refuse_changed(changed, true);
        bytes_before += items[i].entry->size;
    }
    post_progress(100, L"测试完成");
    const std::wstring line =
        c.failed == 0 ? L"测试完成：全部通过 (" + std::to_wstring(c.passed) + L" 项, " + format_size(c.bytes) + L")"
                      : L"测试完成：通过 " + std::to_wstring(c.passed) + L" / 失败 " + std::to_wstring(c.failed) +
                            L"  首条错误: " + c.first_error;
    append_log(line);
    post_test_done(new TestDoneMsg{summary_of(c), c.failed == 0, line});
}

}  // namespace

void collect_test_files(std::vector<TestItem>& out, const rez::Entry& e, const std::string& parent_path) {
    // A ZIP/7z member is named in full: its stem alone may be shared by several members.
    const std::string name = e.member && !e.ext.empty() ? e.name + "." + e.ext : e.name;
    const std::string path = parent_path.empty() ? name : parent_path + "\\" + name;
    if (!e.is_dir) {
        out.push_back({&e, path});
        return;
    }
    for (const rez::Entry& child : e.children) collect_test_files(out, child, path);
}

void do_test() {
    if (!app.archive_loaded) {
        message_box(app.main_window, L"请先打开一个 REZ 资源包。", L"测试", MB_ICONINFORMATION);
        return;
    }
    if (app.busy) return;
    // Encrypted ZIP/7z members are read with the held password: ask for it first.
    if (is_zip_or_7z_open()) {
        if (!ask_extract_password(app.main_window, app.archive.path)) return;
        if (app.cancel.exchange(false)) {
            set_status_bar_text(L"已取消测试");
            return;
        }
    }
    const std::string kind = archive_ext_lower(app.archive.path);
    const std::wstring format = kind == "zip" ? L"ZIP" : kind == "7z" ? L"7z" : L"REZ";
    append_log(L"=== 开始测试 " + format + L" 完整性: " + app.archive.path + L" ===");
    set_status_bar_text(L"正在测试 " + format + L" 完整性…");
    begin_busy();
    set_progress_marquee(true);
    // A worker rather than a pumped wait with the window disabled: Pause and Stop must
    // still take clicks while the test runs.
    start_worker(test_body);
}

}  // namespace rezui
