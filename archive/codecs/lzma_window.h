// An LZMA or LZMA2 stream of known size decoded through a window: the buffer holds the
// stream's dictionary and the bytes asked for, not the whole output. Whole-archive
// extraction reads a large solid 7z folder this way, file after file, from one reused buffer
// instead of fresh memory the size of the folder.
//
// An LZMA2 stream that starts afresh part way (a chunk that resets the dictionary, the state
// and the properties, as encoders that work in blocks write) is decoded in those parts: while
// the caller's part is decoded and read, a second thread decodes the next part into a window
// of its own, up to kAheadLimit bytes of it, and that window becomes the caller's when the
// reading reaches it. What it holds stays bounded by two windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rez {

class LzmaWindow {
public:
    enum class Result {
        kOk,
        kError,         // malformed stream, or the bytes asked for lie before the window
        // The stream does not fit the window (a distance reaches past the stated dictionary,
        // or an LZMA2 chunk runs past the stated total): decode it whole instead.
        kBeyondWindow,
    };

    LzmaWindow();
    ~LzmaWindow();
    LzmaWindow(const LzmaWindow&) = delete;
    LzmaWindow& operator=(const LzmaWindow&) = delete;

    // lzma2 false: the raw LZMA coder of 7z with its 5 properties bytes; true: an LZMA2 stream
    // with its 1 properties byte. total is the stream's output size (at least 1); in must stay
    // valid while the window is used. step is the output decoded between two moves of the
    // window; the buffer holds at most the dictionary plus step (never more than total).
    // False on malformed properties or input shorter than a stream can be.
    bool start(bool lzma2, const uint8_t* properties, size_t properties_length, const uint8_t* in, size_t in_length,
               uint64_t total, size_t step);

    // The output bytes [from, from + size) as one piece, valid until the next call. size is at
    // most piece_limit() and from + size at most total. Bytes are asked for in stream order:
    // from is not before the first byte the window still holds (earliest()).
    Result view(uint64_t from, size_t size, const uint8_t*& data);

    size_t piece_limit() const;
    uint64_t earliest() const;

    // The most output a part decoded ahead holds before the reading reaches it, and the least
    // output a part must have to be decoded on its own.
    static constexpr size_t kAheadLimit = size_t{64} << 20;
    static constexpr size_t kLeastPart = size_t{1} << 20;

private:
    struct State;
    struct Ahead;
    struct Part {
        uint64_t out = 0;  // where the part begins in the output
        size_t in = 0;     // and in the input
    };
    std::unique_ptr<State> open_part(size_t k, size_t step) const;
    void switch_to(size_t k);
    void stop_ahead();
    void start_ahead(size_t k);
    uint64_t part_end(size_t k) const;

    std::unique_ptr<State> s_;  // the part being read (the whole stream when it has one)
    std::unique_ptr<Ahead> ahead_;
    std::vector<Part> parts_;  // empty: one stream, not decoded in parts
    size_t part_ = 0;
    bool lzma2_ = false;
    uint8_t dictionary_byte_ = 0;
    const uint8_t* in_ = nullptr;
    size_t in_length_ = 0;
    uint64_t total_ = 0;
    size_t step_ = 0;
    std::vector<uint8_t> joined_;  // a piece that crosses from one part into the next
};

}  // namespace rez
