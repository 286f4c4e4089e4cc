// Shared by the ZIP/7z job tests: copies of the fixtures in a scratch folder, waiting for a
// job (and the reopen that follows a rewrite), the password prompt scripted from a list, a
// private temporary folder, and the members of an archive read back.
#pragma once

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/common/small_dialogs.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/rewrites/zip_7z_rewrite.h"
#include "archive/codecs/crc32.h"
#include "archive/codecs/password.h"
#include "archive/extract/member_extract.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "main_window_fixture.h"
#include "resources/resource.h"
#include "test_support.h"

namespace zjtest {

inline std::wstring fx(const std::wstring& name) { return qvltest::fixture(L"app\\" + name); }

inline std::wstring copy_fixture(const qvltest::ScratchDir& dir, const std::wstring& name,
                                 const std::wstring& as) {
    const std::wstring copy = dir / as;
    CopyFileW(fx(name).c_str(), copy.c_str(), FALSE);
    return copy;
}

using h4test::wait_idle;

// Opened, and this very file is the archive shown.
inline bool open_and_wait(const std::wstring& path) {
    return h4test::open_and_wait(path) && rezui::app.archive.path == path;
}

using qvltest::bytes_of;
using qvltest::write_text;

// Names in a folder that a rewrite leaves behind only when it went wrong.
inline std::vector<std::wstring> rewrite_leftovers(const std::wstring& folder) {
    std::vector<std::wstring> out;
    for (const std::wstring& n : qvltest::folder_names(folder))
        if (n.find(L".tmp_qvl_") != std::wstring::npos || n.find(L".bak_qvl_") != std::wstring::npos)
            out.push_back(n);
    return out;
}

// Every file member (names ASCII lower-cased) with its content, read with the given password
// as the program reads one member (listed, then read by its listed name); empty when the
// archive cannot be read with it.
inline std::map<std::string, std::string> members_of(const std::wstring& path, const std::wstring& password = L"") {
    const std::wstring held = rez::get_current_password();
    rez::set_current_password(password);
    const bool is_zip = rezui::archive_ext_lower(path) == "zip";
    std::vector<std::string> names;
    std::wstring comment, err;
    bool ok = false;
    if (is_zip) {
        std::vector<rez::ZipEntry> entries;
        ok = rez::zip_list_entries(path, entries, comment, err);
        for (const rez::ZipEntry& e : entries)
            if (!e.is_dir) names.push_back(e.name);
    } else {
        std::vector<rez::SevenZipEntry> entries;
        ok = rez::sevenzip_list_entries(path, entries, comment, err);
        for (const rez::SevenZipEntry& e : entries)
            if (!e.is_dir) names.push_back(e.name);
    }
    std::map<std::string, std::string> out;
    for (size_t i = 0; ok && i < names.size(); ++i) {
        std::vector<uint8_t> data;
        ok = rez::extract_archive_entry(rez::ArchiveMember{path, names[i], is_zip}, data, err);
        out[rez::to_lower_ascii(rezui::member_file_name(names[i], is_zip))] = std::string(data.begin(), data.end());
    }
    rez::set_current_password(held);
    if (!ok) out.clear();
    return out;
}

// Answers the password prompts (dialog 214) from a list (an empty answer or the end of the
// list cancels) and records the prompt texts and titles shown.
struct PasswordScript {
    std::vector<std::wstring> answers;
    std::vector<std::wstring> prompts;
    std::vector<std::wstring> titles;
    PasswordScript() {
        h4test::dialog_script = [this](int id, DLGPROC) -> INT_PTR {
            EXPECT_EQ(id, IDD_PASSWORD_PROMPT);
            if (id != IDD_PASSWORD_PROMPT) return 0;
            prompts.push_back(*rezui::pwd_prompt_text);
            titles.push_back(*rezui::pwd_prompt_title);
            if (answers.empty() || answers.front().empty()) return 0;
            *rezui::pwd_prompt_result = answers.front();
            answers.erase(answers.begin());
            return 1;
        };
    }
    ~PasswordScript() { h4test::dialog_script = nullptr; }
};

// The temporary folder of the job tests.
struct PrivateTemp : qvltest::PrivateTemp {
    PrivateTemp() : qvltest::PrivateTemp(L"zjtmp") {}
};

using h4test::log_has;

inline std::vector<std::wstring> box_captions() {
    std::vector<std::wstring> out;
    for (const h4test::Box& b : h4test::boxes) out.push_back(b.caption);
    return out;
}

// A ZIP of one Deflate member from its raw stream, written by hand (our writer stores).
inline std::vector<uint8_t> zip_of_deflated(const std::string& name, const std::vector<uint8_t>& raw,
                                     const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> z;
    auto u16 = [&z](uint32_t v) { z.insert(z.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const uint32_t crc = rez::crc32(plain.data(), plain.size());
    auto common = [&] {
        u16(20), u16(0), u16(8), u16(0), u16(0x21);  // version, flags, Deflate, time, date
        u32(crc), u32(uint32_t(raw.size())), u32(uint32_t(plain.size())), u16(uint32_t(name.size())), u16(0);
    };
    u32(0x04034B50), common();
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), raw.begin(), raw.end());
    const uint32_t central = uint32_t(z.size());
    u32(0x02014B50), u16(20), common();
    u16(0), u16(0), u16(0), u32(0), u32(0);  // comment, disk, attributes, local header at 0
    z.insert(z.end(), name.begin(), name.end());
    const uint32_t central_size = uint32_t(z.size()) - central;
    u32(0x06054B50), u16(0), u16(0), u16(1), u16(1), u32(central_size), u32(central), u16(0);
    return z;
}

}  // namespace zjtest
