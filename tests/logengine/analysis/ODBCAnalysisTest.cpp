// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "ODBCTestSource.h"
#include "ReportPages.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "charts/PngChartGenerator.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/Progress.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplateManager.h"
#include "statdb/ExDayStatData.h"

using namespace odbctest;

namespace {

// rows hits from 192.0.2.1, four seconds apart from the start of day.
std::string fn_s_InsertRows(const char* day, int rows) {
    // The recursive query counts x from 0 to rows - 1, so 5 rows fall at 00:00:00 to 00:00:16. The
    // seed row 0 comes out whatever the limit, so rows must be at least 1. Up to 21600 rows stay
    // within the day (86400 / 4); the 14001 used below end at 15:33:20. No column list is given,
    // so the values must keep the order of the CREATE TABLE in SetUp.
    return "INSERT INTO iislog WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
           std::to_string(rows - 1) + ") SELECT '192.0.2.1', '-', datetime('" + day +
           " 00:00:00', '+' || (x * 4) || ' seconds'), 'W3SVC1', 'WEB01', '192.0.2.80', 15, 300, 1200, 200, 0, "
           "'GET', '/p' || x || '.html', '' FROM n;\n";
}

// Stops at the first progress point after a number of records.
class CStopAfter : public CSilentProgressCallbackData {
public:
    explicit CStopAfter(int64_t records) : m_i64Records(records) {}
    // The record count is read from the last line of the message: a text ending in "\n10000" gives
    // 10000. Messages without a line break are passed over, and a last line that doesn't start
    // with a number reads as 0, which stays below a positive limit.
    void mfn_v_SetMessage(const std::string& text) override {
        const size_t at = text.rfind('\n');
        if (at != std::string::npos && std::atoll(text.c_str() + at + 1) >= m_i64Records) mfn_v_RequestStop();
    }

private:
    // The count from which a stop is requested; reaching it exactly is enough.
    int64_t m_i64Records;
};

class ODBCAnalysisTest : public ::testing::Test {
protected:
    // Leaves a project with the empty table iislog as its one source; each test inserts its own
    // rows before it runs the analysis.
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
        // The file source over unused.log has to go, or the runs would read it next to the table.
        m_pProject->m_xLogFileCfg.m_vServers.clear();
        m_pProject->m_xLogFileCfg.m_vServers.push_back(source);
    }
    // The tests use a new analyzer for each run but the same project and data folder, so where to
    // read on can't come from the analyzer of the run before.
    int mfn_i_Run(CLogFileAnalyzer& analyzer, CProgressCallbackData& progress) {
        return analyzer.mfn_i_Analyze(*m_pProject, *m_pProject->m_vpProfile[0], progress);
    }
    // Gives the hits stored for a day of October 2026, or -1 when the day can't be loaded, so a
    // day that is missing isn't taken for one with 0 hits.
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

// Three runs over one table: 5 rows, nothing new, then 3 rows of the next day. Reading from the
// start again would give 5 in the second run and 8 in the third.
TEST_F(ODBCAnalysisTest, SecondRunCountsOnlyTheRowsAddedSince) {
    m_source.mfn_v_Exec(fn_s_InsertRows("2026-10-10", 5));
    CSilentProgressCallbackData progress;
    {
        // The block ends the first analyzer before the next run starts.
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
    // This one lives to the end of the test, as the day files are loaded through its data manager.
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
        // The 10000 records are the 6000 rows of the first day and 4000 of the second. The total
        // falls back to 6000, so those 4000 are not counted here and must turn up again in the
        // next run.
        CLogFileAnalyzer stopped;
        CStopAfter stop(10000);
        // A run stopped on request still returns 0, unlike one that fails.
        ASSERT_EQ(mfn_i_Run(stopped, stop), 0);
        EXPECT_EQ(stopped.mfn_i64_GetTotalRecords(), 6000);
    }
    CLogFileAnalyzer rest;
    CSilentProgressCallbackData progress;
    ASSERT_EQ(mfn_i_Run(rest, progress), 0);
    // All rows of the second day, the 4000 already seen included: 6000 + 14001 = 20001, the number
    // inserted. Resuming after the last row seen would give 10001.
    EXPECT_EQ(rest.mfn_i64_GetTotalRecords(), 14001);
    EXPECT_EQ(mfn_i64_DayHits(rest, 10), 6000);
    EXPECT_EQ(mfn_i64_DayHits(rest, 11), 14001);
}

TEST_F(ODBCAnalysisTest, UnreachableDataSourceFailsTheRun) {
    // Only the data source name changes, so the run fails at connecting and not over the table or
    // its columns.
    m_pProject->m_xLogFileCfg.m_vServers[0].m_xODBC.m_sConnectName = "nosuchsource";
    CEventLogCapture log;
    // The first failure is kept outside the analyzer, so one left by an earlier test has to be
    // cleared before this run sets its own.
    fn_v_ClearFirstFailure();
    CLogFileAnalyzer analyzer;
    CSilentProgressCallbackData progress;
    EXPECT_EQ(mfn_i_Run(analyzer, progress), -1);
    EXPECT_EQ(fn_s_GetFirstFailure().find("Failed in connecting to ODBC data source : nosuchsource.") !=
                  std::string::npos,
              true);
    // The failure is logged a single time, however many steps of the run notice it.
    EXPECT_EQ(log.mfn_i_Count("Failed in connecting to ODBC data source"), 1u);
}

namespace {

namespace fs = std::filesystem;

// One field of a request: its name in a W3C log, its column (the fixed
// table's name where it has one), the column's SQL type and the field type
// a mapping gives it.
struct SField {
    const char* w3c;
    const char* column;
    const char* sqlType;
    // Also the index of the field's slot in m_vsFieldMapping.
    int32_t type;
    bool fixed;  // a column of the fixed table
};
// clang-format off
const SField kFields[] = {
    {"s-sitename",      "service",        "varchar(255)", emLFFTService,                 true},
    {"s-computername",  "machine",        "varchar(255)", emLFFTServerName,              true},
    {"s-ip",            "serverip",       "varchar(50)",  emLFFTServerIP,                true},
    {"cs-method",       "operation",      "varchar(255)", emLFFTMethod,                  true},
    {"cs-uri-stem",     "target",         "varchar(255)", emLFFTFileName,                true},
    {"cs-uri-query",    "parameters",     "varchar(255)", emLFFTQueryString,             true},
    {"c-ip",            "ClientHost",     "varchar(255)", emLFFTRemoteHost,              true},
    {"cs-username",     "username",       "varchar(255)", emLFFTRemoteUserName,          true},
    {"cs(User-Agent)",  "agent",          "varchar(255)", emLFFTUserAgent,               false},
    {"cs(Cookie)",      "cookie",         "varchar(255)", emLFFTCookie,                  false},
    {"cs(Referer)",     "referrer",       "varchar(255)", emLFFTReferrer,                false},
    {"sc-status",       "servicestatus",  "int",          emLFFTHTTPStatus,              true},
    {"sc-win32-status", "win32status",    "int",          emLFFTWin32Status,             true},
    {"sc-bytes",        "bytessent",      "int",          emLFFTSCBytes,                 true},
    {"cs-bytes",        "bytesrecvd",     "int",          emLFFTCSBytes,                 true},
    {"time-taken",      "processingtime", "int",          emLFFTTimeTakenInMilliseconds, true},
};
// clang-format on
constexpr size_t kFieldCount = std::size(kFields);

// A request: "YYYY-MM-DD HH:MM:SS" and the value of each field ("-": none).
struct SRequest {
    // Fixed width with the largest unit first, so comparing the texts orders the requests by time.
    std::string time;
    // One value for each entry of kFields, in the same order: values[f] belongs to kFields[f].
    std::vector<std::string> values;
};

// Visitors over three days: home pages, pages with and without queries,
// images, a missing page, search-engine and own-site referrers, browsers,
// a spider, users and cookies, and "-" in every field that may lack.
std::vector<SRequest> fn_v_Requests() {
    struct SPage { const char* stem; const char* query; const char* status; };
    // clang-format off
    const SPage pages[] = {
        {"/",                "-",       "200"}, {"/index.html",    "-",             "200"},
        {"/search.php",      "q=log+tools&page=2", "200"},
        {"/docs/guide.html", "-",       "200"}, {"/img/logo.png",  "-",             "200"},
        {"/download.php",    "file=tool.zip",      "200"},
        {"/missing.html",    "-",       "404"}, {"/search.php",    "-",             "200"},
        {"/",                "lang=de", "200"},
    };
    // clang-format on
    const char* agents[] = {
        "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/120.0+Safari/537.36",
        "Mozilla/5.0+(X11;+Linux+x86_64;+rv:120.0)+Gecko/20100101+Firefox/120.0",
        "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)", "-"};
    const char* entries[] = {"http://www.google.com/search?q=web+log+analyzer",
                             "http://www.bing.com/search?q=log+report", "-", "http://www.example.org/links.html"};
    // The requests come from fixed arithmetic and no random numbers, so each call gives the same
    // 66: 21, 22 and 23 on the three days.
    std::vector<SRequest> requests;
    char time[32];
    for (int day = 0; day < 3; ++day) {
        for (int visitor = 0; visitor < 5; ++visitor) {
            // Three to six requests a visit; the sixth, step 5, is reached by a different visitor
            // each day.
            const int steps = 3 + (day + visitor) % 4;
            for (int step = 0; step < steps; ++step) {
                // Steps move 5 places through the 9 pages, so a visit doesn't meet the same entry
                // twice. Day 1, visitor 2, step 1 gives 7 + 6 + 5 = 18, and 18 % 9 = 0 picks "/".
                const int n = day * 7 + visitor * 3 + step * 5;
                const SPage& page = pages[static_cast<size_t>(n) % std::size(pages)];
                // Visitors start 37 minutes apart and their requests are 2 minutes apart, so
                // visits of a day don't overlap. Visitor 2 at step 1 has minute 76, which is
                // 09:16, and second (26 + 7) % 60 = 33.
                const int minute = visitor * 37 + step * 2;
                std::snprintf(time, sizeof(time), "2026-10-%02d %02d:%02d:%02d", 10 + day, 8 + minute / 60, minute % 60,
                              (visitor * 13 + step * 7) % 60);
                // The address depends on the visitor alone, so the same five come back each day.
                const std::string host = "192.0.2." + std::to_string(10 + visitor);
                std::string referrer = entries[static_cast<size_t>(visitor + day) % std::size(entries)];
                if (step > 0)
                    referrer = std::string("http://www.example.com") +
                               pages[static_cast<size_t>(n + 1) % std::size(pages)].stem;
                // The values must follow the order of kFields. Visitor 2 is both the spider and
                // the user alice, visitor 3 has no agent, and visitors 1 and 3 carry cookies. The
                // missing page gets the Win32 status 2 with its 404.
                requests.push_back(
                    {time,
                     {"W3SVC1", "WEB01", "192.0.2.80", step % 4 == 3 ? "POST" : "GET", page.stem, page.query, host,
                      visitor == 2 ? "alice" : "-", agents[static_cast<size_t>(visitor) % std::size(agents)],
                      visitor % 2 ? "sid=" + std::to_string(visitor) : "-", referrer, page.status,
                      page.status[0] == '4' ? "2" : "0", std::to_string(200 + n * 37 % 5000),
                      std::to_string(300 + n % 50), std::to_string(n % 90)}});
            }
        }
    }
    std::stable_sort(requests.begin(), requests.end(),
                     [](const SRequest& a, const SRequest& b) { return a.time < b.time; });
    return requests;
}

// The requests as a W3C log with the fields used.
std::string fn_s_W3CLog(const std::vector<SRequest>& requests, const std::vector<size_t>& used) {
    // The time text holds a blank between day and clock, so it fills the two columns date and
    // time.
    std::string log = "#Software: test\n#Version: 1.0\n#Fields: date time";
    for (size_t f : used) log += std::string(" ") + kFields[f].w3c;
    log += "\n";
    for (const SRequest& r : requests) {
        log += r.time;
        // Blanks part the columns, so no value may hold one; the agents have "+" in their place.
        for (size_t f : used) log += " " + r.values[f];
        log += "\n";
    }
    return log;
}

// The requests as a table weblog with LogTime and the fields used; a text
// without value is written as "-", "" or NULL in turn.
std::string fn_s_Table(const std::vector<SRequest>& requests, const std::vector<size_t>& used) {
    // LogTime comes first and the used fields follow in the order given; the inserts below name no
    // columns and rely on that.
    std::string sql = "CREATE TABLE weblog (LogTime datetime";
    for (size_t f : used) sql += std::string(", ") + kFields[f].column + " " + kFields[f].sqlType;
    sql += ");\n";
    const char* absent[] = {"'-'", "''", "NULL"};
    // Counts absent values over the whole table, not by row or column, so the three spellings
    // spread over different fields.
    size_t turn = 0;
    for (const SRequest& r : requests) {
        sql += "INSERT INTO weblog VALUES ('" + r.time + "'";
        for (size_t f : used) {
            const std::string& value = r.values[f];
            sql += ", ";
            // Numbers are quoted too and left to the int columns to convert. Nothing is escaped,
            // so a value must not hold an apostrophe.
            sql += value == "-" ? absent[turn++ % std::size(absent)] : "'" + value + "'";
        }
        sql += ");\n";
    }
    return sql;
}

class ODBCReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
    }
    // Analysis and report of source into the folder "run" (always the same
    // path: pages may name it); the report's files.
    std::map<std::string, std::string> mfn_map_Run(const CServerLogCfgData* source, int64_t records) {
        // Without this the second analysis would find the days stored by the first, and old pages
        // could pass for new ones. The log lies outside the folder and stays.
        fs::remove_all(m_dir.file("run"));
        std::unique_ptr<CProjectData> project =
            fn_p_MakeDefaultProject("site", m_dir.file("access.log"), m_dir.file("run/data/"));
        // Without a source the project keeps its file source over access.log; with one, the table
        // takes its place and all other settings stay alike.
        if (source) project->m_xLogFileCfg.m_vServers[0] = *source;
        project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
        // Visitors known by their cookie, by their address without one.
        project->m_xCookieOption.m_iVisitorIDMode = 1;
        CProfileData& profile = *project->m_vpProfile[0];
        profile.m_vTrackFiles.emplace_back("/search.php", "");
        CReportDestinationOption& destination = profile.m_xDestination;
        destination.m_bIsLocal = true;
        destination.m_sExportFolder = m_dir.file("run/report/");
        // All four report periods are written, so the comparison covers each kind of page.
        destination.m_bDaily = destination.m_bWeekly = destination.m_bMonthly = destination.m_bYearly = true;
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        EXPECT_EQ(analyzer.mfn_i_Analyze(*project, profile, progress), 0);
        EXPECT_EQ(analyzer.mfn_i64_GetTotalRecords(), records);
        CReportGenerator generator(*project, profile);
        generator.mfn_v_SetGridGenerator(new CGridGenerator(&generator));
        auto* chart = new CZinnetChartGenerator();
        chart->m_sFontName = "MS Sans Serif";
        generator.mfn_v_SetChartGenerator(chart);
        // The report is made from the data manager of the analyzer that just ran, so the analyzer
        // has to outlive the generator's work.
        EXPECT_TRUE(generator.mfn_b_GenerateReport(analyzer.mfn_x_GetStatDataManager(), progress));
        return fn_map_ComparableFiles(m_dir.file("run/report"));
    }

    CTempDir m_dir;
    CTestDataSource m_source;
};

}  // namespace

// The same requests in a log file and in a table, fixed or mapped, give the
// same report, page for page: "/" stays "/", "-", "" and NULL are no query,
// no referrer, no agent, no user and no cookie.
TEST_F(ODBCReportTest, TableGivesTheReportOfTheSameLogFile) {
    const std::vector<SRequest> requests = fn_v_Requests();
    const auto records = static_cast<int64_t>(requests.size());
    struct Case {
        const char* name;
        bool mapped;
    };
    for (const Case& c : {Case{"fixed table", false}, Case{"mapped table", true}}) {
        SCOPED_TRACE(c.name);
        // The fixed table has 13 of the 16 fields; agent, cookie and referrer exist only in the
        // mapped case. The log is written with the same selection, so both sides lack the same
        // fields.
        std::vector<size_t> used;
        for (size_t f = 0; f < kFieldCount; ++f)
            if (c.mapped || kFields[f].fixed) used.push_back(f);
        fn_v_WriteWholeFile(m_dir.file("access.log"), fn_s_W3CLog(requests, used));
        // Both cases use the name weblog with different columns, so the table of the case before
        // is dropped first; IF EXISTS lets the first case pass.
        m_source.mfn_v_Exec("DROP TABLE IF EXISTS weblog;\n" + fn_s_Table(requests, used));
        const std::map<std::string, std::string> fromFile = mfn_map_Run(nullptr, records);
        // Two empty reports would compare as equal, so the file side must have pages before
        // anything is compared.
        ASSERT_GT(fromFile.size(), 20u);
        // Not vacuous: the pages list URLs with queries.
        bool query = false;
        for (const auto& [path, bytes] : fromFile)
            query = query || bytes.find("/search.php?q=log+tools") != std::string::npos;
        EXPECT_TRUE(query);

        CServerLogCfgData source;
        source.m_sName = "site";
        source.m_iType = CServerLogCfgData::eODBC;
        source.m_xODBC.m_sConnectName = m_source.mfn_s_Dsn();
        source.m_xODBC.m_sTableName = "weblog";
        if (c.mapped) {
            // The slots are indexed by field type. Those not set below stay empty, and in the
            // fixed case the whole mapping does.
            source.m_xODBC.m_vsFieldMapping.resize(33);
            source.m_xODBC.m_vsFieldMapping[emLFFTCLFTime] = "LogTime";
            for (size_t f : used)
                source.m_xODBC.m_vsFieldMapping[static_cast<size_t>(kFields[f].type)] = kFields[f].column;
        }
        const std::map<std::string, std::string> fromTable = mfn_map_Run(&source, records);
        // The loop below walks the files of the log's report only; a page found just in the
        // table's report shows up in this count.
        EXPECT_EQ(fromTable.size(), fromFile.size());
        int differing = 0;
        for (const auto& [path, bytes] : fromFile) {
            const auto found = fromTable.find(path);
            if (found == fromTable.end()) {
                ADD_FAILURE() << path << " missing";
                continue;
            }
            if (found->second == bytes) continue;
            // Each differing file is counted but only the first three are described, which keeps a
            // broad failure readable. Missing files are reported above and are not part of the
            // count.
            if (++differing <= 3) ADD_FAILURE() << path << " differs " << fn_s_FirstDifference(bytes, found->second);
        }
        EXPECT_EQ(differing, 0) << "of " << fromFile.size() << " files";
    }
}
