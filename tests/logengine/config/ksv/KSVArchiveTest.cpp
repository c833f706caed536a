// Copyright (c) Kurmo Rivex developers.
//
// The value encodings of the version-2 reader: class-library strings in
// every length form and in UTF-16, times, long and scrambled strings,
// counts, and the refusal of lengths the file cannot hold.
#include "config/ksv/KSVArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "AllocationProbe.h"
#include "KSVFixtureWriter.h"
#include "foundation/KException.h"

namespace {

// An archive over bytes in memory, covering exactly those bytes.
class CMemArchive {
public:
    // The members are initialised in declaration order: the stream needs the finished buffer and
    // the archive needs the open stream. Destruction runs backwards, so the stream closes before
    // its buffer goes. The archive is given bytes.size(), without the added NUL, so that padding
    // byte lies outside the length it may read.
    CMemArchive(const std::string& bytes, uint32_t version, const CKSVScrambleKey* key = nullptr)
        : m_sBuffer(bytes + '\0'),  // fmemopen wants at least one byte
          m_pFile(fmemopen(m_sBuffer.data(), m_sBuffer.size(), "rb"), &std::fclose),
          m_xArchive(m_pFile.get(), bytes.size(), 8, version, key) {}
    CKSVArchive& operator*() { return m_xArchive; }
    CKSVArchive* operator->() { return &m_xArchive; }

private:
    std::string m_sBuffer;
    std::unique_ptr<FILE, int (*)(FILE*)> m_pFile;
    CKSVArchive m_xArchive;
};

// The version given here has to match the one given to CMemArchive wherever the layout depends on
// it, as it does for long strings.
std::string fn_s_Bytes(const std::function<void(CKSVFixtureWriter&)>& write, uint32_t version = 0x20500) {
    CKSVFixtureWriter writer(version);
    write(writer);
    return writer.m_sBytes;
}

struct SStringCase {
    const char* m_pName;
    std::function<void(CKSVFixtureWriter&)> m_fnWrite;
    std::string m_sExpected;
};

TEST(KSVArchiveTest, ReadsEveryFormOfTheClassLibraryString) {
    // 300 is too large for a one-byte length and 70000 for a 16-bit one, so these two texts reach
    // the wider length forms.
    const std::string text300(300, 'x');
    const std::string text70000(70000, 'y');
    // clang-format off
    const SStringCase cases[] = {
        {"empty",            [](CKSVFixtureWriter& w) { w.U8(0); },                                   ""},
        {"one-byte length",  [](CKSVFixtureWriter& w) { w.Str("abc"); },                              "abc"},
        {"uint16 length",    [](CKSVFixtureWriter& w) { w.U8(0xFF); w.U16(3); w.Raw("abc"); },        "abc"},
        {"long uint16",      [&](CKSVFixtureWriter& w) { w.Str(text300); },                           text300},
        {"uint32 length",    [&](CKSVFixtureWriter& w) { w.Str(text70000); },                         text70000},
        {"uint64 length",    [](CKSVFixtureWriter& w) { w.U8(0xFF); w.U16(0xFFFF); w.U32(0xFFFFFFFF);
                                                        // A length field with all bits set hands over to the
                                                        // next wider one: 0xFF, then 0xFFFF, then
                                                        // 0xFFFFFFFF, until the 64-bit field gives the real
                                                        // length, 2. The reader has to accept such a form
                                                        // even where a shorter one would do.
                                                        w.U64(2); w.Raw("ok"); },                     "ok"},
        {"cut at NUL",       [](CKSVFixtureWriter& w) { w.Str(std::string("ab\0cd", 5)); },           "ab"},
        {"UTF-16 short",     [](CKSVFixtureWriter& w) { w.WideStr(u"a\u20ACb"); },                    "a\xE2\x82\xAC" "b"},
        {"UTF-16 pair",      [](CKSVFixtureWriter& w) { w.WideStr(u"\U0001F600"); },                  "\xF0\x9F\x98\x80"},
        {"UTF-16 lone half", [](CKSVFixtureWriter& w) { w.WideStr(std::u16string(1, 0xD800)); },      "\xEF\xBF\xBD"},
        {"UTF-16 low byte 0",[](CKSVFixtureWriter& w) { w.WideStr(u"\u4E00"); },                      "\xE4\xB8\x80"},
        {"UTF-16 uint16",    [](CKSVFixtureWriter& w) { w.U8(0xFF); w.U16(0xFFFE); w.U8(0xFF);
                                                        // 0xFF followed by 0xFFFE marks UTF-16, and the
                                                        // length then starts afresh at its one-byte form.
                                                        // Here that byte is 0xFF again, so the 16-bit 2 is
                                                        // the length. It counts code units, not bytes: 'h'
                                                        // and 'i' take four bytes.
                                                        w.U16(2); w.U16('h'); w.U16('i'); },          "hi"},
        {"UTF-16 NUL",       [](CKSVFixtureWriter& w) { w.WideStr(std::u16string(u"a\0b", 3)); },     "a"},
    };
    // clang-format on
    for (const SStringCase& c : cases) {
        // The extra byte 7 shows where reading stopped. For the text cut at NUL the result is
        // "ab", yet all five bytes must be consumed, or the next read would return 0 or a letter
        // in place of 7.
        const std::string bytes = fn_s_Bytes(c.m_fnWrite) + "\x07";
        CMemArchive archive(bytes, 0x20500);
        EXPECT_EQ(archive->mfn_s_ReadString(), c.m_sExpected) << c.m_pName;
        // Exactly the string was consumed.
        EXPECT_EQ(archive->mfn_by_ReadByte(), 7) << c.m_pName;
    }
}

TEST(KSVArchiveTest, RefusesDamagedLengthsWithoutLargeAllocations) {
    {
        // The probe itself sees a large request.
        CAllocationProbe check;
        auto big = std::make_unique<char[]>(1 << 20);
        // A compiler may drop an allocation whose block is never used, so the block is written to.
        big[5] = 'x';
        // Without this check, a replacement operator new that was not in effect would leave the
        // maximum at 0, and the upper bounds below would hold without proving anything.
        ASSERT_GE(CAllocationProbe::mfn_n_GetLargest(), 1u << 20);
    }
    // clang-format off
    const std::pair<const char*, std::function<void(CKSVFixtureWriter&)>> cases[] = {
        {"string beyond the file", [](CKSVFixtureWriter& w) { w.U8(0xFF); w.U16(0xFFFF); w.U32(0x7FFFFFF0); w.Raw("abc"); }},
        {"negative string",        [](CKSVFixtureWriter& w) { w.U8(0xFF); w.U16(0xFFFF); w.U32(0x80000000); }},
        {"uint64 string",          [](CKSVFixtureWriter& w) { w.U8(0xFF); w.U16(0xFFFF); w.U32(0xFFFFFFFF); w.U64(1ULL << 40); }},
        {"UTF-16 beyond the file", [](CKSVFixtureWriter& w) { w.U8(0xFF); w.U16(0xFFFE); w.U8(0xFF); w.U16(0xFFFF);
                                                              // 0x40000000 code units are 0x80000000 bytes, one
                                                              // more than a signed 32-bit size can hold, so the
                                                              // length has to be judged in bytes and in a wider
                                                              // type.
                                                              w.U32(0x40000000); }},
        {"cut inside the text",    [](CKSVFixtureWriter& w) { w.U8(5); w.Raw("ab"); }},
        {"cut inside the length",  [](CKSVFixtureWriter& w) { w.U8(0xFF); w.U8(0x01); }},
    };
    // clang-format on
    for (const auto& [name, write] : cases) {
        // The archive is built before the probe, so the maximum covers the read and its exception
        // but not the fixture.
        CMemArchive archive(fn_s_Bytes(write), 0x20500);
        CAllocationProbe probe;
        EXPECT_THROW(archive->mfn_s_ReadString(), CKException) << name;
        // The bound leaves room for small buffers and the exception text, yet lies far below the
        // claimed sizes. A reader that reserved 0x7FFFFFF0 bytes first and only then found three
        // of them present would fail here even though it threw.
        EXPECT_LT(CAllocationProbe::mfn_n_GetLargest(), 65536u) << name;
    }
    // This one probe spans the three archives below and their reads, and its maximum is checked
    // once at the end.
    CAllocationProbe probe;
    // 0x7FFFFFFE and, below, 0x7FFFFFFF are neighbouring lengths with no text after them, so both
    // must throw.
    CMemArchive longString(fn_s_Bytes([](CKSVFixtureWriter& w) { w.U64(0x7FFFFFFE); }), 0x20500);
    std::string text;
    EXPECT_THROW(fn_s_ReadKSVString(*longString, text), CKException);
    CMemArchive overLimit(fn_s_Bytes([](CKSVFixtureWriter& w) { w.U64(0x7FFFFFFF); }), 0x20500);
    EXPECT_THROW(fn_s_ReadKSVString(*overLimit, text), CKException);
    // The count promises 0x7FFFFFFF elements of four bytes each, nearly 8 GiB, while a single
    // element follows. The list must not be sized from the count before it is compared with the
    // bytes left.
    CMemArchive list(fn_s_Bytes([](CKSVFixtureWriter& w) { w.I32(0x7FFFFFFF); w.U32(1); }), 0x20500);
    kvector<uint32_t> numbers;
    EXPECT_THROW(list->mfn_v_ReadUInt32List(numbers), CKException);
    EXPECT_LT(CAllocationProbe::mfn_n_GetLargest(), 65536u);
}

TEST(KSVArchiveTest, CountsMustBeNonNegativeAndFitTheFile) {
    CMemArchive negative(fn_s_Bytes([](CKSVFixtureWriter& w) { w.I32(-1); }), 0x20500);
    EXPECT_THROW(negative->mfn_i_ReadCount(), CKException);
    CMemArchive fits(fn_s_Bytes([](CKSVFixtureWriter& w) { w.StrList({"a", "", "c"}); }), 0x20500);
    // The old item must vanish, since reading a list replaces its content. The empty string in the
    // middle counts as an item and keeps its place.
    kvector<std::string> items{"old"};
    fits->mfn_v_ReadStringList(items);
    EXPECT_EQ(items, (kvector<std::string>{"a", "", "c"}));
    EXPECT_EQ(fits->mfn_u64_GetBytesLeft(), 0u);
}

TEST(KSVArchiveTest, TimesAreSignExtendedOrEscapedTo64Bits) {
    CMemArchive archive(fn_s_Bytes([](CKSVFixtureWriter& w) {
                            w.I32(-5);
                            w.U32(CKSVArchive::kTime64Mark);
                            w.I64(0x123456789LL);
                            w.I32(-7);
                        }),
                        0x20500);
    // Four bytes are read as a signed number, so -5 does not turn into 4294967291. In the second
    // read the mark in those four bytes announces a 64-bit value, needed because 0x123456789 does
    // not fit 32 bits. The third read is right only if the second consumed all twelve bytes.
    EXPECT_EQ(archive->mfn_i64_ReadTime(), -5);
    EXPECT_EQ(archive->mfn_i64_ReadTime(), 0x123456789LL);
    EXPECT_EQ(archive->mfn_i64_ReadWideInt32(), -7);
}

TEST(KSVArchiveTest, LongStringsFollowTheVersion) {
    std::string text;
    // 0x20301 here and 0x20300 below are adjacent versions, so the two archives stand on either
    // side of a change. In the newer one the text ends at the NUL, but the bytes after it must be
    // consumed as well.
    CMemArchive newer(fn_s_Bytes([](CKSVFixtureWriter& w) { w.LongStr(std::string("keep\0drop", 9)); }, 0x20301),
                      0x20301);
    EXPECT_EQ(fn_s_ReadKSVString(*newer, text), "keep");
    EXPECT_EQ(newer->mfn_u64_GetBytesLeft(), 0u);
    CMemArchive older(fn_s_Bytes([](CKSVFixtureWriter& w) { w.LongStr("plain"); }, 0x20300), 0x20300);
    EXPECT_EQ(fn_s_ReadKSVString(*older, text), "plain");
    EXPECT_EQ(older->mfn_u64_GetBytesLeft(), 0u);
}

TEST(KSVArchiveTest, ScrambledStringsNeedTheKey) {
    const CKSVScrambleKey key = fn_x_TestKey();
    // At 37 bytes the text is longer than the key's table of 18, so table entries have to repeat.
    const std::string longText = "a password longer than eighteen bytes";
    const std::string bytes = fn_s_Bytes([&](CKSVFixtureWriter& w) {
        w.Scrambled(longText);
        w.Scrambled("");
        // The length is stored XORed with the length key, so the same XOR on reading brings -1
        // back. A length of -1 stands for an empty string, while the -2 written last must be
        // refused.
        w.U32(static_cast<uint32_t>(-1) ^ key.mfn_dw_GetLengthKey());
        w.Scrambled(std::string("ab\0c", 4));
        w.U32(static_cast<uint32_t>(-2) ^ key.mfn_dw_GetLengthKey());
    });
    EXPECT_EQ(bytes.find("password"), std::string::npos);
    CMemArchive archive(bytes, 0x20500, &key);
    std::string text = "old";
    EXPECT_EQ(fn_s_ReadScrambledString(*archive, text), longText);
    EXPECT_EQ(fn_s_ReadScrambledString(*archive, text), "");
    // The previous read left the text empty, so it is filled again to show that a length of -1
    // clears it.
    text = "old";
    EXPECT_EQ(fn_s_ReadScrambledString(*archive, text), "");
    EXPECT_EQ(fn_s_ReadScrambledString(*archive, text), "ab");
    EXPECT_THROW(fn_s_ReadScrambledString(*archive, text), CKException);

    CMemArchive keyless(bytes, 0x20500, nullptr);
    // The message matters here, not just the type: it has to name the environment variable, so
    // that a user learns where a key is expected.
    try {
        fn_s_ReadScrambledString(*keyless, text);
        FAIL() << "read without a key";
    } catch (const CKException& e) {
        EXPECT_NE(std::string(e.what()).find("no key for scrambled strings"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("KRVX_V2_KEYFILE"), std::string::npos);
    }
    // Before the version that scrambles, the same field is a plain string.
    CMemArchive plain(fn_s_Bytes([](CKSVFixtureWriter& w) { w.Str("clear"); }), 0x20005, nullptr);
    // The argument is the first version with scrambling. The archive's 0x20005 lies one below
    // 0x20006, so the null key is never needed.
    EXPECT_EQ(plain->mfn_s_ReadStringScrambledFrom(0x20006), "clear");
}

}  // namespace
