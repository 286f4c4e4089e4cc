// LZMA decoding in three framings: the LZMA-alone container (13-byte header) found inside
// game entries, the raw LZMA coder of 7z folders and the LZMA2 chunk stream. Whole buffers in,
// whole buffers out; every malformed input gives false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rez {

// The common output limit of the in-memory decoders.
constexpr size_t kMaxDecodedSize = 0x20000000;

// The largest ZIP member or 7z folder decoded whole in memory (a preview, an edit, a folder
// of coders that cannot be streamed): kMaxDecodedSize. Streamed reads need no such limit.
// Tests lower it so a member "too large to decode whole" can be a small fixture.
uint64_t whole_decode_limit();
void set_whole_decode_limit_for_tests(uint64_t limit);

// True for a 13-byte LZMA-alone header we produce and accept: properties byte 0x5D or 0x08
// and a size field that is either all ones (unknown) or 1..0x7FFFFFFF.
bool is_lzma_alone_header(const uint8_t* data, size_t length);

// Decodes an LZMA-alone buffer (header included). out is emptied first.
bool lzma_decode(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t max_output);

// As above with a preview mode: partial false decodes in full (limit ignored); partial true
// stops once out holds at least limit bytes (the last step may carry it a little past) or
// the stream ends, and succeeds when at least one byte came out.
bool lzma_decode(const uint8_t* data, size_t length, std::vector<uint8_t>& out, uint64_t cap, uint64_t limit,
                 bool partial);

// The first limit bytes of an LZMA-alone frame's output (fewer when the frame holds fewer),
// for a preview: decoding stops there whatever size the frame states. input_cut says data
// is only the head of the frame, so input that ends inside a step ends the output before
// that step instead of failing. complete tells whether out holds the frame's whole output.
// False for a frame that gives no byte.
bool lzma_decode_head(const uint8_t* data, size_t length, std::vector<uint8_t>& out, uint64_t limit,
                      bool input_cut, bool& complete);

// The decoded bytes when in carries an LZMA-alone header, else a plain copy of in.
bool decompress_if_lzma(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t max_output);

// The 7z LZMA coder: properties[0] is the lc/lp/pb byte; known_size 0 means unknown.
bool lzma_decode_raw(const uint8_t* properties, const uint8_t* data, size_t length, uint64_t known_size,
                     std::vector<uint8_t>& out, size_t max_output);

// An LZMA2 stream; the output is limited to kMaxDecodedSize. out is emptied first.
bool lzma2_decode(const uint8_t* data, size_t length, std::vector<uint8_t>& out);
// The same, with the expected output size (0 = unknown) used only to size the first
// allocation; it is trusted no further than the input could plausibly produce.
bool lzma2_decode(const uint8_t* data, size_t length, std::vector<uint8_t>& out, uint64_t size_hint);
// The same, ending successfully once the output holds stop_at bytes: a stream that goes on
// past the size its container states is decoded no further than that size.
bool lzma2_decode(const uint8_t* data, size_t length, std::vector<uint8_t>& out, uint64_t size_hint,
                  size_t stop_at);

}  // namespace rez
