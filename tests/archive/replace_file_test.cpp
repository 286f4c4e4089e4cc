// The in-use check tells this program's own readers of an archive from another program that
// holds it, and a save is not stopped by a read of this program's own still under way.
#include <windows.h>

#include <gtest/gtest.h>

#include "archive/replace_file.h"
#include "archive/rez_model.h"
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
