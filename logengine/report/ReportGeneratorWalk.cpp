// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the page pieces, the report tree walk (which nodes
// become pages, in page-break modes 0, 1 and 2, and the tracked-file pages)
// and the dispatch of each report to its writer by id.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "foundation/Progress.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplate.h"
#include "statdb/WebReportData.h"

namespace {

constexpr int32_t kTrackedFilesSectionID = 133;
constexpr int32_t kTrackedFileNodeID = 137;

// Ids that write nothing and count as generated.
// clang-format off
constexpr int32_t kSilentReportIDs[] = {
    2, 3, 6, 11, 19, 20, 21, 25, 26, 29, 30, 31, 35, 36, 39, 40, 41,
};
// clang-format on

const char* const kCatchText = "Exception is catched in genrating report function";

long fn_l_Tell(const CKFile& page) { return page.m_pStream ? std::ftell(page.m_pStream) : -1; }

}  // namespace

// ---- Page pieces ----

bool CReportGenerator::mfn_b_WritePiece(EPagePiece piece, CReportOption& node, CKFile& page) {
    if (!m_pTemplate) {
        KLOG_ERROR("");
        return false;
    }
    return m_xMacro.mfn_b_WritePiece(piece, node, page);
}

bool CReportGenerator::mfn_b_NewPage(CReportOption& node, CKFile& page) {
    return mfn_b_WritePiece(PAGEPIECE_PAGEHEADER, node, page);
}
bool CReportGenerator::mfn_b_EndPage(CReportOption& node, CKFile& page) {
    if (!mfn_b_WritePiece(PAGEPIECE_PAGEFOOTER, node, page)) return false;
    // The writers do not test each write: a page that did not reach the
    // file (a full disk) fails here, at its end.
    errno = 0;
    if (page.m_pStream && std::fflush(page.m_pStream) == 0 && !std::ferror(page.m_pStream)) return true;
    KLOG_SERIOUS(fn_s_Format("failed in writing %s: %s", page.mfn_s_GetFileName().c_str(),
                             std::strerror(errno != 0 ? errno : EIO)));
    return false;
}
bool CReportGenerator::mfn_b_NewSection(CReportOption& node, CKFile& page) {
    return mfn_b_WritePiece(PAGEPIECE_SECTIONHEADER, node, page);
}
bool CReportGenerator::mfn_b_EndSection(CReportOption& node, CKFile& page) {
    return mfn_b_WritePiece(PAGEPIECE_SECTIONFOOTER, node, page);
}
bool CReportGenerator::mfn_b_BeginGrid(CReportOption& node, CKFile& page) {
    return mfn_b_WritePiece(PAGEPIECE_TABLEHEADER, node, page);
}
bool CReportGenerator::mfn_b_EndGrid(CReportOption& node, CKFile& page) {
    return mfn_b_WritePiece(PAGEPIECE_TABLEFOOTER, node, page);
}
bool CReportGenerator::mfn_b_NewChart(CReportOption& node, CKFile& page) {
    return mfn_b_WritePiece(PAGEPIECE_CHART, node, page);
}
bool CReportGenerator::mfn_b_ReplacePageMacros(const CReportOption& node, const std::string& text,
                                               std::string& result) {
    return m_xMacro.mfn_b_ReplacePageMacros(node, text, result);
}

std::string CReportGenerator::mfn_s_GetDefaultCategoryFileName() {
    for (CReportOption& child : m_rProfile.m_xReport.m_vChildren) {
        if (m_rProfile.m_iPageBreakMode == 1) {
            if (fn_b_IsReportNeedExport(child)) return child.m_sFileName;
            continue;
        }
        if (CReportOption* first = child.mfn_p_GetFirstNeedExportChild()) return first->m_sFileName;
    }
    return "";
}

// ---- Tree walk ----

bool CReportGenerator::mfn_b_GenerateReport(CReportOption& node, CProgressCallbackData& progress) {
    try {
        if (!fn_b_IsReportNeedExport(node) || progress.mfn_b_IsStopped()) return true;
        if (node.m_eID == kTrackedFilesSectionID && m_pCurReportData && m_pCurReportData->trackedFileArray.empty())
            return true;
        if (node.mfn_b_IsSubReportKind(m_rProfile.m_iPageBreakMode)) return mfn_b_WritePage(node, progress);
        for (CReportOption& child : node.m_vChildren) {
            if (progress.mfn_b_IsStopped()) return true;
            if (!mfn_b_GenerateReport(child, progress)) {
                KLOG_ERROR("");
                return false;
            }
        }
        return true;
    } catch (...) {
        KLOG_ERROR(kCatchText);
        return false;
    }
}

bool CReportGenerator::mfn_b_WritePage(CReportOption& node, CProgressCallbackData& progress) {
    const int32_t mode = m_rProfile.m_iPageBreakMode;
    if (mode == 2)
        node.m_sFileName = mfn_s_GetDefaultPageName();
    else
        node.mfn_v_SetFileName(m_rProfile.m_sExtension);
    CKFile page;
    const std::string path = m_sCurReportFolder + node.m_sFileName;
    if (!mfn_b_CreateReportFile(page, path)) {
        KLOG_ERROR("");
        return false;
    }
    mfn_v_AddReportFile(path);
    if (!mfn_b_NewPage(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    if (mode == 0 && !mfn_b_NewSection(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    const long sectionStart = fn_l_Tell(page);
    for (CReportOption& child : node.m_vChildren) {
        if (progress.mfn_b_IsStopped()) break;
        if (!fn_b_IsReportNeedExport(child)) continue;
        bool ok = true;
        if (mode == 2) {
            for (CReportOption& grandChild : child.m_vChildren) {
                if (progress.mfn_b_IsStopped()) break;
                if (!fn_b_IsReportNeedExport(grandChild)) continue;
                ok = grandChild.m_eID == kTrackedFileNodeID ? mfn_b_WriteTrackedFileSections(grandChild, page, progress)
                                                            : mfn_b_WriteChildSection(grandChild, page, progress);
                if (!ok) break;
            }
        } else if (child.m_eID == kTrackedFileNodeID) {
            ok = mfn_b_WriteTrackedFilePages(child, progress);
        } else if (mode == 0) {
            ok = mfn_b_GenerateReport(child, progress, page);
        } else {
            ok = mfn_b_WriteChildSection(child, page, progress);
        }
        if (!ok) {
            KLOG_ERROR("");
            return false;
        }
    }
    if (mode == 0 && !mfn_b_WriteNoInformationIfEmpty(node, page, sectionStart)) return false;
    if ((mode == 0 && !mfn_b_EndSection(node, page)) || !mfn_b_EndPage(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CReportGenerator::mfn_b_WriteChildSection(CReportOption& child, CKFile& page, CProgressCallbackData& progress) {
    if (!mfn_b_NewSection(child, page)) {
        KLOG_ERROR("");
        return false;
    }
    const long sectionStart = fn_l_Tell(page);
    if (!mfn_b_GenerateReport(child, progress, page) || !mfn_b_WriteNoInformationIfEmpty(child, page, sectionStart) ||
        !mfn_b_EndSection(child, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CReportGenerator::mfn_b_WriteNoInformationIfEmpty(CReportOption& node, CKFile& page, long sectionStart) {
    if (sectionStart < 0 || fn_l_Tell(page) != sectionStart) return true;
    if (!mfn_b_BeginGrid(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    auto isStolen = [](const CReportOption& n) { return n.m_eID == 148 || n.m_eID == 149; };
    const bool stolen = isStolen(node) || std::any_of(node.m_vChildren.begin(), node.m_vChildren.end(), isStolen);
    const char* text = stolen && m_rProject.m_xSiteInfo.m_vsURL.empty() ? kNoSiteAddressText : kNoInformationText;
    std::fprintf(page.m_pStream, "<tr class=\"%s\">\n<td>&nbsp;%s&nbsp;</td>\n</tr>\n",
                 m_pTemplate->m_xTableStyle.m_sEvenRow.c_str(), text);
    if (!mfn_b_EndGrid(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CReportGenerator::mfn_b_WriteTrackedFileChildren(CReportOption& copy, CKFile& page, int32_t entry) {
    const CTrackedFileArrayItem& file = m_pCurReportData->trackedFileArray[static_cast<size_t>(entry)];
    for (CReportOption& child : copy.m_vChildren) {
        if (!fn_b_IsReportNeedExport(child)) continue;
        child.mfn_v_SetTitleSubject(file.name);
        if (!mfn_b_GenerateTrackedFileReport(child, page, file)) {
            KLOG_ERROR("");
            break;  // ends this file's sections; the page is still finished
        }
    }
    return true;
}

bool CReportGenerator::mfn_b_WriteTrackedFilePages(CReportOption& node, CProgressCallbackData& progress) {
    CReportOption copy(node);
    const int32_t count = static_cast<int32_t>(m_pCurReportData->trackedFileArray.size());
    for (int32_t entry = 0; entry < count && !progress.mfn_b_IsStopped(); ++entry) {
        CKFile page;
        const std::string path = m_sCurReportFolder + fn_s_Format("track%03d.html", entry);
        if (!mfn_b_CreateReportFile(page, path)) {
            KLOG_ERROR("");
            return false;
        }
        mfn_v_AddReportFile(path);
        copy.mfn_v_SetTitleSubject(m_pCurReportData->trackedFileArray[static_cast<size_t>(entry)].name);
        if (!mfn_b_NewPage(copy, page) || !mfn_b_NewSection(copy, page)) {
            KLOG_ERROR("");
            return false;
        }
        mfn_b_WriteTrackedFileChildren(copy, page, entry);
        if (!mfn_b_EndSection(copy, page) || !mfn_b_EndPage(copy, page)) {
            KLOG_ERROR("");
            return false;
        }
    }
    return true;
}

bool CReportGenerator::mfn_b_WriteTrackedFileSections(CReportOption& node, CKFile& page,
                                                      CProgressCallbackData& progress) {
    CReportOption copy(node);
    const int32_t count = static_cast<int32_t>(m_pCurReportData->trackedFileArray.size());
    for (int32_t entry = 0; entry < count && !progress.mfn_b_IsStopped(); ++entry) {
        copy.mfn_v_SetTitleSubject(m_pCurReportData->trackedFileArray[static_cast<size_t>(entry)].name);
        if (!mfn_b_NewSection(copy, page)) {
            KLOG_ERROR("");
            return false;
        }
        mfn_b_WriteTrackedFileChildren(copy, page, entry);
        if (!mfn_b_EndSection(copy, page)) {
            KLOG_ERROR("");
            return false;
        }
    }
    return true;
}

// ---- Dispatch ----

bool CReportGenerator::mfn_b_GenerateReport(CReportOption& node, CProgressCallbackData& progress, CKFile& page) {
    try {
        if (!fn_b_IsReportNeedExport(node) || progress.mfn_b_IsStopped()) return true;
        if (!node.m_vChildren.empty()) {
            for (CReportOption& child : node.m_vChildren) {
                if (!mfn_b_GenerateReport(child, progress, page)) {
                    KLOG_ERROR("");
                    return false;
                }
            }
            return true;
        }
        progress.mfn_v_SetPos(m_iGeneratedReportCount);
        progress.mfn_v_SetMessage(
            fn_s_Format("Generating Report - %s%s", m_sSubTitle.c_str(),
                        CCharsetUtil::mfn_s_UTF8ToAnsi(node.mfn_s_GetTitle()).c_str()));
        mfn_b_DispatchLeaf(node, page);  // a writer's result is not tested
        ++m_iGeneratedReportCount;
        return true;
    } catch (...) {
        KLOG_ERROR(kCatchText);
        return false;
    }
}

bool CReportGenerator::mfn_b_SkipReport(const CReportOption& option) {
    m_viSkippedReportIDs.push_back(option.m_eID);
    KLOG_ERROR("");
    return true;
}

bool CReportGenerator::mfn_b_DispatchLeaf(CReportOption& node, CKFile& page) {
    const int32_t id = node.m_eID;
    if (std::find(std::begin(kSilentReportIDs), std::end(kSilentReportIDs), id) != std::end(kSilentReportIDs))
        return true;
    switch (id) {
        case 0: return mfn_b_GenerateSummaryStaticReport(node, page);
        case 1: return mfn_b_GenerateActivitySummaryReport(node, page);
        case 4: case 10068: return mfn_b_GenerateDailyChartReport(node, page, 1);
        case 5: return mfn_b_GenerateDailyChartReport(node, page, 0);
        case 7: return mfn_b_GenerateDailyChartReport(node, page, 8);
        case 8: return mfn_b_GenerateDailyChartReport(node, page, 3);
        case 9: return mfn_b_GenerateDailyChartReport(node, page, 7);
        case 10: return mfn_b_GenerateDailyChartReport(node, page, 2);
        case 178: return mfn_b_GenerateDailyChartReport(node, page, 4);
        case 188: return mfn_b_GenerateDailyChartReport(node, page, 5);
        case 198: return mfn_b_GenerateDailyChartReport(node, page, 6);
        case 207: return mfn_b_GenerateDailyChartReport(node, page, 9);
        case 12: return mfn_b_GenerateDailyActivityReport(node, page);
        case 13: return mfn_b_GenerateMonthlyChartReport(node, page, 1);
        case 14: return mfn_b_GenerateMonthlyChartReport(node, page, 0);
        case 15: return mfn_b_GenerateMonthlyChartReport(node, page, 5);
        case 16: return mfn_b_GenerateMonthlyChartReport(node, page, 8);
        case 17: return mfn_b_GenerateMonthlyChartReport(node, page, 3);
        case 18: return mfn_b_GenerateMonthlyChartReport(node, page, 2);
        case 208: return mfn_b_GenerateMonthlyChartReport(node, page, 7);
        case 209: return mfn_b_GenerateMonthlyChartReport(node, page, 9);
        case 210: return mfn_b_GenerateMonthlyChartReport(node, page, 4);
        case 22: return mfn_b_GenerateMonthlyGridReport(node, page);
        case 23: return mfn_b_GenerateWeeklyChartReport(node, page, 0);
        case 24: return mfn_b_GenerateWeeklyChartReport(node, page, 1);
        case 27: return mfn_b_GenerateWeeklyChartReport(node, page, 3);
        case 28: return mfn_b_GenerateWeeklyChartReport(node, page, 2);
        case 32: return mfn_b_GenerateWeeklyGridReport(node, page);
        case 33: return mfn_b_GenerateHourlyChartReport(node, page, 0);
        case 34: return mfn_b_GenerateHourlyChartReport(node, page, 1);
        case 37: return mfn_b_GenerateHourlyChartReport(node, page, 3);
        case 38: return mfn_b_GenerateHourlyChartReport(node, page, 2);
        case 42: return mfn_b_GenerateHourlyGridReport(node, page);
        case 43: case 45: case 46: case 49: case 50: case 199:
            return mfn_b_GenerateVisitorTopGridReport(node, page);
        case 44: return mfn_b_GenerateAuthUserReport(node, page);
        case 47: case 48: return mfn_b_GenerateDepthOfVisitReport(node, page);
        case 51: case 52: return mfn_b_GenerateStayLengthReport(node, page);
        case 56: case 57: case 58: case 59: case 60: case 61: return mfn_b_GenerateRegionReport(node, page);
        case 62: case 172: return mfn_b_GeneerateFileDailyChartReport(node, page, -2);
        case 63: case 173: return mfn_b_GeneerateFileTopChartReport(node, page, -2);
        case 64: case 174: case 201: return mfn_b_GenerateFileTopGridReport(node, page, -2);
        case 67: case 85: case 88: case 175: case 189: case 206:
            return mfn_b_GeneerateFileDailyChartReport(node, page, 0);
        case 65: case 83: case 86: case 89: case 176: case 190:
            return mfn_b_GeneerateFileTopChartReport(node, page, 0);
        case 66: case 84: case 87: case 90: case 177: case 191: case 200:
            return mfn_b_GenerateFileTopGridReport(node, page, 0);
        case 68: return mfn_b_GeneerateFileDailyChartReport(node, page, 1);
        case 69: return mfn_b_GeneerateFileTopChartReport(node, page, 1);
        case 70: return mfn_b_GenerateFileTopGridReport(node, page, 1);
        case 71: return mfn_b_GeneerateFileDailyChartReport(node, page, 2);
        case 72: return mfn_b_GeneerateFileTopChartReport(node, page, 2);
        case 73: return mfn_b_GenerateFileTopGridReport(node, page, 2);
        case 74: return mfn_b_GeneerateFileDailyChartReport(node, page, 3);
        case 75: return mfn_b_GeneerateFileTopChartReport(node, page, 3);
        case 76: return mfn_b_GenerateFileTopGridReport(node, page, 3);
        case 77: return mfn_b_GeneerateFileDailyChartReport(node, page, 4);
        case 78: return mfn_b_GeneerateFileTopChartReport(node, page, 4);
        case 79: return mfn_b_GenerateFileTopGridReport(node, page, 4);
        case 214: return mfn_b_GeneerateFileDailyChartReport(node, page, 5);
        case 215: return mfn_b_GeneerateFileTopChartReport(node, page, 5);
        case 216: return mfn_b_GenerateFileTopGridReport(node, page, 5);
        case 97: return mfn_b_GeneratePathReport(node, page);
        case 107: return mfn_b_GenerateSearchPhraseReport(node, page);
        case 127: case 130: case 131: case 132: return mfn_b_GenerateErrorGridReport(node, page);
        case 143: case 145: case 147: return mfn_b_GenerateAdvertTopGridReport(node, page);
        case 144: case 146: return mfn_b_GenerateAdvertTopCharteport(node, page);
        case 148: return mfn_b_GenerateStolenObjectReport(node, page);
        case 149: return mfn_b_GenerateStolenObjectGridReport(node, page);
        case 150: case 151: case 152: case 153: case 154: case 155: return mfn_b_GenerateIPReport(node, page);
        case 157: case 158: return mfn_b_GenerateIPTypeReport(node, page);
        case 156: return mfn_b_GenerateMostRecentServerAttackStaticReport(node, page);
        case 202: return mfn_b_GeneratePhraseReport(node, page);
        case 212: case 213: return mfn_b_GenerateByNumberOfVisitsReport(node, page);
        default: break;
    }
    // Map and vector reports (directories, browsers, referrers, errors ...).
    if (mfn_b_GenerateSectionTemplateReport(node, page)) return true;
    return mfn_b_SkipReport(node);
}
