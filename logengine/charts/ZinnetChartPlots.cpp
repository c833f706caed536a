// Copyright (c) Kurmo Rivex developers.
//
// CZinnetChart: the plots of the four chart kinds, flat and 3-D.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "charts/MultiCharsetDC.h"
#include "charts/ZinnetChart.h"

namespace {

// Draws the plot area as a pie, lines, columns or horizontal bars, each flat or with a 3-D look.
// mfn_v_DrawPlot clears the area, rejects sizes and data that cannot be drawn, and hands over to
// one method per chart kind. The line, column and bar methods draw their axes first and then turn
// values into pixels using the scale m_iStepCount * m_dStep; the pie needs no scale and works from
// shares of the sum. Depth is made by shifting shapes up and to the right, and series are painted
// from back to front so that nearer ones cover farther ones.
constexpr double kPi = std::numbers::pi;

// Truncation toward zero, kept inside a range that pixel arithmetic can add
// to without overflow.
int32_t fn_i_Trunc(double value) {
    // NaN is the one value unequal to itself. std::clamp would let it through, and converting it
    // to an integer is undefined.
    if (!(value == value)) return 0;
    return static_cast<int32_t>(std::clamp(value, -1.0e7, 1.0e7));
}

bool fn_b_IsLightColor(COLORREF color) {
    // The weights add up to 1000, so the limit is a brightness of 200 out of 255. Full red plus
    // full green gives 886 * 255 = 225930 and counts as light; full green alone gives 149685 and
    // does not.
    return 299 * fn_i_GetRValue(color) + 587 * fn_i_GetGValue(color) + 114 * fn_i_GetBValue(color) > 200 * 1000;
}

CPoint fn_x_Shift(const CPoint& p, int32_t d) { return CPoint{p.x + d, p.y - d}; }

// A filled box, outlined with the pen when wider and taller than 2 pixels
// (outline) or only filled.
void fn_v_Box(CMultiCharsetDC& dc, const CRect& rect, COLORREF color, bool outline) {
    // A negative value puts top below bottom, or right before left, so the corners are put in
    // order before filling.
    const CRect r = rect.mfn_x_Normalized();
    if (outline) {
        dc.mfn_x_SelectBrush(CBrush{color, -1});
        dc.mfn_v_Rectangle(r);
    } else {
        dc.mfn_v_FillSolidRect(r, color);
    }
}

// The top and side faces of a 3-D block whose front face spans left to
// right and top to bottom, e pixels deep.
void fn_v_BlockFaces(CMultiCharsetDC& dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t e,
                     COLORREF color) {
    dc.mfn_x_SelectBrush(CBrush{color, -1});
    const CPoint topFace[4] = {{left, top}, {left + e, top - e}, {right + e, top - e}, {right, top}};
    dc.mfn_v_Polygon(topFace, 4);
    const CPoint sideFace[4] = {{right, top}, {right + e, top - e}, {right + e, bottom - e}, {right, bottom}};
    dc.mfn_v_Polygon(sideFace, 4);
}

}  // namespace

// Maps a value to a y pixel, with larger values higher up. For a baseline at 300, a plot height of
// 200 and a span of 50, the value 20 lands at 300 - 80 = 220. Without a scale, or for NaN and
// infinity, the result is the baseline, so such a point shows as zero.
int32_t CZinnetChart::mfn_i_ValueY(double value) const {
    const double span = m_iStepCount * m_dStep;
    if (span <= 0 || !std::isfinite(value)) return m_iBaseline;
    return fn_i_Trunc(m_iBaseline - m_rcInnerPlot.mfn_i_Height() * value / span);
}

void CZinnetChart::mfn_v_DrawPlot(CMultiCharsetDC& dc) {
    // Emptied before the early return, so a plot that is not drawn leaves no rectangle from an
    // earlier drawing behind.
    m_rcInnerPlot.mfn_v_SetEmpty();
    dc.mfn_v_FillSolidRect(m_rcPlot, kColorWhite);
    // Later code relies on these checks: the column method divides by the column and series
    // counts, and the pie and bar methods take the first series.
    if (m_rcPlot.mfn_i_Height() < 40 || m_rcPlot.mfn_i_Width() < 40 || m_iColumnCount <= 0 || m_vSeries.empty()) {
        return;
    }
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectFont(m_xPlotFont);
    switch (m_iChartType) {
        case kPie: mfn_v_DrawPie(dc); break;
        case kLine: mfn_v_DrawLines(dc); break;
        case kColumn: mfn_v_DrawColumns(dc); break;
        case kBar: mfn_v_DrawBars(dc); break;
        default: break;
    }
}

void CZinnetChart::mfn_v_DrawPie(CMultiCharsetDC& dc) {
    CDCSelectionScope scope(dc);
    const CRect& P = m_rcPlot;
    const int32_t W = P.mfn_i_Width();
    const int32_t H = P.mfn_i_Height();
    CRect titleRect = P;
    titleRect.mfn_v_Offset(10, 10);
    dc.mfn_i_DrawUTF8Text(m_sYAxisTitle, &titleRect, DT_LEFT);
    if (H < 20 || W < 20 || m_vSeries.empty()) return;
    dc.mfn_x_SelectPen(CPen{kColorBlack, 1});

    const CSeries& series = *m_vSeries.front();
    const int32_t count = mfn_i_GetPointCount(series);
    double sum = 0;
    kvector<double> weights;
    for (int32_t i = 0; i < count; ++i) {
        const double value = series.m_vValues[static_cast<size_t>(i)];
        // Only the whole part counts, without its sign: -3.7 weighs 3 and 0.9 weighs 0. A value
        // without weight still gets an entry, so slice i keeps matching point i and its colour.
        weights.push_back(std::isfinite(value) ? std::fabs(std::trunc(value)) : 0.0);
        sum += weights.back();
    }
    if (sum == 0) return;
    // Holds one entry more than there are slices; slice i runs from angles[i] to angles[i + 1].
    // Weights 1, 1 and 2 give 0, pi/2, pi and 2 pi.
    kvector<double> angles{0.0};
    for (double weight : weights) angles.push_back(angles.back() + weight / sum * 2 * kPi);
    // The running sum can miss the full circle by a rounding error, so the end is set exactly.
    angles.back() = 2 * kPi;

    CRect box;
    if (!m_i3D) {
        // The flat pie gets a centred square with a tenth of the shorter side as margin. For W 200
        // and H 300, f is 20 and g is 50, which leaves 160 by 160.
        if (W < H) {
            const int32_t f = W / 10, g = (H - W) / 2;
            box = CRect(P.left + f, P.top + g + f, P.right - f, P.bottom - f - g);
        } else {
            const int32_t g = (W - H) / 2, f = H / 10;
            box = CRect(P.left + g + f, P.top + f, P.right - f - g, P.bottom - f);
        }
    } else {
        // The 3-D pie gets a box about twice as wide as high. For W 400 and H 300, half is 50, so
        // the box is 400 - 100 = 300 wide and 300 - 150 = 150 high.
        if (W < 2 * H) {
            const int32_t half = (P.bottom - W / 2 - P.top) / 2;
            box = CRect(P.left + W / 8, P.top + W / 16 + half, P.right - W / 8, P.bottom - W / 16 - half);
        } else {
            const int32_t q = H / 8, g = (W - 2 * H) / 2;
            box = CRect(P.left + g + 2 * q, P.top + q, P.right - 2 * q - g, P.bottom - q);
        }
        if (box.mfn_b_IsEmpty()) return;
    }
    mfn_v_DrawPieSlices(dc, box, angles, m_i3D ? box.mfn_i_Height() / 8 : 0);
    m_rcInnerPlot = box;
}

// Paints the side walls first and the slices after them, so the top face covers the upper edge of
// the walls. A depth of 0 skips the walls, which is how the flat pie uses the same code. The
// entries of angles must rise from 0 to 2 pi.
void CZinnetChart::mfn_v_DrawPieSlices(CMultiCharsetDC& dc, const CRect& box, const kvector<double>& angles,
                                       int32_t depth) {
    const CRect& P = m_rcPlot;
    const double cx = (P.left + P.right) / 2;
    const double cy = (P.top + P.bottom) / 2;
    const double rx = box.mfn_i_Width() / 2;
    const double ry = m_i3D ? static_cast<double>(box.mfn_i_Width() / 2) / 2 : rx;
    // The sine is subtracted because y grows downward on the screen; angles therefore run
    // counterclockwise from the right.
    auto pointAt = [&](double a) { return CPoint{fn_i_Trunc(cx + rx * std::cos(a)), fn_i_Trunc(cy - ry * std::sin(a))}; };
    auto colorOf = [&](size_t i) {
        if (m_i3D && i < m_vLegendColors.size()) return m_vLegendColors[i].m_dwFillColor;
        return fn_dw_PaletteRGB(m_adwPalette[i % 16]);
    };
    const size_t slices = angles.size() - 1;

    // Side walls: only the front half (pi to 2 pi) of the slab shows.
    for (size_t i = 0; depth > 0 && i < slices; ++i) {
        if (angles[i + 1] <= kPi) continue;
        dc.mfn_x_SelectBrush(CBrush{colorOf(i), -1});
        // The slice is cut to the visible half: one from pi/2 to 3 pi/2 gets a wall from pi to 3
        // pi/2.
        dc.mfn_v_EllipseBand(box, depth, std::max(angles[i], kPi), std::min(angles[i + 1], 2 * kPi));
    }

    const CPoint centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    for (size_t i = 0; i < slices; ++i) {
        const double a0 = angles[i], a1 = angles[i + 1];
        const CPoint p0 = pointAt(a0), p1 = pointAt(a1);
        // Near the left and right ends the rim runs almost vertically, so equal y values show that
        // a slice has no visible height there; elsewhere x is compared. A single slice of the full
        // circle also has matching ends, but its span is too large for the sliver branch and it is
        // drawn as a pie.
        const bool nearHorizontal = a0 < kPi / 4 || (a0 >= 3 * kPi / 4 && a0 < 5 * kPi / 4) || a0 >= 7 * kPi / 4;
        if ((p0.y == p1.y && nearHorizontal) || (p0.x == p1.x && !nearHorizontal)) {
            // A sliver would be drawn as a whole ellipse by a point-based
            // pie; it is one or two radial lines instead.
            if (a1 - a0 < kPi / 2) {
                // The black outline pen is kept and put back, since the slices that follow are
                // outlined with it.
                const CPen previous = dc.mfn_x_SelectPen(CPen{colorOf(i), 0});
                dc.mfn_v_Line(centre, p0);
                dc.mfn_v_Line(centre, p1);
                dc.mfn_x_SelectPen(previous);
                continue;
            }
        } else if (p0 == p1 && a1 - a0 < kPi) {
            continue;
        }
        dc.mfn_x_SelectBrush(CBrush{colorOf(i), -1});
        dc.mfn_v_Pie(box, a0, a1);
    }
}

void CZinnetChart::mfn_v_DrawLines(CMultiCharsetDC& dc) {
    if (m_rcPlot.mfn_i_Height() < 20 || m_rcPlot.mfn_i_Width() < 20) return;
    mfn_v_DrawAxes(dc);
    const CRect& I = m_rcInnerPlot;
    if (I.mfn_i_Height() < 20 || I.mfn_i_Width() < 20 || I.mfn_b_IsEmpty() || m_iStepCount <= 0) return;
    // One column has no x step: the axes stay without a line.
    if (m_iColumnCount < 2) return;
    CDCSelectionScope scope(dc);
    const auto seriesCount = static_cast<int32_t>(m_vSeries.size());
    const int32_t d = m_iDepth3D;
    // From a depth of 5 on, the ribbon is 4 pixels shallower than the step between series, which
    // leaves a gap: d 10 gives t 6.
    const int32_t t = d < 5 ? 2 : d - 4;
    constexpr int32_t kMinEdgedStep = 3;
    const bool edged = I.mfn_i_Width() >= kMinEdgedStep * (m_iColumnCount - 1);
    kvector<CPoint> ribbons, edges;
    for (int32_t i = 0; i < seriesCount; ++i) {
        const CSeries& series = *m_vSeries[static_cast<size_t>(i)];
        const int32_t n = mfn_i_GetPointCount(series);
        if (n < 2) continue;
        const auto& v = series.m_vValues;
        // The first series lies farthest back and is drawn first. Three series with d 10 get
        // offsets 20, 10 and 0.
        const int32_t offset = m_i3D ? (seriesCount - i - 1) * d : 0;
        kvector<CPoint> points;
        for (int32_t j = 0; j < n; ++j) {
            // The product is formed in 64 bits so that wide plots with many points cannot
            // overflow. The last column lands exactly on I.right.
            const int32_t x = I.left + static_cast<int32_t>(int64_t{I.mfn_i_Width()} * j / (m_iColumnCount - 1));
            points.push_back(CPoint{x + offset, mfn_i_ValueY(v[static_cast<size_t>(j)]) - offset});
        }
        if (!m_i3D) {
            // A light colour gets grey edges, or it fades into the white.
            if (fn_b_IsLightColor(series.m_dwColor)) {
                dc.mfn_x_SelectPen(CPen{kColorGrey, 4});
                dc.mfn_v_Polyline(points.data(), n);
            }
            dc.mfn_x_SelectPen(CPen{series.m_dwColor, 2});
            dc.mfn_v_Polyline(points.data(), n);
            continue;
        }
        // The series' ribbon in one fill, then its edges in one stroke,
        // instead of a fill and up to four strokes per segment (each a pass
        // of the rasteriser). Points closer than kMinEdgedStep pixels get no
        // edges: their black would cover the ribbon (a daily chart of a
        // year or more).
        dc.mfn_x_SelectPen(CPen{kColorBlack, 1});
        // Reads both neighbours, so j must lie between 1 and n - 2. The tests in front of each
        // call below keep it there.
        auto isPeak = [&](int32_t j) { return v[j] > v[j - 1] && v[j] > v[j + 1]; };
        ribbons.clear();
        edges.clear();
        for (int32_t j = 1; j < n; ++j) {
            const CPoint a = points[j - 1], b = points[j];
            const CPoint backA = fn_x_Shift(a, t), backB = fn_x_Shift(b, t);
            // The corners go around the quad in order, four per segment, as the fill of n - 1
            // polygons below expects.
            ribbons.insert(ribbons.end(), {a, backA, backB, b});
            if (!edged) continue;
            // Each pair of points is one line. The cross edges are added at both ends of the
            // series and at peaks, where the ribbon folds.
            edges.insert(edges.end(), {a, b, backA, backB});
            if (j == 1 || (j >= 2 && isPeak(j - 1))) edges.insert(edges.end(), {a, backA});
            if (j == n - 1 || isPeak(j)) edges.insert(edges.end(), {b, backB});
        }
        dc.mfn_v_FillPolygons(ribbons.data(), n - 1, 4, series.m_dwColor);
        if (edged) dc.mfn_v_Lines(edges.data(), static_cast<int32_t>(edges.size()));
    }
}

void CZinnetChart::mfn_v_DrawColumns(CMultiCharsetDC& dc) {
    if (m_rcPlot.mfn_i_Height() < 20 || m_rcPlot.mfn_i_Width() < 20) return;
    mfn_v_DrawAxes(dc);
    const CRect& I = m_rcInnerPlot;
    const int32_t columns = m_iColumnCount;
    const auto seriesCount = static_cast<int32_t>(m_vSeries.size());
    const int32_t innerWidth = I.mfn_i_Width();
    if (innerWidth < columns || I.mfn_i_Height() < 20 || innerWidth < 20 || I.mfn_b_IsEmpty()) return;
    // Each series needs at least one pixel of a column's slot, or nothing but the axes is drawn.
    if (innerWidth / columns < seriesCount) return;
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectPen(CPen{kColorBlack, 0});
    const int32_t d = m_iDepth3D;
    for (int32_t i = 0; i < seriesCount; ++i) {
        const CSeries& series = *m_vSeries[static_cast<size_t>(i)];
        const int32_t n = mfn_i_GetPointCount(series);
        const int32_t offset = (seriesCount - i - 1) * d;
        for (int32_t j = 0; j < n; ++j) {
            const double value = series.m_vValues[static_cast<size_t>(j)];
            const int32_t slotLeft = I.left + static_cast<int32_t>(int64_t{innerWidth} * j / columns);
            if (!m_i3D) {
                // Flat columns of one slot stand side by side. For innerWidth 600, five columns
                // and two series, a slot is 120 wide and the second series starts 60 into it.
                int32_t left = static_cast<int32_t>(int64_t{innerWidth} * i / (seriesCount * columns)) + slotLeft;
                const int32_t w = innerWidth / (seriesCount * columns);
                int32_t right = left + w - 1;
                const int32_t bottom = m_iBaseline;
                const int32_t top = mfn_i_ValueY(value);
                if (w - 1 <= 0 || bottom > I.bottom || top > I.bottom) continue;
                // Wider columns lose more at the edges, so neighbours stay apart. With w 60, 0 to
                // 59 becomes 1 to 59 and then 3 to 57; very narrow columns keep their pixels.
                if (w - 1 > 2) ++left;
                if (right - left > 5) {
                    left += 2;
                    right -= 2;
                } else if (right - left > 3) {
                    ++left;
                    --right;
                }
                fn_v_Box(dc, CRect(left, top, right, bottom), series.m_dwColor, right - left > 2);
                continue;
            }
            int32_t left = slotLeft + offset;
            int32_t right = left + innerWidth / columns - 1;
            // Keeps roughly the middle of the slot, so the rows behind can be seen. 0 to 59 first
            // becomes 19 to 59, then 13 come off the right, leaving 19 to 46.
            if (right - left > 6) {
                left += (right - left) / 3;
                const int32_t w = right - left;
                right -= (w - w / 3) / 2;
            }
            // Both ends rise by the same offset, so moving a series back does not change its
            // height.
            const int32_t bottom = m_iBaseline - offset;
            const int32_t top = mfn_i_ValueY(value) - offset;
            if (right - left < 1 || bottom > I.bottom || top > I.bottom) continue;
            fn_v_Box(dc, CRect(left, top, right, bottom), series.m_dwColor, right - left > 2);
            fn_v_BlockFaces(dc, left, top, right, bottom, d < 4 ? 0 : d / 2, series.m_dwColor);
        }
    }
}

// Draws the first series alone, one horizontal bar per value. The bar rectangle is read after
// mfn_v_DrawBarAxes has run, and the x scale is separate from mfn_i_ValueY, which is for vertical
// values.
void CZinnetChart::mfn_v_DrawBars(CMultiCharsetDC& dc) {
    if (m_rcPlot.mfn_i_Height() < 20 || m_rcPlot.mfn_i_Width() < 20) return;
    mfn_v_DrawBarAxes(dc);
    const int32_t left = m_iBarPlotLeft, top = m_iBarPlotTop;
    const int32_t width = m_iBarPlotRight - m_iBarPlotLeft;
    if (width < m_iColumnCount || width < 20 || m_iBarPlotBottom - top < 20 || left >= m_iBarPlotRight) return;
    if (m_vSeries.empty() || m_vSeries.front()->m_vValues.empty()) return;
    const double span = m_iStepCount * m_dStep;
    if (span <= 0) return;
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectPen(CPen{kColorBlack, 0});
    const CSeries& series = *m_vSeries.front();
    const int32_t n = mfn_i_GetPointCount(series);
    const int32_t d = m_i3D ? m_iDepth3D : 0;
    for (int32_t i = 0; i < n; ++i) {
        const double value = series.m_vValues[static_cast<size_t>(i)];
        // For width 400 and span 100, the value 25 ends 100 pixels right of the axis. NaN and
        // infinity count as zero, and a negative value ends left of the axis.
        const int32_t right = fn_i_Trunc(width * (std::isfinite(value) ? value : 0.0) / span + left);
        // Bars start half a row down: with rows of 20, the first one covers 10 to 30 before the
        // inset.
        int32_t barTop = top + static_cast<int32_t>((i + 0.5) * m_iBarRowHeight);
        int32_t barBottom = barTop + m_iBarRowHeight;
        const int32_t height = barBottom - barTop;
        // In 3-D the inset also makes room for the top face. Height 20 and d 10 give an inset of 8
        // and a bar of 4; the test against d + 7 ensures that at least 2 pixels remain.
        const int32_t inset = height > d + 7 ? (m_i3D ? d / 2 + 3 : 3) : (height > 3 ? 1 : 0);
        barTop += inset;
        barBottom -= inset;
        fn_v_Box(dc, CRect(left, barTop, right, barBottom), series.m_dwColor, barBottom - barTop > 2);
        if (m_i3D) fn_v_BlockFaces(dc, left, barTop, right, barBottom, d, series.m_dwColor);
    }
}
