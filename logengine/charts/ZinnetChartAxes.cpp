// Copyright (c) Kurmo Rivex developers.
//
// CZinnetChart: the value range and scale, the axes of line and column
// charts, and the axes of the horizontal bar chart.
#include <algorithm>
#include <cmath>

#include "charts/MultiCharsetDC.h"
#include "charts/ZinnetChart.h"
#include "foundation/EventLog.h"
#include "foundation/NumberFormat.h"

namespace {

void fn_v_Path(CMultiCharsetDC& dc, std::initializer_list<CPoint> points) {
    dc.mfn_v_Polyline(points.begin(), static_cast<int32_t>(points.size()));
}

// Multiplying before dividing keeps rounding from adding up: 100 pixels in three parts fall at 0,
// 33, 66 and exactly 100. The 64-bit product cannot overflow for 32-bit factors, and the divisor
// must not be 0.
int32_t fn_i_Mul(int64_t a, int64_t b, int64_t divisor) { return static_cast<int32_t>(a * b / divisor); }

// The value the axis must reach so that a largest value drawn depth pixels
// further along (3-D blocks and ribbons) stays within an extent-pixel axis.
double fn_d_LargestWithDepth(double largest, int32_t extent, int32_t depth) {
    if (depth <= 0 || extent <= depth || !(largest > 0)) return largest;
    // For a largest value of 100, 200 pixels and depth 40 this is 125: on an axis to 125 the value
    // 100 stands at 160, and 40 more reach 200.
    return largest * extent / (extent - depth);
}

}  // namespace

std::string fn_s_FormatScaleLabel(double value) {
    const double whole = std::trunc(value);
    // The cap keeps the value within uint64_t; converting a larger double to it is undefined.
    const double magnitude = std::min(std::fabs(whole), 1.8e19);
    const std::string digits = fn_s_GetNumberStr(static_cast<uint64_t>(magnitude));
    return whole < 0 ? "-" + digits : digits;
}

std::string CZinnetChart::mfn_s_Caption(const std::string& title, const std::string& unit) {
    return unit.empty() ? title : title + "(" + unit + ")";
}

void CZinnetChart::mfn_v_CalcValueRange() {
    // Starting both at 0 means m_dMaxValue is never negative and m_dMinValue never positive, so
    // the range contains 0 whatever the data. mfn_x_CalcValueScale can then tell its two cases
    // apart by the sign of smallest.
    m_dMaxValue = 0;
    m_dMinValue = 0;
    for (const auto& series : m_vSeries) {
        for (double value : series->m_vValues) {
            if (!std::isfinite(value)) continue;
            m_dMaxValue = std::max(m_dMaxValue, value);
            m_dMinValue = std::min(m_dMinValue, value);
        }
    }
}

double CZinnetChart::mfn_d_ChooseStep(double range, int32_t n) {
    const double rows = std::max(n, 1);
    double step = 1;
    // An infinite range would stay infinite under r *= 0.1 and loop for ever.
    if (!std::isfinite(range)) return step;
    // r is range / step. For range 42 and n 10, 21 is too many rows but 8.4 fits, so the step is
    // 5; for 350 and n 6, two rounds bring r to 3.5 and the step to 100.
    for (double r = range; r > rows;) {
        if (r * 0.5 <= rows) return step * 2;
        if (r * 0.2 <= rows) return step * 5;
        r *= 0.1;
        step *= 10;
    }
    return step;
}

CZinnetChart::SValueScale CZinnetChart::mfn_x_CalcValueScale(double largest, double smallest, int32_t n,
                                                             bool percentRule) {
    SValueScale scale;
    scale.m_dStep = mfn_d_ChooseStep(smallest >= 0 ? largest : largest - smallest, n);
    const double step = scale.m_dStep;
    if (smallest >= 0) {
        // One step is added past the truncated quotient, so the axis ends above the largest value:
        // 87 in steps of 10 gives k = 8 and nine steps to 90, and 80 also gives an axis to 90.
        const auto k = static_cast<int32_t>(std::trunc(largest / step));
        scale.m_dBottom = 0;
        scale.m_dTop = k * step;
        scale.m_iStepCount = k + 1;
        // A largest value of 100 in steps of 20 would give six steps to 120; the rule replaces
        // them with ten steps of 10, to end at 100.
        if (percentRule && (k + 1) * step > 100.00001 && std::fabs(largest - 100.0) < 0.01) {
            scale.m_dStep = 10;
            scale.m_iStepCount = 10;
        }
    } else {
        // The axis runs one step past the truncated quotient at either end. For -12 to 30 in steps
        // of 5, lo is -3 and hi is 5, giving ten steps from -15 to 35.
        const auto lo = static_cast<int32_t>(std::trunc(smallest / step)) - 1;
        const auto hi = static_cast<int32_t>(std::trunc(largest / step)) - 1;
        scale.m_dBottom = lo * step;
        scale.m_dTop = hi * step;
        scale.m_iStepCount = hi - lo + 2;
    }
    return scale;
}

std::string CZinnetChart::mfn_s_FitText(CMultiCharsetDC& dc, const std::string& text, int32_t avail, bool keepEnd) {
    const int32_t width = dc.mfn_x_GetTextExtent(text).cx;
    if (width <= avail) return text;
    // Cutting works at the end of a text, so to keep the end the text is reversed, cut and
    // reversed back: "Northwest" may pass through "tsew..." to "...west".
    const std::string source = keepEnd ? fn_s_ReverseString(text) : text;
    // The byte budget takes every byte as equally wide; where the kept part
    // is wider than that (narrow bytes of ASCII before wide characters), the
    // budget shrinks until the text fits.
    for (int32_t target = avail;;) {
        std::string shown = fn_s_TruncateUTF8Text(source, width, target);
        if (keepEnd) shown = fn_s_ReverseString(shown);
        const int32_t shownWidth = dc.mfn_x_GetTextExtent(shown).cx;
        if (shown.empty() || shownWidth <= avail) return shown;
        // Subtracting at least 1 makes the loop end, at the latest when the budget yields "". With
        // a target of 80, 80 available and 100 drawn, the next target is 64.
        target = std::min(target - 1, static_cast<int32_t>(int64_t{target} * avail / shownWidth));
    }
}

void CZinnetChart::mfn_v_RefreshXCoord(CMultiCharsetDC& dc, int32_t& step, const CRect& rect) const {
    step = 1;
    const int32_t width = rect.mfn_i_Width();
    if (m_vXCoordNames.empty() || width <= 0) {
        KLOG_ERROR("");
        return;
    }
    int64_t sum = 0;
    for (const std::string& label : m_vXCoordNames) sum += dc.mfn_x_GetTextExtent(label).cx + 20;
    // Twelve labels of 60 pixels with their 20-pixel gaps take 960; over 400 pixels that gives a
    // step of 3. The upper bound keeps the step from passing the column count, so mfn_v_DrawAxes
    // has at least one label to show.
    if (width < sum) step = static_cast<int32_t>(std::clamp<int64_t>(sum / width + 1, 1, std::max(m_iColumnCount, 1)));
}

void CZinnetChart::mfn_v_SetScale(const SValueScale& scale) {
    m_dStep = scale.m_dStep;
    m_iStepCount = scale.m_iStepCount;
    m_dBottomValue = scale.m_dBottom;
    m_dTopValue = scale.m_dTop;
}

int32_t CZinnetChart::mfn_i_FitValueScale(CMultiCharsetDC& dc, int32_t top, int32_t bottom, int32_t h,
                                          int32_t captionWidth) {
    if (h <= 0 || (bottom - top) / h <= 1) return 0;
    mfn_v_CalcValueRange();
    // In 3-D the series stand up to the whole depth above their values.
    const int32_t depth = m_i3D ? static_cast<int32_t>(m_vSeries.size()) * m_iDepth3D : 0;
    // The correction assumes an axis that starts at 0, so it is left out when there are negative
    // values.
    const double largest = m_dMinValue < 0 ? m_dMaxValue : fn_d_LargestWithDepth(m_dMaxValue, bottom - top, depth);
    mfn_v_SetScale(mfn_x_CalcValueScale(largest, m_dMinValue, (bottom - top) / h - 1, m_i3D != 0));
    int32_t width = std::max(dc.mfn_x_GetTextExtent("0.00").cx, captionWidth / 2);
    for (int32_t j = 1; j <= m_iStepCount; ++j) {
        width = std::max(width, dc.mfn_x_GetTextExtent(fn_s_FormatScaleLabel(m_dBottomValue + j * m_dStep)).cx);
    }
    // The 10 pixels are the gap mfn_v_DrawAxes leaves between the value labels and the axis; the
    // two numbers belong together.
    return width + 10;
}

void CZinnetChart::mfn_v_DrawCategoryLabel(CMultiCharsetDC& dc, const std::string& text, CRect rect,
                                           uint32_t format) {
    // The legend box, drawn later, would cut off what passes the plot.
    const int32_t width = std::min(dc.mfn_x_GetTextExtent(text).cx, rect.mfn_i_Width());
    const int32_t x = format & DT_CENTER ? rect.left + (rect.mfn_i_Width() - width) / 2 : rect.left;
    // With the plot ending at 400, a 60-pixel label at 370 moves left by 30. The right edge is
    // tested first, so a label that passes both edges is held at the right one.
    if (x + width > m_rcPlot.right) {
        rect.mfn_v_Offset(m_rcPlot.right - (x + width), 0);
    } else if (x < m_rcPlot.left) {
        rect.mfn_v_Offset(m_rcPlot.left - x, 0);
    }
    dc.mfn_i_DrawUTF8Text(text, &rect, format);
}

void CZinnetChart::mfn_v_DrawAxes(CMultiCharsetDC& dc) {
    // An empty rectangle is what every early return below leaves behind, as it is filled in once
    // all the room checks have passed.
    m_rcInnerPlot.mfn_v_SetEmpty();
    if (m_iColumnCount < 1) return;
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectPen(CPen{kColorGrey, 0});
    dc.mfn_x_SelectFont(m_xPlotFont);
    const CRect& P = m_rcPlot;
    const int32_t h = dc.mfn_x_GetTextExtent("Hp").cy;
    int32_t widestLabel = 0;
    for (const std::string& label : m_vXCoordNames) widestLabel = std::max(widestLabel, dc.mfn_x_GetTextExtent(label).cx);

    // Frame.
    const int32_t left = P.left;
    // Without a legend at the right, the last label of a line chart, centred near the frame's
    // right end, could overrun; half the widest label is kept free for it.
    const int32_t frameRight = P.right - 1 - (m_iShowLegend ? 0 : widestLabel / 2);
    int32_t right = frameRight;
    int32_t A = P.top + static_cast<int32_t>(1.5 * h);
    int32_t G = P.bottom - h - 5;
    if (m_iShowXCaption) G -= static_cast<int32_t>(1.1 * h);
    int32_t D = 0;
    const auto seriesCount = static_cast<int32_t>(m_vSeries.size());
    if (m_i3D) {
        // The depth of all series together may take up to half the plot height: 8 series in 100
        // pixels step down from 10 to 6, as 48 fits in 50.
        int32_t d = 10;
        while (d > 0 && seriesCount * d > (G - A) / 2) --d;
        m_iDepth3D = d;
        if (d == 0) return;
        D = seriesCount * d;
        A += D;
        right -= D;
    }
    const std::string caption = mfn_s_Caption(m_sYAxisTitle, m_sUnitText);
    const int32_t captionWidth = dc.mfn_x_GetTextExtent(m_sUnitText + m_sYAxisTitle + "()").cx;
    int32_t labelWidth = mfn_i_FitValueScale(dc, A, G, h, captionWidth);
    if (labelWidth == 0) return;
    // Column labels in two rows would run into the caption: they get a line
    // of their own above it.
    if (m_iChartType == kColumn && m_iShowXCaption && right - left >= labelWidth &&
        widestLabel >= (right - left - labelWidth) / m_iColumnCount) {
        G -= h;
        labelWidth = mfn_i_FitValueScale(dc, A, G, h, captionWidth);
        if (labelWidth == 0) return;
    }
    if (right - left < labelWidth) return;
    const int32_t c = m_iStepCount;

    const int32_t innerLeft = left + labelWidth;
    m_rcInnerPlot = CRect(innerLeft, A, right, G);
    dc.mfn_v_Line(innerLeft, G, innerLeft, A);
    dc.mfn_v_Line(innerLeft, G, right, G);

    // Value labels with the grid or ticks.
    m_iBaseline = G;
    for (int32_t j = 0; j <= c; ++j) {
        const int32_t y = G - fn_i_Mul(j, G - A, c);
        const double value = m_dBottomValue + j * m_dStep;
        CRect labelRect(P.left, y + h / 2 - h, innerLeft - 10, y + h / 2);
        dc.mfn_i_DrawUTF8Text(fn_s_FormatScaleLabel(value), &labelRect, DT_RIGHT);
        if (!m_i3D) {
            dc.mfn_v_Line(innerLeft - 3, y, m_iShowGrid ? right : innerLeft + 3, y);
        } else {
            dc.mfn_v_Line(innerLeft - 3, y, innerLeft, y);
            if (m_iShowGrid) fn_v_Path(dc, {{innerLeft, y}, {innerLeft + D, y - D}, {right + D, y - D}});
        }
        // The label nearest 0, with a tolerance for rounding, places the baseline: from -15 in
        // steps of 5 that is j = 3. With no negative value it is j = 0, the bottom.
        if (std::fabs(value) < m_dStep / 2) m_iBaseline = y;
    }
    if (m_i3D && m_iShowGrid) dc.mfn_v_Line(innerLeft + D, G - D, innerLeft + D, A - D);

    CRect captionRect(innerLeft - captionWidth / 2, A - h / 2 - D - h, innerLeft - captionWidth / 2 + captionWidth,
                      A - h / 2 - D);
    dc.mfn_i_DrawUTF8Text(caption, &captionRect, DT_LEFT);

    // Categories.
    int32_t t = 1;
    mfn_v_RefreshXCoord(dc, t, m_rcInnerPlot);
    const int32_t innerWidth = right - innerLeft;
    const int32_t columns = m_iColumnCount;
    auto categoryLine = [&](int32_t x) {
        if (m_i3D) {
            fn_v_Path(dc, {{x, G + 3}, {x, G}, {x + D, G - D}, {x + D, A - D}});
        } else {
            dc.mfn_v_Line(x, G + 3, x, A);
        }
    };
    auto label = [&](int32_t i) -> const std::string& {
        static const std::string kNone;
        return static_cast<size_t>(i) < m_vXCoordNames.size() ? m_vXCoordNames[static_cast<size_t>(i)] : kNone;
    };
    if (m_iChartType == kLine) {
        // t is at most the column count, so shown is at least 1. A single label gets the full
        // width, since shown - 1 would divide by 0.
        const int32_t shown = columns / t;
        const int32_t labelWidthX = shown == 1 ? innerWidth - 3 : innerWidth / (shown - 1) - 3;
        for (int32_t i = 0; i < columns; i += t) {
            const int32_t x = innerLeft + (columns > 1 ? fn_i_Mul(innerWidth, i, columns - 1) : fn_i_Mul(innerWidth, i, columns));
            categoryLine(x);
            CRect rect(x - labelWidthX / 2, G + 5, x - labelWidthX / 2 + labelWidthX, G + 5 + h);
            if (m_i3D) rect.mfn_v_Inflate(200, 0);
            mfn_v_DrawCategoryLabel(dc, label(i), rect, DT_CENTER);
        }
        if (m_i3D) {
            fn_v_Path(dc, {{right, G}, {right + D, G - D}, {right + D, A - D}});
        } else {
            dc.mfn_v_Line(right, G, right, A);
        }
    } else {
        const int32_t slot = innerWidth / columns;
        const bool oneRow = widestLabel < slot;
        for (int32_t i = 0; i < columns; ++i) {
            categoryLine(innerLeft + fn_i_Mul(innerWidth, i + 1, columns));
            const int32_t x = innerLeft + fn_i_Mul(innerWidth, i, columns) + 3;
            if (oneRow) {
                mfn_v_DrawCategoryLabel(dc, label(i), CRect(x, G + 5, x + slot - 3, G + 5 + h), DT_CENTER);
            } else {
                // Centred under the column, so that the last labels can
                // move in from the legend without meeting their row's
                // neighbours.
                const int32_t top = i % 2 == 1 ? G + 5 : G + 5 + h;
                // Labels in one row are two columns apart, so each rectangle spans two slots
                // around its column: for a slot of 40, 40 left of the centre and 37 right.
                const int32_t centre = x - 3 + slot / 2;
                mfn_v_DrawCategoryLabel(dc, label(i), CRect(centre - slot, top, centre + slot - 3, top + h), DT_CENTER);
            }
        }
    }
    if (m_iShowXCaption) {
        CRect rect(P.left, P.bottom - h, frameRight, P.bottom);
        dc.mfn_i_DrawUTF8Text(mfn_s_Caption(m_sXAxisTitle, m_sXUnitText), &rect, DT_CENTER);
    }
}

void CZinnetChart::mfn_v_DrawBarAxes(CMultiCharsetDC& dc) {
    // The zeros remain when there is nothing to draw or no room. mfn_i_CalcBarChartHeight must
    // have run before, as the row height is 0 until then and this returns at once.
    m_iBarPlotLeft = m_iBarPlotTop = m_iBarPlotRight = m_iBarPlotBottom = 0;
    const auto labelCount = static_cast<int32_t>(m_vXCoordNames.size());
    if (m_iColumnCount < 1 || labelCount < 1 || m_iBarRowHeight <= 0) return;
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectPen(CPen{kColorGrey, 0});
    dc.mfn_x_SelectFont(m_xPlotFont);
    const CRect& C = m_rcChart;
    const int32_t rowHeight = m_iBarRowHeight;
    const int32_t o = dc.mfn_x_GetTextExtent("W").cx;
    int32_t b = 0;
    for (const std::string& label : m_vXCoordNames) b = std::max(b, o + dc.mfn_x_GetTextExtent(label).cx);
    b = std::min(b, C.mfn_i_Width() / 2 - o);

    mfn_v_CalcValueRange();
    // Ten times the largest value has one digit more, so V also covers a scale end that passes
    // into the next digit: 95 is measured as 950, and a scale in tens ends at 100.
    const int32_t V = dc.mfn_x_GetTextExtent(fn_s_FormatScaleLabel(std::trunc(10 * m_dMaxValue))).cx;
    if (V <= 0) return;
    const auto m = static_cast<int32_t>((C.right - o - b) / (1.5 * V));
    if (m <= 1) return;

    const int32_t d = m_i3D ? m_iDepth3D : 0;
    const int32_t left = o + b;
    const int32_t top = d;
    const int32_t right = m_i3D ? C.right - std::max(V / 2, o) : C.right - V / 2;
    const int32_t bottom = C.bottom - 2 * rowHeight;
    m_iBarPlotLeft = left;
    m_iBarPlotTop = top;
    m_iBarPlotRight = right;
    m_iBarPlotBottom = bottom;
    fn_v_Path(dc, {{o + b, top}, {left, bottom}, {right, bottom}});

    const double largest = m_dMinValue < 0 ? m_dMaxValue : fn_d_LargestWithDepth(m_dMaxValue, right - left, d);
    mfn_v_SetScale(mfn_x_CalcValueScale(largest, m_dMinValue, m - 1, false));

    for (int32_t i = 0; i < labelCount; ++i) {
        // For a row of 23 the first label starts 11 pixels below the top. The half row of offset
        // matches the extra row in the image height, half of it at each end.
        const int32_t rowTop = top + static_cast<int32_t>((i + 0.5) * rowHeight);
        CRect rect(0, rowTop, b, rowTop + rowHeight);
        const std::string& label = m_vXCoordNames[static_cast<size_t>(i)];
        const bool alignLeft = dc.mfn_x_GetTextExtent(label).cx > b && !m_iBarFrontTruncate;
        dc.mfn_i_DrawUTF8Text(mfn_s_FitText(dc, label, b, m_iBarFrontTruncate != 0), &rect,
                              (alignLeft ? DT_LEFT : DT_RIGHT) | DT_VCENTER | DT_SINGLELINE);
    }

    const int32_t c = m_iStepCount;
    for (int32_t j = 0; j <= c; ++j) {
        const int32_t x = left + fn_i_Mul(right - left, j, c);
        CRect rect(x - V / 2, bottom, x - V / 2 + V, bottom + rowHeight);
        dc.mfn_i_DrawUTF8Text(fn_s_FormatScaleLabel(m_dBottomValue + j * m_dStep), &rect,
                              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (!m_iShowGrid) continue;
        if (m_i3D) {
            fn_v_Path(dc, {{x, bottom + 3}, {x, bottom}, {x + d, bottom - d}, {x + d, top - d}});
        } else {
            dc.mfn_v_Line(x, bottom + 3, x, top);
        }
    }

    CRect captionRect(left, bottom + rowHeight, right, bottom + 2 * rowHeight);
    dc.mfn_i_DrawUTF8Text(mfn_s_Caption(m_sYAxisTitle, m_sUnitText), &captionRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    if (!m_iShowGrid) return;
    // Five labels make six rows, hence seven lines, the last on the bottom axis when the chart
    // rectangle starts at 0.
    for (int32_t i = 0; i <= labelCount + 1; ++i) {
        const int32_t y = top + i * rowHeight;
        if (m_i3D) {
            fn_v_Path(dc, {{left - 3, y}, {left, y}, {left + d, y - d}, {right + d, y - d}});
        } else {
            dc.mfn_v_Line(left - 3, y, right, y);
        }
    }
}
