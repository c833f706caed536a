// Copyright (c) Kurmo Rivex developers.
//
// Fixture for report writer tests: a report generator over the "General"
// template with an HTML grid, a recording chart generator and a period's
// statistics (m_data) the test fills. mfn_s_Write runs one writer into a
// fresh page file and returns the page text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "charts/ChartGenerator.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/KFile.h"
#include "report/GridGenerator.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplateManager.h"
#include "statdb/StatDataManager.h"
#include "statdb/WebReportData.h"

// Counts one hit of "/index.html" per time into manager, as an analysis
// would, then ends and saves the analysis. more, when given, adds to each
// hit's day record.
inline void fn_v_CountPageHits(CStatDataManager& manager, const std::vector<CKTime>& times,
                               const std::function<void(CExDayStatData&)>& more = {}) {
    CStatDataManager::CAnalyzingGuard guard(manager);
    CExDayStatData* day = nullptr;
    for (const CKTime& time : times) {
        day = manager.mfn_p_SetCurDay(time.mfn_id_GetDayIdx());
        if (!day->hasTimes || time < day->firstTime) day->firstTime = time;
        if (!day->hasTimes || day->lastTime < time) day->lastTime = time;
        day->hasTimes = 1;
        day->totals.counters[DAYSTAT_HITS] += 1;
        day->urls["/index.html"].counters[SORTFIELD_HITS] += 1;
        if (more) more(*day);
    }
    if (day) manager.mfn_b_EndAnalyze(day->lastTime, true);
    manager.mfn_b_SaveInfoData();
}

// Records what a writer describes; writes no file.
class CRecordingChart : public CChartGenerator {
public:
    void mfn_v_Reset() override {
        CChartGenerator::mfn_v_Reset();
        m_iKind = -1;
        m_iColumns = 0;
        m_bLegend = true;
        m_sXTitle.clear();
        m_sYTitle.clear();
        m_sUnit.clear();
        m_vsSeries.clear();
        m_mapColumns.clear();
        m_mapValues.clear();
    }
    void mfn_v_SetType(int32_t kind) override { m_iKind = kind; }
    void mfn_v_SetShowLegend(bool show) override { m_bLegend = show; }
    void mfn_v_SetFlag2(bool) override {}
    void mfn_v_SetXAxisTitle(const std::string& title) override { m_sXTitle = title; }
    void mfn_v_SetYAxisTitle(const std::string& title) override { m_sYTitle = title; }
    void mfn_v_SetUnitText(const std::string& unit) override { m_sUnit = unit; }
    void mfn_v_SetColumnCount(int32_t count) override { m_iColumns = count; }
    void mfn_v_AddSeries(const std::string& name) override { m_vsSeries.push_back(name); }
    bool mfn_b_SetColumnName(int32_t column, const std::string& name) override {
        m_mapColumns[column] = name;
        return true;
    }
    bool mfn_b_SetValue(const std::string& series, int32_t column, double value) override {
        m_mapValues[{series, column}] = value;
        return true;
    }
    void mfn_v_SetInt12(int32_t) override {}
    bool mfn_b_GenerateChart(const std::string&, CKFile&) override {
        ++m_iGenerated;
        return true;
    }

    int32_t m_iKind = -1;
    int32_t m_iColumns = 0;
    int32_t m_iGenerated = 0;
    bool m_bLegend = true;
    std::string m_sXTitle, m_sYTitle, m_sUnit;
    std::vector<std::string> m_vsSeries;
    std::map<int32_t, std::string> m_mapColumns;
    std::map<std::pair<std::string, int32_t>, double> m_mapValues;
};

class CReportWriterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
        m_profile.m_sDataFolder = m_dir.file("db");
        m_profile.mfn_v_InitDefaultReportTree();
        m_profile.m_xDestination.m_bIsLocal = true;
        m_profile.m_xDestination.m_sExportFolder = m_dir.file("out");
        m_data.mfn_v_Init(m_project, m_profile);
        m_generator.mfn_v_SetGridGenerator(new CGridGenerator);
        m_chart = new CRecordingChart;
        m_generator.mfn_v_SetChartGenerator(m_chart);
        m_generator.mfn_v_SetTemplate(
            CReportTemplateManager::mfn_p_GetInstance()->mfn_p_GetReportTemplate(m_profile.mfn_s_GetTemplate()));
        ASSERT_NE(m_generator.m_pTemplate, nullptr);
        m_generator.m_pCurReportData = &m_data;
        m_generator.m_iCurDayIdx = 0;
        m_generator.m_sCurReportFolder = m_dir.file("") ;
    }

    // Runs write into a new page file; returns the page text.
    std::string mfn_s_Write(const std::function<bool(CReportGenerator&, CKFile&)>& write) {
        const std::string path = m_dir.file("page.html");
        {
            CKFile page;
            EXPECT_TRUE(page.mfn_b_Open(path, "wb"));
            write(m_generator, page);
        }
        return fn_s_ReadWholeFile(path);
    }

    // The node of the profile's report tree with id (nullptr if none).
    CReportOption* mfn_p_Node(int32_t id) { return mfn_p_Find(m_profile.m_xReport, id); }

    CTempDir m_dir;
    CProjectData m_project;
    CProfileData m_profile;
    CWebReportData m_data;
    CReportGenerator m_generator{m_project, m_profile};
    CRecordingChart* m_chart = nullptr;  // owned by m_generator

private:
    static CReportOption* mfn_p_Find(CReportOption& node, int32_t id) {
        if (node.m_eID == id) return &node;
        for (CReportOption& child : node.m_vChildren)
            if (CReportOption* found = mfn_p_Find(child, id)) return found;
        return nullptr;
    }
};
