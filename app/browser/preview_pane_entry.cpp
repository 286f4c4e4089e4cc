// Previewing one entry of the open archive: the preview thread reads and decodes it while
// the pane waits; the text, table or picture it returns is shown here.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "app/browser/preview_job.h"
#include "app/browser/preview_pane.h"
#include "app/common/dib_section.h"
#include "app/main_window/task_ui.h"
#include "app/common/window_helpers.h"
#include "archive/util.h"
#include "decode/preview.h"
#include "decode/text_decode.h"

namespace rezui {

namespace {

void show(HWND wnd, bool on) {
    if (wnd) ShowWindow(wnd, on ? SW_SHOW : SW_HIDE);
}

// A top-down 32-bit bitmap of the picture, or null.
HBITMAP make_picture_bitmap(const DecodedImage& img) {
    void* bits = nullptr;
    rez::unique_hbitmap bmp = top_down_dib(static_cast<int>(img.width), static_cast<int>(img.height), bits);
    if (!bmp) return nullptr;
    std::memcpy(bits, img.pixels.data(), static_cast<size_t>(img.width) * img.height * 4);
    return bmp.release();
}

void set_picture(HBITMAP bmp) {
    HBITMAP previous = preview_bitmap;
    preview_bitmap = bmp;
    if (app.preview_image) {
        HBITMAP held = reinterpret_cast<HBITMAP>(
            SendMessageW(app.preview_image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
        // The control may have kept a copy of its own; ours is deleted below.
        if (held && held != previous && held != bmp) DeleteObject(held);
    }
    if (previous && previous != bmp) DeleteObject(previous);
}

// What the pane showed before a preview was asked for: shown again when the new entry
// cannot be read, so a failed read leaves the panes as they were.
struct ShownBefore {
    bool kept = false;
    bool is_image = false;
    bool is_table = false;
    int tab = 0;
    std::wstring title;
    std::wstring text;
};
ShownBefore before;

std::wstring tab_title(int index) {
    wchar_t buf[512] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buf;
    item.cchTextMax = 512;
    if (app.preview_tabs) SendMessageW(app.preview_tabs, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
    return buf;
}

void keep_what_is_shown() {
    if (preview_pending()) return;  // the waiting text is not worth keeping
    before = ShownBefore{};
    before.kept = true;
    before.is_image = preview_is_image;
    before.is_table = preview_is_table;
    before.tab = app.preview_tabs ? static_cast<int>(SendMessageW(app.preview_tabs, TCM_GETCURSEL, 0, 0)) : 0;
    before.title = tab_title(1);
    if (!preview_is_image && !preview_is_table && app.preview_edit) before.text = get_window_text(app.preview_edit);
}

void show_again_what_was_shown() {
    if (!before.kept) return;
    preview_is_image = before.is_image;
    preview_is_table = before.is_table;
    set_preview_box_text(before.text);  // as the pane showed it
    set_preview_tabs(before.title);
    if (app.preview_tabs) {
        SendMessageW(app.preview_tabs, TCM_SETCURSEL, before.tab, 0);
        show_preview_tab();
    }
    before = ShownBefore{};
}

// The preview tab while the preview thread works: the entry's name on the tab, a waiting
// text in the text pane.
void show_waiting(const std::string& name) {
    keep_what_is_shown();
    const std::wstring wide = rez::from_utf8(name);
    preview_is_image = false;
    preview_is_table = false;
    set_preview_text(kPreviewWaitingText);
    set_preview_tabs(wide);
    set_status_bar_text(std::wstring(kPreviewWaitingText) + L" " + wide);
    show_side_panel();
    if (app.preview_tabs) {
        SendMessageW(app.preview_tabs, TCM_SETCURSEL, 1, 0);
        show_preview_tab();
    }
}

}  // namespace

bool picture_fits_buffer(uint32_t width, uint32_t height, size_t buffer_size) {
    if (width == 0 || height == 0) return false;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    // width * height * 4 <= buffer_size, without computing a product that may overflow.
    return static_cast<uint64_t>(width) <= buffer_size / 4 / height;
}

void preview_entry(const std::string& archive_path) {
    if (!app.archive_loaded || app.busy) return;
    const rez::Entry* e = app.archive.find_entry(archive_path, rez::EntryKind::file);
    if (!e || e->is_dir) return;
    PreviewRequest request;
    request.name = e->name_with_ext();
    request.entry = *e;
    request.reader = rez::RezFile(app.archive.path);
    request.reader.read_from = app.archive.read_from;
    show_waiting(request.name);
    start_preview_job(std::move(request));
}

void show_preview_result(const PreviewResult& result) {
    if (!result.read_ok) {
        show_again_what_was_shown();
        message_box(app.main_window, result.error, L"读取失败", MB_ICONERROR);
        return;
    }
    before = ShownBefore{};
    const EntryPreview& preview = result.preview;
    const std::string& name = result.name;
    append_log(L"Decode: " + rez::from_utf8(name) + L" -> " + rez::from_utf8(preview.summary));
    set_status_bar_text(rez::from_utf8(preview.summary));

    bool table = false;
    if (rez::iequals_ascii(result.ext, "CSV")) {
        if (result.csv_text) table = show_table_preview(*result.csv_text, true);
    } else if (rez::iequals_ascii(result.ext, "CFT")) {
        table = show_table_preview(preview.text, false);
    } else {
        reset_preview_table();
    }
    set_preview_tabs(rez::from_utf8(name));

    if (table) {
        preview_is_table = true;
        preview_is_image = false;
        show(app.preview_table, true);
        show(app.preview_edit, false);
        show(app.preview_image, false);
    } else {
        show(app.preview_table, false);
        preview_is_table = false;
        const bool picture = preview.is_image && preview.image &&
                             picture_fits_buffer(preview.image->width, preview.image->height, preview.image->pixels.size());
        if (picture) {
            preview_is_image = true;
            set_picture(make_picture_bitmap(*preview.image));
            set_preview_text(L"");
            show(app.preview_edit, false);
            show(app.preview_image, true);
        } else {
            preview_is_image = false;
            set_preview_box_text(result.shown_text);
            show(app.preview_edit, true);
            show(app.preview_image, false);
        }
    }
    show_side_panel();
    if (app.preview_tabs) {
        SendMessageW(app.preview_tabs, TCM_SETCURSEL, 1, 0);
        show_preview_tab();
    }
}

}  // namespace rezui
