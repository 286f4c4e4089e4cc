// Every road that writes a finished file under a name the user chose (另存为 of an edited REZ,
// ZIP or 7z, the pack of the wizard and of 压缩单文件 in each format, 转换 to each format,
// 自解压包) replaces only what the user found there when choosing it: another program's file
// put there while the job runs (at a name that was free, or in place of the file the user
// agreed to replace) stays byte for byte, the job says the name is taken, and what it wrote is
// gone, or, where it holds the user's unsaved edits, kept beside under a free name the message
// gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/operations/edits/header_editor.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/rewrites/member_model_save.h"
#include "app/tools/convert/convert_job.h"
#include "app/tools/sfx/sfx_container.h"
#include "archive/place/disk_stamp.h"
#include "archive/place/replace_file.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_header.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "archive/zip/zip_writer.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

// The other program's file: another size than anything a road writes.
const std::string kTheirs = "another program's file, written while the job ran";

// Once, on the job's thread, the moment it is about to put its file at target: another
// program writes its own file there.
void other_program_writes_while_the_job_runs(const std::wstring& target) {
    auto done = std::make_shared<bool>(false);
    rez::set_before_placing_for_tests([target, done](const std::wstring& at) {
        if (*done || CompareStringOrdinal(at.c_str(), -1, target.c_str(), -1, TRUE) != CSTR_EQUAL) return;
        *done = true;
        EXPECT_TRUE(qvltest::write_text(target, kTheirs));
    });
}

std::vector<std::wstring> names_in(const std::wstring& folder) { return qvltest::folder_names(folder); }

using Write = std::function<bool(const qvltest::ScratchDir& dir, const std::wstring& target,
                                 const rez::NameStamp& found, std::wstring& err)>;

bool pack_as(rez::PackFormat format, const qvltest::ScratchDir& dir, const std::wstring& target,
             const rez::NameStamp& found, std::wstring& err) {
    rez::PackOptions options;
    options.format = format;
    rez::PackPlan plan;
    return rez::pack_sources({dir / L"src"}, target, rez::PlaceRule::as_found(found), options, rez::PackControl{},
                             plan, err);
}

bool convert_to(const qvltest::ScratchDir& dir, const std::wstring& target, std::wstring& err) {
    return rezui::convert_file(dir / L"source.rez", target, err, [](int, const std::wstring&) {});
}

// 另存为 of the ZIP or 7z source (holding a.txt) as the window holds it, a.txt renamed to
// renamed.txt and not yet saved.
bool save_edited_as(const wchar_t* source, const std::wstring& target, const rez::NameStamp& found,
                    std::wstring& err) {
    rez::RezFile model(source);
    rezui::build_member_model(model, source, std::wstring(source).ends_with(L".zip"), {{"a.txt", false, false, 15}},
                              false, {});
    return model.rename_entry("a.txt", "renamed.txt") &&
           rezui::save_member_model(model, target, rez::PlaceRule::as_found(found), err);
}

// Whether the archive at path (of its extension's format) reads and holds a member named name.
bool archive_holds(const std::wstring& path, const std::string& name) {
    std::wstring comment, err;
    if (path.ends_with(L".rez")) {
        rez::RezFile back;
        return rez::RezFile::open(path, back, err) && back.find_entry(name);
    }
    std::vector<std::string> names;
    if (path.ends_with(L".zip")) {
        std::vector<rez::ZipEntry> entries;
        if (!rez::zip_list_entries(path, entries, comment, err)) return false;
        for (const rez::ZipEntry& e : entries) names.push_back(e.name);
    } else {
        std::vector<rez::SevenZipEntry> entries;
        if (!rez::sevenzip_list_entries(path, entries, comment, err)) return false;
        for (const rez::SevenZipEntry& e : entries) names.push_back(e.name);
    }
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TEST(ChosenName, EveryRoadKeepsAnotherProgramsFileAtTheNameItChose) {
    const struct {
        const char* road;
        const wchar_t* name;
        Write write;
        // Its file is the only copy of the user's work, kept under this name and holding
        // this member; nullptr: its sources are still on disk, and it is removed.
        const wchar_t* kept = nullptr;
        const char* holds = nullptr;
    } roads[] = {
        {"另存为 (REZ)", L"out.rez",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp& found, std::wstring& err) {
             rez::RezFile model;
             std::string added;
             return model.add_file("", dir / L"src\\a.txt", added) &&
                    model.save(target, rez::PlaceRule::as_found(found), err);
         },
         L"out (2).rez", "a.txt"},
        {"另存为 (ZIP)", L"out.zip",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp& found, std::wstring& err) {
             return save_edited_as((dir / L"source.zip").c_str(), target, found, err);
         },
         L"out (2).zip", "renamed.txt"},
        {"另存为 (7z)", L"out.7z",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp& found, std::wstring& err) {
             return save_edited_as((dir / L"source.7z").c_str(), target, found, err);
         },
         L"out (2).7z", "renamed.txt"},
        {"wizard / 压缩单文件 (REZ)", L"out.rez",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp& found, std::wstring& err) {
             return pack_as(rez::PackFormat::rez, dir, target, found, err);
         }},
        {"wizard (ZIP)", L"out.zip",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp& found, std::wstring& err) {
             return pack_as(rez::PackFormat::zip, dir, target, found, err);
         }},
        {"wizard (7z)", L"out.7z",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp& found, std::wstring& err) {
             return pack_as(rez::PackFormat::sevenzip, dir, target, found, err);
         }},
        {"转换 to ZIP", L"out.zip",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp&, std::wstring& err) {
             return convert_to(dir, target, err);
         }},
        {"转换 to 7z", L"out.7z",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp&, std::wstring& err) {
             return convert_to(dir, target, err);
         }},
        {"自解压包", L"out.exe",
         [](const qvltest::ScratchDir& dir, const std::wstring& target, const rez::NameStamp& found, std::wstring& err) {
             return rezui::build_sfx(dir / L"runner.exe", dir / L"source.rez", target, found, rezui::SfxConfig(), err,
                                     [](uint64_t, uint64_t, bool) { return true; }) == 1;
         }},
    };
    enum class When { created_at_a_free_name, replaced_after_the_user_agreed };
    for (const auto& road : roads)
    for (When when : {When::created_at_a_free_name, When::replaced_after_the_user_agreed}) {
        SCOPED_TRACE(std::string(road.road) +
                     (when == When::created_at_a_free_name ? ": created while the job runs"
                                                           : ": replaced after the user agreed to replace it"));
        qvltest::ScratchDir dir(L"chosen");
        ASSERT_TRUE(CreateDirectoryW((dir / L"src").c_str(), nullptr));
        ASSERT_TRUE(qvltest::write_text(dir / L"src\\a.txt", "the user's data"));
        ASSERT_TRUE(qvltest::write_text(dir / L"runner.exe", "MZ stand-in runner"));
        {
            rez::RezFile source;
            std::string added;
            std::wstring err;
            ASSERT_TRUE(source.add_file("", dir / L"src\\a.txt", added));
            ASSERT_TRUE(source.save(dir / L"source.rez", err)) << rez::to_utf8(err);
            const std::vector<rez::ArchiveItem> items = {{"a.txt", qvltest::bytes_of(dir / L"src\\a.txt")}};
            ASSERT_TRUE(rez::zip_create(dir / L"source.zip", rez::PlaceRule::own_file(), items, L"", err));
            ASSERT_TRUE(rez::sevenzip_create(dir / L"source.7z", rez::PlaceRule::own_file(), items, L"", err));
        }
        const std::wstring target = dir / road.name;
        if (when == When::replaced_after_the_user_agreed) {
            ASSERT_TRUE(qvltest::write_text(target, "the file the user agreed to replace"));
        }
        // The user chooses the name (and, for a file there, agrees to replace it).
        const rez::NameStamp found = rez::stamp_name(target);
        const std::vector<std::wstring> before = names_in(dir.path());
        other_program_writes_while_the_job_runs(target);

        std::wstring err;
        const bool written = road.write(dir, target, found, err);
        rez::set_before_placing_for_tests(nullptr);

        EXPECT_FALSE(written);
        EXPECT_EQ(qvltest::read_text(target), kTheirs);
        EXPECT_NE(err.find(std::wstring(rez::kNameTakenText) + L": " + target), std::wstring::npos)
            << rez::to_utf8(err);
        std::vector<std::wstring> expected = before;
        if (when == When::created_at_a_free_name) expected.push_back(road.name);
        std::sort(expected.begin(), expected.end());
        if (road.kept) {
            // Kept where the user finds it, named in the message, the edit in it; nothing
            // else left.
            const std::wstring kept = dir / road.kept;
            EXPECT_NE(err.find(L"新文件已保存为: " + kept), std::wstring::npos) << rez::to_utf8(err);
            EXPECT_TRUE(archive_holds(kept, road.holds));
            expected.push_back(road.kept);
            std::sort(expected.begin(), expected.end());
        } else {
            EXPECT_NE(err.find(L"未写入任何文件"), std::wstring::npos) << rez::to_utf8(err);
        }
        std::vector<std::wstring> after = names_in(dir.path());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, expected);  // no temporary file is left beside it
    }
}

// Without the other program, each of those names is written as chosen: the refusal above is
// the other program's doing, not the road's.
TEST(ChosenName, ANameTheUserChoseIsWrittenWhenNothingElseCameThere) {
    qvltest::ScratchDir dir(L"chosen_ok");
    ASSERT_TRUE(CreateDirectoryW((dir / L"src").c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(dir / L"src\\a.txt", "the user's data"));
    for (const wchar_t* name : {L"free.rez", L"agreed.zip"}) {
        const std::wstring target = dir / name;
        if (std::wstring(name) == L"agreed.zip") {
            ASSERT_TRUE(qvltest::write_text(target, "the file the user agreed to replace"));
        }
        const rez::NameStamp found = rez::stamp_name(target);
        std::wstring err;
        ASSERT_TRUE(pack_as(std::wstring(name).ends_with(L".zip") ? rez::PackFormat::zip : rez::PackFormat::rez, dir,
                            target, found, err))
            << rez::to_utf8(err);
        EXPECT_NE(qvltest::read_text(target), "the file the user agreed to replace");
    }
}

// 编辑文件头 opened on a file the window does not hold open (as from Explorer): the file is
// stamped as the dialog reads it, and an archive another program puts there while the dialog
// is shown is not patched. Without that, both texts are written.
TEST(HeaderPatch, AFileReplacedWhileTheEditorIsShownIsNotPatched) {
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced while shown" : "left alone");
        qvltest::ScratchDir dir(L"header_patch");
        h4test::MainWindow w;
        const std::wstring path = h4test::make_small_rez(dir, L"x.rez");
        const std::wstring other = h4test::make_small_rez(dir, L"other.rez");
        {
            rez::RezFile model;
            std::wstring err;
            ASSERT_TRUE(rez::RezFile::open(other, model, err));
            model.user_title = "another program's title";
            ASSERT_TRUE(model.save(other, err)) << rez::to_utf8(err);
        }
        const std::vector<uint8_t> theirs = qvltest::bytes_of(other);
        h4test::boxes.clear();
        dlgtest::drive({[&](HWND d) {
            if (replaced) {
                EXPECT_TRUE(CopyFileW(other.c_str(), path.c_str(), FALSE));
            }
            dlgtest::type_into(d, IDC_HEADER_TITLE, L"新标题");
            dlgtest::click(d, IDOK);
        }});
        rezui::edit_rez_header(rezui::app.main_window, path);
        ASSERT_EQ(h4test::boxes.size(), 1u);
        std::string signature, title;
        std::wstring err;
        ASSERT_TRUE(rez::read_rez_header_texts(path, signature, title, err));
        if (replaced) {
            EXPECT_EQ(qvltest::bytes_of(path), theirs);
            EXPECT_NE(h4test::boxes[0].text.find(rez::kChangedOutsideText), std::wstring::npos)
                << rez::to_utf8(h4test::boxes[0].text);
        } else {
            EXPECT_EQ(title, rez::to_utf8(L"新标题"));
            EXPECT_EQ(h4test::boxes[0].text, L"文件头已保存。");
        }
        dlgtest::scripts.clear();
    }
}
