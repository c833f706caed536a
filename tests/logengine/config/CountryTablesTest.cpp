// Copyright (c) Kurmo Rivex developers.
#include "config/CountryTables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins the contents of the built-in country, region and province tables. A country code is first
// turned into an index, and that index then gives the name and the region. The indexes and region
// numbers are compared as exact values, so inserting or reordering an entry shows up here.
TEST(CountryTablesTest, Sizes) {
    EXPECT_EQ(fn_x_GetCountryTable().size(), 243u);
    EXPECT_EQ(fn_x_GetRegionTable().size(), 9u);
    EXPECT_EQ(fn_x_GetProvinceTable().size(), 31u);
    // Every code of every region list names a country of the table.
    size_t listed = 0;
    // Adds one for each country that belongs to a region. Samoa, for example, has region 0 and is
    // not counted. A region list with a code that matches no country would bring the sum below
    // 191.
    for (int32_t i = 0; i < kCountryCount; ++i) listed += fn_i_GetCountryRegion(i) != 0;
    EXPECT_EQ(listed, 191u);
}

TEST(CountryTablesTest, Countries) {
    struct SCase {
        const char* m_pszCode;
        // GB and UK share index 224, so two codes may lead to one entry. The lookup is
        // case-sensitive, as gb gives -1.
        int32_t m_iIndex;
        const char* m_pszName;  // of the entry at m_iIndex
        int32_t m_iRegion;
    };
    // clang-format off
    const SCase cases[] = {
        {"--", 0,   "Unknown",              0},
        {"AF", 1,   "Afghanistan",          1005},
        {"CI", 53,  "Cote D'ivoire",        1004},
        {"WS", 185, "Samoa",                0},
        {"GB", 224, "United Kingdom",       1006},
        {"UK", 224, "United Kingdom",       1006},
        {"US", 225, "United States",        1001},
        {"EH", 235, "Western Sahara",       1008},
        {"ZW", 240, "Zimbabwe",             1004},
        {"EU", 241, "Europe",               0},
        // Renamed countries show today's names.
        {"YU", 237, "Serbia",               1007},
        {"TP", 62,  "Timor-Leste",          0},
        {"MK", 127, "North Macedonia",      1007},
        {"SZ", 204, "Eswatini",             1004},
        {"CZ", 57,  "Czechia",              1007},
        {"CV", 39,  "Cabo Verde",           1004},
        {"LY", 122, "Libya",                1004},
        {"AP", -1,  nullptr,                0},
        {"gb", -1,  nullptr,                0},
        {"",   -1,  nullptr,                0},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.m_pszCode);
        EXPECT_EQ(fn_i_GetCountryIndex(c.m_pszCode), c.m_iIndex);
        // Without an index there is no name or region to compare, and the row's name is null.
        if (c.m_iIndex < 0) continue;
        EXPECT_STREQ(fn_p_GetCountryName(c.m_iIndex), c.m_pszName);
        EXPECT_EQ(fn_i_GetCountryRegion(c.m_iIndex), c.m_iRegion);
    }
    // The last entry is in the table, though not in the code lookup.
    EXPECT_STREQ(fn_p_GetCountryName(242), "Asia/Pacific Region");
    EXPECT_STREQ(fn_p_GetCountryCode(242), "AP");
    // The table has 243 entries, so 242 is the last valid index. Indexes on either side of the
    // range give null, and the region lookup gives 0.
    EXPECT_EQ(fn_p_GetCountryName(243), nullptr);
    EXPECT_EQ(fn_p_GetCountryName(-1), nullptr);
    EXPECT_EQ(fn_i_GetCountryRegion(243), 0);
}

TEST(CountryTablesTest, RegionNames) {
    EXPECT_STREQ(fn_p_GetRegionName(1000), "Unknown");
    EXPECT_STREQ(fn_p_GetRegionName(1001), "North America");
    EXPECT_STREQ(fn_p_GetRegionName(1006), "West Europe");
    EXPECT_STREQ(fn_p_GetRegionName(1008), "Oceania");
    // The nine regions are numbered 1000 to 1008, so these two numbers lie just outside.
    EXPECT_EQ(fn_p_GetRegionName(999), nullptr);
    EXPECT_EQ(fn_p_GetRegionName(1009), nullptr);
}

TEST(CountryTablesTest, ProvincesAreGB2312) {
    const auto provinces = fn_x_GetProvinceTable();
    EXPECT_STREQ(provinces.front().m_pszName, "Beijing");
    EXPECT_EQ(std::string(provinces.front().m_pszChineseName), "\xb1\xb1\xbe\xa9");
    EXPECT_STREQ(provinces.back().m_pszName, "Ningxia");
    EXPECT_EQ(std::string(provinces.back().m_pszChineseName), "\xc4\xfe\xcf\xc4");
    for (const SProvinceEntry& province : provinces) {
        const std::string name = province.m_pszChineseName;
        // GB2312 uses two bytes for each Chinese character, so the names are two or three
        // characters long.
        EXPECT_TRUE(name.size() == 4 || name.size() == 6) << province.m_pszName;
        // Both bytes of such a character are 0xA1 or higher, so a stray ASCII letter would fail.
        // The byte has to be unsigned, since a signed char would compare as negative.
        for (unsigned char byte : name) EXPECT_GE(byte, 0xA1) << province.m_pszName;
    }
}

}  // namespace
