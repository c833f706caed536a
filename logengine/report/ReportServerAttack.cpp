// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the table of the most recent server attacks.
#include "config/LogDataManager.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/IPAddr.h"
#include "foundation/KFile.h"
#include "foundation/NumberFormat.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"
#include "statdb/WebReportData.h"

namespace {

// clang-format off
constexpr STopGridColumn kAttackColumns[] = {
    {"Type", TOPCOL_TEXT}, {"Attacker", TOPCOL_TEXT}, {"Country/Region", TOPCOL_TEXT}, {"Time", TOPCOL_TEXT},
};
// clang-format on

// Column 1: the attacker, a second line with its intranet domain or the
// network name of its address range, and its department in parentheses.
// address is null for a host name.
std::string fn_s_GetAttackerText(const std::string& attacker, const CIPAddr* address, const CIPRangeData* range) {
    const CLogDataManager& root = *fn_p_GetLogDataManager();
    const CIPRecord* department = address ? root.m_xOption.m_xIntranetOption.mfn_p_FindIPRecord(*address) : nullptr;
    std::string second = department ? department->m_sDomain : std::string();
    if (second.empty() && range) {
        if (const std::string_view* name = root.m_xIPInfo.mfn_p_GetName(range->m_iDomain))
            second = CCharsetUtil::mfn_s_AnsiToUTF8(std::string(*name));
    }
    std::string text = fn_s_EscapeHtml(attacker);
    if (!second.empty()) text += "<br />\n&nbsp;" + fn_s_EscapeHtml(second);
    if (department)
        text += " (" + fn_s_EscapeHtml(CCharsetUtil::mfn_s_AnsiToUTF8(department->m_sDeptName)) + ")";
    return text;
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateMostRecentServerAttackStaticReport(CReportOption& option, CKFile& page) {
    CGridGenerator& grid = *m_pGridGenerator;
    const CLogDataManager& root = *fn_p_GetLogDataManager();
    const CAgentList& attackTypes = root.m_xOption.m_vAgentList[AGENT_SERVERATTACK];
    const kvector<CServerAttackItem>& attacks = m_pCurReportData->serverAttacks;

    grid.mfn_v_Reset(option);
    fn_v_AddTopGridColumns(grid, kAttackColumns);
    khash_map<int32_t, size_t> typeIndex;
    for (size_t i = 0; i < attackTypes.size(); ++i) typeIndex[attackTypes[i].m_iID] = i;

    const int32_t count = fn_i_GetTopCount(attacks.size(), option.m_iItemCount);
    grid.mfn_v_InitRows(count, 0);
    const size_t first = attacks.size() - static_cast<size_t>(count);
    for (int32_t row = 0; row < count; ++row) {
        const CServerAttackItem& attack = attacks[first + static_cast<size_t>(row)];
        // A type no longer configured keeps its row with an empty type cell.
        const auto found = typeIndex.find(attack.attackId);
        if (found == typeIndex.end())
            KLOG_ERROR("");
        else
            grid.mfn_v_SetValue(row, 0, fn_s_EscapeHtml(attackTypes[found->second].m_sName));
        // Host names keep their row too; only an address gets a country.
        CIPAddr address;
        const bool isAddress = fn_b_Ascii2Addr(attack.hostText, address);
        const CIPRangeData* range = isAddress ? root.m_xIPInfo.mfn_p_GetIPRangeData(attack.hostText) : nullptr;
        if (isAddress && !range) KLOG_ERROR("");
        grid.mfn_v_SetValue(row, 1, fn_s_GetAttackerText(attack.hostText, isAddress ? &address : nullptr, range));
        if (range) grid.mfn_v_SetValue(row, 2, fn_s_GetRegionName(root.m_xIPInfo.mfn_i_GetCountry(range)));
        grid.mfn_v_SetValue(row, 3, CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDateTime(CKTime(attack.firstTime))));
    }

    mfn_b_BeginGrid(option, page);
    grid.mfn_b_GenerateTitleRow(page);
    grid.mfn_b_GenerateDataGrid(page);
    mfn_b_EndGrid(option, page);
    return true;
}
