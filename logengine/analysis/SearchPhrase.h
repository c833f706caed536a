// Copyright (c) Kurmo Rivex developers.
//
// Search phrases and user agents, the recognitions that record processing
// asks for: which search engine a referring site is, which phrase a
// search-engine referrer carries (decoded to UTF-8), whether a user agent is
// a robot (cached in its user-agent map entry), and the short browser name
// the Browser filter item compares. The keyword tables they scan belong to
// the configuration layer (config/KeywordSearchTable.h); the caller (the
// analyzer) hands in the tables and options of the run.
//
// Nothing here allocates per call except where noted (a phrase in another
// code page is converted through a copy; the first sight of an agent in a
// map inserts its key into the string arena). Results go into fixed
// buffers owned by the caller.
//
// Thread-safety: none. Keyword-table searches write into the table, so one
// analysis thread uses a table at a time; the free functions that take only
// const arguments may run anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/KeywordSearchTable.h"
#include "statdb/WebBaseStatData.h"

class CKField;
class CReferrerSiteStatData;
class CWebLogOption;

// The phrase of one referrer: at most 16383 bytes followed by a NUL. The
// analyzer keeps one and reuses it for every referrer.
struct CSEPhraseBuffer {
    static constexpr int32_t kSize = 16384;

    std::string_view mfn_s_View() const { return std::string_view(m_acText, static_cast<size_t>(m_iLength)); }
    void mfn_v_Clear() {
        m_iLength = 0;
        m_acText[0] = '\0';
    }

    char m_acText[kSize];
    int32_t m_iLength = 0;
};

// The longest character-set name read after a phrase's charset key; a
// longer run is cut there (and then names no known character set).
constexpr int32_t kMaxPhraseCharsetName = 63;

// The search engine of a referring site (lower-cased by the caller): its
// position in the options' search-engine list, -1 when the site is none;
// spec gets the position of the matching host entry (m_vSpecification). Any exception of
// the lookup is caught, logged with the site and gives -1.
int32_t fn_i_GetSearchEngineIndex(CKeywordSearchTable& table, std::string_view site, int32_t& spec);

// The search phrase of a search-engine referrer. site gives the engine
// (siteType, 0 or more) and its host entry (engineParam); query is the
// referrer's path part (statdb/URLSplitter.h), '?' and query included, up
// to its end or first NUL. True with the phrase in out (UTF-8, ASCII
// lower-cased; for the options' image-search engine neither converted nor
// lower-cased, and possibly empty). False, out empty, when the text holds
// no phrase, the decoded phrase is empty, the conversion from the
// host entry's (or the query's) code page fails, or the engine or
// host entry position lies outside the options' lists (the last two
// logged), or the page is one of the engine's redirects to a result
// ("url?q=<target>", "aclk?..."). A decoded NUL byte ends the phrase. The decoded bytes are
// converted from the host entry's code page only when they are not
// well-formed UTF-8; a code page the query names (the entry's charset key)
// is always used.
bool fn_b_GetSEPhrase(const CWebLogOption& option, const CReferrerSiteStatData& site, std::string_view query,
                      CSEPhraseBuffer& out);

// "Internet Explorer 6.x" and the like: at most 31 bytes and a NUL.
struct CBrowserNameBuffer {
    static constexpr int32_t kSize = 32;

    std::string_view mfn_s_View() const { return std::string_view(m_acText, static_cast<size_t>(m_iLength)); }

    char m_acText[kSize] = {};
    int32_t m_iLength = 0;
};

// The short browser name of an agent that begins with "Mozilla" ("%s %c.x"
// with "Internet Explorer", "Netscape" or "Mozilla" and a version
// character, or "Mozilla 0.x"). False, name empty, for any other agent and
// when the version character would lie past the end of the text. The text
// ends at its first NUL.
bool fn_b_GetBrowserName(std::string_view agent, CBrowserNameBuffer& name);

// The robot classification of user agents for one analysis: the spider
// index map of the options' spider list and the agent step of record
// processing. Holds a reference to the keyword table, which must outlive it.
class CAgentRecognizer {
public:
    explicit CAgentRecognizer(CKeywordSearchTable& table);

    // Spider name -> position in the options' spider list (agent list 1);
    // a repeated name keeps its later position. Call before an analysis.
    void mfn_v_InitSpiderTmpData(const CWebLogOption& option);
    // The position of a spider name; -1 when the list has none.
    int32_t mfn_i_GetSpiderIndex(std::string_view name) const;

    // Classifies a user-agent map entry on its first sight in a bucket (no
    // hits and saveFlag 0; otherwise nothing changes): a spider recognised
    // in agent sets kSaveFlagRobot with its spider position (0xFFFF when
    // the name is not in the list) in the upper 16 bits; anything else sets
    // kSaveFlagNoRobot.
    void mfn_v_ClassifyAgent(CWebBaseStatData& entry, std::string_view agent);

    // The agent step of one record. entry is the bucket's user-agent map
    // entry of the record's agent (field 28), looked up once by the caller
    // (the Spider filter item may have done so already): classified when
    // new, then hits + 1, bandwidth + total bytes (field 15), page views +
    // pageFlag (0 or 1).
    void mfn_v_ProcessAgent(CWebBaseStatData& entry, const CKField& record, int32_t pageFlag);

private:
    struct CNameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    CKeywordSearchTable& m_rTable;
    std::unordered_map<std::string, int32_t, CNameHash, std::equal_to<>> m_mapSpiderIndex;
    CUserAgentInfo m_xAgentInfo;
};
