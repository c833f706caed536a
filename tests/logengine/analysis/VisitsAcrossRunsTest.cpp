// Copyright (c) Kurmo Rivex developers.
//
// A log read in several runs, as it grew, gives the visits of one run over
// the whole log: visits open when a run ends go on in the next run. A log
// of three days (visitors who come back within and after the visit
// time-out, search-engine and other referrers, visits across midnight) is
// cut at a table of times; each part is added to the log and analysed in a
// process of its own (krvx_stat_fault_runner, every report keeping all its
// rows, so that no run's day drops an entry another would keep), and the
// database's dump
// (totals, every day's totals, hours, visit lengths and depths, paths,
// entries, exits, bounces, visitors, referrers, phrases, users) must equal
// that of one run over the whole log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "TestSupport.h"

namespace {

// Seconds from the log's first day 00:00:00 of a line "... [dd/Mon/yyyy:HH:MM:SS ...";
// the log's days lie in one month.
int64_t fn_i64_LineTime(const std::string& line, int firstDay) {
    const size_t at = line.find('[');
    if (at == std::string::npos) return -1;
    const int day = std::atoi(line.c_str() + at + 1);
    const size_t clock = line.find(':', at);
    const int hour = std::atoi(line.c_str() + clock + 1);
    const int minute = std::atoi(line.c_str() + clock + 4);
    const int second = std::atoi(line.c_str() + clock + 7);
    return (day - firstDay) * 86400LL + hour * 3600LL + minute * 60LL + second;
}

// The bytes of log up to the end of its last line timed before cut.
size_t fn_z_CutAt(const std::string& log, int firstDay, int64_t cut) {
    size_t end = 0;
    for (size_t at = 0; at < log.size();) {
        const size_t next = log.find('\n', at) + 1;
        if (fn_i64_LineTime(log.substr(at, next - at), firstDay) >= cut) break;
        end = at = next;
    }
    return end;
}

int64_t T(int day, int hour, int minute, int second = 0) { return day * 86400LL + hour * 3600LL + minute * 60LL + second; }

struct CCutCase {
    const char* name;
    std::vector<int64_t> cuts;  // times from the first day's 00:00:00, ascending
};

class VisitsAcrossRunsTest : public ::testing::TestWithParam<CCutCase> {
protected:
    int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::string err;
        const int code = fn_i_RunToEnd(KRVX_FAULT_RUNNER, args, m_dir, out, &err);
        EXPECT_EQ(code, 0) << err;
        return code;
    }
    std::string Dump(const std::string& db) {
        std::string out;
        Run({"dump", db}, &out);
        return out;
    }
    CTempDir m_dir;
};

TEST_P(VisitsAcrossRunsTest, RunsOverAGrowingLogCountTheVisitsOfOneRun) {
    // About a hit every half hour per visitor: visits that go on past a cut
    // and visitors back after the time-out.
    CLogGeneratorOptions options;
    options.m_i64Lines = 9000;
    options.m_iDays = 3;
    options.m_iClients = 60;
    options.m_iYear = 2026;
    options.m_iMonth = 12;
    options.m_iDay = 3;
    ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("whole.log"), options));
    const std::string whole = fn_s_ReadWholeFile(m_dir.file("whole.log"));
    ASSERT_EQ(Run({"analyze", m_dir.file("one"), m_dir.file("whole.log"), "--keep-all"}), 0);
    const std::string reference = Dump(m_dir.file("one"));
    ASSERT_NE(reference.find("\nurls "), std::string::npos) << reference;

    const std::string log = m_dir.file("access.log");
    std::vector<size_t> ends;
    for (const int64_t cut : GetParam().cuts) ends.push_back(fn_z_CutAt(whole, options.m_iDay, cut));
    ends.push_back(whole.size());
    size_t previous = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GT(ends[i], previous) << "each part adds lines";
        previous = ends[i];
        fn_v_WriteWholeFile(log, whole.substr(0, ends[i]));
        // Each part in a later second than the run before read the log.
        const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10 * static_cast<time_t>(i + 1), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), later, 0), 0);
        ASSERT_EQ(Run({"analyze", m_dir.file("runs"), log, "--keep-all"}), 0);
    }
    const std::string runs = Dump(m_dir.file("runs"));
    EXPECT_EQ(runs, reference);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cuts, VisitsAcrossRunsTest, ::testing::Values(
    CCutCase{"MidMorning",       {T(0, 10, 22)}},
    CCutCase{"AtMidnight",       {T(1, 0, 0)}},
    CCutCase{"JustAfterMidnight",{T(1, 0, 7)}},
    CCutCase{"JustBeforeMidnight",{T(0, 23, 51)}},
    CCutCase{"Several",          {T(0, 10, 22), T(0, 23, 58), T(1, 0, 4), T(1, 13, 7), T(2, 0, 0), T(2, 18, 40)}},
    CCutCase{"EveryFiveHours",   {T(0, 5, 0), T(0, 10, 0), T(0, 15, 0), T(0, 20, 0), T(1, 1, 0), T(1, 6, 0),
                                  T(1, 11, 0), T(1, 16, 0), T(1, 21, 0), T(2, 2, 0), T(2, 7, 0), T(2, 12, 0)}}),
    [](const ::testing::TestParamInfo<CCutCase>& test) { return std::string(test.param.name); });
// clang-format on

}  // namespace
