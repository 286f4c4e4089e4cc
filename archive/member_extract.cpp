// Member reading and whole-archive extraction over the REZ, ZIP and 7z readers.
#include "archive/member_extract.h"

#include <windows.h>

#include <utility>

#include "archive/archive_kind.h"
#include "archive/crc32.h"
#include "archive/extract_run.h"
#include "archive/member_names.h"
#include "archive/sevenzip_folder_reader.h"
#include "archive/replace_file.h"
#include "archive/sevenzip_reader.h"
#include "archive/util.h"
#include "archive/zip_reader.h"

namespace rez {
namespace {


// From this size a member is written as it is decoded: the whole member in fresh memory
// costs more than the decoding itself, and a stop or a pause lands inside it.
constexpr uint64_t kStreamFrom = uint64_t{1} << 20;

// Maps the source or reads it into `copy`; either way `file` spans the bytes, so the caller's
// `mapped` and `copy` must outlive every use of `file`. On failure the whole run is recorded as
// failed with the given message.
bool read_archive(const std::wstring& source, const wchar_t* cannot, MappedFile& mapped, std::vector<uint8_t>& copy,
                  std::span<const uint8_t>& file, ExtractRecord& record) {
    if (map_or_read(source, mapped, copy, file)) return true;
    record.failed_run(cannot);
    return false;
}

// With no pick, everything listed goes on. Otherwise listed order is kept and only accepted
// members are moved over. Each member's `index` still points into the reader's entries, which is
// why the loops look entries up by `members()[i].index` and never by `i`.
std::vector<ExtractMember> picked(std::vector<ExtractMember> listed, const ExtractPick& pick) {
    if (!pick) return listed;
    std::vector<ExtractMember> out;
    for (ExtractMember& m : listed)
        if (pick(m)) out.push_back(std::move(m));
    return out;
}

// A listed name without the separators that end a folder's name.
std::string without_folder_mark(std::string name) {
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    // Strips every trailing separator, so "docs/" and "docs\\" both become "docs". A name made
    // only of separators ends up empty.
    return name;
}

// Lists the ZIP, then extracts the picked members in listing order. Large streamable entries are
// decoded straight into the run. Other entries are decoded whole into memory and queued with
// write_behind. The first false from the run ends the loop, but finish and the record copy always
// follow.
bool extract_zip(const std::wstring& source, const std::wstring& target, const ExtractControl& control,
                 ExtractRecord& record, const ExtractPick& pick) {
    MappedFile mapped;
    std::vector<uint8_t> copy;
    std::span<const uint8_t> file;
    if (!read_archive(source, L"无法读取 ZIP 文件", mapped, copy, file, record)) return false;
    std::vector<ZipEntry> entries;
    std::wstring comment, err;
    if (!zip_list_entries_in(file, entries, comment, err)) {
        record.failed_run(err);
        return false;
    }
    // Runs before the member list is built, so the run sees the names it leaves.
    name_nameless_members(source, entries);
    std::vector<ExtractMember> listed;
    for (size_t i = 0; i < entries.size(); i++)
        listed.push_back({entries[i].name, without_folder_mark(entries[i].name), entries[i].is_dir,
                          entries[i].is_dir ? 0 : entries[i].uncompressed_size, i});
    ExtractRun run(target, picked(std::move(listed), pick), control);
    // When the run's folders cannot be made, no member is written, yet finish still closes the run
    // and fills the record.
    if (run.make_folders()) {
        for (size_t i = 0; i < run.members().size(); ++i) {
            // A folder is made with the run's folders; one refused is noted in its turn.
            if (run.members()[i].folder) {
                if (!run.write_behind(i, nullptr, 0)) break;
                continue;
            }
            const ZipEntry& entry = entries[run.members()[i].index];
            // A member the run does not want is still handed to write_behind, with no bytes, in
            // its turn.
            if (!run.wants(i)) {
                if (!run.write_behind(i, nullptr, 0)) break;
                continue;
            }
            // For example, a 3 MiB entry that zip_entry_streams accepts is written as it decodes.
            // The queue is drained first so members behind it are done before the stream starts,
            // and a false drain stops the run.
            if (entry.uncompressed_size >= kStreamFrom && zip_entry_streams(entry)) {
                if (!run.drain() || !run.write_stream(i, [&](const ExtractSink& sink, std::wstring& e) {
                        return zip_extract_entry_to(file, entry, sink, e);
                    }))
                    break;
                continue;
            }
            std::vector<uint8_t> data;
            if (!zip_extract_entry_in(file, entry, data, err)) {
                // The failure is recorded against this member only once the queue drains. A
                // decoding error ends the whole run either way.
                if (run.drain()) run.fail(i, err);
                break;
            }
            if (!run.write_behind(i, std::move(data))) break;
        }
    }
    run.finish();
    record = run.record();
    // True only when the record counts the run complete, not merely when the loop ran to its end.
    return record.complete();
}

// Extracts a 7z through one folder reader that is reopened only when a member lies in a different
// folder than the one before. Consecutive members of a solid folder therefore share one decoded
// window.
bool extract_sevenzip(const std::wstring& source, const std::wstring& target, const ExtractControl& control,
                      ExtractRecord& record, const ExtractPick& pick) {
    MappedFile mapped;
    std::vector<uint8_t> copy;
    std::span<const uint8_t> file;
    if (!read_archive(source, L"无法读取 7z 文件", mapped, copy, file, record)) return false;
    SevenZipDatabase db;
    std::wstring err;
    if (!sevenzip_open(file, db, err)) {
        record.failed_run(err);
        return false;
    }
    std::vector<SevenZipEntry> entries = sevenzip_entries_of(db);
    name_nameless_members(source, entries);
    std::vector<ExtractMember> listed;
    for (size_t i = 0; i < entries.size(); i++)
        listed.push_back({entries[i].name, without_folder_mark(entries[i].name), entries[i].is_dir,
                          entries[i].is_dir ? 0 : entries[i].size, i});
    ExtractRun run(target, picked(std::move(listed), pick), control);
    // Each folder is read through one folder reader: a small file is handed over as a piece
    // of its window, a large one in pieces as it is decoded, its CRC checked as they go by.
    uint64_t cached = kSevenZipNoFolder;
    SevenZipFolderReader reader;
    std::vector<SevenZipPlace> places;
    // Records the cause after draining and returns false so `one` can return it directly.
    auto fail = [&](size_t i, const std::wstring& cause) {
        if (run.drain()) run.fail(i, cause);
        return false;
    };
    auto one = [&](size_t i) {
        const SevenZipEntry& e = entries[run.members()[i].index];
        if (!run.wants(i) || e.size == 0) return run.write_behind(i, nullptr, 0);
        if (!sevenzip_check_entry_size(db, e, err)) return fail(i, err);
        if (e.folder != cached) {
            // Cleared before opening, so a failed open never leaves `cached` naming a folder the
            // reader does not hold.
            cached = kSevenZipNoFolder;
            if (!reader.open(file, db, e.folder, err)) return fail(i, err);
            places = sevenzip_folder_places(db, e.folder);
            cached = e.folder;
        }
        // Guards the cast and index below against a substream number the folder does not have.
        if (e.index_in_folder >= places.size()) return fail(i, L"7z 子流索引无效");
        const SevenZipPlace place = places[static_cast<size_t>(e.index_in_folder)];
        // Written so no sum can overflow. For example, with a reader size of 100 and a start of
        // 90, a size of 20 fails because 20 > 100 - 90.
        if (place.start > reader.size() || place.size > reader.size() - place.start)
            return fail(i, L"7z 子流大小不匹配");
        // Both the size threshold and the reader's piece limit must allow it. The CRC is then
        // checked over the whole piece before it is queued.
        if (place.size < kStreamFrom && place.size <= reader.piece_limit()) {
            const uint8_t* data = nullptr;
            const size_t size = static_cast<size_t>(place.size);
            if (!reader.piece(place.start, size, data, err)) return fail(i, err);
            if (place.crc_defined && crc32(data, size) != place.crc) return fail(i, sevenzip_crc_failure(e));
            return run.write_behind(i, data, size);
        }
        // CRC starts at 0 and is updated over each pumped piece. It is compared only after the
        // pump reports the whole range delivered.
        if (!run.drain()) return false;
        return run.write_stream(i, [&](const ExtractSink& sink, std::wstring& failure) {
            uint32_t crc = 0;
            const bool whole = reader.pump(place.start, place.size,
                                           [&sink, &crc](const uint8_t* data, size_t n) {
                                               crc = crc32_update(crc, data, n);
                                               return sink(data, n);
                                           },
                                           failure);
            if (!whole) return false;
            if (place.crc_defined && crc != place.crc) {
                failure = sevenzip_crc_failure(e);
                return false;
            }
            return true;
        });
    };
    if (run.make_folders())
        for (size_t i = 0; i < run.members().size(); ++i)
            if (run.members()[i].folder ? !run.write_behind(i, nullptr, 0) : !one(i)) break;
    run.finish();
    record = run.record();
    return record.complete();
}

}  // namespace

// ZIP archives are listed afresh on each call. The member's `listing_index` is tried first and
// checked against its name, because several members can share one name. Otherwise the first member
// of that name is taken. Anything not marked ZIP goes to the 7z reader.
bool extract_archive_entry(const ArchiveMember& member, std::vector<uint8_t>& out, std::wstring& err) {
    out.clear();
    if (member.is_zip) {
        std::vector<ZipEntry> entries;
        std::wstring comment;
        if (!zip_list_entries(member.archive_path, entries, comment, err)) return false;
        // Of members of one name, the one the model was built from.
        if (member.listing_index < entries.size() && entries[member.listing_index].name == member.member_name)
            return zip_extract_entry(member.archive_path, entries[member.listing_index], out, err);
        for (const auto& e : entries) {
            if (e.name == member.member_name) return zip_extract_entry(member.archive_path, e, out, err);
        }
        err = L"ZIP 中未找到条目: " + from_utf8(member.member_name);
        return false;
    }
    // Through the 7z reader's kept folder: previews and thumbnails of a solid archive read
    // member after member of one folder.
    return sevenzip_extract_member(member.archive_path, member.member_name, out, err);
}

bool extract_archive(const std::wstring& source, const std::wstring& target, const ExtractControl& control,
                     ExtractRecord& record, const ExtractPick& pick) {
    // Reset first, so a failed open leaves only its own failure in the record.
    record = ExtractRecord();
    const std::string ext = archive_kind_of(source);
    if (ext == "rez") {
        RezFile archive;
        std::wstring err;
        if (!RezFile::open(source, archive, err)) {
            record.failed_run(err);
            return false;
        }
        return archive.extract("", target, control, record, pick);
    }
    if (ext == "zip") return extract_zip(source, target, control, record, pick);
    if (ext == "7z") return extract_sevenzip(source, target, control, record, pick);
    // An unrecognised kind gets the foreign-archive message when there is one, the generic one
    // otherwise.
    std::wstring foreign = foreign_archive_message(source);
    record.failed_run(foreign.empty() ? L"不支持的源格式" : foreign);
    return false;
}

bool extract_archive_to_dir(const std::wstring& source, const std::wstring& target, std::wstring& err,
                            ProgressFn progress, LogFn log, std::wstring* note) {
    ProgressState state;
    ExtractControl control = progress_control(progress, state);
    // Without a caller's progress callback, this one still keeps `state.percent` current so log
    // lines carry a percentage.
    if (!control.progress) control.progress = [&state](const ExtractProgress& p) { state.percent = p.percent(); };
    if (log) {
        // Each member's path below the target, with the percentage done.
        control.done = [&log, &state, &target](size_t, const MemberRecord& r) {
            // A refused member's line takes precedence. Only written or renamed members are logged
            // otherwise, by the path below the target: for target "D:\out", "D:\out\a\b.txt" logs
            // as "a\b.txt".
            std::wstring refused = refused_member_line(r);
            if (!refused.empty())
                log(state.percent, refused);
            else if (r.outcome == MemberOutcome::written || r.outcome == MemberOutcome::renamed)
                log(state.percent, r.path.substr(target.size() + 1));
        };
    }
    // Failing here returns before any extraction, leaving `note` untouched.
    if (!create_directories(target)) {
        err = L"无法创建目标目录: " + target;
        return false;
    }
    ExtractRecord record;
    const bool ok = extract_archive(source, target, control, record);
    // Filled even when extraction failed, from whatever the record holds.
    if (note) *note = extract_renamed_note(record);
    err = ok ? std::wstring() : extract_error_of(record);
    return ok;
}

}  // namespace rez
