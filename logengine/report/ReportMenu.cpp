// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the navigation files of a report folder ("menu.js", the
// default page and the left menu page) and the menu model that "menu.js"
// and the menu without script (ReportNoScriptMenu.cpp) both draw.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/KTime.h"
#include "foundation/LanguageManager.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplate.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/StatDataManager.h"
#include "statdb/WebReportData.h"

namespace {

constexpr int32_t kTrackedFilesSectionID = 133;
constexpr int32_t kTrackedFileNodeID = 137;
constexpr int32_t kSummarySectionID = 10060;
// Sub-report groups are numbered 100 to 103, while the other folders use their child index. The
// numbers become script variable names in "menu.js", so the two ranges must not meet.
constexpr int32_t kSubReportFolderBase = 100;

// Sub-report groups in menu order: day index kind and the "Report" text.
struct CSubReportGroup {
    // The kind is also the index into the groups and wanted arrays of mfn_x_BuildSubReportFolders.
    // The table order sets the menu order and may differ from the kinds.
    int32_t m_iKind;
    const char* m_pText;
};
// clang-format off
constexpr CSubReportGroup kSubReportGroups[] = {
    {0, "Daily"},
    {1, "Monthly"},
    {2, "Weekly"},
    {3, "Yearly"},
};
// clang-format on

// A tracked-files section shows only while the period has tracked files.
bool fn_b_IsMenuChildShown(const CReportOption& child, const CWebReportData* data) {
    if (!fn_b_IsReportNeedExport(child)) return false;
    // Without period data the tracked-files section is hidden as well.
    return child.m_eID != kTrackedFilesSectionID || (data && !data->trackedFileArray.empty());
}

// A read-only file left by an earlier run must not block the rewrite.
void fn_v_ClearReadOnly(const std::string& path) {
    // Errors are dropped on purpose of the error_code overloads, which do not throw. If the file
    // stays read-only, creating it afterwards is the step that fails.
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                     ec);
}

// text as the inside of a double- or single-quoted JavaScript string. "<"
// is escaped too, so that "</script>" never closes an inline script.
std::string fn_s_EscapeJavaScriptString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The unsigned type matters: as a negative char, a UTF-8 byte from 0x80 up would pass the
        // test for control characters below 0x20 and be escaped byte by byte.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\x3C"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fn_s_Format("\\x%02X", c);
                } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
                    // U+2028 / U+2029 end a line inside a string literal.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                    // The character takes three bytes. Two are skipped here and the loop's own
                    // step skips the third.
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// Writes text, then CR LF: "menu.js" keeps the line ends of a text-mode
// file on the system the reports were first made for.
bool fn_b_WriteMenuLine(CKFile& file, const std::string& text) {
    // The stream is buffered, so success here does not prove that the text is on disk. The caller
    // has to flush and check the stream as well.
    return fputs(text.c_str(), file.m_pStream) >= 0 && fputs("\r\n", file.m_pStream) >= 0;
}

bool fn_b_WriteMenuFolders(CKFile& file, const kvector<CReportGenerator::CMenuFolder>& folders) {
    bool ok = true;
    for (const CReportGenerator::CMenuFolder& folder : folders) {
        // The folder line defines the variable that its entry lines use, so it must come first:
        // folder 3 writes "p3 = insFld(...)" and its entries "insDoc(p3, ...)". After a failed
        // write, ok stops further output while the loops run out.
        ok = ok && fn_b_WriteMenuLine(file, fn_s_Format("p%d = insFld(foldersTree, gFld(\"%s\",\"%s\"))",
                                                        folder.m_iNumber,
                                                        fn_s_EscapeJavaScriptString(folder.m_sText).c_str(),
                                                        fn_s_EscapeJavaScriptString(folder.m_sLink).c_str()));
        for (const CReportGenerator::CMenuEntry& entry : folder.m_vEntries) {
            std::string link = entry.m_sPage;
            if (!entry.m_sAnchor.empty()) link += "#" + entry.m_sAnchor;
            ok = ok && fn_b_WriteMenuLine(file, fn_s_Format("insDoc(p%d, gLnk(\"R\", \"%s\", \"%s\"))",
                                                            folder.m_iNumber,
                                                            fn_s_EscapeJavaScriptString(entry.m_sText).c_str(),
                                                            fn_s_EscapeJavaScriptString(link).c_str()));
        }
    }
    return ok;
}

}  // namespace

// ---- Names ----

std::string CReportGenerator::mfn_s_GetCurIndexFilePath() const {
    // The two parts are joined without a separator, so the folder path must already end with one.
    return m_sCurReportFolder + mfn_s_GetDefaultPageName();
}

// ---- Menu model ----

bool CReportGenerator::mfn_b_IsFirstChildReport(CReportOption& parent, int32_t n) {
    // Looks at the children before n, with n clamped to the range 0 to size. If child 0 is hidden
    // and child 1 is shown, child 1 is the first; n = 0 gives true without a look at any child.
    const size_t end = std::min(parent.m_vChildren.size(), static_cast<size_t>(std::max(n, 0)));
    for (size_t k = 0; k < end; ++k)
        if (fn_b_IsMenuChildShown(parent.m_vChildren[k], m_pCurReportData)) return false;
    return true;
}

bool CReportGenerator::mfn_b_IsLastChildReport(CReportOption& parent, int32_t i) {
    // Looks at the children after i, so a shown child followed by hidden ones still counts as the
    // last and gets the closing tree image.
    for (size_t k = static_cast<size_t>(std::max(i + 1, 0)); k < parent.m_vChildren.size(); ++k)
        if (fn_b_IsMenuChildShown(parent.m_vChildren[k], m_pCurReportData)) return false;
    return true;
}

// Turns the children of root into folders and their children into entries. On a missing node it
// returns false, and folders then holds the sections finished so far.
bool CReportGenerator::mfn_b_BuildMenuFolders(CReportOption& root, kvector<CMenuFolder>& folders) {
    folders.clear();
    const int32_t mode = m_rProfile.m_iPageBreakMode;
    const int32_t count = static_cast<int32_t>(root.m_vChildren.size());
    for (int32_t i = 0; i < count; ++i) {
        CReportOption* node = root.mfn_p_GetChildReportOption(i);
        if (!node) {
            KLOG_ERROR("");
            return false;
        }
        // A hidden section is skipped but keeps its index, so folder numbers can have gaps, such
        // as 0, 2, 3. They identify folders and do not count them.
        if (!fn_b_IsMenuChildShown(*node, m_pCurReportData)) continue;

        CMenuFolder folder;
        folder.m_iNumber = i;
        folder.m_sText = fn_s_GetTitleHtml(*node);
        folder.m_bFirst = mfn_b_IsFirstChildReport(root, i);
        folder.m_bLast = mfn_b_IsLastChildReport(root, i);
        folder.m_sLink = node->mfn_s_GetFileName();
        // In mode 0 the reports have pages of their own, so the section links to its first
        // exported child, or to its first child when none is exported. The tracked-files section
        // keeps its own page.
        if (mode == 0 && node->m_eID != kTrackedFilesSectionID && !node->m_vChildren.empty()) {
            const CReportOption* first = node->mfn_p_GetFirstNeedExportChild();
            folder.m_sLink = (first ? *first : node->m_vChildren.front()).mfn_s_GetFileName();
        }

        const int32_t children = static_cast<int32_t>(node->m_vChildren.size());
        for (int32_t k = 0; k < children; ++k) {
            CReportOption* child = node->mfn_p_GetChildReportOption(k);
            if (!child) {
                KLOG_ERROR("");
                return false;
            }
            if (!fn_b_IsReportNeedExport(*child)) continue;
            // This node stands for a list: it is replaced by one entry for each tracked file and
            // gets no entry of its own.
            if (child->m_eID == kTrackedFileNodeID) {
                mfn_v_AddTrackedFileEntries(folder.m_vEntries);
                continue;
            }
            CMenuEntry entry;
            entry.m_sText = fn_s_GetTitleHtml(*child);
            entry.m_bLast = mfn_b_IsLastChildReport(*node, k);
            // In the other modes a report is an anchor on its section's page. The summary section
            // is linked that way in mode 0 too.
            if (mode == 0 && child->m_eID != kSummarySectionID) {
                entry.m_sPage = child->mfn_s_GetFileName();
            } else {
                entry.m_sPage = node->mfn_s_GetFileName();
                entry.m_sAnchor = child->mfn_s_GetBaseFileName();
            }
            folder.m_vEntries.push_back(std::move(entry));
        }
        folders.push_back(std::move(folder));
    }
    return true;
}

void CReportGenerator::mfn_v_AddTrackedFileEntries(kvector<CMenuEntry>& entries) {
    if (!m_pCurReportData) return;
    const auto& files = m_pCurReportData->trackedFileArray;
    const bool cacheTitle = fn_p_GetLogDataManager()->m_xOption.m_xPageTitleOption.m_bCacheTitle;
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string name = fn_s_EscapeHtmlBreakable(files[k].name);
        std::string title;
        // The title stays empty when titles are turned off or there is no picker, and the entry
        // then shows just the file name.
        if (m_rProfile.m_bGetPageTitle && g_pPageTitlePicker)
            g_pPageTitlePicker->mfn_b_GetTitle(m_rProject.mfn_s_GetHomePage() + fn_s_ReplaceAngleBrackets(files[k].name),
                                               title);
        CMenuEntry entry;
        entry.m_bTrackedFile = true;
        entry.m_bLast = k + 1 == files.size();
        // The page number is the index in trackedFileArray, padded to three digits: index 7 gives
        // "track007.html". The link is right only if the pages are numbered in the same array
        // order.
        entry.m_sPage = fn_s_HtmlEncode(fn_s_Format("track%03d.html", static_cast<int>(k)));
        entry.m_sAnchor = fn_s_GetValidFileName(name, "");
        entry.m_sText = fn_s_HtmlEncode(name);
        // With a title, the text becomes "title (name)". The name stays visible, since two files
        // may share a title.
        if (cacheTitle && !title.empty())
            entry.m_sText = fn_s_HtmlEncode(fn_s_EscapeHtml(title)) + " (" + entry.m_sText + ")";
        entries.push_back(std::move(entry));
    }
}

// Sorts the day indexes of the record into four groups by kind, then makes a folder of each group
// that the profile wants and that has at least one report.
kvector<CReportGenerator::CMenuFolder> CReportGenerator::mfn_x_BuildSubReportFolders(
    const CReportFolderRecord& record) {
    kvector<int32_t> groups[4];
    for (const auto& item : record) {
        // Index 0 is passed over before its kind is asked for, so it gets no entry and no error in
        // the log.
        if (item.first == 0) continue;
        const int kind = fn_i_GetDayIdxType(item.first);
        // kind is used as an array index below, so a value outside 0 to 3 is logged and dropped,
        // and the other reports still get their entries.
        if (kind < 0 || kind > 3) {
            fn_v_LogDebugMsg("wrong day idx type: %d %d", kind, item.first);
            KLOG_ERROR("");
            continue;
        }
        groups[kind].push_back(item.first);
    }
    const CReportDestinationOption& dest = m_rProfile.m_xDestination;
    // Ordered by kind, not by length of period: monthly is 1 and weekly is 2.
    const bool wanted[4] = {dest.m_bDaily, dest.m_bMonthly, dest.m_bWeekly, dest.m_bYearly};

    kvector<CMenuFolder> folders;
    for (const CSubReportGroup& group : kSubReportGroups) {
        kvector<int32_t>& days = groups[group.m_iKind];
        if (!wanted[group.m_iKind] || days.empty()) continue;
        // Ascending day index, whatever order the record has.
        std::sort(days.begin(), days.end());
        CMenuFolder folder;
        folder.m_iNumber = kSubReportFolderBase + group.m_iKind;
        folder.m_sText = fn_p_GetLanguageManager()->mfn_s_GetString("Report", group.m_pText);
        for (int32_t day : days) {
            CMenuEntry entry;
            entry.m_sText = CCharsetUtil::mfn_s_AnsiToUTF8(mfn_s_GetDayIdxReportName(day));
            entry.m_sPage = mfn_s_GetSubReportDefPagePath(day);
            folder.m_vEntries.push_back(std::move(entry));
        }
        // back() needs at least one entry, which holds because groups without days were skipped
        // above.
        folder.m_vEntries.back().m_bLast = true;
        folders.push_back(std::move(folder));
    }
    return folders;
}

// ---- menu.js ----

bool CReportGenerator::mfn_b_GenerateMenuJavaScriptFile(CReportOption& root, bool withSub) {
    const std::string path = m_sCurReportFolder + "menu.js";
    fn_v_ClearReadOnly(path);
    CKFile file;
    if (!mfn_b_CreateReportFile(file, path)) {
        KLOG_ERROR("");
        return false;
    }
    // The file is listed only once it exists; mfn_b_WriteTemplatePage lists its path before
    // creating the file.
    mfn_v_AddReportFile(path);

    // clang-format off
    const std::string head[] = {
        m_iCurDayIdx == 0 ? "rightframe = \"basefrm\"" : "rightframe = \"basefrm2\"",
        "AutoClose = 1",
        "USETEXTLINKS = 1",
        "STARTALLOPEN = 0",
        "ICONPATH = ''",
        "foldersTree = gFld(\"<p>Table of Contents</p>\")",
    };
    // clang-format on
    bool written = true;
    for (const std::string& line : head) written = written && fn_b_WriteMenuLine(file, line);

    kvector<CMenuFolder> folders;
    const bool built = mfn_b_BuildMenuFolders(root, folders);
    // The folders are written before built is checked, so after a failed build the file holds the
    // part of the menu that was ready.
    written = written && fn_b_WriteMenuFolders(file, folders);
    if (!built) {
        KLOG_ERROR("");
        return false;
    }
    if (withSub && m_pStatDataManager && !mfn_b_GenerateSubReportMenu(file, m_pStatDataManager->mfn_x_GetReportFolders())) {
        KLOG_ERROR("");
        return false;
    }
    // Clearing errno first keeps a stale code out of the message; EIO stands in when the flush
    // sets none. ferror also reports a stream error from an earlier write.
    errno = 0;
    const bool flushed = fflush(file.m_pStream) == 0 && !ferror(file.m_pStream);
    if (!written || !flushed) {
        KLOG_SERIOUS(fn_s_Format("failed in writing %s: %s", path.c_str(), std::strerror(errno != 0 ? errno : EIO)));
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CReportGenerator::mfn_b_GenerateSubReportMenu(CKFile& file, const CReportFolderRecord& record) {
    if (!file.mfn_b_IsOpen()) {
        KLOG_ERROR("");
        return false;
    }
    return fn_b_WriteMenuFolders(file, mfn_x_BuildSubReportFolders(record));
}

// ---- Default page and left menu page ----

bool CReportGenerator::mfn_b_WriteTemplatePage(CReportOption& root, const std::string& path,
                                               const std::string& piece) {
    fn_v_ClearReadOnly(path);
    mfn_v_AddReportFile(path);
    CKFile file;
    // Failure to create the page throws, while a macro or write failure returns false. Callers
    // have to be ready for both.
    if (!mfn_b_CreateReportFile(file, path)) KTHROW_SERIOUS(fn_s_Format("Failed in creating %s", path.c_str()));
    std::string text;
    if (!mfn_b_ReplacePageMacros(root, piece, text)) {
        KLOG_ERROR("");
        return false;
    }
    errno = 0;
    const bool written = fputs(text.c_str(), file.m_pStream) >= 0 && fflush(file.m_pStream) == 0;
    // errno is saved at once, because closing the file and changing its permissions can overwrite
    // it before the message is made.
    const int error = errno != 0 ? errno : EIO;
    file.mfn_v_Close();
    fn_v_ClearReadOnly(path);
    if (!written) {
        KLOG_SERIOUS(fn_s_Format("failed in writing %s: %s", path.c_str(), std::strerror(error)));
        KLOG_ERROR("");
    }
    return written;
}

bool CReportGenerator::mfn_b_GenerateIndexHtmlFile(CReportOption& root) {
    if (!m_pTemplate) {
        KLOG_ERROR("");
        return false;
    }
    return mfn_b_WriteTemplatePage(root, mfn_s_GetCurIndexFilePath(), m_pTemplate->m_sIndexPiece);
}

bool CReportGenerator::mfn_b_GenerateLeftHtmFile(CReportOption& root) {
    if (!m_pTemplate) {
        KLOG_ERROR("");
        return false;
    }
    // A template without a left menu page is accepted: the case is logged and counts as success,
    // whereas a missing template is a failure.
    if (m_pTemplate->m_sLeftMenuPage.empty()) {
        KLOG_CHARSET("old template file, left html file is missed");
        return true;
    }
    return mfn_b_WriteTemplatePage(root, m_sCurReportFolder + m_pTemplate->m_sLeftMenuPage,
                                   m_pTemplate->m_sLeftMenuPiece);
}
