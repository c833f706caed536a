// Copyright (c) Kurmo Rivex developers.
//
// The database files: day files against their layout and the committed
// golden file, the version gates of older day files, "main.dat" with its
// read states and its two layouts, "ip.dat", and the merge of a day saved by
// two runs.
//
// CDayImage is an independent writer of the day-file layout, field by
// field, for any version; the golden day is built through the API with the
// same values. Set KRVX_UPDATE_GOLDEN=1 to rewrite the golden file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StatArchiveFixture.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/CheckedFile.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/WorkerThreads.h"
#include "statdb/StatDataFiles.h"

namespace {

// The folder macro is joined straight onto "statdb/day-golden.dat", so it has to end with a
// separator.
const std::string kGoldenPath = std::string(KRVX_TEST_DATA_DIR) + "statdb/day-golden.dat";
// Both times fit in 31 bits, so CBytes::i32, which keeps the low four bytes, loses nothing of
// them. The 64-bit "main.dat" image writes the same values with i64, and their high halves are
// then zero.
const int64_t kT1 = CKTime(2024, 3, 1, 8, 0, 0).GetTime();
const int64_t kT2 = CKTime(2024, 3, 1, 9, 30, 0).GetTime();

// The totals of the golden day: counter i holds base + i; unique visitors 1.
int64_t fn_i64_Pattern(int64_t base, int i) { return i == DAYSTAT_UNIQUEVISITORS && base == 1000 ? 1 : base + i; }

// True when a file of version holds counter i of the totals block.
bool fn_b_TotalStored(int i, uint32_t version) {
    // Four groups of three indexes, each group seven after the last. A counter refused here takes
    // no bytes in the file and is expected to read back as 0: counter 95 is missing at version
    // 0x10101 and present at 0x10102.
    const bool refExtra = (i >= 95 && i <= 97) || (i >= 88 && i <= 90) || (i >= 81 && i <= 83) || (i >= 74 && i <= 76);
    if (refExtra) return version >= 0x10102;
    if (i >= 102 && i <= 104) return version >= 0x10103;
    // With these gates a 0x100FF block holds 112 counters (896 bytes), a 0x10103 block 127, and a
    // 0x10104 block all 135 (1080 bytes). Totals and fn_v_ExpectGoldenDay both ask this function,
    // so writer and expectation move together.
    if (i >= 127) return version >= 0x10104;
    return true;
}

// The day-file layout, written by hand.
class CDayImage {
public:
    // The version is fixed for the whole image and steers each gated field. It does not write the
    // version word itself; fn_s_DayImage puts that first.
    explicit CDayImage(uint32_t version) : m_version(version) {}
    // The gate is inclusive: a field introduced at 0x10103 is present in a file of exactly that
    // version.
    bool At(uint32_t gate) const { return m_version >= gate; }

    // Form 2: counters, then the visit fields from 0x10101.
    void Ref(int64_t h, int64_t v, int64_t bw, int64_t pv, int32_t single = 0, int32_t multi = 0, int64_t stay = 0) {
        // Arguments come as hits, visits, bandwidth, pageviews, but CBytes::counters puts
        // pageviews before bandwidth in the file. Swapping the arguments to match the file order
        // would exchange the two values.
        b.counters(h, v, bw, pv);
        // The visit fields add 16 bytes, so a record is 32 bytes before 0x10101 and 48 from there
        // on.
        if (At(0x10101)) b.i32(single).i32(multi).i64(stay);
    }
    // A keyed list ends with an entry of empty key that still carries a full record, here 4 + 32
    // bytes. An empty list is this end entry alone.
    void EndWeb() { b.key("").counters(0, 0, 0, 0); }
    // The end entry passes through Ref too, so it grows with the version like an ordinary entry:
    // 36 bytes before 0x10101, 52 after. A fixed size here would shift what follows in one of the
    // versions.
    void EndRef() {
        b.key("");
        Ref(0, 0, 0, 0);
    }
    // Form 7 without children and its list end.
    void EndForm7() { b.key("").counters(0, 0, 0, 0).key("").counters(0, 0, 0, 0); }
    // Base 0 writes zeros for a block without data but still writes each stored counter, so a
    // block has the same length for any base.
    void Totals(int64_t base) {
        const auto put = [&](int first, int last) {
            for (int i = first; i <= last; ++i)
                if (fn_b_TotalStored(i, m_version)) b.i64(base ? fn_i64_Pattern(base, i) : 0);
        };
        // The file order is not the index order: 14 to 16 come before 13, and 125 and 126 before
        // 18. The ranges together cover 0 to 134 once each, so a new counter needs both its place
        // here and its gate in fn_b_TotalStored.
        put(0, 12);
        put(14, 16);
        put(13, 13);
        put(17, 17);
        put(125, 126);
        put(18, 33);
        put(91, 97);
        put(34, 61);
        put(98, 101);
        put(102, 104);
        put(84, 90);
        put(66, 69);
        put(77, 83);
        put(62, 65);
        put(105, 124);
        put(70, 76);
        put(127, 134);
    }

    CBytes b;

private:
    uint32_t m_version;
};

// Builds the complete file image without the trailing check, which fn_v_SaveDayFile appends and
// the loader also accepts as absent. The values must stay equal to those of fn_v_BuildGoldenDay,
// since the two are compared byte for byte.
std::string fn_s_DayImage(uint32_t version) {
    CDayImage d(version);
    // An alias of the image's own buffer: direct appends through b and calls on d land in one
    // stream, so statement order is file order.
    CBytes& b = d.b;
    // The version word, first and last time, the has-times byte, the reserved -1 and the flags: 21
    // bytes before the totals. FileTypesAreLengthenedToTheOptions cuts off the leading four.
    b.i32(version).i32(kT1).i32(kT2).byte(1).i32(-1).i32(5);
    d.Totals(1000);
    // client hosts: form 5, closed visit; the end entry's host has no text
    b.key("192.0.2.1").counters(3, 1, 3000, 2).key("192.0.2.1").i64(600).i32(kT1).i32(kT2).byte(0).i32(-1).byte(0);
    b.key("").counters(0, 0, 0, 0).key("").i64(0).i32(0).i32(0).byte(0).i32(-1).byte(0);
    d.EndWeb();  // client addresses: never flagged
    b.key("alice").counters(2, 1, 100, 1).i32(kT2);
    // The stay length is gated for alice and again for the end entry below. Leaving it out of one
    // of them would misplace the rest of the file for a reader of 0x10103 or later.
    if (d.At(0x10103)) b.i64(300);
    b.key("").counters(0, 0, 0, 0).i32(0);
    if (d.At(0x10103)) b.i64(0);
    // URLs: form 13 with one phrase
    b.key("/index.html").counters(2, 1, 2000, 2).i32(1).i32(1).i32(0).i32(0).i64(60).i64(15).i32(-1).i32(0).i32(1);
    // A phrase inside a URL is stored as key and hits alone, without the other counters. Its list
    // ends with an empty key and a zero, before the next URL begins.
    b.key("kurmo rivex").i64(1).key("").i64(0);
    // The end entry of the URLs is a record at its default values, not plain zeros: it carries -2
    // and -1, and then an empty phrase list of its own.
    b.key("").counters(0, 0, 0, 0).i32(0).i32(0).i32(0).i32(-2).i64(0).i64(0).i32(-1).i32(0).i32(0).key("").i64(0);
    b.key("/").counters(2, 1, 2000, 2);  // directories
    d.EndWeb();
    d.EndWeb();  // extensions
    d.EndWeb();  // user agents: never flagged
    b.key("404").counters(1, 0, 0, 0).key("/missing").counters(1, 0, 0, 0).key("").counters(0, 0, 0, 0);
    d.EndForm7();                                  // the status's URL list
    b.key("").counters(0, 0, 0, 0), d.EndForm7();  // errors
    b.key("").counters(0, 0, 0, 0), d.EndForm7();  // Windows errors
    d.EndForm7();                                  // file referrers
    // Referrer entries nest the gated record, so they go through d.Ref rather than b.counters. The
    // sites below add a site type after the record, -1 for example.org and -1000 in the end entry.
    b.key("http://example.org/");
    d.Ref(1, 1, 0, 1, 1);
    d.EndRef();
    b.key("example.org");
    d.Ref(1, 1, 0, 1, 1);
    b.i32(-1).key("");
    d.Ref(0, 0, 0, 0);
    b.i32(-1000);
    // tracked files: the end entry's three counter lists and parameter list
    b.key("").counters(0, 0, 0, 0);
    d.EndWeb(), d.EndWeb(), d.EndWeb(), d.EndForm7();
    // Pairs of minute and count, closed by the pair (0, 0). The first pair is (0, 5), so a zero
    // minute alone must not end the list.
    b.i32(0).i32(5).i32(10).i32(1).i32(0).i32(0);  // visit lengths
    // Search engines are stored by count and position, without a key. Each one is a referrer
    // record followed by its phrase list.
    b.i32(1);                                      // search engines
    d.Ref(1, 1, 0, 1, 1);
    b.key("kurmo rivex");
    d.Ref(1, 1, 0, 1, 1);
    d.EndRef();
    // Each node is its hits followed by its children; byte 1 announces a child with its key, byte
    // 0 ends the children. Here the root has 0 hits and one child with 1 hit, so the first closing
    // 0 belongs to "/index.html" and the second to the root.
    b.i32(0).byte(1).key("/index.html").i32(1).byte(0).byte(0);  // path tree
    b.i32(1).key("192.0.2.66").i32(kT1 + 60).i32(kT1 + 120).i32(3);
    b.i32(1).counters(4, 2, 400, 4).counters(1, 1, 0, 1);  // advertising
    b.i32(24);
    // Each of the 24 hours has a whole totals block. Hour 8 uses base 2000, so its counter 1 is
    // 2001, which tells a misplaced hour or a mix-up with the day's totals apart.
    for (int hour = 0; hour < 24; ++hour) d.Totals(hour == 8 ? 2000 : 0);
    b.i32(2).counters(0, 0, 0, 0).counters(2, 1, 2000, 2);  // file types
    // Five lists in file order: servers, sites, IP ports, computers and hosts. The empty string
    // stands for the computers list, which has no entry and so gets just its end entry.
    for (const char* key : {"web1", "www.example.com", "192.0.2.10:80", "", "www.example.com"}) {
        if (*key) b.key(key).counters(3, 1, 3000, 2);
        d.EndWeb();
    }
    // The CExDayStatData part.
    b.key("kurmo").counters(1, 1, 0, 1);
    d.EndWeb();
    b.key("kurmo rivex");
    d.Ref(1, 1, 0, 1, 1);
    d.EndRef();
    b.key("Windows").counters(3, 1, 3000, 2);
    d.EndWeb();
    d.EndWeb(), d.EndWeb();  // spiders, browsers
    b.key("com").counters(3, 1, 3000, 2);
    d.EndWeb();
    d.EndWeb(), d.EndWeb();  // domains, ISPs
    b.key("Sales");
    d.Ref(3, 1, 3000, 2, 1, 0, 600);
    d.EndRef();
    for (uint32_t key : {0xC0000200u, 0u, 0xC0000000u}) {  // classes C, B, A
        if (key) b.i32(key), d.Ref(3, 1, 3000, 2, 1, 0, 600);
        b.i32(0), d.Ref(0, 0, 0, 0);
    }
    b.i32(21);
    for (int i = 0; i < 21; ++i) b.i64(i == 1 ? 1 : 0);
    b.counters(3, 1, 3000, 2).counters(0, 0, 0, 0).counters(0, 0, 0, 0);
    b.i32(243);
    // Regions carry no key, their position is their number, so the quiet ones must be written as
    // well. Leaving one out would move each later country down by one.
    for (int country = 0; country < 243; ++country) {
        if (country == 225) {
            d.Ref(3, 1, 3000, 2, 1, 0, 600);
            b.byte(1).key("Ohio");
            d.Ref(3, 1, 3000, 2, 1, 0, 600);
            // Ends the sub-regions of Ohio, which has a list of its own. The byte after the branch
            // then ends the list of the country, so country 225 has two zero bytes where the
            // others have one.
            b.byte(0);
        } else {
            d.Ref(0, 0, 0, 0);
        }
        b.byte(0);
    }
    // The unique visitors came with 0x10100 and sit near the end, with the 0x10104 lists after
    // them. An older file simply stops earlier.
    if (d.At(0x10100)) b.i32(1).key("192.0.2.1").i32(1);
    if (d.At(0x10104)) {
        b.key("Example Phone").counters(1, 1, 0, 1);
        d.EndWeb();
        b.key("en").counters(1, 1, 0, 1);
        d.EndWeb();
    }
    return b.str();
}

void fn_v_SetCounters(CWebBaseStatData& r, int64_t hits, int64_t visits, int64_t bandwidth, int64_t pageviews) {
    r.counters[SORTFIELD_HITS] = hits;
    r.counters[SORTFIELD_VISITS] = visits;
    r.counters[SORTFIELD_BANDWIDTH] = bandwidth;
    r.counters[SORTFIELD_PAGEVIEWS] = pageviews;
    // Saving writes flagged entries and leaves the others out, so an entry filled without this
    // helper, such as "/cart.png" in the golden day, stays in memory but does not reach the file.
    r.saveFlag = kSaveFlagSave;
}

void fn_v_SetReferrer(CReferrerStatData& r, int64_t hits, int64_t visits, int64_t bandwidth, int64_t pageviews,
                      uint32_t single, int64_t stay) {
    // Sets the shared counters and the save flag first, then the two visit fields that files carry
    // from 0x10101 on. The multi-page count keeps its default, which the image writes as 0.
    fn_v_SetCounters(r, hits, visits, bandwidth, pageviews);
    r.singlePageVisits = single;
    r.stayLength = stay;
}

// The golden day, through the API (the size limiter's flags set by hand).
void fn_v_BuildGoldenDay(CExDayStatData& day) {
    day.firstTime = CKTime(kT1);
    day.lastTime = CKTime(kT2);
    day.hasTimes = 1;
    day.flags = 5;
    // Hours other than 8 are left untouched and are expected as blocks of zeros. The totals use
    // base 1000, where the pattern gives 1 for the unique visitors instead of base + i.
    for (int i = 0; i < DAYSTAT_COUNT; ++i) {
        day.totals.counters[i] = fn_i64_Pattern(1000, i);
        day.hourly[8].counters[i] = fn_i64_Pattern(2000, i);
    }
    CClientHostStatData& host = day.clientHosts["192.0.2.1"];
    fn_v_SetCounters(host, 3, 1, 3000, 2);
    host.hostText = "192.0.2.1";
    host.stayLength = 600;
    host.visitStart = kT1;
    host.lastAccess = kT2;
    // Counted but not flagged: the image has a bare end entry in this place, and the day read back
    // must have no client addresses.
    day.clientAddresses["192.0.2.1"].counters[SORTFIELD_HITS] = 3;
    CUserStatData& user = day.users["alice"];
    fn_v_SetCounters(user, 2, 1, 100, 1);
    user.lastAccess = kT2;
    user.stayLength = 300;
    CWebFileStatData& page = day.urls["/index.html"];
    fn_v_SetCounters(page, 2, 1, 2000, 2);
    page.entries = 1;
    page.exits = 1;
    page.fileType = 0;
    page.pageStay = 60;
    page.timeTaken = 15;
    page.phraseHits = 1;
    fn_v_SetCounters(page.phrases["kurmo rivex"], 1, 0, 0, 0);
    day.urls["/cart.png"].counters[SORTFIELD_HITS] = 1;  // not kept by the limiter
    fn_v_SetCounters(day.directories["/"], 2, 1, 2000, 2);
    day.userAgents["Mozilla/5.0"].counters[SORTFIELD_HITS] = 3;
    CErrorStatData& error = day.errors["404"];
    fn_v_SetCounters(error, 1, 0, 0, 0);
    fn_v_SetCounters(error.urls["/missing"], 1, 0, 0, 0);
    fn_v_SetReferrer(day.referringURLs["http://example.org/"], 1, 1, 0, 1, 1, 0);
    CReferrerSiteStatData& site = day.referringSites["example.org"];
    fn_v_SetReferrer(site, 1, 1, 0, 1, 1, 0);
    site.siteType = kSiteTypeOtherSite;
    day.visitLengths[0] = 5;
    day.visitLengths[10] = 1;
    // Slot 0 exists because Init sized the list from the one search engine set in SetUp. The
    // advertisings and file types below rely on Init in the same way, so a day must go through
    // Init before this function.
    CSearchEngineStatData& engine = day.searchEngines[0];
    fn_v_SetReferrer(engine, 1, 1, 0, 1, 1, 0);
    fn_v_SetReferrer(engine.phrases["kurmo rivex"], 1, 1, 0, 1, 1, 0);
    CWebVisitPathItem* item = day.visitPathRoot.mfn_p_GetChild("/index.html");
    item->hits = 1;
    item->saveFlag = 1;
    day.serverAttacks.push_back({"192.0.2.66", kT1 + 60, kT1 + 120, 3});
    fn_v_SetCounters(day.advertisings[0].views, 4, 2, 400, 4);
    fn_v_SetCounters(day.advertisings[0].clicks, 1, 1, 0, 1);
    fn_v_SetCounters(day.fileTypes[1], 2, 1, 2000, 2);
    for (CWebBaseStatMap* map : {&day.servers, &day.sites, &day.ipPorts, &day.hosts}) {
        const char* key = map == &day.servers ? "web1" : map == &day.ipPorts ? "192.0.2.10:80" : "www.example.com";
        fn_v_SetCounters((*map)[key], 3, 1, 3000, 2);
    }
    fn_v_SetCounters(day.keywords["kurmo"], 1, 1, 0, 1);
    fn_v_SetReferrer(day.phrases["kurmo rivex"], 1, 1, 0, 1, 1, 0);
    fn_v_SetCounters(day.platforms["Windows"], 3, 1, 3000, 2);
    fn_v_SetCounters(day.topLevelDomains["com"], 3, 1, 3000, 2);
    fn_v_SetReferrer(day.departments["Sales"], 3, 1, 3000, 2, 1, 600);
    fn_v_SetReferrer(day.classC[0xC0000200u], 3, 1, 3000, 2, 1, 600);
    fn_v_SetReferrer(day.classA[0xC0000000u], 3, 1, 3000, 2, 1, 600);
    day.visitDepths[1] = 1;
    fn_v_SetCounters(day.ipv4Totals, 3, 1, 3000, 2);
    CRegionData& usa = day.regions[225];
    fn_v_SetReferrer(usa, 3, 1, 3000, 2, 1, 600);
    fn_v_SetReferrer((*usa.subRegions)["Ohio"], 3, 1, 3000, 2, 1, 600);
    day.uniqueVisitors["192.0.2.1"] = 1;
    fn_v_SetCounters(day.mobileDevices["Example Phone"], 1, 1, 0, 1);
    fn_v_SetCounters(day.browserLanguages["en"], 1, 1, 0, 1);
}

// The golden day as read from a file of version.
void fn_v_ExpectGoldenDay(CExDayStatData& day, uint32_t version) {
    // Fields that a version lacks are expected at zero, not skipped, so a reader that takes them
    // from neighbouring bytes is caught. The day is not const because the lookups use operator[],
    // which can create entries.
    const bool extras = version >= 0x10101;
    EXPECT_EQ(day.firstTime.GetTime(), kT1);
    EXPECT_EQ(day.lastTime.GetTime(), kT2);
    EXPECT_EQ(day.hasTimes, 1);
    EXPECT_EQ(day.reserved, -1);
    EXPECT_EQ(day.flags, 5);
    ASSERT_EQ(day.hourly.size(), 24u);
    for (int i = 0; i < DAYSTAT_COUNT; ++i) {
        const bool stored = fn_b_TotalStored(i, version);
        EXPECT_EQ(day.totals.counters[i], stored ? fn_i64_Pattern(1000, i) : 0) << "totals counter " << i;
        EXPECT_EQ(day.hourly[8].counters[i], stored ? fn_i64_Pattern(2000, i) : 0) << "hour 8 counter " << i;
    }
    const CClientHostStatData& host = day.clientHosts["192.0.2.1"];
    EXPECT_EQ(host.mfn_i64_Hits(), 3);
    EXPECT_EQ(host.saveFlag, 0u) << "reading clears the flag";
    EXPECT_EQ(host.stayLength, 600);
    EXPECT_EQ(host.lastAccess, kT2);
    EXPECT_TRUE(day.clientAddresses.IsEmpty());
    EXPECT_TRUE(day.userAgents.IsEmpty());
    EXPECT_EQ(day.users["alice"].stayLength, version >= 0x10103 ? 300 : 0);
    // The count is checked before the lookups below: looking up a missing key would add it and
    // hide a wrong count.
    EXPECT_EQ(day.urls.GetCount(), 1u);
    EXPECT_EQ(day.urls["/index.html"].timeTaken, 15);
    EXPECT_EQ(day.urls["/index.html"].phrases["kurmo rivex"].mfn_i64_Hits(), 1);
    EXPECT_EQ(day.errors["404"].urls["/missing"].mfn_i64_Hits(), 1);
    EXPECT_EQ(day.referringURLs["http://example.org/"].singlePageVisits, extras ? 1u : 0u);
    EXPECT_EQ(day.referringSites["example.org"].siteType, kSiteTypeOtherSite);
    EXPECT_EQ(day.visitLengths.GetCount(), 2u);
    EXPECT_EQ(day.visitLengths[0], 5u) << "minute 0 is an ordinary entry";
    EXPECT_EQ(day.visitLengths[10], 1u);
    ASSERT_EQ(day.searchEngines.size(), 1u);
    EXPECT_EQ(day.searchEngines[0].phrases["kurmo rivex"].singlePageVisits, extras ? 1u : 0u);
    EXPECT_EQ(day.visitPathRoot.mfn_i64_GetSignedChildrenHits(), 1);
    ASSERT_EQ(day.serverAttacks.size(), 1u);
    EXPECT_EQ(day.serverAttacks[0].hostText, "192.0.2.66");
    EXPECT_EQ(day.serverAttacks[0].lastTime, kT1 + 120);
    EXPECT_EQ(day.advertisings[0].clicks.mfn_i64_Hits(), 1);
    ASSERT_EQ(day.fileTypes.size(), 2u);
    EXPECT_EQ(day.fileTypes[1].counters[SORTFIELD_BANDWIDTH], 2000);
    EXPECT_EQ(day.servers.GetCount() + day.sites.GetCount() + day.ipPorts.GetCount() + day.hosts.GetCount(), 4u);
    EXPECT_TRUE(day.computers.IsEmpty());
    EXPECT_EQ(day.keywords["kurmo"].mfn_i64_Hits(), 1);
    EXPECT_EQ(day.platforms["Windows"].mfn_i64_Hits(), 3);
    EXPECT_EQ(day.departments["Sales"].stayLength, extras ? 600 : 0);
    EXPECT_EQ(day.classC[0xC0000200u].mfn_i64_Hits(), 3);
    EXPECT_TRUE(day.classB.IsEmpty());
    EXPECT_EQ(day.classA.GetCount(), 1u);
    ASSERT_EQ(day.visitDepths.size(), 21u);
    EXPECT_EQ(day.visitDepths[1], 1);
    EXPECT_EQ(day.ipv4Totals.counters[SORTFIELD_BANDWIDTH], 3000);
    ASSERT_EQ(day.regions.size(), 243u);
    EXPECT_EQ((*day.regions[225].subRegions)["Ohio"].mfn_i64_Hits(), 3);
    EXPECT_EQ(day.uniqueVisitors.GetCount(), version >= 0x10100 ? 1u : 0u);
    EXPECT_EQ(day.mobileDevices.GetCount(), version >= 0x10104 ? 1u : 0u);
    EXPECT_EQ(day.browserLanguages.GetCount(), version >= 0x10104 ? 1u : 0u);
}

// Where two images first differ; "" when equal.
std::string fn_s_FirstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(i);
}

class CStatDataFilesTest : public CStatArchiveTest {
protected:
    void SetUp() override {
        // The options belong to the shared log data manager and outlive a test. Setting them anew
        // before each test undoes changes such as the seven file types of one test below.
        CWebLogOption& option = fn_p_GetLogDataManager()->m_xOption;
        option.m_vFileType = {CFileType("Page Files", {"html"})};
        option.m_vSearchEngine.resize(1);
        option.m_vSearchEngine[0].m_sName = "Example Search";
        m_project.m_vAdvertising.resize(1);
    }

    void Init(CExDayStatData& day) {
        // Clearing first lets a day be used again, as the damage test does after a load that threw
        // halfway.
        day.mfn_v_Clear();
        day.mfn_v_Init(m_project, m_profile);
    }

    CProjectData m_project;
    CProfileData m_profile;
};

TEST_F(CStatDataFilesTest, DayFileMatchesLayoutAndGoldenFileAndReadsBack) {
    CExDayStatData day;
    Init(day);
    fn_v_BuildGoldenDay(day);
    const std::string path = m_dir.file("20240301.dat");
    fn_v_SaveDayFile(path, day);
    const std::string file = fn_s_ReadWholeFile(path);
    ASSERT_GT(file.size(), 20u);
    // The data, then the check: "KRVXSUM1", the data's length, its CRC-32.
    const std::string written = file.substr(0, file.size() - 20);
    // The check takes 20 bytes: 8 of text, 8 of length and 4 of CRC-32. The first 16 are compared
    // here; the CRC is exercised by loading the file below.
    EXPECT_EQ(file.substr(file.size() - 20, 16), "KRVXSUM1" + CBytes().i64(written.size()).str());
    // Compares the API's output with the independent writer, so an error shared by the program's
    // own writer and reader still shows.
    EXPECT_EQ(fn_s_FirstDifference(written, fn_s_DayImage(kCurrentArchiveVersion)), "");
    // The golden file has the older form, without the check.
    if (std::getenv("KRVX_UPDATE_GOLDEN")) fn_v_WriteWholeFile(kGoldenPath, written);
    // With KRVX_UPDATE_GOLDEN set the file has just been rewritten from the same bytes, so this
    // comparison then passes by itself and the layout comparison above is the real test.
    EXPECT_EQ(fn_s_FirstDifference(written, fn_s_ReadWholeFile(kGoldenPath)), "");

    // Loads the day twice, once with the trailing check and once from the golden file without it;
    // both forms must give the same day.
    for (const std::string& from : {path, std::string(kGoldenPath)}) {
        SCOPED_TRACE(from);
        CExDayStatData back;
        Init(back);
        ASSERT_TRUE(fn_b_LoadDayFile(from, back));
        EXPECT_EQ(fn_dw_GetArchiveVersion(), kCurrentArchiveVersion);
        fn_v_ExpectGoldenDay(back, kCurrentArchiveVersion);
    }
    CExDayStatData none;
    Init(none);
    EXPECT_FALSE(fn_b_LoadDayFile(m_dir.file("20240302.dat"), none)) << "no file";
}

// A day of many URLs is written by several threads in parts; the file is
// the one a single stream writes, byte for byte, and reads back.
TEST_F(CStatDataFilesTest, DayOfManyURLsWrittenInPartsIsTheOneStreamsFile) {
    CExDayStatData day;
    Init(day);
    fn_v_BuildGoldenDay(day);
    for (int i = 0; i < 120000; ++i) {
        // The modulus is prime and i stays below it, so the 120000 keys are distinct, while their
        // order is scattered: i = 1 gives 7919 and i = 127 gives 5710. The largest product is
        // about 950 million, within a 32-bit int.
        CWebFileStatData& page = day.urls["/p/" + std::to_string(i * 7919 % 1000003) + ".html"];
        fn_v_SetCounters(page, 1 + i % 5, i % 3, 100 + i, i % 2);
        if (i % 4 == 0) page.saveFlag = 0;  // left out by the limiter
        if (i % 1000 == 0) fn_v_SetCounters(page.phrases["phrase " + std::to_string(i)], 1, 0, 0, 0);
    }
    std::string files[2];
    for (int threads : {1, 4}) {
        fn_v_SetWorkerThreadCount(threads);
        const std::string path = m_dir.file(threads == 1 ? "one.dat" : "parts.dat");
        fn_v_SaveDayFile(path, day);
        files[threads == 1 ? 0 : 1] = fn_s_ReadWholeFile(path);
    }
    // Back to 0, so the four threads of the last round do not carry over into the load below.
    fn_v_SetWorkerThreadCount(0);
    // A floor, not an exact size: 90000 kept pages take at least 88 bytes each besides their keys,
    // about 7.9 million bytes.
    ASSERT_GT(files[0].size(), 3000000u);
    // Compared as a plain truth value, so a failure reports the sizes and the first differing byte
    // instead of printing both files.
    EXPECT_TRUE(files[0] == files[1]) << fn_s_FirstDifference(files[1], files[0]);

    CExDayStatData back;
    Init(back);
    ASSERT_TRUE(fn_b_LoadDayFile(m_dir.file("parts.dat"), back));
    EXPECT_EQ(back.urls.GetCount(), 90000u + 1u) << "the flagged pages and the golden one";
    EXPECT_EQ(back.urls["/index.html"].phrases["kurmo rivex"].mfn_i64_Hits(), 1);
    // i = 1001 is not a multiple of 4, so its page was kept. Its key is "/p/926898.html" and its
    // bandwidth 100 + 1001 = 1101.
    EXPECT_EQ(back.urls["/p/" + std::to_string(1001 * 7919 % 1000003) + ".html"].counters[SORTFIELD_BANDWIDTH], 1101);
    EXPECT_EQ(back.directories["/"].mfn_i64_Hits(), 2) << "the part after the URLs";

    // A write that fails while the parts go to the file fails the save, and
    // leaves no file.
    fn_v_SetWorkerThreadCount(4);
    // The conditions stop at the first false one, so the counter advances just for writes to
    // "failed.dat". The third such write gets EIO, after two have gone through; 0 lets an
    // operation proceed.
    fn_v_SetFileFaultHook([](EFileOp op, const char* path) {
        static int writes = 0;
        return op == EFileOp::eWrite && std::strstr(path, "failed.dat") && ++writes == 3 ? EIO : 0;
    });
    const std::string failed = m_dir.file("failed.dat");
    try {
        fn_v_SaveDayFile(failed, day);
        ADD_FAILURE() << "the save went through";
    } catch (const CKException& e) {
        EXPECT_NE(std::string(e.what()).find("failed in writing"), std::string::npos) << e.what();
    }
    // The hook applies to file operations in general, so it is removed before the following tests
    // write their own files.
    fn_v_SetFileFaultHook(nullptr);
    fn_v_SetWorkerThreadCount(0);
    EXPECT_FALSE(fn_b_IsFileExist(failed.c_str()));
}

TEST_F(CStatDataFilesTest, OlderDayFilesReadWithTheirGates) {
    // The versions step across the gates: 0x100FF lies before all of them, 0x10101 has the unique
    // visitors and visit fields, 0x10103 adds the referrer extras, counters 102 to 104 and the
    // user's stay, and 0x10104 the rest.
    for (uint32_t version : {0x100FFu, 0x10101u, 0x10103u, 0x10104u}) {
        SCOPED_TRACE(version);
        CExDayStatData day;
        Init(day);
        const int64_t left = ReadFrom(fn_s_DayImage(version), [&](CKArchive& ar) {
            uint32_t stored = 0;
            ar >> stored;
            // ReadFrom starts with the current version, so the stored one must be set before the
            // day is read. Otherwise the gates would look for fields that an older image does not
            // hold.
            fn_v_SetArchiveVersion(stored);
            // The two parts are read by separate operators, the base part first, in the order in
            // which fn_s_DayImage writes them.
            ar >> static_cast<CDayStatData&>(day) >> day;
        });
        EXPECT_EQ(left, 0) << "the whole file read";
        fn_v_ExpectGoldenDay(day, version);
    }
}

TEST_F(CStatDataFilesTest, FileTypesAreLengthenedToTheOptions) {
    const std::string image = fn_s_DayImage(kCurrentArchiveVersion);
    fn_p_GetLogDataManager()->m_xOption.m_vFileType.resize(7);
    CExDayStatData day;
    // The version word is cut off because the lambda goes straight to the base part, with the
    // archive version already set by ReadFrom. The second part stays unread, so the number of
    // bytes left is not checked.
    ReadFrom(image.substr(4), [&](CKArchive& ar) { ar >> static_cast<CDayStatData&>(day); });
    // The file stores two slots, while seven configured types need eight, one more than the
    // options. The stored slots keep their places and new ones are added behind them.
    ASSERT_EQ(day.fileTypes.size(), 8u);
    EXPECT_EQ(day.fileTypes[1].mfn_i64_Hits(), 2);
}

TEST_F(CStatDataFilesTest, HugeCountsInADayFileAreRefused) {
    // The search-engine count follows the visit-length pairs (0, 5), (10, 1), (0, 0).
    std::string image = fn_s_DayImage(kCurrentArchiveVersion);
    // A lone count of 1 occurs in many places of the image, so the search takes the three pairs
    // before it along. Its last four bytes are the count that is replaced.
    const std::string lengths = CBytes().i32(0).i32(5).i32(10).i32(1).i32(0).i32(0).i32(1);
    const size_t at = image.find(lengths);
    ASSERT_NE(at, std::string::npos);
    image.replace(at + lengths.size() - 4, 4, CBytes().i32(0x7FFFFFFF).str());
    fn_v_WriteWholeFile(m_dir.file("20240301.dat"), image);
    CExDayStatData day;
    Init(day);
    EXPECT_THROW(fn_b_LoadDayFile(m_dir.file("20240301.dat"), day), CKException);
    // A cut file ends in "end of file".
    fn_v_WriteWholeFile(m_dir.file("20240301.dat"), fn_s_DayImage(kCurrentArchiveVersion).substr(0, 500));
    Init(day);
    EXPECT_THROW(fn_b_LoadDayFile(m_dir.file("20240301.dat"), day), CKException);
}

// Two runs see the same day: the second reloads ip.dat and counts every
// address of the day in its set, so adding the file's counter counts twice.
TEST_F(CStatDataFilesTest, DayOfTwoRunsCountsItsVisitorsOnce) {
    const std::string path = m_dir.file("20240301.dat");
    CUniqueVisitorMap set;
    CExDayStatData run1;
    Init(run1);
    for (const char* address : {"192.0.2.1", "192.0.2.2"}) {
        run1.clientAddresses[address].counters[SORTFIELD_HITS] = 1;
        set[address] = 1;
        ++run1.totals.counters[DAYSTAT_HITS];
    }
    // The counter is the size of the set, 2 after the first run, not a sum over entries.
    run1.totals.counters[DAYSTAT_UNIQUEVISITORS] = set.GetCount();
    // There is no file yet, so nothing is merged and the result is false. The day must be saved
    // afterwards for the second run to find it.
    EXPECT_FALSE(fn_b_MergeDayWithFile(path, run1, m_project, m_profile, &set));
    fn_v_SaveDayFile(path, run1);
    fn_v_SaveUniqueIPFile(m_dir.file(kUniqueIPFileName), 20240301, set);

    int32_t ipDay = 0;
    ASSERT_TRUE(fn_b_LoadUniqueIPFile(m_dir.file(kUniqueIPFileName), ipDay, set));
    EXPECT_EQ(ipDay, 20240301);
    CExDayStatData run2;
    Init(run2);
    // One address is known from the first run and one is new, so the set grows from 2 to 3 while
    // the hits of this run are 2.
    for (const char* address : {"192.0.2.2", "192.0.2.3"}) {
        set[address] = 1;
        ++run2.totals.counters[DAYSTAT_HITS];
    }
    run2.totals.counters[DAYSTAT_UNIQUEVISITORS] = set.GetCount();

    CExDayStatData plain, stored;
    Init(plain);
    Init(stored);
    plain.totals = run2.totals;
    ASSERT_TRUE(fn_b_LoadDayFile(path, stored));
    // Plain addition sums the unique visitors like any other counter, 3 from the second run and 2
    // from the file. This pins why the merge below needs the set.
    plain += stored;
    EXPECT_EQ(plain.totals.counters[DAYSTAT_UNIQUEVISITORS], 5) << "the fault: 2 + 3";

    // With the set passed in, the unique visitors come out as its 3 addresses, while ordinary
    // counters still add up: 2 + 2 hits.
    ASSERT_TRUE(fn_b_MergeDayWithFile(path, run2, m_project, m_profile, &set));
    EXPECT_EQ(run2.totals.counters[DAYSTAT_UNIQUEVISITORS], 3);
    EXPECT_EQ(run2.totals.counters[DAYSTAT_HITS], 4);
}

TEST_F(CStatDataFilesTest, UniqueIPFileRoundTripsAndRefusesHugeCounts) {
    CUniqueVisitorMap set;
    set["192.0.2.1"] = 1;
    set["2001:db8::1"] = 1;
    const std::string path = m_dir.file(kUniqueIPFileName);
    fn_v_SaveUniqueIPFile(path, 20240302, set);
    const std::string bytes = fn_s_ReadWholeFile(path);
    // The header is the version, the day and the number of addresses, four bytes each.
    EXPECT_EQ(bytes.substr(0, 12), CBytes().i32(0x10000).i32(20240302).i32(2).str());
    CUniqueVisitorMap back;
    int32_t day = 0;
    ASSERT_TRUE(fn_b_LoadUniqueIPFile(path, day, back));
    EXPECT_EQ(day, 20240302);
    EXPECT_EQ(back.GetCount(), 2u);
    EXPECT_EQ(back["2001:db8::1"], 1);

    // The count promises far more addresses than the file has bytes for; it must be refused as
    // damage.
    fn_v_WriteWholeFile(path, CBytes().i32(0x10000).i32(20240302).i32(0x7FFFFFFF));
    EXPECT_THROW(fn_b_LoadUniqueIPFile(path, day, back), CKDamagedFileException);
    std::remove(path.c_str());
    EXPECT_FALSE(fn_b_LoadUniqueIPFile(path, day, back));
    // A missing file also resets the day, which held 20240302 from the load above, so a caller
    // does not go on with a stale day.
    EXPECT_EQ(day, 0);
}

// ---------------------------------------------------------------------------
// main.dat

CStatInfoData fn_x_SampleInfo() {
    CStatInfoData info;
    info.firstTime = kT1;
    info.lastTime = kT2;
    // One path with slashes and one with backslashes: the loader must find the bare file name in
    // either form, whatever system wrote the index.
    info.dayFiles["/old/place/20240301.dat"] = 20240301;
    info.dayFiles["C:\\stats\\20240302.dat"] = 20240302;
    // A reader without file items, known by its row count alone. Together with the file reader
    // below it covers both shapes of a read state and their order.
    CLogFileReadState odbc;
    odbc.m_i64FirstRowTime = kT1;
    odbc.m_i64RowsRead = 42;
    CLogFileReadState files;
    CLogFileItem item;
    item.m_sPath = "/var/log/site/access.log.gz";
    item.m_i64Size = 1234;
    item.m_i64ModTime = kT2;
    item.m_sHeadDigest = "0123456789abcdef0123456789abcdef";
    item.m_i64HeadBytes = 4096;
    item.m_i64OffsetReached = 1000;
    item.m_i64ResumeOffset = 900;
    item.m_bReadToEnd = true;
    // Derives the file name from the path, so it has to follow the assignment of m_sPath.
    item.mfn_v_SetFileNameFromPath();
    files.m_items.push_back(item);
    info.readStates = {odbc, files};
    info.reportFolders[0] = "/reports/all";
    info.reportFolders[202403] = "/reports/2024-03";
    info.uniqueIPDay = 20240302;
    info.storedUniqueIPDay = 20240301;
    return info;
}

TEST_F(CStatDataFilesTest, InfoFileRoundTripsWithReadStates) {
    fn_v_SaveStatInfoFile(m_dir.file(kInfoFileName), fn_x_SampleInfo());
    const std::string bytes = fn_s_ReadWholeFile(m_dir.file(kInfoFileName));
    EXPECT_EQ(bytes.substr(0, 16), CBytes().i32(0x10002).i32(kT1).i32(kT2).i32(2).str());

    // The database moved: the day files are found in the folder it is read from.
    const std::string moved = m_dir.file("moved");
    ASSERT_TRUE(fn_b_CheckDirectory(moved.c_str()));
    fn_v_WriteWholeFile(moved + "/" + kInfoFileName, bytes);
    // Set to the opposite of what the file needs, so the check after the load proves that the
    // loader sets the flag itself. TearDown restores it.
    CKArchive::mfn_v_Set32BitCount(false);
    CStatInfoData info;
    ASSERT_TRUE(fn_b_LoadStatInfoFile(moved + "/" + kInfoFileName, moved, info));
    EXPECT_TRUE(CKArchive::mfn_b_Is32BitCount());
    EXPECT_EQ(info.version, 0x10002u);
    EXPECT_EQ(info.firstTime, kT1);
    EXPECT_EQ(info.lastTime, kT2);
    EXPECT_EQ(info.dayFiles, (CStatDayFileIndex{{moved + "/20240301.dat", 20240301}, {moved + "/20240302.dat", 20240302}}));
    ASSERT_EQ(info.readStates.size(), 2u);
    EXPECT_EQ(info.readStates[0].m_i64RowsRead, 42);
    EXPECT_EQ(info.readStates[0].m_i64FirstRowTime, kT1);
    ASSERT_EQ(info.readStates[1].m_items.size(), 1u);
    const CLogFileItem& item = info.readStates[1].m_items[0];
    EXPECT_EQ(item.m_sPath, "/var/log/site/access.log.gz");
    EXPECT_EQ(item.m_i64ModTime, kT2);
    EXPECT_EQ(item.m_i64OffsetReached, 1000);
    EXPECT_EQ(item.m_i64HeadBytes, 4096);
    EXPECT_TRUE(item.m_bReadToEnd);
    EXPECT_EQ(info.reportFolders, (CReportFolderMap{{0, "/reports/all"}, {202403, "/reports/2024-03"}}));
    EXPECT_EQ(info.uniqueIPDay, 20240302);
    EXPECT_EQ(info.storedUniqueIPDay, 20240301);

    EXPECT_FALSE(fn_b_LoadStatInfoFile(m_dir.file("nowhere"), m_dir.path(), info)) << "no main.dat: an empty database";
}

// "starts.dat": each day with the item of each reader it began in; a count
// the file cannot hold is damage; no file, no start known.
TEST_F(CStatDataFilesTest, DayStartsFileRoundTripsAndRefusesHugeCounts) {
    const CStatInfoData sample = fn_x_SampleInfo();
    kvector<CDayStart> starts(2);
    starts[0].dayIdx = 20240301;
    starts[1].dayIdx = 20240302;
    starts[1].readers = {sample.readStates[1], sample.readStates[1]};
    // Makes the second reader differ from the first, so readers swapped or read twice from the
    // same place would show.
    starts[1].readers[1].m_items[0].m_i64HeadBytes = 77;
    const std::string path = m_dir.file(kDayStartsFileName);
    fn_v_SaveDayStartsFile(path, starts);
    // The version, the number of days, then the first day with its reader count of 0. A day
    // without readers is stored, not dropped.
    EXPECT_EQ(fn_s_ReadWholeFile(path).substr(0, 16), CBytes().i32(0x10000).i32(2).i32(20240301).i32(0).str());
    kvector<CDayStart> back;
    ASSERT_TRUE(fn_b_LoadDayStartsFile(path, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].dayIdx, 20240301);
    EXPECT_TRUE(back[0].readers.empty());
    ASSERT_EQ(back[1].readers.size(), 2u);
    const CLogFileItem& item = back[1].readers[1].m_items.at(0);
    EXPECT_EQ(item.m_sPath, "/var/log/site/access.log.gz");
    EXPECT_EQ(item.m_sHeadDigest, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(item.m_i64OffsetReached, 1000);
    EXPECT_EQ(item.m_i64HeadBytes, 77);

    fn_v_WriteWholeFile(path, CBytes().i32(0x10000).i32(0x7FFFFFFF));
    EXPECT_THROW(fn_b_LoadDayStartsFile(path, back), CKDamagedFileException);
    std::remove(path.c_str());
    EXPECT_FALSE(fn_b_LoadDayStartsFile(path, back));
    // The vector still held the days of the earlier load; a missing file must leave it empty.
    EXPECT_TRUE(back.empty());
}

TEST_F(CStatDataFilesTest, InfoFileOfAnEmptyDatabaseKeepsThe32BitLayout) {
    CStatInfoData empty;
    empty.reportFolders[0] = "/reports/all";
    fn_v_SaveStatInfoFile(m_dir.file(kInfoFileName), empty);
    // At offset 8 the 32-bit layout has the last time and the 64-bit layout the high half of the
    // first time. An empty database has 0 there as well, so that word alone cannot tell the
    // layouts apart, and this file must still be taken as 32-bit.
    EXPECT_EQ(fn_s_ReadWholeFile(m_dir.file(kInfoFileName)).substr(4, 8), std::string(8, '\0')) << "word 8 is 0";
    CKArchive::mfn_v_Set32BitCount(false);
    CStatInfoData info;
    ASSERT_TRUE(fn_b_LoadStatInfoFile(m_dir.file(kInfoFileName), m_dir.path(), info));
    EXPECT_TRUE(CKArchive::mfn_b_Is32BitCount());
    EXPECT_EQ(info.reportFolders.at(0), "/reports/all");
}

TEST_F(CStatDataFilesTest, InfoFileOfThe64BitLayoutClearsTheFlag) {
    // The first time's high half (word 8) is 0 before 2038.
    CBytes image;
    // Both times take eight bytes here, so the day-file count stands at offset 20 instead of 12.
    // The first-row time of the read state below is widened too.
    image.i32(0x10001).i64(kT1).i64(kT2).i32(1).key("20240301.dat").i32(20240301);
    image.i32(1).i64(kT1).i64(7).i32(0);  // one ODBC read state
    image.i32(1).i32(20240301).key("/reports/2024-03-01");
    image.i32(20240301).i32(20240301);
    fn_v_WriteWholeFile(m_dir.file(kInfoFileName), image);
    CStatInfoData info;
    ASSERT_TRUE(fn_b_LoadStatInfoFile(m_dir.file(kInfoFileName), m_dir.path(), info));
    EXPECT_FALSE(CKArchive::mfn_b_Is32BitCount());
    EXPECT_EQ(info.firstTime, kT1);
    EXPECT_EQ(info.lastTime, kT2);
    // The folder already ends with a separator here, unlike the moved folder in the round-trip
    // test; the loader must not add a second one.
    EXPECT_EQ(info.dayFiles.at(m_dir.path() + "20240301.dat"), 20240301);
    ASSERT_EQ(info.readStates.size(), 1u);
    EXPECT_EQ(info.readStates[0].m_i64RowsRead, 7);
    EXPECT_EQ(info.storedUniqueIPDay, 20240301);
}

// A "main.dat" of version 0x10001 stored its items without the length of
// their head digests: they read back with the length not known (-1).
TEST_F(CStatDataFilesTest, InfoFileOfVersion10001ReadsItemsWithoutHeadLengths) {
    CBytes image;
    image.i32(0x10001).i32(kT1).i32(kT2).i32(0);
    image.i32(1).i32(0).i64(0).i32(1);  // one file reader with one item
    image.key("/var/log/access.log").i32(0).i64(5000).i32(kT2).i32(kT1).key("0123456789abcdef0123456789abcdef");
    // The offsets, file name and read-to-end byte follow the digest directly; a version 0x10002
    // item also stores the head length. Reading that length here would take bytes from the fields
    // after it.
    image.i64(5000).i64(0).key("access.log").byte(1);
    image.i32(0).i32(20240301).i32(20240301);
    fn_v_WriteWholeFile(m_dir.file(kInfoFileName), image);
    CStatInfoData info;
    ASSERT_TRUE(fn_b_LoadStatInfoFile(m_dir.file(kInfoFileName), m_dir.path(), info));
    EXPECT_EQ(info.version, 0x10001u);
    ASSERT_EQ(info.readStates.size(), 1u);
    ASSERT_EQ(info.readStates[0].m_items.size(), 1u);
    const CLogFileItem& item = info.readStates[0].m_items[0];
    EXPECT_EQ(item.m_sPath, "/var/log/access.log");
    EXPECT_EQ(item.m_i64OffsetReached, 5000);
    // -1 and not 0, so an unknown length stays distinct from a stored one.
    EXPECT_EQ(item.m_i64HeadBytes, -1);
    EXPECT_TRUE(item.m_bReadToEnd);
    EXPECT_EQ(info.storedUniqueIPDay, 20240301);
}

TEST_F(CStatDataFilesTest, InfoFileBeforeVersion10001HasNoUniqueIPDays) {
    CBytes image;
    // The version and the two times, then zero day files, read states and report folders. The file
    // ends there, and the two unique-IP days must come back as 0 instead of being read past the
    // end.
    image.i32(0x10000).i32(kT1).i32(kT2).i32(0).i32(0).i32(0);
    fn_v_WriteWholeFile(m_dir.file(kInfoFileName), image);
    CStatInfoData info;
    ASSERT_TRUE(fn_b_LoadStatInfoFile(m_dir.file(kInfoFileName), m_dir.path(), info));
    EXPECT_EQ(info.version, 0x10000u);
    EXPECT_EQ(info.uniqueIPDay, 0);
    EXPECT_EQ(info.storedUniqueIPDay, 0);
}

// Without its index the read positions after it are lost too: the file is
// damage, never an index rebuilt with the logs counted again.
TEST_F(CStatDataFilesTest, DamagedIndexIsDamageAndTheListingFindsTheDayFiles) {
    // Two names are eight-digit days; "2024.dat" and "other.dat" share the extension but must stay
    // out of the rebuilt index. The contents are a single byte, so the listing has just the names
    // to go by.
    for (const char* name : {"20240301.dat", "20240302.dat", "2024.dat", "other.dat"})
        fn_v_WriteWholeFile(m_dir.file(name), "x");
    CBytes image;
    // The index promises a million entries but breaks off after the first key, before its day
    // number.
    image.i32(0x10001).i32(kT1).i32(kT2).i32(1000000).key("20240301.dat");
    fn_v_WriteWholeFile(m_dir.file(kInfoFileName), image);
    CStatInfoData info;
    EXPECT_THROW(fn_b_LoadStatInfoFile(m_dir.file(kInfoFileName), m_dir.path(), info), CKDamagedFileException);

    CStatDayFileIndex index;
    // Drops the separator at the end of the folder path, so the expected paths below have exactly
    // one.
    const std::string folder = m_dir.path().substr(0, m_dir.path().size() - 1);
    ASSERT_TRUE(fn_b_RebuildDayFileIndex(folder, index));
    EXPECT_EQ(index, (CStatDayFileIndex{{folder + "/20240301.dat", 20240301}, {folder + "/20240302.dat", 20240302}}));
}

}  // namespace
