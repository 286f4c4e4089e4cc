// Files in numbered pieces: a piece that holds a whole archive is read as that archive, and
// any other piece (or the start of one cut short) is named for what it is instead of being
// read as a REZ; every reader chosen by the file's kind agrees.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_kind.h"
#include "archive/extract/member_extract.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "test_support.h"

namespace {

std::wstring piece(const std::wstring& name) { return qvltest::fixture(L"zip\\pieces\\" + name); }

TEST(ArchiveKind, PiecesAreNamedAndWholeOnesOpenAsTheirKind) {
    const struct {
        std::wstring file;
        const char* kind;        // what it is read as
        const wchar_t* message;  // what the REZ reader says of it, when it is no whole archive
    } cases[] = {
        {L"whole7.7z.001", "7z", nullptr},
        {L"wholez.zip.001", "zip", nullptr},
        {L"split7.7z.001", "001", L"这是分卷 7z 压缩包中的一卷（第 1 卷），分卷压缩包无法读取；请先将各卷按顺序合并为一个文件再打开"},
        {L"split7.7z.003", "003", L"这是分卷 7z 压缩包中的一卷（第 3 卷），分卷压缩包无法读取；请先将各卷按顺序合并为一个文件再打开"},
        {L"splitz.zip.001", "001", L"这是分卷 ZIP 压缩包中的一卷（第 1 卷），分卷压缩包无法读取；请先将各卷按顺序合并为一个文件再打开"},
        {L"splitz.zip.002", "002", L"这是分卷 ZIP 压缩包中的一卷（第 2 卷），分卷压缩包无法读取；请先将各卷按顺序合并为一个文件再打开"},
        {L"infozip.z01", "z01", L"这是分卷 ZIP 压缩包中的一卷（第 1 卷），分卷压缩包无法读取；请先将各卷按顺序合并为一个文件再打开"},
        {L"infozip.z02", "z02", L"这是分卷 ZIP 压缩包中的一卷（第 2 卷），分卷压缩包无法读取；请先将各卷按顺序合并为一个文件再打开"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.file));
        const std::wstring path = piece(c.file);
        EXPECT_EQ(rez::archive_kind_of(path), c.kind);
        EXPECT_TRUE(rez::is_archive_piece_or_whole(path));
        rez::RezFile model;
        std::wstring err;
        EXPECT_FALSE(rez::RezFile::open(path, model, err));
        qvltest::ScratchDir dir(L"pieces");
        std::wstring extract_err;
        const bool extracted = rez::extract_archive_to_dir(path, dir / L"out", extract_err, {}, {});
        if (c.message) {
            EXPECT_EQ(err, c.message);
            EXPECT_FALSE(extracted);
            EXPECT_EQ(extract_err, c.message);
        } else {
            EXPECT_TRUE(extracted) << rez::to_utf8(extract_err);
            std::vector<uint8_t> data;
            EXPECT_TRUE(rez::read_file(dir / L"out\\small.txt", data));
            EXPECT_EQ(std::string(data.begin(), data.end()), "one piece\n");
        }
    }
    // A start of a 7z cut short under a name that is no piece's, and a REZ under another name.
    qvltest::ScratchDir dir(L"kinds");
    ASSERT_TRUE(CopyFileW(piece(L"split7.7z.001").c_str(), (dir / L"mod.dat").c_str(), FALSE));
    rez::RezFile model;
    std::wstring err;
    EXPECT_FALSE(rez::RezFile::open(dir / L"mod.dat", model, err));
    EXPECT_EQ(err, L"这是分卷 7z 压缩包中的一卷，或是不完整（被截断）的 7z 文件，分卷压缩包无法读取；请先将各卷按顺序合并为一个文件再打开");
    EXPECT_EQ(rez::archive_kind_of(dir / L"mod.dat"), "dat");
    ASSERT_TRUE(qvltest::write_text(dir / L"plain.dat", "not an archive of any kind, long enough to be read"));
    EXPECT_FALSE(rez::is_archive_piece_or_whole(dir / L"plain.dat"));
    EXPECT_EQ(rez::archive_kind_of(dir / L"plain.dat"), "dat");
    EXPECT_FALSE(rez::RezFile::open(dir / L"plain.dat", model, err));
    EXPECT_EQ(err, L"REZ 头不完整（文件小于 168 字节）");
}

}  // namespace
