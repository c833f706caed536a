// Copyright (c) Kurmo Rivex developers.
#include "config/FilterItem.h"

#include "config/ConfigNodeIO.h"
#include "config/CountryTables.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

namespace {

// clang-format off
const char* const kTypeNames[FILTER_TYPECOUNT] = {
    "Requested File",                                // 0
    "Return Code",                                   // 1
    "URL Parameter",                                 // 2
    "Referrer",                                      // 3
    "Visitors with specified entry page",            // 4
    "HTTP Method",                                   // 5
    "Day of Week",                                   // 6
    "Time",                                          // 7
    "Authenticated User",                            // 8
    "Advertising",                                   // 9
    "Client Host IP",                                // 10
    "Client Host Country/Region",                    // 11
    "Client Host Domain",                            // 12
    "Virtual Domain",                                // 13
    "OS",                                            // 14
    "Browser",                                       // 15
    "Spider",                                        // 16
    "Agent",                                         // 17
    "Cookie",                                        // 18
    "Stolen Object",                                 // 19
    "Visitors with specified exit page",             // 20
    "Visitors who accessed speicified file",         // 21
    "Visitors who came from specify referrer",       // 22
    "Visitors who accessed speicified file type",    // 23
    "Visit depth",                                   // 24
    "File Type",                                     // 25
    "Visitors who came from specify search phrase",  // 26
};
// clang-format on

std::string fn_s_FileTypeName(int32_t id, const CFileTypeList& fileTypes) {
    if (id == -1) return "Unknown File Type";
    for (const CFileType& fileType : fileTypes) {
        if (fileType.m_iID == id) return fileType.m_sName;
    }
    // An id that matches no entry gives an empty name while the caller's separators stay, so a
    // summary of two ids whose second is unknown ends in " or ".
    return std::string();
}

// Country below 1000, country group from 1000.
std::string fn_s_CountryOrGroupName(int32_t number) {
    const char* name = number < kFirstRegionID ? fn_p_GetCountryName(number) : fn_p_GetRegionName(number);
    // A lookup may answer null, and a std::string must not be built from a null pointer.
    return name ? name : "";
}

// Puts the separator before every element but the first: a, b and c give "a or b or c", a single
// element stands alone, and an empty list gives "".
template <class T, class Fn>
std::string fn_s_JoinOr(const kvector<T>& items, Fn text) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += " or ";
        out += text(items[i]);
    }
    return out;
}

}  // namespace

// The range test guards the array index. A new item has type -1 and so gets null, which
// mfn_s_GetSummaryStr turns into an empty summary.
const char* fn_p_GetFilterItemTypeName(int32_t type) {
    return type >= 0 && type < FILTER_TYPECOUNT ? kTypeNames[type] : nullptr;
}

// fn_v_MigrateFilterTreeV41 picks the nodes to convert by this test. The same three types are
// listed again in operator!= and mfn_s_GetSummaryStr, so a further type holding file-type ids has
// to be added in all three places.
bool fn_b_IsFileTypeFilterType(int32_t type) {
    return type == FILTER_STOLENOBJECT || type == FILTER_VISITFILETYPE || type == FILTER_FILETYPE;
}

// The range covers 20 to 24 and relies on those numbers staying adjacent. Type 25 lies just behind
// it and is a hit type, which is why 26 needs its own test.
bool fn_b_IsVisitorFilterType(int32_t type) {
    return type == FILTER_VISITENTRYPAGE || (type >= FILTER_VISITEXITPAGE && type <= FILTER_VISITDEPTH) ||
           type == FILTER_VISITPHRASE;
}

// Members start from their defaults and the assignment does the rest, so the list of copied fields
// exists once, in operator=. A field added to the class must be added there too, or copies lose
// it.
CFilterItem::CFilterItem(const CFilterItem& other) { *this = other; }

CFilterItem& CFilterItem::operator=(const CFilterItem& other) {
    // Without this test, assigning an item to itself would drop its lookup data.
    if (this == &other) return *this;
    m_bNot = other.m_bNot;
    m_iType = other.m_iType;
    m_sStrParam = other.m_sStrParam;
    m_xIPRange = other.m_xIPRange;
    m_iFlags = other.m_iFlags;
    m_vsStrArray = other.m_vsStrArray;
    m_viDWArray = other.m_viDWArray;
    // Lookup data prepared for the old condition would no longer fit.
    m_vLookupPattern.clear();
    m_viLookupNumber.clear();
    m_setBrowserName.clear();
    return *this;
}

CFilterItem::~CFilterItem() = default;

void CFilterItem::mfn_v_Clear() { *this = CFilterItem(); }

bool CFilterItem::operator!=(const CFilterItem& other) const {
    if (m_iType != other.m_iType || m_bNot != other.m_bNot) return true;
    switch (m_iType) {
    case FILTER_DAYOFWEEK:
    case FILTER_TIME:
        return m_iFlags != other.m_iFlags;
    case FILTER_CLIENTIP:
        return !(m_xIPRange == other.m_xIPRange);
    case FILTER_COUNTRY:
    case FILTER_STOLENOBJECT:
    case FILTER_VISITFILETYPE:
    case FILTER_FILETYPE:
        return m_viDWArray != other.m_viDWArray;
    case FILTER_VISITDEPTH:
        if (m_iFlags != other.m_iFlags || m_viDWArray.size() != other.m_viDWArray.size()) return true;
        // Numbers after the first are ignored: {3, 5} and {3, 7} agree in length and first number
        // and so count as equal.
        return !m_viDWArray.empty() && m_viDWArray[0] != other.m_viDWArray[0];
    case FILTER_SPIDER:
        // "All spiders" saves no list, so its list must not make a reloaded
        // item differ.
        if (mfn_b_IsAllSpiders() != other.mfn_b_IsAllSpiders()) return true;
        // Both sides agree on the flag here, so asking one is enough. Flags 1 and 2 both set the
        // low byte and compare equal.
        return !mfn_b_IsAllSpiders() && m_vsStrArray != other.m_vsStrArray;
    default:
        return m_iType < FILTER_TYPECOUNT && m_vsStrArray != other.m_vsStrArray;
    }
}

bool CFilterItem::mfn_b_Save(CConfigNode* node) const {
    node->mfn_b_AddIntValue("type", m_iType);
    if (m_bNot) fn_b_AddBoolValue(node, "not", true);
    if (!m_sStrParam.empty()) node->mfn_b_AddStrValue("strparam", m_sStrParam);
    // The value 0 may be left out because mfn_b_Load starts from a reset item; -1, the "less" of a
    // depth condition, is written.
    if (m_iFlags != 0) node->mfn_b_AddIntValue("flags", m_iFlags);
    if (!m_vsStrArray.empty() && !mfn_b_IsAllSpiders()) node->mfn_b_AddStrListValue("strarray", m_vsStrArray);
    if (!m_viDWArray.empty()) node->mfn_b_AddDWordArray(m_viDWArray);
    if (m_iType == FILTER_CLIENTIP && !fn_b_SaveChildNode(node, "iprange", m_xIPRange)) {
        KLOG_ERROR("failed to save iprange");
        return false;
    }
    return true;
}

bool CFilterItem::mfn_b_Load(CConfigNode* node) {
    mfn_v_Clear();
    if (!fn_b_GetRequired(node, "type", m_iType)) return false;
    // The results of these reads are not checked because a missing key is normal: mfn_b_Save
    // leaves out what has its default value.
    node->mfn_b_GetBoolValue("not", m_bNot);
    node->mfn_b_GetStrValue("strparam", m_sStrParam);
    node->mfn_b_GetIntValue("flags", m_iFlags);
    node->mfn_b_GetStrListValue("strarray", m_vsStrArray);
    node->mfn_b_GetDWordArray(m_viDWArray);
    // Read into a spare range so that a half-read one is never kept (the
    // item was reset, so the addresses are 0 otherwise).
    CIPRange range;
    if (fn_b_LoadChildNode(node, "iprange", range)) {
        m_xIPRange = range;
    } else {
        // Reached for items of other types too, as they are saved without a range. operator!=
        // looks at the range for type 10 only, so the marker does not make those items differ
        // after a reload.
        m_xIPRange.m_xStart.m_iType = -1;
        m_xIPRange.m_xEnd.m_iType = -1;
    }
    return true;
}

std::string CFilterItem::mfn_s_GetSummaryStr(const CFileTypeList& fileTypes) const {
    const char* name = fn_p_GetFilterItemTypeName(m_iType);
    if (!name) return std::string();
    std::string out = name;
    switch (m_iType) {
    case FILTER_DAYOFWEEK:
    case FILTER_TIME:
        if (m_bNot) out += " Not";
        out += " = as specified";
        break;
    case FILTER_CLIENTIP:
        if (m_bNot) out += " Not";
        out += " = " + m_xIPRange.m_xStart.mfn_s_GetAddrStr() + " to " + m_xIPRange.m_xEnd.mfn_s_GetAddrStr();
        break;
    case FILTER_COUNTRY:
        if (m_bNot) out += " Not";
        out += " = ";
        if (!m_viDWArray.empty()) out += fn_s_CountryOrGroupName(m_viDWArray[0]) + " ...";
        break;
    case FILTER_STOLENOBJECT:
    case FILTER_VISITFILETYPE:
    case FILTER_FILETYPE:
        if (m_bNot) out += " Not";
        out += " = ";
        out += fn_s_JoinOr(m_viDWArray, [&](int32_t id) { return fn_s_FileTypeName(id, fileTypes); });
        break;
    case FILTER_VISITDEPTH:
        if (m_bNot) out += " Not ";
        // Flags other than -1 and 1 read as equality. A negated item with flags 1 and depth 3
        // becomes "Visit depth Not > 3".
        out += m_iFlags == -1 ? "<" : (m_iFlags == 1 ? ">" : "==");
        if (m_viDWArray.empty()) {
            KLOG_ERROR("invalid filter visitor depth parameter");
        } else {
            out += fn_s_Format(" %d", m_viDWArray[0]);
        }
        break;
    default:
        if (m_bNot) out += " NOT";
        out += " = ";
        // Spider items share this branch with the string-list types. A negated return code item
        // with "4*" and "5*" reads "Return Code NOT = 4* or 5*".
        if (mfn_b_IsAllSpiders()) {
            out += "All spiders";
        } else {
            out += fn_s_JoinOr(m_vsStrArray, [](const std::string& s) { return s; });
        }
        break;
    }
    return out;
}
