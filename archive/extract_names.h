// Names Windows takes for one name are one file in a Windows folder: equal but for case, or
// but for the dots and spaces that end a name ("dup.txt", "dup.txt.", "dup.txt "; a folder
// "dir." is the folder "dir"). An extraction notes the paths it writes so that of members
// that would land on one file, the first keeps its name and each later one is written under
// a free numbered name ("привет (2).txt"), as packing numbers them; no member's bytes
// replace another's. It also notes the folders it could not make (a file of that name is
// there) and the members that were therefore not written.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rez {

// A member written under another name than its own, and why.
struct RenamedMember {
    std::wstring named;    // the member's name as the archive gives it
    std::wstring written;  // the path written
    std::wstring reason;   // what its name shares with the member written first
};

// A folder an extraction could not make, and the members below it that were not written.
struct BlockedFolder {
    std::wstring folder;
    bool file_there = false;  // a file holds the folder's name
    std::vector<std::wstring> members;
};

struct CaseTwinNames {
    std::unordered_set<std::wstring> reserved;  // keys of the paths members of the run are named to
    // Keys of the paths written (given out) so far, each with the name of the member that
    // took it (for a numbered path: the path itself).
    std::unordered_map<std::wstring, std::wstring> taken;
    std::vector<RenamedMember> renamed;
    std::vector<BlockedFolder> blocked;
    size_t last_blocked = 0;  // the record make_extract_folder noted last
    std::unordered_set<std::wstring> folders_clear;  // keys of folders there, or free to be made
};

// The text upper-cased as Windows compares file names (Unicode, not only ASCII).
std::wstring fold_name_case(const std::wstring& text);

// The path as Windows writes it: the dots and spaces ending each component dropped (a
// component of dots alone, such as "..", stays as it is).
std::wstring windows_path_form(const std::wstring& path);

// "stem (n).ext"; a folder's name, or a name whose only dot leads it, takes the number at the end.
std::wstring numbered_file_name(const std::wstring& name, int n, bool folder = false);

// Why the member named later lands on the file the member named earlier took (both as the
// archive names them): "名称仅大小写不同" and the like.
std::wstring twin_reason(const std::wstring& later, const std::wstring& earlier);

// Names listed in a note or a failure: the first few, the rest counted ("… 等").
std::wstring listed_names(const std::vector<std::wstring>& items);

// The text of blocked_folders_message for a list of blocked folders.
std::wstring blocked_folders_text(const std::vector<BlockedFolder>& blocked, size_t first = 0);

// Notes that a member of the run is named path, so that no twin is numbered onto it.
void reserve_extract_path(CaseTwinNames& names, const std::wstring& path);

// Where the member named path is written: path in the form Windows writes it, unless an
// earlier member of the run took that file, else the first free numbered name beside it
// (noted in renamed). member is the member's name as the archive gives it, for the note.
std::wstring claim_extract_path(CaseTwinNames& names, const std::wstring& path, const std::wstring& member);

// What the run's result says about its renamed members; empty when none was.
std::wstring case_twins_note(const CaseTwinNames& names);

// Makes folder (and its parents) for a member of the run. When it cannot be made, the
// folder (or the file standing in its way) is noted with member (when not empty) as not
// written, and the result is false: the member is to be skipped.
bool make_extract_folder(CaseTwinNames& names, const std::wstring& folder, const std::wstring& member = L"");

// The same judged without making anything (the folders are made later, elsewhere): true, with
// the file in the way noted as above, when a file on disk or one the run has written holds
// the name of folder or of a folder above it.
bool extract_folder_blocked(CaseTwinNames& names, const std::wstring& folder, const std::wstring& member);

// Notes member as not written because of the folder noted last by the two above.
void note_unwritten_member(CaseTwinNames& names, const std::wstring& member);

// The failure of a run that could not make some of its folders, from the blocked record
// numbered first on: which folders, why, and which members were not written. Empty when
// none was blocked.
std::wstring blocked_folders_message(const CaseTwinNames& names, size_t first = 0);

}  // namespace rez
