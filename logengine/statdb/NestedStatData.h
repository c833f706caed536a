// Copyright (c) Kurmo Rivex developers.
//
// Records that own maps of further records: CFileReferrerStataData (a file
// with the URLs that referred to it), CSplittedParameterStatData (a URL
// parameter with its values), CErrorStatData (a status with the URLs that
// drew it) and CTrackedFilesStatData (a tracked file with its referrers,
// visit referrers, queries and parameters). A parent is written whenever one
// of its nested entries is: CollectSaveFlag raises the parent's flag from
// its children after the size limiter flagged them.
//
// Constructors do not allocate; nested maps take arena memory when filled.
// Thread-safety: none.
#pragma once

#include "foundation/KFixedStringMap.h"
#include "statdb/WebBaseStatData.h"

class CFileReferrerStataData : public CWebBaseStatData {
public:
    CFileReferrerStataData() noexcept = default;
    CFileReferrerStataData(const CFileReferrerStataData& other);
    CFileReferrerStataData& operator=(const CFileReferrerStataData& other);

    void ResetSaveFlag() override;    // own flag and every referrer's
    void CollectSaveFlag() override;  // referrers collect, own |= their flags

    // Counters added, saveFlag ORed, referrers merged the same way.
    CFileReferrerStataData& operator+=(const CFileReferrerStataData& other);
    void mfn_v_Reset();

    kfixed_stringmap<CWebBaseStatData> referrers;  // by referring URL
};

class CSplittedParameterStatData : public CWebBaseStatData {
public:
    CSplittedParameterStatData() noexcept = default;
    CSplittedParameterStatData(const CSplittedParameterStatData& other);
    CSplittedParameterStatData& operator=(const CSplittedParameterStatData& other);

    void ResetSaveFlag() override;  // own flag and every value's
    // The flag becomes the OR of the values' flags (own bits dropped first).
    void CollectSaveFlag() override;

    CSplittedParameterStatData& operator+=(const CSplittedParameterStatData& other);
    void mfn_v_Reset();

    kfixed_stringmap<CWebBaseStatData> values;  // by parameter value
};

// Form 7: counters form, then the flagged nested entries as a nested list
// of counters forms. Readers reset first; throw CKException on a short read.
CKArchive& operator<<(CKArchive& ar, const CFileReferrerStataData& data);
CKArchive& operator>>(CKArchive& ar, CFileReferrerStataData& data);
CKArchive& operator<<(CKArchive& ar, const CSplittedParameterStatData& data);
CKArchive& operator>>(CKArchive& ar, CSplittedParameterStatData& data);

class CErrorStatData : public CWebBaseStatData {
public:
    CErrorStatData() noexcept = default;
    CErrorStatData(const CErrorStatData& other);
    CErrorStatData& operator=(const CErrorStatData& other);

    void ResetSaveFlag() override;    // own flag and down through urls
    void CollectSaveFlag() override;  // urls collect, own |= their flags

    // Counters added, saveFlag ORed, urls merged with their own rule.
    CErrorStatData& operator+=(const CErrorStatData& other);
    void mfn_v_Reset();

    kfixed_stringmap<CFileReferrerStataData> urls;  // URLs that drew the status
};

// Form 8: counters form, then a nested list of form-7 records.
CKArchive& operator<<(CKArchive& ar, const CErrorStatData& data);
CKArchive& operator>>(CKArchive& ar, CErrorStatData& data);

class CTrackedFilesStatData : public CWebBaseStatData {
public:
    CTrackedFilesStatData() noexcept = default;
    CTrackedFilesStatData(const CTrackedFilesStatData& other);
    CTrackedFilesStatData& operator=(const CTrackedFilesStatData& other);

    void ResetSaveFlag() override;    // own flag and the four maps' records
    void CollectSaveFlag() override;  // the four maps collect, own |= their flags

    // Counters added, saveFlag ORed, the four maps merged with their rules.
    CTrackedFilesStatData& operator+=(const CTrackedFilesStatData& other);
    void mfn_v_Reset();

    kfixed_stringmap<CWebBaseStatData> referrers;       // the hit's referrer
    kfixed_stringmap<CWebBaseStatData> visitReferrers;  // the referrer that opened the visit
    kfixed_stringmap<CWebBaseStatData> queries;         // whole query strings
    kfixed_stringmap<CSplittedParameterStatData> parameters;
};

// Form 9: counters form; nested lists of referrers, visitReferrers and
// queries (counters forms); nested list of parameters (form 7).
CKArchive& operator<<(CKArchive& ar, const CTrackedFilesStatData& data);
CKArchive& operator>>(CKArchive& ar, CTrackedFilesStatData& data);
