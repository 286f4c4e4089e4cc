/*
 * Turns the rows the user picked into extraction members and runs them through the archive's
 * extract_listed. Each key gives a path and a kind, and entry_of_key counts repeats of the same
 * pair so the n-th such row maps to the n-th same-named twin. The chosen entries are sorted into
 * archive order, then add_member walks each one depth-first. It builds the model name and the
 * target-relative path of every member, and fills a parallel list of entries. all_failures_text
 * gathers the record's causes into one text, each once.
 */
#include "app/operations/extraction/entry_extract.h"

#include <algorithm>
#include <map>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "archive/util.h"

namespace rezui {

namespace {

// An entry's own name as one path part: a separator inside it is not a folder.
std::string own_part(const rez::Entry& e) {
    // A ZIP or 7z member keeps its name as the archive has it (the model shows the type in
    // lower case).
    std::string name = e.name_with_ext();
    // For a ZIP or 7z file, the last part of member_name after either separator replaces the
    // model's name, so its type keeps the case the archive has.
    if (!e.is_dir && e.member) {
        const std::string& listed = e.member->member_name;
        const size_t cut = listed.find_last_of("\\/");
        name = cut == std::string::npos ? listed : listed.substr(cut + 1);
    }
    // Any separator left, for example "a/b", becomes "a_b", so the entry stays one level deep in
    // the target.
    for (char& c : name)
        if (c == '\\' || c == '/') c = '_';
    return name;
}

// out and entries are pushed together, so m.index is also the member's position in entries. A
// folder's size counts as 0. Hidden children are left out together with everything below them.
// name follows the model (name_with_ext) while relative uses own_part.
void add_member(const rez::Entry& e, const std::string& name, const std::string& relative,
                std::vector<rez::ExtractMember>& out, std::vector<const rez::Entry*>& entries) {
    rez::ExtractMember m;
    m.name = name;
    m.relative = relative;
    m.folder = e.is_dir;
    m.size = e.is_dir ? 0 : e.size;
    m.index = out.size();
    out.push_back(std::move(m));
    entries.push_back(&e);
    if (!e.is_dir) return;
    for (const rez::Entry& child : e.children) {
        if (child.hidden) continue;
        const std::string part = own_part(child);
        add_member(child, name + "\\" + child.name_with_ext(), relative + "\\" + part, out, entries);
    }
}

// Pre-order numbering: a child is numbered before its own children. For a root with A (holding x)
// then B, the numbers are A=0, x=1, B=2.
void number_entries(const rez::Entry& dir, std::map<const rez::Entry*, size_t>& order) {
    for (const rez::Entry& child : dir.children) {
        order.emplace(&child, order.size());
        if (child.is_dir) number_entries(child, order);
    }
}

}  // namespace

// Without a separator the parent is the root. Otherwise the part before the last separator must
// resolve to a folder, or the result is null. nth_index returns npos when fewer than n+1 children
// match.
const rez::Entry* nth_entry_at(const rez::RezFile& archive, const std::string& path, size_t n, rez::EntryKind kind) {
    const size_t cut = path.find_last_of("\\/");
    const rez::Entry* parent =
        cut == std::string::npos ? &archive.root : archive.find_entry_const(path.substr(0, cut), rez::EntryKind::folder);
    if (!parent) return nullptr;
    const std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t i = rez::ChildrenNamed(*parent, last, kind).nth_index(*parent, n);
    return i == std::string::npos ? nullptr : &parent->children[i];
}

const rez::Entry* entry_of_key(const rez::RezFile& archive, const EntryKey& key,
                               std::map<std::pair<std::string, rez::EntryKind>, size_t>& seen) {
    const std::string path = rez::to_utf8(key.path);
    // The count is read before it is incremented. The first row with a given path and kind asks
    // for twin 0 and the second for twin 1. A row whose entry is not found still advances the
    // count.
    return nth_entry_at(archive, path, seen[{path, key.kind}]++, key.kind);
}

std::vector<rez::ExtractMember> chosen_members(const rez::RezFile& archive, const std::vector<EntryKey>& keys,
                                               std::vector<const rez::Entry*>& entries) {
    std::vector<rez::ExtractMember> members;
    entries.clear();
    std::map<std::pair<std::string, rez::EntryKind>, size_t> seen;
    std::vector<std::pair<const rez::Entry*, std::string>> chosen;
    // Keys that resolve to no entry are dropped without notice.
    for (const EntryKey& key : keys)
        if (const rez::Entry* e = entry_of_key(archive, key, seen)) chosen.push_back({e, rez::to_utf8(key.path)});
    // Twins are numbered in the archive's order, whatever order the rows are shown in.
    std::map<const rez::Entry*, size_t> order;
    number_entries(archive.root, order);
    // stable_sort keeps row order among elements with equal numbers.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&order](const auto& a, const auto& b) { return order[a.first] < order[b.first]; });
    // The top-level member's relative path is only its own part, so a chosen entry lands directly
    // in the target, however deep it sits in the archive.
    for (const auto& [e, path] : chosen) add_member(*e, path, own_part(*e), members, entries);
    return members;
}

rez::ExtractRecord extract_chosen_entries(const std::vector<EntryKey>& keys, const std::wstring& target,
                                          rez::ExtractControl control, bool behind) {
    std::wstring err;
    // Folders below the chosen ones may not have been read yet.
    app.archive.load_all_directories(err);
    std::vector<const rez::Entry*> entries;
    std::vector<rez::ExtractMember> members = chosen_members(app.archive, keys, entries);
    rez::ExtractRecord record;
    // members is moved in, and entries stays matched to it index by index.
    app.archive.extract_listed(std::move(members), entries, target, control, record, behind);
    return record;
}

// Causes are kept in order of first appearance, and empty or repeated texts are dropped. Two
// members failing for the same reason give one line. The record's overall failure is added only
// when no member failure was found. The lines are joined with newlines.
std::wstring all_failures_text(const rez::ExtractRecord& record) {
    std::vector<std::wstring> causes;
    auto add = [&causes](const std::wstring& cause) {
        if (cause.empty()) return;
        for (const std::wstring& known : causes)
            if (known == cause) return;
        causes.push_back(cause);
    };
    for (const rez::MemberRecord& r : record.members())
        if (r.outcome == rez::MemberOutcome::failed) add(r.why);
    if (causes.empty()) add(record.failure());
    add(rez::blocked_folders_text(record.blocked));
    add(rez::unreadable_members_text(record));
    const std::vector<std::wstring> refused = record.refused();
    if (!refused.empty())
        add(std::wstring(rez::kSkippedUnsafe) + L" " + std::to_wstring(refused.size()) + L" 项: " +
            rez::listed_names(refused));
    std::wstring text;
    for (const std::wstring& cause : causes) text += (text.empty() ? L"" : L"\n") + cause;
    return text;
}

}  // namespace rezui
