// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <utility>
#include <vector>

#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "analysis/LogFileManager.h"
#include "foundation/KException.h"

using namespace logtest;

namespace {

// Checks how a log manager joins the records of several sources into one stream ordered by time,
// and how its read states let a later run continue. The fixture writes two small logs with
// overlapping times. The tests build a configuration from them, initialize a manager, drain it and
// compare what came out. Saved states go in after the initialization and before the first read.
// Sources that cannot be read and states that no longer line up with the sources are tried too,
// and the last test joins hand-made item lists without a manager.
std::string fn_s_Line(const char* time, const std::string& path) {
    return std::string("192.0.2.1 - - [10/Oct/2026:") + time + " +0000] \"GET " + path + " HTTP/1.1\" 200 1\n";
}

// With no file given, the list passed on holds one empty path. It is cleared afterwards, so that
// an ODBC source has no file at all instead of a nameless one.
CServerLogCfgData fn_x_Source(int32_t type, const std::string& name, const std::string& file = "") {
    CServerLogCfgData source = fn_x_LocalSource({file}, name);
    source.m_iType = type;
    if (file.empty()) source.m_vsFile.clear();
    return source;
}

CLogFileCfgData fn_x_Config(std::vector<CServerLogCfgData> sources) {
    CLogFileCfgData config;
    config.m_vServers.assign(sources.begin(), sources.end());
    return config;
}

// (source name, path) of every record left.
std::vector<std::pair<std::string, std::string>> fn_v_Drain(CLogFileManager& manager) {
    // Reads from the manager's present position to its end, so a second call without a rewind
    // yields nothing.
    std::vector<std::pair<std::string, std::string>> out;
    for (const Snapshot& r : fn_v_ReadAll(manager)) out.emplace_back(r[emLFFTLoadBalanceServerName], r[emLFFTFileName]);
    return out;
}

void fn_v_SetModTime(const std::string& path, time_t seconds) {
    // Both access and modification time get whole seconds, which makes the stored time exactly
    // repeatable.
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

class LogFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Google Test builds a new fixture for each test, so a test may overwrite these files
        // without disturbing the others. The times overlap on purpose: ties at 10:00 and 10:07,
        // with /b2 (10:02) falling before /a2 (10:05).
        fn_v_WriteWholeFile(m_dir.file("a.log"), fn_s_Line("10:00:00", "/a1") + fn_s_Line("10:05:00", "/a2") +
                                                     fn_s_Line("10:07:00", "/a3"));
        fn_v_WriteWholeFile(m_dir.file("b.log"), fn_s_Line("10:00:00", "/b1") + fn_s_Line("10:02:00", "/b2") +
                                                     fn_s_Line("10:07:00", "/b3"));
        fn_v_SetModTime(m_dir.file("a.log"), 1790000000);
        fn_v_SetModTime(m_dir.file("b.log"), 1790000000);
    }
    CServerLogCfgData mfn_x_A() { return fn_x_Source(CServerLogCfgData::eLocal, "web1", m_dir.file("a.log")); }
    CServerLogCfgData mfn_x_B() { return fn_x_Source(CServerLogCfgData::eLocal, "web2", m_dir.file("b.log")); }

    CTempDir m_dir;
    CSilentProgressCallbackData m_progress;
};

// The merge of the two fixture files: both start at 10:00 and web1 goes first, then 10:02 (web2),
// 10:05 (web1), and the tie at 10:07 goes to web1 again.
const std::vector<std::pair<std::string, std::string>> kMerged = {
    {"web1", "/a1"}, {"web2", "/b1"}, {"web2", "/b2"}, {"web1", "/a2"}, {"web1", "/a3"}, {"web2", "/b3"}};

}  // namespace

TEST_F(LogFileManagerTest, MergesSourcesInTimeOrderTiesToTheFirst) {
    CHTTPLogFileManager manager;
    ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({mfn_x_A(), mfn_x_B()}), m_progress));
    EXPECT_EQ(fn_v_Drain(manager), kMerged);
    EXPECT_EQ(manager.mfn_p_GetNextRecord(), nullptr);
    // At the end the position must equal the total, or a progress display would stop short of its
    // full length.
    EXPECT_EQ(manager.mfn_i64_GetAnalyzePos(), manager.mfn_i64_GetTotalLength());

    // A rewind starts again with the earliest record of all sources.
    manager.mfn_v_Rewind();
    EXPECT_EQ(fn_v_Drain(manager), kMerged);
}

TEST_F(LogFileManagerTest, ReadStatesFollowFilesAcrossReorderedSources) {
    // Files longer than the head digest, so that appending keeps their heads.
    for (const char* name : {"a", "b"}) {
        std::string text;
        // The times run from 09:00:00 to 09:01:39. A line has 71 bytes, so a file has 7100.
        for (int i = 0; i < 100; ++i) {
            char time[16];
            std::snprintf(time, sizeof time, "09:%02d:%02d", i / 60, i % 60);
            text += fn_s_Line(time, std::string("/") + name + "-pad");
        }
        fn_v_WriteWholeFile(m_dir.file(std::string(name) + ".log"), text);
    }
    kvector<CLogFileReadState> states;
    {
        CHTTPLogFileManager manager;
        ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({mfn_x_A(), mfn_x_B()}), m_progress));
        EXPECT_EQ(fn_v_Drain(manager).size(), 200u);
        // The states are taken after the drain, so they hold the end of each file as the offset
        // reached.
        manager.mfn_v_GetLogFileReadStates(states);
    }
    ASSERT_EQ(states.size(), 2u);
    ASSERT_EQ(states[0].m_items.size(), 1u);
    EXPECT_EQ(states[0].m_items[0].m_sPath, m_dir.file("a.log"));

    // The new line of a.log is later (11:00) than that of b.log (10:30), so the merged result must
    // start with web2.
    fn_v_WriteWholeFile(m_dir.file("a.log"), fn_s_ReadWholeFile(m_dir.file("a.log")) + fn_s_Line("11:00:00", "/a4"));
    fn_v_WriteWholeFile(m_dir.file("b.log"), fn_s_ReadWholeFile(m_dir.file("b.log")) + fn_s_Line("10:30:00", "/b4"));
    fn_v_SetModTime(m_dir.file("a.log"), 1790000100);
    fn_v_SetModTime(m_dir.file("b.log"), 1790000100);

    CHTTPLogFileManager manager;
    // The sources are now in the opposite order to the states. If states went by position, neither
    // file would meet its own state and the old 200 records would come back.
    ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({mfn_x_B(), mfn_x_A()}), m_progress));
    manager.mfn_v_SetLogFileReadStates(states);
    EXPECT_EQ(fn_v_Drain(manager),
              (std::vector<std::pair<std::string, std::string>>{{"web2", "/b4"}, {"web1", "/a4"}}));
}

TEST_F(LogFileManagerTest, UnchangedFilesOfReorderedSourcesAreSkipped) {
    kvector<CLogFileReadState> states;
    {
        CHTTPLogFileManager manager;
        ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({mfn_x_A(), mfn_x_B()}), m_progress));
        fn_v_Drain(manager);
        manager.mfn_v_GetLogFileReadStates(states);
    }
    CHTTPLogFileManager manager;
    ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({mfn_x_B(), mfn_x_A()}), m_progress));
    manager.mfn_v_SetLogFileReadStates(states);
    EXPECT_TRUE(fn_v_Drain(manager).empty());
}

TEST_F(LogFileManagerTest, StatesGoByPositionWithAnODBCSource) {
    kvector<CLogFileReadState> states;
    {
        CHTTPLogFileManager manager;
        // Only one source here, so there is one state, which the blocks below place at position 0
        // or 1 of a two-source configuration.
        ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({mfn_x_A()}), m_progress));
        fn_v_Drain(manager);
        manager.mfn_v_GetLogFileReadStates(states);
    }
    // The ODBC reader fails to initialize but keeps its place in the list, and the local source is
    // enough for the manager to start.
    const CLogFileCfgData config = fn_x_Config({mfn_x_A(), fn_x_Source(CServerLogCfgData::eODBC, "db")});
    {
        // State 0 belongs to source 0: the unchanged file is skipped.
        CHTTPLogFileManager manager;
        ASSERT_TRUE(manager.mfn_b_Init(config, m_progress));
        manager.mfn_v_SetLogFileReadStates(states);
        EXPECT_TRUE(fn_v_Drain(manager).empty());
    }
    {
        // Moved to position 1 it reaches no file reader: all is read again.
        CHTTPLogFileManager manager;
        ASSERT_TRUE(manager.mfn_b_Init(config, m_progress));
        // The file reader at position 0 receives an empty state and the state of a.log goes to the
        // ODBC source, so the three records are read again.
        manager.mfn_v_SetLogFileReadStates({CLogFileReadState(), states[0]});
        EXPECT_EQ(fn_v_Drain(manager).size(), 3u);
        kvector<CLogFileReadState> out;
        manager.mfn_v_GetLogFileReadStates(out);
        // The ODBC source still has an entry in the result, an empty one, which keeps states and
        // sources aligned by position.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].m_items.size(), 1u);
        EXPECT_TRUE(out[1].m_items.empty());
    }
}

TEST_F(LogFileManagerTest, InitFailsOnlyWhenEveryReaderFails) {
    // An empty source list counts as success, and one working reader makes up for a failed one.
    // Only a list made up of failing readers alone gives false.
    const struct {
        const char* what;
        std::vector<CServerLogCfgData> sources;
        bool ok;
        size_t records;
    } cases[] = {
        {"no source", {}, true, 0},
        {"local and ODBC", {mfn_x_A(), fn_x_Source(CServerLogCfgData::eODBC, "db")}, true, 3},
        {"ODBC only", {fn_x_Source(CServerLogCfgData::eODBC, "db")}, false, 0},
        {"FTP only", {fn_x_Source(CServerLogCfgData::eFTP, "ftp", "access.log")}, false, 0},
        {"FTP and local", {fn_x_Source(CServerLogCfgData::eFTP, "ftp", "access.log"), mfn_x_B()}, true, 3},
    };
    for (const auto& c : cases) {
        CHTTPLogFileManager manager;
        EXPECT_EQ(manager.mfn_b_Init(fn_x_Config(c.sources), m_progress), c.ok) << c.what;
        // Readers that failed are counted too, so the count matches the configured sources and not
        // the usable ones.
        EXPECT_EQ(manager.mfn_i_GetReaderCount(), c.sources.size()) << c.what;
        EXPECT_EQ(fn_v_Drain(manager).size(), c.records) << c.what;
    }
}

TEST_F(LogFileManagerTest, WildcardMatchingNothingLeavesInit) {
    CHTTPLogFileManager manager;
    CServerLogCfgData missing = fn_x_Source(CServerLogCfgData::eLocal, "web3", m_dir.file("none*.log"));
    // Unlike a failing ODBC or FTP source, this one is not made up for by the working a.log: the
    // exception passes out of the initialization.
    EXPECT_THROW(manager.mfn_b_Init(fn_x_Config({mfn_x_A(), missing}), m_progress), CKException);
}

TEST(LogFileItemListTest, FirstItemOfEachPathAndMemberWins) {
    auto item = [](const std::string& path, const std::string& member, int64_t offset) {
        CLogFileItem i;
        i.m_sPath = path;
        i.m_sMember = member;
        i.m_i64OffsetReached = offset;
        return i;
    };
    // Path and member together form the key. /l/a.log keeps offset 1 from the first state and its
    // 3 is dropped; /l/b.tar appears twice, for x (2) and y (4), while the later x (5) is dropped.
    kvector<CLogFileReadState> states(2);
    states[0].m_i64RowsRead = 9;
    states[0].m_items = {item("/l/a.log", "", 1), item("/l/b.tar", "x", 2)};
    states[1].m_items = {item("/l/a.log", "", 3), item("/l/b.tar", "y", 4), item("/l/b.tar", "x", 5)};
    CLogFileReadState combined;
    // An item already in the target must be gone afterwards, as the list is built anew and not
    // extended.
    combined.m_items = {item("/old", "", 0)};
    fn_v_BuildLogFileItemList(states, combined);
    std::vector<std::pair<std::string, int64_t>> got;
    for (const CLogFileItem& i : combined.m_items) got.emplace_back(i.m_sPath + "|" + i.m_sMember, i.m_i64OffsetReached);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"/l/a.log|", 1}, {"/l/b.tar|x", 2}, {"/l/b.tar|y", 4}}));
    // The 9 rows of the first state are not carried over; only items are combined.
    EXPECT_EQ(combined.m_i64RowsRead, 0);
}
