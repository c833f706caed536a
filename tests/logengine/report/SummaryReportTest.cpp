// Copyright (c) Kurmo Rivex developers.
//
// The general statistics table (id 0) and the activity summary (id 1).
#include <regex>
#include <string>
#include <vector>

#include "ReportWriterFixture.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "report/ReportTemplate.h"

namespace {

// Fills the statistics by hand, lets the two summary writers write their HTML, and checks the page
// they produce. A regular expression turns the page into rows, so a test can compare a whole table
// in order or pick one row by its label. Input goes into the fixture's m_data and m_profile before
// the write call, and a test with several cases writes a new page for each of them. The last two
// tests look at the raw page instead: the grid pieces around the rows, and the empty page when
// there is no template.
struct SRow {
    std::string cls;
    std::string label;
    std::string value;  // "" for a heading
    // Recorded instead of demanded, because two rows of the general table are expected without the
    // closing tag.
    bool closedP;       // the value's paragraph is closed
    // Compares all four members, so a wrong row class or closing tag fails a table comparison just
    // as a wrong value does.
    bool operator==(const SRow&) const = default;
};

// Google Test finds this through the namespace of SRow when it prints a failed comparison. Without
// it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const SRow& row) {
    return out << "{" << row.cls << ", " << row.label << ", " << row.value << (row.closedP ? "" : ", open") << "}";
}

// The rows of a summary table as written.
std::vector<SRow> fn_v_ParseRows(const std::string& page) {
    // Group 1 is the row class, group 2 a heading's label, groups 3 and 4 a data row's label and
    // value, and group 5 the optional closing tag. The dot does not match a line break, so a match
    // cannot run into the next row. A value may itself hold a non-breaking space, as in
    // "3.00&nbsp;KB": the lazy group grows until the cell's end follows.
    static const std::regex kRow(
        "<tr class=\"([^\"]*)\">\n"
        "(?:<td colspan=\"2\">&nbsp;(.*?)</td>"
        "|<td width=\"100%\">&nbsp;(.*?)&nbsp;</td>\n"
        "<td width=\"0%\" nowrap><p align=\"right\">&nbsp;(.*?)&nbsp;(</p>)?</td>)\n</tr>\n");
    std::vector<SRow> rows;
    // Text that does not fit the pattern is skipped without an error, so a row with changed markup
    // is simply absent. Comparing the full list or its size is what reveals it.
    for (std::sregex_iterator it(page.begin(), page.end(), kRow), end; it != end; ++it) {
        const std::smatch& m = *it;
        // Just one of the two alternatives takes part in a match, and group 2 belongs to the
        // heading form.
        if (m[2].matched)
            rows.push_back({m[1], m[2], "", true});
        else
            rows.push_back({m[1], m[3], m[4], m[5].matched});
    }
    return rows;
}

class SummaryReportTest : public CReportWriterFixture {
protected:
    std::vector<SRow> mfn_v_General() {
        return fn_v_ParseRows(mfn_s_Write([this](CReportGenerator& g, CKFile& page) {
            return g.mfn_b_GenerateSummaryStaticReport(*mfn_p_Node(0), page);
        }));
    }
    // Returns the first row with that label, or null. The pointer refers into rows, so the vector
    // has to outlive it.
    const SRow* mfn_p_Find(const std::vector<SRow>& rows, const std::string& label) {
        for (const SRow& row : rows)
            if (row.label == label) return &row;
        return nullptr;
    }

    // Returns a reference so that tests can assign to a total directly.
    int64_t& C(int32_t counter) { return m_data.totals.counters[counter]; }
};

TEST_F(SummaryReportTest, GeneralStatisticsRows) {
    // Adds the "Total Unique Visitors" row: 31 rows here, against 30 in the tests that leave the
    // switch alone.
    m_profile.m_bUniqueVisitorStat = true;
    m_data.firstTime = CKTime(2024, 5, 6, 10, 0, 0);
    m_data.lastTime = m_data.firstTime + 2 * 86400 + 1;
    // Empty records are enough, since the averages need only the number of days: 900 hits / 3 days
    // = 300.
    for (int32_t day : {20240506, 20240507, 20240508}) m_data.dayTotals[day] = CDayStatBasicData();
    // Normal hits are what spiders and stolen objects leave over: 900 - 100 - 50 = 750. Cached and
    // failed requests are not subtracted.
    C(DAYSTAT_HITS) = 900;
    C(DAYSTAT_SPIDERS) = 100;
    C(DAYSTAT_FILEREFERRERS) = 50;
    C(DAYSTAT_HITS304) = 20;
    C(DAYSTAT_ERRORHITS) = 30;
    C(DAYSTAT_PAGEHITS) = 600;
    // "Unique Page Views" is read from the visits of file type 1, not from the totals.
    m_data.fileTypes.at(1).counters[SORTFIELD_VISITS] = 120;
    C(DAYSTAT_VISITS) = 300;
    // The spider counters are a block: offset 0 holds hits, 1 visits and 3 bandwidth. Normal
    // visits are therefore 300 - 40 - 10 = 250.
    C(DAYSTAT_SPIDERS + 1) = 40;
    C(DAYSTAT_STOLENOBJECTVISITS) = 10;
    C(DAYSTAT_UNIQUEVISITORS) = 150;
    // Seconds: 3000 reads 50:00, and 3000 / 300 visits = 10 reads 0:10.
    C(DAYSTAT_VISITDURATION) = 3000;
    // Total bandwidth is sent plus received, 2048 + 1024 = 3072 bytes. Less 512 for spiders that
    // leaves 2560, or 2.50 KB. Per hit, 3072 / 900 is cut to 3 bytes.
    C(DAYSTAT_BYTESSENT) = 2048;
    C(DAYSTAT_BYTESRECEIVED) = 1024;
    C(DAYSTAT_SPIDERS + 3) = 512;

    // Striping starts again with the odd class after each heading of this table.
    const std::string h = "row-caption", o = "row-odd", e = "row-even";
    // clang-format off
    const std::vector<SRow> expected = {
        {h, "Hits", "", true},
        {o, "Total Hits", "900", true},
        {e, "Normal Hits", "750", true},
        {o, "Spider Hits", "100", true},
        {e, "Stolen Object Hits", "50", true},
        {o, "Average Hits per Day", "300", true},
        {e, "Average Hits per Visit", "3.00", true},
        {o, "Cached Requests", "20", true},
        {e, "Failed Requests", "30", true},
        {h, "Page Views", "", true},
        {o, "Total Page Views", "600", true},
        {e, "Average Page Views per Day", "200", true},
        {o, "Average Page Views per Visit", "2.00", true},
        {e, "Unique Page Views", "120", true},
        {h, "Visits", "", true},
        {o, "Total Visits", "300", true},
        {e, "Normal Visits", "250", true},
        {o, "Spider Visits", "40", true},
        {e, "Stolen Object Visits", "10", true},
        {o, "Average Visits per Day", "100", true},
        {e, "Total Unique Visitors", "150", false},
        {o, "Total Visitor Stay Length", "50:00", true},
        {e, "Average Visitor Stay Length", "0:10", false},
        {h, "Bandwidth", "", true},
        {o, "Total Bandwidth", "3.00&nbsp;KB", true},
        {e, "Normal Bandwidth", "2.50&nbsp;KB", true},
        {o, "Spider Bandwidth", "512&nbsp;Bytes", true},
        {e, "Stolen Object Bandwidth", "0&nbsp;Bytes", true},
        {o, "Average Bandwidth per Day", "1.00&nbsp;KB", true},
        {e, "Average Bandwidth per Hit", "3&nbsp;Bytes", true},
        {o, "Average Bandwidth per Visit", "10&nbsp;Bytes", true},
    };
    // clang-format on
    EXPECT_EQ(mfn_v_General(), expected);
}

// Per-day averages divide by the days holding data, as the daily table's
// average row does, not by the calendar days between the first and the
// last request: a sparse log over twenty years is not "0 per day".
TEST_F(SummaryReportTest, PerDayAveragesCountTheDaysHoldingData) {
    // With three days held, 39 / 3 = 13 even when they lie twenty years apart. With no day held
    // the divisor is 1, so the total itself appears.
    struct {
        const char* name;
        CKTime first, last;
        std::vector<int32_t> days;
        const char* perDay;
    } const cases[] = {
        {"one day", CKTime(2024, 5, 6, 10, 0, 0), CKTime(2024, 5, 6, 10, 0, 0), {20240506}, "39"},
        {"three days", CKTime(2024, 5, 6, 0, 0, 0), CKTime(2024, 5, 8, 0, 0, 1), {20240506, 20240507, 20240508}, "13"},
        {"twenty years", CKTime(2004, 1, 1, 0, 0, 0), CKTime(2023, 12, 31, 23, 0, 0), {20040101, 20140601, 20231231}, "13"},
        {"no day held", CKTime(), CKTime(), {}, "39"},
    };
    // The same total everywhere lets one expected number serve all four averages, and 39 divides
    // by 3 without a remainder.
    C(DAYSTAT_HITS) = 39;
    C(DAYSTAT_PAGEHITS) = 39;
    C(DAYSTAT_VISITS) = 39;
    C(DAYSTAT_BYTESSENT) = 39;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        m_data.firstTime = test.first;
        m_data.lastTime = test.last;
        // m_data lives on through the loop. Without clearing, the twenty-year case would hold six
        // days instead of three.
        m_data.dayTotals.clear();
        for (int32_t day : test.days) m_data.dayTotals[day] = CDayStatBasicData();
        const std::vector<SRow> rows = mfn_v_General();
        for (const char* label : {"Average Hits per Day", "Average Page Views per Day", "Average Visits per Day"}) {
            // Ends the test before the next line would dereference null.
            ASSERT_NE(mfn_p_Find(rows, label), nullptr) << label;
            EXPECT_EQ(mfn_p_Find(rows, label)->value, test.perDay) << label;
        }
        EXPECT_EQ(mfn_p_Find(rows, "Average Bandwidth per Day")->value, std::string(test.perDay) + "&nbsp;Bytes");
    }
}

// Averages per visit or per hit with nothing to divide by read 0, not the
// undivided total ("4.00 hits per visit" beside "0 visits").
TEST_F(SummaryReportTest, ZeroDivisorsGiveZeroAverages) {
    // The first case has hits but no visits, so only the per-hit average is real: 500 / 4 = 125.
    // In the last case 9 / 2 gives 4.50, while 500 / 9 is cut to 55 bytes.
    struct {
        int64_t hits, pages, visits, bytes;
        const char* perVisitHits;
        const char* perVisitPages;
        const char* perVisitBytes;
        const char* perHitBytes;
    } const cases[] = {
        {4, 2, 0, 500, "0.00", "0.00", "0&nbsp;Bytes", "125&nbsp;Bytes"},
        {0, 0, 0, 500, "0.00", "0.00", "0&nbsp;Bytes", "0&nbsp;Bytes"},
        {9, 3, 2, 500, "4.50", "1.50", "250&nbsp;Bytes", "55&nbsp;Bytes"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.visits);
        C(DAYSTAT_HITS) = test.hits;
        C(DAYSTAT_PAGEHITS) = test.pages;
        C(DAYSTAT_VISITS) = test.visits;
        C(DAYSTAT_BYTESSENT) = test.bytes;
        // 600 seconds over 2 visits read 5:00. Without visits the stay is 0:00 although time was
        // recorded.
        C(DAYSTAT_VISITDURATION) = 600;
        const std::vector<SRow> rows = mfn_v_General();
        // Zero divisors change values only; no row is dropped.
        ASSERT_EQ(rows.size(), 30u);
        EXPECT_EQ(mfn_p_Find(rows, "Total Visits")->value, fn_s_GetNumberStr(static_cast<uint64_t>(test.visits)));
        EXPECT_EQ(mfn_p_Find(rows, "Average Hits per Visit")->value, test.perVisitHits);
        EXPECT_EQ(mfn_p_Find(rows, "Average Page Views per Visit")->value, test.perVisitPages);
        EXPECT_EQ(mfn_p_Find(rows, "Average Bandwidth per Visit")->value, test.perVisitBytes);
        EXPECT_EQ(mfn_p_Find(rows, "Average Bandwidth per Hit")->value, test.perHitBytes);
        EXPECT_EQ(mfn_p_Find(rows, "Average Visitor Stay Length")->value, test.visits ? "5:00" : "0:00");
    }
}

// The writer prints the figures as the summary holds them, so each expected value is the input in
// its printed form.
TEST_F(SummaryReportTest, ActivitySummaryRows) {
    CActivitySummary& s = m_data.summary;
    s.weekdayVisitsAverage = 12;
    s.weekdayHitsAverage = 34;
    s.weekendVisitsAverage = 5;
    s.weekendHitsAverage = 6;
    // Weekdays count from Sunday as 0, so 1 reads Monday.
    s.mostActiveWeekday = 1;
    s.leastActiveWeekday = 0;
    s.mostActiveDate = 20240506;
    s.mostActiveDateHits = 700;
    s.mostActiveDateVisits = 70;
    s.mostActiveDateBandwidth = 2048;
    s.leastActiveDate = 20240512;
    s.leastActiveDateHits = 1;
    s.leastActiveDateVisits = 1;
    s.leastActiveDateBandwidth = 100;
    // An hour is printed as its whole span with two digits: 9 becomes "09:00 - 09:59".
    s.mostActiveHour = 9;
    s.leastActiveHour = 23;
    const std::string page = mfn_s_Write([this](CReportGenerator& g, CKFile& file) {
        return g.mfn_b_GenerateActivitySummaryReport(*mfn_p_Node(1), file);
    });

    // Unlike the general table, this one starts with the even class after its heading.
    const std::string h = "row-caption", o = "row-odd", e = "row-even";
    // Built with the formatter itself, so the date's wording is not fixed here.
    const std::string mostDate = fn_s_FormatDate(CKTime(2024, 5, 6, 0, 0, 0), 2);
    const std::string leastDate = fn_s_FormatDate(CKTime(2024, 5, 12, 0, 0, 0), 2);
    // clang-format off
    const std::vector<SRow> expected = {
        {h, "Summary of Activity", "", true},
        {e, "Average Number of Visits per Day on Weekdays", "12", true},
        {o, "Average Number of Hits per Day on Weekdays", "34", true},
        {e, "Average Number of Visits per Weekend", "5", true},
        {o, "Average Number of Hits per Weekend", "6", true},
        {e, "Most Active Day of the Week", "Monday", true},
        {o, "Least Active Day of the Week", "Sunday", true},
        {e, "Most Active Date", mostDate, true},
        {o, "Number of Hits on Most Active Date", "700", true},
        {e, "Number of Visits on Most Active Date", "70", true},
        {o, "BandWidth on Most Active Date", "2.00&nbsp;KB", true},
        {e, "Least Active Date", leastDate, true},
        {o, "Number of Hits on Least Active Date", "1", true},
        {e, "Number of Visits on Least Active Date", "1", true},
        {o, "BandWidth on Least Active Date", "100&nbsp;Bytes", true},
        {e, "Most Active Hour of the Day", "09:00 - 09:59", true},
        {o, "Least Active Hour of the Day", "23:00 - 23:59", true},
    };
    // clang-format on
    EXPECT_EQ(fn_v_ParseRows(page), expected);
    // These two checks keep the comparison above meaningful: a formatter giving empty or constant
    // text would otherwise pass it.
    EXPECT_NE(mostDate.find("2024"), std::string::npos);
    EXPECT_NE(mostDate, leastDate);
}

TEST_F(SummaryReportTest, RowsSitBetweenTheGridPieces) {
    C(DAYSTAT_HITS) = 1;
    const std::string page = mfn_s_Write([this](CReportGenerator& g, CKFile& file) {
        EXPECT_TRUE(g.mfn_b_GenerateSummaryStaticReport(*mfn_p_Node(0), file));
        return true;
    });
    const CTableStyle& style = m_generator.m_pTemplate->m_xTableStyle;
    // An empty header or footer would match any page and prove nothing.
    ASSERT_FALSE(style.m_sHeader.empty());
    ASSERT_FALSE(style.m_sFooter.empty());
    // Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(page.rfind(style.m_sHeader, 0), 0u);
    // Keeps the subtraction below from wrapping around, which would make substr throw.
    ASSERT_GT(page.size(), style.m_sFooter.size());
    EXPECT_EQ(page.substr(page.size() - style.m_sFooter.size()), style.m_sFooter);
    EXPECT_EQ(fn_v_ParseRows(page).size(), 30u);  // no unique visitors by default
}

TEST_F(SummaryReportTest, WithoutTemplateNothingIsWritten) {
    m_generator.m_pTemplate = nullptr;
    // Both start as true, so a writer that was never called would fail the checks.
    bool general = true;
    bool activity = true;
    const std::string page = mfn_s_Write([&](CReportGenerator& g, CKFile& file) {
        general = g.mfn_b_GenerateSummaryStaticReport(*mfn_p_Node(0), file);
        activity = g.mfn_b_GenerateActivitySummaryReport(*mfn_p_Node(1), file);
        return true;
    });
    EXPECT_FALSE(general);
    EXPECT_FALSE(activity);
    EXPECT_EQ(page, "");
}

}  // namespace
