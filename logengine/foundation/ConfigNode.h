// Copyright (c) Kurmo Rivex developers.
//
// CConfigNode: one node of a ".ml" configuration tree - named child nodes
// and key=value pairs. After a read (CConfigFileManager::mfn_b_Read) the
// typed getters answer from the tree; during a save the writers stream each
// line straight into the file the node's manager holds open, and only the
// nodes themselves stay in memory. The file format, the parser and the
// manager are in ConfigFileManager.h.
//
// Values: booleans "1"/"0", integers in decimal (always the "C" locale,
// whatever the process locale), texts quoted and escaped. Keys and node
// names read from a file are lower-cased (ASCII letters) and looked up
// without regard to case. A getter for a missing key returns false and
// leaves a number or bool output untouched, so a loader sets its default
// first; string and list outputs are emptied.
//
// Not thread-safe: a tree belongs to the one thread that reads or writes
// its file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CConfigFileManager;

class CConfigNode {
public:
    CConfigNode();
    // Frees the whole tree below the node (children and sibling chain).
    virtual ~CConfigNode();
    CConfigNode(const CConfigNode&) = delete;
    CConfigNode& operator=(const CConfigNode&) = delete;

    // ---- Navigation ----

    // Lower case for a node read from a file; as passed for a written one.
    const std::string& mfn_s_GetName() const { return m_sName; }
    int32_t mfn_i_GetDepth() const { return m_iDepth; }

    // previous != NULL: previous's next node of the same name (NULL at the
    // end of the chain); the position is ignored. Otherwise the child at that
    // position of m_vpChildren. Throws CKException "wrong index" (after a
    // serious-error line) for a position outside the list. Not owned.
    CConfigNode* mfn_p_GetChildNode(int32_t position, CConfigNode* previous);
    // First node named name (any case) when previous is NULL, else the node
    // after previous in that name's chain; NULL when the name is not there
    // or the chain ends. Loop: for (p = Find(n, NULL); p; p = Find(n, p)).
    // Only children created by the parser are found, not written ones.
    CConfigNode* mfn_p_FindChildNode(const std::string& name, CConfigNode* previous);

    // Deletes every child and the sibling chain, empties the values and
    // maps, resets depth, name, indent and the manager pointer.
    void mfn_v_Clear();

    // ---- Typed getters (after a read) ----
    // All lower-case the key and use the latest pair with that key. Each
    // returns false when the key is absent.

    // out = the stored value (trimmed and decoded); emptied when absent.
    // Throws CKException "wrong index" on a corrupt key map.
    bool mfn_b_GetOrigValue(const std::string& key, std::string& out) const;
    // As mfn_b_GetOrigValue, then one pair of enclosing double quotes removed.
    bool mfn_b_GetStrValue(const std::string& key, std::string& out) const;
    // out = (value == "1"); untouched when absent.
    bool mfn_b_GetBoolValue(const std::string& key, bool& out) const;
    // Leading blanks, optional sign, digits up to the first other character;
    // no digits give 0, out of range saturates. Untouched when absent.
    bool mfn_b_GetIntValue(const std::string& key, int32_t& out) const;
    // Signed 64-bit decimal. Untouched when absent. Throws CKException
    // "failed in reading <node>-><key>" when the value does not start with
    // a number (after blanks).
    bool mfn_b_GetValue(const std::string& key, int64_t& out) const;
    // Key "cpupercent" as a decimal floating-point number ("." as the point;
    // no number gives 0). Untouched when absent.
    bool mfn_b_GetCPUPercent(double& out) const;
    // Every item written by mfn_b_AddStrListValue, unchanged (quotes and
    // backslashes inside items included). out is emptied first. False when
    // absent, or after the error "miss right \"  " for an item without its
    // closing quote (out keeps the items before it).
    bool mfn_b_GetStrListValue(const std::string& key, std::vector<std::string>& out) const;
    // Key "dwarray": decimal numbers separated by blanks or tabs.
    bool mfn_b_GetDWordArray(std::vector<int32_t>& out) const;
    // Key "chartpalette": hexadecimal colours separated by blanks or tabs;
    // a piece without hexadecimal digits gives 0.
    bool mfn_b_GetChartPalette(std::vector<uint32_t>& out) const;

    // ---- Writers (between BeginSave and EndSave of the manager) ----
    // Each writes at once to the manager's open file and returns true. Key
    // lines throw CKException "failed in writing config file" (after a
    // serious-error line) when the write fails or no save is open. Tag and
    // comment lines ignore write errors; the manager's EndSave still fails
    // the whole save then.

    // One key line: indent, tab, key, "=", value as passed, line end.
    // REQUIRES: value is a number or a boolean ("1"/"0") - no CR, LF or "#".
    // Texts go through mfn_b_AddStrValue / mfn_b_AddStrListValue.
    bool mfn_b_AddUnCheckStr(const std::string& key, const std::string& value);
    bool mfn_b_AddIntValue(const std::string& key, int32_t value);
    bool mfn_b_AddInt64Value(const std::string& key, int64_t value);
    // Any text, quoted and escaped (fn_s_EncodeStr); reads back unchanged
    // through mfn_b_GetStrValue (a NUL byte cannot be stored and is dropped).
    bool mfn_b_AddStrValue(const std::string& key, const std::string& text);
    // Each item quoted and escaped, followed by one blank, on one line.
    bool mfn_b_AddStrListValue(const std::string& key, const std::vector<std::string>& items);
    // Key "acceptedsortfield", each item "%d ".
    bool mfn_b_AddSortFieldList(const std::vector<int32_t>& items);
    // Key "dwarray", each item "%d ".
    bool mfn_b_AddDWordArray(const std::vector<int32_t>& items);
    // Key "chartpalette", each item "%08x ".
    bool mfn_b_AddChartPalette(const std::vector<uint32_t>& colors);
    // Creates a child (name as passed, depth + 1, same manager), writes its
    // opening tag and appends it to m_vpChildren. The caller writes the
    // child's content, then calls mfn_b_EndNode on it. Owned by this node.
    CConfigNode* mfn_p_AddChildNode(const std::string& name);
    // Opening tag "<name>" after depth tabs.
    bool mfn_b_BeginNode();
    // Closing tag "</name>" after depth tabs.
    bool mfn_b_EndNode();
    // "# " lines after the node's indent; each LF of text starts a new one.
    bool mfn_b_AddComment(const std::string& text);

    // ---- Parser (ConfigFileManager.cpp) ----

    // Parses the NUL-terminated text at cursor into this node, up to its
    // closing tag or the end of the text; cursor is left after what was
    // consumed. False after an error that is not serious (logged). Throws
    // CKException on a serious syntax error (see ConfigFileManager.h).
    // REQUIRES: a manager is set (it holds the line counter and the mode).
    bool mfn_b_Parse(const char*& cursor);

    // First node of each distinct child name in order of first appearance;
    // later nodes of a name hang on that node's sibling chain. Owned. Read
    // directly by owners (size, elements by position); do not modify.
    std::vector<CConfigNode*> m_vpChildren;
    // Every key line in file order: lower-cased key, trimmed decoded value.
    // In text mode each text line is a pair with the empty key. Read-only.
    std::vector<std::pair<std::string, std::string>> m_vValues;

private:
    friend class CConfigFileManager;

    int32_t mfn_i_FindValue(const std::string& key) const;
    void mfn_v_AppendValue(std::string key, std::string raw);
    // The manager's open save file; NULL when no save is in progress.
    std::FILE* mfn_p_SaveStream() const;
    bool mfn_b_WriteTagLine(const char* open);
    bool mfn_b_ParseKeyLine(const char*& p);
    void mfn_v_ParseTextLine(const char*& p);
    bool mfn_b_ParseOpenTag(const char*& p);

    CConfigNode* m_pNext = nullptr;  // owned
    // Last node of the sibling chain, kept on the chain's first node so
    // that appending a sibling does not walk the chain. Not owned.
    CConfigNode* m_pLastSibling = nullptr;
    int32_t m_iDepth = 0;
    std::string m_sName;
    std::string m_sIndent;
    // Parallel to m_vValues: the value as it stood in the file (trimmed,
    // still escaped) when it held a backslash, else empty. The list getter
    // splits this text, so a quote inside an item cannot end the item.
    std::vector<std::string> m_vsRawValues;
    std::unordered_map<std::string, int32_t> m_mapChildName;
    std::unordered_map<std::string, int32_t> m_mapKey;
    CConfigFileManager* m_pManager = nullptr;  // not owned
};

// ASCII letters lowered; other bytes unchanged.
std::string fn_s_ConfigLower(std::string text);
