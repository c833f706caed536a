// Copyright (c) Kurmo Rivex developers.
//
// CTaskPool and CTaskBatch: failures come back in submission order whatever
// order the threads finish in, a throwing task is a failure with its
// message, a batch is reusable after a take, and a pool runs what was
// queued before it stops.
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

INSTANTIATE_TEST_SUITE_P(Threads, TaskPoolTest, ::testing::Values(0, 1, 2, 7));

}  // namespace
