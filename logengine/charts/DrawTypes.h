// Copyright (c) Kurmo Rivex developers.
//
// The small value types the chart component and its device context share:
// colours as COLORREF (0x00BBGGRR, the form the palette option stores),
// points, sizes, rectangles with exclusive right and bottom edges, the font
// description, and the text-format and hatch-style numbers of the drawing
// calls. Header only; plain values, thread-safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

using COLORREF = uint32_t;

constexpr COLORREF fn_dw_RGB(uint32_t r, uint32_t g, uint32_t b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
// A palette-relative colour: 0x02 in the top byte. Drawing ignores that byte.
constexpr COLORREF fn_dw_PaletteRGB(uint32_t r, uint32_t g, uint32_t b) { return 0x02000000u | fn_dw_RGB(r, g, b); }
constexpr COLORREF fn_dw_PaletteRGB(COLORREF color) { return 0x02000000u | (color & 0x00FFFFFFu); }
constexpr uint32_t fn_i_GetRValue(COLORREF c) { return c & 0xFF; }
constexpr uint32_t fn_i_GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr uint32_t fn_i_GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

constexpr COLORREF kColorBlack = fn_dw_PaletteRGB(0, 0, 0);
constexpr COLORREF kColorWhite = fn_dw_PaletteRGB(255, 255, 255);
constexpr COLORREF kColorGrey = fn_dw_PaletteRGB(128, 128, 128);

struct CPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const CSize&) const = default;
};

// Covers the pixels left <= x < right, top <= y < bottom.
struct CRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    CRect() = default;
    CRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    bool operator==(const CRect&) const = default;

    int32_t mfn_i_Width() const { return right - left; }
    int32_t mfn_i_Height() const { return bottom - top; }
    // No pixel: width or height 0 or less.
    bool mfn_b_IsEmpty() const { return right <= left || bottom <= top; }
    void mfn_v_SetEmpty() { left = top = right = bottom = 0; }
    void mfn_v_Offset(int32_t dx, int32_t dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void mfn_v_Inflate(int32_t dx, int32_t dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    // The same rectangle with left <= right and top <= bottom.
    CRect mfn_x_Normalized() const {
        return CRect(std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom));
    }
};

// A font as the charts ask for it: a face name and a size in points
// (96 pixels per inch, so 8 points are 11 pixels). A face that is not
// installed falls back to DejaVu Sans; missing glyphs (Chinese) come from
// whatever installed font has them.
struct CLogFont {
    std::string m_sFaceName = "MS Sans Serif";
    int32_t m_iPointSize = 8;
    bool m_bBold = false;
    bool operator==(const CLogFont&) const = default;
};

// Text format flags (combinable as in the DrawText call).
enum : uint32_t {
    DT_LEFT = 0x00,
    DT_CENTER = 0x01,
    DT_RIGHT = 0x02,
    DT_VCENTER = 0x04,
    DT_BOTTOM = 0x08,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
};

// Hatch styles of a hatched brush (8x8 patterns).
enum : int32_t {
    HS_HORIZONTAL = 0,
    HS_VERTICAL = 1,
    HS_FDIAGONAL = 2,
    HS_BDIAGONAL = 3,
    HS_CROSS = 4,
    HS_DIAGCROSS = 5,
};

// A pen: colour and width in pixels (0 and 1 both draw one pixel wide).
struct CPen {
    COLORREF m_dwColor = kColorBlack;
    int32_t m_iWidth = 1;
};

// A brush: solid (hatch -1) or one of the HS_ hatch styles, whose lines take
// the colour over the device context's background colour.
struct CBrush {
    COLORREF m_dwColor = kColorWhite;
    int32_t m_iHatch = -1;
};
