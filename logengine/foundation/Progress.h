// Copyright (c) Kurmo Rivex developers.
//
// The interfaces through which long engine operations report progress, ask
// whether to stop, keep to a share of the processor and measure time, with
// their Linux implementations: the CPU limiter and the performance counter
// (microseconds of CLOCK_MONOTONIC), and a console progress that batch runs
// and tests use (it prints to a stream it is given, or nothing). The desktop
// program's progress dialog implements CProgressCallbackData elsewhere.
//
// Thread-safety: each object is used by the one thread that runs the
// operation it was given to, except mfn_v_RequestStop and mfn_b_IsStopped,
// which any thread may call (an atomic flag).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CProgressCallbackData {
public:
    virtual ~CProgressCallbackData() = default;

    virtual void mfn_v_SetMessage(const std::string& text) = 0;
    virtual void mfn_v_SetRange(int64_t low, int64_t high) = 0;
    virtual void mfn_v_SetPos(int64_t position) = 0;
    // True once a stop was requested; operations poll it in their loops and
    // end early.
    virtual bool mfn_b_IsStopped() { return m_bStopRequested.load(std::memory_order_relaxed); }
    // Begins the display of progress; false when it cannot be shown.
    virtual bool mfn_b_Start() = 0;

    // Any thread (also a signal handler: the flag is lock-free).
    void mfn_v_RequestStop() { m_bStopRequested.store(true, std::memory_order_relaxed); }

protected:
    std::atomic<bool> m_bStopRequested{false};
};

class CCPUPercentControler {
public:
    virtual ~CCPUPercentControler() = default;
    // fraction: share of wall-clock time the work may use, above 0, 1 = all.
    virtual void mfn_v_Start(double fraction) = 0;
    // Sleeps as long as the work is ahead of its share (at most about
    // 200 ms per call).
    virtual void mfn_v_Limit() = 0;
};

class CPerformanceCounter {
public:
    virtual ~CPerformanceCounter() = default;
    // The counter now; false when it cannot be read (count unchanged).
    virtual bool mfn_b_GetCount(int64_t& count) = 0;
    // Low 32 bits of the counter now minus those of *since, wrapping; a
    // null since counts as 0.
    virtual uint32_t mfn_dw_GetElapsedCount(const int64_t* since) = 0;
};

// The clock of the CPU limiter, a seam for tests.
class CLimiterClock {
public:
    virtual ~CLimiterClock() = default;
    // Counts per second; false when unknown.
    virtual bool mfn_b_GetFrequency(int64_t& countsPerSecond) = 0;
    virtual bool mfn_b_GetCounter(int64_t& count) = 0;
    virtual void mfn_v_Sleep(uint32_t milliseconds) = 0;
};

// Microseconds of CLOCK_MONOTONIC; sleeps with the standard library.
class CMonotonicLimiterClock : public CLimiterClock {
public:
    bool mfn_b_GetFrequency(int64_t& countsPerSecond) override;
    bool mfn_b_GetCounter(int64_t& count) override;
    void mfn_v_Sleep(uint32_t milliseconds) override;
};

// Keeps the work to its share: the time slept since the start counts
// against the whole time since the start.
class CWin32CPUPercentControler : public CCPUPercentControler {
public:
    // clock: not owned, must outlive the limiter; null uses a
    // CMonotonicLimiterClock of the process.
    explicit CWin32CPUPercentControler(CLimiterClock* clock = nullptr);

    // Stores fraction and takes the start time; when the clock cannot be
    // read logs an "ERROR!" line and the limiter stays inactive.
    void mfn_v_Start(double fraction) override;
    // Before a successful start: returns at once. Otherwise, up to 20 times:
    // stops when slept / elapsed >= 1 - fraction (an elapsed time of 0 or
    // less needs no sleep), else sleeps 10 ms and adds the time that passed
    // to slept.
    void mfn_v_Limit() override;

    int64_t mfn_i64_GetSleptMs() const { return m_i64Slept; }

private:
    bool mfn_b_NowMs(int64_t& ms);

    CLimiterClock* m_pClock;
    double m_dFraction = 0;
    int64_t m_i64Start = 0;      // milliseconds
    int64_t m_i64Slept = 0;      // milliseconds
    int64_t m_i64Frequency = 0;  // counts per second; 0 until a start succeeds
};

// Microseconds of CLOCK_MONOTONIC.
class CWin32PerformanceCounter : public CPerformanceCounter {
public:
    bool mfn_b_GetCount(int64_t& count) override;
    uint32_t mfn_dw_GetElapsedCount(const int64_t* since) override;
};

// Low 32 bits of now minus those of since, as an unsigned difference (so a
// wrap of the low bits still gives the small positive difference).
inline uint32_t fn_dw_GetElapsedLow32(int64_t now, int64_t since) {
    return static_cast<uint32_t>(now) - static_cast<uint32_t>(since);
}

// Progress for batch runs and tests. Messages are printed as lines, the
// position as a percentage of the range at every further 10 %. A null
// stream prints nothing. With a cpuPercent of at most 0.99 mfn_b_Start
// attaches a CPU limiter and mfn_v_SetPos calls it.
class CConsoleProgressCallbackData : public CProgressCallbackData {
public:
    // out: not owned, must outlive this object; may be null.
    explicit CConsoleProgressCallbackData(std::FILE* out, double cpuPercent = 1.0,
                                          CLimiterClock* clock = nullptr);

    void mfn_v_SetMessage(const std::string& text) override;
    void mfn_v_SetRange(int64_t low, int64_t high) override;
    void mfn_v_SetPos(int64_t position) override;
    // Always true.
    bool mfn_b_Start() override;

    bool mfn_b_HasLimiter() const { return m_pLimiter != nullptr; }

private:
    std::FILE* m_pOut;
    double m_dCPUPercent;
    CLimiterClock* m_pClock;
    std::unique_ptr<CWin32CPUPercentControler> m_pLimiter;
    int64_t m_i64Low = 0;
    int64_t m_i64High = 0;
    int m_iLastTenth = -1;
};

// A console progress that prints nothing.
class CSilentProgressCallbackData : public CConsoleProgressCallbackData {
public:
    explicit CSilentProgressCallbackData(double cpuPercent = 1.0) : CConsoleProgressCallbackData(nullptr, cpuPercent) {}
};

// Base of the report templates: an integer and a text, 0 and "" when built.
class CProcessObj {
public:
    virtual ~CProcessObj() = default;

    int32_t m_iValue = 0;
    std::string m_sText;
};
