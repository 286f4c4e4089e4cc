// The one planner of extracted names, the run that writes members in chunks, and the record
// every road reads its texts from.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "archive/extract/extract_run.h"
#include "archive/job_chunk.h"
#include "archive/util.h"
#include "test_support.h"

namespace {

struct Want {
    const char* name;
    const wchar_t* path;    // relative to the target; nullptr: skipped
    const wchar_t* reason;  // renamed or skipped because of; L"" when written under its own name
};

struct Case {
    const char* title;
    std::vector<const wchar_t*> on_disk;  // files there before ("dir\\" makes a folder)
    std::vector<Want> members;            // a name ending in "/" is a folder member
};

std::vector<rez::ExtractMember> members_of(const Case& c) {
    std::vector<rez::ExtractMember> out;
    for (const Want& w : c.members) {
        std::string name = w.name;
        const bool folder = !name.empty() && name.back() == '/';
        out.push_back({name, "", folder, 3, out.size()});
    }
    return out;
}

TEST(ExtractPlan, EveryMemberGetsItsOwnFinalPathOrAReason) {
    const wchar_t* twin_case = L"名称仅大小写不同";
    const wchar_t* twin_dot = L"名称仅末尾的点或空格不同";
    const wchar_t* twin_same = L"名称相同";
    const Case cases[] = {
        {"case twins", {}, {{"dup.txt", L"dup.txt", L""}, {"DUP.TXT", L"DUP (2).TXT", twin_case}, {"Dup.txt", L"Dup (3).txt", twin_case}}},
        {"trailing dot and space", {}, {{"dup.txt", L"dup.txt", L""}, {"dup.txt.", L"dup (2).txt", twin_dot}, {"dup.txt ", L"dup (3).txt", twin_dot}}},
        {"identical names", {}, {{"a/x.txt", L"a\\x.txt", L""}, {"a/x.txt", L"a\\x (2).txt", twin_same}}},
        {"empty names", {}, {{"d/ ", L"d\\unnamed", L""}, {"d/  ", L"d\\unnamed (2)", L"名称为空"}}},
        {"file before a folder of its name", {}, {{"a", L"a (2)", rez::kRenamedFolderTwin}, {"a/b.txt", L"a\\b.txt", L""}}},
        {"folder before a file of its name", {}, {{"a/b.txt", L"a\\b.txt", L""}, {"A", L"A (2)", rez::kRenamedFolderTwin}}},
        {"folder member and a file", {}, {{"k/", L"k", L""}, {"k", L"k (2)", rez::kRenamedFolderTwin}}},
        {"user's file holds a folder's name", {L"dir"},
         {{"dir/one.txt", nullptr, rez::kSkippedBlocked}, {"dir/sub/two.txt", nullptr, rez::kSkippedBlocked}, {"free.txt", L"free.txt", L""}}},
        {"user's numbered file is kept", {L"x (2).txt", L"x (3).txt"},
         {{"x.txt", L"x.txt", L""}, {"X.TXT", L"X (4).TXT", twin_case}}},
        {"a numbered name the run itself holds", {}, {{"x.txt", L"x.txt", L""}, {"X.txt", L"X (3).txt", twin_case}, {"x (2).txt", L"x (2).txt", L""}}},
        {"forbidden characters and reserved names", {},
         {{"q?.txt", L"q_.txt", rez::kRenamedForbidden}, {"CON", L"_CON", rez::kRenamedReserved}, {"sub/NUL.txt", L"sub\\_NUL.txt", rez::kRenamedReserved}}},
        {"names that leave the target", {}, {{"../escape.txt", nullptr, rez::kSkippedUnsafe}, {"ok.txt", L"ok.txt", L""}}},
        {"repeated bare names in two folders", {}, {{"x/readme.txt", L"x\\readme.txt", L""}, {"y/readme.txt", L"y\\readme.txt", L""}}},
        {"folders Windows takes for one", {}, {{"Dir/a.txt", L"Dir\\a.txt", L""}, {"dir./a.txt", L"dir\\a (2).txt", L"名称仅大小写及末尾的点或空格不同"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        qvltest::ScratchDir dir(L"plan");
        for (const wchar_t* f : c.on_disk) ASSERT_TRUE(qvltest::write_bytes(dir / f, reinterpret_cast<const uint8_t*>("u"), 1));
        const std::vector<rez::ExtractMember> members = members_of(c);
        const rez::ExtractPlan plan = rez::plan_extraction(dir.path(), members);
        ASSERT_EQ(plan.members.size(), c.members.size());
        for (size_t i = 0; i < c.members.size(); ++i) {
            const Want& w = c.members[i];
            const rez::PlannedMember& p = plan.members[i];
            SCOPED_TRACE(w.name);
            if (!w.path) {
                EXPECT_EQ(p.step, rez::PlanStep::skip);
                EXPECT_EQ(p.why, w.reason);
                continue;
            }
            EXPECT_NE(p.step, rez::PlanStep::skip);
            EXPECT_EQ(rez::fold_name_case(p.path), rez::fold_name_case(dir / w.path)) << rez::to_utf8(p.path);
            EXPECT_EQ(p.path, dir / w.path);
            EXPECT_EQ(p.renamed, w.reason);
        }
    }
}

TEST(ExtractPlan, BlockedFolderNamesItsFileAndEveryMemberBelow) {
    qvltest::ScratchDir dir(L"planblock");
    ASSERT_TRUE(qvltest::write_bytes(dir / L"dir", reinterpret_cast<const uint8_t*>("u"), 1));
    std::vector<rez::ExtractMember> members = {{"dir/a.txt", "", false, 1, 0}, {"dir/b/c.txt", "", false, 1, 1},
                                               {"ok.txt", "", false, 1, 2}};
    rez::ExtractRun run(dir.path(), members);
    ASSERT_TRUE(run.make_folders());
    for (size_t i = 0; i < members.size(); ++i) ASSERT_TRUE(run.write(i, reinterpret_cast<const uint8_t*>("z"), 1));
    run.finish();
    const std::wstring text = rez::extract_failure_text(run.record());
    EXPECT_EQ(text, L"无法创建目录: " + (dir / L"dir") + L"（已有同名文件），2 个文件未解压: dir/a.txt、dir/b/c.txt");
    EXPECT_EQ(run.record().count(rez::MemberOutcome::skipped), 2u);
    EXPECT_EQ(run.record().files_done(), 1u);
    EXPECT_FALSE(run.record().complete());
}

// Paths Windows cannot create are refused by the plan at once, each naming its member, and
// the run fails with the first; the members beside them are still written. A path thousands
// of folders deep is refused by its depth, before any of its folders is noted.
TEST(ExtractPlan, PathsWindowsCannotCreateAreRefusedAtOnce) {
    qvltest::ScratchDir dir(L"planlong");
    std::string deep5k, deep32k;
    for (int i = 0; i < 5000; ++i) deep5k += "d/";
    for (int i = 0; i < 32000; ++i) deep32k += "d/";
    struct Refused {
        std::string name;
        const wchar_t* why;
    };
    const Refused refused[] = {
        {deep5k + "f.txt", L"路径层级超过 128 层，已拒绝: d/d/d/"},
        {deep32k + "f.txt", L"路径层级超过 128 层，已拒绝: d/d/d/"},
        {deep32k, L"路径层级超过 128 层，已拒绝: d/d/d/"},
        {"x/" + std::string(256, 'n') + ".txt", L"路径中有超过 255 个字符的名称，Windows 无法创建，已拒绝: x/nnn"},
        {[] {
             std::string wide;
             for (int i = 0; i < 127; ++i) wide += std::string(255, 'w') + "/";
             return wide + std::string(255, 'w');
         }(),
         L"完整路径超过 32767 个字符，Windows 无法创建，已拒绝: wwww"},
    };
    std::vector<rez::ExtractMember> members;
    members.push_back({"ok.txt", "", false, 1, 0});
    members.push_back({std::string(255, 'k') + ".t", "", false, 1, 1});  // 257: too long
    members.push_back({"sub/" + std::string(200, 'k'), "", false, 1, 2});
    for (const Refused& r : refused) members.push_back({r.name, "", r.name.back() == '/', 1, members.size()});

    rez::ExtractRun run(dir.path(), members);
    const rez::ExtractPlan& plan = run.plan();
    EXPECT_EQ(plan.members[0].step, rez::PlanStep::write);
    EXPECT_TRUE(plan.members[1].refused);
    EXPECT_EQ(plan.members[2].step, rez::PlanStep::write);
    for (size_t i = 0; i < std::size(refused); ++i) {
        const rez::PlannedMember& p = plan.members[3 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(p.step, rez::PlanStep::skip);
        EXPECT_TRUE(p.refused);
        EXPECT_EQ(p.why.rfind(refused[i].why, 0), 0u) << rez::to_utf8(p.why);
        EXPECT_LT(p.why.size(), 200u);
    }
    // No folder of a refused member is planned: only "sub".
    ASSERT_EQ(plan.folders.size(), 1u);
    EXPECT_EQ(plan.folders[0], dir / L"sub");

    ASSERT_TRUE(run.make_folders());
    for (size_t i = 0; i < members.size(); ++i) EXPECT_TRUE(run.write(i, reinterpret_cast<const uint8_t*>("z"), 1));
    run.finish();
    const rez::ExtractRecord& r = run.record();
    EXPECT_EQ(r[0].outcome, rez::MemberOutcome::written);
    EXPECT_EQ(r[1].outcome, rez::MemberOutcome::failed);
    EXPECT_EQ(r.failure(), plan.members[1].why);
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(rez::extract_summary(r).rfind(L"解压失败：路径中有超过 255 个字符的名称", 0), 0u);
    EXPECT_EQ(qvltest::folder_names(dir.path()), (std::vector<std::wstring>{L"ok.txt", L"sub"}));
}

// A member of many chunks: a stop between two of them ends it, takes the part back and keeps
// the user's file under its name; the members after it are not reached.
TEST(ExtractRun, StopInsideAMemberKeepsTheUsersFileAndNotesTheRest) {
    qvltest::ScratchDir dir(L"runstop");
    ASSERT_TRUE(qvltest::write_bytes(dir / L"big.bin", reinterpret_cast<const uint8_t*>("user"), 4));
    rez::set_job_chunk_bytes(1024);
    const std::vector<uint8_t> bytes(64 * 1024, 0x5a);
    std::vector<rez::ExtractMember> members = {{"small.txt", "", false, 1, 0}, {"big.bin", "", false, bytes.size(), 1},
                                               {"after.txt", "", false, 1, 2}};
    int asks = 0;
    std::vector<uint64_t> seen;
    rez::ExtractControl control;
    control.go_on = [&] { return ++asks < 10; };
    control.progress = [&](const rez::ExtractProgress& p) { seen.push_back(p.done_bytes); };
    rez::ExtractRun run(dir.path(), members, control);
    ASSERT_TRUE(run.make_folders());
    EXPECT_TRUE(run.write(0, reinterpret_cast<const uint8_t*>("s"), 1));
    EXPECT_FALSE(run.write(1, bytes.data(), bytes.size()));
    EXPECT_FALSE(run.write(2, reinterpret_cast<const uint8_t*>("a"), 1));
    run.finish();
    rez::set_job_chunk_bytes(0);
    EXPECT_EQ(qvltest::read_text(dir / L"big.bin"), "user");
    EXPECT_EQ(GetFileAttributesW((dir / L"after.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(qvltest::folder_names(dir.path()), (std::vector<std::wstring>{L"big.bin", L"small.txt"}));
    const rez::ExtractRecord& r = run.record();
    EXPECT_TRUE(r.was_stopped());
    EXPECT_EQ(r[1].outcome, rez::MemberOutcome::not_reached);
    EXPECT_EQ(r[2].outcome, rez::MemberOutcome::not_reached);
    EXPECT_EQ(r.files_done(), 1u);
    // The bar moved by bytes inside the member before the stop.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_GT(seen.back(), 1u);
    EXPECT_LT(seen.back(), bytes.size());
    EXPECT_EQ(rez::extract_summary(r), L"解压已停止：已解压 1 / 3 个文件");
}

// A write failure that ended the run stays its cause when a stop comes after it.
TEST(ExtractRun, AFailureIsNotHiddenByALaterStop) {
    qvltest::ScratchDir dir(L"runfail");
    ASSERT_TRUE(qvltest::write_bytes(dir / L"ro.txt", reinterpret_cast<const uint8_t*>("user"), 4));
    SetFileAttributesW((dir / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    std::vector<rez::ExtractMember> members = {{"ro.txt", "", false, 1, 0}, {"next.txt", "", false, 1, 1}};
    rez::ExtractRun run(dir.path(), members);
    ASSERT_TRUE(run.make_folders());
    // A read-only file of the user's is refused; the run goes on with the rest.
    EXPECT_TRUE(run.write(0, reinterpret_cast<const uint8_t*>("n"), 1));
    EXPECT_TRUE(run.write(1, reinterpret_cast<const uint8_t*>("x"), 1));
    EXPECT_EQ(qvltest::read_text(dir / L"next.txt"), "x");
    run.finish();
    SetFileAttributesW((dir / L"ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(qvltest::read_text(dir / L"ro.txt"), "user");
    const rez::ExtractRecord& r = run.record();
    EXPECT_EQ(r[0].outcome, rez::MemberOutcome::failed);
    EXPECT_EQ(r.failure(), L"文件为只读，未作任何修改: " + (dir / L"ro.txt"));
    rez::ExtractRecord stopped = r;
    stopped.stopped();
    EXPECT_NE(rez::extract_summary(stopped).find(r.failure()), std::wstring::npos);
}

}  // namespace

// Members of one name are numbered each with one question per number: the plan does not ask
// again for the numbers its earlier twins took. Counted as the questions the numbering asks of
// the run's names (the disk is asked the same ones), its cost grows with the twins, not
// their square.
TEST(ExtractPlan, TwinsOfOneNameAreNumberedInOnePass) {
    int asked = 0;
    std::vector<std::wstring> given;
    int next = rez::kFirstFreeNumber;
    const auto taken = [&](const std::wstring& c) {
        ++asked;
        return c == L"a" || std::find(given.begin(), given.end(), c) != given.end() || c == L"a (5)";
    };
    for (int twin = 0; twin < 300; ++twin) given.push_back(rez::first_free_name(L"a", false, taken, rez::kFirstFreeNumber, &next));
    EXPECT_EQ(given[0], L"a (2)");
    EXPECT_EQ(given[2], L"a (4)");
    EXPECT_EQ(given[3], L"a (6)");  // "a (5)" is held
    EXPECT_EQ(given.back(), L"a (302)");
    // One question for the name itself and one per number, the held "a (5)" once more.
    EXPECT_EQ(asked, 300 + 300 + 1);

    // The plan of 3,000 empty members all named "a": every one written under its own number.
    qvltest::ScratchDir dir(L"plantwins");
    std::vector<rez::ExtractMember> members;
    for (size_t i = 0; i < 3000; ++i) members.push_back({"a", "", false, 0, i});
    const rez::ExtractPlan plan = rez::plan_extraction(dir.path(), members);
    ASSERT_EQ(plan.total_files, 3000u);
    EXPECT_EQ(plan.members[0].path, dir / L"a");
    EXPECT_EQ(plan.members[1].path, dir / L"a (2)");
    EXPECT_EQ(plan.members[2999].path, dir / L"a (3000)");
}

// A stop asked while the plan is made ends the run there: nothing is made or written, and
// the record says the run stopped with none of its files written.
TEST(ExtractRun, AStopWhileItPlansWritesNothing) {
    qvltest::ScratchDir dir(L"planstop");
    std::vector<rez::ExtractMember> members;
    for (size_t i = 0; i < 5000; ++i) members.push_back({"a", "", false, 0, i});
    int asked = 0;
    rez::ExtractControl control;
    control.go_on = [&asked] { return ++asked < 3; };
    rez::ExtractRun run(dir / L"out", members, control);
    EXPECT_TRUE(run.plan().stopped);
    EXPECT_EQ(asked, 3);  // asked as it planned, and not again once told to stop
    EXPECT_FALSE(run.make_folders());
    for (size_t i = 0; i < members.size(); ++i)
        if (run.wants(i)) EXPECT_FALSE(run.write(i, nullptr, 0));
    run.finish();
    EXPECT_EQ(GetFileAttributesW((dir / L"out").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(run.record().was_stopped());
    EXPECT_EQ(rez::extract_summary(run.record()), L"解压已停止：已解压 0 / 5000 个文件");
}
