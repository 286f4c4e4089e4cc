// Members without a name of their own: a 7z made from standard input keeps its one file
// nameless, and some writers leave a ZIP entry's name empty. Every listing read from a file
// names such a member the same way, so that the browser shows it, the integrity test reads it
// and every extraction writes it under the one name: the archive's file name without its
// extension ("mod.7z" gives "mod"), as other archivers show it. When a member at the top of
// the archive has that name already (case aside), or a second member has none, the first free
// numbered name is taken ("mod (2)").
#pragma once

#include <string>
#include <vector>

namespace rez {

// A member's name as every list and text shows it: the bytes below 0x20 made "_", as
// extraction writes them (without_control_bytes), so that a name led by a NUL is not blank.
std::wstring shown_member_name(const std::string& name);
// A member's name as a message gives it: shown_member_name, a long one keeping its start and
// its end around "…".
std::wstring member_name_for_message(const std::string& name);

// The names a member path holds ("a/b/c.txt": 3), "/" and "\" both separating, empty ones
// not counted.
size_t member_path_depth(const std::string& name);

// Why a listing refuses an archive holding this member: its path holds more than
// kMaxTreeDepth names, deeper than any archive the program reads or writes. Empty when it
// does not.
std::wstring member_depth_refusal(const std::string& name);

// A file member whose listed name holds nothing but folder separators, or nothing at all.
bool member_is_nameless(const std::string& listed_name, bool is_dir);

// The names given to the nameless members: names[i] of every member is its listed name;
// those at the positions in nameless are replaced.
void give_nameless_names(const std::wstring& archive_path, std::vector<std::string*>& names,
                         const std::vector<size_t>& nameless);

// Names the nameless members of a listing (records with `name` and `is_dir`) in place.
template <class Listed>
void name_nameless_members(const std::wstring& archive_path, std::vector<Listed>& entries) {
    std::vector<size_t> nameless;
    for (size_t i = 0; i < entries.size(); ++i)
        if (member_is_nameless(entries[i].name, entries[i].is_dir)) nameless.push_back(i);
    if (nameless.empty()) return;
    std::vector<std::string*> names;
    names.reserve(entries.size());
    for (Listed& e : entries) names.push_back(&e.name);
    give_nameless_names(archive_path, names, nameless);
}

}  // namespace rez
