#include "app/operations/add_limits.h"

#include <windows.h>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_archive.h"
#include "archive/pack/packer.h"
#include "archive/rez_model.h"

namespace rezui {
namespace {

// Whether an entry at or below root is stored encrypted: new ZIP members are then encrypted too.
bool holds_encrypted(const rez::Entry& root) {
    std::vector<const rez::Entry*> stack{&root};
    while (!stack.empty()) {
        const rez::Entry* e = stack.back();
        stack.pop_back();
        if (e->encrypted) return true;
        for (const rez::Entry& c : e->children) stack.push_back(&c);
    }
    return false;
}

}  // namespace

bool refuse_over_limits(const std::wstring& what, const std::vector<std::wstring>& items, uint64_t freed) {
    if (!app.archive_loaded || app.fs_mode) return false;
    const rez::Stats stats = app.archive.stats();
    rez::HeldContent held;
    held.members = static_cast<size_t>(stats.dirs + stats.files);
    rez::PackFormat format = rez::PackFormat::rez;
    bool encrypt = false;
    if (is_zip_or_7z_open()) {
        format = archive_ext_lower(app.archive.path) == "zip" ? rez::PackFormat::zip : rez::PackFormat::sevenzip;
        // The rewrite carries the members over as they are stored: the file's length is where
        // the new ones begin.
        WIN32_FILE_ATTRIBUTE_DATA fa{};
        if (GetFileAttributesExW(app.archive.path.c_str(), GetFileExInfoStandard, &fa))
            held.bytes = (uint64_t{fa.nFileSizeHigh} << 32) | fa.nFileSizeLow;
        encrypt = holds_encrypted(app.archive.root);
    } else {
        held.bytes = stats.bytes;
    }
    held.bytes = held.bytes > freed ? held.bytes - freed : 0;
    std::wstring err;
    if (rez::check_addition(format, held, items, encrypt, err)) return false;
    append_log(L"添加失败: " + err);
    message_box(app.main_window, L"添加失败: " + what + L"\n" + err, L"错误", MB_ICONERROR);
    return true;
}

}  // namespace rezui
