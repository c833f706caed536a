// Copyright (c) Kurmo Rivex developers.
//
// CPangoText: measures and draws UTF-8 text lines with Pango on Cairo.
// fontconfig chooses the font: the asked face, else DejaVu Sans, and for
// characters those lack (Chinese, say) any installed font that has them.
// Text is antialiased and its metrics hinted to whole pixels. Invalid UTF-8
// bytes show as U+FFFD; a text is cut after 4095 characters. Each thread
// remembers the extents it measured, by font and text (up to 16384), and
// the heights of its fonts.
//
// Not thread-safe: one instance per thread (each holds its own Pango
// context over the calling thread's font map).
#pragma once

#include <cstdint>
#include <string>

#include "charts/TextMetrics.h"

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

class CPangoText : public CTextMetrics {
public:
    CPangoText();
    ~CPangoText() override;
    CPangoText(const CPangoText&) = delete;
    CPangoText& operator=(const CPangoText&) = delete;

    CSize mfn_x_GetTextExtent(const CLogFont& font, const char* text, int32_t length) const override;

    // Draws one line of text in font and colour with the top left of its
    // logical extent at (x, y) onto cr, inside cr's current clip.
    // REQUIRES: length > 0.
    void mfn_v_DrawLine(cairo_t* cr, const CLogFont& font, COLORREF color, const char* text, int32_t length,
                        int32_t x, int32_t y) const;

    // The font's pixel size: points at 96 per inch, rounded; a size of 0
    // or less counts as 8 points.
    static int32_t mfn_i_PixelSize(const CLogFont& font);
    // The calling thread has made a CPangoText with the libraries loaded:
    // its font map is set up, and a chart drawn on it pays no set-up.
    static bool mfn_b_ThreadHasFonts();

private:
    // Sets m_pLayout (and m_iLastHeight) to font, and the cleaned text.
    void mfn_v_Prepare(const CLogFont& font, const char* text, int32_t length) const;

    PangoContext* m_pContext = nullptr;
    PangoLayout* m_pLayout = nullptr;
    // The font m_pLayout is set to; "" face before the first call.
    mutable CLogFont m_xLastFont{"", 0, false};
    // Ascent plus descent of m_xLastFont in pixels.
    mutable int32_t m_iLastHeight = 0;
};
