// Copyright (c) Kurmo Rivex developers.
//
// Page-text macros and page pieces (see PageMacro.h).
#include "report/PageMacro.h"

#include <cstdio>
#include <iterator>

#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/LanguageManager.h"
#include "foundation/NumberFormat.h"
#include "report/ReportTemplate.h"

namespace {

// Letters are compared as plain ASCII ranges, so the result does not depend on the locale, and
// bytes of UTF-8 text outside ASCII end a name. A space, "=" or quote between two percent signs
// shows that they do not enclose a macro.
bool fn_b_IsMacroNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Clears one bit of the active-macro mask when the expansion ends, also by
// an exception.
class CActiveMacroScope {
public:
    // Sets the bit at once. The mask is held by reference and must outlive the scope.
    CActiveMacroScope(uint32_t& mask, uint32_t bit) : m_mask(mask), m_bit(bit) { m_mask |= m_bit; }
    ~CActiveMacroScope() { m_mask &= ~m_bit; }
    // A copy would clear the bit when it is destroyed, while the original expansion is still
    // running, so copying is ruled out.
    CActiveMacroScope(const CActiveMacroScope&) = delete;
    CActiveMacroScope& operator=(const CActiveMacroScope&) = delete;

private:
    uint32_t& m_mask;
    uint32_t m_bit;
};

}  // namespace

// Returns the title for use in HTML. Only a subject at its end is escaped; the part before it is
// passed on unchanged because it may hold markup.
std::string fn_s_GetTitleHtml(const CReportOption& node) {
    std::string title = node.mfn_s_GetTitle();
    // The length test in the next condition must run before the compare: with a subject longer
    // than the title, the unsigned difference would wrap around. If the title does not end in the
    // subject, it is returned as it is.
    const std::string& subject = node.mfn_s_GetTitleSubject();
    // The subject ends the title of the ids that show one.
    if (subject.empty() || title.size() < subject.size() ||
        title.compare(title.size() - subject.size(), subject.size(), subject) != 0)
        return title;
    title.resize(title.size() - subject.size());
    return title + fn_s_EscapeHtml(subject);
}

// clang-format off
const CPageMacroExpander::CMacro CPageMacroExpander::s_macros[] = {
    {"categorytitle",       &CPageMacroExpander::mfn_s_CategoryTitle},
    {"profilename",         &CPageMacroExpander::mfn_s_ProfileName},
    {"projectname",         &CPageMacroExpander::mfn_s_ProjectName},
    {"noscriptmenu",        &CPageMacroExpander::mfn_s_NoScriptMenu},
    {"timerrangesubtitle",  &CPageMacroExpander::mfn_s_TimeRangeSubtitle},
    {"reporttitle",         &CPageMacroExpander::mfn_s_ReportTitle},
    {"pagetitle",           &CPageMacroExpander::mfn_s_PageTitle},
    {"rightframe",          &CPageMacroExpander::mfn_s_RightFrame},
    {"leftrame",            &CPageMacroExpander::mfn_s_LeftFrame},
    {"timerange",           &CPageMacroExpander::mfn_s_TimeRange},
    {"generationtime",      &CPageMacroExpander::mfn_s_GenerationTime},
    {"defaultcategoryfile", &CPageMacroExpander::mfn_s_DefaultCategoryFile},
    {"charttitle",          &CPageMacroExpander::mfn_s_Title},
    {"sectiontitle",        &CPageMacroExpander::mfn_s_Title},
    {"tabletitle",          &CPageMacroExpander::mfn_s_Title},
    {"sectionname",         &CPageMacroExpander::mfn_s_SectionName},
    {"chartwidth",          &CPageMacroExpander::mfn_s_ChartWidth},
    {"chartheight",         &CPageMacroExpander::mfn_s_ChartHeight},
    {"chartfile",           &CPageMacroExpander::mfn_s_ChartFile},
    {"flashpath",           &CPageMacroExpander::mfn_s_FlashPath},
    {"charset",             &CPageMacroExpander::mfn_s_Charset},
    {"headscript",          &CPageMacroExpander::mfn_s_HeadScript},
};
// clang-format on

CPageMacroExpander::CPageMacroExpander() : m_random(std::random_device{}()) {}

// Replaces the previous content of result and returns true in every case. text and result must be
// different strings, because result is cleared before text is read.
bool CPageMacroExpander::mfn_b_ReplacePageMacros(const CReportOption& node, const std::string& text,
                                                 std::string& result) {
    result.clear();
    result.reserve(text.size() * 2);
    mfn_v_Expand(node, text, result);
    return true;
}

// Appends to out and never clears it, so callers can build up text. The macros that hold further
// macros call back into this function, and m_uActive, shared by all levels, bounds that recursion.
void CPageMacroExpander::mfn_v_Expand(const CReportOption& node, const std::string& text, std::string& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('%', pos);
        if (open == std::string::npos) {
            out.append(text, pos, std::string::npos);
            return;
        }
        out.append(text, pos, open - pos);
        const size_t close = text.find('%', open + 1);
        // A last percent sign without a partner is kept, together with all the text after it.
        if (close == std::string::npos) {
            out.append(text, open, std::string::npos);
            return;
        }
        bool isName = true;
        for (size_t i = open + 1; i < close && isName; ++i) isName = fn_b_IsMacroNameChar(text[i]);
        if (!isName) {
            // Not a macro (as in width=50%): the "%" is text and the scan
            // goes on right after it.
            out += '%';
            // Only the opening sign is consumed, since the second may open a real macro. In "50%
            // height=%chartheight%" the first pair encloses " height=", so one "%" is written, and
            // the next round finds chartheight.
            pos = open + 1;
            continue;
        }
        // Lowering the name makes macros case-insensitive, as the table holds lower case only. The
        // value is appended and not scanned again, so a percent sign in a profile name stays text.
        // "%%" gives an empty name, matches nothing and disappears.
        out += mfn_s_Macro(node, fn_s_ConfigLower(text.substr(open + 1, close - open - 1)));
        pos = close + 1;
    }
}

// Finds the macro by name and runs its method. An unknown name yields an empty string, so a
// misspelt macro vanishes from the page instead of showing up in it.
std::string CPageMacroExpander::mfn_s_Macro(const CReportOption& node, const std::string& name) {
    static_assert(std::size(s_macros) <= 32, "one bit of the active mask per macro");
    uint32_t bit = 1;
    for (const CMacro& macro : s_macros) {
        if (name == macro.m_pName) {
            // The macro is already being expanded further up the call chain. Returning nothing
            // breaks the loop: a "Report Title" text that contains %reporttitle% loses just the
            // inner one.
            if (m_uActive & bit) return std::string();
            // Must live in a named variable until the return: the method's result is computed
            // while the bit is still set, and only then is it cleared.
            CActiveMacroScope scope(m_uActive, bit);
            return (this->*macro.m_fn)(node);
        }
        // The bit follows the position in s_macros: categorytitle has 1, profilename 2,
        // projectname 4. Names that share a method, such as charttitle and tabletitle, still have
        // bits of their own.
        bit <<= 1;
    }
    return std::string();
}

// Expands one piece of the template and writes it to the page. Without a template, for an unlisted
// piece or without an open stream it logs an error, writes nothing and returns false.
bool CPageMacroExpander::mfn_b_WritePiece(EPagePiece piece, const CReportOption& node, CKFile& page) {
    const std::string* text = mfn_p_GetPiece(piece);
    if (!text || !page.m_pStream) {
        KLOG_ERROR("");
        return false;
    }
    std::string expanded;
    mfn_b_ReplacePageMacros(node, *text, expanded);
    // The text is written with fputs and not as a format string, because percent signs can remain
    // after the expansion.
    std::fputs(expanded.c_str(), page.m_pStream);
    return true;
}

// Returns a pointer into the template, not a copy, so it is valid only as long as the template is.
// The chart piece is the only one that depends on the profile.
const std::string* CPageMacroExpander::mfn_p_GetPiece(EPagePiece piece) const {
    if (!m_pTemplate) return nullptr;
    switch (piece) {
    case PAGEPIECE_PAGEHEADER: return &m_pTemplate->m_xPageStyle.m_sHeader;
    case PAGEPIECE_PAGEFOOTER: return &m_pTemplate->m_xPageStyle.m_sFooter;
    case PAGEPIECE_SECTIONHEADER: return &m_pTemplate->m_xSectionStyle.m_sHeader;
    case PAGEPIECE_SECTIONFOOTER: return &m_pTemplate->m_xSectionStyle.m_sFooter;
    case PAGEPIECE_TABLEHEADER: return &m_pTemplate->m_xTableStyle.m_sHeader;
    case PAGEPIECE_TABLEFOOTER: return &m_pTemplate->m_xTableStyle.m_sFooter;
    case PAGEPIECE_CHART:
        return mfn_i_ChartType() == 0 ? &m_pTemplate->m_xChartStyle.m_sHtml : &m_pTemplate->m_xChartStyle.m_sFlashHtml;
    }
    return nullptr;
}

// Without a profile the mode is 0, so mfn_s_CategoryTitle uses the plain title.
int32_t CPageMacroExpander::mfn_i_PageBreakMode() const { return m_pProfile ? m_pProfile->m_iPageBreakMode : 0; }

int32_t CPageMacroExpander::mfn_i_ChartType() const { return m_pProfile ? m_pProfile->m_iChartType : 0; }

std::string CPageMacroExpander::mfn_s_LanguageText(const CReportOption& node, const char* english) {
    // Translations may hold macros of their own (the profile name, the time
    // range); the active mask keeps them from expanding themselves.
    std::string out;
    mfn_v_Expand(node, fn_p_GetLanguageManager()->mfn_s_GetString("Report", english), out);
    return out;
}

// ---- The macros ----

std::string CPageMacroExpander::mfn_s_CategoryTitle(const CReportOption& node) {
    // In mode 2 the text goes through the macro and not straight to mfn_s_ReportTitle, so that the
    // active mask covers it: inside a running reporttitle it yields nothing instead of recursing.
    if (mfn_i_PageBreakMode() == 2) {
        std::string out;
        mfn_v_Expand(node, "%reporttitle%", out);
        return out;
    }
    return fn_s_GetTitleHtml(node) + " ";
}

std::string CPageMacroExpander::mfn_s_ProfileName(const CReportOption&) {
    return m_pProfile ? fn_s_EscapeHtml(CCharsetUtil::mfn_s_AnsiToUTF8(m_pProfile->m_sName)) : std::string();
}

std::string CPageMacroExpander::mfn_s_ProjectName(const CReportOption&) {
    return m_pProject ? fn_s_EscapeHtml(CCharsetUtil::mfn_s_AnsiToUTF8(m_pProject->m_xSiteInfo.m_sName))
                      : std::string();
}

std::string CPageMacroExpander::mfn_s_NoScriptMenu(const CReportOption&) {
    return m_fnNoScriptMenu ? m_fnNoScriptMenu(m_iDayIdx == 0) : std::string();
}

std::string CPageMacroExpander::mfn_s_TimeRangeSubtitle(const CReportOption& node) {
    return mfn_s_LanguageText(node, "Time Range Subtitle");
}

std::string CPageMacroExpander::mfn_s_ReportTitle(const CReportOption& node) {
    return mfn_s_LanguageText(node, "Report Title");
}

std::string CPageMacroExpander::mfn_s_PageTitle(const CReportOption& node) {
    return mfn_s_LanguageText(node, "Page Title");
}

std::string CPageMacroExpander::mfn_s_RightFrame(const CReportOption&) {
    // The same test on m_iDayIdx picks the left frame and the chart path, so the three change
    // together for the pages of a sub-report.
    return m_iDayIdx == 0 ? "basefrm" : "basefrm2";
}

std::string CPageMacroExpander::mfn_s_LeftFrame(const CReportOption&) {
    return m_iDayIdx == 0 ? "treeframe" : "treeframe2";
}

std::string CPageMacroExpander::mfn_s_TimeRange(const CReportOption&) {
    // A period without records has no times: not the epoch's.
    if (!m_bHasTimes) return std::string();
    return CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDateTime(m_xFirstTime) + " - " + fn_s_FormatDateTime(m_xLastTime));
}

std::string CPageMacroExpander::mfn_s_GenerationTime(const CReportOption&) {
    // The clock is a function pointer called without a test and must be set before this macro or
    // mfn_s_ChartFile runs with chart data in XML.
    return CCharsetUtil::mfn_s_AnsiToUTF8(fn_s_FormatDateTime(m_pfnNow()));
}

std::string CPageMacroExpander::mfn_s_DefaultCategoryFile(const CReportOption&) {
    // The page file ends with the profile's "extension".
    return m_fnDefaultCategoryFile ? fn_s_EscapeHtml(m_fnDefaultCategoryFile()) : std::string();
}

std::string CPageMacroExpander::mfn_s_Title(const CReportOption& node) { return fn_s_GetTitleHtml(node); }

std::string CPageMacroExpander::mfn_s_SectionName(const CReportOption& node) { return node.mfn_s_GetBaseFileName(); }

std::string CPageMacroExpander::mfn_s_ChartWidth(const CReportOption& node) {
    return fn_s_Format("%d", node.m_iChartWidth);
}

std::string CPageMacroExpander::mfn_s_ChartHeight(const CReportOption& node) {
    return fn_s_Format("%d", node.m_iChartHeight);
}

std::string CPageMacroExpander::mfn_s_ChartFile(const CReportOption& node) {
    if (mfn_i_ChartType() == 0) return node.mfn_s_GetChartPNGFileName();
    // The time and a random number keep browsers from showing a cached
    // chart, also for two pages written in the same second.
    const auto now = static_cast<int32_t>(static_cast<uint32_t>(m_pfnNow().GetTime()));
    // The mask limits the number to 0 through 32767. It is joined to the time without a separator:
    // time 1000 and random 7 give "?id=10007".
    const auto random = static_cast<int32_t>(m_random() & 0x7fff);
    return node.mfn_s_GetChartXMLFileName() + "?id=" + fn_s_Format("%d%d", now, random);
}

std::string CPageMacroExpander::mfn_s_FlashPath(const CReportOption&) {
    // A sub-report's folder lies two levels below the output root.
    return m_iDayIdx == 0 ? "flashchart/" : "../../flashchart/";
}

std::string CPageMacroExpander::mfn_s_Charset(const CReportOption&) {
    CLangItemInfo info;
    // No language info or an empty charset drops the whole text, so the page never gets a
    // "charset=" without a value.
    if (!fn_p_GetLanguageManager()->mfn_b_GetCurLangInfo(info) || info.m_sCharset.empty()) return std::string();
    return "charset=" + info.m_sCharset;
}

std::string CPageMacroExpander::mfn_s_HeadScript(const CReportOption& node) {
    if (!m_pTemplate) return std::string();
    std::string out;
    // The script is template text with macros of its own, so it is expanded with the same node. A
    // headscript inside it is left empty by the active mask.
    mfn_v_Expand(node, m_pTemplate->m_xChartStyle.m_sFlashScript, out);
    return out;
}
