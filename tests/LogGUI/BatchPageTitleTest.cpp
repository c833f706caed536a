// Copyright (c) Kurmo Rivex developers.
//
// A batch run of a project whose profile shows page titles: the titles come
// from the project's site (a page server on loopback) into the report, and
// into "pt.dat" for the next run.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "GuiTestSupport.h"
#include "LoopbackServer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// Every report page of folder, one after the other.
std::string fn_s_ReportText(const std::string& folder) {
    std::string text;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives no entries instead of an
    // exception, so the text stays empty and the searches of the caller fail as ordinary
    // expectations.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.path().extension() == ".html") text += fn_s_ReadWholeFile(entry.path().string());
    return text;
}

// Combined-format lines for the pages, an hour apart, ending now.
std::string fn_s_Log(const std::vector<std::string>& paths) {
    std::string log;
    const time_t now = std::time(nullptr);
    for (size_t i = 0; i < paths.size() * 3; ++i) {
        // Each path gets three lines. For two paths i runs from 0 to 5: the first line is stamped
        // six hours before now, the last one hour before, so the times rise through the log.
        const time_t when = now - 3600 * static_cast<time_t>(paths.size() * 3 - i);
        char stamp[64];
        // The stamp has a fixed +0000 offset, so the time must be broken down as UTC and not as
        // local time.
        std::strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S +0000", std::gmtime(&when));
        log += fn_s_Format("192.0.2.%d - - [%s] \"GET %s HTTP/1.1\" 200 512 \"-\" \"Mozilla/5.0\"\n",
                           static_cast<int>(i % 7) + 1, stamp, paths[i % paths.size()].c_str());
    }
    return log;
}

TEST(BatchPageTitleTest, ReportShowsTheTitlesOfTheSitesPages) {
    CGuiTestHome home;
    CTempDir site;
    CTempDir journal;
    fn_v_WriteWholeFile(site.file("index.html"), "<html><title>Welcome Home</title></html>");
    // Upper-case tags and blanks around the title vary the markup; the check below looks only for
    // the words between the blanks.
    fn_v_WriteWholeFile(site.file("news.html"), "<HTML><TITLE> Latest News </TITLE></HTML>");
    CLoopbackServer server;
    std::string error;
    ASSERT_TRUE(server.mfn_b_Start(fn_s_ReadScript(KRVX_SERVER_DIR "page_server.py"),
                                   {site.path(), journal.file("journal.txt")}, error))
        << error;
    const std::string logPath = home.mfn_s_Scratch() + "access.log";
    fn_v_WriteWholeFile(logPath, fn_s_Log({"/index.html", "/news.html"}));

    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_xOption.mfn_v_ResetToDefault();
    const std::string dataDir = root.mfn_s_GetDataDir();
    const std::string out = home.mfn_s_Scratch() + "report/";
    CProjectData* project = fn_p_AddTestProject(root, "Titled", logPath, dataDir, out);
    // The port is asked for after the server has started, and the URL has to be in the project
    // before the save.
    project->m_xSiteInfo.m_vsURL.push_back(fn_s_Format("http://127.0.0.1:%d", server.mfn_i_Port()));
    for (auto& profile : project->m_vpProfile) profile->m_bGetPageTitle = true;
    ASSERT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));
    // The run works from the saved krvx.ml, so the configuration in memory can go; project is not
    // used past this point.
    root.mfn_v_Clear();

    ASSERT_EQ(fn_i_RunKrvx64({"/project:Titled"}), 0);
    const std::string report = fn_s_ReportText(out);
    EXPECT_NE(report.find("Welcome Home"), std::string::npos);
    EXPECT_NE(report.find("Latest News"), std::string::npos);
    const std::string cache = fn_s_ReadWholeFile(dataDir + "pt.dat");
    EXPECT_NE(cache.find("Welcome Home"), std::string::npos);
    // The blank after the path ends the match there, so a request for a longer path does not
    // count.
    EXPECT_NE(fn_s_ReadWholeFile(journal.file("journal.txt")).find("GET /news.html "), std::string::npos);
}

}  // namespace
