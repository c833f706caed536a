// Copyright (c) Kurmo Rivex developers.
#include "config/IntranetOption.h"

#include <algorithm>
#include <compare>

#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "config/CountryTables.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

namespace {

// The comment block ahead of the records: two departments as a user would
// type them.
const char kIntranetComment[] =
    "Intranet configuration\n"
    "Examples:\n"
    "<iprecord>\n"
    "\t<iprange>\n"
    "\t\t<startip>\n"
    "\t\t\taddr=\"192.168.1.1\"\n"
    "\t\t</startip>\n"
    "\t\t<endip>\n"
    "\t\t\taddr=\"192.168.1.254\"\n"
    "\t\t</endip>\n"
    "\t</iprange>\n"
    "\tdeptname=\"Sales\"\n"
    "\tdomain=\"sales.example.com\"\n"
    "\tisp=\"Example Telecom\"\n"
    "\t#Location Info\n"
    "\tcountry=225 #United States\n"
    "\tstate=\"California\"\n"
    "\tcity=\"San Jose\"\n"
    "</iprecord>\n"
    "<iprecord>\n"
    "\t<iprange>\n"
    "\t\t<startip>\n"
    "\t\t\taddr=\"10.1.0.0\"\n"
    "\t\t</startip>\n"
    "\t\t<endip>\n"
    "\t\t\taddr=\"10.1.255.255\"\n"
    "\t\t</endip>\n"
    "\t</iprange>\n"
    "\tdeptname=\"Research\"\n"
    "\tdomain=\"research.example.org\"\n"
    "\tisp=\"Example Networks\"\n"
    "\tcountry=44 #China\n"
    "\tstate=\"Beijing\"\n"
    "\tcity=\"Beijing\"\n"
    "</iprecord>";

// An address as one 128-bit number, high half first. IPv4 addresses take
// the place of their IPv4-mapped IPv6 form, so that both families share
// one order in which an IPv4 address compares by its value.
struct SIPKey {
    uint64_t m_ui64High = 0;
    uint64_t m_ui64Low = 0;
    auto operator<=>(const SIPKey&) const = default;
};

constexpr uint64_t kIPv4Mapped = 0x0000FFFF00000000ULL;
constexpr SIPKey kMaxKey{~0ULL, ~0ULL};

SIPKey fn_x_KeyOf(const CIPAddr& address) {
    if (address.m_iType == CIPAddr::eIPv4) return {0, kIPv4Mapped | address.mfn_dw_GetIPv4()};
    SIPKey key;
    for (int i = 0; i < 4; ++i) key.m_ui64High = key.m_ui64High << 16 | address.m_awWords[i];
    for (int i = 4; i < 8; ++i) key.m_ui64Low = key.m_ui64Low << 16 | address.m_awWords[i];
    return key;
}

// The address of key, of type preferredType when key can be one.
CIPAddr fn_x_AddrOf(const SIPKey& key, int32_t preferredType) {
    CIPAddr address;
    if (preferredType == CIPAddr::eIPv4 && key.m_ui64High == 0 && (key.m_ui64Low >> 32) == (kIPv4Mapped >> 32)) {
        address.mfn_v_SetIPv4(static_cast<DWORD>(key.m_ui64Low));
        return address;
    }
    address.m_iType = CIPAddr::eIPv6;
    for (int i = 0; i < 4; ++i) address.m_awWords[i] = static_cast<uint16_t>(key.m_ui64High >> (48 - 16 * i));
    for (int i = 0; i < 4; ++i) address.m_awWords[4 + i] = static_cast<uint16_t>(key.m_ui64Low >> (48 - 16 * i));
    return address;
}

// REQUIRES: key != kMaxKey.
SIPKey fn_x_Next(SIPKey key) {
    if (++key.m_ui64Low == 0) ++key.m_ui64High;
    return key;
}

// REQUIRES: key is not 0.
SIPKey fn_x_Prev(SIPKey key) {
    if (key.m_ui64Low-- == 0) --key.m_ui64High;
    return key;
}

// Start ascending, then end descending, so that a range comes before the
// ranges nested in it.
bool fn_b_RangeBefore(const CIPRecord& a, const CIPRecord& b) {
    const auto start = fn_x_KeyOf(a.m_xRange.m_xStart) <=> fn_x_KeyOf(b.m_xRange.m_xStart);
    if (start != 0) return start < 0;
    return fn_x_KeyOf(b.m_xRange.m_xEnd) < fn_x_KeyOf(a.m_xRange.m_xEnd);
}

}  // namespace

bool CIPRecord::mfn_b_Save(CConfigNode* node) const {
    if (!fn_b_SaveChildNode(node, "iprange", m_xRange)) {
        KLOG_ERROR("");
        return false;
    }
    node->mfn_b_AddStrValue("deptname", m_sDeptName);
    node->mfn_b_AddStrValue("domain", m_sDomain);
    node->mfn_b_AddStrValue("isp", m_sISP);
    if (m_iCountry >= 1 && m_iCountry < kCountryCount) node->mfn_b_AddComment(fn_p_GetCountryName(m_iCountry));
    node->mfn_b_AddIntValue("country", m_iCountry);
    node->mfn_b_AddStrValue("state", m_sState);
    node->mfn_b_AddStrValue("city", m_sCity);
    return true;
}

bool CIPRecord::mfn_b_Load(CConfigNode* node) {
    if (!fn_b_LoadChildNode(node, "iprange", m_xRange) || !node->mfn_b_GetStrValue("deptname", m_sDeptName) ||
        !node->mfn_b_GetStrValue("domain", m_sDomain) ||
        (g_dwConfigVersion >= 0x1000A && !node->mfn_b_GetStrValue("isp", m_sISP)) ||
        !node->mfn_b_GetIntValue("country", m_iCountry) || !node->mfn_b_GetStrValue("state", m_sState) ||
        !node->mfn_b_GetStrValue("city", m_sCity)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

void CIntranetOption::mfn_v_Clear() {
    m_vSearchArray.clear();
    m_vRecords.clear();
}

bool CIntranetOption::mfn_b_Save(CConfigNode* node) const {
    node->mfn_b_AddComment(kIntranetComment);
    if (!fn_b_SaveChildNodes(node, "iprecord", m_vRecords)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CIntranetOption::mfn_b_Load(CConfigNode* node) {
    m_vRecords.clear();
    if (!fn_b_LoadChildNodes(node, "iprecord", m_vRecords)) {
        KLOG_ERROR("");
        return false;
    }
    if (g_dwConfigVersion < 0x34300) std::stable_sort(m_vRecords.begin(), m_vRecords.end(), fn_b_RangeBefore);
    return true;
}

void CIntranetOption::mfn_v_BuildSearchArray() {
    m_vSearchArray.clear();
    kvector<const CIPRecord*> sorted;
    for (const CIPRecord& record : m_vRecords)
        if (!(fn_x_KeyOf(record.m_xRange.m_xEnd) < fn_x_KeyOf(record.m_xRange.m_xStart))) sorted.push_back(&record);
    // Stable: of equal ranges the later record is pushed later, so it is
    // the inner one and wins.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CIPRecord* a, const CIPRecord* b) { return fn_b_RangeBefore(*a, *b); });

    auto emit = [this](const CIPRecord& record, const SIPKey& from, const SIPKey& to) {
        CIPRecord& piece = m_vSearchArray.emplace_back(record);
        piece.m_xRange.m_xStart = fn_x_AddrOf(from, record.m_xRange.m_xStart.m_iType);
        piece.m_xRange.m_xEnd = fn_x_AddrOf(to, record.m_xRange.m_xEnd.m_iType);
    };
    // Open ranges, innermost last. Everything before cursor has been
    // emitted; past is set once an emitted piece ended at the last address.
    kvector<const CIPRecord*> open;
    SIPKey cursor;
    bool past = false;
    auto close = [&]() {
        const CIPRecord& top = *open.back();
        open.pop_back();
        const SIPKey end = fn_x_KeyOf(top.m_xRange.m_xEnd);
        if (past || end < cursor) return;  // wholly covered by inner ranges
        emit(top, cursor, end);
        if (end == kMaxKey)
            past = true;
        else
            cursor = fn_x_Next(end);
    };
    for (const CIPRecord* record : sorted) {
        const SIPKey start = fn_x_KeyOf(record->m_xRange.m_xStart);
        while (!open.empty() && fn_x_KeyOf(open.back()->m_xRange.m_xEnd) < start) close();
        if (!open.empty() && cursor < start) emit(*open.back(), cursor, fn_x_Prev(start));
        cursor = start;
        open.push_back(record);
    }
    while (!open.empty()) close();
}

const CIPRecord* CIntranetOption::mfn_p_FindIPRecord(const CIPAddr& address) const {
    const SIPKey key = fn_x_KeyOf(address);
    size_t low = 0;
    size_t high = m_vSearchArray.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const CIPRange& range = m_vSearchArray[middle].m_xRange;
        if (key < fn_x_KeyOf(range.m_xStart))
            high = middle;
        else if (fn_x_KeyOf(range.m_xEnd) < key)
            low = middle + 1;
        else
            return &m_vSearchArray[middle];
    }
    return nullptr;
}
