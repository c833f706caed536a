// Copyright (c) Kurmo Rivex developers.
#include "foundation/ZipPack.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <random>
#include <string>

#include "TestSupport.h"

namespace {

// An entry copied out of the archive, so the tests can compare it after the zip handle is closed.
struct SEntry {
    std::string name;
    std::string data;
    tm_unz time;
};

// Every entry of the archive, in order; fails the test on any read error.
std::vector<SEntry> fn_x_ReadZip(const std::string& path) {
    std::vector<SEntry> entries;
    unzFile zip = unzOpen64(path.c_str());
    EXPECT_NE(zip, nullptr) << path;
    if (zip == nullptr) return entries;
    // unzGoToNextFile reports the end of the list as a result other than UNZ_OK, which ends the
    // loop. The tests compare the number of entries before they index into the vector.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512];
        EXPECT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0), UNZ_OK);
        EXPECT_EQ(info.compression_method, static_cast<uLong>(Z_DEFLATED));
        SEntry entry{name, std::string(), info.tmu_date};
        EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
        char buffer[65536];
        int n;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0) entry.data.append(buffer, static_cast<size_t>(n));
        // unzReadCurrentFile returns 0 at the end of the data and a negative code on an error, so
        // the last value of n tells the two apart.
        EXPECT_EQ(n, 0) << "read error in " << name;
        // The CRC is only checked here, and only when the entry was read to its end, so the close
        // has to follow the read loop.
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << "CRC of " << name;
        entries.push_back(std::move(entry));
    }
    EXPECT_EQ(unzClose(zip), UNZ_OK);
    return entries;
}

void fn_v_SetModificationTime(const std::string& path, time_t when) {
    // utimes takes the access time first and the modification time second; both get the same whole
    // second.
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

std::string fn_s_RandomBytes(size_t size) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

bool fn_b_Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Each test gets its own temporary folder with subfolders a and b, which lets two files share a
// base name.
class ZipPackTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(m_dir.file("a").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_dir.file("b").c_str(), 0755), 0);
    }
    std::string mfn_s_Write(const std::string& name, const std::string& data) {
        const std::string path = m_dir.file(name);
        fn_v_WriteWholeFile(path, data);
        return path;
    }

    CTempDir m_dir;
};

TEST_F(ZipPackTest, TwoFilesReadBackWithNamesContentsAndTimes) {
    const std::string page = mfn_s_Write("a/index.html", "<html>report</html>\n");
    // Three reads of the 1 MiB buffer.
    const std::string chartData = fn_s_RandomBytes(2 * 1048576 + 1234);
    const std::string chart = mfn_s_Write("b/chart.png", chartData);
    // The second is odd because a DOS time stores seconds in steps of two: 31 is kept as 15 and
    // reads back as 30. The other file's 58 is even and comes back unchanged.
    fn_v_SetModificationTime(page, fn_t_LocalTime(2021, 6, 15, 10, 20, 31));
    fn_v_SetModificationTime(chart, fn_t_LocalTime(1999, 12, 31, 23, 59, 58));
    const std::string zipPath = m_dir.file("report.zip");
    mfn_s_Write("report.zip", "old contents are replaced");

    ASSERT_TRUE(fn_b_PackFilesIntoZipFile(zipPath, {page, chart}));

    const std::vector<SEntry> entries = fn_x_ReadZip(zipPath);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "index.html");
    EXPECT_EQ(entries[0].data, "<html>report</html>\n");
    EXPECT_EQ(entries[1].name, "chart.png");
    // Compared inside EXPECT_TRUE so that a mismatch does not print more than 2 MiB of random
    // bytes.
    EXPECT_TRUE(entries[1].data == chartData);

    struct {
        const tm_unz& got;
        int year, month, day, hour, minute, second;
    } const times[] = {
        {entries[0].time, 2021, 6, 15, 10, 20, 30},  // DOS times keep even seconds
        {entries[1].time, 1999, 12, 31, 23, 59, 58},
    };
    for (const auto& t : times) {
        EXPECT_EQ(static_cast<int>(t.got.tm_year), t.year);
        // minizip counts months from 0, so June reads back as 5, while tm_year holds the full
        // year.
        EXPECT_EQ(static_cast<int>(t.got.tm_mon), t.month - 1);
        EXPECT_EQ(static_cast<int>(t.got.tm_mday), t.day);
        EXPECT_EQ(static_cast<int>(t.got.tm_hour), t.hour);
        EXPECT_EQ(static_cast<int>(t.got.tm_min), t.minute);
        EXPECT_EQ(static_cast<int>(t.got.tm_sec), t.second);
    }
}

TEST_F(ZipPackTest, SameNamesFromTwoFoldersAndTimesBefore1980) {
    const std::string first = mfn_s_Write("a/page.html", "first");
    const std::string second = mfn_s_Write("b/page.html", "second");
    // DOS dates begin in 1980, so a file from 1975 has no date of its own in the archive and must
    // get the earliest one, January 1, 1980 at hour 0.
    fn_v_SetModificationTime(second, fn_t_LocalTime(1975, 5, 5, 12, 0, 0));
    const std::string zipPath = m_dir.file("same.zip");

    ASSERT_TRUE(fn_b_PackFilesIntoZipFile(zipPath, {first, second}));

    const std::vector<SEntry> entries = fn_x_ReadZip(zipPath);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "page.html");
    EXPECT_EQ(entries[1].name, "page.html");
    EXPECT_EQ(entries[0].data, "first");
    EXPECT_EQ(entries[1].data, "second");
    EXPECT_EQ(entries[1].time.tm_year, 1980u);
    EXPECT_EQ(entries[1].time.tm_mon, 0u);
    EXPECT_EQ(entries[1].time.tm_mday, 1u);
    EXPECT_EQ(entries[1].time.tm_hour, 0u);
}

TEST_F(ZipPackTest, EmptyListGivesAnEmptyArchive) {
    const std::string zipPath = m_dir.file("empty.zip");
    // Packing nothing is a success. The archive is then 22 bytes long: the four-byte signature and
    // 18 zero bytes for the counts, sizes, offset and comment length.
    ASSERT_TRUE(fn_b_PackFilesIntoZipFile(zipPath, {}));
    // Only the end record (minizip's reader refuses a zip without entries).
    EXPECT_EQ(fn_s_ReadWholeFile(zipPath), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST_F(ZipPackTest, FailuresLeaveNoArchive) {
    const std::string first = mfn_s_Write("a/one.html", "one");
    const std::string third = mfn_s_Write("a/three.html", "three");
    const std::string zipPath = m_dir.file("broken.zip");
    mfn_s_Write("broken.zip", "an older archive");

    // The missing file stands between two readable ones: one bad input fails the whole call, and
    // the archive that was at this path before is gone too.
    EXPECT_FALSE(fn_b_PackFilesIntoZipFile(zipPath, {first, m_dir.file("a/missing.html"), third}));
    EXPECT_FALSE(fn_b_Exists(zipPath));

    // A folder cannot be read as a file.
    EXPECT_FALSE(fn_b_PackFilesIntoZipFile(zipPath, {first, m_dir.file("b")}));
    EXPECT_FALSE(fn_b_Exists(zipPath));

    // The parent folder does not exist, so the archive itself cannot be created.
    EXPECT_FALSE(fn_b_PackFilesIntoZipFile(m_dir.file("no/such/folder.zip"), {first}));
}

TEST_F(ZipPackTest, FailedWriteAbandonsThePacking) {
    // Random bytes do not compress: the archive outgrows a 256 KiB file-size
    // limit and a write fails with EFBIG.
    const std::string big = mfn_s_Write("a/big.bin", fn_s_RandomBytes(1048576));
    const std::string zipPath = m_dir.file("limited.zip");
    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit returns an
    // error that the packing can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges. The input file is written before this point because the limit
    // would stop it as well.
    small.rlim_cur = 262144;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool packed = fn_b_PackFilesIntoZipFile(zipPath, {big});
    // Restored before the result is checked, so that the limit does not affect whatever the
    // process writes later.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);

    EXPECT_FALSE(packed);
    EXPECT_FALSE(fn_b_Exists(zipPath));
}

}  // namespace
