// Copyright (c) Kurmo Rivex developers.
#include "IPDBConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "config/CountryTables.h"
#include "foundation/IPAddr.h"

namespace {

// Returns a view into the caller's text, so it is valid only as long as that text. A carriage
// return is stripped at the end only, where a CRLF file leaves it after the newline is split off.
std::string_view fn_sv_Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// clang-format off
// Codes assigned after the country table was fixed, read as the entry that
// covers the same territory in it. The table keeps its 243 entries: every
// day file stores one region record per entry.
struct SCodeSuccessor {
    const char* pszCode;
    const char* pszTableCode;
};
constexpr SCodeSuccessor kSuccessorCodes[] = {
    {"RS", "YU"}, {"ME", "YU"}, {"XK", "YU"},               // Serbia, Montenegro, Kosovo
    {"TL", "TP"},                                           // Timor-Leste
    {"CW", "AN"}, {"SX", "AN"}, {"BQ", "AN"},               // the former Netherlands Antilles
    {"JE", "GB"}, {"GG", "GB"}, {"IM", "GB"},               // Jersey, Guernsey, Isle of Man
    {"AX", "FI"},                                           // Aland Islands
    {"MF", "GP"}, {"BL", "GP"},                             // Saint Martin, Saint Barthelemy
    {"SS", "SD"},                                           // South Sudan
};
// clang-format on

}  // namespace

// The table's own codes are tried first, so a successor entry matters only for a code the table
// lacks. The comparison is exact, so lower-case input finds no successor.
int32_t fn_i_ConvertCountryCode(std::string_view code) {
    const int32_t index = fn_i_GetCountryIndex(code);
    if (index >= 0) return index;
    for (const SCodeSuccessor& successor : kSuccessorCodes) {
        if (code == successor.pszCode) return fn_i_GetCountryIndex(successor.pszTableCode);
    }
    return -1;
}

bool fn_b_ParseDottedIPv4(std::string_view text, uint32_t& value) {
    uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return false;
            text.remove_prefix(1);
        }
        uint32_t number = 0;
        size_t digits = 0;
        // Up to four digits are read so that a part like 1234 is seen as too long and rejected.
        // Stopping there also keeps number at 9999 or less, so it cannot overflow.
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 4)
            number = number * 10 + static_cast<uint32_t>(text[digits++] - '0');
        if (digits == 0 || digits > 3 || number > 255) return false;
        text.remove_prefix(digits);
        result = result << 8 | number;
    }
    if (!text.empty()) return false;
    value = result;
    return true;
}

bool CIPDBConverter::mfn_b_AddCsvFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        m_sError = path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) mfn_v_AddLine(line);
    // The loop ends at the end of the file and on a failed read alike; bad() tells the two apart.
    if (in.bad()) {
        m_sError = path + ": read error";
        return false;
    }
    return true;
}

void CIPDBConverter::mfn_v_AddLine(std::string_view line) {
    if (fn_sv_Trim(line).empty()) return;
    std::string_view fields[3];
    for (int k = 0; k < 3; ++k) {
        const size_t comma = k < 2 ? line.find(',') : std::string_view::npos;
        if (k < 2 && comma == std::string_view::npos) {
            ++m_i64BadRows;
            return;
        }
        // The third field takes the rest of the line, further commas included, so a fourth column
        // would become part of the country code.
        fields[k] = fn_sv_Trim(line.substr(0, comma));
        line = k < 2 ? line.substr(comma + 1) : std::string_view();
    }
    // Called only once both bounds have been accepted, so a bad row never counts as an unknown
    // code too.
    auto country = [&] {
        std::string code(fields[2]);
        std::transform(code.begin(), code.end(), code.begin(),
                       [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; });
        const int32_t index = fn_i_ConvertCountryCode(code);
        if (index >= 0) return index;
        ++m_i64UnknownCodeRows;
        m_unknownCodes.insert(code);
        return 0;
    };
    // IPv6 ranges by the first 64 bits of their addresses.
    auto prefix = [](const CIPAddr& address) {
        // The first four 16-bit words are joined, highest first: 2001:db8:1:2:: gives
        // 0x20010DB800010002. Bounds that differ only in the lower 64 bits give equal values.
        uint64_t value = 0;
        for (int k = 0; k < 4; ++k) value = value << 16 | address.m_awWords[k];
        return value;
    };
    uint32_t first = 0;
    uint32_t last = 0;
    CIPAddr first6;
    CIPAddr last6;
    // Reversed bounds, or one IPv4 and one IPv6 bound, match neither branch and end up as a bad
    // row.
    if (fn_b_ParseDottedIPv4(fields[0], first) && fn_b_ParseDottedIPv4(fields[1], last) && first <= last) {
        m_rows.push_back(SRow{first, last, country()});
        ++m_i64IPv4Rows;
    } else if (fields[0].find(':') != std::string_view::npos && fn_b_ParseIPv6Addr(fields[0], first6) &&
               fn_b_ParseIPv6Addr(fields[1], last6) && prefix(first6) <= prefix(last6)) {
        m_rows6.push_back(SIPv6Range{prefix(first6), prefix(last6), country()});
        ++m_i64IPv6Rows;
    } else {
        ++m_i64BadRows;
    }
}

void CIPDBConverter::mfn_v_Build(kvector<CIPRangeData>& ranges, kvector<CIPLocationData>& locations) const {
    kvector<SRow> rows = m_rows;
    // Stable, so of rows with the same start the one added first wins the shared part.
    std::stable_sort(rows.begin(), rows.end(), [](const SRow& a, const SRow& b) { return a.m_dwFirst < b.m_dwFirst; });

    // Non-overlapping, gap-free from the first row to the end of the space.
    kvector<SRow> cover;
    // A row adds at most a gap and itself, and the tail adds one more.
    cover.reserve(rows.size() * 2 + 1);
    auto add = [&cover](uint32_t first, uint32_t last, int32_t country) {
        if (!cover.empty() && cover.back().m_iCountry == country && cover.back().m_dwLast + 1 == first)
            cover.back().m_dwLast = last;
        else
            cover.push_back(SRow{first, last, country});
    };
    // Rows 10-20 A, 15-30 B and 40-50 B become 10-20 A, 21-30 B, 31-39 country 0 and 40-50 B. A
    // row lying wholly inside what is covered is dropped, even if its country differs. Past that
    // check end is below the row's last address, so end + 1 cannot wrap.
    for (const SRow& row : rows) {
        uint32_t first = row.m_dwFirst;
        if (!cover.empty()) {
            const uint32_t end = cover.back().m_dwLast;
            if (row.m_dwLast <= end) continue;
            if (first <= end) first = end + 1;
            if (first > end + 1) add(end + 1, first - 1, 0);
        }
        add(first, row.m_dwLast, row.m_iCountry);
    }
    if (!cover.empty() && cover.back().m_dwLast != UINT32_MAX) add(cover.back().m_dwLast + 1, UINT32_MAX, 0);

    // Holds -1 for an unused country, 0 as a mark for a used one, then its position in locations.
    // With countries 0, 5 and 9 in use, the positions are 0, 1 and 2.
    int32_t locationOf[kCountryCount];
    std::fill(std::begin(locationOf), std::end(locationOf), -1);
    for (const SRow& row : cover) locationOf[row.m_iCountry] = 0;
    locations.clear();
    for (int32_t country = 0; country < kCountryCount; ++country) {
        if (locationOf[country] < 0) continue;
        locationOf[country] = static_cast<int32_t>(locations.size());
        locations.push_back(CIPLocationData{country, -1, -1});
    }
    ranges.clear();
    ranges.reserve(cover.size());
    for (const SRow& row : cover)
        ranges.push_back(CIPRangeData{row.m_dwFirst, row.m_dwLast, locationOf[row.m_iCountry], -1, -1});
}

// Cuts overlaps like the IPv4 build but leaves gaps as gaps, with no country 0 filler. Ranges of
// one country are joined only when they touch.
kvector<SIPv6Range> CIPDBConverter::mfn_x_BuildIPv6() const {
    kvector<SIPv6Range> rows = m_rows6;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SIPv6Range& a, const SIPv6Range& b) { return a.m_qwFirst < b.m_qwFirst; });
    kvector<SIPv6Range> cover;
    for (SIPv6Range row : rows) {
        if (!cover.empty()) {
            const uint64_t end = cover.back().m_qwLast;
            if (row.m_qwLast <= end) continue;
            if (row.m_qwFirst <= end) row.m_qwFirst = end + 1;
            if (cover.back().m_iCountry == row.m_iCountry && row.m_qwFirst == end + 1) {
                cover.back().m_qwLast = row.m_qwLast;
                continue;
            }
        }
        cover.push_back(row);
    }
    return cover;
}

bool CIPDBConverter::mfn_b_Write(const std::string& path) {
    kvector<CIPRangeData> ranges;
    kvector<CIPLocationData> locations;
    mfn_v_Build(ranges, locations);
    if (!fn_b_WriteIPInfoFile(path, ranges, locations, {})) {
        m_sError = path + ": cannot be written";
        return false;
    }
    const std::string path6 = fn_s_GetIPv6InfoPath(path);
    // Without IPv6 rows a table left by an earlier conversion is deleted, so it does not stay
    // beside the new IPv4 file. That there was none to delete is no error.
    if (m_rows6.empty()) {
        // By this point the IPv4 file is already written, so a failure here leaves it in place.
        std::remove(path6.c_str());
    } else if (!fn_b_WriteIPv6InfoFile(path6, mfn_x_BuildIPv6())) {
        m_sError = path6 + ": cannot be written";
        return false;
    }
    return true;
}
