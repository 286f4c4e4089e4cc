// The ZIP and 7z writers given files on disk: each is read and written a chunk at a time,
// with the bytes reported and a stop answered between chunks; the archive takes the target's
// name only when whole; the format's limits are checked from the sizes before anything is
// read or written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/job_chunk.h"
#include "archive/codecs/password.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "archive/zip/zip_writer.h"
#include "archive_items.h"
#include "test_support.h"

namespace {

struct ChunkScope {
    explicit ChunkScope(size_t bytes) { rez::set_job_chunk_bytes(bytes); }
    ~ChunkScope() { rez::set_job_chunk_bytes(0); }
};

struct PasswordScope {
    explicit PasswordScope(const std::wstring& p) { rez::set_current_password(p); }
    ~PasswordScope() { rez::set_current_password(L""); }
};

using Create = bool (*)(const std::wstring&, const rez::PlaceRule&, const std::vector<rez::ArchiveItem>&,
                        const std::wstring&, std::wstring&, const std::wstring&, const rez::WriteControl&);

struct Writer {
    const char* kind;
    Create create;
    const wchar_t* password;
};

const Writer kWriters[] = {
    {"zip", rez::zip_create, L""},
    {"zip", rez::zip_create, L"s\x00E9same"},
    {"7z", rez::sevenzip_create, L""},
    {"7z", rez::sevenzip_create, L"s\x00E9same"},
};

std::vector<uint8_t> pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 11);
    return v;
}

rez::ArchiveItem on_disk(const std::string& name, const std::wstring& path, const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(qvltest::write_bytes(path, bytes.data(), bytes.size()));
    rez::ArchiveItem item;
    EXPECT_TRUE(qvltest::archive_item_of_file(name, path, item));
    return item;
}

// name -> content as our readers give them back.
std::map<std::string, std::vector<uint8_t>> read_back(const std::string& kind, const std::wstring& path) {
    std::map<std::string, std::vector<uint8_t>> out;
    std::wstring comment, err;
    if (kind == "zip") {
        std::vector<rez::ZipEntry> entries;
        EXPECT_TRUE(rez::zip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
        for (const auto& e : entries) {
            std::vector<uint8_t> data;
            if (!e.is_dir) EXPECT_TRUE(rez::zip_extract_entry(path, e, data, err)) << e.name << rez::to_utf8(err);
            out[e.name] = data;
        }
        return out;
    }
    std::vector<rez::SevenZipEntry> entries;
    EXPECT_TRUE(rez::sevenzip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
    for (const auto& e : entries) {
        std::vector<uint8_t> data;
        if (!e.is_dir) EXPECT_TRUE(rez::sevenzip_extract_entry(path, e, data, err)) << e.name << rez::to_utf8(err);
        out[e.is_dir ? e.name + "/" : e.name] = data;
    }
    return out;
}

size_t leftovers(const qvltest::ScratchDir& dir) {
    size_t n = 0;
    for (const std::wstring& name : qvltest::folder_names(dir.path()))
        n += name.find(L".tmp_qvl_") != std::wstring::npos;
    return n;
}

// Files on disk (one of many chunks, of a size no block or chunk divides, an empty one)
// beside bytes at hand and a folder: every writer, plain and under a password, gives each
// back as it was, and reports the bytes a chunk at a time up to the whole.
TEST(ArchiveWriters, FilesOnDiskAreWrittenAChunkAtATime) {
    qvltest::ScratchDir dir(L"aw_chunks");
    const ChunkScope chunk(1000);
    const std::vector<uint8_t> big = pattern(150007, 1), small = pattern(999, 2);
    std::vector<rez::ArchiveItem> items{
        on_disk("big.bin", dir / L"big.src", big),      rez::ArchiveItem("docs/"),
        on_disk("docs/small.bin", dir / L"small.src", small), on_disk("docs/empty.bin", dir / L"empty.src", {}),
        rez::ArchiveItem("mem.txt", {'a', 'b', 'c'}),
    };
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(std::string(w.kind) + (*w.password ? " sealed" : " plain"));
        const std::wstring path = dir / (L"out." + rez::from_utf8(w.kind));
        std::vector<uint64_t> seen;
        rez::WriteControl control;
        control.progress = [&seen](const rez::WriteProgress& p) {
            EXPECT_EQ(p.total_bytes, 150007u + 999u + 3u);
            seen.push_back(p.done_bytes);
        };
        std::wstring err;
        ASSERT_TRUE(w.create(path, rez::PlaceRule::own_file(), items, L"", err, w.password, control)) << rez::to_utf8(err);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 150007u + 999u + 3u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GE(seen.size(), 150u) << "the large file was not written in chunks";
        EXPECT_EQ(leftovers(dir), 0u);
        const PasswordScope pw(w.password);
        const auto back = read_back(w.kind, path);
        EXPECT_EQ(back.size(), 5u);
        EXPECT_TRUE(back.at("big.bin") == big);
        EXPECT_TRUE(back.at("docs/small.bin") == small);
        EXPECT_TRUE(back.at("docs/empty.bin").empty());
        EXPECT_TRUE(back.at("mem.txt") == (std::vector<uint8_t>{'a', 'b', 'c'}));
        EXPECT_EQ(back.count("docs/"), 1u);
    }
}

// A stop asked while a large file is written ends the write there: the call fails as
// cancelled, the file of the user's under the target's name is as it was and nothing else
// is left beside it. A failure to read a file that changed since it was listed does the same.
TEST(ArchiveWriters, AStopInsideAFileLeavesTheOldArchiveAndNothingElse) {
    qvltest::ScratchDir dir(L"aw_stop");
    const ChunkScope chunk(1024);
    const std::vector<uint8_t> big = pattern(1 << 20, 3);
    const std::vector<rez::ArchiveItem> items{on_disk("first.bin", dir / L"first.src", pattern(5000, 4)),
                                              on_disk("big.bin", dir / L"big.src", big),
                                              on_disk("never.bin", dir / L"never.src", pattern(10, 5))};
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(std::string(w.kind) + (*w.password ? " sealed" : " plain"));
        const std::wstring path = dir / (L"old." + rez::from_utf8(w.kind));
        ASSERT_TRUE(qvltest::write_text(path, "the user's own file"));
        uint64_t done_at_stop = 0;
        size_t asked = 0;
        rez::WriteControl control;
        rez::WriteProgress last;
        control.progress = [&last](const rez::WriteProgress& p) { last = p; };
        control.go_on = [&] {
            if (last.done_bytes < 5000 + 300 * 1024) return ++asked, true;
            done_at_stop = last.done_bytes;
            return false;
        };
        std::wstring err;
        EXPECT_FALSE(w.create(path, rez::PlaceRule::own_file(), items, L"", err, w.password, control));
        EXPECT_EQ(err, L"操作已取消");
        EXPECT_GT(done_at_stop, 5000u);
        EXPECT_LT(done_at_stop, 5000u + big.size()) << "the stop waited for the file's end";
        EXPECT_EQ(qvltest::read_text(path), "the user's own file");
        EXPECT_EQ(leftovers(dir), 0u);
    }
    // A listed file that is not the size it was listed with: refused, nothing written.
    std::vector<rez::ArchiveItem> changed = items;
    changed[1].size += 1;
    for (const Writer& w : kWriters) {
        const std::wstring path = dir / (L"changed." + rez::from_utf8(w.kind));
        std::wstring err;
        EXPECT_FALSE(w.create(path, rez::PlaceRule::own_file(), changed, L"", err, w.password, {}));
        EXPECT_NE(err.find(dir / L"big.src"), std::wstring::npos) << rez::to_utf8(err);
        EXPECT_FALSE(rez::file_exists(path));
        EXPECT_EQ(leftovers(dir), 0u);
    }
}

// What ZIP32 cannot hold is refused from the listed sizes, before a byte is read or written:
// the files named here do not even exist.
TEST(ArchiveWriters, ZipLimitsAreCheckedFromTheSizesFirst) {
    qvltest::ScratchDir dir(L"aw_limits");
    auto listed = [&dir](const std::string& name, uint64_t size) {
        rez::ArchiveItem item(name);
        item.file = dir / L"missing.bin";
        item.size = size;
        return item;
    };
    struct Case {
        std::vector<rez::ArchiveItem> items;
        std::wstring error;
    } cases[] = {
        // The file that is the cause is named.
        {{listed("huge.bin", 0xFFFFFFFFull - 11)}, L"单个文件超过 4 GiB，ZIP32 格式无法表示（需要 Zip64）: " + dir / L"missing.bin"},
        {{listed("a.bin", 0xF0000000ull), listed("b.bin", 0x20000000ull)},
         L"压缩包超过 4 GiB，ZIP32 格式无法表示（需要 Zip64）"},
    };
    for (const Case& c : cases) {
        std::wstring err;
        EXPECT_FALSE(rez::zip_create(dir / L"t.zip", rez::PlaceRule::own_file(), c.items, L"", err, L"", {}));
        EXPECT_EQ(err, c.error);
        EXPECT_FALSE(rez::file_exists(dir / L"t.zip"));
        EXPECT_EQ(leftovers(dir), 0u);
    }
}

}  // namespace
