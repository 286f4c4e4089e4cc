// Saving: the written bytes, reading them back, progress, cancel, and the failures that
// must leave the old archive whole.
#include <gtest/gtest.h>

#include "archive/job_chunk.h"
#include "archive/rez/rez_model.h"
#include "archive/files/temp_note.h"
#include "rez_test_util.h"
#include "test_support.h"

using namespace reztest;

namespace {

struct Fixture : qvltest::ScratchDir {
    Fixture() : qvltest::ScratchDir(L"rezsave") {}
    std::wstring text(const std::wstring& name, const std::string& content) {
        write_text(*this / name, content);
        return *this / name;
    }
};

// Opens and loads every folder; fails the test on any error.
rez::RezFile reopen(const std::wstring& p) {
    rez::RezFile m;
    std::wstring err;
    EXPECT_TRUE(rez::RezFile::open(p, m, err)) << rez::to_utf8(err);
    std::wstring lerr;
    EXPECT_TRUE(m.load_all_directories(lerr));
    EXPECT_TRUE(lerr.empty()) << rez::to_utf8(lerr);
    return m;
}

std::string data_of(const rez::RezFile& m, const std::string& path) {
    const rez::Entry* e = m.find_entry_const(path);
    if (!e) return "<missing>";
    std::vector<uint8_t> b;
    std::wstring err;
    if (!m.read_entry_data(*e, b, err)) return "<error " + rez::to_utf8(err) + ">";
    return std::string(b.begin(), b.end());
}

TEST(RezSave, EmptyModel) {
    Fixture f;
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"e.rez", err)) << rez::to_utf8(err);
    const Bytes b = read(f / L"e.rez");
    ASSERT_EQ(b.size(), 168u);
    EXPECT_EQ(rez::load_u32le(&b[131]), 168u);
    EXPECT_EQ(rez::load_u32le(&b[135]), 0u);
    EXPECT_EQ(rez::load_u32le(&b[143]), 168u);
    EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 24), "RezMgr Version 1 Copyr");
    EXPECT_EQ(m.path, f / L"e.rez");
    EXPECT_FALSE(reztest::exists_any(rez::temp_name_beside(f / L"e.rez")));
    rez::RezFile back = reopen(f / L"e.rez");
    EXPECT_TRUE(back.root.children.empty());
}

TEST(RezSave, WriteAndReadBack) {
    Fixture f;
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"abc.txt", "abc"), out);
    m.add_file("Maps\\Level1", f.text(L"world.dat", "world data"), out);
    m.add_file("Maps", f.text(L"sprite.ABCDE", "five"), out);  // a type of five characters
    m.add_file("Maps", f.text(L"empty.bin", ""), out);
    m.create_directory("Empty", out);
    m.create_directory("Maps\\E", out);  // an empty folder with a short name
    m.comment = L"注释：第一行\r\nsecond line";
    m.user_title = "A title that is far longer than sixty bytes, so it must be cut at sixty";
    std::wstring err;
    const std::wstring target = f / L"out.rez";
    ASSERT_TRUE(m.save(target, err)) << rez::to_utf8(err);

    const rez::Entry* abc = m.find_entry("abc.txt");
    EXPECT_EQ(abc->pos, 168u);
    ASSERT_TRUE(abc->reserved.has_value());
    EXPECT_EQ(std::string(abc->reserved->begin(), abc->reserved->end()), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(m.find_entry("Maps\\Level1\\world.dat")->pos, 171u);  // the data follow one another

    const Bytes b = read(target);
    const std::string comment_utf8 = rez::to_utf8(m.comment);
    const size_t at = b.size() - comment_utf8.size() - 23;
    EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + 19), "REZ_COMMENT_SECTION");
    EXPECT_EQ(rez::load_u32le(&b[at + 19]), comment_utf8.size());
    EXPECT_EQ(b[at + 23], static_cast<uint8_t>(comment_utf8[0] ^ 0x6B));
    EXPECT_EQ(b[at + 24], static_cast<uint8_t>(comment_utf8[1] ^ 0x0E));

    rez::RezFile back = reopen(target);
    EXPECT_EQ(back.comment, m.comment);
    EXPECT_EQ(back.user_title, m.user_title.substr(0, 60));
    EXPECT_EQ(back.signature_text, m.signature_text);
    EXPECT_EQ(data_of(back, "abc.txt"), "abc");
    EXPECT_EQ(data_of(back, "maps\\level1\\WORLD.DAT"), "world data");
    EXPECT_EQ(data_of(back, "Maps\\sprite.abcd"), "five");
    EXPECT_EQ(back.find_entry("Maps\\sprite.abcd")->ext, "ABCD");
    EXPECT_EQ(data_of(back, "Maps\\empty.bin"), "");
    EXPECT_EQ(back.find_entry("abc.txt")->id, m.find_entry("abc.txt")->id);
    EXPECT_EQ(*back.find_entry("abc.txt")->reserved, *abc->reserved);
    EXPECT_TRUE(back.find_entry("Empty")->children.empty());
    EXPECT_TRUE(back.find_entry("Maps\\E")->is_dir);
    rez::Stats s = back.stats();
    EXPECT_EQ(s.files, 4u);
    EXPECT_EQ(s.dirs, 5u);

    // The saved model now describes the new file: an empty folder is not read from where
    // it was, and a second save, in place and from the archive's own bytes, keeps everything.
    EXPECT_TRUE(m.load_directory("Empty", err));
    EXPECT_TRUE(m.find_entry("Empty")->children.empty());
    back.comment.clear();
    ASSERT_TRUE(back.save(target, err)) << rez::to_utf8(err);
    rez::RezFile again = reopen(target);
    EXPECT_EQ(data_of(again, "maps\\level1\\world.dat"), "world data");
    EXPECT_EQ(data_of(again, "Maps\\sprite.abcd"), "five");
    EXPECT_TRUE(again.comment.empty());
    EXPECT_EQ(read(target).size(), b.size() - comment_utf8.size() - 23);
}

TEST(RezSave, ProgressSequenceAndCancel) {
    Fixture f;
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"a.txt", "a"), out);
    m.add_file("d", f.text(L"b.txt", "bb"), out);
    std::vector<int> pcts;
    bool after_load = false;
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"p.rez", err, [&](int p, const std::wstring& text) {
        if (text == L"正在初始化...") after_load = true;
        if (after_load) pcts.push_back(p);
        return true;
    }));
    // The data share of the bar follows the bytes: "a" is one of the three bytes.
    EXPECT_EQ(pcts, (std::vector<int>{0, 5, 10, 10, 30, 70, 85, 95, 100}));

    // Cancel in the data loop: no temporary file left, entries as they were, target untouched.
    const Bytes before = read(f / L"p.rez");
    rez::RezFile opened = reopen(f / L"p.rez");
    const rez::Entry snapshot = *opened.find_entry("d\\b.txt");
    std::string added;
    ASSERT_TRUE(opened.remove_entries("a.txt"));  // b.txt would move to offset 168
    opened.add_file("", f.text(L"c.txt", "ccc"), added);
    ASSERT_FALSE(opened.save(f / L"p.rez", err, [&](int, const std::wstring& text) {
        return text.find(L"(2/2)") == std::wstring::npos;
    }));
    EXPECT_EQ(err, L"操作已取消");
    EXPECT_FALSE(reztest::exists_any(rez::temp_name_beside(f / L"p.rez")));
    EXPECT_EQ(read(f / L"p.rez"), before);
    EXPECT_EQ(snapshot.pos, 169u);
    EXPECT_EQ(opened.find_entry("d\\b.txt")->pos, snapshot.pos);
    EXPECT_EQ(opened.find_entry("d\\b.txt")->reserved, snapshot.reserved);
    EXPECT_EQ(opened.find_entry("c.txt")->pos, 0u);
    EXPECT_EQ(opened.path, f / L"p.rez");
}

TEST(RezSave, VanishedDiskSourceFailsTheSave) {
    Fixture f;
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"keep.txt", "keep"), out);
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"v.rez", err));
    const Bytes before = read(f / L"v.rez");
    m.add_file("sub", f.text(L"gone.txt", "gone"), out);
    DeleteFileW((f / L"gone.txt").c_str());
    ASSERT_FALSE(m.save(f / L"v.rez", err));
    EXPECT_EQ(err, L"读取资源失败: sub\\gone.txt（无法读取文件 " + (f / L"gone.txt") + L"）");
    EXPECT_EQ(read(f / L"v.rez"), before);
    EXPECT_FALSE(reztest::exists_any(rez::temp_name_beside(f / L"v.rez")));
    // A file that a save already stored is taken from the archive once its disk copy is gone.
    m.remove_entries("sub");
    DeleteFileW((f / L"keep.txt").c_str());
    ASSERT_TRUE(m.save(f / L"v.rez", err)) << rez::to_utf8(err);
    EXPECT_EQ(data_of(reopen(f / L"v.rez"), "keep.txt"), "keep");
}

TEST(RezSave, UnreadableFolderRefusesTheSave) {
    // The root holds a folder whose block has a cut key list.
    const Bytes bad = file_record(168, 0, 1, 0, "k", 3, 1);
    const uint32_t root_len = static_cast<uint32_t>(dir_record(0, 0, "Bad").size());
    const uint32_t sub_pos = 168 + root_len;
    const Bytes file = cat({header(168, root_len), scramble(dir_record(sub_pos, static_cast<uint32_t>(bad.size()), "Bad"), 168),
                            scramble(bad, sub_pos)});
    Fixture f;
    write(f / L"bad.rez", file);
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(f / L"bad.rez", m, err));
    err.clear();
    ASSERT_FALSE(m.save(f / L"bad.rez", err));
    EXPECT_NE(err.find(L"REZ 文件条目的附加数据不完整（目录区已损坏）"), std::wstring::npos) << rez::to_utf8(err);
    EXPECT_EQ(read(f / L"bad.rez"), file);
    EXPECT_FALSE(reztest::exists_any(rez::temp_name_beside(f / L"bad.rez")));
}

TEST(RezSave, SameNamedSiblingsKeepTheirOwnData) {
    Fixture f;
    rez::RezFile m;
    rez::Entry a;
    a.name = "same";
    a.ext = "txt";
    a.id = 1;
    a.source_path = f.text(L"1.txt", "first");
    rez::Entry b = a;
    b.id = 2;
    b.source_path = f.text(L"2.txt", "second!");
    rez::Entry d;
    d.is_dir = true;
    d.name = "same";  // a folder named like a file without type
    rez::Entry c = a;
    c.ext.clear();
    c.id = 3;
    c.source_path = f.text(L"3.txt", "third");
    m.root.children = {a, b, d, c};
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"s.rez", err)) << rez::to_utf8(err);
    rez::RezFile back = reopen(f / L"s.rez");
    ASSERT_EQ(back.root.children.size(), 4u);
    std::vector<std::string> got;
    for (const rez::Entry& e : back.root.children) {
        std::vector<uint8_t> bytes;
        if (!e.is_dir && back.read_entry_data(e, bytes, err)) got.emplace_back(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second!", "third"}));
}

TEST(RezSave, EngineNamedTargetReadsBack) {
    Fixture f;
    rez::RezFile m;
    std::string out;
    m.add_file("Sub", f.text(L"x.dat", "xx"), out);
    m.create_directory("Q", out);   // a last folder with a one-letter name
    m.create_directory("Sub\\A", out);
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"engine.rez", err)) << rez::to_utf8(err);
    EXPECT_TRUE(m.engine_layout);
    rez::RezFile back = reopen(f / L"engine.rez");
    EXPECT_TRUE(back.engine_layout);
    EXPECT_EQ(data_of(back, "Sub\\x.dat"), "xx");
    EXPECT_NE(back.find_entry("Q"), nullptr);
    EXPECT_NE(back.find_entry("Sub\\A"), nullptr);
    // And from the engine layout to an ordinary name: the game layout.
    ASSERT_TRUE(back.save(f / L"game.rez", err));
    EXPECT_FALSE(back.engine_layout);
    EXPECT_EQ(data_of(reopen(f / L"game.rez"), "Sub\\x.dat"), "xx");
}

TEST(RezSave, CommentsLongAndOnAnEmptyRoot) {
    Fixture f;
    rez::RezFile m;
    std::wstring big;
    while (big.size() < 200000) big += L"很长的注释 long comment ";
    m.comment = big;
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"c.rez", err));
    rez::RezFile back = reopen(f / L"c.rez");
    EXPECT_EQ(back.comment, big);
    EXPECT_TRUE(back.root.children.empty());

    m.comment.assign(3u << 20, L'注');  // 9 MiB of UTF-8
    ASSERT_FALSE(m.save(f / L"c.rez", err));
    EXPECT_EQ(err, L"文件注释过长（超过 4 MiB），无法保存");
    EXPECT_EQ(reopen(f / L"c.rez").comment, big);
}

TEST(RezSave, FailedReplaceKeepsOldArchiveAndTheNewOne) {
    Fixture f;
    qvltest::PrivateTemp temp(L"rezsave_notes");
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"a.txt", "old"), out);
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"r.rez", err));
    const Bytes before = read(f / L"r.rez");
    // Someone holds the target open without letting it be deleted or replaced.
    rez::FileHandle lock(CreateFileW((f / L"r.rez").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    write_text(f / L"a.txt", "new content");
    m.replace_entry("a.txt", f / L"a.txt");
    ASSERT_FALSE(m.save(f / L"r.rez", err));
    EXPECT_NE(err.find(L"移动临时文件到目标失败：文件正被其他程序使用: " + f / L"r.rez"), std::wstring::npos);
    // The new archive is put under the first free name beside the old one, which the message
    // gives; nothing under a temporary name is left for the user to find.
    EXPECT_NE(err.find(L"新文件已保存为: " + f / L"r (2).rez"), std::wstring::npos) << rez::to_utf8(err);
    lock.close();
    EXPECT_EQ(read(f / L"r.rez"), before);
    EXPECT_EQ(data_of(reopen(f / L"r (2).rez"), "a.txt"), "new content");
    EXPECT_EQ(m.path, f / L"r.rez");
    EXPECT_EQ(m.find_entry("a.txt")->pos, 0u);  // still to be read from disk
    EXPECT_FALSE(qvltest::path_exists(rez::temp_name_beside(f / L"r.rez")));
    EXPECT_TRUE(qvltest::folder_names(temp.dir.path()).empty());
}

TEST(RezSave, ImportIntoAFolderNotReadYetKeepsItsContent) {
    Fixture f;
    rez::RezFile m;
    std::string out;
    m.add_file("Data", f.text(L"old.txt", "old"), out);
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"i.rez", err));
    rez::RezFile opened;
    ASSERT_TRUE(rez::RezFile::open(f / L"i.rez", opened, err));
    ASSERT_FALSE(opened.root.children[0].loaded);
    const std::wstring disk = f / L"Data";
    CreateDirectoryW(disk.c_str(), nullptr);
    write_text(disk + L"\\new.txt", "new");
    ASSERT_TRUE(opened.add_directory_tree("", disk, out, &err));
    ASSERT_TRUE(opened.save(f / L"i.rez", err)) << rez::to_utf8(err);
    rez::RezFile back = reopen(f / L"i.rez");
    EXPECT_EQ(data_of(back, "Data\\old.txt"), "old");
    EXPECT_EQ(data_of(back, "Data\\new.txt"), "new");
}

// An entry added from disk reads its file's bytes before a save, and is saved with them.
TEST(RezSave, AnEntryAddedFromDiskIsReadAndSavedFromItsFile) {
    Fixture f;
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"a.txt", "disk"), out);
    ASSERT_EQ(m.find_entry("missing"), nullptr);
    std::vector<uint8_t> b;
    std::wstring err;
    EXPECT_TRUE(m.read_entry_data(*m.find_entry("a.txt"), b, err));  // not saved yet: from disk
    EXPECT_EQ(std::string(b.begin(), b.end()), "disk");
    ASSERT_TRUE(m.save(f / L"s.rez", err)) << rez::to_utf8(err);
    EXPECT_EQ(data_of(reopen(f / L"s.rez"), "a.txt"), "disk");
}

// What a preview reads of a large entry: its head only, for an entry stored in the archive
// and for a file added and not saved yet alike, whatever the entry's size.
TEST(RezSave, EntryHeadIsReadNoFurtherThanAsked) {
    Fixture f;
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"stored.txt", "stored bytes"), out);
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"h.rez", err)) << rez::to_utf8(err);
    rez::RezFile back = reopen(f / L"h.rez");
    const std::wstring big = f / L"big.txt";
    ASSERT_TRUE(qvltest::make_sized_file(big, uint64_t{100} << 20));  // sparse: nothing written
    ASSERT_TRUE(back.add_file("", big, out));

    const struct {
        const char* entry;
        size_t limit;
        size_t expected;
    } cases[] = {
        {"stored.txt", 6, 6}, {"stored.txt", 12, 12}, {"stored.txt", 4096, 12},
        {"big.txt", size_t{4} << 20, size_t{4} << 20}, {"big.txt", 0, 0},
    };
    for (const auto& c : cases) {
        const rez::Entry* e = back.find_entry(c.entry);
        ASSERT_NE(e, nullptr) << c.entry;
        std::vector<uint8_t> b(3, 'x');
        ASSERT_TRUE(back.read_entry_head(*e, c.limit, b, err)) << c.entry << " " << rez::to_utf8(err);
        EXPECT_EQ(b.size(), c.expected) << c.entry << " " << c.limit;
        if (std::string(c.entry) == "stored.txt")
            EXPECT_EQ(std::string(b.begin(), b.end()), std::string("stored bytes").substr(0, c.expected));
    }
}

}  // namespace

TEST(RezSave, UsersOwnTmpFileBesideTheArchiveIsLeftAlone) {
    Fixture f;
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"a.txt", "content"), out);
    write_text(f / L"u.rez.tmp", "the user's own notes");
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"u.rez", err)) << rez::to_utf8(err);
    const Bytes kept = read(f / L"u.rez.tmp");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's own notes");
    EXPECT_EQ(data_of(reopen(f / L"u.rez"), "a.txt"), "content");
    EXPECT_FALSE(reztest::exists_any(rez::temp_name_beside(f / L"u.rez")));
}

// A large file is copied a chunk at a time: the bar moves while it is copied, and a stop asked
// inside it ends the save there, leaving the old archive and nothing else.
TEST(RezSave, StopAndProgressInsideALargeFile) {
    Fixture f;
    rez::set_job_chunk_bytes(4096);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    std::string out;
    rez::RezFile m;
    m.add_file("", f.text(L"small.txt", "s"), out);
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"big.rez", err)) << rez::to_utf8(err);
    const Bytes before = read(f / L"big.rez");
    write_text(f / L"large.bin", std::string(64 * 1024, 'x'));
    m.add_file("", f / L"large.bin", out);

    for (const bool stop_inside : {true, false}) {
        SCOPED_TRACE(stop_inside ? "stopped" : "whole");
        std::vector<int> inside;  // the reports while large.bin is copied
        const bool saved = m.save(f / L"big.rez", err, [&](int p, const std::wstring& text) {
            if (text.find(L"large.bin") == std::wstring::npos) return true;
            inside.push_back(p);
            return !(stop_inside && inside.size() == 3);
        });
        if (stop_inside) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(err, L"操作已取消");
            EXPECT_EQ(inside.size(), 3u);
            EXPECT_EQ(read(f / L"big.rez"), before);
            EXPECT_FALSE(reztest::exists_any(rez::temp_name_beside(f / L"big.rez")));
        } else {
            ASSERT_TRUE(saved) << rez::to_utf8(err);
            EXPECT_GE(inside.size(), 16u);
            EXPECT_TRUE(std::is_sorted(inside.begin(), inside.end()));
            EXPECT_LT(inside.front() + 40, inside.back());
            EXPECT_EQ(data_of(reopen(f / L"big.rez"), "large.bin"), std::string(64 * 1024, 'x'));
        }
    }
}

// The limits the save, the packer and an addition share, at their edges: the offsets are
// 32 bits from the header over the data to the directory's end, and no sum wraps around.
TEST(RezSave, TheLimitsAtTheirEdges) {
    const uint64_t last = 0xFFFFFFFFull;  // the last offset a REZ can name
    const struct {
        const char* name;
        std::vector<uint64_t> files, held;
        uint64_t directory;
        const wchar_t* cause;  // nullptr: fits
    } cases[] = {
        {"a file of the largest size alone", {last}, {}, 0, rez::kRezDataTooFarText},
        {"data up to the last offset", {last - rez::kRezHeaderSize}, {}, 0, nullptr},
        {"a directory past it", {last - rez::kRezHeaderSize - 10}, {}, 11, rez::kRezArchiveTooLongText},
        {"a directory up to it", {last - rez::kRezHeaderSize - 10}, {}, 10, nullptr},
        {"one file too large", {last + 1}, {}, 0, rez::kRezItemTooBigText},
        {"held data that wraps the sum", {1}, {UINT64_MAX}, 0, rez::kRezDataTooFarText},
        {"a directory that wraps the sum", {1}, {}, UINT64_MAX, rez::kRezArchiveTooLongText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rez::RezLimits limits;
        for (uint64_t h : c.held) limits.add_held(h);
        std::wstring err;
        bool ok = true;
        for (uint64_t f : c.files) ok = ok && limits.add_file(f, L"f.bin", err);
        ok = ok && limits.fits(c.directory, err);
        EXPECT_EQ(ok, c.cause == nullptr) << rez::to_utf8(err);
        if (c.cause) EXPECT_EQ(err.rfind(c.cause, 0), 0u) << rez::to_utf8(err);
    }
}

// What the format cannot hold is refused from the files' sizes: nothing is read, no
// temporary file is made, the archive stays as it was.
TEST(RezSave, SizesTheFormatCannotHoldAreRefusedBeforeAnyRead) {
    struct Case {
        const char* name;
        std::vector<uint64_t> sizes;
        std::wstring error_start;
    };
    const Case cases[] = {
        {"one file over 4 GiB", {(uint64_t{5} << 30)}, L"单个资源文件超过 4 GiB"},
        {"data area past 4 GiB", {2600000000ull, 2600000000ull}, L"REZ 档案数据区偏移超过 4 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        rez::RezFile m;
        std::string out;
        m.add_file("", f.text(L"keep.txt", "keep"), out);
        std::wstring err;
        ASSERT_TRUE(m.save(f / L"s.rez", err));
        const Bytes before = read(f / L"s.rez");
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::wstring name = L"huge" + std::to_wstring(i) + L".bin";
            ASSERT_TRUE(qvltest::make_sized_file(f / name, c.sizes[i]));
            m.add_file("", f / name, out);
        }
        bool packing_began = false;
        EXPECT_FALSE(m.save(f / L"s.rez", err, [&](int, const std::wstring& text) {
            packing_began = packing_began || text.rfind(L"正在打包", 0) == 0;
            return true;
        }));
        EXPECT_EQ(err.rfind(c.error_start, 0), 0u) << rez::to_utf8(err);
        EXPECT_FALSE(packing_began);
        EXPECT_FALSE(reztest::exists_any(rez::temp_name_beside(f / L"s.rez")));
        EXPECT_EQ(read(f / L"s.rez"), before);
    }
}
