// Writing the model as a REZ file: data first, then the directory blocks, the comment
// section and the header, all into the placement's temporary file beside the target, which
// then replaces the target in one move.
#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "archive/codecs/crypto.h"
#include "archive/job_chunk.h"
#include "archive/place/open_archive_check.h"
#include "archive/place/replace_file.h"
#include "archive/files/verbatim_path.h"
#include "archive/rez/rez_header.h"
#include "archive/rez/rez_internal.h"

namespace rez {

namespace {

constexpr const wchar_t* kCancelled = L"操作已取消";


void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    store_u32le(b, v);
    out.insert(out.end(), b, b + 4);
}

// Engine-layout directory records are read only when 20 bytes remain from their start;
// a short last name gets up to 3 bytes of padding, which the reader skips.
size_t engine_tail_padding(const Entry& dir) {
    if (dir.children.empty() || !dir.children.back().is_dir) return 0;
    const size_t n = dir.children.back().name.size();
    return n < 3 ? 3 - n : 0;
}

using OffsetMap = std::unordered_map<const Entry*, uint64_t>;

void serialize_block(const Entry& dir, bool engine, const std::function<uint64_t(const Entry&)>& offset_of,
                     std::vector<uint8_t>& out) {
    out.clear();
    for (const Entry& c : dir.children) {
        const uint32_t name_len = static_cast<uint32_t>(c.name.size());
        if (c.is_dir) {
            put_u32(out, 1);
            put_u32(out, static_cast<uint32_t>(offset_of(c)));
            put_u32(out, static_cast<uint32_t>(directory_block_length(c, engine)));
            put_u32(out, c.time);
            if (!engine) put_u32(out, name_len);
            out.insert(out.end(), c.name.begin(), c.name.end());
            out.push_back(0);
        } else {
            put_u32(out, 0);
            put_u32(out, static_cast<uint32_t>(c.pos));
            put_u32(out, static_cast<uint32_t>(c.size));  // the save refused larger ones
            put_u32(out, c.id);
            put_u32(out, c.time);
            put_u32(out, type_text_to_u32(c.ext));
            put_u32(out, 0);  // no keys
            if (engine) {
                out.insert(out.end(), c.name.begin(), c.name.end());
                out.push_back(0);
                out.push_back(0);  // empty description
            } else {
                put_u32(out, name_len);
                out.insert(out.end(), c.name.begin(), c.name.end());
                out.push_back(0);
                out.push_back(0);  // attribute byte
                if (c.reserved && c.reserved->size() >= 32)
                    out.insert(out.end(), c.reserved->begin(), c.reserved->begin() + 32);
                else
                    out.insert(out.end(), 32, 0);
            }
        }
    }
    if (engine) out.insert(out.end(), engine_tail_padding(dir), 0);
}

}  // namespace

// ---- public pieces of the writer ---------------------------------------------------------------

uint64_t directory_record_length(bool folder, size_t name_bytes, bool engine_layout) {
    if (engine_layout) return name_bytes + (folder ? 17 : 30);
    return name_bytes + (folder ? 21 : 66);
}

uint64_t directory_block_length(const Entry& dir, bool engine_layout) {
    uint64_t n = 0;
    for (const Entry& c : dir.children) n += directory_record_length(c.is_dir, c.name.size(), engine_layout);
    if (engine_layout) n += engine_tail_padding(dir);
    return n;
}

bool RezLimits::add_file(uint64_t size, const std::wstring& name, std::wstring& err) {
    if (size > kMax32BitField) {
        err = std::wstring(kRezItemTooBigText) + L": " + name;
        return false;
    }
    add_held(size);
    return true;
}

void RezLimits::add_held(uint64_t bytes) {
    if (!checked_add(data_end_, bytes, data_end_)) data_end_ = UINT64_MAX;
}

bool RezLimits::fits(uint64_t directory_bytes, std::wstring& err) const {
    uint64_t end = 0;
    if (data_end_ > kMax32BitField) {
        err = kRezDataTooFarText;
        return false;
    }
    if (!checked_add(data_end_, directory_bytes, end) || end > kMax32BitField) {
        err = kRezArchiveTooLongText;
        return false;
    }
    return true;
}

void collect_save_items(const Entry& dir, const std::string& dir_path, std::vector<std::string>& out) {
    for (const Entry& c : dir.children) {
        std::string p = dir_path.empty() ? c.name : dir_path + "\\" + c.name;
        if (c.is_dir) {
            collect_save_items(c, p, out);
        } else {
            if (!c.ext.empty()) { p += '.'; p += to_lower_ascii(c.ext); }
            out.push_back(std::move(p));
        }
    }
}

void collect_save_items(Entry& dir, const std::string& dir_path, std::vector<std::pair<std::string, Entry*>>& out) {
    for (Entry& c : dir.children) {
        std::string p = dir_path.empty() ? c.name : dir_path + "\\" + c.name;
        if (c.is_dir) {
            collect_save_items(c, p, out);
        } else {
            if (!c.ext.empty()) { p += '.'; p += to_lower_ascii(c.ext); }
            out.emplace_back(std::move(p), &c);
        }
    }
}

// ---- reading what a file will be saved with ------------------------------------------------------

namespace {

struct Rollback {
    struct Item {
        Entry* entry;
        uint64_t pos;
        uint64_t size;
        std::optional<std::vector<uint8_t>> reserved;
    };
    std::vector<Item> items;
    bool committed = false;
    ~Rollback() {
        if (committed) return;
        for (Item& it : items) {
            it.entry->pos = it.pos;
            it.entry->size = it.size;
            it.entry->reserved = std::move(it.reserved);
        }
    }
};

bool all_directories_loaded(const Entry& dir) {
    for (const Entry& c : dir.children) {
        if (c.is_dir && (!c.loaded || !all_directories_loaded(c))) return false;
    }
    return true;
}

constexpr const wchar_t* kItemTooBig = kRezItemTooBigText;
constexpr const wchar_t* kDataTooFar = kRezDataTooFarText;
constexpr const wchar_t* kArchiveTooLong = kRezArchiveTooLongText;

// The bytes an entry will be saved with, known before any of them is read: a file on disk
// by its size there, anything else by the size its record notes.
uint64_t planned_size(const Entry& e) {
    if (e.source_path) {
        WIN32_FILE_ATTRIBUTE_DATA a{};
        if (path_attributes(*e.source_path, a) &&
            !(a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return (uint64_t{a.nFileSizeHigh} << 32) | a.nFileSizeLow;
    }
    return e.size;
}

// Reads up to `want` bytes at offset; got is 0 at the end of the file.
bool read_some_at(FileHandle& file, uint64_t offset, uint8_t* data, DWORD want, DWORD& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    got = 0;
    if (ReadFile(file.get(), data, want, &got, &at)) return true;
    return GetLastError() == ERROR_HANDLE_EOF;
}

enum class Copied { whole, stopped, unreadable, unopened, changed, write_failed, too_big };

// Called after each chunk of a file larger than one chunk, with its bytes so far; false
// stops the save there.
using ChunkFn = std::function<bool(uint64_t done)>;

// Copies an entry's bytes into the new archive at `at`, one chunk at a time with the digest
// taken alongside: memory stays one chunk whatever the file's size, and a stop asked while
// a large file is copied is seen within one chunk. A file on disk is taken at its length
// when it is opened; one grown past what the format holds since its size was checked is
// refused. With `stamp`, the source archive is read only while it is still the file stamped.
// A kept entry copied from the old archive whose bytes disagree with the digest its record
// notes sets `damaged`.
// A ZIP/7z member is read through members, the save's one reader of the archives its members
// come from: each archive is opened and listed once for all of them.
Copied copy_entry(const Entry& e, const std::wstring& old_archive, FileHandle& old_file, FileHandle& out,
                  uint64_t at, std::vector<uint8_t>& buf, uint64_t& copied, std::string& digest, const ChunkFn& step,
                  const DiskStamp* stamp, bool& damaged, MemberStream& members) {
    copied = 0;
    damaged = false;
    Md5 md5;
    const size_t chunk = job_chunk_bytes();
    // The buffer is the save's, grown to the largest piece it has needed: one allocation for
    // a save of many small files, never a chunk's worth for each.
    auto pump = [&](FileHandle& in, uint64_t from, uint64_t length, bool disk_file) {
        if (length > kMax32BitField) return Copied::too_big;
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(chunk, std::max<uint64_t>(length, 1)));
        try {
            if (buf.size() < piece) buf.resize(piece);
        } catch (const std::bad_alloc&) {
            return Copied::unreadable;
        }
        while (copied < length) {
            const DWORD want = static_cast<DWORD>(std::min<uint64_t>(piece, length - copied));
            DWORD got = 0;
            if (!read_some_at(in, from + copied, buf.data(), want, got) || got == 0) return Copied::unreadable;
            md5.update(buf.data(), got);
            if (!write_at(out, at + copied, buf.data(), got)) return Copied::write_failed;
            copied += got;
            if (disk_file) at_chunk_step(copied);
            if (copied < length && step && !step(copied)) return Copied::stopped;
        }
        return Copied::whole;
    };
    Copied result = Copied::whole;
    if (e.source_path && file_exists(*e.source_path)) {
        FileHandle in = detail::open_for_read(*e.source_path);
        if (!in) return Copied::unreadable;
        // As long as it is now; a file that shrinks while it is read fails the save.
        result = pump(in, 0, detail::file_length(in), true);
    } else if (e.source_path && e.pos == 0) {
        // Gone from disk before a save stored it: never write some other bytes instead.
        return Copied::unreadable;
    } else if (e.member) {
        if (e.size > kMax32BitField) return Copied::too_big;
        // Written as it is decoded, a chunk at a time, with a look at stop between two chunks.
        Copied ended = Copied::whole;
        std::wstring ignored;
        const bool whole = members.read(
            *e.member,
            [&](const uint8_t* data, size_t length) {
                for (size_t done = 0; done < length;) {
                    if (copied > 0 && step && !step(copied)) {
                        ended = Copied::stopped;
                        return false;
                    }
                    const size_t n = std::min(chunk, length - done);
                    if (copied + n > kMax32BitField) {
                        ended = Copied::too_big;
                        return false;
                    }
                    md5.update(data + done, n);
                    if (!write_at(out, at + copied, data + done, n)) {
                        ended = Copied::write_failed;
                        return false;
                    }
                    done += n;
                    copied += n;
                }
                return true;
            },
            ignored);
        if (ended != Copied::whole) return ended;
        if (!whole) return Copied::unreadable;
    } else if (e.size > 0) {
        if (e.pos == 0) return Copied::unreadable;  // nothing of it is in the archive
        if (!old_file) {
            old_file = detail::open_for_read(old_archive);
            std::wstring ignored;
            if (old_file && stamp && !still_as_stamped(old_file, *stamp, ignored)) {
                old_file.close();
                return Copied::changed;
            }
        }
        if (!old_file) return Copied::unopened;
        if (e.pos + e.size > detail::file_length(old_file)) return Copied::unreadable;
        result = pump(old_file, e.pos, e.size, false);
        if (result == Copied::whole) {
            digest = md5.hex();
            damaged = !RecordDigest(e).agrees_with(digest);
            return result;
        }
    }
    if (result == Copied::whole) digest = md5.hex();
    return result;
}

}  // namespace

// ---- save ------------------------------------------------------------------------------------------

bool RezFile::save(const std::wstring& target, std::wstring& err, ProgressFn progress, BytesFn bytes) {
    // Kept entries were read from the file saved over: another program's change since then
    // is refused rather than dropped. Any other target is taken as it is now: the file there
    // (or nothing), and never one another program puts there while the save runs.
    const PlaceRule rule = read_from && !path.empty() && same_file(target, path) ? PlaceRule::over(*read_from)
                                                                                : PlaceRule::as_found(stamp_name(target));
    return save(target, rule, err, std::move(progress), std::move(bytes));
}

bool RezFile::save(const std::wstring& asked, const PlaceRule& asked_rule, std::wstring& err, ProgressFn progress,
                   BytesFn bytes) {
    // The layout follows the name the archive is for, decided here once: the name asked, or
    // the free name it is to take. A free name found taken when the archive is placed gives
    // way only to one that is read in the same layout.
    kept_damaged.clear();
    const std::wstring target = asked_rule.name_for(asked);
    const RezLayout layout = rez_layout_for_name(target);
    const bool engine = layout == RezLayout::engine;
    const PlaceRule rule = asked_rule.also_fitting(
        [layout](const std::wstring& name) { return rez_layout_for_name(name) == layout; });
    auto report = [&](int pct, const std::wstring& text) { return !progress || progress(pct, text); };
    // Moving the new archive over a read-only one would drop the user's mark with it.
    if (refuse_read_only(target, err)) return false;
    // Kept entries are read from the file at the places the model read them, and a save over
    // it would drop whatever another program put there since.
    if (!unchanged_on_disk(err)) return false;

    std::wstring load_err;
    if (!load_all_directories(load_err, progress)) {
        err = load_err;
        return false;
    }
    // A folder that could not be read would be written empty: refuse instead.
    if (!load_err.empty() || !all_directories_loaded(root)) {
        err = L"部分目录读取失败，为免丢失内容已拒绝保存: " + (load_err.empty() ? std::wstring(L"目录未加载") : load_err);
        return false;
    }
    const std::string comment_utf8 = to_utf8(comment);
    if (comment_utf8.size() > kMaxCommentBytes) {
        err = L"文件注释过长（超过 4 MiB），无法保存";
        return false;
    }
    // What the format cannot hold is refused from the sizes alone, before a byte is read or
    // the temporary file is made.
    std::vector<std::pair<std::string, Entry*>> items;
    collect_save_items(root, "", items);
    RezLimits limits;
    for (const auto& [item_path, entry] : items)
        if (!limits.add_file(planned_size(*entry), from_utf8(item_path), err)) return false;
    if (!limits.fits(directory_block_length(root, engine), err)) return false;
    const uint64_t data_bytes = limits.data_bytes();

    const std::wstring source = path;
    // A write that failed for want of room says so: the user can make room and save again.
    auto write_failed = [&target](const wchar_t* text) {
        return is_disk_full_error(GetLastError()) ? L"磁盘空间不足，无法保存: " + target : std::wstring(text);
    };
    // A finished archive that cannot take its place is kept for the user when it holds work
    // that is nowhere else.
    Placement tmp(asked, detail::SourcesOnDisk::active() ? rule : rule.keeping_work());
    if (!tmp.create(err, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE)) return false;
    if (!report(0, L"正在初始化...")) {
        err = kCancelled;
        return false;
    }

    uint8_t header[kRezHeaderSize] = {};
    header[0] = 0x0D;
    header[1] = 0x0A;
    // A text too long for its 60 bytes loses whole characters, never part of one.
    const std::string signature = fit_header_text(signature_text), title = fit_header_text(user_title);
    std::memset(header + 2, ' ', 60);
    std::memcpy(header + 2, signature.data(), signature.size());
    header[62] = 0x0D;
    header[63] = 0x0A;
    std::memset(header + 64, ' ', 60);
    std::memcpy(header + 64, title.data(), title.size());
    header[124] = 0x0D;
    header[125] = 0x0A;
    header[126] = 0x1A;
    store_u32le(header + 127, 1);
    store_u32le(header + 143, kRezHeaderSize);
    if (!write_at(tmp.file(), 0, header, kRezHeaderSize)) {
        err = write_failed(L"写入头失败");
        return false;
    }
    if (!report(5, L"正在写入文件头...")) {
        err = kCancelled;
        return false;
    }

    // Each listed file stays bound to its own entry, even where two siblings share a name.
    if (!report(10, L"正在写入资源数据...")) {
        err = kCancelled;
        return false;
    }

    Rollback rollback;
    rollback.items.reserve(items.size());
    std::vector<std::string> damaged_here;
    FileHandle old_file;
    std::vector<uint8_t> buffer;
    // Held only while the entries are copied: the archives it holds open are let go before
    // the new file is put in place.
    auto members = std::make_unique<MemberStream>();
    uint64_t offset = kRezHeaderSize;
    const size_t n = items.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& item_path = items[i].first;
        Entry& e = *items[i].second;
        const size_t cut = item_path.rfind('\\');
        const std::wstring label = from_utf8(cut == std::string::npos ? item_path : item_path.substr(cut + 1));
        const std::wstring text = L"正在打包: " + label + L" (" + std::to_wstring(i + 1) + L"/" + std::to_wstring(n) + L")";
        // The bar follows the bytes, so one large file moves it as it is copied.
        auto report_at = [&](uint64_t copied) {
            const uint64_t done = offset - kRezHeaderSize + copied;
            if (bytes) bytes(done, data_bytes);
            return report(static_cast<int>(data_bytes ? std::min<uint64_t>(10 + done * 60 / data_bytes, 70)
                                                      : i * 60 / n + 10),
                          text);
        };
        if (!report_at(0)) {
            err = kCancelled;
            return false;
        }
        rollback.items.push_back({&e, e.pos, e.size, e.reserved});
        uint64_t copied = 0;
        std::string digest;
        bool damaged = false;
        const Copied how = copy_entry(e, source, old_file, tmp.file(), offset, buffer, copied, digest,
                                      report_at, read_from ? &*read_from : nullptr, damaged, *members);
        if (how == Copied::changed) {
            err = kChangedOutsideText;
            return false;
        }
        if (how == Copied::stopped) {
            err = kCancelled;
            return false;
        }
        if (how == Copied::write_failed) {
            err = write_failed(L"写入资源数据失败");
            return false;
        }
        if (how == Copied::too_big) {
            err = std::wstring(kItemTooBig) + L": " + from_utf8(item_path);
            return false;
        }
        if (how != Copied::whole) {
            // Not this entry's fault: the archive it is kept in is held shut by another program.
            if (how == Copied::unopened && held_by_another_program(source)) {
                err = in_use_message(source);
                return false;
            }
            err = L"读取资源失败: " + from_utf8(item_path);
            if (e.source_path) err += L"（无法读取文件 " + *e.source_path + L"）";
            return false;
        }
        e.pos = offset;
        // Damaged bytes keep the digest they were recorded with: the new archive still says
        // they are damaged.
        if (damaged)
            damaged_here.push_back(item_path);
        else
            e.reserved = std::vector<uint8_t>(digest.begin(), digest.end());
        e.size = copied;
        offset += copied;
        if (i + 1 < n && offset > kMax32BitField) {
            err = kDataTooFar;
            return false;
        }
    }
    old_file.close();
    members.reset();
    if (!report(70, L"正在写入目录结构...")) {
        err = kCancelled;
        return false;
    }

    const uint64_t root_len = directory_block_length(root, engine);
    if (offset > kMax32BitField || offset + root_len > kMax32BitField) {
        err = kArchiveTooLong;
        return false;
    }
    const uint64_t root_pos = offset;

    // Block offsets by entry, not by path: two sibling folders may share a name.
    OffsetMap offsets;
    std::vector<const Entry*> order;
    uint64_t end = root_pos;
    std::function<void(const Entry&)> lay = [&](const Entry& dir) {
        offsets[&dir] = end;
        order.push_back(&dir);
        end += directory_block_length(dir, engine);
        for (const Entry& c : dir.children) {
            if (c.is_dir) lay(c);
        }
    };
    lay(root);
    if (end > 0x100000000ull) {
        err = L"REZ 档案目录区超过 4 GiB，当前 REZ 格式仅支持 32 位偏移/大小，无法保存 64 位超大档案";
        return false;
    }
    std::vector<uint8_t> block;
    for (const Entry* dir : order) {
        serialize_block(
            *dir, engine, [&](const Entry& c) { return offsets[&c]; }, block);
        if (block.empty()) continue;
        const uint64_t at = offsets[dir];
        if (!engine) rez_crypto_encode(block.data(), block.size(), at);
        if (!write_at(tmp.file(), at, block.data(), block.size())) {
            err = write_failed(L"写入目录区失败");
            return false;
        }
    }

    if (!comment_utf8.empty()) {
        std::vector<uint8_t> section(kCommentMarker, kCommentMarker + kCommentMarkerSize);
        put_u32(section, static_cast<uint32_t>(comment_utf8.size()));
        for (size_t i = 0; i < comment_utf8.size(); ++i)
            section.push_back(static_cast<uint8_t>(comment_utf8[i]) ^ kCommentKey[i % 8]);
        if (!write_at(tmp.file(), end, section.data(), section.size())) {
            err = write_failed(L"写入注释失败");
            return false;
        }
    }
    if (!report(85, L"正在写入文件注释...")) {
        err = kCancelled;
        return false;
    }

    store_u32le(header + 131, static_cast<uint32_t>(root_pos));
    store_u32le(header + 135, static_cast<uint32_t>(root_len));
    if (!write_at(tmp.file(), 0, header, kRezHeaderSize)) {
        err = write_failed(L"回写头失败");
        return false;
    }
    if (!report(95, L"正在完成写入...")) {
        err = kCancelled;
        return false;
    }

    // One replacing move: the old archive stays whole until the new one takes its place.
    if (!tmp.finish(err)) return false;
    rollback.committed = true;
    path = tmp.placed();
    kept_damaged = std::move(damaged_here);
    engine_layout = engine;
    // Folders now live at their new blocks; an empty one must not be read again from
    // where it was in the old file.
    for (const Entry* dir : order) {
        Entry* d = const_cast<Entry*>(dir);
        d->pos = offsets[dir];
        d->size = static_cast<uint32_t>(directory_block_length(*d, engine));
    }
    root.pos = 0;
    root.size = 0;
    root_block_pos = root_pos;
    note_written();
    if (progress) progress(100, L"保存完成");
    return true;
}

}  // namespace rez
