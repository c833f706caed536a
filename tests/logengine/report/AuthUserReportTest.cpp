// Copyright (c) Kurmo Rivex developers.
#include "FakeTitlePicker.h"
#include "TopGridFixture.h"

namespace {

using Row = std::vector<std::string>;

// Fills user and phrase statistics by hand, has CReportGenerator write the report, and checks both
// the grid rows and the page text. A test sets m_data first, then calls mfn_s_Users or
// mfn_s_Phrases, which build a report node and return the page. The grid getters show the run just
// made, so they must come after it.
class AuthUserReportTest : public CTopGridFixture {
protected:
    // The grid shows stay divided by 60, with the remainder after the colon: 60 gives "1:00".
    static void fn_v_SetUser(CUserStatData& user, int64_t h, int64_t v, int64_t b, int64_t p, int64_t stay) {
        fn_v_Set(user, h, v, b, p);
        user.stayLength = stay;
    }
    std::string mfn_s_Users(int32_t items, ERptSortFieldType field) {
        CReportOption node = fn_x_Node(44, field, items);
        return mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GenerateAuthUserReport(node, page);
        });
    }
    std::string mfn_s_Phrases(int32_t items) {
        CReportOption node = fn_x_Node(202, static_cast<ERptSortFieldType>(17), items);
        return mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GeneratePhraseReport(node, page);
        });
    }
    // Returns a reference into m_data.urls so that callers can add phrases to the entry. The count
    // goes into both phraseHits and the hits counter, which keeps the two in agreement.
    CWebFileStatData& mfn_r_File(const char* key, int32_t fileType, uint32_t searched) {
        CWebFileStatData& file = m_data.urls[key];
        file.fileType = fileType;
        file.phraseHits = searched;
        file.counters[SORTFIELD_HITS] = searched;
        return file;
    }
};

TEST_F(AuthUserReportTest, UsersInSortOrderWithSubtotalAndPeriodTotal) {
    // Page views of 1, 9 and 20 put carl first and bob second. The limit of two then drops anna,
    // although she leads in hits.
    fn_v_SetUser(m_data.users["anna"], 30, 5, 3000, 1, 600);
    fn_v_SetUser(m_data.users["<b>bob</b>"], 10, 8, 100, 9, 60);
    fn_v_SetUser(m_data.users["carl"], 5, 1, 0, 20, 0);
    // These are the sums over all three users (30 + 10 + 5 = 45 hits), so the Total row also
    // covers the user who is not listed.
    mfn_v_SetGroup(DAYSTAT_USERS, 45, 14, 30, 3100);
    // Stay length of the whole group, 600 + 60 + 0, shown as "11:00".
    m_data.totals.counters[DAYSTAT_USERS + 6] = 660;

    const std::string page = mfn_s_Users(2, SORTFIELD_PAGEVIEWS);

    EXPECT_EQ(mfn_v_Headings(), (Row{"", "User Name", "Hits", "Visits", "Bandwidth", "Stay Length"}));
    ASSERT_EQ(mfn_i_RowCount(), 4u);
    EXPECT_EQ(mfn_v_Row(0), (Row{"1", "carl", "5", "1", fn_s_Size(0), "0:00"}));
    EXPECT_EQ(mfn_v_Row(1), (Row{"2", "&lt;b&gt;bob&lt;/b&gt;", "10", "8", fn_s_Size(100), "1:00"}));
    // The subtotal adds up the listed rows alone: 5 + 10 hits and 1 + 8 visits.
    EXPECT_EQ(mfn_v_Row(2), (Row{"", "Subtotal", "15", "9", fn_s_Size(100), "1:00"}));
    EXPECT_EQ(mfn_v_Row(3), (Row{"", "Total", "45", "14", fn_s_Size(3100), "11:00"}));
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

TEST_F(AuthUserReportTest, NoUserListedWritesNothing) {
    // With no visits the user is not listed when sorting by visits, so a limit of 10 ends like a
    // limit of 0: no output and one more log entry.
    fn_v_SetUser(m_data.users["anna"], 30, 0, 0, 0, 0);
    for (const int32_t items : {0, 10}) {
        const size_t before = m_log.mfn_i_Count("zero items");
        EXPECT_EQ(mfn_s_Users(items, SORTFIELD_VISITS), "");
        EXPECT_EQ(m_log.mfn_i_Count("zero items"), before + 1);
    }
}

TEST_F(AuthUserReportTest, SearchedFilesAreCaptionsOverTheirPhrases) {
    CFakeTitlePicker titles;
    titles.m_mapTitles["http://example.com/index.html"] = "Home & <Title>";
    titles.m_mapTitles["http://example.com/empty.html"] = "Home & <Title>";
    m_profile.m_bGetPageTitle = true;
    m_project.m_xSiteInfo.m_vsURL = {"example.com"};
    CWebFileStatData& index = mfn_r_File("/index.html", 0, 10);
    index.phrases["buy <shoes>"].counters[SORTFIELD_HITS] = 6;
    index.phrases["shoes"].counters[SORTFIELD_HITS] = 4;
    mfn_r_File("/file.zip", 1, 5).phrases["zip"].counters[SORTFIELD_HITS] = 5;
    // Searched but without phrases: its caption still appears, with no rows below it.
    mfn_r_File("/empty.html", 0, 3);
    mfn_r_File("/never.html", 0, 0);  // not searched: not listed

    const std::string page = mfn_s_Phrases(10);

    EXPECT_EQ(mfn_v_Headings(), (Row{"", "Phrase", "Searched"}));
    ASSERT_EQ(mfn_i_RowCount(), 6u);
    const auto& rows = mfn_x_Grid().mfn_x_GetRows();
    EXPECT_EQ(rows[0].m_eType, GRIDROW_CAPTION);
    const std::string title = "Home &amp; &lt;Title&gt;&nbsp;<br />\n&nbsp;";
    EXPECT_EQ(rows[0][0], title + "<a target=_blank href=\"http://example.com/index.html\">/index.html</a>");
    // Numbering restarts under each caption, so "zip" in row 4 is number 1 again.
    EXPECT_EQ(mfn_v_Row(1), (Row{"1", "buy &lt;shoes&gt;", "6"}));
    EXPECT_EQ(mfn_v_Row(2), (Row{"2", "shoes", "4"}));
    EXPECT_EQ(rows[3][0], "<a target=_blank href=\"http://example.com/file.zip\">/file.zip</a>");
    EXPECT_EQ(mfn_v_Row(4), (Row{"1", "zip", "5"}));
    EXPECT_EQ(rows[5][0], title + "<a target=_blank href=\"http://example.com/empty.html\">/empty.html</a>");
    // Titles are looked up for pages only: the download's caption is a
    // plain link.
    EXPECT_EQ(titles.m_vsAsked,
              (std::vector<std::string>{"http://example.com/index.html", "http://example.com/empty.html"}));
    EXPECT_EQ(page.find("<shoes>"), std::string::npos);
    EXPECT_EQ(page.find("<Title>"), std::string::npos);
}

TEST_F(AuthUserReportTest, PhraseRowsAreLimitedByTheItemCount) {
    // The limit of 2 applies to files and to the phrases of each file. That gives caption, "one",
    // "two", caption, "four"; "three" and "/c.html" fall out.
    CWebFileStatData& file = mfn_r_File("/a.html", 0, 9);
    file.phrases["one"].counters[SORTFIELD_HITS] = 5;
    file.phrases["two"].counters[SORTFIELD_HITS] = 3;
    file.phrases["three"].counters[SORTFIELD_HITS] = 1;
    mfn_r_File("/b.html", 0, 4).phrases["four"].counters[SORTFIELD_HITS] = 4;
    mfn_r_File("/c.html", 0, 2);

    mfn_s_Phrases(2);

    // Two files, each with at most two phrases; no summary rows.
    ASSERT_EQ(mfn_i_RowCount(), 5u);
    EXPECT_EQ(mfn_v_Row(2), (Row{"2", "two", "3"}));
    EXPECT_EQ(mfn_v_Row(4), (Row{"1", "four", "4"}));
}

}  // namespace
