// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "LogReaderTestUtil.h"
#include "ODBCTestSource.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/Progress.h"
#include "statdb/ExDayStatData.h"

using namespace odbctest;

namespace {

// rows hits from 192.0.2.1, four seconds apart from the start of day.
std::string fn_s_InsertRows(const char* day, int rows) {
    return "INSERT INTO iislog WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
           std::to_string(rows - 1) + ") SELECT '192.0.2.1', '-', datetime('" + day +
           " 00:00:00', '+' || (x * 4) || ' seconds'), 'W3SVC1', 'WEB01', '192.0.2.80', 15, 300, 1200, 200, 0, "
           "'GET', '/p' || x || '.html', '' FROM n;\n";
}

// Stops at the first progress point after a number of records.
class CStopAfter : public CSilentProgressCallbackData {
public:
    explicit CStopAfter(int64_t records) : m_i64Records(records) {}
    void mfn_v_SetMessage(const std::string& text) override {
        const size_t at = text.rfind('\n');
        if (at != std::string::npos && std::atoll(text.c_str() + at + 1) >= m_i64Records) mfn_v_RequestStop();
    }

private:
    int64_t m_i64Records;
};

class ODBCAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_source.mfn_v_Exec(
            "CREATE TABLE iislog (ClientHost varchar(255), username varchar(255), LogTime datetime, service "
            "varchar(255), machine varchar(255), serverip varchar(50), processingtime int, bytesrecvd int, bytessent "
            "int, servicestatus int, win32status int, operation varchar(255), target varchar(255), parameters "
            "varchar(255));\n");
        m_pProject = fn_p_MakeDefaultProject("odbc", m_dir.file("unused.log"), m_dir.path());
        CServerLogCfgData source;
        source.m_sName = "db1";
        source.m_iType = CServerLogCfgData::eODBC;
        source.m_xODBC.m_sConnectName = m_source.mfn_s_Dsn();
        source.m_xODBC.m_sTableName = "iislog";
        m_pProject->m_xLogFileCfg.m_vServers.clear();
        m_pProject->m_xLogFileCfg.m_vServers.push_back(source);
    }
    int mfn_i_Run(CLogFileAnalyzer& analyzer, CProgressCallbackData& progress) {
        return analyzer.mfn_i_Analyze(*m_pProject, *m_pProject->m_vpProfile[0], progress);
    }
    int64_t mfn_i64_DayHits(CLogFileAnalyzer& analyzer, int day) {
        CExDayStatData data;
        if (!analyzer.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 10, day, 0, 0, 0), data)) return -1;
        return data.totals.counters[DAYSTAT_HITS];
    }

    CTempDir m_dir;
    CTestDataSource m_source;
    std::unique_ptr<CProjectData> m_pProject;
};

}  // namespace

TEST_F(ODBCAnalysisTest, SecondRunCountsOnlyTheRowsAddedSince) {
    m_source.mfn_v_Exec(fn_s_InsertRows("2026-10-10", 5));
    CSilentProgressCallbackData progress;
    {
        CLogFileAnalyzer first;
        ASSERT_EQ(mfn_i_Run(first, progress), 0);
        EXPECT_EQ(first.mfn_i64_GetTotalRecords(), 5);
    }
    {
        CLogFileAnalyzer second;
        ASSERT_EQ(mfn_i_Run(second, progress), 0);
        EXPECT_EQ(second.mfn_i64_GetTotalRecords(), 0);
    }
    m_source.mfn_v_Exec(fn_s_InsertRows("2026-10-11", 3));
    CLogFileAnalyzer third;
    ASSERT_EQ(mfn_i_Run(third, progress), 0);
    EXPECT_EQ(third.mfn_i64_GetTotalRecords(), 3);
    EXPECT_EQ(third.mfn_i_GetInputErrorCount(), 0);
    EXPECT_EQ(mfn_i64_DayHits(third, 10), 5);
    EXPECT_EQ(mfn_i64_DayHits(third, 11), 3);
}

TEST_F(ODBCAnalysisTest, StoppedRunAndRestartCountEveryRowOnce) {
    // The stop comes at 10000 records, in the second day: the run keeps the
    // first day, and the next run reads on from the row that opened the
    // second.
    m_source.mfn_v_Exec(fn_s_InsertRows("2026-10-10", 6000) + fn_s_InsertRows("2026-10-11", 14001));
    {
        CLogFileAnalyzer stopped;
        CStopAfter stop(10000);
        ASSERT_EQ(mfn_i_Run(stopped, stop), 0);
        EXPECT_EQ(stopped.mfn_i64_GetTotalRecords(), 6000);
    }
    CLogFileAnalyzer rest;
    CSilentProgressCallbackData progress;
    ASSERT_EQ(mfn_i_Run(rest, progress), 0);
    EXPECT_EQ(rest.mfn_i64_GetTotalRecords(), 14001);
    EXPECT_EQ(mfn_i64_DayHits(rest, 10), 6000);
    EXPECT_EQ(mfn_i64_DayHits(rest, 11), 14001);
}

TEST_F(ODBCAnalysisTest, UnreachableDataSourceFailsTheRun) {
    m_pProject->m_xLogFileCfg.m_vServers[0].m_xODBC.m_sConnectName = "nosuchsource";
    CEventLogCapture log;
    fn_v_ClearFirstFailure();
    CLogFileAnalyzer analyzer;
    CSilentProgressCallbackData progress;
    EXPECT_EQ(mfn_i_Run(analyzer, progress), -1);
    EXPECT_EQ(fn_s_GetFirstFailure().find("Failed in connecting to ODBC data source : nosuchsource.") !=
                  std::string::npos,
              true);
    EXPECT_EQ(log.mfn_i_Count("Failed in connecting to ODBC data source"), 1u);
}
