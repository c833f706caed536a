// Copyright (c) Kurmo Rivex developers.
#include "charts/PngFile.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/EventLog.h"

namespace {

// Cairo's native-endian 0x00RRGGBB words to R, G, B bytes.
void fn_v_ToRGB(const uint8_t* pixels, int32_t width, uint8_t* rgb) {
    const auto* src = reinterpret_cast<const uint32_t*>(pixels);
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = src[x];
        rgb[3 * x] = static_cast<uint8_t>(p >> 16);
        rgb[3 * x + 1] = static_cast<uint8_t>(p >> 8);
        rgb[3 * x + 2] = static_cast<uint8_t>(p);
    }
}

// True when the R, G, B bytes rgb are the width pixels' colours. Four
// pixels are compared as 12 bytes at a time.
bool fn_b_SameRow(const uint8_t* rgb, const uint8_t* pixels, int32_t width) {
    const auto* src = reinterpret_cast<const uint32_t*>(pixels);
    // A pixel's R, G, B as the low three bytes of a little-endian word.
    const auto bytes = [](uint32_t p) -> uint64_t { return __builtin_bswap32(p) >> 8; };
    uint64_t differ = 0;
    int32_t x = 0;
    for (; x + 4 <= width; x += 4, rgb += 12) {
        uint64_t low;
        uint32_t high;
        std::memcpy(&low, rgb, 8);
        std::memcpy(&high, rgb + 8, 4);
        const uint64_t b2 = bytes(src[x + 2]);
        differ |= low ^ (bytes(src[x]) | bytes(src[x + 1]) << 24 | b2 << 48);
        differ |= high ^ static_cast<uint32_t>(b2 >> 16 | bytes(src[x + 3]) << 8);
    }
    for (; x < width; ++x, rgb += 3)
        differ |= (src[x] & 0xFFFFFF) ^ ((uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2]);
    return differ == 0;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void fn_v_PutBigEndian(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

uint32_t fn_dw_BigEndian(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// The whole file; empty when it cannot be read or is larger than limit.
std::vector<uint8_t> fn_v_ReadSmallFile(const std::string& path, size_t limit) {
    std::vector<uint8_t> bytes;
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file || fseek(file.get(), 0, SEEK_END) != 0) return bytes;
    const long size = ftell(file.get());
    if (size <= 0 || static_cast<size_t>(size) > limit || fseek(file.get(), 0, SEEK_SET) != 0) return bytes;
    bytes.resize(static_cast<size_t>(size));
    if (fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) bytes.clear();
    return bytes;
}

// True when path holds a PNG as fn_b_WritePngRows writes one (IHDR of an
// 8-bit RGB image of width x height, IDAT chunks, IEND, correct CRCs) whose
// unfiltered rows are exactly the image. Inflating is several times faster
// than deflating, so an unchanged chart is checked rather than rewritten.
bool fn_b_PngHoldsImage(const std::string& path, const uint8_t* pixels, int32_t stride, int32_t width,
                        int32_t height) {
    const size_t rawBytes = static_cast<size_t>(width) * 3 * static_cast<size_t>(height);
    const std::vector<uint8_t> file = fn_v_ReadSmallFile(path, rawBytes + (size_t{1} << 16));
    if (file.size() < sizeof kPngSignature || std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) != 0) return false;

    // The zlib stream is taken apart by hand: its 2-byte header, the raw
    // deflate data, its 4-byte Adler-32 trailer. The chunk CRCs already
    // guard the bytes, so the trailer is not recomputed. The rows are
    // inflated whole (one spare byte catches data past them): inflating in
    // small pieces costs a copy of everything into zlib's window.
    const size_t rowBytes = static_cast<size_t>(width) * 3 + 1;
    const size_t imageBytes = rowBytes * static_cast<size_t>(height);
    if (imageBytes >= (size_t{1} << 30)) return false;
    thread_local std::vector<uint8_t> t_vStored;
    std::vector<uint8_t>& stored = t_vStored;
    if (stored.size() < imageBytes + 1) stored.resize(imageBytes + 1);
    if (stored.size() > std::max<size_t>(imageBytes + 1, size_t{4} << 20)) {
        stored.resize(imageBytes + 1);
        stored.shrink_to_fit();
    }
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    uint8_t header[2] = {};
    int32_t headerBytes = 0;
    int32_t trailerBytes = 0;
    zs.next_out = stored.data();
    zs.avail_out = static_cast<uInt>(imageBytes + 1);
    bool ok = true;
    bool streamEnded = false;
    bool ended = false;
    size_t at = sizeof kPngSignature;
    for (int32_t chunk = 0; ok && !ended; ++chunk) {
        if (file.size() - at < 12 || fn_dw_BigEndian(&file[at]) > file.size() - at - 12) break;
        const uint32_t length = fn_dw_BigEndian(&file[at]);
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = type + 4;
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        ok = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), type, length + 4)) == fn_dw_BigEndian(data + length);
        if (!ok) break;
        if (chunk == 0) {
            ok = name == "IHDR" && length == 13 && fn_dw_BigEndian(data) == static_cast<uint32_t>(width) &&
                 fn_dw_BigEndian(data + 4) == static_cast<uint32_t>(height) && data[8] == 8 && data[9] == 2 &&
                 data[10] == 0 && data[11] == 0 && data[12] == 0;
        } else if (name == "IDAT") {
            const uint8_t* in = data;
            const uint8_t* const end = data + length;
            for (; headerBytes < 2 && in < end; ++in) header[headerBytes++] = *in;
            if (headerBytes == 2 && !streamEnded && in < end) {
                // Deflate, a window of at most 32 KB, no preset dictionary.
                ok = (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7 && (header[1] & 0x20) == 0 &&
                     (header[0] * 256 + header[1]) % 31 == 0;
                zs.next_in = const_cast<uint8_t*>(in);
                zs.avail_in = static_cast<uInt>(end - in);
                while (ok && zs.avail_in > 0 && !streamEnded) {
                    const int status = inflate(&zs, Z_NO_FLUSH);
                    streamEnded = status == Z_STREAM_END;
                    if ((status != Z_OK && !streamEnded) || zs.avail_out == 0) ok = false;
                }
                in = zs.next_in;
            }
            if (streamEnded) {
                trailerBytes += static_cast<int32_t>(end - in);
                ok = ok && trailerBytes <= 4;
            }
        } else {
            // IEND closes the file; the writer stores no other chunk.
            ok = name == "IEND" && length == 0 && at + 12 == file.size();
            ended = true;
        }
        at += 12 + length;
    }
    ok = ok && ended && streamEnded && trailerBytes == 4 && zs.avail_out == 1;
    inflateEnd(&zs);
    for (int32_t y = 0; ok && y < height; ++y) {
        const uint8_t* row = stored.data() + rowBytes * static_cast<size_t>(y);
        ok = row[0] == 0 && fn_b_SameRow(row + 1, pixels + static_cast<size_t>(y) * stride, width);
    }
    return ok;
}

// Unfiltered rows at level 2: charts are flat colour areas, which
// libdeflate's level 2 packs a little tighter than zlib's level 3 in less
// than half its time.
constexpr int kDeflateLevel = 2;

struct SCompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// A thread's compressor and buffers, kept for its next image: fresh pages
// (the kernel zeroing them) would cost more than the compression. A buffer
// beyond kLargestKept (an unusually tall chart) goes after its image.
struct SPngScratch {
    static constexpr size_t kLargestKept = size_t{1} << 20;
    void mfn_v_Trim() {
        for (std::vector<uint8_t>* buffer : {&rows, &packed})
            if (buffer->capacity() > kLargestKept) std::vector<uint8_t>().swap(*buffer);
    }
    std::unique_ptr<libdeflate_compressor, SCompressorFree> compressor;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> packed;
};

bool fn_b_WriteChunk(FILE* file, const char* type, const uint8_t* data, size_t length) {
    uint8_t head[8];
    fn_v_PutBigEndian(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uint8_t tail[4];
    // libdeflate_crc32 gives its initial value back for a null buffer.
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (length != 0) crc = libdeflate_crc32(crc, data, length);
    fn_v_PutBigEndian(tail, crc);
    return fwrite(head, 1, 8, file) == 8 && (length == 0 || fwrite(data, 1, length, file) == length) &&
           fwrite(tail, 1, 4, file) == 4;
}

// The signature, IHDR (8-bit RGB), one IDAT holding the zlib stream of the
// unfiltered rows, IEND. False with the reason in errorText when the image
// cannot be compressed.
bool fn_b_WritePngRows(FILE* file, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                       char* errorText) {
    thread_local SPngScratch t_scratch;
    SPngScratch& scratch = t_scratch;
    if (!scratch.compressor) scratch.compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
    if (!scratch.compressor) {
        snprintf(errorText, 256, "no memory for the compressor");
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 3 + 1;
    const size_t imageBytes = rowBytes * static_cast<size_t>(height);
    scratch.rows.resize(imageBytes);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = scratch.rows.data() + rowBytes * static_cast<size_t>(y);
        row[0] = 0;  // filter type None
        fn_v_ToRGB(pixels + static_cast<size_t>(y) * stride, width, row + 1);
    }
    // Charts pack to a few percent of their rows: a quarter is tried first,
    // the worst-case bound only when that is too small.
    size_t packed = 0;
    for (const size_t room : {imageBytes / 4 + 4096, libdeflate_zlib_compress_bound(scratch.compressor.get(), imageBytes)}) {
        scratch.packed.resize(room);
        packed = libdeflate_zlib_compress(scratch.compressor.get(), scratch.rows.data(), imageBytes,
                                          scratch.packed.data(), scratch.packed.size());
        if (packed != 0) break;
    }
    if (packed == 0) {
        scratch.mfn_v_Trim();
        snprintf(errorText, 256, "the image does not compress into its bound");
        return false;
    }
    uint8_t header[13];
    fn_v_PutBigEndian(header, static_cast<uint32_t>(width));
    fn_v_PutBigEndian(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;   // bits per channel
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
    // A short write sets the stream's error flag, which the caller checks.
    if (fwrite(kPngSignature, 1, sizeof kPngSignature, file) == sizeof kPngSignature &&
        fn_b_WriteChunk(file, "IHDR", header, sizeof header) && fn_b_WriteChunk(file, "IDAT", scratch.packed.data(), packed))
        fn_b_WriteChunk(file, "IEND", nullptr, 0);
    scratch.mfn_v_Trim();
    return true;
}

struct SFileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

std::string fn_s_OsError(const char* what, const std::string& path) {
    return fn_s_Format("%s %s: %s", what, path.c_str(), strerror(errno));
}

}  // namespace

bool fn_b_WriteRGB24Png(const std::string& path, const uint8_t* pixels, int32_t stride, int32_t width,
                        int32_t height, std::string* error) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 4) {
        *error = "bad image for " + path;
        return false;
    }
    // A file that already holds the image is kept as it is.
    if (fn_b_PngHoldsImage(path, pixels, stride, width, height)) return true;

    const std::string tmp = path + ".tmp";
    std::unique_ptr<FILE, SFileCloser> file(fopen(tmp.c_str(), "wb"));
    if (!file) {
        *error = fn_s_OsError("cannot create", tmp);
        return false;
    }
    char pngError[256] = "";
    bool ok = fn_b_WritePngRows(file.get(), pixels, stride, width, height, pngError);
    if (!ok) *error = fn_s_Format("cannot encode %s: %s", tmp.c_str(), pngError);
    if (ok && (fflush(file.get()) != 0 || ferror(file.get()))) {
        *error = fn_s_OsError("cannot write", tmp);
        ok = false;
    }
    if (fclose(file.release()) != 0 && ok) {
        *error = fn_s_OsError("cannot close", tmp);
        ok = false;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        *error = fn_s_OsError("cannot rename to", path);
        ok = false;
    }
    if (!ok) remove(tmp.c_str());
    return ok;
}
