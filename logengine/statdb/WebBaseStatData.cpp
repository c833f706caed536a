// Copyright (c) Kurmo Rivex developers.
#include "statdb/WebBaseStatData.h"

#include "foundation/KArchive.h"

// Keeps the four counters and the save-flag word of a record: sets and clears the flag, merges one
// record into another and moves the counters to and from an archive. The flag word does not travel
// with them, so a loaded record starts unflagged.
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
    // Picked by name, not copied as a block, because the array holds bandwidth before page views
    // and the stored form has them the other way round.
    const int64_t stored[4] = {data.counters[SORTFIELD_HITS], data.counters[SORTFIELD_VISITS],
                               data.counters[SORTFIELD_PAGEVIEWS], data.counters[SORTFIELD_BANDWIDTH]};
    ar.mfn_v_WriteInt64s(stored, 4);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CWebBaseStatData& data)
{
    data.mfn_v_ResetBase();
    // The stored order: hits, visits, page views, bandwidth.
    int64_t stored[4] = {};
    ar.mfn_v_ReadInt64s(stored, 4);
    data.counters[SORTFIELD_HITS] = stored[0];
    data.counters[SORTFIELD_VISITS] = stored[1];
    data.counters[SORTFIELD_PAGEVIEWS] = stored[2];
    data.counters[SORTFIELD_BANDWIDTH] = stored[3];
    return ar;
}
