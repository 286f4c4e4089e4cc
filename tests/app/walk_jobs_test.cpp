// Every road that walks the user's folders before it acts walks them as a job: a drop of a
// folder on the open archive's list, 添加目录 and 添加文件 of thousands of files (REZ, ZIP,
// 7z), a hand-over into an edited open archive, the drop handler's --add-to-rez, a copy into
// the folder the list shows, the conversion's 添加目录 and the search window's 在文件夹查找. Held inside its walk, the window
// answers a posted message within half a second, and a real click on 停止 ends the job
// within a second, with nothing added, copied or listed.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/browser/browser.h"
#include "app/common/window_helpers.h"
#include "app/main_window/messages.h"
#include "app/main_window/task_ui.h"
#include "app/operations/edits/entry_edits.h"
#include "app/operations/edits/vdir_picker.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "app/tools/convert/convert_dialog.h"
#include "app/tools/search/search_window.h"
#include "archive/job_chunk.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive/zip/zip_writer.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

constexpr int kFolders = 20, kFilesEach = 100;
// How long the walk is held at most: a window that cannot take the click meanwhile fails.
constexpr ULONGLONG kHoldLimitMs = 10000;

// The files the file dialog of 添加文件 on a ZIP or 7z hands over.
std::vector<std::wstring> picked_files;
std::vector<std::wstring> pick_the_files(HWND) { return picked_files; }

// A folder of kFolders folders of kFilesEach small files each.
std::wstring many_files(const qvltest::ScratchDir& dir) {
    const std::wstring src = dir / L"many";
    CreateDirectoryW(src.c_str(), nullptr);
    for (int f = 0; f < kFolders; ++f) {
        const std::wstring sub = src + L"\\d" + std::to_wstring(f);
        CreateDirectoryW(sub.c_str(), nullptr);
        for (int i = 0; i < kFilesEach; ++i)
            EXPECT_TRUE(qvltest::write_text(sub + L"\\f" + std::to_wstring(i) + L".rez", "x"));
    }
    return src;
}

// The walk held at its first look until the click on 停止 has been handled (or the limit
// passed): the click lands inside the walk however fast the machine walks.
struct WalkHold {
    static inline std::atomic<bool> reached{false}, released{false};
    static void step(size_t) {
        if (released.load()) return;
        reached.store(true);
        for (const ULONGLONG start = GetTickCount64();
             stopclick::Answer::at.load() == 0 && GetTickCount64() - start < kHoldLimitMs;)
            Sleep(5);
        released.store(true);
    }
    WalkHold() {
        reached.store(false);
        released.store(false);
        rez::set_walk_step_hook(&step);
    }
    ~WalkHold() { rez::set_walk_step_hook(nullptr); }
};

// Posts a message to window every 20 ms from a thread of its own and notes, through a hook on
// the window's thread (this one), when each is taken from the queue: longest() is the longest
// any waited.
class Probe {
public:
    explicit Probe(HWND window) {
        message_ = RegisterWindowMessageW(L"QuarvelWalkProbe");
        taken_.store(0);
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, on_get, nullptr, GetCurrentThreadId());
        thread_ = std::thread([this, window] {
            for (WPARAM seq = 1; !done_.load(); ++seq) {
                const ULONGLONG sent = GetTickCount64();
                if (!PostMessageW(window, message_, seq, 0)) break;
                while (taken_.load() < seq && !done_.load()) Sleep(1);
                longest_.store(std::max(longest_.load(), GetTickCount64() - sent));
                Sleep(20);
            }
        });
    }
    ~Probe() { finish(); }
    void finish() {
        done_.store(true);
        if (thread_.joinable()) thread_.join();
        if (hook_) UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
    }
    ULONGLONG longest() const { return longest_.load(); }

private:
    static LRESULT CALLBACK on_get(int code, WPARAM remove, LPARAM lparam) {
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (code == HC_ACTION && remove == PM_REMOVE && m->message == message_)
            taken_.store(std::max(taken_.load(), m->wParam));
        return CallNextHookEx(nullptr, code, remove, lparam);
    }
    static inline UINT message_ = 0;
    static inline std::atomic<WPARAM> taken_{0};
    HHOOK hook_ = nullptr;
    std::atomic<bool> done_{false};
    std::atomic<ULONGLONG> longest_{0};
    std::thread thread_;
};

// One road: start() sets it going (it may return only when it has ended), ended() tells that
// it has, the stop button and the window that handles its command, and unchanged() checks
// that nothing was added, copied or listed.
struct WalkRoad {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> start;
    std::function<bool()> ended;
    std::function<HWND()> stop_button;
    std::function<HWND()> stop_owner;
    int stop_id;
    std::function<void()> unchanged;
};

// The window with the archive open, shown at its root, the pickers answered with folder.
void open_for_add(const std::wstring& archive, const std::wstring& folder) {
    h4test::box_answer = IDNO;
    ASSERT_TRUE(h4test::open_and_wait(archive));
    h4test::box_answer = IDOK;
    h4test::dialog_script = [](int id, DLGPROC) -> INT_PTR {
        if (id != IDD_VDIR_PICKER) return 0;
        *rezui::vdir_result = L"";
        return 1;
    };
    h4test::folder_answers = {folder};
    h4test::boxes.clear();
}

bool main_idle() { return !rezui::app.busy && !rezui::task_running.load(); }

// Runs the road: held in its walk, a real click on 停止; the window answers the probe within
// 0.5 s throughout and the job has ended within a second of the click's answer.
void run_road(const WalkRoad& road, HWND window) {
    SCOPED_TRACE(road.name);
    ASSERT_NO_FATAL_FAILURE(road.prepare());
    const WalkHold hold;
    stopclick::Answer answer(road.stop_owner(), road.stop_id, L"");
    Probe probe(window);
    stopclick::ClickWhen clicker([] { return WalkHold::reached.load(); }, road.stop_button,
                                 [] { return stopclick::Answer::at.load() != 0; });
    road.start();
    ASSERT_TRUE(h4test::pump_until(road.ended, 60000));
    const ULONGLONG ended = GetTickCount64();
    clicker.join();
    probe.finish();
    const ULONGLONG answered = stopclick::Answer::at.load();
    ASSERT_TRUE(WalkHold::reached.load()) << "the walk never began";
    ASSERT_NE(clicker.clicked_at.load(), 0u) << "the click did not go in";
    ASSERT_NE(answered, 0u) << "the click was never handled";
    EXPECT_LT(ended - answered, 1000u) << "the job went on after 停止";
    EXPECT_LT(probe.longest(), 500u) << "the window did not answer while the walk ran";
    road.unchanged();
}

class WalkJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ShowWindow(w.hwnd(), SW_SHOWNORMAL);
        SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(w.hwnd());
    }
    h4test::MainWindow w;
    qvltest::ScratchDir dir{L"walk_jobs"};
};

// The add roads of the main window and the copy into a shown folder, over one table.
TEST_F(WalkJobs, StopClicksEndEveryAddRoadInsideItsWalk) {
    const std::wstring src = many_files(dir);
    const std::wstring rez = h4test::make_small_rez(dir, L"small.rez"), other = h4test::make_small_rez(dir, L"other.rez");
    std::wstring err;
    const std::wstring zip = dir / L"small.zip", sz = dir / L"small.7z";
    ASSERT_TRUE(rez::zip_create(zip, rez::PlaceRule::own_file(), {{"a.txt", {'a'}}}, L"", err)) << rez::to_utf8(err);
    ASSERT_TRUE(rez::sevenzip_create(sz, rez::PlaceRule::own_file(), {{"a.txt", {'a'}}}, L"", err)) << rez::to_utf8(err);
    const std::wstring copy_to = dir / L"copy_to";
    CreateDirectoryW(copy_to.c_str(), nullptr);
    const HWND window = w.hwnd();
    const auto cancel_button = [] { return rezui::app.cancel_button; };
    const auto main = [window] { return window; };
    // The archive byte for byte as it was, and no new row in its list.
    const auto archive_as_was = [](const std::wstring& path) {
        const std::vector<uint8_t> before = qvltest::bytes_of(path);
        return [path, before] {
            EXPECT_EQ(qvltest::bytes_of(path), before);
            EXPECT_FALSE(h4test::log_has(L"拖入添加")) << rez::to_utf8(h4test::log_text());
            EXPECT_FALSE(h4test::log_has(L"已添加")) << rez::to_utf8(h4test::log_text());
            for (int i = 0; i < appprobe::item_count(); ++i) EXPECT_NE(appprobe::item_text(i), L"many");
        };
    };
    // 添加文件 of every file of the folder, picked in the file dialog (REZ: the shared open
    // dialog; ZIP and 7z: the shell's).
    std::vector<std::wstring> every_file;
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < kFilesEach; ++i)
            every_file.push_back(src + L"\\d" + std::to_wstring(f) + L"\\f" + std::to_wstring(i) + L".rez");
    picked_files = every_file;
    struct PickerBack {
        PickerBack() { rezui::files_to_add_picker = pick_the_files; }
        ~PickerBack() { rezui::files_to_add_picker = rezui::pick_files_to_add; }
    } picker;
    const auto add_files = [&](const std::wstring& archive) {
        return [&, archive] {
            open_for_add(archive, src);
            h4test::open_many_answer = every_file;
        };
    };
    const std::vector<WalkRoad> roads = {
        {"添加文件 (REZ)", add_files(rez), [&] { w.command(IDM_ADD_FILES); }, main_idle, cancel_button, main, IDM_STOP,
         archive_as_was(rez)},
        {"添加文件 (ZIP)", add_files(zip), [&] { w.command(IDM_ADD_FILES); }, main_idle, cancel_button, main, IDM_STOP,
         archive_as_was(zip)},
        {"添加文件 (7z)", add_files(sz), [&] { w.command(IDM_ADD_FILES); }, main_idle, cancel_button, main, IDM_STOP,
         archive_as_was(sz)},
        {"拖放到列表 (REZ)", [&] { open_for_add(rez, src); }, [&] { h4test::drop_on_list(window, {src}); }, main_idle,
         cancel_button, main, IDM_STOP, archive_as_was(rez)},
        {"添加目录 (REZ)", [&] { open_for_add(rez, src); }, [&] { w.command(IDM_ADD_FOLDER); }, main_idle,
         cancel_button, main, IDM_STOP, archive_as_was(rez)},
        {"添加目录 (ZIP)", [&] { open_for_add(zip, src); }, [&] { w.command(IDM_ADD_FOLDER); }, main_idle,
         cancel_button, main, IDM_STOP, archive_as_was(zip)},
        {"添加目录 (7z)", [&] { open_for_add(sz, src); }, [&] { w.command(IDM_ADD_FOLDER); }, main_idle,
         cancel_button, main, IDM_STOP, archive_as_was(sz)},
        {"加入已编辑的资源包",
         [&] {
             open_for_add(rez, src);
             rezui::create_model_folder(L"made");
             ASSERT_TRUE(rezui::app.unsaved_changes);
         },
         [&] { h4test::send_copydata(window, rezui::COPYDATA_ADD_TO_REZ, rez + L"\n" + src); }, main_idle,
         cancel_button, main, IDM_STOP,
         [&, as_was = archive_as_was(rez)] {
             as_was();
             EXPECT_TRUE(rezui::app.unsaved_changes) << "the edit made before is kept";
         }},
        // Into an archive the window does not show: a job of its own.
        {"--add-to-rez", [] {}, [&] { h4test::send_copydata(window, rezui::COPYDATA_ADD_TO_REZ, other + L"\n" + src); },
         main_idle, cancel_button, main, IDM_STOP, archive_as_was(other)},
        {"拖放复制到文件夹",
         [&] {
             // The edit left by the road before is given up.
             h4test::box_answer = IDNO;
             rezui::open_local_folder(copy_to);
             h4test::pump();
             h4test::box_answer = IDOK;
             ASSERT_TRUE(rezui::app.fs_mode);
         },
         [&] { h4test::drop_on_list(window, {src}); }, main_idle, cancel_button, main, IDM_STOP,
         [&] { EXPECT_TRUE(qvltest::files_below(copy_to).empty()); }},
    };
    for (const WalkRoad& road : roads) {
        h4test::boxes.clear();
        rezui::clear_log();
        ASSERT_NO_FATAL_FAILURE(run_road(road, window));
        EXPECT_TRUE(h4test::log_has(L"已取消")) << rez::to_utf8(h4test::log_text());
        EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.front().text);
    }
}

// The conversion's 添加目录 and the search window's 在文件夹查找 scan a folder that holds a link
// to its parent and one to a folder outside it holding an archive: neither link is followed,
// and a real click on 停止 ends the scan held inside a large folder.
TEST_F(WalkJobs, StopClicksEndTheFolderScansWhichNeverFollowALink) {
    const std::wstring src = many_files(dir);
    const std::wstring links = qvltest::fixture(L"links\\src");

    // The search window: the links are left out (the folder holds no .rez of its own; the
    // folder outside that one link leads to holds one).
    rezui::show_search_window(w.hwnd());
    const HWND search = rezui::current_modeless_dialog;
    ASSERT_NE(search, nullptr);
    SetWindowPos(search, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    const auto scan_ended = [search] { return IsWindowEnabled(GetDlgItem(search, IDC_S2_BROWSE)) != FALSE; };
    h4test::folder_answers = {links};
    SendMessageW(GetDlgItem(search, IDC_S2_BROWSE), BM_CLICK, 0, 0);
    ASSERT_TRUE(h4test::pump_until(scan_ended));
    EXPECT_EQ(SendDlgItemMessageW(search, IDC_S2_ARCHIVES, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(rezui::get_window_text(GetDlgItem(search, IDC_S2_STATUS)), L"扫描到 0 个rez文件");

    const WalkRoad search_road{
        "在文件夹查找", [&] { h4test::folder_answers = {src}; },
        [&] { SendMessageW(GetDlgItem(search, IDC_S2_BROWSE), BM_CLICK, 0, 0); }, scan_ended,
        [search] { return GetDlgItem(search, IDC_SEARCH_STOP); }, [search] { return search; }, IDC_SEARCH_STOP,
        [search] {
            EXPECT_EQ(SendDlgItemMessageW(search, IDC_S2_ARCHIVES, LB_GETCOUNT, 0, 0), 0);
            EXPECT_EQ(rezui::get_window_text(GetDlgItem(search, IDC_S2_STATUS)), L"扫描已停止");
        }};
    ASSERT_NO_FATAL_FAILURE(run_road(search_road, w.hwnd()));
    SendMessageW(search, WM_CLOSE, 0, 0);
    h4test::pump();

    // The conversion dialog: the same links, then the same stop; the dialog is modal, so its
    // script runs the road from inside it.
    static std::wstring links_state, stop_state;
    static int rows_after_links = -1, rows_after_stop = -1;
    static bool road_ran = false;
    links_state.clear();
    stop_state.clear();
    road_ran = false;
    rezui::ui_seams.run_dialog = dlgtest::run_real_dialog;
    h4test::box_answer = IDOK;
    const HWND main_window = w.hwnd();
    dlgtest::drive({[&, main_window](HWND dialog) {
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(dialog);
        const auto idle = [dialog] { return IsWindowEnabled(GetDlgItem(dialog, IDC_CONV_ADD_FOLDER)) != FALSE; };
        h4test::folder_answers = {links};
        SendMessageW(GetDlgItem(dialog, IDC_CONV_ADD_FOLDER), BM_CLICK, 0, 0);
        if (h4test::pump_until(idle)) {
            links_state = dlgtest::text_of(dialog, IDC_CONV_STATE);
            rows_after_links = ListView_GetItemCount(GetDlgItem(dialog, IDC_CONV_LIST));
            const WalkRoad convert_road{
                "格式转换的添加目录", [&] { h4test::folder_answers = {src}; },
                [dialog] { SendMessageW(GetDlgItem(dialog, IDC_CONV_ADD_FOLDER), BM_CLICK, 0, 0); }, idle,
                [dialog] { return GetDlgItem(dialog, IDC_CONV_STOP); }, [dialog] { return dialog; }, IDC_CONV_STOP,
                [dialog] {
                    stop_state = dlgtest::text_of(dialog, IDC_CONV_STATE);
                    rows_after_stop = ListView_GetItemCount(GetDlgItem(dialog, IDC_CONV_LIST));
                }};
            run_road(convert_road, main_window);
            road_ran = true;
        }
        EndDialog(dialog, 0);
    }});
    rezui::show_convert_for_list(w.hwnd(), {});
    EXPECT_TRUE(road_ran);
    EXPECT_EQ(links_state, L"目录中没有 REZ/ZIP/7Z 文件");
    EXPECT_EQ(rows_after_links, 0);
    EXPECT_EQ(stop_state, L"扫描已停止，未添加任何文件");
    EXPECT_EQ(rows_after_stop, 0);
}

}  // namespace
