// The in-use check tells this program's own readers of an archive from another program that
// holds it, and a save is not stopped by a read of this program's own still under way. Every
// finished file is put in place by one placement, and free output names follow one rule.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/place/disk_stamp.h"
#include "archive/extract/extract_names.h"
#include "archive/extract/extract_plan.h"
#include "archive/place/replace_file.h"
#include "archive/files/temp_note.h"
#include "archive/rez/rez_model.h"
#include "rez_test_util.h"
#include "test_support.h"

using namespace reztest;

namespace {

rez::FileHandle held_as(const std::wstring& path, DWORD share) {
    return rez::FileHandle(
        CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

TEST(InUseCheck, OnlyAnotherProgramsHoldIsTakenForOne) {
    qvltest::ScratchDir dir(L"inuse");
    const std::wstring path = dir / L"a.rez";
    write(path, Bytes(4096, 0x5A));
    {
        SCOPED_TRACE("this program's own readers");
        rez::MappedFile mapped;
        ASSERT_TRUE(mapped.open(path));
        rez::FileHandle reader = rez::open_shared_read(path);
        ASSERT_TRUE(reader);
        EXPECT_FALSE(rez::held_by_another_program(path));
    }
    const struct {
        const char* what;
        DWORD share;
    } others[] = {
        {"shares nothing", 0},
        {"shares reading", FILE_SHARE_READ},
        {"shares reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const auto& o : others) {
        rez::FileHandle other = held_as(path, o.share);
        ASSERT_TRUE(other) << o.what;
        EXPECT_TRUE(rez::held_by_another_program(path)) << o.what;
    }
    EXPECT_FALSE(rez::held_by_another_program(path));
}

// A listing, a preview or a thumbnail of this program's own may still be reading the archive
// when a save of it ends. Windows lets no file that is open be replaced, so the save cannot
// take its place until the read is over, but it never blames another program for it; once
// the read is over the save goes through.
TEST(InUseCheck, AReadOfThisProgramsOwnIsNeverBlamedOnAnotherProgram) {
    qvltest::ScratchDir dir(L"inuse_save");
    const std::wstring src = dir / L"a.txt";
    const std::wstring path = dir / L"r.rez";
    write(src, Bytes{'o', 'l', 'd'});
    rez::RezFile m;
    std::string out;
    ASSERT_TRUE(m.add_file("", src, out));
    std::wstring err;
    ASSERT_TRUE(m.save(path, err)) << rez::to_utf8(err);
    const Bytes before = read(path);
    write(src, Bytes{'n', 'e', 'w', '!'});
    m.replace_entry("a.txt", src);
    {
        rez::MappedFile mapped;
        ASSERT_TRUE(mapped.open(path));
        rez::FileHandle reader = rez::open_shared_read(path);
        ASSERT_TRUE(reader);
        if (!m.save(path, err)) {
            EXPECT_EQ(err.find(L"其他程序"), std::wstring::npos) << rez::to_utf8(err);
            EXPECT_EQ(read(path), before);
        }
    }
    ASSERT_TRUE(m.save(path, err)) << rez::to_utf8(err);
    EXPECT_NE(read(path), before);
}

namespace {

std::string text_at(const std::wstring& path) { return qvltest::read_text(path); }

// What the placement left beside the target: nothing but the files the case put there.
std::vector<std::wstring> leftovers(const std::wstring& folder) {
    std::vector<std::wstring> out;
    for (const std::wstring& name : qvltest::folder_names(folder))
        if (name.find(L".tmp_qvl_") != std::wstring::npos) out.push_back(name);
    return out;
}

// The items the live notes of this process name, in the private temporary folder.
std::vector<std::wstring> noted_items(const qvltest::PrivateTemp& temp) {
    std::vector<std::wstring> out;
    for (const std::wstring& name : temp.names())
        if (rez::note_owner_id(name) == GetCurrentProcessId()) out.push_back(rez::noted_item(temp.dir / name));
    return out;
}

}  // namespace

// Every road that writes a finished file puts it in place through one Placement. Each case
// starts with the user's "old" file at the target and tries to put "new" there; what the
// user then finds, what the message says and what is left beside the target are checked.
TEST(Placement, ATableOfTargetsEitherTakesTheWholeNewFileOrKeepsTheOldOne) {
    qvltest::PrivateTemp temp(L"place_notes");
    qvltest::ScratchDir dir(L"place");
    enum class Trouble { none, read_only, changed_since_read, held_by_another, no_target };
    const struct {
        const char* what;
        Trouble trouble;
        bool placed;
        const wchar_t* said;  // part of the message, besides the user's path
    } cases[] = {
        {"a plain target is replaced whole", Trouble::none, true, L""},
        {"a missing target is made", Trouble::no_target, true, L""},
        {"a read-only target is refused", Trouble::read_only, false, L"只读"},
        {"a target changed since it was read is refused", Trouble::changed_since_read, false, rez::kChangedOutsideText},
        {"a target another program holds is left", Trouble::held_by_another, false, L"正被其他程序使用"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring target = dir / (L"t" + std::to_wstring(n++) + L".dat");
        rez::DiskStamp read;
        if (c.trouble != Trouble::no_target) {
            ASSERT_TRUE(qvltest::write_text(target, "old"));
            ASSERT_TRUE(rez::take_disk_stamp(target, read));
        }
        if (c.trouble == Trouble::read_only) {
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        if (c.trouble == Trouble::changed_since_read) {
            ASSERT_TRUE(qvltest::write_text(target, "changed by another"));
        }
        rez::FileHandle other;
        if (c.trouble == Trouble::held_by_another) {
            other.reset(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(other);
        }
        const std::string before = text_at(target);

        rez::Placement place(target, c.trouble != Trouble::no_target ? rez::PlaceRule::over(read)
                                                                     : rez::PlaceRule::as_found(rez::NameStamp{}));
        std::wstring err;
        const bool begun = place.create(err);
        if (begun) {
            // Noted for clean-up while it is written, under the one temporary name.
            EXPECT_EQ(place.temp(), rez::temp_name_beside(target));
            EXPECT_EQ(noted_items(temp), std::vector<std::wstring>{place.temp()});
            ASSERT_TRUE(rez::append_to_file(place.file(), reinterpret_cast<const uint8_t*>("new"), 3));
            // Nothing reaches the target before the end.
            EXPECT_EQ(text_at(target), before);
        }
        const bool placed = begun && place.finish(err);
        other.close();
        EXPECT_EQ(placed, c.placed) << rez::to_utf8(err);
        if (c.placed) {
            EXPECT_EQ(text_at(target), "new");
        } else {
            EXPECT_EQ(text_at(target), before);
            EXPECT_NE(err.find(c.said), std::wstring::npos) << rez::to_utf8(err);
            EXPECT_NE(err.find(target), std::wstring::npos) << rez::to_utf8(err);
            EXPECT_EQ(err.find(L".tmp_qvl_"), std::wstring::npos) << rez::to_utf8(err);
        }
        EXPECT_TRUE(leftovers(dir.path()).empty());
        EXPECT_TRUE(noted_items(temp).empty());
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A write that fails or stops before the end (the placement is dropped) leaves the old file
// and nothing beside it; a finished file that holds the user's work and cannot take its place
// is put under the first free name beside the target, which the message gives.
TEST(Placement, AnUnfinishedWriteLeavesTheOldFileAndAKeptOneIsTheUsers) {
    qvltest::PrivateTemp temp(L"place_keep");
    qvltest::ScratchDir dir(L"place_keep");
    const std::wstring target = dir / L"a.rez";
    ASSERT_TRUE(qvltest::write_text(target, "old"));
    {
        rez::Placement place(target, rez::PlaceRule::own_file());
        std::wstring err;
        ASSERT_TRUE(place.create(err));
        ASSERT_TRUE(rez::append_to_file(place.file(), reinterpret_cast<const uint8_t*>("half"), 4));
    }
    EXPECT_EQ(text_at(target), "old");
    EXPECT_TRUE(leftovers(dir.path()).empty());

    rez::FileHandle other(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other);
    std::wstring err;
    {
        rez::Placement place(target, rez::PlaceRule::own_file().keeping_work());
        ASSERT_TRUE(place.create(err));
        ASSERT_TRUE(rez::append_to_file(place.file(), reinterpret_cast<const uint8_t*>("new"), 3));
        EXPECT_FALSE(place.finish(err));
        EXPECT_EQ(place.kept_as(), dir / L"a (2).rez");
    }
    other.close();
    EXPECT_EQ(text_at(target), "old");
    const std::wstring kept = dir / L"a (2).rez";
    EXPECT_EQ(text_at(kept), "new");
    EXPECT_NE(err.find(L"新文件已保存为: " + kept), std::wstring::npos) << rez::to_utf8(err);
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_TRUE(noted_items(temp).empty());
}

// A name as the user chose it: over the file found there, or only while nothing is there.
// Another program's file put there before the move (at a free name, or in place of the file
// the user agreed to replace) stays as it is, the message says the name is taken and that
// nothing was written, and nothing is left beside it.
TEST(Placement, ANameAsTheUserFoundItTakesNothingElse) {
    qvltest::PrivateTemp temp(L"place_found");
    qvltest::ScratchDir dir(L"place_found");
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "a file the user agreed to replace" : "a free name");
        const std::wstring target = dir / (there ? L"agreed.dat" : L"free.dat");
        if (there) {
            ASSERT_TRUE(qvltest::write_text(target, "the user's"));
        }
        const rez::NameStamp found = rez::stamp_name(target);
        EXPECT_EQ(found.taken, there);
        rez::Placement place(target, rez::PlaceRule::as_found(found));
        std::wstring err;
        ASSERT_TRUE(place.create(err));
        ASSERT_TRUE(rez::append_to_file(place.file(), reinterpret_cast<const uint8_t*>("new"), 3));
        ASSERT_TRUE(qvltest::write_text(target, "another program's"));
        EXPECT_FALSE(place.finish(err));
        EXPECT_EQ(text_at(target), "another program's");
        EXPECT_EQ(err, std::wstring(rez::kNameTakenText) + L": " + target + L"（未写入任何文件）");
        EXPECT_TRUE(leftovers(dir.path()).empty());
        EXPECT_TRUE(noted_items(temp).empty());
    }
}

// A file whose name leaves no room for the usual temporary suffix within the longest name a
// folder takes is written under a short temporary name beside it, and put in place as usual.
TEST(Placement, AnArchiveWithALongNameIsSaved) {
    qvltest::ScratchDir dir(L"place_long");
    const std::wstring name = std::wstring(240, L'a') + L".rez";
    const std::wstring target = dir / name;
    ASSERT_TRUE(qvltest::write_text(dir / L"a.txt", "data"));
    rez::RezFile model;
    std::string added;
    ASSERT_TRUE(model.add_file("", dir / L"a.txt", added));
    std::wstring err;
    ASSERT_TRUE(model.save(target, err)) << rez::to_utf8(err);
    // Saved again over itself, as an edit is.
    rez::RezFile back;
    ASSERT_TRUE(rez::RezFile::open(target, back, err)) << rez::to_utf8(err);
    ASSERT_TRUE(qvltest::write_text(dir / L"b.txt", "more"));
    ASSERT_TRUE(back.add_file("", dir / L"b.txt", added));
    ASSERT_TRUE(back.save(target, err)) << rez::to_utf8(err);
    rez::RezFile again;
    ASSERT_TRUE(rez::RezFile::open(target, again, err)) << rez::to_utf8(err);
    EXPECT_EQ(again.root.children.size(), 2u);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// The one rule for free names: the name itself, else " (2)", " (3)"... (from the first number
// the road counts from) on the last part of the path only, before a file's extension and at
// the end of a folder's name.
TEST(FreeName, OneRuleNumbersFromTwoOnTheLastPartOfThePath) {
    const struct {
        const wchar_t* path;
        bool folder;
        std::vector<std::wstring> taken;
        const wchar_t* expected;
        int first = rez::kFirstFreeNumber;
    } cases[] = {
        {L"D:\\out\\a.txt", false, {}, L"D:\\out\\a.txt"},
        {L"D:\\out\\a.txt", false, {L"D:\\out\\a.txt"}, L"D:\\out\\a (2).txt"},
        {L"D:\\out\\a.txt", false, {L"D:\\out\\a.txt", L"D:\\out\\a (2).txt"}, L"D:\\out\\a (3).txt"},
        {L"D:\\a.b\\readme", false, {L"D:\\a.b\\readme"}, L"D:\\a.b\\readme (2)"},
        {L"D:\\out\\pics.v2", true, {L"D:\\out\\pics.v2"}, L"D:\\out\\pics.v2 (2)"},
        {L"D:\\out\\.hidden", false, {L"D:\\out\\.hidden"}, L"D:\\out\\.hidden (2)"},
        {L"a.tar.gz", false, {L"a.tar.gz"}, L"a.tar (2).gz"},
        // A road that counts its copies from 1 (a new pack's name, a desktop shortcut).
        {L"D:\\out\\pack.rez", false, {L"D:\\out\\pack.rez"}, L"D:\\out\\pack (1).rez", rez::kFirstCopyNumber},
        {L"D:\\out\\pack.rez", false, {L"D:\\out\\pack.rez", L"D:\\out\\pack (1).rez"}, L"D:\\out\\pack (2).rez",
         rez::kFirstCopyNumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.path));
        const auto taken = [&c](const std::wstring& name) {
            return std::find(c.taken.begin(), c.taken.end(), name) != c.taken.end();
        };
        EXPECT_EQ(rez::first_free_name(c.path, c.folder, taken, c.first), c.expected);
    }
    EXPECT_EQ(rez::first_free_name(L"x.dat", false, [](const std::wstring&) { return true; }), L"");
}

// A finished file that must replace nothing takes the first free name on disk: a file or a
// folder of a name both count as taken.
TEST(FreeName, APlacementAtAFreeNameReplacesNothing) {
    qvltest::ScratchDir dir(L"place_free");
    const std::wstring target = dir / L"out.zip";
    ASSERT_TRUE(qvltest::write_text(target, "user's"));
    ASSERT_TRUE(CreateDirectoryW((dir / L"out (2).zip").c_str(), nullptr));
    EXPECT_EQ(rez::free_path_like(target, false), dir / L"out (3).zip");
    std::wstring err, placed;
    rez::Placement place(target, rez::PlaceRule::at_free_name(placed));
    ASSERT_TRUE(place.create(err));
    ASSERT_TRUE(rez::append_to_file(place.file(), reinterpret_cast<const uint8_t*>("new"), 3));
    ASSERT_TRUE(place.finish(err)) << rez::to_utf8(err);
    EXPECT_EQ(place.placed(), placed);
    EXPECT_EQ(placed, dir / L"out (3).zip");
    EXPECT_EQ(text_at(placed), "new");
    EXPECT_EQ(text_at(target), "user's");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}
