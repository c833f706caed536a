// Copyright (c) Kurmo Rivex developers.
//
// Writing, locking, sweeping and removing where a symbolic link was planted:
// the link is refused or removed as a link, and what it leads to is never
// written, created or removed.
#include "foundation/NoFollow.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "foundation/CheckedFile.h"
#include "foundation/FileUtil.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"

namespace {

using ::testing::HasSubstr;

// Asks with lstat, so a link counts as existing by itself, even when it dangles. With stat, a
// check that a link is gone would also pass when just its target was missing.
bool fn_b_Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A folder that tells whether anything reached through a link touched it:
// "victim/keep.txt" and "victim/main.dat" hold "keep"; "victim/run-old/" and
// "victim/absent" (not made) are what a followed sweep or lock would remove
// or create.
class NoFollowTest : public ::testing::Test {
protected:
    // The victim folder comes first because mkdir makes a single level, and the files come last
    // because they need their folders. The member dir is already constructed when this body runs,
    // so Victim() can be used here.
    NoFollowTest() {
        ::mkdir(Victim("").c_str(), 0700);
        ::mkdir(Victim("run-old").c_str(), 0700);
        for (const char* name : {"keep.txt", "main.dat", "run-old/keep.txt"}) fn_v_WriteWholeFile(Victim(name), "keep");
    }
    std::string Victim(const std::string& name) const { return dir.file("victim/" + name); }
    // Compares contents rather than mere existence, so a target truncated by an opening with "wb"
    // fails as well as one that was removed. The file name is streamed to tell which of the three
    // changed.
    void ExpectVictimUntouched() const {
        for (const char* name : {"keep.txt", "main.dat", "run-old/keep.txt"})
            EXPECT_EQ(fn_s_ReadWholeFile(Victim(name)), "keep") << name;
        // Being asked with lstat, this notices a file, a folder or a link made under that name.
        EXPECT_FALSE(fn_b_Exists(Victim("absent")));
    }

    // gtest builds a new fixture object for each test, so every test and every row of the table
    // starts with a fresh folder and a link planted by one case cannot reach another.
    CTempDir dir;
};

// One row of the table: a link at m_pLink is planted to lead to m_pTarget, then m_fnAct runs. An
// empty target means the victim folder itself, and "absent" gives a dangling link, which shows
// whether an operation would create something through it.
struct CLinkCase {
    const char* m_pName;
    const char* m_pLink;    // planted under the test folder
    const char* m_pTarget;  // under the victim folder
    // The operation on the test folder (ending with "/"); true when it gave
    // the outcome the case expects.
    std::function<bool(const std::string& base)> m_fnAct;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of CLinkCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CLinkCase& linkCase, std::ostream* out) { *out << linkCase.m_pName; }

class NoFollowLinkTest : public NoFollowTest, public ::testing::WithParamInterface<CLinkCase> {};

TEST_P(NoFollowLinkTest, IsRefusedOrRemovedAsALinkAndItsTargetIsUntouched) {
    const CLinkCase& linkCase = GetParam();
    const std::string link = dir.file(linkCase.m_pLink);
    ::mkdir(dir.file("stats").c_str(), 0700);
    ::mkdir(dir.file("runs").c_str(), 0700);
    // Asserted, because without the link the operation would meet a plain or missing path and the
    // case would prove nothing. The folders "stats" and "runs" are made before it since several
    // links are planted inside them. symlink does not need its target to exist, which the "absent"
    // rows rely on.
    ASSERT_EQ(::symlink(Victim(linkCase.m_pTarget).c_str(), link.c_str()), 0);
    EXPECT_TRUE(linkCase.m_fnAct(dir.path()));
    ExpectVictimUntouched();
}

// True when no stream came back and the reason was ELOOP. errno still belongs to the opening when
// it is read: fclose runs just when a stream was opened, and then !stream is false and errno is
// not looked at. A stream opened by mistake is closed, not leaked.
bool fn_b_StreamRefused(const std::string& path, const char* mode) {
    FILE* stream = fn_p_OpenStream(path.c_str(), mode);
    if (stream) std::fclose(stream);
    return !stream && errno == ELOOP;
}

// clang-format off
const CLinkCase kLinkCases[] = {
    {"PageWrite", "page.html", "keep.txt", [](const std::string& base) { return fn_b_StreamRefused(base + "page.html", "wb"); }},
    {"LogAppend", "krvx64.log", "keep.txt", [](const std::string& base) { return fn_b_StreamRefused(base + "krvx64.log", "at+"); }},
    {"DanglingWrite", "page.html", "absent", [](const std::string& base) { return fn_b_StreamRefused(base + "page.html", "wt"); }},
    {"Lock", "db.lock", "absent", [](const std::string& base) {
         // The link dangles, so a lock file created through it would appear as victim/absent. The
         // outcome has to be eFailed with ELOOP kept in the lock object, and the text for that
         // error has to be the wording for links.
         CFileLock lock;
         return lock.mfn_e_Lock(base + "db.lock", 0, nullptr) == CFileLock::eFailed && lock.mfn_i_Error() == ELOOP &&
                fn_s_FileErrorText(lock.mfn_i_Error()) == kLinkRefusedText;
     }},
    {"LockNeverFree", "db.lock", "keep.txt", [](const std::string& base) { return !fn_b_IsLockFree(base + "db.lock"); }},
    {"RemoveTree", "stats/journal", "", [](const std::string& base) {
         // A folder can be removed only once it is empty, so "stats" being gone proves that the
         // link inside was unlinked. Had the removal descended through it, the victim's files
         // would be missing afterwards.
         std::string error;
         return fn_b_RemoveTree(base + "stats", error) && !fn_b_Exists(base + "stats");
     }},
    {"StatisticsJournal", "stats/journal", "", [](const std::string& base) {
         // The victim also holds a main.dat. A removal that went into "journal" through the link
         // would take that one too, which ExpectVictimUntouched would then notice.
         fn_v_WriteWholeFile(base + "stats/main.dat", "x");
         return fn_b_RemoveDir(base + "stats") && !fn_b_Exists(base + "stats/main.dat");
     }},
    {"StatisticsFolder", "linked-stats", "", [](const std::string& base) { return !fn_b_RemoveDir(base + "linked-stats"); }},
    {"SweptFolder", "runs/run-link", "", [](const std::string& base) {
         // The empty prefix and the false flag leave neither the name nor the missing run.lock as
         // a reason to skip run-link. It stays because it is a link, and the sweep as a whole
         // still succeeds.
         std::string error;
         return fn_b_SweepUnlockedFolders(base + "runs", "", "run.lock", false, error) && fn_b_Exists(base + "runs/run-link");
     }},
    {"SweptParent", "linked-runs", "", [](const std::string& base) {
         // Here the folder to sweep is itself the link. Following it would put victim/run-old up
         // for removal, so the call must fail and give the link as the reason.
         std::string error;
         return !fn_b_SweepUnlockedFolders(base + "linked-runs", "", "run.lock", false, error) &&
                error.find(kLinkRefusedText) != std::string::npos;
     }},
    {"OwnFolder", "stats/journal", "", [](const std::string& base) {
         // The link leads to an existing folder, so a check that follows links would accept it as
         // already made. The error names the path asked for and then the reason.
         std::string error;
         return !fn_b_MakeOwnFolder(base + "stats/journal", 0700, error) &&
                error == base + "stats/journal: " + kLinkRefusedText;
     }},
    {"FolderBelowARoot", "stats/a", "", [](const std::string& base) {
         // The link is a middle part of the path. The error names "stats/a", the part where the
         // walk stopped, not the whole path asked for.
         std::string error;
         return !fn_b_MakeFoldersBelow(base + "stats", "a/absent", 0700, error) &&
                error == base + "stats/a: " + kLinkRefusedText;
     }},
    {"LastFolderBelowARoot", "stats/a", "absent", [](const std::string& base) {
         // mkdir reports a name taken by a link as existing, even when the link dangles. That must
         // not pass for a folder that is already there.
         std::string error;
         return !fn_b_MakeFoldersBelow(base + "stats", "a", 0700, error) &&
                error == base + "stats/a: " + kLinkRefusedText;
     }},
    {"FileBelowARoot", "stats/a", "", [](const std::string& base) {
         // O_NOFOLLOW guards just the last part of a path, and here the link comes earlier, so
         // each part has to be opened on its own. The root is given with its closing slash, yet
         // the error path holds a single one.
         std::string error;
         const int fd = fn_i_OpenBelow(base + "stats/", "a/absent", O_WRONLY | O_CREAT, 0600, error);
         return fd < 0 && errno == ELOOP && error == base + "stats/a: " + kLinkRefusedText;
     }},
    {"StreamBelowARoot", "stats/a", "", [](const std::string& base) {
         // victim/keep.txt exists, so an opening with "wb" that followed the link would empty it.
         // errno must still be ELOOP after the error text was built.
         std::string error;
         return !fn_p_OpenStreamBelow(base + "stats", "a/keep.txt", "wb", error) && errno == ELOOP;
     }},
    {"StatisticsBelowARoot", "stats/a", "", [](const std::string& base) {
         ::mkdir((base + "stats/b").c_str(), 0700);
         // "stats/b" is a real folder for contrast. The main.dat put into victim/run-old gives a
         // removal through "stats/a" something to delete, so its survival means something.
         fn_v_WriteWholeFile(base + "stats/b/main.dat", "x");
         fn_v_WriteWholeFile(base + "victim/run-old/main.dat", "keep");
         // The path through the link is refused first and its file is still there; then the real
         // folder goes as a whole, although its path ends with a slash.
         return !fn_b_RemoveDir(base + "stats/a/run-old", base + "stats") &&
                fn_b_Exists(base + "victim/run-old/main.dat") && fn_b_RemoveDir(base + "stats/b/", base + "stats") &&
                !fn_b_Exists(base + "stats/b");
     }},
    {"LastPartBelowARoot", "stats/page.html", "keep.txt", [](const std::string& base) {
         // The target exists and could be appended to, so nothing but the link can make this
         // opening fail. The reason is read from errno, as this call takes no error string.
         CKFile file;
         file.m_bReportErrors = false;
         return !file.mfn_b_OpenBelow(base + "stats", "page.html", "at") && errno == ELOOP;
     }},
    {"ReplacedFile", "page.html", "keep.txt", [](const std::string& base) {
         // Once the link itself is unlinked, "wb" creates a plain file under the free name.
         // Without this step the opening would be refused, as in the PageWrite row.
         if (!fn_b_RemoveIfLink(base + "page.html")) return false;
         CKFile file;
         return file.mfn_b_Open(base + "page.html", "wb") && !fn_b_IsSymLink(base + "page.html");
     }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NoFollowTest, NoFollowLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<CLinkCase>& linkCase) { return linkCase.param.m_pName; });

// The root is taken as given, even through a link; below it each folder is
// made and reached on its own, and ".." cannot leave it.
TEST_F(NoFollowTest, BelowARootFoldersAreMadeAndFilesOpenedPartByPart) {
    // "root" is a link to "real", so what is made through the one is looked for under the other.
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("root").c_str()), 0);
    std::string error;
    // The "." part and the closing slash add no folder of their own, so this makes real/daily and
    // real/daily/20240305.
    ASSERT_TRUE(fn_b_MakeFoldersBelow(dir.file("root"), "daily/./20240305/", 0700, error)) << error;
    EXPECT_TRUE(fn_b_IsDir(dir.file("real/daily/20240305")));
    // An empty relative path names the root, which exists already, and that counts as success.
    EXPECT_TRUE(fn_b_MakeFoldersBelow(dir.file("root"), "", 0700, error)) << "the root itself";
    CKFile page;
    ASSERT_TRUE(page.mfn_b_OpenBelow(dir.file("root"), "daily/20240305/index.html", "wt"));
    // The name kept is the root as given plus the relative path, not the place the link resolves
    // to.
    EXPECT_EQ(page.mfn_s_GetFileName(), dir.file("root/daily/20240305/index.html"));
    std::fputs("page\n", page.m_pStream);
    // The stream is buffered, so it must be closed before the file is read back.
    page.mfn_v_Close();
    // The "t" in the mode turns "\n" into "\r\n" on disk, so "page\n" is read back as "page\r\n".
    EXPECT_EQ(fn_s_ReadWholeFile(dir.file("real/daily/20240305/index.html")), "page\r\n");

    // Resolved in full, this path would be victim/absent. The walk stops at the first "..",
    // although that one alone would lead back to the root and no further, and the error names that
    // part.
    EXPECT_FALSE(fn_b_MakeFoldersBelow(dir.file("root"), "daily/../../victim/absent", 0700, error));
    EXPECT_EQ(error, dir.file("root/daily/..") + ": it leads out of its folder");
    // A folder can be opened with O_RDONLY, so without a check for the missing file name this
    // would hand out the root itself.
    EXPECT_LT(fn_i_OpenBelow(dir.file("root"), "", O_RDONLY, 0, error), 0) << "no file named";
    ExpectVictimUntouched();
}

// A folder swapped for a link after it was held: every file operation on a
// path below it still works in the folder held; a folder below it swapped
// the same way is refused by name. The link's target is never touched.
TEST_F(NoFollowTest, AHeldFolderSwappedForALinkIsNeverFollowed) {
    const std::string stats = dir.file("stats");
    // Both levels, "stats" and "journal", are made by this one call.
    ASSERT_TRUE(fn_b_CheckDirectory((stats + "/journal").c_str()));
    fn_v_WriteWholeFile(stats + "/old.dat", "old");
    CHeldFolder held;
    const int fd = fn_i_OpenFolderNoFollow(stats);
    ASSERT_GE(fd, 0);
    // From here on, paths that begin with stats are looked up from this descriptor. A descriptor
    // stays with the folder whatever its name becomes, so it has to be taken before the swap
    // below.
    held.mfn_v_Hold(fd, stats);
    // The swap: the folder moves away and a link to the victim takes its name.
    ASSERT_EQ(::rename(stats.c_str(), dir.file("moved").c_str()), 0);
    // A plain lookup of any path under stats would now end in the victim folder.
    ASSERT_EQ(::symlink(Victim("").c_str(), stats.c_str()), 0);

    {
        // The block ends the archive and the writer before the file is synced and renamed. The
        // archive is declared second, so it is destroyed while the writer's file still exists.
        CCheckedFileWriter writer(stats + "/journal/day.dat.1");
        CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
        ar.WriteString("day");
        writer.mfn_v_Commit(true);
    }
    fn_v_SyncFile(stats + "/journal/day.dat.1");
    fn_v_SyncFolder(stats + "/journal");
    // The victim has a main.dat of its own, which a rename through the link would replace.
    fn_v_RenameFile(stats + "/journal/day.dat.1", stats + "/main.dat");
    std::string read;
    EXPECT_TRUE(fn_b_ReadCheckedFile(stats + "/main.dat", [&read](CKArchive& ar) { ar.ReadString(read); }));
    EXPECT_EQ(read, "day");
    // The new name is given in terms of the path asked for, so it can be passed straight on to
    // fn_v_RemoveFile below.
    EXPECT_EQ(fn_s_MoveAside(stats + "/old.dat"), stats + "/old.dat.damaged");
    fn_v_RemoveFile(stats + "/old.dat.damaged");
    CFileLock lock;
    EXPECT_EQ(lock.mfn_e_Lock(stats + "/db.lock", 0, nullptr), CFileLock::eLocked);
    // Looked up under "moved", the name the held folder has now, and so without help from the held
    // descriptor.
    EXPECT_TRUE(fn_b_Exists(dir.file("moved/main.dat")));
    EXPECT_TRUE(fn_b_Exists(dir.file("moved/db.lock")));
    EXPECT_FALSE(fn_b_Exists(dir.file("moved/old.dat.damaged")));

    // The second swap is inside the held folder. Holding covers that folder alone, so "journal"
    // below it is still checked as a part of the path and must be refused.
    ASSERT_EQ(::rename(dir.file("moved/journal").c_str(), dir.file("moved/journal-old").c_str()), 0);
    ASSERT_EQ(::symlink(Victim("").c_str(), dir.file("moved/journal").c_str()), 0);
    try {
        // The constructor is expected to throw, so reaching the next line is the failure.
        CCheckedFileWriter writer(stats + "/journal/keep.txt");
        ADD_FAILURE() << "written through a link";
    } catch (const CKFatalException& e) {
        // The message gives the file asked for, then the part that was refused, both with the
        // original path although the folder is now called "moved".
        EXPECT_EQ(std::string(e.what()), "failed in creating " + stats + "/journal/keep.txt: " + stats + "/journal: " +
                                             kLinkRefusedText);
    }
    // A removal that followed the link would take victim/keep.txt.
    EXPECT_FALSE(fn_b_UnlinkHeld(stats + "/journal/keep.txt"));
    EXPECT_EQ(errno, ELOOP);
    ExpectVictimUntouched();
    EXPECT_FALSE(fn_b_Exists(Victim("main.dat.damaged")));
    EXPECT_FALSE(fn_b_Exists(Victim("db.lock")));
}

// Works on the text alone; none of these paths needs to exist. "/out/a/../b" reduces to "/out/b"
// and gives "b", while "/out/../etc/passwd" reduces to a path outside. Whole parts are compared,
// so "/outer/a" is not below "/out/". The root itself counts as below with an empty rest, and an
// empty root contains nothing.
TEST(NoFollowPathTest, PathBelowARootIsFoundLexically) {
    // clang-format off
    const struct { const char* root; const char* path; bool below; const char* relative; } cases[] = {
        {"/out/",   "/out/daily/1/index.html", true,  "daily/1/index.html"},
        {"/out",    "/out/daily/",             true,  "daily"},
        {"/out/",   "/out",                    true,  ""},
        {"/out/./", "/out/a/../b",             true,  "b"},
        {"/",       "/out/a",                  true,  "out/a"},
        {"/out/",   "/outer/a",                false, ""},
        {"/out/",   "/out/../etc/passwd",      false, ""},
        {"",        "/out/a",                  false, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string relative;
        EXPECT_EQ(fn_b_PathBelow(c.root, c.path, relative), c.below) << c.root << " " << c.path;
        // For a path outside the root just the result is checked; this test sets no rule for what
        // relative then holds.
        if (c.below) {
            EXPECT_EQ(relative, c.relative) << c.root << " " << c.path;
        }
    }
}

// Each folder stands for one rule: "krvx.dead" has a lock file nobody holds, "krvx.live" has a
// held one, "krvx.unlocked" has none, and "other.dead" lacks the prefix. The first sweep may
// remove just the first of them.
TEST_F(NoFollowTest, SweepRemovesOnlyThisUsersUnlockedFoldersOfThePrefix) {
    const std::string runs = dir.file("runs/");
    for (const char* name : {"krvx.dead", "krvx.live", "krvx.unlocked", "other.dead"}) {
        ASSERT_TRUE(fn_b_CheckDirectory((runs + name + "/sub").c_str()));
        fn_v_WriteWholeFile(runs + name + "/sub/file", "x");
    }
    for (const char* name : {"krvx.dead", "krvx.live", "other.dead"}) fn_v_WriteWholeFile(runs + name + "/krvx.lock", "");
    // Held until the test ends, so it covers both sweeps. The holder is this same process, so the
    // sweep has to notice a lock even when it is not another process that holds it.
    CFileLock live;
    ASSERT_EQ(live.mfn_e_Lock(runs + "krvx.live/krvx.lock", 0, nullptr), CFileLock::eLocked);

    std::string error;
    EXPECT_TRUE(fn_b_SweepUnlockedFolders(runs, "krvx.", "krvx.lock", true, error)) << error;
    EXPECT_FALSE(fn_b_Exists(runs + "krvx.dead"));
    for (const char* name : {"krvx.live", "krvx.unlocked", "other.dead"}) EXPECT_TRUE(fn_b_Exists(runs + name)) << name;
    // Without the lock file required, a folder without one goes too.
    EXPECT_TRUE(fn_b_SweepUnlockedFolders(runs, "krvx.", "krvx.lock", false, error)) << error;
    EXPECT_FALSE(fn_b_Exists(runs + "krvx.unlocked"));
    // The file deep inside is checked, since a sweep that emptied the folder but left it standing
    // would pass a check of the folder alone.
    EXPECT_TRUE(fn_b_Exists(runs + "krvx.live/sub/file"));
}

// A run killed before its end leaves its temporary folder; the next process
// that makes one removes it, but not a live process's one, nor anything a
// link there leads to.
TEST_F(NoFollowTest, TemporaryFolderSweepsWhatKilledRunsLeft) {
    const std::string base = dir.file("tmp/");
    ASSERT_TRUE(fn_b_CheckDirectory((base + "krvx.killed/report-abc123").c_str()));
    ASSERT_TRUE(fn_b_CheckDirectory((base + "krvx.living").c_str()));
    // A lock file that exists but is not held is what a killed process leaves, because the system
    // drops its lock when it ends.
    fn_v_WriteWholeFile(base + "krvx.killed/" + kTempLockFileName, "");
    CFileLock living;
    ASSERT_EQ(living.mfn_e_Lock(base + "krvx.living/" + kTempLockFileName, 0, nullptr), CFileLock::eLocked);
    ASSERT_EQ(::symlink(Victim("").c_str(), (base + "krvx.linked").c_str()), 0);
    ::setenv("TMPDIR", base.c_str(), 1);

    // Called while TMPDIR points at base, after all leftovers are in place, because the sweep
    // happens as part of this call.
    const std::string made = fn_s_GetTempDir();
    ::unsetenv("TMPDIR");
    ASSERT_THAT(made, ::testing::StartsWith(base + kTempDirPrefix));
    EXPECT_TRUE(fn_b_Exists(made + kTempLockFileName));
    // The lock on the new folder is still held after the call returns. That is what keeps another
    // process's sweep from taking the folder for a leftover.
    EXPECT_FALSE(fn_b_IsLockFree(made + kTempLockFileName));
    EXPECT_FALSE(fn_b_Exists(base + "krvx.killed"));
    EXPECT_TRUE(fn_b_Exists(base + "krvx.living"));
    EXPECT_TRUE(fn_b_IsSymLink(base + "krvx.linked"));
    ExpectVictimUntouched();
}

}  // namespace
