// Edits of an open REZ reach its file, and leaving with edits that could not be saved asks
// what to do with them. Driven through the real main window: the context menu's 移动到/复制到,
// the edit commands, and the close box answered by a click on the real message box.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/main_window/messages.h"
#include "app/operations/edits/vdir_picker.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

using h4test::MainWindow;

// Answers the virtual-folder picker (208) with OK and a destination.
void answer_picker_with(const std::wstring& destination) {
    static std::wstring chosen;
    chosen = destination;
    h4test::dialog_script = [](int id, DLGPROC) -> INT_PTR {
        if (id != IDD_VDIR_PICKER) return 0;
        *rezui::vdir_result = chosen;
        return 1;
    };
}

void select_row(const std::wstring& name) {
    h4test::select_none();
    for (int i = 0; i < appprobe::item_count(); ++i)
        if (appprobe::item_text(i) == name) appprobe::set_item_state(i, LVIS_SELECTED, LVIS_SELECTED);
}

// A right click on the list and a choice in its context menu.
void context_menu_choice(MainWindow& w, UINT choice) {
    h4test::menu_answer = choice;
    w.notify_list(NM_RCLICK);
    h4test::pump();
}

// The program's real message boxes, each answered by a click on one of its buttons.
struct RealBoxes {
    struct Seen {
        std::wstring caption, text;
        std::vector<std::wstring> buttons;  // as shown, in order
        bool above_owner = false, foreground = false;
    };
    static inline std::vector<int> answers;
    static inline std::vector<Seen> seen;
    UINT_PTR timer = 0;

    explicit RealBoxes(std::vector<int> clicks) {
        answers = std::move(clicks);
        seen.clear();
        rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
        timer = SetTimer(nullptr, 0, 50, tick);
    }
    ~RealBoxes() {
        KillTimer(nullptr, timer);
        rezui::ui_seams.message_box = h4test::scripted_box;
    }
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        HWND box = qvltest::visible_dialog_of_this_thread();
        if (!box || answers.empty()) return;
        // A box without the button meant is answered with 取消 (and the test sees what it was).
        HWND button = GetDlgItem(box, answers.front());
        if (!button) button = GetDlgItem(box, IDCANCEL);
        if (!button) return;
        Seen s;
        s.caption = rezui::get_window_text(box);
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t cls[16] = {};
            GetClassNameW(child, cls, 16);
            if (std::wstring(cls) == L"Static") s.text += rezui::get_window_text(child);
            if (std::wstring(cls) == L"Button" && IsWindowVisible(child)) s.buttons.push_back(rezui::get_window_text(child));
        }
        const HWND owner = GetWindow(box, GW_OWNER);
        for (HWND below = GetWindow(box, GW_HWNDNEXT); below && owner; below = GetWindow(below, GW_HWNDNEXT))
            if (below == owner) s.above_owner = true;
        s.foreground = GetForegroundWindow() == box;
        seen.push_back(s);
        answers.erase(answers.begin());
        SendMessageW(button, BM_CLICK, 0, 0);
    }
};

// A REZ archive on disk (Textures\wall.dtx, readme.txt, x.dat) opened in the main window.
struct OpenRez {
    qvltest::ScratchDir dir{L"unsaved"};
    MainWindow w;
    std::wstring path = dir / L"edit.rez";

    OpenRez() {
        rez::uppercase_rez_names = false;
        EXPECT_TRUE(qvltest::write_text(dir / L"readme.txt", "hello"));
        EXPECT_TRUE(qvltest::write_text(dir / L"wall.dtx", "texture"));
        EXPECT_TRUE(qvltest::write_text(dir / L"x.dat", "xx"));
        rez::RezFile archive(path);
        std::string out;
        archive.create_directory("Textures", out);
        archive.add_file("Textures", dir / L"wall.dtx", out);
        archive.add_file("", dir / L"readme.txt", out);
        archive.add_file("", dir / L"x.dat", out);
        std::wstring err;
        EXPECT_TRUE(archive.save(path, err)) << rez::to_utf8(err);
        EXPECT_TRUE(h4test::open_and_wait(path));
    }
    // Whether the archive as it is on disk has the entry.
    bool on_disk(const std::string& entry) const {
        rez::RezFile read;
        std::wstring err;
        if (!rez::RezFile::open(path, read, err)) return false;
        read.load_all_directories(err);
        return read.find_entry_const(entry) != nullptr;
    }
    // From here on every save of the archive fails: another program holds it open without
    // letting it be deleted, so the new one written beside it cannot take its place.
    void block_saves() {
        holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    // x.dat deleted while saves fail: the model holds an edit its file does not have.
    void remove_x_dat_unsaved() {
        block_saves();
        select_row(L"x.dat");
        h4test::box_answer = IDYES;
        w.command(IDM_REMOVE);
        ASSERT_TRUE(h4test::wait_idle());
        unblock_saves();
    }
    void unblock_saves() {
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        holder = INVALID_HANDLE_VALUE;
    }
    // The file made read-only, then x.dat removed: an edit that no save can write.
    void edit_while_read_only() {
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        select_row(L"x.dat");
        h4test::box_answer = IDYES;
        w.command(IDM_REMOVE);
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_TRUE(rezui::app.unsaved_changes);
    }
    ~OpenRez() { unblock_saves(); }
    HANDLE holder = INVALID_HANDLE_VALUE;
};

// What a second start does with an archive to open: hands it to the window and waits for
// the answer.
void open_from_a_second_start(HWND window, const std::wstring& path) {
    std::atomic<bool> handed{false};
    std::thread second_start([&] {
        h4test::send_copydata(window, rezui::COPYDATA_OPEN, path);
        handed = true;
    });
    const bool returned = h4test::pump_until([&] { return handed.load(); }, 60000);
    second_start.join();
    ASSERT_TRUE(returned);
}

bool box_said(const std::wstring& what) {
    for (const auto& b : h4test::boxes)
        if (b.text.find(what) != std::wstring::npos) return true;
    return false;
}

TEST(UnsavedEdits, MoveToAndCopyToFromTheContextMenuReachTheFile) {
    OpenRez r;
    select_row(L"readme.txt");
    answer_picker_with(L"Textures");
    context_menu_choice(r.w, IDM_MOVE_TO);
    ASSERT_TRUE(h4test::wait_idle());
    select_row(L"x.dat");
    context_menu_choice(r.w, IDM_COPY_TO);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::boxes.empty());
    EXPECT_TRUE(r.on_disk("Textures\\readme.txt"));
    EXPECT_FALSE(r.on_disk("readme.txt"));
    EXPECT_TRUE(r.on_disk("Textures\\x.dat"));
    EXPECT_TRUE(r.on_disk("x.dat"));
    // Everything is saved: leaving asks nothing.
    RealBoxes none({});
    SendMessageW(r.w.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(r.w.hwnd()));
    EXPECT_TRUE(RealBoxes::seen.empty());
}

TEST(UnsavedEdits, LeavingAfterAFailedSaveAsksAndCancelStaysSaveWritesThenLeaves) {
    OpenRez r;
    r.block_saves();
    select_row(L"readme.txt");
    answer_picker_with(L"Textures");
    context_menu_choice(r.w, IDM_MOVE_TO);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(box_said(L"移动临时文件到目标失败：文件正被其他程序使用: " + r.path));
    EXPECT_TRUE(r.on_disk("readme.txt"));
    {
        RealBoxes boxes({IDCANCEL});
        SendMessageW(r.w.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_TRUE(IsWindow(r.w.hwnd())) << "the edit was thrown away without a question";
        ASSERT_EQ(RealBoxes::seen.size(), 1u);
        EXPECT_EQ(RealBoxes::seen[0].caption, L"退出");
        EXPECT_NE(RealBoxes::seen[0].text.find(r.path), std::wstring::npos);
        EXPECT_NE(RealBoxes::seen[0].text.find(L"未保存"), std::wstring::npos);
    }
    r.unblock_saves();
    {
        RealBoxes boxes({IDYES});
        SendMessageW(r.w.hwnd(), WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
        EXPECT_EQ(RealBoxes::seen.size(), 1u);
        ASSERT_TRUE(h4test::pump_until([&] { return !IsWindow(r.w.hwnd()); }));
    }
    EXPECT_TRUE(r.on_disk("Textures\\readme.txt"));
    EXPECT_FALSE(r.on_disk("readme.txt"));
}

TEST(UnsavedEdits, DiscardingAtExitLeavesTheFileAsItWas) {
    OpenRez r;
    r.remove_x_dat_unsaved();
    RealBoxes boxes({IDNO});
    SendMessageW(r.w.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(RealBoxes::seen.size(), 1u);
    EXPECT_FALSE(IsWindow(r.w.hwnd()));
    EXPECT_TRUE(r.on_disk("x.dat"));
}

// A file another program holds shut cannot be stored: it is refused when added, by name,
// instead of making every later save fail.
TEST(UnsavedEdits, AFileThatCannotBeReadIsRefusedWhenAddedAndLaterEditsStillSave) {
    OpenRez r;
    const std::wstring locked = r.dir / L"locked.bin";
    ASSERT_TRUE(qvltest::write_text(locked, "held"));
    {
        rez::FileHandle hold(CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(hold);
        answer_picker_with(L"");
        h4test::open_many_answer = {locked};
        r.w.command(IDM_ADD_FILES);
        ASSERT_TRUE(h4test::wait_idle());
    }
    ASSERT_EQ(h4test::boxes.size(), 1u);
    EXPECT_NE(h4test::boxes[0].text.find(L"无法读取文件"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
    EXPECT_NE(h4test::boxes[0].text.find(locked), std::wstring::npos);
    EXPECT_EQ(rezui::app.archive.find_entry_const("locked.bin"), nullptr);
    EXPECT_FALSE(h4test::log_has(L"读取资源失败"));
    select_row(L"x.dat");
    h4test::box_answer = IDYES;
    r.w.command(IDM_REMOVE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_FALSE(r.on_disk("x.dat"));
}

// 添加文件 over an entry of the same name replaces it: the log and the status line left after
// the autosave say so.
TEST(UnsavedEdits, AddingFilesOverAnEntrySaysHowManyWereReplaced) {
    OpenRez r;
    qvltest::ScratchDir other{L"unsaved_new"};
    ASSERT_TRUE(qvltest::write_text(other / L"readme.txt", "second version"));
    ASSERT_TRUE(qvltest::write_text(other / L"fresh.txt", "fresh"));
    answer_picker_with(L"");
    h4test::open_many_answer = {other / L"readme.txt", other / L"fresh.txt"};
    r.w.command(IDM_ADD_FILES);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(h4test::boxes.empty());
    EXPECT_TRUE(h4test::log_has(L"已替换同名条目：")) << rez::to_utf8(h4test::log_text());
    EXPECT_EQ(h4test::status_part(0).rfind(L"已添加文件 2 个（替换同名 1 项），自动保存完成", 0), 0u)
        << rez::to_utf8(h4test::status_part(0));
    EXPECT_TRUE(r.on_disk("fresh.txt"));
    // It leads the status bar until the next job starts.
    h4test::boxes.clear();
    r.w.command(IDM_TEST);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_EQ(h4test::status_part(0).find(L"替换同名"), std::wstring::npos) << rez::to_utf8(h4test::status_part(0));
}

// The same for 添加目录: a folder holding such a file is refused before anything is added,
// the box names the file, and the next edit still reaches the archive's file.
TEST(UnsavedEdits, AFolderHoldingAFileThatCannotBeReadIsRefusedWhenAdded) {
    OpenRez r;
    const std::wstring folder = r.dir / L"incoming";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\deep").c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(folder + L"\\good.txt", "fine"));
    const std::wstring locked = folder + L"\\deep\\locked.bin";
    ASSERT_TRUE(qvltest::write_text(locked, "held"));
    {
        rez::FileHandle hold(CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(hold);
        answer_picker_with(L"");
        h4test::folder_answers = {folder};
        r.w.command(IDM_ADD_FOLDER);
        ASSERT_TRUE(h4test::wait_idle());
    }
    ASSERT_EQ(h4test::boxes.size(), 1u) << "the folder was taken with a file no save can read";
    EXPECT_NE(h4test::boxes[0].text.find(L"无法读取文件"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
    EXPECT_NE(h4test::boxes[0].text.find(locked), std::wstring::npos);
    EXPECT_EQ(rezui::app.archive.find_entry_const("incoming"), nullptr);
    EXPECT_FALSE(h4test::log_has(L"读取资源失败"));
    select_row(L"x.dat");
    h4test::box_answer = IDYES;
    r.w.command(IDM_REMOVE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_FALSE(r.on_disk("x.dat"));
    EXPECT_FALSE(h4test::log_has(L"读取资源失败"));
}

// Another archive opened while the edits could not be saved asks first, as leaving does:
// from the menu (cancel keeps the edited archive open) and from a second start's hand-over,
// which waits for the answer (save writes the edits, then the other archive opens).
TEST(UnsavedEdits, OpeningAnotherArchiveAsksFirstFromTheMenuAndFromASecondStart) {
    OpenRez r;
    qvltest::ScratchDir other_dir{L"unsaved_other"};
    const std::wstring other = h4test::make_small_rez(other_dir, L"other.rez");
    r.block_saves();
    select_row(L"x.dat");
    h4test::box_answer = IDYES;
    r.w.command(IDM_REMOVE);
    ASSERT_TRUE(h4test::wait_idle());
    ASSERT_TRUE(rezui::app.unsaved_changes);
    {
        RealBoxes boxes({IDCANCEL});
        h4test::open_answer = other;
        r.w.command(IDM_OPEN);
        ASSERT_TRUE(h4test::wait_idle());
        ASSERT_EQ(RealBoxes::seen.size(), 1u) << "the edits were replaced without a question";
        EXPECT_EQ(RealBoxes::seen[0].caption, L"打开");
        EXPECT_NE(RealBoxes::seen[0].text.find(L"未保存"), std::wstring::npos);
        EXPECT_EQ(rezui::app.archive.path, r.path);
        EXPECT_NE(rezui::app.archive.find_entry_const("readme.txt"), nullptr);
        EXPECT_EQ(rezui::app.archive.find_entry_const("x.dat"), nullptr);
        EXPECT_TRUE(rezui::app.unsaved_changes);
    }
    r.unblock_saves();
    {
        RealBoxes boxes({IDYES});
        open_from_a_second_start(r.w.hwnd(), other);
        ASSERT_TRUE(h4test::pump_until([&] { return !rezui::app.busy && rezui::app.archive.path == other; }, 60000));
        ASSERT_EQ(RealBoxes::seen.size(), 1u);
        EXPECT_EQ(RealBoxes::seen[0].caption, L"打开");
    }
    EXPECT_FALSE(r.on_disk("x.dat")) << "the edit was not saved before the other archive opened";
    EXPECT_TRUE(r.on_disk("readme.txt"));
    EXPECT_FALSE(rezui::app.unsaved_changes);
}

}  // namespace

// The drop handler's start (--add-to-rez) onto the archive that is open with an edit its
// file does not have yet: the dropped file joins the edit in the open archive and both reach
// the file together; nothing asks to save first, and nothing reported added is lost.
TEST(UnsavedEdits, ADropHandedOverBySecondStartJoinsTheUnsavedEdit) {
    OpenRez r;
    r.remove_x_dat_unsaved();
    ASSERT_TRUE(rezui::app.unsaved_changes);
    ASSERT_TRUE(r.on_disk("x.dat"));
    h4test::boxes.clear();
    ASSERT_TRUE(qvltest::write_text(r.dir / L"dropped.txt", "dropped"));
    {
        // Were the question asked, the user's click would take its default, 是.
        RealBoxes clicks({IDYES});
        ASSERT_EQ(h4test::real_second_start({L"--add-to-rez", r.path, r.dir / L"dropped.txt"}), 0);
        ASSERT_TRUE(h4test::wait_idle());
        EXPECT_TRUE(RealBoxes::seen.empty()) << rez::to_utf8(RealBoxes::seen.empty() ? L"" : RealBoxes::seen[0].text);
    }
    EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.empty() ? L"" : h4test::boxes[0].text);
    EXPECT_TRUE(r.on_disk("dropped.txt")) << rez::to_utf8(h4test::log_text());
    EXPECT_FALSE(r.on_disk("x.dat")) << "the user's edit was lost";
    EXPECT_FALSE(rezui::app.unsaved_changes);
    EXPECT_NE(rezui::app.archive.find_entry_const("dropped.txt"), nullptr);
    EXPECT_EQ(rezui::app.archive.find_entry_const("x.dat"), nullptr);
    EXPECT_NE(h4test::status_part(0).find(L"已加入 1 项"), std::wstring::npos) << rez::to_utf8(h4test::status_part(0));
}

namespace {

// Edits of a read-only archive cannot be saved: the question before another archive opens
// says so and why, comes to the front, and offers only to leave them (不保存) or to stay
// (取消). Staying asks nothing more; leaving opens the other archive over a file left as it
// was.
TEST(UnsavedEdits, ForegroundQuestionForAReadOnlyArchiveOffersOnlyNotSavingOrStaying) {
    OpenRez r;
    qvltest::ScratchDir other_dir{L"unsaved_other"};
    const std::wstring other = h4test::make_small_rez(other_dir, L"other.rez");
    const std::vector<uint8_t> before = qvltest::bytes_of(r.path);
    r.edit_while_read_only();
    ShowWindow(r.w.hwnd(), SW_SHOW);
    {
        // A second question would be answered too, and counted.
        RealBoxes boxes({IDCANCEL, IDCANCEL});
        open_from_a_second_start(r.w.hwnd(), other);
        ASSERT_TRUE(h4test::wait_idle());
        h4test::pump();
        ASSERT_EQ(RealBoxes::seen.size(), 1u);
        const RealBoxes::Seen& asked = RealBoxes::seen[0];
        EXPECT_EQ(asked.caption, L"打开");
        EXPECT_NE(asked.text.find(r.path), std::wstring::npos) << rez::to_utf8(asked.text);
        EXPECT_NE(asked.text.find(L"文件为只读，无法保存"), std::wstring::npos) << rez::to_utf8(asked.text);
        EXPECT_NE(asked.text.find(other), std::wstring::npos) << rez::to_utf8(asked.text);
        EXPECT_EQ(asked.buttons, (std::vector<std::wstring>{L"不保存(&N)", L"取消"}));
        EXPECT_TRUE(asked.above_owner);
        EXPECT_TRUE(asked.foreground);
        EXPECT_EQ(rezui::app.archive.path, r.path);
        EXPECT_EQ(rezui::app.archive.find_entry_const("x.dat"), nullptr);
        EXPECT_TRUE(rezui::app.unsaved_changes);
    }
    {
        RealBoxes boxes({IDOK, IDCANCEL});
        open_from_a_second_start(r.w.hwnd(), other);
        ASSERT_TRUE(h4test::pump_until([&] { return !rezui::app.busy && rezui::app.archive.path == other; }));
        h4test::pump();
        EXPECT_EQ(RealBoxes::seen.size(), 1u);
    }
    EXPECT_EQ(qvltest::bytes_of(r.path), before);
    EXPECT_NE(GetFileAttributesW(r.path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(rezui::app.unsaved_changes);
}

// Leaving asks the same way: 取消 stays with the edits, 不保存 leaves the file as it was.
TEST(UnsavedEdits, LeavingWithEditsOfAReadOnlyArchiveOffersOnlyNotSavingOrStaying) {
    OpenRez r;
    const std::vector<uint8_t> before = qvltest::bytes_of(r.path);
    r.edit_while_read_only();
    {
        RealBoxes boxes({IDCANCEL});
        SendMessageW(r.w.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_TRUE(IsWindow(r.w.hwnd()));
        ASSERT_EQ(RealBoxes::seen.size(), 1u);
        EXPECT_EQ(RealBoxes::seen[0].caption, L"退出");
        EXPECT_NE(RealBoxes::seen[0].text.find(L"文件为只读，无法保存"), std::wstring::npos);
        EXPECT_EQ(RealBoxes::seen[0].buttons, (std::vector<std::wstring>{L"不保存(&N)", L"取消"}));
    }
    {
        RealBoxes boxes({IDOK, IDCANCEL});
        SendMessageW(r.w.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_TRUE(h4test::pump_until([&] { return !IsWindow(r.w.hwnd()); }));
        EXPECT_EQ(RealBoxes::seen.size(), 1u);
    }
    EXPECT_EQ(qvltest::bytes_of(r.path), before);
}

// Another program holds the archive open and shares it with no one: the autosave after an
// edit cannot read it, and says so by the archive's name rather than blaming an entry. The
// edit stays and is saved once the archive is free again.
TEST(UnsavedEdits, AnAutosaveBlockedByAnotherProgramNamesTheArchive) {
    OpenRez r;
    const std::vector<uint8_t> before = qvltest::bytes_of(r.path);
    {
        rez::FileHandle holder(
            CreateFileW(r.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        select_row(L"x.dat");
        h4test::box_answer = IDYES;
        r.w.command(IDM_REMOVE);
        ASSERT_TRUE(h4test::wait_idle());
    }
    const std::wstring told = L"归档正被其他程序使用，未作任何修改: " + r.path;
    ASSERT_FALSE(h4test::boxes.empty());
    EXPECT_EQ(h4test::boxes.back().text, told);
    EXPECT_TRUE(h4test::log_has(L"操作失败: " + told)) << rez::to_utf8(h4test::log_text());
    EXPECT_FALSE(h4test::log_has(L"读取资源失败"));
    EXPECT_EQ(qvltest::bytes_of(r.path), before);
    EXPECT_TRUE(rezui::app.unsaved_changes);

    r.w.command(IDM_SAVE);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_FALSE(r.on_disk("x.dat"));
    EXPECT_FALSE(rezui::app.unsaved_changes);
}

}  // namespace
