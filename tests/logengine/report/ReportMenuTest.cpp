// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ReportMenuFixture.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "report/ReportTemplate.h"

namespace {

using ReportMenuTest = CReportMenuFixture;

// Checks the text of the generated navigation files: menu.js, index.html and leftmenu.html. The
// tests on the small fixture tree call single generator methods and compare the files read back
// from m_dir; the last test runs the whole report driver and checks which files each page mode
// leaves behind. Links depend on page file names held in the tree nodes, so tests that check links
// set the mode before they generate. kScriptHead is the part both golden scripts share; the frame
// line before it differs and is added by each test.
const char* const kScriptHead =
    "AutoClose = 1\r\n"
    "USETEXTLINKS = 1\r\n"
    "STARTALLOPEN = 0\r\n"
    "ICONPATH = ''\r\n"
    "foldersTree = gFld(\"<p>Table of Contents</p>\")\r\n";

// Mode 0: folders link to their first page, entries to their pages; the
// tracked-files folder to its own page with anchors; the unselected second
// folder keeps its number free; sub-reports in groups with the day
// indexes ascending, only for the wanted kinds.
TEST_F(ReportMenuTest, MainReportMenuScriptMatchesGolden) {
    mfn_v_SetMode(0);
    // The anchor is built from the escaped text, with each run of other characters turned into one
    // underscore: "=&lt;" gives "_lt_", so "/x?y=<1>&z=2" ends as "_x_y_lt_1_gt_amp_z_2". The page
    // number follows the order of the list, track000 and then track001.
    mfn_v_AddTrackedFiles({"/a.html", "/x?y=<1>&z=2"});
    m_profile.m_xDestination.m_bDaily = true;
    m_profile.m_xDestination.m_bWeekly = true;  // no weekly report on record
    m_profile.m_xDestination.m_bYearly = true;
    // 20240305 goes in before 20240304 to exercise the ordering. 202403 is left out of the
    // expected script because this test does not ask for monthly reports, 0 yields no entry, and
    // 12345 fits no period and is logged.
    for (int32_t day : {0, 20240305, 202403, 2024, 20240304, 12345})
        m_manager.mfn_x_GetReportFolders()[day] = "folder";

    // A folder's number is its position under the root, so the unselected second section leaves a
    // gap between p0 and p2. Period groups have fixed numbers from 100: Yearly stays p103 although
    // no weekly or monthly group is written.
    const std::string expected =
        std::string("rightframe = \"basefrm\"\r\n") + kScriptHead +
        "p0 = insFld(foldersTree, gFld(\"General Statistics\",\"General_Statistics.html\"))\r\n"
        "insDoc(p0, gLnk(\"R\", \"General Statistics\", \"General_Statistics.html\"))\r\n"
        "p2 = insFld(foldersTree, gFld(\"Resources Accessed\",\"URLs.html\"))\r\n"
        "insDoc(p2, gLnk(\"R\", \"URLs\", \"URLs.html\"))\r\n"
        "insDoc(p2, gLnk(\"R\", \"Daily\", \"Daily.html\"))\r\n"
        "p3 = insFld(foldersTree, gFld(\"Tracked Files\",\"Tracked_Files.html\"))\r\n"
        "insDoc(p3, gLnk(\"R\", \"Summary\", \"Tracked_Files.html#Summary\"))\r\n"
        "insDoc(p3, gLnk(\"R\", \"/a.html\", \"track000.html#_a_html\"))\r\n"
        "insDoc(p3, gLnk(\"R\", \"/x?y=&lt;1&gt;&amp;z=2\", \"track001.html#_x_y_lt_1_gt_amp_z_2\"))\r\n"
        "p100 = insFld(foldersTree, gFld(\"Daily\",\"\"))\r\n"
        "insDoc(p100, gLnk(\"R\", \"" + m_generator.mfn_s_GetDayIdxReportName(20240304) +
        "\", \"daily/20240304/index.html\"))\r\n"
        "insDoc(p100, gLnk(\"R\", \"" + m_generator.mfn_s_GetDayIdxReportName(20240305) +
        "\", \"daily/20240305/index.html\"))\r\n"
        "p103 = insFld(foldersTree, gFld(\"Yearly\",\"\"))\r\n"
        "insDoc(p103, gLnk(\"R\", \"2024\", \"year/2024/index.html\"))\r\n";
    // Generation happens inside this call, so the log and written-file checks below must come
    // after it.
    EXPECT_EQ(mfn_s_MenuScript(true), expected);
    EXPECT_EQ(m_log.mfn_i_Count("wrong day idx type: -1 12345"), 1u);
    EXPECT_EQ(m_generator.mfn_x_GetWrittenFiles().at(0), std::vector<std::string>{m_dir.file("menu.js")});
}

// Mode 1 in a sub-report: folders link to their own pages, entries are
// anchors there; the second frame; no sub-report groups; no tracked
// files, no tracked-files folder.
TEST_F(ReportMenuTest, SubReportMenuScriptMatchesGolden) {
    mfn_v_SetMode(1);
    // The day index is set by hand because no driver runs here. The title test in the browser file
    // also generates without sub-reports but leaves the index alone, and its links aim at basefrm
    // instead of basefrm2.
    m_generator.m_iCurDayIdx = 20240304;
    m_profile.m_xDestination.m_bDaily = true;
    // With daily reports wanted and one on record, the missing p100 group cannot be blamed on a
    // lack of data.
    m_manager.mfn_x_GetReportFolders()[20240305] = "folder";

    const std::string expected =
        std::string("rightframe = \"basefrm2\"\r\n") + kScriptHead +
        "p0 = insFld(foldersTree, gFld(\"General Statistics\",\"General_Statistics.html\"))\r\n"
        "insDoc(p0, gLnk(\"R\", \"General Statistics\", \"General_Statistics.html#General_Statistics\"))\r\n"
        "p2 = insFld(foldersTree, gFld(\"Resources Accessed\",\"Resources_Accessed.html\"))\r\n"
        "insDoc(p2, gLnk(\"R\", \"URLs\", \"Resources_Accessed.html#URLs\"))\r\n"
        "insDoc(p2, gLnk(\"R\", \"Daily\", \"Resources_Accessed.html#Daily\"))\r\n";
    EXPECT_EQ(mfn_s_MenuScript(false), expected);
}

// Menu texts are HTML for the tree script: a title subject is HTML-escaped
// (control characters dropped) and then escaped for the string literal; a
// page name (it ends with the profile's "extension") is escaped for the
// string only. Both read back as the same text (the Chromium test).
TEST_F(ReportMenuTest, TextsAreEscapedForJavaScriptStrings) {
    mfn_v_SetMode(1);
    CReportOption& root = m_profile.m_xReport;
    // Keeps only the first section, so the folder under test is p0.
    root.m_vChildren.resize(1);
    root.m_vChildren[0].m_eID = RPTID_FILE;  // titled by its subject
    root.m_vChildren[0].mfn_v_SetTitleSubject("Say \"hi\" \\ 'it' </script>\n\x01\xe2\x80\xa8.");
    // Assigned after mfn_v_SetMode, which would otherwise overwrite it with a name of its own.
    root.m_vChildren[0].m_sFileName = "General_Statistics.h\"t\\m'l</script>\n\x01\xe2\x80\xa8";
    const std::string script = mfn_s_MenuScript(false);
    // In the title the newline and \x01 vanish and the quotes become entities, leaving only the
    // backslash and the line separator to escape for the string. The file name keeps every
    // character: the newline is written as \n because a raw one would break the string literal,
    // and "<" as \x3C so that no script end tag appears.
    EXPECT_NE(script.find("p0 = insFld(foldersTree, gFld(\"Say &quot;hi&quot; \\\\ &#39;it&#39; &lt;/script&gt;\\u2028."
                          "\",\"General_Statistics.h\\\"t\\\\m\\'l\\x3C/script>\\n\\x01\\u2028\"))\r\n"),
              std::string::npos)
        << script;
}

// One row of the title table: the two option values and the menu text they must produce.
struct STitleCase {
    bool m_bGetPageTitle;
    bool m_bCacheTitle;
    const char* m_pText;
};

// The page title is shown only when both options are on, followed by the path in brackets;
// otherwise the entry shows the path alone.
TEST_F(ReportMenuTest, TrackedFileTitlesFollowBothOptions) {
    // clang-format off
    const STitleCase cases[] = {
        {true,  true,  "Home &amp; &quot;Page&quot; (/a.html)"},
        {true,  false, "/a.html"},
        {false, true,  "/a.html"},
    };
    // clang-format on
    mfn_v_SetMode(0);
    mfn_v_AddTrackedFiles({"/a.html"});
    m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
    CFakeTitlePicker picker;
    picker.m_mapTitles["http://www.example.com/a.html"] = "Home & \"Page\"";
    for (const STitleCase& test : cases) {
        SCOPED_TRACE(test.m_pText);
        // The picker serves all rows, so without this the third row would still hold the addresses
        // asked for in the first two.
        picker.m_vsAsked.clear();
        m_profile.m_bGetPageTitle = test.m_bGetPageTitle;
        fn_p_GetLogDataManager()->m_xOption.m_xPageTitleOption.m_bCacheTitle = test.m_bCacheTitle;
        const std::string line = "insDoc(p3, gLnk(\"R\", \"" + std::string(test.m_pText) +
                                 "\", \"track000.html#_a_html\"))\r\n";
        EXPECT_NE(mfn_s_MenuScript(false).find(line), std::string::npos);
        // Tells rows two and three apart, since both show the plain path: with m_bGetPageTitle on
        // the title is still requested, with it off nothing is asked. It must follow the
        // generation in the check above.
        EXPECT_EQ(picker.m_vsAsked,
                  test.m_bGetPageTitle ? std::vector<std::string>{"http://www.example.com/a.html"}
                                       : std::vector<std::string>{});
    }
}

TEST_F(ReportMenuTest, DefaultAndLeftPagesExpandTheTemplate) {
    mfn_v_SetMode(0);
    CReportOption& root = m_profile.m_xReport;
    ASSERT_TRUE(m_generator.mfn_b_GenerateIndexHtmlFile(root));
    ASSERT_TRUE(m_generator.mfn_b_GenerateLeftHtmFile(root));
    EXPECT_EQ(m_generator.mfn_s_GetCurIndexFilePath(), m_dir.file("index.html"));

    const std::string index = fn_s_ReadWholeFile(m_dir.file("index.html"));
    // In mode 0 the content frame opens on the first page of the tree, the same target the first
    // folder links to.
    EXPECT_NE(index.find("name=\"basefrm\" src=\"General_Statistics.html\""), std::string::npos) << index;
    EXPECT_NE(index.find("name=\"treeframe\" src=\"leftmenu.html\""), std::string::npos) << index;
    const std::string left = fn_s_ReadWholeFile(m_dir.file("leftmenu.html"));
    EXPECT_NE(left.find("<nav id=\"treemenu\""), std::string::npos);
    EXPECT_LT(left.find("treemenu.js"), left.find("menu.js\""));
    // The expected text comes from the generator itself, so this checks where the fallback menu is
    // placed, not what it contains.
    EXPECT_NE(left.find("<noscript>\n" + m_generator.mfn_s_GenerateNoScriptMenu(root, true) + "\n</noscript>"),
              std::string::npos)
        << left;
    // A macro name still present in a page would mean the template expansion passed it over.
    for (const char* macro : {"%noscriptmenu%", "%projectname%", "%leftrame%", "%rightframe%"}) {
        EXPECT_EQ(left.find(macro), std::string::npos) << macro;
        EXPECT_EQ(index.find(macro), std::string::npos) << macro;
    }
    // Files are recorded in the order they were written, so this list depends on the index page
    // being generated first.
    EXPECT_EQ(m_generator.mfn_x_GetWrittenFiles().at(0),
              (std::vector<std::string>{m_dir.file("index.html"), m_dir.file("leftmenu.html")}));
}

TEST_F(ReportMenuTest, TemplateWithoutLeftPageWritesNone) {
    // The template is reached through a pointer, so clearing the page changes the object itself;
    // the text is put back right after the call. The check between uses EXPECT, which lets the
    // restore run even when it fails.
    const std::string saved = m_generator.m_pTemplate->m_sLeftMenuPage;
    m_generator.m_pTemplate->m_sLeftMenuPage.clear();
    EXPECT_TRUE(m_generator.mfn_b_GenerateLeftHtmFile(m_profile.m_xReport));
    m_generator.m_pTemplate->m_sLeftMenuPage = saved;
    EXPECT_FALSE(fn_b_IsFileExist(m_dir.file("leftmenu.html").c_str()));
    EXPECT_EQ(m_log.mfn_i_Count("old template file, left html file is missed"), 1u);
}

// menu.js fails softly; the pages end the run with an exception.
TEST_F(ReportMenuTest, FilesThatCannotBeCreated) {
    // This folder is never created, so opening any file in it fails.
    m_generator.m_sCurReportFolder = m_dir.file("missing/");
    CReportOption& root = m_profile.m_xReport;
    EXPECT_FALSE(m_generator.mfn_b_GenerateMenuJavaScriptFile(root, true));
    EXPECT_THROW(m_generator.mfn_b_GenerateIndexHtmlFile(root), CKException);
    EXPECT_THROW(m_generator.mfn_b_GenerateLeftHtmFile(root), CKException);
    EXPECT_EQ(m_log.mfn_i_Count("Failed in creating " + m_dir.file("missing/index.html")), 1u);
    // Must come last, as the calls above need the template. The folder is still missing, so a
    // false result instead of an exception shows that the template is checked before the file is
    // created.
    m_generator.m_pTemplate = nullptr;
    EXPECT_FALSE(m_generator.mfn_b_GenerateIndexHtmlFile(root));
}

// A read-only file of an earlier run is replaced.
TEST_F(ReportMenuTest, ReadOnlyFilesAreRewritten) {
    for (const char* name : {"menu.js", "index.html"}) {
        fn_v_WriteWholeFile(m_dir.file(name), "old");
        ASSERT_EQ(chmod(m_dir.file(name).c_str(), 0444), 0);
    }
    EXPECT_TRUE(m_generator.mfn_b_GenerateMenuJavaScriptFile(m_profile.m_xReport, false));
    EXPECT_TRUE(m_generator.mfn_b_GenerateIndexHtmlFile(m_profile.m_xReport));
    for (const char* name : {"menu.js", "index.html"}) {
        struct stat info {};
        ASSERT_EQ(stat(m_dir.file(name).c_str(), &info), 0);
        // Writing into the old file would leave its mode at 0444. The owner write bit therefore
        // shows a real replacement, even under an account such as root that may write to read-only
        // files.
        EXPECT_NE(info.st_mode & S_IWUSR, 0u) << name;
        EXPECT_NE(fn_s_ReadWholeFile(m_dir.file(name)), "old") << name;
    }
}

}  // namespace

namespace {

using ReportMenuRunTest = CReportRunFixture;

// Modes 0 and 1 give every period its three navigation files, and only the
// main report's menu lists the sub-reports; mode 2 writes none of them.
TEST_F(ReportMenuRunTest, DriverWritesNavigationUnlessModeTwo) {
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0), CKTime(2024, 3, 5, 11, 0, 0)});
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        m_profile.m_iPageBreakMode = mode;
        // Output of the previous mode would otherwise remain and make the check for absent files
        // in mode 2 fail. The hits are counted once, before the loop, and serve all three runs.
        std::filesystem::remove_all(mfn_s_Out(""));
        ASSERT_TRUE(mfn_b_Generate()) << m_log.mfn_s_Text();
        for (const char* folder : {"", "daily/20240304/", "daily/20240305/"}) {
            for (const char* name : {"menu.js", "leftmenu.html"})
                EXPECT_EQ(fn_b_IsFileExist(mfn_s_Out(std::string(folder) + name).c_str()), mode != 2)
                    << folder << name;
        }
        // The index page of a day is expected in every mode, so it stays outside the loop that
        // depends on the mode.
        EXPECT_TRUE(fn_b_IsFileExist(mfn_s_Out("daily/20240305/index.html").c_str()));
        if (mode == 2) continue;
        const std::string main = fn_s_ReadWholeFile(mfn_s_Out("menu.js"));
        EXPECT_NE(main.find("insDoc(p100, gLnk(\"R\", \""), std::string::npos);
        EXPECT_NE(main.find("\"daily/20240305/index.html\"))\r\n"), std::string::npos);
        const std::string sub = fn_s_ReadWholeFile(mfn_s_Out("daily/20240305/menu.js"));
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the script begins with the frame line.
        EXPECT_EQ(sub.rfind("rightframe = \"basefrm2\"\r\n", 0), 0u);
        EXPECT_EQ(sub.find("p100"), std::string::npos);
        EXPECT_NE(fn_s_ReadWholeFile(mfn_s_Out("daily/20240305/index.html")).find("name=\"basefrm2\""),
                  std::string::npos);
    }
}

}  // namespace
