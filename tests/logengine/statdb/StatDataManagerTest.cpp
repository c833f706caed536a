// Copyright (c) Kurmo Rivex developers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FakeTitlePicker.h"
#include "StatArchiveFixture.h"
#include "TestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/DataDir.h"
#include "foundation/FileUtil.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"
#include "foundation/CheckedFile.h"
#include "foundation/WorkerThreads.h"
#include "statdb/DayPrefetch.h"
#include "statdb/PeriodCache.h"
#include "statdb/StatDataManager.h"

namespace {

CKTime fn_x_Time(int month, int day, int hour, int minute = 0) { return CKTime(2024, month, day, hour, minute, 0); }

class CSilentProgress : public CProgressCallbackData {
public:
    void mfn_v_SetMessage(const std::string&) override {}
    void mfn_v_SetRange(int64_t, int64_t) override {}
    void mfn_v_SetPos(int64_t) override {}
    bool mfn_b_Start() override { return true; }
};

// Counts records into the manager's open day the way the analyzer does:
// a page hit per record, the client address and visitor entries (a visit
// ends after 30 idle minutes), the unique-IP set at day changes and at the
// end.
class CFakeAnalysis {
public:
    explicit CFakeAnalysis(CStatDataManager& manager) : m_manager(manager), m_guard(manager) {}

    void mfn_v_Record(const CKTime& time, const std::string& client, const std::string& url = "/index.html") {
        const int32_t dayIdx = time.mfn_id_GetDayIdx();
        if (dayIdx != m_iDay) {
            if (m_pDay) mfn_v_CountUniqueIPs(true);
            m_pDay = m_manager.mfn_p_SetCurDay(dayIdx);
            m_iDay = dayIdx;
        }
        CExDayStatData& day = *m_pDay;
        if (!day.hasTimes || time < day.firstTime) day.firstTime = time;
        if (!day.hasTimes || day.lastTime < time) day.lastTime = time;
        day.hasTimes = 1;
        day.totals.counters[DAYSTAT_HITS] += 1;
        day.hourly[static_cast<size_t>(time.GetHour())].counters[DAYSTAT_HITS] += 1;
        CWebFileStatData& page = day.urls[url.c_str()];
        page.counters[SORTFIELD_HITS] += 1;
        page.fileType = 0;
        day.clientAddresses[client.c_str()].counters[SORTFIELD_HITS] += 1;
        CClientHostStatData& host = day.clientHosts[client.c_str()];
        if (host.mfn_i64_Hits() > 0 && time.GetTime() - host.lastAccess >= kVisitTimeout) {
            day.mfn_v_CountVisitEnd(host);
            day.mfn_v_CountVisitStay(host);
        }
        if (host.visitStart == 0 || time.GetTime() - host.lastAccess >= kVisitTimeout) {
            host.visitStart = time.GetTime();
            host.pathNode = day.visitPathRoot.mfn_p_GetChild(url);  // a visit's path: its first page
        }
        host.currentPage = &page;
        host.counters[SORTFIELD_HITS] += 1;
        host.lastAccess = time.GetTime();
    }

    // carry: the visits a later run could continue are kept.
    void mfn_v_End(bool carry = false) {
        if (m_pDay && m_pDay->mfn_b_HasHits()) {
            mfn_v_CountUniqueIPs(false);
            m_manager.mfn_b_SaveUniqueIPData();
            m_manager.mfn_b_EndAnalyze(m_pDay->lastTime, true, carry);
        }
        m_manager.mfn_b_SaveInfoData();
        m_guard.mfn_v_ClearAnalyzingFlag();
        m_manager.mfn_v_Commit(false);
    }

private:
    static constexpr int64_t kVisitTimeout = 30 * 60;

    void mfn_v_CountUniqueIPs(bool dayChange) {
        CUniqueVisitorMap& set = m_manager.mfn_x_GetUniqueIPSet();
        if (dayChange && set.IsEmpty()) {
            m_pDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = m_pDay->clientAddresses.GetCount();
            return;
        }
        if (m_iDay != m_manager.mfn_i_GetUniqueIPDay()) set.RemoveAll();
        m_manager.mfn_v_SetUniqueIPDay(m_iDay);
        for (POSITION pos = m_pDay->clientAddresses.GetStartPosition(); pos;) {
            CWebBaseStatMap::CAssoc* node = nullptr;
            m_pDay->clientAddresses.GetNextAssoc(pos, node);
            set[node->key.mfn_s_View()] = 1;
        }
        m_pDay->totals.counters[DAYSTAT_UNIQUEVISITORS] = set.GetCount();
        if (dayChange) set.RemoveAll();
    }

    CStatDataManager& m_manager;
    CStatDataManager::CAnalyzingGuard m_guard;
    CExDayStatData* m_pDay = nullptr;
    int32_t m_iDay = 0;
};

struct CRecord {
    CKTime time;
    const char* client;
    const char* url;
};

class StatDataManagerTest : public CStatArchiveTest {
protected:
    void SetUp() override {
        m_profile.m_sDataFolder = m_dir.file("db");
        mfn_v_SetURLRows(50);
    }
    void TearDown() override {
        fn_v_SetTotalPhysMemoryForTest(m_physMemory);
        CStatArchiveTest::TearDown();
    }

    // The profile shows one report: all URLs, rows entries by hits.
    void mfn_v_SetURLRows(int32_t rows) {
        m_profile.m_xReport.m_vChildren.clear();
        CReportOption urls;
        urls.m_eID = static_cast<EReportID>(62);
        urls.m_iItemCount = rows;
        urls.m_eSortFieldType = SORTFIELD_HITS;
        m_profile.m_xReport.mfn_p_AddChildReportOption(urls);
    }

    // One analysis run over records with a fresh manager.
    void mfn_v_Run(const std::vector<CRecord>& records) {
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        CFakeAnalysis analysis(manager);
        for (const CRecord& record : records) analysis.mfn_v_Record(record.time, record.client, record.url);
        analysis.mfn_v_End();
    }

    std::string mfn_s_Db(const std::string& name) const { return m_dir.file("db/" + name); }

    uint64_t m_physMemory = *fn_p_GetTotalPhysMemory();
    CProjectData m_project;
    CProfileData m_profile;
    CSilentProgress m_progress;
};

// Reports written after an analysis take "touched.dat" away; with no such
// file the commit changes nothing, so the folders are left as they were.
TEST_F(StatDataManagerTest, CommitAfterReportsTouchesNothingWithoutTouchedDays) {
    mfn_v_Run({{fn_x_Time(3, 4, 10), "10.0.0.1", "/a"}});
    ASSERT_TRUE(fn_b_IsFileExist(mfn_s_Db("touched.dat").c_str()));
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    for (const bool touched : {true, false}) {
        SCOPED_TRACE(touched ? "with touched.dat" : "without");
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        for (const char* folder : {"", "journal"}) ASSERT_EQ(::utimensat(AT_FDCWD, mfn_s_Db(folder).c_str(), old, 0), 0);
        manager.mfn_v_Commit(true);
        EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("touched.dat").c_str()));
        struct stat info {};
        for (const char* folder : {"", "journal"}) {
            ASSERT_EQ(::stat(mfn_s_Db(folder).c_str(), &info), 0);
            EXPECT_EQ(info.st_mtim.tv_sec == 1000, !touched) << "folder db/" << folder;
        }
    }
}

TEST_F(StatDataManagerTest, FirstRunCreatesTheDatabase) {
    mfn_v_Run({{fn_x_Time(3, 4, 10), "10.0.0.1", "/a"}, {fn_x_Time(3, 5, 11), "10.0.0.1", "/a"}});

    EXPECT_TRUE(fn_b_IsDir(m_dir.file("db")));
    EXPECT_EQ(fn_s_ReadWholeFile(mfn_s_Db("main.dat")).substr(0, 4), std::string("\x02\x00\x01\x00", 4));
    EXPECT_TRUE(fn_b_IsFileExist(mfn_s_Db("20240304.dat").c_str()));
    EXPECT_TRUE(fn_b_IsFileExist(mfn_s_Db("20240305.dat").c_str()));

    CStatDataManager manager;
    manager.mfn_v_Init(m_project, m_profile);
    EXPECT_EQ(manager.mfn_x_GetDayFileIndex().size(), 2u);
    EXPECT_EQ(manager.mfn_i64_GetFirstTime(), fn_x_Time(3, 4, 10).GetTime());
    EXPECT_EQ(manager.mfn_i64_GetLastTime(), fn_x_Time(3, 5, 11).GetTime());
}

// Run 2 continues the day: either it ends on it, or it moves on to the next
// day (the analyzer then empties the unique-IP set before the save).
class StatDataManagerTwoRunTest : public StatDataManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StatDataManagerTwoRunTest, DayOfTwoRunsEqualsOneRun) {
    const bool nextDay = GetParam();
    std::vector<CRecord> first = {{fn_x_Time(3, 4, 10), "10.0.0.1", "/a"},
                                  {fn_x_Time(3, 4, 10, 5), "10.0.0.2", "/b"},
                                  {fn_x_Time(3, 4, 10, 9), "10.0.0.1", "/a"}};
    std::vector<CRecord> second = {{fn_x_Time(3, 4, 15), "10.0.0.2", "/a"}, {fn_x_Time(3, 4, 15, 1), "10.0.0.3", "/c"}};
    if (nextDay) second.push_back({fn_x_Time(3, 5, 9), "10.0.0.4", "/a"});
    CReportOption paths;  // the day files keep their visit paths
    paths.m_eID = static_cast<EReportID>(97);
    paths.m_iItemCount = 10;
    m_profile.m_xReport.mfn_p_AddChildReportOption(paths);

    mfn_v_Run(first);
    mfn_v_Run(second);
    CStatDataManager twoRuns;
    twoRuns.mfn_v_Init(m_project, m_profile);
    CExDayStatData merged;
    ASSERT_TRUE(twoRuns.mfn_b_LoadDayData(fn_x_Time(3, 4, 0), merged));

    const std::string twoRunFolder = m_profile.m_sDataFolder;
    m_profile.m_sDataFolder = m_dir.file("one");
    std::vector<CRecord> all = first;
    all.insert(all.end(), second.begin(), second.end());
    mfn_v_Run(all);
    CStatDataManager oneRun;
    oneRun.mfn_v_Init(m_project, m_profile);
    CExDayStatData single;
    ASSERT_TRUE(oneRun.mfn_b_LoadDayData(fn_x_Time(3, 4, 0), single));

    EXPECT_EQ(merged.totals.counters[DAYSTAT_UNIQUEVISITORS], 3);
    EXPECT_GT(single.totals.counters[DAYSTAT_PATHVISITS], 0);
    for (int i = 0; i < DAYSTAT_COUNT; ++i) EXPECT_EQ(merged.totals.counters[i], single.totals.counters[i]) << i;
    EXPECT_EQ(merged.firstTime, single.firstTime);
    EXPECT_EQ(merged.lastTime, single.lastTime);
    for (const char* url : {"/a", "/b", "/c"})
        EXPECT_EQ(merged.urls[url].counters[SORTFIELD_HITS], single.urls[url].counters[SORTFIELD_HITS]) << url;
}

INSTANTIATE_TEST_SUITE_P(EndsOnTheDayOrMovesOn, StatDataManagerTwoRunTest, ::testing::Bool());

// Saves on this thread: the journal is looked at right after the change of
// day.
struct COneWorker {
    COneWorker() { fn_v_SetWorkerThreadCount(1); }
    ~COneWorker() { fn_v_SetWorkerThreadCount(0); }
};

TEST_F(StatDataManagerTest, OpenVisitsCarryOnlyIntoTheNextDay) {
    const COneWorker oneWorker;
    CStatDataManager manager;
    manager.mfn_v_Init(m_project, m_profile);
    CFakeAnalysis analysis(manager);
    analysis.mfn_v_Record(fn_x_Time(3, 1, 23, 58), "10.0.0.1");

    CExDayStatData* day = manager.mfn_p_SetCurDay(20240302);
    uint32_t hash = 0;
    const auto* carried = day->clientHosts.GetAssocAt("10.0.0.1", hash);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->value.mfn_i64_Hits(), 0);
    EXPECT_TRUE(carried->value.mfn_b_IsVisitOpen());
    // Until the commit the run's files are new versions in the journal
    // folder ("<name>.<number>"); "live.dat" is written when the commit
    // takes it.
    const auto staged = [this](const std::string& name) {
        kvector<std::string> found;
        fn_b_FindFiles(mfn_s_Db("journal/" + name + ".*"), found);
        return found.size() == 1 ? fn_s_ReadWholeFile(found[0]) : std::string();
    };

    analysis.mfn_v_Record(fn_x_Time(3, 2, 23, 59), "10.0.0.2");
    day = manager.mfn_p_SetCurDay(20240305);
    EXPECT_EQ(day->clientHosts.GetCount(), 0u);
    EXPECT_FALSE(staged("20240302.dat").empty());
    EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("20240302.dat").c_str()));
    EXPECT_EQ(manager.mfn_x_GetTouchedDays().size(), 3u);
    // 2 -> 5 writes no "live.dat": the file committed is that of 1 -> 2.
    manager.mfn_v_Commit(false);
    const std::string live = fn_s_ReadWholeFile(mfn_s_Db("live.dat"));
    EXPECT_NE(live.find("10.0.0.1"), std::string::npos);
    EXPECT_EQ(live.find("10.0.0.2"), std::string::npos);
}

// With worker threads a finished day is written while the next is counted:
// the same files as one thread writes, and a failed write fails the run at
// the next step, naming the file, with nothing committed.
struct CBackgroundCase {
    const char* name;
    int failAt;  // the write (0: none) of "<day>.dat" that fails
};

class StatDataManagerBackgroundTest : public StatDataManagerTest, public ::testing::WithParamInterface<CBackgroundCase> {
protected:
    void TearDown() override {
        fn_v_SetFileFaultHook(nullptr);
        fn_v_SetWorkerThreadCount(0);
        StatDataManagerTest::TearDown();
    }

    // Three days of records, analysed with the given worker threads into
    // the folder's database; "" or the failure.
    std::string mfn_s_Run(int threads) {
        fn_v_SetWorkerThreadCount(threads);
        try {
            CStatDataManager manager;
            manager.mfn_v_Init(m_project, m_profile);
            CFakeAnalysis analysis(manager);
            for (int day = 1; day <= 3; ++day)
                for (int i = 0; i < 40; ++i)
                    analysis.mfn_v_Record(fn_x_Time(3, day, 8 + i / 6, i % 60), "10.0.0." + std::to_string(i % 7),
                                          "/p" + std::to_string(i % 11));
            analysis.mfn_v_End();
        } catch (const CKFatalException& e) {
            return e.what();
        }
        return "";
    }

    std::map<std::string, std::string> mfn_x_Files() {
        std::map<std::string, std::string> files;
        kvector<std::string> found;
        fn_b_FindFiles(mfn_s_Db("*.dat"), found);
        for (const std::string& path : found) files[path] = fn_s_ReadWholeFile(path);
        return files;
    }
};

int g_iDayWrites = 0;
int g_iFailDayWrite = 0;

int fn_i_FailDayWrite(EFileOp op, const char* path) {
    if (op != EFileOp::eWrite || !std::strstr(path, "/journal/20240301.dat")) return 0;
    return ++g_iDayWrites == g_iFailDayWrite ? ENOSPC : 0;
}

TEST_P(StatDataManagerBackgroundTest, WritesWhatOneThreadWritesOrFailsTheRun) {
    ASSERT_EQ(mfn_s_Run(1), "");
    const auto oneThread = mfn_x_Files();
    ASSERT_EQ(oneThread.count(mfn_s_Db("20240302.dat")), 1u);
    for (const auto& [path, bytes] : oneThread) ::unlink(path.c_str());

    g_iDayWrites = 0;
    g_iFailDayWrite = GetParam().failAt;
    fn_v_SetFileFaultHook(fn_i_FailDayWrite);
    const std::string failure = mfn_s_Run(4);
    if (GetParam().failAt == 0) {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(mfn_x_Files(), oneThread);
        return;
    }
    EXPECT_NE(failure.find("20240301.dat"), std::string::npos) << failure;
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    EXPECT_TRUE(mfn_x_Files().empty());  // nothing committed
}

INSTANTIATE_TEST_SUITE_P(Saves, StatDataManagerBackgroundTest,
                         ::testing::Values(CBackgroundCase{"Written", 0}, CBackgroundCase{"FirstWriteFails", 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(StatDataManagerTest, FlushReleasesTheArenaAndTheDayGoesOn) {
    m_profile.m_bUniqueVisitorStat = true;  // no unique-IP set to reload
    CStatDataManager manager;
    manager.mfn_v_Init(m_project, m_profile);
    CFakeAnalysis analysis(manager);
    analysis.mfn_v_Record(fn_x_Time(3, 1, 9), "10.0.0.1", "/a");
    analysis.mfn_v_Record(fn_x_Time(3, 1, 9, 5), "10.0.0.2", "/b");
    ASSERT_GT(CFixedStrMapAllocator::allocBytes(), 0);

    ASSERT_TRUE(manager.mfn_b_EndAnalyze(fn_x_Time(3, 1, 9, 10), false));
    EXPECT_EQ(manager.mfn_i_GetPeriodKind(), STATPERIOD_DAY);
    EXPECT_FALSE(manager.mfn_x_GetPeriodData().mfn_b_HasHits());
    // The counts are gone; only the two visits still open are carried on.
    EXPECT_EQ(manager.mfn_x_GetPeriodData().clientHosts.GetCount(), 2);

    analysis.mfn_v_Record(fn_x_Time(3, 1, 9, 10), "10.0.0.3", "/a");
    analysis.mfn_v_End();
    CExDayStatData day;
    ASSERT_TRUE(manager.mfn_b_LoadDayData(fn_x_Time(3, 1, 0), day));
    EXPECT_EQ(day.totals.counters[DAYSTAT_HITS], 3);
    EXPECT_EQ(day.urls["/a"].counters[SORTFIELD_HITS], 2);
}

TEST_F(StatDataManagerTest, SavedDayRequestsTheTitlesOfItsKeptPages) {
    CFakeTitlePicker picker;
    m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
    mfn_v_SetURLRows(1);
    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iDataSaveFactor = 1;
    const std::vector<CRecord> records = {{fn_x_Time(3, 1, 9), "10.0.0.1", "/top"},
                                          {fn_x_Time(3, 1, 9, 1), "10.0.0.1", "/top"},
                                          {fn_x_Time(3, 1, 9, 2), "10.0.0.1", "/rare"}};
    mfn_v_Run(records);
    EXPECT_TRUE(picker.m_setRequested.empty());  // "getpagetitle" is off

    m_profile.m_bGetPageTitle = true;
    mfn_v_Run(records);
    EXPECT_EQ(picker.m_setRequested, (std::set<std::string>{"http://www.example.com/top"}));

    g_pPageTitlePicker = nullptr;  // no picker: nothing to call
    mfn_v_Run(records);
    EXPECT_TRUE(fn_b_IsFileExist(mfn_s_Db("20240301.dat").c_str()));
}

// A database thrown away at the end of its run keeps no open visits for a
// later run; its day file is the same as a kept database's.
TEST_F(StatDataManagerTest, ScratchDatabaseKeepsNoOpenVisits) {
    const auto run = [this] {
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        CFakeAnalysis analysis(manager);
        analysis.mfn_v_Record(fn_x_Time(3, 4, 23, 40), "10.0.0.1", "/a");
        analysis.mfn_v_Record(fn_x_Time(3, 4, 23, 50), "10.0.0.1", "/b");
        analysis.mfn_v_End(true);
    };
    run();
    ASSERT_TRUE(fn_b_IsFileExist(mfn_s_Db("visits.dat").c_str()));
    const std::string day = fn_s_ReadWholeFile(mfn_s_Db("20240304.dat"));
    ASSERT_FALSE(day.empty());
    ASSERT_TRUE(fn_b_RemoveDir(m_profile.m_sDataFolder));

    const std::string folder = m_profile.m_sDataFolder + "/";
    fn_v_AddScratchFolder(folder);
    run();
    fn_v_RemoveScratchFolder(folder);
    EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("visits.dat").c_str()));
    EXPECT_EQ(fn_s_ReadWholeFile(mfn_s_Db("20240304.dat")), day);
}

TEST_F(StatDataManagerTest, SameDayOutsideAnAnalysisSavesNothing) {
    CStatDataManager manager;
    manager.mfn_v_Init(m_project, m_profile);
    manager.mfn_p_SetCurDay(20240301)->totals.counters[DAYSTAT_HITS] = 1;
    EXPECT_TRUE(manager.mfn_b_SaveCurDayData());
    EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("20240301.dat").c_str()));
}

TEST_F(StatDataManagerTest, SamePeriodTwiceReadsTheDayFilesOnce) {
    mfn_v_Run({{fn_x_Time(3, 4, 10), "10.0.0.1", "/a"}, {fn_x_Time(3, 6, 10), "10.0.0.2", "/a"}});
    CStatDataManager manager;
    manager.mfn_v_Init(m_project, m_profile);
    CWebReportData* month = manager.mfn_p_GetStatData(202403, m_progress);
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->totals.counters[DAYSTAT_HITS], 2);
    EXPECT_EQ(month->totals.counters[DAYSTAT_UNIQUEVISITORS], 2);  // the sum of both days

    // With the files gone, only the held period can still answer.
    std::remove(mfn_s_Db("20240304.dat").c_str());
    std::remove(mfn_s_Db("20240306.dat").c_str());
    EXPECT_EQ(manager.mfn_p_GetStatData(202403, m_progress), month);
    EXPECT_EQ(month->totals.counters[DAYSTAT_HITS], 2);
    EXPECT_EQ(month->dayTotals.size(), 2u);

    ASSERT_NE(manager.mfn_p_GetStatData(20240304, m_progress), nullptr);
    EXPECT_EQ(manager.mfn_p_GetStatData(202403, m_progress)->totals.counters[DAYSTAT_HITS], 0);
}

// The merge frees each loaded day before the next: the period's arena holds
// the period's entries, not every day's pieces besides, and the arenas the
// days were loaded in (by the merging thread, or by loader threads) are
// balanced afterwards.
TEST_F(StatDataManagerTest, MergeKeepsNoLoadedDayInTheArena) {
    std::vector<std::string> urls;
    for (int d = 1; d <= 8; ++d)
        for (int i = 0; i < 300; ++i) urls.push_back(fn_s_Format("/day%d/page%d", d, i));
    std::vector<CRecord> records;
    for (int d = 1; d <= 8; ++d)
        for (int i = 0; i < 300; ++i)
            records.push_back({fn_x_Time(3, d, 10, i % 60), "10.0.0.1", urls[static_cast<size_t>((d - 1) * 300 + i)].c_str()});
    mfn_v_Run(records);

    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        fn_v_SetWorkerThreadCount(threads);
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        const uint32_t arena = CFixedStrMapAllocator::mfn_u_GetArena();
        ASSERT_NE(manager.mfn_p_GetStatData(202403, m_progress), nullptr);
        fn_v_SetWorkerThreadCount(0);
        EXPECT_EQ(CFixedStrMapAllocator::mfn_u_GetArena(), arena);
        const int64_t used = CFixedStrMapAllocator::allocBytes();
        const int64_t freed = CFixedStrMapAllocator::freeBytes();
        EXPECT_LT(freed * 4, used) << "freed " << freed << " of " << used;
        for (uint32_t other = 0; other < CFixedStrMapAllocator::kArenaCount; ++other) {
            if (other == arena) continue;
            CFixedStrMapAllocator::mfn_v_SetArena(other);
            EXPECT_EQ(CFixedStrMapAllocator::allocBytes(), CFixedStrMapAllocator::freeBytes()) << other;
        }
        CFixedStrMapAllocator::mfn_v_SetArena(arena);
    }
}

// A stopped run goes back to the state at its checkpoint: the day files,
// touched days and day starts of the days after it are given up, whether
// they changed one by one or the summary was saved between (a memory
// flush), the days given up want their start noted again, and the visits
// carried are those carried into the checkpoint's day.
TEST_F(StatDataManagerTest, RestoredCheckpointGivesUpTheDaysAfterIt) {
    for (const bool savedBetween : {false, true}) {
        SCOPED_TRACE(savedBetween ? "summary saved between" : "day by day");
        std::filesystem::remove_all(m_dir.file("db"));
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        CFakeAnalysis analysis(manager);
        const auto day = [&](int d) {
            const int32_t dayIdx = fn_x_Time(3, d, 0).mfn_id_GetDayIdx();
            analysis.mfn_v_Record(fn_x_Time(3, d, 23, 50), "10.0.0." + std::to_string(d));
            if (manager.mfn_b_WantsDayStart(dayIdx)) manager.mfn_v_NoteDayStart(CDayStart{dayIdx, {}});
            return dayIdx;
        };
        const int32_t kept = day(4);
        const int32_t atCheckpoint = day(5);
        manager.mfn_v_SetCheckpoint(CCarriedDayState{});
        day(6);
        if (savedBetween) manager.mfn_b_SaveInfoData();
        const int32_t last = day(7);
        manager.mfn_v_RestoreCheckpoint({});

        std::set<int32_t> files, touched, starts;
        for (const auto& [path, dayIdx] : manager.mfn_x_GetDayFileIndex()) files.insert(dayIdx);
        for (const auto& [dayIdx, flag] : manager.mfn_x_GetTouchedDays()) touched.insert(dayIdx);
        for (int d = 4; d <= 7; ++d) {
            const int32_t dayIdx = fn_x_Time(3, d, 0).mfn_id_GetDayIdx();
            const CDayStart* start = manager.mfn_p_FindDayStart(dayIdx, 0);
            if (start && start->dayIdx == dayIdx) starts.insert(dayIdx);
        }
        EXPECT_EQ(files, std::set<int32_t>{kept});
        EXPECT_EQ(touched, (std::set<int32_t>{kept, atCheckpoint}));
        EXPECT_EQ(starts, (std::set<int32_t>{kept, atCheckpoint}));
        EXPECT_FALSE(manager.mfn_b_WantsDayStart(kept));
        EXPECT_TRUE(manager.mfn_b_WantsDayStart(last));
        manager.mfn_v_Commit(false);
        const std::string live = fn_s_ReadWholeFile(mfn_s_Db("live.dat"));
        for (int d = 4; d <= 6; ++d)
            EXPECT_EQ(live.find("10.0.0." + std::to_string(d)) != std::string::npos, d == 4) << d;
    }
}

TEST_F(StatDataManagerTest, InvalidPeriodIndexGivesNull) {
    CEventLogCapture log;
    CStatDataManager manager;
    manager.mfn_v_Init(m_project, m_profile);
    EXPECT_EQ(manager.mfn_p_GetStatData(12345, m_progress), nullptr);
}

// A period of n days under a forced trim: after the 3rd loaded day, then
// every 2nd day. Every day has "/keep" (10 hits) and "/drop<day>" (1 hit);
// the profile's report shows one URL. A trim keeps every ranked URL, each
// with its days, so that later days add to them.
class StatDataManagerTrimTest : public StatDataManagerTest, public ::testing::WithParamInterface<int> {};

TEST_P(StatDataManagerTrimTest, ForcedTrimKeepsRankedEntriesWithTheirDays) {
    const int days = GetParam();
    std::vector<CRecord> records;
    std::vector<std::string> drops;
    for (int d = 1; d <= days; ++d) drops.push_back(fn_s_Format("/drop%d", d));
    for (int d = 1; d <= days; ++d) {
        for (int i = 0; i < 10; ++i) records.push_back({fn_x_Time(3, d, 10, i), "10.0.0.1", "/keep"});
        records.push_back({fn_x_Time(3, d, 11), "10.0.0.1", drops[static_cast<size_t>(d - 1)].c_str()});
    }
    mfn_v_Run(records);

    mfn_v_SetURLRows(1);
    fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption.m_iDataSaveFactor = 1;
    fn_v_SetTotalPhysMemoryForTest(3);  // every arena size is a third of it
    CStatDataManager manager;
    manager.mfn_v_Init(m_project, m_profile);
    CWebReportData* month = manager.mfn_p_GetStatData(202403, m_progress);
    ASSERT_NE(month, nullptr);

    EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("tmp.dat").c_str()));
    uint32_t hash = 0;
    const auto* keep = month->dailyURLs.GetAssocAt("/keep", hash);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->value.size(), static_cast<size_t>(days));
    for (int d = 1; d <= days; ++d) EXPECT_EQ(keep->value.at(20240300 + d).counters[SORTFIELD_HITS], 10);
    for (int d = 1; d <= days; ++d) {
        const auto* drop = month->dailyURLs.GetAssocAt(drops[static_cast<size_t>(d - 1)].c_str(), hash);
        ASSERT_NE(drop, nullptr) << d;
        EXPECT_EQ(drop->value.size(), 1u);
        EXPECT_EQ(drop->value.at(20240300 + d).counters[SORTFIELD_HITS], 1);
    }
    EXPECT_EQ(month->totals.counters[DAYSTAT_HITS], days * 11);
    EXPECT_EQ(month->dayTotals.size(), static_cast<size_t>(days));
}

INSTANTIATE_TEST_SUITE_P(Days, StatDataManagerTrimTest, ::testing::Values(2, 4, 5, 6));

TEST_F(StatDataManagerTest, ClearDataBeforeTheTenth) {
    CStatInfoData info;
    info.firstTime = fn_x_Time(3, 8, 9).GetTime();
    info.lastTime = fn_x_Time(4, 5, 18).GetTime();
    for (int32_t day : {20240308, 20240310, 20240311, 20240405}) {
        const std::string path = mfn_s_Db(fn_s_GetDayFileName(day));
        info.dayFiles[path] = day;
    }
    for (int32_t period : {0, 202403, 202404, 20240310, 20240311, 2024})
        info.reportFolders[period] = fn_s_Format("reports/%d", period);
    ASSERT_TRUE(fn_b_CheckDirectory(m_dir.file("db").c_str()));
    for (const auto& entry : info.dayFiles) fn_v_WriteWholeFile(entry.first, "x");
    fn_v_SaveStatInfoFile(mfn_s_Db(kInfoFileName), info);

    {
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        EXPECT_TRUE(manager.mfn_b_ClearDataBefore(fn_x_Time(3, 10, 14, 30)));
        ASSERT_TRUE(manager.mfn_b_SaveInfoData());
        EXPECT_TRUE(fn_b_IsFileExist(mfn_s_Db("20240308.dat").c_str())) << "removed only by the commit";
        manager.mfn_v_Commit(false);
    }

    for (const char* gone : {"20240308.dat", "20240310.dat"}) EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db(gone).c_str()));
    for (const char* kept : {"20240311.dat", "20240405.dat"}) EXPECT_TRUE(fn_b_IsFileExist(mfn_s_Db(kept).c_str()));
    CStatDataManager reloaded;
    reloaded.mfn_v_Init(m_project, m_profile);
    std::set<int32_t> days;
    for (const auto& entry : reloaded.mfn_x_GetDayFileIndex()) days.insert(entry.second);
    EXPECT_EQ(days, (std::set<int32_t>{20240311, 20240405}));
    std::set<int32_t> periods;
    for (const auto& entry : reloaded.mfn_x_GetReportFolders()) periods.insert(entry.first);
    EXPECT_EQ(periods, (std::set<int32_t>{0, 202404, 20240311}));
    EXPECT_EQ(reloaded.mfn_i64_GetFirstTime(), fn_x_Time(3, 11, 0).GetTime());
    EXPECT_EQ(reloaded.mfn_i64_GetLastTime(), fn_x_Time(4, 5, 18).GetTime());
}

// Without the read positions after its index the logs would be counted
// again: a damaged main.dat is named, moved aside and ends the run, and the
// folder is refused while its day files remain.
TEST_F(StatDataManagerTest, DamagedSummaryIsMovedAsideAndTheDatabaseRefused) {
    ASSERT_TRUE(fn_b_CheckDirectory(m_dir.file("db").c_str()));
    for (const char* name : {"20240301.dat", "20240302.dat"}) fn_v_WriteWholeFile(mfn_s_Db(name), "x");
    // Version, both times, then an index count the file cannot hold.
    fn_v_WriteWholeFile(mfn_s_Db("main.dat"), CBytes()
                                                  .i32(0x10001)
                                                  .i32(fn_x_Time(3, 1, 8).GetTime())
                                                  .i32(fn_x_Time(3, 2, 9).GetTime())
                                                  .i32(5)
                                                  .i32(7));
    CEventLogCapture log;
    {
        CStatDataManager manager;
        EXPECT_THROW(manager.mfn_v_Init(m_project, m_profile), CKFatalException);
    }
    EXPECT_EQ(log.mfn_i_Count("moved aside as " + mfn_s_Db("main.dat.damaged")), 1u);
    EXPECT_TRUE(fn_b_IsFileExist(mfn_s_Db("main.dat.damaged").c_str()));
    {
        CStatDataManager again;
        EXPECT_THROW(again.mfn_v_Init(m_project, m_profile), CKFatalException);
    }
    EXPECT_EQ(log.mfn_i_Count("lost its main.dat"), 1u);
    // Started empty (database mode 1) the folder is usable again.
    CStatDataManager fresh;
    fresh.mfn_v_Init(m_project, m_profile, true);
    EXPECT_TRUE(fresh.mfn_x_GetDayFileIndex().empty());
}

// ---- the merged-period cache ("merged.dat") of the main report period

// What the report reads of a period: totals, the URL, visitor and unique
// visitor maps in iteration order, the daily URL tables, the per-day
// totals and the visit-path root.
std::string fn_s_DumpPeriod(const CWebReportData& data) {
    std::string out;
    for (const int64_t counter : data.totals.counters) out += std::to_string(counter) + " ";
    out += "\n";
    const auto keys = [&out](const auto& map, const auto& valueOf) {
        map.mfn_v_ForEachAssoc([&](const auto* node) {
            out += std::string(node->key.mfn_s_View()) + "=" + std::to_string(valueOf(node->value)) + " ";
        });
        out += "\n";
    };
    const auto hits = [](const auto& record) { return record.counters[SORTFIELD_HITS]; };
    keys(data.urls, hits);
    keys(data.clientHosts, hits);
    keys(data.uniqueVisitors, [](int32_t visits) { return visits; });
    keys(data.dailyURLs, [](const CPerDayMap<CDayFileStatData>& days) {
        int64_t sum = 0;
        for (const auto& [dayIdx, record] : days) sum += int64_t{dayIdx} * 1000 + record.counters[SORTFIELD_HITS];
        return sum;
    });
    std::map<int32_t, int64_t> dayHits;
    for (const auto& [dayIdx, block] : data.dayTotals) dayHits[dayIdx] = block.counters[DAYSTAT_HITS];
    for (const auto& [dayIdx, count] : dayHits) out += std::to_string(dayIdx) + ":" + std::to_string(count) + " ";
    out += "\n" + std::to_string(data.visitPathRoot.mfn_i64_GetHits()) + " " +
           std::to_string(data.visitPathRoot.children().GetCount()) + "\n";
    return out;
}

class StatDataManagerCacheTest : public StatDataManagerTest {
protected:
    // 120 records on day (of March), over more URLs and clients than a
    // first table holds, partly shared with the other days.
    static std::vector<CRecord> fn_v_Day(int day, int count = 120) {
        static std::vector<std::string> texts;
        texts.reserve(100000);
        std::vector<CRecord> records;
        for (int i = 0; i < count; ++i) {
            texts.push_back(fn_s_Format("/p%d", (i * 7 + day) % 300));
            const char* url = texts.back().c_str();
            texts.push_back(fn_s_Format("10.0.%d.%d", day % 3, i % 40));
            records.push_back({fn_x_Time(3, day, 8 + i / 20, i % 20), texts.back().c_str(), url});
        }
        return records;
    }
    void mfn_v_RunDays(std::initializer_list<int> days) {
        std::vector<CRecord> records;
        for (const int day : days) {
            const std::vector<CRecord> one = fn_v_Day(day);
            records.insert(records.end(), one.begin(), one.end());
        }
        mfn_v_Run(records);
    }
    // The main period as a fresh manager loads it.
    // As a report does: the period, then the commit (with the cache).
    std::string mfn_s_LoadMain() {
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        const CWebReportData* data = manager.mfn_p_GetStatData(0, m_progress);
        const std::string dump = data ? fn_s_DumpPeriod(*data) : std::string("null");
        manager.mfn_v_Commit(true);
        return dump;
    }
    // The same without a cache.
    std::string mfn_s_LoadMainMerged() {
        const std::string cache = fn_s_ReadWholeFile(mfn_s_Db("merged.dat"));
        std::remove(mfn_s_Db("merged.dat").c_str());
        const std::string dump = mfn_s_LoadMain();
        fn_v_WriteWholeFile(mfn_s_Db("merged.dat"), cache);
        return dump;
    }
    // Makes the day file unreadable but keeps its size and time, so that
    // only a merge that reads it sees the change.
    void mfn_v_SpoilKeepingStat(const std::string& name) {
        struct stat info {};
        ASSERT_EQ(::stat(mfn_s_Db(name).c_str(), &info), 0);
        std::string bytes = fn_s_ReadWholeFile(mfn_s_Db(name));
        std::fill(bytes.begin() + 4, bytes.end(), '\xFF');
        fn_v_WriteWholeFile(mfn_s_Db(name), bytes);
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, mfn_s_Db(name).c_str(), times, 0), 0);
    }
};

TEST_F(StatDataManagerCacheTest, UnchangedDaysComeFromTheCache) {
    mfn_v_RunDays({4, 6, 8});
    const std::string merged = mfn_s_LoadMain();
    ASSERT_TRUE(fn_b_IsFileExist(mfn_s_Db("merged.dat").c_str()));
    EXPECT_NE(merged.find("20240304:120 20240306:120 20240308:120"), std::string::npos);

    CEventLogCapture log;
    mfn_v_SpoilKeepingStat("20240304.dat");
    mfn_v_SpoilKeepingStat("20240306.dat");
    EXPECT_EQ(mfn_s_LoadMain(), merged);
    // The newest day is always read from its file.
    mfn_v_SpoilKeepingStat("20240308.dat");
    EXPECT_NE(mfn_s_LoadMain(), merged);
}

// A change to the covered days: a covered day analysed again, removed, or
// a day added between them.
class StatDataManagerCacheChangeTest : public StatDataManagerCacheTest,
                                       public ::testing::WithParamInterface<int> {};

TEST_P(StatDataManagerCacheChangeTest, ChangedCoveredDaysAreMergedAgain) {
    mfn_v_RunDays({4, 6, 8});
    mfn_s_LoadMain();
    const std::string before = fn_s_ReadWholeFile(mfn_s_Db("merged.dat"));
    switch (GetParam()) {
        case 0: mfn_v_Run(fn_v_Day(4, 10)); break;
        case 1: std::remove(mfn_s_Db("20240306.dat").c_str()); break;
        case 2: mfn_v_RunDays({5}); break;
    }
    const std::string loaded = mfn_s_LoadMain();
    EXPECT_NE(fn_s_ReadWholeFile(mfn_s_Db("merged.dat")), before);  // rewritten
    EXPECT_EQ(loaded, mfn_s_LoadMainMerged());
    EXPECT_EQ(mfn_s_LoadMain(), loaded);  // from the new cache
}

INSTANTIATE_TEST_SUITE_P(RewrittenRemovedAdded, StatDataManagerCacheChangeTest, ::testing::Values(0, 1, 2));

class StatDataManagerCacheDamageTest : public StatDataManagerCacheTest,
                                       public ::testing::WithParamInterface<int> {};

TEST_P(StatDataManagerCacheDamageTest, DamagedCacheFallsBackToTheMerge) {
    mfn_v_RunDays({4, 6, 8});
    const std::string merged = mfn_s_LoadMain();
    const std::string good = fn_s_ReadWholeFile(mfn_s_Db("merged.dat"));
    std::string bad = good;
    switch (GetParam()) {
        case 0: bad.resize(bad.size() / 2); break;
        case 1: bad += "x"; break;
        case 2: bad[13] = static_cast<char>(bad[13] ^ 0x40); break;
        case 3: bad[bad.size() - 5] = static_cast<char>(bad[bad.size() - 5] ^ 0x01); break;
        case 4: bad.assign(bad.size(), '\0'); break;
        case 5: bad.clear(); break;
    }
    fn_v_WriteWholeFile(mfn_s_Db("merged.dat"), bad);
    CEventLogCapture log;
    EXPECT_EQ(mfn_s_LoadMain(), merged);
    EXPECT_EQ(fn_s_ReadWholeFile(mfn_s_Db("merged.dat")), good);
    // Named and kept for a look, never read.
    EXPECT_EQ(log.mfn_i_Count("moved aside as " + mfn_s_Db("merged.dat.damaged")), 1u) << log.mfn_s_Text();
    EXPECT_EQ(fn_s_ReadWholeFile(mfn_s_Db("merged.dat.damaged")), bad);
}

// Cut short, bytes after the end, a byte of the key, of the body, zeroed,
// empty.
INSTANTIATE_TEST_SUITE_P(Kinds, StatDataManagerCacheDamageTest, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST_F(StatDataManagerCacheTest, CacheAndNewerDaysEqualTheFullMerge) {
    mfn_v_RunDays({4, 6});
    mfn_s_LoadMain();  // covers day 4
    const std::string cache = fn_s_ReadWholeFile(mfn_s_Db("merged.dat"));
    std::vector<CRecord> more = fn_v_Day(6, 30);
    const std::vector<CRecord> day8 = fn_v_Day(8);
    more.insert(more.end(), day8.begin(), day8.end());
    mfn_v_Run(more);
    std::remove(mfn_s_Db("merged.dat").c_str());
    const std::string full = mfn_s_LoadMain();

    // Day 4 can only come from the cache now.
    fn_v_WriteWholeFile(mfn_s_Db("merged.dat"), cache);
    CEventLogCapture log;
    mfn_v_SpoilKeepingStat("20240304.dat");
    EXPECT_EQ(mfn_s_LoadMain(), full);
    // Days 6 and 7 uncovered before the newest: too few for a rewrite.
    EXPECT_EQ(fn_s_ReadWholeFile(mfn_s_Db("merged.dat")), cache);
    EXPECT_EQ(mfn_s_LoadMain(), full);
}

// A daily run keeps the cache until four days before the newest are not in
// it; every load equals the full merge.
TEST_F(StatDataManagerCacheTest, CacheIsRewrittenOnceFourDaysAreUncovered) {
    mfn_v_RunDays({4, 5});
    mfn_s_LoadMain();  // covers day 4
    const std::string first = fn_s_ReadWholeFile(mfn_s_Db("merged.dat"));
    for (const int day : {6, 7, 8, 9}) {
        mfn_v_RunDays({day});
        const std::string full = mfn_s_LoadMainMerged();
        EXPECT_EQ(mfn_s_LoadMain(), full) << day;
        const bool kept = fn_s_ReadWholeFile(mfn_s_Db("merged.dat")) == first;
        EXPECT_EQ(kept, day < 9) << day;
    }
    // Now covering days 4 to 8: day 8 comes from the cache.
    const std::string full = mfn_s_LoadMain();
    CEventLogCapture log;
    mfn_v_SpoilKeepingStat("20240308.dat");
    EXPECT_EQ(mfn_s_LoadMain(), full);
}

// A period of one day is its day file as loaded, its per-day records read
// from its own tables: once filled, the figures of the day added to an
// empty period. A damaged day file is reported and leaves it empty.
TEST_F(StatDataManagerCacheTest, OneDayPeriodIsItsFileAsLoaded) {
    mfn_v_RunDays({4, 5});
    CExDayStatData day;
    std::exception_ptr error;
    ASSERT_TRUE(fn_b_LoadDayInto(mfn_s_Db("20240304.dat"), day, &m_project, &m_profile, error));
    CWebReportData added;
    added.mfn_v_Init(m_project, m_profile);
    added += day;
    if (!added.uniqueVisitors.IsEmpty())
        added.totals.counters[DAYSTAT_UNIQUEVISITORS] = added.uniqueVisitors.GetCount();
    // The same figures; the order of a map's entries may differ.
    const auto tokens = [](const std::string& dump) {
        std::multiset<std::string> out;
        std::istringstream in(dump);
        for (std::string token; in >> token;) out.insert(token);
        return out;
    };
    {
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        CWebReportData* taken = manager.mfn_p_GetStatData(20240304, m_progress);
        ASSERT_NE(taken, nullptr);
        EXPECT_TRUE(taken->mfn_b_DailyFromOwnTables());
        EXPECT_EQ(taken->dailyURLs.GetCount(), 0u);
        EXPECT_EQ(taken->totals.counters[DAYSTAT_HITS], 120);
        taken->mfn_v_FillDailyTables();
        EXPECT_EQ(tokens(fn_s_DumpPeriod(*taken)), tokens(fn_s_DumpPeriod(added)));
    }

    CEventLogCapture log;
    mfn_v_SpoilKeepingStat("20240305.dat");
    CStatDataManager again;
    again.mfn_v_Init(m_project, m_profile);
    const CWebReportData* spoiled = again.mfn_p_GetStatData(20240305, m_progress);
    ASSERT_NE(spoiled, nullptr);
    EXPECT_EQ(spoiled->totals.counters[DAYSTAT_HITS], 0);
    EXPECT_EQ(spoiled->urls.GetCount(), 0u);
    EXPECT_EQ(log.mfn_i_Count("moved aside as " + mfn_s_Db("20240305.dat.damaged")), 1u);
}

// Days loaded ahead on 2 or 4 threads merge into what one thread merges,
// with a damaged day among them reported once, in its place.
TEST_F(StatDataManagerCacheTest, LoadersMergeWhatOneThreadMerges) {
    mfn_v_RunDays({2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    mfn_v_SpoilKeepingStat("20240306.dat");
    const std::string spoiled = fn_s_ReadWholeFile(mfn_s_Db("20240306.dat"));
    std::string one;
    for (const int threads : {1, 2, 4}) {
        fn_v_WriteWholeFile(mfn_s_Db("20240306.dat"), spoiled);
        std::remove(mfn_s_Db("merged.dat").c_str());
        fn_v_SetWorkerThreadCount(threads);
        CEventLogCapture log;
        const std::string merged = mfn_s_LoadMain();
        fn_v_SetWorkerThreadCount(0);
        EXPECT_EQ(log.mfn_i_Count("moved aside as " + mfn_s_Db("20240306.dat.damaged")), 1u) << threads;
        EXPECT_EQ(merged.find("20240306:"), std::string::npos) << threads;
        EXPECT_NE(merged.find("20240305:120 20240307:120"), std::string::npos) << threads;
        if (one.empty())
            one = merged;
        else
            EXPECT_EQ(merged, one) << threads;
    }
}

int fn_i_FailCacheWrite(EFileOp op, const char* path) {
    return op == EFileOp::eWrite && std::strstr(path, "merged.dat") ? ENOSPC : 0;
}

// A cache that cannot be written fails the load, naming the file and the
// reason, and commits nothing; the next load merges the days in full and
// writes the cache then.
TEST_F(StatDataManagerCacheTest, FailedCacheWriteFailsTheLoadAndTheNextOneMergesAgain) {
    mfn_v_RunDays({4, 6, 8});
    fn_v_SetFileFaultHook(fn_i_FailCacheWrite);
    std::string failure;
    try {
        mfn_s_LoadMain();
    } catch (const CKFatalException& e) {
        failure = e.what();
    }
    fn_v_SetFileFaultHook(nullptr);
    EXPECT_NE(failure.find("merged.dat"), std::string::npos) << failure;
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("merged.dat").c_str()));

    const std::string full = mfn_s_LoadMain();
    ASSERT_TRUE(fn_b_IsFileExist(mfn_s_Db("merged.dat").c_str()));
    CEventLogCapture log;
    mfn_v_SpoilKeepingStat("20240304.dat");
    EXPECT_EQ(mfn_s_LoadMain(), full);  // day 4 from the cache
}

TEST_F(StatDataManagerCacheTest, ScratchDatabaseKeepsNoCacheAndMergesAlike) {
    mfn_v_RunDays({4, 6, 8});
    const std::string folder = m_profile.m_sDataFolder + "/";
    fn_v_AddScratchFolder(folder);
    const std::string scratch = mfn_s_LoadMain();
    fn_v_RemoveScratchFolder(folder);
    EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("merged.dat").c_str()));
    EXPECT_EQ(mfn_s_LoadMain(), scratch);
    EXPECT_TRUE(fn_b_IsFileExist(mfn_s_Db("merged.dat").c_str()));
}

TEST_F(StatDataManagerCacheTest, OtherPeriodsAndTrimsLeaveNoCache) {
    mfn_v_RunDays({4, 6, 8});
    {
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        ASSERT_NE(manager.mfn_p_GetStatData(202403, m_progress), nullptr);
        manager.mfn_v_Commit(true);
    }
    EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("merged.dat").c_str()));

    mfn_s_LoadMain();
    ASSERT_TRUE(fn_b_IsFileExist(mfn_s_Db("merged.dat").c_str()));
    fn_v_SetTotalPhysMemoryForTest(3);  // every load trims
    mfn_s_LoadMain();
    EXPECT_FALSE(fn_b_IsFileExist(mfn_s_Db("merged.dat").c_str()));
}

// The period the report takes from the cache read beside an analysis' last
// day equals, map order and all, the one a manager reads from the file; a
// cache file whose size or time changed after the read started is read
// again.
TEST_F(StatDataManagerCacheTest, CacheReadAheadGivesWhatTheFileGives) {
    mfn_v_RunDays({4, 6, 8});
    mfn_s_LoadMain();  // covers days 4 and 6
    // The whole object, as a cache file stores it.
    const auto bytesOf = [this](const CWebReportData& data) {
        const std::string path = m_dir.file("period.bin");
        EXPECT_TRUE(fn_b_SavePeriodCache(path, CPeriodCacheKey(), data, {}));
        return fn_s_ReadWholeFile(path);
    };
    // Day 11 with a trim due at once: the read is taken, then given up for
    // the full merge with its trims, as a read from the file would be.
    for (const int day : {9, 10, 11}) {
        SCOPED_TRACE(day);
        const bool changed = day == 10;
        if (day == 11) fn_v_SetTotalPhysMemoryForTest(3);
        fn_v_SetWorkerThreadCount(2);
        std::string ahead;
        {
            CStatDataManager manager;
            manager.mfn_v_Init(m_project, m_profile);
            CFakeAnalysis analysis(manager);
            for (const CRecord& record : fn_v_Day(day)) analysis.mfn_v_Record(record.time, record.client, record.url);
            analysis.mfn_v_End();
            if (changed) {
                // The same bytes with another modification time: another
                // file to the reader.
                struct stat info {};
                ASSERT_EQ(::stat(mfn_s_Db("merged.dat").c_str(), &info), 0);
                const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
                ASSERT_EQ(::utimensat(AT_FDCWD, mfn_s_Db("merged.dat").c_str(), times, 0), 0);
            }
            const CWebReportData* data = manager.mfn_p_GetStatData(0, m_progress);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(manager.mfn_i_GetPreloadsTaken(), changed ? 0 : 1);
            ahead = bytesOf(*data);
            manager.mfn_v_Commit(true);
        }
        fn_v_SetWorkerThreadCount(1);
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        const CWebReportData* data = manager.mfn_p_GetStatData(0, m_progress);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(manager.mfn_i_GetPreloadsTaken(), 0);
        EXPECT_TRUE(bytesOf(*data) == ahead);
        fn_v_SetWorkerThreadCount(0);
    }
}

// The period merged beside an analysis of a new database stands for the
// merge of its days: the report's period equals, map order and all, the
// one merged from the files with one thread. It is refused when a file it
// merged changed before the merge (another time, same bytes) or a day it
// merged was counted again (records back in an older day), and not made
// for a database that had days before.
TEST_F(StatDataManagerCacheTest, PeriodMergedBesideTheAnalysisEqualsTheMerge) {
    struct CCase {
        const char* name;
        std::vector<int> days;  // counted in this order (4 again: back in a merged day)
        bool touchDay5;         // day 5's file gets another time after the analysis
        bool secondRun;         // days 4 to 6 are counted by an earlier run
        int32_t mergedAhead;    // days the merge takes from the analysis' merge
    };
    const CCase cases[] = {
        {"sorted", {4, 5, 6, 8}, false, false, 3},
        {"changed file", {4, 5, 6, 8}, true, false, 0},
        {"day counted again", {4, 5, 6, 4, 8}, false, false, 0},
        {"database with days", {8, 9}, false, true, 0},
    };
    const auto bytesOf = [this](const CWebReportData& data) {
        const std::string path = m_dir.file("period.bin");
        EXPECT_TRUE(fn_b_SavePeriodCache(path, CPeriodCacheKey(), data, {}));
        return fn_s_ReadWholeFile(path);
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string merged[2];
        for (const int threads : {1, 4}) {
            fn_v_SetWorkerThreadCount(threads);
            std::filesystem::remove_all(m_dir.file("db"));
            if (c.secondRun) mfn_v_RunDays({4, 5, 6});
            std::vector<CRecord> records;
            for (size_t i = 0; i < c.days.size(); ++i) {
                const std::vector<CRecord> one = fn_v_Day(c.days[i], i > 0 && c.days[i] == 4 ? 30 : 120);
                records.insert(records.end(), one.begin(), one.end());
            }
            CStatDataManager manager;
            manager.mfn_v_Init(m_project, m_profile);
            CFakeAnalysis analysis(manager);
            for (const CRecord& record : records) analysis.mfn_v_Record(record.time, record.client, record.url);
            analysis.mfn_v_End();
            if (c.touchDay5) {
                const std::string day5 = mfn_s_Db(fn_s_GetDayFileName(20240305));
                struct stat info {};
                ASSERT_EQ(::stat(day5.c_str(), &info), 0);
                const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
                ASSERT_EQ(::utimensat(AT_FDCWD, day5.c_str(), times, 0), 0);
            }
            const CWebReportData* data = manager.mfn_p_GetStatData(0, m_progress);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(manager.mfn_i_GetDaysMergedAhead(), threads > 2 ? c.mergedAhead : 0);
            merged[threads > 2] = bytesOf(*data);
            manager.mfn_v_Commit(true);
        }
        EXPECT_TRUE(merged[0] == merged[1]);
    }
    fn_v_SetWorkerThreadCount(0);
}

}  // namespace
