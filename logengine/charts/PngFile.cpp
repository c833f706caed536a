// Copyright (c) Kurmo Rivex developers.
#include "charts/PngFile.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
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
        for (std::vector<uint8_t>* buffer : {&rows, &inflated, &packed})
            if (buffer->capacity() > kLargestKept) std::vector<uint8_t>().swap(*buffer);
    }
    std::unique_ptr<libdeflate_compressor, SCompressorFree> compressor;
    std::unique_ptr<libdeflate_decompressor, SDecompressorFree> decompressor;
    std::vector<uint8_t> rows;      // the filter byte and the pixels of each row, as stored
    std::vector<uint8_t> inflated;  // the rows of an existing file
    std::vector<uint8_t> packed;    // a zlib stream
    uint8_t colour = kColourRGB;    // of rows
    int32_t paletteSize = 0;        // with kColourIndexed
    uint8_t palette[3 * kMaxPaletteColours];
};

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
        for (int32_t x = 0; x < width;) {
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
// of the encoded rows, IEND. False with the reason in errorText when the
// image cannot be compressed.
bool fn_b_WritePngRows(SPngScratch& scratch, FILE* file, int32_t width, int32_t height, char* errorText) {
    if (!scratch.compressor) scratch.compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
    if (!scratch.compressor) {
        snprintf(errorText, 256, "no memory for the compressor");
        return false;
    }
    const size_t imageBytes = scratch.rows.size();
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
    fn_v_Header(scratch, width, height, header);
    // A short write sets the stream's error flag, which the caller checks.
    if (fwrite(kPngSignature, 1, sizeof kPngSignature, file) == sizeof kPngSignature &&
        fn_b_WriteChunk(file, "IHDR", header, sizeof header) &&
        (scratch.colour != kColourIndexed ||
         fn_b_WriteChunk(file, "PLTE", scratch.palette, 3 * static_cast<size_t>(scratch.paletteSize))) &&
        fn_b_WriteChunk(file, "IDAT", scratch.packed.data(), packed))
        fn_b_WriteChunk(file, "IEND", nullptr, 0);
    return true;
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
    char pngError[256] = "";
    bool ok = fn_b_WritePngRows(scratch, file.get(), width, height, pngError);
    if (!ok) *error = fn_s_Format("cannot encode %s: %s", tmp.c_str(), pngError);
    if (ok && (fflush(file.get()) != 0 || ferror(file.get()))) {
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
