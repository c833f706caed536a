// Copyright (c) Kurmo Rivex developers.
//
// CDayStatDataLimitSizeProcessor: the size limiter. Before a day is written,
// and before a period's data is trimmed through "tmp.dat", it decides which
// records are kept: it clears every save flag, flags, map by map and report
// by report of the profile's tree, the entries that report can show, applies
// the fixed rules of the maps that have them, and lets parents collect their
// children's flags. Apart from save flags it changes nothing, except that it
// erases the oldest server-attack records.
//
// Every table keeps every entry that one of its reports ranks (a value in
// its sort field): a period's row is the sum of the entry's days, so a day
// that dropped an entry below its cut would leave the row low, and no cut
// made one day at a time can tell which entry a later period will show.
// That holds for the nested rankings too (a page's phrases, the referrers
// of status codes, stolen objects and tracked files, the IP classes, the
// cities, the engines' phrases). The row count times "datasavefactor" is
// left to the page titles, the visit paths and the server attacks.
//
// The steps are public so that one map can be limited on its own; outside a
// pass, mfn_v_BeginPass must have set the report table first.
//
// Thread-safety: none. A pass runs on the analysis thread over maps that
// belong to it, and reads the profile's report tree and the analysis
// options while nobody writes them; it ranks a long URL map on a thread of
// its own meanwhile.
#pragma once

#include <cstdint>

#include "config/ReportCatalogue.h"
#include "foundation/KContainers.h"
#include "statdb/ServerAttackItem.h"
#include "statdb/StatDataType.h"
#include "statdb/StatMaps.h"

class CAnalyzeOption;
class CExDayStatData;
class CProfileData;
class CReportOption;
class CWebVisitPathItem;
struct SFileTypeKind;

class CDayStatDataLimitSizeProcessor {
public:
    // An empty report table; factor 2 and track-file limit 50 (the option
    // defaults) until a pass sets them.
    CDayStatDataLimitSizeProcessor();
    ~CDayStatDataLimitSizeProcessor();
    CDayStatDataLimitSizeProcessor(const CDayStatDataLimitSizeProcessor&) = delete;
    CDayStatDataLimitSizeProcessor& operator=(const CDayStatDataLimitSizeProcessor&) = delete;

    // One complete pass over data with the analysis options of the global
    // data root. Afterwards bit 0 of every record's saveFlag says whether the
    // record is written; the caller writes data. Never throws for data
    // reasons (problems are ERROR lines at debug level 1 or more); the
    // report table points into profile's tree until the next pass.
    void mfn_v_Process(const CProfileData& profile, CExDayStatData& data);
    // The same with the given options ("datasavefactor", "trackfilelimit").
    void mfn_v_Process(const CProfileData& profile, const CAnalyzeOption& options, CExDayStatData& data);
    // The hits of the whole visit-path tree as the last pass found them (0
    // before any pass).
    int64_t mfn_i64_GetPathHits() const { return m_i64PathHits; }

    // ---- Steps of the pass ----

    // Refills the report table from root (depth first, a node before its
    // children; a repeated id keeps the last node) and takes the factor and
    // the track-file limit of options. root must outlive the steps that
    // follow.
    void mfn_v_BeginPass(const CReportOption& root, const CAnalyzeOption& options);
    // The node of report id, or NULL when the tree has none.
    const CReportOption* mfn_p_FindReport(int32_t id) const;
    // N of a report: its row count times "datasavefactor" (64-bit); 0 for a
    // row count of 0 or less.
    int64_t mfn_i64_GetSaveCount(const CReportOption& report) const;
    // N of a report of a table whose rows are summed over days: every
    // ranked entry; 0 for a row count of 0 or less, which shows nothing.
    static int64_t mfn_i64_GetTableSaveCount(const CReportOption& report);
    // True when a report of kind shows a table (mfn_i64_GetTableSaveCount).
    bool mfn_b_ShowsTable(EStatDataType kind) const;
    int32_t mfn_i_GetTrackFileLimit() const { return m_iTrackFileLimit; }

    // URLs of one file type (-2 all types, 0 to 5 pages, downloads, images,
    // video, audio, Flash) for the reports of its kind. Alias records (a
    // default page linked to its directory) are never candidates. Pages
    // among a report's first rows times the factor get kSaveFlagTitle. A
    // report by searched phrase keeps every phrase with hits of every URL.
    void mfn_v_SetWebFileStatDataMapSaveFlagsByFileTypeData(CWebFileStatMap& urls, int32_t fileType);
    // Client hosts for the reports of kind 0.
    void mfn_v_SetCientHostDataMapSaveFlags(CClientHostStatMap& hosts);
    // The referrers of the stolen objects (kind 14): all of them when a
    // report of the kind shows rows.
    void mfn_v_SetFileReferrerDataSaveFlagsByDataType(EStatDataType kind, CFileReferrerStatMap& files);
    // Keeps, when a referring-URL table is shown, the rows that hold what a
    // visit begun before the day or the run gives the URL that brought it
    // (its later pages' hits and bytes, its end) without a visit of the
    // day, which the sort field (visits) alone would drop: every row with
    // visit figures, and every row with figures and no site (a visit
    // carried past midnight names its URL without classifying it).
    void mfn_v_KeepCarriedReferrerRows(CReferrerURLStatMap& urls);
    // Status codes: the first 100 in iteration order always; then per status
    // class (404 / report 127, other 4xx / 130, 5xx / 131) every referrer of
    // the class's URLs; then every code collects.
    void mfn_v_SetWebErrorDataSaveFlags(CErrorStatMap& errors);
    // Windows statuses, by report 126 alone: the codes with hits and all
    // their URLs' referrers; then every code collects.
    void mfn_v_SetWinErrorDataSaveFlags(CErrorStatMap& errors);
    // An IP-class map (kind 30 class B, 29 class C): per report, every
    // record with a value in its sort field (0 to 3). A sort field outside
    // 0 to 3 is one ERROR line for the report and keeps nothing; a sort type
    // other than 1 is one ERROR line and the field still counts.
    void mfn_v_SetIPStatMapSaveFlagsByDataType(EStatDataType kind, CIPClassMap& classes);
    // Every region; every state or province of regions 225 and 44; the
    // cities by reports 60 and 61 as the IP-class step.
    void mfn_v_SetRegionDataSaveFlags(kvector<CRegionData>& regions);
    // By report 107: every phrase of each engine, whatever the report's sort
    // field.
    void mfn_v_SetSearchEnginePhraseSaveFlags(kvector<CSearchEngineStatData>& engines);
    // The nested maps of each tracked file already flagged: referrers (141),
    // visit referrers (142), queries (159), parameters (160), then the
    // values of each flagged parameter (160).
    void mfn_v_SetTrackedFileSubDataSaveFlags(CTrackedFilesStatMap& files);
    // One nested map by one report: every record with visits. Nothing
    // without the report or with a row count of 0 or less.
    // T: CWebBaseStatData or CSplittedParameterStatData.
    template <class T>
    void mfn_v_SetSubMapSaveFlagsByReportID(kfixed_stringmap<T>& map, int32_t reportId);
    // By report 156: when the list holds more than N records, it is put in
    // firstTime order (stable; a list merged from days already is) and all
    // but the last N, the newest, are erased. Without the report, or with N
    // records or fewer, the list stays as it is.
    void mfn_v_LimitServerAttackItems(kvector<CServerAttackItem>& attacks);
    // The class A map: every record flagged, whatever its counters.
    static void mfn_v_SetAllSaveFlags(CIPClassMap& classes);

private:
    // Every step of a pass after the URLs' and before the parents collect.
    void mfn_v_LimitMapsButURLs(CExDayStatData& data);
    // The file-type step for the pass only, or for every pass (null) in one
    // walk of the map. Of the URLs a report ranks, the first rows times the
    // factor are taken without ranking the rest, a tie going to the URL the
    // walk meets first (the nodes' address order when it can).
    void mfn_v_RankURLs(CWebFileStatMap& urls, const SFileTypeKind* only);

    // Rebuilt by every pass; the nodes belong to the profile.
    khash_map<int32_t, const CReportOption*> m_mapReport;
    int32_t m_iDataSaveFactor = 2;
    int64_t m_i64PathHits = 0;
    int32_t m_iTrackFileLimit = 50;
};

// The plain-map step: map ranked by every report of kind (every ranked
// entry; for kind 17, the tracked files, N = "trackfilelimit").
// A sort type other than 1 or a sort field outside 0 to 3 is an ERROR line
// and that report keeps nothing. T: CWebBaseStatData, CUserStatData,
// CReferrerStatData, CReferrerURLStatData, CReferrerSiteStatData,
// CTrackedFilesStatData, CFileReferrerStataData.
template <class T>
void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor& processor, kfixed_stringmap<T>& map,
                                               EStatDataType kind);

// Empties ids, then appends the reports that show kind, in their fixed
// order; kinds 18 to 21 and values outside 0 to 43 give none.
void fn_v_GetReportIDsByStatDataType(EStatDataType kind, kvector<int32_t>& ids);

// True when the counter of field (0 to 3) is 0; for any other field an
// ERROR line and true.
bool fn_b_IsBaseDataZero(const CWebBaseStatData& data, ERptSortFieldType field);

// Flags (bit 0) the first min(count, size) records of a ranked array;
// nothing for a count of 0 or less.
template <class T>
void fn_v_SetTopItemSaveFlags(const kvector<T*>& ranked, int64_t count) {
    const uint64_t n = count <= 0 ? 0 : static_cast<uint64_t>(count);
    for (size_t i = 0; i < ranked.size() && i < n; ++i) ranked[i]->SetSaveFlag(kSaveFlagSave);
}
