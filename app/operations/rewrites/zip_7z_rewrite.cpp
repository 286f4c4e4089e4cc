#include "app/operations/rewrites/zip_7z_rewrite.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "app/app_state.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/place/open_archive_check.h"
#include "archive/extract/member_names.h"
#include "archive/extract/member_extract.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/place/replace_file.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"

namespace rezui {

namespace {

// A member's decoded bytes as a walk hands them over: where they are, and the vector that
// holds them when the visitor may take it (none when they lie inside a decoded 7z folder,
// which the following members of that folder still need).
struct MemberBytes {
    const uint8_t* data;
    size_t size;
    std::vector<uint8_t>* owned;
};

// The archive is read and parsed once; each wanted file member is decoded in listing order
// and handed to visit(k, n, name, bytes, err) with the name's folder marks removed.
template <class Visit>
bool walk_zip(const std::wstring& path, std::span<const uint8_t> file, std::wstring& comment,
              const MemberFilter& wanted, Visit& visit, std::wstring& err) {
    std::vector<rez::ZipEntry> entries;
    if (!rez::zip_list_entries_in(file, entries, comment, err)) return false;
    rez::name_nameless_members(path, entries);
    std::vector<const rez::ZipEntry*> picked;
    for (const rez::ZipEntry& e : entries) {
        if (!e.is_dir && (!wanted || wanted(e.name))) picked.push_back(&e);
    }
    for (size_t k = 0; k < picked.size(); ++k) {
        std::vector<uint8_t> data;
        if (!rez::zip_extract_entry_in(file, *picked[k], data, err)) return false;
        // data goes out of scope here: each member's bytes are freed once visited.
        if (!visit(k, picked.size(), member_file_name(picked[k]->name, true), MemberBytes{data.data(), data.size(), &data},
                   err))
            return false;
    }
    return true;
}

// Whole-folder decoding, for callers that keep every member's bytes.
template <class Visit>
bool walk_7z_whole(std::span<const uint8_t> file, const rez::SevenZipDatabase& db,
                   const std::vector<const rez::SevenZipEntry*>& picked, Visit& visit, std::wstring& err) {
    // Files of one folder follow each other: the folder is decoded once for all of them, and
    // each file is handed over where it lies in the folder, without a copy.
    uint64_t cached = rez::kSevenZipNoFolder;
    std::vector<uint8_t> decoded;
    for (size_t k = 0; k < picked.size(); ++k) {
        const rez::SevenZipEntry& e = *picked[k];
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (e.size > 0) {
            if (e.folder != cached) {
                cached = rez::kSevenZipNoFolder;
                if (!rez::sevenzip_unpack_folder(file, db, e.folder, decoded, err)) return false;
                cached = e.folder;
            }
            if (!rez::sevenzip_entry_span(db, e, decoded.data(), decoded.size(), data, size, err)) return false;
        } else if (!rez::sevenzip_empty_entry_sound(db, e, err)) {
            return false;
        }
        if (!visit(k, picked.size(), member_file_name(e.name, false), MemberBytes{data, size, nullptr}, err))
            return false;
    }
    return true;
}

template <class Visit>
bool walk_7z(const std::wstring& path, std::span<const uint8_t> file, std::wstring& comment,
             const MemberFilter& wanted, Visit& visit, std::wstring& err) {
    rez::SevenZipDatabase db;
    if (!rez::sevenzip_open(file, db, err)) return false;
    comment = rez::sevenzip_comment_of(file);
    std::vector<rez::SevenZipEntry> entries = rez::sevenzip_entries_of(db);
    rez::name_nameless_members(path, entries);
    std::vector<const rez::SevenZipEntry*> picked;
    for (const rez::SevenZipEntry& e : entries) {
        if (!e.is_dir && (!wanted || wanted(e.name))) picked.push_back(&e);
    }
    return walk_7z_whole(file, db, picked, visit, err);
}

template <class Visit>
bool walk_archive(const std::wstring& path, const std::string& ext, std::wstring& comment, const MemberFilter& wanted,
                  Visit visit, std::wstring& err) {
    if (ext != "zip" && ext != "7z") {
        err = L"不支持的归档格式";
        return false;
    }
    rez::MappedFile mapped;
    std::span<const uint8_t> file;
    if (!rez::map_file(path, mapped, file)) {
        err = ext == "zip" ? L"无法读取 ZIP 文件" : L"无法读取 7z 文件";
        return false;
    }
    return ext == "zip" ? walk_zip(path, file, comment, wanted, visit, err)
                        : walk_7z(path, file, comment, wanted, visit, err);
}

}  // namespace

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

bool walk_file_members(const std::wstring& path, const std::string& ext, std::wstring& comment,
                       const MemberFilter& wanted, const MemberVisitor& visit, std::wstring& err) {
    return walk_archive(
        path, ext, comment, wanted,
        [&visit](size_t k, size_t n, const std::string& name, const MemberBytes& bytes, std::wstring& e) {
            if (bytes.owned) return visit(k, n, name, *bytes.owned, e);
            std::vector<uint8_t> copy(bytes.data, bytes.data + bytes.size);
            return visit(k, n, name, copy, e);
        },
        err);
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
