// Copyright (c) Kurmo Rivex developers.
//
// CFakeChartOwner: a chart owner for chart generator tests. It records the
// files reported to it and writes "<chart WxH>" (the option's chart size)
// as a stand-in chart piece; m_bPieceResult is what writing the piece
// returns. Not thread-safe.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "charts/ChartGenerator.h"
#include "config/ReportOption.h"
#include "foundation/KFile.h"

class CFakeChartOwner : public CChartOwner {
public:
    void mfn_v_AddReportFile(const std::string& path) override { m_vFiles.push_back(path); }
    bool mfn_b_NewChart(CReportOption& option, CKFile& page) override {
        std::fprintf(page.m_pStream, "<chart %dx%d>", option.m_iChartWidth, option.m_iChartHeight);
        return m_bPieceResult;
    }

    std::vector<std::string> m_vFiles;
    bool m_bPieceResult = true;
};
