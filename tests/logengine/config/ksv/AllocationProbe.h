// Copyright (c) Kurmo Rivex developers.
//
// Test helper: the test program's global operator new records the largest
// single request made while a probe is alive.
#pragma once

#include <cstddef>

class CAllocationProbe {
public:
    CAllocationProbe();
    ~CAllocationProbe();
    CAllocationProbe(const CAllocationProbe&) = delete;
    CAllocationProbe& operator=(const CAllocationProbe&) = delete;

    // The largest request in bytes since the probe was made.
    static size_t mfn_n_GetLargest();
};
