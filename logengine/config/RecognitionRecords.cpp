// Copyright (c) Kurmo Rivex developers.
#include "config/RecognitionRecords.h"

#include <algorithm>
#include <cstddef>

#include "config/ConfigNodeIO.h"
#include "config/CountryTables.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/StringUtil.h"

namespace {

// Stores and loads the records for file types, agents and search engines, helps to build their
// lists, and turns a domain name into a description. The list helpers merge: a name already
// present gains a pattern or phrase key instead of a second entry, and fn_v_AddLanguage feeds the
// agent helper with spellings of a language code. Letter case is changed by ASCII rules
// throughout, for name ordering as well as for domain lookup.
char fn_c_AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char fn_c_AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII only: the process locale must not change the order of the lists.
bool fn_b_NameLessNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The unsigned cast makes bytes above 127 sort after ASCII; with a signed char they would
        // be negative and sort first.
        const auto ca = static_cast<unsigned char>(fn_c_AsciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(fn_c_AsciiLower(b[i]));
        if (ca != cb) return ca < cb;
    }
    // When one name begins with the other, the shorter comes first: "Opera" before "opera mini".
    // Names equal but for case give false both ways, as a sort requires.
    return a.size() < b.size();
}

// "id" is optional: a record without one waits for an id from the generator.
void fn_v_LoadID(CConfigNode* node, int32_t& id) {
    // Reset first so that a reused record does not keep its old id; the result of the read is
    // ignored, so a missing key does not fail the load.
    id = 0;
    node->mfn_b_GetIntValue("id", id);
}

}  // namespace

// ---- CFileType

bool CFileType::mfn_b_Save(CConfigNode* node) const {
    return CIDObj::mfn_b_Save(node) && node->mfn_b_AddStrValue("name", m_sName) &&
           node->mfn_b_AddStrListValue("extension", m_vsExtension);
}

bool CFileType::mfn_b_Load(CConfigNode* node) {
    fn_v_LoadID(node, m_iID);
    return fn_b_GetRequired(node, "name", m_sName) && fn_b_GetRequired(node, "extension", m_vsExtension);
}

// ---- CAgentSpecialData

bool CAgentSpecialData::mfn_b_Save(CConfigNode* node) const {
    return CIDObj::mfn_b_Save(node) && node->mfn_b_AddStrValue("name", m_sName) &&
           node->mfn_b_AddStrListValue("idstring", m_vsIDString);
}

bool CAgentSpecialData::mfn_b_Load(CConfigNode* node) {
    fn_v_LoadID(node, m_iID);
    // The URL is not written by mfn_b_Save, so it is emptied here rather than left over from the
    // record's earlier content.
    m_sURL.clear();
    return fn_b_GetRequired(node, "name", m_sName) && fn_b_GetRequired(node, "idstring", m_vsIDString);
}

// ---- CSearchEngineSpecialData

bool CSearchEngineSpecialData::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddStrValue("urlid", m_sURLID) && node->mfn_b_AddIntValue("defcodepageid", m_iDefCodePageID) &&
           node->mfn_b_AddStrValue("codepageheader", m_sCodePageHeader) &&
           node->mfn_b_AddStrListValue("phraseheader", m_vsPhraseHeader);
}

// Unlike the other records here, a specification has no id; within its engine it is told apart by
// m_sURLID.
bool CSearchEngineSpecialData::mfn_b_Load(CConfigNode* node) {
    return fn_b_GetRequired(node, "urlid", m_sURLID) && fn_b_GetRequired(node, "defcodepageid", m_iDefCodePageID) &&
           fn_b_GetRequired(node, "codepageheader", m_sCodePageHeader) &&
           fn_b_GetRequired(node, "phraseheader", m_vsPhraseHeader);
}

// ---- CSearchEngineData

bool CSearchEngineData::mfn_b_Save(CConfigNode* node) const {
    return CIDObj::mfn_b_Save(node) && node->mfn_b_AddStrValue("name", m_sName) &&
           fn_b_SaveChildNodes(node, "specification", m_vSpecification);
}

bool CSearchEngineData::mfn_b_Load(CConfigNode* node) {
    fn_v_LoadID(node, m_iID);
    // Emptied before the name is read, so a load that stops at a missing name leaves no
    // specifications from earlier content.
    m_vSpecification.clear();
    return fn_b_GetRequired(node, "name", m_sName) && fn_b_LoadChildNodes(node, "specification", m_vSpecification);
}

// ---- List helpers

void fn_v_AddAgentSpecialData(CAgentList& list, const std::string& name, const std::string& pattern,
                              const char* url) {
    // Trimmed before the comparison, so " abc " and "abc" count as one pattern.
    const std::string trimmed = fn_s_Trim(pattern);
    // Names must match exactly, case included, although the ordering below ignores case. For an
    // entry that exists, the url argument has no effect.
    auto entry = std::find_if(list.begin(), list.end(), [&](const CAgentSpecialData& a) { return a.m_sName == name; });
    if (entry != list.end()) {
        kvector<std::string>& patterns = entry->m_vsIDString;
        if (std::find(patterns.begin(), patterns.end(), trimmed) == patterns.end()) patterns.push_back(trimmed);
        return;
    }
    // No id is drawn from the generator here, in contrast to a new search engine below.
    CAgentSpecialData& added = list.emplace_back();
    added.m_sName = name;
    if (url) added.m_sURL = url;
    added.m_vsIDString.push_back(trimmed);
}

void fn_v_AddSearchEngineSpecification(CSearchEngineList& list, const std::string& name,
                                       const std::string& urlID, const std::string& phraseKey,
                                       int32_t codePage, const std::string& codePageKey, int32_t id) {
    auto engine = std::find_if(list.begin(), list.end(), [&](const CSearchEngineData& e) { return e.m_sName == name; });
    if (engine == list.end()) {
        CSearchEngineData& added = list.emplace_back();
        added.m_sName = name;
        // An id of 0 asks for a generated one. For an engine already in the list the id argument
        // is not used.
        added.m_iID = id != 0 ? id : fn_x_GetSysIDGenerator().mfn_i_NewID();
        // Adding an element may move the vector's storage and always invalidates the old end
        // iterator, so the position is taken again.
        engine = list.end() - 1;
    }
    kvector<CSearchEngineSpecialData>& specs = engine->m_vSpecification;
    auto spec = std::find_if(specs.begin(), specs.end(),
                             [&](const CSearchEngineSpecialData& s) { return s.m_sURLID == urlID; });
    if (spec != specs.end()) {
        // The latest call decides the default code page, while m_sCodePageHeader stays as the
        // first call set it. Phrase keys accumulate without duplicates, in the order they arrive.
        spec->m_iDefCodePageID = codePage;
        kvector<std::string>& keys = spec->m_vsPhraseHeader;
        if (std::find(keys.begin(), keys.end(), phraseKey) == keys.end()) keys.push_back(phraseKey);
        return;
    }
    CSearchEngineSpecialData& added = specs.emplace_back();
    added.m_sURLID = urlID;
    added.m_iDefCodePageID = codePage;
    added.m_sCodePageHeader = codePageKey;
    added.m_vsPhraseHeader.push_back(phraseKey);
}

void fn_v_AddLanguage(CAgentList& list, const std::string& code, const std::string& language) {
    // The code is added as given, then once more with everything after the first dash in upper
    // case: "pt-br" yields "pt-br" and "pt-BR". A code such as "en" yields one pattern, and for
    // "pt-BR" the second call finds a duplicate and adds nothing.
    fn_v_AddAgentSpecialData(list, language, code, nullptr);
    const std::size_t dash = code.find('-');
    if (dash == std::string::npos) return;
    std::string upper = code;
    std::transform(upper.begin() + static_cast<std::ptrdiff_t>(dash) + 1, upper.end(),
                   upper.begin() + static_cast<std::ptrdiff_t>(dash) + 1, fn_c_AsciiUpper);
    fn_v_AddAgentSpecialData(list, language, upper, nullptr);
}

// The helpers above search from front to back, so a list may be sorted in this order without
// disturbing later additions.
bool fn_b_AgentNameLess(const CAgentSpecialData& a, const CAgentSpecialData& b) {
    return fn_b_NameLessNoCase(a.m_sName, b.m_sName);
}

bool fn_b_AgentNameLess(const CSearchEngineData& a, const CSearchEngineData& b) {
    return fn_b_NameLessNoCase(a.m_sName, b.m_sName);
}

// ---- CTopLevelDomainDescription

namespace {

// Labels have to be lower case, because the lookup lowers its search text before it consults the
// map filled from these rows.
struct SDomainLabel {
    const char* pszLabel;
    const char* pszDesc;
};

// clang-format off
constexpr SDomainLabel kDomainLabels[] = {
    {"edu",  "Educational"},
    {"ed",   "Educational"},
    {"mil",  "Military"},
    {"int",  "International"},
    {"net",  "Network"},
    {"ne",   "Network"},
    {"gov",  "Government"},
    {"go",   "Government"},
    {"govr", "Government"},
    {"arpa", "ARPANET"},
    {"com",  "Commercial"},
    {"co",   "Commercial"},
    {"biz",  "Commercial"},
    {"org",  "Organization"},
    {"or",   "Organization"},
};
// clang-format on

}  // namespace

CTopLevelDomainDescription::CTopLevelDomainDescription() {
    for (const SDomainLabel& row : kDomainLabels) m_mapDesc[row.pszLabel] = row.pszDesc;
}

CTopLevelDomainDescription::~CTopLevelDomainDescription() = default;

std::string CTopLevelDomainDescription::mfn_s_GetToplevelDomainDesc(const std::string& domain) const {
    if (m_mapDesc.empty()) {
        KLOG_ERROR("the domain map is not set up");
        return std::string();
    }
    // Only the part after the last dot is tried as a country, and only at two characters. If the
    // country table lists JP as Japan, "co.jp" gives "Japan - Commercial"; "com" skips that step
    // and gives "Commercial".
    const std::size_t dot = domain.rfind('.');
    std::string label = dot == std::string::npos ? domain : domain.substr(dot + 1);
    std::string result;
    if (label.size() == 2) {
        std::string code = label;
        std::transform(code.begin(), code.end(), code.begin(), fn_c_AsciiUpper);
        const int32_t country = fn_i_GetCountryIndex(code);
        if (country >= 0) {
            result = fn_p_GetCountryName(country);
            if (dot != std::string::npos && dot != 0) label = domain.substr(0, dot);
        }
    }
    std::transform(label.begin(), label.end(), label.begin(), fn_c_AsciiLower);
    const auto found = m_mapDesc.find(label);
    if (found != m_mapDesc.end()) {
        if (!result.empty()) result += " - ";
        result += found->second;
    }
    // An empty domain, or one ending in a dot, leaves an empty label that matches no row and ends
    // here as "Unknown".
    return result.empty() ? std::string("Unknown") : result;
}
