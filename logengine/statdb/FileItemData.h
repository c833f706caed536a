// Copyright (c) Kurmo Rivex developers.
//
// The records of requested files: CBaseWebFileStatData (a URL's counters
// with its entries, exits, bounces, file type, page stay, time taken and
// attack index; also the per-day file record of a period) and
// CWebFileStatData (adds robot flags, the search phrases that led to the
// page, and analysis-cache links into the directory and extension maps).
//
// Constructors do not allocate. Thread-safety: none.
#pragma once

#include <cstdint>

#include "foundation/KFixedStringMap.h"
#include "statdb/WebBaseStatData.h"

constexpr int32_t kFileTypeUnclassified = -2;  // fileType until classified; 0 is a page
constexpr int32_t kFileFlagRobot = 1;          // fileFlags: requested by a robot

class CBaseWebFileStatData : public CWebBaseStatData {
public:
    CBaseWebFileStatData() noexcept = default;
    CBaseWebFileStatData(const CBaseWebFileStatData&) = default;
    CBaseWebFileStatData& operator=(const CBaseWebFileStatData&) = default;

    // Counters added, saveFlag ORed; entries, exits, bounces, pageStay,
    // timeTaken added; fileType and attackIndex from the source.
    CBaseWebFileStatData& operator+=(const CBaseWebFileStatData& other);
    // The constructed state.
    void mfn_v_ResetFile();
    bool mfn_b_HasFigures() const {
        return CWebBaseStatData::mfn_b_HasFigures() || entries || exits || bounces || pageStay || timeTaken;
    }

    uint32_t entries = 0;                    // visits that began on the page
    uint32_t exits = 0;                      // visits that ended on it
    uint32_t bounces = 0;                    // visits of this page alone
    int32_t fileType = kFileTypeUnclassified;
    int64_t pageStay = 0;                    // seconds spent on the page
    int64_t timeTaken = 0;                   // sum of the records' time taken
    int32_t attackIndex = -1;                // server-attack definition, -1 none
};

// Form 12: counters form; uint32 entries, exits, bounces; int32 fileType;
// int64 pageStay, timeTaken; int32 attackIndex. The reader resets first.
CKArchive& operator<<(CKArchive& ar, const CBaseWebFileStatData& data);
CKArchive& operator>>(CKArchive& ar, CBaseWebFileStatData& data);

// One URL's counts of one day in a period's daily table: the members of
// CBaseWebFileStatData without its virtual table, 72 bytes instead of 88
// (a long period holds one for every URL and day).
struct CDayFileStatData {
    // CBaseWebFileStatData's merge: counters, entries, exits, bounces,
    // pageStay, timeTaken added, saveFlag ORed, fileType and attackIndex
    // from the source.
    CDayFileStatData& operator+=(const CBaseWebFileStatData& other);
    // The same values as a whole record.
    CBaseWebFileStatData mfn_x_Record() const;

    int64_t counters[4] = {0, 0, 0, 0};  // as CWebBaseStatData's
    uint32_t saveFlag = 0;
    uint32_t entries = 0;
    uint32_t exits = 0;
    uint32_t bounces = 0;
    int32_t fileType = kFileTypeUnclassified;
    int32_t attackIndex = -1;
    int64_t pageStay = 0;
    int64_t timeTaken = 0;
};

// Form 12, as the whole record's; the reader leaves saveFlag 0.
CKArchive& operator<<(CKArchive& ar, const CDayFileStatData& data);
CKArchive& operator>>(CKArchive& ar, CDayFileStatData& data);

class CWebFileStatData : public CBaseWebFileStatData {
public:
    CWebFileStatData() noexcept = default;
    // Copies take the stored members and the phrases; the cache comes out
    // 0 and null.
    CWebFileStatData(const CWebFileStatData& other);
    CWebFileStatData& operator=(const CWebFileStatData& other);

    void ResetSaveFlag() override;  // own flag and every phrase's
    // CollectSaveFlag: the base's (phrases never raise the page's flag).

    // The base file rule; phraseHits added; fileFlags ORed; phrases merged
    // (counters added, flags ORed); the cache stays as it is.
    CWebFileStatData& operator+=(const CWebFileStatData& other);
    // The constructed state; phrases emptied.
    void mfn_v_Reset();

    int32_t fileFlags = 0;                        // kFileFlagRobot
    uint32_t phraseHits = 0;                      // hits that came from a search phrase
    kfixed_stringmap<CWebBaseStatData> phrases;   // phrases that led here (hits only)

    // Analysis cache (not owned, not stored).
    int32_t aliasCut = 0;                         // where the default page's name begins
    CWebBaseStatData* directoryRecord = nullptr;  // the URL's directory entry
    CWebBaseStatData* extensionRecord = nullptr;  // the URL's extension entry
    CWebFileStatData* aliasRecord = nullptr;      // the directory a default page stands for
};

// Form 13: form 12; int32 fileFlags; uint32 phraseHits; for every flagged
// phrase str key and int64 hits (an empty key without hits is left out);
// end entry str "" and int64 0. The reader resets first and stops at an
// empty key with hits 0 or less.
CKArchive& operator<<(CKArchive& ar, const CWebFileStatData& data);
CKArchive& operator>>(CKArchive& ar, CWebFileStatData& data);
