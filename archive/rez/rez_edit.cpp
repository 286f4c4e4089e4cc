// Editing the archive tree in memory: folders, files and disk folders added, entries
// removed, renamed, replaced, moved and copied. New content is remembered as a disk path
// that the next save reads.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <unordered_map>

#include "archive/extract/extract_names.h"
#include "archive/files/verbatim_path.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_internal.h"
#include "archive/rez/rez_walked_add.h"

namespace rez {

namespace {

std::string child_path(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

// Same kind, same name and (files) same type, ignoring ASCII case.
bool same_slot(const Entry& a, const Entry& b) {
    return a.is_dir == b.is_dir && iequals_ascii(a.name, b.name) && (a.is_dir || iequals_ascii(a.ext, b.ext));
}

// A name is extracted as a Windows file name: one Windows takes for a sibling's ("b.txt."
// beside "b.txt", "B.TXT") would land on the sibling at every extraction. A file and a folder
// share one name space there: a file "SUB" beside the folder "sub" could never be written
// both. The sibling of folder (self left out) that named would meet, with why it is one name.
const Entry* windows_twin(const Entry& folder, const Entry& named, const Entry* self, std::wstring* why) {
    const std::wstring wide = from_utf8(named.name_with_ext());
    const std::wstring folded = fold_name_case(windows_path_form(wide));
    for (const Entry& c : folder.children) {
        if (&c == self) continue;
        const std::wstring sibling = from_utf8(c.name_with_ext());
        if (same_slot(c, named) || fold_name_case(windows_path_form(sibling)) == folded) {
            const wchar_t* kind = c.is_dir == named.is_dir ? L"" : c.is_dir ? L"文件夹" : L"文件";
            if (why)
                *why = L"与同一目录中的" + std::wstring(kind) + L"“" + sibling + L"”在 Windows 中是同一个名称（" +
                       twin_reason(wide, sibling) + L"）";
            return &c;
        }
    }
    return nullptr;
}

// Key of a child in a folder's name index: kind, name and type, lower-cased.
std::string slot_key(bool is_dir, const std::string& name, const std::string& ext) {
    std::string key(1, is_dir ? 'd' : 'f');
    key += to_lower_ascii(name);
    key += '\x01';
    key += to_lower_ascii(ext);
    return key;
}

// Walks (and creates) a directory chain; the directory reached, and its path as stored.
Entry* ensure_directory(Entry& root, const std::string& path, std::string& out_path) {
    out_path.clear();
    Entry* cur = &root;
    for (const std::string& part : split_archive_path(path)) {
        const std::string n = apply_rez_name_case(part);
        Entry* next = nullptr;
        for (Entry& c : cur->children) {
            if (c.is_dir && iequals_ascii(c.name, n)) {
                next = &c;
                break;
            }
        }
        if (!next) {
            Entry dir;
            dir.is_dir = true;
            dir.name = n;
            cur->children.push_back(std::move(dir));
            next = &cur->children.back();
        }
        out_path = child_path(out_path, next->name);
        cur = next;
    }
    return cur;
}

// The deepest directory of a chain that already exists, without making any; `whole` says
// whether the chain exists to its end.
const Entry& existing_directory_chain(const Entry& root, const std::string& path, bool& whole) {
    const Entry* cur = &root;
    whole = false;
    for (const std::string& part : split_archive_path(path)) {
        const std::string n = apply_rez_name_case(part);
        const auto next = std::find_if(cur->children.begin(), cur->children.end(),
                                       [&n](const Entry& c) { return c.is_dir && iequals_ascii(c.name, n); });
        if (next == cur->children.end()) return *cur;
        cur = &*next;
    }
    whole = true;
    return *cur;
}

// How far local time is from UTC now: what FileTimeToLocalFileTime adds to any time (it
// applies the zone's current settings). Asked once for a whole walk: each ask goes down to
// the system's time zone files.
int64_t local_time_offset() {
    const FILETIME utc{0, 0x01D00000};
    FILETIME local{};
    if (!FileTimeToLocalFileTime(&utc, &local)) return 0;
    const auto ticks = [](const FILETIME& t) { return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime); };
    return ticks(local) - ticks(utc);
}

std::wstring local_time_text(uint64_t utc_ticks, int64_t offset) {
    if (utc_ticks == 0) return L"";
    const uint64_t local = utc_ticks + static_cast<uint64_t>(offset);
    const FILETIME ft{static_cast<DWORD>(local), static_cast<DWORD>(local >> 32)};
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&ft, &st)) return L"";
    wchar_t buf[32];
    swprintf(buf, 32, L"%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond);
    return buf;
}

std::wstring format_file_time(const FILETIME& ft) {
    return local_time_text((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime, local_time_offset());
}

// Size and time texts of a disk file into an entry; false when its attributes cannot be read.
bool take_disk_attributes(const std::wstring& disk_file, Entry& e) {
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!path_attributes(disk_file, fa)) {
        e.size = 0;
        e.modified_text.clear();
        e.created_text.clear();
        return false;
    }
    const uint64_t len = (static_cast<uint64_t>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
    e.size = len;
    e.modified_text = format_file_time(fa.ftLastWriteTime);
    e.created_text = format_file_time(fa.ftCreationTime);
    return true;
}

// Reads a whole name as an unsigned decimal id (leading blanks and a sign allowed).
bool parse_id(const std::string& name, uint32_t& id) {
    size_t i = 0;
    while (i < name.size() && std::iswspace(static_cast<unsigned char>(name[i]))) ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    if (i == name.size()) return false;
    uint64_t value = 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + static_cast<uint64_t>(name[i] - '0');
        if (value > 0xFFFFFFFFull) return false;
    }
    id = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
    return true;
}

void point_at_source(Entry& e, const std::wstring& disk_file) {
    e.source_path = disk_file;
    e.pos = 0;
    e.reserved.reset();
    e.member.reset();
    e.encrypted = false;
}

// Points an entry at new content on disk; the bytes are read at the next save.
void point_at_disk_file(Entry& e, const std::wstring& disk_file) {
    take_disk_attributes(disk_file, e);
    point_at_source(e, disk_file);
}

// A file a walk found, and the local time offset of the walk's additions.
struct WalkedFile {
    const PackItem& item;
    int64_t offset;
};

// The same for a file a walk found, with the size and times it found: no look at the disk.
void point_at_walked_file(Entry& e, const WalkedFile& walked) {
    e.size = walked.item.size;
    const auto time_text = [&walked](uint64_t ticks) { return local_time_text(ticks, walked.offset); };
    e.modified_text = time_text(walked.item.written);
    e.created_text = time_text(walked.item.created);
    point_at_source(e, walked.item.disk);
}

// Name index of one folder, so that a folder import stays linear in its size.
using SlotIndex = std::unordered_map<std::string, size_t>;

SlotIndex index_children(const Entry& dir) {
    SlotIndex index;
    for (size_t i = 0; i < dir.children.size(); ++i) {
        const Entry& c = dir.children[i];
        index.emplace(slot_key(c.is_dir, c.name, c.ext), i);
    }
    return index;
}

}  // namespace

bool RezFile::create_directory(const std::string& dir_path, std::string& out_path) {
    ensure_directory(root, dir_path, out_path);
    return true;
}

namespace {

// Adds (or, when the folder already holds a file of that name and type, refreshes) one
// disk file in `dir`. `index` may be null; when given it is kept up to date.
// The name and type text of a file entry named f.
void name_file_entry(Entry& e, const std::string& f) {
    std::string stem = f, type_text;
    const size_t dot = f.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        stem = f.substr(0, dot);
        type_text = f.substr(dot + 1);
    }
    if (type_text.size() > 5) {
        e.name = apply_rez_name_case(f);
    } else {
        e.name = apply_rez_name_case(stem);
        e.ext = apply_rez_name_case(type_text);
    }
}

// walked, when given, is what a walk found of the file: its size and times are taken from it.
std::string add_file_into(RezFile& model, Entry& dir, const std::string& dir_path, const std::wstring& disk_file,
                          const std::string& file_name, SlotIndex* index, const WalkedFile* walked = nullptr) {
    const auto point = [&disk_file, walked](Entry& e) {
        if (walked)
            point_at_walked_file(e, *walked);
        else
            point_at_disk_file(e, disk_file);
    };
    Entry e;
    name_file_entry(e, file_name);

    // Two siblings of one name could not be told apart by path: refresh the one there.
    Entry* existing = nullptr;
    const std::string key = slot_key(false, e.name, e.ext);
    if (index) {
        auto it = index->find(key);
        if (it != index->end()) existing = &dir.children[it->second];
    } else {
        for (Entry& c : dir.children) {
            if (same_slot(c, e)) {
                existing = &c;
                break;
            }
        }
    }
    if (existing) {
        ++model.entries_replaced;
        point(*existing);
        return child_path(dir_path, existing->name);
    }

    uint32_t id = 0;
    if (!e.name.empty() && parse_id(e.name, id) && !model.used_ids.count(id))
        model.used_ids.insert(id);
    else
        id = model.next_free_id();
    e.id = id;
    point(e);
    dir.children.push_back(std::move(e));
    if (index) index->emplace(key, dir.children.size() - 1);
    return child_path(dir_path, dir.children.back().name);
}

// Reads a directory's block when it has not been read yet, so that content added to it
// joins what the archive already holds.
bool load_if_needed(RezFile& model, Entry& dir, const std::string& dir_path, std::wstring& err) {
    if (dir.loaded && !dir.children.empty()) return true;
    if (dir.loaded && (dir.pos == 0 || dir.size == 0)) return true;
    bool changed = false;
    FileHandle file = detail::open_model_file(model, changed);
    if (changed) {
        err = detail::changed_text(model);
        return false;
    }
    return detail::load_nested(model, file, &dir, detail::ancestors_of(model, dir_path), err);
}

// Adds what the walk planned below dir (the folder at dir_path): a folder of a name the
// archive has there already is merged into, a file of a name and type it has takes that
// file's place. The plan lists folders before what they hold, so the folders open at any
// time are one chain from dir, and only a closed folder's siblings are appended.
// The files take the sizes and times the walk found: nothing here asks the file system, so
// that a walk of any size joins the model at the cost of its names. first_path, when given,
// receives the path of the plan's first item as stored.
// top: the index of dir's children, kept up to date, so that items added one after another
// into one folder index it once.
bool add_planned(RezFile& model, Entry& dir, const std::string& dir_path, SlotIndex& top, const PackPlan& plan,
                 const std::string& first_name, std::wstring& err, const FileFn& on_file,
                 std::string* first_path = nullptr) {
    if (!plan.unreadable.empty()) {
        // Read only when the archive is written, it would fail every later save.
        err = L"无法读取文件，已拒绝添加（未写入任何文件）: " + plan.unreadable.front();
        return false;
    }
    struct Open {
        size_t item;
        Entry* dir;
        std::string path;
        SlotIndex index;  // for the folders below dir
    };
    std::vector<Open> open;
    open.push_back({static_cast<size_t>(-1), &dir, dir_path, {}});
    const int64_t offset = local_time_offset();
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const PackItem& item = plan.items[i];
        // The first item under the name it was given, when one was.
        const std::string& item_name = i == 0 && !first_name.empty() ? first_name : item.name;
        while (open.size() > 1 && open.back().item != item.parent) open.pop_back();
        Open& at = open.back();
        SlotIndex& at_index = open.size() == 1 ? top : at.index;
        if (!item.folder) {
            const WalkedFile walked{item, offset};
            if (on_file && !on_file(item.disk)) {
                err = kPackStopped;
                return false;
            }
            std::string path = add_file_into(model, *at.dir, at.path, item.disk, item_name, &at_index, &walked);
            if (i == 0 && first_path) *first_path = std::move(path);
            continue;
        }
        const std::string n = apply_rez_name_case(item_name);
        const std::string key = slot_key(true, n, "");
        size_t child;
        const auto it = at_index.find(key);
        if (it != at_index.end()) {
            child = it->second;
            if (!load_if_needed(model, at.dir->children[child], child_path(at.path, at.dir->children[child].name), err))
                return false;
            at.dir->children[child].loaded = true;
        } else {
            Entry d;
            d.is_dir = true;
            d.name = n;
            at.dir->children.push_back(std::move(d));
            child = at.dir->children.size() - 1;
            at_index.emplace(key, child);
        }
        Entry& made = at.dir->children[child];
        std::string path = child_path(at.path, made.name);
        if (i == 0 && first_path) *first_path = path;
        SlotIndex index = index_children(made);
        open.push_back({i, &made, std::move(path), std::move(index)});
    }
    return true;
}

bool every_directory_loaded(const Entry& dir) {
    for (const Entry& c : dir.children)
        if (c.is_dir && (!c.loaded || !every_directory_loaded(c))) return false;
    return true;
}

// A new id must be free over the whole archive, not only in the folders read so far: the
// folders not yet read are read first, before any entry is referred to, since reading
// one fills in its children.
bool know_every_id(RezFile& model, std::wstring& err) {
    if (every_directory_loaded(model.root)) return true;
    std::wstring local;
    if (model.load_all_directories(local) && local.empty()) return true;
    err = local.empty() ? L"读取目录失败" : local;
    return false;
}

}  // namespace

Entry RezFile::new_file_entry(const std::wstring& disk_file, const std::string& file_name) {
    Entry e;
    name_file_entry(e, file_name);
    uint32_t id = 0;
    if (!e.name.empty() && parse_id(e.name, id) && !used_ids.count(id))
        used_ids.insert(id);
    else
        id = next_free_id();
    e.id = id;
    point_at_disk_file(e, disk_file);
    return e;
}

bool RezFile::add_file(const std::string& dir_path, const std::wstring& disk_file, std::string& out_entry_path) {
    return add_file(dir_path, disk_file, file_name_utf8(disk_file), out_entry_path);
}

bool RezFile::add_file(const std::string& dir_path, const std::wstring& disk_file, const std::string& name,
                       std::string& out_entry_path) {
    std::wstring err;
    if (!know_every_id(*this, err)) return false;
    std::string p;
    Entry* dir = ensure_directory(root, dir_path, p);
    out_entry_path = add_file_into(*this, *dir, p, disk_file, name, nullptr);
    return true;
}

bool RezFile::add_directory_tree(const std::string& dir_path, const std::wstring& disk_folder,
                                 std::string& out_dir_path, std::wstring* err, FileFn on_file) {
    return add_directory_tree(dir_path, disk_folder, std::string(), out_dir_path, err, std::move(on_file));
}

bool RezFile::add_directory_tree(const std::string& dir_path, const std::wstring& disk_folder, const std::string& name,
                                 std::string& out_dir_path, std::wstring* err, FileFn on_file) {
    std::wstring local;
    // The walk comes first: a folder refused (too deep from here, a file that cannot be
    // read) leaves the tree as it was.
    PackPlan plan;
    if (!know_every_id(*this, local) ||
        !plan_addition({disk_folder}, PackFormat::rez, split_archive_path(dir_path).size(), plan, local)) {
        if (err) *err = local;
        return false;
    }
    std::string own = name;
    // A path that ends in a separator names no folder of its own here: it comes in as "DIR".
    if (own.empty() && !disk_folder.empty() && (disk_folder.back() == L'\\' || disk_folder.back() == L'/'))
        own = "DIR";
    return add_walked_tree(dir_path, std::move(plan), own, out_dir_path, err, std::move(on_file));
}

bool RezFile::add_walked_tree(const std::string& dir_path, PackPlan plan, const std::string& name,
                              std::string& out_dir_path, std::wstring* err, FileFn on_file) {
    std::wstring local;
    if (!know_every_id(*this, local)) {
        if (err) *err = local;
        return false;
    }
    if (plan.items.empty()) return false;
    std::string p;
    Entry* parent = ensure_directory(root, dir_path, p);
    SlotIndex top = index_children(*parent);
    if (!add_planned(*this, *parent, p, top, plan, name, local, on_file, &out_dir_path)) {
        if (err) *err = local;
        return false;
    }
    return true;
}

size_t add_walked_items(RezFile& model, const std::string& dir_path, std::vector<WalkedItem>& items,
                        std::wstring* err) {
    std::wstring local;
    if (!know_every_id(model, local)) {
        if (err) *err = local;
        return 0;
    }
    std::string p;
    Entry* parent = ensure_directory(model.root, dir_path, p);
    SlotIndex top = index_children(*parent);
    size_t added = 0;
    for (WalkedItem& item : items) {
        if (!item.plan) continue;
        if (item.plan->items.empty()) {
            if (err) err->clear();
            return added;
        }
        const size_t replaced_before = model.entries_replaced;
        if (!add_planned(model, *parent, p, top, *item.plan, item.name, local, {}, &item.path)) {
            if (err) *err = local;
            return added;
        }
        item.replaced = model.entries_replaced - replaced_before;
        item.added = true;
        ++added;
    }
    return added;
}

// ---- entries named by path ---------------------------------------------------------------------------

namespace {

// The entries a path names in its parent folder (see ChildrenNamed).
struct Pick {
    Entry* parent = nullptr;
    ChildrenNamed names;
    bool takes(const Entry& e) const { return names.takes(e); }
};

bool pick_parent(RezFile& model, const std::string& path, EntryKind kind, Pick& out) {
    std::vector<std::string> parts = split_archive_path(path);
    if (parts.empty()) return false;
    const std::string component = parts.back();
    parts.pop_back();
    out.parent = model.find_entry(join_archive_path(parts), EntryKind::folder);
    if (!out.parent) return false;
    out.names = ChildrenNamed(*out.parent, component, kind);
    return true;
}

// Index of the nth child the pick names, or npos.
size_t picked_index(const Pick& p, size_t nth) { return p.names.nth_index(*p.parent, nth); }

// A move or a copy keeps the rule a rename keeps: nothing lands beside a sibling Windows
// takes its name for.
bool has_conflict(const Entry& dir, const Entry& e) { return windows_twin(dir, e, nullptr, nullptr) != nullptr; }

bool contains(const Entry& tree, const Entry* target) {
    if (&tree == target) return true;
    for (const Entry& c : tree.children) {
        if (contains(c, target)) return true;
    }
    return false;
}

// Child indices leading from `from` to `target`.
bool index_path(const Entry& from, const Entry* target, std::vector<size_t>& out) {
    if (&from == target) return true;
    for (size_t i = 0; i < from.children.size(); ++i) {
        out.push_back(i);
        if (index_path(from.children[i], target, out)) return true;
        out.pop_back();
    }
    return false;
}

}  // namespace

bool RezFile::remove_entries(const std::string& entry_path, EntryKind kind, size_t nth) {
    Pick p;
    if (!pick_parent(*this, entry_path, kind, p)) return false;
    auto& kids = p.parent->children;
    const size_t before = kids.size();
    if (nth == kEveryNamed) {
        kids.erase(std::remove_if(kids.begin(), kids.end(), [&p](const Entry& c) { return p.takes(c); }), kids.end());
    } else {
        const size_t i = picked_index(p, nth);
        if (i != std::string::npos) kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (kids.size() == before) return false;
    build_used_ids();
    return true;
}

PackPlan RezFile::name_additions(const std::string& folder_path, const std::vector<std::wstring>& sources) const {
    const auto windows_key = [](const Entry& e) { return fold_name_case(windows_path_form(from_utf8(e.name_with_ext()))); };
    // The folder's entries by the name Windows knows them by.
    std::unordered_multimap<std::wstring, const Entry*> held;
    const Entry* folder = folder_path.empty() ? &root : find_entry_const(folder_path, EntryKind::folder);
    if (folder)
        for (const Entry& c : folder->children) held.emplace(windows_key(c), &c);
    return name_sources(sources, [&held, &windows_key](const std::wstring& name, bool is_folder) {
        Entry probe;
        probe.is_dir = is_folder;
        if (is_folder)
            probe.name = apply_rez_name_case(to_utf8(name));
        else
            name_file_entry(probe, to_utf8(name));
        const auto found = held.equal_range(windows_key(probe));
        if (found.first == found.second) return NameHeld::free;
        for (auto it = found.first; it != found.second; ++it)
            if (!same_slot(*it->second, probe)) return NameHeld::other;
        return NameHeld::same_slot;
    });
}

bool RezFile::folder_name_free(const std::string& folder_path, const std::string& name, std::wstring* why) const {
    const Entry* folder = folder_path.empty() ? &root : find_entry_const(folder_path, EntryKind::folder);
    if (!folder) return true;  // made with the chain
    Entry named;
    named.is_dir = true;
    named.name = trim(name);
    const Entry* twin = windows_twin(*folder, named, nullptr, why);
    // A folder of that name is the one asked for: it is used as it is.
    return !twin || (twin->is_dir && iequals_ascii(twin->name, named.name));
}

bool RezFile::rename_entry(const std::string& entry_path, const std::string& new_name, std::wstring* why,
                           EntryKind kind, size_t nth) {
    const std::string n = trim(new_name);
    if (n.empty()) return false;
    Pick p;
    if (!pick_parent(*this, entry_path, kind, p)) return false;
    const size_t i = picked_index(p, nth);
    if (i == std::string::npos) return false;
    Entry& e = p.parent->children[i];
    Entry renamed;
    renamed.is_dir = e.is_dir;
    if (e.is_dir) {
        renamed.name = n;
    } else if (!split_name_ext(n, renamed.name, renamed.ext)) {
        renamed.name = n;
        renamed.ext.clear();
    }
    const std::wstring wide = from_utf8(renamed.name_with_ext());
    if (wide.size() > 255) {
        if (why) *why = L"名称超过 255 个字符，Windows 无法保存这样的文件名";
        return false;
    }
    if (windows_twin(*p.parent, renamed, &e, why)) return false;
    e.name = renamed.name;
    if (!e.is_dir) e.ext = renamed.ext;
    return true;
}

bool RezFile::replace_entry(const std::string& entry_path, const std::wstring& disk_file) {
    Entry* e = find_entry(entry_path, EntryKind::file);
    if (!e) return false;
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!path_attributes(disk_file, fa) || (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    const uint64_t len = (static_cast<uint64_t>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
    e->size = len;
    e->source_path = disk_file;
    e->pos = 0;
    e->reserved.reset();
    e->member.reset();
    return true;
}

bool RezFile::move_entries(const std::string& entry_path, const std::string& target_dir, EntryKind kind,
                           size_t nth) {
    // Every refusal is found before the target is made, so a refused move adds no folders.
    {
        Pick p;
        if (!pick_parent(*this, entry_path, kind, p) || p.parent->children.empty()) return false;
        const size_t i = picked_index(p, nth);
        if (i == std::string::npos) return false;
        bool whole = false;
        const Entry& reached = existing_directory_chain(root, target_dir, whole);
        // Into itself or its own subtree: there is no place left to put it.
        if (contains(p.parent->children[i], &reached)) return false;
        if (whole && has_conflict(reached, p.parent->children[i])) return false;
    }
    // Making the target may add folders and so move entries in memory: pick the source again.
    std::string t_path;
    Entry* target = ensure_directory(root, target_dir, t_path);
    Pick p;
    if (!pick_parent(*this, entry_path, kind, p) || p.parent->children.empty()) return false;
    const size_t i = picked_index(p, nth);
    if (i == std::string::npos) return false;
    if (!target->is_dir || contains(p.parent->children[i], target)) return false;

    // Taking the entry out shifts its later siblings, so the target is found again by
    // its child indices rather than by a pointer or a path that may now mean another entry.
    std::vector<size_t> t_index;
    if (!index_path(root, target, t_index)) return false;
    std::vector<size_t> p_index;
    if (!index_path(root, p.parent, p_index)) return false;
    Entry moved = std::move(p.parent->children[i]);
    p.parent->children.erase(p.parent->children.begin() + static_cast<std::ptrdiff_t>(i));
    const size_t d = p_index.size();
    if (t_index.size() > d && std::equal(p_index.begin(), p_index.end(), t_index.begin()) && t_index[d] > i)
        --t_index[d];
    Entry* t = &root;
    for (size_t k : t_index) t = &t->children[k];

    if (has_conflict(*t, moved)) {
        p.parent->children.insert(p.parent->children.begin() + static_cast<std::ptrdiff_t>(i), std::move(moved));
        return false;
    }
    t->children.push_back(std::move(moved));
    build_used_ids();
    return true;
}

bool RezFile::copy_entries(const std::string& entry_path, const std::string& target_dir, EntryKind kind,
                           size_t nth) {
    // A copy of a folder not read yet would name its block a second time, which the reader
    // takes for damage: the folders are read first, so the copy carries its records.
    std::wstring err;
    if (!know_every_id(*this, err)) return false;
    Pick p;
    if (!pick_parent(*this, entry_path, kind, p)) return false;
    const size_t i = picked_index(p, nth);
    if (i == std::string::npos) return false;
    Entry copy = Entry::deep_copy(p.parent->children[i]);
    std::string t_path;
    Entry* t = ensure_directory(root, target_dir, t_path);
    if (!t->is_dir || has_conflict(*t, copy)) return false;
    t->children.push_back(std::move(copy));
    build_used_ids();
    return true;
}

}  // namespace rez
