// The window moves forward by whole memmoves: when the bytes asked for do not fit, the
// dictionary's last bytes (or the asked-for bytes, if they begin earlier) go to the front.
// A move every `step` bytes of output copies at most a dictionary, which costs less than
// fresh memory for the whole output would.
#include "archive/codecs/lzma_window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/codecs/lzma.h"
#include "archive/codecs/lzma_internal.h"
#include "archive/util.h"

namespace rez {

using lzma_detail::kCopySlack;
using lzma_detail::kMaxMatch;
using lzma_detail::Lzma2Chunk;
using lzma_detail::Stop;

struct LzmaWindow::State {
    bool lzma2 = false;
    lzma_detail::Model model;
    lzma_detail::Cursor cursor;
    std::vector<uint8_t> buf;  // grows to cap + kCopySlack as output arrives
    size_t cap = 0;            // window bytes
    size_t keep = 0;           // bytes kept behind the output when the window moves
    size_t step = 0;
    uint64_t base = 0;      // stream position of buf[0]
    size_t pos = 0;         // bytes held
    size_t dict_start = 0;  // buffer position, modulo 2^64 (see Run::dict_start)
    uint64_t total = 0;
    const uint8_t* in = nullptr;
    size_t in_length = 0;
    // The chunk being decoded: the raw stream is one chunk over the whole output.
    bool in_chunk = false;
    bool stored = false;
    uint64_t chunk_end = 0;
    const uint8_t* stored_from = nullptr;
    size_t next_chunk = 0;  // LZMA2: input offset of the next chunk header

    uint64_t decoded() const { return base + pos; }

    // Where output may run to before the window must move: the stream's end once it fits,
    // else a match's length short of the window's end.
    uint64_t room_end() const { return total - base <= cap ? total : base + cap - kMaxMatch; }

    // Moves the window so it begins at lo or a dictionary behind the output, whichever is
    // earlier (never backwards). False when that frees nothing.
    bool move(uint64_t lo) {
        const uint64_t behind = decoded() > keep ? decoded() - keep : 0;
        const uint64_t to = std::max(base, std::min(lo, behind));
        if (to == base) return false;
        const size_t shift = static_cast<size_t>(to - base);
        std::memmove(buf.data(), buf.data() + shift, pos - shift);
        pos -= shift;
        base = to;
        dict_start -= shift;  // wraps below zero on purpose
        return true;
    }

    Result next_lzma2_chunk() {
        const Lzma2Chunk c = lzma_detail::lzma2_chunk_at(in, in_length, next_chunk);
        if (c.kind != Lzma2Chunk::Kind::kStored && c.kind != Lzma2Chunk::Kind::kLzma) return Result::kError;
        // A stream longer than its stated size: a match may cross the stated end, which the
        // window has no room for. Decoded whole, it gives what the chunks say.
        if (c.unpacked > total - decoded()) return Result::kBeyondWindow;
        if (c.dict_reset) dict_start = pos;
        chunk_end = decoded() + c.unpacked;
        if (c.kind == Lzma2Chunk::Kind::kStored) {
            stored = true;
            stored_from = in + c.data_at;
            next_chunk = c.data_at + c.unpacked;
        } else {
            stored = false;
            if (c.new_properties) model.set_properties(c.properties);
            if (c.state_reset) model.reset();
            if (!lzma_detail::start(cursor, in + c.data_at, c.packed)) return Result::kError;
            next_chunk = c.data_at + c.packed;
        }
        in_chunk = true;
        return Result::kOk;
    }

    // Decodes until the output reaches target, which lies within room_end().
    Result decode_to(uint64_t target) {
        while (decoded() < target) {
            if (!in_chunk) {
                if (!lzma2) return Result::kError;
                const Result r = next_lzma2_chunk();
                if (r != Result::kOk) return r;
            }
            if (stored) {
                const size_t n = static_cast<size_t>(std::min(chunk_end, target) - decoded());
                if (buf.size() < pos + n) buf.resize(std::min(cap + kCopySlack, std::max(buf.size() * 2, pos + n)));
                std::memcpy(buf.data() + pos, stored_from, n);
                stored_from += n;
                pos += n;
            } else {
                lzma_detail::Run run;
                run.dict_start = dict_start;
                run.hard_limit = static_cast<size_t>(std::min<uint64_t>(chunk_end - base, cap));
                run.stop_at = static_cast<size_t>(std::min(chunk_end, target) - base);
                run.exact = true;
                const Stop stop = lzma_detail::resume(model, cursor, run, buf, pos);
                if (stop == Stop::kBeyondWindow) return Result::kBeyondWindow;
                if (stop != Stop::kLimit) return Result::kError;
            }
            if (decoded() == chunk_end) in_chunk = false;
        }
        return Result::kOk;
    }
    // Sets up a stream of total output bytes over in; false on malformed properties or input
    // shorter than a stream can be.
    bool init(bool is_lzma2, const uint8_t* properties, size_t properties_length, const uint8_t* input,
              size_t input_length, uint64_t stream_total, size_t window_step) {
        const uint64_t dictionary = is_lzma2 ? lzma_detail::lzma2_dictionary_size(properties, properties_length)
                                             : lzma_detail::lzma_dictionary_size(properties, properties_length);
        if (!input || stream_total == 0 || (!is_lzma2 && properties_length < 5) ||
            (is_lzma2 && properties_length < 1))
            return false;
        lzma2 = is_lzma2;
        in = input;
        in_length = input_length;
        total = stream_total;
        step = std::max<size_t>(window_step, kMaxMatch * 4);
        // A dictionary under 4 KiB is read as 4 KiB, as encoders never go below it. One stated
        // larger than a whole decode may hold is kept only that far: a stream whose distances
        // really reach further back stops with kBeyondWindow, and its reader refuses it by size.
        keep = static_cast<size_t>(
            std::min<uint64_t>({std::max<uint64_t>(dictionary, 4096), total, uint64_t{kMaxDecodedSize}}));
        cap = static_cast<size_t>(std::min<uint64_t>(uint64_t{keep} + step, total));
        // The whole window at once (growing it step by step touches fresh memory twice), unless
        // the input is too short to fill it: a forged size then gets what the input could make,
        // and the decoder grows the buffer if the output really comes.
        buf.resize(static_cast<size_t>(plausible_room(cap, in_length)) + kCopySlack);
        if (lzma2) {
            if (properties[0] > 40) return false;
            model.set_properties(0);
            return true;
        }
        if (!model.set_properties(properties[0])) return false;
        model.reset();
        if (!lzma_detail::start(cursor, in, in_length)) return false;
        in_chunk = true;
        chunk_end = total;
        return true;
    }

    size_t piece_limit() const { return step - kMaxMatch; }

    Result view(uint64_t from, size_t size, const uint8_t*& data) {
        data = nullptr;
        if (from < base || size > piece_limit() || from > total || size > total - from) return Result::kError;
        const uint64_t target = from + size;
        while (decoded() < target) {
            if (decoded() >= room_end() && !move(from)) return Result::kError;
            const Result r = decode_to(std::min(target, room_end()));
            if (r != Result::kOk) return r;
        }
        data = buf.data() + (from - base);
        return Result::kOk;
    }
};

// A part decoded on a second thread before the reading reaches it.
struct LzmaWindow::Ahead {
    size_t part = 0;
    std::unique_ptr<State> state;
    std::atomic<bool> halt{false};
    bool failed = false;
    std::thread thread;

    // Stops the decoding (within one piece) and hands over what it made; null when it failed.
    std::unique_ptr<State> take() {
        halt.store(true, std::memory_order_relaxed);
        if (thread.joinable()) thread.join();
        if (failed) state.reset();
        return std::move(state);
    }
};

namespace {

// What a part decoded ahead decodes between two looks at whether to stop.
constexpr size_t kAheadPiece = size_t{4} << 20;

}  // namespace

LzmaWindow::LzmaWindow() = default;
LzmaWindow::~LzmaWindow() { stop_ahead(); }

bool LzmaWindow::start(bool lzma2, const uint8_t* properties, size_t properties_length, const uint8_t* in,
                       size_t in_length, uint64_t total, size_t step) {
    stop_ahead();
    s_.reset();
    parts_.clear();
    part_ = 0;
    joined_.clear();
    joined_.shrink_to_fit();
    lzma2_ = lzma2;
    in_ = in;
    in_length_ = in_length;
    total_ = total;
    step_ = std::max<size_t>(step, kMaxMatch * 4);
    dictionary_byte_ = properties && properties_length > 0 ? properties[0] : 0;
    if (lzma2 && in && properties && properties_length >= 1 && properties[0] <= 40 && total >= 2 * kLeastPart) {
        // The chunks' headers say where the stream starts afresh. A part is at least
        // kLeastPart long; a header that cannot be read, or a chunk past the stated size, ends
        // the search there (decoding meets it in its turn).
        parts_.push_back({0, 0});
        uint64_t out = 0;
        size_t at = 0;
        while (out < total) {
            const Lzma2Chunk c = lzma_detail::lzma2_chunk_at(in, in_length, at);
            if (c.kind != Lzma2Chunk::Kind::kStored && c.kind != Lzma2Chunk::Kind::kLzma) break;
            if (c.unpacked > total - out) break;
            if (c.kind == Lzma2Chunk::Kind::kLzma && c.dict_reset && c.state_reset && c.new_properties &&
                out - parts_.back().out >= kLeastPart)
                parts_.push_back({out, at});
            out += c.unpacked;
            at = c.data_at + (c.kind == Lzma2Chunk::Kind::kStored ? c.unpacked : c.packed);
        }
        if (parts_.size() > 1 && total - parts_.back().out < kLeastPart) parts_.pop_back();
        if (parts_.size() < 2) parts_.clear();
    }
    if (parts_.empty()) {
        s_ = std::make_unique<State>();
        if (!s_->init(lzma2, properties, properties_length, in, in_length, total, step)) {
            s_.reset();
            return false;
        }
        return true;
    }
    s_ = open_part(0, step_);
    if (!s_) return false;
    start_ahead(1);
    return true;
}

uint64_t LzmaWindow::part_end(size_t k) const { return k + 1 < parts_.size() ? parts_[k + 1].out : total_; }

std::unique_ptr<LzmaWindow::State> LzmaWindow::open_part(size_t k, size_t step) const {
    // Each part is an LZMA2 stream of its own: its first chunk sets everything afresh.
    const size_t in_end = k + 1 < parts_.size() ? parts_[k + 1].in : in_length_;
    auto part = std::make_unique<State>();
    if (!part->init(true, &dictionary_byte_, 1, in_ + parts_[k].in, in_end - parts_[k].in,
                    part_end(k) - parts_[k].out, step))
        return nullptr;
    return part;
}

void LzmaWindow::start_ahead(size_t k) {
    auto ahead = std::make_unique<Ahead>();
    ahead->part = k;
    const uint64_t size = part_end(k) - parts_[k].out;
    const size_t step = std::max<size_t>(step_, static_cast<size_t>(std::min<uint64_t>(size, kAheadLimit)));
    Ahead* a = ahead.get();
    try {
        ahead->thread = std::thread([this, a, k, step] {
            try {
                std::unique_ptr<State> part = open_part(k, step);
                if (!part) {
                    a->failed = true;
                    return;
                }
                // As far as the window goes without moving: nothing of it has been read yet.
                const uint64_t limit = std::min<uint64_t>(part->total, part->piece_limit());
                for (uint64_t at = 0; at < limit && !a->halt.load(std::memory_order_relaxed);) {
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(kAheadPiece, limit - at));
                    const uint8_t* data = nullptr;
                    if (part->view(at, n, data) != Result::kOk) {
                        a->failed = true;
                        return;
                    }
                    at += n;
                }
                a->state = std::move(part);
            } catch (const std::bad_alloc&) {
                // The part is decoded in its turn instead, where a lack of memory is answered.
                a->failed = true;
            }
        });
    } catch (const std::system_error&) {
        return;  // no second thread: each part is decoded in its turn
    }
    ahead_ = std::move(ahead);
}

void LzmaWindow::stop_ahead() {
    if (!ahead_) return;
    ahead_->take();
    ahead_.reset();
}

void LzmaWindow::switch_to(size_t k) {
    std::unique_ptr<State> next;
    if (ahead_ && ahead_->part == k) next = ahead_->take();
    stop_ahead();
    s_.reset();
    // A part the second thread did not decode, or failed on, is decoded here, where a
    // damaged stream is met in order.
    if (!next) next = open_part(k, step_);
    s_ = std::move(next);
    part_ = k;
    if (s_ && k + 1 < parts_.size()) start_ahead(k + 1);
}

LzmaWindow::Result LzmaWindow::view(uint64_t from, size_t size, const uint8_t*& data) {
    data = nullptr;
    if (parts_.empty()) return s_ ? s_->view(from, size, data) : Result::kError;
    if (!s_ || from < earliest() || size > piece_limit() || from > total_ || size > total_ - from)
        return Result::kError;
    // The part that holds from; the parts passed over are never decoded.
    size_t k = part_;
    while (k + 1 < parts_.size() && from >= parts_[k + 1].out) k++;
    if (k != part_) {
        switch_to(k);
        if (!s_) return Result::kError;
    }
    if (from + size <= part_end(part_)) return s_->view(from - parts_[part_].out, size, data);
    // A piece across the end of a part is put together from both.
    joined_.resize(size);
    size_t got = 0;
    while (got < size) {
        const uint64_t at = from + got;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - got, part_end(part_) - at));
        const uint8_t* piece = nullptr;
        const Result r = s_->view(at - parts_[part_].out, n, piece);
        if (r != Result::kOk) return r;
        std::memcpy(joined_.data() + got, piece, n);
        got += n;
        if (got < size) {
            switch_to(part_ + 1);
            if (!s_) return Result::kError;
        }
    }
    data = joined_.data();
    return Result::kOk;
}

size_t LzmaWindow::piece_limit() const { return s_ ? step_ - kMaxMatch : 0; }

uint64_t LzmaWindow::earliest() const {
    if (!s_) return 0;
    return parts_.empty() ? s_->base : parts_[part_].out + s_->base;
}

}  // namespace rez
