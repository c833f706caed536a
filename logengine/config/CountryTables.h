// Copyright (c) Kurmo Rivex developers.
//
// The built-in country, region and province tables. The country index
// (0 "Unknown", 1-240 countries, 241 Europe, 242 Asia/Pacific Region) is
// shared by the IP data file, the statistics store, the intranet ranges and
// the reports; region ids 1001-1008 group countries (1000 is "Unknown").
// The data root fills its lookup maps from these tables; the functions here
// answer the same questions straight from them.
//
// Constant data; every function is thread-safe and allocates nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct SCountryEntry {
    const char* m_pszCode;  // two letters, "--" for entry 0
    const char* m_pszName;  // English name
};

struct SRegionEntry {
    int32_t m_iID;
    const char* m_pszName;
    const char* m_pszCountries;  // codes separated by one blank; "" for 1000
};

struct SProvinceEntry {
    const char* m_pszName;         // English name
    const char* m_pszChineseName;  // GB2312 bytes
};

inline constexpr int32_t kCountryCount = 243;
// Entries 0..kCountryMapCount-1 go into the data root's name and code maps;
// the last entry (242) is read from the table only.
inline constexpr int32_t kCountryMapCount = 242;
inline constexpr int32_t kFirstRegionID = 1000;  // "Unknown"
inline constexpr int32_t kLastRegionID = 1008;
inline constexpr int32_t kProvinceCount = 31;

// The whole country table, position == country index (243 entries).
std::span<const SCountryEntry> fn_x_GetCountryTable();
// Regions 1000..1008 in id order.
std::span<const SRegionEntry> fn_x_GetRegionTable();
// The 31 provinces in their fixed order.
std::span<const SProvinceEntry> fn_x_GetProvinceTable();

// Index of a two-letter code as the data root's code map answers: codes of
// entries 0-241 and "UK" (224, United Kingdom); exact case. -1 for any other
// text, "AP" included.
int32_t fn_i_GetCountryIndex(std::string_view code);
// English name of entry index of the table (0-242); NULL outside.
const char* fn_p_GetCountryName(int32_t index);
// Two-letter code of entry index (0-242); NULL outside.
const char* fn_p_GetCountryCode(int32_t index);
// Region id (1001-1008) of a country index; 0 when no region lists it
// (also for indexes outside the table).
int32_t fn_i_GetCountryRegion(int32_t index);
// Name of region id 1000-1008; NULL for any other id.
const char* fn_p_GetRegionName(int32_t regionID);
