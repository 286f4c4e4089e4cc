// Thumbnails of texture files (PNG, DTX, TGA) for the list, decoded with the preview
// dispatcher and cached by the row's key.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <vector>

#include "app/app_state.h"
#include "app/browser/list_icons.h"
#include "app/browser/preview_pane.h"
#include "archive/util.h"
#include "decode/preview.h"

namespace rezui {

namespace {

// Bigger files are not read just to draw a 64-pixel picture; their row keeps the
// extension's icon.
constexpr uint64_t kMaxThumbnailSource = 128ull << 20;
// Pictures that state more decoded bytes (stated_picture_bytes) keep the extension's icon
// as well: the list waits for every thumbnail of a page, and the imaging component decodes a
// picture whole even when it hands it back scaled.
constexpr uint64_t kMaxThumbnailBytes = uint64_t{2048} * 2048 * 4;
// Thumbnails are decoded no larger than this (the biggest is drawn 64 pixels wide), so a
// picture's own size costs no buffers of ours.
constexpr uint32_t kThumbnailDecodeSide = 256;

// False when the head of a picture file states a size too large to decode for a thumbnail.
bool small_enough_for_thumbnail(const std::string& name, const std::vector<uint8_t>& head) {
    uint64_t bytes = 0;
    if (!stated_picture_bytes(rez::to_lower_ascii(rez::extension_of(name)), head.data(), head.size(), bytes))
        return true;
    return bytes <= kMaxThumbnailBytes;
}

// Pixels of a decoded picture that really hold width x height x 4 bytes, or null.
const std::vector<uint8_t>* usable_pixels(const EntryPreview& preview, int& w, int& h) {
    if (!preview.is_image || !preview.image) return nullptr;
    const DecodedImage& img = *preview.image;
    // Never trust the size fields alone: the buffer must hold every pixel.
    if (!picture_fits_buffer(img.width, img.height, img.pixels.size())) return nullptr;
    w = static_cast<int>(img.width);
    h = static_cast<int>(img.height);
    return &img.pixels;
}

}  // namespace

bool thumbnail_pixels(const std::string& name, const std::wstring& disk_path, const rez::Entry* entry,
                      const rez::RezFile& reader, std::vector<uint8_t>& small, std::vector<uint8_t>& large) {
    std::vector<uint8_t> bytes;
    if (!disk_path.empty()) {
        rez::FileHandle file = rez::open_shared_read(disk_path);
        LARGE_INTEGER size{};
        if (!file || !GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) > kMaxThumbnailSource)
            return false;
        if (!rez::read_head(file, kPictureHeaderBytes, bytes) || !small_enough_for_thumbnail(name, bytes)) return false;
        if (!rez::read_all(file, bytes)) return false;
    } else if (entry) {
        if (entry->size > kMaxThumbnailSource) return false;
        std::wstring err;
        // A ZIP or 7z member is decoded whole even for its head: it is read once.
        if (!entry->member && (!reader.read_entry_head(*entry, kPictureHeaderBytes, bytes, err) ||
                               !small_enough_for_thumbnail(name, bytes)))
            return false;
        if (!reader.read_entry_data(*entry, bytes, err) || !small_enough_for_thumbnail(name, bytes)) return false;
    } else {
        return false;
    }

    const EntryPreview preview = build_entry_preview(name, bytes, kThumbnailDecodeSide);
    int w = 0, h = 0;
    const std::vector<uint8_t>* pixels = usable_pixels(preview, w, h);
    if (!pixels) return false;
    small.assign(kSmallIconSize * kSmallIconSize * 4, 0);
    box_downscale(pixels->data(), w, h, small.data(), kSmallIconSize, kSmallIconSize);
    large.assign(64 * 64 * 4, 0);
    thumbnail_64(pixels->data(), w, h, large.data());
    return true;
}

int add_thumbnail_icons(const std::wstring& cache_key, const std::vector<uint8_t>& small,
                        const std::vector<uint8_t>& large) {
    if (small.size() != kSmallIconSize * kSmallIconSize * 4 || large.size() != 64 * 64 * 4) return -1;
    HICON small_icon = icon_from_pixels(small.data(), kSmallIconSize, kSmallIconSize);
    HICON large_icon = icon_from_pixels(large.data(), 64, 64);
    int index = -1;
    if (small_icon && large_icon && app.small_images && app.large_images) {
        index = ImageList_GetImageCount(app.small_images);
        ImageList_AddIcon(app.small_images, small_icon);
        ImageList_AddIcon(app.large_images, large_icon);
        thumb_cache[cache_key] = index;
    }
    if (small_icon) DestroyIcon(small_icon);
    if (large_icon) DestroyIcon(large_icon);
    return index;
}

}  // namespace rezui
