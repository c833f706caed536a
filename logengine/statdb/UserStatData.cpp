// Copyright (c) Kurmo Rivex developers.
#include "statdb/UserStatData.h"

#include <algorithm>

#include "foundation/KArchive.h"
#include "statdb/StatArchive.h"

// Merges, clears and stores one user's record by letting the counter base do its part first and
// then handling the two fields added here. The reader resets the record before reading, so a
// stayLength that the file does not hold stays 0.
CUserStatData& CUserStatData::operator+=(const CUserStatData& other)
{
    CWebBaseStatData::operator+=(other);
    lastAccess = std::max(lastAccess, other.lastAccess);
    stayLength += other.stayLength;
    return *this;
}

void CUserStatData::mfn_v_Reset()
{
    mfn_v_ResetBase();
    lastAccess = 0;
    stayLength = 0;
}

CKArchive& operator<<(CKArchive& ar, const CUserStatData& data)
{
    // The base counters go first; the reader takes everything in this same order.
    ar << static_cast<const CWebBaseStatData&>(data);
    fn_v_WriteTime32(ar, data.lastAccess);
    ar.mfn_v_WriteInt64(data.stayLength);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CUserStatData& data)
{
    data.mfn_v_Reset();
    ar >> static_cast<CWebBaseStatData&>(data);
    data.lastAccess = fn_i64_ReadTime32(ar);
    if (fn_b_ArchiveVersionAtLeast(0x10103)) ar.mfn_v_ReadInt64(data.stayLength);
    return ar;
}
