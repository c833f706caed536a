// Copyright (c) Kurmo Rivex developers.
//
// CZinnetChart: the in-house chart component. It keeps the data of one
// chart (series, category labels, texts, palette, switches), lays the
// chart rectangle out into a title band, a legend box and a plot
// rectangle, draws the axes with their value scale and the plot of its
// kind (pie, line, column or horizontal bar; flat or 3-D) through a
// CMultiCharsetDC, and saves the image as a 24-bit PNG. Also the label
// shortening fn_s_TruncateUTF8Text and fn_s_ReverseString.
//
// The chart generator sets kind, texts, switches and column count by
// writing the public members directly; the layout, scale and legend
// members are results of the last rendering, kept for inspection.
//
// Not thread-safe: one chart is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "charts/DrawTypes.h"
#include "charts/TextMetrics.h"
#include "foundation/KContainers.h"

class CMultiCharsetDC;

class CZinnetChart {
public:
    class CSeries {
    public:
        std::string m_sName;
        // A palette-relative colour (0x02 in the top byte).
        COLORREF m_dwColor = 0;
        // Index = category.
        kvector<double> m_vValues;
    };

    struct LegendColor {
        COLORREF m_dwFillColor = 0;
        COLORREF m_dwLineColor = 0;
        int32_t m_iHatchStyle = 0;
    };

    // A value axis: labels bottom + j x step for j = 0 to step count.
    struct SValueScale {
        double m_dStep = 1;
        int32_t m_iStepCount = 0;
        double m_dBottom = 0;
        double m_dTop = 0;
    };

    enum : int32_t { kPie = 0, kLine = 1, kColumn = 2, kBar = 3 };

    // Fonts 8-point "MS Sans Serif"; then Reset. The chart rectangle is empty.
    CZinnetChart();
    virtual ~CZinnetChart();
    // A deep copy (series included), so that another thread can draw it;
    // the text metrics are shared (they are const).
    CZinnetChart(const CZinnetChart& other) = default;
    CZinnetChart& operator=(const CZinnetChart&) = delete;

    // Change hook, called by the generator after the 3-D switch or a font
    // changed. Does nothing here.
    virtual void mfn_v_OnOptionChanged();

    // ---- Model

    // Deletes the series, clears the labels and texts, empties the layout
    // rectangles, restores the switches, scale and default palette. Keeps
    // the chart rectangle and the fonts.
    void Reset();
    // Entry i (0-15) becomes colours[i mod n] with its top byte cleared.
    // With no colour: an error line, nothing changes.
    void SetPalette(const kvector<uint32_t>& colours);
    // 1 when added (colour: palette entry series-count mod 16), 0 for an
    // empty name or one a series already bears.
    int AddSeries(const std::string& name);
    // 1 when stored into the series of that name (its values grow with 0s
    // up to index), 0 for an empty or unknown name. A negative index throws
    // std::invalid_argument.
    int SetValue(const std::string& name, int index, double value);
    // Stores the label for 0 <= index < number of labels, else an error line.
    void SetXCoordinateName(int index, const std::string& name);

    // Where texts are measured; null (the default) measures with Pango.
    // Shared so tests can keep a handle; used by every later rendering.
    void mfn_v_SetTextMetrics(std::shared_ptr<const CTextMetrics> metrics);

    // ---- Rendering

    // Draws the chart over the chart rectangle (for a bar chart after
    // setting its bottom to top + mfn_i_CalcBarChartHeight) and saves it as
    // a 24-bit PNG at path. False, after an error line, when the image
    // cannot be made or saved ("failed in saving image file %s").
    bool mfn_b_RenderToImage(const std::string& path);
    // The two halves of mfn_b_RenderToImage: the bar chart's height (the
    // chart rectangle's bottom; nothing for other kinds), then the drawing
    // and the file. The second leaves every error to *error (naming path)
    // and logs nothing, so that it may run on another thread on a copy.
    void mfn_v_FitBarChartHeight();
    bool mfn_b_DrawToImage(const std::string& path, std::string* error);
    // The image height a bar chart needs: (labels + 3) x row height, plus
    // the 3-D depth in the 3-D form; sets the row height and the depth.
    int32_t mfn_i_CalcBarChartHeight();
    int32_t mfn_i_CalcBarChartHeight(CMultiCharsetDC& dc);

    // Steps of the rendering, public for inspection and tests.
    void mfn_v_BuildLegendColors();
    void mfn_v_CalcLayout(CMultiCharsetDC& dc, const CRect& rect);
    int32_t mfn_i_GetLegendTextWidth(CMultiCharsetDC& dc) const;
    void mfn_v_DrawTitle(CMultiCharsetDC& dc);
    void mfn_v_DrawLegend(CMultiCharsetDC& dc);
    void mfn_v_DrawPieLegend(CMultiCharsetDC& dc);
    void mfn_v_DrawSeriesLegend(CMultiCharsetDC& dc);
    void mfn_v_DrawPlot(CMultiCharsetDC& dc);
    void mfn_v_DrawPie(CMultiCharsetDC& dc);
    void mfn_v_DrawLines(CMultiCharsetDC& dc);
    void mfn_v_DrawColumns(CMultiCharsetDC& dc);
    void mfn_v_DrawBars(CMultiCharsetDC& dc);

    // ---- Axes and value scale

    // Largest and smallest of every finite value of every series, both
    // starting at 0.
    void mfn_v_CalcValueRange();
    // The first of 1, 2, 5, 10, 20, 50, ... with which range / step fits
    // n rows (n below 1 counts as 1).
    static double mfn_d_ChooseStep(double range, int32_t n);
    // Step and scale for n + 1 label rows; percentRule: the 3-D axis of
    // values up to 100 shows 0 to 100 in steps of 10.
    static SValueScale mfn_x_CalcValueScale(double largest, double smallest, int32_t n, bool percentRule);
    void mfn_v_DrawAxes(CMultiCharsetDC& dc);
    void mfn_v_DrawBarAxes(CMultiCharsetDC& dc);
    // text shortened with fn_s_TruncateUTF8Text until it is at most avail
    // wide in dc's font; keepEnd shortens from the start ("..." and the last
    // characters). text itself when it fits; "" when nothing does.
    static std::string mfn_s_FitText(CMultiCharsetDC& dc, const std::string& text, int32_t avail, bool keepEnd);
    // The step of category labels that fit rect's width (1 when they all
    // fit; an error line and 1 without labels or width).
    void mfn_v_RefreshXCoord(CMultiCharsetDC& dc, int32_t& step, const CRect& rect) const;

    // ---- Settings (written by the generator)
    CRect m_rcChart;
    COLORREF m_adwPalette[16];
    CLogFont m_xTitleFont;
    CLogFont m_xLegendFont;
    CLogFont m_xPlotFont;
    int32_t m_iShowTitle = 1;
    int32_t m_iShowLegend = 1;
    int32_t m_i3D = 0;
    int32_t m_iShowGrid = 1;
    std::string m_sTitle;
    std::string m_sSubTitle;
    // 0 pie, 1 line, 2 column, 3 bar.
    int32_t m_iChartType = kPie;
    kvector<std::string> m_vXCoordNames;
    std::string m_sXUnitText;
    std::string m_sXAxisTitle;
    int32_t m_iColumnCount = 0;
    std::string m_sUnitText;
    std::string m_sYAxisTitle;
    // Owns its series; a copy copies them.
    class CSeriesList : public kvector<std::unique_ptr<CSeries>> {
    public:
        CSeriesList() = default;
        CSeriesList(const CSeriesList& other) : kvector<std::unique_ptr<CSeries>>() {
            reserve(other.size());
            for (const auto& series : other) push_back(std::make_unique<CSeries>(*series));
        }
        CSeriesList(CSeriesList&&) = default;
        CSeriesList& operator=(const CSeriesList& other) {
            CSeriesList copy(other);
            swap(copy);
            return *this;
        }
        CSeriesList& operator=(CSeriesList&&) = default;
        ~CSeriesList() = default;
    };
    CSeriesList m_vSeries;
    // -1 reads as 0.
    int32_t m_iSelectedSeries = -1;
    // Bar labels too long for their column keep their end behind "...".
    int32_t m_iBarFrontTruncate = 0;
    float m_fBarRowFactor = 1.8f;
    int32_t m_iShowXCaption = 1;

    // ---- Results of the last rendering
    CRect m_rcTitle;
    CRect m_rcLegend;
    CRect m_rcPlot;
    CRect m_rcInnerPlot;
    kvector<CRect> m_vLegendRowRects;
    kvector<LegendColor> m_vLegendColors;
    double m_dBottomValue = 0;
    double m_dTopValue = 0;
    double m_dStep = 0;
    int32_t m_iStepCount = 0;
    int32_t m_iBaseline = 0;
    int32_t m_iDepth3D = 0;
    double m_dMaxValue = 0;
    double m_dMinValue = 0;
    CRect m_rcTitleClick;
    CRect m_rcSubTitleClick;
    CRect m_rcTitleLine;
    int32_t m_iBarRowHeight = 0;
    int32_t m_iBarPlotLeft = 0;
    int32_t m_iBarPlotTop = 0;
    int32_t m_iBarPlotRight = 0;
    int32_t m_iBarPlotBottom = 0;

private:
    // The selected series (index -1 or out of range: the first); null when
    // there is none.
    const CSeries* mfn_p_GetSelectedSeries() const;
    CSeries* mfn_p_FindSeries(const std::string& name) const;
    // Points a series draws: min(column count, its values).
    int32_t mfn_i_GetPointCount(const CSeries& series) const;
    // Rows of a legend: swatch colour and text per row.
    void mfn_v_DrawLegendRows(CMultiCharsetDC& dc, const char* sample, int32_t count,
                              const kvector<COLORREF>& colors, const kvector<std::string>& texts);
    // Draws one title line from top; returns its rectangle.
    CRect mfn_x_DrawTitleLine(CMultiCharsetDC& dc, const std::string& text, int32_t top, CRect& click);
    // "title(unit)" or the title alone.
    static std::string mfn_s_Caption(const std::string& title, const std::string& unit);
    // The 3-D pie side walls and the tops of every slice.
    void mfn_v_DrawPieSlices(CMultiCharsetDC& dc, const CRect& box, const kvector<double>& angles, int32_t depth);
    void mfn_v_SetScale(const SValueScale& scale);
    // Sets the scale for the label rows that fit from top to bottom; the
    // width of the value-label column, 0 when fewer than 2 rows fit.
    int32_t mfn_i_FitValueScale(CMultiCharsetDC& dc, int32_t top, int32_t bottom, int32_t h, int32_t captionWidth);
    // Draws a category label moved sideways as needed to stay over the plot.
    void mfn_v_DrawCategoryLabel(CMultiCharsetDC& dc, const std::string& text, CRect rect, uint32_t format);
    // y of a value on the line and column axes.
    int32_t mfn_i_ValueY(double value) const;

    std::shared_ptr<const CTextMetrics> m_pMetrics;
};

// text shortened to availWidth when its drawn width fullWidth is larger:
// whole UTF-8 characters of the first availWidth x bytes / fullWidth bytes
// less 4, then "..."; "" when fullWidth is 0 or that budget is 4 or less.
std::string fn_s_TruncateUTF8Text(const std::string& text, int fullWidth, int availWidth);
// text with its characters in reverse order; a UTF-8 character stays whole.
std::string fn_s_ReverseString(const std::string& text);
// The text of an axis label: the value truncated to an integer, grouped.
std::string fn_s_FormatScaleLabel(double value);
