// Copyright (c) Kurmo Rivex developers.
//
// CTextMetrics: where the charts get the size of a text. The device context
// measures through it, so tests can put in fixed metrics and check layout
// numbers exactly; CPangoText (PangoText.h) is the real one.
//
// Thread-safety: up to the implementation; the charts call it from the one
// thread that renders.
#pragma once

#include <cstdint>

#include "charts/DrawTypes.h"

class CTextMetrics {
public:
    virtual ~CTextMetrics() = default;

    // Width and height in pixels of the first length bytes of a UTF-8 text
    // set on one line in font; the height is the font's ascent plus
    // descent, whatever the characters. Never fails: text that cannot be
    // measured gives a width of 0.
    // REQUIRES: length > 0; text holds at least length bytes.
    virtual CSize mfn_x_GetTextExtent(const CLogFont& font, const char* text, int32_t length) const = 0;
};
