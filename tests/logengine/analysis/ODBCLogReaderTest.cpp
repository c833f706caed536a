// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "ODBCTestSource.h"
#include "TestSupport.h"
#include "analysis/LogFileManager.h"
#include "analysis/ODBCLogReader.h"
#include "analysis/RecordsetEx.h"

using namespace logtest;
using namespace odbctest;

namespace {

// The table of a web server's ODBC logging.
const char* kIISTable =
    "CREATE TABLE iislog (ClientHost varchar(255), username varchar(255), LogTime datetime, service varchar(255), "
    "machine varchar(255), serverip varchar(50), processingtime int, bytesrecvd int, bytessent int, "
    "servicestatus int, win32status int, operation varchar(255), target varchar(255), parameters varchar(255));\n";

// Builds one INSERT whose 14 values follow the column order of kIISTable, so a change to either
// must be made in both. The arguments are pasted in without escaping: a single quote in one would
// end its SQL literal. The date is fixed and just the time of day varies; the 300 bytes received
// and 1200 sent are what the tests expect back.
std::string fn_s_IISRow(const std::string& host, const std::string& user, const std::string& time,
                        const std::string& target, int status = 200) {
    return "INSERT INTO iislog VALUES ('" + host + "', '" + user + "', '2026-10-10 " + time +
           "', 'W3SVC1', 'WEB01', '192.0.2.80', 15, 300, 1200, " + std::to_string(status) + ", 0, 'GET', '" + target +
           "', 'q=1');\n";
}

// An empty mapping makes the reader use the column names of the IIS table; a filled one names a
// column or SQL expression per field type. User and password keep their defaults, and the connect
// failure test sets them itself.
CServerLogCfgData fn_x_ODBCSource(const std::string& dsn, const std::string& table,
                                  const std::vector<std::string>& mapping = {}, const std::string& name = "db1") {
    CServerLogCfgData source;
    source.m_sName = name;
    source.m_iType = CServerLogCfgData::eODBC;
    source.m_xODBC.m_sConnectName = dsn;
    source.m_xODBC.m_sTableName = table;
    source.m_xODBC.m_vsFieldMapping.assign(mapping.begin(), mapping.end());
    return source;
}

// A 33-entry mapping from (type, column) pairs.
std::vector<std::string> fn_v_Mapping(const std::vector<std::pair<int32_t, std::string>>& columns) {
    // Entries without a pair stay empty, which means not mapped. The type is used as the index
    // with no range check, so it must lie in 0 to 32: {12, "ts"} puts "ts" into mapping[12]. If a
    // type is given twice, the later pair wins.
    std::vector<std::string> mapping(33);
    for (const auto& [type, column] : columns) mapping[static_cast<size_t>(type)] = column;
    return mapping;
}

// Checks the result of Init with EXPECT, since the ASSERT macros cannot be used in a function that
// returns a value. The reader is returned even when Init fails, so a caller never gets a null
// pointer but has to pass expectOpen = false where failure is wanted.
std::unique_ptr<CODBCLogReader> fn_p_Open(const CServerLogCfgData& source, bool expectOpen = true) {
    auto reader = std::make_unique<CODBCLogReader>();
    CSilentProgressCallbackData progress;
    EXPECT_EQ(reader->mfn_b_Init(fn_x_Format(), source, progress), expectOpen);
    return reader;
}

// Reads the reader to its end and keeps the file name of each record, in reading order. A read
// state fetched afterwards therefore covers the whole table.
std::vector<std::string> fn_v_Targets(CLogFileReader& reader) {
    std::vector<std::string> out;
    for (const Snapshot& r : fn_v_ReadAll(reader)) out.push_back(r[emLFFTFileName]);
    return out;
}

// The two values work together: the time of the table's first row tells whether it is still the
// same table, and the row count tells how many rows to skip in it.
CLogFileReadState fn_x_State(int64_t firstRowTime, int64_t rows) {
    CLogFileReadState state;
    state.m_i64FirstRowTime = firstRowTime;
    state.m_i64RowsRead = rows;
    return state;
}

// Gives each test a fresh iislog table with three rows one minute apart, /a, /b and /c. The rows
// carry the edge cases too: trailing blanks after a host and after a user name, the user names "-"
// and "-x", and one status 404.
class ODBCLogReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_source.mfn_v_Exec(std::string(kIISTable) + fn_s_IISRow("192.0.2.1  ", "-", "10:00:00", "/a") +
                            fn_s_IISRow("192.0.2.2", "alice  ", "10:01:00", "/b", 404) +
                            fn_s_IISRow("192.0.2.3", "-x", "10:02:00", "/c"));
    }
    // Returns a new configuration on each call, so a test can open several readers on the same
    // table, one after the other, as separate runs would.
    CServerLogCfgData mfn_x_IIS() const { return fn_x_ODBCSource(m_source.mfn_s_Dsn(), "iislog"); }

    CTestDataSource m_source;
};

}  // namespace

// Checks the second row in full, because its user name and status differ from the defaults, and
// the other two just for their host and user edge cases.
TEST_F(ODBCLogReaderTest, IISTableGivesOneRecordPerRow) {
    auto reader = fn_p_Open(mfn_x_IIS());
    const std::vector<Snapshot> records = fn_v_ReadAll(*reader);
    ASSERT_EQ(records.size(), 3u);
    const Snapshot& r = records[1];
    EXPECT_EQ(r[emLFFTRemoteHost], "192.0.2.2");
    EXPECT_EQ(r[emLFFTRemoteUserName], "alice");  // trailing blanks removed
    EXPECT_EQ(r[emLFFTCLFTime], std::to_string(fn_i64_At(2026, 10, 10, 10, 1, 0)));
    EXPECT_EQ(r[emLFFTSiteName], "W3SVC1");
    EXPECT_EQ(r[emLFFTServerName], "WEB01");
    EXPECT_EQ(r[emLFFTServerIP], "192.0.2.80");
    EXPECT_EQ(r[emLFFTMethod], "GET");
    EXPECT_EQ(r[emLFFTFileName], "/b");
    EXPECT_EQ(r[emLFFTQueryString], "q=1");
    EXPECT_EQ(r[emLFFTHTTPStatus], "404");
    EXPECT_EQ(r[emLFFTWin32Status], "0");
    EXPECT_EQ(r[emLFFTSCBytes], "1200");
    EXPECT_EQ(r[emLFFTCSBytes], "300");
    // No column holds this total: it is the sum of bytes received and sent, 300 + 1200 = 1500.
    EXPECT_EQ(r[emLFFTBytes], "1500");
    EXPECT_EQ(r[emLFFTTimeTakenInMilliseconds], "15");
    // No mapping: referrer, agent and cookie are not read.
    EXPECT_EQ(r[emLFFTUserAgent], "<null>");
    EXPECT_EQ(records[0][emLFFTRemoteHost], "192.0.2.1");
    // A user name starting with "-" is no user.
    EXPECT_EQ(records[0][emLFFTRemoteUserName], "<null>");
    EXPECT_EQ(records[2][emLFFTRemoteUserName], "<null>");
    CLogFileReadState state;
    // The state is taken after the last record, yet its time is that of the first row, 10:00:00,
    // not of the row read last. The count is 3, one per row.
    ASSERT_TRUE(reader->mfn_b_GetLogFileReadState(state));
    EXPECT_EQ(state.m_i64RowsRead, 3);
    EXPECT_EQ(state.m_i64FirstRowTime, fn_i64_At(2026, 10, 10, 10, 0, 0));
}

// Runs several mappings over the same two rows. The second row has NULL in all but address and
// time, to show that nothing is carried over from the row before.
TEST_F(ODBCLogReaderTest, MappedTableReadsOnlyItsMappedColumns) {
    m_source.mfn_v_Exec(
        "CREATE TABLE hits (ip text, ts datetime, req text, agent text, ref text);\n"
        "INSERT INTO hits VALUES ('198.51.100.7', '2026-10-10 11:00:00', 'POST /form.cgi?a=b HTTP/1.1', 'Agent/1.0', "
        "'http://www.example.com/');\n"
        "INSERT INTO hits VALUES ('198.51.100.8', '2026-10-10 11:00:05', NULL, NULL, NULL);\n");
    struct Case {
        const char* name;
        // The number in each pair is the field type, the index into the 33-entry mapping; the text
        // is a column name or an SQL expression.
        std::vector<std::pair<int32_t, std::string>> mapping;
        const char* agent;
        const char* referrer;
    };
    // clang-format off
    const Case cases[] = {
        // Type 8 (port) names a column that does not exist: it is not read.
        {"client, time, request line", {{0, "ip"}, {12, "ts"}, {18, "req"}, {8, "nosuchcolumn"}}, "<null>", "<null>"},
        {"agent and referrer mapped",  {{0, "ip"}, {12, "ts"}, {18, "req"}, {28, "agent"}, {27, "ref"}},
                                       "Agent/1.0", "http://www.example.com/"},
        {"an SQL expression",          {{0, "lower(ip)"}, {12, "ts"}, {18, "'GET ' || 'x HTTP/1.0'"}},
                                       "<null>", "<null>"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = fn_p_Open(fn_x_ODBCSource(m_source.mfn_s_Dsn(), "hits", fn_v_Mapping(c.mapping)));
        const std::vector<Snapshot> records = fn_v_ReadAll(*reader);
        ASSERT_EQ(records.size(), 2u);
        const Snapshot& r = records[0];
        EXPECT_EQ(r[emLFFTRemoteHost], "198.51.100.7");
        EXPECT_EQ(r[emLFFTCLFTime], std::to_string(fn_i64_At(2026, 10, 10, 11, 0, 0)));
        EXPECT_EQ(r[emLFFTUserAgent], c.agent);
        EXPECT_EQ(r[emLFFTReferrer], c.referrer);
        EXPECT_EQ(r[emLFFTCookie], "<null>");  // unmapped texts are absent, as in a log without them
        // In this case the request line is a constant expression, 'GET x HTTP/1.0', for both rows.
        // The checks below expect the values of the req column, and a NULL in the second row, so
        // they must be passed over.
        if (std::string(c.name) == "an SQL expression") {
            EXPECT_EQ(r[emLFFTMethod], "GET");
            EXPECT_EQ(r[emLFFTFileName], "x");
            continue;
        }
        // The one request column is split into four slots: "POST /form.cgi?a=b HTTP/1.1" gives the
        // method POST, the file /form.cgi, the query a=b without its question mark, and the
        // protocol HTTP/1.1.
        EXPECT_EQ(r[emLFFTMethod], "POST");
        EXPECT_EQ(r[emLFFTFileName], "/form.cgi");
        EXPECT_EQ(r[emLFFTQueryString], "a=b");
        EXPECT_EQ(r[emLFFTRequestProtocol], "HTTP/1.1");
        // NULL values are absent; the next row's values are its own.
        EXPECT_EQ(records[1][emLFFTRemoteHost], "198.51.100.8");
        // The req column is NULL here. A reader that kept the buffer of the first row would report
        // POST again.
        EXPECT_EQ(records[1][emLFFTMethod], "<null>");
    }
}

// Writes one row per case into a single table, reads it in one pass and compares record i with
// case i. It fixes how "-", empty, blank and NULL values turn into absent slots, and that a
// request line fills the file and query slots when those columns are NULL.
TEST_F(ODBCLogReaderTest, RowTextsBecomeSlotsAsLogFieldsDo) {
    // One row per case, in this order: values as SQL literals, then the
    // slots expected ("<null>": absent).
    struct Case {
        const char* name;
        // The input members are SQL source text, so they bring their own quotes: "NULL" is an SQL
        // null, while "'-'" is a text of one character. The members ending in Out are plain texts
        // compared with the slots.
        const char* target;
        const char* query;
        const char* request;
        const char* referrer;
        const char* status;
        const char* stemOut;
        const char* queryOut;
        const char* methodOut;
        const char* protocolOut;
        const char* referrerOut;
        const char* statusOut;
    };
    // clang-format off
    const Case cases[] = {
        {"query \"-\"",        "'/'",       "'-'",       "NULL",                      "'-'",         "200",
         "/",       "<null>",  "<null>", "<null>",   "<null>",      "200"},
        {"query empty",         "'/a.html'", "''",        "NULL",                      "''",          "NULL",
         "/a.html", "<null>",  "<null>", "<null>",   "<null>",      "<null>"},
        {"query NULL",          "'/a.html'", "NULL",      "NULL",                      "NULL",        "404",
         "/a.html", "<null>",  "<null>", "<null>",   "<null>",      "404"},
        {"query of blanks",     "'/a.html'", "'  '",      "NULL",                      "'http://r/'", "200",
         "/a.html", "<null>",  "<null>", "<null>",   "http://r/",   "200"},
        {"a query",             "'/s.php'",  "'q=1&x=2'", "NULL",                      "'-'",         "200",
         "/s.php",  "q=1&x=2", "<null>", "<null>",   "<null>",      "200"},
        {"query \"-x\"",       "'/s.php'",  "'-x'",      "NULL",                      "'-'",         "200",
         "/s.php",  "-x",      "<null>", "<null>",   "<null>",      "200"},
        {"target \"-\"",       "'-'",       "'-'",       "NULL",                      "'-'",         "200",
         "<null>",  "<null>",  "<null>", "<null>",   "<null>",      "200"},
        {"request line",        "NULL",      "NULL",      "'GET / HTTP/1.1'",          "'-'",         "200",
         "/",       "<null>",  "GET",    "HTTP/1.1", "<null>",      "200"},
        {"request with query",  "NULL",      "NULL",      "'GET /s.php?q=1 HTTP/1.1'", "'-'",         "200",
         "/s.php",  "q=1",     "GET",    "HTTP/1.1", "<null>",      "200"},
        {"request line \"-\"", "'/t'",      "'x=1'",     "'-'",                       "'-'",         "200",
         "/t",      "x=1",     "<null>", "<null>",   "<null>",      "200"},
    };
    // clang-format on
    std::string sql = "CREATE TABLE requests (ts datetime, target text, query text, req text, ref text, status int);\n";
    // The rows all have the same time, so their order rests on the insertion order alone. A new
    // case needs no other change, since table and expectations both come from the array.
    for (const Case& c : cases)
        sql += std::string("INSERT INTO requests VALUES ('2026-10-10 12:00:00', ") + c.target + ", " + c.query + ", " +
               c.request + ", " + c.referrer + ", " + c.status + ");\n";
    m_source.mfn_v_Exec(sql);
    auto reader = fn_p_Open(fn_x_ODBCSource(
        m_source.mfn_s_Dsn(), "requests",
        fn_v_Mapping({{12, "ts"}, {21, "target"}, {19, "query"}, {18, "req"}, {27, "ref"}, {22, "status"}})));
    const std::vector<Snapshot> records = fn_v_ReadAll(*reader);
    // This must be fatal: the loop below indexes cases by record number, and a missing or extra
    // row would pair records with the wrong case.
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        const Case& c = cases[i];
        const Snapshot& r = records[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r[emLFFTFileName], c.stemOut);
        EXPECT_EQ(r[emLFFTQueryString], c.queryOut);
        EXPECT_EQ(r[emLFFTMethod], c.methodOut);
        EXPECT_EQ(r[emLFFTRequestProtocol], c.protocolOut);
        EXPECT_EQ(r[emLFFTReferrer], c.referrerOut);
        EXPECT_EQ(r[emLFFTHTTPStatus], c.statusOut);
        // Columns not mapped are absent.
        EXPECT_EQ(r[emLFFTUserAgent], "<null>");
        EXPECT_EQ(r[emLFFTCookie], "<null>");
        EXPECT_EQ(r[emLFFTWin32Status], "<null>");
        EXPECT_EQ(r[emLFFTSiteName], "<null>");
    }
}

// Each case gives a fresh reader a stored state and checks which rows it still hands out. The
// table is the same throughout; just the stored time and count differ.
TEST_F(ODBCLogReaderTest, StoredStateSkipsTheRowsCountedUnlessTheFirstRowChanged) {
    const int64_t first = fn_i64_At(2026, 10, 10, 10, 0, 0);
    // One day before the real first row, so a state with this time looks as if it came from a
    // table with other contents.
    const int64_t other = fn_i64_At(2026, 10, 9, 10, 0, 0);
    struct Case {
        const char* name;
        CLogFileReadState stored;
        std::vector<std::string> targets;
        int64_t rowsAfter;
    };
    // clang-format off
    const Case cases[] = {
        {"two rows counted",         fn_x_State(first, 2), {"/c"},             3},
        {"all rows counted",         fn_x_State(first, 3), {},                 3},
        {"table starts differently", fn_x_State(other, 2), {"/a", "/b", "/c"}, 3},
        {"nothing counted",          fn_x_State(other, 0), {"/a", "/b", "/c"}, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = fn_p_Open(mfn_x_IIS());
        // The state is set after Init and before the first record is read, because it decides
        // where reading starts. With the time matching and 2 rows counted, /a and /b are skipped
        // and /c is read.
        ASSERT_TRUE(reader->mfn_b_SetLogFileReadState(c.stored));
        EXPECT_EQ(fn_v_Targets(*reader), c.targets);
        CLogFileReadState state;
        reader->mfn_b_GetLogFileReadState(state);
        EXPECT_EQ(state.m_i64FirstRowTime, first);
        // The count is the position in the table, not the number of rows read in this run: 2
        // skipped + 1 read gives 3, and so does 3 skipped + 0 read. If the first row differs, the
        // stored 2 is dropped and counting starts from zero.
        EXPECT_EQ(state.m_i64RowsRead, c.rowsAfter);
    }
}

// Carries one state variable through three runs, as stored state would be: a first full read, a
// run after one row was added, and a run after the table was refilled.
TEST_F(ODBCLogReaderTest, SecondRunReadsOnlyNewRowsAndAChangedTableAgain) {
    CLogFileReadState state;
    {
        // A fresh reader takes the first row's time: the next run skips.
        auto reader = fn_p_Open(mfn_x_IIS());
        EXPECT_EQ(fn_v_Targets(*reader).size(), 3u);
        reader->mfn_b_GetLogFileReadState(state);
    }
    m_source.mfn_v_Exec(fn_s_IISRow("192.0.2.4", "-", "10:03:00", "/d"));
    {
        auto reader = fn_p_Open(mfn_x_IIS());
        reader->mfn_b_SetLogFileReadState(state);
        // The state from the first run says 3 rows beginning at 10:00:00. The first row is
        // unchanged, so three rows are skipped, /d is read and the count becomes 4.
        EXPECT_EQ(fn_v_Targets(*reader), std::vector<std::string>{"/d"});
        reader->mfn_b_GetLogFileReadState(state);
        EXPECT_EQ(state.m_i64RowsRead, 4);
    }
    // The table was emptied and filled again: read from its first row.
    m_source.mfn_v_Exec("DELETE FROM iislog;\n" + fn_s_IISRow("192.0.2.5", "-", "12:00:00", "/e"));
    // The state now holds 4 rows from 10:00:00, but the table has one row, of 12:00:00. Skipping
    // by count alone would lose /e; the differing first time makes the reader start over, and the
    // count ends at 1, not 5.
    auto reader = fn_p_Open(mfn_x_IIS());
    reader->mfn_b_SetLogFileReadState(state);
    EXPECT_EQ(fn_v_Targets(*reader), std::vector<std::string>{"/e"});
    reader->mfn_b_GetLogFileReadState(state);
    EXPECT_EQ(state.m_i64FirstRowTime, fn_i64_At(2026, 10, 10, 12, 0, 0));
    EXPECT_EQ(state.m_i64RowsRead, 1);
}

// Merges two tables by time and compares two ways of taking the read state: the checkpoint, which
// leaves out the record handed out last, and the end-of-run state, which includes it. It then
// restarts from the checkpoint to show that no row is lost or read twice.
TEST_F(ODBCLogReaderTest, CheckpointLeavesThePendingRowUnread) {
    // The second table is made by replacing the name in the SQL text by position: "CREATE TABLE "
    // is 13 characters long and "INSERT INTO " is 12. Changing the start of either statement
    // breaks these offsets.
    const int64_t first = fn_i64_At(2026, 10, 10, 10, 0, 0);
    // Two tables: the second source holds a row read ahead for the merge.
    m_source.mfn_v_Exec(std::string(kIISTable).replace(13, 6, "iislog2") +
                        std::string(fn_s_IISRow("192.0.2.9", "-", "10:00:30", "/z")).replace(12, 6, "iislog2"));
    CLogFileCfgData config;
    config.m_vServers.push_back(mfn_x_IIS());
    // The states come back in the order of m_vServers, so index 0 below is iislog and index 1 is
    // iislog2.
    config.m_vServers.push_back(fn_x_ODBCSource(m_source.mfn_s_Dsn(), "iislog2", {}, "db2"));
    CHTTPLogFileManager manager;
    CSilentProgressCallbackData progress;
    ASSERT_TRUE(manager.mfn_b_Init(config, progress));
    // /a (handed out and counted), then /z: at a day switch it is the
    // record not yet counted.
    ASSERT_NE(manager.mfn_p_GetNextRecord(), nullptr);
    // The merge goes by time: /a at 10:00:00, then /z at 10:00:30, before /b at 10:01:00. To
    // choose /z the manager had to fetch /b already, which is why fetched rows and counted rows
    // differ.
    CKField* pending = manager.mfn_p_GetNextRecord();
    ASSERT_NE(pending, nullptr);
    EXPECT_STREQ(pending->mfn_psz_GetText(emLFFTFileName), "/z");

    kvector<CLogFileReadState> states;
    manager.mfn_v_GetReadStatesAt(manager.mfn_x_GetCheckpoints(), states);
    ASSERT_EQ(states.size(), 2u);
    // Source 1 fetched /b ahead for the merge; source 2's /z is pending.
    EXPECT_EQ(states[0].m_i64RowsRead, 1);
    EXPECT_EQ(states[0].m_i64FirstRowTime, first);
    EXPECT_EQ(states[1].m_i64RowsRead, 0);
    // At the end of a run (or a flush) the record handed out last counts.
    manager.mfn_v_GetLogFileReadStates(states);
    EXPECT_EQ(states[0].m_i64RowsRead, 1);
    EXPECT_EQ(states[1].m_i64RowsRead, 1);

    // A restart from the checkpoint reads each row once.
    manager.mfn_v_GetReadStatesAt(manager.mfn_x_GetCheckpoints(), states);
    CHTTPLogFileManager again;
    ASSERT_TRUE(again.mfn_b_Init(config, progress));
    // As with a single reader, the states go in after Init and before the first record. They skip
    // one row of iislog and none of iislog2.
    again.mfn_v_SetLogFileReadStates(states);
    std::vector<std::string> targets;
    while (CKField* r = again.mfn_p_GetNextRecord()) targets.push_back(r->mfn_psz_GetText(emLFFTFileName));
    // /a was counted, so it does not return. /z was pending and /b merely fetched ahead, so both
    // are read again, in order of time.
    EXPECT_EQ(targets, (std::vector<std::string>{"/z", "/b", "/c"}));
}

// The run starts from a stored state, so rewinding must lead back to that point and not to the
// first row of the table. Both passes have to give the same two records, /b and /c.
TEST_F(ODBCLogReaderTest, RewindReadsTheTableAgainFromWhereTheRunBegan) {
    const int64_t first = fn_i64_At(2026, 10, 10, 10, 0, 0);
    CLogFileCfgData config;
    config.m_vServers.push_back(mfn_x_IIS());
    CHTTPLogFileManager manager;
    CSilentProgressCallbackData progress;
    ASSERT_TRUE(manager.mfn_b_Init(config, progress));
    manager.mfn_v_SetLogFileReadStates({fn_x_State(first, 1)});
    EXPECT_EQ(fn_v_ReadAll(manager).size(), 2u);
    manager.mfn_v_Rewind();
    EXPECT_EQ(fn_v_ReadAll(manager).size(), 2u);
    kvector<CLogFileReadState> states;
    manager.mfn_v_GetLogFileReadStates(states);
    // One row skipped and two read make 3. The second pass must not add to the first, which would
    // give 5.
    EXPECT_EQ(states[0].m_i64RowsRead, 3);
}

// Uses a data source name that does not exist, first as the sole input and then beside a log file,
// and checks the result of Init, the records, the error count, the stored state and the log text.
TEST_F(ODBCLogReaderTest, ConnectFailureLogsOnceKeepsTheStateAndCountsAsAnInputError) {
    CServerLogCfgData source = fn_x_ODBCSource("nosuchsource", "iislog");
    source.m_xODBC.m_sUser = "webuser";
    source.m_xODBC.m_sPassword = "s3cret-pw";
    CLogFileCfgData config;
    config.m_vServers.push_back(source);
    {
        // Alone: the manager fails, so the analysis fails.
        CHTTPLogFileManager manager;
        CSilentProgressCallbackData progress;
        EXPECT_FALSE(manager.mfn_b_Init(config, progress));
    }
    // Beside a file source the run goes on, and the failure is logged once.
    CEventLogCapture log;
    CTempDir dir;
    fn_v_WriteWholeFile(dir.file("a.log"),
                        "192.0.2.1 - - [10/Oct/2026:10:00:00 +0000] \"GET /f HTTP/1.1\" 200 1\n"
                        "192.0.2.1 - - [10/Oct/2026:10:00:01 +0000] \"GET /g HTTP/1.1\" 200 1\n");
    config.m_vServers.push_back(fn_x_LocalSource({dir.file("a.log")}, "web1"));
    CHTTPLogFileManager manager;
    CSilentProgressCallbackData progress;
    ASSERT_TRUE(manager.mfn_b_Init(config, progress));
    // The first state belongs to the source that failed. Its values are arbitrary and have to come
    // back unchanged: resetting them would make the next successful run read the whole table
    // again.
    manager.mfn_v_SetLogFileReadStates({fn_x_State(12345, 500), CLogFileReadState()});
    // Both records come from the file; the failed source adds none and does not stop the merge.
    EXPECT_EQ(fn_v_ReadAll(manager).size(), 2u);
    EXPECT_EQ(manager.mfn_i_ReportInput(), 1);
    kvector<CLogFileReadState> states;
    manager.mfn_v_GetLogFileReadStates(states);
    EXPECT_EQ(states[0].m_i64FirstRowTime, 12345);
    EXPECT_EQ(states[0].m_i64RowsRead, 500);

    // The message names the data source, and the connection string is logged with its password
    // masked. The last check makes sure that the password does not appear anywhere else in the
    // captured log.
    EXPECT_EQ(log.mfn_i_Count("Failed in connecting to ODBC data source : nosuchsource."), 1u);
    EXPECT_EQ(log.mfn_i_Count("DSN=nosuchsource;UID=webuser;PWD=***"), 1u);
    EXPECT_EQ(log.mfn_i_Count("s3cret-pw"), 0u);
}

TEST_F(ODBCLogReaderTest, TableNameIsQuotedNotInjected) {
    std::string sql;
    std::string error;
    // The table name is put in double quotes and a quote inside it is doubled, so a"b becomes
    // "a""b". The mapped column goes in as it stands, because a mapping may also be an expression
    // such as lower(ip).
    ASSERT_TRUE(CODBCIISLogRecord::mfn_b_BuildSelect("a\"b", fn_v_Mapping({{0, "ip"}}), sql, error));
    EXPECT_EQ(sql, "SELECT ip FROM \"a\"\"b\"");
    // The explicit length of 3 keeps the zero byte in the string; built from the literal alone it
    // would end after "a". Names with a zero byte and empty names are refused.
    EXPECT_FALSE(CODBCIISLogRecord::mfn_b_BuildSelect(std::string("a\0b", 3), {}, sql, error));
    EXPECT_FALSE(CODBCIISLogRecord::mfn_b_BuildSelect("", {}, sql, error));
    // Only type 8 mapped: nothing that can be read.
    EXPECT_FALSE(CODBCIISLogRecord::mfn_b_BuildSelect("t", fn_v_Mapping({{8, "port"}}), sql, error));

    // A table whose name holds a quote is read as that table ...
    m_source.mfn_v_Exec("CREATE TABLE \"we\"\"ird\" AS SELECT * FROM iislog;\n");
    // The unique_ptr is a temporary, which lives until the end of the full expression, so the
    // reader stays valid while its rows are read.
    EXPECT_EQ(fn_v_ReadAll(*fn_p_Open(fn_x_ODBCSource(m_source.mfn_s_Dsn(), "we\"ird"))).size(), 3u);
    // ... and a name made to end the statement early is just a missing table.
    CEventLogCapture log;
    // Once quoted, the whole text is a single identifier, and no table has that name, so Init
    // fails. The read after it finds all three rows, which shows that the DELETE did not run.
    fn_p_Open(fn_x_ODBCSource(m_source.mfn_s_Dsn(), "iislog\"; DELETE FROM iislog; --"), false);
    EXPECT_EQ(log.mfn_i_Count("Failed in connecting to ODBC data source : iislog\"; DELETE FROM iislog; --."), 1u);
    EXPECT_EQ(fn_v_ReadAll(*fn_p_Open(mfn_x_IIS())).size(), 3u);
}

TEST_F(ODBCLogReaderTest, RecordsetDescribesItsColumns) {
    CODBCDatabase database;
    ASSERT_TRUE(database.mfn_b_Open(m_source.mfn_s_Dsn(), "", "", 5, 5)) << database.mfn_s_GetError();
    // The connection goes through the SQLite driver, so the check for the Access driver has to say
    // no.
    EXPECT_FALSE(fn_b_IsAccessODBCDriver(database.mfn_h_GetHandle()));

    CRecordsetEx set(database);
    // The columns are described in the order of the SELECT list, which differs from a plain copy
    // of the table's columns.
    ASSERT_TRUE(set.Open("SELECT target, bytessent FROM iislog")) << set.mfn_s_GetError();
    ASSERT_EQ(set.mfn_x_GetColumns().size(), 2u);
    EXPECT_EQ(set.mfn_x_GetColumns()[0].name, "target");
    EXPECT_EQ(set.mfn_x_GetColumns()[1].name, "bytessent");
    std::string value;
    // Open already stands on the first row, so no MoveNext is needed. Column numbers start at 1
    // here, while the column list above is indexed from 0: number 1 is target, the entry at index
    // 0.
    ASSERT_TRUE(set.mfn_b_GetText(1, value));
    EXPECT_EQ(value, "/a");
    // The same recordset is opened again while it holds a result. The failure must return false
    // and leave an error text that names the table.
    EXPECT_FALSE(set.Open("SELECT * FROM nosuchtable"));
    EXPECT_NE(set.mfn_s_GetError().find("nosuchtable"), std::string::npos);
}

// The new target is "/" plus the hex digits of 3000 zero bytes, 1 + 6000 = 6001 characters, well
// above the limit of 4095 that the log message gives.
TEST_F(ODBCLogReaderTest, LongValueIsCutAndItsRowCounted) {
    CEventLogCapture log;
    m_source.mfn_v_Exec("UPDATE iislog SET target = '/' || hex(zeroblob(3000)) WHERE target = '/b';\n");
    auto reader = fn_p_Open(mfn_x_IIS());
    const std::vector<Snapshot> records = fn_v_ReadAll(*reader);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1][emLFFTFileName].size(), CODBCIISLogRecord::kTextBytes - 1);
    // The row after the long one must read normally: what was cut off must not spill into the next
    // value or end the reading.
    EXPECT_EQ(records[2][emLFFTFileName], "/c");
    EXPECT_EQ(reader->mfn_i64_GetRowsRead(), 3);
    // A cut value is logged once but is no source failure, and its row counts like the others.
    // Otherwise the stored position would fall behind and a later run would read a row twice.
    EXPECT_FALSE(reader->mfn_b_HasSourceFailure());
    EXPECT_EQ(log.mfn_i_Count("a value longer than 4095 bytes was cut"), 1u);
}
