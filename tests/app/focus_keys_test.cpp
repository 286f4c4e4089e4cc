// The keyboard through the pages and job states of the tool windows, keys pressed where the
// focus is and handled by the window's own dialog keys: after every page change and state
// change the keys land on what the user takes up next, Enter presses the default button,
// and a button that disables itself for a job never leaves the window deaf to Tab and Esc.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/tools/convert/convert_dialog.h"
#include "app/tools/pack/pack_dialog.h"
#include "app/tools/pack/pack_job.h"
#include "app/startup.h"
#include "app/tools/search/search_window.h"
#include "app/tools/pack/wizard.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "search_test_support.h"
#include "test_support.h"

namespace {

// A key pressed where the focus is, handled as the window's message loop handles it (its
// dialog keys: Enter, Esc, Tab, the arrows); only the keyboard's messages are taken, so a
// job's end waiting in the queue comes after what the key did.
void key(HWND dialog, UINT vk, bool shift = false, bool control = false) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(state);
    dlgtest::press_key(dialog, vk);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        // A modeless window gets its keys through the program's message loop; a modal
        // dialog's loop offers them to the message filter first, then to its dialog keys.
        if (dialog == rezui::current_modeless_dialog) {
            if (rezui::pre_translate_message(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        if (CallMsgFilterW(&msg, MSGF_DIALOGBOX)) continue;
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    state[VK_SHIFT] = state[VK_CONTROL] = 0;
    SetKeyboardState(state);
}

bool finished_pack(HWND d) { return IsWindowEnabled(GetDlgItem(d, IDC_PACK_CLOSE)) != FALSE; }

int focused_id(HWND dialog) {
    HWND focus = GetFocus();
    return focus && IsChild(dialog, focus) ? GetDlgCtrlID(focus) : 0;
}

int wizard_step(HWND d) {
    for (int i = 0; i < 4; ++i)
        if (dlgtest::text_of(d, IDC_WIZ_STEP1 + i).rfind(L"▶ ", 0) == 0) return i + 1;
    return 0;
}

// The keys reach the window the user has in front: another program on the shared screen may
// hold the foreground, so the window is brought forward first.
void bring_forward(HWND window) {
    SetForegroundWindow(window);
    h4test::pump_until([window] { return GetForegroundWindow() == window; }, 5000);
}

// Tab until the control given has the keys (at most once round the window).
bool tab_to(HWND dialog, int id) {
    for (int n = 0; n < 40 && focused_id(dialog) != id; ++n) key(dialog, VK_TAB);
    return focused_id(dialog) == id;
}


// Real keys where the focus is, through the loop that has them (a modal dialog's, or the
// program's own when dialog is null).
void real_keys(HWND dialog, std::initializer_list<WORD> keys) { h4test::press_keys_where_focused(dialog, keys); }

}  // namespace

// The pack road walked with Enter: page 1 -> 2 lands on 添加文件, the output typed on page 3
// and Enter goes to page 4 on 开始, and Enter there packs; the extract road: the archive typed
// on page 2 and Enter lands on page 3's 下一步, never on 上一步 or 取消.
TEST(FocusKeysForeground, EnterWalksTheWizardPagesOntoTheControlUsedNext) {
    qvltest::ScratchDir dir(L"keyswiz");
    ASSERT_TRUE(qvltest::write_text(dir / L"notes.txt", "notes"));
    h4test::MainWindow w;
    h4test::open_many_answer = {dir / L"notes.txt"};
    struct Step {
        int page, focus;
    };
    std::vector<Step> pack_steps, extract_steps;
    auto note = [](std::vector<Step>& steps, HWND d) { steps.push_back({wizard_step(d), focused_id(d)}); };
    dlgtest::drive({[&](HWND d) {
        bring_forward(d);
        note(pack_steps, d);
        key(d, VK_RETURN);  // page 1 (压缩) -> 2
        note(pack_steps, d);
        key(d, VK_RETURN);  // 添加文件
        EXPECT_EQ(ListView_GetItemCount(GetDlgItem(d, IDC_WIZ_SOURCES)), 1);
        EXPECT_TRUE(tab_to(d, IDC_WIZ_NEXT));
        key(d, VK_RETURN);  // -> 3
        note(pack_steps, d);
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, dir / L"typed");
        SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, IDC_WIZ_OUTPUT)), TRUE);
        key(d, VK_RETURN);  // Enter in the field: the default button, 下一步 -> 4
        note(pack_steps, d);
        key(d, VK_RETURN);  // 开始
    }});
    w.command(IDM_NEW_ARCHIVE);
    ASSERT_EQ(pack_steps.size(), 4u);
    EXPECT_EQ(pack_steps[0].page, 1);
    EXPECT_EQ(pack_steps[0].focus, IDC_WIZ_PACK);
    EXPECT_EQ(pack_steps[1].page, 2);
    EXPECT_EQ(pack_steps[1].focus, IDC_WIZ_ADD_FILES);
    EXPECT_EQ(pack_steps[2].page, 3);
    EXPECT_EQ(pack_steps[3].page, 4);
    EXPECT_EQ(pack_steps[3].focus, IDC_WIZ_START);
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_TRUE(rez::file_exists(dir / L"typed.rez"));

    const std::wstring archive = dir / L"typed.rez";
    rezui::app.archive_loaded = false;
    dlgtest::drive({[&](HWND d) {
        bring_forward(d);
        key(d, VK_DOWN);  // 解压
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_WIZ_EXTRACT), BST_CHECKED);
        key(d, VK_RETURN);  // -> 2
        note(extract_steps, d);
        dlgtest::type_into(d, IDC_WIZ_ARCHIVE, archive);
        key(d, VK_RETURN);  // -> 3, the folder proposed
        note(extract_steps, d);
        key(d, VK_RETURN);  // -> 4
        note(extract_steps, d);
        key(d, VK_ESCAPE);
    }});
    w.command(IDM_WIZARD);
    ASSERT_EQ(extract_steps.size(), 3u);
    EXPECT_EQ(extract_steps[0].page, 2);
    EXPECT_EQ(extract_steps[0].focus, IDC_WIZ_ARCHIVE);
    EXPECT_EQ(extract_steps[1].page, 3);
    EXPECT_EQ(extract_steps[1].focus, IDC_WIZ_NEXT);
    EXPECT_EQ(extract_steps[2].page, 4);
    EXPECT_EQ(extract_steps[2].focus, IDC_WIZ_START);
    EXPECT_FALSE(dlgtest::gave_up);
}

// Page 3 with the format REZ and the output typed as wiz_game.7z: Enter does not rename the
// user's file silently. The wizard says why the name changes, stays on page 3 showing the new
// name; 7Z picked with the keys gives the name back, and Enter walks on and packs a 7z.
TEST(FocusKeysForeground, AnOutputTypedForAnotherFormatIsNeverRenamedSilently) {
    qvltest::ScratchDir dir(L"keyswiz_ext");
    ASSERT_TRUE(qvltest::write_text(dir / L"notes.txt", "notes"));
    h4test::MainWindow w;
    h4test::open_many_answer = {dir / L"notes.txt"};
    const std::wstring typed = dir / L"wiz_game.7z", renamed = dir / L"wiz_game.rez";
    int page_after_enter = 0, page_at_start = 0;
    std::wstring shown_after_enter, shown_after_7z;
    dlgtest::drive({[&](HWND d) {
        bring_forward(d);
        key(d, VK_RETURN);  // page 1 (压缩) -> 2
        key(d, VK_RETURN);  // 添加文件
        EXPECT_TRUE(tab_to(d, IDC_WIZ_NEXT));
        key(d, VK_RETURN);  // -> 3, format REZ
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, typed);
        SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, IDC_WIZ_OUTPUT)), TRUE);
        key(d, VK_RETURN);
        page_after_enter = wizard_step(d);
        shown_after_enter = dlgtest::text_of(d, IDC_WIZ_OUTPUT);
        EXPECT_TRUE(tab_to(d, IDC_WIZ_FORMAT));
        key(d, VK_DOWN);
        key(d, VK_DOWN);  // 7Z
        shown_after_7z = dlgtest::text_of(d, IDC_WIZ_OUTPUT);
        EXPECT_TRUE(tab_to(d, IDC_WIZ_NEXT));
        key(d, VK_RETURN);  // -> 4
        page_at_start = wizard_step(d);
        key(d, VK_RETURN);  // 开始
    }});
    w.command(IDM_NEW_ARCHIVE);
    EXPECT_FALSE(dlgtest::gave_up);
    ASSERT_GE(h4test::boxes.size(), 1u);
    EXPECT_EQ(h4test::boxes[0].caption, L"提示");
    EXPECT_EQ(h4test::boxes[0].text, L"输出文件的扩展名 .7z 与所选的 REZ 格式不符，已改为：\n" + renamed +
                                         L"\n如需 7Z 格式，请在“压缩格式”中选择后再继续。");
    EXPECT_EQ(page_after_enter, 3);
    EXPECT_EQ(shown_after_enter, renamed);
    EXPECT_EQ(shown_after_7z, typed);
    EXPECT_EQ(page_at_start, 4);
    ASSERT_TRUE(h4test::wait_idle());
    std::vector<uint8_t> head;
    ASSERT_TRUE(rez::read_file(typed, head));
    ASSERT_GE(head.size(), 6u);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 2), "7z");
    EXPECT_FALSE(rez::file_exists(renamed));
}

// 终止 -> 是 while a pack runs: the keys leave 终止 for the log, not for 最小化, and Enter
// until the end neither minimises nor closes; at the end they are on 关闭.
TEST(FocusKeysForeground, AfterStopIsConfirmedEnterNeitherMinimisesNorCloses) {
    qvltest::ScratchDir dir(L"keyspack");
    const std::wstring folder = dir / L"many";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(qvltest::write_text(folder + L"\\f" + std::to_wstring(i) + L".txt", "x"));
    h4test::MainWindow w;
    h4test::box_answer = IDYES;
    int focus_after_yes = -1, default_after_yes = -1;
    bool minimised = true, open_after_enter = false, close_focused_at_end = false;
    // The job waits at its first step until the stop: what the keys do meanwhile is seen
    // however fast the machine is.
    rezui::hold_pack_job(true);
    dlgtest::drive({[&](HWND d) {
        h4test::pump_until([&] {
            const std::wstring name = dlgtest::text_of(d, IDC_PACK_NAME);
            return name.rfind(L"压缩文件名：", 0) == 0 && name != L"压缩文件名：—";
        });
        bring_forward(d);
        SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, IDC_PACK_STOP)), TRUE);
        key(d, VK_RETURN);  // 终止, asked and confirmed
        focus_after_yes = focused_id(d);
        default_after_yes = LOWORD(SendMessageW(d, DM_GETDEFID, 0, 0));
        key(d, VK_RETURN);
        minimised = IsIconic(d) != FALSE;
        open_after_enter = IsWindowVisible(d) != FALSE;
        h4test::pump_until([&] { return IsWindowEnabled(GetDlgItem(d, IDC_PACK_CLOSE)) != FALSE; });
        bring_forward(d);
        h4test::pump_until([&] { return focused_id(d) == IDC_PACK_CLOSE; }, 5000);
        close_focused_at_end = focused_id(d) == IDC_PACK_CLOSE;
        key(d, VK_RETURN);
    }});
    rezui::run_pack_dialog(w.hwnd(), {folder});
    rezui::hold_pack_job(false);
    ASSERT_FALSE(h4test::boxes.empty());
    EXPECT_EQ(h4test::boxes[0].caption, L"终止确认");
    EXPECT_EQ(focus_after_yes, IDC_PACK_LOG);
    EXPECT_EQ(default_after_yes, IDC_PACK_CLOSE);
    EXPECT_FALSE(minimised);
    EXPECT_TRUE(open_after_enter);
    EXPECT_TRUE(close_focused_at_end);
    EXPECT_FALSE(dlgtest::gave_up);
    EXPECT_FALSE(rez::file_exists(dir / L"many.rez"));
    h4test::wait_idle();
}

// Page 4 of the wizard, Enter on 开始 and a second Enter a moment later: the job goes on, the
// keys wait in the log. Esc asks "确定要终止压缩吗？" first: 否 lets the job go on, 是 stops it
// and no archive is written. Real keys, on a job of 20,000 small files that outlasts them.
TEST(FocusKeysForeground, ASecondEnterInTheWizardDoesNoHarmAndEscAsksBeforeItStopsOf20000SmallFiles) {
    qvltest::ScratchDir dir(L"keyswizstop");
    const std::wstring many = qvltest::fixture(L"app\\small_files\\many");
    ASSERT_TRUE(rez::file_exists(many + L"\\f19999.txt"));
    const std::wstring output = dir / L"wizstop.rez";
    h4test::MainWindow w;
    int focus_after_start = -1;
    bool running_after_enter = false, running_after_no = false;
    size_t questions_after_enter = 99, questions_after_no = 99;
    std::wstring current_at_end;
    dlgtest::drive({[&](HWND d) {
        dlgtest::click(d, IDC_WIZ_NEXT);  // page 2: the folder listed
        dlgtest::click(d, IDC_WIZ_NEXT);  // page 3
        dlgtest::type_into(d, IDC_WIZ_OUTPUT, output);
        dlgtest::click(d, IDC_WIZ_NEXT);  // page 4, keys on 开始
        bring_forward(d);
        ASSERT_EQ(focused_id(d), IDC_WIZ_START);
        h4test::box_answer = IDNO;
        real_keys(d, {VK_RETURN});  // 开始
        focus_after_start = focused_id(d);
        real_keys(d, {VK_RETURN});  // the second Enter
        questions_after_enter = h4test::boxes.size();
        running_after_enter = !IsWindowEnabled(GetDlgItem(d, IDC_WIZ_START));
        real_keys(d, {VK_ESCAPE});  // asked, 否
        questions_after_no = h4test::boxes.size();
        running_after_no = !IsWindowEnabled(GetDlgItem(d, IDC_WIZ_START));
        h4test::box_answer = IDYES;
        real_keys(d, {VK_ESCAPE});  // asked, 是
        h4test::pump_until([d] { return IsWindowEnabled(GetDlgItem(d, IDC_WIZ_START)) != FALSE; }, 120000);
        current_at_end = dlgtest::text_of(d, IDC_WIZ_CURRENT);
        EndDialog(d, IDCANCEL);
    }});
    rezui::show_wizard(w.hwnd(), many);
    EXPECT_EQ(focus_after_start, IDC_WIZ_LOG);
    EXPECT_EQ(questions_after_enter, 0u);
    EXPECT_TRUE(running_after_enter);
    EXPECT_EQ(questions_after_no, 1u);
    EXPECT_TRUE(running_after_no);
    ASSERT_EQ(h4test::boxes.size(), 2u);
    for (const h4test::Box& b : h4test::boxes) {
        EXPECT_EQ(b.caption, L"终止确认");
        EXPECT_EQ(b.text, L"确定要终止压缩吗？\n终止后将不写入 .rez 文件。");
        EXPECT_EQ(b.flags & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    }
    EXPECT_EQ(current_at_end, L"当前操作：已终止");
    EXPECT_FALSE(rez::file_exists(output));
    EXPECT_FALSE(dlgtest::gave_up);
    h4test::wait_idle();
}

// 格式转换 is open when a second start hands another archive over for conversion: the one
// dialog lists it and comes in front, no second dialog opens over it, and once it is closed
// (real Esc) the main window's shortcuts answer again: real Ctrl+W opens the wizard, F1 关于.
TEST(FocusKeysSecondStart, ASecondConversionJoinsTheOpenDialogAndTheShortcutsAnswerAfterIt) {
    qvltest::ScratchDir dir(L"keysconv");
    std::vector<std::wstring> archives;
    for (const wchar_t* name : {L"first", L"second"}) {
        ASSERT_TRUE(qvltest::write_text(dir / (std::wstring(name) + L".txt"), "x"));
        std::wstring err;
        archives.push_back(dir / (std::wstring(name) + L".rez"));
        ASSERT_TRUE(rezui::pack_impl({dir / (std::wstring(name) + L".txt")}, archives.back(), err, {}));
    }
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    int rows_before = -1, rows_after = -1;
    bool in_front = false;
    dlgtest::drive({[&](HWND d) {
        HWND list = GetDlgItem(d, IDC_CONV_LIST);
        rows_before = ListView_GetItemCount(list);
        bring_forward(w.hwnd());  // the user went back to the main window meanwhile
        EXPECT_EQ(h4test::real_second_start({L"--convert", archives[1]}), 0);
        h4test::pump_until([&] { return ListView_GetItemCount(list) == 2; }, 10000);
        rows_after = ListView_GetItemCount(list);
        in_front = h4test::pump_until([d] { return GetForegroundWindow() == d; }, 5000);
        bring_forward(d);
        real_keys(d, {VK_ESCAPE});
    }});
    rezui::show_convert_for_list(w.hwnd(), {archives[0]});
    EXPECT_EQ(rows_before, 1);
    EXPECT_EQ(rows_after, 2);
    EXPECT_TRUE(in_front);
    h4test::pump(300);  // the hand-over's timer, had it been left to open a dialog of its own
    EXPECT_EQ(dlgtest::opened, std::vector<int>{IDD_CONVERT});
    ASSERT_TRUE(IsWindowEnabled(w.hwnd()));
    dlgtest::drive({});  // each dialog the keys open is closed at once and noted
    bring_forward(w.hwnd());
    real_keys(nullptr, {VK_CONTROL, 'W'});
    h4test::pump_until([] { return !dlgtest::opened.empty(); }, 5000);
    bring_forward(w.hwnd());
    real_keys(nullptr, {VK_F1});
    h4test::pump_until([] { return dlgtest::opened.size() >= 2; }, 5000);
    EXPECT_EQ(dlgtest::opened, (std::vector<int>{IDD_WIZARD, IDD_ABOUT}));
}

// A conversion handed over while another of the program's dialogs is up (a pack running)
// waits for it, and says so, rather than opening over it: once the pack dialog is closed the
// conversion dialog opens with the archive, and after it the main window answers its keys.
TEST(FocusKeysSecondStart, AConversionHandedOverWhileAnotherDialogIsUpWaitsForIt) {
    qvltest::ScratchDir dir(L"keysconvwait");
    ASSERT_TRUE(qvltest::write_text(dir / L"a.txt", "a"));
    const std::wstring archive = dir / L"a.rez";
    std::wstring err;
    ASSERT_TRUE(rezui::pack_impl({dir / L"a.txt"}, archive, err, {}));
    CreateDirectoryW((dir / L"packed").c_str(), nullptr);
    ASSERT_TRUE(qvltest::write_text(dir / L"packed\\b.txt", "b"));
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    std::vector<int> opened_while_packing;
    int rows = -1;
    rezui::hold_pack_job(true);  // the pack runs until the conversion has been handed over
    dlgtest::drive({[&](HWND d) {
                        EXPECT_EQ(h4test::real_second_start({L"--convert", archive}), 0);
                        h4test::pump_until([] { return h4test::log_has(L"格式转换：等待当前窗口关闭"); }, 10000);
                        h4test::pump(600);  // the hand-over's timer, were it to open a dialog now
                        opened_while_packing = dlgtest::opened;
                        rezui::hold_pack_job(false);
                        h4test::pump_until([d] { return finished_pack(d); }, 30000);
                        dlgtest::click(d, IDC_PACK_CLOSE);
                    },
                    [&](HWND d) {
                        rows = ListView_GetItemCount(GetDlgItem(d, IDC_CONV_LIST));
                        bring_forward(d);
                        real_keys(d, {VK_ESCAPE});
                    }});
    rezui::run_pack_dialog(w.hwnd(), {dir / L"packed"});
    rezui::hold_pack_job(false);
    h4test::pump_until([] { return dlgtest::opened.size() >= 2 && dlgtest::scripts.empty(); }, 10000);
    h4test::pump_until([&] { return IsWindowEnabled(w.hwnd()) != FALSE && !rezui::app.busy; }, 10000);
    EXPECT_EQ(opened_while_packing, std::vector<int>{IDD_PACK});
    EXPECT_EQ(dlgtest::opened, (std::vector<int>{IDD_PACK, IDD_CONVERT}));
    EXPECT_EQ(rows, 1);
    dlgtest::drive({});
    bring_forward(w.hwnd());
    real_keys(nullptr, {VK_F1});
    h4test::pump_until([] { return !dlgtest::opened.empty(); }, 5000);
    EXPECT_EQ(dlgtest::opened, std::vector<int>{IDD_ABOUT});
}

// When the pack dialog closes (Enter on 关闭) and its archive opens, and when a second start
// hands an archive over while another window is in front, the list has the keys: real Down
// selects its first row, real Enter opens that folder.
TEST(FocusKeysSecondStart, TheListHasTheKeysOnceAPackOrAHandOverHasOpenedAnArchive) {
    qvltest::ScratchDir dir(L"keyslist");
    const std::wstring folder = dir / L"packed";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(qvltest::write_text(folder + L"\\a.txt", "a"));
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    HWND list = rezui::app.list_view;
    auto opened = [](const std::wstring& path) {
        return h4test::pump_until(
            [&] { return !rezui::app.busy && rezui::app.archive_loaded && rezui::app.archive.path == path; }, 30000);
    };
    // Down onto "[..]", Down again, then Enter on the row selected: the archive's one folder opens.
    auto down_and_enter = [&] {
        real_keys(nullptr, {VK_DOWN});
        real_keys(nullptr, {VK_DOWN});
        const int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
        wchar_t text[64] = {};
        ListView_GetItemText(list, row, 0, text, 64);
        real_keys(nullptr, {VK_RETURN});
        h4test::pump_until([] { return !rezui::app.current_folder.empty(); }, 5000);
        return std::wstring(text) + L"|" + rezui::app.current_folder;
    };
    dlgtest::drive({[&](HWND d) {
        h4test::pump_until([&] { return finished_pack(d); }, 60000);
        bring_forward(d);
        h4test::pump_until([&] { return focused_id(d) == IDC_PACK_CLOSE; }, 5000);
        real_keys(d, {VK_RETURN});
    }});
    ASSERT_EQ(h4test::real_second_start({L"--pack", folder}), 0);
    const std::wstring packed = dir / L"packed.rez";
    ASSERT_TRUE(opened(packed));
    EXPECT_EQ(GetFocus(), list);
    EXPECT_EQ(down_and_enter(), L"packed|packed");

    // Another window in front; the hand-over brings the main window back with the archive.
    const std::wstring second = dir / L"again.rez";
    ASSERT_TRUE(CopyFileW(packed.c_str(), second.c_str(), FALSE));
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    bring_forward(other);
    ASSERT_EQ(h4test::real_second_start({second}), 0);
    ASSERT_TRUE(opened(second));
    h4test::pump_until([&] { return GetForegroundWindow() == w.hwnd(); }, 5000);
    EXPECT_EQ(GetFocus(), list);
    EXPECT_EQ(down_and_enter(), L"packed|packed");
    DestroyWindow(other);
}

namespace {

// The real mouse on a button of a window brought to the front, then the thread's messages
// handled until the button has seen the release.
bool real_click(HWND window, HWND button) {
    SetForegroundWindow(window);
    if (!h4test::pump_until([&] { return GetForegroundWindow() == window; }, 30000)) return false;
    if (!qvltest::mouse_click(button)) return false;
    return h4test::pump_until([&] { return !(GetAsyncKeyState(VK_LBUTTON) & 0x8000); }, 30000);
}

}  // namespace

// 查找 clicked with the mouse takes the keys and is disabled while the search runs: they wait
// in the keyword box and come back to 查找 at the end, where Tab moves on and Esc closes.
TEST(FocusKeysClicks, AfterAFindClickedWithTheMouseTabAndEscStillWork) {
    qvltest::ScratchDir dir(L"keysfind");
    const std::wstring archive = dir / L"one.rez";
    stest::make_rez(archive, {{"", L"hit.txt", "x"}});
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    rezui::show_search_window(w.hwnd());
    HWND s = rezui::current_modeless_dialog;
    ASSERT_TRUE(s);
    HWND tabs = GetDlgItem(s, IDC_SEARCH_TABS);
    TabCtrl_SetCurFocus(tabs, 1);
    h4test::pump();
    h4test::open_many_answer = {archive};
    SendMessageW(GetDlgItem(s, IDC_S1_ADD), BM_CLICK, 0, 0);
    SetDlgItemTextW(s, IDC_S1_KEYWORD, L"hit");
    HWND find = GetDlgItem(s, IDC_S1_FIND);
    ASSERT_TRUE(real_click(s, find));
    // The click may reach 查找 only after the mouse is seen up again: the search is over once
    // its status says so and 查找 is back, not as long as the button merely stays enabled.
    ASSERT_TRUE(h4test::pump_until([&] {
        return IsWindowEnabled(find) != FALSE && dlgtest::text_of(s, IDC_S1_STATUS).rfind(L"搜索完成", 0) == 0;
    }, 60000)) << rez::to_utf8(dlgtest::text_of(s, IDC_S1_STATUS));
    h4test::pump();
    EXPECT_EQ(SendMessageW(GetDlgItem(s, IDC_S1_RESULTS), LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(GetFocus(), find);
    key(s, VK_TAB);
    EXPECT_NE(GetFocus(), find);
    EXPECT_TRUE(GetFocus() && IsChild(s, GetFocus()));
    key(s, VK_ESCAPE);
    h4test::pump();
    EXPECT_FALSE(IsWindow(s));
}

// 开始转换 clicked takes the keys and is disabled while the run goes: at its end they are
// back on it, and Tab moves on from there.
namespace {
struct ConvertSeen {
    static inline HWND start = nullptr, focus_at_end = nullptr, after_tab = nullptr;
    static inline std::wstring state;
    static void CALLBACK wait_end(HWND d, UINT, UINT_PTR timer, DWORD) {
        if (!IsWindowEnabled(GetDlgItem(d, IDC_CONV_START))) return;
        KillTimer(d, timer);
        state = dlgtest::text_of(d, IDC_CONV_STATE);
        focus_at_end = GetFocus();
        key(d, VK_TAB);
        after_tab = GetFocus();
        key(d, VK_ESCAPE);
    }
};
}  // namespace

TEST(FocusKeysForeground, AfterAConversionTheKeysAreBackOnStart) {
    qvltest::ScratchDir dir(L"keysconv");
    const std::wstring source = dir / L"one.rez";
    stest::make_rez(source, {{"", L"a.txt", "a"}});
    h4test::MainWindow w;
    ConvertSeen::focus_at_end = ConvertSeen::after_tab = nullptr;
    ConvertSeen::state.clear();
    dlgtest::drive({[&](HWND d) {
        bring_forward(d);
        ConvertSeen::start = GetDlgItem(d, IDC_CONV_START);
        SendDlgItemMessageW(d, IDC_CONV_FORMAT, CB_SETCURSEL, 1, 0);
        // A click: the button takes the keys on the press and starts the run on the release.
        SendMessageW(ConvertSeen::start, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(ConvertSeen::start, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        SetTimer(d, 1, 30, ConvertSeen::wait_end);
    }});
    rezui::show_convert_for_list(w.hwnd(), {source});
    EXPECT_EQ(ConvertSeen::state.rfind(L"完成：", 0), 0u) << rez::to_utf8(ConvertSeen::state);
    EXPECT_EQ(ConvertSeen::focus_at_end, ConvertSeen::start);
    EXPECT_NE(ConvertSeen::after_tab, ConvertSeen::start);
    EXPECT_NE(ConvertSeen::after_tab, nullptr);
    EXPECT_FALSE(dlgtest::gave_up);
}

// Ctrl+Tab and Ctrl+Shift+Tab go round the pages of 设置 and of the search window, wherever
// the keys are in them.
TEST(FocusKeysForeground, CtrlTabSwitchesTheTabsOfEveryTabbedWindow) {
    h4test::MainWindow w;
    std::vector<int> settings_pages;
    dlgtest::drive({[&](HWND d) {
        HWND tabs = GetDlgItem(d, IDC_SET_TABS);
        auto page = [&] { settings_pages.push_back(static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0))); };
        page();
        SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), TRUE);
        key(d, VK_TAB, false, true);
        page();
        // The theme page's list shown: the keys there, Ctrl+Shift+Tab goes back.
        key(d, VK_TAB);
        key(d, VK_TAB, true, true);
        page();
        key(d, VK_TAB, true, true);
        page();
        key(d, VK_ESCAPE);
    }});
    w.command(IDM_SETTINGS);
    EXPECT_EQ(settings_pages, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_FALSE(dlgtest::gave_up);

    rezui::show_search_window(w.hwnd());
    HWND s = rezui::current_modeless_dialog;
    ASSERT_TRUE(s);
    HWND tabs = GetDlgItem(s, IDC_SEARCH_TABS);
    const int first = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
    const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    ASSERT_EQ(count, 3);
    std::vector<int> search_pages;
    std::vector<bool> keyword_shown;
    for (bool back : {false, false, true}) {
        HWND focus = GetFocus();
        if (!focus || !IsChild(s, focus)) SendMessageW(s, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), TRUE);
        key(s, VK_TAB, back, true);
        const int page = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
        search_pages.push_back(page);
        const int keywords[] = {IDC_S0_KEYWORD, IDC_S1_KEYWORD, IDC_S2_KEYWORD};
        keyword_shown.push_back(IsWindowVisible(GetDlgItem(s, keywords[page])) != FALSE);
    }
    EXPECT_EQ(search_pages, (std::vector<int>{(first + 1) % 3, (first + 2) % 3, (first + 1) % 3}));
    EXPECT_EQ(keyword_shown, (std::vector<bool>{true, true, true}));
    SendMessageW(s, WM_CLOSE, 0, 0);
    h4test::pump();
}

// Tab in the main window moves the keys from the list to the next pane and draws the focus
// from then on; Shift+Tab comes back to the list.
TEST(FocusKeysForeground, TabInTheMainWindowMovesBetweenPanesAndShowsTheFocus) {
    qvltest::ScratchDir dir(L"keysmain");
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    ASSERT_TRUE(h4test::open_and_wait(h4test::make_small_rez(dir, L"tab.rez")));
    // Started with the mouse, the window hides its focus (where the system keeps keyboard
    // cues always on, it never hides them).
    SendMessageW(w.hwnd(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    ASSERT_TRUE(h4test::type_keys(w.hwnd(), {VK_TAB}));  // from the list
    HWND after_tab = GetFocus();
    EXPECT_FALSE(SendMessageW(w.hwnd(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
    EXPECT_FALSE(SendMessageW(rezui::app.list_view, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
    EXPECT_NE(after_tab, rezui::app.list_view);
    EXPECT_TRUE(after_tab && IsChild(w.hwnd(), after_tab));
    // Shift+Tab from where Tab went: back on the list.
    SetFocus(after_tab);
    INPUT input[4] = {};
    for (INPUT& i : input) i.type = INPUT_KEYBOARD;
    input[0].ki.wVk = VK_SHIFT;
    input[1].ki.wVk = VK_TAB;
    input[2].ki.wVk = VK_TAB;
    input[2].ki.dwFlags = KEYEVENTF_KEYUP;
    input[3].ki.wVk = VK_SHIFT;
    input[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, input, sizeof(INPUT));
    EXPECT_TRUE(h4test::pump_until(
        [] {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (rezui::pre_translate_message(msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            return GetFocus() == rezui::app.list_view;
        },
        5000));
}

namespace {

std::wstring clipboard_text() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace

// The path box clicked and then Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Z and Delete: they edit
// its text, as in any edit box, and none of them reaches the list or the archive (全选, copy,
// delete).
TEST(FocusKeysForegroundClipboard, ThePathBoxKeepsItsEditingKeys) {
    qvltest::ScratchDir dir(L"keyspath");
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    ASSERT_TRUE(h4test::open_and_wait(h4test::make_small_rez(dir, L"keys.rez")));
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(rezui::app.path_combo, &info) && info.hwndItem);
    HWND box = info.hwndItem;
    const std::wstring typed = L"\\Textures\\wall";
    SetWindowTextW(box, typed.c_str());
    h4test::select_none();
    // Into the box as the user gets there: a click on it.
    SetForegroundWindow(w.hwnd());
    ASSERT_TRUE(h4test::pump_until([&] { return GetForegroundWindow() == w.hwnd(); }, 5000));
    ASSERT_TRUE(qvltest::mouse_click(box));
    ASSERT_TRUE(h4test::pump_until([&] { return GetFocus() == box; }, 5000));
    const int rows = appprobe::item_count();
    ASSERT_GT(rows, 0);

    const struct {
        std::initializer_list<WORD> keys;
        const wchar_t* text;   // the box's text after them (nullptr: not looked at)
        bool all_selected;     // the whole text selected after them
        const wchar_t* clipboard;
    } steps[] = {
        {{VK_CONTROL, 'A'}, L"\\Textures\\wall", true, nullptr},
        {{VK_CONTROL, 'C'}, L"\\Textures\\wall", true, L"\\Textures\\wall"},
        {{VK_CONTROL, 'X'}, L"", false, L"\\Textures\\wall"},
        {{VK_CONTROL, 'V'}, L"\\Textures\\wall", false, nullptr},
        {{'S'}, L"\\Textures\\walls", false, nullptr},
        {{VK_CONTROL, 'Z'}, L"\\Textures\\wall", false, nullptr},
        {{VK_HOME}, L"\\Textures\\wall", false, nullptr},
        {{VK_DELETE}, L"Textures\\wall", false, nullptr},
        // With the box's list dropped down (F4, which may put a listed path in the box) the
        // keys are still the text's.
        {{VK_F4}, nullptr, false, nullptr},
        {{VK_CONTROL, 'A'}, nullptr, true, nullptr},
        {{VK_DELETE}, L"", false, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys.size() == 2 ? std::string("Ctrl+") + char(*std::next(step.keys.begin()))
                                           : std::to_string(*step.keys.begin()));
        ASSERT_TRUE(h4test::type_keys(w.hwnd(), step.keys, box));
        if (step.text) {
            EXPECT_EQ(rezui::get_window_text(box), step.text);
        }
        if (step.all_selected) {
            DWORD from = 1, to = 0;
            SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
            EXPECT_EQ(from, 0u);
            EXPECT_EQ(to, rezui::get_window_text(box).size());
        }
        if (step.clipboard) {
            EXPECT_EQ(clipboard_text(), step.clipboard);
        }
        EXPECT_EQ(ListView_GetSelectedCount(rezui::app.list_view), 0u);
        EXPECT_EQ(appprobe::item_count(), rows);
        EXPECT_FALSE(rezui::app.unsaved_changes);
        EXPECT_EQ(GetFocus(), box);
    }
}
