// Copyright (c) Kurmo Rivex developers.
//
// Loading whole version-2 data files: the header and its messages, the
// version gates of the records, the report tree repair, cut and damaged
// files.
#include "config/ksv/KSVLogDataManager.h"

#include <gtest/gtest.h>

#include "AllocationProbe.h"
#include "KSVFixtureWriter.h"
#include "TestSupport.h"

namespace {

// Writes sample records as a file of a chosen version, loads it back and compares what was kept,
// defaulted or repaired. RoundTrip makes the bytes with fn_s_MakeKSVFile and hands them to Load,
// which goes through a real file and mfn_b_Load. The versions lie on or next to the gates of the
// writer, so a field read too early or too late shows up as a wrong value or a failed load. The
// log capture lasts for a whole test, so message counts add up over its loads.
const char kOpenFailed[] = "Failed in opening data file";
const char kBadFlag[] = "Flag of data file is not valid";
const char kOldVersion[] = "Version of data file is old";
const char kException[] = "Exception is catched in load data function";

// The test framework builds a new fixture object for each test, so folder, log capture and loaded
// data are not shared between tests.
class KSVLoadTest : public ::testing::Test {
protected:
    // Writes bytes to a file and loads it with the test key (or none).
    bool Load(CKSVLogDataManager& reader, const std::string& bytes) {
        // The name is the same for each load in a test, so a later load replaces the file of an
        // earlier one.
        const std::string path = m_dir.file("krvx.dat");
        fn_v_WriteWholeFile(path, bytes);
        return reader.mfn_b_Load(path.c_str());
    }

    // Loads a file written from data at version into a fresh m_pLoaded.
    bool RoundTrip(const CKSVLogDataManager& data, uint32_t version) {
        // A new reader keeps records from the previous version out of the result. It also destroys
        // the old one, so pointers and references into m_pLoaded must be taken again after each
        // call.
        m_pLoaded = std::make_unique<CKSVLogDataManager>(fn_x_TestKey());
        return Load(*m_pLoaded, fn_s_MakeKSVFile(version, data));
    }

    CTempDir m_dir;
    CEventLogCapture m_log;
    std::unique_ptr<CKSVLogDataManager> m_pLoaded;
};

// Two rich sites, a non-default option record and a schedule item.
void fn_v_FillSample(CKSVLogDataManager& data) {
    // The site IDs 3 and 5 are used again below, by the schedule target and by the site list.
    data.m_vpSites.push_back(fn_p_MakeRichSite(3, 4, "alpha"));
    data.m_vpSites.push_back(fn_p_MakeRichSite(5, 6, "beta"));
    CKSVLogOptionData& o = data.m_xOption;
    o.m_vFileTypes.push_back({"Images", {"gif", "png"}, 0});
    o.m_vSearchEngines.push_back({"Finder", {{"finder.example.com", {"q", "query"}, 4, "utf-8"}}});
    o.m_vSpiders.push_back({"Crawler", "crawl", {"bot"}, 0, {}});
    // This and the track file limit differ from their default of 50, so a skipped field can be
    // told from one that was read.
    o.m_iMaxPathDepth = 33;
    o.m_iTrackFileLimit = 77;
    o.m_iIDCounter = 99;
    o.m_xMailServer.m_sServer = "smtp.example.com";
    o.m_xMailServer.m_sPassword = "mail-secret";
    o.m_xMailServer.m_iRequireAuth = 1;
    o.m_iCacheCount = 555;
    CKSVScheduleItem item;
    item.m_sName = "nightly";
    item.m_iDelay = 5;
    item.m_vTargets.push_back({1, 3, 0});
    item.m_vPreCommands.push_back({"cmd", "arg", "dir"});
    data.m_vScheduleItems.push_back(item);
    data.m_xSiteList.m_vdwItems = {3, 5};
    // One nonzero byte in the placement block: it comes back as 3 where the block is in the file
    // and as 0 at 0x10000.
    data.m_xWindowPos.m_abPlacement[8] = 3;
    data.m_xScheduleOption.m_iMode = 1;
    data.m_xScheduleOption.m_sUser = "runner";
}

TEST_F(KSVLoadTest, HeaderFailuresLogTheirMessages) {
    CKSVLogDataManager empty;
    // Even without sites this is a complete file, from which the damaged cases are cut.
    CKSVFixtureWriter body(0x20500);
    body.File(empty);
    struct SCase {
        const char* m_pName;
        std::string m_sBytes;
        bool m_bLoads;
        const char* m_pMessage;
    };
    // Four bytes of magic and four of version make up the header, so the first 8 bytes alone give
    // a good header with no body. A file too short for the magic counts as an exception, not as a
    // bad flag. Versions on both sides of 0x20500 load, yet log the version message.
    const SCase cases[] = {
        {"bad magic", "KMQX" + body.m_sBytes.substr(4), false, kBadFlag},
        {"too short for the magic", "KM", false, kException},
        {"no version", "KMQD", false, kException},
        {"no body", body.m_sBytes.substr(0, 8), false, kException},
        {"newest version", body.m_sBytes, true, nullptr},
        {"newer version", fn_s_MakeKSVFile(0x20600, empty), true, kOldVersion},
        {"older version", fn_s_MakeKSVFile(0x20006, empty), true, kOldVersion},
    };
    for (const SCase& c : cases) {
        // The capture keeps growing, so the length before the load marks where this case's own
        // text begins.
        const size_t before = m_log.mfn_s_Text().size();
        CKSVLogDataManager reader(fn_x_TestKey());
        EXPECT_EQ(Load(reader, c.m_sBytes), c.m_bLoads) << c.m_pName;
        const std::string logged = m_log.mfn_s_Text().substr(before);
        // All four messages are checked for each case, so an additional message fails it as well
        // as a missing one. A null m_pMessage means that none may appear.
        for (const char* message : {kBadFlag, kException, kOldVersion, kOpenFailed}) {
            const bool expected = c.m_pMessage && std::string(message) == c.m_pMessage;
            EXPECT_EQ(logged.find(message) != std::string::npos, expected) << c.m_pName << ": " << message;
        }
    }
    // No key is needed, because neither path below gets as far as reading a record. The cases
    // above logged no open failure, so the counts start from zero.
    CKSVLogDataManager reader;
    EXPECT_FALSE(reader.mfn_b_Load(m_dir.file("missing.dat").c_str()));
    EXPECT_EQ(m_log.mfn_i_Count(kOpenFailed), 1u);
    // A folder has to be refused as an open failure and not go on to the header check.
    EXPECT_FALSE(reader.mfn_b_Load(m_dir.path().c_str()));  // a folder
    EXPECT_EQ(m_log.mfn_i_Count(kOpenFailed), 2u);
}

TEST_F(KSVLoadTest, NewestVersionReadsEveryTrailingRecord) {
    // Only trailing records are filled. The site and schedule lists stay empty, so their zero
    // counts are tested along the way.
    CKSVLogDataManager data;
    data.m_xSiteList.m_vdwItems = {7, 8};
    data.m_xWindowPos.m_abPlacement[4] = 2;
    data.m_xScheduleOption.m_iMode = 1;
    data.m_xScheduleOption.m_sUser = "runner";
    data.m_xScheduleOption.m_sPassword = "plain";
    ASSERT_TRUE(RoundTrip(data, 0x20500));
    EXPECT_TRUE(m_pLoaded->m_vpSites.empty());
    EXPECT_TRUE(m_pLoaded->m_vScheduleItems.empty());
    EXPECT_EQ(m_pLoaded->m_xSiteList.m_vdwItems, (kvector<uint32_t>{7, 8}));
    // Byte 0 is not set in this test; the 44 belongs to the placement record itself.
    EXPECT_EQ(m_pLoaded->m_xWindowPos.m_abPlacement[0], 44);
    EXPECT_EQ(m_pLoaded->m_xWindowPos.m_abPlacement[4], 2);
    EXPECT_EQ(m_pLoaded->m_xScheduleOption.m_sUser, "runner");
    EXPECT_EQ(m_pLoaded->m_xScheduleOption.m_sPassword, "plain");
    EXPECT_EQ(m_pLoaded->mfn_dw_GetFileVersion(), 0x20500u);
}

TEST_F(KSVLoadTest, OldestVersionEndsAfterTheScheduleItems) {
    CKSVLogDataManager data;
    fn_v_FillSample(data);
    // 0x10000 lies below every From gate, the lowest being 0x10001, so all gated fields and
    // trailing records are absent and must keep their defaults.
    ASSERT_TRUE(RoundTrip(data, 0x10000));
    ASSERT_EQ(m_pLoaded->m_vpSites.size(), 2u);
    EXPECT_EQ(m_pLoaded->m_vScheduleItems.size(), 1u);
    EXPECT_TRUE(m_pLoaded->m_xSiteList.m_vdwItems.empty());
    EXPECT_EQ(m_pLoaded->m_xWindowPos.m_abPlacement[8], 0);
    EXPECT_EQ(m_pLoaded->m_xScheduleOption.m_sUser, "");
    const CKSVSiteInfoData& info = m_pLoaded->m_vpSites[0]->m_xInfo;
    // The sample has two addresses, but this version stores only the first.
    EXPECT_EQ(info.m_vsURL, (kvector<std::string>{"www.alpha.example.com"}));
    EXPECT_EQ(info.m_xFTP.m_sPassword, "ftp-secret");  // plain before 0x13000
    EXPECT_EQ(info.m_xODBC.m_sConnectName, "");       // nothing up to 0x10002
    // The sample ID is 42, but ad items hold no ID before 0x19008.
    EXPECT_EQ(info.m_vAdItems.at(0).m_iID, 0);
    const CKSVSiteProfileData& profile = *m_pLoaded->m_vpSites[1]->m_vpProfiles.at(0);
    EXPECT_EQ(profile.m_sName, "beta profile");
    EXPECT_EQ(profile.m_sUnusedText, "");
    EXPECT_EQ(profile.m_iDNSReverseLookup, 0);
    EXPECT_EQ(profile.m_xReport.m_vChildren.size(), 2u);
    const CKSVFilterItem& item = profile.m_vFilters.at(0).m_vItems.at(0);
    // The file has just the four address bytes here, so the loader must set the type itself.
    EXPECT_EQ(item.m_xAddr1.m_iType, CIPAddr::eIPv4);
    EXPECT_EQ(item.m_xAddr1.mfn_dw_GetIPv4(), 0x0A000001u);
    EXPECT_EQ(item.m_xAddr2.mfn_dw_GetIPv4(), 0x0A0000FFu);
    EXPECT_EQ(item.m_iValue, 0);
    const CKSVLogOptionData& option = m_pLoaded->m_xOption;
    // The sample held 77; 50 is the default of a field this version lacks.
    EXPECT_EQ(option.m_iTrackFileLimit, 50);
    // The counter is written at every version and stands near the end of the option record, so 99
    // shows that the absent fields before it were not read.
    EXPECT_EQ(option.m_iIDCounter, 99);
    EXPECT_EQ(option.m_iMaxPathDepth, 50);
    EXPECT_EQ(option.m_xMailServer.m_sServer, "");
}

TEST_F(KSVLoadTest, VersionGatesOfTheSiteAndProfileRecords) {
    CKSVLogDataManager data;
    fn_v_FillSample(data);
    // 0x12FFF is the last version with no scrambled field, and 0x20006 the first at which all four
    // secrets below are scrambled.
    const std::string plain = fn_s_MakeKSVFile(0x12FFF, data);
    const std::string scrambled = fn_s_MakeKSVFile(0x20006, data);
    // Finding the plain text here proves that the search works, which gives the checks for its
    // absence their meaning. The ODBC password is not among those, as it is written as an ordinary
    // string at every version.
    EXPECT_NE(plain.find("ftp-secret"), std::string::npos);
    for (const char* secret : {"ftp-secret", "http-secret", "upload-secret", "mail-secret"})
        EXPECT_EQ(scrambled.find(secret), std::string::npos) << secret;

    ASSERT_TRUE(RoundTrip(data, 0x12000));
    EXPECT_EQ(m_pLoaded->m_vpSites[0]->m_xInfo.m_vsURL, (kvector<std::string>{"www.alpha.example.com"}));

    // One below 0x19004, so the profile ends after its report tree. The email, FTP and local
    // settings expected below are defaults, each different from the sample. The mail server record
    // begins at exactly this version, with its password still plain.
    ASSERT_TRUE(RoundTrip(data, 0x19003));
    const CKSVSiteProfileData* profile = m_pLoaded->m_vpSites[0]->m_vpProfiles.at(0).get();
    EXPECT_EQ(profile->m_iDNSReverseLookup, 1);
    // The page title flag needs 0x20002, while the DNS flag before it has been there since
    // 0x12003.
    EXPECT_EQ(profile->m_iGetPageTitle, 0);
    EXPECT_EQ(profile->m_vTrackFiles.at(0).m_sParam, "id=*");
    EXPECT_EQ(profile->m_iIsEmail, 0);
    EXPECT_EQ(profile->m_iIsFTP, 0);
    EXPECT_EQ(profile->m_iIsLocal, 1);
    EXPECT_EQ(profile->m_iFTPPort, 21);
    EXPECT_EQ(profile->m_iFTPPassive, 1);
    EXPECT_EQ(profile->m_sDataFolder, "");
    EXPECT_EQ(m_pLoaded->m_vpSites[0]->m_sDataFolder, "");
    EXPECT_EQ(m_pLoaded->m_xOption.m_xMailServer.m_sPassword, "mail-secret");
    // The mail record is present, but its authentication fields come only with 0x19010.
    EXPECT_EQ(m_pLoaded->m_xOption.m_xMailServer.m_iRequireAuth, 0);

    // One below the field mapping's gate at 0x19012: the other ODBC fields load and the mapping
    // stays empty. The custom log format needs 0x19013.
    ASSERT_TRUE(RoundTrip(data, 0x19011));
    const CKSVODBCInfo& odbc = m_pLoaded->m_vpSites[0]->m_xInfo.m_xODBC;
    EXPECT_EQ(odbc.m_sPassword, "db-secret");
    EXPECT_TRUE(odbc.m_vsFieldMapping.empty());
    EXPECT_EQ(m_pLoaded->m_vpSites[0]->m_xInfo.m_sCustomLogFormat, "");

    // The last version with the template in its old place and a plain FTP password. Default page,
    // extension and language are not in the file, so "start", "htm" and "Deutsch" give way to the
    // defaults.
    ASSERT_TRUE(RoundTrip(data, 0x20005));
    // The earlier pointer went with the reader that RoundTrip replaced.
    profile = m_pLoaded->m_vpSites[0]->m_vpProfiles.at(0).get();
    EXPECT_EQ(profile->m_sTemplate, "Classic");
    EXPECT_EQ(profile->m_sDefaultPage, "index");
    EXPECT_EQ(profile->m_sExtension, "html");
    EXPECT_EQ(profile->m_sLanguage, "English");
    EXPECT_EQ(profile->m_sFTPPassword, "upload-secret");
    EXPECT_EQ(profile->m_iIsLocal, 0);
    EXPECT_EQ(profile->m_sDataFolder, "/srv/stats/alpha/p");

    // The template now follows the language and the upload and mail passwords are scrambled. The
    // second site is checked, which also shows that the first was read to its exact end.
    ASSERT_TRUE(RoundTrip(data, 0x20006));
    const CKSVSiteData& site = *m_pLoaded->m_vpSites[1];
    profile = site.m_vpProfiles.at(0).get();
    EXPECT_EQ(profile->m_sTemplate, "Classic");
    EXPECT_EQ(profile->m_sDefaultPage, "start");
    EXPECT_EQ(profile->m_sLanguage, "Deutsch");
    EXPECT_EQ(profile->m_sFTPPassword, "upload-secret");
    EXPECT_EQ(site.m_xInfo.m_xFTP.m_sPassword, "ftp-secret");
    EXPECT_EQ(site.m_xInfo.m_xHttp.m_sPassword, "http-secret");
    EXPECT_EQ(site.m_xInfo.m_xFTP.m_iDelete, 1);
    EXPECT_EQ(site.m_xInfo.m_iVisitorIDChoice, 1);
    EXPECT_EQ(site.m_xInfo.m_vAdItems.at(0).m_iID, 42);
    EXPECT_EQ(site.m_xInfo.m_xODBC.m_vsFieldMapping.size(), 3u);
    EXPECT_EQ(m_pLoaded->m_xOption.m_xMailServer.m_sPassword, "mail-secret");
    EXPECT_EQ(m_pLoaded->m_xOption.m_xMailServer.m_iRequireAuth, 1);
    EXPECT_EQ(m_pLoaded->m_xOption.m_iCacheCount, 555);
    EXPECT_EQ(m_pLoaded->m_xOption.m_iMaxPathDepth, 50);  // no file holds it yet
}

TEST_F(KSVLoadTest, VersionGatesOfTheOptionAndScheduleRecords) {
    CKSVLogDataManager data;
    fn_v_FillSample(data);
    // One below the delay's gate at 0x14002. The window placement is present since 0x10001, the
    // schedule option not until 0x19009.
    ASSERT_TRUE(RoundTrip(data, 0x14001));
    EXPECT_EQ(m_pLoaded->m_xWindowPos.m_abPlacement[8], 3);
    EXPECT_EQ(m_pLoaded->m_xScheduleOption.m_sUser, "");
    EXPECT_EQ(m_pLoaded->m_vScheduleItems.at(0).m_iDelay, 0);
    // The commands come after the missing delay fields, so a correct last text shows that nothing
    // was read in their place.
    EXPECT_EQ(m_pLoaded->m_vScheduleItems.at(0).m_vPreCommands.at(0).m_sText3, "dir");

    // The last version with a filler integer after each search text. If the loader did not skip
    // it, "query" would not come back intact.
    ASSERT_TRUE(RoundTrip(data, 0x20008));
    const CKSVSearchEngineSpecialData* spec = &m_pLoaded->m_xOption.m_vSearchEngines.at(0).m_vSpecs.at(0);
    EXPECT_EQ(spec->m_vsTexts, (kvector<std::string>{"q", "query"}));
    EXPECT_EQ(spec->m_iValue, 0);
    EXPECT_EQ(spec->m_sText2, "");
    // The spiders are written after the search engines, so this also checks that the loader left
    // the engine list at the right byte.
    EXPECT_EQ(m_pLoaded->m_xOption.m_vSpiders.at(0).m_vsTexts, (kvector<std::string>{"bot"}));

    // The filler is gone and each spec now ends with its number and second text, so 4 and "utf-8"
    // replace the defaults.
    ASSERT_TRUE(RoundTrip(data, 0x20009));
    spec = &m_pLoaded->m_xOption.m_vSearchEngines.at(0).m_vSpecs.at(0);
    EXPECT_EQ(spec->m_vsTexts, (kvector<std::string>{"q", "query"}));
    EXPECT_EQ(spec->m_iValue, 4);
    EXPECT_EQ(spec->m_sText2, "utf-8");
    EXPECT_EQ(m_pLoaded->m_vScheduleItems.at(0).m_iDelay, 5);
    EXPECT_EQ(m_pLoaded->m_xScheduleOption.m_sUser, "runner");
    EXPECT_EQ(m_pLoaded->m_xOption.m_vFileTypes.at(0).m_vsExtensions.size(), 2u);
}

// A section of id 10004 with n report children, under a root section.
CKSVReportOption fn_x_TreeWithSection(int32_t n) {
    CKSVReportOption section;
    section.m_eID = KSVRPT_SECTION10004;
    for (int32_t i = 0; i < n; ++i) {
        CKSVReportOption child;
        // The IDs count up from 20, which makes the place of an inserted node visible among the
        // original children.
        child.m_eID = 20 + i;
        section.m_vChildren.push_back(child);
    }
    CKSVReportOption root;
    // The section is copied into the root, so its children must be complete by now.
    root.m_vChildren.push_back(section);
    return root;
}

TEST_F(KSVLoadTest, ReportTreeRepairOfOlderFiles) {
    struct SCase {
        uint32_t m_dwVersion;
        int32_t m_iChildren;
        kvector<int32_t> m_vExpectedIDs;
    };
    // Files up to 0x21000 get a daily visitors node just before the last child of the section: 20,
    // 21, 22 becomes 20, 21, new, 22, and a single child ends up after the new node. At 0x21001
    // the tree stays as written.
    const SCase cases[] = {
        {0x20500, 3, {20, 21, KSVRPT_DAILYUNIQUEVISITORS, 22}},
        {0x20500, 1, {KSVRPT_DAILYUNIQUEVISITORS, 20}},
        {0x21000, 2, {20, KSVRPT_DAILYUNIQUEVISITORS, 21}},
        {0x21001, 3, {20, 21, 22}},
        {0x20500, 0, {}},  // the old program failed here; the repair is skipped
    };
    for (const SCase& c : cases) {
        CKSVLogDataManager data;
        data.m_vpSites.push_back(fn_p_MakeRichSite(1, 2, "site"));
        // Replaces the sample tree, whose nodes would not set off the repair.
        data.m_vpSites[0]->m_vpProfiles[0]->m_xReport = fn_x_TreeWithSection(c.m_iChildren);
        ASSERT_TRUE(RoundTrip(data, c.m_dwVersion)) << std::hex << c.m_dwVersion;
        const CKSVReportOption& root = m_pLoaded->m_vpSites[0]->m_vpProfiles[0]->m_xReport;
        ASSERT_EQ(root.m_vChildren.size(), 1u);  // the root itself is not a 10004 node
        kvector<int32_t> ids;
        // Comparing the whole ID list checks the place of the new node and also that it was added
        // only once.
        for (const CKSVReportOption& child : root.m_vChildren[0].m_vChildren) ids.push_back(child.m_eID);
        EXPECT_EQ(ids, c.m_vExpectedIDs) << std::hex << c.m_dwVersion << " " << c.m_iChildren;
        for (const CKSVReportOption& child : root.m_vChildren[0].m_vChildren) {
            // Only the inserted node is examined. Where no repair took place the loop finds
            // nothing, and the ID comparison above decides alone.
            if (child.m_eID != KSVRPT_DAILYUNIQUEVISITORS) continue;
            EXPECT_EQ(child.m_sName, "Daily Unique Visitors");
            EXPECT_EQ(child.m_sSecondName, "Daily Unique Visitors");
            // The node was not in the file, so its names and values can come only from the repair.
            EXPECT_EQ(child.m_iValue1, 50);
            EXPECT_EQ(child.m_iValue5, -1);
            EXPECT_EQ(child.m_iValue6, 1);
            EXPECT_TRUE(child.m_vChildren.empty());
        }
    }
}

TEST_F(KSVLoadTest, ScrambledFieldsWithoutKeyFailTheLoad) {
    CKSVLogDataManager data;
    fn_v_FillSample(data);
    CKSVLogDataManager reader;  // no key
    // The first scrambled field is the FTP password of the first site. The load stops there, so
    // the general message and its cause are each logged once.
    EXPECT_FALSE(Load(reader, fn_s_MakeKSVFile(0x20006, data)));
    EXPECT_EQ(m_log.mfn_i_Count(kException), 1u);
    EXPECT_EQ(m_log.mfn_i_Count("no key for scrambled strings"), 1u);
    // A file without scrambled fields needs no key.
    CKSVLogDataManager plainReader;
    // 0x12FFF is just below 0x13000, where scrambling starts, so the same records load without a
    // key.
    EXPECT_TRUE(Load(plainReader, fn_s_MakeKSVFile(0x12FFF, data)));
}

}  // namespace
