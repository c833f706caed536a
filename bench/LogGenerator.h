// Copyright (c) Kurmo Rivex developers.
//
// A seeded generator of realistic combined (Apache) web-server logs for
// benchmarks and large tests: client addresses drawn from a pool (a few
// hundred visitors active at a time, each with a fixed browser or robot
// agent), pages, images, style sheets and scripts, downloads, search-engine
// referrers carrying phrases, links from other sites, own-site referrers
// inside a visit, spiders, 304s, 404s and 500s, in time order over a span
// of whole days. The same options always give the same bytes.
//
// Host names are the reserved example names; client addresses are private
// (10.0.0.0/8). Thread-safety: the function keeps no state.
#pragma once

#include <cstdint>
#include <string>

struct CLogGeneratorOptions {
    int64_t m_i64Lines = 1000000;
    int32_t m_iDays = 30;          // the lines are spread evenly over these days
    int32_t m_iClients = 50000;    // distinct client addresses
    // When above 0: line i asks for /item/(i % m_i64Urls).html instead of
    // the drawn object, so that a day holds as many distinct URLs as wanted
    // (everything else drawn as before).
    int64_t m_i64Urls = 0;
    uint64_t m_u64Seed = 0x5eed1095;
    int32_t m_iYear = 2026;        // first day, 00:00:00
    int32_t m_iMonth = 11;
    int32_t m_iDay = 1;
};

// Writes options.m_i64Lines lines to path (replaced). True on success with
// the file's size in *bytes (when not null); false when the file cannot be
// created or written (nothing else is reported).
// REQUIRES: m_iDays >= 1, m_iClients >= 1, the first day a valid date.
bool fn_b_WriteCombinedLog(const std::string& path, const CLogGeneratorOptions& options, int64_t* bytes = nullptr);

// The lines of a log the generator wrote (in time order), its days taken in
// groups of `days` and each group's lines dealt out a line of each day in
// turn, as when several servers write one file, some a day behind.
std::string fn_s_InterleaveDays(const std::string& sorted, size_t days);
