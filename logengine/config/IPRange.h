// Copyright (c) Kurmo Rivex developers.
//
// CIPRange: an inclusive range of addresses (first and last CIPAddr), as the
// intranet departments and the IP filter conditions store it: the child
// nodes "startip" and "endip", each holding the address's keys "type" and
// "addr". Plain value; not thread-safe.
#pragma once

#include "foundation/IPAddr.h"

class CConfigNode;

class CIPRange {
public:
    // Writes "startip" and "endip". False after an error line when a child
    // cannot be written; a failed write throws CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Reads "startip" and "endip". False after an error line when either
    // node or its "addr" is missing. Throws CKException ("failed in reading
    // ip address") for an unreadable address.
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CIPRange& other) const = default;

    CIPAddr m_xStart;
    CIPAddr m_xEnd;
};
