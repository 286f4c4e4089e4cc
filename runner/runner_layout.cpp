/*
 * Creates the runner window's child controls and switches between the pages of the installer
 * wizard. In installer mode every page's controls are made at once, mostly hidden and some sharing
 * the same place. show_wizard_page then picks the page's set, its heading and the focus, and
 * update_wizard_buttons labels and enables 上一步 and the main button. Otherwise one page with log,
 * folder, progress bar and buttons is shown whole. Both read the shared g_runner state: page,
 * loading, running, finished and shortcut_offered decide what shows and what can be clicked.
 */
#include "runner/runner_layout.h"

#include <commctrl.h>

#include <initializer_list>
#include <string>

#include "archive/util.h"
#include "runner/runner_state.h"

namespace rezui {

namespace {

// One child control: id becomes its control id, by which GetDlgItem later finds it, and x, y, w, h
// are client coordinates in pixels.
struct ControlDef {
    int id;
    const wchar_t* cls;
    DWORD style;
    std::wstring text;
    int x, y, w, h;
};

// A control is created hidden unless its style carries WS_VISIBLE, and each one gets the normal
// font, set with FALSE so no repaint is asked for here.
HWND add_control(HWND window, const ControlDef& c) {
    HWND control = CreateWindowExW(0, c.cls, c.text.c_str(), WS_CHILD | c.style, c.x, c.y, c.w, c.h, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), g_runner.instance, nullptr);
    if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_runner.font_normal.get()), FALSE);
    return control;
}

void set_font(HWND window, int id, HFONT font) {
    SendMessageW(GetDlgItem(window, id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void show(HWND window, int id, bool visible) {
    if (HWND control = GetDlgItem(window, id)) ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

void enable(HWND window, int id, bool enabled) {
    if (HWND control = GetDlgItem(window, id)) EnableWindow(control, enabled);
}

// The log is appended to, never rewritten: a many-file run outgrows the default limit,
// which would cut it mid-line and drop its end.
void lift_log_limit(HWND window) { SendMessageW(GetDlgItem(window, kIdLog), EM_SETLIMITTEXT, 0, 0); }

constexpr DWORD kReadOnlyText = ES_MULTILINE | ES_READONLY;
constexpr DWORD kLogStyle = ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL | ES_AUTOVSCROLL;
constexpr DWORD kFolderStyle = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_TABSTOP;

// An empty setting gives the built-in text; a filled one is read as UTF-8.
std::wstring text_or(const std::string& utf8, const std::wstring& fallback) {
    return utf8.empty() ? fallback : rez::from_utf8(utf8);
}

// Only the side panel and the three buttons start visible. The page controls overlap (the license
// and the folder hint both start at 20, 60), so show_wizard_page(0) at the end decides which ones
// show.
void create_wizard(HWND window) {
    const std::wstring title = runner_title();
    const SfxConfig& cfg = g_runner.config;
    const std::wstring intro = text_or(cfg.intro, L"安装向导将在计算机上安装 " + title +
                                                      L"。\r\n\r\n单击“下一步”继续，或单击“取消”退出安装向导。");
    const std::wstring license = text_or(cfg.license,
                                         L"本软件按“现状”提供，不含任何明示或默示的担保。\r\n\r\n"
                                         L"单击“下一步”即表示您接受软件的使用条款。");
    const ControlDef controls[] = {
        {kIdSidePanel, L"STATIC", WS_VISIBLE | SS_OWNERDRAW, L"", 0, 0, 130, 402},
        {kIdHeading, L"STATIC", SS_NOPREFIX, L"", 20, 14, 380, 22},
        {kIdIcon, L"STATIC", SS_ICON, L"", 452, 10, 32, 32},
        {kIdWelcome, L"STATIC", SS_NOPREFIX, L"欢迎使用 " + title + L" 安装向导", 150, 22, 330, 56},
        {kIdIntro, L"EDIT", kReadOnlyText, intro, 150, 84, 330, 150},
        {kIdLicense, L"EDIT", kReadOnlyText | WS_BORDER | WS_VSCROLL, license, 20, 60, 460, 250},
        {kIdFolderHint, L"STATIC", 0, L"单击“下一步”安装到默认文件夹，或单击“更改”选择其他位置。", 20, 60, 460, 16},
        {kIdFolderLabel, L"STATIC", 0, title + L" 安装位置:", 20, 110, 300, 14},
        {kIdFolder, L"EDIT", kFolderStyle, rez::from_utf8(cfg.default_path), 20, 130, 460, 22},
        {kIdBrowse, L"BUTTON", kButton, L"更改(&C)...", 20, 160, 90, 24},
        {kIdShortcut, L"BUTTON", kCheckBox, L"创建桌面快捷方式", 20, 196, 220, 18},
        {kIdReady, L"STATIC", 0, L"单击“安装”开始安装。单击“上一步”查看或更改任何安装设置。单击“取消”退出向导。", 20, 80,
         460, 32},
        {kIdInstalling, L"STATIC", 0, L"安装向导正在安装 " + title + L"，请稍候：", 20, 80, 460, 16},
        {kIdStatus, L"STATIC", 0, L"准备就绪", 70, 120, 410, 14},
        {kIdProgress, PROGRESS_CLASSW, WS_BORDER, L"", 20, 142, 460, 18},
        {kIdLog, L"EDIT", kLogStyle, L"", 20, 172, 460, 150},
        {kIdFinishedHeading, L"STATIC", SS_NOPREFIX, title + L" 安装向导已完成", 150, 22, 330, 56},
        {kIdFinishedText, L"STATIC", 0, L"单击“完成”按钮退出安装向导。", 150, 84, 330, 16},
        {kIdLoadText, L"STATIC", 0, L"正在载入安装数据，请稍候…", 150, 250, 330, 16},
        {kIdLoadProgress, PROGRESS_CLASSW, WS_BORDER, L"", 150, 272, 330, 16},
        {kIdBack, L"BUTTON", WS_VISIBLE | kButton, L"< 上一步(&B)", 196, 334, 88, 26},
        {kIdMain, L"BUTTON", WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, L"下一步(&N)", 288, 334, 88, 26},
        {kIdCancel, L"BUTTON", WS_VISIBLE | kButton, L"取消", 380, 334, 88, 26},
    };
    for (const ControlDef& c : controls) add_control(window, c);
    lift_log_limit(window);
    set_font(window, kIdHeading, g_runner.font_heading.get());
    set_font(window, kIdWelcome, g_runner.font_title.get());
    set_font(window, kIdFinishedHeading, g_runner.font_title.get());
    // A long title gives up its end, never the words around it or half a line.
    auto fit = [window, &title](int id, const std::wstring& prefix, const std::wstring& suffix) {
        HWND control = GetDlgItem(window, id);
        SetWindowTextW(control, fit_title_text(control, prefix, title, suffix).c_str());
    };
    // These overwrite the texts given at creation, which hold the full title.
    fit(kIdWelcome, L"欢迎使用 ", L" 安装向导");
    fit(kIdFinishedHeading, L"", L" 安装向导已完成");
    fit(kIdFolderLabel, L"", L" 安装位置:");
    fit(kIdInstalling, L"安装向导正在安装 ", L"，请稍候：");
    if (g_runner.icon)
        SendMessageW(GetDlgItem(window, kIdIcon), STM_SETICON, reinterpret_cast<WPARAM>(g_runner.icon), 0);
    // The box starts as the settings say; whether it shows is left to show_wizard_page and
    // shortcut_offered.
    SendMessageW(GetDlgItem(window, kIdShortcut), BM_SETCHECK, cfg.create_shortcut ? BST_CHECKED : BST_UNCHECKED, 0);
    show_wizard_page(window, 0);
}

// Every control here stays on one page; while the archive is still loading, the main button reads
// 正在载入... and is disabled.
void create_one_page(HWND window) {
    const SfxConfig& cfg = g_runner.config;
    const ControlDef controls[] = {
        {kIdSidePanel, L"STATIC", WS_VISIBLE | SS_OWNERDRAW, L"", 0, 0, 100, 470},
        {kIdLog, L"EDIT", WS_VISIBLE | kLogStyle, L"", 115, 22, 450, 300},
        {kIdShortcut, L"BUTTON", kCheckBox, L"创建桌面快捷方式", 115, 386, 200, 18},
        {kIdFolderLabel, L"STATIC", WS_VISIBLE, L"解压到:", 115, 356, 44, 14},
        {kIdFolder, L"EDIT", WS_VISIBLE | kFolderStyle, rez::from_utf8(cfg.default_path), 160, 352, 315, 22},
        {kIdBrowse, L"BUTTON", WS_VISIBLE | kButton, L"浏览目录", 483, 350, 75, 24},
        {kIdProgress, PROGRESS_CLASSW, WS_VISIBLE | WS_BORDER, L"", 115, 416, 450, 16},
        {kIdMain, L"BUTTON", WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, g_runner.loading ? L"正在载入..." : L"解压", 420,
         444, 86, 26},
        {kIdCancel, L"BUTTON", WS_VISIBLE | kButton, L"取消", 511, 444, 54, 26},
    };
    for (const ControlDef& c : controls) add_control(window, c);
    lift_log_limit(window);
    enable(window, kIdMain, !g_runner.loading);
    // The bar runs from 0 to 100, the percent that the progress messages set.
    SendMessageW(GetDlgItem(window, kIdProgress), PBM_SETRANGE32, 0, 100);
    SendMessageW(GetDlgItem(window, kIdShortcut), BM_SETCHECK, cfg.create_shortcut ? BST_CHECKED : BST_UNCHECKED, 0);
    // When no shortcut is offered, the box stays hidden and the setting is cleared to match.
    if (g_runner.shortcut_offered)
        show(window, kIdShortcut, true);
    else
        g_runner.config.create_shortcut = false;
    // The readme goes into the log before any extraction line.
    if (!cfg.readme.empty()) runner_log(rez::from_utf8(cfg.readme));
}

}  // namespace

void create_runner_controls(HWND window) {
    if (g_runner.is_installer)
        create_wizard(window);
    else
        create_one_page(window);
}

// Pages go 0 welcome, 1 license, 2 folder, 3 ready, 4 installing, 5 finished, as show_wizard_page
// shows them. On page 4 with nothing running and not finished, which is a stopped run, the main
// button reads 安装 again and 上一步 is enabled; once finished, it reads 完成.
void update_wizard_buttons(HWND window) {
    const int page = g_runner.page;
    // The letter after "&" is the button's access key (Alt+letter), shown underlined.
    std::wstring text = L"下一步(&N)";
    bool enabled = true;
    // Page 4 after a stopped run: back to the settings, or install again.
    const bool stopped = page == 4 && !g_runner.running && !g_runner.finished;
    if (page == 3 || stopped) {
        text = L"安装(&I)";
    } else if (page == 4) {
        text = g_runner.running ? L"正在安装..." : L"完成(&F)";
        enabled = !g_runner.running;
    } else if (page == 5) {
        text = L"完成(&F)";
    }
    // Loading wins over every page: the main button cannot start anything before the archive is
    // copied.
    if (g_runner.loading) {
        text = L"正在载入...";
        enabled = false;
    }
    runner_set_text(kIdMain, text);
    enable(window, kIdMain, enabled);
    // 上一步 stays disabled on page 0, on page 4 while running or finished, and on page 5.
    enable(window, kIdBack, !g_runner.loading && ((page >= 1 && page <= 3) || stopped));
}

void show_wizard_page(HWND window, int page) {
    // The page is stored before update_wizard_buttons runs at the end, since that function reads
    // it from g_runner.
    g_runner.page = page;
    const bool middle = page >= 1 && page <= 4;
    show(window, kIdSidePanel, page == 0 || page == 5);
    for (int id : {kIdHeading, kIdIcon}) show(window, id, middle);
    for (int id : {kIdWelcome, kIdIntro}) show(window, id, page == 0);
    show(window, kIdLicense, page == 1);
    for (int id : {kIdFolderHint, kIdFolderLabel, kIdFolder, kIdBrowse}) show(window, id, page == 2);
    show(window, kIdShortcut, page == 2 && g_runner.shortcut_offered);
    show(window, kIdReady, page == 3);
    for (int id : {kIdInstalling, kIdStatus, kIdProgress, kIdLog}) show(window, id, page == 4);
    for (int id : {kIdFinishedHeading, kIdFinishedText}) show(window, id, page == 5);
    // The load text and bar show only on the welcome page, and only while loading.
    for (int id : {kIdLoadText, kIdLoadProgress}) show(window, id, page == 0 && g_runner.loading);

    const wchar_t* headings[] = {L"", L"许可协议", L"目标文件夹", L"已准备好安装 ", L"正在安装 ", L""};
    // A page outside 0 to 5 gets an empty heading instead of indexing past the array.
    std::wstring heading = page >= 0 && page <= 5 ? headings[page] : L"";
    // Pages 3 and 4 append the title, shortened to fit the heading.
    if (page == 3 || page == 4) heading = fit_title_text(GetDlgItem(window, kIdHeading), heading, runner_title(), L"");
    runner_set_text(kIdHeading, heading);
    update_wizard_buttons(window);
    // Focus goes to the folder box on page 2; otherwise it goes to 取消 while loading, since the
    // main button is disabled then, and else to the main button.
    SetFocus(GetDlgItem(window, page == 2 ? kIdFolder : g_runner.loading ? kIdCancel : kIdMain));
    // The whole window is repainted with its background erased, so the owner-drawn side panel
    // appears or vanishes with the page.
    InvalidateRect(window, nullptr, TRUE);
}

}  // namespace rezui
