// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "analysis/CFFile.h"
#include "analysis/CompressedFile.h"
#include "analysis/GZipFile.h"
#include "analysis/TarFile.h"
#include "analysis/ZipFile.h"

namespace {

using namespace logtest;

// Packs logs into tar, gzip, bzip2 and zip archives, built byte by byte where the headers matter,
// and checks that reading them gives what the plain log gives. Some tests drive a handler directly
// through its integer handles, others go through the manager, and the widest ones run the whole
// log reader and compare records, listed items and damage reports. Expected records come from the
// same reader on an unpacked copy, so a change in parsing alone does not upset the comparison.
// Cut, altered and oversized archives then show where reading stops and how that is reported.
const std::string kCombinedLog = kLogDir + "combined.log";

// One member to pack. The tar writer uses all three fields, with type '5' for a folder and '2' for
// a symbolic link; the zip writer ignores the type, and a folder is known there by the slash
// ending its name.
struct SEntry {
    std::string name;
    std::string data;
    char type = '0';  // tar type flag
};

// One tar header block (ustar) with its checksum.
std::string fn_s_TarHeader(const std::string& name, int64_t size, char type, const char* sizeField = nullptr) {
    // Starting from zeros gives the text fields their closing NUL and leaves the unused ones
    // empty.
    std::string block(512, '\0');
    // The name field holds 100 bytes, so a longer name is cut here and needs a long-name or pax
    // header in front.
    std::memcpy(block.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(block.data() + 100, 8, "%07o", 0644);
    std::snprintf(block.data() + 108, 8, "%07o", 0);
    std::snprintf(block.data() + 116, 8, "%07o", 0);
    // The raw field is copied as 12 bytes, embedded NULs included, so the caller must supply that
    // many.
    if (sizeField != nullptr)
        std::memcpy(block.data() + 124, sizeField, 12);
    else
        std::snprintf(block.data() + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    // Eleven octal digits are enough for this time, which the listing test expects back.
    std::snprintf(block.data() + 136, 12, "%011o", 1790000000);
    block[156] = type;
    std::memcpy(block.data() + 257, "ustar", 6);  // with its NUL
    std::memcpy(block.data() + 263, "00", 2);
    // The checksum is taken with its own field counted as blanks, and after all the other fields
    // are set; a field written later would make it wrong.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    // Six digits and a NUL take seven bytes, and the eighth stays a blank. The largest possible
    // sum, 512 * 255 = 130560, is 377000 in octal, so it fits.
    std::snprintf(block.data() + 148, 8, "%06o", sum);
    return block;
}

std::string fn_s_Padded(std::string data) {
    // Rounds up to whole blocks: 1000 bytes give (1000 + 511) / 512 = 2 blocks, or 1024 bytes,
    // while empty data stays empty.
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

// A tar stream of the entries, ended by two zero blocks unless open.
std::string fn_s_Tar(const std::vector<SEntry>& entries, bool open = false) {
    std::string tar;
    for (const SEntry& e : entries)
        tar += fn_s_TarHeader(e.name, static_cast<int64_t>(e.data.size()), e.type) + fn_s_Padded(e.data);
    // Without the end blocks, streams can be joined, with special headers put between them.
    if (!open) tar += std::string(1024, '\0');
    return tar;
}

// A zip archive of the entries (deflated, or stored when level is 0);
// zip64 forces zip64 headers on every entry.
void fn_v_WriteZip(const std::string& path, const std::vector<SEntry>& entries, bool zip64 = false, int level = 6) {
    // The create mode starts a new archive, where an append mode would add to an existing one.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << path;
    for (const SEntry& e : entries) {
        zip_fileinfo info{};
        // Seconds, minutes, hours, day, month from 0, year: 10:30:00 on 14 December 2026.
        info.tmz_date = {0, 30, 10, 14, 11, 2026};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        level == 0 ? 0 : Z_DEFLATED, level, zip64 ? 1 : 0),
                  ZIP_OK);
        // An empty entry is still opened and closed, so it is listed with size 0.
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the central directory, without which the archive cannot be opened. A failed
    // assertion in here leaves this function, not the calling test.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string fn_s_ReadMember(CCFFile& file) {
    std::string all;
    // Not a multiple of 512, so the reads straddle the blocks of a tar archive.
    char buffer[4093];
    // Both the end (0) and an error (-1) stop the loop; an error shows as a member that is too
    // short.
    int32_t n;
    while ((n = file.mfn_n_Read(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
}

// What one run of the log reader gave: the records in reading order, the damage reports and the
// files it listed.
struct SRead {
    std::vector<Snapshot> records;
    kvector<CLogInputReport> reports;
    kvector<CLogFileItem> items;
};

SRead fn_x_ReadThroughReader(const std::string& path) {
    auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({path}));
    SRead out;
    // The items are known before any record is read, but damage is found during reading, so the
    // reports are fetched last.
    out.items = reader->mfn_x_GetItems();
    out.records = fn_v_ReadAll(*reader);
    reader->mfn_v_GetInputReports(out.reports);
    return out;
}

class ArchiveFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_manager.mfn_v_BuildHandlerList(); }

    CTempDir m_dir;
    CCompressedFileManager m_manager;
};

}  // namespace

// The same three entries go through seven wrappings. The empty log must be listed although it adds
// no record, and the folder must not be listed at all.
TEST_F(ArchiveFileTest, ArchivedLogsGiveTheRecordsOfThePlainLog) {
    const std::string plain = fn_s_ReadWholeFile(kCombinedLog);
    const std::vector<Snapshot> expected = fn_x_ReadThroughReader(kCombinedLog).records;
    // Guards the comparisons below: two empty lists would be equal as well.
    ASSERT_EQ(expected.size(), 5u);
    const std::vector<SEntry> entries = {{"logs/", "", '5'}, {"logs/combined.log", plain}, {"logs/empty.log", ""}};
    const std::string tar = fn_s_Tar(entries);
    fn_v_WriteWholeFile(m_dir.file("a.tar"), tar);
    fn_v_WriteWholeFile(m_dir.file("a.tar.gz"), fn_s_Gzip(tar));
    fn_v_WriteWholeFile(m_dir.file("a.tgz"), fn_s_Gzip(tar));
    fn_v_WriteWholeFile(m_dir.file("a.tar.bz2"), fn_s_Bzip2(tar));
    fn_v_WriteWholeFile(m_dir.file("a.tbz2"), fn_s_Bzip2(tar));
    fn_v_WriteZip(m_dir.file("a.zip"), entries);
    fn_v_WriteZip(m_dir.file("a64.zip"), entries, true);
    // The zip64 fixture carries zip64 extra fields (header id 1) in its
    // local headers.
    const std::string zip64 = fn_s_ReadWholeFile(m_dir.file("a64.zip"));
    const size_t extraAt = 30 + 5;  // the first entry's local header and its name "logs/"
    ASSERT_GT(zip64.size(), extraAt + 2);
    // The header id is stored low byte first, so id 1 reads as 01 00.
    EXPECT_EQ(zip64.substr(extraAt, 2), std::string("\x01\x00", 2));

    for (const char* name : {"a.tar", "a.tar.gz", "a.tgz", "a.tar.bz2", "a.tbz2", "a.zip", "a64.zip"}) {
        SCOPED_TRACE(name);
        const SRead read = fn_x_ReadThroughReader(m_dir.file(name));
        ASSERT_EQ(read.items.size(), 2u);  // the folder is not listed
        EXPECT_EQ(read.items[0].m_sMember, "logs/combined.log");
        EXPECT_EQ(read.items[0].m_i64Size, static_cast<int64_t>(plain.size()));
        EXPECT_EQ(read.items[1].m_sMember, "logs/empty.log");
        EXPECT_EQ(read.records, expected);
        for (const CLogInputReport& report : read.reports) EXPECT_EQ(report.damage, "");
    }
}

// The content decides, not the name: x.tar.gz and z.tar.bz2 hold a plain log, so the tar handler
// must leave them to the gzip and bzip2 handlers, while y.tar.gz holds a real tar archive.
TEST_F(ArchiveFileTest, TarHandlerClaimsOnlyTarArchives) {
    const std::string plain = fn_s_ReadWholeFile(kCombinedLog);
    fn_v_WriteWholeFile(m_dir.file("x.tar.gz"), fn_s_Gzip(plain));
    fn_v_WriteWholeFile(m_dir.file("y.tar.gz"), fn_s_Gzip(fn_s_Tar({{"y.log", plain}})));
    fn_v_WriteWholeFile(m_dir.file("z.tar.bz2"), fn_s_Bzip2(plain));

    CCompressedFile* handler = m_manager.mfn_p_GetHandler(m_dir.file("x.tar.gz").c_str());
    // The cast gives null for a handler of another class, so this tests which handler was chosen.
    ASSERT_NE(dynamic_cast<CGZipFile*>(handler), nullptr);
    std::string name;
    EXPECT_TRUE(handler->mfn_b_GetFileName(0, name));
    // The single member of a gzip file is named after the file, less its last extension.
    EXPECT_EQ(name, "x.tar");
    EXPECT_NE(dynamic_cast<CTarFile*>(m_manager.mfn_p_GetHandler(m_dir.file("y.tar.gz").c_str())), nullptr);
    EXPECT_NE(dynamic_cast<CBZ2File*>(m_manager.mfn_p_GetHandler(m_dir.file("z.tar.bz2").c_str())), nullptr);

    const SRead read = fn_x_ReadThroughReader(m_dir.file("x.tar.gz"));
    ASSERT_EQ(read.items.size(), 1u);
    EXPECT_EQ(read.items[0].m_sMember, "x.tar");
    EXPECT_EQ(read.records, fn_x_ReadThroughReader(kCombinedLog).records);
}

TEST_F(ArchiveFileTest, TarListsFilesAndReadsMembersInAnyOrder) {
    // Cut to exactly 1000 bytes, so the second block is partly padding that must not be delivered.
    const std::string a = fn_s_BigLog(1000).substr(0, 1000);  // two data blocks
    const std::string b = "second member\n";
    const std::string longName = "logs/" + std::string(120, 'n') + ".log";
    // Handles count the entries from 0: the folder is 0, A.log 1 and the link 2. The long-name and
    // pax headers added below take no handle, so the long name becomes 3, the pax file 4 and
    // logs/sub/ 5.
    std::string tar = fn_s_Tar({{"logs/", "", '5'}, {"logs/A.log", a}, {"logs/link.log", "", '2'}}, true);
    tar +=
        fn_s_TarHeader("././@LongLink", static_cast<int64_t>(longName.size() + 1), 'L') + fn_s_Padded(longName + '\0');
    // The name in this header gives way to the long name just before it.
    tar += fn_s_Tar({{"cut-name", b}}, true);
    // A pax record starts with its own length, counting the digits, the blank and the line end: 3
    // + 5 + 21 + 1 = 30.
    const std::string pax = "30 path=logs/sub/pax-name.log\n";
    tar += fn_s_TarHeader("PaxHeader", static_cast<int64_t>(pax.size()), 'x') + fn_s_Padded(pax);
    // The pax path applies to the next entry alone, so "short" is renamed and the folder after it
    // keeps its name. This last part closes the stream with the end blocks.
    tar += fn_s_Tar({{"short", "pax\n"}, {"logs/sub/", "", '5'}});
    const std::string path = m_dir.file("t.tgz");
    fn_v_WriteWholeFile(path, fn_s_Gzip(tar));

    CTarFile tarFile;
    tarFile.mfn_b_Init();
    ASSERT_TRUE(tarFile.mfn_b_OpenCompressedFile(path.c_str()));
    EXPECT_FALSE(tarFile.mfn_b_IsBzip2());
    std::vector<std::string> files;
    // First and next pass over folders and links, so handles 1, 3 and 4 come up here.
    for (int h = tarFile.mfn_h_GetFirstFileHandle(); h != -1; h = tarFile.mfn_h_GetNextFile(h)) {
        sCompressedFileInfo info;
        ASSERT_TRUE(tarFile.mfn_b_GetFileInfo(h, info));
        files.push_back(info.name + ":" + std::to_string(info.size));
        EXPECT_EQ(info.time, 1790000000);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"logs/A.log:1000", longName + ":14", "logs/sub/pax-name.log:4"}));
    EXPECT_EQ(tarFile.mfn_h_GetFirstFileHandle(), 1);
    uint32_t attributes = 0;
    ASSERT_TRUE(tarFile.mfn_b_GetFileAtrri(0, attributes));
    EXPECT_EQ(attributes, CCompressedFile::kFolderAttribute);
    std::string name;
    ASSERT_TRUE(tarFile.mfn_b_GetFileName(0, name));
    // The slash that ends a folder's name is dropped.
    EXPECT_EQ(name, "logs");
    bool has = false;
    EXPECT_TRUE(tarFile.mfn_b_IsHaveSubFolder("logs", has));
    EXPECT_TRUE(has);
    // This search finds the folder's own entry, while the one below lists what lies directly in
    // it.
    EXPECT_EQ(tarFile.mfn_h_FirstFindDirFile("logs", false), 0);
    std::vector<int> children;
    // A start of -1 means from the beginning. Handle 4 is not among the children, because it lies
    // one level further down, in logs/sub.
    for (int h = tarFile.mfn_h_NextFindDirFile(-1, "logs", false); h != -1;
         h = tarFile.mfn_h_NextFindDirFile(h, "logs", false))
        children.push_back(h);
    EXPECT_EQ(children, (std::vector<int>{1, 2, 3, 5}));  // A.log, link, the long name, sub/

    // A later member first, then an earlier one (the stream goes back).
    char buffer[2048];
    const int second = tarFile.mfn_h_Open(longName.c_str());
    ASSERT_EQ(second, 3);
    ASSERT_EQ(tarFile.mfn_i_Read(second, buffer, sizeof buffer), 14);
    EXPECT_EQ(std::string(buffer, 14), b);
    // 0 means the end of the member; a handle that is not open gives -1.
    EXPECT_EQ(tarFile.mfn_i_Read(second, buffer, sizeof buffer), 0);
    const int first = tarFile.mfn_h_Open("LOGS/a.LOG");  // any case
    ASSERT_EQ(first, 1);
    EXPECT_EQ(tarFile.mfn_h_Open("logs/a.log"), -1);  // already open
    // The first read crosses a block border at byte 512, and the second asks for 600 bytes but
    // gets the 400 that are left.
    ASSERT_EQ(tarFile.mfn_i_Read(first, buffer, 600), 600);
    ASSERT_EQ(tarFile.mfn_i_Read(first, buffer + 600, 600), 400);  // the rest
    EXPECT_EQ(std::string(buffer, 1000), a);
    EXPECT_EQ(tarFile.mfn_i64_Tell(first), 1000);
    ASSERT_TRUE(tarFile.mfn_b_Close(first));
    EXPECT_EQ(tarFile.mfn_i_Read(first, buffer, 10), -1);  // not open
    // A member opened again starts from its first byte, not from where it was closed.
    ASSERT_TRUE(tarFile.mfn_b_OpenByHandle(first));
    ASSERT_EQ(tarFile.mfn_i_Read(first, buffer, 10), 10);
    EXPECT_EQ(std::string(buffer, 10), a.substr(0, 10));
    EXPECT_FALSE(tarFile.mfn_b_OpenByHandle(0));  // a folder
    EXPECT_EQ(tarFile.mfn_h_Open("logs/missing.log"), -1);
}

TEST_F(ArchiveFileTest, TarHeaderFieldsAndLimits) {
    CTarFile tarFile;
    tarFile.mfn_b_Init();
    CEventLogCapture log;
    struct Case {
        const char* label;
        // Raw bytes of the size field. Octal 12 is 10, and 3 followed by ten zeros is 3 * 8^10 =
        // 3221225472. A first byte of 0x80 marks a binary number, high byte first: 2 * 256^4 =
        // 8589934592.
        const char* sizeField;  // 12 bytes
        bool opens;
        int64_t size;
    };
    // clang-format off
    const Case cases[] = {
        {"octal with a blank",         "00000000012 ",                       true,  10},
        {"starts with a NUL",          "\0" "0000000012 ",                   true,  0},
        {"not octal",                  "0000000009x ",                       false, 0},
        {"3 GiB, cut short",           "30000000000 ",                       true,  3221225472},
        {"base-256, 8 GiB, cut short", "\x80\0\0\0\0\0\0\x02\0\0\0\0",       true,  8589934592},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = m_dir.file("h.tar");
        // The file holds ten data bytes whatever the size field claims, so the huge sizes point
        // far past its end; opening must still succeed and report the claimed size.
        fn_v_WriteWholeFile(path, fn_s_TarHeader("h.log", 0, '0', c.sizeField) + fn_s_Padded(std::string(10, 'x')) +
                                      std::string(1024, '\0'));
        // With a size of 0 the block of x bytes stands where the next header belongs. It is no
        // valid header, yet the archive opens with the member found before it.
        ASSERT_EQ(tarFile.mfn_b_OpenCompressedFile(path.c_str()), c.opens);
        if (c.opens) {
            EXPECT_EQ(tarFile.mfn_i64_GetUnCompressedLength(0), c.size);
        }
        // The rows share one path, so the archive is closed before the file is rewritten.
        tarFile.mfn_v_CloseCompressedFile();
    }
    // A header with a wrong checksum is no tar header.
    std::string bad = fn_s_Tar({{"h.log", "x\n"}});
    // The change comes after the checksum was written: 'H' is 32 less than 'h', so the sum no
    // longer agrees.
    bad[0] = 'H';
    fn_v_WriteWholeFile(m_dir.file("bad.tar"), bad);
    EXPECT_FALSE(tarFile.mfn_b_OpenCompressedFile(m_dir.file("bad.tar").c_str()));
    // An empty archive opens with no members.
    fn_v_WriteWholeFile(m_dir.file("empty.tar"), std::string(10240, '\0'));
    // Twenty zero blocks: the end mark comes at once, which is a valid archive and not an error.
    ASSERT_TRUE(tarFile.mfn_b_OpenCompressedFile(m_dir.file("empty.tar").c_str()));
    EXPECT_EQ(tarFile.mfn_h_GetFirstFileHandle(), -1);
}

TEST_F(ArchiveFileTest, ZipListsFilesAndOpensOneMemberAtATime) {
    const std::string path = m_dir.file("z.zip");
    fn_v_WriteZip(path, {{"logs/", ""}, {"logs/A.log", "first\n"}, {"logs/b.log", "second\n"}});
    fn_v_WriteZip(m_dir.file("other.zip"), {{"other.log", "other\n"}});
    CKZip64File zip;
    zip.mfn_b_Init();
    CEventLogCapture log;
    // Before an archive is open, a query fails with -1 and a log line.
    EXPECT_EQ(zip.mfn_i64_GetUnCompressedLength(0), -1);
    EXPECT_EQ(log.mfn_i_Count("zip file has not been opened."), 1u);
    ASSERT_TRUE(zip.mfn_b_OpenCompressedFile(path.c_str()));
    // Handle 0 is the folder, so the files start at 1.
    EXPECT_EQ(zip.mfn_h_GetFirstFileHandle(), 1);
    EXPECT_EQ(zip.mfn_h_GetNextFile(1), 2);
    EXPECT_EQ(zip.mfn_h_GetNextFile(2), -1);
    sCompressedFileInfo info;
    ASSERT_TRUE(zip.mfn_b_GetFileInfo(1, info));
    EXPECT_EQ(info.name, "logs/A.log");
    EXPECT_EQ(info.size, 6);
    std::tm local{};  // the entry's DOS time is local time
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_hour = 10;
    local.tm_min = 30;
    // A negative value lets mktime find out whether daylight saving applies at that date.
    local.tm_isdst = -1;
    EXPECT_EQ(info.time, static_cast<int64_t>(std::mktime(&local)));

    char buffer[64];
    ASSERT_EQ(zip.mfn_h_Open("LOGS/a.log"), 1);
    // Handle 2 exists but is not the open member, so the read is refused instead of delivering
    // bytes of member 1.
    EXPECT_EQ(zip.mfn_i_Read(2, buffer, sizeof buffer), -1);
    EXPECT_EQ(log.mfn_i_Count("read zip file is not current opened one"), 1u);
    // Leaves member 1 half read, so the switch happens in the middle of a member.
    ASSERT_EQ(zip.mfn_i_Read(1, buffer, 3), 3);
    // Opening another member closes the first.
    ASSERT_TRUE(zip.mfn_b_OpenByHandle(2));
    EXPECT_FALSE(zip.mfn_b_IsOpened(1));
    EXPECT_EQ(zip.mfn_i64_GetUnCompressedLength(2), 7);
    ASSERT_EQ(zip.mfn_i_Read(2, buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer, 7), "second\n");
    EXPECT_EQ(zip.mfn_i_Read(2, buffer, sizeof buffer), 0);
    EXPECT_EQ(zip.mfn_i64_Tell(2), 7);
    EXPECT_FALSE(zip.mfn_b_OpenByHandle(0));  // a folder

    // Another path opens that archive.
    ASSERT_TRUE(zip.mfn_b_OpenCompressedFile(m_dir.file("other.zip").c_str()));
    EXPECT_EQ(zip.mfn_h_Open("other.log"), 0);
    // The members of the archive opened before are gone, though it was not closed by hand.
    EXPECT_EQ(zip.mfn_h_Open("logs/b.log"), -1);
}

// Member seeks read forward (the reader's resume), never backwards.
TEST_F(ArchiveFileTest, MemberSeeksReadForwardOnly) {
    const std::string plain = fn_s_BigLog(5 * 1048576 + 321);
    const std::string small = "before\n";
    const std::vector<SEntry> entries = {{"small.log", small}, {"big.log", plain}};
    fn_v_WriteWholeFile(m_dir.file("s.tar.bz2"), fn_s_Bzip2(fn_s_Tar(entries)));
    fn_v_WriteWholeFile(m_dir.file("s.tar"), fn_s_Tar(entries));
    fn_v_WriteZip(m_dir.file("s.zip"), entries);
    // The start of a line a little beyond 4 MiB, as a reader that resumes a log would ask for it.
    const int64_t resume = static_cast<int64_t>(plain.find('\n', 4 * 1048576 + 99) + 1);
    for (const char* name : {"s.tar", "s.tar.bz2", "s.zip"}) {
        SCOPED_TRACE(name);
        CCFFile file;
        // The big member comes second, so the stream has to pass the small one first.
        ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), "big.log"));
        EXPECT_EQ(file.mfn_i64_GetLength(), static_cast<int64_t>(plain.size()));
        char buffer[100];
        ASSERT_EQ(file.mfn_n_Read(buffer, sizeof buffer), 100);
        // The skipped bytes lie ahead of position 100, so they can be read and dropped.
        ASSERT_TRUE(file.mfn_b_Seek(resume, SEEK_SET));
        EXPECT_EQ(file.mfn_i64_GetPosition(), resume);
        ASSERT_EQ(file.mfn_n_Read(buffer, sizeof buffer), 100);
        EXPECT_EQ(std::string(buffer, 100), plain.substr(static_cast<size_t>(resume), 100));
        // The last read moved the position to resume + 100, so the same target now lies behind.
        EXPECT_FALSE(file.mfn_b_Seek(resume, SEEK_SET));  // backwards
        EXPECT_FALSE(file.mfn_b_Seek(static_cast<int64_t>(plain.size()) + 1, SEEK_SET));
        file.mfn_v_Close();
        // The member before it is still read from its start.
        ASSERT_TRUE(m_manager.mfn_b_OpenCFFile(file, m_dir.file(name).c_str(), "small.log"));
        EXPECT_EQ(fn_s_ReadMember(file), small);
    }
}

// A cut or damaged archive: the lines before the damage are read, the rest
// of the file is reported as damaged.
TEST_F(ArchiveFileTest, DamagedArchivesAreReadUpToTheDamageAndReported) {
    const std::string log = fn_s_BigLog(300000);
    // Whole lines up to the first line end at or after byte 100000.
    const std::string head = log.substr(0, log.find('\n', 100000) + 1);
    const std::vector<Snapshot> all = [&] {
        fn_v_WriteWholeFile(m_dir.file("plain.log"), log);
        return fn_x_ReadThroughReader(m_dir.file("plain.log")).records;
    }();
    const std::string tar = fn_s_Tar({{"a.log", log}});
    const std::string tarTwo = fn_s_Tar({{"a.log", log}, {"b.log", log}});
    // The zip's compressed data damaged a third of the way in: inflating
    // ends early there.
    fn_v_WriteZip(m_dir.file("d.zip"), {{"a.log", log}});
    std::string zip = fn_s_ReadWholeFile(m_dir.file("d.zip"));
    // The first central directory header follows the entry's data, so this offset bounds the bytes
    // that may be damaged.
    const size_t dataEnd = zip.find("PK\x01\x02");
    for (size_t i = dataEnd / 3; i < dataEnd / 3 + 64; ++i) zip[i] = '\xff';
    // A stored entry whose bytes changed: every line is there, the CRC fails.
    fn_v_WriteZip(m_dir.file("s.zip"), {{"a.log", log}}, false, 0);
    std::string stored = fn_s_ReadWholeFile(m_dir.file("s.zip"));
    // Turns one GET into PET. The length stays the same and the line still gives a record, so the
    // checksum is what reveals the change.
    stored[stored.find("GET /page7.html")] = 'P';
    struct Case {
        const char* name;
        std::string bytes;
        size_t minRecords, maxRecords;  // of all
        const char* damage;  // how the damage text starts
        const char* member = "a.log";
    };
    // The number of records in the undamaged head. The cut tar has ten more bytes, the beginning
    // of a line that is never finished and must not count.
    const size_t cutLines = fn_x_ReadThroughReader([&] {
                                fn_v_WriteWholeFile(m_dir.file("head.log"), head);
                                return m_dir.file("head.log");
                            }())
                                .records.size();
    // In cut-in-header.tar the first archive loses its 1024 bytes of end blocks and keeps 100
    // bytes of the second header. So a.log is complete, and the damage is reported although none
    // of its lines are lost.
    const std::vector<Case> cases = {
        {"cut-in-data.tar", tar.substr(0, 512 + head.size() + 10), cutLines, cutLines, "unexpected end of file"},
        // A gzip member is delivered only whole: nothing of a cut one, so
        // it holds no tar archive, and the gzip handler reports it.
        {"cut-in-data.tar.gz", fn_s_Gzip(tar).substr(0, fn_s_Gzip(tar).size() / 2), 0, 0,
         "unexpected end of file in the gzip member at byte 0", "cut-in-data.tar"},
        // The same for a cut bzip2 block (this archive fits in one).
        {"cut-in-data.tar.bz2", fn_s_Bzip2(tar).substr(0, fn_s_Bzip2(tar).size() / 2), 0, 0,
         "unexpected end of file after byte 0", "cut-in-data.tar"},
        // The end blocks are not needed: every member is whole.
        {"no-end-blocks.tar", fn_s_Tar({{"a.log", log}}, true), all.size(), all.size(), ""},
        {"cut-in-header.tar", tarTwo.substr(0, tar.size() - 1024 + 100), all.size(), all.size(),
         "unexpected end of file"},
        {"damaged.zip", zip, 1, all.size() - 1, "unexpected end of data"},
        {"crc.zip", stored, all.size(), all.size(), "CRC error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fn_v_WriteWholeFile(m_dir.file(c.name), c.bytes);
        const SRead read = fn_x_ReadThroughReader(m_dir.file(c.name));
        ASSERT_GE(read.items.size(), 1u);
        EXPECT_EQ(read.items[0].m_sMember, c.member);
        EXPECT_GE(read.records.size(), c.minRecords);
        EXPECT_LE(read.records.size(), c.maxRecords);
        ASSERT_LE(read.records.size(), all.size());
        // Damaged deflate data may inflate to wrong bytes before the damage
        // is found; a changed stored byte is found by the CRC only.
        const size_t whole = std::string(c.name).ends_with(".zip") ? 1 : read.records.size();
        // For zip files one record is compared, for the others all that were read.
        EXPECT_TRUE(std::equal(read.records.begin(),
                               read.records.begin() + static_cast<long>(std::min(whole, read.records.size())),
                               all.begin()));
        ASSERT_EQ(read.reports.size(), 1u);
        // Searching backwards from position 0 can match at the start alone, so this means "begins
        // with". An empty text matches anything, which is why undamaged cases get the exact
        // comparison below.
        EXPECT_EQ(read.reports[0].damage.rfind(c.damage, 0), 0u) << read.reports[0].damage;
        if (std::string(c.damage).empty()) {
            EXPECT_EQ(read.reports[0].damage, "");
        }
    }
}

TEST_F(ArchiveFileTest, ArchivesThatCannotBeOpenedAreLogged) {
    fn_v_WriteZip(m_dir.file("whole.zip"), {{"a.log", fn_s_BigLog(20000)}});
    const std::string zip = fn_s_ReadWholeFile(m_dir.file("whole.zip"));
    // The closing record of a zip without a comment is 22 bytes long, so cutting 30 removes it and
    // the directory can no longer be found.
    fn_v_WriteWholeFile(m_dir.file("cut.zip"), zip.substr(0, zip.size() - 30));
    CEventLogCapture log;
    CCFFile file;
    EXPECT_FALSE(m_manager.mfn_b_OpenCFFile(file, m_dir.file("cut.zip").c_str(), "a.log"));
    EXPECT_FALSE(m_manager.mfn_b_OpenCFFile(file, m_dir.file("missing.zip").c_str(), "a.log"));
    EXPECT_FALSE(m_manager.mfn_b_OpenCFFile(file, m_dir.file("missing.tar").c_str(), "a.log"));
    EXPECT_EQ(log.mfn_i_Count("Failed in openning zip file " + m_dir.file("cut.zip")), 1u);
    EXPECT_EQ(log.mfn_i_Count("Failed in openning zip file " + m_dir.file("missing.zip")), 1u);

    // Listed for a run, such an archive is an input error by name, never a
    // plain file whose raw bytes are parsed.
    auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({m_dir.file("cut.zip")}));
    EXPECT_TRUE(reader->mfn_x_GetItems().empty());
    EXPECT_TRUE(fn_v_ReadAll(*reader).empty());
    // The failure flag tells this apart from a source that is merely empty.
    EXPECT_TRUE(reader->mfn_b_HasSourceFailure());
    EXPECT_EQ(log.mfn_i_Count(m_dir.file("cut.zip") + ": the archive cannot be opened; it is not read"), 1u);
}

namespace {

// An old GNU sparse member ('S'): the regions' data is stored one after the
// other; the map gives where each lies in a member of realSize bytes whose
// other bytes are zeros.
std::string fn_s_GnuSparseTar(const std::string& name, const std::vector<std::pair<int64_t, std::string>>& regions,
                              int64_t realSize) {
    // The holes are not stored, so the archive grows with the regions' data and not with realSize.
    std::string data;
    for (const auto& region : regions) data += region.second;
    std::string block(512, '\0');
    // Copied without a limit, so the name must fit into the 100-byte field.
    std::memcpy(block.data(), name.data(), name.size());
    std::snprintf(block.data() + 100, 8, "%07o", 0644);
    std::snprintf(block.data() + 108, 8, "%07o", 0);
    std::snprintf(block.data() + 116, 8, "%07o", 0);
    // This field counts the stored bytes, which is how far the next header lies away; the expanded
    // size goes to offset 483.
    std::snprintf(block.data() + 124, 12, "%011llo", static_cast<unsigned long long>(data.size()));
    std::snprintf(block.data() + 136, 12, "%011o", 1790000000);
    block[156] = 'S';
    std::memcpy(block.data() + 257, "ustar  ", 8);  // GNU magic and version, with the NUL
    // Each map entry is an offset and a length of 12 bytes each. The header has room for four
    // entries, from 386 up to 482, so no more regions than that may be passed.
    for (size_t i = 0; i < regions.size(); ++i) {
        std::snprintf(block.data() + 386 + 24 * i, 12, "%011llo", static_cast<unsigned long long>(regions[i].first));
        std::snprintf(block.data() + 398 + 24 * i, 12, "%011llo",
                      static_cast<unsigned long long>(regions[i].second.size()));
    }
    std::snprintf(block.data() + 483, 12, "%011llo", static_cast<unsigned long long>(realSize));
    // As in the plain header, the sum is taken last and with its own field blank.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    std::snprintf(block.data() + 148, 8, "%06o", sum);
    return block + fn_s_Padded(data);
}

}  // namespace

// A member past 2 GiB (a sparse one, so the archive stays small) is listed
// with its size and read to its end: the lines after the 2 GiB mark count.
// The reader passes the zero bytes of the hole like line ends.
TEST_F(ArchiveFileTest, TarMemberPastTwoGiBIsReadToItsEnd) {
    const std::string log = fn_s_BigLog(3000);
    // The split falls just after a line end, so no line is torn by the hole.
    const size_t half = log.find('\n', log.size() / 2) + 1;
    const std::string head = log.substr(0, half);
    const std::string tail = log.substr(half);
    // 2147483648 + 4096 = 2147487744, more than a signed 32-bit offset can hold; the whole tail
    // lies past that mark.
    constexpr int64_t kTailAt = (int64_t{1} << 31) + 4096;
    const int64_t size = kTailAt + static_cast<int64_t>(tail.size());
    // The second member is found when the reader moves on by the stored size; moving on by the
    // expanded size would run past the end of the archive.
    const std::string tar = fn_s_GnuSparseTar("1-big.log", {{0, head}, {kTailAt, tail}}, size) +
                            fn_s_Tar({{"2-after.log", head}});
    fn_v_WriteWholeFile(m_dir.file("log.txt"), log);
    fn_v_WriteWholeFile(m_dir.file("head.txt"), head);
    std::vector<Snapshot> expected = fn_x_ReadThroughReader(m_dir.file("log.txt")).records;
    const std::vector<Snapshot> after = fn_x_ReadThroughReader(m_dir.file("head.txt")).records;
    // The records of both members follow each other in archive order: the full log, then its first
    // half again.
    expected.insert(expected.end(), after.begin(), after.end());
    fn_v_WriteWholeFile(m_dir.file("big.tar"), tar);
    fn_v_WriteWholeFile(m_dir.file("big.tar.gz"), fn_s_Gzip(tar));
    for (const char* name : {"big.tar", "big.tar.gz"}) {
        SCOPED_TRACE(name);
        const SRead read = fn_x_ReadThroughReader(m_dir.file(name));
        ASSERT_EQ(read.items.size(), 2u);
        EXPECT_EQ(read.items[0].m_sMember, "1-big.log");
        // The listed size is the expanded one, with the hole counted.
        EXPECT_EQ(read.items[0].m_i64Size, size);
        EXPECT_EQ(read.items[1].m_sMember, "2-after.log");
        EXPECT_EQ(read.records, expected);
        for (const CLogInputReport& report : read.reports) EXPECT_EQ(report.damage, "");
    }
}

// A tar archive damaged before its first file is an input error by name;
// a .tar.gz is then not read as one gzip text either.
TEST_F(ArchiveFileTest, DamagedTarFailsByName) {
    const std::string plain = fn_s_ReadWholeFile(kCombinedLog);
    std::string tar = fn_s_Tar({{"logs/", "", '5'}, {"logs/a.log", plain}});
    // The folder has no data, so the member's header is the second block. A real checksum starts
    // with at most 3, since the largest sum is octal 377000, so a leading 7 is always wrong.
    tar[512 + 148] = '7';  // the member's header checksum
    fn_v_WriteWholeFile(m_dir.file("bad.tar"), tar);
    fn_v_WriteWholeFile(m_dir.file("bad.tar.gz"), fn_s_Gzip(tar));
    for (const char* name : {"bad.tar", "bad.tar.gz"}) {
        SCOPED_TRACE(name);
        CEventLogCapture log;
        auto reader = fn_p_MakeReader(fn_x_Format(), fn_x_LocalSource({m_dir.file(name)}));
        EXPECT_TRUE(reader->mfn_x_GetItems().empty());
        EXPECT_TRUE(fn_v_ReadAll(*reader).empty());
        // The run must be told that an input failed, since no items and no records alone would
        // look like an empty log.
        EXPECT_TRUE(reader->mfn_b_HasSourceFailure());
        EXPECT_EQ(log.mfn_i_Count(m_dir.file(name) + ": the archive cannot be opened; it is not read"), 1u);
    }
}
