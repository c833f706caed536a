// Copyright (c) Kurmo Rivex developers.
//
// Fixture for the top-N table writers: report nodes, record and period
// setters, the grid's cells by row, and the global options restored after
// each test.
#pragma once

#include <string>
#include <vector>

#include "ReportWriterFixture.h"
#include "foundation/NumberFormat.h"
#include "statdb/ReferrerStatData.h"

class CTopGridFixture : public CReportWriterFixture {
protected:
    void SetUp() override {
        CReportWriterFixture::SetUp();
        m_savedOption = fn_p_GetLogDataManager()->m_xOption;
    }
    void TearDown() override {
        CLogDataManager& root = *fn_p_GetLogDataManager();
        root.m_xOption = m_savedOption;
        root.m_mapCountryName.clear();
    }

    static CReportOption fn_x_Node(int32_t id, ERptSortFieldType field = SORTFIELD_HITS, int32_t items = 10) {
        CReportOption node;
        node.m_eID = static_cast<EReportID>(id);
        node.m_eType = RPTTYPE_TABLE;
        node.m_iItemCount = items;
        node.m_eSortFieldType = field;
        return node;
    }
    // hits, visits, bandwidth, page views
    static void fn_v_Set(CWebBaseStatData& record, int64_t h, int64_t v, int64_t b, int64_t p) {
        record.counters[SORTFIELD_HITS] = h;
        record.counters[SORTFIELD_VISITS] = v;
        record.counters[SORTFIELD_BANDWIDTH] = b;
        record.counters[SORTFIELD_PAGEVIEWS] = p;
    }
    // bounce visits, other visits, stay seconds
    static void fn_v_SetVisits(CReferrerStatData& record, uint32_t bounces, uint32_t others, int64_t stay) {
        record.singlePageVisits = bounces;
        record.multiPageVisits = others;
        record.stayLength = stay;
    }
    // The period's hits, visits, page views and bandwidth (all bytes sent).
    void mfn_v_SetPeriod(int64_t h, int64_t v, int64_t p, int64_t b) {
        int64_t* c = m_data.totals.counters;
        c[DAYSTAT_HITS] = h;
        c[DAYSTAT_VISITS] = v;
        c[DAYSTAT_PAGEHITS] = p;
        c[DAYSTAT_BYTESSENT] = b;
        c[DAYSTAT_BYTESRECEIVED] = 0;
    }
    // A totals group: hits, visits, page views, bandwidth at first + 0..3.
    void mfn_v_SetGroup(int32_t first, int64_t h, int64_t v, int64_t p, int64_t b) {
        int64_t* c = m_data.totals.counters;
        c[first] = h;
        c[first + 1] = v;
        c[first + 2] = p;
        c[first + 3] = b;
    }
    // Runs write; returns the page text.
    template <class F>
    std::string mfn_s_Run(F&& write) {
        return mfn_s_Write([&](CReportGenerator& generator, CKFile& page) { return write(page, &generator); });
    }

    const CGridGenerator& mfn_x_Grid() { return *m_generator.mfn_p_GetGridGenerator(); }
    size_t mfn_i_RowCount() { return mfn_x_Grid().mfn_x_GetRows().size(); }
    std::vector<std::string> mfn_v_Row(size_t row) {
        const CGridRow& cells = mfn_x_Grid().mfn_x_GetRows().at(row);
        return std::vector<std::string>(cells.begin(), cells.end());
    }
    std::vector<std::string> mfn_v_Headings() {
        std::vector<std::string> headings;
        for (const CGridCol& column : mfn_x_Grid().mfn_x_GetColumns()) headings.push_back(column.m_sHeading);
        return headings;
    }
    static std::string fn_s_Size(int64_t bytes) { return fn_s_FormatBandwidth(static_cast<uint64_t>(bytes)); }

    CEventLogCapture m_log;
    CWebLogOption m_savedOption;
};
