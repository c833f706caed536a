// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the driver of one report run. It turns a profile's
// statistics database into a folder of HTML report pages: it picks the
// output root, loads the profile's template, works out which periods (day
// indexes) to write, and for each of them, newest first and the main report
// (index 0) last, loads the period's statistics, makes its folder, copies
// the template's files, marks the reports that have data (need-export
// rules), walks the report tree writing pages and sections and hands each
// report to its writer. Every file it or a writer opens is recorded in the
// written-files map; after the run the report-files map lists what lies on
// disk for every period ever written, for the senders.
//
// It is the owner its grid (CGridOwner) and chart generator (CChartOwner)
// write through, and the source the senders read (CReportSendSource).
// Report bodies are not here: ids without a writer are skipped with an
// error line.
//
// Files: ReportGenerator.cpp (driver, periods), ReportGeneratorFiles.cpp (file
// maps, send source), ReportGeneratorWalk.cpp
// (pages, tree walk, dispatch), NeedExport.cpp (need-export rules).
//
// Not thread-safe: one generator per profile run, used on the analysis
// thread only; the senders read it afterwards on the same thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "charts/ChartGenerator.h"
#include "foundation/KContainers.h"
#include "report/EmailReportSender.h"
#include "report/GridGenerator.h"
#include "report/PageMacro.h"

class CKFile;
class CProfileData;
class CProgressCallbackData;
class CProjectData;
class CReportOption;
class CReportTemplate;
class CStatDataManager;
class CWebReportData;

// Day index -> full paths (written files or report files found on disk).
using CDayIdxFileMap = khash_map<int32_t, kvector<std::string>>;

class CReportGenerator : public CGridOwner, public CChartOwner, public CReportSendSource {
public:
    // project and profile are the run's (the statistics manager's) and must
    // outlive the generator. No grid or chart generator yet.
    CReportGenerator(CProjectData& project, CProfileData& profile);
    // Deletes the chart and grid generators; removes the private output
    // folder of a run whose profile keeps no local report.
    ~CReportGenerator() override;
    CReportGenerator(const CReportGenerator&) = delete;
    CReportGenerator& operator=(const CReportGenerator&) = delete;

    // ---- Set-up (before mfn_b_GenerateReport) ----

    // Deletes the chart generator held so far, takes ownership of chart
    // (may be null) and makes this generator its owner.
    void mfn_v_SetChartGenerator(CChartGenerator* chart);
    // Takes ownership of grid (may be null) and makes this generator its
    // owner.
    void mfn_v_SetGridGenerator(CGridGenerator* grid);
    CGridGenerator* mfn_p_GetGridGenerator() const { return m_pGridGenerator; }
    CChartGenerator* mfn_p_GetChartGenerator() const { return m_pChartGenerator; }

    // ---- The run ----

    // Writes every period that needs it. True also after a stop request.
    // False after an error line when a period's statistics cannot be loaded,
    // a tree walk fails or the empty-report page cannot be written.
    // Throws CKException (after its serious-error line) when no template is
    // loaded, the output root cannot be made, a period folder cannot be
    // created or a template file cannot be copied. The event log's indent
    // is restored on every way out.
    bool mfn_b_GenerateReport(CStatDataManager& manager, CProgressCallbackData& progress);
    // Writes one period; true when written, skipped (no hits) or stopped.
    bool mfn_b_GenerateReportByDayIdx(int32_t dayIdx, CProgressCallbackData& progress);
    // Writes the message page of a database without data as index 0.
    bool mfn_b_GenerateEmptyReport();
    // The periods to write, ascending (so walked from the end).
    // REQUIRES: the statistics manager is set.
    void mfn_v_GetNeedUpdateReportDayIdxList(kvector<int32_t>& list);
    // Keeps 0 and the periods overlapping the profile's time range.
    void mfn_v_ApplyProfileTimeRange2NeedUpdateReportDayIdx(kvector<int32_t>& list);
    // Copies the template's copy files into folder (ending with "/").
    // False (error line) without a template; throws CKException when a
    // file cannot be copied.
    bool mfn_b_CopyTemplateFiles(const std::string& folder);

    // ---- Files ----

    // Records path under the current day index (CChartOwner too).
    void mfn_v_AddReportFile(const std::string& path) override;
    // Deletes every recorded file; failures are ignored. Removes the
    // private output root of a non-local run with everything in it.
    void mfn_v_DeleteAllReportFiles();
    // Rebuilds the report-files map from the record of generated reports.
    void mfn_v_GenerateAllRptFileNamesArrayMap();
    // The file names (no folder) that belong to a report folder.
    void mfn_v_GetAllReportFileNameMap(std::unordered_set<std::string>& names);
    const CDayIdxFileMap& mfn_x_GetWrittenFiles() const { return m_mapWrittenFiles; }
    const CDayIdxFileMap& mfn_x_GetReportFiles() const { return m_mapReportFiles; }

    // ---- Names and paths of periods ----

    // "" for 0; "daily/d/", "month/m/", "week/(idx-20)/", "year/y/" with sep.
    static std::string mfn_s_GetReportPath(int32_t dayIdx, char sep);
    // Output root + mfn_s_GetReportPath(dayIdx, '/').
    std::string mfn_s_GetReportFolder(int32_t dayIdx) const;
    // "daily/d/<default page>" and so on; "" (error line) for index 0 or an
    // invalid index.
    std::string mfn_s_GetSubReportDefPagePath(int32_t dayIdx) const;
    // Date, month, "yyyy-w" or year of the period; "" (error line) invalid.
    std::string mfn_s_GetDayIdxReportName(int32_t dayIdx) const;
    // "Daily - <name> - " and so on; "" for 0 or an invalid index.
    std::string mfn_s_GetDayIdxTitle(int32_t dayIdx) const;
    // The profile's "defaultpage" "." "extension".
    std::string mfn_s_GetDefaultPageName() const;
    // The page file of the first written page ("defaultcategoryfile").
    std::string mfn_s_GetDefaultCategoryFileName();
    const std::string& mfn_s_GetOutputRoot() const { return m_sOutputRoot; }

    // ---- Pages (ReportGeneratorWalk.cpp) ----

    // Each writes its template piece for node into page; false (error line)
    // without a template or an open page.
    bool mfn_b_NewPage(CReportOption& node, CKFile& page);
    bool mfn_b_EndPage(CReportOption& node, CKFile& page);
    bool mfn_b_NewSection(CReportOption& node, CKFile& page);
    bool mfn_b_EndSection(CReportOption& node, CKFile& page);
    bool mfn_b_BeginGrid(CReportOption& node, CKFile& page) override;
    bool mfn_b_EndGrid(CReportOption& node, CKFile& page) override;
    bool mfn_b_NewChart(CReportOption& node, CKFile& page) override;
    bool mfn_b_ReplacePageMacros(const CReportOption& node, const std::string& text, std::string& result);

    // Tree walk: pages of node's subtree. False (error line) when a page or
    // page piece fails; exceptions are caught and logged.
    bool mfn_b_GenerateReport(CReportOption& node, CProgressCallbackData& progress);
    // Dispatch of node into the open page; false as the walk.
    bool mfn_b_GenerateReport(CReportOption& node, CProgressCallbackData& progress, CKFile& page);
    // One section of one tracked file. No writer yet: an error line, true.
    bool mfn_b_GenerateTrackedFileReport(CReportOption& node, CKFile& page, int32_t trackedFile);

    // ---- Report writers ----
    // Each writes the body of one report into the open page (the tree walk
    // writes the section pieces around it). Their results are not looked at
    // by the dispatch; their own failures stay inside them (error lines).

    // Summary (ReportSummary.cpp).
    bool mfn_b_GenerateSummaryStaticReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateActivitySummaryReport(CReportOption& option, CKFile& page);
    // Time-distribution charts (ReportTimeCharts.cpp); counter is the
    // counter number of the dispatch table (0 hits, 1 visits, 2 bandwidth...).
    bool mfn_b_GenerateDailyChartReport(CReportOption& option, CKFile& page, int counter);
    bool mfn_b_GenerateMonthlyChartReport(CReportOption& option, CKFile& page, int counter);
    bool mfn_b_GenerateWeeklyChartReport(CReportOption& option, CKFile& page, int counter);
    bool mfn_b_GenerateHourlyChartReport(CReportOption& option, CKFile& page, int counter);
    // Period activity grids (ReportActivityGrids.cpp).
    bool mfn_b_GenerateDailyActivityReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateMonthlyGridReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateWeeklyGridReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateHourlyGridReport(CReportOption& option, CKFile& page);

    // Section templates for maps and vectors (ReportSectionDispatch.cpp):
    // writes the reports served by the top chart, daily chart and top grid
    // templates. False when id is not one of them (nothing written).
    bool mfn_b_GenerateSectionTemplateReport(CReportOption& option, CKFile& page);

    // Visitors and paths (ReportVisitors.cpp).
    bool mfn_b_GenerateVisitorTopGridReport(CReportOption& option, CKFile& page);
    bool mfn_b_GeneratePathReport(CReportOption& option, CKFile& page);
    // Stolen objects and file charts (ReportFileCharts.cpp); fileKind -2 all
    // URLs, 0 pages, 1.. the file kinds.
    bool mfn_b_GeneerateFileTopChartReport(CReportOption& option, CKFile& page, int fileKind);
    bool mfn_b_GeneerateFileDailyChartReport(CReportOption& option, CKFile& page, int fileKind);
    bool mfn_b_GenerateStolenObjectReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateStolenObjectGridReport(CReportOption& option, CKFile& page);
    // File top grids (ReportFileGrids.cpp).
    bool mfn_b_GenerateFileTopGridReport(CReportOption& option, CKFile& page, int fileKind);
    // Regions (ReportRegions.cpp).
    bool mfn_b_GenerateRegionReport(CReportOption& option, CKFile& page);

    // Error grids (ReportErrorGrids.cpp).
    bool mfn_b_GenerateErrorGridReport(CReportOption& option, CKFile& page);
    // Visit length, number of visits, depth (ReportVisitLength.cpp).
    bool mfn_b_GenerateStayLengthReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateByNumberOfVisitsReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateDepthOfVisitReport(CReportOption& option, CKFile& page);
    // Phrases by search engine (ReportSearchPhrase.cpp).
    bool mfn_b_GenerateSearchPhraseReport(CReportOption& option, CKFile& page);
    // IP classes (ReportIPClass.cpp).
    bool mfn_b_GenerateIPReport(CReportOption& option, CKFile& page);
    // Advertising (ReportAdvert.cpp).
    bool mfn_b_GenerateAdvertTopGridReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateAdvertTopCharteport(CReportOption& option, CKFile& page);

    // Server attacks (ReportServerAttack.cpp).
    bool mfn_b_GenerateMostRecentServerAttackStaticReport(CReportOption& option, CKFile& page);
    // Authenticated users, searched files with phrases (ReportAuthUser.cpp).
    bool mfn_b_GenerateAuthUserReport(CReportOption& option, CKFile& page);
    bool mfn_b_GeneratePhraseReport(CReportOption& option, CKFile& page);

    // A report id whose writer is missing: recorded in m_viSkippedReportIDs
    // with an error line. Always true.
    bool mfn_b_SkipReport(const CReportOption& option);

    // ---- Need-export rules (NeedExport.cpp) ----

    // Sets the need-export flag of every selected leaf below node from
    // data; sets the spider and stolen-object flags on the way.
    void mfn_v_RefreshNeedExportReportFlags(CReportOption& node, const CWebReportData* data);

    // ---- CReportSendSource ----

    const CProfileData& mfn_x_GetSendProfile() const override { return m_rProfile; }
    kvector<CReportFileEntry> mfn_x_GetSendFiles() const override;
    bool mfn_b_IsDayIdxWritten(int32_t dayIdx) const override;
    bool mfn_b_CompileExportFolder(const std::string& text, std::string& result) const override;
    bool mfn_b_CompileMailText(const std::string& text, std::string& result) const override;

    // ---- Run state read by the writers ----

    CStatDataManager* m_pStatDataManager = nullptr;  // not owned
    CWebReportData* m_pCurReportData = nullptr;      // owned by the manager
    CReportTemplate* m_pTemplate = nullptr;          // owned by the template manager
    std::string m_sSubTitle;
    std::string m_sCurReportFolder;
    int32_t m_iCurDayIdx = 0;
    int32_t m_iGeneratedReportCount = 0;
    int32_t m_iExportReportCount = 0;
    bool m_bSpiderReport = false;
    bool m_bStolenObjectReport = false;
    // Reports dispatched without a writer in this run (ids, in order).
    kvector<int32_t> m_viSkippedReportIDs;

private:
    class CFolderContext;

    bool mfn_b_CompileFolderText(const std::string& text, std::string& result, bool replaceNames) const;
    // Output root of this run; throws CKException when it cannot be made.
    void mfn_v_MakeOutputRoot();
    // True when the default page of dayIdx exists and the period is in the
    // record of generated reports.
    bool mfn_b_IsPeriodComplete(int32_t dayIdx) const;
    // Walk helpers (ReportGeneratorWalk.cpp).
    bool mfn_b_WritePiece(EPagePiece piece, CReportOption& node, CKFile& page);
    bool mfn_b_WritePage(CReportOption& node, CProgressCallbackData& progress);
    bool mfn_b_WriteTrackedFilePages(CReportOption& node, CProgressCallbackData& progress);
    bool mfn_b_WriteTrackedFileSections(CReportOption& node, CKFile& page, CProgressCallbackData& progress);
    bool mfn_b_WriteTrackedFileChildren(CReportOption& copy, CKFile& page, int32_t entry);
    bool mfn_b_WriteChildSection(CReportOption& child, CKFile& page, CProgressCallbackData& progress);
    bool mfn_b_DispatchLeaf(CReportOption& node, CKFile& page);

    CProjectData& m_rProject;
    CProfileData& m_rProfile;
    CChartGenerator* m_pChartGenerator = nullptr;  // owned
    CGridGenerator* m_pGridGenerator = nullptr;    // owned
    CPageMacroExpander m_xMacro;
    std::string m_sOutputRoot;     // ends with "/"
    std::string m_sPrivateRoot;    // mkdtemp folder of a non-local run; "" none
    CDayIdxFileMap m_mapWrittenFiles;
    CDayIdxFileMap m_mapReportFiles;
};
