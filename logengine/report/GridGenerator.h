// Copyright (c) Kurmo Rivex developers.
//
// CGridGenerator: the HTML table writer of a report run. A report body
// builds one table at a time in memory (reset, columns, cells row by row)
// and has the grid write it into the page; the grid writes the heading row
// and the rows, and lets its owner (CGridOwner, the report generator) write
// the template pieces that open and close a table. One grid serves every
// table of a run.
//
// Escaping: cell texts and headings are written as they stand; the code
// that builds a cell makes text from logs safe. Only the link and titled
// setters escape (their text, title and URL), and they link a URL only
// when fn_b_IsLinkableUrl holds.
//
// Not thread-safe: used by the one thread of a report run.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"

class CKFile;
class CReportOption;

// How a row is written. Any other value is written as a data row.
// clang-format off
enum EGridRowType : int32_t {
    GRIDROW_DATA      = 0,  // evenrow / oddrow in turn
    GRIDROW_CAPTION   = 1,  // one cell across all columns, solidrow; restarts the turn
    GRIDROW_SEPARATOR = 2,  // oddrow; restarts the turn
    GRIDROW_SUMMARY   = 3,  // summaryrow; restarts the turn
    GRIDROW_WEEKEND   = 4,  // weekendrow; takes a place in the turn
};
// clang-format on

// The report generator as its grid sees it: the template pieces around a
// table. Each writes its piece for option into page; false when it failed
// (the grid writes its rows all the same).
class CGridOwner {
public:
    virtual ~CGridOwner() = default;
    virtual bool mfn_b_BeginGrid(CReportOption& option, CKFile& page) = 0;
    virtual bool mfn_b_EndGrid(CReportOption& option, CKFile& page) = 0;
};

// True when url may become the href of a link: an absolute "http://" or
// "https://" address (scheme in any case). A path on the site ("/page.html")
// is false, since a report opened from disk would resolve it against the
// file system; so are "javascript:", "data:" and " javascript:".
bool fn_b_IsLinkableUrl(const std::string& url);

class CGridCol {
public:
    virtual ~CGridCol() = default;

    std::string m_sHeading;  // translated
    std::string m_sWidth;    // width attribute of the heading cell
    std::string m_sAlign;    // align attribute of the data cells
    bool m_bCellNoWrap = false;
    bool m_bHeadNoWrap = false;
};

// The cells of a row (one HTML text per column) and its type.
class CGridRow : public kvector<std::string> {
public:
    CGridRow() = default;
    CGridRow(size_t cells, EGridRowType type) : kvector<std::string>(cells), m_eType(type) {}
    virtual ~CGridRow() = default;
    CGridRow(const CGridRow&) = default;
    CGridRow& operator=(const CGridRow&) = default;
    CGridRow(CGridRow&&) = default;
    CGridRow& operator=(CGridRow&&) = default;

    EGridRowType m_eType = GRIDROW_DATA;
};

class CGridGenerator {
public:
    explicit CGridGenerator(CGridOwner* owner = nullptr) : m_pOwner(owner) {}
    virtual ~CGridGenerator() = default;
    CGridGenerator(const CGridGenerator&) = delete;
    CGridGenerator& operator=(const CGridGenerator&) = delete;

    // Starts a table: no columns, no rows, both counts 0, option current.
    // REQUIRES: option outlives the table.
    void mfn_v_Reset(CReportOption& option);

    // Appends a column. A non-empty heading is translated (language section
    // "Field"). An empty width gives "100%" to the second column, "0%" to
    // any other. An empty align gives "right", except for a first column
    // without heading: "center", with cells that may wrap whatever
    // cellNoWrap says.
    void mfn_v_AddColumn(const std::string& heading, const std::string& width, const std::string& align,
                         bool cellNoWrap, bool headNoWrap);

    // Exactly dataRows data rows followed by summaryRows summary rows, each
    // with one empty cell per column. Negative counts count as 0.
    void mfn_v_InitRows(int32_t dataRows, int32_t summaryRows);
    // Appends a caption row holding text in its first cell; without any
    // column nothing is added (error line).
    void mfn_v_AddCaptionRow(std::string text);
    // Appends a row of type with one empty cell per column.
    void mfn_v_AddRow(EGridRowType type);
    // False (error line, nothing changed) for a row outside the table.
    bool mfn_b_SetRowType(int32_t row, EGridRowType type);

    // Sets a cell. A row equal to the row count appends a data row first
    // (on an empty table after reserving room for 10000 rows). A column
    // outside the row's cells, or a row below 0 or above the count, logs an
    // error line and stores nothing (an appended row stays).
    void mfn_v_SetValue(int32_t row, int32_t column, const std::string& value);
    // The count with the locale's digit grouping; below 0 as 0.
    void mfn_v_SetIntValue(int32_t row, int32_t column, int64_t value);
    // The byte count with its unit; below 0 as 0.
    void mfn_v_SetSizeValue(int32_t row, int32_t column, int64_t bytes);
    // The fraction as a percentage with two decimals; not finite as 0.
    void mfn_v_SetPercentValue(int32_t row, int32_t column, double fraction);

    // Column 1 becomes <a target=_blank href="url">text</a>: url with "<"
    // and ">" as blanks and then attribute-escaped, text escaped for a
    // breakable cell. An url that is not linkable gives the text alone.
    void mfn_v_SetLinkValue(int32_t row, const std::string& text, const std::string& url);
    // Column 1 becomes the escaped title, "&nbsp;<br />\n&nbsp;" and the
    // link of mfn_v_SetLinkValue (the text alone for an url that is not
    // linkable).
    void mfn_v_SetTitledLinkValue(int32_t row, const std::string& text, const std::string& url,
                                  const std::string& title);
    // Column 1 becomes the escaped title, "&nbsp;<br />\n&nbsp;", the
    // breakable text and "&nbsp;".
    void mfn_v_SetTitledValue(int32_t row, const std::string& text, const std::string& title);

    // Owner's opening piece, heading row, rows, owner's closing piece (the
    // pieces only with an owner and a current option). Always true.
    bool mfn_b_GenerateGrid(CKFile& page);
    // The heading row. False (error line) only when page is not open.
    bool mfn_b_GenerateTitleRow(CKFile& page);
    // The rows. False (error line, nothing written) when the table holds
    // fewer rows than the summary-row count or page is not open.
    bool mfn_b_GenerateDataGrid(CKFile& page);

    void mfn_v_SetOwner(CGridOwner* owner) { m_pOwner = owner; }
    // The template's row classes, in this order.
    void mfn_v_SetRowClasses(const std::string& titleRow, const std::string& oddRow, const std::string& evenRow,
                             const std::string& summaryRow, const std::string& solidRow,
                             const std::string& weekendRow);

    const kvector<CGridCol>& mfn_x_GetColumns() const { return m_vColumns; }
    const kvector<CGridRow>& mfn_x_GetRows() const { return m_vRows; }

    // <a target=_blank href="url">text</a> with url attribute-escaped and
    // text escaped breakable; the escaped text alone when url is not
    // linkable (fn_b_IsLinkableUrl). Column 1's text of the link setters.
    static std::string mfn_s_LinkText(const std::string& text, const std::string& url);

private:

    CGridOwner* m_pOwner = nullptr;               // not owned
    CReportOption* m_pCurReportOption = nullptr;  // not owned
    int32_t m_iDataRows = 0;
    int32_t m_iSummaryRows = 0;
    std::string m_sTitleRowClass;
    std::string m_sOddRowClass;
    std::string m_sEvenRowClass;
    std::string m_sSummaryRowClass;
    std::string m_sSolidRowClass;
    std::string m_sWeekendRowClass;
    kvector<CGridCol> m_vColumns;
    kvector<CGridRow> m_vRows;
    std::string m_sRowText;  // a data row's HTML, reused
};
