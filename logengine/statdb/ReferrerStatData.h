// Copyright (c) Kurmo Rivex developers.
//
// The referrer-type records: CReferrerStatData (a referrer, phrase,
// department or address-class entry with the visits it brought),
// CSearchEngineStatData (a search engine with its phrases) and CRegionData
// (a country, region or city with its sub-regions). Each with its merge,
// copy, save-flag walk and archive form. The three visit fields were added
// in archive version 0x10101; older files read them as 0.
//
// Constructors do not allocate; nested maps take arena memory when filled.
// Thread-safety: none.
#pragma once

#include <cstdint>

#include "foundation/KFixedStringMap.h"
#include "statdb/WebBaseStatData.h"

class CReferrerStatData : public CWebBaseStatData {
public:
    CReferrerStatData() noexcept = default;
    CReferrerStatData(const CReferrerStatData&) = default;
    CReferrerStatData& operator=(const CReferrerStatData&) = default;

    // Counters added, saveFlag ORed, the three visit fields added.
    CReferrerStatData& operator+=(const CReferrerStatData& other);
    // The three visit fields only.
    void mfn_v_AddVisitFields(const CReferrerStatData& other);
    // Counters, saveFlag and the visit fields 0.
    void mfn_v_ResetReferrer();
    bool mfn_b_HasFigures() const {
        return CWebBaseStatData::mfn_b_HasFigures() || singlePageVisits || multiPageVisits || stayLength;
    }

    uint32_t singlePageVisits = 0;  // closed visits of one page
    uint32_t multiPageVisits = 0;   // closed visits of more pages
    int64_t stayLength = 0;         // seconds of those visits
};

// Form 2, 48 bytes: counters form, uint32 singlePageVisits, uint32
// multiPageVisits, int64 stayLength (the last three read only from version
// 0x10101 on). The reader resets the record first. Throws CKException on a
// short read.
CKArchive& operator<<(CKArchive& ar, const CReferrerStatData& data);
CKArchive& operator>>(CKArchive& ar, CReferrerStatData& data);

class CSearchEngineStatData : public CReferrerStatData {
public:
    CSearchEngineStatData() noexcept = default;
    CSearchEngineStatData(const CSearchEngineStatData& other);
    CSearchEngineStatData& operator=(const CSearchEngineStatData& other);

    void ResetSaveFlag() override;    // own flag and every phrase's
    void CollectSaveFlag() override;  // own |= every phrase's flag

    // The referrer rule, phrases merged with the referrer rule.
    CSearchEngineStatData& operator+=(const CSearchEngineStatData& other);
    // The constructed state; phrases emptied.
    void mfn_v_Reset();

    kfixed_stringmap<CReferrerStatData> phrases;  // by search phrase
};

// Form 10: form 2, then the flagged phrases as a nested list of form 2.
CKArchive& operator<<(CKArchive& ar, const CSearchEngineStatData& data);
CKArchive& operator>>(CKArchive& ar, CSearchEngineStatData& data);

class CRegionData;

// kfixed_stringmap<CRegionData> as a member of CRegionData itself: the map
// template needs its value type complete, so the map is built in place in
// storage of the map's (value-independent) size. Owns the map; copies are
// deep (the map's Copy).
class CRegionMap {
public:
    using map_type = kfixed_stringmap<CRegionData>;

    CRegionMap() noexcept;
    ~CRegionMap();
    CRegionMap(const CRegionMap& other);
    CRegionMap& operator=(const CRegionMap& other);

    map_type& operator*() { return *mfn_p_Map(); }
    const map_type& operator*() const { return *mfn_p_Map(); }
    map_type* operator->() { return mfn_p_Map(); }
    const map_type* operator->() const { return mfn_p_Map(); }

private:
    map_type* mfn_p_Map();
    const map_type* mfn_p_Map() const;

    alignas(8) unsigned char m_storage[sizeof(kfixed_stringmap<int32_t>)];
};

class CRegionData : public CReferrerStatData {
public:
    CRegionData() noexcept = default;
    CRegionData(const CRegionData& other) = default;
    CRegionData& operator=(const CRegionData& other);

    void ResetSaveFlag() override;    // own flag and the whole tree below
    void CollectSaveFlag() override;  // each sub-region collects, own |= its flag

    // The referrer rule; sub-regions merged recursively.
    CRegionData& operator+=(const CRegionData& other);
    // The constructed state; the tree below emptied.
    void mfn_v_Reset();

    CRegionMap subRegions;  // a country's regions, a region's cities
};

// Form 11 (tree form): form 2; then, only when the region's own save bit is
// set, for every sub-region: byte 1, key, the sub-region's tree form; then
// byte 0. The reader resets the region first, reads sub-regions into
// subRegions[key], and throws CKException on a short read or on nesting
// deeper than kMaxRegionDepth levels below the region read (damage).
constexpr int kMaxRegionDepth = 16;
CKArchive& operator<<(CKArchive& ar, const CRegionData& data);
CKArchive& operator>>(CKArchive& ar, CRegionData& data);
