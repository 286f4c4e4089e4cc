#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/codecs/crc32.h"
#include "archive/codecs/crypto.h"
#include "archive/codecs/lzma.h"
#include "archive/extract/member_extract.h"
#include "archive/extract/member_names.h"
#include "archive/codecs/password.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "crafted_archives.h"
#include "archive/zip/zip_writer.h"
#include "test_support.h"

namespace {

std::wstring zfix(const std::wstring& name) { return qvltest::fixture(L"zip\\" + name); }

struct PasswordScope {
    explicit PasswordScope(const std::wstring& p) { rez::set_current_password(p); }
    ~PasswordScope() { rez::set_current_password(L""); }
};

std::vector<uint8_t> disk(const std::wstring& rel) {
    std::vector<uint8_t> d;
    EXPECT_TRUE(rez::read_file(zfix(rel), d)) << rez::to_utf8(rel);
    return d;
}

const std::string kChineseName = "src/\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d.txt";  // src/中文名.txt

std::map<std::string, rez::ZipEntry> list_ok(const std::wstring& archive, std::wstring* comment = nullptr) {
    std::vector<rez::ZipEntry> entries;
    std::wstring c, err;
    EXPECT_TRUE(rez::zip_list_entries(archive, entries, c, err)) << rez::to_utf8(err);
    if (comment) *comment = c;
    std::map<std::string, rez::ZipEntry> by_name;
    for (auto& e : entries) by_name[e.name] = e;
    return by_name;
}

// A fixed-Huffman Deflate stream of one zero byte followed by `matches` copies of 258 bytes
// at distance 1: a few bytes that expand about a thousandfold.
std::vector<uint8_t> zero_run_stream(size_t matches) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int held = 0;
    auto bits = [&](uint32_t value, int count) {  // packed from the low bit up
        acc |= value << held;
        for (held += count; held >= 8; held -= 8, acc >>= 8) out.push_back(static_cast<uint8_t>(acc));
    };
    auto code = [&](uint32_t value, int length) {  // Huffman codes go most significant bit first
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
        bits(reversed, length);
    };
    bits(1, 1);         // final block
    bits(1, 2);         // fixed codes
    code(0x30, 8);      // literal 0
    for (size_t i = 0; i < matches; ++i) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    code(0, 7);         // end of block
    if (held) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

// Every file of the fixture tree, extracted from `archive`, equals its source on disk.
void expect_tree_contents(const std::wstring& archive, const std::string& chinese_name) {
    auto entries = list_ok(archive);
    ASSERT_EQ(entries.size(), 7u);
    for (const char* dir : {"src/", "src/sub/", "src/sub/empty/"}) {
        ASSERT_TRUE(entries.count(dir)) << dir;
        EXPECT_TRUE(entries[dir].is_dir);
    }
    const std::pair<std::string, std::wstring> files[] = {{"src/a.txt", L"src\\a.txt"},
                                                          {"src/sub/n.txt", L"src\\sub\\n.txt"},
                                                          {"src/sub/r.bin", L"src\\sub\\r.bin"},
                                                          {chinese_name, L"src\\\x4E2D\x6587\x540D.txt"}};
    for (const auto& [name, rel] : files) {
        ASSERT_TRUE(entries.count(name)) << name;
        EXPECT_FALSE(entries[name].is_dir);
        std::vector<uint8_t> out;
        std::wstring err;
        EXPECT_TRUE(rez::zip_extract_entry(archive, entries[name], out, err))
            << name << " " << rez::to_utf8(err);
        EXPECT_TRUE(out == disk(rel)) << name;
    }
}

TEST(ZipReader, PeerArchivesListAndExtract) {
    // Info-ZIP on Linux without the UTF-8 flag: its UTF-8 names are read as such.
    const std::string utf8_name = kChineseName;
    expect_tree_contents(zfix(L"tree.zip"), utf8_name);
    expect_tree_contents(zfix(L"stored.zip"), utf8_name);
    auto tree = list_ok(zfix(L"tree.zip"));
    EXPECT_EQ(tree["src/sub/n.txt"].method, 8u);
    EXPECT_EQ(tree["src/a.txt"].method, 0u);  // too small to gain from Deflate
    for (auto& [name, e] : list_ok(zfix(L"stored.zip"))) EXPECT_EQ(e.method, 0u) << name;
    EXPECT_FALSE(rez::zip_needs_password(zfix(L"tree.zip")));

    // A self-extractor-like stub in front: offsets found through the base offset.
    expect_tree_contents(zfix(L"stub.zip"), utf8_name);
    std::vector<uint8_t> bytes = disk(L"stub.zip");
    rez::ZipEocd eocd;
    ASSERT_TRUE(rez::zip_find_eocd(bytes, eocd));
    EXPECT_EQ(eocd.base_offset, 1000u);
}

// The users' Windows is Simplified Chinese (ANSI code page 936); the tests run in its locale.
TEST(ZipReader, RunsUnderTheUsersAnsiCodePage) { EXPECT_EQ(GetACP(), 936u); }

// A ZIP made on the users' Windows: GBK names without the UTF-8 flag list as Chinese, and
// the files extracted carry those names, "籠" (its second GBK byte is "\\") included.
TEST(ZipReader, GbkNamesWithoutTheUtf8Flag) {
    const std::wstring archive = zfix(L"gbk_names.zip");
    std::vector<std::string> listed;
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::zip_list_entries(archive, entries, comment, err)) << rez::to_utf8(err);
    for (const rez::ZipEntry& e : entries) {
        EXPECT_EQ(e.flags & 0x0800, 0) << e.name;
        listed.push_back(e.name);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{rez::to_utf8(L"中文目录/"), rez::to_utf8(L"中文目录/说明文件.txt"),
                                                rez::to_utf8(L"中文目录/籠.txt"), rez::to_utf8(L"压缩包.txt")}));

    qvltest::ScratchDir dir(L"gbkzip");
    ASSERT_TRUE(rez::extract_archive_to_dir(archive, dir / L"out", err, {}, {})) << rez::to_utf8(err);
    const struct {
        const wchar_t* path;
        const char* text;
    } files[] = {
        {L"中文目录\\说明文件.txt", "GBK names\n"},
        {L"中文目录\\籠.txt", "trail byte 5C\n"},
        {L"压缩包.txt", "top\n"},
    };
    for (const auto& f : files) {
        std::vector<uint8_t> data;
        EXPECT_TRUE(rez::read_file(dir / (std::wstring(L"out\\") + f.path), data)) << rez::to_utf8(f.path);
        EXPECT_EQ(std::string(data.begin(), data.end()), f.text) << rez::to_utf8(f.path);
    }
}

// Names without the UTF-8 flag that are not GBK: UTF-8 from Linux (read as UTF-8) and code
// page 437 from DOS. A byte that starts no GBK character is one U+FFFD of its own; the '/' or
// '.' after it stays, so every folder and extension survives, in the listing and on disk.
TEST(ZipReader, ForeignNamesWithoutTheFlagKeepTheirFoldersAndExtensions) {
    const std::wstring top = L"文档", sub = L"子目录", file = L"报告.txt";
    const struct {
        const wchar_t* archive;
        std::vector<std::wstring> names;
        std::vector<std::pair<std::wstring, std::string>> files;  // extracted path, content
    } cases[] = {
        {L"linux_utf8_names.zip",
         {top + L"/", top + L"/" + sub + L"/", top + L"/" + sub + L"/" + file},
         {{top + L"\\" + sub + L"\\" + file, "report\n"}}},
        {L"cp437_names.zip",
         {L"File 2 - \xFFFD.txt", L"dir \xFFFD/x.txt", L""},
         {{L"File 2 - \xFFFD.txt", "cp437\n"}, {L"dir \xFFFD\\x.txt", "in dir\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        const std::wstring archive = zfix(c.archive);
        std::vector<rez::ZipEntry> entries;
        std::wstring comment, err;
        ASSERT_TRUE(rez::zip_list_entries(archive, entries, comment, err)) << rez::to_utf8(err);
        ASSERT_EQ(entries.size(), c.names.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::wstring name = rez::from_utf8(entries[i].name);
            if (c.names[i].empty()) {
                // 0xFF: whatever one character the code page makes of it, the extension stays.
                EXPECT_EQ(name.size(), 6u) << entries[i].name;
                EXPECT_EQ(name.substr(0, 1) + name.substr(2), L"y.txt") << entries[i].name;
            } else {
                EXPECT_EQ(name, c.names[i]) << entries[i].name;
            }
        }
        qvltest::ScratchDir dir(L"foreignzip");
        ASSERT_TRUE(rez::extract_archive_to_dir(archive, dir / L"out", err, {}, {})) << rez::to_utf8(err);
        for (const auto& [path, text] : c.files) {
            std::vector<uint8_t> data;
            EXPECT_TRUE(rez::read_file(dir / (L"out\\" + path), data)) << rez::to_utf8(path);
            EXPECT_EQ(std::string(data.begin(), data.end()), text) << rez::to_utf8(path);
        }
    }
}

// Names without the UTF-8 flag are read as their writers meant them: UTF-8 when the entry was
// made on Unix or macOS and its bytes are UTF-8, GBK when made on DOS, NTFS or VFAT, and GBK
// whatever the host when the bytes are not UTF-8. The listing and the files extracted agree.
TEST(ZipReader, UnflaggedNamesByTheirWritersHost) {
    const std::string chinese = rez::to_utf8(L"模组/说明.txt"), japanese = rez::to_utf8(L"日本語/テスト.txt");
    const std::string packed = rez::to_utf8(L"压缩包.txt");
    const struct {
        const wchar_t* archive;
        std::vector<std::string> names;  // files, in listing order; each holds its own name
    } cases[] = {
        {L"host3_utf8.zip", {chinese, japanese, "plain.txt"}},
        {L"host19_utf8.zip", {chinese, japanese, "plain.txt"}},
        {L"host0_gbk.zip", {chinese, packed}},
        {L"host11_gbk.zip", {chinese, packed}},
        {L"host14_gbk.zip", {chinese, packed}},
        {L"host3_gbk.zip", {chinese, packed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.archive));
        const std::wstring archive = zfix(c.archive);
        std::vector<rez::ZipEntry> entries;
        std::wstring comment, err;
        ASSERT_TRUE(rez::zip_list_entries(archive, entries, comment, err)) << rez::to_utf8(err);
        std::vector<std::string> listed;
        for (const rez::ZipEntry& e : entries) {
            EXPECT_EQ(e.flags & rez::kZipUtf8Flag, 0) << e.name;
            listed.push_back(e.name);
        }
        EXPECT_EQ(listed, c.names);
        qvltest::ScratchDir dir(L"hostnames");
        ASSERT_TRUE(rez::extract_archive_to_dir(archive, dir / L"out", err, {}, {})) << rez::to_utf8(err);
        for (const std::string& name : c.names) {
            std::wstring path = rez::from_utf8(name);
            for (wchar_t& ch : path)
                if (ch == L'/') ch = L'\\';
            std::vector<uint8_t> data;
            EXPECT_TRUE(rez::read_file(dir / (L"out\\" + path), data)) << name;
            EXPECT_EQ(std::string(data.begin(), data.end()), name);
        }
    }
    // Debian's zip in a UTF-8 locale: folders and files, Chinese and Japanese.
    auto made = list_ok(zfix(L"unix_zip_utf8.zip"));
    for (const std::string& name : {rez::to_utf8(L"模组/"), chinese, rez::to_utf8(L"日本語/"), japanese})
        EXPECT_TRUE(made.count(name)) << name;
}

// A name without the UTF-8 flag is read from Info-ZIP's Unicode Path field when the field was
// made for the stored name (its CRC matches) and is of version 1; otherwise the code page rule
// holds. The content is read under either name.
TEST(ZipReader, UnicodePathFieldOfTheStoredName) {
    const std::wstring archive = zfix(L"unicode_path.zip");
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::zip_list_entries(archive, entries, comment, err)) << rez::to_utf8(err);
    std::vector<std::string> listed;
    for (const rez::ZipEntry& e : entries) listed.push_back(e.name);
    EXPECT_EQ(listed, (std::vector<std::string>{rez::to_utf8(L"说明.txt"), "old.txt", rez::to_utf8(L"压缩.txt")}));
    ASSERT_EQ(entries.size(), 3u);
    std::vector<uint8_t> data;
    ASSERT_TRUE(rez::zip_extract_entry(archive, entries[0], data, err)) << rez::to_utf8(err);
    EXPECT_EQ(std::string(data.begin(), data.end()), "field\n");
}

TEST(ZipReader, EncryptedEntriesOfEachKind) {
    struct Case {
        const wchar_t* file;
        uint32_t encryption, strength;
    } cases[] = {{L"zc_time.zip", 1, 3},
                 {L"zc_crc.zip", 1, 3},
                 {L"aes128.zip", 2, 1},
                 {L"aes192.zip", 2, 2},
                 {L"aes256.zip", 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.file));
        std::wstring archive = zfix(c.file);
        EXPECT_TRUE(rez::zip_needs_password(archive));
        auto entries = list_ok(archive);
        ASSERT_TRUE(entries.count("src/sub/n.txt"));
        const rez::ZipEntry n = entries["src/sub/n.txt"];
        EXPECT_EQ(n.encryption, c.encryption);
        EXPECT_EQ(n.aes_strength, c.strength);
        EXPECT_EQ(n.method, 8u);
        EXPECT_EQ(entries["src/sub/"].encryption, 0u);
        if (c.encryption == 2) {
            EXPECT_EQ(n.crc32, 0u);  // AE-2: no CRC to check
        }

        std::vector<uint8_t> out;
        std::wstring err;
        EXPECT_FALSE(rez::zip_extract_entry(archive, n, out, err));
        EXPECT_EQ(err, L"该 ZIP 条目已加密，请先设置密码");
        for (const wchar_t* wrong : {L"wrong", L"Secret", L"secret1", L"s", L"\x5BC6\x7801"}) {
            PasswordScope pw(wrong);
            err.clear();
            EXPECT_FALSE(rez::zip_extract_entry(archive, n, out, err));
            bool says_password =
                err.find(L"密码") != std::wstring::npos || err.find(L"CRC") != std::wstring::npos;
            EXPECT_TRUE(says_password) << rez::to_utf8(err);
            if (c.encryption == 2) {
                EXPECT_EQ(err, L"ZIP 密码错误");
            }
        }
        PasswordScope pw(L"secret");
        for (const auto& [name, rel] :
             std::vector<std::pair<std::string, std::wstring>>{{"src/sub/n.txt", L"src\\sub\\n.txt"},
                                                               {"src/sub/r.bin", L"src\\sub\\r.bin"},
                                                               {"src/a.txt", L"src\\a.txt"}}) {
            ASSERT_TRUE(rez::zip_extract_entry(archive, entries[name], out, err))
                << name << rez::to_utf8(err);
            EXPECT_TRUE(out == disk(rel)) << name;
        }
    }
    // Time-based check byte (data descriptor flag) from Info-ZIP, CRC-based from 7-Zip.
    EXPECT_TRUE(list_ok(zfix(L"zc_time.zip"))["src/a.txt"].flags & 0x0008);
    auto seven = list_ok(zfix(L"zc_crc.zip"));
    EXPECT_FALSE(seven["src/a.txt"].flags & 0x0008);
    ASSERT_TRUE(seven.count(kChineseName));  // UTF-8 flag: the name as stored
    EXPECT_TRUE(seven[kChineseName].flags & 0x0800);
}

TEST(ZipReader, WrongPasswordPastTheCheckByteIsStillAPasswordFailure) {
    // About one wrong password in 256 passes the check byte; the Deflate data then decodes
    // to garbage, which must be reported as a password problem, not as a damaged archive.
    // The fixture's header is random, so every lucky password among many is tried: between
    // them they meet a broken stream and one that inflates cleanly to the wrong length.
    std::wstring archive = zfix(L"zc_crc.zip");
    auto entries = list_ok(archive);
    const rez::ZipEntry n = entries["src/sub/n.txt"];
    std::vector<uint8_t> file = disk(L"zc_crc.zip"), plain;
    int lucky = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string candidate = "wrong" + std::to_string(i);
        if (!rez::zipcrypto_decrypt(candidate, file.data() + n.data_offset, n.compressed_size,
                                    static_cast<uint8_t>(n.crc32 >> 24), plain))
            continue;
        ++lucky;
        PasswordScope pw(rez::from_utf8(candidate));
        std::vector<uint8_t> out;
        std::wstring err;
        EXPECT_FALSE(rez::zip_extract_entry(archive, n, out, err)) << candidate;
        EXPECT_TRUE(err.find(L"密码") != std::wstring::npos || err.find(L"CRC") != std::wstring::npos)
            << candidate << ": " << rez::to_utf8(err);
    }
    EXPECT_GT(lucky, 200);
}

TEST(ZipReader, CommentsInThreeEncodings) {
    std::wstring comment;
    list_ok(zfix(L"comment_ascii.zip"), &comment);
    EXPECT_EQ(comment, L"plain ASCII comment");
    list_ok(zfix(L"comment_utf8.zip"), &comment);
    EXPECT_EQ(comment, L"\x4E2D\x6587\x6CE8\x91CA comment");
    list_ok(zfix(L"comment_gbk.zip"), &comment);
    EXPECT_EQ(comment, L"\x4E2D\x6587\x6CE8\x91CA \x538B\x7F29\x5305");
    list_ok(zfix(L"tree.zip"), &comment);
    EXPECT_EQ(comment, L"");
}

TEST(ZipReader, RefusedMethodsAndSplitArchives) {
    struct Case {
        const wchar_t* file;
        const wchar_t* message;
    } cases[] = {{L"bzip2.zip", L"不支持的 ZIP 压缩方法: BZip2 (12)"},
                 {L"deflate64.zip", L"不支持的 ZIP 压缩方法: Deflate64 (9)"},
                 {L"ppmd.zip", L"不支持的 ZIP 压缩方法: PPMd (98)"},
                 {L"lzma.zip", L"不支持的 ZIP 压缩方法: LZMA (14)"},
                 {L"xz.zip", L"不支持的 ZIP 压缩方法: XZ (95)"},
                 {L"zstd.zip", L"不支持的 ZIP 压缩方法: Zstandard (93)"}};
    for (const auto& c : cases) {
        auto entries = list_ok(zfix(c.file));
        ASSERT_EQ(entries.size(), 1u);
        std::vector<uint8_t> out;
        std::wstring err;
        EXPECT_FALSE(rez::zip_extract_entry(zfix(c.file), entries.begin()->second, out, err));
        EXPECT_EQ(err, c.message);
        qvltest::ScratchDir dir(L"zipmethod");
        // Extraction leaves the member out and names it.
        EXPECT_FALSE(rez::extract_archive_to_dir(zfix(c.file), dir / L"out", err, {}, {}));
        EXPECT_EQ(err, std::wstring(c.message) + L"，未解压 1 项: " + rez::from_utf8(entries.begin()->first) +
                           L"（已解压 0 / 1 个文件）");
    }
    // PKWARE strong encryption is refused as such, with or without a password held.
    for (const wchar_t* held : {L"", L"secret"}) {
        rez::set_current_password(held);
        auto strong = list_ok(zfix(L"strong.zip"));
        ASSERT_EQ(strong.size(), 1u);
        std::vector<uint8_t> out;
        std::wstring err;
        EXPECT_FALSE(rez::zip_extract_entry(zfix(L"strong.zip"), strong.begin()->second, out, err));
        EXPECT_EQ(err, rez::kZipStrongEncryptionUnsupported);
    }
    rez::set_current_password(L"");
    // One volume of a multi-volume archive (its end record names disk 3), and the first piece
    // of an archive cut into pieces, by its own name or renamed: each is named for what it
    // is, in the listing and (under a .zip name) the whole-archive extraction.
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    const std::pair<const wchar_t*, std::wstring> pieces[] = {
        {L"split.zip", L"这是多卷（分卷）ZIP 压缩包中的一卷（第 4 卷），分卷压缩包无法读取"},
        {L"pieces.zip.001", rez::kZipCutShort},
        {L"piece.zip", rez::kZipCutShort},
    };
    for (const auto& [file, message] : pieces) {
        SCOPED_TRACE(rez::to_utf8(file));
        EXPECT_FALSE(rez::zip_list_entries(zfix(file), entries, comment, err));
        EXPECT_EQ(err, message);
        if (!std::wstring(file).ends_with(L".zip")) continue;
        qvltest::ScratchDir dir(L"zippiece");
        EXPECT_FALSE(rez::extract_archive_to_dir(zfix(file), dir / L"out", err, {}, {}));
        EXPECT_EQ(err, message);
    }
    EXPECT_EQ(rez::zip_volume_refusal(3), pieces[0].second);
    EXPECT_NE(std::wstring(rez::kZipCutShort).find(L"分卷"), std::wstring::npos);
    // Bytes that never were a ZIP keep the plain message.
    EXPECT_FALSE(rez::zip_list_entries(zfix(L"big.bin"), entries, comment, err));
    EXPECT_EQ(err, L"未找到 ZIP 结束记录（EOCD）");
    EXPECT_FALSE(rez::zip_list_entries(zfix(L"missing.zip"), entries, comment, err));
    EXPECT_EQ(err, L"无法读取 ZIP 文件");
}

// A name that ends in the ZIP64 locator's signature just before the end record is a name,
// not a ZIP64 archive; a real ZIP64 archive is still refused as one.
TEST(ZipReader, Zip64OnlyWhereItsRecordsAre) {
    auto entries = list_ok(zfix(L"locator_name.zip"));
    ASSERT_EQ(entries.size(), 2u);
    const std::string last = std::string("last-PK\x06\x07") + "0123456789abcdef";
    ASSERT_EQ(entries.count(last), 1u);
    std::vector<uint8_t> out;
    std::wstring err;
    ASSERT_TRUE(rez::zip_extract_entry(zfix(L"locator_name.zip"), entries[last], out, err)) << rez::to_utf8(err);
    EXPECT_EQ(std::string(out.begin(), out.end()), "last\n");

    for (const wchar_t* name : {L"zip64.zip", L"zip64_fields.zip", L"zip64_stub.zip"}) {
        std::vector<rez::ZipEntry> listed;
        std::wstring comment;
        EXPECT_FALSE(rez::zip_list_entries(zfix(name), listed, comment, err)) << rez::to_utf8(name);
        EXPECT_EQ(err, rez::kZip64Unsupported) << rez::to_utf8(name);
    }
}

// Folders that DOS and Windows zippers mark by the folder attribute alone list as folders.
TEST(ZipReader, FoldersByTheDosAttribute) {
    auto entries = list_ok(zfix(L"dos_folders.zip"));
    const std::pair<const char*, bool> expected[] = {{"Docs", true},   {"Docs/readme.txt", false}, {"Empty", true},
                                                     {"Ntfs", true},   {"Ntfs/n.txt", false},      {"unix-file", false},
                                                     {"sized", false}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (const auto& [name, dir] : expected) EXPECT_EQ(entries[name].is_dir, dir) << name;
}

TEST(ZipReader, EndRecordSearchWindow) {
    rez::ZipEocd eocd;
    std::vector<uint8_t> file(22 + 65535, 0);
    rez::store_u32le(file.data(), 0x06054B50);
    ASSERT_TRUE(rez::zip_find_eocd(file, eocd));
    EXPECT_EQ(eocd.position, 0u);
    file.push_back(0);
    EXPECT_FALSE(rez::zip_find_eocd(file, eocd));

    qvltest::ScratchDir dir(L"zipeocd");
    ASSERT_TRUE(qvltest::write_bytes(dir / L"far.zip", file.data(), file.size()));
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    EXPECT_FALSE(rez::zip_list_entries(dir / L"far.zip", entries, comment, err));
    EXPECT_EQ(err, L"未找到 ZIP 结束记录（EOCD）");
    EXPECT_FALSE(rez::zip_find_eocd(std::vector<uint8_t>(21, 0), eocd));
}

// The size field is only a claim: a small stream stating 4 GiB must not be allowed to expand
// past the decoders' common limit.
TEST(ZipReader, DeflateOutputStopsAtTheCommonLimit) {
    rez::ZipEntry e;
    e.method = 8;
    std::vector<uint8_t> out;
    std::wstring err;

    const std::vector<uint8_t> small = zero_run_stream(1000);
    e.compressed_size = static_cast<uint32_t>(small.size());
    e.uncompressed_size = 1 + 258 * 1000;
    const std::vector<uint8_t> zeros(e.uncompressed_size, 0);
    e.crc32 = rez::crc32(zeros.data(), zeros.size());
    ASSERT_TRUE(rez::zip_extract_entry_in(small, e, out, err)) << rez::to_utf8(err);
    EXPECT_TRUE(out == std::vector<uint8_t>(1 + 258 * 1000, 0));

    const std::vector<uint8_t> bomb = zero_run_stream(rez::kMaxDecodedSize / 258 + 1);
    e.compressed_size = static_cast<uint32_t>(bomb.size());
    e.uncompressed_size = static_cast<uint32_t>(rez::kMaxDecodedSize);
    EXPECT_FALSE(rez::zip_extract_entry_in(bomb, e, out, err));
    EXPECT_EQ(err, L"ZIP Deflate 解压失败");
    EXPECT_TRUE(out.empty());
}

// One Deflate entry whose local and central headers both state `claimed` unpacked bytes.
std::vector<uint8_t> one_deflate_entry_zip(const std::string& name, const std::vector<uint8_t>& stream,
                                           uint32_t claimed) {
    std::vector<uint8_t> z;
    auto u16 = [&z](uint32_t v) {
        z.push_back(static_cast<uint8_t>(v));
        z.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto sizes = [&] {  // CRC (never reached), packed and unpacked size
        u32(0x12345678);
        u32(static_cast<uint32_t>(stream.size()));
        u32(claimed);
    };
    u32(0x04034B50), u16(20), u16(0), u16(8), u16(0), u16(0x5A21);
    sizes();
    u16(static_cast<uint32_t>(name.size())), u16(0);
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), stream.begin(), stream.end());
    const uint32_t directory = static_cast<uint32_t>(z.size());
    u32(0x02014B50), u16(20), u16(20), u16(0), u16(8), u16(0), u16(0x5A21);
    sizes();
    u16(static_cast<uint32_t>(name.size())), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
    z.insert(z.end(), name.begin(), name.end());
    const uint32_t directory_size = static_cast<uint32_t>(z.size()) - directory;
    u32(0x06054B50), u16(0), u16(0), u16(1), u16(1), u32(directory_size), u32(directory), u16(0);
    return z;
}

// An entry too large to be unpacked in memory says so, with its name and size, instead of
// calling a sound archive damaged. Extraction streams it whatever its size: the few bytes
// behind the forged size end early, and nothing is left of the member.
TEST(ZipReader, EntryOverTheDecodingLimitIsRefusedBySize) {
    qvltest::ScratchDir dir(L"zipbig");
    const std::vector<uint8_t> bytes = one_deflate_entry_zip("big.bin", zero_run_stream(4), 0x30000000u);
    ASSERT_TRUE(qvltest::write_bytes(dir / L"big.zip", bytes.data(), bytes.size()));
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::zip_list_entries(dir / L"big.zip", entries, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].uncompressed_size, 0x30000000u);
    std::vector<uint8_t> out;
    EXPECT_FALSE(rez::zip_extract_entry(dir / L"big.zip", entries[0], out, err));
    EXPECT_EQ(err, L"条目过大，无法在此解压: big.bin (768.0 MB)");
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(rez::extract_archive_to_dir(dir / L"big.zip", dir / L"out", err, {}, {}));
    EXPECT_EQ(err, L"ZIP 解压大小不匹配");
    EXPECT_FALSE(rez::file_exists(dir / L"out\\big.bin"));
}

TEST(ZipReader, DamagedArchivesGiveTheirMessages) {
    std::vector<uint8_t> good = disk(L"stored.zip");
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::zip_list_entries_in(good, entries, comment, err));
    const rez::ZipEntry* a = nullptr;
    for (auto& e : entries)
        if (e.name == "src/a.txt") a = &e;
    ASSERT_NE(a, nullptr);
    std::vector<uint8_t> out;

    auto flipped = good;
    flipped[a->data_offset] ^= 1;
    EXPECT_FALSE(rez::zip_extract_entry_in(flipped, *a, out, err));
    EXPECT_EQ(err, L"ZIP CRC 校验失败");

    rez::ZipEntry beyond = *a;
    beyond.data_offset = good.size() - 2;
    EXPECT_FALSE(rez::zip_extract_entry_in(good, beyond, out, err));
    EXPECT_EQ(err, L"ZIP 条目数据越界");

    // A Deflate entry claiming 512 MiB: decoded to its real size, then refused on the mismatch.
    auto tree = list_ok(zfix(L"tree.zip"));
    rez::ZipEntry inflated = tree["src/sub/n.txt"];
    ASSERT_EQ(inflated.method, 8u);
    inflated.uncompressed_size = static_cast<uint32_t>(rez::kMaxDecodedSize);
    EXPECT_FALSE(rez::zip_extract_entry(zfix(L"tree.zip"), inflated, out, err));
    EXPECT_EQ(err, L"ZIP 解压大小不匹配");
    EXPECT_TRUE(out.empty());

    auto bad_local = good;
    bad_local[0] = 'X';  // the first entry's local header starts the file
    EXPECT_FALSE(rez::zip_list_entries_in(bad_local, entries, comment, err));
    EXPECT_EQ(err, L"ZIP 本地文件头无效");

    rez::ZipEocd eocd;
    ASSERT_TRUE(rez::zip_find_eocd(good, eocd));
    auto bad_dir = good;
    bad_dir[eocd.directory_offset] = 'X';
    EXPECT_FALSE(rez::zip_list_entries_in(bad_dir, entries, comment, err));
    EXPECT_EQ(err, L"ZIP 中央目录无效");

    auto extra_count = good;  // one record more than the directory holds
    extra_count[eocd.position + 10] = static_cast<uint8_t>(eocd.entry_count + 1);
    EXPECT_FALSE(rez::zip_list_entries_in(extra_count, entries, comment, err));
    EXPECT_EQ(err, L"ZIP 中央目录条目无效");
}

// A member nested deeper than the one folder limit is refused by the listing that every
// road reads through, with the limit and the member named; one just within it lists.
TEST(ZipReader, MembersDeeperThanTheFolderLimitAreRefused) {
    qvltest::ScratchDir dir(L"zipdeep");
    struct Case {
        size_t names;
        bool lists;
    };
    const Case cases[] = {{rez::kMaxTreeDepth, true}, {rez::kMaxTreeDepth + 1, false}, {16001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        const std::string name = qvltest::nested_name(c.names);
        const std::vector<uint8_t> bytes = qvltest::crafted_zip({{name, "deep\n"}});
        ASSERT_TRUE(qvltest::write_bytes(dir / L"deep.zip", bytes.data(), bytes.size()));
        std::vector<rez::ZipEntry> entries;
        std::wstring comment, err;
        EXPECT_EQ(rez::zip_list_entries(dir / L"deep.zip", entries, comment, err), c.lists) << rez::to_utf8(err);
        if (c.lists) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].name, name);
            continue;
        }
        EXPECT_NE(err.find(L"路径层级超过 128 层"), std::wstring::npos) << rez::to_utf8(err);
        EXPECT_NE(err.find(L"a/a/a/"), std::wstring::npos) << rez::to_utf8(err);
        EXPECT_LT(err.size(), 200u);
        EXPECT_FALSE(rez::extract_archive_to_dir(dir / L"deep.zip", dir / L"out", err, {}, {}));
        EXPECT_NE(err.find(L"128 层"), std::wstring::npos) << rez::to_utf8(err);
        EXPECT_TRUE(qvltest::folder_names(dir / L"out").empty());
    }
}

// 200 central records listing one local record: the listing refuses the archive as damaged,
// so no road (extraction, the integrity test, preview, drag-out) writes the bytes 200 times.
TEST(ZipReader, MembersSharingOneLocalRecordAreRefused) {
    qvltest::ScratchDir dir(L"zipshared");
    const std::string data(8192, 'z');
    const std::vector<uint8_t> bytes = qvltest::crafted_zip({{"first.bin", data}, {"second.txt", "2"}}, 200);
    ASSERT_TRUE(qvltest::write_bytes(dir / L"shared.zip", bytes.data(), bytes.size()));
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    EXPECT_FALSE(rez::zip_list_entries(dir / L"shared.zip", entries, comment, err));
    EXPECT_NE(err.find(L"ZIP 头部错误：条目的数据相互重叠"), std::wstring::npos) << rez::to_utf8(err);
    EXPECT_NE(err.find(L"first.bin"), std::wstring::npos) << rez::to_utf8(err);
    EXPECT_FALSE(rez::extract_archive_to_dir(dir / L"shared.zip", dir / L"out", err, {}, {}));
    EXPECT_NE(err.find(L"相互重叠"), std::wstring::npos) << rez::to_utf8(err);
    EXPECT_TRUE(qvltest::folder_names(dir / L"out").empty());

    // The same members apart, and a member of no bytes right before the next one, list.
    const std::vector<uint8_t> apart = qvltest::crafted_zip({{"first.bin", data}, {"empty", ""}, {"second.txt", "2"}});
    EXPECT_TRUE(rez::zip_list_entries_in(apart, entries, comment, err)) << rez::to_utf8(err);
    EXPECT_EQ(entries.size(), 3u);

    // Empty members share nothing: two central records on one empty local record are two
    // empty files, and the member after them is written too.
    const std::vector<uint8_t> empty_twins = qvltest::crafted_zip({{"empty", ""}, {"after.txt", "after"}}, 1);
    ASSERT_TRUE(qvltest::write_bytes(dir / L"empty_twins.zip", empty_twins.data(), empty_twins.size()));
    EXPECT_TRUE(rez::zip_list_entries(dir / L"empty_twins.zip", entries, comment, err)) << rez::to_utf8(err);
    EXPECT_EQ(entries.size(), 3u);
    ASSERT_TRUE(rez::extract_archive_to_dir(dir / L"empty_twins.zip", dir / L"twins", err, {}, {}))
        << rez::to_utf8(err);
    EXPECT_EQ(qvltest::folder_names(dir / L"twins"),
              (std::vector<std::wstring>{L"after.txt", L"dup1", L"empty"}));
}

// A member whose name begins with a NUL byte is written as "_lead.txt" and every line of the
// extraction names it so: none is cut at the NUL, and the member after it is written too.
TEST(ZipReader, ANameLedByANulIsToldAsItIsWritten) {
    qvltest::ScratchDir dir(L"zipnul");
    const std::vector<uint8_t> bytes =
        qvltest::crafted_zip({{std::string("\0lead.txt", 9), "lead"}, {"after.txt", "after"}});
    ASSERT_TRUE(qvltest::write_bytes(dir / L"led.zip", bytes.data(), bytes.size()));
    std::vector<std::wstring> lines;
    std::wstring err;
    ASSERT_TRUE(
        rez::extract_archive_to_dir(dir / L"led.zip", dir / L"out", err, {},
                                    [&lines](int, const std::wstring& line) { lines.push_back(line); }))
        << rez::to_utf8(err);
    EXPECT_EQ(qvltest::folder_names(dir / L"out"), (std::vector<std::wstring>{L"_lead.txt", L"after.txt"}));
    bool named = false;
    for (const std::wstring& line : lines) {
        EXPECT_EQ(line.find(L'\0'), std::wstring::npos) << rez::to_utf8(line);
        named = named || line.find(L"_lead.txt") != std::wstring::npos;
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(rez::member_name_for_message(std::string("\0lead.txt", 9)), L"_lead.txt");
}

// A size or CRC field of 0 is a stored value like any other: 0 is the CRC of no bytes (and of
// the rare bytes whose CRC is 0), so a member whose fields say 0 while its bytes say more is
// damage, on every road: the member read whole (previews, edits), streamed (extraction of a
// large member, 测试) and whole-archive extraction, which writes nothing under its name.
TEST(ZipReader, FieldsOfZeroAreCheckedLikeAnyOther) {
    qvltest::ScratchDir dir(L"zipzerofields");
    const std::vector<uint8_t> good = disk(L"stored.zip");
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::zip_list_entries_in(good, entries, comment, err));
    const rez::ZipEntry* a = nullptr;
    for (auto& e : entries)
        if (e.name == "src/a.txt") a = &e;
    ASSERT_NE(a, nullptr);
    struct Case {
        const char* what;
        bool zero_crc, zero_size, flip;
        const wchar_t* err;
    } cases[] = {
        {"CRC field 0", true, false, false, L"ZIP CRC 校验失败"},
        {"CRC field 0, a byte flipped", true, false, true, L"ZIP CRC 校验失败"},
        {"CRC and size fields 0", true, true, false, L"ZIP 解压大小不匹配"},
        {"size field 0", false, true, false, L"ZIP 解压大小不匹配"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        // Both records say the same, as a writer would have written them.
        for (uint64_t record : {a->central_offset + 16, a->local_offset + 14}) {
            if (c.zero_crc) rez::store_u32le(bytes.data() + record, 0);
            if (c.zero_size) rez::store_u32le(bytes.data() + record + 8, 0);
        }
        if (c.flip) bytes[a->data_offset] ^= 1;
        std::vector<rez::ZipEntry> listed;
        ASSERT_TRUE(rez::zip_list_entries_in(bytes, listed, comment, err));
        const rez::ZipEntry* e = nullptr;
        for (auto& l : listed)
            if (l.name == "src/a.txt") e = &l;
        ASSERT_NE(e, nullptr);

        std::vector<uint8_t> out;
        EXPECT_FALSE(rez::zip_extract_entry_in(bytes, *e, out, err));
        EXPECT_EQ(err, c.err);
        EXPECT_TRUE(out.empty());
        err.clear();
        EXPECT_FALSE(rez::zip_extract_entry_to(bytes, *e, [](const uint8_t*, size_t) { return true; }, err));
        EXPECT_EQ(err, c.err);

        const std::wstring path = dir / L"damaged.zip", target = dir / L"out";
        ASSERT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
        EXPECT_FALSE(rez::extract_archive_to_dir(path, target, err, {}, {}));
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(GetFileAttributesW((target + L"\\src\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        qvltest::ScratchDir::remove_tree(target);
    }

    // An empty member whose fields say 0 is sound.
    ASSERT_TRUE(rez::zip_create(dir / L"empty.zip", rez::PlaceRule::own_file(), {rez::ArchiveItem("empty.txt")}, L"", err)) << rez::to_utf8(err);
    std::vector<uint8_t> empty;
    ASSERT_TRUE(rez::read_file(dir / L"empty.zip", empty));
    std::vector<rez::ZipEntry> listed;
    ASSERT_TRUE(rez::zip_list_entries_in(empty, listed, comment, err));
    EXPECT_EQ(listed[0].crc32, 0u);
    ASSERT_EQ(listed.size(), 1u);
    std::vector<uint8_t> out;
    EXPECT_TRUE(rez::zip_extract_entry_in(empty, listed[0], out, err)) << rez::to_utf8(err);
    EXPECT_TRUE(out.empty());
}

}  // namespace
