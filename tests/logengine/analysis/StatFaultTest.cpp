// Copyright (c) Kurmo Rivex developers.
//
// Analyses that fail or die at every point where they write the statistics
// database, that are killed at random moments, stopped, or run twice at
// once: each time the next run must leave exactly the database of one
// uninterrupted run. Every analysis runs in a child process
// (krvx_stat_fault_runner), which prints the database as text to compare.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LogGenerator.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A started runner: its output and errors go to files.
class CRunner : public CBackgroundRun {
public:
    CRunner(const std::vector<std::string>& args, const std::string& outPath)
        : CBackgroundRun(fn_v_RunnerArgs(args), outPath + ".out", outPath + ".err"), m_sOut(outPath) {}
    void Kill() { ::kill(mfn_i_GetPid(), SIGKILL); }
    int Wait() { return mfn_i_Wait(); }
    std::string Out() const { return fn_s_ReadWholeFile(m_sOut + ".out"); }
    std::string Err() const { return fn_s_ReadWholeFile(m_sOut + ".err"); }

private:
    static std::vector<std::string> fn_v_RunnerArgs(const std::vector<std::string>& args) {
        std::vector<std::string> all{KRVX_FAULT_RUNNER};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    std::string m_sOut;
};

// The number after label ("points: ", "records: ") in a runner's output;
// -1 when missing.
int64_t fn_i64_Count(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + label.size());
}

class StatFaultTest : public ::testing::Test {
protected:
    // Writes the log of lines over days (appending nothing: a new file).
    void mfn_v_Log(const std::string& name, int64_t lines, int32_t days, uint64_t seed = 0x5eed1095) {
        CLogGeneratorOptions options;
        options.m_i64Lines = lines;
        options.m_iDays = days;
        options.m_iClients = static_cast<int32_t>(std::max<int64_t>(lines / 20, 50));
        options.m_u64Seed = seed;
        ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file(name), options));
    }
    std::string Db(const std::string& name) const { return m_dir.file(name); }
    // Runs the runner to its end; the exit code.
    int Run(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
        CRunner runner(args, m_dir.file("run"));
        const int code = runner.Wait();
        if (out) *out = runner.Out();
        if (err) *err = runner.Err();
        return code;
    }
    int Analyze(const std::string& db, const std::vector<std::string>& logs, const std::vector<std::string>& extra = {},
                std::string* out = nullptr, std::string* err = nullptr) {
        std::vector<std::string> args{"analyze", db};
        args.insert(args.end(), logs.begin(), logs.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args, out, err);
    }
    std::string Dump(const std::string& db) {
        std::string out, err;
        EXPECT_EQ(Run({"dump", db}, &out, &err), 0) << err;
        return out;
    }
    // The dump of a database one run over logs leaves.
    std::string Reference(const std::vector<std::string>& logs) {
        EXPECT_EQ(Analyze(Db("ref"), logs), 0);
        return Dump(Db("ref"));
    }
    static void fn_v_Copy(const std::string& from, const std::string& to) {
        fs::remove_all(to);
        fs::remove_all(to + ".project");
        if (fs::exists(from)) fs::copy(from, to, fs::copy_options::recursive);
    }

    CTempDir m_dir;
};

// How a faulty run ends: its write fails (and the run reports it), or the
// process dies right there.
enum class EFault { eFail, eKill };

struct CFaultCase {
    EFault fault;
    bool continued;  // the faulty run continues a database a first run filled
};

class StatFaultPointTest : public StatFaultTest, public ::testing::WithParamInterface<CFaultCase> {};

// Every write point of a small multi-day analysis in turn: the faulty run
// fails with ENOSPC naming the file, or dies; the next run then leaves
// exactly what one run without the fault leaves.
TEST_P(StatFaultPointTest, EveryWritePointLosesAndDoublesNothing) {
    const CFaultCase param = GetParam();
    // The first half of the log, then all of it (the log grew).
    mfn_v_Log("full.log", 3000, 4);
    const std::string full = fn_s_ReadWholeFile(m_dir.file("full.log"));
    const size_t half = full.find('\n', full.size() / 2) + 1;
    const std::string log = m_dir.file("access.log");
    fn_v_WriteWholeFile(log, param.continued ? full.substr(0, half) : full);
    if (param.continued) {
        ASSERT_EQ(Analyze(Db("start"), {log}), 0);
    }
    fn_v_WriteWholeFile(log, full);
    // Grown in a later second than the first run read it.
    const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), later, 0), 0);

    fn_v_Copy(Db("start"), Db("ref"));
    std::string out;
    ASSERT_EQ(Analyze(Db("ref"), {log}, {}, &out), 0);
    const std::string reference = Dump(Db("ref"));
    const int64_t points = fn_i64_Count(out, "points: ");
    ASSERT_GT(points, 20) << out;

    int64_t failed = 0;
    for (int64_t n = 1; n <= points; ++n) {
        SCOPED_TRACE(n);
        fn_v_Copy(Db("start"), Db("db"));
        std::string err;
        if (param.fault == EFault::eFail) {
            // Only the clean-up after a commit may fail unseen: the next
            // run finishes it.
            const int code = Analyze(Db("db"), {log}, {"--fail", std::to_string(n), std::to_string(ENOSPC)}, &out, &err);
            ASSERT_TRUE(code == 0 || code == 1) << code;
            if (code == 1) {
                ++failed;
                EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
                EXPECT_NE(err.find(Db("db")), std::string::npos) << "the file is named: " << err;
            }
        } else {
            ASSERT_EQ(Analyze(Db("db"), {log}, {"--kill", std::to_string(n)}), 128 + SIGKILL);
        }
        ASSERT_EQ(Analyze(Db("db"), {log}, {}, &out, &err), 0) << err;
        ASSERT_EQ(Dump(Db("db")), reference);
    }
    if (param.fault == EFault::eFail) {
        EXPECT_GT(failed, points * 9 / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(FailOrDie, StatFaultPointTest,
                         ::testing::Values(CFaultCase{EFault::eFail, false}, CFaultCase{EFault::eFail, true},
                                           CFaultCase{EFault::eKill, false}, CFaultCase{EFault::eKill, true}),
                         [](const ::testing::TestParamInfo<CFaultCase>& test) {
                             return std::string(test.param.fault == EFault::eFail ? "Fail" : "Kill") +
                                    (test.param.continued ? "Continued" : "Fresh");
                         });

// Killed at moments of a longer run (8 days, two log sources merged by
// time), then run again: the database of one run.
TEST_F(StatFaultTest, KilledAtAnyMomentThenRunAgain) {
    mfn_v_Log("a.log", 150000, 8);
    mfn_v_Log("b.log", 150000, 8, 0xb10b);
    const std::vector<std::string> logs{m_dir.file("a.log"), m_dir.file("b.log")};
    const std::string reference = Reference(logs);
    for (const int ms : {40, 150, 400, 900}) {
        SCOPED_TRACE(ms);
        CRunner first({"analyze", Db("db"), logs[0], logs[1]}, m_dir.file("first"));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        first.Kill();
        first.Wait();
        std::string err;
        ASSERT_EQ(Analyze(Db("db"), logs, {}, nullptr, &err), 0) << err;
        EXPECT_EQ(Dump(Db("db")), reference);
        fs::remove_all(Db("db"));
    }
}

// Stopped in its third day, a run keeps the first two; stopped again, then
// killed, then run to its end: one run's database, also with two sources.
TEST_F(StatFaultTest, StoppedAndKilledRunsEndAsOneRun) {
    mfn_v_Log("a.log", 60000, 6);
    mfn_v_Log("b.log", 60000, 6, 0xb10b);
    const std::vector<std::string> logs{m_dir.file("a.log"), m_dir.file("b.log")};
    const std::string reference = Reference(logs);

    std::string out, err;
    ASSERT_EQ(Analyze(Db("db"), logs, {"--stop-after", "50000"}, &out, &err), 0) << err;
    // What it keeps: the days before the one it was reading.
    EXPECT_GT(fn_i64_Count(out, "records: "), 0) << out;
    ASSERT_EQ(Analyze(Db("db"), logs, {"--stop-after", "40000"}, &out, &err), 0) << err;
    ASSERT_EQ(Analyze(Db("db"), logs, {"--kill", "12"}), 128 + SIGKILL);
    ASSERT_EQ(Analyze(Db("db"), logs, {}, &out, &err), 0) << err;
    EXPECT_EQ(Dump(Db("db")), reference);
}

// One source of a file per day (a wildcard): stopped in the fourth file, a
// run keeps the first three whole and the next run starts the fourth
// again; the files after it are read as new.
TEST_F(StatFaultTest, StoppedInOneOfManyFilesEndsAsOneRun) {
    mfn_v_Log("all.log", 60000, 6);
    const std::string all = fn_s_ReadWholeFile(m_dir.file("all.log"));
    ASSERT_EQ(::mkdir(m_dir.file("logs").c_str(), 0755), 0);
    size_t at = 0;
    for (int day = 1; day <= 6; ++day) {
        // The generator spreads the lines evenly: 10,000 a day.
        size_t end = at;
        for (int line = 0; line < 10000 && end < all.size(); ++line) end = all.find('\n', end) + 1;
        fn_v_WriteWholeFile(m_dir.file("logs/access-" + std::to_string(day) + ".log"), all.substr(at, end - at));
        at = end;
    }
    const std::vector<std::string> logs{m_dir.file("logs/access-*.log")};
    const std::string reference = Reference(logs);

    std::string out, err;
    ASSERT_EQ(Analyze(Db("db"), logs, {"--stop-after", "35000"}, &out, &err), 0) << err;
    EXPECT_EQ(fn_i64_Count(out, "records: "), 30000) << out;
    ASSERT_EQ(Analyze(Db("db"), logs, {"--stop-after", "15000"}, &out, &err), 0) << err;
    EXPECT_EQ(fn_i64_Count(out, "records: "), 10000) << out;
    ASSERT_EQ(Analyze(Db("db"), logs, {}, &out, &err), 0) << err;
    EXPECT_EQ(fn_i64_Count(out, "records: "), 20000) << out;
    EXPECT_EQ(Dump(Db("db")), reference);
}

// Per day: hits and page hits from a dump's "day" lines; and the visits.
std::string fn_s_DayHits(const std::string& dump) {
    std::string out;
    for (size_t at = dump.find("\nday "); at != std::string::npos; at = dump.find("\nday ", at + 1)) {
        const size_t end = dump.find('\n', at + 1);
        const std::string line = dump.substr(at + 1, end - at - 1);
        const size_t first = line.find('/'), second = line.find('/', first + 1);
        out += line.substr(0, first) + line.substr(second) + "\n";
    }
    return out;
}
int64_t fn_i64_Visits(const std::string& dump) { return std::atoll(dump.c_str() + dump.find(' ', 7) + 1); }

// Lines that jump back and forth between two or three days (several
// servers in one file) count as the same lines sorted: every hit and page
// on its day, and the visits but for those that cross midnight while the
// day before is still read (before, every hit was a visit). Stopped and
// killed runs of such a log end as one run. Jumps over more days than are
// kept open count every hit still.
TEST_F(StatFaultTest, InterleavedDaysCountAsSorted) {
    CLogGeneratorOptions options;
    options.m_i64Lines = 60000;
    options.m_iDays = 6;
    options.m_iClients = 400;
    ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("sorted.log"), options));
    const std::string sorted = fn_s_ReadWholeFile(m_dir.file("sorted.log"));
    const std::string reference = Reference({m_dir.file("sorted.log")});
    for (const size_t days : {2, 3}) {
        SCOPED_TRACE(days);
        fn_v_WriteWholeFile(m_dir.file("mixed.log"), fn_s_InterleaveDays(sorted, days));
        const std::vector<std::string> logs{m_dir.file("mixed.log")};
        std::string err;
        ASSERT_EQ(Analyze(Db("one"), logs, {}, nullptr, &err), 0) << err;
        const std::string mixed = Dump(Db("one"));
        EXPECT_EQ(fn_s_DayHits(mixed), fn_s_DayHits(reference));
        EXPECT_NEAR(fn_i64_Visits(mixed), fn_i64_Visits(reference), fn_i64_Visits(reference) / 50);

        ASSERT_EQ(Analyze(Db("db"), logs, {"--stop-after", "30000"}, nullptr, &err), 0) << err;
        ASSERT_EQ(Analyze(Db("db"), logs, {"--kill", "12"}), 128 + SIGKILL);
        ASSERT_EQ(Analyze(Db("db"), logs, {}, nullptr, &err), 0) << err;
        EXPECT_EQ(Dump(Db("db")), mixed);
        fs::remove_all(Db("db"));
        fs::remove_all(Db("one"));
    }
    // Six days at once, a day's lines each in turn: every switch closes and
    // opens a day (a slow path: every 40th line only).
    std::string six;
    for (size_t at = 0, n = 0; at < sorted.size(); ++n) {
        const size_t end = sorted.find('\n', at) + 1;
        if (n % 40 == 0) six += sorted.substr(at, end - at);
        at = end;
    }
    fn_v_WriteWholeFile(m_dir.file("sorted6.log"), six);
    fs::remove_all(Db("ref"));
    const std::string reference6 = Reference({m_dir.file("sorted6.log")});
    fn_v_WriteWholeFile(m_dir.file("mixed.log"), fn_s_InterleaveDays(six, 6));
    ASSERT_EQ(Analyze(Db("db"), {m_dir.file("mixed.log")}), 0);
    EXPECT_EQ(fn_s_DayHits(Dump(Db("db"))), fn_s_DayHits(reference6));
}

// Two runs of one database at once: the second waits for the first and
// then finds nothing new; together they count every line once. (A run that
// may not wait is refused: StatTransactionTest.)
TEST_F(StatFaultTest, TwoRunsAtOnceCountEveryLineOnce) {
    mfn_v_Log("a.log", 60000, 5);
    const std::vector<std::string> logs{m_dir.file("a.log")};
    const std::string reference = Reference(logs);

    CRunner one({"analyze", Db("db"), logs[0], "--wait", "120"}, m_dir.file("one"));
    CRunner two({"analyze", Db("db"), logs[0], "--wait", "120"}, m_dir.file("two"));
    ASSERT_EQ(one.Wait(), 0) << one.Err();
    ASSERT_EQ(two.Wait(), 0) << two.Err();
    EXPECT_EQ(fn_i64_Count(one.Out(), "records: ") + fn_i64_Count(two.Out(), "records: "), 60000)
        << one.Out() << two.Out();
    EXPECT_EQ(Dump(Db("db")), reference);
}

}  // namespace
