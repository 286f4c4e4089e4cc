// What the ZIP and 7z writers share: the files they write (bytes at hand or a file on disk),
// the caller's say on going on and the bytes done, and the archive file they build beside
// its target. A file on disk is read a chunk at a time (job_chunk.h) as it is written, so a
// writer holds about one chunk of it, never the archive; between chunks it asks whether to
// go on. The archive takes the target's name only when whole: a stop, a failure or a kill
// leaves the old file (or nothing) under that name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/place/replace_file.h"
#include "archive/util.h"

namespace rez {

struct DiskStamp;

// One file to write into a ZIP or 7z archive. A name ending in '/' with no content is a folder.
struct ArchiveItem {
    ArchiveItem() = default;
    ArchiveItem(std::string item_name, std::vector<uint8_t> content = {})
        : name(std::move(item_name)), data(std::move(content)) {}

    std::string name;           // UTF-8, '/' separated
    std::vector<uint8_t> data;  // the whole content, unless file is set
    // A file on disk whose content is read as it is written (data is then unused), and its
    // size when it was listed: the limits of the format are checked from it before anything
    // is written, and a file found another size when it is read fails the write.
    std::wstring file;
    uint64_t size = 0;

    bool from_file() const { return !file.empty(); }
    uint64_t content_size() const { return from_file() ? size : data.size(); }
};

// Where a write stands.
struct WriteProgress {
    uint64_t done_bytes = 0;   // of the files' content
    uint64_t total_bytes = 0;
    size_t done_items = 0;     // files written whole (folders count when reached)
    size_t total_items = 0;
    const std::string* name = nullptr;  // the item under way
};

struct WriteControl {
    // Asked before each item and between chunks: may wait out a pause; false stops the write
    // (err "操作已取消"; nothing is left behind and the target stays as it was).
    std::function<bool()> go_on;
    // At each item's start, after each chunk and at the end; on the writer's thread.
    std::function<void(const WriteProgress&)> progress;
};

constexpr const wchar_t* kWriteStopped = L"操作已取消";

// Where a rewrite stands, in bytes of members copied or stored anew; false stops it.
using RewriteProgress = std::function<bool(uint64_t done, uint64_t total)>;

// The counting and asking of one write.
class WriteTally {
public:
    WriteTally(const WriteControl& control, const std::vector<ArchiveItem>& items);
    // Before item i: false when asked to stop.
    bool begin(size_t i);
    // After bytes of content: false when asked to stop.
    bool advance(uint64_t bytes);
    void item_done();
    bool go_on() const { return !control_.go_on || control_.go_on(); }

private:
    void report() const;
    const WriteControl& control_;
    WriteProgress progress_;
};

// Hands an item's content to take a chunk at a time (once, in one piece, for bytes at hand
// that fit a chunk), asking tally between chunks. False with err on a stop (kWriteStopped),
// a file that cannot be read or that is not the size listed, or a take that fails (take sets
// err). counted: whether the bytes advance the tally (a first pass that only sums does not).
using ContentSink = std::function<bool(const uint8_t* data, size_t length, std::wstring& err)>;
bool stream_item_content(const ArchiveItem& item, WriteTally& tally, bool counted, const ContentSink& take,
                         std::wstring& err);

// The archive a rewrite copies from. It is mapped, so that its directory is parsed where it
// lies and nothing else of it is brought into memory; the bytes of the members it keeps are
// read a chunk at a time (ArchiveOut::copy_from). Other writers are shut out while it is
// open; a file another program holds open for writing is mapped beside its writes, as the
// readers do (map_file).
class RewriteSource {
public:
    bool open(const std::wstring& path);
    // Closed before the new archive moves over this one.
    void close();
    std::span<const uint8_t> bytes() const { return bytes_; }
    uint64_t size() const { return bytes_.size(); }
    // length bytes at offset into out, read from the file itself (not through the view);
    // false when they are not all there.
    bool read(uint64_t offset, size_t length, uint8_t* out) const;
    // length bytes from offset handed to sink a chunk at a time through one buffer. False
    // when a read fails (read_failed set) or sink answers false.
    bool pump(uint64_t offset, uint64_t length, const std::function<bool(const uint8_t*, size_t)>& sink,
              bool& read_failed) const;

private:
    mutable std::vector<uint8_t> piece_;
    MappedFile mapped_;
    std::span<const uint8_t> bytes_;
};

// The new archive, written beside target under a noted temporary name and moved over it by
// finish(); whatever ends it earlier removes the temporary file.
class ArchiveOut {
public:
    ArchiveOut(const std::wstring& target, const PlaceRule& rule);
    ~ArchiveOut();
    ArchiveOut(const ArchiveOut&) = delete;
    ArchiveOut& operator=(const ArchiveOut&) = delete;

    // False when target is a read-only file (ERROR_ACCESS_DENIED) or the file cannot be made;
    // GetLastError() holds the cause.
    bool open();
    bool put(const uint8_t* data, size_t length);
    bool put(const std::vector<uint8_t>& bytes) { return put(bytes.data(), bytes.size()); }
    // Replaces bytes written earlier at offset.
    bool patch(uint64_t offset, const uint8_t* data, size_t length);
    // What copy_from met: the source could not be read, the new file could not be written,
    // or step asked to stop.
    enum class CopyEnd { done, read_failed, write_failed, stopped };
    // Puts length bytes of source from offset, a chunk at a time through one reused buffer;
    // crc, when given, goes on over them; step, when given, is told each chunk's length and
    // answers false to stop.
    CopyEnd copy_from(const RewriteSource& source, uint64_t offset, uint64_t length, uint32_t* crc = nullptr,
                      const std::function<bool(uint64_t)>& step = {});
    uint64_t position() const { return position_; }
    // Puts the whole in place (Placement, as the rule says). False with err naming the target.
    bool finish(std::wstring& err);
    const std::wstring& placed() const { return place_.placed(); }
    // The name the archive is written for (Placement::target): failures name it.
    const std::wstring& target() const { return place_.target(); }

private:
    bool flush();
    Placement place_;
    std::vector<uint8_t> buffer_;  // bytes not yet handed to the file
    uint64_t flushed_ = 0;         // bytes in the file
    uint64_t position_ = 0;
};

}  // namespace rez
