// Copyright (c) Kurmo Rivex developers.
#include "report/GridGenerator.h"

#include <cmath>
#include <cstdio>

#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"

namespace {

constexpr size_t kFirstReserve = 10000;

}  // namespace

bool fn_b_IsLinkableUrl(const std::string& url) {
    // Only absolute web addresses: a report is often opened from disk, where
    // "/page.html" would be file:///page.html. Browsers drop tabs and line
    // breaks anywhere in a URL, so "java\tscript:" is judged without them.
    std::string bare;
    bare.reserve(url.size());
    for (char c : url) {
        if (c != '\t' && c != '\r' && c != '\n') bare += c;
    }
    // The colon must come before any "/", "?" or "#" to end a scheme: in "/page.html?x=a:b" the
    // "/" is found first, so the address is refused.
    const size_t end = bare.find_first_of(":/?#");
    if (end == std::string::npos || bare[end] != ':') return false;
    std::string scheme = bare.substr(0, end);
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return (scheme == "http" || scheme == "https") && bare.compare(end, 3, "://") == 0 && bare.size() > end + 3;
}

// Starts a new table: columns are added next, then rows, then the grid is generated. Only the
// address of option is kept, so it must live until mfn_b_GenerateGrid has run. The row classes and
// the owner are left as they were.
void CGridGenerator::mfn_v_Reset(CReportOption& option) {
    m_vColumns.clear();
    m_vRows.clear();
    m_iDataRows = 0;
    m_iSummaryRows = 0;
    m_pCurReportOption = &option;
}

// Columns must be complete before the first row is made, because a row gets its number of cells
// when it is created and is not widened later. A heading is a key looked up in the "Field" section
// of the language texts.
void CGridGenerator::mfn_v_AddColumn(const std::string& heading, const std::string& width,
                                     const std::string& align, bool cellNoWrap, bool headNoWrap) {
    CGridCol column;
    if (!heading.empty()) column.m_sHeading = fn_p_GetLanguageManager()->mfn_s_GetString("Field", heading.c_str());
    column.m_bCellNoWrap = cellNoWrap;
    column.m_bHeadNoWrap = headNoWrap;
    // Without a width the second column (one column present so far) gets "100%" and the others
    // "0%", so it takes the room left over. It is also the column that the link and title setters
    // fill.
    if (!width.empty())
        column.m_sWidth = width;
    else
        column.m_sWidth = m_vColumns.size() == 1 ? "100%" : "0%";
    // A given alignment wins. Otherwise a first column without a heading is centred and may wrap
    // even if cellNoWrap was passed, and the other columns go to the right.
    if (!align.empty()) {
        column.m_sAlign = align;
    } else if (m_vColumns.empty() && heading.empty()) {
        column.m_sAlign = "center";  // the row-number column
        column.m_bCellNoWrap = false;
    } else {
        column.m_sAlign = "right";
    }
    m_vColumns.push_back(std::move(column));
}

// Replaces all rows, data rows first and summary rows after them: 3 and 1 give data rows 0 to 2
// and summary row 3. Negative counts become 0, as the cast to size_t would turn them into huge
// ones.
void CGridGenerator::mfn_v_InitRows(int32_t dataRows, int32_t summaryRows) {
    m_iDataRows = dataRows < 0 ? 0 : dataRows;
    m_iSummaryRows = summaryRows < 0 ? 0 : summaryRows;
    const size_t total = static_cast<size_t>(m_iDataRows) + static_cast<size_t>(m_iSummaryRows);
    m_vRows.assign(total, CGridRow(m_vColumns.size(), GRIDROW_DATA));
    for (size_t i = static_cast<size_t>(m_iDataRows); i < total; ++i) m_vRows[i].m_eType = GRIDROW_SUMMARY;
}

// The text goes into cell 0, so a table without columns can't take a caption.
void CGridGenerator::mfn_v_AddCaptionRow(std::string text) {
    if (m_vColumns.empty()) {
        KLOG_ERROR("");
        return;
    }
    m_vRows.emplace_back(m_vColumns.size(), GRIDROW_CAPTION);
    m_vRows.back()[0] = std::move(text);
}

void CGridGenerator::mfn_v_AddRow(EGridRowType type) { m_vRows.emplace_back(m_vColumns.size(), type); }

// Changes only how the row is drawn; its cells stay. A row turned into GRIDROW_CAPTION shows just
// cell 0.
bool CGridGenerator::mfn_b_SetRowType(int32_t row, EGridRowType type) {
    if (row < 0 || static_cast<size_t>(row) >= m_vRows.size()) {
        KLOG_ERROR("");
        return false;
    }
    m_vRows[static_cast<size_t>(row)].m_eType = type;
    return true;
}

// A cell holds finished HTML: it is written to the page unchanged, which is why the link and title
// setters escape their texts first.
void CGridGenerator::mfn_v_SetValue(int32_t row, int32_t column, const std::string& value) {
    if (row < 0 || static_cast<size_t>(row) > m_vRows.size()) {
        KLOG_ERROR("");
        return;
    }
    // The row just past the end is appended as a data row, so a table can be filled in order
    // without mfn_v_InitRows. With 4 rows, row 4 is appended and row 5 is an error, which leaves
    // no gaps.
    if (static_cast<size_t>(row) == m_vRows.size()) {
        if (m_vRows.empty()) m_vRows.reserve(kFirstReserve);
        m_vRows.emplace_back(m_vColumns.size(), GRIDROW_DATA);
    }
    CGridRow& cells = m_vRows[static_cast<size_t>(row)];
    if (column < 0 || static_cast<size_t>(column) >= cells.size()) {
        KLOG_ERROR("");
        return;
    }
    cells[static_cast<size_t>(column)] = value;
}

// Negative values are shown as 0, since the conversion to uint64_t would turn -1 into
// 18446744073709551615.
void CGridGenerator::mfn_v_SetIntValue(int32_t row, int32_t column, int64_t value) {
    mfn_v_SetValue(row, column, fn_s_GetNumberStr(value < 0 ? 0 : static_cast<uint64_t>(value)));
}

void CGridGenerator::mfn_v_SetSizeValue(int32_t row, int32_t column, int64_t bytes) {
    mfn_v_SetValue(row, column, fn_s_FormatBandwidth(bytes < 0 ? 0 : static_cast<uint64_t>(bytes)));
}

// A share of an empty total, such as 0.0 / 0.0, is NaN; it and the infinities are shown as 0.
void CGridGenerator::mfn_v_SetPercentValue(int32_t row, int32_t column, double fraction) {
    mfn_v_SetValue(row, column, fn_s_FormatPercent(std::isfinite(fraction) ? fraction : 0.0));
}

// An address that is not linkable gives the escaped text alone, so the cell keeps its content and
// only loses the link.
std::string CGridGenerator::mfn_s_LinkText(const std::string& text, const std::string& url) {
    std::string shown = fn_s_EscapeHtmlBreakable(text);
    if (!fn_b_IsLinkableUrl(url)) return shown;
    // The attribute escape after the bracket replacement adds "&" and the
    // quotes; the brackets are blanks already.
    const std::string href = fn_s_EscapeHtml(fn_s_ReplaceAngleBrackets(url));
    return fn_s_Format("<a target=_blank href=\"%s\">%s</a>", href.c_str(), shown.c_str());
}

// Writes to column 1, so the table needs two columns or more; with fewer the value is dropped with
// an error line.
void CGridGenerator::mfn_v_SetLinkValue(int32_t row, const std::string& text, const std::string& url) {
    mfn_v_SetValue(row, 1, mfn_s_LinkText(text, url));
}

// Puts the escaped title on the first line and the link, or the plain text when url is not
// linkable, on the second.
void CGridGenerator::mfn_v_SetTitledLinkValue(int32_t row, const std::string& text, const std::string& url,
                                              const std::string& title) {
    mfn_v_SetValue(row, 1,
                   fn_s_Format("%s&nbsp;<br />\n&nbsp;%s", fn_s_EscapeHtml(title).c_str(),
                               mfn_s_LinkText(text, url).c_str()));
}

void CGridGenerator::mfn_v_SetTitledValue(int32_t row, const std::string& text, const std::string& title) {
    mfn_v_SetValue(row, 1,
                   fn_s_Format("%s&nbsp;<br />\n&nbsp;%s&nbsp;", fn_s_EscapeHtml(title).c_str(),
                               fn_s_EscapeHtmlBreakable(text).c_str()));
}

// The owner writes what stands before and after the rows. Its two calls hang on the same flag, so
// they are made as a pair or not at all; without them the title and data rows are still written.
bool CGridGenerator::mfn_b_GenerateGrid(CKFile& page) {
    const bool pieces = m_pOwner && m_pCurReportOption;
    if (!pieces) KLOG_ERROR("no owner or report option");
    // The results are not looked at: a failed piece or row set has logged
    // its line, and the table is still closed.
    if (pieces) m_pOwner->mfn_b_BeginGrid(*m_pCurReportOption, page);
    mfn_b_GenerateTitleRow(page);
    mfn_b_GenerateDataGrid(page);
    if (pieces) m_pOwner->mfn_b_EndGrid(*m_pCurReportOption, page);
    return true;
}

bool CGridGenerator::mfn_b_GenerateTitleRow(CKFile& page) {
    FILE* out = page.m_pStream;
    if (!out) {
        KLOG_ERROR("page not open");
        return false;
    }
    std::fprintf(out, "<tr class=\"%s\">\n", m_sTitleRowClass.c_str());
    for (const CGridCol& column : m_vColumns) {
        std::fprintf(out, "<td width=\"%s\"%s><p align=\"center\">&nbsp;%s&nbsp;</p></td>\n", column.m_sWidth.c_str(),
                     column.m_bHeadNoWrap ? " nowrap" : "", column.m_sHeading.c_str());
    }
    std::fputs("</tr>\n", out);
    return true;
}

// Writes the rows in stored order; the summary count serves only as a check that the rows it
// promises exist.
bool CGridGenerator::mfn_b_GenerateDataGrid(CKFile& page) {
    FILE* out = page.m_pStream;
    if (!out || m_vRows.size() < static_cast<size_t>(m_iSummaryRows)) {
        KLOG_ERROR("");
        return false;
    }
    // Counts rows since the last caption, separator or summary row, so that each block starts with
    // the even class.
    size_t position = 0;
    for (const CGridRow& row : m_vRows) {
        if (row.m_eType == GRIDROW_CAPTION) {
            std::fprintf(out, "<tr class=\"%s\">\n<td colspan=\"%d\"><p align=\"center\">&nbsp;%s&nbsp;</p></td>\n</tr>\n",
                         m_sSolidRowClass.c_str(), static_cast<int>(m_vColumns.size()),
                         row.empty() ? "" : row[0].c_str());
            position = 0;
            continue;
        }
        // The stripe is chosen first and then replaced for special types. Data, data, separator,
        // data gives even, odd, odd, even. A weekend row takes its own class but still counts, so
        // the data rows around it both get the same stripe.
        const std::string* rowClass = position % 2 == 0 ? &m_sEvenRowClass : &m_sOddRowClass;
        if (row.m_eType == GRIDROW_SEPARATOR) rowClass = &m_sOddRowClass;
        if (row.m_eType == GRIDROW_SUMMARY) rowClass = &m_sSummaryRowClass;
        if (row.m_eType == GRIDROW_WEEKEND) rowClass = &m_sWeekendRowClass;
        // The row is put together and written at once: formatting every
        // cell through fprintf cost more than the rest of the page. Texts
        // end at a NUL, as "%s" ends them.
        std::string& line = m_sRowText;
        // The buffer is a member, so its memory is used again from row to row; assign drops the
        // previous row's text.
        line.assign("<tr class=\"").append(rowClass->c_str()).append("\">\n");
        // Both limits matter: a row made before a later mfn_v_AddColumn has fewer cells than there
        // are columns and is written short.
        for (size_t j = 0; j < row.size() && j < m_vColumns.size(); ++j) {
            const CGridCol& column = m_vColumns[j];
            line.append(column.m_bCellNoWrap ? "<td nowrap><p align=\"" : "<td><p align=\"")
                .append(column.m_sAlign.c_str())
                .append("\">&nbsp;")
                .append(row[j].c_str())
                .append("&nbsp;</p></td>\n");
        }
        line.append("</tr>\n");
        std::fwrite(line.data(), 1, line.size(), out);
        const bool restarts = row.m_eType == GRIDROW_SEPARATOR || row.m_eType == GRIDROW_SUMMARY;
        position = restarts ? 0 : position + 1;
    }
    return true;
}

// The names stay through mfn_v_Reset, so one call serves several tables; call it before the grid
// is generated.
void CGridGenerator::mfn_v_SetRowClasses(const std::string& titleRow, const std::string& oddRow,
                                         const std::string& evenRow, const std::string& summaryRow,
                                         const std::string& solidRow, const std::string& weekendRow) {
    m_sTitleRowClass = titleRow;
    m_sOddRowClass = oddRow;
    m_sEvenRowClass = evenRow;
    m_sSummaryRowClass = summaryRow;
    m_sSolidRowClass = solidRow;
    m_sWeekendRowClass = weekendRow;
}
