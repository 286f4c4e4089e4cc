// The conversion dialog's source list as the user fills it through its 添加文件 button:
// the size column reads as the main list's sizes do.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "resources/resource.h"
#include "test_support.h"

namespace {

// A file of the given size whose bytes are never written (sparse where the disk allows).
void make_sized_file(const std::wstring& path, LONGLONG size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = size;
    EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

TEST(ConvertList, SourceSizesReadInBytesKilobytesAndMegabytes) {
    h4test::MainWindow w;
    qvltest::ScratchDir dir(L"convlist");
    const std::vector<std::pair<LONGLONG, std::wstring>> cases = {
        {52577150, L"50.1 MB"}, {500, L"500 字节"}, {2048, L"2.0 KB"}};
    std::vector<std::wstring> sources;
    for (size_t i = 0; i < cases.size(); ++i) {
        sources.push_back(dir / (L"s" + std::to_wstring(i) + L".rez"));
        make_sized_file(sources.back(), cases[i].first);
    }
    static std::vector<std::wstring> shown;
    shown.clear();
    h4test::open_many_answer = sources;
    dlgtest::drive({[](HWND dialog) {
        dlgtest::click(dialog, IDC_CONV_ADD_FILES);
        HWND list = GetDlgItem(dialog, IDC_CONV_LIST);
        wchar_t text[64] = {};
        for (int i = 0; i < ListView_GetItemCount(list); ++i) {
            ListView_GetItemText(list, i, 2, text, 64);
            shown.push_back(text);
        }
        EndDialog(dialog, 0);
    }});
    w.command(IDM_CONVERT);
    ASSERT_TRUE(h4test::pump_until([] { return !shown.empty(); }));
    std::vector<std::wstring> expected;
    for (const auto& c : cases) expected.push_back(c.second);
    EXPECT_EQ(shown, expected);
}

}  // namespace
