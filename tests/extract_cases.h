// The one table of extraction cases (tests/extract_cases.txt) and what every road shares to
// drive it: the archive of a case in each format that can hold it (ZIP and 7z made by the
// peer tools at build time, REZ made here from the file layout alone), the target folder as
// the user had it before the run, and the check of what the run wrote and said. Each road
// (a window, a drag, a program) only runs the extraction as the user does and reports what
// it told; the table decides what had to happen.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "archive/job_chunk.h"
#include "archive/rez_test_util.h"
#include "archive/util.h"
#include "test_support.h"

namespace qvltest {

struct ExtractCase {
    std::string name;
    std::vector<std::string> formats;                         // "rez", "zip", "7z"
    std::vector<std::pair<std::string, std::string>> members;  // path ('/' between folders), bytes
    std::map<std::string, std::string> user, expect, flat;    // path below the target -> bytes
    std::vector<std::string> read_only;
    std::vector<std::string> says;
    bool fails = false;
    bool full_disk = false;  // the target lies on a nearly full disk
    bool stop = false;       // the road's stop is clicked inside the first big member
    // Files another program creates below the target while the first big member is written,
    // after the plan found their names free.
    std::map<std::string, std::string> appears;
};

inline std::vector<std::string> split_on(const std::string& text, char sep) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

inline const std::vector<ExtractCase>& extract_cases() {
    static const std::vector<ExtractCase> all = [] {
        std::vector<ExtractCase> cases;
        for (const std::string& line : split_on(read_text(fixture(L"extract_cases\\extract_cases.txt")), '\n')) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> f = split_on(line, '\t');
            f.resize(3);
            const std::string& kind = f[0];
            if (kind == "case") {
                cases.push_back({});
                cases.back().name = f[1];
                for (const std::string& format : split_on(f[2], ' '))
                    if (!format.empty()) cases.back().formats.push_back(format);
                continue;
            }
            if (cases.empty()) continue;
            ExtractCase& c = cases.back();
            if (kind == "member") c.members.push_back({f[1], f[2]});
            if (kind == "big") c.members.push_back({f[1], std::string(std::stoul(f[2]) * 1024, 'z')});
            if (kind == "full") c.full_disk = true;
            if (kind == "stop") c.stop = true;
            if (kind == "user") c.user[f[1]] = f[2];
            if (kind == "readonly") c.read_only.push_back(f[1]);
            if (kind == "expect") c.expect[f[1]] = f[2];
            if (kind == "bigexpect") c.expect[f[1]] = std::string(std::stoul(f[2]) * 1024, 'z');
            if (kind == "appears") c.appears[f[1]] = f[2];
            if (kind == "flat") c.flat[f[1]] = f[2];
            if (kind == "fails") c.fails = true;
            if (kind == "says") c.says.push_back(f[1]);
        }
        return cases;
    }();
    return all;
}

// ---- the REZ of a case, from the file layout ---------------------------------------------

// Every file gets an id beginning with these digits, so that one search by id finds all.
constexpr uint32_t kCaseIdBase = 9000001;

struct RezNode {
    std::string name;
    bool folder = false;
    std::string data;
    std::vector<std::unique_ptr<RezNode>> children;
};

inline size_t rez_block_size(const RezNode& dir) {
    size_t n = 0;
    for (const auto& c : dir.children)
        n += c->folder ? reztest::dir_record(0, 0, c->name).size() : reztest::file_record(0, 0, 0, 0, c->name).size();
    return n;
}

// Lays the blocks of dir and below out from pos on (dir's own first), scrambled in place.
inline void rez_blocks(const RezNode& dir, uint32_t pos, std::map<uint32_t, reztest::Bytes>& blocks,
                       const std::map<const RezNode*, std::pair<uint32_t, uint32_t>>& data_at, uint32_t& next_free,
                       uint32_t& id) {
    reztest::Bytes block;
    std::vector<std::pair<const RezNode*, uint32_t>> below;
    for (const auto& c : dir.children) {
        if (c->folder) {
            const uint32_t size = static_cast<uint32_t>(rez_block_size(*c));
            block = reztest::cat({block, reztest::dir_record(next_free, size, c->name)});
            below.push_back({c.get(), next_free});
            next_free += size;
        } else {
            const auto at = data_at.at(c.get());
            block = reztest::cat({block, reztest::file_record(at.first, at.second, id++, 0, c->name)});
        }
    }
    blocks[pos] = reztest::scramble(block, pos);
    for (const auto& [child, at] : below) rez_blocks(*child, at, blocks, data_at, next_free, id);
}

// A REZ holding the case's members in their order, each name whole (no type split off).
inline void make_case_rez(const ExtractCase& c, const std::wstring& path) {
    RezNode root;
    root.folder = true;
    std::vector<const RezNode*> files;
    for (const auto& [member, data] : c.members) {
        std::vector<std::string> parts = split_on(member, '/');
        RezNode* dir = &root;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            RezNode* found = nullptr;
            for (auto& child : dir->children)
                if (child->folder && child->name == parts[i]) found = child.get();
            if (!found) {
                dir->children.push_back(std::make_unique<RezNode>());
                found = dir->children.back().get();
                found->name = parts[i];
                found->folder = true;
            }
            dir = found;
        }
        dir->children.push_back(std::make_unique<RezNode>());
        dir->children.back()->name = parts.back();
        dir->children.back()->data = data;
        files.push_back(dir->children.back().get());
    }
    reztest::Bytes payload;
    std::map<const RezNode*, std::pair<uint32_t, uint32_t>> data_at;
    for (const RezNode* f : files) {
        data_at[f] = {static_cast<uint32_t>(168 + payload.size()), static_cast<uint32_t>(f->data.size())};
        payload.insert(payload.end(), f->data.begin(), f->data.end());
    }
    const uint32_t root_pos = static_cast<uint32_t>(168 + payload.size());
    const uint32_t root_len = static_cast<uint32_t>(rez_block_size(root));
    std::map<uint32_t, reztest::Bytes> blocks;
    uint32_t next_free = root_pos + root_len, id = kCaseIdBase;
    rez_blocks(root, root_pos, blocks, data_at, next_free, id);
    // Appended in place: a large member is not copied again for each block.
    reztest::Bytes all = reztest::header(root_pos, root_len);
    all.insert(all.end(), payload.begin(), payload.end());
    for (const auto& [pos, block] : blocks) all.insert(all.end(), block.begin(), block.end());
    reztest::write(path, all);
}

// The case's archive in format: the fixture for ZIP and 7z, a REZ made in folder.
inline std::wstring case_archive(const ExtractCase& c, const std::string& format, const std::wstring& folder) {
    const std::wstring name = rez::from_utf8(c.name);
    if (format != "rez") return fixture(L"extract_cases\\" + name + L"." + rez::from_utf8(format));
    const std::wstring path = folder + L"\\" + name + L".rez";
    make_case_rez(c, path);
    return path;
}

inline std::wstring windows_path(const std::string& path) {
    std::wstring p = rez::from_utf8(path);
    for (wchar_t& ch : p)
        if (ch == L'/') ch = L'\\';
    return p;
}

// The target as the user had it: their own files there, read-only where the case says.
inline void prepare_target(const ExtractCase& c, const std::wstring& target) {
    CreateDirectoryW(target.c_str(), nullptr);
    for (const auto& [path, data] : c.user) ASSERT_TRUE(write_text(target + L"\\" + windows_path(path), data));
    for (const std::string& path : c.read_only)
        ASSERT_TRUE(SetFileAttributesW((target + L"\\" + windows_path(path)).c_str(), FILE_ATTRIBUTE_READONLY));
}

// Takes the read-only mark off again, so that the folder can be removed.
inline void release_target(const ExtractCase& c, const std::wstring& target) {
    for (const std::string& path : c.read_only)
        SetFileAttributesW((target + L"\\" + windows_path(path)).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What a road told of its run: its words (boxes, log, status) and whether it called the run
// done, a failure, or stopped.
struct RoadTold {
    std::wstring words;
    bool done = false;
    bool failure = false;
    bool stopped = false;
};

// A member is being written in pieces right now: a temporary file beside its name in target
// holds part of it. A stop clicked then lands inside the member.
inline bool writing_a_member(const std::wstring& target) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((target + L"\\*.tmp_qvl_*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool writing = false;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (fd.nFileSizeLow != 0 || fd.nFileSizeHigh != 0))
            writing = true;
    } while (!writing && FindNextFileW(find, &fd));
    FindClose(find);
    return writing;
}

// Every member kept with its own bytes under the name the table gives, the user's files as
// they were, and the run told as it went.
// Files listed in before (a shared folder such as the desktop holds them) are left out.
inline void check_case(const ExtractCase& c, const std::wstring& target, const RoadTold& told, bool flat = false,
                       const std::map<std::string, std::string>& before = {}) {
    std::map<std::string, std::string> got = files_below(target);
    for (const auto& [path, data] : before) {
        const auto it = got.find(path);
        if (it != got.end() && it->second == data) got.erase(it);
    }
    // Large files are shown by their size and head.
    auto shown = [](const std::map<std::string, std::string>& files) {
        std::string text;
        for (const auto& [path, data] : files)
            text += "  " + path + ": " + (data.size() <= 64 ? data : data.substr(0, 16) + "... (" + std::to_string(data.size()) + " bytes)") + "\n";
        return text;
    };
    const std::map<std::string, std::string>& want = flat ? c.flat : c.expect;
    EXPECT_TRUE(got == want) << "written:\n" << shown(got) << "expected:\n" << shown(want) << "told:\n" << rez::to_utf8(told.words);
    // A road names the file the user asked for, never the temporary one it wrote beside it.
    EXPECT_EQ(told.words.find(L"tmp_qvl"), std::wstring::npos) << rez::to_utf8(told.words);
    if (c.fails) {
        EXPECT_FALSE(told.done) << "a failed run told as done: " << rez::to_utf8(told.words);
        EXPECT_TRUE(told.failure) << "a failed run not told as failed: " << rez::to_utf8(told.words);
    } else {
        EXPECT_FALSE(told.failure) << rez::to_utf8(told.words);
    }
    if (c.stop) {
        EXPECT_FALSE(told.done) << "a stopped run told as done: " << rez::to_utf8(told.words);
        EXPECT_TRUE(told.stopped) << "a stopped run not told as stopped: " << rez::to_utf8(told.words);
    }
    for (const std::string& say : c.says) {
        std::wstring text = rez::from_utf8(say);
        const size_t at = text.find(L"<target>");
        if (at != std::wstring::npos) text.replace(at, 8, target);
        EXPECT_NE(told.words.find(text), std::wstring::npos) << "not said: " << say << "\nsaid: " << rez::to_utf8(told.words);
    }
}

// The text a road shows when it calls a run done.
inline bool said_done(const std::wstring& text) {
    return text.find(L"解压完成") != std::wstring::npos || text.find(L"解包完成") != std::wstring::npos;
}

// The text a road shows when it calls a run stopped.
inline bool said_stopped(const std::wstring& text) {
    for (const wchar_t* word : {L"已停止", L"已终止", L"已取消"})
        if (text.find(word) != std::wstring::npos) return true;
    return false;
}

// The case as a road meets it that writes into a new folder of its own: the user's files,
// which cannot be there, left out of what it starts with and of what it ends with.
inline ExtractCase in_a_new_folder(ExtractCase c) {
    for (const auto& [path, data] : c.user) {
        for (auto* outcome : {&c.expect, &c.flat}) {
            const auto it = outcome->find(path);
            if (it != outcome->end() && it->second == data) outcome->erase(it);
        }
    }
    c.user.clear();
    c.read_only.clear();
    return c;
}

// The formats of the table. A road that reads them all is driven as one test case per format
// and half of the table, so that no test case runs long; the case's name ends in both
// ("zip_2of2").
inline const std::vector<std::string> kCaseFormats = {"rez", "zip", "7z"};
constexpr int kCaseParts = 2;
using FormatPart = std::tuple<std::string, int>;

inline auto every_format_part() {
    return ::testing::Combine(::testing::ValuesIn(kCaseFormats), ::testing::Range(0, kCaseParts));
}

inline std::string format_part_name(const ::testing::TestParamInfo<FormatPart>& info) {
    return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param) + 1) + "of" +
           std::to_string(kCaseParts);
}

// Another program at work in the target while a run writes: at the first step between two
// chunks of the first big member written beside its name, it creates the case's appearing
// files, once.
class AppearingFiles {
public:
    AppearingFiles(const ExtractCase& c, const std::wstring& target) {
        if (c.appears.empty()) return;
        state().target = target;
        state().files = c.appears;
        state().made = false;
        rez::set_chunk_step_hook(&step);
    }
    ~AppearingFiles() {
        if (!state().files.empty()) rez::set_chunk_step_hook(nullptr);
        state().files.clear();
    }
    AppearingFiles(const AppearingFiles&) = delete;
    AppearingFiles& operator=(const AppearingFiles&) = delete;

private:
    struct State {
        std::wstring target;
        std::map<std::string, std::string> files;
        std::atomic<bool> made{false};
    };
    static State& state() {
        static State s;
        return s;
    }
    static void step(uint64_t) {
        State& s = state();
        // Only once the run writes its big member beside its name (other jobs, an open's
        // checks, take steps between chunks too).
        if (s.made.load() || !writing_a_member(s.target) || s.made.exchange(true)) return;
        for (const auto& [path, data] : s.files) EXPECT_TRUE(write_text(s.target + L"\\" + windows_path(path), data));
    }
};

// How a road runs one case: the case, its archive, the target prepared as the user had it.
using CaseRoad = std::function<RoadTold(const ExtractCase&, const std::wstring& archive, const std::wstring& target)>;

struct RoadScope {
    std::vector<std::string> formats = {"rez", "zip", "7z"};  // what the road reads
    bool flat = false;  // hits unpacked side by side: only the cases with a flat outcome
    // Writes into a new folder of its own: no user's files there. The cases that are about
    // them are left out; a stop and a full disk are driven without them.
    bool own_folder = false;
    // A folder on a nearly full disk: only the cases that need one are driven, with their
    // targets there. Without it those cases are left out.
    std::wstring full_disk;
    // The road's target is always this one (emptied after each case), not a new one below
    // the folder.
    std::wstring fixed_target;
    // Only the stop cases, the road clicking its stop once writing_a_member(target) holds;
    // a job's chunk is made small meanwhile so that the click lands inside the member.
    bool stop = false;
    // Only every parts-th case of the table, from the part-th on: a slow road is driven as
    // several test cases, so that none runs long.
    int part = 0, parts = 1;
    // Only the cases where another program creates files in the target while the run
    // writes: driven where the run writes in this process, and only there.
    bool appears = false;
};

// The cases of one format and part of the table.
inline RoadScope scope_of(const FormatPart& part) {
    RoadScope scope;
    scope.formats = {std::get<0>(part)};
    scope.part = std::get<1>(part);
    scope.parts = kCaseParts;
    return scope;
}

// The chunk of a job made small while stop cases run, given back after: the large member is
// a million steps long, so that a click, which a loaded machine may take a second or more
// to hand to the window, still lands inside it.
struct SmallChunks {
    explicit SmallChunks(bool small) {
        if (small) rez::set_job_chunk_bytes(64);
    }
    ~SmallChunks() { rez::set_job_chunk_bytes(0); }
    SmallChunks(const SmallChunks&) = delete;
    SmallChunks& operator=(const SmallChunks&) = delete;
};

// The usual chunk for a while inside a stop case: what only prepares the road's run (a
// self-extractor built around the case's archive) goes at its usual pace.
struct UsualChunks {
    UsualChunks() : kept(rez::job_chunk_bytes()) { rez::set_job_chunk_bytes(0); }
    ~UsualChunks() { rez::set_job_chunk_bytes(kept); }
    UsualChunks(const UsualChunks&) = delete;
    UsualChunks& operator=(const UsualChunks&) = delete;

  private:
    size_t kept;
};

// The folder QVL_FULL_DISK names on a nearly full disk (the disk-full check mounts one), or
// empty.
inline std::wstring full_disk_folder() {
    const char* full = std::getenv("QVL_FULL_DISK");
    return full && *full ? rez::from_utf8(full) : std::wstring();
}

// Every case of the table, in each format it has and the road reads, through road into a
// fresh target below folder; each checked against the table.
inline void drive_cases(const std::wstring& folder, const RoadScope& scope, const CaseRoad& road) {
    int n = 0;
    const SmallChunks chunks(scope.stop);
    int index = -1;
    for (const ExtractCase& table_case : extract_cases()) {
        if (++index % scope.parts != scope.part) continue;
        if (scope.flat && table_case.flat.empty()) continue;
        if (table_case.full_disk != !scope.full_disk.empty()) continue;
        if (table_case.stop != scope.stop) continue;
        if (table_case.appears.empty() == scope.appears) continue;
        if (scope.own_folder && !table_case.user.empty() && !table_case.stop && !table_case.full_disk) continue;
        const ExtractCase c = scope.own_folder ? in_a_new_folder(table_case) : table_case;
        for (const std::string& format : c.formats) {
            if (std::find(scope.formats.begin(), scope.formats.end(), format) == scope.formats.end()) continue;
            SCOPED_TRACE(c.name + "." + format);
            const std::wstring archive = case_archive(c, format, folder);
            const std::wstring target = !scope.fixed_target.empty() ? scope.fixed_target
                                        : (scope.full_disk.empty() ? folder : scope.full_disk) + L"\\out" +
                                              std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++n);
            if (!scope.own_folder) {
                ASSERT_NO_FATAL_FAILURE(prepare_target(c, target));
            }
            RoadTold told;
            {
                const AppearingFiles other_program(c, target);
                told = road(c, archive, target);
            }
            check_case(c, target, told, scope.flat);
            release_target(c, target);
            // The little room of a full disk is given back for the next case.
            if (!scope.full_disk.empty() || !scope.fixed_target.empty()) ScratchDir::remove_tree(target);
        }
    }
}

}  // namespace qvltest
