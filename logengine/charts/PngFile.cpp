// Copyright (c) Kurmo Rivex developers.
#include "charts/PngFile.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <queue>
#include <string_view>
#include <vector>

#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "foundation/NoFollow.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColourRGB = 2;
constexpr uint8_t kColourIndexed = 3;
constexpr int32_t kMaxPaletteColours = 256;

void fn_v_PutBigEndian(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

uint32_t fn_dw_BigEndian(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// The whole file; empty when it cannot be read (a link is not read
// through) or is larger than limit.
std::vector<uint8_t> fn_x_ReadSmallFile(const std::string& path, size_t limit) {
    std::vector<uint8_t> bytes;
    const int fd = fn_i_OpenHeld(path, O_RDONLY);
    std::unique_ptr<FILE, int (*)(FILE*)> file(fd < 0 ? nullptr : fdopen(fd, "rb"), fclose);
    if (fd >= 0 && !file) close(fd);
    if (!file || fseek(file.get(), 0, SEEK_END) != 0) return bytes;
    const long size = ftell(file.get());
    if (size <= 0 || static_cast<size_t>(size) > limit || fseek(file.get(), 0, SEEK_SET) != 0) return bytes;
    bytes.resize(static_cast<size_t>(size));
    if (fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) bytes.clear();
    return bytes;
}

// A chunk's CRC: of its type, then its data.
uint32_t fn_dw_ChunkCrc(const uint8_t* type, const uint8_t* data, size_t length) {
    const uint32_t crc = libdeflate_crc32(0, type, 4);
    // libdeflate_crc32 gives its initial value back for a null buffer.
    return length != 0 ? libdeflate_crc32(crc, data, length) : crc;
}

struct SDecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Leaves the bytes a resize adds unset: each buffer below is written in
// full before it is read, and zeroing it first cost as much as the rows.
// Such a buffer is cleared before it grows: its bytes would be moved one
// by one.
template <typename T>
struct SUnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = SUnsetAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
};
using CByteBuffer = std::vector<uint8_t, SUnsetAllocator<uint8_t>>;

// ---- A deflate encoder for chart rows
//
// Charts are runs of one colour and rows like the row above, so the rows
// are coded as the longest of three copies at each byte (the byte before,
// the pixel before, the row above) or else a literal, in one block with
// Huffman codes of its own: a pass over the bytes instead of a general
// match finder, at some cost in size.

constexpr int kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr size_t kMaxDistance = 32768;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The last of the ascending bases at most value.
template <size_t N>
constexpr int fn_i_Slot(const uint16_t (&bases)[N], size_t value) {
    return static_cast<int>(std::upper_bound(bases, bases + N, value) - bases) - 1;
}

// The slots of every copy length and distance, looked up per copy: the
// length's by length - 3, the distance's by distance - 1 up to 256 and by
// 256 + (distance - 1) / 128 above (each slot above 256 spans whole 128s).
struct SSlotTables {
    uint8_t length[kMaxMatch - kMinMatch + 1];
    uint8_t distance[512];
    constexpr SSlotTables() : length(), distance() {
        for (size_t n = kMinMatch; n <= kMaxMatch; ++n)
            length[n - kMinMatch] = static_cast<uint8_t>(fn_i_Slot(kLengthBase, n));
        for (size_t d = 1; d <= 256; ++d) distance[d - 1] = static_cast<uint8_t>(fn_i_Slot(kDistanceBase, d));
        for (size_t k = 2; k < 256; ++k)
            distance[256 + k] = static_cast<uint8_t>(fn_i_Slot(kDistanceBase, k * 128 + 1));
    }
};
constexpr SSlotTables kSlots;

int fn_i_LengthSlot(size_t length) { return kSlots.length[length - kMinMatch]; }
int fn_i_DistanceSlot(size_t distance) {
    return distance <= 256 ? kSlots.distance[distance - 1] : kSlots.distance[256 + ((distance - 1) >> 7)];
}

uint32_t fn_dw_Reversed(uint32_t code, int bits) {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) reversed |= ((code >> i) & 1u) << (bits - 1 - i);
    return reversed;
}

class CBitWriter {
public:
    explicit CBitWriter(uint8_t* out) : m_pOut(out) {}
    // value's low bits, first bit first; bits <= 32. Whole 32-bit words go
    // out in one 8-byte store whose last 4 bytes (the bits still pending)
    // are stored again later: the output needs 8 bytes of room past the
    // last whole word.
    void mfn_v_Put(uint32_t value, int bits) {
        m_qwBits |= uint64_t{value} << m_iCount;
        m_iCount += bits;
        if (m_iCount < 32) return;
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(m_qwBits >> (8 * i));  // one store on x86
        std::memcpy(m_pOut, bytes, 8);
        m_pOut += 4;
        m_qwBits >>= 32;
        m_iCount -= 32;
    }
    // Pads the last byte with zero bits; the end of the output.
    uint8_t* mfn_p_Finish() {
        for (; m_iCount > 0; m_iCount -= 8, m_qwBits >>= 8) *m_pOut++ = static_cast<uint8_t>(m_qwBits);
        m_qwBits = 0;
        m_iCount = 0;
        return m_pOut;
    }

private:
    uint8_t* m_pOut;
    uint64_t m_qwBits = 0;
    int m_iCount = 0;
};

// How many bytes from a equal those from b, up to limit.
size_t fn_n_Same(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            const int same =
                std::endian::native == std::endian::little ? std::countr_zero(x ^ y) : std::countl_zero(x ^ y);
            return n + static_cast<size_t>(same) / 8;
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Huffman code lengths of at most limit bits for the symbols' counts (0:
// unused). An overlong code flattens the counts and builds again.
void fn_v_CodeLengths(const uint32_t* counts, int symbols, int limit, uint8_t* lengths) {
    std::vector<uint32_t> weights(counts, counts + symbols);
    std::vector<int> parent(2 * static_cast<size_t>(symbols));
    using CNode = std::pair<uint64_t, int>;  // weight, node; ties by node
    for (;;) {
        std::priority_queue<CNode, std::vector<CNode>, std::greater<CNode>> queue;
        for (int symbol = 0; symbol < symbols; ++symbol)
            if (weights[symbol] != 0) queue.emplace(weights[symbol], symbol);
        int next = symbols;
        while (queue.size() > 1) {
            const CNode a = queue.top();
            queue.pop();
            const CNode b = queue.top();
            queue.pop();
            parent[a.second] = parent[b.second] = next;
            queue.emplace(a.first + b.first, next++);
        }
        int longest = 0;
        for (int symbol = 0; symbol < symbols; ++symbol) {
            int depth = 0;
            if (weights[symbol] != 0)
                for (int node = symbol; node != next - 1; node = parent[node]) ++depth;
            lengths[symbol] = static_cast<uint8_t>(depth);
            longest = std::max(longest, depth);
        }
        if (longest <= limit) return;
        for (uint32_t& weight : weights)
            if (weight != 0) weight = 1 + weight / 2;
    }
}

// The canonical codes of the lengths, bit-reversed for LSB-first output.
void fn_v_CanonicalCodes(const uint8_t* lengths, int symbols, uint16_t* codes) {
    uint32_t count[16] = {}, next[16] = {};
    for (int symbol = 0; symbol < symbols; ++symbol) ++count[lengths[symbol]];
    count[0] = 0;
    for (int bits = 1; bits < 16; ++bits) next[bits] = (next[bits - 1] + count[bits - 1]) << 1;
    for (int symbol = 0; symbol < symbols; ++symbol)
        if (lengths[symbol] != 0)
            codes[symbol] = static_cast<uint16_t>(fn_dw_Reversed(next[lengths[symbol]]++, lengths[symbol]));
}

// The zlib stream of data[0, size) into out, resized to it. Pixels are
// pixelBytes wide and rows rowBytes long. tokens is working space.
void fn_v_PackRows(const uint8_t* data, size_t size, size_t pixelBytes, size_t rowBytes,
                   std::vector<uint32_t>& tokens, CByteBuffer& packed) {
    // Literals and copies: a literal is its byte; a copy is kCopy, its
    // length << 16 and its distance.
    constexpr uint32_t kCopy = 0x80000000u;
    constexpr int kSymbols = 286, kDistances = 30, kEndOfBlock = 256;
    uint32_t counts[kSymbols] = {}, distanceCounts[kDistances] = {};
    tokens.clear();
    const size_t distances[3] = {1, pixelBytes, rowBytes};
    size_t at = 0;
    while (at < size) {
        size_t best = 0, distance = 0;
        for (const size_t d : distances) {
            if (d > at || d > kMaxDistance || d == distance || data[at] != data[at - d]) continue;
            const size_t n = fn_n_Same(data + at, data + at - d, size - at);
            if (n > best) best = n, distance = d;
        }
        if (best < kMinMatch) {
            ++counts[data[at]];
            tokens.push_back(data[at++]);
            continue;
        }
        at += best;
        while (best > 0) {
            // Pieces of at most 258, none left shorter than 3.
            size_t length = std::min(best, kMaxMatch);
            if (best - length > 0 && best - length < kMinMatch) length = best - kMinMatch;
            best -= length;
            ++counts[257 + fn_i_LengthSlot(length)];
            ++distanceCounts[fn_i_DistanceSlot(distance)];
            tokens.push_back(kCopy | static_cast<uint32_t>(length << 16) | static_cast<uint32_t>(distance));
        }
    }
    counts[kEndOfBlock] = 1;
    // Two codes at least in each tree, so both are complete.
    if (std::count_if(std::begin(counts), std::end(counts), [](uint32_t n) { return n != 0; }) < 2) ++counts[0];
    if (std::count_if(std::begin(distanceCounts), std::end(distanceCounts), [](uint32_t n) { return n != 0; }) < 2)
        ++distanceCounts[0], ++distanceCounts[1];

    uint8_t lengths[kSymbols + kDistances];
    fn_v_CodeLengths(counts, kSymbols, 15, lengths);
    fn_v_CodeLengths(distanceCounts, kDistances, 15, lengths + kSymbols);
    uint16_t codes[kSymbols], distanceCodes[kDistances];
    fn_v_CanonicalCodes(lengths, kSymbols, codes);
    fn_v_CanonicalCodes(lengths + kSymbols, kDistances, distanceCodes);
    int symbols = kSymbols, distanceSymbols = kDistances;
    while (lengths[symbols - 1] == 0) --symbols;
    while (lengths[kSymbols + distanceSymbols - 1] == 0) --distanceSymbols;

    // The lengths of both trees as one run-length coded sequence: 16
    // repeats the last length 3-6 times, 17 and 18 give 3-10 and 11-138
    // zeros.
    uint8_t sequence[kSymbols + kDistances];
    std::copy_n(lengths, symbols, sequence);
    std::copy_n(lengths + kSymbols, distanceSymbols, sequence + symbols);
    const int total = symbols + distanceSymbols;
    std::vector<std::pair<uint8_t, uint8_t>> runs;  // symbol, extra bits' value
    uint32_t lengthCounts[19] = {};
    for (int i = 0; i < total;) {
        const uint8_t value = sequence[i];
        int run = 1;
        while (i + run < total && sequence[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min(run, 138)) runs.emplace_back(18, std::min(run, 138) - 11);
            if (run >= 3) runs.emplace_back(17, run - 3), run = 0;
        } else {
            runs.emplace_back(value, 0), --run;
            for (; run >= 3; run -= std::min(run, 6)) runs.emplace_back(16, std::min(run, 6) - 3);
        }
        for (; run > 0; --run) runs.emplace_back(value, 0);
    }
    for (const auto& run : runs) ++lengthCounts[run.first];
    uint8_t lengthLengths[19];
    uint16_t lengthCodes[19];
    fn_v_CodeLengths(lengthCounts, 19, 7, lengthLengths);
    fn_v_CanonicalCodes(lengthLengths, 19, lengthCodes);
    static constexpr uint8_t kRunExtra[3] = {2, 3, 7};
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int orderUsed = 19;
    while (orderUsed > 4 && lengthLengths[kOrder[orderUsed - 1]] == 0) --orderUsed;

    // The stream's bits: the header, the code tables, the codes and extra
    // bits of the symbols counted.
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(orderUsed);
    for (const auto& run : runs) bits += lengthLengths[run.first] + (run.first >= 16 ? kRunExtra[run.first - 16] : 0);
    for (int symbol = 0; symbol < kSymbols; ++symbol)
        bits += uint64_t{counts[symbol]} * (lengths[symbol] + (symbol > kEndOfBlock ? kLengthExtra[symbol - 257] : 0));
    for (int symbol = 0; symbol < kDistances; ++symbol)
        bits += uint64_t{distanceCounts[symbol]} * (lengths[kSymbols + symbol] + kDistanceExtra[symbol]);
    packed.clear();
    // Room for the writer's last 8-byte store.
    packed.resize(2 + static_cast<size_t>(bits / 8) + 1 + 4 + 8);
    uint8_t* const out = packed.data();
    CBitWriter writer(out + 2);
    out[0] = 0x78;           // deflate, 32 KiB window
    out[1] = 0x01;           // no dictionary, fastest; the header's check
    writer.mfn_v_Put(1, 1);  // the last block
    writer.mfn_v_Put(2, 2);  // its own codes
    writer.mfn_v_Put(static_cast<uint32_t>(symbols - 257), 5);
    writer.mfn_v_Put(static_cast<uint32_t>(distanceSymbols - 1), 5);
    writer.mfn_v_Put(static_cast<uint32_t>(orderUsed - 4), 4);
    for (int i = 0; i < orderUsed; ++i) writer.mfn_v_Put(lengthLengths[kOrder[i]], 3);
    for (const auto& [symbol, extra] : runs) {
        writer.mfn_v_Put(lengthCodes[symbol], lengthLengths[symbol]);
        if (symbol >= 16) writer.mfn_v_Put(extra, kRunExtra[symbol - 16]);
    }
    for (const uint32_t token : tokens) {
        if ((token & kCopy) == 0) {
            writer.mfn_v_Put(codes[token], lengths[token]);
            continue;
        }
        const size_t length = (token & ~kCopy) >> 16, distance = token & 0xFFFFu;
        const int lengthSymbol = fn_i_LengthSlot(length);
        writer.mfn_v_Put(codes[257 + lengthSymbol], lengths[257 + lengthSymbol]);
        writer.mfn_v_Put(static_cast<uint32_t>(length - kLengthBase[lengthSymbol]), kLengthExtra[lengthSymbol]);
        const int distanceSymbol = fn_i_DistanceSlot(distance);
        writer.mfn_v_Put(distanceCodes[distanceSymbol], lengths[kSymbols + distanceSymbol]);
        writer.mfn_v_Put(static_cast<uint32_t>(distance - kDistanceBase[distanceSymbol]), kDistanceExtra[distanceSymbol]);
    }
    writer.mfn_v_Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
    uint8_t* end = writer.mfn_p_Finish();
    fn_v_PutBigEndian(end, libdeflate_adler32(1, data, size));
    packed.resize(static_cast<size_t>(end + 4 - out));
}

// A thread's decompressor and buffers, kept for its next image:
// fresh pages (the kernel zeroing them) would cost more than the work. A
// buffer beyond kLargestKept (an unusually tall chart) goes after its image.
struct SPngScratch {
    static constexpr size_t kLargestKept = size_t{1} << 20;
    void mfn_v_Trim() {
        for (CByteBuffer* buffer : {&rows, &inflated, &packed})
            if (buffer->capacity() > kLargestKept) CByteBuffer().swap(*buffer);
        if (tokens.capacity() * sizeof(uint32_t) > kLargestKept) std::vector<uint32_t>().swap(tokens);
    }
    std::unique_ptr<libdeflate_decompressor, SDecompressorFree> decompressor;
    CByteBuffer rows;               // the filter byte and the pixels of each row, as stored
    CByteBuffer inflated;           // the rows of an existing file
    CByteBuffer packed;             // a zlib stream
    std::vector<uint32_t> tokens;   // the literals and copies of the stream
    uint8_t colour = kColourRGB;    // of rows
    int32_t paletteSize = 0;        // with kColourIndexed
    uint8_t palette[3 * kMaxPaletteColours];
};

// How many of the first count pixels of a and b have the same colour (the
// top byte, alpha or unused, aside).
int32_t fn_i_SamePixels(const uint32_t* a, const uint32_t* b, int32_t count) {
    int32_t n = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0xFFFFFF);
    for (; n + 4 <= count; n += 4) {
        const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n)), mask);
        const __m128i y = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n)), mask);
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)));
        if (equal != 0xF) return n + __builtin_ctz(~equal);
    }
#endif
    while (n < count && ((a[n] ^ b[n]) & 0xFFFFFFu) == 0) ++n;
    return n;
}

// The image's rows as the file stores them: palette indexes when it has at
// most 256 colours (charts have a few dozen to a couple of hundred, the
// anti-aliased text's shades included), which leaves a third of the bytes
// to deflate; R, G, B otherwise. Palette entries come in the order of
// their first pixel, so one image always gives the same rows.
void fn_v_EncodeRows(SPngScratch& scratch, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
    // Open addressing over colours (0x00RRGGBB); kEmpty is no colour.
    constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    constexpr int kSlotBits = 10;
    uint32_t keys[1 << kSlotBits];
    uint8_t indexes[1 << kSlotBits];
    std::fill(std::begin(keys), std::end(keys), kEmpty);
    int32_t colours = 0;
    const size_t indexedRowBytes = static_cast<size_t>(width) + 1;
    scratch.rows.clear();
    scratch.rows.resize(indexedRowBytes * static_cast<size_t>(height));
    bool indexed = true;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0xFFFFFF);
#endif
    for (int32_t y = 0; y < height && indexed; ++y) {
        const uint8_t* line = pixels + static_cast<size_t>(y) * stride;
        uint8_t* row = scratch.rows.data() + indexedRowBytes * static_cast<size_t>(y);
        row[0] = 0;  // filter type None
        // A row like the one above (most of a chart's rows) takes its indexes.
        if (y > 0 && std::memcmp(line, line - stride, static_cast<size_t>(width) * 4) == 0) {
            std::memcpy(row + 1, row + 1 - indexedRowBytes, static_cast<size_t>(width));
            continue;
        }
        const auto* src = reinterpret_cast<const uint32_t*>(line);
        const auto* above = y > 0 ? reinterpret_cast<const uint32_t*>(line - stride) : nullptr;
        for (int32_t x = 0; x < width;) {
            // Pixels like those above (most of a row that differs from the
            // row above in a few places) take their indexes.
            if (above) {
                const int32_t same = fn_i_SamePixels(src + x, above + x, width - x);
                if (same > 0) {
                    std::memcpy(row + 1 + x, row + 1 + x - indexedRowBytes, static_cast<size_t>(same));
                    x += same;
                    continue;
                }
            }
            const uint32_t colour = src[x] & 0xFFFFFFu;
            uint32_t slot = (colour * 0x9E3779B1u) >> (32 - kSlotBits);
            while (keys[slot] != colour && keys[slot] != kEmpty) slot = (slot + 1) & ((1u << kSlotBits) - 1);
            if (keys[slot] == kEmpty) {
                if (colours == kMaxPaletteColours) {
                    indexed = false;
                    break;
                }
                keys[slot] = colour;
                indexes[slot] = static_cast<uint8_t>(colours);
                scratch.palette[3 * colours] = static_cast<uint8_t>(colour >> 16);
                scratch.palette[3 * colours + 1] = static_cast<uint8_t>(colour >> 8);
                scratch.palette[3 * colours + 2] = static_cast<uint8_t>(colour);
                ++colours;
            }
            // The run of this colour, four pixels at a time, then one at a time.
            int32_t end = x + 1;
#if defined(__SSE2__)
            const __m128i same = _mm_set1_epi32(static_cast<int>(colour));
            for (; end + 4 <= width; end += 4) {
                const __m128i four = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + end)), mask);
                const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, same)));
                if (equal != 0xF) {
                    end += __builtin_ctz(~equal);
                    break;
                }
            }
#endif
            while (end < width && (src[end] & 0xFFFFFFu) == colour) ++end;
            std::memset(row + 1 + x, indexes[slot], static_cast<size_t>(end - x));
            x = end;
        }
    }
    if (indexed) {
        scratch.colour = kColourIndexed;
        scratch.paletteSize = colours;
        return;
    }
    scratch.colour = kColourRGB;
    scratch.paletteSize = 0;
    const size_t rowBytes = static_cast<size_t>(width) * 3 + 1;
    scratch.rows.clear();
    scratch.rows.resize(rowBytes * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
        uint8_t* row = scratch.rows.data() + rowBytes * static_cast<size_t>(y);
        row[0] = 0;
        for (int32_t x = 0; x < width; ++x) {
            row[1 + 3 * x] = static_cast<uint8_t>(src[x] >> 16);
            row[2 + 3 * x] = static_cast<uint8_t>(src[x] >> 8);
            row[3 + 3 * x] = static_cast<uint8_t>(src[x]);
        }
    }
}

// IHDR's data for the encoded image.
void fn_v_Header(const SPngScratch& scratch, int32_t width, int32_t height, uint8_t (&header)[13]) {
    fn_v_PutBigEndian(header, static_cast<uint32_t>(width));
    fn_v_PutBigEndian(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;  // bits per channel or index
    header[9] = scratch.colour;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
}

// True when path holds a PNG as fn_b_WritePngRows writes the encoded image
// (its IHDR, its PLTE when indexed, IDAT chunks, IEND, correct CRCs) whose
// zlib stream inflates to exactly the encoded rows. Inflating is several
// times faster than deflating, so an unchanged chart is checked rather
// than rewritten.
bool fn_b_PngHoldsImage(SPngScratch& scratch, const std::string& path, int32_t width, int32_t height) {
    const size_t imageBytes = scratch.rows.size();
    if (imageBytes >= (size_t{1} << 30)) return false;
    const std::vector<uint8_t> file = fn_x_ReadSmallFile(path, imageBytes + (size_t{1} << 16));
    if (file.size() < sizeof kPngSignature || std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) != 0)
        return false;
    uint8_t header[13];
    fn_v_Header(scratch, width, height, header);
    const bool indexed = scratch.colour == kColourIndexed;
    scratch.packed.clear();
    scratch.packed.reserve(file.size());
    size_t at = sizeof kPngSignature;
    for (int32_t chunk = 0;; ++chunk) {
        if (file.size() - at < 12 || fn_dw_BigEndian(&file[at]) > file.size() - at - 12) return false;
        const uint32_t length = fn_dw_BigEndian(&file[at]);
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = type + 4;
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        if (fn_dw_ChunkCrc(type, data, length) != fn_dw_BigEndian(data + length)) return false;
        at += 12 + length;
        if (chunk == 0) {
            if (name != "IHDR" || length != sizeof header || std::memcmp(data, header, sizeof header) != 0) return false;
        } else if (chunk == 1 && indexed) {
            if (name != "PLTE" || length != static_cast<uint32_t>(3 * scratch.paletteSize) ||
                std::memcmp(data, scratch.palette, length) != 0)
                return false;
        } else if (name == "IDAT") {
            scratch.packed.insert(scratch.packed.end(), data, data + length);
        } else {
            // IEND closes the file; the writer stores no other chunk.
            if (name != "IEND" || length != 0 || at != file.size()) return false;
            break;
        }
    }
    // One zlib stream that fills the rows exactly and ends with the data.
    if (!scratch.decompressor) scratch.decompressor.reset(libdeflate_alloc_decompressor());
    if (!scratch.decompressor) return false;
    scratch.inflated.clear();
    scratch.inflated.resize(imageBytes);
    size_t used = 0;
    return libdeflate_zlib_decompress_ex(scratch.decompressor.get(), scratch.packed.data(), scratch.packed.size(),
                                         scratch.inflated.data(), imageBytes, &used, nullptr) == LIBDEFLATE_SUCCESS &&
           used == scratch.packed.size() && std::memcmp(scratch.inflated.data(), scratch.rows.data(), imageBytes) == 0;
}

bool fn_b_WriteChunk(FILE* file, const char* type, const uint8_t* data, size_t length) {
    uint8_t head[8];
    fn_v_PutBigEndian(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uint8_t tail[4];
    fn_v_PutBigEndian(tail, fn_dw_ChunkCrc(head + 4, data, length));
    return fwrite(head, 1, 8, file) == 8 && (length == 0 || fwrite(data, 1, length, file) == length) &&
           fwrite(tail, 1, 4, file) == 4;
}

// The signature, IHDR, PLTE when indexed, one IDAT holding the zlib stream
// of the encoded rows, IEND. A short write sets the stream's error flag,
// which the caller checks.
void fn_v_WritePngRows(SPngScratch& scratch, FILE* file, int32_t width, int32_t height) {
    const size_t imageBytes = scratch.rows.size();
    const size_t rowBytes = imageBytes / static_cast<size_t>(height);
    fn_v_PackRows(scratch.rows.data(), imageBytes, scratch.colour == kColourIndexed ? 1 : 3, rowBytes, scratch.tokens,
                  scratch.packed);
    uint8_t header[13];
    fn_v_Header(scratch, width, height, header);
    if (fwrite(kPngSignature, 1, sizeof kPngSignature, file) == sizeof kPngSignature &&
        fn_b_WriteChunk(file, "IHDR", header, sizeof header) &&
        (scratch.colour != kColourIndexed ||
         fn_b_WriteChunk(file, "PLTE", scratch.palette, 3 * static_cast<size_t>(scratch.paletteSize))) &&
        fn_b_WriteChunk(file, "IDAT", scratch.packed.data(), scratch.packed.size()))
        fn_b_WriteChunk(file, "IEND", nullptr, 0);
}

struct SFileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

std::string fn_s_OsError(const char* what, const std::string& path) {
    return fn_s_Format("%s %s: %s", what, path.c_str(), fn_s_FileErrorText(errno).c_str());
}

}  // namespace

bool fn_b_WriteRGB24Png(const std::string& path, const uint8_t* pixels, int32_t stride, int32_t width,
                        int32_t height, std::string* error) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 4) {
        *error = "bad image for " + path;
        return false;
    }
    thread_local SPngScratch t_scratch;
    SPngScratch& scratch = t_scratch;
    struct STrim {
        SPngScratch& scratch;
        ~STrim() { scratch.mfn_v_Trim(); }
    } trim{scratch};
    fn_v_EncodeRows(scratch, pixels, stride, width, height);
    // A file that already holds the image is kept as it is.
    if (fn_b_PngHoldsImage(scratch, path, width, height)) return true;

    // The temporary and the rename work in the folder opened once (from the
    // report's held root); whatever has the temporary's name, a link too,
    // is replaced, never written through.
    const std::string tmp = path + ".tmp";
    const CEntryAt folder(path);
    if (!folder.mfn_b_IsOpen()) {
        *error = fn_s_Format("cannot create %s: %s", tmp.c_str(), folder.mfn_s_Reason().c_str());
        return false;
    }
    const int folderFd = folder.mfn_i_FolderFd();
    const std::string tmpName = std::string(folder.mfn_pch_Name()) + ".tmp";
    unlinkat(folderFd, tmpName.c_str(), 0);
    const int fd = openat(folderFd, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    std::unique_ptr<FILE, SFileCloser> file(fd < 0 ? nullptr : fdopen(fd, "wb"));
    if (!file) {
        *error = fn_s_OsError("cannot create", tmp);
        if (fd >= 0) close(fd);
        unlinkat(folderFd, tmpName.c_str(), 0);
        return false;
    }
    fn_v_WritePngRows(scratch, file.get(), width, height);
    bool ok = true;
    if (fflush(file.get()) != 0 || ferror(file.get())) {
        *error = fn_s_OsError("cannot write", tmp);
        ok = false;
    }
    if (fclose(file.release()) != 0 && ok) {
        *error = fn_s_OsError("cannot close", tmp);
        ok = false;
    }
    if (ok && renameat(folderFd, tmpName.c_str(), folderFd, folder.mfn_pch_Name()) != 0) {
        *error = fn_s_OsError("cannot rename to", path);
        ok = false;
    }
    if (!ok) unlinkat(folderFd, tmpName.c_str(), 0);
    return ok;
}
