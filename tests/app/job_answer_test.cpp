// The main window answers while a job of many small files runs, whatever the job and whether
// its log box is shown: a probe posted to it is taken within half a second all along, a real
// click on 停止 ends the job within a second, and the keys are back on the list afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/operations/drops/drag_out.h"
#include "app/operations/drops/drop_target.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive/zip/zip_writer.h"
#include "main_window_fixture.h"
#include "posted_probe.h"
#include "resources/resource.h"
#include "shell_like_windows.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

constexpr int kFiles = 6000;
// The job has done this many files when 停止 is clicked: enough for a window that is sent
// one message per file to have fallen behind.
constexpr long kStopAfter = 3000;

// The one folder the dragged archive holds, and what it is called on the desktop.
constexpr char kDraggedFolder[] = "qvl_answer_drag";

// An archive of kFiles (or files) one-byte members, written by the program's own REZ, ZIP or
// 7z writer; inside the folder when one is given.
std::wstring many_member_archive(const qvltest::ScratchDir& dir, const std::string& ext, const std::string& folder = "",
                                 int files = kFiles) {
    const std::wstring path = dir / (L"many." + rez::from_utf8(ext));
    std::wstring err;
    if (ext == "rez") {
        // Every member added from one file on disk, under its own name.
        const std::wstring one = dir / L"one.txt";
        EXPECT_TRUE(qvltest::write_text(one, "x"));
        rez::RezFile model;
        std::string added;
        for (int i = 0; i < files; ++i)
            EXPECT_TRUE(model.add_file(folder, one, "f" + std::to_string(100000 + i) + ".txt", added));
        EXPECT_TRUE(model.save(path, err)) << rez::to_utf8(err);
        return path;
    }
    std::vector<rez::ArchiveItem> items;
    const std::string inside = folder.empty() ? "" : folder + "/";
    for (int i = 0; i < files; ++i) items.push_back({inside + "f" + std::to_string(100000 + i) + ".txt", {'x'}});
    const bool made = ext == "zip" ? rez::zip_create(path, rez::PlaceRule::own_file(), items, L"", err)
                                   : rez::sevenzip_create(path, rez::PlaceRule::own_file(), items, L"", err);
    EXPECT_TRUE(made) << rez::to_utf8(err);
    return path;
}

struct Road {
    const char* name;
    // "zip", "7z" or "rez": kFiles members written by the program's own writer; "rez20000": the
    // 20,000-entry REZ fixture, for the test of a REZ, which goes through fewer too fast to
    // be stopped midway.
    const char* archive;
    UINT command;
    bool select_all;  // the command takes the list's selection
    bool extracts;
    bool drags = false;  // the rows are dragged onto the desktop, not given a command
    bool rows = false;   // every file's row is dragged: a placeholder each is made before the drag
    int files = kFiles;  // members of an archive the writer makes
};

// The jobs that report per file on a thread of their own: extraction of each format (all of
// it, and the rows picked), and 测试.
const Road kRoads[] = {
    {"extract all zip", "zip", IDM_EXTRACT_ALL, false, true},
    {"extract all 7z", "7z", IDM_EXTRACT_ALL, false, true},
    {"extract selected rez", "rez", IDM_EXTRACT_SELECTED, true, true},
    // A one-byte member of a solid 7z folder costs the test little more than a REZ entry:
    // twice the REZ fixture's count keeps it running past the click.
    {"test 7z", "7z", IDM_TEST, false, false, false, false, 40000},
    {"test rez", "rez20000", IDM_TEST, false, false},
};

// The archive's folder row dragged onto the desktop: the files land in the desktop's folder
// (shared by every process: the cases that write there take it in turn, "OnTheDesktop" in
// their names).
const Road kDragRoad{"drag out zip", "zip", 0, false, true, true};
// Every row of a flat archive dragged: 停止 is clicked while the drag's placeholders are made,
// before the drag starts, and nothing reaches the desktop.
const Road kDragRowsRoad{"drag out rows zip", "zip", 0, true, true, true, true};

std::wstring desktop_folder() {
    wchar_t buf[MAX_PATH] = {};
    return SHGetSpecialFolderPathW(nullptr, buf, CSIDL_DESKTOPDIRECTORY, FALSE) ? buf : L"";
}

// Pressed on the first row, moved and released over the desktop, as a user drags: posted, so
// that the drag starts once the caller goes on handling messages.
void drag_first_row() {
    HWND list = rezui::app.list_view;
    SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    const POINT at{r.left + 4, (r.top + r.bottom) / 2};
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    appprobe::set_item_state(-1, LVIS_SELECTED, LVIS_SELECTED);
    PostMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 6, at.y));
    PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x + 6, at.y));
}

// How many files the job has done, as the window or the target folder shows it.
long files_done(const Road& road, const std::wstring& out) {
    if (road.extracts) return static_cast<long>(stopclick::file_count(out));
    // Read through the window, which must answer for the job to be stopped at all.
    wchar_t text[300] = {};
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(GetDlgItem(rezui::app.main_window, IDC_PROGRESS_TEXT), WM_GETTEXT, 300,
                             reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 60000, &ignored))
        return -1;
    const std::wstring line = text;
    const size_t open = line.find(L'('), slash = line.find(L'/');
    if (open == std::wstring::npos || slash == std::wstring::npos || slash < open) return -1;
    return std::wcstol(line.c_str() + open + 1, nullptr, 10);
}

void stop_ends_the_job(const Road& road, bool log_box) {
    qvltest::ScratchDir dir(L"job_answer");
    const std::string kind = road.archive;
    const std::wstring archive = kind == "rez20000" ? qvltest::fixture(L"app\\search20000\\engine.rez")
                                 : road.drags ? many_member_archive(dir, kind, road.rows ? "" : kDraggedFolder)
                                              : many_member_archive(dir, kind, "", road.files);
    // Where the job's files are counted: a drag of rows is stopped among its placeholders.
    const std::wstring out = road.rows    ? rezui::dragout_folder_path()
                             : road.drags ? desktop_folder() + L"\\" + rez::from_utf8(kDraggedFolder)
                                          : dir / L"out";
    const std::vector<std::wstring> desktop_before = road.rows ? qvltest::folder_names(desktop_folder())
                                                               : std::vector<std::wstring>{};
    // What the drag wrote on the desktop goes again, however the case ends.
    struct DragScope {
        const Road& road;
        const std::wstring& out;
        DragScope(const Road& r, const std::wstring& o) : road(r), out(o) {
            if (!road.drags) return;
            OleInitialize(nullptr);
            qvltest::ScratchDir::remove_tree(out);
        }
        ~DragScope() {
            if (!road.drags) return;
            qvltest::ScratchDir::remove_tree(out);
            OleUninitialize();
        }
    } drag_scope(road, out);
    {
        {
            SCOPED_TRACE(std::string(road.name) + (log_box ? ", log box shown" : ", log box hidden"));
            h4test::MainWindow w;
            rezui::app.show_log_box = log_box;
            rezui::apply_log_box_setting();
            ShowWindow(w.hwnd(), SW_SHOWNORMAL);
            SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 1366, 768, SWP_NOMOVE);
            rezui::raise_window(w.hwnd());
            ASSERT_TRUE(h4test::open_and_wait(archive));
            if (road.select_all) {
                // The list shows its rows a page at a time: every page is fetched, as the
                // load-more row does, before all are chosen.
                for (int page = 0, before = -1; page < 100 && appprobe::item_count() != before; ++page) {
                    before = appprobe::item_count();
                    rezui::load_more_rows();
                }
                ASSERT_GE(appprobe::item_count(), kFiles) << "rows shown";
                appprobe::set_item_state(-1, LVIS_SELECTED, LVIS_SELECTED);
            }
            h4test::folder_answers = {out};
            h4test::boxes.clear();
            stopclick::Answer answer(w.hwnd(), IDM_STOP, road.extracts ? out : std::wstring());
            std::unique_ptr<shelltest::ShellChain> desktop;
            if (road.drags) {
                rezui::drag_state = rezui::DragOutState{};
                desktop = std::make_unique<shelltest::ShellChain>(L"Progman", true, true);
                ASSERT_TRUE(shelltest::point_at(desktop->list));
                drag_first_row();
            } else {
                // Posted, as a click on the toolbar arrives: a job that runs on the window's own
                // thread between pumped messages has begun once the window is busy.
                PostMessageW(w.hwnd(), WM_COMMAND, MAKEWPARAM(road.command, 0), 0);
                ASSERT_TRUE(h4test::pump_until([] { return rezui::app.busy; }, 60000))
                    << (h4test::boxes.empty() ? std::string("no box") : rez::to_utf8(h4test::boxes.back().text))
                    << " rows " << appprobe::item_count();
            }
            // From the job's start on: what the command does before it is its own matter. The
            // drag's own loop is short: the button is up when it starts.
            // A drag is watched from its first file written: finding the folder under the
            // pointer when the button goes up is the shell's work, not the job's.
            probe::PostedProbe probe(w.hwnd(), road.drags ? std::function<bool()>([&road, out] {
                return files_done(road, out) > 0;
            }) : std::function<bool()>{});
            stopclick::ClickWhen clicker([&road, out] { return files_done(road, out) >= kStopAfter; },
                [] { return rezui::app.cancel_button; },
                [] { return stopclick::Answer::at.load() != 0; });
            const ULONGLONG started = GetTickCount64();
            // The drag runs to its end inside the handling of the posted move.
            if (road.drags) h4test::pump();
            ASSERT_TRUE(h4test::pump_until([] { return !rezui::app.busy; }, 120000));
            const ULONGLONG ended = GetTickCount64();
            clicker.join();
            h4test::wait_idle();
            probe.stop();
            const ULONGLONG clicked = clicker.clicked_at.load(), answered = stopclick::Answer::at.load();
            ASSERT_NE(clicked, 0u) << "the click did not go in; the job ran " << ended - started << " ms";
            ASSERT_NE(answered, 0u) << "the click was never handled";
            EXPECT_LT(answered - clicked, 1000u) << "the click waited for the job";
            EXPECT_LT(ended - clicked, 1000u) << "the job ran on after 停止";
            EXPECT_LT(probe::PostedProbe::longest_ms(), 500u) << "the window kept a posted message waiting";
            const wchar_t* said = road.rows    ? L"拖出：已取消，未写入任何文件"
                                  : road.drags ? L"拖出：已取消，解压已停止："
                                  : road.extracts ? L"操作已取消。已解压 "
                                                  : L"测试已取消: ";
            EXPECT_TRUE(h4test::log_has(said))
                << rez::to_utf8(h4test::log_text().substr(h4test::log_text().size() > 2000 ? h4test::log_text().size() - 2000 : 0));
            if (road.extracts) {
                // The keys are on the list again: End and Home take the choice to its first row
                // alone (Home alone does nothing where the focused row is the first already).
                EXPECT_EQ(GetFocus(), rezui::app.list_view);
                ASSERT_TRUE(h4test::press_keys_where_focused(nullptr, {VK_END, VK_HOME}));
                EXPECT_EQ(SendMessageW(rezui::app.list_view, LVM_GETSELECTEDCOUNT, 0, 0), 1);
                EXPECT_EQ(SendMessageW(rezui::app.list_view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
            }
            SetWindowPos(w.hwnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            rezui::drag_state = rezui::DragOutState{};
        }
    }
    if (road.rows) {
        // Stopped before the drag began: the desktop got nothing (and keeps nothing of the case).
        std::vector<std::wstring> landed;
        // Other cases write on the same desktop meanwhile: only the archive's member names count.
        auto is_member_name = [](const std::wstring& name) {
            return name.size() == 11 && name[0] == L'f' && name.compare(7, 4, L".txt") == 0 &&
                   std::all_of(name.begin() + 1, name.begin() + 7, [](wchar_t c) { return c >= L'0' && c <= L'9'; });
        };
        for (const std::wstring& name : qvltest::folder_names(desktop_folder()))
            if (is_member_name(name) && std::find(desktop_before.begin(), desktop_before.end(), name) == desktop_before.end())
                landed.push_back(name);
        for (const std::wstring& name : landed) DeleteFileW((desktop_folder() + L"\\" + name).c_str());
        EXPECT_TRUE(landed.empty()) << landed.size() << " files reached the desktop";
    }
}

// Each road with the log box shown and hidden, a case each.
class JobAnswerClicks : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(JobAnswerClicks, StopEndsTheJobWithinASecondWhileTheWindowAnswers) {
    stop_ends_the_job(kRoads[std::get<0>(GetParam())], std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, JobAnswerClicks,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kRoads)), ::testing::Bool()));

class JobAnswerClicksOnTheDesktop : public ::testing::TestWithParam<bool> {};

TEST_P(JobAnswerClicksOnTheDesktop, DragOutStopsWithinASecondWhileTheWindowAnswers) {
    stop_ends_the_job(kDragRoad, GetParam());
}

TEST_P(JobAnswerClicksOnTheDesktop, DragOfEveryRowStopsWhileItsPlaceholdersAreMade) {
    stop_ends_the_job(kDragRowsRoad, GetParam());
}

INSTANTIATE_TEST_SUITE_P(LogBox, JobAnswerClicksOnTheDesktop, ::testing::Bool());

}  // namespace
