// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the phrases of each search engine (one table, a caption
// row per engine). For the well-known engines a phrase links to the same
// search on that engine.
#include <strings.h>
#include <algorithm>
#include <cstdio>

#include "config/LogDataManager.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/NumberFormat.h"
#include "report/ReportGenerator.h"
#include "report/SortedView.h"
#include "report/TopGridCommon.h"
#include "statdb/WebReportData.h"

namespace {

// The search page of an engine: the phrase goes after the prefix.
// clang-format off
struct CQueryLink {
    // Compared as a whole name, so "Google" does not also match "Google Image Search".
    const char* engine;  // compared without case
    const char* prefix;
};
constexpr CQueryLink kQueryLinks[] = {
    {"Google",              "https://www.google.com/search?ie=UTF-8&q="},
    {"Bing",                "https://www.bing.com/search?q="},
    {"Yahoo",               "https://search.yahoo.com/search?ei=UTF-8&p="},
    {"Baidu",               "https://www.baidu.com/s?ie=utf-8&wd="},
    {"Google Image Search", "https://www.google.com/search?tbm=isch&q="},
    {"AOL",                 "https://search.aol.com/aol/search?q="},
};
// clang-format on

const char* fn_p_GetQueryPrefix(const std::string& engine) {
    // The result points to a string literal and stays valid; null tells the caller to show the
    // phrase without a link.
    for (const CQueryLink& link : kQueryLinks)
        if (strcasecmp(link.engine, engine.c_str()) == 0) return link.prefix;
    return nullptr;
}

// Every byte but the unreserved characters as %XX; the phrase's bytes are
// UTF-8 already.
std::string fn_s_EncodeQueryValue(const std::string& text) {
    std::string out;
    // Room for the worst case, in which each byte becomes three characters.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // Plain char may be signed. Without this cast a byte such as 0xC3 would be widened to a
        // negative int, and %02X would print FFFFFFC3, cut short by the buffer.
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
            b == '.' || b == '~') {
            out += c;
        } else {
            // Holds the percent sign, two digits and the closing zero: a space becomes %20, and
            // the two bytes of an accented e become %C3%A9.
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", b);
            out += hex;
        }
    }
    return out;
}

// clang-format off
constexpr STopGridColumn kPhraseColumns[] = {
    {"Phrase",                          TOPCOL_ITEM},
    {"Visits",                          TOPCOL_COUNT},
    {"Pageview",                        TOPCOL_COUNT},
    {"Pageview&nbsp; per Visit",        TOPCOL_RATIO},
    {"Bandwidth",                       TOPCOL_COUNT},
    {"Bandwidth&nbsp; &nbsp;per Visit", TOPCOL_RATIO},
    {"Stay Length per Visit",           TOPCOL_RATIO},
    {"Bounce Rate",                     TOPCOL_RATIO},
};
// clang-format on

std::string fn_s_EngineName(size_t index) {
    const CSearchEngineList& engines = fn_p_GetLogDataManager()->m_xOption.m_vSearchEngine;
    // The statistics and the configured engines are matched by position alone; an index past the
    // configured list gives an empty name.
    return index < engines.size() ? CCharsetUtil::mfn_s_AnsiToUTF8(engines[index].m_sName) : std::string();
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateSearchPhraseReport(CReportOption& option, CKFile& page) {
    // Without data or a grid the report counts as done and writes nothing.
    if (!m_pCurReportData || !m_pGridGenerator) return true;
    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumns(grid, kPhraseColumns);

    kvector<CSearchEngineStatData>& engines = m_pCurReportData->searchEngines;
    // Holds indexes into engines, not records, because the position is also needed to find the
    // name of the engine.
    kvector<int32_t> order;
    fn_v_GetSortedVectorItemArrayByHits(engines, order);
    // The item count limits twice: the number of engines here, and the number of phrases of each
    // engine below.
    const int32_t engineCount = fn_i_GetTopCount(order.size(), option.m_iItemCount);
    CStatEntryArray<CReferrerStatData> phrases;
    // Runs on over caption and phrase rows alike. If the first engine has 3 phrases, its caption
    // is row 0, the phrases are rows 1 to 3 and the next caption is row 4.
    int32_t row = 0;
    for (int32_t e = 0; e < engineCount; ++e) {
        const size_t index = static_cast<size_t>(order[static_cast<size_t>(e)]);
        const std::string name = fn_s_EngineName(index);
        grid.mfn_v_AddCaptionRow(fn_s_EscapeHtml(name));
        // Steps past the caption just added; without it the first phrase would be written over
        // that row.
        ++row;
        const char* prefix = fn_p_GetQueryPrefix(name);
        fn_v_GetSortedItemArrayBySortField(engines[index].phrases, option.m_eSortFieldType, phrases, option.m_iItemCount);
        const int32_t phraseCount = fn_i_GetTopCount(phrases.size(), option.m_iItemCount);
        for (int32_t p = 0; p < phraseCount; ++p, ++row) {
            const CStatEntry<CReferrerStatData>& entry = *phrases[static_cast<size_t>(p)];
            const std::string phrase(entry.key.mfn_s_View());
            const CReferrerStatData& record = entry.value;
            const int64_t visits = record.counters[SORTFIELD_VISITS];
            const int64_t views = record.counters[SORTFIELD_PAGEVIEWS];
            const int64_t bytes = record.counters[SORTFIELD_BANDWIDTH];
            // The number shown starts again at 1 for each engine, unlike row.
            grid.mfn_v_SetValue(row, 0, fn_s_GetNumberStr(static_cast<uint64_t>(p) + 1));
            // The query value is percent-encoded from the unescaped phrase; escaping it for HTML
            // first would change what is searched for.
            if (prefix)
                grid.mfn_v_SetTitledLinkValue(row, phrase, prefix + fn_s_EncodeQueryValue(phrase), "");
            else
                grid.mfn_v_SetValue(row, 1, fn_s_EscapeHtmlBreakable(phrase));
            grid.mfn_v_SetIntValue(row, 2, visits);
            grid.mfn_v_SetIntValue(row, 3, views);
            grid.mfn_v_SetValue(row, 4, fn_s_GetPerVisit(views, visits));
            grid.mfn_v_SetSizeValue(row, 5, bytes);
            // Whole bytes, rounded down: 1000 bytes in 3 visits show 333. The test keeps a phrase
            // without visits from dividing by zero.
            grid.mfn_v_SetSizeValue(row, 6, visits > 0 ? bytes / visits : 0);
            grid.mfn_v_SetValue(row, 7, fn_s_GetStayPerVisit(record.stayLength, visits));
            grid.mfn_v_SetPercentValue(row, 8, fn_d_GetBounceRate(record.singlePageVisits, record.multiPageVisits));
        }
    }
    // All cells are set by now. The output goes to the page strictly in the order opening, title
    // row, data rows, end.
    mfn_b_BeginGrid(option, page);
    grid.mfn_b_GenerateTitleRow(page);
    grid.mfn_b_GenerateDataGrid(page);
    mfn_b_EndGrid(option, page);
    return true;
}
