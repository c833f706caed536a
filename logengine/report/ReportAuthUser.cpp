// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the top authenticated users, and the searched files
// with the phrases that led to them.
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/NumberFormat.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/WebReportData.h"

namespace {

// clang-format off
constexpr STopGridColumn kUserColumns[] = {
    {"User Name", TOPCOL_ITEM}, {"Hits", TOPCOL_COUNT}, {"Visits", TOPCOL_COUNT}, {"Bandwidth", TOPCOL_COUNT},
    {"Stay Length", TOPCOL_COUNT},
};
constexpr STopGridColumn kPhraseColumns[] = {{"Phrase", TOPCOL_ITEM}, {"Searched", TOPCOL_COUNT}};
// clang-format on

void fn_v_SetUserCells(CGridGenerator& grid, int32_t row, const STopGridCounts& counts) {
    // Column 0 is the row number and column 1 the name, so the counts start at 2 and follow the
    // order of kUserColumns. The listed users, the subtotal and the total all go through here,
    // which keeps their formats alike.
    grid.mfn_v_SetIntValue(row, 2, counts.hits);
    grid.mfn_v_SetIntValue(row, 3, counts.visits);
    grid.mfn_v_SetSizeValue(row, 4, counts.bandwidth);
    grid.mfn_v_SetValue(row, 5, fn_s_FormatDuration(counts.stayLength));
}

// The caption of a searched file: its title (when there is one) above the
// link to it. The target becomes a link only when it is one a page may
// carry.
std::string fn_s_GetFileCaption(const std::string& key, const std::string& target, const std::string& title) {
    // The visible text is escaped at once, so it is ready for the cell whether or not a link is
    // put around it.
    std::string link = fn_s_EscapeHtmlBreakable(key);
    if (fn_b_IsLinkableUrl(target)) {
        // The angle brackets are replaced while they are still plain characters, and the result is
        // then escaped to fit inside the quoted attribute. The old link text is read into the new
        // string before link is assigned.
        link = fn_s_Format("<a target=_blank href=\"%s\">%s</a>",
                           fn_s_EscapeHtml(fn_s_ReplaceAngleBrackets(target)).c_str(), link.c_str());
    }
    // Without a title the caption is a single line, with no line break above the link.
    if (title.empty()) return link;
    return fn_s_EscapeHtml(title) + "&nbsp;<br />\n&nbsp;" + link;
}

}  // namespace

std::string CReportGenerator::mfn_s_GetHomePage() const { return m_rProject.mfn_s_GetHomePage(); }

bool CReportGenerator::mfn_b_GenerateAuthUserReport(CReportOption& option, CKFile& page) {
    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumns(grid, kUserColumns);
    // The items arrive already picked for this option, so the loop below numbers them in the order
    // given.
    const kvector<STopGridItem> users = fn_x_GetTopGridItems(m_pCurReportData->users, option);
    const int32_t count = static_cast<int32_t>(users.size());
    // The headings were already added to the grid, but the grid is written to the page only by
    // mfn_b_GenerateGrid, which this return skips.
    if (count <= 0) {
        KLOG_ERROR("zero items");
        return true;
    }
    grid.mfn_v_InitRows(count, 2);
    STopGridCounts subtotal;
    for (int32_t i = 0; i < count; ++i) {
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        grid.mfn_v_SetValue(i, 1, fn_s_EscapeHtmlBreakable(users[i].key));
        fn_v_SetUserCells(grid, i, users[i].counts);
        // The subtotal covers just the listed users. The Total row further down is read from the
        // period's data instead, so it does not depend on how many users are listed.
        subtotal += users[i].counts;
    }
    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    fn_v_SetUserCells(grid, count, subtotal);
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    fn_v_SetUserCells(grid, count + 1, fn_x_GetGroupCounts(*m_pCurReportData, DAYSTAT_USERS, true));
    grid.mfn_b_GenerateGrid(page);
    return true;
}

bool CReportGenerator::mfn_b_GeneratePhraseReport(CReportOption& option, CKFile& page) {
    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumns(grid, kPhraseColumns);

    CStatEntryArray<CWebFileStatData> files;
    // The files are ranked by how often they were searched. Each becomes a caption row, followed
    // by its own phrases.
    mfn_v_GetRankedURLs(kAnyFileType, SORTFIELD_SEARCHED, option.m_iItemCount, files);
    const int32_t fileCount = fn_i_GetTopCount(files.size(), option.m_iItemCount);
    const std::string homePage = mfn_s_GetHomePage();
    // Counts caption rows and phrase rows together. A first file with 3 phrases takes rows 0 to 3,
    // so the caption of the next file is row 4.
    int32_t row = 0;
    for (int32_t f = 0; f < fileCount; ++f) {
        CWebFileStatData& file = files[static_cast<size_t>(f)]->value;
        const std::string key(files[static_cast<size_t>(f)]->key.mfn_s_View());
        // The full address is needed twice, to look up the page title and as the link target,
        // while the caption shows only the key.
        const std::string target = homePage + key;
        std::string title;
        // The checks run from left to right, so the picker is called only when it exists, titles
        // are enabled and the file type is 0. A failed lookup clears whatever was left in title,
        // and the caption then falls back to the link alone.
        if (file.fileType == 0 && m_rProfile.m_bGetPageTitle && g_pPageTitlePicker &&
            !g_pPageTitlePicker->mfn_b_GetTitle(target, title))
            title.clear();
        grid.mfn_v_AddCaptionRow(fn_s_GetFileCaption(key, target, title));
        // Steps past the caption so that the first phrase does not overwrite it.
        ++row;

        CStatEntryArray<CWebBaseStatData> phrases;
        // The option's item count is used for the phrases of each file as well as for the files
        // themselves.
        fn_v_GetSortedItemArrayByHits(file.phrases, phrases, {}, option.m_iItemCount);
        const int32_t phraseCount = fn_i_GetTopCount(phrases.size(), option.m_iItemCount);
        for (int32_t k = 0; k < phraseCount; ++k, ++row) {
            const CStatEntry<CWebBaseStatData>& phrase = *phrases[static_cast<size_t>(k)];
            // Numbering restarts at 1 under each file, so the number shown differs from the grid
            // row.
            grid.mfn_v_SetIntValue(row, 0, k + 1);
            grid.mfn_v_SetValue(row, 1, fn_s_EscapeHtmlBreakable(std::string(phrase.key.mfn_s_View())));
            grid.mfn_v_SetIntValue(row, 2, phrase.value.mfn_i64_Hits());
        }
    }
    // The page is written in pieces here: the opening, the title row, the data rows and the
    // closing. Their order is the order of the output, and the rows must all be in the grid before
    // the data part is written.
    mfn_b_BeginGrid(option, page);
    grid.mfn_b_GenerateTitleRow(page);
    grid.mfn_b_GenerateDataGrid(page);
    mfn_b_EndGrid(option, page);
    return true;
}
