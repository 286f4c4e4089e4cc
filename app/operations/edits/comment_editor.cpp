#include "app/operations/edits/comment_editor.h"

#include <string>

#include "app/app_state.h"
#include "app/browser/preview_pane.h"
#include "app/common/dialog_look.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/autosave.h"
#include "archive/place/open_archive_check.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/sevenzip/sevenzip_comment.h"
#include "archive/zip/zip_writer.h"
#include "resources/resource.h"

namespace rezui {
namespace {

// The archive the dialog was opened for: a second start may open another one while the
// dialog is up, and the comment must not land in that one.
std::wstring edited_archive;
// The text the edit box showed when the dialog opened, as the box holds it.
std::wstring shown_comment;

void log_comment_change(const std::wstring& comment) {
    append_log(L"已更新文件注释（" + (comment.empty() ? std::wstring(L"已清空") : std::to_wstring(comment.size()) + L" 字符") +
               L"）");
}

// ZIP and 7z comments live in the file itself; the library writes the new file beside
// the old one and moves it over, so a failed write leaves the archive as it was. The user is
// told why in a box over the dialog, which stays open with the text typed.
bool write_comment_into_file(HWND dialog, const std::wstring& path, const std::wstring& comment,
                             const std::string& ext) {
    std::wstring err;
    // Checked now and again as the new file takes its place: another program's archive put
    // there meanwhile is never written over.
    const rez::PlaceRule as_read = rez::place_over_archive(path);
    const bool ok = rez::open_archive_unchanged(path, err) &&
                    (ext == "zip" ? rez::zip_set_comment(path, as_read, comment, err)
                                  : rez::sevenzip_set_comment(path, as_read, comment, err));
    if (ok) {
        // The window's own write: the listing still describes the file.
        if (app.archive_loaded && app.archive.path == path) app.archive.note_written();
        append_log(L"已将注释写入归档文件");
        return true;
    }
    if (err.empty()) err = L"注释写入归档文件失败: " + path;
    append_log(L"警告：注释写入归档文件失败: " + err);
    message_box(dialog, err, L"注释未保存", MB_ICONERROR);
    return false;
}

void accept_comment(HWND dialog) {
    HWND edit = GetDlgItem(dialog, IDC_COMMENT_EDIT);
    const std::wstring comment = edit ? get_window_text(edit) : std::wstring();
    // Writing an unchanged comment back could only change its bytes (another encoding, a
    // text the box cut short): nothing is written.
    if (comment == shown_comment) {
        EndDialog(dialog, 0);
        return;
    }
    if (app.busy) {
        message_box(dialog, kBusyRefusalText, L"提示", MB_ICONINFORMATION);
        return;
    }
    if (!app.archive_loaded || app.archive.path != edited_archive) {
        message_box(dialog, L"资源包已更换，注释未保存。", L"提示", MB_ICONWARNING);
        EndDialog(dialog, 0);
        return;
    }
    const std::wstring& path = app.archive.path;
    const std::string ext = archive_ext_lower(path);
    const bool in_file = ext == "zip" || ext == "7z";
    // The panel shows what the archive holds: a comment the file did not take is not shown.
    if (in_file && !write_comment_into_file(dialog, path, comment, ext)) return;
    app.archive.comment = comment;
    log_comment_change(comment);
    show_comment_box();
    if (!in_file && !path.empty()) start_autosave();
    EndDialog(dialog, 1);
}

}  // namespace

void show_comment_editor(HWND owner) {
    if (!app.archive_loaded) {
        message_box(owner, L"请先打开资源包", L"提示", MB_ICONINFORMATION | MB_OK);
        return;
    }
    run_dialog(IDD_COMMENT, owner, comment_proc, 0);
}

INT_PTR CALLBACK comment_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR result = 0;
    if (dialog_ctlcolor(message, wparam, lparam, &result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        edited_archive = app.archive.path;
        apply_dialog_look(dialog);
        SetDlgItemTextW(dialog, IDC_COMMENT_EDIT, app.archive.comment.c_str());
        shown_comment = get_window_text(GetDlgItem(dialog, IDC_COMMENT_EDIT));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK)
            accept_comment(dialog);
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace rezui
