// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "StatArchiveFixture.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KException.h"
#include "statdb/ClientHostStatData.h"
#include "statdb/FileItemData.h"
#include "statdb/NestedStatData.h"
#include "statdb/ReferrerSiteStatData.h"
#include "statdb/ReferrerStatData.h"
#include "statdb/ReferrerURLStatData.h"
#include "statdb/ServerAttackItem.h"
#include "statdb/StatSums.h"
#include "statdb/UserStatData.h"

// Counts heap allocations, to show that records are built without any. The
// replaced operators pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Both scalar allocation functions raise this count and the array forms forward to them, so an
// array allocation counts once. Nothing lowers it, so a block that was allocated and already freed
// still shows up as a difference.
int g_iHeapAllocations = 0;
}
void* operator new(size_t n) {
    // Counted before malloc runs, so a request that fails is counted too.
    ++g_iHeapAllocations;
    // malloc(0) may return null, which would end here as bad_alloc. Asking for one byte instead
    // gives a zero-size new a real pointer, as the language requires.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// The nothrow form reports failure by returning null, so it calls malloc itself instead of
// forwarding to the throwing form.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    ++g_iHeapAllocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
// The delete forms all end in free because the new forms above get their memory from malloc. The
// set must be replaced together: a form left to the library could hand a malloc block to another
// allocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Versions on both sides of the gates used below: the referrer stay fields start at 0x10101, the
// user's stay length at 0x10103, and the extended sum's last three fields above 0x10101. A new
// gate needs a version on each side of it here.
constexpr uint32_t kVersions[] = {0x10100, 0x10101, 0x10103, 0x10104};

// Arguments run hits, visits, bandwidth, pageviews, while the stored form has pageviews before
// bandwidth. The save flag is left alone, so a test that needs an entry written sets it
// separately.
void fn_v_SetCounters(CWebBaseStatData& r, int64_t hits, int64_t visits, int64_t bandwidth, int64_t pageviews) {
    r.counters[SORTFIELD_HITS] = hits;
    r.counters[SORTFIELD_VISITS] = visits;
    r.counters[SORTFIELD_BANDWIDTH] = bandwidth;
    r.counters[SORTFIELD_PAGEVIEWS] = pageviews;
}

void fn_v_ExpectCounters(const CWebBaseStatData& r, int64_t hits, int64_t visits, int64_t bandwidth,
                         int64_t pageviews) {
    EXPECT_EQ(r.counters[SORTFIELD_HITS], hits);
    EXPECT_EQ(r.counters[SORTFIELD_VISITS], visits);
    EXPECT_EQ(r.counters[SORTFIELD_BANDWIDTH], bandwidth);
    EXPECT_EQ(r.counters[SORTFIELD_PAGEVIEWS], pageviews);
    // The flag is checked along with the counters, so this helper suits records just read from an
    // archive, which come back with no flag bits. It would fail on a record that is still flagged
    // for saving.
    EXPECT_EQ(r.saveFlag, 0u);
}

CReferrerStatData fn_x_Referrer() {
    CReferrerStatData r;
    fn_v_SetCounters(r, 5, 4, 1000, 3);
    r.singlePageVisits = 2;
    r.multiPageVisits = 1;
    r.stayLength = 77;
    // The flag lets copies of this record survive as map entries, because the writer skips
    // unflagged phrases. It is not part of the stored form, so the read-back checks expect 0 here.
    r.saveFlag = kSaveFlagSave;
    return r;
}

// Form 2 of fn_x_Referrer as a file of version v holds it.
CBytes fn_x_ReferrerImage(uint32_t v) {
    CBytes b;
    b.counters(5, 4, 1000, 3);
    // The four counters take 32 bytes. From 0x10101 on, two 4-byte counts and an 8-byte length add
    // 16, giving 48. The zero-filled end records in the images below depend on these two sizes.
    if (v >= 0x10101) b.i32(2).i32(1).i64(77);
    return b;
}

// Counterpart of fn_x_ReferrerImage: for a version before 0x10101 the three stay fields must read
// as 0, since the image does not hold them.
void fn_v_ExpectReferrer(const CReferrerStatData& r, uint32_t v) {
    fn_v_ExpectCounters(r, 5, 4, 1000, 3);
    EXPECT_EQ(r.singlePageVisits, v >= 0x10101 ? 2u : 0u);
    EXPECT_EQ(r.multiPageVisits, v >= 0x10101 ? 1u : 0u);
    EXPECT_EQ(r.stayLength, v >= 0x10101 ? 77 : 0);
}

using CStatRecordsTest = CStatArchiveTest;

// Takes both counts before the block and compares them after it, so whatever the constructors and
// destructors allocate from the heap or the arena would show.
TEST_F(CStatRecordsTest, ConstructorsTakeNoMemory) {
    const int heapBefore = g_iHeapAllocations;
    const int32_t arenaBefore = CFixedStrMapAllocator::allocCount();
    {
        CWebBaseStatData a;
        CReferrerStatData b;
        CReferrerURLStatData c;
        CReferrerSiteStatData d;
        CSearchEngineStatData e;
        CRegionData f;
        CUserStatData g;
        CClientHostStatData h;
        CBaseWebFileStatData i;
        CWebFileStatData j;
        CFileReferrerStataData k;
        CSplittedParameterStatData l;
        CErrorStatData m;
        CTrackedFilesStatData n;
    }
    EXPECT_EQ(g_iHeapAllocations, heapBefore);
    EXPECT_EQ(CFixedStrMapAllocator::allocCount(), arenaBefore);
}

// These defaults matter to other code: -1000 is the class that any other site type beats in a
// merge, and -1 stands in the index fields until one is set.
TEST_F(CStatRecordsTest, InitialValues) {
    CReferrerSiteStatData site;
    CWebFileStatData file;
    CClientHostStatData host;
    EXPECT_EQ(site.siteType, -1000);
    EXPECT_EQ(file.fileType, -2);
    EXPECT_EQ(file.attackIndex, -1);
    EXPECT_EQ(host.robotIndex, -1);
    EXPECT_EQ(file.phrases.tableSize, 17u);
}

TEST_F(CStatRecordsTest, CountersFormPutsPageviewsBeforeBandwidthAndReadsBackUnflagged) {
    CWebBaseStatData in;
    fn_v_SetCounters(in, 1, 2, 3, 4);
    // Both bits are set to show that neither reaches the file: the expected bytes are just the
    // four 8-byte counters.
    in.saveFlag = kSaveFlagSave | kSaveFlagVisitOpen;
    const std::string bytes = Written([&](CKArchive& ar) { ar << in; });
    EXPECT_EQ(bytes, CBytes().i64(1).i64(2).i64(4).i64(3).str());
    CWebBaseStatData out;
    // Starting from a non-zero flag proves that reading clears it, and not merely that it was 0
    // from the start.
    out.saveFlag = 7;
    EXPECT_EQ(ReadFrom(bytes, [&](CKArchive& ar) { ar >> out; }), 0);
    fn_v_ExpectCounters(out, 1, 2, 3, 4);
}

// Every form: the writer's bytes are the image of the current version, and
// the image of each older version reads back with the fields it predates 0.
TEST_F(CStatRecordsTest, FormsReadAcrossFileVersions) {
    // One record form: write produces the bytes, image builds the expected bytes for a given
    // version, and readCheck reads such an image and compares the fields. Adding a form means
    // adding one entry to the table.
    struct Case {
        const char* name;
        std::function<void(CKArchive&)> write;
        std::function<std::string(uint32_t)> image;
        std::function<void(CKArchive&, uint32_t)> readCheck;
    };
    const CReferrerStatData ref = fn_x_Referrer();
    CReferrerURLStatData url;
    // Assigning through the base reference fills just the shared referrer part and leaves the
    // fields of the derived record at their initial values.
    static_cast<CReferrerStatData&>(url) = ref;
    CReferrerSiteStatData site;
    static_cast<CReferrerStatData&>(site) = ref;
    site.siteType = 3;
    // Set to a non-zero value although the form has no place for it. The image ends after the site
    // type, and the record read back must show 0.
    site.engineParam = 9;
    CSearchEngineStatData engine;
    static_cast<CReferrerStatData&>(engine) = ref;
    engine.phrases["cheap shoes"] = ref;
    // This phrase has hits but no save flag, so the writer must skip it. The image below therefore
    // holds "cheap shoes" alone.
    engine.phrases["unflagged"].counters[SORTFIELD_HITS] = 8;
    CRegionData region;
    static_cast<CReferrerStatData&>(region) = ref;
    static_cast<CReferrerStatData&>((*region.subRegions)["Texas"]) = ref;
    CUserStatData user;
    fn_v_SetCounters(user, 6, 2, 500, 4);
    user.lastAccess = 1700000000;
    user.stayLength = 321;
    CExSumData ex;
    ex.hits = 1, ex.visits = 2, ex.pageviews = 3, ex.bandwidth = 4;
    ex.singlePageVisits = 5, ex.multiPageVisits = 6, ex.stayLength = 7;

    // clang-format off
    const Case cases[] = {
        {"referrer", [&](CKArchive& ar) { ar << ref; }, [](uint32_t v) { return fn_x_ReferrerImage(v).str(); },
         [](CKArchive& ar, uint32_t v) { CReferrerStatData r; ar >> r; fn_v_ExpectReferrer(r, v); }},
        {"referring URL", [&](CKArchive& ar) { ar << url; }, [](uint32_t v) { return fn_x_ReferrerImage(v).str(); },
         [](CKArchive& ar, uint32_t v) { CReferrerURLStatData r; ar >> r; fn_v_ExpectReferrer(r, v); }},
        {"referring site", [&](CKArchive& ar) { ar << site; },
         [](uint32_t v) { return fn_x_ReferrerImage(v).i32(3).str(); },
         [](CKArchive& ar, uint32_t v) {
             CReferrerSiteStatData r; ar >> r; fn_v_ExpectReferrer(r, v);
             EXPECT_EQ(r.siteType, 3); EXPECT_EQ(r.engineParam, 0); }},
        {"search engine", [&](CKArchive& ar) { ar << engine; },
         [](uint32_t v) {
             // A phrase list ends with an empty key followed by an all-zero record. That end
             // record has the size of a normal one, so it takes 48 bytes from 0x10101 on and 32
             // before.
             return fn_x_ReferrerImage(v).key("cheap shoes").raw(fn_x_ReferrerImage(v))
                 .i32(0).zeros(v >= 0x10101 ? 48 : 32).str(); },
         [](CKArchive& ar, uint32_t v) {
             CSearchEngineStatData r; ar >> r; fn_v_ExpectReferrer(r, v);
             // The count is asserted before the lookup because operator[] adds a missing key,
             // which would hide an entry that was not read.
             ASSERT_EQ(r.phrases.GetCount(), 1u); fn_v_ExpectReferrer(r.phrases["cheap shoes"], v); }},
        {"region tree", [&](CKArchive& ar) { ar << region; },
         [](uint32_t v) {
             // After each region's own record, byte 1 announces a child and byte 0 ends the child
             // list. Here Texas opens, then the city with the empty key, and the three zeros close
             // the city, Texas and the top region in turn. Because a byte ends the list, an empty
             // key can be a real child.
             return fn_x_ReferrerImage(v).byte(1).key("Texas").raw(fn_x_ReferrerImage(v)).byte(1)
                 .key("").raw(fn_x_ReferrerImage(v)).byte(0).byte(0).byte(0).str(); },
         [](CKArchive& ar, uint32_t v) {
             CRegionData r; ar >> r; fn_v_ExpectReferrer(r, v);
             ASSERT_EQ(r.subRegions->GetCount(), 1u);
             CRegionData& texas = (*r.subRegions)["Texas"];
             fn_v_ExpectReferrer(texas, v);
             ASSERT_EQ(texas.subRegions->GetCount(), 1u);
             fn_v_ExpectReferrer((*texas.subRegions)[""], v); }},
        {"user", [&](CKArchive& ar) { ar << user; },
         [](uint32_t v) {
             CBytes b; b.counters(6, 2, 500, 4).i32(1700000000);
             // Before 0x10103 the record stops after the 4-byte last access time, so an older
             // image is 8 bytes shorter and the stay length must read as 0.
             if (v >= 0x10103) b.i64(321);
             return b.str(); },
         [](CKArchive& ar, uint32_t v) {
             CUserStatData r; ar >> r; fn_v_ExpectCounters(r, 6, 2, 500, 4);
             EXPECT_EQ(r.lastAccess, 1700000000); EXPECT_EQ(r.stayLength, v >= 0x10103 ? 321 : 0); }},
        {"extended sum", [&](CKArchive& ar) { ar << ex; },
         [](uint32_t v) {
             CBytes b; b.i64(1).i64(2).i64(3).i64(4);
             // The gate here is "above 0x10101", unlike the referrer's "from 0x10101": an image of
             // exactly 0x10101 has the referrer stay fields but not these three.
             if (v > 0x10101) b.i64(5).i64(6).i64(7);
             return b.str(); },
         [](CKArchive& ar, uint32_t v) {
             CExSumData r; ar >> r; EXPECT_EQ(r.pageviews, 3); EXPECT_EQ(r.bandwidth, 4);
             EXPECT_EQ(r.singlePageVisits, v > 0x10101 ? 5 : 0); EXPECT_EQ(r.stayLength, v > 0x10101 ? 7 : 0); }},
    };
    // clang-format on
    // The region tree above holds a city under the empty key: add it now.
    static_cast<CReferrerStatData&>((*(*region.subRegions)["Texas"].subRegions)[""]) = ref;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer is compared with the current version's image alone. Older versions are
        // covered from the reading side, using images built by hand.
        EXPECT_EQ(Written(c.write), c.image(kCurrentArchiveVersion));
        for (uint32_t v : kVersions) {
            // The version is printed in decimal in a failure message, so 0x10101 appears as 65793.
            SCOPED_TRACE(v);
            EXPECT_EQ(ReadFrom(c.image(v), [&](CKArchive& ar) { c.readCheck(ar, v); }, v), 0);
        }
    }
}

// Follows one host through both shapes of its form. The visit-open bit decides whether the page
// list and the open visit text are written, and the record read back has no flag bits in either
// case.
TEST_F(CStatRecordsTest, ClientHostWithOpenVisitCarriesItsPagesAndReadsBackClosed) {
    CClientHostStatData host;
    fn_v_SetCounters(host, 3, 1, 900, 2);
    host.hostText = "192.0.2.7";
    host.stayLength = 60;
    host.visitStart = 1700000000;
    host.lastAccess = 1700000100;
    host.robotIndex = 4;
    host.isRobot = 1;
    // This and singleVisits are given values so that the zeros read back show that the form leaves
    // them out.
    host.lastPageTime = 1700000090;
    host.singleVisits = 2;
    host.saveFlag = kSaveFlagSave | kSaveFlagVisitOpen;
    host.visitPages.resize(2);
    host.visitPages[0] = "/";
    host.visitPages[1] = "/shop";
    host.openVisitText = "http://www.example.com/";
    // The byte after the two times says whether a visit is open. With 1, a page count, that many
    // texts and the open visit text follow; with 0, the robot index comes next. The final byte is
    // isRobot.
    const CBytes image = CBytes()
                             .counters(3, 1, 900, 2)
                             .key("192.0.2.7")
                             .i64(60)
                             .i32(1700000000)
                             .i32(1700000100)
                             .byte(1)
                             .i32(2)
                             .key("/")
                             .key("/shop")
                             .key("http://www.example.com/")
                             .i32(4)
                             .byte(1);
    EXPECT_EQ(Written([&](CKArchive& ar) { ar << host; }), image.str());
    CClientHostStatData out;
    // An entry placed in the set beforehand must be gone after the first read, so reading into a
    // used record cannot keep old analysis state.
    out.countedSet[42] = 1;
    // The same image is read under each version, since this form has no version gate. The same
    // record is reused, so the page count of 2 also shows that pages are replaced and not
    // appended.
    for (uint32_t v : kVersions) {
        EXPECT_EQ(ReadFrom(image, [&](CKArchive& ar) { ar >> out; }, v), 0);
        fn_v_ExpectCounters(out, 3, 1, 900, 2);
        EXPECT_EQ(out.hostText.mfn_s_View(), "192.0.2.7");
        EXPECT_EQ(out.visitStart, 1700000000);
        EXPECT_EQ(out.lastAccess, 1700000100);
        ASSERT_EQ(out.visitPages.size(), 2u);
        EXPECT_EQ(out.visitPages[1].mfn_s_View(), "/shop");
        EXPECT_EQ(out.openVisitText.mfn_s_View(), "http://www.example.com/");
        EXPECT_EQ(out.robotIndex, 4);
        EXPECT_EQ(out.isRobot, 1);
        EXPECT_EQ(out.lastPageTime, 0);  // not stored
        EXPECT_EQ(out.singleVisits, 0);
        EXPECT_TRUE(out.countedSet.IsEmpty());
    }

    // Closed: no page list and no text, whatever the record holds.
    host.saveFlag = kSaveFlagSave;
    const std::string closed = Written([&](CKArchive& ar) { ar << host; });
    EXPECT_EQ(closed, CBytes()
                          .counters(3, 1, 900, 2)
                          .key("192.0.2.7")
                          .i64(60)
                          .i32(1700000000)
                          .i32(1700000100)
                          .byte(0)
                          .i32(4)
                          .byte(1)
                          .str());
    // out still holds two pages and a text from the loop above, so the empty results show that
    // reading a closed record clears them.
    EXPECT_EQ(ReadFrom(closed, [&](CKArchive& ar) { ar >> out; }), 0);
    EXPECT_TRUE(out.visitPages.empty());
    EXPECT_FALSE(out.openVisitText.mfn_b_HasText());
}

TEST_F(CStatRecordsTest, WebFileFormStoresFlaggedPhrasesWithTheirHits) {
    CWebFileStatData file;
    fn_v_SetCounters(file, 10, 4, 2048, 9);
    file.entries = 3, file.exits = 2, file.bounces = 1, file.fileType = 0;
    file.pageStay = 120, file.timeTaken = 55, file.attackIndex = 7;
    file.fileFlags = kFileFlagRobot, file.phraseHits = 6;
    // All four counters are set, but the form keeps only a phrase's hits. After reading, the
    // phrase has 6 hits and 0 for the other three.
    fn_v_SetCounters(file.phrases["red shoes"], 6, 5, 100, 4);
    file.phrases["red shoes"].saveFlag = kSaveFlagSave;
    // Without the save flag this phrase is dropped, even though it has hits.
    file.phrases["not kept"].counters[SORTFIELD_HITS] = 2;
    file.phrases[""].saveFlag = kSaveFlagSave;  // no hits: would read as the end
    // Not part of the form: it must come back as 0.
    file.aliasCut = 5;
    // After the fixed fields come the phrases, each as a key and an 8-byte hit count. An empty key
    // with 0 hits ends the list, which is why an entry of that very shape cannot be stored.
    const CBytes image = CBytes()
                             .counters(10, 4, 2048, 9)
                             .i32(3)
                             .i32(2)
                             .i32(1)
                             .i32(0)
                             .i64(120)
                             .i64(55)
                             .i32(7)
                             .i32(kFileFlagRobot)
                             .i32(6)
                             .key("red shoes")
                             .i64(6)
                             .key("")
                             .i64(0);
    EXPECT_EQ(Written([&](CKArchive& ar) { ar << file; }), image.str());
    CWebFileStatData out;
    EXPECT_EQ(ReadFrom(image, [&](CKArchive& ar) { ar >> out; }), 0);
    fn_v_ExpectCounters(out, 10, 4, 2048, 9);
    // Type 0 and attack index 7 both differ from the initial -2 and -1, so a reader that skipped
    // these fields would be caught.
    EXPECT_EQ(out.fileType, 0);
    EXPECT_EQ(out.attackIndex, 7);
    EXPECT_EQ(out.timeTaken, 55);
    EXPECT_EQ(out.phraseHits, 6u);
    EXPECT_EQ(out.aliasCut, 0);
    ASSERT_EQ(out.phrases.GetCount(), 1u);
    fn_v_ExpectCounters(out.phrases["red shoes"], 6, 0, 0, 0);
}

// Records whose forms no version gates: write, read back, compare.
TEST_F(CStatRecordsTest, NestedFormsRoundTrip) {
    CTrackedFilesStatData tracked;
    fn_v_SetCounters(tracked, 9, 3, 700, 2);
    fn_v_SetCounters(tracked.referrers["http://www.example.org/a"], 4, 1, 0, 0);
    // The end of a list is recognised by an empty key and zero hits together, so 2 hits are enough
    // to keep this entry from ending the list early.
    fn_v_SetCounters(tracked.visitReferrers[""], 2, 1, 0, 0);  // the empty key with hits is an entry
    fn_v_SetCounters(tracked.queries["q=1"], 1, 1, 0, 0);
    CSplittedParameterStatData& param = tracked.parameters["color"];
    fn_v_SetCounters(param, 5, 2, 0, 0);
    fn_v_SetCounters(param.values["red"], 5, 2, 0, 0);
    tracked.saveFlag = kSaveFlagSave;
    // The entries of these three maps are flagged in one pass, because the writer leaves out what
    // is not flagged. The parameters have another record type, so the parameter and its value are
    // flagged by hand below.
    for (auto* m : {&tracked.referrers, &tracked.visitReferrers, &tracked.queries})
        fn_v_ForEachStatValue(*m, [](CWebBaseStatData& r) { r.saveFlag = kSaveFlagSave; });
    param.saveFlag = kSaveFlagSave;
    param.values["red"].saveFlag = kSaveFlagSave;
    param.values["blue"].counters[SORTFIELD_HITS] = 1;  // unflagged: left out

    CTrackedFilesStatData out;
    RoundTrip(tracked, out);
    fn_v_ExpectCounters(out, 9, 3, 700, 2);
    EXPECT_EQ(out.referrers["http://www.example.org/a"].mfn_i64_Hits(), 4);
    ASSERT_EQ(out.visitReferrers.GetCount(), 1u);
    EXPECT_EQ(out.visitReferrers[""].mfn_i64_Hits(), 2);
    EXPECT_EQ(out.queries["q=1"].mfn_i64_Hits(), 1);
    ASSERT_EQ(out.parameters.GetCount(), 1u);
    // Exactly one value: "blue" was not flagged, so only "red" went through the archive.
    EXPECT_EQ(out.parameters["color"].values.GetCount(), 1u);
    EXPECT_EQ(out.parameters["color"].values["red"].mfn_i64_Hits(), 5);

    CErrorStatData error;
    fn_v_SetCounters(error, 2, 2, 0, 0);
    CFileReferrerStataData& page = error.urls["/missing"];
    fn_v_SetCounters(page, 2, 2, 0, 0);
    fn_v_SetCounters(page.referrers["http://www.example.net/"], 2, 1, 0, 0);
    page.saveFlag = kSaveFlagSave;
    page.referrers["http://www.example.net/"].saveFlag = kSaveFlagSave;
    const std::string bytes = Written([&](CKArchive& ar) { ar << error; });
    // The lists nest, and so do their ends. The first empty key with 32 zero bytes closes the
    // referrers of "/missing". The second is the end entry of the URL list, and since that entry
    // is a whole record with a referrer list of its own, the third closes that empty list.
    EXPECT_EQ(bytes, CBytes()
                         .counters(2, 2, 0, 0)
                         .key("/missing")
                         .counters(2, 2, 0, 0)
                         .key("http://www.example.net/")
                         .counters(2, 1, 0, 0)
                         .i32(0)
                         .zeros(32)
                         .i32(0)
                         .zeros(32)
                         .i32(0)
                         .zeros(32)
                         .str());
    CErrorStatData errorOut;
    EXPECT_EQ(ReadFrom(bytes, [&](CKArchive& ar) { ar >> errorOut; }), 0);
    EXPECT_EQ(errorOut.urls["/missing"].referrers["http://www.example.net/"].mfn_i64_Hits(), 2);

    CServerAttackItem attack{"198.51.100.4", 1700000000, 1700000300, 12};
    CServerAttackItem attackOut;
    RoundTrip(attack, attackOut);
    EXPECT_EQ(attackOut.hostText, "198.51.100.4");
    EXPECT_EQ(attackOut.lastTime, 1700000300);
    EXPECT_EQ(attackOut.attackId, 12);
}

// A region's flag decides whether its children are written, and each level is judged by its own
// flag. A child is written even when it is not flagged itself.
TEST_F(CStatRecordsTest, RegionWritesSubRegionsOnlyWhenItIsFlagged) {
    CRegionData country;
    country.counters[SORTFIELD_HITS] = 4;
    CRegionData& state = (*country.subRegions)["Ohio"];  // unflagged: written, but not its cities
    state.counters[SORTFIELD_HITS] = 4;
    (*state.subRegions)["Akron"].saveFlag = kSaveFlagSave;
    // The 16 zero bytes are the two visit counts and the stay length. The closing 0 says that no
    // children follow, although Ohio is in memory.
    const CBytes unflaggedCountry = CBytes().counters(4, 0, 0, 0).zeros(16).byte(0);
    EXPECT_EQ(Written([&](CKArchive& ar) { ar << country; }), unflaggedCountry.str());

    country.saveFlag = kSaveFlagSave;
    // With the country flagged, Ohio is announced by 1 and written. Ohio is not flagged, so its
    // own list is just 0 and the flagged Akron below it is left out. The last 0 ends the country's
    // list.
    const CBytes flagged = CBytes()
                               .counters(4, 0, 0, 0)
                               .zeros(16)
                               .byte(1)
                               .key("Ohio")
                               .counters(4, 0, 0, 0)
                               .zeros(16)
                               .byte(0)
                               .byte(0);
    EXPECT_EQ(Written([&](CKArchive& ar) { ar << country; }), flagged.str());
}

// Each damaged input must throw and also leave a log line, so the log capture has to exist before
// the first read.
TEST_F(CStatRecordsTest, DamagedFormsAreRefused) {
    CEventLogCapture log;
    // A page count far beyond the bytes that follow.
    const CBytes hugePages = CBytes().counters(1, 1, 0, 0).key("h").i64(0).i32(0).i32(0).byte(1).i32(0x7FFFFFFF);
    CClientHostStatData host;
    EXPECT_THROW(ReadFrom(hugePages, [&](CKArchive& ar) { ar >> host; }), CKException);
    // The refusal comes before the list is sized from the stored count, so the host is left with
    // no pages.
    EXPECT_TRUE(host.visitPages.empty());
    const CBytes negativePages = CBytes().counters(1, 1, 0, 0).key("h").i64(0).i32(0).i32(0).byte(1).i32(-1);
    EXPECT_THROW(ReadFrom(negativePages, [&](CKArchive& ar) { ar >> host; }), CKException);

    // A region tree nested far deeper than any stored tree.
    CBytes deep;
    // Each round adds one more level, a 48-byte record that announces a child "x", and no level is
    // ever closed. The bytes run out after 40 levels as well, so it is the log check at the end
    // that shows the depth limit stopped the read first.
    for (int i = 0; i < 40; ++i) deep.zeros(48).byte(1).key("x");
    CRegionData region;
    EXPECT_THROW(ReadFrom(deep, [&](CKArchive& ar) { ar >> region; }), CKException);

    // A file that ends inside a record.
    CUserStatData user;
    // After the 4-byte access time the form needs 8 bytes of stay length, but only 4 are left.
    EXPECT_THROW(ReadFrom(CBytes().counters(1, 1, 0, 0).i32(5).i32(0), [&](CKArchive& ar) { ar >> user; }),
                 CKException);
    // Each refusal is a serious line naming the damage.
    for (const char* damage : {"visit page count 2147483647", "visit page count -1", "region tree deeper than",
                               "end of file"})
        EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", damage)) << damage;
}

TEST_F(CStatRecordsTest, SiteTypeMergeKeepsTheMostSpecificClass) {
    struct Case {
        // The larger site type wins and brings its parameter along; on a tie the source's
        // parameter is taken. For example, -2 merged with 3 gives 3 and the source's 20, while 5
        // merged with 2 stays 5 with the target's 10.
        int32_t target, source, expectedType, expectedParam;
    };
    // clang-format off
    const Case cases[] = {
        {-2,    3,     3,  20},   // a search engine wins over the own site
        { 3,   -2,     3,  10},   // and is kept when the own site comes later
        {-1,   -1,    -1,  20},   // equal: the source's parameter
        {-2,   -1,    -1,  20},   // another site wins over the own site
        {-1000, -2,   -2,  20},   // anything wins over unclassified
        { 5,    2,     5,  10},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CReferrerSiteStatData target, source;
        // The parameters 10 and 20 differ so that the result tells which side supplied it. The
        // merge count and stay length are added whichever type wins: 1 + 2 = 3 and 5 + 6 = 11.
        target.siteType = c.target, target.engineParam = 10, target.mergeCount = 1, target.stayLength = 5;
        source.siteType = c.source, source.engineParam = 20, source.mergeCount = 2, source.stayLength = 6;
        target.counters[SORTFIELD_HITS] = 1, source.counters[SORTFIELD_HITS] = 2;
        source.saveFlag = kSaveFlagSave;
        target += source;
        EXPECT_EQ(target.siteType, c.expectedType);
        EXPECT_EQ(target.engineParam, c.expectedParam);
        EXPECT_EQ(target.mergeCount, 3);
        EXPECT_EQ(target.stayLength, 11);
        EXPECT_EQ(target.mfn_i64_Hits(), 3);
        EXPECT_EQ(target.saveFlag, kSaveFlagSave);
    }
}

// This merge is not symmetric. Counts and times are added, but the file type and attack index come
// from the source even when the source holds -1, so swapping the operands changes the result.
TEST_F(CStatRecordsTest, WebFileMergeTakesTypeAndAttackFromTheRightHandSide) {
    CWebFileStatData target, source;
    target.fileType = 0, target.attackIndex = 2, target.fileFlags = 0, target.entries = 1, target.pageStay = 10;
    source.fileType = 3, source.attackIndex = -1, source.fileFlags = kFileFlagRobot, source.entries = 2;
    source.pageStay = 5, source.phraseHits = 4, source.timeTaken = 7, source.bounces = 1;
    target.phrases["a"].counters[SORTFIELD_HITS] = 1;
    source.phrases["a"].counters[SORTFIELD_HITS] = 2;
    // The key "b" exists only in the source: the merge must create it in the target and carry its
    // flag over. The shared key "a" is summed to 1 + 2 = 3 hits.
    source.phrases["b"].saveFlag = kSaveFlagSave;
    CWebBaseStatData directory;
    // The pointer belongs to the target's own place in the data, so a merge must leave it as it
    // is.
    target.directoryRecord = &directory;
    target += source;
    EXPECT_EQ(target.fileType, 3);
    EXPECT_EQ(target.attackIndex, -1);
    EXPECT_EQ(target.fileFlags, kFileFlagRobot);
    EXPECT_EQ(target.entries, 3u);
    EXPECT_EQ(target.pageStay, 15);
    EXPECT_EQ(target.phraseHits, 4u);
    EXPECT_EQ(target.timeTaken, 7);
    EXPECT_EQ(target.bounces, 1u);
    EXPECT_EQ(target.phrases["a"].mfn_i64_Hits(), 3);
    EXPECT_EQ(target.phrases["b"].saveFlag, kSaveFlagSave);
    EXPECT_EQ(target.directoryRecord, &directory);
}

// A URL's record of one day merges and is stored as the whole record is.
TEST_F(CStatRecordsTest, DayFileRecordMergesAndStoresAsTheWholeRecord) {
    CBaseWebFileStatData first, second;
    first.counters[SORTFIELD_HITS] = 3, first.counters[SORTFIELD_BANDWIDTH] = 700, first.saveFlag = kSaveFlagSave;
    first.entries = 1, first.exits = 2, first.bounces = 1, first.pageStay = 40, first.timeTaken = 9;
    first.fileType = 0, first.attackIndex = 4;
    second.counters[SORTFIELD_VISITS] = 2, second.counters[SORTFIELD_PAGEVIEWS] = 5, second.entries = 6;
    second.exits = 1, second.pageStay = 2, second.timeTaken = 11, second.fileType = 2, second.attackIndex = -1;
    CBaseWebFileStatData whole;
    CDayFileStatData day;
    // Both records take the same parts in the same order. The order matters, since type and attack
    // index differ between the parts and a merge can take them from its right-hand side.
    for (const CBaseWebFileStatData* part : {&first, &second}) {
        whole += *part;
        day += *part;
    }
    const std::string bytes = Written([&](CKArchive& ar) { ar << whole; });
    // Comparing the stored bytes covers the whole form at once, and it shows that one record's
    // bytes can be read by the other.
    EXPECT_EQ(Written([&](CKArchive& ar) { ar << day; }), bytes);
    EXPECT_EQ(day.saveFlag, kSaveFlagSave);
    CDayFileStatData read;
    // Set beforehand so that the 0 expected after reading proves the reader clears the flag.
    read.saveFlag = kSaveFlagSave;
    EXPECT_EQ(ReadFrom(bytes, [&](CKArchive& ar) { ar >> read; }), 0);
    EXPECT_EQ(read.saveFlag, 0u);
    EXPECT_EQ(Written([&](CKArchive& ar) { ar << read; }), bytes);
}

TEST_F(CStatRecordsTest, ClientHostMergeTakesMaximaAndTheSourceIdentity) {
    CClientHostStatData target, source;
    // The larger value sits on different sides: the source has the later visit start (200 against
    // 100), the target the later access and page times (500 and 300). Taking all three from one
    // side would fail, and the -5 must not replace 300.
    target.visitStart = 100, target.lastAccess = 500, target.lastPageTime = 300;
    source.visitStart = 200, source.lastAccess = 400, source.lastPageTime = -5;
    target.stayLength = 1, target.singleVisits = 1, target.multiVisits = 2;
    source.stayLength = 2, source.singleVisits = 3, source.multiVisits = 4;
    target.hostText = "old";
    source.hostText = "new";
    source.robotIndex = 6, source.isRobot = 1, source.visitDepth = 3;
    // The open visit text, the page list and the counted set belong to the target's own running
    // visit. The merge keeps them, so one page remains although the source has three.
    target.openVisitText = "kept";
    target.visitPages.resize(1);
    source.visitPages.resize(3);
    target.countedSet[1] = 1;
    target += source;
    EXPECT_EQ(target.visitStart, 200);
    EXPECT_EQ(target.lastAccess, 500);
    EXPECT_EQ(target.lastPageTime, 300);
    EXPECT_EQ(target.stayLength, 3);
    EXPECT_EQ(target.singleVisits, 4);
    EXPECT_EQ(target.multiVisits, 6);
    EXPECT_EQ(target.hostText.mfn_s_View(), "new");
    EXPECT_EQ(target.robotIndex, 6);
    EXPECT_EQ(target.isRobot, 1);
    EXPECT_EQ(target.visitDepth, 3);
    EXPECT_EQ(target.openVisitText.mfn_s_View(), "kept");
    EXPECT_EQ(target.visitPages.size(), 1u);
    EXPECT_EQ(target.countedSet.GetCount(), 1u);

    CUserStatData user, later;
    // The user record follows the same rule: the later access time, 50, stays although the source
    // is merged in last, and the stay lengths add up to 3.
    user.lastAccess = 50, later.lastAccess = 40, user.stayLength = 1, later.stayLength = 2;
    user += later;
    EXPECT_EQ(user.lastAccess, 50);
    EXPECT_EQ(user.stayLength, 3);
}

TEST_F(CStatRecordsTest, CopiesAreDeepAndDropTheAnalysisCache) {
    CClientHostStatData host;
    CWebFileStatData page;
    host.hostText = "192.0.2.1";
    host.visitPages.resize(1);
    host.visitPages[0] = "/";
    host.countedSet[7] = 1;
    // A pointer to a record outside the host. Copies must not carry it, because nothing ties the
    // lifetime of that page to the copy.
    host.currentPage = &page;
    host.visitDepth = 2;
    host.lastPageTime = 9;
    host.saveFlag = kSaveFlagSave;
    CClientHostStatData copy(host);
    CClientHostStatData assigned;
    // Assignment must also empty the set already in the destination, not just skip the one in the
    // source.
    assigned.countedSet[8] = 1;
    assigned = host;
    for (const CClientHostStatData* c : {&copy, &assigned}) {
        EXPECT_EQ(c->hostText.mfn_s_View(), "192.0.2.1");
        // Different addresses show that each copy holds its own text, so changing or destroying
        // the host leaves the copies intact.
        EXPECT_NE(c->hostText.data, host.hostText.data);
        ASSERT_EQ(c->visitPages.size(), 1u);
        EXPECT_TRUE(c->countedSet.IsEmpty());
        EXPECT_EQ(c->currentPage, nullptr);
        EXPECT_EQ(c->visitDepth, 2);
        // This field is not written to an archive, yet a copy in memory keeps it. Only the counted
        // set and the page pointer are dropped here.
        EXPECT_EQ(c->lastPageTime, 9);
        EXPECT_EQ(c->saveFlag, kSaveFlagSave);
    }

    CWebFileStatData file;
    file.fileType = 1;
    file.phrases["x"].counters[SORTFIELD_HITS] = 1;
    file.aliasRecord = &page;
    CWebFileStatData fileCopy;
    // An entry that exists only in the destination must disappear: assignment replaces the phrase
    // map and does not merge into it.
    fileCopy.phrases["stale"].counters[SORTFIELD_HITS] = 1;
    fileCopy = file;
    // The source is changed after the copy. The copy must still show 1 hit, which it would not if
    // both shared the phrase map.
    file.phrases["x"].counters[SORTFIELD_HITS] = 5;
    EXPECT_EQ(fileCopy.fileType, 1);
    ASSERT_EQ(fileCopy.phrases.GetCount(), 1u);
    EXPECT_EQ(fileCopy.phrases["x"].mfn_i64_Hits(), 1);
    EXPECT_EQ(fileCopy.aliasRecord, nullptr);

    CReferrerURLStatData url;
    CReferrerSiteStatData siteEntry;
    url.siteRecord = &siteEntry;
    url.stayLength = 4;
    const CReferrerURLStatData urlCopy(url);
    EXPECT_EQ(urlCopy.siteRecord, nullptr);
    EXPECT_EQ(urlCopy.stayLength, 4);

    CRegionData region;
    (*(*region.subRegions)["a"].subRegions)["b"].counters[SORTFIELD_HITS] = 2;
    CRegionData regionCopy;
    regionCopy = region;
    // operator[] would create missing regions with 0 hits, so reading 2 proves that both levels
    // were copied.
    EXPECT_EQ((*(*regionCopy.subRegions)["a"].subRegions)["b"].mfn_i64_Hits(), 2);
}

TEST_F(CStatRecordsTest, SaveFlagsTravelThroughNestedRecords) {
    // A parameter's flag becomes the OR of its values' flags, its own dropped.
    CSplittedParameterStatData param;
    param.saveFlag = kSaveFlagSave;
    // Indexing alone creates the value, unflagged. Collecting from it must then yield 0, although
    // the parameter itself was flagged before.
    param.values["v"];
    param.CollectSaveFlag();
    EXPECT_EQ(param.saveFlag, 0u);
    param.values["w"].saveFlag = kSaveFlagSave;
    param.CollectSaveFlag();
    EXPECT_EQ(param.saveFlag, kSaveFlagSave);

    // An error keeps its own flag and gains its URLs', which gain their referrers'.
    CErrorStatData error;
    // The value 4 is a bit that no nested record sets here, so finding it afterwards shows that
    // collecting adds to the error's flag and does not replace it, unlike the parameter above.
    error.saveFlag = 4;
    error.urls["/a"].referrers["r"].saveFlag = kSaveFlagSave;
    // The flag starts two levels down, so each URL has to collect from its referrers before the
    // error reads the URL's flag.
    error.CollectSaveFlag();
    EXPECT_EQ(error.saveFlag, 4u | kSaveFlagSave);
    EXPECT_EQ(error.urls["/a"].saveFlag, kSaveFlagSave);
    error.ResetSaveFlag();
    EXPECT_EQ(error.saveFlag, 0u);
    EXPECT_EQ(error.urls["/a"].saveFlag, 0u);
    EXPECT_EQ(error.urls["/a"].referrers["r"].saveFlag, 0u);

    // A page's phrases never raise the page's flag; reset clears them.
    CWebFileStatData page;
    // Since collecting does not look at the phrases, a page whose phrases changed must be flagged
    // itself to have them saved.
    page.phrases["p"].saveFlag = kSaveFlagSave;
    page.CollectSaveFlag();
    EXPECT_EQ(page.saveFlag, 0u);
    page.saveFlag = kSaveFlagSave | kSaveFlagRobot;
    page.ResetSaveFlag();
    EXPECT_EQ(page.saveFlag, 0u);
    EXPECT_EQ(page.phrases["p"].saveFlag, 0u);

    // Regions: reset goes down the whole tree, collect raises every level.
    CRegionData country;
    (*(*country.subRegions)["s"].subRegions)["c"].saveFlag = kSaveFlagSave;
    // Only the deepest region is flagged. The state must collect first, or the country would find
    // nothing to take over.
    country.CollectSaveFlag();
    EXPECT_EQ((*country.subRegions)["s"].saveFlag, kSaveFlagSave);
    EXPECT_EQ(country.saveFlag, kSaveFlagSave);
    country.ResetSaveFlag();
    EXPECT_EQ((*(*country.subRegions)["s"].subRegions)["c"].saveFlag, 0u);

    // Tracked files collect from all four maps; search engines OR their phrases.
    CTrackedFilesStatData tracked;
    // The parameters are the deepest of the maps: the flag has to pass from the value to the
    // parameter and then to the tracked file.
    tracked.parameters["p"].values["v"].saveFlag = kSaveFlagSave;
    tracked.CollectSaveFlag();
    EXPECT_EQ(tracked.saveFlag, kSaveFlagSave);
    tracked.ResetSaveFlag();
    EXPECT_EQ(tracked.parameters["p"].values["v"].saveFlag, 0u);
    CSearchEngineStatData engine;
    engine.phrases["q"].saveFlag = kSaveFlagSave;
    engine.CollectSaveFlag();
    EXPECT_EQ(engine.saveFlag, kSaveFlagSave);

    // Plain records: reset clears every bit; SetSaveFlag ORs.
    CClientHostStatData host;
    host.saveFlag = kSaveFlagVisitOpen;
    host.SetSaveFlag(kSaveFlagSave);
    EXPECT_EQ(host.saveFlag, kSaveFlagVisitOpen | kSaveFlagSave);
    // The reset is called through the base type. The flag lives in the base record, so host itself
    // must read 0 afterwards.
    CWebBaseStatData& base = host;
    base.ResetSaveFlag();
    EXPECT_EQ(host.saveFlag, 0u);
}

TEST_F(CStatRecordsTest, SumsAddWholeMapsOnTopOfTheSum) {
    kfixed_stringmap<CReferrerStatData> referrers;
    fn_v_SetCounters(referrers["a"], 1, 2, 3, 4);
    referrers["a"].singlePageVisits = 1, referrers["a"].stayLength = 10;
    fn_v_SetCounters(referrers["b"], 10, 20, 30, 40);
    referrers["b"].multiPageVisits = 2, referrers["b"].stayLength = 5;
    CExSumData ex;
    // A start value of 100 shows that the function adds to the sum and does not overwrite it: 100
    // + 1 + 10 = 111.
    ex.hits = 100;
    fn_v_SumMapCounters(referrers, ex);
    EXPECT_EQ(ex.hits, 111);
    EXPECT_EQ(ex.bandwidth, 33);
    EXPECT_EQ(ex.pageviews, 44);
    EXPECT_EQ(ex.singlePageVisits, 1);
    EXPECT_EQ(ex.multiPageVisits, 2);
    EXPECT_EQ(ex.stayLength, 15);

    kfixed_stringmap<CUserStatData> users;
    users["u"].stayLength = 7;
    users["u"].counters[SORTFIELD_VISITS] = 1;
    CExSumData userSum;
    // User records have no single-page count, so summing them must leave this field at 9.
    userSum.singlePageVisits = 9;
    fn_v_SumMapCounters(users, userSum);
    EXPECT_EQ(userSum.stayLength, 7);
    EXPECT_EQ(userSum.visits, 1);
    EXPECT_EQ(userSum.singlePageVisits, 9);

    // The same function also takes a vector of records. Only the last of the three holds
    // pageviews, so the result of 6 shows that the sum runs to the end.
    kvector<CWebBaseStatData> perType(3);
    perType[2].counters[SORTFIELD_PAGEVIEWS] = 6;
    CBaseSumData base;
    fn_v_SumMapCounters(perType, base);
    EXPECT_EQ(base.pageviews, 6);
}

}  // namespace
