// Copyright (c) Kurmo Rivex developers.
#include "foundation/DataDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/StringTable.h"

namespace {

using std::string;

// Checks how the program picks its data folder, and a few small lookups beside it. The fixture
// sends the program folder and XDG_DATA_HOME into a temporary folder; each test then arranges
// files and variables and asks fn_s_GetDataDir. The order that comes out is: the program folder if
// it holds krvx.dat, then a folder under the XDG base or under HOME, and the program folder again
// if that base cannot be used. The remaining tests cover the memory size, the names of time ranges
// and the string table.
bool fn_b_IsDir(const string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Masking with 07777 drops the file type and keeps the permission bits. A path that cannot be
// examined gives 0, which never equals the expected 0700.
mode_t fn_u_Mode(const string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A private program folder and XDG data base, both under one temp folder;
// the XDG base does not exist yet.
class DataDirTest : public testing::Test {
protected:
    void SetUp() override {
        m_programDir = m_tmp.path() + "prog/";
        ASSERT_EQ(::mkdir(m_programDir.c_str(), 0755), 0);
        // The override is process-wide and has to be set before the first question for the data
        // folder, or the folder of the real test program would be used.
        fn_v_SetProgramDirForTest(m_programDir);
        // Two levels, neither of which exists, so the code under test has to create the parents as
        // well.
        m_xdg = m_tmp.path() + "xdg/data";
        ::setenv("XDG_DATA_HOME", m_xdg.c_str(), 1);
    }
    // An empty text removes the override, as the program folder test below shows. Without it the
    // next test in this process would see a folder that has been deleted.
    void TearDown() override { fn_v_SetProgramDirForTest(""); }

    CTempDir m_tmp;
    string m_programDir;
    string m_xdg;
};

TEST_F(DataDirTest, KrvxDatInProgramFolderMakesItTheDataFolder) {
    // The second round uses an empty file: the presence of krvx.dat decides, not its content.
    for (const string& content : {string("portable"), string()}) {
        SCOPED_TRACE("krvx.dat size " + std::to_string(content.size()));
        fn_v_WriteWholeFile(m_programDir + "krvx.dat", content);
        EXPECT_EQ(fn_s_GetDataDir(), m_programDir);
    }
    EXPECT_FALSE(fn_b_IsDir(m_xdg)) << "no XDG folder is made for a portable install";
}

TEST_F(DataDirTest, WithoutKrvxDatCreatesPrivateFolderUnderXdgDataHome) {
    const string expected = m_xdg + "/Kurmo Rivex 4/";
    EXPECT_EQ(fn_s_GetDataDir(), expected);
    ASSERT_TRUE(fn_b_IsDir(expected));
    // Only the owner may enter the folder. The check is for the exact mode, so any bit for group
    // or others fails it.
    EXPECT_EQ(fn_u_Mode(expected), 0700u);
    EXPECT_TRUE(fn_b_IsDir(m_xdg));
    // An existing folder is used as it is.
    EXPECT_EQ(fn_s_GetDataDir(), expected);
}

TEST_F(DataDirTest, TrailingSlashOfXdgDataHomeIsNotDoubled) {
    ::setenv("XDG_DATA_HOME", (m_xdg + "/").c_str(), 1);
    EXPECT_EQ(fn_s_GetDataDir(), m_xdg + "/Kurmo Rivex 4/");
}

TEST_F(DataDirTest, UnsetOrRelativeXdgDataHomeFallsBackToHome) {
    const string home = m_tmp.path() + "home";
    ::setenv("HOME", home.c_str(), 1);
    // The default that the XDG rules name for an unset variable. Not even the home folder exists
    // yet, so the whole path has to be made.
    const string expected = home + "/.local/share/Kurmo Rivex 4/";

    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(fn_s_GetDataDir(), expected);
    EXPECT_TRUE(fn_b_IsDir(expected));

    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    // A relative path counts as unset, as the XDG rules demand; otherwise the data would depend on
    // the current folder.
    EXPECT_EQ(fn_s_GetDataDir(), expected);
}

TEST_F(DataDirTest, UnusableXdgBaseFallsBackToProgramFolder) {
    // A plain file stands where a parent folder would be needed, so nothing can be created below
    // it.
    fn_v_WriteWholeFile(m_tmp.file("file"), "x");
    ::setenv("XDG_DATA_HOME", m_tmp.file("file/data").c_str(), 1);
    EXPECT_EQ(fn_s_GetDataDir(), m_programDir);
}

size_t fn_n_CountOf(const string& text, const string& what) {
    size_t n = 0;
    // Moves on by one character after each hit, so overlapping occurrences count too.
    for (size_t pos = text.find(what); pos != string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

TEST_F(DataDirTest, DataFolderThatCannotBeMadeGivesEmptyTextAndIsLoggedOnce) {
    CEventLogManager* log = fn_p_GetEventLogManager();  // built while the folder can still be made
    log->m_sLogFilePath = m_tmp.file("test.log");
    fn_v_SetDebugLevel(1);
    ASSERT_TRUE(log->mfn_b_StartLog());

    const string base = m_tmp.path() + "blocked";
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    ::setenv("XDG_DATA_HOME", base.c_str(), 1);
    // Here the base is usable, but a plain file already has the name of the data folder itself.
    // This case gives an empty text and does not fall back to the program folder, unlike an
    // unusable base, so callers have to check for it.
    fn_v_WriteWholeFile(base + "/Kurmo Rivex 4", "not a folder");
    EXPECT_EQ(fn_s_GetDataDir(), "");
    EXPECT_EQ(fn_s_GetDataDir(false), "");

    // Stopped before the file is read, so that the log is complete.
    log->mfn_v_StopLog(false);
    // Two failing calls, one line: the failure is reported the first time only.
    EXPECT_EQ(fn_n_CountOf(fn_s_ReadWholeFile(log->m_sLogFilePath), "failed in creating folder " + base + "/Kurmo Rivex 4/"),
              1u);
}

TEST_F(DataDirTest, ProgramFolderOverrideGetsSlashAndEmptyRestoresRealFolder) {
    // Given without the final slash, yet it comes back with one. Callers append file names
    // directly, so the slash is part of the result.
    fn_v_SetProgramDirForTest(m_tmp.path() + "prog");
    EXPECT_EQ(fn_s_GetProgramDir(), m_programDir);

    fn_v_SetProgramDirForTest("");
    const string path = fn_s_GetProgramPath();
    const string dir = fn_s_GetProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(path.substr(0, dir.size()), dir);
    // Ties the test to the name of its executable; renaming the build target needs a change here.
    EXPECT_EQ(path.substr(dir.size()), "DataDirTest");
    EXPECT_EQ(::access(path.c_str(), X_OK), 0);
}

TEST(TotalPhysMemoryTest, ReadOnceAndOverridable) {
    uint64_t* memory = fn_p_GetTotalPhysMemory();
    ASSERT_NE(memory, nullptr);
    // The same address each time, so a caller may keep the pointer.
    EXPECT_EQ(fn_p_GetTotalPhysMemory(), memory);
    // Number of pages times page size gives the memory of the machine. It is only an upper limit
    // here, because the value read may be smaller.
    const uint64_t machine = static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    EXPECT_GT(*memory, 0u);
    EXPECT_LE(*memory, machine);

    fn_v_SetTotalPhysMemoryForTest(123456789);
    // The override writes through to the address handed out earlier, so pointers already kept see
    // the new value.
    EXPECT_EQ(*memory, 123456789u);
    EXPECT_EQ(*fn_p_GetTotalPhysMemory(), 123456789u) << "a later call does not read again";
}

TEST(TimeRangeTypeNameTest, NamesFromStringTable) {
    // The table takes the edges of the ranges: -1 has a name, 0 to 37 are the list types, 38 to 40
    // have none, and 41 stands alone with a name. Numbers outside give an empty text, not an
    // error.
    struct SCase {
        int type;
        const char* name;
    };
    // clang-format off
    const SCase cases[] = {
        {-2, ""},
        {-1, "Specified time range"},
        {0,  "All of log"},
        {19, "Last 24 hours of log"},
        {20, "Last week of log"},
        {28, "First day of log"},
        {37, "First year of log"},
        {38, ""},
        {39, ""},
        {40, ""},
        {41, "First hour of log"},
        {42, ""},
    };
    // clang-format on
    for (const SCase& c : cases) EXPECT_EQ(fn_s_GetTimeRangeTypeName(c.type), c.name) << "type " << c.type;
}

TEST(TimeRangeTypeNameTest, ListTypesHaveDistinctNames) {
    std::set<string> names;
    for (int type = 0; type <= 37; ++type) {
        const string name = fn_s_GetTimeRangeTypeName(type);
        EXPECT_FALSE(name.empty()) << "type " << type;
        names.insert(name);
    }
    // Types 0 to 37 are 38 numbers. A set drops duplicates, so it reaches 38 only if no two names
    // are equal.
    EXPECT_EQ(names.size(), 38u);
}

TEST(StringTableTest, UnknownIdGivesEmptyText) {
    EXPECT_EQ(fn_s_LoadString(2224), "First hour of log");
    // An id near a used one, 2224, can still be unused; it gives an empty text just like 0 and the
    // largest possible id.
    EXPECT_EQ(fn_s_LoadString(2221), "");
    EXPECT_EQ(fn_s_LoadString(0), "");
    EXPECT_EQ(fn_s_LoadString(UINT32_MAX), "");
}

}  // namespace
