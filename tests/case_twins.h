// Members whose names are equal but for case, as the fixture script makes them on a
// case-sensitive disk (fixture zip\case_twins): shared by the library's and the window's
// extraction tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive/rez_model.h"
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

}  // namespace qvltest
