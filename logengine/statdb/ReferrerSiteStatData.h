// Copyright (c) Kurmo Rivex developers.
//
// CReferrerSiteStatData: one referring site, a referrer record with the
// site's classification. siteType orders the classes so that a merge keeps
// the most specific one: a search engine (its index, 0 or more) wins over
// another site (-1), which wins over the profile's own site (-2); -1000
// means not classified yet.
//
// Thread-safety: none.
#pragma once

#include <cstdint>

#include "statdb/ReferrerStatData.h"

// clang-format off
constexpr int32_t kSiteTypeUnclassified = -1000;
constexpr int32_t kSiteTypeOwnSite      = -2;
constexpr int32_t kSiteTypeOtherSite    = -1;
// clang-format on

class CReferrerSiteStatData : public CReferrerStatData {
public:
    CReferrerSiteStatData() noexcept = default;
    // Copies take the stored members and engineParam (kept with siteType);
    // mergeCount comes out 0.
    CReferrerSiteStatData(const CReferrerSiteStatData& other) noexcept;
    CReferrerSiteStatData& operator=(const CReferrerSiteStatData& other) noexcept;

    // The referrer rule; when the source's siteType is at least this one's,
    // siteType and engineParam come from the source; mergeCount added.
    CReferrerSiteStatData& operator+=(const CReferrerSiteStatData& other);
    // The constructed state.
    void mfn_v_Reset();

    int32_t siteType = kSiteTypeUnclassified;
    int32_t engineParam = 0;  // second result of the search-engine lookup
    int32_t mergeCount = 0;   // added by merges, never stored
};

// Form 3: form 2, then int32 siteType (read whatever the version).
// engineParam and mergeCount are not stored; the reader resets the record
// first.
CKArchive& operator<<(CKArchive& ar, const CReferrerSiteStatData& data);
CKArchive& operator>>(CKArchive& ar, CReferrerSiteStatData& data);
