// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/ProfileData.h"
#include "config/ReportOption.h"
#include "config/WebLogOption.h"
#include "foundation/EventLog.h"
#include "foundation/WorkerThreads.h"
#include "statdb/DayStatDataLimitSizeProcessor.h"
#include "statdb/ExDayStatData.h"
#include "statdb/StatMapWalk.h"
#include "statdb/StatSortItem.h"

namespace {

using KeySet = std::set<std::string>;

// The keys of map whose save bit is set.
template <class T>
KeySet fn_x_FlaggedKeys(kfixed_stringmap<T>& map) {
    KeySet keys;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        typename kfixed_stringmap<T>::CAssoc* entry = nullptr;
        map.GetNextAssoc(pos, entry);
        if (entry->value.mfn_b_IsSaveFlagged()) keys.insert(std::string(entry->key.mfn_s_View()));
    }
    return keys;
}

// prefix + the numbers first..last, two digits.
KeySet fn_x_Keys(const char* prefix, int first, int last) {
    KeySet keys;
    for (int i = first; i <= last; ++i) keys.insert(fn_s_Format("%s%02d", prefix, i));
    return keys;
}

class SizeLimiterTest : public ::testing::Test {
protected:
    // Appends a report under parent; the pointer lives until parent's
    // children change.
    static CReportOption* fn_p_AddReport(CReportOption& parent, int32_t id, int32_t rows,
                                         ERptSortFieldType field = SORTFIELD_HITS, int32_t sortType = 1) {
        CReportOption node;
        node.m_eID = static_cast<EReportID>(id);
        node.m_iItemCount = rows;
        node.m_eSortFieldType = field;
        node.m_iSortType = sortType;
        return parent.mfn_p_AddChildReportOption(node);
    }
    CReportOption* mfn_p_AddReport(int32_t id, int32_t rows, ERptSortFieldType field = SORTFIELD_HITS,
                                   int32_t sortType = 1) {
        return fn_p_AddReport(m_root, id, rows, field, sortType);
    }
    void mfn_v_Begin(int32_t factor = 2, int32_t trackFileLimit = 50) {
        m_options.m_iDataSaveFactor = factor;
        m_options.m_iTrackFileLimit = trackFileLimit;
        m_limiter.mfn_v_BeginPass(m_root, m_options);
    }

    CEventLogCapture m_log;
    CReportOption m_root;
    CAnalyzeOption m_options;
    CDayStatDataLimitSizeProcessor m_limiter;
    CWebBaseStatMap m_directories;  // kind 9: reports 80, 81, 82
};

// ---- A table keeps every ranked record; the union of reports ----

// A period's row is the sum of the entry's days: whatever the row count and
// the factor, a day keeps every record its report ranks, none without a
// value in the sort field.
struct SFactorCase {
    int32_t factor;
    int32_t rows;
};

class SizeLimiterFactorTest : public SizeLimiterTest, public ::testing::WithParamInterface<SFactorCase> {};

TEST_P(SizeLimiterFactorTest, KeepsEveryRankedRecordAndNoZeroRecord) {
    const SFactorCase& c = GetParam();
    for (int i = 1; i <= 50; ++i) m_directories[fn_s_Format("d%02d", i).c_str()].counters[SORTFIELD_HITS] = i;
    m_directories["zero"].counters[SORTFIELD_VISITS] = 7;  // no hits: never ranked by hits
    mfn_p_AddReport(80, c.rows);
    mfn_v_Begin(c.factor);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(m_limiter, m_directories, STATTYPE_DIRECTORIES);
    EXPECT_EQ(fn_x_FlaggedKeys(m_directories), fn_x_Keys("d", 1, 50));
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeLimiterFactorTest,
                         ::testing::Values(SFactorCase{2, 10}, SFactorCase{1, 10}, SFactorCase{3, 5},
                                           SFactorCase{100, 1}, SFactorCase{2, 30}));

TEST_F(SizeLimiterTest, TwoReportsOfOneMapKeepTheUnion) {
    // d01-d20 with hits only, d21-d40 with bandwidth only, d41-d60 neither.
    for (int i = 1; i <= 60; ++i) {
        CWebBaseStatData& record = m_directories[fn_s_Format("d%02d", i).c_str()];
        if (i <= 20) record.counters[SORTFIELD_HITS] = i;
        else if (i <= 40) record.counters[SORTFIELD_BANDWIDTH] = i;
        else record.counters[SORTFIELD_VISITS] = i;
    }
    mfn_p_AddReport(80, 10, SORTFIELD_HITS);
    mfn_p_AddReport(81, 10, SORTFIELD_BANDWIDTH);
    mfn_v_Begin(2);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(m_limiter, m_directories, STATTYPE_DIRECTORIES);
    EXPECT_EQ(fn_x_FlaggedKeys(m_directories), fn_x_Keys("d", 1, 40));
}

TEST_F(SizeLimiterTest, ZeroOrNegativeRowCountOrMissingReportKeepsNothing) {
    for (int i = 1; i <= 5; ++i) m_directories[fn_s_Format("d%02d", i).c_str()].counters[SORTFIELD_HITS] = i;
    for (int32_t rows : {0, -5}) {
        m_root.mfn_v_Clear();
        mfn_p_AddReport(80, rows);
        mfn_v_Begin(2);
        fn_v_ResetSaveFlags(m_directories);
        fn_v_SetWebBaseDataMapSaveFlagsByDataType(m_limiter, m_directories, STATTYPE_DIRECTORIES);
        EXPECT_TRUE(fn_x_FlaggedKeys(m_directories).empty()) << "rows " << rows;
    }
    m_root.mfn_v_Clear();
    mfn_p_AddReport(44, 10);  // another kind's report only
    mfn_v_Begin(2);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(m_limiter, m_directories, STATTYPE_DIRECTORIES);
    EXPECT_TRUE(fn_x_FlaggedKeys(m_directories).empty());
    EXPECT_EQ(m_log.mfn_i_Count("ERROR!"), 0u);
}

TEST_F(SizeLimiterTest, WrongSortTypeOrFieldKeepsNothing) {
    for (int i = 1; i <= 5; ++i) m_directories[fn_s_Format("d%02d", i).c_str()].counters[SORTFIELD_HITS] = i;
    mfn_p_AddReport(80, 10, SORTFIELD_HITS, 0);
    mfn_p_AddReport(81, 10, SORTFIELD_ENTRIES);
    mfn_v_Begin(2);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(m_limiter, m_directories, STATTYPE_DIRECTORIES);
    EXPECT_TRUE(fn_x_FlaggedKeys(m_directories).empty());
}

// ---- Duplicate report ids: the last node in depth-first order wins ----

struct SDuplicateCase {
    const char* name;
    bool nested;  // the second node is the first one's child (else its sibling)
};

class SizeLimiterDuplicateTest : public SizeLimiterTest, public ::testing::WithParamInterface<SDuplicateCase> {};

TEST_P(SizeLimiterDuplicateTest, LastNodeInDepthFirstOrderSuppliesRowsAndField) {
    // d01-d30 with hits only, d31-d60 with visits only.
    for (int i = 1; i <= 60; ++i)
        m_directories[fn_s_Format("d%02d", i).c_str()].counters[i <= 30 ? SORTFIELD_HITS : SORTFIELD_VISITS] = i;
    CReportOption* first = mfn_p_AddReport(80, 20, SORTFIELD_HITS);
    CReportOption* last = fn_p_AddReport(GetParam().nested ? *first : m_root, 80, 3, SORTFIELD_VISITS);
    mfn_v_Begin(2);
    ASSERT_NE(m_limiter.mfn_p_FindReport(80), nullptr);
    EXPECT_EQ(m_limiter.mfn_p_FindReport(80)->m_iItemCount, 3);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(m_limiter, m_directories, STATTYPE_DIRECTORIES);
    EXPECT_EQ(fn_x_FlaggedKeys(m_directories), fn_x_Keys("d", 31, 60));
    // The last node's row count of 0 shows nothing, so keeps nothing.
    last->m_iItemCount = 0;
    mfn_v_Begin(2);
    fn_v_ResetSaveFlags(m_directories);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(m_limiter, m_directories, STATTYPE_DIRECTORIES);
    EXPECT_TRUE(fn_x_FlaggedKeys(m_directories).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeLimiterDuplicateTest,
                         ::testing::Values(SDuplicateCase{"Sibling", false}, SDuplicateCase{"Child", true}),
                         [](const ::testing::TestParamInfo<SDuplicateCase>& param) { return std::string(param.param.name); });

// ---- Server attacks ----

kvector<CServerAttackItem> fn_x_Attacks(int first, int last) {
    kvector<CServerAttackItem> attacks;
    for (int i = first; i <= last; ++i) attacks.push_back({fn_s_Format("h%d", i), 1000 + i, 2000 + i, 3});
    return attacks;
}

std::vector<int64_t> fn_x_FirstTimes(const kvector<CServerAttackItem>& attacks) {
    std::vector<int64_t> times;
    for (const CServerAttackItem& item : attacks) times.push_back(item.firstTime);
    return times;
}

TEST_F(SizeLimiterTest, KeepsTheNewestAttacksInTheirOrder) {
    const std::vector<int64_t> newest = fn_x_FirstTimes(fn_x_Attacks(980, 999));

    kvector<CServerAttackItem> attacks = fn_x_Attacks(0, 999);
    mfn_v_Begin(2);  // no report 156: all stay
    m_limiter.mfn_v_LimitServerAttackItems(attacks);
    EXPECT_EQ(attacks.size(), 1000u);

    mfn_p_AddReport(156, 10);
    mfn_v_Begin(2);
    m_limiter.mfn_v_LimitServerAttackItems(attacks);
    EXPECT_EQ(fn_x_FirstTimes(attacks), newest);
    EXPECT_EQ(attacks.front().hostText, "h980");

    // Two days' lists joined newer first: still the newest by first time.
    attacks = fn_x_Attacks(500, 999);
    const kvector<CServerAttackItem> older = fn_x_Attacks(0, 499);
    attacks.insert(attacks.end(), older.begin(), older.end());
    m_limiter.mfn_v_LimitServerAttackItems(attacks);
    EXPECT_EQ(fn_x_FirstTimes(attacks), newest);

    m_root.mfn_v_Clear();
    mfn_p_AddReport(156, 0);
    mfn_v_Begin(2);
    m_limiter.mfn_v_LimitServerAttackItems(attacks);
    EXPECT_TRUE(attacks.empty());
}

// ---- Status codes ----

// Status codes with one URL each, the URL with one referrer of hits h.
void fn_v_AddErrorReferrer(CErrorStatMap& errors, const std::string& code, int64_t hits) {
    CWebBaseStatData& referrer = errors[code.c_str()].urls[("/p" + code).c_str()].referrers["http://example.com/r"];
    referrer.counters[SORTFIELD_HITS] = hits;
}

TEST_F(SizeLimiterTest, ErrorMapOf150CodesKeepsFirst100AndEveryReferrerOfAShownClass) {
    CErrorStatMap errors;
    for (int code = 400; code <= 549; ++code) fn_v_AddErrorReferrer(errors, std::to_string(code), code % 7 + 1);
    mfn_p_AddReport(127, 1);  // "404"
    mfn_p_AddReport(131, 1);  // server errors; without report 130 the other client errors keep none
    mfn_v_Begin(2);
    m_limiter.mfn_v_SetWebErrorDataSaveFlags(errors);

    int position = 0;
    for (POSITION pos = errors.GetStartPosition(); pos; ++position) {
        CErrorStatMap::CAssoc* entry = nullptr;
        errors.GetNextAssoc(pos, entry);
        const std::string code(entry->key.mfn_s_View());
        const bool referrerKept = code == "404" || code[0] == '5';
        CFileReferrerStataData& url = entry->value.urls[("/p" + code).c_str()];
        EXPECT_EQ(url.referrers["http://example.com/r"].mfn_b_IsSaveFlagged(), referrerKept) << code;
        EXPECT_EQ(url.mfn_b_IsSaveFlagged(), referrerKept) << code;
        EXPECT_EQ(entry->value.mfn_b_IsSaveFlagged(), position < 100 || referrerKept) << code << " at " << position;
    }
    EXPECT_EQ(position, 150);
}

TEST_F(SizeLimiterTest, ShortStatusKeyIsReportedOncePerClassAndNotRanked) {
    CErrorStatMap errors;
    fn_v_AddErrorReferrer(errors, "42", 1000);
    fn_v_AddErrorReferrer(errors, "403", 1);
    mfn_p_AddReport(130, 10);
    mfn_v_Begin(2);
    m_limiter.mfn_v_SetWebErrorDataSaveFlags(errors);
    EXPECT_EQ(m_log.mfn_i_Count("42 is not valid status code"), 3u);
    EXPECT_FALSE(errors["42"].urls["/p42"].mfn_b_IsSaveFlagged());
    EXPECT_TRUE(errors["42"].mfn_b_IsSaveFlagged());  // among the first 100
    EXPECT_TRUE(errors["403"].urls["/p403"].referrers["http://example.com/r"].mfn_b_IsSaveFlagged());
}

// ---- Tracked files ----

TEST_F(SizeLimiterTest, TrackedFilesKeepTrackFileLimitAndNestedMapsEveryRecordWithVisits) {
    CTrackedFilesStatMap files;
    for (int i = 1; i <= 30; ++i) {
        CTrackedFilesStatData& file = files[fn_s_Format("t%02d", i).c_str()];
        file.counters[SORTFIELD_HITS] = i;
        file.counters[SORTFIELD_VISITS] = 31 - i;
        for (int k = 1; k <= 5; ++k) {
            CWebBaseStatData& referrer = file.referrers[fn_s_Format("r%02d", k).c_str()];
            referrer.counters[SORTFIELD_HITS] = k;
            referrer.counters[SORTFIELD_VISITS] = 1;
        }
        file.referrers["novisits"].counters[SORTFIELD_HITS] = 100;  // no visits: not ranked
        file.queries["q=1"].counters[SORTFIELD_VISITS] = 1;
        CSplittedParameterStatData& busy = file.parameters["p1"];
        busy.counters[SORTFIELD_VISITS] = 5;
        busy.values["v1"].counters[SORTFIELD_VISITS] = 3;
        busy.values["v2"].counters[SORTFIELD_VISITS] = 9;
        CSplittedParameterStatData& quiet = file.parameters["p2"];
        quiet.counters[SORTFIELD_VISITS] = 1;
        quiet.values["v3"].counters[SORTFIELD_VISITS] = 4;
        quiet.values["v4"].counters[SORTFIELD_HITS] = 4;  // no visits
    }
    mfn_p_AddReport(134, 2, SORTFIELD_HITS);      // row counts play no part
    mfn_p_AddReport(135, 100, SORTFIELD_VISITS);
    mfn_p_AddReport(141, 2, SORTFIELD_HITS);      // 2 rows: still every referrer with visits
    mfn_p_AddReport(160, 1, SORTFIELD_VISITS);
    mfn_v_Begin(2, 7);
    fn_v_SetWebBaseDataMapSaveFlagsByDataType(m_limiter, files, STATTYPE_TRACKEDFILES);
    m_limiter.mfn_v_SetTrackedFileSubDataSaveFlags(files);

    KeySet kept = fn_x_Keys("t", 24, 30);
    kept.merge(fn_x_Keys("t", 1, 7));
    EXPECT_EQ(fn_x_FlaggedKeys(files), kept);
    for (int i = 1; i <= 30; ++i) {
        CTrackedFilesStatData& file = files[fn_s_Format("t%02d", i).c_str()];
        const bool isKept = kept.count(fn_s_Format("t%02d", i)) != 0;
        EXPECT_EQ(fn_x_FlaggedKeys(file.referrers), (isKept ? fn_x_Keys("r", 1, 5) : KeySet{})) << i;
        EXPECT_TRUE(fn_x_FlaggedKeys(file.visitReferrers).empty());
        EXPECT_TRUE(fn_x_FlaggedKeys(file.queries).empty());  // no report 159
        EXPECT_EQ(fn_x_FlaggedKeys(file.parameters), (isKept ? KeySet{"p1", "p2"} : KeySet{})) << i;
        EXPECT_EQ(fn_x_FlaggedKeys(file.parameters["p1"].values), (isKept ? KeySet{"v1", "v2"} : KeySet{})) << i;
        EXPECT_EQ(fn_x_FlaggedKeys(file.parameters["p2"].values), isKept ? KeySet{"v3"} : KeySet{}) << i;
    }
}

// ---- URLs ----

TEST_F(SizeLimiterTest, PageFilesRankByFileTypeWithoutAliasRecords) {
    CWebFileStatMap urls;
    auto add = [&](const char* key, int32_t fileType, int64_t hits) -> CWebFileStatData& {
        CWebFileStatData& url = urls[key];
        url.fileType = fileType;
        url.counters[SORTFIELD_HITS] = hits;
        return url;
    };
    add("/a.html", 0, 10);
    add("/b.html", 0, 20);
    add("/c.html", 0, 30);
    add("/dir/index.html", 0, 99).aliasRecord = &urls["/c.html"];
    add("/1.gif", 2, 1);
    add("/2.gif", 2, 2);
    add("/3.gif", 2, 3);
    add("/0.gif", 2, 0);
    CWebFileStatData& searched = add("/s.html", 0, 5);
    searched.phrases["one"].counters[SORTFIELD_HITS] = 1;
    searched.phrases["two"].counters[SORTFIELD_HITS] = 2;
    searched.phrases["three"].counters[SORTFIELD_HITS] = 3;
    searched.phrases["none"].counters[SORTFIELD_VISITS] = 1;  // no hits: not ranked

    mfn_p_AddReport(65, 1, SORTFIELD_HITS);                       // pages: all; titles of 2
    mfn_p_AddReport(71, 1, SORTFIELD_HITS, 0);                    // images, fewest hits first: all
    mfn_p_AddReport(62, 5, SORTFIELD_VISITS, 0);                  // error: nothing
    mfn_p_AddReport(202, 2, SORTFIELD_SEARCHEDPHRASE);            // 2 rows: every phrase with hits
    mfn_v_Begin(2);
    m_limiter.mfn_v_SetWebFileStatDataMapSaveFlagsByFileTypeData(urls, 0);
    m_limiter.mfn_v_SetWebFileStatDataMapSaveFlagsByFileTypeData(urls, 2);
    m_limiter.mfn_v_SetWebFileStatDataMapSaveFlagsByFileTypeData(urls, kFileTypeUnclassified);
    m_limiter.mfn_v_SetWebFileStatDataMapSaveFlagsByFileTypeData(urls, 7);  // no such pass: error

    EXPECT_EQ(fn_x_FlaggedKeys(urls), (KeySet{"/a.html", "/b.html", "/c.html", "/s.html", "/1.gif", "/2.gif", "/3.gif"}));
    // The titles looked up: the pages of the first row count times the factor.
    KeySet titled;
    for (POSITION pos = urls.GetStartPosition(); pos;) {
        CWebFileStatMap::CAssoc* entry = nullptr;
        urls.GetNextAssoc(pos, entry);
        if (entry->value.saveFlag & kSaveFlagTitle) titled.insert(std::string(entry->key.mfn_s_View()));
    }
    EXPECT_EQ(titled, (KeySet{"/b.html", "/c.html"}));
    EXPECT_EQ(fn_x_FlaggedKeys(urls["/s.html"].phrases), (KeySet{"one", "two", "three"}));
}

// Two reports of one order share a ranking: the titles are the pages among
// the longer report's rows times the factor; a tie across the last of those
// rows still gives exactly that many, all from the tie or above it; a report
// of 0 rows adds neither kept URLs nor titles.
struct STitleCase {
    const char* name;
    int32_t chartRows;  // report 65, by hits
    int32_t tableRows;  // report 66, by hits
    bool tiedTop;       // /p9, /p8 and /p7 all at 9 hits
    size_t titles;
    std::vector<std::string> surely;  // titled whatever the tie
    std::vector<std::string> maybe;   // may take the rest of the titles
};

TEST_F(SizeLimiterTest, ReportsOfOneOrderTitleTheRowsOfTheLongest) {
    // clang-format off
    const STitleCase cases[] = {
        {"table longer",   1, 2, false, 4, {"/p9", "/p8", "/p7", "/p6"}, {}},
        {"chart longer",   3, 1, false, 6, {"/p9", "/p8", "/p7", "/p6"}, {"/t1", "/t2", "/t3", "/t4"}},
        {"cut in the tie", 1, 0, true,  2, {},                           {"/p9", "/p8", "/p7"}},
        {"no rows",        0, 0, false, 0, {},                           {}},
    };
    // clang-format on
    for (const STitleCase& c : cases) {
        m_root = CReportOption();
        CWebFileStatMap urls;
        // Pages with 9, 8, 7, 6 hits, four tied at 1, and a download at 50.
        const auto page = [&urls](const std::string& key, int64_t hits) {
            urls[key].fileType = 0;
            urls[key].counters[SORTFIELD_HITS] = hits;
        };
        for (int hits : {9, 8, 7, 6}) page("/p" + std::to_string(hits), c.tiedTop && hits > 6 ? 9 : hits);
        for (const char* key : {"/t1", "/t2", "/t3", "/t4"}) page(key, 1);
        CWebFileStatData& download = urls["/d.zip"];
        download.fileType = 1;
        download.counters[SORTFIELD_HITS] = 50;
        mfn_p_AddReport(65, c.chartRows);
        mfn_p_AddReport(66, c.tableRows);
        mfn_v_Begin(2);
        m_limiter.mfn_v_SetWebFileStatDataMapSaveFlagsByFileTypeData(urls, 0);

        KeySet titled;
        for (POSITION pos = urls.GetStartPosition(); pos;) {
            CWebFileStatMap::CAssoc* entry = nullptr;
            urls.GetNextAssoc(pos, entry);
            if (entry->value.saveFlag & kSaveFlagTitle) titled.insert(std::string(entry->key.mfn_s_View()));
        }
        EXPECT_EQ(titled.size(), c.titles) << c.name;
        for (const std::string& key : c.surely) EXPECT_TRUE(titled.contains(key)) << c.name << " " << key;
        for (const std::string& key : titled) {
            const bool listed = std::count(c.surely.begin(), c.surely.end(), key) +
                                    std::count(c.maybe.begin(), c.maybe.end(), key) >
                                0;
            EXPECT_TRUE(listed) << c.name << " " << key;
        }
        const bool kept = c.chartRows > 0 || c.tableRows > 0;
        EXPECT_EQ(fn_x_FlaggedKeys(urls).size(), kept ? 8u : 0u) << c.name;
    }
}

// ---- IP classes, regions, search engines ----

TEST_F(SizeLimiterTest, IPClassKeepsLeadingRecordsWithTheCounterOnly) {
    CIPClassMap classB;
    classB[0x0A000000].counters[SORTFIELD_HITS] = 5;
    classB[0x0B000000].counters[SORTFIELD_HITS] = 9;
    classB[0x0C000000].counters[SORTFIELD_VISITS] = 4;  // no hits
    mfn_p_AddReport(152, 5, SORTFIELD_HITS);
    mfn_v_Begin(2);
    m_limiter.mfn_v_SetIPStatMapSaveFlagsByDataType(STATTYPE_CLASSB, classB);
    EXPECT_TRUE(classB[0x0A000000].mfn_b_IsSaveFlagged());
    EXPECT_TRUE(classB[0x0B000000].mfn_b_IsSaveFlagged());
    EXPECT_FALSE(classB[0x0C000000].mfn_b_IsSaveFlagged());

    CIPClassMap classA;
    classA[0x0D000000].counters[SORTFIELD_HITS] = 0;
    CDayStatDataLimitSizeProcessor::mfn_v_SetAllSaveFlags(classA);
    EXPECT_TRUE(classA[0x0D000000].mfn_b_IsSaveFlagged());
}

// Each report keeps every record with a value in its sort field, however
// few rows it shows; a wrong sort type or field is one ERROR line for the
// report, however many records the map holds.
struct SIPClassCase {
    const char* name;
    ERptSortFieldType field;
    int32_t sortType;
    size_t kept;
    size_t errors;
};

class SizeLimiterIPClassTest : public SizeLimiterTest, public ::testing::WithParamInterface<SIPClassCase> {};

TEST_P(SizeLimiterIPClassTest, ReportKeepsEveryRecordWithItsCounter) {
    const SIPClassCase& c = GetParam();
    CIPClassMap classB;
    for (uint32_t i = 0; i < 300; ++i) classB[(i + 1) << 16].counters[SORTFIELD_VISITS] = i % 3;
    mfn_p_AddReport(153, 1, c.field, c.sortType);
    mfn_v_Begin(2);
    m_limiter.mfn_v_SetIPStatMapSaveFlagsByDataType(STATTYPE_CLASSB, classB);
    size_t kept = 0;
    fn_v_ForEachStatValue(classB, [&kept](const CReferrerStatData& record) {
        if (record.mfn_b_IsSaveFlagged()) ++kept;
    });
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(m_log.mfn_i_Count("ERROR!"), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeLimiterIPClassTest,
                         ::testing::Values(SIPClassCase{"Visits", SORTFIELD_VISITS, 1, 200, 0},
                                           SIPClassCase{"NoPageviews", SORTFIELD_PAGEVIEWS, 1, 0, 0},
                                           SIPClassCase{"WrongSortType", SORTFIELD_VISITS, 0, 200, 1},
                                           SIPClassCase{"WrongField", SORTFIELD_ENTRIES, 1, 0, 1}),
                         [](const ::testing::TestParamInfo<SIPClassCase>& param) { return std::string(param.param.name); });

TEST_F(SizeLimiterTest, RegionsKeepStatesOfTwoCountriesAndEveryRankedCity) {
    kvector<CRegionData> regions(243);
    CRegionData& states = (*regions[225].subRegions)["Ohio"];
    (*states.subRegions)["Big"].counters[SORTFIELD_HITS] = 9;
    (*states.subRegions)["Small"].counters[SORTFIELD_HITS] = 1;
    (*states.subRegions)["Empty"].counters[SORTFIELD_VISITS] = 1;
    CRegionData& other = (*regions[1].subRegions)["Province"];
    (*other.subRegions)["Mid"].counters[SORTFIELD_HITS] = 5;
    mfn_p_AddReport(60, 1, SORTFIELD_HITS);  // 1 row: every city with hits
    mfn_v_Begin(2);
    m_limiter.mfn_v_SetRegionDataSaveFlags(regions);
    EXPECT_TRUE(std::all_of(regions.begin(), regions.end(), [](const CRegionData& r) { return r.mfn_b_IsSaveFlagged(); }));
    EXPECT_TRUE(states.mfn_b_IsSaveFlagged());
    EXPECT_FALSE(other.mfn_b_IsSaveFlagged());  // raised only by CollectSaveFlag
    EXPECT_EQ(fn_x_FlaggedKeys(*states.subRegions), (KeySet{"Big", "Small"}));
    EXPECT_EQ(fn_x_FlaggedKeys(*other.subRegions), KeySet{"Mid"});
}

TEST_F(SizeLimiterTest, SearchEnginesKeepEveryPhraseWhateverTheSortField) {
    kvector<CSearchEngineStatData> engines(2);
    for (int i = 1; i <= 5; ++i) {
        CReferrerStatData& phrase = engines[0].phrases[fn_s_Format("p%02d", i).c_str()];
        phrase.counters[SORTFIELD_VISITS] = i;
        phrase.counters[SORTFIELD_HITS] = 10 - i;
    }
    engines[1].phrases["only"].counters[SORTFIELD_HITS] = 1;  // no visits, still a candidate
    mfn_v_Begin(2);
    m_limiter.mfn_v_SetSearchEnginePhraseSaveFlags(engines);  // no report 107
    EXPECT_TRUE(fn_x_FlaggedKeys(engines[0].phrases).empty());

    mfn_p_AddReport(107, 1, SORTFIELD_HITS);
    mfn_v_Begin(2);
    m_limiter.mfn_v_SetSearchEnginePhraseSaveFlags(engines);
    EXPECT_EQ(fn_x_FlaggedKeys(engines[0].phrases), fn_x_Keys("p", 1, 5));
    EXPECT_EQ(fn_x_FlaggedKeys(engines[1].phrases), KeySet{"only"});
    EXPECT_FALSE(engines[0].mfn_b_IsSaveFlagged());
}

// ---- The whole pass ----

// A URL map long enough to be ranked on a thread of its own beside the
// other maps' steps gets the flags that one thread gives it, and so do the
// other maps.
TEST_F(SizeLimiterTest, LongURLMapRankedBesideTheOtherMapsFlagsAsOneThreadDoes) {
    CProfileData profile;
    CReportOption& section = *fn_p_AddReport(profile.m_xReport, 10001, 0);
    fn_p_AddReport(section, RPTID_TOPPAGEACCESS_BAR, 7);                        // pages by hits
    fn_p_AddReport(section, RPTID_TOPPAGEACCESS_TABLE, 12, SORTFIELD_VISITS);   // pages by visits
    fn_p_AddReport(section, RPTID_TOPURLACCESS_TABLE, 5, SORTFIELD_BANDWIDTH);  // every type
    fn_p_AddReport(section, RPTID_VISITORSWHOHADTHEMOSTHITS, 10);
    fn_p_AddReport(section, 80, 4);  // directories
    m_options.m_iDataSaveFactor = 2;

    // Flags of every URL, directory and visitor after a pass on threads.
    const auto pass = [&](int threads) {
        CExDayStatData day;
        day.regions.resize(243);
        for (uint32_t i = 0; i < 70000; ++i) {
            CWebFileStatData& url = day.urls[fn_s_Format("/f%u.%s", i, i % 3 ? "html" : "zip")];
            url.fileType = i % 3 ? 0 : 1;
            url.counters[SORTFIELD_HITS] = i % 5 ? (i * 7919) % 301 : 0;  // many ties, some unranked
            url.counters[SORTFIELD_VISITS] = (i * 104729) % 97;
            url.counters[SORTFIELD_BANDWIDTH] = (i * 31) % 1000;
            if (i % 10 == 0) day.directories[fn_s_Format("/d%u/", i % 400)].counters[SORTFIELD_HITS] += i % 13;
            if (i % 7 == 0)
                day.clientHosts[fn_s_Format("10.0.%u.%u", i / 256 % 256, i % 256)].counters[SORTFIELD_HITS] = i % 11;
        }
        fn_v_SetWorkerThreadCount(threads);
        m_limiter.mfn_v_Process(profile, m_options, day);
        fn_v_SetWorkerThreadCount(0);
        std::vector<std::string> flags;
        const auto note = [&flags](auto& map) {
            map.mfn_v_ForEachAssoc([&flags](auto* node) {
                flags.push_back(std::string(node->key.mfn_s_View()) + "=" + std::to_string(node->value.saveFlag));
            });
        };
        note(day.urls);
        note(day.directories);
        note(day.clientHosts);
        return flags;
    };
    const std::vector<std::string> one = pass(1);
    EXPECT_EQ(pass(4), one);
    const auto titled = std::count_if(one.begin(), one.end(), [](const std::string& flag) {
        return (std::stoi(flag.substr(flag.find('=') + 1)) & kSaveFlagTitle) != 0;
    });
    // The pages among the first 14 by hits, 24 by visits and 10 by bandwidth.
    EXPECT_GE(titled, 24);
    EXPECT_LE(titled, 48);
}

TEST_F(SizeLimiterTest, PassResetsFlagsRanksAndRaisesParents) {
    CExDayStatData day;
    day.regions.resize(243);
    day.searchEngines.resize(1);
    // Flagged by an earlier pass; no report keeps it now.
    CWebBaseStatData& stale = day.directories["/old/"];
    stale.counters[SORTFIELD_HITS] = 50;
    stale.saveFlag = kSaveFlagSave;
    // A stolen object without hits of its own, kept through its referrer.
    CFileReferrerStataData& stolen = day.fileReferrers["/img.gif"];
    stolen.referrers["http://example.org/a"].counters[SORTFIELD_HITS] = 3;
    stolen.referrers["http://example.org/b"].counters[SORTFIELD_HITS] = 1;
    day.classA[0x0A000000].counters[SORTFIELD_HITS] = 0;
    day.searchEngines[0].phrases["cheap"].counters[SORTFIELD_VISITS] = 1;
    CWebVisitPathItem* path = day.visitPathRoot.mfn_p_GetChild("/a.html");
    ASSERT_NE(path, nullptr);
    path->hits = 1;
    day.serverAttacks = fn_x_Attacks(0, 9);

    CProfileData profile;
    CReportOption& section = *fn_p_AddReport(profile.m_xReport, 10001, 0);
    fn_p_AddReport(section, 148, 1, SORTFIELD_HITS);  // 1 row: still every referrer
    fn_p_AddReport(section, 107, 1);
    fn_p_AddReport(section, 156, 3);
    fn_p_AddReport(section, 97, 1);
    m_options.m_iDataSaveFactor = 1;
    m_limiter.mfn_v_Process(profile, m_options, day);

    EXPECT_FALSE(stale.mfn_b_IsSaveFlagged());
    EXPECT_EQ(fn_x_FlaggedKeys(stolen.referrers), (KeySet{"http://example.org/a", "http://example.org/b"}));
    EXPECT_TRUE(stolen.mfn_b_IsSaveFlagged());
    EXPECT_TRUE(day.classA[0x0A000000].mfn_b_IsSaveFlagged());
    EXPECT_TRUE(day.searchEngines[0].mfn_b_IsSaveFlagged());
    EXPECT_TRUE(path->saveFlag & 1);
    EXPECT_TRUE(day.regions[100].mfn_b_IsSaveFlagged());
    EXPECT_EQ(fn_x_FirstTimes(day.serverAttacks), (std::vector<int64_t>{1007, 1008, 1009}));
}

}  // namespace
