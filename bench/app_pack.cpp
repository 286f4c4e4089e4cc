// Packing as a process, for bench/pack_zip_7z.sh and bench/pack_wizard_vs_dialog.sh:
//   app_pack <zip|7z|rez> <source file or folder> <target archive>
// runs the wizard's pack job without the window. Paths may be given as /unix/paths. Exit
// code 0 on success.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/tools/pack/wizard_worker.h"
#include "archive/util.h"
#include "bench/host_path.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: app_pack <zip|7z|rez> <source> <target>\n");
        return 2;
    }
    const std::string kind = argv[1];
    auto path = [](const char* arg) { return host_path(rez::from_utf8(arg).c_str()); };
    rezui::WizardJob job;
    // A message-only window takes the job's posts; nothing reads them before the end.
    job.dialog = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    job.pack = true;
    job.format = kind == "zip" ? 1 : kind == "7z" ? 2 : 0;
    job.sources = {path(argv[2])};
    job.target = path(argv[3]);
    job.link = std::make_shared<rezui::WizardLink>(job.dialog);
    rezui::wizard_worker(job);
    MSG m;
    while (PeekMessageW(&m, job.dialog, 0, 0, PM_REMOVE)) {
        if (m.message == rezui::WM_WIZ_DONE) {
            std::unique_ptr<rezui::WizardResult> result(reinterpret_cast<rezui::WizardResult*>(m.lParam));
            if (!result->ok) std::printf("pack failed: %s\n", rez::to_utf8(result->error).c_str());
            return result->ok ? 0 : 1;
        }
    }
    std::printf("no result\n");
    return 1;
}
