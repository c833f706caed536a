// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the tables of the most requested URLs and files (all
// URLs, pages, downloads, images, video, audio and Flash files) and of the
// page reports on the same records (entry, exit and bounce pages, time
// taken, stay length, pages no spider requested, searched files).
#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/NumberFormat.h"
#include "report/ReportGenerator.h"
#include "report/SortedView.h"
#include "report/TopGridCommon.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/WebReportData.h"

namespace {

// One table layout: the report id it belongs to, the heading of column 1 and the headings from
// column 2 on. mfn_b_GenerateFileTopGridReport finds the entry by id and adds the headings, while
// fn_v_SetFileCells writes the matching cells by fixed column number, so the two have to be
// changed together.
struct SFileGrid {
    int32_t id;
    const char* itemHeading;
    // The span refers to the arrays below without copying them; they have static storage, so it
    // stays valid.
    std::span<const STopGridColumn> columns;  // 2 onward
};

// Shared heading: the first value column of both time-taken reports, and a last column appended at
// run time to the two page tables. The cells under it hold milliseconds per request.
constexpr STopGridColumn kTimeColumn = {"Average&nbsp;Time&nbsp;Taken(ms)", TOPCOL_RATIO};

// clang-format off
const STopGridColumn kFileColumns[] = {
    {"Hits", TOPCOL_COUNT}, {"Visits", TOPCOL_COUNT}, {"% of Total &nbsp;Visits", TOPCOL_RATIO},
    {"Bandwidth", TOPCOL_COUNT}, {"% of Total &nbsp;Bandwidth", TOPCOL_RATIO}};
// Six headings fill columns 2 to 7, which is why the optional time column lands in column 8; one
// more heading here would shift it away from the cell that fn_v_SetFileCells writes.
const STopGridColumn kPageColumns[] = {
    {"Pageview", TOPCOL_COUNT}, {"% of Total &nbsp;Pageviews", TOPCOL_RATIO}, {"Visits", TOPCOL_COUNT},
    {"% of Total &nbsp;Visits", TOPCOL_RATIO}, {"Bandwidth", TOPCOL_COUNT}, {"Average Visit Length", TOPCOL_RATIO}};
const STopGridColumn kBounceColumns[] = {
    {"Entries", TOPCOL_COUNT}, {"Bounces", TOPCOL_COUNT}, {"Bounce Rate", TOPCOL_RATIO},
    {"% of Total &nbsp;Bounces", TOPCOL_RATIO}};
const STopGridColumn kEntryColumns[] = {{"Entries", TOPCOL_COUNT}, {"% of Total &nbsp;Entries", TOPCOL_RATIO}};
const STopGridColumn kExitColumns[] = {{"Exits", TOPCOL_COUNT}, {"% of Total &nbsp;Exits", TOPCOL_RATIO}};
const STopGridColumn kURLTimeColumns[] = {
    kTimeColumn, {"Hits", TOPCOL_COUNT}, {"% of Total &nbsp;Hits", TOPCOL_RATIO},
    {"Total&nbsp;Time&nbsp;Taken", TOPCOL_RATIO}, {"% of Total &nbsp;Time Taken", TOPCOL_RATIO}};
const STopGridColumn kPageTimeColumns[] = {
    kTimeColumn, {"Pageviews", TOPCOL_COUNT}, {"% of Total &nbsp;Pageviews", TOPCOL_RATIO},
    {"Total&nbsp;Time&nbsp;Taken", TOPCOL_COUNT}, {"% of Total &nbsp;Page Time Taken", TOPCOL_RATIO}};
const STopGridColumn kStayColumns[] = {
    {"Stay Length", TOPCOL_COUNT}, {"% of Total Stay Length", TOPCOL_RATIO}, {"Pageview", TOPCOL_COUNT},
    {"% of Total &nbsp;Pageviews", TOPCOL_RATIO}, {"Stay Length per Pageview", TOPCOL_RATIO}};
const STopGridColumn kSearchedColumns[] = {{"Searched", TOPCOL_COUNT}};

// A new report takes an entry here and a case in fn_v_SetFileCells: without the entry the
// generator logs an error and writes no table, and without the case the cells from column 2 on are
// not set.
const SFileGrid kFileGrids[] = {
    {RPTID_TOPURLACCESS_TABLE,                    "URLs",   kFileColumns},
    {RPTID_TOPPAGEACCESS_TABLE,                   "Pages",  kPageColumns},     // + the time column when pages took time
    {RPTID_TOPDOWNLOADEDFILEACCESS_TABLE,         "Files",  kFileColumns},
    {RPTID_TOPIMAGEACCESS_TABLE,                  "Images", kFileColumns},
    {RPTID_TOPVIDEOFILEACCESS_TABLE,              "Files",  kFileColumns},
    {RPTID_TOPAUDIOFILEACCESS_TABLE,              "Files",  kFileColumns},
    {RPTID_TOPBOUNCEPAGES_TABLE,                  "Pages",  kBounceColumns},
    {RPTID_TOPENTRYPAGEACCESS_TABLE,              "Pages",  kEntryColumns},
    {RPTID_TOPEXITPAGEACCESS_TABLE,               "Pages",  kExitColumns},
    {RPTID_TOPTIMETAKENURLS_TABLE,                "URLs",   kURLTimeColumns},
    {RPTID_TOPTIMETAKENPAGES_TABLE,               "Pages",  kPageTimeColumns},
    {RPTID_TOPSTAYLENGTHPAGES_TABLE,              "Pages",  kStayColumns},
    {RPTID_TOPPAGESWHICHARENEVERACCESSEDBYSPIDER, "Pages",  kPageColumns},     // as 66
    {RPTID_TOPSEARCHEDFILES,                      "URLs",   kSearchedColumns},
    {RPTID_TOPFLASHFILEACCESS_TABLE,              "Files",  kFileColumns},
};
// clang-format on

enum ERowKind : int32_t { ROW_DATA, ROW_SUBTOTAL, ROW_TOTAL };

// The counters of a row: an item, the Subtotal, or the period's totals
// standing in for the Total row.
struct SFileValues {
    // Requests, except in the Total row of a page report, where the period's page views are put
    // here.
    int64_t hits = 0;
    int64_t visits = 0;
    int64_t bandwidth = 0;
    int64_t entries = 0;
    int64_t exits = 0;
    int64_t bounces = 0;
    // In seconds: it goes to fn_s_FormatDuration as it is.
    int64_t stay = 0;
    // In milliseconds, so it is divided by 1000 before it is formatted as a duration.
    int64_t timeTaken = 0;
    int64_t searched = 0;

    // The same call builds a data row, starting from zeros, and the running Subtotal, so a counter
    // added to the struct needs its line here to reach either of them.
    void mfn_v_Add(const CWebFileStatData& file) {
        hits += file.counters[SORTFIELD_HITS];
        visits += file.counters[SORTFIELD_VISITS];
        bandwidth += file.counters[SORTFIELD_BANDWIDTH];
        entries += file.entries;
        exits += file.exits;
        bounces += file.bounces;
        stay += file.pageStay;
        timeTaken += file.timeTaken;
        searched += file.phraseHits;
    }
};

// The period totals the shares are taken against.
struct SPeriodTotals {
    // Filled by position in mfn_b_GenerateFileTopGridReport, and the fields share one type, so
    // reordering them still compiles and mixes up the totals. There is no exits field; the exit
    // report is measured against entries.
    int64_t hits, visits, bandwidth, stay, pageviews, entries, bounces, timeTaken, pageTimeTaken;
};

// Integer average, cut toward zero: 1000 ms over 3 hits give 333. A count of zero or less gives 0
// instead of a division by zero.
int64_t fn_i64_PerItem(int64_t value, int64_t count) { return count > 0 ? value / count : 0; }

// A share cell; the Total row's shares are the literal "100%".
void fn_v_SetShare(CGridGenerator& g, int32_t row, int32_t column, bool total, int64_t part, int64_t whole) {
    // The literal also covers a value the Total row does not carry: in the exit report its exits
    // are 0, and a computed share would not come out as the whole.
    if (total)
        g.mfn_v_SetValue(row, column, "100%");
    else
        g.mfn_v_SetPercentValue(row, column, fn_d_GetShare(part, whole));
}

// Visits and their share in a data row; "N/A" twice in a summary row.
void fn_v_SetVisitCells(CGridGenerator& g, int32_t row, int32_t column, bool data, int64_t visits,
                        int64_t periodVisits) {
    // The Total row is built without a visits value, so a number there would read 0. Two columns
    // are filled in either case, and the callers go on two columns further.
    if (data) {
        g.mfn_v_SetIntValue(row, column, visits);
        g.mfn_v_SetPercentValue(row, column + 1, fn_d_GetShare(visits, periodVisits));
    } else {
        g.mfn_v_SetValue(row, column, "N/A");
        g.mfn_v_SetValue(row, column + 1, "N/A");
    }
}

// Columns 2 onward of one row. v holds the row's counters (the Total row's
// are the period's); timeColumn adds column 8 of reports 66 and 200.
void fn_v_SetFileCells(CGridGenerator& g, int32_t row, int32_t id, ERowKind kind, const SFileValues& v,
                       const SPeriodTotals& p, bool timeColumn) {
    // A Subtotal row is neither data nor total: its visit cells read N/A, yet its shares are
    // computed, so it tells how much of the period the listed items cover.
    const bool data = kind == ROW_DATA;
    const bool total = kind == ROW_TOTAL;
    switch (id) {
        case RPTID_TOPURLACCESS_TABLE: case RPTID_TOPDOWNLOADEDFILEACCESS_TABLE: case RPTID_TOPIMAGEACCESS_TABLE:
        case RPTID_TOPVIDEOFILEACCESS_TABLE: case RPTID_TOPAUDIOFILEACCESS_TABLE:
        case RPTID_TOPFLASHFILEACCESS_TABLE:
            g.mfn_v_SetIntValue(row, 2, v.hits);
            fn_v_SetVisitCells(g, row, 3, data, v.visits, p.visits);
            g.mfn_v_SetSizeValue(row, 5, v.bandwidth);
            // The Total row is computed here too. In a table of one file kind v holds that kind's
            // bandwidth, so images that account for 30 of the period's 120 MB show a quarter, not
            // 100%.
            g.mfn_v_SetPercentValue(row, 6, fn_d_GetShare(v.bandwidth, p.bandwidth));
            break;
        case RPTID_TOPPAGEACCESS_TABLE: case RPTID_TOPPAGESWHICHARENEVERACCESSEDBYSPIDER:
            g.mfn_v_SetIntValue(row, 2, v.hits);
            fn_v_SetShare(g, row, 3, total, v.hits, p.pageviews);
            fn_v_SetVisitCells(g, row, 4, data, v.visits, p.visits);
            g.mfn_v_SetSizeValue(row, 6, v.bandwidth);
            // Average stay per visit in whole seconds: 125 seconds over 2 visits are formatted as
            // 62. Summary rows show no visits, so they show no average either.
            g.mfn_v_SetValue(row, 7, data ? fn_s_FormatDuration(fn_i64_PerItem(v.stay, v.visits)) : "N/A");
            // Column 8 exists when the caller added its heading, so the heading and this cell must
            // go by the same flag.
            if (timeColumn) g.mfn_v_SetIntValue(row, 8, fn_i64_PerItem(v.timeTaken, v.hits));
            break;
        case RPTID_TOPBOUNCEPAGES_TABLE:
            g.mfn_v_SetIntValue(row, 2, v.entries);
            g.mfn_v_SetIntValue(row, 3, v.bounces);
            // The rate is taken against the row's own entries: 20 bounces of 80 entries give a
            // quarter. The next column compares the same bounces with those of the whole period.
            g.mfn_v_SetPercentValue(row, 4, fn_d_GetShare(v.bounces, v.entries));
            fn_v_SetShare(g, row, 5, total, v.bounces, p.bounces);
            break;
        case RPTID_TOPENTRYPAGEACCESS_TABLE:
        case RPTID_TOPEXITPAGEACCESS_TABLE: {
            // The period has no exit count of its own, so the Total row shows entries in both
            // reports.
            g.mfn_v_SetIntValue(row, 2, id == RPTID_TOPENTRYPAGEACCESS_TABLE || total ? v.entries : v.exits);
            fn_v_SetShare(g, row, 3, total, id == RPTID_TOPENTRYPAGEACCESS_TABLE ? v.entries : v.exits, p.entries);
            break;
        }
        case RPTID_TOPTIMETAKENURLS_TABLE:
        case RPTID_TOPTIMETAKENPAGES_TABLE: {
            // The two reports share their cells; this flag decides whether hits and time are
            // measured against the page totals or against those of all requests.
            const bool pages = id == RPTID_TOPTIMETAKENPAGES_TABLE;
            g.mfn_v_SetIntValue(row, 2, fn_i64_PerItem(v.timeTaken, v.hits));
            g.mfn_v_SetIntValue(row, 3, v.hits);
            g.mfn_v_SetPercentValue(row, 4, fn_d_GetShare(v.hits, pages ? p.pageviews : p.hits));
            // The fraction of a second is dropped: 90500 ms are formatted as 90 seconds.
            g.mfn_v_SetValue(row, 5, fn_s_FormatDuration(v.timeTaken / 1000));
            g.mfn_v_SetPercentValue(row, 6, fn_d_GetShare(v.timeTaken, pages ? p.pageTimeTaken : p.timeTaken));
            break;
        }
        case RPTID_TOPSTAYLENGTHPAGES_TABLE:
            // A data row without hits shows a zero length even if its stay counter is set; summary
            // rows print the counter as it is.
            g.mfn_v_SetValue(row, 2, fn_s_FormatDuration(v.hits > 0 || !data ? v.stay : 0));
            fn_v_SetShare(g, row, 3, total, v.stay, p.stay);
            g.mfn_v_SetIntValue(row, 4, v.hits);
            fn_v_SetShare(g, row, 5, total, v.hits, p.pageviews);
            g.mfn_v_SetValue(row, 6, fn_s_FormatDuration(fn_i64_PerItem(v.stay, v.hits)));
            break;
        case RPTID_TOPSEARCHEDFILES: g.mfn_v_SetIntValue(row, 2, v.searched); break;
        // Not reached through kFileGrids, whose ids all have a case above; the caller turns other
        // ids away first.
        default: break;
    }
}

}  // namespace

// The URL views of a page, one for each file kind and sort field asked
// for: the first rows of the longest request, at least kKeptURLRows.
constexpr int32_t kKeptURLRows = 256;
// The views store pointers to the entries of one period's URL map and carry no period of their
// own, so they must not be used once m_pCurReportData changes.
struct CRankedURLViews {
    struct CView {
        int32_t fileKind = 0;
        int32_t field = 0;
        // The length asked of the sort, not the number of entries found: with 40 URLs, rows is 256
        // and entries holds 40, and a request for 100 does not sort again.
        int32_t rows = 0;
        CStatEntryArray<CWebFileStatData> entries;
    };
    kvector<CView> views;
};

// Turns the cache on, or empties it, by putting a new set of views in place. While the pointer is
// not set, mfn_v_GetRankedURLs sorts afresh on each call.
void CReportGenerator::mfn_v_KeepRankedURLs() { m_pRankedURLs = std::make_shared<CRankedURLViews>(); }

void CReportGenerator::mfn_v_GetRankedURLs(int32_t fileKind, int32_t field, int32_t rows,
                                           CStatEntryArray<CWebFileStatData>& out) {
    const auto order = static_cast<ERptSortFieldType>(field);
    if (!m_pRankedURLs) {
        fn_v_GetSortedItemArrayBySortField(m_pCurReportData->urls, fileKind, order, out, rows);
        return;
    }
    out.clear();
    // Besides giving an empty list, this keeps a negative count from the size_t conversion below,
    // where it would turn into a huge number.
    if (rows <= 0) return;
    kvector<CRankedURLViews::CView>& views = m_pRankedURLs->views;
    auto view = std::find_if(views.begin(), views.end(), [&](const CRankedURLViews::CView& v) {
        return v.fileKind == fileKind && v.field == field;
    });
    if (view == views.end()) {
        // The insertion can move the other views in memory, so view is taken from the iterator
        // that insert returns. Its rows of 0 are below the request, which makes the sort below
        // fill it.
        view = views.insert(views.end(), CRankedURLViews::CView{fileKind, field, 0, {}});
    }
    // Ties keep the map's order, so the first rows of a longer view are
    // those of a shorter one. The page's reports ask in no set order (a
    // chart of a few rows before a table of more): the first view is
    // longer than asked for.
    if (view->rows < rows) {
        // Asked for 10 rows, the view is sorted to 256; a later request for 50 is cut from it, and
        // one for 300 sorts it again at 300.
        view->rows = std::max(rows, kKeptURLRows);
        fn_v_GetSortedItemArrayBySortField(m_pCurReportData->urls, fileKind, order, view->entries, view->rows);
    }
    const size_t count = std::min(view->entries.size(), static_cast<size_t>(rows));
    // The caller gets its own list of pointers and may erase from it, as the report on spiders
    // does, without changing the kept view.
    out.assign(view->entries.begin(), view->entries.begin() + static_cast<ptrdiff_t>(count));
}

bool CReportGenerator::mfn_b_GenerateFileTopGridReport(CReportOption& option, CKFile& page, int fileKind) {
    const int32_t id = option.m_eID;
    const auto table = std::find_if(std::begin(kFileGrids), std::end(kFileGrids),
                                    [id](const SFileGrid& grid) { return grid.id == id; });
    // Nothing is written to the page in this case, and the true result lets the report run go on.
    if (table == std::end(kFileGrids) || !m_pGridGenerator) {
        KLOG_ERROR("");
        return true;
    }
    const int64_t* totals = m_pCurReportData->totals.counters;
    // The values must follow the field order of SPeriodTotals. Bandwidth is both directions added
    // up; entries come from the page-visit counter and bounces from the single-page-visit counter.
    const SPeriodTotals period{totals[DAYSTAT_HITS],
                               totals[DAYSTAT_VISITS],
                               totals[DAYSTAT_BYTESSENT] + totals[DAYSTAT_BYTESRECEIVED],
                               totals[DAYSTAT_VISITDURATION],
                               totals[DAYSTAT_PAGEHITS],
                               totals[DAYSTAT_PAGEVISITS],
                               totals[DAYSTAT_SINGLEPAGEVISITS],
                               totals[DAYSTAT_TIMETAKEN],
                               totals[DAYSTAT_PAGETIMETAKEN]};
    // Without any page time the column would hold averages of no use, so its heading and its cells
    // are left out together.
    const bool timeColumn = (id == RPTID_TOPPAGEACCESS_TABLE || id == RPTID_TOPPAGESWHICHARENEVERACCESSEDBYSPIDER) &&
                            period.pageTimeTaken > 0;

    CStatEntryArray<CWebFileStatData> items;
    const ERptSortFieldType field = option.m_eSortFieldType;
    mfn_v_GetRankedURLs(fileKind, field, option.m_iItemCount, items);
    // Cutting from the first flagged page to the end works because the sort keeps those pages
    // together there. With no flagged page find_if returns end() and nothing is erased.
    if (field == SORTFIELD_NEVERSPIDERED) {
        // The view puts the spider-requested pages last; they are not listed.
        items.erase(std::find_if(items.begin(), items.end(),
                                 [](const auto* item) { return (item->value.fileFlags & kFileFlagRobot) != 0; }),
                    items.end());
    }
    const int32_t count = fn_i_GetTopCount(items.size(), option.m_iItemCount);
    // Leaves before the grid is started, so an empty list puts no headings and no summary rows on
    // the page.
    if (count <= 0) return true;

    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumn(grid, table->itemHeading, TOPCOL_ITEM);
    fn_v_AddTopGridColumns(grid, table->columns);
    if (timeColumn) fn_v_AddTopGridColumn(grid, kTimeColumn.heading, kTimeColumn.kind);
    // The period totals carry no search count, so the searched files get a Subtotal and no Total.
    const bool hasTotal = id != RPTID_TOPSEARCHEDFILES;
    // The Subtotal is row count and the Total row count + 1: ten items take rows 0 to 9, and the
    // summaries rows 10 and 11.
    grid.mfn_v_InitRows(count, hasTotal ? 2 : 1);

    const std::string home = m_rProject.mfn_s_GetHomePage();
    const bool asLink = fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption.m_bDisplayFileAsLink;
    SFileValues subtotal;
    std::string link;
    std::string title;
    for (int32_t i = 0; i < count; ++i) {
        const CStatEntry<CWebFileStatData>& item = *items[static_cast<size_t>(i)];
        subtotal.mfn_v_Add(item.value);
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        const std::string key(item.key.mfn_s_View());
        link = home + key;
        // The string is reused between rows: without the clear, a row whose title is not looked up
        // would show that of the row before.
        title.clear();
        if (m_rProfile.m_bGetPageTitle && item.value.fileType == 0 && g_pPageTitlePicker)
            g_pPageTitlePicker->mfn_b_GetTitle(link, title);
        if (asLink && !title.empty())
            grid.mfn_v_SetTitledLinkValue(i, key, link, title);
        else if (asLink)
            grid.mfn_v_SetLinkValue(i, key, link);
        else if (!title.empty())
            grid.mfn_v_SetTitledValue(i, key, title);
        else
            grid.mfn_v_SetValue(i, 1, fn_s_EscapeHtmlBreakable(key));
        SFileValues values;
        values.mfn_v_Add(item.value);
        fn_v_SetFileCells(grid, i, id, ROW_DATA, values, period, timeColumn);
    }

    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    fn_v_SetFileCells(grid, count, id, ROW_SUBTOTAL, subtotal, period, timeColumn);
    if (hasTotal) {
        SFileValues total;
        // These values fit a report on all URLs; the branches below replace what differs for pages
        // or for one file kind. Visits and exits stay 0, and fn_v_SetFileCells does not print them
        // in a Total row.
        total.hits = period.hits;
        total.bandwidth = period.bandwidth;
        total.entries = period.entries;
        total.bounces = period.bounces;
        total.timeTaken = period.timeTaken;
        if (fileKind == FILEKIND_PAGE) {
            // Page reports: page views, page time taken and the visitors' stay.
            total.hits = period.pageviews;
            total.timeTaken = period.pageTimeTaken;
            total.stay = period.stay;
        } else if (fileKind > FILEKIND_PAGE) {
            // The totals of kind k are read from fileTypes[k + 1]. When the list is too short for
            // that, default counters are used instead of reading past its end.
            const auto kindIndex = static_cast<size_t>(fileKind) + 1;
            const kvector<CWebBaseStatData>& kinds = m_pCurReportData->fileTypes;
            const CWebBaseStatData kindTotals = kindIndex < kinds.size() ? kinds[kindIndex] : CWebBaseStatData();
            total.hits = kindTotals.counters[SORTFIELD_HITS];
            total.bandwidth = kindTotals.counters[SORTFIELD_BANDWIDTH];
        }
        fn_v_SetSummaryLabel(grid, count + 1, "Total");
        fn_v_SetFileCells(grid, count + 1, id, ROW_TOTAL, total, period, timeColumn);
    }
    grid.mfn_b_GenerateGrid(page);
    return true;
}
