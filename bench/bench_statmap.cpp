// Copyright (c) Kurmo Rivex developers.
//
// The URL map of a day: kfixed_stringmap<CWebFileStatData> with one or three
// million URL-like keys (the benchmark's argument). Measures inserting every key, finding keys along a
// Zipf-like access stream in the filled map, and counting that stream into
// an empty map as an analysis does (one lookup-or-insert per hit). Reports
// items/s, the arena bytes per million keys and the peak resident set.
// Keys and the stream are seeded and built once, outside the timed loops.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FixedStrMapAllocator.h"
#include "statdb/StatMaps.h"

namespace {

constexpr size_t kStreamLength = 4000000;

struct SUrlWorkload {
    std::string text;                    // all keys back to back
    std::vector<std::string_view> keys;  // shuffled: rank is unrelated to position
    std::vector<uint32_t> stream;        // key indexes, Zipf(1.0)-distributed
};

// The workload of keyCount keys, built at its first use.
const SUrlWorkload& fn_x_Urls(size_t keyCount) {
    static std::map<size_t, std::unique_ptr<SUrlWorkload>> built;
    std::unique_ptr<SUrlWorkload>& slot = built[keyCount];
    if (!slot) slot = std::make_unique<SUrlWorkload>([keyCount] {
        SUrlWorkload w;
        std::mt19937_64 random(0x5eed5a7);
        static const char* const kDirs[] = {"catalog", "en/help", "media/img", "assets", "people", "search",
                                            "store/items", "wiki"};
        static const char* const kTails[] = {".htm", ".aspx", ".png", ".pdf", "/", ".mp4", ".jpeg"};
        std::vector<size_t> ends;
        ends.reserve(keyCount);
        w.text.reserve(keyCount * 56);
        char buffer[192];
        for (size_t i = 0; i < keyCount; ++i) {
            const uint64_t r = random();
            int n = std::snprintf(buffer, sizeof buffer, "/%s/p%03u/%zu-%x%s", kDirs[r % 8],
                                  static_cast<unsigned>((r >> 4) % 997), i, static_cast<unsigned>(r >> 40),
                                  kTails[(r >> 12) % 7]);
            if ((r >> 20) % 5 == 0)
                n += std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), "?s=%u",
                                   static_cast<unsigned>((r >> 24) % 50000));
            w.text.append(buffer, static_cast<size_t>(n));
            ends.push_back(w.text.size());
        }
        size_t begin = 0;
        for (size_t end : ends) {
            w.keys.emplace_back(w.text.data() + begin, end - begin);
            begin = end;
        }
        std::shuffle(w.keys.begin(), w.keys.end(), random);
        std::vector<double> cdf(keyCount);
        double total = 0;
        for (size_t rank = 0; rank < keyCount; ++rank) cdf[rank] = total += 1.0 / static_cast<double>(rank + 1);
        std::uniform_real_distribution<double> pick(0.0, total);
        w.stream.reserve(kStreamLength);
        for (size_t i = 0; i < kStreamLength; ++i) {
            const auto rank = static_cast<size_t>(std::lower_bound(cdf.begin(), cdf.end(), pick(random)) - cdf.begin());
            w.stream.push_back(static_cast<uint32_t>(std::min(rank, keyCount - 1)));
        }
        return w;
    }());
    return *slot;
}

double fn_d_MaxRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// What an analysis does for one hit of a URL.
void fn_v_CountHit(CWebFileStatData& record) {
    record.counters[SORTFIELD_HITS] += 1;
    record.counters[SORTFIELD_BANDWIDTH] += 5120;
}

// Arena and resident memory of the map, scaled to one million keys.
void fn_v_ReportMemory(benchmark::State& state, const CWebFileStatMap& map, double rssBefore) {
    const double perMillion = 1e6 / static_cast<double>(std::max<uint32_t>(map.GetCount(), 1));
    state.counters["arena_MiB_per_Mkeys"] =
        static_cast<double>(CFixedStrMapAllocator::allocBytes()) / (1024.0 * 1024.0) * perMillion;
    state.counters["peak_rss_MiB"] = fn_d_MaxRssMiB();
    state.counters["rss_growth_MiB_per_Mkeys"] = (fn_d_MaxRssMiB() - rssBefore) * perMillion;
}

// Times fill(map) on a fresh map per iteration; reports the memory of the
// filled map.
template <class F>
void fn_v_TimeFills(benchmark::State& state, F fill) {
    const double rssBefore = fn_d_MaxRssMiB();
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<CWebFileStatMap>();
        state.ResumeTiming();
        fill(*map);
        benchmark::ClobberMemory();
        state.PauseTiming();
        fn_v_ReportMemory(state, *map, rssBefore);
        state.counters["distinct_keys"] = map->GetCount();
        map.reset();
        state.ResumeTiming();
    }
}

void BM_InsertUrls(benchmark::State& state) {
    const SUrlWorkload& w = fn_x_Urls(static_cast<size_t>(state.range(0)));
    fn_v_TimeFills(state, [&w](CWebFileStatMap& map) {
        for (std::string_view key : w.keys) fn_v_CountHit(map[key]);
    });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindZipf(benchmark::State& state) {
    const SUrlWorkload& w = fn_x_Urls(static_cast<size_t>(state.range(0)));
    auto map = std::make_unique<CWebFileStatMap>();
    for (std::string_view key : w.keys) (*map)[key];
    for (auto _ : state) {
        uint32_t hash = 0;
        int64_t found = 0;
        for (uint32_t index : w.stream) {
            CWebFileStatMap::CAssoc* node = map->GetAssocAt(w.keys[index], hash);
            found += node != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kStreamLength));
}

void BM_CountZipfFromEmpty(benchmark::State& state) {
    const SUrlWorkload& w = fn_x_Urls(static_cast<size_t>(state.range(0)));
    fn_v_TimeFills(state, [&w](CWebFileStatMap& map) {
        for (uint32_t index : w.stream) fn_v_CountHit(map[w.keys[index]]);
    });
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kStreamLength));
}

BENCHMARK(BM_InsertUrls)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);
BENCHMARK(BM_FindZipf)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);
BENCHMARK(BM_CountZipfFromEmpty)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(1000000)->Arg(3000000);

}  // namespace

BENCHMARK_MAIN();
