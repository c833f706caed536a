// Copyright (c) Kurmo Rivex developers.
//
// Every form of the global operator new and delete is replaced and goes
// through malloc and free, so that allocation and release always pair up
// (also under the address sanitizer).
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Sends the replaced forms of operator new through one allocating function which, while a flag is
// set, raises a shared maximum to the size of any larger request. Constructing a CAllocationProbe
// zeroes the maximum and sets the flag, and destroying it clears the flag, after which the maximum
// can still be read. Both variables are global atomics, so requests from other threads count too
// and probes must follow one another, not nest. Direct calls to malloc are not seen.
std::atomic<bool> g_bProbing{false};
std::atomic<size_t> g_nLargest{0};

void* fn_p_Allocate(size_t n, size_t alignment) {
    if (g_bProbing.load()) {
        size_t seen = g_nLargest.load();
        // A failed exchange reloads seen, so a larger value stored by another thread ends the
        // loop: with n at 300 and 500 just stored, 500 stays.
        while (n > seen && !g_nLargest.compare_exchange_weak(seen, n)) {
        }
    }
    // malloc(0) may return null, which the throwing forms would take for exhausted memory.
    if (n == 0) n = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(n);
    // aligned_alloc wants a multiple of the alignment, so 100 bytes at alignment 64 become 128.
    return std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
}

void* fn_p_AllocateOrThrow(size_t n, size_t alignment) {
    void* p = fn_p_Allocate(n, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

CAllocationProbe::CAllocationProbe() {
    // Zeroed before the flag goes up, so no request recorded under this probe is wiped.
    g_nLargest = 0;
    g_bProbing = true;
}

CAllocationProbe::~CAllocationProbe() { g_bProbing = false; }

size_t CAllocationProbe::mfn_n_GetLargest() { return g_nLargest.load(); }

void* operator new(size_t n) { return fn_p_AllocateOrThrow(n, 0); }
void* operator new[](size_t n) { return fn_p_AllocateOrThrow(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return fn_p_Allocate(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return fn_p_Allocate(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return fn_p_AllocateOrThrow(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return fn_p_AllocateOrThrow(n, static_cast<size_t>(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return fn_p_Allocate(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return fn_p_Allocate(n, static_cast<size_t>(a));
}
// free takes blocks from malloc and aligned_alloc alike, so size and alignment can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
