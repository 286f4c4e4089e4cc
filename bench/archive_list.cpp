// Opening an archive as a process, for bench/zip_list_vs_7z.sh, bench/extract_vs_7z.sh,
// bench/sevenzip_open.sh and bench/crafted_inputs.sh. It links the archive library alone, no
// window code, so that a run's time is the listing's and Wine's start of a console program,
// as `7z l` is measured:
//   archive_list --list <archive>   lists a ZIP or 7z archive as opening it does (a REZ
//                                   archive: opens it and reads every folder) and prints how
//                                   many members it holds
//   archive_list --read <archive>   reads every file member of a ZIP or 7z into memory as the
//                                   integrity test does: listed once, each member in turn
//                                   through one member stream, the archive's stamp asked
//                                   before each
//   archive_list --test <archive>   reads every file member of a ZIP or 7z through, its CRC
//                                   checked, as 测试 does (a piece at a time)
//   archive_list --hold <file>      holds the file open for writing, as another program (a
//                                   download still running) would, until its input ends
// Paths may be given as /unix/paths. Exit code 0 on success.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/member_extract.h"
#include "archive/place/disk_stamp.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "bench/host_path.h"

namespace {

std::wstring arg_path(const char* arg) { return host_path(rez::from_utf8(arg).c_str()); }

int fail(const char* what, const std::wstring& err) {
    std::printf("%s failed: %s\n", what, rez::to_utf8(err).c_str());
    return 1;
}

std::string kind_of(const std::wstring& archive) {
    return rez::to_lower_ascii(rez::extension_of(rez::to_utf8(archive)));
}

int list_members(const std::wstring& archive) {
    const std::string ext = kind_of(archive);
    std::wstring comment, err;
    size_t count = 0;
    if (ext == "rez") {
        rez::RezFile model;
        if (!rez::RezFile::open(archive, model, err)) return fail("open", err);
        if (!model.load_all_directories(err) || !err.empty()) return fail("list", err);
        count = model.stats().files;
    } else if (ext == "zip") {
        std::vector<rez::ZipEntry> entries;
        if (!rez::zip_list_entries(archive, entries, comment, err)) return fail("list", err);
        count = entries.size();
    } else {
        std::vector<rez::SevenZipEntry> entries;
        if (!rez::sevenzip_list_entries(archive, entries, comment, err)) return fail("list", err);
        count = entries.size();
    }
    std::printf("%zu members\n", count);
    return 0;
}

template <typename Listed>
size_t read_listed(const std::wstring& archive, bool is_zip, const std::vector<Listed>& entries,
                   const std::shared_ptr<const rez::DiskStamp>& stamp, std::wstring& err) {
    rez::MemberStream stream;
    std::vector<uint8_t> out;
    const rez::ExtractSink keep = [&out](const uint8_t* data, size_t length) {
        out.insert(out.end(), data, data + length);
        return true;
    };
    size_t failed = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].is_dir) continue;
        out.clear();
        const rez::ArchiveMember member{archive, entries[i].name, is_zip, i, {}, stamp};
        if (!stream.read(member, keep, err)) failed++;
    }
    return failed;
}

int read_members(const std::wstring& archive) {
    std::wstring comment, err;
    auto stamp = std::make_shared<rez::DiskStamp>();
    if (!rez::take_disk_stamp(archive, *stamp)) return fail("stamp", L"");
    size_t failed = 0;
    if (kind_of(archive) == "zip") {
        std::vector<rez::ZipEntry> entries;
        if (!rez::zip_list_entries(archive, entries, comment, err)) return fail("list", err);
        failed = read_listed(archive, true, entries, stamp, err);
    } else {
        std::vector<rez::SevenZipEntry> entries;
        if (!rez::sevenzip_list_entries(archive, entries, comment, err)) return fail("list", err);
        failed = read_listed(archive, false, entries, stamp, err);
    }
    if (failed) return fail("read", std::to_wstring(failed) + L" members: " + err);
    return 0;
}

int test_members(const std::wstring& archive) {
    const bool is_zip = kind_of(archive) == "zip";
    std::vector<std::string> names;
    std::wstring comment, err;
    if (is_zip) {
        std::vector<rez::ZipEntry> entries;
        if (!rez::zip_list_entries(archive, entries, comment, err)) return fail("list", err);
        for (const rez::ZipEntry& e : entries)
            if (!e.is_dir) names.push_back(e.name);
    } else {
        std::vector<rez::SevenZipEntry> entries;
        if (!rez::sevenzip_list_entries(archive, entries, comment, err)) return fail("list", err);
        for (const rez::SevenZipEntry& e : entries)
            if (!e.is_dir) names.push_back(e.name);
    }
    rez::MemberStream members;
    size_t failed = 0;
    for (const std::string& name : names) {
        const rez::ArchiveMember member{archive, name, is_zip};
        if (!members.read(member, [](const uint8_t*, size_t) { return true; }, err)) failed++;
    }
    if (failed) return fail("test", std::to_wstring(failed) + L" members: " + err);
    return 0;
}

}  // namespace

int hold_for_writing(const std::wstring& path) {
    rez::FileHandle held(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) return fail("hold", path);
    std::printf("holding\n");
    std::fflush(stdout);
    char c = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1) {
    }
    return 0;
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--hold" && argc == 3) return hold_for_writing(arg_path(argv[2]));
    if (mode == "--list" && argc == 3) return list_members(arg_path(argv[2]));
    if (mode == "--read" && argc == 3) return read_members(arg_path(argv[2]));
    if (mode == "--test" && argc == 3) return test_members(arg_path(argv[2]));
    std::printf("usage: archive_list --list <archive> | --read <archive> | --test <archive>\n");
    return 2;
}
