// Copyright (c) Kurmo Rivex developers.
//
// CClientHostStatData: one visitor (client host or visitor key) with the
// state of its current visit. Stored: the counters, the address text of the
// first hit, the visit times and seconds, the robot index, and, while a
// visit is open (saveFlag bit 1), the pages of that visit and its referrer
// text. The analysis cache (links into maps of the same day, whose nodes
// never move) is never stored; copies keep only the values named below.
//
// Constructing a record allocates nothing; the page list takes heap memory
// when filled. Thread-safety: none.
#pragma once

#include <cstdint>

#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"
#include "statdb/CountedSet.h"
#include "statdb/WebBaseStatData.h"

class CWebVisitPathItem;
class CWebFileStatData;
class CReferrerURLStatData;
class CReferrerStatData;
class CIPRecord;
struct CIPRangeData;

class CClientHostStatData : public CWebBaseStatData {
public:
    CClientHostStatData() noexcept = default;
    // Copies take the stored members, lastPageTime, the open visit's pages
    // and text, singleVisits, multiVisits, rangeData, visitDepth and
    // departmentRecord; countedSet stays empty, the other links null.
    CClientHostStatData(const CClientHostStatData& other);
    CClientHostStatData& operator=(const CClientHostStatData& other);

    // Counters added, saveFlag ORed; stayLength, singleVisits, multiVisits
    // added; visitStart, lastAccess, lastPageTime the later of each (signed);
    // hostText, robotIndex, isRobot, rangeData, visitDepth and
    // departmentRecord from the source. countedSet, visitPages, openVisitText
    // and the other links stay as they are.
    CClientHostStatData& operator+=(const CClientHostStatData& other);
    // The constructed state: countedSet, visitPages and both texts emptied.
    void mfn_v_Reset();

    bool mfn_b_IsVisitOpen() const { return (saveFlag & kSaveFlagVisitOpen) != 0; }
    // The stored figures only (the visit counts are not stored).
    bool mfn_b_HasFigures() const { return CWebBaseStatData::mfn_b_HasFigures() || stayLength; }

    // What a hit reads and writes comes first, right after the counters,
    // so that it takes as few cache lines of the node as can be.
    // Records already counted in the current visit; never stored, copied
    // or merged.
    CCountedSet countedSet;
    int64_t lastAccess = 0;          // time of the latest hit
    int64_t visitStart = 0;          // start of the part of the visit not yet counted
    // The visit as the counting follows it: not stored; the pointers are
    // not owned.
    CWebFileStatData* currentPage = nullptr;    // latest page of the visit
    CWebVisitPathItem* pathNode = nullptr;      // path item of the latest page
    // The address entry of the visitor's own key (its clientAddresses entry
    // when the key is the address), found once per day.
    CWebBaseStatData* addressRecord = nullptr;
    int64_t lastPageTime = 0;                   // latest page view of the current visit
    CReferrerURLStatData* visitReferrer = nullptr;
    CReferrerStatData* visitPhrase = nullptr;
    int32_t visitDepth = 0;                     // depth reached by the visit

    int32_t robotIndex = -1;         // robot of the visitor's agent, -1 none
    uint8_t isRobot = 0;             // 1 when robotIndex was set
    CFixedStrMapKeyString hostText;  // client address text of the first hit
    int64_t stayLength = 0;          // seconds of the closed visits
    // Not owned, not stored.
    const CIPRangeData* rangeData = nullptr;    // entry of the IP-to-country table
    const CIPRecord* departmentRecord = nullptr;

    kvector<CFixedStrMapKeyString> visitPages;  // pages of the open visit
    CFixedStrMapKeyString openVisitText;        // referrer text of the open visit
    int32_t singleVisits = 0;                   // closed visits of one page
    int32_t multiVisits = 0;                    // closed visits of more pages
};

// Form 5: counters form; str hostText; int64 stayLength; time32 visitStart;
// time32 lastAccess; byte open (saveFlag bit 1); when open: int32 n, n str
// (visitPages), str openVisitText; int32 robotIndex; byte isRobot. The
// reader resets the record first and leaves bit 1 clear. Throws CKException
// on a short read, a damaged string, or a page count the rest of the file
// cannot hold.
CKArchive& operator<<(CKArchive& ar, const CClientHostStatData& data);
CKArchive& operator>>(CKArchive& ar, CClientHostStatData& data);
