// The wizard's pages: which controls each page shows, the source list, the checks behind
// Next and the path rules the pages apply.
#include "app/tools/pack/wizard.h"

#include <commctrl.h>

#include <algorithm>

#include "app/common/window_helpers.h"
#include "archive/archive_kind.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {

namespace {

// Each array lists the controls of one page or mode; set_wizard_mode_labels shows or hides whole
// groups by page and by pack or extract, so a control belongs on a page by being in that page's
// array.
const int kStepOne[] = {IDC_WIZ_PACK, IDC_WIZ_EXTRACT, IDC_WIZ_NOTE};
const int kPackSource[] = {IDC_WIZ_SOURCES, IDC_WIZ_ADD_FILES, IDC_WIZ_ADD_FOLDER, IDC_WIZ_REMOVE,
                           IDC_WIZ_CLEAR};
const int kExtractSource[] = {IDC_WIZ_ARCHIVE, IDC_WIZ_BROWSE_ARCHIVE};
const int kPackTarget[] = {IDC_WIZ_OUTPUT,        IDC_WIZ_BROWSE_OUTPUT,   IDC_WIZ_DESCRIPTION_LABEL,
                           IDC_WIZ_DESCRIPTION,   IDC_WIZ_COPYRIGHT_LABEL, IDC_WIZ_COPYRIGHT,
                           IDC_WIZ_COMMENT_LABEL, IDC_WIZ_COMMENT,         IDC_WIZ_FORMAT_LABEL,
                           IDC_WIZ_FORMAT};
// ZIP and 7z archives have no header texts.
const int kRezHeader[] = {IDC_WIZ_DESCRIPTION_LABEL, IDC_WIZ_DESCRIPTION, IDC_WIZ_COPYRIGHT_LABEL,
                          IDC_WIZ_COPYRIGHT};
const int kExtractTarget[] = {IDC_WIZ_DESTINATION, IDC_WIZ_BROWSE_DESTINATION};
const int kRun[] = {IDC_WIZ_NAME,      IDC_WIZ_CURRENT,  IDC_WIZ_COUNT, IDC_WIZ_REMAINING, IDC_WIZ_RATE,
                    IDC_WIZ_TIME_LEFT, IDC_WIZ_PROGRESS, IDC_WIZ_LOG,   IDC_WIZ_SPACER};

// Takes the array by reference so that N is deduced, which lets any of the fixed-size id arrays
// above be passed as it stands.
template <size_t N>
void show_group(HWND dialog, const int (&ids)[N], bool on) {
    for (int id : ids) ShowWindow(GetDlgItem(dialog, id), on ? SW_SHOW : SW_HIDE);
}

void show_one(HWND dialog, int id, bool on) { ShowWindow(GetDlgItem(dialog, id), on ? SW_SHOW : SW_HIDE); }

// Only pages 2 and 3 have a step label; on pages 1 and 4 it is hidden, and the text is picked by
// page and mode.
void set_step_label(HWND dialog, int step, bool pack) {
    HWND label = GetDlgItem(dialog, IDC_WIZ_STEP_LABEL);
    if (step != 2 && step != 3) {
        ShowWindow(label, SW_HIDE);
        return;
    }
    const wchar_t* text = step == 2 ? (pack ? L"源列表（打包）：" : L"REZ/ZIP/7Z 文件（解压）：")
                                    : (pack ? L"输出路径：" : L"解压到目录：");
    SetWindowTextW(label, text);
    // Hidden and shown again so the new text is drawn over a clean background at once.
    ShowWindow(label, SW_HIDE);
    ShowWindow(label, SW_SHOW);
    UpdateWindow(label);
}

// All four headers are rewritten on every page change, so that the arrow leaves the old page: on
// step 3 only the third reads "▶ 3. 选择目标". This relies on the four header ids following
// IDC_WIZ_STEP1 one by one.
void set_step_headers(HWND dialog, int step) {
    const wchar_t* headers[] = {L"1. 选择操作", L"2. 选择源", L"3. 选择目标", L"4. 执行"};
    for (int i = 0; i < 4; ++i) {
        std::wstring text = headers[i];
        if (i + 1 == step) text = L"▶ " + text;
        set_dlg_text(dialog, IDC_WIZ_STEP1 + i, text);
    }
}

// The extension comes back without its dot and lower-cased in ASCII only: "a\data.ZIP" gives
// "zip". output_for_format and swap_archive_extension cut exactly ext.size() characters from the
// end, which depends on this.
std::wstring lower_extension(const std::wstring& path) {
    return rez::from_utf8(rez::to_lower_ascii(rez::extension_of(rez::to_utf8(path))));
}

// Any format other than 1 or 2 gives "rez", so an unknown index falls back to REZ.
const wchar_t* format_extension(int format) { return format == 1 ? L"zip" : format == 2 ? L"7z" : L"rez"; }

bool is_archive_extension(const std::wstring& ext) { return ext == L"rez" || ext == L"zip" || ext == L"7z"; }

// The format's name as the format list shows it ("7Z 格式 (.7z)").
const wchar_t* format_label(int format) { return format == 1 ? L"ZIP" : format == 2 ? L"7Z" : L"REZ"; }
// Any extension other than "zip" or "7z" is labelled REZ; check_output calls it only with an
// archive extension.
const wchar_t* format_label_of(const std::wstring& ext) { return format_label(ext == L"zip" ? 1 : ext == L"7z" ? 2 : 0); }

// The text before the last "\" or "/", empty when there is none.
std::wstring parent_of(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

bool is_folder(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The sources are checked again here because a path added earlier may have been deleted since;
// only the first missing one is named.
std::wstring check_sources(const WizardState& state) {
    if (state.sources.empty()) return L"请至少添加一个文件或文件夹";
    for (const std::wstring& source : state.sources) {
        if (!exists(source)) return L"以下路径不存在或已被删除：\n" + source;
    }
    return L"";
}

// The checks run in order: empty field, missing parent folder, path naming a folder, then the
// extension. "D:\out\data" with REZ becomes "D:\out\data.rez" silently and passes.
// "D:\out\data.zip" with REZ is rewritten to "data.rez" in the field but returns the warning, so a
// second 下一步 sees the matching name and passes.
std::wstring check_output(HWND dialog, WizardState& state) {
    std::wstring path = get_dlg_text(dialog, IDC_WIZ_OUTPUT);
    if (path.empty()) return L"请填写输出路径";
    const std::wstring parent = parent_of(path);
    // A bare file name has no parent, so the folder check is skipped for it.
    if (!parent.empty() && !is_folder(parent))
        return L"输出目录不存在：\n" + parent + L"\n请先创建该目录或选择其他路径";
    if (is_folder(path)) return L"输出路径不能指向一个已有的文件夹，请指定文件名";
    const std::wstring fitted = output_for_format(path, state.format);
    if (fitted != path) set_dlg_text(dialog, IDC_WIZ_OUTPUT, fitted);
    // The extension of another format the wizard writes was typed for that format: the name
    // is changed to the chosen format's, but never silently. The page stays, showing the new
    // name, so that the user can pick the format meant instead.
    const std::wstring typed = lower_extension(path);
    if (is_archive_extension(typed) && typed != format_extension(state.format))
        return L"输出文件的扩展名 ." + typed + L" 与所选的 " + format_label(state.format) + L" 格式不符，已改为：\n" +
               fitted + L"\n如需 " + format_label_of(typed) + L" 格式，请在“压缩格式”中选择后再继续。";
    // state.output is updated only when the page passes; a refused page leaves the previous value.
    state.output = fitted;
    return L"";
}

}  // namespace

// A piece of a split archive, or a whole one under a piece's name, is an archive to extract too.
bool is_archive_path(const std::wstring& path) {
    return is_archive_extension(lower_extension(path)) || rez::is_archive_piece_or_whole(path);
}

// The stem is cut at the last dot, so "data.tar.rez" gives "data.tar". A leading dot is kept
// (".rez" stays ".rez"), as are "." and "..". An empty name, as in a path ending in a slash, gives
// "extracted". The result always ends with "\".
std::wstring default_extract_dir(const std::wstring& archive) {
    const size_t slash = archive.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"" : archive.substr(0, slash);
    const std::wstring name = slash == std::wstring::npos ? archive : archive.substr(slash + 1);
    std::wstring stem = name;
    if (name != L"." && name != L"..") {
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos && dot > 0) stem = name.substr(0, dot);
    }
    if (stem.empty()) stem = L"extracted";
    const bool bare_drive = folder.size() == 2 && folder[1] == L':';
    const bool joined = folder.empty() || folder.back() == L'\\' || folder.back() == L'/' || bare_drive;
    return folder + (joined ? L"" : L"\\") + stem + L"\\";
}

// "out.ZIP" with format 0 gives "out.rez"; "out.txt" gives "out.txt.rez". A matching extension
// keeps its case, so "out.Rez" stays as it is.
std::wstring output_for_format(const std::wstring& path, int format) {
    const std::wstring wanted = format_extension(format);
    const std::wstring ext = lower_extension(path);
    if (ext == wanted) return path;
    if (is_archive_extension(ext)) return path.substr(0, path.size() - ext.size()) + wanted;
    return path + L"." + wanted;
}

// Unlike output_for_format, a non-archive name such as "out.txt" is left untouched, so a format
// change never appends an extension to what the user typed.
std::wstring swap_archive_extension(const std::wstring& path, int format) {
    const std::wstring ext = lower_extension(path);
    if (!is_archive_extension(ext)) return path;
    return path.substr(0, path.size() - ext.size()) + format_extension(format);
}

// A missing control reads as empty text and is never treated as an error.
std::wstring get_dlg_text(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? get_window_text(control) : L"";
}

void set_dlg_text(HWND dialog, int id, const std::wstring& text) {
    if (HWND control = GetDlgItem(dialog, id)) SetWindowTextW(control, text.c_str());
}

// The order matters: kPackTarget is shown first, then its REZ header controls are hidden again
// when the format is ZIP or 7z. With no wizard_state they stay shown.
void set_wizard_mode_labels(HWND dialog, int step, bool pack) {
    show_group(dialog, kStepOne, step == 1);
    show_group(dialog, kPackSource, step == 2 && pack);
    show_group(dialog, kExtractSource, step == 2 && !pack);
    show_group(dialog, kPackTarget, step == 3 && pack);
    if (step == 3 && pack && wizard_state && wizard_state->format != 0) show_group(dialog, kRezHeader, false);
    show_group(dialog, kExtractTarget, step == 3 && !pack);
    show_group(dialog, kRun, step == 4);
    show_one(dialog, IDC_WIZ_BACK, step > 1);
    show_one(dialog, IDC_WIZ_NEXT, step < 4);
    show_one(dialog, IDC_WIZ_START, step == 4);
    set_step_label(dialog, step, pack);
    set_step_headers(dialog, step);
    // Repainted after the headers: the first arrow overlaps the first header's box, and a
    // header repainted on its own would cover the arrow's tip.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// The list's one column of whole paths: as wide as the list, or as the longest path (the
// list then scrolls sideways).
static void fit_source_column(HWND list, const std::wstring& path) {
    RECT rc{};
    GetClientRect(list, &rc);
    const int text = static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(path.c_str())));
    const int current = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    // Because the current width is part of the maximum, the column only ever widens. With a text
    // of 300, a column of 250 and a client width of 400, it becomes 400.
    const int width = std::max({text + 24, current, static_cast<int>(rc.right)});
    if (width != current) SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, width);
}

// Each row's lParam owns a heap copy of its path; clear_wizard_source_list frees it, and
// remove_selected frees it for a single row.
void wizard_add_source(HWND dialog, const std::wstring& path) {
    HWND list = GetDlgItem(dialog, IDC_WIZ_SOURCES);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(path.c_str());
    item.lParam = reinterpret_cast<LPARAM>(new std::wstring(path));
    // If the insert fails, the copy is freed and the path is not added to the state, so the list
    // and wizard_state->sources keep the same entries.
    if (SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) < 0) {
        delete reinterpret_cast<std::wstring*>(item.lParam);
        return;
    }
    fit_source_column(list, path);
    if (wizard_state) wizard_state->sources.push_back(path);
}

// Each row's path copy is freed before the rows go. wizard_state->sources is left alone, so
// callers clear it themselves.
void clear_wizard_source_list(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_WIZ_SOURCES);
    const int count = ListView_GetItemCount(list);
    for (int row = 0; row < count; ++row) delete list_row_path(list, row);
    ListView_DeleteAllItems(list);
}

// Pages 2 and 3 in extract mode, and page 3 in pack mode through check_output, also copy their
// fields into the state. Any other step passes unchecked.
std::wstring check_wizard_page(HWND dialog, WizardState& state) {
    switch (state.step) {
        case 1:
            if (IsDlgButtonChecked(dialog, IDC_WIZ_PACK) != BST_CHECKED &&
                IsDlgButtonChecked(dialog, IDC_WIZ_EXTRACT) != BST_CHECKED)
                return L"请选择操作模式（压缩或解压）";
            return L"";
        case 2:
            if (state.pack) return check_sources(state);
            // The archive is read from the field and not from the last browse, because the path
            // may have been typed in.
            state.archive = get_dlg_text(dialog, IDC_WIZ_ARCHIVE);
            if (state.archive.empty()) return L"请选择要解压的 REZ/ZIP/7Z 文件";
            if (!rez::file_exists(state.archive)) return L"文件不存在，请重新选择：\n" + state.archive;
            return L"";
        case 3:
            if (state.pack) return check_output(dialog, state);
            state.destination = get_dlg_text(dialog, IDC_WIZ_DESTINATION);
            if (state.destination.empty()) return L"请选择解压目录";
            // A destination that does not exist yet passes; only an existing path that is not a
            // folder is refused.
            if (exists(state.destination) && !is_folder(state.destination))
                return L"解压路径不是文件夹，请重新选择";
            return L"";
        default:
            return L"";
    }
}

}  // namespace rezui
