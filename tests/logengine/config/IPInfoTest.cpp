// Copyright (c) Kurmo Rivex developers.
#include "config/IPInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "IPDBConvert.h"
#include "TestSupport.h"
#include "config/CountryTables.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"

namespace {

// Indexes into the country table, where 0 is unknown and 242 is the last one. An address in a kEU
// or kAP range counts as unknown, although a host name ending in .eu gets the kEU entry.
constexpr int32_t kAU = 13, kCA = 38, kCN = 44, kFR = 74, kDE = 81, kJP = 108, kWS = 185, kGB = 224, kUS = 225,
                  kEU = 241, kAP = 242;

constexpr uint32_t fn_dw_IP(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// Stops when mfn_v_SetPos has been called stopAt times (0: never).
class CStoppingProgress : public CSilentProgressCallbackData {
public:
    explicit CStoppingProgress(int stopAt) : m_iStopAt(stopAt) {}
    void mfn_v_SetRange(int64_t low, int64_t high) override { m_i64High = high - low; }
    void mfn_v_SetPos(int64_t) override {
        // The count rises before the comparison, so the first call is number 1 and a stopAt of 0
        // does not match. Counting goes on after the stop, which lets a test see whether the
        // loader polls again.
        if (++m_iCalls == m_iStopAt) mfn_v_RequestStop();
    }
    int m_iStopAt;
    int m_iCalls = 0;
    int64_t m_i64High = -1;
};

void fn_v_PutLE32(std::string& bytes, size_t offset, uint32_t value) {
    // Overwrites four bytes in place, lowest first: 0x10001 becomes 01 00 01 00. The string must
    // already reach to offset + 3, as nothing is appended.
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>(value >> (8 * k));
}

// A small table: locations with a region and city name, ranges for the
// lookup cases (below, gaps, private ranges, 241/242) and the block cases.
class IPInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The position in this list is the location number that add takes below: 0 is DE, 1 FR, 2
        // US and so on up to 7 for WS. Reordering the list changes the country of the ranges.
        const int32_t countries[] = {kDE, kFR, kUS, kEU, kAP, kCA, kJP, kWS};
        for (int32_t c : countries) m_locations.push_back(CIPLocationData{c, -1, -1});
        m_locations[0] = CIPLocationData{kDE, 0, 1};
        m_names = {"Bavaria", "Munich", "ExampleNet", "example.com"};
        auto add = [this](uint32_t first, int32_t location) {
            // A lookup goes by the start: a range reaches up to the start of the next one, and the
            // last range to the end of the address space. So ranges are added in ascending order,
            // and a new one put between two others shortens the one before it.
            m_ranges.push_back(CIPRangeData{first, first, location, -1, -1});
        };
        add(fn_dw_IP(1, 0, 0, 0), 0);  // DE
        m_ranges.back().m_iProvider = 2;
        m_ranges.back().m_iDomain = 3;
        add(fn_dw_IP(1, 0, 1, 0), 1);      // FR, up to the gap below 2.0.0.0
        add(fn_dw_IP(2, 0, 0, 0), 3);      // Europe
        add(fn_dw_IP(3, 0, 0, 0), 4);      // Asia/Pacific
        add(fn_dw_IP(6, 0, 0, 0), 0);      // DE, a whole class B
        add(fn_dw_IP(7, 0, 0, 0), 0);      // DE | FR: one region
        add(fn_dw_IP(7, 0, 0, 128), 1);
        add(fn_dw_IP(8, 0, 0, 0), 2);      // US | DE: two regions
        add(fn_dw_IP(8, 0, 0, 128), 0);
        add(fn_dw_IP(9, 0, 0, 0), 2);      // US | CA | WS: WS has no region
        add(fn_dw_IP(9, 0, 0, 100), 5);
        add(fn_dw_IP(9, 0, 1, 0), 7);
        add(fn_dw_IP(10, 0, 0, 0), 2);     // private ranges, would be US
        add(fn_dw_IP(172, 16, 0, 0), 2);
        add(fn_dw_IP(172, 32, 0, 0), 6);   // JP
        add(fn_dw_IP(192, 168, 0, 0), 2);
        add(fn_dw_IP(200, 0, 0, 0), 0);    // DE | FR at the end of the table
        add(fn_dw_IP(200, 0, 0, 50), 1);
    }

    // Writes the tables as they are at the time of the call, so a test changes the members first.
    // The path is the same each time, and a second call replaces the file.
    std::string mfn_s_Write() {
        const std::string path = m_dir.file("rvxman.dll");
        EXPECT_TRUE(fn_b_WriteIPInfoFile(path, m_ranges, m_locations, m_names));
        return path;
    }

    void mfn_v_Load(CIPInfo& info) {
        CSilentProgressCallbackData progress;
        ASSERT_TRUE(info.mfn_b_Load(mfn_s_Write().c_str(), progress));
    }

    CTempDir m_dir;
    kvector<CIPRangeData> m_ranges;
    kvector<CIPLocationData> m_locations;
    kvector<std::string> m_names;
};

// Behind the ranges of the file the loader puts one range and one location for each country from 0
// to 242. The entry of country c is at n + c: with the 18 ranges here, DE (81) is at 99.
TEST_F(IPInfoTest, LoadAddsOneSyntheticEntryPerCountry) {
    CIPInfo info;
    mfn_v_Load(info);
    const auto n = static_cast<int32_t>(m_ranges.size());
    ASSERT_EQ(info.mfn_i_GetFileRangeCount(), n);
    ASSERT_EQ(info.m_locations.size(), m_locations.size() + 243);
    for (int32_t c : {0, kDE, kAP}) {
        const CIPRangeData* entry = info.mfn_p_GetCountryRange(c);
        ASSERT_EQ(entry, &info.m_ranges[static_cast<size_t>(n + c)]);
        EXPECT_EQ(info.mfn_i_GetCountry(entry), c);
        EXPECT_EQ(entry->m_iProvider, -1);
        EXPECT_EQ(info.mfn_p_GetLocation(*entry)->m_iRegion, -1);
    }
    const CIPRangeData* munich = info.mfn_p_GetIPRangeData("1.0.0.1");
    // Region and city are name numbers held by the location; provider and domain are held by the
    // range itself.
    EXPECT_EQ(*info.mfn_p_GetName(info.mfn_p_GetLocation(*munich)->m_iRegion), "Bavaria");
    EXPECT_EQ(*info.mfn_p_GetName(info.mfn_p_GetLocation(*munich)->m_iCity), "Munich");
    EXPECT_EQ(*info.mfn_p_GetName(munich->m_iDomain), "example.com");
    EXPECT_EQ(info.mfn_p_GetName(-1), nullptr);
}

TEST_F(IPInfoTest, AddressAndHostLookups) {
    CIPInfo info;
    mfn_v_Load(info);
    const CIPRangeData* unknown = info.mfn_p_GetCountryRange(0);
    const auto n = static_cast<size_t>(info.mfn_i_GetFileRangeCount());
    // The kinds are told apart by the entry's place, since two entries may have the same country:
    // eUnknown is the entry of country 0, eFile one of the first n entries, eSynthetic a country
    // entry found by the ending of a host name.
    enum EKind { eUnknown, eFile, eSynthetic };
    struct SCase {
        const char* host;
        EKind kind;
        int32_t country;
    };
    // clang-format off
    const SCase cases[] = {
        {"1.0.0.200",         eFile,      kDE},
        {"1.0.1.0",           eFile,      kFR},
        {"1.200.0.1",         eFile,      kFR},   // gap: the range below
        {"0.255.255.255",     eUnknown,   0},
        {"10.1.2.3",          eUnknown,   0},
        {"172.20.0.1",        eUnknown,   0},
        {"192.168.1.1",       eUnknown,   0},
        {"172.32.0.1",        eFile,      kJP},
        {"2.0.0.5",           eUnknown,   0},     // Europe
        {"3.1.1.1",           eUnknown,   0},     // Asia/Pacific
        {"2002:0102:0304::1", eFile,      kFR},   // 6to4 of 1.2.3.4
        {"2002:0ac0:0001::",  eUnknown,   0},     // 6to4 of a private address
        {"2001:db8::1",       eUnknown,   0},
        {"www.example.de",    eSynthetic, kDE},
        {"WWW.EXAMPLE.De",    eSynthetic, kDE},
        {"mail.example.uk",   eSynthetic, kGB},
        {"mail.example.gb",   eSynthetic, kGB},
        {"proxy.example.eu",  eSynthetic, kEU},
        {"localhost",         eUnknown,   0},
        {"example.com.",      eUnknown,   0},
        {"www.example.com",   eUnknown,   0},
        {"www.example.ap",    eUnknown,   0},
        {"",                  eUnknown,   0},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.host);
        const CIPRangeData* range = info.mfn_p_GetIPRangeData(c.host);
        ASSERT_NE(range, nullptr);
        switch (c.kind) {
        case eUnknown: EXPECT_EQ(range, unknown); break;
        case eFile:
            // A pointer before the table would turn into a huge unsigned number, so this one check
            // covers both ends.
            EXPECT_LT(static_cast<size_t>(range - info.m_ranges.data()), n);
            EXPECT_EQ(info.mfn_i_GetCountry(range), c.country);
            break;
        case eSynthetic: EXPECT_EQ(range, info.mfn_p_GetCountryRange(c.country)); break;
        }
    }
    EXPECT_EQ(info.mfn_p_GetIPRangeData(static_cast<const char*>(nullptr)), unknown);
}

TEST_F(IPInfoTest, SixToFourOfZeroIsLoggedAsInvalid) {
    CEventLogCapture log;
    CIPInfo info;
    mfn_v_Load(info);
    // 2002::1 holds the IPv4 address 0.0.0.0. It gets the unknown entry like other addresses
    // without a country, plus one line in the log.
    EXPECT_EQ(info.mfn_p_GetIPRangeData("2002::1"), info.mfn_p_GetCountryRange(0));
    EXPECT_EQ(log.mfn_i_Count("2002::1 invalid client IP!!"), 1u);
}

TEST_F(IPInfoTest, RangeSearch) {
    CIPInfo info;
    // The result -1 has two causes: no table is loaded, or the address is below the first range.
    // Above the last start the answer is the last range of the file, not one of the country
    // entries behind it.
    EXPECT_EQ(info.mfn_i_FindRangeIndex(fn_dw_IP(1, 0, 0, 0)), -1);
    mfn_v_Load(info);
    EXPECT_EQ(info.mfn_i_FindRangeIndex(fn_dw_IP(0, 255, 255, 255)), -1);
    EXPECT_EQ(info.mfn_i_FindRangeIndex(fn_dw_IP(1, 0, 0, 0)), 0);
    EXPECT_EQ(info.mfn_i_FindRangeIndex(fn_dw_IP(1, 0, 0, 255)), 0);
    EXPECT_EQ(info.mfn_i_FindRangeIndex(fn_dw_IP(1, 0, 1, 0)), 1);
    EXPECT_EQ(info.mfn_i_FindRangeIndex(0xFFFFFFFF), static_cast<int32_t>(m_ranges.size()) - 1);

    m_ranges.clear();  // a file without ranges
    CIPInfo none;
    mfn_v_Load(none);
    // With no ranges in the file the country entries start at 0, so index 0 is the entry of
    // country 0, and the lookup below ends at unknown.
    EXPECT_EQ(none.mfn_i_FindRangeIndex(fn_dw_IP(1, 2, 3, 4)), 0);
    EXPECT_EQ(none.mfn_p_GetIPRangeData("1.2.3.4"), none.mfn_p_GetCountryRange(0));
}

TEST_F(IPInfoTest, BlockCountryOrRegion) {
    CIPInfo info;
    EXPECT_EQ(info.mfn_i_GetBlockCountry(fn_dw_IP(6, 0, 0, 0), 0xFFFFFF00), 0);
    mfn_v_Load(info);
    struct SCase {
        uint32_t ip;
        uint32_t mask;
        int32_t result;
    };
    // clang-format off
    const SCase cases[] = {
        {fn_dw_IP(6, 0, 0, 0),   0xFFFFFF00, kDE},   // one range covers the block
        {fn_dw_IP(6, 0, 5, 0),   0xFFFFFF00, kDE},   // the range starts before it
        {fn_dw_IP(7, 0, 0, 0),   0xFFFFFF00, 1006},  // DE and FR: West Europe
        {fn_dw_IP(7, 0, 0, 0),   0xFFFF0000, 1006},
        {fn_dw_IP(8, 0, 0, 0),   0xFFFFFF00, 0},     // US and DE
        {fn_dw_IP(9, 0, 0, 0),   0xFFFFFF00, 1001},  // US and CA: North America
        {fn_dw_IP(9, 0, 0, 0),   0xFFFF0000, 0},     // ... and WS, in no region
        {fn_dw_IP(200, 0, 0, 0), 0xFFFFFF00, 1006},  // the table ends in the block
        {fn_dw_IP(0, 0, 0, 1),   0xFFFFFF00, 0},     // below the first range
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.ip);
        EXPECT_EQ(info.mfn_i_GetBlockCountry(c.ip, c.mask), c.result);
    }
}

// Null means there is no table, either before a load or after mfn_v_Clear. The entry of country 0
// is something else, an address without a known country, so a caller has to expect both.
TEST_F(IPInfoTest, EmptyTableAnswersNothing) {
    CIPInfo info;
    EXPECT_EQ(info.mfn_p_GetIPRangeData("1.0.0.1"), nullptr);
    EXPECT_EQ(info.mfn_p_GetIPRangeData(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(info.mfn_p_GetCountryRange(0), nullptr);
    mfn_v_Load(info);
    info.mfn_v_Clear();
    EXPECT_EQ(info.mfn_p_GetIPRangeData("www.example.de"), nullptr);
}

TEST_F(IPInfoTest, OtherVersionLoadsWithANotice) {
    const std::string path = mfn_s_Write();
    std::string bytes = fn_s_ReadWholeFile(path);
    // The version is the second four-byte field, behind the magic number. Another version is
    // reported, but the data is still read by the same layout.
    fn_v_PutLE32(bytes, 4, 0x10001);
    fn_v_WriteWholeFile(path, bytes);
    CEventLogCapture log;
    CIPInfo info;
    CSilentProgressCallbackData progress;
    EXPECT_TRUE(info.mfn_b_Load(path.c_str(), progress));
    EXPECT_EQ(log.mfn_i_Count("different ipinfo data version"), 1u);
    EXPECT_EQ(info.mfn_i_GetCountry(info.mfn_p_GetIPRangeData("1.0.0.1")), kDE);
}

TEST_F(IPInfoTest, MissingFileGivesFalseAndEmptyTablesAndSaysSo) {
    CIPInfo info;
    mfn_v_Load(info);
    CSilentProgressCallbackData progress;
    CEventLogCapture log;
    const std::string path = m_dir.file("absent.dll");
    // The table loaded before must be gone after this call. A missing file gives false, whereas a
    // damaged one throws CKException, so a caller needs to handle both.
    EXPECT_FALSE(info.mfn_b_Load(path.c_str(), progress));
    EXPECT_EQ(info.mfn_p_GetIPRangeData("1.0.0.1"), nullptr);
    // The run goes on without countries: the event log says which file and
    // why (a table never installed is no problem for standard error).
    EXPECT_TRUE(log.mfn_b_HasLine(path + " cannot be opened (No such file or directory)", "shown as unknown"));
    EXPECT_FALSE(log.mfn_b_HasLine("SERIOUS ERROR!", path));
}

// The IPv6 table reads back as written; one cut short, out of order or
// with a country outside the table reads as no table.
TEST_F(IPInfoTest, IPv6TableReadsBackOrNotAtAll) {
    const kvector<SIPv6Range> written = {{0x20010200, 0x20010218, 5}, {0x2a020c7c, 0x2a020c7f, 7}};
    const std::string path = m_dir.file("table.v6");
    ASSERT_TRUE(fn_b_WriteIPv6InfoFile(path, written));
    const std::string good = fn_s_ReadWholeFile(path);
    kvector<SIPv6Range> read;
    ASSERT_TRUE(fn_b_ReadIPv6InfoFile(path, read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[1].m_qwFirst == written[1].m_qwFirst && read[1].m_qwLast == written[1].m_qwLast &&
                read[1].m_iCountry == 7);
    std::string outOfOrder = good;
    // Behind 8 bytes of header each record takes 20: the first address in 8, the last in 8, the
    // country in 4. This gives the second record the start of the first, so the starts no longer
    // rise. The country patched below is at 8 + 20 + 16 = 44.
    std::memcpy(&outOfOrder[8 + 20], &written[0].m_qwFirst, 8);
    std::string badCountry = good;
    const int32_t country = 100000;
    std::memcpy(&badCountry[8 + 20 + 16], &country, 4);
    for (const std::string& bytes : {good.substr(0, good.size() - 1), outOfOrder, badCountry, std::string("KRV6")}) {
        fn_v_WriteWholeFile(path, bytes);
        // Filled again before each read, so the empty result shows that a failed read clears what
        // the caller passed in.
        read = written;
        EXPECT_FALSE(fn_b_ReadIPv6InfoFile(path, read));
        EXPECT_TRUE(read.empty());
    }
}

TEST_F(IPInfoTest, DamagedFileIsRefusedAndLeavesEmptyTables) {
    const std::string good = fn_s_ReadWholeFile(mfn_s_Write());
    const size_t n = m_ranges.size();
    const size_t m = m_locations.size();
    // The file has 12 bytes of header ending in the range count, 20 bytes per range, the location
    // count, 12 bytes per location, the name count, then each name behind its length. With 18
    // ranges and 8 locations, locationsAt is 12 + 360 + 4 = 376 and namesAt is 376 + 96 + 4 = 476.
    // A change of the layout must be followed here and in the cases.
    const size_t locationsAt = 12 + 20 * n + 4;
    const size_t namesAt = locationsAt + 12 * m + 4;
    // Several values lie just past what is allowed: provider 4 with names 0 to 3, country 243 with
    // 242 as the highest, and 0xFFFFFFFE, which is -2 where -1 means no city. In the last case
    // (size - 12) / 20 whole ranges fit behind the header, and one more does not.
    struct SCase {
        const char* what;
        size_t offset;  // where value goes; SIZE_MAX: cut the file to value bytes
        uint32_t value;
        const char* message;
    };
    // clang-format off
    const SCase cases[] = {
        {"empty file",           SIZE_MAX,          0,           "failed in reading"},
        {"wrong magic",          0,                 0x44495048,  "wrong ipinfo data format"},
        {"cut in the ranges",    SIZE_MAX,          12 + 30,     "failed in reading"},
        {"cut in the names",     SIZE_MAX,          static_cast<uint32_t>(good.size() - 2), "wrong ipinfo data format"},
        {"huge range count",     8,                 0x7FFFFFFF,  "failed in reading"},
        {"negative range count", 8,                 0xFFFFFFFF,  "wrong ipinfo data format"},
        {"huge location count",  locationsAt - 4,   0x10000000,  "failed in reading"},
        {"huge name count",      namesAt - 4,       0x40000000,  "failed in reading"},
        {"huge name length",     namesAt,           0x7FFFFFF0,  "wrong ipinfo data format"},
        {"location outside",     12 + 8,            999,         "wrong ipinfo data format"},
        {"provider outside",     12 + 12,           4,           "wrong ipinfo data format"},
        {"country outside",      locationsAt,       243,         "wrong ipinfo data format"},
        {"city outside",         locationsAt + 8,   0xFFFFFFFE,  "wrong ipinfo data format"},
        {"cut in the version",   SIZE_MAX,          6,           "failed in reading"},
        {"cut in a name length", SIZE_MAX,          static_cast<uint32_t>(good.size() - 11 - 2), "wrong ipinfo data format"},
        {"ranges one past end",  8,                 static_cast<uint32_t>((good.size() - 12) / 20 + 1), "failed in reading"},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CEventLogCapture log;
        std::string bytes = good;
        if (c.offset == SIZE_MAX)
            bytes.resize(c.value);
        else
            fn_v_PutLE32(bytes, c.offset, c.value);
        const std::string path = m_dir.file("damaged.dll");
        fn_v_WriteWholeFile(path, bytes);

        CIPInfo info;
        mfn_v_Load(info);  // a loaded table must not survive the failed load
        CSilentProgressCallbackData progress;
        try {
            info.mfn_b_Load(path.c_str(), progress);
            // Reached if the load returns at all, with true or false: damage has to end in an
            // exception.
            ADD_FAILURE() << "no exception";
        } catch (const CKException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(info.m_ranges.empty() && info.m_locations.empty() && info.m_names.empty());
        EXPECT_EQ(info.mfn_p_GetIPRangeData("1.0.0.1"), nullptr);
        EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", c.message)) << c.message;
    }
}

TEST_F(IPInfoTest, NameEndsAtItsFirstNul) {
    // The explicit length 7 keeps the bytes behind the NUL. The name read back is cut there, but
    // the next one must still be found behind all seven bytes, which ExampleNet shows.
    m_names[1] = std::string("Mun\0ich", 7);
    CIPInfo info;
    mfn_v_Load(info);
    EXPECT_EQ(*info.mfn_p_GetName(1), "Mun");
    EXPECT_EQ(*info.mfn_p_GetName(2), "ExampleNet");
}

// The table reads the bytes it mapped: a file renamed over it, or the
// original cleared, changes nothing for a table (or copy) already loaded.
TEST_F(IPInfoTest, LoadedTableOutlivesItsFileAndItsOriginal) {
    CIPInfo info;
    mfn_v_Load(info);
    m_locations[0].m_iCountry = kJP;
    m_names[3] = "example.org";
    mfn_s_Write();  // written to a temporary file and renamed over
    const CIPRangeData* range = info.mfn_p_GetIPRangeData("1.0.0.1");
    EXPECT_EQ(info.mfn_i_GetCountry(range), kDE);
    EXPECT_EQ(*info.mfn_p_GetName(range->m_iDomain), "example.com");

    const CIPInfo copy = info;
    info.mfn_v_Clear();
    EXPECT_EQ(copy.mfn_i_GetCountry(copy.mfn_p_GetIPRangeData("1.0.0.1")), kDE);
    EXPECT_EQ(*copy.mfn_p_GetName(3), "example.com");

    // Loading again finds the new content, which proves that the file was replaced above.
    mfn_v_Load(info);
    EXPECT_EQ(info.mfn_i_GetCountry(info.mfn_p_GetIPRangeData("1.0.0.1")), kJP);
}

TEST_F(IPInfoTest, StoppedLoadLeavesEmptyTables) {
    const std::string path = mfn_s_Write();
    // Progress is polled before the ranges, the first location and the first name.
    for (int stopAt : {1, 2, 3}) {
        SCOPED_TRACE(stopAt);
        CIPInfo info;
        mfn_v_Load(info);
        CStoppingProgress progress(stopAt);
        // The call count must equal stopAt, so the loader makes no further poll once a stop is
        // requested. A stop returns false like a missing file, and nothing read so far is kept.
        EXPECT_FALSE(info.mfn_b_Load(path.c_str(), progress));
        EXPECT_EQ(progress.m_iCalls, stopAt);
        EXPECT_EQ(progress.m_i64High, static_cast<int64_t>(fn_s_ReadWholeFile(path).size()));
        EXPECT_TRUE(info.m_ranges.empty() && info.m_locations.empty() && info.m_names.empty());
        EXPECT_EQ(info.mfn_p_GetIPRangeData("1.0.0.1"), nullptr);
    }
}

TEST_F(IPInfoTest, RangesAreReadInChunks) {
    // One range per /24 from 1.0.0.0, more than one chunk of 131072 records.
    m_ranges.clear();
    // These 131079 ranges fill one chunk and 7 entries of a second. Even numbers are DE, odd ones
    // FR. The second field is 0 in each range, which does not disturb the lookups, as they go by
    // the starts.
    const uint32_t count = 131072 + 7;
    for (uint32_t i = 0; i < count; ++i)
        m_ranges.push_back(CIPRangeData{fn_dw_IP(1, 0, 0, 0) + (i << 8), 0, static_cast<int32_t>(i % 2), -1, -1});
    const std::string path = mfn_s_Write();
    CIPInfo info;
    CStoppingProgress progress(0);
    ASSERT_TRUE(info.mfn_b_Load(path.c_str(), progress));
    EXPECT_EQ(progress.m_iCalls, 2 + 1 + 1);  // two chunks, the locations, the names
    EXPECT_EQ(info.mfn_i_FindRangeIndex(fn_dw_IP(1, 0, 0, 0) + ((count - 1) << 8) + 9), static_cast<int32_t>(count - 1));
    EXPECT_EQ(info.mfn_i_GetCountry(info.mfn_p_GetIPRangeData("1.2.1.1")), kFR);  // range 513

    // The first chunk has been read when this stop comes, and it must be dropped as well.
    CStoppingProgress stopInSecondChunk(2);
    EXPECT_FALSE(info.mfn_b_Load(path.c_str(), stopInSecondChunk));
    EXPECT_TRUE(info.m_ranges.empty());
}

TEST(IPDBConvertTest, CsvBecomesAFileTheLoaderReads) {
    CTempDir dir;
    fn_v_WriteWholeFile(dir.file("ipv4.csv"),
                        "1.0.0.0,1.0.0.255,AU\r\n"
                        "1.0.4.0,1.0.7.255,AU\n"
                        "1.0.1.0,1.0.3.255,cn\n"  // out of order
                        "1.0.8.0,1.0.8.255,AU\n"  // joins the range before
                        "2.0.0.0,2.0.0.255,ZZ\n"  // not in the table
                        "2.0.1.0,2.0.1.255,UK\n"
                        "2.0.1.128,2.0.2.255,US\n"  // overlaps: keeps 2.0.2.0 on
                        "\n"
                        "start,end,code\n");
    fn_v_WriteWholeFile(dir.file("ipv6.csv"),
                        "2a02:c7c::,2a02:c7f:ffff:ffff:ffff:ffff:ffff:ffff,gb\n"
                        "2001:200::,2001:218:2000:51:ffff:ffff:ffff:ffff,JP\n");
    CIPDBConverter converter;
    ASSERT_TRUE(converter.mfn_b_AddCsvFile(dir.file("ipv4.csv")));
    ASSERT_TRUE(converter.mfn_b_AddCsvFile(dir.file("ipv6.csv")));
    EXPECT_FALSE(converter.mfn_b_AddCsvFile(dir.file("absent.csv")));
    // The row with the unknown code is among the seven, since its addresses are readable. The row
    // of column names is the one bad row, and the blank line counts nowhere.
    EXPECT_EQ(converter.m_i64IPv4Rows, 7);
    EXPECT_EQ(converter.m_i64IPv6Rows, 2);
    EXPECT_EQ(converter.m_i64BadRows, 1);
    EXPECT_EQ(converter.m_unknownCodes, std::set<std::string>{"ZZ"});
    ASSERT_TRUE(converter.mfn_b_Write(dir.file("rvxman.dll")));

    CIPInfo info;
    CSilentProgressCallbackData progress;
    ASSERT_TRUE(info.mfn_b_Load(dir.file("rvxman.dll").c_str(), progress));
    struct SCase {
        const char* host;
        int32_t country;
    };
    // clang-format off
    const SCase cases[] = {
        {"1.0.0.5", kAU}, {"1.0.2.9", kCN}, {"1.0.8.1", kAU},
        {"1.0.9.0", 0},     // gap after the rows
        {"2.0.0.9", 0},     // ZZ
        {"2.0.1.1", kGB}, {"2.0.1.200", kGB}, {"2.0.2.0", kUS},
        {"2.0.3.0", 0}, {"223.255.255.255", 0}, {"0.0.0.1", 0},
        // IPv6 clients by their own table; 6to4 by the IPv4 address it holds.
        {"2001:218:2000:51::1", fn_i_GetCountryIndex("JP")}, {"2001:218:2000:52::1", 0},
        {"2a02:c7d:1234::5", kGB}, {"2002:100:5::1", kAU}, {"fe80::1", 0},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(info.mfn_i_GetCountry(info.mfn_p_GetIPRangeData(c.host)), c.country);
    }
    // 1.0.4.0-1.0.8.255 is one range.
    EXPECT_EQ(info.mfn_p_GetIPRangeData("1.0.4.0"), info.mfn_p_GetIPRangeData("1.0.8.255"));
}

TEST(IPDBConvertTest, LaterCodesResolveToTheEntryHoldingThem) {
    // One /24 per code, 3.0.N.0: codes assigned after the table was fixed.
    struct SCase {
        const char* code;
        const char* tableCode;
    };
    // clang-format off
    const SCase cases[] = {
        {"RS", "YU"}, {"ME", "YU"}, {"XK", "YU"}, {"TL", "TP"}, {"CW", "AN"}, {"SX", "AN"}, {"BQ", "AN"},
        {"JE", "GB"}, {"GG", "GB"}, {"IM", "GB"}, {"AX", "FI"}, {"MF", "GP"}, {"BL", "GP"}, {"SS", "SD"},
        {"de", "DE"}, {"UK", "GB"}, {"QQ", nullptr},
    };
    // clang-format on
    CTempDir dir;
    std::string csv;
    // Row i covers 3.0.i.0 to 3.0.i.255, so the third part of an address leads back to its case.
    // This holds for up to 256 cases.
    for (size_t i = 0; i < std::size(cases); ++i)
        csv += "3.0." + std::to_string(i) + ".0,3.0." + std::to_string(i) + ".255," + cases[i].code + "\n";
    fn_v_WriteWholeFile(dir.file("later.csv"), csv);
    CIPDBConverter converter;
    ASSERT_TRUE(converter.mfn_b_AddCsvFile(dir.file("later.csv")));
    EXPECT_EQ(converter.m_unknownCodes, std::set<std::string>{"QQ"});
    EXPECT_EQ(converter.m_i64UnknownCodeRows, 1);
    ASSERT_TRUE(converter.mfn_b_Write(dir.file("rvxman.dll")));

    CIPInfo info;
    CSilentProgressCallbackData progress;
    ASSERT_TRUE(info.mfn_b_Load(dir.file("rvxman.dll").c_str(), progress));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].code);
        const std::string host = "3.0." + std::to_string(i) + ".7";
        const int32_t expected = cases[i].tableCode ? fn_i_GetCountryIndex(cases[i].tableCode) : 0;
        // Country 0 is also the answer for an unknown address, so a table code with index 0 would
        // let the next check pass for nothing. QQ has no table code; for it this compares 1 with 0
        // and passes.
        EXPECT_GT(cases[i].tableCode ? expected : 1, 0);
        EXPECT_EQ(info.mfn_i_GetCountry(info.mfn_p_GetIPRangeData(host.c_str())), expected);
    }
}

TEST(IPDBConvertTest, StrictDottedAddresses) {
    uint32_t value = 0;
    EXPECT_TRUE(fn_b_ParseDottedIPv4("255.0.10.1", value));
    EXPECT_EQ(value, fn_dw_IP(255, 0, 10, 1));
    // The address must have four parts of at most 255 with nothing behind them. "0001" is refused
    // although its value would fit, and so is an empty part.
    for (const char* bad : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.4x", "0001.2.3.4", ""})
        EXPECT_FALSE(fn_b_ParseDottedIPv4(bad, value)) << bad;
}

}  // namespace
