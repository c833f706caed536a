// Copyright (c) Kurmo Rivex developers.
#include <string>
#include <vector>

#include "FakeTitlePicker.h"
#include "ReportWriterFixture.h"
#include "foundation/NumberFormat.h"
#include "report/SortedView.h"

namespace {

using Cells = std::vector<std::string>;

// Checks the file top grid report cell by cell: which files are listed and in what order, how
// shares and averages are worked out, and what the Subtotal and Total rows hold. SetUp fills three
// pages and one zip file together with day totals, and mfn_s_Run writes one report for a given
// kind, sort field and item count. Its return value is the page text, while the cells are read
// afterwards from the generator's grid, which holds the latest run. The last test leaves the grid
// aside and compares a worker's kept URL views with freshly sorted ones.
class FileTopGridTest : public CReportWriterFixture {
protected:
    void SetUp() override {
        CReportWriterFixture::SetUp();
        fn_v_SetFormatSettings(SFormatSettings{0x400, 0, 0x409});
        // Most expected keys are plain text, so links start switched off here. The link test turns
        // them on and ends that way.
        fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption.m_bDisplayFileAsLink = false;
        mfn_v_FillFiles();
    }

    // hits visits bytes entries exits bounces stay time searched
    CWebFileStatData& mfn_x_File(const char* key, int32_t kind, std::vector<int64_t> v) {
        CWebFileStatData& file = m_data.urls[key];
        file.fileType = kind;
        file.counters[SORTFIELD_HITS] = v[0];
        file.counters[SORTFIELD_VISITS] = v[1];
        file.counters[SORTFIELD_BANDWIDTH] = v[2];
        file.entries = static_cast<uint32_t>(v[3]);
        file.exits = static_cast<uint32_t>(v[4]);
        file.bounces = static_cast<uint32_t>(v[5]);
        file.pageStay = v[6];
        file.timeTaken = v[7];
        file.phraseHits = static_cast<uint32_t>(v[8]);
        return file;
    }

    void mfn_v_FillFiles() {
        // Across the three pages hits add up to 100, entries and exits to 20 each and bounces to
        // 8, the same as the page totals below, which is why those subtotals reach 100%. Time
        // taken does not match on purpose: 23000 for the pages against a total of 20000 gives the
        // 115.00% in report 177.
        mfn_x_File("/index.html", 0, {60, 20, 2048, 12, 6, 5, 1200, 12000, 7});
        mfn_x_File("/spider.html", 0, {30, 10, 1024, 6, 9, 2, 600, 3000, 0}).fileFlags = kFileFlagRobot;
        mfn_x_File("/<x>.html", 0, {10, 0, 512, 2, 5, 1, 100, 8000, 3});
        mfn_x_File("/a.zip", 1, {40, 8, 4096, 0, 0, 0, 0, 20000, 0});
        int64_t* t = m_data.totals.counters;
        t[DAYSTAT_HITS] = 200;
        t[DAYSTAT_VISITS] = 40;
        // Visit shares divide by this: 20 visits of /index.html out of 40 are 50.00%.
        t[DAYSTAT_BYTESSENT] = 8192;
        // Bandwidth shares use sent plus received bytes: 8192 + 2048 = 10240, so the 4096 bytes of
        // /a.zip are 40.00%.
        t[DAYSTAT_BYTESRECEIVED] = 2048;
        t[DAYSTAT_VISITDURATION] = 3600;
        t[DAYSTAT_PAGEHITS] = 100;
        t[DAYSTAT_PAGEVISITS] = 20;
        t[DAYSTAT_SINGLEPAGEVISITS] = 8;
        t[DAYSTAT_TIMETAKEN] = 40000;
        t[DAYSTAT_PAGETIMETAKEN] = 20000;
        // Entry 2 is written just below, so it has to exist. A fatal failure during SetUp also
        // keeps the test body from running.
        ASSERT_GT(m_data.fileTypes.size(), 2u);
        // Report 70, run with kind 1, takes its Total from this entry: 60 hits and 4096 bytes,
        // though /a.zip itself has 40 hits.
        m_data.fileTypes[2].counters[SORTFIELD_HITS] = 60;
        m_data.fileTypes[2].counters[SORTFIELD_BANDWIDTH] = 4096;
    }

    std::string mfn_s_Run(int32_t id, int kind, ERptSortFieldType field, int32_t count) {
        m_node = *mfn_p_Node(id);
        m_node.m_eSortFieldType = field;
        m_node.m_iItemCount = count;
        return mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GenerateFileTopGridReport(m_node, page, kind);
        });
    }

    std::vector<Cells> mfn_x_Rows() const {
        std::vector<Cells> rows;
        for (const CGridRow& row : m_generator.mfn_p_GetGridGenerator()->mfn_x_GetRows())
            rows.emplace_back(row.begin(), row.end());
        return rows;
    }
    size_t mfn_n_Columns() const { return m_generator.mfn_p_GetGridGenerator()->mfn_x_GetColumns().size(); }

    CReportOption m_node;
};

// Columns 2 onward of a row.
Cells Tail(const Cells& row) { return Cells(row.begin() + 2, row.end()); }

// Averages drop their fraction: in report 200 the two listed pages took 12000 + 8000 over 70 hits,
// 285.7, shown as 285. The visit length in report 66 is stay over visits, 1200 / 20 = 60 seconds
// or 1:00. Report 191 divides stay by page views instead, 1200 / 60 = 0:20. In report 84 the two
// shares of /index.html are 5 bounces of its 12 entries, 41.67%, and 5 of all 8 bounces, 62.50%.
TEST_F(FileTopGridTest, RowsSubtotalAndTotalPerReport) {
    struct Case {
        int32_t id;
        int kind;
        ERptSortFieldType field;
        std::vector<std::string> keys;
        Cells first, subtotal, total;  // columns 2 onward; an empty total: no Total row
    };
    // clang-format off
    const Case cases[] = {
        {64, -2, SORTFIELD_BANDWIDTH, {"/a.zip", "/index.html", "/spider.html", "/&lt;x&gt;.html"},
         {"40", "8", "20.00%", "4.00&nbsp;KB", "40.00%"}, {"140", "N/A", "N/A", "7.50&nbsp;KB", "75.00%"},
         {"200", "N/A", "N/A", "10.00&nbsp;KB", "100.00%"}},
        // The Total of a file kind is the kind's own.
        {70, 1, SORTFIELD_HITS, {"/a.zip"},
         {"40", "8", "20.00%", "4.00&nbsp;KB", "40.00%"}, {"40", "N/A", "N/A", "4.00&nbsp;KB", "40.00%"},
         {"60", "N/A", "N/A", "4.00&nbsp;KB", "40.00%"}},
        // The time column divides the page time taken by the page views, also in the Total row.
        {66, 0, SORTFIELD_HITS, {"/index.html", "/spider.html", "/&lt;x&gt;.html"},
         {"60", "60.00%", "20", "50.00%", "2.00&nbsp;KB", "1:00", "200"},
         {"100", "100.00%", "N/A", "N/A", "3.50&nbsp;KB", "N/A", "230"},
         {"100", "100%", "N/A", "N/A", "10.00&nbsp;KB", "N/A", "200"}},
        // Sort field 16: the list ends at the first page a spider requested.
        {200, 0, SORTFIELD_NEVERSPIDERED, {"/index.html", "/&lt;x&gt;.html"},
         {"60", "60.00%", "20", "50.00%", "2.00&nbsp;KB", "1:00", "200"},
         {"70", "70.00%", "N/A", "N/A", "2.50&nbsp;KB", "N/A", "285"},
         {"100", "100%", "N/A", "N/A", "10.00&nbsp;KB", "N/A", "200"}},
        {84, 0, SORTFIELD_BOUNCES, {"/index.html", "/spider.html", "/&lt;x&gt;.html"},
         {"12", "5", "41.67%", "62.50%"}, {"20", "8", "40.00%", "100.00%"}, {"20", "8", "40.00%", "100%"}},
        {87, 0, SORTFIELD_ENTRIES, {"/index.html", "/spider.html", "/&lt;x&gt;.html"},
         {"12", "60.00%"}, {"20", "100.00%"}, {"20", "100%"}},
        {90, 0, SORTFIELD_EXITS, {"/spider.html", "/index.html", "/&lt;x&gt;.html"},
         {"9", "45.00%"}, {"20", "100.00%"}, {"20", "100%"}},
        {174, -2, SORTFIELD_TIMETAKEN, {"/a.zip", "/index.html", "/&lt;x&gt;.html", "/spider.html"},
         {"500", "40", "20.00%", "0:20", "50.00%"}, {"307", "140", "70.00%", "0:43", "107.50%"},
         {"200", "200", "100.00%", "0:40", "100.00%"}},
        {177, 0, SORTFIELD_TIMETAKEN, {"/index.html", "/&lt;x&gt;.html", "/spider.html"},
         {"200", "60", "60.00%", "0:12", "60.00%"}, {"230", "100", "100.00%", "0:23", "115.00%"},
         {"200", "100", "100.00%", "0:20", "100.00%"}},
        {191, 0, SORTFIELD_STAYLENGTH, {"/index.html", "/spider.html", "/&lt;x&gt;.html"},
         {"20:00", "33.33%", "60", "60.00%", "0:20"}, {"31:40", "52.78%", "100", "100.00%", "0:19"},
         {"1:00:00", "100%", "100", "100%", "0:36"}},
        {201, -2, SORTFIELD_SEARCHED, {"/index.html", "/&lt;x&gt;.html"}, {"7"}, {"10"}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        mfn_s_Run(c.id, c.kind, c.field, 10);
        const std::vector<Cells> rows = mfn_x_Rows();
        // The searched report has no Total row, which its case marks with an empty list. Its rows
        // also leave out /spider.html and /a.zip, which have no phrase hits.
        const size_t summaries = c.total.empty() ? 1 : 2;
        // Must hold before the rows are indexed. As a fatal check it ends the test, so the cases
        // after a failing one are not run.
        ASSERT_EQ(rows.size(), c.keys.size() + summaries);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(rows[i][0], std::to_string(i + 1));
            EXPECT_EQ(rows[i][1], c.keys[i]);
        }
        EXPECT_EQ(Tail(rows[0]), c.first);
        EXPECT_EQ(rows[c.keys.size()][1], "Subtotal");
        EXPECT_EQ(Tail(rows[c.keys.size()]), c.subtotal);
        if (summaries == 2) {
            EXPECT_EQ(rows.back()[1], "Total");
            EXPECT_EQ(Tail(rows.back()), c.total);
        }
    }
}

// /<x>.html has a page stay of 100 but 0 visits. Its average must come out as 0:00 instead of
// dividing by zero.
TEST_F(FileTopGridTest, AverageVisitLengthOfAPageWithoutVisits) {
    mfn_s_Run(66, 0, SORTFIELD_HITS, 10);
    EXPECT_EQ(mfn_x_Rows()[2][1], "/&lt;x&gt;.html");
    EXPECT_EQ(mfn_x_Rows()[2][7], "0:00");
}

TEST_F(FileTopGridTest, TimeColumnOnlyWithPageTimeTaken) {
    mfn_s_Run(66, 0, SORTFIELD_HITS, 10);
    EXPECT_EQ(mfn_n_Columns(), 9u);
    // The files keep their own time taken, so it is this total that decides whether the column
    // appears. Report 200 normally has the same nine columns as report 66, so eight means that one
    // was left out.
    m_data.totals.counters[DAYSTAT_PAGETIMETAKEN] = 0;
    mfn_s_Run(200, 0, SORTFIELD_HITS, 1);
    EXPECT_EQ(mfn_n_Columns(), 8u);
    EXPECT_EQ(mfn_x_Rows()[0].size(), 8u);
}

TEST_F(FileTopGridTest, NothingWrittenWithoutItems) {
    // The two ways of having no items, no file of the kind and an item count of 0, must both leave
    // the page empty, without a header or summary rows.
    for (const int32_t count : {10, 0}) {
        SCOPED_TRACE(count);
        const int kind = count ? 5 : 0;  // no Flash file; or no room for any item
        EXPECT_EQ(mfn_s_Run(count ? 216 : 66, kind, SORTFIELD_HITS, count), "");
    }
}

TEST_F(FileTopGridTest, SortFieldsWithoutAnOrderOfTheirOwnOrderByVisits) {
    for (const ERptSortFieldType field : {SORTFIELD_VISITS, SORTFIELD_PAGEVIEWS}) {
        mfn_s_Run(66, 0, field, 1);
        EXPECT_EQ(mfn_x_Rows()[0][1], "/index.html");
    }
    // /index.html leads by hits as well as by visits, so the loop above cannot tell the two apart.
    // This page has 1 hit and 90 visits and comes first only if visits decide.
    mfn_x_File("/many.html", 0, {1, 90, 0, 0, 0, 0, 0, 0, 0});
    mfn_s_Run(66, 0, SORTFIELD_PAGEVIEWS, 1);
    EXPECT_EQ(mfn_x_Rows()[0][1], "/many.html");
}

TEST_F(FileTopGridTest, LinksAndTitlesAreEscapedAndTitlesAskedForPagesOnly) {
    m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
    const std::string home = "http://www.example.com";
    CFakeTitlePicker picker;
    // Titles are looked up by full address with the path unescaped, so the key of /<x>.html holds
    // the raw brackets.
    for (const char* path : {"/index.html", "/spider.html", "/<x>.html"}) picker.m_mapTitles[home + path] = "Home <Page>";
    m_profile.m_bGetPageTitle = true;
    fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption.m_bDisplayFileAsLink = true;
    const std::string page = mfn_s_Run(64, -2, SORTFIELD_BANDWIDTH, 10);
    const std::vector<Cells> rows = mfn_x_Rows();
    // The zip file leads with 4096 bytes and gets a link but no title line, as it is not a page.
    EXPECT_EQ(rows[0][1], "<a target=_blank href=\"http://www.example.com/a.zip\">/a.zip</a>");
    EXPECT_EQ(rows[1][1], "Home &lt;Page&gt;&nbsp;<br />\n&nbsp;<a target=_blank "
                          "href=\"http://www.example.com/index.html\">/index.html</a>");
    // The same path is treated in two ways: blanks replace the brackets inside the href, while the
    // visible text has them escaped.
    EXPECT_EQ(rows[3][1], "Home &lt;Page&gt;&nbsp;<br />\n&nbsp;<a target=_blank "
                          "href=\"http://www.example.com/ x .html\">/&lt;x&gt;.html</a>");
    // The picker is asked in row order, once for each page, and never for /a.zip. This has to be
    // checked before the next run, which asks again.
    EXPECT_EQ(picker.m_vsAsked,
              (std::vector<std::string>{home + "/index.html", home + "/spider.html", home + "/<x>.html"}));
    EXPECT_EQ(page.find("<x>"), std::string::npos);

    // Without links: the title over the plain key.
    fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption.m_bDisplayFileAsLink = false;
    mfn_s_Run(87, 0, SORTFIELD_ENTRIES, 1);
    EXPECT_EQ(mfn_x_Rows()[0][1], "Home &lt;Page&gt;&nbsp;<br />\n&nbsp;/index.html&nbsp;");

    // Without a home page a path is text: from a report opened from disk a
    // root-relative link would point into the file system.
    m_project.m_xSiteInfo.m_vsURL.clear();
    fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption.m_bDisplayFileAsLink = true;
    const std::string plain = mfn_s_Run(64, -2, SORTFIELD_BANDWIDTH, 10);
    EXPECT_EQ(mfn_x_Rows()[0][1], "/a.zip");
    EXPECT_EQ(plain.find("href=\"/"), std::string::npos);
}

// A page worker keeps the URL view of a kind and order and gives its first
// rows to the page's other reports: what each request gets is what a view
// of its own would give, as the rows asked for grow and shrink.
TEST_F(FileTopGridTest, KeptURLViewsGiveWhatAViewOfTheirOwnGives) {
    // Ties on every order, in both file kinds.
    for (int64_t i = 0; i < 40; ++i) {
        const std::string key = "/t" + std::to_string(i) + ".html";
        // Small remainders give many files equal values, so the order among ties is compared too.
        // Every third file gets kind 1, which makes 14 of that kind and 26 pages beside the four
        // files from SetUp.
        mfn_x_File(key.c_str(), i % 3 == 0, {i % 4 + 1, i % 2, i % 5, i % 3, 1, i % 2, i % 6, 7, i % 2});
    }
    CReportGenerator worker(m_project, m_profile);
    // The worker is separate from the fixture's generator, so it must be pointed at the data
    // before it can rank anything.
    worker.m_pCurReportData = &m_data;
    worker.mfn_v_KeepRankedURLs();
    CStatEntryArray<CWebFileStatData> kept;
    CStatEntryArray<CWebFileStatData> own;
    for (const ERptSortFieldType field : {SORTFIELD_HITS, SORTFIELD_ENTRIES, SORTFIELD_NEVERSPIDERED}) {
        for (const int32_t kind : {kAnyFileType, 0}) {
            // The counts grow past what is kept (3 to 10), shrink, drop to 0 and then ask for 45,
            // one more than the 44 files there are. The later 10 and 1 follow that full view.
            for (const int32_t rows : {3, 10, 2, 0, 45, 10, 1}) {
                worker.mfn_v_GetRankedURLs(kind, field, rows, kept);
                // The reference view is sorted from scratch for exactly this many rows. Both
                // arrays are reused between rounds, so entries left over from a longer request
                // would show as a difference.
                fn_v_GetSortedItemArrayBySortField(m_data.urls, kind, field, own, rows);
                EXPECT_EQ(kept, own) << field << " kind " << kind << " rows " << rows;
            }
        }
    }
}

}  // namespace
