// The 7z writer and comment trailer, read back by our reader. SevenZipPeerOutput writes the
// archives that sevenzip_peer_check.sh hands to 7z.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/job_chunk.h"
#include "archive/codecs/password.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive_items.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Each sample item is either a folder, whose name ends in '/', or a file with its bytes. The set
// covers text, a 100000-byte binary, empty files, non-ASCII names and a file of exactly 16 bytes.
// Order matters, because expect_reads_back pairs entries with items by position.
std::vector<rez::ArchiveItem> sample_items() {
    std::vector<uint8_t> binary(100000);
    // The multiply-and-shift gives a fixed pattern of varied bytes, so every run writes the same
    // binary content.
    for (size_t i = 0; i < binary.size(); i++) binary[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return {
        {"a.txt", bytes_of("first file\n")},
        {"dir/", {}},
        {"dir/b.bin", binary},
        {"空文件.txt", {}},
        {"中文/名字.txt", bytes_of("汉字内容\n")},
        {"emptydir/", {}},
        {"sixteen.bin", bytes_of("0123456789abcdef")},
    };
}

// Sets the process-wide password that the reader uses and clears it when the scope ends. Because
// of that, an ASSERT that returns early inside the scope still leaves later reads without a
// password.
struct PasswordScope {
    explicit PasswordScope(const std::wstring& p) { rez::set_current_password(p); }
    ~PasswordScope() { rez::set_current_password(L""); }
};

// Lists the archive, then checks the comment and the entry count. It pairs each entry with the
// item at the same index, so the writer must keep item order. Folders are checked only for is_dir
// and their name without the trailing slash. Files are also checked for size, the encrypted flag
// and bytes that extract exactly.
void expect_reads_back(const std::wstring& path, const std::vector<rez::ArchiveItem>& items, bool encrypted,
                       const std::wstring& expected_comment) {
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::sevenzip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
    EXPECT_EQ(comment, expected_comment);
    ASSERT_EQ(entries.size(), items.size());
    for (size_t i = 0; i < items.size(); i++) {
        // The empty-name check keeps back() from running on an empty string.
        const bool folder = !items[i].name.empty() && items[i].name.back() == '/';
        EXPECT_EQ(entries[i].is_dir, folder) << items[i].name;
        EXPECT_EQ(entries[i].name, folder ? items[i].name.substr(0, items[i].name.size() - 1) : items[i].name);
        if (folder) continue;
        EXPECT_EQ(entries[i].size, items[i].data.size());
        EXPECT_EQ(entries[i].encrypted, encrypted);
        std::vector<uint8_t> data;
        EXPECT_TRUE(rez::sevenzip_extract_entry(path, entries[i], data, err)) << rez::to_utf8(err);
        EXPECT_TRUE(data == items[i].data) << items[i].name;
    }
}

TEST(SevenZipWriter, PlainAndEncryptedArchivesReadBack) {
    qvltest::ScratchDir dir(L"7zw");
    const auto items = sample_items();
    std::wstring err;
    ASSERT_TRUE(rez::sevenzip_create(dir / L"plain.7z", rez::PlaceRule::own_file(), items, L"注释 comment", err)) << rez::to_utf8(err);
    expect_reads_back(dir / L"plain.7z", items, false, L"注释 comment");
    EXPECT_FALSE(rez::sevenzip_needs_password(dir / L"plain.7z"));

    ASSERT_TRUE(rez::sevenzip_create(dir / L"aes.7z", rez::PlaceRule::own_file(), items, L"", err, L"pass词"));
    EXPECT_TRUE(rez::sevenzip_needs_password(dir / L"aes.7z"));
    {
        PasswordScope pw(L"pass词");
        expect_reads_back(dir / L"aes.7z", items, true, L"");
    }
    // An empty file is stored as one encrypted block; the AES coder declares the file's own size.
    std::vector<uint8_t> file;
    ASSERT_TRUE(rez::read_file(dir / L"aes.7z", file));
    rez::SevenZipDatabase db;
    ASSERT_TRUE(rez::sevenzip_open(file, db, err));
    // Each of the five files gets its own folder in item order. So index 2 is the empty file,
    // index 3 the 13-byte one ("汉字内容\n" is four 3-byte characters plus a newline) and index 4 is
    // sixteen.bin.
    ASSERT_EQ(db.folders.size(), 5u);
    EXPECT_EQ(db.pack_sizes[2], 16u);  // 空文件.txt
    // Both unpack sizes equal the file's own size, while the packed size is rounded up to the
    // 16-byte AES block: 0 becomes 16 and 13 becomes 16.
    EXPECT_EQ(db.folders[2].unpack_sizes, (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(db.pack_sizes[3], 16u);  // 名字.txt, 13 bytes
    EXPECT_EQ(db.folders[3].unpack_sizes, (std::vector<uint64_t>{13, 13}));
    EXPECT_EQ(db.pack_sizes[4], 16u);  // exactly one block stays one block

    // No items at all.
    ASSERT_TRUE(rez::sevenzip_create(dir / L"empty.7z", rez::PlaceRule::own_file(), {}, L"", err));
    // With no items, the archive must still list cleanly as empty rather than fail.
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment;
    ASSERT_TRUE(rez::sevenzip_list_entries(dir / L"empty.7z", entries, comment, err)) << rez::to_utf8(err);
    EXPECT_TRUE(entries.empty());
}

TEST(SevenZipWriter, NumbersUseTheVariableLengthEncoding) {
    struct Case {
        uint64_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x80, 0x80}},
        {0x3FFF, {0xBF, 0xFF}},
        {0x4000, {0xC0, 0x00, 0x40}},
        {uint64_t{1} << 56, {0xFF, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    // Each value is written, compared byte for byte, then read back without error. For example,
    // 0x3FFF takes one extra byte: the first byte 0xBF is the 10 prefix plus the high six bits
    // 0x3F, then 0xFF holds the low byte. 0x4000 no longer fits that form, so it gets the 110
    // prefix and two little-endian bytes.
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        rez::sevenzip_write_number(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
        rez::SevenZipByteReader r{out.data(), out.size(), 0, false};
        EXPECT_EQ(rez::sevenzip_read_number(r), c.value);
        EXPECT_FALSE(r.error);
    }
}

TEST(SevenZipComment, SetReplaceClearAndStoredMarkerText) {
    qvltest::ScratchDir dir(L"7zc");
    const std::wstring path = dir / L"c.7z";
    std::wstring err;
    // A stored file whose content ends with what looks like a trailer head.
    std::string fake = "text 7Z_COMMENT_SECTION";
    // The explicit length is needed because the literal holds zero bytes, which a plain char*
    // constructor would stop at.
    fake += std::string("\x02\x00\x00\x00", 4);
    ASSERT_TRUE(rez::sevenzip_create(path, rez::PlaceRule::own_file(), {{"fake.txt", bytes_of(fake)}}, L"", err));
    std::vector<uint8_t> original;
    ASSERT_TRUE(rez::read_file(path, original));

    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment;
    ASSERT_TRUE(rez::sevenzip_list_entries(path, entries, comment, err));
    // The stored marker text inside fake.txt is not taken for a comment trailer.
    EXPECT_EQ(comment, L"");
    ASSERT_TRUE(rez::sevenzip_set_comment(path, rez::PlaceRule::own_file(), L"第一"));
    ASSERT_TRUE(rez::sevenzip_set_comment(path, rez::PlaceRule::own_file(), L"second"));
    ASSERT_TRUE(rez::sevenzip_list_entries(path, entries, comment, err));
    EXPECT_EQ(comment, L"second");
    // Setting a second comment replaces the first. The file grows once by 22 + 6 bytes, where 6 is
    // the length of "second".
    std::vector<uint8_t> now;
    ASSERT_TRUE(rez::read_file(path, now));
    EXPECT_EQ(now.size(), original.size() + 22 + 6);  // exactly one trailer
    ASSERT_TRUE(rez::sevenzip_set_comment(path, rez::PlaceRule::own_file(), L""));
    ASSERT_TRUE(rez::read_file(path, now));
    // Clearing the comment removes the trailer, leaving the archive exactly as it was first
    // written.
    EXPECT_TRUE(now == original);

    // A failed replace leaves the archive byte for byte.
    ASSERT_TRUE(rez::sevenzip_set_comment(path, rez::PlaceRule::own_file(), L"keep"));
    ASSERT_TRUE(rez::read_file(path, original));
    // A folder where the new file would be written makes that write fail.
    const std::wstring blocker = path + L".tmp_qvl_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                std::to_wstring(GetCurrentThreadId());
    ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));
    EXPECT_FALSE(rez::sevenzip_set_comment(path, rez::PlaceRule::own_file(), L"lost"));
    RemoveDirectoryW(blocker.c_str());
    ASSERT_TRUE(rez::read_file(path, now));
    EXPECT_TRUE(now == original);
    // An archive that does not exist fails instead of being created.
    EXPECT_FALSE(rez::sevenzip_set_comment(dir / L"missing.7z", rez::PlaceRule::own_file(), L"x"));
}

// Archives for the peer check script, which runs this case alone (naming the output folder in
// QVL_SEVENZIP_PEER_OUT) and then tests them with 7z; skipped in ordinary runs.
TEST(SevenZipPeerOutput, WriteArchivesForPeers) {
    const char* target = std::getenv("QVL_SEVENZIP_PEER_OUT");
    if (!target || !*target) GTEST_SKIP() << "run by sevenzip_peer_check.sh";
    // A path starting with '/' is a host path and is converted; any other path is taken as UTF-8.
    const std::wstring out = target[0] == '/' ? qvltest::host_to_windows(target) : rez::from_utf8(target);
    CreateDirectoryW(out.c_str(), nullptr);
    const auto items = sample_items();
    std::wstring err;
    ASSERT_TRUE(rez::sevenzip_create(out + L"\\plain.7z", rez::PlaceRule::own_file(), items, L"", err));
    ASSERT_TRUE(rez::sevenzip_create(out + L"\\aes.7z", rez::PlaceRule::own_file(), items, L"", err, L"pw123"));
    ASSERT_TRUE(rez::sevenzip_create(out + L"\\comment_set.7z", rez::PlaceRule::own_file(), items, L"", err));
    ASSERT_TRUE(rez::sevenzip_set_comment(out + L"\\comment_set.7z", rez::PlaceRule::own_file(), L"注释"));
    ASSERT_TRUE(rez::sevenzip_create(out + L"\\comment_cleared.7z", rez::PlaceRule::own_file(), items, L"old", err));
    ASSERT_TRUE(rez::sevenzip_set_comment(out + L"\\comment_cleared.7z", rez::PlaceRule::own_file(), L"new"));
    ASSERT_TRUE(rez::sevenzip_set_comment(out + L"\\comment_cleared.7z", rez::PlaceRule::own_file(), L""));
    // The same files read from disk a chunk at a time as they are written (a chunk that is
    // no whole number of cipher blocks), plain and encrypted.
    {
        qvltest::ScratchDir src(L"7z_peer_src");
        std::vector<rez::ArchiveItem> listed;
        for (size_t i = 0; i < items.size(); ++i) {
            // Folder items are kept as they are. File contents go to disk under the item's index,
            // so nested or non-ASCII names need no folders in src.
            if (items[i].name.back() == '/') {
                listed.push_back(items[i]);
                continue;
            }
            const std::wstring file = src / std::to_wstring(i);
            ASSERT_TRUE(qvltest::write_bytes(file, items[i].data.data(), items[i].data.size()));
            listed.emplace_back();
            ASSERT_TRUE(qvltest::archive_item_of_file(items[i].name, file, listed.back()));
        }
        // 1000 bytes is 62 AES blocks plus 8, so chunks do not end on block boundaries. Both
        // results are stored first, so the chunk size is reset to 0 before an ASSERT can return.
        rez::set_job_chunk_bytes(1000);
        const bool plain = rez::sevenzip_create(out + L"\\streamed.7z", rez::PlaceRule::own_file(), listed, L"", err);
        const bool sealed = rez::sevenzip_create(out + L"\\streamed_aes.7z", rez::PlaceRule::own_file(), listed, L"", err, L"pw123");
        rez::set_job_chunk_bytes(0);
        ASSERT_TRUE(plain && sealed) << rez::to_utf8(err);
    }
    // The files as they should come out, for byte comparison.
    const std::wstring expected = out + L"\\expected";
    for (const auto& item : items) {
        std::wstring rel = rez::from_utf8(item.name);
        for (auto& c : rel)
            if (c == L'/') c = L'\\';
        const std::wstring path = expected + L"\\" + rel;
        // The scan starts at the '\' right after "expected", so it creates that folder first and
        // then each parent folder. For a folder item such as "dir/", the trailing '\' makes it
        // create the folder itself, and the continue below then skips writing a file.
        for (size_t i = expected.size(); i < path.size(); i++)
            if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
        if (!item.name.empty() && item.name.back() == '/') continue;
        ASSERT_TRUE(qvltest::write_bytes(path, item.data.data(), item.data.size()));
    }
}

}  // namespace
