// The self-extractor container: a runner program with a marker, a one-line JSON header of
// presentation settings and a REZ archive appended to it. Compiled into both the main
// program and the runner (library sfx_container), so it uses nothing but the archive
// library's file and text helpers and Win32.
//
// Layout written (all integers unsigned little-endian):
//   runner bytes | "REZ_SFX_HEADER" | L: u32 | JSON (L bytes) | A: u32 | REZ (A bytes)
// Older self-extractors carry, read only:
//   runner bytes | "REZ_SFX_MARKER_v1" | N: u64 | REZ (N bytes)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/place/disk_stamp.h"
#include "archive/files/temp_note.h"

namespace rezui {

// Text fields are UTF-8.
struct SfxConfig {
    std::string title = "自解压程序";
    std::string description = "点击“解压”按钮将文件释放到指定目录。";
    std::string default_path;
    std::string image_base64;
    std::string icon_base64;  // carried along; nothing shows it
    bool create_shortcut = true;
    std::string shortcut_target;  // relative to the extraction folder
    std::string mode = "sfx";     // "installer" selects the runner's wizard
    std::string intro;
    std::string license;
    std::string readme;
    std::string run_program;  // relative to the extraction folder
    // The layout of the archive carried, "engine" or "game": decided by the builder from the
    // name the user gave the archive (engine.rez reads in the engine's layout), since the
    // copy a reader writes out has a temporary name of its own. Written only for "engine";
    // a header without it (every older one) carries the game layout.
    std::string archive_layout = "game";
};

struct SfxPayload {
    std::wstring temp_archive;  // the caller deletes this file when the path is not empty
    // Notes the temporary archive while the payload lives: a run killed before it deleted
    // the archive leaves it to the next start, which knows this run is over.
    std::shared_ptr<rez::TempFileNote> temp_note;
    // Set when the file does carry a container that could not be unpacked (the temporary
    // archive could not be written): why, for the user. Empty when there is no container.
    std::wstring error;
    uint64_t archive_size = 0;
    SfxConfig config;  // keeps the caller's values where the header has no such key
};

// Longest title a self-extractor shows (UTF-16 units); it names the window, its headings
// and the shortcut.
constexpr size_t kSfxMaxTitle = 1024;
// Whether the settings can be shown: false, with error set, for a title too long for a
// window caption.
bool sfx_config_showable(const SfxConfig& config, std::wstring& error);

// Largest JSON header a container may carry.
constexpr uint32_t kSfxMaxHeader = 16u * 1024 * 1024;

// The two marker texts. They are put together at run time so that neither program carries
// them whole in its own bytes.
std::string sfx_marker();
std::string sfx_legacy_marker();

// An output the builder must not write: one of its inputs, or a read-only file. True with
// error set then.
bool sfx_output_refused(const std::wstring& stub, const std::wstring& rez, const std::wstring& output,
                        std::wstring& error);

// Writes runner + container to output and checks that it reads back; 1 on success, else 0
// with error set. An existing output is replaced only by a complete, verified new file, and
// only when it is the file found there (output_found: as the user agreed to it; without it,
// as it is at the call); a name found free is taken only while nothing holds it.
int build_sfx(const std::wstring& stub, const std::wstring& rez, const std::wstring& output, const SfxConfig& config,
              std::wstring& error);

// How far a build has got, told between chunks: bytes done of the program's size, first
// while it is written, then (checking) while it is read back. False stops the build.
using SfxBuildProgress = std::function<bool(uint64_t done, uint64_t total, bool checking)>;
// The error of a build stopped by its progress.
inline constexpr wchar_t kSfxBuildStopped[] = L"操作已取消";
// The same, copying the runner and the archive a chunk at a time (rez::job_chunk_bytes) and
// telling progress between chunks. Stopped or failed, it leaves nothing behind: the program
// is written under a noted temporary name beside output and moved in only when whole.
int build_sfx(const std::wstring& stub, const std::wstring& rez, const std::wstring& output, const SfxConfig& config,
              std::wstring& error, const SfxBuildProgress& progress);
int build_sfx(const std::wstring& stub, const std::wstring& rez, const std::wstring& output,
              const rez::NameStamp& output_found, const SfxConfig& config, std::wstring& error,
              const SfxBuildProgress& progress);

// The appended container of a program file: its archive goes to the temporary file
// "rez_sfx_<process id>.rez" (out.temp_archive), its settings into out.config. False when
// the file carries no valid container, or when the temporary file cannot be written: then
// out.error names the cause and no part of that file is left behind.
bool read_sfx(const std::wstring& exe_path, SfxPayload& out);

// Where the parts of a container lie inside a program file's bytes.
struct SfxLocation {
    size_t archive_offset = 0;
    uint64_t archive_size = 0;
    bool has_header = false;  // false for the older layout
    std::string header;       // the JSON text
};
// Finds the last container of the current layout, else of the older one.
bool locate_sfx(const std::vector<uint8_t>& file, SfxLocation& out);

// The same search on the file itself, reading it from its start: the first container whose
// archive ends the file (as the builder writes it) is taken as soon as it is met, so only
// the program before it is read, never the archive; a file with no such container is read
// to its end and judged as locate_sfx does. False when there is none or the file cannot be
// read.
bool locate_sfx_file(const std::wstring& exe_path, SfxLocation& out);

// "rez_sfx_<process id>.rez" in the temporary folder.
std::wstring sfx_temp_archive_path();

// Copies the archive a location names from the program file to temp, one job chunk at a
// time; after each chunk go_on(bytes done, bytes in all) is asked (when given) whether to
// continue. A stop or a failure removes what was written; error then names the failure and
// stays empty for a stop.
using SfxCopyStep = std::function<bool(uint64_t done, uint64_t total)>;
bool copy_sfx_archive(const std::wstring& exe_path, const SfxLocation& where, const std::wstring& temp,
                      const SfxCopyStep& go_on, std::wstring& error);

// The header as written: one line, twelve members in a fixed order (and ArchiveLayout after
// them for an archive in the engine's layout), ASCII only.
std::string sfx_config_json(const SfxConfig& config);
std::string sfx_json_escape(const std::string& utf8);
// Lenient reader of flat objects: keys compare case-insensitively; it stops quietly at the
// first thing it cannot read, keeping what it has set so far. Always true.
bool parse_sfx_config(const std::string& json, SfxConfig& config);
bool sfx_json_read_string(const std::string& text, size_t& pos, std::string& out);
bool sfx_json_read_bare(const std::string& text, size_t& pos, std::string& out);

}  // namespace rezui
