// Copyright (c) Kurmo Rivex developers.
#include "foundation/IPAddr.h"

#include <cstring>

#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

namespace {

// A text is [p, end); a NUL before end also ends it. Reading past the end
// gives 0, so the parsers never look beyond the text.
struct SCursor {
    const char* p;
    const char* end;
    unsigned char At(size_t offset = 0) const {
        return p + offset < end ? static_cast<unsigned char>(p[offset]) : 0;
    }
};

// Gives -1 for whatever is not a hex digit, the 0 that marks the end of the text included, so a
// loop that runs while the result is >= 0 also stops there.
int fn_i_HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A null pointer must not reach the string_view constructor, which would measure its length; the
// empty view makes the IPv4 parser return 0.
std::string_view fn_s_ViewOf(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

void CIPAddr::mfn_v_SetIPv4(DWORD value) {
    // operator== compares all sixteen bytes, so words left over from an IPv6 value would make two
    // equal IPv4 addresses differ.
    std::memset(m_awWords, 0, sizeof(m_awWords));
    mfn_v_SetPart(0, value);
}

void CIPAddr::mfn_v_SetPart(int k, DWORD value) {
    m_awWords[2 * k] = static_cast<uint16_t>(value & 0xFFFF);
    m_awWords[2 * k + 1] = static_cast<uint16_t>(value >> 16);
}

std::string CIPAddr::mfn_s_GetAddrStr() const {
    if (m_iType == eIPv4) return fn_s_IPv4ToStr(mfn_dw_GetIPv4());
    if (m_iType != eIPv6) return std::string();
    const uint16_t* w = m_awWords;
    return fn_s_Format("%x:%x:%x:%x:%x:%x:%x:%x", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

bool CIPAddr::operator<(const CIPAddr& other) const {
    if (m_iType == eIPv4) return mfn_dw_GetIPv4() < other.mfn_dw_GetIPv4();
    for (int i = 0; i < 8; ++i) {
        if (m_awWords[i] != other.m_awWords[i]) return m_awWords[i] < other.m_awWords[i];
    }
    return false;
}

bool CIPAddr::operator==(const CIPAddr& other) const {
    return m_iType == other.m_iType && std::memcmp(m_awWords, other.m_awWords, sizeof(m_awWords)) == 0;
}

bool CIPAddr::mfn_b_Save(CConfigNode* node) const {
    if (m_iType != eIPv4) {
        node->mfn_b_AddUnCheckStr("type", fn_s_Format("%d", static_cast<int>(m_iType)));
        // Each number carries its second word in the high half: ::1 has 1 in word 7 and is written
        // as "0 0 0 10000".
        node->mfn_b_AddStrValue("addr", fn_s_Format("%x %x %x %x", mfn_dw_GetPart(0), mfn_dw_GetPart(1),
                                                    mfn_dw_GetPart(2), mfn_dw_GetPart(3)));
    } else {
        node->mfn_b_AddStrValue("addr", fn_s_IPv4ToStr(mfn_dw_GetIPv4()));
    }
    return true;
}

bool CIPAddr::mfn_b_Load(CConfigNode* node) {
    // mfn_b_Save leaves the key out for IPv4, so this default is what restores the type of such a
    // node.
    int32_t type = eIPv4;
    node->mfn_b_GetIntValue("type", type);
    m_iType = type;
    std::string text;
    if (!node->mfn_b_GetStrValue("addr", text)) {
        KLOG_ERROR("missing \"addr\"");
        return false;
    }
    // Type 0 without a dot falls through to the numeric form, where "1020304 0 0 0" is 1.2.3.4.
    if (m_iType == eIPv4 && text.find('.') != std::string::npos) {
        mfn_v_SetIPv4(fn_dw_ParseIPv4Addr(text));
        return true;
    }
    // Four hexadecimal 32-bit numbers separated by blanks, as written.
    DWORD parts[4];
    const char* p = text.c_str();
    for (DWORD& part : parts) {
        while (*p == ' ' || *p == '\t') ++p;
        uint64_t value = 0;
        int digits = 0;
        for (int d; (d = fn_i_HexDigit(static_cast<unsigned char>(*p))) >= 0; ++p, ++digits) {
            // The 64-bit value lets a number such as 100000000 be seen as too large before bits
            // are lost; leading zeros do no harm. digits tells a written 0 from no number at all.
            value = value << 4 | static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFu) break;
        }
        if (digits == 0 || value > 0xFFFFFFFFu) KTHROW_SERIOUS("failed in reading ip address");
        part = static_cast<DWORD>(value);
    }
    // Stored after the four numbers have been read, so a throw above leaves the old words in
    // place.
    for (int k = 0; k < 4; ++k) mfn_v_SetPart(k, parts[k]);
    return true;
}

bool fn_b_Ascii2Addr(const char* text, CIPAddr& address) {
    if (text == nullptr) {
        KLOG_ERROR("no address text");
        return false;
    }
    return fn_b_Ascii2Addr(std::string_view(text), address);
}

bool fn_b_Ascii2Addr(std::string_view text, CIPAddr& address) {
    if (text.data() == nullptr) {
        KLOG_ERROR("no address text");
        return false;
    }
    const SCursor cur{text.data(), text.data() + text.size()};
    // Five characters are enough for a group of four hex digits and its colon, as in "2001:", or
    // three decimal digits and a dot.
    for (size_t i = 0; i < 5 && cur.At(i) != 0; ++i) {
        if (cur.At(i) == '.') {
            address.m_iType = CIPAddr::eIPv4;
            address.mfn_v_SetIPv4(fn_dw_ParseIPv4Addr(text));
            return address.mfn_dw_GetIPv4() != 0;
        }
        if (cur.At(i) == ':') return fn_b_ParseIPv6Addr(text, address);
    }
    return false;
}

DWORD fn_dw_ParseIPv4Addr(const char* text) { return fn_dw_ParseIPv4Addr(fn_s_ViewOf(text)); }

DWORD fn_dw_ParseIPv4Addr(std::string_view text) {
    SCursor cur{text.data(), text.data() + text.size()};
    DWORD result = 0;
    for (int part = 0; part < 4; ++part) {
        DWORD value = 0;
        int digits = 0;
        for (unsigned char c; (c = cur.At()) != 0 && c != '.'; ++cur.p) {
            if (c < '0' || c > '9' || ++digits > 3) return 0;
            value = value * 10 + (c - '0');
        }
        if (value >= 256) return 0;
        // The shifts are 24, 16, 8 and 0, so the first part becomes the highest byte.
        result += value << (24 - 8 * part);
        if (cur.At() == 0) {
            if (part < 3) return 0;
            break;
        }
        ++cur.p;  // the "."; after the fourth part the rest is ignored
    }
    return result;
}

bool fn_b_ParseIPv6Addr(const char* text, CIPAddr& address) {
    if (text == nullptr) {
        KLOG_ERROR("no address text");
        return false;
    }
    return fn_b_ParseIPv6Addr(std::string_view(text), address);
}

bool fn_b_ParseIPv6Addr(std::string_view text, CIPAddr& address) {
    address.m_iType = CIPAddr::eIPv6;
    // Cleared first because the parse may end early, and a "::" skips words without writing them.
    std::memset(address.m_awWords, 0, sizeof(address.m_awWords));
    SCursor cur{text.data(), text.data() + text.size()};
    // The group counter and the word position move together, so one
    // variable serves both.
    int word = 0;
    const char* lastGroup = cur.p;
    while (word < 8) {
        const unsigned char c = cur.At();
        if (c == 0) return true;
        if (c == ':' && cur.At(1) == ':') {
            cur.p += 2;
            // Each later colon means one more group after the first. In "2001:db8::5:6" one colon
            // follows, so word becomes 6 and the two groups fill words 6 and 7.
            int count = 0;
            for (SCursor q = cur; q.At() != 0; ++q.p) {
                if (q.At() == ':') {
                    ++count;
                } else if (q.At() == '.') {
                    count += 2;  // a dotted tail fills two words
                    break;
                }
            }
            // A larger count would make word negative and the next group would be written before
            // the array.
            if (count > 7) return false;
            word = 7 - count;
            continue;
        }
        if (c == ':') {
            ++cur.p;
            continue;
        }
        // The first dotted part has already been read as a hex group and stored in word 5, which
        // is why word must be 6 here. lastGroup goes back to its first digit so that the whole
        // dotted text is parsed again as decimal.
        if (c == '.') {
            if (word != 6) return false;
            const DWORD v4 = fn_dw_ParseIPv4Addr(std::string_view(lastGroup, static_cast<size_t>(cur.end - lastGroup)));
            address.m_awWords[6] = static_cast<uint16_t>(v4 >> 16);
            address.m_awWords[7] = static_cast<uint16_t>(v4 & 0xFFFF);
            return true;
        }
        lastGroup = cur.p;
        uint32_t value = 0;  // wraps: only the low 16 bits are kept anyway
        for (int d; (d = fn_i_HexDigit(cur.At())) >= 0; ++cur.p) value = value << 4 | static_cast<uint32_t>(d);
        address.m_awWords[word++] = static_cast<uint16_t>(value & 0xFFFF);
        // Skips what follows the hex digits, such as "%eth0" in "fe80::1%eth0". The end of the
        // text reads as 0 and so meets the test for a blank, which keeps this loop from running
        // on.
        for (unsigned char d; (d = cur.At()) != ':' && d != '.'; ++cur.p) {
            if (d <= ' ' || d >= 128) return true;
        }
    }
    return true;
}

std::string fn_s_IPv4ToStr(DWORD value) {
    // The top byte needs no mask, since the shift leaves just those eight bits.
    return fn_s_Format("%d.%d.%d.%d", static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                       static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
}
