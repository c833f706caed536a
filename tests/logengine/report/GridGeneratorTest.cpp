// Copyright (c) Kurmo Rivex developers.
#include "report/GridGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"

namespace {

// Writes stand-ins for the template's table pieces and remembers the option.
class CFakeGridOwner : public CGridOwner {
public:
    // Keeps the address, not a copy, so WholeTableGolden can check that the generator hands on the
    // very object given to mfn_v_Reset.
    bool mfn_b_BeginGrid(CReportOption& option, CKFile& page) override {
        m_pOption = &option;
        std::fputs("<table>\n", page.m_pStream);
        return true;
    }
    // The closing tag goes out before the result is returned, so a test can have this step report
    // failure while the page still ends with a whole table.
    bool mfn_b_EndGrid(CReportOption&, CKFile& page) override {
        std::fputs("</table>\n", page.m_pStream);
        return m_bEndResult;
    }
    CReportOption* m_pOption = nullptr;
    bool m_bEndResult = true;
};

// A test adds columns and rows to m_grid, then checks either the stored cells and columns or the
// page text that mfn_s_Generate reads back. GoogleTest builds a new fixture for each test, so no
// columns or rows carry over from one test to the next.
class GridGeneratorTest : public ::testing::Test {
protected:
    // m_grid keeps a pointer to m_owner, so m_owner must stay declared before it: members are
    // built in the order of declaration and destroyed in reverse.
    GridGeneratorTest() : m_grid(&m_owner) {
        // One letter per class, because the pattern in mfn_v_RowClasses matches a single word
        // character; a longer name would drop out of its result.
        m_grid.mfn_v_SetRowClasses("T", "O", "E", "S", "C", "W");
        m_grid.mfn_v_Reset(m_option);
    }

    // The whole table as mfn_b_GenerateGrid writes it.
    std::string mfn_s_Generate() {
        // The name is the same for each call and "wb" empties the file, so a test may generate
        // twice and see just the latest table. Binary mode also keeps "\n" as one byte, which the
        // exact comparisons rely on.
        const std::string path = m_dir.file("page.html");
        CKFile page;
        EXPECT_TRUE(page.mfn_b_Open(path, "wb"));
        EXPECT_TRUE(m_grid.mfn_b_GenerateGrid(page));
        // Must come before the read: text still buffered in the stream would be missing from the
        // file.
        page.mfn_v_Close();
        return fn_s_ReadWholeFile(path);
    }

    // The classes of the data rows (the heading row left out).
    std::vector<std::string> mfn_v_RowClasses() {
        // Writes the table anew, so the classes are those of the rows at the time of the call.
        const std::string html = mfn_s_Generate();
        std::vector<std::string> classes;
        const std::regex row("<tr class=\"(\\w)\">");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it)
            classes.push_back((*it)[1]);
        // The heading row comes first and has a class too. The check is needed because erasing
        // from an empty vector is undefined.
        if (!classes.empty()) classes.erase(classes.begin());
        return classes;
    }

    // Returns a copy of the text, so it stays good when a later set call grows the rows.
    std::string mfn_s_Cell(int32_t row, int32_t column) const {
        return m_grid.mfn_x_GetRows().at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
    }

    CTempDir m_dir;
    CFakeGridOwner m_owner;
    CReportOption m_option;
    CGridGenerator m_grid;
};

TEST_F(GridGeneratorTest, WholeTableGolden) {
    m_grid.mfn_v_AddColumn("", "", "", true, false);         // centred, cells may wrap
    m_grid.mfn_v_AddColumn("URL", "", "left", false, false);  // takes the spare width
    m_grid.mfn_v_AddColumn("Hits", "", "", true, true);
    // Takes row 0, so the data row below is row 1. Caption text is not escaped either: <b> reaches
    // the page unchanged.
    m_grid.mfn_v_AddCaptionRow("Pages <b>");
    m_grid.mfn_v_SetValue(1, 0, "1");
    m_grid.mfn_v_SetValue(1, 1, "<i>raw</i>");  // written as it stands
    m_grid.mfn_v_SetValue(1, 2, "5");
    // Appended as row 2, the index the next call fills. Its cells that are not set come out as
    // empty padded cells.
    m_grid.mfn_v_AddRow(GRIDROW_SUMMARY);
    m_grid.mfn_v_SetValue(2, 1, "Total");

    EXPECT_EQ(mfn_s_Generate(),
              "<table>\n"
              "<tr class=\"T\">\n"
              "<td width=\"0%\"><p align=\"center\">&nbsp;&nbsp;</p></td>\n"
              "<td width=\"100%\"><p align=\"center\">&nbsp;URL&nbsp;</p></td>\n"
              "<td width=\"0%\" nowrap><p align=\"center\">&nbsp;Hits&nbsp;</p></td>\n"
              "</tr>\n"
              "<tr class=\"C\">\n<td colspan=\"3\"><p align=\"center\">&nbsp;Pages <b>&nbsp;</p></td>\n</tr>\n"
              "<tr class=\"E\">\n"
              "<td><p align=\"center\">&nbsp;1&nbsp;</p></td>\n"
              "<td><p align=\"left\">&nbsp;<i>raw</i>&nbsp;</p></td>\n"
              "<td nowrap><p align=\"right\">&nbsp;5&nbsp;</p></td>\n"
              "</tr>\n"
              "<tr class=\"S\">\n"
              "<td><p align=\"center\">&nbsp;&nbsp;</p></td>\n"
              "<td><p align=\"left\">&nbsp;Total&nbsp;</p></td>\n"
              "<td nowrap><p align=\"right\">&nbsp;&nbsp;</p></td>\n"
              "</tr>\n"
              "</table>\n");
    EXPECT_EQ(m_owner.m_pOption, &m_option);
}

// Data rows alternate E, O, E from the top. In {0, 4, 0, 0} the weekend row stands where an O was
// due, so the next data row is E again. In {0, 0, 2, 0, 3, 0} the separator takes the O class, and
// the data rows after it and after the summary both start again at E.
TEST_F(GridGeneratorTest, RowClassAlternation) {
    struct SCase {
        std::vector<int32_t> types;
        std::vector<std::string> classes;
    };
    // Types are plain numbers so that 7, which has no row type of its own, can be cast in as well.
    const std::vector<SCase> cases = {
        {{0, 0, 0, 3, 3}, {"E", "O", "E", "S", "S"}},
        {{0, 4, 0, 0}, {"E", "W", "E", "O"}},              // a weekend row takes a place
        {{1, 0, 0, 3, 2, 1, 0}, {"C", "E", "O", "S", "O", "C", "E"}},
        {{0, 0, 2, 0, 3, 0}, {"E", "O", "O", "E", "S", "E"}},  // separator and summary restart
        {{7, 0}, {"E", "O"}},                              // an unknown type is a data row
    };
    for (const SCase& c : cases) {
        // Drops the rows and columns of the case before. The row classes set once in the fixture's
        // constructor outlive it.
        m_grid.mfn_v_Reset(m_option);
        m_grid.mfn_v_AddColumn("Hits", "", "", false, false);
        for (int32_t type : c.types) m_grid.mfn_v_AddRow(static_cast<EGridRowType>(type));
        // c refers to an element of cases, so the pointer difference is the index of the failing
        // case.
        EXPECT_EQ(mfn_v_RowClasses(), c.classes) << "case " << &c - cases.data();
    }
}

// mfn_v_InitRows takes the number of data rows, then of summary rows: 4 and 2 give 6 rows with
// indexes 0 to 5. That makes 6 the first index mfn_b_SetRowType refuses.
TEST_F(GridGeneratorTest, InitRowsAndWeekendMarks) {
    m_grid.mfn_v_AddColumn("Day", "", "", false, false);
    m_grid.mfn_v_InitRows(4, 2);
    ASSERT_EQ(m_grid.mfn_x_GetRows().size(), 6u);
    EXPECT_TRUE(m_grid.mfn_b_SetRowType(1, GRIDROW_WEEKEND));
    EXPECT_FALSE(m_grid.mfn_b_SetRowType(6, GRIDROW_WEEKEND));
    EXPECT_FALSE(m_grid.mfn_b_SetRowType(-1, GRIDROW_WEEKEND));
    EXPECT_EQ(mfn_v_RowClasses(), (std::vector<std::string>{"E", "W", "E", "O", "S", "S"}));
    // Replaces the six rows instead of adding to them, so one summary row is left. The column
    // stays.
    m_grid.mfn_v_InitRows(-3, 1);  // a negative count is 0
    EXPECT_EQ(mfn_v_RowClasses(), (std::vector<std::string>{"S"}));
}

// An empty width becomes "100%" for the second column and "0%" for the others, and an empty
// alignment becomes "right". A first column without a heading is the exception: it is centred and
// loses its no-wrap flag.
TEST_F(GridGeneratorTest, ColumnDefaults) {
    for (int i = 0; i < 4; ++i) m_grid.mfn_v_AddColumn("H", "", "", true, false);
    std::vector<std::string> widths;
    for (const CGridCol& column : m_grid.mfn_x_GetColumns()) widths.push_back(column.m_sWidth);
    EXPECT_EQ(widths, (std::vector<std::string>{"0%", "100%", "0%", "0%"}));
    // A first column with a heading is right-aligned and keeps its flag.
    EXPECT_EQ(m_grid.mfn_x_GetColumns()[0].m_sAlign, "right");
    EXPECT_TRUE(m_grid.mfn_x_GetColumns()[0].m_bCellNoWrap);

    // Empties the column list, so index 0 below is the newly added column.
    m_grid.mfn_v_Reset(m_option);
    m_grid.mfn_v_AddColumn("", "", "", true, true);
    EXPECT_EQ(m_grid.mfn_x_GetColumns()[0].m_sWidth, "0%");  // a table of one column
    EXPECT_EQ(m_grid.mfn_x_GetColumns()[0].m_sAlign, "center");
    EXPECT_FALSE(m_grid.mfn_x_GetColumns()[0].m_bCellNoWrap);
    // Only the first column is centred by default.
    m_grid.mfn_v_AddColumn("", "", "", true, false);
    EXPECT_EQ(m_grid.mfn_x_GetColumns()[1].m_sAlign, "right");
}

TEST_F(GridGeneratorTest, HeadingIsTranslated) {
    const std::string path = m_dir.file("de.lng");
    fn_v_WriteWholeFile(path,
                        "[info]\r\nlang name=Deutsch\r\nauthor=A\r\nversion=1\r\nkrvx ver=4.1.9\r\n"
                        "charset=iso-8859-1\r\n[Field]\r\nHits=Zugriffe\r\n");
    // Must come before the columns are added: the column stores the heading already translated.
    // "Visits" has no entry in the language file and keeps its own text.
    ASSERT_TRUE(fn_p_GetLanguageManager()->mfn_b_SetCurLang(path.c_str()));
    m_grid.mfn_v_AddColumn("Hits", "", "", false, false);
    m_grid.mfn_v_AddColumn("Visits", "", "", false, false);
    EXPECT_EQ(m_grid.mfn_x_GetColumns()[0].m_sHeading, "Zugriffe");
    EXPECT_EQ(m_grid.mfn_x_GetColumns()[1].m_sHeading, "Visits");
}

TEST_F(GridGeneratorTest, SettingCellsGrowsRowsInOrder) {
    m_grid.mfn_v_AddColumn("", "", "", false, false);
    m_grid.mfn_v_AddColumn("A", "", "", false, false);
    // A row index equal to the row count appends a row, here the first one. Its other cells start
    // as empty strings.
    m_grid.mfn_v_SetValue(0, 1, "x");
    ASSERT_EQ(m_grid.mfn_x_GetRows().size(), 1u);
    EXPECT_GE(m_grid.mfn_x_GetRows().capacity(), 10000u);
    EXPECT_EQ(m_grid.mfn_x_GetRows()[0].m_eType, GRIDROW_DATA);
    EXPECT_EQ(mfn_s_Cell(0, 1), "x");

    // A column equal to the column count: nothing set, the new row stays.
    m_grid.mfn_v_SetValue(1, 2, "y");
    ASSERT_EQ(m_grid.mfn_x_GetRows().size(), 2u);
    EXPECT_EQ(mfn_s_Cell(1, 0), "");
    EXPECT_EQ(mfn_s_Cell(1, 1), "");
    // A row past the count or below 0: nothing appended or set.
    m_grid.mfn_v_SetValue(5, 0, "z");
    m_grid.mfn_v_SetValue(-1, 0, "z");
    EXPECT_EQ(m_grid.mfn_x_GetRows().size(), 2u);
    // Row 0 is checked because the call with row -1 must not have ended up there.
    EXPECT_EQ(mfn_s_Cell(0, 0), "");
}

// The expected texts come from the formatting functions themselves, so this checks which formatter
// a setter uses and not how numbers look. Later calls overwrite the same cell without adding rows.
TEST_F(GridGeneratorTest, TypedCells) {
    m_grid.mfn_v_AddColumn("", "", "", false, false);
    m_grid.mfn_v_SetIntValue(0, 0, 1234567);
    EXPECT_EQ(mfn_s_Cell(0, 0), fn_s_GetNumberStr(1234567));
    // A negative count is shown as zero.
    m_grid.mfn_v_SetIntValue(0, 0, -5);
    EXPECT_EQ(mfn_s_Cell(0, 0), "0");
    m_grid.mfn_v_SetSizeValue(0, 0, 2048);
    EXPECT_EQ(mfn_s_Cell(0, 0), fn_s_FormatBandwidth(2048));
    m_grid.mfn_v_SetPercentValue(0, 0, std::nan(""));  // 0/0 shows the zero text
    EXPECT_EQ(mfn_s_Cell(0, 0), fn_s_FormatPercent(0.0));
}

// The link and title setters take a row but no column; they write to column 1, so two columns are
// needed. Rows are used in the order 0 to 5, because a row index past the count sets nothing.
TEST_F(GridGeneratorTest, LinkAndTitledCellsEscape) {
    m_grid.mfn_v_AddColumn("", "", "", false, false);
    m_grid.mfn_v_AddColumn("URL", "", "", false, false);
    const std::string url = "http://www.example.com/a?b=\"1\"&c=<x>";
    // The two places are escaped differently: in the address < and > become blanks, so c=<x> turns
    // into "c= x ", while in the shown text they become &lt; and &gt;.
    m_grid.mfn_v_SetLinkValue(0, "/a<b>", url);
    EXPECT_EQ(mfn_s_Cell(0, 1),
              "<a target=_blank href=\"http://www.example.com/a?b=&quot;1&quot;&amp;c= x \">/a&lt;b&gt;</a>");

    // The title stands above the link, and the control character at its end is dropped.
    m_grid.mfn_v_SetTitledLinkValue(1, "/page", "http://h/page?x=1&y=2", "Title <T> & \"more\"\x01");
    EXPECT_EQ(mfn_s_Cell(1, 1),
              "Title &lt;T&gt; &amp; &quot;more&quot;&nbsp;<br />\n&nbsp;"
              "<a target=_blank href=\"http://h/page?x=1&amp;y=2\">/page</a>");

    // The text comes before the title in the arguments but below it in the cell. Unlike the linked
    // form, this one ends with &nbsp;.
    m_grid.mfn_v_SetTitledValue(2, "a<b", "<T>");
    EXPECT_EQ(mfn_s_Cell(2, 1), "&lt;T&gt;&nbsp;<br />\n&nbsp;a&lt;b&nbsp;");

    // A URL that is not an absolute web address is shown as text.
    m_grid.mfn_v_SetLinkValue(3, "click", "javascript:alert(1)");
    EXPECT_EQ(mfn_s_Cell(3, 1), "click");
    // The address names a host but no scheme, so the title stays and the escaped text stands
    // without a link.
    m_grid.mfn_v_SetTitledLinkValue(4, "x\"y", "//evil.example.net/", "T");
    EXPECT_EQ(mfn_s_Cell(4, 1), "T&nbsp;<br />\n&nbsp;x&quot;y");
    // Long texts get break opportunities, not blanks.
    m_grid.mfn_v_SetLinkValue(5, "/aaaaaaaaaaaaaaaaaaaaaaaa/b", "http://h/x");
    EXPECT_EQ(mfn_s_Cell(5, 1), "<a target=_blank href=\"http://h/x\">/aaaaaaaaaaaaaaaaaaaaaaaa/<wbr>b</a>");
}

TEST(GridLinkUrlTest, WhichUrlsBecomeLinks) {
    struct SCase {
        const char* url;
        bool linkable;
    };
    const SCase cases[] = {
        {"http://www.example.com/", true},  {"HTTPS://www.example.com/x", true},
        {"/path/page.html?a=b", false},     {"page.html", false},
        {"?q=1", false},                    {"www.example.com/x", false},
        {"http:/x", false},                 {"http://", false},
        {"javascript:alert(1)", false},     {"JavaScript:alert(1)", false},
        {" javascript:alert(1)", false},    {"java\tscript:alert(1)", false},
        {"data:text/html,x", false},        {"vbscript:x", false},
        {"//evil.example.net/", false},     {"/\\evil.example.net/", false},
        {"/\t/evil.example.net/", false},   {" /path", false},
        {"", false},                        {"ftp://www.example.com/", false},
    };
    for (const SCase& c : cases) EXPECT_EQ(fn_b_IsLinkableUrl(c.url), c.linkable) << c.url;
}

TEST_F(GridGeneratorTest, EmptyTableAndCaptionWidth) {
    m_grid.mfn_v_AddColumn("A", "10%", "left", false, false);
    // Without rows the heading row is still written. It is centred even though the column is
    // aligned left, and the given width of 10% is kept.
    EXPECT_EQ(mfn_s_Generate(),
              "<table>\n<tr class=\"T\">\n<td width=\"10%\"><p align=\"center\">&nbsp;A&nbsp;</p></td>\n</tr>\n"
              "</table>\n");
    // The colspan is the column count when the table is written.
    m_grid.mfn_v_AddCaptionRow("cap");
    m_grid.mfn_v_AddColumn("B", "", "", false, false);
    EXPECT_NE(mfn_s_Generate().find("<td colspan=\"2\">"), std::string::npos);
}

// mfn_s_Generate itself expects true from mfn_b_GenerateGrid, so this also shows that a failing
// end piece does not fail the table.
TEST_F(GridGeneratorTest, GridIsClosedWhenAPieceFails) {
    m_owner.m_bEndResult = false;
    m_grid.mfn_v_AddColumn("A", "", "", false, false);
    const std::string html = mfn_s_Generate();  // still true
    // 9 is the length of "</table>\n".
    EXPECT_EQ(html.substr(html.size() - 9), "</table>\n");
}

}  // namespace
