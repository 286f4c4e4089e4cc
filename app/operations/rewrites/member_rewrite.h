// Rewrites of an existing ZIP or 7z archive that keep what the user did not touch: a plan
// lists, in the order written, the members carried over (as stored, or under a new name)
// and the new content; the archive is written beside the target and moved into place.
// Kept members are taken from the archive itself, never through a folder on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/place/replace_file.h"
#include "archive/rez/rez_model.h"
#include "archive/zip/zip_rewrite.h"

namespace rezui {

// One member of a rewritten archive (see rez::RewriteItem).
using rez::RewriteItem;

// New content that is the disk file at path, under name; false when it cannot be looked at.
bool new_item_of_file(const std::string& name, const std::wstring& path, RewriteItem& out);

// A member as the archive's reader lists it.
struct ListedName {
    std::string name;  // UTF-8, as listed
    bool is_dir = false;
};

// The archive's members in listing order, and its comment. ext is "zip" or "7z".
bool list_members(const std::wstring& path, const std::string& ext, std::vector<ListedName>& out,
                  std::wstring& comment, std::wstring& err);

// Writes the archive that items describe, taking kept members from source, to target (same
// format; target may be source): into a temporary file beside target, kept members copied
// from source a chunk at a time and new files read as they are written, then moved over
// target (only while it is still the archive the window read), so that on any failure target
// is untouched and what is held does not grow with the archive. comment: the new comment,
// or none to keep the source's as it is stored. password: the archive's own password, which
// new content is protected with (as the archive's members are: WinZip AES or the traditional
// cipher in a ZIP).
bool rewrite_archive_atomic(const std::wstring& source, const std::wstring& target, const std::string& ext,
                            const std::optional<std::wstring>& comment, const std::vector<RewriteItem>& items,
                            const std::wstring& password, std::wstring& err);
// The same, put in place as rule says (a name the user chose: as found when chosen).
bool rewrite_archive_to(const std::wstring& source, const std::wstring& target, const rez::PlaceRule& rule,
                        const std::string& ext, const std::optional<std::wstring>& comment,
                        const std::vector<RewriteItem>& items, const std::wstring& password, std::wstring& err);

// Every member of the archive again under new_password (empty: none), names, times and
// folders kept. A ZIP keeps its kind of protection (WinZip AES stays AES; a plain archive
// takes the traditional cipher). Members are read with the held password.
bool rewrite_with_new_password(const std::wstring& path, const std::string& ext, const std::wstring& new_password,
                               std::wstring& err);

// Every member kept, and the new items: one whose name is that of a listed file member (as
// the reader gives it) takes its place, and other members of that name go; without such a
// member, one whose name equals it but for case is replaced, keeping its name. replaced, when
// given, gets the number of members replaced.
std::vector<RewriteItem> plan_add(const std::vector<ListedName>& listing, std::vector<RewriteItem> added,
                                  size_t* replaced = nullptr);

// The plan that writes an edited browsing model of the archive source: members still at the
// place the listing put them are kept as stored, moved or renamed ones under their new name,
// added or replaced entries read from their disk files, folder members kept and empty new
// folders written. applicable is false when the model holds anything that is not a member of
// source (then nothing is planned and the caller packs the model anew).
bool plan_from_model(const rez::RezFile& model, const std::wstring& source, const std::vector<ListedName>& listing,
                     std::vector<RewriteItem>& items, bool& applicable, std::wstring& err);

}  // namespace rezui
