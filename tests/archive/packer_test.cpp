// The packer: the table of packing cases in each format, the names it gives twins, the
// deepest folder it packs (and that opens again), and its one progress figure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "pack_cases.h"
#include "test_support.h"

namespace {

// What a road that adds items to an open archive checks: the items there walked once into a
// folder depth folders deep, and what the walk found against what the archive holds.
bool check_addition(rez::PackFormat format, const rez::HeldContent& held, size_t depth,
                    const std::vector<std::wstring>& items, std::wstring& err) {
    std::vector<std::wstring> present;
    for (const std::wstring& item : items)
        if (GetFileAttributesW(item.c_str()) != INVALID_FILE_ATTRIBUTES) present.push_back(item);
    rez::PackPlan plan;
    return rez::plan_addition(present, format, depth, plan, err) &&
           rez::check_addition_plan(format, held, plan, false, err);
}

rez::PackFormat format_of(int format) {
    return format == 1 ? rez::PackFormat::zip : format == 2 ? rez::PackFormat::sevenzip : rez::PackFormat::rez;
}

packcases::RoadRun pack_directly(const std::vector<std::wstring>& sources, const std::wstring& target, int format,
                                 const std::wstring& stop_in) {
    packcases::RoadRun run;
    rez::PackOptions options;
    options.format = format_of(format);
    bool stop = false;
    uint64_t inside_from = 0;
    rez::PackControl control;
    control.go_on = [&stop] { return !stop; };
    control.progress = [&](const rez::PackProgress& p) {
        run.percents.push_back(p.percent());
        if (stop_in.empty() || !p.current) return;
        const std::wstring& name = *p.current;
        if (name.size() < stop_in.size() || name.compare(name.size() - stop_in.size(), stop_in.size(), stop_in)) return;
        // Stopped once the figure has moved inside the file.
        if (!inside_from) inside_from = p.done;
        else if (p.done > inside_from) stop = true;
    };
    rez::PackPlan plan;
    run.ok = rez::pack_sources(sources, target, rez::PlaceRule::own_file(), options, control, plan, run.error);
    return run;
}

// The table in each format, each a case of its own. The pack drop hands its items to the
// packer as they are, so these are its cases too.
class PackerCases : public ::testing::TestWithParam<packcases::PackCase> {};

TEST_P(PackerCases, TheTableOfPackingCases) {
    packcases::run_pack_cases_for(pack_directly, GetParam(), L"packer_cases");
}

INSTANTIATE_TEST_SUITE_P(Packer, PackerCases, ::testing::ValuesIn(packcases::pack_cases_of({0, 1, 2})),
                         [](const ::testing::TestParamInfo<packcases::PackCase>& info) {
                             return packcases::pack_case_name(info.param);
                         });

// Links found in a folder, to folders and to files (the system shows a link to a file as the
// file it leads to, unmarked), are left out and named in what the job tells at its end.
TEST(Packer, LinksLeftOutAreNamed) {
    rez::PackPlan plan;
    std::wstring err;
    ASSERT_TRUE(rez::plan_pack({packcases::links_source()}, rez::PackFormat::zip, plan, err)) << rez::to_utf8(err);
    const std::wstring note = rez::pack_renamed_note(plan);
    for (const wchar_t* link : {L"filelink.txt", L"linked", L"loop", L"up"})
        EXPECT_NE(note.find(link), std::wstring::npos) << rez::to_utf8(link) << ": " << rez::to_utf8(note);
    for (const rez::PackItem& item : plan.items) EXPECT_NE(item.name, "filelink.txt");
}

// Names Windows takes for one, among the sources and inside a folder: the first keeps its own
// name, each later one the first number no name of the folder holds; each rename is told.
TEST(Packer, TwinsAreNumberedPastTheNamesTheirFolderHolds) {
    qvltest::ScratchDir dir(L"packer_names");
    const struct {
        const wchar_t* folder;
        const wchar_t* name;
        bool is_folder;
        const char* packed;
    } cases[] = {
        {L"1", L"readme.txt", false, "readme.txt"},
        {L"2", L"README.TXT", false, "README (3).TXT"},
        {L"3", L"readme (2).txt", false, "readme (2).txt"},
        {L"4", L"readme.txt", false, "readme (4).txt"},
        {L"5", L"v1.2", true, "v1.2"},
        {L"6", L"V1.2", true, "V1.2 (2)"},
        {L"7", L".hidden", false, ".hidden"},
        {L"8", L".hidden", false, ".hidden (2)"},
    };
    std::vector<std::wstring> sources;
    for (const auto& c : cases) {
        CreateDirectoryW((dir / c.folder).c_str(), nullptr);
        const std::wstring path = dir / (std::wstring(c.folder) + L"\\" + c.name);
        if (c.is_folder)
            CreateDirectoryW(path.c_str(), nullptr);
        else
            ASSERT_TRUE(qvltest::write_text(path, "x"));
        sources.push_back(path);
    }
    rez::PackPlan plan;
    std::wstring err;
    ASSERT_TRUE(rez::plan_pack(sources, rez::PackFormat::zip, plan, err)) << rez::to_utf8(err);
    ASSERT_EQ(plan.items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(plan.items[i].name, cases[i].packed);
        EXPECT_EQ(plan.items[i].folder, cases[i].is_folder);
    }
    // Four renamed; "README.TXT" and "V1.2" met a name differing only in case.
    ASSERT_EQ(plan.renamed.size(), 4u);
    EXPECT_TRUE(plan.renamed[0].case_only && plan.renamed[0].source);
    EXPECT_FALSE(plan.renamed[1].case_only);
    EXPECT_NE(rez::pack_renamed_note(plan).find(L"4 项已编号存入"), std::wstring::npos);

    // Inside a folder from a case-sensitive disk the same rule holds: the wizard and pack
    // dialog tests pack the fixture folder made for that (app\\case_twins) through the packer.
}

// The deepest folder packed is the deepest every reader opens: a REZ of it opens with every
// folder, one level more is refused before anything is written.
TEST(Packer, TheDeepestFolderPackedOpensAgain) {
    qvltest::ScratchDir dir(L"packer_depth");
    std::wstring deep = dir / L"top";
    CreateDirectoryW(deep.c_str(), nullptr);
    for (size_t level = 2; level < rez::kMaxTreeDepth; ++level) {
        deep += L"\\d";
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    ASSERT_TRUE(qvltest::write_text(deep + L"\\f.txt", "deepest"));
    const std::wstring target = dir / L"deep.rez";
    rez::PackPlan plan;
    std::wstring err;
    ASSERT_TRUE(rez::pack_sources({dir / L"top"}, target, rez::PlaceRule::own_file(), {}, {}, plan, err)) << rez::to_utf8(err);
    rez::RezFile archive;
    ASSERT_TRUE(rez::RezFile::open(target, archive, err)) << rez::to_utf8(err);
    ASSERT_TRUE(archive.load_all_directories(err)) << rez::to_utf8(err);
    EXPECT_TRUE(err.empty()) << rez::to_utf8(err);
    EXPECT_EQ(archive.stats().files, 1u);

    ASSERT_TRUE(CreateDirectoryW((deep + L"\\e").c_str(), nullptr));
    EXPECT_FALSE(rez::pack_sources({dir / L"top"}, dir / L"deeper.rez", rez::PlaceRule::own_file(), {}, {}, plan, err));
    EXPECT_NE(err.find(L"文件夹嵌套超过 127 层"), std::wstring::npos) << rez::to_utf8(err);
    EXPECT_FALSE(qvltest::path_exists(dir / L"deeper.rez"));
}

// Two files that fit a REZ each but not together are refused from their sizes: nothing is
// read (the files hold no bytes on disk) and nothing is written.
TEST(Packer, ARezOverItsDataLimitIsRefusedBeforeAnythingIsWritten) {
    qvltest::ScratchDir dir(L"packer_rez_limit");
    ASSERT_TRUE(qvltest::make_sized_file(dir / L"a.bin", uint64_t{2600} << 20));
    ASSERT_TRUE(qvltest::make_sized_file(dir / L"b.bin", uint64_t{2600} << 20));
    std::vector<int> seen;
    rez::PackControl control;
    control.progress = [&seen](const rez::PackProgress& p) { seen.push_back(p.percent()); };
    rez::PackPlan plan;
    std::wstring err;
    EXPECT_FALSE(rez::pack_sources({dir / L"a.bin", dir / L"b.bin"}, dir / L"out.rez", rez::PlaceRule::own_file(), {}, control, plan, err));
    EXPECT_EQ(err, rez::kRezDataTooFarText);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(qvltest::folder_names(dir.path()), (std::vector<std::wstring>{L"a.bin", L"b.bin"}));
}

// What an open archive can take, from the sizes alone, in each format: what it holds already
// counts, a ZIP or 7z edit holds its new files whole in memory, a folder's depth counts from
// the archive folder it goes into, and a file that cannot be read now is refused.
TEST(Packer, AnAdditionIsCheckedAgainstWhatTheArchiveHolds) {
    qvltest::ScratchDir dir(L"packer_addition");
    ASSERT_TRUE(qvltest::write_text(dir / L"small.txt", "small"));
    // 100 folders deep: taken at the root or 27 folders down, not 28 or 40 down.
    std::wstring deep = dir / L"deep";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    const std::wstring deep_top = deep;
    for (int i = 1; i < 100; ++i) {
        deep += L"\\d";
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << i;
    }
    ASSERT_TRUE(qvltest::write_text(deep + L"\\f.txt", "deep"));
    const std::wstring held_shut = dir / L"held.txt";
    ASSERT_TRUE(qvltest::write_text(held_shut, "held"));
    rez::FileHandle hold(CreateFileW(held_shut.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(hold);
    ASSERT_TRUE(qvltest::make_sized_file(dir / L"huge.bin", uint64_t{5} << 30));
    ASSERT_TRUE(qvltest::make_sized_file(dir / L"third1.bin", uint64_t{300} << 20));
    ASSERT_TRUE(qvltest::make_sized_file(dir / L"third2.bin", uint64_t{300} << 20));
    const std::wstring small = dir / L"small.txt", huge = dir / L"huge.bin";
    const struct {
        const char* name;
        rez::PackFormat format;
        rez::HeldContent held;
        size_t depth;  // of the archive folder the items go into
        std::vector<std::wstring> items;
        const wchar_t* cause;  // nullptr: taken
    } cases[] = {
        {"rez fits", rez::PackFormat::rez, {3, 1000}, 0, {small}, nullptr},
        {"rez file", rez::PackFormat::rez, {3, 1000}, 0, {huge}, rez::kRezItemTooBigText},
        {"rez data", rez::PackFormat::rez, {3, 0xFFFFFFF0ull}, 0, {small}, rez::kRezDataTooFarText},
        {"zip fits", rez::PackFormat::zip, {3, 1000}, 0, {small, dir / L"third1.bin"}, nullptr},
        {"zip file", rez::PackFormat::zip, {3, 1000}, 0, {huge}, L"4 GiB"},
        // An edit streams what it adds: no more than the format's own limits hold.
        {"zip more than a decode holds", rez::PackFormat::zip, {3, 1000}, 0, {dir / L"third1.bin", dir / L"third2.bin"}, nullptr},
        {"zip count", rez::PackFormat::zip, {65535, 1000}, 0, {small}, L"添加后条目数超过 65535"},
        {"zip offset", rez::PackFormat::zip, {3, 0xFFFFFFFFull - 20}, 0, {small}, L"压缩包超过 4 GiB"},
        {"7z fits", rez::PackFormat::sevenzip, {3, uint64_t{8} << 30}, 0, {small}, nullptr},
        {"7z more than a decode holds", rez::PackFormat::sevenzip, {3, 1000}, 0, {huge}, nullptr},
        // Under WinZip AES each new file is sealed whole.
        {"zip aes file", rez::PackFormat::zip, {3, 1000, true}, 0, {dir / L"third1.bin", huge}, L"要整个读入内存，超过 512.0 MB 的文件无法添加: "},
        {"zip aes fits", rez::PackFormat::zip, {3, 1000, true}, 0, {dir / L"third1.bin", dir / L"third2.bin"}, nullptr},
        {"7z count", rez::PackFormat::sevenzip, {1048576, 1000}, 0, {small}, L"条目数超过 1048576"},
        {"rez deep at the root", rez::PackFormat::rez, {3, 1000}, 0, {deep_top}, nullptr},
        {"rez deep 27 down", rez::PackFormat::rez, {3, 1000}, 27, {deep_top}, nullptr},
        {"rez deep 28 down", rez::PackFormat::rez, {3, 1000}, 28, {deep_top}, L"文件夹嵌套超过 127 层"},
        {"zip deep 40 down", rez::PackFormat::zip, {3, 1000}, 40, {small, deep_top}, L"（已有 40 层）后文件夹嵌套超过"},
        {"7z deep 40 down", rez::PackFormat::sevenzip, {3, 1000}, 40, {deep_top}, L"文件夹嵌套超过 127 层"},
        {"rez held shut", rez::PackFormat::rez, {3, 1000}, 0, {small, held_shut}, L"无法读取文件"},
        {"7z held shut", rez::PackFormat::sevenzip, {3, 1000}, 0, {held_shut}, L"无法读取文件"},
        {"missing left to the caller", rez::PackFormat::zip, {3, 1000}, 0, {dir / L"gone.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring err;
        const bool taken = check_addition(c.format, c.held, c.depth, c.items, err);
        if (!c.cause) {
            EXPECT_TRUE(taken) << rez::to_utf8(err);
            continue;
        }
        ASSERT_FALSE(taken);
        EXPECT_NE(err.find(c.cause), std::wstring::npos) << rez::to_utf8(err);
        // A single file that is the cause is named.
        if (c.items.back() == huge || c.items.back() == held_shut || c.items.back() == deep_top) {
            EXPECT_NE(err.find(c.items.back() == deep_top ? deep_top + L"\\d" : c.items.back()), std::wstring::npos)
                << rez::to_utf8(err);
        }
    }
}

}  // namespace
