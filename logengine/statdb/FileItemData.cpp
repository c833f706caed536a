// Copyright (c) Kurmo Rivex developers.
#include "statdb/FileItemData.h"

#include "foundation/KArchive.h"
#include "statdb/StatListArchive.h"
#include "statdb/StatMapWalk.h"

namespace {

// Phrases of a page are stored with their hits alone.
struct CPhraseHitsForm {
    // Of a phrase's counters only the hits reach the file, so the others come back as the reset
    // leaves them.
    void Write(CKArchive& ar, const CWebBaseStatData& value) const { ar.mfn_v_WriteInt64(value.mfn_i64_Hits()); }
    void Read(CKArchive& ar, CWebBaseStatData& value) const
    {
        // Only one counter is read below, so the rest must be cleared first or they would keep
        // values from before the read.
        value.mfn_v_ResetBase();
        ar.mfn_v_ReadInt64(value.counters[SORTFIELD_HITS]);
    }
};

// The file figures of other added into target (a whole record or its
// per-day form); the file type and attack index are other's.
template <class T>
void fn_v_AddFileFigures(T& target, const CBaseWebFileStatData& other)
{
    target.entries += other.entries;
    target.exits += other.exits;
    target.bounces += other.bounces;
    target.pageStay += other.pageStay;
    target.timeTaken += other.timeTaken;
    // These two are overwritten, not added, so the order of merging matters: a target with
    // fileType 0 and attackIndex 3 that takes in a freshly reset record ends with -2 and -1.
    target.fileType = other.fileType;
    target.attackIndex = other.attackIndex;
}

}  // namespace

// ---- CBaseWebFileStatData ---------------------------------------------------

CBaseWebFileStatData& CBaseWebFileStatData::operator+=(const CBaseWebFileStatData& other)
{
    CWebBaseStatData::operator+=(other);
    fn_v_AddFileFigures(*this, other);
    return *this;
}

void CBaseWebFileStatData::mfn_v_ResetFile()
{
    mfn_v_ResetBase();
    entries = 0;
    exits = 0;
    bounces = 0;
    fileType = kFileTypeUnclassified;
    pageStay = 0;
    timeTaken = 0;
    attackIndex = -1;
}

CKArchive& operator<<(CKArchive& ar, const CBaseWebFileStatData& data)
{
    ar << static_cast<const CWebBaseStatData&>(data);
    // The order here is the stored form, with fileType before the two int64 sums, and the reader
    // below must follow it step by step.
    ar << data.entries << data.exits << data.bounces << data.fileType;
    ar.mfn_v_WriteInt64(data.pageStay);
    ar.mfn_v_WriteInt64(data.timeTaken);
    return ar << data.attackIndex;
}

CKArchive& operator>>(CKArchive& ar, CBaseWebFileStatData& data)
{
    data.mfn_v_ResetFile();
    ar >> static_cast<CWebBaseStatData&>(data);
    ar >> data.entries >> data.exits >> data.bounces >> data.fileType;
    ar.mfn_v_ReadInt64(data.pageStay);
    ar.mfn_v_ReadInt64(data.timeTaken);
    return ar >> data.attackIndex;
}

// ---- CDayFileStatData -------------------------------------------------------

CDayFileStatData& CDayFileStatData::operator+=(const CBaseWebFileStatData& other)
{
    // This struct does not derive from CWebBaseStatData, so its counters and flag are merged by
    // hand; the file figures share the template with the whole record.
    for (int i = 0; i < 4; ++i) counters[i] += other.counters[i];
    saveFlag |= other.saveFlag;
    fn_v_AddFileFigures(*this, other);
    return *this;
}

CBaseWebFileStatData CDayFileStatData::mfn_x_Record() const
{
    // The archive writer goes through this copy, so a member left out here would be stored with
    // its default value.
    CBaseWebFileStatData record;
    for (int i = 0; i < 4; ++i) record.counters[i] = counters[i];
    record.saveFlag = saveFlag;
    record.entries = entries;
    record.exits = exits;
    record.bounces = bounces;
    record.fileType = fileType;
    record.attackIndex = attackIndex;
    record.pageStay = pageStay;
    record.timeTaken = timeTaken;
    return record;
}

CKArchive& operator<<(CKArchive& ar, const CDayFileStatData& data) { return ar << data.mfn_x_Record(); }

CKArchive& operator>>(CKArchive& ar, CDayFileStatData& data)
{
    CBaseWebFileStatData record;
    ar >> record;
    // The record is added, not assigned, so the old values must go first: a day holding 5 hits
    // that reads 5 would otherwise end with 10.
    data = CDayFileStatData();
    data += record;
    return ar;
}

// ---- CWebFileStatData -------------------------------------------------------

CWebFileStatData::CWebFileStatData(const CWebFileStatData& other)
    : CBaseWebFileStatData(other), fileFlags(other.fileFlags), phraseHits(other.phraseHits)
{
    phrases.Copy(other.phrases);
}

CWebFileStatData& CWebFileStatData::operator=(const CWebFileStatData& other)
{
    // Without this test a self-assignment would empty its own phrases in the reset before copying
    // them.
    if (this == &other) return *this;
    // Also drops the cache links, which none of the assignments below touch.
    mfn_v_Reset();
    CBaseWebFileStatData::operator=(other);
    fileFlags = other.fileFlags;
    phraseHits = other.phraseHits;
    phrases.Copy(other.phrases);
    return *this;
}

void CWebFileStatData::ResetSaveFlag()
{
    saveFlag = 0;
    fn_v_ResetSaveFlags(phrases);
}

CWebFileStatData& CWebFileStatData::operator+=(const CWebFileStatData& other)
{
    CBaseWebFileStatData::operator+=(other);
    // The total is added on its own and not recomputed from the merged phrases.
    phraseHits += other.phraseHits;
    fileFlags |= other.fileFlags;
    phrases.Merge(other.phrases);
    return *this;
}

void CWebFileStatData::mfn_v_Reset()
{
    // Covers the inherited members only; the phrases and the cache have to be cleared here.
    mfn_v_ResetFile();
    fileFlags = 0;
    phraseHits = 0;
    phrases.RemoveAll();
    aliasCut = 0;
    directoryRecord = nullptr;
    extensionRecord = nullptr;
    aliasRecord = nullptr;
}

CKArchive& operator<<(CKArchive& ar, const CWebFileStatData& data)
{
    ar << static_cast<const CBaseWebFileStatData&>(data);
    ar << data.fileFlags << data.phraseHits;
    fn_v_WriteStatList(ar, data.phrases, EStatListRule::eNested, CPhraseHitsForm());
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CWebFileStatData& data)
{
    // The base reader resets just its own part, so phrases and cache links of an earlier use are
    // dropped here, before the new phrases are read in.
    data.mfn_v_Reset();
    ar >> static_cast<CBaseWebFileStatData&>(data);
    ar >> data.fileFlags >> data.phraseHits;
    fn_v_ReadStatList(ar, data.phrases, EStatListRule::eNested, CPhraseHitsForm());
    return ar;
}
