#include "app/operations/edits/single_pack.h"

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/edits/entry_edits.h"
#include "app/operations/open_save/job_workers.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/place/open_archive_check.h"

namespace rezui {

rez::PackControl main_window_pack_control(const std::wstring& doing) {
    rez::PackControl control;
    control.go_on = [] {
        wait_while_main_job_paused();
        return !app.cancel.load() && !workers_stop_requested();
    };
    control.progress = [doing](const rez::PackProgress& p) {
        std::wstring name;
        if (p.current) {
            const size_t cut = p.current->find_last_of(L"\\/");
            name = cut == std::wstring::npos ? *p.current : p.current->substr(cut + 1);
        }
        // The archive's own end (its directory, the move into place) is named as the windows name it.
        post_progress(p.percent(), p.finishing      ? std::wstring(rez::kPackFinishingText)
                                   : name.empty() ? doing + L"..."
                                                  : doing + L": " + name);
    };
    return control;
}

void pack_one_file(HWND window) {
    if (refused_while_busy()) return;
    const std::wstring source = pick_open_file(window, L"所有文件 (*.*)\0*.*\0\0", L"选择要压缩的文件");
    if (source.empty()) return;
    const std::wstring target = pick_save_file(window, L"REZ 资源包 (*.rez)\0*.rez\0\0", L"输出 REZ", L"single.rez");
    if (target.empty()) return;
    // The save box asked before a file there is replaced: that file, or the free name, is
    // what the user agreed to.
    const rez::NameStamp found = rez::stamp_name(target);
    // Written over, the open archive would no longer be where its model says its data is.
    if (rez::is_open_archive(target)) {
        message_box(window, L"不能覆盖当前打开的压缩包，请选择其他输出文件: " + target, L"错误", MB_ICONERROR);
        return;
    }
    start_pack_one_file(source, target, found);
}

void start_pack_one_file(const std::wstring& source, const std::wstring& target, const rez::NameStamp& found) {
    if (refused_while_busy()) return;
    begin_busy();
    set_progress(0, L"正在压缩单文件...");
    append_log(L"压缩单文件：" + source + L" → " + target);
    start_worker([source, target, found] {
        post_outcome(TASK_PACKED_ONE, target, [&](std::wstring& err) {
            rez::PackPlan plan;
            return rez::pack_sources({source}, target, rez::PlaceRule::as_found(found), rez::PackOptions{},
                                     main_window_pack_control(L"正在压缩"), plan, err);
        });
    });
}

}  // namespace rezui
