// What a drop on the main window means. The first dropped item decides: an archive is
// opened; other items go into the open archive when they land on its list, into the shown
// folder when they land on a folder's list, and into a new archive anywhere else.
#include "app/operations/drops/dropped_files.h"
#include "app/operations/edits/entry_edits.h"

#include <shellapi.h>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/main_window/log_batch.h"
#include "app/operations/edits/add_limits.h"
#include "app/operations/open_save/autosave.h"
#include "app/operations/drops/local_copy.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/drops/walk_job.h"
#include "archive/archive_kind.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_walked_add.h"
#include "archive/files/verbatim_path.h"
#include "archive/util.h"

namespace rezui {
namespace {

// Longer dropped paths are left out.
constexpr UINT kDroppedPathLimit = 1040;

bool is_folder(const std::wstring& path) {
    const DWORD attributes = rez::path_attribute_bits(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = rez::path_attribute_bits(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A piece of a split archive is opened too, so that the open names it for what it is.
bool is_archive_path(const std::wstring& path) {
    const std::string ext = archive_ext_lower(path);
    return ext == "rez" || ext == "zip" || ext == "7z" || rez::is_archive_piece_or_whole(path);
}

std::vector<std::wstring> dropped_items(HDROP drop) {
    std::vector<std::wstring> items;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        if (DragQueryFileW(drop, i, nullptr, 0) >= kDroppedPathLimit) continue;
        wchar_t buf[kDroppedPathLimit] = {};
        DragQueryFileW(drop, i, buf, kDroppedPathLimit);
        items.push_back(buf);
    }
    return items;
}

// The drop point (client coordinates of window) lies on the list, which is what the user
// sees there: in the tree view the list is hidden behind the tree.
bool on_list(HWND window, POINT point) {
    HWND list = app.list_view;
    if (!list || !(GetWindowLongPtrW(list, GWL_STYLE) & WS_VISIBLE)) return false;
    RECT rect{};
    if (!ClientToScreen(window, &point) || !GetWindowRect(list, &rect)) return false;
    return PtInRect(&rect, point) != FALSE;
}

// The list shows the open archive (not a folder on disk).
bool archive_shown() { return app.archive_loaded && !app.fs_mode; }

void archive_changed(const std::wstring& status) {
    fill_tree();
    refresh_list();
    set_status_bar_text(status);
    if (status.find(L"替换同名") != std::wstring::npos) note_edit_result(status);
    start_autosave();
}

struct ModelAdds {
    size_t added = 0, skipped = 0, replaced = 0;
    bool stopped = false;  // at the walk: nothing was added
};

// Adds the items to the open archive's model under folder, each walked, checked and named
// once first by a job the user may stop (what names it); with log_each each added one is
// logged. What was numbered is logged either way. An item the archive cannot take is left
// out (the box says why), and so is one that is not there.
ModelAdds add_to_open_model(const std::wstring& what, const std::vector<std::wstring>& items,
                            const std::string& folder, bool log_each = true) {
    ModelAdds counts;
    AdditionWalk walk;
    if (!walk_additions(what, items, folder, walk)) {
        counts.stopped = true;
        counts.skipped = items.size();
        return counts;
    }
    std::vector<rez::WalkedItem> adds(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!addition_taken(items[i], walk.items[i])) continue;
        adds[i].plan = &walk.items[i].plan;
        adds[i].name = walk.named.items[i].name;
    }
    rez::add_walked_items(app.archive, folder, adds);
    // One edit of the log for the whole drop, however many items it holds.
    const LogBatch batch;
    for (size_t i = 0; i < items.size(); ++i) {
        const rez::WalkedItem& item = adds[i];
        ++(item.added ? counts.added : counts.skipped);
        counts.replaced += item.replaced;
        const bool is_folder_item = item.plan && !item.plan->items.empty() && item.plan->items.front().folder;
        if (item.added && log_each)
            append_log(is_folder_item ? L"拖入添加目录：" + items[i] : L"拖入添加：" + rez::from_utf8(item.path));
    }
    const std::wstring note = rez::pack_renamed_note(walk.named);
    if (!note.empty()) append_log(note);
    return counts;
}

std::wstring replaced_note(size_t replaced) {
    return replaced ? L"（替换同名 " + std::to_wstring(replaced) + L" 项）" : L"";
}

void add_items_to_open_archive(const std::vector<std::wstring>& items) {
    if (refuse_drop_while_busy(L"拖放添加")) return;
    const ModelAdds counts = add_to_open_model(L"拖放添加", items, rez::to_utf8(app.current_folder));
    if (counts.added > 0)
        archive_changed(L"已拖入 " + std::to_wstring(counts.added) + L" 个项目" + replaced_note(counts.replaced));
}

// A drop led by a folder adds the folders only.
void add_folders_to_open_archive(const std::vector<std::wstring>& items) {
    if (refuse_drop_while_busy(L"拖放添加")) return;
    std::vector<std::wstring> folders;
    for (const std::wstring& item : items)
        if (is_folder(item)) folders.push_back(item);
    const ModelAdds counts = add_to_open_model(L"拖放添加", folders, rez::to_utf8(app.current_folder), false);
    if (counts.added > 0) archive_changed(L"已拖入 " + std::to_wstring(counts.added) + L" 个目录");
}

// Into the folder the list shows: the first item decided that files or folders are copied,
// and the others are left out.
void copy_into_shown_folder(HWND window, const std::vector<std::wstring>& items, bool folders) {
    std::vector<std::wstring> chosen;
    for (const std::wstring& item : items)
        if (folders ? is_folder(item) : is_file(item)) chosen.push_back(item);
    start_copy_into_folder(window, L"拖放复制", chosen, current_local_path());
}

void drop_led_by_file(const std::vector<std::wstring>& items, bool inside) {
    if (is_archive_path(items.front())) {
        if (refuse_drop_while_busy(L"拖放打开")) return;
        open_file(items.front());
    } else if (archive_shown() && inside) {
        add_items_to_open_archive(items);
    } else if (app.fs_mode && inside) {
        copy_into_shown_folder(app.main_window, items, false);
    } else {
        do_pack_drop(items);
    }
}

void drop_led_by_folder(HWND window, const std::vector<std::wstring>& items, bool inside) {
    if (archive_shown() && inside)
        add_folders_to_open_archive(items);
    else if (app.fs_mode && inside)
        copy_into_shown_folder(window, items, true);
    else
        do_pack_drop(items);
}

}  // namespace

void add_to_edited_open_archive(const std::vector<std::wstring>& items) {
    const ModelAdds counts = add_to_open_model(L"拖放加入已打开的资源包", items, "");
    if (counts.stopped) return;
    const std::wstring archive = app.archive.path;
    const std::wstring added = std::to_wstring(counts.added), replaced = std::to_wstring(counts.replaced);
    append_log(L"拖放加入已打开的资源包: " + archive + L"（加入 " + added + L"，跳过 " +
               std::to_wstring(counts.skipped) + (counts.replaced ? L"，替换同名 " + replaced : L"") + L"）" +
               (counts.added ? L"，与未保存的更改一同保存" : L""));
    if (counts.added == 0) {
        set_status_bar_text(L"没有可加入的项目（" + std::to_wstring(counts.skipped) + L" 项均被跳过）");
        return;
    }
    if (counts.replaced) tell_replaced_by_hand_over(archive, added, replaced);
    const std::wstring status = L"已加入 " + added + L" 项" + replaced_note(counts.replaced);
    // The autosave that follows tells whether the items, and the edits with them, reached
    // the file.
    note_edit_result(status);
    archive_changed(status);
}

bool refuse_drop_while_busy(const std::wstring& what) {
    if (!app.busy) return false;
    const std::wstring text = what + L"：正在执行其他任务，已拒绝（请等当前任务结束后再试）";
    append_log(text);
    set_status_bar_text(text);
    return true;
}

void on_drop_files(HWND window, HDROP drop) {
    const std::vector<std::wstring> items = dropped_items(drop);
    POINT point{};
    bool inside = DragQueryPoint(drop, &point) != FALSE;
    DragFinish(drop);
    if (items.empty()) return;
    if (inside) inside = on_list(window, point);
    const DWORD first = rez::path_attribute_bits(items.front());
    if (first == INVALID_FILE_ATTRIBUTES) return;
    if (first & FILE_ATTRIBUTE_DIRECTORY)
        drop_led_by_folder(window, items, inside);
    else
        drop_led_by_file(items, inside);
}

}  // namespace rezui
