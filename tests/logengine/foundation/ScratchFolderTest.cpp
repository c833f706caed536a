// Copyright (c) Kurmo Rivex developers.
//
// Folders removed at the end of a run are not synced. fsync(2) and
// sync_file_range(2) are replaced in this test program by counters, so that
// the syncs that would reach the disk can be counted.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <errno.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "foundation/CheckedFile.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/FileUtil.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"

namespace {
std::atomic<int> g_iSyncs{0};
}  // namespace

extern "C" int fsync(int) {
    ++g_iSyncs;
    return 0;
}

extern "C" int sync_file_range(int, off64_t, off64_t, unsigned int) {
    ++g_iSyncs;
    return 0;
}

namespace {

// The syncs of committing one large file into folder, syncing it again and
// syncing the folder (named with and without its "/").
int fn_i_SyncsOfCommitIn(const std::string& folder) {
    const int before = g_iSyncs;
    const std::string path = folder + "data.dat";
    for (const bool sync : {true, false}) {
        CCheckedFileWriter writer(path);
        {
            CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
            const std::string block(1 << 20, 'x');
            ar.Write(block.data(), static_cast<uint32_t>(block.size()));
        }
        writer.mfn_v_Commit(sync);
    }
    fn_v_SyncFile(path);
    fn_v_SyncFolder(folder);
    fn_v_SyncFolder(folder.substr(0, folder.size() - 1));
    return g_iSyncs - before;
}

}  // namespace

TEST(ScratchFolderTest, FilesUnderAScratchFolderAreNotSynced) {
    CTempDir dir;
    const std::string kept = dir.file("kept/"), dropped = dir.file("dropped/");
    ASSERT_TRUE(std::filesystem::create_directory(kept));
    ASSERT_TRUE(std::filesystem::create_directory(dropped));
    fn_v_AddScratchFolder(dropped);
    // A synced commit, a large unsynced commit's write-back, the file, the
    // folder twice.
    EXPECT_EQ(fn_i_SyncsOfCommitIn(kept), 5);
    EXPECT_EQ(fn_i_SyncsOfCommitIn(dropped), 0);
    // A saved configuration file.
    const int before = g_iSyncs;
    CConfigFileManager config;
    config.mfn_b_BeginSave(dropped + "settings.ml");
    config.mfn_v_EndSave();
    EXPECT_EQ(g_iSyncs, before);
    fn_v_RemoveScratchFolder(dropped);
    EXPECT_EQ(fn_i_SyncsOfCommitIn(dropped), 5);
}

TEST(ScratchFolderTest, TheProcessTemporaryFolderIsNotSyncedButFaultsStillFire) {
    const std::string temp = fn_s_GetTempDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(fn_i_SyncsOfCommitIn(temp), 0);
    // The fault hook is asked at a sync that does not reach the disk.
    fn_v_SetFileFaultHook([](EFileOp op, const char*) { return op == EFileOp::eSync ? EIO : 0; });
    EXPECT_THROW(fn_v_SyncFile(temp + "data.dat"), CKFatalException);
    fn_v_SetFileFaultHook(nullptr);
}
