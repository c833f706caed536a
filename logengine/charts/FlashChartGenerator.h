// Copyright (c) Kurmo Rivex developers.
//
// CFlashChartGenerator: the chart generator of runs whose "charttype" is
// not 0. It draws nothing: each chart becomes an XML data file (the
// report folder, the option's base file name, ".xml") for an external
// Flash chart player that the template's "flashhtml" piece embeds. The
// file is UTF-8 with a byte order mark; texts and attribute values are
// XML-escaped and numbers are written in the "C" locale. Chart size:
// 600 x 400 pixels, a bar chart 600 x (columns * 20 + 80).
//
// Not thread-safe: used by the one thread of a report run.
#pragma once

#include <cstdint>
#include <string>

#include "charts/ChartGenerator.h"
#include "foundation/KContainers.h"

// text as XML text or attribute value: when text is not well-formed UTF-8,
// every byte of 0x80 or above becomes a blank; then "&", "<", ">", '"'
// and "'" are escaped and bytes below 32 dropped (the HTML escaper, which
// also keeps only the first 4096 bytes).
std::string fn_s_ToXmlText(const std::string& text);

// Label step of the category axis for count columns: 0 up to 5 columns,
// 1 for 6-9, 2 for 10-39, then doubling with each doubling of the count
// from 40 (4) up to 128 from 1280 columns on.
int32_t fn_i_GetFlashCategorySkip(int32_t count);

class CFlashChartGenerator : public CChartGenerator {
public:
    struct CSeriesItem {
        std::string m_sName;
        kvector<double> m_vValues;  // empty until the first value is set
    };

    static constexpr int32_t kChartWidth = 600;
    static constexpr int32_t kChartHeight = 400;

    CFlashChartGenerator() = default;

    void mfn_v_Reset() override;
    // Any kind is stored; an unknown one is written as a line chart.
    void mfn_v_SetType(int32_t kind) override { m_iKind = kind; }
    // Shown for pie charts always, for bar charts never.
    void mfn_v_SetShowLegend(bool show) override { m_bShowLegend = show; }
    // Stored only.
    void mfn_v_SetFlag2(bool show) override { m_bFlag2 = show; }
    // Stored only.
    void mfn_v_SetXAxisTitle(const std::string& title) override { m_sXAxisTitle = title; }
    // Stored only.
    void mfn_v_SetYAxisTitle(const std::string& title) override { m_sYAxisTitle = title; }
    // The caption and the suffix of the value guides.
    void mfn_v_SetUnitText(const std::string& unit) override { m_sUnitText = unit; }
    // Resizes the column names (kept below count); a negative count is 0.
    void mfn_v_SetColumnCount(int32_t count) override;
    // Duplicate names are allowed; values go to the first.
    void mfn_v_AddSeries(const std::string& name) override;
    // False for a column outside the column names.
    bool mfn_b_SetColumnName(int32_t column, const std::string& name) override;
    // False for a column outside 0 to count - 1 or an unknown series. The
    // series' values are filled with one 0.0 per column first (and grown
    // to the count when the count was raised since).
    bool mfn_b_SetValue(const std::string& series, int32_t column, double value) override;
    // Stored only.
    void mfn_v_SetInt12(int32_t mode) override { m_iInt12 = mode; }
    // The data file "failed in saving image file %s" when it cannot be
    // opened or written; then nothing is stored in the option and no
    // piece is written.
    bool mfn_b_GenerateChart(const std::string& folder, CKFile& page) override;

    // The XML of the described chart, and the chart height it gives.
    std::string mfn_s_BuildXml(int32_t& height) const;

    // The described chart; public for inspection.
    bool m_bShowLegend = true;
    bool m_bFlag2 = false;
    int32_t m_iKind = CHARTKIND_PIE;
    int32_t m_iColumnCount = 0;
    std::string m_sUnitText;
    std::string m_sXAxisTitle;
    std::string m_sYAxisTitle;
    std::string m_sTextFont = "Verdana";  // every font attribute of the file
    kvector<CSeriesItem> m_vSeries;
    kvector<std::string> m_vColumnNames;
    int32_t m_iInt12 = 0;
};
