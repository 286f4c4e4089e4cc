// The small file manager over the folder the list shows, and going up one level in
// both browsing modes.
#include "app/browser/local_view.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/browser/preview_pane.h"
#include "app/common/small_dialogs.h"
#include "app/main_window/task_ui.h"
#include "app/operations/drops/local_copy.h"
#include "app/common/window_helpers.h"
#include "archive/util.h"

namespace rezui {

namespace {

// Returns the whole path when it holds no backslash, so "C:\a\b.txt" gives "b.txt" and "b.txt"
// stays "b.txt"; rename uses it as the text offered for editing.
std::wstring after_last_backslash(const std::wstring& path) {
    size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Text before the last "\" (empty when there is none).
std::wstring before_last_backslash(const std::wstring& path) {
    size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// A path whose attributes cannot be read, such as one that no longer exists, counts as not a
// directory.
bool is_directory(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// A double-NUL-terminated list for SHFileOperationW.
std::vector<wchar_t> nul_list(const std::vector<std::wstring>& paths) {
    // Each path is followed by its own NUL and the list by one more, so {"a", "bc"} becomes
    // a\0bc\0\0.
    std::vector<wchar_t> out;
    for (const std::wstring& p : paths) {
        out.insert(out.end(), p.begin(), p.end());
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    // An empty list still ends in two NULs, so it reads as an empty list rather than as one empty
    // name.
    if (paths.empty()) out.push_back(L'\0');
    return out;
}

// A name typed for rename or new folder must stay one name inside the shown folder:
// separators, a drive colon or "." / ".." would put the item somewhere else.
bool is_plain_name(const std::wstring& name) {
    if (name == L"." || name == L"..") return false;
    return name.find_first_of(L"\\/:") == std::wstring::npos;
}

// Why a typed name cannot be used at all; empty when it can.
std::wstring bad_name_reason(const std::wstring& name) {
    // The checks run in order, so a name that fails several gets only the first reason; the 255
    // limit counts UTF-16 units.
    if (!is_plain_name(name)) return L"名称不能含有 \\ / : ，也不能是 . 或 ..";
    if (name.find_first_of(L"*?\"<>|") != std::wstring::npos) return L"名称不能含有 * ? \" < > |";
    if (name.size() > 255) return L"名称超过 255 个字符";
    return {};
}

// Why making or moving to `path` failed, from the Win32 error.
std::wstring name_failure_reason(const std::wstring& path, DWORD error) {
    switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return L"已存在同名的文件或文件夹: " + path;
    case ERROR_ACCESS_DENIED: return L"拒绝访问: " + path;
    case ERROR_SHARING_VIOLATION: return L"文件正被其他程序使用: " + path;
    case ERROR_INVALID_NAME: return L"名称无效: " + path;
    default: return system_message(error) + L": " + path;
    }
}

}  // namespace

// In both modes the last component is stripped, so "a\b" goes to "a" and "a" goes to "" (the top).
// Only at the top does it leave the current root for the folder above it.
void go_up() {
    // Nothing moves while a task is running.
    if (app.busy) return;
    if (app.fs_mode) {
        if (app.local_subdir.empty()) {
            std::wstring parent = parent_local_dir();
            if (!parent.empty()) open_local_folder(parent);
        } else {
            navigate_local(before_last_backslash(app.local_subdir));
        }
        return;
    }
    if (!app.archive_loaded) return;
    // At the archive's own top level, going up opens the folder holding the archive file:
    // "D:\x\y.rez" opens "D:\x". A path without a backslash leaves the view where it is.
    if (app.current_folder.empty()) {
        const std::wstring& path = app.archive.path;
        size_t cut = path.rfind(L'\\');
        if (path.empty() || cut == std::wstring::npos) return;
        open_local_folder(path.substr(0, cut));
    } else {
        navigate_vdir(before_last_backslash(app.current_folder));
    }
}

void view_with_default_program() {
    const EntryKey key = first_selected_key();
    const std::wstring& path = key.path;
    if (path.empty()) {
        message_box(app.main_window, L"请先在列表中选中一个条目。", L"查看", MB_ICONINFORMATION);
        return;
    }
    // In archive mode the preview pane shows the entry instead of starting a program.
    if (!app.fs_mode) {
        // A folder's row previews nothing, even when a file of its name lies beside it.
        if (app.archive_loaded && key.kind != rez::EntryKind::folder) preview_entry(rez::to_utf8(path));
        return;
    }
    // The file is checked before the shell is asked, so a missing file gets a message here rather
    // than from the shell.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        message_box(app.main_window, L"找不到文件: " + path, L"查看", MB_ICONERROR);
        return;
    }
    shell_execute(app.main_window, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    append_log(L"查看（系统默认程序）: " + path);
}

void delete_local_items(HWND owner) {
    std::vector<std::wstring> paths = selected_item_paths();
    if (paths.empty()) return;
    if (message_box(owner, L"确定要删除选中的 " + std::to_wstring(paths.size()) + L" 个项目吗？", L"确认删除",
                    MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Our own question has already been asked, so the shell's is turned off; FOF_ALLOWUNDO sends
    // the items to the Recycle Bin where it can.
    std::vector<wchar_t> from = nul_list(paths);
    SHFILEOPSTRUCTW op{};
    op.hwnd = owner;
    op.wFunc = FO_DELETE;
    op.pFrom = from.data();
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION;
    if (SHFileOperationW(&op) != 0) message_box(owner, L"删除失败", L"错误", MB_ICONERROR);
    // The list is refreshed even after a failure, since part of the selection may already be gone.
    refresh_list();
}

void rename_local_item(HWND owner) {
    std::wstring path = first_selected_path();
    if (path.empty()) return;
    std::wstring text = after_last_backslash(path);
    if (!ask_text(owner, L"重命名", L"新名称", text) || text.empty()) return;
    size_t cut = path.rfind(L'\\');
    // The target stays in the source's folder: "C:\d\old.txt" renamed to "new.txt" gives
    // "C:\d\new.txt".
    std::wstring target = (cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1)) + text;
    std::wstring why = bad_name_reason(text);
    // The move is tried only once the name has passed the checks; otherwise the check's reason is
    // shown.
    if (why.empty() && !MoveFileW(path.c_str(), target.c_str())) why = name_failure_reason(target, GetLastError());
    if (!why.empty()) message_box(owner, L"重命名失败：" + why, L"错误", MB_ICONERROR);
    refresh_list();
    fill_tree();
}

void new_local_folder(HWND owner) {
    std::wstring text = L"新建文件夹";
    if (!ask_text(owner, L"新建文件夹", L"文件夹名称", text) || text.empty()) return;
    // At the top the folder is local_root itself; below it the subfolder is joined with a
    // backslash.
    std::wstring folder = app.local_subdir.empty() ? app.local_root : app.local_root + L"\\" + app.local_subdir;
    const std::wstring path = folder + L"\\" + text;
    std::wstring why = bad_name_reason(text);
    if (why.empty() && !CreateDirectoryW(path.c_str(), nullptr)) {
        // A folder of that name is what was asked for; a file holding the name is not.
        const DWORD error = GetLastError();
        // Asking for a folder that already exists counts as success and shows no message.
        if (error != ERROR_ALREADY_EXISTS || !is_directory(path)) why = name_failure_reason(path, error);
    }
    if (!why.empty()) message_box(owner, L"创建失败：" + why, L"错误", MB_ICONERROR);
    refresh_list();
}

void copy_to_clipboard(HWND owner) {
    std::vector<std::wstring> paths = selected_item_paths();
    if (paths.empty() || !OpenClipboard(owner)) return;
    EmptyClipboard();
    // The block holds the DROPFILES header, each path with its NUL, and 2 bytes for the final wide
    // NUL. One path "C:\a" needs sizeof(DROPFILES) + 10 + 2 bytes.
    size_t bytes = sizeof(DROPFILES) + 2;
    for (const std::wstring& p : paths) bytes += (p.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (block) {
        auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
        if (!drop) {
            GlobalFree(block);
        } else {
            // The names start right after the header and are UTF-16, as fWide says.
            drop->pFiles = sizeof(DROPFILES);
            drop->fWide = TRUE;
            auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(drop) + sizeof(DROPFILES));
            for (const std::wstring& p : paths) {
                std::copy(p.begin(), p.end(), out);
                out += p.size();
                *out++ = L'\0';
            }
            *out = L'\0';
            GlobalUnlock(block);
            // Once SetClipboardData succeeds the clipboard owns the block, so it is freed here
            // only when the call fails.
            if (!SetClipboardData(CF_HDROP, block)) GlobalFree(block);
        }
    }
    CloseClipboard();
    append_log(L"已复制 " + std::to_wstring(paths.size()) + L" 个项目到剪贴板");
}

void paste_from_clipboard(HWND owner) {
    if (!IsClipboardFormatAvailable(CF_HDROP)) return;
    // The destination is read before the clipboard is opened, so the clipboard is held for as
    // short a time as possible.
    const std::wstring dest = current_local_path();
    if (!OpenClipboard(owner)) return;
    std::vector<std::wstring> sources;
    HANDLE data = GetClipboardData(CF_HDROP);
    auto* drop = data ? static_cast<DROPFILES*>(GlobalLock(data)) : nullptr;
    if (drop) {
        const size_t total = GlobalSize(data);
        // Walk the list without running past the block, whatever another program put there.
        if (drop->fWide && drop->pFiles >= sizeof(DROPFILES) && drop->pFiles < total) {
            const wchar_t* p = reinterpret_cast<const wchar_t*>(reinterpret_cast<const uint8_t*>(drop) + drop->pFiles);
            const wchar_t* end = reinterpret_cast<const wchar_t*>(reinterpret_cast<const uint8_t*>(drop) + total);
            // Reading stops at the empty name that ends the list, or at the end of the block. The
            // inner scan also stops there, so a last name without a NUL is still taken.
            while (p < end && *p) {
                const wchar_t* q = p;
                while (q < end && *q) ++q;
                sources.emplace_back(p, q);
                p = q + 1;
            }
        }
        GlobalUnlock(data);
    }
    // The clipboard is let go before any question is asked.
    CloseClipboard();
    start_copy_into_folder(owner, L"粘贴", sources, dest);
}

void send_to_folder(HWND owner, UINT command) {
    std::wstring path = first_selected_path();
    if (path.empty()) return;
    std::wstring dest;
    if (command == 2063 || command == 2064) {
        wchar_t buf[MAX_PATH] = {};
        int csidl = command == 2063 ? CSIDL_DESKTOPDIRECTORY : CSIDL_PERSONAL;
        // If the folder's path cannot be found, nothing is sent and no message is shown.
        if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return;
        dest = buf;
    } else {
        dest = pick_folder(owner, L"选择目标位置");
        if (dest.empty()) return;
    }
    // Only the first selected item is sent, even when several are selected.
    start_copy_into_folder(owner, L"发送到", {path}, dest);
}

void show_in_explorer(HWND owner) {
    std::wstring path = first_selected_path();
    if (path.empty()) return;
    // A file opens the folder it lies in, and a folder opens itself; a bare name without a
    // backslash gives no folder, so nothing opens.
    std::wstring folder = is_directory(path) ? path : before_last_backslash(path);
    if (!folder.empty()) shell_execute(owner, L"open", L"explorer.exe", folder.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace rezui
