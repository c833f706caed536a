// Copyright (c) Kurmo Rivex developers.
//
// The intranet departments of the global options (CIntranetOption): address
// ranges of the site owner's own network with a department name, domain, ISP
// and location (CIPRecord), kept in the user's order, and the sorted search
// array built from them before each analysis, in which nested and
// overlapping ranges are cut so that every address lies in at most one
// entry. Stored in the options' "intranet" node and in ".icml" files: a
// comment block with two examples, then one "iprecord" node per record.
//
// Loads: a missing required key or node logs an error line naming the load
// and gives false. A failed write throws CKException ("failed in writing
// config file"). Not thread-safe while being built or loaded; lookups on a
// built array are read-only and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "config/IPRange.h"
#include "foundation/KContainers.h"

class CConfigNode;

// One department. Node content: node "iprange", "deptname", "domain", "isp",
// (a comment with the country's name for countries 1-242), "country",
// "state", "city".
class CIPRecord {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    // Requires "iprange", "deptname", "domain", "country", "state", "city",
    // and "isp" for configurations of version 0x1000A or later
    // (g_dwConfigVersion); older ones keep m_sISP. Throws CKException for an
    // unreadable address.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CIPRecord& other) const = default;

    CIPRange m_xRange;  // both ends inclusive
    std::string m_sDeptName;
    std::string m_sDomain;
    std::string m_sISP;
    int32_t m_iCountry = 225;  // country index (CountryTables.h); United States
    std::string m_sState;      // state or province
    std::string m_sCity;
};

class CIntranetOption {
public:
    // Empties the records and the search array.
    void mfn_v_Clear();

    // The comment block, then one "iprecord" node per record in list order.
    // False after an error line when a record cannot be saved.
    bool mfn_b_Save(CConfigNode* node) const;
    // Replaces the records by the "iprecord" nodes in file order. False
    // after an error line at the first record that fails (the records
    // before it stay). Configurations older than 0x34300 get their records
    // sorted by start ascending, then end descending. The search array is
    // not touched.
    bool mfn_b_Load(CConfigNode* node);

    // Rebuilds the search array from the records, in any order: ranges
    // sorted by start (ascending) and end (descending) are swept with a
    // stack of open ranges, so that each address goes to the innermost
    // range holding it and, of equal ranges, to the later record. Ranges
    // that overlap without nesting are cut where the later one starts. A
    // record whose end lies before its start is left out.
    void mfn_v_BuildSearchArray();
    // The search-array entry whose range holds address, or NULL (also when
    // the array has not been built). IPv4 addresses are ordered by value,
    // IPv6 ones word by word from word 0, and IPv4 addresses sort as the
    // IPv4-mapped IPv6 addresses (::ffff:a.b.c.d). Valid until the next
    // build or clear.
    const CIPRecord* mfn_p_FindIPRecord(const CIPAddr& address) const;

    const kvector<CIPRecord>& mfn_x_GetSearchArray() const { return m_vSearchArray; }

    // Equal records in the same order; the search array is not compared.
    bool operator==(const CIntranetOption& other) const { return m_vRecords == other.m_vRecords; }

    // In the user's order.
    kvector<CIPRecord> m_vRecords;

private:
    // Sorted by start, disjoint.
    kvector<CIPRecord> m_vSearchArray;
};
