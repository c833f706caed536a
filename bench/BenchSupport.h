// Copyright (c) Kurmo Rivex developers.
//
// Helpers the whole-job benchmarks share: the generated log they read and
// the process's peak resident size. Environment:
//   KRVX_BENCH_LINES  lines of the generated log (default 1,000,000);
//   KRVX_BENCH_DAYS   days it spans, from 1 November 2026 (default 30);
//   KRVX_BENCH_LOG    a log path kept between runs (generated when missing),
//                     so that a profile of a run holds the work only.
// Not thread-safe; call from the benchmark's thread.
#pragma once

#include <cstdint>
#include <string>

// The log to read: KRVX_BENCH_LOG when set, else name in the temporary
// folder, written now (fn_i_BenchLogDays() days, seeded) unless KRVX_BENCH_LOG names an
// existing file. Aborts when the log cannot be written.
std::string fn_s_BenchLogPath(const std::string& name);

// folder + name in the temporary folder, for a benchmark's statistics. The
// temporary folder's files are then synced, as a profile's statistics are
// (a folder removed at exit is otherwise not synced).
std::string fn_s_BenchDataDir(const std::string& name);

// KRVX_BENCH_DAYS, or 30.
int32_t fn_i_BenchLogDays();

// The process's peak resident set size so far, in megabytes.
double fn_d_PeakRSSMegabytes();
