// Copyright (c) Kurmo Rivex developers.
//
// Damaged gzip and bzip2 logs: a run counts the lines up to the last gzip
// member or bzip2 block whose check passed and fails on the rest; once the
// file is repaired the next run counts exactly what is left, so the days
// hold the totals of one clean run.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"
#include "statdb/ExDayStatData.h"

namespace {

constexpr int64_t kLines = 20000;
constexpr int kDays = 2;  // 2026-11-01 and 2026-11-02

struct SRun {
    int result = 0;
    int64_t records = 0;
    int32_t inputErrors = 0;
    std::vector<int64_t> dayTotals;  // hits and bytes sent of each day
};

// A project over folder/pattern with its database in folder/db/.
std::unique_ptr<CProjectData> fn_p_Project(const std::string& folder, const std::string& pattern) {
    return fn_p_MakeDefaultProject("damage", folder + pattern, folder + "db/");
}

// One analysis of the project's logs.
SRun fn_x_Run(const std::unique_ptr<CProjectData>& project) {
    CLogFileAnalyzer analyzer;
    CSilentProgressCallbackData progress;
    SRun run;
    run.result = analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], progress);
    run.records = analyzer.mfn_i64_GetTotalRecords();
    run.inputErrors = analyzer.mfn_i_GetInputErrorCount();
    for (int d = 1; d <= kDays; ++d) {
        CExDayStatData day;
        const bool loaded = analyzer.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 11, d, 0, 0, 0), day);
        run.dayTotals.push_back(loaded ? day.totals.counters[DAYSTAT_HITS] : -1);
        run.dayTotals.push_back(loaded ? day.totals.counters[DAYSTAT_BYTESSENT] : -1);
    }
    return run;
}

// Bytes flipped in the middle of data.
std::string fn_s_Damaged(std::string data, size_t at) {
    for (size_t i = at; i < at + 16 && i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ 0x5a);
    return data;
}

}  // namespace

TEST(CompressedDamageTest, DamagedLogsCountOnlyCheckedDataAndTheRepairedFileTheRest) {
    CTempDir dir;
    CLogGeneratorOptions options;
    options.m_i64Lines = kLines;
    options.m_iDays = kDays;
    options.m_iClients = 2000;
    ASSERT_TRUE(fn_b_WriteCombinedLog(dir.file("plain.log"), options));
    const std::string log = fn_s_ReadWholeFile(dir.file("plain.log"));
    size_t split = 0;
    for (int i = 0; i < 9000; ++i) split = log.find('\n', split) + 1;
    const std::string first = log.substr(0, split);
    const std::string second = log.substr(split);

    const std::string gzip = logtest::fn_s_Gzip(log);
    const std::string twoMembers = logtest::fn_s_Gzip(first) + logtest::fn_s_Gzip(second);
    const size_t secondStart = logtest::fn_s_Gzip(first).size();
    const std::string bzip2 = logtest::fn_s_Bzip2(log);
    struct Case {
        const char* name;  // of the log file
        std::string good;
        std::string damaged;
        int64_t minFirst, maxFirst;  // records of the damaged run
    };
    const std::vector<Case> cases = {
        // A member is delivered only whole: the one member of this file is
        // not delivered at all.
        {"one-member.log.gz", gzip, fn_s_Damaged(gzip, gzip.size() / 2), 0, 0},
        {"two-members.log.gz", twoMembers, fn_s_Damaged(twoMembers, secondStart + (twoMembers.size() - secondStart) / 2),
         9000, 9000},
        // Cut without its trailer: the member is not delivered either.
        {"cut-member.log.gz", twoMembers, twoMembers.substr(0, twoMembers.size() - 4), 9000, 9000},
        // bzip2 blocks (900 kB) before the damaged one are delivered.
        {"blocks.log.bz2", bzip2, fn_s_Damaged(bzip2, bzip2.size() / 2), 1, kLines - 1},
    };
    const SRun clean = fn_x_Run(fn_p_Project(dir.path() + "/", "plain.log"));
    ASSERT_EQ(clean.records, kLines);
    ASSERT_EQ(clean.inputErrors, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file(std::string(c.name) + ".d/");
        ASSERT_TRUE(fn_b_CheckDirectory(folder.c_str()));
        fn_v_WriteWholeFile(folder + c.name, c.damaged);
        const auto project = fn_p_Project(folder, c.name);
        CEventLogCapture events;
        const SRun damaged = fn_x_Run(project);
        // Named with where the damage lies.
        const std::string member(c.name, std::strrchr(c.name, '.'));
        EXPECT_EQ(events.mfn_i_Count(folder + c.name + " -> " + member + ": the compressed data is damaged ("), 1u);
        EXPECT_GE(events.mfn_i_Count(" byte "), 1u);
        EXPECT_EQ(damaged.result, 0);
        EXPECT_GE(damaged.inputErrors, 1);
        EXPECT_GE(damaged.records, c.minFirst);
        EXPECT_LE(damaged.records, c.maxFirst);
        // A second run over the same damage counts nothing more.
        const SRun again = fn_x_Run(project);
        EXPECT_GE(again.inputErrors, 1);
        EXPECT_EQ(again.records, 0);
        fn_v_WriteWholeFile(folder + c.name, c.good);
        const SRun repaired = fn_x_Run(project);
        EXPECT_EQ(repaired.inputErrors, 0);
        EXPECT_EQ(damaged.records + repaired.records, kLines);
        EXPECT_EQ(repaired.dayTotals, clean.dayTotals);
        EXPECT_EQ(fn_x_Run(project).records, 0);
    }
}
