// Copyright (c) Kurmo Rivex developers.
//
// Stable integer ids of configuration objects (projects, profiles, schedule
// items, option-list entries) and the one process-wide id generator, which
// the main configuration file stores as "idcount". Id 0 means "no id yet".
//
// Not thread-safe: ids are drawn on the main thread only.
#pragma once

#include <cstdint>

class CConfigNode;

class CIDObj {
public:
    CIDObj() = default;
    CIDObj(const CIDObj&) = default;
    CIDObj& operator=(const CIDObj&) = default;
    virtual ~CIDObj();

    // The highest id this object holds (its own for a plain object).
    virtual int32_t mfn_i_GetMaxID() const { return m_iID; }
    // Draws the next id of the generator when the id is 0.
    virtual void mfn_v_AssignID();

    // Writes "id" unquoted. Throws CKException when the write fails.
    bool mfn_b_Save(CConfigNode* node) const;

    int32_t m_iID = 0;
};

class CSysIDGenerator {
public:
    // The counter, then adds 1. Never hands out 0: 0 means "no id".
    int32_t mfn_i_NewID();
    // Reads "idcount" into the counter; false (error line, counter kept)
    // when the key is missing.
    bool mfn_b_Load(CConfigNode* node);
    // Writes "idcount". Throws CKException when the write fails.
    bool mfn_b_Save(CConfigNode* node) const;

    int32_t mfn_i_GetCounter() const { return m_iCounter; }
    void mfn_v_SetCounter(int32_t counter) { m_iCounter = counter; }

private:
    int32_t m_iCounter = 0;
};

// The process's generator.
CSysIDGenerator& fn_x_GetSysIDGenerator();
