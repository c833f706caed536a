// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "foundation/FileUtil.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KException.h"

using namespace logtest;

namespace {

// One combined line at second `second` after 2026-10-10 00:00:00 (UTC+0
// text; the zone is ignored), with path /p<n> and an agent of agentBytes.
std::string fn_s_Line(int n, int second, size_t agentBytes = 10) {
    // Seconds past a day move the date on: second 86400 gives 11/Oct/2026:00:00:00. The day is not
    // carried into the next month, so `second` must stay below 22 days.
    char date[32];
    std::snprintf(date, sizeof date, "%02d/Oct/2026:%02d:%02d:%02d", 10 + second / 86400, second / 3600 % 24,
                  second / 60 % 60, second % 60);
    // The remainder keeps the last part of the address between 1 and 250 for any n from 0 up. The
    // number n also appears in the path and as the byte count, so a record can be traced back to
    // its line.
    return "192.0.2." + std::to_string(n % 250 + 1) + " - - [" + date + " +0000] \"GET /p" + std::to_string(n) +
           " HTTP/1.1\" 200 " + std::to_string(n) + " \"-\" \"" + std::string(agentBytes, 'a') + "\"\n";
}

std::string fn_s_Lines(int from, int count) {
    std::string text;
    for (int n = from; n < from + count; ++n) text += fn_s_Line(n, n);
    return text;
}

// Sets the modification time, so that a change within the same second shows.
void fn_v_SetModTime(const std::string& path, time_t seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Reduces records to their paths, which carry the line number and so show at once which lines were
// read and in what order.
std::vector<std::string> fn_v_Paths(const std::vector<Snapshot>& records) {
    std::vector<std::string> out;
    for (const Snapshot& r : records) out.push_back(r[emLFFTFileName]);
    return out;
}

// The counterpart of fn_s_Lines: the paths its lines should give when none is lost, repeated or
// moved.
std::vector<std::string> fn_v_ExpectedPaths(int from, int count) {
    std::vector<std::string> out;
    for (int n = from; n < from + count; ++n) out.push_back("/p" + std::to_string(n));
    return out;
}

// Reads everything from a fresh reader over path that first takes state.
std::vector<Snapshot> fn_v_ReadResumed(const std::string& path, const CLogFileReadState& state,
                                       int32_t bufferSize = CLogFileReader::kDefaultBufferSize) {
    auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
    // Buffer size and state are both set before the first record is read, since the state decides
    // where reading begins.
    reader->mfn_v_SetBufferSize(bufferSize);
    EXPECT_TRUE(reader->mfn_b_SetLogFileReadState(state));
    return fn_v_ReadAll(*reader);
}

CLogFileReadState fn_x_ReadAllAndTakeState(const std::string& path, size_t expectRecords,
                                           int32_t bufferSize = CLogFileReader::kDefaultBufferSize) {
    auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
    reader->mfn_v_SetBufferSize(bufferSize);
    // The state is taken only after the reader is drained, so it describes a file read to its end.
    // A wrong record count here would make the later resume checks meaningless.
    EXPECT_EQ(fn_v_ReadAll(*reader).size(), expectRecords);
    CLogFileReadState state;
    EXPECT_TRUE(reader->mfn_b_GetLogFileReadState(state));
    return state;
}

}  // namespace

TEST(LogFileReaderTest, CompressedLogsGiveTheRecordsOfTheirPlainSource) {
    CTempDir dir;
    for (const char* name : {"combined.log", "w3c-fields-change.log", "iis-comma.log"}) {
        SCOPED_TRACE(name);
        const std::string plainPath = kLogDir + name;
        // The compressed copies are made from the very bytes of the plain log, so a difference
        // between the records can only come from the way they are read.
        const std::string bytes = fn_s_ReadWholeFile(plainPath);
        fn_v_WriteGzip(dir.file(std::string(name) + ".gz"), bytes);
        fn_v_WriteBzip2(dir.file(std::string(name) + ".bz2"), bytes);

        const std::vector<Snapshot> plain = fn_v_ReadAll(*fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({plainPath})));
        ASSERT_FALSE(plain.empty());
        for (const char* ext : {".gz", ".bz2"}) {
            auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({dir.file(std::string(name) + ext)}));
            ASSERT_EQ(reader->mfn_x_GetItems().size(), 1u);
            // The item of a compressed log names its content by the file name without the
            // extension, and its size is -1 because the unpacked length is not known before
            // reading.
            EXPECT_EQ(reader->mfn_x_GetItems()[0].m_sMember, name);
            EXPECT_EQ(reader->mfn_x_GetItems()[0].m_i64Size, -1);
            // Whole snapshots are compared, not only paths, so a field that differs between the
            // plain and the compressed reading fails the test.
            EXPECT_EQ(fn_v_ReadAll(*reader), plain) << ext;
        }
    }
}

TEST(LogFileReaderTest, WildcardsMatchWithoutCaseAndReadInSortedOrder) {
    CTempDir dir;
    // The line numbers follow the expected reading order: a.log has /p0, A2.Log has /p1 and b.LOG
    // has /p2. The /p9 of c.txt would show up if the pattern matched too much.
    fn_v_WriteWholeFile(dir.file("b.LOG"), fn_s_Lines(2, 1));
    fn_v_WriteWholeFile(dir.file("a.log"), fn_s_Lines(0, 1));
    fn_v_WriteWholeFile(dir.file("A2.Log"), fn_s_Lines(1, 1));
    fn_v_WriteWholeFile(dir.file("c.txt"), fn_s_Lines(9, 1));
    // A folder that matches makes an item that cannot be opened.
    ASSERT_TRUE(fn_b_CheckDirectory(dir.file("a1.log").c_str()));
    // Files of the same time read in name order.
    for (const char* name : {"b.LOG", "a.log", "A2.Log", "a1.log"}) fn_v_SetModTime(dir.file(name), 1790000000);

    auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({dir.file("*.log")}));
    std::vector<std::string> names;
    for (const CLogFileItem& item : reader->mfn_x_GetItems()) names.push_back(item.m_sFileName);
    // The order ignores case. Comparing plain bytes would put A2.Log first, because capital
    // letters come before small ones in ASCII.
    EXPECT_EQ(names, (std::vector<std::string>{"a.log", "a1.log", "A2.Log", "b.LOG"}));
    // The folder a1.log stands in the item list but yields no record, and it does not keep the
    // files after it from being read.
    EXPECT_EQ(fn_v_Paths(fn_v_ReadAll(*reader)), fn_v_ExpectedPaths(0, 3));
}

// Older data first: rotated logs (access.log.2.gz, access.log.1) before
// the log they came from, whatever their names.
TEST(LogFileReaderTest, OlderFilesAreReadFirst) {
    CTempDir dir;
    // The line numbers rise with the modification times set below, while name order would start
    // with access.log. Reading by name would therefore give /p4 first instead of /p0.
    fn_v_WriteWholeFile(dir.file("access.log"), fn_s_Lines(4, 2));
    fn_v_WriteWholeFile(dir.file("access.log.1"), fn_s_Lines(2, 2));
    fn_v_WriteGzip(dir.file("access.log.2.gz"), fn_s_Lines(0, 2));
    fn_v_WriteWholeFile(dir.file("access.log-20261014"), fn_s_Lines(6, 1));
    fn_v_SetModTime(dir.file("access.log.2.gz"), 1790000000);
    fn_v_SetModTime(dir.file("access.log.1"), 1790000100);
    fn_v_SetModTime(dir.file("access.log"), 1790000200);
    fn_v_SetModTime(dir.file("access.log-20261014"), 1790000300);
    auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({dir.file("access.log*")}));
    EXPECT_EQ(fn_v_Paths(fn_v_ReadAll(*reader)), fn_v_ExpectedPaths(0, 7));
}

TEST(LogFileReaderTest, LocalPathThatMatchesNothingThrows) {
    CTempDir dir;
    CEventLogCapture log;
    // The reader is set up by hand here, because the test needs the exception that leaves the
    // initialization.
    CHTTPLogFileReader reader;
    CSilentProgressCallbackData progress;
    const std::string pattern = dir.file("*.log");
    try {
        reader.mfn_b_Init(fn_x_Format(), fn_x_LocalSource({pattern}), progress);
        FAIL() << "no exception";
    } catch (const CKException& e) {
        EXPECT_EQ(std::string(e.what()), "failed in opening file " + pattern);
    }
    // The same message must also reach the event log, not only the caller that catches the
    // exception.
    EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", "failed in opening file " + pattern));
}

TEST(LogFileReaderTest, ResumesAfterAppendedLines) {
    // Resume offsets inside the first buffer (no seek) and beyond it (seek).
    for (int32_t bufferSize : {CLogFileReader::kDefaultBufferSize, 2 * CLogFileReader::kCarryBytes}) {
        SCOPED_TRACE(bufferSize);
        CTempDir dir;
        const std::string path = dir.file("access.log");
        const std::string first = fn_s_Lines(0, 700);
        // The text has to be long enough for its end to lie beyond the small buffer, or the second
        // round would not test the seek.
        ASSERT_GT(first.size(), 40000u);
        fn_v_WriteWholeFile(path, first);
        fn_v_SetModTime(path, 1790000000);
        const CLogFileReadState state = fn_x_ReadAllAndTakeState(path, 700, bufferSize);
        ASSERT_EQ(state.m_items.size(), 1u);
        const CLogFileItem& item = state.m_items[0];
        // The offset counts bytes up to the end of the last whole line, which here is the end of
        // the file.
        EXPECT_EQ(item.m_i64OffsetReached, static_cast<int64_t>(first.size()));
        EXPECT_TRUE(item.m_bReadToEnd);
        // The digest covers the first 4096 bytes only, so lines added at the end of a longer file
        // leave it unchanged and the file is recognized again.
        EXPECT_EQ(item.m_sHeadDigest, fn_s_GetMD5Str(reinterpret_cast<const unsigned char*>(first.data()), 4096));

        // The old text stays in place and five lines follow it. Getting only /p700 to /p704 shows
        // that the resume neither repeats an old line nor skips a new one.
        fn_v_WriteWholeFile(path, first + fn_s_Lines(700, 5));
        fn_v_SetModTime(path, 1790000100);
        EXPECT_EQ(fn_v_Paths(fn_v_ReadResumed(path, state, bufferSize)), fn_v_ExpectedPaths(700, 5));
    }
}

TEST(LogFileReaderTest, CompressedLogsResumeWithUnknownSize) {
    CTempDir dir;
    const std::string first = fn_s_Lines(0, 200);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        int from;
        int count;
    };
    // `from` and `count` give the lines expected from the second run, after `change` has rewritten
    // or extended the file.
    const Case cases[] = {
        // A second gzip member appended after the first.
        {"access.log.gz", [&](const std::string& path) { fn_v_WriteGzip(path, fn_s_Lines(200, 3), "ab"); }, 200, 3},
        // bzip2 reads one stream: the file is written again, longer.
        {"access.log.bz2", [&](const std::string& path) { fn_v_WriteBzip2(path, first + fn_s_Lines(200, 3)); }, 200,
         3},
        // Same head but shorter than the offset: the forward seek fails and
        // the member is read again from its start.
        {"short.log.bz2", [&](const std::string& path) { fn_v_WriteBzip2(path, fn_s_Lines(0, 150)); }, 0, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (std::string(c.name).ends_with(".gz"))
            fn_v_WriteGzip(path, first);
        else
            fn_v_WriteBzip2(path, first);
        fn_v_SetModTime(path, 1790000000);

        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
        ASSERT_EQ(fn_v_ReadAll(*reader).size(), 200u);
        // The progress estimate stores a size that must not block the resume.
        EXPECT_EQ(reader->mfn_i64_GetTotalLength(), 40 * fn_i64_GetFileSize(path.c_str()));
        CLogFileReadState state;
        reader->mfn_b_GetLogFileReadState(state);
        // For a compressed log the offset counts unpacked bytes. It is therefore still valid when
        // the same text is compressed anew and the packed bytes differ.
        EXPECT_EQ(state.m_items[0].m_i64OffsetReached, static_cast<int64_t>(first.size()));

        c.change(path);
        fn_v_SetModTime(path, 1790000100);
        EXPECT_EQ(fn_v_Paths(fn_v_ReadResumed(path, state)), fn_v_ExpectedPaths(c.from, c.count));
    }
}

TEST(LogFileReaderTest, UnchangedFileIsSkippedWithItsLogLine) {
    CTempDir dir;
    const std::string path = dir.file("access.log");
    fn_v_WriteWholeFile(path, fn_s_Lines(0, 20));
    fn_v_SetModTime(path, 1790000000);
    const CLogFileReadState state = fn_x_ReadAllAndTakeState(path, 20);

    // The capture starts after the first full read, so the counts below cover the resumed reads
    // only.
    CEventLogCapture log;
    EXPECT_TRUE(fn_v_ReadResumed(path, state).empty());
    // Time and size both match the stored state, so the file is passed over and this is told once
    // in the log.
    EXPECT_EQ(log.mfn_i_Count(path + "  is not modified from last analyzing "), 1u);

    // Touched but not changed: read from the offset reached, which is the end.
    fn_v_SetModTime(path, 1790000100);
    EXPECT_TRUE(fn_v_ReadResumed(path, state).empty());
    // The count stays at 1: the new time makes the reader open the file, so it is not reported as
    // unmodified although it yields no record.
    EXPECT_EQ(log.mfn_i_Count("is not modified"), 1u);

    // Lines added within the second of the last read keep the time: the
    // size tells them (a file longer than its head digest, which stays).
    const std::string longer = dir.file("longer.log");
    fn_v_WriteWholeFile(longer, fn_s_Lines(0, 700));
    fn_v_SetModTime(longer, 1790000000);
    const CLogFileReadState longState = fn_x_ReadAllAndTakeState(longer, 700);
    fn_v_WriteWholeFile(longer, fn_s_Lines(0, 700) + fn_s_Lines(700, 2));
    // The time is set back to the value held in the state, which leaves the greater size as the
    // only sign of the two added lines.
    fn_v_SetModTime(longer, 1790000000);
    EXPECT_EQ(fn_v_Paths(fn_v_ReadResumed(longer, longState)), fn_v_ExpectedPaths(700, 2));
    EXPECT_EQ(log.mfn_i_Count("is not modified"), 1u);
}

TEST(LogFileReaderTest, ChangedHeadDigestIsReadAgainFromTheStart) {
    CTempDir dir;
    const std::string path = dir.file("access.log");
    struct Case {
        const char* what;
        std::string before;
        std::string after;
        int from;
        int count;
    };
    // Both replacements are longer than the text they replace, so the old offset would fall inside
    // the new file. Size cannot tell that the file is another one; only the digest of the head
    // can, and without it the first new lines would be lost.
    const Case cases[] = {
        // Shorter than the digest and replaced by another short file.
        {"short file replaced", fn_s_Lines(0, 3), fn_s_Lines(10, 5), 10, 5},
        {"long file replaced", fn_s_Lines(0, 100), fn_s_Lines(1000, 150), 1000, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fn_v_WriteWholeFile(path, c.before);
        fn_v_SetModTime(path, 1790000000);
        // The expected number of records is the number of line feeds, since the generated lines
        // end in one each.
        const CLogFileReadState state = fn_x_ReadAllAndTakeState(path, static_cast<size_t>(std::count(c.before.begin(), c.before.end(), '\n')));
        fn_v_WriteWholeFile(path, c.after);
        fn_v_SetModTime(path, 1790000100);
        EXPECT_EQ(fn_v_Paths(fn_v_ReadResumed(path, state)), fn_v_ExpectedPaths(c.from, c.count));
    }
}

TEST(LogFileReaderTest, TimeWindowAndOutOfOrderRules) {
    CTempDir dir;
    CEventLogCapture log;
    auto line = [](const char* date, const char* path) {
        return std::string("192.0.2.1 - - [") + date + " +0000] \"GET " + path + " HTTP/1.1\" 200 1\n";
    };
    // Pairs the path with the time the record ended up with, because the order rules can change a
    // time as well as drop a record.
    auto read = [&](const std::string& pattern) {
        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({pattern}));
        std::vector<std::pair<std::string, int64_t>> got;
        for (const Snapshot& r : fn_v_ReadAll(*reader)) got.emplace_back(r[emLFFTFileName], std::stoll(r[emLFFTCLFTime]));
        return got;
    };
    const int64_t ten = fn_i64_At(2026, 10, 10, 10);
    const int64_t low = CLogFileReader::mfn_i64_GetWindowLow();
    EXPECT_EQ(low, fn_i64_At(1996, 1, 1));

    // The low bound is dropped as a file's first record and kept later; a
    // time beyond the window and an invalid date are dropped.
    fn_v_WriteWholeFile(dir.file("window.log"), line("01/Jan/1996:00:00:00", "/low-first") +
                                                    line("10/Oct/2026:10:00:00", "/a1") +
                                                    line("01/Jan/2040:00:00:00", "/future") +
                                                    line("40/Oct/2026:10:00:00", "/invalid") +
                                                    line("01/Jan/1996:00:00:00", "/low-later"));
    using Got = std::vector<std::pair<std::string, int64_t>>;
    // Only two of the five lines remain. /low-later is decades behind /a1, too far to take its
    // time, so it keeps its own.
    EXPECT_EQ(read(dir.file("window.log")), (Got{{"/a1", ten}, {"/low-later", low}}));
    // The number is 5 although just one record was handed out before, so the dropped lines are
    // counted as well.
    EXPECT_EQ(log.mfn_i_Count("wrong sequence. file name: " + dir.file("window.log") + ", rcrdidx: 5"), 1u);

    // Less than 1800 s behind the latest time takes it; 09:45 is measured
    // from 10:00, which 09:00 did not replace.
    fn_v_WriteWholeFile(dir.file("order.log"), line("10/Oct/2026:10:00:00", "/b1") +
                                                   line("10/Oct/2026:09:40:00", "/b2") +
                                                   line("10/Oct/2026:09:00:00", "/b3") +
                                                   line("10/Oct/2026:09:45:00", "/b4"));
    // /b2 is 1200 s behind 10:00 and takes that time. /b3 is 3600 s behind and keeps 09:00. /b4 is
    // 900 s behind 10:00 and takes it; measured from 09:00 it would have counted as in order and
    // kept 09:45.
    EXPECT_EQ(read(dir.file("order.log")),
              (Got{{"/b1", ten}, {"/b2", ten}, {"/b3", fn_i64_At(2026, 10, 10, 9)}, {"/b4", ten}}));
    // One warning per file, with the records read so far.
    EXPECT_EQ(log.mfn_i_Count("wrong sequence. file name: " + dir.file("order.log") + ", rcrdidx: 2"), 1u);
    // Two warnings for two files so far, although order.log alone has three lines that go back in
    // time.
    EXPECT_EQ(log.mfn_i_Count("wrong sequence."), 2u);

    // Each file starts its own order.
    fn_v_WriteWholeFile(dir.file("x1.txt"), line("10/Oct/2026:10:00:00", "/x1"));
    fn_v_WriteWholeFile(dir.file("x2.txt"), line("10/Oct/2026:08:00:00", "/x2") + line("10/Oct/2026:08:10:00", "/x3"));
    // /x2 is two hours behind /x1 but keeps its time without a warning, as the latest time seen is
    // not carried from one file to the next.
    EXPECT_EQ(read(dir.file("x*.txt")),
              (Got{{"/x1", ten}, {"/x2", fn_i64_At(2026, 10, 10, 8)}, {"/x3", fn_i64_At(2026, 10, 10, 8, 10)}}));
    EXPECT_EQ(log.mfn_i_Count("wrong sequence."), 2u);
}

TEST(LogFileReaderTest, SmallBufferGivesTheSameRecords) {
    CTempDir dir;
    const std::string path = dir.file("access.log");
    // The fixed seed makes the text the same on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string text;
    int lines = 0;
    // Lines up to 16000 bytes are never cut, wherever the buffer ends; CR LF,
    // lone CR and blank lines in between.
    int64_t lineEnds = 0;
    for (; text.size() < 400000; ++lines) {
        // About a third of the lines get an agent of up to 15999 bytes and the others stay below
        // 200. This mixes long lines that cross a buffer end with many short ones.
        text += fn_s_Line(lines, lines, random() % 3 == 0 ? random() % 16000 : random() % 200);
        // The carriage return goes in before the final line feed, which turns the line end into CR
        // LF.
        if (lines % 7 == 0) text.insert(text.size() - 1, "\r");
        if (lines % 5 == 0) text.back() = '\r';  // "\r\r" when both: a blank line
        lineEnds += 1 + (lines % 35 == 0);
        if (lines % 11 == 0) {
            text += text.back() == '\r' ? "\r" : "\n";  // a blank line (after "\r", "\n" would join it)
            ++lineEnds;
        }
    }
    // A rejected last line: its number counts every line before it.
    text += "192.0.2.1 - - [29/Feb/2023:10:00:00 +0000] \"GET /bad HTTP/1.1\" 200 1\n";
    fn_v_WriteWholeFile(path, text);
    auto big = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
    const std::vector<Snapshot> want = fn_v_ReadAll(*big);
    // The reader with the default buffer is checked against the generated numbers first, since its
    // records then serve as the measure for the small buffers.
    ASSERT_EQ(fn_v_Paths(want), fn_v_ExpectedPaths(0, lines));
    kvector<CLogInputReport> reports;
    big->mfn_v_GetInputReports(reports);
    ASSERT_EQ(reports.size(), 1u);
    // The number of lines leaves out the blank ones, whereas the number of the first rejected line
    // includes them. That is why one check uses `lines` and the other `lineEnds`.
    EXPECT_EQ(reports[0].lines, lines + 1);
    EXPECT_EQ(reports[0].rejected, 1);
    EXPECT_EQ(reports[0].firstRejectedLine, lineEnds + 1);
    // The second size is larger by an odd amount, so the buffer ends fall at other places in the
    // text than with the first.
    for (int32_t size : {2 * CLogFileReader::kCarryBytes, 2 * CLogFileReader::kCarryBytes + 4099}) {
        auto small = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
        small->mfn_v_SetBufferSize(size);
        EXPECT_EQ(fn_v_ReadAll(*small), want) << size;
        CLogFileReadState state;
        small->mfn_b_GetLogFileReadState(state);
        // The rejected last line has been dealt with too, so the offset is the end of the text and
        // a later run does not meet that line again.
        EXPECT_EQ(state.m_items[0].m_i64OffsetReached, static_cast<int64_t>(text.size()));
        small->mfn_v_GetInputReports(reports);
        ASSERT_EQ(reports.size(), 1u);
        // Line numbers must be carried across buffer refills; counting only within the current
        // buffer would give a smaller number here.
        EXPECT_EQ(reports[0].firstRejectedLine, lineEnds + 1) << size;
    }
}

TEST(LogFileReaderTest, EveryKindOfLineEndEndsALine) {
    CTempDir dir;
    // Lines 0-4 and a rejected line (29 February 2023) between lines 1 and 2.
    std::vector<std::string> lines;
    // Cuts off the line feed that fn_s_Line adds, so that each case can put its own line end in
    // place.
    for (int n = 0; n < 5; ++n) lines.push_back(fn_s_Line(n, n).substr(0, fn_s_Line(n, n).size() - 1));
    lines.insert(lines.begin() + 2, "192.0.2.1 - - [29/Feb/2023:10:00:00 +0000] \"GET /bad HTTP/1.1\" 200 1");
    struct Case {
        const char* name;
        std::vector<const char*> ends;  // after each line
        int64_t rejectedLine;
    };
    // The rejected line is the third text line, so its number is 3 when no blank line comes before
    // it. In the mixed case the first two lines have two line ends each, which makes it 2 + 2 + 1
    // = 5.
    const Case cases[] = {
        {"LF", {"\n", "\n", "\n", "\n", "\n", "\n"}, 3},
        {"CR LF", {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n"}, 3},
        {"CR", {"\r", "\r", "\r", "\r", "\r", "\r"}, 3},
        // The last line waits for its line end (LastLineWaitsForItsEndInAGrowingFileOnly).
        {"CR without a last line end", {"\r", "\r", "\r", "\r", "\r", ""}, 3},
        // Blank lines count: "\r\r\n" is a lone CR and a CR LF.
        {"mixed, blank lines", {"\r\n\r\n", "\r\r\n", "\n", "\r", "\n\r", "\r\n"}, 5},
        {"blank lines first", {"\n", "\r", "\r\n", "\r\n", "\r", "\n"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = std::string(c.name).starts_with("blank") ? "\n\r\n\r" : "";
        // The leading text is read as LF, CR LF and CR, three blank lines, so the rejected line
        // moves from 3 to 6.
        const int64_t leading = text.empty() ? 0 : 3;
        for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + c.ends[i];
        const std::string path = dir.file("ends.log");
        fn_v_WriteWholeFile(path, text);
        // An empty last entry marks the case without a final line end, where the last line is
        // neither handed out nor counted.
        const bool lastLeft = *c.ends.back() == '\0';
        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
        EXPECT_EQ(fn_v_Paths(fn_v_ReadAll(*reader)), fn_v_ExpectedPaths(0, lastLeft ? 4 : 5));
        kvector<CLogInputReport> reports;
        reader->mfn_v_GetInputReports(reports);
        ASSERT_EQ(reports.size(), 1u);
        // Five good lines and the rejected one make 6. The unfinished line lowers this to 5 but
        // leaves the rejected count alone.
        EXPECT_EQ(reports[0].lines, lastLeft ? 5 : 6);
        EXPECT_EQ(reports[0].rejected, 1);
        EXPECT_EQ(reports[0].firstRejectedLine, c.rejectedLine + leading);
        CLogFileReadState state;
        reader->mfn_b_GetLogFileReadState(state);
        // The offset stops where the unfinished line begins, so that a later run can read it as a
        // whole.
        EXPECT_EQ(state.m_items[0].m_i64OffsetReached,
                  static_cast<int64_t>(text.size() - (lastLeft ? lines.back().size() : 0)));
    }
}

TEST(LogFileReaderTest, InputReportsCountRejectedLinesAndRefusedFiles) {
    CTempDir dir;
    auto clf = [](const char* date, const char* path) {
        return std::string("192.0.2.1 - - [") + date + " +0000] \"GET " + path + " HTTP/1.1\" 200 1\n";
    };
    // Three header lines, which shift the line numbers but are not counted as data. The first data
    // line after them is number 4.
    const std::string w3cHead = "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
                                "#Fields: date time c-ip cs-uri-stem\n";
    std::string firewall;
    for (int n = 0; n < 4; ++n)
        firewall += "Dec 14 10:00:0" + std::to_string(n) + " gw kernel: [UFW BLOCK] IN=eth0 OUT= SRC=192.0.2." +
                    std::to_string(n) + " DST=198.51.100.1 PROTO=TCP SPT=4000 DPT=22\n";
    struct Case {
        const char* name;
        std::string text;
        int64_t lines;
        int64_t rejected;
        int64_t firstRejectedLine;
        bool refused;
    };
    const Case cases[] = {
        {"dates.log",
         clf("10/Oct/2026:10:00:00", "/a") + clf("29/Feb/2023:10:00:00", "/b") + clf("10/Oct/2026:10:00:01", "/c") +
             clf("10/Oct/2026:25:00:00", "/d") + clf("31/Apr/2026:10:00:00", "/e") + clf("10/Oct/2026:10:00:02", "/f"),
         6, 3, 2, false},
        {"first-bad.log", clf("31/Sep/2026:10:00:00", "/a") + clf("10/Oct/2026:10:00:00", "/b"), 2, 1, 1, false},
        {"w3c-time.log",
         w3cHead + "2026-10-10 10:00:00 192.0.2.1 /a\n2026-10-10 24:30:00 192.0.2.1 /b\n"
                   "2026-10-10 10:60:00 192.0.2.1 /c\n2026-02-30 10:00:00 192.0.2.1 /d\n",
         4, 3, 5, false},
        // Refused for their format: every data line is rejected, comments
        // are no data lines.
        {"firewall.log", "# exported\n" + firewall, 4, 4, 2, true},
        {"one-line-iis.log", "192.0.2.1, -, 12/14/26, 10:00:00, W3SVC1, WEB1, 198.51.100.1, 15, 300, 4000, 200, 0, GET, "
                             "/index.htm, -,\n",
         1, 1, 1, true},
        // A W3C log that has its header only: nothing to read, nothing lost.
        {"header-only.log", w3cHead, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fn_v_WriteWholeFile(dir.file(c.name), c.text);
        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({dir.file(c.name)}));
        const size_t records = fn_v_ReadAll(*reader).size();
        // A data line is either handed out or counted as rejected, so no line can vanish without
        // showing in the report. For a refused file the difference is 0.
        EXPECT_EQ(static_cast<int64_t>(records), c.lines - c.rejected);
        kvector<CLogInputReport> reports;
        reader->mfn_v_GetInputReports(reports);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].item, 0);
        EXPECT_EQ(reports[0].lines, c.lines);
        EXPECT_EQ(reports[0].rejected, c.rejected);
        EXPECT_EQ(reports[0].firstRejectedLine, c.firstRejectedLine);
        // The refusal text is filled only when the whole file is turned down. Single bad lines
        // leave it empty, and neither kind is reported as damage.
        EXPECT_EQ(!reports[0].refusal.empty(), c.refused) << reports[0].refusal;
        EXPECT_EQ(reports[0].damage, "");
        // A refused file stays unread for the next run.
        CLogFileReadState state;
        reader->mfn_b_GetLogFileReadState(state);
        // Bad lines alone do not keep a file from being finished, as reading them again would
        // change nothing.
        EXPECT_EQ(state.m_items[0].m_bReadToEnd, !c.refused);
        // A rewind starts the reports afresh.
        reader->mfn_v_Rewind();
        // Without the reset a second pass would add its counts to those of the first, or list the
        // same file twice.
        reader->mfn_v_GetInputReports(reports);
        EXPECT_TRUE(reports.empty());
    }
}

// The lines before the damage are handed out; the state keeps the file
// unfinished at the end of those lines, so a later run reads only what
// follows them, once the file is whole.
TEST(LogFileReaderTest, DamagedCompressedLogIsReadUpToTheDamageAndOnAfterItIsMended) {
    CTempDir dir;
    const std::string path = dir.file("access.log.gz");
    const std::string first = fn_s_Lines(0, 300);
    const std::string rest = fn_s_Lines(300, 100);
    // Two gzip members, the second cut after the first 40 bytes of line
    // 300: only the first passed its check.
    std::vector<size_t> flushes;
    const std::string head = fn_s_GzipParts({first});
    const std::string whole = head + fn_s_GzipParts({rest.substr(0, 40), rest.substr(40)}, &flushes);
    // The message names the member by its position in the compressed file. The broken member
    // starts right after the first, so that position is the size of `head`.
    const std::string damage = "unexpected end of file in the gzip member at byte " + std::to_string(head.size());
    fn_v_WriteWholeFile(path, whole.substr(0, head.size() + flushes[0]));
    fn_v_SetModTime(path, 1790000000);

    // Runs one pass with a new reader, from the start when `state` is null. Reports and the state
    // afterwards come back through the other two arguments, so each pass can feed the next.
    auto read = [&](const CLogFileReadState* state, kvector<CLogInputReport>& reports, CLogFileReadState& after) {
        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
        if (state != nullptr) reader->mfn_b_SetLogFileReadState(*state);
        const std::vector<std::string> paths = fn_v_Paths(fn_v_ReadAll(*reader));
        reader->mfn_v_GetInputReports(reports);
        reader->mfn_b_GetLogFileReadState(after);
        return paths;
    };
    kvector<CLogInputReport> reports;
    CLogFileReadState state;
    EXPECT_EQ(read(nullptr, reports, state), fn_v_ExpectedPaths(0, 300));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].lines, 300);
    EXPECT_EQ(reports[0].damage, damage);
    ASSERT_EQ(state.m_items.size(), 1u);
    EXPECT_EQ(state.m_items[0].m_i64OffsetReached, static_cast<int64_t>(first.size()));
    EXPECT_FALSE(state.m_items[0].m_bReadToEnd);

    // Unchanged: nothing more, and the damage is told again.
    CLogFileReadState again;
    // The file is opened again despite its unchanged time and size, because the state does not
    // mark it as read to the end. Skipping it as unmodified would hide the damage from the second
    // run.
    EXPECT_TRUE(read(&state, reports, again).empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].lines, 0);
    EXPECT_EQ(reports[0].startOffset, static_cast<int64_t>(first.size()));
    EXPECT_EQ(reports[0].damage, damage);
    EXPECT_EQ(again.m_items[0].m_i64OffsetReached, static_cast<int64_t>(first.size()));

    // Mended: the rest, from line 300 on.
    fn_v_WriteWholeFile(path, whole);
    fn_v_SetModTime(path, 1790000100);
    CLogFileReadState mended;
    EXPECT_EQ(read(&again, reports, mended), fn_v_ExpectedPaths(300, 100));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].damage, "");
    EXPECT_TRUE(mended.m_items[0].m_bReadToEnd);
}

TEST(LogFileReaderTest, LogLineAndProgress) {
    CTempDir dir;
    const std::string a = dir.file("a.log");
    const std::string b = dir.file("b.log.gz");
    const std::string first = fn_s_Line(0, 0);
    // The agent alone is as long as the line buffer, so the complete line cannot fit into it.
    const std::string longLine = fn_s_Line(1, 1, CLogFileReader::kLogLineBytes);
    fn_v_WriteWholeFile(a, first + longLine);
    fn_v_WriteGzip(b, fn_s_Lines(5, 3));
    auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({a, b}));
    const int64_t plainSize = static_cast<int64_t>(first.size() + longLine.size());
    EXPECT_EQ(reader->mfn_i64_AnalyzePos(), 0);
    // The plain file counts with its real size and the gzip file with 40 times its packed size.
    // The sum is known before anything is read.
    EXPECT_EQ(reader->mfn_i64_GetTotalLength(), plainSize + 40 * fn_i64_GetFileSize(b.c_str()));

    // Filled with a letter, so the empty string expected for the long line can only come from the
    // reader writing to the buffer.
    std::vector<char> line(CLogFileReader::kLogLineBytes, 'x');
    ASSERT_TRUE(reader->mfn_b_ReadNormalizedRecordAndLogLine(line.data()));
    // The copied line comes without its line end, which is why one is added before comparing.
    EXPECT_EQ(std::string(line.data()) + "\n", first);
    EXPECT_EQ(reader->mfn_i64_AnalyzePos(), static_cast<int64_t>(first.size()));
    ASSERT_TRUE(reader->mfn_b_ReadNormalizedRecordAndLogLine(line.data()));
    EXPECT_EQ(std::string(line.data()), "");  // too long to copy
    // Only the copy of the line is left out. The record itself is still read in full, and the
    // position moves on by the whole length of the line.
    EXPECT_EQ(reader->m_record.mfn_psz_GetText(emLFFTFileName), std::string("/p1"));
    EXPECT_EQ(reader->mfn_i64_AnalyzePos(), plainSize);
    EXPECT_EQ(fn_v_ReadAll(*reader).size(), 3u);
    // The gzip share of the total is an estimate, not the number of bytes unpacked. Once the file
    // is finished, the position must still come out equal to the total.
    EXPECT_EQ(reader->mfn_i64_AnalyzePos(), reader->mfn_i64_GetTotalLength());
}

// A plain local file may still be written: its last line without a line
// end is left (the offset reached stays before it) until the line is whole.
// A compressed file is closed: its last line is read as it is.
TEST(LogFileReaderTest, LastLineWaitsForItsEndInAGrowingFileOnly) {
    CTempDir dir;
    const std::string line3 = fn_s_Line(3, 3);
    // clang-format off
    const struct { const char* name; size_t cut; bool closed; } cases[] = {
        {"access.log", 45, false},                 // inside the request
        {"agent.log", line3.size() - 4, false},    // inside the agent
        {"end.log", line3.size() - 1, false},      // just before the line end
        {"access.log.gz", line3.size() - 4, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const std::string head = fn_s_Lines(0, 3);
        const std::string cut = head + line3.substr(0, c.cut);
        if (c.closed)
            fn_v_WriteGzip(path, cut);
        else
            fn_v_WriteWholeFile(path, cut);
        fn_v_SetModTime(path, 1790000000);
        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
        const std::vector<Snapshot> records = fn_v_ReadAll(*reader);
        CLogFileReadState state;
        reader->mfn_b_GetLogFileReadState(state);
        if (c.closed) {
            // The cut line gives a fourth record although its agent has no closing quote, as
            // nothing more can follow in a compressed file.
            EXPECT_EQ(records.size(), 4u);
            continue;
        }
        EXPECT_EQ(fn_v_Paths(records), fn_v_ExpectedPaths(0, 3));
        EXPECT_EQ(state.m_items[0].m_i64OffsetReached, static_cast<int64_t>(head.size()));
        // The rest of the line comes: it is read whole, once.
        fn_v_WriteWholeFile(path, head + line3 + fn_s_Line(4, 4));
        fn_v_SetModTime(path, 1790000100);
        EXPECT_EQ(fn_v_Paths(fn_v_ReadResumed(path, state)), fn_v_ExpectedPaths(3, 2));
    }
}

// A stored state goes to the file it was read from, found by the first
// bytes of its data (to the length its digest covered) wherever it moved,
// however it is compressed; at most one file takes it.
TEST(LogFileReaderTest, RotatedFilesContinueFromTheStateOfTheFileTheyWere) {
    const std::string before = fn_s_Lines(0, 700);
    // The text must be longer than the 4096 bytes the digest covers, so that lines added to it do
    // not change the digest.
    ASSERT_GT(before.size(), 4096u);
    struct Case {
        const char* what;
        std::string first;                                            // access.log, read whole
        std::function<void(CTempDir&, const std::string&)> change;  // given first
        std::vector<std::string> want;
    };
    auto lines = [](int from, int count) { return fn_v_ExpectedPaths(from, count); };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The time is set after the writing, because writing changes it. The times also fix the
    // reading order of the files, and so the order in which `want` lists the records.
    auto write = [](const std::string& path, const std::string& bytes, time_t time) {
        fn_v_WriteWholeFile(path, bytes);
        fn_v_SetModTime(path, time);
    };
    const Case cases[] = {
        {"renamed, written on, a new log",
         before,
         [&](CTempDir& d, const std::string& f) {
             // The renamed log has the earlier time and is read first, from the old offset. The
             // new access.log has another head, so it gets no state and is read from its start.
             write(d.file("access.log.1"), f + fn_s_Lines(700, 3), 1790000100);
             write(d.file("access.log"), fn_s_Lines(800, 2), 1790000200);
         },
         join(lines(700, 3), lines(800, 2))},
        {"renamed and compressed",
         before,
         [&](CTempDir& d, const std::string& f) {
             // Head and offset refer to unpacked bytes, so the state still fits although the file
             // has both a new name and another form on disk.
             fn_v_WriteGzip(d.file("access.log.1.gz"), f + fn_s_Lines(700, 3));
             fn_v_SetModTime(d.file("access.log.1.gz"), 1790000100);
             write(d.file("access.log"), fn_s_Lines(800, 2), 1790000200);
         },
         join(lines(700, 3), lines(800, 2))},
        {"dated and bzip2-compressed",
         before,
         [&](CTempDir& d, const std::string& f) {
             fn_v_WriteBzip2(d.file("access.log-20261015.bz2"), f + fn_s_Lines(700, 3));
             fn_v_SetModTime(d.file("access.log-20261015.bz2"), 1790000100);
             // The new access.log is empty and has no head to compare. It must neither take the
             // state nor add a record.
             write(d.file("access.log"), "", 1790000200);
         },
         lines(700, 3)},
        {"copied and emptied",
         before,
         [&](CTempDir& d, const std::string& f) {
             write(d.file("access.log.1"), f + fn_s_Lines(700, 3), 1790000100);
             write(d.file("access.log"), fn_s_Lines(800, 2), 1790000200);
         },
         join(lines(700, 3), lines(800, 2))},
        {"same head, shorter than the offset: a new file",
         before,
         [&](CTempDir& d, const std::string&) { write(d.file("access.log"), fn_s_Lines(0, 650), 1790000100); },
         lines(0, 650)},
        {"a tiny file grows",
         fn_s_Lines(0, 3),
         [&](CTempDir& d, const std::string& f) { write(d.file("access.log"), f + fn_s_Lines(3, 2), 1790000100); },
         lines(3, 2)},
        {"a tiny file grows, is renamed, a new log",
         fn_s_Lines(0, 3),
         [&](CTempDir& d, const std::string& f) {
             write(d.file("access.log.1"), f + fn_s_Lines(3, 2), 1790000100);
             write(d.file("access.log"), fn_s_Lines(800, 1), 1790000200);
         },
         join(lines(3, 2), lines(800, 1))},
        {"a copy beside the file: the file keeps its state",
         before,
         [&](CTempDir& d, const std::string& f) {
             // Both files begin with the same head, but only one may take the state. The file at
             // the stored path has priority and gives its three new lines, while the copy is read
             // in full.
             write(d.file("access.log"), f + fn_s_Lines(700, 3), 1790000100);
             write(d.file("access.log.copy"), f, 1790000200);
         },
         join(lines(700, 3), lines(0, 700))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir;
        const std::string log = dir.file("access.log");
        write(log, c.first, 1790000000);
        const CLogFileReadState state =
            fn_x_ReadAllAndTakeState(log, static_cast<size_t>(std::count(c.first.begin(), c.first.end(), '\n')));
        // The old log is removed first, so that after `change` the folder holds only what the case
        // writes.
        ASSERT_EQ(unlink(log.c_str()), 0);
        c.change(dir, c.first);
        // The pattern finds the log under its old name as well as any rotated one, and the state
        // is offered to them together before reading starts.
        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({dir.file("access.log*")}));
        EXPECT_TRUE(reader->mfn_b_SetLogFileReadState(state));
        EXPECT_EQ(fn_v_Paths(fn_v_ReadAll(*reader)), c.want);
    }
}

// States stored without the length their digest covers (older main.dat)
// still resume: by path, and moved files whose digest covered 4096 bytes.
TEST(LogFileReaderTest, StatesWithoutHeadLengthStillResume) {
    // clang-format off
    const struct { const char* what; int lines; const char* renamed; } cases[] = {
        {"long file, same path", 700, nullptr},
        {"short file, same path", 3, nullptr},
        {"long file, renamed", 700, "access.log.1"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir;
        const std::string log = dir.file("access.log");
        fn_v_WriteWholeFile(log, fn_s_Lines(0, c.lines));
        fn_v_SetModTime(log, 1790000000);
        CLogFileReadState state = fn_x_ReadAllAndTakeState(log, static_cast<size_t>(c.lines));
        // -1 stands for a length that was not stored, as in states saved before this field
        // existed.
        state.m_items[0].m_i64HeadBytes = -1;
        const std::string now = c.renamed ? dir.file(c.renamed) : log;
        if (c.renamed) {
            ASSERT_EQ(std::rename(log.c_str(), now.c_str()), 0);
        }
        // The old lines stay at the front and two follow, so a resume that works yields exactly
        // those two.
        fn_v_WriteWholeFile(now, fn_s_Lines(0, c.lines) + fn_s_Lines(c.lines, 2));
        fn_v_SetModTime(now, 1790000100);
        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({dir.file("access.log*")}));
        reader->mfn_b_SetLogFileReadState(state);
        EXPECT_EQ(fn_v_Paths(fn_v_ReadAll(*reader)), fn_v_ExpectedPaths(c.lines, 2));
        CLogFileReadState after;
        reader->mfn_b_GetLogFileReadState(after);
        // The new state has the length filled in, so the gap does not persist. It is 4096 for the
        // long files and the whole 425 bytes for the short one, now five lines of 85 bytes.
        EXPECT_EQ(after.m_items[0].m_i64HeadBytes, std::min<int64_t>(4096, static_cast<int64_t>(fn_s_Lines(0, c.lines + 2).size())));
    }
}
