// Copyright (c) Kurmo Rivex developers.
//
// CFilterItem: one condition of a profile's hit or visitor filter tree (the
// tree itself is FilterNode.h): its item type, parameters, stored form in a
// configuration node, summary text, copy and comparison. How a condition is
// judged during an analysis lives in the analysis layer, which also fills
// the lookup data (never saved, never copied).
//
// Plain value; not thread-safe. The analysis thread reads items that the
// settings dialogs edit only through copies.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "config/IPRange.h"
#include "config/RecognitionRecords.h"
#include "foundation/FileNameSearch.h"
#include "foundation/KContainers.h"

class CConfigNode;

// Item types; the numbers are stored in configuration files.
enum EFilterItemType : int32_t {
    FILTER_REQUESTEDFILE = 0,
    FILTER_RETURNCODE = 1,
    FILTER_URLPARAMETER = 2,
    FILTER_REFERRER = 3,
    FILTER_VISITENTRYPAGE = 4,
    FILTER_HTTPMETHOD = 5,
    FILTER_DAYOFWEEK = 6,
    FILTER_TIME = 7,
    FILTER_AUTHUSER = 8,
    FILTER_ADVERTISING = 9,
    FILTER_CLIENTIP = 10,
    FILTER_COUNTRY = 11,
    FILTER_CLIENTDOMAIN = 12,
    FILTER_VIRTUALDOMAIN = 13,
    FILTER_OS = 14,
    FILTER_BROWSER = 15,
    FILTER_SPIDER = 16,
    FILTER_AGENT = 17,
    FILTER_COOKIE = 18,
    FILTER_STOLENOBJECT = 19,
    FILTER_VISITEXITPAGE = 20,
    FILTER_VISITFILE = 21,
    FILTER_VISITREFERRER = 22,
    FILTER_VISITFILETYPE = 23,
    FILTER_VISITDEPTH = 24,
    FILTER_FILETYPE = 25,
    FILTER_VISITPHRASE = 26,
    FILTER_TYPECOUNT = 27,
};

// Display name of an item type (the start of its summary); NULL outside
// 0-26.
const char* fn_p_GetFilterItemTypeName(int32_t type);
// True for the visitor types 4, 20-24 and 26; false for every other number.
bool fn_b_IsVisitorFilterType(int32_t type);
// True for the types whose number list holds file-type ids: 19, 23, 25.
bool fn_b_IsFileTypeFilterType(int32_t type);

class CFilterItem {
public:
    // Not flag off, type -1, everything else empty or zero.
    CFilterItem() = default;
    // Copies take the not flag, type, text parameter, IP range, flags and
    // the two lists; the lookup data of the target is left empty.
    CFilterItem(const CFilterItem& other);
    CFilterItem& operator=(const CFilterItem& other);
    ~CFilterItem();

    // Differences that matter for judging: type or not flag; then by type:
    // above 26 none; 6, 7 the flags; 10 the IP range; 11, 19, 23, 25 the
    // number list; 24 the flags, the number list's length and first number;
    // 16 the "All spiders" flag, and the string list when it is off; every
    // other type (Cookie 18 included) the string list. The text parameter
    // never counts.
    bool operator!=(const CFilterItem& other) const;
    bool operator==(const CFilterItem& other) const { return !(*this != other); }

    // Type 16: the low byte of the flags is set.
    bool mfn_b_IsAllSpiders() const { return m_iType == FILTER_SPIDER && (m_iFlags & 0xff) != 0; }

    // Writes "type", then only what is set: "not", "strparam", "flags",
    // "strarray" (not for "All spiders"), "dwarray", and for type 10 the
    // child node "iprange". False after an error line when a child node
    // fails; a failed write throws CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Resets the item, then reads node: "type" is required (false after an
    // error line, the item stays reset); the other keys default to off,
    // empty or 0. The range is read from "iprange" when that node loads,
    // else both addresses get type -1 and address 0. Lists are taken as
    // stored (a Stolen Object list is a list of file-type ids). Throws
    // CKException ("failed in reading ip address") for an unreadable
    // address.
    bool mfn_b_Load(CConfigNode* node);

    // The type's name and the condition in words, as the dialogs and the
    // comment lines of the saved file show it; "" for a type outside 0-26.
    // File-type ids (19, 23, 25) are named from fileTypes (-1 "Unknown File
    // Type", an id not in the list gives no name). Logs an error line for a
    // Visit depth item without a number.
    std::string mfn_s_GetSummaryStr(const CFileTypeList& fileTypes) const;

    // Reset to a new item.
    void mfn_v_Clear();

    bool m_bNot = false;
    int32_t m_iType = -1;
    // Kept, saved and copied; not judged.
    std::string m_sStrParam;
    // Type 10 only.
    CIPRange m_xIPRange;
    // Type 6 day-of-week bits, 7 hour bits, 16 "All spiders" in the low
    // byte, 24 the comparison (-1 less, 0 equal, 1 greater).
    int32_t m_iFlags = 0;
    // Patterns or definition names, by type.
    kvector<std::string> m_vsStrArray;
    // Country and group numbers (11), file-type ids with -1 for unknown
    // (19, 23, 25), the depth (24).
    kvector<int32_t> m_viDWArray;

    // ---- Lookup data, filled before an analysis by the analysis layer ----
    kvector<CFileNameSearchString> m_vLookupPattern;
    kvector<int32_t> m_viLookupNumber;
    std::unordered_set<std::string> m_setBrowserName;
};
