/*
 * Recognises two kinds of numbered BIN tables by entry name and renders them as readable text.
 * preview_bin_table removes an LZMA-alone frame when one is present, then picks a report by name:
 * WeaponModel, or WeaponModel followed by digits, gets the record-table report, and
 * digits-dash-digits names get the single-entry report. Each report checks the decoded size
 * against its layouts and sets fits to false when none matches, which makes the preview return
 * nothing. Both reports list their words through dump_u32_fields and end with a hex dump of the
 * leading bytes.
 */
#include "decode/bin_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "archive/codecs/lzma.h"
#include "archive/util.h"

namespace rezui {
namespace {

// Upper bound on decoded LZMA output; a frame that does not decode within it makes
// preview_bin_table give up.
constexpr size_t kLzmaCap = 0x800000;
// Only the first 128 records are listed; the rest are counted in one closing line.
constexpr size_t kMaxListedRecords = 128;
// A preview entry with more than 64 fields after its header byte is not taken as this format.
constexpr size_t kMaxPreviewFields = 64;
constexpr size_t kHexBytes = 160;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Keeps the name part from rez::file_name_of and drops a trailing .bin compared
// case-insensitively, so "WeaponModel3.BIN" gives "WeaponModel3".
std::string base_name(const std::string& name) {
    std::string base = rez::file_name_of(name);
    if (rez::ends_with(rez::to_lower_ascii(base), ".bin")) base.resize(base.size() - 4);
    return base;
}

std::string num(uint64_t v) { return std::to_string(v); }

// Equal sizes mean no LZMA frame was removed; otherwise both sizes are shown, e.g.
// "LZMA-compressed X, 300 bytes -> 724 bytes".
std::string storage_label(const std::string& kind, uint64_t entry, uint64_t decoded) {
    if (entry == decoded) return kind + ", " + num(entry) + " bytes";
    return "LZMA-compressed " + kind + ", " + num(entry) + " bytes -> " + num(decoded) + " bytes";
}

// The layout comes from the decoded size alone, checked in order: exactly 4 bytes is a bare
// header, 4 plus a multiple of 72 is a header with 18-word records, and a multiple of 68 is a
// headerless table of 17-word records. For 292 bytes, (292 - 4) / 72 = 4 records at offsets 4, 76,
// 148 and 220.
std::string weapon_model_report(const std::vector<uint8_t>& data, const std::string& name,
                                uint64_t entry_size, bool& fits) {
    const size_t s = data.size();
    size_t header = 0, record = 0, fields = 0;
    std::string kind = "WeaponModel table";
    if (s == 4) {
        header = 4;
    } else if (s >= 4 && (s - 4) % 72 == 0) {
        header = 4, record = 72, fields = 18;
    } else if (s % 68 == 0) {
        record = 68, fields = 17, kind = "Shop2 WeaponModel table";
    } else {
        fits = false;
        return {};
    }
    fits = true;
    std::string out = "Marrowind UI script BIN\nFile: " + name + "\nKind: " + kind +
                      "\nStorage: " + storage_label("WeaponModel BIN", entry_size, s);
    // A header-only table stops here with its version and zero records, without the hex dump.
    if (record == 0) return out + "\nHeader/version: " + num(read_u32_at(data, 0)) + "\nRecords: 0\n";

    const size_t count = (s - header) / record;
    out += "\nLayout: " + std::string(header ? "4-byte header + " : "") + num(count) + " records x " +
           num(record) + " bytes\n";
    if (header) out += "Header/version: " + num(read_u32_at(data, 0)) + "\n";
    out += "\nRecords:\n";
    char line[128];
    for (size_t i = 0; i < std::min(count, kMaxListedRecords); ++i) {
        // Each record's first word is printed as its model id and again as field 00 of the dump.
        const size_t o = header + i * record;
        rez::format(line, sizeof line, "Record %zu @ 0x%04zX, model id %u:\n", i, o,
                    static_cast<unsigned>(read_u32_at(data, o)));
        out += line;
        out += dump_u32_fields(data, o, fields);
    }
    if (count > kMaxListedRecords)
        out += "... " + num(count - kMaxListedRecords) + " more records omitted.\n";
    return out + hex_dump_bytes(data);
}

// Accepts 1 + 4n bytes with 4 <= n <= 64: a header byte followed by at least the four fields read
// below. A 21-byte entry gives n = 5.
std::string weapon_preview_report(const std::vector<uint8_t>& data, const std::string& name,
                                  uint64_t entry_size, bool& fits) {
    const size_t s = data.size();
    fits = s >= 17 && s % 4 == 1 && (s - 1) / 4 <= kMaxPreviewFields;
    if (!fits) return {};
    const size_t n = (s - 1) / 4;
    // is_numbered_bin_name guarantees one dash between digit runs, so "3-1045" splits into
    // category 3 and entry id 1045.
    const std::string base = base_name(name);
    const size_t dash = base.find('-');
    const std::string category = dash == std::string::npos ? std::string() : base.substr(0, dash);
    const std::string entry_id = dash == std::string::npos ? std::string() : base.substr(dash + 1);
    // Fields start at offset 1, right after the header byte, so field k lies at 1 + 4k.
    const uint32_t f0 = read_u32_at(data, 1), f1 = read_u32_at(data, 5), f2 = read_u32_at(data, 9),
                   f3 = read_u32_at(data, 13);

    std::string out = "Marrowind UI script BIN\nFile: " + name + "\nKind: WeaponPreview entry\nStorage: " +
                      storage_label("WeaponPreview BIN", entry_size, s) + "\nLayout: 1 byte header + " +
                      num(n) + " little-endian uint32/float32 fields\n\nKnown fields:\n";
    out += "- Header byte: " + num(data[0]) + "\n";
    if (!category.empty()) out += "- File category: " + category + "\n";
    if (!entry_id.empty()) out += "- File entry id: " + entry_id + "\n";
    out += "- Field 0 / item id: " + num(f0) + "\n";
    out += "- Field 1 / preview slot: " + num(f1) + "\n";
    out += "- Field 2 / model group id: " + num(f2) + " (WeaponModel" + num(f2) + ".bin)\n";
    out += "- Field 3 / model id: " + num(f3) + "\n";
    if (!entry_id.empty()) {
        // errno is reset because strtoll only sets it on failure; an out-of-range or digitless id
        // becomes 0 and is then compared like any other value.
        errno = 0;
        char* end = nullptr;
        long long id = std::strtoll(entry_id.c_str(), &end, 10);
        if (errno == ERANGE || end == entry_id.c_str()) id = 0;
        if (id != static_cast<long long>(f0))
            out += "- Note: file entry id differs from embedded item id (" + entry_id + " != " + num(f0) +
                   ").\n";
    }
    // The last field starts at 1 + 4(n - 1) = 4n - 3, which is offset 17 when n = 5.
    char line[64];
    rez::format(line, sizeof line, "- Last field marker: 0x%08X\n",
                static_cast<unsigned>(read_u32_at(data, 4 * n - 3)));
    out += line;
    return out + "\nFields:\n" + dump_u32_fields(data, 1, n) + hex_dump_bytes(data);
}

}  // namespace

bool is_weapon_model_name(const std::string& name) {
    const std::string base = base_name(name);
    if (rez::iequals_ascii(base, "WeaponModel")) return true;
    if (base.size() <= 11 || !rez::iequals_ascii(base.substr(0, 11), "WeaponModel")) return false;
    return std::all_of(base.begin() + 11, base.end(), is_digit);
}

bool is_numbered_bin_name(const std::string& name) {
    const std::string base = base_name(name);
    const size_t dash = base.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= base.size()) return false;
    for (size_t i = 0; i < base.size(); ++i)
        if (i != dash && !is_digit(base[i])) return false;
    return true;
}

bool is_bin_table_entry(const std::string& name, const std::string& extension) {
    return rez::iequals_ascii(extension, "bin") && (is_numbered_bin_name(name) || is_weapon_model_name(name));
}

// Comparing offset with the size first keeps data.size() - offset from wrapping; fewer than four
// remaining bytes give an empty string.
std::string hex_bytes4(const std::vector<uint8_t>& data, size_t offset) {
    if (offset > data.size() || data.size() - offset < 4) return {};
    char buf[16];
    rez::format(buf, sizeof buf, "%02X %02X %02X %02X", data[offset], data[offset + 1], data[offset + 2],
                data[offset + 3]);
    return buf;
}

// Prints count consecutive words from base, each as unsigned, signed, float and raw bytes; the
// float reuses the same 32 bits through memcpy.
std::string dump_u32_fields(const std::vector<uint8_t>& data, size_t base, size_t count) {
    std::string out;
    char line[160];
    for (size_t i = 0; i < count; ++i) {
        const size_t o = base + 4 * i;
        const uint32_t v = read_u32_at(data, o);
        float f;
        std::memcpy(&f, &v, sizeof f);
        // A zero word prints as plain 0; when format_float returns empty text, the f32 column is
        // left out of that line.
        const std::string ftext = v == 0 ? "0" : rez::format_float(f);
        const std::string hex = hex_bytes4(data, o);
        if (ftext.empty()) {
            rez::format(line, sizeof line, "  [%02zu] 0x%04zX u32=%10u i32=%11d hex=%s\n", i, o,
                        static_cast<unsigned>(v), static_cast<int>(v), hex.c_str());
        } else {
            rez::format(line, sizeof line, "  [%02zu] 0x%04zX u32=%10u i32=%11d f32=%s hex=%s\n", i, o,
                        static_cast<unsigned>(v), static_cast<int>(v), ftext.c_str(), hex.c_str());
        }
        out += line;
    }
    return out;
}

std::string hex_dump_bytes(const std::vector<uint8_t>& data) {
    // The dump is capped at the first 160 bytes.
    const size_t m = std::min(data.size(), kHexBytes);
    return "\nFirst " + num(m) + " bytes:\n" + hex_byte_rows(data, m, 4, ": ");
}

std::optional<FormatText> preview_bin_table(const std::vector<uint8_t>& bytes, const std::string& name) {
    std::vector<uint8_t> unpacked;
    const bool lzma = rez::is_lzma_alone_header(bytes.data(), bytes.size());
    // A frame that fails to decode yields no preview rather than a dump of the compressed bytes.
    if (lzma && !rez::lzma_decode(bytes.data(), bytes.size(), unpacked, kLzmaCap)) return std::nullopt;
    const std::vector<uint8_t>& data = lzma ? unpacked : bytes;

    FormatText result;
    result.entry_size = bytes.size();
    result.decoded_size = data.size();
    bool fits = false;
    std::string kind;
    // Weapon-model names are tested first; a name that matches neither pattern leaves fits false.
    if (is_weapon_model_name(name)) {
        result.text = weapon_model_report(data, name, bytes.size(), fits);
        kind = "Marrowind WeaponModel BIN";
    } else if (is_numbered_bin_name(name)) {
        result.text = weapon_preview_report(data, name, bytes.size(), fits);
        kind = "Marrowind WeaponPreview BIN";
    }
    if (!fits) return std::nullopt;
    // The label uses the longer kind name, while the report text used its own shorter wording.
    result.label = storage_label(kind, result.entry_size, result.decoded_size);
    return result;
}

}  // namespace rezui
