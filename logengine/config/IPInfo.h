// Copyright (c) Kurmo Rivex developers.
//
// CIPInfo: the IP-to-country table read from the data file "rvxman.dll"
// (magic "IPID"), and the writer of that file. The file holds IPv4 ranges
// ascending by first address, the locations they point to (country, region,
// city) and a table of names. After a load, 243 synthetic entries follow the
// file's ranges and locations: range N + j is the entry of country j
// (0 "Unknown" ... 242 "Asia/Pacific Region"), so range N is the no-country
// entry that most lookups fall back to.
//
// File layout (all integers little-endian):
//   "IPID", int32 version (kIPInfoVersion),
//   int32 N, N x 20-byte ranges   (uint32 first, uint32 last, int32 location,
//                                  int32 provider name, int32 domain name),
//   int32 M, M x 12-byte locations (int32 country, int32 region name,
//                                  int32 city name),
//   int32 K, K x names            (int32 length, that many bytes, no NUL).
// Name indexes are -1 for none. Bytes after the names are ignored.
//
// The file is mapped read-only (MAP_PRIVATE) and its range and location
// records are used in place where their layout equals the structs below
// (little-endian machines); elsewhere they are decoded into a copy. Names are
// views into the mapping. The program replaces the file only by renaming a
// new one over it, which leaves a mapped table intact; truncating the file
// in place while it is mapped would fault the reader (SIGBUS).
//
// Thread-safety: loaded once on the analysis thread, then only read; the
// const lookups allocate nothing for addresses and may run on any thread
// while no load or clear runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/KContainers.h"

class CProgressCallbackData;

// The layout of a range record, in memory and in the file.
struct CIPRangeData {
    uint32_t m_dwFirst = 0;    // IPv4 value, a.b.c.d = a<<24 | b<<16 | c<<8 | d
    uint32_t m_dwLast = 0;     // end of the range; carried, never consulted
    int32_t m_iLocation = 0;   // index into the locations
    int32_t m_iProvider = -1;  // index into the names; -1 none
    int32_t m_iDomain = -1;    // index into the names; -1 none
};

struct CIPLocationData {
    int32_t m_iCountry = 0;  // country index of the static country table
    int32_t m_iRegion = -1;  // index into the names; -1 none
    int32_t m_iCity = -1;    // index into the names; -1 none
};

inline constexpr uint32_t kIPInfoMagic = 0x44495049;  // "IPID" read as int32
inline constexpr int32_t kIPInfoVersion = 0x10000;
inline constexpr int32_t kIPRangeRecordSize = 20;
inline constexpr int32_t kIPLocationRecordSize = 12;
// One synthetic range and location per entry of the country table.
inline constexpr int32_t kIPSyntheticCount = 243;
// The read buffer of the names; a name must be shorter.
inline constexpr int32_t kIPNameBufferSize = 1064961;

// A read-only table: the file's records (in the mapping or in a copy) and,
// after them, the synthetic entries. Pointers into it stay valid until the
// owning CIPInfo is loaded again or cleared.
template <class T>
class CIPTable {
public:
    const T& operator[](size_t i) const { return i < m_nFile ? m_pFile[i] : m_synthetic[i - m_nFile]; }
    // The file's records; null when there are none.
    const T* data() const { return m_pFile; }
    size_t size() const { return m_nFile + m_synthetic.size(); }
    bool empty() const { return size() == 0; }

private:
    friend class CIPInfo;
    const T* m_pFile = nullptr;
    size_t m_nFile = 0;
    kvector<T> m_synthetic;
};

// One range of the IPv6 table: the first 64 bits of its first and last
// addresses and the country index.
struct SIPv6Range {
    uint64_t m_qwFirst;
    uint64_t m_qwLast;
    int32_t m_iCountry;
};

class CIPInfo {
public:
    // True when loaded. False, with an "ERROR!" line, when the file cannot
    // be opened, or when progress reports a stop. Throws CKException after
    // a "SERIOUS ERROR!" line on a damaged file: "failed in reading <path>"
    // for a short read or a count that the file cannot hold, "wrong ipinfo
    // data format" for a wrong magic, a negative count, a name that cannot be
    // read or an index that points outside its table. Another version is
    // logged ("different ipinfo data version") and loaded. Whatever the
    // outcome other than true, the tables are empty afterwards.
    bool mfn_b_Load(const char* path, CProgressCallbackData& progress);
    // Empties the three tables; cannot fail.
    void mfn_v_Clear();

    // The record of a client host, an address text or a host name. Null only
    // when no table is loaded (also for a null text then); otherwise a range
    // of the file or the synthetic entry of a country, and the no-country
    // entry for: a null or empty text, private IPv4 addresses (10/8,
    // 172.16/12, 192.168/16), IPv6 addresses outside the IPv6 table (6to4,
    // 2002::/16, is looked up as the IPv4 address in its second and third
    // groups; others by their first 64 bits, as a country's entry), addresses below
    // the first range or in ranges of country 241 or 242, and host names whose
    // last label is no country code (see fn_i_GetCountryIndex; "uk" gives
    // 224, the case of the label does not matter). A 6to4 address holding
    // 0.0.0.0 also logs an "ERROR!" line. The pointer stays valid until the
    // next load or clear.
    const CIPRangeData* mfn_p_GetIPRangeData(const char* host) const;
    const CIPRangeData* mfn_p_GetIPRangeData(std::string_view host) const;

    // Index of the last file range whose first address is at most ip (an
    // address in a gap gets the range below it); -1 when ip lies below the
    // first range or nothing is loaded; 0 when the file held no ranges.
    int32_t mfn_i_FindRangeIndex(uint32_t ip) const;

    // The country or region of the block (ip & mask), e.g. mask 0xFFFFFF00
    // for a class C block. Walks the ranges from ip's range on while they
    // start inside the block: when they all have ip's country (or ip's range
    // starts before the block) that country; when the countries differ, the
    // region id they share (1001-1008, fn_i_GetCountryRegion; 0 when they
    // are in no region), else 0. Also 0 when ip lies below the first range.
    int32_t mfn_i_GetBlockCountry(uint32_t ip, uint32_t mask) const;

    // Country index of a record (0 for null); the synthetic entry of a
    // country (null when nothing is loaded or country is outside 0-242); the
    // location of a record; a name by index (null for -1 or out of range; the
    // text ends at its first NUL byte, and is not NUL-terminated).
    int32_t mfn_i_GetCountry(const CIPRangeData* range) const;
    const CIPRangeData* mfn_p_GetCountryRange(int32_t country) const;
    const CIPLocationData* mfn_p_GetLocation(const CIPRangeData& range) const;
    const std::string_view* mfn_p_GetName(int32_t index) const;

    bool mfn_b_IsLoaded() const { return m_ranges.size() >= static_cast<size_t>(kIPSyntheticCount); }
    // Number of ranges read from the file (the synthetic ones not counted).
    int32_t mfn_i_GetFileRangeCount() const;

    // Country of an IPv6 address by its first 64 bits from the IPv6 table
    // (0 when none is loaded or no range holds it). The table beside the IP
    // data file (fn_s_GetIPv6InfoPath) is read by the first such lookup of
    // a load, on whichever thread: a run without IPv6 clients never reads
    // it.
    int32_t mfn_i_FindIPv6Country(uint64_t prefix) const;

    // Empty, or the file's tables followed by the synthetic entries; the
    // names point into the file's bytes.
    kvector<std::string_view> m_names;
    CIPTable<CIPRangeData> m_ranges;
    CIPTable<CIPLocationData> m_locations;

private:
    // The file's bytes (a mapping, or a heap copy when mapping fails) and the
    // decoded records where they cannot be used in place; shared by copies.
    std::shared_ptr<const void> m_pStorage;
    // The IPv6 ranges (first 64 bits), ascending and without overlaps, once
    // read (empty without a table); shared by copies.
    struct CIPv6Table {
        std::string path;
        std::once_flag read;
        kvector<SIPv6Range> ranges;
    };
    std::shared_ptr<CIPv6Table> m_pIPv6;
};

// Writes an IP data file from the file's own tables (no synthetic entries):
// ranges ascending by first address, each pointing into locations, and
// names. Written to path + ".tmp" and renamed over path; false with an
// "ERROR!" line (the temporary file removed) when a write fails.
// The IPv6 table that goes with the IP data file path.
std::string fn_s_GetIPv6InfoPath(const std::string& path);
// Writes the IPv6 table (ranges ascending, no overlaps); false with an
// "ERROR!" line when a write fails.
bool fn_b_WriteIPv6InfoFile(const std::string& path, const kvector<SIPv6Range>& ranges);
// Reads an IPv6 table; false (ranges empty) when the file is missing or
// not such a table.
bool fn_b_ReadIPv6InfoFile(const std::string& path, kvector<SIPv6Range>& ranges);

bool fn_b_WriteIPInfoFile(const std::string& path, const kvector<CIPRangeData>& ranges,
                          const kvector<CIPLocationData>& locations, const kvector<std::string>& names);
