// Copyright (c) Kurmo Rivex developers.
#include "foundation/WorkerThreads.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<int> g_iThreadCount{0};

int fn_i_DefaultCount() {
    if (const char* env = std::getenv("KRVX_THREADS"); env && *env) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (*end == '\0' && n > 0 && n <= 1024) {
            return static_cast<int>(n);
        }
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

}  // namespace

int fn_i_GetWorkerThreadCount() {
    const int set = g_iThreadCount.load(std::memory_order_relaxed);
    if (set > 0) return set;
    // Read once: the hardware's count costs a file read each time, and the
    // analysis asks at every change of day.
    static const int defaultCount = fn_i_DefaultCount();
    return defaultCount;
}

int fn_i_GetWalkThreadCount() {
    // A one-day log's visit-path limit and emptying took 85 and 83 ms with
    // three beside the caller, 42 and 54 with six.
    constexpr int kMaxWalkThreads = 7;
    const int count = fn_i_GetWorkerThreadCount() - 1;
    return count < kMaxWalkThreads ? count : kMaxWalkThreads;
}

void fn_v_SetWorkerThreadCount(int count) {
    g_iThreadCount.store(count > 0 ? count : 0, std::memory_order_relaxed);
}
