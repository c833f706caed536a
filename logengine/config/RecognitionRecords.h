// Copyright (c) Kurmo Rivex developers.
//
// The records of the recognition lists held by the global options: file-type
// groups, agent entries (operating systems, spiders, browsers, server-attack
// signatures, mobile devices, browser languages) and search engines with
// their specifications; their save and load; the merging helpers the
// built-in tables (BuiltinTables.h) are written with; and the description
// of top-level domains used by the domain report.
//
// Records are plain values. Not thread-safe; the lists are edited on the
// main thread while no analysis runs.
#pragma once

#include <cstdint>
#include <string>

#include "config/IDObj.h"
#include "foundation/KContainers.h"

class CConfigNode;

// Agent list numbers of the global options.
enum EAgentListType : int32_t {
    AGENT_OS = 0,
    AGENT_SPIDER = 1,
    AGENT_BROWSER = 2,
    AGENT_SERVERATTACK = 3,
    AGENT_MOBILEDEVICE = 4,
    AGENT_LANGUAGE = 5,
    AGENT_LISTCOUNT = 6,
};

// One file-type group ("Page Files": htm, html, ...). Saved into a
// "filetype" node the caller creates: "id", "name", "extension".
class CFileType : public CIDObj {
public:
    CFileType() = default;
    CFileType(std::string name, kvector<std::string> extensions)
        : m_sName(std::move(name)), m_vsExtension(std::move(extensions)) {}

    // Writes the keys. Throws CKException when a line cannot be written.
    bool mfn_b_Save(CConfigNode* node) const;
    // "id" optional (0 when missing); "name" and "extension" required:
    // false after an error line when one is missing.
    bool mfn_b_Load(CConfigNode* node);

    // Every field, the id included.
    bool operator==(const CFileType& other) const {
        return m_iID == other.m_iID && m_sName == other.m_sName && m_vsExtension == other.m_vsExtension;
    }

    std::string m_sName;
    // Extensions without the dot, compared exactly.
    kvector<std::string> m_vsExtension;
};

// One recognition entry of an agent list. Saved into the node of its list
// ("os", "spider", "browser", "serverattack", "mobiledevice"): "id",
// "name", "idstring". The URL is never saved.
class CAgentSpecialData : public CIDObj {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    // "id" optional; "name" and "idstring" required. m_sURL is emptied.
    bool mfn_b_Load(CConfigNode* node);

    // Every field, the id and the URL included.
    bool operator==(const CAgentSpecialData& other) const {
        return m_iID == other.m_iID && m_sName == other.m_sName && m_sURL == other.m_sURL &&
               m_vsIDString == other.m_vsIDString;
    }

    std::string m_sName;
    // Home page of the product; only the built-in rows carry one.
    std::string m_sURL;
    // User-agent keywords ("*" matches any run), or URL texts for list 3.
    kvector<std::string> m_vsIDString;
};

// One way to recognise a search engine's referrer and read its phrase.
// Saved into a "specification" node: "urlid", "defcodepageid",
// "codepageheader", "phraseheader".
class CSearchEngineSpecialData {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    // Every key required; false after an error line when one is missing.
    bool mfn_b_Load(CConfigNode* node);

    bool operator==(const CSearchEngineSpecialData& other) const = default;

    // Host key: a piece of the referrer's host name.
    std::string m_sURLID;
    // Query keys before the phrase, normally ending in "=" ("q=").
    kvector<std::string> m_vsPhraseHeader;
    // Windows code page of the phrase when the referrer names none (0 none).
    int32_t m_iDefCodePageID = 0;
    // Query key naming the phrase's encoding ("ie="), or empty.
    std::string m_sCodePageHeader;
};

// One search engine. Saved into a "searchengine" node: "id", "name", then
// one child node "specification" per specification.
class CSearchEngineData : public CIDObj {
public:
    // False (error line) at the first specification that fails.
    bool mfn_b_Save(CConfigNode* node) const;
    // "id" optional, "name" required; the specifications are replaced by
    // the "specification" children in file order (none is allowed). False
    // when "name" is missing or a specification fails.
    bool mfn_b_Load(CConfigNode* node);

    // Every field, the id included.
    bool operator==(const CSearchEngineData& other) const {
        return m_iID == other.m_iID && m_sName == other.m_sName && m_vSpecification == other.m_vSpecification;
    }

    std::string m_sName;
    kvector<CSearchEngineSpecialData> m_vSpecification;
};

using CFileTypeList = kvector<CFileType>;
using CAgentList = kvector<CAgentSpecialData>;
using CSearchEngineList = kvector<CSearchEngineData>;

// Adds pattern (trimmed of blanks) to the entry named name (exact match),
// unless that entry already holds it; the url is then ignored. Without
// such an entry appends a new one (id 0, name, url when not NULL, the one
// pattern).
void fn_v_AddAgentSpecialData(CAgentList& list, const std::string& name, const std::string& pattern,
                              const char* url);

// Adds phraseKey to the specification with host key urlID of the engine
// named name (both exact). A missing engine is appended with id, or with
// the generator's next id when id is 0. An existing specification gets
// codePage as its default code page (its code-page key stays) and the
// phrase key when it lacks it; otherwise a new specification is appended.
void fn_v_AddSearchEngineSpecification(CSearchEngineList& list, const std::string& name,
                                       const std::string& urlID, const std::string& phraseKey,
                                       int32_t codePage, const std::string& codePageKey, int32_t id);

// Adds the language entry: pattern code, and when code holds a "-" also
// the code with everything after the first "-" upper-cased ("en-us" gives
// "en-us" and "en-US").
void fn_v_AddLanguage(CAgentList& list, const std::string& code, const std::string& language);

// Case-insensitive (ASCII) order of names; the sort order of the built-in
// lists (use with std::stable_sort).
bool fn_b_AgentNameLess(const CAgentSpecialData& a, const CAgentSpecialData& b);
bool fn_b_AgentNameLess(const CSearchEngineData& a, const CSearchEngineData& b);

// Descriptions of top-level domain labels for the domain report. Lives for
// one report table.
class CTopLevelDomainDescription {
public:
    // Fills the map with the built-in labels.
    CTopLevelDomainDescription();
    virtual ~CTopLevelDomainDescription();

    // "co.uk" -> "<country of UK> - Commercial", "com" -> "Commercial",
    // "de" -> "<country of DE>"; "Unknown" when nothing matches. Two-letter
    // labels are looked up in the country tables (CountryTables.h). An
    // empty map logs an error line and gives "".
    std::string mfn_s_GetToplevelDomainDesc(const std::string& domain) const;

    // Lower-case label -> description.
    khash_map<std::string, std::string> m_mapDesc;
};
