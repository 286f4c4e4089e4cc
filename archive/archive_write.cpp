/*
 * Writes archive output and feeds item contents into it. WriteTally counts bytes and items against
 * totals taken from the items, reporting each change to the control's progress callback and asking
 * go_on whether to continue; stream_item_content hands an item's bytes, from memory or from its
 * file, to a sink one chunk at a time through that tally. ArchiveOut keeps output in a 1 MiB
 * buffer in front of the file that place_ creates, lets bytes already put be patched later, and
 * copies ranges of a RewriteSource in. open must come before put, and finish flushes what is left
 * before handing over to place_.finish.
 */
#include "archive/archive_write.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "archive/codecs/crc32.h"
#include "archive/job_chunk.h"
#include "archive/place/replace_file.h"
#include "archive/files/verbatim_path.h"
#include "archive/files/temp_note.h"

namespace rez {

namespace {

// Output is handed to the file in pieces of this size at least: many small entries cost one
// write call, not one each.
constexpr size_t kOutBuffer = size_t{1} << 20;

// Raised to at least 1 so that the chunk loops below always move forward.
size_t chunk_size() { return std::max<size_t>(job_chunk_bytes(), 1); }

}  // namespace

WriteTally::WriteTally(const WriteControl& control, const std::vector<ArchiveItem>& items) : control_(control) {
    for (const ArchiveItem& item : items) progress_.total_bytes += item.content_size();
    progress_.total_items = items.size();
}

// go_on is asked before reporting, so a stop is seen before the item starts and no report is made
// for it.
bool WriteTally::begin(size_t i) {
    (void)i;
    if (!go_on()) return false;
    report();
    return true;
}

// Bytes are counted and reported before go_on is asked, so the last chunk handed over still shows
// in progress when it ends the write.
bool WriteTally::advance(uint64_t bytes) {
    progress_.done_bytes += bytes;
    report();
    return go_on();
}

void WriteTally::item_done() {
    ++progress_.done_items;
    report();
}

void WriteTally::report() const {
    if (control_.progress) control_.progress(progress_);
}

// With counted false, bytes still pass to take and go_on is still asked each chunk, but the
// tally's byte count stays put. A stop comes back as kWriteStopped in err; a sink failure leaves
// err to take.
bool stream_item_content(const ArchiveItem& item, WriteTally& tally, bool counted, const ContentSink& take,
                         std::wstring& err) {
    const size_t chunk = chunk_size();
    auto step = [&](const uint8_t* data, size_t length) {
        if (!take(data, length, err)) return false;
        if (counted ? !tally.advance(length) : !tally.go_on()) {
            err = kWriteStopped;
            return false;
        }
        return true;
    };
    if (!item.from_file()) {
        // An empty item still reaches take once, with null and zero, so the sink sees every item.
        if (item.data.empty()) return take(nullptr, 0, err);
        for (size_t at = 0; at < item.data.size(); at += chunk)
            if (!step(item.data.data() + at, std::min(chunk, item.data.size() - at))) return false;
        return true;
    }
    FileHandle in = open_shared_read(item.file);
    const auto cannot_read = [&] {
        err = L"读取文件失败（" + system_error_text(GetLastError()) + L"）: " + item.file;
        return false;
    };
    if (!in) return cannot_read();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(in.get(), &size)) return cannot_read();
    // The size was taken when the item was listed; a file that grew or shrank since then is
    // refused rather than written with a wrong length.
    if (static_cast<uint64_t>(size.QuadPart) != item.size) {
        err = L"文件在打包时被改变: " + item.file;
        return false;
    }
    if (item.size == 0) return take(nullptr, 0, err);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(chunk, item.size)));
    uint64_t left = item.size;
    while (left > 0) {
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(left, buffer.size()));
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), want, &got, nullptr)) return cannot_read();
        // Zero bytes before item.size is reached means the file got shorter while it was being
        // read.
        if (got == 0) {
            err = L"文件在打包时被改变: " + item.file;
            return false;
        }
        if (!step(buffer.data(), got)) return false;
        left -= got;
        at_chunk_step(item.size - left);
    }
    return true;
}

ArchiveOut::ArchiveOut(const std::wstring& target, const PlaceRule& rule) : place_(target, rule) {}

ArchiveOut::~ArchiveOut() = default;

// A read-only target is refused with ERROR_ACCESS_DENIED before anything is created, so a caller
// reading GetLastError sees why.
bool ArchiveOut::open() {
    std::wstring ignored;
    if (is_read_only_file(place_.target())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!place_.create(ignored)) return false;
    buffer_.reserve(kOutBuffer);
    return true;
}

bool ArchiveOut::flush() {
    if (buffer_.empty()) return true;
    if (!place_.file()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!append_to_file(place_.file(), buffer_.data(), buffer_.size())) return false;
    flushed_ += buffer_.size();
    buffer_.clear();
    return true;
}

// position_ stays equal to flushed_ plus the buffer's size. Example: with 900 KiB buffered, a 200
// KiB put flushes the 900 first and buffers the 200; a put of 1 MiB or more goes straight to the
// file after any such flush, keeping order.
bool ArchiveOut::put(const uint8_t* data, size_t length) {
    if (length == 0) return true;
    if (buffer_.size() + length > kOutBuffer && !flush()) return false;
    position_ += length;
    if (length >= kOutBuffer) {
        if (!append_to_file(place_.file(), data, length)) return false;
        flushed_ += length;
        return true;
    }
    buffer_.insert(buffer_.end(), data, data + length);
    return true;
}

// Only bytes already put can be patched.
bool ArchiveOut::patch(uint64_t offset, const uint8_t* data, size_t length) {
    if (offset + length > position_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Bytes still in the buffer are patched there; the rest goes to the file, whose own
    // pointer every append moves back to its end.
    for (size_t i = 0; i < length; ++i) {
        const uint64_t at = offset + i;
        if (at >= flushed_) {
            buffer_[static_cast<size_t>(at - flushed_)] = data[i];
            continue;
        }
        const size_t run = static_cast<size_t>(std::min<uint64_t>(length - i, flushed_ - at));
        if (!write_at(place_.file(), at, data + i, run)) return false;
        // Example: flushed_ 1000, offset 990, length 20: bytes 990 to 999 go to the file in one
        // write_at, i jumps to 9, and the loop's ++i lands on 1000, which is buffer_[0].
        i += run - 1;
    }
    return true;
}

// The result names which side ended the copy: read_failed from the source, write_failed from put,
// stopped when step returned false.
ArchiveOut::CopyEnd ArchiveOut::copy_from(const RewriteSource& source, uint64_t offset, uint64_t length,
                                          uint32_t* crc, const std::function<bool(uint64_t)>& step) {
    bool read_failed = false, write_failed = false;
    const bool done = source.pump(
        offset, length,
        [&](const uint8_t* data, size_t n) {
            if (crc) *crc = crc32_update(*crc, data, n);
            write_failed = !put(data, n);
            return !write_failed && (!step || step(n));
        },
        read_failed);
    if (done) return CopyEnd::done;
    return read_failed ? CopyEnd::read_failed : write_failed ? CopyEnd::write_failed : CopyEnd::stopped;
}

bool RewriteSource::pump(uint64_t offset, uint64_t length, const std::function<bool(const uint8_t*, size_t)>& sink,
                         bool& read_failed) const {
    read_failed = false;
    if (length == 0) return true;
    const size_t chunk = chunk_size();
    // piece_ is kept between calls and grows only up to one chunk; a short first copy leaves it
    // that short, and a later longer copy enlarges it.
    if (piece_.size() < chunk) piece_.resize(static_cast<size_t>(std::min<uint64_t>(chunk, length)));
    while (length > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, piece_.size()));
        if (!read(offset, n, piece_.data())) {
            read_failed = true;
            return false;
        }
        // A sink returning false ends the pump with read_failed left false, which is how a caller
        // tells a stop or write error from a read error.
        if (!sink(piece_.data(), n)) return false;
        offset += n;
        length -= n;
    }
    return true;
}

bool RewriteSource::open(const std::wstring& path) {
    close();
    return map_file(path, mapped_, bytes_);
}

void RewriteSource::close() {
    mapped_.close();
    bytes_ = {};
}

bool RewriteSource::read(uint64_t offset, size_t length, uint8_t* out) const {
    // Written as length > size - offset so that offset + length cannot overflow.
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    // Read from the file, not the view: the bytes pass through the system's cache and one
    // chunk of ours, and the archive's pages never join this process's memory.
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD want = static_cast<DWORD>(std::min<size_t>(length, kIoChunk));
        DWORD got = 0;
        // A read of zero bytes returns false rather than looping forever.
        if (!ReadFile(mapped_.handle(), out, want, &got, &at) || got == 0) return false;
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

// Buffered bytes must reach the file before place_.finish; a failed flush means place_.finish is
// never called.
bool ArchiveOut::finish(std::wstring& err) {
    if (!flush()) {
        err = replace_failure_message(place_.target(), GetLastError(), L"写入归档失败");
        return false;
    }
    return place_.finish(err);
}

}  // namespace rez
