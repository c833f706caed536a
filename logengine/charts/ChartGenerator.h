// Copyright (c) Kurmo Rivex developers.
//
// CChartGenerator: the interface through which every report writer draws a
// chart, whatever file the run produces (PNG images or Flash chart data).
// A writer describes one chart at a time (kind, texts, columns, named
// series and their values) and then asks the generator to write the chart
// file and the chart's HTML piece. CChartOwner is what a generator needs of
// the report generator that owns it: the list of written report files and
// the template's chart piece.
//
// Calling order for one chart: mfn_v_Reset; set m_pCurReportOption; then,
// in any order that keeps these rules, the kind, titles, flags, column
// count, column names, series and values (legend and flags after the kind,
// the column count before names and values, a series before its values);
// last mfn_b_GenerateChart.
//
// Not thread-safe: one generator serves one report run on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CKFile;
class CReportOption;

// Chart kinds of mfn_v_SetType.
// clang-format off
enum EChartKind : int32_t {
    CHARTKIND_PIE    = 0,  // drawn three-dimensional
    CHARTKIND_LINE   = 1,
    CHARTKIND_COLUMN = 2,
    CHARTKIND_BAR    = 3,  // horizontal bars
};
// clang-format on

// The report generator as its chart generator sees it.
class CChartOwner {
public:
    virtual ~CChartOwner() = default;
    // Records a file written for the report's current day index, so that
    // the senders send it and the clean-up removes it.
    virtual void mfn_v_AddReportFile(const std::string& path) = 0;
    // Writes the template's chart piece for option into page (option's
    // chart width and height are set). False when no piece was written.
    virtual bool mfn_b_NewChart(CReportOption& option, CKFile& page) = 0;
};

class CChartGenerator {
public:
    CChartGenerator() = default;
    virtual ~CChartGenerator() = default;
    CChartGenerator(const CChartGenerator&) = delete;
    CChartGenerator& operator=(const CChartGenerator&) = delete;

    // Starts an empty chart: no series or columns, empty texts, the legend
    // on, label mode 0, decimals 0. Font, owner and m_pCurReportOption stay.
    // Implementations call this base version.
    virtual void mfn_v_Reset() { m_iDecimals = 0; }
    // An EChartKind. An implementation may change the legend and flags here,
    // so callers set those after the kind.
    virtual void mfn_v_SetType(int32_t kind) = 0;
    virtual void mfn_v_SetShowLegend(bool show) = 0;
    // The category-axis caption line (PNG charts only).
    virtual void mfn_v_SetFlag2(bool show) = 0;
    virtual void mfn_v_SetXAxisTitle(const std::string& title) = 0;
    virtual void mfn_v_SetYAxisTitle(const std::string& title) = 0;
    // Unit of the values, such as "KB" or "MB".
    virtual void mfn_v_SetUnitText(const std::string& unit) = 0;
    // Number of categories; set before any name or value.
    virtual void mfn_v_SetColumnCount(int32_t count) = 0;
    // Appends an empty series; values address it by its name.
    virtual void mfn_v_AddSeries(const std::string& name) = 0;
    // Label of a column. False when the implementation refuses the column.
    virtual bool mfn_b_SetColumnName(int32_t column, const std::string& name) = 0;
    // Value of the first series of that name at column. False, changing
    // nothing, when no series has the name (or the column is refused).
    // REQUIRES: column >= 0.
    virtual bool mfn_b_SetValue(const std::string& series, int32_t column, double value) = 0;
    // Long-label mode: 0 keeps a label's start, any other value its end.
    virtual void mfn_v_SetInt12(int32_t mode) = 0;
    // Writes the chart file (folder, ending with "/", plus the current
    // option's chart file name), reports it to the owner, stores the chart
    // size in the current option and has the owner write the chart piece
    // into page. False, after an error line, when the file cannot be
    // written, there is no owner or current option, or the piece fails.
    virtual bool mfn_b_GenerateChart(const std::string& folder, CKFile& page) = 0;
    // Waits for the charts whose images are still being written and gives
    // the failures (each naming its file) in the order the charts were
    // generated; empty when every image was written. A generator that
    // writes each image at once has none.
    virtual std::vector<std::string> mfn_x_TakeChartFailures() { return {}; }
    // A report is about to be written: a generator that draws on threads of
    // its own may start them now. Nothing by default.
    virtual void mfn_v_StartCharts() {}

    void mfn_v_SetOwner(CChartOwner* owner) { m_pOwner = owner; }
    // Starts an empty chart (mfn_v_Reset) for option, which becomes the
    // current option the chart is written for.
    void mfn_v_Begin(CReportOption& option) {
        mfn_v_Reset();
        m_pCurReportOption = &option;
    }

    int32_t m_iFontSize = 8;                // point size; set from the template
    int32_t m_iDecimals = 0;                // decimals of value guides
    std::string m_sFontName = "MS Sans Serif";
    CChartOwner* m_pOwner = nullptr;                // not owned
    CReportOption* m_pCurReportOption = nullptr;    // not owned; set by each writer
};
