// The header texts patched in place: what is read back, what is written, and that no byte
// outside the two text ranges ever changes.
#include <windows.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "archive/place/replace_file.h"
#include "archive/rez/rez_header.h"
#include "archive/rez/rez_model.h"
#include "rez_test_util.h"
#include "test_support.h"

using namespace reztest;

namespace {

// A header whose separator bytes (62-63, 124-125) and every byte after 126 hold values the
// writer of this program would never put there, followed by some archive data.
Bytes odd_archive(const std::string& sig, const std::string& title) {
    Bytes b = header(200, 0, 1, sig, title);
    b[62] = 0xEE;
    b[63] = 0xEF;
    b[124] = 0x55;
    b[125] = 0x66;
    for (size_t i = 127; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
    return b;
}

std::string utf8(const wchar_t* text) { return rez::to_utf8(text); }

}  // namespace

TEST(RezHeaderTexts, ReadStripsTrailingSpacesAndNuls) {
    qvltest::ScratchDir dir(L"rezhdr");
    Bytes b = odd_archive("Sig  text", "Title");
    b[2 + 9] = 0;  // NUL then spaces after the signature
    b[64 + 5] = ' ';
    b[64 + 6] = 0;
    const std::wstring path = dir / L"a.rez";
    write(path, b);
    std::string sig = "stale", title = "stale";
    std::wstring err;
    ASSERT_TRUE(rez::read_rez_header_texts(path, sig, title, err)) << rez::to_utf8(err);
    EXPECT_EQ(sig, "Sig  text");
    EXPECT_EQ(title, "Title");
}

TEST(RezHeaderTexts, WriteChangesOnlyTheTwoTextRanges) {
    qvltest::ScratchDir dir(L"rezhdr");
    const std::wstring path = dir / L"a.rez";
    const Bytes before = odd_archive("Old signature that is rather long for sure", "Old title");
    write(path, before);
    const std::string long_sig(61, 'x');
    const std::string title = utf8(L"a二二二二二二二二二二二二二二二二二二二二");  // 61 bytes
    ASSERT_EQ(title.size(), 61u);
    std::wstring err;
    ASSERT_TRUE(rez::write_rez_header_texts(path, std::nullopt, long_sig, title, err)) << rez::to_utf8(err);

    const Bytes after = read(path);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        const bool in_text = (i >= 2 && i <= 61) || (i >= 64 && i <= 123);
        if (!in_text) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(std::string(after.begin() + 2, after.begin() + 62), std::string(60, 'x'));
    // Too long by a byte: the last character goes whole, never half of it.
    EXPECT_EQ(std::string(after.begin() + 64, after.begin() + 124), title.substr(0, 58) + "  ");

    // A short text is padded with spaces up to the end of its range.
    ASSERT_TRUE(rez::write_rez_header_texts(path, std::nullopt, "S", "", err));
    const Bytes padded = read(path);
    EXPECT_EQ(std::string(padded.begin() + 2, padded.begin() + 62), "S" + std::string(59, ' '));
    EXPECT_EQ(std::string(padded.begin() + 64, padded.begin() + 124), std::string(60, ' '));
    std::string sig, read_title;
    ASSERT_TRUE(rez::read_rez_header_texts(path, sig, read_title, err));
    EXPECT_EQ(sig, "S");
    EXPECT_EQ(read_title, "");
}

TEST(RezHeaderTexts, RefusesWhatIsNoRezHeaderAndLeavesItAlone) {
    qvltest::ScratchDir dir(L"rezhdr");
    Bytes bad_marker = odd_archive("s", "t");
    bad_marker[126] = 0x1B;
    Bytes bad_start = odd_archive("s", "t");
    bad_start[1] = 0x0D;
    const struct {
        const wchar_t* name;
        Bytes bytes;
        bool create;
        const wchar_t* read_err;
        const wchar_t* write_err;
    } cases[] = {
        {L"marker.rez", bad_marker, true, L"不是有效的 REZ 文件", L"不是有效的 REZ 文件"},
        {L"start.rez", bad_start, true, L"不是有效的 REZ 文件", L"不是有效的 REZ 文件"},
        {L"short.rez", Bytes(100, 0x0D), true, L"读取文件头失败", L"读取文件头失败"},
        {L"missing.rez", {}, false, L"文件不存在", nullptr},
    };
    for (const auto& c : cases) {
        const std::wstring path = dir / c.name;
        if (c.create) write(path, c.bytes);
        std::string sig = "x", title = "y";
        std::wstring err;
        EXPECT_FALSE(rez::read_rez_header_texts(path, sig, title, err));
        EXPECT_EQ(err, c.read_err) << rez::to_utf8(c.name);
        EXPECT_TRUE(sig.empty() && title.empty());
        err.clear();
        EXPECT_FALSE(rez::write_rez_header_texts(path, std::nullopt, "new", "new", err));
        EXPECT_EQ(err, c.write_err ? std::wstring(c.write_err) : rez::archive_gone_message(path))
            << rez::to_utf8(c.name);
        if (c.create) {
            EXPECT_EQ(read(path), c.bytes) << rez::to_utf8(c.name);
        } else {
            EXPECT_FALSE(exists_any(path));  // writing never creates the file
        }
    }
    std::wstring err;
    std::string sig, title;
    EXPECT_FALSE(rez::write_rez_header_texts(dir.path(), std::nullopt, "a", "b", err));
    EXPECT_EQ(err, rez::archive_gone_message(dir.path()));
}

// Another program moves the archive away and back while the texts are saved, many times: a
// save that meets the archive gone (or held by the move) says so, and never leaves a file of
// its own under the name (which would also stop the archive from coming back).
TEST(RezHeaderTexts, AnArchiveMovedAwayDuringTheSaveIsNeverCreatedAnew) {
    qvltest::ScratchDir dir(L"rezhdr_gone");
    const std::wstring path = dir / L"a.rez";
    const std::wstring away = dir / L"away.rez";
    write(path, odd_archive("Sig", "Title"));
    std::atomic<bool> done{false};
    std::atomic<int> stuck{0};
    std::thread mover([&] {
        while (!done.load()) {
            if (!MoveFileW(path.c_str(), away.c_str())) continue;
            // Coming back fails only when something took the name meanwhile.
            if (!MoveFileW(away.c_str(), path.c_str())) {
                stuck.fetch_add(1);
                DeleteFileW(path.c_str());
                MoveFileW(away.c_str(), path.c_str());
            }
        }
    });
    int saved = 0, gone = 0, held = 0;
    for (int i = 0; i < 4000; ++i) {
        std::wstring err;
        if (rez::write_rez_header_texts(path, std::nullopt, "s" + std::to_string(i % 10), "t", err))
            ++saved;
        else if (err == rez::archive_gone_message(path))
            ++gone;
        else if (err == rez::in_use_message(path))
            ++held;
        else
            ADD_FAILURE() << rez::to_utf8(err);
    }
    done.store(true);
    mover.join();
    EXPECT_EQ(stuck.load(), 0);
    EXPECT_EQ(saved + gone + held, 4000);
    EXPECT_GT(saved, 0);
}

// A text read back never gains a character its bytes did not hold: an incomplete UTF-8
// character at its end (another writer's cut at byte 60) is left out; text that is not
// UTF-8 stays as it is. A text written is cut only at a character's edge.
TEST(RezHeaderTexts, ACharacterCutAtTheEndIsLeftOutAndNeverWrittenHalf) {
    const std::string er = utf8(L"二");  // 3 bytes
    const std::string four = "\xF0\x9F\x98\x80";
    const struct {
        std::string stored, shown;
    } reads[] = {
        {"plain", "plain"},
        {"a" + er + er, "a" + er + er},
        {"a" + er + er.substr(0, 2), "a" + er},
        {"a" + er + er.substr(0, 1), "a" + er},
        {"x" + four.substr(0, 3), "x"},
        {er.substr(0, 2), ""},
        {"\xB6\xFE\xCA\xAE", "\xB6\xFE\xCA\xAE"},  // GBK, not UTF-8: as it is
        {"\xB6\xFE" + er.substr(0, 2), "\xB6\xFE" + er.substr(0, 2)},
    };
    for (const auto& c : reads) EXPECT_EQ(rez::without_cut_character(c.stored), c.shown) << c.stored;

    const std::string twenty = "a" + [&] {
        std::string t;
        for (int i = 0; i < 20; ++i) t += er;
        return t;
    }();  // 61 bytes
    const struct {
        std::string text, written;
    } writes[] = {
        {std::string(60, 'x'), std::string(60, 'x')},
        {std::string(61, 'x'), std::string(60, 'x')},
        {twenty, twenty.substr(0, 58)},
        {twenty.substr(1), twenty.substr(1)},  // 60 bytes: fits whole
        {std::string(57, 'y') + four, std::string(57, 'y')},
    };
    for (const auto& c : writes) EXPECT_EQ(rez::fit_header_text(c.text), c.written) << c.text.size();

    // Read from a file, by the patcher and by the archive reader alike.
    qvltest::ScratchDir dir(L"rezhdrcut");
    const std::wstring path = dir / L"cut.rez";
    write(path, header(168, 0, 1, "sig" + er.substr(0, 2), twenty.substr(0, 60)));
    std::string sig, title;
    std::wstring err;
    ASSERT_TRUE(rez::read_rez_header_texts(path, sig, title, err)) << rez::to_utf8(err);
    EXPECT_EQ(sig, "sig");
    EXPECT_EQ(title, twenty.substr(0, 58));
    rez::RezFile archive;
    ASSERT_TRUE(rez::RezFile::open(path, archive, err)) << rez::to_utf8(err);
    EXPECT_EQ(archive.signature_text, "sig");
    EXPECT_EQ(archive.user_title, twenty.substr(0, 58));
    EXPECT_EQ(rez::from_utf8(archive.user_title).find(L'\xFFFD'), std::wstring::npos);
}
