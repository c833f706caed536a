// Copyright (c) Kurmo Rivex developers.
#include "charts/PngFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/EventLog.h"

namespace {

void fn_v_PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    snprintf(text, 256, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void fn_v_PngWarning(png_structp, png_const_charp) {}

// libpng leaves this frame by longjmp on an error, so nothing here may need
// a destructor; png and info are not changed after setjmp.
bool fn_b_WritePngRows(FILE* file, int32_t width, int32_t height, png_bytep* rows, char* errorText) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, errorText, fn_v_PngError, fn_v_PngWarning);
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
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
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
        uint8_t* dst = rgb.data() + static_cast<size_t>(y) * width * 3;
        rows[y] = dst;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = src[x];
            dst[3 * x] = static_cast<uint8_t>(p >> 16);
            dst[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            dst[3 * x + 2] = static_cast<uint8_t>(p);
        }
    }

    const std::string tmp = path + ".tmp";
    std::unique_ptr<FILE, SFileCloser> file(fopen(tmp.c_str(), "wb"));
    if (!file) {
        *error = fn_s_OsError("cannot create", tmp);
        return false;
    }
    char pngError[256] = "";
    bool ok = fn_b_WritePngRows(file.get(), width, height, rows.data(), pngError);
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
