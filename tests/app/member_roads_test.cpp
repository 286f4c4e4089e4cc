// The roads that write or read ZIP and 7z members, with members the in-memory readers cannot
// take. A member larger than a whole decode may hold (the limit lowered here to 1 MiB, so the
// fixtures stay small) is written and checked on every road that streams it: 全部解压 (the
// road of the wizard and of the pack dialog's extraction), 解压选中 and drag-out, the
// conversion's source and 测试. The roads that decode a member whole in memory (a preview, an
// edit) refuse it by its size, before decoding anything. The search window looks through REZ
// archives only, so its 解包 never reads a ZIP or 7z member.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/common/window_helpers.h"
#include "app/operations/extraction/entry_extract.h"
#include "app/operations/open_save/rez_jobs.h"
#include "archive/archive_kind.h"
#include "archive/codecs/lzma.h"
#include "archive/extract/member_extract.h"
#include "zip_7z_test_support.h"

namespace {

using namespace zjtest;

struct LoweredWholeDecodeLimit {
    explicit LoweredWholeDecodeLimit(uint64_t limit) { rez::set_whole_decode_limit_for_tests(limit); }
    ~LoweredWholeDecodeLimit() { rez::set_whole_decode_limit_for_tests(rez::kMaxDecodedSize); }
};

struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Case {
    std::wstring archive;
    std::vector<Member> members;       // files checked on every road
    std::vector<std::wstring> refused;  // what a whole read of each member says
};

void expect_files(const std::wstring& folder, const std::vector<Member>& members) {
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(bytes_of(folder + L"\\" + rez::from_utf8(m.name)) == m.bytes);
    }
}

std::vector<Case> cases(const qvltest::ScratchDir& dir) {
    auto seven = [](const wchar_t* name) { return bytes_of(qvltest::fixture(std::wstring(L"sevenzip\\") + name)); };
    std::vector<Case> out;
    // One solid LZMA2 folder of over 3 MiB: a 3 MiB file, and small ones beside it.
    out.push_back({qvltest::fixture(L"sevenzip\\window_lzma2.7z"),
                   {{"random3m.bin", seven(L"random3m.bin")}, {"small.txt", seven(L"small.txt")},
                    {"mixed.bin", seven(L"mixed.bin")}},
                   {L"条目过大，无法在此解压: random3m.bin", L"条目所在的压缩块过大，无法在此解压: small.txt",
                    L"条目所在的压缩块过大，无法在此解压: mixed.bin"}});
    // The same behind Copy steps, which pass it on without a buffer of their own.
    out.push_back({qvltest::fixture(L"sevenzip\\chain_lzma.7z"),
                   {{"random3m.bin", seven(L"random3m.bin")}, {"small.txt", seven(L"small.txt")},
                    {"mixed.bin", seven(L"mixed.bin")}},
                   {L"条目过大，无法在此解压: random3m.bin", L"条目所在的压缩块过大，无法在此解压: small.txt",
                    L"条目所在的压缩块过大，无法在此解压: mixed.bin"}});
    // The Deflate coder behind a Copy step, read through its window as LZMA is.
    out.push_back({qvltest::fixture(L"sevenzip\\chain_deflate.7z"),
                   {{"random3m.bin", seven(L"random3m.bin")}, {"small.txt", seven(L"small.txt")},
                    {"mixed.bin", seven(L"mixed.bin")}},
                   {L"条目过大，无法在此解压: random3m.bin", L"条目所在的压缩块过大，无法在此解压: small.txt",
                    L"条目所在的压缩块过大，无法在此解压: mixed.bin"}});
    // A Deflate member of over 1 MiB.
    const std::vector<uint8_t> plain = bytes_of(qvltest::fixture(L"zip\\deflate_mixed.bin"));
    const std::vector<uint8_t> raw = bytes_of(qvltest::fixture(L"zip\\deflate_mixed.l6.raw"));
    const std::vector<uint8_t> zip = zip_of_deflated("big.bin", raw, plain);
    qvltest::write_bytes(dir / L"deflated.zip", zip.data(), zip.size());
    out.push_back({dir / L"deflated.zip", {{"big.bin", plain}}, {L"条目过大，无法在此解压: big.bin"}});
    return out;
}

TEST(LargeMembers, StreamedOnEveryRoadAndRefusedOnlyWhereDecodedWhole) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"largeroads");
    const LoweredWholeDecodeLimit lowered(uint64_t{1} << 20);
    int n = 0;
    for (const Case& c : cases(dir)) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        ASSERT_GT(c.members[0].bytes.size(), rez::whole_decode_limit());
        const std::wstring out = dir / std::to_wstring(n++);
        ASSERT_TRUE(open_and_wait(c.archive));
        h4test::boxes.clear();

        // Decoded whole: refused by its size, the member named.
        for (size_t i = 0; i < c.members.size(); ++i) {
            rez::ArchiveMember member{c.archive, c.members[i].name, rez::archive_kind_of(c.archive) == "zip"};
            std::vector<uint8_t> bytes;
            std::wstring err;
            EXPECT_FALSE(rez::extract_archive_entry(member, bytes, err));
            EXPECT_EQ(err.rfind(c.refused[i], 0), 0u) << rez::to_utf8(err);
        }

        // 全部解压.
        h4test::folder_answers = {out + L"\\all"};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        EXPECT_TRUE(h4test::boxes.empty());
        expect_files(out + L"\\all", c.members);

        // 解压选中 and drag-out: the chosen rows of the open archive.
        std::vector<rezui::EntryKey> keys;
        for (const Member& m : c.members) keys.push_back({rez::from_utf8(m.name), rez::EntryKind::file});
        const rez::ExtractRecord chosen = rezui::extract_chosen_entries(keys, out + L"\\chosen", {});
        EXPECT_TRUE(chosen.complete()) << rez::to_utf8(rez::extract_summary(chosen));
        expect_files(out + L"\\chosen", c.members);

        // The search window is not offered: none of its roads reads these members.
        EXPECT_FALSE(rezui::can_search());

        // The conversion's source.
        std::wstring err;
        EXPECT_TRUE(rez::extract_archive_to_dir(c.archive, out + L"\\convert", err, {}, {})) << rez::to_utf8(err);
        expect_files(out + L"\\convert", c.members);

        // 测试: every member read through and its CRC checked.
        w.command(IDM_TEST);
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].caption, L"测试结果");
        EXPECT_NE(h4test::boxes[0].text.find(L"失败: 0 项"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        h4test::boxes.clear();
    }
}

// A member whose 7z folder holds a filter, or whose ZIP method, this reader lacks is kept out
// alone: the members after it are still written, and the job names the one refused with
// what was written, on 全部解压, on 解压选中 (and drag-out) and in 测试.
TEST(UnreadableMembers, AreNamedAndTheOthersWritten) {
    struct Case {
        const wchar_t* archive;  // in the archive library's fixtures
        std::vector<std::wstring> written;
        std::wstring refused, why;
    };
    const Case cases[] = {
        {L"sevenzip\\delta_beside.7z", {L"a.txt", L"small.txt"}, L"mixed.bin", L"不支持的 7z 压缩方法: Delta"},
        {L"zip\\bzip2_between.zip", {L"a.txt", L"c.txt"}, L"b.bin", L"不支持的 ZIP 压缩方法: BZip2 (12)"},
    };
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"unreadable");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        const std::wstring out = dir / std::to_wstring(n++);
        auto expect_written = [&c](const std::wstring& folder) {
            for (const std::wstring& name : c.written) EXPECT_TRUE(rez::file_exists(folder + L"\\" + name)) << rez::to_utf8(name);
            EXPECT_FALSE(rez::file_exists(folder + L"\\" + c.refused));
        };
        const std::wstring named = c.why + L"，未解压 1 项: " + c.refused;
        ASSERT_TRUE(open_and_wait(qvltest::fixture(c.archive)));
        h4test::boxes.clear();

        h4test::folder_answers = {out + L"\\all"};
        w.command(IDM_EXTRACT_ALL);
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_EQ(h4test::boxes[0].caption, L"操作失败");
        EXPECT_EQ(h4test::boxes[0].text, named + L"（已解压 2 / 3 个文件）");
        expect_written(out + L"\\all");
        h4test::boxes.clear();

        std::vector<rezui::EntryKey> keys;
        for (const std::wstring& name : c.written) keys.push_back({name, rez::EntryKind::file});
        keys.insert(keys.begin() + 1, {c.refused, rez::EntryKind::file});
        const rez::ExtractRecord chosen = rezui::extract_chosen_entries(keys, out + L"\\chosen", {});
        EXPECT_EQ(chosen.files_done(), 2u);
        EXPECT_EQ(rezui::all_failures_text(chosen), named);
        EXPECT_EQ(rez::extract_summary(chosen), L"解压未全部完成：" + named + L"（已解压 2 / 3 个文件）");
        expect_written(out + L"\\chosen");

        w.command(IDM_TEST);
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_NE(h4test::boxes[0].text.find(L"通过: 2 项\n失败: 1 项"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        EXPECT_NE(h4test::boxes[0].text.find(c.why), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        h4test::boxes.clear();
    }
}

// Two members of one name in a ZIP and in one solid 7z folder: each road that reads members
// through the open archive takes each as itself, never the first of the name twice. 测试
// passes both; the open archive's own extraction (the road of 解压选中 and drag-out) writes
// both, the later numbered; 另存为 a REZ copies each into its own entry; a whole read of
// each (查看 and the preview) has its own bytes.
TEST(MembersOfOneName, AreEachReadAsThemselves) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"samenames");
    int n = 0;
    for (const wchar_t* archive : {L"zip\\same_names.zip", L"zip\\same_names.7z"}) {
        SCOPED_TRACE(rez::to_utf8(archive));
        ASSERT_TRUE(open_and_wait(qvltest::fixture(archive)));
        h4test::boxes.clear();

        w.command(IDM_TEST);
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(h4test::boxes.size(), 1u);
        EXPECT_NE(h4test::boxes[0].text.find(L"失败: 0 项"), std::wstring::npos) << rez::to_utf8(h4test::boxes[0].text);
        h4test::boxes.clear();

        const std::wstring out = dir / std::to_wstring(n++);
        rez::ExtractRecord record;
        EXPECT_TRUE(rezui::app.archive.extract("", out, {}, record)) << rez::to_utf8(rez::extract_summary(record));
        const std::map<std::string, std::string> files = qvltest::files_below(out);
        auto written = [&files](const std::string& name) {
            const auto found = files.find(name);
            return found == files.end() ? std::string("(not written)") : found->second;
        };
        EXPECT_EQ(written("same.txt"), "first");
        EXPECT_EQ(written("same (2).txt"), "second");

        // The bytes of each member of the name, as a whole read of its entry gives them.
        auto read_each = [](const rez::RezFile& model) {
            std::vector<std::string> each;
            for (const rez::Entry& e : model.root.children) {
                if (rez::to_lower_ascii(e.name).rfind("same", 0) != 0) continue;
                std::vector<uint8_t> data;
                std::wstring err;
                EXPECT_TRUE(model.read_entry_data(e, data, err)) << rez::to_utf8(err);
                each.emplace_back(data.begin(), data.end());
            }
            return each;
        };
        EXPECT_EQ(read_each(rezui::app.archive), (std::vector<std::string>{"first", "second"}));

        const std::wstring saved = out + L".rez";
        rezui::start_save(saved);
        ASSERT_TRUE(wait_idle());
        EXPECT_TRUE(h4test::boxes.empty()) << rez::to_utf8(h4test::boxes.empty() ? L"" : h4test::boxes[0].text);
        h4test::boxes.clear();
        rez::RezFile reread;
        std::wstring err;
        ASSERT_TRUE(rez::RezFile::open(saved, reread, err)) << rez::to_utf8(err);
        EXPECT_EQ(read_each(reread), (std::vector<std::string>{"first", "second"}));
    }
}

}  // namespace
