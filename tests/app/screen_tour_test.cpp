// A tour of every window of the program for a person to look at: the main window in its
// views and each dialog, opened the way the program opens it, written as bitmaps of the
// whole screen into the folder named by QVL_SHOTS. Run by hand on a screen of the size in
// question:
//   wine explorer /desktop=q,1366x768 app_tests.exe --gtest_also_run_disabled_tests
//        --gtest_filter=ScreenTour.*     (with QVL_SHOTS set to a Windows path)
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/browser/preview_job.h"
#include "app/browser/preview_pane.h"
#include "app/common/small_dialogs.h"
#include "app/common/window_helpers.h"
#include "app/operations/edits/comment_editor.h"
#include "app/operations/edits/header_editor.h"
#include "app/operations/drops/local_copy.h"
#include "app/operations/edits/vdir_picker.h"
#include "app/settings/settings_dialog.h"
#include "app/tools/convert/convert_dialog.h"
#include "app/tools/pack/pack_dialog.h"
#include "app/tools/search/search_window.h"
#include "app/tools/sfx/sfx_builder.h"
#include "app/tools/sfx/sfx_container.h"
#include "app/tools/sfx/sfx_run_window.h"
#include "app/tools/pack/wizard.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

// Returns an empty string when QVL_SHOTS is unset; every caller treats empty as "write nothing",
// so the tour still runs and pumps but leaves no files and builds no self-extractors.
std::wstring shots_folder() {
    const wchar_t* folder = _wgetenv(L"QVL_SHOTS");
    return folder ? folder : L"";
}

// The whole screen as a 24-bit bitmap file.
void shoot(const std::wstring& name) {
    h4test::pump();  // the paints waiting
    // A wait for messages, even of no time, is where the window system pushes the program's
    // drawing to the display.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
    // The folder is read only after the pump and the wait, so each step of the tour lets its
    // windows paint the same way whether or not shots are written.
    const std::wstring folder = shots_folder();
    if (folder.empty()) return;
    // The capture covers the primary screen from its origin; on the 1366x768 desktop of the
    // header, w is 1366 and h is 768.
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A positive height makes the section bottom-up, the row order a bitmap file stores, so the
    // bits can be copied into the file as they are.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    // At 24 bits there is no colour table, so the pixels follow the file header and the info
    // header directly.
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    // The section hands back a pointer to its own pixel memory in bits; the BitBlt below fills
    // that memory, which is then copied straight into the file.
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // BitBlt needs the bitmap selected into the memory DC; the old object is put back before the
    // bitmap is deleted, since a bitmap still selected into a DC cannot be deleted.
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    // Each row is padded to a multiple of four bytes: 1366 pixels take 4098 bytes, rounded up to
    // 4100, so size is 4100 * 768 = 3148800.
    const DWORD stride = ((w * 3 + 3) / 4) * 4, size = stride * h;
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    // The pixels start right after the two headers (14 + 40 = 54 bytes), as there is no colour
    // table between them.
    fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
    fh.bfSize = fh.bfOffBits + size;
    // The whole file is put together in memory and written in one call.
    std::vector<uint8_t> file(fh.bfSize);
    memcpy(file.data(), &fh, sizeof(fh));
    memcpy(file.data() + sizeof(fh), &bi.bmiHeader, sizeof(bi.bmiHeader));
    memcpy(file.data() + fh.bfOffBits, bits, size);
    // A later shot of the same name overwrites the earlier file.
    qvltest::write_bytes(folder + L"\\" + name + L".bmp", file.data(), file.size());
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// Sends a button down and up at the middle of the tab's rectangle, so the tab control changes its
// selection and tells its dialog as it would for a user's click; the shot that follows does the
// pumping.
void click_tab(HWND tabs, int index) {
    RECT rc{};
    SendMessageW(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rc));
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(tabs, WM_LBUTTONUP, 0, at);
}

// The script for a modal dialog: one shot under the given name, then IDCANCEL ends it so that the
// call that opened it returns.
dlgtest::Script shot_and_close(const std::wstring& name) {
    return [name](HWND d) {
        shoot(name);
        EndDialog(d, IDCANCEL);
    };
}

}  // namespace

// The DISABLED_ prefix keeps this out of normal runs; it needs --gtest_also_run_disabled_tests.
TEST(ScreenTour, DISABLED_EveryWindow) {
    qvltest::ScratchDir dir(L"tour");
    h4test::MainWindow w;
    HWND main = w.hwnd();
    // The real message box is put back, so the last shot shows an actual box of the program.
    rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The frame is asked for at 1080 by 820 and placed by window_rect_in_work_area within the work
    // area read just above.
    const RECT frame = rezui::window_rect_in_work_area(1080, 820, work);
    SetWindowPos(main, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER);
    // A fixed caption, so every shot shows the same title.
    SetWindowTextW(main, L"Quarvel");
    ShowWindow(main, SW_SHOW);
    SetForegroundWindow(main);
    shoot(L"main_empty");

    // A local folder with dates, then more rows than a page.
    const std::wstring local = dir / L"本地文件夹";
    CreateDirectoryW(local.c_str(), nullptr);
    // Files file_1000 to file_1519: all 520 names have four digits, so they sort in number order.
    for (int i = 0; i < 520; ++i)
        qvltest::write_bytes(local + L"\\file_" + std::to_wstring(1000 + i) + L".txt", reinterpret_cast<const uint8_t*>("x"), 1);
    rezui::open_local_folder(local);
    shoot(L"main_local");
    // Scrolls to the last row, so this shot shows the end of the long list.
    SendMessageW(rezui::app.list_view, LVM_ENSUREVISIBLE, appprobe::item_count() - 1, FALSE);
    shoot(L"main_local_load_more");

    const std::wstring archive = h4test::make_small_rez(dir, L"tour.rez", L"tour comment");
    ASSERT_TRUE(h4test::open_and_wait(archive));
    shoot(L"main_archive");
    // A result text set by hand, to see how a long one looks; it is cleared and the opened path
    // put back before the next shot.
    rezui::set_status_result(L"已添加文件 2 个（替换同名 1 项），自动保存完成");
    shoot(L"main_archive_replaced");
    rezui::set_status_result(L"");
    rezui::set_status_bar_text(L"已打开: " + archive);
    // The command is sent once before the shot and once after it, so only this shot is taken with
    // the side panel.
    SendMessageW(main, WM_COMMAND, IDM_SIDE_PANEL, 0);
    shoot(L"main_archive_side_panel");
    SendMessageW(main, WM_COMMAND, IDM_SIDE_PANEL, 0);

    // Modeless search: three tabs, a search run on the first.
    rezui::show_search_window(main);
    // The search window is modeless, so the call returns at once and the window is read from
    // current_modeless_dialog.
    HWND search = rezui::current_modeless_dialog;
    ASSERT_NE(search, nullptr);
    shoot(L"search_tab0");
    dlgtest::type_into(search, IDC_S0_KEYWORD, L"readme");
    dlgtest::click(search, IDC_S0_FIND);
    // A fixed wait rather than a condition, long enough for the small archive's search to show its
    // hits.
    h4test::pump(800);
    shoot(L"search_tab0_found");
    // Tab 0 has been shot already; tabs 1 and 2 are clicked in turn.
    for (int tab = 1; tab < 3; ++tab) {
        click_tab(GetDlgItem(search, IDC_SEARCH_TABS), tab);
        shoot(L"search_tab" + std::to_wstring(tab));
    }
    // Destroyed directly, and the pump lets its destruction messages run before the wizard opens.
    DestroyWindow(search);
    h4test::pump(100);

    const std::wstring long_source = dir / L"一个很长的文件夹名称用来看源列表是否显示整个路径\\再深一层的子文件夹";
    // CreateDirectoryW makes one level at a time, so the parent is made before the nested folder.
    CreateDirectoryW((dir / L"一个很长的文件夹名称用来看源列表是否显示整个路径").c_str(), nullptr);
    CreateDirectoryW(long_source.c_str(), nullptr);
    qvltest::write_bytes(long_source + L"\\a.txt", reinterpret_cast<const uint8_t*>("a"), 1);
    // The script is handed over before the call that opens the modal dialog, since that call only
    // returns once the dialog has ended.
    dlgtest::drive({[&](HWND d) {
        shoot(L"wizard_1");
        dlgtest::click(d, IDC_WIZ_PACK);
        dlgtest::click(d, IDC_WIZ_NEXT);
        // The source is added directly, with no folder picker to answer.
        rezui::wizard_add_source(d, long_source);
        shoot(L"wizard_2");
        dlgtest::click(d, IDC_WIZ_NEXT);
        shoot(L"wizard_3");
        dlgtest::click(d, IDC_WIZ_NEXT);
        shoot(L"wizard_4");
        EndDialog(d, IDCANCEL);
    }});
    rezui::show_wizard(main, L"");

    // The convert dialog is shot twice: with no file, then opened for the archive.
    dlgtest::drive({shot_and_close(L"convert")});
    rezui::show_convert_for_file(main, L"");
    dlgtest::drive({shot_and_close(L"convert_with_source")});
    rezui::show_convert_for_file(main, archive);

    // Ten thousand hits, and the main window with a long path in its status bar.
    const std::wstring many = qvltest::fixture(L"app\\search20000\\engine.rez");
    // The large fixture is optional: when it is missing or fails to open, these shots are skipped.
    if (GetFileAttributesW(many.c_str()) != INVALID_FILE_ATTRIBUTES && h4test::open_and_wait(many)) {
        // A made-up long path in the status bar; the shot is about how the bar shows it.
        rezui::set_status_bar_text(L"已打开: " + long_source + L"\\src20k.rez");
        shoot(L"main_status_long_path");
        rezui::show_search_window(main);
        HWND many_search = rezui::current_modeless_dialog;
        dlgtest::type_into(many_search, IDC_S0_KEYWORD, L"file1");
        dlgtest::click(many_search, IDC_S0_FIND);
        // The Find button being enabled again marks the end of the search.
        h4test::pump_until([&] { return IsWindowEnabled(GetDlgItem(many_search, IDC_S0_FIND)) != FALSE; });
        shoot(L"search_tab0_10000");
        DestroyWindow(many_search);
        h4test::pump(100);
    }

    dlgtest::drive({[](HWND d) {
        shoot(L"settings_0");
        click_tab(GetDlgItem(d, IDC_SET_TABS), 1);
        shoot(L"settings_1");
        EndDialog(d, 0);
    }});
    rezui::show_settings(main);

    dlgtest::drive({shot_and_close(L"comment_editor")});
    rezui::show_comment_editor(main);
    dlgtest::drive({shot_and_close(L"sfx_builder")});
    rezui::show_sfx_builder(main);
    dlgtest::drive({shot_and_close(L"sfx_entry_picker")});
    rezui::run_dialog(IDD_ENTRY_PICKER, main, rezui::sfx_pick_entry_proc);
    // The question a copy asks before it replaces a file of the same name.
    const std::wstring copied = dir / L"读我 readme.txt";
    qvltest::write_bytes(copied, reinterpret_cast<const uint8_t*>("new"), 3);
    qvltest::write_bytes(local + L"\\读我 readme.txt", reinterpret_cast<const uint8_t*>("old"), 3);
    dlgtest::drive({shot_and_close(L"replace_question")});
    rezui::plan_copy(main, L"粘贴", {copied}, local);
    // One string serves as the in-out value of each of the prompts below.
    std::wstring text = L"readme.txt";
    dlgtest::drive({shot_and_close(L"input_text")});
    rezui::ask_text(main, L"重命名", L"新名称：", text);
    dlgtest::drive({shot_and_close(L"new_password")});
    rezui::ask_new_password(main, text);
    dlgtest::drive({shot_and_close(L"password_prompt")});
    rezui::ask_password(main, L"需要密码", L"请输入密码：", text);
    dlgtest::drive({shot_and_close(L"about")});
    rezui::show_about(main);
    dlgtest::drive({shot_and_close(L"vdir_picker")});
    rezui::pick_virtual_dir(main, text);
    dlgtest::drive({shot_and_close(L"header_editor")});
    rezui::edit_rez_header(main, archive);

    // Self-extractors on the runner, for a look at it from outside this process.
    for (const char* mode : {"sfx", "installer"}) {
        // Without a shots folder there is no place to write the executables, so no self-extractor
        // is built.
        if (shots_folder().empty()) break;
        rezui::SfxConfig config;
        config.title = "游戏资源包";
        config.mode = mode;
        config.intro = "欢迎使用安装向导。";
        config.license = "许可协议文本。";
        config.readme = "自述文件的内容";
        std::wstring error;
        rezui::build_sfx(rez::exe_directory() + L"\\Hobbleton.exe", archive,
                         shots_folder() + L"\\tour_" + rez::from_utf8(mode) + L".exe", config, error);
    }

    rezui::SfxPayload payload;
    payload.config.readme = "自述文件的内容";
    // The run dialog reads its payload through this global; it is set back to null before payload
    // goes out of scope.
    rezui::g_sfx_payload = &payload;
    dlgtest::drive({shot_and_close(L"sfx_run")});
    rezui::run_dialog(IDD_SFX_RUN, main, rezui::sfx_run_proc);
    rezui::g_sfx_payload = nullptr;

    dlgtest::drive({[](HWND d) {
        // Lets the pack run for 1.5 seconds, so the shot shows it under way.
        h4test::pump(1500);
        shoot(L"pack_dialog");
        EndDialog(d, IDCANCEL);
    }});
    rezui::run_pack_dialog(main, {long_source});
    // Waits for the pack's work to end before the next step.
    h4test::wait_idle();

    // A message box of the program: a typed path that is no folder of the archive.
    SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR timer, DWORD) {
        if (HWND box = qvltest::visible_dialog_of_this_thread()) {
            KillTimer(nullptr, timer);
            shoot(L"message_box");
            EndDialog(box, IDOK);
        }
    });
    rezui::set_window_text(rezui::app.path_combo, L"\\没有这个文件夹");
    // Sent rather than posted: the call only returns once the timer has answered the box that the
    // typed path brings up.
    SendMessageW(main, WM_COMMAND, IDM_GO_PATH, 0);
}

// How jobs end, for a person to look at: a failed extraction in the pack/extract dialog, a
// wizard whose extraction was cancelled, and a conversion stopped while asked.
TEST(ScreenTour, DISABLED_JobEnds) {
    qvltest::ScratchDir dir(L"tour_ends");
    h4test::MainWindow w;
    HWND main = w.hwnd();
    ShowWindow(main, SW_SHOW);
    // Fourteen bytes of plain text, so the extraction fails.
    qvltest::write_bytes(dir / L"broken.rez", reinterpret_cast<const uint8_t*>("not an archive"), 14);
    dlgtest::drive({[](HWND d) {
        // The close button becomes enabled once the failed job has ended.
        h4test::pump_until([d] { return IsWindowEnabled(GetDlgItem(d, IDC_PACK_CLOSE)) != FALSE; });
        shoot(L"pack_failed");
        EndDialog(d, 0);
    }});
    rezui::run_extract_dialog(main, dir / L"broken.rez", dir / L"broken");

    const std::wstring archive = h4test::make_big_rez(dir);
    ASSERT_TRUE(h4test::open_and_wait(archive));
    dlgtest::drive({[&](HWND d) {
        SendMessageW(GetDlgItem(d, IDC_WIZ_NEXT), BM_CLICK, 0, 0);
        SetDlgItemTextW(d, IDC_WIZ_DESTINATION, (dir / L"back").c_str());
        SendMessageW(GetDlgItem(d, IDC_WIZ_NEXT), BM_CLICK, 0, 0);
        // Start then Cancel at once, so the first shot catches the wizard while it stops and the
        // second once Start is enabled again.
        SendMessageW(GetDlgItem(d, IDC_WIZ_START), BM_CLICK, 0, 0);
        SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
        shoot(L"wizard_stopping");
        h4test::pump_until([d] { return IsWindowEnabled(GetDlgItem(d, IDC_WIZ_START)) != FALSE; });
        shoot(L"wizard_stopped");
        EndDialog(d, IDCANCEL);
    }});
    // Opened through the menu command, as the program opens it.
    w.command(IDM_WIZARD);
    h4test::wait_idle();

    // Every question is answered Yes, so the conversion goes ahead without a box.
    rezui::ui_seams.message_box = [](HWND, const std::wstring&, const std::wstring&, UINT) { return IDYES; };
    dlgtest::drive({[](HWND d) {
        // Picks the second entry of the format list before starting.
        SendDlgItemMessageW(d, IDC_CONV_FORMAT, CB_SETCURSEL, 1, 0);
        SendMessageW(GetDlgItem(d, IDC_CONV_START), BM_CLICK, 0, 0);
        // Stopped right after it starts; Start being enabled again marks the end, and a second run
        // is then shot once it is done.
        SendMessageW(GetDlgItem(d, IDC_CONV_STOP), BM_CLICK, 0, 0);
        h4test::pump_until([d] { return IsWindowEnabled(GetDlgItem(d, IDC_CONV_START)) != FALSE; });
        shoot(L"convert_stopped");
        SendMessageW(GetDlgItem(d, IDC_CONV_START), BM_CLICK, 0, 0);
        h4test::pump_until([d] { return IsWindowEnabled(GetDlgItem(d, IDC_CONV_START)) != FALSE; });
        shoot(L"convert_done");
        EndDialog(d, 0);
    }});
    rezui::ui_seams.message_box = [](HWND, const std::wstring&, const std::wstring&, UINT) { return IDYES; };
    rezui::show_convert_for_list(main, {archive, archive});
}

// The preview pane while the 8192 x 8192 picture is decoded (held there until it is shot),
// then the picture and a long text shown.
TEST(ScreenTour, DISABLED_PreviewWaitsAndShows) {
    // A manual-reset event held across runs; it is reset below so that each run is held again.
    static HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static std::atomic<bool> decoding{false};
    ResetEvent(gate);
    // Called by the preview job at each step; only the decoding step of HUGE.png blocks, for up to
    // 60 seconds, so the waiting pane stays on screen for the shot.
    rezui::preview_job_hooks.step = [](const std::string& name, rezui::PreviewStep step) {
        if (name != "HUGE.png" || step != rezui::PreviewStep::kPreviewDecoding) return;
        decoding = true;
        WaitForSingleObject(gate, 60000);
    };
    h4test::MainWindow w;
    HWND main = w.hwnd();
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT frame = rezui::window_rect_in_work_area(1080, 820, work);
    SetWindowPos(main, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER);
    ShowWindow(main, SW_SHOW);
    ShowWindow(rezui::app.tree_view, SW_HIDE);
    ASSERT_TRUE(h4test::open_and_wait(qvltest::fixture(L"app\\huge\\engine.rez")));
    ASSERT_TRUE(h4test::select_first_row_named(L"HUGE"));
    w.notify_list(NM_DBLCLK);
    // Waits until the decode has reached the hook, so the shot shows the pane while it waits.
    h4test::pump_until([] { return decoding.load(); });
    shoot(L"preview_waiting");
    // Lets the decode go on.
    SetEvent(gate);
    ASSERT_TRUE(appprobe::wait_preview());
    shoot(L"preview_picture");
    ASSERT_TRUE(h4test::select_first_row_named(L"BIG"));
    w.notify_list(NM_DBLCLK);
    ASSERT_TRUE(appprobe::wait_preview());
    // Waits up to 60 seconds for the long text to finish feeding into the pane.
    h4test::pump_until([] { return !rezui::preview_text_feeding(); }, 60000);
    shoot(L"preview_text");
    // The hook is cleared, so later previews are not held.
    rezui::preview_job_hooks.step = nullptr;
}
