// The 32-bit bitmaps the program draws pictures and icons into: rows from the top, as the
// decoders and the imaging component hand pixels over. Shared with the runner.
#pragma once

#include <windows.h>

#include "archive/files/win_handle.h"

namespace rezui {

// A w x h bitmap of 4 bytes a pixel (blue, green, red, alpha) whose pixels lie at bits, not
// cleared; none (bits null) when it cannot be made.
inline rez::unique_hbitmap top_down_dib(int w, int h, void*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bits = nullptr;
    rez::unique_hbitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bits) bitmap.reset();
    return bitmap;
}

}  // namespace rezui
