// Copyright (c) Kurmo Rivex developers.
#include "config/ReportCatalogue.h"

#include <cstdlib>

#include "config/ReportCatalogueData.h"
#include "config/ReportOption.h"
#include "foundation/EventLog.h"

namespace {

// The sort-field names by value; NULL for the values that have none.
// clang-format off
constexpr const char* kSortFieldNames[] = {
    "Hits",                   //  0
    "Visits",                 //  1
    "Bandwidth",              //  2
    "Pageviews",              //  3
    "Entries",                //  4
    "Exits",                  //  5
    "Time of Last Access",    //  6
    "Stay length",            //  7
    "Pageview per Visit",     //  8
    "Bandwidth per Visit",    //  9
    "Stay Length per Visit",  // 10
    "Hits per Visit",         // 11
    "Time Taken",             // 12
    "Advert View",            // 13
    "Advert Click",           // 14
    nullptr,                  // 15
    nullptr,                  // 16
    nullptr,                  // 17
    nullptr,                  // 18
    "Bounces",                // 19
    "Bounce Rate",            // 20
};
// clang-format on

struct SSubjectTitleRow {
    int32_t iID;
    const char* pPrefix;  // NULL: the subject alone
};

// clang-format off
constexpr SSubjectTitleRow kSubjectTitles[] = {
    {137, nullptr},
    {138, "General Statistics for"},
    {139, "Daily Activity for"},
    {140, "Daily Activity for"},
    {141, "Referrers of"},
    {142, "Referrers of Visitors Who Accessed"},
    {159, "Top Paramerters of"},
    {160, "Paramerter Analysis of"},
    {161, "Top Previous Page of"},
    {162, "Top Next Page of"},
    {163, "Top Path Include"},
};
// clang-format on

// The row of a report id; NULL for sections and ids outside the catalogue.
const SReportCatalogueRow* fn_p_FindReportRow(int32_t id) {
    // Rows are found by position, which works only while row n of the table describes report id n.
    const auto rows = fn_x_GetReportCatalogueRows();
    // The sign is tested before the cast to size_t, as -1, the root of a tree, would otherwise
    // become a huge index. Section ids fail the upper bound, so 10001 gives NULL as well.
    if (id < 0 || id >= int32_t(rows.size())) return nullptr;
    return &rows[size_t(id)];
}

}  // namespace

bool fn_b_IsSectionID(int32_t id) { return id >= RPTID_SEC_FIRST && id <= RPTID_SEC_LAST; }

std::string fn_s_GetReportEngName(int32_t id) {
    // Sections have their own table, which starts at index 0: id 10068 reads row 10068 - 10001 =
    // 67.
    if (fn_b_IsSectionID(id)) return fn_x_GetSectionNameRows()[size_t(id - RPTID_SEC_FIRST)].pName;
    const SReportCatalogueRow* row = fn_p_FindReportRow(id);
    // A row without a name holds NULL, and a std::string must not be built from NULL.
    return row && row->pName ? row->pName : "";
}

EReportType fn_e_GetReportType(int32_t id) {
    // Must come before the row lookup: section ids have no catalogue row, so 10068 would otherwise
    // end as RPTTYPE_NONE.
    if (id == RPTID_SEC_VISITS) return RPTTYPE_LINE;
    const SReportCatalogueRow* row = fn_p_FindReportRow(id);
    return row ? row->eType : RPTTYPE_NONE;
}

EReportType fn_e_GetReportType(const CReportOption& node) { return fn_e_GetReportType(node.m_eID); }

ERptSortFieldType fn_e_GetReportDefaultSortField(int32_t id) {
    const SReportCatalogueRow* row = fn_p_FindReportRow(id);
    return row ? ERptSortFieldType(row->iDefaultSortField) : SORTFIELD_NONE;
}

ERptSortFieldType fn_e_GetReportDefaultSortField(const CReportOption& node) {
    return fn_e_GetReportDefaultSortField(node.m_eID);
}

int32_t fn_i_GetReportAcceptedSortFields(int32_t id, std::vector<int32_t>& out) {
    // Done before the lookup, so an unknown id does not leave the caller with the fields of an
    // earlier call.
    out.clear();
    const SReportCatalogueRow* row = fn_p_FindReportRow(id);
    if (!row) return 0;
    const char* p = row->pAcceptedSortFields;
    for (char* end = nullptr;; p = end) {
        const long value = std::strtol(p, &end, 10);
        // strtol leaves end at p when it finds no number, and that alone ends the loop. The value
        // cannot be tested instead, since 0 is a valid sort field. The text "3 0 2" gives 3, 0 and
        // 2 and stops at the terminator; "" stops at once.
        if (end == p) break;
        out.push_back(int32_t(value));
    }
    return int32_t(out.size());
}

std::string fn_s_GetSortFieldTypeName(ERptSortFieldType type) {
    // The range is tested before the table is read. Values 15 to 18 lie inside it but hold NULL,
    // so they need the last test to reach the error line.
    if (type >= 0 && type < int32_t(std::size(kSortFieldNames)) && kSortFieldNames[type]) return kSortFieldNames[type];
    KLOG_ERROR("");
    return "";
}

bool fn_b_GetSubjectTitlePrefix(int32_t id, const char*& prefix) {
    for (const SSubjectTitleRow& row : kSubjectTitles) {
        if (row.iID == id) {
            // May store NULL and still report success, so callers test the result first and then
            // the pointer.
            prefix = row.pPrefix;
            return true;
        }
    }
    return false;
}
