// Folder tree, navigation inside the archive and on disk, the status summaries and the
// selection queries of the list.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_window/main_window.h"
#include "app/browser/browser.h"
#include "app/browser/folder_tree.h"
#include "app/browser/preview_pane.h"
#include "app/common/window_helpers.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"

namespace rezui {

namespace {

// The last component of a path, after its final backslash, or the whole text when it has none:
// "D:\game\data.rez" gives "data.rez".
std::wstring file_part(const std::wstring& path) {
    size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// False both for a path that does not exist and for one that names a file.
bool is_folder(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Moves in the tree one step as how says (first child, next sibling); the result is null when
// there is no such item.
HTREEITEM tree_next(HTREEITEM item, UINT how) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(app.tree_view, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

// The row of the first selected item, or null. "[..]" and the load-more row count only when
// no other row is selected with them: a selection that also holds entries is about those.
ListRow* first_selected_row() {
    if (!app.list_view) return nullptr;
    ListRow* special = nullptr;
    int item = -1;
    // Starting from -1 makes the list search from its first item; each pass continues after the
    // last one found, in display order, until it returns -1.
    while ((item = static_cast<int>(SendMessageW(app.list_view, LVM_GETNEXTITEM, static_cast<WPARAM>(item),
                                                 LVNI_SELECTED))) >= 0) {
        ListRow* row = row_of_item(item);
        if (row && !row->is_parent_row && !row->is_load_more) return row;
        if (!special) special = row;
    }
    return special;
}

// Special rows yield an empty path, which every selection query below takes as "no entry" and
// drops.
std::wstring row_path(const ListRow* row) {
    if (!row || row->is_parent_row || row->is_load_more) return L"";
    return row->is_local ? row->local_path : row->key;
}

// The kind of entry an archive row shows (any for every other row).
rez::EntryKind row_kind(const ListRow* row) {
    if (!row || row->is_local || row->is_parent_row || row->is_load_more) return rez::EntryKind::any;
    return row->is_dir ? rez::EntryKind::folder : rez::EntryKind::file;
}

// Chosen by the archive path's extension, in any case; "data.REZ" gives the REZ text and an
// unknown extension the generic one.
std::wstring archive_kind_text(const std::wstring& path) {
    std::string ext = rez::to_lower_ascii(rez::extension_of(rez::to_utf8(path)));
    if (ext == "rez") return L"REZ 资源包";
    if (ext == "zip") return L"ZIP 压缩包";
    if (ext == "7z") return L"7Z 压缩包";
    return L"资源包";
}

}  // namespace

// Archive mode is skipped while a job owns the model, but a disk tree still fills then;
// tree_filling stops the selection notifications this raises from filling it again.
void fill_tree() {
    if (tree_filling || (app.busy && !app.fs_mode)) return;
    tree_filling = true;
    HWND tv = app.tree_view;
    if (!tv) {
        tree_filling = false;
        return;
    }
    SendMessageW(tv, WM_SETREDRAW, FALSE, 0);
    // Every way out below goes through this, so drawing is turned back on and the guard cleared on
    // each path.
    auto finish = [&] {
        SendMessageW(tv, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(tv, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        tree_filling = false;
    };
    if (app.fs_mode) {
        fill_fs_tree();
        finish();
        return;
    }
    clear_tree();
    if (!app.archive_loaded) {
        finish();
        return;
    }
    std::wstring title = rez::from_utf8(rez::file_name_of(rez::to_utf8(app.archive.path)));
    if (title.empty()) title = L"(根目录)";
    auto* data = new TreeNodeData{};
    data->text = title;
    HTREEITEM root = insert_tree_node(TVI_ROOT, data);
    if (!root) {
        finish();
        return;
    }
    add_archive_tree_nodes(root, app.archive.root, L"");
    SendMessageW(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));

    // Follows current_folder down from the root, matching each child's key against the path built
    // so far ("a", then "a\b"). It stops at the first part with no node and selects the deepest
    // node found.
    HTREEITEM at = root;
    std::wstring acc;
    for (const std::wstring& part : split_nonempty(app.current_folder, L'\\')) {
        acc = acc.empty() ? part : acc + L"\\" + part;
        HTREEITEM found = nullptr;
        for (HTREEITEM c = tree_next(at, TVGN_CHILD); c; c = tree_next(c, TVGN_NEXT)) {
            TreeNodeData* d = tree_node_data(c);
            if (d && d->key == acc) {
                found = c;
                break;
            }
        }
        if (!found) break;
        SendMessageW(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(found));
        at = found;
    }
    SendMessageW(tv, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(at));
    finish();
}

// A folder the model cannot find yet has its ancestors loaded one by one, shallowest first, so
// each deeper level can appear; the walk stops at the first load that fails.
void navigate_vdir(const std::wstring& folder) {
    if (!app.archive_loaded || app.busy) return;
    const std::string utf8 = rez::to_utf8(folder);
    std::wstring err;
    rez::Entry* dir = app.archive.find_entry(utf8, rez::EntryKind::folder);
    if (!dir) {
        std::wstring acc;
        for (const std::wstring& part : split_nonempty(folder, L'\\')) {
            acc = acc.empty() ? part : acc + L"\\" + part;
            if (!app.archive.load_directory(rez::to_utf8(acc), err)) break;
        }
        dir = app.archive.find_entry(utf8, rez::EntryKind::folder);
    }
    if (!dir) return;
    err.clear();
    // The target's own block is loaded before anything changes: on failure the error is shown and
    // the view stays where it was.
    if (!app.archive.load_directory(utf8, err)) {
        message_box(app.main_window, err, L"错误", MB_ICONERROR);
        return;
    }
    // Set only after the load succeeded, because refresh_list and fill_tree read it.
    app.current_folder = folder;
    if (app.path_combo) SetWindowTextW(app.path_combo, folder.c_str());
    refresh_list();
    fill_tree();
}

// sub_path is relative to local_root; a target that is missing or is a file leaves every setting
// unchanged.
void navigate_local(const std::wstring& sub_path) {
    if (app.busy) return;
    std::wstring full = sub_path.empty() ? app.local_root : app.local_root + L"\\" + sub_path;
    if (!is_folder(full)) return;
    app.local_subdir = sub_path;
    if (app.path_combo) SetWindowTextW(app.path_combo, current_local_path().c_str());
    refresh_list();
    fill_tree();
}

// Trailing backslashes are dropped but "C:\" keeps its own (size 3), and a bare "C:" gains one so
// it names the drive's root rather than the drive's current directory.
void open_local_folder(const std::wstring& given) {
    std::wstring path = given;
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    if (path.size() == 2 && path[1] == L':') path += L'\\';
    // Leaving the archive while a job works on it would show a view the job then changes.
    if (app.busy || !is_folder(path)) return;
    app.fs_mode = true;
    app.local_root = path;
    app.local_subdir.clear();
    // Cleared before the fills below, so the tree and the list show the disk and nothing reads the
    // closed archive.
    app.archive_loaded = false;
    clear_side_panel();
    rez::sevenzip_drop_cache();  // the archive is closed; its decoded folder goes with it
    if (app.path_combo) SetWindowTextW(app.path_combo, current_local_path().c_str());
    if (app.main_window) SetWindowTextW(app.main_window, (L"Marrowind Quarvel - " + path).c_str());
    fill_tree();
    refresh_list();
    update_status_summary();
}

// Every directory block is read first so a path at any depth can be found. A folder path opens
// that folder; any other path opens its parent and selects the row whose name matches, ignoring
// ASCII case.
void reveal_archive_path(const std::wstring& given) {
    if (!app.archive_loaded || app.busy) return;
    std::wstring path = given;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    if (path.empty()) return;
    std::wstring err;
    app.archive.load_all_directories(err, nullptr);
    if (app.archive.find_entry(rez::to_utf8(path), rez::EntryKind::folder)) {
        navigate_vdir(path);
        return;
    }
    size_t cut = path.rfind(L'\\');
    std::wstring folder = cut == std::wstring::npos ? L"" : path.substr(0, cut);
    std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    navigate_vdir(folder);
    if (name.empty() || !app.list_view) return;
    const std::string want = rez::to_lower_ascii(rez::to_utf8(name));
    // The entry may lie past the rows shown so far: pages are added until it is there.
    bool paged = false;
    // On the load-more row a page is added and the same index is read again, since the next page's
    // first row now stands there; the loop ends when no row is left or a page adds nothing.
    for (int i = 0;; ++i) {
        const ListRow* row = row_of_item(i);
        if (!row) break;
        if (row->is_load_more) {
            if (append_list_page() <= 0) break;
            paged = true;
            --i;
            continue;
        }
        std::wstring text = row->text;
        while (!text.empty() && text.back() == L'\\') text.pop_back();
        if (rez::to_lower_ascii(rez::to_utf8(text)) != want) continue;
        LVITEMW st{};
        st.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        st.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(app.list_view, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&st));
        SendMessageW(app.list_view, LVM_ENSUREVISIBLE, i, FALSE);
        break;
    }
    // append_list_page leaves the commands and the status bar as they were, so they are brought up
    // to date once here.
    if (paged) {
        update_command_states();
        update_status_summary();
    }
}

namespace {
// The last job's result; empty means none is shown.
std::wstring status_result;
}  // namespace

void set_status_result(const std::wstring& text) {
    status_result = text;
    update_status_summary();
}

void clear_status_result() {
    if (!status_result.empty()) set_status_result(L"");
}

// While a job works on an open archive the whole bar keeps its last text. With neither a disk
// folder nor an archive, part 0 holds only the result, if any.
void update_status_summary() {
    if (!app.status_bar) return;
    std::wstring part0;
    if (app.fs_mode) {
        part0 = L"本地目录：" + current_local_path();
    } else if (app.archive_loaded) {
        if (app.busy) return;  // a job is changing the model: keep the last summary
        rez::Stats st = app.archive.stats();
        part0 = archive_kind_text(app.archive.path) + L"：" + file_part(app.archive.path) + L"  |  目录 " +
                std::to_wstring(st.dirs) + L" 个，文件 " + std::to_wstring(st.files) + L" 个，总大小 " +
                format_size(st.bytes);
    }
    if (!status_result.empty()) part0 = status_result + L"  |  " + part0;
    uint64_t folders = 0, files = 0, bytes = 0;
    // Counts every row of the listing, not only those shown: with 1200 rows and 500 on show, all
    // 1200 are counted. Folder rows add no bytes.
    for (const ListRow* row : list_rows) {
        if (!row) continue;
        if (row->is_dir) {
            ++folders;
        } else {
            ++files;
            bytes += row->size;
        }
    }
    std::wstring part2 = L"当前目录：" + std::to_wstring(folders) + L" 个目录，" + std::to_wstring(files) +
                         L" 个文件，共" + format_size(bytes);
    // Part 2 is written here; part 1 holds the last log line.
    SendMessageW(app.status_bar, SB_SETTEXTW, 2, reinterpret_cast<LPARAM>(part2.c_str()));
    // The parts are sized once both texts are in.
    set_status_part0(part0);
}

std::wstring first_selected_path() { return row_path(first_selected_row()); }

// The path is empty and the kind any for special rows; local rows also give any.
EntryKey first_selected_key() {
    const ListRow* row = first_selected_row();
    return {row_path(row), row_kind(row)};
}

// Walks every selected item in display order; rows whose path is empty ("[..]", load-more) are
// left out.
std::vector<EntryKey> selected_item_keys() {
    std::vector<EntryKey> out;
    if (!app.list_view) return out;
    int item = -1;
    while ((item = static_cast<int>(SendMessageW(app.list_view, LVM_GETNEXTITEM, static_cast<WPARAM>(item),
                                                 LVNI_SELECTED))) >= 0) {
        const ListRow* row = row_of_item(item);
        std::wstring p = row_path(row);
        if (!p.empty()) out.push_back({std::move(p), row_kind(row)});
    }
    return out;
}

std::vector<std::wstring> selected_item_paths() {
    std::vector<std::wstring> out;
    for (EntryKey& key : selected_item_keys()) out.push_back(std::move(key.path));
    return out;
}

bool first_selected_is_dir() {
    ListRow* row = first_selected_row();
    if (!row || row->is_parent_row || row->is_load_more) return false;
    if (row->is_local) return row->local_is_dir;
    // An archive row counts only while no job owns the model, and only if the model still holds a
    // folder at that key.
    if (!app.archive_loaded || app.busy) return false;
    // The row knows its kind: a file and a folder of one name may lie side by side.
    return row->is_dir && app.archive.find_entry(rez::to_utf8(row->key), rez::EntryKind::folder);
}

rez::EntryKind first_selected_kind() { return row_kind(first_selected_row()); }

// True only when the load-more row is selected without any entry row, since first_selected_row
// prefers entries.
bool first_selected_is_load_more() {
    ListRow* row = first_selected_row();
    return row && row->is_load_more;
}

// Likewise true only when "[..]" is selected with no entry row beside it.
bool first_selected_is_parent_row() {
    ListRow* row = first_selected_row();
    return row && row->is_parent_row;
}

}  // namespace rezui
