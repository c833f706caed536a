// Copyright (c) Kurmo Rivex developers.
#include "statdb/DayStatDataLimitSizeProcessor.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ReportOption.h"
#include "config/WebLogOption.h"
#include "foundation/EventLog.h"
#include "foundation/TaskPool.h"
#include "foundation/WorkerThreads.h"
#include "statdb/ExDayStatData.h"
#include "statdb/StatMapWalk.h"
#include "statdb/StatSortItem.h"
#include "statdb/WebVisitPathItem.h"

// A file-type pass of the URL map and the kind it ranks for.
struct SFileTypeKind {
    // Compared with the fileType of the URL records, except for kFileTypeUnclassified, which
    // matches a URL of whatever type.
    int32_t fileType;
    EStatDataType kind;
};

namespace {

// clang-format off
constexpr int32_t kReportTopPath          = RPTID_TOPPATHTHROUGHACCESS;
constexpr int32_t kReportSearchEngPhrase  = RPTID_PHRASEBYSEARCHENGINES;
constexpr int32_t kReportWindowsErrors    = RPTID_WINDOWSERRORS;
constexpr int32_t kReportFileReferrers    = RPTID_REFERRERSOFFILE;
constexpr int32_t kReportFileVisitRefs    = RPTID_REFERRERSOFVISITSWHOACCESSEDFILE;
constexpr int32_t kReportServerAttacks    = RPTID_MOSTRECENTSERVERATTACK;
constexpr int32_t kReportTopParameters    = RPTID_TOPPARAMETERS;
constexpr int32_t kReportParameterValues  = RPTID_PARAMETERANALYSIS;
constexpr int32_t kReportCities[]         = {RPTID_MOSTACTIVECITIES_BAR, RPTID_MOSTACTIVECITIES_TABLE};
// In mfn_v_SetWebErrorDataSaveFlags the status codes after the first hundred walked get no save
// flag of their own.
constexpr size_t  kKeptStatusCodes        = 100;
// Only a first reservation for the array of city pointers, not a limit: the array grows when there
// are more cities.
constexpr size_t  kNestedArrayRoom        = 100000;
// A URL map this long is ranked beside the other maps' steps.
constexpr uint32_t kRankURLsBesideFrom    = 65536;
// This and the next are positions in the regions list, not keys. They hold only while the list
// keeps its order, and a list too short for a position just skips it.
constexpr int32_t kRegionUnitedStates     = 225;
constexpr int32_t kRegionChina            = 44;

// The file-type passes.
constexpr SFileTypeKind kFileTypeKinds[] = {
    {0,                     STATTYPE_PAGES},
    {1,                     STATTYPE_DOWNLOADS},
    {2,                     STATTYPE_IMAGES},
    {3,                     STATTYPE_VIDEOFILES},
    {4,                     STATTYPE_AUDIOFILES},
    {5,                     STATTYPE_FLASHFILES},
    {kFileTypeUnclassified, STATTYPE_URLS},
};

// The status classes of the error step.
enum class EStatusClass { eNotFound, eOtherClient, eServer };
// Ties a class of status codes to the report whose row count decides whether the referrers of its
// errors are kept.
struct SStatusClassReport {
    EStatusClass statusClass;
    int32_t reportId;
};
constexpr SStatusClassReport kStatusClassReports[] = {
    {EStatusClass::eNotFound,    127},
    {EStatusClass::eOtherClient, 130},
    {EStatusClass::eServer,      131},
};
// clang-format on

bool fn_b_IsInStatusClass(std::string_view code, EStatusClass statusClass) {
    // Only the first three characters count, so "404" and a longer code such as "404.3" are both
    // not found.
    const bool notFound = code.substr(0, 3) == "404";
    switch (statusClass) {
        case EStatusClass::eNotFound: return notFound;
        // Reading code[0] needs a code that is not empty; the caller passes none shorter than
        // three characters. "403" lands here, while "404" is held back for its own class, so no
        // code is in two classes.
        case EStatusClass::eOtherClient: return code[0] == '4' && !notFound;
        case EStatusClass::eServer: return code[0] == '5';
    }
    return false;
}

// The collectors' topCount for a save count: the sort only matters when
// fewer records than the array holds are kept (none kept: no sort either).
uint64_t fn_u64_TopCount(int64_t saveCount) {
    // A count from mfn_i64_GetTableSaveCount is 0 or INT64_MAX, and both give a top count larger
    // than an array can be, so tables never need the sort. A track file limit of 50 stays 50 and
    // does need it.
    return saveCount <= 0 ? UINT64_MAX : static_cast<uint64_t>(saveCount);
}

// The IP classes' and the cities' rule for one report: every record with a
// value in its sort field. A wrong sort type is one ERROR line and the field
// still counts; a wrong sort field is one ERROR line and keeps nothing.
template <class T>
void fn_v_SetRankedSaveFlags(const kvector<T*>& records, const CReportOption& report) {
    const ERptSortFieldType field = report.m_eSortFieldType;
    // SORTFIELD_HITS to SORTFIELD_PAGEVIEWS is the range that indexes the counters. It is tested
    // here once, so that fn_b_IsBaseDataZero does not log an error for each record.
    const bool knownField = field >= SORTFIELD_HITS && field <= SORTFIELD_PAGEVIEWS;
    if (report.m_iSortType != kSortTypeDescending || !knownField) KLOG_ERROR("");
    // The checks above come first, so a wrong sort field or type is logged even for a report that
    // shows no rows.
    if (!knownField || CDayStatDataLimitSizeProcessor::mfn_i64_GetTableSaveCount(report) == 0) return;
    for (T* record : records) {
        if (!fn_b_IsBaseDataZero(*record, field)) record->SetSaveFlag(kSaveFlagSave);
    }
}

// Flags every referrer of file.
void fn_v_SetReferrerSaveFlags(CFileReferrerStataData& file) {
    // Takes the file by reference and returns nothing, so that it can itself be the callback of a
    // map walk, as it is for the URLs of an error and for the stolen objects.
    fn_v_ForEachStatValue(file.referrers, [](CWebBaseStatData& referrer) { referrer.SetSaveFlag(kSaveFlagSave); });
}

// Flags every referrer of every URL of error record.
void fn_v_SetErrorReferrerSaveFlags(CErrorStatData& error) {
    fn_v_ForEachStatValue(error.urls, fn_v_SetReferrerSaveFlags);
}

// The row count; 0 for a negative one.
int64_t fn_i64_GetRowCount(const CReportOption& report) {
    // The result is 64 bits wide, so multiplying it by the save factor later does not overflow 32
    // bits.
    return std::max<int64_t>(0, report.m_iItemCount);
}

// Calls fn(report) for every report of kind that the table holds, in the
// kind's order; an ERROR line when the kind has no reports.
template <class F>
void fn_v_ForEachReportOfKind(const CDayStatDataLimitSizeProcessor& processor, EStatDataType kind, F&& fn) {
    // A fresh list for each call: two threads may be in here at once during a pass, one for the
    // URLs and one for the other maps.
    kvector<int32_t> ids;
    fn_v_GetReportIDsByStatDataType(kind, ids);
    if (ids.empty()) {
        KLOG_ERROR("");
        return;
    }
    for (int32_t id : ids) {
        // A report that is not in the map is passed over without a message. Only a kind whose id
        // list is empty is logged.
        if (const CReportOption* report = processor.mfn_p_FindReport(id)) fn(*report);
    }
}

// The ranking of the URL walk for the reports of one pass with one order:
// whether they keep every URL ranked and how many first rows they show
// (those whose titles are looked up).
class CPageRankerBase {
public:
    // Field and sort type come from the first report with this order. Later reports join the
    // ranker only when both are equal, so the two can be const.
    CPageRankerBase(int32_t type, const CReportOption& report)
        : fileType(type), field(report.m_eSortFieldType), sortType(report.m_iSortType) {}
    // Virtual because the rankers are owned and deleted through pointers to this base.
    virtual ~CPageRankerBase() = default;
    // False for a URL the order does not rank (no value in its field).
    virtual bool mfn_b_Offer(CWebFileStatData* url) = 0;
    // The first shown URLs offered, first first.
    virtual void mfn_v_Emit(kvector<CWebFileStatData*>& top) = 0;

    const int32_t fileType;  // kFileTypeUnclassified: every type
    const ERptSortFieldType field;
    const int32_t sortType;
    bool keep = false;
    // mfn_v_RankURLs may still raise this while it goes through the reports; the ranking takes its
    // size from it once, at the first offer.
    uint64_t shown = 0;  // REQUIRES: set before the first offer
};

// Fixes the type of the order at compile time behind the virtual interface, so rankers of
// different orders can stand in one list and be fed by the same walk.
template <class ORDER>
class CPageRanker final : public CPageRankerBase {
public:
    CPageRanker(int32_t type, const CReportOption& report, ORDER order)
        : CPageRankerBase(type, report), m_xOrder(order) {}
    bool mfn_b_Offer(CWebFileStatData* url) override {
        // Made this late because shown can grow until the last report has been read. Made in the
        // constructor, the ranking would have the size of the first report only.
        if (!m_pTop) m_pTop = std::make_unique<CTopRanking<ORDER, CWebFileStatData>>(shown, m_xOrder);
        return m_pTop->mfn_b_Offer(url);
    }
    void mfn_v_Emit(kvector<CWebFileStatData*>& top) override {
        // Cleared even when nothing was offered: the caller uses one array for all rankers and
        // would otherwise see the rows of the ranker before.
        top.clear();
        if (m_pTop) m_pTop->mfn_v_Emit(top);
    }

private:
    const ORDER m_xOrder;
    std::unique_ptr<CTopRanking<ORDER, CWebFileStatData>> m_pTop;  // made at the first offer
};

}  // namespace

// clang-format off
void fn_v_GetReportIDsByStatDataType(EStatDataType kind, kvector<int32_t>& ids) {
    // The row is found by position, so the rows must stay in the order of the EStatDataType
    // values, and a new kind needs its row at its own place. Rows left out at the end would be
    // empty lists. The table is built at the first call; the language makes that initialisation
    // safe when the URL thread and the main thread both come here first.
    static const std::vector<int32_t> kReportIDsByKind[STATTYPE_COUNT] = {
        /*  0 */ {RPTID_MOSTRECENTVISITS, RPTID_VISITORSWHOHADTHEMOSTHITS, RPTID_TOPVISITS,
                  RPTID_VISITORSWHOUSEDTHEMOSTBANDWIDTH, RPTID_VISITORSWHOSPENTTHEMOSTTIME,
                  RPTID_STAYLENGTHOFVISITS_BAR, RPTID_STAYLENGTHOFVISITS_TABLE, RPTID_TOPSPIDERIP},
        /*  1 */ {RPTID_TOPPATHTHROUGHACCESS},
        /*  2 */ {RPTID_TOPAUTHENTICATEDUSERS},
        /*  3 */ {RPTID_DAILYURLACCESS, RPTID_TOPURLACCESS_BAR, RPTID_TOPURLACCESS_TABLE, RPTID_DAILYTIMETAKENURLS,
                  RPTID_TOPTIMETAKENURLS_BAR, RPTID_TOPTIMETAKENURLS_TABLE, RPTID_TOPSEARCHEDFILES,
                  RPTID_TOPSEARCHEDFILESANDPHRASE},
        /*  4 */ {RPTID_TOPPAGEACCESS_BAR, RPTID_TOPPAGEACCESS_TABLE, RPTID_DAILYPAGEACCESS,
                  RPTID_DAILYTIMETAKENPAGES, RPTID_TOPTIMETAKENPAGES_BAR, RPTID_TOPTIMETAKENPAGES_TABLE,
                  RPTID_TOPPAGESWHICHARENEVERACCESSEDBYSPIDER, RPTID_TOPBOUNCEPAGES_TABLE, RPTID_TOPBOUNCEPAGES_BAR,
                  RPTID_TOPSTAYLENGTHPAGES_TABLE, RPTID_TOPSTAYLENGTHPAGES_BAR, RPTID_DAILYENTRYPAGEACCESS,
                  RPTID_TOPENTRYPAGEACCESS_BAR, RPTID_TOPENTRYPAGEACCESS_TABLE, RPTID_DAILYEXITPAGEACCESS,
                  RPTID_TOPEXITPAGEACCESS_BAR, RPTID_TOPEXITPAGEACCESS_TABLE},
        /*  5 */ {RPTID_DAILYDOWNLOADEDFILEACCESS, RPTID_TOPDOWNLOADEDFILEACCESS_BAR,
                  RPTID_TOPDOWNLOADEDFILEACCESS_TABLE},
        /*  6 */ {RPTID_DAILYIMAGEACCESS, RPTID_TOPIMAGEACCESS_BAR, RPTID_TOPIMAGEACCESS_TABLE},
        /*  7 */ {RPTID_DAILYAUDIOFILEACCESS, RPTID_TOPAUDIOFILEACCESS_BAR, RPTID_TOPAUDIOFILEACCESS_TABLE},
        /*  8 */ {RPTID_DAILYVIDEOFILEACCESS, RPTID_TOPVIDEOFILEACCESS_BAR, RPTID_TOPVIDEOFILEACCESS_TABLE},
        /*  9 */ {RPTID_DAILYDIRECTORYACCESS, RPTID_TOPDIRECTORYACCESS_BAR, RPTID_TOPDIRECTORYACCESS_TABLE},
        /* 10 */ {RPTID_DAILYFILEEXTENSIONACCESS, RPTID_TOPFILEEXTENSIONACCESS_BAR,
                  RPTID_TOPFILEEXTENSIONACCESS_TABLE},
        /* 11 */ {RPTID_TOPSPIDERS_BAR, RPTID_DAILYSPIDERACTIVITY, RPTID_TOPSPIDERS_TABLE},
        /* 12 */ {RPTID_TOPBROWSERS_PIE, RPTID_DAILYBROWSERS, RPTID_TOPBROWSERS_TABLE},
        /* 13 */ {RPTID_TOPPLATFORMS_PIE, RPTID_DAILYPLATFORMS, RPTID_TOPPLATFORMS_TABLE},
        /* 14 */ {RPTID_TOPSTOLENOBJECT_BAR, RPTID_TOPSTOLENOBJECT_TABLE},
        /* 15 */ {RPTID_DAILYREFERRINGURL, RPTID_TOPREFERRINGURL_BAR, RPTID_TOPREFERRINGURL_TABLE},
        /* 16 */ {RPTID_TOPREFERRINGSITES_TABLE, RPTID_DAILYREFERRINGSITES, RPTID_TOPREFERRINGSITES_BAR},
        /* 17 */ {RPTID_TOPTRACKEDFILESACCESS_BAR, RPTID_DAILYTRACKEDFILESACCESS, RPTID_TOPTRACKEDFILESACCESS_TABLE},
        /* 18 */ {},
        /* 19 */ {},
        /* 20 */ {},
        /* 21 */ {},
        /* 22 */ {RPTID_PARAMETERANALYSIS},
        /* 23 */ {RPTID_MOSTRECENTSERVERATTACK},
        /* 24 */ {RPTID_TOPERRORS_PIE, RPTID_DAILYERRORS, RPTID_TOPERRORS_TABLE, RPTID_404PAGENOTFOUNDERRORS,
                  RPTID_OTHERCLIENTERRORS, RPTID_SERVERERRORS},
        /* 25 */ {RPTID_WINDOWSERRORS, RPTID_WINDOWSERRORS_DETAIL},
        /* 26 */ {RPTID_MOSTACTIVECITIES_BAR, RPTID_MOSTACTIVECITIES_TABLE},
        /* 27 */ {RPTID_TOPSEARCHPHRASES_BAR, RPTID_DAILYSEARCHPHRASES, RPTID_TOPSEARCHPHRASES_TABLE},
        /* 28 */ {RPTID_TOPSEARCHKEYWORDS_BAR, RPTID_DAILYSEARCHKEYWORDS, RPTID_TOPSEARCHKEYWORDS_TABLE},
        /* 29 */ {RPTID_TOPCLASSCIP_BAR, RPTID_TOPCLASSCIP_TABLE},
        /* 30 */ {RPTID_TOPCLASSBIP_BAR, RPTID_TOPCLASSBIP_TABLE},
        /* 31 */ {RPTID_TOPLEVELDOMAINBYVISITS, RPTID_TOPLEVELDOMAIN_BAR, RPTID_TOPLEVELDOMAIN_TABLE},
        /* 32 */ {RPTID_TOPDOMAINNAMES_BAR, RPTID_TOPDOMAINNAMES_TABLE},
        /* 33 */ {RPTID_TOPISP_BAR, RPTID_TOPISP_TABLE},
        /* 34 */ {RPTID_DAILYSERVERS, RPTID_TOPSERVERS_BAR, RPTID_TOPSERVERS_TABLE},
        /* 35 */ {RPTID_DAILYSITES, RPTID_TOPSITES_BAR, RPTID_TOPSITES_TABLE},
        /* 36 */ {RPTID_DAILYIPPORT, RPTID_TOPIPPORT_BAR, RPTID_TOPIPPORT_TABLE},
        /* 37 */ {RPTID_DAILYCOMPUTERS, RPTID_TOPCOMPUTERS_BAR, RPTID_TOPCOMPUTERS_TABLE},
        /* 38 */ {RPTID_DAILYHOST, RPTID_TOPHOST_BAR, RPTID_TOPHOST_TABLE},
        /* 39 */ {RPTID_DAILYDEPT, RPTID_TOPDEPT_BAR, RPTID_TOPDEPT_TABLE},
        /* 40 */ {RPTID_DAILYFLASHFILEACCESS, RPTID_TOPFLASHFILEACCESS_BAR, RPTID_TOPFLASHFILEACCESS_TABLE},
        /* 41 */ {RPTID_DAILYSTATUSCODES, RPTID_TOPSTATUSCODES_CHART, RPTID_TOPSTATUSCODES_TABLE},
        /* 42 */ {RPTID_TOPMOBILEDEVICE_PIE, RPTID_DAILYMOBILEDEVICEACTIVITY, RPTID_TOPMOBILEDEVICE_TABLE},
        /* 43 */ {223, 224, 225},
    };
    // Cleared before the range check, so an unknown kind gives an empty list and not what the
    // caller had in it.
    ids.clear();
    if (kind < 0 || kind >= STATTYPE_COUNT) return;
    ids.assign(kReportIDsByKind[kind].begin(), kReportIDsByKind[kind].end());
}
// clang-format on

bool fn_b_IsBaseDataZero(const CWebBaseStatData& data, ERptSortFieldType field) {
    // Guards the array access below: field is used directly as an index into counters. A field
    // outside the range counts as zero, so a caller that keeps records with a value keeps none for
    // it.
    if (field < SORTFIELD_HITS || field > SORTFIELD_PAGEVIEWS) {
        KLOG_ERROR("");
        return true;
    }
    return data.counters[field] == 0;
}

CDayStatDataLimitSizeProcessor::CDayStatDataLimitSizeProcessor() = default;
CDayStatDataLimitSizeProcessor::~CDayStatDataLimitSizeProcessor() = default;

void CDayStatDataLimitSizeProcessor::mfn_v_Process(const CProfileData& profile, CExDayStatData& data) {
    // Takes the save factor and the track file limit from the process-wide options; the overload
    // below lets a caller pass its own.
    mfn_v_Process(profile, fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption, data);
}

void CDayStatDataLimitSizeProcessor::mfn_v_Process(const CProfileData& profile, const CAnalyzeOption& options,
                                                   CExDayStatData& data) {
    // The steps that follow only set flags. Without this reset, records flagged in an earlier pass
    // would stay flagged whatever the reports ask for now.
    data.mfn_v_ResetRecordSaveFlags();  // the tree's step resets its own
    // Must be complete before the pool starts its task: from then on two threads read the report
    // map and the limits without a lock, so nothing may change them until the pool has ended.
    mfn_v_BeginPass(profile.m_xReport, options);

    // A long URL map is ranked on a thread of its own while the steps below,
    // which touch none of its records, run here; the pool's end waits for it.
    std::exception_ptr urlFailure;
    {
        // Both must hold: a map of 65535 URLs, or a process with a single worker thread, gets no
        // thread of its own.
        const bool beside = data.urls.GetCount() >= kRankURLsBesideFrom && fn_i_GetWorkerThreadCount() > 1;
        CTaskPool pool(beside ? 1 : 0);
        pool.mfn_v_Run([&] {
            try {
                mfn_v_RankURLs(data.urls, nullptr);
            } catch (...) {
                // An exception must not leave the task on the other thread, so it is stored here.
                // The variable is declared outside the block and so outlives the pool, even when a
                // step on this thread throws and the pool is destroyed while unwinding.
                urlFailure = std::current_exception();
            }
        });
        mfn_v_LimitMapsButURLs(data);
    }
    // Read without a lock, which is right only after the block above has closed and the task is
    // over. If a step on this thread threw, that exception goes to the caller and a URL failure is
    // dropped.
    if (urlFailure) std::rethrow_exception(urlFailure);

    // Waits for both the URL ranking and the other steps, as both still set flags until then. It
    // is not reached when either of them fails.
    data.mfn_v_CollectRecordSaveFlags();
}

// Runs while the URL map may be ranked on another thread, so a step added here must not touch
// data.urls or change the report map.
void CDayStatDataLimitSizeProcessor::mfn_v_LimitMapsButURLs(CExDayStatData& data) {
    mfn_v_SetCientHostDataMapSaveFlags(data.clientHosts);

    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.users, STATTYPE_USERS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.directories, STATTYPE_DIRECTORIES);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.extensions, STATTYPE_EXTENSIONS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.referringURLs, STATTYPE_REFERRINGURLS);
    mfn_v_KeepCarriedReferrerRows(data.referringURLs);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.referringSites, STATTYPE_REFERRINGSITES);
    // Has to come before the last step of this method, which looks into tracked files only where
    // this one has set the flag.
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.trackedFiles, STATTYPE_TRACKEDFILES);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.keywords, STATTYPE_SEARCHKEYWORDS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.phrases, STATTYPE_SEARCHPHRASES);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.platforms, STATTYPE_PLATFORMS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.spiders, STATTYPE_SPIDERS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.browsers, STATTYPE_BROWSERS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.topLevelDomains, STATTYPE_TOPLEVELDOMAINS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.domains, STATTYPE_DOMAINS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.isps, STATTYPE_ISPS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.fileReferrers, STATTYPE_STOLENOBJECTS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.servers, STATTYPE_SERVERS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.sites, STATTYPE_SITES);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.ipPorts, STATTYPE_IPPORTS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.computers, STATTYPE_COMPUTERS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.hosts, STATTYPE_HOSTS);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.departments, STATTYPE_DEPARTMENTS);

    // The ranking above flagged the files themselves; this flags the referrers held inside each of
    // them.
    mfn_v_SetFileReferrerDataSaveFlagsByDataType(STATTYPE_STOLENOBJECTS, data.fileReferrers);
    mfn_v_SetWebErrorDataSaveFlags(data.errors);
    mfn_v_SetWinErrorDataSaveFlags(data.windowsErrors);
    mfn_v_SetIPStatMapSaveFlagsByDataType(STATTYPE_CLASSB, data.classB);
    mfn_v_SetIPStatMapSaveFlagsByDataType(STATTYPE_CLASSC, data.classC);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.mobileDevices, STATTYPE_MOBILEDEVICES);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(*this, data.browserLanguages, STATTYPE_BROWSERLANGUAGES);
    mfn_v_SetAllSaveFlags(data.classA);
    // The report may be null here and is handed on as it is, together with the factor. The figure
    // returned is kept in the member for after the pass.
    m_i64PathHits = fn_i64_LimitVisitPath(data.visitPathRoot, mfn_p_FindReport(kReportTopPath), m_iDataSaveFactor);
    mfn_v_SetRegionDataSaveFlags(data.regions);
    mfn_v_SetSearchEnginePhraseSaveFlags(data.searchEngines);
    mfn_v_LimitServerAttackItems(data.serverAttacks);
    mfn_v_SetTrackedFileSubDataSaveFlags(data.trackedFiles);
}

// Replaces what an earlier pass left, so one processor can serve several profiles in turn. The map
// gives out pointers to report options, so the report tree must live, unchanged, until the pass is
// over. Of the options only two numbers are copied.
void CDayStatDataLimitSizeProcessor::mfn_v_BeginPass(const CReportOption& root, const CAnalyzeOption& options) {
    m_mapReport.clear();
    fn_v_BuildReportOptionMap(root, m_mapReport);
    m_iDataSaveFactor = options.m_iDataSaveFactor;
    m_iTrackFileLimit = options.m_iTrackFileLimit;
}

const CReportOption* CDayStatDataLimitSizeProcessor::mfn_p_FindReport(int32_t id) const {
    const auto found = m_mapReport.find(id);
    // Null means that the profile has no such report. It only reads the map, so both threads of a
    // pass may call it.
    return found == m_mapReport.end() ? nullptr : found->second;
}

int64_t CDayStatDataLimitSizeProcessor::mfn_i64_GetSaveCount(const CReportOption& report) const {
    // With 20 rows and a factor of 5 this is 100. A negative row count is already 0 in
    // fn_i64_GetRowCount; the outer max also turns a negative factor into 0.
    return std::max<int64_t>(0, fn_i64_GetRowCount(report) * m_iDataSaveFactor);
}

int64_t CDayStatDataLimitSizeProcessor::mfn_i64_GetTableSaveCount(const CReportOption& report) {
    // The row count works as a switch: 1 row and 1000 rows both keep everything, and 0 or fewer
    // keep nothing. The save factor plays no part, unlike in mfn_i64_GetSaveCount.
    return fn_i64_GetRowCount(report) > 0 ? INT64_MAX : 0;
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetWebFileStatDataMapSaveFlagsByFileTypeData(CWebFileStatMap& urls,
                                                                                       int32_t fileType) {
    // Points into the constant table, so the pointer stays valid for the ranking. The type alone
    // picks the pass, and with it the kind whose reports are read.
    const SFileTypeKind* pass = std::find_if(std::begin(kFileTypeKinds), std::end(kFileTypeKinds),
                                             [fileType](const SFileTypeKind& row) { return row.fileType == fileType; });
    // A file type without a row is logged and leaves the URLs as they are.
    if (pass == std::end(kFileTypeKinds)) {
        KLOG_ERROR("");
        return;
    }
    mfn_v_RankURLs(urls, pass);
}

// Works in three stages: it turns the reports into a few rankers, offers them the URLs in a single
// walk that also sets the save flags, then flags the first rows for their titles. A null only
// takes all the passes of the table.
void CDayStatDataLimitSizeProcessor::mfn_v_RankURLs(CWebFileStatMap& urls, const SFileTypeKind* only) {
    // The two branches are spans of different types, one of run-time length and one of fixed
    // length; the fixed one converts to the other, which gives the condition a common type.
    const std::span<const SFileTypeKind> passes = only ? std::span(only, 1) : std::span(kFileTypeKinds);
    kvector<std::unique_ptr<CPageRankerBase>> rankers;
    kvector<CWebBaseStatData*> phrases;
    for (const SFileTypeKind& pass : passes) {
        fn_v_ForEachReportOfKind(*this, pass.kind, [&](const CReportOption& report) {
            // A phrase report gets no ranker: it is done at once, in a walk of its own. The
            // returns in this branch leave only the lambda, so the next report still gets its
            // turn.
            if (report.m_eSortFieldType == SORTFIELD_SEARCHEDPHRASE) {
                if (report.m_iSortType != kSortTypeDescending) {
                    KLOG_ERROR("");
                    return;
                }
                // Only the phrases: a page is not raised by them. Each URL's
                // phrases on their own: any order of the URLs.
                const int64_t count = mfn_i64_GetTableSaveCount(report);
                fn_v_ForEachStatValueAnyOrder(urls, [&](CWebFileStatData& url) {
                    if (url.phrases.IsEmpty()) return;
                    fn_b_GetSortedCounterArray(url.phrases, phrases, SORTFIELD_HITS, CKeepAllRecords(),
                                               fn_u64_TopCount(count));
                    fn_v_SetTopItemSaveFlags(phrases, count);
                });
                return;
            }
            // Every ranked URL is kept; the first rows times the factor are
            // the pages whose titles are looked up.
            const int64_t shown = mfn_i64_GetSaveCount(report);
            const bool keep = mfn_i64_GetTableSaveCount(report) > 0;
            // Reports of one order (a chart and a table) share a ranking: the
            // first rows of the longest hold those of the others.
            for (auto& ranker : rankers) {
                if (ranker->fileType != pass.fileType || ranker->field != report.m_eSortFieldType ||
                    ranker->sortType != report.m_iSortType)
                    continue;
                ranker->keep = ranker->keep || keep;
                // A chart of 10 rows and a table of 50, at a factor of 2, ask for 20 and 100: one
                // ranking of 100 serves both. No URL has been offered yet, so raising it is still
                // allowed.
                ranker->shown = std::max(ranker->shown, static_cast<uint64_t>(shown));
                return;
            }
            // Generic because each order is a type of its own: the order passed in decides which
            // CPageRanker is made. The new ranker is the last in the list, so back() is the one to
            // fill in.
            const auto add = [&](auto order) {
                rankers.push_back(std::make_unique<CPageRanker<decltype(order)>>(pass.fileType, report, order));
                rankers.back()->keep = keep;
                rankers.back()->shown = static_cast<uint64_t>(shown);
            };
            // False means that there is no order for this field and sort type: the report is
            // logged and adds no ranker, and the others go on.
            if (!fn_b_WithWebFileOrder(report.m_eSortFieldType, report.m_iSortType, add)) KLOG_ERROR("");
        });
    }
    // Nothing to rank, for example when only phrase reports were found: the walk over the URLs is
    // spared.
    if (rankers.empty()) return;
    // One walk for every report: a million URLs are read once, not once per
    // report, and no report ranks more than the rows it shows. The nodes in
    // address order (a sequential read); a tie at the last row shown goes to
    // the URL walked first, the same in every run.
    fn_v_ForEachStatValueAnyOrder(urls, [&rankers](CWebFileStatData& url) {
        // Alias records are neither offered to a ranker nor flagged by this walk.
        if (url.aliasRecord) return;
        bool kept = false;
        for (const auto& ranker : rankers) {
            // A URL of type 1 goes to the rankers of type 1 and also to those of the unclassified
            // pass, which take every type.
            if (ranker->fileType != kFileTypeUnclassified && ranker->fileType != url.fileType) continue;
            // The offer stands first in the condition, so each matching ranker gets the URL even
            // if its keep is false. The other way round such a ranker would miss it for its shown
            // rows.
            if (ranker->mfn_b_Offer(&url) && ranker->keep) kept = true;
        }
        if (kept) url.SetSaveFlag(kSaveFlagSave);
    });
    kvector<CWebFileStatData*> top;
    for (const auto& ranker : rankers) {
        ranker->mfn_v_Emit(top);
        for (CWebFileStatData* url : top) {
            // Only URLs of file type 0 get the title flag. They may come from the ranker of their
            // own type or from the unclassified one, where other types stand between them and use
            // up rows.
            if (url->fileType == 0) url->SetSaveFlag(kSaveFlagTitle);
        }
    }
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetCientHostDataMapSaveFlags(CClientHostStatMap& hosts) {
    // Walked once for all the reports.
    kvector<CClientHostStatData*> all;
    // The pointers go into the map's own records, so nothing may be added to or removed from the
    // map while the reports are worked through.
    all.reserve(hosts.GetCount());
    fn_v_ForEachStatValue(hosts, [&all](CClientHostStatData& host) { all.push_back(&host); });
    kvector<CClientHostStatData*> ranked;
    fn_v_ForEachReportOfKind(*this, STATTYPE_VISITORS, [&](const CReportOption& report) {
        const int64_t count = mfn_i64_GetTableSaveCount(report);
        // The sort type is tested first, so no array is collected for a report that is refused
        // anyway. A refused report is logged and skipped; flags set for the reports before it
        // stay.
        if (report.m_iSortType != kSortTypeDescending ||
            !fn_b_GetSortedClientHostArray(all, ranked, report.m_eSortFieldType, fn_u64_TopCount(count))) {
            KLOG_ERROR("");
            return;
        }
        fn_v_SetTopItemSaveFlags(ranked, count);
    });
}

// Ranks the map anew for each report of the kind, and the flags add up: a record is saved when at
// least one report wants it.
template <class T>
void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor& processor, kfixed_stringmap<T>& map,
                                               EStatDataType kind) {
    kvector<T*> ranked;
    fn_v_ForEachReportOfKind(processor, kind, [&](const CReportOption& report) {
        // Tracked files are the exception to all or nothing: their number comes from the analysis
        // options and not from the rows of the report. With a limit of 50 and 300 files, the sort
        // decides which 50 are flagged.
        const int64_t count = kind == STATTYPE_TRACKEDFILES
                                  ? processor.mfn_i_GetTrackFileLimit()
                                  : CDayStatDataLimitSizeProcessor::mfn_i64_GetTableSaveCount(report);
        if (report.m_iSortType != kSortTypeDescending ||
            !fn_b_GetSortedCounterArray(map, ranked, report.m_eSortFieldType, CKeepAllRecords(),
                                        fn_u64_TopCount(count))) {
            KLOG_ERROR("");
            return;
        }
        fn_v_SetTopItemSaveFlags(ranked, count);
    });
}

// The template's body is in this source file, so each map type used elsewhere needs its line here;
// without it the program does not link.
template void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor&, CWebBaseStatMap&,
                                                        EStatDataType);
template void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor&, CUserStatMap&, EStatDataType);
template void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor&, CReferrerStatMap&,
                                                        EStatDataType);
template void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor&, CReferrerURLStatMap&,
                                                        EStatDataType);
template void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor&, CReferrerSiteStatMap&,
                                                        EStatDataType);
template void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor&, CTrackedFilesStatMap&,
                                                        EStatDataType);
template void fn_v_SetWebBaseDataMapSaveFlagsByDataType(CDayStatDataLimitSizeProcessor&, CFileReferrerStatMap&,
                                                        EStatDataType);

// One report of the kind with a positive row count is enough. A kind without report ids logs an
// error and answers false.
bool CDayStatDataLimitSizeProcessor::mfn_b_ShowsTable(EStatDataType kind) const {
    bool shown = false;
    fn_v_ForEachReportOfKind(*this, kind, [&](const CReportOption& report) {
        shown = shown || mfn_i64_GetTableSaveCount(report) > 0;
    });
    return shown;
}

void CDayStatDataLimitSizeProcessor::mfn_v_KeepCarriedReferrerRows(CReferrerURLStatMap& urls) {
    if (!mfn_b_ShowsTable(STATTYPE_REFERRINGURLS)) return;
    fn_v_ForEachStatValue(urls, [](CReferrerURLStatData& url) {
        // Visit figures keep a row even if it is a site record; a site record that has other
        // figures only is left to the ranking. This step adds to the flags of the ranking and
        // takes none away.
        const bool visitFigures = url.singlePageVisits != 0 || url.multiPageVisits != 0 || url.stayLength != 0;
        if (visitFigures || (!url.siteRecord && url.mfn_b_HasFigures())) url.SetSaveFlag(kSaveFlagSave);
    });
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetFileReferrerDataSaveFlagsByDataType(EStatDataType kind,
                                                                                  CFileReferrerStatMap& files) {
    if (files.IsEmpty()) return;
    // Every referrer, whatever the sort field and type.
    if (mfn_b_ShowsTable(kind)) fn_v_ForEachStatValue(files, fn_v_SetReferrerSaveFlags);
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetWebErrorDataSaveFlags(CErrorStatMap& errors) {
    if (errors.GetCount() > kKeptStatusCodes) KLOG_ERROR("");
    size_t kept = 0;
    fn_v_ForEachStatValue(errors, [&kept](CErrorStatData& error) {
        // Counts in walk order, not by hits. The first code sees 0 and the hundredth sees 99, so
        // of 103 codes three stay without the flag.
        if (kept++ < kKeptStatusCodes) error.SetSaveFlag(kSaveFlagSave);
    });

    for (const SStatusClassReport& statusClass : kStatusClassReports) {
        const CReportOption* report = mfn_p_FindReport(statusClass.reportId);
        const bool shown = report && mfn_i64_GetTableSaveCount(*report) > 0;
        // Walked by position because the test needs the key, which is the status code.
        // GetNextAssoc moves pos on before the code is looked at, so the continue below cannot
        // loop on one entry.
        for (POSITION pos = errors.GetStartPosition(); pos;) {
            CErrorStatMap::CAssoc* entry = nullptr;
            errors.GetNextAssoc(pos, entry);
            const std::string_view code = entry->key.mfn_s_View();
            if (code.size() < 3) {
                fn_v_LogDebugMsg("%s is not valid status code", std::string(code).c_str());
                continue;
            }
            // "404" belongs to report 127, "403" to 130 and "500" to 131, while a code such as
            // "302" is in no class. The length check above has to come first, as the class test
            // reads the first character.
            if (shown && fn_b_IsInStatusClass(code, statusClass.statusClass))
                fn_v_SetErrorReferrerSaveFlags(entry->value);
        }
    }
    // Comes last, after both the flags of the codes and those of the referrers are set.
    fn_v_CollectSaveFlags(errors);
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetWinErrorDataSaveFlags(CErrorStatMap& errors) {
    const CReportOption* report = mfn_p_FindReport(kReportWindowsErrors);
    if (!report) return;
    const int64_t count = mfn_i64_GetTableSaveCount(*report);

    kvector<CErrorStatData*> codes;
    // The field is fixed to hits, so the sort field and sort type of the report have no influence
    // here.
    fn_b_GetSortedCounterArray(errors, codes, SORTFIELD_HITS, CKeepAllRecords(), fn_u64_TopCount(count));
    fn_v_SetTopItemSaveFlags(codes, count);

    // Goes through the whole map and not the ranked array, so the referrers of every code are
    // flagged, also of one that the ranking left out.
    if (count > 0) fn_v_ForEachStatValue(errors, fn_v_SetErrorReferrerSaveFlags);

    fn_v_CollectSaveFlags(errors);
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetIPStatMapSaveFlagsByDataType(EStatDataType kind, CIPClassMap& classes) {
    if (classes.IsEmpty()) return;
    kvector<CReferrerStatData*> records;
    records.reserve(classes.GetCount());
    // Collected once and shared by the reports of the kind. Their order does not matter, since
    // fn_v_SetRankedSaveFlags sets no limit and only asks for a value in the field.
    fn_v_ForEachStatValue(classes, [&records](CReferrerStatData& record) { records.push_back(&record); });
    fn_v_ForEachReportOfKind(*this, kind, [&](const CReportOption& report) { fn_v_SetRankedSaveFlags(records, report); });
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetRegionDataSaveFlags(kvector<CRegionData>& regions) {
    // Every region is kept, with or without a report. Its states are kept only for the two
    // positions below, and cities only as far as a city report asks for them.
    for (CRegionData& region : regions) region.SetSaveFlag(kSaveFlagSave);
    for (int32_t position : {kRegionUnitedStates, kRegionChina}) {
        if (static_cast<size_t>(position) >= regions.size()) continue;
        // The pointer is followed without a check, here and in the city walk below, so each region
        // and state must have its subRegions map, even if it is empty.
        fn_v_ForEachStatValue(*regions[position].subRegions,
                              [](CRegionData& state) { state.SetSaveFlag(kSaveFlagSave); });
    }
    kvector<CRegionData*> cities;
    cities.reserve(kNestedArrayRoom);
    for (CRegionData& region : regions) {
        // Regions hold states and states hold cities, so the cities are collected two levels down,
        // from all regions and not only from the two above.
        fn_v_ForEachStatValue(*region.subRegions, [&cities](CRegionData& state) {
            fn_v_ForEachStatValue(*state.subRegions, [&cities](CRegionData& city) { cities.push_back(&city); });
        });
    }
    for (int32_t id : kReportCities) {
        // Either of the two city reports is enough to keep a city, and both use the same array.
        if (const CReportOption* report = mfn_p_FindReport(id)) fn_v_SetRankedSaveFlags(cities, *report);
    }
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetSearchEnginePhraseSaveFlags(kvector<CSearchEngineStatData>& engines) {
    const CReportOption* report = mfn_p_FindReport(kReportSearchEngPhrase);
    if (!report) return;
    // All or nothing: a positive row count keeps the phrases of every engine, whatever the number
    // is.
    if (mfn_i64_GetTableSaveCount(*report) == 0) return;
    // Every phrase, visits or not.
    for (CSearchEngineStatData& engine : engines)
        fn_v_ForEachStatValue(engine.phrases, [](CReferrerStatData& phrase) { phrase.SetSaveFlag(kSaveFlagSave); });
}

template <class T>
void CDayStatDataLimitSizeProcessor::mfn_v_SetSubMapSaveFlagsByReportID(kfixed_stringmap<T>& map, int32_t reportId) {
    // One report decides for the whole nested map. If it is absent or shows no rows, the map's
    // records get no flag from this call.
    const CReportOption* report = mfn_p_FindReport(reportId);
    if (!report || mfn_i64_GetTableSaveCount(*report) == 0) return;
    // Every record the report ranks: those with visits.
    fn_v_ForEachStatValue(map, [](T& record) {
        if (record.counters[SORTFIELD_VISITS] > 0) record.SetSaveFlag(kSaveFlagSave);
    });
}

// The two map types for which the body is compiled; a further type needs its own line here.
template void CDayStatDataLimitSizeProcessor::mfn_v_SetSubMapSaveFlagsByReportID(CWebBaseStatMap&, int32_t);
template void CDayStatDataLimitSizeProcessor::mfn_v_SetSubMapSaveFlagsByReportID(CSplittedParameterStatMap&, int32_t);

void CDayStatDataLimitSizeProcessor::mfn_v_SetTrackedFileSubDataSaveFlags(CTrackedFilesStatMap& files) {
    fn_v_ForEachStatValue(files, [this](CTrackedFilesStatData& file) {
        // A file that will not be saved needs no flags inside it. This relies on the ranking of
        // the tracked files having been done earlier in the same pass.
        if (!file.mfn_b_IsSaveFlagged()) return;
        mfn_v_SetSubMapSaveFlagsByReportID(file.referrers, kReportFileReferrers);
        mfn_v_SetSubMapSaveFlagsByReportID(file.visitReferrers, kReportFileVisitRefs);
        mfn_v_SetSubMapSaveFlagsByReportID(file.queries, kReportTopParameters);
        mfn_v_SetSubMapSaveFlagsByReportID(file.parameters, kReportParameterValues);
        // Second level: the call above has just flagged the parameters with visits, and only their
        // values are looked at now. The order of the two must stay.
        fn_v_ForEachStatValue(file.parameters, [this](CSplittedParameterStatData& parameter) {
            if (parameter.mfn_b_IsSaveFlagged()) mfn_v_SetSubMapSaveFlagsByReportID(parameter.values, kReportParameterValues);
        });
    });
}

void CDayStatDataLimitSizeProcessor::mfn_v_LimitServerAttackItems(kvector<CServerAttackItem>& attacks) {
    const CReportOption* report = mfn_p_FindReport(kReportServerAttacks);
    if (!report) return;
    // Uses the rows times the factor, so this list really is cut, unlike the tables, which keep
    // everything once they are shown.
    const int64_t count = mfn_i64_GetSaveCount(*report);
    // Beyond this line the list is longer than count, which the erase below needs. A list that
    // fits is left untouched, not even put in order.
    if (static_cast<int64_t>(attacks.size()) <= count) return;
    // Lists merged from days are in firstTime order already; one joined
    // without the merge is put in order so the newest are the ones kept.
    const auto byFirstTime = [](const CServerAttackItem& a, const CServerAttackItem& b) {
        return a.firstTime < b.firstTime;
    };
    // The test is one pass through the list and spares the sort in the usual case. The stable sort
    // leaves attacks with the same firstTime in the order they had.
    if (!std::is_sorted(attacks.begin(), attacks.end(), byFirstTime))
        std::stable_sort(attacks.begin(), attacks.end(), byFirstTime);
    // The oldest stand in front and go: of 120 attacks with a count of 100 the first 20 are
    // erased. A count of 0 empties the list.
    attacks.erase(attacks.begin(), attacks.end() - count);
}

void CDayStatDataLimitSizeProcessor::mfn_v_SetAllSaveFlags(CIPClassMap& classes) {
    // Asks no report and looks at no counter: each record of the map handed in is kept.
    fn_v_ForEachStatValue(classes, [](CReferrerStatData& record) { record.SetSaveFlag(kSaveFlagSave); });
}
