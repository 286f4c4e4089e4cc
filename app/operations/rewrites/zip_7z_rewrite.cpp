#include "app/operations/rewrites/zip_7z_rewrite.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "app/app_state.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/place/open_archive_check.h"
#include "archive/extract/member_extract.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/place/replace_file.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"

namespace rezui {

bool path_selected(const std::string& name, const MemberSelection& selection) {
    for (const std::string& f : selection.files)
        if (name == f) return true;
    for (const std::string& d : selection.dirs) {
        if (d.empty()) continue;
        // The browsing model shows "Data/" and "DATA/" as one folder: selecting it takes both.
        if (name.size() > d.size() && name[d.size()] == '/' && rez::iequals_ascii(name.substr(0, d.size()), d))
            return true;
    }
    return false;
}

std::string member_file_name(const std::string& name, bool is_zip) {
    std::string out = name;
    while (!out.empty() && (out.back() == '/' || (!is_zip && out.back() == '\\'))) out.pop_back();
    return out;
}

bool extraction_job(const std::wstring& target, const std::wstring& path, const std::string& ext,
                    const MemberSelection& selection, bool all, std::wstring& err, TaskResult* result) {
    (void)ext;
    rez::ExtractPick pick;
    if (!all)
        pick = [&selection](rez::ExtractMember& m) {
            return path_selected(m.name, selection) || (m.folder && path_selected(m.relative + "/", selection));
        };
    rez::ExtractRecord record;
    // The open archive is extracted only while it is the file the window listed.
    const std::optional<rez::DiskStamp> as_read = rez::open_archive_stamp(path);
    rez::extract_archive(path, target, main_window_extract_control(), record, pick, as_read ? &*as_read : nullptr);
    return main_window_extract_end(record, err, result);
}

rez::ExtractControl main_window_extract_control() {
    // The bar follows the bytes written, and the member being written is named.
    struct Shown {
        const std::wstring* member = nullptr;
        std::wstring text;
    };
    auto shown = std::make_shared<Shown>();
    rez::ExtractControl control;
    control.progress = [shown](const rez::ExtractProgress& p) {
        if (p.member != shown->member || shown->text.empty()) {
            shown->member = p.member;
            const size_t k = std::min(p.done_files + 1, p.total_files);
            shown->text = L"正在解压 (" + std::to_wstring(k) + L"/" + std::to_wstring(p.total_files) + L") " +
                          (p.member ? *p.member : L"");
        }
        post_progress(p.percent(), shown->text);
    };
    control.go_on = [] {
        wait_while_main_job_paused();
        return !app.cancel.load();
    };
    return control;
}

bool main_window_extract_end(const rez::ExtractRecord& record, std::wstring& err, TaskResult* result,
                             const wchar_t* stopped) {
    if (result) {
        result->note = rez::extract_renamed_note(record);
        // A run refused before it listed anything has no files to count.
        if (record.files() > 0) result->counts = rez::extract_counts_text(record);
    }
    // The user's files that the run wrote over, each by its path, and how many.
    for (const std::wstring& line : rez::extract_replaced_lines(record)) append_log(line);
    if (record.complete()) {
        post_progress(100, L"正在解压…");
        return true;
    }
    err = record.was_stopped() && record.failure().empty() ? stopped : rez::extract_failure_text(record);
    return false;
}

bool write_archive_atomic(const std::wstring& path, const std::string& ext, const std::wstring& comment,
                          const std::vector<rez::ArchiveItem>& items, std::wstring& err,
                          const std::wstring& password) {
    // Over the archive as the window listed it (when it is the open one), never over another
    // program's file put there while the job ran.
    return write_archive_to(path, rez::place_over_archive(path), ext, comment, items, err, password);
}

bool write_archive_to(const std::wstring& path, const rez::PlaceRule& as_read, const std::string& ext,
                      const std::wstring& comment, const std::vector<rez::ArchiveItem>& items, std::wstring& err,
                      const std::wstring& password) {
    if (rez::refuse_read_only(path, err)) return false;
    if (!rez::open_archive_unchanged(path, err)) return false;
    // The writers put the new archive in place themselves (rez::Placement): a failure, a stop
    // or a kill leaves the old archive as it was.
    return ext == "zip" ? rez::zip_create(path, as_read, items, comment, err, password)
                        : rez::sevenzip_create(path, as_read, items, comment, err, password);
}

bool archive_is_encrypted(const std::wstring& path, const std::string& ext) {
    if (ext == "zip") return rez::zip_needs_password(path);
    if (ext == "7z") return rez::sevenzip_needs_password(path);
    return false;
}

}  // namespace rezui
