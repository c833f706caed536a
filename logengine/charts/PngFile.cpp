// Copyright (c) Kurmo Rivex developers.
#include "charts/PngFile.h"

#include <libdeflate.h>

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

// A chunk's CRC: of its type, then its data.
uint32_t fn_dw_ChunkCrc(const uint8_t* type, const uint8_t* data, size_t length) {
    const uint32_t crc = libdeflate_crc32(0, type, 4);
    // libdeflate_crc32 gives its initial value back for a null buffer.
    return length != 0 ? libdeflate_crc32(crc, data, length) : crc;
}

// Unfiltered rows at level 2: charts are flat colour areas, which
// libdeflate's level 2 packs a little tighter than zlib's level 3 in less
// than half its time.
constexpr int kDeflateLevel = 2;

struct SCompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
struct SDecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// A thread's compressor, decompressor and buffers, kept for its next image:
// fresh pages (the kernel zeroing them) would cost more than the work. A
// buffer beyond kLargestKept (an unusually tall chart) goes after its image.
struct SPngScratch {
    static constexpr size_t kLargestKept = size_t{1} << 20;
    void mfn_v_Trim() {
        for (std::vector<uint8_t>* buffer : {&rows, &packed})
            if (buffer->capacity() > kLargestKept) std::vector<uint8_t>().swap(*buffer);
    }
    std::unique_ptr<libdeflate_compressor, SCompressorFree> compressor;
    std::unique_ptr<libdeflate_decompressor, SDecompressorFree> decompressor;
    std::vector<uint8_t> rows;    // filter byte and R, G, B of each row
    std::vector<uint8_t> packed;  // the zlib stream
};

// True when path holds a PNG as fn_b_WritePngRows writes one (IHDR of an
// 8-bit RGB image of width x height, IDAT chunks, IEND, correct CRCs) whose
// unfiltered rows are exactly the image. Inflating is several times faster
// than deflating, so an unchanged chart is checked rather than rewritten.
bool fn_b_PngHoldsImage(SPngScratch& scratch, const std::string& path, const uint8_t* pixels, int32_t stride,
                        int32_t width, int32_t height) {
    const size_t rowBytes = static_cast<size_t>(width) * 3 + 1;
    const size_t imageBytes = rowBytes * static_cast<size_t>(height);
    if (imageBytes >= (size_t{1} << 30)) return false;
    const std::vector<uint8_t> file = fn_v_ReadSmallFile(path, imageBytes + (size_t{1} << 16));
    if (file.size() < sizeof kPngSignature || std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) != 0)
        return false;
    scratch.packed.clear();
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
            if (name != "IHDR" || length != 13 || fn_dw_BigEndian(data) != static_cast<uint32_t>(width) ||
                fn_dw_BigEndian(data + 4) != static_cast<uint32_t>(height) || data[8] != 8 || data[9] != 2 ||
                data[10] != 0 || data[11] != 0 || data[12] != 0)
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
    scratch.rows.resize(imageBytes);
    size_t used = 0;
    if (libdeflate_zlib_decompress_ex(scratch.decompressor.get(), scratch.packed.data(), scratch.packed.size(),
                                      scratch.rows.data(), imageBytes, &used, nullptr) != LIBDEFLATE_SUCCESS ||
        used != scratch.packed.size())
        return false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = scratch.rows.data() + rowBytes * static_cast<size_t>(y);
        if (row[0] != 0 || !fn_b_SameRow(row + 1, pixels + static_cast<size_t>(y) * stride, width)) return false;
    }
    return true;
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

// The signature, IHDR (8-bit RGB), one IDAT holding the zlib stream of the
// unfiltered rows, IEND. False with the reason in errorText when the image
// cannot be compressed.
bool fn_b_WritePngRows(SPngScratch& scratch, FILE* file, const uint8_t* pixels, int32_t stride, int32_t width,
                       int32_t height, char* errorText) {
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
    thread_local SPngScratch t_scratch;
    SPngScratch& scratch = t_scratch;
    struct STrim {
        SPngScratch& scratch;
        ~STrim() { scratch.mfn_v_Trim(); }
    } trim{scratch};
    // A file that already holds the image is kept as it is.
    if (fn_b_PngHoldsImage(scratch, path, pixels, stride, width, height)) return true;

    const std::string tmp = path + ".tmp";
    std::unique_ptr<FILE, SFileCloser> file(fopen(tmp.c_str(), "wb"));
    if (!file) {
        *error = fn_s_OsError("cannot create", tmp);
        return false;
    }
    char pngError[256] = "";
    bool ok = fn_b_WritePngRows(scratch, file.get(), pixels, stride, width, height, pngError);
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
