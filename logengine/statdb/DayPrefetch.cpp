// Copyright (c) Kurmo Rivex developers.
#include "statdb/DayPrefetch.h"

#include <sys/stat.h>

#include <atomic>
#include <system_error>
#include <utility>

#include "foundation/FixedStrMapAllocator.h"
#include "statdb/ExDayStatData.h"
#include "statdb/StatDataFiles.h"

bool fn_b_LoadDayInto(const std::string& path, CExDayStatData& day, const CProjectData* project,
                      const CProfileData* profile, std::exception_ptr& error) {
    const auto reset = [&] {
        day.mfn_v_Clear();
        if (project && profile) day.mfn_v_Init(*project, *profile);
    };
    reset();
    try {
        return !path.empty() && fn_b_LoadDayFile(path, day);
    } catch (...) {
        error = std::current_exception();
    }
    reset();
    return false;
}

namespace {

std::atomic<int64_t> g_i64LoaderMinBytes{CDayPrefetch::kLoaderMinBytes};

}  // namespace

void CDayPrefetch::mfn_v_SetLoaderMinBytes(int64_t bytes) { g_i64LoaderMinBytes.store(bytes, std::memory_order_relaxed); }

// One loader: its arena, the day it holds, its thread.
struct CDayPrefetch::CLoader {
    uint32_t arena = 0;
    int64_t first = 0;   // the index (into the paths) it loads first
    int64_t held = -1;   // the index of the day it holds
    bool ready = false;  // day is loaded and not given back yet
    CLoaded loaded;
    std::unique_ptr<CExDayStatData> day;
    std::thread thread;
};

CDayPrefetch::CDayPrefetch(kvector<std::string> paths, int64_t first, const CProjectData* project,
                           const CProfileData* profile, int32_t loaders)
    : m_vPaths(std::move(paths)), m_i64First(first), m_pProject(project), m_pProfile(profile) {
    int32_t files = 0;
    int64_t bytes = 0;
    for (const std::string& path : m_vPaths) {
        if (path.empty()) continue;
        ++files;
        // A size to choose by only: the load itself checks the file.
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) bytes += status.st_size;
    }
    // Small days load faster than loader threads start and fault in their
    // arenas' first blocks.
    if (files < 2 || loaders < 0 || bytes < g_i64LoaderMinBytes.load(std::memory_order_relaxed)) loaders = 0;
    if (loaders > static_cast<int32_t>(CFixedStrMapAllocator::kLoaderArenas))
        loaders = static_cast<int32_t>(CFixedStrMapAllocator::kLoaderArenas);
    m_i64Stride = loaders;
    for (int32_t w = 0; w < loaders; ++w) {
        auto loader = std::make_unique<CLoader>();
        loader->arena = CFixedStrMapAllocator::kFirstLoaderArena + static_cast<uint32_t>(w);
        loader->first = w;
        CLoader* run = loader.get();
        try {
            loader->thread = std::thread([this, run] { mfn_v_Run(*run); });
        } catch (const std::system_error&) {
            // Not every loader: none, the taker loads every day itself (the
            // destructor still frees what the stopped ones hold).
            mfn_v_StopLoaders();
            m_i64Stride = 0;
            return;
        }
        m_vLoaders.push_back(std::move(loader));
    }
}

CDayPrefetch::~CDayPrefetch() {
    mfn_v_StopLoaders();
    for (auto& loader : m_vLoaders) {
        // Alone now: the day's pieces go back to its arena, which balances
        // and keeps the blocks as spares, which go too.
        loader->day.reset();
        CFixedStrMapAllocator::mfn_v_DropSpares(loader->arena);
    }
}

void CDayPrefetch::mfn_v_StopLoaders() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    for (auto& loader : m_vLoaders)
        if (loader->thread.joinable()) loader->thread.join();
}

void CDayPrefetch::mfn_v_Run(CLoader& loader) {
    CFixedStrMapAllocator::mfn_v_SetArena(loader.arena);
    for (int64_t index = loader.first; index < static_cast<int64_t>(m_vPaths.size()); index += m_i64Stride) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [&] { return m_bStop || !loader.ready; });
            if (m_bStop) break;
        }
        // A new object for every day; the one before is freed here, in this
        // thread's arena.
        CLoaded loaded;
        try {
            loader.day.reset();
            loader.day = std::make_unique<CExDayStatData>();
            loaded.found = fn_b_LoadDayInto(m_vPaths[static_cast<size_t>(index)], *loader.day, m_pProject,
                                            m_pProfile, loaded.error);
        } catch (...) {
            loaded.error = std::current_exception();
        }
        loaded.day = loader.day.get();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            loader.loaded = std::move(loaded);
            loader.held = index;
            loader.ready = true;
        }
        m_cv.notify_all();
    }
    // The last day goes once given back, and the arena's blocks with it: the
    // merge is then at its largest, and the other loaders' days would only
    // add to that. On a stop the destructor frees it, after the join.
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_bStop || !loader.ready; });
        if (loader.ready) return;
    }
    loader.day.reset();
    CFixedStrMapAllocator::mfn_v_DropSpares(loader.arena);
}

CDayPrefetch::CLoaded CDayPrefetch::mfn_x_Take(int64_t p) {
    const int64_t index = p - m_i64First;
    if (index < 0 || index >= static_cast<int64_t>(m_vPaths.size())) return CLoaded();
    if (m_i64Stride == 0) {
        // In the other day arena: the day's pieces, freed at the next take,
        // balance it, and its blocks serve the next day.
        struct SOtherArena {
            const uint32_t back = CFixedStrMapAllocator::mfn_u_GetArena();
            SOtherArena() { CFixedStrMapAllocator::mfn_v_SetArena(CFixedStrMapAllocator::mfn_u_OtherDayArena()); }
            ~SOtherArena() { CFixedStrMapAllocator::mfn_v_SetArena(back); }
        } other;
        m_pInline.reset();
        m_pInline = std::make_unique<CExDayStatData>();
        CLoaded loaded;
        loaded.found =
            fn_b_LoadDayInto(m_vPaths[static_cast<size_t>(index)], *m_pInline, m_pProject, m_pProfile, loaded.error);
        loaded.day = m_pInline.get();
        return loaded;
    }
    CLoader& loader = *m_vLoaders[static_cast<size_t>(index % m_i64Stride)];
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return loader.ready && loader.held == index; });
    m_pTaken = &loader;
    return loader.loaded;
}

void CDayPrefetch::mfn_v_GiveBack() {
    if (!m_pTaken) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pTaken->ready = false;
    }
    m_pTaken = nullptr;
    m_cv.notify_all();
}
