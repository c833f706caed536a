// Copyright (c) Kurmo Rivex developers.
#include "report/MapTopGridSection.h"

#include <limits>

#include "config/LogDataManager.h"
#include "foundation/CharsetUtil.h"
#include "foundation/HtmlUtil.h"
#include "report/GridGenerator.h"
#include "statdb/WebReportData.h"

namespace {

// What column 1 of a data row shows.
enum EMapItemText : int32_t {
    MAPTEXT_LINK,        // link to the home page + key
    MAPTEXT_ESCAPED,     // the key
    MAPTEXT_OR_UNKNOWN,  // the key, "Unknown" for an empty one
    MAPTEXT_STATUS,      // the key, blank, HTTP status description
    MAPTEXT_WINERROR,    // the key, blank, Windows message
    MAPTEXT_DEPARTMENT,  // the key from the ANSI code page
};

// The number cells of the layouts.
enum EMapCell : int32_t {
    CELL_HITS,
    CELL_HITS_SHARE,
    CELL_VISITS,
    CELL_VISITS_SHARE,
    CELL_PAGEVIEWS,
    CELL_BANDWIDTH,
    CELL_BANDWIDTH_SHARE,
    CELL_DESCRIPTION,  // top-level domain description
};

// One number column: its heading and the count or share shown under it.
struct SMapColumn {
    const char* heading;
    EMapCell cell;
};

// What the shares divide by; for ids without a category group also what
// the Total row shows.
enum EMapBase : int32_t {
    BASE_PERIOD,     // hits, visits, page views, bandwidth of the period
    BASE_SPIDERS,    // spider totals: hits divide by the spider hits
    BASE_ERRORS,     // hits: failed requests
    BASE_WINERRORS,  // hits: Windows-error total
    BASE_KEYWORDS,   // visits: the search-keyword total
};

// Total-row shares that show 100% whatever the total (bits).
constexpr uint8_t kConstHits = 1;
// Each of these bits affects only the share cell of its own kind; the count beside it is still the
// real total.
constexpr uint8_t kConstVisits = 2;
constexpr uint8_t kConstBandwidth = 4;
constexpr int32_t kNoGroup = -1;

// clang-format off
constexpr SMapColumn kLayoutA[] = {{"Hits", CELL_HITS}, {"% of Total &nbsp;Hits", CELL_HITS_SHARE}, {"Visits", CELL_VISITS}, {"% of Total &nbsp;Visits", CELL_VISITS_SHARE}, {"Bandwidth", CELL_BANDWIDTH}, {"% of Total &nbsp;Bandwidth", CELL_BANDWIDTH_SHARE}};
// Entries stand in column order, the first in grid column 2. Headings and cells are both produced
// by walking the same layout, so a column added or moved here changes both together.
constexpr SMapColumn kLayoutB[] = {{"Hits", CELL_HITS}, {"% of Total &nbsp;Hits", CELL_HITS_SHARE}, {"Visits", CELL_VISITS}, {"Pageview", CELL_PAGEVIEWS}, {"Bandwidth", CELL_BANDWIDTH}, {"% of Total &nbsp;Bandwidth", CELL_BANDWIDTH_SHARE}};
constexpr SMapColumn kLayoutC[] = {{"Hits", CELL_HITS}, {"% of Total &nbsp;Hits", CELL_HITS_SHARE}, {"Bandwidth", CELL_BANDWIDTH}, {"% of Total &nbsp;Bandwidth", CELL_BANDWIDTH_SHARE}};
// Searches are held in the visits count, which is why this layout shows visit cells and its report
// divides by BASE_KEYWORDS.
constexpr SMapColumn kLayoutD[] = {{"Searches", CELL_VISITS}, {"% of Total", CELL_VISITS_SHARE}};
constexpr SMapColumn kLayoutE[] = {{"Hits", CELL_HITS}, {"% of Total", CELL_HITS_SHARE}, {"Visits", CELL_VISITS}};
constexpr SMapColumn kLayoutF[] = {{"Hits", CELL_HITS}, {"% of Total", CELL_HITS_SHARE}};
constexpr SMapColumn kLayoutG[] = {{"Description", CELL_DESCRIPTION}, {"Hits", CELL_HITS}, {"Visits", CELL_VISITS}, {"Bandwidth", CELL_BANDWIDTH}};

// Everything that differs between the tables written here; a table with a new mix of these values
// needs only a new entry, not new code.
struct SMapGridReport {
    int32_t id;
    const char* heading;
    EMapItemText text;
    std::span<const SMapColumn> layout;
    EMapBase base;
    // With a group, the Total row shows the totals of that category while its shares still divide
    // by base. If the group has 50 hits and the period 200, the Total row shows 50 and 25.00%.
    int32_t totalGroup;   // category totals of the Total row (EDayStatCounter), or kNoGroup
    uint8_t constShares;  // kConst... bits
};

// The first entry with the id wins, so an id belongs here once. The shares of a Total row are
// fixed at 100% only where constShares says so; other share cells are computed, also in the Total
// row.
constexpr SMapGridReport kMapGridReports[] = {
    {RPTID_TOPDIRECTORYACCESS_TABLE,     "Directory",        MAPTEXT_LINK,       kLayoutA, BASE_PERIOD,    kNoGroup,             kConstHits | kConstBandwidth},
    {RPTID_TOPFILEEXTENSIONACCESS_TABLE, "File Extension",   MAPTEXT_ESCAPED,    kLayoutC, BASE_PERIOD,    kNoGroup,             kConstHits | kConstBandwidth},
    {RPTID_TOPSEARCHKEYWORDS_TABLE,      "Search Keyword",   MAPTEXT_ESCAPED,    kLayoutD, BASE_KEYWORDS,  kNoGroup,             0},
    {RPTID_TOPBROWSERS_TABLE,            "Browser",          MAPTEXT_ESCAPED,    kLayoutB, BASE_PERIOD,    kNoGroup,             kConstBandwidth},
    {RPTID_TOPPLATFORMS_TABLE,           "OS",               MAPTEXT_ESCAPED,    kLayoutA, BASE_PERIOD,    kNoGroup,             kConstBandwidth},
    {RPTID_TOPSPIDERS_TABLE,             "Spider",           MAPTEXT_ESCAPED,    kLayoutE, BASE_SPIDERS,   kNoGroup,             kConstHits},
    {RPTID_TOPERRORS_TABLE,              "Error",            MAPTEXT_STATUS,     kLayoutF, BASE_ERRORS,    kNoGroup,             kConstHits},
    {RPTID_WINDOWSERRORS,                "Windows Error",    MAPTEXT_WINERROR,   kLayoutF, BASE_WINERRORS, kNoGroup,             kConstHits},
    {RPTID_TOPTRACKEDFILESACCESS_TABLE,  "File",             MAPTEXT_LINK,       kLayoutA, BASE_PERIOD,    DAYSTAT_TRACKEDFILES, 0},
    {RPTID_TOPDOMAINNAMES_TABLE,         "Domains",          MAPTEXT_OR_UNKNOWN, kLayoutA, BASE_PERIOD,    DAYSTAT_DOMAINS,      0},
    {RPTID_TOPLEVELDOMAIN_TABLE,         "Domains",          MAPTEXT_OR_UNKNOWN, kLayoutG, BASE_PERIOD,    kNoGroup,             0},
    {RPTID_TOPISP_TABLE,                 "ISP",              MAPTEXT_OR_UNKNOWN, kLayoutA, BASE_PERIOD,    DAYSTAT_ISPS,         0},
    {RPTID_TOPSERVERS_TABLE,             "Servers",          MAPTEXT_ESCAPED,    kLayoutB, BASE_PERIOD,    DAYSTAT_SERVERS,      0},
    {RPTID_TOPSITES_TABLE,               "Sites",            MAPTEXT_ESCAPED,    kLayoutB, BASE_PERIOD,    DAYSTAT_SITES,        0},
    {RPTID_TOPIPPORT_TABLE,              "IP:Port",          MAPTEXT_ESCAPED,    kLayoutB, BASE_PERIOD,    DAYSTAT_IPPORTS,      0},
    {RPTID_TOPCOMPUTERS_TABLE,           "Computer",         MAPTEXT_ESCAPED,    kLayoutB, BASE_PERIOD,    DAYSTAT_COMPUTERS,    0},
    {RPTID_TOPHOST_TABLE,                "Host",             MAPTEXT_ESCAPED,    kLayoutB, BASE_PERIOD,    DAYSTAT_HOSTS,        0},
    {RPTID_TOPDEPT_TABLE,                "Dept.",            MAPTEXT_DEPARTMENT, kLayoutB, BASE_PERIOD,    DAYSTAT_DEPARTMENTS,  0},
    {RPTID_TOPSTATUSCODES_TABLE,         "HTTP Status Code", MAPTEXT_STATUS,     kLayoutF, BASE_PERIOD,    kNoGroup,             kConstHits},
    {RPTID_TOPMOBILEDEVICE_TABLE,        "Mobile Device",    MAPTEXT_ESCAPED,    kLayoutA, BASE_PERIOD,    kNoGroup,             kConstBandwidth},
    {RPTID_TOPBROWSERLANGUAGE_TABLE,     "Browser Language", MAPTEXT_ESCAPED,    kLayoutA, BASE_PERIOD,    kNoGroup,             kConstBandwidth},
};
// clang-format on

// The directory table has no visit sums: its summary rows show "N/A".
constexpr int32_t kDirectoryReport = 82;
constexpr int32_t kTrackedFileReport = 136;
// Descriptions are looked up only for the report with this id, so it has to equal the id of the
// entry whose layout has CELL_DESCRIPTION; otherwise that column stays empty.
constexpr int32_t kTopLevelDomainReport = 168;

// Null means the id has no entry. Callers accept that: the table then gets row numbers and summary
// labels, but no item texts or numbers.
const SMapGridReport* fn_p_FindReport(int32_t id) {
    for (const SMapGridReport& report : kMapGridReports)
        if (report.id == id) return &report;
    return nullptr;
}

// Starts from the period's counts and replaces only what the base names. BASE_ERRORS and
// BASE_WINERRORS change the hits, BASE_KEYWORDS the visits, and the other fields keep the period's
// values; BASE_SPIDERS replaces the whole set.
STopGridCounts fn_x_GetBase(const CWebReportData& data, EMapBase base) {
    STopGridCounts counts = fn_x_GetPeriodCounts(data);
    switch (base) {
        case BASE_PERIOD: break;
        case BASE_SPIDERS: counts = fn_x_GetGroupCounts(data, DAYSTAT_SPIDERS, false); break;
        case BASE_ERRORS: counts.hits = data.totals.counters[DAYSTAT_ERRORHITS]; break;
        case BASE_WINERRORS: counts.hits = data.totals.counters[DAYSTAT_WINERRORHITS]; break;
        case BASE_KEYWORDS: counts.visits = fn_x_GetGroupCounts(data, DAYSTAT_KEYWORDS, false).visits; break;
    }
    return counts;
}

// Writes the columns and number cells of one table from its report entry. Columns have to be added
// before the rows are made, and cells set after that, because a row gets its cells from the
// columns present at that moment. It keeps a reference to the grid, so it must not outlive it.
class CMapGridWriter {
public:
    CMapGridWriter(CGridGenerator& grid, const SMapGridReport* report, const STopGridCounts& base)
        : m_rGrid(grid), m_pReport(report), m_xBase(base) {}

    void mfn_v_AddColumns() {
        if (!m_pReport) return;
        const bool domainLayout = m_pReport->id == kTopLevelDomainReport;
        // This is grid column 1; the number columns follow from 2 on, the position where
        // mfn_v_SetCells starts.
        fn_v_AddTopGridColumn(m_rGrid, m_pReport->heading, domainLayout ? TOPCOL_TEXT : TOPCOL_ITEM);
        for (const SMapColumn& column : m_pReport->layout) {
            // Hits, visits, page views and bandwidth keep this kind; only the description and the
            // shares change it.
            ETopGridColKind kind = TOPCOL_COUNT;
            if (column.cell == CELL_DESCRIPTION) kind = TOPCOL_TEXT;
            if (column.cell == CELL_HITS_SHARE || column.cell == CELL_VISITS_SHARE ||
                column.cell == CELL_BANDWIDTH_SHARE)
                kind = TOPCOL_RATIO;
            fn_v_AddTopGridColumn(m_rGrid, column.heading, kind);
        }
    }

    // The number cells of row; description is the text of CELL_DESCRIPTION;
    // constShares and naVisits apply to the summary rows.
    void mfn_v_SetCells(int32_t row, const STopGridCounts& counts, const std::string& description, uint8_t constShares,
                        bool naVisits) {
        if (!m_pReport) return;
        // Column 0 holds the row number and column 1 the item or the summary label.
        int32_t column = 2;
        for (const SMapColumn& cell : m_pReport->layout) {
            // Only the two visit cells are replaced, and column still advances, so later numbers
            // stay under their headings: in kLayoutA columns 4 and 5 show "N/A" while 6 and 7 keep
            // the bandwidth.
            const bool naCell = naVisits && (cell.cell == CELL_VISITS || cell.cell == CELL_VISITS_SHARE);
            if (naCell)
                m_rGrid.mfn_v_SetValue(row, column, "N/A");
            else
                mfn_v_SetCell(row, column, cell.cell, counts, description, constShares);
            ++column;
        }
    }

private:
    void mfn_v_SetCell(int32_t row, int32_t column, EMapCell cell, const STopGridCounts& counts,
                       const std::string& description, uint8_t constShares) {
        switch (cell) {
            case CELL_HITS: m_rGrid.mfn_v_SetIntValue(row, column, counts.hits); break;
            case CELL_VISITS: m_rGrid.mfn_v_SetIntValue(row, column, counts.visits); break;
            case CELL_PAGEVIEWS: m_rGrid.mfn_v_SetIntValue(row, column, counts.pageviews); break;
            case CELL_BANDWIDTH: m_rGrid.mfn_v_SetSizeValue(row, column, counts.bandwidth); break;
            case CELL_DESCRIPTION: m_rGrid.mfn_v_SetValue(row, column, description); break;
            case CELL_HITS_SHARE:
                // With the bit set, 1.0 is written without any division, so the cell reads 100.00%
                // even when the base is 0. The visit and bandwidth shares below work the same way.
                m_rGrid.mfn_v_SetPercentValue(
                    row, column, (constShares & kConstHits) ? 1.0 : fn_d_GetShare(counts.hits, m_xBase.hits));
                break;
            case CELL_VISITS_SHARE:
                m_rGrid.mfn_v_SetPercentValue(
                    row, column, (constShares & kConstVisits) ? 1.0 : fn_d_GetShare(counts.visits, m_xBase.visits));
                break;
            case CELL_BANDWIDTH_SHARE:
                m_rGrid.mfn_v_SetPercentValue(row, column,
                                              (constShares & kConstBandwidth)
                                                  ? 1.0
                                                  : fn_d_GetShare(counts.bandwidth, m_xBase.bandwidth));
                break;
        }
    }

    CGridGenerator& m_rGrid;
    const SMapGridReport* m_pReport;  // null: no number columns
    STopGridCounts m_xBase;
};

// The result goes into the grid as it stands, so the key is escaped here. MAPTEXT_LINK is not
// expected from the table loop, which hands such keys to the grid's link setter; it gives the
// plain escaped key.
std::string fn_s_GetItemText(EMapItemText text, const std::string& key) {
    switch (text) {
        case MAPTEXT_OR_UNKNOWN:
            return key.empty() ? fn_s_GetFieldText("Unknown") : fn_s_EscapeHtmlBreakable(key);
        case MAPTEXT_STATUS: return fn_s_EscapeHtmlBreakable(key) + " " + fn_s_GetHttpStatusDesc(key);
        case MAPTEXT_WINERROR:
            // The message text is converted from the ANSI code page, while the key is used as it
            // is.
            return fn_s_EscapeHtmlBreakable(key) + " " + CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_GetErrorMessage(key));
        // Conversion comes first, so that the escaping works on the UTF-8 text that is written.
        case MAPTEXT_DEPARTMENT: return fn_s_EscapeHtmlBreakable(CCharsetUtil::mfn_s_AnsiToUTF8(key));
        case MAPTEXT_LINK:
        case MAPTEXT_ESCAPED: break;
    }
    return fn_s_EscapeHtmlBreakable(key);
}

}  // namespace

int32_t fn_i_GetMapTopGridLimit(const CReportOption& option) {
    // The largest int32_t stands for no limit; only the tracked-file table takes its limit from
    // the settings.
    if (option.m_eID != kTrackedFileReport) return std::numeric_limits<int32_t>::max();
    return fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iTrackFileLimit;
}

// Fills the generator's grid in a fixed order: columns, empty rows, one data row per item,
// Subtotal, Total, and then writes it to page. Items keep the order they come in; nothing is
// sorted or cut here. REQUIRES: generator is not null and has its grid and current report data.
// The result is true on every path, also when nothing was written.
bool fn_b_WriteMapTopGrid(CReportOption& option, CKFile& page, const kvector<STopGridItem>& items,
                          CReportGenerator* generator) {
    CGridGenerator& grid = *generator->mfn_p_GetGridGenerator();
    const CWebReportData& data = *generator->m_pCurReportData;
    const SMapGridReport* report = fn_p_FindReport(option.m_eID);
    // Without an entry the period's counts serve as base, but the writer then sets no cells that
    // would use them.
    CMapGridWriter writer(grid, report, fn_x_GetBase(data, report ? report->base : BASE_PERIOD));

    fn_v_BeginTopGrid(grid, option);
    writer.mfn_v_AddColumns();
    const int32_t count = static_cast<int32_t>(items.size());
    // The grid is left with its columns and no rows, and page is not touched.
    if (count <= 0) {
        KLOG_ERROR("zero items");
        return true;
    }
    // The summary rows come right after the data: with 10 items, rows 0 to 9 are data, 10 is
    // Subtotal and 11 is Total. The columns must already be there, since each row is given one
    // cell per column.
    grid.mfn_v_InitRows(count, 2);

    const bool naVisits = option.m_eID == kDirectoryReport;
    const std::string homePage = generator->mfn_s_GetHomePage();
    CTopLevelDomainDescription domains;
    STopGridCounts subtotal;
    for (int32_t i = 0; i < count; ++i) {
        const STopGridItem& item = items[i];
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        subtotal += item.counts;
        if (!report) continue;
        // The link setter escapes both text and address, so the key is passed raw; escaping it
        // here would do so twice. When home page plus key is not an http or https address, the
        // cell shows the key alone.
        if (report->text == MAPTEXT_LINK)
            grid.mfn_v_SetLinkValue(i, item.key, homePage + item.key);
        else
            grid.mfn_v_SetValue(i, 1, fn_s_GetItemText(report->text, item.key));
        const std::string description =
            report->id == kTopLevelDomainReport ? domains.mfn_s_GetToplevelDomainDesc(item.key) : std::string();
        // Item rows get no fixed shares and no "N/A": each shows its own counts, also in the
        // directory table.
        writer.mfn_v_SetCells(i, item.counts, description, 0, false);
    }

    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    // No fixed shares here either: items with 60 hits together out of a base of 240 show 25.00%.
    writer.mfn_v_SetCells(count, subtotal, "", 0, naVisits);
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    if (report) {
        // Without a group the total is the same set of counts the shares divide by; with one, it
        // covers the whole category and not just the items listed above.
        const STopGridCounts total = report->totalGroup == kNoGroup
                                         ? fn_x_GetBase(data, report->base)
                                         : fn_x_GetGroupCounts(data, report->totalGroup, false);
        writer.mfn_v_SetCells(count + 1, total, "", report->constShares, naVisits);
    }
    // The result is not used, because mfn_b_GenerateGrid returns true in every case.
    grid.mfn_b_GenerateGrid(page);
    return true;
}
