// Every road that puts the user's files into an archive they have (添加目录, 添加文件, a drop
// on the list, the drop handler's --add-to-rez, 添加或替换), for REZ, ZIP and 7z, runs the
// add cases: a folder too deep for the archive folder it goes into, links and loops, a file
// over the format's limit, many small files, two sources of one name, a read-only archive, a
// stop inside a large file. Driven through the real main window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/browser/browser.h"
#include "app/command_line.h"
#include "app/main_window/messages.h"
#include "app/operations/edits/vdir_picker.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "main_window_fixture.h"
#include "pack_cases.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

std::vector<std::wstring> picked_files;

// The window with the archive open and shown at destination, the pickers answered.
void open_at(const std::wstring& archive, const std::wstring& destination) {
    // Edits an earlier case left unsaved (its save refused or stopped) are given up.
    h4test::box_answer = IDNO;
    const bool opened = h4test::open_and_wait(archive);
    h4test::box_answer = IDOK;
    ASSERT_TRUE(opened);
    rezui::navigate_vdir(destination);
    h4test::pump();
    static std::wstring chosen;
    chosen = destination;
    h4test::dialog_script = [](int id, DLGPROC) -> INT_PTR {
        if (id != IDD_VDIR_PICKER) return 0;
        *rezui::vdir_result = chosen;
        return 1;
    };
    h4test::boxes.clear();
}

// What the user was told: nothing when the add went through, else the boxes' texts, or that
// it stopped (with stop, 停止 is given while the bar shows the work under way).
packcases::RoadRun told(bool stop) {
    packcases::RoadRun run;
    const bool stopped = h4test::wait_idle_stopping(stop, run.percents);
    // A box that only informs (entries of the same name replaced) tells no failure.
    for (const h4test::Box& box : h4test::boxes)
        if ((box.flags & MB_ICONMASK) != MB_ICONINFORMATION) run.error += box.text + L"\n";
    if (stopped && run.error.empty()) run.error = rez::kPackStopped;
    run.ok = run.error.empty();
    return run;
}

struct PickedFiles {
    PickedFiles() {
        rezui::files_to_add_picker = [](HWND) { return picked_files; };
    }
    ~PickedFiles() { rezui::files_to_add_picker = rezui::pick_files_to_add; }
};

using Sources = std::vector<std::wstring>;

// The roads, each driven through the window given.
std::vector<packcases::AddRoad> add_roads(HWND window) {
    return {
        {"添加目录", {0, 1, 2}, true, true, false,
         [window](const Sources& sources, const std::wstring& archive, const std::wstring& destination, bool stop) {
             open_at(archive, destination);
             h4test::folder_answers = {sources.front()};
             SendMessageW(window, WM_COMMAND, IDM_ADD_FOLDER, 0);
             return told(stop);
         }},
        {"添加文件", {0, 1, 2}, false, true, true,
         [window](const Sources& sources, const std::wstring& archive, const std::wstring& destination, bool stop) {
             open_at(archive, destination);
             h4test::open_many_answer = sources;
             picked_files = sources;
             SendMessageW(window, WM_COMMAND, IDM_ADD_FILES, 0);
             return told(stop);
         }},
        {"拖放到列表", {0, 1, 2}, true, true, true,
         [window](const Sources& sources, const std::wstring& archive, const std::wstring& destination, bool stop) {
             open_at(archive, destination);
             h4test::drop_on_list(window, sources);
             return told(stop);
         }},
        {"添加或替换", {0, 1, 2}, false, true, false,
         [window](const Sources& sources, const std::wstring& archive, const std::wstring& destination, bool stop) {
             open_at(archive, destination);
             h4test::open_answer = sources.front();
             SendMessageW(window, WM_COMMAND, IDM_REPLACE_FILES, 0);
             return told(stop);
         }},
        // As the drop handler starts the program: its command line read, its paths made whole
        // and handed over to the running window, whose archive is not the one shown.
        {"--add-to-rez", {0}, true, false, true,
         [window](const Sources& sources, const std::wstring& archive, const std::wstring&, bool stop) {
             h4test::boxes.clear();
             std::vector<std::wstring> args{L"--add-to-rez", archive};
             args.insert(args.end(), sources.begin(), sources.end());
             rezui::CommandLine cl = rezui::parse_command_line(args);
             rezui::make_paths_absolute(cl);
             for (const rezui::HandOver& item : rezui::build_hand_over(cl))
                 h4test::send_copydata(window, item.code, item.text);
             return told(stop);
         }},
    };
}

// One case per road, format and part of the add cases: each starts the window once and runs
// its part of the table there.
struct AddCase {
    size_t road;
    int format;
    int part;
};

// The roads' names in the cases' names.
constexpr const char* kRoadKeys[] = {"AddFolder", "AddFiles", "DropOnList", "AddOrReplace", "AddToRez"};

std::vector<AddCase> add_cases() {
    std::vector<AddCase> cases;
    const std::vector<packcases::AddRoad> roads = add_roads(nullptr);
    for (size_t road = 0; road < roads.size(); ++road)
        for (int format : roads[road].formats)
            for (int part = 0; part < packcases::kAddCaseParts; ++part) cases.push_back({road, format, part});
    return cases;
}

std::string add_case_name(const ::testing::TestParamInfo<AddCase>& info) {
    return std::string(kRoadKeys[info.param.road]) + "_" + rez::to_utf8(packcases::format_ext(info.param.format)) +
           "_" + std::to_string(info.param.part + 1) + "of" + std::to_string(packcases::kAddCaseParts);
}

}  // namespace

class AddRoads : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddRoads, TheAddCases) {
    const AddCase c = GetParam();
    h4test::MainWindow w;
    PickedFiles picker;
    const std::vector<packcases::AddRoad> roads = add_roads(w.hwnd());
    static_assert(std::size(kRoadKeys) == 5);
    ASSERT_EQ(roads.size(), std::size(kRoadKeys));
    packcases::run_add_cases(roads.at(c.road), c.format, c.part,
                             L"add_roads" + std::to_wstring(c.road) + L"_" + std::to_wstring(c.format) + L"_" +
                                 std::to_wstring(c.part));
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, AddRoads, ::testing::ValuesIn(add_cases()), add_case_name);
