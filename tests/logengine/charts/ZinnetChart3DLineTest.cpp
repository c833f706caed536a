// Copyright (c) Kurmo Rivex developers.
//
// 3-D line and column charts keep every series inside their box: no pixel
// lies above the top grid line (the back wall's top edge and the side
// wall's top diagonal), nor above the top value label, depth included.
// 3-D bars likewise end, side face included, at the last value label.
#include <gtest/gtest.h>

#include <algorithm>

#include "ChartTestSupport.h"
#include "TestSupport.h"
#include "charts/ZinnetChart.h"

namespace {

void fn_v_SetUpLines(CZinnetChart& chart, int32_t kind, int32_t height, const std::vector<std::vector<double>>& series) {
    chart.Reset();
    chart.mfn_v_SetTextMetrics(std::make_shared<CFixedTextMetrics>());
    chart.m_rcChart = CRect(0, 0, 600, height);
    chart.m_iChartType = kind;
    chart.m_i3D = 1;
    chart.m_iShowTitle = 0;
    chart.m_sYAxisTitle = "Hits";
    const auto columns = static_cast<int32_t>(series.front().size());
    chart.m_iColumnCount = columns;
    chart.m_vXCoordNames.resize(static_cast<size_t>(columns));
    for (int32_t i = 0; i < columns; ++i) chart.SetXCoordinateName(i, "d" + std::to_string(i));
    for (size_t s = 0; s < series.size(); ++s) {
        const std::string name = "S" + std::to_string(s);
        chart.AddSeries(name);
        for (size_t i = 0; i < series[s].size(); ++i) chart.SetValue(name, static_cast<int32_t>(i), series[s][i]);
    }
}

// Pixels of a series colour above the top grid line: the back wall's top
// edge and the side wall's top diagonal, or, stricter, the axis maximum at
// the depth of the series' own ribbon (moved up and right by its offset,
// the ribbon t deep).
int32_t fn_i_PixelsAboveTop(const CZinnetChart& chart, const SPngImage& image, bool atOwnDepth) {
    const CRect& inner = chart.m_rcInnerPlot;
    const auto count = static_cast<int32_t>(chart.m_vSeries.size());
    const int32_t d = chart.m_iDepth3D;
    const int32_t t = d < 5 ? 2 : d - 4;
    int32_t above = 0;
    for (int32_t i = 0; i < count; ++i) {
        const COLORREF color = chart.m_vSeries[static_cast<size_t>(i)]->m_dwColor & 0x00FFFFFFu;
        const int32_t depth = atOwnDepth ? (count - i - 1) * d + t : count * d;
        for (int32_t x = inner.left; x < image.m_iWidth; ++x) {
            const int32_t top = inner.top - std::min(x - inner.left, depth);
            for (int32_t y = 0; y < top; ++y) above += image.mfn_dw_GetPixel(x, y) == color;
        }
    }
    return above;
}

struct SLineCase {
    int32_t kind;
    int32_t height;
    int32_t series;
    double largest;
    const char* name;
};

// clang-format off
const SLineCase kCases[] = {
    {CZinnetChart::kLine,   300, 1,  37.5,    "one series"},
    {CZinnetChart::kLine,   300, 6,  1199,    "just under a label"},
    {CZinnetChart::kLine,   300, 5,  100,     "largest 100"},
    {CZinnetChart::kLine,   300, 3,  100.005, "within the 100 rounding"},
    {CZinnetChart::kLine,   300, 10, 3000,    "ten series"},
    {CZinnetChart::kLine,   120, 10, 7,       "low chart, shallow depth"},
    {CZinnetChart::kColumn, 300, 1,  9483,    "column just under a label"},
    {CZinnetChart::kColumn, 300, 3,  9483,    "three columns just under a label"},
    {CZinnetChart::kColumn, 300, 2,  100,     "columns of 100"},
};
// clang-format on

TEST(ZinnetChart3DLineTest, NoSeriesRisesAboveTheTopGridLine) {
    CTempDir dir;
    CZinnetChart chart;
    for (const SLineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> values;
        for (int32_t s = 0; s < c.series; ++s) {
            values.push_back({c.largest, c.largest * 0.5, c.largest * (s + 1) / c.series, c.largest * 0.9});
        }
        fn_v_SetUpLines(chart, c.kind, c.height, values);
        const std::string path = dir.file("line.png");
        ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        ASSERT_FALSE(chart.m_rcInnerPlot.mfn_b_IsEmpty());
        ASSERT_GT(chart.m_iDepth3D, 0);
        EXPECT_GE(chart.m_dBottomValue + chart.m_iStepCount * chart.m_dStep, c.largest - 0.01);
        EXPECT_EQ(fn_i_PixelsAboveTop(chart, image, false), 0) << "depth " << chart.m_iDepth3D;
        EXPECT_EQ(fn_i_PixelsAboveTop(chart, image, true), 0) << "depth " << chart.m_iDepth3D;
        // Moved up by its depth, no series rises past the top value label.
        const CRect aboveFront(0, 0, chart.m_rcPlot.right, chart.m_rcInnerPlot.top);
        for (const auto& series : chart.m_vSeries) EXPECT_EQ(image.mfn_i_CountColor(aboveFront, series->m_dwColor), 0);
    }
}

struct SBarCase {
    double largest;
    const char* name;
};

// clang-format off
const SBarCase kBarCases[] = {
    {9483,  "just under a label"},
    {9990,  "its depth past the label"},
    {100,   "on a label"},
    {0.5,   "below one"},
};
// clang-format on

TEST(ZinnetChart3DLineTest, NoBarReachesPastTheLastValueLabel) {
    CTempDir dir;
    CZinnetChart chart;
    for (const SBarCase& c : kBarCases) {
        SCOPED_TRACE(c.name);
        fn_v_SetUpLines(chart, CZinnetChart::kBar, 300,
                        {{c.largest * 0.3, c.largest, c.largest * 0.6, c.largest * 0.95, c.largest * 0.1}});
        chart.m_iShowLegend = 0;
        const std::string path = dir.file("bar.png");
        ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        ASSERT_GT(chart.m_iDepth3D, 0);
        ASSERT_GT(chart.m_iBarPlotRight, chart.m_iBarPlotLeft);
        EXPECT_GE(chart.m_dBottomValue + chart.m_iStepCount * chart.m_dStep, c.largest);
        // The last label stands at the plot's right end; the bar's front and
        // its side face, depth pixels further, stay left of it.
        const COLORREF color = chart.m_vSeries.front()->m_dwColor;
        const CRect pastLabel(chart.m_iBarPlotRight + 1, 0, image.m_iWidth, image.m_iHeight);
        EXPECT_EQ(image.mfn_i_CountColor(pastLabel, color), 0) << "depth " << chart.m_iDepth3D;
        EXPECT_GT(image.mfn_i_CountColor(CRect(0, 0, image.m_iWidth, image.m_iHeight), color), 0);
    }
}

// A daily chart of a year: the points a pixel or two apart, the lines show
// their colours (black edges on every segment would cover them). A month's
// points keep their edges.
TEST(ZinnetChart3DLineTest, DensePointsShowTheirColoursNotTheirEdges) {
    CTempDir dir;
    CZinnetChart chart;
    for (const int32_t days : {365, 30}) {
        SCOPED_TRACE(days);
        std::vector<std::vector<double>> values(3);
        for (int32_t day = 0; day < days; ++day)
            for (size_t s = 0; s < values.size(); ++s) values[s].push_back(((day * 7 + s * 3) % 11) + 1.0);
        fn_v_SetUpLines(chart, CZinnetChart::kLine, 300, values);
        const std::string path = dir.file("dense.png");
        ASSERT_TRUE(chart.mfn_b_RenderToImage(path));
        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        const CRect& plot = chart.m_rcInnerPlot;
        int32_t coloured = 0;
        for (const auto& series : chart.m_vSeries) coloured += image.mfn_i_CountColor(plot, series->m_dwColor);
        const int32_t black = image.mfn_i_CountColor(plot, kColorBlack);
        if (days == 365)
            EXPECT_GT(coloured, 10 * black);
        else
            EXPECT_GT(black, 0);
    }
}

}  // namespace
