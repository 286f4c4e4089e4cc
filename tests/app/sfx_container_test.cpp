/*
 * Tests the self-extractor container, which appends a marker, a settings header and an archive to
 * a runner program and later reads them back. Settings travel as JSON-like text, checked here
 * through sfx_json_escape and parse_sfx_config. build_sfx writes the file, and read_sfx finds the
 * payload and copies the archive to a temporary file. The Read helper wraps read_sfx and deletes
 * that copy, and SfxFiles gives each test a scratch runner, archive and output path. Later tests
 * cover refused lengths, failed or stopped builds, chunked copying with progress, paths kept
 * inside the extraction folder, shortcut names and full extraction.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/tools/sfx/sfx_container.h"
#include "app/tools/sfx/sfx_extract.h"
#include "app/tools/sfx/sfx_shortcut.h"
#include "archive/pack/packer.h"
#include "archive/files/verbatim_path.h"
#include "archive/job_chunk.h"
#include "archive/util.h"
#include "test_support.h"

using qvltest::bytes_of;
using qvltest::ScratchDir;

namespace {

// Turns the text into raw bytes, one per char, with no terminator added.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// ASSERT_TRUE in a void helper returns only from this helper: the calling test is marked failed
// but keeps running.
void write_bytes(const std::wstring& path, const std::vector<uint8_t>& data) {
    ASSERT_TRUE(qvltest::write_bytes(path, data.data(), data.size()));
}

void append(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// Writes value low byte first, size bytes long; 0x0102 with size 4 gives 02 01 00 00. A size above
// 8 would shift a 64-bit value by 64 or more, so callers here pass only 4 and 8.
void append_le(std::vector<uint8_t>& out, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Byte-wise search; an empty needle counts as found in any non-empty hay.
bool contains(const std::vector<uint8_t>& hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Reads a container and removes the temporary archive it left, keeping its bytes.
struct Read {
    bool ok = false;
    rezui::SfxPayload payload;
    // The temporary archive's bytes, captured before the file is deleted; empty when read_sfx left
    // no temporary file.
    std::vector<uint8_t> archive;
};
// The copy is deleted whether read_sfx succeeded or not, so a later read in the same test never
// meets an earlier copy; a refused read leaves temp_archive empty, which callers check on their
// own.
Read read(const std::wstring& path) {
    Read r;
    r.ok = rezui::read_sfx(path, r.payload);
    if (!r.payload.temp_archive.empty()) {
        r.archive = bytes_of(r.payload.temp_archive);
        DeleteFileW(r.payload.temp_archive.c_str());
    }
    return r;
}

// A stand-in runner and an archive; only their bytes matter to the container.
struct SfxFiles {
    // Declared first: the three path members below are built from dir, and members initialize in
    // declaration order.
    ScratchDir dir{L"sfx"};
    std::wstring host = dir / L"Hobbleton.exe";
    std::wstring rez = dir / L"data.rez";
    std::wstring out = dir / L"setup.exe";
    std::vector<uint8_t> host_bytes = bytes("MZ stand-in runner \x01\x02\x03");
    std::vector<uint8_t> rez_bytes = bytes("RZ archive bytes \xff\x00\x7f");
    // Both inputs exist on disk before any test body runs; a test that changes host_bytes must
    // write it again, as the round-trip test does.
    SfxFiles() {
        write_bytes(host, host_bytes);
        write_bytes(rez, rez_bytes);
    }
};

}  // namespace

TEST(SfxContainer, EscapesEveryNonAsciiAndControlByte) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xe4\xb8\xad", "\\u4E2D"},                      // U+4E2D
        {"\xf0\x9f\x98\x80", "\\uD83D\\uDE00"},           // U+1F600 as a surrogate pair
        {"a\tb", "a\\u0009b"},
        {"say \"hi\" \\ ok", "say \\\"hi\\\" \\\\ ok"},
        {"\xc3\xa9", "\\u00E9"},
        {"x\xe4\xb8", "x\xe4\\u00B8"},  // cut-off sequence: lead byte kept, the rest goes on
        {"\x80", "\\u0080"},                               // stray continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(rezui::sfx_json_escape(c.in), c.out) << c.in;
}

TEST(SfxContainer, ParserIsLenientAboutKeysAndStopsAtWhatItCannotRead) {
    rezui::SfxConfig c;
    rezui::parse_sfx_config(R"({"MODE":"installer","title":"\u4E2D\uD83D\uDE00\n","CreateShortcut":True})", c);
    EXPECT_EQ(c.mode, "installer");
    EXPECT_EQ(c.title, "\xe4\xb8\xad\xf0\x9f\x98\x80\n");
    EXPECT_FALSE(c.create_shortcut);  // only the exact text true counts

    rezui::SfxConfig d;
    rezui::parse_sfx_config(R"({ "Mode" : "installer", "Title":"A", "title":"B", "Other":"x"})", d);
    EXPECT_EQ(d.mode, "installer");
    EXPECT_EQ(d.title, "B");      // a later duplicate wins
    EXPECT_TRUE(d.create_shortcut);  // absent key: the caller's value stays

    rezui::SfxConfig e;
    rezui::parse_sfx_config(R"({"Readme":"r" ,"Intro":"never"})", e);
    EXPECT_EQ(e.readme, "r");
    EXPECT_EQ(e.intro, "");  // space before the comma ends the reading

    std::string out;
    size_t pos = 0;
    // An unterminated string returns false yet leaves out holding what was read, trailing
    // backslash included.
    EXPECT_FALSE(rezui::sfx_json_read_string("\"abc\\", pos, out));  // unterminated
    EXPECT_EQ(out, "abc\\");
    pos = 0;
    // Blanks around the word are skipped: in "  false  }" the word sits at 2..6 and pos ends on
    // the brace at 9, ready for the next token.
    EXPECT_TRUE(rezui::sfx_json_read_bare("  false  }", pos, out));
    EXPECT_EQ(out, "false");
    EXPECT_EQ(pos, 9u);
}

TEST(SfxContainer, BuiltProgramReadsBackWithEverySetting) {
    SfxFiles f;
    rezui::SfxConfig in;
    in.title = "\xe6\xb5\x8b\xe8\xaf\x95 \"Demo\"\t\xf0\x9f\x98\x80";
    in.description = "line1\r\nline2 \\ end";
    in.default_path = "D:\\Games\\Demo";
    in.image_base64 = "iVBORw0KGgo=";
    in.icon_base64 = "AAAB";
    in.create_shortcut = false;
    in.shortcut_target = "bin\\demo.exe";
    in.mode = "installer";
    in.intro = "intro";
    in.license = "license";
    in.readme = "readme";
    in.run_program = "setup\\go.exe";
    // A runner whose own data holds the marker is still read from the appended one.
    append(f.host_bytes, rezui::sfx_marker() + "junk");
    write_bytes(f.host, f.host_bytes);

    std::wstring error;
    // build_sfx returns 1 on success and fills the wide error text on failure, shown here in
    // UTF-8.
    ASSERT_EQ(rezui::build_sfx(f.host, f.rez, f.out, in, error), 1) << rez::to_utf8(error);
    const std::vector<uint8_t> written = bytes_of(f.out);
    ASSERT_GT(written.size(), f.host_bytes.size());
    // The runner, marker-laden data included, is copied unchanged to the start of the output, and
    // the container follows it.
    EXPECT_TRUE(std::equal(f.host_bytes.begin(), f.host_bytes.end(), written.begin()));
    // Nothing is left beside the output.
    EXPECT_EQ(qvltest::folder_names(f.dir.path()), (std::vector<std::wstring>{L"Hobbleton.exe", L"data.rez", L"setup.exe"}));

    Read r = read(f.out);
    ASSERT_TRUE(r.ok);
    // The temporary copy's name carries the id of the process that read it.
    EXPECT_NE(r.payload.temp_archive.find(L"rez_sfx_" + std::to_wstring(GetCurrentProcessId()) + L".rez"),
              std::wstring::npos);
    // archive_size is the stored length and must equal the number of archive bytes written out.
    EXPECT_EQ(r.payload.archive_size, f.rez_bytes.size());
    EXPECT_EQ(r.archive, f.rez_bytes);
    const rezui::SfxConfig& c = r.payload.config;
    EXPECT_EQ(c.title, in.title);
    EXPECT_EQ(c.description, in.description);
    EXPECT_EQ(c.default_path, in.default_path);
    EXPECT_EQ(c.image_base64, in.image_base64);
    EXPECT_EQ(c.icon_base64, in.icon_base64);
    EXPECT_FALSE(c.create_shortcut);
    EXPECT_EQ(c.shortcut_target, in.shortcut_target);
    EXPECT_EQ(c.mode, "installer");
    EXPECT_EQ(c.intro, in.intro);
    EXPECT_EQ(c.license, in.license);
    EXPECT_EQ(c.readme, in.readme);
    EXPECT_EQ(c.run_program, in.run_program);

    // Any mode other than the exact "installer" is written as "sfx".
    in.mode = "Installer";
    ASSERT_EQ(rezui::build_sfx(f.host, f.rez, f.out, in, error), 1);
    EXPECT_EQ(read(f.out).payload.config.mode, "sfx");
}

// The legacy layout is the runner, the legacy marker, an eight-byte little-endian length and the
// archive. It carries no settings, so every field comes back as a default-constructed SfxConfig
// has it, and the mode reads "sfx".
TEST(SfxContainer, OlderLayoutGivesTheCallersSettingsAndItsArchive) {
    SfxFiles f;
    std::vector<uint8_t> file = f.host_bytes;
    append(file, rezui::sfx_legacy_marker());
    append_le(file, f.rez_bytes.size(), 8);
    file.insert(file.end(), f.rez_bytes.begin(), f.rez_bytes.end());
    write_bytes(f.out, file);

    Read r = read(f.out);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.archive, f.rez_bytes);
    EXPECT_EQ(r.payload.archive_size, f.rez_bytes.size());
    const rezui::SfxConfig defaults;
    EXPECT_EQ(r.payload.config.title, defaults.title);
    EXPECT_EQ(r.payload.config.description, defaults.description);
    EXPECT_TRUE(r.payload.config.create_shortcut);
    EXPECT_EQ(r.payload.config.mode, "sfx");
}

TEST(SfxContainer, StoredLengthsThatDoNotFitAreRefused) {
    SfxFiles f;
    // Runner, legacy marker, eight-byte length n, then the four bytes of "tail": only n = 4 fits
    // exactly.
    auto legacy = [&](uint64_t n) {
        std::vector<uint8_t> file = f.host_bytes;
        append(file, rezui::sfx_legacy_marker());
        append_le(file, n, 8);
        append(file, "tail");
        return file;
    };
    // Runner, marker, header length l, the two-byte header "{}", archive length a, then "tail":
    // current(2, 4) is the only call here whose lengths fit.
    auto current = [&](uint32_t l, uint32_t a) {
        std::vector<uint8_t> file = f.host_bytes;
        append(file, rezui::sfx_marker());
        append_le(file, l, 4);
        append(file, "{}");
        append_le(file, a, 4);
        append(file, "tail");
        return file;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        // A length so large that offset + length wraps round to a small number.
        {"legacy, wrapping length", legacy(0xFFFFFFFFFFFFFFFFull - 20)},
        {"legacy, one byte too long", legacy(5)},
        {"legacy, empty archive", legacy(0)},
        {"header past the end", current(0xFFFFFFF0u, 4)},
        {"header above 16 MiB", current(16u * 1024 * 1024 + 1, 4)},
        {"archive one byte too long", current(2, 5)},
        {"empty archive", current(2, 0)},
        {"too short", bytes("MZ")},
    };
    // Its folder is listed after every case below and must stay empty.
    qvltest::PrivateTemp temp(L"sfx_lengths");
    for (const auto& c : cases) {
        write_bytes(f.out, c.file);
        Read r = read(f.out);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.payload.temp_archive.empty()) << c.what;
        // Refused before anything is written: no temporary archive, not even a part of one.
        EXPECT_EQ(qvltest::folder_names(temp.dir.path()), std::vector<std::wstring>{}) << c.what;
    }
    // The last byte in reach is still taken.
    write_bytes(f.out, legacy(4));
    // legacy(4) ends the archive on the file's last byte, which the reader still accepts.
    EXPECT_EQ(read(f.out).archive, bytes("tail"));
    write_bytes(f.out, current(2, 4));
    EXPECT_EQ(read(f.out).archive, bytes("tail"));
}

TEST(SfxContainer, BareProgramsAreNoSelfExtractors) {
    const std::wstring dir = rez::exe_directory();
    int checked = 0;
    // Both names are looked up beside the test executable; a missing one is skipped.
    for (const wchar_t* name : {L"Quarvel.exe", L"Hobbleton.exe"}) {
        const std::wstring path = dir + L"\\" + name;
        if (!rez::file_exists(path)) continue;  // the runner arrives with its own branch
        ++checked;
        const std::vector<uint8_t> program = bytes_of(path);
        ASSERT_FALSE(program.empty());
        // Neither marker may appear anywhere in a shipped program, and reading the program as a
        // container must fail.
        EXPECT_FALSE(contains(program, rezui::sfx_marker())) << rez::to_utf8(name);
        EXPECT_FALSE(contains(program, rezui::sfx_legacy_marker())) << rez::to_utf8(name);
        Read r = read(path);
        EXPECT_FALSE(r.ok) << rez::to_utf8(name);
    }
    // At least one program must have been checked, or the loop proved nothing.
    EXPECT_GE(checked, 1) << "Quarvel.exe is built beside the tests";
}

TEST(SfxContainer, FailedBuildKeepsTheOldOutputAndNeverWritesOverItsInputs) {
    SfxFiles f;
    const std::vector<uint8_t> old_output = bytes("old self-extractor");
    write_bytes(f.out, old_output);
    ScratchDir empty_dir(L"sfx_empty");
    // A separate scratch folder keeps empty.rez out of f.dir, whose exact listing each case
    // checks.
    const std::wstring empty_rez = empty_dir / L"empty.rez";
    write_bytes(empty_rez, {});
    rezui::SfxConfig huge;
    // A 16 MiB readme alone pushes the settings header past its 16 MiB limit.
    huge.readme.assign(16u * 1024 * 1024, 'x');
    const rezui::SfxConfig plain;

    // Each case fails before touching the output: an empty archive, an oversized header, a missing
    // archive, or an output path that names the runner or, through a non-existing "sub\.." and
    // other letter case, the archive itself.
    const struct {
        const char* what;
        std::wstring rez, output;
        const rezui::SfxConfig* config;
        std::wstring error;
    } cases[] = {
        {"empty archive", empty_rez, f.out, &plain, L"REZ 文件为空，无法生成自解压程序"},
        {"header too large", f.rez, f.out, &huge,
         L"自解压配置数据过大（背景图或介绍/许可文本超过 16MB），请更换较小的背景图"},
        {"missing archive", f.dir / L"none.rez", f.out, &plain,
         L"无法读取 REZ 文件（" + rez::system_error_text(ERROR_FILE_NOT_FOUND) + L"）: " + f.dir / L"none.rez"},
        {"output is the runner", f.rez, f.host, &plain, L"输出程序不能是宿主程序本身"},
        {"output is the archive", f.rez, f.dir / L"sub\\..\\DATA.REZ", &plain, L"输出程序不能是 REZ 资源包本身"},
    };
    for (const auto& c : cases) {
        std::wstring error;
        // A failed build returns 0. The checks below find the old output, both inputs and the
        // folder listing unchanged, so no partial or temporary file is left beside them.
        EXPECT_EQ(rezui::build_sfx(f.host, c.rez, c.output, *c.config, error), 0) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(bytes_of(f.out), old_output) << c.what;
        EXPECT_EQ(bytes_of(f.host), f.host_bytes) << c.what;
        EXPECT_EQ(bytes_of(f.rez), f.rez_bytes) << c.what;
        EXPECT_EQ(qvltest::folder_names(f.dir.path()),
                  (std::vector<std::wstring>{L"Hobbleton.exe", L"data.rez", L"setup.exe"}))
            << c.what;
    }
}

// The program is copied a chunk at a time, however small the chunks: it reads back whole, the
// progress counts its bytes, a stop in either pass ends the build there, and a marker in the
// archive (where a reader would take it for the container's) fails the check even when it
// lies across two chunks. Whatever ends a build early leaves the old program and no
// temporary file or note.
TEST(SfxContainer, ChunkedBuildCountsItsBytesStopsBetweenChunksAndChecksWhatItWrote) {
    // Restores the default chunk size (0) when the test ends, even after a failed assertion, so
    // later tests copy with the default.
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    const std::string marker = rezui::sfx_marker();
    const struct {
        const char* what;
        size_t chunk;
        std::string archive;
        int stop_at;  // 0 never, 1 while writing, 2 while checking
        std::wstring error;
    } cases[] = {
        {"default chunk", 0, "RZ archive bytes", 0, L""},
        {"one byte", 1, "RZ archive bytes", 0, L""},
        {"seven bytes", 7, std::string(100, 'z'), 0, L""},
        {"stopped writing", 7, std::string(100, 'z'), 1, rezui::kSfxBuildStopped},
        {"stopped checking", 7, std::string(100, 'z'), 2, rezui::kSfxBuildStopped},
        {"marker in the archive", 0, "RZ " + marker + " bytes", 0, L"生成的自解压数据验证失败"},
        {"marker across chunks", 5, "RZ " + marker + " bytes", 0, L"生成的自解压数据验证失败"},
        {"marker at the end", 3, "RZ" + marker, 0, L"生成的自解压数据验证失败"},
    };
    qvltest::PrivateTemp temp(L"sfx_chunks");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SfxFiles f;
        write_bytes(f.rez, bytes(c.archive));
        const std::vector<uint8_t> old_output = bytes("old self-extractor");
        write_bytes(f.out, old_output);
        rez::set_job_chunk_bytes(c.chunk);
        uint64_t last_done = 0, total = 0, calls = 0;
        bool checked = false, steady = true;
        // Returning false asks the build to stop. With stop_at 1 the first call, made while
        // writing, refuses; with stop_at 2 the first call of the checking pass refuses.
        const rezui::SfxBuildProgress progress = [&](uint64_t done, uint64_t all, bool checking) {
            ++calls;
            // The read-back pass counts from zero again, so the count is reset when checking first
            // turns true.
            if (checking && !checked) last_done = 0;
            // Within each pass done must rise on every call and never pass all. all must stay the
            // same across calls, and once checking is true it must never fall back to false.
            steady = steady && done > last_done && done <= all && (total == 0 || all == total) && checking >= checked;
            last_done = done;
            total = all;
            checked = checking;
            return c.stop_at == 0 || (c.stop_at == 1 ? false : !checking);
        };
        std::wstring error;
        const int built = rezui::build_sfx(f.host, f.rez, f.out, rezui::SfxConfig(), error, progress);
        EXPECT_EQ(built, c.error.empty() ? 1 : 0);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(steady);
        if (c.error.empty()) {
            // total counts the bytes of the whole output, runner and header included, not only the
            // archive.
            EXPECT_EQ(total, bytes_of(f.out).size());
            EXPECT_EQ(last_done, total);  // the read-back went to the end
            EXPECT_TRUE(checked);
            EXPECT_EQ(read(f.out).archive, bytes(c.archive));
            // With 7-byte chunks and total T, the read-back alone makes at least T/7 calls; with
            // the default chunk only two calls are required.
            EXPECT_GE(calls, c.chunk ? total / c.chunk : 2u);  // the read-back alone takes that many
        } else {
            EXPECT_EQ(bytes_of(f.out), old_output);
        }
        // A stop while writing ends the build at the first report, so the callback ran exactly
        // once.
        EXPECT_TRUE(c.stop_at != 1 || calls == 1u);
        // A stop while checking comes before the read-back reaches the end.
        EXPECT_TRUE(c.stop_at != 2 || (checked && last_done < total));
        EXPECT_EQ(qvltest::folder_names(f.dir.path()),
                  (std::vector<std::wstring>{L"Hobbleton.exe", L"data.rez", L"setup.exe"}));
        // No temporary file survives any case, whether it succeeded, failed or was stopped.
        EXPECT_EQ(temp.names(), std::vector<std::wstring>{});
    }
}

TEST(SfxContainer, HeaderPathsMustStayInsideTheExtractionFolder) {
    ScratchDir dest(L"sfx_inside");
    // Refused: an empty name, ".", any ".." step, drive, rooted or UNC paths, a step made only of
    // dots and spaces, "...", and a name with a colon.
    const struct {
        std::string relative;
        bool inside;
    } cases[] = {
        {"bin\\demo.exe", true}, {"bin/demo.exe", true},    {"demo.exe", true},
        {"", false},             {"..\\evil.exe", false},   {"bin\\..\\..\\evil.exe", false},
        {"C:\\Windows\\x.exe", false}, {"\\x.exe", false},  {"/x.exe", false},
        {"\\\\server\\share\\x.exe", false}, {"bin\\. .\\x.exe", false}, {"...\\x.exe", false},
        {".", false},            {"a:b.exe", false},
    };
    for (const auto& c : cases) {
        // Returns the joined path when relative stays inside dest, otherwise an empty string.
        const std::wstring got = rezui::sfx_path_inside(dest.path(), c.relative);
        if (c.inside) {
            std::wstring rel = rez::from_utf8(c.relative);
            // Forward slashes in the accepted cases come back as backslashes.
            for (wchar_t& ch : rel)
                if (ch == L'/') ch = L'\\';
            EXPECT_EQ(got, dest.path() + L"\\" + rel) << c.relative;
        } else {
            EXPECT_EQ(got, L"") << c.relative;
        }
    }

    // The shortcut points at a named file only when it exists inside the folder.
    ASSERT_TRUE(CreateDirectoryW((dest / L"bin").c_str(), nullptr));
    ASSERT_TRUE(qvltest::write_text(dest / L"bin\\demo.exe", "x"));
    rezui::SfxConfig config;
    std::wstring target, work;
    // Each of these falls back to the folder itself, as both target and working folder: no name, a
    // folder, a file that does not exist, a path outside, and an absolute path.
    for (const char* named : {"", "bin", "missing.exe", "..\\x.exe", "C:\\windows\\notepad.exe"}) {
        config.shortcut_target = named;
        rezui::sfx_shortcut_target(dest.path(), config, target, work);
        EXPECT_EQ(target, dest.path()) << named;
        EXPECT_EQ(work, dest.path()) << named;
    }
    config.shortcut_target = "bin\\demo.exe";
    // An existing file inside becomes the target, and its own folder becomes the working folder.
    rezui::sfx_shortcut_target(dest.path(), config, target, work);
    EXPECT_EQ(target, dest / L"bin\\demo.exe");
    EXPECT_EQ(work, dest / L"bin");
}

TEST(SfxContainer, ShortcutNamesAreFileNames) {
    // Characters that file names cannot hold, and the tab, become '_', trailing spaces go, and a
    // blank title falls back to a fixed name. "x\"*<>?\\|\ty" turns its eight such characters into
    // eight underscores.
    const struct {
        std::string title;
        std::wstring name;
    } cases[] = {
        {"a/b:c ", L"a_b_c"},
        {"   ", L"解压目录"},
        {"", L"解压目录"},
        {"x\"*<>?\\|\ty", L"x________y"},
        {"\xe6\xb8\xb8\xe6\x88\x8f Demo", L"游戏 Demo"},
    };
    for (const auto& c : cases) EXPECT_EQ(rezui::sfx_shortcut_name(c.title), c.name) << c.title;
}

// Writes a self-extractor into QVL_SFX_OUT for sfx_reader.py, which reads it knowing only the
// layout; the settings here are the ones the script expects. Skipped when QVL_SFX_OUT is not
// set.
TEST(SfxPeerOutput, WritesAContainerForTheIndependentReader) {
    const char* out = std::getenv("QVL_SFX_OUT");
    // GTEST_SKIP ends the test here, and it is reported as skipped, not passed.
    if (!out || !*out) GTEST_SKIP() << "QVL_SFX_OUT not set";
    const std::wstring dir = qvltest::host_to_windows(out);
    const std::wstring runner = dir + L"\\runner.exe", rez = dir + L"\\data.rez", output = dir + L"\\setup.exe";
    // The bare main program stands in for the runner: any program will do.
    ASSERT_TRUE(CopyFileW((rez::exe_directory() + L"\\Quarvel.exe").c_str(), runner.c_str(), FALSE));
    std::vector<uint8_t> archive;
    // The 70000 bytes hold i*7 cut to one byte; since 7 and 256 share no factor, the pattern runs
    // through all 256 values and repeats every 256 bytes.
    for (int i = 0; i < 70000; ++i) archive.push_back(static_cast<uint8_t>(i * 7));
    write_bytes(rez, archive);

    rezui::SfxConfig c;
    c.title = "测试 \"Demo\"\t😀";
    c.description = "第一行\r\n第二行 \\ 完";
    c.default_path = "D:\\Games\\演示";
    c.image_base64 = "iVBORw0KGgo=";
    c.create_shortcut = false;
    c.shortcut_target = "bin\\demo.exe";
    c.mode = "installer";
    c.intro = "欢迎";
    c.readme = "自述";
    c.run_program = "setup\\go.exe";
    std::wstring error;
    // EXPECT rather than ASSERT: the test ends here either way, and a failure still shows the
    // error text.
    EXPECT_EQ(rezui::build_sfx(runner, rez, output, c, error), 1) << rez::to_utf8(error);
}

// A self-extractor built from an archive named engine.rez (the game's own archive's name,
// whose layout differs) and from one of another name: the copy the reader writes out under a
// temporary name is read in the layout of the archive it copies, and extracts whole, through
// the extraction that the runner and the self-extract window share.
TEST(SfxContainer, AnArchiveNamedEngineRezExtractsFromItsSelfExtractor) {
    // Both names go through the same steps, so any difference comes from the name alone.
    for (const wchar_t* name : {L"engine.rez", L"data.rez"}) {
        SCOPED_TRACE(rez::to_utf8(name));
        SfxFiles f;
        const std::wstring src = f.dir / L"src";
        ASSERT_TRUE(CreateDirectoryW(src.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((src + L"\\maps").c_str(), nullptr));
        ASSERT_TRUE(qvltest::write_text(src + L"\\maps\\one.txt", "one"));
        ASSERT_TRUE(qvltest::write_text(src + L"\\two.txt", "two"));
        const std::wstring archive = f.dir / name;
        rez::PackPlan plan;
        std::wstring error;
        // Packs the maps folder and two.txt; the later check expects maps/one.txt and two.txt, so
        // the folder keeps its name in the archive.
        ASSERT_TRUE(rez::pack_sources({src + L"\\maps", src + L"\\two.txt"}, archive, rez::PlaceRule::own_file(), rez::PackOptions{},
                                      rez::PackControl{}, plan, error))
            << rez::to_utf8(error);
        rezui::SfxConfig config;
        // No shortcut is asked for, so the run leaves nothing on the desktop.
        config.create_shortcut = false;
        ASSERT_EQ(rezui::build_sfx(f.host, archive, f.out, config, error), 1) << rez::to_utf8(error);

        rezui::SfxPayload payload;
        ASSERT_TRUE(rezui::read_sfx(f.out, payload));
        const std::wstring dest = f.dir / L"out";
        // The temporary copy that read_sfx wrote is what gets extracted, using the settings read
        // from the header.
        const rezui::SfxExtractResult result = rezui::sfx_extract(payload.temp_archive, dest, payload.config, nullptr);
        // The copy is deleted before any expectation is checked, so a failure still leaves no copy
        // behind.
        DeleteFileW(payload.temp_archive.c_str());
        EXPECT_TRUE(result.ok) << rez::to_utf8(result.error);
        // files_below maps relative paths, with forward slashes, to file contents. The map must
        // match exactly, so no extra file may have been written.
        EXPECT_EQ(qvltest::files_below(dest),
                  (std::map<std::string, std::string>{{"maps/one.txt", "one"}, {"two.txt", "two"}}));
    }
}
