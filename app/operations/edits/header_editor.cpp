#include "app/operations/edits/header_editor.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/app_state.h"
#include "app/common/dialog_look.h"
#include "app/common/window_helpers.h"
#include "app/main_window/main_window.h"
#include "app/main_window/task_ui.h"
#include "app/operations/open_save/open_archive.h"
#include "archive/place/open_archive_check.h"
#include "archive/rez/rez_header.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {
namespace {

constexpr wchar_t kDefaultSignature[] = L"RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.";
constexpr wchar_t kDefaultTitle[] = L"LithTech Resource File";

// The file the dialog edits, and that file as the dialog read it (for a file the main window
// does not hold open, whose own stamp says so): the patch goes only into the file shown.
struct EditedFile {
    std::wstring path;
    std::optional<rez::DiskStamp> read;
};

const EditedFile* edited_of(HWND dialog) {
    return reinterpret_cast<const EditedFile*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The counters are transparent labels: the dialog behind them is repainted with the new
// text, or the old digits would show through.
void set_label_text(HWND label, const std::wstring& text) {
    if (!label) return;
    SetWindowTextW(label, text.c_str());
    HWND parent = GetParent(label);
    RECT rc;
    GetWindowRect(label, &rc);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    InvalidateRect(parent, &rc, TRUE);
    UpdateWindow(parent);
}

void update_counter(HWND dialog, int edit_id, int counter_id) {
    HWND edit = GetDlgItem(dialog, edit_id);
    const size_t bytes = edit ? rez::to_utf8(get_window_text(edit)).size() : 0;
    set_label_text(GetDlgItem(dialog, counter_id), header_counter_text(bytes));
}

void update_counters(HWND dialog) {
    update_counter(dialog, IDC_HEADER_SIGNATURE, IDC_HEADER_SIGNATURE_COUNT);
    update_counter(dialog, IDC_HEADER_TITLE, IDC_HEADER_TITLE_COUNT);
}

void set_texts(HWND dialog, const std::wstring& signature, const std::wstring& title) {
    SetDlgItemTextW(dialog, IDC_HEADER_SIGNATURE, signature.c_str());
    SetDlgItemTextW(dialog, IDC_HEADER_TITLE, title.c_str());
    update_counters(dialog);
}

std::wstring file_name_part(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

void init_dialog(HWND dialog, LPARAM param) {
    const wchar_t* chars = reinterpret_cast<const wchar_t*>(param);
    auto* edited = new EditedFile{chars ? chars : L"", std::nullopt};
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(edited));
    const std::wstring* path = &edited->path;
    SetWindowTextW(dialog, (L"编辑文件头 - " + file_name_part(*path)).c_str());
    // Stamped before its texts are read: what the dialog shows is of this file.
    if (!rez::is_open_archive(*path)) {
        const rez::NameStamp found = rez::stamp_name(*path);
        if (found.taken) edited->read = found.file;
    }
    std::string signature, title;
    std::wstring err;
    if (rez::read_rez_header_texts(*path, signature, title, err))
        set_texts(dialog, rez::from_utf8(signature), rez::from_utf8(title));
    else
        set_texts(dialog, kDefaultSignature, kDefaultTitle);
    SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CLIPCHILDREN));
    apply_dialog_look(dialog);
}

// The archive open in the main window keeps its header texts in its model and writes them
// with its next save: it takes the new texts, as the file now holds them.
void adopt_into_open_archive(const std::wstring& path) {
    if (!rez::is_open_archive(path)) return;
    std::string signature, title;
    std::wstring err;
    if (!rez::read_rez_header_texts(path, signature, title, err)) return;
    app.archive.signature_text = signature;
    app.archive.user_title = title;
    // Patched by this program: the next edit of the archive is not taken for another's.
    app.archive.note_written();
}

// True when the file's header already holds both texts as shown.
bool file_holds(const std::wstring& path, const std::wstring& signature, const std::wstring& title) {
    std::string held_signature, held_title;
    std::wstring err;
    return rez::read_rez_header_texts(path, held_signature, held_title, err) &&
           rez::from_utf8(held_signature) == signature && rez::from_utf8(held_title) == title;
}

void save_header(HWND dialog) {
    const EditedFile* edited = edited_of(dialog);
    const std::wstring* path = edited ? &edited->path : nullptr;
    if (!path) {
        EndDialog(dialog, 1);
        return;
    }
    const std::wstring signature = get_window_text(GetDlgItem(dialog, IDC_HEADER_SIGNATURE));
    const std::wstring title = get_window_text(GetDlgItem(dialog, IDC_HEADER_TITLE));
    // Nothing to save: writing the same texts again would only touch the file (and turn
    // header bytes that are not UTF-8 into replacement characters).
    if (file_holds(*path, signature, title)) {
        EndDialog(dialog, 1);
        return;
    }
    // A text longer than its bytes is refused with the reason, and the user shortens it:
    // cutting it would save something else than what is shown, perhaps half a character.
    const std::wstring too_long = header_texts_refusal(signature, title);
    if (!too_long.empty()) {
        message_box(dialog, too_long, L"无法保存", MB_ICONWARNING);
        const int field = rez::to_utf8(signature).size() > rez::kRezHeaderTextBytes ? IDC_HEADER_SIGNATURE
                                                                                     : IDC_HEADER_TITLE;
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, field)), TRUE);
        return;
    }
    // A running job may be saving the open archive over this very file, from a model that
    // must not change under it: try again once it has finished.
    if (app.busy) {
        message_box(dialog, kBusyRefusalText, L"提示", MB_ICONINFORMATION);
        return;
    }
    std::wstring err;
    if (rez::open_archive_unchanged(*path, err) &&
        rez::write_rez_header_texts(*path, rez::is_open_archive(*path) ? rez::open_archive_stamp(*path) : edited->read,
                                    rez::to_utf8(signature),
                                    rez::to_utf8(title), err)) {
        adopt_into_open_archive(*path);
        message_box(dialog, L"文件头已保存。", L"完成", MB_ICONINFORMATION);
    } else {
        message_box(dialog, L"保存失败：" + err, L"错误", MB_ICONERROR);
    }
    EndDialog(dialog, 1);
}

void on_command(HWND dialog, WPARAM wparam) {
    const int id = LOWORD(wparam);
    const int code = HIWORD(wparam);
    if (code == EN_CHANGE && id == IDC_HEADER_SIGNATURE)
        update_counter(dialog, IDC_HEADER_SIGNATURE, IDC_HEADER_SIGNATURE_COUNT);
    else if (code == EN_CHANGE && id == IDC_HEADER_TITLE)
        update_counter(dialog, IDC_HEADER_TITLE, IDC_HEADER_TITLE_COUNT);
    else if (id == IDC_HEADER_DEFAULTS)
        set_texts(dialog, kDefaultSignature, kDefaultTitle);
    else if (id == IDOK)
        save_header(dialog);
    else if (id == IDCANCEL)
        EndDialog(dialog, 0);
}

INT_PTR transparent_label(WPARAM wparam) {
    HDC dc = reinterpret_cast<HDC>(wparam);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
}

bool erase_background(HWND dialog, WPARAM wparam) {
    RECT rc;
    GetClientRect(dialog, &rc);
    FillRect(reinterpret_cast<HDC>(wparam), &rc, GetSysColorBrush(COLOR_BTNFACE));
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
    return true;
}

void forget_path(HWND dialog) {
    delete edited_of(dialog);
    SetWindowLongPtrW(dialog, DWLP_USER, 0);
}

}  // namespace

std::wstring header_counter_text(size_t bytes) { return L"长度：" + std::to_wstring(bytes) + L" / 60"; }

std::wstring header_texts_refusal(const std::wstring& signature, const std::wstring& title) {
    std::wstring out;
    const std::pair<const wchar_t*, const std::wstring*> texts[] = {{L"版权字符", &signature}, {L"描述字符", &title}};
    for (const auto& [name, text] : texts) {
        const size_t bytes = rez::to_utf8(*text).size();
        if (bytes <= rez::kRezHeaderTextBytes) continue;
        if (!out.empty()) out += L"\n";
        out += std::wstring(name) + L"共 " + std::to_wstring(bytes) + L" 字节，超过文件头的 60 字节，无法按原样保存。";
    }
    return out.empty() ? out : out + L"\n请删减后再保存。";
}

void edit_rez_header(HWND owner, const std::wstring& path) {
    if (archive_ext_lower(path) != "rez") {
        message_box(owner, L"编辑文件头 只允许编辑 .REZ 文件。", L"格式不支持", MB_ICONWARNING | MB_OK);
        return;
    }
    run_dialog(IDD_HEADER_EDITOR, owner, header_editor_proc, reinterpret_cast<LPARAM>(path.c_str()));
}

INT_PTR CALLBACK header_editor_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return transparent_label(wparam);
    case WM_ERASEBKGND: return erase_background(dialog, wparam);
    default: break;
    }
    INT_PTR result = 0;
    if (dialog_ctlcolor(message, wparam, lparam, &result)) return result;
    switch (message) {
    case WM_INITDIALOG: init_dialog(dialog, lparam); return TRUE;
    case WM_COMMAND: on_command(dialog, wparam); return TRUE;
    case WM_DESTROY: forget_path(dialog); return FALSE;
    default: return FALSE;
    }
}

}  // namespace rezui
