// Copyright (c) Kurmo Rivex developers.
//
// fn_v_Prefetch: starts loading the cache line at address. GCC counts
// __builtin_prefetch as no side effect, so a function that only prefetches
// is taken for pure and every call of it is dropped; the empty volatile
// asm that takes the address keeps each prefetch, at no cost. Header only;
// thread-safe (it changes nothing).
#pragma once

inline void fn_v_Prefetch(const void* address) {
    __builtin_prefetch(address);
    asm volatile("" : : "r"(address));
}
