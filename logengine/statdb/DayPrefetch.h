// Copyright (c) Kurmo Rivex developers.
//
// CDayPrefetch: the day files of a period merge, loaded ahead of it on up to
// CFixedStrMapAllocator::kLoaderArenas threads and handed to the merging
// thread in day order. Loader w takes the positions w, w + n, w + 2n, ...
// (n loaders) into one day object at a time, in its own arena: it loads the
// next only when the merging thread has given the last one back, and it
// alone frees its days, so no arena is shared. Without loaders each day is
// loaded when it is taken, on the taking thread, in its other day arena.
//
// Every day is loaded into a new object (tables of a new map's size), so
// that its map order, and with it the merge's, depends on its file alone,
// whichever thread loads it. A load's failure goes to the taker as an
// exception, to be handled in day order.
//
// Loaders read with the process-wide 32-bit count flag of CKArchive: it must
// not change while a CDayPrefetch exists.
//
// Thread-safety: one taking thread. A day handed out is the taker's to read
// until it is given back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/KContainers.h"

class CExDayStatData;
class CProfileData;
class CProjectData;

// Empties day and gives it the shape project and profile ask for (either
// may be null: only emptied), then reads path into it. True when the file
// was read whole; false when path is empty or there is no file. A failure is
// stored in error, the day emptied again.
bool fn_b_LoadDayInto(const std::string& path, CExDayStatData& day, const CProjectData* project,
                      const CProfileData* profile, std::exception_ptr& error);

class CDayPrefetch {
public:
    // A taken day: what fn_b_LoadDayInto answered, and the day (null only
    // with an error: the object could not be made).
    struct CLoaded {
        bool found = false;
        std::exception_ptr error;
        const CExDayStatData* day = nullptr;
    };

    // Day files of fewer bytes in all are loaded by the taker (tests set 0
    // to have loaders whatever the size).
    static constexpr int64_t kLoaderMinBytes = 4 << 20;
    static void mfn_v_SetLoaderMinBytes(int64_t bytes);

    // paths[i] is the file of position first + i ("" for none). Starts up
    // to loaders threads (fewer when fewer can be started; none for fewer
    // than two files or fewer than kLoaderMinBytes in all).
    CDayPrefetch(kvector<std::string> paths, int64_t first, const CProjectData* project, const CProfileData* profile,
                 int32_t loaders);
    // Stops the loaders, joins them, frees their days and unmaps their
    // arenas' spare blocks.
    ~CDayPrefetch();
    CDayPrefetch(const CDayPrefetch&) = delete;
    CDayPrefetch& operator=(const CDayPrefetch&) = delete;

    // The day of position p, waiting for its load. REQUIRES: p is the
    // position after the last one taken (first for the first), and the
    // last one was given back.
    CLoaded mfn_x_Take(int64_t p);
    // Gives the day taken last back.
    void mfn_v_GiveBack();

private:
    struct CLoader;
    void mfn_v_Run(CLoader& loader);
    void mfn_v_StopLoaders();

    const kvector<std::string> m_vPaths;
    const int64_t m_i64First;
    const CProjectData* const m_pProject;
    const CProfileData* const m_pProfile;
    int64_t m_i64Stride = 0;  // the loaders' count, fixed before they start
    kvector<std::unique_ptr<CLoader>> m_vLoaders;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;
    CLoader* m_pTaken = nullptr;
    // Without loaders: the day taken last.
    std::unique_ptr<CExDayStatData> m_pInline;
};
