// Member reading by listed name and whole-archive extraction of 7z, ZIP and REZ archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "archive/extract/member_extract.h"
#include "archive/archive_write.h"
#include "archive/codecs/password.h"
#include "archive/extract/entry_check.h"
#include "archive/place/disk_stamp.h"
#include "archive/place/replace_file.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "case_twins.h"
#include "crafted_archives.h"
#include "test_support.h"

namespace {

std::wstring fx(const std::wstring& name) { return qvltest::fixture(L"sevenzip\\" + name); }

std::string slurp(const std::wstring& path) {
    std::vector<uint8_t> d;
    if (!rez::read_file(path, d)) return "<missing>";
    return std::string(d.begin(), d.end());
}

bool is_dir(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(MemberExtract, WholeSevenZipArchiveWithFoldersEmptyFilesAndCjkNames) {
    for (const wchar_t* name : {L"lzma2.7z", L"aes_data.7z"}) {
        rez::set_current_password(L"Secret1");
        qvltest::ScratchDir dir(L"mx7z");
        const std::wstring target = dir / L"out";
        std::vector<int> percents;
        std::wstring err;
        const bool ok = rez::extract_archive_to_dir(fx(name), target, err, {},
                                                    [&](int p, const std::wstring&) { percents.push_back(p); });
        rez::set_current_password(L"");
        ASSERT_TRUE(ok) << rez::to_utf8(err);
        EXPECT_EQ(slurp(target + L"\\a.txt"), "first file\n");
        EXPECT_EQ(slurp(target + L"\\sub\\deeper\\n.txt"), "nested\n");
        EXPECT_EQ(slurp(target + L"\\sub\\mixed.bin"), slurp(fx(L"mixed.bin")));
        EXPECT_EQ(slurp(target + L"\\empty.txt"), "");
        EXPECT_EQ(slurp(target + L"\\中文目录\\文件.txt"), "汉字内容\n");
        EXPECT_TRUE(is_dir(target + L"\\emptydir"));
        ASSERT_EQ(percents.size(), 5u);
        EXPECT_EQ(percents.back(), 100);
    }
}

// Archives that other writers make: each extracts whole into exactly the files and folders
// that 7z and unzip make of it.
TEST(MemberExtract, ArchivesFromOtherWritersExtractWhole) {
    struct Case {
        const wchar_t* archive;
        std::vector<std::pair<std::wstring, std::string>> files;
        std::vector<std::wstring> dirs;
    };
    const std::string parts = slurp(fx(L"lzma2_parts.bin"));
    const Case cases[] = {
        {L"empty.7z", {}, {}},
        {L"empty_id_copy.7z", {{L"other.txt", "written by another tool\n"}}, {}},
        // LZMA2 that starts afresh part way, decoded in parts; its files cross the parts.
        {L"lzma2_parts.7z",
         {{L"part0.bin", parts.substr(0, 1000000)},
          {L"part1.bin", parts.substr(1000000, 900000)},
          {L"part2.bin", parts.substr(1900000, 1)},
          {L"part3.bin", parts.substr(1900001, 1200000)},
          {L"part4.bin", parts.substr(3100001)}},
         {}},
        // Folders marked by the MS-DOS folder attribute only; a Unix member and one that
        // holds bytes stay files whatever their attribute says.
        {L"..\\zip\\dos_folders.zip",
         {{L"Docs\\readme.txt", "inside\n"},
          {L"Ntfs\\n.txt", "ntfs\n"},
          {L"unix-file", "a unix file\n"},
          {L"sized", "not empty\n"}},
         {L"Docs", L"Empty", L"Ntfs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        qvltest::ScratchDir dir(L"mxother");
        const std::wstring target = dir / L"out";
        std::wstring err;
        ASSERT_TRUE(rez::extract_archive_to_dir(fx(c.archive), target, err, {}, {})) << rez::to_utf8(err);
        std::vector<std::wstring> expected_top;
        for (const auto& [name, text] : c.files) {
            EXPECT_EQ(slurp(target + L"\\" + name), text) << rez::to_utf8(name);
            expected_top.push_back(name.substr(0, name.find(L'\\')));
        }
        for (const std::wstring& d : c.dirs) {
            EXPECT_TRUE(is_dir(target + L"\\" + d)) << rez::to_utf8(d);
            expected_top.push_back(d.substr(0, d.find(L'\\')));
        }
        std::sort(expected_top.begin(), expected_top.end());
        expected_top.erase(std::unique(expected_top.begin(), expected_top.end()), expected_top.end());
        EXPECT_EQ(qvltest::folder_names(target), expected_top);
    }
}

// Another program holds the archive open for writing (a download still running, an editor):
// extraction and a rewrite's source read it all the same, mapped beside the writer rather
// than read whole into memory.
TEST(MemberExtract, AnArchiveAnotherProgramHoldsOpenForWritingIsStillRead) {
    const struct {
        const wchar_t* archive;
        const wchar_t* file;
        std::string text;
    } cases[] = {
        {L"..\\zip\\dos_folders.zip", L"Docs\\readme.txt", "inside\n"},
        {L"empty_id_copy.7z", L"other.txt", "written by another tool\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        qvltest::ScratchDir dir(L"mxheld");
        const std::wstring archive = dir / (std::wstring(L"held") + (std::wstring(c.archive).back() == L'p' ? L".zip" : L".7z"));
        ASSERT_TRUE(CopyFileW(fx(c.archive).c_str(), archive.c_str(), FALSE));
        rez::FileHandle writer(CreateFileW(archive.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(static_cast<bool>(writer));
        rez::MappedFile mapped;
        std::span<const uint8_t> bytes;
        ASSERT_TRUE(rez::map_file(archive, mapped, bytes));
        EXPECT_TRUE(mapped.beside_writers());
        const std::wstring target = dir / L"out";
        std::wstring err;
        ASSERT_TRUE(rez::extract_archive_to_dir(archive, target, err, {}, {})) << rez::to_utf8(err);
        EXPECT_EQ(slurp(target + L"\\" + c.file), c.text);
        rez::RewriteSource source;
        ASSERT_TRUE(source.open(archive));
        ASSERT_EQ(source.size(), bytes.size());
        std::vector<uint8_t> head(bytes.size());
        ASSERT_TRUE(source.read(0, head.size(), head.data()));
        EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    }
}

// Central records by the thousand naming one empty local record are empty members, each read
// in one pass over one listing. A member that takes bytes from the archive looks at the disk
// first (an archive replaced since it was listed is read no further); an empty one takes
// nothing and costs no look, so the disk's work follows the bytes read, not the records.
TEST(MemberExtract, EmptyMembersOfOneRecordCostNoLookAtTheDiskEach) {
    qvltest::ScratchDir dir(L"mxempty");
    const std::wstring path = dir / L"empty_many.zip";
    const std::vector<uint8_t> bytes = qvltest::crafted_zip({{"empty", ""}, {"after.txt", "after"}}, 1000);
    ASSERT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::zip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(entries.size(), 1002u);
    auto stamp = std::make_shared<rez::DiskStamp>();
    ASSERT_TRUE(rez::take_disk_stamp(path, *stamp));
    rez::MemberStream stream;
    std::string got;
    const rez::ExtractSink keep = [&got](const uint8_t* data, size_t n) {
        got.append(reinterpret_cast<const char*>(data), n);
        return true;
    };
    const auto member = [&](size_t i) { return rez::ArchiveMember{path, entries[i].name, true, i, {}, stamp}; };
    size_t after = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == "after.txt") after = i;
    ASSERT_TRUE(stream.read(member(after), keep, err)) << rez::to_utf8(err);
    EXPECT_EQ(got, "after");
    // Moved away on disk: the member with bytes is refused, the empty ones read without a look.
    ASSERT_TRUE(MoveFileW(path.c_str(), (dir / L"moved.zip").c_str()));
    got.clear();
    for (size_t i = 0; i < entries.size(); ++i)
        if (i != after) EXPECT_TRUE(stream.read(member(i), keep, err)) << i << ": " << rez::to_utf8(err);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(stream.read(member(after), keep, err));
    EXPECT_EQ(err, rez::kMissingOutsideText);
}

// The entries of a REZ checked in turn, as 测试 does, share one open of the archive: an empty
// entry takes nothing from it and costs no look at the disk, one with bytes is refused once
// the archive is no longer where it was read from.
TEST(MemberExtract, RezEntriesCheckedInTurnShareOneOpenOfTheArchive) {
    qvltest::ScratchDir dir(L"mxrezheld");
    ASSERT_TRUE(qvltest::write_text(dir / L"full.txt", "full"));
    ASSERT_TRUE(qvltest::write_text(dir / L"empty.txt", ""));
    rez::RezFile made;
    std::string added;
    ASSERT_TRUE(made.add_file("", dir / L"full.txt", added));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(made.add_file("", dir / L"empty.txt", "e" + std::to_string(i) + ".txt", added));
    std::wstring err;
    const std::wstring path = dir / L"x.rez";
    ASSERT_TRUE(made.save(path, err)) << rez::to_utf8(err);
    rez::RezFile archive;
    ASSERT_TRUE(rez::RezFile::open(path, archive, err)) << rez::to_utf8(err);
    const rez::Entry* full = nullptr;
    std::vector<const rez::Entry*> empty;
    for (const rez::Entry& e : archive.root.children) {
        if (e.size)
            full = &e;
        else
            empty.push_back(&e);
    }
    ASSERT_TRUE(full);
    ASSERT_EQ(empty.size(), 50u);
    rez::MemberStream held;
    EXPECT_EQ(rez::check_entry_data(archive, *full, held, err, {}), rez::EntryCheck::passed) << rez::to_utf8(err);
    ASSERT_TRUE(MoveFileW(path.c_str(), (dir / L"moved.rez").c_str()));
    for (const rez::Entry* e : empty)
        EXPECT_EQ(rez::check_entry_data(archive, *e, held, err, {}), rez::EntryCheck::passed) << rez::to_utf8(err);
    EXPECT_EQ(rez::check_entry_data(archive, *full, held, err, {}), rez::EntryCheck::failed);
    EXPECT_EQ(err, rez::kMissingOutsideText);
}

TEST(MemberExtract, ZipByUpperCaseExtensionLogsEachFile) {
    qvltest::ScratchDir dir(L"mxzip");
    const std::wstring source = dir / L"ARCHIVE.ZIP";
    ASSERT_TRUE(CopyFileW(fx(L"member\\three.zip").c_str(), source.c_str(), FALSE));
    std::vector<std::pair<int, std::wstring>> logged;
    std::wstring err;
    int asked = 0;
    ASSERT_TRUE(rez::extract_archive_to_dir(
        source, dir / L"out\\deeper", err, [&](int, const std::wstring&) { return ++asked > 0; },
        [&](int p, const std::wstring& t) { logged.emplace_back(p, t); }))
        << rez::to_utf8(err);
    // Asked as each file starts and once it is whole; the log names each file once, with the
    // share of the bytes written.
    EXPECT_EQ(asked, 6);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].second, L"a.txt");
    EXPECT_EQ(logged[1].second, L"sub\\b.txt");
    EXPECT_EQ(logged[2].second, L"c.txt");
    EXPECT_LT(logged[0].first, logged[1].first);
    EXPECT_LT(logged[1].first, logged[2].first);
    EXPECT_EQ(logged[2].first, 100);
    EXPECT_EQ(slurp(dir / L"out\\deeper\\sub\\b.txt"), "two\n");
}

TEST(MemberExtract, CancelUnsupportedAndUnsafePaths) {
    qvltest::ScratchDir dir(L"mxbad");
    std::wstring err;
    EXPECT_FALSE(rez::extract_archive_to_dir(fx(L"member\\three.zip"), dir / L"c", err,
                                             [](int, const std::wstring&) { return false; }, {}));
    EXPECT_EQ(err, L"操作已取消");
    EXPECT_FALSE(rez::file_exists(dir / L"c\\a.txt"));

    EXPECT_FALSE(rez::extract_archive_to_dir(fx(L"small.txt"), dir / L"u", err, {}, {}));
    EXPECT_EQ(err, L"不支持的源格式");
    EXPECT_TRUE(is_dir(dir / L"u"));

    // An escaping entry is skipped; those after it are still written, and the run fails.
    EXPECT_FALSE(rez::extract_archive_to_dir(fx(L"member\\parent.zip"), dir / L"p\\in", err, {}, {}));
    EXPECT_EQ(err, L"条目路径不安全，已拒绝 1 项，其余条目已解压: ../evil.txt");
    EXPECT_EQ(slurp(dir / L"p\\in\\good.txt"), "good\n");
    EXPECT_FALSE(rez::file_exists(dir / L"p\\evil.txt"));
    EXPECT_EQ(slurp(dir / L"p\\in\\after.txt"), "after\n");
    // Absolute and drive paths are made relative to the target; a parent step is refused.
    const struct {
        const wchar_t* archive;
        const wchar_t* written;  // null: refused
    } rooted[] = {{L"absolute.zip", L"abs.txt"},
                  {L"backslash.zip", L"abs.txt"},
                  {L"drive.zip", L"C_\\drive.txt"},
                  {L"inner_parent.zip", nullptr}};
    for (const auto& c : rooted) {
        qvltest::ScratchDir::remove_tree(dir / L"x");
        const bool ok = rez::extract_archive_to_dir(fx(std::wstring(L"member\\") + c.archive), dir / L"x", err, {}, {});
        EXPECT_EQ(ok, c.written != nullptr) << rez::to_utf8(c.archive);
        if (c.written) {
            EXPECT_EQ(slurp(dir / L"x\\" + c.written), "x") << rez::to_utf8(c.archive);
        } else {
            // Nothing else was written: the text does not say the rest was.
            EXPECT_EQ(err, L"条目路径不安全，已拒绝 1 项: a/../../x.txt");
        }
    }
    EXPECT_FALSE(rez::file_exists(dir / L"x.txt"));
    // A damaged archive keeps its reader's message.
    EXPECT_FALSE(rez::extract_archive_to_dir(fx(L"multivol.7z.001"), dir / L"m", err, {}, {}));
    EXPECT_FALSE(rez::extract_archive_to_dir(dir / L"nothing.7z", dir / L"m", err, {}, {}));
    EXPECT_EQ(err, L"无法读取 7z 文件");
}

// Member names (also in odd_names.zip of the fixture script; a trailing "/" is a folder) and
// where whole-archive extraction puts them; null: skipped as escaping the target.
const struct {
    const char* name;
    const wchar_t* written;
} kOddNames[] = {
    {"good.txt", L"good.txt"},       {"a:b.txt", L"a_b.txt"},           {"CON", L"_CON"},
    {"sub/nul.txt", L"sub\\_nul.txt"}, {"Com1 .x", L"_Com1 .x"},          {"/abs.txt", L"abs.txt"},
    {"C:/drive.txt", L"C_\\drive.txt"}, {"../evil.txt", nullptr},          {"x/../../y", nullptr},
    {"...", nullptr},                {"d/. ./f.txt", nullptr},           {"aux/", L"_aux"},
    {"../up/", nullptr},             {"keep/", L"keep"},                {"prn.d/in.txt", L"_prn.d\\in.txt"},
};

TEST(MemberExtract, OddNamesAreSanitisedAndOnlyEscapingOnesSkipped) {
    qvltest::ScratchDir dir(L"mxodd");
    // No peer tool writes such names into a 7z: our own writer makes that copy of the table.
    std::vector<rez::ArchiveItem> items;
    for (const auto& c : kOddNames) {
        const std::string n = c.name;
        const std::string content = n.back() == '/' ? "" : "<" + n + ">";
        items.push_back({n, std::vector<uint8_t>(content.begin(), content.end())});
    }
    std::wstring err;
    ASSERT_TRUE(rez::sevenzip_create(dir / L"odd.7z", rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);

    for (const std::wstring& source : {fx(L"member\\odd_names.zip"), dir / L"odd.7z"}) {
        SCOPED_TRACE(rez::to_utf8(source));
        const std::wstring target = dir / L"box\\in";
        std::vector<std::wstring> logged;
        EXPECT_FALSE(rez::extract_archive_to_dir(source, target, err, {},
                                                 [&](int, const std::wstring& t) { logged.push_back(t); }));
        // The 7z listing drops a folder's trailing "/".
        EXPECT_EQ(err.rfind(L"条目路径不安全，已拒绝 5 项，其余条目已解压: ../evil.txt、x/../../y、...、d/. ./f.txt、../up", 0),
                  0u)
            << rez::to_utf8(err);
        for (const auto& c : kOddNames) {
            std::string name = c.name;
            const bool folder = name.back() == '/';
            if (!c.written) {
                if (folder) name.pop_back();
                const std::wstring line = L"条目路径不安全，已拒绝: " + rez::from_utf8(name);
                EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                                        [&](const std::wstring& t) { return t.rfind(line, 0) == 0; }))
                    << name;
            } else if (folder) {
                EXPECT_TRUE(is_dir(target + L"\\" + c.written)) << name;
            } else {
                EXPECT_EQ(slurp(target + L"\\" + c.written), "<" + name + ">") << name;
            }
        }
        EXPECT_EQ(qvltest::folder_names(target), (std::vector<std::wstring>{L"C_", L"_CON", L"_Com1 .x", L"_aux", L"_prn.d", L"a_b.txt",
                                                               L"abs.txt", L"good.txt", L"keep", L"sub"}));
        // Nothing beside the target or above it.
        EXPECT_EQ(qvltest::folder_names(dir / L"box"), (std::vector<std::wstring>{L"in"}));
        EXPECT_EQ(qvltest::folder_names(dir.path()), (std::vector<std::wstring>{L"box", L"odd.7z"}));
        qvltest::ScratchDir::remove_tree(dir / L"box");
    }
}

TEST(MemberExtract, MembersAreFoundByExactName) {
    std::vector<uint8_t> out;
    std::wstring err;
    rez::ArchiveMember m{fx(L"member\\case.zip"), "Name.txt", true};
    ASSERT_TRUE(rez::extract_archive_entry(m, out, err)) << rez::to_utf8(err);
    EXPECT_EQ(std::string(out.begin(), out.end()), "upper\n");
    m.member_name = "name.txt";
    ASSERT_TRUE(rez::extract_archive_entry(m, out, err));
    EXPECT_EQ(std::string(out.begin(), out.end()), "lower\n");
    m = {fx(L"member\\three.zip"), "sub\\b.txt", true};
    EXPECT_FALSE(rez::extract_archive_entry(m, out, err));
    EXPECT_EQ(err, L"ZIP 中未找到条目: sub\\b.txt");
    m.member_name = "sub/b.txt";
    ASSERT_TRUE(rez::extract_archive_entry(m, out, err));
    EXPECT_EQ(std::string(out.begin(), out.end()), "two\n");

    m = {fx(L"lzma_enc.7z"), "中文目录/文件.txt", false};
    ASSERT_TRUE(rez::extract_archive_entry(m, out, err)) << rez::to_utf8(err);
    EXPECT_EQ(std::string(out.begin(), out.end()), "汉字内容\n");
    m.member_name = "EMPTY.TXT";
    EXPECT_FALSE(rez::extract_archive_entry(m, out, err));
    EXPECT_EQ(err, L"7z 中未找到条目: EMPTY.TXT");
    m.member_name = "empty.txt";
    ASSERT_TRUE(rez::extract_archive_entry(m, out, err));
    EXPECT_TRUE(out.empty());
}

TEST(MemberExtract, RezArchiveGoesThroughTheRezExtraction) {
    qvltest::ScratchDir dir(L"mxrez");
    const std::string text = "rez payload\n";
    ASSERT_TRUE(qvltest::write_bytes(dir / L"data.txt", reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    rez::RezFile archive;
    std::string entry_path;
    ASSERT_TRUE(archive.add_file("", dir / L"data.txt", entry_path));
    std::wstring err;
    ASSERT_TRUE(archive.save(dir / L"pack.rez", err)) << rez::to_utf8(err);
    int logs = 0, progresses = 0;
    ASSERT_TRUE(rez::extract_archive_to_dir(dir / L"pack.rez", dir / L"out", err,
                                            [&](int, const std::wstring&) { return ++progresses > 0; },
                                            [&](int, const std::wstring&) { ++logs; }))
        << rez::to_utf8(err);
    // One log line for its one file, as every archive's extraction logs; progress asked as
    // the file starts and once it is whole.
    EXPECT_EQ(logs, 1);
    EXPECT_EQ(progresses, 2);
    EXPECT_EQ(slurp(dir / L"out\\data.txt"), text);
}

}  // namespace

// Members whose names are equal but for case (made on a case-sensitive disk by the fixture
// script) are one file in a Windows folder, as are names equal but for the dots and spaces
// ending them, a folder "dir." beside "dir", two members of one name and two nameless ones:
// every one is written, the later ones under a number no other member holds, the folder
// twins' files side by side in one folder, and the note says why and which were renamed.
// REZ slots ignore ASCII case only, so it holds Cyrillic twins.
TEST(MemberExtract, NamesEqualButForCaseAreAllKeptTheLaterNumbered) {
    qvltest::ScratchDir dir(L"mxtwins");
    const std::wstring rez_path = dir / L"twins.rez", windows_rez = dir / L"windows.rez";
    ASSERT_NO_FATAL_FAILURE(qvltest::make_cyrillic_twins_rez(rez_path));
    ASSERT_NO_FATAL_FAILURE(qvltest::make_windows_twins_rez(windows_rez));
    const std::map<std::string, std::string>& all = qvltest::case_twins_extracted();
    const std::wstring& case_note = qvltest::case_twins_note;
    const struct {
        std::wstring archive;
        std::map<std::string, std::string> expected;
        std::wstring note;
    } cases[] = {
        {qvltest::fixture(L"zip\\case_twins.zip"), all, case_note},
        {qvltest::fixture(L"zip\\case_twins.7z"), all, case_note},
        {rez_path,
         {{"ПРИВЕТ.txt", "upper cyrillic"}, {"привет (2).txt", "lower cyrillic"}},
         L"名称仅大小写不同，1 个文件已编号存入: “привет.txt” → привет (2).txt"},
        {qvltest::fixture(L"zip\\windows_twins.zip"), qvltest::windows_twins_extracted(), qvltest::windows_twins_note},
        {qvltest::fixture(L"zip\\windows_twins.7z"), qvltest::windows_twins_extracted(), qvltest::windows_twins_note},
        {qvltest::fixture(L"zip\\same_names.zip"), qvltest::same_names_extracted(), qvltest::same_names_note},
        {windows_rez, qvltest::windows_twins_rez_extracted(), qvltest::windows_twins_rez_note},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        const std::wstring target = dir / (L"out" + std::to_wstring(++n));
        std::wstring err, note;
        ASSERT_TRUE(rez::extract_archive_to_dir(c.archive, target, err, {}, {}, &note)) << rez::to_utf8(err);
        EXPECT_EQ(qvltest::files_below(target), c.expected);
        EXPECT_EQ(note, c.note);
    }
}

// A file of the user's holds the name of a folder of the archive: it stays as it was, the
// members below that folder are not written and the result names the folder and each of
// them; the other members are written.
TEST(MemberExtract, AFileHoldingAFoldersNameIsKeptAndTheMembersBelowAreNamed) {
    qvltest::ScratchDir dir(L"mxblocked");
    const std::wstring windows_rez = dir / L"windows.rez";
    ASSERT_NO_FATAL_FAILURE(qvltest::make_windows_twins_rez(windows_rez));
    const std::map<std::string, std::string> dups = {
        {"dir", "the user's file"}, {"dup.txt", "plain"}, {"dup (2).txt", "dot"}, {"dup (3).txt", "space"}};
    const struct {
        std::wstring archive;
        std::map<std::string, std::string> expected;
        std::wstring members;
    } cases[] = {
        {qvltest::fixture(L"zip\\windows_twins.zip"), dups, L"dir./inner.txt、dir/inner.txt"},
        {qvltest::fixture(L"zip\\windows_twins.7z"), dups, L"dir./inner.txt、dir/inner.txt"},
        {windows_rez,
         {{"dir", "the user's file"},
          {"dup.txt", "<dup>"},
          {"dup (2).txt", "<dup.txt.>"},
          {"dup (3).txt", "<dup.txt >"},
          {"same.txt", "<same>"},
          {"same (2).txt", "<same>"},
          {"unnamed", "<>"},
          {"unnamed (2)", "<>"}},
         L"dir.\\f.txt、dir\\f.txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        const std::wstring target = dir / (L"out" + std::to_wstring(++n));
        ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
        ASSERT_TRUE(qvltest::write_text(target + L"\\dir", "the user's file"));
        std::wstring err;
        EXPECT_FALSE(rez::extract_archive_to_dir(c.archive, target, err, {}, {}));
        EXPECT_EQ(err, L"无法创建目录: " + target + L"\\dir（已有同名文件），2 个文件未解压: " + c.members);
        EXPECT_EQ(qvltest::files_below(target), c.expected);
    }
}

namespace {

// Members without a name are listed under the archive's file name without its extension,
// numbered where a member at the top of the archive has that name or a second one has none;
// each is read back by that name and extracted under it.
TEST(MemberExtract, NamelessMembersTakeTheArchivesNameEverywhere) {
    qvltest::ScratchDir dir(L"mxnameless");
    const std::wstring chinese = dir / L"模组.7z";
    ASSERT_TRUE(CopyFileW(qvltest::fixture(L"zip\\nameless.7z").c_str(), chinese.c_str(), FALSE));
    using Files = std::map<std::string, std::string>;
    const struct {
        std::wstring archive;
        bool is_zip;
        Files expected;  // listed file names and contents, as extracted
    } cases[] = {
        {qvltest::fixture(L"zip\\nameless.7z"), false, {{"nameless", "from standard input\n"}}},
        {chinese, false, {{rez::to_utf8(L"模组"), "from standard input\n"}}},
        {qvltest::fixture(L"zip\\nameless_clash.zip"),
         true,
         {{"Nameless_Clash/inner.txt", "inside\n"}, {"nameless_clash (2)", "first\n"}, {"nameless_clash (3)", "second\n"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        Files listed;
        std::vector<std::string> names;
        std::wstring comment, err;
        if (c.is_zip) {
            std::vector<rez::ZipEntry> entries;
            ASSERT_TRUE(rez::zip_list_entries(c.archive, entries, comment, err)) << rez::to_utf8(err);
            for (const auto& e : entries) names.push_back(e.name);
        } else {
            std::vector<rez::SevenZipEntry> entries;
            ASSERT_TRUE(rez::sevenzip_list_entries(c.archive, entries, comment, err)) << rez::to_utf8(err);
            for (const auto& e : entries) names.push_back(e.name);
        }
        for (const std::string& name : names) {
            std::vector<uint8_t> data;
            EXPECT_TRUE(rez::extract_archive_entry(rez::ArchiveMember{c.archive, name, c.is_zip}, data, err))
                << name << " " << rez::to_utf8(err);
            listed[name] = std::string(data.begin(), data.end());
        }
        EXPECT_EQ(listed, c.expected);
        const std::wstring target = dir / (L"out" + std::to_wstring(++n));
        ASSERT_TRUE(rez::extract_archive_to_dir(c.archive, target, err, {}, {})) << rez::to_utf8(err);
        EXPECT_EQ(qvltest::files_below(target), c.expected);
    }
}

// Extraction replaces a file of the user's under a member's name and says so in the run's
// record, whichever way the file is written (a small one straight, a large one beside and
// moved over): each replaced member is marked, counted and named in the texts every road
// builds from the record; a file written where nothing was is not.
TEST(MemberExtract, FilesOfTheUsersThatARunReplacesAreCountedAndNamed) {
    qvltest::ScratchDir dir(L"mxreplaced");
    const std::string large(static_cast<size_t>(rez::kExtractInPlaceLimit) + 100, 'L');
    const std::vector<rez::ArchiveItem> items = {{"small.txt", {'s'}},
                                                 {"large.bin", std::vector<uint8_t>(large.begin(), large.end())},
                                                 {"fresh.txt", {'f'}}};
    const std::wstring target = dir / L"out";
    std::wstring err;
    ASSERT_TRUE(rez::sevenzip_create(dir / L"a.7z", rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    CreateDirectoryW(target.c_str(), nullptr);
    for (const wchar_t* name : {L"small.txt", L"large.bin"})
        ASSERT_TRUE(qvltest::write_text(target + L"\\" + name, "the user's"));
    rez::ExtractRecord record;
    ASSERT_TRUE(rez::extract_archive(dir / L"a.7z", target, {}, record)) << rez::to_utf8(rez::extract_error_of(record));
    EXPECT_EQ(qvltest::read_text(target + L"\\small.txt"), "s");
    EXPECT_EQ(qvltest::read_text(target + L"\\large.bin"), large);
    struct Case {
        const wchar_t* member;
        bool replaced;
    } cases[] = {{L"small.txt", true}, {L"large.bin", true}, {L"fresh.txt", false}};
    ASSERT_EQ(record.members().size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.member));
        const rez::MemberRecord* r = nullptr;
        for (const rez::MemberRecord& m : record.members())
            if (m.member == c.member) r = &m;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->outcome, rez::MemberOutcome::written);
        EXPECT_EQ(r->replaced, c.replaced);
        EXPECT_EQ(rez::extract_member_told(*r), c.replaced);
        EXPECT_EQ(rez::extract_member_line(*r), L"✓ " + std::wstring(c.member) + (c.replaced ? L"（已替换已有文件）" : L""));
    }
    EXPECT_EQ(record.files_replaced(), 2u);
    EXPECT_EQ(rez::extract_replaced_text(record), L"已替换 2 个已有文件");
    EXPECT_EQ(rez::extract_replaced_lines(record),
              (std::vector<std::wstring>{L"已替换已有文件: " + target + L"\\small.txt",
                                         L"已替换已有文件: " + target + L"\\large.bin", L"已替换 2 个已有文件"}));
    EXPECT_EQ(rez::extract_summary(record), L"解压完成：已解压 3 / 3 个文件，已替换 2 个已有文件");

    // Into an empty folder nothing is replaced, and nothing is said of it.
    ASSERT_TRUE(rez::extract_archive(dir / L"a.7z", dir / L"empty", {}, record));
    EXPECT_EQ(record.files_replaced(), 0u);
    EXPECT_TRUE(rez::extract_replaced_lines(record).empty());
    EXPECT_EQ(rez::extract_summary(record), L"解压完成：已解压 3 / 3 个文件");
}

}  // namespace
