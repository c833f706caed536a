// Copyright (c) Kurmo Rivex developers.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "analysis/BZ2File.h"
#include "analysis/CFFile.h"
#include "analysis/CompressedFile.h"
#include "analysis/GZipFile.h"
#include "analysis/LogLineParser.h"
#include "analysis/SingleMemberFile.h"
#include "analysis/TarFile.h"
#include "analysis/ZipFile.h"
#include "foundation/KTime.h"
#include "foundation/WorkerThreads.h"

namespace {

// Exercises the reading of plain, gzip and bzip2 logs at two levels: the format handlers, which
// open a compressed file and number its members, and CCFFile, which reads a plain file or a member
// through one interface. The tests write small or multi-megabyte sources into a temporary
// directory, open them through the manager or a handler, and compare bytes, parsed records,
// positions and error texts with the source. Tests that set the worker thread count read the same
// data with one thread and with several, since the result must not depend on it. That count lives
// outside the fixture, so those tests set it to 0 at their end.
const std::string kCombinedLog = std::string(KRVX_TEST_DATA_DIR) + "logs/combined.log";

using logtest::fn_s_BigLog;
using logtest::fn_v_WriteBzip2;
using logtest::fn_v_WriteGzip;

// Everything the file delivers, read through one small reused buffer.
std::string fn_s_ReadAll(CCFFile& file) {
    std::string all;
    char buffer[4093];
    for (;;) {
        const int32_t n = file.mfn_n_Read(buffer, sizeof(buffer));
        // A failed read is recorded as a test failure, but the loop still ends on it and returns
        // what came before, so the caller's comparison also shows how far the data went.
        EXPECT_GE(n, 0);
        if (n <= 0) return all;
        all.append(buffer, static_cast<size_t>(n));
    }
}

// Makes a single read call, so the result is shorter than n whenever that one read delivers less,
// and empty at the end of the data or on an error.
std::string fn_s_ReadN(CCFFile& file, size_t n) {
    std::string out(n, '\0');
    // The clamp to 0 matters for a failed read: -1 cast to size_t would ask resize for an enormous
    // string.
    out.resize(static_cast<size_t>(std::max<int32_t>(0, file.mfn_n_Read(out.data(), static_cast<uint32_t>(n)))));
    return out;
}

// The combined-log records of a text, one summary line each.
std::vector<std::string> fn_x_Records(std::string text) {
    // The format, the date order and the field order are set by hand here, so the records depend
    // on the tokenizer alone and not on any detection.
    CLogLineParser parser;
    parser.m_iDetectedFormat = emLFFNCSACombined;
    parser.m_iDetectedDateFormat = emLDFDayMonthYear;
    parser.mfn_v_InitDelimiters();
    // One entry for each of the nine fields of a combined log line, in the order they stand in it.
    // The summary below also reads slots 9, 21 and 19, which are not listed: for the third test
    // record they hold GET, /products.html and id=7&page=2, the parts of its request field.
    parser.m_aiFieldOrder = {0, 1, 2, 12, 18, 22, 16, 27, 28};
    // The added terminator becomes the last character of text, at size() - 1, and that position is
    // what the skipping loop below compares with to find the end.
    text.push_back('\0');
    std::vector<std::string> records;
    for (char* p = text.data(); *p;) {
        parser.m_record.mfn_v_Clear();
        bool ended = false;
        char* end = parser.mfn_pch_TokenizeLine(p, ended);
        parser.m_record.mfn_v_Complete(0);
        // A field without a value gives a null pointer, from which a std::string must not be
        // built; the marker also keeps an absent field apart from an empty one in the comparison.
        auto text_of = [&](int32_t slot) {
            const char* value = parser.m_record.mfn_psz_GetText(slot);
            return std::string(value ? value : "(null)");
        };
        records.push_back(text_of(0) + "|" + text_of(2) + "|" +
                          std::to_string(parser.m_record.mfn_i64_GetRecordTime()) + "|" + text_of(9) + "|" +
                          text_of(21) + "|" + text_of(19) + "|" + text_of(22) + "|" +
                          std::to_string(parser.m_record.mfn_i_GetInt(16)) + "|" + text_of(27) + "|" + text_of(28));
        // With ended set, the tokenizer already stopped at the end of the line; otherwise the rest
        // of the line is skipped up to its newline.
        p = ended ? end : std::strchr(end, '\n');
        // Zero bytes are skipped as well as newlines, so a zero at the end of a line does not pass
        // for the end of the text. Only the terminator at size() - 1 ends the parse.
        while (*p == '\n' || *p == '\0') {
            if (p >= text.data() + text.size() - 1) return records;
            ++p;
        }
    }
    return records;
}

// A member of a given length that records the size of every read.
class CFakeMember : public CSingleMemberFile {
public:
    explicit CFakeMember(int64_t length) : m_i64Length(length) {}
    void mfn_v_CloseCompressedFile() override { m_bOpen = false; }
    // Closing the member only rewinds it; the stream stays open until mfn_v_CloseCompressedFile
    // clears m_bOpen.
    bool mfn_b_Close(int /*handle*/) override {
        m_i64Position = 0;
        return true;
    }
    int mfn_i_Read(int /*handle*/, void* /*buffer*/, unsigned size) override {
        // Stores the size asked for, before it is cut to what is left, so a test sees how the
        // caller splits its requests and not how much it got.
        reads.push_back(size);
        // Gives a short count at the end and 0 after it: with 6 MiB in all, a second request of 4
        // MiB returns 2 MiB. The buffer is left untouched, as only counts and positions matter to
        // the seek test.
        const int64_t n = std::min<int64_t>(size, m_i64Length - m_i64Position);
        m_i64Position += n;
        return static_cast<int>(n);
    }
    int64_t mfn_i64_Tell(int /*handle*/) override { return m_i64Position; }

    std::vector<unsigned> reads;

protected:
    bool mfn_b_OpenStream() override { return m_bOpen = true; }
    bool mfn_b_HasStream() const override { return m_bOpen; }
    // The name does not depend on the path, so the member opens as "m" whatever the file is
    // called.
    std::string mfn_s_MemberNameOf(const std::string& /*fileName*/) const override { return "m"; }

private:
    int64_t m_i64Length;
    int64_t m_i64Position = 0;
    bool m_bOpen = false;
};

// Gives each test a fresh directory and a manager with its handler list built. Members are
// destroyed in reverse order, so the manager goes before the directory its handlers read from.
class CompressedFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_manager.mfn_v_BuildHandlerList(); }

    CTempDir m_dir;
    CCompressedFileManager m_manager;
};

}  // namespace

TEST_F(CompressedFileTest, ExtensionsAndMemberNamesPickTheHandler) {
    const auto& handlers = m_manager.mfn_x_GetHandlers();
    ASSERT_EQ(handlers.size(), 4u);
    EXPECT_NE(dynamic_cast<CTarFile*>(handlers[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CKZip64File*>(handlers[1].get()), nullptr);
    CCompressedFile& gzip = *handlers[2];
    CCompressedFile& bzip2 = *handlers[3];
    struct Case {
        const char* path;
        bool tar, zip, gz, bz;
    };
    // clang-format off
    const Case cases[] = {
        {"x.gz",          false, false, true,  false}, {"/l/LOG.TAR.GZ", true,  false, true,  false},
        {"xgz",           false, false, false, false}, {"gz",            false, false, false, false},
        {".gz",           false, false, true,  false}, {"a.bz2",         false, false, false, true},
        {"A.BZ",          false, false, false, true},  {"a.tbz2",        true,  false, false, false},
        {"a.gz.txt",      false, false, false, false}, {"a.TGZ",         true,  false, false, false},
        {"a.tar.bz",      true,  false, false, true},  {"a.tbz",         true,  false, false, false},
        {"a.tar",         true,  false, false, false}, {".zip",          false, true,  false, false},
        {"logs.ZIP",      false, true,  false, false}, {"zip",           false, false, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(handlers[0]->mfn_b_IsMyExtension(c.path), c.tar) << c.path;
        EXPECT_EQ(handlers[1]->mfn_b_IsMyExtension(c.path), c.zip) << c.path;
        EXPECT_EQ(gzip.mfn_b_IsMyExtension(c.path), c.gz) << c.path;
        EXPECT_EQ(bzip2.mfn_b_IsMyExtension(c.path), c.bz) << c.path;
    }

    struct Named {
        const char* file;
        const char* member;
    };
    // The member's name is the file's name without its extension, with its case kept. For ".gz"
    // nothing would be left, so the whole name stays.
    const Named names[] = {{"access.log.gz", "access.log"}, {"ACCESS.LOG.GZ", "ACCESS.LOG"}, {"a.gz", "a"},
                           {".gz", ".gz"},                  {"ex0901.bz2", "ex0901"},       {"EX0901.BZ", "EX0901"},
                           {"x.bz", "x"}};
    for (const Named& n : names) {
        const std::string path = m_dir.file(n.file);
        const bool isGzip = gzip.mfn_b_IsMyExtension(path.c_str()) || std::strcmp(n.file, ".gz") == 0;
        isGzip ? fn_v_WriteGzip(path, "line\n") : fn_v_WriteBzip2(path, "line\n");
        // Sets a fixed file time, because the time reported for the member is checked against it
        // below.
        struct timeval times[2] = {{1300000000, 0}, {1300000000, 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0);
        CCompressedFile& handler = isGzip ? gzip : bzip2;
        ASSERT_TRUE(handler.mfn_b_OpenCompressedFile(path.c_str())) << n.file;
        // These formats show one member, with handle 0; -1 as the next handle ends the listing.
        ASSERT_EQ(handler.mfn_h_GetFirstFileHandle(), 0);
        EXPECT_EQ(handler.mfn_h_GetNextFile(0), -1);
        sCompressedFileInfo info;
        ASSERT_TRUE(handler.mfn_b_GetFileInfo(0, info));
        EXPECT_EQ(info.name, n.member);
        // The unpacked size is not known when the file is opened, and -1 says so; CCFFile passes
        // the same value on as its length.
        EXPECT_EQ(info.size, -1);
        EXPECT_EQ(info.time, 1300000000);
        EXPECT_EQ(handler.mfn_h_Open(n.member), 0);
        handler.mfn_v_CloseCompressedFile();
        EXPECT_FALSE(handler.mfn_b_IsValid());
    }
}

// The plain log is read first to give the expected bytes and records; each compressed copy must
// then give the same. One CCFFile object serves all the opens.
TEST_F(CompressedFileTest, GzipAndBzip2GiveTheBytesAndRecordsOfThePlainSource) {
    const std::string plain = fn_s_ReadWholeFile(kCombinedLog);
    ASSERT_EQ(plain.size(), 695u);
    fn_v_WriteGzip(m_dir.file("combined.log.gz"), plain);
    fn_v_WriteBzip2(m_dir.file("combined.log.bz2"), plain);

    const std::vector<std::string> records = fn_x_Records(plain);
    ASSERT_EQ(records.size(), 5u);
    // Index 2 is the third line of the log. Its user is absent, hence "(null)", and the time is
    // compared as a number built from 2026-12-14 10:05:11.
    EXPECT_EQ(records[2],
              "198.51.100.7|(null)|" + std::to_string(CKTime(2026, 12, 14, 10, 5, 11).GetTime()) +
                  "|GET|/products.html|id=7&page=2|200|9031|http://www.example.org/search?q=widgets|"
                  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/119.0");
    // Compares only from the status on. The backslashes before the quotes in the agent stay in the
    // value, and the absent referrer shows as "(null)".
    EXPECT_EQ(records[3].substr(records[3].find("|404|")), "|404|0|(null)|Bot \\\"quoted\\\" 1.0");

    CCFFile file;
    // A null archive path makes the second argument a plain file's path instead of a member's
    // name.
    ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, nullptr, kCombinedLog.c_str()));
    EXPECT_EQ(file.mfn_i64_GetLength(), 695);
    EXPECT_EQ(fn_s_ReadAll(file), plain);
    EXPECT_EQ(file.mfn_i64_GetPosition(), 695);

    for (const char* name : {"combined.log.gz", "combined.log.bz2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), "combined.log"));
        EXPECT_EQ(file.mfn_i_GetKind(), CCFFile::emArchiveMember);
        EXPECT_EQ(file.mfn_i64_GetLength(), -1);
        const std::string bytes = fn_s_ReadAll(file);
        EXPECT_EQ(bytes, plain);
        EXPECT_EQ(fn_x_Records(bytes), records);
        EXPECT_EQ(file.mfn_i64_GetPosition(), 695);
        file.mfn_v_Close();
        // Closing a member puts it back at its start.
        ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), "combined.log"));
        // The earlier pass left the handler's stream at byte 695, so getting the first ten bytes
        // here shows that the close rewound it.
        EXPECT_EQ(fn_s_ReadN(file, 10), plain.substr(0, 10));
        file.mfn_v_Close();
    }
}

TEST_F(CompressedFileTest, ForwardSeekResumesInsideGzipAndBzip2) {
    const std::string plain = fn_s_BigLog(3 * 1048576 + 12345);
    fn_v_WriteGzip(m_dir.file("big.log.gz"), plain);
    fn_v_WriteBzip2(m_dir.file("big.log.bz2"), plain);
    // The start of the first line that begins after byte 2 MiB + 777, as a reader would resume at
    // a line boundary well inside the compressed data.
    const int64_t resume = static_cast<int64_t>(plain.find('\n', 2 * 1048576 + 777) + 1);

    for (const char* name : {"big.log.gz", "big.log.bz2"}) {
        SCOPED_TRACE(name);
        CCFFile file;
        ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), "big.log"));
        EXPECT_EQ(fn_s_ReadN(file, 1000), plain.substr(0, 1000));
        // A member cannot jump, so the seek reads and drops everything from byte 1000 up to the
        // target.
        ASSERT_TRUE(file.mfn_b_Seek(resume, SEEK_SET));
        EXPECT_EQ(file.mfn_i64_GetPosition(), resume);
        EXPECT_TRUE(file.mfn_b_Seek(resume, SEEK_SET));  // already there: reads nothing
        EXPECT_EQ(fn_s_ReadN(file, 200), plain.substr(static_cast<size_t>(resume), 200));
        // The read before moved the position to resume + 200, so the same target now lies behind
        // it, and a member's seek through CCFFile refuses to go back.
        EXPECT_FALSE(file.mfn_b_Seek(resume, SEEK_SET));  // backwards
        // A target one byte past the end fails only after all the data has been consumed, which is
        // why the position then stands at the full size.
        EXPECT_FALSE(file.mfn_b_Seek(static_cast<int64_t>(plain.size()) + 1, SEEK_SET));
        EXPECT_EQ(file.mfn_i64_GetPosition(), static_cast<int64_t>(plain.size()));
    }

    // The plain source seeks directly and keeps its length.
    CCFFile file;
    fn_v_WriteWholeFile(m_dir.file("big.log"), plain);
    ASSERT_TRUE(file.mfn_b_Open(m_dir.file("big.log").c_str()));
    ASSERT_TRUE(file.mfn_b_Seek(resume, SEEK_SET));
    EXPECT_EQ(file.mfn_i64_GetLength(), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(fn_s_ReadN(file, 200), plain.substr(static_cast<size_t>(resume), 200));
}

// Works on the handler directly, whose own seek differs from that of CCFFile: it does go
// backwards, by starting again from the beginning. The steps build on each other, each position
// following from the one before, so their order matters.
TEST_F(CompressedFileTest, Bzip2OwnSeekAndStreamRules) {
    const std::string first = fn_s_BigLog(1048576 * 2 + 5);
    const std::string path = m_dir.file("x.bz2");
    fn_v_WriteBzip2(path, first);
    // Mode "ab" appends, which leaves two complete bzip2 streams in one file.
    fn_v_WriteBzip2(path, "second stream\n", "ab");

    CBZ2File bzip2;
    bzip2.mfn_b_Init();
    ASSERT_TRUE(bzip2.mfn_b_OpenCompressedFile(path.c_str()));
    std::vector<char> buffer(8000);
    ASSERT_EQ(bzip2.mfn_i_Read(0, buffer.data(), 100), 100);
    EXPECT_EQ(bzip2.mfn_i64_Tell(0), 100);
    // Closing handle 0 rewinds the member without closing the file, so the next ten bytes count
    // from 0 and not from 100.
    ASSERT_TRUE(bzip2.mfn_b_Close(0));
    ASSERT_EQ(bzip2.mfn_i_Read(0, buffer.data(), 10), 10);
    EXPECT_EQ(bzip2.mfn_i64_Tell(0), 10);

    ASSERT_TRUE(bzip2.mfn_b_Seek(8000, 0));
    ASSERT_TRUE(bzip2.mfn_b_Seek(5000, 0));  // backwards: reopens and reads 5000
    EXPECT_EQ(bzip2.mfn_i64_Tell(0), 5000);
    EXPECT_TRUE(bzip2.mfn_b_Seek(0, 1));
    // Origin 2, counting from the end, is refused, as is a negative target; neither moves the
    // position, which the relative seek below relies on.
    EXPECT_FALSE(bzip2.mfn_b_Seek(0, 2));
    EXPECT_FALSE(bzip2.mfn_b_Seek(-1, 0));
    // From 5000 this leads to 1053579, and the read of 50 bytes then leaves the position at
    // 1053629.
    ASSERT_TRUE(bzip2.mfn_b_Seek(1048576 + 3, 1));  // forwards in pieces
    ASSERT_EQ(bzip2.mfn_i_Read(0, buffer.data(), 50), 50);
    EXPECT_EQ(std::string(buffer.data(), 50), first.substr(5000 + 1048576 + 3, 50));

    // Opening the same path keeps the position; the second stream follows
    // the first.
    ASSERT_TRUE(bzip2.mfn_b_OpenCompressedFile(path.c_str()));
    EXPECT_EQ(bzip2.mfn_i64_Tell(0), 5000 + 1048576 + 3 + 50);
    EXPECT_TRUE(bzip2.mfn_b_Seek(static_cast<int64_t>(first.size()), 0));
    // Asks for 100 bytes and gets the 14 of the second stream's text; the following read gives 0,
    // the clean end.
    ASSERT_EQ(bzip2.mfn_i_Read(0, buffer.data(), 100), 14);
    EXPECT_EQ(std::string(buffer.data(), 14), "second stream\n");
    EXPECT_EQ(bzip2.mfn_i_Read(0, buffer.data(), 100), 0);
    // The data ends at first.size() + 14, so this target lies one byte past it.
    EXPECT_FALSE(bzip2.mfn_b_Seek(static_cast<int64_t>(first.size()) + 15, 0));

    // A damaged stream fails its reads.
    std::string damaged = fn_s_ReadWholeFile(path);
    damaged[damaged.size() * 2 / 3] ^= 0x55;  // after the first block
    fn_v_WriteWholeFile(m_dir.file("bad.bz2"), damaged);
    ASSERT_TRUE(bzip2.mfn_b_OpenCompressedFile(m_dir.file("bad.bz2").c_str()));
    int n = 0;
    // Runs until a read gives 0 or -1; the check after it tells the clean end from the failure.
    while ((n = bzip2.mfn_i_Read(0, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    }
    EXPECT_EQ(n, -1);
    // rfind with start 0 tests for a prefix, so the message must begin this way while the byte
    // number after it is left open.
    EXPECT_EQ(bzip2.mfn_s_GetReadError().rfind("data integrity error after byte ", 0), 0u)
        << bzip2.mfn_s_GetReadError();
    EXPECT_GT(bzip2.mfn_i64_Tell(0), 0);  // the blocks before the damage
    // Reading the member again from its start clears the error.
    ASSERT_TRUE(bzip2.mfn_b_Close(0));
    EXPECT_EQ(bzip2.mfn_s_GetReadError(), "");
    EXPECT_GT(bzip2.mfn_i_Read(0, buffer.data(), 100), 0);
}

// Every gzip member and bzip2 stream is read. Data is delivered only once
// its check passed: a gzip member whole, a bzip2 block whole; damaged or cut
// data ends the data after the last unit that passed, then fails with its
// reason and where it lies.
TEST_F(CompressedFileTest, EveryMemberIsReadAndDamageEndsTheDataWithItsReason) {
    using logtest::fn_s_Bzip2;
    using logtest::fn_s_Gzip;
    const std::string a = fn_s_BigLog(200000);
    const std::string b = "second part\n";
    std::vector<size_t> flushes;
    // One gzip member holding both parts, with a flush after each; flushes receives the compressed
    // offsets of those flush points, so flushes[0] is where the data of b begins.
    const std::string flushed = logtest::fn_s_GzipParts({a, b}, &flushes);
    const std::string bz2a = fn_s_Bzip2(a);
    const std::string gza = fn_s_Gzip(a);
    std::string corruptGzip = flushed;
    // A deflate block starts with three header bits taken from the low end of the byte: 0xff gives
    // a final block of type 3, which deflate reserves.
    corruptGzip[flushes[0]] = '\xff';  // a block of the reserved type
    std::string corruptSecond = gza + fn_s_Gzip(b);
    // A gzip member ends in eight bytes, four of CRC and then four of length, low byte first. Six
    // from the end is therefore still in the CRC.
    corruptSecond[corruptSecond.size() - 6] ^= 0x01;  // the second member's CRC
    std::string wrongLength = gza + fn_s_Gzip(b);
    // Two from the end is the third length byte, worth 65536 for each unit: the 12 bytes of b are
    // now recorded as 65548, while the CRC still matches.
    wrongLength[wrongLength.size() - 2] ^= 0x01;  // the second member's length
    std::string reservedFlag = gza;
    // Byte 3 of a gzip header holds the flags, and 0x20 is one of the bits the format reserves.
    reservedFlag[3] |= 0x20;
    std::string corruptBzip2 = bz2a + fn_s_Bzip2(b);
    // A bzip2 stream starts with a four-byte header, so offset 5 in the second stream is the
    // second byte of its block magic.
    corruptBzip2[bz2a.size() + 5] ^= 0x20;  // in the second stream's first block magic
    // Error texts give offsets in the compressed file: the second gzip member begins right after
    // the first, at gza.size(), and the bzip2 text counts the same way.
    const std::string atA = std::to_string(gza.size());
    const std::string afterA = std::to_string(bz2a.size());
    struct Case {
        const char* name;
        std::string bytes;
        std::string data;   // what is delivered
        std::string error;  // then
    };
    // The formats differ on content that is not theirs: gzip passes plain text through and takes
    // an empty file as a clean end, while bzip2 reports an error for both.
    const Case cases[] = {
        {"a.gz: two members", gza + fn_s_Gzip(b), a + b, ""},
        {"b.gz: bytes after the last member", gza + "not gzip\n", a, ""},
        {"c.gz: not gzip", "plain text\n", "plain text\n", ""},
        {"d.gz: empty", "", "", ""},
        // Data before a flush point is not checked yet: nothing of the member.
        {"e.gz: cut at a flush point", flushed.substr(0, flushes[0]), "",
         "unexpected end of file in the gzip member at byte 0"},
        {"f.gz: cut in the header", flushed.substr(0, 5), "", "unexpected end of file in the gzip member at byte 0"},
        {"g.gz: damaged after a flush point", corruptGzip, "", "invalid block in the gzip member at byte 0"},
        {"h.gz: second member fails its check", corruptSecond, a,
         "incorrect data check in the gzip member at byte " + atA},
        {"i.gz: second member without its trailer", gza + fn_s_Gzip(b).substr(0, 20), a,
         "unexpected end of file in the gzip member at byte " + atA},
        {"j.gz: second member's length wrong", wrongLength, a,
         "incorrect data check in the gzip member at byte " + atA},
        {"k.gz: a reserved header flag", reservedFlag, "", "unknown header flags set in the gzip member at byte 0"},
        {"a.bz2: two streams", bz2a + fn_s_Bzip2(b), a + b, ""},
        {"b.bz2: bytes after the last stream", bz2a + "not bzip2\n", a, ""},
        {"c.bz2: second stream cut", bz2a + fn_s_Bzip2(b).substr(0, 20), a,
         "unexpected end of file after byte " + afterA},
        {"d.bz2: second stream damaged", corruptBzip2, a, "data integrity error after byte " + afterA},
        {"e.bz2: empty", "", "", "unexpected end of file after byte 0"},
        {"f.bz2: not bzip2", "plain text\n", "", "not bzip2 data after byte 0"},
    };
    // Read straight, and through the read-ahead (64 KiB reads start it).
    for (const int threads : {1, 4}) {
        fn_v_SetWorkerThreadCount(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
            // The part before the colon is the file's name and its first letter the member's:
            // "h.gz: second member fails its check" is written as h.gz and opened as member h.
            const std::string name(c.name, std::strchr(c.name, ':'));
            fn_v_WriteWholeFile(m_dir.file(name), c.bytes);
            CCFFile file;
            ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), name.substr(0, 1).c_str()));
            std::string all;
            char buffer[65536];
            int32_t n = 0;
            while ((n = file.mfn_n_Read(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
            // Compares inside EXPECT_TRUE so that a failure prints the two sizes and not 200000
            // bytes of log.
            EXPECT_TRUE(all == c.data) << all.size() << " bytes instead of " << c.data.size();
            EXPECT_EQ(file.mfn_s_GetReadError(), c.error);
            // The failure must come after the good data, as the result of the last read: 0 when
            // the data ended cleanly, -1 when it was damaged or cut.
            EXPECT_EQ(n, c.error.empty() ? 0 : -1);
            // The position counts unpacked bytes that were delivered, so a failing read does not
            // move it.
            EXPECT_EQ(file.mfn_i64_GetPosition(), static_cast<int64_t>(c.data.size()));
            file.mfn_v_Close();
        }
    }
    fn_v_SetWorkerThreadCount(0);
}

// A bzip2 file of many blocks is decoded ahead on worker threads when the
// engine has them: what it gives, bytes and errors, is the one decoder's,
// also when a block, a stream's CRC or the file's end sends it back to that
// decoder part way.
TEST_F(CompressedFileTest, Bzip2BlocksDecodedAheadGiveWhatTheOneDecoderGives) {
    using logtest::fn_s_Bzip2;
    const std::string a = fn_s_BigLog(4 * 1048576);
    const std::string b = fn_s_BigLog(1048576 + 4321).substr(4321);
    // With 100k blocks the 4 MiB of a give some forty blocks to share among the workers; b, at
    // level 9 with 900k blocks, takes about two.
    const std::string bzA = fn_s_Bzip2(a, 1);  // 100k blocks
    const std::string bzB = fn_s_Bzip2(b, 9);
    // The test means something only if the file is large enough to be decoded ahead, so this stops
    // it when the log compresses to less than that limit.
    ASSERT_GE(static_cast<int64_t>(bzA.size()), CBZ2File::kAheadMinFileBytes);
    std::string badBlock = bzA + bzB;
    badBlock[bzA.size() / 2] ^= 0x10;
    std::string badStreamCrc = bzA + bzB;
    badStreamCrc[bzA.size() - 2] ^= 0x01;  // among the first stream's last CRC bits
    const struct {
        const char* name;
        std::string bytes;
        bool whole;  // gives a + b without an error
    } cases[] = {
        {"streams.bz2", bzA + bzB + "not bzip2\n", true},
        {"block.bz2", badBlock, false},
        {"crc.bz2", badStreamCrc, false},
        {"cut.bz2", (bzA + bzB).substr(0, bzA.size() + bzB.size() / 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 holds the results with one thread, the reference, and index 1 those with eight.
        std::string data[2], error[2];
        int64_t position[2] = {0, 0};
        for (const int i : {0, 1}) {
            // A file of its own for each: the handler keeps an open stream.
            const std::string name = (i == 0 ? "one-" : "ahead-") + std::string(c.name);
            fn_v_WriteWholeFile(m_dir.file(name), c.bytes);
            fn_v_SetWorkerThreadCount(i == 0 ? 1 : 8);
            CCFFile file;
            const std::string member = name.substr(0, name.find('.'));
            ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), member.c_str()));
            char buffer[65536];
            int32_t n = 0;
            while ((n = file.mfn_n_Read(buffer, sizeof buffer)) > 0) data[i].append(buffer, static_cast<size_t>(n));
            error[i] = file.mfn_s_GetReadError();
            position[i] = file.mfn_i64_GetPosition();
            file.mfn_v_Close();
        }
        EXPECT_TRUE(data[1] == data[0]) << data[1].size() << " bytes instead of " << data[0].size();
        EXPECT_EQ(error[1], error[0]);
        EXPECT_EQ(position[1], position[0]);
        // Agreement alone would also hold if both ways were wrong alike, so the intact file is
        // compared with the source, and each damaged one must report an error and give less than
        // the whole.
        if (c.whole) {
            EXPECT_TRUE(data[1] == a + b);
            EXPECT_EQ(error[1], "");
        } else {
            EXPECT_NE(error[1], "");
            EXPECT_LT(data[1].size(), a.size() + b.size());
        }
    }
    fn_v_SetWorkerThreadCount(0);
}

// Reads through the read-ahead give what direct reads give, call by call:
// the bytes, the counts (full, then short, then 0), the positions, also
// across a forward seek after it started (a plain file's stops it, a
// member's reads through it), and a close while it runs.
TEST_F(CompressedFileTest, ReadAheadGivesWhatDirectReadsGive) {
    const std::string content = fn_s_BigLog(5 * CCFFile::kAheadChunkBytes + 12345);
    fn_v_WriteWholeFile(m_dir.file("p.log"), content);
    fn_v_WriteGzip(m_dir.file("p.gz"), content);
    // Three bytes past a chunk boundary, so the data after the seek does not line up with the
    // chunks of the read-ahead.
    constexpr int64_t kSeekTo = 2 * CCFFile::kAheadChunkBytes + 3;
    for (const char* name : {"p.log", "p.gz"}) {
        const auto open = [&](CCFFile& file) {
            const std::string path = m_dir.file(name);
            // The third character tells the two names apart: 'l' in p.log opens the plain file,
            // 'g' in p.gz goes through the manager.
            return name[2] == 'l' ? file.mfn_b_Open(path.c_str()) : m_manager.mfn_b_OpenCFFile(file, path.c_str(), "p");
        };
        // Filled by the pass with one thread and compared in the pass with four, so 1 must stay
        // first in the loop.
        std::vector<std::pair<int32_t, int64_t>> direct;
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << name << ", threads " << threads);
            fn_v_SetWorkerThreadCount(threads);
            CCFFile file;
            ASSERT_TRUE(open(file));
            std::vector<std::pair<int32_t, int64_t>> calls;  // count and position after each read
            // 70000 bytes is above the 64 KiB that starts the read-ahead, so with four threads it
            // is already running when the seek comes.
            std::string got = fn_s_ReadN(file, 70000);
            calls.emplace_back(static_cast<int32_t>(got.size()), file.mfn_i64_GetPosition());
            ASSERT_TRUE(file.mfn_b_Seek(kSeekTo, SEEK_SET));
            EXPECT_EQ(file.mfn_i64_GetPosition(), kSeekTo);
            std::vector<char> buffer(1048576);
            int32_t n = 0;
            // The body runs before the test, so the last read, the one returning 0, is recorded
            // with its position too.
            do {
                n = file.mfn_n_Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
                if (n > 0) got.append(buffer.data(), static_cast<size_t>(n));
                calls.emplace_back(n, file.mfn_i64_GetPosition());
            } while (n > 0);
            // The bytes between 70000 and kSeekTo were skipped by the seek and must be missing
            // from the result.
            EXPECT_TRUE(got == content.substr(0, 70000) + content.substr(kSeekTo)) << got.size();
            EXPECT_TRUE(file.mfn_s_GetReadError().empty());
            if (threads == 1)
                direct = calls;
            else
                EXPECT_EQ(calls, direct);
            // Closed with the read-ahead running.
            ASSERT_TRUE(open(file));
            EXPECT_EQ(fn_s_ReadN(file, 100000), content.substr(0, 100000));
            file.mfn_v_Close();
        }
    }
    fn_v_SetWorkerThreadCount(0);
}

TEST_F(CompressedFileTest, GzipPassesPlainContentAndKeepsTheOpenStream) {
    CGZipFile gzip;
    gzip.mfn_b_Init();
    fn_v_WriteWholeFile(m_dir.file("plain.gz"), "not compressed\n");
    fn_v_WriteGzip(m_dir.file("other.gz"), "other content\n");
    ASSERT_TRUE(gzip.mfn_b_OpenCompressedFile(m_dir.file("plain.gz").c_str()));
    char buffer[64];
    ASSERT_EQ(gzip.mfn_i_Read(0, buffer, 4), 4);
    // Opening the path that is already open keeps the stream, so the position stays at 4, and the
    // next read gives the remaining 11 of the 15 bytes.
    ASSERT_TRUE(gzip.mfn_b_OpenCompressedFile(m_dir.file("plain.gz").c_str()));
    EXPECT_EQ(gzip.mfn_i64_Tell(0), 4);
    ASSERT_EQ(gzip.mfn_i_Read(0, buffer, sizeof(buffer)), 11);
    EXPECT_EQ(std::string(buffer, 11), "compressed\n");

    ASSERT_TRUE(gzip.mfn_b_OpenCompressedFile(m_dir.file("other.gz").c_str()));
    EXPECT_EQ(gzip.mfn_i64_Tell(0), 0);
    // Handle 0 is the only member, so a read through handle 1 fails. The name lookups below follow
    // the file now open: "plain" is gone, and "OTHER" matches without regard to case.
    EXPECT_EQ(gzip.mfn_i_Read(1, buffer, 4), -1);
    EXPECT_EQ(gzip.mfn_h_Open("plain"), -1);
    EXPECT_EQ(gzip.mfn_h_Open("OTHER"), 0);
}

// One CCFFile goes through a good open and then four failing ones: a wrong member name, a two-byte
// zip, a missing archive and a missing plain file. After them it must behave as closed, refusing
// even a seek to 0.
TEST_F(CompressedFileTest, OpenFailuresAreLoggedAndLeaveTheFileClosed) {
    CEventLogCapture log;
    fn_v_WriteGzip(m_dir.file("a.log.gz"), "x\n");
    fn_v_WriteWholeFile(m_dir.file("a.zip"), "PK");
    CCFFile file;
    ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file("a.log.gz").c_str(), "a.log"));
    EXPECT_FALSE(m_manager.mfn_b_OpenCFFile(file, m_dir.file("a.log.gz").c_str(), "b.log"));
    EXPECT_EQ(file.mfn_n_Read(nullptr, 1), -1);  // the previous member was closed first
    EXPECT_FALSE(m_manager.mfn_b_OpenCFFile(file, m_dir.file("a.zip").c_str(), "a.log"));
    EXPECT_FALSE(m_manager.mfn_b_OpenCFFile(file, m_dir.file("missing.gz").c_str(), "missing"));
    EXPECT_FALSE(m_manager.mfn_b_OpenCFFile(file, nullptr, m_dir.file("missing.log").c_str()));
    EXPECT_FALSE(file.mfn_b_Seek(0, SEEK_SET));
    EXPECT_EQ(file.mfn_i64_GetPosition(), 0);
    EXPECT_EQ(log.mfn_i_Count("failed in opening " + m_dir.file("a.log.gz") + " -> b.log"), 1u);
}

TEST_F(CompressedFileTest, MemberSeekReadsForwardInFourMiBPieces) {
    constexpr unsigned kMiB = 1048576;
    // The fake's length comes from its constructor; the file on disk is empty and only gives the
    // open call a real path.
    fn_v_WriteWholeFile(m_dir.file("fake"), "");
    CFakeMember member(10 * kMiB + 5);
    CFakeMember shorter(6 * kMiB);
    ASSERT_TRUE(member.mfn_b_OpenCompressedFile(m_dir.file("fake").c_str()));
    ASSERT_TRUE(shorter.mfn_b_OpenCompressedFile(m_dir.file("fake").c_str()));
    CCFFile file;
    ASSERT_TRUE(file.mfn_b_Open(&member, "m"));
    ASSERT_TRUE(file.mfn_b_Seek(10 * kMiB, SEEK_SET));
    // The 10 MiB are read as 4 + 4 + 2, so the last request is cut to the target and the five
    // bytes behind it stay unread.
    EXPECT_EQ(member.reads, (std::vector<unsigned>{4 * kMiB, 4 * kMiB, 2 * kMiB}));
    member.reads.clear();
    // The offset given equals the current position, and the seek succeeds without a read; the
    // backward one below is refused, also before anything is read.
    EXPECT_TRUE(file.mfn_b_Seek(10 * kMiB, SEEK_CUR));
    EXPECT_TRUE(member.reads.empty());
    EXPECT_FALSE(file.mfn_b_Seek(1, SEEK_SET));
    EXPECT_TRUE(member.reads.empty());

    ASSERT_TRUE(file.mfn_b_Open(&shorter, "m"));
    EXPECT_FALSE(file.mfn_b_Seek(10 * kMiB, SEEK_SET));
    // The second request gets only the 2 MiB that are left, and that short count ends the seek, so
    // no third request follows.
    EXPECT_EQ(shorter.reads, (std::vector<unsigned>{4 * kMiB, 4 * kMiB}));
}

// A gzip member larger than the check buffer is inflated once to check it,
// then again to deliver it: the same bytes, or none of them when its check
// fails.
TEST_F(CompressedFileTest, LargeGzipMemberIsCheckedBeforeItIsDelivered) {
    using logtest::fn_s_Gzip;
    // One MiB more than the handler's check buffer holds, so the member cannot be kept whole until
    // its check has passed.
    const std::string big = fn_s_BigLog(CGZipFile::kPendingBytes + 1048576);
    const std::string small = fn_s_BigLog(5000);
    const std::string gzBig = fn_s_Gzip(big);
    const std::string gzSmall = fn_s_Gzip(small);
    std::string badCrc = gzBig;
    // Eight from the end is the first CRC byte: the data itself is intact, and the fault shows
    // only once the whole member has been inflated.
    badCrc[badCrc.size() - 8] ^= 0x01;
    struct Case {
        const char* name;
        std::string bytes;
        std::string data;
        std::string error;
    };
    // The second case has a small member before the large one, and in the third that small member
    // must still be delivered in full though nothing of the large one is.
    const Case cases[] = {
        {"a.gz: one large member", gzBig, big, ""},
        {"b.gz: small, then large", gzSmall + gzBig, small + big, ""},
        {"c.gz: large member fails its check", gzSmall + badCrc, small,
         "incorrect data check in the gzip member at byte " + std::to_string(gzSmall.size())},
    };
    for (const int threads : {1, 4}) {
        fn_v_SetWorkerThreadCount(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
            const std::string name(c.name, std::strchr(c.name, ':'));
            fn_v_WriteWholeFile(m_dir.file(name), c.bytes);
            CCFFile file;
            ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), name.substr(0, 1).c_str()));
            std::string all;
            std::vector<char> buffer(1048576);
            int32_t n = 0;
            while ((n = file.mfn_n_Read(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0)
                all.append(buffer.data(), static_cast<size_t>(n));
            EXPECT_TRUE(all == c.data) << all.size() << " bytes instead of " << c.data.size();
            EXPECT_EQ(file.mfn_s_GetReadError(), c.error);
            // A resume inside the large member reads forward to it.
            if (c.error.empty()) {
                ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), name.substr(0, 1).c_str()));
                // The last 1000 bytes lie inside the large member in both cases that reach this
                // point, so the seek has to pass its check and then read on through it.
                const int64_t at = static_cast<int64_t>(c.data.size()) - 1000;
                ASSERT_TRUE(file.mfn_b_Seek(at, SEEK_SET));
                EXPECT_EQ(fn_s_ReadAll(file), c.data.substr(static_cast<size_t>(at)));
            }
            file.mfn_v_Close();
        }
    }
    fn_v_SetWorkerThreadCount(0);
}
