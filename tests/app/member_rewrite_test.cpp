// The plan that writes an edited browsing model of a ZIP/7z back: members still where the
// listing put them are carried over as stored, moved or renamed ones under their new name,
// and nothing is merged, renamed or dropped that the user did not touch.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/operations/rewrites/member_rewrite.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_comment.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/zip/zip_writer.h"
#include "archive_items.h"
#include "test_support.h"

namespace {

using rezui::ListedName;
using rezui::RewriteItem;

const std::wstring kArchive = L"C:\\k.zip";

// The listing of a ZIP that a folder on disk could not hold: case twins, a reserved
// character, a type in capitals, folders differing in case and an empty folder.
const std::vector<ListedName> kListing = {
    {"d/Readme.txt", false}, {"d/readme.txt", false}, {"q?x.txt", false}, {"TOP.TXT", false},
    {"Data/a.txt", false},   {"DATA/b.txt", false},   {"empty/", true},   {"ren.txt", false},
};

rez::RezFile model_of(bool uppercase) {
    rez::RezFile model(kArchive);
    std::vector<rezui::ListedMember> members;
    for (const ListedName& l : kListing) members.push_back({l.name, l.is_dir, false, 1});
    rezui::build_member_model(model, kArchive, true, members, uppercase, {});
    return model;
}

// (member index or -1, name) of each planned item.
std::vector<std::pair<long, std::string>> plan_of(const rez::RezFile& model) {
    std::vector<RewriteItem> items;
    bool applicable = false;
    std::wstring err;
    EXPECT_TRUE(rezui::plan_from_model(model, kArchive, kListing, items, applicable, err)) << rez::to_utf8(err);
    EXPECT_TRUE(applicable);
    std::vector<std::pair<long, std::string>> out;
    for (const RewriteItem& i : items)
        out.emplace_back(i.member == RewriteItem::kNew ? -1L : static_cast<long>(i.member), i.name);
    return out;
}

TEST(MemberRewritePlan, AnUntouchedModelKeepsEveryMemberAsStored) {
    for (bool uppercase : {false, true}) {
        const std::vector<std::pair<long, std::string>> expected = {{0, ""}, {1, ""}, {2, ""}, {3, ""},
                                                                    {4, ""}, {5, ""}, {6, ""}, {7, ""}};
        EXPECT_EQ(plan_of(model_of(uppercase)), expected) << uppercase;
    }
}

TEST(MemberRewritePlan, OnlyWhatTheUserChangedIsRenamed) {
    rez::RezFile model = model_of(false);
    ASSERT_TRUE(model.rename_entry("ren.txt", "renamed.txt"));
    ASSERT_TRUE(model.rename_entry("Data", "Info"));  // the folder shown for Data/ and DATA/
    ASSERT_TRUE(model.move_entries("TOP.TXT", "empty"));
    std::string made;
    ASSERT_TRUE(model.create_directory("fresh", made));
    ASSERT_TRUE(model.remove_entries("q?x.txt"));
    const std::vector<std::pair<long, std::string>> expected = {
        {0, ""},          {1, ""}, {3, "empty/TOP.TXT"}, {4, "Info/a.txt"}, {5, "Info/b.txt"},
        {6, ""},          {7, "renamed.txt"},            {-1, "fresh/"},
    };
    EXPECT_EQ(plan_of(model), expected);
}

TEST(MemberRewritePlan, AModelWithEntriesFromElsewhereIsNotPlanned) {
    rez::RezFile model = model_of(false);
    model.root.children[0].children[0].member->archive_path = L"C:\\other.zip";
    std::vector<RewriteItem> items;
    bool applicable = true;
    std::wstring err;
    EXPECT_TRUE(rezui::plan_from_model(model, kArchive, kListing, items, applicable, err));
    EXPECT_FALSE(applicable);
    EXPECT_TRUE(items.empty());
}

}  // namespace

namespace {

size_t working_set() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return pmc.WorkingSetSize;
}

// How far the process's memory rose above where it stood while work ran: a probe reads it
// every millisecond or so until the work is done.
size_t memory_rise(const std::function<void()>& work) {
    const size_t before = working_set();
    std::atomic<bool> done{false};
    std::atomic<size_t> most{before};
    std::thread probe([&] {
        while (!done.load()) {
            const size_t now = working_set();
            if (now > most.load()) most.store(now);
            Sleep(1);
        }
    });
    work();
    done.store(true);
    probe.join();
    return most.load() > before ? most.load() - before : 0;
}

// A file of size bytes written a piece at a time, so that the test itself never holds it.
bool write_large_file(const std::wstring& path, size_t size) {
    rez::FileHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<uint8_t> piece(1 << 20);
    for (size_t at = 0; f && at < size; at += piece.size()) {
        for (size_t i = 0; i < piece.size(); i += 4096) piece[i] = static_cast<uint8_t>(at >> 20) ^ static_cast<uint8_t>(i);
        if (!rez::append_to_file(f, piece.data(), piece.size())) return false;
    }
    return static_cast<bool>(f);
}

}  // namespace

// Every edit of a large archive copies what it keeps a chunk at a time: the process holds a
// few MiB more while it runs, never the archive (one 64 MiB member beside a 5-byte one) nor
// a large file it adds, in any format and on any road that writes the archive anew.
TEST(MemberRewriteMemory, EditsOfALargeArchiveHoldAChunkNotTheArchive) {
    qvltest::ScratchDir dir(L"rwmem");
    constexpr size_t kLarge = size_t{64} << 20;
    ASSERT_TRUE(write_large_file(dir / L"big.bin", kLarge));
    ASSERT_TRUE(qvltest::write_bytes(dir / L"small.txt", reinterpret_cast<const uint8_t*>("small"), 5));
    std::vector<rez::ArchiveItem> items(2);
    ASSERT_TRUE(qvltest::archive_item_of_file("big.bin", dir / L"big.bin", items[0]));
    ASSERT_TRUE(qvltest::archive_item_of_file("small.txt", dir / L"small.txt", items[1]));
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(dir / L"made.zip", rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    ASSERT_TRUE(rez::sevenzip_create(dir / L"made.7z", rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    {
        rez::RezFile model;
        std::string added;
        ASSERT_TRUE(model.add_file("", dir / L"big.bin", added) && model.add_file("", dir / L"small.txt", added));
        ASSERT_TRUE(model.save(dir / L"made.rez", err)) << rez::to_utf8(err);
    }

    // The members kept (every listed one but the one named, or every one), and a large disk
    // file added, which is read as it is written too.
    auto rewrite = [&dir](const std::wstring& path, const std::string& ext, const std::string& drop,
                          const std::string& rename, bool add, std::wstring& e) {
        std::vector<rezui::ListedName> listing;
        std::wstring comment;
        if (!rezui::list_members(path, ext, listing, comment, e)) return false;
        std::vector<RewriteItem> plan;
        for (size_t i = 0; i < listing.size(); ++i) {
            if (listing[i].name == drop) continue;
            RewriteItem item;
            item.member = i;
            if (listing[i].name == "small.txt") item.name = rename;
            plan.push_back(std::move(item));
        }
        if (add) {
            RewriteItem item;
            if (!rezui::new_item_of_file("added.bin", dir / L"big.bin", item)) return false;
            plan.push_back(std::move(item));
        }
        return rezui::rewrite_archive_atomic(path, path, ext, std::nullopt, plan, L"", e);
    };
    struct Road {
        const char* name;
        const wchar_t* archive;
        std::function<bool(const std::wstring&, std::wstring&)> edit;
        size_t members_after;
    };
    const std::vector<Road> roads = {
        {"zip delete", L"made.zip", [&](const std::wstring& p, std::wstring& e) { return rewrite(p, "zip", "small.txt", "", false, e); }, 1},
        {"zip rename", L"made.zip", [&](const std::wstring& p, std::wstring& e) { return rewrite(p, "zip", "", "renamed.txt", false, e); }, 2},
        {"zip add", L"made.zip", [&](const std::wstring& p, std::wstring& e) { return rewrite(p, "zip", "", "", true, e); }, 3},
        {"zip comment", L"made.zip", [](const std::wstring& p, std::wstring& e) { return rez::zip_set_comment(p, rez::PlaceRule::own_file(), L"注释", e); }, 2},
        {"7z delete", L"made.7z", [&](const std::wstring& p, std::wstring& e) { return rewrite(p, "7z", "small.txt", "", false, e); }, 1},
        {"7z rename", L"made.7z", [&](const std::wstring& p, std::wstring& e) { return rewrite(p, "7z", "", "renamed.txt", false, e); }, 2},
        {"7z add", L"made.7z", [&](const std::wstring& p, std::wstring& e) { return rewrite(p, "7z", "", "", true, e); }, 3},
        {"7z comment", L"made.7z", [](const std::wstring& p, std::wstring& e) { return rez::sevenzip_set_comment(p, rez::PlaceRule::own_file(), L"注释", e); }, 2},
        {"rez delete", L"made.rez",
         [](const std::wstring& p, std::wstring& e) {
             rez::RezFile model;
             return rez::RezFile::open(p, model, e) && model.load_all_directories(e) &&
                    model.remove_entries("small.txt") && model.save(p, e);
         },
         1},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::wstring path = dir / (L"edited_" + std::wstring(road.archive));
        ASSERT_TRUE(CopyFileW((dir / road.archive).c_str(), path.c_str(), FALSE));
        bool ok = false;
        std::wstring e;
        const size_t rise = memory_rise([&] { ok = road.edit(path, e); });
        ASSERT_TRUE(ok) << rez::to_utf8(e);
        EXPECT_LT(rise, size_t{24} << 20) << "the edit held " << (rise >> 20) << " MiB";
        std::vector<rezui::ListedName> listing;
        std::wstring comment;
        if (std::wstring(road.archive) != L"made.rez") {
            const std::string ext = std::wstring(road.archive) == L"made.zip" ? "zip" : "7z";
            ASSERT_TRUE(rezui::list_members(path, ext, listing, comment, e)) << rez::to_utf8(e);
            EXPECT_EQ(listing.size(), road.members_after);
            EXPECT_EQ(listing.front().name, "big.bin");
        }
        DeleteFileW(path.c_str());
    }
}
