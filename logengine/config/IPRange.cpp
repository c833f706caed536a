// Copyright (c) Kurmo Rivex developers.
#include "config/IPRange.h"

#include "config/ConfigNodeIO.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

// Stores the two ends of an address range as child nodes and reads them back under the same names.
// Each direction stops at the first end that fails, so a failed load can leave m_xStart already
// replaced.
bool CIPRange::mfn_b_Save(CConfigNode* node) const {
    if (!fn_b_SaveChildNode(node, "startip", m_xStart) || !fn_b_SaveChildNode(node, "endip", m_xEnd)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CIPRange::mfn_b_Load(CConfigNode* node) {
    if (!fn_b_LoadChildNode(node, "startip", m_xStart) || !fn_b_LoadChildNode(node, "endip", m_xEnd)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}
