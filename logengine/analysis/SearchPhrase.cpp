// Copyright (c) Kurmo Rivex developers.
#include "analysis/SearchPhrase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "config/WebLogOption.h"
#include "foundation/CaughtException.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "statdb/KField.h"
#include "statdb/ReferrerSiteStatData.h"

namespace {

constexpr int32_t kCodePageUTF8 = 65001;
constexpr int32_t kPhraseCapacity = CSEPhraseBuffer::kSize - 1;

std::string_view fn_s_UpToNul(std::string_view text) {
    const void* nul = std::memchr(text.data(), 0, text.size());
    return nul ? text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

int fn_i_HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool fn_b_IsCharsetChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Appends to a phrase buffer, silently stopping at its capacity.
class CPhraseWriter {
public:
    explicit CPhraseWriter(CSEPhraseBuffer& out) : m_rOut(out) {}
    bool mfn_b_Full() const { return m_rOut.m_iLength >= kPhraseCapacity; }
    void mfn_v_Put(char c) {
        if (!mfn_b_Full()) m_rOut.m_acText[m_rOut.m_iLength++] = c;
    }

private:
    CSEPhraseBuffer& m_rOut;
};

// An escape whose hexadecimal digits start at text[at] and end before end:
// two digits give their byte; a single digit right before the end gives its
// own value; nothing left gives no byte (the introducer is dropped). Returns
// the digits consumed, -1 when the text there is no escape.
int fn_i_ReadHexEscape(std::string_view text, size_t at, size_t end, int& byte) {
    byte = -1;
    if (at >= end) return 0;
    const int high = fn_i_HexValue(text[at]);
    if (high < 0) return -1;
    if (at + 1 >= end) {
        byte = high;
        return 1;
    }
    const int low = fn_i_HexValue(text[at + 1]);
    if (low < 0) return -1;
    byte = high * 16 + low;
    return 2;
}

// Decodes a phrase value up to '&' or its end into out; a decoded NUL ends
// it early (the phrase is a C string downstream).
void fn_v_DecodePhraseValue(std::string_view value, CSEPhraseBuffer& out) {
    const size_t amp = value.find('&');
    const size_t end = amp == std::string_view::npos ? value.size() : amp;
    CPhraseWriter writer(out);
    bool pendingBlank = false;
    auto put = [&](char c) {
        if (pendingBlank) writer.mfn_v_Put(' ');
        pendingBlank = false;
        writer.mfn_v_Put(c);
    };
    size_t k = 0;
    while (k < end && !writer.mfn_b_Full()) {
        const char c = value[k];
        if (c == '+') {
            pendingBlank = true;
            ++k;
            continue;
        }
        size_t intro = 0;
        if (c == '%')
            intro = 1;
        else if (c == '\\' && k + 1 < end && value[k + 1] == 'x')
            intro = 2;
        if (intro == 0) {
            put(c);
            ++k;
            continue;
        }
        int byte = -1;
        const int digits = fn_i_ReadHexEscape(value, k + intro, end, byte);
        if (digits < 0) {  // no escape: the introducer's first character is text
            put(c);
            ++k;
            continue;
        }
        k += intro + static_cast<size_t>(digits);
        if (byte < 0) continue;
        if (byte == 0) return;
        // Only a literal '+' stands for a blank; "%2B" is the character itself ("c%2B%2B").
        put(static_cast<char>(byte));
    }
}

// The image-search phrase: the text between "%3Fq%3D" and the next "%26",
// with "%XX" and "%25XX" decoded and a decoded '+' as a blank.
bool fn_b_GetImageSearchPhrase(std::string_view query, CSEPhraseBuffer& out) {
    constexpr std::string_view kStart = "%3Fq%3D";
    const size_t start = query.find(kStart);
    if (start == std::string_view::npos) return false;
    const size_t begin = start + kStart.size();
    const size_t end = query.find("%26", begin);
    if (end == std::string_view::npos) return false;
    CPhraseWriter writer(out);
    for (size_t k = begin; k < end && !writer.mfn_b_Full();) {
        const char c = query[k];
        int byte = -1;
        if (c == '%' && k + 5 <= end && query[k + 1] == '2' && query[k + 2] == '5' &&
            fn_i_HexValue(query[k + 3]) >= 0 && fn_i_HexValue(query[k + 4]) >= 0) {
            byte = fn_i_HexValue(query[k + 3]) * 16 + fn_i_HexValue(query[k + 4]);
            k += 5;
        } else if (c == '%' && k + 3 <= end && fn_i_HexValue(query[k + 1]) >= 0 && fn_i_HexValue(query[k + 2]) >= 0) {
            byte = fn_i_HexValue(query[k + 1]) * 16 + fn_i_HexValue(query[k + 2]);
            k += 3;
        } else {
            writer.mfn_v_Put(c);
            ++k;
            continue;
        }
        if (byte == 0) break;
        writer.mfn_v_Put(byte == '+' ? ' ' : static_cast<char>(byte));
    }
    out.m_acText[out.m_iLength] = '\0';
    return true;
}

// The code page of a phrase: the engine host entry's default, replaced by the
// character set that the query names after the charset key, or by UTF-8 when
// the entry has no key and the query says "=UTF-8". named tells whether the
// query named it.
int32_t fn_i_GetPhraseCodePage(const CSearchEngineSpecialData& spec, std::string_view query, bool& named) {
    int32_t codePage = spec.m_iDefCodePageID;
    named = false;
    if (!spec.m_sCodePageHeader.empty()) {
        const size_t at = query.find(spec.m_sCodePageHeader);
        if (at != std::string_view::npos) {
            named = true;
            char name[kMaxPhraseCharsetName + 1];
            size_t n = 0;
            for (size_t k = at + spec.m_sCodePageHeader.size();
                 k < query.size() && n < static_cast<size_t>(kMaxPhraseCharsetName) && fn_b_IsCharsetChar(query[k]); ++k)
                name[n++] = query[k];
            name[n] = '\0';
            codePage = CCharsetUtil::mfn_i_GetCodepageIDByName(name);
        }
    } else if (codePage != kCodePageUTF8 && query.find("=UTF-8") != std::string_view::npos) {
        codePage = kCodePageUTF8;
        named = true;
    }
    return codePage;
}

// Pages of an engine that lead on to a result ("url?q=<target>"): their
// query names the target, not what was searched.
// clang-format off
constexpr std::string_view kRedirectPages[] = {
    "url",            // Google: links from results, mail and documents
    "aclk",           // Google: advertisements
    "ck/a",           // Bing
    "clck/jsredir",   // Yandex
    "l/",             // DuckDuckGo
    "link",
};
// clang-format on

bool fn_b_IsRedirectPage(std::string_view query) {
    if (query.starts_with('/')) query.remove_prefix(1);
    const std::string_view page = query.substr(0, query.find('?'));
    return std::find(std::begin(kRedirectPages), std::end(kRedirectPages), page) != std::end(kRedirectPages);
}

}  // namespace

int32_t fn_i_GetSearchEngineIndex(CKeywordSearchTable& table, std::string_view site, int32_t& spec) {
    try {
        int32_t engine = -1;
        return table.mfn_i_GetSearchEngineIndex(site, engine, spec);
    } catch (...) {
        fn_v_LogDebugMsg("URL: %s", std::string(fn_s_UpToNul(site)).c_str());
        KLOG_CAUGHT_IN("Exception is catched in GetSearchEngineIndex");
        return -1;
    }
}

bool fn_b_GetSEPhrase(const CWebLogOption& option, const CReferrerSiteStatData& site, std::string_view query,
                      CSEPhraseBuffer& out) {
    out.mfn_v_Clear();
    query = fn_s_UpToNul(query);
    const int32_t engine = site.siteType;
    if (engine < 0 || static_cast<size_t>(engine) >= option.m_vSearchEngine.size()) {
        KLOG_ERROR(fn_s_Format("search engine index out of range: %d", engine));
        return false;
    }
    const kvector<CSearchEngineSpecialData>& specs = option.m_vSearchEngine[engine].m_vSpecification;
    if (site.engineParam < 0 || static_cast<size_t>(site.engineParam) >= specs.size()) {
        KLOG_ERROR(fn_s_Format("search engine host entry index out of range: %d", site.engineParam));
        return false;
    }
    const CSearchEngineSpecialData& spec = specs[site.engineParam];
    if (fn_b_IsRedirectPage(query)) return false;
    bool named = false;
    const int32_t codePage = fn_i_GetPhraseCodePage(spec, query, named);

    for (const std::string& key : spec.m_vsPhraseHeader) {
        if (key.empty()) continue;
        for (size_t at = query.find(key); at != std::string_view::npos; at = query.find(key, at + 1)) {
            if (at == 0 || (query[at - 1] != '&' && query[at - 1] != '?')) continue;
            std::string_view value = query.substr(at + key.size());
            if (value.starts_with("cache:")) {
                const size_t stop = value.find_first_of("+&", 6);
                value.remove_prefix(stop == std::string_view::npos ? value.size()
                                                                   : stop + (value[stop] == '+' ? 1 : 0));
            } else if (value.starts_with('+')) {
                value.remove_prefix(1);
            }
            fn_v_DecodePhraseValue(value, out);
            if (out.m_iLength == 0) return false;
            // Engines that once sent their local code page send UTF-8 today:
            // the entry's code page is for bytes that are not UTF-8. A code
            // page the query names is believed.
            const bool utf8 = !named && CCharsetUtil::mfn_b_IsWellFormedUTF8(out.m_acText, out.m_iLength);
            if (codePage != kCodePageUTF8 && !utf8) {
                const int converted =
                    CCharsetUtil::mfn_i_ConvertToUTF8(out.m_acText, out.m_iLength, out.m_acText, kPhraseCapacity, codePage);
                if (converted < 1) {
                    KLOG_ERROR(fn_s_Format("failed in converting a search phrase from code page %d", codePage));
                    out.mfn_v_Clear();
                    return false;
                }
                out.m_iLength = converted;
            }
            for (int32_t i = 0; i < out.m_iLength; ++i) {
                char& c = out.m_acText[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            out.m_acText[out.m_iLength] = '\0';
            return true;
        }
    }
    if (engine == option.m_iImageSearchIndex) return fn_b_GetImageSearchPhrase(query, out);
    return false;
}

bool fn_b_GetBrowserName(std::string_view agent, CBrowserNameBuffer& name) {
    name.m_iLength = 0;
    name.m_acText[0] = '\0';
    const std::string_view text = fn_s_UpToNul(agent);
    if (!text.starts_with("Mozilla")) return false;
    const std::string_view rest = text.size() > 8 ? text.substr(8) : std::string_view();
    constexpr size_t npos = std::string_view::npos;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* product = nullptr;
    char version = 0;

    size_t at = rest.find("compatible");
    if (at != npos) {
        const size_t msie = rest.find("MSIE", at + 10);
        if (msie == npos || msie + 5 >= rest.size()) return false;
        product = "Internet Explorer";
        version = rest[msie + 5];
    } else if (!rest.empty() && rest[0] >= '0' && rest[0] <= '4') {
        product = "Netscape";
        version = rest[0];
    } else if ((at = rest.find("Netscape")) != npos) {
        const size_t after = at + 8;
        if (after < rest.size() && isDigit(rest[after]))
            version = rest[after];
        else if (after + 1 < rest.size() && isDigit(rest[after + 1]))
            version = rest[after + 1];
        else
            return false;
        product = "Netscape";
    } else if ((at = rest.find("rv:")) != npos) {
        if (at + 3 >= rest.size() || !isDigit(rest[at + 3])) return false;
        product = "Mozilla";
        version = rest[at + 3];
    } else if (rest.find(" 0.") != npos) {
        product = "Mozilla";
        version = '0';
    } else {
        return false;
    }
    const int n = std::snprintf(name.m_acText, sizeof(name.m_acText), "%s %c.x", product, version);
    name.m_iLength = n < 0 ? 0 : std::min(n, CBrowserNameBuffer::kSize - 1);
    return true;
}

CAgentRecognizer::CAgentRecognizer(CKeywordSearchTable& table) : m_rTable(table) {}

void CAgentRecognizer::mfn_v_InitSpiderTmpData(const CWebLogOption& option) {
    m_mapSpiderIndex.clear();
    const CAgentList& spiders = option.m_vAgentList[AGENT_SPIDER];
    for (size_t i = 0; i < spiders.size(); ++i) m_mapSpiderIndex[spiders[i].m_sName] = static_cast<int32_t>(i);
}

int32_t CAgentRecognizer::mfn_i_GetSpiderIndex(std::string_view name) const {
    const auto found = m_mapSpiderIndex.find(name);
    return found == m_mapSpiderIndex.end() ? -1 : found->second;
}

void CAgentRecognizer::mfn_v_ClassifyAgent(CWebBaseStatData& entry, std::string_view agent) {
    if (entry.mfn_i64_Hits() != 0 || entry.saveFlag != 0) return;
    m_rTable.mfn_v_ParseUserAgent(agent, m_xAgentInfo);
    if (!m_xAgentInfo.mfn_b_Has(AGENT_SPIDER)) {
        entry.saveFlag |= kSaveFlagNoRobot;
        return;
    }
    const int32_t index = mfn_i_GetSpiderIndex(m_xAgentInfo.mfn_s_Get(AGENT_SPIDER));
    entry.saveFlag |= kSaveFlagRobot | (static_cast<uint32_t>(index) & 0xFFFFu) << 16;
}

void CAgentRecognizer::mfn_v_ProcessAgent(CWebBaseStatData& entry, const CKField& record, int32_t pageFlag) {
    // Classified on the entry's first hit only: no need to measure the text after it.
    if (entry.mfn_i64_Hits() == 0 && entry.saveFlag == 0) {
        const char* agent = record.mfn_psz_GetText(emLFFTUserAgent);
        mfn_v_ClassifyAgent(entry, agent ? std::string_view(agent) : std::string_view());
    }
    entry.counters[SORTFIELD_HITS] += 1;
    entry.counters[SORTFIELD_BANDWIDTH] += record.mfn_i_GetInt(emLFFTBytes);
    entry.counters[SORTFIELD_PAGEVIEWS] += pageFlag;
}
