// Copyright (c) Kurmo Rivex developers.
#include "statdb/ReferrerURLStatData.h"

#include "foundation/KArchive.h"

// Leaves copying, merging and archiving of a referring URL's figures to the CReferrerStatData base
// and adds the clearing of its cache links.
CReferrerURLStatData::CReferrerURLStatData(const CReferrerURLStatData& other) noexcept : CReferrerStatData(other) {}

CReferrerURLStatData& CReferrerURLStatData::operator=(const CReferrerURLStatData& other) noexcept
{
    CReferrerStatData::operator=(other);
    // The base assignment does not touch the links, so the target's old ones would otherwise
    // outlive its figures.
    siteRecord = nullptr;
    phraseRecord = nullptr;
    phraseText = {};
    return *this;
}

CReferrerURLStatData& CReferrerURLStatData::operator+=(const CReferrerURLStatData& other)
{
    CReferrerStatData::operator+=(other);
    return *this;
}

void CReferrerURLStatData::mfn_v_Reset()
{
    mfn_v_ResetReferrer();
    siteRecord = nullptr;
    phraseRecord = nullptr;
    phraseText = {};
}

CKArchive& operator<<(CKArchive& ar, const CReferrerURLStatData& data)
{
    // Without the cast this operator would pick itself and recurse without end.
    return ar << static_cast<const CReferrerStatData&>(data);
}

CKArchive& operator>>(CKArchive& ar, CReferrerURLStatData& data)
{
    data.mfn_v_Reset();
    return ar >> static_cast<CReferrerStatData&>(data);
}
