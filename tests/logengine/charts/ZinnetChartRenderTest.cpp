// Copyright (c) Kurmo Rivex developers.
//
// Whole charts rendered to PNG files and read back with libpng.
#include <gtest/gtest.h>

#include "ChartTestSupport.h"
#include "TestSupport.h"
#include "charts/ZinnetChart.h"
#include "foundation/FileUtil.h"

namespace {

// Set up as the PNG chart generator does for each kind: no title band,
// legend except for bars, bars shortened from the front, no category
// caption for pies and bars.
void fn_v_SetUp(CZinnetChart& chart, int32_t kind, bool threeD, int32_t columns, int32_t seriesCount) {
    // The tests use one chart for several kinds. Without the reset, AddSeries would refuse the
    // repeated names and values of the previous chart would remain.
    chart.Reset();
    // Set again for each chart because Reset keeps the rectangle, and a bar chart leaves it with a
    // height of its own.
    chart.m_rcChart = CRect(0, 0, 600, 300);
    chart.m_iChartType = kind;
    chart.m_i3D = threeD ? 1 : 0;
    chart.m_iShowTitle = 0;
    chart.m_iShowLegend = kind == CZinnetChart::kBar ? 0 : 1;
    chart.m_iShowXCaption = kind == CZinnetChart::kLine || kind == CZinnetChart::kColumn ? 1 : 0;
    chart.m_iBarFrontTruncate = kind == CZinnetChart::kBar ? 1 : 0;
    chart.m_sYAxisTitle = "Hits";
    chart.m_sXAxisTitle = "Day";
    chart.m_iColumnCount = columns;
    // The labels must have their places before the loop, since SetXCoordinateName ignores an index
    // outside the list.
    chart.m_vXCoordNames.resize(static_cast<size_t>(columns));
    for (int32_t s = 0; s < seriesCount; ++s) chart.AddSeries("Series " + std::to_string(s + 1));
    for (int32_t i = 0; i < columns; ++i) {
        chart.SetXCoordinateName(i, "2024-05-" + std::to_string(10 + i));
        for (int32_t s = 0; s < seriesCount; ++s) {
            // The values run from 100 to 322 in a fixed pattern, so neighbouring columns differ
            // and no mark has zero height. Series 1 starts with 100, 285 and 211: for column 1, 5
            // % 7 = 5 and 100 + 37 * 5 = 285.
            chart.SetValue("Series " + std::to_string(s + 1), i, 100.0 + 37 * ((i * 5 + s * 3) % 7));
        }
    }
}

// The region whose pixels come from the plot: the pie's ellipse box or the
// inner rectangle, or the bar plot.
CRect fn_x_PlotArea(const CZinnetChart& chart) {
    // Bars keep their plot limits in separate fields, the other kinds in m_rcInnerPlot. The tests
    // ask for the area after rendering, when these fields describe the chart just drawn.
    if (chart.m_iChartType == CZinnetChart::kBar) {
        return CRect(chart.m_iBarPlotLeft, chart.m_iBarPlotTop - 10, chart.m_iBarPlotRight + 10, chart.m_iBarPlotBottom);
    }
    CRect area = chart.m_rcInnerPlot;
    area.mfn_v_Inflate(0, 30);  // 3-D pie walls hang below the box; 3-D series stand above
    area.right += 30;
    return area;
}

// One chart kind to render, flat or 3-D. The pie and bar rows have a single series; the line and
// column rows have two, so that two palette colours have to appear.
struct SKindCase {
    int32_t kind;
    bool threeD;
    int32_t columns;
    int32_t series;
    const char* name;
};

// clang-format off
const SKindCase kKinds[] = {
    {CZinnetChart::kPie,    false, 5,  1, "pie"},
    {CZinnetChart::kPie,    true,  5,  1, "pie 3-D"},
    {CZinnetChart::kLine,   false, 12, 2, "line"},
    {CZinnetChart::kLine,   true,  12, 2, "line 3-D"},
    {CZinnetChart::kColumn, false, 12, 2, "column"},
    {CZinnetChart::kColumn, true,  12, 2, "column 3-D"},
    {CZinnetChart::kBar,    false, 10, 1, "bar"},
    {CZinnetChart::kBar,    true,  10, 1, "bar 3-D"},
};
// clang-format on

TEST(ZinnetChartRenderTest, EveryKindRendersAPngWithPaletteColours) {
    CTempDir dir;
    // One object for all kinds on purpose: settings left over from one kind would show up in the
    // next.
    CZinnetChart chart;
    for (const SKindCase& c : kKinds) {
        SCOPED_TRACE(c.name);
        fn_v_SetUp(chart, c.kind, c.threeD, c.columns, c.series);
        int32_t height = 300;
        // The height of a bar chart is calculated from its content rather than taken from the 300
        // pixels of the set-up. The image and the chart rectangle must both end up with this
        // height.
        if (c.kind == CZinnetChart::kBar) height = chart.mfn_i_CalcBarChartHeight();
        const std::string path = dir.file(std::string(c.name) + ".png");
        ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
        // A successful rendering must leave no temporary file beside the image.
        EXPECT_FALSE(fn_b_IsFileExist((path + ".tmp").c_str()));

        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        EXPECT_EQ(image.m_iWidth, 600);
        EXPECT_EQ(image.m_iHeight, height);
        EXPECT_EQ(chart.m_rcChart.mfn_i_Height(), height);
        EXPECT_EQ(image.m_iBitDepth, 8);
        EXPECT_TRUE(image.m_iColorType == 3 || image.m_iColorType == 2) << image.m_iColorType;  // palette or RGB
        // Slices, lines, columns and bars are filled with the palette.
        const CRect area = fn_x_PlotArea(chart);
        // An empty area would make the colour counts below meaningless, so the case stops here
        // with a clear failure.
        ASSERT_FALSE(area.mfn_b_IsEmpty());
        // A pie gives each column its own colour, while the other kinds colour by series. So the
        // pie needs 5 palette entries and the two-series column chart 2.
        const int32_t colours = c.kind == CZinnetChart::kPie ? c.columns : c.series;
        for (int32_t i = 0; i < colours; ++i) {
            EXPECT_GT(image.mfn_i_CountColor(area, chart.m_adwPalette[i]), 20) << "palette entry " << i;
        }
    }
}

TEST(ZinnetChartRenderTest, PaletteOptionColoursAreDrawnAsRGB) {
    CTempDir dir;
    CZinnetChart chart;
    // No series are made by the set-up because a series has its colour from the moment it is
    // added; the two below are added after the palette is replaced.
    fn_v_SetUp(chart, CZinnetChart::kColumn, false, 6, 0);
    // Colours have red in the low byte, so 0x0000FF is red here and not blue.
    chart.SetPalette({0x0000FF, 0x00FF00});  // red, green
    chart.AddSeries("a");
    chart.AddSeries("b");
    for (int32_t i = 0; i < 6; ++i) {
        chart.SetValue("a", i, 10);
        chart.SetValue("b", i, 20);
    }
    const std::string path = dir.file("rgb.png");
    ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
    SPngImage image;
    ASSERT_TRUE(fn_b_ReadPng(path, image));
    const CRect all(0, 0, image.m_iWidth, image.m_iHeight);
    EXPECT_GT(image.mfn_i_CountColor(chart.m_rcInnerPlot, 0x0000FF), 100);
    EXPECT_GT(image.mfn_i_CountColor(chart.m_rcInnerPlot, 0x00FF00), 100);
    // Red is the useful probe: swapping the channels turns it into 0xFF0000, while green would
    // look the same either way.
    EXPECT_EQ(image.mfn_i_CountColor(all, 0xFF0000), 0);  // blue would mean swapped channels
}

TEST(ZinnetChartRenderTest, OneColumnLineChartDrawsAxesWithoutALine) {
    CTempDir dir;
    CZinnetChart chart;
    // A line needs two points, and a single column gives each series only one.
    fn_v_SetUp(chart, CZinnetChart::kLine, false, 1, 1);
    const std::string path = dir.file("line1.png");
    ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
    SPngImage image;
    ASSERT_TRUE(fn_b_ReadPng(path, image));
    // In an empty rectangle the count of 0 expected below would prove nothing.
    ASSERT_FALSE(chart.m_rcInnerPlot.mfn_b_IsEmpty());
    // Only the inner rectangle is searched, because the legend is switched on and may show the
    // series colour elsewhere.
    EXPECT_EQ(image.mfn_i_CountColor(chart.m_rcInnerPlot, chart.m_adwPalette[0]), 0);
    EXPECT_GT(image.mfn_i_CountColor(chart.m_rcPlot, kColorGrey), 100);
}

TEST(ZinnetChartRenderTest, PieOfZeroValuesDrawsOnlyItsTitle) {
    CTempDir dir;
    CZinnetChart chart;
    for (bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        fn_v_SetUp(chart, CZinnetChart::kPie, threeD, 3, 1);
        chart.SetValue("Series 1", 0, 0);
        // Together the two fractions make 0.7, so a plain sum would not be zero. The pie stays
        // empty only if each value loses its fraction first.
        chart.SetValue("Series 1", 1, 0.4);  // counts as 0
        chart.SetValue("Series 1", 2, 0.3);
        const std::string path = dir.file("zero.png");
        ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        // An empty inner rectangle is the sign that no pie was laid out.
        EXPECT_TRUE(chart.m_rcInnerPlot.mfn_b_IsEmpty());
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(image.mfn_i_CountColor(chart.m_rcPlot, chart.m_adwPalette[i]), 0);
    }
}

TEST(ZinnetChartRenderTest, ZeroSliceIsARadialLineNeverAnEllipse) {
    CTempDir dir;
    CZinnetChart chart;
    // The zero slice sits between the others, then last (its line drawn
    // over the first slice's edge, so it shows).
    const double values[2][3] = {{50, 0, 50}, {50, 50, 0}};
    // The number is both the index of the zero slice and, less one, the row of values. The values
    // replace those of the set-up.
    for (int32_t zeroAt : {1, 2}) {
        SCOPED_TRACE(zeroAt);
        fn_v_SetUp(chart, CZinnetChart::kPie, false, 3, 1);
        for (int32_t i = 0; i < 3; ++i) chart.SetValue("Series 1", i, values[zeroAt - 1][i]);
        const std::string path = dir.file("slice0.png");
        ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        const int32_t line = image.mfn_i_CountColor(chart.m_rcInnerPlot, chart.m_adwPalette[zeroAt]);
        // In GDI, a pie drawn with equal start and end points becomes a complete ellipse, so a
        // zero slice needs separate treatment. A line from the centre to the edge covers at most
        // about the radius, which is half the width; one pixel is allowed for rounding.
        EXPECT_LE(line, chart.m_rcInnerPlot.mfn_i_Width() / 2 + 1);
        if (zeroAt == 2) {
            // At least half the radius must be visible. This is asked only of the last slice,
            // since a later slice may cover the line of the middle one.
            EXPECT_GT(line, chart.m_rcInnerPlot.mfn_i_Width() / 4);
        }
    }
}

TEST(ZinnetChartRenderTest, ChineseLabelsRender) {
    CTempDir dir;
    CZinnetChart chart;
    fn_v_SetUp(chart, CZinnetChart::kPie, true, 3, 1);
    chart.SetXCoordinateName(0, "\xE4\xB8\xAD\xE5\x9B\xBD");
    chart.SetXCoordinateName(1, "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82");
    const std::string path = dir.file("cjk.png");
    ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
    // A pie has one legend row for each column, and row 0 belongs to the first label set above.
    ASSERT_EQ(chart.m_vLegendRowRects.size(), 3u);
    SPngImage image;
    ASSERT_TRUE(fn_b_ReadPng(path, image));
    CRect text = chart.m_vLegendRowRects[0];
    // The left part of the row holds the colour box, which would count as drawn pixels even if the
    // text were missing.
    text.left += 25;
    // Area minus white pixels gives the pixels that were drawn. This shows that the label left
    // marks, not that its characters are the right ones.
    EXPECT_GT(text.mfn_i_Width() * text.mfn_i_Height() - image.mfn_i_CountColor(text, 0xFFFFFF), 10);
}

TEST(ZinnetChartRenderTest, UnwritablePathFailsAndIsLogged) {
    // The capture has to exist before the rendering so that it receives the message.
    CEventLogCapture log;
    CTempDir dir;
    CZinnetChart chart;
    fn_v_SetUp(chart, CZinnetChart::kColumn, false, 3, 1);
    // The directory "missing" is not created, so the image cannot be written there.
    const std::string path = dir.file("missing/chart.png");
    EXPECT_FALSE(chart.mfn_b_RenderToImage(path));
    // The failure is both returned and logged, and it is logged exactly once with the full path.
    EXPECT_EQ(log.mfn_i_Count("failed in saving image file " + path), 1u);
}

}  // namespace
