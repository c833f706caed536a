// Copyright (c) Kurmo Rivex developers.
//
// CUserStatData: one authenticated user, with the time of the latest hit and
// the seconds of the user's visits. stayLength was added in archive version
// 0x10103; older files read it as 0.
//
// Thread-safety: none.
#pragma once

#include <cstdint>

#include "statdb/WebBaseStatData.h"

class CUserStatData : public CWebBaseStatData {
public:
    CUserStatData() noexcept = default;
    CUserStatData(const CUserStatData&) = default;
    CUserStatData& operator=(const CUserStatData&) = default;

    // Counters added, saveFlag ORed, lastAccess the later one (signed),
    // stayLength added.
    CUserStatData& operator+=(const CUserStatData& other);
    // The constructed state.
    void mfn_v_Reset();
    bool mfn_b_HasFigures() const { return CWebBaseStatData::mfn_b_HasFigures() || stayLength; }

    int64_t lastAccess = 0;  // engine time of the latest hit
    int64_t stayLength = 0;  // seconds
};

// Form 4: counters form, time32 lastAccess, int64 stayLength (read only from
// version 0x10103 on). The reader resets the record first; throws
// CKException on a short read.
CKArchive& operator<<(CKArchive& ar, const CUserStatData& data);
CKArchive& operator>>(CKArchive& ar, CUserStatData& data);
