// Copyright (c) Kurmo Rivex developers.
#include "report/SortedView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "statdb/NestedStatData.h"
#include "statdb/ReferrerStatData.h"

namespace {

using Keys = std::vector<std::string>;
// Expected view: groups in order; inside a group (a tie) any order.
using Groups = std::vector<Keys>;

// These tests check the sorted views that reports use to list statistics: which records a view
// contains, and in what order. A test fills a map or vector so that the leader of an order is
// known, calls a view function and compares the result. fn_v_KeysOf turns a map view into its
// keys, and fn_v_ExpectGroups compares them while leaving the order of ties open. Where ties
// matter, fn_v_ExpectStableLeadingRows compares with a std::stable_sort of the same entries. Views
// of vectors give indexes instead of entry pointers.
template <class T>
Keys fn_v_KeysOf(const CStatEntryArray<T>& view) {
    Keys keys;
    for (const CStatEntry<T>* entry : view) keys.emplace_back(entry->key.mfn_s_View());
    return keys;
}

// Takes as many keys from the view as the group has, sorts both sides and compares them, then
// moves on to the next rank. With the groups {a, d} and {b}, both "a d b" and "d a b" pass, but "a
// b d" does not.
void fn_v_ExpectGroups(const Keys& got, const Groups& groups) {
    size_t pos = 0;
    for (const Keys& group : groups) {
        // Guards the slice below against running past the end. The assertion leaves this helper
        // only; the calling test goes on.
        ASSERT_LE(pos + group.size(), got.size()) << "fewer entries than expected";
        Keys part(got.begin() + static_cast<ptrdiff_t>(pos), got.begin() + static_cast<ptrdiff_t>(pos + group.size()));
        Keys want = group;
        std::sort(part.begin(), part.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(part, want) << "at rank " << pos;
        pos += group.size();
    }
    // Without this, surplus entries after the last group would go unnoticed.
    EXPECT_EQ(pos, got.size()) << "more entries than expected";
}

// hits, visits, bandwidth, page views.
void fn_v_SetCounters(CWebBaseStatData& record, int64_t hits, int64_t visits, int64_t bandwidth, int64_t pageviews) {
    // The values replace what was there, so a second call for the same record does not add up.
    record.counters[SORTFIELD_HITS] = hits;
    record.counters[SORTFIELD_VISITS] = visits;
    record.counters[SORTFIELD_BANDWIDTH] = bandwidth;
    record.counters[SORTFIELD_PAGEVIEWS] = pageviews;
}

// Runs the four counter views over one map. Records with 0 in the chosen counter are left out, so
// "b" is missing from the page views and "a" from the bandwidth, while the -1 of "d" counts as a
// value and is listed.
TEST(SortedViewTest, CounterViewsOfMaps) {
    kfixed_stringmap<CReferrerStatData> map;
    fn_v_SetCounters(map["a"], 5, 1, 0, 3);
    fn_v_SetCounters(map["b"], 2, 4, 10, 0);
    fn_v_SetCounters(map["c"], 0, 0, 0, 0);  // in no view
    fn_v_SetCounters(map["d"], 5, 4, -1, 3);
    using View = std::function<void(kfixed_stringmap<CReferrerStatData>&, CStatEntryArray<CReferrerStatData>&)>;
    const struct {
        const char* name;
        View view;
        Groups expected;
    } cases[] = {
        {"hits", [](auto& m, auto& o) { fn_v_GetSortedItemArrayByHits(m, o); }, {{"a", "d"}, {"b"}}},
        {"visits", [](auto& m, auto& o) { fn_v_GetSortedItemArrayByVisits(m, o); }, {{"b", "d"}, {"a"}}},
        // Signed: a negative value is listed after the positive ones.
        {"bandwidth", [](auto& m, auto& o) { fn_v_GetSortedItemArrayByBandwidth(m, o); }, {{"b"}, {"d"}}},
        {"pageviews", [](auto& m, auto& o) { fn_v_GetSortedItemArrayByPageviews(m, o); }, {{"a", "d"}}},
    };
    CStatEntryArray<CReferrerStatData> out;
    for (const auto& c : cases) {
        // A view that only appended would keep this null pointer in front, and fn_v_KeysOf would
        // follow it.
        out.push_back(nullptr);  // emptied first
        c.view(map, out);
        SCOPED_TRACE(c.name);
        fn_v_ExpectGroups(fn_v_KeysOf<CReferrerStatData>(out), c.expected);
    }
    // Entries point into the map: key and record.
    fn_v_GetSortedItemArrayByBandwidth(map, out);
    ASSERT_EQ(out.size(), 2u);
    // Compares addresses: the view must refer to the record in the map, not to a copy. It follows
    // that the map has to outlive the view.
    EXPECT_EQ(&out[0]->value, &map["b"]);

    kfixed_stringmap<CReferrerStatData> empty;
    // out still holds the two entries of the last view, so this also shows that an empty map
    // clears it.
    fn_v_GetSortedItemArrayByHits(empty, out);
    EXPECT_TRUE(out.empty());
}

// Robots form the first block whatever their hits, so "spider0" with none stands above "host100".
// Inside either block the hits decide: 7 before 0, then 100 before 3. There are no ties, so the
// exact order is compared.
TEST(SortedViewTest, SpidersFirst) {
    kfixed_stringmap<CClientHostStatData> map;
    map["spider0"].isRobot = 1;  // no hits, still listed
    map["spider7"].isRobot = 1;
    map["spider7"].counters[SORTFIELD_HITS] = 7;
    map["host100"].counters[SORTFIELD_HITS] = 100;
    map["host3"].counters[SORTFIELD_HITS] = 3;
    map["idle"].counters[SORTFIELD_VISITS] = 2;  // no hits, no spider: left out
    CStatEntryArray<CClientHostStatData> out;
    fn_v_GetSortedItemArrayBySortField15(map, out);
    EXPECT_EQ(fn_v_KeysOf<CClientHostStatData>(out), (Keys{"spider7", "spider0", "host100", "host3"}));
}

// Pages without the robot flag come first, sorted by hits. Pages with it form one tied block at
// the end, where hits play no part: "robot50" and "robot0" may come in either order.
TEST(SortedViewTest, PagesNotAccessedBySpidersFirst) {
    kfixed_stringmap<CWebFileStatData> map;
    map["free9"].counters[SORTFIELD_HITS] = 9;
    map["free2"].counters[SORTFIELD_HITS] = 2;
    map["free0"].counters[SORTFIELD_VISITS] = 1;  // no hits: left out
    map["robot50"].counters[SORTFIELD_HITS] = 50;
    map["robot50"].fileFlags = kFileFlagRobot;
    map["robot0"].fileFlags = kFileFlagRobot;  // kept although without hits
    CStatEntryArray<CWebFileStatData> out;
    fn_v_GetSortedItemArrayBySortField16(map, kAnyFileType, out);
    fn_v_ExpectGroups(fn_v_KeysOf<CWebFileStatData>(out), {{"free9"}, {"free2"}, {"robot50", "robot0"}});
}

// The rate is bounces divided by entries: 1/1 = 1, 3/4 = 0.75, and 2/4 and 1/2 tie at 0.5. A page
// without entries has no rate and is left out despite its 5 bounces; a rate of 0 is left out as
// well.
TEST(SortedViewTest, BounceRate) {
    kfixed_stringmap<CWebFileStatData> map;
    const struct {
        const char* key;
        uint32_t bounces;
        uint32_t entries;
    } pages[] = {{"one_of_one", 1, 1}, {"three_of_four", 3, 4}, {"no_entries", 5, 0},
                 {"no_bounces", 0, 9}, {"half", 2, 4},          {"half_too", 1, 2}};
    for (const auto& p : pages) {
        map[p.key].bounces = p.bounces;
        map[p.key].entries = p.entries;
    }
    CStatEntryArray<CWebFileStatData> out;
    fn_v_GetSortedItemArrayBySortField20(map, kAnyFileType, out);
    fn_v_ExpectGroups(fn_v_KeysOf<CWebFileStatData>(out), {{"one_of_one"}, {"three_of_four"}, {"half", "half_too"}});
}

// The filter and the rule about hits both apply: "image0" has the type asked for but no hits, so
// it is missing from the view of type 2.
TEST(SortedViewTest, FileTypeFilter) {
    kfixed_stringmap<CWebFileStatData> map;
    const struct {
        const char* key;
        int32_t fileType;
        int64_t hits;
    } pages[] = {{"page", 0, 5}, {"image", 2, 9}, {"image0", 2, 0}, {"other", -1, 1}, {"new", -2, 3}};
    for (const auto& p : pages) {
        map[p.key].fileType = p.fileType;
        map[p.key].counters[SORTFIELD_HITS] = p.hits;
    }
    CStatEntryArray<CWebFileStatData> out;
    fn_v_GetSortedItemArrayByHits(map, kAnyFileType, out);
    EXPECT_EQ(fn_v_KeysOf<CWebFileStatData>(out), (Keys{"image", "page", "new", "other"}));
    fn_v_GetSortedItemArrayByHits(map, 2, out);
    EXPECT_EQ(fn_v_KeysOf<CWebFileStatData>(out), (Keys{"image"}));
    fn_v_GetSortedItemArrayByHits(map, 0, out);
    EXPECT_EQ(fn_v_KeysOf<CWebFileStatData>(out), (Keys{"page"}));
    // -1 is a file type like the others here, not a wildcard: it selects "other" alone, and
    // kAnyFileType is a different value.
    fn_v_GetSortedItemArrayByHits(map, -1, out);
    EXPECT_EQ(fn_v_KeysOf<CWebFileStatData>(out), (Keys{"other"}));
    fn_v_GetSortedItemArrayByHits(map, 7, out);
    EXPECT_TRUE(out.empty());
}

// Every sort field of the page views: one page leads each field's view
// (every page has 1 in every field, the leader 10 or more in its own).
TEST(SortedViewTest, EveryOrderOfThePageViews) {
    kfixed_stringmap<CWebFileStatData> map;
    const char* keys[] = {"hits",    "visits",   "bandwidth", "entries",  "exits",     "stay",
                          "taken",   "searched", "bounces",   "bouncerate", "neverspidered"};
    for (const char* key : keys) {
        CWebFileStatData& page = map[key];
        // The common base: 1 in all fields but the entries, which are 2 so that the bounce rate is
        // 1/2. As no field is 0, all pages appear in all views.
        fn_v_SetCounters(page, 1, 1, 1, 1);
        page.entries = page.exits = page.bounces = page.phraseHits = 1;
        page.entries = 2;
        page.pageStay = page.timeTaken = 1;
        page.fileType = 0;
    }
    map["hits"].counters[SORTFIELD_HITS] = 100;
    // The flag puts the page with the most hits into the last block of the never-spidered order,
    // so "neverspidered" can lead there with 50 while "hits" still leads by hits with 100.
    map["hits"].fileFlags = kFileFlagRobot;
    map["neverspidered"].counters[SORTFIELD_HITS] = 50;
    map["visits"].counters[SORTFIELD_VISITS] = 10;
    map["bandwidth"].counters[SORTFIELD_BANDWIDTH] = 10;
    // Must stay above the 20 entries that "bounces" gets below, or that page would lead this
    // order.
    map["entries"].entries = 30;
    map["exits"].exits = 10;
    map["stay"].pageStay = 10;
    map["taken"].timeTaken = 10;
    map["searched"].phraseHits = 10;
    map["bounces"].bounces = 10;
    map["bounces"].entries = 20;  // rate 0.5, as the others
    // A rate of 5/1 = 5 leads the bounce rate, while 5 bounces stay below the 10 of "bounces", so
    // the two orders have different leaders.
    map["bouncerate"].bounces = 5;
    map["bouncerate"].entries = 1;
    const std::pair<ERptSortFieldType, const char*> cases[] = {
        {SORTFIELD_HITS, "hits"},         {SORTFIELD_VISITS, "visits"},
        {SORTFIELD_BANDWIDTH, "bandwidth"}, {SORTFIELD_ENTRIES, "entries"},
        {SORTFIELD_EXITS, "exits"},       {SORTFIELD_STAYLENGTH, "stay"},
        {SORTFIELD_TIMETAKEN, "taken"},   {SORTFIELD_NEVERSPIDERED, "neverspidered"},
        {SORTFIELD_SEARCHED, "searched"}, {SORTFIELD_BOUNCES, "bounces"},
        {SORTFIELD_BOUNCERATE, "bouncerate"}, {SORTFIELD_PAGEVIEWS, "visits"},  // any other field: visits
        {SORTFIELD_LASTACCESSTIME, "visits"},
    };
    CStatEntryArray<CWebFileStatData> out;
    for (const auto& [field, leader] : cases) {
        // All pages have file type 0, so this filter keeps the full set and the size must equal
        // the number of keys.
        fn_v_GetSortedItemArrayBySortField(map, 0, field, out);
        ASSERT_EQ(out.size(), std::size(keys)) << field;
        EXPECT_EQ(out[0]->key.mfn_s_View(), leader) << field;
        fn_v_GetSortedItemArrayBySortField(map, 3, field, out);
        EXPECT_TRUE(out.empty()) << field;  // no page of file type 3
    }
}

// The first rows of a long map full of ties, for an order and a file type:
// the first rows of a stable sort of the map's iteration order, whatever
// the row count (ties keep that order).
template <class ORDER>
void fn_v_ExpectStableLeadingRows(kfixed_stringmap<CWebFileStatData>& map, int32_t fileType) {
    const ORDER order;
    // A default record serves as the zero point. A page is expected in the view if the order ranks
    // it before or after this record. By hits, 5 differs from 0 and is listed, while 0 ties and is
    // not; a robot page without hits still differs in the never-spidered order.
    const CWebFileStatData empty;
    CStatEntryArray<CWebFileStatData> expected;
    // Collected in the map's own iteration order, which the stable sort then keeps among ties.
    map.mfn_v_ForEachAssoc([&](CStatEntry<CWebFileStatData>* entry) {
        const CWebFileStatData* page = &entry->value;
        if (CFileTypeFilter{fileType}(*page) && (order(page, &empty) || order(&empty, page)))
            expected.push_back(entry);
    });
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto* a, const auto* b) { return order(&a->value, &b->value); });
    // Makes sure the list is long enough for the row counts below to be really different cases.
    ASSERT_GT(expected.size(), 20u) << typeid(ORDER).name();
    const int32_t count = static_cast<int32_t>(expected.size());
    CStatEntryArray<CWebFileStatData> view;
    // The counts cover none, one, a few, and both sides of the full size. A request for count + 1
    // rows must give count rows, not fail or pad the view.
    for (const int32_t rows : {0, 1, 7, count - 1, count, count + 1, kAllEntries}) {
        // The same view is reused, so a shorter result must also replace the longer one left by
        // the previous order of calls.
        fn_v_GetSortedEntryArray(map, view, order, CFileTypeFilter{fileType}, rows);
        const auto want = static_cast<size_t>(std::clamp(rows, 0, count));
        ASSERT_EQ(view.size(), want) << typeid(ORDER).name() << " rows " << rows;
        // Compares entry pointers one by one, so a swap between two tied pages fails, unlike in
        // fn_v_ExpectGroups.
        EXPECT_TRUE(std::equal(view.begin(), view.end(), expected.begin()))
            << typeid(ORDER).name() << " rows " << rows;
    }
}

TEST(SortedViewTest, LeadingRowsAreThoseOfAStableSortOfTheMap) {
    kfixed_stringmap<CWebFileStatData> map;
    // Remainders give few values for many pages: i % 7 spreads 500 pages over seven hit counts,
    // about 71 pages each, and those with 0 drop out of the view by hits.
    for (int i = 0; i < 500; ++i) {
        CWebFileStatData& page = map["/p" + std::to_string(i)];
        // Few distinct values, so that most rows tie; some rows have none.
        fn_v_SetCounters(page, i % 7, i % 3, (i * 37) % 11, i % 5);
        page.entries = i % 4;
        page.exits = i % 6;
        // Bounces equal the entries or are 0, so the rate is either 1 or none and all listed pages
        // tie.
        page.bounces = i % 3 == 0 ? page.entries : 0;
        page.pageStay = (i * 13) % 9;
        page.timeTaken = i % 2;
        page.phraseHits = i % 4 == 0 ? 2 : 0;
        // Every tenth page gets type 1, so the run for type 0 has 50 pages fewer to choose from
        // and really uses the filter.
        page.fileType = i % 10 == 0 ? 1 : 0;
        if (i % 9 == 0) page.fileFlags = kFileFlagRobot;
    }
    // Each order is tried without a filter and with one, because leaving pages out must not
    // disturb the order of ties either.
    for (const int32_t fileType : {kAnyFileType, 0}) {
        fn_v_ExpectStableLeadingRows<ByHits>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByVisits>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByBandwidth>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByEntries>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByExits>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByPageStay>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByTimeTaken>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByRobotFreeThenHits>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByPhraseHits>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByBounces>(map, fileType);
        fn_v_ExpectStableLeadingRows<ByBounceRate>(map, fileType);
    }
}

// The visitor counterpart of the page test: all hosts start with the same values, then each gets
// ahead in one respect. The view must list all six and put the right one on top.
TEST(SortedViewTest, EveryOrderOfTheVisitorViews) {
    kfixed_stringmap<CClientHostStatData> map;
    const char* keys[] = {"hits", "visits", "bandwidth", "last", "stay", "spider"};
    for (const char* key : keys) {
        CClientHostStatData& host = map[key];
        fn_v_SetCounters(host, 1, 1, 1, 1);
        host.lastAccess = 1000;
        host.stayLength = 1;
    }
    map["hits"].counters[SORTFIELD_HITS] = 10;
    map["visits"].counters[SORTFIELD_VISITS] = 10;
    map["bandwidth"].counters[SORTFIELD_BANDWIDTH] = 10;
    // A later time ranks higher: 2000 comes before the 1000 of the others.
    map["last"].lastAccess = 2000;  // the most recent
    map["stay"].stayLength = 10;
    // The flag alone puts this host on top of the spiders-first order; its single hit is less than
    // the 10 of "hits".
    map["spider"].isRobot = 1;
    const std::pair<ERptSortFieldType, const char*> cases[] = {
        {SORTFIELD_HITS, "hits"}, {SORTFIELD_VISITS, "visits"},         {SORTFIELD_BANDWIDTH, "bandwidth"},
        {SORTFIELD_LASTACCESSTIME, "last"}, {SORTFIELD_STAYLENGTH, "stay"}, {SORTFIELD_SPIDERFIRST, "spider"},
        {SORTFIELD_ENTRIES, "visits"},  // any other field: visits
    };
    CStatEntryArray<CClientHostStatData> out;
    for (const auto& [field, leader] : cases) {
        fn_v_GetSortedItemArrayBySortField(map, field, out);
        ASSERT_EQ(out.size(), std::size(keys)) << field;
        EXPECT_EQ(out[0]->key.mfn_s_View(), leader) << field;
    }
}

// Checks that maps and vectors treat a sort field alike. The map and the region vector are filled
// with the same four patterns, so region 1 corresponds to "hits", region 2 to "visits" and so on,
// and one table can hold both expected leaders.
TEST(SortedViewTest, CounterRecordsBySortField) {
    kfixed_stringmap<CErrorStatData> map;
    fn_v_SetCounters(map["hits"], 9, 1, 1, 1);
    fn_v_SetCounters(map["visits"], 1, 9, 1, 1);
    fn_v_SetCounters(map["bandwidth"], 1, 1, 9, 1);
    fn_v_SetCounters(map["pageviews"], 1, 1, 1, 9);
    // Five elements for four patterns: element 0 stays empty to show that index 0 does not slip
    // into the result.
    kvector<CRegionData> regions(5);
    fn_v_SetCounters(regions[1], 9, 1, 1, 1);
    fn_v_SetCounters(regions[2], 1, 9, 1, 1);
    fn_v_SetCounters(regions[3], 1, 1, 9, 1);
    fn_v_SetCounters(regions[4], 1, 1, 1, 9);  // region 0 has nothing: absent
    const struct {
        ERptSortFieldType field;
        const char* leader;
        int32_t region;
    } cases[] = {{SORTFIELD_HITS, "hits", 1},
                 {SORTFIELD_VISITS, "visits", 2},
                 {SORTFIELD_BANDWIDTH, "bandwidth", 3},
                 {SORTFIELD_PAGEVIEWS, "pageviews", 4},
                 {SORTFIELD_BOUNCES, "visits", 2}};  // any other field: visits
    CStatEntryArray<CErrorStatData> out;
    kvector<int32_t> indexes;
    for (const auto& c : cases) {
        fn_v_GetSortedItemArrayBySortField(map, c.field, out);
        ASSERT_EQ(out.size(), 4u) << c.field;
        EXPECT_EQ(out[0]->key.mfn_s_View(), c.leader) << c.field;
        // The vector view gives positions in regions, so the leader is compared as a number.
        fn_v_GetSortedVectorItemArrayBySortField(regions, c.field, indexes);
        ASSERT_EQ(indexes.size(), 4u) << c.field;
        EXPECT_EQ(indexes[0], c.region) << c.field;
        // Four indexes alone would not prove that the empty region is the one left out.
        EXPECT_EQ(std::count(indexes.begin(), indexes.end(), 0), 0) << c.field;
    }
}

TEST(SortedViewTest, VectorViewReturnsIndexes) {
    kvector<CSearchEngineStatData> engines(6);
    engines[1].counters[SORTFIELD_HITS] = 4;
    engines[3].counters[SORTFIELD_HITS] = 9;
    engines[4].counters[SORTFIELD_HITS] = 4;
    engines[5].counters[SORTFIELD_VISITS] = 2;  // no hits
    // The old content must be gone afterwards, or the size below would be 4.
    kvector<int32_t> out = {42};
    fn_v_GetSortedVectorItemArrayByHits(engines, out);
    // Engines 1, 3 and 4 have hits. Engine 3 leads with 9; 1 and 4 tie at 4 and are sorted before
    // the comparison.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 3);
    std::vector<int32_t> tied(out.begin() + 1, out.end());  // equal hits: any order
    std::sort(tied.begin(), tied.end());
    EXPECT_EQ(tied, (std::vector<int32_t>{1, 4}));
}

// An advertisement has two records: the hits of first count as views, those of second as clicks.
// Unlike the other vector views, this one keeps elements with 0, so the size is 4 in both orders.
TEST(SortedViewTest, AdvertisementsAreAllListed) {
    kvector<CAdvertStatData> adverts(4);
    adverts[0].first.counters[SORTFIELD_HITS] = 0;  // never viewed or clicked
    adverts[1].first.counters[SORTFIELD_HITS] = 7;
    adverts[1].second.counters[SORTFIELD_HITS] = 1;
    adverts[2].first.counters[SORTFIELD_HITS] = 3;
    adverts[2].second.counters[SORTFIELD_HITS] = 5;
    adverts[3].first.counters[SORTFIELD_VISITS] = 9;  // visits are no views
    kvector<int32_t> out;
    fn_v_GetSortedAdvertItemArrayBySortField(adverts, SORTFIELD_ADVERTVIEW, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    // Advertisements 0 and 3 both have no views, so their order is open; smallest and largest
    // index together show that exactly these two fill the last places.
    EXPECT_EQ(std::min(out[2], out[3]), 0);
    EXPECT_EQ(std::max(out[2], out[3]), 3);
    fn_v_GetSortedAdvertItemArrayBySortField(adverts, SORTFIELD_ADVERTCLICK, out);
    ASSERT_EQ(out.size(), 4u);
    // By clicks the two leaders change places: 5 for advertisement 2 against 1 for advertisement
    // 1.
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    // out still holds four indexes here, so an empty input has to clear it too.
    fn_v_GetSortedAdvertItemArrayByAdvertView(kvector<CAdvertStatData>(), out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
