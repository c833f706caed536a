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
// Each report id goes to its writer (mfn_b_DispatchLeaf); an id without one
// is skipped with an error line and still counted.
//
// Files: ReportGenerator.cpp (driver, periods), ReportGeneratorFiles.cpp (file
// maps, send source), ReportGeneratorWalk.cpp
// (pages, tree walk, dispatch), NeedExport.cpp (need-export rules).
//
// The pages of a period are written as tasks on a thread pool of the run
// (ReportPageTasks.cpp): each task writes one page (with its tracked-file
// pages) through a worker generator of its own, whose files, progress and
// failure reason are taken back in page order, so that the pages, the
// written-files map and the failure named do not depend on the thread
// count. With one worker thread (KRVX_THREADS=1) the pages are written in
// order on the calling thread.
//
// Not thread-safe: one generator per profile run, used on the analysis
// thread only; the senders read it afterwards on the same thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <unordered_set>

#include "charts/ChartGenerator.h"
#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"
#include "foundation/NoFollow.h"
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
class CTaskPool;
class CWebBaseStatData;
class CWebReportData;
struct CTrackedFileArrayItem;
struct CReportStamp;

// Day index -> full paths (written files or report files found on disk).
using CDayIdxFileMap = khash_map<int32_t, kvector<std::string>>;

// What a report, or a section of it, says when there is nothing to show.
inline constexpr const char* kNoInformationText = "The analyzed log files do not contain any information.";
// What the stolen-object sections say when the project has no site address.
inline constexpr const char* kNoSiteAddressText =
    "The site address of the project is not set, so no hit can be counted as a stolen object.";

// The counter a time-distribution chart shows; the weekly and hourly charts
// take hits to page views only.
enum EReportCounter : int {
    COUNTER_HITS = 0,
    COUNTER_VISITS = 1,
    COUNTER_BANDWIDTH = 2,
    COUNTER_PAGEVIEWS = 3,
    COUNTER_PAGETIME = 4,  // average time taken per page
    COUNTER_STAYLENGTH = 5,
    COUNTER_UNIQUEVISITORS = 6,
    COUNTER_PAGEVIEWSPERVISIT = 7,
    COUNTER_STAYLENGTHPERVISIT = 8,
    COUNTER_BOUNCERATE = 9,
};

// The pages a file report shows, by the file type of each page (the
// configured file types are 1 to 5).
enum EReportFileKind : int {
    FILEKIND_ALL = -2,  // every URL
    FILEKIND_PAGE = 0,
    FILEKIND_DOWNLOAD = 1,
    FILEKIND_IMAGE = 2,
    FILEKIND_VIDEO = 3,
    FILEKIND_AUDIO = 4,
    FILEKIND_FLASH = 5,
};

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
    // The template the pages and pieces are written with (not owned); gives
    // the chart and grid generators held now its chart font and row classes.
    // A run sets the profile's own; tests of single writers call it.
    void mfn_v_SetTemplate(CReportTemplate* tmpl);
    CGridGenerator* mfn_p_GetGridGenerator() const { return m_pGridGenerator; }
    CChartGenerator* mfn_p_GetChartGenerator() const { return m_pChartGenerator; }

    // ---- The run ----

    // Writes every period that needs it; a run without a grid generator
    // gets the HTML grid. When the analysis touched no day, no period is
    // incomplete and the profile's report stamp (ReportStamp.h) matches,
    // nothing is written: the report on disk is the one this run would
    // write. A complete local run leaves a new stamp. Commits the database's changes (report folders,
    // period cache; the touched days count as reported unless the run was
    // stopped; CKFatalException when that fails). True also after a stop
    // request.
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
    // Makes the output root as given (it may be a link), holds it for the
    // rest of the run (NoFollow.h: pages, charts and copies below it are
    // reached from its descriptor), and makes folder below it part by part,
    // never through a link; throws CKException naming the folder that cannot
    // be made or is a link.
    void mfn_v_MakeReportFolder(const std::string& folder) const;
    // Copies the template's copy files into folder (ending with "/") as new
    // report files (mfn_b_CreateReportFile), replacing what has their names.
    // False (error line) without a template; throws CKException when a
    // file cannot be copied.
    bool mfn_b_CopyTemplateFiles(const std::string& folder);

    // ---- Files ----

    // Records path under the current day index (CChartOwner too).
    void mfn_v_AddReportFile(const std::string& path) override;
    // Opens path for writing ("wb") as file. A writable plain file with one
    // link already there is removed first, so that the file system does not
    // write back the truncated old contents at the close. False when the
    // open fails (logged as CKFile::mfn_b_Open logs).
    bool mfn_b_CreateReportFile(CKFile& file, const std::string& path) const;
    // Deletes every recorded file; failures are ignored. Removes the
    // private output root of a non-local run with everything in it.
    void mfn_v_DeleteAllReportFiles();
    // Hands the private output root of a non-local run to the caller: it is
    // no longer removed by this object. "" for a local run.
    std::string mfn_s_ReleasePrivateRoot() { return std::exchange(m_sPrivateRoot, std::string()); }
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

    // Tree walk: pages of node's subtree, named first, then written as
    // tasks (see the top). False (error line) when a page or page piece
    // fails: the first such page in walk order gives the failure reason,
    // and pages not started by then are not written; exceptions are caught
    // and logged.
    bool mfn_b_GenerateReport(CReportOption& node, CProgressCallbackData& progress);
    // Dispatch of node into the open page; false as the walk.
    bool mfn_b_GenerateReport(CReportOption& node, CProgressCallbackData& progress, CKFile& page);
    // One section of one tracked file (ReportTrackedFile.cpp): the report of
    // option about file, by id (138-142, 159-163; 159 only while the file's
    // query map holds fewer than 5000 entries; any other id nothing).
    // Always true.
    bool mfn_b_GenerateTrackedFileReport(CReportOption& option, CKFile& page, const CTrackedFileArrayItem& file);

    // ---- Report writers ----
    // Each writes the body of one report into the open page (the tree walk
    // writes the section pieces around it). Their results are not looked at
    // by the dispatch; their own failures stay inside them (error lines).

    // Summary (ReportSummary.cpp).
    bool mfn_b_GenerateSummaryStaticReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateActivitySummaryReport(CReportOption& option, CKFile& page);
    // Time-distribution charts (ReportTimeCharts.cpp); counter is an
    // EReportCounter (the weekly and hourly charts: hits to page views).
    bool mfn_b_GenerateDailyChartReport(CReportOption& option, CKFile& page, int counter);
    bool mfn_b_GenerateMonthlyChartReport(CReportOption& option, CKFile& page, int counter);
    bool mfn_b_GenerateWeeklyChartReport(CReportOption& option, CKFile& page, int counter);
    bool mfn_b_GenerateHourlyChartReport(CReportOption& option, CKFile& page, int counter);
    // Months of data's period from its first to its last month inclusive
    // (1 to 10000), with the first month's year and month (1-12).
    static int32_t mfn_i_GetPeriodMonths(const CWebReportData& data, int32_t& firstYear, int32_t& firstMonth);
    // Period activity grids (ReportActivityGrids.cpp).
    bool mfn_b_GenerateDailyActivityReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateMonthlyGridReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateWeeklyGridReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateHourlyGridReport(CReportOption& option, CKFile& page);

    // Section templates for maps and vectors (ReportSectionDispatch.cpp):
    // writes the reports served by the top chart, daily chart and top grid
    // templates. False when id is not one of them (nothing written).
    bool mfn_b_GenerateSectionTemplateReport(CReportOption& option, CKFile& page);

    // Visitors and paths (ReportVisitors.cpp). Both true; the path report
    // writes nothing (error line) when no path has a count. The visitor
    // tables cache each listed visitor's range and department lookups in
    // its record.
    bool mfn_b_GenerateVisitorTopGridReport(CReportOption& option, CKFile& page);
    bool mfn_b_GeneratePathReport(CReportOption& option, CKFile& page);
    // Appends to out the numbered pages of the path from the first page of
    // the visit down to item ("1.&nbsp;" page, "<br />\n&nbsp;" between
    // entries), each with its cached title when the profile gets page titles
    // and as a link when "displayfileaslink" is set; all text escaped. At
    // the root counter becomes 0 and out empty; afterwards counter is the
    // number of pages. Always true.
    bool mfn_b_GenerateLinkList(const class CWebVisitPathItem& item, int& counter, std::string& out);
    // Stolen objects and file charts (ReportFileCharts.cpp); fileKind is an
    // EReportFileKind. The charts are false (error line,
    // no chart) for a sort field they do not draw, else true; the stolen-
    // object table is always true.
    bool mfn_b_GeneerateFileTopChartReport(CReportOption& option, CKFile& page, int fileKind);
    bool mfn_b_GeneerateFileDailyChartReport(CReportOption& option, CKFile& page, int fileKind);
    bool mfn_b_GenerateStolenObjectReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateStolenObjectGridReport(CReportOption& option, CKFile& page);
    // File top grids (ReportFileGrids.cpp). Always true; nothing is written
    // when no item of the file kind has a value for the sort field.
    bool mfn_b_GenerateFileTopGridReport(CReportOption& option, CKFile& page, int fileKind);
    // The period's URLs of fileKind by field, the first rows of them, as
    // fn_v_GetSortedItemArrayBySortField gives them (ReportFileGrids.cpp).
    // A page worker keeps the longest view asked for, for the page's other
    // reports of the same order: a table, its chart and its daily chart
    // walk a long map once.
    void mfn_v_GetRankedURLs(int32_t fileKind, int32_t field, int32_t rows,
                             kvector<kfixed_stringmap<class CWebFileStatData>::CAssoc*>& out);
    // Makes this generator keep its URL views (a page worker, which writes
    // one page of a period that nothing changes meanwhile).
    void mfn_v_KeepRankedURLs();
    // Regions (ReportRegions.cpp), ids 56 to 61: a chart when the node's
    // presentation is not a table. True when written or when the period
    // holds no record of the country (error line); false (error line,
    // nothing written) for a table of an id other than 57, 59 and 61.
    bool mfn_b_GenerateRegionReport(CReportOption& option, CKFile& page);

    // Error grids (ReportErrorGrids.cpp), ids 127 (404), 130 (other 4xx),
    // 131 (5xx), 132 (Windows errors): one row per (error, target URL,
    // referrer), most hits first, no summary rows. Always true; nothing is
    // written when no row is listed.
    bool mfn_b_GenerateErrorGridReport(CReportOption& option, CKFile& page);
    // Visit length (51 chart, 52 table), number of visits (212, 213) and
    // depth (47, 48) (ReportVisitLength.cpp): a bar chart or a table of the
    // fixed classes, shares of the period's visits (unique visitors for the
    // number of visits; 0 when that total is 0). True, also for another id
    // (nothing written); the number of visits is false (error line, nothing
    // written) when the period has no visits-per-visitor histogram.
    bool mfn_b_GenerateStayLengthReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateByNumberOfVisitsReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateDepthOfVisitReport(CReportOption& option, CKFile& page);
    // Phrases by search engine, id 107 (ReportSearchPhrase.cpp): a caption
    // row per engine, its phrases below, linked to the same search on the
    // well-known engines (phrase percent-encoded). Always true.
    bool mfn_b_GenerateSearchPhraseReport(CReportOption& option, CKFile& page);
    // IP classes, ids 150-155 (ReportIPClass.cpp): the class map follows
    // from the id; a bar chart unless the presentation is a table. True when
    // written; false (error line, nothing written) when the output asked
    // for does not fit the id and there is a row to write.
    bool mfn_b_GenerateIPReport(CReportOption& option, CKFile& page);
    // IP types, ids 157 (pie) and 158 (table): IPv4 and IPv6 clients' hits,
    // visits, page views and bandwidth (6to4 counts as IPv6). Always true.
    bool mfn_b_GenerateIPTypeReport(CReportOption& option, CKFile& page);
    // Advertising (ReportAdvert.cpp): tables 143, 145, 147 and charts 144,
    // 146, sorted by views (sort field 13) or clicks (14). False (error
    // line, nothing written) for another id or sort field; the table writes
    // nothing (error line, true) without advertisements.
    bool mfn_b_GenerateAdvertTopGridReport(CReportOption& option, CKFile& page);
    bool mfn_b_GenerateAdvertTopCharteport(CReportOption& option, CKFile& page);
    // Tracked-file sections (ReportTrackedFile.cpp, ReportTrackedFilePath.cpp),
    // dispatched by mfn_b_GenerateTrackedFileReport. REQUIRES: file.record
    // is set. Quotients with a divisor of 0 or less show 0. General
    // statistics is false (error line) without a template or when a table
    // piece fails; the others are always true and write nothing when there
    // is nothing to list.
    bool mfn_b_GenerateTrackedFileGeneralStaticReport(CReportOption& option, CKFile& page,
                                                      const CTrackedFileArrayItem& file);
    // Daily activity of the file, one column or row per calendar day of the
    // period (days without a record count 0); the period is only read.
    bool mfn_b_GenerateDailyActivityTrackedFileReport(CReportOption& option, CKFile& page,
                                                      const CTrackedFileArrayItem& file);
    bool mfn_b_GenerateDailyActivityTrackedFileStaticReport(CReportOption& option, CKFile& page,
                                                            const CTrackedFileArrayItem& file);
    // 141 and 142 (referrers), 159 (query strings) over items.
    bool mfn_b_GenerateTrackedFileTopListReport(CReportOption& option, CKFile& page,
                                                kfixed_stringmap<CWebBaseStatData>& items,
                                                const CTrackedFileArrayItem& file);
    bool mfn_b_GenerateTrackedFileParameterReport(CReportOption& option, CKFile& page,
                                                  const CTrackedFileArrayItem& file);
    // 161 previous and 162 next pages, 163 paths through the file, from the
    // period's visit-path tree.
    bool mfn_b_GenerateTopTrackedFileEntryExitPageStaticReport(CReportOption& option, CKFile& page,
                                                                const CTrackedFileArrayItem& file);
    bool mfn_b_GenerateTrackedFilePathReport(CReportOption& option, CKFile& page, const CTrackedFileArrayItem& file);

    // Server attacks (ReportServerAttack.cpp).
    bool mfn_b_GenerateMostRecentServerAttackStaticReport(CReportOption& option, CKFile& page);
    // Authenticated users, searched files with phrases (ReportAuthUser.cpp).
    bool mfn_b_GenerateAuthUserReport(CReportOption& option, CKFile& page);
    bool mfn_b_GeneratePhraseReport(CReportOption& option, CKFile& page);
    // The project's home page text, which the map tables put before a
    // directory or tracked-file key to link it (ReportAuthUser.cpp).
    std::string mfn_s_GetHomePage() const;

    // Navigation (ReportMenu.cpp, ReportNoScriptMenu.cpp): "menu.js", the
    // default (frameset) page and the left menu page of the current report
    // folder, and the same menu as HTML tables for the "noscriptmenu" macro.
    // The links use the page files the tree walk set on the nodes: call them
    // after the walk of the current period. Frame: "basefrm" for index 0,
    // else "basefrm2". Menu texts are HTML text (the tree script of the
    // template shows them as such): titles through fn_s_GetTitleHtml,
    // tracked-file names and titles escaped. Links are plain page paths;
    // the menu without script escapes them for its attributes, and menu.js
    // escapes every text and link for a JavaScript string literal.

    // One menu link: page, with "#" anchor when anchor is not empty.
    struct CMenuEntry {
        std::string m_sText;  // tracked file with a title: "title (name)"
        std::string m_sPage;
        std::string m_sAnchor;
        bool m_bTrackedFile = false;
        bool m_bLast = false;  // no shown entry follows in its folder
    };
    // One folder: "p<m_iNumber>"; link "" for none.
    struct CMenuFolder {
        int32_t m_iNumber = 0;  // position among root's children; 100 + kind for sub-report groups
        std::string m_sText;
        std::string m_sLink;
        bool m_bFirst = false;  // no shown folder before / after it
        bool m_bLast = false;
        kvector<CMenuEntry> m_vEntries;
    };
    using CReportFolderRecord = khash_map<int32_t, std::string>;

    // Current report folder + default page name.
    std::string mfn_s_GetCurIndexFilePath() const;
    // Writes "menu.js" (CR LF lines) into the current report folder, with
    // the sub-report folders of the statistics manager's record when
    // withSub. False (error line) when the file cannot be opened or the
    // tree cannot be walked (the file stays as far as written).
    bool mfn_b_GenerateMenuJavaScriptFile(CReportOption& root, bool withSub);
    // Appends the sub-report folders of record to the open "menu.js".
    bool mfn_b_GenerateSubReportMenu(CKFile& file, const CReportFolderRecord& record);
    // Write the template's index / left menu piece with its macros expanded.
    // False (error line) without a template or when the expansion fails
    // (the file stays empty). Throw CKException (serious-error line
    // "Failed in creating <path>") when the file cannot be created. A
    // template without a left menu page: logged, nothing written, true.
    bool mfn_b_GenerateIndexHtmlFile(CReportOption& root);
    bool mfn_b_GenerateLeftHtmFile(CReportOption& root);
    // The menu without script; "" (error line) when the tree cannot be
    // walked. withSub adds the sub-report groups of the record.
    std::string mfn_s_GenerateNoScriptMenu(CReportOption& root, bool withSub);
    // The sub-report group rows of record; "" when no group is shown.
    std::string mfn_s_GenerateSubNoScriptReportMenu(const CReportFolderRecord& record);
    // Shown = needs export, and for id 133 the period has tracked files.
    // True when none of parent's children at 0..n-1 / after i is shown.
    bool mfn_b_IsFirstChildReport(CReportOption& parent, int32_t n);
    bool mfn_b_IsLastChildReport(CReportOption& parent, int32_t i);
    // The menu model both menus draw: the shown top-level folders of root
    // with their entries. False (error line) when a child cannot be
    // resolved; folders then holds what was built.
    bool mfn_b_BuildMenuFolders(CReportOption& root, kvector<CMenuFolder>& folders);
    // The shown sub-report groups of record (daily, monthly, weekly, yearly),
    // day indexes ascending. Invalid keys are logged and left out.
    kvector<CMenuFolder> mfn_x_BuildSubReportFolders(const CReportFolderRecord& record);
    // Appends one entry per tracked file of the period ("track%03d.html").
    void mfn_v_AddTrackedFileEntries(kvector<CMenuEntry>& entries);
    // Writes piece with root's macros expanded into path (see above).
    bool mfn_b_WriteTemplatePage(CReportOption& root, const std::string& path, const std::string& piece);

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
    // The URL views kept (mfn_v_KeepRankedURLs); none by default.
    std::shared_ptr<struct CRankedURLViews> m_pRankedURLs;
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
    // A period with fewer hits writes its pages on the calling thread
    // (tests set 0 to have every period's pages on the pool).
    int64_t m_i64PagePoolMinHits = kPagePoolMinHits;
    static constexpr int64_t kPagePoolMinHits = 500000;

private:
    class CFolderContext;
    // Waits for the charts handed to the chart generator; each failure is
    // reported (serious error: the file and the reason). False when any.
    bool mfn_b_FinishCharts();
    // True when the stamp at stampPath records the report current would
    // write and its main report's files are all still there.
    bool mfn_b_IsReportUpToDate(const CReportStamp& current, const std::string& stampPath) const;
    // Adds the main report's written files to stamp; false when there are
    // none or one cannot be recorded.
    bool mfn_b_StampMainReport(CReportStamp& stamp) const;

    bool mfn_b_CompileFolderText(const std::string& text, std::string& result, bool replaceNames) const;
    // Output root of this run; throws CKException when it cannot be made.
    void mfn_v_MakeOutputRoot();
    // Makes the profile's language current; one that cannot be loaded is
    // said (unless it is English) and the texts' English originals are used.
    void mfn_v_SelectLanguage();
    // True when the default page of dayIdx exists and the period is in the
    // record of generated reports.
    bool mfn_b_IsPeriodComplete(int32_t dayIdx) const;
    // Walk helpers (ReportGeneratorWalk.cpp).
    bool mfn_b_WritePiece(EPagePiece piece, CReportOption& node, CKFile& page);
    // Appends the page nodes of node's subtree in walk order.
    void mfn_v_CollectPages(CReportOption& node, kvector<CReportOption*>& pages) const;
    // Sets the page file name of a page node.
    void mfn_v_NamePage(CReportOption& node) const;
    // Writes pages as tasks on the page pool (ReportPageTasks.cpp).
    bool mfn_b_WritePages(const kvector<CReportOption*>& pages, CProgressCallbackData& progress);
    // Gives worker the period state of this generator, a grid of its own and
    // chart (a recorder of this generator's chart generator, or null).
    void mfn_v_PreparePageWorker(CReportGenerator& worker, CChartGenerator* chart) const;
    // Writes the page of a named page node.
    bool mfn_b_WritePage(CReportOption& node, CProgressCallbackData& progress);
    bool mfn_b_WriteTrackedFilePages(CReportOption& node, CProgressCallbackData& progress);
    bool mfn_b_WriteTrackedFileSections(CReportOption& node, CKFile& page, CProgressCallbackData& progress);
    bool mfn_b_WriteTrackedFileChildren(CReportOption& copy, CKFile& page, int32_t entry);
    bool mfn_b_WriteChildSection(CReportOption& child, CKFile& page, CProgressCallbackData& progress);
    // A section whose reports wrote nothing since sectionStart (a position
    // of the page) gets a table saying so, instead of an empty frame.
    bool mfn_b_WriteNoInformationIfEmpty(CReportOption& node, CKFile& page, long sectionStart);
    bool mfn_b_DispatchLeaf(CReportOption& node, CKFile& page);

    CProjectData& m_rProject;
    CProfileData& m_rProfile;
    CChartGenerator* m_pChartGenerator = nullptr;  // owned
    CGridGenerator* m_pGridGenerator = nullptr;    // owned
    CPageMacroExpander m_xMacro;
    std::string m_sOutputRoot;     // ends with "/"
    std::string m_sPrivateRoot;    // mkdtemp folder of a non-local run; "" none
    mutable CHeldFolder m_xHeldRoot;  // m_sOutputRoot, once made
    CDayIdxFileMap m_mapWrittenFiles;
    CDayIdxFileMap m_mapReportFiles;
    // The page tasks' pool, made at the first period with pages; no threads
    // for a one-thread run.
    std::unique_ptr<CTaskPool> m_pPagePool;
};
