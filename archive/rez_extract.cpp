// Writing entries of the model to disk: the whole archive, one entry or one subtree.
// Archive data is streamed through a per-thread 4 MiB buffer; entries whose bytes come
// from elsewhere (a ZIP/7z member, a disk file not saved yet) are read whole. Names are
// sanitised on the way; an entry that would still leave its folder is skipped, and the
// request reports how many were.
#include <windows.h>

#include <algorithm>

#include "archive/extract_run.h"
#include "archive/rez_internal.h"
#include "archive/replace_file.h"

namespace rez {

namespace {

constexpr size_t kCopyPiece = 0x400000;
constexpr const wchar_t* kCancelled = L"操作已取消";
constexpr const wchar_t* kRefused = L"条目路径不安全，已拒绝: ";
// Names listed in the failure text of a request that skipped entries; the rest is counted.
constexpr size_t kRefusedNamesShown = 10;

std::vector<uint8_t>& copy_buffer(size_t want) {
    thread_local std::vector<uint8_t> buffer;
    const size_t need = std::max<size_t>(1, std::min(want, kCopyPiece));
    if (buffer.size() < need) buffer.resize(need);
    return buffer;
}

bool has_progress(const ProgressFn* p) { return p && *p; }

bool is_folder(const std::wstring& p) {
    const DWORD attr = GetFileAttributesW(p.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "\\" + name; }

// The bytes of this entry are not in the archive file (yet).
bool bytes_elsewhere(const Entry& e) { return e.member || (e.source_path && e.pos == 0); }

}  // namespace

std::wstring refused_entries_message(const std::vector<std::string>& names) {
    std::wstring text = L"条目路径不安全，已拒绝 " + std::to_wstring(names.size()) + L" 项，其余条目已解压: ";
    for (size_t i = 0; i < names.size() && i < kRefusedNamesShown; ++i) {
        if (i > 0) text += L"、";
        text += from_utf8(names[i]);
    }
    if (names.size() > kRefusedNamesShown) text += L" 等";
    return text;
}

std::wstring skipped_members_message(const std::vector<std::string>& refused, const CaseTwinNames& names,
                                     size_t first_blocked) {
    std::wstring text = refused.empty() ? L"" : refused_entries_message(refused);
    const std::wstring blocked = blocked_folders_message(names, first_blocked);
    if (!blocked.empty()) text += (text.empty() ? L"" : L"；") + blocked;
    return text;
}

int extract_percent(const ExtractTotals& t) {
    if (t.total_bytes > 0) return t.done_bytes < t.total_bytes ? static_cast<int>(t.done_bytes * 100 / t.total_bytes) : 100;
    if (t.total_files > 0) return t.done_files < t.total_files ? static_cast<int>(t.done_files * 100 / t.total_files) : 100;
    return 0;
}

std::vector<std::string> RezFile::list_child_paths(const Entry& dir, const std::string& dir_path) const {
    std::vector<std::string> out;
    out.reserve(dir.children.size());
    for (const Entry& c : dir.children) {
        std::string p = join(dir_path, c.name);
        if (!c.is_dir && !c.ext.empty()) { p += '.'; p += to_lower_ascii(c.ext); }
        out.push_back(std::move(p));
    }
    return out;
}

// ---- totals ----------------------------------------------------------------------------------------

namespace {

bool count_below(RezFile& model, FileHandle& file, Entry& e, detail::Ancestors& anc, ExtractTotals& totals,
                 std::wstring& err) {
    if (!e.is_dir) {
        totals.total_bytes += e.size;
        totals.total_files += 1;
        return true;
    }
    if (&e != &model.root && !detail::load_nested(model, file, &e, anc, err)) return false;
    anc.push_back(e.pos);
    for (size_t i = 0; i < e.children.size(); ++i) {
        if (!count_below(model, file, e.children[i], anc, totals, err)) return false;
    }
    anc.pop_back();
    return true;
}

}  // namespace

bool RezFile::count_extract_totals(const std::string& entry_path, ExtractTotals& totals, std::wstring& err) {
    Entry* e = find_entry(entry_path);
    if (!e) {
        err = L"条目不存在: " + from_utf8(entry_path);
        return false;
    }
    FileHandle file = detail::open_for_read(path);
    if (!file) {
        err = L"无法打开资源包";
        return false;
    }
    detail::Ancestors anc = detail::ancestors_of(*this, entry_path);
    return count_below(*this, file, *e, anc, totals, err);
}

// ---- one file ----------------------------------------------------------------------------------------

bool RezFile::extract_entry_to_file(FileHandle& file, uint64_t pos, uint64_t size, const std::wstring& dest,
                                    ProgressFn* progress, const std::wstring& text, std::wstring& err, uint64_t total,
                                    uint64_t done_before) {
    const size_t cut = dest.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0 && !is_folder(dest.substr(0, cut))) create_directories(dest.substr(0, cut));
    ExtractedFile out;
    if (!out.open(dest, size)) {
        err = replace_failure_message(dest, GetLastError(), L"无法创建目标文件");
        return false;
    }
    std::vector<uint8_t>& buf = copy_buffer(static_cast<size_t>(std::min<uint64_t>(size, kCopyPiece)));
    uint64_t done = 0;
    while (done < size) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, kCopyPiece));
        if (!detail::read_exact_at(file, pos + done, buf.data(), piece)) {
            err = L"读取资源数据失败";
            return false;
        }
        if (!out.write(buf.data(), piece)) {
            err = write_failure_message(dest, GetLastError());
            return false;
        }
        done += piece;
        if (has_progress(progress)) {
            const int pct = static_cast<int>(total > 0 ? (done_before + done) * 100 / total : done * 100 / size);
            if (!(*progress)(pct, text)) {
                err = kCancelled;
                return false;
            }
        }
    }
    if (!out.finish()) {
        // A name that cannot take the file (read-only, a folder) fails as its creation would.
        err = replace_failure_message(dest, GetLastError(), L"无法创建目标文件");
        return false;
    }
    return true;
}

namespace {

// Writes one file entry to `target`, from the archive file or from where its bytes are.
bool extract_file(RezFile& model, const Entry& e, FileHandle& file, const std::wstring& target,
                  const std::wstring& text, ProgressFn* progress, ExtractTotals& totals, std::wstring& err) {
    if (!bytes_elsewhere(e) && !file) {
        err = L"无法打开资源包";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (bytes_elsewhere(e) && !model.read_entry_data(e, bytes, err)) return false;
    if (has_progress(progress) && !(*progress)(extract_percent(totals), text)) {
        err = kCancelled;
        return false;
    }
    if (bytes_elsewhere(e)) {
        const size_t cut = target.find_last_of(L"\\/");
        if (cut != std::wstring::npos && cut > 0) create_directories(target.substr(0, cut));
        if (!write_extracted(target, bytes.data(), bytes.size())) {
            err = write_failure_message(target, GetLastError());
            return false;
        }
    } else if (!model.extract_entry_to_file(file, e.pos, e.size, target, progress, text, err, totals.total_bytes,
                                            totals.done_bytes)) {
        return false;
    }
    totals.done_bytes += e.size;
    totals.done_files += 1;
    if (has_progress(progress) && !(*progress)(extract_percent(totals), text)) {
        err = kCancelled;
        return false;
    }
    return true;
}

// Target of a child below a folder under its sanitised name; false when even that name
// would leave the folder.
bool child_target(const Entry& child, const std::wstring& dest_dir, std::wstring& target) {
    const std::string name = sanitize_file_name(child.name_with_ext());
    if (is_dots_only_name(name)) return false;
    target = dest_dir + L"\\" + from_utf8(name);
    return true;
}

// Notes where a folder's files go, so that a twin is never numbered onto one of them.
void reserve_children(const Entry& dir, const std::wstring& dest_dir, ExtractTotals& totals) {
    for (const Entry& c : dir.children) {
        std::wstring t;
        if (!c.is_dir && child_target(c, dest_dir, t)) reserve_extract_path(totals.names, t);
    }
}

// An entry whose name would leave its folder is skipped, not the whole request: it is noted
// in the totals and shown through progress. False only when progress asks to stop.
bool refuse_entry(const std::string& path, ProgressFn* progress, ExtractTotals& totals, std::wstring& err) {
    totals.refused.push_back(path);
    if (has_progress(progress) && !(*progress)(extract_percent(totals), kRefused + from_utf8(path))) {
        err = kCancelled;
        return false;
    }
    return true;
}

// What a request had skipped when it started: entries refused, folders it could not make.
struct SkippedBefore {
    explicit SkippedBefore(const ExtractTotals& t) : refused(t.refused.size()), blocked(t.names.blocked.size()) {}
    size_t refused, blocked;
};

// A request that skipped entries has not done what was asked, even when the rest went well.
bool fail_if_refused(const ExtractTotals& totals, const SkippedBefore& before, std::wstring& err) {
    const std::wstring text = skipped_members_message(
        std::vector<std::string>(totals.refused.begin() + static_cast<std::ptrdiff_t>(before.refused),
                                 totals.refused.end()),
        totals.names, before.blocked);
    if (text.empty()) return true;
    err = text;
    return false;
}

// Notes the files below a directory whose folder could not be made as not written.
void note_files_below(RezFile& model, FileHandle& file, Entry& e, const std::string& e_path,
                      detail::Ancestors& anc, ExtractTotals& totals) {
    anc.push_back(e.pos);
    for (Entry& c : e.children) {
        std::wstring ignored;
        if (!c.is_dir)
            note_unwritten_member(totals.names, from_utf8(join(e_path, c.name_with_ext())));
        else if (detail::load_nested(model, file, &c, anc, ignored))
            note_files_below(model, file, c, join(e_path, c.name), anc, totals);
    }
    anc.pop_back();
}

// Makes the folder of a directory entry; when that cannot be (a file holds its name), its
// files are noted as not written and the request goes on with the rest.
bool make_entry_folder(RezFile& model, FileHandle& file, Entry& e, const std::string& e_path,
                       const std::wstring& target, detail::Ancestors& anc, ExtractTotals& totals) {
    if (make_extract_folder(totals.names, target)) return true;
    note_files_below(model, file, e, e_path, anc, totals);
    return false;
}

// The recursive step, on entries rather than paths: no lookup per file.
bool extract_node(RezFile& model, Entry& e, const std::string& e_path, const std::wstring& target,
                  detail::Ancestors& anc, std::wstring& err, ProgressFn* progress, ExtractTotals& totals,
                  FileHandle& file) {
    if (!e.is_dir)
        return extract_file(model, e, file, target, L"正在解压: " + from_utf8(e.name_with_ext()), progress, totals,
                            err);
    if (&e != &model.root && !detail::load_nested(model, file, &e, anc, err)) return false;
    if (!make_entry_folder(model, file, e, e_path, target, anc, totals)) return true;
    anc.push_back(e.pos);
    reserve_children(e, target, totals);
    for (size_t i = 0; i < e.children.size(); ++i) {
        Entry& c = e.children[i];
        std::wstring t;
        if (!child_target(c, target, t)) {
            if (!refuse_entry(join(e_path, c.name_with_ext()), progress, totals, err)) return false;
            continue;
        }
        if (!c.is_dir) t = claim_extract_path(totals.names, t, from_utf8(join(e_path, c.name_with_ext())));
        if (!extract_node(model, c, join(e_path, c.name), t, anc, err, progress, totals, file)) return false;
    }
    anc.pop_back();
    return true;
}

}  // namespace

bool RezFile::extract_tree(const std::string& entry_path, const std::wstring& dest_dir, std::wstring& err,
                           ProgressFn* progress, ExtractTotals* totals, FileHandle& file) {
    ExtractTotals local;
    ExtractTotals& t = totals ? *totals : local;
    Entry* e = find_entry(entry_path);
    if (!e) {
        err = L"条目不存在: " + from_utf8(entry_path);
        return false;
    }
    const SkippedBefore before(t);
    std::wstring target = dest_dir;
    if (e != &root && !child_target(*e, dest_dir, target)) {
        if (!refuse_entry(entry_path, progress, t, err)) return false;
        return fail_if_refused(t, before, err);
    }
    if (!e->is_dir) target = claim_extract_path(t.names, target, from_utf8(entry_path));
    detail::Ancestors anc = detail::ancestors_of(*this, entry_path);
    if (!extract_node(*this, *e, entry_path, target, anc, err, progress, t, file)) return false;
    return fail_if_refused(t, before, err);
}

bool RezFile::extract_entries(const std::string& entry_path, const std::wstring& dest, std::wstring& err,
                              ProgressFn progress, ExtractTotals* totals) {
    Entry* e = find_entry(entry_path);
    if (!e) {
        err = L"条目不存在: " + from_utf8(entry_path);
        return false;
    }
    ExtractTotals local;
    if (!totals && progress) {
        if (!count_extract_totals(entry_path, local, err)) err.clear();
        e = find_entry(entry_path);
        if (!e) {
            err = L"条目不存在: " + from_utf8(entry_path);
            return false;
        }
    }
    ExtractTotals& t = totals ? *totals : local;
    FileHandle file = detail::open_for_read(path);
    if (!file) {
        err = L"无法打开资源包";
        return false;
    }
    if (!e->is_dir) {
        const std::wstring target = claim_extract_path(t.names, dest, from_utf8(entry_path));
        return extract_file(*this, *e, file, target, L"正在解压: " + target, &progress, t, err);
    }

    detail::Ancestors anc = detail::ancestors_of(*this, entry_path);
    if (e != &root && !detail::load_nested(*this, file, e, anc, err)) return false;
    const SkippedBefore before(t);
    if (!make_entry_folder(*this, file, *e, entry_path, dest, anc, t)) return fail_if_refused(t, before, err);
    anc.push_back(e->pos);
    reserve_children(*e, dest, t);
    for (size_t i = 0; i < e->children.size(); ++i) {
        Entry& c = e->children[i];
        std::wstring target;
        if (!child_target(c, dest, target)) {
            if (!refuse_entry(join(entry_path, c.name_with_ext()), &progress, t, err)) return false;
            continue;
        }
        if (!c.is_dir) target = claim_extract_path(t.names, target, from_utf8(join(entry_path, c.name_with_ext())));
        if (!extract_node(*this, c, join(entry_path, c.name), target, anc, err, &progress, t, file)) return false;
    }
    return fail_if_refused(t, before, err);
}

}  // namespace rez

// ---- through one extraction run ----------------------------------------------------------------------

namespace rez {

namespace {

// Every entry below dir as a member of a run, folders included; nested directories are
// loaded on the way, so the entries listed stay where they are while the run writes.
bool list_members(RezFile& model, FileHandle& file, Entry& dir, const std::string& dir_path,
                  const std::string& relative, detail::Ancestors& anc, std::vector<ExtractMember>& out,
                  std::vector<const Entry*>& entries, std::wstring& err) {
    if (&dir != &model.root && !detail::load_nested(model, file, &dir, anc, err)) return false;
    anc.push_back(dir.pos);
    for (Entry& c : dir.children) {
        const std::string name = c.is_dir ? c.name : c.name_with_ext();
        // A REZ name is one component whatever it holds: a "/" in it is no separator.
        std::string component = name;
        std::replace(component.begin(), component.end(), '/', '_');
        const std::string path = join(dir_path, name), below = join(relative, component);
        out.push_back({path, below, c.is_dir, c.is_dir ? 0 : c.size, entries.size()});
        entries.push_back(&c);
        // A folder whose own name is refused is named once, not with every member below it.
        if (c.is_dir && !is_dots_only_name(sanitize_file_name(component)) &&
            !list_members(model, file, c, path, below, anc, out, entries, err))
            return false;
    }
    anc.pop_back();
    return true;
}

}  // namespace

bool RezFile::extract(const std::string& entry_path, const std::wstring& target, const ExtractControl& control,
                      ExtractRecord& record, const ExtractPick& pick) {
    std::wstring err;
    auto failed = [&record](const std::wstring& cause) {
        record = ExtractRecord();
        record.failed_run(cause);
        return false;
    };
    Entry* e = find_entry(entry_path);
    if (!e) return failed(L"条目不存在: " + from_utf8(entry_path));
    FileHandle file = detail::open_for_read(path);
    std::vector<ExtractMember> listed;
    std::vector<const Entry*> entries;
    if (e->is_dir) {
        detail::Ancestors anc = detail::ancestors_of(*this, entry_path);
        if (!file && e != &root) return failed(L"无法打开资源包");
        if (!list_members(*this, file, *e, entry_path, "", anc, listed, entries, err)) return failed(err);
    } else {
        listed.push_back({entry_path, e->name_with_ext(), false, e->size, 0});
        entries.push_back(e);
    }
    std::vector<ExtractMember> members;
    for (ExtractMember& m : listed)
        if (!pick || pick(m)) members.push_back(std::move(m));
    ExtractRun run(target, std::move(members), control);
    if (run.make_folders()) {
        // Small files are read here and written behind; a large one is read in pieces as
        // it is written, so a stop or pause lands inside it.
        std::vector<uint8_t> buffer;
        for (size_t i = 0; i < run.members().size(); ++i) {
            const Entry& entry = *entries[run.members()[i].index];
            if (!run.wants(i)) {
                if (!run.write_behind(i, nullptr, 0)) break;
                continue;
            }
            if (bytes_elsewhere(entry) || (file && entry.size < kExtractInPlaceLimit)) {
                std::vector<uint8_t> bytes;
                if (bytes_elsewhere(entry)) {
                    if (!read_entry_data(entry, bytes, err)) {
                        if (run.drain()) run.fail(i, err);
                        break;
                    }
                } else {
                    bytes.resize(static_cast<size_t>(entry.size));
                    if (!detail::read_exact_at(file, entry.pos, bytes.data(), bytes.size())) {
                        if (run.drain()) run.fail(i, L"读取资源数据失败");
                        break;
                    }
                }
                if (!run.write_behind(i, std::move(bytes))) break;
                continue;
            }
            if (!run.drain()) break;
            if (!file) {
                run.fail(i, L"无法打开资源包");
                break;
            }
            const bool whole = run.write_stream(i, [&](const ExtractSink& sink, std::wstring& e2) {
                const size_t piece_size = std::min<size_t>(kCopyPiece, std::max<size_t>(extract_chunk_size(), 1));
                if (buffer.size() < piece_size) buffer.resize(piece_size);
                for (uint64_t done = 0; done < entry.size;) {
                    const size_t piece = static_cast<size_t>(std::min<uint64_t>(entry.size - done, piece_size));
                    if (!detail::read_exact_at(file, entry.pos + done, buffer.data(), piece)) {
                        e2 = L"读取资源数据失败";
                        return false;
                    }
                    if (!sink(buffer.data(), piece)) return false;
                    done += piece;
                }
                return true;
            });
            if (!whole) break;
        }
    }
    run.finish();
    record = run.record();
    return record.complete();
}

}  // namespace rez

namespace rez {

bool RezFile::extract_to_directory(const std::wstring& dir, std::wstring& err, ProgressFn progress,
                                   std::wstring* note) {
    ProgressState state;
    ExtractRecord record;
    const bool ok = extract("", dir, progress_control(progress, state), record);
    if (note) *note = extract_renamed_note(record);
    err = ok ? std::wstring() : extract_error_of(record);
    return ok;
}

}  // namespace rez
