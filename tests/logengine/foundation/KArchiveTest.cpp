// Copyright (c) Kurmo Rivex developers.
#include "foundation/KArchive.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KFile.h"
#include "foundation/KTypes.h"

namespace {

// Takes int because values such as 0xFE do not fit a signed char and could not stand in a braced
// list of char.
std::string fn_s_Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

// The low 32 bits, lowest byte first, built without the archive so that it can serve as the
// expected value. The 64-bit parameter accepts sizes as well as negative numbers: -5 gives FB FF
// FF FF.
std::string fn_s_Le32(int64_t value) {
    auto v = static_cast<uint32_t>(value);
    return fn_s_Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// The search goes on one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
size_t fn_i_Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class KArchiveTest : public ::testing::Test {
protected:
    // The count width is a static setting shared by all archives. Tests that switch it off would
    // change how later tests read counts, so it is set back after each one.
    void TearDown() override { CKArchive::mfn_v_Set32BitCount(true); }

    // The bytes an archive writes through fn.
    std::string Written(const std::function<void(CKArchive&)>& fn) {
        CKFile file;
        EXPECT_TRUE(file.mfn_b_Open(m_dir.file("out.bin"), "wb"));
        CKArchive ar(&file, CKArchive::eStore);
        fn(ar);
        // The stream may still buffer written bytes; closing it brings them into the file before
        // the file is read back.
        file.mfn_v_Close();
        return fn_s_ReadWholeFile(m_dir.file("out.bin"));
    }
    // Opens a file holding bytes for reading.
    void OpenForRead(const std::string& bytes) {
        fn_v_WriteWholeFile(m_dir.file("in.bin"), bytes);
        // ASSERT_TRUE leaves only this helper, not the calling test. Tests call it repeatedly, so
        // opening m_in again has to replace the stream opened before.
        ASSERT_TRUE(m_in.mfn_b_Open(m_dir.file("in.bin"), "rb"));
    }
    std::string EventLog() { return m_log.mfn_s_Text(); }

    CEventLogCapture m_log;
    CTempDir m_dir;
    // A member, because archives go on reading through it after OpenForRead has returned.
    CKFile m_in;
};

TEST_F(KArchiveTest, PrimitivesHaveTheirGoldenBytesAndReadBack) {
    struct Case {
        const char* name;
        std::function<void(CKArchive&)> write;
        std::string bytes;
        std::function<void(CKArchive&)> check;
    };
    // Four different bytes, so a wrong byte order cannot go unnoticed.
    const DWORD dw = 0x01020304;
    // clang-format off
    const Case cases[] = {
        {"int32", [](CKArchive& ar) { ar << int32_t{-2}; }, fn_s_Bytes({0xFE, 0xFF, 0xFF, 0xFF}),
         [](CKArchive& ar) { int32_t v = 0; ar >> v; EXPECT_EQ(v, -2); }},
        {"DWORD", [dw](CKArchive& ar) { ar << dw; }, fn_s_Bytes({4, 3, 2, 1}),
         [dw](CKArchive& ar) { DWORD v = 0; ar >> v; EXPECT_EQ(v, dw); }},
        {"bool true", [](CKArchive& ar) { ar << true; }, fn_s_Bytes({1}),
         [](CKArchive& ar) { bool v = false; ar >> v; EXPECT_TRUE(v); }},
        {"bool false", [](CKArchive& ar) { ar << false; }, fn_s_Bytes({0}),
         [](CKArchive& ar) { bool v = true; ar >> v; EXPECT_FALSE(v); }},
        {"count keeps its low 32 bits", [](CKArchive& ar) { ar << size_t{0x100000005}; }, fn_s_Bytes({5, 0, 0, 0}),
         [](CKArchive& ar) { CKArchive::mfn_v_Set32BitCount(true); size_t v = 0; ar >> v; EXPECT_EQ(v, 5u); }},
        {"int64", [](CKArchive& ar) { ar.mfn_v_WriteInt64(-0x0102030405060708LL); },
         fn_s_Bytes({0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE}),
         [](CKArchive& ar) { int64_t v = 0; ar.mfn_v_ReadInt64(v); EXPECT_EQ(v, -0x0102030405060708LL); }},
        {"uint64", [](CKArchive& ar) { ar.mfn_v_WriteUInt64(0x8877665544332211ULL); },
         fn_s_Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
         [](CKArchive& ar) {
             // The value is above the largest int64_t, so it is read as a negative number and only
             // the cast back gives the written one.
             int64_t v = 0; ar.mfn_v_ReadInt64(v); EXPECT_EQ(static_cast<uint64_t>(v), 0x8877665544332211ULL); }},
        {"raw bytes", [](CKArchive& ar) { ar.Write("xyz", 3); }, "xyz",
         [](CKArchive& ar) { char b[3] = {}; EXPECT_EQ(ar.Read(b, 3), 3u); EXPECT_EQ(std::string(b, 3), "xyz"); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Writing runs with the flag off, and the count still takes 4 bytes: the flag matters for
        // reading alone. The count row turns it on before it reads.
        CKArchive::mfn_v_Set32BitCount(false);
        EXPECT_EQ(Written(c.write), c.bytes) << c.name;
        OpenForRead(c.bytes);
        CKArchive ar(&m_in, CKArchive::eLoad);
        c.check(ar);
        // Asks the stream itself rather than the archive, so a reader that took too few bytes
        // leaves one to be found here.
        EXPECT_EQ(std::fgetc(m_in.m_pStream), EOF) << c.name << ": read exactly the written bytes";
    }
}

// The stored length includes the NUL, so "ab" is stored with 3 and the empty text with 1. The
// largest stored length is 4096, which is 4095 bytes of text and the NUL; longer texts are cut
// without an error.
TEST_F(KArchiveTest, StringsAreCountedNulTerminatedAndCutAt4095Bytes) {
    struct Case {
        std::string text;
        std::string bytes;
        std::string readBack;
    };
    const std::string x4095(4095, 'x');
    const std::string y4096(4096, 'y');
    const std::string z10000(10000, 'z');
    const Case cases[] = {
        {"", fn_s_Bytes({1, 0, 0, 0, 0}), ""},
        {"ab", fn_s_Le32(3) + "ab" + fn_s_Bytes({0}), "ab"},
        {x4095, fn_s_Le32(4096) + x4095 + fn_s_Bytes({0}), x4095},
        {y4096, fn_s_Le32(4096) + y4096.substr(0, 4095) + fn_s_Bytes({0}), y4096.substr(0, 4095)},
        {z10000, fn_s_Le32(4096) + z10000.substr(0, 4095) + fn_s_Bytes({0}), z10000.substr(0, 4095)},
    };
    for (const Case& c : cases) {
        std::string bytes = Written([&](CKArchive& ar) { ar.WriteString(c.text); });
        EXPECT_EQ(bytes, c.bytes) << c.text.size();
        // The number behind the string shows that the reader consumed the length, the text and the
        // NUL, and nothing more.
        OpenForRead(bytes + fn_s_Le32(77));
        CKArchive ar(&m_in, CKArchive::eLoad);
        // Old content has to be replaced, also when the stored text is empty.
        std::string text = "previous";
        EXPECT_TRUE(ar.ReadString(text));
        EXPECT_EQ(text, c.readBack) << c.text.size();
        int32_t after = 0;
        ar >> after;
        EXPECT_EQ(after, 77) << "the reader stops right after the string";
    }
}

// Small values fill the stream's buffer many times over (the archive copies
// them into it itself while they fit): every byte lands in order, and reads
// that cross buffer fills give the values back.
TEST_F(KArchiveTest, ValuesAcrossManyBufferFillsKeepTheirBytesAndOrder) {
    // The text depends on i alone, so the writer, the expected bytes and the reader can each
    // rebuild it. For i = 41 it is 17 times 'p' (1517 % 1500 and 41 % 26 = 15); lengths run from 0
    // to 1499.
    const auto text = [](int i) {
        return std::string(static_cast<size_t>(i * 37 % 1500), static_cast<char>('a' + i % 26));
    };
    constexpr int kValues = 3000;
    std::string expected;
    const std::string bytes = Written([&](CKArchive& ar) {
        for (int i = 0; i < kValues; ++i) {
            ar << int32_t{i};
            ar.mfn_v_WriteInt64(int64_t{i} << 40);
            ar << (i % 3 == 0);
            ar.WriteString(text(i));
        }
    });
    for (int i = 0; i < kValues; ++i) {
        const std::string t = text(i);
        // The 64-bit value i << 40 is built from two halves: its low 32 bits are 0 and its high 32
        // bits are i << 8.
        expected += fn_s_Le32(i) + fn_s_Le32(0) + fn_s_Le32(int64_t{i} << 8) + fn_s_Bytes({i % 3 == 0 ? 1 : 0}) +
                    fn_s_Le32(static_cast<int64_t>(t.size()) + 1) + t + fn_s_Bytes({0});
    }
    ASSERT_EQ(bytes.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, which are over
    // two megabytes long.
    EXPECT_TRUE(bytes == expected);

    OpenForRead(bytes);
    CKArchive ar(&m_in, CKArchive::eLoad);
    for (int i = 0; i < kValues; ++i) {
        int32_t n = -1;
        int64_t wide = 0;
        // Starts as the opposite of the expected flag, so a read that leaves it alone fails.
        bool flag = i % 3 != 0;
        std::string read;
        ar >> n;
        ar.mfn_v_ReadInt64(wide);
        ar >> flag;
        ASSERT_TRUE(ar.ReadString(read));
        ASSERT_EQ(n, i);
        ASSERT_EQ(wide, int64_t{i} << 40);
        ASSERT_EQ(flag, i % 3 == 0);
        ASSERT_EQ(read, text(i));
    }
    int32_t past = 0;
    // All values are consumed by now, so one more read has to throw instead of returning quietly.
    EXPECT_THROW(ar >> past, CKException);
}

TEST_F(KArchiveTest, RunsOfInt64sHaveTheBytesOfSingleValuesAcrossBufferFills) {
    // Runs of 0 to 199 values after a byte each, so that runs start at every
    // offset and straddle the stream buffer's refills.
    std::vector<std::vector<int64_t>> runs;
    for (int r = 0; r < 400; ++r) {
        std::vector<int64_t>& run = runs.emplace_back();
        // Neighbours differ by 0x0101010101, so a dropped, repeated or swapped value changes the
        // bytes.
        for (int i = 0; i < r % 200; ++i) run.push_back((int64_t{r} << 32) - i * 0x0101010101LL);
    }
    const std::string single = Written([&](CKArchive& ar) {
        for (const auto& run : runs) {
            ar << true;
            for (int64_t v : run) ar.mfn_v_WriteInt64(v);
        }
    });
    const std::string together = Written([&](CKArchive& ar) {
        for (const auto& run : runs) {
            ar << true;
            // Runs 0 and 200 are empty: the count is 0 and the data pointer may be null, and
            // nothing may be written for them.
            ar.mfn_v_WriteInt64s(run.data(), static_cast<uint32_t>(run.size()));
        }
    });
    ASSERT_EQ(together.size(), single.size());
    // Equal bytes mean that a run can be read back value by value, and single values as a run; the
    // run has no length or marker of its own.
    EXPECT_TRUE(together == single);

    OpenForRead(together);
    CKArchive ar(&m_in, CKArchive::eLoad);
    for (const auto& run : runs) {
        bool flag = false;
        ar >> flag;
        // Filled with -1 so that entries the read does not reach stand out.
        std::vector<int64_t> read(run.size(), -1);
        ar.mfn_v_ReadInt64s(read.data(), static_cast<uint32_t>(read.size()));
        ASSERT_TRUE(flag);
        ASSERT_EQ(read, run);
    }
    EXPECT_EQ(std::fgetc(m_in.m_pStream), EOF);
}

// A key that was never set and a key set to "" are stored alike, as the length 0 without a NUL. An
// empty std::string is stored differently, as the length 1 and a NUL, so readers have to accept
// both forms.
TEST_F(KArchiveTest, KeyStringsWriteAnEmptyKeyAsLengthZeroAlone) {
    CFixedStrMapKeyString none;
    CFixedStrMapKeyString blank;
    blank = "";
    CFixedStrMapKeyString word;
    word = "abc";
    EXPECT_EQ(Written([&](CKArchive& ar) { ar.WriteString(none); }), fn_s_Le32(0));
    EXPECT_EQ(Written([&](CKArchive& ar) { ar.WriteString(blank); }), fn_s_Le32(0));
    EXPECT_EQ(Written([&](CKArchive& ar) { ar.WriteString(word); }), fn_s_Le32(4) + "abc" + fn_s_Bytes({0}));

    // Both empty forms read back as the empty text into either type.
    OpenForRead(fn_s_Le32(0) + fn_s_Bytes({1, 0, 0, 0, 0}) + fn_s_Le32(4) + "abc" + fn_s_Bytes({0}) + fn_s_Le32(0) +
                fn_s_Bytes({1, 0, 0, 0, 0}));
    // The file holds five strings: both empty forms and "abc" for the key, then both empty forms
    // again for the std::string.
    CKArchive ar(&m_in, CKArchive::eLoad);
    CFixedStrMapKeyString key;
    key = "old text";
    EXPECT_TRUE(ar.ReadString(key));
    EXPECT_EQ(key.length, 0);
    // Filled again so that the second empty form also has something to clear.
    key = "old text";
    EXPECT_TRUE(ar.ReadString(key));
    EXPECT_EQ(key.length, 0);
    EXPECT_TRUE(ar.ReadString(key));
    EXPECT_EQ(key.mfn_s_View(), "abc");
    std::string text = "old";
    EXPECT_TRUE(ar.ReadString(text));
    EXPECT_EQ(text, "");
    text = "old";
    EXPECT_TRUE(ar.ReadString(text));
    EXPECT_EQ(text, "");
}

TEST_F(KArchiveTest, CountFlagDecidesTheReadWidth) {
    // Holds in any test order, because TearDown sets the flag again after each test.
    EXPECT_TRUE(CKArchive::mfn_b_Is32BitCount()) << "set when the process starts";
    // Written counts take 4 bytes each, so the file is 12 bytes long: FFFFFFFF, 7 and 9.
    const std::string bytes = Written([](CKArchive& ar) { ar << size_t{0xFFFFFFFF} << int32_t{7} << size_t{9}; });
    ASSERT_EQ(bytes, fn_s_Bytes({0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 9, 0, 0, 0}));

    // Flag false: 8 bytes, the next value becoming the high half.
    CKArchive::mfn_v_Set32BitCount(false);
    OpenForRead(bytes);
    {
        CKArchive ar(&m_in, CKArchive::eLoad);
        size_t count = 0;
        ar >> count;
        // FFFFFFFF is the low half and the 7 that follows becomes the high half. Reading with the
        // wrong flag therefore also swallows the next value.
        EXPECT_EQ(count, size_t{0x7FFFFFFFF});
    }
    // Flag true: 4 bytes, sign-extended.
    CKArchive::mfn_v_Set32BitCount(true);
    OpenForRead(bytes);
    CKArchive ar(&m_in, CKArchive::eLoad);
    size_t count = 0;
    int32_t value = 0;
    ar >> count >> value;
    // The 4 bytes are read as the signed number -1 and widened, which sets all bits of the count.
    EXPECT_EQ(count, static_cast<size_t>(-1));
    EXPECT_EQ(value, 7);
    ar >> count;
    EXPECT_EQ(count, 9u);
}

TEST_F(KArchiveTest, DamagedStringLengthIsRefused) {
    // 0 to 4096 is the accepted range: -1 and 4097 lie just outside it, and the other two are the
    // extremes of the type.
    for (int32_t length : {-1, 4097, INT32_MIN, INT32_MAX}) {
        // Enough bytes follow for a length of 4097, so the refusal there comes from the length and
        // not from the end of the file.
        OpenForRead(fn_s_Le32(length) + std::string(5000, 'q'));
        CKArchive ar(&m_in, CKArchive::eLoad);
        std::string text = "kept";
        EXPECT_THROW(ar.ReadString(text), CKException) << length;
        // The length is checked before the target is touched, so the old text survives.
        EXPECT_EQ(text, "kept");
        CFixedStrMapKeyString key;
        // The archive refers to m_in, so it goes on with the newly opened file from its start.
        OpenForRead(fn_s_Le32(length));
        EXPECT_THROW(ar.ReadString(key), CKException) << length;
        EXPECT_FALSE(key.mfn_b_HasText());
        EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", "string length " + std::to_string(length))) << length;
    }
}

// Each file stops short within a value: the run, for instance, has 29 of the 32 bytes that four
// values need. The row for the count switches the flag off and leaves it off, which the remaining
// row does not notice because it reads no count.
TEST_F(KArchiveTest, FileEndingInsideAValueThrowsEndOfFile) {
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(CKArchive&)> read;
    };
    // clang-format off
    const Case cases[] = {
        {"inside a string", fn_s_Le32(10) + "abc", [](CKArchive& ar) { std::string s; ar.ReadString(s); }},
        {"inside a key", fn_s_Le32(10) + "abc", [](CKArchive& ar) { CFixedStrMapKeyString k; ar.ReadString(k); }},
        {"inside the length", fn_s_Bytes({3, 0}), [](CKArchive& ar) { std::string s; ar.ReadString(s); }},
        {"inside an int", fn_s_Bytes({1, 2, 3}), [](CKArchive& ar) { int32_t v; ar >> v; }},
        {"inside a 64-bit count", fn_s_Le32(1),
         [](CKArchive& ar) { CKArchive::mfn_v_Set32BitCount(false); size_t v; ar >> v; }},
        {"inside a run of 64-bit values", std::string(8 * 3 + 5, 'x'),
         [](CKArchive& ar) { int64_t v[4]; ar.mfn_v_ReadInt64s(v, 4); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        OpenForRead(c.bytes);
        CKArchive ar(&m_in, CKArchive::eLoad);
        // The log keeps growing over the rows, so the count before the read is needed to show that
        // one failure logs exactly one such line.
        const size_t before = fn_i_Count(EventLog(), ": end of file");
        try {
            c.read(ar);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const CKException& e) {
            EXPECT_STREQ(e.what(), "end of file") << c.name;
        }
        EXPECT_EQ(fn_i_Count(EventLog(), ": end of file"), before + 1) << c.name;
        EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", ": end of file")) << c.name;
    }
}

// The text ends at the first NUL or, without one, at the stored length. The 4096 letters therefore
// read back in full, one more than WriteString would ever store. The explicit 5 in the second row
// is needed because a std::string made from the literal alone would stop at its NUL.
TEST_F(KArchiveTest, StoredBytesWithoutNulEndWithTheStoredBytes) {
    struct Case {
        std::string stored;
        std::string text;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {std::string("ab\0cd", 5), "ab"},
        {std::string(4096, 'w'), std::string(4096, 'w')},
    };
    for (const Case& c : cases) {
        OpenForRead(fn_s_Le32(static_cast<int64_t>(c.stored.size())) + c.stored + fn_s_Le32(-5));
        CKArchive ar(&m_in, CKArchive::eLoad);
        std::string text;
        EXPECT_TRUE(ar.ReadString(text));
        EXPECT_EQ(text, c.text);
        int32_t after = 0;
        ar >> after;
        // The stored length decides where the next value starts, so "cd" behind the NUL is skipped
        // too.
        EXPECT_EQ(after, -5);
    }
}

TEST_F(KArchiveTest, WithoutAFileWritesNothingAndReadsNothing) {
    CKFile closed;
    // A null file and a file that was never opened have to behave alike.
    for (CKFile* file : {static_cast<CKFile*>(nullptr), &closed}) {
        CKArchive ar(file, CKArchive::eLoad);
        // The archive was made for loading, yet writes are tried as well: without a stream both
        // directions do nothing.
        ar << int32_t{1} << true;
        ar.WriteString("text");
        char buffer[4] = {'k', 'k', 'k', 'k'};
        EXPECT_EQ(ar.Read(buffer, 4), 0u);
        EXPECT_EQ(buffer[0], 'k');
        int32_t value = 42;
        ar >> value;
        EXPECT_EQ(value, 42);
        int64_t values[2] = {7, 8};
        ar.mfn_v_WriteInt64s(values, 2);
        ar.mfn_v_ReadInt64s(values, 2);
        EXPECT_EQ(values[0], 7);
        EXPECT_EQ(values[1], 8);
        std::string text = "kept";
        // Without a file ReadString reports false and keeps the text, whereas a file that ends too
        // early throws.
        EXPECT_FALSE(ar.ReadString(text));
        EXPECT_EQ(text, "kept");
    }
    EXPECT_EQ(fn_i_Count(EventLog(), "SERIOUS ERROR!"), 0u);  // no file is no damage
}

TEST_F(KArchiveTest, BytesLeftFollowTheReadPositionOnFilesAndOtherStreams) {
    CKArchive none(nullptr, CKArchive::eLoad);
    // -1 means that the number is unknown, which keeps it apart from 0 at the end of a file.
    EXPECT_EQ(none.mfn_i64_BytesLeft(), -1);

    // A regular file: the stream's buffer is not dropped, so the reads that
    // follow a check still see the right bytes.
    const std::string bytes = fn_s_Le32(7) + fn_s_Le32(8) + std::string(5000, 'x') + fn_s_Le32(9);
    OpenForRead(bytes);
    CKArchive ar(&m_in, CKArchive::eLoad);
    // The file has 4 + 4 + 5000 + 4 = 5012 bytes. The result goes down by what the archive has
    // read, not by what the stream has already buffered.
    EXPECT_EQ(ar.mfn_i64_BytesLeft(), static_cast<int64_t>(bytes.size()));
    int32_t value = 0;
    ar >> value;
    EXPECT_EQ(ar.mfn_i64_BytesLeft(), static_cast<int64_t>(bytes.size()) - 4);
    ar >> value;
    EXPECT_EQ(value, 8);
    std::string skipped(5000, '\0');
    ar.Read(skipped.data(), 5000);
    EXPECT_EQ(ar.mfn_i64_BytesLeft(), 4);
    ar >> value;
    EXPECT_EQ(value, 9);
    EXPECT_EQ(ar.mfn_i64_BytesLeft(), 0);

    // A stream without a file descriptor is measured by seeking.
    char memory[] = "abcdefgh";
    CKFile streamed;
    // The size 8 leaves out the NUL that ends the array. The stream is put into the file object
    // directly, since there is no path to open.
    streamed.m_pStream = fmemopen(memory, 8, "rb");
    ASSERT_NE(streamed.m_pStream, nullptr);
    CKArchive fromMemory(&streamed, CKArchive::eLoad);
    char two[2];
    fromMemory.Read(two, 2);
    EXPECT_EQ(fromMemory.mfn_i64_BytesLeft(), 6);
    fromMemory.Read(two, 2);
    // Measuring moves the position to the end and has to put it back; otherwise this read would
    // not continue with 'c'.
    EXPECT_EQ(two[0], 'c');
    EXPECT_EQ(fromMemory.mfn_i64_BytesLeft(), 4);
    std::fclose(streamed.m_pStream);
    // Cleared because the stream was closed directly, so that the file object does not keep a
    // pointer to a closed stream.
    streamed.m_pStream = nullptr;
}

}  // namespace
