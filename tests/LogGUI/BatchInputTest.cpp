// Copyright (c) Kurmo Rivex developers.
//
// krvx64 batch runs over damaged and unusual logs: what each run counts and
// rejects, what it tells in the normal event log and on standard error, and
// its exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "LogReaderTestUtil.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

using ::testing::HasSubstr;

// Combined log line n (1-based), on 2026-10-10 at second n; date replaces
// its date-time when given.
std::string fn_s_Line(int n, const char* date = nullptr) {
    char time[32];
    std::snprintf(time, sizeof time, "10/Oct/2026:10:%02d:%02d", n / 60 % 60, n % 60);
    return "192.0.2." + std::to_string(n % 250 + 1) + " - - [" + (date ? date : time) + " +0000] \"GET /p" +
           std::to_string(n) + " HTTP/1.1\" 200 " + std::to_string(n) + " \"-\" \"Mozilla/5.0\"";
}

// Lines from..to (1-based, inclusive), each followed by the next of ends in turn.
std::string fn_s_Lines(int from, int to, const std::vector<const char*>& ends = {"\n"}) {
    std::string text;
    for (int n = from; n <= to; ++n) text += fn_s_Line(n) + ends[static_cast<size_t>(n) % ends.size()];
    return text;
}

// A whole gzip member of the lines 1-60, then a member of the lines 61-100
// that is cut, or has a block of the reserved type, after its first part.
std::string fn_s_DamagedGzip(bool cut) {
    std::vector<size_t> flushes;
    std::string second = logtest::fn_s_GzipParts({fn_s_Lines(61, 80), fn_s_Lines(81, 100)}, &flushes);
    if (cut)
        second.resize(flushes[0]);
    else
        second[flushes[0]] = '\xff';
    return logtest::fn_s_Gzip(fn_s_Lines(1, 60)) + second;
}

// 20 KB of bytes that are neither text nor line ends, in 20 lines.
std::string fn_s_Binary() {
    std::string bytes;
    uint32_t state = 12345;
    for (int line = 0; line < 20; ++line) {
        for (int i = 0; i < 1023; ++i) {
            state = state * 1103515245u + 12345u;
            const uint32_t r = state >> 16;
            bytes += static_cast<char>(r % 8 == 0 ? 1 + r / 8 % 8 : 0x80 + r % 128);
        }
        bytes += '\n';
    }
    return bytes;
}

std::string fn_s_FirewallLog() {
    std::string text;
    for (int n = 1; n <= 30; ++n)
        text += "Dec 14 10:00:" + std::to_string(10 + n) + " gw kernel: [UFW BLOCK] IN=eth0 OUT= SRC=192.0.2." +
                std::to_string(n) + " DST=198.51.100.1 LEN=60 PROTO=TCP SPT=40000 DPT=22 SYN\n";
    return text;
}

std::string fn_s_ImpossibleDates() {
    std::string text;
    for (int n = 1; n <= 100; ++n) {
        const char* date = n == 10 ? "29/Feb/2023:10:00:00" : n == 20 ? "31/Apr/2026:10:00:00"
                           : n == 30 ? "10/Oct/2026:25:00:00" : nullptr;
        text += fn_s_Line(n, date) + "\n";
    }
    return text;
}

struct CInputCase {
    const char* m_pName;
    const char* m_pFile;  // the log's file name
    std::function<std::string()> m_fnBytes;
    const char* m_pMember;  // "" for a plain file
    int64_t m_i64Lines;
    int64_t m_i64Rejected;
    const char* m_pFileLine;  // the log's line in the event log, after "Read <name>: "
    const char* m_pError;     // the problem line after "<name>: ", "" when none; "#" stands for a number
    int m_iExitCode;
    const char* m_pRejectedLine = "";  // the event line on the first rejected line after "<name>: ", "" unchecked
};

void PrintTo(const CInputCase& input, std::ostream* out) { *out << input.m_pName; }

class BatchInputTest : public ::testing::TestWithParam<CInputCase> {
protected:
    std::string Scratch(const std::string& name) const { return home.mfn_s_Scratch() + name; }

    CGuiTestHome home;
};

TEST_P(BatchInputTest, CountsRejectsAndTellsWhy) {
    const CInputCase& input = GetParam();
    const std::string path = Scratch(input.m_pFile);
    fn_v_WriteWholeFile(path, input.m_fnBytes());
    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_xOption.mfn_v_ResetToDefault();
    fn_p_AddTestProject(root, "Input", path, root.mfn_s_GetDataDir(), Scratch("out/"));
    ASSERT_TRUE(root.mfn_b_Save((root.mfn_s_GetDataDir() + "krvx.ml").c_str()));

    int code = -1;
    {
        CKrvx64Run run({"/project:Input"}, Scratch("errors.txt"));
        code = run.mfn_i_Wait();
    }
    EXPECT_EQ(code, input.m_iExitCode);
    const std::string name = *input.m_pMember ? path + " -> " + input.m_pMember : path;
    const std::string log = fn_s_ReadWholeFile(home.mfn_s_DataDir() + "krvx64.log");
    EXPECT_THAT(log, HasSubstr(" Read " + name + ": " + input.m_pFileLine + "\r\n"));
    if (*input.m_pRejectedLine) {
        EXPECT_THAT(log, HasSubstr(" " + name + ": " + input.m_pRejectedLine + "\r\n"));
    }
    EXPECT_THAT(log, HasSubstr(fn_s_Format("Analyzing is Finished. %lld hits",
                                           static_cast<long long>(input.m_i64Lines - input.m_i64Rejected))));
    const std::string errors = fn_s_ReadWholeFile(Scratch("errors.txt"));
    if (*input.m_pError) {
        // The problem as a pattern: the text as it stands, "#" any number.
        std::string problem;
        for (const char c : name + ": " + input.m_pError) {
            if (c == '#')
                problem += "[0-9]+";
            else if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr)
                problem += std::string("\\") + c;
            else
                problem += c;
        }
        EXPECT_THAT(log, HasSubstr("SERIOUS ERROR! "));
        EXPECT_THAT(log, ::testing::ContainsRegex(": " + problem + "\r\n"));
        EXPECT_THAT(errors, ::testing::ContainsRegex("^krvx64: " + problem + "\n"));
    } else {
        EXPECT_EQ(errors, "");
    }
    // The report is written in every case, with what could be counted.
    EXPECT_TRUE(fn_b_IsFileExist(Scratch("out/index.html").c_str()));
}

// clang-format off
const CInputCase kInputCases[] = {
    {"TwoMemberGzip", "access.log.gz",
     [] { return logtest::fn_s_Gzip(fn_s_Lines(1, 60)) + logtest::fn_s_Gzip(fn_s_Lines(61, 100)); },
     "access.log", 100, 0, "100 lines, 0 rejected", "", 0},
    {"TruncatedGzip", "access.log.gz", [] { return fn_s_DamagedGzip(true); },
     "access.log", 60, 0, "60 lines, 0 rejected",
     "the compressed data is damaged (unexpected end of file in the gzip member at byte #) after 60 lines; the rest of the file is not read", 1},
    {"CorruptGzip", "access.log.gz", [] { return fn_s_DamagedGzip(false); },
     "access.log", 60, 0, "60 lines, 0 rejected",
     "the compressed data is damaged (invalid block in the gzip member at byte #) after 60 lines; the rest of the file is not read", 1},
    {"TwoStreamBzip2", "access.log.bz2",
     [] { return logtest::fn_s_Bzip2(fn_s_Lines(1, 60)) + logtest::fn_s_Bzip2(fn_s_Lines(61, 100)); },
     "access.log", 100, 0, "100 lines, 0 rejected", "", 0},
    {"TruncatedBzip2", "access.log.bz2",
     [] {
         const std::string second = logtest::fn_s_Bzip2(fn_s_Lines(61, 100));
         return logtest::fn_s_Bzip2(fn_s_Lines(1, 60)) + second.substr(0, second.size() / 2);
     },
     "access.log", 60, 0, "60 lines, 0 rejected",
     "the compressed data is damaged (unexpected end of file after byte #) after 60 lines; the rest of the file is not read", 1},
    {"CarriageReturnsOnly", "access.log", [] { return fn_s_Lines(1, 100, {"\r"}); },
     "", 100, 0, "100 lines, 0 rejected", "", 0},
    {"MixedLineEnds", "access.log", [] { return fn_s_Lines(1, 100, {"\n", "\r\n", "\r", "\r\n\r\n", "\n\r"}); },
     "", 100, 0, "100 lines, 0 rejected", "", 0},
    {"ImpossibleDates", "access.log", fn_s_ImpossibleDates,
     "", 100, 3, "100 lines, 3 rejected, the first at line 10", "", 0,
     "line 10 is rejected: the date and time field does not hold a valid date and time: \"192.0.2.11 - - [29/Feb/2023:10:00:00 +0000] \"GET /p10 HTTP/1.1\" 200 10 \"-\" \"Mozilla/5.0\"\""},
    {"MegabyteLine", "access.log",
     [] { return fn_s_Lines(1, 49) + fn_s_Line(50) + " \"" + std::string(1 << 20, 'x') + "\"\n" + fn_s_Lines(51, 100); },
     "", 100, 0, "100 lines, 0 rejected", "", 0},
    {"BinaryFile", "access.log", fn_s_Binary,
     "", 20, 20, "20 lines, 20 rejected, the first at line 1",
     "no line could be read (20 lines rejected, the first at line 1)", 1},
    {"FirewallLog", "firewall.log", fn_s_FirewallLog,
     "", 30, 30, "30 lines, 30 rejected, the first at line 1",
     "no line could be read: its log format is not recognised (30 lines rejected, the first at line 1)", 1},
    {"OneLineIISLog", "ex261014.log",
     [] {
         return std::string("192.0.2.1, -, 10/14/26, 10:00:00, W3SVC1, WEB1, 198.51.100.1, 15, 300, 4000, 200, 0, "
                            "GET, /index.htm, -,\r\n");
     },
     "", 1, 1, "1 line, 1 rejected, the first at line 1",
     "no line could be read: its log format is not recognised (1 line rejected, the first at line 1)", 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(BatchInputTest, BatchInputTest, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<CInputCase>& input) { return input.param.m_pName; });

}  // namespace
