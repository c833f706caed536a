// Copyright (c) Kurmo Rivex developers.
#include "config/KeywordSearchTable.h"

#include <algorithm>
#include <cstring>

#include "config/BuiltinTables.h"
#include "config/WebLogOption.h"

namespace {

// The lists of the agent table, in build order: a keyword seen again
// belongs to the later list.
constexpr int32_t kAgentTableLists[] = {AGENT_OS, AGENT_SPIDER, AGENT_BROWSER, AGENT_MOBILEDEVICE, AGENT_LANGUAGE};

// Longest version number taken from an agent string.
constexpr size_t kMaxVersionDigits = 99;

// Character classes are ASCII-only on purpose: the current locale must not
// change what a log record is recognised as.
inline bool fn_b_IsLowerOrUnderscore(unsigned char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
inline bool fn_b_IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool fn_b_IsLetterOrDigit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || fn_b_IsDigit(c);
}
inline unsigned char fn_c_AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The tree stops at a NUL; the scans around it must stop there too.
std::string_view fn_s_UpToNul(std::string_view text) {
    const void* nul = std::memchr(text.data(), 0, text.size());
    return nul ? text.substr(0, static_cast<const char*>(nul) - text.data()) : text;
}

// True when text holds lowerNeedle, ignoring ASCII case; no lower-cased copy.
bool fn_b_ContainsNoCase(std::string_view text, std::string_view lowerNeedle) {
    if (lowerNeedle.size() > text.size()) return false;
    for (size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < lowerNeedle.size() && fn_c_AsciiLower(static_cast<unsigned char>(text[i + k])) ==
                                             static_cast<unsigned char>(lowerNeedle[k]))
            ++k;
        if (k == lowerNeedle.size()) return true;
    }
    return false;
}

// The digits starting at offset; empty when offset is at or past the end
// (a keyword ending the text has no version after it).
std::string_view fn_s_DigitRun(std::string_view text, size_t offset) {
    if (offset >= text.size()) return {};
    size_t end = offset;
    while (end < text.size() && end - offset < kMaxVersionDigits && fn_b_IsDigit(static_cast<unsigned char>(text[end])))
        ++end;
    return text.substr(offset, end - offset);
}

// A keyword of "*" only (or none) would match at every position.
bool fn_b_IsUsableKeyword(const std::string& keyword) { return keyword.find_first_not_of('*') != std::string::npos; }

}  // namespace

// ---- CUserAgentInfo

void CUserAgentInfo::mfn_v_Clear() {
    for (int32_t i = 0; i < AGENT_LISTCOUNT; ++i) {
        m_apText[i] = nullptr;
        m_auLength[i] = 0;
    }
    m_uPresent = 0;
    m_bBrowserOwned = false;
    m_acBrowser[0] = '\0';
}

bool CUserAgentInfo::mfn_b_Has(int32_t list) const {
    return list >= 0 && list < AGENT_LISTCOUNT && (m_uPresent & (1u << list)) != 0;
}

std::string_view CUserAgentInfo::mfn_s_Get(int32_t list) const {
    if (!mfn_b_Has(list)) return {};
    if (list == AGENT_BROWSER && m_bBrowserOwned) return std::string_view(m_acBrowser);
    return std::string_view(m_apText[list], m_auLength[list]);
}

void CUserAgentInfo::mfn_v_Set(int32_t list, std::string_view text) {
    if (list < 0 || list >= AGENT_LISTCOUNT) return;
    m_apText[list] = text.data();
    m_auLength[list] = static_cast<uint32_t>(text.size());
    m_uPresent |= 1u << list;
    if (list == AGENT_BROWSER) m_bBrowserOwned = false;
}

void CUserAgentInfo::mfn_v_SetVersionedBrowser(std::string_view product, std::string_view version) {
    // "%s %s.x"; both parts are bounded, so the buffer always holds them.
    size_t n = 0;
    auto append = [&](std::string_view part) {
        const size_t take = std::min(part.size(), kBrowserBufferSize - 1 - n);
        if (take > 0) std::memcpy(m_acBrowser + n, part.data(), take);
        n += take;
    };
    append(product);
    append(" ");
    append(version);
    append(".x");
    m_acBrowser[n] = '\0';
    m_uPresent |= 1u << AGENT_BROWSER;
    m_bBrowserOwned = true;
}

// ---- CKeywordSearchTable

CKeywordSearchTable::CKeywordSearchTable() = default;

CKeywordSearchTable::~CKeywordSearchTable() = default;

bool CKeywordSearchTable::mfn_b_Refresh(const CLogOption& option) {
    bool agentChanged = !m_bAgentBuilt;
    for (int32_t list : kAgentTableLists)
        if (!(m_vBuiltAgentList[list] == option.m_vAgentList[list])) agentChanged = true;
    const bool engineChanged = !m_bSearchEngineBuilt || !(m_vBuiltSearchEngine == option.m_vSearchEngine);
    if (agentChanged) mfn_v_BuildAgentSearchTree(option);
    if (engineChanged) mfn_v_BuildSearchEngineSearchTree(option);
    return agentChanged || engineChanged;
}

void CKeywordSearchTable::mfn_v_BuildAgentSearchTree(const CLogOption& option) {
    m_xAgentTree.mfn_v_DeleteChildren();
    for (int32_t list : kAgentTableLists) {
        for (const CAgentSpecialData& entry : option.m_vAgentList[list]) {
            if (entry.m_sName.empty()) continue;
            for (const std::string& pattern : entry.m_vsIDString)
                if (fn_b_IsUsableKeyword(pattern)) m_xAgentTree.mfn_v_AddString(pattern.c_str(), entry.m_sName, list);
        }
        m_vBuiltAgentList[list] = option.m_vAgentList[list];
    }
    m_bAgentBuilt = true;
}

void CKeywordSearchTable::mfn_v_BuildSearchEngineSearchTree(const CLogOption& option) {
    m_xSearchEngineTree.mfn_v_DeleteChildren();
    const CSearchEngineList& engines = option.m_vSearchEngine;
    for (size_t e = 0; e < engines.size(); ++e) {
        if (engines[e].m_sName.empty()) continue;
        const kvector<CSearchEngineSpecialData>& specs = engines[e].m_vSpecification;
        for (size_t s = 0; s < specs.size(); ++s) {
            if (!fn_b_IsUsableKeyword(specs[s].m_sURLID)) continue;
            const uint32_t tag = (static_cast<uint32_t>(s) << 16) | (static_cast<uint32_t>(e) & 0xFFFFu);
            m_xSearchEngineTree.mfn_v_AddString(specs[s].m_sURLID.c_str(), engines[e].m_sName,
                                                static_cast<int32_t>(tag));
        }
    }
    m_vBuiltSearchEngine = engines;
    m_bSearchEngineBuilt = true;
}

void CKeywordSearchTable::mfn_v_Clear() {
    m_xAgentTree.mfn_v_DeleteChildren();
    m_xSearchEngineTree.mfn_v_DeleteChildren();
    for (CAgentList& list : m_vBuiltAgentList) list.clear();
    m_vBuiltSearchEngine.clear();
    m_bAgentBuilt = false;
    m_bSearchEngineBuilt = false;
}

int32_t CKeywordSearchTable::mfn_i_GetSearchEngineIndex(std::string_view host, int32_t& engine, int32_t& spec) {
    engine = -1;
    const std::string_view text = fn_s_UpToNul(host);
    const char* const end = text.data() + text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        // Only word starts: a host key never matches inside a lower-case word.
        if (i > 0 && fn_b_IsLowerOrUnderscore(static_cast<unsigned char>(text[i - 1]))) continue;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        CAsciiStrSearchTreeItem* first = m_xSearchEngineTree.mfn_p_GetChild(c == '+' ? ' ' : c);
        if (first == nullptr) continue;
        const CAsciiStrSearchTreeItem* node = first->mfn_p_Search(text.data() + i + 1, end);
        if (node == nullptr) continue;
        const size_t after = i + static_cast<size_t>(node->mfn_i_GetDepth());
        if (after < text.size() && fn_b_IsLowerOrUnderscore(static_cast<unsigned char>(text[after]))) continue;
        // Mail, maps and the like under an engine's domain are sites.
        if (!fn_b_IsSearchHost(text, i, after)) break;
        const uint32_t tag = static_cast<uint32_t>(node->mfn_i_GetValue());
        engine = static_cast<int32_t>(tag & 0xFFFFu);
        spec = static_cast<int32_t>(tag >> 16);
        break;
    }
    return engine;
}

namespace {

// True when the text from after continues a longer language code of the
// tree ("en" in "en-USa"): that code, directly followed by a letter or a
// digit, lies inside a word, and so does the shorter one the tree fell
// back to.
bool fn_b_LongerLanguageInWord(const CAsciiStrSearchTreeItem* node, const char* after, const char* end) {
    for (const char* p = after; p < end && node != nullptr; ++p) {
        node = node->mfn_p_GetChild(static_cast<unsigned char>(*p));
        if (node != nullptr && node->mfn_b_HasKeyword() && node->mfn_i_GetValue() == AGENT_LANGUAGE && p + 1 < end &&
            fn_b_IsLetterOrDigit(static_cast<unsigned char>(p[1])))
            return true;
    }
    return false;
}

}  // namespace

void CKeywordSearchTable::mfn_v_ScanAgentTable(std::string_view text, CUserAgentInfo& info) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // Languages count only in the platform part: from the first "(" or "["
    // to the next ")" ("(Windows NT 10.0; en-US)", "[en] (Win98; I)"); the
    // rest of an agent is product names and URLs ("or" is no language).
    const size_t open = text.find_first_of("([");
    const size_t close = open == std::string_view::npos ? open : text.find(')', open);
    const char* const platformBegin = open == std::string_view::npos ? end : begin + open;
    const char* const platformEnd = close == std::string_view::npos ? end : begin + close;
    const char* pos = begin;
    while (pos < end) {
        const char* matchEnd = nullptr;
        const CAsciiStrSearchTreeItem* node = m_xAgentTree.mfn_p_Search(pos, end, &matchEnd);
        if (node == nullptr) {
            ++pos;
            continue;
        }
        const int32_t list = node->mfn_i_GetValue();
        if (list == AGENT_LANGUAGE) {
            // Two-letter codes are everywhere: take one only as a word of its own.
            const char* after = pos + node->mfn_i_GetDepth();
            if (pos < platformBegin || after > platformEnd ||
                (pos > begin && fn_b_IsLetterOrDigit(static_cast<unsigned char>(pos[-1]))) ||
                (after < end && fn_b_IsLetterOrDigit(static_cast<unsigned char>(*after))) ||
                fn_b_LongerLanguageInWord(node, after, end)) {
                ++pos;
                continue;
            }
        }
        info.mfn_v_Set(list, node->mfn_s_GetValueText());
        // Every usable keyword consumes a character; the guard keeps the scan finite regardless.
        pos = matchEnd > pos ? matchEnd : pos + 1;
    }
}

namespace {

// A browser that names itself by a token with its version after it. The
// first row whose token the agent holds names the browser; Chromium-based
// browsers carry "Chrome/" too, so their own tokens come first.
struct SBrowserToken {
    std::string_view svToken;
    std::string_view svProduct;
    // The version follows this token instead ("; wv)" has none of its own).
    std::string_view svVersionToken;
};

// clang-format off
constexpr SBrowserToken kBrowserTokens[] = {
    {"Firefox",         "Firefox",          {}},
    {"FxiOS/",          "Firefox",          {}},
    {"Edg/",            "Microsoft Edge",   {}},
    {"EdgA/",           "Microsoft Edge",   {}},
    {"EdgiOS/",         "Microsoft Edge",   {}},
    {"Edge/",           "Microsoft Edge",   {}},
    {"OPR/",            "Opera",            {}},
    {"SamsungBrowser/", "Samsung Internet", {}},
    {"YaBrowser/",      "Yandex Browser",   {}},
    {"HuaweiBrowser/",  "Huawei Browser",   {}},
    {"UCBrowser/",      "UC Browser",       {}},
    {"MiuiBrowser/",    "MIUI Browser",     {}},
    {"CriOS/",          "Chrome",           {}},
    {"; wv)",           "Android WebView",  "Chrome/"},
    {"Chrome/",         "Chrome",           {}},
};
// clang-format on

// A browser guessed from its tokens: "<product> <version>.x", or the
// product alone when unversioned.
struct SBrowserGuess {
    std::string_view svProduct;
    std::string_view svVersion;
    bool bVersioned = true;
};

// The browser of rest (the agent after "Mozilla/") from its product tokens,
// then Safari from "AppleWebKit" ... "Version/", then an app's web view on
// an iPhone or iPad ("AppleWebKit" ... "Mobile/" without "Version/"). False
// when none applies.
bool fn_b_GuessBrowserByToken(std::string_view rest, SBrowserGuess& guess) {
    const size_t npos = std::string_view::npos;
    for (const SBrowserToken& row : kBrowserTokens) {
        size_t at = rest.find(row.svToken);
        if (at == npos) continue;
        // "Firefox" is followed by one character ("/" or a blank) before its version.
        size_t version = at + row.svToken.size() + (row.svToken.back() == '/' ? 0 : 1);
        if (!row.svVersionToken.empty()) {
            at = rest.find(row.svVersionToken);
            version = at == npos ? rest.size() : at + row.svVersionToken.size();
        }
        guess = {row.svProduct, fn_s_DigitRun(rest, version)};
        return true;
    }
    const size_t webkit = rest.find("AppleWebKit");
    if (webkit == npos) return false;
    const size_t at = rest.find("Version/", webkit + 11);
    if (at != npos) {
        guess = {"Safari", fn_s_DigitRun(rest, at + 8)};
        return true;
    }
    if (rest.find("Mobile/", webkit + 11) != npos && (rest.find("(iPhone") != npos || rest.find("(iPad") != npos)) {
        guess = {"iOS app web view", {}, false};
        return true;
    }
    return false;
}

}  // namespace

void CKeywordSearchTable::mfn_v_GuessBrowser(std::string_view text, CUserAgentInfo& info) {
    if (text.substr(0, 7) != "Mozilla") {
        info.mfn_v_Set(AGENT_BROWSER, text);
        return;
    }
    // The text after "Mozilla/", "+" read as a blank as the tree does (W3C
    // logs write blanks so: ";+wv)").
    std::string blanks;
    std::string_view rest = text.size() > 8 ? text.substr(8) : std::string_view();
    if (rest.find('+') != std::string_view::npos) {
        blanks.assign(rest);
        std::replace(blanks.begin(), blanks.end(), '+', ' ');
        rest = blanks;
    }
    const size_t npos = std::string_view::npos;
    size_t at = rest.find("compatible");
    if (at != npos) {
        const size_t msie = rest.find("MSIE", at + 10);
        if (msie == npos)
            info.mfn_v_Set(AGENT_BROWSER, text);
        else
            info.mfn_v_SetVersionedBrowser("Internet Explorer", fn_s_DigitRun(rest, msie + 5));
    } else if ((at = rest.find("Trident/")) != npos && (at = rest.find("rv:", at + 8)) != npos) {
        // Internet Explorer 11 gives "Trident/7.0; rv:11.0" instead of "compatible; MSIE".
        info.mfn_v_SetVersionedBrowser("Internet Explorer", fn_s_DigitRun(rest, at + 3));
    } else if (SBrowserGuess guess; !fn_b_GuessBrowserByToken(rest, guess)) {
        info.mfn_v_Set(AGENT_BROWSER, text);
    } else if (guess.bVersioned) {
        info.mfn_v_SetVersionedBrowser(guess.svProduct, guess.svVersion);
    } else {
        info.mfn_v_Set(AGENT_BROWSER, guess.svProduct);
    }
}

void CKeywordSearchTable::mfn_v_ParseUserAgent(std::string_view agent, CUserAgentInfo& info) {
    info.mfn_v_Clear();
    const std::string_view text = fn_s_UpToNul(agent);
    mfn_v_ScanAgentTable(text, info);
    if (info.mfn_b_Has(AGENT_BROWSER) || info.mfn_b_Has(AGENT_SPIDER)) return;
    if (fn_b_ContainsNoCase(text, "spider") || fn_b_ContainsNoCase(text, "bot") ||
        fn_b_ContainsNoCase(text, "crawler")) {
        info.mfn_v_Set(AGENT_SPIDER, text);
        return;
    }
    mfn_v_GuessBrowser(text, info);
}
