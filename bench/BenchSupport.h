// Copyright (c) Kurmo Rivex developers.
//
// Helpers the whole-job benchmarks share: the generated log they read and
// the process's peak resident size. Environment:
//   KRVX_BENCH_LINES  lines of the generated log (default 1,000,000);
//   KRVX_BENCH_LOG    a log path kept between runs (generated when missing),
//                     so that a profile of a run holds the work only.
// Not thread-safe; call from the benchmark's thread.
#pragma once

#include <string>

// The log to read: KRVX_BENCH_LOG when set, else name in the temporary
// folder, written now (30 days, seeded) unless KRVX_BENCH_LOG names an
// existing file. Aborts when the log cannot be written.
std::string fn_s_BenchLogPath(const std::string& name);

// The process's peak resident set size so far, in megabytes.
double fn_d_PeakRSSMegabytes();
