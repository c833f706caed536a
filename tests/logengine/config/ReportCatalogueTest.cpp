// Copyright (c) Kurmo Rivex developers.
#include "config/ReportCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "config/ReportCatalogueData.h"
#include "config/ReportOption.h"
#include "foundation/LanguageManager.h"

namespace {

// One row holds what the catalogue functions must return for an id. The accepted sort fields are
// listed in the order the function returns them.
struct SCatalogueCase {
    int32_t id;
    const char* name;
    EReportType type;
    ERptSortFieldType defaultSort;
    std::vector<int32_t> accepted;
};

// clang-format off
const SCatalogueCase kCatalogueCases[] = {
    {   -1, "",                                   RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {    0, "General Statistics",                 RPTTYPE_TABLE,  SORTFIELD_NONE,       {}},
    {    2, "",                                   RPTTYPE_BAR,    SORTFIELD_NONE,       {}},
    {   11, "",                                   RPTTYPE_LINE,   SORTFIELD_NONE,       {}},
    {   17, "PageViews By Month",                 RPTTYPE_COLUMN, SORTFIELD_NONE,       {}},
    {   43, "Most Recent Visits",                 RPTTYPE_TABLE,  SORTFIELD_LASTACCESSTIME, {}},
    {   53, "Most Active Countries",              RPTTYPE_PIE,    SORTFIELD_VISITS,     {0, 1, 2}},
    {   63, "Top URL Access",                     RPTTYPE_BAR,    SORTFIELD_HITS,       {0, 1, 2}},
    {   64, "Top URL Access",                     RPTTYPE_TABLE,  SORTFIELD_HITS,       {0, 1, 2}},
    {   83, "Top Bounce Pages",                   RPTTYPE_BAR,    SORTFIELD_BOUNCES,    {19}},
    {   84, "Top Bounce Pages",                   RPTTYPE_TABLE,  SORTFIELD_BOUNCES,    {19, 20}},
    {   98, "Top Referring Sites",                RPTTYPE_BAR,    SORTFIELD_VISITS,     {1, 3, 2}},
    {  113, "Top Search Keywords",                RPTTYPE_TABLE,  SORTFIELD_VISITS,     {1, 3, 2}},
    {  129, "",                                   RPTTYPE_TABLE,  SORTFIELD_NONE,       {}},
    {  133, "Tracked Files",                      RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {  143, "Advertising Views and Clicks",       RPTTYPE_TABLE,  SORTFIELD_ADVERTCLICK, {14, 13}},
    {  148, "Top Stolen Object",                  RPTTYPE_BAR,    SORTFIELD_VISITS,     {1, 2}},
    {  159, "Top Parameters",                     RPTTYPE_TABLE,  SORTFIELD_VISITS,     {0}},
    {  162, "Top Next Page",                      RPTTYPE_TABLE,  SORTFIELD_VISITS,     {0}},
    {  171, "",                                   RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {  199, "Top Spider IP",                      RPTTYPE_TABLE,  SORTFIELD_SPIDERFIRST, {15}},
    {  200, "Top Pages (Which are never accessed by Spider)", RPTTYPE_TABLE, SORTFIELD_NEVERSPIDERED, {16}},
    {  202, "Top Searched Files And Phrase",      RPTTYPE_TABLE,  SORTFIELD_SEARCHEDPHRASE, {18}},
    {  219, "Top Status Codes",                   RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {  225, "Top Browser Language",               RPTTYPE_TABLE,  SORTFIELD_VISITS,     {0, 1, 2}},
    {  226, "",                                   RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {10000, "",                                   RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {10001, "General Statistics",                 RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {10027, "Visitor & Demographics",             RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {10061, "Top ISP",                            RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {10068, "Visits",                             RPTTYPE_LINE,   SORTFIELD_NONE,       {}},
    {10080, "General Statistics",                 RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
    {10081, "",                                   RPTTYPE_NONE,   SORTFIELD_NONE,       {}},
};
// clang-format on

TEST(ReportCatalogueTest, IdsGiveNameTypeAndSortFields) {
    // The rows mix named reports, reports without a name, section ids from 10001 up and ids such
    // as -1 that have no data, so the fallback results are checked beside the real ones.
    for (const SCatalogueCase& c : kCatalogueCases) {
        SCOPED_TRACE(c.id);
        // An id without a name gives an empty string. That says nothing about its type: ids 2 and
        // 11 have no name but are still a bar and a line chart.
        EXPECT_EQ(fn_s_GetReportEngName(c.id), c.name);
        EXPECT_EQ(fn_e_GetReportType(c.id), c.type);
        EXPECT_EQ(fn_e_GetReportDefaultSortField(c.id), c.defaultSort);
        // The vector starts with a value no report accepts, to show that the function replaces the
        // contents instead of appending. For a report with no choice of sort field it must come
        // back empty.
        std::vector<int32_t> accepted{99};
        EXPECT_EQ(fn_i_GetReportAcceptedSortFields(c.id, accepted), int32_t(c.accepted.size()));
        // The comparison depends on order. Report 98 must give 1, 3, 2, and the same values sorted
        // as 1, 2, 3 would fail.
        EXPECT_EQ(accepted, c.accepted);
    }
}

// The named ids the dispatch branches on reach the rows they are named
// after (a swap such as video for audio shows here).
TEST(ReportCatalogueTest, NamedIdsReachTheirOwnRows) {
    // The id is held as the enumeration type, so a constant with the wrong value reaches another
    // row and fails on its name or type.
    struct SNamedCase {
        EReportID id;
        const char* name;
        EReportType type;
    };
    // clang-format off
    const SNamedCase cases[] = {
        {RPTID_DAILYVIDEOFILEACCESS,          "Daily Video File Access",    RPTTYPE_LINE},
        {RPTID_TOPVIDEOFILEACCESS_BAR,        "Top Video File Access",      RPTTYPE_BAR},
        {RPTID_TOPVIDEOFILEACCESS_TABLE,      "Top Video File Access",      RPTTYPE_TABLE},
        {RPTID_DAILYAUDIOFILEACCESS,          "Daily Audio File Access",    RPTTYPE_LINE},
        {RPTID_TOPAUDIOFILEACCESS_BAR,        "Top Audio File Access",      RPTTYPE_BAR},
        {RPTID_TOPAUDIOFILEACCESS_TABLE,      "Top Audio File Access",      RPTTYPE_TABLE},
        {RPTID_TOPDOWNLOADEDFILEACCESS_TABLE, "Top Downloaded File Access", RPTTYPE_TABLE},
        {RPTID_TOPIMAGEACCESS_TABLE,          "Top Image Access",           RPTTYPE_TABLE},
        {RPTID_TOPFLASHFILEACCESS_TABLE,      "Top Flash File Access",      RPTTYPE_TABLE},
        {RPTID_WINDOWSERRORS_DETAIL,          "Windows Errors",             RPTTYPE_TABLE},
        {RPTID_DAILYACTIVITY_FILE_LINE,       "Daily Activity",             RPTTYPE_LINE},
        {RPTID_UNNAMED_27,                    "",                           RPTTYPE_COLUMN},
        {RPTID_SEC_TRACKEDFILESSUMMARY,       "Summary",                    RPTTYPE_NONE},
        {RPTID_SEC_VISITS,                    "Visits",                     RPTTYPE_LINE},
    };
    // clang-format on
    for (const SNamedCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Both checks are needed. The bar and table forms of a report share one name and differ by
        // type, while the video and audio reports share their types and differ by name.
        EXPECT_EQ(fn_s_GetReportEngName(c.id), c.name);
        EXPECT_EQ(fn_e_GetReportType(c.id), c.type);
    }
}

TEST(ReportCatalogueTest, NameTableAndDefaultSortFields) {
    int32_t unnamed = 0;
    // A null name pointer marks a row without a name. The total is fixed at 23, so naming a row or
    // adding an unnamed one means updating this number.
    for (const SReportCatalogueRow& row : fn_x_GetReportCatalogueRows()) unnamed += row.pName ? 0 : 1;
    EXPECT_EQ(unnamed, 23);
    // Every default sort field is one the report accepts, or the report
    // accepts none (43, 45, 49-52 are sorted but offer no choice).
    for (const SReportCatalogueRow& row : fn_x_GetReportCatalogueRows()) {
        std::vector<int32_t> accepted;
        fn_i_GetReportAcceptedSortFields(row.iID, accepted);
        // A negative default means the report has no sort field. Report 43 passes the first
        // condition but is skipped by the second, because its accepted list is empty.
        if (row.iDefaultSortField < 0 || accepted.empty()) continue;
        // Report 83, for example, accepts only 19, so its default has to be 19 for this to hold.
        const bool known = std::find(accepted.begin(), accepted.end(), row.iDefaultSortField) != accepted.end();
        // 159, 161 and 162 start on visits while offering hits only.
        EXPECT_TRUE(known || row.iID == 159 || row.iID == 161 || row.iID == 162) << row.iID;
    }
}

TEST(ReportCatalogueTest, SortFieldNames) {
    const std::pair<int32_t, const char*> names[] = {
        {0, "Hits"},
        {3, "Pageviews"},
        {6, "Time of Last Access"},
        {7, "Stay length"},
        {10, "Stay Length per Visit"},
        {14, "Advert Click"},
        {19, "Bounces"},
        {20, "Bounce Rate"},
    };
    // The names are compared exactly, including case: 7 gives "Stay length" and 10 gives "Stay
    // Length per Visit".
    for (const auto& [value, name] : names) EXPECT_EQ(fn_s_GetSortFieldTypeName(ERptSortFieldType(value)), name);
    // Values without a name give an empty string, whether they lie outside the range or within it.
    // Both 15 and 18 are among these, although reports 199 and 202 accept them as sort fields.
    for (int32_t value : {-1, 15, 18, 21}) EXPECT_EQ(fn_s_GetSortFieldTypeName(ERptSortFieldType(value)), "");
}

TEST(ReportCatalogueTest, TitlesFollowTheCatalogueAndTheSubject) {
    // The arguments are the stored name, the stored English name and the report id. The stored
    // texts differ from the catalogue name so that the checks show which source each title uses.
    CReportOption node("stored name", "Stored Eng", 160, true);
    // The page title comes from the catalogue through the id and ignores the stored name, while
    // the English title uses the stored English name.
    EXPECT_EQ(node.mfn_s_GetTitle(), "Parameter Analysis");
    EXPECT_EQ(node.mfn_s_GetEngTitle(), "Stored Eng");
    node.mfn_v_SetTitleSubject("/a.html");
    // Once a subject is set, both titles are built from a prefix and the subject. The prefix is a
    // text of its own, not the catalogue name with " of " added, and the stored English name is no
    // longer used.
    EXPECT_EQ(node.mfn_s_GetTitle(), "Paramerter Analysis of /a.html");
    EXPECT_EQ(node.mfn_s_GetEngTitle(), "Paramerter Analysis of /a.html");

    CReportOption file("File", "File", RPTID_FILE, true);
    file.mfn_v_SetTitleSubject("/b.zip");
    // For this id the subject is the whole title, with no prefix in either language.
    EXPECT_EQ(file.mfn_s_GetTitle(), "/b.zip");
    EXPECT_EQ(file.mfn_s_GetEngTitle(), "/b.zip");

    // Outside the prefixed ids a subject gives the English name, even empty.
    CReportOption plain("Name Only", "", 63, true);
    // Without a subject, an empty English name falls back to the stored name. Setting a subject
    // turns this fallback off, as the last check on this node shows.
    EXPECT_EQ(plain.mfn_s_GetEngTitle(), "Name Only");
    plain.mfn_v_SetTitleSubject("x");
    // Report 63 has no prefix, so the subject leaves its page title as the catalogue name.
    EXPECT_EQ(plain.mfn_s_GetTitle(), "Top URL Access");
    EXPECT_EQ(plain.mfn_s_GetEngTitle(), "");

    CReportOption unnamed("n", "e", 2, true);
    // A report without a catalogue name has an empty title. The stored name "n" is not used in its
    // place.
    EXPECT_EQ(unnamed.mfn_s_GetTitle(), "");
}

TEST(ReportCatalogueTest, TitlesAreTranslatedInTheActiveLanguage) {
    CTempDir dir;
    // The keys under [Report] are the English texts and the values their translations. "Top ISP"
    // and "Daily Activity for" are there because titles look up the catalogue name and the prefix,
    // not the stored names.
    fn_v_WriteWholeFile(dir.file("krvxde.lng"),
                        "[info]\r\nlang name=Deutsch\r\nauthor=A\r\nversion=1\r\nkrvx ver=4.1.9\r\n"
                        "charset=iso-8859-1\r\n[Report]\r\nDaily=Taeglich\r\nTop ISP=Provider\r\n"
                        "Daily Activity for=Aktivitaet fuer\r\n");
    // The language must be active before the tree is built, because building stores the translated
    // text in each node's name.
    ASSERT_TRUE(fn_p_GetLanguageManager()->mfn_b_SetCurLang(dir.file("krvxde.lng").c_str()));

    CReportOption root;
    fn_v_BuildDefaultReportTree(root);
    const CReportOption& daily = root.m_vChildren[1].m_vChildren[1];
    // The node is reached by position, so its id is checked first. If the tree's layout changes,
    // the test stops here instead of comparing the texts of another report.
    ASSERT_EQ(daily.m_eID, 10004);
    EXPECT_EQ(daily.m_sName, "Taeglich");
    EXPECT_EQ(daily.m_sEngName, "Daily");
    EXPECT_EQ(daily.mfn_s_GetTitle(), "Taeglich");
    // File names come from the English name, so they stay the same whichever language is active.
    EXPECT_EQ(daily.mfn_s_GetBaseFileName(), "Daily");

    // 10061 is named "ISP" in files and by its catalogue name on the page.
    const CReportOption& isp = root.m_vChildren[4].m_vChildren.back();
    ASSERT_EQ(isp.m_eID, RPTID_SEC_TOPISP);
    EXPECT_EQ(isp.m_sEngName, "ISP");
    // The title looks up the catalogue name "Top ISP", which the language file translates as
    // "Provider". The chart file takes the stored English name and becomes "ISP.png".
    EXPECT_EQ(isp.mfn_s_GetTitle(), "Provider");
    EXPECT_EQ(isp.mfn_s_GetChartPNGFileName(), "ISP.png");

    CReportOption activity("", "Daily Activity", 139, true);
    activity.mfn_v_SetTitleSubject("/c.pdf");
    // The prefix "Daily Activity for" is translated and the subject is added unchanged after a
    // space. The English title has the same form with the untranslated prefix.
    EXPECT_EQ(activity.mfn_s_GetTitle(), "Aktivitaet fuer /c.pdf");
    EXPECT_EQ(activity.mfn_s_GetEngTitle(), "Daily Activity for /c.pdf");
}

}  // namespace
