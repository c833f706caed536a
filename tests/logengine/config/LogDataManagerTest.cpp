// Copyright (c) Kurmo Rivex developers.
//
// The data root: the main configuration file with its version rules and
// backups, the id counter, the project list operations and the country
// tables. Every test works in a private data folder.
#include "config/LogDataManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>

#include "TestSupport.h"
#include "config/ConfigVersion.h"
#include "config/CountryTables.h"
#include "config/IDObj.h"
#include "config/ProfileData.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/PasswordCipher.h"
#include "foundation/Progress.h"

namespace fs = std::filesystem;

namespace {

// The path is built from this source file's own location, so the test finds the fixture from
// whatever folder it is started in. An empty read is reported here with the path, before the
// missing text causes odder failures later.
std::string fn_s_FixtureText() {
    const fs::path path = fs::path(__FILE__).parent_path() / "../../data/config/krvx-fixture.ml";
    const std::string text = fn_s_ReadWholeFile(path.lexically_normal().string());
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

// text with every from replaced by to; from must be there.
std::string fn_s_Replace(std::string text, const std::string& from, const std::string& to) {
    // A missing "from" marks the test as failed but returns the text unchanged, so an edit that no
    // longer matches the fixture cannot pass unnoticed.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // The search resumes behind the inserted text. That ends the loop even when "to" contains
    // "from", as with "idcount=300" replaced by itself in the id tests.
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// The report tree node by node: ids, presentation, rows, sort, selection.
bool fn_b_SameTree(const CReportOption& a, const CReportOption& b) {
    // The child counts are compared before the loop below, which indexes both lists with the same
    // i.
    if (a.m_eID != b.m_eID || a.m_eType != b.m_eType || a.m_iItemCount != b.m_iItemCount ||
        a.m_eSortFieldType != b.m_eSortFieldType || a.m_bIsExport != b.m_bIsExport || a.m_sName != b.m_sName ||
        a.m_vChildren.size() != b.m_vChildren.size())
        return false;
    for (size_t i = 0; i < a.m_vChildren.size(); ++i)
        if (!fn_b_SameTree(a.m_vChildren[i], b.m_vChildren[i])) return false;
    return true;
}

// Two absent filters count as equal and one absent filter as a difference. When both exist their
// contents are compared, because the two profiles own separate trees and the pointers would
// differ.
bool fn_b_SameFilter(const std::unique_ptr<CFilterNode>& a, const std::unique_ptr<CFilterNode>& b) {
    return a && b ? *a == *b : !a && !b;
}

// The checks are non-fatal, so one run lists every field that was lost, and the trace names the
// profile it belongs to.
void fn_v_ExpectSameProfile(const CProfileData& a, const CProfileData& b) {
    SCOPED_TRACE(a.m_sName);
    EXPECT_EQ(a.m_iID, b.m_iID);
    EXPECT_EQ(a.m_sName, b.m_sName);
    EXPECT_EQ(a.m_sDefaultPage, b.m_sDefaultPage);
    EXPECT_EQ(a.m_sExtension, b.m_sExtension);
    EXPECT_EQ(a.m_iPageBreakMode, b.m_iPageBreakMode);
    EXPECT_EQ(a.m_iChartType, b.m_iChartType);
    EXPECT_EQ(a.m_sGenReport, b.m_sGenReport);
    EXPECT_EQ(a.m_sDataFolder, b.m_sDataFolder);
    EXPECT_TRUE(a.m_xTimeRange == b.m_xTimeRange);
    EXPECT_TRUE(a.m_xDatabase == b.m_xDatabase);
    EXPECT_TRUE(a.m_xDestination == b.m_xDestination);
    EXPECT_TRUE(fn_b_SameTree(a.m_xReport, b.m_xReport));
    EXPECT_TRUE(fn_b_SameFilter(a.m_pHitsFilter, b.m_pHitsFilter));
    EXPECT_TRUE(fn_b_SameFilter(a.m_pVisitorFilter, b.m_pVisitorFilter));
    // The analyze options are compared through the profile's own change test, so this also shows
    // that a reload does not count as a change of them.
    EXPECT_FALSE(a.mfn_b_IsAnalyzeOptionChanged(b));
    EXPECT_EQ(a.m_bDNSReverseLookup, b.m_bDNSReverseLookup);
    EXPECT_EQ(a.m_bGetPageTitle, b.m_bGetPageTitle);
}

void fn_v_ExpectSameProject(const CProjectData& a, const CProjectData& b) {
    SCOPED_TRACE(a.m_xSiteInfo.m_sName);
    EXPECT_EQ(a.m_iID, b.m_iID);
    EXPECT_EQ(a.m_sDataFolder, b.m_sDataFolder);
    EXPECT_TRUE(a.m_xSiteInfo == b.m_xSiteInfo);
    EXPECT_TRUE(a.m_xLogFileCfg == b.m_xLogFileCfg);
    EXPECT_TRUE(a.m_xCookieOption == b.m_xCookieOption);
    EXPECT_TRUE(a.m_vAdvertising == b.m_vAdvertising);
    // Fatal because the loop below indexes both lists. It leaves this helper only; the calling
    // test goes on.
    ASSERT_EQ(a.m_vpProfile.size(), b.m_vpProfile.size());
    for (size_t i = 0; i < a.m_vpProfile.size(); ++i) fn_v_ExpectSameProfile(*a.m_vpProfile[i], *b.m_vpProfile[i]);
}

kvector<std::string> fn_v_Names(const CLogDataManager& root) {
    kvector<std::string> names;
    for (const auto& project : root.m_vpProject) names.push_back(project->m_xSiteInfo.m_sName);
    return names;
}

kvector<std::string> fn_v_ProfileNames(const CProjectData& project) {
    kvector<std::string> names;
    for (const auto& profile : project.m_vpProfile) names.push_back(profile->m_sName);
    return names;
}

// The root is one object shared by the whole process, so state left by one test would reach the
// next. SetUp and TearDown both empty it, and each test gets its own temporary folder.
class CDataRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary path ends in "/". The root gets it with the slash, while the fixture's
        // @DATA@ is followed by its own separator and needs it without.
        m_sData = m_dir.path().substr(0, m_dir.path().size() - 1);
        m_sPath = m_dir.file("krvx.ml");
        m_root.m_sDataDir = m_dir.path();
        m_root.mfn_v_Clear();
    }
    void TearDown() override {
        // Clearing the root keeps its data folder and the global version, so both are reset by
        // hand here. The id counter is kept as well and is not reset: a test that depends on it
        // must load a file or set it first.
        m_root.mfn_v_Clear();
        m_root.m_sDataDir.clear();
        fn_v_SetProgramDirForTest("");
        g_dwConfigVersion = kCurrentConfigVersion;
    }

    // The fixture with the data folder filled in, written as krvx.ml.
    std::string mfn_s_WriteFixture(const std::function<std::string(std::string)>& edit = nullptr) {
        // The data folder goes in before the edit runs, so an edit sees the final text. The result
        // is returned exactly as written, which lets a test compare the file or its backup byte
        // for byte.
        std::string text = fn_s_Replace(fn_s_FixtureText(), "@DATA@", m_sData);
        if (edit) text = edit(text);
        fn_v_WriteWholeFile(m_sPath, text);
        return text;
    }

    // A statistics folder: three statistics files and one file of the user.
    std::string mfn_s_MakeStatFolder(const std::string& relative) {
        // The folder can be made before any load, since missing parents are created too. The path
        // comes back without a final "/", so a test can append ".old" to it.
        const std::string folder = m_dir.file(relative);
        fs::create_directories(folder);
        for (const char* name : {"main.dat", "20240101.dat", "ip.dat", "notes.txt"})
            fn_v_WriteWholeFile(folder + "/" + name, "x");
        return folder;
    }

    // The name must match exactly, including case. A missing project throws and so ends the test,
    // where a null result would crash it. The reference is good until that project is deleted or
    // another load replaces the list.
    CProjectData& mfn_x_Project(const std::string& name) {
        for (const auto& project : m_root.m_vpProject)
            if (project->m_xSiteInfo.m_sName == name) return *project;
        throw std::runtime_error("no project " + name);
    }

    CTempDir m_dir;
    std::string m_sData;  // data folder without the final "/"
    std::string m_sPath;
    CLogDataManager& m_root = *fn_p_GetLogDataManager();
};

// ---- The fixture: load, order, save, reload

TEST_F(CDataRootTest, FixtureLoadsSortsSavesAndReloadsEqual) {
    mfn_s_WriteFixture();
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    EXPECT_EQ(g_dwConfigVersion, 0x41B00u);
    EXPECT_EQ(fn_i_GetDebugLevel(), 2);
    // The order ignores case: a plain byte comparison would put "Sample Project" and "Zeta Shop"
    // before "alpha blog".
    EXPECT_EQ(fn_v_Names(m_root), (kvector<std::string>{"alpha blog", "Sample Project", "Zeta Shop"}));
    EXPECT_EQ(fn_v_ProfileNames(mfn_x_Project("Zeta Shop")), (kvector<std::string>{"Archive", "Daily", "weekly"}));
    // The sample project is the exception: its profiles stay unsorted, in an order of their own.
    EXPECT_EQ(fn_v_ProfileNames(mfn_x_Project("Sample Project")),
              (kvector<std::string>{"Overview", "Details", "Archive"}));

    // What the parts read, at a glance.
    const CProjectData& shop = mfn_x_Project("Zeta Shop");
    const CProfileData& daily = *shop.m_vpProfile[1];
    // The indexes follow the sorted order: 0 is Archive, 1 is Daily and 2 is weekly.
    EXPECT_EQ(daily.m_xReport.mfn_i_GetSaveType(), 2);
    EXPECT_EQ(shop.m_vpProfile[2]->m_xReport.mfn_i_GetSaveType(), 1);
    EXPECT_EQ(shop.m_vpProfile[0]->m_xReport.mfn_i_GetSaveType(), 0);
    ASSERT_TRUE(daily.m_pHitsFilter && daily.m_pVisitorFilter);
    EXPECT_EQ(daily.m_pHitsFilter->m_pAndNext->m_xItem.m_viDWArray, (kvector<int32_t>{-1, 503}));
    EXPECT_EQ(daily.m_vTrackFiles.size(), 2u);
    EXPECT_EQ(shop.m_xLogFileCfg.m_vServers[1].m_xFTPServer.m_sPassword, "ftp-secret");
    EXPECT_EQ(mfn_x_Project("alpha blog").m_xLogFileCfg.m_vServers[1].m_xODBC.m_sPassword, "odbc-secret");
    EXPECT_EQ(shop.m_vAdvertising.size(), 2u);
    EXPECT_DOUBLE_EQ(m_root.m_xOption.m_xAnalyzeOption.m_dCPUPercent, 0.5);
    // The current version leaves no versioned copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);

    const std::string saved1 = m_dir.file("saved1.ml");
    ASSERT_TRUE(m_root.mfn_b_Save(saved1.c_str()));
    const std::string text1 = fn_s_ReadWholeFile(saved1);
    // Searching backwards from position 0 makes this a test for the start of the text. 269056 is
    // 0x41B00, the version loaded above, and the saved lines end in CR LF although the fixture's
    // end in LF.
    EXPECT_EQ(text1.rfind("\tver=269056\r\n\tdebugmode=2\r\n\t<project>", 0), 0u) << text1.substr(0, 60);
    // The file carries server passwords, so nobody but the owner may read or write it.
    EXPECT_EQ(fs::status(saved1).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The next load replaces the project list, so the loaded projects are moved out to stay alive
    // for the comparison. The root is empty of projects from here until that load.
    kvector<std::unique_ptr<CProjectData>> first = std::move(m_root.m_vpProject);
    const CWebLogOption firstOption = m_root.m_xOption;
    const int32_t counter = fn_x_GetSysIDGenerator().mfn_i_GetCounter();
    ASSERT_TRUE(m_root.mfn_b_Load(saved1.c_str()));
    ASSERT_EQ(m_root.m_vpProject.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) fn_v_ExpectSameProject(*first[i], *m_root.m_vpProject[i]);
    EXPECT_TRUE(m_root.m_xOption.m_xReportExportOption == firstOption.m_xReportExportOption);
    EXPECT_TRUE(m_root.m_xOption.m_xAnalyzeOption == firstOption.m_xAnalyzeOption);
    EXPECT_TRUE(m_root.m_xOption.m_vFileType == firstOption.m_vFileType);
    EXPECT_TRUE(m_root.m_xOption.m_vSearchEngine == firstOption.m_vSearchEngine);
    EXPECT_TRUE(m_root.m_xOption.m_xIntranetOption == firstOption.m_xIntranetOption);
    EXPECT_EQ(fn_x_GetSysIDGenerator().mfn_i_GetCounter(), counter);

    const std::string saved2 = m_dir.file("saved2.ml");
    ASSERT_TRUE(m_root.mfn_b_Save(saved2.c_str()));
    // Saving what was reloaded must give the same bytes. This also covers stored fields that the
    // comparison helpers do not look at.
    EXPECT_EQ(fn_s_ReadWholeFile(saved2), text1);
}

TEST_F(CDataRootTest, SaveWritesTheCurrentVersionAfterAnOlderFile) {
    // 267520 is 0x41500, the value the global version still has at the end of the test.
    mfn_s_WriteFixture([](std::string text) { return fn_s_Replace(text, "ver=269056", "ver=267520"); });
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    ASSERT_TRUE(m_root.mfn_b_Save(m_sPath.c_str()));
    EXPECT_NE(fn_s_ReadWholeFile(m_sPath).find("\tver=269056\r\n"), std::string::npos);
    EXPECT_EQ(g_dwConfigVersion, 0x41500u);  // a save leaves the version read
}

// ---- Version rules

struct SVersionCase {
    const char* pszName;
    const char* pszVerLine;  // replaces "ver=269056"; "" drops the key
    bool bStatisticsMoved;
    const char* pszBackup;  // versioned copy; NULL for none
    // True when the hit filter's status list is converted from flags by position to values.
    bool bMigrated;
    int32_t iDebugLevel;
    double dCPUPercent;
};

// GoogleTest finds this function by its argument type and prints the case name with a failure.
// Without it the struct would be shown as raw bytes.
void PrintTo(const SVersionCase& c, std::ostream* out) { *out << c.pszName; }

// clang-format off
const SVersionCase kVersionCases[] = {
    {"V10005",   "ver=65541",  true,  "krvx.ml.1.0.0.5.bk",  true,  0, 1.0},
    {"V1000C",   "ver=65548",  true,  "krvx.ml.1.0.0.12.bk", true,  0, 0.5},
    {"V1000D",   "ver=65549",  false, "krvx.ml.1.0.0.13.bk", true,  2, 0.5},
    {"V41500",   "ver=267520", false, "krvx.ml.4.1.5.0.bk",  false, 2, 0.5},
    {"V41900",   "ver=268544", false, "krvx.ml.4.1.9.0.bk",  false, 2, 0.5},
    {"V41A00",   "ver=268800", false, "krvx.ml.4.1.10.0.bk", false, 2, 0.5},
    {"V41B00",   "ver=269056", false, nullptr,               false, 2, 0.5},
};
// clang-format on

class CVersionTest : public CDataRootTest, public ::testing::WithParamInterface<SVersionCase> {};

TEST_P(CVersionTest, AppliesTheRulesOfTheFileVersion) {
    const SVersionCase& c = GetParam();
    CEventLogCapture log;
    const std::string original =
        mfn_s_WriteFixture([&c](std::string text) { return fn_s_Replace(text, "ver=269056\n", std::string(c.pszVerLine) + "\n"); });
    // The folders must exist before the load, because it is the load that moves old statistics
    // aside. The names match the profile folders the fixture leads to.
    const std::string daily = mfn_s_MakeStatFolder("Zeta_Shop/Daily");
    const std::string overview = mfn_s_MakeStatFolder("Sample_Project/Overview");

    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));

    // An old version's statistics are kept aside whole, never removed.
    for (const std::string& folder : {daily, overview}) {
        // When statistics are moved, the whole folder gets the new name, so the user's notes.txt
        // travels with the data and the old path is gone.
        const std::string kept = c.bStatisticsMoved ? folder + ".old" : folder;
        for (const char* name : {"main.dat", "20240101.dat", "notes.txt"})
            EXPECT_TRUE(fs::exists(kept + "/" + name)) << kept << name;
        EXPECT_EQ(fs::exists(folder), !c.bStatisticsMoved) << folder;
        EXPECT_EQ(log.mfn_i_Count("they were moved aside as " + folder + ".old"), c.bStatisticsMoved ? 1u : 0u);
    }
    // Just two entries although the fixture has more profiles: a profile without a statistics
    // folder has nothing to move and is not listed.
    EXPECT_EQ(m_root.m_vsMovedStatistics.size(), c.bStatisticsMoved ? 2u : 0u);
    if (c.pszBackup) {
        // The copy holds the file as it was before the upgrade. The fixture's SMTP password is
        // empty; a plain one would be replaced in the copy, as the password tests below show.
        EXPECT_EQ(fn_s_ReadWholeFile(m_dir.file(c.pszBackup)), original);
    }
    size_t backups = 0;
    // Each true comparison adds one. Together with the check above it proves that the expected
    // copy is the only backup made.
    for (const auto& entry : fs::directory_iterator(m_dir.path())) backups += entry.path().extension() == ".bk";
    EXPECT_EQ(backups, c.pszBackup ? 1u : 0u);

    const CProfileData& profile = *mfn_x_Project("Zeta Shop").mfn_p_GetProfileByName("Daily");
    const kvector<int32_t>& stolen = profile.m_pHitsFilter->m_pAndNext->m_xItem.m_viDWArray;
    // Old files hold one flag per position: "-1 503" sets positions 0 and 1.
    const kvector<int32_t> expected = c.bMigrated ? kvector<int32_t>{-1, 501} : kvector<int32_t>{-1, 503};
    EXPECT_EQ(stolen, expected);
    // Visitor trees are never migrated.
    EXPECT_EQ(profile.m_pVisitorFilter->m_xItem.m_viDWArray, kvector<int32_t>{3});
    EXPECT_EQ(fn_i_GetDebugLevel(), c.iDebugLevel);
    EXPECT_DOUBLE_EQ(m_root.m_xOption.m_xAnalyzeOption.m_dCPUPercent, c.dCPUPercent);
}

// The generated names become part of the test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, CVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<SVersionCase>& param) {
                             return std::string(param.param.pszName);
                         });

// A damaged version line is a damaged file: refused with the reason,
// nothing moved, removed or copied.
TEST_F(CDataRootTest, DamagedVersionLineRefusesTheFile) {
    struct SCase {
        const char* pszVerLine;
        const char* pszReason;
    };
    // The rows go from a missing key over text that is no number to numbers outside the known
    // versions. "26880O" ends in the letter O, and 26880 is 268800 with its last digit cut off.
    const SCase cases[] = {
        {"", "it has no version line"},
        {"ver=", "its version \"\" is not a number"},
        {"ver=26880O", "its version \"26880O\" is not a number"},
        {"ver=0", "its version 0 is not one this program ever wrote"},
        {"ver=26880", "its version 26880 is not one this program ever wrote"},
        {"ver=999999999", "its version 999999999 is not one this program ever wrote"},
    };
    // Made once for all rows: the folder has to survive each refused load, so a load that moved it
    // would also fail the rows after it.
    const std::string daily = mfn_s_MakeStatFolder("Zeta_Shop/Daily");
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszVerLine);
        // Set before each row so that the check after the load shows a refused file leaves the
        // version in use alone.
        g_dwConfigVersion = kCurrentConfigVersion;
        const std::string text = mfn_s_WriteFixture(
            [&c](std::string t) { return fn_s_Replace(t, "ver=269056\n", std::string(c.pszVerLine) + "\n"); });
        CFailureReasonScope reason;
        // The refusal must come before any project is read, and the reason must name both the file
        // and the exact value found.
        EXPECT_FALSE(m_root.mfn_b_Load(m_sPath.c_str()));
        EXPECT_EQ(reason.mfn_s_GetReason(), m_sPath + " is damaged: " + c.pszReason);
        EXPECT_TRUE(m_root.m_vpProject.empty());
        EXPECT_EQ(g_dwConfigVersion, kCurrentConfigVersion);
        for (const char* name : {"main.dat", "20240101.dat", "ip.dat", "notes.txt"})
            EXPECT_TRUE(fs::exists(daily + "/" + name)) << name;
        EXPECT_EQ(fn_s_ReadWholeFile(m_sPath), text);
        // Counts regular files directly in the data folder, krvx.ml included, so 1 means that no
        // backup was written. The Zeta_Shop folder does not count.
        size_t others = 0;
        for (const auto& entry : fs::directory_iterator(m_dir.path())) others += entry.is_regular_file();
        EXPECT_EQ(others, 1u);
    }
}

// ---- The SMTP password in backups

// The fixture as version 4.1.9.0 wrote it: the SMTP password in plain text.
std::string fn_s_PlainPassword(std::string text) {
    // The account is filled in along with the password because the stored form is computed from
    // both. The blank after the closing quote is there to be kept: a rewrite may change the value
    // but not the rest of the line.
    text = fn_s_Replace(text, "ver=269056\n", "ver=268544\n");
    return fn_s_Replace(text, "\t\taccount=\"\"\n\t\tpassword=\"\"\n",
                        "\t\taccount=\"mailer\"\n\t\tpassword=\"pl@in secret\" \n");
}

// The same with the password in its stored form, marked.
std::string fn_s_StoredPassword(const std::string& plain) {
    // The version stays 268544, so it is the added mark, not the version, that tells a reader to
    // decipher the value. The comparison with this text works because the same password and
    // account give the same stored form each time.
    return fn_s_Replace(plain, "\t\tpassword=\"pl@in secret\" \n",
                        "\t\tpassword=\"" + fn_s_EncryptPassword("pl@in secret", "mailer") +
                            "\" \n\t\tpasswordenciphered=1\n");
}

// The load upgrades an older file and copies it first. Memory gets the plain password, while the
// copy differs from the original in the password line and the added mark and in nothing else.
TEST_F(CDataRootTest, UpgradeBackupHoldsTheStoredPassword) {
    const std::string plain = mfn_s_WriteFixture(fn_s_PlainPassword);
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    EXPECT_EQ(m_root.m_xOption.m_xEmailServerOption.m_sPassword, "pl@in secret");
    const std::string backup = fn_s_ReadWholeFile(m_dir.file("krvx.ml.4.1.9.0.bk"));
    EXPECT_EQ(backup, fn_s_StoredPassword(plain));
    // The backup reads back with the same password.
    fn_v_WriteWholeFile(m_sPath, backup);
    // This file has the same version number as the plain one loaded before, so reading it
    // correctly depends on the mark.
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    EXPECT_EQ(m_root.m_xOption.m_xEmailServerOption.m_sPassword, "pl@in secret");
}

TEST_F(CDataRootTest, SaveRewritesBackupsWithAPlainPassword) {
    const std::string current = mfn_s_WriteFixture();
    const std::string plain = fn_s_PlainPassword(current);
    // Both kinds of backup are covered, the plain ".bk" and the versioned one. The main file has
    // the current version, so loading it adds no backup of its own.
    for (const char* name : {"krvx.ml.bk", "krvx.ml.4.1.9.0.bk"}) fn_v_WriteWholeFile(m_dir.file(name), plain);
    fn_v_WriteWholeFile(m_dir.file("other.ml.bk"), plain);  // not a backup of krvx.ml
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    ASSERT_TRUE(m_root.mfn_b_Save(m_sPath.c_str()));
    for (const char* name : {"krvx.ml.bk", "krvx.ml.4.1.9.0.bk"}) {
        EXPECT_EQ(fn_s_ReadWholeFile(m_dir.file(name)), fn_s_StoredPassword(plain)) << name;
        struct stat info {};
        ASSERT_EQ(::stat(m_dir.file(name).c_str(), &info), 0);
        // The rewritten backups have owner-only rights, like the main file.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Backups are picked by the full file name in front: "other.ml.bk" has the right ending but
    // belongs to another file and keeps its plain text.
    EXPECT_EQ(fn_s_ReadWholeFile(m_dir.file("other.ml.bk")), plain);
}

// ---- Failed loads

TEST_F(CDataRootTest, MissingPartsFailTheLoadAndKeepWhatWasRead) {
    struct SCase {
        const char* pszName;
        const char* pszFrom;
        const char* pszTo;
        size_t uProjects;  // projects in the list after the failed load
    };
    // The counts also show that each load begins with an empty list: 3, 3, 0 and 2 do not add up
    // from row to row. Without the option section no project is in the list, and the project that
    // lacks its id is left out.
    const SCase cases[] = {
        {"no sysid", "<sysid>\n\tidcount=300\n</sysid>\n", "", 3},
        {"no idcount", "\tidcount=300\n", "", 3},
        {"no option", "<option>", "<options>", 0},
        {"no project id", "\tid=103\n", "", 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        mfn_s_WriteFixture([&c](std::string text) {
            text = fn_s_Replace(text, c.pszFrom, c.pszTo);
            // The closing tag is renamed too, since a mismatched pair would be a syntax error and
            // test something else. The std::string makes this a comparison of text; two char
            // pointers would be compared by address.
            return c.pszTo == std::string("<options>") ? fn_s_Replace(text, "</option>", "</options>") : text;
        });
        EXPECT_FALSE(m_root.mfn_b_Load(m_sPath.c_str()));
        EXPECT_EQ(m_root.m_vpProject.size(), c.uProjects);
    }
}

TEST_F(CDataRootTest, SyntaxErrorClearsTheRootAndTheBackupStillLoads) {
    mfn_s_WriteFixture();
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    // With false the copy is named after the file with ".bk" added, whatever the version.
    CLogDataManager::mfn_v_BackupDataFile(m_sPath.c_str(), false);
    const std::string backup = m_sPath + ".bk";
    EXPECT_EQ(fn_s_ReadWholeFile(backup), fn_s_ReadWholeFile(m_sPath));
    EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Created after the good load, so the lines it holds come from the failing one.
    CEventLogCapture log;
    // Only the closing tag changes, so the parser meets </cookie> while cookieoption is open. A
    // syntax error leaves neither projects nor options behind.
    mfn_s_WriteFixture([](std::string text) { return fn_s_Replace(text, "</cookieoption>", "</cookie>"); });
    EXPECT_FALSE(m_root.mfn_b_Load(m_sPath.c_str()));
    EXPECT_TRUE(m_root.m_vpProject.empty());
    EXPECT_TRUE(m_root.m_xOption.m_vFileType.empty());
    EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", "failed in parsing data file " + m_sPath + ", line:"));
    EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", "node name cookie and cookieoption are not match"));

    // Loading works from any path, so a caller can fall back to the backup when the main file is
    // refused.
    EXPECT_TRUE(m_root.mfn_b_Load(backup.c_str()));
    EXPECT_EQ(m_root.m_vpProject.size(), 3u);
}

// Neither form of backup may leave an empty copy behind when there is nothing to copy.
TEST_F(CDataRootTest, BackupOfAMissingFileDoesNothing) {
    CLogDataManager::mfn_v_BackupDataFile(m_sPath.c_str(), false);
    CLogDataManager::mfn_v_BackupDataFile(m_sPath.c_str(), true);
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

TEST_F(CDataRootTest, DataFolderThatCannotBeMadeStopsTheLoad) {
    mfn_s_WriteFixture();
    fn_v_WriteWholeFile(m_dir.file("plain"), "a file, not a folder");
    // A path that runs through a regular file cannot be created by any user. Missing rights would
    // not do for this test, as they do not stop root.
    m_root.m_sDataDir = m_dir.file("plain/data/");
    CEventLogCapture log;
    EXPECT_FALSE(m_root.mfn_b_Load(m_sPath.c_str()));
    EXPECT_TRUE(m_root.m_vpProject.empty());
    EXPECT_EQ(log.mfn_i_Count("the data folder"), 1u);
    CProjectData project;
    project.m_xSiteInfo.m_sName = "Site";
    // Copying a project needs the data folder too. It fails with a null result before the list is
    // touched.
    EXPECT_EQ(m_root.mfn_p_CopyProject(&project), nullptr);
    EXPECT_TRUE(m_root.m_vpProject.empty());
}

// ---- Saving

TEST_F(CDataRootTest, FailedSaveLeavesTheOldFileAndTheMemory) {
    mfn_s_WriteFixture();
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    // Saved once first, so the text kept for comparison is the program's own output and a later
    // partial write would show.
    ASSERT_TRUE(m_root.mfn_b_Save(m_sPath.c_str()));
    const std::string before = fn_s_ReadWholeFile(m_sPath);

    // A hit filter nested deeper than the reader accepts fails its save in
    // the middle of the file.
    CProfileData& profile = *mfn_x_Project("Zeta Shop").m_vpProfile[0];
    profile.m_pHitsFilter = std::make_unique<CFilterNode>();
    CFilterNode* last = profile.m_pHitsFilter.get();
    // Each pass sets the type of the current node and hangs one more below it. After kMaxNodeDepth
    // passes the chain has kMaxNodeDepth + 1 filters, one more level than allowed even before the
    // enclosing project and profile nodes are counted.
    for (int32_t i = 0; i < CConfigFileManager::kMaxNodeDepth; ++i) {
        last->m_xItem.m_iType = FILTER_REQUESTEDFILE;
        last->m_pAndNext = std::make_unique<CFilterNode>();
        last = last->m_pAndNext.get();
    }
    // The loop stops on a new node whose type is not yet set, so the last one gets it here.
    last->m_xItem.m_iType = FILTER_REQUESTEDFILE;

    EXPECT_FALSE(m_root.mfn_b_Save(m_sPath.c_str()));
    // A save that breaks off halfway must not have touched the target, so the old file is still
    // complete and loadable.
    EXPECT_EQ(fn_s_ReadWholeFile(m_sPath), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);  // no temp file
    EXPECT_EQ(m_root.m_vpProject.size(), 3u);
    EXPECT_TRUE(profile.m_pHitsFilter);

    // A folder that does not exist: the save cannot begin.
    EXPECT_FALSE(m_root.mfn_b_Save(m_dir.file("missing/krvx.ml").c_str()));
}

// ---- Ids and names

TEST_F(CDataRootTest, IdCounterRules) {
    struct SCase {
        const char* pszName;
        const char* pszFrom;
        const char* pszTo;
        int32_t iCounter;       // after the load
        int32_t iMobileDevice;  // id of the one mobile device
    };
    // The counter is the next id to hand out, so a highest id of 509 gives 510. In the last row
    // the highest id left is 508: the rule sets the counter to 509, the device takes 509 and the
    // counter moves to 510. Handing out ids before the rule would start at 300, inside the used
    // range.
    const SCase cases[] = {
        // The highest id in use (509) wins over a lower stored count.
        {"count below ids", "idcount=300", "idcount=300", 510, 509},
        // A stored count above every id stays.
        {"count above ids", "idcount=300", "idcount=5000", 5000, 509},
        // An entry stored without an id takes the next one after the rule.
        {"entry without id", "\t\tid=509\n", "", 510, 509},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        mfn_s_WriteFixture([&c](std::string text) { return fn_s_Replace(text, c.pszFrom, c.pszTo); });
        ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
        // The third row expects 510 although the second left 5000 behind, so a load sets the
        // counter from the file and does not merely raise it.
        EXPECT_EQ(fn_x_GetSysIDGenerator().mfn_i_GetCounter(), c.iCounter);
        ASSERT_EQ(m_root.m_xOption.m_vAgentList[AGENT_MOBILEDEVICE].size(), 1u);
        EXPECT_EQ(m_root.m_xOption.m_vAgentList[AGENT_MOBILEDEVICE][0].m_iID, c.iMobileDevice);
    }
}

TEST_F(CDataRootTest, MaxIDStartsBelowTheCounterAndTakesEveryProject) {
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(0);
    // With the counter at 0 the result is 0, not -1.
    EXPECT_EQ(m_root.mfn_i_GetMaxID(), 0);
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(40);
    // 40 would be the next id, so 39 is the highest that can have been given out, even though the
    // root holds no entries.
    EXPECT_EQ(m_root.mfn_i_GetMaxID(), 39);
    auto project = std::make_unique<CProjectData>();
    project->m_iID = 7;
    project->m_vpProfile.push_back(std::make_unique<CProfileData>());
    project->m_vpProfile.back()->m_iID = 77;
    m_root.m_vpProject.push_back(std::move(project));
    // Profile ids count as well as project ids: 77 beats both the project's 7 and the counter's
    // 39. The file type added next raises it to 90 in the same way.
    EXPECT_EQ(m_root.mfn_i_GetMaxID(), 77);
    m_root.m_xOption.m_vFileType.emplace_back("Page Files", kvector<std::string>{"html"});
    m_root.m_xOption.m_vFileType.back().m_iID = 90;
    EXPECT_EQ(m_root.mfn_i_GetMaxID(), 90);
}

TEST_F(CDataRootTest, NewProjectNameSkipsTakenNamesWithoutCase) {
    EXPECT_EQ(m_root.mfn_s_GetNewProjectName(), "Project 1");
    for (const char* name : {"Project 2", "project 3"}) {
        m_root.m_vpProject.push_back(std::make_unique<CProjectData>());
        m_root.m_vpProject.back()->m_xSiteInfo.m_sName = name;
    }
    // "Project 1" is free here but is not returned, so the search is not for the lowest free
    // number. "project 3" blocks 3 in spite of its small letter.
    EXPECT_EQ(m_root.mfn_s_GetNewProjectName(), "Project 4");
}

TEST_F(CDataRootTest, CopyProjectGetsNewFoldersAndIds) {
    mfn_s_WriteFixture();
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    const std::string sourceStats = mfn_s_MakeStatFolder("Zeta_Shop/Daily");
    fs::create_directories(m_dir.file("Copy_of_Zeta_Shop"));  // taken: the copy gets a number
    // Taken before the copy, because the ids checked below continue from it.
    const int32_t maxBefore = m_root.mfn_i_GetMaxID();

    CProjectData* copy = m_root.mfn_p_CopyProject(&mfn_x_Project("Zeta Shop"));
    ASSERT_NE(copy, nullptr);
    // The copy sorts between "alpha blog" and "Sample Project".
    EXPECT_EQ(m_root.m_vpProject[1].get(), copy);  // at its place by name
    EXPECT_EQ(copy->m_xSiteInfo.m_sName, "Copy of Zeta Shop");
    EXPECT_EQ(copy->m_sDataFolder, m_dir.file("Copy_of_Zeta_Shop1"));
    EXPECT_TRUE(fs::is_directory(copy->m_sDataFolder));
    // The project takes the first new id and its profiles the following ones in list order. With
    // 509 as the highest id, the project gets 510 and the profiles 511 to 513.
    EXPECT_EQ(copy->m_iID, maxBefore + 1);
    ASSERT_EQ(copy->m_vpProfile.size(), 3u);
    for (size_t i = 0; i < copy->m_vpProfile.size(); ++i) {
        const CProfileData& profile = *copy->m_vpProfile[i];
        EXPECT_EQ(profile.m_iID, maxBefore + 2 + static_cast<int32_t>(i));
        // Profile folders lie under the copy's own folder, so analysing the copy cannot write into
        // the statistics of the source.
        EXPECT_EQ(profile.m_sDataFolder, copy->m_sDataFolder + "/" + fn_s_GetValidFileName(profile.m_sName, ""));
        EXPECT_TRUE(fs::is_directory(profile.m_sDataFolder));
    }
    EXPECT_TRUE(fn_b_SameFilter(copy->m_vpProfile[1]->m_pHitsFilter,
                                mfn_x_Project("Zeta Shop").m_vpProfile[1]->m_pHitsFilter));
    // Copying leaves the source's statistics and its folder setting as they were.
    EXPECT_TRUE(fs::exists(sourceStats + "/main.dat"));
    EXPECT_EQ(mfn_x_Project("Zeta Shop").m_sDataFolder, m_sData + "/Zeta_Shop");
}

TEST_F(CDataRootTest, DeleteProjectRemovesOnlyStatisticsFiles) {
    mfn_s_WriteFixture();
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    const std::string daily = mfn_s_MakeStatFolder("Zeta_Shop/Daily");
    fs::create_directories(m_dir.file("Zeta_Shop/Archive"));  // never analysed: empty
    // A statistics file directly in the project folder must go too, not just those in the profile
    // folders.
    fn_v_WriteWholeFile(m_dir.file("Zeta_Shop/main.dat"), "x");

    // The project object is destroyed with its list entry, so no reference to it may be used after
    // this call. A folder is removed when it ends up empty, which keeps those with a user's file
    // in them.
    m_root.mfn_v_DeleteProject(&mfn_x_Project("Zeta Shop"));
    EXPECT_EQ(fn_v_Names(m_root), (kvector<std::string>{"alpha blog", "Sample Project"}));
    EXPECT_FALSE(fs::exists(daily + "/main.dat"));
    EXPECT_FALSE(fs::exists(daily + "/20240101.dat"));
    EXPECT_TRUE(fs::exists(daily + "/notes.txt"));
    EXPECT_FALSE(fs::exists(m_dir.file("Zeta_Shop/Archive")));
    EXPECT_FALSE(fs::exists(m_dir.file("Zeta_Shop/main.dat")));
    EXPECT_TRUE(fs::is_directory(m_dir.file("Zeta_Shop")));  // still holds Daily/notes.txt

    CEventLogCapture log;
    CProjectData stranger;
    // A project is found by its address in the list. One that is not there is logged and nothing
    // is deleted.
    m_root.mfn_v_DeleteProject(&stranger);
    EXPECT_EQ(log.mfn_i_Count("project is not found, parameter is invalid"), 1u);
    EXPECT_EQ(m_root.m_vpProject.size(), 2u);
}

// Projects and profiles made, copied and renamed take their place by name
// at once, so a reload shows them in the same order.
TEST_F(CDataRootTest, AddedCopiedAndRenamedTakeTheOrderOfTheNextLoad) {
    mfn_s_WriteFixture();
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    auto added = std::make_unique<CProjectData>();
    added->m_xSiteInfo.m_sName = "middle";
    added->m_sDataFolder = m_dir.file("middle");
    added->mfn_v_AssignID();
    // The list takes ownership. The returned pointer stays good while entries change places,
    // because the list moves the owning pointers and not the projects.
    CProjectData* middle = m_root.mfn_p_AddProject(std::move(added));
    EXPECT_EQ(m_root.m_vpProject[1].get(), middle);
    CProjectData& shop = mfn_x_Project("Zeta Shop");
    ASSERT_NE(m_root.mfn_p_CopyProject(&shop), nullptr);
    CProjectData& alpha = mfn_x_Project("alpha blog");
    alpha.m_xSiteInfo.m_sName = "Omega";
    // Changing the name alone does not move the project, so this call must follow a rename. The
    // order is then Copy of Zeta Shop, middle, Omega, which makes the index 2.
    EXPECT_EQ(m_root.mfn_i_PlaceProject(&alpha), 2);
    EXPECT_EQ(m_root.mfn_i_PlaceProject(&alpha), 2) << "in place: stays";
    CProjectData stranger;
    // A project outside the list gets -1 and is not added.
    EXPECT_EQ(m_root.mfn_i_PlaceProject(&stranger), -1);

    auto beta = std::make_unique<CProfileData>();
    beta->m_sName = "beta";
    shop.mfn_b_AddProfile(std::move(beta));
    shop.mfn_p_CopyProfile(shop.m_vpProfile[0].get());
    // After the two additions the order is Archive, beta, Copy of Archive, Daily, weekly, so the
    // last one is still "weekly". "Annual" sorts before "Archive" and moves to index 0.
    shop.m_vpProfile.back()->m_sName = "Annual";  // "weekly" renamed
    EXPECT_EQ(shop.mfn_i_PlaceProfile(shop.m_vpProfile.back().get()), 0);
    CProjectData& sample = mfn_x_Project("Sample Project");
    sample.mfn_p_CopyProfile(sample.m_vpProfile[0].get());  // the sample keeps its own order

    // The same expected lists are checked before the save and after the reload, so a difference
    // between placing and sorting on load would show in the second round.
    const kvector<std::string> shown{"Copy of Zeta Shop", "middle", "Omega", "Sample Project", "Zeta Shop"};
    EXPECT_EQ(fn_v_Names(m_root), shown);
    const kvector<std::string> shopProfiles{"Annual", "Archive", "beta", "Copy of Archive", "Daily"};
    EXPECT_EQ(fn_v_ProfileNames(shop), shopProfiles);
    const kvector<std::string> sampleProfiles{"Overview", "Details", "Archive", "Copy of Overview"};
    EXPECT_EQ(fn_v_ProfileNames(sample), sampleProfiles);

    ASSERT_TRUE(m_root.mfn_b_Save(m_sPath.c_str()));
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    EXPECT_EQ(fn_v_Names(m_root), shown);
    EXPECT_EQ(fn_v_ProfileNames(mfn_x_Project("Zeta Shop")), shopProfiles);
    EXPECT_EQ(fn_v_ProfileNames(mfn_x_Project("Sample Project")), sampleProfiles);
}

// The exemption from sorting hangs on the name "Sample Project". A copy has another name and is
// sorted at once; the original is sorted when it is placed after its rename.
TEST_F(CDataRootTest, RenamedSampleSortsItsProfilesAndACopyOfItToo) {
    mfn_s_WriteFixture();
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    CProjectData* copy = m_root.mfn_p_CopyProject(&mfn_x_Project("Sample Project"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(fn_v_ProfileNames(*copy), (kvector<std::string>{"Archive", "Details", "Overview"}));
    CProjectData& sample = mfn_x_Project("Sample Project");
    sample.m_xSiteInfo.m_sName = "Samples";
    m_root.mfn_i_PlaceProject(&sample);
    EXPECT_EQ(fn_v_ProfileNames(sample), (kvector<std::string>{"Archive", "Details", "Overview"}));
}

// ---- Clear, country tables and IP data

TEST_F(CDataRootTest, InitIPInfoDataFillsTheMapsAndLoadsTheProgramFoldersFile) {
    fn_v_SetProgramDirForTest(m_dir.path());
    CSilentProgressCallbackData progress;
    // The result tells whether the IP file was loaded. The country and province tables are filled
    // even when it is false.
    EXPECT_FALSE(m_root.mfn_b_InitIPInfoData(progress));  // no rvxman.dll yet

    EXPECT_EQ(m_root.m_mapCountryName.size(), 242u);
    EXPECT_EQ(m_root.m_mapCountryName.count(242), 0u);
    EXPECT_EQ(m_root.m_mapCountryName.at(241), "Europe");
    EXPECT_EQ(m_root.m_mapCountryCode.size(), 243u);
    // Two codes share 224, so a code leads to one country number but a number does not lead back
    // to a single code.
    EXPECT_EQ(m_root.m_mapCountryCode.at("UK"), 224);
    EXPECT_EQ(m_root.m_mapCountryCode.at("GB"), 224);
    EXPECT_EQ(m_root.m_mapCountryCode.at("--"), 0);
    EXPECT_EQ(m_root.m_mapCountryCode.count("AP"), 0u);
    EXPECT_EQ(m_root.m_mapRegion.at(225), 1001);  // US
    EXPECT_EQ(m_root.m_mapRegion.at(235), 1008);  // EH is listed under Oceania
    EXPECT_EQ(m_root.m_mapRegion.count(185), 0u);  // WS is in no region
    EXPECT_EQ(m_root.m_mapProvinceName.size(), 31u);
    // The province name is kept as raw bytes that are not valid UTF-8, since 0xb1 cannot begin a
    // character there.
    EXPECT_EQ(m_root.m_mapProvinceName.at("Beijing"), "\xb1\xb1\xbe\xa9");

    const kvector<CIPRangeData> ranges = {{0x01000000, 0x01FFFFFF, 0, -1, -1}};
    const kvector<CIPLocationData> locations = {{108, -1, -1}};
    ASSERT_TRUE(fn_b_WriteIPInfoFile(m_dir.file("rvxman.dll"), ranges, locations, {}));
    // Called a second time without a clear in between: filling the tables again does no harm, and
    // the file is now found.
    EXPECT_TRUE(m_root.mfn_b_InitIPInfoData(progress));
    EXPECT_EQ(m_root.m_xIPInfo.mfn_i_GetCountry(m_root.m_xIPInfo.mfn_p_GetIPRangeData("1.2.3.4")), 108);

    m_root.mfn_v_Clear();
    EXPECT_TRUE(m_root.m_mapCountryName.empty() && m_root.m_mapCountryCode.empty());
    EXPECT_TRUE(m_root.m_mapRegion.empty() && m_root.m_mapProvinceName.empty());
    EXPECT_FALSE(m_root.m_xIPInfo.mfn_b_IsLoaded());
}

// Clearing drops what was loaded but not the state around it. Code that clears and then reads must
// expect the old version number, and new ids go on from the old counter.
TEST_F(CDataRootTest, ClearKeepsVersionAndCounter) {
    mfn_s_WriteFixture([](std::string text) { return fn_s_Replace(text, "ver=269056", "ver=267520"); });
    ASSERT_TRUE(m_root.mfn_b_Load(m_sPath.c_str()));
    const int32_t counter = fn_x_GetSysIDGenerator().mfn_i_GetCounter();
    m_root.mfn_v_Clear();
    EXPECT_TRUE(m_root.m_vpProject.empty());
    EXPECT_TRUE(m_root.m_xOption.m_vFileType.empty());
    EXPECT_EQ(g_dwConfigVersion, 0x41500u);
    EXPECT_EQ(fn_x_GetSysIDGenerator().mfn_i_GetCounter(), counter);
    EXPECT_EQ(m_root.m_sDataDir, m_dir.path());
}

}  // namespace
