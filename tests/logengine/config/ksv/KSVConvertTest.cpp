// Copyright (c) Kurmo Rivex developers.
//
// Converting loaded version-2 records into the data root, the local-time
// conversion under fixed time zones, and the start-up entry point with its
// key file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "KSVFixtureWriter.h"
#include "TestSupport.h"
#include "config/IDObj.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ksv/KSVLogDataManager.h"
#include "config/ksv/NoDSTTime.h"
#include "foundation/KTime.h"

namespace fs = std::filesystem;

namespace {

// Builds version-2 records in memory, writes them to a file, loads that file with the test key,
// converts it into the data root and compares the root with what went in. The fixture sets a fixed
// time zone and points the root at a temporary folder before each of its tests, and its Convert
// runs the write, load and convert steps in that order. The root is not emptied in between, so a
// conversion has to replace whatever an earlier one left. Further tests cover the wall-clock
// conversion alone, the import with its key file taken from the environment, and the parsing of
// key files.
void fn_v_SetTZ(const char* zone) {
    setenv("TZ", zone, 1);
    // The C library keeps the zone it last parsed, and localtime_r need not look at TZ again, so
    // the change is made effective here.
    tzset();
}

// Compares ids and shape only, with children in the same order; other fields of an option play no
// part. The size check comes first because the loop indexes both lists with one counter.
bool fn_b_SameTree(const CReportOption& a, const CReportOption& b) {
    if (a.m_eID != b.m_eID || a.m_vChildren.size() != b.m_vChildren.size()) return false;
    for (size_t i = 0; i < a.m_vChildren.size(); ++i)
        if (!fn_b_SameTree(a.m_vChildren[i], b.m_vChildren[i])) return false;
    return true;
}

class KSVConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // POSIX zone strings count west as positive, so -1 is one hour east of UTC. Summer time
        // runs from the last Sunday in March to the last Sunday in October and adds another hour.
        // The times expected in the tests depend on this zone.
        fn_v_SetTZ("CET-1CEST,M3.5.0,M10.5.0/3");
        m_pRoot = fn_p_GetLogDataManager();
        m_pRoot->m_sDataDir = m_dir.path();
    }

    // data written at version, loaded with the test key and converted.
    void Convert(const CKSVLogDataManager& data, uint32_t version = 0x20500) {
        const std::string path = m_dir.file("krvx.dat");
        fn_v_WriteWholeFile(path, fn_s_MakeKSVFile(version, data));
        // A new reader each time, and the file is overwritten, so a test can convert several times
        // without records from the last round mixing in.
        CKSVLogDataManager reader(fn_x_TestKey());
        ASSERT_TRUE(reader.mfn_b_Load(path.c_str()));
        ASSERT_TRUE(reader.mfn_b_ConvertToLogDataManager(*m_pRoot));
    }

    CTempDir m_dir;
    CLogDataManager* m_pRoot = nullptr;
};

TEST(KSVNoDSTTimeTest, LocalWallClockOfACTime) {
    struct SCase {
        const char* m_pZone;
        int64_t m_i64CTime;
        CKTime m_xExpected;
    };
    // The expected value is the C time moved by the offset in force at that moment. 1246406400 is
    // midnight UTC on 1 July 2009, and two hours of summer offset make it 02:00; 1230768000 is
    // midnight on 1 January and moves by one hour. EST5 lies west of UTC, so 0 becomes negative.
    const SCase cases[] = {
        {"UTC0", 0, CKTime(0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 0, CKTime(1970, 1, 1, 1, 0, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1246406400, CKTime(2009, 7, 1, 2, 0, 0)},  // summer time
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1230768000, CKTime(2009, 1, 1, 1, 0, 0)},
        {"EST5", 0, CKTime(-18000)},  // 1969-12-31 19:00:00
    };
    for (const SCase& c : cases) {
        fn_v_SetTZ(c.m_pZone);
        // Starts at a value no case expects, so an output parameter left unwritten is noticed.
        int64_t result = 7;
        EXPECT_EQ(fn_i64_GetNoDSTTime(result, c.m_i64CTime), c.m_xExpected.GetTime()) << c.m_pZone;
        EXPECT_EQ(result, c.m_xExpected.GetTime());
    }
    int64_t result = 7;
    // The year of INT64_MAX does not fit the int in struct tm, so there is no local time to return
    // and the result is 0.
    EXPECT_EQ(fn_i64_GetNoDSTTime(result, INT64_MAX), 0);  // the C library refuses it
}

TEST_F(KSVConvertTest, SitesBecomeProjectsWithOneSourceAndDefaultTrees) {
    CKSVLogDataManager data;
    data.m_vpSites.push_back(fn_p_MakeRichSite(3, 4, "alpha"));
    data.m_vpSites.push_back(fn_p_MakeRichSite(5, 6, "beta"));
    // Without a folder the second site has to be given one from its name, while the first must
    // keep its own.
    data.m_vpSites[1]->m_sDataFolder.clear();
    // The schedule items are there so that the missing schedule file, checked at the end, means
    // something.
    data.m_vScheduleItems.resize(2);
    data.m_xOption.m_iIDCounter = 50;
    m_pRoot->m_vpProject.push_back(std::make_unique<CProjectData>());  // replaced
    Convert(data);

    ASSERT_EQ(m_pRoot->m_vpProject.size(), 2u);
    const CProjectData& project = *m_pRoot->m_vpProject[0];
    EXPECT_EQ(project.m_iID, 3);
    EXPECT_EQ(project.m_sDataFolder, "/srv/stats/alpha");
    EXPECT_EQ(project.m_xSiteInfo.m_sName, "alpha");
    EXPECT_EQ(project.m_xSiteInfo.m_vsURL, (kvector<std::string>{"www.alpha.example.com", "alpha.example.org"}));
    EXPECT_EQ(project.m_xSiteInfo.m_vsHomePage, (kvector<std::string>{"index.html", "default.htm"}));
    const CLogFormatCfg& format = project.m_xLogFileCfg.m_xFormat;
    EXPECT_EQ(format.m_iFileFormat, 6);
    EXPECT_EQ(format.m_iDateFormat, 3);
    EXPECT_EQ(format.m_sCustomLogFormat, "%h %l %u %t");
    EXPECT_EQ(format.m_i64TimeShift, -3600);
    EXPECT_EQ(project.m_xCookieOption.m_iVisitorIDMode, 2);
    EXPECT_EQ(project.m_xCookieOption.m_sIdentText, "SESSIONID");
    EXPECT_TRUE(project.m_vAdvertising.empty());

    // ASSERT and not EXPECT, because the next line indexes the list and must not run on an empty
    // one.
    ASSERT_EQ(project.m_xLogFileCfg.m_vServers.size(), 1u);
    const CServerLogCfgData& source = project.m_xLogFileCfg.m_vServers[0];
    EXPECT_EQ(source.m_sName, "server1");
    EXPECT_EQ(source.m_iType, 1);
    EXPECT_EQ(source.m_vsFile, (kvector<std::string>{"access_log*", "old/*.gz"}));
    EXPECT_EQ(source.m_xFTPServer.m_sServer, "ftp.example.net");
    EXPECT_EQ(source.m_xFTPServer.m_iPort, 2121);
    EXPECT_EQ(source.m_xFTPServer.m_sPassword, "ftp-secret");
    EXPECT_FALSE(source.m_xFTPServer.m_bPassive);
    EXPECT_TRUE(source.m_xFTPServer.m_bDelete);
    EXPECT_EQ(source.m_xHttpServer.m_sServerURL, "http://logs.example.net/");
    EXPECT_EQ(source.m_xHttpServer.m_iPort, 8080);
    EXPECT_EQ(source.m_xHttpServer.m_sPassword, "http-secret");
    EXPECT_EQ(source.m_xODBC.m_sTableName, "weblog");
    EXPECT_EQ(source.m_xODBC.m_sPassword, "db-secret");
    // The empty middle entry must survive, as dropping it would move "uri" from the third place to
    // the second.
    EXPECT_EQ(source.m_xODBC.m_vsFieldMapping, (kvector<std::string>{"date", "", "uri"}));
    EXPECT_EQ(source.m_xDownloadCache.m_iType, 1);
    EXPECT_EQ(source.m_xDownloadCache.m_sLocation, "/var/cache/logs");

    ASSERT_EQ(project.m_vpProfile.size(), 1u);
    const CProfileData& profile = *project.m_vpProfile[0];
    EXPECT_EQ(profile.m_iID, 4);
    EXPECT_EQ(profile.m_sName, "alpha profile");
    EXPECT_EQ(profile.m_sDataFolder, "/srv/stats/alpha/p");
    EXPECT_EQ(profile.m_sDefaultPage, "start");
    EXPECT_EQ(profile.m_sExtension, "htm");
    EXPECT_EQ(profile.mfn_s_GetLanguage(), "Deutsch");
    EXPECT_EQ(profile.mfn_s_GetTemplate(), "Classic");
    EXPECT_TRUE(profile.m_bDNSReverseLookup);
    EXPECT_TRUE(profile.m_bGetPageTitle);
    EXPECT_EQ(profile.m_xTimeRange.m_iMode, -1);
    // These are wall-clock values in the fixture's zone: 3600 is what C time 0 gives there, and
    // 02:00 on 1 July 2009 is what 1246406400 gives, as in the table of the time test above.
    EXPECT_EQ(profile.m_xTimeRange.m_i64MinTime, 3600);
    EXPECT_EQ(profile.m_xTimeRange.m_i64MaxTime, CKTime(2009, 7, 1, 2, 0, 0).GetTime());
    EXPECT_EQ(profile.m_xDatabase.m_iMode, 1);
    const CReportDestinationOption& destination = profile.m_xDestination;
    EXPECT_TRUE(destination.m_bIsEmail);
    EXPECT_TRUE(destination.m_bIsFTP);
    EXPECT_FALSE(destination.m_bIsLocal);
    EXPECT_EQ(destination.m_sExportFolder, "/srv/reports/alpha");
    EXPECT_EQ(destination.m_xEmailOption.m_sTo, "admin@example.com");
    EXPECT_EQ(destination.m_xEmailOption.m_sMessage, "report attached");
    EXPECT_EQ(destination.m_xEmailOption.m_sSubject, "weekly");
    EXPECT_TRUE(destination.m_xEmailOption.m_bAttachReport);
    EXPECT_EQ(destination.m_xFTPOption.m_xServer.m_sServer, "upload.example.com");
    EXPECT_EQ(destination.m_xFTPOption.m_xServer.m_iPort, 990);
    EXPECT_EQ(destination.m_xFTPOption.m_xServer.m_sUser, "uploader");
    EXPECT_EQ(destination.m_xFTPOption.m_xServer.m_sPassword, "upload-secret");
    EXPECT_FALSE(destination.m_xFTPOption.m_xServer.m_bPassive);
    EXPECT_EQ(destination.m_xFTPOption.m_sPath, "/htdocs/stats");
    ASSERT_EQ(profile.m_vTrackFiles.size(), 1u);
    EXPECT_EQ(profile.m_vTrackFiles[0].m_xFileName.mfn_s_GetSearchText(), "/download/*.zip");
    EXPECT_EQ(profile.m_vTrackFiles[0].m_xParam.mfn_s_GetSearchText(), "id=*");
    EXPECT_FALSE(profile.m_pHitsFilter);
    EXPECT_FALSE(profile.m_pVisitorFilter);
    CProfileData fresh;
    fresh.mfn_v_InitDefaultReportTree();
    // The report tree is compared with one built by a fresh profile, so a change to the default
    // tree needs no change here.
    EXPECT_TRUE(fn_b_SameTree(profile.m_xReport, fresh.m_xReport));

    // A site without data folder gets a new one under the data folder.
    EXPECT_EQ(m_pRoot->m_vpProject[1]->m_sDataFolder, m_dir.path() + "beta");
    EXPECT_TRUE(fs::is_directory(m_dir.path() + "beta"));
    // Nothing was saved and no schedule was written.
    EXPECT_FALSE(fs::exists(m_dir.file("krvx.ml")));
    EXPECT_FALSE(fs::exists(m_dir.file("schedule.ml")));
}

TEST_F(KSVConvertTest, VisitorIdentificationAndUniqueDataFolders) {
    // Takes the name "site" before any conversion, so folders made from that name have to be
    // numbered.
    fs::create_directory(m_dir.path() + "site");
    CKSVLogDataManager data;
    // The pairs are the switch and the choice. With the switch at 0 the mode is 0 whatever the
    // choice; with it at 1, choice 0 gives mode 1 and the other choices give 2, including 7, which
    // is outside the usual pair of values.
    const std::pair<int32_t, int32_t> switchAndChoice[] = {{1, 0}, {1, 1}, {0, 1}, {1, 7}};
    for (const auto& [visitorSwitch, choice] : switchAndChoice) {
        // The id is taken from the list size before the site is added, so the four sites get 1 to
        // 4.
        auto site = fn_p_MakeRichSite(static_cast<int32_t>(data.m_vpSites.size()) + 1, 0, "site");
        site->m_xInfo.m_iVisitorIDSwitch = visitorSwitch;
        site->m_xInfo.m_iVisitorIDChoice = choice;
        site->m_vpProfiles.clear();
        data.m_vpSites.push_back(std::move(site));
    }
    Convert(data, 0x19014);  // the first version that stores the identification
    ASSERT_EQ(m_pRoot->m_vpProject.size(), 4u);
    const int32_t expected[] = {1, 2, 0, 2};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(m_pRoot->m_vpProject[i]->m_xCookieOption.m_iVisitorIDMode, expected[i]) << i;

    // The first conversion kept the folders stored in the sites. Now all four sites lack one and
    // share a name, so each has to get a folder of its own: "site" exists already, the first site
    // gets "site1" and the second "site2".
    for (auto& site : data.m_vpSites) site->m_sDataFolder.clear();
    Convert(data);
    EXPECT_EQ(m_pRoot->m_vpProject[0]->m_sDataFolder, m_dir.path() + "site1");
    EXPECT_EQ(m_pRoot->m_vpProject[1]->m_sDataFolder, m_dir.path() + "site2");
}

TEST_F(KSVConvertTest, IdCounterStaysAboveEveryId) {
    struct SCase {
        int32_t m_iFileCounter;
        int32_t m_iLowestNext;
    };
    // A counter ahead of the ids is kept; one that fell behind is raised.
    const SCase cases[] = {{100, 100}, {2, 9}};
    for (const SCase& c : cases) {
        CKSVLogDataManager data;
        data.m_vpSites.push_back(fn_p_MakeRichSite(3, 8, "alpha"));
        data.m_vpSites.push_back(fn_p_MakeRichSite(5, 6, "beta"));
        data.m_xOption.m_iIDCounter = c.m_iFileCounter;
        Convert(data);
        // A multiset keeps repeated ids. Copying it into a set drops the repeats, so the two sizes
        // agree only if each id occurs once.
        std::multiset<int32_t> ids;
        for (const auto& project : m_pRoot->m_vpProject) {
            ids.insert(project->m_iID);
            for (const auto& profile : project->m_vpProfile) ids.insert(profile->m_iID);
        }
        const CWebLogOption& option = m_pRoot->m_xOption;
        // The built-in lists are given ids as well, so they have to be checked together with the
        // projects and profiles.
        for (const CFileType& type : option.m_vFileType) ids.insert(type.m_iID);
        for (const CSearchEngineData& engine : option.m_vSearchEngine) ids.insert(engine.m_iID);
        for (int list = AGENT_OS; list < AGENT_LANGUAGE; ++list)
            for (const CAgentSpecialData& agent : option.m_vAgentList[list]) ids.insert(agent.m_iID);
        EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size()) << "ids given twice";
        // 3 is the first site's id. Even with a file counter of 2, no built-in entry may have
        // taken an id below those from the file.
        EXPECT_EQ(*ids.begin(), 3);
        const int32_t next = fn_x_GetSysIDGenerator().mfn_i_NewID();
        EXPECT_GE(next, c.m_iLowestNext);
        // The new id must also pass the ids of the built-in entries, which can be higher than the
        // file's 8.
        EXPECT_GT(next, *ids.rbegin());
    }
}

TEST_F(KSVConvertTest, CarriedOptionsAndDefaultsOfTheRest) {
    CKSVLogDataManager data;
    CKSVLogOptionData& o = data.m_xOption;
    o.m_iShowSEInReferrer = 1;
    o.m_iIgnoreInternalReferrer = 0;
    o.m_iLaunchBrowser = 0;
    o.m_i3DChart = 0;
    o.m_iDateFormat = 4;
    // The numbers from here on differ from one another, so two counts swapped in the conversion
    // would show.
    o.m_iItemCountInTable = 11;
    o.m_iItemCountInLineChart = 12;
    o.m_iItemCountInHorzBarChart = 13;
    o.m_iItemCountInPieChart = 14;
    o.m_iConvertFileNameToLowCase = 1;
    o.m_iIgnoreParameter = 1;
    o.m_iTrackFileLimit = 15;
    // The file's own type list holds this one entry. It must not arrive, which the comparison with
    // the default list size further down checks.
    o.m_vFileTypes.push_back({"Only", {"x"}, 0});
    CKSVMailServerData& mail = o.m_xMailServer;
    // Filled by position, so the order has to follow the struct. The target struct checked below
    // has another order: the two switches come before "mapi-pw" and "Outlook" there, not after
    // them.
    mail = {1, "smtp.example.com", "from@example.com", "reply@example.com", "account", "pw", "mapi-pw", "Outlook", 1, 1};
    o.m_iCacheTitle = 0;
    o.m_iCacheDays = 7;
    o.m_iCacheCount = 70;
    Convert(data);

    const CWebLogOption& option = m_pRoot->m_xOption;
    EXPECT_TRUE(option.m_bShowSEInReferrer);
    EXPECT_FALSE(option.m_bIgnoreInternalReferrer);
    EXPECT_FALSE(option.m_bLaunchBrowser);
    const CReportExportOption& look = option.m_xReportExportOption;
    EXPECT_FALSE(look.m_b3DChart);
    EXPECT_EQ(look.m_iDateFormat, 4);
    EXPECT_EQ(look.m_iItemCountInTable, 11);
    EXPECT_EQ(look.m_iItemCountInLineChart, 12);
    EXPECT_EQ(look.m_iItemCountInHorzBarChart, 13);
    EXPECT_EQ(look.m_iItemCountInPieChart, 14);
    EXPECT_TRUE(option.m_xAnalyzeOption.m_bConvertFileNameToLowCase);
    EXPECT_TRUE(option.m_xAnalyzeOption.m_bIgnoreParameter);
    EXPECT_EQ(option.m_xAnalyzeOption.m_iTrackFileLimit, 15);
    EXPECT_EQ(option.m_xAnalyzeOption.m_iMaxPathDepth, 50);  // not in any file below 0x20801
    const CEmailServerOptionData& server = option.m_xEmailServerOption;
    EXPECT_EQ(server, (CEmailServerOptionData{1, "smtp.example.com", "from@example.com", "reply@example.com",
                                              "account", "pw", true, true, "mapi-pw", "Outlook"}));
    EXPECT_FALSE(option.m_xPageTitleOption.m_bCacheTitle);
    EXPECT_EQ(option.m_xPageTitleOption.m_iCacheDays, 7);
    EXPECT_EQ(option.m_xPageTitleOption.m_iCacheCount, 70);

    // Not carried: the lists (built-in ones instead) and the other options.
    CWebLogOption defaults;
    // The defaults come from the same reset the program offers, so the comparisons follow later
    // changes to the built-in values.
    defaults.mfn_v_ResetToDefault();
    EXPECT_EQ(option.m_vFileType.size(), defaults.m_vFileType.size());
    EXPECT_EQ(option.m_vSearchEngine.size(), defaults.m_vSearchEngine.size());
    EXPECT_EQ(option.m_iSessionLength, defaults.m_iSessionLength);
    EXPECT_EQ(option.m_bCheckNewVersion, defaults.m_bCheckNewVersion);
    EXPECT_EQ(option.m_bCachePageTitle, defaults.m_bCachePageTitle);
    EXPECT_EQ(option.m_xAnalyzeOption.m_dCPUPercent, defaults.m_xAnalyzeOption.m_dCPUPercent);
    EXPECT_EQ(look.m_vdwChartPalette, defaults.m_xReportExportOption.m_vdwChartPalette);
    EXPECT_FALSE(option.m_mapExtension.empty());
}

TEST_F(KSVConvertTest, FieldsAnOldFileLacksLeaveTheDefaults) {
    CKSVLogDataManager data;  // constructor values, written at the oldest version
    // At this version many fields are not written at all, so the reader's constructor values reach
    // the conversion and have to agree with the program's defaults.
    Convert(data, 0x10000);
    EXPECT_TRUE(m_pRoot->m_vpProject.empty());
    const CWebLogOption& option = m_pRoot->m_xOption;
    CWebLogOption defaults;
    defaults.mfn_v_ResetToDefault();
    EXPECT_EQ(option.m_bShowSEInReferrer, defaults.m_bShowSEInReferrer);
    EXPECT_EQ(option.m_bIgnoreInternalReferrer, defaults.m_bIgnoreInternalReferrer);
    EXPECT_EQ(option.m_bLaunchBrowser, defaults.m_bLaunchBrowser);
    EXPECT_TRUE(option.m_xReportExportOption == defaults.m_xReportExportOption);
    // A copy, because the option is a const reference. The path depth is set equal first, so that
    // the whole-struct comparison tests the remaining fields.
    CAnalyzeOption analyze = option.m_xAnalyzeOption;
    analyze.m_iMaxPathDepth = defaults.m_xAnalyzeOption.m_iMaxPathDepth;  // 50 by the old files' rule
    EXPECT_TRUE(analyze == defaults.m_xAnalyzeOption);
    EXPECT_TRUE(option.m_xPageTitleOption == defaults.m_xPageTitleOption);
    EXPECT_TRUE(option.m_xEmailServerOption == defaults.m_xEmailServerOption);
}

TEST_F(KSVConvertTest, ImportEntryPointTakesTheKeyFileFromTheEnvironment) {
    CEventLogCapture log;
    CKSVLogDataManager data;
    data.m_vpSites.push_back(fn_p_MakeRichSite(3, 4, "alpha"));
    const std::string dataFile = m_dir.file("old.dat");
    // 0x20006 is a version at which scrambled fields occur, so this file cannot be read in full
    // without a key.
    fn_v_WriteWholeFile(dataFile, fn_s_MakeKSVFile(0x20006, data));

    // No key: the import fails at the first scrambled field and the root is
    // cleared.
    setenv(CKSVScrambleKey::kKeyFileEnv, m_dir.file("missing.ml").c_str(), 1);
    // Gives the root something to lose, so that an empty list after the failed import shows it was
    // cleared.
    m_pRoot->m_vpProject.push_back(std::make_unique<CProjectData>());
    EXPECT_FALSE(fn_b_ImportVersion2Data(*m_pRoot, dataFile));
    EXPECT_TRUE(m_pRoot->m_vpProject.empty());
    // One message each: the absent key file is reported but does not stop the import, which goes
    // on until a scrambled field needs the key.
    EXPECT_EQ(log.mfn_i_Count("no version-2 key file"), 1u);
    EXPECT_EQ(log.mfn_i_Count("no key for scrambled strings"), 1u);

    const std::string keyFile = m_dir.file("krvx2key.ml");
    // The values have to equal those of the test key, with which the data file was scrambled. The
    // 36 hex digits make the 18 bytes of the table.
    fn_v_WriteWholeFile(keyFile,
                        "<ksvkey>\r\n\tlengthkey=0x5EC2E7A1\r\n"
                        "\ttable=\"112233445566778899AABBCCDDEEF00F0180\"\r\n</ksvkey>\r\n");
    setenv(CKSVScrambleKey::kKeyFileEnv, keyFile.c_str(), 1);
    EXPECT_TRUE(fn_b_ImportVersion2Data(*m_pRoot, dataFile));
    ASSERT_EQ(m_pRoot->m_vpProject.size(), 1u);
    EXPECT_EQ(m_pRoot->m_vpProject[0]->m_xLogFileCfg.m_vServers[0].m_xFTPServer.m_sPassword, "ftp-secret");
    // The password was read correctly, yet it must not turn up in the event log.
    EXPECT_EQ(log.mfn_s_Text().find("ftp-secret"), std::string::npos);
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv(CKSVScrambleKey::kKeyFileEnv);
}

TEST(KSVScrambleKeyTest, RefusesIncompleteKeyFiles) {
    CEventLogCapture log;
    CTempDir dir;
    // One defect each: no table, a table of only two bytes, a length key that is not a number, and
    // a table of the right length with a "g" among its hex digits.
    const char* const texts[] = {
        "<ksvkey>\r\n\tlengthkey=12\r\n</ksvkey>\r\n",
        "<ksvkey>\r\n\tlengthkey=12\r\n\ttable=\"0011\"\r\n</ksvkey>\r\n",
        "<ksvkey>\r\n\tlengthkey=twelve\r\n\ttable=\"000102030405060708090a0b0c0d0e0f1011\"\r\n</ksvkey>\r\n",
        "<ksvkey>\r\n\tlengthkey=12\r\n\ttable=\"0001020304050607080g0a0b0c0d0e0f1011\"\r\n</ksvkey>\r\n",
    };
    for (const char* text : texts) {
        fn_v_WriteWholeFile(dir.file("key.ml"), text);
        CKSVScrambleKey key;
        EXPECT_FALSE(key.mfn_b_Load(dir.file("key.ml"))) << text;
        // A refused file must leave the key unset, not half filled, since a key that counted as
        // set would be used for reading.
        EXPECT_FALSE(key.mfn_b_IsSet());
    }
    // A negative length key is accepted and kept as its 32-bit pattern, so -2 becomes 0xFFFFFFFE.
    fn_v_WriteWholeFile(dir.file("key.ml"),
                        "<ksvkey>\r\n\tlengthkey=-2\r\n\ttable=\"000102030405060708090a0b0c0d0e0f10ff\"\r\n</ksvkey>\r\n");
    CKSVScrambleKey key;
    ASSERT_TRUE(key.mfn_b_Load(dir.file("key.ml")));
    EXPECT_EQ(key.mfn_dw_GetLengthKey(), 0xFFFFFFFEu);
    EXPECT_EQ(key.mfn_by_GetTableByte(17), 0xFF);
    // The index wraps at the table's 18 entries, so 20 gives entry 2. Index 17 above is the last
    // one before the wrap.
    EXPECT_EQ(key.mfn_by_GetTableByte(18 + 2), 0x02);
}

}  // namespace
