// Copyright (c) Kurmo Rivex developers.
#include "statdb/ReferrerSiteStatData.h"

#include "foundation/KArchive.h"

// mergeCount is left out of the initializer list, so a copy starts its own merge tally at 0.
CReferrerSiteStatData::CReferrerSiteStatData(const CReferrerSiteStatData& other) noexcept
    : CReferrerStatData(other), siteType(other.siteType), engineParam(other.engineParam)
{
}

CReferrerSiteStatData& CReferrerSiteStatData::operator=(const CReferrerSiteStatData& other) noexcept
{
    CReferrerStatData::operator=(other);
    siteType = other.siteType;
    engineParam = other.engineParam;
    // Cleared even on self-assignment, since there is no early return.
    mergeCount = 0;
    return *this;
}

CReferrerSiteStatData& CReferrerSiteStatData::operator+=(const CReferrerSiteStatData& other)
{
    CReferrerStatData::operator+=(other);
    // A tie also takes the source's pair, so engineParam then comes from the latest merge. For
    // example, -2 merged with -1 gives -1, merging 4 then gives 4, and a later -1 leaves 4 in
    // place.
    if (other.siteType >= siteType) {
        siteType = other.siteType;
        engineParam = other.engineParam;
    }
    mergeCount += other.mergeCount;
    return *this;
}

void CReferrerSiteStatData::mfn_v_Reset()
{
    mfn_v_ResetReferrer();
    siteType = kSiteTypeUnclassified;
    engineParam = 0;
    mergeCount = 0;
}

CKArchive& operator<<(CKArchive& ar, const CReferrerSiteStatData& data)
{
    ar << static_cast<const CReferrerStatData&>(data);
    return ar << data.siteType;
}

CKArchive& operator>>(CKArchive& ar, CReferrerSiteStatData& data)
{
    data.mfn_v_Reset();
    ar >> static_cast<CReferrerStatData&>(data);
    return ar >> data.siteType;
}
