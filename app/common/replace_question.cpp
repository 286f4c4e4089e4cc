/*
 * Asks through a modal dialog whether to replace an existing file, showing the size and
 * modification time of both files. ask passes the title and text to replace_question_proc through
 * the file-scope exchange pointer, which is set only while the dialog runs, and reads back the
 * "all" checkbox the same way. An answer given for all items is remembered and returned on later
 * calls without asking.
 */
#include "app/common/replace_question.h"

#include <cstdint>

#include "app/common/dialog_look.h"
#include "app/common/window_helpers.h"
#include "archive/util.h"
#include "resources/resource.h"

namespace rezui {
namespace {

struct Exchange {
    std::wstring title;
    std::wstring text;
    bool all = false;
};

// Points at ask's local slot only during the dialog run. While it is null, the procedure keeps the
// template's own texts.
Exchange* exchange = nullptr;

// Returns empty when the file's attributes cannot be read. Otherwise it returns the byte count,
// followed by the local write time as YYYY-MM-DD hh:mm when that converts. The 64-bit size is
// built from two halves: high 1 and low 0 give 4294967296.
std::wstring size_and_time(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return L"";
    const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    FILETIME local{};
    SYSTEMTIME st{};
    std::wstring when;
    if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &st)) {
        wchar_t buf[40];
        swprintf(buf, 40, L"，修改于 %04u-%02u-%02u %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
        when = buf;
    }
    return std::to_wstring(size) + L" 字节" + when;
}

}  // namespace

INT_PTR CALLBACK replace_question_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR result = 0;
    if (dialog_ctlcolor(message, wparam, lparam, &result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        if (exchange) {
            SetWindowTextW(dialog, exchange->title.c_str());
            SetDlgItemTextW(dialog, IDC_REPLACE_TEXT, exchange->text.c_str());
        }
        apply_dialog_look(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        // Other commands get default handling. The checkbox is also read on cancel, but ask
        // ignores it then.
        if (id != IDC_REPLACE_YES && id != IDC_REPLACE_SKIP && id != IDCANCEL) break;
        if (exchange) exchange->all = IsDlgButtonChecked(dialog, IDC_REPLACE_ALL) == BST_CHECKED;
        EndDialog(dialog, id);
        return TRUE;
    }
    default:
        break;
    }
    return FALSE;
}

ReplaceAnswer ReplaceQuestion::ask(const std::wstring& target, const std::wstring& source) {
    // Once an answer is remembered, it is returned on every later call for this object.
    if (remembered_) return for_all_;
    Exchange slot;
    slot.title = title_;
    slot.text = L"“" + target + L"” 已存在（" + size_and_time(target) + L"）。\n替换为“" + source + L"”（" +
                size_and_time(source) + L"）？";
    exchange = &slot;
    const INT_PTR id = run_dialog(IDD_REPLACE, owner_, replace_question_proc, 0);
    exchange = nullptr;
    if (id == IDC_REPLACE_YES || id == IDC_REPLACE_SKIP) {
        const ReplaceAnswer answer = id == IDC_REPLACE_YES ? ReplaceAnswer::replace : ReplaceAnswer::skip;
        if (slot.all) {
            remembered_ = true;
            for_all_ = answer;
        }
        return answer;
    }
    // Any end other than the two answer buttons, including IDCANCEL, counts as cancel and is never
    // remembered.
    return ReplaceAnswer::cancel;
}

}  // namespace rezui
