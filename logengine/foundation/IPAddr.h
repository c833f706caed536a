// Copyright (c) Kurmo Rivex developers.
//
// CIPAddr: one IPv4 or IPv6 address value, with the engine's own text
// parser (not inet_pton: stored address ranges depend on its exact rules,
// see fn_b_ParseIPv6Addr), ordering, printing and its stored form in a
// configuration node (keys "type" and "addr").
//
// Parsing allocates nothing and touches no shared state, so any thread may
// parse; it runs once per log record. Printing returns new strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KTypes.h"

class CConfigNode;

struct CIPAddr {
    enum EType : int32_t { eIPv4 = 0, eIPv6 = 1 };

    // IPv4: the value's low half in word 0, its high half in word 1 (the
    // first dotted part is the value's highest byte). IPv6: word 0 is the
    // first group of the text.
    int32_t m_iType = eIPv4;
    uint16_t m_awWords[8] = {};

    DWORD mfn_dw_GetIPv4() const { return static_cast<DWORD>(m_awWords[0]) | static_cast<DWORD>(m_awWords[1]) << 16; }
    // Clears the sixteen bytes, then stores value as the IPv4 value (the
    // type is left alone).
    void mfn_v_SetIPv4(DWORD value);
    // The k-th (0-3) of the four 32-bit numbers of the stored form: word 2k
    // in its low half, word 2k+1 in its high half. Number 0 of an IPv4
    // address is its value.
    DWORD mfn_dw_GetPart(int k) const {
        return static_cast<DWORD>(m_awWords[2 * k]) | static_cast<DWORD>(m_awWords[2 * k + 1]) << 16;
    }
    void mfn_v_SetPart(int k, DWORD value);

    // IPv4: "%d.%d.%d.%d"; IPv6: the eight words "%x:%x:...:%x" (no "::"
    // shortening); any other type: "".
    std::string mfn_s_GetAddrStr() const;

    // Ordered by this address's type (the other's type is not looked at):
    // IPv4 by the unsigned value, otherwise word by word from word 0,
    // unsigned. Equal addresses are neither less nor greater.
    bool operator<(const CIPAddr& other) const;
    bool operator>(const CIPAddr& other) const { return other < *this; }
    // Same type and the same sixteen bytes.
    bool operator==(const CIPAddr& other) const;

    // Writes "type" (raw, only when the type is not 0) and "addr": the
    // dotted text for IPv4, else the four numbers as "%x %x %x %x" (quoted).
    // True; a failed write throws CKException from the key writer.
    bool mfn_b_Save(CConfigNode* node) const;
    // Reads "type" (0 when missing), then "addr": for type 0 with a "." the
    // dotted text (an invalid one gives 0.0.0.0 without an error), else four
    // hexadecimal numbers separated by blanks. False with an "ERROR!" line
    // when "addr" is missing (the type has been set then, the address is
    // unchanged). Throws CKException("failed in reading ip address") after a
    // "SERIOUS ERROR!" line when fewer than four numbers can be read.
    bool mfn_b_Load(CConfigNode* node);
};

// Parses an address text. Within its first five characters the first "."
// makes it IPv4 (fn_dw_ParseIPv4Addr; true when the value is not 0, so
// 0.0.0.0 is refused) and the first ":" IPv6 (fn_b_ParseIPv6Addr); neither
// gives false. A NULL text logs an "ERROR!" line and gives false. The text
// ends at its first NUL; the view form also at the view's end. address is
// overwritten also when false is returned.
bool fn_b_Ascii2Addr(const char* text, CIPAddr& address);
bool fn_b_Ascii2Addr(std::string_view text, CIPAddr& address);

// IPv6 text to address (type 1; words not given stay 0). "::" places the
// groups that follow so that the last group lands in word 7, counting a
// dotted tail as two groups; a dotted tail is read only where the seventh
// group starts (words 6 and 7 get its halves). So "::ffff:1.2.3.4" gives
// 0 0 0 0 ffff 1 102 304: the first dotted part is read as a group, unlike
// the standard form. A group keeps the low 16 bits of its hexadecimal
// number; a group without hex digits gives 0. The parse ends with success
// at the eighth group, at the end of the text or at a blank, control
// character or byte of 128 or more, but the colons after "::" are counted
// to the end of the text: pass a view bounded to the address field. False
// when a "." comes anywhere but at the seventh group or when more than
// seven colons follow a "::".
bool fn_b_ParseIPv6Addr(const char* text, CIPAddr& address);
bool fn_b_ParseIPv6Addr(std::string_view text, CIPAddr& address);

// The value of a dotted text, 0 when it is not one: four parts of up to
// three decimal digits, each below 256, ending at "." or the end; an empty
// part is 0; anything after the "." that ends the fourth part is ignored.
DWORD fn_dw_ParseIPv4Addr(const char* text);
DWORD fn_dw_ParseIPv4Addr(std::string_view text);

// "%d.%d.%d.%d", highest byte first.
std::string fn_s_IPv4ToStr(DWORD value);
