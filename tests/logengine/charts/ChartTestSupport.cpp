// Copyright (c) Kurmo Rivex developers.
#include "ChartTestSupport.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

// Measures text without any font and reads a PNG back independently of the code that drew it.
// fn_b_ReadPng fills an SPngImage, whose packed RGB rows the two pixel queries then index, so they
// need a successful read first. Text width counts the bytes that are not UTF-8 continuation bytes
// (10xxxxxx): E4 B8 AD counts once and is 6 wide.
CSize CFixedTextMetrics::mfn_x_GetTextExtent(const CLogFont&, const char* text, int32_t length) const {
    int32_t chars = 0;
    for (int32_t i = 0; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
    }
    return CSize{chars * kCharWidth, kTextHeight};
}

COLORREF SPngImage::mfn_dw_GetPixel(int32_t x, int32_t y) const {
    const size_t at = (static_cast<size_t>(y) * m_iWidth + x) * 3;
    return fn_dw_RGB(m_vRGB[at], m_vRGB[at + 1], m_vRGB[at + 2]);
}

int32_t SPngImage::mfn_i_CountColor(const CRect& rect, COLORREF color) const {
    int32_t count = 0;
    // Clipping to the image keeps mfn_dw_GetPixel, which checks no bounds, inside m_vRGB; right
    // and bottom are exclusive.
    for (int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, m_iHeight); ++y) {
        for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, m_iWidth); ++x) {
            if (mfn_dw_GetPixel(x, y) == (color & 0x00FFFFFFu)) ++count;
        }
    }
    return count;
}

// The header is read raw first because libpng is then asked for RGB, which hides whether the file
// stored palette indexes. On failure image may be partly filled.
bool fn_b_ReadPng(const std::string& path, SPngImage& image) {
    // Bit depth and colour type as stored: signature (8), IHDR length and
    // type (8), width (4), height (4), depth, colour type.
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char header[26] = {};
    const size_t got = fread(header, 1, sizeof header, file);
    fclose(file);
    if (got != sizeof header || memcmp(header + 12, "IHDR", 4) != 0) return false;
    image.m_iBitDepth = header[24];
    image.m_iColorType = header[25];

    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    image.m_iWidth = static_cast<int32_t>(png.width);
    image.m_iHeight = static_cast<int32_t>(png.height);
    image.m_vRGB.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.m_vRGB.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

uint64_t fn_u64_Inode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}
