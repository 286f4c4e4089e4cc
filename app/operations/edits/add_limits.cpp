#include "app/operations/edits/add_limits.h"

#include <windows.h>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"
#include "archive/zip/zip_reader.h"
#include "archive/zip/zip_rewrite.h"
#include "archive/util.h"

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

rez::PackFormat addition_format(const rez::RezFile& model) {
    const std::string ext = archive_ext_lower(model.path);
    return ext == "zip" ? rez::PackFormat::zip : ext == "7z" ? rez::PackFormat::sevenzip : rez::PackFormat::rez;
}

namespace {

// What the archive holds and how new members are stored, as the limits count them.
rez::HeldContent held_content(const rez::RezFile& model, uint64_t freed, bool& encrypt) {
    const rez::Stats stats = model.stats();
    rez::HeldContent held;
    held.members = static_cast<size_t>(stats.dirs + stats.files);
    encrypt = false;
    const rez::PackFormat format = addition_format(model);
    if (format != rez::PackFormat::rez) {
        // The rewrite carries the members over as they are stored: the file's length is where
        // the new ones begin.
        WIN32_FILE_ATTRIBUTE_DATA fa{};
        if (GetFileAttributesExW(model.path.c_str(), GetFileExInfoStandard, &fa))
            held.bytes = (uint64_t{fa.nFileSizeHigh} << 32) | fa.nFileSizeLow;
        encrypt = holds_encrypted(model.root);
        // The listing tells which cipher the new members take.
        std::vector<rez::ZipEntry> entries;
        std::wstring comment, unread;
        held.sealed_whole = encrypt && format == rez::PackFormat::zip &&
                            rez::zip_list_entries(model.path, entries, comment, unread) &&
                            rez::zip_protection_of(entries) == rez::ZipProtection::aes256;
    } else {
        held.bytes = stats.bytes;
    }
    held.bytes = held.bytes > freed ? held.bytes - freed : 0;
    return held;
}

}  // namespace

bool walked_addition_fits(const rez::RezFile& model, const rez::PackPlan& plan, std::wstring& err) {
    bool encrypt = false;
    const rez::HeldContent held = held_content(model, 0, encrypt);
    return rez::check_addition_plan(addition_format(model), held, plan, encrypt, err);
}

// encrypt_ is set in the body: its own initializer runs after held_'s and would undo it there.
AdditionLimits::AdditionLimits(const rez::RezFile& model, uint64_t freed) : format_(addition_format(model)) {
    held_ = held_content(model, freed, encrypt_);
}

bool AdditionLimits::take(const rez::PackPlan& plan, std::wstring& err) {
    if (!rez::check_addition_plan(format_, held_, plan, encrypt_, err)) return false;
    held_.members += plan.items.size();
    held_.bytes = rez::saturating_add(held_.bytes, plan.bytes);
    return true;
}

bool refuse_walked_over_limits(const std::wstring& what, const rez::PackPlan& plan) {
    if (!app.archive_loaded || app.fs_mode) return false;
    std::wstring err;
    if (walked_addition_fits(app.archive, plan, err)) return false;
    tell_addition_refused(what, err);
    return true;
}

void tell_addition_refused(const std::wstring& what, const std::wstring& err) {
    append_log(L"添加失败: " + err);
    message_box(app.main_window, L"添加失败: " + what + L"\n" + err, L"错误", MB_ICONERROR);
}

}  // namespace rezui
