// Copyright (c) Kurmo Rivex developers.
#include "charts/MultiCharsetDC.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "charts/CairoLibrary.h"
#include "charts/PngFile.h"
#include "foundation/EventLog.h"

namespace {

// The largest side Cairo accepts for an image surface; checking it first gives a message that
// names the size.
constexpr int32_t kMaxSide = 32767;

// The 8x8 cells of the hatch styles: bit x of row y set = a line pixel.
// clang-format off
const uint8_t kHatchRows[6][8] = {
    /* HS_HORIZONTAL */ {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
    /* HS_VERTICAL   */ {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    /* HS_FDIAGONAL  */ {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    /* HS_BDIAGONAL  */ {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
    /* HS_CROSS      */ {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},
    /* HS_DIAGCROSS  */ {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};
// clang-format on

uint32_t fn_i_CairoPixel(COLORREF color) {
    // Swaps red and blue: COLORREF has red in the low byte, a Cairo RGB24 pixel has it in bits 16
    // to 23. Red 0x000000FF becomes 0x00FF0000, and a palette marker in the top byte is dropped.
    return (fn_i_GetRValue(color) << 16) | (fn_i_GetGValue(color) << 8) | fn_i_GetBValue(color);
}

// Pixel buffers given back by the contexts of this thread, for its next
// images: fresh pages (the kernel zeroing them on first touch) cost more
// than drawing a chart into them. An unusually large buffer is not kept.
constexpr size_t kSpareBuffers = 2;
// Counted in 32-bit pixels, like SPixels::words. As buffers are whole 2 MiB pages, those of one or
// two pages are kept and larger ones freed.
constexpr size_t kLargestSpareWords = size_t{1} << 20;  // 4 MiB

}  // namespace

// One set per thread, so taking and giving back need no lock. A buffer joins the spares of the
// thread that gives it back, whichever thread allocated it.
std::span<CMultiCharsetDC::SPixels> CMultiCharsetDC::mfn_x_Spares() {
    thread_local SPixels spares[kSpareBuffers];
    return spares;
}

// Returns the smallest spare that holds the words, else a new buffer. When memory runs out the
// result has null data and 0 words, which the caller must check.
CMultiCharsetDC::SPixels CMultiCharsetDC::mfn_x_TakePixels(size_t words) {
    SPixels taken;
    // The swap also returns an earlier, larger find. With spares of 1048576 and 524288 words and
    // 240000 wanted, the first is taken, then exchanged for the second, and the large one stays
    // among the spares.
    for (SPixels& spare : mfn_x_Spares())
        if (spare.words >= words && (!taken.data || spare.words < taken.words)) std::swap(taken, spare);
    if (taken.data) return taken;
    // Whole huge pages, offered as such: one fault fills the buffer (a
    // chart is 0.7 to 2 MB, hundreds of small-page faults). The bar charts'
    // heights vary from chart to chart; one buffer serves most of them.
    // Contents undefined: the image is filled white.
    constexpr size_t kHugePage = size_t{2} << 20;
    // Rounds up to a multiple of 2 MiB, as aligned_alloc wants a size that is a multiple of the
    // alignment. A 600 x 400 image needs 960000 bytes and gets 2097152. The mask works because the
    // page size is a power of two.
    const size_t bytes = (words * 4 + kHugePage - 1) & ~(kHugePage - 1);
    void* buffer = std::aligned_alloc(kHugePage, bytes);
    if (buffer) ::madvise(buffer, bytes, MADV_HUGEPAGE);  // advice only
    taken.data.reset(static_cast<uint32_t*>(buffer));
    // Records the rounded capacity, not the request, so that a later and larger image can use the
    // same buffer.
    taken.words = buffer ? bytes / 4 : 0;
    return taken;
}

// Takes ownership: a buffer that finds no place is freed when the parameter goes out of scope.
// Without data it does nothing, so a context that never had an image can call it too.
void CMultiCharsetDC::mfn_v_GiveBackPixels(SPixels pixels) {
    if (!pixels.data || pixels.words > kLargestSpareWords) return;
    // Into an empty place, else in place of the smallest spare if larger.
    const std::span<SPixels> spares = mfn_x_Spares();
    SPixels* smallest = &spares[0];
    for (SPixels& spare : spares) {
        if (!spare.data) {
            spare = std::move(pixels);
            return;
        }
        if (spare.words < smallest->words) smallest = &spare;
    }
    if (smallest->words < pixels.words) *smallest = std::move(pixels);
}

// Must stay free(), the counterpart of the aligned_alloc in mfn_x_TakePixels; delete on this
// memory is undefined.
void CMultiCharsetDC::SFree::operator()(uint32_t* p) const { std::free(p); }

void CMultiCharsetDC::SCairoDeleter::operator()(cairo_t* p) const { fn_x_Cairo().cairo_destroy(p); }
void CMultiCharsetDC::SCairoDeleter::operator()(cairo_surface_t* p) const { fn_x_Cairo().cairo_surface_destroy(p); }

// Without metrics the context measures with its own m_xPango; m_pMetrics then points into this
// very object. Metrics passed in are not owned and must outlive the context. They only measure:
// the drawing of text goes through m_xPango in either case.
CMultiCharsetDC::CMultiCharsetDC(const CTextMetrics* metrics) : m_pMetrics(metrics ? metrics : &m_xPango) {}

CMultiCharsetDC::~CMultiCharsetDC() {
    // The surface draws straight into m_xPixels without owning it, and the Cairo context holds a
    // reference to the surface. Both must be gone before the buffer is given back, or it could
    // serve another image while still in use.
    m_pCairo.reset();
    m_pSurface.reset();
    mfn_v_GiveBackPixels(std::move(m_xPixels));
}

bool CMultiCharsetDC::mfn_b_InitWideCharFuncPtr() { return true; }

// Drops the old image before checking anything, so after a failure there is no image and the
// drawing methods do nothing. The new surface and context become members only once both are in
// order. The selected font, colours, pen and brush carry over to the new image.
bool CMultiCharsetDC::mfn_b_CreateImage(int32_t width, int32_t height) {
    m_pCairo.reset();
    m_pSurface.reset();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        KLOG_ERROR(fn_s_Format("bad image size %d x %d", width, height));
        return false;
    }
    // A non-empty error means the library cannot be used, so this comes before the first Cairo
    // call for the new image.
    if (!fn_x_Cairo().m_sError.empty()) {
        KLOG_ERROR(fn_x_Cairo().m_sError);
        return false;
    }
    // The image before goes first: its pixels may be given back below.
    m_pCairo.reset();
    m_pSurface.reset();
    // A buffer of this thread's earlier images when one is large enough.
    const int stride = fn_x_Cairo().cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    // Pixels including row padding: for 600 x 400 the stride is 2400 bytes, so 600 * 400 = 240000.
    // Multiplied as size_t because the byte count of the largest image exceeds 32 bits.
    const size_t words = static_cast<size_t>(stride) / 4 * static_cast<size_t>(height);
    if (m_xPixels.words < words) {
        // The buffer that is too small goes to the spares first, where a smaller image can use it.
        // If no new one is found, m_xPixels is left with 0 words and the next call tries again.
        mfn_v_GiveBackPixels(std::move(m_xPixels));
        m_xPixels = mfn_x_TakePixels(words);
        if (!m_xPixels.data) {
            KLOG_ERROR(fn_s_Format("no memory for an image of %d x %d", width, height));
            return false;
        }
    }
    // White, as Cairo paints it (0xFFFFFFFF, the unused byte set too), and
    // faster than Cairo's fill.
    std::memset(m_xPixels.data.get(), 0xFF, words * 4);
    // Cairo neither copies nor frees the buffer, so m_xPixels has to outlive this surface.
    // Failures come back as an error surface, not as null, hence the status check.
    std::unique_ptr<cairo_surface_t, SCairoDeleter> surface(fn_x_Cairo().cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(m_xPixels.data.get()), CAIRO_FORMAT_RGB24, width, height, stride));
    if (fn_x_Cairo().cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        KLOG_ERROR(fn_x_Cairo().cairo_status_to_string(fn_x_Cairo().cairo_surface_status(surface.get())));
        return false;
    }
    // The context takes its own reference to the surface. On failure the locals are released in
    // reverse order, context before surface.
    std::unique_ptr<cairo_t, SCairoDeleter> cr(fn_x_Cairo().cairo_create(surface.get()));
    if (fn_x_Cairo().cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        KLOG_ERROR(fn_x_Cairo().cairo_status_to_string(fn_x_Cairo().cairo_status(cr.get())));
        return false;
    }
    // Shapes cover a pixel fully or not at all, so edges stay sharp and keep the exact selected
    // colour.
    fn_x_Cairo().cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    fn_x_Cairo().cairo_set_source_rgb(cr.get(), 1, 1, 1);
    m_pSurface = std::move(surface);
    m_pCairo = std::move(cr);
    return true;
}

CSize CMultiCharsetDC::mfn_x_GetImageSize() const {
    // The size 0 x 0 without an image makes every point fail the range check of mfn_dw_GetPixel.
    if (!m_pSurface) return CSize();
    return CSize{fn_x_Cairo().cairo_image_surface_get_width(m_pSurface.get()),
                 fn_x_Cairo().cairo_image_surface_get_height(m_pSurface.get())};
}

// Returns 0 for a point outside the image, which cannot be told from a plain black pixel.
COLORREF CMultiCharsetDC::mfn_dw_GetPixel(int32_t x, int32_t y) const {
    const CSize size = mfn_x_GetImageSize();
    if (x < 0 || y < 0 || x >= size.cx || y >= size.cy) return 0;
    // Drawing that Cairo still holds back must reach the memory before it is read directly.
    fn_x_Cairo().cairo_surface_flush(m_pSurface.get());
    const uint8_t* data = fn_x_Cairo().cairo_image_surface_get_data(m_pSurface.get());
    const int stride = fn_x_Cairo().cairo_image_surface_get_stride(m_pSurface.get());
    // The stride counts bytes, so the row is found on the byte pointer and only then indexed by
    // pixel.
    const uint32_t p = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
    // fn_dw_RGB keeps the low 8 bits of each argument, so the shifts need no masks: 0xFFFF0000
    // gives red 255, green 0, blue 0.
    return fn_dw_RGB(p >> 16, p >> 8, p);
}

// On failure the reason goes to error when the caller passes one, and is then not logged here;
// otherwise it is logged. A Cairo context keeps its first error, so the status check catches a
// failure in any earlier drawing call, and a damaged image is not written.
bool CMultiCharsetDC::mfn_b_SavePNG(const std::string& path, std::string* error) const {
    std::string reason;
    if (!m_pCairo) {
        reason = "no image to save to " + path;
    } else if (fn_x_Cairo().cairo_status(m_pCairo.get()) != CAIRO_STATUS_SUCCESS) {
        reason =
            fn_s_Format("drawing failed (%s), not saved: %s",
                        fn_x_Cairo().cairo_status_to_string(fn_x_Cairo().cairo_status(m_pCairo.get())), path.c_str());
    } else {
        fn_x_Cairo().cairo_surface_flush(m_pSurface.get());
        const CSize size = mfn_x_GetImageSize();
        if (fn_b_WriteRGB24Png(path, fn_x_Cairo().cairo_image_surface_get_data(m_pSurface.get()),
                               fn_x_Cairo().cairo_image_surface_get_stride(m_pSurface.get()), size.cx, size.cy,
                               &reason))
            return true;
        // Only a failed write is logged as serious, and only when no caller takes the reason; the
        // other cases go on to the common exit below.
        if (!error) {
            KLOG_SERIOUS(reason);
            return false;
        }
    }
    if (error)
        *error = reason;
    else
        KLOG_ERROR(reason);
    return false;
}

// ---- Text

CSize CMultiCharsetDC::mfn_x_GetTextExtent(const char* text, int32_t length) const {
    // Empty text measures 0 x 0 without asking the metrics.
    if (length <= 0 || text == nullptr) return CSize();
    return m_pMetrics->mfn_x_GetTextExtent(m_xSel.m_xFont, text, length);
}

CSize CMultiCharsetDC::mfn_x_GetTextExtent(const std::string& text) const {
    return mfn_x_GetTextExtent(text.data(), static_cast<int32_t>(text.size()));
}

int32_t CMultiCharsetDC::mfn_i_DrawUTF8Text(const std::string& text, CRect* rect, uint32_t format) {
    return mfn_i_DrawUTF8Text(text.data(), static_cast<int32_t>(text.size()), rect, format);
}

// Splits the text into lines, places each in the rectangle and returns line height times number of
// lines. The rectangle is only read. Vertical alignment takes effect with DT_SINGLELINE alone;
// several lines start at the top.
int32_t CMultiCharsetDC::mfn_i_DrawUTF8Text(const char* text, int32_t length, CRect* rect, uint32_t format) {
    if (length <= 0 || text == nullptr || rect == nullptr) return 0;
    std::vector<std::string_view> lines;
    const std::string_view all(text, static_cast<size_t>(length));
    if (format & DT_SINGLELINE) {
        lines.push_back(all);
    } else {
        size_t start = 0;
        // Cuts at each line feed and drops a carriage return before it. "a\r\nb\n" gives "a", "b"
        // and an empty third line, since a final line feed opens another line that counts towards
        // the height.
        for (;;) {
            const size_t end = all.find('\n', start);
            std::string_view line = all.substr(start, end == std::string_view::npos ? end : end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines.push_back(line);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    // One height, measured on the whole text, serves all lines and keeps them evenly spaced.
    const int32_t lineHeight = mfn_x_GetTextExtent(text, length).cy;
    const int32_t height = lineHeight * static_cast<int32_t>(lines.size());
    // Without an image the call still measures, so a caller can ask for the height alone.
    if (!m_pCairo) return height;

    int32_t y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            // With top 10, height 30 and a line of 14 the text starts at 18. A line taller than
            // the rectangle starts above its top.
            y = rect->top + (rect->mfn_i_Height() - lineHeight) / 2;
        } else if (format & DT_BOTTOM) {
            y = rect->bottom - lineHeight;
        }
    }
    cairo_t* cr = m_pCairo.get();
    // A Cairo clip can only shrink, so the save and restore pair confines it to this call;
    // otherwise later drawing would be cut off too.
    fn_x_Cairo().cairo_save(cr);
    if (!(format & DT_NOCLIP)) {
        const CRect clip = rect->mfn_x_Normalized();
        fn_x_Cairo().cairo_rectangle(cr, clip.left, clip.top, clip.mfn_i_Width(), clip.mfn_i_Height());
        fn_x_Cairo().cairo_clip(cr);
    }
    for (const std::string_view& line : lines) {
        const auto len = static_cast<int32_t>(line.size());
        if (len > 0) {
            // With a width of 30 in a rectangle from 0 to 100, centred text starts at 35 and
            // right-aligned text at 70. Centring wins when both flags are set.
            const int32_t width = mfn_x_GetTextExtent(line.data(), len).cx;
            int32_t x = rect->left;
            if (format & DT_CENTER) {
                x = rect->left + (rect->mfn_i_Width() - width) / 2;
            } else if (format & DT_RIGHT) {
                x = rect->right - width;
            }
            m_xPango.mfn_v_DrawLine(cr, m_xSel.m_xFont, m_xSel.m_dwTextColor, line.data(), len, x, y);
        }
        // Empty lines take up their height too, though nothing is drawn for them.
        y += lineHeight;
    }
    fn_x_Cairo().cairo_restore(cr);
    return height;
}

// ---- Selections

CLogFont CMultiCharsetDC::mfn_x_SelectFont(const CLogFont& font) {
    // Like the other selections, this works without an image: the value is stored and read when
    // something is drawn. The previous one is returned so that the caller can put it back.
    CLogFont previous = m_xSel.m_xFont;
    m_xSel.m_xFont = font;
    return previous;
}

COLORREF CMultiCharsetDC::mfn_dw_SetTextColor(COLORREF color) {
    const COLORREF previous = m_xSel.m_dwTextColor;
    m_xSel.m_dwTextColor = color;
    return previous;
}

// The width matters twice, in mfn_d_PenShift when the path is built and in mfn_v_StrokeWithPen, so
// the pen must not change between the two.
CPen CMultiCharsetDC::mfn_x_SelectPen(const CPen& pen) {
    const CPen previous = m_xSel.m_xPen;
    m_xSel.m_xPen = pen;
    return previous;
}

// Used by mfn_v_Polygon, mfn_v_Rectangle, mfn_v_Pie and mfn_v_EllipseBand; the fill methods get
// their brush or colour as an argument.
CBrush CMultiCharsetDC::mfn_x_SelectBrush(const CBrush& brush) {
    const CBrush previous = m_xSel.m_xBrush;
    m_xSel.m_xBrush = brush;
    return previous;
}

// ---- Drawing

void CMultiCharsetDC::mfn_v_SetSource(COLORREF color) {
    // Needs an image: the context is used unchecked, and the public drawing methods test it before
    // they come here.
    fn_x_Cairo().cairo_set_source_rgb(m_pCairo.get(), fn_i_GetRValue(color) / 255.0, fn_i_GetGValue(color) / 255.0,
                         fn_i_GetBValue(color) / 255.0);
}

// A hatch number outside the six styles, such as -1, means a solid colour. A hatch becomes an 8 x
// 8 image repeated as the source; if that image cannot be made, the area is filled solid.
void CMultiCharsetDC::mfn_v_SetSourceBrush(const CBrush& brush) {
    if (brush.m_iHatch < HS_HORIZONTAL || brush.m_iHatch > HS_DIAGCROSS) {
        mfn_v_SetSource(brush.m_dwColor);
        return;
    }
    std::unique_ptr<cairo_surface_t, SCairoDeleter> cell(
        fn_x_Cairo().cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8));
    if (fn_x_Cairo().cairo_surface_status(cell.get()) != CAIRO_STATUS_SUCCESS) {
        mfn_v_SetSource(brush.m_dwColor);
        return;
    }
    uint8_t* data = fn_x_Cairo().cairo_image_surface_get_data(cell.get());
    const int stride = fn_x_Cairo().cairo_image_surface_get_stride(cell.get());
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) {
            // Bit 0 is the leftmost pixel. HS_FDIAGONAL has 0x01 in row 0 and 0x80 in row 7, so
            // its line runs from top left to bottom right.
            const bool line = (kHatchRows[brush.m_iHatch][y] >> x) & 1;
            row[x] = fn_i_CairoPixel(line ? brush.m_dwColor : m_xSel.m_dwBkColor);
        }
    }
    // Cairo has to be told that the pixels were written behind its back.
    fn_x_Cairo().cairo_surface_mark_dirty(cell.get());
    // Anchored at the image origin, as brush origins are.
    fn_x_Cairo().cairo_set_source_surface(m_pCairo.get(), cell.get(), 0, 0);
    // Borrowed from the context, so it is not destroyed here. The pattern holds a reference to the
    // cell, which therefore survives the end of this method.
    cairo_pattern_t* pattern = fn_x_Cairo().cairo_get_source(m_pCairo.get());
    // Without the repeat only the 8 x 8 pixels at the origin would be painted.
    fn_x_Cairo().cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    fn_x_Cairo().cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
}

// Strokes the current path with the pen; one-pixel pens assume the path
// runs through pixel centres.
void CMultiCharsetDC::mfn_v_StrokeWithPen() {
    cairo_t* cr = m_pCairo.get();
    mfn_v_SetSource(m_xSel.m_xPen.m_dwColor);
    // Width 0 must be raised to 1, because Cairo draws nothing for a line of width 0. Wider pens
    // get round ends and corners.
    if (m_xSel.m_xPen.m_iWidth <= 1) {
        fn_x_Cairo().cairo_set_line_width(cr, 1.0);
        fn_x_Cairo().cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        fn_x_Cairo().cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    } else {
        fn_x_Cairo().cairo_set_line_width(cr, m_xSel.m_xPen.m_iWidth);
        fn_x_Cairo().cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        fn_x_Cairo().cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    }
    fn_x_Cairo().cairo_stroke(cr);
}

void CMultiCharsetDC::mfn_v_FillSolidRect(const CRect& rect, COLORREF color) {
    mfn_v_FillRect(rect, CBrush{color, -1});
}

void CMultiCharsetDC::mfn_v_FillRect(const CRect& rect, const CBrush& brush) {
    // A reversed rectangle counts as empty and draws nothing; mfn_v_Rectangle normalizes its own
    // first. The edges lie on pixel boundaries without the pen shift, so exactly width times
    // height pixels are filled.
    if (!m_pCairo || rect.mfn_b_IsEmpty()) return;
    cairo_t* cr = m_pCairo.get();
    mfn_v_SetSourceBrush(brush);
    fn_x_Cairo().cairo_rectangle(cr, rect.left, rect.top, rect.mfn_i_Width(), rect.mfn_i_Height());
    fn_x_Cairo().cairo_fill(cr);
}

void CMultiCharsetDC::mfn_v_MoveTo(int32_t x, int32_t y) { m_xPos = CPoint{x, y}; }

void CMultiCharsetDC::mfn_v_LineTo(int32_t x, int32_t y) {
    // Each call strokes its segment alone, so successive segments meet with line ends, not joins;
    // mfn_v_Polyline joins them. The position advances even without an image.
    const CPoint points[2] = {m_xPos, CPoint{x, y}};
    mfn_v_Polyline(points, 2);
    m_xPos = points[1];
}

void CMultiCharsetDC::mfn_v_Line(const CPoint& a, const CPoint& b) {
    mfn_v_MoveTo(a.x, a.y);
    mfn_v_LineTo(b.x, b.y);
}

// Added to both coordinates of a point. A one-pixel vertical line at x 10 runs along 10.5 and
// covers column 10; a pen of width 2 runs along 10.0 and covers columns 9 and 10.
double CMultiCharsetDC::mfn_d_PenShift() const {
    // Odd widths centre on pixels, even widths on pixel edges.
    return (m_xSel.m_xPen.m_iWidth <= 1 || m_xSel.m_xPen.m_iWidth % 2 == 1) ? 0.5 : 0.0;
}

// Starts a fresh path and leaves it open; callers that need a closed outline close it themselves.
void CMultiCharsetDC::mfn_v_PolygonPath(const CPoint* points, int32_t count) {
    fn_x_Cairo().cairo_new_path(m_pCairo.get());
    mfn_v_AddPolyline(points, count, false);
}

// Adds to the current path without clearing it, so that mfn_v_Lines and mfn_v_FillPolygons can
// gather many pieces for one stroke or fill. Reversed walks the points from last to first, which
// turns the winding round.
void CMultiCharsetDC::mfn_v_AddPolyline(const CPoint* points, int32_t count, bool reversed) {
    cairo_t* cr = m_pCairo.get();
    const double shift = mfn_d_PenShift();
    for (int32_t i = 0; i < count; ++i) {
        const CPoint& p = points[reversed ? count - 1 - i : i];
        if (i == 0)
            fn_x_Cairo().cairo_move_to(cr, p.x + shift, p.y + shift);
        else
            fn_x_Cairo().cairo_line_to(cr, p.x + shift, p.y + shift);
    }
}

void CMultiCharsetDC::mfn_v_Polyline(const CPoint* points, int32_t count) {
    if (!m_pCairo || count < 2) return;
    mfn_v_PolygonPath(points, count);
    mfn_v_StrokeWithPen();
}

void CMultiCharsetDC::mfn_v_Polygon(const CPoint* points, int32_t count) {
    // Two points are enough: they enclose nothing to fill, but the outline still draws a line.
    if (!m_pCairo || count < 2) return;
    mfn_v_PolygonPath(points, count);
    fn_x_Cairo().cairo_close_path(m_pCairo.get());
    mfn_v_SetSourceBrush(m_xSel.m_xBrush);
    // Keeps the path for the stroke, which comes second so that the outline lies over the fill.
    fn_x_Cairo().cairo_fill_preserve(m_pCairo.get());
    mfn_v_StrokeWithPen();
}

// Neither the selected brush nor the pen colour plays a part, but the pen width still does: it
// decides through mfn_d_PenShift whether the corners move by half a pixel.
void CMultiCharsetDC::mfn_v_FillPolygon(const CPoint* points, int32_t count, COLORREF color) {
    if (!m_pCairo || count < 3) return;
    mfn_v_PolygonPath(points, count);
    fn_x_Cairo().cairo_close_path(m_pCairo.get());
    mfn_v_SetSource(color);
    fn_x_Cairo().cairo_fill(m_pCairo.get());
}

void CMultiCharsetDC::mfn_v_Lines(const CPoint* ends, int32_t count) {
    if (!m_pCairo || count < 2) return;
    fn_x_Cairo().cairo_new_path(m_pCairo.get());
    for (int32_t i = 0; i + 1 < count; i += 2) mfn_v_AddPolyline(ends + i, 2, false);
    mfn_v_StrokeWithPen();
}

// The points lie one polygon after the other, count points each, so polygon p starts at p * count.
// All of them go into one path and one fill.
void CMultiCharsetDC::mfn_v_FillPolygons(const CPoint* points, int32_t polygons, int32_t count, COLORREF color) {
    if (!m_pCairo || count < 3 || polygons < 1) return;
    cairo_t* cr = m_pCairo.get();
    fn_x_Cairo().cairo_new_path(cr);
    for (int32_t p = 0; p < polygons; ++p) {
        const CPoint* polygon = points + static_cast<size_t>(p) * static_cast<size_t>(count);
        // All turned one way, so that the non-zero rule fills where they
        // overlap instead of cancelling out.
        int64_t area = 0;
        // Sums twice the signed area. (0,0), (4,0), (4,3) gives 12; the same corners in reverse
        // give -12 and are walked backwards below. The modulo joins the last corner to the first.
        for (int32_t i = 0; i < count; ++i) {
            const CPoint& a = polygon[i];
            const CPoint& b = polygon[(i + 1) % count];
            area += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
        }
        mfn_v_AddPolyline(polygon, count, area < 0);
        fn_x_Cairo().cairo_close_path(cr);
    }
    mfn_v_SetSource(color);
    fn_x_Cairo().cairo_fill(cr);
}

void CMultiCharsetDC::mfn_v_Rectangle(const CRect& rect) {
    if (!m_pCairo) return;
    const CRect r = rect.mfn_x_Normalized();
    if (r.mfn_b_IsEmpty()) return;
    // The fill covers the whole rectangle and the border is then drawn over its outermost pixels.
    mfn_v_FillRect(r, m_xSel.m_xBrush);
    // Right and bottom are exclusive, so the last pixels are one less: 0, 0, 10, 5 has its corners
    // at x 0 and 9, y 0 and 4, and a one-pixel border stays inside.
    const CPoint corners[4] = {
        {r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    mfn_v_PolygonPath(corners, 4);
    fn_x_Cairo().cairo_close_path(m_pCairo.get());
    mfn_v_StrokeWithPen();
}

namespace {

// Adds the arc of the ellipse inscribed in box from a0 to a1 (counter-
// clockwise with y up, so clockwise on the y-down image) to the path.
void fn_v_EllipseArc(cairo_t* cr, const CRect& box, int32_t dy, double a0, double a1, bool forward) {
    const double cx = (box.left + box.right) / 2.0;
    const double cy = (box.top + box.bottom) / 2.0 + dy;
    const double rx = box.mfn_i_Width() / 2.0;
    const double ry = box.mfn_i_Height() / 2.0;
    fn_x_Cairo().cairo_save(cr);
    fn_x_Cairo().cairo_translate(cr, cx, cy);
    // Scales a unit circle to the box. A zero radius would put the context into an error state, so
    // callers turn away empty boxes first.
    fn_x_Cairo().cairo_scale(cr, rx, ry);
    if (forward) {
        // Cairo's angles grow clockwise on the image, hence the negated ones: 0 to pi/2 runs from
        // the right end to the top.
        fn_x_Cairo().cairo_arc_negative(cr, 0, 0, 1, -a0, -a1);
    } else {
        // The same arc walked back, from a1 to a0.
        fn_x_Cairo().cairo_arc(cr, 0, 0, 1, -a1, -a0);
    }
    // The points are already on the path in image coordinates, so the ellipse stays. With the
    // scale gone, the later stroke has the same width all round.
    fn_x_Cairo().cairo_restore(cr);
}

}  // namespace

void CMultiCharsetDC::mfn_v_Pie(const CRect& box, double a0, double a1) {
    if (!m_pCairo || box.mfn_b_IsEmpty()) return;
    cairo_t* cr = m_pCairo.get();
    fn_x_Cairo().cairo_new_path(cr);
    // Starting at the centre makes Cairo draw the first radius to the start of the arc; closing
    // the path adds the second.
    fn_x_Cairo().cairo_move_to(cr, (box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0);
    fn_v_EllipseArc(cr, box, 0, a0, a1, true);
    fn_x_Cairo().cairo_close_path(cr);
    mfn_v_SetSourceBrush(m_xSel.m_xBrush);
    fn_x_Cairo().cairo_fill_preserve(cr);
    mfn_v_StrokeWithPen();
}

// Outlines the strip between an arc and its copy moved down by depth. From pi to 2*pi this is the
// wall below the lower half of the ellipse. An empty or backward angle range draws nothing.
void CMultiCharsetDC::mfn_v_EllipseBand(const CRect& box, int32_t depth, double a0, double a1) {
    if (!m_pCairo || box.mfn_b_IsEmpty() || a1 <= a0) return;
    cairo_t* cr = m_pCairo.get();
    fn_x_Cairo().cairo_new_path(cr);
    fn_v_EllipseArc(cr, box, 0, a0, a1, true);
    // Has to run backwards: Cairo links the two arcs with a straight line, which is vertical only
    // if the second starts below the end of the first.
    fn_v_EllipseArc(cr, box, depth, a0, a1, false);
    fn_x_Cairo().cairo_close_path(cr);
    mfn_v_SetSourceBrush(m_xSel.m_xBrush);
    fn_x_Cairo().cairo_fill_preserve(cr);
    mfn_v_StrokeWithPen();
}
