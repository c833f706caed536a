// Copyright (c) Kurmo Rivex developers.
#include "config/ProfileData.h"

#include <gtest/gtest.h>

#include <functional>

#include "ConfigNodeText.h"
#include "foundation/ConfigNode.h"
#include "foundation/FileUtil.h"
#include "foundation/IPAddr.h"

namespace {

// The ids 7 and 9 are set by hand because the filters in fn_v_FillProfile refer to file types by
// id. The list goes to the save only; the load gets nothing but the node and a version.
CFileTypeList fn_x_FileTypes() {
    CFileTypeList list;
    list.emplace_back("Page Files", kvector<std::string>{"htm", "html"});
    list.emplace_back("Image Files", kvector<std::string>{"gif", "png"});
    list[0].m_iID = 7;
    list[1].m_iID = 9;
    return list;
}

// Leaves the address range and both links of the node at their defaults. The caller sets
// m_xIPRange, m_pAndNext and m_pOrNext afterwards where a test needs them. The two vectors are
// taken by value and moved into the node.
std::unique_ptr<CFilterNode> fn_p_Filter(int32_t type, kvector<std::string> strings, kvector<int32_t> numbers,
                                         int32_t flags = 0, bool negated = false) {
    auto node = std::make_unique<CFilterNode>();
    node->m_xItem.m_iType = type;
    node->m_xItem.m_vsStrArray = std::move(strings);
    node->m_xItem.m_viDWArray = std::move(numbers);
    node->m_xItem.m_iFlags = flags;
    node->m_xItem.m_bNot = negated;
    return node;
}

// Depth-first search that tests a node before its children and returns the first match, or nullptr
// when the id is not in the tree. The result points into the tree passed in, so it lasts only as
// long as that node does. The tests dereference it unchecked and so rely on the id being there.
CReportOption* fn_p_FindReport(CReportOption& node, int32_t id) {
    if (node.m_eID == id) return &node;
    for (CReportOption& child : node.m_vChildren)
        if (CReportOption* found = fn_p_FindReport(child, id)) return found;
    return nullptr;
}

std::string fn_s_SaveProfile(const CProfileData& profile) {
    return fn_s_SaveConfigText([&](CConfigNode& root) {
        CConfigNode* node = root.mfn_p_AddChildNode("profile");
        // The profile writes into a node that is already open. Opening and ending it is the job of
        // this helper.
        EXPECT_TRUE(profile.mfn_b_Save(node, fn_x_FileTypes()));
        node->mfn_b_EndNode();
    });
}

// False can mean that the text did not parse, that it has no "profile" node, or that the profile
// refused it. Tests that must tell the last case from the others also look for the name of the
// load method in the log. The node tree goes away with the manager on return, so the profile must
// hold its own copies of what it read.
bool fn_b_LoadProfile(const std::string& text, uint32_t version, CProfileData& profile) {
    CConfigFileManager manager;
    if (!fn_b_ReadConfigText(text, manager)) return false;
    CConfigNode* node = manager.m_root.mfn_p_FindChildNode("profile", nullptr);
    return node && profile.mfn_b_Load(node, version);
}

// text without the first line that is exactly the key line of the profile
// node itself (two tabs of indent).
std::string fn_s_WithoutKey(std::string text, const std::string& key) {
    // The line break and exactly two tabs anchor the match. A key of the same name in a child node
    // has a third tab where the key should start, so it is not hit.
    const size_t at = text.find("\n\t\t" + key + "=");
    if (at == std::string::npos) ADD_FAILURE() << "no key " << key;
    else text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
}

// text with the first from replaced by to; with every one when all is set.
std::string fn_s_Replace(std::string text, const std::string& from, const std::string& to, bool all = false) {
    size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from;
    // The search goes on behind the inserted text, not at the old position. Changing "timerange>"
    // to "xtimerange>" puts the searched text back in, and a search from the same place would find
    // it again without end. Without all, the position is set to npos after one replacement.
    for (; at != std::string::npos; at = all ? text.find(from, at + to.size()) : std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A profile with something set in every part.
void fn_v_FillProfile(CProfileData& p) {
    p.m_iID = 42;
    // The quotes inside the name make the save escape them and the load undo that.
    p.m_sName = "Daily \"main\" site";
    p.m_sDefaultPage = "default";
    p.m_sExtension = "php";
    // Template and language go through setters that can refuse a name. A refusal here is fatal and
    // leaves this function early.
    ASSERT_TRUE(p.mfn_b_SetLanguage("Deutsch"));
    ASSERT_TRUE(p.mfn_b_SetTemplate("Blue Sky"));
    p.m_iPageBreakMode = 2;
    p.m_iChartType = 1;
    p.m_sGenReport = "/srv/reports/site/index.php";
    p.m_xTimeRange = {TIMERANGE_SPECIFIED, 1262304000, 1264982399};
    p.m_xDatabase.m_iMode = 1;
    p.m_xDestination.m_bIsEmail = p.m_xDestination.m_bIsFTP = p.m_xDestination.m_bMonthly = true;
    p.m_xDestination.m_sExportFolder = "/srv/reports/%projectname%/";
    p.m_xDestination.m_xEmailOption = {"ops@example.com", "Done", "Report %profilename%", false};
    p.m_xDestination.m_xFTPOption.m_sPath = "/www/stats";
    p.m_xDestination.m_xFTPOption.m_xServer.m_sServer = "ftp.example.net";
    p.m_xDestination.m_xFTPOption.m_xServer.m_sUser = "admin";
    // An unusual string, so that a search for it in a saved file or in the log can only hit the
    // password.
    p.m_xDestination.m_xFTPOption.m_xServer.m_sPassword = "s3cret-pw";
    // The tree has to be built before a report can be looked up in it, because the next line uses
    // the result without a null check.
    p.mfn_v_InitDefaultReportTree();
    // One changed count is enough to make the tree differ from the default. It is then saved node
    // by node with savetype=2 instead of as a bare number.
    fn_p_FindReport(p.m_xReport, 64)->m_iItemCount = 40;

    // not "*.gif", and a client range, or else image files (kind 25).
    p.m_pHitsFilter = fn_p_Filter(FILTER_REQUESTEDFILE, {"*.gif"}, {}, 0, true);
    // Three nodes cover both links: this one hangs on the "and" link of the first node, the file
    // type node below on its "or" link.
    p.m_pHitsFilter->m_pAndNext = fn_p_Filter(FILTER_CLIENTIP, {}, {});
    CIPRange& range = p.m_pHitsFilter->m_pAndNext->m_xItem.m_xIPRange;
    ASSERT_TRUE(fn_b_Ascii2Addr("10.0.0.1", range.m_xStart));
    ASSERT_TRUE(fn_b_Ascii2Addr("10.0.255.255", range.m_xEnd));
    // The 9 is the id that fn_x_FileTypes gives to "Image Files".
    p.m_pHitsFilter->m_pOrNext = fn_p_Filter(FILTER_FILETYPE, {}, {-1, 9});
    // Visits deeper than 3 pages that saw page files.
    p.m_pVisitorFilter = fn_p_Filter(FILTER_VISITDEPTH, {}, {3}, 1);
    // The 7 is the id of "Page Files" in fn_x_FileTypes.
    p.m_pVisitorFilter->m_pAndNext = fn_p_Filter(FILTER_VISITFILETYPE, {}, {7});

    // One entry has a parameter and one has none, so the empty parameter is covered as well.
    p.m_vTrackFiles = {{"/download/*.zip", "id=?"}, {"/index.html", ""}};
    p.m_bDNSReverseLookup = p.m_bGetPageTitle = p.m_bUniqueVisitorStat = true;
    p.m_sDataFolder = "/var/lib/krvx/site/Daily";
}

class ProfileDataTest : public ::testing::Test {
protected:
    // If an assertion in fn_v_FillProfile fails fatally, GoogleTest skips the test body, so no
    // test runs on a half-filled profile.
    void SetUp() override { fn_v_FillProfile(m_profile); }
    CProfileData m_profile;
};

TEST_F(ProfileDataTest, RoundTripKeepsEveryPart) {
    const std::string text = fn_s_SaveProfile(m_profile);
    // The exact bytes of the start of the node. Quoted values are followed by a space before the
    // line end and numbers are not, and the keys must come in this order.
    const std::string head =
        "\t<profile>\r\n\t\tid=42\r\n\t\tname=\"Daily \\\"main\\\" site\" \r\n\t\tdefaultpage=\"default\" \r\n"
        "\t\textension=\"php\" \r\n\t\tlanguage=\"Deutsch\" \r\n\t\ttemplate=\"Blue Sky\" \r\n"
        "\t\tdnsreverselookup=1\r\n\t\tgetpagetitle=1\r\n\t\tdatafolder=\"/var/lib/krvx/site/Daily\" \r\n"
        "\t\tgenreport=\"/srv/reports/site/index.php\" \r\n\t\tuniquevisitorstat=1\r\n\t\tpagebreakmode=2\r\n"
        "\t\tcharttype=1\r\n\t\t<timerange>\r\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // Child order: timerange, database, destination, savetype + report,
    // the two filters, the tracked files.
    size_t at = 0;
    // The search for a part starts where the one before it was found. A part that is present but
    // too early in the file therefore fails too, which makes this a check of order and not just of
    // presence.
    for (const char* part : {"<database>", "<destination>", "savetype=2", "<report>", "<hitsfilter>",
                             "<visitorfilter>", "<trackfile>"}) {
        const size_t next = text.find(part, at);
        ASSERT_NE(next, std::string::npos) << part;
        at = next;
    }
    // The FTP password must not stand in the file as plain text.
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);

    CProfileData loaded;
    ASSERT_TRUE(fn_b_LoadProfile(text, kCurrentConfigVersion, loaded));
    EXPECT_EQ(loaded.m_iID, 42);
    EXPECT_EQ(loaded.m_sName, m_profile.m_sName);
    EXPECT_EQ(loaded.mfn_s_GetTemplate(), "Blue Sky");
    EXPECT_EQ(loaded.mfn_s_GetLanguage(), "Deutsch");
    EXPECT_EQ(loaded.m_xTimeRange, m_profile.m_xTimeRange);
    EXPECT_EQ(loaded.m_xDatabase.m_iMode, 1);
    EXPECT_EQ(loaded.m_xDestination, m_profile.m_xDestination);
    EXPECT_EQ(fn_p_FindReport(loaded.m_xReport, 64)->m_iItemCount, 40);
    // Fatal, because the next two lines dereference both pointers. They compare the nodes
    // themselves; comparing the pointers would only compare addresses.
    ASSERT_TRUE(loaded.m_pHitsFilter && loaded.m_pVisitorFilter);
    EXPECT_TRUE(*loaded.m_pHitsFilter == *m_profile.m_pHitsFilter);
    EXPECT_TRUE(*loaded.m_pVisitorFilter == *m_profile.m_pVisitorFilter);
    ASSERT_EQ(loaded.m_vTrackFiles.size(), 2u);
    EXPECT_EQ(loaded.m_vTrackFiles[0].m_xFileName.mfn_s_GetSearchText(), "/download/*.zip");
    EXPECT_EQ(loaded.m_vTrackFiles[0].m_xParam.mfn_s_GetSearchText(), "id=?");
    EXPECT_FALSE(loaded.mfn_b_IsAnalyzeOptionChanged(m_profile));
    // A loaded report tree carries no accepted sort fields, so the stable
    // form is that of a loaded profile.
    const std::string second = fn_s_SaveProfile(loaded);
    CProfileData reloaded;
    ASSERT_TRUE(fn_b_LoadProfile(second, kCurrentConfigVersion, reloaded));
    // Compares the third save with the second, not with the first text, for the reason given
    // above.
    EXPECT_EQ(fn_s_SaveProfile(reloaded), second);
}

TEST_F(ProfileDataTest, DefaultTreesTravelAsSaveType) {
    struct SCase {
        const char* what;
        std::function<void(CReportOption&)> change;
        const char* saveType;
    };
    const SCase cases[] = {
        {"untouched", [](CReportOption&) {}, "savetype=0"},
        {"all selected", [](CReportOption& r) { r.mfn_v_SelectAll(); }, "savetype=1"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's tree carries the changed count of 40, and the second case changes the tree
        // of the first. Each case therefore starts from a new default tree.
        m_profile.mfn_v_InitDefaultReportTree();
        c.change(m_profile.m_xReport);
        const std::string text = fn_s_SaveProfile(m_profile);
        EXPECT_NE(text.find(c.saveType), std::string::npos);
        // A tree that the number alone describes is not written out. The loaded tree can then only
        // come from that number.
        EXPECT_EQ(text.find("<report>"), std::string::npos);
        CProfileData loaded;
        ASSERT_TRUE(fn_b_LoadProfile(text, kCurrentConfigVersion, loaded));
        EXPECT_EQ(loaded.m_xReport.mfn_i_GetSaveType(), m_profile.m_xReport.mfn_i_GetSaveType());
        // Here even the first save and the save after loading agree, unlike the full tree in
        // RoundTripKeepsEveryPart.
        EXPECT_EQ(fn_s_SaveProfile(loaded), text);
    }
}

TEST_F(ProfileDataTest, MissingSaveTypeReadsTheStoredTree) {
    // The fixture's tree is not a default one, so the file still has its "report" node once the
    // number is gone. The count of 40 below shows that the stored tree was read and not a default
    // one put in its place.
    const std::string text = fn_s_WithoutKey(fn_s_SaveProfile(m_profile), "savetype");
    CProfileData loaded;
    ASSERT_TRUE(fn_b_LoadProfile(text, kCurrentConfigVersion, loaded));
    EXPECT_EQ(fn_p_FindReport(loaded.m_xReport, 64)->m_iItemCount, 40);

    m_profile.mfn_v_InitDefaultReportTree();  // saved without "report"
    CEventLogCapture log;
    // With neither a number nor a stored tree there is nothing to build the reports from, and the
    // load must fail instead of choosing a default.
    EXPECT_FALSE(fn_b_LoadProfile(fn_s_WithoutKey(fn_s_SaveProfile(m_profile), "savetype"),
                                  kCurrentConfigVersion, loaded));
    // The method's name in the log shows that the profile itself refused the text, and that the
    // helper did not give up earlier.
    EXPECT_NE(log.mfn_s_Text().find("CProfileData::mfn_b_Load"), std::string::npos);
}

TEST_F(ProfileDataTest, VersionRules) {
    // The value must differ from 1, which is what the load falls back to. Otherwise the table
    // could not tell a value that was read from one that was not.
    m_profile.m_iPageBreakMode = 2;
    // Saved once with all keys. The version is handed to the load separately, so the same text can
    // stand for a file of any version.
    const std::string full = fn_s_SaveProfile(m_profile);
    // Rows come in pairs around the version from which a key is required. "pagebreakmode" may be
    // absent at 0x31301 and gives 1, while at 0x31302 its absence fails the load. The columns
    // after loads are not looked at when it is false. Keys newer than the version are ignored even
    // if present: at 0x31301 the stored chart type 1 comes back as 0.
    struct SCase {
        uint32_t version;
        const char* missing;  // key taken out of the file, or NULL
        bool loads;
        int32_t pageBreakMode;
        int32_t chartType;
        bool uniqueVisitors;
        bool hasGenReport;
    };
    // clang-format off
    const SCase cases[] = {
        {0x31301, "pagebreakmode",     true,  1, 0, true,  true},
        {0x31301, nullptr,             true,  1, 0, true,  true},   // the stored value is not read
        {0x31302, "pagebreakmode",     false, 0, 0, false, false},
        {0x40100, "charttype",         true,  2, 0, true,  true},
        {0x40200, "charttype",         false, 0, 0, false, false},
        {0x30400, "uniquevisitorstat", true,  1, 0, false, true},
        {0x30401, "uniquevisitorstat", false, 0, 0, false, false},
        {0x10001, "genreport",         true,  1, 0, false, false},
        {0x10001, nullptr,             true,  1, 0, false, false},
        {0x10002, "genreport",         false, 0, 0, false, false},
        {0x41900, "datafolder",        false, 0, 0, false, false},
    };
    // clang-format on
    for (const SCase& c : cases) {
        // The hex output makes the version in a failure message match the way it is written in the
        // table.
        SCOPED_TRACE(::testing::Message() << std::hex << c.version << " " << (c.missing ? c.missing : "-"));
        CProfileData loaded;
        const bool loads = fn_b_LoadProfile(c.missing ? fn_s_WithoutKey(full, c.missing) : full, c.version, loaded);
        ASSERT_EQ(loads, c.loads);
        if (!loads) continue;
        EXPECT_EQ(loaded.m_iPageBreakMode, c.pageBreakMode);
        EXPECT_EQ(loaded.m_iChartType, c.chartType);
        EXPECT_EQ(loaded.m_bUniqueVisitorStat, c.uniqueVisitors);
        // The table says whether a path is expected and the check asks whether it is empty, hence
        // the negation.
        EXPECT_EQ(loaded.m_sGenReport.empty(), !c.hasGenReport);
    }
}

TEST_F(ProfileDataTest, MissingNodesFailTheLoad) {
    const std::string full = fn_s_SaveProfile(m_profile);
    struct SCase {
        const char* from;
        const char* to;
    };
    // The patterns for nodes leave out the "<", so a replacement of all hits renames the opening
    // and the closing tag together. The text stays well formed, and the load fails for want of the
    // node and not on a parse error.
    const SCase cases[] = {
        {"timerange>", "xtimerange>"},
        {"\t\t\tmode=1\r\n", ""},  // the database's "mode"
        {"destination>", "xdestination>"},
        {"filename>", "xfilename>"},
        {"\t\t\t\ttype=25\r\n", ""},  // the type of the hit filter's "or" node
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.from);
        // A new capture for each case, so that lines logged by an earlier case cannot satisfy the
        // check below.
        CEventLogCapture log;
        CProfileData loaded;
        EXPECT_FALSE(fn_b_LoadProfile(fn_s_Replace(full, c.from, c.to, true), kCurrentConfigVersion, loaded));
        EXPECT_NE(log.mfn_s_Text().find("CProfileData::mfn_b_Load"), std::string::npos);
        // The message about a failed load must not give away the FTP password.
        EXPECT_EQ(log.mfn_s_Text().find("s3cret-pw"), std::string::npos);
    }
}

TEST_F(ProfileDataTest, CopyKeepsTargetIdentity) {
    CProfileData copy;
    // The target needs an id, a folder and a report path of its own before the assignment, or
    // there would be nothing to see kept or cleared.
    copy.mfn_v_AssignID();
    copy.m_sDataFolder = "/var/lib/krvx/site/Copy of Daily";
    copy.m_sGenReport = "/old/index.html";
    // The assignment treats the members differently: id and data folder stay those of the target,
    // the path of the generated report is emptied, and the settings checked below come from the
    // source.
    copy = m_profile;
    EXPECT_NE(copy.m_iID, m_profile.m_iID);
    EXPECT_NE(copy.m_iID, 0);
    EXPECT_EQ(copy.m_sDataFolder, "/var/lib/krvx/site/Copy of Daily");
    EXPECT_TRUE(copy.m_sGenReport.empty());
    EXPECT_EQ(copy.m_sName, m_profile.m_sName);
    EXPECT_EQ(copy.mfn_s_GetTemplate(), "Blue Sky");
    // Holds although id, data folder and report path differ, so these three do not count as
    // analysis options.
    EXPECT_FALSE(copy.mfn_b_IsAnalyzeOptionChanged(m_profile));
    // Deep: the trees are the copy's own.
    ASSERT_NE(copy.m_pHitsFilter.get(), m_profile.m_pHitsFilter.get());
    // Only the source's "or" node is edited. If the two profiles shared nodes, both would change
    // together and the comparison would still find them equal. The result also shows that the
    // comparison follows the "or" link.
    m_profile.m_pHitsFilter->m_pOrNext->m_xItem.m_viDWArray = {7};
    EXPECT_TRUE(copy.mfn_b_IsAnalyzeOptionChanged(m_profile));
    fn_p_FindReport(m_profile.m_xReport, 64)->m_iItemCount = 5;
    EXPECT_EQ(fn_p_FindReport(copy.m_xReport, 64)->m_iItemCount, 40);

    CProfileData empty;
    // The copy holds two filters at this point, so the assignment has to remove them, not just
    // skip the empty ones of the source.
    copy = empty;  // a source without filters leaves none
    EXPECT_FALSE(copy.m_pHitsFilter || copy.m_pVisitorFilter);
    EXPECT_EQ(copy.mfn_s_GetTemplate(), "General");
}

TEST_F(ProfileDataTest, AnalyzeOptionChanges) {
    CProfileData other;
    other = m_profile;
    struct SCase {
        const char* what;
        std::function<void(CProfileData&)> change;
        bool changed;
    };
    // The first case bundles settings that leave the analysis options as they are, and its edits
    // must go unnoticed. The others each edit one thing that must be noticed.
    const SCase cases[] = {
        {"name, template, destination",
         [](CProfileData& p) {
             p.m_sName = "Other";
             p.mfn_b_SetTemplate("Green");
             p.m_xDestination.m_bIsFTP = false;
             p.m_iChartType = 0;
         },
         false},
        {"extra tracked file", [](CProfileData& p) { p.m_vTrackFiles.emplace_back("/a.pdf", ""); }, true},
        {"tracked parameter", [](CProfileData& p) { p.m_vTrackFiles[1].m_xParam.mfn_v_SetSearchText("x"); }, true},
        {"max time", [](CProfileData& p) { p.m_xTimeRange.m_i64MaxTime += 1; }, true},
        {"unique visitors", [](CProfileData& p) { p.m_bUniqueVisitorStat = false; }, true},
        {"no visitor filter", [](CProfileData& p) { p.m_pVisitorFilter.reset(); }, true},
        {"hit filter content", [](CProfileData& p) { p.m_pHitsFilter->m_xItem.m_bNot = false; }, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CProfileData changed;
        changed = m_profile;
        c.change(changed);
        EXPECT_EQ(changed.mfn_b_IsAnalyzeOptionChanged(m_profile), c.changed);
        // Asked in both directions because the comparison must not depend on which side has more.
        // With the visitor filter removed, the null pointer is on one side in the first check and
        // on the other in the second; the extra tracked file does the same for the lengths.
        EXPECT_EQ(m_profile.mfn_b_IsAnalyzeOptionChanged(changed), c.changed);
    }
}

TEST_F(ProfileDataTest, RefusedTemplateAndLanguageNames) {
    // ".." is refused anywhere in the name, so "x..y" fails even though it has no slash. A single
    // dot is fine, as "v1.2" below shows.
    for (const char* name : {"../../etc", "a/b", "..", "x..y", "/abs"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fn_b_IsPlainName(name));
        EXPECT_FALSE(m_profile.mfn_b_SetTemplate(name));
        EXPECT_FALSE(m_profile.mfn_b_SetLanguage(name));
        // A refused name leaves the earlier one in place.
        EXPECT_EQ(m_profile.mfn_s_GetTemplate(), "Blue Sky");
        EXPECT_EQ(m_profile.mfn_s_GetLanguage(), "Deutsch");

        // From a file: the name is refused, the default kept, the rest read.
        std::string text = fn_s_SaveProfile(m_profile);
        // The bad name has to be written into the saved text, since the setter does not let a
        // profile hold it.
        text = fn_s_Replace(text, "template=\"Blue Sky\"", std::string("template=\"") + name + "\"");
        text = fn_s_Replace(text, "language=\"Deutsch\"", std::string("language=\"") + name + "\"");
        CProfileData loaded;
        CEventLogCapture log;
        // A bad name is not a reason to fail the load, unlike a missing required key.
        ASSERT_TRUE(fn_b_LoadProfile(text, kCurrentConfigVersion, loaded));
        // The fallback is said where the user looks, with the name kept.
        EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", std::string("refused template name \"") + name +
                                                            "\" (a folder name without \"/\" or \"..\"); \"General\" is used"));
        EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", "\"English\" is used"));
        EXPECT_EQ(loaded.mfn_s_GetTemplate(), "General");
        EXPECT_EQ(loaded.mfn_s_GetLanguage(), "English");
        // The tracked files are the last part of the node, so finding both shows that reading went
        // on past the refused names.
        EXPECT_EQ(loaded.m_vTrackFiles.size(), 2u);
    }
    // The literal is split after \xa7 because a hex escape takes in as many hex digits as follow,
    // and the "a" of "ais" is one. The bytes c3 a7 are the UTF-8 form of a c with cedilla, so
    // names are not limited to ASCII.
    for (const char* name : {"General", "Blue Sky", "v1.2", "Fran\xc3\xa7" "ais"}) {
        EXPECT_TRUE(fn_b_IsPlainName(name)) << name;
    }
}

TEST(ProfileDataFolderTest, DefaultProfileAndDatabase) {
    CTempDir project;
    CProfileData profile;
    // The first argument is the folder in which the profile's data folder is made, the second the
    // base of the export folder. The names between percent signs stay unexpanded in the stored
    // path.
    profile.mfn_v_InitAsDefaultProfile(project.path(), "/data/");
    EXPECT_EQ(profile.m_sName, "General Profile");
    // The space in "General Profile" becomes an underscore in the folder name, while m_sName keeps
    // it.
    EXPECT_EQ(profile.m_sDataFolder, project.file("General_Profile"));
    EXPECT_TRUE(fn_b_IsDir(profile.m_sDataFolder));
    EXPECT_EQ(profile.m_xDestination.m_sExportFolder, "/data/Reports/%projectname%/%profilename%/");
    EXPECT_EQ(profile.m_xReport.mfn_i_GetSaveType(), 0);
    EXPECT_EQ(profile.m_iID, 0);  // the project draws it

    // No trailing "/" on the folder: the file is looked for inside it.
    EXPECT_FALSE(profile.mfn_b_IsDatabaseExist());
    fn_v_WriteWholeFile(profile.m_sDataFolder + "/main.dat", "x");
    EXPECT_TRUE(profile.mfn_b_IsDatabaseExist());
    profile.m_sDataFolder += "/";
    EXPECT_TRUE(profile.mfn_b_IsDatabaseExist());
    profile.m_sDataFolder.clear();
    // An empty folder path gives false.
    EXPECT_FALSE(profile.mfn_b_IsDatabaseExist());

    // A user's name lands inside the project folder as one valid name.
    profile.m_sName = "../Daily/report";
    profile.mfn_v_RenewDataFolder(project.path());
    // The leading "../" and the inner "/" each come out as one underscore, so the name can neither
    // climb out of the project folder nor reach into a subfolder.
    EXPECT_EQ(profile.m_sDataFolder, project.file("_Daily_report"));
    profile.mfn_v_RenewDataFolder(project.path());
    // The second call finds the name taken by the folder of the first and appends 1, even though
    // that folder belongs to the same profile.
    EXPECT_EQ(profile.m_sDataFolder, project.file("_Daily_report1"));
}

}  // namespace
