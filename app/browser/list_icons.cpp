// Shell icons of the tree and list views, cached per folder, extension or self-iconed
// file, and the pixel scaling behind the texture thumbnails.
#include "app/browser/list_icons.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "app/common/dib_section.h"
#include "archive/util.h"

namespace rezui {

// Maps an icon key from icon_key to an image index that holds in both small_images and
// large_images, since each new key appends one image to each list.
std::map<std::wstring, int> icon_cache;
// Emptied together with the pending requests, because its indices point into the current image
// lists.
std::map<std::wstring, int> thumb_cache;

namespace {

// Only A to Z are folded; every other character passes unchanged.
std::wstring lower_ascii(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

// A size x size 32-bit top-down DIB section cleared to 0, or null.
HBITMAP make_dib(int w, int h, void** bits) {
    HBITMAP bmp = top_down_dib(w, h, *bits).release();
    // Zeroed pixels are fully transparent, so anything DrawIconEx leaves untouched stays clear.
    if (bmp) std::memset(*bits, 0, static_cast<size_t>(w) * h * 4);
    return bmp;
}

HICON icon_from_color_bitmap(HBITMAP color, int w, int h) {
    // Monochrome rows are padded to 16-bit words: 16 pixels take 2 bytes per row and 17 take 4.
    // The all-zero AND mask leaves the color bitmap's alpha to decide what shows.
    std::vector<uint8_t> zeros(static_cast<size_t>((w + 15) / 16) * 2 * h, 0);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, zeros.data());
    if (!mask) return nullptr;
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmColor = color;
    ii.hbmMask = mask;
    HICON icon = CreateIconIndirect(&ii);
    // CreateIconIndirect copies both bitmaps, so the mask is deleted here and the color bitmap by
    // the caller.
    DeleteObject(mask);
    return icon;
}

// Appends an icon to one list; when the lookup gave none, a copy of the list's own
// folder or file image, and as the last resort the stock information icon.
void append_icon(HIMAGELIST list, HICON icon, int fallback_index) {
    // Without a list the icon is still destroyed, because ownership passed to this function.
    if (!list) {
        if (icon) DestroyIcon(icon);
        return;
    }
    // fallback_index is 0 for folders and 1 for files, the first images init_image_lists adds; one
    // image is added either way, keeping both lists' counts equal.
    if (!icon && ImageList_GetImageCount(list) > fallback_index)
        icon = ImageList_GetIcon(list, fallback_index, ILD_TRANSPARENT);
    if (icon) {
        // ImageList_AddIcon copies the image, so the icon is destroyed at once; stock icons from
        // LoadIconW are shared and are never destroyed.
        ImageList_AddIcon(list, icon);
        DestroyIcon(icon);
    } else {
        ImageList_AddIcon(list, LoadIconW(nullptr, IDI_INFORMATION));
    }
}

void add_stock_or_shell(HIMAGELIST list, HICON icon, LPCWSTR stock) {
    if (icon) {
        ImageList_AddIcon(list, icon);
        DestroyIcon(icon);
    } else {
        ImageList_AddIcon(list, LoadIconW(nullptr, stock));
    }
}

}  // namespace

void init_image_lists() {
    if (app.small_images) ImageList_Destroy(app.small_images);
    if (app.large_images) ImageList_Destroy(app.large_images);
    app.small_images = ImageList_Create(kSmallIconSize, kSmallIconSize, ILC_COLOR32 | ILC_MASK, 8, 16);
    app.large_images = ImageList_Create(kLargeIconSize, kLargeIconSize, ILC_COLOR32 | ILC_MASK, 8, 16);
    icon_cache.clear();
    // Pending thumbnails and cached indices point into the destroyed lists, so both are dropped.
    drop_thumbnail_requests();
    thumb_cache.clear();

    // With SHGFI_USEFILEATTRIBUTES the shell picks icons from name and attributes alone, so these
    // paths need not exist.
    const UINT use_attrs = SHGFI_USEFILEATTRIBUTES;
    // Order matters: the folder image becomes index 0 and the file image index 1 in both lists,
    // matching the cache entries below.
    add_stock_or_shell(app.small_images, shell_icon(L"C:\\Windows", kSmallIconSize, FILE_ATTRIBUTE_DIRECTORY, use_attrs),
                       IDI_APPLICATION);
    add_stock_or_shell(app.large_images, shell_icon(L"C:\\Windows", kLargeIconSize, FILE_ATTRIBUTE_DIRECTORY, use_attrs),
                       IDI_APPLICATION);
    add_stock_or_shell(app.small_images, shell_icon(L"generic", kSmallIconSize, FILE_ATTRIBUTE_NORMAL, use_attrs),
                       IDI_INFORMATION);
    add_stock_or_shell(app.large_images, shell_icon(L"generic", kLargeIconSize, FILE_ATTRIBUTE_NORMAL, use_attrs),
                       IDI_INFORMATION);
    icon_cache[L"folder"] = 0;
    icon_cache[L"file"] = 1;

    if (app.tree_view)
        SendMessageW(app.tree_view, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(app.small_images));
    if (app.list_view) {
        // The window destroys these lists itself; the list view must not destroy them too.
        LONG_PTR style = GetWindowLongPtrW(app.list_view, GWL_STYLE);
        if (!(style & LVS_SHAREIMAGELISTS)) SetWindowLongPtrW(app.list_view, GWL_STYLE, style | LVS_SHAREIMAGELISTS);
        SendMessageW(app.list_view, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(app.small_images));
        SendMessageW(app.list_view, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(app.large_images));
    }
}

void clear_thumbnail_cache() {
    drop_thumbnail_requests();
    thumb_cache.clear();
}

std::wstring icon_key(const std::wstring& name, bool is_dir) {
    if (is_dir) return L"folder";
    size_t dot = name.rfind(L'.');
    if (name.empty() || dot == std::wstring::npos || dot + 1 == name.size()) return L"file";
    std::wstring ext = lower_ascii(name.substr(dot));
    // A real path has a drive ("C:\") or starts with two backslashes; only then can the shell read
    // a file's own icon.
    const bool real_path = name.find(L":\\") != std::wstring::npos || name.rfind(L"\\\\", 0) == 0;
    static const wchar_t* const own_icon[] = {L".lnk", L".exe", L".ico", L".scr", L".cpl", L".msc", L".appref-ms", L".url"};
    // "Photo.PNG" gives ".png"; "readme" and "a." give "file"; "C:\bin\tool.exe" gives the whole
    // path so each program keeps its icon, while "tool.exe" without a drive gives ".exe".
    if (real_path)
        for (const wchar_t* e : own_icon)
            if (ext == e) return name;
    return ext;
}

int icon_index(const std::wstring& name, bool is_dir, bool attributes_only) {
    const std::wstring key = icon_key(name, is_dir);
    auto hit = icon_cache.find(key);
    if (hit != icon_cache.end()) return hit->second;
    // n is the count before appending, which is the index the new pair of images takes.
    const int n = app.small_images ? ImageList_GetImageCount(app.small_images) : 0;
    // Once kIconCacheLimit keys are cached, a new file key reuses the file image and is not
    // cached.
    if (!is_dir && icon_cache.size() >= kIconCacheLimit) {
        auto file = icon_cache.find(L"file");
        if (file != icon_cache.end()) return file->second;
    }
    icon_cache[key] = n;
    const uint32_t attrs = is_dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // attributes_only adds SHGFI_USEFILEATTRIBUTES, so the shell does not open the file.
    const uint32_t flags = attributes_only ? SHGFI_USEFILEATTRIBUTES : 0;
    append_icon(app.small_images, shell_icon(name, kSmallIconSize, attrs, flags), is_dir ? 0 : 1);
    append_icon(app.large_images, shell_icon(name, kLargeIconSize, attrs, flags), is_dir ? 0 : 1);
    return n;
}

HICON shell_icon(const std::wstring& given, int size, uint32_t file_attributes, uint32_t extra_flags) {
    std::wstring path = given;
    if (path.empty()) path = (file_attributes & FILE_ATTRIBUTE_DIRECTORY) ? L"C:\\Windows" : L"generic";
    SHFILEINFOW info{};
    UINT flags = SHGFI_ICON | extra_flags;
    // Sizes up to 32 ask for the shell's small icon and larger ones for its large icon; fit_icon
    // then produces the exact size.
    if (size <= 32) flags |= SHGFI_SMALLICON;
    if (!SHGetFileInfoW(path.c_str(), file_attributes, &info, sizeof info, flags) || !info.hIcon) return nullptr;
    HICON fitted = fit_icon(info.hIcon, size);
    // The shell's icon is destroyed here; the caller owns the fitted copy returned.
    DestroyIcon(info.hIcon);
    return fitted;
}

HICON fit_icon(HICON icon, int size) {
    if (!icon || size < 1) return nullptr;
    ICONINFO ii{};
    if (!GetIconInfo(icon, &ii)) return nullptr;
    int w = 0, h = 0;
    BITMAP bm{};
    if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof bm, &bm)) {
        w = bm.bmWidth;
        h = bm.bmHeight;
    } else if (ii.hbmMask && GetObjectW(ii.hbmMask, sizeof bm, &bm)) {
        w = bm.bmWidth;
        // A mask-only icon stacks its AND and XOR masks in one bitmap of twice the icon's height.
        h = bm.bmHeight / 2;
    }
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    if (w <= 0 || h <= 0) return nullptr;
    // Icons only shrink, keeping aspect: 48x48 at size 16 scales by 1/3 to 16x16, and 32x16 by 0.5
    // to 16x8. Smaller icons keep their size.
    if (w > size || h > size) {
        double scale = std::min(static_cast<double>(size) / w, static_cast<double>(size) / h);
        w = std::max(1, static_cast<int>(w * scale));
        h = std::max(1, static_cast<int>(h * scale));
    }
    void* bits = nullptr;
    HBITMAP color = make_dib(size, size, &bits);
    if (!color) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, color);
    // The drawing is centered in the square, so 16x8 at size 16 lands at (0, 4).
    DrawIconEx(dc, (size - w) / 2, (size - h) / 2, icon, w, h, 0, nullptr, DI_NORMAL);
    SelectObject(dc, old);
    DeleteDC(dc);
    HICON out = icon_from_color_bitmap(color, size, size);
    DeleteObject(color);
    return out;
}

void box_downscale(const uint8_t* src, int src_w, int src_h, uint8_t* dst, int dst_w, int dst_h) {
    if (!src || !dst || src_w < 1 || src_h < 1 || dst_w < 1 || dst_h < 1) return;
    for (int y = 0; y < dst_h; ++y) {
        // Each output pixel averages the source block [x0, x1) by [y0, y1), at least one pixel
        // wide, with 64-bit products so y * src_h cannot overflow. For src_w 10 and dst_w 4 the
        // column blocks are 0-2, 2-5, 5-7 and 7-10.
        const int64_t y0 = static_cast<int64_t>(y) * src_h / dst_h;
        const int64_t y1 = std::max<int64_t>(static_cast<int64_t>(y + 1) * src_h / dst_h, y0 + 1);
        for (int x = 0; x < dst_w; ++x) {
            const int64_t x0 = static_cast<int64_t>(x) * src_w / dst_w;
            const int64_t x1 = std::max<int64_t>(static_cast<int64_t>(x + 1) * src_w / dst_w, x0 + 1);
            uint64_t sum[4] = {0, 0, 0, 0};
            uint64_t count = 0;
            for (int64_t sy = y0; sy < y1 && sy < src_h; ++sy) {
                const uint8_t* p = src + (static_cast<size_t>(sy) * src_w + static_cast<size_t>(x0)) * 4;
                for (int64_t sx = x0; sx < x1 && sx < src_w; ++sx, p += 4) {
                    // All four channels, alpha included, are averaged separately.
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                    ++count;
                }
            }
            uint8_t* q = dst + (static_cast<size_t>(y) * dst_w + x) * 4;
            for (int c = 0; c < 4; ++c) q[c] = count ? static_cast<uint8_t>(sum[c] / count) : 0;
        }
    }
}

HICON icon_from_pixels(const uint8_t* pixels, int w, int h) {
    if (!pixels || w < 1 || h < 1) return nullptr;
    void* bits = nullptr;
    HBITMAP color = make_dib(w, h, &bits);
    if (!color) return nullptr;
    // pixels must hold w * h * 4 bytes in the DIB's top-down BGRA layout.
    if (bits) std::memcpy(bits, pixels, static_cast<size_t>(w) * h * 4);
    HICON icon = icon_from_color_bitmap(color, w, h);
    DeleteObject(color);
    return icon;
}

void thumbnail_64(const uint8_t* src, int w, int h, uint8_t* out) {
    // Cleared first, so the margins around the scaled image are transparent and bad input yields a
    // blank thumbnail.
    std::memset(out, 0, 64 * 64 * 4);
    if (!src || w < 1 || h < 1) return;
    int dst_w, dst_h;
    // The longer side becomes 64 and aspect is kept: 200x100 becomes 64x32 at top 16, left 0, and
    // a very thin side never drops below 1 pixel.
    if (w <= h) {
        dst_h = 64;
        dst_w = std::max(1, static_cast<int>(w * 64.0 / h));
    } else {
        dst_w = 64;
        dst_h = std::max(1, static_cast<int>(h * 64.0 / w));
    }
    std::vector<uint8_t> scaled(static_cast<size_t>(dst_w) * dst_h * 4);
    box_downscale(src, w, h, scaled.data(), dst_w, dst_h);
    const int top = (64 - dst_h) / 2, left = (64 - dst_w) / 2;
    for (int y = 0; y < dst_h; ++y)
        std::memcpy(out + (static_cast<size_t>(top + y) * 64 + left) * 4, scaled.data() + static_cast<size_t>(y) * dst_w * 4,
                    static_cast<size_t>(dst_w) * 4);
}

}  // namespace rezui
