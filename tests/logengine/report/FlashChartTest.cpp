// Copyright (c) Kurmo Rivex developers.
#include "charts/FlashChartGenerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeChartOwner.h"
#include "TestSupport.h"
#include "config/ReportOption.h"
#include "foundation/KFile.h"

namespace {

// Compares the XML data file that the chart generator writes, mostly byte for byte, and checks
// what it reports to its owner and stores in the report option. A test describes a chart through
// mfn_v_Describe, adds series and values, and then has mfn_s_Generate write it and read the file
// back. The file is made of a fixed head, a legend line, lines that depend on the chart kind, and
// the data rows. The constants and the guide helper here spell out the repeated parts, so a test
// states just what differs. Describing comes first, because it resets the chart.
constexpr const char* kHead =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<chart>\n"
    "<axis_value font='Verdana' size='9' bold='false'/>\n"
    "<axis_ticks value_ticks='true' />\n"
    "<chart_grid_h alpha='10' thickness='1' type='solid' />\n"
    "<chart_grid_v alpha='10' thickness='1' type='solid' />\n";
constexpr const char* kLegendShown = "<legend font='Verdana' size='9' bold='false' alpha='50'/>\n";
constexpr const char* kLegendHidden = "<legend layout='hide'/>\n";

// Value guide A, C (line) or B (bar) with decimals and the unit "KB".
std::string fn_s_Guide(char which, int decimals) {
    // Bar charts carry the unit on the vertical suffix, the other guides on the horizontal one.
    // The blank before KB is part of the text.
    const std::string suffix = which == 'B' ? "suffix_v=' KB'" : "suffix_h=' KB'";
    // Guide C ends without a blank before the slash and the others with one. The comparison is
    // exact, so this difference has to be kept.
    const std::string end = which == 'C' ? "line_thickness='2'/>\n" : "line_thickness='2' />\n";
    return "<chart_guide decimals='" + std::to_string(decimals) +
           "' radius='8' horizontal='true' text_h_alpha='80' text_v_alpha='80' vertical='true' color='FF0000' "
           "font='Verdana' size='14' bold='false' " +
           suffix + " background_color='B2FFBC' line_color='FF0000' line_alpha='75' " + end;
}

class FlashChartTest : public ::testing::Test {
protected:
    FlashChartTest() {
        // The data file is named after this text with the blank turned into an underscore,
        // Top_Pages.xml.
        m_option.m_sEngName = "Top Pages";
        m_chart.mfn_v_SetOwner(&m_owner);
    }

    // Starts a chart of kind with columns named c0, c1, ... and unit "KB".
    void mfn_v_Describe(int32_t kind, int32_t columns) {
        // The reset has to come first, because it clears the kind, the unit and the columns set
        // below. Anything a test wants to change, such as decimals or the legend, must therefore
        // be set after this helper.
        m_chart.mfn_v_Reset();
        m_chart.m_pCurReportOption = &m_option;
        m_chart.mfn_v_SetType(kind);
        m_chart.mfn_v_SetUnitText("KB");
        // The count must be set before the names, since a name for a column outside the count is
        // refused.
        m_chart.mfn_v_SetColumnCount(columns);
        for (int32_t i = 0; i < columns; ++i) m_chart.mfn_b_SetColumnName(i, "c" + std::to_string(i));
    }

    // Writes the chart; returns the XML file's bytes ("" when it failed).
    std::string mfn_s_Generate(bool expected = true) {
        CKFile page;
        EXPECT_TRUE(page.mfn_b_Open(m_dir.file("page.html"), "wb"));
        EXPECT_EQ(m_chart.mfn_b_GenerateChart(m_dir.path(), page), expected);
        // The page is closed before it is read back, so buffered output has reached the disk.
        page.mfn_v_Close();
        m_sPage = fn_s_ReadWholeFile(m_dir.file("page.html"));
        return expected ? fn_s_ReadWholeFile(m_dir.file("Top_Pages.xml")) : "";
    }

    // The lines of the kind: from after the legend line up to the data.
    static std::string mfn_s_KindLines(const std::string& xml) {
        // Every chart has a legend line, shown or hidden, which makes it a fixed mark to cut at.
        // If it were not found, the search would wrap round to the start of the text and the
        // comparison would fail.
        const size_t legend = xml.find("<legend");
        const size_t start = xml.find('\n', legend) + 1;
        return xml.substr(start, xml.find("<chart_data>") - start);
    }

    CTempDir m_dir;
    // The chart keeps pointers to the owner and the option. Both are declared before it and so
    // outlive it.
    CFakeChartOwner m_owner;
    CReportOption m_option;
    CFlashChartGenerator m_chart;
    std::string m_sPage;
};

TEST_F(FlashChartTest, PieChartGolden) {
    mfn_v_Describe(CHARTKIND_PIE, 2);
    m_chart.mfn_v_SetShowLegend(false);  // a pie always shows its legend
    m_chart.mfn_v_AddSeries("Hits");
    m_chart.mfn_b_SetValue("Hits", 0, 12);
    m_chart.mfn_b_SetValue("Hits", 1, 0.25);
    const std::string xml = mfn_s_Generate();
    // Values are written with six decimals whatever the guide's decimals say, here 0. The first
    // row holds the column names behind a null cell that stands above the series names.
    EXPECT_EQ(xml, std::string(kHead) + kLegendShown + fn_s_Guide('A', 0) +
                       "<chart_label font='Verdana' size='11' bold='false' as_percentage='true' />\n"
                       "<chart_type>3d pie</chart_type>\n"
                       "<axis_category font='Verdana' size='9' bold='false' />\n"
                       "<chart_data>\n<row>\n<null />\n<string>c0</string>\n<string>c1</string>\n</row>\n"
                       "<row>\n<string>Hits</string>\n<number>12.000000</number>\n<number>0.250000</number>\n"
                       "</row>\n</chart_data>\n</chart>\n");
    // The written file is also listed with the owner, and the chart size is stored in the option
    // for the page piece to use.
    EXPECT_EQ(m_owner.m_vFiles, std::vector<std::string>{m_dir.file("Top_Pages.xml")});
    EXPECT_EQ(m_option.m_iChartWidth, 600);
    EXPECT_EQ(m_option.m_iChartHeight, 400);
    EXPECT_EQ(m_sPage, "<chart 600x400>");
}

TEST_F(FlashChartTest, CategorySkip) {
    // The pairs are the first and last count of each band: up to 5 gives 0, 6 to 9 gives 1, 10 to
    // 39 gives 2. From 40 on, the skip doubles whenever the count does, until it stays at 128 from
    // 1280 upwards.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},    {5, 0},    {6, 1},    {9, 1},     {10, 2},
                                                 {39, 2},   {40, 4},   {79, 4},   {80, 8},    {159, 8},
                                                 {160, 16}, {319, 16}, {320, 32}, {639, 32},  {640, 64},
                                                 {1279, 64}, {1280, 128}, {100000, 128}};
    for (const auto& [count, skip] : cases) EXPECT_EQ(fn_i_GetFlashCategorySkip(count), skip) << count;
}

TEST_F(FlashChartTest, LineChartsByColumnCount) {
    const std::string lineStart = fn_s_Guide('C', 0) + "<chart_type>line</chart_type>\n" +
                                  "<chart_pref line_thickness='2' point_shape='none' fill_shape='false' />\n";
    const std::string caption = "<draw><text font='Verdana' size='9' bold='false'>KB</text></draw>\n";

    // 20 columns is the largest line chart without scrolling. One more brings the plot rectangle,
    // the framed caption and the scroll bar, while the skip stays 2 because both counts lie in the
    // band from 10 to 39.
    mfn_v_Describe(CHARTKIND_LINE, 20);
    EXPECT_EQ(mfn_s_KindLines(mfn_s_Generate()),
              lineStart + "<axis_category font='Verdana' size='9' bold='false' skip='2' />\n" + caption);

    mfn_v_Describe(CHARTKIND_LINE, 21);
    EXPECT_EQ(mfn_s_KindLines(mfn_s_Generate()),
              lineStart +
                  "<axis_category font='Verdana' size='9' bold='false' skip='2' />\n"
                  "<chart_rect y='50' width='500' height='275' />\n"
                  "<draw>\n"
                  "<rect layer='background' x='88' y='354' width='504' height='22' fill_alpha='10' "
                  "line_alpha='40' line_thickness='1' />\n"
                  "<text font='Verdana' size='9' bold='false'>KB</text>\n"
                  "</draw>\n"
                  "<scroll x='90' y='355' width='500' height='20' url_button_1_idle='default' "
                  "url_button_2_idle='default' url_button_1_over='default' url_button_1_press='default' "
                  "url_button_2_over='default' url_button_2_press='default' url_slider_body='default' "
                  "url_slider_handle_1='default' url_slider_handle_2='default' slider_handle_length='10' "
                  "start='10' span='30' drag='true'/>\n");

    // One column: written as a column chart; the legend follows the flag.
    mfn_v_Describe(CHARTKIND_LINE, 1);
    const std::string xml = mfn_s_Generate();
    // The reset inside the describe helper switches the legend on, and nothing here turns it off.
    EXPECT_NE(xml.find(kLegendShown), std::string::npos);
    // The order changes with the kind as well: the caption comes before the guide here, whereas a
    // line chart has it last.
    EXPECT_EQ(mfn_s_KindLines(xml), caption + fn_s_Guide('A', 0) + "<chart_type>column</chart_type>\n" +
                                        "<axis_category font='Verdana' size='9' bold='false' />\n");
    EXPECT_EQ(m_option.m_iChartHeight, 400);

    mfn_v_Describe(CHARTKIND_COLUMN, 3);
    m_chart.mfn_v_SetShowLegend(false);
    EXPECT_NE(mfn_s_Generate().find(kLegendHidden), std::string::npos);
}

TEST_F(FlashChartTest, BarChartSize) {
    mfn_v_Describe(CHARTKIND_BAR, 7);
    m_chart.mfn_v_SetShowLegend(true);  // a bar chart never shows its legend
    // Assigned after the description, as the reset puts decimals back to 0. The 4 must turn up in
    // the guide below.
    m_chart.m_iDecimals = 4;            // set by some writers right before a chart
    const std::string xml = mfn_s_Generate();
    EXPECT_NE(xml.find(kLegendHidden), std::string::npos);
    EXPECT_EQ(mfn_s_KindLines(xml), "<draw><text font='Verdana' size='9' bold='false'>KB</text></draw>\n" +
                                        fn_s_Guide('B', 4) + "<chart_type>bar</chart_type>\n" +
                                        "<axis_category font='Verdana' size='9' bold='false' />\n"
                                        "<chart_rect x='200' y='20' width='300' height='160' />\n");
    EXPECT_EQ(m_option.m_iChartWidth, 600);
    // A bar chart's height is not the fixed 400 of the other kinds tested: seven bars take 220, of
    // which the plot rectangle covers 160 starting at 20.
    EXPECT_EQ(m_option.m_iChartHeight, 220);
    EXPECT_EQ(m_sPage, "<chart 600x220>");
}

TEST_F(FlashChartTest, SeriesValues) {
    mfn_v_Describe(CHARTKIND_COLUMN, 4);
    m_chart.mfn_v_AddSeries("Visits");
    m_chart.mfn_v_AddSeries("Visits");  // a second series of the same name gets nothing
    m_chart.mfn_v_AddSeries("Hits");
    // A value goes to the first series with a matching name, so the second Visits row stays
    // without numbers.
    EXPECT_TRUE(m_chart.mfn_b_SetValue("Visits", 2, 1.5));
    EXPECT_FALSE(m_chart.mfn_b_SetValue("Pages", 0, 1));  // no such series
    // With four columns the valid indexes are 0 to 3. A refused value leaves no trace: the Hits
    // row below holds just its name.
    EXPECT_FALSE(m_chart.mfn_b_SetValue("Hits", 4, 1));   // column outside the count
    EXPECT_FALSE(m_chart.mfn_b_SetColumnName(4, "x"));
    EXPECT_FALSE(m_chart.mfn_b_SetColumnName(-1, "x"));
    m_chart.mfn_v_SetColumnCount(5);  // raised after a value: the list grows
    EXPECT_TRUE(m_chart.mfn_b_SetValue("Visits", 4, -2));
    const std::string xml = mfn_s_Generate();
    // The fifth column was added without a name and is written as an empty string, not left out.
    EXPECT_NE(xml.find("<string>c3</string>\n<string></string>\n</row>\n"), std::string::npos);
    // Cells never set in a series that has values are written as zero: 0, 0, 1.5, 0, -2. A series
    // without any value gets no number cells at all.
    EXPECT_NE(xml.find("<row>\n<string>Visits</string>\n<number>0.000000</number>\n<number>0.000000</number>\n"
                       "<number>1.500000</number>\n<number>0.000000</number>\n<number>-2.000000</number>\n</row>\n"
                       "<row>\n<string>Visits</string>\n</row>\n<row>\n<string>Hits</string>\n</row>\n"),
              std::string::npos);
}

TEST_F(FlashChartTest, TextsAreXmlEscaped) {
    mfn_v_Describe(CHARTKIND_COLUMN, 3);
    // The unit ends up both in element text and inside an attribute quoted with apostrophes, so
    // its apostrophe has to be escaped or it would close the attribute early.
    m_chart.mfn_v_SetUnitText("K<B>&'");
    m_chart.mfn_b_SetColumnName(0, "/a?b=1&c=\"2\"");
    m_chart.mfn_b_SetColumnName(1, "Caf\xE9 <x>");        // not UTF-8: high bytes become blanks
    m_chart.mfn_b_SetColumnName(2, "Caf\xC3\xA9 \x01ok");  // UTF-8 kept, control bytes dropped
    m_chart.mfn_v_AddSeries("</string><evil>");
    const std::string xml = mfn_s_Generate();
    // The lone high byte becomes one blank, which together with the blank already there makes the
    // two after Caf. The valid two-byte character passes through unchanged.
    EXPECT_NE(xml.find("<string>/a?b=1&amp;c=&quot;2&quot;</string>\n"
                       "<string>Caf  &lt;x&gt;</string>\n"
                       "<string>Caf\xC3\xA9 ok</string>\n"),
              std::string::npos);
    EXPECT_NE(xml.find("<string>&lt;/string&gt;&lt;evil&gt;</string>"), std::string::npos);
    EXPECT_NE(xml.find(">K&lt;B&gt;&amp;&#39;</text>"), std::string::npos);
    EXPECT_NE(xml.find("suffix_h=' K&lt;B&gt;&amp;&#39;'"), std::string::npos);
    EXPECT_EQ(xml.find("<evil>"), std::string::npos);
}

// Values that differ from the defaults are set first, so the checks show that the reset really put
// them back. The font name, the owner and the report option describe the surroundings rather than
// one chart and survive it.
TEST_F(FlashChartTest, ResetStartsAnEmptyChart) {
    mfn_v_Describe(CHARTKIND_BAR, 2);
    m_chart.mfn_v_AddSeries("Hits");
    m_chart.mfn_v_SetShowLegend(false);
    m_chart.mfn_v_SetFlag2(true);
    m_chart.mfn_v_SetInt12(1);
    m_chart.m_iDecimals = 4;
    m_chart.m_sFontName = "Template Font";
    m_chart.mfn_v_Reset();
    EXPECT_EQ(m_chart.m_iKind, CHARTKIND_PIE);
    EXPECT_TRUE(m_chart.m_bShowLegend);
    EXPECT_FALSE(m_chart.m_bFlag2);
    EXPECT_EQ(m_chart.m_iInt12, 0);
    EXPECT_EQ(m_chart.m_iDecimals, 0);
    EXPECT_EQ(m_chart.m_iColumnCount, 0);
    EXPECT_TRUE(m_chart.m_sUnitText.empty());
    EXPECT_TRUE(m_chart.m_vSeries.empty());
    EXPECT_TRUE(m_chart.m_vColumnNames.empty());
    EXPECT_EQ(m_chart.m_sFontName, "Template Font");
    EXPECT_EQ(m_chart.m_pOwner, &m_owner);
    EXPECT_EQ(m_chart.m_pCurReportOption, &m_option);
}

TEST_F(FlashChartTest, UnknownKindIsWrittenAsLine) {
    // Three columns are needed here, because a line chart with a single column is written as a
    // column chart.
    mfn_v_Describe(9, 3);
    EXPECT_NE(mfn_s_Generate().find("<chart_type>line</chart_type>"), std::string::npos);
}

TEST_F(FlashChartTest, FailedFileAndFailedPiece) {
    // Set up before the failing call, so that its log message is captured.
    CEventLogCapture log;
    mfn_v_Describe(CHARTKIND_PIE, 1);
    CKFile page;
    ASSERT_TRUE(page.mfn_b_Open(m_dir.file("page.html"), "wb"));
    // The folder was never created, so the data file cannot be opened. The file name is appended
    // directly to this argument, which is why it ends with a slash.
    EXPECT_FALSE(m_chart.mfn_b_GenerateChart(m_dir.file("missing/"), page));
    EXPECT_EQ(log.mfn_i_Count("failed in saving image file " + m_dir.file("missing/Top_Pages.xml")), 1u);
    // A file that could not be written must not be listed, and the option keeps its height of 0.
    // Both are checked before the next call, which does write a file.
    EXPECT_TRUE(m_owner.m_vFiles.empty());
    EXPECT_EQ(m_option.m_iChartHeight, 0);

    // A failed piece: false, with the data file written and listed.
    m_owner.m_bPieceResult = false;
    EXPECT_FALSE(m_chart.mfn_b_GenerateChart(m_dir.path(), page));
    // One entry shows that the second call listed its file and the failed first call added none.
    EXPECT_EQ(m_owner.m_vFiles.size(), 1u);
    EXPECT_FALSE(fn_s_ReadWholeFile(m_dir.file("Top_Pages.xml")).empty());
}

}  // namespace
