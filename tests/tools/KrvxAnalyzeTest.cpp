// Copyright (c) Kurmo Rivex developers.
//
// krvx_analyze run as a program over small logs: the totals it prints, its
// 404 list and a database kept from run to run.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

struct CRun {
    int exitCode = -1;
    std::string out;
};

// Runs the tool with args (already quoted) and HOME in dir.
CRun fn_x_Run(const CTempDir& dir, const std::string& args) {
    const std::string command = "HOME='" + dir.path() + "' '" KRVX_ANALYZE_PATH "' " + args + " 2>&1";
    CRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

CRun fn_x_Analyze(const CTempDir& dir, const std::string& log) {
    return fn_x_Run(dir, "--log '" + dir.file(log) + "' --data '" + dir.file("data") + "'");
}

// The value printed after a total's name ("" when the line is missing).
std::string fn_s_Total(const std::string& out, const std::string& name) {
    size_t line = 0;
    while (line < out.size()) {
        const size_t end = out.find('\n', line);
        const std::string text = out.substr(line, end == std::string::npos ? std::string::npos : end - line);
        if (text.rfind(name, 0) == 0 && text.size() > name.size() && text[name.size()] == ' ') {
            const size_t value = text.find_first_not_of(' ', name.size());
            return value == std::string::npos ? "" : text.substr(value);
        }
        if (end == std::string::npos) break;
        line = end + 1;
    }
    return "";
}

// The lines of a "title:" list, spaces squeezed: "2 /missing.htm".
std::vector<std::string> fn_v_List(const std::string& out, const std::string& title) {
    std::vector<std::string> rows;
    size_t line = out.find(title + ":\n");
    if (line == std::string::npos) return rows;
    line += title.size() + 2;
    while (line < out.size() && out.compare(line, 2, "  ") == 0) {
        const size_t end = out.find('\n', line);
        std::string row;
        for (size_t i = line; i < end; ++i)
            if (out[i] != ' ' || (!row.empty() && row.back() != ' ')) row += out[i];
        rows.push_back(row);
        line = end + 1;
    }
    return rows;
}

std::string fn_s_Combined(const std::string& ip, const std::string& time, const std::string& url, int status) {
    return ip + " - - [" + time + " +0000] \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
           " 100 \"-\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0\"\n";
}

}  // namespace

// Two clients come back on the second day: four distinct visitors, where the
// days hold three each.
TEST(KrvxAnalyzeTest, UniqueVisitorsAreTheDistinctClientsOfThePeriod) {
    CTempDir dir;
    fn_v_WriteWholeFile(dir.file("access.log"),
                        fn_s_Combined("192.0.2.1", "14/Dec/2026:10:00:00", "/", 200) +
                            fn_s_Combined("192.0.2.2", "14/Dec/2026:10:01:00", "/", 200) +
                            fn_s_Combined("192.0.2.3", "14/Dec/2026:10:02:00", "/", 200) +
                            fn_s_Combined("192.0.2.1", "15/Dec/2026:10:00:00", "/", 200) +
                            fn_s_Combined("192.0.2.2", "15/Dec/2026:10:01:00", "/", 200) +
                            fn_s_Combined("192.0.2.4", "15/Dec/2026:10:02:00", "/", 200));
    const CRun run = fn_x_Analyze(dir, "access.log");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "hits"), "6") << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "unique visitors"), "4") << run.out;
}

struct C404Case {
    const char* name;
    const char* log;
};
void PrintTo(const C404Case& c, std::ostream* os) { *os << c.name; }

class KrvxAnalyze404Test : public testing::TestWithParam<C404Case> {};

// The 404 list gathers every 404 key: "404.0" and "404.3" from an IIS log
// with sub-statuses, plain "404" from a log without them.
TEST_P(KrvxAnalyze404Test, ListsEvery404Url) {
    CTempDir dir;
    fn_v_WriteWholeFile(dir.file("access.log"), GetParam().log);
    const CRun run = fn_x_Analyze(dir, "access.log");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(fn_v_List(run.out, "top 404s"), (std::vector<std::string>{"2 /missing.htm", "1 /gone.htm"})) << run.out;
}

// clang-format off
const C404Case k404Cases[] = {
    {"IisSubStatus",
     "#Software: Microsoft Internet Information Services 10.0\r\n"
     "#Version: 1.0\r\n"
     "#Date: 2026-12-14 00:00:00\r\n"
     "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-substatus sc-bytes cs(User-Agent)\r\n"
     "2026-12-14 10:00:00 192.0.2.1 GET /index.htm - 200 0 5120 Mozilla/5.0+(X11)\r\n"
     "2026-12-14 10:00:01 192.0.2.1 GET /missing.htm - 404 0 1245 Mozilla/5.0+(X11)\r\n"
     "2026-12-14 10:00:02 192.0.2.2 GET /missing.htm - 404 0 1245 Mozilla/5.0+(X11)\r\n"
     "2026-12-14 10:00:03 192.0.2.2 GET /gone.htm - 404 3 1245 Mozilla/5.0+(X11)\r\n"},
    {"PlainStatus",
     "192.0.2.1 - - [14/Dec/2026:10:00:00 +0000] \"GET /index.htm HTTP/1.1\" 200 5120 \"-\" \"Mozilla/5.0\"\n"
     "192.0.2.1 - - [14/Dec/2026:10:00:01 +0000] \"GET /missing.htm HTTP/1.1\" 404 1245 \"-\" \"Mozilla/5.0\"\n"
     "192.0.2.2 - - [14/Dec/2026:10:00:02 +0000] \"GET /missing.htm HTTP/1.1\" 404 1245 \"-\" \"Mozilla/5.0\"\n"
     "192.0.2.2 - - [14/Dec/2026:10:00:03 +0000] \"GET /gone.htm HTTP/1.1\" 404 1245 \"-\" \"Mozilla/5.0\"\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Logs, KrvxAnalyze404Test, testing::ValuesIn(k404Cases),
                         [](const testing::TestParamInfo<C404Case>& param) { return std::string(param.param.name); });

// A run with the same --data adds to the database of the first: nothing
// from an unchanged log, only the new lines of a grown one. The first part
// is longer than the head a log is recognised by, and the grown log gets a
// later modification time, as a server's appends give it.
TEST(KrvxAnalyzeTest, DataFolderIsAddedTo) {
    CTempDir dir;
    const std::string log = dir.file("access.log");
    std::string first;
    for (int i = 0; i < 45; ++i)
        first += fn_s_Combined("192.0.2." + std::to_string(1 + i % 3), "14/Dec/2026:10:" + std::to_string(10 + i) + ":00",
                               "/page" + std::to_string(i) + ".html", 200);
    ASSERT_GT(first.size(), 4096u);
    fn_v_WriteWholeFile(log, first);

    CRun run = fn_x_Analyze(dir, "access.log");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "records analysed:"), "45") << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "hits"), "45") << run.out;

    run = fn_x_Analyze(dir, "access.log");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "records analysed:"), "0") << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "hits"), "45") << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "unique visitors"), "3") << run.out;

    const auto written = std::filesystem::last_write_time(log);
    fn_v_WriteWholeFile(log, first + fn_s_Combined("192.0.2.1", "15/Dec/2026:09:00:00", "/", 200) +
                                 fn_s_Combined("192.0.2.9", "15/Dec/2026:09:01:00", "/", 200));
    std::filesystem::last_write_time(log, written + std::chrono::minutes(1));
    run = fn_x_Analyze(dir, "access.log");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "records analysed:"), "2") << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "hits"), "47") << run.out;
    EXPECT_EQ(fn_s_Total(run.out, "unique visitors"), "4") << run.out;

    EXPECT_TRUE(std::filesystem::is_directory(dir.file("data/default/General_Profile")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("data/default/General_Profile1")));
}
