// Copyright (c) Kurmo Rivex developers.
#include "report/PageMacro.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TestSupport.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"
#include "report/ReportTemplate.h"

namespace {

// A fixed clock for m_pfnNow. It makes the generation time and the time part of chart links
// predictable.
CKTime fn_x_FixedNow() { return CKTime(2012, 2, 1, 13, 45, 30); }

// The fixture connects one expander to a template, a profile and a project by pointer, so a test
// can change any of them and the next expansion sees the change. Menu and default category file
// come from small callbacks with fixed answers. Tests expand short texts with mfn_s_Expand and
// compare the whole result, and some first make a language current, which outlasts the test.
class PageMacroTest : public ::testing::Test {
protected:
    PageMacroTest() : m_node(CReportOption::mfn_x_FromCatalogue("Daily Visits", 4, true)) {
        m_profile.m_sName = "Prof";
        m_project.m_xSiteInfo.m_sName = "Proj";
        // The script contains a macro itself, so the head script comes out right only if inserted
        // text is expanded too.
        m_template.m_xChartStyle.m_sFlashScript = "<script src=\"%flashpath%x.js\"></script>";
        m_node.m_iChartWidth = 320;
        m_node.m_iChartHeight = 240;

        m_expander.m_pTemplate = &m_template;
        m_expander.m_pProfile = &m_profile;
        m_expander.m_pProject = &m_project;
        // The argument is recorded so that tests can check how often the menu was requested and
        // whether for the main report or a sub-report.
        m_expander.m_fnNoScriptMenu = [this](bool mainReport) {
            m_menuCalls.push_back(mainReport);
            return std::string("<menu>");
        };
        m_expander.m_fnDefaultCategoryFile = [] { return std::string("General_Statistics.html"); };
        m_expander.m_xFirstTime = CKTime(2012, 1, 31, 0, 0, 0);
        m_expander.m_xLastTime = CKTime(2012, 2, 1, 23, 59, 59);
        m_expander.m_pfnNow = &fn_x_FixedNow;
    }

    std::string mfn_s_Expand(const std::string& text) {
        // The old content must be replaced. If the expander appended to it or left it alone,
        // "stale" would show up in the comparison.
        std::string out = "stale";
        EXPECT_TRUE(m_expander.mfn_b_ReplacePageMacros(m_node, text, out));
        return out;
    }

    // Makes a language with these "Report" texts current.
    void mfn_v_UseLanguage(const std::string& reportSection) {
        const std::string path = m_dir.file("krvxtest.lng");
        // The [info] part comes first and supplies the charset that %charset% prints; the caller's
        // lines then fill the [Report] section.
        fn_v_WriteWholeFile(path,
                            "[info]\r\nlang name=Test\r\nauthor=A\r\nversion=1\r\nkrvx ver=4\r\ncharset=iso-8859-1\r\n"
                            "[Report]\r\n" +
                                reportSection);
        // A failing ASSERT leaves only this helper, and the calling test carries on with the
        // language it had before.
        ASSERT_TRUE(fn_p_GetLanguageManager()->mfn_b_SetCurLang(path.c_str()));
    }

    CEventLogCapture m_log;
    CTempDir m_dir;
    CReportTemplate m_template;
    CProfileData m_profile;
    CProjectData m_project;
    CReportOption m_node;
    CPageMacroExpander m_expander;
    std::vector<bool> m_menuCalls;
};

// First: the language manager is process-wide and cannot unload a language.
TEST_F(PageMacroTest, CharsetWithoutLanguageIsEmpty) {
    // A shuffled or repeated run can get here after another test has loaded a language, so the
    // check is skipped instead of failing.
    if (!fn_p_GetLanguageManager()->mfn_s_GetCurLangName().empty()) GTEST_SKIP() << "a language is loaded";
    EXPECT_EQ(mfn_s_Expand("<meta %charset%>"), "<meta >");
    // Untranslated titles stay the English keys.
    EXPECT_EQ(mfn_s_Expand("%reporttitle%|%pagetitle%|%timerrangesubtitle%"),
              "Report Title|Page Title|Time Range Subtitle");
}

TEST_F(PageMacroTest, ScanningRules) {
    // A percent sign opens a macro only if name characters and a closing sign follow; otherwise it
    // is written as it stands. In "50%>%chartheight%" the first sign stays and the scan finds the
    // macro after it. In "%a-b%c%" the hyphen breaks the first name, and then %c% is unknown and
    // vanishes. Two signs in a row are a macro with an empty name. Upper and lower case are equal.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"no macro", "no macro"},
        {"width 100%", "width 100%"},
        {"<td width=50%>%chartheight%</td>", "<td width=50%>240</td>"},
        {"a%%b", "ab"},
        {"a%unknown%b", "ab"},
        {"%CHARTWIDTH%x%ChartHeight%", "320x240"},
        {"% chartwidth%", "% chartwidth%"},
        {"%a-b%c%", "%a-b"},
        {"%leftframe%|%leftrame%|%rightframe%", "|treeframe|basefrm"},
        {"%sectionname%", "Daily_Visits"},
        {"%charttitle%|%sectiontitle%|%tabletitle%", "Daily Visits|Daily Visits|Daily Visits"},
        {"[%categorytitle%]", "[Daily Visits ]"},
        {"%profilename% / %projectname%", "Prof / Proj"},
        {"%chartfile%", "Daily_Visits.png"},
        {"%flashpath%", "flashchart/"},
        {"%noscriptmenu%", "<menu>"},
        {"%defaultcategoryfile%", "General_Statistics.html"},
        {"<head>%headscript%</head>", "<head><script src=\"flashchart/x.js\"></script></head>"},
    };
    for (const auto& c : cases) EXPECT_EQ(mfn_s_Expand(c.text), c.expected) << c.text;
    // Only one text in the table asks for the menu, so there is exactly one call. No day index is
    // set, which makes it the main report's.
    EXPECT_EQ(m_menuCalls, std::vector<bool>{true});
}

// Texts of the configuration reach the page escaped once, as HTML text and
// in quoted attributes; the catalogue part of a title stays as it is.
TEST_F(PageMacroTest, ConfigurationTextsAreEscaped) {
    m_profile.m_sName = "A<b>\"'&</title><script>x</script>";
    m_project.m_xSiteInfo.m_sName = "My Site & Co";
    m_expander.m_fnDefaultCategoryFile = [] { return std::string("General_Statistics.h\"tml"); };
    m_node = CReportOption::mfn_x_FromCatalogue("General Statistics for", 138, true);
    // The subject is kept apart from the catalogue title: only this part is escaped when the two
    // are joined.
    m_node.mfn_v_SetTitleSubject("/a?x=1&y=<2>");
    // Text and quoted attributes get the same escaping, so the project name can stand in both
    // places of one element. A quote in the file name must not end the src attribute.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%profilename%", "A&lt;b&gt;&quot;&#39;&amp;&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"<p title=\"%projectname%\">%projectname%</p>", "<p title=\"My Site &amp; Co\">My Site &amp; Co</p>"},
        {"<iframe src=\"%defaultcategoryfile%\">", "<iframe src=\"General_Statistics.h&quot;tml\">"},
        {"%sectiontitle%|%tabletitle%", "General Statistics for /a?x=1&amp;y=&lt;2&gt;|"
                                         "General Statistics for /a?x=1&amp;y=&lt;2&gt;"},
        {"[%categorytitle%]", "[General Statistics for /a?x=1&amp;y=&lt;2&gt; ]"},
    };
    for (const auto& c : cases) EXPECT_EQ(mfn_s_Expand(c.text), c.expected) << c.text;

    // Without a subject the catalogue title is written as it stands.
    m_node = CReportOption::mfn_x_FromCatalogue("Visitor & Demographics", 10027, true);
    EXPECT_EQ(mfn_s_Expand("%sectiontitle%"), "Visitor & Demographics");
}

TEST_F(PageMacroTest, TimesOfThePeriodAndOfTheRun) {
    // The expected text uses the same formatting function, so the test does not depend on the date
    // format in use. The search for 2012 below makes sure that the function yields a real date.
    EXPECT_EQ(mfn_s_Expand("%timerange%"),
              fn_s_FormatDateTime(m_expander.m_xFirstTime) + " - " + fn_s_FormatDateTime(m_expander.m_xLastTime));
    EXPECT_EQ(mfn_s_Expand("%generationtime%"), fn_s_FormatDateTime(fn_x_FixedNow()));
    EXPECT_NE(mfn_s_Expand("%timerange%").find("2012"), std::string::npos);
    // A period without records shows no range (not 1970).
    m_expander.m_bHasTimes = false;
    EXPECT_EQ(mfn_s_Expand("[%timerange%]"), "[]");
}

TEST_F(PageMacroTest, SubReportFramesAndPaths) {
    // Any sub-report page differs in three ways: both frame names end in 2, the chart folder lies
    // two levels up, and the menu callback gets false.
    m_expander.m_iDayIdx = 20120131;
    EXPECT_EQ(mfn_s_Expand("%rightframe% %leftrame% %flashpath% %noscriptmenu%"),
              "basefrm2 treeframe2 ../../flashchart/ <menu>");
    EXPECT_EQ(m_menuCalls, std::vector<bool>{false});
}

TEST_F(PageMacroTest, FlashChartFileCarriesTimeAndRandomPart) {
    // Chart type 1 switches the link from the .png image to an .xml file with an id.
    m_profile.m_iChartType = 1;
    // The id starts with the low 32 bits of the time read as a signed number, so the expected text
    // needs the same two casts.
    const std::string prefix =
        "Daily_Visits.xml?id=" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(fn_x_FixedNow().GetTime())));
    std::set<std::string> links;
    // Single draws may coincide by chance. Six links go into a set, and two different ones are
    // enough.
    for (int i = 0; i < 6; ++i) {
        const std::string link = mfn_s_Expand("%chartfile%");
        ASSERT_EQ(link.compare(0, prefix.size(), prefix), 0) << link;
        // The link must be longer than the prefix, which proves that something follows the time.
        ASSERT_GT(link.size(), prefix.size());
        links.insert(link);
    }
    // Same second, still different links.
    EXPECT_GT(links.size(), 1u);
}

TEST_F(PageMacroTest, LanguageTextsExpandWithoutRecursingIntoThemselves) {
    // Each text names its own macro, and the report title also names the category title. Expanding
    // them without a guard would never end.
    mfn_v_UseLanguage(
        "Report Title=%profilename% report %reporttitle%[%categorytitle%]\r\n"
        "Page Title=%pagetitle%%sectiontitle% - %reporttitle%\r\n"
        "Time Range Subtitle=From %timerange% %timerrangesubtitle%\r\n");
    EXPECT_EQ(mfn_s_Expand("<meta %charset%>"), "<meta charset=iso-8859-1>");

    // Mode 0: the category title is the node's title.
    EXPECT_EQ(mfn_s_Expand("%reporttitle%"), "Prof report [Daily Visits ]");
    // The inner %pagetitle% gives nothing, %sectiontitle% gives "Daily Visits", and after the dash
    // comes the complete report title.
    EXPECT_EQ(mfn_s_Expand("%pagetitle%"), "Daily Visits - Prof report [Daily Visits ]");
    // The macro's own name at the end of the text vanishes, but the space before it remains.
    EXPECT_EQ(mfn_s_Expand("%timerrangesubtitle%"), "From " + mfn_s_Expand("%timerange%") + " ");

    // Mode 2: the category title is the report title, which holds the
    // category title again: each level stops at the macro already open.
    m_profile.m_iPageBreakMode = 2;
    // Traced: the category title opens the report title, which writes "Prof report ". Its own
    // macro is already open and gives nothing, and so does the category title between the
    // brackets.
    EXPECT_EQ(mfn_s_Expand("%categorytitle%"), "Prof report []");
    EXPECT_EQ(mfn_s_Expand("%reporttitle%"), "Prof report []");
    // The guard is released after each macro: the same macro twice in a row.
    EXPECT_EQ(mfn_s_Expand("%categorytitle%|%categorytitle%"), "Prof report []|Prof report []");

    // A name inside a language text is escaped once, the text itself not.
    m_profile.m_sName = "R & <D>";
    EXPECT_EQ(mfn_s_Expand("%reporttitle%"), "R &amp; &lt;D&gt; report []");
}

TEST_F(PageMacroTest, HeadScriptHoldingItselfStops) {
    m_template.m_xChartStyle.m_sFlashScript = "<s>%headscript%%flashpath%</s>";
    // The inner %headscript% is dropped, and the scan goes on behind it, so %flashpath% is still
    // replaced.
    EXPECT_EQ(mfn_s_Expand("%headscript%"), "<s>flashchart/</s>");
}

TEST_F(PageMacroTest, WritePieceWritesTheExpandedPiece) {
    // Every piece has its own text, so the finished file shows both which piece was written and in
    // what order. The 100% in the table header must survive as plain text.
    m_template.m_xPageStyle.m_sHeader = "PH %categorytitle%\n";
    m_template.m_xPageStyle.m_sFooter = "PF\n";
    m_template.m_xSectionStyle.m_sHeader = "<a id=\"%sectionname%\">\n";
    m_template.m_xSectionStyle.m_sFooter = "SF\n";
    m_template.m_xTableStyle.m_sHeader = "<table width=100%>\n";
    m_template.m_xTableStyle.m_sFooter = "</table>\n";
    m_template.m_xChartStyle.m_sHtml = "<img src=\"%chartfile%\">\n";
    m_template.m_xChartStyle.m_sFlashHtml = "<div data=\"%chartfile%\">\n";

    const std::string path = m_dir.file("page.html");
    CKFile page;
    ASSERT_TRUE(page.mfn_b_Open(path, "wb"));
    for (EPagePiece piece : {PAGEPIECE_PAGEHEADER, PAGEPIECE_SECTIONHEADER, PAGEPIECE_TABLEHEADER,
                             PAGEPIECE_TABLEFOOTER, PAGEPIECE_CHART, PAGEPIECE_SECTIONFOOTER, PAGEPIECE_PAGEFOOTER})
        EXPECT_TRUE(m_expander.mfn_b_WritePiece(piece, m_node, page)) << piece;
    // Closing comes before reading back, so that all written text is in the file. It also leaves
    // the page closed for the check that writing without an open file fails.
    page.mfn_v_Close();
    EXPECT_EQ(fn_s_ReadWholeFile(path),
              "PH Daily Visits \n<a id=\"Daily_Visits\">\n<table width=100%>\n</table>\n"
              "<img src=\"Daily_Visits.png\">\nSF\nPF\n");

    m_profile.m_iChartType = 1;
    // The flash variant is chosen when the piece is looked up, so changing the chart type takes
    // effect at once.
    EXPECT_EQ(*m_expander.mfn_p_GetPiece(PAGEPIECE_CHART), m_template.m_xChartStyle.m_sFlashHtml);

    // Nothing to write into, or nothing to write.
    EXPECT_FALSE(m_expander.mfn_b_WritePiece(PAGEPIECE_PAGEHEADER, m_node, page));
    // The page is opened again so that the missing template is the only possible reason for the
    // next failure.
    ASSERT_TRUE(page.mfn_b_Open(path, "wb"));
    m_expander.m_pTemplate = nullptr;
    EXPECT_FALSE(m_expander.mfn_b_WritePiece(PAGEPIECE_PAGEHEADER, m_node, page));
    EXPECT_EQ(m_expander.mfn_p_GetPiece(PAGEPIECE_PAGEHEADER), nullptr);
    // Without a template the head script is empty too.
    EXPECT_EQ(mfn_s_Expand("[%headscript%]"), "[]");
}

}  // namespace
