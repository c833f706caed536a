// Copyright (c) Kurmo Rivex developers.
#include "analysis/FilterData.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "analysis/SearchPhrase.h"
#include "config/CountryTables.h"
#include "config/FilterNode.h"
#include "config/IPInfo.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/WebLogOption.h"
#include "foundation/EventLog.h"
#include "foundation/IPAddr.h"
#include "foundation/KTime.h"
#include "statdb/KField.h"
#include "statdb/WebVisitPathItem.h"

namespace {

// The list of agent definitions that a type 14, 15 or 16 item names.
const CAgentList* fn_p_GetItemAgentList(int32_t type, const CWebLogOption& option) {
    // The null result is for other item types; fn_v_InitFilterItemTempData dereferences the list
    // without a check, which holds because it calls this for the three types above alone.
    switch (type) {
        case FILTER_OS: return &option.m_vAgentList[AGENT_OS];
        case FILTER_BROWSER: return &option.m_vAgentList[AGENT_BROWSER];
        case FILTER_SPIDER: return &option.m_vAgentList[AGENT_SPIDER];
        default: return nullptr;
    }
}

void fn_v_AddPattern(CFilterItem& item, const std::string& text) {
    item.m_vLookupPattern.emplace_back(text);
    // The wildcard check runs on the stored element, after its text is in place, so that the
    // pattern is ready before the first match.
    item.m_vLookupPattern.back().mfn_v_CheckWildcard();
}

// Any lookup pattern matches text; an absent text is matched as "" (whole,
// case-sensitive) whatever the item's own mode.
bool fn_b_AnyPatternMatches(const CFilterItem& item, std::string_view text, bool caseSensitive, bool part) {
    for (const CFileNameSearchString& pattern : item.m_vLookupPattern)
        if (pattern.mfn_b_IsMatch(text, caseSensitive, part)) return true;
    // An item without patterns matches nothing here; callers that want another answer for an empty
    // list test for it first.
    return false;
}

bool fn_b_AnyPatternMatches(const CFilterItem& item, const char* text, bool caseSensitive, bool part) {
    // The null test has to come first, since building a string_view from a null pointer is
    // undefined.
    if (text == nullptr) return fn_b_AnyPatternMatches(item, std::string_view(), true, false);
    return fn_b_AnyPatternMatches(item, std::string_view(text), caseSensitive, part);
}

// Visitor items match whole and case-sensitive.
bool fn_b_AnyPatternMatchesWhole(const CFilterItem& item, std::string_view text) {
    for (const CFileNameSearchString& pattern : item.m_vLookupPattern)
        if (pattern.mfn_b_IsMatch(text, true, false)) return true;
    return false;
}

template <class Map, class F>
bool fn_b_AnyEntry(const Map* map, F&& test) {
    // A visit may come without some of its maps; a missing map counts as one without entries.
    if (map == nullptr) return false;
    // GetNextAssoc moves pos on to the next entry and sets it to null after the last one, which
    // ends the loop. The walk also ends at the first entry that passes the test.
    for (POSITION pos = map->GetStartPosition(); pos;) {
        const typename Map::CAssoc* node = nullptr;
        map->GetNextAssoc(pos, node);
        if (node && test(node->key.mfn_s_View(), node->value)) return true;
    }
    return false;
}

// The visit's only visitor, when the client-host map holds exactly one.
const CClientHostStatData* fn_p_GetSingleVisitor(const CVisitFilterData& visit) {
    // With two or more visitors there is no single exit page or depth to judge, so the callers get
    // null and treat the item as not matched.
    if (visit.m_pClientHosts == nullptr || visit.m_pClientHosts->GetCount() != 1) return nullptr;
    POSITION pos = visit.m_pClientHosts->GetStartPosition();
    const CClientHostStatMap::CAssoc* node = nullptr;
    visit.m_pClientHosts->GetNextAssoc(pos, node);
    return node ? &node->value : nullptr;
}

// The phrase text of a referring URL's phrase record: its key in an
// engine's phrase map. False when no engine holds the record.
bool fn_b_FindPhraseText(const kvector<CSearchEngineStatData>* engines, const CReferrerStatData* record,
                         std::string_view& text) {
    if (engines == nullptr) return false;
    for (const CSearchEngineStatData& engine : *engines) {
        const bool found = fn_b_AnyEntry(&engine.phrases, [&](std::string_view key, const CReferrerStatData& value) {
            // The record is recognised by its address, not by its content, so it must point into
            // one of these phrase maps; a copy of the record would not be found.
            if (&value != record) return false;
            // The view points at the key inside the map and stays usable as long as that entry
            // does.
            text = key;
            return true;
        });
        if (found) return true;
    }
    return false;
}

}  // namespace

// ---- Preparation

void fn_v_InitFilterItemTempData(CFilterItem& item, const CProjectData& project, const CWebLogOption& option) {
    // Emptying the derived fields first lets an item be prepared again, after the options or its
    // texts changed, without old patterns piling up.
    item.m_vLookupPattern.clear();
    item.m_viLookupNumber.clear();
    item.m_setBrowserName.clear();
    switch (item.m_iType) {
        // These types are judged straight from the item's own numbers, flags or address range, so
        // there is nothing to derive.
        case FILTER_DAYOFWEEK:
        case FILTER_TIME:
        case FILTER_CLIENTIP:
        case FILTER_STOLENOBJECT:
        case FILTER_VISITFILETYPE:
        case FILTER_VISITDEPTH:
        case FILTER_FILETYPE:
            return;
        case FILTER_ADVERTISING:
            for (const std::string& name : item.m_vsStrArray) {
                const auto& ads = project.m_vAdvertising;
                const auto found = std::find_if(ads.begin(), ads.end(), [&name](const CAdvertisingDefinition& ad) {
                    return ad.m_sName == name;
                });
                // What is stored is the position in the project's list, the same numbering that
                // advertIndex is compared with: a name found third gives 2. A name the project
                // does not define is dropped, and an item left with no numbers matches no record.
                if (found != ads.end()) item.m_viLookupNumber.push_back(static_cast<int32_t>(found - ads.begin()));
            }
            return;
        case FILTER_COUNTRY:
            // Becomes a table with one flag per country, so that judging a record takes a single
            // index instead of a search through countries and regions.
            item.m_viLookupNumber.assign(kCountryCount, 0);
            for (int32_t number : item.m_viDWArray) {
                if (number >= 0 && number < kCountryCount) {
                    item.m_viLookupNumber[number] = 1;
                } else if (number > kFirstRegionID && number <= kLastRegionID) {
                    for (int32_t country = 0; country < kCountryCount; ++country)
                        if (fn_i_GetCountryRegion(country) == number) item.m_viLookupNumber[country] = 1;
                }
            }
            return;
        case FILTER_OS:
        case FILTER_BROWSER:
        case FILTER_SPIDER: {
            const CAgentList& list = *fn_p_GetItemAgentList(item.m_iType, option);
            for (const std::string& name : item.m_vsStrArray) {
                const auto definition = std::find_if(list.begin(), list.end(),
                                                     [&name](const CAgentSpecialData& e) { return e.m_sName == name; });
                if (definition != list.end()) {
                    // One name can stand for several identification strings; each becomes a
                    // pattern, and matching one of them is enough.
                    for (const std::string& pattern : definition->m_vsIDString) fn_v_AddPattern(item, pattern);
                } else if (item.m_iType == FILTER_BROWSER) {
                    item.m_setBrowserName.insert(name);
                }
            }
            return;
        }
        default:
            // For the remaining types the texts of the item are themselves the patterns.
            for (const std::string& text : item.m_vsStrArray) fn_v_AddPattern(item, text);
            return;
    }
}

// Has to run before the tree is judged, because the evaluator reads the derived fields and does
// not fill them. A null root stands for a profile without that filter and is left alone.
void fn_v_InitFilterTreeTempData(CFilterNode* root, const CProjectData& project, const CWebLogOption& option) {
    if (root == nullptr) return;
    root->mfn_v_ForEachNode([&](CFilterNode& node) { fn_v_InitFilterItemTempData(node.m_xItem, project, option); });
}

// Prepares both trees of a profile, the one for hits and the one for visits; either may be absent.
void fn_v_InitFilterTempData(CProfileData* profile, const CProjectData* project, const CWebLogOption& option) {
    if (profile == nullptr || project == nullptr) {
        KLOG_ERROR("no profile or project to prepare the filters of");
        return;
    }
    fn_v_InitFilterTreeTempData(profile->m_pHitsFilter.get(), *project, option);
    fn_v_InitFilterTreeTempData(profile->m_pVisitorFilter.get(), *project, option);
}

// ---- Judging

CHitFilterBucket::~CHitFilterBucket() = default;

CFilterEvaluator::CFilterEvaluator(const CWebLogOption& option, const CIPInfo& ipInfo, CAgentRecognizer& agents)
    : m_rOption(option), m_rIPInfo(ipInfo), m_rAgents(agents) {
    // The longest known extension lets mfn_i_GetFileTypeIndex turn down longer ones before it
    // copies or looks up anything.
    for (const auto& [extension, index] : option.m_mapExtension)
        m_uMaxExtensionLength = std::max(m_uMaxExtensionLength, extension.size());
}

// Iterative, so that a long AND chain cannot exhaust the stack: the stack
// holds the nodes whose AND-next is being judged (their own item matched);
// an OR-alternative replaces its node, since its result is the node's.
template <class Match>
bool CFilterEvaluator::mfn_b_EvaluateTree(const CFilterNode* node, Match&& match) {
    // The stack is a member and keeps its memory between calls. For that reason one evaluator can
    // judge one tree at a time, and match must not start another evaluation on it.
    m_vStack.clear();
    for (;;) {
        // Comparing with m_bNot reverses the answer of a negated item: a match gives false, a
        // mismatch true. The reversal covers this item alone, not the nodes linked to it.
        const bool own = match(node->m_xItem) != node->m_xItem.m_bNot;
        if (own && node->m_pAndNext) {
            m_vStack.push_back(node);
            node = node->m_pAndNext.get();
            continue;
        }
        // A node's result is (own item and AND-next) or OR-next. The inner loop carries a finished
        // result upwards. Take A with AND-next B and OR-next C: A matches and is pushed, B fails
        // and has no alternative, A is popped with false, and C is judged in its place. If C
        // matches, the stack is empty and the tree passes.
        bool passed = own;
        for (;;) {
            // The alternative is tried only after a failure, so a node that passed never costs the
            // judging of its OR branch.
            if (!passed && node->m_pOrNext) {
                node = node->m_pOrNext.get();
                break;
            }
            if (m_vStack.empty()) return passed;
            // The popped node takes over the result of its AND-next: true stays true on the way
            // up, false gives this node's own alternative a chance.
            node = m_vStack.back();
            m_vStack.pop_back();
        }
    }
}

// Judges one log record. The bucket gives access to the statistics entries of the record's host,
// agent, file and referrer, where some items look up or store derived values. A null tree lets the
// record pass, after an error line.
bool CFilterEvaluator::mfn_b_IsAccordHitFilterNode(const CFilterNode* node, const CKField& record, int32_t advertIndex,
                                                   CHitFilterBucket& bucket) {
    if (node == nullptr) {
        KLOG_ERROR("no hit filter node");
        return true;
    }
    return mfn_b_EvaluateTree(node, [&](const CFilterItem& item) {
        return mfn_b_IsAccordHitFilter(item, record, advertIndex, bucket);
    });
}

// Judges a visit from its collected maps, with the same tree rules as for hits.
bool CFilterEvaluator::mfn_b_IsAccordVisitsFilterNode(const CFilterNode* node, const CVisitFilterData& visit) {
    if (node == nullptr) {
        KLOG_ERROR("no visitor filter node");
        return true;
    }
    return mfn_b_EvaluateTree(node, [&](const CFilterItem& item) { return mfn_b_IsAccordVisitsFilter(item, visit); });
}

// Finds the address range of the record's host and keeps it in the host's entry, so later records
// of the same host skip the lookup. The entry must belong to this record's host, or the wrong
// range would be stored.
const CIPRangeData* CFilterEvaluator::mfn_p_GetClientRange(const CKField& record, CHitFilterBucket& bucket) const {
    const char* host = record.mfn_psz_GetText(emLFFTRemoteHost);
    const std::string_view text = host ? std::string_view(host) : std::string_view();
    CClientHostStatData* entry = bucket.mfn_p_GetClientHostEntry();
    // Without an entry there is nowhere to keep the range, so it is looked up afresh.
    if (entry == nullptr) return m_rIPInfo.mfn_p_GetIPRangeData(text);
    if (entry->rangeData == nullptr) entry->rangeData = m_rIPInfo.mfn_p_GetIPRangeData(text);
    return entry->rangeData;
}

// Returns 0 for a path without an extension, -1 for an extension longer than the longest known
// one, and otherwise what the options give for the extension in lower case.
int32_t CFilterEvaluator::mfn_i_GetFileTypeIndex(const char* path) {
    if (path == nullptr || *path == '\0') return 0;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension and gives
    // 0.
    if (dot == nullptr || (slash != nullptr && slash > dot)) return 0;
    const size_t length = std::strlen(dot + 1);
    if (length > m_uMaxExtensionLength) return -1;
    // The lookup key is the dot plus the extension in lower case, so "PAGE.HTML" is looked up as
    // ".html". Only the letters A to Z are changed, whatever the locale. The member string is
    // reused to spare an allocation per record.
    m_sExtension.assign(1, '.');
    for (size_t i = 1; i <= length; ++i) {
        const char c = dot[i];
        m_sExtension += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return m_rOption.mfn_i_GetFileTypeIndex(m_sExtension.c_str(), nullptr);
}

// Takes a position in the option's type list, whereas the item lists type IDs, so the position is
// translated first. The value -1 is no position and stands for itself: an item that lists -1
// selects such files.
bool CFilterEvaluator::mfn_b_IsFileTypeListed(const CFilterItem& item, int32_t fileType) const {
    if (fileType < -1 || fileType >= static_cast<int32_t>(m_rOption.m_vFileType.size())) return false;
    const int32_t id = fileType == -1 ? -1 : m_rOption.m_vFileType[fileType].m_iID;
    for (int32_t listed : item.m_viDWArray)
        if (listed == id) return true;
    return false;
}

// Judges one item without its negation, which mfn_b_EvaluateTree applies afterwards. A case that
// returns false for missing data therefore counts as a match when the item is negated.
bool CFilterEvaluator::mfn_b_IsAccordHitFilter(const CFilterItem& item, const CKField& record, int32_t advertIndex,
                                               CHitFilterBucket& bucket) {
    const auto text = [&record](ELogFileFieldType type) { return record.mfn_psz_GetText(type); };
    switch (item.m_iType) {
        // The last two arguments are case-sensitive and part: true, false asks for the exact whole
        // text, while false, true finds the pattern anywhere and ignores case.
        case FILTER_REQUESTEDFILE: return fn_b_AnyPatternMatches(item, text(emLFFTFileName), true, false);
        case FILTER_RETURNCODE: return fn_b_AnyPatternMatches(item, text(emLFFTHTTPStatus), true, false);
        case FILTER_URLPARAMETER: return fn_b_AnyPatternMatches(item, text(emLFFTQueryString), false, true);
        case FILTER_REFERRER: return fn_b_AnyPatternMatches(item, text(emLFFTReferrer), false, true);
        case FILTER_HTTPMETHOD: return fn_b_AnyPatternMatches(item, text(emLFFTMethod), true, false);
        case FILTER_AUTHUSER: return fn_b_AnyPatternMatches(item, text(emLFFTRemoteUserName), true, false);
        case FILTER_VIRTUALDOMAIN: return fn_b_AnyPatternMatches(item, text(emLFFTCSHostName), true, true);
        // These patterns come from the agent definitions and keep their case, unlike the item's
        // own texts in the FILTER_AGENT case below.
        case FILTER_OS: return fn_b_AnyPatternMatches(item, text(emLFFTUserAgent), true, true);
        case FILTER_AGENT: return fn_b_AnyPatternMatches(item, text(emLFFTUserAgent), false, true);
        case FILTER_COOKIE: return fn_b_AnyPatternMatches(item, text(emLFFTCookie), false, true);
        case FILTER_DAYOFWEEK:  // bit 0 Sunday
        case FILTER_TIME: {     // bit 0 the hour from midnight
            const CKTime time(record.mfn_i64_GetRecordTime());
            // GetDayOfWeek counts from 1 for Sunday, hence the minus 1. With the flags 62, bits 1
            // to 5 are set: Monday gives bit 1 and matches, Sunday gives bit 0 and does not. An
            // hour is used as it is, 0 to 23.
            const int bit = item.m_iType == FILTER_DAYOFWEEK ? time.GetDayOfWeek() - 1 : time.GetHour();
            return (static_cast<uint32_t>(item.m_iFlags) >> bit & 1u) != 0;
        }
        case FILTER_ADVERTISING:
            for (int32_t index : item.m_viLookupNumber)
                if (index == advertIndex) return true;
            return false;
        case FILTER_CLIENTIP: {
            const char* host = text(emLFFTRemoteHost);
            CIPAddr address;
            // A host field that holds a name instead of an address cannot lie in the range and
            // does not match.
            if (host == nullptr || !fn_b_Ascii2Addr(std::string_view(host), address)) return false;
            const CIPRange& range = item.m_xIPRange;
            // The types must agree before the addresses are compared. Both ends of the range
            // belong to it: the tests reject only what lies before the start or after the end.
            return address.m_iType == range.m_xStart.m_iType && !(address < range.m_xStart) &&
                   !(range.m_xEnd < address);
        }
        case FILTER_COUNTRY: {
            // An item that was not prepared has no country table; this keeps the index below
            // within bounds.
            if (item.m_viLookupNumber.size() < static_cast<size_t>(kCountryCount)) return false;
            const CIPRangeData* range = mfn_p_GetClientRange(record, bucket);
            // A host without a known range counts as country 0, so it matches an item that has
            // country 0 flagged.
            const int32_t country = range ? m_rIPInfo.mfn_i_GetCountry(range) : 0;
            return country >= 0 && country < kCountryCount && item.m_viLookupNumber[country] != 0;
        }
        case FILTER_CLIENTDOMAIN: {
            // Here an empty list lets the record pass, unlike the other pattern cases, where no
            // pattern means no match.
            if (item.m_vLookupPattern.empty()) return true;
            const CIPRangeData* range = mfn_p_GetClientRange(record, bucket);
            const std::string_view* domain = range ? m_rIPInfo.mfn_p_GetName(range->m_iDomain) : nullptr;
            // The domain name of the range is preferred; the host text from the log stands in when
            // the range or its name is not known.
            return domain ? fn_b_AnyPatternMatches(item, *domain, false, true)
                          : fn_b_AnyPatternMatches(item, text(emLFFTRemoteHost), false, true);
        }
        case FILTER_BROWSER: {
            const char* agent = text(emLFFTUserAgent);
            if (fn_b_AnyPatternMatches(item, agent, true, true)) return true;
            // The name is worked out only when the item holds names without a definition, which
            // spares the other items that cost.
            if (item.m_setBrowserName.empty() || agent == nullptr) return false;
            CBrowserNameBuffer name;
            if (!fn_b_GetBrowserName(agent, name)) return false;
            // A linear scan: the set is small and a lookup would build a string.
            for (const std::string& listed : item.m_setBrowserName)
                if (listed == name.mfn_s_View()) return true;
            return false;
        }
        case FILTER_SPIDER: {
            const char* agent = text(emLFFTUserAgent);
            if (agent == nullptr) return false;
            CWebBaseStatData* entry = bucket.mfn_p_GetUserAgentEntry();
            if (entry == nullptr) return false;
            // Classifying must come before the flags are read, since it is what the entry's robot
            // flags are taken from below.
            m_rAgents.mfn_v_ClassifyAgent(*entry, agent);
            if (item.mfn_b_IsAllSpiders()) return (entry->saveFlag & kSaveFlagRobot) != 0;
            // An agent classified as no robot is ruled out even if its text contains one of the
            // patterns.
            if (item.m_vLookupPattern.empty() || (entry->saveFlag & kSaveFlagNoRobot) != 0) return false;
            return fn_b_AnyPatternMatches(item, agent, true, true);
        }
        case FILTER_STOLENOBJECT: {
            const char* url = text(emLFFTFileName);
            const char* referrer = text(emLFFTReferrer);
            // A request without a referrer gives no hint of a foreign page, so it does not match.
            if (url == nullptr || referrer == nullptr || *referrer == '\0') return false;
            CWebFileStatData* file = bucket.mfn_p_GetURLEntry();
            if (file == nullptr) return false;
            // Without an extension record the stored type is not relied on and is worked out from
            // the path; the result stays in the entry.
            if (file->extensionRecord == nullptr) file->fileType = mfn_i_GetFileTypeIndex(url);
            // Type 0 is what a path without an extension gets, so such requests never match, even
            // if the item lists that type.
            if (file->fileType == 0) return false;
            const CReferrerSiteStatData* site = bucket.mfn_p_GetReferrerSite();
            // A file requested from a page of the own site is ordinary use; an unknown site is
            // treated the same way.
            if (site == nullptr || site->siteType == kSiteTypeOwnSite) return false;
            return mfn_b_IsFileTypeListed(item, file->fileType);
        }
        case FILTER_FILETYPE: {
            const char* url = text(emLFFTFileName);
            if (url == nullptr || *url == '\0') return false;
            CWebFileStatData* file = bucket.mfn_p_GetURLEntry();
            if (file == nullptr) return false;
            // A value outside -1 to the last position means the type has not been set yet. It is
            // worked out once and kept in the entry, so later records of the same file find it
            // ready.
            if (file->fileType < -1 || file->fileType >= static_cast<int32_t>(m_rOption.m_vFileType.size()))
                file->fileType = mfn_i_GetFileTypeIndex(url);
            return mfn_b_IsFileTypeListed(item, file->fileType);
        }
        // An item of a type that does not concern hits leaves the record in.
        default: return true;
    }
}

bool CFilterEvaluator::mfn_b_IsAccordVisitsFilter(const CFilterItem& item, const CVisitFilterData& visit) {
    switch (item.m_iType) {
        case FILTER_VISITENTRYPAGE: {
            // The first level of the path tree holds the entry page; it can be named only when
            // there is exactly one.
            if (visit.m_pVisitPath == nullptr || visit.m_pVisitPath->children().GetCount() != 1) return false;
            return fn_b_AnyEntry(&visit.m_pVisitPath->children(), [&](std::string_view, const CWebVisitPathItem& page) {
                return fn_b_AnyPatternMatchesWhole(item, page.url.mfn_s_View());
            });
        }
        case FILTER_VISITEXITPAGE: {
            const CClientHostStatData* visitor = fn_p_GetSingleVisitor(visit);
            // The visitor's path node marks the page the visit ended on, so without one there is
            // no exit page to compare.
            if (visitor == nullptr || visitor->pathNode == nullptr) return false;
            return fn_b_AnyPatternMatchesWhole(item, visitor->pathNode->url.mfn_s_View());
        }
        case FILTER_VISITFILE:
            return fn_b_AnyEntry(visit.m_pURLs, [&](std::string_view key, const CWebFileStatData& file) {
                if (fn_b_AnyPatternMatchesWhole(item, key)) return true;
                // A file with an alias record is also known by its folder: "/docs/index.html" is
                // tried a second time as "/docs/". A key without a slash is tried as an empty
                // text.
                if (file.aliasRecord == nullptr) return false;
                const size_t slash = key.rfind('/');
                return fn_b_AnyPatternMatchesWhole(item, slash == std::string_view::npos ? std::string_view()
                                                                                         : key.substr(0, slash + 1));
            });
        case FILTER_VISITREFERRER:
            return fn_b_AnyEntry(visit.m_pReferrerURLs, [&](std::string_view key, const CReferrerURLStatData&) {
                return fn_b_AnyPatternMatchesWhole(item, key);
            });
        case FILTER_VISITFILETYPE: {
            const int32_t count = static_cast<int32_t>(m_rOption.m_vFileType.size());
            return fn_b_AnyEntry(visit.m_pURLs, [&](std::string_view key, const CWebFileStatData& file) {
                // The type must have been set while the hits were read; here it is not worked out
                // again, so an entry out of range is logged and passed over, and the other files
                // can still match.
                if (file.fileType < -1 || file.fileType >= count) {
                    KLOG_ERROR(fn_s_Format("file type %d out of range for %s", file.fileType, std::string(key).c_str()));
                    return false;
                }
                return mfn_b_IsFileTypeListed(item, file.fileType);
            });
        }
        case FILTER_VISITDEPTH: {
            // The depth to compare with is the first number of the item, so an empty list has to
            // be caught before it is read.
            if (item.m_viDWArray.empty()) {
                KLOG_ERROR("visit depth filter item without a depth");
                return false;
            }
            const CClientHostStatData* visitor = fn_p_GetSingleVisitor(visit);
            if (visitor == nullptr || visitor->pathNode == nullptr) return false;
            const int32_t depth = visitor->pathNode->depth;
            const int32_t limit = item.m_viDWArray[0];
            // The flags select the comparison. With a limit of 3, a depth of 2 passes for -1, 3
            // passes for 0 and 4 passes for 1.
            switch (item.m_iFlags) {
                case -1: return depth < limit;
                case 0: return depth == limit;
                case 1: return depth > limit;
                default:
                    KLOG_ERROR(fn_s_Format("wrong visit depth comparison: %d", item.m_iFlags));
                    return false;
            }
        }
        case FILTER_VISITPHRASE:
            return fn_b_AnyEntry(visit.m_pReferrerURLs, [&](std::string_view, const CReferrerURLStatData& url) {
                std::string_view phrase;
                // The order of the conditions matters: the phrase is filled by fn_b_FindPhraseText
                // and is compared only after that call succeeded.
                return url.phraseRecord != nullptr &&
                       fn_b_FindPhraseText(visit.m_pSearchEngines, url.phraseRecord, phrase) &&
                       fn_b_AnyPatternMatchesWhole(item, phrase);
            });
        default: return true;
    }
}
