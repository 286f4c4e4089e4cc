// Archives from other systems through the real main window: names written on Linux and macOS
// and members without a name are listed, tested and extracted alike, and a piece of a split
// archive opened from the menu, a drop or a second start is named for what it is (or opened as
// the archive it holds whole).
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <functional>
#include <cstdint>
#include <map>
#include <string>

#include "app/main_window/main_window.h"
#include "app/main_window/messages.h"
#include "zip_7z_test_support.h"

namespace {

using namespace zjtest;
using Files = std::map<std::string, std::string>;

std::wstring zfx(const std::wstring& name) { return qvltest::fixture(L"zip\\" + name); }

// Every file of the open archive's model, by its path as listed ('/' separated).
void model_files(const rez::Entry& e, const std::string& parent, std::map<std::string, bool>& out) {
    for (const rez::Entry& c : e.children) {
        const std::string path = parent.empty() ? c.name_with_ext() : parent + "/" + c.name_with_ext();
        if (c.is_dir) model_files(c, path, out);
        else out[path] = true;
    }
}

const h4test::Box* box_captioned(const std::wstring& caption) {
    for (const h4test::Box& b : h4test::boxes)
        if (b.caption == caption) return &b;
    return nullptr;
}

TEST(ForeignArchives, NamesAreListedTestedAndExtractedAlike) {
    qvltest::ScratchDir dir(L"foreign");
    const std::string chinese = rez::to_utf8(L"模组/说明.txt"), japanese = rez::to_utf8(L"日本語/テスト.txt");
    const Files utf8 = {{chinese, chinese}, {japanese, japanese}, {"plain.txt", "plain.txt"}};
    const struct {
        const wchar_t* archive;
        Files files;
    } cases[] = {
        {L"host3_utf8.zip", utf8},
        {L"host19_utf8.zip", utf8},
        {L"host11_gbk.zip", {{chinese, chinese}, {rez::to_utf8(L"压缩包.txt"), rez::to_utf8(L"压缩包.txt")}}},
        {L"unix_zip_utf8.zip", {{chinese, rez::to_utf8(L"你好\n")}, {japanese, "konnichiwa\n"}}},
        {L"nameless.7z", {{"nameless", "from standard input\n"}}},
        {L"nameless_clash.zip",
         {{"Nameless_Clash/inner.txt", "inside\n"}, {"nameless_clash (2)", "first\n"}, {"nameless_clash (3)", "second\n"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        h4test::MainWindow w;
        ASSERT_TRUE(open_and_wait(zfx(c.archive)));
        std::map<std::string, bool> listed, expected;
        model_files(rezui::app.archive.root, "", listed);
        for (const auto& [name, text] : c.files) expected[name] = true;
        EXPECT_EQ(listed, expected);

        w.command(IDM_TEST);
        ASSERT_TRUE(wait_idle());
        const h4test::Box* tested = box_captioned(L"测试结果");
        ASSERT_NE(tested, nullptr);
        EXPECT_NE(tested->text.find(L"通过: " + std::to_wstring(c.files.size()) + L" 项\n失败: 0 项\n"),
                  std::wstring::npos)
            << rez::to_utf8(tested->text);
        h4test::boxes.clear();

        const std::wstring target = dir / (L"all" + std::to_wstring(++n));
        h4test::folder_answers = {target};
        h4test::click_toolbar(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(qvltest::files_below(target), c.files);
        h4test::boxes.clear();
    }
}

// The central records of a ZIP as stored: name bytes, general flags and the "made by" host.
struct StoredName {
    std::string name;
    uint16_t flags;
    uint8_t host;
    bool operator==(const StoredName&) const = default;
};
std::vector<StoredName> stored_names(const std::wstring& path) {
    const std::vector<uint8_t> d = qvltest::bytes_of(path);
    std::vector<StoredName> out;
    size_t end = d.size() >= 22 ? d.size() - 22 : 0;
    while (end > 0 && !(d[end] == 'P' && d[end + 1] == 'K' && d[end + 2] == 5 && d[end + 3] == 6)) --end;
    size_t pos = rez::load_u32le(d.data() + end + 16);
    const size_t count = d[end + 10] | (d[end + 11] << 8);
    for (size_t i = 0; i < count && pos + 46 <= d.size(); ++i) {
        const uint8_t* r = d.data() + pos;
        const size_t name = r[28] | (r[29] << 8), extra = r[30] | (r[31] << 8), comment = r[32] | (r[33] << 8);
        out.push_back({std::string(r + 46, r + 46 + name), static_cast<uint16_t>(r[8] | (r[9] << 8)), r[5]});
        pos += 46 + name + extra + comment;
    }
    return out;
}

// Deleting a member of a ZIP made on Unix rewrites it with the others' stored names, flags and
// host as they were, so it lists as before.
TEST(ForeignArchives, ARewriteKeepsTheStoredNamesOfMembersItKeeps) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"foreignkeep");
    const std::wstring path = dir / L"h.zip";
    ASSERT_TRUE(CopyFileW(zfx(L"host3_utf8.zip").c_str(), path.c_str(), FALSE));
    std::vector<StoredName> before = stored_names(path);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_TRUE(open_and_wait(path));
    ASSERT_TRUE(h4test::select_first_row_named(L"plain"));
    h4test::box_answer = IDYES;
    w.command(IDM_REMOVE);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(log_has(L"归档已更新: " + path)) << rez::to_utf8(h4test::log_text());
    before.pop_back();
    EXPECT_EQ(stored_names(path), before);
    std::map<std::string, bool> listed;
    model_files(rezui::app.archive.root, "", listed);
    EXPECT_EQ(listed, (std::map<std::string, bool>{{rez::to_utf8(L"模组/说明.txt"), true},
                                                   {rez::to_utf8(L"日本語/テスト.txt"), true}}));
}

// A drop of one file from Explorer onto the list, as a DROPFILES block.
void drop_on_list(HWND window, const std::wstring& path) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t));
    ASSERT_NE(block, nullptr);
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    RECT r{};
    GetWindowRect(rezui::app.list_view, &r);
    header->pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(window, &header->pt);
    header->fWide = TRUE;
    std::memcpy(header + 1, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

// Every road that opens a file: the menu's open, the command line (a double click in
// Explorer), a drop on the window, and the path a second start hands over (a double click
// while the program runs). A piece is
// refused naming what it is; a piece that is a whole archive opens as one and passes the test.
// One test case per road.
struct OpenRoad {
    const char* id;
    std::function<void(h4test::MainWindow&, const std::wstring&)> open;
};

const std::vector<OpenRoad>& open_roads() {
    static const std::vector<OpenRoad> roads = {
        {"Menu",
         [](h4test::MainWindow& w, const std::wstring& path) {
             h4test::open_answer = path;
             w.command(IDM_OPEN);
         }},
        {"CommandLine", [](h4test::MainWindow&, const std::wstring& path) { rezui::open_named_path(path); }},
        {"Drop", [](h4test::MainWindow& w, const std::wstring& path) { drop_on_list(w.hwnd(), path); }},
        {"HandOver",
         [](h4test::MainWindow& w, const std::wstring& path) {
             h4test::send_copydata(w.hwnd(), rezui::COPYDATA_OPEN, path);
         }},
    };
    return roads;
}

class ForeignArchivesRoad : public ::testing::TestWithParam<size_t> {};

TEST_P(ForeignArchivesRoad, APieceIsNamedAndAWholeOneOpens) {
    qvltest::ScratchDir dir(L"pieces");
    const auto& open = open_roads()[GetParam()].open;
    const struct {
        const wchar_t* piece;
        const wchar_t* message;  // empty: opened whole
    } pieces[] = {
        {L"split7.7z.002", L"这是分卷 7z 压缩包中的一卷（第 2 卷），分卷压缩包无法读取"},
        {L"splitz.zip.001", L"这是分卷 ZIP 压缩包中的一卷（第 1 卷），分卷压缩包无法读取"},
        {L"infozip.z01", L"这是分卷 ZIP 压缩包中的一卷（第 1 卷），分卷压缩包无法读取"},
        {L"whole7.7z.001", L""},
        {L"wholez.zip.001", L""},
    };
    {
        for (const auto& p : pieces) {
            SCOPED_TRACE(rez::to_utf8(p.piece));
            h4test::MainWindow w;
            const std::wstring path = zfx(L"pieces\\" + std::wstring(p.piece));
            open(w, path);
            ASSERT_TRUE(wait_idle());
            if (*p.message) {
                EXPECT_FALSE(rezui::app.archive_loaded);
                const h4test::Box* failed = box_captioned(L"操作失败");
                ASSERT_NE(failed, nullptr);
                EXPECT_EQ(failed->text.rfind(p.message, 0), 0u) << rez::to_utf8(failed->text);
                continue;
            }
            ASSERT_TRUE(rezui::app.archive_loaded);
            EXPECT_EQ(rezui::app.archive.path, path);
            std::map<std::string, bool> listed;
            model_files(rezui::app.archive.root, "", listed);
            EXPECT_EQ(listed, (std::map<std::string, bool>{{"small.txt", true}}));
            w.command(IDM_TEST);
            ASSERT_TRUE(wait_idle());
            const h4test::Box* tested = box_captioned(L"测试结果");
            ASSERT_NE(tested, nullptr);
            EXPECT_NE(tested->text.find(L"通过: 1 项\n失败: 0 项\n"), std::wstring::npos) << rez::to_utf8(tested->text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Every, ForeignArchivesRoad, ::testing::Range(size_t{0}, open_roads().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return open_roads()[info.param].id; });

}  // namespace
