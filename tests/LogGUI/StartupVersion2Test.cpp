// Copyright (c) Kurmo Rivex developers.
//
// Start-up with a version-2 installation only: "Kurmo Rivex 2/krvx.dat" in
// the XDG data home (written by the version-2 fixture writer, scrambled with
// the test key) is imported at a first start, and an import that fails
// leaves a fresh start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "KSVFixtureWriter.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "shell/Startup.h"

namespace {

class StartupVersion2Test : public ::testing::Test {
protected:
    void SetUp() override {
        fn_b_CheckDirectory(mfn_s_Version2Dir().c_str());
        // The test key, as the key file of the importer's format.
        m_sKeyFile = home.mfn_s_Scratch() + "krvx2key.ml";
        fn_v_WriteWholeFile(m_sKeyFile,
                            "<ksvkey>\r\n\tlengthkey=0x5EC2E7A1\r\n"
                            "\ttable=\"112233445566778899AABBCCDDEEF00F0180\"\r\n</ksvkey>\r\n");
        setenv(CKSVScrambleKey::kKeyFileEnv, m_sKeyFile.c_str(), 1);
    }
    void TearDown() override { unsetenv(CKSVScrambleKey::kKeyFileEnv); }

    std::string mfn_s_Version2Dir() const { return home.mfn_s_XdgDataHome() + "Kurmo Rivex 2/"; }
    // A version-2 file (version 2.0.6, which scrambles passwords) with one
    // site named name.
    static std::string fn_s_Version2File(const std::string& name) {
        CKSVLogDataManager data;
        data.m_vpSites.push_back(fn_p_MakeRichSite(3, 4, name));
        return fn_s_MakeKSVFile(0x20006, data);
    }

    CGuiTestHome home;
    CEventLogCapture log;
    std::string m_sKeyFile;
};

TEST_F(StartupVersion2Test, FirstStartImportsTheVersion2File) {
    const std::string v2File = mfn_s_Version2Dir() + "krvx.dat";
    fn_v_WriteWholeFile(v2File, fn_s_Version2File("alpha"));

    CStartupResult result;
    ASSERT_TRUE(fn_b_InitDataRoot(*fn_p_GetLogDataManager(), result)) << log.mfn_s_Text();
    EXPECT_TRUE(result.m_bMigrated);
    EXPECT_FALSE(result.m_bLoadFailed);
    const CLogDataManager& root = *fn_p_GetLogDataManager();
    ASSERT_EQ(root.m_vpProject.size(), 1u);
    const CProjectData& project = *root.m_vpProject[0];
    EXPECT_EQ(project.m_xSiteInfo.m_sName, "alpha");
    EXPECT_FALSE(project.m_vpProfile.empty());
    // The scrambled password came through the key file.
    ASSERT_FALSE(project.m_xLogFileCfg.m_vServers.empty());
    EXPECT_EQ(project.m_xLogFileCfg.m_vServers[0].m_xFTPServer.m_sPassword, "ftp-secret");
    EXPECT_EQ(log.mfn_s_Text().find("ftp-secret"), std::string::npos);
    EXPECT_EQ(log.mfn_i_Count("Configuration of version 2 was read from " + v2File), 1u);
    EXPECT_FALSE(root.m_xOption.m_vFileType.empty());
    // Start-up writes nothing; the old file stays as it was.
    EXPECT_FALSE(fn_b_IsFileExist((home.mfn_s_DataDir() + "krvx.ml").c_str()));
    EXPECT_EQ(fn_s_ReadWholeFile(v2File), fn_s_Version2File("alpha"));
}

TEST_F(StartupVersion2Test, Version3FolderComesBeforeTheVersion2File) {
    fn_v_WriteWholeFile(mfn_s_Version2Dir() + "krvx.dat", fn_s_Version2File("alpha"));
    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_xOption.mfn_v_ResetToDefault();
    fn_p_AddTestProject(root, "Version3", fn_s_SampleLogPath(), home.mfn_s_Scratch(), home.mfn_s_Scratch() + "out/");
    const std::string v3Dir = home.mfn_s_XdgDataHome() + "Kurmo Rivex 3/";
    fn_b_CheckDirectory(v3Dir.c_str());
    ASSERT_TRUE(root.mfn_b_Save((v3Dir + "krvx.ml").c_str()));
    root.mfn_v_Clear();

    CStartupResult result;
    ASSERT_TRUE(fn_b_InitDataRoot(root, result));
    EXPECT_TRUE(result.m_bMigrated);
    ASSERT_EQ(root.m_vpProject.size(), 1u);
    EXPECT_EQ(root.m_vpProject[0]->m_xSiteInfo.m_sName, "Version3");
    EXPECT_EQ(log.mfn_i_Count("Configuration of version 2"), 0u);
}

// A version-2 file that cannot be imported leaves a fresh start with the
// default options, and nothing is written.
TEST_F(StartupVersion2Test, FailedImportStartsFresh) {
    const std::string whole = fn_s_Version2File("alpha");
    struct SCase {
        const char* name;
        std::string bytes;
        bool withKey;
    };
    const SCase cases[] = {
        {"truncated file", whole.substr(0, whole.size() / 2), true},
        {"not a version-2 file", "KRVX this is text", true},
        {"no key for the scrambled fields", whole, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        fn_v_WriteWholeFile(mfn_s_Version2Dir() + "krvx.dat", c.bytes);
        if (c.withKey)
            setenv(CKSVScrambleKey::kKeyFileEnv, m_sKeyFile.c_str(), 1);
        else
            setenv(CKSVScrambleKey::kKeyFileEnv, (home.mfn_s_Scratch() + "missing.ml").c_str(), 1);
        CLogDataManager& root = *fn_p_GetLogDataManager();
        root.m_vpProject.push_back(std::make_unique<CProjectData>());  // left from before: must go

        CStartupResult result;
        ASSERT_TRUE(fn_b_InitDataRoot(root, result));
        EXPECT_FALSE(result.m_bMigrated);
        EXPECT_FALSE(result.m_bLoadFailed);
        EXPECT_TRUE(root.m_vpProject.empty());
        EXPECT_FALSE(root.m_xOption.m_vFileType.empty());
        EXPECT_FALSE(fn_b_IsFileExist((home.mfn_s_DataDir() + "krvx.ml").c_str()));
    }
}

}  // namespace
