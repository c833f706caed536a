// Copyright (c) Kurmo Rivex developers.
//
// CReferrerURLStatData: one referring URL, a referrer record with two
// analysis-cache links (the URL's site entry and the search phrase it led
// to). The links are kept while one analysis runs; they are never stored,
// copies and reads leave them null, merges leave them alone.
//
// Thread-safety: none.
#pragma once

#include <string_view>

#include "statdb/ReferrerStatData.h"

class CReferrerSiteStatData;

class CReferrerURLStatData : public CReferrerStatData {
public:
    CReferrerURLStatData() noexcept = default;
    // Copies take the stored members; the cache links come out null.
    CReferrerURLStatData(const CReferrerURLStatData& other) noexcept;
    CReferrerURLStatData& operator=(const CReferrerURLStatData& other) noexcept;

    // The referrer rule: counters, saveFlag and the three visit fields; the
    // cache links stay as they are.
    CReferrerURLStatData& operator+=(const CReferrerURLStatData& other);
    // The constructed state.
    void mfn_v_Reset();
    // The counters only: a URL without hits that day has no site, so the
    // end of a visit it brought is not stored there (nor with a site).
    bool mfn_b_HasFigures() const { return CWebBaseStatData::mfn_b_HasFigures(); }

    // Analysis cache (not owned, not stored).
    CReferrerSiteStatData* siteRecord = nullptr;
    CReferrerStatData* phraseRecord = nullptr;
    std::string_view phraseText;  // phraseRecord's key in its engine's map
};

// Form 2 (as CReferrerStatData). The reader resets the record first.
CKArchive& operator<<(CKArchive& ar, const CReferrerURLStatData& data);
CKArchive& operator>>(CKArchive& ar, CReferrerURLStatData& data);
