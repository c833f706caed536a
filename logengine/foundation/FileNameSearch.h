// Copyright (c) Kurmo Rivex developers.
//
// Wildcard patterns for file names and text fields: CFileNameSearchString,
// one pattern with its matcher, and CFileNameSearchParser, which cuts a
// user's search text ("folder/ex*.log; ex*.txt") into a folder and patterns.
//
// Pattern rules: "*" matches any run of characters, the empty run included;
// "?" matches exactly one character that is not "."; every other character
// matches itself (ASCII letters also in the other case when the match is not
// case-sensitive). The substring form matches when the pattern matches any
// part of the name. Matching backtracks fully: "*.log" matches "a.log.log".
//
// Thread-safety: a const CFileNameSearchString may be matched from any
// number of threads at once; changing it needs exclusive access. The parser
// is a plain value used by one thread. Saving and loading use a
// configuration node (ConfigNode.h) and follow its threading rules.
#pragma once

#include <string>
#include <string_view>

#include "foundation/KContainers.h"

class CConfigNode;

class CFileNameSearchString {
public:
    // Empty text (matches only the empty name), wildcard flag false.
    CFileNameSearchString() = default;
    // The given text, wildcard flag false.
    explicit CFileNameSearchString(const std::string& text);
    // Copies take the text and the flag.
    CFileNameSearchString(const CFileNameSearchString& other) = default;
    CFileNameSearchString& operator=(const CFileNameSearchString& other) = default;
    virtual ~CFileNameSearchString();

    const std::string& mfn_s_GetSearchText() const { return m_sSearchText; }
    // Replaces the pattern; the wildcard flag is left as it was.
    void mfn_v_SetSearchText(const std::string& text);

    // Sets the flag: true when the text holds "?" or "*".
    void mfn_v_CheckWildcard();
    // The flag as mfn_v_CheckWildcard last set it; false after construction
    // and not changed by mfn_v_SetSearchText.
    bool mfn_b_HasWildcard() const { return m_bHasWildcard; }

    // Writes the text as the quoted key "searchtext" (the flag is not
    // stored). True; a write error throws CKException from the node.
    // False with an "ERROR!" line for a NULL node.
    bool mfn_b_Save(CConfigNode* node) const;
    // Reads "searchtext" into the text; the flag stays as it was. False with
    // an "ERROR!" line when the node is NULL or the key is missing (the text
    // is then empty).
    bool mfn_b_Load(CConfigNode* node);

    // Whether name matches the pattern (rules above). caseSensitive false
    // folds ASCII letters of both sides; substring true matches the pattern
    // against any part of the name (as if it were "*" + text + "*").
    // Allocates nothing; cannot fail.
    bool mfn_b_IsMatch(std::string_view name, bool caseSensitive, bool substring) const;

private:
    void mfn_v_Prepare();

    std::string m_sSearchText;
    bool m_bHasWildcard = false;
    // Derived from m_sSearchText by mfn_v_Prepare: the pattern with runs of
    // "*" collapsed, and its ASCII lower-case form.
    std::string m_sPattern;
    std::string m_sPatternLower;
};

class CFileNameSearchParser {
public:
    CFileNameSearchParser() = default;
    explicit CFileNameSearchParser(const std::string& searchText) : m_sSearchText(searchText) {}

    // Empties patterns, then: trims blanks from m_sSearchText, turns every
    // "\" into "/", puts the text before the last "/" into m_sFolder (empty
    // when there is none) and leaves the rest in m_sSearchText; cuts that
    // rest into patterns at blanks, "," and ";" and around double-quoted
    // parts (a quoted part is one pattern, blanks included, quotes dropped).
    // Empty patterns are never added. An unclosed quote logs an "ERROR!"
    // line and the rest of the text becomes the last pattern. Appends one
    // search string per pattern, flag false (callers then call
    // mfn_v_CheckWildcard). Returns 0.
    int mfn_i_ParseSearchString(kvector<CFileNameSearchString>& patterns);

    // The user's text before parsing; the file-name part after it.
    std::string m_sSearchText;
    // Set by parsing.
    std::string m_sFolder;
};
