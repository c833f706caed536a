// Copyright (c) Kurmo Rivex developers.
//
// Damaged files of a real database: each file the manager reads, damaged in
// each way, is reported by name, moved aside with its bytes and never read;
// and a database of the older form (no checks) reads as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "StatArchiveFixture.h"
#include "TestSupport.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"
#include "statdb/StatDataManager.h"

namespace {

namespace fs = std::filesystem;

// Every time used here falls in March 2024, so day 4 has the index 20240304 and the month read
// back is 202403; seconds are 0.
CKTime fn_x_Time(int day, int hour, int minute = 0) { return CKTime(2024, 3, day, hour, minute, 0); }

// Counts records into the manager's open day the way the analyzer does (a
// page hit, the client address, its visit; the unique-IP set at the end)
// and ends with a flush, so that the visit still open stays in "live.dat".
class CFakeAnalysis {
public:
    explicit CFakeAnalysis(CStatDataManager& manager) : m_manager(manager), m_guard(manager) {}

    // Records must come grouped by day: a change of day index makes the manager open that day, and
    // the pointer it returns serves until the next change. The first record opens a day too, since
    // m_iDay starts at 0, which is no day index.
    void mfn_v_Record(const CKTime& time, const char* client, const char* url) {
        if (time.mfn_id_GetDayIdx() != m_iDay) {
            m_iDay = time.mfn_id_GetDayIdx();
            m_pDay = m_manager.mfn_p_SetCurDay(m_iDay);
        }
        CExDayStatData& day = *m_pDay;
        // While hasTimes is 0 the stored times mean nothing, so the first record sets both without
        // comparing. The flag must therefore be raised after the two tests.
        if (!day.hasTimes || time < day.firstTime) day.firstTime = time;
        if (!day.hasTimes || day.lastTime < time) day.lastTime = time;
        day.hasTimes = 1;
        day.totals.counters[DAYSTAT_HITS] += 1;
        CWebFileStatData& page = day.urls[url];
        page.counters[SORTFIELD_HITS] += 1;
        page.fileType = 0;
        day.clientAddresses[client].counters[SORTFIELD_HITS] += 1;
        // Assigned from the size of the address map, not incremented, so a repeated client counts
        // once: the 5th has three hits but ends with 2.
        day.totals.counters[DAYSTAT_UNIQUEVISITORS] = day.clientAddresses.GetCount();
        CClientHostStatData& host = day.clientHosts[client];
        if (host.visitStart == 0) {
            host.visitStart = time.GetTime();
            host.pathNode = day.visitPathRoot.mfn_p_GetChild(url);
        }
        // Points into the day's own URL map, so it holds only as long as that entry does.
        host.currentPage = &page;
        host.counters[SORTFIELD_HITS] += 1;
        host.lastAccess = time.GetTime();
    }

    void mfn_v_EndWithFlush() {
        CUniqueVisitorMap& set = m_manager.mfn_x_GetUniqueIPSet();
        set.RemoveAll();
        m_manager.mfn_v_SetUniqueIPDay(m_iDay);
        m_pDay->clientAddresses.mfn_v_ForEachAssoc([&set](const auto* node) { set[node->key.mfn_s_View()] = 1; });
        m_manager.mfn_b_EndAnalyze(m_pDay->lastTime, false);
        m_manager.mfn_b_SaveInfoData();
        m_guard.mfn_v_ClearAnalyzingFlag();
        m_manager.mfn_v_Commit(false);
    }

private:
    CStatDataManager& m_manager;
    CStatDataManager::CAnalyzingGuard m_guard;
    // Handed out by the manager and not freed here; null until the first record.
    CExDayStatData* m_pDay = nullptr;
    int32_t m_iDay = 0;
};

// clang-format off
struct CRecord { int day, hour, minute; const char* client; const char* url; };
// The expected numbers below come from this table. The days have 2, 3 and 2 hits, so the month has
// 7, or 4 without the 5th. "/a" is hit once on each day, leaving 2 without the 5th, and "/only5"
// is hit twice on the 5th and on no other day. Changing a row means changing those numbers.
const CRecord kRecords[] = {
    {4, 10,  0, "10.0.0.1", "/a"},
    {4, 11,  0, "10.0.0.2", "/b"},
    {5, 10,  0, "10.0.0.1", "/a"},
    {5, 12,  0, "10.0.0.3", "/only5"},
    {5, 12,  5, "10.0.0.3", "/only5"},
    {6,  9,  0, "10.0.0.2", "/a"},
    {6, 23, 50, "10.0.0.4", "/b"},   // still open at the end: carried into the 7th
};
// clang-format on

// The readers of the database and the file each one reads.
enum class EReader { eSummary, eDayInPeriod, eDayAlone, eDayMerged, eUniqueIPs, eLiveVisits, eTouchedDays };
// A new kind needs a case in fn_s_Damage, a name in kDamageNames, where at() throws for a missing
// key, and a place in the list of the suite at the end.
enum class EDamage { eCutData, eCutTrailer, eZeroed, eFlipped, eJunk, eEmpty };

// clang-format off
const std::map<EReader, std::pair<const char*, const char*>> kReaders = {
    {EReader::eSummary,     {"main.dat",     "Summary"}},
    {EReader::eDayInPeriod, {"20240305.dat", "DayInPeriod"}},
    {EReader::eDayAlone,    {"20240305.dat", "DayAlone"}},
    {EReader::eDayMerged,   {"20240305.dat", "DayMerged"}},
    {EReader::eUniqueIPs,   {"ip.dat",       "UniqueIPs"}},
    {EReader::eLiveVisits,  {"live.dat",     "LiveVisits"}},
    {EReader::eTouchedDays, {"touched.dat",  "TouchedDays"}},
};
// These become part of the test names, so they may hold only letters, digits and underscores and
// must differ from each other.
const std::map<EDamage, const char*> kDamageNames = {
    {EDamage::eCutData, "CutData"}, {EDamage::eCutTrailer, "CutTrailer"}, {EDamage::eZeroed, "Zeroed"},
    {EDamage::eFlipped, "Flipped"}, {EDamage::eJunk, "Junk"},             {EDamage::eEmpty, "Empty"},
};
// clang-format on

void PrintTo(EReader reader, std::ostream* out) { *out << kReaders.at(reader).second; }
void PrintTo(EDamage kind, std::ostream* out) { *out << kDamageNames.at(kind); }

// Returns a damaged copy of a whole file, whose last 20 bytes are its check. The input must be at
// least that long, or the unsigned subtraction wraps round. For a file of 120 bytes, data is 100:
// eCutData keeps 50 bytes, eCutTrailer keeps 113, and eFlipped changes byte 50.
std::string fn_s_Damage(const std::string& good, EDamage kind) {
    const size_t data = good.size() - 20;
    std::string bad = good;
    switch (kind) {
        case EDamage::eCutData: return good.substr(0, data / 2);
        // Leaves 13 of the 20 check bytes, so the content is whole and the marker is still there,
        // but the check is incomplete.
        case EDamage::eCutTrailer: return good.substr(0, good.size() - 7);
        case EDamage::eZeroed: return std::string(good.size(), '\0');
        // XOR with 0x10 turns over exactly one bit, so the byte is sure to differ while the length
        // and the check stay as they were. Only comparing the content with its check can show this
        // damage.
        case EDamage::eFlipped: bad[data / 2] = static_cast<char>(bad[data / 2] ^ 0x10); return bad;
        // The good file stays whole in front, but the check no longer lies in the last 20 bytes:
        // those now start 4 bytes into it.
        case EDamage::eJunk: return good + "junk";
        case EDamage::eEmpty: return std::string();
    }
    // Each listed kind returns above, so only a value outside the enumeration gets here.
    return bad;
}

// Global because the problem sink is a plain function, which can't carry a pointer to the test. It
// outlives each test, so a test that looks at it clears it first.
std::vector<std::string> g_problems;
void fn_v_CollectProblem(const char* message) { g_problems.emplace_back(message); }

class StatFileDamageTest : public CStatArchiveTest {
protected:
    void SetUp() override {
        m_profile.m_sDataFolder = m_dir.file("db");
        // The profile shows the URL report, so the day files keep every URL.
        CReportOption urls;
        urls.m_eID = static_cast<EReportID>(62);
        urls.m_iItemCount = 50;
        urls.m_eSortFieldType = SORTFIELD_HITS;
        m_profile.m_xReport.mfn_p_AddChildReportOption(urls);
        fn_v_SetProblemSink(fn_v_CollectProblem);
    }
    // The sink is taken out so that problems reported after this test are no longer collected.
    void TearDown() override {
        fn_v_SetProblemSink(nullptr);
        CStatArchiveTest::TearDown();
    }

    // The manager lives only within this function, so whatever a test reads afterwards comes from
    // the files. The analysis is declared after the manager and so destroyed before it, as its
    // guard was made from that manager.
    void mfn_v_Build() {
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        CFakeAnalysis analysis(manager);
        for (const CRecord& r : kRecords) analysis.mfn_v_Record(fn_x_Time(r.day, r.hour, r.minute), r.client, r.url);
        analysis.mfn_v_EndWithFlush();
    }

    std::string mfn_s_Db(const std::string& name) const { return m_dir.file("db/" + name); }

    // What a new manager reads of every file, in the order a run reads
    // them: the summary and the touched days at the start, the month, the
    // unique addresses when the analysis goes on with the 6th, the open
    // visits when it moves on to the 7th.
    std::string mfn_s_ReadAll() {
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        std::string seen =
            fn_s_Format("summary %lld-%lld %d days;", static_cast<long long>(manager.mfn_i64_GetFirstTime()),
                        static_cast<long long>(manager.mfn_i64_GetLastTime()),
                        static_cast<int>(manager.mfn_x_GetDayFileIndex().size()));
        seen += " touched";
        // The keys go through an ordered set, so the days appear in ascending order whatever the
        // order of the manager's container, and the texts can be compared.
        for (const int32_t day : std::set<int32_t>(fn_set_Keys(manager.mfn_x_GetTouchedDays())))
            seen += " " + std::to_string(day);
        CWebReportData* month = manager.mfn_p_GetStatData(202403, m_progress);
        seen += fn_s_Format("; month %lld hits,", static_cast<long long>(month->totals.counters[DAYSTAT_HITS]));
        for (const int32_t day : fn_set_Keys(month->dayTotals)) seen += " " + std::to_string(day);
        uint32_t hash = 0;
        const auto* only5 = month->urls.GetAssocAt("/only5", hash);
        seen += fn_s_Format(", /only5 %lld", static_cast<long long>(only5 ? only5->value.counters[SORTFIELD_HITS] : 0));
        manager.mfn_p_SetCurDay(20240306);
        seen += fn_s_Format("; ip.dat of %d: %d addresses", static_cast<int>(manager.mfn_i_GetUniqueIPDay()),
                            static_cast<int>(manager.mfn_x_GetUniqueIPSet().GetCount()));
        // No record falls on the 7th, so the hosts found in it are the visits carried over.
        const CExDayStatData* next = manager.mfn_p_SetCurDay(20240307);
        seen += "; carried";
        next->clientHosts.mfn_v_ForEachAssoc(
            [&seen](const auto* node) { seen += " " + std::string(node->key.mfn_s_View()); });
        // Asked for last, so that the count covers all the reads above.
        seen += fn_s_Format("; %d damaged", static_cast<int>(manager.mfn_i_GetDamageCount()));
        return seen;
    }

    template <class Map>
    static std::set<int32_t> fn_set_Keys(const Map& map) {
        std::set<int32_t> keys;
        for (const auto& entry : map) keys.insert(entry.first);
        return keys;
    }

    CProjectData m_project;
    CProfileData m_profile;
    CSilentProgressCallbackData m_progress;
};

TEST_F(StatFileDamageTest, WholeDatabaseReadsEveryFile) {
    mfn_v_Build();
    // Makes sure that each file the damage tests overwrite is really written by the build.
    for (const auto& entry : kReaders) EXPECT_TRUE(fs::exists(mfn_s_Db(entry.second.first))) << entry.second.first;
    EXPECT_EQ(mfn_s_ReadAll(),
              fn_s_Format("summary %lld-%lld 3 days; touched 20240304 20240305 20240306; month 7 hits, 20240304 "
                          "20240305 20240306, /only5 2; ip.dat of 20240306: 2 addresses; carried 10.0.0.4; 0 damaged",
                          static_cast<long long>(fn_x_Time(4, 10).GetTime()),
                          static_cast<long long>(fn_x_Time(6, 23, 50).GetTime())));
}

// Every file without its check, as an older version wrote it.
TEST_F(StatFileDamageTest, OlderFormDatabaseReadsAsBefore) {
    mfn_v_Build();
    // Taken before the checks are stripped, as the reference for the second reading. It includes
    // the damage count, so a file without a check must not be counted as damaged either.
    const std::string checked = mfn_s_ReadAll();
    int stripped = 0;
    for (const auto& entry : fs::directory_iterator(m_dir.file("db"))) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".dat") continue;
        const std::string bytes = fn_s_ReadWholeFile(path);
        // Must stop the test on failure: with a shorter file the size minus 20 in the next lines
        // would wrap round.
        ASSERT_GE(bytes.size(), 20u) << path;
        ASSERT_EQ(bytes.substr(bytes.size() - 20, 8), "KRVXSUM1") << path;
        fn_v_WriteWholeFile(path, bytes.substr(0, bytes.size() - 20));
        ++stripped;
    }
    EXPECT_EQ(stripped, 7) << "main.dat, 3 days, ip.dat, live.dat, touched.dat";
    EXPECT_EQ(mfn_s_ReadAll(), checked);
}

class StatFileDamageKindTest : public StatFileDamageTest,
                               public ::testing::WithParamInterface<std::tuple<EReader, EDamage>> {};

TEST_P(StatFileDamageKindTest, DamagedFileIsReportedMovedAsideAndNeverRead) {
    const auto [reader, kind] = GetParam();
    mfn_v_Build();
    const std::string path = mfn_s_Db(kReaders.at(reader).first);
    const std::string bad = fn_s_Damage(fn_s_ReadWholeFile(path), kind);
    fn_v_WriteWholeFile(path, bad);

    CEventLogCapture log;
    // Drops what earlier tests and the build reported, so that only the managers below are heard.
    g_problems.clear();
    CStatDataManager manager;
    // The summary is read in Init and its damage is fatal. For the other files Init must succeed,
    // touched.dat included, although that is read there too.
    if (reader == EReader::eSummary) {
        EXPECT_THROW(manager.mfn_v_Init(m_project, m_profile), CKFatalException);
    } else {
        manager.mfn_v_Init(m_project, m_profile);
    }
    uint32_t hash = 0;
    switch (reader) {
        case EReader::eSummary: break;
        case EReader::eDayInPeriod: {
            CWebReportData* month = manager.mfn_p_GetStatData(202403, m_progress);
            ASSERT_NE(month, nullptr);
            EXPECT_EQ(month->totals.counters[DAYSTAT_HITS], 4) << "the 4th and the 6th";
            EXPECT_EQ(fn_set_Keys(month->dayTotals), (std::set<int32_t>{20240304, 20240306}));
            EXPECT_EQ(month->urls.GetAssocAt("/only5", hash), nullptr);
            ASSERT_NE(month->urls.GetAssocAt("/a", hash), nullptr);
            EXPECT_EQ(month->urls.GetAssocAt("/a", hash)->value.counters[SORTFIELD_HITS], 2);
            break;
        }
        case EReader::eDayAlone: {
            CExDayStatData day;
            // The load must fail and leave the record as it was constructed: no hits, times, URLs
            // or hosts from the part of the file that was still readable.
            EXPECT_FALSE(manager.mfn_b_LoadDayData(fn_x_Time(5, 0), day));
            EXPECT_EQ(day.totals.counters[DAYSTAT_HITS], 0);
            EXPECT_EQ(day.hasTimes, 0);
            EXPECT_EQ(day.urls.GetCount(), 0u);
            EXPECT_EQ(day.clientHosts.GetCount(), 0u);
            break;
        }
        case EReader::eDayMerged: {
            // The analysis goes on with the 5th: the day is saved with this
            // run's counts alone.
            {
                CFakeAnalysis analysis(manager);
                analysis.mfn_v_Record(fn_x_Time(5, 13), "10.0.0.9", "/new");
                analysis.mfn_v_EndWithFlush();
            }
            // Lets go of the database before a second manager opens the same folder. The damage
            // count is still read from this manager further down, so it must survive the release.
            manager.mfn_v_Release();
            CStatDataManager after;
            after.mfn_v_Init(m_project, m_profile);
            CExDayStatData day;
            ASSERT_TRUE(after.mfn_b_LoadDayData(fn_x_Time(5, 0), day));
            // Had the damaged day been merged, there would be 3 + 1 = 4 hits and three URLs.
            EXPECT_EQ(day.totals.counters[DAYSTAT_HITS], 1);
            EXPECT_EQ(day.urls.GetCount(), 1u);
            EXPECT_NE(day.urls.GetAssocAt("/new", hash), nullptr);
            EXPECT_EQ(after.mfn_i_GetDamageCount(), 0);
            break;
        }
        // The set must be empty and also belong to no day; a day of 20240306 with no addresses
        // would pass for a day without visitors.
        case EReader::eUniqueIPs:
            manager.mfn_p_SetCurDay(20240306);
            EXPECT_EQ(manager.mfn_x_GetUniqueIPSet().GetCount(), 0u);
            EXPECT_EQ(manager.mfn_i_GetUniqueIPDay(), 0);
            break;
        case EReader::eLiveVisits: {
            const CExDayStatData* next = manager.mfn_p_SetCurDay(20240307);
            EXPECT_EQ(next->clientHosts.GetCount(), 0u);
            EXPECT_EQ(next->urls.GetCount(), 0u);
            EXPECT_EQ(next->referringURLs.GetCount(), 0u);
            EXPECT_EQ(next->visitPathRoot.children().GetCount(), 0u);
            break;
        }
        case EReader::eTouchedDays: EXPECT_TRUE(manager.mfn_x_GetTouchedDays().empty()); break;
    }

    EXPECT_EQ(manager.mfn_i_GetDamageCount(), 1);
    // The colon right after the path keeps the name with ".damaged" added from matching.
    const std::string named = "damaged file " + path + ": ";
    std::vector<std::string> reports;
    for (const std::string& problem : g_problems)
        if (problem.find(named) != std::string::npos) reports.push_back(problem);
    ASSERT_EQ(reports.size(), 1u) << log.mfn_s_Text();
    EXPECT_NE(reports[0].find("; moved aside as " + path + ".damaged"), std::string::npos) << reports[0];
    EXPECT_EQ(log.mfn_i_Count("moved aside as " + path + ".damaged"), 1u);
    // In the merged case the analysis has saved the 5th anew under the same name, so the file
    // exists again.
    if (reader != EReader::eDayMerged) {
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(fn_s_ReadWholeFile(path + ".damaged"), bad);
    // With main.dat moved aside, the next start finds day files without a summary. It must refuse
    // again, now for the lost file, and not begin an empty database over them.
    if (reader == EReader::eSummary) {
        manager.mfn_v_Release();
        CStatDataManager again;
        EXPECT_THROW(again.mfn_v_Init(m_project, m_profile), CKFatalException) << "the day files remain";
        EXPECT_NE(g_problems.back().find("lost its main.dat"), std::string::npos) << g_problems.back();
    }
}

INSTANTIATE_TEST_SUITE_P(
    FilesAndKinds, StatFileDamageKindTest,
    ::testing::Combine(::testing::Values(EReader::eSummary, EReader::eDayInPeriod, EReader::eDayAlone,
                                         EReader::eDayMerged, EReader::eUniqueIPs, EReader::eLiveVisits,
                                         EReader::eTouchedDays),
                       ::testing::Values(EDamage::eCutData, EDamage::eCutTrailer, EDamage::eZeroed, EDamage::eFlipped,
                                         EDamage::eJunk, EDamage::eEmpty)),
    [](const auto& param) {
        // Gives names such as "DayAlone_Flipped", one for each of the 7 x 6 = 42 pairs.
        return std::string(kReaders.at(std::get<0>(param.param)).second) + "_" +
               kDamageNames.at(std::get<1>(param.param));
    });

}  // namespace
