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
#include "foundation/CaughtException.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "foundation/Progress.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplate.h"
#include "statdb/WebReportData.h"

namespace {

// Ids that write nothing and count as generated.
// clang-format off
constexpr int32_t kSilentReportIDs[] = {
    RPTID_UNNAMED_2, RPTID_UNNAMED_3, RPTID_UNNAMED_6, RPTID_UNNAMED_11, RPTID_UNNAMED_19, RPTID_UNNAMED_20,
    RPTID_UNNAMED_21, RPTID_UNNAMED_25, RPTID_UNNAMED_26, RPTID_UNNAMED_29, RPTID_UNNAMED_30,
    RPTID_UNNAMED_31, RPTID_UNNAMED_35, RPTID_UNNAMED_36, RPTID_UNNAMED_39, RPTID_UNNAMED_40,
    RPTID_UNNAMED_41,
};
// clang-format on

const char* const kCatchText = "Exception is catched in genrating report function";

// ftell counts bytes still in the stream's buffer, so a change shows that something was written
// without a flush. The -1 for a page without a stream switches off the test in
// mfn_b_WriteNoInformationIfEmpty.
long fn_l_Tell(const CKFile& page) { return page.m_pStream ? std::ftell(page.m_pStream) : -1; }

}  // namespace

// ---- Page pieces ----

bool CReportGenerator::mfn_b_WritePiece(EPagePiece piece, CReportOption& node, CKFile& page) {
    // All page, section, grid and chart pieces pass through here, so a missing template fails the
    // first piece of a page and the page is given up.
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
    // The flush pushes buffered bytes out so that a full disk shows now, and ferror still
    // remembers a failed write from earlier in the page. errno was cleared above so that no old
    // code is logged; when it is still 0, EIO stands in.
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

// Only reads m_sFileName, so the pages must have been named before. In mode 1 the first exported
// category is itself the page; in the other modes it is the first exported child found below a
// category. An empty text means that nothing is exported.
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
    // Exceptions end here as a logged false, so a caller has just the result to test.
    try {
        // A stop by the user counts as success, here and in the methods below, so that it is not
        // logged as an error.
        if (progress.mfn_b_IsStopped()) return true;
        // These pointers lead into the report tree itself. No child list may grow or shrink until
        // the pages are written, or they would dangle.
        kvector<CReportOption*> pages;
        mfn_v_CollectPages(node, pages);
        // Every page is named before any is written: a page may link the
        // others (the menu without script).
        for (CReportOption* page : pages) mfn_v_NamePage(*page);
        if (mfn_b_WritePages(pages, progress)) return true;
        KLOG_ERROR("");
        return false;
    } catch (...) {
        KLOG_CAUGHT_IN(kCatchText);
        return false;
    }
}

// Goes down in tree order and stops at the first page node on each branch, so nothing below a page
// becomes a page through this walk. A node that is not exported drops its whole subtree.
void CReportGenerator::mfn_v_CollectPages(CReportOption& node, kvector<CReportOption*>& pages) const {
    if (!fn_b_IsReportNeedExport(node)) return;
    // With no tracked files in the data the whole branch is left out, so no page without content
    // is made for it.
    if (node.m_eID == RPTID_TRACKEDFILES && m_pCurReportData && m_pCurReportData->trackedFileArray.empty()) return;
    if (node.mfn_b_IsSubReportKind(m_rProfile.m_iPageBreakMode)) {
        pages.push_back(&node);
        return;
    }
    for (CReportOption& child : node.m_vChildren) mfn_v_CollectPages(child, pages);
}

// In mode 2 each page takes the same default name; otherwise the node builds its own name with the
// profile's extension. mfn_b_WritePage relies on this name being set.
void CReportGenerator::mfn_v_NamePage(CReportOption& node) const {
    if (m_rProfile.m_iPageBreakMode == 2)
        node.m_sFileName = mfn_s_GetDefaultPageName();
    else
        node.mfn_v_SetFileName(m_rProfile.m_sExtension);
}

// Opens the page, writes the children that are exported and closes what it opened in reverse
// order. A failure returns at once and leaves the file without its closing pieces.
bool CReportGenerator::mfn_b_WritePage(CReportOption& node, CProgressCallbackData& progress) {
    const int32_t mode = m_rProfile.m_iPageBreakMode;
    CKFile page;
    // The folder and the name are joined as they are, so m_sCurReportFolder must end with a slash.
    const std::string path = m_sCurReportFolder + node.m_sFileName;
    if (!mfn_b_CreateReportFile(page, path)) {
        KLOG_ERROR("");
        return false;
    }
    // Recorded before the first write, so that mfn_v_DeleteAllReportFiles also removes a page that
    // fails half way.
    mfn_v_AddReportFile(path);
    if (!mfn_b_NewPage(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    // Mode 0 puts one section around all children of the page. In modes 1 and 2 each report gets a
    // section of its own, so none is opened here.
    if (mode == 0 && !mfn_b_NewSection(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    // Taken after the headers, so that any later change of position comes from a child.
    const long sectionStart = fn_l_Tell(page);
    for (CReportOption& child : node.m_vChildren) {
        // Leaves the loop but not the method: a stopped page still gets its footers.
        if (progress.mfn_b_IsStopped()) break;
        if (!fn_b_IsReportNeedExport(child)) continue;
        bool ok = true;
        // In mode 2 the page holds one more level: its children are groups, and the grandchildren
        // are the reports that get sections. The group itself writes nothing.
        if (mode == 2) {
            for (CReportOption& grandChild : child.m_vChildren) {
                if (progress.mfn_b_IsStopped()) break;
                if (!fn_b_IsReportNeedExport(grandChild)) continue;
                // Mode 2 keeps the tracked files inside this page as sections. The other modes
                // give each tracked file a page of its own further down.
                ok = grandChild.m_eID == RPTID_FILE ? mfn_b_WriteTrackedFileSections(grandChild, page, progress)
                                                    : mfn_b_WriteChildSection(grandChild, page, progress);
                // Leaves only the inner loop; ok stays false, and the test after the branches logs
                // it and gives up the page.
                if (!ok) break;
            }
        } else if (child.m_eID == RPTID_FILE) {
            ok = mfn_b_WriteTrackedFilePages(child, progress);
        } else if (mode == 0) {
            // The section is already open in mode 0, so the child goes straight into it.
            ok = mfn_b_GenerateReport(child, progress, page);
        } else {
            ok = mfn_b_WriteChildSection(child, page, progress);
        }
        if (!ok) {
            KLOG_ERROR("");
            return false;
        }
    }
    // Has to run before the section footer, which would move the position and make an empty
    // section look filled.
    if (mode == 0 && !mfn_b_WriteNoInformationIfEmpty(node, page, sectionStart)) return false;
    // The order of the tests is the order of the output: the section footer in mode 0, then the
    // page footer with its flush.
    if ((mode == 0 && !mfn_b_EndSection(node, page)) || !mfn_b_EndPage(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// Wraps one report in a section and fills an empty one with a message row. WritePage uses it in
// modes 1 and 2.
bool CReportGenerator::mfn_b_WriteChildSection(CReportOption& child, CKFile& page, CProgressCallbackData& progress) {
    if (!mfn_b_NewSection(child, page)) {
        KLOG_ERROR("");
        return false;
    }
    // If the position is 2048 here and still 2048 after the report, nothing was written and the
    // message row is added. At 2100 the section is left as it is.
    const long sectionStart = fn_l_Tell(page);
    // The steps depend on their order: the emptiness test needs the report's output before it and
    // the footer after it. A failed step skips the rest.
    if (!mfn_b_GenerateReport(child, progress, page) || !mfn_b_WriteNoInformationIfEmpty(child, page, sectionStart) ||
        !mfn_b_EndSection(child, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// An unknown start, below 0, counts as not empty, so no row is added on a guess.
bool CReportGenerator::mfn_b_WriteNoInformationIfEmpty(CReportOption& node, CKFile& page, long sectionStart) {
    if (sectionStart < 0 || fn_l_Tell(page) != sectionStart) return true;
    if (!mfn_b_BeginGrid(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    auto isStolen = [](const CReportOption& n) {
        return n.m_eID == RPTID_TOPSTOLENOBJECT_BAR || n.m_eID == RPTID_TOPSTOLENOBJECT_TABLE;
    };
    // Looks at the node and its direct children, because the section may belong to a single report
    // (modes 1 and 2) or to the page above several (mode 0).
    const bool stolen = isStolen(node) || std::any_of(node.m_vChildren.begin(), node.m_vChildren.end(), isStolen);
    // A stolen-object section that is empty while the project has no site URL gets a different
    // text; in all other cases the plain one is used.
    const char* text = stolen && m_rProject.m_xSiteInfo.m_vsURL.empty() ? kNoSiteAddressText : kNoInformationText;
    // m_pTemplate can be used without a test, since mfn_b_BeginGrid succeeds only with a template.
    // The row goes between the grid's header and footer, so it needs no table tags of its own.
    std::fprintf(page.m_pStream, "<tr class=\"%s\">\n<td>&nbsp;%s&nbsp;</td>\n</tr>\n",
                 m_pTemplate->m_xTableStyle.m_sEvenRow.c_str(), text);
    if (!mfn_b_EndGrid(node, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// Writes the reports of one tracked file into a page and section the caller has opened. The index
// is not checked: the caller must keep entry from 0 to below the array size, and the current
// report data must be set.
bool CReportGenerator::mfn_b_WriteTrackedFileChildren(CReportOption& copy, CKFile& page, int32_t entry) {
    const CTrackedFileArrayItem& file = m_pCurReportData->trackedFileArray[static_cast<size_t>(entry)];
    for (CReportOption& child : copy.m_vChildren) {
        if (!fn_b_IsReportNeedExport(child)) continue;
        // Set on the caller's copy, so the titles in the profile's tree do not take on the file
        // name.
        child.mfn_v_SetTitleSubject(file.name);
        if (!mfn_b_GenerateTrackedFileReport(child, page, file)) {
            KLOG_ERROR("");
            break;  // ends this file's sections; the page is still finished
        }
    }
    return true;
}

// Makes a separate page for each tracked file, each with its own header, section and footer. A
// failed create or page piece ends the whole run of files, while a failed report ends only that
// file's sections.
bool CReportGenerator::mfn_b_WriteTrackedFilePages(CReportOption& node, CProgressCallbackData& progress) {
    // One copy serves all files, since each round sets the subject again before anything is
    // written.
    CReportOption copy(node);
    const int32_t count = static_cast<int32_t>(m_pCurReportData->trackedFileArray.size());
    // The stop is tested between files only, so a page once begun is finished.
    for (int32_t entry = 0; entry < count && !progress.mfn_b_IsStopped(); ++entry) {
        CKFile page;
        // Entry 0 gives "track000.html" and entry 12 "track012.html"; 1000 gives "track1000.html",
        // as the width is a minimum. The name must keep fitting "track*.html", or the search for
        // report files would miss it.
        const std::string path = m_sCurReportFolder + fn_s_Format("track%03d.html", entry);
        if (!mfn_b_CreateReportFile(page, path)) {
            KLOG_ERROR("");
            return false;
        }
        // Recorded before the header is written, as in mfn_b_WritePage, so that an unfinished file
        // can be cleaned up too.
        mfn_v_AddReportFile(path);
        copy.mfn_v_SetTitleSubject(m_pCurReportData->trackedFileArray[static_cast<size_t>(entry)].name);
        if (!mfn_b_NewPage(copy, page) || !mfn_b_NewSection(copy, page)) {
            KLOG_ERROR("");
            return false;
        }
        // The result is not needed: a failed report has been logged, and the footers below must be
        // written in any case.
        mfn_b_WriteTrackedFileChildren(copy, page, entry);
        if (!mfn_b_EndSection(copy, page) || !mfn_b_EndPage(copy, page)) {
            KLOG_ERROR("");
            return false;
        }
    }
    return true;
}

// The mode 2 counterpart of mfn_b_WriteTrackedFilePages: the same loop, but the files become
// sections of the given page, so no file is created or recorded. An empty array writes nothing and
// counts as success.
bool CReportGenerator::mfn_b_WriteTrackedFileSections(CReportOption& node, CKFile& page,
                                                      CProgressCallbackData& progress) {
    CReportOption copy(node);
    const int32_t count = static_cast<int32_t>(m_pCurReportData->trackedFileArray.size());
    for (int32_t entry = 0; entry < count && !progress.mfn_b_IsStopped(); ++entry) {
        // The subject has to be set before the section header is written, so that the header can
        // show the current file.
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
    // Each level of the recursion has its own catch. An exception in one writer turns into false
    // for its parent, which then stops its remaining children.
    try {
        // A report that is not exported and a stop both give true, so the parent goes on without
        // logging an error.
        if (!fn_b_IsReportNeedExport(node) || progress.mfn_b_IsStopped()) return true;
        // A node with children writes nothing itself and is not counted; only leaves reach a
        // writer.
        if (!node.m_vChildren.empty()) {
            for (CReportOption& child : node.m_vChildren) {
                if (!mfn_b_GenerateReport(child, progress, page)) {
                    KLOG_ERROR("");
                    return false;
                }
            }
            return true;
        }
        // The position is set before the report is written, so it shows the number already done:
        // with a count starting at 0, the third leaf shows 2.
        progress.mfn_v_SetPos(m_iGeneratedReportCount);
        // The title is held as UTF-8 and converted to the ANSI character set for the progress
        // message.
        progress.mfn_v_SetMessage(
            fn_s_Format("Generating Report - %s%s", m_sSubTitle.c_str(),
                        CCharsetUtil::mfn_s_UTF8ToAnsi(node.mfn_s_GetTitle()).c_str()));
        mfn_b_DispatchLeaf(node, page);  // a writer's result is not tested
        // Counts silent, skipped and failed reports too, so the progress moves on past them. Only
        // an exception leaves the count as it was.
        ++m_iGeneratedReportCount;
        return true;
    } catch (...) {
        KLOG_CAUGHT_IN(kCatchText);
        return false;
    }
}

// Keeps the id of a report that no writer took and returns true, so the page goes on without it.
// An id is added again each time it is skipped.
bool CReportGenerator::mfn_b_SkipReport(const CReportOption& option) {
    m_viSkippedReportIDs.push_back(option.m_eID);
    KLOG_ERROR("");
    return true;
}

// Tries in turn the silent ids, the writers chosen by id and the section template; what is left is
// recorded as skipped. The caller does not test the result, so a writer that returns false does
// not stop the page.
bool CReportGenerator::mfn_b_DispatchLeaf(CReportOption& node, CKFile& page) {
    const int32_t id = node.m_eID;
    // Comes before the switch, so an id in the silent list would never reach a case added for it
    // below.
    if (std::find(std::begin(kSilentReportIDs), std::end(kSilentReportIDs), id) != std::end(kSilentReportIDs))
        return true;
    // Many cases share a writer and differ only in the counter or file kind passed along. An id
    // without a case is no error here: it goes on to the section template.
    switch (id) {
        case RPTID_GENERALSTATISTICS: return mfn_b_GenerateSummaryStaticReport(node, page);
        case RPTID_SUMMARY: return mfn_b_GenerateActivitySummaryReport(node, page);
        // Two ids lead to the same daily visits chart. The other daily ids choose their column
        // through the counter argument.
        case RPTID_DAILYVISITS: case RPTID_SEC_VISITS:
            return mfn_b_GenerateDailyChartReport(node, page, COUNTER_VISITS);
        case RPTID_DAILYHITS: return mfn_b_GenerateDailyChartReport(node, page, COUNTER_HITS);
        case RPTID_DAILYSTAYLENGTHPERVISIT:
            return mfn_b_GenerateDailyChartReport(node, page, COUNTER_STAYLENGTHPERVISIT);
        case RPTID_DAILYPAGEVIEWS: return mfn_b_GenerateDailyChartReport(node, page, COUNTER_PAGEVIEWS);
        case RPTID_DAILYPAGEVIEWPERVISIT: return mfn_b_GenerateDailyChartReport(node, page, COUNTER_PAGEVIEWSPERVISIT);
        case RPTID_DAILYBANDWIDTH: return mfn_b_GenerateDailyChartReport(node, page, COUNTER_BANDWIDTH);
        case RPTID_DAILYAVERAGEPAGETIMETAKEN: return mfn_b_GenerateDailyChartReport(node, page, COUNTER_PAGETIME);
        case RPTID_DAILYSTAYLENGTH: return mfn_b_GenerateDailyChartReport(node, page, COUNTER_STAYLENGTH);
        case RPTID_DAILYUNIQUEVISITORS: return mfn_b_GenerateDailyChartReport(node, page, COUNTER_UNIQUEVISITORS);
        case RPTID_DAILYBOUNCERATE: return mfn_b_GenerateDailyChartReport(node, page, COUNTER_BOUNCERATE);
        case RPTID_DAILYACTIVITY: return mfn_b_GenerateDailyActivityReport(node, page);
        // The monthly, weekly and hourly groups follow the daily one: one chart writer per period
        // with a counter, and a separate writer for the activity table, which takes no counter.
        case RPTID_VISITSBYMONTH: return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_VISITS);
        case RPTID_HITSBYMONTH: return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_HITS);
        case RPTID_STAYLENGTHBYMONTH: return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_STAYLENGTH);
        case RPTID_STAYLENGTHPERVISITBYMONTH:
            return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_STAYLENGTHPERVISIT);
        case RPTID_PAGEVIEWSBYMONTH: return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_PAGEVIEWS);
        case RPTID_BANDWIDTHBYMONTH: return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_BANDWIDTH);
        case RPTID_PAGEVIEWPERVISITBYMONTH:
            return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_PAGEVIEWSPERVISIT);
        case RPTID_BOUNCERATEBYMONTH: return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_BOUNCERATE);
        case RPTID_AVERAGEPAGETIMETAKENBYMONTH: return mfn_b_GenerateMonthlyChartReport(node, page, COUNTER_PAGETIME);
        case RPTID_ACTIVITYBYMONTH: return mfn_b_GenerateMonthlyGridReport(node, page);
        case RPTID_HITSBYDAYOFWEEK: return mfn_b_GenerateWeeklyChartReport(node, page, COUNTER_HITS);
        case RPTID_VISITSBYDAYOFWEEK: return mfn_b_GenerateWeeklyChartReport(node, page, COUNTER_VISITS);
        // This id is not in the silent list, unlike many of its unnamed neighbours, so it reaches
        // the weekly page view chart. RPTID_UNNAMED_37 does the same for the hourly one.
        case RPTID_UNNAMED_27: return mfn_b_GenerateWeeklyChartReport(node, page, COUNTER_PAGEVIEWS);
        case RPTID_BANDWIDTHBYDAYOFWEEK: return mfn_b_GenerateWeeklyChartReport(node, page, COUNTER_BANDWIDTH);
        case RPTID_ACTIVITYBYDAYOFWEEK: return mfn_b_GenerateWeeklyGridReport(node, page);
        case RPTID_HITSBYHOUROFDAY: return mfn_b_GenerateHourlyChartReport(node, page, COUNTER_HITS);
        case RPTID_VISITSBYHOUROFDAY: return mfn_b_GenerateHourlyChartReport(node, page, COUNTER_VISITS);
        case RPTID_UNNAMED_37: return mfn_b_GenerateHourlyChartReport(node, page, COUNTER_PAGEVIEWS);
        case RPTID_BANDWIDTHBYHOUROFDAY: return mfn_b_GenerateHourlyChartReport(node, page, COUNTER_BANDWIDTH);
        case RPTID_ACTIVITYBYHOUROFDAY: return mfn_b_GenerateHourlyGridReport(node, page);
        case RPTID_MOSTRECENTVISITS: case RPTID_VISITORSWHOHADTHEMOSTHITS: case RPTID_TOPVISITS:
        case RPTID_VISITORSWHOUSEDTHEMOSTBANDWIDTH: case RPTID_VISITORSWHOSPENTTHEMOSTTIME: case RPTID_TOPSPIDERIP:
            return mfn_b_GenerateVisitorTopGridReport(node, page);
        case RPTID_TOPAUTHENTICATEDUSERS: return mfn_b_GenerateAuthUserReport(node, page);
        // Here the bar and table ids share one writer, which gets no argument to tell them apart
        // besides the node itself.
        case RPTID_DEPTHOFVISITS_BAR: case RPTID_DEPTHOFVISITS_TABLE:
            return mfn_b_GenerateDepthOfVisitReport(node, page);
        case RPTID_STAYLENGTHOFVISITS_BAR: case RPTID_STAYLENGTHOFVISITS_TABLE:
            return mfn_b_GenerateStayLengthReport(node, page);
        case RPTID_MOSTACTIVEUSSTATES_BAR: case RPTID_MOSTACTIVEUSSTATES_TABLE:
        case RPTID_MOSTACTIVECHINAPROVINCES_BAR: case RPTID_MOSTACTIVECHINAPROVINCES_TABLE:
        case RPTID_MOSTACTIVECITIES_BAR: case RPTID_MOSTACTIVECITIES_TABLE:
            return mfn_b_GenerateRegionReport(node, page);
        // The file reports repeat one scheme per file kind: daily ids go to the daily chart, _BAR
        // ids to the top chart and _TABLE ids to the top grid. A new id has to be placed in the
        // group with its own file kind, or it would report on the wrong files.
        case RPTID_DAILYURLACCESS: case RPTID_DAILYTIMETAKENURLS:
            return mfn_b_GeneerateFileDailyChartReport(node, page, FILEKIND_ALL);
        case RPTID_TOPURLACCESS_BAR: case RPTID_TOPTIMETAKENURLS_BAR:
            return mfn_b_GeneerateFileTopChartReport(node, page, FILEKIND_ALL);
        case RPTID_TOPURLACCESS_TABLE: case RPTID_TOPTIMETAKENURLS_TABLE: case RPTID_TOPSEARCHEDFILES:
            return mfn_b_GenerateFileTopGridReport(node, page, FILEKIND_ALL);
        case RPTID_DAILYPAGEACCESS: case RPTID_DAILYENTRYPAGEACCESS: case RPTID_DAILYEXITPAGEACCESS:
        case RPTID_DAILYTIMETAKENPAGES: case RPTID_DAILYSTAYLENGTHPAGES: case RPTID_DAILYBOUNCEPAGES:
            return mfn_b_GeneerateFileDailyChartReport(node, page, FILEKIND_PAGE);
        case RPTID_TOPPAGEACCESS_BAR: case RPTID_TOPBOUNCEPAGES_BAR: case RPTID_TOPENTRYPAGEACCESS_BAR:
        case RPTID_TOPEXITPAGEACCESS_BAR: case RPTID_TOPTIMETAKENPAGES_BAR: case RPTID_TOPSTAYLENGTHPAGES_BAR:
            return mfn_b_GeneerateFileTopChartReport(node, page, FILEKIND_PAGE);
        case RPTID_TOPPAGEACCESS_TABLE: case RPTID_TOPBOUNCEPAGES_TABLE: case RPTID_TOPENTRYPAGEACCESS_TABLE:
        case RPTID_TOPEXITPAGEACCESS_TABLE: case RPTID_TOPTIMETAKENPAGES_TABLE: case RPTID_TOPSTAYLENGTHPAGES_TABLE:
        // Has no _TABLE ending but is a grid over pages, like the ids above it.
        // RPTID_TOPSEARCHEDFILES is the same case for all files.
        case RPTID_TOPPAGESWHICHARENEVERACCESSEDBYSPIDER:
            return mfn_b_GenerateFileTopGridReport(node, page, FILEKIND_PAGE);
        case RPTID_DAILYDOWNLOADEDFILEACCESS: return mfn_b_GeneerateFileDailyChartReport(node, page, FILEKIND_DOWNLOAD);
        case RPTID_TOPDOWNLOADEDFILEACCESS_BAR: return mfn_b_GeneerateFileTopChartReport(node, page, FILEKIND_DOWNLOAD);
        case RPTID_TOPDOWNLOADEDFILEACCESS_TABLE: return mfn_b_GenerateFileTopGridReport(node, page, FILEKIND_DOWNLOAD);
        case RPTID_DAILYIMAGEACCESS: return mfn_b_GeneerateFileDailyChartReport(node, page, FILEKIND_IMAGE);
        case RPTID_TOPIMAGEACCESS_BAR: return mfn_b_GeneerateFileTopChartReport(node, page, FILEKIND_IMAGE);
        case RPTID_TOPIMAGEACCESS_TABLE: return mfn_b_GenerateFileTopGridReport(node, page, FILEKIND_IMAGE);
        case RPTID_DAILYVIDEOFILEACCESS: return mfn_b_GeneerateFileDailyChartReport(node, page, FILEKIND_VIDEO);
        case RPTID_TOPVIDEOFILEACCESS_BAR: return mfn_b_GeneerateFileTopChartReport(node, page, FILEKIND_VIDEO);
        case RPTID_TOPVIDEOFILEACCESS_TABLE: return mfn_b_GenerateFileTopGridReport(node, page, FILEKIND_VIDEO);
        case RPTID_DAILYAUDIOFILEACCESS: return mfn_b_GeneerateFileDailyChartReport(node, page, FILEKIND_AUDIO);
        case RPTID_TOPAUDIOFILEACCESS_BAR: return mfn_b_GeneerateFileTopChartReport(node, page, FILEKIND_AUDIO);
        case RPTID_TOPAUDIOFILEACCESS_TABLE: return mfn_b_GenerateFileTopGridReport(node, page, FILEKIND_AUDIO);
        case RPTID_DAILYFLASHFILEACCESS: return mfn_b_GeneerateFileDailyChartReport(node, page, FILEKIND_FLASH);
        case RPTID_TOPFLASHFILEACCESS_BAR: return mfn_b_GeneerateFileTopChartReport(node, page, FILEKIND_FLASH);
        case RPTID_TOPFLASHFILEACCESS_TABLE: return mfn_b_GenerateFileTopGridReport(node, page, FILEKIND_FLASH);
        case RPTID_TOPPATHTHROUGHACCESS: return mfn_b_GeneratePathReport(node, page);
        case RPTID_PHRASEBYSEARCHENGINES: return mfn_b_GenerateSearchPhraseReport(node, page);
        case RPTID_404PAGENOTFOUNDERRORS: case RPTID_OTHERCLIENTERRORS: case RPTID_SERVERERRORS:
        case RPTID_WINDOWSERRORS_DETAIL: return mfn_b_GenerateErrorGridReport(node, page);
        // The id without an ending goes to the grid writer together with the two table ids; only
        // the _BAR ids get a chart.
        case RPTID_ADVERTISINGVIEWSANDCLICKS: case RPTID_ADVERTISINGVIEWS_TABLE: case RPTID_ADVERTISINGCLICKS_TABLE:
            return mfn_b_GenerateAdvertTopGridReport(node, page);
        case RPTID_ADVERTISINGVIEWS_BAR: case RPTID_ADVERTISINGCLICKS_BAR:
            return mfn_b_GenerateAdvertTopCharteport(node, page);
        // These two ids are also named in mfn_b_WriteNoInformationIfEmpty, which picks its message
        // by them. A further stolen-object id would have to be added in both places.
        case RPTID_TOPSTOLENOBJECT_BAR: return mfn_b_GenerateStolenObjectReport(node, page);
        case RPTID_TOPSTOLENOBJECT_TABLE: return mfn_b_GenerateStolenObjectGridReport(node, page);
        case RPTID_TOPCLASSAIP_BAR: case RPTID_TOPCLASSAIP_TABLE: case RPTID_TOPCLASSBIP_BAR:
        case RPTID_TOPCLASSBIP_TABLE: case RPTID_TOPCLASSCIP_BAR: case RPTID_TOPCLASSCIP_TABLE:
            return mfn_b_GenerateIPReport(node, page);
        case RPTID_TOPIPTYPE_PIE: case RPTID_TOPIPTYPE_TABLE: return mfn_b_GenerateIPTypeReport(node, page);
        case RPTID_MOSTRECENTSERVERATTACK: return mfn_b_GenerateMostRecentServerAttackStaticReport(node, page);
        case RPTID_TOPSEARCHEDFILESANDPHRASE: return mfn_b_GeneratePhraseReport(node, page);
        case RPTID_NUMBEROFVISITS_BAR: case RPTID_NUMBEROFVISITS_TABLE:
            return mfn_b_GenerateByNumberOfVisitsReport(node, page);
        default: break;
    }
    // Map and vector reports (directories, browsers, referrers, errors ...).
    if (mfn_b_GenerateSectionTemplateReport(node, page)) return true;
    // Reached only when the section template writer returns false, so a false from it puts the id
    // on the skipped list.
    return mfn_b_SkipReport(node);
}
