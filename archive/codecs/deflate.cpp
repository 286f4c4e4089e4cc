// Table-driven Deflate decoder: one table lookup per symbol (two for codes longer than the
// main table), a 64-bit bit buffer refilled eight bytes at a time, and match copies in
// 8-byte steps where the distance allows.
#include "archive/codecs/deflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace rez {
namespace {

// Table entry: bits 0-7 = bits to consume, bits 8-11 = extra bits (or subtable bits),
// bits 12-15 = kind, bits 16-31 = value. Kind 0 means "no code here": decoding fails.
constexpr uint32_t kLiteral = 0x8000;
constexpr uint32_t kLength = 0x4000;  // also "distance" in the distance table
constexpr uint32_t kEndOfBlock = 0x2000;
constexpr uint32_t kSubtable = 0x1000;
constexpr uint32_t kKindMask = 0xF000;

constexpr int kMaxCodeBits = 15;
constexpr int kLitBits = 11;
constexpr int kDistBits = 8;
constexpr int kCodeLenBits = 7;
// Main table plus one subtable of 2^(15 - main bits) entries per code longer than the main table.
constexpr size_t kLitTableSize = (1u << kLitBits) + 288u * (1u << (kMaxCodeBits - kLitBits));
constexpr size_t kDistTableSize = (1u << kDistBits) + 32u * (1u << (kMaxCodeBits - kDistBits));
constexpr size_t kCodeLenTableSize = 1u << kCodeLenBits;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t litlen_entry(int sym) {
    if (sym < 256) return (static_cast<uint32_t>(sym) << 16) | kLiteral;
    if (sym == 256) return kEndOfBlock;
    if (sym <= 285)
        return (static_cast<uint32_t>(kLengthBase[sym - 257]) << 16) | kLength |
               (static_cast<uint32_t>(kLengthExtra[sym - 257]) << 8);
    return 0;  // 286 and 287 exist in the fixed code but mean nothing
}
uint32_t dist_entry(int sym) {
    if (sym < 30)
        return (static_cast<uint32_t>(kDistBase[sym]) << 16) | kLength |
               (static_cast<uint32_t>(kDistExtra[sym]) << 8);
    return 0;  // 30 and 31 of the fixed code
}
uint32_t codelen_entry(int sym) { return (static_cast<uint32_t>(sym) << 16) | kLiteral; }

enum class Completeness { kRequired, kMayBeIncomplete };

// Builds a lookup table for canonical code lengths. Fails on an over-subscribed set, and on
// an incomplete one unless allowed. Unused slots stay 0 so a bit pattern that matches no code
// fails where it is met.
bool build_table(const uint8_t* lens, int count, int table_bits, Completeness rule, uint32_t (*entry_of)(int),
                 uint32_t* table, size_t table_size) {
    int per_length[kMaxCodeBits + 1] = {};
    for (int s = 0; s < count; ++s) per_length[lens[s]]++;
    per_length[0] = 0;
    int left = 1;
    int max_len = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - per_length[len];
        if (left < 0) return false;
        if (per_length[len]) max_len = len;
    }
    if (left > 0 && rule == Completeness::kRequired) return false;

    uint32_t next_code[kMaxCodeBits + 2] = {};
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        code = (code + per_length[len - 1]) << 1;
        next_code[len] = code;
    }
    // per_length[0] was zeroed, so next_code[1] == 0 as the canonical rule wants.

    const size_t main_size = size_t{1} << table_bits;
    std::fill(table, table + table_size, 0u);
    const int sub_bits = std::max(0, max_len - table_bits);
    size_t next_sub = main_size;

    for (int s = 0; s < count; ++s) {
        int len = lens[s];
        if (!len) continue;
        uint32_t c = next_code[len]++;
        uint32_t rev = 0;  // Deflate sends codes high bit first; the bit buffer is low bit first
        for (int i = 0; i < len; ++i) rev |= ((c >> i) & 1u) << (len - 1 - i);
        uint32_t entry = entry_of(s);
        if (len <= table_bits) {
            for (size_t i = rev; i < main_size; i += size_t{1} << len)
                table[i] = entry | static_cast<uint32_t>(len);
            continue;
        }
        size_t prefix = rev & (main_size - 1);
        if ((table[prefix] & kKindMask) != kSubtable) {
            if (next_sub + (size_t{1} << sub_bits) > table_size) return false;
            table[prefix] = (static_cast<uint32_t>(next_sub) << 16) | kSubtable |
                            (static_cast<uint32_t>(sub_bits) << 8) | static_cast<uint32_t>(table_bits);
            next_sub += size_t{1} << sub_bits;
        }
        size_t start = table[prefix] >> 16;
        int rest = len - table_bits;
        for (size_t i = rev >> table_bits; i < (size_t{1} << sub_bits); i += size_t{1} << rest)
            table[start + i] = entry | static_cast<uint32_t>(rest);
    }
    return true;
}

struct FixedTables {
    uint32_t lit[kLitTableSize];
    uint32_t dist[kDistTableSize];
    FixedTables() {
        uint8_t lens[288];
        std::fill(lens, lens + 144, 8);
        std::fill(lens + 144, lens + 256, 9);
        std::fill(lens + 256, lens + 280, 7);
        std::fill(lens + 280, lens + 288, 8);
        build_table(lens, 288, kLitBits, Completeness::kRequired, litlen_entry, lit, kLitTableSize);
        uint8_t dl[32];
        std::fill(dl, dl + 32, 5);
        build_table(dl, 32, kDistBits, Completeness::kRequired, dist_entry, dist, kDistTableSize);
    }
};

const FixedTables& fixed_tables() {
    static const FixedTables* tables = new FixedTables();  // built once, kept for the process
    return *tables;
}

// How a part of the decoding ended: at the end of a block, at the output position it was to
// pause at (a window read resumes it there), or on a fault.
enum class Step { kEnd, kPaused, kFailed };

struct Inflater {
    const uint8_t* in;
    size_t in_len;
    size_t pos = 0;
    uint64_t bits = 0;
    int count = 0;  // valid bits in `bits`; negative once a read ran past the input

    std::vector<uint8_t>& out;
    size_t op = 0;        // bytes produced (held in out)
    size_t limit;         // max_output
    size_t capacity = 0;  // usable bytes of out (out.size() keeps kSlack more for wide copies)
    static constexpr size_t kSlack = 16;

    // Windowed mode (sink set): out is a fixed window; once full, its bytes go to the sink and
    // only the last kHistory stay, which is as far back as a distance reaches. dropped counts
    // the bytes slid out, so dropped + op is the output so far; kept is how many bytes at the
    // front of the window the sink already has.
    static constexpr size_t kHistory = 32768;
    const InflateSink* sink = nullptr;
    size_t window = 0;  // kHistory plus the new bytes gathered per piece
    size_t dropped = 0;
    size_t kept = 0;

    // Pulled mode (InflateWindow): out is a window the caller moves; decoding pauses at the
    // first symbol that ends at or past stop_at, and the buffer never grows.
    bool pulled = false;
    size_t stop_at = SIZE_MAX;

    // Where the decoding stands between two calls of resume().
    enum class Block { kNone, kStored, kHuffman };
    Block block = Block::kNone;
    bool final_block = false;
    bool finished = false;
    size_t stored_left = 0;
    const uint32_t* lit = nullptr;
    const uint32_t* dist = nullptr;
    std::vector<uint32_t> dyn;  // dynamic tables, allocated on the first dynamic block

    Inflater(const uint8_t* d, size_t n, std::vector<uint8_t>& o, size_t max)
        : in(d), in_len(n), out(o), limit(max) {}

    size_t limit_left() const { return limit - dropped; }  // of op, counted from the window start

    bool hand_over(size_t end) {
        const bool ok = end == kept || (*sink)(out.data() + kept, end - kept);
        kept = end;
        return ok;
    }

    void refill() {
        if (count < 0) return;
        if (in_len - pos >= 8) {
            uint64_t word;
            std::memcpy(&word, in + pos, 8);
            bits |= word << count;
            pos += static_cast<size_t>((63 - count) >> 3);
            count |= 56;
            return;
        }
        while (count <= 56 && pos < in_len) {
            bits |= static_cast<uint64_t>(in[pos++]) << count;
            count += 8;
        }
    }
    void drop(int n) {
        bits >>= n;
        count -= n;
    }
    uint32_t take(int n) {  // n <= 32, after a refill
        uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
        drop(n);
        return v;
    }
    bool overrun() const { return count < 0; }

    // Grows the buffer (doubling, never beyond the limit) so that `need` more bytes fit when
    // the limit allows it; in windowed mode slides the window instead. False when the sink
    // refused a piece.
    bool grow_for(size_t need) {
        if (pulled || capacity - op >= need || capacity == limit_left()) return true;
        if (sink) {
            if (op > kHistory) {
                if (!hand_over(op)) return false;
                std::memmove(out.data(), out.data() + op - kHistory, kHistory);
                dropped += op - kHistory;
                op = kept = kHistory;
            }
            capacity = std::min(window, limit_left());
            return true;
        }
        size_t want = std::max({capacity * 2, op + need, size_t{65536}, std::min(in_len, limit / 4) * 4});
        want = std::min(want, limit);
        out.resize(want + kSlack);
        capacity = want;
        return true;
    }

    bool stored_header() {
        drop(count & 7);
        pos -= static_cast<size_t>(count >> 3);  // give back whole unread bytes
        bits = 0;
        count = 0;
        if (in_len - pos < 4) return false;
        uint32_t len = in[pos] | (in[pos + 1] << 8);
        uint32_t nlen = in[pos + 2] | (in[pos + 3] << 8);
        pos += 4;
        if ((len ^ 0xFFFF) != nlen) return false;
        if (in_len - pos < len) return false;
        if (len > limit_left() - op) return false;
        stored_left = len;
        return true;
    }

    // The stored block's bytes, all of them or up to stop_at.
    Step stored_bytes() {
        while (stored_left > 0) {
            if (op >= stop_at) return Step::kPaused;
            const size_t n = std::min(stored_left, stop_at - op);
            if (!grow_for(n) || n > capacity - op) return Step::kFailed;
            std::memcpy(out.data() + op, in + pos, n);
            op += n;
            pos += n;
            stored_left -= n;
        }
        return Step::kEnd;
    }

    bool dynamic_tables(uint32_t* lit_table, uint32_t* dist_table) {
        refill();
        int hlit = static_cast<int>(take(5)) + 257;
        int hdist = static_cast<int>(take(5)) + 1;
        int hclen = static_cast<int>(take(4)) + 4;
        if (hlit > 286 || hdist > 30) return false;
        uint8_t cl_lens[19] = {};
        for (int i = 0; i < hclen; ++i) {
            refill();
            cl_lens[kCodeLenOrder[i]] = static_cast<uint8_t>(take(3));
        }
        if (overrun()) return false;
        uint32_t cl_table[kCodeLenTableSize];
        if (!build_table(cl_lens, 19, kCodeLenBits, Completeness::kRequired, codelen_entry, cl_table,
                         kCodeLenTableSize))
            return false;

        uint8_t lens[286 + 30] = {};
        const int total = hlit + hdist;
        for (int n = 0; n < total;) {
            refill();
            uint32_t e = cl_table[bits & ((1u << kCodeLenBits) - 1)];
            if (!(e & kKindMask)) return false;
            drop(static_cast<int>(e & 0xFF));
            if (overrun()) return false;
            int sym = static_cast<int>(e >> 16);
            if (sym < 16) {
                lens[n++] = static_cast<uint8_t>(sym);
                continue;
            }
            int repeat;
            uint8_t value = 0;
            if (sym == 16) {
                if (n == 0) return false;
                value = lens[n - 1];
                repeat = 3 + static_cast<int>(take(2));
            } else if (sym == 17) {
                repeat = 3 + static_cast<int>(take(3));
            } else {
                repeat = 11 + static_cast<int>(take(7));
            }
            if (repeat > total - n) return false;
            std::fill(lens + n, lens + n + repeat, value);
            n += repeat;
        }
        if (overrun()) return false;
        if (!build_table(lens, hlit, kLitBits, Completeness::kRequired, litlen_entry, lit_table, kLitTableSize))
            return false;
        return build_table(lens + hlit, hdist, kDistBits, Completeness::kMayBeIncomplete, dist_entry, dist_table,
                           kDistTableSize);
    }

    Step huffman_block() {
        constexpr uint64_t lit_mask = (1u << kLitBits) - 1;
        constexpr uint64_t dist_mask = (1u << kDistBits) - 1;
        uint8_t* base = out.data();
        for (;;) {
            if (op >= stop_at) return Step::kPaused;
            if (capacity - op < 258 && capacity < limit_left()) {
                // at the limit, the checks below refuse what does not fit
                if (!grow_for(258)) return Step::kFailed;
                base = out.data();
            }
            refill();
            uint32_t e = lit[bits & lit_mask];
            if ((e & kKindMask) == kSubtable) {
                drop(kLitBits);
                e = lit[(e >> 16) + (bits & ((uint64_t{1} << ((e >> 8) & 0xF)) - 1))];
            }
            if (!(e & kKindMask)) return Step::kFailed;
            drop(static_cast<int>(e & 0xFF));
            if (e & kLiteral) {
                if (overrun() || op >= capacity) return Step::kFailed;
                base[op++] = static_cast<uint8_t>(e >> 16);
                continue;
            }
            if (e & kEndOfBlock) return overrun() ? Step::kFailed : Step::kEnd;
            size_t length = (e >> 16) + take(static_cast<int>((e >> 8) & 0xF));

            uint32_t d = dist[bits & dist_mask];
            if ((d & kKindMask) == kSubtable) {
                drop(kDistBits);
                d = dist[(d >> 16) + (bits & ((uint64_t{1} << ((d >> 8) & 0xF)) - 1))];
            }
            if (!(d & kKindMask)) return Step::kFailed;
            drop(static_cast<int>(d & 0xFF));
            size_t distance = (d >> 16) + take(static_cast<int>((d >> 8) & 0xF));
            if (overrun()) return Step::kFailed;
            if (distance > op || length > capacity - op) return Step::kFailed;

            uint8_t* dst = base + op;
            const uint8_t* src = dst - distance;
            if (distance >= 8) {
                // out keeps kSlack bytes past capacity, so the last step may run over by up to 7
                for (size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
            } else if (distance == 1) {
                std::memset(dst, src[0], length);
            } else {
                for (size_t i = 0; i < length; ++i) dst[i] = src[i];
            }
            op += length;
        }
    }

    // Reads the next block's header and tables.
    bool next_block() {
        refill();
        const uint32_t head = take(3);
        if (overrun()) return false;
        final_block = head & 1;
        switch (head >> 1) {
            case 0:
                block = Block::kStored;
                return stored_header();
            case 1:
                block = Block::kHuffman;
                lit = fixed_tables().lit;
                dist = fixed_tables().dist;
                return true;
            case 2: {
                block = Block::kHuffman;
                if (dyn.empty()) dyn.resize(kLitTableSize + kDistTableSize);
                uint32_t* dyn_lit = dyn.data();
                uint32_t* dyn_dist = dyn_lit + kLitTableSize;
                lit = dyn_lit;
                dist = dyn_dist;
                return dynamic_tables(dyn_lit, dyn_dist);
            }
            default:
                return false;
        }
    }

    // Decodes on from where the last call stopped: to the end of the final block, or until
    // the output reaches stop_at (kPaused).
    Step resume() {
        while (!finished) {
            if (block == Block::kNone && !next_block()) return Step::kFailed;
            const Step s = block == Block::kStored ? stored_bytes() : huffman_block();
            if (s != Step::kEnd) return s;
            block = Block::kNone;
            finished = final_block;
        }
        return Step::kEnd;
    }

    bool run() { return resume() == Step::kEnd; }
};

}  // namespace

bool inflate_to(const uint8_t* data, size_t length, size_t max_output, const InflateSink& sink,
                uint64_t& produced, size_t piece) {
    produced = 0;
    if (!data) length = 0;
    try {
        std::vector<uint8_t> window;
        Inflater inf(data, length, window, max_output);
        inf.sink = &sink;
        // A stored block (up to 65535 bytes) must fit beside the history in one go.
        inf.window = Inflater::kHistory + std::max<size_t>(piece, 65536);
        window.resize(inf.window + Inflater::kSlack);
        inf.capacity = std::min(inf.window, max_output);
        if (!inf.run() || !inf.hand_over(inf.op)) return false;
        produced = inf.dropped + inf.op;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool inflate(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t max_output) {
    out.clear();
    if (!data) length = 0;
    try {
        Inflater inf(data, length, out, max_output);
        if (!inf.run()) {
            out.clear();
            return false;
        }
        out.resize(inf.op);
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
}

struct InflateWindow::State {
    std::vector<uint8_t> buf;
    Inflater inflater;
    size_t keep = Inflater::kHistory;  // bytes kept behind the output when the window moves
    size_t step = 0;
    size_t cap = 0;  // window bytes the output runs into; buf has a match and the slack more
    uint64_t base = 0;  // stream position of buf[0]
    uint64_t total = 0;

    State(const uint8_t* in, size_t in_length) : inflater(in, in_length, buf, SIZE_MAX) {}

    uint64_t decoded() const { return base + inflater.op; }
    uint64_t room_end() const { return total - base <= cap ? total : base + cap; }

    // Moves the window so it begins at lo or the history behind the output, whichever is
    // earlier (never backwards). False when that frees nothing.
    bool move(uint64_t lo) {
        const uint64_t behind = decoded() > keep ? decoded() - keep : 0;
        const uint64_t to = std::max(base, std::min(lo, behind));
        if (to == base) return false;
        const size_t shift = static_cast<size_t>(to - base);
        std::memmove(buf.data(), buf.data() + shift, inflater.op - shift);
        inflater.op -= shift;
        base = to;
        return true;
    }
};

InflateWindow::InflateWindow() = default;
InflateWindow::~InflateWindow() = default;

bool InflateWindow::start(const uint8_t* in, size_t in_length, uint64_t total, size_t step) {
    s_.reset();
    if (!in || total == 0) return false;
    try {
        s_ = std::make_unique<State>(in, in_length);
        State& s = *s_;
        s.total = total;
        s.step = std::max<size_t>(step, kMinStep);
        s.cap = static_cast<size_t>(std::min<uint64_t>(uint64_t{s.keep} + s.step, total));
        // A symbol begun before the pause may write one longest match past it; wide match
        // copies run a few bytes further.
        s.buf.resize(s.cap + kLongestMatch + Inflater::kSlack);
        Inflater& inf = s.inflater;
        inf.pulled = true;
        inf.capacity = s.cap + kLongestMatch;
        return true;
    } catch (const std::bad_alloc&) {
        s_.reset();
        return false;
    }
}

bool InflateWindow::view(uint64_t from, size_t size, const uint8_t*& data) {
    data = nullptr;
    if (!s_ || from < s_->base || size > piece_limit() || from > s_->total || size > s_->total - from) return false;
    State& s = *s_;
    const uint64_t target = from + size;
    try {
        while (s.decoded() < target) {
            if (s.decoded() >= s.room_end() && !s.move(from)) return false;
            s.inflater.stop_at = static_cast<size_t>(std::min(target, s.room_end()) - s.base);
            const Step step = s.inflater.resume();
            // A stream that makes more than its stated size, or ends before it, is damage.
            if (step == Step::kFailed || s.decoded() > s.total) return false;
            if (step == Step::kEnd && s.decoded() < target) return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    data = s.buf.data() + (from - s.base);
    return true;
}

size_t InflateWindow::piece_limit() const { return s_ ? s_->step : 0; }

uint64_t InflateWindow::earliest() const { return s_ ? s_->base : 0; }

size_t InflateWindow::held() const { return s_ ? s_->buf.size() : 0; }

}  // namespace rez
