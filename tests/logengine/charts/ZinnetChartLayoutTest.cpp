// Copyright (c) Kurmo Rivex developers.
//
// Layout numbers of the chart with fixed text metrics (every character 6
// pixels wide, every text 13 pixels high), on a context without an image.
#include <gtest/gtest.h>

#include <memory>

#include "ChartTestSupport.h"
#include "charts/MultiCharsetDC.h"
#include "charts/ZinnetChart.h"

namespace {

class ZinnetChartLayoutTest : public testing::Test {
protected:
    ZinnetChartLayoutTest() : m_metrics(std::make_shared<CFixedTextMetrics>()), m_dc(m_metrics.get()) {
        m_chart.mfn_v_SetTextMetrics(m_metrics);
        m_chart.m_iShowTitle = 0;
    }

    // labels "Item 1".."Item n", one series "Hits" with values 10, 20, ...
    void mfn_v_Fill(int32_t kind, int32_t n) {
        m_chart.m_iChartType = kind;
        m_chart.m_iColumnCount = n;
        m_chart.m_vXCoordNames.clear();
        m_chart.AddSeries("Hits");
        for (int32_t i = 0; i < n; ++i) {
            m_chart.m_vXCoordNames.push_back("Item " + std::to_string(i + 1));
            m_chart.SetValue("Hits", i, 10.0 * (i + 1));
        }
    }

    void mfn_v_Layout(const CRect& rect) {
        m_chart.m_rcChart = rect;
        m_chart.mfn_v_CalcLayout(m_dc, rect);
        m_chart.mfn_v_BuildLegendColors();
    }

    std::shared_ptr<CFixedTextMetrics> m_metrics;
    CMultiCharsetDC m_dc;
    CZinnetChart m_chart;
};

TEST_F(ZinnetChartLayoutTest, LegendBoxIsTheWidestTextPlusHeightPlus20) {
    mfn_v_Fill(CZinnetChart::kPie, 10);
    mfn_v_Layout(CRect(0, 0, 600, 150));
    // "Item 10": 42 + 13 + 20 = 75.
    EXPECT_EQ(m_chart.m_rcLegend, CRect(525, 0, 600, 150));
    EXPECT_EQ(m_chart.m_rcPlot, CRect(0, 0, 525, 150));
    EXPECT_TRUE(m_chart.m_rcTitle.mfn_b_IsEmpty());
}

TEST_F(ZinnetChartLayoutTest, NarrowChartPutsTheLegendAtTwoThirds) {
    mfn_v_Fill(CZinnetChart::kPie, 10);
    mfn_v_Layout(CRect(0, 0, 200, 150));  // 200 < 3 x 75
    EXPECT_EQ(m_chart.m_rcLegend.left, 133);
    EXPECT_EQ(m_chart.m_rcPlot.right, 133);
}

TEST_F(ZinnetChartLayoutTest, TitleBandIsTwoLinesPlus15OrTheWholeChart) {
    mfn_v_Fill(CZinnetChart::kPie, 10);
    m_chart.m_iShowTitle = 1;
    mfn_v_Layout(CRect(0, 0, 600, 150));
    EXPECT_EQ(m_chart.m_rcTitle, CRect(0, 0, 600, 41));
    EXPECT_EQ(m_chart.m_rcLegend, CRect(525, 41, 600, 150));
    EXPECT_EQ(m_chart.m_rcPlot, CRect(0, 41, 525, 150));

    mfn_v_Layout(CRect(0, 0, 600, 30));
    EXPECT_EQ(m_chart.m_rcTitle, CRect(0, 0, 600, 30));
}

TEST_F(ZinnetChartLayoutTest, LegendShowsTheRowsThatFitTheBoxLess40) {
    mfn_v_Fill(CZinnetChart::kPie, 10);
    mfn_v_Layout(CRect(0, 0, 600, 150));
    m_chart.mfn_v_DrawLegend(m_dc);
    // Pitch 18: 6 x 18 = 108 fits in 110, the 7th row does not; no offset.
    ASSERT_EQ(m_chart.m_vLegendRowRects.size(), 6u);
    EXPECT_EQ(m_chart.m_vLegendRowRects[0], CRect(525, 18, 595, 35));
    EXPECT_EQ(m_chart.m_vLegendRowRects[5], CRect(525, 108, 595, 125));
}

TEST_F(ZinnetChartLayoutTest, FewLegendRowsAreCentred) {
    mfn_v_Fill(CZinnetChart::kPie, 3);
    mfn_v_Layout(CRect(0, 0, 600, 300));
    m_chart.mfn_v_DrawLegend(m_dc);
    // "Item 1": box 36 + 13 + 20 = 69 wide; offset (260 - 3 x 18) / 2 = 103.
    ASSERT_EQ(m_chart.m_vLegendRowRects.size(), 3u);
    EXPECT_EQ(m_chart.m_vLegendRowRects[0], CRect(531, 121, 595, 138));
    EXPECT_EQ(m_chart.m_vLegendRowRects[2], CRect(531, 157, 595, 174));
}

TEST_F(ZinnetChartLayoutTest, SeriesLegendHasOneRowPerSeriesAndBarsNone) {
    mfn_v_Fill(CZinnetChart::kLine, 4);
    m_chart.AddSeries("Visits");
    mfn_v_Layout(CRect(0, 0, 600, 300));
    m_chart.mfn_v_DrawLegend(m_dc);
    // "Visits" 36 wide; offset (260 - 2 x 18) / 2 = 112.
    ASSERT_EQ(m_chart.m_vLegendRowRects.size(), 2u);
    EXPECT_EQ(m_chart.m_vLegendRowRects[0], CRect(531, 130, 595, 147));

    m_chart.m_iChartType = CZinnetChart::kBar;
    m_chart.mfn_v_DrawLegend(m_dc);
    EXPECT_TRUE(m_chart.m_vLegendRowRects.empty());
}

TEST_F(ZinnetChartLayoutTest, BarChartHeightFollowsTheLabelCount) {
    struct SCase {
        int32_t labels;
        int32_t threeD;
        int32_t height;
        int32_t rowHeight;
    };
    // Row height trunc(1.8 x 13) = 23, plus the depth 4 in 3-D.
    const SCase cases[] = {{10, 1, 355, 27}, {10, 0, 299, 23}, {20, 0, 529, 23}, {0, 0, 69, 23}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.labels << " labels, 3-D " << c.threeD);
        m_chart.m_vXCoordNames.assign(static_cast<size_t>(c.labels), "x");
        m_chart.m_i3D = c.threeD;
        EXPECT_EQ(m_chart.mfn_i_CalcBarChartHeight(), c.height);
        EXPECT_EQ(m_chart.m_iBarRowHeight, c.rowHeight);
        EXPECT_EQ(m_chart.m_iDepth3D, 4);
    }
}

TEST_F(ZinnetChartLayoutTest, LineAxesGiveTheInnerRectangleAndScale) {
    mfn_v_Fill(CZinnetChart::kLine, 5);
    m_chart.SetValue("Hits", 4, 450);
    m_chart.m_iShowLegend = 0;
    for (int32_t threeD : {0, 1}) {
        SCOPED_TRACE(threeD);
        m_chart.m_i3D = threeD;
        mfn_v_Layout(CRect(0, 0, 600, 300));
        m_chart.mfn_v_DrawPlot(m_dc);
        // h 13: top 19, bottom 300 - 18 - 14 = 268, right 600 - 1 - 36 / 2
        // (no legend); label column "0.00" 24 + 10. 3-D: depth 10 moves top
        // and right.
        const CRect expected = threeD ? CRect(34, 29, 571, 268) : CRect(34, 19, 581, 268);
        EXPECT_EQ(m_chart.m_rcInnerPlot, expected);
        EXPECT_EQ(m_chart.m_iDepth3D, threeD ? 10 : 0);
        // 18 or 17 rows for 0 to 450: step 50, labels 0 to 500.
        EXPECT_DOUBLE_EQ(m_chart.m_dStep, 50);
        EXPECT_EQ(m_chart.m_iStepCount, 10);
        EXPECT_EQ(m_chart.m_iBaseline, 268);
    }
}

// A 3-D block of 100 stands its depth above its value: the axis goes on
// past 100 so that the block stays below the top label.
TEST_F(ZinnetChartLayoutTest, ThreeDPercentagesReachPastTheirDepth) {
    mfn_v_Fill(CZinnetChart::kColumn, 5);
    m_chart.SetValue("Hits", 4, 100);
    m_chart.m_iShowLegend = 0;
    m_chart.m_i3D = 1;
    mfn_v_Layout(CRect(0, 0, 600, 600));  // tall: n = 40, so the step alone would be 5
    m_chart.mfn_v_DrawPlot(m_dc);
    const double span = m_chart.m_dStep * m_chart.m_iStepCount;
    const int32_t height = m_chart.m_rcInnerPlot.mfn_i_Height();
    EXPECT_DOUBLE_EQ(m_chart.m_dStep, 5);
    EXPECT_GT(span, 100);
    EXPECT_LE(height * 100 / span + m_chart.m_iDepth3D, height);
    m_chart.m_i3D = 0;
    m_chart.mfn_v_DrawPlot(m_dc);
    EXPECT_DOUBLE_EQ(m_chart.m_dStep, 5);
    EXPECT_EQ(m_chart.m_iStepCount, 21);
}

TEST_F(ZinnetChartLayoutTest, BarAxesGiveTheBarPlotAndScale) {
    m_chart.m_iChartType = CZinnetChart::kBar;
    m_chart.m_iShowLegend = 0;
    m_chart.m_iColumnCount = 3;
    m_chart.m_vXCoordNames = {"alpha", "b", "c"};
    m_chart.AddSeries("Hits");
    m_chart.SetValue("Hits", 0, 450);
    mfn_v_Layout(CRect(0, 0, 600, m_chart.mfn_i_CalcBarChartHeight()));
    EXPECT_EQ(m_chart.m_rcChart.bottom, 138);  // 6 rows of 23
    m_chart.mfn_v_DrawPlot(m_dc);
    // o = 6 ("W"), b = 6 + 30 ("alpha"); V = 30 ("4,500"); 12 labels fit.
    EXPECT_EQ(m_chart.m_iBarPlotLeft, 42);
    EXPECT_EQ(m_chart.m_iBarPlotTop, 0);
    EXPECT_EQ(m_chart.m_iBarPlotRight, 585);
    EXPECT_EQ(m_chart.m_iBarPlotBottom, 92);
    EXPECT_DOUBLE_EQ(m_chart.m_dStep, 50);
    EXPECT_EQ(m_chart.m_iStepCount, 10);
}

TEST_F(ZinnetChartLayoutTest, LongLineLabelsAreThinnedByAStep) {
    m_chart.m_iColumnCount = 20;
    m_chart.m_vXCoordNames.assign(20, "2024-01-01");  // 60 + 20 each: 1600
    int32_t step = 0;
    m_chart.mfn_v_RefreshXCoord(m_dc, step, CRect(0, 0, 500, 10));
    EXPECT_EQ(step, 4);
    m_chart.mfn_v_RefreshXCoord(m_dc, step, CRect(0, 0, 1600, 10));
    EXPECT_EQ(step, 1);
    m_chart.mfn_v_RefreshXCoord(m_dc, step, CRect(0, 0, 10, 10));
    EXPECT_EQ(step, 20);  // at most the column count
}

TEST_F(ZinnetChartLayoutTest, LongLabelKeepsItsEndOrItsStart) {
    // 25 characters, 150 wide, into 60: a budget of 10 bytes, 7 characters.
    const std::string path = "/a/long/path/to/page.html";
    EXPECT_EQ(CZinnetChart::mfn_s_FitText(m_dc, path, 60, true), "...ge.html");
    EXPECT_EQ(CZinnetChart::mfn_s_FitText(m_dc, path, 60, false), "/a/long...");
    EXPECT_EQ(CZinnetChart::mfn_s_FitText(m_dc, path, 150, true), path);
    EXPECT_EQ(CZinnetChart::mfn_s_FitText(m_dc, path, 20, true), "");
}

TEST_F(ZinnetChartLayoutTest, ShortenedLabelFitsWhenItsBytesAreUnevenlyWide) {
    // 8 one-byte and 4 three-byte characters, 72 wide: the byte budget for
    // 36 keeps 7 letters (60 wide), so the budget has to shrink.
    const std::string text = "aaaaaaaa\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD";
    for (bool keepEnd : {false, true}) {
        const std::string shown = CZinnetChart::mfn_s_FitText(m_dc, keepEnd ? fn_s_ReverseString(text) : text, 36, keepEnd);
        SCOPED_TRACE(shown);
        EXPECT_FALSE(shown.empty());
        EXPECT_LE(m_dc.mfn_x_GetTextExtent(shown).cx, 36);
        EXPECT_NE(shown.find("..."), std::string::npos);
    }
}

}  // namespace
