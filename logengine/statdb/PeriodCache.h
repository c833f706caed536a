// Copyright (c) Kurmo Rivex developers.
//
// The merged-period cache ("merged.dat" in a profile's database folder): a
// report period's CWebReportData as it stood after merging every day file
// but the newest one of that time, so that a later load of the same period
// reads it and merges only the days from that one on. The file starts with the key it
// was built from (format version, period kind and start, the first day not
// covered, the vector sizes the profile and options give the period object,
// and every covered day file with its size and modification time); the
// caller checks the stored key against the folder, and the body is read
// only under the key the caller accepted.
//
// Every map is stored with its table size and its entries in reverse
// iteration order, so that reading it back by insertion rebuilds the same
// chains: iteration order, and with it the order of ties in the reports,
// stays what the merge left. Values are stored whole (every member the
// merge sets, save flags included). All numbers are little-endian.
//
// Thread-safety: none; maps are read into the calling thread's arena.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"

class CExDayStatData;
class CWebReportData;

constexpr const char* kPeriodCacheFileName = "merged.dat";

// One covered day file.
struct CPeriodCacheDay {
    int32_t dayIdx = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const CPeriodCacheDay&) const = default;
};

// What a cache was built from; two keys are equal only when every field is.
struct CPeriodCacheKey {
    int32_t kind = 0;
    int64_t first = 0;          // the period's start time
    int32_t coverEndDay = 0;    // day index of the newest day (not covered)
    kvector<int32_t> shape;     // fn_x_GetPeriodShape of the initialised object
    kvector<CPeriodCacheDay> days;
    bool operator==(const CPeriodCacheKey&) const = default;
};

// Size and modification time of path. False when it cannot be stat'ed.
bool fn_b_StatPeriodCacheDay(const std::string& path, int32_t dayIdx, CPeriodCacheDay& day);

// The vector sizes mfn_v_Init gave data (file types, search engines,
// advertisings, hours, regions, visit depths, weekdays, the three series).
kvector<int32_t> fn_x_GetPeriodShape(const CWebReportData& data);

// Gives every top-level map of data (and the path root's children) the
// table size of a new map, so that a merge into it does not depend on what
// the object held before. REQUIRES: data is empty (just cleared).
void fn_v_ResetPeriodTables(CWebReportData& data);

// The table sizes of the maps of a day object: a cleared map keeps its
// size, so that an object that takes one day after another (an analysis')
// carries the sizes of the days before into the order of the next one.
kvector<uint32_t> fn_x_GetDayTableSizes(const CExDayStatData& day);
// Gives the empty maps of day those sizes. False, changing nothing, when a
// size is not one a map grows through; false also when sizes is of another
// length. REQUIRES: day is cleared.
bool fn_b_SetDayTableSizes(CExDayStatData& day, const kvector<uint32_t>& sizes);

// Writes key, data and day table sizes (the merge stores those of a new day
// object, as it loads every day into one) to path through a checked writer
// (CheckedFile.h). False, writing nothing, when data holds
// something the cache does not store (pending visitors, the tracked-file
// array, daily tables its own tables stand for); true when written. Throws
// CKFatalException naming path and the reason when a write fails.
bool fn_b_SavePeriodCache(const std::string& path, const CPeriodCacheKey& key, const CWebReportData& data,
                          const kvector<uint32_t>& dayTables);

// A cache file opened for reading: mapped, its check verified, its key
// read. The body is read only under a key the caller accepted.
class CPeriodCacheFile {
public:
    CPeriodCacheFile() = default;
    ~CPeriodCacheFile();
    CPeriodCacheFile(const CPeriodCacheFile&) = delete;
    CPeriodCacheFile& operator=(const CPeriodCacheFile&) = delete;

    // False when the file is missing or of another format version (out of
    // date). A file of this version that fails its check or is too short
    // for its key throws CKDamagedFileException.
    bool mfn_b_Open(const std::string& path);
    const CPeriodCacheKey& mfn_x_GetKey() const { return m_xKey; }
    // Reads data and the day object's table sizes. A body that does not
    // parse throws CKDamagedFileException; data then holds part of the cache
    // and must be cleared by the caller.
    // REQUIRES: mfn_b_Open succeeded; data is cleared and initialised for
    // the same profile.
    void mfn_v_Load(CWebReportData& data, kvector<uint32_t>& dayTables) const;

private:
    std::string m_sPath;
    const char* m_pData = nullptr;  // the mapped file
    size_t m_nSize = 0;
    size_t m_nBody = 0;  // where the body starts, after the key
    size_t m_nEnd = 0;   // the end of the data, before the check
    CPeriodCacheKey m_xKey;
};
