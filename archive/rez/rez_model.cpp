// The archive model: entry naming and lookup by archive path, resource ids, statistics.
#include <windows.h>

#include "archive/rez/rez_internal.h"

namespace rez {

std::atomic<bool> uppercase_rez_names{false};

// ---- names ------------------------------------------------------------------------

bool split_name_ext(const std::string& name, std::string& stem, std::string& type_text) {
    // Splits at the last dot. For example, "a.b.dtx" gives stem "a.b" and type "dtx". A dot that
    // is first (".cfg") or last ("x.") leaves the whole name as the stem with no type, and returns
    // false.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        stem = name;
        type_text.clear();
        return false;
    }
    stem = name.substr(0, dot);
    type_text = name.substr(dot + 1);
    return true;
}

// A component as a lookup sees it: stem and type text, where a leading dot means "no
// stem" (".cfg" names a nameless file of type cfg).
void detail::split_component(const std::string& component, std::string& stem, std::string& type_text) {
    split_name_ext(component, stem, type_text);
    // split_name_ext kept ".cfg" whole as the stem, so it is overridden here: stem "" and type
    // "cfg". The component "." ends up with both stem and type empty.
    if (!component.empty() && component[0] == '.') {
        stem.clear();
        type_text = component.substr(1);
    }
}

bool entry_matches_component(const Entry& entry, const std::string& component, const std::string& stem,
                             const std::string& type_text) {
    // The whole component is first tried against the bare stored name, ASCII case ignored; this is
    // how folders and files without type text are found. Only a file can match by separate stem
    // and type: name "Tex", ext "DTX" matches "tex.dtx".
    if (iequals_ascii(entry.name, component)) return true;
    if (type_text.empty()) return false;
    return !entry.is_dir && iequals_ascii(entry.name, stem) && iequals_ascii(entry.ext, type_text);
}

std::string Entry::name_with_ext() const {
    if (is_dir || ext.empty()) return name;
    return name + "." + to_lower_ascii(ext);
}

bool entry_is_kind(const Entry& e, EntryKind kind) {
    // For EntryKind::file this is true only for non-folders, and for EntryKind::folder only for
    // folders.
    return kind == EntryKind::any || (kind == EntryKind::folder) == e.is_dir;
}

namespace {

// Whether the entry's name_with_ext() is component, byte for byte, without building it.
bool shows_name(const Entry& e, const std::string& component) {
    // This compares against name + '.' + lower-cased ext, byte for byte. An entry named "A" with
    // ext "TXT" shows "A.txt", so it matches "A.txt" but not "A.TXT" or "a.txt".
    if (e.is_dir || e.ext.empty()) return e.name == component;
    const size_t n = e.name.size();
    if (component.size() != n + 1 + e.ext.size() || component.compare(0, n, e.name) != 0 || component[n] != '.')
        return false;
    for (size_t i = 0; i < e.ext.size(); ++i) {
        const char c = e.ext[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (component[n + 1 + i] != lower) return false;
    }
    return true;
}

}  // namespace

ChildrenNamed::ChildrenNamed(const Entry& dir, const std::string& component, EntryKind kind)
    : component_(component), kind_(kind) {
    detail::split_component(component, stem_, type_text_);
    for (const Entry& child : dir.children) {
        // One child of the wanted kind that shows the component exactly switches the whole lookup
        // to exact matching. Otherwise a click on "a.txt" could also reach its twin "A.TXT".
        if (entry_is_kind(child, kind) && shows_name(child, component)) {
            exact_ = true;
            break;
        }
    }
}

bool ChildrenNamed::takes(const Entry& child) const {
    if (!entry_is_kind(child, kind_)) return false;
    if (exact_) return shows_name(child, component_);
    // "." has neither stem nor type and names a nameless entry.
    return entry_matches_component(child, component_, stem_, type_text_) ||
           (type_text_.empty() && iequals_ascii(child.name, stem_));
}

size_t ChildrenNamed::nth_index(const Entry& dir, size_t n) const {
    for (size_t i = 0; i < dir.children.size(); ++i)
        if (takes(dir.children[i]) && n-- == 0) return i;
    return std::string::npos;
}

const Entry* Entry::find_child(const std::string& component, EntryKind kind) const {
    const size_t i = ChildrenNamed(*this, component, kind).nth_index(*this, 0);
    return i == std::string::npos ? nullptr : &children[i];
}

Entry* Entry::find_child(const std::string& component, EntryKind kind) {
    // This reuses the const lookup; the cast only returns mutability to an entry that this
    // non-const object owns.
    return const_cast<Entry*>(static_cast<const Entry*>(this)->find_child(component, kind));
}

Entry Entry::deep_copy(const Entry& source) {
    return source;  // children are held by value, so a copy is already deep
}

bool name_less_ci(const std::wstring& a, const std::wstring& b) {
    return to_lower_ascii(to_utf8(a)) < to_lower_ascii(to_utf8(b));
}

std::string apply_rez_name_case(const std::string& name) {
    return uppercase_rez_names.load() ? to_upper_ascii(name) : name;
}

std::string file_name_utf8(const std::wstring& path) {
    // "C:\a\b.rez" gives "b.rez". A path ending in a separator gives an empty name.
    const size_t cut = path.find_last_of(L"\\/");
    return to_utf8(cut == std::wstring::npos ? path : path.substr(cut + 1));
}

bool create_directories(const std::wstring& path) {
    std::wstring p = path;
    while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    if (p.empty()) return true;
    auto is_folder = [](const std::wstring& q) {
        const DWORD attr = GetFileAttributesW(q.c_str());
        return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (is_folder(p)) return true;
    for (size_t i = 1; i < p.size(); ++i) {
        // Every prefix that ends before a separator is created in turn, and failures are ignored
        // (a prefix that already exists fails). Success is decided only by the final folder check.
        if (p[i] == L'\\' || p[i] == L'/') CreateDirectoryW(p.substr(0, i).c_str(), nullptr);
    }
    CreateDirectoryW(p.c_str(), nullptr);
    return is_folder(p);
}

// ---- RezFile: construction, lookup, ids, statistics -----------------------------------------

RezLayout rez_layout_for_name(const std::wstring& path) {
    std::string name = to_utf8(path);
    const size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    // Only the last path component counts, so "D:\x\ENGINE.REZ" is engine and "engine.rez.bak" is
    // game.
    return iequals_ascii(name, "engine.rez") ? RezLayout::engine : RezLayout::game;
}

const char* rez_layout_text(RezLayout layout) { return layout == RezLayout::engine ? "engine" : "game"; }

RezFile::RezFile(const std::wstring& p) : path(p), engine_layout(rez_layout_for_name(p) == RezLayout::engine) {}

const Entry* RezFile::find_entry_const(const std::string& p, EntryKind kind) const {
    const Entry* cur = &root;
    const std::vector<std::string> parts = split_archive_path(p);
    for (size_t i = 0; i < parts.size(); ++i) {
        // Every part but the last must be a folder; only the last uses the requested kind. When
        // the split yields no parts, root itself is returned.
        cur = cur->find_child(parts[i], i + 1 < parts.size() ? EntryKind::folder : kind);
        if (!cur) return nullptr;
    }
    return cur;
}

Entry* RezFile::find_entry(const std::string& p, EntryKind kind) {
    return const_cast<Entry*>(find_entry_const(p, kind));
}

uint32_t RezFile::next_free_id() {
    uint32_t id = next_id;
    // Bounded: at most one full turn of the 32-bit space.
    for (uint64_t tries = 0; used_ids.count(id) && tries < 0x100000000ull; ++tries) ++id;
    next_id = id + 1;
    // The id is reserved here, so a later call skips it even before an entry carries it.
    used_ids.insert(id);
    return id;
}

namespace {

void collect_ids(const Entry& e, std::set<uint32_t>& ids) {
    for (const Entry& c : e.children) {
        // Only file ids are collected; folders are descended into and their own id is not
        // recorded.
        if (c.is_dir)
            collect_ids(c, ids);
        else
            ids.insert(c.id);
    }
}

void add_stats(const Entry& e, Stats& s) {
    if (e.is_dir) {
        // The entry passed in is counted too. stats() on a root holding one folder and two files
        // reports dirs 2 and files 2.
        ++s.dirs;
        for (const Entry& c : e.children) add_stats(c, s);
    } else {
        ++s.files;
        s.bytes += e.size;
    }
}

}  // namespace

void RezFile::build_used_ids() {
    // The set is cleared first, so ids of entries no longer in the tree become free again.
    used_ids.clear();
    collect_ids(root, used_ids);
}

Stats RezFile::stats() const {
    Stats s;
    add_stats(root, s);
    return s;
}

}  // namespace rez
