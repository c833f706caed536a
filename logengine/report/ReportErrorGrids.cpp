// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the error grids (404 errors, other client errors,
// server errors, Windows errors). One table per report: the three levels of
// the error statistics (error, target URL, referrer) flattened into rows,
// the most frequent first.
#include <algorithm>
#include <string_view>

#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"
#include "statdb/WebReportData.h"

namespace {

using CErrorAssoc = kfixed_stringmap<CErrorStatData>::CAssoc;
using CTargetAssoc = kfixed_stringmap<CFileReferrerStataData>::CAssoc;
using CReferrerAssoc = kfixed_stringmap<CWebBaseStatData>::CAssoc;

// A starting capacity that saves reallocations while rows are collected; it does not limit how
// many rows there can be.
constexpr size_t kReservedRows = 10000;

// One (error, target URL, referrer) row; the pointers are into the period's
// maps.
struct CErrorRowItem {
    // Points to the value inside referrer and holds the hits of this one combination, which the
    // rows are sorted by.
    const CWebBaseStatData* record;
    const CErrorAssoc* error;
    const CTargetAssoc* target;
    const CReferrerAssoc* referrer;
};

// clang-format off
enum class EErrorKeyTest { k404, kOtherClient, kServer, kAll };

struct CErrorGridLayout {
    int32_t id;
    // Chooses which error keys of the map enter the table.
    EErrorKeyTest test;
    const char* errorHeading;  // nullptr: no error column (the share column instead)
};

constexpr CErrorGridLayout kLayouts[] = {
    {RPTID_404PAGENOTFOUNDERRORS, EErrorKeyTest::k404,         nullptr},
    {RPTID_OTHERCLIENTERRORS,     EErrorKeyTest::kOtherClient, "Errors"},
    {RPTID_SERVERERRORS,          EErrorKeyTest::kServer,      "Errors"},
    {RPTID_WINDOWSERRORS_DETAIL,  EErrorKeyTest::kAll,         "Windows Error"},
};
// clang-format on

bool fn_b_KeyMatches(EErrorKeyTest test, std::string_view key) {
    // This comes before the length test, so the Windows report also keeps keys shorter than three
    // characters.
    if (test == EErrorKeyTest::kAll) return true;
    // Ensures that the first three characters exist before they are read. A shorter key belongs to
    // none of the HTTP tables.
    if (key.size() < 3) return false;
    // Only the prefix is compared, so a longer key such as "404.3" counts as a 404. "403" goes to
    // the other client errors and "500" to the server errors.
    const bool is404 = key.substr(0, 3) == "404";
    switch (test) {
        case EErrorKeyTest::k404: return is404;
        case EErrorKeyTest::kOtherClient: return key[0] == '4' && !is404;
        case EErrorKeyTest::kServer: return key[0] == '5';
        default: return true;
    }
}

std::string fn_s_KeyText(const CFixedStrMapKeyString& key) { return std::string(key.mfn_s_View()); }

// The target URL, a line break and the referrer as a link.
std::string fn_s_TargetCell(const std::string& target, const std::string& referrer) {
    // Both texts are prepared for HTML here, so the callers put the result into a cell as it is.
    return fn_s_EscapeHtmlBreakable(target) + "&nbsp;<br />\n&nbsp;" +
           CGridGenerator::mfn_s_LinkText(referrer, referrer);
}

void fn_v_CollectRows(kfixed_stringmap<CErrorStatData>& errors, EErrorKeyTest test, kvector<CErrorRowItem>& rows) {
    // The loops have no step of their own, because GetNextAssoc moves the position on. An error
    // with two target URLs having 3 and 1 referrers gives 4 rows, and a target without referrers
    // gives none.
    for (POSITION pos = errors.GetStartPosition(); pos;) {
        CErrorAssoc* error = nullptr;
        errors.GetNextAssoc(pos, error);
        // Testing at the outermost level skips all targets and referrers of an unwanted error at
        // once.
        if (!fn_b_KeyMatches(test, error->key.mfn_s_View())) continue;
        for (POSITION urlPos = error->value.urls.GetStartPosition(); urlPos;) {
            CTargetAssoc* target = nullptr;
            error->value.urls.GetNextAssoc(urlPos, target);
            for (POSITION refPos = target->value.referrers.GetStartPosition(); refPos;) {
                CReferrerAssoc* referrer = nullptr;
                target->value.referrers.GetNextAssoc(refPos, referrer);
                // The row stores pointers and copies nothing, so the maps must stay unchanged
                // until the grid has been filled.
                rows.push_back({&referrer->value, error, target, referrer});
            }
        }
    }
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateErrorGridReport(CReportOption& option, CKFile& page) {
    const CErrorGridLayout* layout = nullptr;
    for (const CErrorGridLayout& candidate : kLayouts)
        if (candidate.id == option.m_eID) layout = &candidate;
    // An ID without a layout is treated like missing data: nothing is written and the result is
    // still true.
    if (!layout || !m_pCurReportData || !m_pGridGenerator) return true;

    kvector<CErrorRowItem> rows;
    rows.reserve(kReservedRows);
    fn_v_CollectRows(
        option.m_eID == RPTID_WINDOWSERRORS_DETAIL ? m_pCurReportData->windowsErrors : m_pCurReportData->errors,
        layout->test, rows);
    // Rows with equal hits may come out in any order, since std::sort does not keep the order of
    // equals.
    std::sort(rows.begin(), rows.end(), [](const CErrorRowItem& a, const CErrorRowItem& b) {
        return a.record->mfn_i64_Hits() > b.record->mfn_i64_Hits();
    });
    const int32_t count = fn_i_GetTopCount(rows.size(), option.m_iItemCount);
    // Returns before the grid is begun, so a period without matching errors leaves the page as it
    // was.
    if (count <= 0) return true;

    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    // Both layouts have three columns after the row number, but the target is column 2 with an
    // error column and column 1 without. The cells written below must follow the same choice.
    if (layout->errorHeading) {
        grid.mfn_v_AddColumn(layout->errorHeading, "0%", "left", true, true);
        grid.mfn_v_AddColumn("Target URL/Referrer", "100%", "left", false, true);
        grid.mfn_v_AddColumn("Hits", "", "", true, true);
    } else {
        grid.mfn_v_AddColumn("Target URL/Referrer", "", "left", false, true);
        grid.mfn_v_AddColumn("Hits", "", "", true, true);
        grid.mfn_v_AddColumn("% of &nbsp;Total", "", "", true, true);
    }
    // No summary rows are written in this report, hence the 0.
    grid.mfn_v_InitRows(count, 0);

    // The divisor of the share column comes from the period's totals and not from the rows, so
    // cutting the list short does not change the percentages.
    const int64_t failed = m_pCurReportData->totals.counters[DAYSTAT_ERRORHITS];
    for (int32_t i = 0; i < count; ++i) {
        const CErrorRowItem& row = rows[static_cast<size_t>(i)];
        const int64_t hits = row.record->mfn_i64_Hits();
        const std::string target = fn_s_TargetCell(fn_s_KeyText(row.target->key), fn_s_KeyText(row.referrer->key));
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        if (!layout->errorHeading) {
            grid.mfn_v_SetValue(i, 1, target);
            grid.mfn_v_SetIntValue(i, 2, hits);
            grid.mfn_v_SetPercentValue(i, 3, fn_d_GetShare(hits, failed));
            // The layout without an error column is complete at this point; the code below places
            // its cells for the other layout.
            continue;
        }
        const std::string key = fn_s_KeyText(row.error->key);
        // The key is explained by the source that fits it: a Windows error message, converted to
        // UTF-8 for the page, or the description of an HTTP status.
        const std::string description = option.m_eID == RPTID_WINDOWSERRORS_DETAIL
                                            ? CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_GetErrorMessage(key))
                                            : fn_s_GetHttpStatusDesc(key);
        grid.mfn_v_SetValue(i, 1, fn_s_EscapeHtml(key) + "<br />&nbsp;" + description);
        grid.mfn_v_SetValue(i, 2, target);
        grid.mfn_v_SetIntValue(i, 3, hits);
    }
    grid.mfn_b_GenerateGrid(page);
    return true;
}
