// Copyright (c) Kurmo Rivex developers.
#include "statdb/WebBaseStatData.h"

#include "foundation/KArchive.h"

void CWebBaseStatData::ResetSaveFlag() { saveFlag = 0; }

void CWebBaseStatData::CollectSaveFlag() {}

void CWebBaseStatData::SetSaveFlag(int32_t bits) { saveFlag |= static_cast<uint32_t>(bits); }

CWebBaseStatData& CWebBaseStatData::operator+=(const CWebBaseStatData& other)
{
    for (int i = 0; i < 4; ++i) counters[i] += other.counters[i];
    saveFlag |= other.saveFlag;
    return *this;
}

void CWebBaseStatData::mfn_v_ResetBase()
{
    for (int64_t& counter : counters) counter = 0;
    saveFlag = 0;
}

CKArchive& operator<<(CKArchive& ar, const CWebBaseStatData& data)
{
    ar.mfn_v_WriteInt64(data.counters[SORTFIELD_HITS]);
    ar.mfn_v_WriteInt64(data.counters[SORTFIELD_VISITS]);
    ar.mfn_v_WriteInt64(data.counters[SORTFIELD_PAGEVIEWS]);
    ar.mfn_v_WriteInt64(data.counters[SORTFIELD_BANDWIDTH]);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CWebBaseStatData& data)
{
    data.mfn_v_ResetBase();
    ar.mfn_v_ReadInt64(data.counters[SORTFIELD_HITS]);
    ar.mfn_v_ReadInt64(data.counters[SORTFIELD_VISITS]);
    ar.mfn_v_ReadInt64(data.counters[SORTFIELD_PAGEVIEWS]);
    ar.mfn_v_ReadInt64(data.counters[SORTFIELD_BANDWIDTH]);
    return ar;
}
