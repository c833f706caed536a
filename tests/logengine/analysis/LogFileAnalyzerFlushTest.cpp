// Copyright (c) Kurmo Rivex developers.
//
// Cancelling an analysis and the memory flush, on logs generated at test
// time (bench/LogGenerator.h).
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <set>
#include <string>

#include "LogGenerator.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/DataDir.h"
#include "foundation/Progress.h"
#include "statdb/ExDayStatData.h"

namespace {

// Stops at the given progress point (1 = before the first record).
class CStopAtProgress : public CSilentProgressCallbackData {
public:
    explicit CStopAtProgress(int point) : m_iPoint(point) {}
    void mfn_v_SetMessage(const std::string& text) override {
        if (text.rfind("Analyzing", 0) == 0 && ++m_iSeen == m_iPoint) mfn_v_RequestStop();
    }

private:
    int m_iPoint;
    int m_iSeen = 0;
};

// A physical memory of 4 MiB while it lives, so that the memory check
// flushes.
class CSmallMemory {
public:
    CSmallMemory() { fn_v_SetTotalPhysMemoryForTest(4 << 20); }
    ~CSmallMemory() { fn_v_SetTotalPhysMemoryForTest(m_physical); }

private:
    uint64_t m_physical = *fn_p_GetTotalPhysMemory();
};

// The stored day 2026-11-<date> of project's database.
void fn_v_LoadDay(CProjectData& project, CExDayStatData& day, int32_t date = 1) {
    CLogFileAnalyzer reader;
    reader.mfn_x_GetStatDataManager().mfn_v_Init(project, *project.m_vpProfile[0]);
    ASSERT_TRUE(reader.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 11, date, 0, 0, 0), day));
}

// The days the day-file index of manager names.
std::set<int32_t> fn_x_DayFileDays(const CStatDataManager& manager) {
    std::set<int32_t> days;
    for (const auto& [path, day] : manager.mfn_x_GetDayFileIndex()) days.insert(day);
    return days;
}

class LogFileAnalyzerFlushTest : public ::testing::Test {
protected:
    // A project over "gen.log" with its database in folder; the log
    // (mfn_v_WriteLog) has lines over days from 2026-11-01.
    std::unique_ptr<CProjectData> mfn_p_Project(const std::string& folder) {
        auto project = fn_p_MakeDefaultProject("gen", m_dir.file("gen.log"), m_dir.file(folder) + "/");
        project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        return project;
    }
    void mfn_v_WriteLog(int64_t lines, int32_t clients, int32_t days = 1) {
        CLogGeneratorOptions options;
        options.m_i64Lines = lines;
        options.m_iDays = days;
        options.m_iClients = clients;
        ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("gen.log"), options));
    }
    static int64_t fn_i64_Run(CProjectData& project, CProgressCallbackData& progress, int32_t* flushes = nullptr) {
        CLogFileAnalyzer analyzer;
        EXPECT_EQ(analyzer.mfn_i_Analyze(project, *project.m_vpProfile[0], progress), 0);
        if (flushes) *flushes = analyzer.mfn_i_GetFlushCount();
        return analyzer.mfn_i64_GetTotalRecords();
    }
    // A run in small memory (CSmallMemory).
    static int64_t fn_i64_RunInSmallMemory(CProjectData& project, int32_t& flushes) {
        const CSmallMemory small;
        CSilentProgressCallbackData progress;
        return fn_i64_Run(project, progress, &flushes);
    }

    CTempDir m_dir;
};

// The totals the tests compare, by name.
// clang-format off
const struct { const char* name; int32_t counter; } kTotalsRows[] = {
    {"hits", DAYSTAT_HITS},                    {"visits", DAYSTAT_VISITS},
    {"page views", DAYSTAT_PAGEHITS},          {"bounces", DAYSTAT_SINGLEPAGEVISITS},
    {"unique visitors", DAYSTAT_UNIQUEVISITORS}, {"errors", DAYSTAT_ERRORHITS},
    {"visits with a page", DAYSTAT_PAGEVISITS}, {"visit time", DAYSTAT_VISITDURATION},
    {"bytes", DAYSTAT_BYTESSENT},              {"stolen-object visits", DAYSTAT_STOLENOBJECTVISITS},
    {"phrase hits", DAYSTAT_SEARCHPHRASES},    {"phrase visits", DAYSTAT_SEARCHPHRASES + 1},
};
// clang-format on

// Each of the days 2026-11-01 .. -<days> has the same totals in both
// projects' databases.
void fn_v_ExpectSameDays(CProjectData& project, CProjectData& whole, int32_t days) {
    for (int32_t date = 1; date <= days; ++date) {
        CExDayStatData a, b;
        fn_v_LoadDay(project, a, date);
        fn_v_LoadDay(whole, b, date);
        for (const auto& row : kTotalsRows)
            EXPECT_EQ(a.totals.counters[row.counter], b.totals.counters[row.counter]) << date << " " << row.name;
    }
}

// A run stopped in the middle of a day commits what it counted up to the
// start of that day, with the logs' positions of that moment; the next run
// reads the day again and ends with every day as one run leaves it (visits
// open at the stop are not cut in two). Stopped in its first day, a run
// keeps nothing. 10,000 records a day.
TEST_F(LogFileAnalyzerFlushTest, CancelGoesBackToTheStartOfItsDay) {
    mfn_v_WriteLog(40000, 2000, 4);
    CSilentProgressCallbackData progress;
    auto whole = mfn_p_Project("whole");
    EXPECT_EQ(fn_i64_Run(*whole, progress), 40000);

    // clang-format off
    const struct { int point; int64_t kept; int32_t daysKept; } cases[] = {
        {2, 0, 0},      // before record 10,000: still the first day
        {4, 20000, 2},  // before record 30,000, in the third day: two kept
        {3, 10000, 1},  // before record 20,000, the first of the third day
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        auto project = mfn_p_Project("db" + std::to_string(c.point));
        CStopAtProgress stop(c.point);
        {
            CLogFileAnalyzer analyzer;
            EXPECT_EQ(analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], stop), 0);
            EXPECT_EQ(analyzer.mfn_i64_GetTotalRecords(), c.kept);
            // The summary as it stood when the day read at the stop began
            // (a run stopped in its first day commits none): the files of
            // the days kept, those days and that day touched, and where
            // each of them began.
            const CStatDataManager& manager = analyzer.mfn_x_GetStatDataManager();
            std::set<int32_t> touched, starts, expected;
            for (const auto& [day, flag] : manager.mfn_x_GetTouchedDays()) touched.insert(day);
            for (int32_t day = 1; day <= 4; ++day) {
                const int32_t dayIdx = 20261100 + day;
                const CDayStart* start = manager.mfn_p_FindDayStart(dayIdx, 0);
                if (start && start->dayIdx == dayIdx) starts.insert(dayIdx);
                if (day <= c.daysKept) expected.insert(dayIdx);
            }
            if (c.daysKept > 0) {
                EXPECT_EQ(fn_x_DayFileDays(manager), expected);
                expected.insert(20261101 + c.daysKept);
                EXPECT_EQ(touched, expected);
                EXPECT_EQ(starts, expected);
            }
        }
        for (int32_t day = 1; day <= 4; ++day) {
            CExDayStatData stored;
            CLogFileAnalyzer reader;
            reader.mfn_x_GetStatDataManager().mfn_v_Init(*project, *project->m_vpProfile[0]);
            EXPECT_EQ(reader.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 11, day, 0, 0, 0), stored),
                      day <= c.daysKept)
                << day;
        }
        EXPECT_EQ(fn_i64_Run(*project, progress), 40000 - 10000 * c.daysKept);
        fn_v_ExpectSameDays(*project, *whole, 4);
    }
}

// 510,000 records of one day with a physical memory of 4 MiB: the check at
// record 500,000 flushes once. Visits open at the flush go on after it, so
// the saved day equals that of a run without a flush.
TEST_F(LogFileAnalyzerFlushTest, FlushUnderSmallMemoryKeepsTotals) {
    mfn_v_WriteLog(510000, 5000);
    auto flushed = mfn_p_Project("flushed");
    int32_t flushes = 0;
    EXPECT_EQ(fn_i64_RunInSmallMemory(*flushed, flushes), 510000);
    EXPECT_EQ(flushes, 1);

    auto whole = mfn_p_Project("whole");
    CSilentProgressCallbackData progress;
    EXPECT_EQ(fn_i64_Run(*whole, progress, &flushes), 510000);
    EXPECT_EQ(flushes, 0);

    CExDayStatData a, b;
    fn_v_LoadDay(*flushed, a);
    fn_v_LoadDay(*whole, b);
    EXPECT_EQ(a.totals.counters[DAYSTAT_HITS], 510000);
    for (const auto& row : kTotalsRows)
        EXPECT_EQ(a.totals.counters[row.counter], b.totals.counters[row.counter]) << row.name;
    // The size limiter keeps as many phrases in both, but it cut the
    // flushed day's part before the flush on its own, so a few phrases at the
    // limit differ; every phrase kept by both has the same hits and visits
    // (visit phrases go on across the flush).
    EXPECT_EQ(a.phrases.GetCount(), b.phrases.GetCount());
    uint32_t common = 0;
    for (POSITION pos = a.phrases.GetStartPosition(); pos;) {
        CReferrerStatMap::CAssoc* node = nullptr;
        a.phrases.GetNextAssoc(pos, node);
        uint32_t hash = 0;
        const auto* other = b.phrases.GetAssocAt(node->key.mfn_s_View(), hash);
        if (!other) continue;
        ++common;
        EXPECT_EQ(node->value.mfn_i64_Hits(), other->value.mfn_i64_Hits()) << node->key.mfn_s_View();
        EXPECT_EQ(node->value.counters[SORTFIELD_VISITS], other->value.counters[SORTFIELD_VISITS])
            << node->key.mfn_s_View();
    }
    EXPECT_GT(common, a.phrases.GetCount() * 9 / 10);
}

// A stop after a memory flush goes back to the start of the day being read,
// as without the flush: the flush's summary save and the visits it wrote
// are given up with the day. 520,000 records a day, a flush 500,000
// records into each (records 500,000 and 1,020,000), the stop before
// record 1,030,000.
TEST_F(LogFileAnalyzerFlushTest, StopAfterAFlushGoesBackToTheStartOfItsDay) {
    mfn_v_WriteLog(1040000, 5000, 2);
    auto whole = mfn_p_Project("whole");
    CSilentProgressCallbackData progress;
    EXPECT_EQ(fn_i64_Run(*whole, progress), 1040000);

    auto project = mfn_p_Project("stopped");
    {
        const CSmallMemory small;
        CStopAtProgress stop(104);
        CLogFileAnalyzer analyzer;
        EXPECT_EQ(analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], stop), 0);
        EXPECT_EQ(analyzer.mfn_i_GetFlushCount(), 2);
        EXPECT_EQ(analyzer.mfn_i64_GetTotalRecords(), 520000);
        // The summary keeps the first day's file only.
        EXPECT_EQ(fn_x_DayFileDays(analyzer.mfn_x_GetStatDataManager()), std::set<int32_t>{20261101});
    }
    EXPECT_EQ(fn_i64_Run(*project, progress), 520000);
    fn_v_ExpectSameDays(*project, *whole, 2);
}

// Two days whose lines alternate keep both days open; a flush under small
// memory closes both (they hold the arena together) and the records go on
// into the days opened again: every hit of each day is kept.
TEST_F(LogFileAnalyzerFlushTest, FlushWithTwoDaysOpenKeepsEveryHit) {
    CLogGeneratorOptions options;
    options.m_i64Lines = 520000;
    options.m_iDays = 2;
    options.m_iClients = 5000;
    ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("sorted.log"), options));
    const std::string sorted = fn_s_ReadWholeFile(m_dir.file("sorted.log"));
    const size_t second = sorted.find("[02/Nov/2026");
    ASSERT_NE(second, std::string::npos);
    const size_t split = sorted.rfind('\n', second) + 1;
    const std::string mixed = fn_s_InterleaveDays(sorted, 2);
    fn_v_WriteWholeFile(m_dir.file("gen.log"), mixed);

    auto project = mfn_p_Project("mixed");
    int32_t flushes = 0;
    EXPECT_EQ(fn_i64_RunInSmallMemory(*project, flushes), 520000);
    EXPECT_EQ(flushes, 1);

    CLogFileAnalyzer reader;
    CStatDataManager& manager = reader.mfn_x_GetStatDataManager();
    manager.mfn_v_Init(*project, *project->m_vpProfile[0]);
    CExDayStatData day;
    const int64_t firstDayLines = std::count(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(split), '\n');
    for (const int32_t date : {1, 2}) {
        ASSERT_TRUE(manager.mfn_b_LoadDayData(CKTime(2026, 11, date, 0, 0, 0), day));
        EXPECT_EQ(day.totals.counters[DAYSTAT_HITS], date == 1 ? firstDayLines : 520000 - firstDayLines);
    }
}

}  // namespace
