// Copyright (c) Kurmo Rivex developers.
//
// Visits open at the end of a run: what closing them adds to their day and
// what the next run takes back cancel out, so the day's file (the sum of
// both) holds the visit still going on (what the file did not keep is not
// taken back); the visit comes back linked to the
// next run's entries with what it counted once; "visits.dat" reads back
// and refuses damage.
#include <gtest/gtest.h>

#include <string>

#include "StatArchiveFixture.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/KException.h"
#include "statdb/ExDayStatData.h"
#include "statdb/OpenVisits.h"

namespace {

const int64_t kStart = CKTime(2026, 12, 3, 10, 5, 0).GetTime();

uint64_t fn_u64_Key(const void* record) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record)); }

class OpenVisitsTest : public CStatArchiveTest {
protected:
    void SetUp() override {
        CWebLogOption& option = fn_p_GetLogDataManager()->m_xOption;
        option.m_iSessionLength = 30;
        option.m_vSearchEngine.resize(1);
        option.m_vSearchEngine[0].m_sName = "Example Search";
        Init(m_day);
    }
    void Init(CExDayStatData& day) {
        day.mfn_v_Clear();
        day.mfn_v_Init(m_project, m_profile);
    }
    // A visit of /a.html then /b.html, 5 minutes apart, from a search.
    CClientHostStatData& Visit(CExDayStatData& day) {
        CWebFileStatData& a = day.urls["/a.html"];
        CWebFileStatData& b = day.urls["/b.html"];
        a.fileType = b.fileType = 0;
        a.counters[SORTFIELD_HITS] = b.counters[SORTFIELD_HITS] = 1;
        a.entries = 1;
        CClientHostStatData& host = day.clientHosts["192.0.2.7"];
        host.counters[SORTFIELD_HITS] = 2;
        host.counters[SORTFIELD_VISITS] = 1;
        host.hostText.mfn_v_Assign("192.0.2.7");
        host.visitStart = kStart;
        host.lastAccess = host.lastPageTime = kStart + 300;
        host.currentPage = &b;
        host.pathNode = day.visitPathRoot.mfn_p_GetChild("/a.html")->mfn_p_GetChild("/b.html");
        host.visitDepth = 2;
        host.visitReferrer = &day.referringURLs["http://other.example.org/"];
        host.visitReferrer->counters[SORTFIELD_HITS] = 2;
        host.openVisitText.mfn_v_Assign("http://other.example.org/");
        host.visitPhrase = &day.searchEngines[0].phrases["blue shoes"];
        host.visitPhrase->counters[SORTFIELD_HITS] = 2;
        host.countedSet[fn_u64_Key(&a)] = 1;
        host.countedSet[fn_u64_Key(&b)] = 1;
        day.users["ann"].counters[SORTFIELD_HITS] = 2;
        day.users["ann"].lastAccess = kStart + 300;
        day.totals.counters[DAYSTAT_HITS] = 2;
        return host;
    }

    CProjectData m_project;
    CProfileData m_profile;
    CExDayStatData m_day;
};

TEST_F(OpenVisitsTest, CloseAndTakeBackCancelAndTheVisitGoesOn) {
    Visit(m_day);
    COpenVisitState state;
    fn_v_TakeOpenVisits(m_day, 20261203, kStart + 300, 5400, state);
    ASSERT_EQ(state.visits.size(), 1u);
    ASSERT_EQ(state.users.size(), 1u);
    // The end of the run closes the visit: its report shows it ended.
    m_day.mfn_v_ProcessClientHostData(CKTime(kStart + 300), true);
    CWebFileStatData& b = m_day.urls["/b.html"];
    EXPECT_EQ(b.exits, 1u);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_VISITDURATION], 300);
    EXPECT_EQ(m_day.clientHosts["192.0.2.7"].multiVisits, 1);

    // The save kept the page, the path item and the phrase.
    b.saveFlag |= kSaveFlagSave;
    m_day.clientHosts["192.0.2.7"].pathNode->saveFlag |= 1;
    m_day.searchEngines[0].phrases["blue shoes"].saveFlag |= kSaveFlagSave;
    fn_v_NoteStoredVisitEnds(state);
    EXPECT_EQ(state.visits[0].stored, kCloseOnPage | kCloseOnPath | kCloseOnReferrer | kCloseOnPhrase);
    const std::string path = m_dir.file(kOpenVisitsFileName);
    state.ledger.dayIdx = 20261203;
    state.ledger.hosts["192.0.2.7"] = 2;
    fn_v_SaveOpenVisitsFile(path, state);
    COpenVisitState back;
    ASSERT_TRUE(fn_b_LoadOpenVisitsFile(path, back));
    EXPECT_EQ(back.dayIdx, 20261203);
    EXPECT_EQ(back.ledger.hosts.at("192.0.2.7"), 2);

    CExDayStatData next;
    Init(next);
    int notes = 0;
    fn_v_ContinueOpenVisits(next, back, 10, [&](CClientHostStatMap::CAssoc* node, CReferrerStatData* phrase, int32_t engine,
                                                std::string_view text, bool) {
        ++notes;
        EXPECT_EQ(node->key.mfn_s_View(), "192.0.2.7");
        EXPECT_EQ(phrase, &next.searchEngines[0].phrases["blue shoes"]);
        EXPECT_EQ(engine, 0);
        EXPECT_EQ(text, "blue shoes");
    });
    EXPECT_EQ(notes, 1);
    CClientHostStatData& host = next.clientHosts["192.0.2.7"];
    EXPECT_EQ(host.mfn_i64_Hits(), 0);
    EXPECT_TRUE(host.mfn_b_IsVisitOpen());
    EXPECT_EQ(host.visitStart, kStart);
    EXPECT_EQ(host.lastPageTime, kStart + 300);
    EXPECT_EQ(host.currentPage, &next.urls["/b.html"]);
    ASSERT_NE(host.pathNode, nullptr);
    EXPECT_EQ(host.pathNode->depth, 2);
    EXPECT_EQ(host.visitReferrer, &next.referringURLs["http://other.example.org/"]);
    // What the visit counted once stays counted.
    EXPECT_NE(host.countedSet.mfn_p_Find(fn_u64_Key(&next.urls["/a.html"])), nullptr);
    EXPECT_NE(host.countedSet.mfn_p_Find(fn_u64_Key(&next.urls["/b.html"])), nullptr);
    EXPECT_EQ(next.users["ann"].lastAccess, kStart + 300);
    // Taken back from the kept path item, not from the path visits.
    EXPECT_EQ(next.visitPathRoot.mfn_i64_GetSignedHits(), -1);
    EXPECT_EQ(next.totals.counters[DAYSTAT_PATHVISITS], 0);

    // The file holds the sum: the close is gone.
    m_day += next;
    EXPECT_EQ(b.exits, 0u);
    EXPECT_EQ(b.bounces, 0u);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_VISITDURATION], 0);
    EXPECT_EQ(m_day.totals.counters[DAYSTAT_SINGLEPAGEVISITS], 0);
    EXPECT_EQ(m_day.visitPathRoot.mfn_i64_GetHits(), 0);
    EXPECT_EQ(m_day.hourly[10].counters[DAYSTAT_VISITDURATION], 0);
    const CClientHostStatData& merged = m_day.clientHosts["192.0.2.7"];
    EXPECT_EQ(merged.multiVisits, 0);
    EXPECT_EQ(merged.stayLength, 0);
    EXPECT_EQ(merged.mfn_i64_Hits(), 2);
    const CReferrerURLStatData& referrer = m_day.referringURLs["http://other.example.org/"];
    EXPECT_EQ(referrer.multiPageVisits, 0u);
    EXPECT_EQ(referrer.stayLength, 0);
    EXPECT_EQ(m_day.searchEngines[0].phrases["blue shoes"].multiPageVisits, 0u);
    for (POSITION pos = m_day.visitLengths.GetStartPosition(); pos;) {
        const CVisitLengthMap::CAssoc* node = nullptr;
        m_day.visitLengths.GetNextAssoc(pos, node);
        EXPECT_EQ(node->value, 0u) << node->key;
    }
}

// A close the file dropped (a page the size limiter did not keep) is not
// taken back; one on an entry without hits is kept aside with the entry's
// figures and given back with them.
TEST_F(OpenVisitsTest, DroppedClosesStayAndFiguresWithoutHitsComeBack) {
    CClientHostStatData& before = Visit(m_day);
    before.visitReferrer->counters[SORTFIELD_HITS] = 0;
    COpenVisitState state;
    fn_v_TakeOpenVisits(m_day, 20261203, kStart + 300, 5400, state);
    m_day.mfn_v_ProcessClientHostData(CKTime(kStart + 300), true);
    fn_v_TakeVisitFiguresAside(m_day, state);
    fn_v_NoteStoredVisitEnds(state);
    fn_v_KeepAsideOnlyUnwritten(m_day, state);
    ASSERT_EQ(state.visits.size(), 1u);
    // The page has hits but no save flag: dropped. The referrer has none.
    EXPECT_EQ(state.visits[0].stored, kCloseOnReferrer | kCloseOnPhrase);
    ASSERT_EQ(state.aside.size(), 1u);
    EXPECT_EQ(state.aside[0].kind, COpenVisitAside::eReferrer);
    EXPECT_EQ(state.aside[0].b, 1);  // the multi-page visit
    CExDayStatData next;
    Init(next);
    fn_v_ContinueOpenVisits(next, state, 10, {});
    EXPECT_EQ(next.urls["/b.html"].exits, 0u);
    // Given back, then taken back: the visit goes on.
    EXPECT_EQ(next.referringURLs["http://other.example.org/"].multiPageVisits, 0u);
    EXPECT_EQ(next.referringURLs["http://other.example.org/"].stayLength, 0);
    EXPECT_EQ(next.totals.counters[DAYSTAT_VISITDURATION], -300);
    EXPECT_EQ(next.clientHosts["192.0.2.7"].multiVisits, -1);
    // The path item was not kept either: its close is taken back from the
    // path visits the file counted, not from the item.
    EXPECT_EQ(next.visitPathRoot.mfn_i64_GetSignedHits(), 0);
    EXPECT_EQ(next.totals.counters[DAYSTAT_PATHVISITS], -1);
}

// Visitors idle for the time-out and an hour are closed for good.
TEST_F(OpenVisitsTest, LongIdleVisitsAreNotCarried) {
    Visit(m_day);
    COpenVisitState state;
    fn_v_TakeOpenVisits(m_day, 20261203, kStart + 300 + 5400, 5400, state);
    EXPECT_TRUE(state.visits.empty());
    EXPECT_TRUE(state.users.empty());
}

// Referrer figures of the day that reached no site (a visit carried into
// the day links its URL without classifying it) go with the open visits;
// the run that classifies the URL gives them to its site. A file of the
// earlier form holds none.
TEST_F(OpenVisitsTest, ReferrerFiguresWithoutASiteReachItOnceClassified) {
    const std::string path = m_dir.file(kOpenVisitsFileName);
    // clang-format off
    const struct { int32_t siteType; int64_t counted, urlHits; } cases[] = {
        // Another site: counted; a search engine: listed with its engine
        // only, its URL cleared in the file as well.
        {kSiteTypeOtherSite, 4, 1},
        {0,                  0, -3},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.siteType);
        Init(m_day);
        CReferrerURLStatData& url = m_day.referringURLs["http://other.example.org/x"];
        url.counters[SORTFIELD_HITS] = 3;
        url.counters[SORTFIELD_VISITS] = 1;
        url.singlePageVisits = 1;
        url.stayLength = 60;
        m_day.mfn_v_RefreshRefererSiteData();
        EXPECT_EQ(m_day.totals.counters[DAYSTAT_REFERRINGSITES], 0);
        COpenVisitState state;
        fn_v_TakeOpenVisits(m_day, 20261203, kStart, 5400, state);
        fn_v_KeepAsideOnlyUnwritten(m_day, state);
        ASSERT_EQ(state.unsited.size(), 1u);
        fn_v_SaveOpenVisitsFile(path, state);
        COpenVisitState back;
        ASSERT_TRUE(fn_b_LoadOpenVisitsFile(path, back));
        ASSERT_EQ(back.unsited.size(), 1u);
        EXPECT_EQ(back.unsited[0].first, "http://other.example.org/x");

        CExDayStatData next;
        Init(next);
        fn_v_ContinueOpenVisits(next, back, 10, {});
        CReferrerURLStatData& again = next.referringURLs["http://other.example.org/x"];
        again.counters[SORTFIELD_HITS] = 1;
        CReferrerSiteStatData& site = next.referringSites["http://other.example.org"];
        site.siteType = c.siteType;
        again.siteRecord = &site;
        next.mfn_v_RefreshRefererSiteData();
        const CReferrerStatData& listed =
            c.siteType >= 0 ? static_cast<const CReferrerStatData&>(next.searchEngines[0]) : site;
        EXPECT_EQ(listed.mfn_i64_Hits(), 4);
        EXPECT_EQ(listed.singlePageVisits, 1u);
        EXPECT_EQ(listed.stayLength, 60);
        EXPECT_EQ(next.totals.counters[DAYSTAT_REFERRINGSITES], c.counted);
        EXPECT_EQ(again.mfn_i64_Hits(), c.urlHits);
        EXPECT_TRUE(next.unsitedReferrers.IsEmpty());
    }

    COpenVisitState back;
    fn_v_WriteWholeFile(path, CBytes().i32(0x10000).i32(20261203).i64(kStart).i32(0).i32(0).i32(0).i32(0).i32(0).str());
    ASSERT_TRUE(fn_b_LoadOpenVisitsFile(path, back));
    EXPECT_EQ(back.dayIdx, 20261203);
    EXPECT_TRUE(back.unsited.empty());
}

TEST_F(OpenVisitsTest, DamagedFileIsRefused) {
    Visit(m_day);
    COpenVisitState state;
    fn_v_TakeOpenVisits(m_day, 20261203, kStart + 300, 5400, state);
    const std::string path = m_dir.file(kOpenVisitsFileName);
    fn_v_SaveOpenVisitsFile(path, state);
    std::string bytes = fn_s_ReadWholeFile(path);
    // A flipped byte fails the file's check; a huge count is refused.
    bytes[20] ^= 0x40;
    fn_v_WriteWholeFile(path, bytes);
    COpenVisitState back;
    EXPECT_THROW(fn_b_LoadOpenVisitsFile(path, back), CKDamagedFileException);
    fn_v_WriteWholeFile(path, CBytes().i32(0x10000).i32(20261203).i64(kStart).i32(0x7FFFFFFF).str());
    EXPECT_THROW(fn_b_LoadOpenVisitsFile(path, back), CKDamagedFileException);
    EXPECT_FALSE(fn_b_LoadOpenVisitsFile(m_dir.file("none.dat"), back));
}

}  // namespace
