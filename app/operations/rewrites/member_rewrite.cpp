#include "app/operations/rewrites/member_rewrite.h"

#include <windows.h>

#include <set>

#include "app/main_window/task_ui.h"
#include "archive/place/open_archive_check.h"
#include "app/operations/rewrites/zip_7z_rewrite.h"
#include "archive/place/disk_stamp.h"
#include "archive/codecs/password.h"
#include "archive/place/replace_file.h"
#include "archive/files/verbatim_path.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_rewrite.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "archive/zip/zip_rewrite.h"

namespace rezui {

namespace {

constexpr const wchar_t* kChangedOutside = rez::kChangedOutsideText;

// Progress of a rewrite; false when the user stopped the job.
bool write_progress(uint64_t done, uint64_t total) {
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    return post_progress(percent, L"正在写入归档");
}

// The ZIP rewrite, written straight into the new archive beside target: kept members are
// copied from the source a chunk at a time, and only the directory is held whole.
bool write_zip(const std::wstring& source, const std::wstring& target, const rez::PlaceRule& rule,
               const std::optional<std::wstring>& comment, const std::vector<RewriteItem>& items,
               const std::optional<rez::ZipProtection>& protection, const std::wstring& password, std::wstring& err) {
    rez::RewriteSource file;
    if (!file.open(source)) {
        err = L"无法读取 ZIP 文件";
        return false;
    }
    std::vector<rez::ZipEntry> entries;
    std::wstring old_comment;
    // The local records are read by themselves, not through the view of the whole archive.
    const rez::ZipRangeReader read_range = [&file](uint64_t offset, size_t length, uint8_t* out) {
        return file.read(offset, length, out);
    };
    if (!rez::zip_list_entries_in(file.bytes(), entries, old_comment, err, read_range)) return false;
    for (const RewriteItem& item : items) {
        if (item.member != RewriteItem::kNew && item.member >= entries.size()) {
            err = kChangedOutside;
            return false;
        }
    }
    // The archive written over must still be the one the window read when the new one moves in.
    rez::ArchiveOut out(target, rule);
    if (!out.open()) {
        err = rez::replace_failure_message(target, GetLastError(), L"写入 ZIP 文件失败");
        return false;
    }
    if (!rez::zip_rewrite(file, entries, items, comment, protection.value_or(rez::zip_protection_of(entries)), password, out, err,
                          write_progress))
        return false;
    // The new archive may take the source's own name.
    file.close();
    return out.finish(err);
}

// A 7z rewrite carries kept folders over packed (see rez::sevenzip_rewrite); only a folder that
// loses a file and the new content are stored anew.
bool build_7z(const std::wstring& source, const std::wstring& target, const rez::PlaceRule& rule,
              const std::optional<std::wstring>& comment, const std::vector<RewriteItem>& items,
              const std::wstring& password, std::wstring& err) {
    std::vector<ListedName> listing;
    std::wstring old_comment;
    if (!list_members(source, "7z", listing, old_comment, err)) return false;
    // A member named twice (an entry copied in the model) is carried over once; the other
    // uses are copies of its content, stored anew a piece at a time.
    std::set<size_t> seen;
    std::vector<rez::SevenZipRewriteItem> plan;
    for (const RewriteItem& item : items) {
        rez::SevenZipRewriteItem s;
        s.name = item.name;
        s.mtime = item.mtime;
        if (item.member == RewriteItem::kNew) {
            s.data = item.data;
            s.file = item.file;
            s.size = item.size;
        } else if (item.member >= listing.size()) {
            err = kChangedOutside;
            return false;
        } else if (!seen.insert(item.member).second) {
            if (listing[item.member].is_dir) continue;
            if (s.name.empty()) s.name = member_file_name(listing[item.member].name, false);
            s.copy_of = item.member;
        } else {
            s.index = item.member;
        }
        plan.push_back(std::move(s));
    }
    rez::SevenZipRewriteOptions options;
    options.progress = write_progress;
    return rez::sevenzip_rewrite(source, target, rule, plan, comment.value_or(old_comment), password, err, options);
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::string last_part(const std::string& path) {
    std::string p = path;
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    const size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}


// Walks the model collecting what plan_from_model needs.
struct ModelWalk {
    ModelWalk(const std::wstring& archive, const std::vector<ListedName>& listed) : source(archive), listing(listed) {}
    const std::wstring& source;
    const std::vector<ListedName>& listing;
    bool applicable = true;
    bool changed_outside = false;
    struct Use {
        size_t index;
        std::string path;  // model path now
        const rez::ArchiveMember* member;
        bool is_dir;
    };
    std::vector<Use> uses;
    std::vector<const rez::Entry*> added;  // entries with a disk file
    std::vector<std::string> added_paths;
    std::vector<std::string> new_dirs;

    // The listing index of a member of source, or kNew (applicable cleared) for anything else.
    size_t resolve(const rez::ArchiveMember& m, bool is_dir) {
        if (!same_path(m.archive_path, source)) {
            applicable = false;
            return RewriteItem::kNew;
        }
        if (m.listing_index < listing.size() && listing[m.listing_index].name == m.member_name &&
            listing[m.listing_index].is_dir == is_dir)
            return m.listing_index;
        for (size_t i = 0; i < listing.size(); ++i)
            if (listing[i].name == m.member_name && listing[i].is_dir == is_dir) return i;
        changed_outside = true;
        return RewriteItem::kNew;
    }

    void walk(const rez::Entry& dir, const std::string& path) {
        for (const rez::Entry& c : dir.children) {
            const std::string leaf = c.is_dir || c.ext.empty() ? c.name : c.name + "." + c.ext;
            const std::string p = path.empty() ? leaf : path + "/" + leaf;
            if (c.is_dir) {
                for (const rez::ArchiveMember& m : c.dir_members) {
                    const size_t i = resolve(m, true);
                    if (i != RewriteItem::kNew) uses.push_back({i, p, &m, true});
                }
                if (c.dir_members.empty() && c.children.empty()) new_dirs.push_back(p + "/");
                walk(c, p);
            } else if (c.source_path) {
                added.push_back(&c);
                added_paths.push_back(p);
            } else if (c.member) {
                const size_t i = resolve(*c.member, false);
                if (i != RewriteItem::kNew) uses.push_back({i, p, &*c.member, false});
            } else {
                applicable = false;
            }
        }
    }
};

}  // namespace

bool new_item_of_file(const std::string& name, const std::wstring& path, RewriteItem& out) {
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!rez::path_attributes(path, fa)) return false;
    if (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_ACCESS_DENIED);  // as the system refuses to read a folder as a file
        return false;
    }
    out = RewriteItem{};
    out.name = name;
    out.file = path;
    out.size = (uint64_t{fa.nFileSizeHigh} << 32) | fa.nFileSizeLow;
    out.mtime = (uint64_t{fa.ftLastWriteTime.dwHighDateTime} << 32) | fa.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool list_members(const std::wstring& path, const std::string& ext, std::vector<ListedName>& out,
                  std::wstring& comment, std::wstring& err) {
    out.clear();
    // The open archive is listed only while it is the file the window read.
    if (!rez::open_archive_unchanged(path, err)) return false;
    if (ext == "zip") {
        std::vector<rez::ZipEntry> entries;
        if (!rez::zip_list_entries(path, entries, comment, err)) return false;
        for (const rez::ZipEntry& e : entries) out.push_back({e.name, e.is_dir});
        return true;
    }
    if (ext == "7z") {
        std::vector<rez::SevenZipEntry> entries;
        if (!rez::sevenzip_list_entries(path, entries, comment, err)) return false;
        for (const rez::SevenZipEntry& e : entries) out.push_back({e.name, e.is_dir});
        return true;
    }
    err = L"不支持的归档格式";
    return false;
}

static bool rewrite_to(const std::wstring& source, const std::wstring& target, const rez::PlaceRule& rule,
                       const std::string& ext, const std::optional<std::wstring>& comment,
                       const std::vector<RewriteItem>& items, const std::optional<rez::ZipProtection>& protection,
                       const std::wstring& password, std::wstring& err) {
    if (ext != "zip" && ext != "7z") {
        err = L"不支持的归档格式";
        return false;
    }
    if (rez::refuse_read_only(target, err)) return false;
    // Neither the open archive read from nor the one written over may be another program's.
    if (!rez::open_archive_unchanged(source, err) || !rez::open_archive_unchanged(target, err)) return false;
    if (ext == "zip") return write_zip(source, target, rule, comment, items, protection, password, err);
    return build_7z(source, target, rule, comment, items, password, err);
}

bool rewrite_archive_atomic(const std::wstring& source, const std::wstring& target, const std::string& ext,
                            const std::optional<std::wstring>& comment, const std::vector<RewriteItem>& items,
                            const std::wstring& password, std::wstring& err) {
    return rewrite_to(source, target, rez::place_over_archive(target), ext, comment, items, std::nullopt, password,
                      err);
}

bool rewrite_archive_to(const std::wstring& source, const std::wstring& target, const rez::PlaceRule& rule,
                        const std::string& ext, const std::optional<std::wstring>& comment,
                        const std::vector<RewriteItem>& items, const std::wstring& password, std::wstring& err) {
    return rewrite_to(source, target, rule, ext, comment, items, std::nullopt, password, err);
}

bool rewrite_with_new_password(const std::wstring& path, const std::string& ext, const std::wstring& new_password,
                               std::wstring& err) {
    if (rez::refuse_read_only(path, err)) return false;
    if (!rez::open_archive_unchanged(path, err)) return false;
    if (ext == "7z") {
        // Every record kept; the library stores each file again under the new password and
        // keeps an encrypted file list encrypted.
        std::vector<ListedName> listing;
        std::wstring comment;
        if (!list_members(path, ext, listing, comment, err)) return false;
        std::vector<rez::SevenZipRewriteItem> plan(listing.size());
        for (size_t i = 0; i < listing.size(); ++i) plan[i].index = i;
        rez::SevenZipRewriteOptions options;
        options.replace_password = true;
        options.new_password = new_password;
        options.progress = write_progress;
        return rez::sevenzip_rewrite(path, path, rez::place_over_archive(path), plan, comment,
                                     rez::get_current_password(), err, options);
    }
    std::vector<ListedName> listing;
    std::wstring comment;
    if (!list_members(path, ext, listing, comment, err)) return false;
    // Every file member is stored again, decoded one at a time as it is written.
    std::vector<RewriteItem> items;
    for (size_t i = 0; i < listing.size(); ++i) {
        RewriteItem item;
        item.member = i;
        if (!listing[i].is_dir) {
            item.keep_stored = false;
            item.reencode = true;
        }
        items.push_back(std::move(item));
    }
    std::optional<rez::ZipProtection> protection;
    if (ext == "zip") {
        std::vector<rez::ZipEntry> entries;
        std::wstring c;
        if (!rez::zip_list_entries(path, entries, c, err)) return false;
        const rez::ZipProtection now = rez::zip_protection_of(entries);
        protection = new_password.empty()               ? rez::ZipProtection::none
                     : now == rez::ZipProtection::aes256 ? rez::ZipProtection::aes256
                                                         : rez::ZipProtection::zipcrypto;
    }
    return rewrite_to(path, path, rez::place_over_archive(path), ext, std::nullopt, items, protection, new_password,
                      err);
}

std::vector<RewriteItem> plan_add(const std::vector<ListedName>& listing, std::vector<RewriteItem> added,
                                  size_t* replaced) {
    // The listed member each new item takes the place of: every one of exactly its name, or
    // else the first whose name equals it but for case (one name on Windows); a twin already
    // there besides that one stays.
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> taker(listing.size(), kNone);
    std::vector<std::wstring> wide;  // the listed names, converted once when first compared
    for (size_t k = 0; k < added.size(); ++k) {
        bool exact = false;
        for (size_t i = 0; i < listing.size(); ++i)
            if (!listing[i].is_dir && taker[i] == kNone && listing[i].name == added[k].name) {
                taker[i] = k;
                exact = true;
            }
        if (exact) continue;
        if (wide.empty())
            for (const ListedName& listed : listing) wide.push_back(rez::from_utf8(listed.name));
        const std::wstring name = rez::from_utf8(added[k].name);
        for (size_t i = 0; i < listing.size(); ++i)
            if (!listing[i].is_dir && taker[i] == kNone && same_path(wide[i], name)) {
                taker[i] = k;
                break;
            }
    }
    std::vector<RewriteItem> out;
    std::vector<bool> placed(added.size(), false);
    size_t count = 0;
    for (size_t i = 0; i < listing.size(); ++i) {
        const size_t k = taker[i];
        if (k == kNone) {
            RewriteItem kept;
            kept.member = i;
            out.push_back(std::move(kept));
        } else if (!placed[k]) {
            placed[k] = true;
            ++count;
            // The member keeps the name it had, as a file replaced in a Windows folder does.
            added[k].name = listing[i].name;
            out.push_back(std::move(added[k]));
        }
    }
    for (size_t k = 0; k < added.size(); ++k)
        if (!placed[k]) out.push_back(std::move(added[k]));
    if (replaced) *replaced = count;
    return out;
}

bool plan_from_model(const rez::RezFile& model, const std::wstring& source, const std::vector<ListedName>& listing,
                     std::vector<RewriteItem>& items, bool& applicable, std::wstring& err) {
    items.clear();
    ModelWalk walk(source, listing);
    walk.walk(model.root, "");
    applicable = walk.applicable;
    if (!applicable) return true;
    if (walk.changed_outside) {
        err = kChangedOutside;
        return false;
    }
    // A member still where the listing put it keeps its place and stored name; one moved,
    // renamed or copied is carried over under its new name (its own last part kept when only
    // its folders changed).
    std::vector<std::optional<RewriteItem>> slots(listing.size());
    std::vector<const ModelWalk::Use*> moved;
    for (const ModelWalk::Use& u : walk.uses) {
        if (u.path == u.member->shown_path && !slots[u.index]) {
            slots[u.index] = RewriteItem{};
            slots[u.index]->member = u.index;
        } else {
            moved.push_back(&u);
        }
    }
    std::vector<RewriteItem> extra;
    std::set<std::string> dir_names;
    for (const ModelWalk::Use* u : moved) {
        RewriteItem item;
        item.member = u->index;
        std::string name = u->path;
        if (last_part(u->path) == last_part(u->member->shown_path)) {
            const size_t cut = name.find_last_of('/');
            name = (cut == std::string::npos ? std::string() : name.substr(0, cut + 1)) +
                   last_part(u->member->member_name);
        }
        if (u->is_dir) {
            name += "/";
            if (!dir_names.insert(name).second) continue;
        }
        item.name = name;
        if (!slots[u->index])
            slots[u->index] = std::move(item);
        else
            extra.push_back(std::move(item));
    }
    for (std::optional<RewriteItem>& s : slots)
        if (s) items.push_back(std::move(*s));
    for (RewriteItem& e : extra) items.push_back(std::move(e));
    for (size_t k = 0; k < walk.added.size(); ++k) {
        RewriteItem item;
        const std::wstring& file = *walk.added[k]->source_path;
        if (!new_item_of_file(walk.added_paths[k], file, item)) {
            err = L"读取失败（" + rez::system_error_text(GetLastError()) + L"）: " + file;
            return false;
        }
        items.push_back(std::move(item));
    }
    for (const std::string& d : walk.new_dirs) {
        if (!dir_names.insert(d).second) continue;
        RewriteItem item;
        item.name = d;
        items.push_back(std::move(item));
    }
    return true;
}

}  // namespace rezui
