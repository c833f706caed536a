// Copyright (c) Kurmo Rivex developers.
//
// CPageMacroExpander: the page-text macros of report pages and the writing
// of a report template's page pieces. Every piece of a page (page, section
// and table header and footer, the chart piece) and the frameset and left
// menu pages pass through mfn_b_ReplacePageMacros, which replaces "%name%"
// by a text of the current run, period, page or report node:
//
//   categorytitle      page-break mode 2: "%reporttitle%" expanded; else
//                      the node's title (fn_s_GetTitleHtml) and one blank
//   profilename        profile name      projectname   project name
//                      (both HTML-escaped)
//   reporttitle        language text "Report"/"Report Title", expanded
//   pagetitle          language text "Report"/"Page Title", expanded
//   timerrangesubtitle language text "Report"/"Time Range Subtitle", expanded
//   timerange          first - last time of the period's statistics
//   generationtime     the time now
//   rightframe         "basefrm" (main report) / "basefrm2" (sub-report)
//   leftrame           "treeframe" / "treeframe2"
//   noscriptmenu       the menu without script (m_fnNoScriptMenu)
//   defaultcategoryfile  the first page file (m_fnDefaultCategoryFile),
//                      HTML-escaped
//   charttitle, sectiontitle, tabletitle  the node's title (fn_s_GetTitleHtml)
//   sectionname        the node's base file name
//   chartwidth, chartheight  the chart size the node holds
//   chartfile          "<base>.png" ("charttype" 0), else "<base>.xml?id="
//                      followed by the time and a random number
//   flashpath          "flashchart/" or, in a sub-report, "../../flashchart/"
//   charset            "charset=" and the current language's charset
//   headscript         the template's "flashscript" piece, expanded
//
// A name is matched without ASCII case; an unknown or empty name ("%%")
// gives "". A "%" without a closing one, or whose text up to the next "%"
// is not made of ASCII letters, digits and "_", stays as it is. Texts that
// are expanded again never expand a macro that is already being expanded:
// a translated "Report Title" holding "%reporttitle%" gives "" there.
//
// Escaping: template pieces and language texts are HTML as they stand.
// Texts from the configuration (project and profile names, tracked-file
// names in titles, page file names) are escaped with fn_s_EscapeHtml, so
// they are safe as HTML text and in quoted attributes; a template must not
// put a macro inside a script. Dates, frame names, chart sizes and file
// names made by the generator need no escaping.
//
// How the report generator uses it: one expander per report run. Per run
// set m_pTemplate, m_pProfile, m_pProject and the two callbacks; per period
// m_iDayIdx and the period's first and last time. Its page writers
// (NewPage, EndPage, NewSection, EndSection, BeginGrid, EndGrid, NewChart)
// call mfn_b_WritePiece with the matching EPagePiece; the frameset and left
// menu pages expand the template's index and left menu pieces with
// mfn_b_ReplacePageMacros.
//
// Not thread-safe: one expander serves one report run on one thread (it
// holds the expansion state and a random generator). Language texts are
// read through the language manager, which may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "foundation/KTime.h"

class CKFile;
class CProfileData;
class CProjectData;
class CReportOption;
class CReportTemplate;

// node's display title as HTML text: the title subject (a tracked file's
// name) escaped, the rest (catalogue name and language text) as it is.
std::string fn_s_GetTitleHtml(const CReportOption& node);

// The template pieces written around the parts of a page.
enum EPagePiece : int32_t {
    PAGEPIECE_PAGEHEADER = 0,  // "pagestyle" header: start of every page
    PAGEPIECE_PAGEFOOTER,      // "pagestyle" footer: end of every page
    PAGEPIECE_SECTIONHEADER,   // "sectionstyle" header: before each report
    PAGEPIECE_SECTIONFOOTER,   // "sectionstyle" footer: after it
    PAGEPIECE_TABLEHEADER,     // "tablestyle" header: before each table
    PAGEPIECE_TABLEFOOTER,     // "tablestyle" footer: after it
    PAGEPIECE_CHART,           // "chartstyle" "html" ("charttype" 0) or "flashhtml"
};

class CPageMacroExpander {
public:
    CPageMacroExpander();
    virtual ~CPageMacroExpander() = default;
    CPageMacroExpander(const CPageMacroExpander&) = delete;
    CPageMacroExpander& operator=(const CPageMacroExpander&) = delete;

    // Expands the macros of text for node into result (emptied first).
    // Always true. Reentrant through the language texts and the callbacks.
    bool mfn_b_ReplacePageMacros(const CReportOption& node, const std::string& text, std::string& result);

    // Expands piece for node and writes it unchanged into page. False after
    // an error line when there is no template or page is not open; true
    // otherwise (write errors show on the stream, which its owner checks).
    bool mfn_b_WritePiece(EPagePiece piece, const CReportOption& node, CKFile& page);

    // The template's text of piece; NULL without a template.
    const std::string* mfn_p_GetPiece(EPagePiece piece) const;

    // ---- Set by the report generator for a run (not owned; must outlive
    // the expansions) ----
    const CReportTemplate* m_pTemplate = nullptr;
    // "name", "pagebreakmode", "charttype"; NULL reads as "" and 0.
    const CProfileData* m_pProfile = nullptr;
    // The project's name; NULL reads as "".
    const CProjectData* m_pProject = nullptr;
    // "noscriptmenu": called with true for the main report (day index 0).
    // Empty: "".
    std::function<std::string(bool mainReport)> m_fnNoScriptMenu;
    // "defaultcategoryfile": the page file of the first exported page.
    // Empty: "".
    std::function<std::string()> m_fnDefaultCategoryFile;

    // ---- Set by the report generator for each period ----
    int32_t m_iDayIdx = 0;  // 0: the main report
    CKTime m_xFirstTime;    // first and last time of the period's statistics
    CKTime m_xLastTime;
    bool m_bHasTimes = true;  // false: the period holds no record ("timerange" "")

    // The clock of "generationtime" and "chartfile"; tests replace it.
    CKTime (*m_pfnNow)() = &CKTime::GetCurrentTime;

private:
    using CMacroFn = std::string (CPageMacroExpander::*)(const CReportOption&);
    struct CMacro {
        const char* m_pName;
        CMacroFn m_fn;
    };
    static const CMacro s_macros[];

    // Appends the expansion of text to out.
    void mfn_v_Expand(const CReportOption& node, const std::string& text, std::string& out);
    // The text of macro name (lower case); "" when unknown or active.
    std::string mfn_s_Macro(const CReportOption& node, const std::string& name);
    std::string mfn_s_LanguageText(const CReportOption& node, const char* english);
    int32_t mfn_i_PageBreakMode() const;
    int32_t mfn_i_ChartType() const;

    std::string mfn_s_CategoryTitle(const CReportOption& node);
    std::string mfn_s_ProfileName(const CReportOption& node);
    std::string mfn_s_ProjectName(const CReportOption& node);
    std::string mfn_s_NoScriptMenu(const CReportOption& node);
    std::string mfn_s_TimeRangeSubtitle(const CReportOption& node);
    std::string mfn_s_ReportTitle(const CReportOption& node);
    std::string mfn_s_PageTitle(const CReportOption& node);
    std::string mfn_s_RightFrame(const CReportOption& node);
    std::string mfn_s_LeftFrame(const CReportOption& node);
    std::string mfn_s_TimeRange(const CReportOption& node);
    std::string mfn_s_GenerationTime(const CReportOption& node);
    std::string mfn_s_DefaultCategoryFile(const CReportOption& node);
    std::string mfn_s_Title(const CReportOption& node);
    std::string mfn_s_SectionName(const CReportOption& node);
    std::string mfn_s_ChartWidth(const CReportOption& node);
    std::string mfn_s_ChartHeight(const CReportOption& node);
    std::string mfn_s_ChartFile(const CReportOption& node);
    std::string mfn_s_FlashPath(const CReportOption& node);
    std::string mfn_s_Charset(const CReportOption& node);
    std::string mfn_s_HeadScript(const CReportOption& node);

    // Bit i set while macro s_macros[i] is being expanded.
    uint32_t m_uActive = 0;
    std::minstd_rand m_random;
};
