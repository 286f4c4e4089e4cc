// The real multiple-selection open dialog, answered by a second thread that types the
// names into it the way a user would and presses OK: every file comes back, however long
// the list of names is.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cwctype>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "archive/util.h"
#include "test_support.h"

namespace {

constexpr wchar_t kTitle[] = L"选择多个文件（测试）";

BOOL CALLBACK find_edit(HWND child, LPARAM out) {
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (lstrcmpiW(cls, L"Edit") == 0 && IsWindowVisible(child)) {
        *reinterpret_cast<HWND*>(out) = child;
        return FALSE;
    }
    return TRUE;
}

// Waits for the dialog, types the names into its file-name field and presses OK.
void answer_dialog(const std::wstring& typed, std::atomic<bool>& answered) {
    for (int i = 0; i < 400 && !answered; ++i) {
        Sleep(50);
        HWND dialog = FindWindowW(nullptr, kTitle);
        if (!dialog) continue;
        HWND edit = nullptr;
        EnumChildWindows(dialog, find_edit, reinterpret_cast<LPARAM>(&edit));
        if (!edit) continue;
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        answered = true;
    }
}

TEST(FilePicker, EveryChosenFileComesBackHoweverLongTheList) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the program runs with OLE initialised
    qvltest::ScratchDir dir(L"picker");
    std::vector<std::wstring> expected;
    std::wstring typed;
    for (int i = 0; i < 40; ++i) {
        const std::wstring path = dir / (L"a_file_name_long_enough_to_outgrow_a_small_buffer_" + std::to_wstring(i) + L".txt");
        ASSERT_TRUE(qvltest::write_bytes(path, reinterpret_cast<const uint8_t*>("x"), 1));
        expected.push_back(path);
        typed += L"\"" + path + L"\" ";
    }
    ASSERT_GT(typed.size(), 2080u);
    std::atomic<bool> answered{false};
    std::thread driver(answer_dialog, typed, std::ref(answered));
    std::vector<std::wstring> got =
        rezui::default_ui_seams().pick_open_files(nullptr, L"所有文件 (*.*)\0*.*\0\0", kTitle);
    answered = true;
    driver.join();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

struct PickerWait {
    DWORD thread = 0;
    HWND found = nullptr;
};

BOOL CALLBACK find_picker(HWND window, LPARAM param) {
    auto* wait = reinterpret_cast<PickerWait*>(param);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(window)) {
        wait->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK find_tree(HWND child, LPARAM out) {
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (lstrcmpiW(cls, WC_TREEVIEWW) != 0) return TRUE;
    *reinterpret_cast<HWND*>(out) = child;
    return FALSE;
}

// The text of the tree's selected folder, as the user sees it highlighted.
std::wstring selected_folder_name(HWND picker) {
    HWND tree = nullptr;
    EnumChildWindows(picker, find_tree, reinterpret_cast<LPARAM>(&tree));
    if (!tree) return L"";
    TVITEMW item{};
    wchar_t text[MAX_PATH] = {};
    item.mask = TVIF_TEXT;
    item.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    if (!item.hItem || !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return L"";
    return text;
}

// Waits for the folder picker the given thread shows and presses its OK button untouched,
// as a user does once the picker has come to rest on the folder it opens at (it walks its
// tree down to it, which takes a while on a busy machine; forty seconds at most): what comes
// back is the folder it opened at.
void accept_picker(DWORD thread, const std::wstring& expected_name, std::atomic<bool>& answered) {
    for (int i = 0; i < 400 && !answered; ++i) {
        Sleep(50);
        PickerWait wait{thread, nullptr};
        EnumThreadWindows(thread, find_picker, reinterpret_cast<LPARAM>(&wait));
        if (!wait.found) continue;
        // The selection is read by a message the picker's thread answers between two of its
        // own, so a name read is where the walk stands, not a step of it half done; the OK
        // posted after it comes behind whatever the walk still had queued.
        for (int w = 0; w < 800 && lstrcmpiW(selected_folder_name(wait.found).c_str(), expected_name.c_str()) != 0;
             ++w)
            Sleep(50);
        PostMessageW(wait.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        answered = true;
    }
}

std::wstring pick_and_accept(const std::wstring& expected) {
    std::atomic<bool> answered{false};
    const std::wstring name = expected.substr(expected.find_last_of(L'\\') + 1);
    std::thread driver(accept_picker, GetCurrentThreadId(), name, std::ref(answered));
    const std::wstring got = rezui::pick_folder(nullptr, L"选择文件夹（测试）");
    answered = true;
    driver.join();
    return got;
}

std::wstring lower(const std::wstring& s) {
    std::wstring out = s;
    for (wchar_t& c : out) c = static_cast<wchar_t>(towlower(c));
    while (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

// The real folder picker opens at the open archive's folder, and after a choice at the
// folder chosen, not at the desktop.
TEST(FilePicker, TheFolderPickerOpensAtTheArchivesFolderThenAtTheLastChoice) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Not in the temporary folder: the picker walks there through every folder beside it, and
    // while other cases fill it with thousands of their own that walk can take a minute.
    wchar_t profile[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
    qvltest::ScratchDir dir(L"folderpick", std::wstring(profile) + L"\\");
    const std::wstring chosen = dir / L"chosen";
    CreateDirectoryW(chosen.c_str(), nullptr);
    const rezui::UiSeams kept = rezui::ui_seams;
    rezui::app.archive.path = dir / L"game.rez";
    rezui::app.archive_loaded = true;
    rezui::app.fs_mode = false;

    EXPECT_EQ(lower(pick_and_accept(dir.path())), lower(dir.path()));

    // A choice made in any picker is where the next one opens.
    static std::wstring answer;
    answer = chosen;
    rezui::ui_seams.pick_folder = [](HWND, const std::wstring&) { return answer; };
    EXPECT_EQ(rezui::pick_folder(nullptr, L"x"), chosen);
    rezui::ui_seams = kept;
    EXPECT_EQ(lower(pick_and_accept(chosen)), lower(chosen));

    rezui::app.archive_loaded = false;
    rezui::app.fs_mode = true;
    rezui::app.archive.path.clear();
}

BOOL CALLBACK find_file_list(HWND child, LPARAM out) {
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (lstrcmpiW(cls, WC_LISTVIEWW) != 0 || !IsWindowVisible(child)) return TRUE;
    *reinterpret_cast<HWND*>(out) = child;
    return FALSE;
}

// The names the picker's file list shows.
std::vector<std::wstring> listed_names(HWND picker) {
    HWND list = nullptr;
    EnumChildWindows(picker, find_file_list, reinterpret_cast<LPARAM>(&list));
    std::vector<std::wstring> names;
    const int n = list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < n; ++i) {
        wchar_t text[MAX_PATH] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        names.emplace_back(text);
    }
    return names;
}

// Waits for the open picker the given thread shows and for its list to show the marker file
// of the folder it should open at (ten seconds at most); then types answer into its name
// field and presses OK, or cancels when answer is empty. seen tells whether the marker showed.
void answer_open_picker(DWORD thread, std::wstring marker, std::wstring answer, std::atomic<bool>& seen,
                        std::atomic<bool>& answered) {
    for (int i = 0; i < 400 && !answered; ++i) {
        Sleep(50);
        PickerWait wait{thread, nullptr};
        EnumThreadWindows(thread, find_picker, reinterpret_cast<LPARAM>(&wait));
        if (!wait.found) continue;
        for (int w = 0; w < 200 && !seen; ++w) {
            for (const std::wstring& name : listed_names(wait.found))
                if (lstrcmpiW(name.c_str(), marker.c_str()) == 0 ||
                    lstrcmpiW(name.c_str(), marker.substr(0, marker.rfind(L'.')).c_str()) == 0)
                    seen = true;
            if (!seen) Sleep(50);
        }
        if (answer.empty()) {
            PostMessageW(wait.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else {
            HWND edit = nullptr;
            EnumChildWindows(wait.found, find_edit, reinterpret_cast<LPARAM>(&edit));
            if (edit) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.c_str()));
            PostMessageW(wait.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        answered = true;
    }
}

// The real file-open pickers (the one of many files and the one of a single file) open at the
// open archive's folder, and after a file was chosen at that file's folder, not at the
// desktop.
TEST(FilePicker, TheOpenPickersOpenAtTheArchivesFolderThenAtTheLastChoice) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    qvltest::ScratchDir dir(L"openpick");
    const std::wstring chosen = dir / L"chosen";
    CreateDirectoryW(chosen.c_str(), nullptr);
    ASSERT_TRUE(qvltest::write_bytes(dir / L"marker_archive.txt", reinterpret_cast<const uint8_t*>("a"), 1));
    const std::wstring picked = chosen + L"\\marker_chosen.txt";
    ASSERT_TRUE(qvltest::write_bytes(picked, reinterpret_cast<const uint8_t*>("b"), 1));
    rezui::app.archive.path = dir / L"game.rez";
    rezui::app.archive_loaded = true;
    rezui::app.fs_mode = false;

    std::atomic<bool> seen{false}, answered{false};
    std::thread driver(answer_open_picker, GetCurrentThreadId(), L"marker_archive.txt", picked, std::ref(seen),
                       std::ref(answered));
    const std::vector<std::wstring> got =
        rezui::pick_open_files(nullptr, L"所有文件 (*.*)\0*.*\0\0", L"从归档所在文件夹选择（测试）");
    answered = true;
    driver.join();
    EXPECT_TRUE(seen) << "the many-files picker did not open at the archive's folder";
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(lower(got[0]), lower(picked));

    seen = false;
    answered = false;
    std::thread again(answer_open_picker, GetCurrentThreadId(), L"marker_chosen.txt", L"", std::ref(seen),
                      std::ref(answered));
    EXPECT_EQ(rezui::pick_open_file(nullptr, L"所有文件 (*.*)\0*.*\0\0", L"从上次选择处打开（测试）"), L"");
    answered = true;
    again.join();
    EXPECT_TRUE(seen) << "the single-file picker did not open at the folder of the file chosen last";

    rezui::app.archive_loaded = false;
    rezui::app.fs_mode = true;
    rezui::app.archive.path.clear();
}

}  // namespace

