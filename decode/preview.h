// The one entry point of the content decoders: an archive entry's name and bytes in, a
// preview (text, one-line summary and, for pictures, pixels) out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/image_decode.h"

namespace rezui {

struct EntryPreview {
    std::string name;     // the entry name as handed in (UTF-8)
    std::string text;     // preview body; UTF-8 except in the raw fallback
    std::string summary;  // one line: kind of content and sizes
    bool is_image = false;
    std::optional<DecodedImage> image;  // engaged only together with is_image
};

// Picks the decoder by the entry's extension (and for some kinds its name or content) and
// always returns a filled preview: when every decoder declines, a hex dump or the raw
// bytes. Runs synchronously, keeps no state and lets no exception out. A picture the
// imaging component reads comes back scaled down to max_picture_side when it is larger
// (its text and summary still give its own size).
EntryPreview build_entry_preview(const std::string& name_utf8, const std::vector<uint8_t>& bytes,
                                 uint32_t max_picture_side = kPreviewPictureSide);

// How many of an entry's first bytes its preview needs: stored_size, or for the kinds
// previewed from their head only (game text files and every plain-text kind but cfg), that
// head. A head that starts an LZMA frame is not enough: the frame is decoded from the whole
// entry.
uint64_t preview_read_size(const std::string& name_utf8, uint64_t stored_size);
// The preview of an entry of stored_size bytes from its first preview_read_size bytes (its
// text, truncation note and summary as build_entry_preview gives them for all the bytes).
EntryPreview build_entry_head_preview(const std::string& name_utf8, const std::vector<uint8_t>& head,
                                      uint64_t stored_size);

// What the picture branches share: the preview of a decoded picture, or nothing when the
// picture could not be decoded.
struct ImageContext {
    const std::string& name;
    const std::string& lzma_tag;  // " / LZMA" or empty
    uint64_t stored_size;
};
std::optional<EntryPreview> describe_image(std::optional<DecodedImage> image, const std::string& label,
                                           const std::string& kind, const ImageContext& context);

}  // namespace rezui
