// Copyright (c) Kurmo Rivex developers.
#include "charts/PngFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/EventLog.h"

namespace {

// libpng and zlib ask for the same few blocks for every image (zlib's window,
// hash and pending buffers, a few hundred KB). From the general heap they come
// back as fresh pages each time (mmap, or a trimmed heap top), and the page
// faults and zeroing cost more than the compression; so each thread keeps the
// freed blocks for its next image. Everything here is called from C and
// never throws.
class CPngBlockCache {
public:
    CPngBlockCache() = default;
    CPngBlockCache(const CPngBlockCache&) = delete;
    CPngBlockCache& operator=(const CPngBlockCache&) = delete;
    ~CPngBlockCache() {
        for (int32_t i = 0; i < m_iCount; ++i) std::free(m_apBlock[i]);
    }

    void* mfn_p_Alloc(size_t size) {
        for (int32_t i = 0; i < m_iCount; ++i) {
            if (fn_n_BlockSize(m_apBlock[i]) != size) continue;
            void* block = m_apBlock[i];
            m_apBlock[i] = m_apBlock[--m_iCount];
            return fn_p_Payload(block);
        }
        auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
        if (block == nullptr) return nullptr;
        std::memcpy(block, &size, sizeof size);
        return block + kHeader;
    }

    void mfn_v_Free(void* payload) {
        if (payload == nullptr) return;
        void* block = static_cast<unsigned char*>(payload) - kHeader;
        if (m_iCount < kSlots && fn_n_BlockSize(block) <= kLargestKept)
            m_apBlock[m_iCount++] = block;
        else
            std::free(block);
    }

private:
    static constexpr size_t kHeader = 16;  // the block's size; keeps the payload 16-byte aligned
    static constexpr int32_t kSlots = 16;
    static constexpr size_t kLargestKept = size_t{1} << 20;

    static size_t fn_n_BlockSize(const void* block) {
        size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        return size;
    }
    static void* fn_p_Payload(void* block) { return static_cast<unsigned char*>(block) + kHeader; }

    void* m_apBlock[kSlots] = {};
    int32_t m_iCount = 0;
};

thread_local CPngBlockCache t_xPngBlocks;

png_voidp fn_p_PngAlloc(png_structp, png_alloc_size_t size) { return t_xPngBlocks.mfn_p_Alloc(size); }

void fn_v_PngFree(png_structp, png_voidp block) { t_xPngBlocks.mfn_v_Free(block); }

void fn_v_PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    snprintf(text, 256, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void fn_v_PngWarning(png_structp, png_const_charp) {}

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

// libpng leaves this frame by longjmp on an error, so nothing here may need
// a destructor; png and info are not changed after setjmp. row holds
// width * 3 bytes.
bool fn_b_WritePngRows(FILE* file, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                       uint8_t* row, char* errorText) {
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, errorText, fn_v_PngError, fn_v_PngWarning,
                                                nullptr, fn_p_PngAlloc, fn_v_PngFree);
    if (png == nullptr) {
        snprintf(errorText, 256, "png_create_write_struct failed");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        snprintf(errorText, 256, "png_create_info_struct failed");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Charts are flat colour areas: unfiltered rows at level 3 come out
    // about a sixth larger than libpng's default and four times faster.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        fn_v_ToRGB(pixels + static_cast<size_t>(y) * stride, width, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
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
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);

    const std::string tmp = path + ".tmp";
    std::unique_ptr<FILE, SFileCloser> file(fopen(tmp.c_str(), "wb"));
    if (!file) {
        *error = fn_s_OsError("cannot create", tmp);
        return false;
    }
    char pngError[256] = "";
    bool ok = fn_b_WritePngRows(file.get(), pixels, stride, width, height, row.data(), pngError);
    if (!ok) *error = fn_s_Format("libpng failed on %s: %s", tmp.c_str(), pngError);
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
