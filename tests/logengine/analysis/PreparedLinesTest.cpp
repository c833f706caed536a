// Copyright (c) Kurmo Rivex developers.
//
// Lines cut ahead on worker threads give what the reader cuts alone: the
// same records, read positions, line numbers and input reports, over logs
// with every kind of line the reader meets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "foundation/FileUtil.h"

using namespace logtest;

namespace {

// All a reader gives, as comparable text.
struct CReadTrace {
    std::vector<Snapshot> records;
    std::vector<std::string> checkpoints;  // before each record
    std::vector<std::string> reports;
    std::vector<std::string> items;  // the read state at the end

    bool operator==(const CReadTrace&) const = default;
};

std::string fn_s_Item(int32_t index, const CLogFileItem& item) {
    return std::to_string(index) + " " + item.m_sMember + " reached " + std::to_string(item.m_i64OffsetReached) +
           " resume " + std::to_string(item.m_i64ResumeOffset) + " end " + std::to_string(item.m_bReadToEnd);
}

CReadTrace fn_x_Read(const CLogFormatCfg& format, const std::vector<std::string>& files, int32_t bufferSize,
                     int threads) {
    auto reader = fn_p_MakeReader(format, fn_x_LocalSource(files));
    reader->mfn_v_SetBufferSize(bufferSize);
    reader->mfn_v_MarkAnalysisStart();
    if (threads > 0) reader->mfn_v_PrepareLines(threads);
    CReadTrace trace;
    while (reader->mfn_b_ReadNormalizedRecord()) {
        trace.records.push_back(fn_x_Snapshot(reader->mfn_r_Record()));
        const CReadCheckpoint at = reader->mfn_x_GetCheckpoint();
        trace.checkpoints.push_back(fn_s_Item(at.item, at.state));
    }
    kvector<CLogInputReport> reports;
    reader->mfn_v_GetInputReports(reports);
    for (const CLogInputReport& r : reports)
        trace.reports.push_back(std::to_string(r.item) + " lines " + std::to_string(r.lines) + " rejected " +
                                std::to_string(r.rejected) + " first " + std::to_string(r.firstRejectedLine) + " " +
                                r.firstRejectedWhy + " [" + r.firstRejectedText + "] " + r.refusal + r.damage);
    CLogFileReadState state;
    EXPECT_TRUE(reader->mfn_b_GetLogFileReadState(state));
    for (size_t i = 0; i < state.m_items.size(); ++i)
        trace.items.push_back(fn_s_Item(static_cast<int32_t>(i), state.m_items[i]));
    return trace;
}

std::string fn_s_Clock(int second) {
    char date[40];
    std::snprintf(date, sizeof date, "%02d/Oct/2026:%02d:%02d:%02d +0000", 10 + second / 86400 % 20, second / 3600 % 24,
                  second / 60 % 60, second % 60);
    return date;
}

// A combined log of about bytes bytes with the lines a server and its
// tools leave: CRLF and lone CR ends, CRs and line feeds' neighbours inside
// quotes, blank runs, NULs, comment lines, lines with extra fields, bad
// dates, lines behind in time, very long lines, and no line end at the end.
std::string fn_s_RoughLog(size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::string log;
    int second = 0;
    for (int n = 0; log.size() < bytes; ++n) {
        second += static_cast<int>(random() % 40);
        const uint32_t kind = random() % 40;
        const int at = kind == 1 ? second - 400 - static_cast<int>(random() % 1000) : second;
        std::string agent = "agent " + std::to_string(random() % 500);
        if (kind == 2) agent += "\rwith a CR";
        if (kind == 3) agent = std::string(20000 + random() % 30000, 'x');
        std::string line = "192.0.2." + std::to_string(random() % 250) + " - - [" +
                           (kind == 4 ? std::string("32/Oct/2026:99:00:00 +0000") : fn_s_Clock(at)) + "] \"GET /p" +
                           std::to_string(n) + (kind == 5 ? "?q=a#b" : "") + " HTTP/1.1\" 200 " +
                           std::to_string(random() % 9000) + " \"http://ref.example/" + std::to_string(n % 7) +
                           "\" \"" + agent + "\"";
        if (kind == 6) line += " extra fields here";
        switch (random() % 12) {
        case 0: line += "\r\n"; break;
        case 1: line += "\r"; break;
        case 2: line += "\n\n\r\n"; break;
        case 3: line += std::string("\n\0\0\n", 4); break;
        case 4: line += "\n# a comment line\n"; break;
        case 5: line += "\n#\n\n"; break;
        default: line += "\n"; break;
        }
        log += line;
    }
    log += "192.0.2.9 - - [" + fn_s_Clock(second) + "] \"GET /last HTTP/1.1\" 200 1 \"-\" \"no line end\"";
    return log;
}

// A W3C log whose field order changes twice, far into the file.
std::string fn_s_W3CLog(int lines) {
    std::string log = "#Software: test\n#Version: 1.0\n#Fields: date time c-ip cs-method cs-uri-stem sc-status\n";
    for (int part = 0; part < 3; ++part) {
        if (part == 1) log += "#Fields: date time cs-uri-stem c-ip sc-status cs-method\n";
        if (part == 2) log += "#Remark: restart\n#Fields: date time c-ip cs-uri-stem sc-status\n";
        for (int n = 0; n < lines; ++n) {
            const std::string clock = "2026-10-1" + std::to_string(part) + " 10:" + std::to_string(10 + n / 60 % 50) +
                                      ":" + std::to_string(10 + n % 50);
            const std::string ip = "198.51.100." + std::to_string(n % 200);
            const std::string uri = "/w" + std::to_string(part) + "/" + std::to_string(n);
            if (part == 0) log += clock + " " + ip + " GET " + uri + " 200\r\n";
            if (part == 1) log += clock + " " + uri + " " + ip + " 404 POST\r\n";
            if (part == 2) log += clock + " " + ip + " " + uri + " 301\n";
        }
    }
    return log;
}

}  // namespace

TEST(PreparedLinesTest, LinesCutAheadGiveWhatTheReaderCutsAlone) {
    CTempDir dir;
    fn_v_WriteWholeFile(dir.file("rough.log"), fn_s_RoughLog(600000, 7));
    fn_v_WriteWholeFile(dir.file("rough2.log"), fn_s_RoughLog(90000, 8));
    fn_v_WriteWholeFile(dir.file("w3c.log"), fn_s_W3CLog(1500));
    fn_v_WriteWholeFile(dir.file("big.log"), fn_s_BigLog(2500000));
    // A compressed copy cut short: its data ends after the last whole gzip
    // member, cut at a line.
    const std::string rough = fn_s_RoughLog(400000, 9);
    const size_t split = rough.find('\n', rough.size() * 2 / 3) + 1;
    const std::string gzip = fn_s_Gzip(rough.substr(0, split)) + fn_s_Gzip(rough.substr(split));
    fn_v_WriteWholeFile(dir.file("cut.log.gz"), gzip.substr(0, gzip.size() - 100));
    struct Case {
        const char* name;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"rough lines, two files", {dir.file("rough.log"), dir.file("rough2.log")}},
        {"field order changed in the file", {dir.file("w3c.log")}},
        {"several buffers of plain lines", {dir.file("big.log")}},
        {"damaged compressed data", {dir.file("cut.log.gz")}},
        {"the test logs",
         {kLogDir + "combined.log", kLogDir + "apache-vhost.log", kLogDir + "iis-comma.log",
          kLogDir + "w3c-fields-change.log", kLogDir + "golden-50.log"}},
    };
    for (const Case& c : cases) {
        for (const int32_t buffer : {CLogFileReader::kDefaultBufferSize, 2 * CLogFileReader::kCarryBytes}) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
            const CReadTrace alone = fn_x_Read(fn_x_Format(), c.files, buffer, 0);
            ASSERT_GT(alone.records.size(), 0u);
            for (const int threads : {1, 3}) {
                const CReadTrace ahead = fn_x_Read(fn_x_Format(), c.files, buffer, threads);
                EXPECT_EQ(ahead.records.size(), alone.records.size()) << threads << " threads";
                EXPECT_TRUE(ahead == alone) << threads << " threads";
            }
        }
    }
}
