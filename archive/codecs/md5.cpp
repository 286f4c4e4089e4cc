/*
 * Computes the MD5 digest of a byte stream fed in pieces: update gathers input into 64-byte
 * blocks, compressing each whole block into the four-word state and holding any remainder in
 * buffer_, and hex pads a copy of that state and returns the digest as 32 uppercase hex digits.
 * The digest depends only on the joined input, not on how calls split it.
 */
#include <algorithm>
#include <cstring>

#include "archive/codecs/crypto.h"

namespace rez {
namespace {

// MD5's 64 additive constants, indexed by step number in the order md5_block applies them.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Every rotation used lies between 4 and 23, so neither shift reaches the type's width of 32.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// One step of each round: the round's function of b, c and d, then the rotation. Written
// out step by step (not looped over a table of indices), so that every shift and word is a
// constant: the digest then keeps pace with the disk as extraction checks it. The word and
// the constant are added first, as they do not wait for the step before; the second round's
// function is the sum of two parts that share no bit, which the processor takes side by side.
inline void step_f(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    // d ^ (b & (c ^ d)) takes c's bit where b has a one and d's bit elsewhere, the first round's
    // selection, in one operation fewer than (b & c) | (~b & d).
    a = b + rotl((a + x + t) + (d ^ (b & (c ^ d))), s);
}
inline void step_g(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    a = b + rotl((a + x + t) + (c & ~d) + (b & d), s);
}
inline void step_h(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    a = b + rotl((a + x + t) + (b ^ c ^ d), s);
}
inline void step_i(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    a = b + rotl((a + x + t) + (c ^ (b | ~d)), s);
}

// Compresses one 64-byte block into state in place; the block needs no alignment, as its bytes are
// copied out first.
void md5_block(uint32_t state[4], const uint8_t* block) {
    // The block's little-endian words, as every processor Windows runs on holds them.
    uint32_t m[16];
    std::memcpy(m, block, sizeof m);
    // Each step writes the register that the step four later writes again, so a, d, c and b take
    // turns in the first slot.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    step_f(a, b, c, d, m[0], kSines[0], 7);
    step_f(d, a, b, c, m[1], kSines[1], 12);
    step_f(c, d, a, b, m[2], kSines[2], 17);
    step_f(b, c, d, a, m[3], kSines[3], 22);
    step_f(a, b, c, d, m[4], kSines[4], 7);
    step_f(d, a, b, c, m[5], kSines[5], 12);
    step_f(c, d, a, b, m[6], kSines[6], 17);
    step_f(b, c, d, a, m[7], kSines[7], 22);
    step_f(a, b, c, d, m[8], kSines[8], 7);
    step_f(d, a, b, c, m[9], kSines[9], 12);
    step_f(c, d, a, b, m[10], kSines[10], 17);
    step_f(b, c, d, a, m[11], kSines[11], 22);
    step_f(a, b, c, d, m[12], kSines[12], 7);
    step_f(d, a, b, c, m[13], kSines[13], 12);
    step_f(c, d, a, b, m[14], kSines[14], 17);
    step_f(b, c, d, a, m[15], kSines[15], 22);
    // The second round takes the words from 1 in strides of 5 modulo 16: 1, 6, 11, 0 and so on.
    step_g(a, b, c, d, m[1], kSines[16], 5);
    step_g(d, a, b, c, m[6], kSines[17], 9);
    step_g(c, d, a, b, m[11], kSines[18], 14);
    step_g(b, c, d, a, m[0], kSines[19], 20);
    step_g(a, b, c, d, m[5], kSines[20], 5);
    step_g(d, a, b, c, m[10], kSines[21], 9);
    step_g(c, d, a, b, m[15], kSines[22], 14);
    step_g(b, c, d, a, m[4], kSines[23], 20);
    step_g(a, b, c, d, m[9], kSines[24], 5);
    step_g(d, a, b, c, m[14], kSines[25], 9);
    step_g(c, d, a, b, m[3], kSines[26], 14);
    step_g(b, c, d, a, m[8], kSines[27], 20);
    step_g(a, b, c, d, m[13], kSines[28], 5);
    step_g(d, a, b, c, m[2], kSines[29], 9);
    step_g(c, d, a, b, m[7], kSines[30], 14);
    step_g(b, c, d, a, m[12], kSines[31], 20);
    // The third round starts at word 5 with stride 3 (5, 8, 11, 14, 1); the fourth starts at 0
    // with stride 7 (0, 7, 14, 5).
    step_h(a, b, c, d, m[5], kSines[32], 4);
    step_h(d, a, b, c, m[8], kSines[33], 11);
    step_h(c, d, a, b, m[11], kSines[34], 16);
    step_h(b, c, d, a, m[14], kSines[35], 23);
    step_h(a, b, c, d, m[1], kSines[36], 4);
    step_h(d, a, b, c, m[4], kSines[37], 11);
    step_h(c, d, a, b, m[7], kSines[38], 16);
    step_h(b, c, d, a, m[10], kSines[39], 23);
    step_h(a, b, c, d, m[13], kSines[40], 4);
    step_h(d, a, b, c, m[0], kSines[41], 11);
    step_h(c, d, a, b, m[3], kSines[42], 16);
    step_h(b, c, d, a, m[6], kSines[43], 23);
    step_h(a, b, c, d, m[9], kSines[44], 4);
    step_h(d, a, b, c, m[12], kSines[45], 11);
    step_h(c, d, a, b, m[15], kSines[46], 16);
    step_h(b, c, d, a, m[2], kSines[47], 23);
    step_i(a, b, c, d, m[0], kSines[48], 6);
    step_i(d, a, b, c, m[7], kSines[49], 10);
    step_i(c, d, a, b, m[14], kSines[50], 15);
    step_i(b, c, d, a, m[5], kSines[51], 21);
    step_i(a, b, c, d, m[12], kSines[52], 6);
    step_i(d, a, b, c, m[3], kSines[53], 10);
    step_i(c, d, a, b, m[10], kSines[54], 15);
    step_i(b, c, d, a, m[1], kSines[55], 21);
    step_i(a, b, c, d, m[8], kSines[56], 6);
    step_i(d, a, b, c, m[15], kSines[57], 10);
    step_i(c, d, a, b, m[6], kSines[58], 15);
    step_i(b, c, d, a, m[13], kSines[59], 21);
    step_i(a, b, c, d, m[4], kSines[60], 6);
    step_i(d, a, b, c, m[11], kSines[61], 10);
    step_i(c, d, a, b, m[2], kSines[62], 15);
    step_i(b, c, d, a, m[9], kSines[63], 21);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// length_ counts every byte passed in, including those only buffered, for the bit length hex
// appends.
void Md5::update(const uint8_t* data, size_t length) {
    length_ += length;
    // A partial block from an earlier call is completed first; if the new bytes still leave it
    // short, they are only stored. With 60 buffered and 10 new, 4 complete the block and 6 go on
    // below.
    if (buffered_) {
        const size_t take = std::min(length, sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
        if (buffered_ < sizeof buffer_) return;
        md5_block(state_, buffer_);
        buffered_ = 0;
    }
    // Whole blocks are read straight from the caller's bytes: with 150 left, 128 go through
    // md5_block and 22 wait in buffer_.
    const size_t whole = length - length % 64;
    for (size_t i = 0; i < whole; i += 64) md5_block(state_, data + i);
    buffered_ = length - whole;
    if (buffered_) std::memcpy(buffer_, data + whole, buffered_);
}

// Pads and finishes a copy of the state, so the object is unchanged and later update calls
// continue the same stream.
std::string Md5::hex() {
    // Tail, the 0x80 marker and the bit length fill one or two final blocks.
    uint8_t tail[128] = {};
    const size_t rest = buffered_;
    if (rest) std::memcpy(tail, buffer_, rest);
    tail[rest] = 0x80;
    // The marker and the 8-byte length fit after up to 55 tail bytes; with rest 56 the marker sits
    // at 56 and the length moves to bytes 120 to 127.
    const size_t tail_len = (rest < 56) ? 64 : 128;
    // The count of bits, written low byte first into the last eight bytes.
    const uint64_t bits = length_ * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    uint32_t state[4] = {state_[0], state_[1], state_[2], state_[3]};
    for (size_t i = 0; i < tail_len; i += 64) md5_block(state, tail + i);

    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(32);
    // Each state word gives its bytes low byte first, so the 16 digest bytes read as 32 uppercase
    // hex digits.
    for (uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    return out;
}

}  // namespace rez
