// Members whose names are equal but for case, as the fixture script makes them on a
// case-sensitive disk (fixture zip\case_twins), and members whose names Windows takes for
// one in other ways (fixtures zip\windows_twins, zip\same_names and a REZ made here):
// shared by the library's and the window's extraction tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/rez/rez_model.h"
#include "archive/rez_test_util.h"
#include "test_support.h"

namespace qvltest {

// A REZ holding the Cyrillic twins: its slots ignore ASCII case only.
inline void make_cyrillic_twins_rez(const std::wstring& path) {
    const std::wstring src = fixture(L"zip\\case_twins");
    rez::RezFile archive(path);
    std::string added;
    ASSERT_TRUE(archive.add_file("", src + L"\\ПРИВЕТ.txt", added));
    ASSERT_TRUE(archive.add_file("", src + L"\\привет.txt", added));
    std::wstring err;
    ASSERT_TRUE(archive.save(path, err)) << rez::to_utf8(err);
}

// What extracting every twin writes: each keeps its bytes, the later twin under a number no
// other member holds.
inline const std::map<std::string, std::string>& case_twins_extracted() {
    static const std::map<std::string, std::string> all = {{"Readme.txt", "first readme"},
                                                           {"README (3).TXT", "second readme"},
                                                           {"readme (2).txt", "taken"},
                                                           {"ПРИВЕТ.txt", "upper cyrillic"},
                                                           {"привет (2).txt", "lower cyrillic"},
                                                           {"docs/a.txt", "lower folder"},
                                                           {"docs/A (2).TXT", "upper folder"}};
    return all;
}

// A REZ holding, in this order, dup.txt, "dup.txt.", "dup.txt ", same.txt twice, two nameless
// files, and the folders "dir." and "dir" with a file f.txt each.
inline void make_windows_twins_rez(const std::wstring& path) {
    reztest::write(path, reztest::odd_names_rez({{"dup", "txt"},
                                                 {"dup.txt.", ""},
                                                 {"dup.txt ", ""},
                                                 {"same", "txt"},
                                                 {"same", "txt"},
                                                 {"", ""},
                                                 {"", ""}},
                                                {"dir.", "dir"}));
}

// The archives of names Windows takes for one (ZIP and 7z made by the fixture scripts, and a
// REZ made at rez_path), each with the members that a file holding the name of their folder
// "dir" keeps from being written, as a failure lists them.
struct BlockedFolderCase {
    std::wstring archive, members;
};
inline std::vector<BlockedFolderCase> blocked_folder_cases(const std::wstring& rez_path) {
    make_windows_twins_rez(rez_path);
    return {{fixture(L"zip\\windows_twins.zip"), L"dir./inner.txt、dir/inner.txt"},
            {fixture(L"zip\\windows_twins.7z"), L"dir./inner.txt、dir/inner.txt"},
            {rez_path, L"dir.\\f.txt、dir\\f.txt"}};
}

// What extracting every member of the archives named above writes.
inline const std::map<std::string, std::string>& windows_twins_extracted() {
    static const std::map<std::string, std::string> all = {{"dup.txt", "plain"},
                                                           {"dup (2).txt", "dot"},
                                                           {"dup (3).txt", "space"},
                                                           {"dir/inner.txt", "in dir."},
                                                           {"dir/inner (2).txt", "in dir"}};
    return all;
}
inline const std::map<std::string, std::string>& same_names_extracted() {
    static const std::map<std::string, std::string> all = {
        {"same.txt", "first"}, {"same (2).txt", "second"}, {"unnamed", "blank one"}, {"unnamed (2)", "blank two"}};
    return all;
}
inline const std::map<std::string, std::string>& windows_twins_rez_extracted() {
    static const std::map<std::string, std::string> all = {
        {"dup.txt", "<dup>"},         {"dup (2).txt", "<dup.txt.>"}, {"dup (3).txt", "<dup.txt >"},
        {"same.txt", "<same>"},       {"same (2).txt", "<same>"},    {"unnamed", "<>"},
        {"unnamed (2)", "<>"},        {"dir/f.txt", "in dir."},      {"dir/f (2).txt", "in dir"}};
    return all;
}

// What the result says of each of them (of the Latin and Cyrillic twins above, when all are
// extracted): why each later member was numbered, and which.
inline const std::wstring case_twins_note =
    L"名称仅大小写不同，3 个文件已编号存入: “README.TXT” → README (3).TXT、“привет.txt” → привет (2).txt、"
    L"“DOCS/A.TXT” → A (2).TXT";
inline const std::wstring windows_twins_note =
    L"名称仅末尾的点或空格不同，3 个文件已编号存入: “dup.txt.” → dup (2).txt、“dup.txt ” → dup (3).txt、"
    L"“dir/inner.txt” → inner (2).txt";
inline const std::wstring same_names_note =
    L"名称相同，1 个文件已编号存入: “same.txt” → same (2).txt；名称为空，1 个文件已编号存入: “ ” → unnamed (2)";
inline const std::wstring windows_twins_rez_note =
    L"名称仅末尾的点或空格不同，3 个文件已编号存入: “dup.txt.” → dup (2).txt、“dup.txt ” → dup (3).txt、"
    L"“dir\\f.txt” → f (2).txt；名称相同，1 个文件已编号存入: “same.txt” → same (2).txt；名称为空，1 个文件已编号存入: “” → unnamed (2)";

}  // namespace qvltest
