// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the report menu for browsers without script, the text
// of the "noscriptmenu" page macro. It draws the menu model of ReportMenu.cpp
// as nested one-row tables with the template's tree images. The model's
// texts are HTML already; its links are page paths, escaped here for the
// attributes (page names end with the profile's "extension").
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "report/ReportGenerator.h"
#include "statdb/StatDataManager.h"

namespace {

// Each row is a format whose "100%s" places take "%".
const char* const kMenuHead =
    "        <div id=\"domRoot\">\n"
    "<div style=\"display: block;\">\n"
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">\n"
    "<tbody>\n"
    "<tr>\n"
    "<td valign=\"top\"><a><img src=\"ftv2folderopen.gif\" height=\"0\" width=\"0\"></a></td>\n"
    "<td nowrap=\"nowrap\" valign=\"middle\" width=\"100%\"></td>\n"
    "</tr>\n"
    "</tbody>\n"
    "</table>\n"
    "</div>\n";

// The end of every row.
const char* const kRowTail =
    "</tr>\n"
    "</tbody>\n"
    "</table>\n"
    "</div>\n";

// "%"; status image twice; folder link; frame; "%"; folder link; frame; text.
const char* const kFolderRow =
    "          <div style=\"display: block;\">\n"
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%s\">\n"
    "<tbody>\n"
    "<tr>\n"
    "<td background=\"%s\" valign=\"top\"><img src=\"%s\" border=\"0\" height=\"22\" width=\"16\"></td>\n"
    "<td valign=\"top\"><a href=\"%s\" target=\"%s\"><img src=\"ftv2folderopen.gif\" border=\"0\"></a></td>\n"
    "<td nowrap=\"nowrap\" valign=\"middle\" width=\"100%s\"><a href=\"%s\" target=\"%s\">%s</a></td>\n";

// "%"; entry image; page; anchor; frame; "%"; page; anchor; frame; text.
const char* const kTrackedFileRow =
    "                    <div style=\"display: block;\">\n"
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%s\">\n"
    "<tbody>\n"
    "<tr>\n"
    "<td valign=\"top\"><img src=\"ftv2blank.gif\" height=\"22\" width=\"16\"></td>\n"
    "<td valign=\"top\"><img src=\"%s\" height=\"22\" width=\"16\"></td>\n"
    "<td valign=\"top\"><a href=\"%s#%s\" target=\"%s\"><img src=\"ftv2doc.gif\" border=\"0\"></a></td>\n"
    "<td nowrap=\"nowrap\" valign=\"middle\" width=\"100%s\"><a href=\"%s#%s\" target=\"%s\">%s</a></td>\n";

// The head of an entry row: "%"; entry image.
const char* const kEntryRowHead =
    "          <div style=\"display: block;\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
    "width=\"100%s\">\n"
    "<tbody>\n"
    "<tr>\n"
    "<td background=\"ftv2vertline.gif\" valign=\"top\"><img src=\"ftv2vertline.gif\" height=\"22\" "
    "width=\"16\"></td>\n"
    "<td valign=\"top\"><img src=\"%s\" height=\"22\" width=\"16\"></td>\n";

// Entry row links: page; anchor; frame; "%"; page; anchor; frame; text.
const char* const kEntryAnchorLinks =
    "<td valign=\"top\"><a href=\"%s#%s\" target=\"%s\" ><img src=\"ftv2doc.gif\" border=\"0\"></a></td>\n"
    "<td nowrap=\"nowrap\" valign=\"middle\" width=\"100%s\"><a href=\"%s#%s\" target=\"%s\">%s</a></td>\n";
// page; frame; "%"; page; frame; text.
const char* const kEntryPlainLinks =
    "<td valign=\"top\"><a href=\"%s\" target=\"%s\" ><img src=\"ftv2doc.gif\" border=\"0\"></a></td>\n"
    "<td nowrap=\"nowrap\" valign=\"middle\" width=\"100%s\"><a href=\"%s\" target=\"%s\">%s</a></td>\n";

// "%"; group image twice; "%"; text.
const char* const kGroupRow =
    "          <div style=\"display: block;\">\n"
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%s\">\n"
    "<tbody>\n"
    "<tr>\n"
    "<td background=\"%s\" valign=\"top\"><img src=\"%s\" border=\"0\" height=\"22\" width=\"16\"></td>\n"
    "<td valign=\"top\"><img src=\"ftv2folderopen.gif\" border=\"0\"></td>\n"
    "<td nowrap=\"nowrap\" valign=\"middle\" width=\"100%s\">%s</td>\n";

// The yearly group (100 + its day index kind) closes the list of groups.
constexpr int32_t kYearlyGroupNumber = 103;

void fn_v_AppendEntryRow(std::string& out, const CReportGenerator::CMenuEntry& entry, const char* frame) {
    const char* image = entry.m_bLast ? "ftv2lastnode.gif" : "ftv2node.gif";
    const std::string pageAttr = fn_s_EscapeHtml(entry.m_sPage);
    const std::string anchorAttr = fn_s_EscapeHtml(entry.m_sAnchor);
    const char* page = pageAttr.c_str();
    const char* anchor = anchorAttr.c_str();
    const char* text = entry.m_sText.c_str();
    if (entry.m_bTrackedFile) {
        out += fn_s_Format(kTrackedFileRow, "%", image, page, anchor, frame, "%", page, anchor, frame, text);
    } else {
        out += fn_s_Format(kEntryRowHead, "%", image);
        out += entry.m_sAnchor.empty() ? fn_s_Format(kEntryPlainLinks, page, frame, "%", page, frame, text)
                                       : fn_s_Format(kEntryAnchorLinks, page, anchor, frame, "%", page, anchor,
                                                     frame, text);
    }
    out += kRowTail;
}

}  // namespace

std::string CReportGenerator::mfn_s_GenerateNoScriptMenu(CReportOption& root, bool withSub) {
    kvector<CMenuFolder> folders;
    if (!mfn_b_BuildMenuFolders(root, folders)) {
        KLOG_ERROR("");
        return "";
    }
    const char* frame = m_iCurDayIdx == 0 ? "basefrm" : "basefrm2";
    std::string out;
    out.reserve(30000);
    out += kMenuHead;
    for (const CMenuFolder& folder : folders) {
        const char* image = folder.m_bFirst ? "ftv2mfirstnode.gif" : folder.m_bLast ? "ftv2mlastnode.gif"
                                                                                     : "ftv2mnode.gif";
        const std::string link = fn_s_EscapeHtml(folder.m_sLink);
        out += fn_s_Format(kFolderRow, "%", image, image, link.c_str(), frame, "%", link.c_str(), frame,
                           folder.m_sText.c_str());
        out += kRowTail;
        for (const CMenuEntry& entry : folder.m_vEntries) fn_v_AppendEntryRow(out, entry, frame);
    }
    if (withSub && m_pStatDataManager)
        out += mfn_s_GenerateSubNoScriptReportMenu(m_pStatDataManager->mfn_x_GetReportFolders());
    out += "</div>";
    return out;
}

std::string CReportGenerator::mfn_s_GenerateSubNoScriptReportMenu(const CReportFolderRecord& record) {
    const char* frame = m_iCurDayIdx == 0 ? "basefrm" : "basefrm2";
    std::string out;
    for (const CMenuFolder& group : mfn_x_BuildSubReportFolders(record)) {
        const char* image = group.m_iNumber == kYearlyGroupNumber ? "ftv2mlastnode.gif" : "ftv2mnode.gif";
        out += fn_s_Format(kGroupRow, "%", image, image, "%", group.m_sText.c_str());
        out += kRowTail;
        for (const CMenuEntry& entry : group.m_vEntries) fn_v_AppendEntryRow(out, entry, frame);
    }
    return out;
}
