// The 7z reader against archives made by 7z: every coder we read, plain and encoded headers,
// solid folders, passwords, refused methods and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>

#include "archive/codecs/crc32.h"
#include "archive/extract/member_extract.h"
#include "archive/codecs/password.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_rewrite.h"
#include "archive/util.h"
#include "crafted_archives.h"
#include "test_support.h"

// The largest single allocation asked for since it was last set to 0. Memory committed but
// never touched shows in no counter under Wine, so the tests that bound what a stated size
// sets aside watch the requests themselves.
std::atomic<size_t> largest_allocation{0};

void* operator new(std::size_t n) {
    size_t seen = largest_allocation.load(std::memory_order_relaxed);
    while (n > seen && !largest_allocation.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qvltest::put_7z_number;
using qvltest::sealed_7z;

std::wstring fx(const std::wstring& name) { return qvltest::fixture(L"sevenzip\\" + name); }

std::string read_text(const std::wstring& name) {
    std::vector<uint8_t> d;
    EXPECT_TRUE(rez::read_file(fx(name), d));
    return std::string(d.begin(), d.end());
}

// Two MiB of zeros as LZMA2 chunks (no end marker): a few hundred bytes that a decoder told
// the wrong size would expand without end when repeated.
std::vector<uint8_t> lzma2_zeros_chunk() {
    const char* hex =
        "ffff11016c5d00006ffdffffa3b7ff473e481572396151b89228e6a38607f9eee41e82d32fc53a3c014bb17ec98a8a4d"
        "2fa30dd97fa6e38c231153e05918c5758ae277f8b6947f0c6ac0de744964e2e95c53b204d8f7440cab5f0d6d46e9e5c3"
        "7688b79657acb64de1691d6ffb4b88106c42cb883f5c008fd04eaf262894711f3d8f24e1709ea7235fec28cb85d19598"
        "8a7e2a91f22775f719c006984d98fdd8afd5900fc42553f8f591363105a5b0ee6fc1704d470cd19111aaad601dbaceb1"
        "27185c5986e9665258bee976ac59e4e55b0508f9c7daadfcfb522b74cd1e5b2042f9dd533df82964093b80cb2a6cdfb5"
        "3bf0c4bd2e5faa0f3e4b664290130eff1093f8717859f80bcdff9528460fa9fc7cdefb9a302e56c08f85f38381c065c4"
        "2553f8f591363105a5b0ee6fc1704d470cd19111aaad601dbaceb127185c5986e9665258bee976ac59e4e55b0508f9c7"
        "daadfcfb522b74cd1e5b2042f9dd533df82964093b80cb2a6cdfb53bf0c4bc4827e6588000ed0005001ca624f100";
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

void put_full_number(std::vector<uint8_t>& b, uint64_t v) {
    // A 7z number in its full form: 8 bytes after an 0xFF marker.
    b.push_back(0xFF);
    for (int i = 0; i < 8; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A zeroed start header, an LZMA2 stream of zeros and behind it encoded headers, each of
// whose packed stream ends just where it stands; stated gives each one's stated output from
// its packed size.
std::vector<uint8_t> zero_stream_behind_fake_headers(size_t copies, size_t fakes,
                                                     uint64_t (*stated_of)(uint64_t packed)) {
    std::vector<uint8_t> f = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    f.resize(32, 0);
    const std::vector<uint8_t> chunk = lzma2_zeros_chunk();
    for (size_t i = 0; i < copies; i++) f.insert(f.end(), chunk.begin(), chunk.end());
    f.push_back(0x00);
    for (size_t k = 0; k < fakes; k++) {
        const uint64_t packed = f.size() - 32;
        const uint64_t stated = stated_of(packed);
        std::vector<uint8_t> h = {0x17, 0x06, 0x00, 0x01, 0x09};
        put_full_number(h, packed);
        h.insert(h.end(), {0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x21, 0x01, 0x18, 0x0C});
        put_full_number(h, stated);
        h.insert(h.end(), {0x0A, 0x01, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00});
        f.insert(f.end(), h.begin(), h.end());
    }
    return f;
}

// Sets the held password for one test and clears it afterwards.
struct PasswordScope {
    explicit PasswordScope(const std::wstring& p) { rez::set_current_password(p); }
    ~PasswordScope() { rez::set_current_password(L""); }
};

std::map<std::string, std::string> extract_all(const std::wstring& archive, std::map<std::string, bool>& dirs) {
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    std::map<std::string, std::string> files;
    EXPECT_TRUE(rez::sevenzip_list_entries(archive, entries, comment, err)) << rez::to_utf8(err);
    for (const auto& e : entries) {
        if (e.is_dir) {
            dirs[e.name] = true;
            continue;
        }
        std::vector<uint8_t> data;
        EXPECT_TRUE(rez::sevenzip_extract_entry(archive, e, data, err)) << e.name << " " << rez::to_utf8(err);
        EXPECT_EQ(data.size(), e.size) << e.name;
        files[e.name] = std::string(data.begin(), data.end());
    }
    return files;
}

TEST(SevenZipReader, ReadsEveryCoderAndHeaderKind) {
    PasswordScope pw(L"Secret1");
    const std::map<std::string, std::string> expected = {
        {"a.txt", "first file\n"},
        {"empty.txt", ""},
        {"sub/mixed.bin", read_text(L"mixed.bin")},
        {"sub/deeper/n.txt", "nested\n"},
        {"中文目录/文件.txt", "汉字内容\n"},
    };
    const std::map<std::string, bool> expected_dirs = {
        {"emptydir", true}, {"sub", true}, {"sub/deeper", true}, {"中文目录", true}};
    for (const wchar_t* name : {L"copy_plain.7z", L"lzma_enc.7z", L"lzma_plain.7z", L"lzma2.7z", L"deflate.7z",
                                L"aes_copy.7z", L"aes_data.7z", L"aes_header.7z"}) {
        std::map<std::string, bool> dirs;
        EXPECT_EQ(extract_all(fx(name), dirs), expected) << rez::to_utf8(name);
        EXPECT_EQ(dirs, expected_dirs) << rez::to_utf8(name);
    }
}

TEST(SevenZipReader, MultiChunkLzma2AndSolidFolders) {
    std::map<std::string, bool> dirs;
    auto files = extract_all(fx(L"big_lzma2.7z"), dirs);
    EXPECT_TRUE(files["random3m.bin"] == read_text(L"random3m.bin"));
    EXPECT_TRUE(files["mixed.bin"] == read_text(L"mixed.bin"));

    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::sevenzip_list_entries(fx(L"solid3.7z"), entries, comment, err));
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(entries[i].folder, 0u);
        EXPECT_EQ(entries[i].index_in_folder, i);
        EXPECT_FALSE(entries[i].encrypted);
    }
    files = extract_all(fx(L"solid3.7z"), dirs);
    EXPECT_EQ(files["small.txt"], read_text(L"small.txt"));
    EXPECT_EQ(files["tree/a.txt"], "first file\n");
}

TEST(SevenZipReader, PasswordsAreAskedForNotCalledDamage) {
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    {
        PasswordScope none(L"");
        EXPECT_FALSE(rez::sevenzip_list_entries(fx(L"aes_header.7z"), entries, comment, err));
        EXPECT_EQ(err, L"该 7z 的文件列表已加密，请先设置密码");
        // Encrypted data under an LZMA-compressed plain header: listed, marked, and a password test that says so.
        ASSERT_TRUE(rez::sevenzip_list_entries(fx(L"aes_data.7z"), entries, comment, err));
        bool any = false;
        for (const auto& e : entries) {
            if (e.is_dir || e.size == 0) continue;
            any = true;
            EXPECT_TRUE(e.encrypted);
            std::vector<uint8_t> data;
            EXPECT_FALSE(rez::sevenzip_extract_entry(fx(L"aes_data.7z"), e, data, err));
            EXPECT_NE(err.find(L"密码"), std::wstring::npos) << rez::to_utf8(err);
        }
        EXPECT_TRUE(any);
        EXPECT_TRUE(rez::sevenzip_needs_password(fx(L"aes_data.7z")));
        EXPECT_TRUE(rez::sevenzip_needs_password(fx(L"aes_header.7z")));
        EXPECT_TRUE(rez::sevenzip_needs_password(fx(L"aes_copy.7z")));
        EXPECT_FALSE(rez::sevenzip_needs_password(fx(L"lzma2.7z")));
        EXPECT_FALSE(rez::sevenzip_needs_password(fx(L"lzma_enc.7z")));
        // Only an encrypted file list makes the listing itself depend on a password.
        EXPECT_TRUE(rez::sevenzip_header_is_encrypted(fx(L"aes_header.7z")));
        for (const wchar_t* name : {L"aes_data.7z", L"aes_copy.7z", L"lzma_enc.7z", L"small.txt", L"missing.7z"})
            EXPECT_FALSE(rez::sevenzip_header_is_encrypted(fx(name))) << rez::to_utf8(name);
    }
    PasswordScope wrong(L"wrong");
    EXPECT_FALSE(rez::sevenzip_list_entries(fx(L"aes_header.7z"), entries, comment, err));
    EXPECT_EQ(err, L"7z 密码错误或文件损坏");
    for (const wchar_t* name : {L"aes_data.7z", L"aes_copy.7z"}) {
        ASSERT_TRUE(rez::sevenzip_list_entries(fx(name), entries, comment, err));
        for (const auto& e : entries) {
            if (e.name != "sub/mixed.bin") continue;
            std::vector<uint8_t> data;
            EXPECT_FALSE(rez::sevenzip_extract_entry(fx(name), e, data, err));
            const bool password_kind = err.find(L"密码") != std::wstring::npos || err.find(L"CRC") != std::wstring::npos;
            EXPECT_TRUE(password_kind) << rez::to_utf8(err);
        }
    }
}

// Archives as other writers make them list as 7z lists them.
TEST(SevenZipReader, ArchivesFromOtherWritersList) {
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::sevenzip_list_entries(fx(L"empty.7z"), entries, comment, err)) << rez::to_utf8(err);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(rez::sevenzip_needs_password(fx(L"empty.7z")));
    {  // and files can be added to it
        qvltest::ScratchDir dir(L"sz_empty_add");
        rez::SevenZipRewriteItem item;
        item.name = "added.txt";
        item.data = {'n', 'e', 'w'};
        ASSERT_TRUE(rez::sevenzip_rewrite(fx(L"empty.7z"), dir / L"added.7z", rez::PlaceRule::own_file(), {item}, L"", L"", err))
            << rez::to_utf8(err);
        ASSERT_TRUE(rez::sevenzip_list_entries(dir / L"added.7z", entries, comment, err)) << rez::to_utf8(err);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "added.txt");
    }
    // The file list stored through a coder whose id has no bytes: Copy.
    ASSERT_TRUE(rez::sevenzip_list_entries(fx(L"empty_id_copy.7z"), entries, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "other.txt");
    std::vector<uint8_t> data;
    ASSERT_TRUE(rez::sevenzip_extract_entry(fx(L"empty_id_copy.7z"), entries[0], data, err)) << rez::to_utf8(err);
    EXPECT_EQ(std::string(data.begin(), data.end()), "written by another tool\n");
}

TEST(SevenZipReader, RefusesOtherMethodsVolumesAndDamage) {
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    // Each refusal names the method, whatever the password held.
    const std::pair<const wchar_t*, const wchar_t*> methods[] = {
        {L"bzip2.7z", L"BZip2"}, {L"deflate64.7z", L"Deflate64"}, {L"ppmd.7z", L"PPMd"}, {L"bcj.7z", L"BCJ"},
        {L"delta.7z", L"Delta"}, {L"arm64.7z", L"ARM64"},         {L"riscv.7z", L"RISC-V"}, {L"armt.7z", L"ARMT"},
        {L"bcj2.7z", L"BCJ2"},   {L"bcj_aes.7z", L"BCJ"},
        {L"ten_filters.7z", L"BCJ2 + RISC-V + ARM64 + SPARC + ARMT + ARM + IA64 + PPC + BCJ + Delta"},
    };
    for (const wchar_t* held : {L"", L"Secret1", L"wrong"}) {
        PasswordScope pw(held);
        for (const auto& [name, method] : methods) {
            SCOPED_TRACE(rez::to_utf8(name) + " held '" + rez::to_utf8(held) + "'");
            ASSERT_TRUE(rez::sevenzip_list_entries(fx(name), entries, comment, err)) << rez::to_utf8(err);
            ASSERT_EQ(entries.size(), 1u);
            std::vector<uint8_t> data;
            EXPECT_FALSE(rez::sevenzip_extract_entry(fx(name), entries[0], data, err));
            EXPECT_EQ(err, std::wstring(L"不支持的 7z 压缩方法: ") + method);
            qvltest::ScratchDir dir(L"sz_method");
            // Extraction leaves the member out and names it.
            EXPECT_FALSE(rez::extract_archive_to_dir(fx(name), dir / L"out", err, {}, {}));
            EXPECT_EQ(err, std::wstring(L"不支持的 7z 压缩方法: ") + method + L"，未解压 1 项: " +
                               rez::from_utf8(entries[0].name) + L"（已解压 0 / 1 个文件）");
        }
    }
    // The first volume of a split archive, by its own name or renamed, and a cut file.
    for (const wchar_t* name : {L"multivol.7z.001", L"volume.7z"}) {
        EXPECT_FALSE(rez::sevenzip_list_entries(fx(name), entries, comment, err));
        EXPECT_EQ(err, rez::kSevenZipCutShort);
    }
    EXPECT_NE(std::wstring(rez::kSevenZipCutShort).find(L"分卷"), std::wstring::npos);
    EXPECT_FALSE(rez::sevenzip_list_entries(fx(L"small.txt"), entries, comment, err));
    EXPECT_EQ(err, L"不是有效的 7z 文件（签名不匹配）");
    EXPECT_FALSE(rez::sevenzip_list_entries(fx(L"missing.7z"), entries, comment, err));
    EXPECT_EQ(err, L"无法读取 7z 文件");

    std::vector<uint8_t> file;
    ASSERT_TRUE(rez::read_file(fx(L"copy_plain.7z"), file));
    rez::SevenZipDatabase db;
    auto bad = file;
    bad[13] ^= 1;  // inside the start header
    EXPECT_FALSE(rez::sevenzip_open(bad, db, err));
    EXPECT_EQ(err, L"7z 起始头 CRC 校验失败");
    bad = file;
    bad[bad.size() - 3] ^= 1;  // inside the header
    EXPECT_FALSE(rez::sevenzip_open(bad, db, err));
    EXPECT_EQ(err, L"7z 下一头 CRC 校验失败");
    bad.assign(file.begin(), file.end() - 10);
    EXPECT_FALSE(rez::sevenzip_open(bad, db, err));
    EXPECT_EQ(err, rez::kSevenZipCutShort);
    // A flipped data byte in a Copy folder is caught by the stream CRC.
    ASSERT_TRUE(rez::sevenzip_open(file, db, err));
    bad = file;
    bad[32 + 5] ^= 0xFF;
    std::vector<rez::SevenZipEntry> listed = rez::sevenzip_entries_of(db);
    bool checked = false;
    for (const auto& e : listed) {
        if (e.is_dir || e.size < 6 || e.folder != 0) continue;
        std::vector<uint8_t> decoded, out;
        ASSERT_TRUE(rez::sevenzip_unpack_folder(bad, db, e.folder, decoded, err));
        EXPECT_FALSE(rez::sevenzip_slice_entry(db, e, decoded, out, err));
        EXPECT_EQ(err, L"7z 子流 CRC 校验失败: " + rez::from_utf8(e.name));
        checked = true;
    }
    EXPECT_TRUE(checked);
}

// Damaged headers are never taken for an empty archive: a start header zeroed by a writer
// that died is recovered from the header found at the end, the rest is refused as damage, on
// the listing, member reading and whole-archive extraction alike (the integrity test has its
// row in integrity_test_test.cpp).
TEST(SevenZipReader, DamagedHeadersAreRecoveredOrRefusedNeverEmpty) {
    struct Case {
        const wchar_t* file;
        const wchar_t* sound;    // the archive it was made from, when it is recovered
        std::wstring refusal;    // else what it says
    };
    const Case cases[] = {
        {L"zeroed_start.7z", L"lzma2.7z", L""},
        {L"zeroed_start_plain.7z", L"pair_plain.7z", L""},
        {L"zeroed_empty.7z", nullptr, rez::kSevenZipZeroedStart},
        {L"crc0_renamed.7z", nullptr, L"7z 下一头 CRC 校验失败"},
        {L"streams_no_files.7z", nullptr, L"无法解析 7z 头"},
        {L"unpack_only.7z", nullptr, L"无法解析 7z 头"},
        {L"empty_substreams.7z", nullptr, L"无法解析 7z 头"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.file));
        std::vector<rez::SevenZipEntry> entries;
        std::wstring comment, err;
        qvltest::ScratchDir dir(L"sz_damaged");
        const bool whole = rez::extract_archive_to_dir(fx(c.file), dir / L"out", err, {}, {});
        if (!c.sound) {
            EXPECT_FALSE(whole);
            EXPECT_EQ(err, c.refusal);
            EXPECT_FALSE(rez::sevenzip_list_entries(fx(c.file), entries, comment, err));
            EXPECT_EQ(err, c.refusal);
            std::vector<uint8_t> member;
            EXPECT_FALSE(rez::sevenzip_extract_member(fx(c.file), "small.txt", member, err, UINT64_MAX));
            EXPECT_EQ(err, c.refusal);
            continue;
        }
        EXPECT_TRUE(whole) << rez::to_utf8(err);
        std::map<std::string, bool> dirs, sound_dirs;
        const auto files = extract_all(fx(c.file), dirs);
        const auto sound = extract_all(fx(c.sound), sound_dirs);
        ASSERT_FALSE(sound.empty());
        EXPECT_EQ(files, sound);
        EXPECT_EQ(dirs, sound_dirs);
        for (const auto& [name, content] : sound) {
            std::wstring path = dir / L"out\\" + rez::from_utf8(name);
            std::replace(path.begin(), path.end(), L'/', L'\\');
            EXPECT_EQ(qvltest::read_text(path), content) << name;
        }
    }
}

// Behind a zeroed start header the file list is looked for from the end. Tails that only
// look like headers are refused after a cheap look at each candidate, never a full parse of
// each: the shape of a header that claims a million files, repeated; random bytes; a pack
// info whose sizes never add up to where it stands.
TEST(SevenZipReader, HeaderLikeTailsBehindAZeroedStartAreRefusedCheaply) {
    auto zeroed = [](size_t size, const std::vector<uint8_t>& unit) {
        std::vector<uint8_t> f = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
        f.resize(32, 0);
        while (f.size() < size) f.insert(f.end(), unit.begin(), unit.end());
        f.resize(size);
        return f;
    };
    std::vector<uint8_t> random(1 << 20);
    uint32_t x = 12345;
    for (auto& b : random) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    random.insert(random.begin(), 32, 0);
    std::copy_n(zeroed(8, {}).begin(), 8, random.begin());
    const std::vector<std::vector<uint8_t>> files = {
        zeroed(64 << 10, {0x01, 0x05, 0xE0, 0x00, 0x00, 0x10}),
        zeroed(4 << 20, {0x01, 0x05, 0xE0, 0x00, 0x00, 0x10}),
        zeroed(1 << 20, {0x17, 0x06, 0x00, 0xBF, 0xFF, 0x09, 0x01, 0x01}),
        zeroed(1 << 20, {0x01, 0x04, 0x06, 0x01, 0xBF, 0xFF, 0x09}),
        random,
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.size());
        const uint64_t before = rez::sevenzip_header_candidates_parsed();
        rez::SevenZipDatabase db;
        std::wstring err;
        EXPECT_FALSE(rez::sevenzip_open(f, db, err));
        EXPECT_EQ(err, rez::kSevenZipZeroedStart);
        EXPECT_LE(rez::sevenzip_header_candidates_parsed() - before, 2u);
    }
}

// The shape of a 78 KB file that once cost minutes and hundreds of MB: twenty encoded headers
// behind a zeroed start header, all over one LZMA2 stream of zeros. Whether the stated output
// makes the cost wrap past 2^64, lies far beyond what the packed bytes could hold, or is small
// while the stream goes on for hundreds of MiB, each candidate decodes no more than it states
// and the budget allows, and the file is refused. A stop asked during the search ends it.
TEST(SevenZipReader, ForgedSizesBehindAZeroedStartCannotMakeTheSearchLong) {
    using Stated = uint64_t (*)(uint64_t);
    const Stated shapes[] = {
        [](uint64_t packed) { return UINT64_MAX - packed / 2; },
        [](uint64_t packed) { return packed * 4096; },
        [](uint64_t) { return uint64_t{100}; },
    };
    for (Stated stated : shapes) {
        const std::vector<uint8_t> f = zero_stream_behind_fake_headers(200, 20, stated);
        SCOPED_TRACE(stated(f.size()));
        ASSERT_GT(f.size(), 70000u);
        rez::SevenZipDatabase db;
        std::wstring err;
        EXPECT_FALSE(rez::sevenzip_open(f, db, err));
        EXPECT_EQ(err, rez::kSevenZipZeroedStart);
    }
    std::vector<uint8_t> tail = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    tail.resize(1 << 20, 0);
    for (size_t i = 32; i + 6 <= tail.size(); i += 6) std::copy_n("\x01\x05\xE0\x00\x00\x10", 6, tail.begin() + i);
    int asked = 0;
    rez::SevenZipDatabase db;
    std::wstring err;
    EXPECT_FALSE(rez::sevenzip_open(tail, db, err, [&asked] { return ++asked >= 3; }));
    EXPECT_EQ(err, L"操作已取消");
    EXPECT_EQ(asked, 3);
}

// Counts in a header that the bytes behind them cannot hold are damage, refused before
// anything is set aside for them.
TEST(SevenZipReader, CountsBeyondTheBytesLeftAreDamage) {
    const std::vector<std::vector<uint8_t>> headers = {
        {0x01, 0x05, 0xE0, 0x00, 0x00, 0x10, 0x00, 0x00},  // a million files, no vector for them
        {0x01, 0x05, 0x90, 0x00, 0x0E, 0x02, 0xFF, 0xFF, 0x00, 0x00},  // 4096 files, 16 bits of empty streams
        {0x01, 0x04, 0x06, 0x00, 0xE0, 0x00, 0x00, 0x10, 0x09, 0x01, 0x00, 0x00},  // a million pack streams
        {0x01, 0x04, 0x07, 0x0B, 0xE0, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x0C, 0x01, 0x00, 0x00},  // folders
    };
    for (const auto& h : headers) {
        rez::SevenZipByteReader r{h.data(), h.size(), 1, false};
        rez::SevenZipDatabase db;
        EXPECT_FALSE(rez::sevenzip_read_header(r, db)) << h.size();
        EXPECT_TRUE(db.names.empty());
        EXPECT_LE(db.folders.size(), 1u);
        EXPECT_LE(db.pack_sizes.size(), h.size());
    }
}

TEST(SevenZipReader, HostileSizesAreRefusedWithoutHugeAllocations) {
    // An LZMA folder that claims 2^40 unpacked bytes and a pack stream beyond the file.
    rez::SevenZipFolder folder;
    folder.coders.push_back({{0x03, 0x01, 0x01}, 1, 1, {0x5D, 0, 0, 0x80, 0}});
    folder.packed_streams = {0};
    folder.unpack_sizes = {uint64_t{1} << 40};
    std::vector<uint8_t> packed(64, 0);
    std::vector<uint8_t> out;
    EXPECT_FALSE(rez::sevenzip_decode_folder_span(folder, packed.data(), packed.size(), out));
    folder.coders[0].method_id = {0x00};  // Copy takes only what is there
    ASSERT_TRUE(rez::sevenzip_decode_folder_span(folder, packed.data(), packed.size(), out));
    EXPECT_EQ(out.size(), 64u);

    // A file list is never a thousand times its packed bytes: one that states 64 MiB from a
    // few KiB is refused before any of it is decoded.
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    EXPECT_FALSE(rez::sevenzip_list_entries(fx(L"zero_header.7z"), entries, comment, err));
    EXPECT_EQ(err, L"7z 编码头声明的大小远超其压缩数据（文件已损坏）");
}

// A small 7z whose one LZMA folder states `folder_size` unpacked bytes, split into files of
// the given sizes (the last takes the rest); the packed bytes are only a few zeros.
std::vector<uint8_t> lzma_folder_archive(uint64_t folder_size, const std::vector<std::string>& names,
                                         const std::vector<uint64_t>& leading_sizes) {
    const std::vector<uint8_t> packed(16, 0);
    std::vector<uint8_t> h = {0x01, 0x04, 0x06};  // Header, MainStreamsInfo, PackInfo
    put_7z_number(h, 0);
    put_7z_number(h, 1);
    h.push_back(0x09);
    put_7z_number(h, packed.size());
    h.push_back(0x00);
    h.insert(h.end(), {0x07, 0x0B, 0x01, 0x00});  // UnpackInfo, Folder, one, not external
    h.insert(h.end(), {0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x00, 0x10, 0x00});
    h.push_back(0x0C);
    put_7z_number(h, folder_size);
    h.push_back(0x00);
    h.insert(h.end(), {0x08, 0x0D});  // SubStreamsInfo, NumUnpackStream
    put_7z_number(h, names.size());
    if (!leading_sizes.empty()) {
        h.push_back(0x09);
        for (uint64_t size : leading_sizes) put_7z_number(h, size);
    }
    h.insert(h.end(), {0x00, 0x00});  // ends of SubStreamsInfo and MainStreamsInfo
    h.push_back(0x05);
    put_7z_number(h, names.size());
    return sealed_7z(packed, h, names);
}

// A file, or the solid folder it lies in, too large to be unpacked in memory is refused by
// its size with the entry's name, not called damage, before any decoding. Extraction streams
// the folder whatever its size: the few packed bytes behind the forged size fail at once as
// damage.
TEST(SevenZipReader, EntryOverTheDecodingLimitIsRefusedBySize) {
    qvltest::ScratchDir dir(L"7zbig");
    struct Case {
        const wchar_t* file;
        std::vector<std::string> names;
        std::vector<uint64_t> leading_sizes;
        std::wstring message;
    };
    const Case cases[] = {
        {L"one.7z", {"big.bin"}, {}, L"条目过大，无法在此解压: big.bin (768.0 MB)"},
        {L"solid.7z", {"small.txt", "big.bin"}, {10}, L"条目所在的压缩块过大，无法在此解压: small.txt (768.0 MB)"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = lzma_folder_archive(0x30000000, c.names, c.leading_sizes);
        ASSERT_TRUE(qvltest::write_bytes(dir / c.file, bytes.data(), bytes.size()));
        std::vector<rez::SevenZipEntry> entries;
        std::wstring comment, err;
        ASSERT_TRUE(rez::sevenzip_list_entries(dir / c.file, entries, comment, err)) << rez::to_utf8(err);
        ASSERT_EQ(entries.size(), c.names.size());
        std::vector<uint8_t> out;
        EXPECT_FALSE(rez::sevenzip_extract_entry(dir / c.file, entries[0], out, err));
        EXPECT_EQ(err, c.message);
        EXPECT_FALSE(rez::extract_archive_to_dir(dir / c.file, dir / L"out", err, {}, {}));
        EXPECT_EQ(err, L"7z 解压失败（数据损坏）");
        EXPECT_FALSE(rez::file_exists(dir / L"out\\big.bin"));
    }
}

// A file of a hundred-odd bytes whose folder states almost 512 MiB: reading its member (the
// road of previews, thumbnails and 测试) sets aside room for what sixteen packed bytes could
// make, not for the stated size, and fails as damage.
TEST(SevenZipReader, AStatedFolderSizeReservesOnlyWhatThePackedBytesCouldMake) {
    qvltest::ScratchDir dir(L"7zreserve");
    const std::vector<uint8_t> bytes = lzma_folder_archive(0x1F000000, {"a.bin"}, {});
    ASSERT_LT(bytes.size(), 160u);
    ASSERT_TRUE(qvltest::write_bytes(dir / L"small.7z", bytes.data(), bytes.size()));
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::sevenzip_list_entries(dir / L"small.7z", entries, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(entries.size(), 1u);
    largest_allocation = 0;
    std::vector<uint8_t> out;
    EXPECT_FALSE(rez::sevenzip_extract_entry(dir / L"small.7z", entries[0], out, err));
    EXPECT_FALSE(err.empty());
    EXPECT_LT(largest_allocation.load(), size_t{64} << 20);
}

// A 7z of one Copy folder holding data, split into files of the given sizes (the last takes
// the rest), each with the CRC given.
std::vector<uint8_t> copy_folder_archive(const std::string& data, const std::vector<std::string>& names,
                                         const std::vector<uint64_t>& leading_sizes,
                                         const std::vector<uint32_t>& crcs) {
    std::vector<uint8_t> h = {0x01, 0x04, 0x06};  // Header, MainStreamsInfo, PackInfo
    put_7z_number(h, 0);
    put_7z_number(h, 1);
    h.push_back(0x09);
    put_7z_number(h, data.size());
    h.push_back(0x00);
    h.insert(h.end(), {0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00});  // one folder of one Copy coder
    h.push_back(0x0C);
    put_7z_number(h, data.size());
    h.push_back(0x00);
    h.insert(h.end(), {0x08, 0x0D});  // SubStreamsInfo, NumUnpackStream
    put_7z_number(h, names.size());
    h.push_back(0x09);
    for (uint64_t size : leading_sizes) put_7z_number(h, size);
    h.insert(h.end(), {0x0A, 0x01});  // every CRC defined
    for (uint32_t crc : crcs)
        for (int i = 0; i < 4; i++) h.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    h.insert(h.end(), {0x00, 0x00});
    h.push_back(0x05);
    put_7z_number(h, names.size());
    return sealed_7z(std::vector<uint8_t>(data.begin(), data.end()), h, names);
}

// A file whose size says 0 while the CRC stored for it is another than that of no bytes is
// damage, on every road that hands its bytes out: one member read (previews), the member
// stream (测试) and whole-archive extraction, which writes nothing under its name. An empty
// file whose CRC is 0 is sound.
TEST(SevenZipReader, EmptyFileWithTheCrcOfSomeBytesIsDamage) {
    qvltest::ScratchDir dir(L"7zemptycrc");
    const uint32_t hello = rez::crc32(reinterpret_cast<const uint8_t*>("hello"), 5);
    struct Case {
        const wchar_t* file;
        uint32_t empty_crc;
        bool sound;
    } cases[] = {{L"zero.7z", 0, true}, {L"forged.7z", hello, false}, {L"other.7z", 0xDEADBEEF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.file));
        const std::vector<uint8_t> bytes = copy_folder_archive("hello", {"a.txt", "empty.txt"}, {5}, {hello, c.empty_crc});
        const std::wstring path = dir / c.file;
        ASSERT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
        std::vector<rez::SevenZipEntry> entries;
        std::wstring comment, err;
        ASSERT_TRUE(rez::sevenzip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
        ASSERT_EQ(entries.size(), 2u);
        ASSERT_EQ(entries[1].size, 0u);
        const std::wstring failure = L"7z 子流 CRC 校验失败: empty.txt";

        std::vector<uint8_t> out;
        err.clear();
        EXPECT_EQ(rez::sevenzip_extract_entry(path, entries[1], out, err), c.sound);
        EXPECT_EQ(err, c.sound ? L"" : failure);
        EXPECT_TRUE(out.empty());

        rez::MemberStream members;
        rez::ArchiveMember member;
        member.archive_path = path;
        member.member_name = "empty.txt";
        member.listing_index = 1;
        err.clear();
        EXPECT_EQ(members.read(member, [](const uint8_t*, size_t) { return true; }, err), c.sound);
        EXPECT_EQ(err, c.sound ? L"" : failure);

        const std::wstring target = dir / (std::wstring(c.file) + L".out");
        EXPECT_EQ(rez::extract_archive_to_dir(path, target, err, {}, {}), c.sound);
        EXPECT_EQ(err, c.sound ? L"" : failure);
        EXPECT_EQ(qvltest::read_text(target + L"\\a.txt"), "hello");
        EXPECT_EQ(GetFileAttributesW((target + L"\\empty.txt").c_str()) != INVALID_FILE_ATTRIBUTES, c.sound);
    }
}

TEST(SevenZipReader, MutatedHeadersNeverCrash) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(rez::read_file(fx(L"small_plain.7z"), file));
    uint64_t offset = 0;
    for (int i = 7; i >= 0; i--) offset = (offset << 8) | file[12 + i];
    const size_t header = static_cast<size_t>(32 + offset);
    // Each mutation gets its CRCs made anew, so that it reaches the parser.
    auto seal = [header](std::vector<uint8_t>& bytes) {
        rez::store_u32le(bytes.data() + 28, rez::crc32(bytes.data() + header, bytes.size() - header));
        rez::store_u32le(bytes.data() + 8, rez::crc32(bytes.data() + 12, 20));
    };
    ASSERT_LT(header, file.size());
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int opened = 0;
    for (int it = 0; it < 3000; it++) {
        auto bad = file;
        const int flips = 1 + next() % 4;
        for (int k = 0; k < flips; k++) bad[header + next() % (bad.size() - header)] ^= static_cast<uint8_t>(1 + next() % 255);
        seal(bad);
        rez::SevenZipDatabase db;
        std::wstring err;
        if (!rez::sevenzip_open(bad, db, err)) continue;
        opened++;
        for (const auto& e : rez::sevenzip_entries_of(db)) {
            if (e.is_dir || e.size == 0) continue;
            std::vector<uint8_t> decoded, out;
            if (rez::sevenzip_unpack_folder(bad, db, e.folder, decoded, err))
                rez::sevenzip_slice_entry(db, e, decoded, out, err);
        }
    }
    EXPECT_GT(opened, 0);
}

// A member nested deeper than the one folder limit is refused by the listing every road
// reads through; one just within it lists.
TEST(SevenZipReader, MembersDeeperThanTheFolderLimitAreRefused) {
    qvltest::ScratchDir dir(L"7zdeep");
    struct Case {
        size_t names;
        bool lists;
    };
    const Case cases[] = {{rez::kMaxTreeDepth, true}, {rez::kMaxTreeDepth + 1, false}, {16001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        const std::string name = qvltest::nested_name(c.names);
        const std::vector<uint8_t> bytes = qvltest::crafted_7z({{"top.txt", "top"}, {name, "deep\n"}});
        ASSERT_TRUE(qvltest::write_bytes(dir / L"deep.7z", bytes.data(), bytes.size()));
        std::vector<rez::SevenZipEntry> entries;
        std::wstring comment, err;
        EXPECT_EQ(rez::sevenzip_list_entries(dir / L"deep.7z", entries, comment, err), c.lists) << rez::to_utf8(err);
        if (c.lists) {
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[1].name, name);
            continue;
        }
        EXPECT_NE(err.find(L"路径层级超过 128 层"), std::wstring::npos) << rez::to_utf8(err);
        EXPECT_NE(err.find(L"a/a/a/"), std::wstring::npos) << rez::to_utf8(err);
        EXPECT_FALSE(rez::extract_archive_to_dir(dir / L"deep.7z", dir / L"out", err, {}, {}));
        EXPECT_NE(err.find(L"128 层"), std::wstring::npos) << rez::to_utf8(err);
        EXPECT_TRUE(qvltest::folder_names(dir / L"out").empty());
    }
}

// More entries than the reader takes is refused by that limit, not called damage.
TEST(SevenZipReader, MoreEntriesThanTheLimitAreRefusedByTheLimit) {
    std::vector<uint8_t> h = {0x01, 0x05};  // Header, FilesInfo
    qvltest::put_7z_number(h, rez::kSevenZipMaxItems + 1);
    h.push_back(0x0E);  // EmptyStream, every file empty
    const size_t bits = static_cast<size_t>((rez::kSevenZipMaxItems + 1 + 7) / 8);
    qvltest::put_7z_number(h, bits);
    h.insert(h.end(), bits, 0xFF);
    h.insert(h.end(), {0x00, 0x00});
    std::vector<uint8_t> file = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    file.resize(32, 0);
    for (int i = 0; i < 8; i++) file[20 + i] = static_cast<uint8_t>(uint64_t{h.size()} >> (8 * i));
    rez::store_u32le(file.data() + 28, rez::crc32(h.data(), h.size()));
    rez::store_u32le(file.data() + 8, rez::crc32(file.data() + 12, 20));
    file.insert(file.end(), h.begin(), h.end());
    rez::SevenZipDatabase db;
    std::wstring err;
    EXPECT_FALSE(rez::sevenzip_open(file, db, err));
    EXPECT_EQ(err, L"7z 归档的条目数超过上限（最多 1048576 个），无法打开");
}

}  // namespace
