// Rewrites of 7z archives made by 7z itself. SevenZipRewritePeer.RunPlan carries out the
// edits that sevenzip_rewrite_check.sh lists (one per line) and the script checks the results
// with 7z; the other cases read the results back with our own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "archive/codecs/crc32.h"
#include "archive/codecs/password.h"
#include "archive/sevenzip/sevenzip_comment.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_rewrite.h"
#include "archive/util.h"
#include "test_support.h"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t')) parts.push_back(part);
    if (!line.empty() && line.back() == '\t') parts.push_back("");  // getline drops a last empty field
    return parts;
}

// Every record kept, in stored order.
std::vector<rez::SevenZipRewriteItem> keep_all(size_t count) {
    std::vector<rez::SevenZipRewriteItem> items(count);
    for (size_t i = 0; i < count; i++) items[i].index = i;
    return items;
}

std::string trimmed(std::string name) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

// A 7z of count empty files named f0, f1, ... whose file records end in that many two-byte
// dummy properties: a plain header, no packed data.
std::vector<uint8_t> empty_files_with_dummies(size_t count, size_t dummies) {
    auto number = [](std::vector<uint8_t>& b, uint64_t v) {
        b.push_back(0xFF);
        for (int i = 0; i < 8; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<uint8_t> h = {0x01, 0x05};
    number(h, count);
    const std::vector<uint8_t> bits((count + 7) / 8, 0xFF);
    for (uint8_t type : {0x0E, 0x0F}) {
        h.push_back(type);
        number(h, bits.size());
        h.insert(h.end(), bits.begin(), bits.end());
    }
    std::vector<uint8_t> names = {0x00};
    for (size_t i = 0; i < count; i++) {
        const std::string name = std::to_string(i);
        names.insert(names.end(), {'f', 0x00});
        for (char c : name) names.insert(names.end(), {static_cast<uint8_t>(c), 0x00});
        names.insert(names.end(), {0x00, 0x00});
    }
    h.push_back(0x11);
    number(h, names.size());
    h.insert(h.end(), names.begin(), names.end());
    for (size_t i = 0; i < dummies; i++) h.insert(h.end(), {0x19, 0x00});
    h.insert(h.end(), {0x00, 0x00});
    std::vector<uint8_t> f = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    f.resize(32, 0);
    rez::store_u32le(f.data() + 20, static_cast<uint32_t>(h.size()));
    rez::store_u32le(f.data() + 28, rez::crc32(h.data(), h.size()));
    rez::store_u32le(f.data() + 8, rez::crc32(f.data() + 12, 20));
    f.insert(f.end(), h.begin(), h.end());
    return f;
}

// One plan line: in, out, op, a, b, password. Ops: del a; add a (content b; a name ending
// in '/' adds a folder); ren a to b; cmt a; pw a (a new password for everything).
void run_line(const std::vector<std::string>& p) {
    ASSERT_GE(p.size(), 6u);
    const std::wstring in = qvltest::host_to_windows(p[0]), out = qvltest::host_to_windows(p[1]);
    const std::string& op = p[2];
    rez::set_current_password(rez::from_utf8(p[5]));
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::sevenzip_list_entries(in, entries, comment, err)) << rez::to_utf8(err);
    std::vector<rez::SevenZipRewriteItem> items = keep_all(entries.size());
    auto find = [&](const std::string& name) {
        for (size_t i = 0; i < entries.size(); i++)
            if (entries[i].name == trimmed(name)) return i;
        ADD_FAILURE() << "no member " << name << " in " << p[0];
        return size_t{0};
    };
    rez::SevenZipRewriteOptions options;
    if (op == "del") {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(find(p[3])));
    } else if (op == "add") {
        rez::SevenZipRewriteItem item;
        item.name = p[3];
        item.data.assign(p[4].begin(), p[4].end());
        items.push_back(std::move(item));
    } else if (op == "ren") {
        items[find(p[3])].name = p[4];
    } else if (op == "cmt") {
        comment = rez::from_utf8(p[3]);
    } else if (op == "pw") {
        options.replace_password = true;
        options.new_password = rez::from_utf8(p[3]);
    } else {
        FAIL() << "unknown op " << op;
    }
    ASSERT_TRUE(rez::sevenzip_rewrite(in, out, rez::PlaceRule::own_file(), items, comment, rez::from_utf8(p[5]), err, options))
        << p[1] << ": " << rez::to_utf8(err);
}

}  // namespace

TEST(SevenZipRewritePeer, RunPlan) {
    const char* plan = std::getenv("QVL_SEVENZIP_REWRITE_PLAN");
    if (!plan || !*plan) GTEST_SKIP() << "run by sevenzip_rewrite_check.sh";
    std::ifstream in(plan);
    ASSERT_TRUE(in.good()) << plan;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        SCOPED_TRACE(line);
        run_line(split_tabs(line));
    }
    rez::set_current_password(L"");
}

// A header whose file records end in many dummy properties is read in one pass: the delete
// keeps every other record as it was. A stop asked while the records are read or walked ends
// the rewrite with nothing written.
TEST(SevenZipRewrite, ManyPropertiesAreReadOnceAndTheWalkCanBeStopped) {
    constexpr size_t kFiles = 20000;
    qvltest::ScratchDir dir(L"sz_props");
    const std::wstring source = dir / L"props.7z", target = dir / L"out.7z";
    const std::vector<uint8_t> bytes = empty_files_with_dummies(kFiles, 50000);
    ASSERT_TRUE(qvltest::write_bytes(source, bytes.data(), bytes.size()));
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::sevenzip_list_entries(source, entries, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(entries.size(), kFiles);
    std::vector<rez::SevenZipRewriteItem> items = keep_all(kFiles);
    items.erase(items.begin() + 7);
    ASSERT_TRUE(rez::sevenzip_rewrite(source, target, rez::PlaceRule::own_file(), items, L"", L"", err)) << rez::to_utf8(err);
    std::vector<rez::SevenZipEntry> after;
    ASSERT_TRUE(rez::sevenzip_list_entries(target, after, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(after.size(), kFiles - 1);
    for (size_t i = 0; i < after.size(); i++) {
        const size_t was = i < 7 ? i : i + 1;
        ASSERT_EQ(after[i].name, std::string("f") += std::to_string(was));
        ASSERT_FALSE(after[i].is_dir) << after[i].name;
        ASSERT_EQ(after[i].size, 0u);
    }
    // The records ask about every 4096 properties (12 times here), the walk every 4096 items.
    for (int stop_at : {1, 14}) {
        SCOPED_TRACE(stop_at);
        int asked = 0;
        rez::SevenZipRewriteOptions options;
        options.progress = [&](uint64_t, uint64_t) { return ++asked < stop_at; };
        const std::wstring stopped = dir / L"stopped.7z";
        EXPECT_FALSE(rez::sevenzip_rewrite(source, stopped, rez::PlaceRule::own_file(), items, L"", L"", err, options));
        EXPECT_EQ(err, L"已取消");
        EXPECT_FALSE(rez::file_exists(stopped));
    }
}

// A copy of a member of a solid folder (an entry copied in the browsing model) is stored anew
// from the folder, a piece at a time, beside the folder carried over whole: both read back
// with the member's bytes.
TEST(SevenZipRewrite, ACopyOfAMemberOfASolidFolderIsStoredAnew) {
    qvltest::ScratchDir dir(L"sz_copy");
    const std::wstring source = qvltest::fixture(L"sevenzip\\solid3.7z"), target = dir / L"out.7z";
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    ASSERT_TRUE(rez::sevenzip_list_entries(source, entries, comment, err)) << rez::to_utf8(err);
    const auto mixed = std::find_if(entries.begin(), entries.end(), [](const rez::SevenZipEntry& e) {
        return e.name == "mixed.bin";
    });
    ASSERT_NE(mixed, entries.end());
    std::vector<uint8_t> original;
    ASSERT_TRUE(rez::sevenzip_extract_entry(source, *mixed, original, err)) << rez::to_utf8(err);
    std::vector<rez::SevenZipRewriteItem> items = keep_all(entries.size());
    rez::SevenZipRewriteItem copy;
    copy.name = "副本/mixed.bin";
    copy.copy_of = static_cast<size_t>(mixed - entries.begin());
    items.push_back(copy);
    ASSERT_TRUE(rez::sevenzip_rewrite(source, target, rez::PlaceRule::own_file(), items, L"", L"", err)) << rez::to_utf8(err);
    std::vector<rez::SevenZipEntry> after;
    ASSERT_TRUE(rez::sevenzip_list_entries(target, after, comment, err)) << rez::to_utf8(err);
    ASSERT_EQ(after.size(), entries.size() + 1);
    for (const char* name : {"mixed.bin", "副本/mixed.bin"}) {
        SCOPED_TRACE(name);
        const auto e = std::find_if(after.begin(), after.end(), [&](const rez::SevenZipEntry& x) { return x.name == name; });
        ASSERT_NE(e, after.end());
        std::vector<uint8_t> data;
        ASSERT_TRUE(rez::sevenzip_extract_entry(target, *e, data, err)) << rez::to_utf8(err);
        EXPECT_TRUE(data == original);
    }
}
