// Every window of the program on a laptop screen: 1366 x 768 less a taskbar leaves a work
// area of about 1366 x 728. Each dialog template, made into a window with the program's
// fonts, must fit it whole, with every control inside the dialog's client area; the main
// window never opens larger than the work area.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <initializer_list>

#include "app/browser/browser.h"
#include "app/common/window_helpers.h"
#include "app/settings/settings_dialog.h"
#include "app/tools/search/search_window.h"
#include "app/tools/pack/wizard.h"
#include "app/app_state.h"
#include "app/main_window/messages.h"
#include "app/main_window/task_ui.h"
#include "archive/util.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

constexpr int kWorkWidth = 1366, kWorkHeight = 728;

INT_PTR CALLBACK bare_proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

struct Template {
    int id;
    const char* name;
};

const Template kTemplates[] = {
    {IDD_SEARCH, "search"},          {IDD_WIZARD, "wizard"},
    {IDD_CONVERT, "convert"},        {IDD_SETTINGS, "settings"},
    {IDD_COMMENT, "comment"},        {IDD_SFX_BUILDER, "sfx builder"},
    {IDD_INPUT_TEXT, "input text"},  {IDD_VDIR_PICKER, "folder picker"},
    {IDD_SFX_RUN, "sfx run"},        {IDD_ENTRY_PICKER, "entry picker"},
    {IDD_PACK, "pack"},              {IDD_NEW_PASSWORD, "new password"},
    {IDD_HEADER_EDITOR, "header"},   {IDD_PASSWORD_PROMPT, "password prompt"},
    {IDD_ABOUT, "about"},            {IDD_REPLACE, "replace question"},
};

}  // namespace

TEST(DialogFit, EveryDialogFitsALaptopWorkAreaWithEveryControlInside) {
    INITCOMMONCONTROLSEX icc{sizeof icc, 0xFF};
    InitCommonControlsEx(&icc);
    for (const Template& t : kTemplates) {
        HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(t.id), nullptr, bare_proc, 0);
        ASSERT_NE(dialog, nullptr) << t.name;
        RECT window{};
        GetWindowRect(dialog, &window);
        EXPECT_LE(window.right - window.left, kWorkWidth) << t.name;
        EXPECT_LE(window.bottom - window.top, kWorkHeight) << t.name;
        RECT client{};
        GetClientRect(dialog, &client);
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT rc{};
            GetWindowRect(child, &rc);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
            EXPECT_TRUE(rc.left >= 0 && rc.top >= 0 && rc.right <= client.right && rc.bottom <= client.bottom)
                << t.name << ": control " << GetDlgCtrlID(child) << " at " << rc.left << "," << rc.top << "-"
                << rc.right << "," << rc.bottom << " outside " << client.right << "x" << client.bottom;
        }
        DestroyWindow(dialog);
    }
}

TEST(DialogFit, TheMainWindowOpensInsideTheWorkArea) {
    struct Case {
        RECT work;
        RECT expected;
    };
    const Case cases[] = {
        {{0, 0, kWorkWidth, kWorkHeight}, {143, 0, 143 + 1080, kWorkHeight}},
        {{0, 0, 1920, 1040}, {420, 110, 1500, 930}},
        {{0, 40, 1024, 768}, {0, 40, 1024, 768}},  // a taskbar at the top
    };
    for (const Case& c : cases) {
        const RECT r = rezui::window_rect_in_work_area(1080, 820, c.work);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

namespace {

int list_string_width(HWND list, const std::wstring& text) {
    return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

}  // namespace

// Texts cut short at the window's default size: the load-more row (its totals at the end),
// the local view's dates, status-bar part 0 and the wizard's source paths.
TEST(DialogFit, TextsFitTheirColumnsAndTheStatusPart) {
    qvltest::ScratchDir dir(L"fit");
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    HWND list = rezui::app.list_view;
    for (int i = 0; i < static_cast<int>(rezui::kListPageSize) + 5; ++i)
        qvltest::write_bytes(dir / (L"f" + std::to_wstring(1000 + i) + L".txt"), reinterpret_cast<const uint8_t*>("n"), 1);
    rezui::open_local_folder(dir.path());
    const int last = appprobe::item_count() - 1;
    ASSERT_TRUE(rezui::row_of_item(last) && rezui::row_of_item(last)->is_load_more);
    EXPECT_GE(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), list_string_width(list, appprobe::item_text(last)) + 24);
    for (int column : {4, 5}) {
        const std::wstring date = appprobe::item_text(1, column);
        ASSERT_FALSE(date.empty()) << column;
        EXPECT_GE(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0), list_string_width(list, date) + 12) << column;
    }

    const std::wstring archive = h4test::make_small_rez(dir, L"一个名字相当长的资源包文件用来看状态栏第一栏.rez");
    ASSERT_TRUE(h4test::open_and_wait(archive));
    HWND bar = rezui::app.status_bar;
    const int length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, 0, 0));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
    ASSERT_NE(text.find(L"总大小"), std::wstring::npos);
    HDC dc = GetDC(bar);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), length, &size);
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
    RECT part{};
    SendMessageW(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
    EXPECT_GE(part.right - part.left, size.cx + 8);

    const std::wstring source = dir / L"一个很长的文件夹名称用来看源列表是否显示整个路径\\再深一层的子文件夹";
    int column = 0, wanted = 0;
    h4test::folder_answers = {source};
    dlgtest::drive({[&](HWND d) {
        dlgtest::click(d, IDC_WIZ_PACK);
        dlgtest::click(d, IDC_WIZ_NEXT);
        dlgtest::click(d, IDC_WIZ_ADD_FOLDER);
        HWND sources = GetDlgItem(d, IDC_WIZ_SOURCES);
        column = static_cast<int>(SendMessageW(sources, LVM_GETCOLUMNWIDTH, 0, 0));
        wanted = list_string_width(sources, source);
        EndDialog(d, IDCANCEL);
    }});
    rezui::show_wizard(w.hwnd(), L"");
    EXPECT_GE(column, wanted + 12);
}

namespace {

// A window's client painted by itself into a black bitmap, as on a fresh surface; the colour
// at the point.
COLORREF printed_pixel(HWND window, POINT at) {
    RECT rc{};
    GetClientRect(window, &rc);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bitmap);
    FillRect(mem, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT | PRF_ERASEBKGND);
    const COLORREF c = GetPixel(mem, at.x, at.y);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    return c;
}

// Labels and check boxes on a tab's page show the page's colour behind their text: the
// status line once drew new text over old, the check boxes sat on patches of grey.
void expect_page_colour_behind(HWND dialog, int tabs_id, std::initializer_list<int> ids) {
    HWND tabs = GetDlgItem(dialog, tabs_id);
    RECT page{};
    GetClientRect(tabs, &page);
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    const COLORREF colour = printed_pixel(tabs, {(page.left + page.right) / 2, page.bottom - 4});
    for (int id : ids) {
        HWND control = GetDlgItem(dialog, id);
        RECT rc{};
        GetClientRect(control, &rc);
        EXPECT_EQ(printed_pixel(control, {rc.right - 2, rc.bottom / 2}), colour) << "control " << id;
    }
}

}  // namespace

// At the window's size a long path in the status bar's first part shows its root and its
// file name with an ellipsis between, and the totals of a large folder end before the size
// grip, after a smaller folder's totals were shown first.
TEST(DialogFit, StatusBarShortensALongPathAndKeepsTheTotalsClearOfTheGrip) {
    qvltest::ScratchDir dir(L"fitbar");
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    qvltest::write_bytes(dir / L"one.txt", reinterpret_cast<const uint8_t*>("n"), 1);
    rezui::open_local_folder(dir.path());
    ASSERT_TRUE(h4test::open_and_wait(qvltest::fixture(L"app\\search20000\\engine.rez")));
    HWND bar = rezui::app.status_bar;
    ASSERT_NE(GetWindowLongPtrW(bar, GWL_STYLE) & SBARS_SIZEGRIP, 0);
    auto part_text = [&](int part) {
        const int length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, part, 0));
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        return text;
    };
    auto text_width = [&](const std::wstring& text) {
        HDC dc = GetDC(bar);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(bar, dc);
        return static_cast<int>(size.cx);
    };
    auto part_rect = [&](int part) {
        RECT rc{};
        SendMessageW(bar, SB_GETRECT, part, reinterpret_cast<LPARAM>(&rc));
        return rc;
    };

    const std::wstring totals = part_text(2);
    ASSERT_NE(totals.find(L"20000 个文件"), std::wstring::npos) << rez::to_utf8(totals);
    const RECT last = part_rect(2);
    EXPECT_LE(last.left + 4 + text_width(totals), last.right - GetSystemMetrics(SM_CXVSCROLL))
        << rez::to_utf8(totals);

    const std::wstring path =
        dir / L"一个很长的文件夹名称用来看状态栏是否截断路径\\再深一层的子文件夹名称也不短\\src20k.rez";
    rezui::set_status_bar_text(L"已打开: " + path);
    const std::wstring shown = part_text(0);
    const RECT first = part_rect(0);
    EXPECT_NE(shown, L"已打开: " + path);
    EXPECT_EQ(shown.rfind(L"已打开: C:\\", 0), 0u) << rez::to_utf8(shown);
    EXPECT_NE(shown.find(L"\u2026"), std::wstring::npos) << rez::to_utf8(shown);
    EXPECT_EQ(shown.substr(shown.size() - 11), L"\\src20k.rez") << rez::to_utf8(shown);
    EXPECT_LE(text_width(shown) + 8, first.right - first.left) << rez::to_utf8(shown);

    // A short text shows whole again.
    rezui::set_status_bar_text(L"已打开: C:\\a.rez");
    EXPECT_EQ(part_text(0), L"已打开: C:\\a.rez");
}

// At the window's first size, the last log line in the middle part is shortened with "…" and
// keeps its file name whole; a result that the log and the status line both tell (a request
// that waits for a job) shows once, not again in the middle part.
TEST(DialogFit, StatusBarShortensTheLogLineAndShowsAResultOnce) {
    qvltest::ScratchDir dir(L"fitonce");
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    const std::wstring folder = dir / L"一个很长的文件夹名称用来看状态栏是否截断路径";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring opened = h4test::make_small_rez(dir, L"一个很长的文件夹名称用来看状态栏是否截断路径\\src20k.rez");
    ASSERT_TRUE(h4test::open_and_wait(opened));
    HWND bar = rezui::app.status_bar;
    const auto part_text = h4test::status_part;
    auto part_width = [&](int part) {
        RECT rc{};
        SendMessageW(bar, SB_GETRECT, part, reinterpret_cast<LPARAM>(&rc));
        return static_cast<int>(rc.right - rc.left);
    };
    const std::wstring line = part_text(1);
    EXPECT_EQ(line.rfind(L"已打开：", 0), 0u) << rez::to_utf8(line);
    EXPECT_NE(line.find(L"\u2026"), std::wstring::npos) << rez::to_utf8(line);
    EXPECT_EQ(line.substr(line.size() - 11), L"\\src20k.rez") << rez::to_utf8(line);
    EXPECT_LE(rezui::text_width(bar, line) + 8, part_width(1)) << rez::to_utf8(line);

    // A request handed over while a job runs waits; the log and the status line both say so.
    rezui::begin_busy();
    h4test::send_copydata(w.hwnd(), rezui::COPYDATA_EXTRACT_HERE, opened);
    const std::wstring first = part_text(0), middle = part_text(1);
    rezui::end_busy();
    ASSERT_TRUE(h4test::wait_idle());
    EXPECT_NE(first.find(L"已排队"), std::wstring::npos) << rez::to_utf8(first);
    EXPECT_LE(rezui::text_width(bar, first) + 8, part_width(0)) << rez::to_utf8(first);
    EXPECT_TRUE(middle.empty() || middle != first) << rez::to_utf8(middle);
}

TEST(DialogFit, LabelsAndCheckBoxesOnTabPagesShowThePage) {
    h4test::MainWindow w;
    ShowWindow(w.hwnd(), SW_SHOW);
    rezui::show_search_window(w.hwnd());
    HWND search = rezui::current_modeless_dialog;
    ASSERT_NE(search, nullptr);
    h4test::pump(50);
    expect_page_colour_behind(search, IDC_SEARCH_TABS, {IDC_S0_STATUS, IDC_S0_CASE, IDC_S0_ID});
    // The 文件夹 field takes no typing (浏览... fills it): it shows the face of a read-only
    // field, not the page's colour nor the white of the 关键字 field beside it.
    TabCtrl_SetCurFocus(GetDlgItem(search, IDC_SEARCH_TABS), 2);
    h4test::pump();
    HWND folder = GetDlgItem(search, IDC_S2_FOLDER), keyword = GetDlgItem(search, IDC_S2_KEYWORD);
    ASSERT_TRUE(IsWindowVisible(folder));
    ASSERT_TRUE(GetWindowLongPtrW(folder, GWL_STYLE) & ES_READONLY);
    RECT rc{};
    GetClientRect(folder, &rc);
    EXPECT_EQ(printed_pixel(folder, {rc.right - 2, rc.bottom / 2}), GetSysColor(COLOR_BTNFACE));
    GetClientRect(keyword, &rc);
    EXPECT_EQ(printed_pixel(keyword, {rc.right - 2, rc.bottom / 2}), GetSysColor(COLOR_WINDOW));
    DestroyWindow(search);

    dlgtest::drive({[](HWND d) {
        h4test::pump(50);
        expect_page_colour_behind(d, IDC_SET_TABS, {IDC_SET_CONTEXT_MENU, IDC_SET_CONTEXT_STATE, IDC_SET_ASSOC_ZIP});
        EndDialog(d, 0);
    }});
    rezui::show_settings(w.hwnd());
}
