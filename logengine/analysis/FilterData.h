// Copyright (c) Kurmo Rivex developers.
//
// Filter evaluation: preparing the lookup data of a profile's hit and
// visitor filter trees once per analysis, and judging the hit filter on a
// log record and the visitor filter on a finished visit. The trees
// themselves (items, nodes, save and load) are config/FilterNode.h and
// config/FilterItem.h.
//
// The analyzer owns the statistics a record is counted into (the bucket:
// the current day, or the visitor's pending statistics under a visitor
// filter). It lends them to the evaluator through CHitFilterBucket (the
// entries a few hit items classify and cache) and CVisitFilterData (the
// maps of one finished visit).
//
// Judging allocates nothing from the general heap once the evaluator has
// seen its deepest AND chain and longest extension, and never fails: an
// absent field is the empty text, bad settings are logged and do not match.
//
// Thread-safety: none. The preparation writes the items' lookup data; the
// analysis thread then only reads the trees.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"
#include "statdb/StatMaps.h"

class CAgentRecognizer;
class CFilterItem;
class CFilterNode;
class CIPInfo;
class CKField;
class CProfileData;
class CProjectData;
class CWebLogOption;
class CWebVisitPathItem;

// ---- Preparation (start of every analysis)

// Rebuilds one item's lookup data from its lists: patterns (with their
// wildcard flags) from the string list, or from the patterns of the named
// OS (14), browser (15) or spider (16) definitions of option, a browser
// name without definition into the browser-name set (15); advertisement
// positions of project by name (9, unknown names dropped); a 243-entry
// country flag table (11) from country numbers 0-242 and groups 1001-1008
// (other numbers are ignored). Types 6, 7, 10, 19, 23, 24 and 25 get none.
void fn_v_InitFilterItemTempData(CFilterItem& item, const CProjectData& project, const CWebLogOption& option);
// The same for every node of a tree; a null root does nothing.
void fn_v_InitFilterTreeTempData(CFilterNode* root, const CProjectData& project, const CWebLogOption& option);
// Both trees of a profile (each when present). Logs an "ERROR!" line and
// does nothing without a profile or a project.
void fn_v_InitFilterTempData(CProfileData* profile, const CProjectData* project, const CWebLogOption& option);

// ---- What the analyzer lends to the hit filter

// The bucket entries of the record being judged. Each is looked up (and
// created when absent) only when an item needs it; an implementation
// should remember what it found for the record, so that each key is looked
// up once per record whether the filter or the counting asks first.
// Returning null (an insertion failed) makes the item not match.
class CHitFilterBucket {
public:
    virtual ~CHitFilterBucket();
    // The client-host entry of field 0 (types 11, 12 cache rangeData in it).
    virtual CClientHostStatData* mfn_p_GetClientHostEntry() = 0;
    // The user-agent entry of field 28; only asked when the record has one
    // (type 16 classifies it when new).
    virtual CWebBaseStatData* mfn_p_GetUserAgentEntry() = 0;
    // The URL entry of the record's URL key (the URL path, plus "?" and the
    // query unless "ignoreparameter"); types 19 and 25 set its fileType.
    virtual CWebFileStatData* mfn_p_GetURLEntry() = 0;
    // The referring-site entry of field 27, classified (siteType) as the
    // referrer step does it: the referring-URL entry created, its
    // siteRecord set when empty. Only asked when the record has a referrer.
    virtual const CReferrerSiteStatData* mfn_p_GetReferrerSite() = 0;
};

// ---- What the analyzer lends to the visitor filter

// The pending statistics of one finished visit (one visitor's bucket; from
// a CDayStatData: &visitPathRoot, &clientHosts, &urls, &referringURLs,
// &searchEngines). Null members count as empty. The phraseRecord links of
// the referring URLs point into searchEngines' phrase maps (the same
// bucket); a link into another map is taken as no phrase.
struct CVisitFilterData {
    const CWebVisitPathItem* m_pVisitPath = nullptr;  // root of the visit's path tree
    const CClientHostStatMap* m_pClientHosts = nullptr;
    const CWebFileStatMap* m_pURLs = nullptr;
    const CReferrerURLStatMap* m_pReferrerURLs = nullptr;
    const kvector<CSearchEngineStatData>* m_pSearchEngines = nullptr;
};

// ---- Judging

// Judges filter trees for one analysis. Holds references to the options,
// the IP-to-country table and the agent recognizer of the run, which must
// outlive it; built after the preparation above.
class CFilterEvaluator {
public:
    CFilterEvaluator(const CWebLogOption& option, const CIPInfo& ipInfo, CAgentRecognizer& agents);

    // A node passes when (its item matches XOR its not flag) and its AND-
    // next (if any) passes, or else when its OR-alternative (if any)
    // passes. Visitor items always match here. A null node is logged and
    // passes. advertIndex is the record's advertisement position (-1 none).
    bool mfn_b_IsAccordHitFilterNode(const CFilterNode* node, const CKField& record, int32_t advertIndex,
                                     CHitFilterBucket& bucket);
    // One hit item on a record (not flag not applied).
    bool mfn_b_IsAccordHitFilter(const CFilterItem& item, const CKField& record, int32_t advertIndex,
                                 CHitFilterBucket& bucket);

    // The same tree rule for the visitor filter; hit items always match.
    bool mfn_b_IsAccordVisitsFilterNode(const CFilterNode* node, const CVisitFilterData& visit);
    bool mfn_b_IsAccordVisitsFilter(const CFilterItem& item, const CVisitFilterData& visit);

private:
    template <class Match>
    bool mfn_b_EvaluateTree(const CFilterNode* root, Match&& match);
    const CIPRangeData* mfn_p_GetClientRange(const CKField& record, CHitFilterBucket& bucket) const;
    // The file-type index of a URL path as if it were lower-cased.
    int32_t mfn_i_GetFileTypeIndex(const char* path);
    // The file type (-1 unknown, else an index) is one of the item's ids.
    bool mfn_b_IsFileTypeListed(const CFilterItem& item, int32_t fileType) const;

    const CWebLogOption& m_rOption;
    const CIPInfo& m_rIPInfo;
    CAgentRecognizer& m_rAgents;
    // The longest extension of any file type: longer ones are no type.
    size_t m_uMaxExtensionLength = 0;

    // Reused scratch: the AND chain being walked, a lowered extension.
    kvector<const CFilterNode*> m_vStack;
    std::string m_sExtension;
};
