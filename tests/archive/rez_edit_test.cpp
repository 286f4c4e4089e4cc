// Editing the archive tree: folders, files and disk folders added; remove, rename,
// replace, move and copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "archive/rez/rez_model.h"
#include "rez_test_util.h"
#include "test_support.h"

using namespace reztest;

namespace {

struct Upper {
    explicit Upper(bool on) { rez::uppercase_rez_names = on; }
    ~Upper() { rez::uppercase_rez_names = false; }
};

std::vector<std::string> names(const rez::Entry& dir) {
    std::vector<std::string> out;
    for (const rez::Entry& c : dir.children) {
        std::string n = c.is_dir ? "/" : "";
        n += c.name_with_ext();
        out.push_back(n);
    }
    return out;
}

TEST(RezEdit, CreateDirectory) {
    rez::RezFile m;
    std::string out;
    EXPECT_TRUE(m.create_directory("", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(m.create_directory("Maps/Level1", out));
    EXPECT_EQ(out, "Maps\\Level1");
    EXPECT_TRUE(m.create_directory("MAPS\\level1", out));  // exists: nothing added, names as stored
    EXPECT_EQ(out, "Maps\\Level1");
    EXPECT_EQ(m.root.children.size(), 1u);
    {
        Upper up(true);
        EXPECT_TRUE(m.create_directory("textures", out));
        EXPECT_EQ(out, "TEXTURES");
    }
    EXPECT_EQ(names(m.root), (std::vector<std::string>{"/Maps", "/TEXTURES"}));
}

TEST(RezEdit, AddFileNamesTypesAndIds) {
    qvltest::ScratchDir d(L"rezedit");
    for (const wchar_t* n : {L"readme.txt", L"archive.backup", L"0042.dds", L"12a.dds", L"noext", L".hidden", L"trail."})
        write_text(d / n, "data");
    rez::RezFile m;
    std::string out;
    {
        Upper up(true);
        ASSERT_TRUE(m.add_file("docs", d / L"readme.txt", out));
        EXPECT_EQ(out, "DOCS\\README");
        const rez::Entry* e = m.find_entry("docs\\readme.txt");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name, "README");
        EXPECT_EQ(e->ext, "TXT");
        EXPECT_EQ(e->size, 4u);
        EXPECT_EQ(e->pos, 0u);
        EXPECT_EQ(e->id, 10000000u);
        EXPECT_EQ(*e->source_path, d / L"readme.txt");
        EXPECT_EQ(e->modified_text.size(), 19u);
        EXPECT_EQ(e->created_text.size(), 19u);
    }
    ASSERT_TRUE(m.add_file("", d / L"readme.txt", out));
    EXPECT_EQ(m.root.children.back().name, "readme");
    EXPECT_EQ(m.root.children.back().ext, "txt");
    ASSERT_TRUE(m.add_file("", d / L"archive.backup", out));
    EXPECT_EQ(m.root.children.back().name, "archive.backup");
    EXPECT_EQ(m.root.children.back().ext, "");
    ASSERT_TRUE(m.add_file("", d / L"0042.dds", out));
    EXPECT_EQ(m.root.children.back().id, 42u);
    ASSERT_TRUE(m.add_file("", d / L"12a.dds", out));
    EXPECT_EQ(m.root.children.back().id, 10000003u);  // 10000002 went to archive.backup
    ASSERT_TRUE(m.add_file("sub", d / L"0042.dds", out));  // id 42 is taken now
    EXPECT_EQ(m.find_entry("sub\\0042.dds")->id, 10000004u);
    ASSERT_TRUE(m.add_file("", d / L".hidden", out));
    EXPECT_EQ(m.root.children.back().name, ".hidden");
    ASSERT_TRUE(m.add_file("", d / L"trail.", out));
    EXPECT_EQ(m.root.children.back().name, "trail");
    EXPECT_EQ(m.root.children.back().ext, "");
}

TEST(RezEdit, AddingOneNameTwiceRefreshesTheEntry) {
    qvltest::ScratchDir d(L"rezedit");
    write_text(d / L"a.txt", "one");
    qvltest::ScratchDir d2(L"rezedit2");
    write_text(d2 / L"A.TXT", "second");
    rez::RezFile m;
    std::string out;
    ASSERT_TRUE(m.add_file("", d / L"a.txt", out));
    const uint32_t id = m.root.children[0].id;
    m.root.children[0].pos = 500;
    ASSERT_TRUE(m.add_file("", d2 / L"A.TXT", out));
    ASSERT_EQ(m.root.children.size(), 1u);
    EXPECT_EQ(m.root.children[0].id, id);
    EXPECT_EQ(m.root.children[0].size, 6u);
    EXPECT_EQ(m.root.children[0].pos, 0u);
    EXPECT_EQ(*m.root.children[0].source_path, d2 / L"A.TXT");
}

TEST(RezEdit, FolderImportOrderMergeAndDotNames) {
    qvltest::ScratchDir d(L"rezedit");
    const std::wstring src = d / L"Pack";
    CreateDirectoryW(src.c_str(), nullptr);
    for (const wchar_t* sub : {L"\\beta", L"\\Alpha", L"\\.git", L"\\Alpha\\inner"})
        CreateDirectoryW((src + sub).c_str(), nullptr);
    for (const wchar_t* f : {L"\\b.txt", L"\\A.txt", L"\\.secret", L"\\Alpha\\x.dat", L"\\Alpha\\inner\\y.dat",
                             L"\\.git\\config"})
        write_text(src + f, "z");

    rez::RezFile m;
    // The archive already has Pack\alpha with a file of its own.
    std::string out;
    m.create_directory("PACK\\alpha", out);
    write_text(d / L"keep.dat", "keep");
    m.add_file("PACK\\alpha", d / L"keep.dat", out);

    std::vector<std::wstring> seen;
    std::wstring err;
    ASSERT_TRUE(m.add_directory_tree("", src, out, &err, [&](const std::wstring& p) {
        seen.push_back(p);
        return true;
    }));
    EXPECT_EQ(out, "PACK");
    ASSERT_EQ(m.root.children.size(), 1u);
    const rez::Entry& pack = m.root.children[0];
    EXPECT_EQ(names(pack), (std::vector<std::string>{"/alpha", "/beta", "A.txt", "b.txt"}));
    EXPECT_EQ(names(pack.children[0]), (std::vector<std::string>{"keep.dat", "/inner", "x.dat"}));
    // Every file, deep ones included, is offered to the callback; dot-names are left out.
    EXPECT_EQ(seen.size(), 4u);

    // Importing the same folder again adds nothing new: it merges.
    ASSERT_TRUE(m.add_directory_tree("", src, out, &err));
    EXPECT_EQ(m.stats().files, 5u);
    EXPECT_EQ(m.stats().dirs, 5u);

    // A callback that says stop.
    rez::RezFile m2;
    ASSERT_FALSE(m2.add_directory_tree("", src, out, &err, [](const std::wstring&) { return false; }));
    EXPECT_EQ(err, L"操作已取消");

    // A folder new to the archive keeps the case its names have on disk; one that is not there
    // adds nothing.
    rez::RezFile m3;
    ASSERT_TRUE(m3.add_directory_tree("", src, out, &err));
    ASSERT_EQ(m3.root.children.size(), 1u);
    EXPECT_EQ(names(m3.root.children[0]), (std::vector<std::string>{"/Alpha", "/beta", "A.txt", "b.txt"}));
    EXPECT_FALSE(m3.add_directory_tree("", d / L"missing", out, &err));
    EXPECT_EQ(m3.root.children.size(), 1u);
    // A folder path with a trailing separator has no name of its own.
    rez::RezFile m4;
    ASSERT_TRUE(m4.add_directory_tree("", src + L"\\", out, &err));
    EXPECT_EQ(out, "DIR");
}

rez::RezFile sample() {
    rez::RezFile m;
    auto f = [](const char* n, const char* e, uint32_t id) {
        rez::Entry x;
        x.name = n;
        x.ext = e;
        x.id = id;
        return x;
    };
    rez::Entry a;
    a.is_dir = true;
    a.name = "A";
    a.children = {f("one", "dat", 1), f("two", "dat", 2)};
    rez::Entry b;
    b.is_dir = true;
    b.name = "B";
    b.children = {f("one", "dat", 3)};
    rez::Entry c;
    c.is_dir = true;
    c.name = "C";
    m.root.children = {a, b, c, f("A", "", 4), f("top", "txt", 5)};
    m.build_used_ids();
    return m;
}

TEST(RezEdit, RemoveAndRename) {
    rez::RezFile m = sample();
    EXPECT_FALSE(m.remove_entries("A\\none"));
    EXPECT_EQ(m.used_ids.size(), 5u);
    EXPECT_FALSE(m.remove_entries(""));
    EXPECT_TRUE(m.remove_entries("a\\ONE.DAT"));
    EXPECT_EQ(names(m.root.children[0]), (std::vector<std::string>{"two.dat"}));
    EXPECT_FALSE(m.used_ids.count(1));
    // One component may name a directory and a file alike: both go.
    EXPECT_TRUE(m.remove_entries("a"));
    EXPECT_EQ(names(m.root), (std::vector<std::string>{"/B", "/C", "top.txt"}));

    m = sample();
    EXPECT_TRUE(m.rename_entry("top.txt", "  notes  "));
    EXPECT_EQ(m.root.children[4].name, "notes");
    EXPECT_EQ(m.root.children[4].ext, "");
    EXPECT_TRUE(m.rename_entry("notes", "Readme.MD"));
    EXPECT_EQ(m.root.children[4].name_with_ext(), "Readme.md");
    EXPECT_FALSE(m.rename_entry("A\\two.dat", "ONE.dat"));   // a sibling of the same kind
    EXPECT_FALSE(m.rename_entry("readme.md", "B"));           // a folder's name: one name on Windows
    EXPECT_FALSE(m.rename_entry("C", "b"));
    EXPECT_FALSE(m.rename_entry("C", "   "));
    EXPECT_TRUE(m.rename_entry("C", "D.x"));
    EXPECT_EQ(m.root.children[2].name, "D.x");
}

// A file "A" beside the folder "A": an edit that names the kind it means (as a selected row
// does) acts on that one alone and leaves its twin where and as it was.
TEST(RezEdit, EditsOfAKindLeaveTheTwinOfTheOtherKind) {
    using K = rez::EntryKind;
    const struct Case {
        const char* edit;
        K kind;
        std::function<bool(rez::RezFile&)> run;
        std::vector<std::string> root_after;
    } cases[] = {
        {"remove", K::file, [](rez::RezFile& m) { return m.remove_entries("A", K::file); },
         {"/A", "/B", "/C", "top.txt"}},
        {"remove", K::folder, [](rez::RezFile& m) { return m.remove_entries("a", K::folder); },
         {"/B", "/C", "A", "top.txt"}},
        {"rename", K::file, [](rez::RezFile& m) { return m.rename_entry("A", "E", nullptr, K::file); },
         {"/A", "/B", "/C", "E", "top.txt"}},
        {"rename", K::folder, [](rez::RezFile& m) { return m.rename_entry("A", "E", nullptr, K::folder); },
         {"/E", "/B", "/C", "A", "top.txt"}},
        {"move", K::file, [](rez::RezFile& m) { return m.move_entries("A", "C", K::file); },
         {"/A", "/B", "/C", "top.txt"}},
        {"move", K::folder, [](rez::RezFile& m) { return m.move_entries("A", "C", K::folder); },
         {"/B", "/C", "A", "top.txt"}},
        {"copy", K::file, [](rez::RezFile& m) { return m.copy_entries("A", "C", K::file); },
         {"/A", "/B", "/C", "A", "top.txt"}},
        {"copy", K::folder, [](rez::RezFile& m) { return m.copy_entries("A", "C", K::folder); },
         {"/A", "/B", "/C", "A", "top.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + (c.kind == K::file ? " file" : " folder"));
        rez::RezFile m = sample();
        ASSERT_TRUE(c.run(m));
        EXPECT_EQ(names(m.root), c.root_after);
        // The twin keeps its content: the folder its two files, the file its id.
        for (const rez::Entry& e : m.root.children) {
            if (e.name != "A") continue;
            if (e.is_dir)
                EXPECT_EQ(names(e), (std::vector<std::string>{"one.dat", "two.dat"}));
            else
                EXPECT_EQ(e.id, 4u);
        }
        const rez::Entry* moved = m.find_entry("C\\A", c.kind);
        if (std::string(c.edit) == "move" || std::string(c.edit) == "copy") {
            ASSERT_NE(moved, nullptr);
            EXPECT_EQ(moved->is_dir, c.kind == K::folder);
            EXPECT_EQ(m.find_entry("C\\A", c.kind == K::file ? K::folder : K::file), nullptr);
        }
    }

    // Twins of one kind: "a.txt" and "A.TXT" (shown "A.txt"), and a crafted "d.dat" twice. The
    // path a row shows names its own entry, the n-th row of one path the n-th entry; a name
    // no entry shows exactly (typed) still finds the first that matches with case ignored.
    auto listing = [](const rez::Entry& dir) {
        std::vector<std::string> out;
        for (const rez::Entry& e : dir.children)
            if (!e.is_dir) out.push_back(e.name_with_ext() + "#" + std::to_string(e.id));
        return out;
    };
    const struct TwinCase {
        const char* edit;
        std::function<bool(rez::RezFile&)> run;
        std::vector<std::string> root_after, c_after;
    } twin_cases[] = {
        {"remove A.txt", [](rez::RezFile& m) { return m.remove_entries("A.txt", K::file, 0); },
         {"A#4", "top.txt#5", "a.txt#6", "d.dat#8", "d.dat#9"}, {}},
        {"remove a.txt", [](rez::RezFile& m) { return m.remove_entries("a.txt", K::file, 0); },
         {"A#4", "top.txt#5", "A.txt#7", "d.dat#8", "d.dat#9"}, {}},
        {"remove the second d.dat", [](rez::RezFile& m) { return m.remove_entries("d.dat", K::file, 1); },
         {"A#4", "top.txt#5", "a.txt#6", "A.txt#7", "d.dat#8"}, {}},
        {"rename A.txt", [](rez::RezFile& m) { return m.rename_entry("A.txt", "E.txt", nullptr, K::file); },
         {"A#4", "top.txt#5", "a.txt#6", "E.txt#7", "d.dat#8", "d.dat#9"}, {}},
        {"rename typed A.TXT", [](rez::RezFile& m) { return m.rename_entry("A.TXT", "E.txt", nullptr, K::file); },
         {"A#4", "top.txt#5", "E.txt#6", "A.txt#7", "d.dat#8", "d.dat#9"}, {}},
        {"move A.txt", [](rez::RezFile& m) { return m.move_entries("A.txt", "C", K::file); },
         {"A#4", "top.txt#5", "a.txt#6", "d.dat#8", "d.dat#9"}, {"A.txt#7"}},
        {"move the second d.dat", [](rez::RezFile& m) { return m.move_entries("d.dat", "C", K::file, 1); },
         {"A#4", "top.txt#5", "a.txt#6", "A.txt#7", "d.dat#8"}, {"d.dat#9"}},
        {"copy A.txt", [](rez::RezFile& m) { return m.copy_entries("A.txt", "C", K::file); },
         {"A#4", "top.txt#5", "a.txt#6", "A.txt#7", "d.dat#8", "d.dat#9"}, {"A.txt#7"}},
        {"copy a.txt", [](rez::RezFile& m) { return m.copy_entries("a.txt", "C", K::file); },
         {"A#4", "top.txt#5", "a.txt#6", "A.txt#7", "d.dat#8", "d.dat#9"}, {"a.txt#6"}},
    };
    for (const TwinCase& c : twin_cases) {
        SCOPED_TRACE(c.edit);
        rez::RezFile m = sample();
        for (auto [name, ext, id] : {std::tuple{"a", "TXT", 6u}, {"A", "TXT", 7u}, {"d", "dat", 8u}, {"d", "dat", 9u}}) {
            rez::Entry e;
            e.name = name;
            e.ext = ext;
            e.id = id;
            m.root.children.push_back(e);
        }
        m.build_used_ids();
        ASSERT_TRUE(c.run(m));
        EXPECT_EQ(listing(m.root), c.root_after);
        EXPECT_EQ(listing(*m.find_entry("C", K::folder)), c.c_after);
    }
}

// A rename is extracted as a Windows file name: a sibling Windows takes for the same name,
// or a name too long for one path component, is refused with the reason.
TEST(RezEdit, RenameRefusesNamesWindowsCannotKeepApart) {
    struct Case {
        const char* from;
        std::string to;
        const wchar_t* refused_because;  // null: accepted
    };
    const Case cases[] = {
        {"top.txt", "b.txt", nullptr},
        {"A\\two.dat", "one.dat.", L"名称仅末尾的点或空格不同"},
        {"A\\two.dat", "ONE.DAT ", L"名称仅大小写不同"},  // trimmed to ONE.DAT
        {"A\\two.dat", "One.Dat..", L"名称仅大小写及末尾的点或空格不同"},
        {"C", "b.", L"名称仅大小写及末尾的点或空格不同"},  // the folder B
        // A file and a folder are one name to Windows, whichever kind is renamed.
        {"top.txt", "b", L"与同一目录中的文件夹“B”在 Windows 中是同一个名称（名称仅大小写不同）"},
        {"top.txt", "B", L"文件夹“B”在 Windows 中是同一个名称（名称相同）"},
        {"top.txt", "b ", L"文件夹“B”"},  // trimmed to b
        {"C", "TOP.TXT", L"与同一目录中的文件“top.txt”在 Windows 中是同一个名称（名称仅大小写不同）"},
        {"C", "top.txt.", L"文件“top.txt”在 Windows 中是同一个名称（名称仅末尾的点或空格不同）"},
        {"A\\two.dat", "b", nullptr},  // the folder B lies in another folder
        {"top.txt", std::string(252, 'x') + ".txt", L"名称超过 255 个字符"},
        {"top.txt", std::string(251, 'x') + ".txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        rez::RezFile m = sample();
        std::wstring why;
        EXPECT_EQ(m.rename_entry(c.from, c.to, &why), c.refused_because == nullptr);
        if (c.refused_because) EXPECT_NE(why.find(c.refused_because), std::wstring::npos) << rez::to_utf8(why);
    }
}

// A move or a copy keeps the rule of a rename: nothing lands beside a sibling Windows takes
// its name for, of either kind; a refused one leaves both folders as they were.
TEST(RezEdit, MovesAndCopiesNeverLandBesideASiblingOfOneName) {
    using K = rez::EntryKind;
    const struct {
        const char* edit;
        const char* made;  // a folder made first
        std::function<bool(rez::RezFile&)> run;
        bool done;
    } cases[] = {
        {"move top.txt beside the folder TOP.TXT", "C\\TOP.TXT",
         [](rez::RezFile& m) { return m.move_entries("top.txt", "C", K::file); }, false},
        {"copy top.txt beside the folder TOP.TXT", "C\\TOP.TXT",
         [](rez::RezFile& m) { return m.copy_entries("top.txt", "C", K::file); }, false},
        {"move the folder B beside the folder b.", "C\\b.",
         [](rez::RezFile& m) { return m.move_entries("B", "C", K::folder); }, false},
        {"move the file A beside the folder A", "C\\A", [](rez::RezFile& m) { return m.move_entries("A", "C", K::file); },
         false},
        {"move top.txt beside the folder top", "C\\top",
         [](rez::RezFile& m) { return m.move_entries("top.txt", "C", K::file); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        rez::RezFile m = sample();
        std::string out;
        ASSERT_TRUE(m.create_directory(c.made, out));
        const std::vector<std::string> root_before = names(m.root), c_before = names(*m.find_entry("C", K::folder));
        EXPECT_EQ(c.run(m), c.done);
        if (!c.done) {
            EXPECT_EQ(names(m.root), root_before);
            EXPECT_EQ(names(*m.find_entry("C", K::folder)), c_before);
        }
    }
}

// A new folder is one name to Windows with every sibling of its folder: a folder of the name
// is reused, any other sibling Windows takes it for refuses it.
TEST(RezEdit, ANewFolderNameIsFreeUnlessWindowsTakesItForASiblings) {
    const struct {
        const char* folder;
        const char* name;
        const wchar_t* refused_because;  // null: free
    } cases[] = {
        {"", "b", nullptr},  // the folder B, reused
        {"", "new", nullptr},
        {"", "TOP.txt", L"与同一目录中的文件“top.txt”在 Windows 中是同一个名称（名称仅大小写不同）"},
        {"", "top.txt.", L"文件“top.txt”在 Windows 中是同一个名称（名称仅末尾的点或空格不同）"},
        {"", "b.", L"与同一目录中的“B”在 Windows 中是同一个名称（名称仅大小写及末尾的点或空格不同）"},
        {"A", "ONE.DAT", L"文件“one.dat”"},
        {"B", "two.dat", nullptr},
        {"missing", "x", nullptr},  // made with its folder
    };
    const rez::RezFile m = sample();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " / " + c.name);
        std::wstring why;
        EXPECT_EQ(m.folder_name_free(c.folder, c.name, &why), c.refused_because == nullptr);
        if (c.refused_because) EXPECT_NE(why.find(c.refused_because), std::wstring::npos) << rez::to_utf8(why);
    }
}

TEST(RezEdit, Replace) {
    qvltest::ScratchDir d(L"rezedit");
    write_text(d / L"new.bin", "12345678");
    rez::RezFile m = sample();
    rez::Entry& e = m.root.children[4];
    e.pos = 999;
    e.reserved = std::vector<uint8_t>(32, 'x');
    EXPECT_TRUE(m.replace_entry("top.txt", d / L"new.bin"));
    EXPECT_EQ(e.size, 8u);
    EXPECT_EQ(e.pos, 0u);
    EXPECT_FALSE(e.reserved.has_value());
    EXPECT_EQ(e.name_with_ext(), "top.txt");
    EXPECT_EQ(e.id, 5u);
    // "A" names a folder and a file: the file is the one replaced; a folder alone is not.
    EXPECT_TRUE(m.replace_entry("A", d / L"new.bin"));
    EXPECT_EQ(m.root.children[3].source_path, d / L"new.bin");
    EXPECT_EQ(m.root.children[0].children.size(), 2u);
    EXPECT_FALSE(m.replace_entry("B", d / L"new.bin"));
    EXPECT_FALSE(m.replace_entry("top.txt", d / L"missing"));
    EXPECT_FALSE(m.replace_entry("top.txt", d.path()));
}

TEST(RezEdit, Move) {
    rez::RezFile m = sample();
    EXPECT_TRUE(m.move_entries("A\\two.dat", "B"));
    EXPECT_EQ(names(m.find_entry_const("B")[0]), (std::vector<std::string>{"one.dat", "two.dat"}));
    // A same-named file of the same type: refused, the source left as it was (order too).
    EXPECT_FALSE(m.move_entries("A\\one.dat", "B"));
    EXPECT_EQ(names(m.root.children[0]), (std::vector<std::string>{"one.dat"}));
    // Into a later sibling: the target is still the folder the caller named.
    EXPECT_TRUE(m.move_entries("A", "C"));
    EXPECT_EQ(names(m.root), (std::vector<std::string>{"/B", "/C", "A", "top.txt"}));
    EXPECT_EQ(names(m.root.children[1]), (std::vector<std::string>{"/A"}));
    // Into itself or below itself: refused, nothing changes.
    EXPECT_FALSE(m.move_entries("C", "C"));
    EXPECT_FALSE(m.move_entries("C", "C\\A"));
    EXPECT_EQ(names(m.root), (std::vector<std::string>{"/B", "/C", "A", "top.txt"}));
    // Up and into a new folder.
    EXPECT_TRUE(m.move_entries("C\\A\\one.dat", "New\\Deeper"));
    EXPECT_NE(m.find_entry("New\\Deeper\\one.dat"), nullptr);
    EXPECT_FALSE(m.move_entries("nothing", "B"));
}

// A refused move leaves the folders as they were: the target named is not made.
TEST(RezEdit, RefusedMoveMakesNoFolders) {
    struct Case {
        const char* source;
        const char* target;
    };
    const Case cases[] = {
        {"nothing", "Fresh\\Sub"},  // no such source
        {"A\\none.dat", "Fresh"},   // no such file in an existing folder
        {"A", "A\\Inside"},         // below itself
        {"C", "C\\Deeper\\Still"},  // below itself, two levels
        {"A\\one.dat", "B"},        // B holds one.dat already
    };
    for (const Case& c : cases) {
        rez::RezFile m = sample();
        const rez::Stats before = m.stats();
        const std::vector<std::string> top = names(m.root);
        EXPECT_FALSE(m.move_entries(c.source, c.target)) << c.source << " -> " << c.target;
        EXPECT_EQ(names(m.root), top) << c.target;
        EXPECT_EQ(m.stats().dirs, before.dirs) << c.source << " -> " << c.target;
    }
}

TEST(RezEdit, Copy) {
    rez::RezFile m = sample();
    EXPECT_TRUE(m.copy_entries("A", "C"));
    const rez::Entry* copy = m.find_entry("C\\A\\two.dat");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id, 2u);  // copies keep their ids
    EXPECT_FALSE(m.copy_entries("A", "C"));
    EXPECT_TRUE(m.copy_entries("A", "A"));  // into itself: a copy of what was there
    EXPECT_EQ(names(*m.find_entry("A\\A")), (std::vector<std::string>{"one.dat", "two.dat"}));
    rez::Entry src;
    src.name = "n";
    src.reserved = std::vector<uint8_t>(32, 7);
    src.source_path = L"C:\\x";
    src.modified_text = L"t";
    rez::Entry dup = rez::Entry::deep_copy(src);
    EXPECT_EQ(dup.reserved, src.reserved);
    EXPECT_EQ(dup.source_path, src.source_path);
    EXPECT_EQ(dup.modified_text, L"t");
}

}  // namespace

namespace {

void collect_file_ids(const rez::Entry& dir, std::vector<uint32_t>& ids) {
    for (const rez::Entry& c : dir.children) {
        if (c.is_dir)
            collect_file_ids(c, ids);
        else
            ids.push_back(c.id);
    }
}

}  // namespace

// An archive opened from disk has read its root folder only; files added to it (one by
// one, as a folder, or as a folder into one of its folders) take ids used nowhere in the
// archive, also not in folders that had not been read yet.
TEST(RezEdit, NewIdsAreFreeOverTheWholeArchive) {
    qvltest::ScratchDir d(L"rezedit");
    write_text(d / L"a.txt", "a");
    write_text(d / L"b.txt", "b");
    write_text(d / L"c.txt", "c");
    const std::wstring folder = d / L"Pack";
    CreateDirectoryW(folder.c_str(), nullptr);
    write_text(folder + L"\\p.txt", "p");
    {
        rez::RezFile m;
        std::string out;
        ASSERT_TRUE(m.add_file("SUB\\DEEP", d / L"a.txt", out));
        ASSERT_TRUE(m.add_file("SUB", d / L"b.txt", out));
        std::wstring err;
        ASSERT_TRUE(m.save(d / L"ids.rez", err)) << rez::to_utf8(err);
    }
    const struct {
        const char* what;
        std::function<bool(rez::RezFile&)> add;
    } cases[] = {
        {"file", [&](rez::RezFile& m) { std::string out; return m.add_file("", d / L"c.txt", out); }},
        {"folder", [&](rez::RezFile& m) { std::string out; return m.add_directory_tree("", folder, out); }},
        {"folder into a folder not read yet",
         [&](rez::RezFile& m) { std::string out; return m.add_directory_tree("SUB", folder, out); }},
    };
    for (const auto& c : cases) {
        rez::RezFile m;
        std::wstring err;
        ASSERT_TRUE(rez::RezFile::open(d / L"ids.rez", m, err)) << rez::to_utf8(err);
        ASSERT_TRUE(c.add(m)) << c.what;
        ASSERT_TRUE(m.load_all_directories(err)) << rez::to_utf8(err);
        std::vector<uint32_t> ids;
        collect_file_ids(m.root, ids);
        ASSERT_EQ(ids.size(), 3u) << c.what;
        std::sort(ids.begin(), ids.end());
        EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end()) << c.what;
    }
}

TEST(RezEdit, CountsTheEntriesAnAddReplaced) {
    qvltest::ScratchDir d(L"rezedit");
    qvltest::ScratchDir d2(L"rezedit2");
    write_text(d / L"same.txt", "one");
    write_text(d2 / L"same.txt", "two");
    write_text(d / L"other.txt", "x");
    rez::RezFile m;
    std::string out;
    ASSERT_TRUE(m.add_file("", d / L"same.txt", out));
    ASSERT_TRUE(m.add_file("", d / L"other.txt", out));
    EXPECT_EQ(m.entries_replaced, 0u);
    ASSERT_TRUE(m.add_file("", d2 / L"same.txt", out));
    EXPECT_EQ(m.entries_replaced, 1u);
    EXPECT_EQ(m.root.children.size(), 2u);
}
