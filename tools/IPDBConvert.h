// Copyright (c) Kurmo Rivex developers.
//
// CIPDBConverter: turns IP-range-to-country CSV files, rows
// "start_ip,end_ip,country_code" with inclusive dotted IPv4 or IPv6 bounds
// (the layout of the ip-location-db country packages), into the tables of
// the IP data file "rvxman.dll" (config/IPInfo.h) and writes that file.
//
// The file holds IPv4 ranges only. IPv6 rows are counted and skipped: the
// table answers IPv6 clients only for 6to4 addresses (2002::/16), through the
// IPv4 address they carry, which the IPv4 rows already cover. Two-letter
// codes are mapped through the country table (fn_i_ConvertCountryCode); a
// code it cannot place becomes 0 "Unknown" and is listed in m_unknownCodes.
// Since a lookup takes the last range starting at or below an address, the
// gaps between rows become ranges of country 0, and neighbouring ranges of one
// country are merged.
//
// Not thread-safe; one converter per conversion.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "config/IPInfo.h"
#include "foundation/KContainers.h"

class CIPDBConverter {
public:
    // Adds every row of a CSV file. False when the file cannot be read
    // (m_sError tells why); rows added before stay.
    bool mfn_b_AddCsvFile(const std::string& path);
    // Adds one row; blank lines are ignored, lines that are not rows are
    // counted in m_iBadRows. A trailing CR and blanks around fields are
    // dropped.
    void mfn_v_AddLine(std::string_view line);

    // The file's tables: ranges ascending by first address without overlaps
    // (a row overlapping an earlier-starting one keeps only its remainder),
    // one location per country used, no names.
    void mfn_v_Build(kvector<CIPRangeData>& ranges, kvector<CIPLocationData>& locations) const;
    // The IPv6 table: ranges by their first 64 bits, ascending, overlaps cut
    // as above.
    kvector<SIPv6Range> mfn_x_BuildIPv6() const;
    // Builds and writes the file (atomically), and the IPv6 table beside it
    // when there were IPv6 rows; false with m_sError set.
    bool mfn_b_Write(const std::string& path);

    int64_t m_i64IPv4Rows = 0;
    int64_t m_i64IPv6Rows = 0;
    int64_t m_i64BadRows = 0;
    int64_t m_i64UnknownCodeRows = 0;
    std::set<std::string> m_unknownCodes;
    std::string m_sError;

private:
    struct SRow {
        uint32_t m_dwFirst;
        uint32_t m_dwLast;
        int32_t m_iCountry;
    };
    kvector<SRow> m_rows;
    kvector<SIPv6Range> m_rows6;
};

// Country index of an upper-case two-letter code: the table's own codes and
// "UK" (fn_i_GetCountryIndex), then codes assigned later, read as the entry
// that holds their territory ("RS" -> "YU", "SS" -> "SD"). -1 when neither.
int32_t fn_i_ConvertCountryCode(std::string_view code);

// A strict dotted IPv4 text: four decimal parts of 1-3 digits below 256.
bool fn_b_ParseDottedIPv4(std::string_view text, uint32_t& value);
