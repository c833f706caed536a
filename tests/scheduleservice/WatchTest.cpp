// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NTService.h"
#include "ServiceTestSupport.h"
#include "TestSupport.h"
#include "Watch.h"
#include "foundation/FileUtil.h"

namespace {

// Counts the notifications; the handler waits for m_gate, as the schedule
// service's reload waits for its schedule lock.
class COwner : public CNTService {
public:
    COwner() : CNTService("watch test", nullptr) {}
    void Run(int, char**) override {}
    void OnControlStop() override {}
    void OnWatchedFolderChanged(const std::string& folder) override {
        // Set before the gate is taken, so a test that holds the gate can tell that the handler
        // has been entered and is waiting.
        m_bEntered = true;
        std::lock_guard<std::mutex> gate(m_gate);
        {
            std::lock_guard<std::mutex> guard(m_folderLock);
            m_sFolder = folder;
        }
        // Counted last, after the folder is stored, so whoever sees the higher count also reads
        // the folder of that call.
        ++m_iCalls;
    }
    std::string Folder() {
        std::lock_guard<std::mutex> guard(m_folderLock);
        return m_sFolder;
    }

    std::mutex m_gate;
    std::atomic<bool> m_bEntered{false};
    std::atomic<int> m_iCalls{0};

private:
    std::mutex m_folderLock;
    std::string m_sFolder;
};

// Stopping does not wait for the worker threads; they are handed over here instead. They have to
// be joined while the owner still exists, and after that no handler can run, so the call count is
// final.
void fn_v_JoinStopped(CWatch& watch) {
    for (std::thread& worker : watch.mfn_x_TakeStoppedWorkers()) worker.join();
}

TEST(WatchTest, PathsKeepTheirCaseInByteOrderWithoutDuplicates) {
    CWatch watch;
    EXPECT_EQ(watch.mfn_i_FindPath("/a"), -1);
    // A path that is already known also returns 0; the second "/srv/a" just adds no entry.
    for (const char* path : {"/srv/b", "/srv/A", "/srv/a", "/srv/a", "/srv/B/c", "/srv/\xc3\xa9"})
        EXPECT_EQ(watch.AddPath(path), 0);
    // Capitals come before small letters, and bytes count as unsigned: A is 0x41, a is 0x61, and
    // the 0xc3 that begins the last name comes after both.
    const std::vector<std::string> expected{"/srv/A", "/srv/B/c", "/srv/a", "/srv/b", "/srv/\xc3\xa9"};
    EXPECT_EQ(watch.mfn_x_GetPaths(), expected);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(watch.mfn_i_FindPath(expected[i]), static_cast<int>(i));
}

TEST(WatchTest, WritesBelowTheFolderCallTheOwnerAgainAndAgain) {
    CTempDir dir;
    const std::string top = dir.path() + "data";
    ASSERT_TRUE(fn_b_CheckDirectory((top + "/sub").c_str()));
    COwner owner;
    CWatch watch;
    watch.mfn_v_SetOwner(&owner);
    watch.AddPath(top);
    watch.start();
    ASSERT_TRUE(watch.mfn_b_IsRunning());

    // Each step must call the owner once more. One write makes several
    // events that may come in more than one batch, so the count is allowed
    // to settle before the next step.
    auto expectCall = [&](const std::function<void()>& change) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int before = owner.m_iCalls;
        change();
        return fn_b_WaitUntil([&] { return owner.m_iCalls > before; });
    };
    EXPECT_TRUE(expectCall([&] { fn_v_WriteWholeFile(top + "/sub/schedule.ml", "x"); }));
    // The owner is told the folder that was added, not the subfolder in which the file changed.
    EXPECT_EQ(owner.Folder(), top);
    // The same file again: the watch must go on after its first notification.
    EXPECT_TRUE(expectCall([&] { fn_v_WriteWholeFile(top + "/sub/schedule.ml", "y"); }));
    // A folder made after the start is watched as well.
    EXPECT_TRUE(expectCall([&] { fn_b_CheckDirectory((top + "/new").c_str()); }));
    EXPECT_TRUE(expectCall([&] { fn_v_WriteWholeFile(top + "/new/later.txt", "z"); }));
    watch.stop();
    fn_v_JoinStopped(watch);
}

TEST(WatchTest, StopDoesNotWaitForAHandlerThatWaitsForTheCaller) {
    // The owner is declared before the watch here, so it outlives it, and the workers are joined
    // before either goes away.
    CTempDir dir;
    COwner owner;
    CWatch watch;
    watch.mfn_v_SetOwner(&owner);
    watch.AddPath(dir.path());
    watch.mfn_i_Activate(true);
    {
        // Stands for a caller that stops the watch while it holds the lock the handler needs. If
        // stopping joined the worker, the two would wait for each other forever.
        std::lock_guard<std::mutex> held(owner.m_gate);
        fn_v_WriteWholeFile(dir.file("schedule.ml"), "x");
        // Without this wait the stop could come before the handler is entered, and the case would
        // not be tested.
        ASSERT_TRUE(fn_b_WaitUntil([&] { return owner.m_bEntered.load(); }));
        // The handler waits for m_gate, which this thread holds.
        watch.mfn_i_Activate(false);
        EXPECT_FALSE(watch.mfn_b_IsRunning());
        watch.mfn_v_Release();
        EXPECT_TRUE(watch.mfn_x_GetPaths().empty());
    }
    // Must come after the block: the worker can finish only once the gate is free.
    fn_v_JoinStopped(watch);
    // The call that was waiting still completes, but further events of the same write bring no
    // second call after the stop.
    EXPECT_EQ(owner.m_iCalls, 1);
}

TEST(WatchTest, MissingFolderEndsTheWorkerWithoutCallingTheOwner) {
    CTempDir dir;
    COwner owner;
    CWatch watch;
    watch.mfn_v_SetOwner(&owner);
    watch.AddPath(dir.path() + "missing");
    watch.start();
    // Running means started and not yet stopped; it does not tell whether the worker found its
    // folder.
    EXPECT_TRUE(watch.mfn_b_IsRunning());
    watch.stop();
    fn_v_JoinStopped(watch);
    EXPECT_EQ(owner.m_iCalls, 0);
}

TEST(WatchTest, StopAndReleaseAreHarmlessWhenRepeated) {
    CWatch watch;
    // Stopped before any start, then released twice. As no worker was ever started, none is left
    // to join at the end.
    watch.stop();
    watch.AddPath("/srv");
    watch.mfn_v_Release();
    watch.mfn_v_Release();
    EXPECT_FALSE(watch.mfn_b_IsRunning());
    EXPECT_TRUE(watch.mfn_x_GetPaths().empty());
    EXPECT_TRUE(watch.mfn_x_TakeStoppedWorkers().empty());
}

}  // namespace
