// Copyright (c) Kurmo Rivex developers.
#include "charts/PngChartGenerator.h"

#include <algorithm>

#include "charts/PangoText.h"
#include "config/LogDataManager.h"
#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/WorkerThreads.h"

namespace {

// Three drawing threads keep up with the pages that hand them charts; each
// more thread costs its own fonts and glyph caches (a few MB and tens of ms
// of start-up) and gains nothing.
constexpr int kMaxChartThreads = 3;

const CReportExportOption& fn_x_LookOption() { return fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption; }

}  // namespace

void CZinnetChartGenerator::mfn_v_ApplyPalette() { m_xChart.SetPalette(fn_x_LookOption().m_vdwChartPalette); }

void CZinnetChartGenerator::mfn_v_Reset() {
    CChartGenerator::mfn_v_Reset();
    m_xChart.Reset();
    mfn_v_ApplyPalette();
}

void CZinnetChartGenerator::mfn_v_SetType(int32_t kind) {
    // Kind 4 is stored before it is replaced, as the chart kinds allow it.
    if (kind < 5) m_xChart.m_iChartType = kind;
    const int32_t threeD = fn_x_LookOption().m_b3DChart ? 1 : 0;
    if (m_xChart.m_i3D != threeD) {
        m_xChart.m_i3D = threeD;
        m_xChart.mfn_v_OnOptionChanged();
    }
    m_xChart.m_iShowTitle = 0;
    switch (kind) {
        case CHARTKIND_PIE:
            m_xChart.m_iShowLegend = 1;
            m_xChart.m_iShowXCaption = 0;
            break;
        case CHARTKIND_LINE:
        case CHARTKIND_COLUMN:
            m_xChart.m_iShowLegend = 1;
            break;
        case CHARTKIND_BAR:
            m_xChart.m_iShowLegend = 0;
            m_xChart.m_iBarFrontTruncate = 1;
            m_xChart.m_iShowXCaption = 0;
            break;
        default:
            mfn_v_SetType(CHARTKIND_BAR);
            KLOG_ERROR(fn_s_Format("unknown chart type %d", kind));
            break;
    }
}

void CZinnetChartGenerator::mfn_v_SetColumnCount(int32_t count) {
    if (count > 0) m_xChart.m_iColumnCount = count;
    m_xChart.m_vXCoordNames.resize(static_cast<size_t>(m_xChart.m_iColumnCount));
}

bool CZinnetChartGenerator::mfn_b_SetColumnName(int32_t column, const std::string& name) {
    m_xChart.SetXCoordinateName(column, name);
    return true;
}

bool CZinnetChartGenerator::mfn_b_SetValue(const std::string& series, int32_t column, double value) {
    // The component throws for a negative index; the interface answers false.
    if (column < 0) return false;
    return m_xChart.SetValue(series, column, value) != 0;
}

bool CZinnetChartGenerator::mfn_b_GenerateChart(const std::string& folder, CKFile& page) {
    if (!m_pOwner || !m_pCurReportOption) {
        KLOG_ERROR("no owner or report option");
        return false;
    }
    CReportOption& option = *m_pCurReportOption;
    const std::string path = folder + option.mfn_s_GetChartPNGFileName();
    mfn_v_ApplyPalette();
    m_xChart.m_rcChart = CRect(0, 0, kChartWidth, kChartHeight);

    CLogFont font;
    font.m_sFaceName = m_sFontName;
    font.m_iPointSize = m_iFontSize;
    m_xChart.m_xPlotFont = font;
    m_xChart.mfn_v_OnOptionChanged();
    m_xChart.m_xLegendFont = font;
    m_xChart.mfn_v_OnOptionChanged();

    m_xChart.mfn_v_FitBarChartHeight();
    if (!m_pPool) mfn_v_MakePool();
    m_pBatch->mfn_v_Submit([chart = std::make_shared<CZinnetChart>(m_xChart), path]() {
        std::string error;
        return chart->mfn_b_DrawToImage(path, &error) ? std::string() : error;
    });
    m_pOwner->mfn_v_AddReportFile(path);
    // A bar chart's height was recomputed from its labels by the rendering.
    option.m_iChartWidth = m_xChart.m_rcChart.mfn_i_Width();
    option.m_iChartHeight = m_xChart.m_rcChart.mfn_i_Height();
    if (!m_pOwner->mfn_b_NewChart(option, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

void CZinnetChartGenerator::mfn_v_MakePool() {
    m_pPool = std::make_unique<CTaskPool>(std::min(fn_i_GetWorkerThreadCount() - 1, kMaxChartThreads));
    m_pBatch = std::make_unique<CTaskBatch>(*m_pPool);
}

void CZinnetChartGenerator::mfn_v_StartCharts() {
    if (m_pPool) return;
    mfn_v_MakePool();
    // Without threads the charts are drawn on the report's thread.
    const int32_t threads = m_pPool->mfn_i_GetThreadCount();
    const CLogFont font{m_sFontName, m_iFontSize, false};
    // One set-up per thread as a rule: a thread busy with its own takes no
    // second one (a thread that does, finds its fonts set up).
    for (int32_t i = 0; i < threads; ++i)
        m_pBatch->mfn_v_Submit([font]() {
            if (!CPangoText::mfn_b_ThreadHasFonts()) CPangoText().mfn_x_GetTextExtent(font, "0", 1);
            return std::string();
        });
}

std::vector<std::string> CZinnetChartGenerator::mfn_x_TakeChartFailures() {
    // The caller draws charts still queued while it waits, when its fonts
    // are set up (it sized a bar chart): setting them up would take longer
    // than the chart threads take for the last charts.
    if (!m_pBatch) return {};
    return m_pBatch->mfn_x_TakeFailures(CPangoText::mfn_b_ThreadHasFonts());
}
