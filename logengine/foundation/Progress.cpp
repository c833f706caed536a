// Copyright (c) Kurmo Rivex developers.
#include "foundation/Progress.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "foundation/EventLog.h"

namespace {

// Reads the monotonic clock and builds on it a limiter that slows work by sleeping, and a progress
// printer. Starting the printer creates and starts the limiter when a share is set; each reported
// position then passes through the limiter before anything is printed. Throttling therefore
// happens only as often as the operation reports. A limiter without a successful start has
// frequency 0 and does nothing.
bool fn_b_ReadClockUs(clockid_t clock, int64_t& us) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return false;
    us = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    return true;
}

// counter * 1000 / frequency without overflowing for large counters.
int64_t fn_i64_CountToMs(int64_t count, int64_t frequency) {
    // Whole seconds and the remainder are converted apart: 2,500,000 counts at 1,000,000 per
    // second give 2 * 1000 + 500 = 2500.
    return count / frequency * 1000 + count % frequency * 1000 / frequency;
}

CMonotonicLimiterClock& fn_x_ProcessClock() {
    static CMonotonicLimiterClock clock;
    return clock;
}

}  // namespace

bool CMonotonicLimiterClock::mfn_b_GetFrequency(int64_t& countsPerSecond) {
    countsPerSecond = 1000000;
    return true;
}

bool CMonotonicLimiterClock::mfn_b_GetCounter(int64_t& count) { return fn_b_ReadClockUs(CLOCK_MONOTONIC, count); }

void CMonotonicLimiterClock::mfn_v_Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

CWin32CPUPercentControler::CWin32CPUPercentControler(CLimiterClock* clock)
    : m_pClock(clock != nullptr ? clock : &fn_x_ProcessClock()) {}

bool CWin32CPUPercentControler::mfn_b_NowMs(int64_t& ms) {
    int64_t count = 0;
    if (!m_pClock->mfn_b_GetCounter(count)) return false;
    ms = fn_i64_CountToMs(count, m_i64Frequency);
    return true;
}

void CWin32CPUPercentControler::mfn_v_Start(double fraction) {
    m_dFraction = fraction;
    int64_t frequency = 0;
    if (!m_pClock->mfn_b_GetFrequency(frequency) || frequency <= 0) {
        KLOG_ERROR("cannot read the counter frequency");
        return;
    }
    // Must be set before mfn_b_NowMs, which divides by it.
    m_i64Frequency = frequency;
    if (!mfn_b_NowMs(m_i64Start)) {
        m_i64Frequency = 0;
        KLOG_ERROR("cannot read the counter");
        return;
    }
}

void CWin32CPUPercentControler::mfn_v_Limit() {
    if (m_i64Frequency <= 0) return;
    int64_t now = 0;
    if (!mfn_b_NowMs(now)) {
        KLOG_ERROR("cannot read the counter");
        return;
    }
    const double allowedIdle = 1.0 - m_dFraction;
    for (int i = 0; i < 20; ++i) {
        const int64_t elapsed = now - m_i64Start;
        // Right after the start no time has passed: nothing to catch up on.
        if (elapsed <= 0) return;
        // With fraction 0.25 the idle share must reach 0.75: at 60 ms slept of 100 ms elapsed, six
        // sleeps of exactly 10 ms lead to 120 / 160 and end the loop.
        if (static_cast<double>(m_i64Slept) / static_cast<double>(elapsed) >= allowedIdle) return;
        m_pClock->mfn_v_Sleep(10);
        int64_t after = 0;
        if (!mfn_b_NowMs(after)) {
            KLOG_ERROR("cannot read the counter");
            return;
        }
        // Counts the measured time, since a sleep may last longer than requested.
        m_i64Slept += after - now;
        now = after;
    }
}

bool CWin32PerformanceCounter::mfn_b_GetCount(int64_t& count) { return fn_b_ReadClockUs(CLOCK_MONOTONIC, count); }

uint32_t CWin32PerformanceCounter::mfn_dw_GetElapsedCount(const int64_t* since) {
    int64_t now = 0;
    fn_b_ReadClockUs(CLOCK_MONOTONIC, now);
    return fn_dw_GetElapsedLow32(now, since != nullptr ? *since : 0);
}

CConsoleProgressCallbackData::CConsoleProgressCallbackData(std::FILE* out, double cpuPercent, CLimiterClock* clock)
    : m_pOut(out), m_dCPUPercent(cpuPercent), m_pClock(clock) {}

void CConsoleProgressCallbackData::mfn_v_SetMessage(const std::string& text) {
    if (m_pOut == nullptr) return;
    std::fprintf(m_pOut, "%s\n", text.c_str());
    std::fflush(m_pOut);
}

void CConsoleProgressCallbackData::mfn_v_SetRange(int64_t low, int64_t high) {
    m_i64Low = low;
    m_i64High = high;
    m_iLastTenth = -1;
}

void CConsoleProgressCallbackData::mfn_v_SetPos(int64_t position) {
    // Comes before the checks below, so a progress without a stream is still throttled.
    if (m_pLimiter) m_pLimiter->mfn_v_Limit();
    if (m_pOut == nullptr || m_i64High <= m_i64Low) return;
    const double share = static_cast<double>(position - m_i64Low) / static_cast<double>(m_i64High - m_i64Low);
    int tenth = static_cast<int>(share * 10.0);
    tenth = tenth < 0 ? 0 : (tenth > 10 ? 10 : tenth);
    // In a range of 0 to 200, position 50 prints "20%" and position 59 prints nothing. A position
    // that moves back is silent too, and a jump skips the tenths between.
    if (tenth <= m_iLastTenth) return;
    m_iLastTenth = tenth;
    std::fprintf(m_pOut, "%d%%\n", tenth * 10);
    std::fflush(m_pOut);
}

bool CConsoleProgressCallbackData::mfn_b_Start() {
    // A new limiter starts with no slept time, so an earlier run does not count.
    m_pLimiter.reset();
    if (m_dCPUPercent <= 0.99) {
        m_pLimiter = std::make_unique<CWin32CPUPercentControler>(m_pClock);
        m_pLimiter->mfn_v_Start(m_dCPUPercent);
    }
    return true;
}
