// Copyright (c) Kurmo Rivex developers.
#include "statdb/ReferrerStatData.h"

#include <new>
#include <string>
#include <string_view>

#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "statdb/StatArchive.h"
#include "statdb/StatListArchive.h"
#include "statdb/StatMapWalk.h"

// ---- CReferrerStatData ------------------------------------------------------

CReferrerStatData& CReferrerStatData::operator+=(const CReferrerStatData& other)
{
    CWebBaseStatData::operator+=(other);
    mfn_v_AddVisitFields(other);
    return *this;
}

// Adds just the three fields this class has beyond its base; operator+= calls it once the base
// counters are added.
void CReferrerStatData::mfn_v_AddVisitFields(const CReferrerStatData& other)
{
    singlePageVisits += other.singlePageVisits;
    multiPageVisits += other.multiPageVisits;
    stayLength += other.stayLength;
}

void CReferrerStatData::mfn_v_ResetReferrer()
{
    mfn_v_ResetBase();
    singlePageVisits = 0;
    multiPageVisits = 0;
    stayLength = 0;
}

CKArchive& operator<<(CKArchive& ar, const CReferrerStatData& data)
{
    ar << static_cast<const CWebBaseStatData&>(data);
    ar << data.singlePageVisits << data.multiPageVisits;
    ar.mfn_v_WriteInt64(data.stayLength);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CReferrerStatData& data)
{
    // Archives before 0x10101 hold no visit fields, so without this reset a reused record would
    // keep its old values.
    data.mfn_v_ResetReferrer();
    ar >> static_cast<CWebBaseStatData&>(data);
    // In an older archive the next bytes belong to whatever follows the record, so reading these
    // fields would shift everything after it.
    if (fn_b_ArchiveVersionAtLeast(0x10101)) {
        ar >> data.singlePageVisits >> data.multiPageVisits;
        ar.mfn_v_ReadInt64(data.stayLength);
    }
    return ar;
}

// ---- CSearchEngineStatData --------------------------------------------------

CSearchEngineStatData::CSearchEngineStatData(const CSearchEngineStatData& other) : CReferrerStatData(other)
{
    phrases.Copy(other.phrases);
}

CSearchEngineStatData& CSearchEngineStatData::operator=(const CSearchEngineStatData& other)
{
    // Needed because mfn_v_Reset empties phrases, which on self-assignment is also the source.
    if (this == &other) return *this;
    mfn_v_Reset();
    CReferrerStatData::operator=(other);
    phrases.Copy(other.phrases);
    return *this;
}

void CSearchEngineStatData::ResetSaveFlag()
{
    saveFlag = 0;
    fn_v_ResetSaveFlags(phrases);
}

// Bits already set stay set, so the record ends up flagged when it or at least one phrase is: own
// 0 with phrases 0 and 1 gives 1.
void CSearchEngineStatData::CollectSaveFlag() { saveFlag |= fn_dw_OrSaveFlags(phrases); }

CSearchEngineStatData& CSearchEngineStatData::operator+=(const CSearchEngineStatData& other)
{
    CReferrerStatData::operator+=(other);
    phrases.Merge(other.phrases);
    return *this;
}

void CSearchEngineStatData::mfn_v_Reset()
{
    mfn_v_ResetReferrer();
    phrases.RemoveAll();
}

CKArchive& operator<<(CKArchive& ar, const CSearchEngineStatData& data)
{
    ar << static_cast<const CReferrerStatData&>(data);
    // The reader passes the same eNested rule; the two must stay equal or the list is misread.
    fn_v_WriteStatList(ar, data.phrases, EStatListRule::eNested);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CSearchEngineStatData& data)
{
    // Empties phrases too, so reading replaces the old list instead of adding to it.
    data.mfn_v_Reset();
    ar >> static_cast<CReferrerStatData&>(data);
    fn_v_ReadStatList(ar, data.phrases, EStatListRule::eNested);
    return ar;
}

// ---- CRegionMap -------------------------------------------------------------

CRegionMap::CRegionMap() noexcept
{
    // The map is built by hand in raw member bytes, so a change in its size or alignment must stop
    // the build here, before placement new could overrun m_storage.
    static_assert(sizeof(map_type) == sizeof(m_storage) && alignof(map_type) <= 8,
                  "the map's size does not depend on its value type");
    ::new (static_cast<void*>(m_storage)) map_type();
}

// An object made by placement new is not destroyed with its bytes, so its destructor is run
// explicitly; the storage itself belongs to this object.
CRegionMap::~CRegionMap() { std::destroy_at(mfn_p_Map()); }

// Delegating first makes the map exist before Copy uses it, and means the destructor still runs if
// Copy throws.
CRegionMap::CRegionMap(const CRegionMap& other) : CRegionMap() { mfn_p_Map()->Copy(*other); }

CRegionMap& CRegionMap::operator=(const CRegionMap& other)
{
    mfn_p_Map()->Copy(*other);  // Copy ignores self-assignment
    return *this;
}

// std::launder is required to reach the map object through a pointer to the byte array it was
// built in.
CRegionMap::map_type* CRegionMap::mfn_p_Map() { return std::launder(reinterpret_cast<map_type*>(m_storage)); }

const CRegionMap::map_type* CRegionMap::mfn_p_Map() const
{
    return std::launder(reinterpret_cast<const map_type*>(m_storage));
}

// ---- CRegionData ------------------------------------------------------------

CRegionData& CRegionData::operator=(const CRegionData& other)
{
    if (this == &other) return *this;
    mfn_v_Reset();
    CReferrerStatData::operator=(other);
    subRegions = other.subRegions;
    return *this;
}

void CRegionData::ResetSaveFlag()
{
    saveFlag = 0;
    fn_v_ResetSaveFlags(*subRegions);
}

// The order matters: the sub-regions gather their own flags first, then the OR lifts the result
// into this one, so a flag set deep in the tree can reach the top.
void CRegionData::CollectSaveFlag()
{
    fn_v_CollectSaveFlags(*subRegions);
    saveFlag |= fn_dw_OrSaveFlags(*subRegions);
}

CRegionData& CRegionData::operator+=(const CRegionData& other)
{
    CReferrerStatData::operator+=(other);
    subRegions->Merge(*other.subRegions);
    return *this;
}

void CRegionData::mfn_v_Reset()
{
    mfn_v_ResetReferrer();
    subRegions->RemoveAll();
}

CKArchive& operator<<(CKArchive& ar, const CRegionData& data)
{
    ar << static_cast<const CReferrerStatData&>(data);
    // An unflagged region drops its whole subtree, even flagged sub-regions, so CollectSaveFlag
    // has to run before writing.
    if (data.mfn_b_IsSaveFlagged()) {
        for (POSITION pos = data.subRegions->GetStartPosition(); pos;) {
            const CRegionMap::map_type::CAssoc* node = nullptr;
            data.subRegions->GetNextAssoc(pos, node);
            // Each sub-region is announced by true, and its own record ends with false. A flagged
            // region with leaves A and B gives: record, true, A, record, false, true, B, record,
            // false, false.
            ar << true;
            ar.WriteString(node->key);
            ar << node->value;
        }
    }
    // Written for unflagged regions as well, because the reader's loop stops on it.
    ar << false;
    return ar;
}

namespace {

void fn_v_ReadRegionTree(CKArchive& ar, CRegionData& region, int depth)
{
    region.mfn_v_Reset();
    ar >> static_cast<CReferrerStatData&>(region);
    std::string key;
    for (;;) {
        bool more = false;
        ar >> more;
        if (!more) return;
        // The root is depth 0, so a region at depth kMaxRegionDepth may exist but may not announce
        // a sub-region. This bounds the recursion, and with it the stack, whatever the file
        // contains.
        if (depth >= kMaxRegionDepth)
            fn_v_ThrowDamagedFile(ar, fn_s_Format("region tree deeper than %d levels", kMaxRegionDepth));
        if (!ar.ReadString(key)) return;
        // The recursive call resets the entry first, so if a key occurs twice at one level the
        // later record replaces the earlier one. Each level has its own key string, so deeper
        // reads don't disturb it.
        fn_v_ReadRegionTree(ar, (*region.subRegions)[std::string_view(key)], depth + 1);
    }
}

}  // namespace

CKArchive& operator>>(CKArchive& ar, CRegionData& data)
{
    fn_v_ReadRegionTree(ar, data, 0);
    return ar;
}
