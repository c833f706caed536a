// Copyright (c) Kurmo Rivex developers.
//
// CMultiCharsetDC: the drawing context of the charts. It holds a 24-bit
// image in memory (a Cairo image surface) with GDI-like selections (font,
// text colour, pen, brush) and calls (lines, rectangles, polygons, pie
// slices, UTF-8 text in a rectangle with DrawText-like flags), and writes
// the image as a 24-bit PNG. Lines and fills are drawn without
// antialiasing, so chart edges stay crisp; text is antialiased. Without an
// image it still measures text. It never needs a display.
//
// Not thread-safe: one context per rendering thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "charts/DrawTypes.h"
#include "charts/PangoText.h"

typedef struct _cairo_surface cairo_surface_t;

class CMultiCharsetDC {
public:
    // metrics: where text sizes come from (not owned; must outlive the
    // context). Null measures with Pango, as the drawing does.
    explicit CMultiCharsetDC(const CTextMetrics* metrics = nullptr);
    ~CMultiCharsetDC();
    CMultiCharsetDC(const CMultiCharsetDC&) = delete;
    CMultiCharsetDC& operator=(const CMultiCharsetDC&) = delete;

    // Texts are UTF-8 throughout, so there is nothing to bind: always true.
    static bool mfn_b_InitWideCharFuncPtr();

    // ---- Image

    // Makes a new all-white width x height image the drawing target (an
    // earlier image is dropped). False, after an error line, for a side
    // below 1 or above 32767 or when Cairo fails; then there is no image.
    bool mfn_b_CreateImage(int32_t width, int32_t height);
    bool mfn_b_HasImage() const { return m_pCairo != nullptr; }
    // (0, 0) without an image.
    CSize mfn_x_GetImageSize() const;
    // The colour of a pixel as 0x00BBGGRR; 0 outside the image.
    COLORREF mfn_dw_GetPixel(int32_t x, int32_t y) const;
    // Writes the image as a 24-bit RGB PNG through "<path>.tmp" renamed to
    // path. False, after an error line, when there is no image, a drawing
    // call failed inside Cairo, or the file cannot be written; then path is
    // unchanged and no temporary file is left.
    // With error set the reason goes there (naming path) instead of the log.
    bool mfn_b_SavePNG(const std::string& path, std::string* error = nullptr) const;

    // ---- Text

    // Extent of the first length bytes of a UTF-8 text on one line in the
    // selected font; (0, 0) for a length of 0 or less.
    CSize mfn_x_GetTextExtent(const char* text, int32_t length) const;
    CSize mfn_x_GetTextExtent(const std::string& text) const;
    // Draws the first length bytes of a UTF-8 text into rect in the text
    // colour. Flags (DrawTypes.h): DT_LEFT, DT_CENTER or DT_RIGHT; with
    // DT_SINGLELINE also DT_VCENTER or DT_BOTTOM; without DT_SINGLELINE each
    // "\n" starts a new line (no word wrapping); clipped to rect unless
    // DT_NOCLIP. Returns the height of the text (lines x line height), also
    // without an image; 0, drawing nothing, for a length of 0 or less or a
    // null rect. rect is not changed.
    int32_t mfn_i_DrawUTF8Text(const char* text, int32_t length, CRect* rect, uint32_t format);
    int32_t mfn_i_DrawUTF8Text(const std::string& text, CRect* rect, uint32_t format);

    // ---- Selections; each returns the previous value.

    struct SSelections {
        CLogFont m_xFont;
        COLORREF m_dwTextColor = kColorBlack;
        COLORREF m_dwBkColor = kColorWhite;  // between the lines of a hatched brush
        CPen m_xPen;
        CBrush m_xBrush;
    };
    const SSelections& mfn_x_GetSelections() const { return m_xSel; }
    void mfn_v_SetSelections(const SSelections& selections) { m_xSel = selections; }

    CLogFont mfn_x_SelectFont(const CLogFont& font);
    COLORREF mfn_dw_SetTextColor(COLORREF color);
    CPen mfn_x_SelectPen(const CPen& pen);
    CBrush mfn_x_SelectBrush(const CBrush& brush);

    // ---- Drawing; without an image these do nothing.

    void mfn_v_FillSolidRect(const CRect& rect, COLORREF color);
    void mfn_v_FillRect(const CRect& rect, const CBrush& brush);
    void mfn_v_MoveTo(int32_t x, int32_t y);
    // A line with the pen from the current position to (x, y), which
    // becomes the current position.
    void mfn_v_LineTo(int32_t x, int32_t y);
    // MoveTo a, LineTo b.
    void mfn_v_Line(const CPoint& a, const CPoint& b);
    void mfn_v_Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { mfn_v_Line(CPoint{x0, y0}, CPoint{x1, y1}); }
    // Lines with the pen through the points; fewer than 2 draw nothing.
    void mfn_v_Polyline(const CPoint* points, int32_t count);
    // Fills the polygon with the brush, then outlines it with the pen.
    void mfn_v_Polygon(const CPoint* points, int32_t count);
    // Fills the polygon with color; no outline.
    void mfn_v_FillPolygon(const CPoint* points, int32_t count, COLORREF color);
    // Lines with the pen from ends[2k] to ends[2k + 1] (count points, an
    // even number), drawn in one stroke: a pixel where lines meet or cross
    // is painted once, as by one line.
    void mfn_v_Lines(const CPoint* ends, int32_t count);
    // Fills the polygons of count points each (points holds them one after
    // another) with color in one fill: their union, a pixel where they meet
    // or overlap painted once. Each is filled whichever way round its
    // points go.
    void mfn_v_FillPolygons(const CPoint* points, int32_t polygons, int32_t count, COLORREF color);
    // Fills the inside of rect with the brush and draws its edge pixels
    // with the pen (the right and bottom edges are right - 1, bottom - 1).
    void mfn_v_Rectangle(const CRect& rect);
    // The slice of the ellipse inscribed in box from angle a0 to a1:
    // radians, counter-clockwise from three o'clock, y pointing up. Filled
    // with the brush, outlined with the pen.
    void mfn_v_Pie(const CRect& box, double a0, double a1);
    // The visible side of an elliptic slab: the band between the arc of
    // the box's ellipse from a0 to a1 and the same arc depth pixels lower,
    // filled with the brush and outlined with the pen.
    void mfn_v_EllipseBand(const CRect& box, int32_t depth, double a0, double a1);

private:
    struct SCairoDeleter {
        void operator()(cairo_t* p) const;
        void operator()(cairo_surface_t* p) const;
    };

    // A buffer of pixels: kept across the images and contexts of a thread
    // (see MultiCharsetDC.cpp).
    struct SFree {
        void operator()(uint32_t* p) const;
    };
    struct SPixels {
        std::unique_ptr<uint32_t, SFree> data;
        size_t words = 0;
    };
    static std::span<SPixels> mfn_x_Spares();
    static SPixels mfn_x_TakePixels(size_t words);
    static void mfn_v_GiveBackPixels(SPixels pixels);

    void mfn_v_SetSource(COLORREF color);
    void mfn_v_SetSourceBrush(const CBrush& brush);
    void mfn_v_StrokeWithPen();
    // Where the pen's lines lie from the points they join: a pixel's centre
    // or its edge.
    double mfn_d_PenShift() const;
    // A new path through the points, shifted as the pen's lines lie.
    void mfn_v_PolygonPath(const CPoint* points, int32_t count);
    // Adds a sub-path through the points (last to first when reversed) to
    // the current path, shifted as the pen's lines lie.
    void mfn_v_AddPolyline(const CPoint* points, int32_t count, bool reversed);

    // ---- Constant after construction
    CPangoText m_xPango;
    const CTextMetrics* m_pMetrics;

    // The pixels of the image, if any, and of images before it.
    SPixels m_xPixels;
    // ---- The image; both null or both set
    std::unique_ptr<cairo_surface_t, SCairoDeleter> m_pSurface;
    std::unique_ptr<cairo_t, SCairoDeleter> m_pCairo;

    SSelections m_xSel;
    CPoint m_xPos;
};

// Restores a context's selections when the scope ends.
class CDCSelectionScope {
public:
    explicit CDCSelectionScope(CMultiCharsetDC& dc) : m_dc(dc), m_xSaved(dc.mfn_x_GetSelections()) {}
    ~CDCSelectionScope() { m_dc.mfn_v_SetSelections(m_xSaved); }
    CDCSelectionScope(const CDCSelectionScope&) = delete;
    CDCSelectionScope& operator=(const CDCSelectionScope&) = delete;

private:
    CMultiCharsetDC& m_dc;
    const CMultiCharsetDC::SSelections m_xSaved;
};
