// Copyright (c) Kurmo Rivex developers.
//
// The sum records of a day's totals: CBaseSumData (hits, visits, pageviews,
// bandwidth, in this order) and CExSumData (adds the visit fields), the
// walks that add a whole map or vector of records into them, and their
// archive forms. The three extra fields of CExSumData were added in archive
// version 0x10102; older files read them as 0.
//
// Thread-safety: none.
#pragma once

#include <cstdint>
#include <type_traits>

#include "statdb/ReferrerStatData.h"
#include "statdb/StatMapWalk.h"
#include "statdb/UserStatData.h"
#include "statdb/WebBaseStatData.h"

class CKArchive;

struct CBaseSumData {
    int64_t hits = 0;
    int64_t visits = 0;
    int64_t pageviews = 0;  // before bandwidth, as in the archive form
    int64_t bandwidth = 0;

    // Adds the four counters of a record.
    void mfn_v_AddCounters(const CWebBaseStatData& record);
};

struct CExSumData : CBaseSumData {
    int64_t singlePageVisits = 0;
    int64_t multiPageVisits = 0;
    int64_t stayLength = 0;
};

// Adds every record's four counters into sum (on top of what it holds).
// records: a kfixed_stringmap, CPtrMap or kvector of any record class.
template <class Records>
void fn_v_SumMapCounters(const Records& records, CBaseSumData& sum) {
    fn_v_ForEachStatValue(records, [&sum](const CWebBaseStatData& record) { sum.mfn_v_AddCounters(record); });
}

// Adds every record into sum: the four counters, and for referrer-type
// records the three visit fields, for user records stayLength only (the
// two visit counts stay as they were).
template <class Records>
void fn_v_SumMapCounters(const Records& records, CExSumData& sum) {
    fn_v_ForEachStatValue(records, [&sum](const auto& record) {
        using T = std::decay_t<decltype(record)>;
        static_assert(std::is_base_of_v<CReferrerStatData, T> || std::is_base_of_v<CUserStatData, T>,
                      "extended sums take referrer or user records");
        sum.mfn_v_AddCounters(record);
        if constexpr (std::is_base_of_v<CReferrerStatData, T>) {
            // Signed: an open day may hold a visit end taken back (OpenVisits.h).
            sum.singlePageVisits += static_cast<int32_t>(record.singlePageVisits);
            sum.multiPageVisits += static_cast<int32_t>(record.multiPageVisits);
        }
        sum.stayLength += record.stayLength;
    });
}

// Four int64 in member order; CExSumData adds three int64, read only when
// the archive version is above 0x10101 (else 0). Readers replace the whole
// value. Throw CKException on a short read.
CKArchive& operator<<(CKArchive& ar, const CBaseSumData& sum);
CKArchive& operator>>(CKArchive& ar, CBaseSumData& sum);
CKArchive& operator<<(CKArchive& ar, const CExSumData& sum);
CKArchive& operator>>(CKArchive& ar, CExSumData& sum);
