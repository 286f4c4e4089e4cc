// The packing cases every road that makes an archive from files on disk runs (the packer
// itself, the pack dialog's job, the wizard's job, the pack drop): two sources of one name, a
// file over the format's limit (a sparse file), a folder nested too deep, a read-only target,
// a stop inside a large file and many small files. Each road is a function that packs the
// sources into the target and, when asked, stops once its progress names a file and has
// moved inside it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/job_chunk.h"
#include "archive/member_extract.h"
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

inline void expect_forward(const RoadRun& run) {
    for (size_t i = 1; i < run.percents.size(); ++i)
        EXPECT_GE(run.percents[i], run.percents[i - 1]) << "step " << i;
}

// Runs every case on the road, for each format given.
inline void run_pack_cases(const Road& road, const std::vector<int>& formats, const std::wstring& tag) {
    qvltest::ScratchDir dir(tag);
    struct ChunkReset {
        ~ChunkReset() { rez::set_job_chunk_bytes(0); }
    } reset;
    for (int format : formats) {
        SCOPED_TRACE(rez::to_utf8(format_ext(format)));
        const std::wstring f = std::to_wstring(format);
        const std::wstring ext = std::wstring(L".") + format_ext(format);

        // Two sources of one name, files and folders: each kept, the later numbered.
        {
            const std::wstring src = dir / (L"twins" + f);
            for (const wchar_t* sub : {L"", L"\\a", L"\\b", L"\\x", L"\\y", L"\\x\\data", L"\\y\\data"})
                CreateDirectoryW((src + sub).c_str(), nullptr);
            put(src + L"\\a\\readme.txt", "first");
            put(src + L"\\b\\readme.txt", "second");
            put(src + L"\\x\\data\\f.txt", "1");
            put(src + L"\\y\\data\\f.txt", "2");
            const RoadRun run = road({src + L"\\a\\readme.txt", src + L"\\b\\readme.txt", src + L"\\x\\data",
                                      src + L"\\y\\data"},
                                     src + L"\\out" + ext, format, L"");
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            expect_forward(run);
            EXPECT_EQ(archive_files(src + L"\\out" + ext, src + L"\\back"),
                      (std::map<std::string, std::string>{{"readme.txt", "first"},
                                                          {"readme (2).txt", "second"},
                                                          {"data/f.txt", "1"},
                                                          {"data (2)/f.txt", "2"}}));
        }
        // A file over the format's limit (7z has none): refused before a byte is written.
        if (format != 2) {
            const std::wstring src = dir / (L"limit" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            put(src + L"\\small.txt", "s");
            ASSERT_TRUE(qvltest::make_sized_file(src + L"\\huge.bin", (uint64_t{1} << 32) + 1));
            const RoadRun run = road({src}, dir / (L"limit" + f + ext), format, L"");
            EXPECT_FALSE(run.ok);
            EXPECT_NE(run.error.find(L"4 GiB"), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_FALSE(qvltest::path_exists(dir / (L"limit" + f + ext)));
        }
        // A folder nested deeper than any reader opens: refused, with the reason.
        {
            std::wstring deep = dir / (L"deep" + f);
            const std::wstring top = deep;
            CreateDirectoryW(deep.c_str(), nullptr);
            for (size_t i = 0; i < rez::kMaxTreeDepth + 2; ++i) {
                deep += L"\\d";
                ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << i;
            }
            put(deep + L"\\f.txt", "deep");
            const std::wstring target = dir / (L"deep" + f + ext);
            const RoadRun run = road({top}, target, format, L"");
            EXPECT_FALSE(run.ok);
            EXPECT_NE(run.error.find(L"文件夹嵌套超过"), std::wstring::npos) << rez::to_utf8(run.error);
            EXPECT_FALSE(qvltest::path_exists(target));
        }
        // A read-only target: refused, the user's file as it was.
        {
            const std::wstring src = dir / (L"ro" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            put(src + L"\\a.txt", "a");
            const std::wstring target = dir / (L"ro" + f + ext);
            put(target, "the user's own");
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
            const RoadRun run = road({src}, target, format, L"");
            EXPECT_FALSE(run.ok);
            EXPECT_FALSE(run.error.empty());
            EXPECT_EQ(qvltest::read_text(target), "the user's own");
            SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        // A stop inside a large file: no archive, nothing left beside it.
        {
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
            const RoadRun run = road({src}, out + L"\\x" + ext, format, L"large.bin");
            rez::set_job_chunk_bytes(0);
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.error, L"操作已取消");
            expect_forward(run);
            ASSERT_FALSE(run.percents.empty());
            EXPECT_LT(run.percents.back(), 100);
            EXPECT_EQ(qvltest::folder_names(out), std::vector<std::wstring>{});
        }
        // Many small files: all in, the bar forward to its end.
        {
            const std::wstring src = dir / (L"many" + f);
            CreateDirectoryW(src.c_str(), nullptr);
            for (int i = 0; i < 2000; ++i) put(src + L"\\f" + std::to_wstring(i) + L".txt", std::to_string(i));
            const std::wstring target = dir / (L"many" + f + ext);
            const RoadRun run = road({src}, target, format, L"");
            ASSERT_TRUE(run.ok) << rez::to_utf8(run.error);
            expect_forward(run);
            ASSERT_FALSE(run.percents.empty());
            EXPECT_EQ(run.percents.back(), 100);
            const auto files = archive_files(target, dir / (L"many_back" + f));
            EXPECT_EQ(files.size(), 2000u);
            EXPECT_EQ(files.count("many" + rez::to_utf8(f) + "/f1999.txt"), 1u);
        }
    }
}

}  // namespace packcases
