// Copyright (c) Kurmo Rivex developers.
//
// A visit open at midnight that the next day closes at its time-out ends
// on a page (and with a phrase) that has no hit that day. Its exit, bounce
// and single or multi-page visit are counted on that day's entry without
// hits, and the day file must keep them. Each log is analysed in one run
// and in runs that each add one more line (krvx_stat_fault_runner, one
// process per run); the database's dump must show the figures, and every
// split must give the dump of the one run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "FaultRunnerFixture.h"
#include "TestSupport.h"

namespace {

std::string Line(const char* client, const char* time, const char* page, const char* referrer) {
    return std::string(client) + " - - [" + time + " +0000] \"GET " + page + " HTTP/1.1\" 200 100 \"" + referrer +
           "\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0\"\n";
}

constexpr const char* kSearch = "http://www.google.com/search?q=log+tools";

const std::vector<std::string> kOnePageLog = {
    Line("192.0.2.1", "10/Mar/2024:23:50:00", "/a.html", kSearch),
    Line("192.0.2.2", "10/Mar/2024:23:55:00", "/b.html", "-"),
    Line("192.0.2.3", "11/Mar/2024:00:05:00", "/c.html", "-"),
    Line("192.0.2.2", "11/Mar/2024:00:45:00", "/b.html", "-")};

struct CVisitEndCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> rows;  // lines of the dump
};

class VisitEndWithoutHitsTest : public CFaultRunnerTest<CVisitEndCase> {};

TEST_P(VisitEndWithoutHitsTest, DayFileKeepsTheVisitEnd) {
    const std::vector<std::string>& lines = GetParam().lines;
    std::string whole;
    for (const std::string& line : lines) whole += line;
    fn_v_WriteWholeFile(m_dir.file("whole.log"), whole);
    Run({"analyze", m_dir.file("one"), m_dir.file("whole.log")});
    const std::string reference = Run({"dump", m_dir.file("one")});
    for (const std::string& row : GetParam().rows)
        EXPECT_NE(reference.find("\n" + row + "\n"), std::string::npos) << row << "\n" << reference;

    // The log grown a line at a time, a run after each.
    const std::string log = m_dir.file("access.log");
    std::string part;
    for (size_t i = 0; i < lines.size(); ++i) {
        part += lines[i];
        fn_v_WriteWholeFile(log, part);
        const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10 * static_cast<time_t>(i + 1), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), later, 0), 0);
        Run({"analyze", m_dir.file("runs"), log});
    }
    EXPECT_EQ(Run({"dump", m_dir.file("runs")}), reference);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Visits, VisitEndWithoutHitsTest, ::testing::Values(
    // The visit of one page from a search ends the next day: /a.html's exit
    // and bounce and the phrase's single-page visit. The engine's referrer
    // URL makes no row.
    CVisitEndCase{"OnePage", kOnePageLog, {
        "  /a.html=1/1/0/100 in 1 out 1 bounce 1 stay 0",
        "  /b.html=2/2/0/200 in 2 out 2 bounce 2 stay 0",
        "  /c.html=1/1/0/100 in 1 out 1 bounce 1 stay 0",
        "  log tools=1/1/1/100 1/0/0",
        "referring urls 0"}},
    // Two pages: /c.html's exit and the phrase's multi-page visit.
    CVisitEndCase{"TwoPages", {
        Line("192.0.2.1", "10/Mar/2024:23:50:00", "/a.html", kSearch),
        Line("192.0.2.1", "10/Mar/2024:23:58:00", "/c.html", "http://www.example.com/a.html"),
        Line("192.0.2.2", "11/Mar/2024:00:45:00", "/b.html", "-")}, {
        "  /a.html=1/1/0/100 in 1 out 0 bounce 0 stay 480",
        "  /c.html=1/1/0/100 in 0 out 1 bounce 0 stay 0",
        "  log tools=2/1/2/200 0/1/480"}},
    // The page has a hit of another visitor that day as well; the phrase
    // has none.
    CVisitEndCase{"PageHitThatDay", {
        Line("192.0.2.1", "10/Mar/2024:23:50:00", "/a.html", kSearch),
        Line("192.0.2.2", "11/Mar/2024:00:45:00", "/a.html", "-")}, {
        "  /a.html=2/2/0/200 in 2 out 2 bounce 2 stay 0",
        "  log tools=1/1/1/100 1/0/0"}}),
    [](const ::testing::TestParamInfo<CVisitEndCase>& test) { return std::string(test.param.name); });
// clang-format on

}  // namespace
