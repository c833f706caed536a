// Copyright (c) Kurmo Rivex developers.
//
// How many worker threads the engine's parallel stages use. One number for
// the whole process, so that every stage agrees and a run can be pinned to
// a given count: the environment variable KRVX_THREADS (a positive integer)
// overrides the hardware's count; tests and benchmarks may also set it
// directly. Results never depend on the count, only the speed does.
#pragma once

#include <cstddef>

// The count in force: the value set by fn_v_SetWorkerThreadCount, else a
// valid KRVX_THREADS, else std::thread::hardware_concurrency() (at least 1);
// those two are read at the first call that needs them.
int fn_i_GetWorkerThreadCount();

// Sets the count for the rest of the process; 0 returns to the default.
void fn_v_SetWorkerThreadCount(int count);

// Threads beside the caller's for the walks of a large structure in memory
// (a visit-path tree, a day's large maps): the count in force less one, at
// most seven. Such walks are cache misses, which more threads overlap.
int fn_i_GetWalkThreadCount();

// The runs such a walk is cut into for threads threads: several a thread,
// so that runs of uneven cost even out.
inline size_t fn_n_GetWalkRuns(int threads) { return static_cast<size_t>(threads > 0 ? threads : 0) * 4; }
