// Copyright (c) Kurmo Rivex developers.
//
// Loading one report template (see ReportTemplate.h).
#include "report/ReportTemplate.h"

#include <cstdlib>
#include <memory>

#include "foundation/ConfigFileManager.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KFile.h"

namespace {

// Pieces are small HTML fragments; anything this large is not one.
constexpr int64_t kMaxPieceSize = 104857600;  // 100 MiB

// Calls fn for every node named name below node, in document order.
template <typename Fn>
void fn_v_ForEachNamedChild(CConfigNode* node, const char* name, Fn fn) {
    // A null second argument starts the search at the first match. Each later search resumes from
    // the child just handled, so fn may read that child but must not remove it from the tree.
    for (CConfigNode* child = node->mfn_p_FindChildNode(name, nullptr); child;
         child = node->mfn_p_FindChildNode(name, child))
        fn(child);
}

// Calls fn for every child of node: the children of one name keep their
// document order; names come in order of first appearance. Stops at the
// first false.
template <typename Fn>
bool fn_b_ForEachChild(CConfigNode* node, Fn fn) {
    // The count is taken once before the walk, so fn must not add or remove children of node while
    // it runs.
    const int32_t count = static_cast<int32_t>(node->m_vpChildren.size());
    for (int32_t i = 0; i < count; ++i) {
        // Each slot of m_vpChildren starts a chain of children sharing one name, and the inner
        // loop follows that chain. Children a, b, a are therefore visited as a, a, b.
        for (CConfigNode* child = node->m_vpChildren[static_cast<size_t>(i)]; child;
             child = node->mfn_p_GetChildNode(0, child))
            if (!fn(child)) return false;
    }
    return true;
}

// An empty file name gives "folder/", which fn_b_LoadTextFileContent recognises as a folder and
// treats as a piece the template does not use.
std::string fn_s_PiecePath(const std::string& folder, const std::string& file) { return folder + "/" + file; }

}  // namespace

// ---- Parsing helpers ----

bool fn_b_ParseTextFromNode(CConfigNode* node, std::string& out) {
    // A missing value leaves by exception, so the result is true whenever the call returns.
    // Callers can therefore ignore it or pass it straight on.
    if (!node->mfn_b_GetStrValue("", out)) KTHROW_SERIOUS(fn_s_Format("%s value is missed", node->mfn_s_GetName().c_str()));
    return true;
}

// Clearing first matters because callers reuse one CFileItem for several elements; without it, an
// element with no "file" child would inherit the previous element's name.
bool fn_b_ParseFileItemFromNode(CConfigNode* node, CFileItem& out) {
    out.m_sName.clear();
    fn_v_ForEachNamedChild(node, "file", [&out](CConfigNode* file) { out.mfn_b_ParseValueFromNode(file); });
    return true;
}

// Unlike the file item parser, this does not clear out, so a caller that wants an empty default
// has to set it beforehand.
bool fn_b_ParseClassFromNode(CConfigNode* node, std::string& out) {
    fn_v_ForEachNamedChild(node, "class", [&out](CConfigNode* item) { fn_b_ParseTextFromNode(item, out); });
    return true;
}

bool fn_b_LoadTextFileContent(const std::string& path, std::string& out) {
    out.clear();
    // A folder: the template names no file for the piece.
    if (fn_b_IsDir(path)) return true;
    const int64_t size = fn_i64_GetFileSize(path.c_str());
    // Missing and empty files both arrive here and both count as success. The existence check
    // separates them, so an empty file that is present passes without a message.
    if (size < 1) {
        // A missing piece leaves the piece empty; the template still loads,
        // and the user learns why the pages lack it.
        if (!fn_b_IsFileExist(path.c_str()))
            KREPORT_SERIOUS(fn_s_Format("the template file %s is missing: the report pages are written without it",
                                        path.c_str()));
        return true;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly 104857600 bytes is still accepted.
    if (size > kMaxPieceSize) {
        KLOG_ERROR("");
        return false;
    }
    CKFile file;
    if (!file.mfn_b_Open(path, "rb")) {
        KLOG_ERROR("");
        return false;
    }
    // The buffer has the size measured before opening. If the file shrinks in between, the read
    // comes up short and fails; if it grows, the extra bytes are ignored.
    std::string bytes(static_cast<size_t>(size), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), file.m_pStream) != bytes.size()) {
        KLOG_ERROR("");
        return false;
    }
    // Going through c_str() cuts the text at the first NUL: five bytes "ab", NUL, "cd" give a
    // piece of length 2.
    out.assign(bytes.c_str());
    return true;
}

// ---- Records ----

bool CFileItem::mfn_b_ParseValueFromNode(CConfigNode* node) {
    m_sName.clear();
    // The first "name" child is taken here, whereas the helpers built on fn_v_ForEachNamedChild
    // let the last one win.
    CConfigNode* name = node->mfn_p_FindChildNode("name", nullptr);
    if (!name) KTHROW_SERIOUS("\"name\" node is missed");
    if (!name->mfn_b_GetStrValue("", m_sName)) KTHROW_SERIOUS("\"name\" node value is missed");
    return true;
}

bool CFontItem::mfn_b_ParseValueFromNode(CConfigNode* node) {
    m_sName.clear();
    // The default is restored on every parse, so a font without a "size" child gets 9 even if this
    // record held another size before.
    m_iSize = 9;
    fn_v_ForEachNamedChild(node, "name", [this](CConfigNode* child) { fn_b_ParseTextFromNode(child, m_sName); });
    fn_v_ForEachNamedChild(node, "size", [this](CConfigNode* child) {
        std::string text;
        fn_b_ParseTextFromNode(child, text);
        // Parsing stops at the first character that is not part of the number: "12pt" gives 12 and
        // "pt" gives 0.
        if (!text.empty()) m_iSize = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    });
    return true;
}

// The loaded texts are emptied along with the file names, so mfn_b_LoadFileContent has to run
// again after each parse.
bool CHtmlStyle::mfn_b_ParseValueFromNode(CConfigNode* node) {
    m_sHeaderFile.clear();
    m_sFooterFile.clear();
    m_sHeader.clear();
    m_sFooter.clear();
    CFileItem item;
    fn_v_ForEachNamedChild(node, "headerfile", [&](CConfigNode* child) {
        fn_b_ParseFileItemFromNode(child, item);
        m_sHeaderFile = item.m_sName;
    });
    fn_v_ForEachNamedChild(node, "footerfile", [&](CConfigNode* child) {
        fn_b_ParseFileItemFromNode(child, item);
        m_sFooterFile = item.m_sName;
    });
    return true;
}

// The header is read first, and the footer is not attempted if that fails. A style naming neither
// file succeeds with both texts empty.
bool CHtmlStyle::mfn_b_LoadFileContent(const std::string& folder) {
    if (!fn_b_LoadTextFileContent(fn_s_PiecePath(folder, m_sHeaderFile), m_sHeader) ||
        !fn_b_LoadTextFileContent(fn_s_PiecePath(folder, m_sFooterFile), m_sFooter)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// The base parser is called by its qualified name, which bypasses virtual dispatch and fills the
// header and footer part. The table then pairs each row element with the member that receives its
// class.
bool CTableStyle::mfn_b_ParseValueFromNode(CConfigNode* node) {
    CHtmlStyle::mfn_b_ParseValueFromNode(node);
    // clang-format off
    const struct { const char* name; std::string* field; } classes[] = {
        {"titlerow",   &m_sTitleRow},
        {"solidrow",   &m_sSolidRow},
        {"oddrow",     &m_sOddRow},
        {"evenrow",    &m_sEvenRow},
        {"summaryrow", &m_sSummaryRow},
        {"weekendrow", &m_sWeekendRow},
    };
    // clang-format on
    for (const auto& row : classes) {
        // fn_b_ParseClassFromNode leaves its target alone when there is no "class" child, so the
        // old value has to be dropped here.
        row.field->clear();
        fn_v_ForEachNamedChild(node, row.name, [&row](CConfigNode* child) { fn_b_ParseClassFromNode(child, *row.field); });
    }
    // Done after the loop so that the solid row's class is already known, wherever the two
    // elements stand in the document.
    if (m_sWeekendRow.empty()) m_sWeekendRow = m_sSolidRow;
    return true;
}

bool CChartStyle::mfn_b_ParseValueFromNode(CConfigNode* node) {
    *this = CChartStyle();
    // A second "font" element resets the font before reading it. If the first sets size 12 and the
    // second gives only a name, the size ends up as 9, not 12.
    fn_v_ForEachNamedChild(node, "font", [this](CConfigNode* child) { m_xFont.mfn_b_ParseValueFromNode(child); });
    CFileItem item;
    const struct { const char* name; std::string* field; } files[] = {
        {"html", &m_sHtmlFile}, {"flashhtml", &m_sFlashHtmlFile}, {"flashscript", &m_sFlashScriptFile}};
    for (const auto& file : files) {
        fn_v_ForEachNamedChild(node, file.name, [&](CConfigNode* child) {
            fn_b_ParseFileItemFromNode(child, item);
            *file.field = item.m_sName;
        });
    }
    return true;
}

// Depends on the file names set by the parser. The three reads run in order and stop at the first
// failure, so later texts may stay unread.
bool CChartStyle::mfn_b_LoadFileContent(const std::string& folder) {
    if (!fn_b_LoadTextFileContent(fn_s_PiecePath(folder, m_sHtmlFile), m_sHtml) ||
        !fn_b_LoadTextFileContent(fn_s_PiecePath(folder, m_sFlashHtmlFile), m_sFlashHtml) ||
        !fn_b_LoadTextFileContent(fn_s_PiecePath(folder, m_sFlashScriptFile), m_sFlashScript)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// ---- CReportTemplate ----

bool CReportTemplate::mfn_b_Load(const char* path) {
    CConfigFileManager manager;
    // Set before mfn_b_Read because the mode has to be in place when the text is parsed.
    manager.m_iKeyValueMode = 0;
    if (!manager.mfn_b_Read(path ? path : "")) {
        KLOG_ERROR("");
        return false;
    }
    // Parsing comes before the piece files are read because it supplies their names. The node tree
    // belongs to the local manager and ends with it; the parsers keep strings, not node pointers.
    if (!mfn_b_ParseValueFromNode(&manager.m_root)) {
        KLOG_ERROR("");
        return false;
    }
    if (!mfn_b_LoadHtmlFileContent()) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// Recognised names are handled here and not descended into by this function; other nodes only pass
// the walk down. With "pagestyle" inside an unknown element, the root recurses into that element,
// which recurses into "pagestyle".
bool CReportTemplate::mfn_b_ParseValueFromNode(CConfigNode* node) {
    const std::string& name = node->mfn_s_GetName();
    CFileItem item;
    if (name == "copyfiles") return mfn_b_ParseCopyFiles(node);
    if (name == "name") return fn_b_ParseTextFromNode(node, m_sName);
    if (name == "author") return fn_b_ParseTextFromNode(node, m_sAuthor);
    if (name == "version") return fn_b_ParseTextFromNode(node, m_sVersion);
    if (name == "indexfile" || name == "leftmenupage") {
        fn_b_ParseFileItemFromNode(node, item);
        (name == "indexfile" ? m_sIndexFile : m_sLeftMenuPage) = item.m_sName;
        return true;
    }
    if (name == "chartstyle") return m_xChartStyle.mfn_b_ParseValueFromNode(node);
    if (name == "pagestyle") return m_xPageStyle.mfn_b_ParseValueFromNode(node);
    if (name == "tablestyle") return m_xTableStyle.mfn_b_ParseValueFromNode(node);
    if (name == "sectionstyle") return m_xSectionStyle.mfn_b_ParseValueFromNode(node);
    // A node without children visits nothing and returns true, so unknown leaf elements are
    // accepted silently.
    return fn_b_ForEachChild(node, [this](CConfigNode* child) { return mfn_b_ParseValueFromNode(child); });
}

// Clearing first lets a later "copyfiles" element replace an earlier one instead of adding to it.
// Repeated names within one element are kept.
bool CReportTemplate::mfn_b_ParseCopyFiles(CConfigNode* node) {
    m_vsCopyFiles.clear();
    CFileItem item;
    fn_v_ForEachNamedChild(node, "file", [&](CConfigNode* child) {
        item.mfn_b_ParseValueFromNode(child);
        m_vsCopyFiles.push_back(item.m_sName);
    });
    return true;
}

// Needs m_sFolder and the parsed file names. The || chain stops at the first piece that fails,
// leaving the later ones unread.
bool CReportTemplate::mfn_b_LoadHtmlFileContent() {
    if (!fn_b_LoadTextFileContent(fn_s_PiecePath(m_sFolder, m_sIndexFile), m_sIndexPiece) ||
        !fn_b_LoadTextFileContent(fn_s_PiecePath(m_sFolder, m_sLeftMenuPage), m_sLeftMenuPiece) ||
        !m_xChartStyle.mfn_b_LoadFileContent(m_sFolder) || !m_xPageStyle.mfn_b_LoadFileContent(m_sFolder) ||
        !m_xTableStyle.mfn_b_LoadFileContent(m_sFolder) || !m_xSectionStyle.mfn_b_LoadFileContent(m_sFolder)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// With m_sFolder "/t/Blue", the name "img/a.png" gives "/t/Blue/img/a.png", while "/x/a.png" is
// returned unchanged. The path is only built; whether the file exists is not checked.
std::string CReportTemplate::mfn_s_GetFullPathFromFileName(const std::string& name) const {
    if (name.empty()) {
        KLOG_ERROR("");
        return std::string();
    }
    if (name[0] == '/') return name;
    return fn_s_PiecePath(m_sFolder, name);
}
