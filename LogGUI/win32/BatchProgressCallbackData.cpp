// Copyright (c) Kurmo Rivex developers.
#include "win32/BatchProgressCallbackData.h"

#include <algorithm>

namespace {
// Progress reports are turned into values that fit a 32-bit bar and kept under a lock. Each setter
// stores its values, releases the lock and calls the change hook; a position report runs the
// limiter after that. The range has to be set before the positions, which are scaled by the range
// stored at that moment.
constexpr int64_t kLargeRange = int64_t(1) << 30;
constexpr int32_t kLargeRangeShift = 20;
}  // namespace

int32_t CBatchProgressCallbackData::mfn_i_GetShift(int64_t low, int64_t high) {
    // A range of 3 * 2^30 becomes a bar of 3072, and a position 2^30 above low becomes 1024.
    return high - low > kLargeRange ? kLargeRangeShift : 0;
}

int32_t CBatchProgressCallbackData::mfn_i_GetBarRange(int64_t low, int64_t high) {
    const int64_t range = (high - low) >> mfn_i_GetShift(low, high);
    // An empty or reversed range still gives a bar of length 1.
    return static_cast<int32_t>(std::max<int64_t>(range, 1));
}

int32_t CBatchProgressCallbackData::mfn_i_GetBarPos(int64_t low, int64_t high, int64_t position) {
    // Positions are held inside the range: with 100 to 200, 250 gives 100 and 50 gives 0.
    const int64_t pos = (std::min(position, high) - low) >> mfn_i_GetShift(low, high);
    return static_cast<int32_t>(std::max<int64_t>(pos, 0));
}

CBatchProgressCallbackData::CBatchProgressCallbackData(CCPUPercentControler* limiter, double cpuPercent)
    : m_pLimiter(limiter), m_dCPUPercent(cpuPercent) {}

CBatchProgressCallbackData::~CBatchProgressCallbackData() = default;

bool CBatchProgressCallbackData::mfn_b_Start() {
    if (m_pLimiter) m_pLimiter->mfn_v_Start(m_dCPUPercent);
    return true;
}

void CBatchProgressCallbackData::mfn_v_SetMessage(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sMessage = text;
    }
    // Called after the lock is released, because an override may read the values back through
    // getters that take the same non-recursive mutex.
    mfn_v_OnChange();
}

void CBatchProgressCallbackData::mfn_v_SetRange(int64_t low, int64_t high) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_i64Low = low;
        m_i64High = high;
        m_iBarRange = mfn_i_GetBarRange(low, high);
    }
    mfn_v_OnChange();
}

void CBatchProgressCallbackData::mfn_v_SetPos(int64_t position) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_iBarPos = mfn_i_GetBarPos(m_i64Low, m_i64High, position);
    }
    mfn_v_OnChange();
    if (m_pLimiter) m_pLimiter->mfn_v_Limit();
}

std::string CBatchProgressCallbackData::mfn_s_GetMessage() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sMessage;
}

void CBatchProgressCallbackData::mfn_v_GetBar(int32_t& range, int32_t& pos) const {
    std::lock_guard<std::mutex> lock(m_lock);
    range = m_iBarRange;
    pos = m_iBarPos;
}
