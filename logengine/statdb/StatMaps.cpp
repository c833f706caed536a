// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatMaps.h"

#include <string>

#include "foundation/KFile.h"

// Node sizes: 56 bytes of link, hash, short key text and key (32 for
// integer keys), then the value. Memory use is measured in arena bytes, so
// these are part of the store's behaviour.
// clang-format off
static_assert(sizeof(CWebBaseStatMap::CAssoc)           == 104);
static_assert(sizeof(CReferrerStatMap::CAssoc)          == 120);
static_assert(sizeof(CReferrerURLStatMap::CAssoc)       == 152);
static_assert(sizeof(CReferrerSiteStatMap::CAssoc)      == 136);
static_assert(sizeof(CUserStatMap::CAssoc)              == 120);
static_assert(sizeof(CWebFileStatMap::CAssoc)           == 224);
static_assert(sizeof(CErrorStatMap::CAssoc)             == 144);
static_assert(sizeof(CFileReferrerStatMap::CAssoc)      == 144);
static_assert(sizeof(CSplittedParameterStatMap::CAssoc) == 144);
static_assert(sizeof(CTrackedFilesStatMap::CAssoc)      == 264);
static_assert(sizeof(CRegionStatMap::CAssoc)            == 160);
static_assert(sizeof(CUniqueVisitorMap::CAssoc)         == 64);
static_assert(sizeof(CIPClassMap::CAssoc)               == 80);
static_assert(sizeof(CVisitLengthMap::CAssoc)           == 24);
// The client host's page list is a 24-byte std::vector: 296 bytes a node.
static_assert(sizeof(CClientHostStatMap::CAssoc)        == 296);
// clang-format on

bool fn_b_ArchiveHasFile(const CKArchive& ar) { return ar.m_pFile != nullptr && ar.m_pFile->m_pStream != nullptr; }

bool fn_b_WriteCountMap(CKArchive& ar, const CUniqueVisitorMap& map)
{
    if (!fn_b_ArchiveHasFile(ar)) return false;
    ar << static_cast<int32_t>(map.GetCount());
    for (POSITION pos = map.GetStartPosition(); pos;) {
        const CUniqueVisitorMap::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        ar.WriteString(node->key);
        ar << node->value;
    }
    return true;
}

bool fn_b_ReadCountMap(CKArchive& ar, CUniqueVisitorMap& map)
{
    if (!fn_b_ArchiveHasFile(ar)) return false;
    int32_t count = 0;
    ar >> count;
    fn_v_CheckStoredCount(ar, count, 8, "unique visitor");  // int32 length + int32 value at least
    map.RemoveAll();
    std::string key;
    for (int32_t i = 0; i < count; ++i) {
        ar.ReadString(key);
        ar >> map[std::string_view(key)];
    }
    return true;
}

CKArchive& operator<<(CKArchive& ar, const CIPClassMap& map)
{
    for (POSITION pos = map.GetStartPosition(); pos;) {
        const CIPClassMap::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        if (!node->value.mfn_b_IsSaveFlagged() || node->value.mfn_i64_Hits() <= 0) continue;
        ar << node->key << node->value;
    }
    return ar << uint32_t{0} << CReferrerStatData();
}

CKArchive& operator>>(CKArchive& ar, CIPClassMap& map)
{
    map.RemoveAll();
    if (!fn_b_ArchiveHasFile(ar)) return ar;
    for (;;) {
        uint32_t key = 0;
        CReferrerStatData value;
        ar >> key >> value;
        if (key == 0 && value.mfn_i64_Hits() == 0) return ar;
        map[key] = value;
    }
}
