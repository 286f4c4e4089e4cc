// Worker-side pieces of the ZIP/7z jobs: which listed members a selection covers, writing an
// archive anew beside the old one and moving it into place, and writing one extracted member
// below a target folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/extract/extract_run.h"
#include "archive/zip/zip_writer.h"

namespace rezui {

struct TaskResult;

// The members a selection names: exact file member names and member folder paths.
struct MemberSelection {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    bool empty() const { return files.empty() && dirs.empty(); }
};

// True when name is one of the selected files (exactly) or lies below one of the selected
// folders (ASCII case ignored, as the browsing model merges such folders). A folder with an
// empty path (one that exists only in the browsing model) selects nothing.
bool path_selected(const std::string& name, const MemberSelection& selection);

// The listed name without the trailing separators that mark a folder ('/' in ZIP, '/' or '\'
// in 7z).
std::string member_file_name(const std::string& name, bool is_zip);

// The worker of the extract command: writes the selected members (every one when all is
// set) of the archive at path below target through one extraction run (see
// archive/extract/extract_run.h), the bar by bytes and the member being written named through
// post_progress; stop and pause are seen between chunks of a member. err is the run's
// failure text (or "已取消" for a stop alone); note says which members were written under
// other names, else it is empty.
bool extraction_job(const std::wstring& target, const std::wstring& path, const std::string& ext,
                    const MemberSelection& selection, bool all, std::wstring& err, TaskResult* result = nullptr);

// The main window's side of an extraction run: the bar by bytes, the member being written
// named ("正在解压 (k/n) member"), pause waited out and stop seen between chunks.
rez::ExtractControl main_window_extract_control();
// The job's outcome from the run's record: true when complete; else err is the failure text
// (stopped for a stop alone). The result, when given, gets the files written of the run's
// files, whatever the end, and a note of the members written under other names.
bool main_window_extract_end(const rez::ExtractRecord& record, std::wstring& err, TaskResult* result,
                             const wchar_t* stopped = L"已取消");

// Writes the new archive beside path and moves it over path in one step (rez::Placement). On
// any failure the archive at path is the old one, untouched, and no temporary file is left
// (after a kill, the next start removes it). A read-only archive is refused before anything
// is written.
bool write_archive_atomic(const std::wstring& path, const std::string& ext, const std::wstring& comment,
                          const std::vector<rez::ArchiveItem>& items, std::wstring& err,
                          const std::wstring& password);
// The same, put in place as rule says (a name the user chose: as found when chosen).
bool write_archive_to(const std::wstring& path, const rez::PlaceRule& rule, const std::string& ext,
                      const std::wstring& comment, const std::vector<rez::ArchiveItem>& items, std::wstring& err,
                      const std::wstring& password);

// Whether the archive at path holds encrypted content (ext "zip" or "7z").
bool archive_is_encrypted(const std::wstring& path, const std::string& ext);

}  // namespace rezui
