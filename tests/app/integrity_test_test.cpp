// The integrity test (command 2080) through the real main window: a sound archive passes, a
// damaged one names its first failure, and the Pause and Stop buttons take real clicks while
// the test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/job_chunk.h"
#include "archive/zip/zip_writer.h"
#include "crafted_archives.h"
#include "stop_clicks.h"
#include "zip_7z_test_support.h"

namespace {

using namespace zjtest;

const h4test::Box* result_box() {
    for (const h4test::Box& b : h4test::boxes)
        if (b.caption == L"测试结果") return &b;
    return nullptr;
}

// The status bar's first two parts as they are when the result box comes up.
struct StatusAtResult {
    static inline std::wstring part0, part1;
    static inline int (*next)(HWND, const std::wstring&, const std::wstring&, UINT) = nullptr;
    static int box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
        if (caption == L"测试结果") {
            part0 = h4test::status_part(0);
            part1 = h4test::status_part(1);
        }
        return next(owner, text, caption, flags);
    }
};

TEST(IntegrityTest, ASoundArchivePasses) {
    h4test::MainWindow w;
    StatusAtResult::next = rezui::ui_seams.message_box;
    rezui::ui_seams.message_box = StatusAtResult::box;
    ASSERT_TRUE(open_and_wait(fx(L"selftest\\engine.rez")));
    w.command(IDM_TEST);
    ASSERT_TRUE(wait_idle());
    const h4test::Box* box = result_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->flags & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_NE(box->text.find(L"失败: 0 项\n"), std::wstring::npos) << box->text;
    EXPECT_NE(box->text.find(L"✓ 所有资源均能正常读取。"), std::wstring::npos);
    EXPECT_TRUE(log_has(L"=== 开始测试 REZ 完整性: " + fx(L"selftest\\engine.rez") + L" ==="));
    EXPECT_TRUE(log_has(L"测试完成：全部通过 (2 项, "));
    // While the result box is up, the status bar tells the result once, in the log's words.
    EXPECT_EQ(StatusAtResult::part0.rfind(L"测试完成：全部通过 (2 项, ", 0), 0u) << rez::to_utf8(StatusAtResult::part0);
    EXPECT_EQ(StatusAtResult::part1, L"") << rez::to_utf8(StatusAtResult::part1);
}

// The test says which format it tests: REZ, ZIP or 7z.
TEST(IntegrityTest, TheLogNamesTheFormatTested) {
    struct Case {
        std::wstring archive;
        const wchar_t* format;
    };
    const Case cases[] = {
        {fx(L"selftest\\engine.rez"), L"REZ"},
        {fx(L"members.zip"), L"ZIP"},
        {qvltest::fixture(L"sevenzip\\lzma2.7z"), L"7z"},
    };
    h4test::MainWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        ASSERT_TRUE(open_and_wait(c.archive));
        w.command(IDM_TEST);
        ASSERT_TRUE(wait_idle());
        ASSERT_NE(result_box(), nullptr);
        EXPECT_TRUE(log_has(L"=== 开始测试 " + std::wstring(c.format) + L" 完整性: " + c.archive + L" ==="))
            << rez::to_utf8(h4test::log_text());
        h4test::boxes.clear();
    }
}

TEST(IntegrityTest, ADamagedArchiveNamesItsFirstFailure) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"zjdamaged");
    const std::wstring path = copy_fixture(dir, L"members.zip", L"m.zip");
    std::vector<uint8_t> bytes = bytes_of(path);
    const std::string stored = "c text";
    auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end());
    ASSERT_NE(at, bytes.end());
    at[2] = 'C';  // the stored bytes no longer match their checksum
    ASSERT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
    ASSERT_TRUE(open_and_wait(path));
    w.command(IDM_TEST);
    ASSERT_TRUE(wait_idle());
    const h4test::Box* box = result_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->flags & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_NE(box->text.find(L"通过: 2 项\n失败: 1 项\n"), std::wstring::npos) << box->text;
    EXPECT_NE(box->text.find(L"首条错误: 读取失败: a\\b\\c.txt  ("), std::wstring::npos) << box->text;
}

// A 7z whose header holds streams information that describes nothing is damage, not an
// empty archive: it does not open, so the test has nothing to call sound (the listing and
// both extraction roads refuse it too, sevenzip_reader_test.cpp).
TEST(IntegrityTest, ADamagedEmptyLooking7zIsNeverCalledSound) {
    h4test::MainWindow w;
    const std::wstring path = qvltest::fixture(L"sevenzip\\empty_substreams.7z");
    EXPECT_FALSE(open_and_wait(path));
    w.command(IDM_TEST);
    ASSERT_TRUE(wait_idle());
    for (const h4test::Box& b : h4test::boxes)
        EXPECT_EQ(b.text.find(L"所有资源均能正常读取"), std::wstring::npos) << b.text;
}

// The bytes to change: the one place where text lies in a file.
void change_byte_of(const std::wstring& path, const std::string& text) {
    std::vector<uint8_t> bytes = bytes_of(path);
    auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    ASSERT_NE(at, bytes.end()) << text;
    ASSERT_EQ(std::search(at + 1, bytes.end(), text.begin(), text.end()), bytes.end()) << text;
    at[0] ^= 0x20;
    ASSERT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
}

// Opens the archive, runs the test on it and gives its result box (null when none came).
const h4test::Box* test_result_of(h4test::MainWindow& w, const std::wstring& path) {
    if (!open_and_wait(path)) return nullptr;
    w.command(IDM_TEST);
    if (!wait_idle()) return nullptr;
    return result_box();
}

// Every file record a save writes notes the MD5 of its data: a changed byte is damage, though
// the read itself goes through.
TEST(IntegrityTest, ARezWhoseDataNoLongerMatchesItsRecordedDigestFails) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"itdigest");
    rez::RezFile model;
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"}) {
        ASSERT_TRUE(write_text(dir / rez::from_utf8(name), std::string("content of ") + name));
        std::string added;
        ASSERT_TRUE(model.add_file("", dir / rez::from_utf8(name), added));
    }
    std::wstring err;
    ASSERT_TRUE(model.save(dir / L"d.rez", err)) << rez::to_utf8(err);
    change_byte_of(dir / L"d.rez", "content of beta");
    const h4test::Box* box = test_result_of(w, dir / L"d.rez");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->flags & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_NE(box->text.find(L"通过: 2 项\n失败: 1 项\n"), std::wstring::npos) << box->text;
    const std::wstring named = L"读取失败: beta  (数据已损坏：与记录的 MD5 摘要不符)";
    EXPECT_NE(box->text.find(L"首条错误: " + named), std::wstring::npos) << box->text;
    EXPECT_TRUE(log_has(named));
}

// Two failed members that share a stem: the box names the first by its full name, and the log
// holds a line for each, as the box's "详见日志" promises.
TEST(IntegrityTest, EveryFailedMemberIsLoggedByItsFullName) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"itnames");
    const std::vector<rez::ArchiveItem> items = {{"alpha.bin", {'a', 'l', 'p', 'h', 'a', ' ', 'b', 'i', 'n'}},
                                                 {"alpha.txt", {'a', 'l', 'p', 'h', 'a', ' ', 't', 'x', 't'}},
                                                 {"beta.txt", {'b', 'e', 't', 'a'}}};
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(dir / L"n.zip", rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    change_byte_of(dir / L"n.zip", "alpha bin");
    change_byte_of(dir / L"n.zip", "alpha txt");
    const h4test::Box* box = test_result_of(w, dir / L"n.zip");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->text.find(L"通过: 1 项\n失败: 2 项\n"), std::wstring::npos) << box->text;
    EXPECT_NE(box->text.find(L"首条错误: 读取失败: alpha.bin  ("), std::wstring::npos) << box->text;
    EXPECT_TRUE(log_has(L"读取失败: alpha.bin  (ZIP CRC 校验失败)"));
    EXPECT_TRUE(log_has(L"读取失败: alpha.txt  (ZIP CRC 校验失败)"));
}

// A member whose name begins with a NUL byte, its data damaged: its row, the test's box and
// log name it as extraction writes it ("_lead.txt"), the cause and the counts after it kept.
TEST(IntegrityTest, ANameLedByANulIsShownAsExtractionWritesIt) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"itnul");
    const std::vector<uint8_t> bytes =
        qvltest::crafted_zip({{std::string("\0lead.txt", 9), "lead text"}, {"after.txt", "after"}});
    ASSERT_TRUE(qvltest::write_bytes(dir / L"led.zip", bytes.data(), bytes.size()));
    change_byte_of(dir / L"led.zip", "lead text");
    const h4test::Box* box = test_result_of(w, dir / L"led.zip");
    ASSERT_NE(box, nullptr);
    std::vector<std::wstring> rows;
    for (int i = 0; i < ListView_GetItemCount(rezui::app.list_view); ++i)
        rows.push_back(appprobe::item_text(i));
    EXPECT_NE(std::find(rows.begin(), rows.end(), L"_lead.txt"), rows.end())
        << rez::to_utf8(rows.empty() ? L"" : rows[0]);
    EXPECT_NE(box->text.find(L"通过: 1 项\n失败: 1 项\n"), std::wstring::npos) << box->text;
    EXPECT_NE(box->text.find(L"首条错误: 读取失败: _lead.txt  (ZIP CRC 校验失败)"), std::wstring::npos)
        << box->text;
    EXPECT_EQ(box->text.find(L'\0'), std::wstring::npos);
    EXPECT_TRUE(log_has(L"测试完成：通过 1 / 失败 1  首条错误: 读取失败: _lead.txt  (ZIP CRC 校验失败)"));
}

// A 7z member of more than 4 GiB (one LZMA2 member of 4.10 GiB zeros, tests/archive/
// sevenzip_fixtures.sh): its row gives its whole size, and the test reads it whole and passes.
TEST(IntegrityTest, AMemberOfMoreThan4GiBIsListedAndTestedWhole) {
    h4test::MainWindow w;
    const h4test::Box* box = test_result_of(w, qvltest::fixture(L"sevenzip\\big_member.7z"));
    const std::wstring log = h4test::log_text();
    ASSERT_NE(box, nullptr) << (h4test::boxes.empty() ? std::string("no box")
                                                      : rez::to_utf8(h4test::boxes.back().caption + L": " +
                                                                     h4test::boxes.back().text))
                            << "\n" << rez::to_utf8(log.substr(log.size() > 1000 ? log.size() - 1000 : 0));
    int row = 0;
    while (row < ListView_GetItemCount(rezui::app.list_view) && appprobe::item_text(row) != L"big.bin") ++row;
    ASSERT_LT(row, ListView_GetItemCount(rezui::app.list_view));
    EXPECT_EQ(appprobe::item_text(row, 3), L"4.10 GB");
    EXPECT_EQ(box->flags & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION)) << box->text;
    EXPECT_NE(box->text.find(L"通过: 1 项\n失败: 0 项\n总字节: 4.10 GB\n"), std::wstring::npos) << box->text;
}

// A member large enough to be read in pieces, one byte of it changed: the checksum taken over
// the pieces as they went by finds it, after the last of them.
TEST(IntegrityTest, ALargeMemberWithAChangedByteFails) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"itlarge");
    const struct {
        const wchar_t* fixture;
        std::wstring cause;
    } cases[] = {{L"large_stored.zip", L"ZIP CRC 校验失败"}, {L"large_copy.7z", L"7z 子流 CRC 校验失败: large.txt"}};
    for (const auto& [fixture, cause] : cases) {
        SCOPED_TRACE(rez::to_utf8(fixture));
        h4test::boxes.clear();
        const std::wstring path = copy_fixture(dir, fixture, fixture);
        change_byte_of(path, "the one line to damage");
        const h4test::Box* box = test_result_of(w, path);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->flags & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_NE(box->text.find(L"通过: 0 项\n失败: 1 项\n"), std::wstring::npos) << rez::to_utf8(box->text);
        EXPECT_NE(box->text.find(L"首条错误: 读取失败: large.txt  (" + cause + L")"), std::wstring::npos)
            << rez::to_utf8(box->text);
    }
}

// Pause, then Stop, clicked from a timer, so that the clicks come from within whatever loop
// pumps messages while the test runs.
struct Clicker {
    static inline bool paused_seen = false;
    static inline bool stop_clicked = false;
    static inline DWORD paused_at = 0;
    static inline std::wstring paused_text;  // the progress line while paused
    static void CALLBACK tick(HWND, UINT, UINT_PTR id, DWORD) {
        if (!rezui::app.busy) {
            KillTimer(nullptr, id);
            return;
        }
        if (!paused_seen) {
            if (rezui::app.paused.load()) {
                paused_seen = true;
                paused_at = GetTickCount();
            } else {
                qvltest::mouse_click(rezui::app.pause_button);
            }
            return;
        }
        // Paused for a while without the test ending: now stop it.
        if (paused_text.empty())
            paused_text = rezui::get_window_text(GetDlgItem(rezui::app.main_window, IDC_PROGRESS_TEXT));
        if (!stop_clicked && GetTickCount() - paused_at > 300) stop_clicked = qvltest::mouse_click(rezui::app.cancel_button);
    }
};

std::wstring large_entries_rez(const qvltest::ScratchDir& dir) {
    rez::RezFile model;
    std::vector<uint8_t> data(32u << 20);
    for (int i = 0; i < 8; ++i) {
        data[0] = static_cast<uint8_t>(i);
        const std::wstring file = dir / (L"part" + std::to_wstring(i) + L".bin");
        EXPECT_TRUE(qvltest::write_bytes(file, data.data(), data.size()));
        std::string added;
        EXPECT_TRUE(model.add_file("", file, added));
    }
    std::wstring err;
    EXPECT_TRUE(model.save(dir / L"large.rez", err)) << rez::to_utf8(err);
    return dir / L"large.rez";
}

TEST(IntegrityTest, PauseAndStopTakeClicksWhileTheTestRuns) {
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOWNORMAL);
    SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    rezui::raise_window(w.hwnd());
    // Few but large entries: reading each takes a while, so the test is still running when
    // the clicks arrive, and it looks at Pause and Stop between two entries.
    qvltest::ScratchDir dir(L"itclicks");
    ASSERT_TRUE(open_and_wait(large_entries_rez(dir)));
    Clicker::paused_seen = Clicker::stop_clicked = false;
    Clicker::paused_text.clear();
    // However fast the entries are read, the test goes slowly inside them until the pause is
    // handled, so that it is still running when the clicks arrive on a loaded machine.
    const stopclick::SlowInsideAFile slow(0, [] { return rezui::app.paused.load() || rezui::app.cancel.load(); });
    w.command(IDM_TEST);
    // The first click goes in at once: a test of this archive may take only a few ticks.
    Clicker::tick(nullptr, 0, SetTimer(nullptr, 0, 10, Clicker::tick), 0);
    ASSERT_TRUE(wait_idle());
    h4test::pump(100);
    EXPECT_TRUE(Clicker::paused_seen);
    // The window says the job is paused, before what it was doing.
    EXPECT_EQ(Clicker::paused_text.rfind(L"已暂停", 0), 0u) << rez::to_utf8(Clicker::paused_text);
    EXPECT_TRUE(Clicker::stop_clicked);
    // Stopped: no summary (the run may have been stopped while still collecting, which logs
    // nothing, or between two entries, which logs the counts so far).
    EXPECT_EQ(result_box(), nullptr);
    EXPECT_FALSE(log_has(L"测试完成"));
}

// One large entry of each kind (a REZ entry read back, a ZIP and a 7z member decoded): the bar
// follows its bytes under a line that names it, a real click on 暂停 holds the bar inside it,
// and 停止 ends the test there without a result.
TEST(IntegrityTest, ClicksOnPauseAndStopActInsideOneLargeEntry) {
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOWNORMAL);
    SetWindowPos(w.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    rezui::raise_window(w.hwnd());
    qvltest::ScratchDir dir(L"itbig");
    ASSERT_TRUE(qvltest::make_sized_file(dir / L"big.bin", uint64_t{96} << 20));
    {
        rez::RezFile model;
        std::string added;
        ASSERT_TRUE(model.add_file("", dir / L"big.bin", added));
        std::wstring err;
        ASSERT_TRUE(model.save(dir / L"big.rez", err)) << rez::to_utf8(err);
    }
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    const auto bar = [] { return static_cast<int>(SendMessageW(rezui::app.progress_bar, PBM_GETPOS, 0, 0)); };
    // Lower-cased: the archive may keep names upper-cased.
    const auto line = [] {
        std::wstring text = rezui::get_window_text(GetDlgItem(rezui::app.main_window, IDC_PROGRESS_TEXT));
        for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
        return text;
    };
    // Small chunks: the entry is many steps long. From a tenth of it on the test goes slowly
    // until the pause is handled, so however fast the entry is read or decoded the bar is
    // caught inside it and the clicks land there; then it runs at its own pace again.
    rez::set_job_chunk_bytes(1024);
    for (const std::wstring& archive : {dir / L"big.rez", fx(L"big_member.zip"), fx(L"big_member.7z")}) {
        SCOPED_TRACE(rez::to_utf8(archive));
        SetWindowTextW(rezui::app.log_box, L"");  // each case reads the lines of its own run
        h4test::boxes.clear();
        ASSERT_TRUE(open_and_wait(archive));
        const stopclick::SlowInsideAFile slow((uint64_t{96} << 20) / 10,
                                              [] { return rezui::app.paused.load() || rezui::app.cancel.load(); });
        w.command(IDM_TEST);
        ASSERT_TRUE(h4test::pump_until(
            [&] { return !rezui::app.busy || (bar() > 5 && line().find(L"big.bin") != std::wstring::npos); }, 120000));
        ASSERT_TRUE(rezui::app.busy) << "the test ended before its bar moved inside the entry: "
                                     << rez::to_utf8(h4test::log_text());
        EXPECT_EQ(line(), L"正在测试 (1/1): big.bin");
        ASSERT_TRUE(qvltest::mouse_click(rezui::app.pause_button));
        ASSERT_TRUE(h4test::pump_until([] { return rezui::app.paused.load(); }));
        // Reports already under way land; then the bar stands while the test is paused.
        h4test::pump(300);
        const int paused_at = bar();
        h4test::pump(800);
        EXPECT_EQ(bar(), paused_at);
        EXPECT_TRUE(rezui::app.busy);
        EXPECT_LT(paused_at, 100);
        ASSERT_TRUE(qvltest::mouse_click(rezui::app.cancel_button));
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(result_box(), nullptr);
        EXPECT_FALSE(log_has(L"测试完成"));
        EXPECT_TRUE(log_has(L"测试已取消: 0 通过, 0 失败"));
    }
}

}  // namespace
