// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the visitor tables (most recent, most hits, visits,
// bandwidth, stay length, spiders) and the table of the most frequent paths
// through the site, with the numbered page list a path cell shows.
#include <algorithm>
#include <mutex>
#include <string>

#include "config/IntranetOption.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/IPAddr.h"
#include "foundation/KFile.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"
#include "report/ReportGenerator.h"
#include "report/SortedView.h"
#include "report/TopGridCommon.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/WebVisitPathItem.h"
#include "statdb/WebReportData.h"

namespace {

// What a visitor table cell shows.
enum EVisitorCell : int32_t {
    CELL_LASTACCESS,
    CELL_HITS,
    CELL_VISITS,
    CELL_BANDWIDTH,
    CELL_STAY,
    CELL_SHARE,  // the previous cell's value over the period's total of it
};

// The figures of one visitor, of the rows shown or of the whole period. As the three have one
// shape, a share can read the same figure from a row and from the period.
struct SVisitorValues {
    // The field order is part of the contract: the report fills these structures by position, so
    // moving a field would silently swap figures.
    int64_t hits = 0;
    int64_t visits = 0;
    int64_t bandwidth = 0;
    int64_t stay = 0;
    int64_t lastAccess = 0;

    int64_t mfn_i64_Get(EVisitorCell cell) const {
        switch (cell) {
            case CELL_HITS: return hits;
            case CELL_VISITS: return visits;
            case CELL_BANDWIDTH: return bandwidth;
            case CELL_STAY: return stay;
            // Reached for the last access and for CELL_SHARE, which has no value of its own.
            default: return lastAccess;
        }
    }
};

struct SVisitorTable {
    int32_t id;
    const char* itemHeading;
    // A null heading ends the used columns; the loops over headings and cells stop there.
    const char* headings[3];
    // CELL_SHARE refers to the cell before it, so it must not come first. The shares behind a null
    // heading are fillers that are not reached.
    EVisitorCell cells[3];
};

// clang-format off
const SVisitorTable kVisitorTables[] = {
    {RPTID_MOSTRECENTVISITS, "Visitor", {"Time of Last Access", nullptr, nullptr},
                     {CELL_LASTACCESS, CELL_SHARE, CELL_SHARE}},
    {RPTID_VISITORSWHOHADTHEMOSTHITS, "Visitor", {"Hits", "% of Total Hits", "Visits"},
                     {CELL_HITS, CELL_SHARE, CELL_VISITS}},
    {RPTID_TOPVISITS, "Visitor", {"Visits", "% of Total &nbsp;Visits", "Bandwidth"},
                     {CELL_VISITS, CELL_SHARE, CELL_BANDWIDTH}},
    {RPTID_VISITORSWHOUSEDTHEMOSTBANDWIDTH, "Visitor", {"Bandwidth", "% of Total &nbsp;Bandwidth", "Visits"},
                     {CELL_BANDWIDTH, CELL_SHARE, CELL_VISITS}},
    {RPTID_VISITORSWHOSPENTTHEMOSTTIME, "Visitor", {"Visitor Stay Length", "% of Total &nbsp;Stay Length", "Visits"},
                     {CELL_STAY, CELL_SHARE, CELL_VISITS}},
    {RPTID_TOPSPIDERIP, "IP",      {"Hits", "Visits", "Bandwidth"},
                     {CELL_HITS, CELL_VISITS, CELL_BANDWIDTH}},
};

// These fill grid columns 1 to 3; column 0 takes the row number.
const STopGridColumn kPathColumns[] = {{"Path", TOPCOL_ITEM}, {"Visits", TOPCOL_COUNT}, {"% of Total", TOPCOL_RATIO}};
// clang-format on

// Cells 3 to 5 of a row: values, with the shares taken against period.
void fn_v_SetVisitorCells(CGridGenerator& grid, int32_t row, const SVisitorTable& table,
                          const SVisitorValues& values, const SVisitorValues& period) {
    for (int32_t i = 0; i < 3 && table.headings[i]; ++i) {
        // Columns 0 to 2 hold the row number, the visitor and the country.
        const int32_t column = 3 + i;
        const EVisitorCell cell = table.cells[i];
        switch (cell) {
            case CELL_LASTACCESS:
                grid.mfn_v_SetValue(row, column,
                                    CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDateTime(CKTime(values.lastAccess))));
                break;
            case CELL_HITS:
            case CELL_VISITS: grid.mfn_v_SetIntValue(row, column, values.mfn_i64_Get(cell)); break;
            case CELL_BANDWIDTH: grid.mfn_v_SetSizeValue(row, column, values.bandwidth); break;
            case CELL_STAY: grid.mfn_v_SetValue(row, column, fn_s_FormatDuration(values.stay)); break;
            case CELL_SHARE: {
                // The kind of the cell to the left decides both numbers. In the table of most
                // hits, cell 1 is a share and cell 0 is hits, so the visitor's hits are set
                // against the period's hits.
                const EVisitorCell of = table.cells[i - 1];
                grid.mfn_v_SetPercentValue(row, column, fn_d_GetShare(values.mfn_i64_Get(of), period.mfn_i64_Get(of)));
                break;
            }
        }
    }
}

// The range record and the department of a visitor's address.
struct SVisitorPlace {
    // Either pointer may be null when nothing was found for the address.
    const CIPRangeData* range = nullptr;
    const CIPRecord* department = nullptr;
};

// Caches the place of the visitor's address in its record. Pages written
// side by side may list the same visitor: the record is changed and read
// under a lock.
SVisitorPlace fn_x_LookUpVisitor(CClientHostStatData& visitor, std::string_view key) {
    // A single lock for all visitors, so lookups by different report threads wait for one another
    // even when they concern different records.
    static std::mutex s_lock;
    CLogDataManager* root = fn_p_GetLogDataManager();
    const std::lock_guard<std::mutex> hold(s_lock);
    // The host text of the record goes first; the map key stands in when it is empty.
    const std::string_view address = visitor.hostText.mfn_s_View().empty() ? key : visitor.hostText.mfn_s_View();
    // A pointer that is already set is reused. A lookup without a result leaves it null, so the
    // next call asks again.
    if (!visitor.rangeData) visitor.rangeData = root->m_xIPInfo.mfn_p_GetIPRangeData(address);
    CIPAddr ip;
    // The text is parsed only while no department is cached; if it does not parse as an address,
    // the department stays null.
    if (!visitor.departmentRecord && fn_b_Ascii2Addr(address, ip))
        visitor.departmentRecord = root->m_xOption.m_xIntranetOption.mfn_p_FindIPRecord(ip);
    // Both pointers are copied while the lock is still held, so the caller works with the copy and
    // need not read the shared fields again.
    return {visitor.rangeData, visitor.departmentRecord};
}

// Column 1 (visitor, organisation line, department, spider) and column 2
// (country) of a visitor row.
void fn_v_SetVisitorText(CGridGenerator& grid, int32_t row, const CClientHostStatData& visitor,
                         std::string_view key, const SVisitorPlace& place) {
    CLogDataManager* root = fn_p_GetLogDataManager();
    const CIPRecord* department = place.department;
    const CIPRangeData* range = place.range;

    // The texts are escaped one by one before markup is added around them; escaping the finished
    // cell would turn the line break into visible text.
    std::string text = fn_s_EscapeHtml(std::string(key));
    std::string organisation = department ? department->m_sDomain : std::string();
    // The department's own domain wins; the name from the address range is used when there is no
    // department or its domain is empty.
    if (organisation.empty() && range) {
        if (const std::string_view* name = root->m_xIPInfo.mfn_p_GetName(range->m_iDomain)) organisation = *name;
    }
    if (!organisation.empty()) text += "<br />\n&nbsp;" + fn_s_EscapeHtml(CCharsetUtil::mfn_s_AnsiToUTF8(organisation));
    // The country follows the same preference: department first, then address range. With neither,
    // column 2 is not set.
    if (department) {
        text += " (" + fn_s_EscapeHtml(CCharsetUtil::mfn_s_AnsiToUTF8(department->m_sDeptName)) + ")";
        grid.mfn_v_SetValue(row, 2, fn_s_GetRegionName(department->m_iCountry));
    } else if (range) {
        grid.mfn_v_SetValue(row, 2, fn_s_GetRegionName(root->m_xIPInfo.mfn_i_GetCountry(range)));
    }
    if (visitor.isRobot) {
        const CAgentList& spiders = root->m_xOption.m_vAgentList[AGENT_SPIDER];
        // The index points into the configured spider list, which may not contain it. The test for
        // a negative value must come before the cast to an unsigned type, and an index outside the
        // list gives the text for an unknown spider.
        const bool known = visitor.robotIndex >= 0 && static_cast<size_t>(visitor.robotIndex) < spiders.size();
        const std::string name = known ? spiders[static_cast<size_t>(visitor.robotIndex)].m_sName
                                       : fn_s_GetFieldText("Unknown Spider");
        text += " (" + fn_s_EscapeHtml(name) + ")";
    }
    grid.mfn_v_SetValue(row, 1, text);
}

// Tells whether visitors have an order for the field. The sorted view itself falls back to visits
// for other fields, so without this test such a field would list visitors by visits instead of
// leaving the table without rows.
bool fn_b_IsVisitorSortField(ERptSortFieldType field) {
    switch (field) {
        case SORTFIELD_HITS:
        case SORTFIELD_VISITS:
        case SORTFIELD_BANDWIDTH:
        case SORTFIELD_LASTACCESSTIME:
        case SORTFIELD_STAYLENGTH:
        case SORTFIELD_SPIDERFIRST: return true;
        default: return false;
    }
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateVisitorTopGridReport(CReportOption& option, CKFile& page) {
    const auto table = std::find_if(std::begin(kVisitorTables), std::end(kVisitorTables),
                                    [&](const SVisitorTable& t) { return t.id == option.m_eID; });
    // An id without a table, or a missing grid generator, is logged and ends the report with
    // nothing written, yet it returns true.
    if (table == std::end(kVisitorTables) || !m_pGridGenerator) {
        KLOG_ERROR("");
        return true;
    }
    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumn(grid, table->itemHeading, TOPCOL_ITEM);
    fn_v_AddTopGridColumn(grid, "Country/Region", TOPCOL_TEXT);
    // Stops at the same null heading as the cell writer, so headings and cells stay in the same
    // columns.
    for (int32_t i = 0; i < 3 && table->headings[i]; ++i)
        fn_v_AddTopGridColumn(grid, table->headings[i], table->cells[i] == CELL_SHARE ? TOPCOL_RATIO : TOPCOL_COUNT);

    // Holds pointers into the client host map; the map must not gain or lose entries until the
    // rows are written.
    CStatEntryArray<CClientHostStatData> visitors;
    const ERptSortFieldType field = option.m_eSortFieldType;
    if (fn_b_IsVisitorSortField(field))
        fn_v_GetSortedItemArrayBySortField(m_pCurReportData->clientHosts, field, visitors, option.m_iItemCount);
    size_t listed = visitors.size();
    // This order puts spiders first, so the position of the first visitor that is not a robot
    // equals the number of spiders. Three spiders followed by seven others give 3; if the view
    // holds spiders alone, its full size remains.
    if (field == SORTFIELD_SPIDERFIRST) {
        listed = static_cast<size_t>(std::find_if(visitors.begin(), visitors.end(),
                                                  [](const auto* entry) { return !entry->value.isRobot; }) -
                                     visitors.begin());
    }
    const int32_t count = fn_i_GetTopCount(listed, option.m_iItemCount);
    // Access times cannot be summed, so the table of recent visits goes without summary rows.
    const bool summary = option.m_eID != RPTID_MOSTRECENTVISITS;
    // The two extra rows are Subtotal at index count and Total at count + 1.
    grid.mfn_v_InitRows(count, summary ? 2 : 0);

    const int64_t* totals = m_pCurReportData->totals.counters;
    // The denominators of the shares. Bandwidth is bytes sent plus bytes received, so 700 and 300
    // give 1000; the last access has no period value and stays 0.
    const SVisitorValues period{totals[DAYSTAT_HITS], totals[DAYSTAT_VISITS],
                                totals[DAYSTAT_BYTESSENT] + totals[DAYSTAT_BYTESRECEIVED],
                                totals[DAYSTAT_VISITDURATION], 0};

    SVisitorValues subtotal;
    for (int32_t i = 0; i < count; ++i) {
        CStatEntry<CClientHostStatData>* entry = visitors[static_cast<size_t>(i)];
        CClientHostStatData& visitor = entry->value;
        const std::string_view key = entry->key.mfn_s_View();
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        const SVisitorValues values{visitor.counters[SORTFIELD_HITS], visitor.counters[SORTFIELD_VISITS],
                                    visitor.counters[SORTFIELD_BANDWIDTH], visitor.stayLength, visitor.lastAccess};
        // Sums just the rows shown; the last access is left out, as a sum of times has no meaning.
        subtotal.hits += values.hits;
        subtotal.visits += values.visits;
        subtotal.bandwidth += values.bandwidth;
        subtotal.stay += values.stay;
        // The lookup may write to the record, but the text is built from the returned copy of the
        // two pointers.
        fn_v_SetVisitorText(grid, i, visitor, key, fn_x_LookUpVisitor(visitor, key));
        fn_v_SetVisitorCells(grid, i, *table, values, period);
    }

    if (summary) {
        // The spider table totals the spiders only.
        const SVisitorValues total =
            option.m_eID == RPTID_TOPSPIDERIP ? SVisitorValues{totals[DAYSTAT_SPIDERS + 0], totals[DAYSTAT_SPIDERS + 1],
                                                 totals[DAYSTAT_SPIDERS + 3], 0, 0}
                                : period;
        // The summary rows reuse the cell writer, so they are formatted like the visitor rows.
        fn_v_SetSummaryLabel(grid, count, "Subtotal");
        fn_v_SetVisitorCells(grid, count, *table, subtotal, period);
        fn_v_SetSummaryLabel(grid, count + 1, "Total");
        // The total is measured against itself, so a share in this row stands for the whole.
        fn_v_SetVisitorCells(grid, count + 1, *table, total, total);
    }
    grid.mfn_b_GenerateGrid(page);
    return true;
}

// Builds the page list of a path by climbing the parent links to the root and appending on the way
// back. The pages thus come out in visiting order although the item passed is the last one: for
// root, A, B, a call on B writes A as 1 and B as 2. The recursion is as deep as the path is long.
bool CReportGenerator::mfn_b_GenerateLinkList(const CWebVisitPathItem& item, int& counter, std::string& out) {
    // The root stands for no page. Reaching it resets the counter and the buffer, so a caller can
    // reuse both for the next path.
    if (!item.parent) {
        counter = 0;
        out.clear();
        // Room for a long list up front, to spare repeated reallocation while pages are appended.
        out.reserve(10000);
        return true;
    }
    mfn_b_GenerateLinkList(*item.parent, counter, out);
    // Must follow the recursive call, which leaves the number of the preceding page in counter.
    ++counter;
    const std::string url(item.url.mfn_s_View());
    // The full address serves both as the key for the page title and as the link target.
    const std::string link = m_rProject.mfn_s_GetHomePage() + url;
    std::string title;
    // Titles need the profile setting and a title picker; otherwise the title stays empty and the
    // page is shown by its URL alone.
    if (m_rProfile.m_bGetPageTitle && g_pPageTitlePicker) g_pPageTitlePicker->mfn_b_GetTitle(link, title);
    // The separator goes before each page except the first, so the list neither starts nor ends
    // with a line break.
    if (counter > 1) out += "<br />\n&nbsp;";
    out += fn_s_Format("%d.&nbsp;", counter);
    if (!title.empty()) out += "&nbsp;" + fn_s_EscapeHtml(title) + "&nbsp;<br />\n";
    if (fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption.m_bDisplayFileAsLink)
        out += CGridGenerator::mfn_s_LinkText(url, link);
    else
        out += fn_s_EscapeHtmlBreakable(url);
    return true;
}

bool CReportGenerator::mfn_b_GeneratePathReport(CReportOption& option, CKFile& page) {
    if (!m_pGridGenerator) {
        KLOG_ERROR("no grid generator");
        return true;
    }
    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumns(grid, kPathColumns);

    kvector<CWebVisitPathItem*> paths;
    m_pCurReportData->visitPathRoot.mfn_v_GetSortedPathItemArray(paths);
    // Without paths the function returns before the grid is generated, so no table reaches the
    // page.
    if (paths.empty()) {
        KLOG_ERROR("");
        return true;
    }
    const int32_t count = fn_i_GetTopCount(paths.size(), option.m_iItemCount);
    grid.mfn_v_InitRows(count, 2);
    // Shares are taken of the visits counted for paths and not of all visits of the period.
    const int64_t pathVisits = m_pCurReportData->totals.counters[DAYSTAT_PATHVISITS];
    int64_t sum = 0;
    // Declared outside the loop so that its memory serves all rows; the link list clears it at the
    // root before each path.
    std::string list;
    for (int32_t i = 0; i < count; ++i) {
        const CWebVisitPathItem& path = *paths[static_cast<size_t>(i)];
        int counter = 0;
        mfn_b_GenerateLinkList(path, counter, list);
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        grid.mfn_v_SetValue(i, 1, list);
        grid.mfn_v_SetIntValue(i, 2, path.hits);
        grid.mfn_v_SetPercentValue(i, 3, fn_d_GetShare(path.hits, pathVisits));
        // Adds up the shown paths for the Subtotal row, while Total uses the period's counter.
        sum += path.hits;
    }
    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    grid.mfn_v_SetIntValue(count, 2, sum);
    grid.mfn_v_SetPercentValue(count, 3, fn_d_GetShare(sum, pathVisits));
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    grid.mfn_v_SetIntValue(count + 1, 2, pathVisits);
    // The total's share of itself is 1, so it is written as a fixed text instead of being divided
    // out.
    grid.mfn_v_SetValue(count + 1, 3, fn_s_FormatPercent(1));
    grid.mfn_b_GenerateGrid(page);
    return true;
}
