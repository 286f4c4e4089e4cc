// Extracting chosen entries of the open archive (the rows picked for 解压选中, the rows
// dragged out) through the one planner, writer and record of the archive library: each
// chosen entry lands in the target under its own name, a folder with everything below it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/browser/browser.h"
#include "archive/extract/extract_run.h"
#include "archive/rez/rez_model.h"

namespace rezui {

// The n-th (from 0) of the entries of the kind that path names (rez::ChildrenNamed: its shown
// name exactly when an entry has it, as a REZ or a ZIP may hold twins side by side); null
// when there are fewer. Every part of path before the last names a folder.
const rez::Entry* nth_entry_at(const rez::RezFile& archive, const std::string& path, size_t n,
                               rez::EntryKind kind);

// The entry a selected row stands for: the n-th row of one path and kind is the n-th such
// entry (twins a REZ or a ZIP holds side by side); seen counts the rows met so far.
const rez::Entry* entry_of_key(const rez::RezFile& archive, const EntryKey& key,
                               std::map<std::pair<std::string, rez::EntryKind>, size_t>& seen);

// The members of extracting the entries at keys ("\"-separated paths of the model, each
// with its row's kind): each one and, for a folder, every entry below it, named below the
// target from the chosen entry's own name on. entries receives the entry of each member.
std::vector<rez::ExtractMember> chosen_members(const rez::RezFile& archive, const std::vector<EntryKey>& keys,
                                               std::vector<const rez::Entry*>& entries);

// One run writing the entries at keys of the open archive into target; control is asked
// between members and chunks. The record tells what became of each member. A job on a
// worker passes behind (small files are written on the run's second thread while the next
// is read); without it every member is written on the calling thread.
rez::ExtractRecord extract_chosen_entries(const std::vector<EntryKey>& keys, const std::wstring& target,
                                          rez::ExtractControl control, bool behind = false);

// Every cause the run met, each once, in order: the members that failed, the folders a
// file of the user's holds with the members not written, the names refused as unsafe.
// Empty when nothing went wrong.
std::wstring all_failures_text(const rez::ExtractRecord& record);

}  // namespace rezui
