#include "decode/preview.h"

#include <algorithm>
#include <exception>

#include "archive/codecs/lzma.h"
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

constexpr size_t kHexDumpBytes = 1024;
// The stored bytes read for a hex dump: enough for an LZMA frame to give kHexDumpBytes.
constexpr uint64_t kHexReadBytes = uint64_t{64} << 10;

std::string number(uint64_t v) { return std::to_string(v); }

std::string lower_extension(const std::string& name) { return rez::to_lower_ascii(rez::extension_of(name)); }

EntryPreview text_preview(const std::string& name, std::string text, std::string summary) {
    EntryPreview p;
    p.name = name;
    p.text = std::move(text);
    p.summary = std::move(summary);
    return p;
}

// Kinds shown as plain text, whose preview reads no further than the shown head: the text
// extensions but cfg (decoded whole, as its cipher needs) and names without an extension
// that no game format claims.
bool previewed_as_plain_text_head(const std::string& name, const std::string& ext) {
    if (ext.empty()) return !is_other_game_format(name, ext);
    return is_text_extension(ext) && ext != "cfg" && !is_other_game_format(name, ext);
}

// Kinds a decoder reads whole: pictures, worlds and tables, game texts.
bool decoded_whole(const std::string& name, const std::string& ext) {
    return ext == "png" || ext == "dtx" || ext == "tga" || ext == "dat" || ext == "bin" || ext == "ltc" ||
           ext == "cfg" || is_enc_entry(name, ext) || is_other_game_format(name, ext);
}

// The most of its payload (its bytes, or an LZMA frame's output) an entry's preview shows or
// hands to a decoder: the text head, a decoder's whole input within kPreviewWholeBytes, or
// the bytes of a hex dump.
uint64_t payload_limit(const std::string& name, const std::string& ext) {
    if (previewed_from_head(ext) || previewed_as_plain_text_head(name, ext)) return game_text_head_size();
    if (decoded_whole(name, ext) || ext.empty() || is_text_extension(ext)) return kPreviewWholeBytes;
    return kHexDumpBytes;
}

// The stored bytes a preview reads for that payload: an LZMA frame's output is found within
// about as many bytes of its input (a little more for incompressible bytes).
uint64_t read_limit(const std::string& name, const std::string& ext) {
    const uint64_t limit = payload_limit(name, ext);
    return limit == kHexDumpBytes ? kHexReadBytes : limit;
}

uint64_t frame_stated_size(const std::vector<uint8_t>& bytes) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | bytes[5 + static_cast<size_t>(i)];
    return v;
}

EntryPreview build(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t entry_size,
                   uint32_t max_picture_side) {
    const std::string ext = lower_extension(name);
    const uint64_t stored = bytes.size();
    // bytes are the entry's head only (read_limit).
    const bool head_only = entry_size > stored;

    // An LZMA-alone frame around any entry is taken off first, no further than the preview
    // uses; a frame that does not decode is shown as it is stored.
    std::vector<uint8_t> unpacked;
    bool unpacked_ok = false, whole_frame = false;
    if (rez::is_lzma_alone_header(bytes.data(), bytes.size()))
        unpacked_ok = rez::lzma_decode_head(bytes.data(), bytes.size(), unpacked, payload_limit(name, ext),
                                            head_only, whole_frame);
    const std::vector<uint8_t>& payload = unpacked_ok ? unpacked : bytes;
    // The whole payload's size, of which payload may be the first part (0: not known).
    uint64_t payload_size = entry_size;
    if (unpacked_ok) {
        const uint64_t stated = frame_stated_size(bytes);
        payload_size = whole_frame ? unpacked.size() : stated != ~uint64_t{0} ? stated : 0;
    }
    const bool cut = unpacked_ok ? !whole_frame : head_only;
    // The tag marks a decoded frame; a frame cut where the head ends may happen to come out
    // as long as the head.
    const std::string tag = payload.size() != stored || (unpacked_ok && cut) ? " / LZMA" : "";
    const ImageContext image_context{name, tag, stored};

    if (cut) {
        // A decoder that needs its input whole is not handed a part of it: the part is shown
        // as text or bytes, with a word that it is a part.
        const uint64_t whole = payload_size > payload.size() ? payload_size : 0;
        const std::string note =
            whole ? truncation_note(whole, payload.size())
                  : "\nPreview truncated after " + number(payload.size()) + " decoded bytes.\n";
        const std::string size_text = number(head_only ? entry_size : stored) + " bytes";
        if (is_other_game_format(name, ext) && whole)
            if (auto t = preview_other_game_format(payload, name, ext, whole))
                return text_preview(name, std::move(t->text), "Resource" + tag + ": " + t->label);
        if (!ext.empty() && !is_text_extension(ext))
            return text_preview(name, rez::hex_dump(payload.data(), payload.size(), kHexDumpBytes) + note,
                                "Binary (" + ext + ")" + tag + ", " + size_text);
        if (auto t = decode_text_head(payload.data(), payload.size()))
            return text_preview(name, std::move(t->first) + note, t->second + tag + ", " + size_text);
        return text_preview(name, rez::vector_to_string(payload) + note, "Latin1" + tag + ", " + size_text);
    }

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
        if (auto t = preview_other_game_format(payload, name, ext, payload.size()))
            return text_preview(name, std::move(t->text), "Resource" + tag + ": " + t->label);

    if (ext == "cfg")
        if (auto c = decode_enc_text(payload, name, stored))
            return text_preview(name, std::move(c->text), std::move(c->summary));

    if (!ext.empty() && !is_text_extension(ext))
        return text_preview(name, rez::hex_dump(payload.data(), payload.size(), kHexDumpBytes),
                            "Binary (" + ext + ")" + tag + ", " + number(stored) + " bytes");

    if (auto t = decode_text_auto(payload))
        return text_preview(name, std::move(t->first), t->second + tag + ", " + number(stored) + " bytes");
    return text_preview(name, rez::vector_to_string(payload),
                        "Latin1" + tag + ", " + number(stored) + " bytes");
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
    return std::min<uint64_t>(stored_size, read_limit(name_utf8, lower_extension(name_utf8)));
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
