// Copyright (c) Kurmo Rivex developers.
//
// The statistics maps of the store by value type, and the archive forms of
// whole maps and vectors. Keys, bucket tables and node blocks live in the
// string arena; a node is 32 bytes of link, hash and key plus the value.
// Merge, Copy and RemoveAll are the map template's, with each record's own
// merge, copy and destructor; the save-flag walks are in StatMapWalk.h.
//
// String maps are stored as a keyed list (StatListArchive.h, rule eMap): only
// entries whose save bit is set and whose hits are positive are written, the
// empty key among them; the unique-visitor map is written whole; IP-class
// maps are keyed by int32, where key 0 with hits is an ordinary entry.
//
// Thread-safety: none; the arena is global and unlocked.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "foundation/KArchive.h"
#include "foundation/KContainers.h"
#include "foundation/KFixedStringMap.h"
#include "statdb/ClientHostStatData.h"
#include "statdb/FileItemData.h"
#include "statdb/NestedStatData.h"
#include "statdb/ReferrerSiteStatData.h"
#include "statdb/ReferrerStatData.h"
#include "statdb/ReferrerURLStatData.h"
#include "statdb/StatArchive.h"
#include "statdb/StatListArchive.h"
#include "statdb/StatMapWalk.h"
#include "statdb/UserStatData.h"
#include "statdb/WebBaseStatData.h"

// clang-format off
using CWebBaseStatMap           = kfixed_stringmap<CWebBaseStatData>;
using CReferrerStatMap          = kfixed_stringmap<CReferrerStatData>;
using CReferrerURLStatMap       = kfixed_stringmap<CReferrerURLStatData>;
using CReferrerSiteStatMap      = kfixed_stringmap<CReferrerSiteStatData>;
using CUserStatMap              = kfixed_stringmap<CUserStatData>;
using CClientHostStatMap        = kfixed_stringmap<CClientHostStatData>;
using CWebFileStatMap           = kfixed_stringmap<CWebFileStatData>;
using CErrorStatMap             = kfixed_stringmap<CErrorStatData>;
using CFileReferrerStatMap      = kfixed_stringmap<CFileReferrerStataData>;
using CSplittedParameterStatMap = kfixed_stringmap<CSplittedParameterStatData>;
using CTrackedFilesStatMap      = kfixed_stringmap<CTrackedFilesStatData>;
using CRegionStatMap            = CRegionMap::map_type;
using CUniqueVisitorMap         = kfixed_stringmap<int32_t>;  // visitor key -> value
using CIPClassMap               = CPtrMap<uint32_t, uint32_t, CReferrerStatData>;  // masked IPv4 address
using CVisitLengthMap           = CPtrMap<uint32_t, uint32_t, uint32_t>;           // minutes -> visits
// clang-format on

// True when the archive has an open file to read or write.
bool fn_b_ArchiveHasFile(const CKArchive& ar);

// Writes every entry whose save bit is set and whose hits are above 0 (key,
// value form), then the end entry: the empty key and a freshly constructed
// record's form. False, writing nothing, when no file is attached.
template <class T>
bool fn_b_WriteStatMap(CKArchive& ar, const kfixed_stringmap<T>& map) {
    if (!fn_b_ArchiveHasFile(ar)) return false;
    fn_v_WriteStatList(ar, map, EStatListRule::eMap);
    return true;
}

// Empties map, then reads entries up to the first one whose key is empty and
// whose hits are exactly 0; a key met twice keeps the later record. False,
// with map unchanged, when no file is attached. Throws CKException on a
// short read or damage; the entries read so far stay in map.
template <class T>
bool fn_b_ReadStatMap(CKArchive& ar, kfixed_stringmap<T>& map) {
    if (!fn_b_ArchiveHasFile(ar)) return false;
    map.RemoveAll();
    fn_v_ReadStatList(ar, map, EStatListRule::eMap);
    return true;
}

// The unique-visitor map, whole: int32 count, then every entry (str key,
// int32 value) in iteration order. The reader checks the count against the
// bytes left before it empties the map, then reads that many pairs, each
// value straight into map[key]. False when no file is attached; throws
// CKException on a short read or a count the file cannot hold.
bool fn_b_WriteCountMap(CKArchive& ar, const CUniqueVisitorMap& map);
bool fn_b_ReadCountMap(CKArchive& ar, CUniqueVisitorMap& map);

// IP-class map: every entry whose save bit is set and whose hits are above
// 0 as int32 key and form 2, then int32 0 and 48 zero bytes. The reader
// empties the map and reads up to key 0 with hits exactly 0. Throws
// CKException on a short read.
CKArchive& operator<<(CKArchive& ar, const CIPClassMap& map);
CKArchive& operator>>(CKArchive& ar, CIPClassMap& map);

// A vector of records: int32 count, then every element in its form (int64
// elements as 8 bytes). The reader checks count * minBytesEach against the
// bytes left, then resizes the vector to count and reads every element.
// Throws CKException on a short read or a count the file cannot hold.
template <class T>
void fn_v_WriteStatVector(CKArchive& ar, const kvector<T>& records) {
    ar << static_cast<int32_t>(records.size());
    for (const T& record : records) {
        if constexpr (std::is_same_v<T, int64_t>)
            ar.mfn_v_WriteInt64(record);
        else
            ar << record;
    }
}

template <class T>
void fn_v_ReadStatVector(CKArchive& ar, kvector<T>& records, int64_t minBytesEach) {
    int32_t count = 0;
    ar >> count;
    fn_v_CheckStoredCount(ar, count, minBytesEach, "vector element");
    records.clear();
    records.resize(static_cast<size_t>(count));
    for (T& record : records) {
        if constexpr (std::is_same_v<T, int64_t>)
            ar.mfn_v_ReadInt64(record);
        else
            ar >> record;
    }
}
