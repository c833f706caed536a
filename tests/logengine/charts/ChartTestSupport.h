// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the chart tests: text metrics of fixed size, and reading a
// PNG file back with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charts/DrawTypes.h"
#include "charts/TextMetrics.h"

// Every character (UTF-8 code point) is kCharWidth wide; every text is
// kTextHeight high.
class CFixedTextMetrics : public CTextMetrics {
public:
    static constexpr int32_t kCharWidth = 6;
    static constexpr int32_t kTextHeight = 13;
    CSize mfn_x_GetTextExtent(const CLogFont& font, const char* text, int32_t length) const override;
};

struct SPngImage {
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    // From the IHDR chunk.
    int32_t m_iBitDepth = 0;
    int32_t m_iColorType = -1;
    // 3 bytes per pixel, rows top to bottom.
    std::vector<uint8_t> m_vRGB;

    // 0x00BBGGRR.
    COLORREF mfn_dw_GetPixel(int32_t x, int32_t y) const;
    // Pixels of colour (top byte ignored) inside rect.
    int32_t mfn_i_CountColor(const CRect& rect, COLORREF color) const;
};

// True when path is a PNG that libpng reads; fills image.
bool fn_b_ReadPng(const std::string& path, SPngImage& image);

// The inode of path (0 when it cannot be read): a file kept, not replaced,
// keeps it.
uint64_t fn_u64_Inode(const std::string& path);
