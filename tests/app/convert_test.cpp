// Format conversion: the target names, the conversions between the three kinds read back
// through the library's readers, the refusals that keep a conversion from reporting success
// with files missing, and the dialog's start button as a user presses it.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/common/job_end.h"
#include "app/common/pause_wait.h"
#include "app/common/window_helpers.h"
#include "app/main_window/messages.h"
#include "app/tools/convert/convert_dialog.h"
#include "app/tools/convert/convert_job.h"
#include "archive/job_chunk.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/files/temp_note.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/zip/zip_writer.h"
#include "box_watch.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "stop_clicks.h"
#include "test_support.h"

namespace {

using Files = std::map<std::string, std::string>;  // '/' separated name -> content

void put(const std::wstring& path, const std::string& text) {
    ASSERT_TRUE(qvltest::write_bytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size())) << rez::to_utf8(path);
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A REZ at path holding what folder holds, packed as the pack tool packs one.
bool pack_rez_of(const std::wstring& folder, const std::wstring& path, std::wstring& err,
                 const std::wstring& comment = L"") {
    rez::PackPlan plan;
    rez::PackOptions options;
    options.comment = comment;
    return rez::plan_folder_contents(folder, false, 0, plan, err) && rez::check_pack_limits(plan, options, err) &&
           rez::write_pack(plan, path, rez::PlaceRule::own_file(), options, {}, err);
}

const Files kRezContent = {{"readme.txt", "read me"}, {"maps/level1.dat", "level one"}, {"maps/empty.dat", ""}};

// A REZ archive holding kRezContent and a comment, built from files on disk.
std::wstring make_rez(const qvltest::ScratchDir& dir, const std::wstring& name) {
    const std::wstring src = dir / L"rez_src";
    CreateDirectoryW(src.c_str(), nullptr);
    CreateDirectoryW((src + L"\\maps").c_str(), nullptr);
    // Empty folders, which every kind of archive holds.
    CreateDirectoryW((src + L"\\blank").c_str(), nullptr);
    CreateDirectoryW((src + L"\\maps\\void").c_str(), nullptr);
    for (const auto& [n, content] : kRezContent) {
        std::wstring p = src + L"\\" + rez::from_utf8(n);
        for (wchar_t& c : p) c = c == L'/' ? L'\\' : c;
        put(p, content);
    }
    const std::wstring path = dir / name;
    std::wstring err;
    EXPECT_TRUE(pack_rez_of(src, path, err, L"关卡包")) << rez::to_utf8(err);
    qvltest::ScratchDir::remove_tree(src);
    return path;
}

// Names lower-cased: REZ may upper-case what it stores, and the comparisons are about content.
std::string lower(std::string s) { return rez::to_lower_ascii(s); }

Files read_rez(const std::wstring& path, std::wstring& comment) {
    Files out;
    rez::RezFile archive;
    std::wstring err;
    EXPECT_TRUE(rez::RezFile::open(path, archive, err)) << rez::to_utf8(err);
    EXPECT_TRUE(archive.load_all_directories(err)) << rez::to_utf8(err);
    comment = archive.comment;
    std::function<void(const rez::Entry&, const std::string&)> walk = [&](const rez::Entry& dir,
                                                                         const std::string& prefix) {
        for (const rez::Entry& e : dir.children) {
            const std::string shown = e.is_dir ? e.name : e.name_with_ext();
            const std::string name = prefix.empty() ? shown : prefix + "/" + shown;
            if (e.is_dir) {
                walk(e, name);
                continue;
            }
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(archive.read_entry_data(e, bytes, err)) << rez::to_utf8(err);
            out[lower(name)] = text_of(bytes);
        }
    };
    walk(archive.root, "");
    return out;
}

Files read_zip(const std::wstring& path, std::wstring& comment) {
    Files out;
    std::vector<rez::ZipEntry> entries;
    std::wstring err;
    EXPECT_TRUE(rez::zip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
    for (const auto& e : entries) {
        if (e.is_dir) continue;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(rez::zip_extract_entry(path, e, bytes, err)) << rez::to_utf8(err);
        out[lower(e.name)] = text_of(bytes);
    }
    return out;
}

Files read_7z(const std::wstring& path, std::wstring& comment) {
    Files out;
    std::vector<rez::SevenZipEntry> entries;
    std::wstring err;
    EXPECT_TRUE(rez::sevenzip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
    for (const auto& e : entries) {
        if (e.is_dir) continue;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(rez::sevenzip_extract_entry(path, e, bytes, err)) << rez::to_utf8(err);
        out[lower(e.name)] = text_of(bytes);
    }
    return out;
}

Files read_any(const std::wstring& path, std::wstring& comment) {
    const std::wstring kind = rezui::convert_extension(path);
    if (kind == L"zip") return read_zip(path, comment);
    if (kind == L"7z") return read_7z(path, comment);
    return read_rez(path, comment);
}

Files lowered(const Files& files) {
    Files out;
    for (const auto& [n, c] : files) out[lower(n)] = c;
    return out;
}

bool convert(const std::wstring& source, const std::wstring& target, std::wstring& err) {
    return rezui::convert_file(source, target, err, [](int, const std::wstring&) {});
}

TEST(ConvertTarget, ExtensionComesFromTheFileNameOnly) {
    struct Case {
        const wchar_t* source;
        bool same_folder;
        const wchar_t* output;
        const wchar_t* ext;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"D:\\rel.2\\data", true, L"E:\\out", L"zip", L"D:\\rel.2\\data.zip"},
        {L"D:\\rel.2\\data", false, L"", L"7z", L"D:\\rel.2\\data.7z"},
        {L"D:\\rel.2\\data", false, L"E:\\out", L"rez", L"E:\\out\\data.rez"},
        {L"C:\\games\\pack.tar.REZ", false, L"", L"zip", L"C:\\games\\pack.tar.zip"},
        {L"C:\\games\\pack.rez", false, L"E:\\", L"7z", L"E:\\pack.7z"},
        {L"pack.zip", true, L"", L"rez", L"pack.rez"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rezui::convert_target_path(c.source, c.same_folder, c.output, c.ext), c.expected)
            << rez::to_utf8(c.source);
    }
    EXPECT_EQ(rezui::convert_extension(L"D:\\rel.2\\data"), L"");
    EXPECT_EQ(rezui::convert_extension(L"D:\\a\\B.Zip"), L"zip");
}

TEST(ConvertFile, SameKindIsRefusedAndCreatesNothing) {
    qvltest::ScratchDir dir(L"conv_same");
    const std::wstring rez_path = make_rez(dir, L"a.rez");
    for (const std::wstring& target : {dir / L"b.REZ", dir / L"c.zip", dir / L"d.7z"}) {
        // Each target once as the same kind as a source of that kind.
        const std::wstring kind = rezui::convert_extension(target);
        const std::wstring source = kind == L"rez" ? rez_path : dir / (L"src." + kind);
        std::wstring err;
        EXPECT_FALSE(convert(source, target, err));
        EXPECT_EQ(err, L"源与目标格式相同");
        EXPECT_FALSE(rez::file_exists(target));
    }
}

// REZ to ZIP or 7z and back again: the same files, the empty one included, and the comment.
TEST(ConvertFile, RezRoundTripsThroughZipAndSevenZip) {
    qvltest::ScratchDir dir(L"conv_round");
    const std::wstring source = make_rez(dir, L"levels.rez");
    for (const std::wstring kind : {L"zip", L"7z"}) {
        SCOPED_TRACE(rez::to_utf8(kind));
        const std::wstring middle = dir / (L"levels." + kind);
        const std::wstring back = dir / (L"back_" + kind + L".rez");
        std::wstring err, comment;
        ASSERT_TRUE(convert(source, middle, err)) << rez::to_utf8(err);
        EXPECT_EQ(read_any(middle, comment), lowered(kRezContent));
        EXPECT_EQ(comment, L"关卡包");
        ASSERT_TRUE(convert(middle, back, err)) << rez::to_utf8(err);
        EXPECT_EQ(read_rez(back, comment), lowered(kRezContent));
        EXPECT_EQ(comment, L"关卡包");
    }
}

// The folders of an archive that hold no file at any depth, lower-cased, '/' separated.
std::set<std::string> empty_folders(const std::wstring& path) {
    std::set<std::string> dirs, full;
    auto note_file = [&](std::string name) {
        for (size_t cut = name.rfind('/'); cut != std::string::npos; cut = name.rfind('/')) {
            name.resize(cut);
            full.insert(name);
        }
    };
    auto note_dir = [&](std::string name) {
        while (!name.empty() && name.back() == '/') name.pop_back();
        dirs.insert(name);
    };
    std::wstring comment, err;
    const std::wstring kind = rezui::convert_extension(path);
    if (kind == L"zip") {
        std::vector<rez::ZipEntry> entries;
        EXPECT_TRUE(rez::zip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
        for (const auto& e : entries) e.is_dir ? note_dir(lower(e.name)) : note_file(lower(e.name));
    } else if (kind == L"7z") {
        std::vector<rez::SevenZipEntry> entries;
        EXPECT_TRUE(rez::sevenzip_list_entries(path, entries, comment, err)) << rez::to_utf8(err);
        for (const auto& e : entries) e.is_dir ? note_dir(lower(e.name)) : note_file(lower(e.name));
    } else {
        rez::RezFile archive;
        EXPECT_TRUE(rez::RezFile::open(path, archive, err)) << rez::to_utf8(err);
        EXPECT_TRUE(archive.load_all_directories(err)) << rez::to_utf8(err);
        std::function<void(const rez::Entry&, const std::string&)> walk = [&](const rez::Entry& dir,
                                                                             const std::string& prefix) {
            for (const rez::Entry& e : dir.children) {
                const std::string name = lower(prefix.empty() ? e.name_with_ext() : prefix + "/" + e.name_with_ext());
                if (e.is_dir) {
                    note_dir(lower(prefix.empty() ? e.name : prefix + "/" + e.name));
                    walk(e, lower(prefix.empty() ? e.name : prefix + "/" + e.name));
                } else {
                    note_file(name);
                }
            }
        };
        walk(archive.root, "");
    }
    std::set<std::string> out;
    for (const std::string& d : dirs)
        if (!full.count(d)) out.insert(d);
    return out;
}

// REZ → ZIP → 7z → REZ: the empty folders are kept at every step.
TEST(ConvertFile, EmptyFoldersSurviveEveryStep) {
    qvltest::ScratchDir dir(L"conv_empty");
    const std::wstring chain[] = {make_rez(dir, L"levels.rez"), dir / L"levels.zip", dir / L"levels.7z",
                                  dir / L"back.rez"};
    const std::set<std::string> expected{"blank", "maps/void"};
    EXPECT_EQ(empty_folders(chain[0]), expected);
    for (size_t i = 1; i < std::size(chain); ++i) {
        SCOPED_TRACE(rez::to_utf8(chain[i]));
        std::wstring err, comment;
        ASSERT_TRUE(convert(chain[i - 1], chain[i], err)) << rez::to_utf8(err);
        EXPECT_EQ(empty_folders(chain[i]), expected);
        EXPECT_EQ(read_any(chain[i], comment), lowered(kRezContent));
    }
}

// Archives made by zip and 7z become REZ archives with the same files.
TEST(ConvertFile, PeerArchivesBecomeRez) {
    qvltest::ScratchDir dir(L"conv_peer");
    for (const std::wstring name : {L"members.zip", L"members.7z"}) {
        SCOPED_TRACE(rez::to_utf8(name));
        const std::wstring source = qvltest::fixture(L"app\\" + name);
        const std::wstring target = dir / (name + L".rez");
        std::wstring err, comment, source_comment;
        ASSERT_TRUE(convert(source, target, err)) << rez::to_utf8(err);
        const Files expected = read_any(source, source_comment);
        EXPECT_EQ(read_rez(target, comment), expected);
        EXPECT_EQ(comment, source_comment);
    }
}

// ZIP and 7z go into each other through their own writers: the result is read by the
// target kind's reader, never a REZ archive under a .zip or .7z name.
TEST(ConvertFile, ZipAndSevenZipConvertIntoEachOther) {
    qvltest::ScratchDir dir(L"conv_zip7z");
    struct Case {
        const wchar_t* source;
        const wchar_t* target;
    };
    for (const Case& c : {Case{L"members.zip", L"from_zip.7z"}, Case{L"members.7z", L"from_7z.zip"}}) {
        SCOPED_TRACE(rez::to_utf8(c.target));
        const std::wstring source = qvltest::fixture(std::wstring(L"app\\") + c.source);
        const std::wstring target = dir / c.target;
        std::wstring err, comment, source_comment;
        ASSERT_TRUE(convert(source, target, err)) << rez::to_utf8(err);
        const Files expected = read_any(source, source_comment);
        EXPECT_EQ(read_any(target, comment), expected);
        EXPECT_EQ(comment, source_comment);
    }
}

// A member that would land outside the work folder, and members that would be merged or
// dropped on the way through the disk, fail the conversion: nothing is written and no file
// appears above the work folder.
TEST(ConvertFile, SourcesThatWouldLoseFilesAreRefused) {
    qvltest::ScratchDir dir(L"conv_lose");
    const std::wstring twins = dir / L"twins.zip";
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(twins, rez::PlaceRule::own_file(), {{"a.txt", {'1'}}, {"A.TXT", {'2'}}}, L"", err)) << rez::to_utf8(err);
    // A REZ folder walk does not take names that begin with a dot.
    ASSERT_TRUE(rez::zip_create(dir / L"h.zip", rez::PlaceRule::own_file(), {{".hidden", {'h'}}, {"shown.txt", {'s'}}}, L"", err));
    struct Case {
        std::wstring source, target;
    };
    const Case cases[] = {
        {qvltest::fixture(L"app\\climb.zip"), dir / L"climb.rez"},
        {qvltest::fixture(L"app\\climb.zip"), dir / L"climb.7z"},
        {twins, dir / L"twins.7z"},
        {twins, dir / L"twins.rez"},
        {dir / L"h.zip", dir / L"h.rez"},
    };
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring climbed = std::wstring(temp) + L"x";
    DeleteFileW(climbed.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(rez::to_utf8(c.target));
        err.clear();
        EXPECT_FALSE(convert(c.source, c.target, err));
        EXPECT_FALSE(err.empty());
        EXPECT_FALSE(rez::file_exists(c.target));
    }
    EXPECT_FALSE(rez::file_exists(climbed));
}

// A folder left under the old shared work-folder name is neither packed nor removed.
TEST(ConvertFile, EachRunUnpacksIntoAFolderOfItsOwn) {
    qvltest::ScratchDir dir(L"conv_own");
    const std::wstring source = make_rez(dir, L"a.rez");
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring shared = std::wstring(temp) + L"qvl_conv_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(shared.c_str(), nullptr);
    put(shared + L"\\stray.txt", "not mine");
    std::wstring err, comment;
    ASSERT_TRUE(convert(source, dir / L"a.zip", err)) << rez::to_utf8(err);
    EXPECT_EQ(read_zip(dir / L"a.zip", comment), lowered(kRezContent));
    EXPECT_TRUE(rez::file_exists(shared + L"\\stray.txt"));
    qvltest::ScratchDir::remove_tree(shared);
}

TEST(ConvertFile, AnEmptyProgressFunctionIsAnError) {
    std::wstring err;
    EXPECT_THROW(rezui::convert_file(L"a.rez", L"a.zip", err, {}), std::bad_function_call);
}

// The dialog as a user meets it: sources handed in, a format picked, the start button
// pressed with the mouse, and the state line read once the worker is done.
class ConvertDialog : public ::testing::Test {
protected:
    void TearDown() override { rezui::ui_seams = rezui::default_ui_seams(); }

    static void press(HWND dialog, int id) {
        HWND button = GetDlgItem(dialog, id);
        RECT r{};
        GetClientRect(button, &r);
        const LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(button, WM_LBUTTONUP, 0, at);
    }

    static inline std::wstring final_state, final_current;
    static inline int rows = 0, final_bar = -1, final_bar_state = -1;
    static inline COLORREF final_bar_colour = CLR_DEFAULT;
    // The buttons at the end, as "start pause resume stop" with 1 for enabled.
    static inline std::string final_buttons;

    static void CALLBACK wait_done(HWND dialog, UINT, UINT_PTR timer, DWORD) {
        if (!IsWindowEnabled(GetDlgItem(dialog, IDC_CONV_START))) return;
        KillTimer(dialog, timer);
        final_state = dlgtest::text_of(dialog, IDC_CONV_STATE);
        final_current = dlgtest::text_of(dialog, IDC_CONV_CURRENT);
        final_bar = static_cast<int>(SendDlgItemMessageW(dialog, IDC_CONV_PROGRESS, PBM_GETPOS, 0, 0));
        final_bar_state = static_cast<int>(SendDlgItemMessageW(dialog, IDC_CONV_PROGRESS, PBM_GETSTATE, 0, 0));
        final_bar_colour = static_cast<COLORREF>(SendDlgItemMessageW(dialog, IDC_CONV_PROGRESS, PBM_GETBARCOLOR, 0, 0));
        final_buttons.clear();
        for (const int id : {IDC_CONV_START, IDC_CONV_PAUSE, IDC_CONV_RESUME, IDC_CONV_STOP})
            final_buttons += IsWindowEnabled(GetDlgItem(dialog, id)) ? '1' : '0';
        EndDialog(dialog, 0);
    }

    // Runs the dialog on sources, picks format index, presses start and waits for the end.
    std::wstring run(const std::vector<std::wstring>& sources, int format) {
        final_state.clear();
        rows = 0;
        dlgtest::drive({[format](HWND dialog) {
            rows = ListView_GetItemCount(GetDlgItem(dialog, IDC_CONV_LIST));
            SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, format, 0);
            press(dialog, IDC_CONV_START);
            SetTimer(dialog, 1, 50, wait_done);
        }});
        rezui::show_convert_for_list(nullptr, sources);
        return final_state;
    }

    // The same with the targets written into the folder out.
    std::wstring run_into(const std::vector<std::wstring>& sources, int format, const std::wstring& out) {
        final_state.clear();
        dlgtest::drive({[format, out](HWND dialog) {
            SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, format, 0);
            dlgtest::type_into(dialog, IDC_CONV_OUTPUT, out);
            press(dialog, IDC_CONV_START);
            SetTimer(dialog, 1, 50, wait_done);
        }});
        rezui::show_convert_for_list(nullptr, sources);
        return final_state;
    }
};

// A source folder of archives named as Windows names devices, added with 添加目录 and
// converted into another folder: each is found, read as the file it is and written under its
// own name with the source's files.
TEST_F(ConvertDialog, ASourceFolderOfArchivesNamedLikeDevicesConvertsEachAsTheFileItIs) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"conv_odd");
    const std::wstring src = dir / L"src", out = dir / L"out";
    ASSERT_TRUE(CreateDirectoryW(src.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    const std::vector<std::wstring> names{L"NUL", L"aux", L"com1", L"CON", L"CONIN$"};
    for (const std::wstring& name : names) make_rez(dir, L"src\\" + name + L".rez");
    ASSERT_EQ(qvltest::folder_names(src).size(), names.size());
    final_state.clear();
    rows = 0;
    dlgtest::drive({[src, out](HWND dialog) {
        h4test::folder_answers = {src};
        SendMessageW(GetDlgItem(dialog, IDC_CONV_ADD_FOLDER), BM_CLICK, 0, 0);
        h4test::pump_until([dialog] { return IsWindowEnabled(GetDlgItem(dialog, IDC_CONV_ADD_FOLDER)) != FALSE; });
        rows = ListView_GetItemCount(GetDlgItem(dialog, IDC_CONV_LIST));
        SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, 1, 0);
        dlgtest::type_into(dialog, IDC_CONV_OUTPUT, out);
        press(dialog, IDC_CONV_START);
        SetTimer(dialog, 1, 50, wait_done);
    }});
    rezui::show_convert_for_list(w.hwnd(), {});
    EXPECT_EQ(rows, static_cast<int>(names.size()));
    EXPECT_EQ(final_state, L"完成：成功 5 个，失败 0 个");
    for (const std::wstring& name : names) {
        SCOPED_TRACE(rez::to_utf8(name));
        std::wstring comment;
        EXPECT_EQ(read_zip(out + L"\\" + name + L".zip", comment), lowered(kRezContent));
    }
    EXPECT_EQ(qvltest::folder_names(out).size(), names.size());
}

TEST_F(ConvertDialog, ConvertsEachSourceAndReportsTheSameKindRefusal) {
    qvltest::ScratchDir dir(L"conv_dlg");
    const std::wstring a = make_rez(dir, L"a.rez");
    EXPECT_EQ(run({a, L"", a}, 0), L"失败：成功 0 个，失败 2 个 | 源与目标格式相同");
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(run({a}, 2), L"完成：成功 1 个，失败 0 个");
    // At the end no source is under way any more, and the bar is full.
    EXPECT_EQ(final_current, L"");
    EXPECT_EQ(final_bar, 100);
    std::wstring comment;
    EXPECT_EQ(read_7z(dir / L"a.7z", comment), lowered(kRezContent));
}

// Every source that fails is told with its own cause, not only the last one; a member whose
// name Windows forbids is named with why the source is refused, and a refusal of unsafe
// names never says that the rest was extracted when nothing was kept.
TEST_F(ConvertDialog, EveryFailureIsToldWithItsCause) {
    qvltest::ScratchDir dir(L"conv_all");
    const std::wstring twins = dir / L"twins.zip", colon = dir / L"colon.zip";
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(twins, rez::PlaceRule::own_file(), {{"a.txt", {'1'}}, {"A.TXT", {'2'}}}, L"", err)) << rez::to_utf8(err);
    ASSERT_TRUE(rez::zip_create(colon, rez::PlaceRule::own_file(), {{"a:b.txt", {'c'}}}, L"", err)) << rez::to_utf8(err);
    const std::wstring a = make_rez(dir, L"a.rez");
    const std::wstring state = run({qvltest::fixture(L"app\\climb.zip"), twins, colon, a}, 0);
    EXPECT_EQ(state.rfind(L"失败：成功 0 个，失败 4 个 | ", 0), 0u) << rez::to_utf8(state);
    for (const wchar_t* cause : {L"条目路径不安全", L"名称仅大小写不同", L"名称含 Windows 不允许的字符", L"源与目标格式相同"})
        EXPECT_NE(state.find(cause), std::wstring::npos) << rez::to_utf8(cause) << "\n" << rez::to_utf8(state);
    EXPECT_EQ(state.find(L"其余条目已解压"), std::wstring::npos) << rez::to_utf8(state);
}

// Paused right after the start, the run takes no further source; a confirmed stop ends it
// with the counts reached, and the start button comes back.
TEST_F(ConvertDialog, PauseHoldsTheNextSourceAndStopEndsTheRun) {
    qvltest::ScratchDir dir(L"conv_stop");
    const std::wstring a = make_rez(dir, L"a.rez");
    rezui::ui_seams.message_box = [](HWND, const std::wstring& text, const std::wstring&, UINT) {
        return text == L"确定要停止转换吗？" ? IDYES : IDNO;
    };
    static std::wstring paused_state;
    static std::wstring folder;
    static int started_when_paused;
    paused_state.clear();
    final_state.clear();
    folder = dir / L"";
    started_when_paused = -1;
    // A source under way writes "<target>.tmp_qvl_..." and a finished one its target: the
    // files named ".zip..." are the sources started, the ".zip" files the ones finished.
    static auto count_of = [](const wchar_t* pattern) {
        int count = 0;
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW((folder + pattern).c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return 0;
        do ++count;
        while (FindNextFileW(find, &fd));
        FindClose(find);
        return count;
    };
    dlgtest::drive({[](HWND dialog) {
        SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, 1, 0);
        press(dialog, IDC_CONV_START);
        press(dialog, IDC_CONV_PAUSE);
        SetTimer(dialog, 2, 600, [](HWND d, UINT, UINT_PTR timer, DWORD) {
            KillTimer(d, timer);
            paused_state = dlgtest::text_of(d, IDC_CONV_STATE);
            started_when_paused = count_of(L"*.zip*");
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_CONV_START)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_CONV_RESUME)));
            press(d, IDC_CONV_STOP);
            SetTimer(d, 1, 50, wait_done);
        });
    }});
    rezui::show_convert_for_list(nullptr, {a, a, a, a});
    EXPECT_EQ(paused_state, L"已暂停");
    // No source is started while the run is paused or after the stop (how many were under way
    // when the pause came depends on how quickly the click followed the start).
    ASSERT_GE(started_when_paused, 0);
    EXPECT_LT(started_when_paused, 4);
    // A source the stop cut short leaves no target; every target left is a finished conversion.
    const int finished = count_of(L"*.zip");
    EXPECT_LE(finished, started_when_paused);
    EXPECT_EQ(final_state.rfind(L"已终止：成功 " + std::to_wstring(finished) + L" 个，失败 0 个", 0), 0u)
        << rez::to_utf8(final_state);
}

// Clicks 暂停 once the bar is inside the large file, reads the bar while paused, then 停止,
// and reads the state line at every tick after 确认停止 was answered.
struct BigFileScript {
    static inline TIMERPROC on_end = nullptr;
    static inline int step = 0;
    static inline bool began = false;
    static inline ULONGLONG since = 0;
    static inline int bar_held = -1, bar_later = -1;
    static inline std::wstring paused_state;
    static inline bool stop_confirmed = false;
    static inline std::vector<std::wstring> after_stop;
    static int bar(HWND d) { return static_cast<int>(SendDlgItemMessageW(d, IDC_CONV_PROGRESS, PBM_GETPOS, 0, 0)); }
    static void CALLBACK tick(HWND d, UINT, UINT_PTR timer, DWORD) {
        const ULONGLONG now = GetTickCount64();
        const bool running = !IsWindowEnabled(GetDlgItem(d, IDC_CONV_START));
        began = began || running;
        if (began && !running) {
            KillTimer(d, timer);
            on_end(d, 0, 1, 0);
            return;
        }
        if (stop_confirmed) after_stop.push_back(dlgtest::text_of(d, IDC_CONV_STATE));
        // Writing the REZ, past the file's start and before its end (it is the bar's 63-88).
        if (step == 0 && bar(d) > 66 && bar(d) < 80 && qvltest::mouse_click(GetDlgItem(d, IDC_CONV_PAUSE))) {
            step = 1;
        } else if (step == 1 && dlgtest::text_of(d, IDC_CONV_STATE) == L"已暂停") {
            since = now;
            step = 2;
        } else if (step == 2 && now - since > 300) {
            // What was under way when the pause came has landed.
            bar_held = bar(d);
            step = 3;
        } else if (step == 3 && now - since > 1100) {
            bar_later = bar(d);
            paused_state = dlgtest::text_of(d, IDC_CONV_STATE);
            if (qvltest::mouse_click(GetDlgItem(d, IDC_CONV_STOP))) step = 4;
        }
    }
};

// One large file: real clicks on 暂停 while it is written hold the run and its bar inside the
// file, and 停止 then ends the run there, leaving no target. Once 停止 is confirmed the state
// line says 正在停止... until the end words, and never 已暂停 again.
TEST_F(ConvertDialog, ClicksOnPauseHoldTheBarInsideALargeFileAndStopEndsItThere) {
    qvltest::ScratchDir dir(L"conv_big");
    const std::wstring zip = dir / L"big.zip";
    {
        std::wstring err;
        ASSERT_TRUE(rez::zip_create(zip, rez::PlaceRule::own_file(), {{"big.bin", std::vector<uint8_t>(size_t{64} << 20, 'z')}}, L"", err))
            << rez::to_utf8(err);
    }
    // Small chunks: the file is many steps long, so the clicks land inside it.
    rez::set_job_chunk_bytes(1024);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    rezui::ui_seams.message_box = [](HWND, const std::wstring& text, const std::wstring&, UINT) {
        if (text != L"确定要停止转换吗？") return IDNO;
        BigFileScript::stop_confirmed = true;
        return IDYES;
    };
    BigFileScript::on_end = wait_done;
    BigFileScript::step = 0;
    BigFileScript::began = false;
    BigFileScript::stop_confirmed = false;
    BigFileScript::after_stop.clear();
    final_state.clear();
    dlgtest::drive({[](HWND dialog) {
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        rezui::raise_window(dialog);
        SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, 0, 0);
        ASSERT_TRUE(qvltest::mouse_click(GetDlgItem(dialog, IDC_CONV_START)));
        SetTimer(dialog, 3, 20, BigFileScript::tick);
    }});
    rezui::show_convert_for_list(nullptr, {zip});
    ASSERT_EQ(BigFileScript::step, 4) << "the bar never stood inside the file: " << rez::to_utf8(final_state);
    EXPECT_EQ(BigFileScript::paused_state, L"已暂停");
    // From the answer on, the window says it is stopping until it says how the run ended:
    // never paused again.
    EXPECT_TRUE(BigFileScript::stop_confirmed);
    for (const std::wstring& state : BigFileScript::after_stop) EXPECT_EQ(state, L"正在停止...");
    EXPECT_EQ(BigFileScript::bar_later, BigFileScript::bar_held);
    EXPECT_LT(BigFileScript::bar_held, 89);
    EXPECT_EQ(final_state.rfind(L"已终止：成功 0 个，失败 0 个", 0), 0u) << rez::to_utf8(final_state);
    EXPECT_FALSE(rez::file_exists(dir / L"big.rez"));
}

// A zip of n members holding content each (one byte by default), made in memory.
std::wstring many_member_zip(const qvltest::ScratchDir& dir, int n, const std::vector<uint8_t>& content = {'x'}) {
    std::vector<rez::ArchiveItem> items;
    for (int i = 0; i < n; ++i) items.push_back({"f" + std::to_string(100000 + i) + ".txt", content});
    const std::wstring zip = dir / L"many.zip";
    std::wstring err;
    EXPECT_TRUE(rez::zip_create(zip, rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    return zip;
}

// A conversion of 20,000 small files, stopped and then closed as a user does. While 确认停止 is
// up the run waits (no file is unpacked meanwhile); the box defaults to 否; 是 stops the run
// before its next file, and the window says it stopped, with no source line left and the bar
// short of full. Closing while a run goes on asks first: 否 keeps both, 是 stops the run and
// closes. Neither run leaves a target or a work folder.
TEST_F(ConvertDialog, StopAndCloseAskWhileTheRunWaits) {
    qvltest::PrivateTemp temp(L"conv_ask");
    qvltest::ScratchDir dir(L"conv_ask_src");
    const std::wstring zip = many_member_zip(dir, 20000);
    static const qvltest::PrivateTemp* watched = nullptr;
    watched = &temp;
    // Files unpacked so far into the run's work folder; -1 before it is there.
    static auto unpacked = [] {
        const std::vector<std::wstring> names = watched->names();
        return names.empty() ? -1 : static_cast<int>(stopclick::file_count(watched->dir.path() + L"\\" + names[0]));
    };
    static int at_ask = -2, at_answer = -3, close_asked = 0;
    static UINT stop_flags = 0, close_flags = 0;
    static bool kept_after_no = false, held_seen = false;
    static std::wstring state, current;
    static int bar = -1;
    at_ask = -2;
    at_answer = -3;
    held_seen = false;
    close_asked = 0;
    kept_after_no = false;
    auto seam = [](HWND, const std::wstring& text, const std::wstring&, UINT flags) {
        if (text == L"正在转换中，确定要关闭窗口吗？") {
            close_flags = flags;
            return ++close_asked == 1 ? IDNO : IDYES;
        }
        if (text != L"确定要停止转换吗？") return IDNO;
        stop_flags = flags;
        // The run waits at its next step: a file begun before the question may still land.
        // Counted once the run has reached its wait.
        held_seen = h4test::pump_until([] { return rezui::threads_waiting_at_a_pause() > 0; }, 60000);
        at_ask = unpacked();
        // Time for the run to pass many files, were it not waiting for the answer.
        const ULONGLONG until = GetTickCount64() + 800;
        while (GetTickCount64() < until) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            Sleep(10);
        }
        at_answer = unpacked();
        return IDYES;
    };

    dlgtest::drive({[](HWND dialog) {
        SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, 0, 0);
        press(dialog, IDC_CONV_START);
        SetTimer(dialog, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
            if (unpacked() < 200) return;
            KillTimer(d, timer);
            press(d, IDC_CONV_STOP);
            SetTimer(d, 2, 20, [](HWND d2, UINT, UINT_PTR t2, DWORD) {
                if (!IsWindowEnabled(GetDlgItem(d2, IDC_CONV_START))) return;
                KillTimer(d2, t2);
                state = dlgtest::text_of(d2, IDC_CONV_STATE);
                current = dlgtest::text_of(d2, IDC_CONV_CURRENT);
                bar = static_cast<int>(SendDlgItemMessageW(d2, IDC_CONV_PROGRESS, PBM_GETPOS, 0, 0));
                EndDialog(d2, 0);
            });
        });
    }});
    rezui::ui_seams.message_box = seam;
    rezui::show_convert_for_list(nullptr, {zip});
    ASSERT_GE(at_ask, 200) << "the question never came";
    EXPECT_TRUE(held_seen) << "the run did not wait while the question was up";
    EXPECT_EQ(stop_flags & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    EXPECT_EQ(at_answer, at_ask) << "files unpacked while the question was up";
    EXPECT_EQ(state, L"已终止：成功 0 个，失败 0 个");
    EXPECT_EQ(current, L"");
    EXPECT_LT(bar, 100);
    EXPECT_FALSE(qvltest::path_exists(dir / L"many.rez"));
    EXPECT_TRUE(h4test::pump_until([&] { return temp.names().empty(); }));

    dlgtest::drive({[](HWND dialog) {
        SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, 0, 0);
        press(dialog, IDC_CONV_START);
        SetTimer(dialog, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
            if (unpacked() < 200) return;
            KillTimer(d, timer);
            SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
            kept_after_no = IsWindowVisible(d) && !IsWindowEnabled(GetDlgItem(d, IDC_CONV_START));
            SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
        });
    }});
    rezui::ui_seams.message_box = seam;
    rezui::show_convert_for_list(nullptr, {zip});
    EXPECT_EQ(close_asked, 2);
    EXPECT_EQ(close_flags & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    EXPECT_TRUE(kept_after_no);
    // The closed run stops before its next file and takes its work folder and target with it.
    EXPECT_TRUE(h4test::pump_until([&] { return temp.names().empty(); }));
    EXPECT_FALSE(qvltest::path_exists(dir / L"many.rez"));
}

// A conversion of many small files stopped as a user stops it: a real click on 停止, and
// one on 是 in the real 确认停止 box. Whether the run is unpacking the source or
// packing the target, it has ended (the window says 已终止, 开始 is back) within a second of
// the answer, and it leaves neither a target nor, soon after, its work folder.
TEST_F(ConvertDialog, ClicksOnStopEndTheRunWithinASecondWhileItUnpacksOrPacks) {
    qvltest::PrivateTemp temp(L"conv_quick");
    qvltest::ScratchDir dir(L"conv_quick_src");
    // Files of two bytes, taken a byte at a time: unpacking steps at the first byte of each
    // file, packing at the first and the second.
    const std::wstring zip = many_member_zip(dir, 1500, {'x', 'y'});
    rez::set_job_chunk_bytes(1);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    static const qvltest::PrivateTemp* watched = nullptr;
    watched = &temp;
    static auto unpacked = [] {
        const std::vector<std::wstring> names = watched->names();
        return names.empty() ? -1 : static_cast<int>(stopclick::file_count(watched->dir.path() + L"\\" + names[0]));
    };
    struct Moment {
        const char* name;
        bool (*ready)(HWND dialog);
        uint64_t slow_from;  // the step of a file from which the run is slowed until the click
    };
    static const Moment moments[] = {
        {"unpacking", [](HWND) { return unpacked() >= 50; }, 1},
        // The bar passes 60 once every file is unpacked and the target is being written.
        {"packing", [](HWND d) { return SendDlgItemMessageW(d, IDC_CONV_PROGRESS, PBM_GETPOS, 0, 0) > 60; }, 2},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        static const Moment* now = nullptr;
        static bool clicked = false;
        static ULONGLONG clicked_at = 0, ended_at = 0, yes_at = 0;
        static std::wstring state;
        now = &moment;
        clicked = false;
        ended_at = yes_at = 0;
        state.clear();
        // The part of the run the click is for goes slowly until the stop has been answered,
        // however fast the machine would run it or however late it shows the moment.
        stopclick::SlowInsideAFile slow(moment.slow_from, [] { return stopclick::Answer::at.load() != 0; });
        rezui::ui_seams.message_box = rezui::default_ui_seams().message_box;
        HWND shown = nullptr;
        std::unique_ptr<stopclick::Answer> answer;
        dlgtest::drive({[&](HWND dialog) {
            shown = dialog;
            answer = std::make_unique<stopclick::Answer>(dialog, IDC_CONV_STOP, L"");
            SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            rezui::raise_window(dialog);
            SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, 0, 0);
            ASSERT_TRUE(qvltest::mouse_click(GetDlgItem(dialog, IDC_CONV_START)));
            boxwatch::needle = L"确定要停止转换吗？";
            SetTimer(dialog, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
                const bool running = !IsWindowEnabled(GetDlgItem(d, IDC_CONV_START));
                if (clicked && !running) {
                    KillTimer(d, timer);
                    ended_at = GetTickCount64();
                    state = dlgtest::text_of(d, IDC_CONV_STATE);
                    EndDialog(d, 0);
                    return;
                }
                // 是 clicked in the box once it is up; a click Wine dropped is given again, as a
                // user would.
                HWND box = boxwatch::find_box();
                if (box && GetTickCount64() - yes_at > 2000 && qvltest::mouse_click(GetDlgItem(box, IDYES)))
                    yes_at = GetTickCount64();
                const bool again = clicked && running && !box && GetTickCount64() - clicked_at > 3000;
                if ((!clicked || again) && running && now->ready(d) && qvltest::mouse_click(GetDlgItem(d, IDC_CONV_STOP))) {
                    clicked = true;
                    clicked_at = GetTickCount64();
                }
            });
        }});
        // Closed by the script once the run has ended, however long a loaded machine takes
        // to unpack the files before the packing's moment.
        rezui::ui_seams.run_dialog = dlgtest::run_long_real_dialog;
        rezui::show_convert_for_list(nullptr, {zip});
        ASSERT_TRUE(shown);
        ASSERT_FALSE(dlgtest::gave_up) << "the run did not end";
        ASSERT_TRUE(clicked) << "the moment never came";
        EXPECT_NE(yes_at, 0u) << "是 was never clicked";
        const ULONGLONG answered_at = stopclick::Answer::at.load();
        answer.reset();
        ASSERT_NE(answered_at, 0u) << "the stop was never answered";
        EXPECT_EQ(state, L"已终止：成功 0 个，失败 0 个");
        EXPECT_LT(ended_at - answered_at, 1000u) << "the run ended " << (ended_at - answered_at) << " ms after 是";
        EXPECT_FALSE(qvltest::path_exists(dir / L"many.rez"));
        EXPECT_TRUE(h4test::pump_until([&] { return temp.names().empty(); }, 60000));
    }
}

// A REZ archive at path holding files (names with '/'), built from files on disk.
std::wstring make_rez_of(const qvltest::ScratchDir& dir, const std::wstring& path, const Files& files) {
    const std::wstring src = dir / L"rez_of_src";
    qvltest::ScratchDir::remove_tree(src);
    CreateDirectoryW(src.c_str(), nullptr);
    for (const auto& [n, content] : files) put(src + L"\\" + rez::from_utf8(n), content);
    std::wstring err;
    EXPECT_TRUE(pack_rez_of(src, path, err)) << rez::to_utf8(err);
    qvltest::ScratchDir::remove_tree(src);
    return path;
}

// A stop asked while the one large file of a REZ is written into a ZIP or a 7z ends the
// conversion there, a chunk later, not at the file's end: it fails as stopped and leaves no
// target beside the source. The chunks are made small so that the stop lands inside the file.
TEST(ConvertFile, AStopWhileALargeFileIsWrittenIntoZipOr7zEndsItThere) {
    qvltest::ScratchDir dir(L"conv_stop_w");
    const std::wstring source = make_rez_of(dir, dir / L"big.rez", {{"big.bin", std::string(size_t{2} << 20, 'b')}});
    rez::set_job_chunk_bytes(1024);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    for (const wchar_t* ext : {L"zip", L"7z"}) {
        SCOPED_TRACE(rez::to_utf8(ext));
        const std::wstring target = dir / (L"big." + std::wstring(ext));
        int last = 0, at_stop = -1;
        std::wstring error;
        const bool ok = rezui::convert_file(
            source, target, error, [&last](int percent, const std::wstring&) { last = percent; },
            [&] {
                if (at_stop < 0 && last > 72 && last < 100) at_stop = last;
                return at_stop >= 0;
            });
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, L"转换已停止");
        EXPECT_GT(at_stop, 70) << "no stop was asked while the archive was written";
        EXPECT_LT(last, 100);
        EXPECT_EQ(qvltest::folder_names(dir.path()), std::vector<std::wstring>{L"big.rez"});
    }
}

// Two archives of one name from different folders converted into one output folder that
// already holds a file of that name: the user's file stays as it was, and each source gets a
// numbered target of its own, which the state line names.
TEST_F(ConvertDialog, SameNamedTargetsAreNumberedNeverReplaced) {
    qvltest::ScratchDir dir(L"conv_same");
    for (const wchar_t* sub : {L"d1", L"d2", L"out"}) CreateDirectoryW((dir / sub).c_str(), nullptr);
    const std::wstring first = make_rez_of(dir, dir / L"d1\\data.rez", {{"one.txt", "first"}});
    const std::wstring second = make_rez_of(dir, dir / L"d2\\data.rez", {{"two.txt", "second"}});
    const std::wstring out = dir / L"out";
    put(out + L"\\data.zip", "the user's own file");
    EXPECT_EQ(run_into({first, second}, 1, out), L"完成：成功 2 个，失败 0 个 | 2 个目标已存在同名文件，另存为：data (2).zip 等");
    EXPECT_EQ(qvltest::read_text(out + L"\\data.zip"), "the user's own file");
    std::wstring comment;
    EXPECT_EQ(read_zip(out + L"\\data (2).zip", comment), (Files{{"one.txt", "first"}}));
    EXPECT_EQ(read_zip(out + L"\\data (3).zip", comment), (Files{{"two.txt", "second"}}));
    EXPECT_EQ(qvltest::folder_names(out).size(), 3u);
}

// Archives converted into a REZ named engine.rez, the game's own archive's name, whose layout
// differs: the one that takes that name is written in its layout, and the one numbered beside
// it (engine.rez being there by then) in the usual one; each opens and holds its files.
TEST_F(ConvertDialog, ATargetNamedEngineRezOpensAndSoDoesOneNumberedBesideIt) {
    qvltest::ScratchDir dir(L"conv_engine");
    for (const wchar_t* sub : {L"d1", L"d2", L"out"}) CreateDirectoryW((dir / sub).c_str(), nullptr);
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(dir / L"d1\\engine.zip", rez::PlaceRule::own_file(),
                                {{"maps/one.txt", {'o', 'n', 'e'}}, {"two.txt", {'t', 'w', 'o'}}}, L"", err))
        << rez::to_utf8(err);
    ASSERT_TRUE(rez::sevenzip_create(dir / L"d2\\engine.7z", rez::PlaceRule::own_file(), {{"three.txt", {'3'}}}, L"", err))
        << rez::to_utf8(err);
    const std::wstring out = dir / L"out";
    const std::wstring state = run_into({dir / L"d1\\engine.zip", dir / L"d2\\engine.7z"}, 0, out);
    EXPECT_EQ(state.rfind(L"完成：成功 2 个，失败 0 个", 0), 0u) << rez::to_utf8(state);
    std::wstring comment;
    EXPECT_EQ(read_rez(out + L"\\engine.rez", comment), (Files{{"maps/one.txt", "one"}, {"two.txt", "two"}}));
    EXPECT_EQ(read_rez(out + L"\\engine (2).rez", comment), (Files{{"three.txt", "3"}}));
}

// Conversion into a folder on a nearly full disk (named by QVL_FULL_DISK; the disk-full check
// mounts one): a ZIP or 7z target too large for the room left is said to lack room, by name,
// and nothing is left under its name.
class DiskFullConversion : public ConvertDialog {};

TEST_F(DiskFullConversion, AZipOr7zTargetSaysTheDiskIsFullAndNamesTheFile) {
    const char* full = std::getenv("QVL_FULL_DISK");
    if (!full || !*full) GTEST_SKIP() << "QVL_FULL_DISK names no folder on a full disk";
    qvltest::ScratchDir dir(L"conv_full");
    std::string big(1 << 20, '\0');
    uint32_t x = 4242;
    for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::wstring source = make_rez_of(dir, dir / L"big.rez", {{"big.bin", big}});
    const std::wstring out = rez::from_utf8(full) + L"\\conv" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    for (const int format : {1, 2})
    for (const bool users_file : {false, true}) {
        const std::wstring wanted = out + (format == 1 ? L"\\big.zip" : L"\\big.7z");
        // A small file of the user's under the wanted name: the target would be numbered
        // beside it, and the failure names that target, not the user's untouched file.
        if (users_file) ASSERT_TRUE(qvltest::write_text(wanted, "the user's own file"));
        const std::wstring target = users_file ? out + (format == 1 ? L"\\big (2).zip" : L"\\big (2).7z") : wanted;
        SCOPED_TRACE(rez::to_utf8(target));
        run_into({source}, format, out);
        // Told as a failure with its cause; the bar keeps where the run got to, in the error
        // state and drawn red where the control draws its colour rather than its state (as
        // Wine's does, which keeps no state), and the buttons are back as before a run.
        EXPECT_EQ(final_state.rfind(L"失败：成功 0 个，失败 1 个 | ", 0), 0u) << rez::to_utf8(final_state);
        EXPECT_NE(final_state.find(L"磁盘空间不足"), std::wstring::npos) << rez::to_utf8(final_state);
        EXPECT_EQ(final_bar_colour, rezui::kFailedBarColour);
        if (final_bar_state != PBST_NORMAL) {
            EXPECT_EQ(final_bar_state, PBST_ERROR);
        }
        EXPECT_GT(final_bar, 0);
        EXPECT_LT(final_bar, 100);
        EXPECT_EQ(final_buttons, "1000");
        EXPECT_NE(final_state.find(target), std::wstring::npos) << rez::to_utf8(final_state);
        EXPECT_EQ(final_state.find(L"tmp_qvl"), std::wstring::npos) << rez::to_utf8(final_state);
        if (users_file) {
            EXPECT_EQ(qvltest::read_text(wanted), "the user's own file");
            EXPECT_EQ(qvltest::folder_names(out).size(), 1u);
            DeleteFileW(wanted.c_str());
        }
        EXPECT_TRUE(qvltest::folder_names(out).empty());
    }
    qvltest::ScratchDir::remove_tree(out);
    RemoveDirectoryW(out.c_str());
}

// Leaving the program while a conversion runs (its dialog closed, the conversion going on):
// the conversion stops before its next file, the program waits for it, and neither a work
// folder nor a target is left.
// Whether the conversion's work folder is among the temporary items (the notes of its
// items are there too).
static bool work_folder_in(const std::vector<std::wstring>& names) {
    for (const std::wstring& n : names)
        if (n.rfind(L"qvl_conv_", 0) == 0) return true;
    return false;
}

TEST(ConvertExit, LeavingStopsTheConversionWaitsAndLeavesNothing) {
    qvltest::PrivateTemp temp(L"conv_exit");
    qvltest::ScratchDir dir(L"conv_exit_src");
    std::vector<rez::ArchiveItem> items;
    for (int i = 0; i < 20000; ++i) items.push_back({"f" + std::to_string(100000 + i) + ".txt", {'x'}});
    const std::wstring zip = dir / L"many.zip";
    std::wstring err;
    ASSERT_TRUE(rez::zip_create(zip, rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    {
        h4test::MainWindow w;
        HWND window = w.hwnd();
        dlgtest::drive({[&temp](HWND dialog) {
            SendDlgItemMessageW(dialog, IDC_CONV_FORMAT, CB_SETCURSEL, 0, 0);
            SendMessageW(GetDlgItem(dialog, IDC_CONV_START), BM_CLICK, 0, 0);
            // Closed once the conversion has begun unpacking.
            static const qvltest::PrivateTemp* watched = nullptr;
            watched = &temp;
            SetTimer(dialog, 1, 20, [](HWND d, UINT, UINT_PTR timer, DWORD) {
                if (!work_folder_in(watched->names())) return;
                KillTimer(d, timer);
                // Closing asks first; 是 stops the run and closes.
                h4test::box_answer = IDYES;
                SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
            });
        }});
        rezui::show_convert_for_list(window, {zip});
        ASSERT_EQ(h4test::boxes.size(), 1u) << "closing a running conversion asked nothing";
        EXPECT_EQ(h4test::boxes[0].text, L"正在转换中，确定要关闭窗口吗？");
        SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_FALSE(IsWindow(window));
    }
    EXPECT_EQ(temp.names(), std::vector<std::wstring>{});
    EXPECT_FALSE(qvltest::path_exists(dir / L"many.rez"));
    EXPECT_EQ(qvltest::folder_names(dir.path()), std::vector<std::wstring>{L"many.zip"});
}

// The menu command opens the dialog empty; an archive handed over for conversion (as a
// second start with --convert does) opens it with that archive once the batch time is up.
TEST(ConvertRoutes, TheMenuAndTheConvertQueueOpenTheDialog) {
    h4test::MainWindow w;
    static std::vector<std::wstring> shown;
    shown.clear();
    auto record = [](HWND dialog) {
        HWND list = GetDlgItem(dialog, IDC_CONV_LIST);
        std::wstring rows;
        wchar_t text[MAX_PATH] = {};
        for (int i = 0; i < ListView_GetItemCount(list); ++i) {
            ListView_GetItemText(list, i, 0, text, MAX_PATH);
            rows += std::wstring(text) + L";";
        }
        shown.push_back(rows);
        EndDialog(dialog, 0);
    };
    dlgtest::drive({record, record});
    w.command(IDM_CONVERT);
    const std::wstring path = L"C:\\games\\a.rez";
    auto payload = rezui::copydata_payload(path);
    COPYDATASTRUCT cds{};
    cds.dwData = rezui::COPYDATA_CONVERT;
    cds.cbData = static_cast<DWORD>(payload.size() * 2);
    cds.lpData = payload.data();
    SendMessageW(w.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    ASSERT_TRUE(h4test::pump_until([] { return shown.size() == 2; }, 60000));
    EXPECT_EQ(dlgtest::opened, (std::vector<int>{IDD_CONVERT, IDD_CONVERT}));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"", path + L";"}));
}

// Archives for the peer check (convert_peer_check.sh): REZ converted to ZIP and to 7z,
// left in QVL_PEER_OUT for unzip and 7z to test. Skipped when QVL_PEER_OUT is not set.
TEST(ConvertPeerOutput, RezToZipAndSevenZip) {
    const char* out = std::getenv("QVL_PEER_OUT");
    if (!out || !*out) GTEST_SKIP() << "QVL_PEER_OUT not set";
    const std::wstring folder = qvltest::host_to_windows(out);
    qvltest::ScratchDir dir(L"conv_peerout");
    const std::wstring source = make_rez(dir, L"levels.rez");
    std::wstring err;
    EXPECT_TRUE(convert(source, folder + L"\\levels.zip", err)) << rez::to_utf8(err);
    EXPECT_TRUE(convert(source, folder + L"\\levels.7z", err)) << rez::to_utf8(err);
}

}  // namespace

// A conversion run by a child process that the test below kills part-way: the REZ archive
// named in QVL_CONVERT_CHILD into a ZIP archive beside it.
TEST(ConvertChild, DISABLED_ConvertsUntilKilled) {
    wchar_t source[1040] = {};
    if (!GetEnvironmentVariableW(L"QVL_CONVERT_CHILD", source, 1040)) GTEST_SKIP();
    rezui::ConvertJob job;
    job.sources = {source};
    job.same_folder = true;
    job.target_ext = L"zip";
    job.control = std::make_shared<rezui::ConvertControl>(nullptr);
    rezui::convert_worker(job);
    Sleep(INFINITE);
}

// A conversion killed part-way leaves nothing under the user's output name (no empty file,
// no part of an archive); its work folder and part files go at the next clean-up.
TEST(ConvertKilled, LeavesNothingUnderTheOutputNameAndTheNextStartTakesItsItems) {
    qvltest::ScratchDir dir(L"conv_killed");
    const std::wstring temp = dir / L"temp";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    const std::wstring source = dir / L"big.rez";
    {
        const std::wstring staging = dir / L"staging";
        ASSERT_TRUE(CreateDirectoryW(staging.c_str(), nullptr));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(qvltest::write_text(staging + L"\\part" + std::to_wstring(i) + L".bin",
                                            std::string(24u << 20, static_cast<char>('a' + i))));
        std::wstring err;
        ASSERT_TRUE(pack_rez_of(staging, source, err)) << rez::to_utf8(err);
        qvltest::ScratchDir::remove_tree(staging);
    }
    qvltest::ChildRun child(L"ConvertChild.*", L"QVL_CONVERT_CHILD", source, temp);
    ASSERT_TRUE(child.started());
    // Killed once it unpacks into its work folder.
    bool under_way = false;
    for (int i = 0; i < 1200 && !under_way; ++i) {
        for (const std::wstring& n : qvltest::folder_names(temp))
            if (n.rfind(L"qvl_conv_", 0) == 0) under_way = true;
        if (!under_way && WaitForSingleObject(child.process(), 50) == WAIT_OBJECT_0) break;
    }
    ASSERT_TRUE(under_way) << "the conversion never began";
    ASSERT_TRUE(child.kill());

    const std::wstring output = dir / L"big.zip";
    if (qvltest::path_exists(output)) {
        // Only a conversion that was over before the kill may have left it: whole.
        std::wstring comment;
        EXPECT_EQ(read_zip(output, comment).size(), 4u) << "a part of an archive under the output name";
    }
    rez::clear_stale_notes(temp);
    EXPECT_TRUE(qvltest::folder_names(temp).empty());
    for (const std::wstring& n : qvltest::folder_names(dir.path()))
        EXPECT_TRUE(n == L"big.rez" || n == L"big.zip" || n == L"temp") << "left: " << rez::to_utf8(n);
}
