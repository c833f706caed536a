// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <algorithm>

#include "StatArchiveFixture.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "statdb/KField.h"
#include "statdb/LogFileItem.h"

namespace {

// A std::string in the archive's form: L = length + 1, the text, a NUL.
CBytes& fn_x_Str(CBytes& bytes, const std::string& text) {
    // L counts the NUL as well, so "/l/a.log" (8 characters) gives L = 9 and takes 4 + 9 = 13
    // bytes. The offset in the byte-for-byte test below relies on this.
    bytes.i32(static_cast<int64_t>(text.size()) + 1).raw(text);
    return bytes.byte(0);
}

// Sets only the path, member and file name; tests fill in sizes, times and offsets themselves
// where they need them.
CLogFileItem fn_x_Item(const std::string& path, const std::string& member) {
    CLogFileItem item;
    item.m_sPath = path;
    item.m_sMember = member;
    // Takes no argument and works from m_sPath, so the path has to be assigned first.
    item.mfn_v_SetFileNameFromPath();
    return item;
}

}  // namespace

TEST(KFieldTest, SlotsHoldTextsInt32AndTimesAsSpecified) {
    EXPECT_EQ(fn_i_GetLogFieldKind(emLFFTRemoteHost), emLFKText);
    EXPECT_EQ(fn_i_GetLogFieldKind(emLFFTCLFTime), emLFKDateTime);
    EXPECT_EQ(fn_i_GetLogFieldKind(emLFFTTime), emLFKTimeOfDay);
    EXPECT_EQ(fn_i_GetLogFieldKind(emLFFTDate), emLFKDate);
    EXPECT_EQ(fn_i_GetLogFieldKind(emLFFTTimeTakenInMicroseconds), emLFKInteger);
    // Fields without a kind of their own give -1, not one of the emLFK kinds.
    EXPECT_EQ(fn_i_GetLogFieldKind(emLFFTClientIP), -1);
    EXPECT_EQ(fn_i_GetLogFieldKind(emLFFTIgnored), -1);

    CKField record;
    // GetTime reads a slot at its full 64-bit width, so this shows every slot starts at zero in
    // both halves, whatever its kind.
    for (int32_t type = 0; type < CKField::kSlotCount; ++type) EXPECT_EQ(record.mfn_i64_GetTime(type), 0);

    // Comparing the char pointers below compares addresses, not text: the record hands back this
    // very buffer and holds no copy. The buffer must therefore outlive each use of the text.
    char host[] = "192.0.2.1";
    record.mfn_v_SetText(emLFFTRemoteHost, host);
    record.mfn_v_SetInt(emLFFTSCBytes, -1);
    record.mfn_v_SetTime(emLFFTCLFTime, -5);
    EXPECT_EQ(record.mfn_psz_GetText(emLFFTRemoteHost), host);
    EXPECT_EQ(record.mfn_i_GetInt(emLFFTSCBytes), -1);
    // An int32 sits in the low half; the high half stays 0.
    EXPECT_EQ(record.mfn_i64_GetTime(emLFFTSCBytes), 0xFFFFFFFFLL);
    // The record time is read from the emLFFTCLFTime slot, so before mfn_v_Complete it is simply
    // the bracketed time, negative values included.
    EXPECT_EQ(record.mfn_i64_GetRecordTime(), -5);

    record.mfn_v_Clear();
    EXPECT_EQ(record.mfn_psz_GetText(emLFFTRemoteHost), nullptr);
    EXPECT_EQ(record.mfn_i_GetInt(emLFFTSCBytes), 0);
}

TEST(KFieldTest, CompleteBuildsRecordTimeBytesAndShift) {
    // Midnight and 10:00 of the same day differ, so each result tells which source the time came
    // from. With a time of day of 3723 seconds the first case expects 01:02:03.
    const int64_t day = CKTime(2011, 2, 3, 0, 0, 0).GetTime();
    const int64_t bracketed = CKTime(2011, 2, 3, 10, 0, 0).GetTime();
    struct Case {
        const char* what;
        int64_t date, bracketed;
        int32_t timeOfDay, total, sent, received;
        int64_t shift;
        int64_t wantTime;
        int32_t wantTotal;
    };
    // clang-format off
    const Case cases[] = {
        {"date plus time of day",   day, 0,         3723, 0,   10, 5,  0,    day + 3723,        15},
        {"date replaces bracketed", day, bracketed, 60,   0,   0,  0,  0,    day + 60,          0},
        {"no date keeps bracketed", 0,   bracketed, 60,   0,   0,  7,  0,    bracketed,         7},
        {"given total is kept",     0,   bracketed, 0,    100, 10, 5,  0,    bracketed,         100},
        {"shift is added last",     day, 0,         10,   0,   0,  0,  -3600, day + 10 - 3600,  0},
        {"no time at all",          0,   0,         0,    0,   0,  0,  0,    0,                 0},
        {"saturated sum",           0,   0,         0,    0,   2147483647, 2147483647, 0, 0, 2147483647},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKField record;
        // Zeros are stored too and stand for "not given": a zero date leaves the bracketed time in
        // place, and a zero total is worked out as sent plus received (10 + 5 = 15).
        record.mfn_v_SetTime(emLFFTDate, c.date);
        record.mfn_v_SetTime(emLFFTCLFTime, c.bracketed);
        record.mfn_v_SetInt(emLFFTTime, c.timeOfDay);
        record.mfn_v_SetInt(emLFFTBytes, c.total);
        record.mfn_v_SetInt(emLFFTSCBytes, c.sent);
        record.mfn_v_SetInt(emLFFTCSBytes, c.received);
        record.mfn_v_Complete(c.shift);
        EXPECT_EQ(record.mfn_i64_GetRecordTime(), c.wantTime);
        // In the last case the sum would be 4294967294, which wraps to -2 in an int32. It has to
        // stop at 2147483647 instead.
        EXPECT_EQ(record.mfn_i_GetInt(emLFFTBytes), c.wantTotal);
    }
}

TEST(LogFileItemTest, FileNameAndSortOrderIgnoreCaseAndFolders) {
    // For an item inside an archive the file name is the archive's own, not the member's. Both
    // slash styles end a folder.
    EXPECT_EQ(fn_x_Item("c:\\logs\\a.zip", "access.log").m_sFileName, "a.zip");
    EXPECT_EQ(fn_x_Item("/var/log/web/access.log", "").m_sFileName, "access.log");

    // The folders run against the names, so sorting by the whole path would give another order. A
    // case-sensitive sort would fail as well, since "B.log" would come before "a.log".
    kvector<CLogFileItem> items = {fn_x_Item("/z/B.log", ""), fn_x_Item("/y/c.log", ""), fn_x_Item("/x/a.log", ""),
                                   fn_x_Item("/q/a.zip", "b.log"), fn_x_Item("/q/a.zip", "A.log"),
                                   fn_x_Item("/b/A.LOG", "")};
    // A stable sort would leave /x/a.log ahead of /b/A.LOG if the two compared equal. The expected
    // order is the reverse, so the comparison itself must separate names that differ only in case.
    std::stable_sort(items.begin(), items.end(), fn_b_LogFileItemLess);
    const char* want[][2] = {{"/b/A.LOG", ""},     {"/x/a.log", ""}, {"/q/a.zip", "A.log"},
                             {"/q/a.zip", "b.log"}, {"/z/B.log", ""}, {"/y/c.log", ""}};
    ASSERT_EQ(items.size(), std::size(want));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].m_sPath, want[i][0]) << i;
        EXPECT_EQ(items[i].m_sMember, want[i][1]) << i;
    }
}

class ReadStateArchiveTest : public CStatArchiveTest {};

TEST_F(ReadStateArchiveTest, RoundTripKeepsEverythingButHighTimeBitsAndLongTexts) {
    // The mode is a static setting of CKArchive, not of one archive object, so each test sets it
    // before it reads or writes. When true, times take 4 bytes.
    CKArchive::mfn_v_Set32BitCount(true);
    CLogFileItem item = fn_x_Item("/logs/" + std::string(5000, 'p'), "");
    item.m_i64Size = -1;
    item.m_i64ModTime = 0x1'8000'0001LL;  // low half 0x80000001 reads back negative
    item.m_i64PrevModTime = 1300000000;
    item.m_sHeadDigest = "0123456789abcdef0123456789abcdef";
    // Above the 32-bit range on purpose: offsets stay 64 bits wide even when times are cut to 32.
    item.m_i64OffsetReached = 5'000'000'000LL;
    item.m_i64ResumeOffset = 4096;
    item.m_bReadToEnd = true;

    // One state with items, one with figures only and one left at its defaults, so an empty item
    // list makes the trip too.
    kvector<CLogFileReadState> states(3);
    states[0].m_items = {item, fn_x_Item("/logs/b.tar", "x/y.log")};
    states[1].m_i64FirstRowTime = 1300000000;
    states[1].m_i64RowsRead = 123456789012LL;

    kvector<CLogFileReadState> out;
    RoundTrip(states, out);
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(out[0].m_items.size(), 2u);
    const CLogFileItem& back = out[0].m_items[0];
    EXPECT_EQ(back.m_sPath, item.m_sPath.substr(0, 4095));
    EXPECT_EQ(back.m_sMember, "");
    EXPECT_EQ(back.m_i64Size, -1);
    // Only 0x80000001 is stored; widened with its sign it becomes -2147483647.
    EXPECT_EQ(back.m_i64ModTime, static_cast<int64_t>(static_cast<int32_t>(0x80000001u)));
    EXPECT_EQ(back.m_i64PrevModTime, 1300000000);
    EXPECT_EQ(back.m_sHeadDigest, item.m_sHeadDigest);
    EXPECT_EQ(back.m_i64OffsetReached, 5'000'000'000LL);
    EXPECT_EQ(back.m_i64ResumeOffset, 4096);
    EXPECT_TRUE(back.m_bReadToEnd);
    // The name is stored as a text of its own and cut at 4095 by itself. Derived from the cut path
    // it would have only 4095 - 6 = 4089 characters.
    EXPECT_EQ(back.m_sFileName, item.m_sFileName.substr(0, 4095));
    EXPECT_EQ(out[0].m_items[1].m_sMember, "x/y.log");
    EXPECT_EQ(out[0].m_items[1].m_sFileName, "b.tar");
    EXPECT_EQ(out[1].m_i64FirstRowTime, 1300000000);
    EXPECT_EQ(out[1].m_i64RowsRead, 123456789012LL);
    EXPECT_TRUE(out[2].m_items.empty());
}

TEST_F(ReadStateArchiveTest, StoredFormFieldOrderAndBothTimeWidths) {
    // One state of one item, the file name before the flag; the empty member
    // as the bare L = 0 of older writers.
    auto image = [](bool wideTimes) {
        CBytes bytes;
        bytes.i32(1);
        // Only the three times change width with the mode. The row count, sizes and offsets are
        // 64-bit and the counts 32-bit in both images.
        wideTimes ? bytes.i64(77) : bytes.i32(77);
        bytes.i64(9).i32(1);
        fn_x_Str(bytes, "/l/a.log").key("").i64(1234);
        wideTimes ? bytes.i64(1500000000).i64(1400000000) : bytes.i32(1500000000).i32(1400000000);
        fn_x_Str(bytes, "d41d8cd98f00b204e9800998ecf8427e").i64(100).i64(50);
        fn_x_Str(bytes, "a.log").byte(1);
        return bytes.str();
    };
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "64-bit times" : "32-bit times");
        // The reader's mode must match the image, as nothing in these bytes tells which width was
        // used.
        CKArchive::mfn_v_Set32BitCount(!wide);
        kvector<CLogFileReadState> states;
        EXPECT_EQ(ReadFrom(image(wide), [&](CKArchive& ar) { ar >> states; }), 0);
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].m_i64FirstRowTime, 77);
        EXPECT_EQ(states[0].m_i64RowsRead, 9);
        ASSERT_EQ(states[0].m_items.size(), 1u);
        const CLogFileItem& item = states[0].m_items[0];
        EXPECT_EQ(item.m_sPath, "/l/a.log");
        EXPECT_EQ(item.m_sMember, "");
        EXPECT_EQ(item.m_i64Size, 1234);
        EXPECT_EQ(item.m_i64ModTime, 1500000000);
        EXPECT_EQ(item.m_i64PrevModTime, 1400000000);
        EXPECT_EQ(item.m_i64OffsetReached, 100);
        EXPECT_EQ(item.m_i64ResumeOffset, 50);
        EXPECT_EQ(item.m_sFileName, "a.log");
        EXPECT_TRUE(item.m_bReadToEnd);
    }
    // What this system writes is the 32-bit image, byte for byte (an empty
    // std::string as L = 1 and a NUL).
    CKArchive::mfn_v_Set32BitCount(true);
    CLogFileReadState state;
    state.m_i64FirstRowTime = 77;
    state.m_i64RowsRead = 9;
    CLogFileItem item = fn_x_Item("/l/a.log", "");
    item.m_i64Size = 1234;
    item.m_i64ModTime = 1500000000;
    item.m_i64PrevModTime = 1400000000;
    item.m_sHeadDigest = "d41d8cd98f00b204e9800998ecf8427e";
    item.m_i64OffsetReached = 100;
    item.m_i64ResumeOffset = 50;
    item.m_bReadToEnd = true;
    state.m_items.push_back(item);
    std::string want = image(false);
    // The member starts at byte 33: state count 4, time 4, rows 8, item count 4, path length 4,
    // path with NUL 9. Its four zero bytes become the five the writer puts out. The explicit
    // length 5 is needed because the literal contains NULs.
    want.replace(4 + 4 + 8 + 4 + 4 + 9, 4, std::string("\x01\x00\x00\x00\x00", 5));
    EXPECT_EQ(Written([&](CKArchive& ar) { ar << kvector<CLogFileReadState>{state}; }), want);
}

TEST_F(ReadStateArchiveTest, DamagedCountsAreRefusedBeforeAnyAllocation) {
    CKArchive::mfn_v_Set32BitCount(true);
    kvector<CLogFileReadState> states;
    // The count claims 2147483647 states while only 16 bytes follow.
    EXPECT_THROW(ReadFrom(CBytes().i32(0x7FFFFFFF).i32(0).i64(0).i32(0), [&](CKArchive& ar) { ar >> states; }),
                 CKException);
    EXPECT_THROW(ReadFrom(CBytes().i32(1).i32(0).i64(0).i32(-2), [&](CKArchive& ar) { ar >> states; }),
                 CKException);
    // A plausible positive count, but no bytes are left for even one item.
    EXPECT_THROW(ReadFrom(CBytes().i32(1).i32(0).i64(0).i32(1000000), [&](CKArchive& ar) { ar >> states; }),
                 CKException);
    // Cut inside an item: "end of file".
    CBytes cut;
    // The headers take 20 bytes and the path's length 4, so cutting at 100 leaves 76 of the path's
    // 100 characters.
    fn_x_Str(cut.i32(1).i32(0).i64(0).i32(1), std::string(100, 'x'));
    EXPECT_THROW(ReadFrom(cut.str().substr(0, 100), [&](CKArchive& ar) { ar >> states; }), CKException);
}
