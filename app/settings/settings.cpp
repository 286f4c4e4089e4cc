/*
 * Keeps the program's settings as a small flat JSON object that is XOR-scrambled on disk with a
 * key hashed from a fixed phrase. Saving builds the text with settings_to_json, scrambles it and
 * hands the bytes to place_bytes. Loading reads the whole file, runs the same XOR to undo it, and
 * parses the result with a lenient reader that starts from default_settings(). Because of that, a
 * missing, unreadable or malformed file still yields defaults for every field it could not read.
 * The file sits beside the executable unless settings_file_override names another path.
 */
#include "app/settings/settings.h"

#include <windows.h>
#include <bcrypt.h>

#include "archive/place/replace_file.h"
#include "archive/util.h"

namespace rezui {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void skip_space(const std::string& text, size_t& pos) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Byte i is XORed with key[i % key.size()], so the 16-byte key repeats every 16 bytes. Running the
// function twice restores the input, which is why load and save share it.
std::vector<uint8_t> scramble(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> key = settings_key();
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= key[i % key.size()];
    return out;
}

// The value is inserted as given, so quoted strings must already be escaped. For example,
// ("theme", "x", quoted, last) appends `  "theme": "x"` and a newline with no trailing comma.
void json_line(std::string& out, const char* key, const std::string& value, bool quoted, bool last) {
    out += "  \"";
    out += key;
    out += "\": ";
    if (quoted) out += '"';
    out += value;
    if (quoted) out += '"';
    if (!last) out += ',';
    out += '\n';
}

}  // namespace

Settings default_settings() {
    Settings s;
    s.copyright = rez::from_utf8("RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.");
    s.description = rez::from_utf8("LithTech Resource File");
    s.theme = rez::from_utf8("浅色");
    return s;
}

// Empty selects the file beside the executable; setting it redirects both loading and saving.
std::wstring settings_file_override;

std::wstring settings_path() {
    return settings_file_override.empty() ? rez::exe_directory() + L"\\Rezconfig.dat" : settings_file_override;
}

// The key is recomputed on every scramble call. It is the first 16 of the 32 SHA-256 digest bytes.
std::vector<uint8_t> settings_key() {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return std::vector<uint8_t>(16, 0x3C);
    static const char phrase[] = "BramblePostLedgerSeal_v1";
    uint8_t digest[32] = {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
        // 24 is the length of phrase without its terminating null.
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(phrase)), 24, 0);
        BCryptFinishHash(hash, digest, sizeof(digest), 0);
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return std::vector<uint8_t>(digest, digest + 16);
}

std::string settings_json_escape(const std::wstring& text) {
    std::string utf8 = rez::to_utf8(text);
    std::string out;
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            rez::format(buf, sizeof(buf), "\\u%04X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string settings_to_json(const Settings& s) {
    std::string out = "{\n";
    json_line(out, "copyright", settings_json_escape(s.copyright), true, false);
    json_line(out, "description", settings_json_escape(s.description), true, false);
    json_line(out, "theme", settings_json_escape(s.theme), true, false);
    json_line(out, "lastDragOutFolder", settings_json_escape(s.last_drag_out_folder), true, false);
    json_line(out, "uppercaseRez", s.uppercase_rez ? "true" : "false", false, false);
    json_line(out, "uppercaseZip", s.uppercase_zip ? "true" : "false", false, false);
    json_line(out, "uppercase7z", s.uppercase_7z ? "true" : "false", false, false);
    json_line(out, "closeToTray", s.close_to_tray ? "true" : "false", false, false);
    json_line(out, "showLogBox", s.show_log_box ? "true" : "false", false, true);
    out += "}\n";
    return out;
}

// Skips whitespace and then needs an opening quote. On success pos ends just past the closing
// quote. It returns false with no opening quote or on unterminated text. Escapes not listed in the
// switch, such as \" or \\, keep the escaped character.
bool settings_json_read_string(const std::string& text, size_t& pos, std::string& out) {
    skip_space(text, pos);
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size()) return false;
        char e = text[pos++];
        switch (e) {
        case 'b': out += '\x08'; break;
        case 'f': out += '\x0C'; break;
        case 'n': out += '\x0A'; break;
        case 'r': out += '\x0D'; break;
        case 't': out += '\x09'; break;
        // Exactly four hex digits form one UTF-16 unit, which is written out as UTF-8. This
        // reverses what settings_json_escape produces for control bytes.
        case 'u': {
            if (text.size() - pos < 4) return false;
            unsigned unit = 0;
            for (int i = 0; i < 4; ++i) unit = unit * 16 + static_cast<unsigned>(hex_value(text[pos + i]));
            pos += 4;
            out += rez::to_utf8(std::wstring(1, static_cast<wchar_t>(unit)));
            break;
        }
        default: out += e; break;
        }
    }
    return false;
}

// An unquoted value runs up to a comma, closing brace or newline, with trailing whitespace
// trimmed, so "true }" reads as "true".
bool settings_json_read_bare(const std::string& text, size_t& pos, std::string& out) {
    skip_space(text, pos);
    if (pos < text.size() && text[pos] == '"') return settings_json_read_string(text, pos, out);
    size_t start = pos;
    while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != '\n') ++pos;
    if (pos == start) return false;
    out = text.substr(start, pos - start);
    while (!out.empty() && is_space(out.back())) out.pop_back();
    return true;
}

// Each recognised key overwrites its default, unknown keys are ignored, and a repeated key keeps
// its last value. Parsing stops at the first place a key string cannot be read, such as the
// closing brace, and keeps what was read so far.
Settings settings_from_json(const std::string& text) {
    Settings s = default_settings();
    if (text.empty()) return s;
    size_t pos = 0;
    skip_space(text, pos);
    if (pos < text.size() && text[pos] == '{') ++pos;
    for (;;) {
        std::string key, value;
        if (!settings_json_read_string(text, pos, key)) break;
        skip_space(text, pos);
        if (pos < text.size() && text[pos] == ':') ++pos;
        if (!settings_json_read_bare(text, pos, value)) break;
        // Any flag value other than exactly "true" becomes false.
        bool flag = value == "true";
        if (key == "copyright") s.copyright = rez::from_utf8(value);
        else if (key == "description") s.description = rez::from_utf8(value);
        else if (key == "theme") s.theme = rez::from_utf8(value);
        else if (key == "lastDragOutFolder") s.last_drag_out_folder = rez::from_utf8(value);
        else if (key == "uppercaseRez") s.uppercase_rez = flag;
        else if (key == "uppercaseZip") s.uppercase_zip = flag;
        else if (key == "uppercase7z") s.uppercase_7z = flag;
        else if (key == "closeToTray") s.close_to_tray = flag;
        else if (key == "showLogBox") s.show_log_box = flag;
        if (pos < text.size() && text[pos] == ',') ++pos;
        if (pos >= text.size()) break;
    }
    return s;
}

// Any failure to open or read the file returns defaults silently; the caller cannot tell this
// apart from a file holding default values.
Settings load_settings_from(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return default_settings();
    rez::FileHandle file(h);
    std::vector<uint8_t> bytes;
    if (!rez::read_all(file, bytes)) return default_settings();
    file.close();
    // The same XOR that save applied undoes the scrambling here.
    std::vector<uint8_t> plain = scramble(bytes);
    return settings_from_json(std::string(plain.begin(), plain.end()));
}

Settings load_settings() { return load_settings_from(settings_path()); }

bool save_settings_to(const std::wstring& path, const Settings& settings) {
    std::string text = settings_to_json(settings);
    std::vector<uint8_t> bytes = scramble(std::vector<uint8_t>(text.begin(), text.end()));
    // A read-only settings file is the user's choice to keep it: never moved over. The file is
    // stamped just before: another instance's settings written meanwhile are not moved over.
    std::wstring ignored;
    // The result is place_bytes' success; its error text goes into ignored and is discarded.
    return rez::place_bytes(path, rez::PlaceRule::as_found(rez::stamp_name(path)), bytes.data(), bytes.size(),
                            ignored);
}

bool save_settings(const Settings& settings) { return save_settings_to(settings_path(), settings); }

}  // namespace rezui
