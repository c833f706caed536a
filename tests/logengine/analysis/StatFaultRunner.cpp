// Copyright (c) Kurmo Rivex developers.
//
// krvx_stat_fault_runner: one analysis (or one look at a database) per
// process, for the fault tests (StatFaultTest.cpp), which start it as a
// child and kill it or fail its writes.
//
//   krvx_stat_fault_runner analyze DATA LOG [LOG...] [--fail N ERRNO] [--kill N]
//                                             [--wait SECONDS] [--stop-after RECORDS] [--keep-all]
//   krvx_stat_fault_runner dump DATA
//   krvx_stat_fault_runner dump-days DATA [DATA...]
//
// analyze: a default project over the logs (one log source each) with its
// database in DATA, analysed once. --fail makes the Nth file write point
// (create, write, sync, rename or removal) fail with errno ERRNO; --kill
// ends the process with SIGKILL there; --wait lets the run wait for another
// run of the database; --stop-after cancels the run at the first progress
// point after that many records; --keep-all lets every report keep more
// rows than a test log has entries, ranked by hits, so that the days keep
// every entry with a hit. Prints "points: K" (write points passed)
// and exits 0, or 1 after printing the failure on stderr.
// dump: prints the totals, the per-day totals, the hours, visit lengths and
// depths, the visit paths and the main maps of the whole database (with
// the visits' entries, exits, bounces, stays and referrers), sorted, so
// that two databases compare as text.
// dump-days: the same for the day files of the databases, those of one day
// added together (databases that counted parts of one log).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "KeepAllRows.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CheckedFile.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"
#include "statdb/StatDataManager.h"

namespace {

std::atomic<int64_t> g_iPoints{0};
int64_t g_iFailAt = -1;
int g_iFailErrno = 0;
int64_t g_iKillAt = -1;

int fn_i_Fault(EFileOp, const char*) {
    const int64_t point = ++g_iPoints;
    if (point == g_iKillAt) ::kill(::getpid(), SIGKILL);
    return point == g_iFailAt ? g_iFailErrno : 0;
}

void fn_v_ToStderr(const char* message) { std::fprintf(stderr, "problem: %s\n", message); }

// Stops at the first progress point after a number of records.
class CStopAfter : public CSilentProgressCallbackData {
public:
    explicit CStopAfter(int64_t records) : m_i64Records(records) {}
    void mfn_v_SetMessage(const std::string& text) override {
        const size_t at = text.rfind('\n');
        if (m_i64Records >= 0 && at != std::string::npos && std::atoll(text.c_str() + at + 1) >= m_i64Records)
            mfn_v_RequestStop();
    }

private:
    int64_t m_i64Records;
};

std::unique_ptr<CProjectData> fn_p_Project(const std::string& data, const std::vector<std::string>& logs) {
    auto project = fn_p_MakeDefaultProject("fault", logs.front(), data + ".project/");
    project->m_xSiteInfo.m_vsURL.push_back("http://www.example.com");
    // The one profile keeps its folder where the test looks.
    project->m_vpProfile[0]->m_sDataFolder = data;
    const CServerLogCfgData first = project->m_xLogFileCfg.m_vServers.front();
    for (size_t i = 1; i < logs.size(); ++i) {
        CServerLogCfgData source = first;
        source.m_sName = "server " + std::to_string(i + 1);
        source.m_vsFile = {logs[i]};
        project->m_xLogFileCfg.m_vServers.push_back(source);
    }
    return project;
}

int fn_i_Analyze(int argc, char** argv) {
    const std::string data = argv[2];
    std::vector<std::string> logs;
    int32_t wait = 0;
    int64_t stopAfter = -1;
    bool keepAll = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fail" && i + 2 < argc) {
            g_iFailAt = std::atoll(argv[++i]);
            g_iFailErrno = std::atoi(argv[++i]);
        } else if (arg == "--kill" && i + 1 < argc) {
            g_iKillAt = std::atoll(argv[++i]);
        } else if (arg == "--wait" && i + 1 < argc) {
            wait = std::atoi(argv[++i]);
        } else if (arg == "--stop-after" && i + 1 < argc) {
            stopAfter = std::atoll(argv[++i]);
        } else if (arg == "--keep-all") {
            keepAll = true;
        } else {
            logs.push_back(arg);
        }
    }
    if (logs.empty()) return 2;
    fn_v_SetFileFaultHook(fn_i_Fault);
    std::unique_ptr<CProjectData> project = fn_p_Project(data, logs);
    if (keepAll) logtest::fn_v_KeepAll(project->m_vpProfile[0]->m_xReport);
    CStopAfter progress(stopAfter);
    try {
        CLogFileAnalyzer analyzer;
        analyzer.mfn_v_SetLockWait(wait);
        if (analyzer.mfn_i_Analyze(*project, *project->m_vpProfile[0], progress) != 0) {
            std::fprintf(stderr, "the logs could not be read\n");
            return 1;
        }
        std::printf("records: %lld\npoints: %lld\n", static_cast<long long>(analyzer.mfn_i64_GetTotalRecords()),
                    static_cast<long long>(g_iPoints.load()));
        return analyzer.mfn_x_GetStatDataManager().mfn_i_GetDamageCount() == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\npoints: %lld\n", e.what(), static_cast<long long>(g_iPoints.load()));
        return 1;
    }
}

template <class Map, class Value>
void fn_v_DumpMap(const char* title, Map& map, Value value) {
    std::vector<std::string> rows;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        typename Map::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        rows.push_back(std::string(node->key.mfn_s_View()) + "=" + value(node->value));
    }
    std::sort(rows.begin(), rows.end());
    std::printf("%s %zu\n", title, rows.size());
    for (const std::string& row : rows) std::printf("  %s\n", row.c_str());
}

std::string fn_s_Counters(const CWebBaseStatData& record) {
    return std::to_string(record.counters[SORTFIELD_HITS]) + "/" + std::to_string(record.counters[SORTFIELD_VISITS]) +
           "/" + std::to_string(record.counters[SORTFIELD_PAGEVIEWS]) + "/" +
           std::to_string(record.counters[SORTFIELD_BANDWIDTH]);
}

// A referrer-type record: its counters and the visits it brought.
std::string fn_s_Visits(const CReferrerStatData& record) {
    return fn_s_Counters(record) + " " + std::to_string(record.singlePageVisits) + "/" +
           std::to_string(record.multiPageVisits) + "/" + std::to_string(record.stayLength);
}

void fn_v_PrintPeriod(CWebReportData* period) {
    std::printf("totals");
    for (const int64_t counter : period->totals.counters) std::printf(" %lld", static_cast<long long>(counter));
    std::printf("\n");
    std::map<int32_t, std::string> days;
    for (const auto& [dayIdx, block] : period->dayTotals)
        days[dayIdx] = std::to_string(block.counters[DAYSTAT_HITS]) + "/" +
                       std::to_string(block.counters[DAYSTAT_VISITS]) + "/" +
                       std::to_string(block.counters[DAYSTAT_PAGEHITS]);
    for (const auto& [dayIdx, text] : days) std::printf("day %d %s\n", dayIdx, text.c_str());
    for (const auto& [dayIdx, block] : period->dayTotals) {
        std::printf("dayall %d", dayIdx);
        for (const int64_t counter : block.counters) std::printf(" %lld", static_cast<long long>(counter));
        std::printf("\n");
    }
    for (size_t hour = 0; hour < period->hourly.size(); ++hour)
        std::printf("hour %zu %lld/%lld\n", hour, static_cast<long long>(period->hourly[hour].counters[DAYSTAT_VISITS]),
                    static_cast<long long>(period->hourly[hour].counters[DAYSTAT_VISITDURATION]));
    std::map<uint32_t, uint32_t> lengths;
    for (POSITION pos = period->visitLengths.GetStartPosition(); pos;) {
        const CVisitLengthMap::CAssoc* node = nullptr;
        period->visitLengths.GetNextAssoc(pos, node);
        lengths[node->key] += node->value;
    }
    for (const auto& [minutes, visits] : lengths)
        if (visits != 0) std::printf("length %u %u\n", minutes, visits);
    std::printf("depths");
    for (const int64_t depth : period->visitDepths) std::printf(" %lld", static_cast<long long>(depth));
    std::printf("\n");
    fn_v_DumpMap("urls", period->urls, [](const CWebFileStatData& url) {
        return fn_s_Counters(url) + " in " + std::to_string(url.entries) + " out " + std::to_string(url.exits) +
               " bounce " + std::to_string(url.bounces) + " stay " + std::to_string(url.pageStay);
    });
    fn_v_DumpMap("visitors", period->clientHosts, [](const CClientHostStatData& host) {
        return fn_s_Counters(host) + " " + std::to_string(host.singleVisits) + "/" + std::to_string(host.multiVisits) +
               "/" + std::to_string(host.stayLength);
    });
    fn_v_DumpMap("referring urls", period->referringURLs, fn_s_Visits);
    fn_v_DumpMap("referring sites", period->referringSites, fn_s_Visits);
    fn_v_DumpMap("phrases", period->phrases, fn_s_Visits);
    for (size_t engine = 0; engine < period->searchEngines.size(); ++engine)
        std::printf("engine %zu %s\n", engine, fn_s_Visits(period->searchEngines[engine]).c_str());
    fn_v_DumpMap("users", period->users,
                 [](const CUserStatData& user) { return fn_s_Counters(user) + " " + std::to_string(user.stayLength); });
    kvector<CWebVisitPathItem*> paths;
    period->visitPathRoot.mfn_v_CollectLeafItems(paths);
    std::vector<std::string> rows;
    for (const CWebVisitPathItem* item : paths) {
        kvector<CFixedStrMapKeyString> pages;
        item->mfn_v_GetPath(pages);
        std::string row;
        for (const CFixedStrMapKeyString& page : pages) row += std::string(page.mfn_s_View()) + " ";
        rows.push_back(row + "= " + std::to_string(item->hits));
    }
    std::sort(rows.begin(), rows.end());
    std::printf("paths %zu\n", rows.size());
    for (const std::string& row : rows) std::printf("  %s\n", row.c_str());
    fn_v_DumpMap("browsers", period->browsers, fn_s_Counters);
    fn_v_DumpMap("spiders", period->spiders, fn_s_Counters);
    fn_v_DumpMap("errors", period->errors, fn_s_Counters);
}

int fn_i_Dump(const std::string& data) {
    std::unique_ptr<CProjectData> project = fn_p_Project(data, {"unused.log"});
    CStatDataManager manager;
    CSilentProgressCallbackData progress;
    try {
        manager.mfn_v_Init(*project, *project->m_vpProfile[0]);
        CWebReportData* period = manager.mfn_p_GetStatData(0, progress);
        if (!period) return 1;
        fn_v_PrintPeriod(period);
        return manager.mfn_i_GetDamageCount() == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}

// The day files of every database, those of one day added together, then
// the days added into one period in day order, printed as dump prints.
int fn_i_DumpDays(const std::vector<std::string>& folders) {
    std::unique_ptr<CProjectData> project = fn_p_Project(folders.front(), {"unused.log"});
    CProfileData& profile = *project->m_vpProfile[0];
    std::map<int32_t, std::unique_ptr<CExDayStatData>> days;
    try {
        for (const std::string& data : folders) {
            profile.m_sDataFolder = data;
            CStatDataManager manager;
            manager.mfn_v_Init(*project, profile);
            for (const auto& [path, dayIdx] : manager.mfn_x_GetDayFileIndex()) {
                CExDayStatData day;
                const CKTime start(dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100, 0, 0, 0);
                if (!manager.mfn_b_LoadDayData(start, day)) return 1;
                std::unique_ptr<CExDayStatData>& sum = days[dayIdx];
                if (!sum) {
                    sum = std::make_unique<CExDayStatData>();
                    sum->mfn_v_Init(*project, profile);
                }
                *sum += day;
            }
            if (manager.mfn_i_GetDamageCount() != 0) return 1;
        }
        CWebReportData period;
        period.mfn_v_Init(*project, profile);
        for (const auto& [dayIdx, day] : days) period += *day;
        fn_v_PrintPeriod(&period);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    fn_v_SetProblemSink(fn_v_ToStderr);
    if (argc >= 4 && std::strcmp(argv[1], "analyze") == 0) return fn_i_Analyze(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return fn_i_Dump(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "dump-days") == 0)
        return fn_i_DumpDays(std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "usage: krvx_stat_fault_runner analyze DATA LOG... | dump DATA | dump-days DATA...\n");
    return 2;
}
