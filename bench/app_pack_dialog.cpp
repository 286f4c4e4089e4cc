// Packing as a process through the pack dialog's job, for bench/pack_wizard_vs_dialog.sh:
//   app_pack_dialog <source file or folder> <target archive>
// runs the job the pack dialog (and --pack) runs on its thread, without the window, and
// writes a REZ. Paths may be given as /unix/paths. Exit code 0 on success.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/tools/pack/pack_job.h"
#include "archive/util.h"
#include "bench/host_path.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: app_pack_dialog <source> <target>\n");
        return 2;
    }
    auto path = [](const char* arg) { return host_path(rez::from_utf8(arg).c_str()); };
    std::wstring error;
    const bool ok = rezui::pack_impl({path(argv[1])}, path(argv[2]), error,
                                     [](int, int, int, bool, uint64_t, uint64_t, const std::wstring&,
                                        const std::wstring&) {});
    if (!ok) std::printf("pack failed: %s\n", rez::to_utf8(error).c_str());
    return ok ? 0 : 1;
}
