// Copyright (c) Kurmo Rivex developers.
//
// Fixture for the top and per-day chart sections: chart report nodes, a
// run that returns the writer's result, the recorded labels and values in
// column order, and the event log.
#pragma once

#include <string>
#include <vector>

#include "TopGridFixture.h"

class CChartSectionFixture : public CTopGridFixture {
protected:
    static CReportOption fn_x_ChartNode(int32_t id, ERptSortFieldType field, int32_t items = 10,
                                        EReportType type = RPTTYPE_COLUMN) {
        CReportOption node = fn_x_Node(id, field, items);
        node.m_eType = type;
        return node;
    }
    // Runs write(page, generator); returns its result.
    template <class F>
    bool mfn_b_Run(F&& write) {
        bool result = false;
        mfn_s_Run([&](CKFile& page, CReportGenerator* generator) { return result = write(page, generator); });
        return result;
    }
    std::vector<std::string> mfn_v_Labels() const {
        std::vector<std::string> labels;
        for (const auto& [column, label] : m_chart->m_mapColumns) labels.push_back(label);
        return labels;
    }
    // The values of series, column by column; -1 for a column without one.
    std::vector<double> mfn_v_Values(const std::string& series) const {
        std::vector<double> values;
        for (int32_t i = 0; i < m_chart->m_iColumns; ++i) {
            const auto found = m_chart->m_mapValues.find({series, i});
            values.push_back(found == m_chart->m_mapValues.end() ? -1 : found->second);
        }
        return values;
    }

    CEventLogCapture m_log;
};
