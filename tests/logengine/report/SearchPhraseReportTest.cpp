// Copyright (c) Kurmo Rivex developers.
#include "ReportWriterFixture.h"
#include "foundation/NumberFormat.h"

namespace {

// These tests run the search phrase report on a small hand-made data set and read back both the
// page text and the grid rows. SetUp configures three engines and sizes the statistics to match,
// so an index means the same engine in both lists. A test adds phrases through mfn_x_Phrase, may
// adjust m_node, calls mfn_s_Run and then looks at mfn_x_Rows. The rows are filled by the run, so
// they must be read after it.
class SearchPhraseReportTest : public CReportWriterFixture {
protected:
    void SetUp() override {
        CReportWriterFixture::SetUp();
        CSearchEngineList& engines = fn_p_GetLogDataManager()->m_xOption.m_vSearchEngine;
        engines.clear();
        for (const char* name : {"google", "Example <Engine>", "Quiet"}) {
            CSearchEngineData engine;
            engine.m_sName = name;
            engines.push_back(engine);
        }
        m_data.searchEngines.clear();
        // One record per configured engine, in the same order: record 1 belongs to "Example
        // <Engine>".
        m_data.searchEngines.resize(3);
        m_node.m_eID = static_cast<EReportID>(107);
        m_node.m_eSortFieldType = SORTFIELD_VISITS;
        m_node.m_iItemCount = 10;
    }
    // Books the visits as hits too, and adds them to the engine's own hit total, which decides the
    // order of the engines. The returned record lets a test set further fields, but later changes
    // to its hits do not reach the engine total.
    CReferrerStatData& mfn_x_Phrase(size_t engine, const std::string& phrase, int64_t visits) {
        CSearchEngineStatData& record = m_data.searchEngines[engine];
        CReferrerStatData& item = record.phrases[phrase];
        item.counters[SORTFIELD_VISITS] = visits;
        item.counters[SORTFIELD_HITS] = visits;
        record.counters[SORTFIELD_HITS] += visits;
        return item;
    }
    std::string mfn_s_Run() {
        return mfn_s_Write(
            [&](CReportGenerator& g, CKFile& page) { return g.mfn_b_GenerateSearchPhraseReport(m_node, page); });
    }
    const kvector<CGridRow>& mfn_x_Rows() { return m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows(); }

    CReportOption m_node;
};

TEST_F(SearchPhraseReportTest, EnginesByHitsEachWithCaptionAndPhrases) {
    mfn_x_Phrase(1, "beta", 2);
    mfn_x_Phrase(0, "alpha one", 5);
    mfn_x_Phrase(0, "alpha two", 9);
    mfn_x_Phrase(1, "<gamma>", 30);
    // "Quiet" has no hits: not listed.

    const std::string page = mfn_s_Run();
    // Engine 1 comes first with 2 + 30 = 32 hits against 5 + 9 = 14 for "google". Six rows are two
    // captions plus two phrases for either engine, and the numbering starts again at 1 below the
    // second caption.
    const kvector<CGridRow>& rows = mfn_x_Rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].m_eType, GRIDROW_CAPTION);
    EXPECT_EQ(rows[0][0], "Example &lt;Engine&gt;");
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[1][1], "&lt;gamma&gt;");  // no query link for this engine
    EXPECT_EQ(rows[2][0], "2");
    EXPECT_EQ(rows[3].m_eType, GRIDROW_CAPTION);
    EXPECT_EQ(rows[3][0], "google");
    EXPECT_EQ(rows[4][0], "1");
    EXPECT_NE(rows[4][1].find(">alpha two</a>"), std::string::npos);
    EXPECT_EQ(page.find("Quiet"), std::string::npos);
    EXPECT_EQ(page.find("Subtotal"), std::string::npos);
}

TEST_F(SearchPhraseReportTest, KnownEnginesLinkThePercentEncodedPhrase) {
    mfn_x_Phrase(0, "a b&c<d\xC3\xA9", 3);
    mfn_s_Run();
    // Row 0 is the engine's caption, so its first phrase is in row 1; column 1 holds the phrase.
    const std::string& cell = mfn_x_Rows()[1][1];
    EXPECT_EQ(cell.rfind("&nbsp;<br />\n&nbsp;<a target=_blank href=\"https://", 0), 0u) << cell;
    // The query needs percent codes where the visible text needs HTML entities: "&" is %26 in the
    // link but &amp; in the label. The closing quote in the pattern shows that the encoded phrase
    // ends the link.
    EXPECT_NE(cell.find("q=a%20b%26c%3Cd%C3%A9\""), std::string::npos) << cell;
    EXPECT_NE(cell.find(">a b&amp;c&lt;d\xC3\xA9</a>"), std::string::npos) << cell;
}

TEST_F(SearchPhraseReportTest, ItemCountLimitsEnginesAndPhrasesPerEngine) {
    mfn_x_Phrase(0, "one", 1);
    mfn_x_Phrase(0, "two", 2);
    mfn_x_Phrase(1, "three", 3);
    mfn_x_Phrase(1, "four", 4);
    // The limit applies twice: of the engines only number 1 stays (7 hits against 3), and of its
    // phrases only "four" (4 visits against 3).
    m_node.m_iItemCount = 1;
    mfn_s_Run();
    ASSERT_EQ(mfn_x_Rows().size(), 2u);
    EXPECT_EQ(mfn_x_Rows()[1][1], "four");
}

TEST_F(SearchPhraseReportTest, PhraseCells) {
    CReferrerStatData& busy = mfn_x_Phrase(2, "busy", 4);
    busy.counters[SORTFIELD_PAGEVIEWS] = 10;
    busy.counters[SORTFIELD_BANDWIDTH] = 4096;
    busy.stayLength = 400;
    busy.singlePageVisits = 1;
    busy.multiPageVisits = 3;
    // Hits but no visits: every per-visit value and the bounce rate are 0.
    CReferrerStatData& idle = mfn_x_Phrase(2, "idle", 0);
    idle.counters[SORTFIELD_HITS] = 2;
    idle.counters[SORTFIELD_PAGEVIEWS] = 5;
    idle.counters[SORTFIELD_BANDWIDTH] = 100;
    // Set by hand because the two hits of "idle" were written straight to the phrase: 4 + 2 = 6.
    m_data.searchEngines[2].counters[SORTFIELD_HITS] = 6;
    // By visits, "idle" would not be listed at all; by hits it follows "busy" with 2 against 4.
    m_node.m_eSortFieldType = SORTFIELD_HITS;
    mfn_s_Run();
    ASSERT_EQ(mfn_x_Rows().size(), 3u);
    const CGridRow& b = mfn_x_Rows()[1];
    EXPECT_EQ(b[2], "4");
    EXPECT_EQ(b[3], "10");
    // Per-visit values divide by the 4 visits: 10 / 4 = 2.5 page views, 4096 / 4 = 1024 bytes and
    // a stay of 400 / 4 = 100. The bounce rate is 1 / (1 + 3) = 0.25.
    EXPECT_EQ(b[4], fn_s_FormatDouble(2.5, -1));
    EXPECT_EQ(b[5], fn_s_FormatBandwidth(4096));
    EXPECT_EQ(b[6], fn_s_FormatBandwidth(1024));
    EXPECT_EQ(b[7], fn_s_FormatDuration(100));
    EXPECT_EQ(b[8], fn_s_FormatPercent(0.25));
    const CGridRow& i = mfn_x_Rows()[2];
    EXPECT_EQ(i[1], "idle");
    EXPECT_EQ(i[4], fn_s_FormatDouble(0, -1));
    EXPECT_EQ(i[6], fn_s_FormatBandwidth(0));
    EXPECT_EQ(i[7], fn_s_FormatDuration(0));
    EXPECT_EQ(i[8], fn_s_FormatPercent(0));
}

TEST_F(SearchPhraseReportTest, EngineWithoutListedPhraseShowsItsCaptionOnly) {
    // The engine is chosen by its hits, but its phrases by visits, the sort field from SetUp. The
    // only phrase has 3 hits and no visit, so nothing follows the caption.
    m_data.searchEngines[0].counters[SORTFIELD_HITS] = 3;
    m_data.searchEngines[0].phrases["no visits"].counters[SORTFIELD_HITS] = 3;
    const std::string page = mfn_s_Run();
    ASSERT_EQ(mfn_x_Rows().size(), 1u);
    EXPECT_EQ(mfn_x_Rows()[0].m_eType, GRIDROW_CAPTION);
}

TEST_F(SearchPhraseReportTest, NoReferralsGiveTheHeadingRowOnly) {
    const std::string page = mfn_s_Run();
    // The heading row is part of the page but not of the grid's row list, hence the separate look
    // at the text.
    EXPECT_TRUE(mfn_x_Rows().empty());
    EXPECT_NE(page.find("Phrase"), std::string::npos);
}

}  // namespace
