// Copyright (c) Kurmo Rivex developers.
#include "foundation/CheckedFile.h"
#include "foundation/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/EventLog.h"
#include "foundation/KTime.h"

namespace {

using std::string;
namespace fs = std::filesystem;

// ---- Path texts

TEST(PathTextTest, FileNamePart) {
    // clang-format off
    const struct { const char* path; const char* any; const char* slashOnly; } cases[] = {
        // path                  "/" or "\"     sep "/" only
        {"/logs/ex0101.log",     "ex0101.log",  "ex0101.log"},
        {"/logs/",               "logs/",       "logs/"},
        {"ex.log",               "ex.log",      "ex.log"},
        {"C:",                   "C:",          "C:"},
        {"C:ex.log",             "C:ex.log",    "C:ex.log"},
        {"C:\\logs\\ex.log",     "ex.log",      "C:\\logs\\ex.log"},
        {"a/b\\c",               "c",           "b\\c"},
        {"a/b\\",                "b\\",         "b\\"},
        {"a//b",                 "b",           "b"},
        {"/",                    "/",           "/"},
        {"",                     "",            ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A separator with nothing after it does not split the path, so a trailing one stays on
        // the name: "/logs/" gives "logs/" and "a/b\" gives "b\" in both forms.
        EXPECT_STREQ(fn_cp_cfPathFindFileName(c.path), c.any);
        // The form with a given separator treats the other slash as an ordinary character, so
        // "a/b\c" cut at "/" gives "b\c", while the form without one cuts at whichever slash comes
        // last.
        EXPECT_STREQ(fn_pch_cfPathFindFileName(c.path, '/'), c.slashOnly);
    }
    EXPECT_STREQ(fn_pch_cfPathFindFileName("C:\\logs\\", '\\'), "logs\\");
    // A null path comes back as null and not as an empty text, so callers can pass the result on
    // only if they allow for null.
    EXPECT_EQ(fn_cp_cfPathFindFileName(nullptr), nullptr);
}

// The dot counts only after the last "/" or "\", so "a.b/c" has no extension although its folder
// has a dot. The last dot wins, which makes "x.tar.gz" a "gz", and a leading dot counts like any
// other, so ".bashrc" has the extension "bashrc".
TEST(PathTextTest, Extension) {
    // clang-format off
    const struct { const char* name; const char* ext; } cases[] = {
        {"a.b/c",        nullptr},
        {"a.b\\c",       nullptr},
        {"x.tar.gz",     "gz"},
        {"/d/x.log",     "log"},
        {"a.",           ""},
        {"noext",        nullptr},
        {"/p/.bashrc",   "bashrc"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* ext = fn_psz_GetExtFromFileName(c.name);
        // Null means there is no dot in the name, while an empty text means the name ends with the
        // dot, as "a." does. The two answers must stay distinct.
        if (!c.ext) {
            EXPECT_EQ(ext, nullptr);
        } else {
            ASSERT_NE(ext, nullptr);
            EXPECT_STREQ(ext, c.ext);
        }
    }
}

// The folder part keeps its separator, so in each row dir + file is the path again. A trailing
// separator leaves the file part empty here, unlike fn_cp_cfPathFindFileName, which would return
// "logs/" for "/logs/".
TEST(PathTextTest, SplitIntoFolderAndFileName) {
    // clang-format off
    const struct { const char* path; char sep; const char* dir; const char* file; } cases[] = {
        {"/logs/ex0101.log",     '/',  "/logs/",     "ex0101.log"},
        {"/logs/",               '/',  "/logs/",     ""},
        {"C:ex.log",             '/',  "",           "C:ex.log"},
        {"ex.log",               '/',  "",           "ex.log"},
        {"a//b",                 '/',  "a//",        "b"},
        {"a\\b",                 '/',  "",           "a\\b"},
        {"C:\\logs\\ex.log",     '\\', "C:\\logs\\", "ex.log"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both outputs start with old text, so a split that leaves one of them untouched, for
        // instance the folder of "ex.log", fails instead of passing as empty.
        string dir = "stale";
        string file = "stale";
        fn_v_SplitPath2DirFileName(c.path, dir, file, c.sep);
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(file, c.file);
    }
}

// One trailing "/" is ignored before the last part is cut off, so "/a/b/" and "/a/b" both give
// "/a". A folder directly under the root gives an empty text and not "/", and "\" does not
// separate anything here.
TEST(PathTextTest, ParentFolder) {
    // clang-format off
    const struct { const char* path; const char* parent; } cases[] = {
        {"/a/b/",  "/a"},
        {"/a/b",   "/a"},
        {"a/b",    "a"},
        {"/a",     ""},
        {"/",      ""},
        {"a",      ""},
        {"",       ""},
        {"a\\b",   ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        string out = "stale";
        fn_v_GetParentDir(c.path, out);
        EXPECT_EQ(out, c.parent);
    }
    string out = "stale";
    // A null path must still clear the output, or the caller would go on with the folder of an
    // earlier call.
    fn_v_GetParentDir(nullptr, out);
    EXPECT_EQ(out, "");
}

// The join puts one separator between the parts and drops at most one from the front of the file
// name, so "/data/" + "//x" keeps the second slash and gives "/data//x". An empty folder adds no
// separator, which keeps "main.dat" relative, while an empty file name still ends the folder with
// one.
TEST(PathTextTest, CombineFolderAndFile) {
    // clang-format off
    const struct { const char* dir; const char* file; char sep; const char* joined; } cases[] = {
        {"",           "main.dat",   '/',  "main.dat"},
        {"",           "",           '/',  ""},
        {"/data/",     "",           '/',  "/data/"},
        {"/data/",     "/main.dat",  '/',  "/data/main.dat"},
        {"/data/",     "main.dat",   '/',  "/data/main.dat"},
        {"/data",      "",           '/',  "/data/"},
        {"/data",      "/main.dat",  '/',  "/data/main.dat"},
        {"/data",      "main.dat",   '/',  "/data/main.dat"},
        {"C:\\data\\", "\\main.dat", '\\', "C:\\data\\main.dat"},
        {"C:\\data",   "",           '\\', "C:\\data\\"},
        {"/data/",     "//x",        '/',  "/data//x"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(string(c.dir) + " + " + c.file);
        EXPECT_EQ(fn_s_CombineDirFile(c.dir, c.file, c.sep), c.joined);
    }
}

// A run of characters that are not kept becomes a single "_": in "My site: logs" the colon and the
// space after it give one. The underscore itself is kept as it is only when listed in extra, hence
// "a__b" shrinks to "a_b" without it. Bytes of UTF-8 letters pass unchanged.
TEST(PathTextTest, ValidFileName) {
    // clang-format off
    const struct { const char* text; const char* extra; const char* valid; } cases[] = {
        {"My site: logs",            "",    "My_site_logs"},
        {"access.log",               "",    "access_log"},
        {"access.log",               ".",   "access.log"},
        {"a__b",                     "",    "a_b"},
        {"a__b",                     "_",   "a__b"},
        {":start",                   "",    "_start"},
        {"ex-01",                    "",    "ex-01"},
        {"\xC3\xA9t\xC3\xA9",        "",    "\xC3\xA9t\xC3\xA9"},
        // Never this folder, the one above, or nothing.
        {"",                         "",    "_"},
        {".",                        ".",   "_"},
        {"..",                       ".",   "_"},
        {"...",                      "",    "_"},
        {"...",                      ".",   "..."},
        // "/" is never kept, so the result is always one name.
        {"../x",                     "./",  ".._x"},
        {"a/b",                      "/",   "a_b"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(string(c.text) + " extra " + c.extra);
        EXPECT_EQ(fn_s_GetValidFileName(c.text, c.extra), c.valid);
    }
}

// ---- Files and folders

// A private folder, and the event log written into it so tests can read the
// error lines.
class FileUtilTest : public testing::Test {
protected:
    // The log is started before the work folder is made, and its file lies beside that folder and
    // not in it, so the searches and counts in m_dir never meet events.log. A failed ASSERT here
    // makes the framework skip the test body.
    void SetUp() override {
        m_log = fn_p_GetEventLogManager();
        m_log->m_sLogFilePath = m_tmp.file("events.log");
        ASSERT_TRUE(m_log->mfn_b_StartLog());
        fn_v_SetDebugLevel(1);
        m_dir = m_tmp.file("work/");
        ASSERT_EQ(::mkdir(m_dir.c_str(), 0755), 0);
    }
    // Runs before the members are destroyed, so the log is stopped while m_tmp still exists. The
    // debug level is put back to 0 because it is not part of the fixture and would carry over to
    // later tests.
    void TearDown() override {
        m_log->mfn_v_StopLog(false);
        fn_v_SetDebugLevel(0);
    }
    // Reads the whole log from its start, so a search can also hit a line written earlier in the
    // same test. A test that needs a clean view has to empty the file first.
    string LogText() { return fn_s_ReadWholeFile(m_log->m_sLogFilePath); }
    // The name is relative to m_dir and may lead into a subfolder, which the tests create
    // beforehand.
    void Touch(const string& name, const string& bytes = "x") { fn_v_WriteWholeFile(m_dir + name, bytes); }
    // True for folders as well as files, so it can also tell whether a whole folder is gone.
    bool Exists(const string& name) { return fn_b_IsFileExist((m_dir + name).c_str()); }

    // file() only builds a path below the folder; SetUp still has to create "work/" itself.
    CTempDir m_tmp;
    string m_dir;  // ends with "/"
    // Borrowed from fn_p_GetEventLogManager in SetUp and not deleted here.
    CEventLogManager* m_log = nullptr;
};

TEST_F(FileUtilTest, SizeExistenceAndFolderTest) {
    Touch("five", "12345");
    EXPECT_EQ(fn_i64_GetFileSize((m_dir + "five").c_str()), 5);
    EXPECT_TRUE(fn_b_IsFileExist((m_dir + "five").c_str()));
    // A folder counts as existing too; use fn_b_IsDir where the difference matters.
    EXPECT_TRUE(fn_b_IsFileExist(m_dir.c_str()));
    EXPECT_FALSE(fn_b_IsFileExist(nullptr));
    EXPECT_TRUE(fn_b_IsDir(m_dir));
    EXPECT_FALSE(fn_b_IsDir(m_dir + "five"));

    const string missing = m_dir + "missing";
    EXPECT_EQ(fn_i64_GetFileSize(missing.c_str()), -1);
    // A failed size query is logged with its result -1 and then the error number twice, followed
    // by the path. ENOENT is therefore passed two times to build the expected line.
    EXPECT_NE(LogText().find(fn_s_Format("file name: -1 %d %d %s", ENOENT, ENOENT, missing.c_str())), string::npos);
    EXPECT_EQ(fn_i64_GetFileSize(nullptr), -1);
    EXPECT_FALSE(fn_b_IsFileExist(missing.c_str()));
}

TEST_F(FileUtilTest, FindFilesSortsWithoutCaseAndMatchesWildcardsWithoutCase) {
    // The names A.log and a.LOG differ only in case, so this test needs a file system that keeps
    // them as two files.
    for (const char* name : {"b.log", "A.log", "a.LOG", "c.txt", ".hidden.log", "a.log.log"}) Touch(name);
    ASSERT_EQ(::mkdir((m_dir + "sub.log").c_str(), 0755), 0);

    // The old entry must be gone after the search, which shows that the list is replaced and not
    // extended.
    kvector<string> found{"stale"};
    ASSERT_TRUE(fn_b_FindFiles(m_dir + "*.LOG", found));
    // A.log stands before a.LOG although both are equal without case, so their order is fixed as
    // well. In "a.log.log" the star has to reach past the first ".log", and c.txt is the one name
    // left out.
    const std::vector<string> expected = {m_dir + ".hidden.log", m_dir + "A.log",   m_dir + "a.LOG",
                                          m_dir + "a.log.log",   m_dir + "b.log", m_dir + "sub.log"};
    EXPECT_EQ(found, expected);

    ASSERT_TRUE(fn_b_FindFiles(m_dir + "*", found));
    // Seven are the six files, hidden one included, and the folder sub.log. The list still held
    // six entries from the search before, so appending would give 13.
    EXPECT_EQ(found.size(), 7u) << "files and folders, without . and ..";

    // A plain name is a path: exact case, one entry.
    ASSERT_TRUE(fn_b_FindFiles(m_dir + "b.log", found));
    EXPECT_EQ(found, std::vector<string>{m_dir + "b.log"});
    EXPECT_FALSE(fn_b_FindFiles(m_dir + "B.LOG", found));
}

TEST_F(FileUtilTest, FindFilesWithNoMatchFails) {
    kvector<string> found;
    EXPECT_FALSE(fn_b_FindFiles(m_dir + "*.none", found));
    // Finding nothing is reported as a failure with an empty list, the same answer as for a folder
    // that does not exist, so false alone does not tell the two apart.
    EXPECT_TRUE(found.empty());
    EXPECT_NE(LogText().find("Invalid file find handle. "), string::npos);
    EXPECT_FALSE(fn_b_FindFiles(m_dir + "missing/*", found));
}

TEST_F(FileUtilTest, CheckDirectoryCreatesMissingParentsInOrder) {
    ASSERT_EQ(::mkdir((m_dir + "a").c_str(), 0755), 0);
    kvector<string> created;
    EXPECT_EQ(CheckDirectory((m_dir + "a/b/c").c_str(), created), 0);
    // Only folders made by this call are listed, parents before children, so "a", which was there
    // already, is missing from the list. A caller that undoes the work can walk the list
    // backwards.
    EXPECT_EQ(created, (std::vector<string>{m_dir + "a/b", m_dir + "a/b/c"}));
    EXPECT_TRUE(fn_b_IsDir(m_dir + "a/b/c"));

    created.clear();
    // A path that exists in full is a success that adds nothing, and a "/" at its end makes no
    // extra, empty level.
    EXPECT_EQ(CheckDirectory((m_dir + "a/b/c/").c_str(), created), 0);
    EXPECT_TRUE(created.empty());
    // A null name gives -1 and a log line, the same return value as a folder that cannot be made.
    EXPECT_EQ(CheckDirectory(nullptr, created), -1);
    EXPECT_NE(LogText().find("invalid parameters, null dir name"), string::npos);

    EXPECT_TRUE(fn_b_CheckDirectory((m_dir + "x/y/z/").c_str()));
    EXPECT_TRUE(fn_b_IsDir(m_dir + "x/y/z"));
    // "\" and ":" are ordinary characters of a name.
    EXPECT_TRUE(fn_b_CheckDirectory((m_dir + "p\\q:r").c_str()));
    EXPECT_TRUE(fn_b_IsDir(m_dir + "p\\q:r"));
}

TEST_F(FileUtilTest, CheckDirectoryFailsWhereAFileHasTheName) {
    Touch("file");
    kvector<string> created;
    // A file in the middle of the path and a file at its end are both failures: an existing entry
    // is accepted only if it is a folder. Nothing was created on the way, so the list stays empty.
    EXPECT_EQ(CheckDirectory((m_dir + "file/sub").c_str(), created), -1);
    EXPECT_EQ(CheckDirectory((m_dir + "file").c_str(), created), -1);
    EXPECT_FALSE(fn_b_CheckDirectory((m_dir + "file/sub").c_str()));
    EXPECT_FALSE(fn_b_CheckDirectory((m_dir + "file").c_str()));
    EXPECT_TRUE(created.empty());
}

TEST_F(FileUtilTest, MakeUniquePathNumbersTakenNames) {
    const string base = m_dir + "new/";  // missing: made on the way
    // Each call also creates the folder it returns, which is why the same request finds the name
    // taken next time. The site name is changed as in the ValidFileName cases, "my site" to
    // "my_site", before numbers are tried.
    EXPECT_EQ(fn_s_MakeUniquePath(base, "my site"), m_dir + "new/my_site");
    EXPECT_EQ(fn_s_MakeUniquePath(m_dir + "new", "my site"), m_dir + "new/my_site1");
    // The numbers run upwards from 1 and any entry blocks a name, not just a folder: my_site and
    // my_site1 are folders, my_site2 is this file, so the next free one is my_site3.
    fn_v_WriteWholeFile(m_dir + "new/my_site2", "a file takes the name too");
    EXPECT_EQ(fn_s_MakeUniquePath(base, "my site"), m_dir + "new/my_site3");
    EXPECT_TRUE(fn_b_IsDir(m_dir + "new/my_site3"));
    // The name ".." becomes "_", so the result stays below the base folder.
    EXPECT_EQ(fn_s_MakeUniquePath(base, ".."), m_dir + "new/_");
}

TEST_F(FileUtilTest, CopyDirCopiesTheTreeWithoutFollowingFolderLinks) {
    // The linked folder lies outside the source tree. Had the copy followed the link, dst/src/link
    // would be a real folder with a copy of "secret" in it.
    const string outside = m_tmp.file("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    fn_v_WriteWholeFile(outside + "/secret", "s");
    ASSERT_TRUE(fn_b_CheckDirectory((m_dir + "src/sub").c_str()));
    Touch("src/x.txt", "xx");
    Touch("src/sub/y.dat", "yyy");
    ASSERT_EQ(::symlink(outside.c_str(), (m_dir + "src/link").c_str()), 0);
    ASSERT_TRUE(fn_b_CheckDirectory((m_dir + "dst").c_str()));

    // The source folder itself is placed below the target, giving dst/src, and the "/" at the end
    // of the source does not change that.
    EXPECT_TRUE(fn_b_CopyDir(m_dir + "src/", m_dir + "dst", false));
    EXPECT_EQ(fn_s_ReadWholeFile(m_dir + "dst/src/x.txt"), "xx");
    EXPECT_EQ(fn_s_ReadWholeFile(m_dir + "dst/src/sub/y.dat"), "yyy");
    EXPECT_TRUE(fs::is_symlink(m_dir + "dst/src/link"));
    // The link is copied with its target text unchanged, so the copy points to the same outside
    // folder.
    EXPECT_EQ(fs::read_symlink(m_dir + "dst/src/link").string(), outside);

    // failIfExists keeps what is there; otherwise it is replaced.
    Touch("src/x.txt", "new");
    // Keeping an existing file still counts as success: the call returns true although x.txt was
    // not copied and holds "xx" and not "new".
    EXPECT_TRUE(fn_b_CopyDir(m_dir + "src", m_dir + "dst", true));
    EXPECT_EQ(fn_s_ReadWholeFile(m_dir + "dst/src/x.txt"), "xx");
    // Emptied so that the search for "ERROR!" below sees only what the next copy logs, not lines
    // of the copy before it.
    fn_v_WriteWholeFile(m_log->m_sLogFilePath, "");  // the log appends
    EXPECT_TRUE(fn_b_CopyDir(m_dir + "src", m_dir + "dst", false));
    EXPECT_EQ(fn_s_ReadWholeFile(m_dir + "dst/src/x.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(m_dir + "dst/src/link"));
    EXPECT_EQ(LogText().find("ERROR!"), string::npos) << "a replaced link is no failure";

    // Into itself would never end.
    EXPECT_FALSE(fn_b_CopyDir(m_dir + "src", m_dir + "src/sub", false));
    EXPECT_FALSE(fn_b_IsDir(m_dir + "src/sub/src"));
}

// Which names go is decided by the name alone and with exact case, so MAIN.dat stays. A ".damaged"
// ending, with or without a number, is judged by the name in front of it: main.dat.damaged2 goes,
// notes.txt.damaged stays. Among other .dat names 1x.dat goes and backup.dat stays.
TEST_F(FileUtilTest, RemoveDirDeletesOnlyStatisticsFiles) {
    ASSERT_TRUE(fn_b_CheckDirectory((m_dir + "db/2010.dat").c_str()));  // a folder, kept
    // clang-format off
    const struct { const char* name; bool deleted; } files[] = {
        {"main.dat",     true},
        {"live.dat",     true},
        {"tmp.dat",      true},
        {"ip.dat",       true},
        {"merged.dat",   true},
        {"touched.dat",  true},
        {"carry.dat",    true},
        {"db.lock",      true},
        {"20100704.dat", true},
        {"20100704.dat.damaged",  true},
        {"main.dat.damaged2",     true},
        {"notes.txt.damaged",     false},
        {"1x.dat",       true},
        {"notes.txt",    false},
        {"backup.dat",   false},
        {"MAIN.dat",     false},
        {"20100704.da",  false},
        {"main.dat.bak", false},
    };
    // clang-format on
    for (const auto& f : files) Touch(string("db/") + f.name);

    // The call succeeds even though foreign files remain and keep the folder in place, so true
    // does not mean that the folder is gone.
    EXPECT_TRUE(fn_b_RemoveDir(m_dir + "db"));
    for (const auto& f : files) EXPECT_EQ(Exists(string("db/") + f.name), !f.deleted) << f.name;
    // The name 2010.dat would fit a statistics file, but an entry that is a folder is left alone.
    EXPECT_TRUE(fn_b_IsDir(m_dir + "db/2010.dat"));
}

TEST_F(FileUtilTest, RemoveDirRemovesTheFolderWhenNothingIsLeft) {
    ASSERT_EQ(::mkdir((m_dir + "db").c_str(), 0755), 0);
    // The journal subfolder and the main.dat in it must go as well, or the outer folder could not
    // be removed.
    ASSERT_EQ(::mkdir((m_dir + "db/journal").c_str(), 0755), 0);
    for (const char* name : {"main.dat", "ip.dat", "20120101.dat", "2012.dat", "journal/main.dat"})
        Touch(string("db/") + name);
    // Not while a run holds the folder.
    {
        CFileLock held;
        // Takes the same lock file inside the folder that fn_b_RemoveDir has to respect. The inner
        // scope ends the lock before the second, successful call.
        ASSERT_EQ(held.mfn_e_Lock(m_dir + "db/" + kStatLockFileName, 0, nullptr), CFileLock::eLocked);
        EXPECT_FALSE(fn_b_RemoveDir(m_dir + "db/"));
        // The refusal comes before the first deletion, so a folder in use stays complete.
        EXPECT_TRUE(Exists("db/main.dat"));
    }
    EXPECT_TRUE(fn_b_RemoveDir(m_dir + "db/"));
    EXPECT_FALSE(Exists("db"));
    EXPECT_FALSE(fn_b_RemoveDir(""));
    EXPECT_FALSE(fn_b_RemoveDir(m_dir + "missing"));
}

TEST_F(FileUtilTest, TempDirIsPrivateAndTheDownloadFallback) {
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", m_tmp.path().c_str(), 1);  // before the first call of this process
    const string temp = fn_s_GetTempDir();
    // After the change the old pointer is only compared with null, which tells an unset variable
    // from an empty one; the value itself comes from the copy.
    if (oldTmp) {
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    ASSERT_FALSE(temp.empty());
    // rfind with position 0 can match only at the start, so this checks that the folder lies below
    // the TMPDIR set above.
    EXPECT_EQ(temp.rfind(m_tmp.path(), 0), 0u);
    EXPECT_EQ(temp.back(), '/');
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask covers the special bits too, so the mode has to be exactly 0700: full access for
    // the owner and none for others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // TMPDIR has its old value again by now, so an equal answer shows that the path was remembered
    // and not worked out anew.
    EXPECT_EQ(fn_s_GetTempDir(), temp) << "one folder per process";

    // The first argument chooses the folder: 0 ignores the given one and falls back to the
    // temporary folder, while 1 and 2 return the given one as it is.
    EXPECT_EQ(fn_s_GetDownloadDir(0, "/cache/"), temp);
    EXPECT_EQ(fn_s_GetDownloadDir(1, "/cache/"), "/cache/");
    EXPECT_EQ(fn_s_GetDownloadDir(2, "/cache/"), "/cache/");
}

// ---- Calendar quarters

int64_t fn_i64_At(int y, int mo, int d, int h, int mi, int s) { return CKTime(y, mo, d, h, mi, s).GetTime(); }

// Both ends of a range belong to it, from 00:00:00 on the first day to 23:59:59 on the last. For
// May 2012 the quarter is April 1 to June 30 and the previous one January 1 to March 31; for
// January the previous quarter falls into the year before, October to December 2011.
TEST(QuarterTest, QuarterAndPreviousQuarter) {
    // clang-format off
    const struct { int month; int qFirst, qLast, pYear, pFirst, pLast; } cases[] = {
        // month  quarter   previous quarter (year, first month, last month)
        { 1,      1,  3,    2011, 10, 12},
        { 2,      1,  3,    2011, 10, 12},
        { 5,      4,  6,    2012,  1,  3},
        { 9,      7,  9,    2012,  4,  6},
        {10,     10, 12,    2012,  7,  9},
        {12,     10, 12,    2012,  7,  9},
    };
    // clang-format on
    static const int kLastDay[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        const CKTime time(2012, c.month, 15, 12, 30, 0);
        int64_t start = 0;
        int64_t end = 0;
        fn_v_GetQuarterTimeRange(time, start, end);
        EXPECT_EQ(start, fn_i64_At(2012, c.qFirst, 1, 0, 0, 0));
        // kLastDay is indexed by the month number, with slot 0 as padding: a quarter ending in
        // June looks up slot 6 and gets 30.
        EXPECT_EQ(end, fn_i64_At(2012, c.qLast, kLastDay[c.qLast], 23, 59, 59));
        fn_v_GetPrevQuarterTimeRange(time, start, end);
        EXPECT_EQ(start, fn_i64_At(c.pYear, c.pFirst, 1, 0, 0, 0));
        EXPECT_EQ(end, fn_i64_At(c.pYear, c.pLast, kLastDay[c.pLast], 23, 59, 59));
    }
}

}  // namespace
