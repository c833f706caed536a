// Copyright (c) Kurmo Rivex developers.
//
// Loads generated left menu pages in headless Chromium (no network, no
// sandbox) and reads back the tree that treemenu.js built from menu.js.
// Skipped when Chromium is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "ReportMenuFixture.h"
#include "foundation/ChildProcess.h"
#include "foundation/FileUtil.h"
#include "report/ReportTemplate.h"

namespace {

std::string fn_s_FindChromium() {
    if (access("/usr/bin/chromium", X_OK) == 0) return "/usr/bin/chromium";
    return "";
}

struct CPageLoad {
    std::string m_sDom;  // the document after its scripts ran
    std::string m_sLog;  // the browser's log, with its console messages
};

// Loads path (a file) and returns its document and the browser's log.
CPageLoad fn_x_LoadPage(const std::string& chromium, const std::string& path, const std::string& workDir) {
    const std::string log = workDir + "chrome.log";
    CChildProcess child;
    CChildOptions options;
    options.m_bSearchPath = true;
    options.m_bCaptureOutput = true;
    const std::vector<std::string> args = {
        "timeout", "90", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--user-data-dir=" + workDir + "profile", "--enable-logging", "--log-file=" + log, "--v=0",
        "--host-resolver-rules=MAP * ~NOTFOUND", "--dump-dom", "file://" + path};
    CPageLoad load;
    EXPECT_TRUE(child.mfn_b_Start(args, options)) << child.mfn_i_GetError();
    EXPECT_EQ(child.mfn_i_Wait(), 0);
    load.m_sDom = child.mfn_s_GetOutput();
    load.m_sLog = fn_s_ReadWholeFile(log);
    return load;
}

// Console lines of uncaught script errors or files that did not load.
std::vector<std::string> fn_v_PageErrors(const std::string& log) {
    std::vector<std::string> errors;
    const std::regex re(R"re(CONSOLE[^\n]*"(Uncaught[^"]*|Failed to load resource[^"]*)")re");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        errors.push_back((*it)[1].str());
    return errors;
}

// (text, link) of every folder and document call of a menu script.
std::vector<std::pair<std::string, std::string>> fn_v_MenuLinks(const std::string& script, const char* call) {
    std::vector<std::pair<std::string, std::string>> links;
    const std::regex re(std::string(call) + R"re("([^"]*)", ?"([^"]*)"\)\))re");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), re); it != std::sregex_iterator(); ++it)
        links.emplace_back((*it)[1].str(), (*it)[2].str());
    return links;
}

size_t fn_i_Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++count;
    return count;
}

class ReportMenuBrowserTest : public CReportRunFixture {
protected:
    void SetUp() override {
        m_sChromium = fn_s_FindChromium();
        if (m_sChromium.empty()) GTEST_SKIP() << "chromium is not installed";
        CReportRunFixture::SetUp();
    }
    std::string m_sChromium;
};

// Every folder and link of menu.js becomes a link of the drawn tree, aimed
// at the report frame, with no script error and no missing image.
TEST_F(ReportMenuBrowserTest, LeftPageBuildsTheTreeOfMenuScript) {
    m_profile.m_xDestination.m_bMonthly = true;
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0), CKTime(2024, 3, 5, 11, 0, 0)});
    ASSERT_TRUE(mfn_b_Generate()) << m_log.mfn_s_Text();

    struct SFolder {
        const char* m_pFolder;
        const char* m_pFrame;
        bool m_bPeriods;
    };
    for (const SFolder& folder : {SFolder{"", "basefrm", true}, SFolder{"daily/20240305/", "basefrm2", false}}) {
        SCOPED_TRACE(folder.m_pFolder);
        const std::string script = fn_s_ReadWholeFile(mfn_s_Out(folder.m_pFolder + std::string("menu.js")));
        const CPageLoad load = fn_x_LoadPage(m_sChromium, mfn_s_Out(folder.m_pFolder + std::string("leftmenu.html")),
                                             m_dir.path());
        EXPECT_EQ(fn_v_PageErrors(load.m_sLog), std::vector<std::string>{});
        const size_t navStart = load.m_sDom.find("<nav id=\"treemenu\"");
        ASSERT_NE(navStart, std::string::npos) << load.m_sDom;
        const std::string nav = load.m_sDom.substr(navStart, load.m_sDom.find("</nav>") - navStart);
        EXPECT_NE(nav.find("<p class=\"tm-title\">Table of Contents</p>"), std::string::npos) << nav;

        const auto folders = fn_v_MenuLinks(script, "= insFld\\(foldersTree, gFld\\(");
        const auto documents = fn_v_MenuLinks(script, "gLnk\\(\"R\", ");
        ASSERT_GE(folders.size(), 3u);
        EXPECT_EQ(fn_i_Count(nav, "class=\"tm-folder"), folders.size());
        EXPECT_EQ(fn_i_Count(nav, "class=\"tm-doc\""), documents.size());
        for (const auto& entry : documents)
            EXPECT_NE(nav.find("<a href=\"" + entry.second + "\" target=\"" + folder.m_pFrame +
                               "\" class=\"tm-text\">" + entry.first + "</a>"),
                      std::string::npos)
                << entry.first;
        for (const auto& entry : folders) {
            const std::string drawn = entry.second.empty()
                                          ? "<span class=\"tm-text\">" + entry.first + "</span>"
                                          : "<a href=\"" + entry.second + "\" target=\"" + folder.m_pFrame +
                                                "\" class=\"tm-text\">" + entry.first + "</a>";
            EXPECT_NE(nav.find(drawn), std::string::npos) << drawn;
        }
        EXPECT_EQ(nav.find("daily/20240304/index.html") != std::string::npos, folder.m_bPeriods);
        EXPECT_EQ(nav.find("month/202403/index.html") != std::string::npos, folder.m_bPeriods);
    }
}

class ReportMenuTitleBrowserTest : public CReportMenuFixture {
protected:
    void SetUp() override {
        m_sChromium = fn_s_FindChromium();
        if (m_sChromium.empty()) GTEST_SKIP() << "chromium is not installed";
        CReportMenuFixture::SetUp();
    }
    std::string m_sChromium;
};

// A title with quotes, a backslash and a script end tag reaches the tree as
// text, whole, and the entries after it are still built.
TEST_F(ReportMenuTitleBrowserTest, EscapedTitleSurvivesTheScript) {
    mfn_v_SetMode(1);
    CReportOption& root = m_profile.m_xReport;
    root.m_vChildren.resize(1);
    root.m_vChildren[0].m_eID = RPTID_FILE;  // titled by its subject
    root.m_vChildren[0].mfn_v_SetTitleSubject("Say \"hi\" \\ 'it' </script>");
    ASSERT_TRUE(m_generator.mfn_b_CopyTemplateFiles(m_dir.path()));
    ASSERT_TRUE(m_generator.mfn_b_GenerateMenuJavaScriptFile(root, false));
    ASSERT_TRUE(m_generator.mfn_b_GenerateLeftHtmFile(root));

    const CPageLoad load = fn_x_LoadPage(m_sChromium, m_dir.file("leftmenu.html"), m_dir.path());
    EXPECT_EQ(fn_v_PageErrors(load.m_sLog), std::vector<std::string>{});
    EXPECT_NE(load.m_sDom.find("<a href=\"General_Statistics.html\" target=\"basefrm\" class=\"tm-text\">"
                               "Say \"hi\" \\ 'it' &lt;/script&gt;</a>"),
              std::string::npos)
        << load.m_sDom;
    EXPECT_NE(load.m_sDom.find("<a href=\"General_Statistics.html#General_Statistics\" target=\"basefrm\" "
                               "class=\"tm-text\">General Statistics</a>"),
              std::string::npos);
}

// The check of script errors itself: a broken menu script is reported.
TEST_F(ReportMenuTitleBrowserTest, ScriptErrorsAreSeen) {
    ASSERT_TRUE(m_generator.mfn_b_CopyTemplateFiles(m_dir.path()));
    ASSERT_TRUE(m_generator.mfn_b_GenerateLeftHtmFile(m_profile.m_xReport));
    fn_v_WriteWholeFile(m_dir.file("menu.js"), "foldersTree = gFld(\"x\")\r\ninsDoc(p9, gLnk(\"R\", \"a\", \"b\"))\r\n");
    const CPageLoad load = fn_x_LoadPage(m_sChromium, m_dir.file("leftmenu.html"), m_dir.path());
    ASSERT_EQ(fn_v_PageErrors(load.m_sLog).size(), 1u) << load.m_sLog;
    EXPECT_NE(fn_v_PageErrors(load.m_sLog)[0].find("p9"), std::string::npos);
}

}  // namespace
