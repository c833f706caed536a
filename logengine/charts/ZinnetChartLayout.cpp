// Copyright (c) Kurmo Rivex developers.
//
// CZinnetChart: layout of the chart rectangle, the title band and the
// legends.
#include <algorithm>

#include "charts/MultiCharsetDC.h"
#include "charts/ZinnetChart.h"

// Splits the chart rectangle into a title band on top, a legend on the right and the plot in what
// is left, then paints the title and legend into their parts. mfn_v_CalcLayout has to run before
// the drawing methods, which read m_rcTitle and m_rcLegend and do no placing of these boxes
// themselves. Drawing in turn records the click rectangles of the title lines and one rectangle
// per legend row shown. A title or legend that is switched off gets an empty rectangle, and the
// plot takes its space.
void CZinnetChart::mfn_v_CalcLayout(CMultiCharsetDC& dc, const CRect& rect) {
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectFont(m_xTitleFont);
    const int32_t width = rect.mfn_i_Width();
    int32_t top = rect.top;
    if (m_iShowTitle) {
        // Two text lines and three gaps of 5 pixels. With text 16 high the band is 47: the title
        // covers 5 to 21, the subtitle 26 to 42, and 5 remain below.
        const int32_t bandHeight = 2 * dc.mfn_x_GetTextExtent("Hp").cy + 15;
        m_rcTitle = rect.mfn_i_Height() < bandHeight ? rect : CRect(rect.left, rect.top, rect.right, rect.top + bandHeight);
        top = m_rcTitle.bottom;
    } else {
        m_rcTitle.mfn_v_SetEmpty();
    }
    int32_t plotRight = rect.right;
    if (m_iShowLegend) {
        dc.mfn_x_SelectFont(m_xLegendFont);
        // Widest text, a colour square as wide as the text is high, and 20 pixels of margins.
        // mfn_v_DrawLegendRows uses 15 of these, so the widest text fits with 5 to spare.
        const int32_t boxWidth = mfn_i_GetLegendTextWidth(dc) + dc.mfn_x_GetTextExtent("Hp").cy + 20;
        // The legend gets at most about a third of the width. For width 300 and boxWidth 120, 300
        // < 360 puts the left edge at 200 and the legend is 100 wide; longer names are then fitted
        // to it.
        const int32_t left = width < 3 * boxWidth ? rect.left + 2 * width / 3 : rect.right - boxWidth;
        m_rcLegend = CRect(left, top, rect.right, rect.bottom);
        plotRight = left;
    } else {
        m_rcLegend.mfn_v_SetEmpty();
    }
    m_rcPlot = CRect(rect.left, top, plotRight, rect.bottom);
}

// Measures with the font selected in dc, so the caller selects the legend font first. The pie case
// must measure the same name plus unit text that mfn_v_DrawPieLegend shows.
int32_t CZinnetChart::mfn_i_GetLegendTextWidth(CMultiCharsetDC& dc) const {
    int32_t widest = 10;
    if (m_iChartType == kPie) {
        for (const std::string& label : m_vXCoordNames) {
            widest = std::max(widest, dc.mfn_x_GetTextExtent(label + m_sXUnitText).cx);
        }
    } else {
        for (const auto& series : m_vSeries) widest = std::max(widest, dc.mfn_x_GetTextExtent(series->m_sName).cx);
    }
    return widest;
}

CRect CZinnetChart::mfn_x_DrawTitleLine(CMultiCharsetDC& dc, const std::string& text, int32_t top, CRect& click) {
    const CSize extent = dc.mfn_x_GetTextExtent(text);
    CRect line(m_rcTitle.left + 20, top, m_rcTitle.right - 20, std::min(top + extent.cy, m_rcTitle.bottom));
    // A line that the band would cut off is not drawn at all, and its empty click rectangle keeps
    // it from being hit.
    if (line.mfn_i_Height() < extent.cy) {
        click.mfn_v_SetEmpty();
        return line;
    }
    dc.mfn_i_DrawUTF8Text(mfn_s_FitText(dc, text, line.mfn_i_Width(), false), &line, DT_CENTER | DT_SINGLELINE);
    click = line;
    // Narrows the click area to the centred text: 80 pixels of text in a line of 200 give 60 to
    // 140. Text that is too wide keeps the whole line.
    if (extent.cx <= line.mfn_i_Width()) {
        click.left = line.left + (line.mfn_i_Width() - extent.cx) / 2;
        click.right = click.left + extent.cx;
    }
    click.mfn_v_Inflate(1, 1);
    return line;
}

void CZinnetChart::mfn_v_DrawTitle(CMultiCharsetDC& dc) {
    if (!m_iShowTitle) return;
    dc.mfn_v_FillSolidRect(m_rcTitle, kColorWhite);
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectFont(m_xTitleFont);
    dc.mfn_dw_SetTextColor(kColorBlack);
    m_rcTitleLine = mfn_x_DrawTitleLine(dc, m_sTitle, m_rcTitle.top + 5, m_rcTitleClick);
    mfn_x_DrawTitleLine(dc, m_sSubTitle, m_rcTitleLine.bottom + 5, m_rcSubTitleClick);
}

void CZinnetChart::mfn_v_DrawLegend(CMultiCharsetDC& dc) {
    dc.mfn_v_FillSolidRect(m_rcLegend, kColorWhite);
    m_vLegendRowRects.clear();
    if (m_rcLegend.mfn_i_Width() < 30 || m_vSeries.empty()) return;
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectFont(m_xLegendFont);
    dc.mfn_dw_SetTextColor(kColorBlack);
    dc.mfn_x_SelectPen(CPen{kColorGrey, 1});
    if (m_iChartType == kPie) {
        mfn_v_DrawPieLegend(dc);
    } else if (m_iChartType == kLine || m_iChartType == kColumn) {
        mfn_v_DrawSeriesLegend(dc);
    }
}

void CZinnetChart::mfn_v_DrawPieLegend(CMultiCharsetDC& dc) {
    const CSeries* selected = mfn_p_GetSelectedSeries();
    if (selected == nullptr) return;
    const int32_t count = mfn_i_GetPointCount(*selected);
    kvector<COLORREF> colors;
    kvector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(i);
        colors.push_back(index < m_vLegendColors.size() ? m_vLegendColors[index].m_dwFillColor
                                                        : fn_dw_PaletteRGB(m_adwPalette[i % 16]));
        texts.push_back((index < m_vXCoordNames.size() ? m_vXCoordNames[index] : std::string()) + m_sXUnitText);
    }
    mfn_v_DrawLegendRows(dc, "Y", count, colors, texts);
}

void CZinnetChart::mfn_v_DrawSeriesLegend(CMultiCharsetDC& dc) {
    kvector<COLORREF> colors;
    kvector<std::string> texts;
    for (const auto& series : m_vSeries) {
        colors.push_back(series->m_dwColor);
        texts.push_back(series->m_sName);
    }
    mfn_v_DrawLegendRows(dc, "Hp", static_cast<int32_t>(m_vSeries.size()), colors, texts);
}

void CZinnetChart::mfn_v_DrawLegendRows(CMultiCharsetDC& dc, const char* sample, int32_t count,
                                        const kvector<COLORREF>& colors, const kvector<std::string>& texts) {
    const CRect& box = m_rcLegend;
    const int32_t h = dc.mfn_x_GetTextExtent(sample).cy;
    const int32_t pitch = h + 5;
    const int32_t room = box.mfn_i_Height() - 40;
    // Centres the block of rows. With height 200 and h 16, room is 160 and pitch 21; four rows
    // take 84, so offset is 38 and the first square starts 58 below the top.
    const int32_t offset = count * pitch < room ? (room - count * pitch) / 2 : 0;
    for (int32_t i = 0; i < count; ++i) {
        if ((i + 1) * pitch > room) break;
        const int32_t t = box.top + offset + i * pitch;
        // A grey frame keeps light palette colours visible on the white box.
        dc.mfn_x_SelectBrush(CBrush{colors[static_cast<size_t>(i)], -1});
        dc.mfn_v_Rectangle(CRect(box.left + 5, t + 20, box.left + 5 + h, t + 20 + h));
        CRect textRect(box.left + h + 10, t + 20, box.right - 5, t + 20 + h);
        const std::string shown = mfn_s_FitText(dc, texts[static_cast<size_t>(i)], textRect.mfn_i_Width(), false);
        dc.mfn_i_DrawUTF8Text(shown, &textRect, DT_LEFT);
        // Stored for drawn rows alone and in order, so entry i belongs to series or slice i.
        m_vLegendRowRects.push_back(CRect(box.left, t + 18, box.right - 5, t + h + 22));
    }
}
