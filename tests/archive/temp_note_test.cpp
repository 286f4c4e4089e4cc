// Temporary items noted by a real process: kept while it runs, taken by the next clean-up
// once it was killed, whatever process now carries its id.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "archive/files/temp_note.h"
#include "archive/util.h"
#include "test_support.h"

namespace {

constexpr wchar_t kChildVariable[] = L"QVL_TEMP_NOTE_CHILD";

bool wait_for(const std::wstring& path, HANDLE process) {
    for (int i = 0; i < 1200; ++i) {
        if (qvltest::path_exists(path)) return true;
        if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) return false;
    }
    return false;
}

std::vector<std::wstring> notes_in(const std::wstring& folder) {
    std::vector<std::wstring> out;
    for (const std::wstring& n : qvltest::folder_names(folder))
        if (n.rfind(L"qvl_tmpnote_", 0) == 0) out.push_back(n);
    return out;
}

}  // namespace

// What a writer has made when it is killed: the new archive half written beside the user's,
// a work folder and a self-extractor's archive in the temporary folder. Run only as the child
// of the test below.
TEST(TempNoteChild, DISABLED_MakesItemsAndWaitsToBeKilled) {
    wchar_t dir_buffer[1040] = {};
    if (!GetEnvironmentVariableW(kChildVariable, dir_buffer, 1040)) GTEST_SKIP();
    const std::wstring dir = dir_buffer, temp = dir + L"\\temp";
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring zip = dir + L"\\game.zip";

    rez::TempFileNote tmp_note(zip + L".tmp_qvl_" + pid);
    ASSERT_TRUE(qvltest::write_text(zip + L".tmp_qvl_" + pid, "half a new archive"));
    const std::wstring work = temp + L"\\qvl_conv_" + pid + L"_0";
    rez::TempFileNote work_note(work, rez::TempKind::folder);
    ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(work + L"\\member.bin", "unpacked"));
    const std::wstring sfx = temp + L"\\rez_sfx_" + pid + L".rez";
    rez::TempFileNote sfx_note(sfx);
    ASSERT_TRUE(qvltest::write_text(sfx, "the embedded archive"));
    ASSERT_TRUE(qvltest::write_text(dir + L"\\ready", rez::to_utf8(pid)));
    Sleep(INFINITE);
}

TEST(TempNote, ItemsOfALiveWriterStayAndAKilledWritersAreTaken) {
    qvltest::ScratchDir dir(L"tempnote");
    const std::wstring temp = dir / L"temp";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(dir / L"game.zip", "the user's zip"));

    qvltest::ChildRun child(L"TempNoteChild.*", kChildVariable, dir.path(), temp);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(wait_for(dir / L"ready", child.process())) << "the child never made its items";
    const std::wstring pid = std::to_wstring(child.id());
    const std::wstring items[] = {dir / (L"game.zip.tmp_qvl_" + pid), temp + L"\\qvl_conv_" + pid + L"_0",
                                  temp + L"\\rez_sfx_" + pid + L".rez"};
    ASSERT_EQ(notes_in(temp).size(), 3u);

    // Running: nothing of it goes, nor does its note.
    rez::clear_stale_notes(temp);
    for (const std::wstring& item : items) EXPECT_TRUE(qvltest::path_exists(item)) << rez::to_utf8(item);
    EXPECT_EQ(notes_in(temp).size(), 3u);

    ASSERT_TRUE(child.kill());

    rez::clear_stale_notes(temp);
    for (const std::wstring& item : items) EXPECT_FALSE(qvltest::path_exists(item)) << rez::to_utf8(item);
    EXPECT_EQ(qvltest::read_text(dir / L"game.zip"), "the user's zip");
    EXPECT_TRUE(notes_in(temp).empty());
    EXPECT_EQ(qvltest::folder_names(temp).size(), 0u);
}

// A note names only what its own writer makes: a note of an ended run that names a user's
// file, or a temporary name of another process, takes nothing; its note goes. So does a note
// of an archive an older version kept aside: the archive and the one beside it both stay.
TEST(TempNote, AStaleNoteNeverTakesAnythingButItsWritersTemporaryNames) {
    qvltest::ScratchDir dir(L"tempnote_names");
    const std::wstring temp = dir / L"temp";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    auto note = [&](const std::wstring& name, const std::wstring& text) {
        return qvltest::write_bytes(temp + L"\\" + name, reinterpret_cast<const uint8_t*>(text.data()),
                               text.size() * sizeof(wchar_t));
    };
    const std::wstring user = dir / L"u.rez", other = dir / L"w.rez.tmp_qvl_4000000001_5",
                       bak = dir / L"x.zip.bak_qvl_4000000000", kept_at = dir / L"x.zip",
                       folder = dir / L"qvl_conv_4000000000_0";
    for (const std::wstring& f : {user, other, bak, kept_at}) ASSERT_TRUE(qvltest::write_text(f, "keep"));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(note(L"qvl_tmpnote_4000000000_0.txt", user));
    ASSERT_TRUE(note(L"qvl_tmpnote_4000000000_1.txt", L"f\n" + other));
    ASSERT_TRUE(note(L"qvl_tmpnote_4000000000_2.txt", L"b\n" + bak + L"\n" + kept_at));
    ASSERT_TRUE(note(L"qvl_tmpnote_4000000000_3.txt", L"d\n" + user));
    ASSERT_TRUE(note(L"qvl_tmpnote_4000000000_4.txt", L"f\n" + folder));  // a folder noted as a file

    rez::clear_stale_notes(temp);

    for (const std::wstring& f : {user, other, bak, kept_at, folder})
        EXPECT_TRUE(qvltest::path_exists(f)) << rez::to_utf8(f);
    EXPECT_TRUE(notes_in(temp).empty());
}

// The names of the temporary folder that are no temporary items (the self-test's log, the
// folder a self-extractor proposes) are never taken for anyone's item, while the work items
// named in the same place are their maker's.
TEST(TempNote, TheNamesKeptInTheTemporaryFolderAreNoOnesItems) {
    const std::wstring folder = rez::temp_folder();
    for (const std::wstring& kept : {rez::selftest_log_name(), rez::sfx_proposed_folder_name()}) {
        ASSERT_EQ(kept.rfind(folder, 0), 0u) << rez::to_utf8(kept);
        const std::wstring name = kept.substr(folder.size());
        EXPECT_EQ(rez::work_item_owner(name), 0u) << rez::to_utf8(name);
        EXPECT_FALSE(rez::is_temp_name_of(name, GetCurrentProcessId())) << rez::to_utf8(name);
    }
    for (const std::wstring& made : {rez::work_folder_name(L"dragout"), rez::sfx_archive_name()})
        EXPECT_EQ(rez::work_item_owner(made.substr(folder.size())), GetCurrentProcessId()) << rez::to_utf8(made);
}
