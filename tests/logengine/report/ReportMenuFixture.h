// Copyright (c) Kurmo Rivex developers.
//
// Fixture for the navigation tests: the writer fixture with a small report
// tree of four top-level sections (the second one unselected), page files
// set as the tree walk sets them, tracked files and a record of generated
// sub-reports.
#pragma once

#include <initializer_list>
#include <string>

#include "FakeTitlePicker.h"
#include "ReportWriterFixture.h"
#include "foundation/Progress.h"
#include "statdb/StatDataManager.h"

class CReportMenuFixture : public CReportWriterFixture {
protected:
    void SetUp() override {
        CReportWriterFixture::SetUp();
        m_manager.mfn_v_Init(m_project, m_profile);
        m_generator.m_pStatDataManager = &m_manager;
        // General Statistics > General Statistics > Daily Hits
        // Activity Statistics (unselected) > Summary > Summary
        // Resources Accessed > URLs > Daily URL Access, Top URL Access;
        //                      Daily > Daily Visits
        // Tracked Files > Summary > Daily Tracked Files Access; File > ...
        CReportOption& root = m_profile.m_xReport;
        root = CReportOption();
        mfn_p_Add(*mfn_p_Add(root, 10001), 10080, {5});
        mfn_p_Add(*mfn_p_Add(root, 10002, {}, false), 10003, {1}, false);
        CReportOption* resources = mfn_p_Add(root, 10008);
        mfn_p_Add(*resources, 10009, {62, 63});
        mfn_p_Add(*resources, 10004, {4});
        CReportOption* tracked = mfn_p_Add(root, 133);
        mfn_p_Add(*tracked, 10060, {135});
        mfn_p_Add(*tracked, 137, {139});
    }

    // Adds a child node of id to parent with report children ids.
    static CReportOption* mfn_p_Add(CReportOption& parent, int32_t id, std::initializer_list<int32_t> reports = {},
                                    bool selected = true) {
        auto make = [selected](int32_t nodeID) {
            return CReportOption::mfn_x_FromCatalogue(fn_s_GetReportEngName(nodeID), nodeID, selected);
        };
        CReportOption* node = parent.mfn_p_AddChildReportOption(make(id));
        for (int32_t report : reports) node->mfn_p_AddChildReportOption(make(report));
        return node;
    }

    // Sets the page files of mode as the tree walk does.
    void mfn_v_SetMode(int32_t mode) {
        m_profile.m_iPageBreakMode = mode;
        for (CReportOption& section : m_profile.m_xReport.m_vChildren) {
            if (section.mfn_b_IsSubReportKind(mode)) section.mfn_v_SetFileName("html");
            for (CReportOption& page : section.m_vChildren)
                if (page.mfn_b_IsSubReportKind(mode)) page.mfn_v_SetFileName("html");
        }
    }

    void mfn_v_AddTrackedFiles(std::initializer_list<const char*> names) {
        for (const char* name : names) m_data.trackedFileArray.push_back({name, nullptr});
    }

    // menu.js of the current folder as written.
    std::string mfn_s_MenuScript(bool withSub) {
        EXPECT_TRUE(m_generator.mfn_b_GenerateMenuJavaScriptFile(m_profile.m_xReport, withSub)) << m_log.mfn_s_Text();
        return fn_s_ReadWholeFile(m_dir.file("menu.js"));
    }

    CEventLogCapture m_log;
    CStatDataManager m_manager;
};

class CSilentProgress : public CProgressCallbackData {
public:
    void mfn_v_SetMessage(const std::string&) override {}
    void mfn_v_SetRange(int64_t, int64_t) override {}
    void mfn_v_SetPos(int64_t) override {}
    bool mfn_b_Start() override { return true; }
};

// A whole report run over hits the test counts into a statistics manager,
// written into m_dir "out/" with the "General" template.
class CReportRunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
        m_profile.m_sDataFolder = m_dir.file("db");
        m_profile.mfn_v_InitDefaultReportTree();
        m_profile.m_xDestination.m_bIsLocal = true;
        m_profile.m_xDestination.m_sExportFolder = m_dir.file("out");
        m_profile.m_xDestination.m_bDaily = true;
        m_manager.mfn_v_Init(m_project, m_profile);
    }

    // One page hit per time, as an analysis counts it.
    void mfn_v_Analyze(std::initializer_list<CKTime> times) {
        fn_v_CountPageHits(m_manager, times);
    }

    bool mfn_b_Generate() {
        CReportGenerator generator(m_project, m_profile);
        generator.mfn_v_SetGridGenerator(new CGridGenerator());
        generator.mfn_v_SetChartGenerator(new CRecordingChart());
        CSilentProgress progress;
        return generator.mfn_b_GenerateReport(m_manager, progress);
    }

    std::string mfn_s_Out(const std::string& name) const { return m_dir.file("out/" + name); }

    CTempDir m_dir;
    CEventLogCapture m_log;
    CProjectData m_project;
    CProfileData m_profile;
    CStatDataManager m_manager;
};
