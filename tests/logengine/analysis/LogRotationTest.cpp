// Copyright (c) Kurmo Rivex developers.
//
// Logs as a server leaves them, read by a run every so often: rotated in
// the usual logrotate set-ups, or still being written (the last line cut
// anywhere). Read in many runs they give the day rows of one run over the
// whole log. Logs come from the benchmark's generator (bench/LogGenerator.h).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KeepAllRows.h"
#include "LogGenerator.h"
#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/Progress.h"
#include "statdb/ExDayStatData.h"

using namespace logtest;

namespace {

constexpr int32_t kDays = 3;

// A project whose reports keep every entry: the referring-site totals are
// summed over the entries a day keeps.
std::unique_ptr<CProjectData> fn_p_Project(const std::string& name, const std::string& log, const std::string& data) {
    auto project = fn_p_MakeDefaultProject(name, log, data);
    fn_v_KeepAll(project->m_vpProfile[0]->m_xReport);
    return project;
}

class LogRotationTest : public ::testing::Test {
public:
    void SetUp() override {
        CLogGeneratorOptions options;
        options.m_i64Lines = 12000;
        options.m_iDays = kDays;
        options.m_iClients = 400;
        ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("whole.log"), options));
        m_sWhole = fn_s_ReadWholeFile(m_dir.file("whole.log"));
        // The line starts, to cut the log into pieces of whole lines.
        m_vLineStarts.push_back(0);
        for (size_t i = 0; i + 1 < m_sWhole.size(); ++i)
            if (m_sWhole[i] == '\n') m_vLineStarts.push_back(i + 1);
        auto clean = fn_p_Project("clean", m_dir.file("whole.log"), m_dir.file("clean") + "/");
        EXPECT_EQ(fn_i64_Run(*clean), options.m_i64Lines);
        fn_v_LoadDays(*clean, m_vClean);
    }
    // A log folder of its own and a project over name in it.
    void mfn_v_StartProject(const std::string& folder, const std::string& name) {
        m_sLogDir = m_dir.file(folder) + "/";
        ASSERT_TRUE(fn_b_CheckDirectory(m_sLogDir.c_str()));
        m_pProject = fn_p_Project(folder, m_sLogDir + name, m_dir.file("db-" + folder) + "/");
        m_iNextLine = 0;
    }

    static int64_t fn_i64_Run(CProjectData& project) {
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        EXPECT_EQ(analyzer.mfn_i_Analyze(project, *project.m_vpProfile[0], progress), 0);
        return analyzer.mfn_i64_GetTotalRecords();
    }
    static void fn_v_LoadDays(CProjectData& project, std::vector<std::unique_ptr<CExDayStatData>>& days) {
        CLogFileAnalyzer reader;
        reader.mfn_x_GetStatDataManager().mfn_v_Init(project, *project.m_vpProfile[0]);
        for (int32_t day = 1; day <= kDays; ++day) {
            days.push_back(std::make_unique<CExDayStatData>());
            EXPECT_TRUE(reader.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 11, day, 0, 0, 0),
                                                                            *days.back()))
                << day;
        }
    }
    // Each referring site or URL: its counters, visit figures (and type).
    template <class Map>
    static std::map<std::string, std::vector<int64_t>> fn_v_ReferrerRows(Map& map) {
        std::map<std::string, std::vector<int64_t>> rows;
        for (POSITION pos = map.GetStartPosition(); pos;) {
            typename Map::CAssoc* node = nullptr;
            map.GetNextAssoc(pos, node);
            const auto& entry = node->value;
            std::vector<int64_t>& row = rows[std::string(node->key.mfn_s_View())];
            row.assign(std::begin(entry.counters), std::end(entry.counters));
            row.insert(row.end(), {entry.singlePageVisits, entry.multiPageVisits, entry.stayLength});
            if constexpr (requires { entry.siteType; }) row.push_back(entry.siteType);
        }
        return rows;
    }
    // The day rows of the runs against those of the clean run.
    void mfn_v_ExpectCleanDays() {
        std::vector<std::unique_ptr<CExDayStatData>> days;
        fn_v_LoadDays(*m_pProject, days);
        ASSERT_EQ(days.size(), m_vClean.size());
        // Every total of each day and of each hour: hits and bytes, and the
        // visits, which go on across runs; and every referring site's and
        // URL's row.
        for (size_t d = 0; d < days.size(); ++d) {
            for (int32_t c = 0; c < DAYSTAT_COUNT; ++c)
                EXPECT_EQ(days[d]->totals.counters[c], m_vClean[d]->totals.counters[c])
                    << "day " << d + 1 << " counter " << c;
            EXPECT_EQ(fn_v_ReferrerRows(days[d]->referringSites), fn_v_ReferrerRows(m_vClean[d]->referringSites))
                << "day " << d + 1;
            EXPECT_EQ(fn_v_ReferrerRows(days[d]->referringURLs), fn_v_ReferrerRows(m_vClean[d]->referringURLs))
                << "day " << d + 1;
            ASSERT_EQ(days[d]->hourly.size(), 24u);
            for (size_t h = 0; h < 24; ++h)
                for (int32_t c = 0; c < DAYSTAT_COUNT; ++c)
                    EXPECT_EQ(days[d]->hourly[h].counters[c], m_vClean[d]->hourly[h].counters[c])
                        << "day " << d + 1 << " hour " << h << " counter " << c;
        }
    }

    // ---- The log folder, with a clock: every change of a file gets the
    // next minute as its modification time, as a server's writes would.
    std::string mfn_s_Log(const std::string& name) const { return m_sLogDir + name; }
    bool mfn_b_Exists(const std::string& name) const { return access(mfn_s_Log(name).c_str(), F_OK) == 0; }
    void mfn_v_Touch(const std::string& name) {
        m_i64Clock += 60;
        const struct timespec times[2] = {{m_i64Clock, 0}, {m_i64Clock, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, mfn_s_Log(name).c_str(), times, 0), 0) << name;
    }
    // The server writes the next lines of the log to name.
    void mfn_v_Write(const std::string& name, size_t lines) {
        const size_t from = m_vLineStarts[m_iNextLine];
        m_iNextLine = std::min(m_iNextLine + lines, m_vLineStarts.size());
        const size_t to = m_iNextLine < m_vLineStarts.size() ? m_vLineStarts[m_iNextLine] : m_sWhole.size();
        mfn_v_Append(name, m_sWhole.substr(from, to - from));
    }
    void mfn_v_Append(const std::string& name, const std::string& bytes) {
        FILE* file = std::fopen(mfn_s_Log(name).c_str(), "ab");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        mfn_v_Touch(name);
    }
    void mfn_v_Rename(const std::string& from, const std::string& to) {
        ASSERT_EQ(std::rename(mfn_s_Log(from).c_str(), mfn_s_Log(to).c_str()), 0) << from;
    }
    // As gzip does: name.gz with name's modification time, name removed.
    void mfn_v_Gzip(const std::string& name) {
        struct stat status {};
        ASSERT_EQ(stat(mfn_s_Log(name).c_str(), &status), 0);
        fn_v_WriteGzip(mfn_s_Log(name + ".gz"), fn_s_ReadWholeFile(mfn_s_Log(name)));
        const struct timespec times[2] = {status.st_mtim, status.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, mfn_s_Log(name + ".gz").c_str(), times, 0), 0);
        ASSERT_EQ(unlink(mfn_s_Log(name).c_str()), 0);
    }
    // access.log.N[.gz] -> N + 1, the oldest first.
    void mfn_v_ShiftNumbered() {
        for (int n = 9; n >= 1; --n)
            for (const char* ext : {"", ".gz"}) {
                const std::string from = "access.log." + std::to_string(n) + ext;
                if (mfn_b_Exists(from)) mfn_v_Rename(from, "access.log." + std::to_string(n + 1) + ext);
            }
    }

    CTempDir m_dir;
    std::string m_sLogDir;
    std::string m_sWhole;
    std::vector<size_t> m_vLineStarts;
    size_t m_iNextLine = 0;
    int64_t m_i64Clock = 1794000000;
    std::vector<std::unique_ptr<CExDayStatData>> m_vClean;
    std::unique_ptr<CProjectData> m_pProject;
};

// One rotation of each set-up: what logrotate does to the log folder.
// clang-format off
const struct SRotation {
    const char* name;
    std::function<void(LogRotationTest&, int)> rotate;  // the rotation's number (1, 2, ...)
} kRotations[] = {
    // create: the log is renamed and a new one created; the server writes a
    // few lines more into the renamed file before it reopens its log.
    {"create", [](LogRotationTest& t, int) {
        t.mfn_v_ShiftNumbered();
        t.mfn_v_Rename("access.log", "access.log.1");
        t.mfn_v_Write("access.log.1", 7);
        t.mfn_v_Write("access.log", 0);
    }},
    // copytruncate: the log is copied and emptied in place.
    {"copytruncate", [](LogRotationTest& t, int) {
        t.mfn_v_ShiftNumbered();
        fn_v_WriteWholeFile(t.mfn_s_Log("access.log.1"), fn_s_ReadWholeFile(t.mfn_s_Log("access.log")));
        t.mfn_v_Touch("access.log.1");
        fn_v_WriteWholeFile(t.mfn_s_Log("access.log"), "");
        t.mfn_v_Touch("access.log");
    }},
    // compress + delaycompress: the previous rotation's file is compressed
    // now, the log renamed.
    {"delaycompress", [](LogRotationTest& t, int) {
        t.mfn_v_ShiftNumbered();
        if (t.mfn_b_Exists("access.log.2")) t.mfn_v_Gzip("access.log.2");
        t.mfn_v_Rename("access.log", "access.log.1");
        t.mfn_v_Write("access.log", 0);
    }},
    // compress: the renamed log is compressed at once.
    {"compress", [](LogRotationTest& t, int) {
        t.mfn_v_ShiftNumbered();
        t.mfn_v_Rename("access.log", "access.log.1");
        t.mfn_v_Gzip("access.log.1");
        t.mfn_v_Write("access.log", 0);
    }},
    // dateext + compress + delaycompress: access.log-<date>, compressed at
    // the next rotation.
    {"dateext", [](LogRotationTest& t, int n) {
        const std::string previous = "access.log-202611" + std::to_string(10 + n - 1);
        if (t.mfn_b_Exists(previous)) t.mfn_v_Gzip(previous);
        t.mfn_v_Rename("access.log", "access.log-202611" + std::to_string(10 + n));
        t.mfn_v_Write("access.log", 0);
    }},
};
// clang-format on

// Runs between writes and rotations (some rotations twice between two
// runs, so that a file moves twice unread), then the rest of the log: the
// day rows of one clean run.
TEST_F(LogRotationTest, RotatedLogsGiveTheRowsOfOneRun) {
    for (const SRotation& rotation : kRotations) {
        SCOPED_TRACE(rotation.name);
        mfn_v_StartProject(rotation.name, "access.log*");
        int64_t counted = 0;
        mfn_v_Write("access.log", 1500);
        counted += fn_i64_Run(*m_pProject);
        int rotations = 0;
        // clang-format off
        const struct { size_t lines; int rotate; } steps[] = {
            {1000, 1}, {1200, 1}, {800, 2}, {1500, 1}, {300, 0}, {1100, 2}, {900, 1},
        };
        // clang-format on
        for (const auto& step : steps) {
            mfn_v_Write("access.log", step.lines);
            for (int r = 0; r < step.rotate; ++r) {
                rotation.rotate(*this, ++rotations);
                mfn_v_Write("access.log", 150);
            }
            counted += fn_i64_Run(*m_pProject);
        }
        mfn_v_Write("access.log", m_vLineStarts.size());
        counted += fn_i64_Run(*m_pProject);
        EXPECT_EQ(counted, static_cast<int64_t>(m_vLineStarts.size()));
        // Once more without a change: nothing is read again.
        EXPECT_EQ(fn_i64_Run(*m_pProject), 0);
        mfn_v_ExpectCleanDays();
    }
}

// A log written while runs read it, cut at any byte (inside the byte count,
// inside the agent, right before a line end): a line is counted once its
// line end is there.
TEST_F(LogRotationTest, GrowingLogCutAnywhereGivesTheRowsOfOneRun) {
    // clang-format off
    const struct { uint32_t seed; int runs; } cases[] = {
        {1, 4}, {2, 15}, {3, 40},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        mfn_v_StartProject("grow" + std::to_string(c.seed), "access.log");
        std::mt19937 random(c.seed);
        std::vector<size_t> cuts;
        for (int i = 0; i < c.runs; ++i) cuts.push_back(random() % m_sWhole.size());
        // A tiny head that grows (shorter than its head digest), and cuts
        // just before and after a line end.
        cuts.push_back(100 + c.seed);
        const size_t lineEnd = m_sWhole.find('\n', m_sWhole.size() / 2);
        cuts.push_back(lineEnd);
        cuts.push_back(lineEnd + 1);
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(m_sWhole.size());
        fn_v_WriteWholeFile(mfn_s_Log("access.log"), "");
        size_t written = 0;
        int64_t counted = 0;
        for (size_t cut : cuts) {
            mfn_v_Append("access.log", m_sWhole.substr(written, cut - written));
            written = cut;
            counted += fn_i64_Run(*m_pProject);
        }
        EXPECT_EQ(counted, static_cast<int64_t>(m_vLineStarts.size()));
        mfn_v_ExpectCleanDays();
    }
}

// With the reports' own limits a day file keeps only the leading visit
// paths (at least 1,000) and the referring URLs with visits: a visit a run
// closed on a path item its file dropped, and that a later run goes on
// with, is still counted once in the day's path visits; and what a visit
// carried past midnight gives the URL that brought it is kept whether or
// not a run ends that day before the URL brings a visit of its own.
TEST_F(LogRotationTest, ManyRunsGiveThePathsAndReferrersOfOneRunWithTheReportsLimits) {
    CLogGeneratorOptions options;
    options.m_i64Lines = 60000;
    options.m_iDays = kDays;
    options.m_iClients = 6000;
    ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("paths.log"), options));
    const std::string whole = fn_s_ReadWholeFile(m_dir.file("paths.log"));
    auto clean = fn_p_MakeDefaultProject("limited", m_dir.file("paths.log"), m_dir.file("limited") + "/");
    EXPECT_EQ(fn_i64_Run(*clean), options.m_i64Lines);
    std::vector<std::unique_ptr<CExDayStatData>> cleanDays;
    fn_v_LoadDays(*clean, cleanDays);
    mfn_v_StartProject("runs", "access.log");
    m_pProject = fn_p_MakeDefaultProject("runs", m_sLogDir + "access.log", m_dir.file("db-runs-limited") + "/");
    int64_t counted = 0;
    size_t written = 0;
    for (const size_t cut : {whole.size() / 7, whole.size() / 3, whole.size() / 2, whole.size() * 4 / 5, whole.size()}) {
        const size_t end = cut < whole.size() ? whole.find('\n', cut) + 1 : cut;
        mfn_v_Append("access.log", whole.substr(written, end - written));
        written = end;
        counted += fn_i64_Run(*m_pProject);
    }
    EXPECT_EQ(counted, options.m_i64Lines);
    std::vector<std::unique_ptr<CExDayStatData>> days;
    fn_v_LoadDays(*m_pProject, days);
    ASSERT_EQ(days.size(), cleanDays.size());
    for (size_t d = 0; d < days.size(); ++d) {
        EXPECT_EQ(days[d]->totals.counters[DAYSTAT_PATHVISITS], cleanDays[d]->totals.counters[DAYSTAT_PATHVISITS])
            << "day " << d + 1;
        EXPECT_EQ(fn_v_ReferrerRows(days[d]->referringURLs), fn_v_ReferrerRows(cleanDays[d]->referringURLs))
            << "day " << d + 1;
        // The limit dropped paths: the leaf items kept are fewer than the
        // visits.
        kvector<CWebVisitPathItem*> kept;
        cleanDays[d]->visitPathRoot.mfn_v_GetSortedPathItemArray(kept);
        EXPECT_LT(static_cast<int64_t>(kept.size()), cleanDays[d]->totals.counters[DAYSTAT_PATHVISITS]) << d + 1;
    }
}

// Runs that end around midnight: a visit carried into the next day is
// continued by a later run, before or after a hit of that day names its
// referrer; the referring sites get the visit's share once, as in one run.
TEST_F(LogRotationTest, RunsAroundMidnightGiveTheSitesOfOneRun) {
    // clang-format off
    const struct { const char* name; std::vector<const char*> cuts; } cases[] = {
        // The first line at or after each time ("dd/Mon/yyyy:hh:m").
        {"before",     {"01/Nov/2026:23:4"}},
        {"at",         {"02/Nov/2026:00:0"}},
        {"after",      {"02/Nov/2026:00:2"}},
        {"across",     {"01/Nov/2026:23:5", "02/Nov/2026:00:1", "02/Nov/2026:00:3", "02/Nov/2026:06:0"}},
        {"both nights", {"02/Nov/2026:00:1", "02/Nov/2026:12:0", "03/Nov/2026:00:1", "03/Nov/2026:00:4"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mfn_v_StartProject(std::string("night-") + c.name, "access.log");
        fn_v_WriteWholeFile(mfn_s_Log("access.log"), "");
        size_t written = 0;
        int64_t counted = 0;
        std::vector<size_t> cuts;
        for (const char* time : c.cuts) {
            const size_t at = m_sWhole.find(time);
            ASSERT_NE(at, std::string::npos) << time;
            cuts.push_back(m_sWhole.rfind('\n', at) + 1);
        }
        cuts.push_back(m_sWhole.size());
        for (size_t cut : cuts) {
            mfn_v_Append("access.log", m_sWhole.substr(written, cut - written));
            written = cut;
            counted += fn_i64_Run(*m_pProject);
        }
        EXPECT_EQ(counted, static_cast<int64_t>(m_vLineStarts.size()));
        mfn_v_ExpectCleanDays();
    }
}

}  // namespace
