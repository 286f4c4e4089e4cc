// Member reading and whole-archive extraction over the REZ, ZIP and 7z readers.
#include "archive/extract/member_extract.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "archive/archive_kind.h"
#include "archive/codecs/crc32.h"
#include "archive/extract/extract_run.h"
#include "archive/codecs/lzma.h"
#include "archive/extract/member_names.h"
#include "archive/place/open_archive_check.h"
#include "archive/sevenzip/sevenzip_folder_reader.h"
#include "archive/place/replace_file.h"
#include "archive/rez/rez_internal.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"

namespace rez {
namespace {


// From this size a member is written as it is decoded: the whole member in fresh memory
// costs more than the decoding itself, and a stop or a pause lands inside it.
constexpr uint64_t kStreamFrom = uint64_t{1} << 20;

bool read_archive(const std::wstring& source, const wchar_t* cannot, MappedFile& mapped,
                  std::span<const uint8_t>& file, ExtractRecord& record) {
    if (map_file(source, mapped, file)) return true;
    record.failed_run(cannot);
    return false;
}

std::vector<ExtractMember> picked(std::vector<ExtractMember> listed, const ExtractPick& pick) {
    if (!pick) return listed;
    std::vector<ExtractMember> out;
    for (ExtractMember& m : listed)
        if (pick(m)) out.push_back(std::move(m));
    return out;
}

// The files of a 7z archive read out of their folders: the folder last opened stays open, so
// the files of a solid folder taken in order cost one decode of it.
class SevenZipFiles {
public:
    // Where file e lies in its folder's output, its folder opened unless it is the open one.
    bool place_of(std::span<const uint8_t> file, const SevenZipDatabase& db, const SevenZipEntry& e,
                  SevenZipPlace& place, std::wstring& err) {
        // A folder read through the window, or straight from the archive, may be of any size;
        // one decoded whole is refused by its size before any decoding.
        if (e.folder < db.folders.size() && !sevenzip_folder_streams(db.folders[static_cast<size_t>(e.folder)]) &&
            !sevenzip_check_entry_size(db, e, err))
            return false;
        if (e.folder != open_) {
            open_ = kSevenZipNoFolder;
            if (!reader_.open(file, db, e.folder, err)) return false;
            places_ = sevenzip_folder_places(db, e.folder);
            open_ = e.folder;
        }
        if (e.index_in_folder >= places_.size()) {
            err = L"7z 子流索引无效";
            return false;
        }
        place = places_[static_cast<size_t>(e.index_in_folder)];
        if (place.start > reader_.size() || place.size > reader_.size() - place.start) {
            err = L"7z 子流大小不匹配";
            return false;
        }
        return true;
    }
    SevenZipFolderReader& reader() { return reader_; }
    // The file's bytes handed to sink as they are decoded, their CRC checked as they go by.
    bool pump(const SevenZipEntry& e, const SevenZipPlace& place, const ExtractSink& sink, std::wstring& err) {
        uint32_t crc = 0;
        const bool whole = reader_.pump(place.start, place.size,
                                        [&sink, &crc](const uint8_t* data, size_t n) {
                                            crc = crc32_update(crc, data, n);
                                            return sink(data, n);
                                        },
                                        err);
        if (!whole) return false;
        if (place.crc_defined && crc != place.crc) {
            err = sevenzip_crc_failure(e);
            return false;
        }
        return true;
    }

private:
    uint64_t open_ = kSevenZipNoFolder;
    SevenZipFolderReader reader_;
    std::vector<SevenZipPlace> places_;
};

// A listed name without the separators that end a folder's name.
std::string without_folder_mark(std::string name) {
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    return name;
}

uint64_t listed_size(const ZipEntry& e) { return e.uncompressed_size; }
uint64_t listed_size(const SevenZipEntry& e) { return e.size; }

// One run over the listed members of a ZIP or 7z archive, in listing order: folders, and
// members the plan does not write, are noted in their turn; each file member the plan
// writes is handed to write(run, i, entry), which puts it on disk or ends the run (false).
template <typename Listed, typename Write>
bool extract_listed(const std::wstring& source, std::vector<Listed>& entries, const std::wstring& target,
                    const ExtractControl& control, ExtractRecord& record, const ExtractPick& pick,
                    Write write) {
    name_nameless_members(source, entries);
    std::vector<ExtractMember> listed;
    listed.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); i++)
        listed.push_back({entries[i].name, without_folder_mark(entries[i].name), entries[i].is_dir,
                          entries[i].is_dir ? 0 : listed_size(entries[i]), i});
    ExtractRun run(target, picked(std::move(listed), pick), control);
    if (run.make_folders()) {
        for (size_t i = 0; i < run.members().size(); ++i) {
            const ExtractMember& m = run.members()[i];
            // A folder is made with the run's folders; one refused is noted in its turn.
            const bool went_on =
                m.folder || !run.wants(i) ? run.write_behind(i, nullptr, 0) : write(run, i, entries[m.index]);
            if (!went_on) break;
        }
    }
    run.finish();
    record = run.record();
    return record.complete();
}

bool extract_zip(const std::wstring& source, const std::wstring& target, const ExtractControl& control,
                 ExtractRecord& record, const ExtractPick& pick) {
    MappedFile mapped;
    std::span<const uint8_t> file;
    if (!read_archive(source, L"无法读取 ZIP 文件", mapped, file, record)) return false;
    std::vector<ZipEntry> entries;
    std::wstring comment, err;
    if (!zip_list_entries_in(file, entries, comment, err)) {
        record.failed_run(err);
        return false;
    }
    return extract_listed(
        source, entries, target, control, record, pick,
        [&](ExtractRun& run, size_t i, const ZipEntry& entry) {
            // A method or an encryption this reader lacks keeps that member out, not the rest.
            if (!zip_entry_readable(entry, err)) return run.drain() && run.refuse(i, err);
            if ((entry.uncompressed_size >= kStreamFrom || entry.uncompressed_size > whole_decode_limit()) &&
                zip_entry_streams(entry)) {
                return run.drain() && run.write_stream(i, [&](const ExtractSink& sink, std::wstring& e) {
                    return zip_extract_entry_to(file, entry, sink, e);
                });
            }
            std::vector<uint8_t> data;
            if (!zip_extract_entry_in(file, entry, data, err)) {
                if (run.drain()) run.fail(i, err);
                return false;
            }
            return run.write_behind(i, std::move(data));
        });
}

bool extract_sevenzip(const std::wstring& source, const std::wstring& target, const ExtractControl& control,
                      ExtractRecord& record, const ExtractPick& pick) {
    MappedFile mapped;
    std::span<const uint8_t> file;
    if (!read_archive(source, L"无法读取 7z 文件", mapped, file, record)) return false;
    SevenZipDatabase db;
    std::wstring err;
    if (!sevenzip_open(file, db, err)) {
        record.failed_run(err);
        return false;
    }
    std::vector<SevenZipEntry> entries = sevenzip_entries_of(db);
    // Each folder is read through one folder reader: a small file is handed over as a piece
    // of its window, a large one in pieces as it is decoded, its CRC checked as they go by.
    SevenZipFiles files;
    return extract_listed(
        source, entries, target, control, record, pick,
        [&](ExtractRun& run, size_t i, const SevenZipEntry& e) {
            auto fail = [&](const std::wstring& cause) {
                if (run.drain()) run.fail(i, cause);
                return false;
            };
            if (e.size == 0) {
                if (!sevenzip_empty_entry_sound(db, e, err)) return fail(err);
                return run.write_behind(i, nullptr, 0);
            }
            // A folder of a coder this reader lacks keeps its files out, not the rest.
            if (!e.method_supported && e.folder < db.folders.size())
                return run.drain() &&
                       run.refuse(i, sevenzip_decode_failure(db.folders[static_cast<size_t>(e.folder)]));
            SevenZipPlace place;
            if (!files.place_of(file, db, e, place, err)) return fail(err);
            SevenZipFolderReader& reader = files.reader();
            if (place.size < kStreamFrom && place.size <= reader.piece_limit()) {
                const uint8_t* data = nullptr;
                const size_t size = static_cast<size_t>(place.size);
                if (!reader.piece(place.start, size, data, err)) return fail(err);
                if (place.crc_defined && crc32(data, size) != place.crc) return fail(sevenzip_crc_failure(e));
                return run.write_behind(i, data, size);
            }
            return run.drain() && run.write_stream(i, [&](const ExtractSink& sink, std::wstring& failure) {
                return files.pump(e, place, sink, failure);
            });
        });
}

}  // namespace

bool member_archive_unchanged(const ArchiveMember& member, std::wstring& err) {
    return !member.as_read || still_as_stamped(member.archive_path, *member.as_read, err);
}

bool extract_archive_entry(const ArchiveMember& member, std::vector<uint8_t>& out, std::wstring& err) {
    out.clear();
    if (!member_archive_unchanged(member, err)) return false;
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
        err = L"ZIP 中未找到条目: " + member_name_for_message(member.member_name);
        return false;
    }
    // Through the 7z reader's kept folder: previews and thumbnails of a solid archive read
    // member after member of one folder.
    return sevenzip_extract_member(member.archive_path, member.member_name, out, err, member.listing_index);
}

struct MemberStream::Archive {
    std::wstring path;
    bool is_zip = false;
    MappedFile mapped;
    std::span<const uint8_t> file;
    std::vector<ZipEntry> zip_entries;
    SevenZipDatabase db;
    std::vector<SevenZipEntry> sevenzip_entries;
    std::unordered_map<std::string, size_t> first_by_name;  // of equal names, the first listed
    SevenZipFiles files;
    HeldArchiveLooks looks;
    // The mapped bytes with the write time of the file they are, for member reads through
    // the 7z cache; not for a file mapped beside another program's writes.
    std::optional<SevenZipHeldBytes> held;

    bool open(const ArchiveMember& member, std::wstring& err) {
        path = member.archive_path;
        is_zip = member.is_zip;
        if (!map_file(path, mapped, file)) {
            err = is_zip ? L"无法读取 ZIP 文件" : L"无法读取 7z 文件";
            return false;
        }
        // Checked once the bytes are held: what is listed and read below is the archive the
        // member was listed from.
        if (!member_archive_unchanged(member, err)) return false;
        if (is_zip) {
            std::wstring comment;
            if (!zip_list_entries_in(file, zip_entries, comment, err)) return false;
            name_nameless_members(path, zip_entries);
            index(zip_entries);
            return true;
        }
        if (!sevenzip_open(file, db, err)) return false;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!mapped.beside_writers() && GetFileInformationByHandle(mapped.handle(), &info) &&
            ((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow) == file.size())
            held = SevenZipHeldBytes{
                file, (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime};
        sevenzip_entries = sevenzip_entries_of(db);
        name_nameless_members(path, sevenzip_entries);
        index(sevenzip_entries);
        return true;
    }
    template <typename Listed>
    void index(const std::vector<Listed>& entries) {
        for (size_t i = 0; i < entries.size(); ++i) first_by_name.emplace(entries[i].name, i);
    }
    // The member the model was built from: its place in the listing when the name there is
    // still its own, else the first of its name.
    template <typename Listed>
    const Listed* find(const std::vector<Listed>& entries, const ArchiveMember& member) const {
        if (member.listing_index < entries.size() && entries[member.listing_index].name == member.member_name)
            return &entries[member.listing_index];
        const auto found = first_by_name.find(member.member_name);
        return found == first_by_name.end() ? nullptr : &entries[found->second];
    }

    // Whether the member takes no byte from the archive (an empty one, a folder).
    bool reads_nothing(const ArchiveMember& member) const {
        if (is_zip) {
            const ZipEntry* entry = find(zip_entries, member);
            return entry && (entry->is_dir || (entry->compressed_size == 0 && entry->uncompressed_size == 0));
        }
        const SevenZipEntry* entry = find(sevenzip_entries, member);
        return entry && (entry->is_dir || entry->size == 0);
    }

    bool read_zip(const ArchiveMember& member, const ExtractSink& sink, std::wstring& err) {
        const ZipEntry* entry = find(zip_entries, member);
        if (!entry) {
            err = L"ZIP 中未找到条目: " + member_name_for_message(member.member_name);
            return false;
        }
        if (zip_entry_streams(*entry)) return zip_extract_entry_to(file, *entry, sink, err);
        // Encrypted members are decrypted whole, as extraction does.
        std::vector<uint8_t> data;
        if (!zip_extract_entry_in(file, *entry, data, err)) return false;
        return data.empty() || sink(data.data(), data.size());
    }

    bool read_sevenzip(const ArchiveMember& member, const ExtractSink& sink, std::wstring& err) {
        const SevenZipEntry* entry = find(sevenzip_entries, member);
        if (!entry) {
            err = L"7z 中未找到条目: " + member_name_for_message(member.member_name);
            return false;
        }
        if (entry->is_dir) return true;
        if (entry->size == 0) return sevenzip_empty_entry_sound(db, *entry, err);
        // A small file comes from the folder that member reads keep decoded: files taken in
        // the order of the browsing tree jump back and forth in a solid folder sorted by type,
        // and every jump back would decode the folder through the window again. A folder too
        // large to be held whole is read through the window whatever the file's size. The
        // entry itself is asked for, not its name: another of the same name may come first.
        std::wstring too_large;
        if (entry->size < kStreamFrom && sevenzip_check_entry_size(db, *entry, too_large)) {
            std::vector<uint8_t> data;
            const bool read = held ? sevenzip_extract_held_entry(path, *held, *entry, data, err)
                                   : sevenzip_extract_entry(path, *entry, data, err);
            if (!read) return false;
            return data.empty() || sink(data.data(), data.size());
        }
        SevenZipPlace place;
        if (!files.place_of(file, db, *entry, place, err)) return false;
        return files.pump(*entry, place, sink, err);
    }
};

struct MemberStream::RezHeld {
    const RezFile* model = nullptr;
    std::wstring path;
    FileHandle file;
    uint64_t length = 0;
    HeldArchiveLooks looks;
};

FileHandle* MemberStream::rez_file(const RezFile& model, bool reads, uint64_t& length, std::wstring& err) {
    if (rez_ && rez_->model == &model && rez_->path == model.path) {
        if (reads && model.read_from && !rez_->looks.still(model.path, *model.read_from, err)) {
            rez_.reset();
            return nullptr;
        }
        length = rez_->length;
        return &rez_->file;
    }
    rez_.reset();
    bool changed = false;
    FileHandle file = detail::open_model_file(model, changed);
    if (!file) {
        err = changed ? detail::changed_text(model) : L"无法打开资源包";
        return nullptr;
    }
    rez_ = std::make_unique<RezHeld>();
    rez_->model = &model;
    rez_->path = model.path;
    rez_->length = detail::file_length(file);
    rez_->file = std::move(file);
    rez_->looks.checked_whole();
    length = rez_->length;
    return &rez_->file;
}

MemberStream::MemberStream() = default;
MemberStream::~MemberStream() = default;

bool MemberStream::open(const ArchiveMember& member, std::wstring& err) {
    if (open_ && open_->path == member.archive_path && open_->is_zip == member.is_zip) return true;
    open_ = std::make_unique<Archive>();
    if (open_->open(member, err)) return true;
    open_.reset();
    return false;
}

bool MemberStream::read(const ArchiveMember& member, const ExtractSink& sink, std::wstring& err) {
    const bool again = open_ && open_->path == member.archive_path && open_->is_zip == member.is_zip;
    // Before each member that reads from it: an archive replaced since it was opened here is
    // read no further. A member that takes nothing from it is not worth a look at the disk:
    // the looks stay bounded by the bytes read, however many empty records name one.
    if (again && member.as_read && !open_->reads_nothing(member) &&
        !open_->looks.still(member.archive_path, *member.as_read, err))
        return false;
    const bool fresh = !again;
    if (!open(member, err)) return false;
    if (fresh) open_->looks.checked_whole();  // the open checked the whole stamp
    return member.is_zip ? open_->read_zip(member, sink, err) : open_->read_sevenzip(member, sink, err);
}

bool MemberStream::lacks_method(const ArchiveMember& member, std::wstring& why) {
    std::wstring ignored;
    if (!open(member, ignored)) return false;
    if (member.is_zip) {
        const ZipEntry* entry = open_->find(open_->zip_entries, member);
        return entry && !entry->is_dir && !zip_entry_readable(*entry, why);
    }
    const SevenZipEntry* entry = open_->find(open_->sevenzip_entries, member);
    if (!entry || entry->is_dir || entry->method_supported || entry->folder >= open_->db.folders.size()) return false;
    why = sevenzip_decode_failure(open_->db.folders[static_cast<size_t>(entry->folder)]);
    return true;
}

bool extract_archive(const std::wstring& source, const std::wstring& target, const ExtractControl& control,
                     ExtractRecord& record, const ExtractPick& pick, const DiskStamp* as_read) {
    record = ExtractRecord();
    // Before any folder is made: a changed archive gets nothing written for it.
    std::wstring changed;
    if (as_read && !still_as_stamped(source, *as_read, changed)) {
        record.failed_run(changed);
        return false;
    }
    // The archive the window shows, gone since it was read, is named as gone on the roads that
    // extract it by its path too (they read it afresh, so a changed one is theirs to read).
    if (!as_read && GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::optional<DiskStamp> shown = open_archive_stamp(source);
        if (shown && !still_as_stamped(source, *shown, changed) && changed == kMissingOutsideText) {
            record.failed_run(changed);
            return false;
        }
    }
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
    std::wstring foreign = foreign_archive_message(source);
    record.failed_run(foreign.empty() ? L"不支持的源格式" : foreign);
    return false;
}

bool extract_archive_to_dir(const std::wstring& source, const std::wstring& target, std::wstring& err,
                            ProgressFn progress, LogFn log, std::wstring* note) {
    ProgressState state;
    ExtractControl control = progress_control(progress, state);
    if (!control.progress) control.progress = [&state](const ExtractProgress& p) { state.percent = p.percent(); };
    if (log) {
        // Each member's path below the target, with the percentage done.
        control.done = [&log, &state, &target](size_t, const MemberRecord& r) {
            std::wstring refused = refused_member_line(r);
            if (!refused.empty())
                log(state.percent, refused);
            else if (r.outcome == MemberOutcome::written || r.outcome == MemberOutcome::renamed)
                log(state.percent, r.path.substr(target.size() + 1));
        };
    }
    if (!create_directories(target)) {
        err = L"无法创建目标目录: " + target;
        return false;
    }
    ExtractRecord record;
    const bool ok = extract_archive(source, target, control, record);
    if (note) *note = extract_renamed_note(record);
    err = ok ? std::wstring() : extract_error_of(record);
    return ok;
}

}  // namespace rez
