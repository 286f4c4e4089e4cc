/*
 * Checks, before anything is added, whether the archive open in the window can take the given
 * items. addition_fits builds a HeldContent describing what the archive already holds: its member
 * count, and its stored bytes less the bytes freed by a replaced entry. For ZIP and 7z it also
 * records whether new members must be encrypted and whether an AES-256 ZIP seals them whole. It
 * passes this, with the destination's depth, to rez::check_addition. refuse_over_limits does
 * nothing outside a loaded archive or in file-system mode, and on refusal logs the cause and shows
 * it in a message box.
 */
#include "app/operations/add_limits.h"

#include <windows.h>

#include "app/app_state.h"
#include "app/common/window_helpers.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_archive.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"
#include "archive/zip/zip_reader.h"
#include "archive/zip/zip_rewrite.h"

namespace rezui {
namespace {

// Whether an entry at or below root is stored encrypted: new ZIP members are then encrypted too.
bool holds_encrypted(const rez::Entry& root) {
    // Walks the tree depth-first with an explicit stack rather than recursion and stops at the
    // first encrypted entry; a tree without one has each entry visited once.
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

bool addition_fits(const rez::RezFile& model, const std::wstring& destination, const std::vector<std::wstring>& items,
                   uint64_t freed, std::wstring& err) {
    const rez::Stats stats = model.stats();
    rez::HeldContent held;
    // Folders and files both count as members: 3 folders and 10 files give 13.
    held.members = static_cast<size_t>(stats.dirs + stats.files);
    rez::PackFormat format = rez::PackFormat::rez;
    bool encrypt = false;
    const std::string ext = archive_ext_lower(model.path);
    if (ext == "zip" || ext == "7z") {
        format = ext == "zip" ? rez::PackFormat::zip : rez::PackFormat::sevenzip;
        // The rewrite carries the members over as they are stored: the file's length is where
        // the new ones begin.
        WIN32_FILE_ATTRIBUTE_DATA fa{};
        // If the attributes cannot be read, held.bytes stays as HeldContent starts it, and the
        // check goes on without the file's length.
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
    // Subtracts what the replaced entry frees, floored at zero: 1000 held with 1500 freed gives 0,
    // not a wrapped-around huge value.
    held.bytes = held.bytes > freed ? held.bytes - freed : 0;
    const size_t depth = rez::split_archive_path(rez::to_utf8(destination)).size();
    return rez::check_addition(format, held, depth, items, encrypt, err);
}

bool refuse_over_limits(const std::wstring& what, const std::wstring& destination,
                        const std::vector<std::wstring>& items, uint64_t freed) {
    // False means not refused: with no archive loaded, or while browsing real folders, nothing is
    // checked here.
    if (!app.archive_loaded || app.fs_mode) return false;
    std::wstring err;
    if (addition_fits(app.archive, destination, items, freed, err)) return false;
    append_log(L"添加失败: " + err);
    message_box(app.main_window, L"添加失败: " + what + L"\n" + err, L"错误", MB_ICONERROR);
    return true;
}

}  // namespace rezui
