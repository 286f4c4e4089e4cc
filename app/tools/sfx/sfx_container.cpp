/*
 * Finds, reads and writes self-extracting programs: a host program followed by a marker, a 32-bit
 * settings length, JSON settings, a 32-bit archive length and the archive bytes, or an older
 * layout of marker, 64-bit length and archive. The locate functions look for the last marker,
 * either in a buffer or in pieces read from disk. They check that the stored lengths fit the file
 * and report where the archive lies. read_sfx copies that archive to a temporary file and parses
 * the settings. build_sfx streams host, head and archive through ProgramWriter into a temporary
 * file beside the output, reads it back, and only then lets the Placement put it in place.
 */
#include "app/tools/sfx/sfx_container.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "archive/codecs/crc32.h"
#include "archive/job_chunk.h"
#include "archive/place/open_archive_check.h"
#include "archive/place/replace_file.h"
#include "archive/rez/rez_model.h"
#include "archive/files/temp_note.h"
#include "archive/files/verbatim_path.h"
#include "archive/util.h"

namespace rezui {
namespace {

// The markers are stored scrambled with a key the optimiser cannot see through: a bare
// copy of either program must not find a marker in its own data and take whatever follows
// it for an archive.
volatile unsigned char marker_key = 0x5A;

// Each byte is XORed with marker_key, read through the volatile at run time, so the plain marker
// is only ever built in memory.
std::string unscramble(std::initializer_list<unsigned char> bytes) {
    std::string text;
    for (unsigned char b : bytes) text += static_cast<char>(b ^ marker_key);
    return text;
}

// The constant 18 used below is this marker plus its 4-byte header length: 14 + 4.
constexpr size_t kMarkerSize = 14;        // "REZ_SFX_HEADER"
constexpr size_t kLegacyMarkerSize = 17;  // "REZ_SFX_MARKER_v1"

// The same six characters as C's isspace in the default locale, used to skip gaps in the JSON
// text.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void skip_space(const std::string& text, size_t& pos) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
}

// Last occurrence of marker that starts at or before from.
bool find_last(const std::vector<uint8_t>& file, const std::string& marker, size_t& found) {
    // This also keeps the start index below from wrapping when the file is shorter than the
    // marker.
    if (file.size() < marker.size()) return false;
    // The loop counts down from the last start where a whole marker fits; p-- > 0 tests before
    // decrementing, so with 20 bytes and a 14-byte marker it tries 6, 5, … 0.
    for (size_t p = file.size() - marker.size() + 1; p-- > 0;) {
        // Comparing the first byte before memcmp cheaply skips most positions.
        if (file[p] == static_cast<uint8_t>(marker[0]) && std::memcmp(file.data() + p, marker.data(), marker.size()) == 0) {
            found = p;
            return true;
        }
    }
    return false;
}

// The low 32 bits come first, matching the little-endian 32-bit loads.
uint64_t load_u64le(const uint8_t* p) {
    return static_cast<uint64_t>(rez::load_u32le(p)) | (static_cast<uint64_t>(rez::load_u32le(p + 4)) << 32);
}

// Reads the current layout from a whole file in memory; out is only changed on success.
bool locate_current(const std::vector<uint8_t>& file, SfxLocation& out) {
    const size_t size = file.size();
    size_t p = 0;
    if (size < 18 || !find_last(file, sfx_marker(), p)) return false;
    // At least the marker and its 4-byte header length must follow the marker.
    if (size - p < 18) return false;
    const uint32_t header_size = rez::load_u32le(file.data() + p + kMarkerSize);
    // Since size - p is at least 18, the subtraction cannot wrap; what remains must hold the
    // header plus the 4-byte archive length.
    if (header_size > kSfxMaxHeader || size - p - 18 < static_cast<size_t>(header_size) + 4) return false;
    const size_t archive_size_at = p + 18 + header_size;
    const uint32_t archive_size = rez::load_u32le(file.data() + archive_size_at);
    // Trailing bytes after the archive are allowed here. For example, a marker at 100 with a
    // 50-byte header puts the length at 168 and the archive at 172.
    if (archive_size == 0 || size - archive_size_at - 4 < archive_size) return false;
    out.archive_offset = archive_size_at + 4;
    out.archive_size = archive_size;
    out.has_header = true;
    out.header.assign(reinterpret_cast<const char*>(file.data() + p + 18), header_size);
    return true;
}

// Reads the older layout, which has no settings header.
bool locate_legacy(const std::vector<uint8_t>& file, SfxLocation& out) {
    const size_t size = file.size();
    size_t p = 0;
    if (size < 21 || !find_last(file, sfx_legacy_marker(), p)) return false;
    // Both the marker and its 8-byte length must fit after p.
    if (size - p < kLegacyMarkerSize + 8) return false;
    const uint64_t archive_size = load_u64le(file.data() + p + kLegacyMarkerSize);
    const size_t offset = p + kLegacyMarkerSize + 8;
    // Compared against what is left, so that a huge stored length cannot wrap the sum.
    if (archive_size == 0 || archive_size > size - offset) return false;
    out.archive_offset = offset;
    out.archive_size = archive_size;
    out.has_header = false;
    out.header.clear();
    return true;
}

// Seeks to an absolute offset, then reads; a short read counts as a failure.
bool read_at(HANDLE file, uint64_t offset, void* data, DWORD size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, data, size, &got, nullptr) && got == size;
}

// A marker found at p of a file of size bytes: the container it starts, when its lengths
// fit inside the file (ends_file: when its archive ends exactly at the file's end).
bool container_at(HANDLE file, uint64_t size, uint64_t p, bool legacy, bool ends_file, SfxLocation& out) {
    // These are the same checks as the in-memory readers, but only the length fields and the
    // header are read from disk.
    uint8_t bytes[8];
    if (legacy) {
        if (size - p < kLegacyMarkerSize + 8 || !read_at(file, p + kLegacyMarkerSize, bytes, 8)) return false;
        const uint64_t archive_size = load_u64le(bytes);
        const uint64_t offset = p + kLegacyMarkerSize + 8;
        // With ends_file, the archive must also run exactly to the last byte of the file.
        if (archive_size == 0 || archive_size > size - offset || (ends_file && archive_size != size - offset))
            return false;
        out.archive_offset = static_cast<size_t>(offset);
        out.archive_size = archive_size;
        out.has_header = false;
        out.header.clear();
        return true;
    }
    if (size - p < 18 || !read_at(file, p + kMarkerSize, bytes, 4)) return false;
    const uint32_t header_size = rez::load_u32le(bytes);
    if (header_size > kSfxMaxHeader || size - p - 18 < static_cast<uint64_t>(header_size) + 4) return false;
    const uint64_t archive_size_at = p + 18 + header_size;
    if (!read_at(file, archive_size_at, bytes, 4)) return false;
    const uint32_t archive_size = rez::load_u32le(bytes);
    const uint64_t left = size - archive_size_at - 4;
    // left cannot wrap: the earlier check guarantees the header and the 4-byte length fit after p.
    if (archive_size == 0 || left < archive_size || (ends_file && left != archive_size)) return false;
    std::string header(header_size, '\0');
    // The header is read only when it is non-empty.
    if (header_size > 0 && !read_at(file, p + 18, header.data(), header_size)) return false;
    out.archive_offset = static_cast<size_t>(archive_size_at + 4);
    out.archive_size = archive_size;
    out.has_header = true;
    out.header = std::move(header);
    return true;
}

// Writes the embedded archive out, a job chunk at a time; a write cut short (a full disk)
// or a stop removes what it wrote.
bool write_temp_archive(HANDLE source, const SfxLocation& where, const std::wstring& temp, const SfxCopyStep& go_on,
                        std::wstring& error) {
    // code keeps the first system error; error is filled directly only for read failures.
    DWORD code = ERROR_SUCCESS;
    bool stopped = false;
    const uint64_t size = where.archive_size;
    {
        // The handle lives in this inner block so that it is closed before DeleteFileW below,
        // which would fail on a file still opened without sharing.
        rez::FileHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                         nullptr));
        if (!file) {
            error = L"无法创建临时文件: " + temp;
            return false;
        }
        // At least one byte, so the loop advances even if job_chunk_bytes returns 0.
        std::vector<uint8_t> buffer(std::max<size_t>(rez::job_chunk_bytes(), 1));
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(where.archive_offset);
        if (!SetFilePointerEx(source, at, nullptr, FILE_BEGIN)) code = GetLastError();
        for (uint64_t done = 0; done < size && code == ERROR_SUCCESS && !stopped;) {
            const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(size - done, buffer.size()));
            DWORD got = 0, written = 0;
            // A read failure writes its own message, so the check on error below returns without
            // replacing it.
            if (!ReadFile(source, buffer.data(), chunk, &got, nullptr) || got != chunk) {
                error = L"无法读取自解压程序中的资源包（错误 " + std::to_wstring(GetLastError()) + L"）";
                code = ERROR_READ_FAULT;
                break;
            }
            if (!WriteFile(file.get(), buffer.data(), chunk, &written, nullptr) || written != chunk)
                code = GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
            // done advances by what was written even after a failure; the loop condition then ends
            // it.
            done += written;
            // go_on gets bytes done and the total; returning false stops the copy. A null go_on
            // never stops it.
            if (code == ERROR_SUCCESS && go_on && !go_on(done, size)) stopped = true;
        }
        // Flushing makes delayed write errors appear before success is reported.
        if (code == ERROR_SUCCESS && !stopped && !FlushFileBuffers(file.get())) code = GetLastError();
    }
    if (code == ERROR_SUCCESS && !stopped) return true;
    DeleteFileW(temp.c_str());
    if (stopped || !error.empty()) return false;
    // The size is rounded up to whole MiB: 1,500,000 bytes gives (1500000 + 1048575) >> 20 = 2,
    // which is shown as "2 MiB".
    const std::wstring amount = std::to_wstring((size + (1u << 20) - 1) >> 20) + L" MiB";
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
        error = L"临时文件夹所在磁盘空间不足，无法写出内嵌的资源包（需要 " + amount + L"）: " + temp;
    else
        error = L"写入临时文件失败（错误 " + std::to_wstring(code) + L"）: " + temp;
    return false;
}

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    rez::store_u32le(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// A negative size reported by the system is rejected rather than cast.
bool file_size_of(rez::FileHandle& file, uint64_t& size) {
    LARGE_INTEGER value{};
    if (!GetFileSizeEx(file.get(), &value) || value.QuadPart < 0) return false;
    size = static_cast<uint64_t>(value.QuadPart);
    return true;
}

// Exactly length bytes from the file's current position.
bool read_exact(HANDLE file, uint8_t* data, size_t length) {
    // ReadFile may return fewer bytes than asked, so this loops; got == 0 means the file ended
    // early.
    for (size_t done = 0; done < length;) {
        const DWORD request = static_cast<DWORD>(std::min<size_t>(length - done, rez::kIoChunk));
        DWORD got = 0;
        if (!ReadFile(file, data + done, request, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

// The stage at which a build ended; build_sfx turns each stage into its own message.
enum class Step { ok, stopped, host_unreadable, archive_unreadable, write_failed, check_failed };

// Writes a program to its temporary file a chunk at a time, whatever the size of the runner
// and the archive: between two chunks it tells its progress, which may stop it. The bytes
// are summed on their way, so that the read-back is checked without a copy in memory.
class ProgramWriter {
public:
    // total is only the denominator passed to progress. progress is kept by reference, so the
    // caller's object must outlive the writer.
    ProgramWriter(uint64_t total, const SfxBuildProgress& progress)
        : total_(total), progress_(progress), buffer_(std::max<size_t>(rez::job_chunk_bytes(), 1)) {}

    Step open(const std::wstring& path) {
        // CREATE_ALWAYS truncates any earlier file under the temporary name.
        out_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        return out_ ? Step::ok : failed_write();
    }

    // The write goes in kIoChunk slices. The CRC and done_ are updated once for the whole buffer,
    // after every slice is written, so a failed put adds nothing to them.
    Step put(const uint8_t* data, size_t length) {
        for (size_t done = 0; done < length;) {
            const DWORD request = static_cast<DWORD>(std::min<size_t>(length - done, rez::kIoChunk));
            DWORD written = 0;
            if (!WriteFile(out_.get(), data + done, request, &written, nullptr) || written == 0) return failed_write();
            done += written;
        }
        sum_ = rez::crc32_update(sum_, data, length);
        done_ += length;
        return Step::ok;
    }

    // length bytes of in, from its start; unreadable names what a failed read means.
    Step copy_from(rez::FileHandle& in, uint64_t length, Step unreadable) {
        // The input is rewound, so the copy always starts at byte 0 whatever was done with the
        // handle before.
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(in.get(), zero, nullptr, FILE_BEGIN)) return unreadable;
        while (length > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length, buffer_.size()));
            if (!read_exact(in.get(), buffer_.data(), n)) return unreadable;
            const Step step = put(buffer_.data(), n);
            if (step != Step::ok) return step;
            length -= n;
            rez::at_chunk_step(done_);
            // Progress is reported after each chunk with checking false; a refusal ends the copy
            // as stopped.
            if (!go_on(done_, false)) return Step::stopped;
        }
        return Step::ok;
    }

    // Closes the program and reads it back: the same bytes, and no marker after the one at
    // marker_at, since a reader takes the last marker of the file.
    Step check(const std::wstring& path, uint64_t marker_at) {
        // The output is closed first so that every byte is on disk before it is reopened for
        // reading.
        out_.close();
        rez::FileHandle in = rez::open_shared_read(path);
        uint64_t size = 0;
        // The size must match the bytes put before any content is compared.
        if (!in || !file_size_of(in, size) || size != done_) return Step::check_failed;
        const std::string marker = sfx_marker();
        std::vector<uint8_t> window;  // the end of the last chunk, then this chunk
        uint32_t sum = 0;
        for (uint64_t done = 0; done < size;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, buffer_.size()));
            if (!read_exact(in.get(), buffer_.data(), n)) return Step::check_failed;
            sum = rez::crc32_update(sum, buffer_.data(), n);
            // window_at is the file offset of window[0]. With 1 MiB chunks and a 14-byte marker,
            // the second chunk's window starts 13 bytes before offset 1048576.
            const uint64_t window_at = done - window.size();
            window.insert(window.end(), buffer_.begin(), buffer_.begin() + n);
            size_t found = 0;
            // The search runs only once the window reaches past marker_at. Because find_last
            // returns the last match, a match at or before marker_at means no later marker is in
            // the window.
            if (window_at + window.size() > marker_at + 1 && find_last(window, marker, found) &&
                window_at + found > marker_at)
                return Step::check_failed;
            // The last marker.size() - 1 bytes are kept, so a marker split across two chunks is
            // still seen whole in the next window.
            const size_t keep = std::min(window.size(), marker.size() - 1);
            window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(window.size() - keep));
            done += n;
            if (!go_on(done, true)) return Step::stopped;
        }
        // The CRC computed while writing must equal the CRC of what was read back.
        return sum == sum_ ? Step::ok : Step::check_failed;
    }

    // A build that did not get to its end leaves nothing behind (the placement removes
    // the file once it is closed).
    void discard() { out_.close(); }

    DWORD write_error() const { return write_error_; }

private:
    // A write that returned no bytes but left no error code is recorded as a full disk, so
    // write_failure_message always gets a cause.
    Step failed_write() {
        write_error_ = GetLastError();
        if (write_error_ == ERROR_SUCCESS) write_error_ = ERROR_DISK_FULL;  // a write that took nothing
        return Step::write_failed;
    }
    // With no progress callback, the work never stops early.
    bool go_on(uint64_t done, bool checking) { return !progress_ || progress_(done, total_, checking); }

    uint64_t total_;
    const SfxBuildProgress& progress_;
    std::vector<uint8_t> buffer_;  // one chunk
    rez::FileHandle out_;
    uint64_t done_ = 0;
    uint32_t sum_ = 0;
    DWORD write_error_ = ERROR_SUCCESS;
};

// Code points are encoded as 1 to 4 bytes by range. For example, 0xE9 becomes C3 A9, since 0xC0 |
// (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads four characters from at as one hex number; the caller makes sure four characters remain. A
// character that is not a hex digit contributes 0.
uint32_t hex4(const std::string& text, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const char c = text[at + i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        value = (value << 4) | digit;
    }
    return value;
}

void append_hex_escape(std::string& out, uint32_t unit) {
    char buffer[8];
    rez::format(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
    out += buffer;
}

std::string quoted(const std::string& utf8) {
    std::string out(1, '"');
    out += sfx_json_escape(utf8);
    out += '"';
    return out;
}

}  // namespace

std::string sfx_marker() {
    // The table has 14 bytes, matching kMarkerSize, on which every layout offset depends.
    return unscramble({0x08, 0x1F, 0x00, 0x05, 0x09, 0x1C, 0x02, 0x05, 0x12, 0x1F, 0x1B, 0x1E, 0x1F, 0x08});
}

std::string sfx_legacy_marker() {
    // The table has 17 bytes, matching kLegacyMarkerSize.
    return unscramble({0x08, 0x1F, 0x00, 0x05, 0x09, 0x1C, 0x02, 0x05, 0x17, 0x1B, 0x08, 0x11, 0x1F, 0x08, 0x05,
                       0x2C, 0x6B});
}

std::string sfx_json_escape(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(utf8[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 0x20) {
            append_hex_escape(out, b);
        } else if (b >= 0x80) {
            size_t more = 0;
            uint32_t cp = b;
            if ((b & 0xE0) == 0xC0) more = 1, cp = b & 0x1F;
            else if ((b & 0xF0) == 0xE0) more = 2, cp = b & 0x0F;
            else if ((b & 0xF8) == 0xF0) more = 3, cp = b & 0x07;
            // If the sequence needs more bytes than remain, only the lead byte is copied and the
            // rest are handled one at a time.
            if (i + more >= n && more > 0) {
                out += static_cast<char>(b);  // cut-off sequence: the lead byte as it is
                continue;
            }
            for (size_t k = 1; k <= more; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
            i += more;
            if (cp <= 0xFFFF) {
                append_hex_escape(out, cp);
            } else {
                append_hex_escape(out, ((cp - 0x10000) >> 10) + 0xD800);
                append_hex_escape(out, ((cp - 0x10000) & 0x3FF) | 0xDC00);
            }
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// Keys are always written in this fixed order. Any mode other than "installer" is written as
// "sfx", and ArchiveLayout appears only for "engine".
std::string sfx_config_json(const SfxConfig& c) {
    std::string json = "{";
    json += "\"Title\":" + quoted(c.title);
    json += ",\"Description\":" + quoted(c.description);
    json += ",\"DefaultPath\":" + quoted(c.default_path);
    json += ",\"ImageBase64\":" + quoted(c.image_base64);
    json += ",\"IconBase64\":" + quoted(c.icon_base64);
    json += std::string(",\"CreateDesktopShortcut\":") + (c.create_shortcut ? "true" : "false");
    json += ",\"ShortcutTarget\":" + quoted(c.shortcut_target);
    json += std::string(",\"Mode\":") + (c.mode == "installer" ? "\"installer\"" : "\"sfx\"");
    json += ",\"Intro\":" + quoted(c.intro);
    json += ",\"License\":" + quoted(c.license);
    json += ",\"Readme\":" + quoted(c.readme);
    json += ",\"RunProgram\":" + quoted(c.run_program);
    if (c.archive_layout == "engine") json += ",\"ArchiveLayout\":\"engine\"";
    json += "}";
    return json;
}

// On success, pos ends just past the closing quote. The function returns false when there is no
// opening quote or the string is not closed. An unknown escape keeps its character, so \" gives "
// and \/ gives /.
bool sfx_json_read_string(const std::string& text, size_t& pos, std::string& out) {
    out.clear();
    skip_space(text, pos);
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    const size_t n = text.size();
    while (pos < n) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            ++pos;
            continue;
        }
        if (pos + 1 >= n) {  // a lone backslash at the very end
            out += c;
            ++pos;
            return false;
        }
        const char e = text[pos + 1];
        pos += 2;
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (n - pos < 4) {
                out += 'u';
                break;
            }
            uint32_t cp = hex4(text, pos);
            pos += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF && n - pos >= 6 && text[pos] == '\\' && text[pos + 1] == 'u') {
                const uint32_t low = hex4(text, pos + 2);
                pos += 6;
                cp = (cp << 10) + low - 0x35FDC00;
            }
            append_utf8(out, cp);
            break;
        }
        default: out += e; break;
        }
    }
    return false;
}

// Reads an unquoted value such as true or a number, up to a comma, a closing brace or a line end,
// with trailing spaces trimmed. An empty value returns false.
bool sfx_json_read_bare(const std::string& text, size_t& pos, std::string& out) {
    out.clear();
    skip_space(text, pos);
    if (pos >= text.size()) return false;
    if (text[pos] == '"') return sfx_json_read_string(text, pos, out);
    const size_t start = pos;
    while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != '\n') ++pos;
    size_t end = pos;
    while (end > start && is_space(text[end - 1])) --end;
    out.assign(text, start, end - start);
    return !out.empty();
}

// Lenient reading: keys match in any case, unknown keys are skipped, and fields that do not appear
// keep their earlier values. It always returns true, even when it stops at text it cannot read.
bool parse_sfx_config(const std::string& json, SfxConfig& config) {
    size_t pos = 0;
    skip_space(json, pos);
    if (pos >= json.size()) return true;
    // The opening brace is optional.
    if (json[pos] == '{') ++pos;
    std::string key, value;
    while (true) {
        // At the closing brace, or at any text that is not a quoted key, reading stops.
        if (!sfx_json_read_string(json, pos, key)) break;
        skip_space(json, pos);
        if (pos < json.size() && json[pos] == ':') ++pos;
        if (!sfx_json_read_bare(json, pos, value)) break;
        const std::string k = rez::to_lower_ascii(key);
        if (k == "title") config.title = value;
        else if (k == "description") config.description = value;
        else if (k == "defaultpath") config.default_path = value;
        else if (k == "imagebase64") config.image_base64 = value;
        else if (k == "iconbase64") config.icon_base64 = value;
        else if (k == "shortcuttarget") config.shortcut_target = value;
        else if (k == "mode") config.mode = value;
        else if (k == "intro") config.intro = value;
        else if (k == "license") config.license = value;
        else if (k == "readme") config.readme = value;
        else if (k == "runprogram") config.run_program = value;
        else if (k == "archivelayout") config.archive_layout = value;
        else if (k == "createshortcut" || k == "createdesktopshortcut") config.create_shortcut = value == "true";
        if (pos < json.size() && json[pos] == ',') ++pos;
        if (pos >= json.size()) break;
    }
    return true;
}

bool locate_sfx(const std::vector<uint8_t>& file, SfxLocation& out) {
    // The current layout is tried first; the older one only when the current one is not found.
    return locate_current(file, out) || locate_legacy(file, out);
}

bool sfx_config_showable(const SfxConfig& config, std::wstring& error) {
    // The title is counted in wide characters after conversion from UTF-8, not in bytes.
    const size_t length = rez::from_utf8(config.title).size();
    if (length <= kSfxMaxTitle) return true;
    error = L"自解压程序的设置无效：标题过长（" + std::to_wstring(length) + L" 个字符，最多 " +
            std::to_wstring(kSfxMaxTitle) + L" 个）。";
    return false;
}

std::wstring sfx_temp_archive_path() {
    return rez::sfx_archive_name();
}

// Scans the file on disk in 1 MiB pieces. Each piece is read with 17 extra bytes, but positions
// are only tried in its first 1 MiB, so a marker starting near a piece's end is still compared
// whole.
bool locate_sfx_file(const std::wstring& exe_path, SfxLocation& out) {
    rez::FileHandle file = rez::open_shared_read(exe_path);
    LARGE_INTEGER length{};
    if (!file || !GetFileSizeEx(file.get(), &length) || length.QuadPart <= 0) return false;
    const uint64_t size = static_cast<uint64_t>(length.QuadPart);
    const std::string markers[2] = {sfx_marker(), sfx_legacy_marker()};
    constexpr size_t kPiece = 1u << 20;
    // Each piece is read with the bytes a marker cut at its end may need.
    std::vector<uint8_t> piece(kPiece + kLegacyMarkerSize);
    bool found[2] = {false, false};
    uint64_t last[2] = {0, 0};
    // The first marker, from the start of the file, whose container ends exactly at the file's end
    // is returned at once. Every other match only updates the last position seen for its layout.
    for (uint64_t start = 0; start < size; start += kPiece) {
        const DWORD n = static_cast<DWORD>(std::min<uint64_t>(size - start, piece.size()));
        if (!read_at(file.get(), start, piece.data(), n)) return false;
        const size_t starts = static_cast<size_t>(std::min<uint64_t>(n, kPiece));
        for (size_t i = 0; i < starts; ++i) {
            // memchr jumps to the next byte that could start either marker, since both begin with
            // the same byte.
            if (piece[i] != static_cast<uint8_t>('R')) {
                const void* next = std::memchr(piece.data() + i, 'R', starts - i);
                if (!next) break;
                i = static_cast<size_t>(static_cast<const uint8_t*>(next) - piece.data());
            }
            for (int k = 0; k < 2; ++k) {
                const std::string& m = markers[k];
                // n - i < m.size() skips a marker that would run past the bytes read, near the
                // file's end.
                if (n - i < m.size() || std::memcmp(piece.data() + i, m.data(), m.size()) != 0) continue;
                const uint64_t p = start + i;
                if (container_at(file.get(), size, p, k == 1, true, out)) return true;
                found[k] = true;
                last[k] = p;
            }
        }
    }
    // No container ends the file: the last marker of each layout decides, as in memory.
    if (found[0] && container_at(file.get(), size, last[0], false, false, out)) return true;
    return found[1] && container_at(file.get(), size, last[1], true, false, out);
}

bool copy_sfx_archive(const std::wstring& exe_path, const SfxLocation& where, const std::wstring& temp,
                      const SfxCopyStep& go_on, std::wstring& error) {
    // It is cleared here because write_temp_archive fills in its own message only while error is
    // still empty.
    error.clear();
    rez::FileHandle source = rez::open_shared_read(exe_path);
    if (!source) {
        error = L"无法读取自解压程序: " + exe_path;
        return false;
    }
    return write_temp_archive(source.get(), where, temp, go_on, error);
}

// Returns false with error left untouched when no container is found, and with error set when the
// copy fails. The older layout leaves config at its defaults.
bool read_sfx(const std::wstring& exe_path, SfxPayload& out) {
    SfxLocation where;
    if (!locate_sfx_file(exe_path, where)) return false;
    const std::wstring temp = sfx_temp_archive_path();
    // The note is created before the copy is tried, so it exists even when the copy fails.
    out.temp_note = std::make_shared<rez::TempFileNote>(temp);
    if (!copy_sfx_archive(exe_path, where, temp, nullptr, out.error)) return false;
    out.temp_archive = temp;
    out.archive_size = where.archive_size;
    // The parse result is ignored: bad settings only leave fields at their defaults.
    if (where.has_header) parse_sfx_config(where.header, out.config);
    return true;
}

// Returns true, with error set, when the output must not be written.
bool sfx_output_refused(const std::wstring& stub, const std::wstring& rez, const std::wstring& output,
                        std::wstring& error) {
    // Writing over one of the inputs would destroy it while it is still needed.
    if (rez::same_file(output, stub)) {
        error = L"输出程序不能是宿主程序本身";
        return true;
    }
    if (rez::same_file(output, rez)) {
        error = L"输出程序不能是 REZ 资源包本身";
        return true;
    }
    // Moving the new program over a read-only one would drop the user's mark with it.
    return rez::refuse_read_only(output, error);
}

int build_sfx(const std::wstring& stub, const std::wstring& rez, const std::wstring& output, const SfxConfig& config,
              std::wstring& error) {
    // This overload runs the build with no progress callback.
    return build_sfx(stub, rez, output, config, error, SfxBuildProgress());
}

int build_sfx(const std::wstring& stub, const std::wstring& rez, const std::wstring& output, const SfxConfig& config,
              std::wstring& error, const SfxBuildProgress& progress) {
    // The output's current state is stamped here, at the time of the call, and passed on as the
    // state the user agreed to.
    return build_sfx(stub, rez, output, rez::stamp_name(output), config, error, progress);
}

int build_sfx(const std::wstring& stub, const std::wstring& rez, const std::wstring& output,
              const rez::NameStamp& output_found, const SfxConfig& config, std::wstring& error,
              const SfxBuildProgress& progress) {
    uint64_t host_size = 0, archive_size = 0;
    // An input that cannot be read is named, with the reason the system gave.
    const auto unreadable = [](const wchar_t* what, const std::wstring& path) {
        const std::wstring reason = rez::system_error_text(GetLastError());
        return std::wstring(what) + L"（" + reason + L"）: " + path;
    };
    rez::FileHandle host = rez::open_shared_read(stub);
    if (!host || !file_size_of(host, host_size)) {
        error = unreadable(L"无法读取源程序", stub);
        return 0;
    }
    rez::FileHandle archive = rez::open_shared_read(rez);
    if (!archive || !file_size_of(archive, archive_size)) {
        error = unreadable(L"无法读取 REZ 文件", rez);
        return 0;
    }
    // A container without archive bytes never reads back; say so before anything is written.
    if (archive_size == 0) {
        error = L"REZ 文件为空，无法生成自解压程序";
        return 0;
    }
    if (sfx_output_refused(stub, rez, output, error)) return 0;
    // Both limits are known from the sizes alone: refused before a byte is read or written.
    if (archive_size > 0xFFFFFFFFull) {
        error = L"REZ 文件超过 4 GiB，自解压容器格式无法表示该长度";
        return 0;
    }
    // The archive is read back under a temporary name: its layout goes with it, from the name
    // the user gave it.
    SfxConfig carried = config;
    // The layout is taken from the archive's name and saved in the header.
    carried.archive_layout = rez::rez_layout_text(rez::rez_layout_for_name(rez));
    const std::string json = sfx_config_json(carried);
    // The same limit that locate_current enforces, so every header written can be read back. It
    // also fits the 32-bit length field.
    if (json.size() > kSfxMaxHeader) {
        error = L"自解压配置数据过大（背景图或介绍/许可文本超过 16MB），请更换较小的背景图";
        return 0;
    }
    const std::string marker = sfx_marker();
    // The head is the marker, the JSON length as a u32 in little-endian order, the JSON itself,
    // then the archive length. A 200-byte JSON gives a head of 14 + 4 + 200 + 4 = 222 bytes.
    std::vector<uint8_t> head(marker.begin(), marker.end());
    append_u32(head, static_cast<uint32_t>(json.size()));
    head.insert(head.end(), json.begin(), json.end());
    append_u32(head, static_cast<uint32_t>(archive_size));

    // The new program is written beside the output and checked there; an existing output
    // is replaced only by a complete file that reads back.
    // Only the file the user agreed to replace, or a name still free.
    rez::Placement place(output, rez::PlaceRule::as_found(output_found));
    if (!place.begin(error)) return 0;
    const std::wstring& temp = place.temp();
    // The total for progress covers every byte of the finished program.
    ProgramWriter writer(host_size + head.size() + archive_size, progress);
    Step step = writer.open(temp);
    // The steps run in file order, each only after the previous one succeeded, because the layout
    // is positional.
    if (step == Step::ok) step = writer.copy_from(host, host_size, Step::host_unreadable);
    if (step == Step::ok) step = writer.put(head.data(), head.size());
    if (step == Step::ok) step = writer.copy_from(archive, archive_size, Step::archive_unreadable);
    // The head's marker starts right after the host, at host_size; any marker after it would be
    // the one a reader takes.
    if (step == Step::ok) step = writer.check(temp, host_size);
    // Only a written and verified file is handed to the placement; its result decides whether the
    // build returns 1 or 0.
    if (step == Step::ok) return place.finish(error) ? 1 : 0;
    writer.discard();
    switch (step) {
    case Step::stopped: error = kSfxBuildStopped; break;
    case Step::host_unreadable: error = L"无法读取源程序: " + stub; break;
    case Step::archive_unreadable: error = L"无法读取 REZ 文件: " + rez; break;
    // The cause, and the user's file rather than the temporary one it was written as.
    case Step::write_failed: error = L"写入自解压文件失败：" + rez::write_failure_message(output, writer.write_error()); break;
    // check_failed, and any stage without its own case, end here.
    default: error = L"生成的自解压数据验证失败"; break;
    }
    return 0;
}

}  // namespace rezui
