// Names Windows takes for one name are one file in a Windows folder: equal but for case, or
// but for the dots and spaces that end a name ("dup.txt", "dup.txt.", "dup.txt "; a folder
// "dir." is the folder "dir"). These are the name rules and texts the extraction planner
// (archive/extract/extract_plan.h) decides and tells with: of members that would land on one file,
// the first keeps its name and each later one is written under a free numbered name
// ("привет (2).txt"), as packing numbers them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rez {

// A folder an extraction could not make, and the members below it that were not written.
struct BlockedFolder {
    std::wstring folder;
    bool file_there = false;  // a file holds the folder's name
    std::vector<std::wstring> members;
};

// The text upper-cased as Windows compares file names (Unicode, not only ASCII).
std::wstring fold_name_case(const std::wstring& text);

// The path as Windows writes it: the dots and spaces ending each component dropped (a
// component of dots alone, such as "..", stays as it is).
std::wstring windows_path_form(const std::wstring& path);

// "stem (n).ext"; a folder's name, or a name whose only dot leads it, takes the number at the end.
std::wstring numbered_file_name(const std::wstring& name, int n, bool folder = false);

// The number the first renamed twin or output gets: "name (2).ext" follows "name.ext".
constexpr int kFirstFreeNumber = 2;
// A new pack's proposed name and a desktop shortcut count their copies from 1 instead, as
// users of those have always seen them: "pack (1).rez" follows "pack.rez".
constexpr int kFirstCopyNumber = 1;
// Beyond this a run of numbered names is given up (every road that asks has a few at most).
constexpr int kLastFreeNumber = 100000;

// The one rule for a free name, for extraction's twins and every output named beside what is
// there: path itself when taken() says it is free, else the last part of path numbered from
// first on ("name (2).ext", "name (3).ext"...; a folder's name takes the number at its end).
// Empty when no name up to kLastFreeNumber is free. With next, the numbers below *next are
// known taken and not asked again, and *next is left after the number given: a caller that
// numbers many twins of one name asks for each number once.
std::wstring first_free_name(const std::wstring& path, bool folder,
                             const std::function<bool(const std::wstring&)>& taken, int first = kFirstFreeNumber,
                             int* next = nullptr);

// Why the member named later lands on the file the member named earlier took (both as the
// archive names them): "名称仅大小写不同" and the like.
std::wstring twin_reason(const std::wstring& later, const std::wstring& earlier);

// Names listed in a note or a failure: the first few, the rest counted ("… 等").
std::wstring listed_names(const std::vector<std::wstring>& items);

// The failure of a run that could not make some of its folders, from the blocked list numbered
// first on: which folders, why, and which members were not written. Empty when none was.
std::wstring blocked_folders_text(const std::vector<BlockedFolder>& blocked, size_t first = 0);

}  // namespace rez
