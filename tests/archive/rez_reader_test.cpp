// The REZ reader against archives built byte by byte, and against damaged and hostile input.
#include <gtest/gtest.h>

#include <random>

#include "archive/rez/rez_model.h"
#include "rez_test_util.h"
#include "test_support.h"

using namespace reztest;

namespace {

constexpr uint32_t kDTX = 0x00445458;  // "DTX" as stored

// header | "hello" | "world!!" | root block | Sub block
Bytes two_level_archive(uint32_t sub_id = 20000000) {
    const uint32_t root_pos = 168 + 5 + 7;
    const Bytes file_a = file_record(168, 5, 42, kDTX, "TEX", 0, 0, 0, 77);
    const uint32_t root_len = static_cast<uint32_t>(file_a.size() + dir_record(0, 0, "Sub").size());
    const uint32_t sub_pos = root_pos + root_len;
    const Bytes sub = file_record(173, 7, sub_id, 0, "readme", 2, 2, 1);  // two keys, attr with its extra byte
    const Bytes root = cat({file_a, dir_record(sub_pos, static_cast<uint32_t>(sub.size()), "Sub", 99)});
    Bytes h = header(root_pos, root_len, 1, "Signature", "My Title");
    h[64 + 8] = 0;  // title padded with a zero and then spaces
    return cat({h, {'h', 'e', 'l', 'l', 'o'}, {'w', 'o', 'r', 'l', 'd', '!', '!'}, scramble(root, root_pos),
                scramble(sub, sub_pos)});
}

struct Dir : qvltest::ScratchDir {
    Dir() : qvltest::ScratchDir(L"rezread") {}
    std::wstring put(const std::wstring& name, const Bytes& b) {
        const std::wstring p = *this / name;
        write(p, b);
        return p;
    }
};

TEST(RezReader, HandBuiltArchive) {
    Dir d;
    const std::wstring p = d.put(L"a.rez", two_level_archive());
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(p, m, err)) << rez::to_utf8(err);
    EXPECT_EQ(m.path, p);
    EXPECT_FALSE(m.engine_layout);
    EXPECT_EQ(m.signature_text, "Signature");
    EXPECT_EQ(m.user_title, "My Title");
    ASSERT_EQ(m.root.children.size(), 2u);
    const rez::Entry& tex = m.root.children[0];
    EXPECT_FALSE(tex.is_dir);
    EXPECT_EQ(tex.name, "TEX");
    EXPECT_EQ(tex.ext, "DTX");
    EXPECT_EQ(tex.id, 42u);
    EXPECT_EQ(tex.pos, 168u);
    EXPECT_EQ(tex.size, 5u);
    EXPECT_EQ(tex.time, 77u);
    ASSERT_TRUE(tex.reserved.has_value());
    EXPECT_EQ(tex.reserved->size(), 32u);
    EXPECT_EQ((*tex.reserved)[0], 'A');
    const rez::Entry& sub = m.root.children[1];
    EXPECT_TRUE(sub.is_dir);
    EXPECT_FALSE(sub.loaded);
    EXPECT_EQ(sub.name, "Sub");
    EXPECT_EQ(sub.time, 99u);
    EXPECT_TRUE(sub.children.empty());
    EXPECT_EQ(m.next_id, 10000000u);  // only root-level ids count at open

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(m.read_entry_data(tex, bytes, err));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");

    ASSERT_TRUE(m.load_directory("sub", err)) << rez::to_utf8(err);
    ASSERT_EQ(m.root.children[1].children.size(), 1u);
    const rez::Entry* readme = m.find_entry("Sub\\README");
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->ext, "");
    ASSERT_TRUE(m.read_entry_data(*readme, bytes, err));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "world!!");

    EXPECT_FALSE(m.read_entry_data(m.root.children[1], bytes, err));
    EXPECT_EQ(err, L"目录没有数据");
    err.clear();
    EXPECT_FALSE(m.load_directory("nope", err));
    EXPECT_EQ(err, L"目录不存在: nope");
    EXPECT_FALSE(m.load_directory("TEX.dtx", err));
    EXPECT_EQ(err, L"不是目录");
}

TEST(RezReader, IdsOfLaterLoadedFoldersAreTaken) {
    Dir d;
    const std::wstring p = d.put(L"a.rez", two_level_archive(10000000));
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(p, m, err));
    std::wstring e2;
    ASSERT_TRUE(m.load_all_directories(e2));
    EXPECT_TRUE(e2.empty());
    EXPECT_EQ(m.find_entry("Sub\\readme")->id, 10000000u);
    EXPECT_NE(m.next_free_id(), 10000000u);
}

TEST(RezReader, NextIdAfterOpen) {
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t next;
    } cases[] = {{{5, 20000000}, 20000001}, {{5}, 10000000}, {{0xFFFFFFFE}, 1}, {{0xFFFFFFFF}, 1}};
    Dir d;
    for (const Case& c : cases) {
        Bytes root;
        for (size_t i = 0; i < c.ids.size(); ++i) root = cat({root, file_record(168, 0, c.ids[i], 0, std::string(1, static_cast<char>('a' + i)))});
        const std::wstring p = d.put(L"ids.rez", cat({header(168, static_cast<uint32_t>(root.size())), scramble(root, 168)}));
        rez::RezFile m;
        std::wstring err;
        ASSERT_TRUE(rez::RezFile::open(p, m, err)) << rez::to_utf8(err);
        EXPECT_EQ(m.next_id, c.next);
        EXPECT_EQ(m.used_ids.size(), c.ids.size());
    }
}

TEST(RezReader, EmptyArchive) {
    Dir d;
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(d.put(L"e.rez", header(168, 0)), m, err));
    EXPECT_TRUE(m.root.children.empty());
    EXPECT_EQ(m.next_id, 10000000u);
    EXPECT_TRUE(m.comment.empty());
}

TEST(RezReader, EngineLayout) {
    Bytes root;
    put32(root, 0);
    for (uint32_t v : {168u, 3u, 7u, 0u, kDTX, 5u}) put32(root, v);  // key count read and ignored
    put_str(root, "Tex");
    root.push_back(0);
    put_str(root, "a description");
    root.push_back(0);
    put32(root, 1);
    for (uint32_t v : {0u, 0u, 0u}) put32(root, v);
    put_str(root, "Folder");
    root.push_back(0);
    Dir d;
    const std::wstring p = d.put(L"Engine.REZ", cat({header(171, static_cast<uint32_t>(root.size())), {'a', 'b', 'c'}, root}));
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(p, m, err)) << rez::to_utf8(err);
    EXPECT_TRUE(m.engine_layout);
    ASSERT_EQ(m.root.children.size(), 2u);
    EXPECT_EQ(m.root.children[0].name_with_ext(), "Tex.dtx");
    EXPECT_EQ(m.root.children[0].id, 7u);
    EXPECT_FALSE(m.root.children[0].reserved.has_value());
    EXPECT_EQ(m.root.children[1].name, "Folder");
    EXPECT_TRUE(m.root.children[1].is_dir);
}

// Opens `bytes` as an archive; the error text (empty on success).
std::wstring open_error(const Bytes& bytes, rez::RezFile* out = nullptr) {
    Dir d;
    rez::RezFile m;
    std::wstring err;
    const bool ok = rez::RezFile::open(d.put(L"t.rez", bytes), m, err);
    if (ok && out) *out = m;
    return ok ? L"" : (err.empty() ? L"(no text)" : err);
}

TEST(RezReader, DamagedHeadersAndBlocks) {
    const Bytes good_file = file_record(168, 0, 1, 0, "f");
    const Bytes dir_full = dir_record(0, 0, "d");
    const Bytes dir_short(dir_full.begin(), dir_full.begin() + 16);
    Bytes huge_name = dir_record(0, 0, "x");
    rez::store_u32le(&huge_name[16], 0x7FFFFFFF);
    Bytes file_huge_keys = file_record(168, 0, 1, 0, "k");
    rez::store_u32le(&file_huge_keys[24], 0xFFFFFFFF);
    Bytes bad_sig = header(168, 0);
    bad_sig[63] = 0;
    Bytes no_attr = file_record(168, 0, 1, 0, "n");
    no_attr.resize(32 + 1 + 1);  // fixed part, name, terminator
    Bytes no_reserved = file_record(168, 0, 1, 0, "n");
    no_reserved.resize(no_reserved.size() - 10);

    auto with_root = [](const Bytes& plain) {
        return cat({header(168, static_cast<uint32_t>(plain.size())), scramble(plain, 168)});
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::wstring err;
    } cases[] = {
        {"100 bytes", Bytes(100, 0x0D), L"REZ 头不完整（文件小于 168 字节）"},
        {"empty file", Bytes(), L"REZ 头不完整（文件小于 168 字节）"},
        {"zero-filled", Bytes(4096, 0), L"REZ 签名不匹配（应为 0D 0A / 0D 0A / 0D 0A 1A）"},
        {"bad signature", cat({bad_sig, Bytes(8, 0)}), L"REZ 签名不匹配（应为 0D 0A / 0D 0A / 0D 0A 1A）"},
        {"version 2", cat({header(168, 0, 2), Bytes(4, 0)}), L"不支持的 REZ 版本 2"},
        {"offset 100", cat({header(100, 4), Bytes(4, 0)}), L"目录偏移过小"},
        {"offset at end", cat({header(172, 4), Bytes(4, 0)}), L"目录偏移超出文件范围"},
        {"offset far out", cat({header(0xFFFFFFF0u, 0xFFFFFFF0u), Bytes(4, 0)}), L"目录偏移超出文件范围"},
        {"keys cut short", with_root(file_record(168, 0, 1, 0, "k", 3, 2)), L"REZ 文件条目的附加数据不完整（目录区已损坏）"},
        {"huge key count", with_root(file_huge_keys), L"REZ 文件条目的附加数据不完整（目录区已损坏）"},
        {"directory cut", with_root(dir_short), L"REZ 目录条目数据不完整（目录区已损坏）"},
        {"file cut", with_root(Bytes(good_file.begin(), good_file.begin() + 20)), L"REZ 文件条目数据不完整（目录区已损坏）"},
        {"name length huge", with_root(huge_name), L"REZ 目录中的名称长度无效（目录区已损坏）"},
        {"attribute missing", with_root(no_attr), L"REZ 文件条目的属性字段不完整（目录区已损坏）"},
        {"reserved cut", with_root(no_reserved), L"REZ 文件条目的保留字段不完整（目录区已损坏）"},
    };
    for (const Case& c : cases) EXPECT_EQ(open_error(c.bytes), c.err) << c.what;

    EXPECT_EQ(open_error(cat({header(168, 0), Bytes(1, 0)}) /*1 zero byte of root*/), L"");
    Dir d;
    rez::RezFile m;
    std::wstring err;
    EXPECT_FALSE(rez::RezFile::open(d / L"missing.rez", m, err));
    EXPECT_EQ(err, L"无法打开文件: " + (d / L"missing.rez"));
}

TEST(RezReader, BlockEdges) {
    rez::RezFile m;
    // All-zero root block: no entries, no message.
    EXPECT_EQ(open_error(cat({header(168, 64), Bytes(64, 0)}), &m), L"");
    EXPECT_TRUE(m.root.children.empty());
    // 1-3 stray bytes after the last record are ignored.
    const Bytes rec = cat({file_record(168, 0, 1, 0, "f"), {1, 2, 3}});
    EXPECT_EQ(open_error(cat({header(168, static_cast<uint32_t>(rec.size())), scramble(rec, 168)}), &m), L"");
    EXPECT_EQ(m.root.children.size(), 1u);
    // A root length past the end reads to the end; length 0 means "the rest".
    const Bytes two = cat({file_record(168, 0, 1, 0, "a"), file_record(168, 0, 2, 0, "b")});
    EXPECT_EQ(open_error(cat({header(168, 100000), scramble(two, 168)}), &m), L"");
    EXPECT_EQ(m.root.children.size(), 2u);
    EXPECT_EQ(open_error(cat({header(168, 0), scramble(two, 168)}), &m), L"");
    EXPECT_EQ(m.root.children.size(), 2u);
}

TEST(RezReader, EntryDataPastTheEndIsRefusedBeforeAllocating) {
    const Bytes root = file_record(168, 0xFFFFFFF0u, 1, 0, "big");
    rez::RezFile m;
    ASSERT_EQ(open_error(cat({header(168, static_cast<uint32_t>(root.size())), scramble(root, 168)}), &m), L"");
    Dir d;
    m.path = d.put(L"big.rez", cat({header(168, static_cast<uint32_t>(root.size())), scramble(root, 168)}));
    m.read_from.reset();  // the model stands for this copy of what it read
    std::vector<uint8_t> out;
    std::wstring err;
    EXPECT_FALSE(m.read_entry_data(m.root.children[0], out, err));
    EXPECT_EQ(err, L"读取资源数据失败");
}

Bytes comment_section(const std::string& utf8, uint32_t claimed_len = 0xFFFFFFFF) {
    Bytes s;
    put_str(s, "REZ_COMMENT_SECTION");
    put32(s, claimed_len == 0xFFFFFFFF ? static_cast<uint32_t>(utf8.size()) : claimed_len);
    const uint8_t key[8] = {0x6B, 0x0E, 0x93, 0xD2, 0xA7, 0x41, 0x5C, 0xF8};
    for (size_t i = 0; i < utf8.size(); ++i) s.push_back(static_cast<uint8_t>(utf8[i]) ^ key[i % 8]);
    return s;
}

TEST(RezReader, CommentSection) {
    const Bytes root = file_record(168, 0, 1, 0, "f");
    const Bytes base = cat({header(168, static_cast<uint32_t>(root.size())), scramble(root, 168)});
    rez::RezFile m;
    EXPECT_EQ(open_error(cat({base, comment_section("first"), comment_section("第二个注释")}), &m), L"");
    EXPECT_EQ(m.comment, L"第二个注释");
    // A section whose length runs past the end is ignored; the archive still opens.
    EXPECT_EQ(open_error(cat({base, comment_section("abc", 1000)}), &m), L"");
    EXPECT_TRUE(m.comment.empty());
    EXPECT_EQ(m.root.children.size(), 1u);
    // Longer than the 64 KiB the reader looks at first, ending the file: read back whole.
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += "行" + std::to_string(i) + "\n";
    EXPECT_EQ(open_error(cat({base, comment_section(big)}), &m), L"");
    EXPECT_EQ(rez::to_utf8(m.comment), big);
    // An empty root (length 0) followed by a comment: no entries, the comment kept.
    EXPECT_EQ(open_error(cat({header(168, 0), comment_section("only a comment")}), &m), L"");
    EXPECT_TRUE(m.root.children.empty());
    EXPECT_EQ(m.comment, L"only a comment");
}

// A root whose one folder's block is at `sub_pos` holding `sub`.
Bytes nested(const std::function<Bytes(uint32_t root_pos, uint32_t sub_pos)>& sub_of) {
    const uint32_t root_pos = 168;
    const uint32_t root_len = static_cast<uint32_t>(dir_record(0, 0, "D").size());
    const uint32_t sub_pos = root_pos + root_len;
    const Bytes sub = sub_of(root_pos, sub_pos);
    return cat({header(root_pos, root_len), scramble(dir_record(sub_pos, static_cast<uint32_t>(sub.size()), "D"), root_pos),
                scramble(sub, sub_pos)});
}

TEST(RezReader, CyclicDirectoryBlocksAreRefused) {
    const std::wstring msg = L"REZ 目录块指向自身或上级目录（目录区已损坏）";
    Dir d;
    // The folder's block holds a folder pointing back at the root block, or at itself.
    const Bytes to_root = nested([](uint32_t root_pos, uint32_t) { return dir_record(root_pos, 22, "D"); });
    const Bytes to_self = nested([](uint32_t, uint32_t sub_pos) { return dir_record(sub_pos, 22, "D"); });
    for (const Bytes* b : {&to_root, &to_self}) {
        const std::wstring p = d.put(L"cycle.rez", *b);
        rez::RezFile m;
        std::wstring err;
        ASSERT_TRUE(rez::RezFile::open(p, m, err)) << rez::to_utf8(err);
        err.clear();
        m.load_all_directories(err);
        EXPECT_EQ(err, msg);
        EXPECT_FALSE(m.load_directory("D\\D", err));
        EXPECT_EQ(err, msg);
        err.clear();
        EXPECT_FALSE(m.extract_to_directory(d / L"out", err));
        EXPECT_EQ(err, msg);
    }
}

TEST(RezReader, EndlessNestingAndSharedBlocksAreBounded) {
    Dir d;
    // 200 blocks, each holding one folder whose block is the next one.
    {
        Bytes body;
        const uint32_t root_pos = 168;
        const uint32_t rec = static_cast<uint32_t>(dir_record(0, 0, "D").size());
        for (uint32_t k = 0; k < 200; ++k) {
            const uint32_t at = root_pos + k * rec;
            body = cat({body, scramble(dir_record(at + rec, rec, "D"), at)});
        }
        rez::RezFile m;
        std::wstring err;
        ASSERT_TRUE(rez::RezFile::open(d.put(L"deep.rez", cat({header(root_pos, rec), body})), m, err));
        err.clear();
        m.load_all_directories(err);
        EXPECT_EQ(err, L"REZ 目录嵌套超过 128 层，更深的目录无法读取");
    }
    // 12 blocks of 300 folders, all pointing at the next block: 300^12 entries if followed.
    {
        Bytes body;
        const uint32_t root_pos = 168;
        const uint32_t rec = static_cast<uint32_t>(dir_record(0, 0, "D").size());
        const uint32_t len = rec * 300;
        for (uint32_t k = 0; k < 12; ++k) {
            const uint32_t at = root_pos + k * len;
            Bytes block;
            for (int i = 0; i < 300; ++i) block = cat({block, dir_record(at + len, len, "D")});
            body = cat({body, scramble(block, at)});
        }
        rez::RezFile m;
        std::wstring err;
        ASSERT_TRUE(rez::RezFile::open(d.put(L"wide.rez", cat({header(root_pos, len), body})), m, err));
        err.clear();
        m.load_all_directories(err);
        EXPECT_FALSE(err.empty());
        EXPECT_LT(m.records_loaded, 2000000u);
    }
}

// Directory blocks that folder records share: one all-zero block named by thousands of
// folders, a tree whose every block names the next one from each of its records, and two
// blocks that overlap. Each block is read and parsed once; the second record naming it is
// damage, refused before its block is read, so what the loaders build stays bounded by the
// directory's bytes. A folder whose block holds no records is read once, however often it is
// visited.
TEST(RezReader, ADirectoryBlockIsReadOnceAndASharedOneIsDamage) {
    const std::wstring shared = L"目录块被多个目录引用或与其他目录块重叠（资源包已损坏）";
    const uint32_t root_pos = 168;
    const uint32_t rec = static_cast<uint32_t>(dir_record(0, 0, "D").size());
    // Root: `count` folders all naming the 64 zero bytes after it.
    auto zero_named = [&](uint32_t count) {
        const uint32_t zero_pos = root_pos + count * rec;
        Bytes root;
        for (uint32_t i = 0; i < count; ++i) root = cat({root, dir_record(zero_pos, 64, "D")});
        return cat({header(root_pos, count * rec), scramble(root, root_pos), Bytes(64, 0)});
    };
    // `levels` blocks of `width` folders, every folder of a block naming the next block.
    auto tree = [&](uint32_t width, uint32_t levels) {
        const uint32_t len = width * rec;
        Bytes body;
        for (uint32_t k = 0; k < levels; ++k) {
            const uint32_t at = root_pos + k * len;
            Bytes block;
            for (uint32_t i = 0; i < width; ++i) block = cat({block, dir_record(at + len, len, "D")});
            body = cat({body, scramble(block, at)});
        }
        return cat({header(root_pos, len), body, Bytes(len, 0)});
    };
    // Two folders whose blocks (64 zero bytes each) overlap by half.
    const uint32_t after = root_pos + 2 * rec;
    const Bytes overlap = cat({header(root_pos, 2 * rec),
                               scramble(cat({dir_record(after, 64, "A"), dir_record(after + 32, 64, "B")}), root_pos),
                               Bytes(96, 0)});
    struct Case {
        const wchar_t* file;
        Bytes bytes;
        uint64_t most_records;
    };
    const Case cases[] = {
        {L"zero_named.rez", zero_named(5000), 5000},
        {L"tree.rez", tree(300, 4), 1200},
        {L"overlap.rez", overlap, 2},
    };
    Dir d;
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.file));
        rez::RezFile m;
        std::wstring err;
        ASSERT_TRUE(rez::RezFile::open(d.put(c.file, c.bytes), m, err)) << rez::to_utf8(err);
        err.clear();
        EXPECT_FALSE(m.load_all_directories(err) && err.empty());
        EXPECT_EQ(err, shared);
        EXPECT_LE(m.records_loaded, c.most_records);
        EXPECT_LE(m.directory_bytes, c.bytes.size());
        err.clear();
        EXPECT_FALSE(m.extract_to_directory(d / L"out", err));
        EXPECT_EQ(err, shared);
    }
    // A sound folder with an empty block: visited again, it is not read again.
    const std::wstring once = d.put(L"once.rez", zero_named(1));
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(once, m, err));
    for (int visit = 0; visit < 3; ++visit) {
        EXPECT_TRUE(m.load_directory("D", err)) << rez::to_utf8(err);
        EXPECT_TRUE(m.load_all_directories(err) && err.empty()) << rez::to_utf8(err);
    }
    EXPECT_EQ(m.blocks_read.size(), 2u);
}

// File records naming the same stored bytes would have every extraction write them once per
// record, a few bytes of directory standing for gigabytes: damage, in the root (refused at
// open) and in a folder read later (refused when it is read), whole or in part. Records of
// no bytes share nothing, and records side by side are sound.
TEST(RezReader, FileRecordsSharingDataAreDamage) {
    using Span = std::pair<uint32_t, uint32_t>;  // pos, size
    const uint32_t data_at = 168, data_len = 64, root_pos = data_at + data_len;
    auto named = [](char first, size_t i) {
        std::string name(1, first);
        name += std::to_string(i);
        return name;
    };
    auto archive = [&](const std::vector<Span>& root_files, const std::vector<Span>& sub_files) {
        Bytes root, sub;
        for (size_t i = 0; i < root_files.size(); ++i)
            root = cat({root, file_record(root_files[i].first, root_files[i].second,
                                          1 + static_cast<uint32_t>(i), 0, named('r', i))});
        for (size_t i = 0; i < sub_files.size(); ++i)
            sub = cat({sub, file_record(sub_files[i].first, sub_files[i].second,
                                        100 + static_cast<uint32_t>(i), 0, named('s', i))});
        const uint32_t root_len = static_cast<uint32_t>(root.size() + dir_record(0, 0, "Sub").size());
        const uint32_t sub_pos = root_pos + root_len;
        root = cat({root, dir_record(sub_pos, static_cast<uint32_t>(sub.size()), "Sub")});
        Bytes data(data_len);
        for (uint32_t i = 0; i < data_len; ++i) data[i] = static_cast<uint8_t>('a' + i % 26);
        return cat({header(root_pos, root_len), data, scramble(root, root_pos), scramble(sub, sub_pos)});
    };
    const std::wstring refusal = L"REZ 目录错误：条目的数据相互重叠（文件已损坏或被篡改）: ";
    struct Case {
        const char* what;
        std::vector<Span> root, sub;
        const wchar_t* named;  // the two records the refusal names; null: sound
        bool at_open;
    };
    const Case cases[] = {
        {"the same bytes twice", {{168, 64}, {168, 64}}, {}, L"r0 与 r1", true},
        {"overlapping by half", {{168, 40}, {188, 44}}, {}, L"r0 与 r1", true},
        {"in a folder, the root's bytes", {{168, 64}}, {{200, 8}}, L"r0 与 s0", false},
        {"in a folder, one another's", {}, {{168, 8}, {172, 8}}, L"s0 与 s1", false},
        {"side by side", {{168, 32}}, {{200, 32}}, nullptr, false},
        {"empty records at one place", {{168, 0}, {168, 0}, {168, 64}}, {{200, 0}}, nullptr, false},
    };
    Dir d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring file = d.put(L"shared.rez", archive(c.root, c.sub));
        const std::wstring out = d / rez::from_utf8(std::string("out ") + c.what);
        rez::RezFile m;
        std::wstring err;
        const bool opened = rez::RezFile::open(file, m, err);
        if (c.named && c.at_open) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(err, refusal + c.named);
            continue;
        }
        ASSERT_TRUE(opened) << rez::to_utf8(err);
        err.clear();
        const bool loaded = m.load_all_directories(err) && err.empty();
        const bool extracted = m.extract_to_directory(out, err);
        if (c.named) {
            EXPECT_FALSE(loaded);
            EXPECT_FALSE(extracted);
            EXPECT_EQ(err, refusal + c.named);
            EXPECT_FALSE(rez::file_exists(out + L"\\Sub\\s0"));
            continue;
        }
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(extracted) << rez::to_utf8(err);
        for (size_t i = 0; i < c.root.size(); ++i) {
            Bytes written;
            EXPECT_TRUE(rez::read_file(out + L"\\" + rez::from_utf8(named('r', i)), written));
            EXPECT_EQ(written.size(), c.root[i].second);
        }
    }
}

// Names holding a NUL or a line break are read as extraction writes them, so that the list,
// the messages and the files all show "_lead".
TEST(RezReader, ControlBytesInNamesReadAsExtractionWritesThem) {
    const uint32_t root_pos = 168 + 4;
    const Bytes root = cat({file_record(168, 4, 1, 0, std::string("\0lead", 5)), dir_record(0, 0, "a\nb")});
    Dir d;
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(
        rez::RezFile::open(d.put(L"led.rez", cat({header(root_pos, static_cast<uint32_t>(root.size())),
                                                  Bytes{'d', 'a', 't', 'a'}, scramble(root, root_pos)})),
                           m, err))
        << rez::to_utf8(err);
    ASSERT_EQ(m.root.children.size(), 2u);
    EXPECT_EQ(m.root.children[0].name, "_lead");
    EXPECT_EQ(m.root.children[1].name, "a_b");
    ASSERT_TRUE(m.extract_to_directory(d / L"out", err)) << rez::to_utf8(err);
    EXPECT_TRUE(rez::file_exists(d / L"out\\_lead"));
}

TEST(RezReader, RandomAndTruncatedInputNeverCrash) {
    std::mt19937 rng(12345);
    Dir d;
    const Bytes good = two_level_archive();
    for (int round = 0; round < 120; ++round) {
        Bytes b;
        switch (round % 4) {
        case 0:  // random bytes
            b.resize(rng() % 4000);
            for (auto& x : b) x = static_cast<uint8_t>(rng());
            break;
        case 1:  // a good archive cut short
            b.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(rng() % good.size()));
            break;
        case 2: {  // a valid header over random blocks with random offsets
            b = cat({header(168 + rng() % 64, rng() % 3 ? rng() % 2000 : rng()), Bytes(2000)});
            for (size_t i = 168; i < b.size(); ++i) b[i] = static_cast<uint8_t>(rng());
            break;
        }
        default:  // a good archive with a few bytes flipped
            b = good;
            for (int i = 0; i < 4; ++i) b[168 + rng() % (b.size() - 168)] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        const std::wstring p = d.put(L"r.rez", b);
        rez::RezFile m;
        std::wstring err;
        if (!rez::RezFile::open(p, m, err)) {
            EXPECT_FALSE(err.empty());
            continue;
        }
        err.clear();
        m.load_all_directories(err);
        std::vector<std::string> items;
        rez::collect_save_items(m.root, "", items);
        for (const std::string& it : items) {
            std::vector<uint8_t> out;
            if (const rez::Entry* e = m.find_entry(it)) m.read_entry_data(*e, out, err);
        }
    }
}

}  // namespace
