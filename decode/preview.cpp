#include "decode/preview.h"

#include <algorithm>
#include <exception>

#include "archive/lzma.h"
#include "archive/util.h"
#include "decode/bin_table.h"
#include "decode/enc_cfg.h"
#include "decode/game_dat.h"
#include "decode/game_formats.h"
#include "decode/ltc.h"
#include "decode/text_decode.h"
#include "decode/world.h"

namespace rezui {

namespace {

constexpr size_t kLzmaOutputLimit = 0x20000000;
constexpr size_t kHexDumpBytes = 1024;

std::string number(uint64_t v) { return std::to_string(v); }

std::string lower_extension(const std::string& name) { return rez::to_lower_ascii(rez::extension_of(name)); }

EntryPreview text_preview(const std::string& name, std::string text, std::string summary) {
    EntryPreview p;
    p.name = name;
    p.text = std::move(text);
    p.summary = std::move(summary);
    return p;
}

EntryPreview build(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t entry_size,
                   uint32_t max_picture_side) {
    const std::string ext = lower_extension(name);
    const uint64_t stored = bytes.size();

    // An LZMA-alone frame around any entry is taken off first; a frame that does not
    // decode is shown as it is stored.
    std::vector<uint8_t> unpacked;
    bool unpacked_ok = false;
    if (rez::is_lzma_alone_header(bytes.data(), bytes.size()))
        unpacked_ok = rez::lzma_decode(bytes.data(), bytes.size(), unpacked, kLzmaOutputLimit, 0, false);
    const std::vector<uint8_t>& payload = unpacked_ok ? unpacked : bytes;
    const std::string tag = payload.size() != stored ? " / LZMA" : "";
    const ImageContext image_context{name, tag, stored};

    if (ext == "png")
        if (auto p = describe_image(decode_image_wic(payload, max_picture_side), "PNG", "PNG", image_context))
            return std::move(*p);
    if (ext == "dtx")
        if (auto p = describe_image(decode_dtx_texture(payload), "DTX texture", "DTX", image_context))
            return std::move(*p);
    if (ext == "tga")
        if (auto p = describe_image(decode_tga(payload), "TGA image", "TGA", image_context)) return std::move(*p);

    if (ext == "dat") {
        const WorldPreview world = preview_lithtech_world(payload);
        if (world.ok)
            return text_preview(name, world_preview_text(world, name, stored), "DAT World" + tag + ": " + world.title);
        if (auto t = convert_game_dat_to_text(payload, name))
            return text_preview(name, std::move(t->text), "DAT Text" + tag + ": " + t->label);
    }
    if (ext == "bin" && is_bin_table_entry(name, ext)) {
        if (auto t = preview_bin_table(payload, name))
            return text_preview(name, std::move(t->text), "BIN" + tag + ": " + t->label);
    }
    if (ext == "ltc") {
        if (auto t = decode_ltc_preview(payload, name))
            return text_preview(name, std::move(t->text), "LTC" + tag + ": " + t->label + " / " + t->encoding);
    }

    if (is_enc_entry(name, ext)) {
        std::vector<uint8_t> decoded;
        if (base64_decode(payload, decoded))
            if (auto t = decode_text_auto(decoded))
                return text_preview(name, std::move(t->first),
                                    "ENC Base64" + tag + " / " + t->second + " / " + number(stored) + " -> " +
                                        number(decoded.size()) + " bytes");
    }

    if (is_other_game_format(name, ext))
        if (auto t = preview_other_game_format(payload, name, ext, unpacked_ok ? payload.size() : entry_size))
            return text_preview(name, std::move(t->text), "Resource" + tag + ": " + t->label);

    if (ext == "cfg")
        if (auto c = decode_enc_text(payload, name, stored))
            return text_preview(name, std::move(c->text), std::move(c->summary));

    if (!ext.empty() && !is_text_extension(ext))
        return text_preview(name, rez::hex_dump(payload.data(), payload.size(), kHexDumpBytes),
                            "Binary (" + ext + ")" + tag + ", " + number(stored) + " bytes");

    // Plain text: of a long one only the head was read (previewed_as_text_head).
    const bool head_only = !unpacked_ok && entry_size > stored;
    const std::string note = head_only ? truncation_note(entry_size, stored) : std::string();
    const std::string size_text = number(head_only ? entry_size : stored) + " bytes";
    if (auto t = head_only ? decode_text_head(payload.data(), payload.size()) : decode_text_auto(payload))
        return text_preview(name, std::move(t->first) + note, t->second + tag + ", " + size_text);

    return text_preview(name, rez::vector_to_string(payload) + note, "Latin1" + tag + ", " + size_text);
}

// Kinds shown as plain text, whose preview reads no further than the shown head: the text
// extensions but cfg (decoded whole, as its cipher needs) and names without an extension
// that no game format claims.
bool previewed_as_plain_text_head(const std::string& name, const std::string& ext) {
    if (ext.empty()) return !is_other_game_format(name, ext);
    return is_text_extension(ext) && ext != "cfg" && !is_other_game_format(name, ext);
}

// When a decoder runs out of memory the entry is still shown, as the first bytes in hex.
EntryPreview fallback(const std::string& name, const std::vector<uint8_t>& bytes) {
    EntryPreview p;
    try {
        p.name = name;
        const std::string ext = lower_extension(name);
        p.summary = "Binary (" + ext + "), " + number(bytes.size()) + " bytes";
        p.text = rez::hex_dump(bytes.data(), bytes.size(), kHexDumpBytes);
    } catch (...) {
        // Nothing more can be built; the caller still gets a valid (if thin) record.
    }
    return p;
}

}  // namespace

std::optional<EntryPreview> describe_image(std::optional<DecodedImage> image, const std::string& label,
                                           const std::string& kind, const ImageContext& context) {
    if (!image) return std::nullopt;
    // The picture's own size, also when its pixels were decoded scaled down.
    const bool scaled = image->source_width != 0 && image->source_height != 0;
    const uint32_t width = scaled ? image->source_width : image->width;
    const uint32_t height = scaled ? image->source_height : image->height;
    const std::string size = number(width) + "x" + number(height);
    EntryPreview p;
    p.name = context.name;
    p.text = label + " image: " + size;
    p.summary = kind + context.lzma_tag + " / " + size + "px / " + number(context.stored_size) + " bytes";
    p.is_image = true;
    p.image = std::move(image);
    return p;
}

EntryPreview build_entry_preview(const std::string& name_utf8, const std::vector<uint8_t>& bytes,
                                 uint32_t max_picture_side) {
    try {
        return build(name_utf8, bytes, bytes.size(), max_picture_side);
    } catch (...) {
        return fallback(name_utf8, bytes);
    }
}

uint64_t preview_read_size(const std::string& name_utf8, uint64_t stored_size) {
    const std::string ext = lower_extension(name_utf8);
    if (is_enc_entry(name_utf8, ext) ||
        !(previewed_from_head(ext) || previewed_as_plain_text_head(name_utf8, ext)))
        return stored_size;
    return std::min<uint64_t>(stored_size, game_text_head_size());
}

EntryPreview build_entry_head_preview(const std::string& name_utf8, const std::vector<uint8_t>& head,
                                      uint64_t stored_size) {
    try {
        return build(name_utf8, head, std::max<uint64_t>(stored_size, head.size()), kPreviewPictureSide);
    } catch (...) {
        return fallback(name_utf8, head);
    }
}

}  // namespace rezui
