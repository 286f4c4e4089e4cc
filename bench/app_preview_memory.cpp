// The memory a preview takes, as the preview pane's worker spends it: the archive listed as
// the program lists it, the entry's bytes read as the preview reads them (only the head of a
// long text), the preview built. For bench/preview_memory.sh:
//   app_preview_memory <rez|zip|7z archive> [entry path inside...]
// previews the entries named (every file when none is) in turn and prints the working set
// before, the peak during and the memory still held after the previews are dropped, in MiB.
#include <objbase.h>
#include <psapi.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/browser/preview_job.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"
#include "bench/host_path.h"
#include "decode/preview.h"

namespace {

PROCESS_MEMORY_COUNTERS counters() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return pmc;
}

double mib(SIZE_T bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

bool open_model(const std::wstring& path, rez::RezFile& model, std::wstring& err) {
    const std::string kind = rez::to_lower_ascii(rez::extension_of(rez::to_utf8(path)));
    if (kind == "rez") return rez::RezFile::open(path, model, err) && model.load_all_directories(err);
    std::vector<rezui::ListedMember> members;
    std::wstring comment;
    if (kind == "zip") {
        std::vector<rez::ZipEntry> entries;
        if (!rez::zip_list_entries(path, entries, comment, err)) return false;
        for (const rez::ZipEntry& z : entries) members.push_back({z.name, z.is_dir, z.encryption != 0, z.uncompressed_size});
    } else {
        std::vector<rez::SevenZipEntry> entries;
        if (!rez::sevenzip_list_entries(path, entries, comment, err)) return false;
        for (const rez::SevenZipEntry& z : entries) members.push_back({z.name, z.is_dir, z.encrypted, z.size});
    }
    model = rez::RezFile(path);
    rezui::build_member_model(model, path, kind == "zip", members, false, [](int, const std::wstring&) { return true; });
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: app_preview_memory <archive> [entry...]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::wstring path = host_path(rez::from_utf8(argv[1]).c_str());
    rez::RezFile model;
    std::wstring err;
    if (!open_model(path, model, err)) {
        std::printf("open failed: %s\n", rez::to_utf8(err).c_str());
        return 1;
    }
    // The entries named, or every file of the archive.
    std::vector<std::string> names(argv + 2, argv + argc);
    if (names.empty()) {
        const std::function<void(const rez::Entry&, const std::string&)> walk = [&](const rez::Entry& dir,
                                                                                    const std::string& at) {
            for (const rez::Entry& c : dir.children) {
                const std::string path = at.empty() ? c.name_with_ext() : at + "\\" + c.name_with_ext();
                if (c.is_dir)
                    walk(c, path);
                else
                    names.push_back(path);
            }
        };
        walk(model.root, "");
    }
    const SIZE_T idle = counters().WorkingSetSize;
    for (const std::string& name : names) {
        const rez::Entry* e = model.find_entry(name);
        if (!e) {
            std::printf("no entry %s\n", name.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes;
        uint64_t whole_size = 0;
        // As the preview pane reads it: no more of a large entry than its preview shows.
        if (!rezui::read_preview_bytes(name, *e, model, bytes, whole_size, err)) {
            std::printf("read failed: %s\n", rez::to_utf8(err).c_str());
            return 1;
        }
        const rezui::EntryPreview p = rezui::build_entry_head_preview(name, bytes, whole_size);
        std::printf("%-28s read %.1f MiB; %s\n", name.c_str(), mib(bytes.size()), p.summary.c_str());
    }
    const PROCESS_MEMORY_COUNTERS after = counters();
    std::printf("%-28s idle %.0f MiB, peak %.0f MiB (+%.0f), held after %.0f MiB (+%.0f)\n",
                names.size() == 1 ? names[0].c_str() : "all", mib(idle), mib(after.PeakWorkingSetSize),
                mib(after.PeakWorkingSetSize - idle), mib(after.WorkingSetSize),
                mib(after.WorkingSetSize > idle ? after.WorkingSetSize - idle : 0));
    return 0;
}
