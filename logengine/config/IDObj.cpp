// Copyright (c) Kurmo Rivex developers.
#include "config/IDObj.h"

#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

CIDObj::~CIDObj() = default;

void CIDObj::mfn_v_AssignID() {
    if (m_iID == 0) m_iID = fn_x_GetSysIDGenerator().mfn_i_NewID();
}

bool CIDObj::mfn_b_Save(CConfigNode* node) const { return node->mfn_b_AddIntValue("id", m_iID); }

int32_t CSysIDGenerator::mfn_i_NewID() {
    // 0 stands for "no id": a first start must not give the sample's default
    // profile an id that reads as unassigned.
    if (m_iCounter <= 0) m_iCounter = 1;
    return m_iCounter++;
}

bool CSysIDGenerator::mfn_b_Load(CConfigNode* node) {
    int32_t count = m_iCounter;
    if (!node || !node->mfn_b_GetIntValue("idcount", count)) {
        KLOG_ERROR("");
        return false;
    }
    m_iCounter = count;
    return true;
}

bool CSysIDGenerator::mfn_b_Save(CConfigNode* node) const { return node->mfn_b_AddIntValue("idcount", m_iCounter); }

CSysIDGenerator& fn_x_GetSysIDGenerator() {
    static CSysIDGenerator generator;
    return generator;
}
