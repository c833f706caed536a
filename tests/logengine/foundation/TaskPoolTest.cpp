// Copyright (c) Kurmo Rivex developers.
//
// CTaskPool and CTaskBatch: failures come back in submission order whatever
// order the threads finish in, a throwing task is a failure with its
// message, a batch is reusable after a take, a pool runs what was queued
// before it stops, and a helping take runs the queued tasks on its caller.
#include "foundation/TaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class TaskPoolTest : public ::testing::TestWithParam<int> {};

TEST_P(TaskPoolTest, FailuresComeBackInSubmissionOrder) {
    CTaskPool pool(GetParam());
    CTaskBatch batch(pool);
    std::atomic<int> ran{0};
    for (int i = 0; i < 40; ++i) {
        batch.mfn_v_Submit([i, &ran]() -> std::string {
            // The early tasks take longest, so that with threads they end last.
            std::this_thread::sleep_for(std::chrono::microseconds((40 - i) * 50));
            ++ran;
            if (i == 7) throw std::runtime_error("failed in writing /r/7.png: No space left on device");
            return i % 10 == 3 ? "failed in writing /r/" + std::to_string(i) + ".png" : "";
        });
    }
    EXPECT_EQ(batch.mfn_n_GetCount(), 40u);
    const std::vector<std::string> failures = batch.mfn_x_TakeFailures();
    EXPECT_EQ(ran.load(), 40);
    EXPECT_EQ(failures, (std::vector<std::string>{"failed in writing /r/3.png",
                                                  "failed in writing /r/7.png: No space left on device",
                                                  "failed in writing /r/13.png", "failed in writing /r/23.png",
                                                  "failed in writing /r/33.png"}));
    // A new batch after the take: the old answers are gone.
    batch.mfn_v_Submit([] { return std::string(); });
    EXPECT_TRUE(batch.mfn_x_TakeFailures().empty());
    EXPECT_EQ(batch.mfn_n_GetCount(), 0u);
}

TEST_P(TaskPoolTest, PoolRunsQueuedTasksBeforeItStops) {
    std::atomic<int> ran{0};
    {
        CTaskPool pool(GetParam());
        EXPECT_EQ(pool.mfn_i_GetThreadCount(), GetParam() < 1 ? 0 : GetParam());
        for (int i = 0; i < 100; ++i) pool.mfn_v_Run([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(TaskPoolInline, WithoutThreadsTasksRunAtOnceOnTheCaller) {
    CTaskPool pool(0);
    CTaskBatch batch(pool);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        batch.mfn_v_Submit([&, i] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
            return std::string();
        });
        EXPECT_EQ(order.size(), static_cast<size_t>(i + 1));
    }
    EXPECT_TRUE(batch.mfn_x_TakeFailures().empty());
}

TEST(TaskPoolHelp, AHelpingTakeRunsTheQueuedTasksOnTheCaller) {
    CTaskPool pool(1);
    CTaskBatch batch(pool);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::vector<std::thread::id> ranOn(12);
    // The pool's one thread is held by the first task until the last one,
    // which only the caller can run, has run.
    batch.mfn_v_Submit([&]() -> std::string {
        ranOn[0] = std::this_thread::get_id();
        started = true;
        while (!release) std::this_thread::yield();
        return "failed in writing /r/0.png";
    });
    for (int i = 1; i < 12; ++i) {
        batch.mfn_v_Submit([&, i]() -> std::string {
            ranOn[static_cast<size_t>(i)] = std::this_thread::get_id();
            if (i == 11) release = true;
            return i % 4 == 1 ? "failed in writing /r/" + std::to_string(i) + ".png" : "";
        });
    }
    while (!started) std::this_thread::yield();
    EXPECT_EQ(batch.mfn_x_TakeFailures(true),
              (std::vector<std::string>{"failed in writing /r/0.png", "failed in writing /r/1.png",
                                        "failed in writing /r/5.png", "failed in writing /r/9.png"}));
    EXPECT_NE(ranOn[0], caller);
    for (size_t i = 1; i < ranOn.size(); ++i) EXPECT_EQ(ranOn[i], caller) << i;
    // Nothing queued: a helping take only waits.
    EXPECT_FALSE(pool.mfn_b_RunOneQueued());
    EXPECT_TRUE(batch.mfn_x_TakeFailures(true).empty());
}

INSTANTIATE_TEST_SUITE_P(Threads, TaskPoolTest, ::testing::Values(0, 1, 2, 7));

}  // namespace
