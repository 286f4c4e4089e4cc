// Names equal but for case are one name in a Windows folder. An extraction notes the paths it
// writes so that of members that would land on one file, the first keeps its name and each
// later one is written under a free numbered name ("привет (2).txt"), as packing numbers them;
// no member's bytes replace another's.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rez {

struct CaseTwinNames {
    std::unordered_set<std::wstring> reserved;  // folded paths members of the run are named to
    std::unordered_set<std::wstring> taken;     // folded paths written (given out) so far
    std::vector<std::pair<std::wstring, std::wstring>> renamed;  // path as named, path written
};

// The text upper-cased as Windows compares file names (Unicode, not only ASCII).
std::wstring fold_name_case(const std::wstring& text);

// "stem (n).ext"; a folder's name, or a name whose only dot leads it, takes the number at the end.
std::wstring numbered_file_name(const std::wstring& name, int n, bool folder = false);

// Notes that a member of the run is named path, so that no twin is numbered onto it.
void reserve_extract_path(CaseTwinNames& names, const std::wstring& path);

// Where the member named path is written: path itself unless an earlier member of the run
// took it (in any case), else the first free numbered name beside it (noted in renamed).
std::wstring claim_extract_path(CaseTwinNames& names, const std::wstring& path);

// What the run's result says about its renamed members; empty when none was.
std::wstring case_twins_note(const CaseTwinNames& names);

}  // namespace rez
