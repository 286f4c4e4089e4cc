// The side panel on real controls (comment tab, tab title, table from a game table) and
// the icon pieces that need a device: icon fitting and texture thumbnails of disk files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browser/local_view.h"
#include "archive/text/text_fit.h"
#include "archive/util.h"
#include "browser_test_window.h"
#include "test_support.h"

namespace {

using h5test::BrowserWindow;

TEST(PreviewWindow, CommentTabShowsAndHidesThePanel) {
    BrowserWindow w;
    rezui::app.archive.comment = L"第一行\r\n第二行";
    rezui::show_comment_box();
    EXPECT_TRUE(rezui::app.comment_panel_visible);
    EXPECT_EQ(SendMessageW(rezui::app.preview_tabs, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(rezui::get_window_text(rezui::app.comment_box), L"第一行\r\n第二行");
    rezui::app.archive.comment.clear();
    rezui::show_comment_box();
    EXPECT_FALSE(rezui::app.comment_panel_visible);
    EXPECT_EQ(rezui::get_window_text(rezui::app.comment_box), L"(无注释)");
}

TEST(PreviewWindow, GameTableNeedsItsMarkerAndSkipsTruncationLines) {
    BrowserWindow w;
    EXPECT_FALSE(rezui::show_table_preview("no marker here\nA,B\n1,2\n", false));
    EXPECT_FALSE(rezui::show_table_preview("CSV data (first rows):\n   \n\n", false));
    ASSERT_TRUE(rezui::show_table_preview(
        "Table: x\nCSV data (first rows):\r\nA;B\r\n1;2\r\n... Preview truncated ...\r\n3;4;5\r\n", false));
    HWND table = rezui::app.preview_table;
    ASSERT_EQ(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(h5test::item_text(1, 0, table), L"3");
    EXPECT_EQ(h5test::item_text(1, 1, table), L"4");  // cut to the header's two fields
    EXPECT_TRUE(rezui::preview_is_table);
    EXPECT_EQ(SendMessageW(rezui::app.preview_tabs, TCM_GETCURSEL, 0, 0), 1);

    // A lone blank column stays (it is the only one).
    ASSERT_TRUE(rezui::show_table_preview("\n", true) == false);
    ASSERT_TRUE(rezui::show_table_preview(" \t \nx\n", true) == true);
}

TEST(PreviewWindow, LongTabTitleWidensTheSidePanel) {
    BrowserWindow w;
    rezui::app.client_width = 1000;
    rezui::side_panel_width = 300;
    rezui::set_preview_tabs(std::wstring(200, L'W'));
    EXPECT_EQ(rezui::side_panel_width, 760);  // limited to the client width - 240
    rezui::side_panel_width = 300;
    rezui::set_preview_tabs(L"a.txt");
    EXPECT_EQ(rezui::side_panel_width, 300);
    TCITEMW item{};
    wchar_t buf[64] = {};
    item.mask = TCIF_TEXT;
    item.pszText = buf;
    item.cchTextMax = 64;
    SendMessageW(rezui::app.preview_tabs, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(buf, L"a.txt");
    EXPECT_EQ(SendMessageW(rezui::app.preview_tabs, TCM_GETITEMCOUNT, 0, 0), 2);
}

// The text pane wraps a line longer than its width between two words or two Chinese
// letters, never inside a word.
TEST(PreviewWindow, LongLinesWrapBetweenWordsAndBetweenChineseLetters) {
    BrowserWindow w;
    std::wstring words, chinese;
    for (int i = 0; i < 60; ++i) words += L"word" + std::to_wstring(i) + L" ";
    for (int i = 0; i < 200; ++i) chinese += L"中文";
    for (const std::wstring& text : {words, chinese}) {
        rezui::set_preview_text(text);
        HWND edit = rezui::app.preview_edit;
        ASSERT_EQ(rezui::get_window_text(edit), text);
        const LRESULT rows = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
        EXPECT_GT(rows, 3) << rez::to_utf8(text);
        for (LRESULT row = 1; row < rows; ++row) {
            const LRESULT at = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(row), 0);
            ASSERT_GT(at, 0);
            EXPECT_TRUE(rez::box_break_before(text.data(), text.size(), static_cast<size_t>(at)))
                << "row " << row << " starts at " << at << " of " << rez::to_utf8(text);
        }
    }
}

// Colour bytes of an icon's colour bitmap as a top-down 32-bit image.
std::vector<uint8_t> icon_pixels(HICON icon, int& w, int& h) {
    ICONINFO ii{};
    std::vector<uint8_t> px;
    if (!GetIconInfo(icon, &ii)) return px;
    BITMAP bm{};
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    w = bm.bmWidth;
    h = bm.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    px.resize(static_cast<size_t>(w) * h * 4);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, ii.hbmColor, 0, h, px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    return px;
}

TEST(IconFit, SmallIconCenteredNotEnlargedLargeOneScaledDown) {
    std::vector<uint8_t> red(32 * 32 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i + 2] = 255;
        red[i + 3] = 255;
    }
    HICON icon = rezui::icon_from_pixels(red.data(), 32, 32);
    ASSERT_NE(icon, nullptr);
    HICON big = rezui::fit_icon(icon, 64);
    ASSERT_NE(big, nullptr);
    int w = 0, h = 0;
    std::vector<uint8_t> px = icon_pixels(big, w, h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    auto red_at = [&](int x, int y) { return px[(static_cast<size_t>(y) * w + x) * 4 + 2]; };
    EXPECT_EQ(red_at(15, 15), 0);
    EXPECT_EQ(red_at(16, 16), 255);
    EXPECT_EQ(red_at(47, 47), 255);
    EXPECT_EQ(red_at(48, 48), 0);
    HICON small = rezui::fit_icon(icon, 16);
    ASSERT_NE(small, nullptr);
    px = icon_pixels(small, w, h);
    ASSERT_EQ(w, 16);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[(15 * 16 + 15) * 4 + 2], 255);
    EXPECT_EQ(rezui::fit_icon(nullptr, 16), nullptr);
    EXPECT_EQ(rezui::fit_icon(icon, 0), nullptr);
    DestroyIcon(icon);
    DestroyIcon(big);
    DestroyIcon(small);
}

TEST(IconFit, TextureFilesGetThumbnailsBrokenOnesTheirExtensionIcon) {
    BrowserWindow w;
    qvltest::ScratchDir dir(L"h5thumb");
    const uint8_t tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x28, 255, 0, 0, 255, 0, 0, 255, 128};
    ASSERT_TRUE(qvltest::write_bytes(dir / L"good.tga", tga, sizeof tga));
    const uint8_t junk[] = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    ASSERT_TRUE(qvltest::write_bytes(dir / L"bad.png", junk, sizeof junk));
    const int before = ImageList_GetImageCount(rezui::app.small_images);
    rezui::open_local_folder(dir.path());
    ASSERT_TRUE(appprobe::wait_thumbnails());
    EXPECT_EQ(rezui::thumb_cache.count(dir / L"good.tga"), 1u);
    EXPECT_EQ(rezui::thumb_cache.count(dir / L"bad.png"), 0u);
    const int good = rezui::thumb_cache[dir / L"good.tga"];
    EXPECT_GE(good, before);
    EXPECT_EQ(ImageList_GetImageCount(rezui::app.large_images), ImageList_GetImageCount(rezui::app.small_images));
    // The broken picture's row shows the icon of its extension.
    EXPECT_EQ(rezui::icon_cache.count(L".png"), 1u);
    // A second listing reuses the cached thumbnail instead of adding images.
    const int count = ImageList_GetImageCount(rezui::app.small_images);
    rezui::refresh_list();
    EXPECT_EQ(ImageList_GetImageCount(rezui::app.small_images), count);
}

// An RLE TGA of side x side red pixels: small on disk whatever the size it states.
std::vector<uint8_t> rle_tga(uint16_t side) {
    std::vector<uint8_t> b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint16_t v : {side, side}) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    b.push_back(32);
    b.push_back(0x28);
    for (uint64_t left = uint64_t{side} * side; left > 0;) {
        const uint64_t run = left < 128 ? left : 128;
        b.insert(b.end(), {static_cast<uint8_t>(0x80 | (run - 1)), 0, 0, 255, 255});
        left -= run;
    }
    return b;
}

// The list waits for its thumbnails: a picture that states more pixels than a thumbnail
// is made of keeps its extension's icon, told from its header before anything is decoded.
TEST(IconFit, HugePicturesKeepTheirExtensionIcon) {
    BrowserWindow w;
    qvltest::ScratchDir dir(L"h5thumbhuge");
    const std::vector<uint8_t> fits = rle_tga(2048), huge = rle_tga(4096);
    ASSERT_TRUE(qvltest::write_bytes(dir / L"fits.tga", fits.data(), fits.size()));
    ASSERT_TRUE(qvltest::write_bytes(dir / L"huge.tga", huge.data(), huge.size()));
    rezui::open_local_folder(dir.path());
    ASSERT_TRUE(appprobe::wait_thumbnails());
    EXPECT_EQ(rezui::thumb_cache.count(dir / L"fits.tga"), 1u);
    EXPECT_EQ(rezui::thumb_cache.count(dir / L"huge.tga"), 0u);
    EXPECT_EQ(rezui::icon_cache.count(L".tga"), 1u);
}

}  // namespace

// ---- the preview made on its own thread, as the user meets it in the main window ----------

#include <atomic>
#include <mutex>
#include <thread>

#include "app/browser/preview_job.h"
#include "decode/format_text.h"
#include "decode/preview.h"
#include "archive/zip/zip_writer.h"
#include "main_window_fixture.h"

namespace {

using rezui::PreviewStep;

std::wstring huge_rez() { return qvltest::fixture(L"app\\huge\\engine.rez"); }

// What the preview thread told of each request, and a gate that can hold one request at one
// step until the test lets it go. Never freed: a preview thread may outlive its test.
struct StepLog {
    std::mutex lock;
    std::vector<std::pair<std::string, PreviewStep>> steps;
    std::vector<DWORD> decoding_threads;
    std::string held_name;
    PreviewStep held_step = PreviewStep::kPreviewRead;
    HANDLE gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);

    bool saw(const std::string& name, PreviewStep step) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& s : steps)
            if (s.first == name && s.second == step) return true;
        return false;
    }
};
StepLog& step_log() {
    static StepLog* log = new StepLog;
    return *log;
}

void note_step(const std::string& name, PreviewStep step) {
    StepLog& log = step_log();
    bool hold = false;
    {
        std::lock_guard<std::mutex> g(log.lock);
        log.steps.emplace_back(name, step);
        if (step == PreviewStep::kPreviewDecoding) log.decoding_threads.push_back(GetCurrentThreadId());
        hold = name == log.held_name && step == log.held_step;
    }
    if (hold) WaitForSingleObject(log.gate, 120000);
}

// Records the steps for one test; hold() keeps a request at a step until release().
class StepRecorder {
public:
    StepRecorder() {
        StepLog& log = step_log();
        std::lock_guard<std::mutex> g(log.lock);
        log.steps.clear();
        log.decoding_threads.clear();
        log.held_name.clear();
        SetEvent(log.gate);
        rezui::preview_job_hooks.step = note_step;
    }
    ~StepRecorder() {
        rezui::preview_job_hooks.step = nullptr;
        release();
    }
    void hold(const std::string& name, PreviewStep step) {
        StepLog& log = step_log();
        std::lock_guard<std::mutex> g(log.lock);
        ResetEvent(log.gate);
        log.held_name = name;
        log.held_step = step;
    }
    void release() { SetEvent(step_log().gate); }
    bool saw(const std::string& name, PreviewStep step) { return step_log().saw(name, step); }
    bool wait_for(const std::string& name, PreviewStep step) {
        return h4test::pump_until([&] { return saw(name, step); }, 60000);
    }
};

int row_named(const std::wstring& prefix) {
    for (int i = 0; i < appprobe::item_count(); ++i)
        if (appprobe::item_text(i).rfind(prefix, 0) == 0) return i;
    return -1;
}

bool row_selected(int item) {
    return SendMessageW(rezui::app.list_view, LVM_GETITEMSTATE, item, LVIS_SELECTED) != 0;
}

// A left click of the real mouse on a list row's name.
bool click_row(int item) {
    HWND list = rezui::app.list_view;
    RECT rc{};
    rc.left = LVIR_LABEL;
    if (!SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rc))) return false;
    POINT at{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(list, &at);
    return qvltest::mouse_click_at(list, at);
}

std::wstring preview_tab_title() {
    wchar_t buf[600] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buf;
    item.cchTextMax = 600;
    SendMessageW(rezui::app.preview_tabs, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    return buf;
}

std::wstring preview_text() { return rezui::get_window_text(rezui::app.preview_edit); }

// Handles this thread's messages one at a time until pred holds, looking after each.
bool pump_each_until(const std::function<bool()>& pred, DWORD timeout_ms = 60000) {
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > timeout_ms) return false;
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT || rezui::pre_translate_message(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// The main window shown as the program shows it (the list view, the tree hidden), with the
// archive of the 8192 x 8192 picture open.
void open_huge(h4test::MainWindow& w) {
    ShowWindow(w.hwnd(), SW_SHOW);
    ShowWindow(rezui::app.tree_view, SW_HIDE);
    ASSERT_TRUE(h4test::open_and_wait(huge_rez()));
}

// Enter on the row whose name starts with prefix, as the keyboard gives it.
void enter_on(h4test::MainWindow& w, const std::wstring& prefix) {
    ASSERT_TRUE(h4test::select_first_row_named(prefix)) << rez::to_utf8(prefix);
    ASSERT_TRUE(h4test::type_keys(w.hwnd(), {VK_RETURN}));
}

// Enter on the huge picture: the pane waits under its name and the window goes on answering
// a message of another thread and a real click on another row while the picture is decoded
// (not on the window's thread); then the picture shows, scaled to the preview's size.
TEST(PreviewJob, ClicksReachTheListWhileAHugePictureIsDecoded) {
    StepRecorder steps;
    h4test::MainWindow w;
    ASSERT_NO_FATAL_FAILURE(open_huge(w));
    const int note = row_named(L"NOTE");
    ASSERT_GE(note, 0);

    ASSERT_NO_FATAL_FAILURE(enter_on(w, L"HUGE"));
    EXPECT_EQ(preview_text(), rezui::kPreviewWaitingText);
    EXPECT_EQ(preview_tab_title(), L"HUGE.png");
    EXPECT_TRUE(IsWindowVisible(rezui::app.preview_edit));
    ASSERT_TRUE(steps.wait_for("HUGE.png", PreviewStep::kPreviewDecoding));

    std::atomic<ULONGLONG> answered{0};
    std::thread sender([&] {
        DWORD_PTR reply = 0;
        if (SendMessageTimeoutW(w.hwnd(), WM_NULL, 0, 0, SMTO_NORMAL, 120000, &reply)) answered = GetTickCount64();
    });
    const bool clicked = h4test::pump_until([&] { return click_row(note); }, 10000);
    const bool answers = h4test::pump_until([&] { return answered.load() != 0 && row_selected(note); });
    sender.join();
    ASSERT_TRUE(clicked) << "the row's point did not show the list";
    ASSERT_TRUE(answers) << "the message or the click was not answered";
    EXPECT_FALSE(steps.saw("HUGE.png", PreviewStep::kPreviewHandedBack))
        << "the window answered only once the picture was decoded";
    EXPECT_EQ(preview_text(), rezui::kPreviewWaitingText);

    ASSERT_TRUE(appprobe::wait_preview());
    EXPECT_TRUE(rezui::preview_is_image);
    ASSERT_NE(rezui::preview_bitmap, nullptr);
    BITMAP bm{};
    GetObjectW(rezui::preview_bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 2048);
    EXPECT_EQ(bm.bmHeight, 2048);
    EXPECT_TRUE(IsWindowVisible(rezui::app.preview_image));
    EXPECT_FALSE(IsWindowVisible(rezui::app.preview_edit));
    EXPECT_EQ(preview_tab_title(), L"HUGE.png");
    EXPECT_TRUE(h4test::log_has(L"Decode: HUGE.png -> PNG / 8192x8192px"));
    EXPECT_TRUE(row_selected(note));  // the user's click stays
    for (DWORD id : step_log().decoding_threads) EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(h4test::boxes.empty());
}

// Enter on an entry that is an LZMA frame of 128 MiB: while its preview is under way the
// window answers a message of another thread and a real click on another row; the preview
// then shows the frame no further than its kind shows, and says where it stopped.
TEST(PreviewJobForeground, AnLzmaFramedEntryShowsItsHeadWhileTheWindowAnswers) {
    StepRecorder steps;
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    ShowWindow(rezui::app.tree_view, SW_HIDE);
    ASSERT_TRUE(h4test::open_and_wait(qvltest::fixture(L"app\\frame\\frames.zip")));
    const int note = row_named(L"NOTE");
    ASSERT_GE(note, 0);
    steps.hold("FRAME.bin", PreviewStep::kPreviewDecoding);
    ASSERT_NO_FATAL_FAILURE(enter_on(w, L"FRAME"));
    ASSERT_TRUE(steps.wait_for("FRAME.bin", PreviewStep::kPreviewDecoding));

    std::atomic<bool> answered{false};
    std::thread sender([&] {
        DWORD_PTR reply = 0;
        answered = SendMessageTimeoutW(w.hwnd(), WM_NULL, 0, 0, SMTO_NORMAL, 120000, &reply) != 0;
    });
    const bool clicked = h4test::pump_until([&] { return click_row(note); }, 10000);
    const bool answers = h4test::pump_until([&] { return answered.load() && row_selected(note); });
    sender.join();
    ASSERT_TRUE(clicked) << "the row's point did not show the list";
    ASSERT_TRUE(answers) << "the message or the click was not answered";
    EXPECT_FALSE(steps.saw("FRAME.bin", PreviewStep::kPreviewHandedBack));
    steps.release();

    ASSERT_TRUE(appprobe::wait_preview());
    EXPECT_NE(preview_text().find(L"Preview truncated after " + std::to_wstring(rezui::kPreviewWholeBytes) +
                                  L" of 134217728 decoded bytes."),
              std::wstring::npos);
    EXPECT_TRUE(h4test::log_has(L"Decode: FRAME.bin -> Binary (bin) / LZMA"));
    EXPECT_TRUE(row_selected(note));
    EXPECT_TRUE(h4test::boxes.empty());
}

// Enter on a text longer than the preview shows: its head goes into the text pane a piece at
// a time, a real click on another row is taken between the pieces, and in the end the pane
// holds the whole head, still scrolled to its top.
TEST(PreviewJob, ClicksReachTheListWhileALongTextGoesIntoThePane) {
    h4test::MainWindow w;
    ASSERT_NO_FATAL_FAILURE(open_huge(w));
    const int note = row_named(L"NOTE");
    ASSERT_GE(note, 0);
    // Enter typed and every message after it handled one at a time, looking between them: a
    // wait that empties the queue at each look would take in every piece at once.
    ASSERT_TRUE(h4test::select_first_row_named(L"BIG"));
    SetForegroundWindow(w.hwnd());
    ASSERT_TRUE(h4test::pump_until([&] { return GetForegroundWindow() == w.hwnd(); }, 5000));
    SetFocus(rezui::app.list_view);
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_RETURN;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
    ASSERT_TRUE(pump_each_until([] { return rezui::preview_text_feeding(); }));
    ASSERT_TRUE(pump_each_until([&] { return click_row(note); }, 10000));
    ASSERT_TRUE(pump_each_until([&] { return row_selected(note); }));
    EXPECT_TRUE(rezui::preview_text_feeding()) << "the click was taken only once the whole text was in";
    ASSERT_TRUE(h4test::pump_until([] { return !rezui::preview_text_feeding(); }, 60000));

    const rez::Entry* big = rezui::app.archive.find_entry("BIG.txt");
    ASSERT_NE(big, nullptr);
    std::vector<uint8_t> head;
    std::wstring err;
    const uint64_t wanted = rezui::preview_read_size("BIG.txt", big->size);
    ASSERT_LT(wanted, big->size);
    ASSERT_TRUE(rezui::app.archive.read_entry_head(*big, static_cast<size_t>(wanted), head, err));
    const std::wstring expected =
        rez::from_utf8(rezui::to_crlf(rezui::build_entry_head_preview("BIG.txt", head, big->size).text));
    const std::wstring shown = preview_text();
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected) << "the pieces did not add up to the text";
    EXPECT_EQ(SendMessageW(rezui::app.preview_edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_TRUE(row_selected(note));
}

// Sends the window a message from a thread of its own every few milliseconds and keeps the
// longest time the window took to answer one.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window)
        : thread_([this, window] {
              while (!done_.load()) {
                  const ULONGLONG sent = GetTickCount64();
                  DWORD_PTR reply = 0;
                  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 300000, &reply);
                  const ULONGLONG took = GetTickCount64() - sent;
                  if (took > longest_.load()) longest_.store(took);
                  Sleep(20);
              }
              finished_.store(true);
          }) {}
    ~AnswerProbe() { stop(); }
    // Called on the window's thread: the message under way is answered while it waits.
    ULONGLONG stop() {
        done_.store(true);
        while (!finished_.load()) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            Sleep(1);
        }
        if (thread_.joinable()) thread_.join();
        return longest_.load();
    }

private:
    std::atomic<bool> done_{false}, finished_{false};
    std::atomic<ULONGLONG> longest_{0};
    std::thread thread_;
};

// Text that costs a box far more than letters to lay out, previewed with Enter: a run of
// tabs, of right-to-left marks, of controls and of lone UTF-16 halves. The window answers a
// message of another thread within half a second all the while the text goes in, and the
// pane shows tabs as spaces and the others as their code.
TEST(PreviewJobKeys, TextOfTabsAndMarksGoesInWhileTheWindowAnswers) {
    qvltest::ScratchDir dir(L"costly_text");
    auto utf8_of = [](const std::wstring& w) {
        const std::string u = rez::to_utf8(w);
        return std::vector<uint8_t>(u.begin(), u.end());
    };
    // One control in every 52 characters: still text to the decoder.
    std::wstring controls;
    for (int i = 0; i < 4000; ++i) controls += std::wstring(L"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxy") + L'\x01';
    std::vector<uint8_t> halves = {0xFF, 0xFE};
    for (int i = 0; i < 20000; ++i) {
        const wchar_t unit = i % 2 ? 0xDC00 : 0xD800;
        halves.push_back(static_cast<uint8_t>(i % 3 ? L'a' : unit & 0xFF));
        halves.push_back(static_cast<uint8_t>(i % 3 ? 0 : unit >> 8));
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const wchar_t* shown;  // a piece of what the pane shows
    } cases[] = {
        {"tabs.txt", std::vector<uint8_t>(250000, '\t'), L"                "},
        {"marks.txt", utf8_of(L"a" + std::wstring(20000, L'\u200F')), L"a<U+200F><U+200F>"},
        {"controls.txt", utf8_of(controls), L"y<U+0001>a"},
        {"halves.txt", halves, L""},
    };
    std::vector<rez::ArchiveItem> items;
    for (const auto& c : cases) items.push_back({c.name, c.bytes});
    const std::wstring zip = dir / L"costly.zip";
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(zip, rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);

    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    ShowWindow(rezui::app.tree_view, SW_HIDE);
    ASSERT_TRUE(h4test::open_and_wait(zip));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(h4test::select_first_row_named(rez::from_utf8(c.name)));
        SetForegroundWindow(w.hwnd());
        ASSERT_TRUE(h4test::pump_until([&] { return GetForegroundWindow() == w.hwnd(); }, 5000));
        SetFocus(rezui::app.list_view);
        AnswerProbe probe(w.hwnd());
        // Enter typed, and every message after it handled one at a time: a wait that empties
        // the queue at each look would take in every piece of the text at once.
        INPUT keys[2] = {};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = VK_RETURN;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        const std::wstring name = rez::from_utf8(c.name);
        // A key the system dropped on a loaded machine is pressed again, as a user would.
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
            shown = pump_each_until([&] { return preview_tab_title() == name && !rezui::preview_pending(); }, 20000);
        }
        ASSERT_TRUE(shown);
        // Watched while the text goes in, for a few seconds at most: the rest goes in alike.
        const ULONGLONG shown_at = GetTickCount64();
        pump_each_until([&] { return !rezui::preview_text_feeding() || GetTickCount64() - shown_at > 5000; });
        const ULONGLONG longest = probe.stop();
        EXPECT_LT(longest, 500u) << "the window did not answer for " << longest << " ms";
        const std::wstring text = preview_text();
        EXPECT_EQ(text.find(L'\t'), std::wstring::npos);
        EXPECT_NE(text.find(c.shown), std::wstring::npos) << rez::to_utf8(text.substr(0, 200));
        for (size_t i = 0; i < text.size(); ++i) {
            const bool high = IS_HIGH_SURROGATE(text[i]), low = IS_LOW_SURROGATE(text[i]);
            const bool paired = high && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]);
            ASSERT_FALSE((high && !paired) || (low && (i == 0 || !IS_HIGH_SURROGATE(text[i - 1])))) << "a lone half at " << i;
            if (paired) ++i;
        }
    }
}

// A folder of pictures that each take the imaging component a while: the list shows at once
// with the extension's icon, a real click on a row is taken while the thumbnails are made, and
// in the end every row shows its own thumbnail.
TEST(PreviewJob, ClicksReachTheListWhileThumbnailsAreMade) {
    qvltest::ScratchDir dir(L"thumbsclick");
    std::vector<uint8_t> png;
    ASSERT_TRUE(rez::read_file(qvltest::fixture(L"app\\thumbs\\large.png"), png));
    constexpr int kPictures = 8;
    for (int i = 0; i < kPictures; ++i)
        ASSERT_TRUE(qvltest::write_bytes(dir / (L"pic" + std::to_wstring(i) + L".png"), png.data(), png.size()));
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    ShowWindow(rezui::app.tree_view, SW_HIDE);
    rezui::open_local_folder(dir.path());
    ASSERT_TRUE(rezui::thumbnails_pending());
    const int third = row_named(L"pic2");
    ASSERT_GE(third, 0);
    ASSERT_TRUE(pump_each_until([&] { return click_row(third); }, 10000));
    ASSERT_TRUE(pump_each_until([&] { return row_selected(third); }));
    EXPECT_TRUE(rezui::thumbnails_pending()) << "the click was taken only once every thumbnail was made";

    ASSERT_TRUE(appprobe::wait_thumbnails());
    const int png_icon = rezui::icon_index(L"x.png", false, true);
    for (int i = 0; i < kPictures; ++i) {
        const std::wstring path = dir / (L"pic" + std::to_wstring(i) + L".png");
        SCOPED_TRACE(rez::to_utf8(path));
        ASSERT_EQ(rezui::thumb_cache.count(path), 1u);
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row_named(L"pic" + std::to_wstring(i));
        ASSERT_TRUE(SendMessageW(rezui::app.list_view, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(item.iImage, rezui::thumb_cache[path]);
        EXPECT_NE(item.iImage, png_icon);
    }
    EXPECT_TRUE(row_selected(third));
}

// A second Enter on another entry while the huge picture is still read or decoded: the later
// entry shows, the picture never does (not decoded at all when it was superseded before its
// decoding began).
TEST(PreviewJob, ForegroundEnterOnALaterEntryWinsOverAHugePicture) {
    for (PreviewStep held : {PreviewStep::kPreviewRead, PreviewStep::kPreviewDecoding}) {
        SCOPED_TRACE(held == PreviewStep::kPreviewRead ? "superseded before decoding" : "superseded while decoding");
        StepRecorder steps;
        steps.hold("HUGE.png", held);
        h4test::MainWindow w;
        ASSERT_NO_FATAL_FAILURE(open_huge(w));
        ASSERT_NO_FATAL_FAILURE(enter_on(w, L"HUGE"));
        ASSERT_TRUE(steps.wait_for("HUGE.png", held));
        ASSERT_NO_FATAL_FAILURE(enter_on(w, L"NOTE"));
        steps.release();
        ASSERT_TRUE(appprobe::wait_preview());
        ASSERT_TRUE(steps.wait_for("HUGE.png", PreviewStep::kPreviewDropped));
        h4test::pump();

        EXPECT_EQ(preview_text(), L"note text");
        EXPECT_EQ(preview_tab_title(), L"NOTE.txt");
        EXPECT_FALSE(rezui::preview_is_image);
        EXPECT_EQ(rezui::preview_bitmap, nullptr);
        EXPECT_FALSE(h4test::log_has(L"Decode: HUGE.png"));
        EXPECT_TRUE(steps.saw("NOTE.txt", PreviewStep::kPreviewHandedBack));
        EXPECT_EQ(steps.saw("HUGE.png", PreviewStep::kPreviewDecoding), held == PreviewStep::kPreviewDecoding);
    }
}

// Another archive, the local-folder view or the window's end while the picture is decoded:
// its preview is dropped and nothing of it shows; a new window previews as before.
TEST(PreviewJob, LeavingTheArchiveOrClosingTheWindowDropsAPreviewUnderWay) {
    qvltest::ScratchDir dir(L"previewleave");
    const struct {
        const char* what;
        std::function<void(h4test::MainWindow&)> leave;
    } cases[] = {
        {"another archive", [](h4test::MainWindow&) {
             ASSERT_TRUE(h4test::open_and_wait(qvltest::fixture(L"app\\preview\\engine.rez")));
         }},
        {"local folder", [&dir](h4test::MainWindow&) { rezui::open_local_folder(dir.path()); }},
        {"window closed", [](h4test::MainWindow& w) { DestroyWindow(w.hwnd()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepRecorder steps;
        steps.hold("HUGE.png", PreviewStep::kPreviewDecoding);
        {
            h4test::MainWindow w;
            ASSERT_NO_FATAL_FAILURE(open_huge(w));
            ASSERT_TRUE(h4test::select_first_row_named(L"HUGE"));
            w.notify_list(NM_DBLCLK);
            ASSERT_TRUE(steps.wait_for("HUGE.png", PreviewStep::kPreviewDecoding));
            ASSERT_NO_FATAL_FAILURE(c.leave(w));
            EXPECT_FALSE(rezui::preview_pending());
            steps.release();
            ASSERT_TRUE(steps.wait_for("HUGE.png", PreviewStep::kPreviewDropped));
            h4test::pump();
            EXPECT_FALSE(h4test::log_has(L"Decode: HUGE.png"));
            EXPECT_EQ(rezui::preview_bitmap, nullptr);
            if (IsWindow(w.hwnd())) {
                EXPECT_EQ(preview_tab_title(), L"预览");
                EXPECT_NE(preview_text(), rezui::kPreviewWaitingText);
            }
        }
        h4test::MainWindow again;
        ASSERT_NO_FATAL_FAILURE(open_huge(again));
        ASSERT_TRUE(h4test::select_first_row_named(L"NOTE"));
        again.notify_list(NM_DBLCLK);
        ASSERT_TRUE(appprobe::wait_preview());
        EXPECT_EQ(preview_text(), L"note text");
    }
}

}  // namespace
