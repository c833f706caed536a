// Copyright (c) Kurmo Rivex developers.
//
// What a day counts is the sum of what its visitors' shards count: the
// lines of a one-day log are split by the shard of their client address
// (fn_i_VisitorShard), each part analysed into a database of its own
// (krvx_stat_fault_runner, keeping every entry), and the parts' day files
// added together must dump as the whole log's: totals, hours, visit lengths
// and depths, paths, entries, exits, bounces, visitors, referrers, phrases,
// agents and errors. One day: a visit carried across midnight ends on a
// page the next day's file keeps only when that day's part hit it, which
// the merge of the shards' tables before the save does not need. The logs
// have no users and no tracked files, which the merge decides apart
// (VisitorShardsTest).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogGenerator.h"
#include "FaultRunnerFixture.h"
#include "TestSupport.h"
#include "analysis/VisitorShards.h"

namespace {

struct CLogCase {
    const char* name;
    int64_t lines;
    int32_t clients;
};

class VisitorShardSumTest : public CFaultRunnerTest<CLogCase> {};

TEST_P(VisitorShardSumTest, PartsSplitByVisitorAddUpToTheWhole) {
    CLogGeneratorOptions options;
    options.m_i64Lines = GetParam().lines;
    options.m_iDays = 1;
    options.m_iClients = GetParam().clients;
    ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("whole.log"), options));
    const std::string whole = fn_s_ReadWholeFile(m_dir.file("whole.log"));

    std::vector<std::string> parts(kVisitorShards);
    for (size_t at = 0; at < whole.size();) {
        const size_t end = whole.find('\n', at) + 1;
        const std::string line = whole.substr(at, end - at);
        parts[static_cast<size_t>(fn_i_VisitorShard(line.substr(0, line.find(' '))))] += line;
        at = end;
    }
    std::vector<std::string> dump{"dump-days"};
    for (size_t i = 0; i < parts.size(); ++i) {
        ASSERT_FALSE(parts[i].empty()) << "every shard has visitors";
        const std::string log = m_dir.file("part" + std::to_string(i) + ".log");
        fn_v_WriteWholeFile(log, parts[i]);
        dump.push_back(m_dir.file("part" + std::to_string(i)));
        Run({"analyze", dump.back(), log, "--keep-all"});
    }
    Run({"analyze", m_dir.file("whole"), m_dir.file("whole.log"), "--keep-all"});
    const std::string reference = Run({"dump-days", m_dir.file("whole")});
    ASSERT_NE(reference.find("\nurls "), std::string::npos) << reference;
    EXPECT_EQ(Run(dump), reference);
}

// Few visitors with long visits of many pages; many with short ones.
INSTANTIATE_TEST_SUITE_P(Logs, VisitorShardSumTest,
                         ::testing::Values(CLogCase{"LongVisits", 3000, 20}, CLogCase{"ManyVisitors", 3000, 600}),
                         [](const ::testing::TestParamInfo<CLogCase>& test) { return std::string(test.param.name); });

}  // namespace
