// Copyright (c) Kurmo Rivex developers.
#include "statdb/ClientHostStatData.h"

#include <algorithm>

#include "foundation/KArchive.h"
#include "statdb/StatArchive.h"

// Copies, merges, clears and stores the record of one visitor. Copy and read both begin with a
// reset, so whatever they do not fill, such as the links into the day's maps and the set of
// counted records, ends up in its constructed state. A merge resets nothing: it adds the sums,
// keeps the later times and takes descriptive fields from the source. The writer and the reader
// must handle the same fields in the same order.
CClientHostStatData::CClientHostStatData(const CClientHostStatData& other) : CClientHostStatData()
{
    *this = other;
}

CClientHostStatData& CClientHostStatData::operator=(const CClientHostStatData& other)
{
    // Needed because the reset below would wipe the source when both are the same record.
    if (this == &other) return *this;
    mfn_v_Reset();
    CWebBaseStatData::operator=(other);
    hostText = other.hostText;
    visitStart = other.visitStart;
    lastAccess = other.lastAccess;
    stayLength = other.stayLength;
    robotIndex = other.robotIndex;
    isRobot = other.isRobot;
    lastPageTime = other.lastPageTime;
    visitDepth = other.visitDepth;
    rangeData = other.rangeData;
    departmentRecord = other.departmentRecord;
    visitPages = other.visitPages;
    openVisitText = other.openVisitText;
    singleVisits = other.singleVisits;
    multiVisits = other.multiVisits;
    return *this;
}

CClientHostStatData& CClientHostStatData::operator+=(const CClientHostStatData& other)
{
    CWebBaseStatData::operator+=(other);
    stayLength += other.stayLength;
    singleVisits += other.singleVisits;
    multiVisits += other.multiVisits;
    visitStart = std::max(visitStart, other.visitStart);
    lastAccess = std::max(lastAccess, other.lastAccess);
    lastPageTime = std::max(lastPageTime, other.lastPageTime);
    if (this != &other) hostText = other.hostText;
    // Taken over even when the source has no robot: a source value of -1 replaces a 5 held here.
    robotIndex = other.robotIndex;
    isRobot = other.isRobot;
    rangeData = other.rangeData;
    visitDepth = other.visitDepth;
    departmentRecord = other.departmentRecord;
    return *this;
}

void CClientHostStatData::mfn_v_Reset()
{
    mfn_v_ResetBase();
    hostText.Empty();
    // Releases the table as well as the keys, unlike emptying the set between visits.
    countedSet.RemoveAll();
    visitStart = 0;
    lastAccess = 0;
    stayLength = 0;
    robotIndex = -1;
    isRobot = 0;
    lastPageTime = 0;
    pathNode = nullptr;
    visitDepth = 0;
    currentPage = nullptr;
    visitReferrer = nullptr;
    rangeData = nullptr;
    departmentRecord = nullptr;
    visitPhrase = nullptr;
    addressRecord = nullptr;
    visitPages.clear();
    openVisitText.Empty();
    singleVisits = 0;
    multiVisits = 0;
}

CKArchive& operator<<(CKArchive& ar, const CClientHostStatData& data)
{
    ar << static_cast<const CWebBaseStatData&>(data);
    ar.WriteString(data.hostText);
    ar.mfn_v_WriteInt64(data.stayLength);
    fn_v_WriteTime32(ar, data.visitStart);
    fn_v_WriteTime32(ar, data.lastAccess);
    // Written as a byte of its own because it decides whether page list and referrer text follow;
    // the reader relies on that byte, not on saveFlag.
    const bool open = data.mfn_b_IsVisitOpen();
    ar << open;
    if (open) {
        ar << static_cast<int32_t>(data.visitPages.size());
        for (const CFixedStrMapKeyString& page : data.visitPages) ar.WriteString(page);
        ar.WriteString(data.openVisitText);
    }
    ar << data.robotIndex;
    ar.Write(&data.isRobot, 1);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CClientHostStatData& data)
{
    data.mfn_v_Reset();
    ar >> static_cast<CWebBaseStatData&>(data);
    ar.ReadString(data.hostText);
    ar.mfn_v_ReadInt64(data.stayLength);
    data.visitStart = fn_i64_ReadTime32(ar);
    data.lastAccess = fn_i64_ReadTime32(ar);
    bool open = false;
    ar >> open;
    if (open) {
        int32_t n = 0;
        ar >> n;
        // Must come before the resize, so that a damaged count throws instead of driving a huge
        // allocation.
        fn_v_CheckStoredCount(ar, n, 4, "visit page");
        data.visitPages.resize(static_cast<size_t>(n));
        for (CFixedStrMapKeyString& page : data.visitPages) ar.ReadString(page);
        ar.ReadString(data.openVisitText);
    }
    ar >> data.robotIndex;
    ar.Read(&data.isRobot, 1);
    return ar;
}
