// Copyright (c) Kurmo Rivex developers.
//
// CZinnetChartGenerator: the chart generator of runs whose "charttype" is
// 0. Each chart is drawn with the in-house component CZinnetChart and
// saved as a 24-bit PNG (the report folder, the option's base file name,
// ".png"); the owner then writes the template's chart piece. An adapter:
// the slots forward to the component. The global report look options
// (fn_p_GetLogDataManager()) give the 3-D switch and the palette.
//
// The drawing and the PNG file of each chart run on a pool of
// fn_i_GetWorkerThreadCount() - 1 threads, at most 3 (none for one: then
// at once) while the report goes on; mfn_x_TakeChartFailures waits for
// them, and draws those still queued on the calling thread meanwhile when
// that thread's fonts are set up. The size a page needs is fixed before
// the chart is handed over, so pages do not depend on the number of
// threads.
//
// Not thread-safe: used by the one thread of a report run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "charts/ChartGenerator.h"
#include "charts/ZinnetChart.h"
#include "foundation/TaskPool.h"

class CZinnetChartGenerator : public CChartGenerator {
public:
    // Chart rectangle of every chart; a bar chart gets the height its
    // labels need instead.
    static constexpr int32_t kChartWidth = 600;
    static constexpr int32_t kChartHeight = 300;

    CZinnetChartGenerator() = default;

    // Clears the chart (series, labels, texts, switches) and restores the
    // palette option's colours; decimals 0.
    void mfn_v_Reset() override;
    // 0 pie, 1 line, 2 column, 3 bar; title band off, 3-D from the
    // "3dchart" option. Pie: legend on, no category caption; line and
    // column: legend on; bar: legend off, long labels keep their end, no
    // category caption. Any other kind gives a bar chart and an error line.
    void mfn_v_SetType(int32_t kind) override;
    void mfn_v_SetShowLegend(bool show) override { m_xChart.m_iShowLegend = show ? 1 : 0; }
    // The caption under the category labels.
    void mfn_v_SetFlag2(bool show) override { m_xChart.m_iShowXCaption = show ? 1 : 0; }
    void mfn_v_SetXAxisTitle(const std::string& title) override { m_xChart.m_sXAxisTitle = title; }
    void mfn_v_SetYAxisTitle(const std::string& title) override { m_xChart.m_sYAxisTitle = title; }
    void mfn_v_SetUnitText(const std::string& unit) override { m_xChart.m_sUnitText = unit; }
    // A count above 0 replaces the column count; the labels are resized to
    // the column count in force (new ones empty), also for 0.
    void mfn_v_SetColumnCount(int32_t count) override;
    // An empty name or one already used adds nothing.
    void mfn_v_AddSeries(const std::string& name) override { m_xChart.AddSeries(name); }
    // Always true; a column outside the labels only logs an error line.
    bool mfn_b_SetColumnName(int32_t column, const std::string& name) override;
    // False for an unknown series name or a negative column.
    bool mfn_b_SetValue(const std::string& series, int32_t column, double value) override;
    // Non-zero: long bar labels keep their end behind "...".
    void mfn_v_SetInt12(int32_t mode) override { m_xChart.m_iBarFrontTruncate = mode; }
    // Hands a copy of the chart to the pool to draw and save, records the
    // file with the owner, stores the image size in the current option (600
    // x 300; a bar chart 600 x its computed height) and has the owner write
    // the chart piece. False after an error line: no owner or option, or
    // the piece failed. A failed image is one of mfn_x_TakeChartFailures.
    bool mfn_b_GenerateChart(const std::string& folder, CKFile& page) override;
    std::vector<std::string> mfn_x_TakeChartFailures() override;
    // Starts the chart threads, each setting up its fonts for the report's
    // chart font while the report's thread merges the period and writes its
    // first pages: a thread's first chart would otherwise wait for them.
    void mfn_v_StartCharts() override;

    // The component, for inspection; tests may set its text metrics.
    CZinnetChart& mfn_x_GetChart() { return m_xChart; }

private:
    // The "chartpalette" option into the chart.
    void mfn_v_ApplyPalette();

    // The chart threads and their batch.
    void mfn_v_MakePool();

    CZinnetChart m_xChart;
    // Made with the first chart or by mfn_v_StartCharts: declared in this
    // order so that the batch waits for its tasks before the pool stops.
    std::unique_ptr<CTaskPool> m_pPool;
    std::unique_ptr<CTaskBatch> m_pBatch;
};
