// Copyright (c) Kurmo Rivex developers.
#include "foundation/MD5.h"

#include <cstring>

namespace {

// Computes an MD5 digest piece by piece over a context the caller owns. The order is fn_v_MD5Init,
// then fn_v_MD5Update as often as needed, then fn_v_MD5Final. Update collects input in the 64-byte
// buffer and hands full blocks to fn_v_MD5Transform, which folds them into four state words
// through four rounds of sixteen Steps, one mixing function per round. Final sends its padding
// through Update as well, so the bit count and buffer position in the context must be right at
// that point.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
// Picks bit by bit: x where z has a 1, y where z has a 0.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
// n must be 1 to 31, as a shift by 32 is undefined for a 32-bit value. The rounds use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The mixing function is a template argument, so it is fixed at compile time. The additions are
// meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
    a += Fn(b, c, d) + x + ac;
    a = Rotl(a, s) + b;
}

// Writes the low byte first whatever the host's byte order: 0x67452301 becomes 01 23 45 67. len
// counts bytes and must be a multiple of 4.
void fn_v_Encode(unsigned char* out, const uint32_t* in, unsigned len) {
    for (unsigned i = 0, j = 0; j < len; ++i, j += 4) {
        out[j] = static_cast<unsigned char>(in[i]);
        out[j + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[j + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[j + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

}  // namespace

// The buffer needs no clearing, because a zero count marks it as holding no input yet.
void fn_v_MD5Init(MD5_CTX& context) {
    context.count[0] = context.count[1] = 0;
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
}

void fn_v_MD5Update(MD5_CTX& context, const unsigned char* input, uint32_t length) {
    // The bit count also gives the fill level of the buffer: after 70 bytes it is 560, and 560 >>
    // 3 is 70, of which & 0x3F leaves 6 bytes waiting.
    uint32_t index = (context.count[0] >> 3) & 0x3F;
    // A sum smaller than what was added means the low word wrapped, so one is carried. The next
    // line adds the top three bits of length, which length << 3 pushes out.
    if ((context.count[0] += length << 3) < (length << 3)) context.count[1]++;
    context.count[1] += length >> 29;
    uint32_t partLen = 64 - index;
    uint32_t i = 0;
    if (length >= partLen) {
        std::memcpy(&context.buffer[index], input, partLen);
        fn_v_MD5Transform(context.state, context.buffer);
        // Whole blocks are hashed straight from the input. With 10 bytes buffered and length 200,
        // 54 bytes fill the buffer, blocks follow at 54 and 118, and the last 18 bytes are kept.
        for (i = partLen; i + 63 < length; i += 64) fn_v_MD5Transform(context.state, &input[i]);
        index = 0;
    }
    // With length 0 neither copy runs, so input is not read.
    if (length > i) std::memcpy(&context.buffer[index], &input[i], length - i);
}

void fn_v_MD5Final(unsigned char digest[16], MD5_CTX& context) {
    static const unsigned char padding[64] = {0x80};
    unsigned char bits[8];
    // The bit count has to be saved before the padding, because the Update calls below add to it.
    fn_v_Encode(bits, context.count, 8);
    uint32_t index = (context.count[0] >> 3) & 0x3f;
    // Pads to 56 modulo 64, leaving 8 bytes for the bit count. At least the 0x80 byte is added:
    // index 3 gives 53, index 55 gives 1, and index 56 gives 64, the full padding array.
    uint32_t padLen = (index < 56) ? (56 - index) : (120 - index);
    fn_v_MD5Update(context, padding, padLen);
    fn_v_MD5Update(context, bits, 8);
    fn_v_Encode(digest, context.state, 16);
    // Wipes the state too, so the context needs fn_v_MD5Init before it is used again.
    std::memset(&context, 0, sizeof(context));
}

void fn_v_MD5Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
    // Builds the words low byte first from single bytes, so neither host byte order nor the
    // alignment of block matters.
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;

    // clang-format off
    Step<F>(a, b, c, d, x[ 0],  7, 0xd76aa478); Step<F>(d, a, b, c, x[ 1], 12, 0xe8c7b756);
    Step<F>(c, d, a, b, x[ 2], 17, 0x242070db); Step<F>(b, c, d, a, x[ 3], 22, 0xc1bdceee);
    Step<F>(a, b, c, d, x[ 4],  7, 0xf57c0faf); Step<F>(d, a, b, c, x[ 5], 12, 0x4787c62a);
    Step<F>(c, d, a, b, x[ 6], 17, 0xa8304613); Step<F>(b, c, d, a, x[ 7], 22, 0xfd469501);
    Step<F>(a, b, c, d, x[ 8],  7, 0x698098d8); Step<F>(d, a, b, c, x[ 9], 12, 0x8b44f7af);
    Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1); Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    Step<F>(a, b, c, d, x[12],  7, 0x6b901122); Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    Step<F>(c, d, a, b, x[14], 17, 0xa679438e); Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    // Each round visits the sixteen words in its own order: this one starts at 1 and goes up by 5
    // modulo 16, the third starts at 5 and goes up by 3, the fourth starts at 0 and goes up by 7.
    Step<G>(a, b, c, d, x[ 1],  5, 0xf61e2562); Step<G>(d, a, b, c, x[ 6],  9, 0xc040b340);
    Step<G>(c, d, a, b, x[11], 14, 0x265e5a51); Step<G>(b, c, d, a, x[ 0], 20, 0xe9b6c7aa);
    Step<G>(a, b, c, d, x[ 5],  5, 0xd62f105d); Step<G>(d, a, b, c, x[10],  9, 0x02441453);
    Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681); Step<G>(b, c, d, a, x[ 4], 20, 0xe7d3fbc8);
    Step<G>(a, b, c, d, x[ 9],  5, 0x21e1cde6); Step<G>(d, a, b, c, x[14],  9, 0xc33707d6);
    Step<G>(c, d, a, b, x[ 3], 14, 0xf4d50d87); Step<G>(b, c, d, a, x[ 8], 20, 0x455a14ed);
    Step<G>(a, b, c, d, x[13],  5, 0xa9e3e905); Step<G>(d, a, b, c, x[ 2],  9, 0xfcefa3f8);
    Step<G>(c, d, a, b, x[ 7], 14, 0x676f02d9); Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    Step<H>(a, b, c, d, x[ 5],  4, 0xfffa3942); Step<H>(d, a, b, c, x[ 8], 11, 0x8771f681);
    Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122); Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    Step<H>(a, b, c, d, x[ 1],  4, 0xa4beea44); Step<H>(d, a, b, c, x[ 4], 11, 0x4bdecfa9);
    Step<H>(c, d, a, b, x[ 7], 16, 0xf6bb4b60); Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    Step<H>(a, b, c, d, x[13],  4, 0x289b7ec6); Step<H>(d, a, b, c, x[ 0], 11, 0xeaa127fa);
    Step<H>(c, d, a, b, x[ 3], 16, 0xd4ef3085); Step<H>(b, c, d, a, x[ 6], 23, 0x04881d05);
    Step<H>(a, b, c, d, x[ 9],  4, 0xd9d4d039); Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8); Step<H>(b, c, d, a, x[ 2], 23, 0xc4ac5665);

    Step<I>(a, b, c, d, x[ 0],  6, 0xf4292244); Step<I>(d, a, b, c, x[ 7], 10, 0x432aff97);
    Step<I>(c, d, a, b, x[14], 15, 0xab9423a7); Step<I>(b, c, d, a, x[ 5], 21, 0xfc93a039);
    Step<I>(a, b, c, d, x[12],  6, 0x655b59c3); Step<I>(d, a, b, c, x[ 3], 10, 0x8f0ccc92);
    Step<I>(c, d, a, b, x[10], 15, 0xffeff47d); Step<I>(b, c, d, a, x[ 1], 21, 0x85845dd1);
    Step<I>(a, b, c, d, x[ 8],  6, 0x6fa87e4f); Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    Step<I>(c, d, a, b, x[ 6], 15, 0xa3014314); Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    Step<I>(a, b, c, d, x[ 4],  6, 0xf7537e82); Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    Step<I>(c, d, a, b, x[ 2], 15, 0x2ad7d2bb); Step<I>(b, c, d, a, x[ 9], 21, 0xeb86d391);
    // clang-format on

    state[0] += a;
    // The result is added to the old state rather than replacing it, which chains the blocks
    // together.
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
