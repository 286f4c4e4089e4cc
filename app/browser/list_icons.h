// The image lists of the tree and list views: shell icons per folder, per extension and
// per self-iconed file, and thumbnails of texture files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/rez/rez_model.h"

namespace rezui {

constexpr int kSmallIconSize = 16;
constexpr int kLargeIconSize = 64;
// Further unknown extensions share the generic file icon once this many keys are cached.
constexpr size_t kIconCacheLimit = 512;

extern std::map<std::wstring, int> icon_cache;
extern std::map<std::wstring, int> thumb_cache;

void init_image_lists();
// Forgets the thumbnails (another archive opened: display paths repeat across archives).
void clear_thumbnail_cache();

std::wstring icon_key(const std::wstring& name_or_path, bool is_dir);
int icon_index(const std::wstring& name_or_path, bool is_dir, bool attributes_only);
HICON shell_icon(const std::wstring& path, int size, uint32_t file_attributes, uint32_t extra_flags);
HICON fit_icon(HICON icon, int size);

// Pixels are 32-bit BGRA rows, top row first.
void box_downscale(const uint8_t* src, int src_w, int src_h, uint8_t* dst, int dst_w, int dst_h);
HICON icon_from_pixels(const uint8_t* pixels, int w, int h);
// out holds 64 * 64 * 4 bytes.
void thumbnail_64(const uint8_t* src, int w, int h, uint8_t* out);
// The two thumbnails' pixels (16 and 64 pixels square) of a texture file on disk or an entry
// read through reader; false when it is too large or does not decode. Any thread.
bool thumbnail_pixels(const std::string& name, const std::wstring& disk_path, const rez::Entry* entry,
                      const rez::RezFile& reader, std::vector<uint8_t>& small, std::vector<uint8_t>& large);
// Adds the two thumbnails to the image lists and caches their index under the key.
int add_thumbnail_icons(const std::wstring& cache_key, const std::vector<uint8_t>& small,
                        const std::vector<uint8_t>& large);

// Thumbnails are made on a thread of their own: a row asks and shows its extension's icon
// until its thumbnail is made, then gets it. Requests of an earlier listing are dropped when
// the cache is emptied (another archive opened) or the image lists are made again.
void request_thumbnail(const std::wstring& cache_key, const std::string& name, const std::wstring& disk_path,
                       const rez::Entry* entry);
// Forgets the requests made so far: what they make is not used (the cache was emptied).
void drop_thumbnail_requests();
// True while asked thumbnails are still being made.
bool thumbnails_pending();
// The main window goes: the requests are dropped and the thread ends on its own.
void end_thumbnail_jobs();

}  // namespace rezui
