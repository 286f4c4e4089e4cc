#include "app/operations/edits/entry_edits.h"
#include "app/operations/extraction/entry_extract.h"

#include <map>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/common/small_dialogs.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/main_window/log_batch.h"
#include "app/operations/edits/add_limits.h"
#include "app/operations/open_save/autosave.h"
#include "app/operations/open_save/open_archive.h"
#include "app/operations/open_save/rez_jobs.h"
#include "app/operations/edits/vdir_picker.h"
#include "app/operations/drops/walk_job.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"
#include "archive/rez/rez_walked_add.h"
#include "archive/files/verbatim_path.h"
#include "archive/util.h"

namespace rezui {
namespace {

constexpr wchar_t kAllFiles[] = L"所有文件 (*.*)\0*.*\0\0";

HWND owner() { return app.main_window; }

bool archive_shown() { return app.archive_loaded && !app.fs_mode; }

// A path with no component names the root: handed to the library it would mean the
// whole archive, which no row of the list stands for.
bool names_entry(const std::wstring& path) { return !rez::split_archive_path(rez::to_utf8(path)).empty(); }

std::vector<EntryKey> selected_entries() {
    std::vector<EntryKey> out;
    if (!archive_shown()) return out;
    for (EntryKey& key : selected_item_keys())
        if (names_entry(key.path)) out.push_back(std::move(key));
    return out;
}

EntryKey selected_entry() {
    if (!archive_shown()) return {};
    EntryKey key = first_selected_key();
    return names_entry(key.path) ? key : EntryKey{};
}

// Which of the entries a row's path names each selected row stands for, counted the way
// entry_of_key counts: the n-th row of a path and kind is the n-th such entry. An edit that
// took an entry out of its folder (took) makes the later ones of that path move up one.
class TwinCounter {
public:
    size_t next(const EntryKey& key) {
        const auto slot = std::make_pair(key.path, key.kind);
        return seen_[slot]++ - gone_[slot];
    }
    void took(const EntryKey& key) { ++gone_[std::make_pair(key.path, key.kind)]; }

private:
    std::map<std::pair<std::wstring, rez::EntryKind>, size_t> seen_, gone_;
};

std::wstring last_component(const std::wstring& path) {
    size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring trimmed(const std::wstring& text) { return rez::from_utf8(rez::trim(rez::to_utf8(text))); }

void error_box(const std::wstring& text) { message_box(owner(), text, L"错误", MB_ICONERROR); }

// cause, when given, is why the first failure failed; the log holds the others. A job that
// failed before any item (the archive changed on disk) says its cause alone.
void counts_box(int ok, int failed, const wchar_t* title, const std::wstring& cause = {}) {
    if (ok == 0 && failed == 0 && !cause.empty()) {
        message_box(owner(), cause, title, MB_ICONWARNING);
        return;
    }
    std::wstring text = L"成功 " + std::to_wstring(ok) + L" 个，失败 " + std::to_wstring(failed) + L" 个。";
    if (!cause.empty()) text += L"\n" + cause + (failed > 1 ? L"\n其余失败的原因见日志。" : L"");
    message_box(owner(), text, title, MB_ICONWARNING);
}

void rebuild() {
    fill_tree();
    refresh_list();
}

bool is_regular_file(const std::wstring& path) {
    DWORD a = rez::path_attribute_bits(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The content is read only when the archive is saved: a file that cannot be read now (held
// shut by another program, no permission) would make every later save fail.
bool is_readable_file(const std::wstring& path) {
    if (!is_regular_file(path)) return false;
    return static_cast<bool>(rez::open_shared_read(path));
}

// "添加失败" (with the file's path when several were picked), and why when the file could
// not be read.
std::wstring add_failure_text(const std::wstring& file, bool name_it) {
    std::wstring text = name_it ? L"添加失败: " + file : std::wstring(L"添加失败");
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!rez::path_attributes(file, fa)) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            text += L"\n无法读取文件（" + rez::system_error_text(error) + L"）: " + file;
    } else if (!(fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !rez::open_shared_read(file)) {
        text += L"\n无法读取文件（" + rez::system_error_text(GetLastError()) + L"）: " + file;
    }
    return text;
}

// Folders made in a ZIP/7z model have no path inside the archive yet; an empty one would
// stand for the archive's root to the ZIP/7z jobs.
void complete_member_dirs(rez::Entry& dir) {
    for (rez::Entry& c : dir.children) {
        if (!c.is_dir) continue;
        if (c.member_dir.empty()) c.member_dir = dir.member_dir.empty() ? c.name : dir.member_dir + "/" + c.name;
        complete_member_dirs(c);
    }
}

void after_model_edit() {
    if (is_zip_or_7z_path(app.archive.path)) complete_member_dirs(app.archive.root);
}

// The chosen entries in one run, as a job of the window like every extraction.
void extract_rez_selection(const std::vector<EntryKey>& keys) {
    const std::wstring target = pick_folder(owner(), L"选择解压目标目录");
    if (target.empty()) return;
    append_log(L"解压选中：" + std::to_wstring(keys.size()) + L" 个条目 → " + target);
    start_rez_extraction(target, keys);
}

// Adds the picked files in order, each walked, checked and named once first by a job the user
// may stop; the first that is gone by then ends the run. What was added before it stays, is
// shown and is saved. Nothing here asks the file system per file.
void add_picked_files(const std::string& destination, const std::vector<std::wstring>& files) {
    AdditionWalk walk;
    if (!walk_additions(L"添加文件", files, destination, walk)) return;
    // What the archive cannot hold never enters the model: it would stay listed and make
    // every later save fail. Such a file refuses the whole pick, before anything is added.
    for (size_t i = 0; i < files.size(); ++i)
        if (!walk.items[i].missing && !addition_taken(files[i], walk.items[i])) return;
    // Two picked files of one name (from different folders) are both kept, the later numbered
    // past the names the folder holds; a file the archive holds under a picked file's name is
    // replaced by it.
    std::vector<rez::WalkedItem> taken;
    for (size_t i = 0; i < files.size() && !walk.items[i].missing; ++i) {
        taken.emplace_back().plan = &walk.items[i].plan;
        taken.back().name = walk.named.items[i].name;
    }
    const size_t added_count = rez::add_walked_items(app.archive, destination, taken);
    const int added = static_cast<int>(added_count);
    int replaced = 0;
    {
        // One edit of the log for the whole pick, however many files it holds.
        const LogBatch batch;
        for (size_t i = 0; i < added_count; ++i) {
            append_log((taken[i].replaced ? L"已替换同名条目：" : L"已添加：") + rez::from_utf8(taken[i].path) +
                       L" ← " + files[i]);
            if (taken[i].replaced) ++replaced;
        }
    }
    // The first file gone by now ends the run.
    const bool failed = added_count < files.size();
    if (failed) error_box(add_failure_text(files[added_count], files.size() != 1));
    after_model_edit();
    rebuild();
    const std::wstring note = rez::pack_renamed_note(walk.named);
    if (!note.empty()) append_log(note);
    // The old content of a replaced entry is gone: the result says so where it is seen.
    const std::wstring result =
        L"已添加文件 " + std::to_wstring(added) + L" 个" +
        (replaced ? L"（替换同名 " + std::to_wstring(replaced) + L" 项）" : std::wstring()) +
        (note.empty() ? std::wstring() : L"（" + note + L"）");
    if (!failed) set_status_bar_text(result);
    if (added) {
        if (replaced) note_edit_result(result);
        start_autosave();
    }
}

}  // namespace

bool refused_while_busy() {
    if (!app.busy) return false;
    refuse_while_busy();
    return true;
}

bool is_plain_entry_name(const std::wstring& name) {
    if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) return false;
    return name.find_first_not_of(L". ") != std::wstring::npos;
}

std::wstring create_model_folder(const std::wstring& path) {
    std::string made;
    app.archive.create_directory(rez::to_utf8(path), made);
    after_model_edit();
    mark_model_edited();
    return rez::from_utf8(made);
}

void extract_selected() {
    if (refused_while_busy()) return;
    const std::vector<EntryKey> paths = selected_entries();
    if (paths.empty()) {
        message_box(owner(), L"请先选择一个条目", L"提示", MB_ICONINFORMATION);
        return;
    }
    if (is_zip_or_7z_open())
        extract_zip_7z(paths);
    else
        extract_rez_selection(paths);
}

void add_files() {
    if (refused_while_busy()) return;
    if (is_zip_or_7z_open()) {
        add_files_zip_7z();
        return;
    }
    if (!archive_shown()) return;
    std::wstring destination;
    if (!pick_virtual_dir(owner(), destination)) return;
    const std::vector<std::wstring> files = pick_open_files(owner(), kAllFiles, L"添加文件");
    if (files.empty()) return;
    add_picked_files(rez::to_utf8(destination), files);
}

void add_folder() {
    if (refused_while_busy()) return;
    if (is_zip_or_7z_open()) {
        add_dir_zip_7z();
        return;
    }
    if (!archive_shown()) return;
    std::wstring destination;
    if (!pick_virtual_dir(owner(), destination)) return;
    const std::wstring folder = pick_folder(owner(), L"选择要添加的文件夹");
    if (folder.empty()) return;
    // The folder is walked, checked and named once, as a job the user may stop: refused before
    // anything is added are a folder too deep from the destination, a file that cannot be read
    // (it would make every later save of the archive fail), more than the format holds. A
    // folder of its name is joined; a file of its name numbers it.
    AdditionWalk walk;
    if (!walk_additions(L"添加目录", {folder}, rez::to_utf8(destination), walk)) return;
    if (!addition_taken(folder, walk.items[0], true)) return;
    const std::wstring note = rez::pack_renamed_note(walk.named);
    if (!note.empty()) append_log(note);
    std::string dir_path;
    std::wstring err;
    const bool ok = app.archive.add_walked_tree(rez::to_utf8(destination), std::move(walk.items[0].plan),
                                                walk.named.items[0].name, dir_path, &err);
    after_model_edit();
    rebuild();
    if (!ok) {
        if (!err.empty()) append_log(L"添加失败: " + err);
        error_box(L"添加失败");
        return;
    }
    append_log(L"已添加目录：" + rez::from_utf8(dir_path) + L" ← " + folder);
    set_status_bar_text(L"已添加目录");
    start_autosave();
}

void remove_selected() {
    if (refused_while_busy()) return;
    if (is_zip_or_7z_open()) {
        delete_zip_7z();
        return;
    }
    const std::vector<EntryKey> paths = selected_entries();
    if (paths.empty()) return;
    const std::wstring question = paths.size() == 1
                                      ? L"确认移除条目 " + paths[0].path + L"？"
                                      : L"确认移除选中的 " + std::to_wstring(paths.size()) + L" 个条目？";
    if (message_box(owner(), question, L"确认删除", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    int ok = 0, failed = 0;
    TwinCounter twins;
    for (const EntryKey& p : paths) {
        if (app.archive.remove_entries(rez::to_utf8(p.path), p.kind, twins.next(p))) {
            twins.took(p);
            append_log(L"已移除：" + p.path);
            ++ok;
        } else {
            append_log(L"移除失败：找不到 " + p.path);
            ++failed;
        }
    }
    rebuild();
    if (failed) counts_box(ok, failed, L"删除完成");
    start_autosave();
}

void rename_entry() {
    if (refused_while_busy()) return;
    const EntryKey key = selected_entry();
    const std::wstring& path = key.path;
    if (path.empty()) return;
    std::wstring name = last_component(path);
    if (!ask_text(owner(), L"重命名", L"新名称（目录不含扩展名；文件可带扩展名）", name)) return;
    name = trimmed(name);
    // A ZIP/7z model is saved through files on disk, where a device name (CON, nul.txt) or a
    // character Windows refuses cannot be a file name: the entry takes the name it will be
    // saved under, and the user is told.
    const std::wstring asked = name;
    if (is_plain_entry_name(name) && is_zip_or_7z_open())
        name = rez::from_utf8(rez::sanitize_file_name(rez::to_utf8(name)));
    std::wstring why;
    if (!is_plain_entry_name(name) || !app.archive.rename_entry(rez::to_utf8(path), rez::to_utf8(name), &why, key.kind)) {
        error_box(why.empty() ? L"重命名失败（名称重复或无效）" : L"重命名失败：" + why);
        return;
    }
    if (name != asked) {
        append_log(L"名称“" + asked + L"”不能用作 Windows 文件名，已改用“" + name + L"”");
        message_box(owner(), L"名称“" + asked + L"”不能用作 Windows 文件名（设备名或含有不允许的字符），已改用“" + name + L"”。",
                    L"重命名", MB_ICONINFORMATION);
    }
    append_log(L"已重命名：" + path + L" → " + name);
    rebuild();
    start_autosave();
}

void replace_entry() {
    if (refused_while_busy()) return;
    // Only a file's content can be replaced: a folder's row stands for no file, even when a
    // file of its name lies beside it.
    const EntryKey key = selected_entry();
    const std::wstring& path = key.path;
    if (path.empty()) return;
    if (key.kind == rez::EntryKind::folder) {
        error_box(L"替换失败");
        return;
    }
    const std::wstring file = pick_open_file(owner(), kAllFiles, L"选择替换内容");
    if (file.empty()) return;
    const rez::Entry* old = app.archive.find_entry_const(rez::to_utf8(path), rez::EntryKind::file);
    // The file is checked as every addition is, by the one walk: what the archive cannot hold
    // never enters the model.
    AdditionWalk walk;
    if (!walk_additions(L"替换", {file}, "", walk, old ? old->size : 0)) return;
    if (!walk.items[0].missing && !addition_taken(file, walk.items[0])) return;
    if (!is_readable_file(file) || !app.archive.replace_entry(rez::to_utf8(path), file)) {
        error_box(L"替换失败");
        return;
    }
    append_log(L"已替换：" + path + L" ← " + file);
    refresh_list();
    set_status_bar_text(L"已替换: " + path);
    start_autosave();
}

void add_or_replace_files() {
    if (refused_while_busy()) return;
    if (!archive_shown()) return;
    const std::wstring file = pick_open_file(owner(), kAllFiles, L"选择要替换的文件");
    if (file.empty()) return;
    std::wstring destination;
    if (!pick_virtual_dir(owner(), destination)) return;
    const std::wstring name = last_component(file);
    const std::wstring target = destination.empty() ? name : destination + L"\\" + name;
    // The file of that name is replaced; a folder of that name alone is in the way.
    const rez::Entry* existing = app.archive.find_entry_const(rez::to_utf8(target), rez::EntryKind::file);
    if (!existing && app.archive.find_entry_const(rez::to_utf8(target), rez::EntryKind::folder)) {
        error_box(L"目标位置是一个目录，请改名后再试");
        return;
    }
    AdditionWalk walk;
    if (!walk_additions(L"添加或替换", {file}, rez::to_utf8(destination), walk, existing ? existing->size : 0)) return;
    if (!walk.items[0].missing && !addition_taken(file, walk.items[0])) return;
    if (existing) {
        if (!is_readable_file(file) || !app.archive.replace_entry(rez::to_utf8(target), file)) {
            error_box(L"替换失败");
            return;
        }
        append_log(L"已替换：" + target + L" ← " + file);
        set_status_bar_text(L"已替换文件: " + target);
    } else {
        std::string entry_path;
        if (!is_readable_file(file) || !app.archive.add_file(rez::to_utf8(destination), file, entry_path)) {
            error_box(add_failure_text(file, false));
            return;
        }
        append_log(L"已添加：" + rez::from_utf8(entry_path) + L" ← " + file);
        set_status_bar_text(L"已添加文件: " + rez::from_utf8(entry_path));
    }
    after_model_edit();
    refresh_list();
    fill_tree();
    start_autosave();
}

void new_folder() {
    if (refused_while_busy()) return;
    if (!archive_shown()) return;
    std::wstring name = L"新建文件夹";
    if (!ask_text(owner(), L"新建文件夹", L"文件夹名称", name)) return;
    name = trimmed(name);
    if (name.empty()) return;
    if (!is_plain_entry_name(name)) {
        error_box(L"文件夹名称无效：" + name);
        return;
    }
    std::wstring why;
    if (!app.archive.folder_name_free(rez::to_utf8(app.current_folder), rez::to_utf8(name), &why)) {
        error_box(L"新建文件夹失败：" + why);
        return;
    }
    const std::wstring made =
        create_model_folder(app.current_folder.empty() ? name : app.current_folder + L"\\" + name);
    append_log(L"已新建文件夹：" + made);
    rebuild();
    start_autosave();
}

void move_or_copy_selected(bool move) {
    if (refused_while_busy()) return;
    if (selected_entries().empty()) return;
    std::wstring destination;
    if (!pick_virtual_dir(owner(), destination)) return;
    // The picker pumps messages: take the selection as it is now.
    const std::vector<EntryKey> paths = selected_entries();
    if (paths.empty()) return;
    int ok = 0, failed = 0;
    const std::string dest8 = rez::to_utf8(destination);
    TwinCounter twins;
    for (const EntryKey& p : paths) {
        const std::string p8 = rez::to_utf8(p.path);
        const size_t nth = twins.next(p);
        const bool done = move ? app.archive.move_entries(p8, dest8, p.kind, nth)
                               : app.archive.copy_entries(p8, dest8, p.kind, nth);
        if (done && move) twins.took(p);
        if (done) {
            append_log(std::wstring(move ? L"已移动：" : L"已复制：") + p.path + L" → " +
                       (destination.empty() ? L"(根)" : destination));
            ++ok;
        } else {
            append_log(std::wstring(move ? L"移动失败：" : L"复制失败：") + p.path);
            ++failed;
        }
    }
    after_model_edit();
    rebuild();
    if (failed > 0)
        counts_box(ok, failed, move ? L"移动完成" : L"复制完成");
    else if (ok > 0)
        append_log(std::wstring(move ? L"移动完成：成功 " : L"复制完成：成功 ") + std::to_wstring(ok) + L" 个");
    // The picker may have made a folder even when nothing moved.
    if (ok > 0 || app.unsaved_changes) start_autosave();
}

}  // namespace rezui
