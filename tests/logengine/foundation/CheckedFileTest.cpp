// Copyright (c) Kurmo Rivex developers.
//
// Checked files: the writer's trailer and its replace-on-commit, the reader
// over both forms and over damaged files, injected faults at every write
// point, moving a file aside, and the folder lock.
#include "foundation/CheckedFile.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"

namespace {

// CRC-32 of the reflected polynomial (zlib's), bit by bit.
uint32_t fn_u32_Crc32(const std::string& bytes) {
    // The register starts with all bits set and is inverted on return, as zlib does. The sum is
    // worked out here on its own, so the test does not depend on the code it checks.
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // 0u - (crc & 1u) is a mask without a branch: a low bit of 1 gives 0xFFFFFFFF and the
        // polynomial is XORed in, a low bit of 0 gives 0 and the step is a plain shift.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lowest byte first, whatever the byte order of the machine: fn_s_LE(3, 4) gives 03 00 00 00.
std::string fn_s_LE(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// The test format: an int32 count, then that many strings.
void fn_v_StoreNames(CKArchive& ar, const std::vector<std::string>& names) {
    // The cast fixes the count at four bytes, which the parser reads back as an int32_t; a size_t
    // could have another width.
    ar << static_cast<int32_t>(names.size());
    for (const std::string& name : names) ar.WriteString(name);
}

// Writes and commits in one go. Without the commit the file at path would not be replaced.
void fn_v_WriteNames(const std::string& path, const std::vector<std::string>& names) {
    CCheckedFileWriter writer(path);
    CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
    fn_v_StoreNames(ar, names);
    writer.mfn_v_Commit(true);
}

void fn_v_ParseNames(CKArchive& ar, std::vector<std::string>& names) {
    int32_t count = 0;
    ar >> count;
    // Checked before the list is sized: a negative count would turn into a huge size_t, and a
    // damaged large one would ask for that much memory. The limit is inclusive because one test
    // stores exactly 1000 names.
    if (count < 0 || count > 1000) throw CKException("a count the file cannot hold");
    names.assign(static_cast<size_t>(count), std::string());
    for (std::string& name : names) ar.ReadString(name);
}

// Throws what fn_b_ReadCheckedFile throws; a missing file gives {"<none>"}.
std::vector<std::string> fn_v_ReadNames(const std::string& path) {
    std::vector<std::string> names;
    // Tells a missing file from a file that holds zero names, which gives an empty list.
    if (!fn_b_ReadCheckedFile(path, [&names](CKArchive& ar) { fn_v_ParseNames(ar, names); })) return {"<none>"};
    return names;
}

// A set, because directory iteration has no fixed order; only the last path component is kept, so
// results compare with plain file names.
std::set<std::string> fn_set_FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Filled by a free function, so it has to be global. It keeps its contents between tests; whoever
// compares it clears it first.
std::vector<std::string> g_problems;
void fn_v_CollectProblem(const char* message) { g_problems.emplace_back(message); }

// The fault the hook injects: at the nth call of operation op (0 = never).
EFileOp g_faultOp = EFileOp::eCreate;
int g_faultAt = 0;
int g_faultErrno = 0;
int g_faultCalls = 0;
int fn_i_InjectFault(EFileOp op, const char*) {
    // Calls of other operations are not counted, so g_faultCalls is the number of calls of the
    // chosen one alone.
    if (op != g_faultOp) return 0;
    // The count goes up even when no fault is set: it is at least 1 after the increment and so
    // never equals a g_faultAt of 0, which turns the hook into a plain counter. With g_faultAt 2
    // the first call returns 0 and goes on, the second returns the error, and a third would go on
    // again.
    return ++g_faultCalls == g_faultAt ? g_faultErrno : 0;
}

// The sink and the fault hook are set through free functions and outlast a test object, so
// TearDown resets both, also when an ASSERT ended the test early.
class CheckedFileTest : public ::testing::Test {
protected:
    void SetUp() override { fn_v_SetProblemSink(fn_v_CollectProblem); }
    void TearDown() override {
        fn_v_SetFileFaultHook(nullptr);
        fn_v_SetProblemSink(nullptr);
    }

    const std::vector<std::string> m_names = {"alpha beta gamma", "", "/index.html?q=1"};
    CTempDir m_dir;
    // Initialised from m_dir, so it must stay declared after it: members are built in declaration
    // order.
    const std::string m_path = m_dir.file("names.dat");
};

TEST_F(CheckedFileTest, WriterAppendsTheTrailerAndTheReaderReadsTheDataBack) {
    fn_v_WriteNames(m_path, m_names);
    const std::string file = fn_s_ReadWholeFile(m_path);
    // Stops the test before size() - 20 could wrap around on a short file. The count and the
    // characters of the three names alone take 4 + 16 + 15 bytes, and the trailer 20 more.
    ASSERT_GT(file.size(), 40u);
    // The trailer is 20 bytes: 8 of magic, 8 of length and 4 of checksum.
    const std::string data = file.substr(0, file.size() - 20);
    // Length and checksum both cover the data only, not the trailer itself.
    EXPECT_EQ(file.substr(data.size()), "KRVXSUM1" + fn_s_LE(data.size(), 8) + fn_s_LE(fn_u32_Crc32(data), 4));
    // The data starts at offset 0 with the count of three names; nothing is put in front of it.
    EXPECT_EQ(data.substr(0, 4), fn_s_LE(3, 4));
    EXPECT_EQ(fn_set_FolderEntries(m_dir.path()), std::set<std::string>{"names.dat"}) << "no temporary left";

    EXPECT_EQ(fn_v_ReadNames(m_path), m_names);
    CCheckedFileReader reader;
    ASSERT_TRUE(reader.mfn_b_Open(m_path));
    EXPECT_TRUE(reader.mfn_b_IsChecked());
    EXPECT_EQ(reader.mfn_i64_DataBytes(), static_cast<int64_t>(data.size()));
    // The check on a buffer returns the data length without the trailer, the same number the
    // reader reports.
    EXPECT_EQ(fn_i64_CheckTrailerInMemory(m_path, file.data(), static_cast<int64_t>(file.size())),
              static_cast<int64_t>(data.size()));

    EXPECT_EQ(fn_v_ReadNames(m_dir.file("missing.dat")), std::vector<std::string>{"<none>"});
    // A reader that already has a file open can be used again, and a missing file is reported by
    // false, not by an exception.
    EXPECT_FALSE(reader.mfn_b_Open(m_dir.file("missing.dat")));
}

// The writer works in a temporary beside the target. Leaving the scope without a commit must drop
// the temporary and leave the old file as it was.
TEST_F(CheckedFileTest, WriterReplacesOnlyOnCommit) {
    fn_v_WriteNames(m_path, {"old"});
    {
        CCheckedFileWriter writer(m_path);
        CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
        fn_v_StoreNames(ar, m_names);
        // Pushes the stream's buffered bytes out to the temporary, so the next check shows that
        // even data already written does not appear under the real name.
        std::fflush(writer.mfn_x_File().m_pStream);
        EXPECT_EQ(fn_v_ReadNames(m_path), std::vector<std::string>{"old"});
        EXPECT_EQ(fn_set_FolderEntries(m_dir.path()).size(), 2u) << "the temporary beside it";
    }
    EXPECT_EQ(fn_v_ReadNames(m_path), std::vector<std::string>{"old"});
    EXPECT_EQ(fn_set_FolderEntries(m_dir.path()), std::set<std::string>{"names.dat"});
}

// The older form is the data alone: read when it parses to its last byte.
TEST_F(CheckedFileTest, OlderFormIsReadWhenItParsesExactly) {
    fn_v_WriteNames(m_path, m_names);
    const std::string file = fn_s_ReadWholeFile(m_path);
    const std::string data = file.substr(0, file.size() - 20);
    fn_v_WriteWholeFile(m_path, data);
    EXPECT_EQ(fn_v_ReadNames(m_path), m_names);
    CCheckedFileReader reader;
    ASSERT_TRUE(reader.mfn_b_Open(m_path));
    EXPECT_FALSE(reader.mfn_b_IsChecked());
    EXPECT_EQ(reader.mfn_i64_DataBytes(), static_cast<int64_t>(data.size()));
    // -1 means there is no trailer, which is not an error by itself.
    EXPECT_EQ(fn_i64_CheckTrailerInMemory(m_path, data.data(), static_cast<int64_t>(data.size())), -1);

    // A count of zero and nothing else is a complete file of the older form, though its 4 bytes
    // are fewer than the 20 a trailer needs.
    const std::string shortFile = fn_s_LE(0, 4);  // shorter than a trailer
    fn_v_WriteWholeFile(m_path, shortFile);
    EXPECT_EQ(fn_v_ReadNames(m_path), std::vector<std::string>{});

    // One byte too many, one too few, and one too many on a file shorter than a trailer. With no
    // checksum, ending exactly on the last byte is the only test these files face.
    for (const std::string& bad : {data + "x", data.substr(0, data.size() - 1), shortFile + "x"}) {
        fn_v_WriteWholeFile(m_path, bad);
        EXPECT_THROW(fn_v_ReadNames(m_path), CKDamagedFileException) << bad.size() << " bytes";
    }
}

TEST_F(CheckedFileTest, ParseThatFailsOrStopsShortIsDamage) {
    fn_v_WriteNames(m_path, m_names);
    // The checksum is right and the callback throws nothing, but it reads 4 bytes and leaves the
    // names; the unread rest alone makes the file count as damaged.
    try {
        fn_b_ReadCheckedFile(m_path, [](CKArchive& ar) {
            int32_t count = 0;
            ar >> count;
        });
        ADD_FAILURE() << "the names were left unread";
    } catch (const CKDamagedFileException& e) {
        EXPECT_EQ(e.mfn_s_Path(), m_path);
    }
    try {
        // An exception from the callback is turned into the damage exception, with its message
        // kept as the reason.
        fn_b_ReadCheckedFile(m_path, [](CKArchive&) { throw CKException("unknown version 0x7"); });
        ADD_FAILURE() << "the parse failed";
    } catch (const CKDamagedFileException& e) {
        EXPECT_EQ(e.mfn_s_Path(), m_path);
        EXPECT_EQ(e.mfn_s_Reason(), "unknown version 0x7");
        EXPECT_EQ(std::string(e.what()), "damaged file " + m_path + ": unknown version 0x7");
    }
    // Reading on into the trailer is damage too.
    EXPECT_THROW(fn_b_ReadCheckedFile(m_path,
                                      [](CKArchive& ar) {
                                          // The names use up all the data, so the extra int32
                                          // would have to come from the trailer's first four
                                          // bytes; the read must end at the data's end instead.
                                          std::vector<std::string> names;
                                          fn_v_ParseNames(ar, names);
                                          int32_t more = 0;
                                          ar >> more;
                                      }),
                 CKDamagedFileException);
}

// How the in-memory check sees the damaged image: no trailer (the older
// form, left to the parse) or one that does not match.
enum class ETrailer { eNone, eMismatch };

struct CDamageCase {
    const char* name;
    std::function<std::string(const std::string& file)> damage;
    ETrailer trailer;
};

// Takes the bytes by value, so the caller's good image stays intact. A mask of 0x20 on the magic's
// first byte turns 'K' (0x4B) into 'k' (0x6B).
std::string fn_s_Flip(std::string bytes, size_t at, int mask) {
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
}

TEST_F(CheckedFileTest, EveryDamageKindIsDamageNamingThePath) {
    // clang-format off
    using F = const std::string&;
    // Without a recognisable trailer the parse has to find the damage. A zeroed file, for example,
    // parses as a count of 0 and then has bytes left over. A second trailer does have the magic in
    // the right place, but its length is 20 short of the bytes in front of it, so it is a
    // mismatch.
    const std::vector<CDamageCase> cases = {
        {"cut one byte short",     [](F f) { return f.substr(0, f.size() - 1); },           ETrailer::eNone},
        {"cut inside the trailer", [](F f) { return f.substr(0, f.size() - 11); },          ETrailer::eNone},
        {"cut into the data",      [](F f) { return f.substr(0, f.size() - 21); },          ETrailer::eNone},
        {"cut to half the data",   [](F f) { return f.substr(0, (f.size() - 20) / 2); },    ETrailer::eNone},
        {"cut to three bytes",     [](F f) { return f.substr(0, 3); },                      ETrailer::eNone},
        {"zeroed",                 [](F f) { return std::string(f.size(), '\0'); },         ETrailer::eNone},
        {"data byte flipped",      [](F f) { return fn_s_Flip(f, 9, 0x01); },               ETrailer::eMismatch},
        {"last data byte flipped", [](F f) { return fn_s_Flip(f, f.size() - 21, 0x80); },   ETrailer::eMismatch},
        {"magic byte flipped",     [](F f) { return fn_s_Flip(f, f.size() - 20, 0x20); },   ETrailer::eNone},
        {"length byte flipped",    [](F f) { return fn_s_Flip(f, f.size() - 12, 0x01); },   ETrailer::eMismatch},
        {"checksum byte flipped",  [](F f) { return fn_s_Flip(f, f.size() - 1, 0x80); },    ETrailer::eMismatch},
        {"junk appended",          [](F f) { return f + "junk"; },                          ETrailer::eNone},
        {"trailer appended again", [](F f) { return f + f.substr(f.size() - 20); },         ETrailer::eMismatch},
        {"empty",                  [](F) { return std::string(); },                         ETrailer::eNone},
    };
    // clang-format on
    // A small file is checked in memory, one past 1 MiB as it is read.
    const std::vector<std::string> large(300, std::string(4000, 'x'));
    // Runs each damage on both sizes: 300 names of 4000 characters are 1,200,000 bytes, past the
    // 1,048,576 of 1 MiB.
    for (const std::vector<std::string>* names : {&m_names, &large}) {
        fn_v_WriteNames(m_path, *names);
        const std::string good = fn_s_ReadWholeFile(m_path);
        // The undamaged file has to read back first, or an exception further down would prove
        // nothing about the damage.
        ASSERT_EQ(fn_v_ReadNames(m_path), *names);
        for (const CDamageCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (names == &large ? " (large)" : ""));
            // Made from the good image each time, so the damages do not add up from case to case.
            const std::string bad = c.damage(good);
            fn_v_WriteWholeFile(m_path, bad);
            try {
                fn_v_ReadNames(m_path);
                ADD_FAILURE() << "read as good";
            } catch (const CKDamagedFileException& e) {
                EXPECT_EQ(e.mfn_s_Path(), m_path);
                EXPECT_NE(std::string(e.what()).find(m_path), std::string::npos) << e.what();
            }
            // The check on a buffer looks at the trailer alone and does not parse, so files whose
            // damage only the parse can find give -1 here, while the read above threw for them
            // too.
            if (c.trailer == ETrailer::eNone)
                EXPECT_EQ(fn_i64_CheckTrailerInMemory(m_path, bad.data(), static_cast<int64_t>(bad.size())), -1);
            else
                EXPECT_THROW(fn_i64_CheckTrailerInMemory(m_path, bad.data(), static_cast<int64_t>(bad.size())),
                             CKDamagedFileException);
        }
    }
}

// A fault at each write point: the old file stays whole, the temporary
// goes, and the fatal text names the file and the system's reason.
struct CFaultCase {
    const char* name;
    EFileOp op;
    int at;          // the op's nth call fails
    int error;
    size_t bytes;    // written before the commit
};

// Which write fails depends on the size. 100 bytes stay in the buffer until the commit, so write 1
// is the data and write 2 the trailer. 300000 bytes fill several 64 KiB buffers, so write 2
// already happens while names are being stored.
TEST_F(CheckedFileTest, FaultAtEveryWritePointKeepsTheOldFile) {
    // clang-format off
    const CFaultCase cases[] = {
        {"create",                 EFileOp::eCreate, 1, ENOSPC, 100},
        {"write at the commit",    EFileOp::eWrite,  1, ENOSPC, 100},
        {"trailer write",          EFileOp::eWrite,  2, EIO,    100},
        {"write while writing",    EFileOp::eWrite,  2, ENOSPC, 300000},
        {"sync",                   EFileOp::eSync,   1, EIO,    100},
        {"rename",                 EFileOp::eRename, 1, EROFS,  100},
    };
    // clang-format on
    CEventLogCapture log;
    fn_v_WriteNames(m_path, {"old"});
    // Set only after the old file is in place, so writing that file is neither counted nor
    // disturbed.
    fn_v_SetFileFaultHook(fn_i_InjectFault);
    for (const CFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_faultOp = c.op;
        g_faultAt = c.at;
        g_faultErrno = c.error;
        g_faultCalls = 0;
        g_problems.clear();
        // The log grows over the cases. Its earlier length is where the search below starts, so a
        // similar message from a previous case cannot pass for this one.
        const std::string before = log.mfn_s_Text();
        std::string text;
        try {
            CCheckedFileWriter writer(m_path);
            CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
            const std::string piece(std::min<size_t>(c.bytes, 1000), 'a');
            // 100 bytes give 100 / 1000 + 1 = 1 name of 100 characters; 300000 give 301 names of
            // 1000.
            fn_v_StoreNames(ar, std::vector<std::string>(c.bytes / 1000 + 1, piece));
            writer.mfn_v_Commit(true);
            ADD_FAILURE() << "no fault";
        } catch (const CKFatalException& e) {
            text = e.what();
        }
        // The failed operation must not be tried again, neither by the commit nor while the writer
        // is being destroyed.
        EXPECT_EQ(g_faultCalls, c.at) << "not past the fault";
        EXPECT_NE(text.find(m_path + ": " + std::strerror(c.error)), std::string::npos) << text;
        EXPECT_NE(log.mfn_s_Text().find(text, before.size()), std::string::npos) << "logged";
        // The same text as in the exception, reported exactly once.
        EXPECT_EQ(g_problems, std::vector<std::string>{text});
        EXPECT_EQ(fn_set_FolderEntries(m_dir.path()), std::set<std::string>{"names.dat"});
        // Turns the fault off before the old file is read back; the hook itself stays installed.
        g_faultAt = 0;
        EXPECT_EQ(fn_v_ReadNames(m_path), std::vector<std::string>{"old"});
    }
    // Without a fault the same writes go through.
    g_faultAt = 0;
    fn_v_WriteNames(m_path, m_names);
    EXPECT_EQ(fn_v_ReadNames(m_path), m_names);
}

TEST_F(CheckedFileTest, WriterHandsItsDataOverInWholeBuffers) {
    // Writes of a few hundred bytes each reach the file in 64 KiB pieces,
    // not in the C library's default buffers of a few KiB.
    g_faultOp = EFileOp::eWrite;
    // No call fails; the hook is used only to count the writes.
    g_faultAt = 0;
    g_faultCalls = 0;
    fn_v_SetFileFaultHook(fn_i_InjectFault);
    const std::vector<std::string> names(1000, std::string(500, 'n'));
    fn_v_WriteNames(m_path, names);
    const uintmax_t size = std::filesystem::file_size(m_path);
    ASSERT_GT(size, 400000u);
    // 1000 names of 500 characters make a little over 500,000 bytes, so size / 65536 is 7 and at
    // most 9 writes are allowed. The 2 extra are for the last, partly filled buffer and for the
    // trailer. Buffers of 4 KiB would need more than 120.
    EXPECT_LE(g_faultCalls, static_cast<int>(size / 65536) + 2);
    EXPECT_EQ(fn_v_ReadNames(m_path), names);
}

TEST_F(CheckedFileTest, PlainOperationsNameThePathOnFaults) {
    fn_v_WriteWholeFile(m_path, "x");
    fn_v_SetFileFaultHook(fn_i_InjectFault);
    g_faultErrno = ENOSPC;
    const struct {
        EFileOp op;
        std::function<void()> run;
    } cases[] = {
        {EFileOp::eRename, [&] { fn_v_RenameFile(m_path, m_dir.file("other.dat")); }},
        {EFileOp::eSync, [&] { fn_v_SyncFile(m_path); }},
        {EFileOp::eSync, [&] { fn_v_SyncFolder(m_dir.path()); }},
        {EFileOp::eRemove, [&] { fn_v_RemoveFile(m_path); }},
    };
    // The cases share one file. That works because an injected fault has to stop the operation
    // before it has any effect, so each case finds the file as the previous one left it.
    for (const auto& c : cases) {
        g_faultOp = c.op;
        g_faultAt = 1;
        g_faultCalls = 0;
        try {
            c.run();
            ADD_FAILURE() << "no fault";
        } catch (const CKFatalException& e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        // Holds after the rename and the remove as well: the file is still under its old name with
        // its content.
        EXPECT_EQ(fn_s_ReadWholeFile(m_path), "x");
    }
    g_faultAt = 0;
    fn_v_RemoveFile(m_path);
    fn_v_RemoveFile(m_path);  // a missing file is no error
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(CheckedFileTest, MoveAsideKeepsEveryEarlierDamagedCopy) {
    fn_v_WriteWholeFile(m_path, "first");
    // The first copy gets ".damaged"; once that name is taken a number is added, so an earlier
    // copy is not overwritten.
    EXPECT_EQ(fn_s_MoveAside(m_path), m_path + ".damaged");
    fn_v_WriteWholeFile(m_path, "second");
    EXPECT_EQ(fn_s_MoveAside(m_path), m_path + ".damaged1");
    EXPECT_EQ(fn_s_ReadWholeFile(m_path + ".damaged"), "first");
    EXPECT_EQ(fn_s_ReadWholeFile(m_path + ".damaged1"), "second");
    EXPECT_FALSE(std::filesystem::exists(m_path));
    // With no file at the path the result is an empty string and not an exception.
    EXPECT_EQ(fn_s_MoveAside(m_path), "") << "nothing to move";
}

// flock belongs to the open file: a second lock of the same process is
// refused like another process's.
TEST_F(CheckedFileTest, LockExcludesASecondLockOfTheSameProcess) {
    const std::string path = m_dir.file("db.lock");
    EXPECT_TRUE(fn_b_IsLockFree(path)) << "a missing file is free";
    CFileLock first;
    // With a wait of 0 the call gives its answer without waiting for a holder.
    ASSERT_EQ(first.mfn_e_Lock(path, 0, nullptr), CFileLock::eLocked);
    EXPECT_TRUE(first.mfn_b_IsLocked());
    EXPECT_FALSE(fn_b_IsLockFree(path));

    CFileLock second;
    EXPECT_EQ(second.mfn_e_Lock(path, 0, nullptr), CFileLock::eBusy);
    EXPECT_FALSE(second.mfn_b_IsLocked());
    int asked = 0;
    const auto started = std::chrono::steady_clock::now();
    // The callback is asked during the wait and returns true on its second call, which ends the
    // wait with eBusy long before the time limit.
    EXPECT_EQ(second.mfn_e_Lock(path, 30, [&asked] { return ++asked == 2; }), CFileLock::eBusy);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the stop ends the wait";
    // Checks that testing for a free lock, and the two refused attempts, did not release the lock
    // that first holds.
    EXPECT_FALSE(fn_b_IsLockFree(path)) << "the free test keeps no lock and breaks none";

    first.mfn_v_Unlock();
    EXPECT_TRUE(fn_b_IsLockFree(path));
    // The roles change here: second holds the lock from now on, and both objects are used again
    // after a refusal or an unlock.
    ASSERT_EQ(second.mfn_e_Lock(path, 0, nullptr), CFileLock::eLocked);
    EXPECT_EQ(first.mfn_e_Lock(path, 0, nullptr), CFileLock::eBusy);

    // A waiting lock gets the file once its holder lets go.
    std::atomic<bool> waiting{false};
    // Waits for the flag and then another 300 ms, so the main thread is very likely already
    // waiting when the lock is released. If the release came earlier, the lock would still be
    // granted and the test would pass.
    std::thread holder([&] {
        while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        second.mfn_v_Unlock();
    });
    waiting = true;
    // An EXPECT and not an ASSERT: returning here would destroy a thread that was not joined,
    // which ends the program.
    EXPECT_EQ(first.mfn_e_Lock(path, 10, nullptr), CFileLock::eLocked);
    holder.join();

    CFileLock nowhere;
    // A lock file that cannot be opened is eFailed, not eBusy, and the system's error number is
    // kept for the caller.
    EXPECT_EQ(nowhere.mfn_e_Lock(m_dir.file("no/such/folder/db.lock"), 0, nullptr), CFileLock::eFailed);
    EXPECT_EQ(nowhere.mfn_i_Error(), ENOENT);
}

}  // namespace
