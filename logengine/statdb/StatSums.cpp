// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatSums.h"

#include "foundation/KArchive.h"
#include "statdb/StatArchive.h"

// Adds a record's counters into a running sum and moves both kinds of sum to and from an archive
// as consecutive int64 values. The extended operators run the base ones first, so an extended sum
// starts with the four base values, and each writer and its reader must keep the same order.
void CBaseSumData::mfn_v_AddCounters(const CWebBaseStatData& record)
{
    hits += record.counters[SORTFIELD_HITS];
    visits += record.counters[SORTFIELD_VISITS];
    pageviews += record.counters[SORTFIELD_PAGEVIEWS];
    bandwidth += record.counters[SORTFIELD_BANDWIDTH];
}

CKArchive& operator<<(CKArchive& ar, const CBaseSumData& sum)
{
    ar.mfn_v_WriteInt64(sum.hits);
    ar.mfn_v_WriteInt64(sum.visits);
    ar.mfn_v_WriteInt64(sum.pageviews);
    ar.mfn_v_WriteInt64(sum.bandwidth);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CBaseSumData& sum)
{
    sum = CBaseSumData();
    ar.mfn_v_ReadInt64(sum.hits);
    ar.mfn_v_ReadInt64(sum.visits);
    ar.mfn_v_ReadInt64(sum.pageviews);
    ar.mfn_v_ReadInt64(sum.bandwidth);
    return ar;
}

CKArchive& operator<<(CKArchive& ar, const CExSumData& sum)
{
    ar << static_cast<const CBaseSumData&>(sum);
    ar.mfn_v_WriteInt64(sum.singlePageVisits);
    ar.mfn_v_WriteInt64(sum.multiPageVisits);
    ar.mfn_v_WriteInt64(sum.stayLength);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CExSumData& sum)
{
    // Also zeroes the three visit fields, which keep that 0 when the version test below skips
    // them.
    sum = CExSumData();
    ar >> static_cast<CBaseSumData&>(sum);
    // In an older archive the next value belongs to whatever follows the sum, so reading three
    // more here would shift everything after it.
    if (fn_b_ArchiveVersionAtLeast(0x10102)) {
        ar.mfn_v_ReadInt64(sum.singlePageVisits);
        ar.mfn_v_ReadInt64(sum.multiPageVisits);
        ar.mfn_v_ReadInt64(sum.stayLength);
    }
    return ar;
}
