// Copyright (c) Kurmo Rivex developers.
//
// fn_b_SpinUntil: a short busy wait before a thread sleeps on a hand-over
// that is often close (a batch, a chunk of work another thread is ending):
// the spin spares the sleep and the wake-up. Header only; thread-safe.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Tells the processor the thread is spinning (x86 PAUSE; nothing
// elsewhere).
inline void fn_v_CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Asks ready() up to rounds times, pausing between; whether it said true.
template <class Ready>
bool fn_b_SpinUntil(int rounds, Ready ready) {
    for (int round = 0; round < rounds; ++round) {
        if (ready()) return true;
        fn_v_CpuPause();
    }
    return ready();
}
