// Copyright (c) Kurmo Rivex developers.
//
// kfixed_stringmap beside std::unordered_map<std::string, uint64_t> on one
// and three million URL-like keys (the benchmark's argument): key hashing, insertion of every key, lookups that
// follow a Zipf-like access stream over a filled map, and counting the same
// stream into an empty map (lookup or insert, as an analysis does). Keys and
// the stream are seeded and built once, outside the timed loops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/KFixedStringMap.h"

namespace {

// Each benchmark takes its workload from fn_x_Workload by key count and reaches its map through
// the fn_x_Count overloads, so one template body measures both map types. Workloads are cached and
// shared as const, so runs with the same key count see the same keys and stream. Maps are built
// per iteration with the timer paused, except in the lookup benchmark, which fills one map before
// its loop.
constexpr size_t kStreamLength = 4000000;
constexpr double kZipfExponent = 1.0;

struct SWorkload {
    std::string text;                    // every key, one after the other
    // These views and those in keys point into text, so text must not change or be copied away
    // from them once they exist.
    std::vector<std::string_view> inOrder;  // the keys as they lie in text
    std::vector<std::string_view> keys;  // the same keys in a random order
    std::vector<uint32_t> stream;        // indexes into keys, Zipf-distributed
};

// The workload of keyCount keys, built at its first use.
const SWorkload& fn_x_Workload(size_t keyCount) {
    // Nothing locks this cache, so it relies on the benchmarks running on one thread, as
    // registered below. keyCount must be at least 1, or the stream would index an empty keys.
    static std::map<size_t, std::unique_ptr<SWorkload>> built;
    std::unique_ptr<SWorkload>& slot = built[keyCount];
    if (!slot) slot = std::make_unique<SWorkload>([keyCount] {
        SWorkload w;
        // Keys, shuffle and stream draw from this one engine in turn, so an added or removed draw
        // changes everything after it.
        std::mt19937_64 random(20240611);
        static const char* const kSections[] = {"products", "blog", "images", "docs", "forum", "shop",
                                                "news", "api/v2", "static/js", "static/css", "user"};
        static const char* const kExtensions[] = {".html", ".php", ".jpg", ".png", ".css", ".js", "/", ".gif"};
        w.text.reserve(keyCount * 64);
        // Offsets are noted first and views made only when text is complete, since an append may
        // move the buffer.
        std::vector<size_t> ends;
        ends.reserve(keyCount);
        char buffer[160];
        for (size_t i = 0; i < keyCount; ++i) {
            // One draw supplies all the random parts through different shifts. The hexadecimal i
            // after "item-" keeps keys distinct: i = 255 gives "item-ff", and the extension then
            // starts with a dot or slash.
            const uint64_t r = random();
            int n = std::snprintf(buffer, sizeof buffer, "/%s/%s%u/item-%zx%s", kSections[r % 11],
                                  (r >> 8) % 3 ? "cat" : "archive/", static_cast<unsigned>((r >> 16) % 400), i,
                                  kExtensions[(r >> 32) % 8]);
            if ((r >> 40) % 4 == 0)
                n += std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), "?id=%u&lang=en",
                                   static_cast<unsigned>((r >> 44) % 100000));
            w.text.append(buffer, static_cast<size_t>(n));
            ends.push_back(w.text.size());
        }
        size_t begin = 0;
        for (size_t end : ends) {
            w.inOrder.emplace_back(w.text.data() + begin, end - begin);
            begin = end;
        }
        w.keys = w.inOrder;
        std::shuffle(w.keys.begin(), w.keys.end(), random);  // ranks are unrelated to key order

        std::vector<double> cdf(keyCount);
        double sum = 0;
        // Running sum of the rank weights, left unnormalised: four keys give about 1, 1.5, 1.83
        // and 2.08.
        for (size_t rank = 0; rank < keyCount; ++rank) cdf[rank] = sum += 1.0 / std::pow(rank + 1.0, kZipfExponent);
        std::uniform_real_distribution<double> uniform(0.0, sum);
        w.stream.reserve(kStreamLength);
        for (size_t i = 0; i < kStreamLength; ++i) {
            // The first entry not below the draw is the rank. With those four keys a draw of 1.6
            // gives rank 2, and rank 0 takes about 48% of the draws.
            size_t rank = static_cast<size_t>(std::lower_bound(cdf.begin(), cdf.end(), uniform(random)) - cdf.begin());
            w.stream.push_back(static_cast<uint32_t>(std::min(rank, keyCount - 1)));
        }
        return w;
    }());
    return *slot;
}

// Together with std::equal_to<> this lets find take a string_view, so a lookup builds no
// std::string.
struct STransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using StdMap = std::unordered_map<std::string, uint64_t, STransparentHash, std::equal_to<>>;
using FixedMap = kfixed_stringmap<uint64_t>;

// The templates choose an overload by map type and write through the returned reference; another
// map type needs only its own overload.
uint64_t& fn_x_Count(FixedMap& map, std::string_view key) { return map[key]; }
uint64_t& fn_x_Count(StdMap& map, std::string_view key) {
    auto it = map.find(key);
    // Only a missing key pays for a std::string, and its count starts at 0.
    if (it == map.end()) it = map.emplace(std::string(key), 0).first;
    return it->second;
}

void BM_HashKey(benchmark::State& state) {
    const SWorkload& w = fn_x_Workload(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        uint32_t mix = 0;
        // Going in text order reads memory sequentially, so cache misses weigh little beside the
        // hashing.
        for (std::string_view key : w.inOrder) mix ^= fn_dw_HashKey(key);
        benchmark::DoNotOptimize(mix);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.text.size()));
}

template <class Map>
void BM_InsertAll(benchmark::State& state) {
    const SWorkload& w = fn_x_Workload(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Construction here and destruction below stay untimed; growth during insertion is timed.
        state.PauseTiming();
        auto map = std::make_unique<Map>();
        state.ResumeTiming();
        uint64_t i = 0;
        for (std::string_view key : w.keys) fn_x_Count(*map, key) = ++i;
        benchmark::ClobberMemory();
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Map>
void BM_LookupZipf(benchmark::State& state) {
    const SWorkload& w = fn_x_Workload(static_cast<size_t>(state.range(0)));
    auto map = std::make_unique<Map>();
    // Every key is entered beforehand, so the timed loop only finds existing ones.
    for (std::string_view key : w.keys) fn_x_Count(*map, key) = 0;
    for (auto _ : state) {
        for (uint32_t index : w.stream) fn_x_Count(*map, w.keys[index]) += 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kStreamLength));
}

template <class Map>
void BM_CountZipfFromEmpty(benchmark::State& state) {
    const SWorkload& w = fn_x_Workload(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<Map>();
        state.ResumeTiming();
        // A key's first occurrence inserts it and later ones find it, so the map ends with just
        // the keys the stream drew.
        for (uint32_t index : w.stream) fn_x_Count(*map, w.keys[index]) += 1;
        benchmark::ClobberMemory();
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kStreamLength));
}

// Arg is the key count that state.range(0) returns.
BENCHMARK(BM_HashKey)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);
BENCHMARK_TEMPLATE(BM_InsertAll, FixedMap)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);
BENCHMARK_TEMPLATE(BM_InsertAll, StdMap)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);
BENCHMARK_TEMPLATE(BM_LookupZipf, FixedMap)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);
BENCHMARK_TEMPLATE(BM_LookupZipf, StdMap)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);
BENCHMARK_TEMPLATE(BM_CountZipfFromEmpty, FixedMap)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);
BENCHMARK_TEMPLATE(BM_CountZipfFromEmpty, StdMap)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);

}  // namespace

BENCHMARK_MAIN();
