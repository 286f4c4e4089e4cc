/*
 * Exercises the ZIP writer and rewriter end to end: each test writes an archive with zip_create,
 * zip_set_comment or zip_rewrite, then reads it back through the library's own listing and
 * extraction and compares names, data, header fields or raw bytes. Archives go into per-test
 * scratch folders, and fixtures are copied before being changed. Encrypted reads take their
 * password from a process-wide setting, which PasswordScope sets and clears around each read. The
 * last test runs only when an environment variable names an output folder, and leaves archives and
 * expected-file folders there for outside tools to check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/job_chunk.h"
#include "archive/codecs/password.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "archive/zip/zip_rewrite.h"
#include "archive/zip/zip_writer.h"
#include "archive_items.h"
#include "test_support.h"

namespace {

// Resolves a name under the zip fixture folder, e.g. L"tree.zip" becomes the fixture path for
// zip\tree.zip.
std::wstring zfix(const std::wstring& name) { return qvltest::fixture(L"zip\\" + name); }

// Sets the process-wide password that extraction reads for as long as the object lives and clears
// it on destruction, so an encrypted read cannot pass its password on to later reads or tests.
struct PasswordScope {
    explicit PasswordScope(const std::wstring& p) { rez::set_current_password(p); }
    ~PasswordScope() { rez::set_current_password(L""); }
};

// A name ending in '/' is treated as a folder by as_map and by the peer output helper.
rez::ArchiveItem item(const std::string& name, const std::string& data) {
    return {name, {data.begin(), data.end()}};
}

const std::string kNonAscii = "\xe6\x96\x87\xe4\xbb\xb6/\xe8\xaf\xb4\xe6\x98\x8e.txt";  // 文件/说明.txt

// One folder, a CRLF text, an empty file, a non-ASCII UTF-8 name and a 70000-byte blob, so one
// list covers the name flag, zero-length data and data larger than 64 KiB.
std::vector<rez::ArchiveItem> sample_items() {
    std::string big(70000, '\0');
    // Byte i is i*31 + i/128 truncated to 8 bits: i=1 gives 31, i=128 gives 3969 mod 256 = 129.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 7));
    return {item("docs/", ""), item("docs/readme.txt", "read me\r\n"), item("docs/empty.txt", ""),
            item(kNonAscii, "\xe4\xb8\xad\xe6\x96\x87"), item("bin/blob.dat", big)};
}

// Lists the archive and reads every entry back; returns name -> data (folders map to "/").
std::map<std::string, std::string> read_back(const std::wstring& path, std::wstring* comment = nullptr,
                                             std::vector<rez::ZipEntry>* listing = nullptr) {
    std::vector<rez::ZipEntry> entries;
    std::wstring c, err;
    // EXPECT rather than ASSERT, so a failed listing is reported and the function still returns a
    // map for the caller to compare.
    EXPECT_TRUE(rez::zip_list_entries(path, entries, c, err)) << rez::to_utf8(err);
    if (comment) *comment = c;
    if (listing) *listing = entries;
    std::map<std::string, std::string> out;
    for (const auto& e : entries) {
        if (e.is_dir) {
            out[e.name].assign(1, '/');  // (a plain = "/" trips a false -Wrestrict in g++ 12)
            continue;
        }
        std::vector<uint8_t> data;
        // Each file entry is extracted separately from the path; for an encrypted archive this
        // depends on the password set at the time.
        EXPECT_TRUE(rez::zip_extract_entry(path, e, data, err)) << e.name << " " << rez::to_utf8(err);
        out[e.name] = rez::vector_to_string(data);
    }
    return out;
}

std::map<std::string, std::string> as_map(const std::vector<rez::ArchiveItem>& items) {
    std::map<std::string, std::string> m;
    // Same shape as read_back: folders map to "/" and files to their bytes, so the two maps
    // compare directly.
    for (const auto& i : items) m[i.name] = i.name.back() == '/' ? "/" : rez::vector_to_string(i.data);
    return m;
}

// Whole-file bytes for exact comparisons; a failed read is reported without stopping the test.
std::vector<uint8_t> bytes_of(const std::wstring& path) {
    std::vector<uint8_t> d;
    EXPECT_TRUE(rez::read_file(path, d));
    return d;
}

TEST(ZipWriter, CreateRoundTripsPlainAndEncrypted) {
    qvltest::ScratchDir dir(L"zipw");
    auto items = sample_items();
    std::wstring err, comment;
    std::vector<rez::ZipEntry> listing;

    // The last argument is the password, empty here, so the archive is not encrypted; the comment
    // mixes CJK and ASCII.
    ASSERT_TRUE(rez::zip_create(dir / L"plain.zip", rez::PlaceRule::own_file(), items, L"\x8BF4\x660E comment", err, L""))
        << rez::to_utf8(err);
    EXPECT_EQ(read_back(dir / L"plain.zip", &comment, &listing), as_map(items));
    EXPECT_EQ(comment, L"\x8BF4\x660E comment");
    for (const auto& e : listing) {
        // Only the non-ASCII name carries general-purpose bit 11 (0x0800, UTF-8 name); ASCII names
        // get no flag at all.
        EXPECT_EQ(e.flags, e.name == kNonAscii ? 0x0800 : 0) << e.name;
        // Method 0 is stored: every entry, the 70000-byte blob included, is expected uncompressed.
        EXPECT_EQ(e.method, 0u);
        EXPECT_EQ(e.encryption, 0u);
        // Every entry is expected to carry the same fixed DOS date field.
        EXPECT_EQ(e.dos_date, 0x0021);
    }
    EXPECT_FALSE(rez::zip_needs_password(dir / L"plain.zip"));

    // The same items under a password: zip_needs_password must now report true, and the reads
    // below succeed only inside the password scope.
    ASSERT_TRUE(rez::zip_create(dir / L"sealed.zip", rez::PlaceRule::own_file(), items, L"", err, L"p\x00E4ss"));
    EXPECT_TRUE(rez::zip_needs_password(dir / L"sealed.zip"));
    {
        PasswordScope pw(L"p\x00E4ss");
        EXPECT_EQ(read_back(dir / L"sealed.zip", nullptr, &listing), as_map(items));
    }
    // Encryption adds bit 0 (0x0001) to the UTF-8 flag, so the non-ASCII entry expects 0x0801 and
    // the rest 0x0001.
    for (const auto& e : listing) EXPECT_EQ(e.flags, (e.name == kNonAscii ? 0x0800 : 0) | 0x0001) << e.name;

    // An empty archive: end record and comment only, and our reader lists it as empty.
    ASSERT_TRUE(rez::zip_create(dir / L"empty.zip", rez::PlaceRule::own_file(), {}, L"nothing", err, L""));
    // The end-of-central-directory record is 22 bytes without its comment, plus 7 for "nothing":
    // 29 bytes, with no entry records.
    EXPECT_EQ(bytes_of(dir / L"empty.zip").size(), 22u + 7u);
    EXPECT_TRUE(read_back(dir / L"empty.zip", &comment).empty());
    EXPECT_EQ(comment, L"nothing");
}

TEST(ZipWriter, EntryCountLimit) {
    qvltest::ScratchDir dir(L"zipcount");
    // 65535 is the largest count the 16-bit entry fields of the ZIP32 end record hold; the items
    // have names only and empty data, so the archive stays small.
    std::vector<rez::ArchiveItem> items(65535);
    for (size_t i = 0; i < items.size(); ++i) items[i].name = std::to_string(i);
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(dir / L"max.zip", rez::PlaceRule::own_file(), items, L"", err, L""));
    std::vector<rez::ZipEntry> entries;
    std::wstring comment;
    ASSERT_TRUE(rez::zip_list_entries(dir / L"max.zip", entries, comment, err));
    EXPECT_EQ(entries.size(), 65535u);

    // Entry 65536 must be refused with exactly the message below rather than written with a
    // wrapped count.
    items.push_back(item("one-more", "x"));
    EXPECT_FALSE(rez::zip_create(dir / L"over.zip", rez::PlaceRule::own_file(), items, L"", err, L""));
    EXPECT_EQ(err, L"条目数超过 65535，ZIP32 格式无法表示（需要 Zip64）");
    // A refused create must leave no output file behind.
    EXPECT_FALSE(rez::file_exists(dir / L"over.zip"));
}

TEST(ZipWriter, CommentEncoding) {
    // Each case pairs a comment with the exact bytes zip_encode_comment must give: GBK for the
    // Chinese text GBK holds, and UTF-8 for kana, Latin, text GBK cannot hold fully, and Chinese
    // whose GBK bytes would also read as UTF-8.
    struct Case {
        std::wstring text;
        std::string bytes;
    } cases[] = {
        {L"\x4E2D\x6587", "\xd6\xd0\xce\xc4"},          // Chinese: GBK
        {L"\x4E2D\xD55C", "\xe4\xb8\xad\xed\x95\x9c"},  // GBK has no Hangul: UTF-8, not "??"
        {L"\x3072\x3089\x304C\x306A",
         "\xe3\x81\xb2\xe3\x82\x89\xe3\x81\x8c\xe3\x81\xaa"},  // kana only: UTF-8
        {L"caf\x00E9", "caf\xc3\xa9"},                         // Latin: UTF-8
        {L"", ""},
        // Chinese whose GBK bytes are well-formed UTF-8 ("䡰䰡"): UTF-8, so it reads back.
        {L"洹颁啊", "\xe6\xb4\xb9\xe9\xa2\x81\xe5\x95\x8a"},
    };
    for (const auto& c : cases) EXPECT_EQ(rez::vector_to_string(rez::zip_encode_comment(c.text)), c.bytes);
    // Whatever the bytes, a comment reads back as it was written.
    for (const std::wstring text : {L"洹颁啊", L"归档注释 archive comment line", L"中文", L"中\xD55C", L"plain"}) {
        // Whichever encoding was chosen, zip_decode_comment must return the original text.
        const std::vector<uint8_t> bytes = rez::zip_encode_comment(text);
        EXPECT_EQ(rez::zip_decode_comment(bytes.data(), bytes.size()), text) << rez::to_utf8(text);
    }
}

TEST(ZipWriter, SetCommentReplacesAndClearingRestoresBytes) {
    qvltest::ScratchDir dir(L"zipcomment");
    std::wstring target = dir / L"t.zip";
    // Works on a copy of the fixture; with FALSE, CopyFileW overwrites any earlier copy.
    ASSERT_TRUE(CopyFileW(zfix(L"tree.zip").c_str(), target.c_str(), FALSE));
    auto original = bytes_of(target);
    std::wstring comment;
    // Setting the comment rewrites the archive in place, and all 7 entries of tree.zip must
    // survive it.
    ASSERT_TRUE(rez::zip_set_comment(target, rez::PlaceRule::own_file(), L"\x65B0\x7684\x6CE8\x91CA"));
    auto contents = read_back(target, &comment);
    EXPECT_EQ(comment, L"\x65B0\x7684\x6CE8\x91CA");
    EXPECT_EQ(contents.size(), 7u);
    // A second call replaces the first comment rather than adding to it.
    ASSERT_TRUE(rez::zip_set_comment(target, rez::PlaceRule::own_file(), L"second"));
    read_back(target, &comment);
    EXPECT_EQ(comment, L"second");
    ASSERT_TRUE(rez::zip_set_comment(target, rez::PlaceRule::own_file(), L""));
    // Clearing the comment must restore the fixture byte for byte, so the calls above changed
    // nothing but the comment.
    EXPECT_TRUE(bytes_of(target) == original);
    // A missing archive makes zip_set_comment fail.
    EXPECT_FALSE(rez::zip_set_comment(dir / L"none.zip", rez::PlaceRule::own_file(), L"x"));
}

TEST(ZipWriter, FailedRewriteLeavesArchiveUntouched) {
    qvltest::ScratchDir dir(L"zipfail");
    std::wstring target = dir / L"t.zip";
    ASSERT_TRUE(CopyFileW(zfix(L"tree.zip").c_str(), target.c_str(), FALSE));
    auto original = bytes_of(target);
    {
        // Another program holds the archive open without delete sharing: it cannot be replaced.
        rez::FileHandle lock(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // The handle shares reading and writing but not deletion, so the archive stays readable
        // but cannot be replaced by moving a temporary file over it; the handle closes at the end
        // of this block.
        ASSERT_TRUE(lock);
        std::wstring err;
        // The create fails only at the final move, with the message below ending in the target
        // path.
        EXPECT_FALSE(rez::zip_create(target, rez::PlaceRule::own_file(), {item("y.txt", "y")}, L"", err, L""));
        EXPECT_EQ(err, L"移动临时文件到目标失败：文件正被其他程序使用: " + target);
        // Setting a comment goes through the same replacement and fails the same way.
        EXPECT_FALSE(rez::zip_set_comment(target, rez::PlaceRule::own_file(), L"new comment"));
    }
    // Once the lock is released the target must still hold its original bytes.
    EXPECT_TRUE(bytes_of(target) == original);
    WIN32_FIND_DATAW fd;
    // No temporary file matching *.tmp_qvl_* may remain; the find handle is closed only when one
    // was found.
    HANDLE h = FindFirstFileW((dir / L"*.tmp_qvl_*").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "temporary file left behind";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// Every form of data descriptor comes through a rewrite byte for byte: each kept member's
// records, from its local header to the next member's, are found whole at its new offset,
// and every member reads back.
TEST(ZipRewrite, KeepsEveryDataDescriptorForm) {
    qvltest::ScratchDir dir(L"zipdescriptors");
    const std::vector<uint8_t> source = bytes_of(zfix(L"descriptors.zip"));
    rez::RewriteSource file;
    ASSERT_TRUE(file.open(zfix(L"descriptors.zip")));
    std::vector<rez::ZipEntry> entries;
    std::wstring comment, err;
    // Lists the fixture from memory so the rewrite gets the source entries with their local and
    // central offsets.
    ASSERT_TRUE(rez::zip_list_entries_in(source, entries, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(entries.size(), 7u);
    std::vector<rez::RewriteItem> items;
    // Keeps every member but deflated.txt by its index in entries and adds one new member from
    // bytes, so the output again holds 7 entries.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == "deflated.txt") continue;
        items.emplace_back();
        items.back().member = i;
    }
    rez::RewriteItem added;
    added.name = "added.txt";
    added.data = {'n', 'e', 'w'};
    items.push_back(added);
    // The rewrite writes into an ArchiveOut that is opened first; out.zip is read only after
    // finish succeeds.
    rez::ArchiveOut written_out(dir / L"out.zip", rez::PlaceRule::own_file());
    ASSERT_TRUE(written_out.open());
    ASSERT_TRUE(rez::zip_rewrite(file, entries, items, std::nullopt, rez::ZipProtection::none, L"", written_out, err))
        << rez::to_utf8(err);
    ASSERT_TRUE(written_out.finish(err)) << rez::to_utf8(err);
    const std::vector<uint8_t> out = bytes_of(dir / L"out.zip");

    std::vector<rez::ZipEntry> written;
    ASSERT_TRUE(rez::zip_list_entries_in(out, written, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(written.size(), 7u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const rez::ZipEntry& e = entries[i];
        if (e.name == "deflated.txt") continue;
        SCOPED_TRACE(e.name);
        // A member's records run from its local header to the next member's; the last ends where
        // the central directory starts, taken as entries[0].central_offset. This relies on the
        // listing being in the order the members sit in the file.
        const uint64_t next = i + 1 < entries.size() ? entries[i + 1].local_offset : entries[0].central_offset;
        const auto w = std::find_if(written.begin(), written.end(),
                                    [&](const rez::ZipEntry& x) { return x.name == e.name; });
        ASSERT_NE(w, written.end());
        // Keeps the comparison below from reading past the end of the output.
        ASSERT_LE(w->local_offset + (next - e.local_offset), out.size());
        // The whole span, any data descriptor included, must appear unchanged at the member's new
        // offset.
        EXPECT_TRUE(std::equal(source.begin() + e.local_offset, source.begin() + next, out.begin() + w->local_offset));
        std::vector<uint8_t> data;
        // Extracting from the output checks that each kept member still decodes at its new offset.
        EXPECT_TRUE(rez::zip_extract_entry_in(out, *w, data, err)) << rez::to_utf8(err);
    }
}

// Writes archives for the peer check script (unzip -t, 7z t) when QVL_ZIP_OUT names a folder;
// next to each archive, a folder of the same name holds the expected files.
TEST(ZipPeerOutput, WriteArchivesForPeerTools) {
    const char* out_env = std::getenv("QVL_ZIP_OUT");
    // Skips unless QVL_ZIP_OUT is set and non-empty; its host path is turned into a Windows path.
    if (!out_env || !*out_env) GTEST_SKIP() << "run by zip_peer_check.sh";
    std::wstring out = qvltest::host_to_windows(out_env);
    std::wstring err;
    auto items = sample_items();
    // Builds <name>.expected beside an archive: a folder for each path part, then each file's
    // bytes at its leaf.
    auto expect_dir = [&](const std::wstring& name, const std::vector<rez::ArchiveItem>& content) {
        std::wstring base = out + L"\\" + name + L".expected";
        CreateDirectoryW(base.c_str(), nullptr);
        for (const auto& i : content) {
            auto parts = rez::split_archive_path(i.name);
            bool is_dir = i.name.back() == '/';
            std::wstring p = base;
            for (size_t k = 0; k < parts.size(); ++k) {
                p += L"\\" + rez::from_utf8(parts[k]);
                // Inner parts are always folders, and the last part only for names ending in '/';
                // failures from folders that already exist are ignored.
                if (k + 1 < parts.size() || is_dir) CreateDirectoryW(p.c_str(), nullptr);
            }
            if (!is_dir) {
                ASSERT_TRUE(qvltest::write_bytes(p, i.data.data(), i.data.size()));
            }
        }
    };
    ASSERT_TRUE(rez::zip_create(out + L"\\stored.zip", rez::PlaceRule::own_file(), items, L"\x4E2D\x6587\x6CE8\x91CA", err, L""));
    expect_dir(L"stored.zip", items);
    ASSERT_TRUE(rez::zip_create(out + L"\\zipcrypto.zip", rez::PlaceRule::own_file(), items, L"", err, L"secret"));
    expect_dir(L"zipcrypto.zip", items);
    // The same files read from disk a chunk at a time as they are written (a chunk that is
    // no whole number of anything), plain and under the cipher.
    {
        // Each file's data goes into a scratch file named by its index and is listed as a
        // file-backed item, so the writer reads it from disk while writing; folders pass through
        // unchanged.
        qvltest::ScratchDir src(L"zip_peer_src");
        std::vector<rez::ArchiveItem> listed;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].name.back() == '/') {
                listed.push_back(items[i]);
                continue;
            }
            const std::wstring file = src / std::to_wstring(i);
            ASSERT_TRUE(qvltest::write_bytes(file, items[i].data.data(), items[i].data.size()));
            listed.emplace_back();
            ASSERT_TRUE(qvltest::archive_item_of_file(items[i].name, file, listed.back()));
        }
        // With 1000-byte chunks the 70000-byte blob is read in 70 pieces.
        rez::set_job_chunk_bytes(1000);
        const bool plain = rez::zip_create(out + L"\\streamed.zip", rez::PlaceRule::own_file(), listed, L"", err, L"");
        const bool sealed = rez::zip_create(out + L"\\streamed_zc.zip", rez::PlaceRule::own_file(), listed, L"", err, L"secret");
        // Reset before asserting, because a failing ASSERT returns at once and would leave the
        // small chunk size for later tests.
        rez::set_job_chunk_bytes(0);
        ASSERT_TRUE(plain && sealed) << rez::to_utf8(err);
        expect_dir(L"streamed.zip", items);
        expect_dir(L"streamed_zc.zip", items);
    }
    ASSERT_TRUE(rez::zip_create(out + L"\\empty.zip", rez::PlaceRule::own_file(), {}, L"", err, L""));
    ASSERT_TRUE(rez::zip_create(out + L"\\commented.zip", rez::PlaceRule::own_file(), items, L"", err, L""));
    // The comment is added after creation, so the tools see an archive changed by zip_set_comment.
    ASSERT_TRUE(rez::zip_set_comment(out + L"\\commented.zip", rez::PlaceRule::own_file(), L"\x8BF4\x660E"));
    expect_dir(L"commented.zip", items);
}

}  // namespace
