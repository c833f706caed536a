// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "statdb/NestedStatData.h"
#include "statdb/ReferrerSiteStatData.h"
#include "statdb/ReferrerURLStatData.h"
#include "statdb/StatSortItem.h"
#include "statdb/UserStatData.h"
#include "statdb/WebVisitPathItem.h"

namespace {

// Expected ranking: groups in order; inside a group (a tie) any order.
using Groups = std::vector<std::vector<std::string>>;

// One record of a case: its key and up to two values the case's setter
// puts into it.
struct SRecord {
    const char* key;
    // Meaning depends on the setter: a is usually the ranked value, b a second input such as
    // flags, entries or visits. Setters that need one value ignore b.
    int64_t a;
    int64_t b;
};

// Records do not know their key, so results are named through the address of the value inside the
// map. The lookup therefore works only with the very map the ranked array was collected from.
template <class T>
std::unordered_map<const T*, std::string> fn_x_KeysByRecord(kfixed_stringmap<T>& map) {
    std::unordered_map<const T*, std::string> keys;
    // GetNextAssoc moves pos on and fills entry; the loop ends once pos is null.
    for (POSITION pos = map.GetStartPosition(); pos;) {
        typename kfixed_stringmap<T>::CAssoc* entry = nullptr;
        map.GetNextAssoc(pos, entry);
        keys[&entry->value] = std::string(entry->key.mfn_s_View());
    }
    return keys;
}

// The keys of ranked, cut into the sizes of groups, each part compared as a
// set with its group.
void fn_v_ExpectGroups(const std::vector<std::string>& ranked, const Groups& groups) {
    // Slices follow the group sizes: z, x, w, neg against {z}, {x, w}, {neg} is cut into 1, 2 and
    // 1 keys. Sorting both sides makes the order inside a tie irrelevant, while the order of the
    // groups still counts.
    size_t pos = 0;
    for (const std::vector<std::string>& group : groups) {
        // Guards the iterator arithmetic below, which would run past the end of a short ranking.
        // ASSERT leaves only this helper, so the caller goes on with its next case.
        ASSERT_LE(pos + group.size(), ranked.size()) << "fewer records than expected";
        std::vector<std::string> got(ranked.begin() + pos, ranked.begin() + pos + group.size());
        std::vector<std::string> want = group;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "at rank " << pos;
        pos += group.size();
    }
    // Catches records that should have been left out, such as one with a zero value, when they
    // turn up after the last group.
    EXPECT_EQ(pos, ranked.size()) << "more records than expected";
}

template <class T>
void fn_v_ExpectRanking(kfixed_stringmap<T>& map, const kvector<T*>& out, const Groups& groups) {
    const auto keys = fn_x_KeysByRecord(map);
    std::vector<std::string> ranked;
    // at() throws for a record that is not in the map, so a stray pointer fails the test instead
    // of passing as an empty key.
    for (const T* record : out) ranked.push_back(keys.at(record));
    fn_v_ExpectGroups(ranked, groups);
}

// Indexing creates the entry, so fields the setter does not touch keep their defaults. A key
// listed twice would overwrite the first record's values.
template <class T>
void fn_v_Fill(kfixed_stringmap<T>& map, const std::vector<SRecord>& records, void (*set)(T&, int64_t, int64_t)) {
    for (const SRecord& r : records) set(map[r.key], r.a, r.b);
}

// One ranking case: records filled by set, collected by field.
template <class T>
struct SRankCase {
    const char* name;
    ERptSortFieldType field;
    // 1 ranks greatest first; 0 turns the hits order of pages round.
    int32_t sortType;
    void (*set)(T&, int64_t, int64_t);
    std::vector<SRecord> records;
    // Records absent from all groups are expected to be left out of the result.
    Groups expected;
};

// Makes one setter per counter index, with the signature SRankCase::set asks for; b is ignored.
template <class T, int FIELD>
void fn_v_SetCounter(T& record, int64_t a, int64_t) {
    record.counters[FIELD] = a;
}

// collect(map, out, case) -> bool: the collector under test.
template <class T, size_t N, class COLLECT>
void fn_v_RunCases(const SRankCase<T> (&cases)[N], COLLECT collect) {
    // Every case gets its own map and array, so nothing carries over. The map must live until the
    // ranking is checked, because out points into it.
    for (const SRankCase<T>& c : cases) {
        SCOPED_TRACE(c.name);
        kfixed_stringmap<T> map;
        fn_v_Fill(map, c.records, c.set);
        kvector<T*> out;
        // A refused field ends the whole table here, since ASSERT returns from this function; a
        // wrong ranking does not.
        ASSERT_TRUE(collect(map, out, c));
        fn_v_ExpectRanking(map, out, c.expected);
    }
}

// ---------------------------------------------------------------- pages

// clang-format off
constexpr auto fn_v_PageHits      = fn_v_SetCounter<CWebFileStatData, SORTFIELD_HITS>;
constexpr auto fn_v_PageVisits    = fn_v_SetCounter<CWebFileStatData, SORTFIELD_VISITS>;
constexpr auto fn_v_PageBandwidth = fn_v_SetCounter<CWebFileStatData, SORTFIELD_BANDWIDTH>;
// The cast keeps values up to 4294967295, which the tables use to show that these fields rank as
// unsigned: 3000000000 read as a signed 32-bit number would be -1294967296 and come last.
void fn_v_PageEntries(CWebFileStatData& p, int64_t a, int64_t)   { p.entries = static_cast<uint32_t>(a); }
void fn_v_PageExits(CWebFileStatData& p, int64_t a, int64_t)     { p.exits = static_cast<uint32_t>(a); }
void fn_v_PageStay(CWebFileStatData& p, int64_t a, int64_t)      { p.pageStay = a; }
void fn_v_PageTimeTaken(CWebFileStatData& p, int64_t a, int64_t) { p.timeTaken = a; }
void fn_v_PagePhraseHits(CWebFileStatData& p, int64_t a, int64_t){ p.phraseHits = static_cast<uint32_t>(a); }
void fn_v_PageBounces(CWebFileStatData& p, int64_t a, int64_t)   { p.bounces = static_cast<uint32_t>(a); }
// Only bit 0 of the flags marks a robot's page in the ranking: a page with flags 2 ranks among the
// robot-free ones, one with 3 does not.
void fn_v_PageHitsFlags(CWebFileStatData& p, int64_t a, int64_t b) {
    p.counters[SORTFIELD_HITS] = a;
    p.fileFlags = static_cast<int32_t>(b);
}
void fn_v_PageBouncesEntries(CWebFileStatData& p, int64_t a, int64_t b) {
    p.bounces = static_cast<uint32_t>(a);
    p.entries = static_cast<uint32_t>(b);
}

// Zero values are left out, but negative ones stay and rank last. In ByRobotFreeThenHits a robot's
// page stays even with zero hits, because its flag alone sets it apart; free0 has neither and
// goes. ByBounceRate compares real quotients: 3/2 comes first, 3000000000/3000000000 ties with
// 1/1, 1/2 ties with 2/4, and 2/5 follows. Pages without entries or without bounces have no place
// there.
const SRankCase<CWebFileStatData> kPageCases[] = {
    {"ByHits", SORTFIELD_HITS, 1, fn_v_PageHits,
     {{"x", 5, 0}, {"zero", 0, 0}, {"z", 9, 0}, {"w", 5, 0}, {"neg", -1, 0}},
     {{"z"}, {"x", "w"}, {"neg"}}},
    {"ByHitsAscending", SORTFIELD_HITS, 0, fn_v_PageHits,
     {{"x", 5, 0}, {"zero", 0, 0}, {"z", 9, 0}, {"w", 5, 0}},
     {{"x", "w"}, {"z"}}},
    {"ByVisits", SORTFIELD_VISITS, 1, fn_v_PageVisits,
     {{"a", 2, 0}, {"b", 0, 0}, {"c", 40, 0}},
     {{"c"}, {"a"}}},
    {"ByBandwidth", SORTFIELD_BANDWIDTH, 1, fn_v_PageBandwidth,
     {{"a", 5000000000, 0}, {"b", 0, 0}, {"c", 40, 0}, {"d", 40, 0}},
     {{"a"}, {"c", "d"}}},
    {"ByEntries unsigned", SORTFIELD_ENTRIES, 1, fn_v_PageEntries,
     {{"big", 3000000000, 0}, {"one", 1, 0}, {"zero", 0, 0}},
     {{"big"}, {"one"}}},
    {"ByExits unsigned", SORTFIELD_EXITS, 1, fn_v_PageExits,
     {{"big", 3000000000, 0}, {"one", 1, 0}, {"two", 2, 0}, {"zero", 0, 0}},
     {{"big"}, {"two"}, {"one"}}},
    {"ByPageStay", SORTFIELD_STAYLENGTH, 1, fn_v_PageStay,
     {{"a", 100, 0}, {"neg", -5, 0}, {"zero", 0, 0}, {"d", 100, 0}},
     {{"a", "d"}, {"neg"}}},
    {"ByTimeTaken", SORTFIELD_TIMETAKEN, 1, fn_v_PageTimeTaken,
     {{"slow", 9000000000, 0}, {"fast", 3, 0}, {"zero", 0, 0}},
     {{"slow"}, {"fast"}}},
    {"ByRobotFreeThenHits", SORTFIELD_NEVERSPIDERED, 1, fn_v_PageHitsFlags,
     {{"free1", 1, 0}, {"robot1000", 1000, 1}, {"robot0", 0, 1}, {"free0", 0, 0},
      {"free5", 5, 0}, {"bit1only7", 7, 2}, {"robot3", 3, 3}},
     {{"bit1only7"}, {"free5"}, {"free1"}, {"robot1000"}, {"robot3"}, {"robot0"}}},
    {"ByPhraseHits unsigned", SORTFIELD_SEARCHED, 1, fn_v_PagePhraseHits,
     {{"big", 3000000000, 0}, {"one", 1, 0}, {"zero", 0, 0}},
     {{"big"}, {"one"}}},
    {"ByBounces unsigned", SORTFIELD_BOUNCES, 1, fn_v_PageBounces,
     {{"big", 3000000000, 0}, {"one", 1, 0}, {"one2", 1, 0}, {"zero", 0, 0}},
     {{"big"}, {"one", "one2"}}},
    {"ByBounceRate", SORTFIELD_BOUNCERATE, 1, fn_v_PageBouncesEntries,
     {{"half", 1, 2}, {"fourTenths", 2, 5}, {"noEntries", 3, 0}, {"noBounces", 0, 4},
      {"half2", 2, 4}, {"bigAll", 3000000000, 3000000000}, {"all", 1, 1}, {"over", 3, 2}},
     {{"over"}, {"bigAll", "all"}, {"half", "half2"}, {"fourTenths"}}},
};
// clang-format on

TEST(RankingTest, PageOrders) {
    // The generic lambda passes the case's field and sort type on, so one table covers both
    // descending and ascending orders.
    fn_v_RunCases(kPageCases, [](auto& map, auto& out, const auto& c) {
        return fn_b_GetSortedWebFileArray(map, out, c.field, c.sortType);
    });
}

TEST(RankingTest, PageFieldsWithoutOrder) {
    kfixed_stringmap<CWebFileStatData> pages;
    pages["a"].counters[SORTFIELD_HITS] = 1;
    pages["a"].counters[SORTFIELD_PAGEVIEWS] = 1;
    // Starts with an element so that the first refusal must also empty the array. The page has
    // hits and pageviews, so an order wrongly accepted would find something to collect.
    kvector<CWebFileStatData*> out{&pages["a"]};
    // Pageviews, last access, per-visit fields and phrases-per-page: no page order.
    for (ERptSortFieldType field : {SORTFIELD_PAGEVIEWS, SORTFIELD_LASTACCESSTIME, SORTFIELD_PAGEVIEWPERVISIT,
                                    SORTFIELD_SPIDERFIRST, SORTFIELD_SEARCHEDPHRASE, ERptSortFieldType(21)}) {
        EXPECT_FALSE(fn_b_GetSortedWebFileArray(pages, out, field, 1)) << field;
        EXPECT_TRUE(out.empty());
    }
    // Only hits rank the other way round.
    EXPECT_FALSE(fn_b_GetSortedWebFileArray(pages, out, SORTFIELD_VISITS, 0));
    // The sort type is checked together with the field: 2 is refused for entries but accepted for
    // hits just below.
    EXPECT_FALSE(fn_b_GetSortedWebFileArray(pages, out, SORTFIELD_ENTRIES, 2));
    EXPECT_TRUE(fn_b_GetSortedWebFileArray(pages, out, SORTFIELD_HITS, 2));
    EXPECT_EQ(out.size(), 1u);
}

TEST(RankingTest, ExtraTestLeavesRecordsOut) {
    kfixed_stringmap<CWebFileStatData> pages;
    // The image's 30 hits lie between the pages' 3 and 300, so without the extra test it would
    // show up in the middle of the ranking.
    pages["page"].counters[SORTFIELD_HITS] = 3;
    pages["page"].fileType = 0;
    pages["image"].counters[SORTFIELD_HITS] = 30;
    pages["image"].fileType = 2;
    pages["page2"].counters[SORTFIELD_HITS] = 300;
    pages["page2"].fileType = 0;
    kvector<CWebFileStatData*> out;
    // The last argument is asked for each page; those it answers false for are not collected,
    // whatever their hits.
    ASSERT_TRUE(fn_b_GetSortedWebFileArray(pages, out, SORTFIELD_HITS, 1,
                                           [](const CWebFileStatData& page) { return page.fileType == 0; }));
    fn_v_ExpectRanking(pages, out, {{"page2"}, {"page"}});
}

// ---------------------------------------------------------------- visitors

// clang-format off
constexpr auto fn_v_HostHits      = fn_v_SetCounter<CClientHostStatData, SORTFIELD_HITS>;
constexpr auto fn_v_HostVisits    = fn_v_SetCounter<CClientHostStatData, SORTFIELD_VISITS>;
constexpr auto fn_v_HostBandwidth = fn_v_SetCounter<CClientHostStatData, SORTFIELD_BANDWIDTH>;
constexpr auto fn_v_HostPageviews = fn_v_SetCounter<CClientHostStatData, SORTFIELD_PAGEVIEWS>;
void fn_v_HostLastAccess(CClientHostStatData& h, int64_t a, int64_t){ h.lastAccess = a; }
void fn_v_HostStay(CClientHostStatData& h, int64_t a, int64_t)      { h.stayLength = a; }
// Sets both parts of the average. The division is whole-numbered, which is why 10/3 ties with 3/1.
void fn_v_HostStayVisits(CClientHostStatData& h, int64_t a, int64_t b) {
    h.stayLength = a;
    h.counters[SORTFIELD_VISITS] = b;
}
// Any nonzero isRobot counts: robot5 carries 2 and still leads the robots. As with pages, robot0
// keeps its place without hits while human0 is left out.
void fn_v_HostHitsRobot(CClientHostStatData& h, int64_t a, int64_t b) {
    h.counters[SORTFIELD_HITS] = a;
    h.isRobot = static_cast<uint8_t>(b);
}

// Visitors have no sort type: 1 throughout.
const SRankCase<CClientHostStatData> kHostCases[] = {
    {"ByHits", SORTFIELD_HITS, 1, fn_v_HostHits,
     {{"a", 3, 0}, {"b", 0, 0}, {"c", 9, 0}, {"d", 3, 0}},
     {{"c"}, {"a", "d"}}},
    {"ByVisits", SORTFIELD_VISITS, 1, fn_v_HostVisits,
     {{"a", 3, 0}, {"b", 0, 0}, {"c", 9, 0}},
     {{"c"}, {"a"}}},
    {"ByBandwidth", SORTFIELD_BANDWIDTH, 1, fn_v_HostBandwidth,
     {{"a", 3, 0}, {"b", 0, 0}, {"c", 9, 0}},
     {{"c"}, {"a"}}},
    {"ByPageviews", SORTFIELD_PAGEVIEWS, 1, fn_v_HostPageviews,
     {{"a", 3, 0}, {"b", 0, 0}, {"c", 9, 0}},
     {{"c"}, {"a"}}},
    {"ByLastAccess", SORTFIELD_LASTACCESSTIME, 1, fn_v_HostLastAccess,
     {{"late", 5000000000, 0}, {"early", 1000, 0}, {"never", 0, 0}, {"neg", -5, 0}},
     {{"late"}, {"early"}, {"neg"}}},
    {"ByStayLength", SORTFIELD_STAYLENGTH, 1, fn_v_HostStay,
     {{"long", 600, 0}, {"short", 6, 0}, {"none", 0, 0}},
     {{"long"}, {"short"}}},
    // 10/3 and 3/1 both give 3; -7/2 and -3/1 both give -3 (truncated toward zero).
    {"ByStayPerVisit", SORTFIELD_STAYLENGTHPERVISIT, 1, fn_v_HostStayVisits,
     {{"tenIn3", 10, 3}, {"threeIn1", 3, 1}, {"noVisits", 1000000, 0}, {"negVisits", 50, -1},
      {"fiftyEach", 100, 2}, {"noStay", 0, 5}, {"negA", -7, 2}, {"negB", -3, 1}},
     {{"fiftyEach"}, {"tenIn3", "threeIn1"}, {"noStay"}, {"negA", "negB"}}},
    {"ByRobotThenHits", SORTFIELD_SPIDERFIRST, 1, fn_v_HostHitsRobot,
     {{"robot1", 1, 1}, {"human1000", 1000, 0}, {"robot0", 0, 1}, {"human0", 0, 0},
      {"robot5", 5, 2}, {"human2", 2, 0}},
     {{"robot5"}, {"robot1"}, {"robot0"}, {"human1000"}, {"human2"}}},
};
// clang-format on

TEST(RankingTest, VisitorOrders) {
    fn_v_RunCases(kHostCases, [](auto& map, auto& out, const auto& c) {
        return fn_b_GetSortedClientHostArray(map, out, c.field);
    });
}

TEST(RankingTest, VisitorFieldsWithoutOrder) {
    kfixed_stringmap<CClientHostStatData> hosts;
    hosts["a"].counters[SORTFIELD_HITS] = 1;
    kvector<CClientHostStatData*> out{&hosts["a"]};
    // Entries, exits, robot-free and bounce rate have an order for pages but not for visitors, so
    // the two collectors cannot share one list of fields.
    for (ERptSortFieldType field : {SORTFIELD_ENTRIES, SORTFIELD_EXITS, SORTFIELD_PAGEVIEWPERVISIT,
                                    SORTFIELD_NEVERSPIDERED, SORTFIELD_BOUNCERATE}) {
        EXPECT_FALSE(fn_b_GetSortedClientHostArray(hosts, out, field)) << field;
        EXPECT_TRUE(out.empty());
    }
}

// Visitors with no visits rank after all others, whatever their stay.
TEST(RankingTest, StayPerVisitPutsVisitorsWithoutVisitsLast) {
    // Calls the comparison directly, because the collector leaves out visitors without visits and
    // could not show where they stand.
    CClientHostStatData some, none, negative;
    some.counters[SORTFIELD_VISITS] = 1;
    some.stayLength = -100;
    none.stayLength = 1000000;
    negative.counters[SORTFIELD_VISITS] = -3;
    negative.stayLength = 5;
    const ByStayPerVisit order;
    // An average of -100 still ranks ahead of no visits at all, although the other's stay is
    // 1000000.
    EXPECT_TRUE(order(&some, &none));
    EXPECT_FALSE(order(&none, &some));
    // Zero and negative visit counts are equivalent: neither comes before the other. Both
    // directions are checked, as the sort needs a consistent order.
    EXPECT_FALSE(order(&none, &negative));
    EXPECT_FALSE(order(&negative, &none));
    EXPECT_TRUE(order(&some, &negative));
}

// ---------------------------------------------------------------- plain maps

template <class T>
class RankingCounterTest : public ::testing::Test {};

using CounterRecordTypes = ::testing::Types<CWebBaseStatData, CUserStatData, CReferrerStatData, CReferrerURLStatData,
                                            CReferrerSiteStatData, CTrackedFilesStatData, CFileReferrerStataData,
                                            CErrorStatData>;
// Runs the test below once for each record type, which proves that all of them work with the same
// counter collector.
TYPED_TEST_SUITE(RankingCounterTest, CounterRecordTypes);

TYPED_TEST(RankingCounterTest, EachCounterRanksGreatestFirst) {
    for (ERptSortFieldType field : {SORTFIELD_HITS, SORTFIELD_VISITS, SORTFIELD_BANDWIDTH, SORTFIELD_PAGEVIEWS}) {
        SCOPED_TRACE(field);
        kfixed_stringmap<TypeParam> map;
        // The other counters rank the other way, so a wrong counter shows.
        const std::vector<SRecord> records = {
            {"p", 7, 1}, {"q", 0, 50}, {"r", 3000000000, 0}, {"s", -2, 90}, {"t", 7, 2}};
        for (const SRecord& r : records) {
            TypeParam& record = map[r.key];
            for (int i = 0; i < 4; ++i) record.counters[i] = r.b;
            // Must come after the loop, which may have written b into this same counter. By b the
            // order would be s, q, t, p, r, so reading a neighbouring counter cannot pass by
            // chance.
            record.counters[field] = r.a;
        }
        kvector<TypeParam*> out;
        ASSERT_TRUE(fn_b_GetSortedCounterArray(map, out, field));
        // q is missing because its ranked counter is 0, even though its other counters hold 50.
        fn_v_ExpectRanking(map, out, {{"r"}, {"p", "t"}, {"s"}});
    }
    kfixed_stringmap<TypeParam> map;
    map["a"].counters[SORTFIELD_HITS] = 1;
    kvector<TypeParam*> out;
    // Entries is not one of the counters, so the collector refuses it rather than ranking by
    // something else.
    EXPECT_FALSE(fn_b_GetSortedCounterArray(map, out, SORTFIELD_ENTRIES));
    EXPECT_TRUE(out.empty());
}

TEST(RankingTest, EmptyMapGivesEmptyArrayAndKeepsCapacity) {
    kfixed_stringmap<CWebBaseStatData> map;
    CWebBaseStatData stale;
    // A hundred stale pointers show that the old content is dropped while the buffer is kept, so a
    // caller can reuse one array for many rankings without allocating again.
    kvector<CWebBaseStatData*> out(100, &stale);
    const size_t capacity = out.capacity();
    fn_v_GetSortedRecordArray(map, out, ByHits());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(out.capacity(), capacity);

    // All keys zero: nothing collected either.
    map["a"].counters[SORTFIELD_VISITS] = 4;
    map["b"].counters[SORTFIELD_VISITS] = 4;
    // Both records have visits, but only the value the order looks at decides whether a record is
    // collected.
    fn_v_GetSortedRecordArray(map, out, ByHits());
    EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------- sort items

TEST(RankingTest, StatItemArrayRanksByFieldAndSkipsRecordsWithoutVisits) {
    using Map = kfixed_stringmap<CWebBaseStatData>;
    Map map;
    // Fills all four counters, so each case can rank the same records differently. The two records
    // without positive visits have 1000 elsewhere and would lead by hits if they were not skipped.
    auto set = [&map](const char* key, int64_t hits, int64_t visits, int64_t bandwidth, int64_t pageviews) {
        CWebBaseStatData& r = map[key];
        r.counters[SORTFIELD_HITS] = hits;
        r.counters[SORTFIELD_VISITS] = visits;
        r.counters[SORTFIELD_BANDWIDTH] = bandwidth;
        r.counters[SORTFIELD_PAGEVIEWS] = pageviews;
    };
    set("noVisits", 1000, 0, 1000, 1000);
    set("negVisits", 1000, -1, 1000, 1000);
    set("b", 50, 3, 10, 1);
    set("c", 5, 1, 5000, 9);
    set("d", 1, 7, 100, 2);

    struct SFieldCase {
        ERptSortFieldType field;
        Groups expected;
    };
    // Every field but hits and bandwidth ranks by visits, pageviews included.
    const SFieldCase cases[] = {
        {SORTFIELD_HITS, {{"b"}, {"c"}, {"d"}}},      {SORTFIELD_VISITS, {{"d"}, {"b"}, {"c"}}},
        {SORTFIELD_BANDWIDTH, {{"c"}, {"d"}, {"b"}}}, {SORTFIELD_PAGEVIEWS, {{"d"}, {"b"}, {"c"}}},
        {SORTFIELD_BOUNCERATE, {{"d"}, {"b"}, {"c"}}},
    };
    // Shared by all cases on purpose: each call has to replace the earlier items, or the group
    // check would report too many records.
    kvector<CStatSortItem> items;
    for (const SFieldCase& c : cases) {
        SCOPED_TRACE(c.field);
        fn_v_GetSortedStatItemArray(map, items, c.field);
        std::vector<std::string> ranked;
        for (const CStatSortItem& item : items) {
            // The item leads back to its map entry, which is how the key is recovered. The
            // template argument has to be the type of the map the item came from.
            Map::CAssoc* entry = item.mfn_p_GetEntry<Map>();
            EXPECT_EQ(item.record, &entry->value);
            ranked.emplace_back(entry->key.mfn_s_View());
        }
        fn_v_ExpectGroups(ranked, c.expected);
    }
}

TEST(RankingTest, CounterOrdersRankItemsOfAVector) {
    kvector<CWebBaseStatData> records(4);
    records[0].counters[SORTFIELD_PAGEVIEWS] = 5;
    records[1].counters[SORTFIELD_PAGEVIEWS] = 50;
    records[2].counters[SORTFIELD_PAGEVIEWS] = -1;
    records[3].counters[SORTFIELD_PAGEVIEWS] = 6;
    kvector<CStatSortItem> items;
    // For records in a vector the item carries an index instead of a map entry. The items also
    // point at the records, so the vector must not grow while they are in use.
    for (size_t i = 0; i < records.size(); ++i) items.push_back(CStatSortItem::mfn_x_FromIndex(&records[i], i));
    // The same order objects work on sort items and on record pointers. A plain sort leaves
    // nothing out, so the record with -1 pageviews stays and comes last: 50, 6, 5, -1.
    std::sort(items.begin(), items.end(), ByPageviews());
    std::vector<size_t> order;
    for (const CStatSortItem& item : items) order.push_back(item.mfn_i_GetIndex());
    EXPECT_EQ(order, (std::vector<size_t>{1, 3, 0, 2}));
}

TEST(RankingTest, PathHitsCompareUnsigned) {
    CWebVisitPathItem big, one, none;
    // Above the signed 32-bit range: a signed comparison would put this item behind the one with
    // no hits.
    big.hits = 3000000000u;
    one.hits = 1;
    kvector<CWebVisitPathItem*> items{&none, &one, &big};
    std::sort(items.begin(), items.end(), ByPathHits());
    EXPECT_EQ(items, (kvector<CWebVisitPathItem*>{&big, &one, &none}));
}

// Keyed orders sort (key, record) pairs: the permutation must be the one
// std::sort gives on the records themselves, ties included.
TEST(RankingTest, KeyedSortKeepsThePermutationOfTheRecordSort) {
    // Small remainders give many ties among 700 records, for example only five different hit
    // counts. Visits run from -1 to 2, so the stay per visit meets visitors without visits too.
    std::vector<CClientHostStatData> hosts(700);
    for (size_t i = 0; i < hosts.size(); ++i) {
        CClientHostStatData& host = hosts[i];
        host.counters[SORTFIELD_HITS] = static_cast<int64_t>(i * 7 % 5);
        host.counters[SORTFIELD_VISITS] = static_cast<int64_t>(i * 3 % 4) - 1;
        host.stayLength = static_cast<int64_t>(i * 11 % 9);
        host.lastAccess = static_cast<int64_t>(i % 6);
        host.isRobot = i % 7 == 0;
    }
    kvector<CClientHostStatData*> input;
    for (CClientHostStatData& host : hosts) input.push_back(&host);
    // std::sort does not keep ties in input order; where they land depends on the input sequence
    // and the outcome of each comparison. Both sorts therefore start from copies of the same
    // array, and a key that compares differently from its record would show up as another
    // permutation.
    const auto expectSame = [&input](auto order, const char* name) {
        kvector<CClientHostStatData*> plain = input;
        std::sort(plain.begin(), plain.end(), order);
        kvector<CClientHostStatData*> keyed = input;
        fn_v_SortRecords(keyed, order);
        EXPECT_EQ(keyed, plain) << name;
    };
    expectSame(ByHits(), "hits");
    expectSame(ByVisits(), "visits");
    expectSame(ByLastAccess(), "last access");
    expectSame(ByStayLength(), "stay");
    expectSame(ByStayPerVisit(), "stay per visit");
    expectSame(ByRobotThenHits(), "robot then hits");
}

// With topCount the array is sorted only when it holds more records: the
// first topCount are then the same records as with a full ranking.
TEST(RankingTest, TopCountSortsOnlyWhenSomeRecordsAreLeftOut) {
    kfixed_stringmap<CClientHostStatData> map;
    for (int i = 0; i < 40; ++i) map["h" + std::to_string(i)].counters[SORTFIELD_HITS] = i % 3;  // 13 zero
    kvector<CClientHostStatData*> full;
    ASSERT_TRUE(fn_b_GetSortedClientHostArray(map, full, SORTFIELD_HITS));
    // i % 3 is 0 for 14 of the 40 visitors (0, 3, up to 39), which leaves 26 with hits.
    ASSERT_EQ(full.size(), 26u);
    // Neither limit leaves a record out, so no order is promised. Both arrays are sorted by
    // address to compare only which records they hold.
    for (uint64_t top : {uint64_t{26}, uint64_t{100}}) {
        kvector<CClientHostStatData*> kept;
        ASSERT_TRUE(fn_b_GetSortedClientHostArray(map, kept, SORTFIELD_HITS, top));
        std::vector<CClientHostStatData*> a(kept.begin(), kept.end()), b(full.begin(), full.end());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << top;
    }
    kvector<CClientHostStatData*> ranked;
    // A limit of 25 is one less than the 26 collected, which brings the sort back. The array is
    // not cut: all 26 records are still there, and the caller takes the first 25.
    ASSERT_TRUE(fn_b_GetSortedClientHostArray(map, ranked, SORTFIELD_HITS, 25));
    EXPECT_EQ(ranked, full);
}

// The bounded selection: the first N of the order, records level with each
// other in the order they were offered, records without a value refused.
struct STopCase {
    const char* name;
    std::vector<int64_t> hits;     // offered in this order, record i = "r<i>"
    // Upper bound, not a promise: fewer records come out when fewer have a value, and 0 gives
    // none.
    uint64_t top;
    std::vector<size_t> expected;  // record indexes, first first
};

TEST(RankingTest, TopRankingTakesTheFirstRecordsTiesInOfferOrder) {
    // clang-format off
    const STopCase cases[] = {
        {"fewer than top",      {3, 1, 2},             5, {0, 2, 1}},
        {"cut inside a tie",    {1, 2, 1, 2, 1, 2, 1}, 4, {1, 3, 5, 0}},
        {"zero refused",        {0, 4, 0, 4},          3, {1, 3}},
        {"top 0",               {5, 6},                0, {}},
        {"late better enters",  {1, 1, 1, 9, 1, 8},    2, {3, 5}},
    };
    // clang-format on
    for (const STopCase& c : cases) {
        // Sized once before any offer, because the ranking holds pointers to the pages and the
        // index is later worked out from their addresses.
        std::vector<CWebFileStatData> pages(c.hits.size());
        CTopRanking<ByHits, CWebFileStatData> top(c.top);
        size_t refused = 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            // The value has to be set before the offer, which judges the record as it stands.
            pages[i].counters[SORTFIELD_HITS] = c.hits[i];
            // A false result means the record has no value, not that it missed the cut: with top 0
            // both records are accepted and none is put out.
            if (!top.mfn_b_Offer(&pages[i])) ++refused;
        }
        kvector<CWebFileStatData*> out;
        top.mfn_v_Emit(out);
        std::vector<size_t> got;
        // Subtracting the vector's start turns the pointer into the offer index. Hits 1, 2, 1, 2,
        // 1, 2, 1 with top 4 give 1, 3, 5 and then 0, the earliest of the tied ones.
        for (CWebFileStatData* page : out) got.push_back(static_cast<size_t>(page - pages.data()));
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(refused, static_cast<size_t>(std::count(c.hits.begin(), c.hits.end(), 0))) << c.name;
    }
}

// Against the full ranking on a larger table with many ties: the same
// records, and the same as a stable sort of the offers.
TEST(RankingTest, TopRankingEqualsTheHeadOfAStableSort) {
    std::vector<CWebFileStatData> pages(500);
    for (size_t i = 0; i < pages.size(); ++i) {
        // The multipliers share no factor with 13 or 37, so the values run through all remainders:
        // 39 pages have zero hits and 14 a zero stay. Each hit count appears 38 or 39 times, so a
        // cut at 20 falls inside a tie.
        pages[i].counters[SORTFIELD_HITS] = static_cast<int64_t>((i * 7919) % 13);
        pages[i].pageStay = static_cast<int64_t>((i * 104729) % 37);
    }
    const auto check = [&pages](auto order, uint64_t n) {
        std::vector<CWebFileStatData*> all;
        CTopRanking<decltype(order), CWebFileStatData> top(n, order);
        const CWebFileStatData empty;
        for (CWebFileStatData& page : pages) {
            // A record has no value when the order cannot tell it from a default one. Both
            // directions are needed, since a negative value ranks behind the empty record and is
            // still accepted.
            const bool ranked = order(&page, &empty) || order(&empty, &page);
            EXPECT_EQ(top.mfn_b_Offer(&page), ranked);
            if (ranked) all.push_back(&page);
        }
        std::stable_sort(all.begin(), all.end(), order);
        // The minimum keeps resize from growing the list with null pointers when n is larger than
        // the number of ranked pages.
        all.resize(std::min<size_t>(all.size(), n));
        kvector<CWebFileStatData*> out;
        top.mfn_v_Emit(out);
        EXPECT_EQ(std::vector<CWebFileStatData*>(out.begin(), out.end()), all) << n;
    };
    // 1 and 20 really cut the list; 499 and 1000 exceed the 461 pages with hits and the 486 with a
    // stay, so everything accepted must come out in full order.
    for (uint64_t n : {uint64_t{1}, uint64_t{20}, uint64_t{499}, uint64_t{1000}}) {
        check(ByHits(), n);
        check(ByPageStay(), n);
    }
}

}  // namespace
