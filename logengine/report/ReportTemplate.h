// Copyright (c) Kurmo Rivex developers.
//
// CReportTemplate: one report template - a folder holding a description
// file "main.xml" and the HTML piece files it names - loaded into plain
// records: the template's name, the frameset and left menu pieces, the
// page, section, table and chart pieces, the CSS classes of table rows, the
// chart font and the files copied into every report folder. The list of all
// templates is CReportTemplateManager (ReportTemplateManager.h).
//
// "main.xml" is ".ml" text read in text mode (ConfigFileManager.h): each
// element is a node, the text between its tags the node's value (the last
// line of it; lines starting with "#" are comments). Recognised elements
// may stand at any depth inside unrecognised ones; inside a recognised one
// only its listed children are read. A recognised element met twice:
// the later one replaces the earlier.
//
// Piece files are read as bytes, without charset conversion, and may not
// hold NUL bytes (a piece ends at the first one). Nothing here writes a
// file.
//
// Not thread-safe while loading; a loaded template is read-only and may be
// read from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"
#include "foundation/Progress.h"

class CConfigNode;

// A file reference: a node with a "file" child that has a "name" child.
class CFileItem {
public:
    // name = value of the first "name" child of node. Throws CKException
    // (after a serious-error line) "\"name\" node is missed" when there is
    // no "name" child, "\"name\" node value is missed" when it has no
    // value. True otherwise.
    bool mfn_b_ParseValueFromNode(CConfigNode* node);

    std::string m_sName;
};

// The chart font: "name" and "size" text nodes.
class CFontItem {
public:
    // Resets to the defaults, then reads "name" and "size" (leading decimal
    // digits as strtol reads them, 0 without any; an empty value keeps 9).
    // Throws as fn_b_ParseTextFromNode for a child without a value.
    bool mfn_b_ParseValueFromNode(CConfigNode* node);

    std::string m_sName;
    int32_t m_iSize = 9;
};

// Header and footer piece of a page or section ("headerfile",
// "footerfile" file references).
class CHtmlStyle {
public:
    virtual ~CHtmlStyle() = default;

    // Empties the record, then reads the two file references. Throws as
    // fn_b_ParseFileItemFromNode.
    virtual bool mfn_b_ParseValueFromNode(CConfigNode* node);
    // Reads the two pieces from folder (see fn_b_LoadTextFileContent).
    // False, after an error line, when a piece file exists but cannot be
    // read.
    bool mfn_b_LoadFileContent(const std::string& folder);

    std::string m_sHeaderFile;
    std::string m_sFooterFile;
    std::string m_sHeader;
    std::string m_sFooter;
};

// Table header and footer plus the CSS classes of the grid's rows.
class CTableStyle : public CHtmlStyle {
public:
    // Empties all ten fields, reads header and footer as CHtmlStyle does
    // and the class items "titlerow" ... "weekendrow" (a "class" child each;
    // the last one counts). An empty weekendrow takes solidrow's value.
    bool mfn_b_ParseValueFromNode(CConfigNode* node) override;

    std::string m_sTitleRow;
    std::string m_sSolidRow;
    std::string m_sOddRow;
    std::string m_sEvenRow;
    std::string m_sSummaryRow;
    std::string m_sWeekendRow;
};

// The chart font and the pieces around image and Flash charts.
class CChartStyle {
public:
    // Resets everything (font name "", size 9), then reads "font" and the
    // file references "html", "flashhtml", "flashscript".
    bool mfn_b_ParseValueFromNode(CConfigNode* node);
    // Reads the three pieces from folder; false as CHtmlStyle's loader.
    bool mfn_b_LoadFileContent(const std::string& folder);

    CFontItem m_xFont;
    std::string m_sHtmlFile;
    std::string m_sFlashHtmlFile;
    std::string m_sFlashScriptFile;
    std::string m_sHtml;         // around an image chart ("charttype" 0)
    std::string m_sFlashHtml;    // around a Flash chart
    std::string m_sFlashScript;  // text of the page macro "headscript"
};

class CReportTemplate : public CProcessObj {
public:
    CReportTemplate() = default;
    ~CReportTemplate() override = default;
    CReportTemplate(const CReportTemplate&) = delete;
    CReportTemplate& operator=(const CReportTemplate&) = delete;

    // Reads path ("main.xml") in text mode, parses it from the root and
    // reads the piece files from m_sFolder. True when all three steps
    // succeed; false after an error line when the file cannot be read or a
    // piece file exists but cannot be read. Throws CKException (after its
    // serious-error line) when the file does not parse or lacks a required
    // value. REQUIRES: m_sFolder is set.
    bool mfn_b_Load(const char* path);
    // One node of "main.xml", by name: "name", "author", "version" (text
    // nodes), "indexfile", "leftmenupage" (file references), "copyfiles",
    // "chartstyle", "pagestyle", "tablestyle", "sectionstyle"; any other
    // node (the root included) recurses into its children in order and
    // stops at the first failure. Throws as the parsers it calls.
    bool mfn_b_ParseValueFromNode(CConfigNode* node);
    // Empties the copy-file list, then appends the name of each "file"
    // child in document order. Throws as CFileItem's parser.
    bool mfn_b_ParseCopyFiles(CConfigNode* node);
    // Reads the index, left menu, chart, page, table and section pieces in
    // that order; the first failure stops (error line, false).
    bool mfn_b_LoadHtmlFileContent();
    // Path of a copy file: name itself when it begins with "/" (absolute);
    // otherwise folder + "/" + name. "" after an error line for "".
    std::string mfn_s_GetFullPathFromFileName(const std::string& name) const;

    const std::string& mfn_s_GetName() const { return m_sName; }

    // Full path of the template folder, without a trailing "/".
    std::string m_sFolder;
    std::string m_sName;  // selects the template (compared without case)
    std::string m_sAuthor;
    std::string m_sVersion;
    std::string m_sIndexFile;     // frameset piece file
    std::string m_sLeftMenuPage;  // left menu piece file, also the page name written
    CChartStyle m_xChartStyle;
    CHtmlStyle m_xPageStyle;
    CTableStyle m_xTableStyle;
    CHtmlStyle m_xSectionStyle;
    kvector<std::string> m_vsCopyFiles;  // in document order
    std::string m_sIndexPiece;
    std::string m_sLeftMenuPiece;
};

// out = value of node (its last text line, one pair of enclosing double
// quotes removed). Throws CKException "<node name> value is missed" (after
// a serious-error line) when node has no value. True otherwise.
bool fn_b_ParseTextFromNode(CConfigNode* node, std::string& out);
// out.m_sName = the name of node's last "file" child ("" when it has none);
// each "file" child is parsed and may throw as CFileItem's parser.
bool fn_b_ParseFileItemFromNode(CConfigNode* node, CFileItem& out);
// out = the value of node's last "class" child; unchanged when there is
// none. Throws as fn_b_ParseTextFromNode.
bool fn_b_ParseClassFromNode(CConfigNode* node, std::string& out);
// out = the bytes of the file at path up to the first NUL. A missing or
// empty file, or a path naming a folder (an empty file name), logs an error
// line and gives true with out empty. False after an error line when the
// file cannot be opened or read, or is larger than 100 MiB.
bool fn_b_LoadTextFileContent(const std::string& path, std::string& out);
