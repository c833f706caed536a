// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ReportWriterFixture.h"
#include "TestSupport.h"
#include "config/BuiltinTables.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportCatalogue.h"
#include "config/ReportOption.h"
#include "foundation/FileUtil.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "foundation/Progress.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportStamp.h"
#include "report/ReportTemplateManager.h"
#include "statdb/StatDataManager.h"
#include "statdb/WebReportData.h"

namespace {

// Keeps the period titles in the order the periods are written.
class CRecordingProgress : public CProgressCallbackData {
public:
    // Takes only the first text with the report prefix after each range reset. Texts without the
    // prefix leave the flag up, and later ones with it are dropped until the next mfn_v_SetRange,
    // so each period adds one entry at most.
    void mfn_v_SetMessage(const std::string& text) override {
        if (!m_bPeriodStarts || text.rfind("Generating Report - ", 0) != 0) return;
        m_vsPeriods.push_back(text);
        m_bPeriodStarts = false;
    }
    // A new range marks the start of a period and arms mfn_v_SetMessage for one title.
    void mfn_v_SetRange(int64_t, int64_t) override { m_bPeriodStarts = true; }
    void mfn_v_SetPos(int64_t) override {}
    bool mfn_b_Start() override { return true; }

    std::vector<std::string> m_vsPeriods;
    bool m_bPeriodStarts = false;
};

bool fn_b_Exists(const std::string& path) { return fn_b_IsFileExist(path.c_str()); }

// Runs the generator with the real template over statistics counted straight into m_manager,
// without a log file. A test sets the m_bErrors, m_bIPv4 and m_vsTracked switches, calls
// mfn_v_Analyze, adjusts the profile and then generates. Output goes to "out" and the database to
// "db", both in the test's own temporary folder.
class ReportGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The template manager is one shared instance, and MissingTemplateThrows empties it, so
        // each test loads the template anew.
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
        ASSERT_GT(CReportTemplateManager::mfn_p_GetInstance()->mfn_i_GetCount(), 0);
        m_profile.m_sDataFolder = m_dir.file("db");
        m_profile.mfn_v_InitDefaultReportTree();
        m_profile.m_xDestination.m_bIsLocal = true;
        m_profile.m_xDestination.m_sExportFolder = m_dir.file("out");
        m_profile.m_xDestination.m_bDaily = true;
        m_profile.m_xDestination.m_bMonthly = true;
        // Comes after the data folder is set, since the manager is given the profile here and
        // keeps its database in that folder.
        m_manager.mfn_v_Init(m_project, m_profile);
    }

    // Counts one page hit per (day, hour) into the manager, as an analysis.
    void mfn_v_Analyze(const std::vector<CKTime>& times) {
        // The callback adds to the day what the page hit alone does not bring: a client host in
        // any case, and the 404, IPv4 and tracked-file counters as the switches ask. The switches
        // must therefore be set before this call.
        fn_v_CountPageHits(m_manager, times, [this](CExDayStatData& day) {
            day.clientHosts["10.0.0.1"].counters[SORTFIELD_HITS] += 1;
            if (m_bIPv4) day.ipv4Totals.counters[SORTFIELD_HITS] += 1;
            if (m_bErrors) {
                CErrorStatData& error = day.errors["404"];
                error.counters[SORTFIELD_HITS] += 1;
                error.SetSaveFlag(kSaveFlagSave);
            }
            for (const std::string& name : m_vsTracked) {
                CTrackedFilesStatData& file = day.trackedFiles[name.c_str()];
                file.counters[SORTFIELD_HITS] += 1;
                file.counters[SORTFIELD_VISITS] += 1;
                file.SetSaveFlag(kSaveFlagSave);
            }
        });
    }

    // An empty name gives the output folder itself with its closing slash, the form in which the
    // generator reports folders.
    std::string mfn_s_Out(const std::string& name) const { return m_dir.file("out/" + name); }

    // Runs a generator over m_manager; returns the written-files map.
    CDayIdxFileMap mfn_x_Generate(bool expected = true) {
        CReportGenerator generator(m_project, m_profile);
        generator.mfn_v_SetGridGenerator(new CGridGenerator());
        EXPECT_EQ(generator.mfn_b_GenerateReport(m_manager, m_progress), expected) << m_log.mfn_s_Text();
        return generator.mfn_x_GetWrittenFiles();
    }

    // The page holding the section id: the deepest page node on its path.
    std::string mfn_s_PageOf(int32_t id, int32_t mode) {
        // The search goes down to the id and sets the name on the way back up. The first page node
        // met from below wins, because ancestors replace the name only while it is still
        // "index.html". In mode 2 no section is a page, so that name stands.
        std::string pageName = "index.html";
        std::function<bool(const CReportOption&)> find = [&](const CReportOption& node) {
            if (node.m_eID == id) {
                if (node.mfn_b_IsSubReportKind(mode)) pageName = node.m_sFileName;
                return true;
            }
            for (const CReportOption& child : node.m_vChildren) {
                if (!find(child)) continue;
                if (node.mfn_b_IsSubReportKind(mode) && pageName == "index.html") pageName = node.m_sFileName;
                return true;
            }
            return false;
        };
        // An id that is not in the tree fails the test here, but the function still returns
        // "index.html".
        EXPECT_TRUE(find(m_profile.m_xReport)) << id;
        return pageName;
    }

    std::vector<std::string> m_vsTracked;
    bool m_bErrors = false;  // each hit also counts a 404
    bool m_bIPv4 = false;    // each hit also counts as an IPv4 client's
    // Declared before the manager, so that it is destroyed after it: the manager's database lies
    // in this folder.
    CTempDir m_dir;
    CEventLogCapture m_log;
    CProjectData m_project;
    CProfileData m_profile;
    CStatDataManager m_manager;
    CRecordingProgress m_progress;
};

TEST_F(ReportGeneratorTest, PeriodsAreWrittenNewestFirstAndTheMainReportLast) {
    // The last day of January and the first of February fall into two months, so with the daily
    // reports off there are three periods: 201202, 201201 and the main report, whose key is 0.
    mfn_v_Analyze({CKTime(2012, 1, 31, 10, 0, 0), CKTime(2012, 2, 1, 10, 0, 0)});
    m_profile.m_xDestination.m_bDaily = false;
    const CDayIdxFileMap written = mfn_x_Generate();
    ASSERT_EQ(m_progress.m_vsPeriods.size(), 3u);
    EXPECT_EQ(m_progress.m_vsPeriods[0].rfind("Generating Report - Monthly - ", 0), 0u);
    EXPECT_NE(m_progress.m_vsPeriods[0].find("2012"), std::string::npos);
    // The main report has an empty period title, so its message is the bare prefix and can be
    // compared whole.
    EXPECT_EQ(m_progress.m_vsPeriods[2], "Generating Report - ");
    EXPECT_EQ(written.size(), 3u);
    EXPECT_TRUE(written.count(201201) && written.count(201202) && written.count(0));
    EXPECT_TRUE(fn_b_IsDir(mfn_s_Out("month/201201")));
    EXPECT_EQ(m_profile.m_sGenReport, mfn_s_Out("index.html"));
}

// Every page node of the tree for the mode gets its file, in the root and
// in each sub-report folder; template files are copied next to them.
TEST_F(ReportGeneratorTest, PageBreakModesWriteTheirPages) {
    // One analysis serves all three modes. Its two days give the keys 20240304 and 20240305, and
    // both fall into month 202403.
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0), CKTime(2024, 3, 5, 11, 0, 0)});
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        m_profile.m_iPageBreakMode = mode;
        const CDayIdxFileMap written = mfn_x_Generate();
        EXPECT_TRUE(written.count(20240304) && written.count(20240305) && written.count(202403));
        int32_t pages = 0;
        for (const CReportOption& section : m_profile.m_xReport.m_vChildren) {
            auto check = [&](const CReportOption& node) {
                // Only nodes that are pages of their own in this mode and are due for export have
                // a file to look for. The others are shown inside another page.
                if (!node.mfn_b_IsSubReportKind(mode) || !fn_b_IsReportNeedExport(node)) return;
                ++pages;
                EXPECT_TRUE(fn_b_Exists(mfn_s_Out(node.m_sFileName))) << node.m_sFileName;
                EXPECT_TRUE(fn_b_Exists(mfn_s_Out("daily/20240305/" + node.m_sFileName))) << node.m_sFileName;
            };
            check(section);
            for (const CReportOption& child : section.m_vChildren) check(child);
        }
        if (mode == 2) EXPECT_EQ(pages, 0);  // the root itself is the page
        else EXPECT_GT(pages, 1);
        EXPECT_TRUE(fn_b_Exists(mfn_s_Out("index.html")));
        EXPECT_TRUE(fn_b_Exists(mfn_s_Out("month/202403/report.css")));
        // No file is tracked in this test, so not even the first tracking page may appear.
        EXPECT_FALSE(fn_b_Exists(mfn_s_Out("track000.html")));
    }
}

// The IPV6 section of a log without IPv6 clients is written (its reports
// need the IP-type totals) but its reports show nothing: the section says
// there is no information instead of being an empty frame.
TEST_F(ReportGeneratorTest, SectionWithNothingToShowSaysSo) {
    constexpr int32_t kIPV6Section = 10041;
    m_bIPv4 = true;
    // Its reports become ones that write nothing.
    std::function<void(CReportOption&)> silence = [&](CReportOption& node) {
        // Only the ids of the two reports change. The section keeps its own id, 10041, so
        // mfn_s_PageOf still finds it.
        if (node.m_eID == 157 || node.m_eID == 158) node.m_eID = static_cast<EReportID>(node.m_eID == 157 ? 40 : 41);
        for (CReportOption& child : node.m_vChildren) silence(child);
    };
    silence(m_profile.m_xReport);
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0)});
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        m_profile.m_iPageBreakMode = mode;
        mfn_x_Generate();
        const std::string pageName = mfn_s_PageOf(kIPV6Section, mode);
        const std::string page = fn_s_ReadWholeFile(mfn_s_Out(pageName));
        const size_t title = page.find(">IPV6<");
        ASSERT_NE(title, std::string::npos) << pageName;
        const size_t text = page.find(kNoInformationText, title);
        // In the last section of a page there is no further "<section". The search then gives
        // npos, the largest size_t, and the comparison still holds.
        ASSERT_NE(text, std::string::npos) << pageName;
        // Inside this section: the next section, if any, starts after it.
        EXPECT_GT(page.find("<section", title), text);
        // Sections with content before it do not say it.
        EXPECT_EQ(page.substr(0, title).find(kNoInformationText), std::string::npos);
        // The stolen-object sections of a project without a site address
        // say why they are empty.
        const std::string stolen = fn_s_ReadWholeFile(mfn_s_Out(mfn_s_PageOf(149, mode)));
        EXPECT_NE(stolen.find(kNoSiteAddressText), std::string::npos);
    }
}

TEST_F(ReportGeneratorTest, IPV6SectionShowsTheIPTypes) {
    constexpr int32_t kIPV6Section = 10041;
    // Only IPv4 hits are counted, so the IPv6 row checked at the end is one without hits: the
    // table must list both types all the same.
    m_bIPv4 = true;
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0)});
    mfn_x_Generate();
    const std::string page = fn_s_ReadWholeFile(mfn_s_Out(mfn_s_PageOf(kIPV6Section, 0)));
    const size_t title = page.find(">IPV6<");
    ASSERT_NE(title, std::string::npos);
    const size_t next = page.find("<section", title);
    // Cuts out this section alone. With the title at 500 and the next section at 900 the length is
    // 400; without a next section, npos takes the rest of the page.
    const std::string section = page.substr(title, next == std::string::npos ? next : next - title);
    EXPECT_EQ(section.find(kNoInformationText), std::string::npos);
    EXPECT_NE(section.find("&nbsp;IPv4&nbsp;"), std::string::npos) << section;
    EXPECT_NE(section.find("&nbsp;IPv6&nbsp;"), std::string::npos) << section;
}

TEST_F(ReportGeneratorTest, TrackedFilesGetPagesExceptInSinglePageMode) {
    // Tracking pages are numbered from zero, so three files give track000.html to track002.html,
    // and track003.html would be one too many.
    m_vsTracked = {"/a.pdf", "/b.pdf", "/c.pdf"};
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0)});
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // The output folder is emptied between modes. Otherwise the pages written in mode 1 would
        // still be there in mode 2, where none may exist.
        std::filesystem::remove_all(mfn_s_Out(""));
        m_profile.m_iPageBreakMode = mode;
        mfn_x_Generate();
        EXPECT_EQ(fn_b_Exists(mfn_s_Out("track002.html")), mode != 2);
        EXPECT_FALSE(fn_b_Exists(mfn_s_Out("track003.html")));
    }
}

// Report 128 has a need-export rule (an error status) but no writer: put in
// the tree over a period with errors, it is dispatched, skipped and counted
// among the generated reports.
TEST_F(ReportGeneratorTest, ReportsWithoutWritersAreSkippedAndCounted) {
    // Single-page mode keeps everything in index.html, which makes the later runs write one period
    // with one page.
    m_profile.m_iPageBreakMode = 2;
    m_bErrors = true;
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0)});
    mfn_x_Generate();
    struct SRun {
        std::vector<int32_t> skipped;
        int32_t generated = 0;
    };
    // A run with nothing new whose report stamp is gone: the main report only.
    m_manager.mfn_v_Release();
    // Removing the stamp is what forces the main report, since the new manager loads the saved
    // data and finds no new day. The ids and the count are copied out because the generator ends
    // with the call.
    auto run = [this] {
        std::filesystem::remove(std::filesystem::path(m_profile.m_sDataFolder) / kReportStampFileName);
        CStatDataManager manager;
        manager.mfn_v_Init(m_project, m_profile);
        CReportGenerator generator(m_project, m_profile);
        EXPECT_TRUE(generator.mfn_b_GenerateReport(manager, m_progress));
        EXPECT_EQ(generator.mfn_x_GetWrittenFiles().size(), 1u);
        return SRun{{generator.m_viSkippedReportIDs.begin(), generator.m_viSkippedReportIDs.end()},
                    generator.m_iGeneratedReportCount};
    };
    // The run before the tree is changed gives the count to compare with. Both runs use the same
    // data, so the added report alone accounts for the difference.
    const SRun without = run();
    EXPECT_TRUE(without.skipped.empty());
    // The report goes two levels below the root, beside the reports of the first section's first
    // group, where the generator's walk over the tree reaches it.
    m_profile.m_xReport.m_vChildren[0].m_vChildren[0].mfn_p_AddChildReportOption(
        CReportOption::mfn_x_FromCatalogue(fn_s_GetReportEngName(128), 128, true));
    const SRun with = run();
    EXPECT_EQ(with.skipped, std::vector<int32_t>{128});
    EXPECT_EQ(with.generated, without.generated + 1);
}

// The table writers write through the grid unchecked: a run given none
// used to crash in the first error table.
TEST_F(ReportGeneratorTest, RunWithoutAGridGeneratorWritesItsTablesWithTheHtmlGrid) {
    // With a single page the error table lands in index.html, where the 404 row is looked for.
    m_profile.m_iPageBreakMode = 2;
    m_bErrors = true;
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0)});
    CReportGenerator generator(m_project, m_profile);
    ASSERT_TRUE(generator.mfn_b_GenerateReport(m_manager, m_progress));
    EXPECT_NE(generator.mfn_p_GetGridGenerator(), nullptr);
    const std::string page = fn_s_ReadWholeFile(mfn_s_Out("index.html"));
    EXPECT_NE(page.find("404"), std::string::npos) << page;
}

TEST_F(ReportGeneratorTest, StopBeforeTheFirstPeriodStillSavesAndSucceeds) {
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0)});
    // Any database file left from the analysis is removed first, so that finding it afterwards
    // proves that the stopped run saved it.
    std::remove(m_dir.file("db/main.dat").c_str());
    // The stop is asked for before the run begins, so no period is written, not even the main
    // report. mfn_x_Generate still expects the run to return true.
    m_progress.mfn_v_RequestStop();
    const CDayIdxFileMap written = mfn_x_Generate();
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(fn_b_Exists(m_dir.file("db/main.dat")));
}

// Nothing new and the report stamp matches: nothing is written, and the
// senders still see every period's files. A period whose page went is
// written again, with the main report.
TEST_F(ReportGeneratorTest, SecondRunWritesNothingUntilAPageGoes) {
    m_profile.m_iPageBreakMode = 2;
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0), CKTime(2024, 3, 5, 11, 0, 0)});
    mfn_x_Generate();
    ASSERT_TRUE(fn_b_Exists(mfn_s_Out("daily/20240304/index.html")));

    // The first manager lets go of its data before another one opens the same folder. The new
    // manager starts from what was saved, as a later program run would.
    m_manager.mfn_v_Release();
    CStatDataManager next;
    next.mfn_v_Init(m_project, m_profile);
    CReportGenerator second(m_project, m_profile);
    ASSERT_TRUE(second.mfn_b_GenerateReport(next, m_progress));
    // The two maps differ here: the written files cover this run only and are empty, while the
    // report files also list pages that were left standing.
    EXPECT_TRUE(second.mfn_x_GetWrittenFiles().empty());
    EXPECT_FALSE(second.mfn_x_GetReportFiles().at(20240305).empty());
    EXPECT_EQ(m_profile.m_sGenReport, mfn_s_Out("index.html"));

    // Losing one page of one day must not cost a full rewrite. Of the four periods, two days, the
    // month and the main report, only 20240304 and the main report are written, which makes the
    // two entries expected below.
    std::remove(mfn_s_Out("daily/20240304/index.html").c_str());
    next.mfn_v_Release();
    CStatDataManager third;
    third.mfn_v_Init(m_project, m_profile);
    CReportGenerator rewrite(m_project, m_profile);
    ASSERT_TRUE(rewrite.mfn_b_GenerateReport(third, m_progress));
    EXPECT_EQ(rewrite.mfn_x_GetWrittenFiles().size(), 2u);
    EXPECT_TRUE(fn_b_Exists(mfn_s_Out("daily/20240304/index.html")));
    // The report-files map lists what lies on disk for every period.
    EXPECT_FALSE(rewrite.mfn_x_GetReportFiles().at(20240305).empty());
}

TEST_F(ReportGeneratorTest, EmptyDatabaseWritesTheMessagePageOnly) {
    // Nothing was analysed, so the manager is empty. The run still succeeds and writes the main
    // report, but no day or month.
    const CDayIdxFileMap written = mfn_x_Generate();
    ASSERT_EQ(written.size(), 1u);
    const std::string page = fn_s_ReadWholeFile(mfn_s_Out("index.html"));
    EXPECT_NE(page.find("The analyzed log files do not contain any information."), std::string::npos);
    // The hint's list tags must arrive as markup, not as escaped text.
    EXPECT_NE(page.find("<td width=\"100%\">&nbsp;<ul><li>Please check log file name"), std::string::npos);
    // No records, no time range (the header's range is empty, not 1970).
    EXPECT_EQ(page.find("1970"), std::string::npos);
    EXPECT_FALSE(fn_b_Exists(mfn_s_Out("menu.js")));
    // The export folder was set without a closing slash, and the recorded folder of period 0 has
    // one.
    EXPECT_EQ(m_manager.mfn_x_GetReportFolders().at(0), mfn_s_Out(""));
    // An empty database is not saved, so the run leaves no main data file behind.
    EXPECT_FALSE(fn_b_Exists(m_dir.file("db/main.dat")));
}

// The main report of a range without hits still gets its message page, so
// that "genreport" never names a missing page.
TEST_F(ReportGeneratorTest, TimeRangeWithoutDataStillWritesTheMainPage) {
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0)});
    // The range covers January 2020 and the only hit is from March 2024, so no day lies within it.
    // The daily and monthly reports drop out although both are switched on.
    m_profile.m_xTimeRange.m_iMode = TIMERANGE_SPECIFIED;
    m_profile.m_xTimeRange.m_i64MinTime = CKTime(2020, 1, 1, 0, 0, 0).GetTime();
    m_profile.m_xTimeRange.m_i64MaxTime = CKTime(2020, 2, 1, 0, 0, 0).GetTime();
    const CDayIdxFileMap written = mfn_x_Generate();
    EXPECT_EQ(written.size(), 1u);
    EXPECT_FALSE(fn_b_IsDir(mfn_s_Out("daily")));
    // The page is opened through the path that the run stored in the profile, which proves that
    // this path names an existing file.
    const std::string page = fn_s_ReadWholeFile(m_profile.m_sGenReport);
    EXPECT_NE(page.find("The analyzed log files do not contain any information."), std::string::npos);
}

TEST_F(ReportGeneratorTest, NonLocalReportGoesToAPrivateFolderRemovedAfterTheRun) {
    m_profile.m_xDestination.m_bIsLocal = false;
    m_profile.m_iPageBreakMode = 2;
    mfn_v_Analyze({CKTime(2024, 3, 4, 10, 0, 0)});
    // Kept outside the block, because the folder's path is still needed after the generator has
    // gone.
    std::string root;
    {
        // The generator owns the private folder and removes it when it is destroyed. The inner
        // block ends its life, so whoever needs the files must use them while the generator
        // exists.
        CReportGenerator generator(m_project, m_profile);
        ASSERT_TRUE(generator.mfn_b_GenerateReport(m_manager, m_progress));
        root = generator.mfn_s_GetOutputRoot();
        ASSERT_TRUE(fn_b_IsDir(root));
        struct stat st {};
        ASSERT_EQ(::stat(root.c_str(), &st), 0);
        // The mask leaves the permission bits without the file type. Only the owner may read,
        // write or enter the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(fn_b_Exists(root + "index.html"));
        EXPECT_FALSE(fn_b_Exists(mfn_s_Out("index.html")));
        bool sendsMainPage = false;
        // The files to send are named by period and by a path relative to the folder, so the main
        // page is period 0 with plain "index.html".
        for (const CReportFileEntry& file : generator.mfn_x_GetSendFiles())
            sendsMainPage = sendsMainPage || (file.m_idDay == 0 && file.m_sRelPath == "index.html");
        EXPECT_TRUE(sendsMainPage);
    }
    EXPECT_FALSE(fn_b_IsDir(root));
}

TEST_F(ReportGeneratorTest, MissingTemplateThrows) {
    // Empties the shared instance for the whole process; the SetUp of the next test loads the
    // template again.
    CReportTemplateManager::mfn_p_GetInstance()->mfn_v_Clear();
    CReportGenerator generator(m_project, m_profile);
    EXPECT_THROW(generator.mfn_b_GenerateReport(m_manager, m_progress), CKException);
    // Besides the exception, the cause must stand in the event log, and once only.
    EXPECT_EQ(m_log.mfn_i_Count("The template General cannot be used: no template of that name is installed"), 1u);
}

TEST_F(ReportGeneratorTest, ProfileLanguageIsUsedOrItsLossSaid) {
    CLanguageManager* languages = fn_p_GetLanguageManager();
    ASSERT_TRUE(fn_b_CheckDirectory(m_dir.file("language").c_str()));
    // The smallest language file that serves: the name by which a profile chooses it, a character
    // set and one translated text.
    fn_v_WriteWholeFile(m_dir.file("language/krvx_de.lng"),
                        "[info]\r\nlang name=Deutsch\r\ncharset=iso-8859-1\r\n[Report]\r\nHits=Treffer\r\n");
    ASSERT_TRUE(languages->mfn_b_LoadLangInfo(m_dir.file("language").c_str()));
    mfn_v_Analyze({CKTime(2012, 1, 5, 10, 0, 0)});
    // clang-format off
    const struct { const char* language; const char* current; bool said; } cases[] = {
        {"Deutsch", "Deutsch", false},
        {"English", "",        false},  // no file: the texts' originals, not the last report's language
        {"Deutsch", "Deutsch", false},
        {"Klingon", "",        true},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The order of the cases matters. English and Klingon each follow Deutsch, so an empty
        // current name shows that the previous report's language was dropped. A name without a
        // language file is accepted here, and its loss shows only when the report is generated.
        ASSERT_TRUE(m_profile.mfn_b_SetLanguage(c.language));
        mfn_x_Generate();
        EXPECT_EQ(languages->mfn_s_GetCurLangName(), c.current) << c.language;
        EXPECT_EQ(m_log.mfn_b_HasLine("SERIOUS ERROR!", std::string("the report language ") + c.language), c.said)
            << c.language;
    }
    // The language manager is shared by the process, so the English texts are restored for the
    // tests that follow.
    languages->mfn_v_UseEnglishTexts();
}

TEST(ReportGeneratorNames, PeriodFoldersNamesAndTitles) {
    // The key tells the kind of period by its size: eight digits are a day, four a year and 0 the
    // main report. Six digits are a month or a week, and a week has 20 added to its number: 201223
    // is week 3 of 2012, with the folder 201203 under "week".
    EXPECT_EQ(CReportGenerator::mfn_s_GetReportPath(0, '/'), "");
    EXPECT_EQ(CReportGenerator::mfn_s_GetReportPath(20120105, '/'), "daily/20120105/");
    EXPECT_EQ(CReportGenerator::mfn_s_GetReportPath(201202, '/'), "month/201202/");
    EXPECT_EQ(CReportGenerator::mfn_s_GetReportPath(201223, '/'), "week/201203/");
    EXPECT_EQ(CReportGenerator::mfn_s_GetReportPath(2012, '\\'), "year\\2012\\");
    CProjectData project;
    CProfileData profile;
    CReportGenerator generator(project, profile);
    EXPECT_EQ(generator.mfn_s_GetDayIdxReportName(201223), "2012-3");
    EXPECT_EQ(generator.mfn_s_GetDayIdxTitle(201223), "Weekly - 2012-3 - ");
    EXPECT_EQ(generator.mfn_s_GetDayIdxTitle(2012), "Yearly - 2012 - ");
    EXPECT_EQ(generator.mfn_s_GetDayIdxTitle(0), "");
    EXPECT_EQ(generator.mfn_s_GetSubReportDefPagePath(201223), "week/201203/index.html");
}

// ---- Need-export rules ----

class NeedExportTest : public ::testing::Test {
protected:
    // No counters are filled, so each test starts from an empty period and adds just the entries
    // whose rule it checks.
    void SetUp() override { m_data.mfn_v_Init(m_project, m_profile); }

    // The flag the rules give a selected leaf of id (preset to preset).
    bool mfn_b_Need(int32_t id, bool preset = false) {
        // The tree is built anew for each call, while m_data and the generator's flags carry over
        // within a test. Adding the leaf copies it, so the result is read from the root's child
        // and not from the local object.
        CReportOption root;
        CReportOption leaf;
        leaf.m_eID = static_cast<EReportID>(id);
        leaf.m_bNeedExport = preset;
        root.mfn_p_AddChildReportOption(leaf);
        m_generator.mfn_v_RefreshNeedExportReportFlags(root, &m_data);
        return root.m_vChildren[0].m_bNeedExport;
    }

    CEventLogCapture m_log;
    CProjectData m_project;
    CProfileData m_profile;
    CWebReportData m_data;
    // Declared after the project and the profile because members are initialised in order of
    // declaration, and the generator is built from both.
    CReportGenerator m_generator{m_project, m_profile};
};

TEST_F(NeedExportTest, EmptyPeriodWritesOnlyTheSummaries) {
    // These start with the flag down, so the rules must raise it. The next list starts with the
    // flag up, so the rules must clear it; a rule that did nothing would fail either check.
    for (int32_t id : {0, 1, 10068}) EXPECT_TRUE(mfn_b_Need(id)) << id;
    for (int32_t id : {4, 44, 45, 62, 74, 98, 123, 150, 179, 199, 212}) EXPECT_FALSE(mfn_b_Need(id, true)) << id;
    EXPECT_TRUE(mfn_b_Need(2, true));  // left unchanged
}

TEST_F(NeedExportTest, UnknownIdsKeepTheirFlag) {
    // Both starting values are tried, because an id without a rule must neither raise nor clear
    // the flag.
    for (int32_t id : {133, 137, 171, 211, 300}) {
        EXPECT_TRUE(mfn_b_Need(id, true));
        EXPECT_FALSE(mfn_b_Need(id, false));
    }
}

// A log of one file kind only: the pages of that kind's group in the
// built-in list are written, the other group's are not.
TEST_F(NeedExportTest, VideoAndAudioReportsTestTheirOwnFileKinds) {
    CFileTypeList builtin;
    fn_v_InitDefaultFileTypes(builtin);
    // Gives the index of the built-in kind that lists the extension, or the size of the list if
    // none does, which the assertion in the loop catches.
    auto kindOf = [&](const std::string& extension) {
        for (size_t kind = 0; kind < builtin.size(); ++kind) {
            const kvector<std::string>& list = builtin[kind].m_vsExtension;
            if (std::find(list.begin(), list.end(), extension) != list.end()) return kind;
        }
        return builtin.size();
    };
    struct SCase {
        const char* extension;
        const char* group;  // word of the group's name and of its report names
        const char* other;
    };
    for (const SCase& c : {SCase{"mp4", "Video", "Audio"}, SCase{"mp3", "Audio", "Video"}}) {
        SCOPED_TRACE(c.extension);
        const size_t kind = kindOf(c.extension);
        ASSERT_LT(kind, builtin.size());
        EXPECT_EQ(builtin[kind].m_sName, std::string(c.group) + " Files");
        // Clears the hits of the previous round; otherwise the video hits would keep the video
        // reports on while audio is tested.
        for (CWebBaseStatData& type : m_data.fileTypes) type = CWebBaseStatData();
        // The counters are shifted by one against the built-in list: the kind at index 4, for
        // example, is counted in slot 5.
        m_data.fileTypes.at(kind + 1).counters[SORTFIELD_HITS] = 3;
        int32_t own = 0, other = 0;
        for (int32_t id = 74; id <= 79; ++id) {
            const std::string name = fn_s_GetReportEngName(id);
            if (name.find(c.group) != std::string::npos) {
                EXPECT_TRUE(mfn_b_Need(id)) << name;
                ++own;
            } else if (name.find(c.other) != std::string::npos) {
                EXPECT_FALSE(mfn_b_Need(id, true)) << name;
                ++other;
            }
        }
        // Guards the loop itself: a report whose name holds neither word would be passed over
        // unchecked, and the counts would then fall short of three and three.
        EXPECT_EQ(own, 3);
        EXPECT_EQ(other, 3);
    }
}

// With a single server the comparison has nothing to compare, so 179 stays off until the second
// entry. For the class reports one class C entry is enough to turn on all of 150 to 155.
TEST_F(NeedExportTest, ServersNeedTwoEntriesAndClassReportsGoTogether) {
    m_data.servers["a"].counters[SORTFIELD_HITS] = 1;
    EXPECT_FALSE(mfn_b_Need(179));
    m_data.servers["b"].counters[SORTFIELD_HITS] = 1;
    EXPECT_TRUE(mfn_b_Need(181));
    m_data.classC[0x0A000000u].counters[SORTFIELD_HITS] = 1;
    for (int32_t id = 150; id <= 155; ++id) EXPECT_TRUE(mfn_b_Need(id)) << id;
}

TEST_F(NeedExportTest, OwnSiteReferrersCountOnlyWhenTheyAreKept) {
    // The option belongs to the shared log data manager and not to the profile, so the test sets
    // it itself before each check.
    CWebLogOption& option = fn_p_GetLogDataManager()->m_xOption;
    m_data.referringSites["example.com"].counters[SORTFIELD_HITS] = 1;
    m_data.flags = 2;
    option.m_bIgnoreInternalReferrer = true;
    EXPECT_FALSE(mfn_b_Need(98));
    option.m_bIgnoreInternalReferrer = false;
    EXPECT_TRUE(mfn_b_Need(102));
    // With flags at 2 the reports depend on the option; with flags at 1 they are written even
    // while internal referrers are ignored.
    m_data.flags = 1;
    option.m_bIgnoreInternalReferrer = true;
    EXPECT_TRUE(mfn_b_Need(103));
}

// Without a site address the stolen-object pages of a period with hits are
// written (to say that the address is missing), but no stolen series is.
TEST_F(NeedExportTest, StolenObjectPagesWithoutASiteAddress) {
    // Without hits the missing address alone is no reason to write the page.
    EXPECT_FALSE(mfn_b_Need(148));
    m_data.totals.counters[DAYSTAT_HITS] = 5;
    for (int32_t id : {148, 149}) EXPECT_TRUE(mfn_b_Need(id)) << id;
    EXPECT_FALSE(m_generator.m_bStolenObjectReport);
    // The address is added after the generator was built, and the generator sees it because it
    // works on the fixture's own project.
    m_project.m_xSiteInfo.m_vsURL = {"www.example.com"};
    // The five hits are still counted, but once an address is known they no longer suffice: the
    // page now needs a file referrer, and the flag set beforehand is cleared.
    EXPECT_FALSE(mfn_b_Need(149, true));
    m_data.fileReferrers["/a.png"].counters[SORTFIELD_HITS] = 1;
    EXPECT_TRUE(mfn_b_Need(149));
    EXPECT_TRUE(m_generator.m_bStolenObjectReport);
}

TEST_F(NeedExportTest, SpiderReportsRaiseTheGeneratorFlag) {
    // The rule does two things at once: it sets the leaf's flag and raises a flag on the generator
    // itself. Both must stay down until a spider has been counted.
    EXPECT_FALSE(mfn_b_Need(120));
    EXPECT_FALSE(m_generator.m_bSpiderReport);
    m_data.spiders["bot"].counters[SORTFIELD_HITS] = 1;
    EXPECT_TRUE(mfn_b_Need(120));
    EXPECT_TRUE(m_generator.m_bSpiderReport);
}

TEST_F(NeedExportTest, UnselectedLeafIsNotVisited) {
    CReportOption root;
    CReportOption leaf;
    // Report 0 is needed even in an empty period, so a visit would raise its flag. That it stays
    // down shows that the walk passed the leaf by.
    leaf.m_eID = static_cast<EReportID>(0);
    leaf.m_bIsExport = false;
    leaf.m_bNeedExport = false;
    CReportOption section;
    section.mfn_p_AddChildReportOption(leaf);
    // The section is added after its leaf, because adding copies the option together with the
    // children it has by then.
    root.mfn_p_AddChildReportOption(section);
    m_generator.mfn_v_RefreshNeedExportReportFlags(root, &m_data);
    EXPECT_FALSE(root.m_vChildren[0].m_vChildren[0].m_bNeedExport);
}

}  // namespace
