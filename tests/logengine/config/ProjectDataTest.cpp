// Copyright (c) Kurmo Rivex developers.
//
// Projects: the "project" node, profile order, profile names, copy and
// delete with their folders, the change test and the advertisement URLs.
#include "config/ProjectData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "config/IDObj.h"
#include "config/ProfileData.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/FileUtil.h"

namespace fs = std::filesystem;

namespace {

// The reference stays good when more profiles are added, since the vector holds pointers and the
// profile itself does not move. The id is the one passed in, whereas mfn_b_AddProfile would draw a
// new one. The data folder is left empty for the tests to set.
CProfileData& fn_x_AddProfile(CProjectData& project, const std::string& name, int32_t id) {
    project.m_vpProfile.push_back(std::make_unique<CProfileData>());
    CProfileData& profile = *project.m_vpProfile.back();
    profile.m_sName = name;
    profile.m_iID = id;
    profile.mfn_v_InitDefaultReportTree();
    return profile;
}

// A project with every part set, profiles named b, A, C.
CProjectData fn_x_MakeProject(const std::string& name) {
    CProjectData project;
    // Lower than the profile ids 21 to 23, so that the highest id of the project comes from a
    // profile.
    project.m_iID = 11;
    project.m_sDataFolder = "/data/site";
    project.m_xSiteInfo.m_sName = name;
    project.m_xSiteInfo.m_vsURL = {"www.example.com", "example.com"};
    project.m_xSiteInfo.m_vsHomePage = {"index.html"};
    project.m_xLogFileCfg.m_xFormat.m_iFileFormat = 1;
    // Two log sources of different type. The second is the one with a login, which the change test
    // edits without expecting a change.
    project.m_xLogFileCfg.m_vServers.resize(2);
    project.m_xLogFileCfg.m_vServers[0].m_sName = "local";
    project.m_xLogFileCfg.m_vServers[0].m_iType = CServerLogCfgData::eLocal;
    project.m_xLogFileCfg.m_vServers[1].m_sName = "remote";
    project.m_xLogFileCfg.m_vServers[1].m_iType = CServerLogCfgData::eFTP;
    project.m_xLogFileCfg.m_vServers[1].m_xFTPServer.m_sUser = "user";
    project.m_xLogFileCfg.m_vServers[1].m_xFTPServer.m_sPassword = "secret";
    project.m_xCookieOption.m_iVisitorIDMode = 2;
    project.m_xCookieOption.m_sIdentText = "SID";
    project.m_vAdvertising.resize(1);
    project.m_vAdvertising[0].m_sName = "banner";
    project.m_vAdvertising[0].m_sFileName = "/ad.gif";
    project.m_vAdvertising[0].m_sClickString = "/click?ad=1";
    // This order tells the possible results apart: sorting without case gives A, b, C, sorting by
    // byte value gives A, C, b, and no sorting leaves b, A, C.
    fn_x_AddProfile(project, "b", 21);
    fn_x_AddProfile(project, "A", 22);
    fn_x_AddProfile(project, "C", 23);
    return project;
}

std::string fn_s_SaveProject(const CProjectData& project) {
    return fn_s_SaveConfigText([&](CConfigNode& root) {
        CConfigNode* node = root.mfn_p_AddChildNode("project");
        // An empty file type list will do, because the profiles made here have no filters that
        // could refer to a type.
        EXPECT_TRUE(project.mfn_b_Save(node, CFileTypeList()));
        node->mfn_b_EndNode();
    });
}

// Returns false for text that does not parse, for a missing "project" node and for a refused load
// alike. Tests that expect false therefore start from the text of a project that is known to load
// and break one thing in it.
bool fn_b_LoadProject(const std::string& text, CProjectData& project) {
    CConfigFileManager manager;
    if (!fn_b_ReadConfigText(text, manager)) return false;
    CConfigNode* node = manager.m_root.mfn_p_FindChildNode("project", nullptr);
    return node && project.mfn_b_Load(node);
}

// The names come in the order the project holds them, so comparing the result checks the order as
// well.
kvector<std::string> fn_v_ProfileNames(const CProjectData& project) {
    kvector<std::string> names;
    for (const auto& profile : project.m_vpProfile) names.push_back(profile->m_sName);
    return names;
}

// ---- The "project" node

TEST(ProjectDataTest, SaveAndLoadKeepEveryPart) {
    const CProjectData project = fn_x_MakeProject("Site");
    const std::string text = fn_s_SaveProject(project);
    // Pins the start of the node: id, then data folder, then the site info. A mismatch prints the
    // whole text.
    EXPECT_NE(text.find("\t<project>\r\n\t\tid=11\r\n\t\tdatafolder=\"/data/site\" \r\n\t\t<siteinfo>"),
              std::string::npos)
        << text;
    CProjectData loaded;
    ASSERT_TRUE(fn_b_LoadProject(text, loaded));
    EXPECT_EQ(loaded.m_iID, 11);
    EXPECT_EQ(loaded.m_sDataFolder, "/data/site");
    EXPECT_TRUE(loaded.m_xSiteInfo == project.m_xSiteInfo);
    EXPECT_TRUE(loaded.m_xLogFileCfg == project.m_xLogFileCfg);
    EXPECT_TRUE(loaded.m_xCookieOption == project.m_xCookieOption);
    EXPECT_TRUE(loaded.m_vAdvertising == project.m_vAdvertising);
    // Fatal, because the next check indexes the vector.
    ASSERT_EQ(loaded.m_vpProfile.size(), 3u);
    EXPECT_EQ(loaded.m_vpProfile[0]->m_iID, 22);  // "A" sorts first
    // Loading sorts the profiles, so the first text has them as b, A, C and this one as A, b, C.
    // Only saves made after a load can be compared with each other.
    const std::string again = fn_s_SaveProject(loaded);
    CProjectData reloaded;
    ASSERT_TRUE(fn_b_LoadProject(again, reloaded));
    EXPECT_EQ(fn_s_SaveProject(reloaded), again);
}

TEST(ProjectDataTest, ProfilesAreSortedWithoutCaseExceptInTheSampleProject) {
    struct SCase {
        const char* pszName;
        kvector<std::string> vsOrder;
    };
    // Only the exact name "Sample Project" keeps the stored order. Other case or a trailing space
    // makes it an ordinary project, which is sorted.
    const SCase cases[] = {
        {"Site", {"A", "b", "C"}},
        {"Sample Project", {"b", "A", "C"}},
        {"sample project", {"A", "b", "C"}},
        {"Sample Project ", {"A", "b", "C"}},
    };
    for (const SCase& c : cases) {
        CProjectData loaded;
        ASSERT_TRUE(fn_b_LoadProject(fn_s_SaveProject(fn_x_MakeProject(c.pszName)), loaded));
        EXPECT_EQ(fn_v_ProfileNames(loaded), c.vsOrder) << c.pszName;
    }
}

TEST(ProjectDataTest, MissingRequiredKeyOrNodeFailsTheLoad) {
    const std::string text = fn_s_SaveProject(fn_x_MakeProject("Site"));
    // An entry that starts with "<" names a node, the others are the start of a key line. The
    // first hit in the file is the one broken. For "datafolder" that is the project's own key,
    // which is written before the profiles.
    const char* const missing[] = {"\t\tid=11\r\n", "\t\tdatafolder=", "<siteinfo>", "\t\t\tname=\"Site\"",
                                   "\t\t\turl=", "\t\t\thomepage=", "<logfileoption>", "<cookieoption>",
                                   "\t\t\tvisitoridmode=", "\t\t\tidenttext=", "\t\t\tclickstring="};
    for (const char* what : missing) {
        SCOPED_TRACE(what);
        // A new copy of the text for each entry, so that just one thing is missing at a time.
        std::string broken = text;
        const size_t at = broken.find(what);
        ASSERT_NE(at, std::string::npos);
        if (what[0] == '<') {
            // Renaming the node hides it and keeps the file well formed.
            const std::string name(what + 1, std::strlen(what) - 2);
            // Only the first letter changes, "siteinfo" to "xiteinfo", so the length stays the
            // same.
            broken.replace(at + 1, name.size(), "x" + name.substr(1));
            // The closing tag has to be renamed as well, or the text would fail to parse before
            // the project could miss the node. The 2 in the next line skips the "</".
            const size_t close = broken.find("</" + name + ">");
            broken.replace(close + 2, name.size(), "x" + name.substr(1));
        } else {
            // Removes the line from its tabs up to and including the line break, so that no empty
            // line stays behind.
            broken.erase(at, broken.find('\n', at) + 1 - at);
        }
        CProjectData loaded;
        EXPECT_FALSE(fn_b_LoadProject(broken, loaded));
    }
}

TEST(ProjectDataTest, AFailedProfileIsNotKept) {
    std::string text = fn_s_SaveProject(fn_x_MakeProject("Site"));
    // Three tabs, since the keys of a profile lie one level below those of the project. "A" is the
    // second profile in the file, because the project was saved unsorted.
    const size_t second = text.find("\t\t\tname=\"A\"");
    ASSERT_NE(second, std::string::npos);
    text.erase(second, text.find('\n', second) + 1 - second);
    CEventLogCapture log;
    CProjectData loaded;
    EXPECT_FALSE(fn_b_LoadProject(text, loaded));
    // The profile read before the failure stays and the failed one is dropped. C comes after it in
    // the file and is not there either. A project whose load returned false may thus be partly
    // filled.
    EXPECT_EQ(fn_v_ProfileNames(loaded), kvector<std::string>{"b"});
}

// ---- Ids, names and lookups

TEST(ProjectDataTest, MaxIDTakesTheProfiles) {
    CProjectData project = fn_x_MakeProject("Site");
    EXPECT_EQ(project.mfn_i_GetMaxID(), 23);
    project.m_iID = 40;
    EXPECT_EQ(project.mfn_i_GetMaxID(), 40);
}

TEST(ProjectDataTest, NewProfileNameAndLookups) {
    CProjectData project;
    // With no profiles the numbering starts at 1.
    EXPECT_EQ(project.mfn_s_GetNewProfileName(), "Profile 1");
    fn_x_AddProfile(project, "Profile 2", 5);
    // The number is not the lowest free one, since "Profile 1" is unused here and is still passed
    // over.
    EXPECT_EQ(project.mfn_s_GetNewProfileName(), "Profile 3");
    fn_x_AddProfile(project, "profile 3", 6);
    // "profile 3" blocks "Profile 3", because names that differ only in case count as the same.
    // The lookup by name below follows the same rule.
    EXPECT_EQ(project.mfn_s_GetNewProfileName(), "Profile 4");

    EXPECT_EQ(project.mfn_p_GetProfileByName("PROFILE 2"), project.m_vpProfile[0].get());
    // The whole name has to match. The beginning of one finds nothing.
    EXPECT_EQ(project.mfn_p_GetProfileByName("Profile"), nullptr);
    EXPECT_EQ(project.mfn_p_GetProfileByID(6), project.m_vpProfile[1].get());
    EXPECT_EQ(project.mfn_p_GetProfileByID(7), nullptr);
}

TEST(ProjectDataTest, AddProfileAlwaysDrawsANewID) {
    // The generator is shared by the whole process, so a test that expects a certain id must set
    // the counter first. The counter holds the next id to be given out: the profile gets 500 and
    // the counter then stands at 501.
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(500);
    CProjectData project;
    auto profile = std::make_unique<CProfileData>();
    profile->m_iID = 3;
    // Ownership passes to the project, and the id 3 that the profile brought along is replaced.
    EXPECT_TRUE(project.mfn_b_AddProfile(std::move(profile)));
    EXPECT_EQ(project.m_vpProfile.back()->m_iID, 500);
    EXPECT_EQ(fn_x_GetSysIDGenerator().mfn_i_GetCounter(), 501);
}

// ---- Copy, default profile, delete

TEST(ProjectDataTest, CopyOfAProjectIsDeepAndResetsProfileIdsAndFolders) {
    CProjectData source = fn_x_MakeProject("Site");
    source.m_vpProfile[0]->m_sDataFolder = "/data/site/b";
    source.m_vpProfile[0]->m_pHitsFilter = std::make_unique<CFilterNode>();
    // A type other than the default, so that the comparison at the end cannot succeed with a
    // filter that was merely created and not copied.
    source.m_vpProfile[0]->m_pHitsFilter->m_xItem.m_iType = FILTER_RETURNCODE;
    CProjectData copy;
    // The target already has a profile, and the assignment must drop it instead of adding to it.
    fn_x_AddProfile(copy, "old", 99);
    copy = source;
    EXPECT_EQ(copy.m_iID, 11);
    EXPECT_EQ(copy.m_sDataFolder, "/data/site");
    EXPECT_EQ(fn_v_ProfileNames(copy), fn_v_ProfileNames(source));
    // The project's own id and folder are copied, but those of its profiles are reset to 0 and
    // empty. Otherwise two profiles would share one id and one statistics folder. New folders come
    // from mfn_v_RefreshProfileDataFolders.
    EXPECT_EQ(copy.m_vpProfile[0]->m_iID, 0);
    EXPECT_TRUE(copy.m_vpProfile[0]->m_sDataFolder.empty());
    ASSERT_TRUE(copy.m_vpProfile[0]->m_pHitsFilter);
    EXPECT_NE(copy.m_vpProfile[0]->m_pHitsFilter.get(), source.m_vpProfile[0]->m_pHitsFilter.get());
    EXPECT_TRUE(*copy.m_vpProfile[0]->m_pHitsFilter == *source.m_vpProfile[0]->m_pHitsFilter);
}

TEST(ProjectDataTest, DefaultProfileGetsItsFolderExportFolderAndId) {
    CTempDir dir;
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(70);
    CProjectData project;
    // This folder is not created here, so adding the profile has to make the missing parent along
    // with the profile's own folder.
    project.m_sDataFolder = dir.file("Site");
    project.mfn_v_AddDefaultProfile(dir.path());
    ASSERT_EQ(project.m_vpProfile.size(), 1u);
    const CProfileData& profile = *project.m_vpProfile[0];
    EXPECT_EQ(profile.m_sName, "General Profile");
    // Drawn from the generator when the profile is added; setting up a default profile by itself
    // leaves the id at 0.
    EXPECT_EQ(profile.m_iID, 70);
    EXPECT_EQ(profile.m_sDataFolder, dir.file("Site/General_Profile"));
    EXPECT_TRUE(fs::is_directory(profile.m_sDataFolder));
    // Relies on the path of the temporary folder ending in "/", as nothing is put between it and
    // "Reports".
    EXPECT_EQ(profile.m_xDestination.m_sExportFolder, dir.path() + "Reports/%projectname%/%profilename%/");
    EXPECT_EQ(profile.m_xReport.mfn_i_GetSaveType(), 0);

    // No project folder: nothing is made in the current folder.
    CEventLogCapture log;
    CProjectData homeless;
    homeless.mfn_v_AddDefaultProfile(dir.path());
    // Without a project folder the profile is not added at all, and the reason is logged once.
    EXPECT_TRUE(homeless.m_vpProfile.empty());
    EXPECT_EQ(log.mfn_i_Count("the project has no data folder"), 1u);
}

TEST(ProjectDataTest, CopyProfileGetsANewNameIdAndUniqueFolder) {
    CTempDir dir;
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(80);
    CProjectData project;
    project.m_sDataFolder = dir.file("Site");
    // This reference is still valid after the copy is inserted in front, because only the pointers
    // in the vector move.
    CProfileData& daily = fn_x_AddProfile(project, "Daily", 5);
    daily.m_sDataFolder = dir.file("Site/Daily");
    daily.m_sGenReport = "/reports/index.html";
    // Takes the folder name the copy would get, so that the method has to fall back to the one
    // with 1 at the end.
    fs::create_directories(dir.file("Site/Copy_of_Daily"));

    CProfileData* copy = project.mfn_p_CopyProfile(&daily);
    ASSERT_EQ(project.m_vpProfile.size(), 2u);
    // "Copy of Daily" sorts before "Daily", so the copy goes to the front and not to the end.
    EXPECT_EQ(project.m_vpProfile.front().get(), copy) << "at its place by name";
    EXPECT_EQ(copy->m_sName, "Copy of Daily");
    EXPECT_EQ(copy->m_iID, 80);
    EXPECT_EQ(copy->m_sDataFolder, dir.file("Site/Copy_of_Daily1"));
    EXPECT_TRUE(fs::is_directory(copy->m_sDataFolder));
    // The path of the generated report belongs to the original, and the copy has no report yet.
    EXPECT_TRUE(copy->m_sGenReport.empty());
}

TEST(ProjectDataTest, RefreshGivesEveryProfileANewFolder) {
    CTempDir dir;
    CProjectData project = fn_x_MakeProject("Site");
    // Has to be set before the refresh, since the new profile folders are made below it.
    project.m_sDataFolder = dir.file("Copy");
    project.mfn_v_RefreshProfileDataFolders();
    for (const auto& profile : project.m_vpProfile) {
        // The names b, A and C have no characters to replace, so folder and profile name are the
        // same here.
        EXPECT_EQ(profile->m_sDataFolder, dir.file("Copy/") + profile->m_sName);
        EXPECT_TRUE(fs::is_directory(profile->m_sDataFolder));
    }
}

TEST(ProjectDataTest, DeleteProfileRemovesOnlyItsStatisticsFiles) {
    CTempDir dir;
    CProjectData project = fn_x_MakeProject("Site");
    // A plain pointer to a profile the project owns. It must not be used once the profile is
    // deleted, which is why the checks below spell out the paths.
    CProfileData* victim = project.m_vpProfile[1].get();
    victim->m_sDataFolder = dir.file("A");
    fs::create_directories(victim->m_sDataFolder);
    // Three statistics files and one foreign file. The foreign one must survive, and the folder
    // with it.
    for (const char* name : {"main.dat", "live.dat", "20240101.dat", "keep.txt"})
        fn_v_WriteWholeFile(victim->m_sDataFolder + "/" + name, "x");

    project.mfn_v_DeleteProfile(victim);
    EXPECT_EQ(fn_v_ProfileNames(project), (kvector<std::string>{"b", "C"}));
    EXPECT_FALSE(fs::exists(dir.file("A/main.dat")));
    EXPECT_FALSE(fs::exists(dir.file("A/live.dat")));
    EXPECT_FALSE(fs::exists(dir.file("A/20240101.dat")));
    EXPECT_TRUE(fs::exists(dir.file("A/keep.txt")));

    // A folder holding only statistics files goes with them.
    CProfileData* second = project.m_vpProfile[0].get();
    second->m_sDataFolder = dir.file("B");
    fs::create_directories(second->m_sDataFolder);
    fn_v_WriteWholeFile(second->m_sDataFolder + "/main.dat", "x");
    project.mfn_v_DeleteProfile(second);
    EXPECT_FALSE(fs::exists(dir.file("B")));

    CEventLogCapture log;
    CProfileData stranger;
    // The profile lives on the stack and is not part of the project. It must be rejected with a
    // log line, without removing or freeing anything, and C stays as the only profile.
    project.mfn_v_DeleteProfile(&stranger);
    EXPECT_EQ(log.mfn_i_Count("profile is not found, parameter is invalid"), 1u);
    EXPECT_EQ(project.m_vpProfile.size(), 1u);
}

// ---- Home page, change test, advertisements

TEST(ProjectDataTest, HomePage) {
    struct SCase {
        kvector<std::string> vsURL;
        const char* pszHomePage;
    };
    const SCase cases[] = {
        {{}, ""},
        {{"www.example.com", "other.example.com"}, "http://www.example.com"},
        {{"https://www.example.com/"}, "https://www.example.com"},  // paths bring their own '/'
        {{"www.example.com//"}, "http://www.example.com"},
        {{"https://www.example.com/blog/"}, "https://www.example.com/blog"},
        {{"ftp://files.example.com"}, "ftp://files.example.com"},
    };
    for (const SCase& c : cases) {
        CProjectData project;
        project.m_xSiteInfo.m_vsURL = c.vsURL;
        EXPECT_EQ(project.mfn_s_GetHomePage(), c.pszHomePage);
    }
}

TEST(ProjectDataTest, IsChangedLooksOnlyAtWhatTheStatisticsDependOn) {
    struct SCase {
        const char* pszName;
        // A plain function pointer is enough, because none of the lambdas captures anything.
        void (*pfnEdit)(CProjectData&);
        bool bChanged;
    };
    // clang-format off
    const SCase cases[] = {
        {"name",            [](CProjectData& p) { p.m_xSiteInfo.m_sName = "Other"; },                      false},
        {"id and folder",   [](CProjectData& p) { p.m_iID = 99; p.m_sDataFolder = "/x"; },                 false},
        {"ftp password",    [](CProjectData& p) { p.m_xLogFileCfg.m_vServers[1].m_xFTPServer.m_sPassword = "new"; }, false},
        {"source files",    [](CProjectData& p) { p.m_xLogFileCfg.m_vServers[0].m_vsFile = {"/x.log"}; },  false},
        {"profiles",        [](CProjectData& p) { p.m_vpProfile.clear(); },                                false},
        {"url",             [](CProjectData& p) { p.m_xSiteInfo.m_vsURL[1] = "EXAMPLE.com"; },              true},
        {"home pages",      [](CProjectData& p) { p.m_xSiteInfo.m_vsHomePage.push_back("a.htm"); },        true},
        {"file format",     [](CProjectData& p) { p.m_xLogFileCfg.m_xFormat.m_iFileFormat = 2; },          true},
        {"date format",     [](CProjectData& p) { p.m_xLogFileCfg.m_xFormat.m_iDateFormat = 4; },          true},
        {"custom format",   [](CProjectData& p) { p.m_xLogFileCfg.m_xFormat.m_sCustomLogFormat = "%h"; },  true},
        {"time shift",      [](CProjectData& p) { p.m_xLogFileCfg.m_xFormat.m_i64TimeShift = 60; },        true},
        {"source count",    [](CProjectData& p) { p.m_xLogFileCfg.m_vServers.pop_back(); },                true},
        {"source type",     [](CProjectData& p) { p.m_xLogFileCfg.m_vServers[1].m_iType = CServerLogCfgData::eHTTP; }, true},
        {"source name",     [](CProjectData& p) { p.m_xLogFileCfg.m_vServers[0].m_sName = "Local"; },      true},
        {"visitor mode",    [](CProjectData& p) { p.m_xCookieOption.m_iVisitorIDMode = 0; },              true},
        {"cookie name",     [](CProjectData& p) { p.m_xCookieOption.m_sIdentText = "sid"; },               true},
        {"ad click",        [](CProjectData& p) { p.m_vAdvertising[0].m_sClickString = "/c"; },            true},
        {"ad count",        [](CProjectData& p) { p.m_vAdvertising.clear(); },                             true},
    };
    // clang-format on
    const CProjectData original = fn_x_MakeProject("Site");
    // Names are compared with case: "Local" for "local" and "sid" for "SID" both count as a
    // change. For a log source the count, type and name matter, but not its files or its password.
    for (const SCase& c : cases) {
        // Each case edits its own copy, so the original stays the same for the whole table.
        CProjectData edited = original;
        c.pfnEdit(edited);
        EXPECT_EQ(original.mfn_b_IsChanged(edited), c.bChanged) << c.pszName;
    }
}

TEST(ProjectDataTest, AdvertisementURLsSplitAtTheFirstQuestionMark) {
    CAdvertisingDefinition ad;
    // The second question mark belongs to the query: the text is cut once, into "/ads/a.gif" and
    // "size=1?x".
    ad.m_sFileName = "/ads/a.gif?size=1?x";
    ad.m_sClickString = "/go";
    // The split fills the path and query members from m_sFileName and m_sClickString, so both must
    // be set before it. Without a question mark, as in "/go", the whole text is the path and the
    // query is empty.
    ad.mfn_v_SplitURLs();
    EXPECT_EQ(ad.m_sFilePath, "/ads/a.gif");
    EXPECT_EQ(ad.m_sFileQuery, "size=1?x");
    EXPECT_EQ(ad.m_sClickPath, "/go");
    EXPECT_EQ(ad.m_sClickQuery, "");
}

}  // namespace
