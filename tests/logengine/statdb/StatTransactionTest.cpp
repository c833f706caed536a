// Copyright (c) Kurmo Rivex developers.
//
// CStatTransaction over a real folder: what a run reads and what the folder
// shows before and after the commit, rollback, the folder lock, ClearAll and
// Remove, and the folder after a commit that fails (or the process that
// ends) at each of its write points in turn.
#include "statdb/StatTransaction.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"

namespace {

namespace fs = std::filesystem;

// File name -> contents.
using CState = std::map<std::string, std::string>;

// clang-format off
const CState kOld = {
    {"main.dat",     "main 1"},
    {"20240301.dat", "day 1 v1"},
    {"20240302.dat", "day 2 v1"},
    {"ip.dat",       "ip 1"},
    {"notes.txt",    "notes"},  // not a statistics file
};
// kOld after fn_v_Stage without and with ClearAll.
const CState kNew = {
    {"main.dat",     "main 2"},
    {"20240301.dat", "day 1 v2"},
    {"20240303.dat", "day 3 v2"},
    {"ip.dat",       "ip 1"},
    {"notes.txt",    "notes"},
};
// ip.dat is missing here although fn_v_Stage does not name it: ClearAll drops each statistics file
// that the run does not write again.
const CState kNewCleared = {
    {"main.dat",     "main 2"},
    {"20240301.dat", "day 1 v2"},
    {"20240303.dat", "day 3 v2"},
    {"notes.txt",    "notes"},
};
// clang-format on

void fn_v_Put(CStatTransaction& transaction, const std::string& name, const std::string& text) {
    // The text goes to the path the transaction hands out for the name, not into the folder, so
    // the committed file stays in place until the commit.
    fn_v_WriteWholeFile(transaction.mfn_s_WritePath(name), text);
}

// Two files rewritten, one added, one removed.
void fn_v_Stage(CStatTransaction& transaction, bool clearAll) {
    // This has to come before the puts: ClearAll also drops what the run has written so far, so a
    // later call would lose the new versions.
    if (clearAll) transaction.mfn_v_ClearAll();
    fn_v_Put(transaction, "main.dat", "main 2");
    fn_v_Put(transaction, "20240303.dat", "day 3 v2");
    fn_v_Put(transaction, "20240301.dat", "day 1 v2");
    transaction.mfn_v_Remove("20240302.dat");
}

// The regular files of folder (the lock file aside).
CState fn_x_Files(const std::string& folder) {
    CState files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        // The iterator does not descend, so the journal folder is seen as a directory and skipped;
        // versions not yet applied cannot pass for contents of the folder.
        if (entry.is_regular_file() && name != "db.lock") files[name] = fn_s_ReadWholeFile(entry.path());
    }
    return files;
}

// Every regular file below the journal folder.
std::vector<std::string> fn_v_JournalFiles(const std::string& folder) {
    std::vector<std::string> names;
    // recursive_directory_iterator throws for a path that does not exist, so a folder without a
    // journal is answered here as one with no journal files.
    if (!fs::exists(folder + "/journal")) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder + "/journal"))
        if (entry.is_regular_file()) names.push_back(entry.path().string());
    return names;
}

std::string fn_s_Describe(const CState& state) {
    std::string out;
    for (const auto& [name, text] : state) out += name + "=\"" + text + "\" ";
    return out;
}

// The hook: records every operation asked about and fails (or, in a child
// process, ends it) at the nth.
constexpr int kCrashStatus = 42;
struct CAsked {
    EFileOp op;
    std::string path;
};
// Its size is also the number of the current operation. It is cleared before a count starts, or
// g_failAt would be measured from the operations of an earlier commit.
std::vector<CAsked> g_asked;
// Counted from 1. At 0 the count hits nothing, because the hook records the operation before it
// compares the size, which is then at least 1.
int g_failAt = 0;
bool g_crash = false;
std::string g_crashOutside;  // crash at the first operation on a path not under this

int fn_i_FailAt(EFileOp op, const char* path) {
    g_asked.push_back({op, path});
    // While g_crashOutside is empty the count decides: with g_failAt 3 two operations pass and the
    // third is hit. Otherwise the path decides and g_failAt is ignored: rfind at position 0 tests
    // for a prefix, so with "crashed/journal" an operation on "crashed/journal/commit" passes and
    // one on "crashed/main.dat" is hit.
    const bool hit = g_crashOutside.empty() ? static_cast<int>(g_asked.size()) == g_failAt
                                            : std::string(path).rfind(g_crashOutside, 0) != 0;
    if (!hit) return 0;
    // _exit runs no destructors, so the transaction cannot tidy up and the folder stays as the
    // operations before this one left it.
    if (g_crash) ::_exit(kCrashStatus);
    return EIO;
}

const char* fn_p_OpName(EFileOp op) {
    switch (op) {
        case EFileOp::eCreate: return "create";
        case EFileOp::eWrite: return "write";
        case EFileOp::eSync: return "sync";
        case EFileOp::eRename: return "rename";
        case EFileOp::eRemove: return "remove";
    }
    return "?";
}

class StatTransactionTest : public ::testing::Test {
protected:
    // The hook outlives the test that sets it, and the first test below ends with it still set;
    // left in place it would reach the file operations of the next test.
    void TearDown() override { fn_v_SetFileFaultHook(nullptr); }

    // A folder holding state, committed by a transaction of its own.
    std::string mfn_s_Folder(const std::string& name, const CState& state) {
        const std::string folder = m_dir.file(name);
        EXPECT_EQ(::mkdir(folder.c_str(), 0777), 0);
        // This transaction ends with the function and gives up the folder lock, so the caller can
        // open the folder at once. Without the commit its end would drop the files.
        CStatTransaction transaction;
        transaction.mfn_v_Open(folder, 0, nullptr);
        for (const auto& [file, text] : state) fn_v_Put(transaction, file, text);
        transaction.mfn_v_Commit();
        return folder;
    }

    CTempDir m_dir;
};

TEST_F(StatTransactionTest, RunReadsItsOwnVersionsAndTheFolderKeepsTheCommittedOnes) {
    const std::string folder = mfn_s_Folder("db", kOld);
    CStatTransaction transaction;
    transaction.mfn_v_Open(folder, 0, nullptr);
    EXPECT_TRUE(transaction.mfn_b_IsOpen());
    EXPECT_FALSE(transaction.mfn_b_HasChanges());
    EXPECT_EQ(transaction.mfn_s_ReadPath("main.dat"), folder + "/main.dat");

    fn_v_Stage(transaction, false);
    EXPECT_TRUE(transaction.mfn_b_HasChanges());
    EXPECT_EQ(fn_s_ReadWholeFile(transaction.mfn_s_ReadPath("main.dat")), "main 2");
    EXPECT_EQ(fn_s_ReadWholeFile(transaction.mfn_s_ReadPath("20240303.dat")), "day 3 v2");
    EXPECT_EQ(transaction.mfn_s_ReadPath("20240302.dat"), "") << "removed by the run";
    EXPECT_EQ(transaction.mfn_s_ReadPath("ip.dat"), folder + "/ip.dat") << "not touched by the run";
    EXPECT_EQ(fn_x_Files(folder), kOld) << "nothing visible before the commit";

    transaction.mfn_v_Commit();
    EXPECT_EQ(fn_x_Files(folder), kNew);
    EXPECT_FALSE(transaction.mfn_b_HasChanges());
    EXPECT_EQ(transaction.mfn_s_ReadPath("main.dat"), folder + "/main.dat");
    // 20240302.dat no longer exists, yet its path is given: with no change pending the folder's
    // path is returned without a look for the file. An empty path therefore means that this run
    // removed the name, not that the file is absent.
    EXPECT_EQ(transaction.mfn_s_ReadPath("20240302.dat"), folder + "/20240302.dat");
    EXPECT_TRUE(fn_v_JournalFiles(folder).empty());

    // A commit without changes writes nothing.
    g_asked.clear();
    // Set only now, after the commit that had work to do, so that an empty g_asked speaks for the
    // second commit alone.
    fn_v_SetFileFaultHook(fn_i_FailAt);
    transaction.mfn_v_Commit();
    EXPECT_TRUE(g_asked.empty());
}

// Rollback, close and destruction all drop what the run wrote.
class StatTransactionRollbackTest : public StatTransactionTest, public ::testing::WithParamInterface<int> {};

// The parameter picks the ending: 0 calls Rollback, 1 calls Close, and 2 leaves it to the
// destructor at the end of the inner block.
TEST_P(StatTransactionRollbackTest, DroppedRunLeavesTheCommittedState) {
    const std::string folder = mfn_s_Folder("db", kOld);
    {
        CStatTransaction transaction;
        transaction.mfn_v_Open(folder, 0, nullptr);
        fn_v_Stage(transaction, true);
        ASSERT_FALSE(fn_v_JournalFiles(folder).empty());
        if (GetParam() == 0) {
            transaction.mfn_v_Rollback();
            EXPECT_FALSE(transaction.mfn_b_HasChanges());
            EXPECT_EQ(transaction.mfn_s_ReadPath("main.dat"), folder + "/main.dat");
            EXPECT_EQ(transaction.mfn_s_ReadPath("20240302.dat"), folder + "/20240302.dat");
            // A staged change that survived the rollback would be applied here, and the comparison
            // with kOld after the block would fail.
            transaction.mfn_v_Commit();  // nothing left to commit
        } else if (GetParam() == 1) {
            transaction.mfn_v_Close();
            EXPECT_FALSE(transaction.mfn_b_IsOpen());
        }
        // In case 2 the transaction is still alive and its versions still stand, so its journal is
        // looked at only after the block.
        if (GetParam() != 2) {
            EXPECT_TRUE(fn_v_JournalFiles(folder).empty());
        }
    }
    EXPECT_EQ(fn_x_Files(folder), kOld);
    EXPECT_TRUE(fn_v_JournalFiles(folder).empty());
    EXPECT_TRUE(fn_b_IsLockFree(folder + "/db.lock"));
}

INSTANTIATE_TEST_SUITE_P(RollbackCloseDestruction, StatTransactionRollbackTest, ::testing::Values(0, 1, 2));

// A savepoint, then rewrites, removals and a new file: going back gives
// the savepoint's versions (and the folder's files behind them) again, and
// the journal keeps no version that neither the run nor a savepoint names.
TEST_F(StatTransactionTest, RollbackToSavepointBringsItsVersionsBack) {
    const std::string folder = mfn_s_Folder("db", kOld);
    CStatTransaction transaction;
    transaction.mfn_v_Open(folder, 0, nullptr);
    // "-" covers two answers: an empty path, when the run removed the file, and a path with no
    // file behind it, as for 20240304.dat after going back, which then has neither a version nor a
    // committed file.
    const auto read = [&](const std::string& name) {
        const std::string path = transaction.mfn_s_ReadPath(name);
        return path.empty() || !fs::exists(path) ? std::string("-") : fn_s_ReadWholeFile(path);
    };
    fn_v_Put(transaction, "main.dat", "main 2");
    fn_v_Put(transaction, "20240303.dat", "day 3 v2");
    transaction.mfn_v_Savepoint();
    fn_v_Put(transaction, "main.dat", "main 3");
    fn_v_Put(transaction, "main.dat", "main 4");
    transaction.mfn_v_Remove("20240303.dat");
    fn_v_Put(transaction, "20240304.dat", "day 4");
    transaction.mfn_v_Remove("20240301.dat");
    // Five puts leave four files: "main 3" was replaced before a savepoint named it, so it is
    // gone, while "main 2" was replaced too but is still needed. The removals add no file.
    EXPECT_EQ(fn_v_JournalFiles(folder).size(), 4u) << "main 2 and day 3 for the savepoint, main 4, day 4";
    transaction.mfn_v_RollbackToSavepoint();
    EXPECT_EQ(read("main.dat"), "main 2");
    EXPECT_EQ(read("20240303.dat"), "day 3 v2");
    EXPECT_EQ(read("20240304.dat"), "-");
    EXPECT_EQ(read("20240301.dat"), "day 1 v1");
    EXPECT_EQ(fn_v_JournalFiles(folder).size(), 2u);

    // A later savepoint lets the versions only the earlier one named go.
    fn_v_Put(transaction, "main.dat", "main 5");
    transaction.mfn_v_Savepoint();
    // Just before this savepoint there were three versions: "main 2", "main 5" and "day 3 v2". The
    // new savepoint names the last two, so "main 2" goes.
    EXPECT_EQ(fn_v_JournalFiles(folder).size(), 2u);
    transaction.mfn_v_Commit();
    CState expected = kOld;
    expected["main.dat"] = "main 5";
    expected["20240303.dat"] = "day 3 v2";
    EXPECT_EQ(fn_x_Files(folder), expected);
    EXPECT_TRUE(fn_v_JournalFiles(folder).empty());
}

TEST_F(StatTransactionTest, SecondTransactionIsRefusedUntilTheFirstCloses) {
    const std::string folder = mfn_s_Folder("db", kOld);
    CStatTransaction first;
    first.mfn_v_Open(folder, 0, nullptr);
    EXPECT_FALSE(fn_b_IsLockFree(folder + "/db.lock"));

    CStatTransaction second;
    try {
        // With a wait of 0 a held folder is refused with an exception instead of being waited for.
        second.mfn_v_Open(folder, 0, nullptr);
        ADD_FAILURE() << "opened a held folder";
    } catch (const CKFatalException& e) {
        EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
    }
    EXPECT_FALSE(second.mfn_b_IsOpen());
    int asked = 0;
    const auto started = std::chrono::steady_clock::now();
    // The stop function answers false the first time and true the second, so the open has to ask
    // it repeatedly while it waits. Being stopped throws the same exception type as being refused.
    EXPECT_THROW(second.mfn_v_Open(folder, 30, [&asked] { return ++asked >= 2; }), CKFatalException);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the stop ends the wait";
    EXPECT_TRUE(first.mfn_b_IsOpen()) << "the refused one took nothing from the holder";

    first.mfn_v_Close();
    second.mfn_v_Open(folder, 0, nullptr);
    EXPECT_TRUE(second.mfn_b_IsOpen());
    // Needed before the thread starts: if the folder were still held, the open in the thread would
    // throw, and an exception that leaves a thread function ends the process.
    second.mfn_v_Close();

    // A waiting open gets the folder when the holder's run ends.
    std::atomic<bool> held{false};
    std::thread holder([&] {
        CStatTransaction other;
        other.mfn_v_Open(folder, 0, nullptr);
        // Set after the open, so that the main thread cannot get ahead and take the folder first.
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    first.mfn_v_Open(folder, 10, nullptr);
    EXPECT_TRUE(first.mfn_b_IsOpen());
    holder.join();
}

TEST_F(StatTransactionTest, ClearAllDropsEveryStatisticsFileNotWrittenAgain) {
    const std::string folder = mfn_s_Folder("db", kOld);
    CStatTransaction transaction;
    transaction.mfn_v_Open(folder, 0, nullptr);
    fn_v_Put(transaction, "ip.dat", "ip 2");
    transaction.mfn_v_ClearAll();
    EXPECT_TRUE(fn_v_JournalFiles(folder).empty()) << "what was written before is dropped";
    EXPECT_TRUE(transaction.mfn_b_HasChanges());
    // live.dat is not in kOld: after ClearAll the name of a statistics file reads as removed
    // whether or not the folder has the file.
    for (const char* name : {"main.dat", "20240301.dat", "ip.dat", "live.dat"})
        EXPECT_EQ(transaction.mfn_s_ReadPath(name), "") << name;
    EXPECT_EQ(transaction.mfn_s_ReadPath("notes.txt"), folder + "/notes.txt");

    fn_v_Put(transaction, "main.dat", "main 2");
    EXPECT_EQ(fn_s_ReadWholeFile(transaction.mfn_s_ReadPath("main.dat")), "main 2");
    EXPECT_EQ(fn_x_Files(folder), kOld);
    transaction.mfn_v_Commit();
    EXPECT_EQ(fn_x_Files(folder), (CState{{"main.dat", "main 2"}, {"notes.txt", "notes"}}));
    EXPECT_TRUE(fn_v_JournalFiles(folder).empty());
}

TEST_F(StatTransactionTest, RemoveDropsTheNewVersionAndTheCommittedFile) {
    const std::string folder = mfn_s_Folder("db", kOld);
    CStatTransaction transaction;
    transaction.mfn_v_Open(folder, 0, nullptr);
    fn_v_Put(transaction, "20240302.dat", "day 2 v2");
    // Dropping the new version must not let the committed "day 2 v1" show through again: the name
    // has to read as removed.
    transaction.mfn_v_Remove("20240302.dat");
    EXPECT_TRUE(fn_v_JournalFiles(folder).empty());
    EXPECT_EQ(transaction.mfn_s_ReadPath("20240302.dat"), "");
    transaction.mfn_v_Remove("20240301.dat");
    fn_v_Put(transaction, "20240301.dat", "day 1 v3");  // written again after the removal
    EXPECT_EQ(fn_s_ReadWholeFile(transaction.mfn_s_ReadPath("20240301.dat")), "day 1 v3");
    transaction.mfn_v_Remove("20991231.dat");  // never existed
    EXPECT_EQ(fn_x_Files(folder), kOld);

    transaction.mfn_v_Commit();
    CState expected = kOld;
    expected.erase("20240302.dat");
    expected["20240301.dat"] = "day 1 v3";
    EXPECT_EQ(fn_x_Files(folder), expected);
}

// The commit fails at its nth write point (an error, or the process ends
// there), the run's objects are gone, and the next open recovers: the
// folder then holds the old state or the new one, and the new one whenever
// the commit record had been written.
enum class EStop { eError, eCrash };
void PrintTo(EStop stop, std::ostream* out) { *out << (stop == EStop::eError ? "error" : "crash"); }

// The parameter pairs the way the commit is stopped with whether fn_v_Stage begins with ClearAll,
// which gives four runs.
class StatTransactionFaultTest : public StatTransactionTest,
                                 public ::testing::WithParamInterface<std::tuple<EStop, bool>> {
protected:
    // False when the commit went through without reaching point n.
    bool mfn_b_FailCommitAt(const std::string& folder, int n) {
        const bool clearAll = std::get<1>(GetParam());
        g_asked.clear();
        g_failAt = n;
        if (std::get<0>(GetParam()) == EStop::eError) {
            g_crash = false;
            CStatTransaction transaction;
            transaction.mfn_v_Open(folder, 0, nullptr);
            fn_v_Stage(transaction, clearAll);
            // Set after the staging, so point 1 is the first operation of the commit and the
            // writes of fn_v_Stage are not counted.
            fn_v_SetFileFaultHook(fn_i_FailAt);
            bool failed = false;
            try {
                transaction.mfn_v_Commit();
            } catch (const CKFatalException& e) {
                failed = true;
                EXPECT_EQ(std::string(e.what()).rfind("failed in ", 0), 0u) << e.what();
            }
            // Cleared before the return destroys the transaction, so its destructor runs without
            // injected errors.
            fn_v_SetFileFaultHook(nullptr);
            return failed;
        }
        // Set before the fork, since the child works on copies of the globals. For the same reason
        // what its hook records does not reach the parent.
        g_crash = true;
        return mfn_b_RunInChild([&] {
            CStatTransaction transaction;
            transaction.mfn_v_Open(folder, 0, nullptr);
            fn_v_Stage(transaction, clearAll);
            fn_v_SetFileFaultHook(fn_i_FailAt);
            transaction.mfn_v_Commit();
        });
    }

    // Runs body in a child process; true when the hook ended it.
    static bool mfn_b_RunInChild(const std::function<void()>& body) {
        const pid_t pid = ::fork();
        // The child must not return from here, or a copy of the whole test run would carry on in
        // it. Status 3 tells an exception from a body that finished (0) and from the hook (42).
        if (pid == 0) {
            int status = 0;
            try {
                body();
            } catch (...) {
                status = 3;
            }
            ::_exit(status);
        }
        int status = -1;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kCrashStatus) << WEXITSTATUS(status);
        return WEXITSTATUS(status) == kCrashStatus;
    }

    std::string mfn_s_Point(int n) const {
        // No text for a crash, whose records ended with the child, nor for a commit that went
        // through, which asked about fewer than n operations. Otherwise n counts from 1 and the
        // vector from 0.
        if (std::get<0>(GetParam()) == EStop::eCrash || n > static_cast<int>(g_asked.size())) return "";
        const CAsked& asked = g_asked[static_cast<size_t>(n - 1)];
        return std::string(fn_p_OpName(asked.op)) + " " + asked.path;
    }
};

TEST_P(StatTransactionFaultTest, FolderHoldsTheOldOrTheNewStateAfterAFailureAtEveryPoint) {
    const CState& newState = std::get<1>(GetParam()) ? kNewCleared : kNew;
    int beforeRecord = 0;
    int afterRecord = 0;
    for (int n = 1;; ++n) {
        // How many write points there are is not written down: n grows until a commit ends without
        // being hit. The bound stops the loop when that does not happen.
        ASSERT_LT(n, 100) << "the commit never went through";
        const std::string folder = mfn_s_Folder("db" + std::to_string(n), kOld);
        const bool failed = mfn_b_FailCommitAt(folder, n);
        const std::string point = "point " + std::to_string(n) + " " + mfn_s_Point(n);
        // Read before the folder is opened again, because that open recovers and empties the
        // journal. In the error runs the failed transaction is already destroyed, so a record
        // found here has outlived its destructor.
        const bool recorded = fs::exists(folder + "/journal/commit");
        {
            CStatTransaction reopened;
            reopened.mfn_v_Open(folder, 0, nullptr);
        }
        const CState state = fn_x_Files(folder);
        EXPECT_TRUE(fn_v_JournalFiles(folder).empty()) << point;
        if (!failed) {
            EXPECT_EQ(state, newState);
            break;
        }
        // A mixture, such as the new main.dat beside the old 20240301.dat, equals neither state
        // and fails in both branches.
        if (recorded) {
            ++afterRecord;
            EXPECT_EQ(state, newState) << point << ": the record was written, yet the folder holds "
                                       << fn_s_Describe(state);
        } else {
            ++beforeRecord;
            EXPECT_EQ(state, kOld) << point << ": no record, yet the folder holds " << fn_s_Describe(state);
        }
    }
    // Guards the test itself: if the failures all fell on one side of the record, the checks for
    // the other side would not have run.
    EXPECT_GT(beforeRecord, 4);
    EXPECT_GT(afterRecord, 4);
}

INSTANTIATE_TEST_SUITE_P(ErrorOrCrash_KeepOrClearAll, StatTransactionFaultTest,
                         ::testing::Combine(::testing::Values(EStop::eError, EStop::eCrash), ::testing::Bool()),
                         [](const auto& param) {
                             // GoogleTest wants distinct names without blanks or punctuation;
                             // these are ErrorKeep, ErrorClearAll, CrashKeep and CrashClearAll.
                             return std::string(std::get<0>(param.param) == EStop::eError ? "Error" : "Crash") +
                                    (std::get<1>(param.param) ? "ClearAll" : "Keep");
                         });

// A record that fails its check cannot tell which state the folder is in.
TEST_F(StatTransactionTest, DamagedCommitRecordRefusesTheFolder) {
    const std::string folder = mfn_s_Folder("db", kOld);
    for (const std::string& record : {std::string("xyz"), std::string(40, '\0')}) {
        fn_v_WriteWholeFile(folder + "/journal/staged.dat", "left by a run");
        fn_v_WriteWholeFile(folder + "/journal/commit", record);
        CStatTransaction transaction;
        try {
            transaction.mfn_v_Open(folder, 0, nullptr);
            ADD_FAILURE() << "recovered over a damaged record";
        } catch (const CKFatalException& e) {
            // The message has to name the record and not just the folder, which is all the test of
            // a held folder asks for.
            EXPECT_NE(std::string(e.what()).find(folder + "/journal/commit"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fn_x_Files(folder), kOld);
    }
}

// A recovery that fails itself is finished by the next one.
TEST_F(StatTransactionTest, RecoveryCutShortIsFinishedByTheNextOpen) {
    const std::string crashed = mfn_s_Folder("crashed", kOld);
    // The process ends at the first change to the folder itself: the record
    // is written, nothing applied.
    const pid_t pid = ::fork();
    if (pid == 0) {
        CStatTransaction transaction;
        transaction.mfn_v_Open(crashed, 0, nullptr);
        fn_v_Stage(transaction, true);
        // Set in the child alone: the parent's g_crashOutside stays empty, so the loop further
        // down picks its points by g_failAt.
        g_crash = true;
        g_crashOutside = crashed + "/journal";
        fn_v_SetFileFaultHook(fn_i_FailAt);
        try {
            transaction.mfn_v_Commit();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCrashStatus);
    ASSERT_TRUE(fs::exists(crashed + "/journal/commit"));
    ASSERT_EQ(fn_x_Files(crashed), kOld);

    int failedRecoveries = 0;
    for (int m = 1;; ++m) {
        ASSERT_LT(m, 100) << "the recovery never went through";
        const std::string folder = m_dir.file("try" + std::to_string(m));
        // Each try recovers its own copy, so the crashed folder remains the common start. The copy
        // lies under another path, so recovery must not depend on the path the journal was written
        // under.
        fs::copy(crashed, folder, fs::copy_options::recursive);
        g_asked.clear();
        g_failAt = m;
        g_crash = false;
        // Set before the open, because the recovery runs inside it and point m is counted from
        // there.
        fn_v_SetFileFaultHook(fn_i_FailAt);
        bool failed = false;
        try {
            CStatTransaction reopened;
            reopened.mfn_v_Open(folder, 0, nullptr);
        } catch (const CKFatalException&) {
            failed = true;
        }
        fn_v_SetFileFaultHook(nullptr);
        if (failed) {
            ++failedRecoveries;
            CStatTransaction again;
            again.mfn_v_Open(folder, 0, nullptr);
        }
        // The old state is not accepted at any point here, since the commit record was there from
        // the start.
        EXPECT_EQ(fn_x_Files(folder), kNewCleared) << "recovery failing at point " << m;
        EXPECT_TRUE(fn_v_JournalFiles(folder).empty());
        if (!failed) break;
    }
    EXPECT_GT(failedRecoveries, 3);
}

}  // namespace
