// Extraction: whole archive, one entry, progress and cancel, and hostile entry names.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "archive/extract/extract_run.h"
#include "archive/job_chunk.h"
#include "archive/place/replace_file.h"
#include "archive/place/disk_stamp.h"
#include "archive/rez/rez_model.h"
#include "rez_test_util.h"
#include "test_support.h"

using namespace reztest;

namespace {

// Extracts entry_path (and what is below it) into target through the one extraction run;
// err gets what the run failed with. go_on, when given, is asked between steps.
bool extract_to(rez::RezFile& m, const std::string& entry_path, const std::wstring& target, std::wstring& err,
                std::function<bool()> go_on = {}, rez::ExtractRecord* out = nullptr) {
    rez::ExtractControl control;
    control.go_on = std::move(go_on);
    rez::ExtractRecord record;
    const bool ok = m.extract(entry_path, target, control, record);
    err = ok ? std::wstring() : rez::extract_error_of(record);
    if (out) *out = record;
    return ok;
}

struct Fixture : qvltest::ScratchDir {
    Fixture() : qvltest::ScratchDir(L"rezext") {}
    std::wstring text(const std::wstring& name, const std::string& content) {
        write_text(*this / name, content);
        return *this / name;
    }
};

// An archive saved from disk files and opened again, so its folders are not read yet.
rez::RezFile saved_archive(Fixture& f) {
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"top.txt", "top"), out);
    m.add_file("Textures", f.text(L"TEX.DTX", "texture bytes"), out);
    m.add_file("Textures\\Deep", f.text(L"zero.bin", ""), out);
    m.create_directory("EmptyDir", out);
    rez::Entry odd;
    odd.name = "bad?name";
    odd.ext = "TXT";
    odd.id = 77;
    odd.source_path = f.text(L"odd.src", "odd");
    m.root.children.push_back(odd);
    std::wstring err;
    EXPECT_TRUE(m.save(f / L"x.rez", err)) << rez::to_utf8(err);
    rez::RezFile back;
    EXPECT_TRUE(rez::RezFile::open(f / L"x.rez", back, err));
    return back;
}

TEST(RezExtract, WholeArchive) {
    Fixture f;
    rez::RezFile m = saved_archive(f);
    EXPECT_FALSE(m.root.children[1].loaded);
    std::vector<int> pcts;
    std::vector<std::wstring> texts;
    std::wstring err;
    const std::wstring out = f / L"out\\nested";
    ASSERT_TRUE(m.extract_to_directory(out, err, [&](int p, const std::wstring& t) {
        pcts.push_back(p);
        texts.push_back(t);
        return true;
    })) << rez::to_utf8(err);
    EXPECT_EQ(read_text(out + L"\\top.txt"), "top");
    EXPECT_EQ(read_text(out + L"\\Textures\\TEX.dtx"), "texture bytes");
    EXPECT_TRUE(exists_any(out + L"\\Textures\\Deep\\zero.bin"));
    EXPECT_EQ(read(out + L"\\Textures\\Deep\\zero.bin").size(), 0u);
    EXPECT_TRUE(exists_any(out + L"\\EmptyDir"));
    EXPECT_EQ(read_text(out + L"\\bad_name.txt"), "odd");
    ASSERT_FALSE(pcts.empty());
    EXPECT_EQ(pcts.back(), 100);
    EXPECT_TRUE(std::is_sorted(pcts.begin(), pcts.end()));
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"正在解压: TEX.dtx"), texts.end());

    // Without a callback: the same files.
    rez::RezFile m2 = saved_archive(f);
    ASSERT_TRUE(m2.extract_to_directory(f / L"out2", err));
    EXPECT_EQ(read_text(f / L"out2\\Textures\\TEX.dtx"), "texture bytes");
}

TEST(RezExtract, OneEntryAndErrors) {
    Fixture f;
    rez::RezFile m = saved_archive(f);
    std::wstring err;
    // A folder whose block is not read yet: read on the way, written whole.
    ASSERT_TRUE(extract_to(m, "textures", f / L"one", err)) << rez::to_utf8(err);
    EXPECT_EQ(qvltest::folder_names(f / L"one"), (std::vector<std::wstring>{L"Deep", L"TEX.dtx"}));
    ASSERT_TRUE(extract_to(m, "Textures\\tex.dtx", f / L"file", err));
    EXPECT_EQ(read_text(f / L"file\\TEX.dtx"), "texture bytes");
    rez::ExtractRecord record;
    ASSERT_TRUE(extract_to(m, "top.txt", f / L"t", err, {}, &record));
    EXPECT_EQ(record.files_done(), 1u);
    EXPECT_EQ(read_text(f / L"t\\top.txt"), "top");

    EXPECT_FALSE(extract_to(m, "no\\such.txt", f / L"n", err));
    EXPECT_EQ(err, L"条目不存在: no\\such.txt");
    write_text(f / L"plainfile", "x");
    EXPECT_FALSE(m.extract_to_directory(f / L"plainfile\\sub", err));
    EXPECT_EQ(err, L"无法创建目标目录: " + (f / L"plainfile\\sub"));
    // The archive read is gone: named as gone, not as unreadable.
    DeleteFileW((f / L"x.rez").c_str());
    EXPECT_FALSE(m.extract_to_directory(f / L"gone", err));
    EXPECT_EQ(err, rez::kMissingOutsideText);
}

TEST(RezExtract, NotSavedYetComesFromDisk) {
    Fixture f;
    rez::RezFile m = saved_archive(f);
    std::string out;
    m.add_file("", f.text(L"fresh.txt", "fresh from disk"), out);
    std::wstring err;
    ASSERT_TRUE(m.extract_to_directory(f / L"o", err)) << rez::to_utf8(err);
    EXPECT_EQ(read_text(f / L"o\\fresh.txt"), "fresh from disk");
}

TEST(RezExtract, CancelInsideALargeFileDeletesIt) {
    Fixture f;
    std::string big(10u << 20, 'b');
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"big.bin", big), out);
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"big.rez", err));
    // Chunks of 1 MiB: the stop after the second comes inside the 10 MiB member.
    rez::set_job_chunk_bytes(1u << 20);
    int calls = 0;
    ASSERT_FALSE(extract_to(m, "big.bin", f / L"big.out", err, [&] { return ++calls < 3; }));
    EXPECT_EQ(err, L"操作已取消");
    EXPECT_EQ(qvltest::folder_names(f / L"big.out"), std::vector<std::wstring>{});
    ASSERT_TRUE(extract_to(m, "big.bin", f / L"big.out", err));
    rez::set_job_chunk_bytes(0);
    EXPECT_EQ(read(f / L"big.out\\big.bin").size(), big.size());
}

// A file of the member's name is the user's until the member is whole: a stop inside the
// member, or a read-only file, leaves it as it was and nothing beside it. Members of one
// piece and of many, over a user's file and onto a free name.
TEST(RezExtract, AStopOrARefusalLeavesTheUsersFileAsItWas) {
    Fixture f;
    const std::string small = "member bytes";
    const std::string big(6u << 20, 'm');
    rez::RezFile m;
    std::string out;
    m.add_file("", f.text(L"small.bin", small), out);
    m.add_file("", f.text(L"big.bin", big), out);
    std::wstring err;
    ASSERT_TRUE(m.save(f / L"two.rez", err)) << rez::to_utf8(err);
    for (const char* entry : {"small.bin", "big.bin"}) {
        for (const bool users_file : {true, false}) {
            SCOPED_TRACE(std::string(entry) + (users_file ? " over the user's file" : " onto a free name"));
            const std::wstring folder = f / (L"stop_" + rez::from_utf8(entry) + (users_file ? L"_user" : L"_free"));
            CreateDirectoryW(folder.c_str(), nullptr);
            const std::wstring dest = folder + L"\\" + rez::from_utf8(entry);
            if (users_file) write_text(dest, "the user's own");
                        // Pieces of 4 bytes: the stop comes between two of them, inside the member.
            rez::set_job_chunk_bytes(4);
            int calls = 0;
            EXPECT_FALSE(extract_to(m, entry, folder, err, [&] { return ++calls < 3; }));
            rez::set_job_chunk_bytes(0);
            EXPECT_EQ(err, L"操作已取消");
            EXPECT_EQ(qvltest::folder_names(folder),
                      users_file ? std::vector<std::wstring>{rez::from_utf8(entry)} : std::vector<std::wstring>{});
            if (users_file) EXPECT_EQ(read_text(dest), "the user's own");
        }
        const std::wstring folder = f / (L"ro_" + rez::from_utf8(entry));
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring dest = folder + L"\\" + rez::from_utf8(entry);
        write_text(dest, "the user's own");
        ASSERT_TRUE(SetFileAttributesW(dest.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_FALSE(extract_to(m, entry, folder, err));
        EXPECT_EQ(err, L"文件为只读，未作任何修改: " + dest);
        SetFileAttributesW(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(read_text(dest), "the user's own");
        EXPECT_EQ(qvltest::folder_names(folder), std::vector<std::wstring>{rez::from_utf8(entry)});
        // Not stopped: the member takes the name whole.
        ASSERT_TRUE(extract_to(m, entry, folder, err)) << rez::to_utf8(err);
        EXPECT_TRUE(read_text(dest) == (std::string(entry) == "big.bin" ? big : small));
        EXPECT_EQ(qvltest::folder_names(folder), std::vector<std::wstring>{rez::from_utf8(entry)});
    }
}

TEST(RezExtract, OddNamesAreSanitisedAndOnlyEscapingOnesSkipped) {
    // {name, type text, name written; null: skipped as escaping the target}
    const struct {
        std::string name, type;
        const wchar_t* written;
    } files[] = {
        {"a:b", "", L"a_b"},       {"", "", L"unnamed"},          {"..", "", nullptr},
        {"CON", "", L"_CON"},      {"nul", "TXT", L"_nul.txt"},   {"Com1 ", "X", L"_Com1 .x"},
        {"x/../../y", "", L"x_.._.._y"}, {"...", "", nullptr},    {".. ", "", nullptr},
        {"C:", "", L"C_"},         {" ", "TXT", L".txt"},
    };
    const struct {
        std::string name;
        const wchar_t* written;
    } folders[] = {{"..", nullptr}, {". .", nullptr}, {"aux", L"_aux"}, {"..name", L"..name"}, {".", nullptr}};
    std::vector<std::pair<std::string, std::string>> file_list;
    for (const auto& c : files) file_list.push_back({c.name, c.type});
    std::vector<std::string> folder_list;
    for (const auto& c : folders) folder_list.push_back(c.name);
    const std::wstring refused = L"条目路径不安全，已拒绝 6 项，其余条目已解压: ..、...、.. 、..、. .、.";

    Fixture f;
    write(f / L"h.rez", odd_names_rez(file_list, folder_list));
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(f / L"h.rez", m, err)) << rez::to_utf8(err);
    const std::wstring target = f / L"box\\target";
    std::vector<std::wstring> texts;
    EXPECT_FALSE(m.extract_to_directory(target, err, [&](int, const std::wstring& t) {
        texts.push_back(t);
        return true;
    }));
    EXPECT_EQ(err, refused);
    for (const char* name : {"..", "...", ".. ", ". .", "."})
        EXPECT_NE(std::find(texts.begin(), texts.end(), L"条目路径不安全，已拒绝: " + rez::from_utf8(name)), texts.end())
            << name;

    // The same through one-entry extraction of the root's content.
    const std::wstring again = f / L"box\\t2";
    EXPECT_FALSE(extract_to(m, "", again, err));
    EXPECT_EQ(err, refused);

    std::vector<std::wstring> expected;
    for (const auto& c : files)
        if (c.written) expected.push_back(c.written);
    for (const auto& c : folders)
        if (c.written) expected.push_back(c.written);
    std::sort(expected.begin(), expected.end());
    for (const std::wstring& out : {target, again}) {
        EXPECT_EQ(qvltest::folder_names(out), expected);
        for (const auto& c : files) {
            if (c.written) {
                EXPECT_EQ(read_text(out + L"\\" + c.written), "<" + c.name + ">") << c.name;
            }
        }
        EXPECT_EQ(read_text(out + L"\\_aux\\f.txt"), "in aux");
        EXPECT_EQ(read_text(out + L"\\..name\\f.txt"), "in ..name");
    }
    // Nothing beside the targets, nothing above them.
    EXPECT_EQ(qvltest::folder_names(f / L"box"), (std::vector<std::wstring>{L"t2", L"target"}));
    EXPECT_EQ(qvltest::folder_names(f.path()), (std::vector<std::wstring>{L"box", L"h.rez"}));
}

TEST(RezExtract, Percent) {
    rez::ExtractProgress t;
    EXPECT_EQ(t.percent(), 0);
    t.total_files = 4;
    t.done_files = 1;
    EXPECT_EQ(t.percent(), 25);
    t.total_bytes = 200;
    t.done_bytes = 50;
    EXPECT_EQ(t.percent(), 25);
    t.done_bytes = 300;
    EXPECT_EQ(t.percent(), 100);
}

TEST(RezExtract, CreateDirectories) {
    Fixture f;
    EXPECT_TRUE(rez::create_directories(L""));
    EXPECT_TRUE(rez::create_directories(L"\\\\"));
    EXPECT_TRUE(rez::create_directories(f / L"a\\b/c\\"));
    EXPECT_TRUE(exists_any(f / L"a\\b\\c"));
    EXPECT_TRUE(rez::create_directories(f / L"a"));
    write_text(f / L"file", "x");
    EXPECT_FALSE(rez::create_directories(f / L"file"));
}

// The writer notes each file's MD5 in its record; bytes changed since fail the member with
// that cause and never take its name, whether the member is read whole (small) or in pieces
// as it is written (large), and the bytes read whole for a preview are refused the same way.
TEST(RezExtract, BytesThatDisagreeWithTheRecordedDigestFailTheMember) {
    struct Case {
        const char* damaged;  // the entry whose byte is changed on disk; "" for none
        bool last;            // its last byte, else its first
        bool beside;          // a large file's digest is taken on a second thread, piece by piece
    } cases[] = {{"", false, false},         {"small.txt", false, false}, {"large.bin", false, false},
                 {"large.bin", true, false}, {"", false, true},           {"large.bin", false, true},
                 {"large.bin", true, true}};
    struct Setting {
        explicit Setting(bool beside) {
            // Many pieces of 64 KiB, each taken by the second thread while the next is read;
            // else every digest on the copying thread.
            if (!beside) {
                rez::set_digest_beside_from_for_tests(UINT64_MAX);
                return;
            }
            rez::set_job_chunk_bytes(64 << 10);
            rez::set_digest_beside_from_for_tests(rez::kExtractInPlaceLimit);
        }
        ~Setting() {
            rez::set_job_chunk_bytes(0);
            rez::set_digest_beside_from_for_tests(0);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.damaged) + (c.last ? " last byte" : "") + (c.beside ? " beside" : ""));
        Setting setting(c.beside);
        Fixture f;
        rez::RezFile m;
        std::string out;
        m.add_file("", f.text(L"small.txt", "small bytes"), out);
        m.add_file("", f.text(L"large.bin", std::string(static_cast<size_t>(rez::kExtractInPlaceLimit) + 4096, 'L')), out);
        std::wstring err;
        ASSERT_TRUE(m.save(f / L"x.rez", err)) << rez::to_utf8(err);
        rez::RezFile back;
        ASSERT_TRUE(rez::RezFile::open(f / L"x.rez", back, err));
        const rez::Entry* damaged = nullptr;
        for (const rez::Entry& e : back.root.children) {
            ASSERT_TRUE(e.reserved && e.reserved->size() == 32) << e.name;
            if (e.name_with_ext() == c.damaged) damaged = &e;
        }
        if (damaged) {
            Bytes bytes = read(f / L"x.rez");
            bytes[static_cast<size_t>(damaged->pos + (c.last ? damaged->size - 1 : 0))] ^= 0x20;
            ASSERT_TRUE(qvltest::write_bytes(f / L"x.rez", bytes.data(), bytes.size()));
            ASSERT_TRUE(rez::RezFile::open(f / L"x.rez", back, err));
            for (const rez::Entry& e : back.root.children)
                if (e.name_with_ext() == c.damaged) damaged = &e;
        }
        for (const rez::Entry& e : back.root.children) {
            std::vector<uint8_t> data;
            EXPECT_EQ(back.read_entry_data(e, data, err), &e != damaged) << e.name;
            if (&e == damaged) {
                EXPECT_EQ(err, rez::kDigestDiffers);
            }
        }
        rez::ExtractRecord record;
        const std::wstring target = f / L"out";
        EXPECT_EQ(extract_to(back, "", target, err, {}, &record), damaged == nullptr);
        for (const char* name : {"small.txt", "large.bin"}) {
            const bool hit = std::string(name) == c.damaged;
            // A failure ends the run: what comes after the damaged member is not reached.
            if (!damaged || hit) {
                EXPECT_EQ(exists_any(target + L"\\" + rez::from_utf8(name)), !hit) << name;
            }
            if (!hit) continue;
            const std::wstring cause = rez::digest_failure(name);
            EXPECT_EQ(err, cause);
            bool named = false;
            for (const rez::MemberRecord& r : record.members())
                named = named || (r.member == rez::from_utf8(name) && r.outcome == rez::MemberOutcome::failed && r.why == cause);
            EXPECT_TRUE(named);
        }
    }
}

}  // namespace
