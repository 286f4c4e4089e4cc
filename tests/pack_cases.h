// The packing cases every road that makes an archive from files on disk runs (the packer
// itself, which the pack drop calls with its items as they are, the pack dialog's job, the
// wizard's job, 压缩单文件): two sources of one name, a file over the format's limit (a sparse
// file), a folder nested too deep, links and loops, files named like devices, a file growing
// while it is read, a read-only target, a stop inside a large file and many small files. A
// REZ runs them twice, the second time with every target named engine.rez (the name the
// game's own archive has, whose layout differs): the archive must open and extract under that
// name. Each road is a function that packs the sources into the target and, when asked, stops
// once its progress names a file and has moved inside it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/extract/extract_names.h"
#include "archive/job_chunk.h"
#include "archive/extract/member_extract.h"
#include "archive/pack/packer.h"
#include "archive/util.h"
#include "test_support.h"

namespace packcases {

// 0 REZ, 1 ZIP, 2 7z.
inline const wchar_t* format_ext(int format) { return format == 1 ? L"zip" : format == 2 ? L"7z" : L"rez"; }

struct RoadRun {
    bool ok = false;
    std::wstring error;
    std::vector<int> percents;  // as the road showed them, in order
};

// Packs sources into target (its extension the format's); a non-empty stop_in names the file
// inside which the road is to stop the pack through its own stop.
using Road = std::function<RoadRun(const std::vector<std::wstring>& sources, const std::wstring& target, int format,
                                   const std::wstring& stop_in)>;

inline void put(const std::wstring& path, const std::string& text) { ASSERT_TRUE(qvltest::write_text(path, text)); }

inline std::map<std::string, std::string> archive_files(const std::wstring& archive, const std::wstring& out) {
    std::wstring err;
    EXPECT_TRUE(rez::extract_archive_to_dir(archive, out, err, {}, {})) << rez::to_utf8(err);
    return qvltest::files_below(out);
}

// The fixture folder holding links (link_fixtures.sh) and what it holds of its own, as an
// archive holds it below prefix.
inline std::wstring links_source() {
    const std::wstring src = qvltest::fixture(L"links\\src");
    const DWORD loop = GetFileAttributesW((src + L"\\loop").c_str());
    EXPECT_TRUE(loop != INVALID_FILE_ATTRIBUTES && (loop & FILE_ATTRIBUTE_REPARSE_POINT)) << "made by link_fixtures";
    return src;
}
inline std::map<std::string, std::string> linked_folder_files(const std::string& prefix) {
    return {{prefix + "src/real.txt", "real"}, {prefix + "src/sub/in.txt", "in"}};
}

// The fixture folder of files named as Windows names devices or trims names (made on the
// Linux side by odd_name_fixtures.sh), with each file's bytes; src holds them all.
inline std::wstring odd_names_dir(const wchar_t* sub) { return qvltest::fixture(std::wstring(L"odd_names\\") + sub); }
inline const std::vector<std::pair<std::wstring, std::string>>& odd_names() {
    static const std::vector<std::pair<std::wstring, std::string>> names{
        {L"NUL", "seventeen bytes!!"}, {L"aux.txt", "aux"}, {L"com1.log", "com1"}, {L"CON", "con"},
        {L"CONIN$", "conin"},         {L"trail.", "dot"},  {L"trail ", "space"},  {L"ok.txt", "ok"}};
    return names;
}
// The bytes of each file an archive holds, in order: which name the extraction gave a file
// named like a device is not at issue here, that its own bytes are in the archive is.
inline std::vector<std::string> contents_of(const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : files) out.push_back(bytes);
    std::sort(out.begin(), out.end());
    return out;
}
inline std::vector<std::string> odd_contents(const std::vector<std::wstring>& names) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : odd_names())
        if (std::find(names.begin(), names.end(), name) != names.end()) out.push_back(bytes);
    std::sort(out.begin(), out.end());
    return out;
}
// The one name in the fixture that no Windows path reaches.
constexpr const wchar_t* kUnreachableName = L"lt<gt>.txt";

// A file that grows while the packer reads the files: each chunk read appends a piece to it,
// up to a bound. Set for the scope of one run.
struct GrowingFile {
    static constexpr size_t kStart = 4096, kPiece = 1024, kPieces = 64;
    static inline std::wstring path;
    static inline std::atomic<size_t> left{0};
    static inline size_t start_size = kStart;  // what it held when the run began
    static void step(uint64_t) {
        if (left.load() == 0) return;
        --left;
        const std::string piece(kPiece, 'h');
        rez::FileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD wrote = 0;
        if (file) WriteFile(file.get(), piece.data(), static_cast<DWORD>(piece.size()), &wrote, nullptr);
    }
    // Starts as start holds (kStart bytes of 'g' when empty).
    explicit GrowingFile(const std::wstring& at, const std::string& start = {}) {
        path = at;
        put(at, start.empty() ? std::string(kStart, 'g') : start);
        start_size = start.empty() ? kStart : start.size();
        left = kPieces;
        rez::set_job_chunk_bytes(1024);
        rez::set_chunk_step_hook(&step);
    }
    ~GrowingFile() {
        rez::set_chunk_step_hook(nullptr);
        rez::set_job_chunk_bytes(0);
        left = 0;
    }
};

// What a run that met the growing file ends with: packed as read (the archive's bytes those
// of the file when it was opened: of its start, as long as it was then) or refused naming it.
inline void expect_grown_as_read(const RoadRun& run, const std::wstring& grown, const std::string& stored) {
    if (!run.ok) {
        EXPECT_NE(run.error.find(L"grow.txt"), std::wstring::npos) << rez::to_utf8(run.error);
        return;
    }
    const std::string now = qvltest::read_text(grown);
    EXPECT_GE(stored.size(), GrowingFile::start_size);
    EXPECT_EQ(now.substr(0, stored.size()), stored) << "stored " << stored.size() << " of " << now.size();
}

// The bar's positions, for a failure's message.
inline std::string percents_text(const RoadRun& run) {
    std::string text = "bar:";
    for (int p : run.percents) text += " " + std::to_string(p);
    return text;
}

inline void expect_forward(const RoadRun& run) {
    for (size_t i = 1; i < run.percents.size(); ++i)
        EXPECT_GE(run.percents[i], run.percents[i - 1]) << "step " << i;
}

// One run of the table: a format, for a REZ whether every target is named engine.rez, and
// which part of the table: the many small files, whose run is the longest, or the rest.
struct PackCase {
    int format;
    bool engine_named;
    bool many_files = false;
};
// The runs of the given formats, each in its two parts: a REZ runs twice.
inline std::vector<PackCase> pack_cases_of(const std::vector<int>& formats) {
    std::vector<PackCase> cases;
    for (int format : formats)
        for (bool engine_named : {false, true}) {
            if (engine_named && format != 0) continue;
            cases.push_back({format, engine_named, false});
            cases.push_back({format, engine_named, true});
        }
    return cases;
}
// A readable name for a run, for a table whose runs are test cases of their own.
inline std::string pack_case_name(const PackCase& c) {
    const char* names[] = {"Rez", "Zip", "SevenZip"};
    return std::string(names[c.format]) + (c.engine_named ? "NamedEngine" : "") + (c.many_files ? "ManySmallFiles" : "");
}

// Runs every case on the road for one format (a REZ target named engine.rez when asked). A
// road that packs one file alone (one_file) runs the cases one file can meet, each with that
// file as its source.
inline void run_pack_cases_for(const Road& road, const PackCase& run_of, const std::wstring& tag, bool one_file = false) {
    qvltest::ScratchDir dir(tag);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    {
        const int format = run_of.format;
        const bool engine_named = run_of.engine_named;
        const bool table = !run_of.many_files;  // every case but the many small files
        SCOPED_TRACE(rez::to_utf8(format_ext(format)) + (engine_named ? " named engine.rez" : ""));
        const std::wstring f = std::to_wstring(format) + (engine_named ? L"e" : L"");
        const std::wstring ext = std::wstring(L".") + format_ext(format);
        // The target of a case: named after the case, or engine.rez in a folder so named.
        const auto target_of = [&](const std::wstring& base) {
            if (!engine_named) return base + ext;
            CreateDirectoryW((base + L"_to").c_str(), nullptr);
            return base + L"_to\\engine.rez";
        };

        // Two sources of one name, files and folders: each kept, the later numbered.
        if (table && !one_file) {
            const std::wstring src = dir / (L"twins" + f);
            for (const wchar_t* sub : {L"", L"\\a", L"\\b", L"\\x", L"\\y", L"\\x\\data", L"\\y\\data"})
                CreateDirectoryW((src + sub).c_str(), nullptr);
            put(src + L"\\a\\readme.txt", "first");
            put(src + L"\\b\\readme.txt", "second");
            put(src + L"\\x\\data\\f.txt", "1");
            put(src + L"\\y\\data\\f.txt", "2");
            const RoadRun run = road({src + L"\\a\\readme.txt", src + L"\\b\\readme.txt", src + L"\\x\\data",
                                      src + L"\\y\\data"},
                                     target_of(src + L"\\out"), format, L"");
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            expect_forward(run);
            EXPECT_EQ(archive_files(target_of(src + L"\\out"), src + L"\\back"),
                      (std::map<std::string, std::string>{{"readme.txt", "first"},
                                                          {"readme (2).txt", "second"},
                                                          {"data/f.txt", "1"},
                                                          {"data (2)/f.txt", "2"}}));
        }
        // A file over the format's limit (7z has none): refused before a byte is written.
        if (table && format != 2) {
            const std::wstring src = dir / (L"limit" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            put(src + L"\\small.txt", "s");
            ASSERT_TRUE(qvltest::make_sized_file(src + L"\\huge.bin", (uint64_t{1} << 32) + 1));
            const std::wstring target = target_of(dir / (L"limit" + f));
            const RoadRun run = road({one_file ? src + L"\\huge.bin" : src}, target, format, L"");
            EXPECT_FALSE(run.ok);
            EXPECT_NE(run.error.find(L"4 GiB"), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_FALSE(qvltest::path_exists(target));
        }
        // A folder nested deeper than any reader opens: refused, with the reason.
        if (table && !one_file) {
            std::wstring deep = dir / (L"deep" + f);
            const std::wstring top = deep;
            CreateDirectoryW(deep.c_str(), nullptr);
            for (size_t i = 0; i < rez::kMaxTreeDepth + 2; ++i) {
                deep += L"\\d";
                ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << i;
            }
            put(deep + L"\\f.txt", "deep");
            const std::wstring target = target_of(dir / (L"deep" + f));
            const RoadRun run = road({top}, target, format, L"");
            EXPECT_FALSE(run.ok);
            EXPECT_NE(run.error.find(L"文件夹嵌套超过"), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_FALSE(qvltest::path_exists(target));
        }
        // Links in a folder (to a folder and a file elsewhere, to the folder itself, to its
        // parent) are left out: the folder's own files are taken, once each.
        if (table && !one_file) {
            const std::wstring src = links_source();
            const std::wstring target = dir / (L"links" + f + ext);
            const RoadRun run = road({src}, target, format, L"");
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            EXPECT_EQ(archive_files(target, dir / (L"links_back" + f)), linked_folder_files(""));
        }
        // Files named as Windows names devices, or ending in a dot or a space: each packed with
        // its own bytes, found in a folder and handed over by name (a road of one file takes a
        // few of them, one at a time).
        if (table && !one_file) {
            const std::wstring target = target_of(dir / (L"odd" + f));
            const std::vector<std::wstring> named{L"NUL", L"aux.txt", L"CONIN$", L"trail.", L"trail "};
            std::vector<std::wstring> sources{odd_names_dir(L"src")};
            for (const std::wstring& name : named) sources.push_back(odd_names_dir(L"src") + L"\\" + name);
            const RoadRun run = road(sources, target, format, L"");
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            const auto files = archive_files(target, dir / (L"odd_back" + f));
            std::vector<std::wstring> all;
            for (const auto& [name, bytes] : odd_names()) all.push_back(name);
            std::vector<std::string> expected = odd_contents(all), by_name = odd_contents(named);
            expected.insert(expected.end(), by_name.begin(), by_name.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(contents_of(files), expected);
        } else if (table) {
            for (const wchar_t* name : {L"NUL", L"CON", L"trail."}) {
                SCOPED_TRACE(rez::to_utf8(name));
                const std::wstring target = target_of(dir / (L"odd_" + std::to_wstring(name[0]) + f));
                const RoadRun run = road({odd_names_dir(L"src") + L"\\" + name}, target, format, L"");
                ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
                EXPECT_EQ(contents_of(archive_files(target, dir / (L"odd_back_" + std::to_wstring(name[0]) + f))),
                          odd_contents({name}));
            }
        }
        // A name no Windows path reaches: refused before anything is written, named with the
        // reason the system gave.
        if (table) {
            const std::wstring bad = odd_names_dir(L"bad");
            const std::wstring target = target_of(dir / (L"unreachable" + f));
            const RoadRun run = road({one_file ? bad + L"\\" + kUnreachableName : bad}, target, format, L"");
            EXPECT_FALSE(run.ok);
            EXPECT_NE(run.error.find(kUnreachableName), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_NE(run.error.find(L"文件名无效"), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_FALSE(qvltest::path_exists(target));
        }
        // A file that grows while the files are read: packed as read, or refused by name.
        if (table) {
            const std::wstring src = dir / (L"grow" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            {
                const std::vector<uint8_t> first(64 * 1024, 0x41);
                ASSERT_TRUE(qvltest::write_bytes(src + L"\\a_first.bin", first.data(), first.size()));
            }
            put(src + L"\\z_after.txt", "after");
            const std::wstring target = target_of(dir / (L"grow" + f));
            RoadRun run;
            {
                GrowingFile growing(src + L"\\grow.txt");
                run = road({one_file ? src + L"\\grow.txt" : src}, target, format, L"");
            }
            std::map<std::string, std::string> files;
            if (run.ok) files = archive_files(target, dir / (L"grow_back" + f));
            const std::string prefix = one_file ? "" : "grow" + rez::to_utf8(f) + "/";
            expect_grown_as_read(run, src + L"\\grow.txt", files[prefix + "grow.txt"]);
            if (run.ok && !one_file) {
                EXPECT_EQ(files[prefix + "a_first.bin"], std::string(64 * 1024, 'A'));
                EXPECT_EQ(files[prefix + "z_after.txt"], "after");
                EXPECT_EQ(files.size(), 3u);
            }
            if (!run.ok) EXPECT_FALSE(qvltest::path_exists(target));
        }
        // A read-only target: refused, the user's file as it was (a road that chose its name
        // free may instead take the next free one, whose layout the archive then has; never
        // the user's file).
        if (table) {
            const std::wstring src = dir / (L"ro" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            put(src + L"\\a.txt", "a");
            const std::wstring target = target_of(dir / (L"ro" + f));
            put(target, "the user's own");
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
            const RoadRun run = road({one_file ? src + L"\\a.txt" : src}, target, format, L"");
            if (run.ok) {
                // The pack dialog numbers its names from 1 ("pack (1).rez"), the other roads from 2.
                const size_t cut = target.rfind(L'\\');
                std::wstring next =
                    target.substr(0, cut + 1) + rez::numbered_file_name(target.substr(cut + 1), rez::kFirstCopyNumber);
                if (!qvltest::path_exists(next))
                    next = target.substr(0, cut + 1) + rez::numbered_file_name(target.substr(cut + 1), rez::kFirstFreeNumber);
                EXPECT_EQ(archive_files(next, src + L"\\back").size(), 1u);
            } else {
                EXPECT_FALSE(run.error.empty());
            }
            EXPECT_EQ(qvltest::read_text(target), "the user's own");
            SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        // A stop inside a large file: no archive, nothing left beside it.
        if (table) {
            const std::wstring src = dir / (L"stop" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            put(src + L"\\z_after.txt", "after");
            {
                const std::vector<uint8_t> bytes(size_t{16} << 20, 0x5A);
                ASSERT_TRUE(qvltest::write_bytes(src + L"\\large.bin", bytes.data(), bytes.size()));
            }
            const std::wstring out = dir / (L"stopped" + f);
            CreateDirectoryW(out.c_str(), nullptr);
            rez::set_job_chunk_bytes(256);
            const RoadRun run =
                road({one_file ? src + L"\\large.bin" : src}, engine_named ? out + L"\\engine.rez" : out + L"\\x" + ext, format, L"large.bin");
            rez::set_job_chunk_bytes(0);
            EXPECT_FALSE(run.ok) << percents_text(run);
            EXPECT_EQ(run.error, L"操作已取消");
            expect_forward(run);
            ASSERT_FALSE(run.percents.empty());
            EXPECT_LT(run.percents.back(), 100);
            EXPECT_EQ(qvltest::folder_names(out), std::vector<std::wstring>{});
        }
        // Many small files (a folder many_file_fixtures.sh made): all in, the bar forward to its end.
        if (!table && !one_file) {
            const std::wstring src = qvltest::fixture(L"many_files\\many");
            ASSERT_TRUE(qvltest::path_exists(src + L"\\f1999.txt"));
            const std::wstring target = target_of(dir / (L"many" + f));
            const RoadRun run = road({src}, target, format, L"");
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            expect_forward(run);
            ASSERT_FALSE(run.percents.empty());
            EXPECT_EQ(run.percents.back(), 100);
            const auto files = archive_files(target, dir / (L"many_back" + f));
            EXPECT_EQ(files.size(), 2000u);
            EXPECT_EQ(files.count("many/f1999.txt"), 1u);
        }
    }
}

// Runs every case on the road, for each format given.
inline void run_pack_cases(const Road& road, const std::vector<int>& formats, const std::wstring& tag,
                           bool one_file = false) {
    for (const PackCase& c : pack_cases_of(formats))
        if (!one_file || !c.many_files) run_pack_cases_for(road, c, tag, one_file);
}

// ---- the same cases on the roads that read one file the user names ------------------------

// What a road took of one file: ok with the bytes it read, else what it told the user.
struct ReadRun {
    bool ok = false;
    std::wstring error;
    std::string bytes;
};
// Reads the file at path as the road does (the self-extractor's inputs, the local copy).
using ReadRoad = std::function<ReadRun(const std::wstring& path)>;

// The bytes of a fixture file as the system holds them, read here by its verbatim path.
inline std::string fixture_bytes(const std::wstring& path) {
    rez::FileHandle file(CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (file && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
    EXPECT_TRUE(static_cast<bool>(file)) << rez::to_utf8(path);
    return bytes;
}

// What a read road is handed: the files named like devices or trimmed as they are (src), or,
// for a road that takes only REZ archives (rez), each such name holding a REZ archive of one
// file, whose bytes the road must take whole. grow_start is what the growing file starts as
// (for rez, an archive the road takes).
struct ReadBodies {
    const wchar_t* folder = L"src";
    const wchar_t* link = L"ok_link.txt";  // in odd_names\links: a link to the folder's ok.txt
    std::string grow_start;
};
inline ReadBodies rez_read_bodies(const std::string& an_archive) { return {L"rez", L"ok_link.rez", an_archive}; }

// Runs the cases one file can meet on the road: a file named as Windows names devices, or
// ending in a dot or a space, gives its own bytes; a link to a file named by the user gives
// the bytes of the file it leads to (the file the user picked, as the system shows it); the
// name no Windows path reaches is refused, named with the reason; a file that grows while it
// is read gives the bytes as read.
// A road that takes long over each file runs them in two parts, each a case of its own
// (part 0: the first five names; part 1: the other names, the link, the unreachable name and
// the growing file); part -1 runs them all.
constexpr int kReadCaseParts = 2;
inline void run_read_cases(const ReadRoad& road, const std::wstring& tag, const ReadBodies& bodies = {},
                           int part = -1) {
    const bool text = std::wstring(bodies.folder) == L"src";
    const bool first = part != 1, second = part != 0;
    size_t index = 0;
    for (const auto& [name, bytes] : odd_names()) {
        if (!(index++ < 5 ? first : second)) continue;
        SCOPED_TRACE(rez::to_utf8(name));
        const std::wstring path = odd_names_dir(bodies.folder) + L"\\" + name;
        const ReadRun run = road(path);
        ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
        EXPECT_EQ(run.bytes, text ? bytes : fixture_bytes(path));
    }
    if (!second) return;
    {
        SCOPED_TRACE("link");
        const ReadRun run = road(odd_names_dir(L"links") + L"\\" + bodies.link);
        ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
        EXPECT_EQ(run.bytes, text ? std::string("ok") : fixture_bytes(odd_names_dir(bodies.folder) + L"\\ok.txt"));
    }
    {
        const ReadRun run = road(odd_names_dir(L"bad") + L"\\" + kUnreachableName);
        EXPECT_FALSE(run.ok);
        EXPECT_NE(run.error.find(kUnreachableName), std::wstring::npos) << rez::to_utf8(run.error);
        EXPECT_NE(run.error.find(L"文件名无效"), std::wstring::npos) << rez::to_utf8(run.error);
    }
    {
        qvltest::ScratchDir dir(tag);
        const std::wstring grown = dir / L"grow.txt";
        ReadRun run;
        {
            GrowingFile growing(grown, bodies.grow_start);
            run = road(grown);
        }
        RoadRun told;
        told.ok = run.ok;
        told.error = run.error;
        expect_grown_as_read(told, grown, run.bytes);
    }
}

// ---- the same cases on the roads that add to an archive the user has ----------------------

// Adds sources into the archive folder destination ("\\"-separated, "" for the root) of the
// archive at path, as the road does it; ok false with what the road told the user. With stop
// the road's own stop is given once its bar shows it inside the work (error "操作已取消" when
// the road then says it stopped).
struct AddRoad {
    const char* name;
    std::vector<int> formats;
    bool folders;       // takes folders (else files only)
    bool destinations;  // the user picks the archive folder (else the items go to the root)
    bool several;       // takes several items at once
    std::function<RoadRun(const std::vector<std::wstring>& sources, const std::wstring& archive,
                          const std::wstring& destination, bool stop)>
        add;
};

// A folder chain levels deep below top ("\\d" each), holding f.txt at its bottom.
inline void make_chain(const std::wstring& top, size_t levels, const wchar_t* name) {
    std::wstring at = top;
    ASSERT_TRUE(CreateDirectoryW(at.c_str(), nullptr));
    for (size_t i = 1; i < levels; ++i) {
        at += std::wstring(L"\\") + name;
        ASSERT_TRUE(CreateDirectoryW(at.c_str(), nullptr)) << i;
    }
    put(at + L"\\f.txt", "f");
}

// The add cases come in four parts, each run on its own (a road's formats and parts are the
// cases of its table): the first takes what the walk meets (depth, links, names, a growing
// file, a file over the limit), the second many small files, the third the names an addition
// gives (twins, a folder named as a file), the fourth how a refused or stopped addition ends
// (a read-only archive, a stop).
constexpr int kAddCaseParts = 4;

// Runs one part of the add cases on the road, for one of its formats: the archive the user
// has holds keep.txt and a chain of 40 folders "c" (the destination of a road that lets the
// user pick one); a refused add leaves it byte for byte as it was.
inline void run_add_cases(const AddRoad& road, int format, int part, const std::wstring& tag) {
    SCOPED_TRACE(road.name);
    SCOPED_TRACE(rez::to_utf8(format_ext(format)) + " part " + std::to_string(part + 1));
    const bool first = part == 0, second = part == 1, third = part == 2, fourth = part == 3;
    qvltest::ScratchDir dir(tag);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    const std::wstring base = dir / L"base";
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    put(base + L"\\keep.txt", "kept");
    make_chain(base + L"\\c", 40, L"c");
    std::wstring forty;
    for (int i = 0; i < 40; ++i) forty += forty.empty() ? L"c" : L"\\c";
    std::string forty_files = rez::to_utf8(forty);
    for (char& c : forty_files)
        if (c == '\\') c = '/';
    const std::map<std::string, std::string> held{{"keep.txt", "kept"}, {forty_files + "/f.txt", "f"}};
    int round = 0;
    // A fresh archive of the format for each case, holding what held lists (and more at its root).
    auto fresh = [&](int format, const std::vector<std::wstring>& more = {}) {
        const std::wstring archive = dir / (L"a" + std::to_wstring(++round) + L"." + format_ext(format));
        rez::PackOptions options;
        options.format = format == 1 ? rez::PackFormat::zip : format == 2 ? rez::PackFormat::sevenzip : rez::PackFormat::rez;
        rez::PackPlan plan;
        std::wstring err;
        std::vector<std::wstring> sources{base + L"\\keep.txt", base + L"\\c"};
        sources.insert(sources.end(), more.begin(), more.end());
        EXPECT_TRUE(rez::pack_sources(sources, archive, rez::PlaceRule::own_file(), options, {}, plan, err)) << rez::to_utf8(err);
        return archive;
    };
    auto with = [](std::map<std::string, std::string> files, const std::map<std::string, std::string>& more) {
        files.insert(more.begin(), more.end());
        return files;
    };
    {
        const std::wstring f = std::to_wstring(format);
        // A folder too deep for where it goes: 100 levels into the folder 40 deep (135 levels
        // where the items go to the root), refused before anything is written.
        if (first && road.folders) {
            const std::wstring deep = dir / (L"deep" + f);
            make_chain(deep, road.destinations ? 100 : 135, L"d");
            const std::wstring archive = fresh(format);
            const std::vector<uint8_t> before = qvltest::bytes_of(archive);
            const RoadRun run = road.add({deep}, archive, road.destinations ? forty : L"", false);
            EXPECT_FALSE(run.ok);
            EXPECT_NE(run.error.find(L"文件夹嵌套超过 127 层"), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_EQ(qvltest::bytes_of(archive), before);
        }
        // Links and loops in a folder are left out.
        if (first && road.folders) {
            const std::wstring archive = fresh(format);
            const RoadRun run = road.add({links_source()}, archive, L"", false);
            EXPECT_TRUE(run.ok) << rez::to_utf8(run.error);
            EXPECT_EQ(archive_files(archive, dir / (L"links_back" + f)), with(held, linked_folder_files("")));
        }
        // Files named as Windows names devices, or ending in a dot or a space: each added with
        // its own bytes (a road of one file at a time adds a few of them, one after another).
        if (first) {
            std::vector<std::wstring> names;
            const std::wstring archive = fresh(format);
            if (road.folders || road.several) {
                for (const auto& [name, bytes] : odd_names()) names.push_back(name);
                std::vector<std::wstring> sources;
                for (const std::wstring& name : names) sources.push_back(odd_names_dir(L"src") + L"\\" + name);
                if (road.folders) sources = {odd_names_dir(L"src")};
                const RoadRun run = road.add(sources, archive, L"", false);
                ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            } else {
                for (const wchar_t* name : {L"NUL", L"CON", L"trail."}) {
                    names.push_back(name);
                    const RoadRun run = road.add({odd_names_dir(L"src") + L"\\" + name}, archive, L"", false);
                    ASSERT_TRUE(run.ok) << rez::to_utf8(name) << ": " << rez::to_utf8(run.error);
                }
            }
            std::vector<std::string> expected = odd_contents(names);
            expected.insert(expected.end(), {"kept", "f"});
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(contents_of(archive_files(archive, dir / (L"odd_back" + f))), expected);
        }
        // A name no Windows path reaches: refused with the reason, the archive as it was.
        if (first) {
            const std::wstring bad = odd_names_dir(L"bad");
            const std::wstring archive = fresh(format);
            const std::vector<uint8_t> before = qvltest::bytes_of(archive);
            const RoadRun run = road.add({road.folders ? bad : bad + L"\\" + kUnreachableName}, archive, L"", false);
            EXPECT_FALSE(run.ok);
            EXPECT_NE(run.error.find(kUnreachableName), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_NE(run.error.find(L"文件名无效"), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_EQ(qvltest::bytes_of(archive), before);
        }
        // A file that grows while it is read: added as read, or refused by name.
        if (first) {
            const std::wstring src = dir / (L"grow" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            const std::wstring archive = fresh(format);
            RoadRun run;
            {
                GrowingFile growing(src + L"\\grow.txt");
                run = road.add({road.folders ? src : src + L"\\grow.txt"}, archive, L"", false);
            }
            std::map<std::string, std::string> files = archive_files(archive, dir / (L"grow_back" + f));
            const std::string key = road.folders ? "grow" + rez::to_utf8(f) + "/grow.txt" : "grow.txt";
            if (run.ok) {
                expect_grown_as_read(run, src + L"\\grow.txt", files[key]);
            } else {
                expect_grown_as_read(run, src + L"\\grow.txt", "");
                EXPECT_EQ(files.count(key), 0u);
            }
        }
        // A file over what the format holds (7z has no limit): refused, nothing written.
        if (first && format != 2) {
            const std::wstring src = dir / (L"limit" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            put(src + L"\\small.txt", "s");
            ASSERT_TRUE(qvltest::make_sized_file(src + L"\\huge.bin", (uint64_t{1} << 32) + 1));
            const std::wstring archive = fresh(format);
            const std::vector<uint8_t> before = qvltest::bytes_of(archive);
            const RoadRun run = road.add({road.folders ? src : src + L"\\huge.bin"}, archive, L"", false);
            EXPECT_FALSE(run.ok);
            EXPECT_FALSE(run.error.empty());
            EXPECT_EQ(qvltest::bytes_of(archive), before);
        }
        // Many small files: all in, beside what the archive held.
        if (second && (road.folders || road.several)) {
            const std::wstring src = dir / (L"many" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            std::vector<std::wstring> files;
            for (int i = 0; i < 2000; ++i) {
                files.push_back(src + L"\\f" + std::to_wstring(i) + L".txt");
                put(files.back(), std::to_string(i));
            }
            const std::wstring archive = fresh(format);
            const RoadRun run = road.add(road.folders ? std::vector<std::wstring>{src} : files, archive, L"", false);
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            const auto got = archive_files(archive, dir / (L"many_back" + f));
            const std::string prefix = road.folders ? "many" + rez::to_utf8(f) + "/" : "";
            EXPECT_EQ(got.size(), 2002u);
            EXPECT_EQ(got.count(prefix + "f1999.txt"), 1u);
            EXPECT_EQ(got.count("keep.txt"), 1u);
        }
        // Two sources of one name from different folders, files and folders: both kept, the
        // later numbered past the names the archive holds (it holds "readme (2).txt" and
        // "data (2)", which stay as they were); a source named as a file the archive holds
        // takes that file's place; one named as an entry of the other kind (the file "c" beside
        // the folder "c", the folder "keep.txt" beside the file) is numbered. A drop led by a
        // folder takes the folders alone.
        if (third && road.several) {
            const std::wstring src = dir / (L"twins" + f);
            for (const wchar_t* sub : {L"", L"\\a", L"\\b", L"\\c", L"\\x", L"\\y", L"\\x\\data", L"\\y\\data",
                                       L"\\held", L"\\held\\data (2)", L"\\d", L"\\e", L"\\e\\keep.txt"})
                CreateDirectoryW((src + sub).c_str(), nullptr);
            put(src + L"\\a\\readme.txt", "first");
            put(src + L"\\b\\readme.txt", "second");
            put(src + L"\\c\\keep.txt", "new");
            put(src + L"\\x\\data\\f.txt", "1");
            put(src + L"\\y\\data\\f.txt", "2");
            put(src + L"\\held\\readme (2).txt", "held");
            put(src + L"\\held\\data (2)\\old.txt", "old");
            put(src + L"\\d\\c", "file c");
            put(src + L"\\e\\keep.txt\\k.txt", "k");
            const std::vector<std::wstring> also{src + L"\\held\\readme (2).txt", src + L"\\held\\data (2)"};
            const std::map<std::string, std::string> kept =
                with(held, {{"readme (2).txt", "held"}, {"data (2)/old.txt", "old"}});
            const std::map<std::string, std::string> folder_twins{{"data/f.txt", "1"}, {"data (3)/f.txt", "2"}};
            std::vector<std::wstring> sources{src + L"\\a\\readme.txt", src + L"\\b\\readme.txt", src + L"\\c\\keep.txt",
                                              src + L"\\d\\c"};
            if (road.folders) sources.insert(sources.end(), {src + L"\\x\\data", src + L"\\y\\data"});
            const std::wstring archive = fresh(format, also);
            const RoadRun run = road.add(sources, archive, L"", false);
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            std::map<std::string, std::string> expected =
                with(kept, {{"readme.txt", "first"}, {"readme (3).txt", "second"}, {"c (2)", "file c"}});
            expected["keep.txt"] = "new";
            if (road.folders) expected = with(expected, folder_twins);
            EXPECT_EQ(archive_files(archive, dir / (L"twins_back" + f)), expected);
            if (road.folders) {
                const std::wstring folders_only = fresh(format, also);
                const RoadRun folders_run =
                    road.add({src + L"\\x\\data", src + L"\\y\\data", src + L"\\e\\keep.txt"}, folders_only, L"", false);
                ASSERT_TRUE(folders_run.ok) << rez::to_utf8(folders_run.error);
                EXPECT_EQ(archive_files(folders_only, dir / (L"twin_folders_back" + f)),
                          with(with(kept, folder_twins), {{"keep.txt (2)/k.txt", "k"}}));
            }
        }
        // A folder named as a file the archive holds is numbered, not set beside it (the roads
        // that take several items meet this among the twins above).
        if (third && road.folders && !road.several) {
            const std::wstring src = dir / (L"kind" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            CreateDirectoryW((src + L"\\keep.txt").c_str(), nullptr);
            put(src + L"\\keep.txt\\k.txt", "k");
            const std::wstring archive = fresh(format);
            const RoadRun run = road.add({src + L"\\keep.txt"}, archive, L"", false);
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            EXPECT_EQ(archive_files(archive, dir / (L"kind_back" + f)), with(held, {{"keep.txt (2)/k.txt", "k"}}));
        }
        // A read-only archive: refused with the cause, the file as it was.
        if (fourth) {
            const std::wstring src = dir / (L"ro" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            put(src + L"\\new.txt", "new");
            const std::wstring archive = fresh(format);
            const std::vector<uint8_t> before = qvltest::bytes_of(archive);
            ASSERT_TRUE(SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_READONLY));
            const RoadRun run = road.add({road.folders ? src : src + L"\\new.txt"}, archive, L"", false);
            EXPECT_FALSE(run.ok);
            EXPECT_NE(run.error.find(L"只读"), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_EQ(qvltest::bytes_of(archive), before);
            SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        // A stop inside a large file: the archive byte for byte as it was, the stop told. The
        // file is many small steps long, so that the stop lands inside it on a fast machine too.
        if (fourth) {
            const std::wstring src = dir / (L"stop" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            ASSERT_TRUE(qvltest::make_sized_file(src + L"\\large.bin", uint64_t{128} << 20));
            const std::wstring archive = fresh(format);
            const std::vector<uint8_t> before = qvltest::bytes_of(archive);
            const std::vector<std::wstring> beside = qvltest::folder_names(dir.path());
            rez::set_job_chunk_bytes(128);
            const RoadRun run = road.add({road.folders ? src : src + L"\\large.bin"}, archive, L"", true);
            rez::set_job_chunk_bytes(0);
            EXPECT_FALSE(run.ok) << percents_text(run);
            EXPECT_EQ(run.error, rez::kPackStopped) << rez::to_utf8(run.error);
            EXPECT_EQ(qvltest::bytes_of(archive), before);
            EXPECT_EQ(qvltest::folder_names(dir.path()), beside) << "nothing left beside the archive";
        }
    }
}

}  // namespace packcases
