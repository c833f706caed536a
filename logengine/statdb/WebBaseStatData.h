// Copyright (c) Kurmo Rivex developers.
//
// CWebBaseStatData: the base of every statistics record, four 64-bit
// counters and a save-flag word, with its merge and its counters form in the
// statistics files. Records live by value in the nodes of the statistics
// maps (arena memory): constructors never allocate, and a record is always
// destroyed as its own class (three virtual operations, no virtual
// destructor).
//
// Thread-safety: none; records belong to the thread that runs an analysis or
// loads a report period.
#pragma once

#include <cstdint>

#include "config/ReportCatalogue.h"

class CKArchive;

// Bits of saveFlag.
// clang-format off
constexpr uint32_t kSaveFlagSave      = 1;   // written when its map is saved
constexpr uint32_t kSaveFlagVisitOpen = 2;   // client host: a visit is open
constexpr uint32_t kSaveFlagContinued = 4;   // client host: its open visit comes from an earlier run
constexpr uint32_t kSaveFlagRobot     = 8;   // user agent: a robot (index in bits 16-31)
constexpr uint32_t kSaveFlagNoRobot   = 16;  // user agent: classified, no robot
constexpr uint32_t kSaveFlagTitle     = 32;  // page: among the rows its reports show, its title looked up
// clang-format on

class CWebBaseStatData {
public:
    CWebBaseStatData() noexcept = default;
    CWebBaseStatData(const CWebBaseStatData&) = default;
    CWebBaseStatData& operator=(const CWebBaseStatData&) = default;

    // Slot 0: clears saveFlag (and, in derived classes, the flags of nested
    // records).
    virtual void ResetSaveFlag();
    // Slot 1: raises the flag from nested records; nothing here.
    virtual void CollectSaveFlag();
    // Slot 2: saveFlag |= bits. No class overrides it.
    virtual void SetSaveFlag(int32_t bits);

    // Counters added, saveFlag ORed.
    CWebBaseStatData& operator+=(const CWebBaseStatData& other);

    int64_t mfn_i64_Hits() const { return counters[SORTFIELD_HITS]; }
    // A counter is not 0. Derived classes hide it to add their own figures
    // (the end of a visit may land on an entry without hits that day).
    bool mfn_b_HasFigures() const { return counters[0] || counters[1] || counters[2] || counters[3]; }
    bool mfn_b_IsSaveFlagged() const { return (saveFlag & kSaveFlagSave) != 0; }
    // Counters and saveFlag 0.
    void mfn_v_ResetBase();

    // Indexed by ERptSortFieldType: hits, visits, bandwidth, pageviews.
    int64_t counters[4] = {0, 0, 0, 0};
    uint32_t saveFlag = 0;
};

// The counters form, 32 bytes: hits, visits, pageviews, bandwidth (pageviews
// before bandwidth). saveFlag is not stored; the reader leaves it 0. A short
// read throws CKException.
CKArchive& operator<<(CKArchive& ar, const CWebBaseStatData& data);
CKArchive& operator>>(CKArchive& ar, CWebBaseStatData& data);
