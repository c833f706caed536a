// Copyright (c) Kurmo Rivex developers.
#include "statdb/PeriodCachePreload.h"

#include <atomic>
#include <system_error>

#include "foundation/FixedStrMapAllocator.h"
#include "statdb/WebReportData.h"

namespace {

// Set while a read owns the preload arena (started, not yet joined).
std::atomic<bool> g_bArenaBusy{false};

}  // namespace

CPeriodCachePreload::~CPeriodCachePreload() { mfn_v_Drop(); }

void CPeriodCachePreload::mfn_v_Start(const std::string& path, const CProjectData& project,
                                      const CProfileData& profile) {
    if (m_thread.joinable()) return;  // a result is taken or dropped with its join
    CPeriodCacheDay identity;
    if (!fn_b_StatPeriodCacheDay(path, 0, identity) || identity.size <= 0 || identity.size > kLargestRead) return;
    if (g_bArenaBusy.exchange(true)) return;
    m_sPath = path;
    m_xIdentity = identity;
    constexpr uint32_t kArena = CFixedStrMapAllocator::kPreloadArena;
    // Pieces of an object read before may still be freed meanwhile.
    CFixedStrMapAllocator::mfn_v_SetArenaShared(kArena, true);
    try {
        m_thread = std::thread([this, &project, &profile] {
            CFixedStrMapAllocator::mfn_v_SetArena(kArena);
            auto result = std::make_unique<CResult>();
            try {
                CPeriodCacheFile cache;
                if (!cache.mfn_b_Open(m_sPath)) return;
                result->key = cache.mfn_x_GetKey();
                result->data = std::make_unique<CWebReportData>();
                CWebReportData& data = *result->data;
                data.mfn_v_Init(project, profile);
                fn_v_ResetPeriodTables(data);
                const int64_t before = CFixedStrMapAllocator::allocBytes();
                cache.mfn_v_Load(data, result->dayTables);
                result->loadBytes = CFixedStrMapAllocator::allocBytes() - before;
                m_pResult = std::move(result);
            } catch (...) {
                // The merge reads the file again and reports what it finds.
            }
            // A result that failed is freed here, in its arena's thread.
        });
    } catch (const std::system_error&) {
        g_bArenaBusy = false;
    }
}

void CPeriodCachePreload::mfn_v_Join(bool keep) {
    if (!m_thread.joinable()) return;
    m_thread.join();
    if (!keep) m_pResult.reset();
    g_bArenaBusy = false;
}

std::unique_ptr<CPeriodCachePreload::CResult> CPeriodCachePreload::mfn_p_Take(const std::string& path) {
    if (!m_thread.joinable()) return nullptr;  // no read since the last take or drop
    CPeriodCacheDay now;
    const bool same = path == m_sPath && fn_b_StatPeriodCacheDay(path, 0, now) && now == m_xIdentity;
    mfn_v_Join(same);
    if (!m_pResult) return nullptr;
    ++m_iTaken;
    return std::move(m_pResult);
}

void CPeriodCachePreload::mfn_v_Drop() { mfn_v_Join(false); }
