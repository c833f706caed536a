// Copyright (c) Kurmo Rivex developers.
#include "foundation/KFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/MD5.h"

namespace {

// Checks the file wrapper, its buffers and the MD5 routines against known bytes. The fixture gives
// each of its tests a temporary directory and a captured event log. File tests write with one side
// and check with the other: the wrapper writes and a raw whole-file read shows the disk bytes, or
// raw bytes are planted and the wrapper reads them, so newline translation can't cancel itself
// out. Failure cases look at the return value, at what stayed unchanged and at the log text.
class KFileTest : public ::testing::Test {
protected:
    std::string EventLog() { return m_log.mfn_s_Text(); }

    CEventLogCapture m_log;
    CTempDir m_dir;
};

// Reads from the current position until fread returns 0 and appends exactly n bytes, so embedded
// NULs survive. The caller keeps ownership of the stream.
std::string fn_s_ReadAll(FILE* f) {
    std::string out;
    char buf[7];  // small, so that CR LF pairs straddle reads
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    return out;
}

TEST_F(KFileTest, TextModesWriteCrLfAndBinaryModesDoNot) {
    struct Case {
        const char* mode;
        const char* onDisk;
    };
    for (Case c : {Case{"wt", "a\r\nb\r\n\r\n"}, Case{"w", "a\r\nb\r\n\r\n"}, Case{"wb", "a\nb\n\n"}}) {
        CKFile f;
        ASSERT_TRUE(f.mfn_b_Open(m_dir.file("t.txt"), c.mode));
        std::fprintf(f.m_pStream, "a\nb\n\n");
        // Close before looking at the disk, since written bytes may still sit in the stream's
        // buffer.
        f.mfn_v_Close();
        EXPECT_EQ(fn_s_ReadWholeFile(m_dir.file("t.txt")), c.onDisk) << c.mode;
    }
}

TEST_F(KFileTest, TextReadAcceptsCrLfAndLf) {
    // Lone CRs stay; CR LF pairs become LF, also across read boundaries.
    std::string disk = "ab\r\ncdefg\r\nh\ni\rj\r\r\n\r";
    fn_v_WriteWholeFile(m_dir.file("in.txt"), disk);
    CKFile f;
    ASSERT_TRUE(f.mfn_b_Open(m_dir.file("in.txt"), "rt"));
    EXPECT_EQ(fn_s_ReadAll(f.m_pStream), "ab\ncdefg\nh\ni\rj\r\n\r");
    // Opens again on the same object without a close in between; binary mode must return the
    // planted bytes unchanged.
    ASSERT_TRUE(f.mfn_b_Open(m_dir.file("in.txt"), "rb"));
    EXPECT_EQ(fn_s_ReadAll(f.m_pStream), disk);
}

TEST_F(KFileTest, AppendModeAddsAndPositionCountsDiskBytes) {
    fn_v_WriteWholeFile(m_dir.file("log.txt"), "first\r\n");
    CKFile f;
    ASSERT_TRUE(f.mfn_b_Open(m_dir.file("log.txt"), "at+"));
    std::fputs("second\n", f.m_pStream);
    std::fflush(f.m_pStream);
    // "first\r\n" is 7 bytes and "second\n" becomes 8 on disk, so the position is 15, not the 14
    // characters a text reader would see.
    EXPECT_EQ(ftello(f.m_pStream), 15);
    f.mfn_v_Close();
    EXPECT_EQ(fn_s_ReadWholeFile(m_dir.file("log.txt")), "first\r\nsecond\r\n");
}

TEST_F(KFileTest, FailedOpenLogsTheCauseUnlessSilenced) {
    CKFile quiet;
    quiet.m_bReportErrors = false;
    EXPECT_FALSE(quiet.mfn_b_Open(m_dir.file("missing.txt"), "r"));
    EXPECT_EQ(EventLog(), "");

    CKFile f;
    ASSERT_TRUE(f.mfn_b_Open(m_dir.file("one.txt"), "w"));
    // Kept only for the null check below; the failed reopen closes this stream, so it must not be
    // used for I/O afterwards.
    FILE* first = f.m_pStream;
    EXPECT_FALSE(f.mfn_b_Open(m_dir.file("missing.txt"), "r"));
    EXPECT_EQ(f.m_pStream, nullptr);  // the first stream was closed
    EXPECT_NE(first, nullptr);
    // The name still belongs to the last successful open.
    EXPECT_EQ(f.mfn_s_GetFileName(), m_dir.file("one.txt"));
    std::string log = EventLog();
    EXPECT_NE(log.find("2 2 134 No such file or directory\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("message: 2 2 134 No such file or directory\r\n"), std::string::npos);
}

// A record is a four-byte little-endian length followed by that many bytes. A failed read returns
// -1 and leaves the output string as it was.
TEST_F(KFileTest, CountedStringRead) {
    // length 3 "abc", length 0, length 100 (beyond the buffer), length -1, then a cut length.
    std::string bytes("\x03\0\0\0abc\0\0\0\0\x64\0\0\0", 15);
    bytes += std::string(100, 'z');
    bytes += std::string("\xff\xff\xff\xff", 4);
    bytes += std::string("\x05\0", 2);
    fn_v_WriteWholeFile(m_dir.file("s.bin"), bytes);
    CKFile f;
    ASSERT_TRUE(f.mfn_b_Open(m_dir.file("s.bin"), "rb"));
    f.m_readBuffer.mfn_v_SetBufferSize(64);
    std::string out = "keep";
    EXPECT_EQ(f.mfn_i_Read(out), 3);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(f.mfn_i_Read(out), 0);
    EXPECT_EQ(out, "");
    out = "keep";
    EXPECT_EQ(f.mfn_i_Read(out), -1);  // 100 bytes do not fit 64
    EXPECT_EQ(out, "keep");
    EXPECT_NE(EventLog().find("failed in reading string data from " + m_dir.file("s.bin")), std::string::npos);
    // Seeks to offset 115, the -1 length, so the next check doesn't depend on where the refused
    // read stopped.
    std::fseek(f.m_pStream, 4 + 3 + 4 + 4 + 100, SEEK_SET);
    EXPECT_EQ(f.mfn_i_Read(out), -1);  // negative length
    EXPECT_EQ(f.mfn_i_Read(out), -1);  // short length
    EXPECT_NE(EventLog().find("failed in reading string length data from"), std::string::npos);
    EXPECT_EQ(out, "keep");
}

TEST_F(KFileTest, BufferSizes) {
    CBuffer b;
    b.mfn_v_SetBufferSize(16);
    EXPECT_EQ(b.m_iSize, 16);
    EXPECT_NE(b.m_pData, nullptr);
    // A size of zero or less releases the earlier 16 bytes and leaves an empty buffer.
    for (int bad : {0, -5}) {
        b.mfn_v_SetBufferSize(bad);
        EXPECT_EQ(b.m_iSize, 0);
        EXPECT_EQ(b.m_pData, nullptr);
    }

    CMemBuffer m;
    EXPECT_NE(m.GetBufferSetLength(4194304), nullptr);
    EXPECT_EQ(m.m_iLength, 4194304);
    EXPECT_EQ(m.GetBufferSetLength(-1), nullptr);
    EXPECT_NE(EventLog().find("failed in allocating memory : -1"), std::string::npos);
}

TEST(MD5Test, KnownDigests) {
    struct Case {
        std::string input;
        const char* hex;
    };
    for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                          Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                               "57edf4a22be3c955ac49da2e2107b67a"}}) {
        MD5_CTX ctx;
        fn_v_MD5Init(ctx);
        // Fed in two pieces to cross the block boundary logic.
        size_t half = c.input.size() / 3;
        // The 80-byte input is split 26 + 54: the second call completes a 64-byte block with 38
        // bytes and leaves 16 over. The empty input gives two updates of length 0.
        fn_v_MD5Update(ctx, reinterpret_cast<const unsigned char*>(c.input.data()), static_cast<uint32_t>(half));
        fn_v_MD5Update(ctx, reinterpret_cast<const unsigned char*>(c.input.data() + half),
                       static_cast<uint32_t>(c.input.size() - half));
        unsigned char digest[16];
        fn_v_MD5Final(digest, ctx);
        char hex[33];
        // Each call writes two digits and a terminator that the next call overwrites, hence 32 + 1
        // bytes.
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, c.hex);
    }
}

}  // namespace
