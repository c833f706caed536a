// Copyright (c) Kurmo Rivex developers.
#include "foundation/Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// A counter of microseconds that moves only when the test works or the
// limiter sleeps.
class CFakeClock : public CLimiterClock {
public:
    // The value and the success flag are set separately, so a test can have the call fail, or
    // succeed with a frequency of 0.
    bool mfn_b_GetFrequency(int64_t& countsPerSecond) override {
        countsPerSecond = m_i64Frequency;
        return m_bFrequencyOk;
    }
    bool mfn_b_GetCounter(int64_t& count) override {
        count = m_i64Now;
        return m_bCounterOk;
    }
    void mfn_v_Sleep(uint32_t milliseconds) override {
        ++m_iSleeps;
        // With a value set in m_i64SleepUs the sleep takes that long whatever was asked, as a real
        // system may oversleep; otherwise the milliseconds asked are turned into microseconds.
        m_i64Now += m_i64SleepUs >= 0 ? m_i64SleepUs : int64_t{milliseconds} * 1000;
    }
    void mfn_v_Work(int64_t milliseconds) { m_i64Now += milliseconds * 1000; }

    // A million counts per second, so one count is one microsecond.
    int64_t m_i64Frequency = 1000000;
    bool m_bFrequencyOk = true;
    bool m_bCounterOk = true;
    int64_t m_i64Now = 7000000123;  // not a multiple of 1000 on purpose
    int64_t m_i64SleepUs = -1;      // -1: exactly as asked
    int m_iSleeps = 0;
};

struct SLimitCase {
    const char* what;
    double fraction;
    int64_t workMs;      // before the one mfn_v_Limit call
    int64_t sleepUs;     // what one sleep really takes; -1 as asked
    int expectedSleeps;
};

// clang-format off
const SLimitCase kLimitCases[] = {
    {"no time since the start",       0.5,  0,   -1,     0},
    {"fraction 1 never sleeps",       1.0,  100, -1,     0},
    {"half: sleep as long as worked", 0.5,  100, -1,     10},
    {"three quarters",                0.75, 30,  -1,     1},
    {"at most 20 sleeps a call",      0.1,  100, -1,     20},
    {"long sleeps count in full",     0.5,  100, 25000,  4},
};
// clang-format on

TEST(ProgressTest, LimiterSleepDecisions) {
    // The limiter sleeps in steps of 10 ms until work is down to its share. At 0.5, 100 ms of work
    // needs 100 ms of sleep, 10 steps; at 0.75, 30 ms needs 10 ms, one step. At 0.1 it would need
    // 900 ms, but the call stops after 20. Sleeps that really take 25 ms are counted as such, so 4
    // are enough.
    for (const SLimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.what);
        CFakeClock clock;
        clock.m_i64SleepUs = c.sleepUs;
        CWin32CPUPercentControler limiter(&clock);
        // The start sets the point from which time is counted, so it has to come before the work.
        limiter.mfn_v_Start(c.fraction);
        clock.mfn_v_Work(c.workMs);
        limiter.mfn_v_Limit();
        EXPECT_EQ(clock.m_iSleeps, c.expectedSleeps);
    }
}

TEST(ProgressTest, LimiterInactiveWithoutAGoodStart) {
    CFakeClock clock;
    CWin32CPUPercentControler limiter(&clock);
    clock.mfn_v_Work(100);
    limiter.mfn_v_Limit();  // never started
    EXPECT_EQ(clock.m_iSleeps, 0);

    clock.m_bFrequencyOk = false;
    limiter.mfn_v_Start(0.5);
    clock.mfn_v_Work(100);
    limiter.mfn_v_Limit();
    EXPECT_EQ(clock.m_iSleeps, 0);

    clock.m_bFrequencyOk = true;
    // A frequency of 0 cannot turn counts into time, so it is treated like a failed reading.
    clock.m_i64Frequency = 0;
    limiter.mfn_v_Start(0.5);
    limiter.mfn_v_Limit();
    EXPECT_EQ(clock.m_iSleeps, 0);

    clock.m_i64Frequency = 1000000;
    // The counter fails during the start alone and works again before the limit call. The missing
    // start is then what keeps the limiter from sleeping.
    clock.m_bCounterOk = false;
    limiter.mfn_v_Start(0.5);
    clock.m_bCounterOk = true;
    clock.mfn_v_Work(100);
    limiter.mfn_v_Limit();
    EXPECT_EQ(clock.m_iSleeps, 0);
}

TEST(ProgressTest, LimiterKeepsASteadyWorkerToItsShare) {
    CFakeClock clock;
    CWin32CPUPercentControler limiter(&clock);
    limiter.mfn_v_Start(0.5);
    // Each round works 10 ms and so owes 10 ms of sleep at a share of one half; 100 rounds add up
    // to 1000 ms.
    for (int i = 0; i < 100; ++i) {
        clock.mfn_v_Work(10);
        limiter.mfn_v_Limit();
    }
    // 1000 ms of work: about as much sleep, never more than one step apart.
    EXPECT_GE(limiter.mfn_i64_GetSleptMs(), 1000);
    EXPECT_LE(limiter.mfn_i64_GetSleptMs(), 1010);

    // A counter that cannot be read stops the call without sleeping.
    clock.mfn_v_Work(100);
    // The work just done would call for sleep, so the unchanged count comes from the failed
    // reading.
    clock.m_bCounterOk = false;
    const int before = clock.m_iSleeps;
    limiter.mfn_v_Limit();
    EXPECT_EQ(clock.m_iSleeps, before);
}

TEST(ProgressTest, PerformanceCounterCountsMicrosecondsAndWraps) {
    CWin32PerformanceCounter counter;
    int64_t count = 0;
    ASSERT_TRUE(counter.mfn_b_GetCount(count));
    // The counter is read again inside the call, so at least these 100 counts have passed. The
    // upper bound of 60 seconds leaves room for a slow machine.
    const int64_t since = count - 100;
    const uint32_t elapsed = counter.mfn_dw_GetElapsedCount(&since);
    EXPECT_GE(elapsed, 100u);
    EXPECT_LT(elapsed, 60000000u);
    // Only the low 32 bits take part: high bits of since change nothing.
    const int64_t wrapped = count - 100 + (int64_t{7} << 32);
    const uint32_t elapsedWrapped = counter.mfn_dw_GetElapsedCount(&wrapped);
    EXPECT_GE(elapsedWrapped, 100u);
    EXPECT_LT(elapsedWrapped, 60000000u);

    // The difference is taken modulo 2^32: 0x00000010 - 0xFFFFFFF0 wraps to 0x20. The second pair
    // has other high bits and must give the same.
    EXPECT_EQ(fn_dw_GetElapsedLow32(0x100000010LL, 0xFFFFFFF0LL), 0x20u);
    EXPECT_EQ(fn_dw_GetElapsedLow32(0x500000010LL, 0x2FFFFFFF0LL), 0x20u);
}

// The flush and the rewind let the same stream change from writing to reading, and reading then
// starts at the beginning.
std::string fn_s_Captured(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), stream)) > 0) text.append(buffer, n);
    return text;
}

TEST(ProgressTest, ConsoleProgressPrintsMessagesAndTenths) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        CConsoleProgressCallbackData progress(out);
        EXPECT_TRUE(progress.mfn_b_Start());
        EXPECT_FALSE(progress.mfn_b_HasLimiter());
        progress.mfn_v_SetMessage("Reading access.log");
        progress.mfn_v_SetRange(100, 300);
        // The range spans 200, so 110 is 5% and prints nothing new after 0%, while 120 reaches
        // 10%. A line appears when a higher tenth is reached: 125, the step back to 199 and 400
        // beyond the end add none.
        for (int64_t pos : {100, 110, 120, 125, 200, 199, 300, 400}) progress.mfn_v_SetPos(pos);
        progress.mfn_v_SetRange(0, 0);
        progress.mfn_v_SetPos(5);  // an empty range prints nothing
    }
    EXPECT_EQ(fn_s_Captured(out), "Reading access.log\n0%\n10%\n50%\n100%\n");
    std::fclose(out);
}

TEST(ProgressTest, StopFlagIsSetFromAnotherThread) {
    CSilentProgressCallbackData progress;
    EXPECT_FALSE(progress.mfn_b_IsStopped());
    // Joining first makes sure that the request is complete and visible to this thread before it
    // is checked.
    std::thread([&progress] { progress.mfn_v_RequestStop(); }).join();
    EXPECT_TRUE(progress.mfn_b_IsStopped());
}

TEST(ProgressTest, ConsoleProgressAttachesTheLimiterAtOrBelow99Percent) {
    CFakeClock clock;
    CConsoleProgressCallbackData limited(nullptr, 0.5, &clock);
    EXPECT_TRUE(limited.mfn_b_Start());
    EXPECT_TRUE(limited.mfn_b_HasLimiter());
    limited.mfn_v_SetRange(0, 10);
    clock.mfn_v_Work(50);
    limited.mfn_v_SetPos(1);
    // Moving the position is what runs the limiter: 50 ms of work at one half gives 50 ms of
    // sleep, five steps of 10 ms.
    EXPECT_EQ(clock.m_iSleeps, 5);

    // 0.995 is above the limit and runs freely; 0.99 is the border itself and still gets a
    // limiter. It is attached by the start call, so both are started before they are asked.
    CConsoleProgressCallbackData full(nullptr, 0.995, &clock);
    full.mfn_b_Start();
    EXPECT_FALSE(full.mfn_b_HasLimiter());
    CConsoleProgressCallbackData edge(nullptr, 0.99, &clock);
    edge.mfn_b_Start();
    EXPECT_TRUE(edge.mfn_b_HasLimiter());
}

}  // namespace
