// Copyright (c) Kurmo Rivex developers.
//
// CKeywordSearchTable: the two keyword tables through which the analyzer
// recognises a record's user agent (operating system, spider, browser,
// mobile device, browser language) and a referrer host's search engine.
// Both are built from the lists of the global options; the data root holds
// one CKeywordSearchTable. CUserAgentInfo is the result of a user-agent
// lookup. The server-attack signatures (agent list 3) are not in the tables:
// the analyzer matches them against requested URLs itself.
//
// Lookups allocate nothing and copy no text; results point into the table
// and into the searched text.
//
// Thread-safety: none. A search records its match end in the tree node it
// finds, so a table is built and searched by one thread at a time (the
// thread running the analysis; only one analysis runs at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/RecognitionRecords.h"
#include "foundation/AsciiStrSearchTreeItem.h"

class CLogOption;

// The names a user-agent lookup recognised, one per agent list number at
// most. A copy stays valid as long as the original: names point into the
// table (valid until its next build or clear) and into the searched text,
// except a browser name composed from a version number, which the object
// holds itself.
class CUserAgentInfo {
public:
    CUserAgentInfo() { mfn_v_Clear(); }

    // Forgets every name.
    void mfn_v_Clear();
    // True when a name was recognised for list (AGENT_OS ... AGENT_LANGUAGE).
    // An out-of-range list gives false.
    bool mfn_b_Has(int32_t list) const;
    // The name for list; empty when none (a present name can be empty too:
    // the whole agent string when that is empty).
    std::string_view mfn_s_Get(int32_t list) const;

private:
    friend class CKeywordSearchTable;

    // Sets the name for list to text (not copied).
    void mfn_v_Set(int32_t list, std::string_view text);
    // Sets the browser to "<product> <version>.x", held in m_acBrowser.
    void mfn_v_SetVersionedBrowser(std::string_view product, std::string_view version);

    // Version digits are capped at 99; the longest product is 17 characters.
    static constexpr size_t kBrowserBufferSize = 128;

    const char* m_apText[AGENT_LISTCOUNT];
    uint32_t m_auLength[AGENT_LISTCOUNT];
    // Bit n: list n has a name.
    uint32_t m_uPresent = 0;
    // The browser name lives in m_acBrowser (m_apText[AGENT_BROWSER] unused).
    bool m_bBrowserOwned = false;
    char m_acBrowser[kBrowserBufferSize];
};

class CKeywordSearchTable {
public:
    CKeywordSearchTable();
    ~CKeywordSearchTable();
    CKeywordSearchTable(const CKeywordSearchTable&) = delete;
    CKeywordSearchTable& operator=(const CKeywordSearchTable&) = delete;

    // Start of every analysis run: rebuilds each table whose source lists
    // differ from those of its last build (or that was never built or was
    // cleared), so edited lists take effect without a reload; an unchanged
    // table is kept, which costs one comparison of the lists. True when a
    // table was rebuilt. Cannot fail.
    bool mfn_b_Refresh(const CLogOption& option);

    // Rebuilds the agent table from agent lists 0, 1, 2, 4 and 5 in that
    // order, every entry in list order and every pattern in order, tagged
    // with the list number and valued with the entry's name. A pattern seen
    // again belongs to the later entry. Entries with an empty name and
    // patterns without a character other than "*" are skipped (they would
    // match everywhere).
    void mfn_v_BuildAgentSearchTree(const CLogOption& option);
    // Rebuilds the search-engine table: every engine in list order, every
    // specification in order, its host key valued with the engine's name
    // and tagged (specification index << 16) | (engine index & 0xFFFF). A
    // host key seen again belongs to the later specification. Empty names
    // and host keys are skipped.
    void mfn_v_BuildSearchEngineSearchTree(const CLogOption& option);
    // Empties both tables; the next refresh rebuilds them.
    void mfn_v_Clear();
    // True after a build of the agent table and before the next clear.
    bool mfn_b_IsAgentTableBuilt() const { return m_bAgentBuilt; }

    // The search engine whose host key stands as a word in host: tried at
    // the start and after every character that is neither a-z nor "_", and
    // accepted only when the character after the key is neither a-z nor "_".
    // Returns the engine index and writes it to engine (-1 when none); spec
    // gets the index of the engine's matching rule (its m_vSpecification
    // entry) only when an engine is found. A host
    // that fn_b_IsSearchHost (BuiltinTables.h) calls another service of the
    // engine's maker gives -1. The text ends at its first NUL.
    int32_t mfn_i_GetSearchEngineIndex(std::string_view host, int32_t& engine, int32_t& spec);

    // Fills info (cleared first) with the names recognised in agent: the
    // last match of each list in the string wins; a language code counts
    // only inside the platform part (the first "(" or "[" to the next ")")
    // and between characters that are neither letters nor digits. Without
    // a spider or browser match, a string holding "spider", "bot" or
    // "crawler" (any case) becomes its own spider name; otherwise a browser
    // is derived, after a leading "Mozilla/", from "MSIE", "Trident/" ...
    // "rv:", then the product tokens of Firefox, Edge, Opera, Samsung
    // Internet, Yandex Browser, Chrome on iOS, Android WebView and Chrome,
    // then "AppleWebKit" ... "Version/" (Safari) ("Internet Explorer 8.x",
    // "Microsoft Edge 120.x"); an iPhone or iPad web view without
    // "Version/" is "iOS app web view"; otherwise the whole string is the
    // browser. A version that would start past the
    // end of the text is empty ("Firefox .x"). The text ends at its first
    // NUL. info's names may point into agent: keep agent alive while using
    // them.
    void mfn_v_ParseUserAgent(std::string_view agent, CUserAgentInfo& info);

private:
    // The scan of the agent table over text; fills info.
    void mfn_v_ScanAgentTable(std::string_view text, CUserAgentInfo& info);
    // The browser guess from the text of an agent with no browser or spider.
    static void mfn_v_GuessBrowser(std::string_view text, CUserAgentInfo& info);

    CAsciiStrSearchTreeItem m_xAgentTree;
    CAsciiStrSearchTreeItem m_xSearchEngineTree;
    bool m_bAgentBuilt = false;
    bool m_bSearchEngineBuilt = false;
    // The lists the tables were built from, for mfn_b_Refresh.
    CAgentList m_vBuiltAgentList[AGENT_LISTCOUNT];
    CSearchEngineList m_vBuiltSearchEngine;
};
