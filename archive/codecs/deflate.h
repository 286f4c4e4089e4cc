// Raw Deflate (RFC 1951) decoder: whole in-memory buffers, a sink fed as the output comes, or
// a window read piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rez {

// Decodes the whole stream into out (emptied first). Fails, leaving out empty, on any
// malformed input, on input that ends early, or when the output would exceed max_output.
// Bytes after the final block are ignored.
bool inflate(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t max_output);

// Receives decoded bytes in order; false stops decoding (inflate_to then fails).
using InflateSink = std::function<bool(const uint8_t* data, size_t length)>;

// The same decoding through a bounded window: output goes to sink in pieces of about
// `piece` bytes (at least 64 KiB), so a large stream never needs its whole output in memory.
// produced is the total handed over. On failure the sink may already hold part of the
// output; the caller discards it.
bool inflate_to(const uint8_t* data, size_t length, size_t max_output, const InflateSink& sink,
                uint64_t& produced, size_t piece = size_t{1} << 20);

// A Deflate stream of known size read through a window, as LzmaWindow reads LZMA: the buffer
// holds the 32 KiB a distance reaches back and one step of output, never the whole output.
// A 7z folder of the Deflate coder is read this way, file after file.
class InflateWindow {
public:
    // The least step: smaller ones are raised to it.
    static constexpr size_t kMinStep = 1024;
    // The longest match: a symbol begun before a pause may end this far past it.
    static constexpr size_t kLongestMatch = 258;

    InflateWindow();
    ~InflateWindow();
    InflateWindow(const InflateWindow&) = delete;
    InflateWindow& operator=(const InflateWindow&) = delete;

    // total is the stream's stated output (at least 1); in must stay valid while the window is
    // used. step is the output decoded between two moves of the window.
    bool start(const uint8_t* in, size_t in_length, uint64_t total, size_t step);
    // The output bytes [from, from + size) as one piece, valid until the next call; size at
    // most piece_limit(), from not before earliest(). False on a malformed stream, one that
    // ends before its stated size or makes more, or bytes that lie before the window.
    bool view(uint64_t from, size_t size, const uint8_t*& data);
    size_t piece_limit() const;
    uint64_t earliest() const;
    // The bytes the window's buffer holds: its history, a step and a match, whatever the total.
    size_t held() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace rez
