// Copyright (c) Kurmo Rivex developers.
//
// The default report tree of a new profile: top-level sections, their
// sub-sections (one report page each) and the reports of each page.
#include <cstdlib>

#include "config/ReportOption.h"

namespace {

// Turns a flat table into a three-level tree under the caller's root: sections, their pages, and
// the reports of each page. fn_v_BuildDefaultReportTree walks the rows once, opens a section
// whenever the section id changes, adds one page per row and hands the row's text to
// fn_v_AddReports. Rows of one section must therefore stand together, and row order is the order
// in which nodes are added. Every node is made by fn_x_DefaultNode, so the one name that differs
// from the catalogue is handled in a single place.
struct SDefaultPageRow {
    int32_t iSection;  // top-level section; a new value starts a new one
    int32_t iPage;     // sub-section
    bool bPageSelected;
    const char* pReports;  // ids in order; a trailing "-" leaves one unselected
};

// Every top-level section is selected.
// clang-format off
constexpr SDefaultPageRow kDefaultPages[] = {
    {10001, 10080, true,  "10068 5- 8- 10- 0"},
    {10002, 10003, true,  "1"},
    {10002, 10004, true,  "4 5 10- 188 7 207 8- 9 178 198 12"},
    {10002, 10005, true,  "34 33- 38- 42"},
    {10002, 10006, true,  "24 23- 28- 32"},
    {10002, 10007, true,  "13 14- 15- 16 17- 208 209 210 18- 22"},
    {10008, 10009, true,  "62 63 64"},
    {10008, 10010, true,  "67 65 66"},
    {10008, 10011, true,  "71 72 73"},
    {10008, 10012, true,  "68 69 70"},
    {10008, 10013, true,  "74 75 76"},
    {10008, 10014, true,  "77 78 79"},
    {10008, 10076, true,  "214 215 216"},
    {10008, 10015, true,  "80 81 82"},
    {10008, 10016, true,  "85 86 87"},
    {10008, 10017, true,  "88 89 90"},
    {10008, 10075, true,  "83 84"},
    {10008, 10069, true,  "190 191"},
    {10008, 10062, true,  "172 173 174 175 176 177"},
    {10008, 10018, true,  "91 92 93"},
    {10008, 10019, true,  "94 95 96"},
    {10008, 10020, true,  "97"},
    {10008, 10021, true,  "148 149"},
    {10022, 10023, true,  "143"},
    {10022, 10024, true,  "144 145"},
    {10022, 10026, true,  "146 147"},
    {10027, 10025, true,  "43-"},
    {10027, 10028, true,  "45-"},
    {10027, 10029, true,  "46 47 48 212 213"},
    {10027, 10030, true,  "49"},
    {10027, 10031, true,  "50 51 52"},
    {10027, 10032, true,  "44"},
    {10027, 10033, true,  "53 54 55"},
    {10027, 10034, true,  "56 57"},
    {10027, 10035, false, "58- 59-"},
    {10027, 10036, true,  "60 61"},
    {10027, 10037, false, "150- 151-"},
    {10027, 10038, true,  "152 153"},
    {10027, 10039, false, "154- 155-"},
    {10027, 10041, true,  "157 158"},
    {10027, 10042, true,  "164 165 166 167 168"},
    {10027, 10061, true,  "169 170"},
    {10043, 10044, true,  "99 98 102"},
    {10043, 10045, true,  "101 100 103"},
    {10046, 10047, true,  "105 104- 106"},
    {10046, 10048, true,  "109 108 110 107"},
    {10046, 10049, true,  "112 111 113"},
    {10046, 10072, true,  "201 202"},
    {10050, 10051, true,  "115 114 116"},
    {10050, 10052, true,  "118 117 119"},
    {10050, 10053, true,  "121 120 122 199 200"},
    {10050, 10078, true,  "221 220 222"},
    {10050, 10079, true,  "224 223 225"},
    {10066, 10063, true,  "179 180 181"},
    {10066, 10064, true,  "182 183 184"},
    {10066, 10065, true,  "185 186 187"},
    {10066, 10070, true,  "192 193 194"},
    {10066, 10071, true,  "195 196 197"},
    {10073, 10074, true,  "203 204 205"},
    {10054, 10055, true,  "124 123 125"},
    {10054, 10056, true,  "127"},
    {10054, 10057, true,  "130"},
    {10054, 10058, true,  "131"},
    {10054, 10067, true,  "126 132"},
    {10059, 10059, true,  "156"},
    {  133, 10060, true,  "135 134 136"},
    {  133,   137, true,  "139 138 140- 141 142 159 160 161 162 163"},
};
// clang-format on

// The page's English name where it differs from the catalogue's.
std::string fn_s_DefaultEngName(int32_t id) { return id == RPTID_SEC_TOPISP ? "ISP" : fn_s_GetReportEngName(id); }

// The substituted English name goes in at creation, so callers need not patch a node after adding
// it.
CReportOption fn_x_DefaultNode(int32_t id, bool selected) {
    return CReportOption::mfn_x_FromCatalogue(fn_s_DefaultEngName(id), id, selected);
}

// Each pass takes one id and leaves the position after it in end, from where the next pass goes
// on. An empty text adds nothing.
void fn_v_AddReports(CReportOption& page, const char* list) {
    for (char* end = nullptr;; list = end) {
        // strtol skips the blanks before a number itself, so the list needs no splitting.
        const int32_t id = int32_t(std::strtol(list, &end, 10));
        // The end is recognised by no digits having been read, not by a result of 0, because 0 is
        // a real id in the first row's list.
        if (end == list) break;
        const bool selected = *end != '-';
        // Steps over the mark. In "5- 8-" the next read would otherwise begin at "- 8", find no
        // number there, and drop the rest of the page.
        if (!selected) ++end;
        page.mfn_p_AddChildReportOption(fn_x_DefaultNode(id, selected));
    }
}

}  // namespace

// Whatever root held before is discarded.
void fn_v_BuildDefaultReportTree(CReportOption& root) {
    root.mfn_v_Clear();
    root.m_sName = "Root";
    root.m_sEngName = "Root";
    CReportOption* section = nullptr;
    for (const SDefaultPageRow& row : kDefaultPages) {
        // The five rows of 10002 share one section; the row with 10008 then opens the next. A
        // section id that came back later in the table would get a second node.
        if (!section || section->m_eID != row.iSection)
            section = root.mfn_p_AddChildReportOption(fn_x_DefaultNode(row.iSection, true));
        // The pointer is used only to fill this page, before anything else is added to the
        // section.
        CReportOption* page = section->mfn_p_AddChildReportOption(fn_x_DefaultNode(row.iPage, row.bPageSelected));
        fn_v_AddReports(*page, row.pReports);
    }
    // Called once, after the last node has been added, so it sees the whole tree with its
    // selections.
    root.mfn_v_RefreshNeedExportFlags();
}
