// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CheckedFile.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"
#include "foundation/WorkerThreads.h"
#include "statdb/ExDayStatData.h"

namespace {

// combined.log: five hits on 2026-12-14 from three clients (192.0.2.10 twice
// within a second, 198.51.100.7 twice two minutes apart, 203.0.113.5 once).
// Pages (file type 0): "/", /products.html, /missing.html, /cgi-bin/form.cgi;
// /style.css has no known type. Errors: 404 and 500.
constexpr int64_t kHits = 5;
constexpr int64_t kVisits = 3;
constexpr int64_t kPageViews = 4;
constexpr int64_t kErrors = 2;
constexpr int64_t kUniqueVisitors = 3;

class LogFileAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pProject = fn_p_MakeDefaultProject("combined", std::string(KRVX_TEST_DATA_DIR) + "logs/combined.log",
                                             m_dir.path() + "/");
        ASSERT_EQ(m_pProject->m_vpProfile.size(), 1u);
    }
    CProfileData& mfn_x_Profile() { return *m_pProject->m_vpProfile[0]; }
    int mfn_i_Run(CLogFileAnalyzer& analyzer) {
        CSilentProgressCallbackData progress;
        return analyzer.mfn_i_Analyze(*m_pProject, mfn_x_Profile(), progress);
    }
    // The saved day of the log, read back from its day file.
    void mfn_v_LoadDay(CLogFileAnalyzer& analyzer, CExDayStatData& day) {
        ASSERT_TRUE(analyzer.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 12, 14, 0, 0, 0), day));
    }

    CTempDir m_dir;
    std::unique_ptr<CProjectData> m_pProject;
};

TEST_F(LogFileAnalyzerTest, CombinedLogGivesHandCountedTotals) {
    CLogFileAnalyzer analyzer;
    ASSERT_EQ(mfn_i_Run(analyzer), 0);
    EXPECT_EQ(analyzer.mfn_i64_GetTotalRecords(), kHits);

    CExDayStatData day;
    mfn_v_LoadDay(analyzer, day);
    const int64_t* totals = day.totals.counters;
    EXPECT_EQ(totals[DAYSTAT_HITS], kHits);
    EXPECT_EQ(totals[DAYSTAT_VISITS], kVisits);
    EXPECT_EQ(totals[DAYSTAT_PAGEHITS], kPageViews);
    EXPECT_EQ(totals[DAYSTAT_ERRORHITS], kErrors);
    EXPECT_EQ(totals[DAYSTAT_UNIQUEVISITORS], kUniqueVisitors);
    // Each visit reached a page; the hour 10 block holds every hit.
    EXPECT_EQ(totals[DAYSTAT_PAGEVISITS], kVisits);
    ASSERT_EQ(day.hourly.size(), 24u);
    EXPECT_EQ(day.hourly[10].counters[DAYSTAT_HITS], kHits);
    EXPECT_EQ(day.hourly[10].counters[DAYSTAT_VISITS], kVisits);

    // The query stays part of the URL key ("ignoreparameter" off).
    uint32_t hash = 0;
    auto* products = day.urls.GetAssocAt("/products.html?id=7&page=2", hash);
    ASSERT_NE(products, nullptr);
    EXPECT_EQ(products->value.mfn_i64_Hits(), 1);
    auto* notFound = day.errors.GetAssocAt("404", hash);
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(notFound->value.mfn_i64_Hits(), 1);
    auto* user = day.users.GetAssocAt("alice", hash);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->value.mfn_i64_Hits(), 1);
}

// The end of a run's reading is told once when it counted records (the
// report's chart threads start there), never by a run that counted none.
// A run over logs with nothing new sets up nothing for counting (the
// keyword trees are left unbuilt).
TEST_F(LogFileAnalyzerTest, SecondRunOverUnchangedLogCountsNothingMore) {
    int counted = 0;
    {
        CLogFileAnalyzer first;
        first.mfn_v_SetOnRecordsCounted([&counted] { ++counted; });
        ASSERT_EQ(mfn_i_Run(first), 0);
    }
    EXPECT_EQ(counted, 1);
    CKeywordSearchTable& keywords = fn_p_GetLogDataManager()->m_xKeywordTable;
    keywords.mfn_v_Clear();
    CLogFileAnalyzer second;
    second.mfn_v_SetOnRecordsCounted([&counted] { ++counted; });
    ASSERT_EQ(mfn_i_Run(second), 0);
    EXPECT_EQ(second.mfn_i64_GetTotalRecords(), 0);
    EXPECT_EQ(counted, 1);
    EXPECT_FALSE(keywords.mfn_b_IsAgentTableBuilt());
    CExDayStatData day;
    mfn_v_LoadDay(second, day);
    EXPECT_EQ(day.totals.counters[DAYSTAT_HITS], kHits);
    EXPECT_EQ(day.totals.counters[DAYSTAT_VISITS], kVisits);
}

TEST_F(LogFileAnalyzerTest, CancelBeforeFirstRecordSavesNothing) {
    CLogFileAnalyzer analyzer;
    bool counted = false;
    analyzer.mfn_v_SetOnRecordsCounted([&counted] { counted = true; });
    CSilentProgressCallbackData progress;
    progress.mfn_v_RequestStop();
    ASSERT_EQ(analyzer.mfn_i_Analyze(*m_pProject, mfn_x_Profile(), progress), 0);
    EXPECT_EQ(analyzer.mfn_i64_GetTotalRecords(), 0);
    EXPECT_FALSE(counted);
    CExDayStatData day;
    EXPECT_FALSE(analyzer.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 12, 14, 0, 0, 0), day));
}

TEST_F(LogFileAnalyzerTest, UnreadableLogSetFailsWithMinusOne) {
    m_pProject->m_xLogFileCfg.m_vServers[0].m_vsFile[0] = m_dir.file("/absent/*.log");
    CLogFileAnalyzer analyzer;
    EXPECT_EQ(mfn_i_Run(analyzer), -1);
}

std::string fn_s_Line(const char* host, const char* time, const char* path) {
    return std::string(host) + " - - [14/Dec/2026:" + time + " +0000] \"GET " + path + " HTTP/1.1\" 200 100 \"-\" \"-\"\n";
}

// Visits split at "sessionlength" (30) minutes; a visit of one page is a
// bounce; a default page counts on its directory.
TEST_F(LogFileAnalyzerTest, VisitsBouncesAndDefaultPages) {
    fn_v_WriteWholeFile(m_dir.file("v.log"), fn_s_Line("192.0.2.1", "10:00:00", "/a.html") +
                                                 fn_s_Line("192.0.2.2", "10:00:00", "/dir/index.html") +
                                                 fn_s_Line("192.0.2.1", "10:29:00", "/b.html") +
                                                 fn_s_Line("192.0.2.2", "10:30:00", "/dir/") +
                                                 fn_s_Line("192.0.2.3", "10:31:00", "/index.html"));
    m_pProject->m_xLogFileCfg.m_vServers[0].m_vsFile[0] = m_dir.file("v.log");
    m_pProject->m_xSiteInfo.m_vsHomePage.push_back("index.html");
    CLogFileAnalyzer analyzer;
    ASSERT_EQ(mfn_i_Run(analyzer), 0);
    CExDayStatData day;
    mfn_v_LoadDay(analyzer, day);
    // 192.0.2.1: one visit of two pages; 192.0.2.2: two visits of one page
    // (30 minutes apart); 192.0.2.3: one visit of one page.
    EXPECT_EQ(day.totals.counters[DAYSTAT_VISITS], 4);
    EXPECT_EQ(day.totals.counters[DAYSTAT_SINGLEPAGEVISITS], 3);
    EXPECT_EQ(day.totals.counters[DAYSTAT_PAGEHITS], 5);
    uint32_t hash = 0;
    auto* dir = day.urls.GetAssocAt("/dir/", hash);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->value.mfn_i64_Hits(), 2);
    EXPECT_EQ(dir->value.entries, 2u);
    EXPECT_EQ(dir->value.bounces, 2u);
    auto* rootPage = day.urls.GetAssocAt("/", hash);
    ASSERT_NE(rootPage, nullptr);
    EXPECT_EQ(rootPage->value.mfn_i64_Hits(), 1);
    auto* a = day.urls.GetAssocAt("/a.html", hash);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value.pageStay, 29 * 60);
}

// An image requested from another site's page is a stolen object only when
// the site's own address is known: without it, the site's own pages would
// look foreign too and every asset would count as stolen.
TEST_F(LogFileAnalyzerTest, StolenObjectsNeedTheSiteAddress) {
    const std::string line = "192.0.2.1 - - [14/Dec/2026:10:00:00 +0000] \"GET /logo.png HTTP/1.1\" 200 100 "
                             "\"http://www.example.com/index.html\" \"-\"\n"
                             "192.0.2.2 - - [14/Dec/2026:10:00:01 +0000] \"GET /logo.png HTTP/1.1\" 200 100 "
                             "\"http://elsewhere.example.net/page.html\" \"-\"\n";
    fn_v_WriteWholeFile(m_dir.file("s.log"), line);
    m_pProject->m_xLogFileCfg.m_vServers[0].m_vsFile[0] = m_dir.file("s.log");
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known);
        m_pProject->m_xSiteInfo.m_vsURL.clear();
        if (known) m_pProject->m_xSiteInfo.m_vsURL.push_back("www.example.com");
        fn_b_RemoveDir(mfn_x_Profile().m_sDataFolder);
        CLogFileAnalyzer analyzer;
        ASSERT_EQ(mfn_i_Run(analyzer), 0);
        CExDayStatData day;
        mfn_v_LoadDay(analyzer, day);
        uint32_t hash = 0;
        const auto* logo = day.fileReferrers.GetAssocAt("/logo.png", hash);
        if (!known) {
            EXPECT_EQ(logo, nullptr);
            EXPECT_EQ(day.totals.counters[DAYSTAT_STOLENOBJECTVISITS], 0);
        } else {
            ASSERT_NE(logo, nullptr);
            EXPECT_EQ(logo->value.mfn_i64_Hits(), 1);  // the foreign page's hit only
            EXPECT_EQ(day.totals.counters[DAYSTAT_STOLENOBJECTVISITS], 1);
        }
    }
}

// Input errors fail a run: a damaged compressed log, or logs with lines of
// which none could be counted. Rejected lines beside counted ones do not.
TEST_F(LogFileAnalyzerTest, InputErrorsAreDamagedLogsAndRunsThatCountNothing) {
    const std::string good = fn_s_Line("192.0.2.1", "10:00:00", "/a") + fn_s_Line("192.0.2.2", "10:00:01", "/b");
    const std::string firewall = "Dec 14 10:00:00 gw kernel: [UFW BLOCK] IN=eth0 OUT= SRC=192.0.2.1 DST=198.51.100.1 "
                                 "PROTO=TCP SPT=4000 DPT=22\n";
    std::vector<size_t> flushes;
    const std::string cutGzip =
        logtest::fn_s_GzipParts({fn_s_Line("192.0.2.3", "11:00:00", "/c"), good}, &flushes).substr(0, 30);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        int64_t records;
        int32_t errors;
    };
    const Case cases[] = {
        {"good", {{"a.log", good}}, 2, 0},
        {"good and unknown", {{"a.log", good}, {"b.log", firewall}}, 2, 0},
        {"unknown only", {{"b.log", firewall}}, 0, 1},
        {"impossible dates only", {{"a.log", fn_s_Line("192.0.2.1", "25:00:00", "/a")}}, 0, 1},
        {"empty and header only", {{"a.log", ""}, {"b.log", "#Version: 1.0\n#Fields: date time c-ip\n"}}, 0, 0},
        {"good and damaged", {{"a.log", good}, {"c.log.gz", cutGzip}}, 2, 1},
    };
    ASSERT_GT(flushes[0], 30u);  // the cut leaves no whole line of the gzip log
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_dir.file(std::string(c.name) + "/");
        ASSERT_TRUE(fn_b_CheckDirectory(folder.c_str()));
        for (const auto& [name, bytes] : c.files) fn_v_WriteWholeFile(folder + name, bytes);
        auto project = fn_p_MakeDefaultProject("input", folder + "*.log*", folder);
        CLogFileAnalyzer analyzer;
        CSilentProgressCallbackData progress;
        ASSERT_EQ(analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], progress), 0);
        EXPECT_EQ(analyzer.mfn_i64_GetTotalRecords(), c.records);
        EXPECT_EQ(analyzer.mfn_i_GetInputErrorCount(), c.errors);
    }
}

// Takes from the calling thread (and the threads it starts meanwhile) the
// power to read and search past file permissions, so that a file without
// read permission cannot be opened also when the tests run as root.
class CNoPermissionOverride {
public:
    CNoPermissionOverride() {
        m_bSaved = syscall(SYS_capget, &m_xHeader, m_xSaved) == 0;
        if (!m_bSaved) return;
        __user_cap_data_struct data[2] = {m_xSaved[0], m_xSaved[1]};
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &m_xHeader, data);
    }
    ~CNoPermissionOverride() {
        if (m_bSaved) syscall(SYS_capset, &m_xHeader, m_xSaved);
    }
    CNoPermissionOverride(const CNoPermissionOverride&) = delete;
    CNoPermissionOverride& operator=(const CNoPermissionOverride&) = delete;

private:
    __user_cap_header_struct m_xHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_xSaved[2] = {};
    bool m_bSaved = false;
};

// A wildcard over a.log and b.log; b.log, read whole by a first run, cannot
// be opened in the second (no permission, a folder, a fifo, a link to
// nothing). That run counts a.log's new lines, names b.log and why, and
// keeps b.log's read state: once b.log can be read again, the third run
// counts just its new lines.
TEST_F(LogFileAnalyzerTest, LogThatCannotBeOpenedIsAnInputErrorAndKeepsItsReadState) {
    auto lines = [](int from, int to, const char* host) {
        std::string text;
        for (int n = from; n <= to; ++n)
            text += fn_s_Format("%s - - [14/Dec/2026:10:%02d:%02d +0000] \"GET /p%d HTTP/1.1\" 200 %d \"-\" \"-\"\n",
                                host, n / 60, n % 60, n, n);
        return text;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;  // b.log's path; its lines are kept aside
        const char* reason;
    };
    const Case cases[] = {
        {"no permission", [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0), 0); },
         "Permission denied"},
        {"folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }, "Is a directory"},
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, "not a regular file"},
        {"link to nothing", [](const std::string& path) { ASSERT_EQ(::symlink("nowhere.log", path.c_str()), 0); },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_dir.file(std::string(c.name) + "/");
        ASSERT_TRUE(fn_b_CheckDirectory(folder.c_str()));
        const std::string a = folder + "a.log";
        const std::string b = folder + "b.log";
        auto project = fn_p_MakeDefaultProject("input", folder + "*.log", folder);
        auto run = [&](int64_t records, int32_t errors) {
            CLogFileAnalyzer analyzer;
            CSilentProgressCallbackData progress;
            ASSERT_EQ(analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], progress), 0);
            EXPECT_EQ(analyzer.mfn_i64_GetTotalRecords(), records);
            EXPECT_EQ(analyzer.mfn_i_GetInputErrorCount(), errors);
        };
        fn_v_WriteWholeFile(a, lines(1, 100, "192.0.2.1"));
        fn_v_WriteWholeFile(b, lines(1, 100, "192.0.2.2"));
        run(200, 0);

        CEventLogCapture log;
        fn_v_WriteWholeFile(a, lines(1, 110, "192.0.2.1"));
        if (std::string(c.name) == "no permission") {
            fn_v_WriteWholeFile(b, lines(1, 150, "192.0.2.2"));
            c.spoil(b);
            CNoPermissionOverride noOverride;
            run(10, 1);
            ASSERT_EQ(::chmod(b.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(::unlink(b.c_str()), 0);
            c.spoil(b);
            run(10, 1);
            ASSERT_EQ(std::remove(b.c_str()), 0);
            fn_v_WriteWholeFile(b, lines(1, 150, "192.0.2.2"));
        }
        EXPECT_EQ(log.mfn_i_Count(b + ": the log file cannot be read: " + c.reason), 1u);
        EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", b + ": the log file cannot be read: " + c.reason));
        run(50, 0);
    }
}

// Six days a line each, three times over: with a day in memory at a time
// and jumps of more days than stay open, every save after the first round
// merges with the day's file. A day's first save, held up on its worker,
// must reach the file before the next save of that day reads it.
std::atomic<bool> g_bDayHeld{false};

int fn_i_HoldFirstSaveOfDay6(EFileOp op, const char* path) {
    if (op == EFileOp::eCreate && std::strstr(path, "20261206.dat") && !g_bDayHeld.exchange(true))
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}

TEST_F(LogFileAnalyzerTest, ADaySavedAgainWaitsForItsSaveInFlight) {
    std::string log;
    for (int round = 0; round < 3; ++round)
        for (int day = 1; day <= 6; ++day)
            log += "192.0.2." + std::to_string(day) + " - - [0" + std::to_string(day) + "/Dec/2026:10:0" +
                   std::to_string(round) + ":00 +0000] \"GET /p" + std::to_string(round) +
                   ".html HTTP/1.1\" 200 100 \"-\" \"-\"\n";
    fn_v_WriteWholeFile(m_dir.file("six.log"), log);
    auto project = fn_p_MakeDefaultProject("six", m_dir.file("six.log"), m_dir.path() + "/");
    fn_v_SetWorkerThreadCount(4);
    fn_v_SetFileFaultHook(fn_i_HoldFirstSaveOfDay6);
    CLogFileAnalyzer analyzer;
    CSilentProgressCallbackData progress;
    const int result = analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], progress);
    fn_v_SetFileFaultHook(nullptr);
    fn_v_SetWorkerThreadCount(0);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(g_bDayHeld);
    for (int day = 1; day <= 6; ++day) {
        SCOPED_TRACE(day);
        CExDayStatData data;
        ASSERT_TRUE(analyzer.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 12, day, 0, 0, 0), data));
        EXPECT_EQ(data.totals.counters[DAYSTAT_HITS], 3);
    }
}

// ---- Statistics that several visitors' records make together: what
// counting each visitor's records apart from the others' must keep.

// A hit on 14 Dec 2026 (ident "-"; user "-" for none).
struct CHit {
    const char* host;
    const char* user;
    std::string time;
    std::string target;
};

// The analysis options of the data root, given back when the test ends.
class CAnalyzeOptionsBack {
public:
    CAnalyzeOptionsBack() : m_xSaved(fn_x_Options()) {}
    ~CAnalyzeOptionsBack() { fn_x_Options() = m_xSaved; }
    static CAnalyzeOption& fn_x_Options() { return fn_p_GetLogDataManager()->m_xOption.m_xAnalyzeOption; }

private:
    CAnalyzeOption m_xSaved;
};

class LogFileAnalyzerVisitorsTest : public LogFileAnalyzerTest {
protected:
    // Analyses a log of hits into a fresh database; day := the saved day.
    void mfn_v_Analyze(const std::vector<CHit>& hits, CExDayStatData& day) {
        std::string log;
        for (const CHit& hit : hits)
            log += std::string(hit.host) + " - " + hit.user + " [14/Dec/2026:" + hit.time + " +0000] \"GET " +
                   hit.target + " HTTP/1.1\" 200 100 \"-\" \"-\"\n";
        fn_v_WriteWholeFile(m_dir.file("hits.log"), log);
        m_pProject->m_xLogFileCfg.m_vServers[0].m_vsFile[0] = m_dir.file("hits.log");
        fn_b_RemoveDir(mfn_x_Profile().m_sDataFolder);
        CLogFileAnalyzer analyzer;
        ASSERT_EQ(mfn_i_Run(analyzer), 0);
        mfn_v_LoadDay(analyzer, day);
    }
};

// A user's visits follow the user's own hits, from whichever address they
// come: hits less than the visit time-out apart are one visit, whose stay
// runs from its first hit to its last.
TEST_F(LogFileAnalyzerVisitorsTest, UserVisitsJoinHitsFromSeveralAddresses) {
    struct {
        const char* name;
        std::vector<CHit> hits;
        int64_t visits;
        int64_t stay;
    } const kCases[] = {
        {"interleaved",
         {{"192.0.2.1", "bob", "10:00:00", "/a"}, {"192.0.2.2", "bob", "10:10:00", "/b"},
          {"192.0.2.1", "bob", "10:20:00", "/c"}},
         1, 1200},
        {"apart",
         {{"192.0.2.1", "bob", "10:00:00", "/a"}, {"192.0.2.2", "bob", "11:00:00", "/b"},
          {"192.0.2.1", "bob", "11:05:00", "/c"}},
         2, 300},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CExDayStatData day;
        ASSERT_NO_FATAL_FAILURE(mfn_v_Analyze(c.hits, day));
        uint32_t hash = 0;
        const auto* bob = day.users.GetAssocAt("bob", hash);
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(bob->value.mfn_i64_Hits(), 3);
        EXPECT_EQ(bob->value.counters[SORTFIELD_VISITS], c.visits);
        EXPECT_EQ(bob->value.stayLength, c.stay);
    }
}

// Over the tracked-file limit, the day keeps the files hit first, as many
// as the limit, each with all its hits, whichever visitors hit them; the
// files first hit after those get none.
TEST_F(LogFileAnalyzerVisitorsTest, TrackedFilesOverTheLimitKeepTheFirstHit) {
    CAnalyzeOptionsBack back;
    CAnalyzeOptionsBack::fn_x_Options().m_iTrackFileLimit = 3;
    mfn_x_Profile().m_vTrackFiles.push_back(CTrackedFileItem("/dl/*.zip", ""));
    CExDayStatData day;
    ASSERT_NO_FATAL_FAILURE(mfn_v_Analyze(
        {{"192.0.2.1", "-", "10:00:00", "/dl/a.zip"}, {"192.0.2.2", "-", "10:01:00", "/dl/b.zip"},
         {"192.0.2.3", "-", "10:02:00", "/dl/c.zip"}, {"192.0.2.4", "-", "10:03:00", "/dl/d.zip"},
         {"192.0.2.5", "-", "10:04:00", "/dl/e.zip"}, {"192.0.2.6", "-", "10:05:00", "/dl/a.zip"},
         {"192.0.2.7", "-", "10:06:00", "/dl/d.zip"}, {"192.0.2.8", "-", "10:07:00", "/dl/b.zip"}},
        day));
    struct {
        const char* name;
        int64_t hits;  // in as many visits; 0: not kept
    } const kFiles[] = {{"/dl/a.zip", 2}, {"/dl/b.zip", 2}, {"/dl/c.zip", 1}, {"/dl/d.zip", 0}, {"/dl/e.zip", 0}};
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.name);
        uint32_t hash = 0;
        const auto* file = day.trackedFiles.GetAssocAt(f.name, hash);
        if (f.hits == 0) {
            EXPECT_TRUE(!file || file->value.mfn_i64_Hits() == 0);
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->value.mfn_i64_Hits(), f.hits);
        EXPECT_EQ(file->value.counters[SORTFIELD_VISITS], f.hits);
    }
}

// A tracked file keeps its first 5,000 query strings, each with all its
// hits, whichever visitors sent them: a query first sent after those gets
// no entry however often it comes.
TEST_F(LogFileAnalyzerVisitorsTest, TrackedFileQueriesOverTheLimitKeepTheFirstHit) {
    CAnalyzeOptionsBack back;
    CAnalyzeOptionsBack::fn_x_Options().m_bIgnoreParameter = true;
    mfn_x_Profile().m_vTrackFiles.push_back(CTrackedFileItem("/dl/a.zip", ""));
    constexpr int kQueries = 5000;
    std::vector<CHit> hits;
    auto add = [&](const std::string& query) {
        const int second = static_cast<int>(hits.size());
        char time[16];
        std::snprintf(time, sizeof(time), "%02d:%02d:%02d", 10 + second / 3600, second / 60 % 60, second % 60);
        // Two visitors take turns.
        hits.push_back({second % 2 ? "192.0.2.1" : "192.0.2.2", "-", time, "/dl/a.zip?" + query});
    };
    add("first");
    for (int i = 1; i < kQueries; ++i) add("q=" + std::to_string(i));
    for (int i = 0; i < 10; ++i) {
        add("late");
        add("first");
    }
    CExDayStatData day;
    ASSERT_NO_FATAL_FAILURE(mfn_v_Analyze(hits, day));
    uint32_t hash = 0;
    auto* file = day.trackedFiles.GetAssocAt("/dl/a.zip", hash);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->value.mfn_i64_Hits(), kQueries + 20);
    const auto* first = file->value.queries.GetAssocAt("first", hash);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value.mfn_i64_Hits(), 11);
    EXPECT_EQ(file->value.queries.GetAssocAt("late", hash), nullptr);
}

// Server attacks are kept per attacker and attack, in the order of their
// first hit across attackers; a later hit within the visit time-out
// extends its item, one after it opens another.
TEST_F(LogFileAnalyzerVisitorsTest, ServerAttacksOfSeveralAttackersInFirstHitOrder) {
    CExDayStatData day;
    ASSERT_NO_FATAL_FAILURE(mfn_v_Analyze(
        {{"192.0.2.1", "-", "10:00:00", "/scripts/root.exe"}, {"192.0.2.2", "-", "10:01:00", "/x/cmd.exe"},
         {"192.0.2.3", "-", "10:02:00", "/default.ida"}, {"192.0.2.1", "-", "10:05:00", "/scripts/root.exe"},
         {"192.0.2.1", "-", "11:00:00", "/scripts/root.exe"}},
        day));
    const int64_t base = CKTime(2026, 12, 14, 10, 0, 0).GetTime();
    struct {
        const char* host;
        int64_t first, last;
    } const kItems[] = {
        {"192.0.2.1", base, base + 300},
        {"192.0.2.2", base + 60, base + 60},
        {"192.0.2.3", base + 120, base + 120},
        {"192.0.2.1", base + 3600, base + 3600},
    };
    ASSERT_EQ(day.serverAttacks.size(), std::size(kItems));
    for (size_t i = 0; i < std::size(kItems); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(day.serverAttacks[i].hostText, kItems[i].host);
        EXPECT_EQ(day.serverAttacks[i].firstTime, kItems[i].first);
        EXPECT_EQ(day.serverAttacks[i].lastTime, kItems[i].last);
    }
}

TEST(LogFileAnalyzerCarriedVisitTest, VisitEndedAfterMidnightCountsInItsAddressBlocks) {
    // 10.9.8.3 opens a visit at 23:50 that is still open when the next day's
    // first record comes, and ends on that day without another hit. The
    // day's totals count its single-page visit; so must the address blocks
    // it shares with 10.9.8.7, who visits two pages that day.
    CTempDir dir;
    const std::string log = dir.file("carried.log");
    fn_v_WriteWholeFile(log,
                        "10.9.8.3 - - [14/Dec/2026:23:50:00 +0000] \"GET / HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0\"\n"
                        "10.9.8.7 - - [15/Dec/2026:00:05:00 +0000] \"GET / HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0\"\n"
                        "10.9.8.7 - - [15/Dec/2026:00:06:00 +0000] \"GET /b.html HTTP/1.1\" 200 100 \"-\" "
                        "\"Mozilla/5.0\"\n");
    struct CThreadsBack {
        ~CThreadsBack() { fn_v_SetWorkerThreadCount(0); }
    } threadsBack;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        fn_v_SetWorkerThreadCount(threads);
        auto project = fn_p_MakeDefaultProject("carried", log, dir.path() + "/t" + std::to_string(threads) + "/");
        CLogFileAnalyzer analyzer;
        CSilentProgressCallbackData progress;
        ASSERT_EQ(analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], progress), 0);

        CExDayStatData day;
        ASSERT_TRUE(analyzer.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 12, 15, 0, 0, 0), day));
        EXPECT_EQ(day.totals.counters[DAYSTAT_SINGLEPAGEVISITS], 1);
        uint32_t hash = 0;
        const CIPClassMap::CAssoc* blocks[] = {day.classA.GetAssocAt(0x0A000000u, hash),
                                               day.classB.GetAssocAt(0x0A090000u, hash),
                                               day.classC.GetAssocAt(0x0A090800u, hash)};
        for (const CIPClassMap::CAssoc* block : blocks) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block->value.mfn_i64_Hits(), 2);
            EXPECT_EQ(block->value.singlePageVisits, 1u);
            EXPECT_EQ(block->value.multiPageVisits, 1u);
        }
    }
}

}  // namespace
