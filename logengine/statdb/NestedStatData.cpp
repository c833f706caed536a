// Copyright (c) Kurmo Rivex developers.
#include "statdb/NestedStatData.h"

#include "foundation/KArchive.h"
#include "statdb/StatListArchive.h"
#include "statdb/StatMapWalk.h"

namespace {

// The save-flag walks over one nested map of a parent record.
template <class Map>
void fn_v_ResetWithChildren(CWebBaseStatData& parent, Map& children)
{
    // The whole flag goes, not single bits, so a later collect starts from what is flagged after
    // this.
    parent.saveFlag = 0;
    fn_v_ResetSaveFlags(children);
}

template <class Map>
void fn_v_CollectFromChildren(CWebBaseStatData& parent, Map& children)
{
    // The children collect first because they may own maps themselves: their flags are final only
    // after this call. The result is then ORed onto the parent's own bits, so a parent at 1 with a
    // child at 2 ends at 3, and a parent with no children keeps its flag.
    fn_v_CollectSaveFlags(children);
    parent.saveFlag |= fn_dw_OrSaveFlags(children);
}

// Counters form followed by one nested list.
template <class Map>
void fn_v_WriteWithChildren(CKArchive& ar, const CWebBaseStatData& parent, const Map& children)
{
    // parent is a plain CWebBaseStatData here, so this picks the counters operator. With the
    // derived type it would pick that record's own operator, which calls this function again
    // without end.
    ar << parent;
    fn_v_WriteStatList(ar, children, EStatListRule::eNested);
}

// Takes the parts in the order fn_v_WriteWithChildren wrote them. It does not empty the map, so
// the calling operators reset the record beforehand.
template <class Map>
void fn_v_ReadWithChildren(CKArchive& ar, CWebBaseStatData& parent, Map& children)
{
    ar >> parent;
    fn_v_ReadStatList(ar, children, EStatListRule::eNested);
}

}  // namespace

// ---- CFileReferrerStataData -------------------------------------------------

CFileReferrerStataData::CFileReferrerStataData(const CFileReferrerStataData& other) : CWebBaseStatData(other)
{
    // The base constructor copies only the base part; the map starts empty and is filled here.
    referrers.Copy(other.referrers);
}

CFileReferrerStataData& CFileReferrerStataData::operator=(const CFileReferrerStataData& other)
{
    // Stops self-assignment, so Copy does not get the same map as source and target.
    if (this == &other) return *this;
    CWebBaseStatData::operator=(other);
    referrers.Copy(other.referrers);
    return *this;
}

void CFileReferrerStataData::ResetSaveFlag() { fn_v_ResetWithChildren(*this, referrers); }

// Own bits stay, so a file flagged for itself is kept even when none of its referrers is.
void CFileReferrerStataData::CollectSaveFlag() { fn_v_CollectFromChildren(*this, referrers); }

CFileReferrerStataData& CFileReferrerStataData::operator+=(const CFileReferrerStataData& other)
{
    CWebBaseStatData::operator+=(other);
    referrers.Merge(other.referrers);
    return *this;
}

void CFileReferrerStataData::mfn_v_Reset()
{
    mfn_v_ResetBase();
    referrers.RemoveAll();
}

CKArchive& operator<<(CKArchive& ar, const CFileReferrerStataData& data)
{
    fn_v_WriteWithChildren(ar, data, data.referrers);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CFileReferrerStataData& data)
{
    // A record may be used again, and its old referrers must not mix with those read. If the read
    // throws, the record is left partly filled, not as it was before.
    data.mfn_v_Reset();
    fn_v_ReadWithChildren(ar, data, data.referrers);
    return ar;
}

// ---- CSplittedParameterStatData ---------------------------------------------

CSplittedParameterStatData::CSplittedParameterStatData(const CSplittedParameterStatData& other)
    : CWebBaseStatData(other)
{
    values.Copy(other.values);
}

CSplittedParameterStatData& CSplittedParameterStatData::operator=(const CSplittedParameterStatData& other)
{
    if (this == &other) return *this;
    CWebBaseStatData::operator=(other);
    values.Copy(other.values);
    return *this;
}

void CSplittedParameterStatData::ResetSaveFlag() { fn_v_ResetWithChildren(*this, values); }

void CSplittedParameterStatData::CollectSaveFlag()
{
    // Unlike the other parents, a parameter does not count its own flag: at 1 with every value at
    // 0 it ends at 0, and with one value at 2 it ends at 2. Without this line a parameter could
    // stay flagged with no flagged value under it.
    saveFlag = 0;
    fn_v_CollectFromChildren(*this, values);
}

CSplittedParameterStatData& CSplittedParameterStatData::operator+=(const CSplittedParameterStatData& other)
{
    CWebBaseStatData::operator+=(other);
    values.Merge(other.values);
    return *this;
}

// ResetBase covers only the base part, so the values are removed separately.
void CSplittedParameterStatData::mfn_v_Reset()
{
    mfn_v_ResetBase();
    values.RemoveAll();
}

CKArchive& operator<<(CKArchive& ar, const CSplittedParameterStatData& data)
{
    fn_v_WriteWithChildren(ar, data, data.values);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CSplittedParameterStatData& data)
{
    data.mfn_v_Reset();
    fn_v_ReadWithChildren(ar, data, data.values);
    return ar;
}

// ---- CErrorStatData ---------------------------------------------------------

CErrorStatData::CErrorStatData(const CErrorStatData& other) : CWebBaseStatData(other) { urls.Copy(other.urls); }

CErrorStatData& CErrorStatData::operator=(const CErrorStatData& other)
{
    if (this == &other) return *this;
    CWebBaseStatData::operator=(other);
    urls.Copy(other.urls);
    return *this;
}

void CErrorStatData::ResetSaveFlag() { fn_v_ResetWithChildren(*this, urls); }

// Works through two levels: each URL first takes up the flags of its referrers, then the status
// takes up those of the URLs. One flagged referrer is thus enough to flag its URL and the status
// above it.
void CErrorStatData::CollectSaveFlag() { fn_v_CollectFromChildren(*this, urls); }

CErrorStatData& CErrorStatData::operator+=(const CErrorStatData& other)
{
    CWebBaseStatData::operator+=(other);
    // Both sides may hold the same URL, whose records then have to be joined with their referrers,
    // not just their counters.
    urls.Merge(other.urls);
    return *this;
}

void CErrorStatData::mfn_v_Reset()
{
    mfn_v_ResetBase();
    urls.RemoveAll();
}

CKArchive& operator<<(CKArchive& ar, const CErrorStatData& data)
{
    fn_v_WriteWithChildren(ar, data, data.urls);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CErrorStatData& data)
{
    data.mfn_v_Reset();
    // Each URL in the list is a record with a referrer list of its own, so this read goes down two
    // levels.
    fn_v_ReadWithChildren(ar, data, data.urls);
    return ar;
}

// ---- CTrackedFilesStatData --------------------------------------------------

CTrackedFilesStatData::CTrackedFilesStatData(const CTrackedFilesStatData& other) : CWebBaseStatData(other)
{
    // The four maps are named one by one in each method of this class and in both archive
    // operators. A fifth map has to be added to all of them, or it is lost on copying, merging or
    // saving.
    referrers.Copy(other.referrers);
    visitReferrers.Copy(other.visitReferrers);
    queries.Copy(other.queries);
    parameters.Copy(other.parameters);
}

CTrackedFilesStatData& CTrackedFilesStatData::operator=(const CTrackedFilesStatData& other)
{
    if (this == &other) return *this;
    CWebBaseStatData::operator=(other);
    referrers.Copy(other.referrers);
    visitReferrers.Copy(other.visitReferrers);
    queries.Copy(other.queries);
    parameters.Copy(other.parameters);
    return *this;
}

void CTrackedFilesStatData::ResetSaveFlag()
{
    // This call clears the record's own flag along with the referrers' flags, so the other three
    // maps need only the plain walk.
    fn_v_ResetWithChildren(*this, referrers);
    fn_v_ResetSaveFlags(visitReferrers);
    fn_v_ResetSaveFlags(queries);
    fn_v_ResetSaveFlags(parameters);
}

void CTrackedFilesStatData::CollectSaveFlag()
{
    // The helper only adds bits, so the four calls build up one flag: 1 from the queries and 2
    // from the parameters give 3. If it cleared the flag first, only the last map would count.
    fn_v_CollectFromChildren(*this, referrers);
    fn_v_CollectFromChildren(*this, visitReferrers);
    fn_v_CollectFromChildren(*this, queries);
    // Each parameter rebuilds its flag from its values here, so a parameter with no flagged value
    // adds nothing.
    fn_v_CollectFromChildren(*this, parameters);
}

CTrackedFilesStatData& CTrackedFilesStatData::operator+=(const CTrackedFilesStatData& other)
{
    CWebBaseStatData::operator+=(other);
    referrers.Merge(other.referrers);
    visitReferrers.Merge(other.visitReferrers);
    queries.Merge(other.queries);
    parameters.Merge(other.parameters);
    return *this;
}

void CTrackedFilesStatData::mfn_v_Reset()
{
    mfn_v_ResetBase();
    referrers.RemoveAll();
    visitReferrers.RemoveAll();
    queries.RemoveAll();
    parameters.RemoveAll();
}

CKArchive& operator<<(CKArchive& ar, const CTrackedFilesStatData& data)
{
    // Writes the counters and the first list. The other lists are written directly, since a second
    // call of the helper would store the counters again.
    fn_v_WriteWithChildren(ar, data, data.referrers);
    fn_v_WriteStatList(ar, data.visitReferrers, EStatListRule::eNested);
    fn_v_WriteStatList(ar, data.queries, EStatListRule::eNested);
    fn_v_WriteStatList(ar, data.parameters, EStatListRule::eNested);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CTrackedFilesStatData& data)
{
    data.mfn_v_Reset();
    // The four lists must be read in the order they were written; moving one means changing both
    // operators and makes files already stored unreadable.
    fn_v_ReadWithChildren(ar, data, data.referrers);
    fn_v_ReadStatList(ar, data.visitReferrers, EStatListRule::eNested);
    fn_v_ReadStatList(ar, data.queries, EStatListRule::eNested);
    fn_v_ReadStatList(ar, data.parameters, EStatListRule::eNested);
    return ar;
}
