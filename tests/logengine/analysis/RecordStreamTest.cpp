// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "analysis/LogFileManager.h"
#include "analysis/RecordStream.h"

using namespace logtest;

namespace {

// Two sources over three days; 12,000 records each, so that batches,
// checkpoint steps and changes of day all fall inside the stream.
std::string fn_s_Log(const char* host, int32_t seconds) {
    std::string text;
    for (int32_t i = 0; i < 12000; ++i) {
        const int32_t at = i * seconds;
        char line[320];
        std::snprintf(line, sizeof line,
                      "%s.%d - - [%02d/Oct/2026:%02d:%02d:%02d +0000] \"GET /p%d.html?q=%d HTTP/1.1\" 200 %d "
                      "\"http://ref.example/%d\" \"Agent/%d\"\n",
                      host, i % 200, 10 + at / 86400, at / 3600 % 24, at / 60 % 60, at % 60, i % 97, i, i, i % 13,
                      i % 7);
        text += line;
    }
    return text;
}

CLogFileCfgData fn_x_Config(const std::vector<std::string>& files) {
    CLogFileCfgData config;
    for (size_t i = 0; i < files.size(); ++i)
        config.m_vServers.push_back(fn_x_LocalSource({files[i]}, "web" + std::to_string(i + 1)));
    return config;
}

// What a stream handed out: each record, and where the readers stood before
// the records that carry a checkpoint (item and offset of each reader).
struct CTaken {
    std::vector<Snapshot> records;
    std::vector<std::pair<size_t, std::vector<std::pair<int32_t, int64_t>>>> checkpoints;
};

std::vector<std::pair<int32_t, int64_t>> fn_v_Positions(const kvector<CReadCheckpoint>& at) {
    std::vector<std::pair<int32_t, int64_t>> out;
    for (const CReadCheckpoint& c : at) out.emplace_back(c.item, c.state.m_i64OffsetReached);
    return out;
}

// A reader that throws once it handed out a number of records.
class CThrowingReader : public CHTTPLogFileReader {
public:
    explicit CThrowingReader(int32_t after) : m_iLeft(after) {}
    bool mfn_b_ReadNormalizedRecord() override {
        if (m_iLeft-- == 0) throw std::runtime_error("read failed");
        return CHTTPLogFileReader::mfn_b_ReadNormalizedRecord();
    }

private:
    int32_t m_iLeft;
};

class CThrowingManager : public CHTTPLogFileManager {
protected:
    std::unique_ptr<CLogFileReader> mfn_p_CreateReader(const CServerLogCfgData&) override {
        return std::make_unique<CThrowingReader>(1500);
    }
};

class RecordStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fn_v_WriteWholeFile(m_dir.file("a.log"), fn_s_Log("10.0.0", 20));
        fn_v_WriteWholeFile(m_dir.file("b.log"), fn_s_Log("10.1.0", 17));
    }
    CLogFileCfgData mfn_x_Config() { return fn_x_Config({m_dir.file("a.log"), m_dir.file("b.log")}); }

    // Every record of a stream; a record the threaded stream keeps no
    // checkpoint for has none in the direct one either, where asked. early:
    // the stream is started before the first record is asked for; cutters:
    // threads that cut the lines ahead.
    CTaken mfn_x_Take(bool threaded, bool early = false, int cutters = 0) {
        CHTTPLogFileManager manager;
        EXPECT_TRUE(manager.mfn_b_Init(mfn_x_Config(), m_progress));
        manager.mfn_v_MarkAnalysisStart();
        CRecordStream stream(manager, threaded, cutters);
        if (early) stream.mfn_v_Start();
        CTaken taken;
        int64_t lastDay = -1;
        while (CKField* record = stream.mfn_p_Next()) {
            const size_t index = taken.records.size();
            taken.records.push_back(fn_x_Snapshot(*record));
            const int64_t day = record->mfn_i64_GetRecordTime() / 86400;
            const bool expected = index % CRecordStream::kCheckpointStep == 0 || day != lastDay;
            lastDay = day;
            const kvector<CReadCheckpoint>* at = stream.mfn_p_Checkpoints();
            if (threaded) {
                EXPECT_EQ(at != nullptr, expected) << index;
            }
            if (expected && at) taken.checkpoints.emplace_back(index, fn_v_Positions(*at));
            // The record may be written through, as the analysis does.
            if (char* path = record->mfn_psz_GetText(emLFFTFileName)) path[0] = 'X';
        }
        EXPECT_EQ(stream.mfn_p_Next(), nullptr);
        EXPECT_EQ(stream.mfn_i64_AnalyzePos(), stream.mfn_i64_TotalLength());
        return taken;
    }

    CTempDir m_dir;
    CSilentProgressCallbackData m_progress;
};

}  // namespace

TEST_F(RecordStreamTest, ThreadedStreamGivesTheManagersRecordsAndPositions) {
    const CTaken direct = mfn_x_Take(false);
    ASSERT_EQ(direct.records.size(), 24000u);
    for (const int cutters : {0, 2}) {
        for (const bool early : {false, true}) {
            SCOPED_TRACE(std::to_string(cutters) + " cutters, early " + std::to_string(early));
            const CTaken threaded = mfn_x_Take(true, early, cutters);
            EXPECT_TRUE(direct.records == threaded.records);
            // Three days, two step multiples that are no change of day.
            EXPECT_EQ(threaded.checkpoints.size(), 5u);
            EXPECT_EQ(threaded.checkpoints, direct.checkpoints);
        }
    }
}

namespace {

// Every field of each reader's items; a reader's rows for a table reader.
std::vector<std::string> fn_v_StateTexts(const kvector<CLogFileReadState>& states) {
    std::vector<std::string> out;
    for (const CLogFileReadState& state : states) {
        out.push_back("rows " + std::to_string(state.m_i64FirstRowTime) + " " + std::to_string(state.m_i64RowsRead));
        for (const CLogFileItem& item : state.m_items)
            out.push_back(item.m_sPath + "|" + item.m_sMember + "|" + std::to_string(item.m_i64Size) + "|" +
                          std::to_string(item.m_i64ModTime) + "|" + std::to_string(item.m_i64PrevModTime) + "|" +
                          std::to_string(item.m_i64PrevSize) + "|" + item.m_sHeadDigest + "|" +
                          std::to_string(item.m_i64HeadBytes) + "|" + std::to_string(item.m_i64OffsetReached) + "|" +
                          std::to_string(item.m_i64ResumeOffset) + "|" + std::to_string(item.m_bReadToEnd) + "|" +
                          std::to_string(item.m_i64StopOffset));
    }
    return out;
}

}  // namespace

TEST_F(RecordStreamTest, ReadStatesTakenWhileReadingAreThoseAfterTheFinish) {
    // The second source's log in two files: at the 10,001st record its first
    // file is read to the end.
    const std::string b = fn_s_Log("10.1.0", 17);
    const size_t cut = b.find("10.1.0.0 ", b.size() / 4);
    fn_v_WriteWholeFile(m_dir.file("b1.log"), b.substr(0, cut));
    fn_v_WriteWholeFile(m_dir.file("b2.log"), b.substr(cut));
    CLogFileCfgData config = fn_x_Config({m_dir.file("a.log")});
    config.m_vServers.push_back(fn_x_LocalSource({m_dir.file("b1.log"), m_dir.file("b2.log")}, "web2"));
    std::vector<int64_t> offsetsOf;
    // Direct, threaded, and threaded with the lines cut ahead.
    for (const int mode : {0, 1, 2}) {
        const bool threaded = mode > 0;
        CHTTPLogFileManager manager;
        ASSERT_TRUE(manager.mfn_b_Init(config, m_progress));
        manager.mfn_v_MarkAnalysisStart();
        CRecordStream stream(manager, threaded, mode == 2 ? 2 : 0);
        // Every checkpoint handed out and the states given for it while
        // the stream reads on: taken with it at a change of day, from the
        // manager between batches at a step.
        std::vector<std::pair<kvector<CReadCheckpoint>, kvector<CLogFileReadState>>> during;
        size_t atFirst = 0;
        for (int i = 0; i < 24000; ++i) {
            ASSERT_NE(stream.mfn_p_Next(), nullptr);
            const kvector<CReadCheckpoint>* at = stream.mfn_p_Checkpoints();
            if (!at) continue;
            kvector<CLogFileReadState> scratch;
            if (i == 10000) atFirst = during.size();
            during.emplace_back(*at, stream.mfn_r_ReadStates(scratch));
        }
        stream.mfn_v_Finish();
        EXPECT_EQ(stream.mfn_p_Next(), nullptr);
        // Three days (the first record starts one), two steps that are no change of day.
        ASSERT_EQ(during.size(), 5u) << mode;
        for (const auto& [at, states] : during) {
            kvector<CLogFileReadState> after;
            manager.mfn_v_GetReadStatesAt(at, after);
            EXPECT_EQ(fn_v_StateTexts(states), fn_v_StateTexts(after)) << mode;
        }
        kvector<CLogFileReadState> after;
        manager.mfn_v_GetReadStatesAt(during[atFirst].first, after);
        ASSERT_EQ(after.size(), 2u);
        ASSERT_EQ(after[1].m_items.size(), 2u);
        EXPECT_TRUE(after[1].m_items[0].m_bReadToEnd);
        offsetsOf.push_back(after[0].m_items[0].m_i64OffsetReached + after[1].m_items[0].m_i64OffsetReached +
                            after[1].m_items[1].m_i64OffsetReached);
    }
    // Before the 10,001st record: 10,000 whole lines of the files, in every
    // stream.
    EXPECT_EQ(offsetsOf[0], offsetsOf[1]);
    EXPECT_EQ(offsetsOf[0], offsetsOf[2]);
    EXPECT_GT(offsetsOf[0], 10000 * 100);
    EXPECT_LT(offsetsOf[0], 10001 * 125);
    // A stream left while its reading thread waits for room (and its lines
    // are being cut ahead) ends at once.
    for (const int cutters : {0, 2}) {
        CHTTPLogFileManager manager;
        ASSERT_TRUE(manager.mfn_b_Init(mfn_x_Config(), m_progress));
        CRecordStream stream(manager, true, cutters);
        ASSERT_NE(stream.mfn_p_Next(), nullptr);
    }
}

TEST_F(RecordStreamTest, ReadingThreadExceptionComesAfterTheRecordsBeforeIt) {
    CThrowingManager manager;
    ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({m_dir.file("a.log")}), m_progress));
    CRecordStream stream(manager, true);
    int32_t records = 0;
    try {
        while (stream.mfn_p_Next()) ++records;
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "read failed");
    }
    // The first record is read on the first request, then 1,500 moves on.
    EXPECT_EQ(records, 1500);
    EXPECT_EQ(stream.mfn_p_Next(), nullptr);
}

namespace {

// One line per record: client, time (seconds from 2026-10-14 00:00:00) and
// its index in time order as the URL.
std::string fn_s_TimedLine(int64_t at, int32_t index) {
    char line[200];
    std::snprintf(line, sizeof line, "10.2.0.%d - - [%02lld/Oct/2026:%02lld:%02lld:%02lld +0000] \"GET /r%d HTTP/1.1\" 200 1\n",
                  index % 250, static_cast<long long>(14 + at / 86400), static_cast<long long>(at / 3600 % 24),
                  static_cast<long long>(at / 60 % 60), static_cast<long long>(at % 60), index);
    return line;
}

}  // namespace

// A file whose lines are written as requests end, up to the window late,
// over a midnight where they interleave and one where they do not: the
// stream hands out every record in time order, and each checkpoint it
// gives stands after exactly the records handed out before it.
TEST_F(RecordStreamTest, ShuffledLinesComeOutInTimeOrderWithExactCheckpoints) {
    // Every 2 s from 20:00 over two days, none from 23:50 to 00:10 of the
    // second midnight; written at time + (0..window) s.
    std::vector<std::pair<int64_t, int64_t>> written;  // (written at, time)
    for (int64_t at = 20 * 3600; at < 2 * 86400 + 4 * 3600; at += 2) {
        if (at > 2 * 86400 - 600 && at < 2 * 86400 + 600) continue;
        const int64_t late = static_cast<int64_t>((static_cast<uint64_t>(at) * 2654435761u) % CRecordStream::kReorderSeconds);
        written.emplace_back(at + late, at);
    }
    std::stable_sort(written.begin(), written.end());
    // Line i of the file is the record order[i]-th in time; its URL says so.
    std::vector<int64_t> byTime;
    for (const auto& [end, at] : written) byTime.push_back(at);
    std::sort(byTime.begin(), byTime.end());
    std::vector<size_t> lineOfOrder(written.size());
    std::string text;
    std::vector<int64_t> lineStart;  // offsets of the lines, in file order
    for (size_t i = 0; i < written.size(); ++i) {
        const auto order = static_cast<size_t>(std::lower_bound(byTime.begin(), byTime.end(), written[i].second) - byTime.begin());
        lineOfOrder[order] = i;
        lineStart.push_back(static_cast<int64_t>(text.size()));
        text += fn_s_TimedLine(written[i].second, static_cast<int32_t>(order));
    }
    lineStart.push_back(static_cast<int64_t>(text.size()));
    fn_v_WriteWholeFile(m_dir.file("shuffled.log"), text);

    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        CHTTPLogFileManager manager;
        ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({m_dir.file("shuffled.log")}), m_progress));
        manager.mfn_v_MarkAnalysisStart();
        CRecordStream stream(manager, threaded);
        std::vector<int64_t> times;
        std::vector<size_t> lines;  // file line of each record handed out
        std::vector<int64_t> days;  // day numbers with a checkpoint at their start
        int64_t lastDay = -1;
        while (CKField* record = stream.mfn_p_Next()) {
            const int64_t time = record->mfn_i64_GetRecordTime();
            const int64_t day = time / 86400;
            const kvector<CReadCheckpoint>* at = stream.mfn_p_Checkpoints();
            if (at) {
                // The lines before the position are the records handed out.
                ASSERT_EQ(at->size(), 1u);
                const int64_t offset = (*at)[0].state.m_i64OffsetReached;
                const auto line = std::lower_bound(lineStart.begin(), lineStart.end(), offset);
                ASSERT_TRUE(line != lineStart.end() && *line == offset) << offset;
                std::vector<size_t> before(lines);
                std::sort(before.begin(), before.end());
                std::vector<size_t> expected(static_cast<size_t>(line - lineStart.begin()));
                for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
                ASSERT_EQ(before, expected) << times.size();
                if (day != lastDay) days.push_back(day);
            }
            lastDay = day;
            times.push_back(time);
            const char* url = record->mfn_psz_GetText(emLFFTFileName);
            ASSERT_NE(url, nullptr);
            lines.push_back(lineOfOrder.at(static_cast<size_t>(std::atoi(url + 2))));
        }
        ASSERT_EQ(times.size(), written.size());
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        // The first day, and the day after the clean midnight; none at the
        // midnight whose lines interleave.
        ASSERT_EQ(days.size(), 2u);
        EXPECT_EQ(days[1] - days[0], 2);
    }
}

namespace {

// Line i of a log of lines within a few seconds of each other: its texts
// all name i; behind: that line is that many seconds late.
std::string fn_s_DenseLine(int32_t i, int32_t behind) {
    const int32_t at = 3600 + i / 1000 - behind;
    char line[240];
    std::snprintf(line, sizeof line,
                  "10.3.%d.%d - - [14/Oct/2026:%02d:%02d:%02d +0000] \"GET /s%d HTTP/1.1\" 200 %d "
                  "\"http://www.example.com/%d\" \"Agent/%d\"\n",
                  i / 250 % 250, i % 250, at / 3600, at / 60 % 60, at % 60, i, i, i, i);
    return line;
}

// The line index a record names, after checking that all its texts name
// it; -1 when one does not.
int32_t fn_i_DenseIndex(const CKField& record) {
    const char* url = record.mfn_psz_GetText(emLFFTFileName);
    const char* host = record.mfn_psz_GetText(emLFFTRemoteHost);
    const char* referrer = record.mfn_psz_GetText(emLFFTReferrer);
    const char* agent = record.mfn_psz_GetText(emLFFTUserAgent);
    if (!url || !host || !referrer || !agent || std::strncmp(url, "/s", 2) != 0) return -1;
    const int32_t i = std::atoi(url + 2);
    char expected[3][64];
    std::snprintf(expected[0], sizeof expected[0], "10.3.%d.%d", i / 250 % 250, i % 250);
    std::snprintf(expected[1], sizeof expected[1], "http://www.example.com/%d", i);
    std::snprintf(expected[2], sizeof expected[2], "Agent/%d", i);
    const bool same = std::strcmp(host, expected[0]) == 0 && std::strcmp(referrer, expected[1]) == 0 &&
                      std::strcmp(agent, expected[2]) == 0 && record.mfn_i_GetInt(emLFFTSCBytes) == i;
    return same ? i : -1;
}

}  // namespace

// More records in the window than it holds (kReorderRecords): the window's
// storage grows while earlier records are out in batches. Every record
// comes out once with its own texts, though the caller writes into each;
// in file order when the file is in time order.
TEST_F(RecordStreamTest, AFullWindowHandsOutEachRecordOnceWithItsOwnTexts) {
    constexpr int32_t kLines = static_cast<int32_t>(CRecordStream::kReorderRecords) + 8000;
    struct SCase {
        const char* name;
        int32_t behindEvery;  // every n-th line is late; 0: none
    };
    for (const SCase& c : {SCase{"sorted", 0}, SCase{"late lines", 7}}) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int32_t i = 0; i < kLines; ++i)
            text += fn_s_DenseLine(i, c.behindEvery != 0 && i % c.behindEvery == 0 ? 40 : 0);
        const std::string file = m_dir.file(std::string(c.name) + ".log");
        fn_v_WriteWholeFile(file, text);
        std::vector<std::vector<int32_t>> orders;
        for (const bool threaded : {false, true}) {
            CHTTPLogFileManager manager;
            ASSERT_TRUE(manager.mfn_b_Init(fn_x_Config({file}), m_progress));
            manager.mfn_v_MarkAnalysisStart();
            CRecordStream stream(manager, threaded);
            std::vector<int32_t> order;
            while (CKField* record = stream.mfn_p_Next()) {
                const int32_t i = fn_i_DenseIndex(*record);
                ASSERT_GE(i, 0) << threaded << " record " << order.size();
                order.push_back(i);
                record->mfn_psz_GetText(emLFFTFileName)[1] = 'X';
                record->mfn_psz_GetText(emLFFTUserAgent)[0] = 'X';
            }
            orders.push_back(std::move(order));
        }
        EXPECT_EQ(orders[0], orders[1]);
        std::vector<int32_t> each(orders[0]);
        std::sort(each.begin(), each.end());
        std::vector<int32_t> all(kLines);
        for (int32_t i = 0; i < kLines; ++i) all[static_cast<size_t>(i)] = i;
        EXPECT_EQ(each, all);
        if (c.behindEvery == 0) {
            EXPECT_EQ(orders[0], all);
        }
    }
}
