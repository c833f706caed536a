// Copyright (c) Kurmo Rivex developers.
//
// Day statistics: adding days, closing visits, carrying open visitors, and
// the maps derived before a save.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "TestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/IPAddr.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "foundation/WorkerThreads.h"
#include "statdb/ExDayStatData.h"

namespace {

// 2024-03-01 00:00:00 plus days, hours, minutes.
int64_t fn_i64_At(int day, int hour, int minute) { return CKTime(2024, 3, day, hour, minute, 0).GetTime(); }

// "live.dat" at path of kept and day's open visitors, as a change of day
// writes it; the open visitors' entries.
std::string fn_s_SaveLive(CExDayStatData& day, const std::string& path, std::string_view kept,
                          const CExDayStatData::COpenVisitors& open) {
    // The entries are built once and serve both the file and the caller, so a test can compare
    // what it reads back with exactly what was written.
    std::string entries = day.mfn_s_OpenVisitorEntries(open);
    CExDayStatData::mfn_v_WriteLiveFile(path, kept, entries);
    return entries;
}

// Fixture with one initialised day and a small configuration. Tests play the analyzer through Hit,
// close or carry the visits with mfn_v_ProcessClientHostData, and then check the totals and maps
// derived from them. Tests that cross midnight save the open visitors of one day and load them
// into a second day object.
class CDayStatTest : public ::testing::Test {
protected:
    void SetUp() override {
        CWebLogOption& option = fn_p_GetLogDataManager()->m_xOption;
        // The position in this list is the fileType of a URL: 0 page, 1 download, 2 image. A day
        // initialised with these three has four fileTypes entries.
        option.m_vFileType = {CFileType("Page Files", {"html"}), CFileType("Download Files", {"zip"}),
                              CFileType("Image Files", {"png"})};
        option.m_vSearchEngine.resize(1);
        option.m_vSearchEngine[0].m_sName = "Example Search";
        // Decides which visits are still open: at 00:05 a visitor last seen at 23:58 is, one last
        // seen at 12:00 is not.
        option.m_iSessionLength = 30;
        // Also the last bucket of the visit depths: a visit of 25 pages is counted in bucket 20.
        option.m_xAnalyzeOption.m_iMaxPathDepth = 20;
        option.m_bIgnoreInternalReferrer = true;
        option.m_bShowSEInReferrer = false;
        m_project.m_vAdvertising.resize(1);
        // Runs after the options are filled in, because the tests rely on a day laid out for them,
        // such as its four fileTypes and its searchEngines[0].
        m_day.mfn_v_Init(m_project, m_profile);
    }

    // A visitor's hit on a page, as the analyzer leaves it: the page's URL
    // entry, the path item and the visit times.
    CClientHostStatData& Hit(CExDayStatData& day, const std::string& key, const std::string& page, int64_t time) {
        CClientHostStatData& host = day.clientHosts[std::string_view(key)];
        // A visitor carried over from the day before has no hits yet but already has a current
        // page. Its visit goes on, so it must not be counted as a new one or get a new start time.
        if (host.mfn_i64_Hits() == 0 && !host.currentPage) {
            host.counters[SORTFIELD_VISITS] = 1;
            host.visitStart = time;
            host.hostText = key.c_str();
        }
        ++host.counters[SORTFIELD_HITS];
        host.lastAccess = time;
        CWebFileStatData& url = day.urls[std::string_view(page)];
        ++url.counters[SORTFIELD_HITS];
        url.fileType = 0;
        // Points into this day's own URL map, so it has a meaning only together with this day.
        // Loading a carried visitor has to set it anew for the next day.
        host.currentPage = &url;
        host.pathNode = (host.pathNode ? host.pathNode : &day.visitPathRoot)->mfn_p_GetChild(std::string_view(page));
        ++day.totals.counters[DAYSTAT_HITS];
        // The reference lets a test add what Hit leaves out, such as the referrer of the visit.
        return host;
    }

    CProjectData m_project;
    CProfileData m_profile;
    CExDayStatData m_day;
    CTempDir m_dir;
};

TEST_F(CDayStatTest, AddingTakesTimesOnlyFromADayWithRecords) {
    struct Case {
        // Whether each side has had records. The times of a side without them are not to be used:
        // taking them into the minimum or maximum would spoil the other side's range.
        bool receiverHasTimes, otherHasTimes;
        int64_t first, last;
    };
    // Receiver 10..20, other 5..15.
    const Case cases[] = {{true, false, 10, 20}, {false, true, 5, 15}, {true, true, 5, 20}};
    for (const Case& c : cases) {
        CExDayStatData receiver, other;
        receiver.mfn_v_Init(m_project, m_profile);
        other.mfn_v_Init(m_project, m_profile);
        // The three fields belong together: the two times count only when hasTimes is set, so one
        // condition covers them all.
        if (c.receiverHasTimes) receiver.firstTime = CKTime(10), receiver.lastTime = CKTime(20), receiver.hasTimes = 1;
        if (c.otherHasTimes) other.firstTime = CKTime(5), other.lastTime = CKTime(15), other.hasTimes = 1;
        receiver += other;
        EXPECT_EQ(receiver.firstTime.GetTime(), c.first);
        EXPECT_EQ(receiver.lastTime.GetTime(), c.last);
        EXPECT_EQ(receiver.hasTimes, 1);
    }
}

TEST_F(CDayStatTest, VectorOfAnotherSizeIsLeftAloneWhileMapsMerge) {
    CEventLogCapture log;
    CExDayStatData other;
    other.mfn_v_Init(m_project, m_profile);
    // The receiver has four entries, so the two vectors cannot be added index by index. This one
    // is skipped and logged once, and the 7 hits do not arrive, while the directories are still
    // merged by key.
    other.fileTypes.resize(2);
    other.fileTypes[1].counters[SORTFIELD_HITS] = 7;
    other.directories["/docs/"].counters[SORTFIELD_HITS] = 3;
    m_day.fileTypes[1].counters[SORTFIELD_HITS] = 1;
    m_day += other;
    EXPECT_EQ(m_day.fileTypes.size(), 4u);
    EXPECT_EQ(m_day.fileTypes[1].mfn_i64_Hits(), 1);
    EXPECT_EQ(m_day.directories["/docs/"].mfn_i64_Hits(), 3);
    EXPECT_EQ(log.mfn_i_Count("invalid parameter"), 1u);
}

TEST_F(CDayStatTest, ServerAttacksMergeByFirstTime) {
    struct Case {
        // First times of the records on each side and the order expected after adding.
        std::vector<int64_t> receiver, other, merged;
    };
    const Case cases[] = {
        {{10, 20}, {5}, {5, 10, 20}},
        {{5}, {10, 20}, {5, 10, 20}},
        {{}, {10, 20}, {10, 20}},
        {{10, 20}, {}, {10, 20}},
        // Interleaved runs: appending or prepending would break the order.
        {{5, 15}, {10, 20}, {5, 10, 15, 20}},
    };
    for (const Case& c : cases) {
        CDayStatData receiver, other;
        for (int64_t t : c.receiver) receiver.serverAttacks.push_back({"receiver", t, t, 1});
        for (int64_t t : c.other) other.serverAttacks.push_back({"other", t, t, 1});
        receiver += other;
        std::vector<int64_t> times;
        // The first time alone identifies a record here, as the times within a case differ.
        for (const CServerAttackItem& item : receiver.serverAttacks) times.push_back(item.firstTime);
        EXPECT_EQ(times, c.merged);
    }
    // Equal times: the receiver's record stays first.
    CDayStatData receiver, other;
    // With equal times the host text is the one thing that tells the two records apart.
    receiver.serverAttacks.push_back({"receiver", 7, 7, 1});
    other.serverAttacks.push_back({"other", 7, 7, 1});
    receiver += other;
    EXPECT_EQ(receiver.serverAttacks[0].hostText, "receiver");
}

TEST_F(CDayStatTest, ReferringSitesDropBlankAndOwnSite) {
    for (const char* key : {"about:blank", "", "http://example.org/a"}) {
        CReferrerURLStatData& url = m_day.referringURLs[key];
        url.counters[SORTFIELD_HITS] = 2;
        url.counters[SORTFIELD_VISITS] = 1;
    }
    CReferrerSiteStatData& other = m_day.referringSites["example.org"];
    other.siteType = kSiteTypeOtherSite;
    // The refresh finds the site through this link: the URL's 2 hits and 1 visit arrive at
    // example.org.
    m_day.referringURLs["http://example.org/a"].siteRecord = &other;
    CReferrerSiteStatData& own = m_day.referringSites["www.example.com"];
    own.siteType = kSiteTypeOwnSite;
    // An old figure with no URL behind it. Site counters are rebuilt from the URLs, so these 9
    // hits must be gone afterwards and not added to.
    own.counters[SORTFIELD_HITS] = 9;

    m_day.mfn_v_RefreshRefererSiteData();

    EXPECT_EQ(m_day.referringURLs.GetCount(), 1u);
    EXPECT_EQ(m_day.referringSites["example.org"].mfn_i64_Hits(), 2);
    EXPECT_EQ(m_day.referringSites["www.example.com"].mfn_i64_Hits(), 0) << "kept with zero counters";
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_REFERRINGSITES], 2);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_REFERRINGSITES + 1], 1);
}

TEST_F(CDayStatTest, SearchEngineVisitsWithoutAPhraseGoToTheEngine) {
    // "https://www.google.co.uk/" alone: an engine's site, no phrase record.
    CReferrerSiteStatData& engine = m_day.referringSites["www.google.co.uk"];
    // The hits of this site's URLs are expected in searchEngines[0], the entry with the same
    // number.
    engine.siteType = 0;
    const char* const keys[] = {"https://www.google.co.uk/", "https://www.google.co.uk/search?q=x"};
    for (const char* key : keys) {
        CReferrerURLStatData& url = m_day.referringURLs[key];
        url.counters[SORTFIELD_HITS] = 3;
        url.counters[SORTFIELD_VISITS] = 2;
        url.siteRecord = &engine;
    }
    CReferrerStatData& phrase = m_day.searchEngines[0].phrases["x"];
    // Only the second URL has a phrase. The first one must still count for the engine, without a
    // phrase record being made up for it.
    m_day.referringURLs[keys[1]].phraseRecord = &phrase;

    m_day.mfn_v_RefreshRefererSiteData();

    // Both URLs count, 2 times 3 hits and 2 times 2 visits, although just one of them has a
    // phrase.
    EXPECT_EQ(m_day.searchEngines[0].mfn_i64_Hits(), 6);
    EXPECT_EQ(m_day.searchEngines[0].counters[SORTFIELD_VISITS], 4);
    EXPECT_EQ(m_day.searchEngines[0].phrases.GetCount(), 1u) << "no empty phrase";
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_REFERRINGSITES], 0) << "engines are not referring sites";
    // The figures have moved to the engine. Left in the URLs as well, they would be counted a
    // second time.
    for (const char* key : keys) EXPECT_EQ(m_day.referringURLs[key].mfn_i64_Hits(), 0) << key;
}

TEST_F(CDayStatTest, VisitLengthMinuteIsTheWholeMinutes) {
    const int64_t start = fn_i64_At(1, 10, 0);
    Hit(m_day, "192.0.2.1", "/a.html", start);
    // 59 seconds are still minute 0, while the 60 seconds of the second visitor are minute 1.
    // Together they make the 119 seconds expected below.
    Hit(m_day, "192.0.2.1", "/a.html", start + 59);
    Hit(m_day, "192.0.2.2", "/a.html", start);
    Hit(m_day, "192.0.2.2", "/a.html", start + 60);
    // The second argument closes the visits for good. Without it they would stay open, since the
    // last hits are at most one minute old.
    m_day.mfn_v_ProcessClientHostData(CKTime(start + 60), true);
    EXPECT_EQ(m_day.visitLengths[0], 1u);
    EXPECT_EQ(m_day.visitLengths[1], 1u);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_VISITDURATION], 119);
    // Both visits start at 10:00, so their whole stay belongs to hour 10.
    EXPECT_EQ(m_day.hourly[10].counters[DAYSTAT_VISITDURATION], 119);
    // The stay is counted once: a second closing adds nothing.
    m_day.mfn_v_ProcessClientHostData(CKTime(start + 60), true);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_VISITDURATION], 119);
}

TEST_F(CDayStatTest, PendingVisitorIsClosedOnceBeforeAdding) {
    CExDayStatData pending;
    pending.mfn_v_Init(m_project, m_profile);
    Hit(pending, "192.0.2.1", "/a.html", fn_i64_At(1, 9, 0));
    Hit(pending, "192.0.2.1", "/b.html", fn_i64_At(1, 9, 2)).visitReferrer = &pending.referringURLs[""];
    // Closes the visit inside the pending day: two pages deep, 120 seconds long, with the exit at
    // the last page. After that the day can be added to another one.
    pending.mfn_v_RefreshVisitorBeforeAdd();
    const CClientHostStatData& host = pending.clientHosts["192.0.2.1"];
    EXPECT_EQ(host.visitDepth, 2);
    EXPECT_EQ(host.multiVisits, 1);
    EXPECT_EQ(host.stayLength, 120);
    EXPECT_EQ(pending.urls["/b.html"].exits, 1u);
    // The stay is not counted again when the day is closed at save time.
    m_day += pending;
    // The final closing meets a visitor that was closed already. Counting its stay again would
    // give 240 seconds instead of 120.
    m_day.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(1, 23, 0)), true);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_VISITDURATION], 120);
}

// Days 1, 2 and 5: open visitors go from day 1 into day 2 only.
TEST_F(CDayStatTest, LiveVisitorsCarryOnlyIntoTheNextDay) {
    const std::string live = m_dir.file("live.dat");
    Hit(m_day, "192.0.2.1", "/a.html", fn_i64_At(1, 23, 50));
    CClientHostStatData& open = Hit(m_day, "192.0.2.1", "/b.html", fn_i64_At(1, 23, 58));
    // Kept as text, because a pointer into this day's map would mean nothing in the next day.
    // Loading turns it into the referrer entry of the new day.
    open.openVisitText = "http://example.org/";
    Hit(m_day, "192.0.2.2", "/c.html", fn_i64_At(1, 23, 59));
    Hit(m_day, "192.0.2.3", "/d.html", fn_i64_At(1, 12, 0));  // idle: closed now
    CExDayStatData::COpenVisitors openList;
    // Not final: visits still within the session length stay open and are put into the list, and
    // the idle one is closed. The time given lies after midnight, as it does when the first record
    // of the new day arrives.
    m_day.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(2, 0, 5)), false, &openList);
    // From 23:50 to 23:58. The other two visitors have a single hit each and add no time.
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_VISITDURATION], 8 * 60) << "the part before the switch";
    fn_s_SaveLive(m_day, live, {}, openList);

    CExDayStatData day2;
    day2.mfn_v_Init(m_project, m_profile);
    // The time given is the start of the day being filled. It decides which of the saved visitors
    // belong here.
    ASSERT_TRUE(day2.mfn_b_LoadLiveVisitorData(live, CKTime(fn_i64_At(2, 0, 0))));
    ASSERT_EQ(day2.clientHosts.GetCount(), 2u);
    CClientHostStatData& carried = day2.clientHosts["192.0.2.1"];
    // Hits and stay remain with day 1, where they are counted already. Just the state of the visit
    // is carried over.
    EXPECT_EQ(carried.mfn_i64_Hits(), 0);
    EXPECT_EQ(carried.stayLength, 0);
    ASSERT_NE(carried.pathNode, nullptr);
    // The path is built again in the tree of day 2, with both pages of day 1, so the visit can go
    // on from /b.html.
    EXPECT_EQ(carried.pathNode->depth, 2);
    EXPECT_EQ(carried.currentPage, &day2.urls["/b.html"]);
    EXPECT_EQ(carried.visitReferrer, &day2.referringURLs["http://example.org/"]);

    // 00:05 continues the visit; the visitor of 23:59 does not come back.
    Hit(day2, "192.0.2.1", "/e.html", fn_i64_At(2, 0, 5));
    // At 01:00 both carried visits have been idle too long, so they are closed even though this is
    // not the final closing.
    day2.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(2, 1, 0)), false);
    EXPECT_EQ(carried.counters[SORTFIELD_VISITS], 0) << "no new visit";
    // From 23:58 to 00:05. With the 8 minutes counted in day 1 this is the whole visit from 23:50,
    // with nothing lost or counted twice.
    EXPECT_EQ(day2.totals.counters[DAYSTAT_VISITDURATION], 7 * 60);
    EXPECT_EQ(carried.multiVisits, 1);
    EXPECT_EQ(day2.urls["/e.html"].exits, 1u);
    EXPECT_EQ(day2.urls["/c.html"].exits, 1u) << "the carried visit is still closed";
    EXPECT_EQ(day2.urls["/c.html"].bounces, 1u);
    // The visitor of /c.html alone. The other one has seen three pages over the two days.
    EXPECT_EQ(day2.totals.counters[DAYSTAT_SINGLEPAGEVISITS], 1);

    // The switch 2 -> 5 writes no live.dat; the file of day 1 carries nothing.
    CExDayStatData day5;
    day5.mfn_v_Init(m_project, m_profile);
    // The file is intact, so the result is true. It does not say that any visitor was carried.
    EXPECT_TRUE(day5.mfn_b_LoadLiveVisitorData(live, CKTime(fn_i64_At(5, 0, 0))));
    EXPECT_EQ(day5.clientHosts.GetCount(), 0u);
    EXPECT_EQ(day5.urls.GetCount(), 0u);
}

// The entries a save returns (and the kept ones it is given) stand for the
// file: they are what reading it back and writing it again gives, and they
// carry the same visitors into the next day.
TEST_F(CDayStatTest, LiveEntriesHeldInMemoryStandForTheFile) {
    const std::string before = m_dir.file("before.dat");
    CExDayStatData day0;
    day0.mfn_v_Init(m_project, m_profile);
    // Two minutes before midnight, so this visitor belongs to the day before 1 March and is still
    // open at 00:05.
    Hit(day0, "198.51.100.7", "/x.html", fn_i64_At(1, 0, 0) - 120);
    CExDayStatData::COpenVisitors open0;
    day0.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(1, 0, 5)), false, &open0);
    const std::string dayBefore = fn_s_SaveLive(day0, before, {}, open0);
    CExDayStatData::CLiveVisitorList read;
    CExDayStatData::mfn_v_ReadDayBeforeVisitors(before, CKTime(fn_i64_At(1, 0, 0)), read);
    ASSERT_EQ(read.size(), 1u);
    // Reading and writing again gives the same bytes. This is what allows the text in memory to be
    // used in place of the file.
    EXPECT_EQ(CExDayStatData::mfn_s_LiveEntries(read), dayBefore);

    Hit(m_day, "192.0.2.1", "/a.html", fn_i64_At(1, 23, 50));
    CClientHostStatData& open = Hit(m_day, "192.0.2.1", "/b.html", fn_i64_At(1, 23, 58));
    open.openVisitText = "http://example.org/";
    Hit(m_day, "192.0.2.2", "/c.html", fn_i64_At(1, 23, 59));
    CClientHostStatData& idle = Hit(m_day, "192.0.2.3", "/d.html", fn_i64_At(1, 12, 0));
    idle.openVisitText = "http://example.com/";
    CExDayStatData::COpenVisitors openList;
    m_day.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(2, 0, 5)), false, &openList, true);
    // The visitors of 23:58 and 23:59. The one of 12:00 is closed and does not get in.
    EXPECT_EQ(openList.size(), 2u);
    EXPECT_FALSE(idle.mfn_b_IsVisitOpen());
    EXPECT_TRUE(idle.openVisitText.mfn_b_HasText()) << "left to the emptying of the day";

    const std::string live = m_dir.file("live.dat");
    // The list holds the open visitors in the map's order.
    CExDayStatData::COpenVisitors walked;
    for (POSITION pos = m_day.clientHosts.GetStartPosition(); pos;) {
        CClientHostStatMap::CAssoc* node = nullptr;
        // Takes the map's nodes themselves, so the comparison below checks that the list points to
        // the same nodes in the same order, not merely to equal visitors.
        m_day.clientHosts.GetNextAssoc(pos, node);
        if (node->value.mfn_b_IsVisitOpen()) walked.push_back(node);
    }
    EXPECT_EQ(openList, walked);
    // The file now holds two sets: the visitors kept from the day before and those of this day.
    // The time given to the reader picks the set.
    const std::string entries = fn_s_SaveLive(m_day, live, dayBefore, openList);
    CExDayStatData::mfn_v_ReadDayBeforeVisitors(live, CKTime(fn_i64_At(1, 0, 0)), read);
    EXPECT_EQ(CExDayStatData::mfn_s_LiveEntries(read), dayBefore);
    // The list from the read before is passed again without clearing it. It must hold this set
    // alone, so the reader replaces the content.
    CExDayStatData::mfn_v_ReadDayBeforeVisitors(live, CKTime(fn_i64_At(2, 0, 0)), read);
    EXPECT_EQ(CExDayStatData::mfn_s_LiveEntries(read), entries);

    CExDayStatData fromFile, fromMemory;
    for (CExDayStatData* day : {&fromFile, &fromMemory}) day->mfn_v_Init(m_project, m_profile);
    ASSERT_TRUE(fromFile.mfn_b_LoadLiveVisitorData(live, CKTime(fn_i64_At(2, 0, 0))));
    // Takes the text straight from memory, with no file involved. The result has to match the day
    // loaded from the file in every field compared below.
    fromMemory.mfn_v_LoadLiveVisitorEntries(entries, CKTime(fn_i64_At(2, 0, 0)));
    ASSERT_EQ(fromMemory.clientHosts.GetCount(), 2u);
    for (const char* key : {"192.0.2.1", "192.0.2.2"}) {
        const CClientHostStatData& a = fromFile.clientHosts[key];
        const CClientHostStatData& b = fromMemory.clientHosts[key];
        EXPECT_EQ(a.lastAccess, b.lastAccess) << key;
        EXPECT_EQ(a.visitStart, b.visitStart) << key;
        EXPECT_EQ(a.visitPages.size(), b.visitPages.size()) << key;
        ASSERT_NE(b.pathNode, nullptr) << key;
        EXPECT_EQ(a.pathNode->depth, b.pathNode->depth) << key;
        // The pointers lead into two different days and can never be equal, so the check is
        // whether both are set or both are missing.
        EXPECT_EQ(a.currentPage != nullptr, b.currentPage != nullptr) << key;
        EXPECT_EQ(a.visitReferrer != nullptr, b.visitReferrer != nullptr) << key;
    }
    EXPECT_EQ(fromMemory.clientHosts["192.0.2.1"].visitReferrer, &fromMemory.referringURLs["http://example.org/"]);
}

TEST_F(CDayStatTest, FinalClosingLeavesOnlyTheEndMarkInLiveFile) {
    Hit(m_day, "192.0.2.1", "/a.html", fn_i64_At(1, 23, 58));
    CExDayStatData::COpenVisitors open;
    m_day.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(1, 23, 59)), true, &open);
    // The visitor was seen one minute ago, but the final closing leaves no visit open, so there is
    // nothing to carry.
    EXPECT_TRUE(open.empty());
    fn_s_SaveLive(m_day, m_dir.file("live.dat"), {}, open);
    // The end mark, then the check.
    EXPECT_EQ(fn_s_ReadWholeFile(m_dir.file("live.dat")).substr(0, 12), std::string(4, '\0') + "KRVXSUM1");
}

TEST_F(CDayStatTest, DamagedLiveFileThrowsAndAMissingOneCarriesNothing) {
    // The length is given because the text contains zero bytes. Without it the string would end at
    // the first one and the file would hold a single byte.
    fn_v_WriteWholeFile(m_dir.file("live.dat"), std::string("\x05\x00\x00\x00key\x00", 8));
    EXPECT_THROW(m_day.mfn_b_LoadLiveVisitorData(m_dir.file("live.dat"), CKTime(fn_i64_At(2, 0, 0))),
                 CKDamagedFileException);
    // A missing file is the normal case of a day with nothing before it, so it counts as success,
    // unlike a damaged one.
    EXPECT_TRUE(m_day.mfn_b_LoadLiveVisitorData(m_dir.file("missing.dat"), CKTime(fn_i64_At(2, 0, 0))));
}

TEST_F(CDayStatTest, AddressClassesAndTotals) {
    for (const char* key : {"2002:c000:0204::1", "fe80::1", "192.0.2.77"}) Hit(m_day, key, "/a.html", fn_i64_At(1, 1, 0));
    m_day.mfn_v_GenerateIPClassMaps();
    EXPECT_EQ(m_day.sixToFourTotals.mfn_i64_Hits(), 1);
    EXPECT_EQ(m_day.ipv6Totals.mfn_i64_Hits(), 1);
    EXPECT_EQ(m_day.ipv4Totals.mfn_i64_Hits(), 1);
    EXPECT_EQ(m_day.classC.GetCount(), 1u);
    EXPECT_EQ(m_day.classC[0xC0000200u].mfn_i64_Hits(), 2) << "192.0.2.0";
    EXPECT_EQ(m_day.classB[0xC0000000u].mfn_i64_Hits(), 2) << "192.0.0.0";
    EXPECT_EQ(m_day.classA[0xC0000000u].mfn_i64_Hits(), 2) << "192.0.0.0";
}

TEST_F(CDayStatTest, KeywordsSplitAtBlanksAndQuotes) {
    CReferrerStatData& phrase = m_day.searchEngines[0].phrases["\"two words\" third"];
    phrase.counters[SORTFIELD_HITS] = 2;
    m_day.mfn_v_GeneratePhraseMap();
    m_day.mfn_v_GenerateKeywordMap();
    EXPECT_EQ(m_day.keywords.GetCount(), 3u);
    // Each word gets the full 2 hits of its phrase; they are not divided among the words. The
    // quotes separate words and are not part of them.
    for (const char* word : {"two", "words", "third"}) EXPECT_EQ(m_day.keywords[word].mfn_i64_Hits(), 2) << word;
}

TEST_F(CDayStatTest, DepartmentsGiveDomainsISPsAndRegions) {
    CIntranetOption& intranet = fn_p_GetLogDataManager()->m_xOption.m_xIntranetOption;
    // The options belong to the manager and not to the fixture, and SetUp does not touch these
    // records, so the test starts by emptying them.
    intranet.m_vRecords.clear();
    const struct {
        const char *from, *to, *name, *domain;
    } departments[] = {{"10.0.0.0", "10.0.0.255", "Sales", "localnet"},
                       {"10.0.1.0", "10.0.1.255", "Branch", "branch.example.com"}};
    for (const auto& d : departments) {
        CIPRecord record;
        ASSERT_TRUE(fn_b_Ascii2Addr(d.from, record.m_xRange.m_xStart));
        ASSERT_TRUE(fn_b_Ascii2Addr(d.to, record.m_xRange.m_xEnd));
        record.m_sDeptName = d.name;
        record.m_sDomain = d.domain;
        // ISP, state and city are the same for both departments, so their figures add up to 2,
        // while department and domain keep 1 each.
        record.m_sISP = "Example LAN";
        record.m_sState = "Ohio";
        record.m_sCity = "Columbus";
        intranet.m_vRecords.push_back(record);
    }
    intranet.mfn_v_BuildSearchArray();
    Hit(m_day, "10.0.0.5", "/a.html", fn_i64_At(1, 1, 0));
    Hit(m_day, "10.0.1.5", "/a.html", fn_i64_At(1, 1, 0));
    // Visits are closed first. The single-page visits expected for the department are known only
    // once a visit has ended.
    m_day.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(1, 2, 0)), true);
    m_day.mfn_v_RefreshBeforeSave(m_profile);

    EXPECT_EQ(m_day.departments["Sales"].mfn_i64_Hits(), 1);
    EXPECT_EQ(m_day.departments["Sales"].singlePageVisits, 1u);
    EXPECT_EQ(m_day.domains["localnet"].mfn_i64_Hits(), 1);
    EXPECT_EQ(m_day.topLevelDomains.GetCount(), 1u) << "a name without a dot has no top-level entry";
    EXPECT_EQ(m_day.topLevelDomains["example.com"].mfn_i64_Hits(), 1) << "the text after the first dot";
    EXPECT_EQ(m_day.isps["Example LAN"].mfn_i64_Hits(), 2);
    // No country is set in the records, yet both hits are expected in region 225, with the state
    // below it and the city below the state.
    const CRegionData& usa = m_day.regions[225];
    EXPECT_EQ(usa.mfn_i64_Hits(), 2);
    // The lookup operator of the map is not const, hence the cast.
    const CRegionData& ohio = (*const_cast<CRegionData&>(usa).subRegions)["Ohio"];
    EXPECT_EQ(ohio.mfn_i64_Hits(), 2);
    EXPECT_EQ((*const_cast<CRegionData&>(ohio).subRegions)["Columbus"].mfn_i64_Hits(), 2);
}

TEST_F(CDayStatTest, DeepVisitCountsInTheLastDepthBucket) {
    CClientHostStatData& host = m_day.clientHosts["192.0.2.1"];
    host.counters[SORTFIELD_HITS] = 25;
    host.visitDepth = 25;
    CClientHostStatData& open = m_day.clientHosts["192.0.2.2"];
    open.counters[SORTFIELD_HITS] = 1;
    // Marks the visit as still going on. Its depth may yet change, so it must not be put in a
    // bucket.
    open.saveFlag = kSaveFlagVisitOpen;
    // Called twice on purpose: bucket 20 then holds 2, which shows that the buckets are added to
    // and not set anew.
    m_day.mfn_v_GenerateVisitDepthData();
    m_day.mfn_v_GenerateVisitDepthData();
    EXPECT_EQ(m_day.visitDepths[20], 2) << "buckets add up; open visits are left out";
    EXPECT_EQ(m_day.visitDepths[0], 0);
}

TEST_F(CDayStatTest, CarriedVisitorIsNoUniqueVisitorUnlessItStartsAVisit) {
    m_profile.m_bUniqueVisitorStat = true;
    Hit(m_day, "192.0.2.1", "/a.html", fn_i64_At(1, 23, 58));
    CExDayStatData::COpenVisitors open;
    m_day.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(2, 0, 5)), false, &open);
    fn_s_SaveLive(m_day, m_dir.file("live.dat"), {}, open);
    CExDayStatData day2;
    day2.mfn_v_Init(m_project, m_profile);
    ASSERT_TRUE(day2.mfn_b_LoadLiveVisitorData(m_dir.file("live.dat"), CKTime(fn_i64_At(2, 0, 0))));
    // Goes on with the visit begun at 23:58, so this visitor has a hit in day 2 but no visit. The
    // visitor of 00:07 starts one and is the unique visitor.
    Hit(day2, "192.0.2.1", "/b.html", fn_i64_At(2, 0, 5));
    Hit(day2, "192.0.2.9", "/b.html", fn_i64_At(2, 0, 7));
    // Hit does not keep the time range of the day, so the test sets its start itself.
    day2.firstTime = CKTime(fn_i64_At(2, 0, 5));
    day2.mfn_v_ProcessClientHostData(CKTime(fn_i64_At(2, 1, 0)), true);
    day2.mfn_v_GenerateUniqueVisitorMap(m_profile);
    EXPECT_EQ(day2.uniqueVisitors.GetCount(), 1u);
    EXPECT_EQ(day2.uniqueVisitors["192.0.2.9"], 1);
    EXPECT_EQ(day2.totals.counters[DAYSTAT_UNIQUEVISITORS], 1);
}

TEST_F(CDayStatTest, SumDataCountsFileTypesAndLogsUnknownOnes) {
    CEventLogCapture log;
    const struct {
        const char* url;
        int32_t fileType;
        int64_t hits;
    } urls[] = {{"/a.html", 0, 3}, {"/b.zip", 1, 2}, {"/c.png", 2, 1}, {"/odd", 9, 4}};
    // The type 9 of /odd does not exist. Its 4 hits count for the URLs, 3 + 2 + 1 + 4 = 10, but
    // not for the file types, which get 6, and the log names the URL once.
    for (const auto& u : urls) {
        CWebFileStatData& url = m_day.urls[u.url];
        url.fileType = u.fileType;
        url.counters[SORTFIELD_HITS] = u.hits;
    }
    // Errors have a total of their own: these 5 hits do not raise the URL total.
    m_day.errors["404"].counters[SORTFIELD_HITS] = 5;
    m_day.mfn_v_GenerateSumData();
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_URLS], 10) << "the unknown type still counts";
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_PAGEHITS], 3);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_DOWNLOADHITS], 2);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_IMAGEHITS], 1);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_FILETYPES], 6);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_ERRORHITS], 5);
    EXPECT_EQ(log.mfn_i_Count("/odd"), 1u);
}

// A day's large maps emptied on threads (the end of an analysis, a large
// report period): every piece goes back to its arena once (the arena, which
// holds only the day, is released without a second free being logged),
// with nodes given back before (a walk by buckets) or none (a walk by
// blocks); a small map, and any map without threads, is left to the day's
// own emptying.
TEST(DayStatLargeMapsTest, EmptiedOnThreadsGiveEveryPieceBackOnce) {
    constexpr uint32_t kArena = CFixedStrMapAllocator::kPreloadArena;
    const uint32_t large = CDayStatData::kThreadedEmptyEntries + 20000;  // large after a seventh goes
    for (const bool removeSome : {false, true}) {
        for (const int threads : {1, 4, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads" + (removeSome ? ", nodes given back" : ""));
            CEventLogCapture log;
            fn_v_SetDebugLevel(1);  // a second free logs an "ERROR!" line
            fn_v_SetWorkerThreadCount(threads);
            // Set before the day is built, so that its maps take their pieces from this arena and
            // the counts below speak of this day alone.
            CFixedStrMapAllocator::mfn_v_SetArena(kArena);
            {
                // The day lives in a block of its own. It must be gone before the arena is
                // released, or its destructor would give pieces back to an arena that no longer
                // holds them.
                CDayStatData day;
                for (uint32_t i = 0; i < large; ++i) {
                    CWebFileStatData& url = day.urls[std::string_view("/page/" + std::to_string(i))];
                    url.counters[SORTFIELD_HITS] = 1;
                    // Every tenth URL has a map inside it. Emptying the large map must give back
                    // these inner pieces too, not just its own nodes.
                    if (i % 10 == 0) url.phrases[std::string_view("phrase " + std::to_string(i))].counters[0] = 1;
                }
                // With 100 entries this map is far below the size for threads, so it must keep its
                // content at every thread count.
                for (int i = 0; i < 100; ++i) day.referringURLs[std::string_view("http://r/" + std::to_string(i))];
                if (removeSome)
                    for (uint32_t i = 0; i < large; i += 7) day.urls.RemoveKey("/page/" + std::to_string(i));
                const size_t kept = day.urls.GetCount();
                day.mfn_v_EmptyLargeMaps();
                // One thread means no threaded emptying, so the map stays full for mfn_v_Clear.
                // With 4 or 8 threads it is empty here.
                EXPECT_EQ(day.urls.GetCount(), threads > 1 ? 0u : kept);
                EXPECT_EQ(day.referringURLs.GetCount(), 100u);
                EXPECT_NE(CFixedStrMapAllocator::allocCount(), 0);  // the small map's
                day.mfn_v_Clear();
                // Both counts must reach zero at every thread count. A piece left behind would
                // show here, and one given back twice in the log below.
                EXPECT_EQ(CFixedStrMapAllocator::allocCount(), 0);
                EXPECT_EQ(CFixedStrMapAllocator::blockCount(), 0u);
                // A cleared map must be usable again. A stale free list or bucket table would show
                // up on this insert.
                day.urls[std::string_view("/again")].counters[SORTFIELD_HITS] = 1;
                EXPECT_EQ(day.urls.GetCount(), 1u);
            }
            // Release, arena and debug level go back in this order before the next round, which
            // sets them up again for itself.
            CFixedStrMapAllocator::releaseAll();
            CFixedStrMapAllocator::mfn_v_SetArena(0);
            fn_v_SetDebugLevel(0);
            EXPECT_EQ(log.mfn_i_Count("ERROR"), 0u) << log.mfn_s_Text();
        }
    }
    // The thread count holds for the whole process, so it is put back for the tests that follow.
    fn_v_SetWorkerThreadCount(0);
}

}  // namespace
