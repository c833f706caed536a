// Copyright (c) Kurmo Rivex developers.
//
// A day whose file was moved aside as damaged is counted again from the
// logs at the next run while they still hold it (also renamed and
// compressed), is left missing when they do not, and a run killed while it
// counts the day again leaves either the day or its mark. Every analysis
// runs in a child process (krvx_stat_fault_runner), which prints the
// database as text to compare.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

class RecountTest : public ::testing::Test {
protected:
    // A log of 4 days in which no visit spans midnight (no line from 23:00
    // on): a day counted alone then counts what it counted among the others.
    void SetUp() override {
        CLogGeneratorOptions options;
        options.m_i64Lines = 3000;
        options.m_iDays = 4;
        options.m_iClients = 150;
        ASSERT_TRUE(fn_b_WriteCombinedLog(m_dir.file("full.log"), options));
        std::istringstream lines(fn_s_ReadWholeFile(m_dir.file("full.log")));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find('[');
            if (at != std::string::npos && line.compare(at + 12, 3, ":23") == 0) continue;
            kept += line + "\n";
        }
        fs::create_directories(m_dir.file("logs"));
        fn_v_WriteWholeFile(Log(), kept);
    }
    std::string Log() const { return m_dir.file("logs/a.log"); }
    // The source: every file whose name begins as the log's.
    std::string Source() const { return m_dir.file("logs/a.log*"); }
    std::string Db(const std::string& name) const { return m_dir.file(name); }
    int Run(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
        return fn_i_RunToEnd(KRVX_FAULT_RUNNER, args, m_dir, out, err);
    }
    int Analyze(const std::string& db, std::string* err = nullptr, const std::vector<std::string>& extra = {},
                std::string* out = nullptr) {
        std::vector<std::string> args{"analyze", db, Source()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args, out, err);
    }
    std::string Dump(const std::string& db) {
        std::string out, err;
        EXPECT_EQ(Run({"dump", db}, &out, &err), 0) << err;
        return out;
    }
    // The day files of db, by name.
    std::vector<std::string> Days(const std::string& db) const {
        std::vector<std::string> days;
        for (const auto& entry : fs::directory_iterator(db)) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 12 && name[0] == '2' && name.ends_with(".dat")) days.push_back(name);
        }
        std::sort(days.begin(), days.end());
        return days;
    }
    // Analyses the log into db, then moves the file of its second day (or
    // of day number `day`) aside as a run that found it damaged does; the
    // day's file name.
    std::string DamagedDatabase(const std::string& db, size_t day = 1) {
        std::string err;
        EXPECT_EQ(Analyze(db, &err), 0) << err;
        const std::vector<std::string> days = Days(db);
        EXPECT_EQ(days.size(), 4u);
        if (days.size() <= day) return "";
        fs::rename(db + "/" + days[day], db + "/" + days[day] + ".damaged");
        return days[day];
    }
    static std::string Shown(const std::string& day) {
        return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
    }
public:
    // The log renamed and compressed, as a log rotation leaves it.
    void Rotate() {
        gzFile out = gzopen((Log() + ".1.gz").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const std::string bytes = fn_s_ReadWholeFile(Log());
        ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
        ASSERT_EQ(gzclose(out), Z_OK);
        fs::remove(Log());
    }

protected:
    CTempDir m_dir;
};

struct CRecountCase {
    const char* name;
    void (RecountTest::*change)();  // what happens to the logs before the run; null nothing
    size_t day = 1;                 // the day damaged: 0 the database's first, which its first run opened
};

class RecountCaseTest : public RecountTest, public ::testing::WithParamInterface<CRecountCase> {};

// The logs in place, or rotated (renamed and compressed: found by their
// first bytes), or the database's first day damaged: the next run counts
// the day again; the database is then the one a run without the damage
// left, every other day unchanged.
TEST_P(RecountCaseTest, DayIsCountedAgainFromItsLogs) {
    std::string err;
    ASSERT_EQ(Analyze(Db("ref"), &err), 0) << err;
    const std::string reference = Dump(Db("ref"));
    const std::string day = DamagedDatabase(Db("db"), GetParam().day);
    ASSERT_FALSE(day.empty());
    const std::vector<std::string> others{Days(Db("db"))};
    if (GetParam().change) (this->*GetParam().change)();

    ASSERT_EQ(Analyze(Db("db"), &err), 0) << err;
    EXPECT_NE(err.find("problem: fault - General Profile: " + Shown(day) + ": counted again from " + m_dir.file("logs/a.log")),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(Db("db") + "/" + day + ".damaged"));
    EXPECT_EQ(Dump(Db("db")), reference);
    for (const std::string& other : others)
        EXPECT_EQ(fn_s_ReadWholeFile(Db("db") + "/" + other), fn_s_ReadWholeFile(Db("ref") + "/" + other)) << other;
}

INSTANTIATE_TEST_SUITE_P(Logs, RecountCaseTest,
                         ::testing::Values(CRecountCase{"InPlace", nullptr},
                                           CRecountCase{"Rotated", &RecountTest::Rotate},
                                           CRecountCase{"FirstDay", nullptr, 0}),
                         [](const ::testing::TestParamInfo<CRecountCase>& test) { return test.param.name; });

// The log gone (a new one of the same name in its place): the day stays
// missing, the run says why, and the new lines are counted as ever.
TEST_F(RecountTest, DayStaysMissingWhenItsLogsAreGone) {
    const std::string day = DamagedDatabase(Db("db"));
    ASSERT_FALSE(day.empty());
    const std::string before = Dump(Db("db"));
    fs::remove(Log());
    fn_v_WriteWholeFile(Log(), "192.0.2.9 - - [01/Dec/2026:10:00:00 +0000] \"GET /new.html HTTP/1.1\" 200 100 \"-\" \"x\"\n");

    std::string err;
    ASSERT_EQ(Analyze(Db("db"), &err), 0) << err;
    EXPECT_NE(err.find("problem: fault - General Profile: the day " + Shown(day) +
                       " cannot be counted again from the logs: the log file " + Log() +
                       " is gone or no longer begins as it did"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::exists(Db("db") + "/" + day + ".damaged"));
    EXPECT_NE(Dump(Db("db")), before);  // the new line
    EXPECT_EQ(Days(Db("db")).size(), 4u);
}

// Killed at the write points of the run that counts the day again (its
// scratch database, the day's new file, the commit): the next run brings
// the database back to its last commit and ends as one undamaged run, the
// day neither lost nor counted twice.
TEST_F(RecountTest, KilledWhileCountingAgainIsAllOrNothing) {
    std::string err, out;
    ASSERT_EQ(Analyze(Db("ref"), &err), 0) << err;
    const std::string reference = Dump(Db("ref"));
    const std::string day = DamagedDatabase(Db("damaged"));
    ASSERT_FALSE(day.empty());
    fs::copy(Db("damaged"), Db("probe"), fs::copy_options::recursive);
    ASSERT_EQ(Analyze(Db("probe"), &err, {}, &out), 0) << err;
    const std::string points = out.substr(out.rfind("points: ") + 8);
    const int total = std::atoi(points.c_str());
    ASSERT_GT(total, 2) << out;
    // Every other point, and the last ones, of the commit.
    for (int n = 1; n <= total; n += n + 4 >= total ? 1 : 2) {
        SCOPED_TRACE(n);
        fs::remove_all(Db("db"));
        fs::copy(Db("damaged"), Db("db"), fs::copy_options::recursive);
        ASSERT_EQ(Analyze(Db("db"), &err, {"--kill", std::to_string(n)}), 128 + SIGKILL) << err;
        ASSERT_EQ(Analyze(Db("db"), &err), 0) << err;
        EXPECT_FALSE(fs::exists(Db("db") + "/" + day + ".damaged"));
        ASSERT_EQ(Dump(Db("db")), reference);
    }
}

}  // namespace
