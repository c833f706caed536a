// Copyright (c) Kurmo Rivex developers.
//
// The chart model, the value scale and the label helpers.
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestSupport.h"
#include "charts/ZinnetChart.h"
#include "foundation/CharsetUtil.h"

namespace {

// One row of the scale table: the first four values after the name go into mfn_x_CalcValueScale,
// the last three are what must come back. The rows fit a count of whole steps in the largest value
// plus one: 450 with step 100 gives 4 + 1 = 5 steps, so the scale ends at 500.
struct SScaleCase {
    const char* name;
    double largest;
    double smallest;
    int32_t n;
    // Matters when the largest value is exactly 100. With n = 20 the flat rule gives 21 steps of
    // 5, up to 105, while this rule gives 10 steps of 10 and ends at 100. A largest value of 99
    // still gets the ordinary step of 5.
    bool percentRule;
    double step;
    int32_t count;
    // Zero unless there are negative values. For -20 to 30 with step 10, the part below zero takes
    // 3 steps and the part above takes 4, so the bottom is -30, the count 7 and the top 40.
    double bottom;
};

// clang-format off
const SScaleCase kScaleCases[] = {
    // name                      largest  smallest  n   3-D    step  count bottom
    {"fits without a step",         7,       0,     8,  false,   1,    8,     0},
    {"three tens then 100",       450,       0,     5,  false, 100,    5,     0},
    {"ten then 20",               130,       0,     9,  false,  20,    7,     0},
    {"all zero",                    0,       0,     5,  false,   1,    1,     0},
    {"percent 3-D",               100,       0,    20,  true,   10,   10,     0},
    {"percent flat",              100,       0,    20,  false,   5,   21,     0},
    {"near 100 but not within",    99,       0,    20,  true,    5,   20,     0},
    {"negative values",            30,     -20,     5,  false,  10,    7,   -30},
    {"fraction below one",        0.4,       0,     5,  false,   1,    1,     0},
};
// clang-format on

TEST(ZinnetChartScaleTest, StepAndScaleFollowTheExamples) {
    for (const SScaleCase& c : kScaleCases) {
        SCOPED_TRACE(c.name);
        const CZinnetChart::SValueScale scale =
            CZinnetChart::mfn_x_CalcValueScale(c.largest, c.smallest, c.n, c.percentRule);
        EXPECT_DOUBLE_EQ(scale.m_dStep, c.step);
        EXPECT_EQ(scale.m_iStepCount, c.count);
        EXPECT_DOUBLE_EQ(scale.m_dBottom, c.bottom);
        // The top label reaches the largest value.
        EXPECT_GE(scale.m_dBottom + scale.m_iStepCount * scale.m_dStep, c.largest);
    }
}

TEST(ZinnetChartScaleTest, StepIsOneTwoOrFiveTimesAPowerOfTen) {
    // The expected step is the smallest one in the 1, 2, 5 series for which n steps cover the
    // range. Each range below is exactly four times its step, so this also fixes that an exact fit
    // is enough: 20 with n = 4 gives 5, not 10. With n taken as 1, a range of 7 passes over 5 and
    // needs 10.
    const double expected[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
    const double ranges[] = {4, 8, 20, 40, 80, 200, 400, 800, 2000};
    for (size_t i = 0; i < std::size(ranges); ++i) {
        EXPECT_DOUBLE_EQ(CZinnetChart::mfn_d_ChooseStep(ranges[i], 4), expected[i]) << ranges[i];
    }
    // No rows still ends (n counts as 1).
    EXPECT_DOUBLE_EQ(CZinnetChart::mfn_d_ChooseStep(7, 0), 10);
}

TEST(ZinnetChartScaleTest, ValueRangeAlwaysHoldsZeroAndSkipsNonFiniteValues) {
    CZinnetChart chart;
    chart.AddSeries("a");
    chart.AddSeries("b");
    chart.SetValue("a", 0, 5);
    // An infinite value is stored like another one, and the range calculation has to pass over it;
    // otherwise the maximum would be infinite instead of 12.
    chart.SetValue("a", 1, std::numeric_limits<double>::infinity());
    chart.SetValue("b", 0, 12);
    chart.mfn_v_CalcValueRange();
    EXPECT_DOUBLE_EQ(chart.m_dMaxValue, 12);
    // The smallest stored finite value is 5, yet the minimum is 0, because the range is stretched
    // to hold zero.
    EXPECT_DOUBLE_EQ(chart.m_dMinValue, 0);
    chart.SetValue("b", 1, -3);
    // The range is worked out again after the new value, since the assertions read the fields that
    // this call fills.
    chart.mfn_v_CalcValueRange();
    EXPECT_DOUBLE_EQ(chart.m_dMinValue, -3);
}

TEST(ZinnetChartScaleTest, LabelsAreTruncatedGroupedIntegers) {
    EXPECT_EQ(fn_s_FormatScaleLabel(0), "0");
    // Rounding would give 1,234,568, so this value shows that the fraction is cut off.
    EXPECT_EQ(fn_s_FormatScaleLabel(1234567.9), "1,234,567");
    EXPECT_EQ(fn_s_FormatScaleLabel(-1500), "-1,500");
}

// One shortening case. The byte budget is the text length times avail divided by full, cut to a
// whole number: 10 * 49 / 100 gives 4. Three bytes go to the dots, and a character is kept whole
// when it starts before the remaining limit. In the last row the budget is 12 * 30 / 48 = 7 and
// the limit 4, so the characters starting at bytes 0 and 3 both stay, although they end at byte 6.
struct STruncCase {
    const char* text;
    int full;
    int avail;
    const char* expected;
};

// clang-format off
const STruncCase kTruncCases[] = {
    {"abcdefghij",                100,  60, "abc..."},   // budget 6: bytes 0, 1, 2
    {"abcdefghij",                100, 100, "abcdefghij"},
    {"abcdefghij",                100, 200, "abcdefghij"},
    {"abcdefghij",                  0,  60, ""},
    {"abcdefghij",                100,  49, ""},         // budget 4
    {"abcdefghij",                100,  50, "ab..."},    // budget 5
    {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 100, 70, "\xC3\xA9\xC3\xA9..."},  // budget 7
    {"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87", 48, 30, "\xE4\xB8\xAD\xE6\x96\x87..."},
};
// clang-format on

TEST(TruncateUTF8TextTest, ShortensByTheByteBudget) {
    for (const STruncCase& c : kTruncCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fn_s_TruncateUTF8Text(c.text, c.full, c.avail), c.expected);
    }
}

TEST(TruncateUTF8TextTest, NeverSplitsACharacter) {
    // Mixed 1-, 2-, 3- and 4-byte characters.
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z\xE6\x96\x87\xC3\xA9" "bc";
    // The text has 18 bytes, so one byte of budget equals about 56 units of width. Steps of 7
    // therefore reach each budget from 0 to 17, and avail stays below full so that the text is
    // shortened in each round.
    const int full = 1000;
    for (int avail = 0; avail < full; avail += 7) {
        const std::string shown = fn_s_TruncateUTF8Text(text, full, avail);
        SCOPED_TRACE(avail);
        EXPECT_FALSE(CCharsetUtil::mfn_b_IsInvalidUTF8(shown.c_str()));
        // Small budgets give an empty text without dots, and taking its last three characters
        // below would fail.
        if (shown.empty()) continue;
        ASSERT_EQ(shown.substr(shown.size() - 3), "...");
        // Without the dots, the result must be an unchanged beginning of the original text.
        EXPECT_EQ(text.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
    }
}

TEST(ReverseStringTest, KeepsMultiByteCharactersWhole) {
    EXPECT_EQ(fn_s_ReverseString(""), "");
    EXPECT_EQ(fn_s_ReverseString("abc"), "cba");
    // The literals are split before "b" because a hexadecimal escape would otherwise take that
    // letter as another digit. The characters change places, but the bytes inside each one keep
    // their order.
    EXPECT_EQ(fn_s_ReverseString("a\xE4\xB8\xAD" "b\xC3\xA9"), "\xC3\xA9" "b\xE4\xB8\xAD" "a");
    const std::string path = "/dir/\xE6\x96\x87\xE4\xBB\xB6.html";
    EXPECT_EQ(fn_s_ReverseString(fn_s_ReverseString(path)), path);
}

TEST(ZinnetChartModelTest, SeriesTakePaletteColoursInTurn) {
    CZinnetChart chart;
    // One more series than the 16 palette entries, so that the last one has to start again at the
    // first colour.
    for (int i = 0; i < 17; ++i) ASSERT_EQ(chart.AddSeries("s" + std::to_string(i)), 1);
    // The high byte 0x02 is the mark that the Windows PALETTERGB macro puts on a colour. The
    // palette itself holds the plain value 0x738C52.
    EXPECT_EQ(chart.m_vSeries[0]->m_dwColor, 0x02738C52u);
    EXPECT_EQ(chart.m_vSeries[1]->m_dwColor, 0x02C6F7FFu);
    EXPECT_EQ(chart.m_vSeries[16]->m_dwColor, chart.m_vSeries[0]->m_dwColor);
}

TEST(ZinnetChartModelTest, RefusesEmptyAndDuplicateSeriesNames) {
    CZinnetChart chart;
    EXPECT_EQ(chart.AddSeries(""), 0);
    EXPECT_EQ(chart.AddSeries("Hits"), 1);
    // The name is the key by which SetValue finds a series, so a second series of the same name is
    // refused and the first one stays.
    EXPECT_EQ(chart.AddSeries("Hits"), 0);
    EXPECT_EQ(chart.m_vSeries.size(), 1u);
}

TEST(ZinnetChartModelTest, ShortPaletteRepeatsInOrder) {
    CZinnetChart chart;
    // The high byte of the first colour must be dropped on the way in: entry 0 is expected to be
    // 1. Three colours fill the 16 entries in turn, so entry 15 is the first colour again (15 % 3
    // = 0).
    chart.SetPalette({0xFF000001u, 0x000002u, 0x000003u});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(chart.m_adwPalette[i], static_cast<uint32_t>(i % 3 + 1)) << i;
}

TEST(ZinnetChartModelTest, EmptyPaletteChangesNothing) {
    CZinnetChart chart;
    chart.SetPalette({0x123456u});
    chart.SetPalette({});
    EXPECT_EQ(chart.m_adwPalette[5], 0x123456u);
}

TEST(ZinnetChartModelTest, SetValueGrowsTheSeriesAndRefusesUnknownNames) {
    CZinnetChart chart;
    chart.AddSeries("Visits");
    EXPECT_EQ(chart.SetValue("Visits", 3, 7.5), 1);
    // Writing index 3 makes four values, and the skipped ones before it are filled with 0.
    ASSERT_EQ(chart.m_vSeries[0]->m_vValues.size(), 4u);
    EXPECT_DOUBLE_EQ(chart.m_vSeries[0]->m_vValues[0], 0);
    EXPECT_DOUBLE_EQ(chart.m_vSeries[0]->m_vValues[3], 7.5);
    EXPECT_EQ(chart.SetValue("Hits", 0, 1), 0);
    EXPECT_EQ(chart.SetValue("", 0, 1), 0);
    // A negative index is reported by an exception, unlike an unknown series name, which gives the
    // return value 0.
    EXPECT_THROW(chart.SetValue("Visits", -1, 1), std::invalid_argument);
}

TEST(ZinnetChartModelTest, LabelIndexOutsideTheLabelsIsIgnored) {
    CZinnetChart chart;
    // SetXCoordinateName does not enlarge the list as SetValue does for values, so the list needs
    // its size before labels are set.
    chart.m_vXCoordNames.resize(2);
    chart.SetXCoordinateName(1, "b");
    chart.SetXCoordinateName(2, "c");
    chart.SetXCoordinateName(-1, "d");
    EXPECT_EQ(chart.m_vXCoordNames, (kvector<std::string>{"", "b"}));
}

TEST(ZinnetChartModelTest, ResetRestoresDefaultsButKeepsRectangleAndFonts) {
    CZinnetChart chart;
    chart.m_rcChart = CRect(0, 0, 600, 300);
    chart.m_xPlotFont.m_sFaceName = "Verdana";
    chart.SetPalette({0x111111u});
    chart.AddSeries("a");
    chart.m_vXCoordNames = {"x"};
    chart.m_iChartType = CZinnetChart::kBar;
    chart.m_iShowTitle = 0;
    chart.m_i3D = 1;
    chart.m_iBarFrontTruncate = 1;
    chart.m_sUnitText = "KB";
    // Rendering one chart object several times relies on this call: it must drop the series,
    // labels and options of the previous chart, while the rectangle and fonts stay as the caller
    // set them.
    chart.Reset();
    EXPECT_TRUE(chart.m_vSeries.empty());
    EXPECT_TRUE(chart.m_vXCoordNames.empty());
    EXPECT_EQ(chart.m_iChartType, CZinnetChart::kPie);
    EXPECT_EQ(chart.m_iShowTitle, 1);
    EXPECT_EQ(chart.m_i3D, 0);
    EXPECT_EQ(chart.m_iBarFrontTruncate, 0);
    EXPECT_TRUE(chart.m_sUnitText.empty());
    EXPECT_EQ(chart.m_adwPalette[0], 0x738C52u);
    EXPECT_EQ(chart.m_adwPalette[15], 0x31A5A5u);
    EXPECT_EQ(chart.m_rcChart, CRect(0, 0, 600, 300));
    EXPECT_EQ(chart.m_xPlotFont.m_sFaceName, "Verdana");
}

TEST(ZinnetChartModelTest, LegendColoursFollowThePaletteAndHatchOrder) {
    CZinnetChart chart;
    // More columns than values, so the legend has to stop at the 18 values that the next two lines
    // create.
    chart.m_iColumnCount = 20;
    chart.AddSeries("a");
    chart.SetValue("a", 17, 1);  // 18 values: the count is limited to them
    chart.mfn_v_BuildLegendColors();
    ASSERT_EQ(chart.m_vLegendColors.size(), 18u);
    EXPECT_EQ(chart.m_vLegendColors[0].m_dwFillColor, 0x02738C52u);
    // Entry 16 wraps round the 16 palette colours to the first one.
    EXPECT_EQ(chart.m_vLegendColors[16].m_dwFillColor, 0x02738C52u);
    EXPECT_EQ(chart.m_vLegendColors[0].m_iHatchStyle, HS_BDIAGONAL);
    EXPECT_EQ(chart.m_vLegendColors[5].m_iHatchStyle, HS_VERTICAL);
    // The hatch styles repeat after six, independently of the 16 colours, so entry 6 has the first
    // hatch again but a different place in the palette.
    EXPECT_EQ(chart.m_vLegendColors[6].m_iHatchStyle, HS_BDIAGONAL);
}

}  // namespace
