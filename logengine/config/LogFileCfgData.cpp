// Copyright (c) Kurmo Rivex developers.
#include "config/LogFileCfgData.h"

#include "config/ConfigNodeIO.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

// Stores and restores a project's log configuration as chains of keyed reads or writes, each of
// which stops at the first step that fails. The outer record passes its format and its list of
// sources to the child-node helpers, format first, and adds an error line of its own when either
// reports failure.
bool CLogFormatCfg::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddIntValue("fileformat", m_iFileFormat) &&
           node->mfn_b_AddIntValue("dateformat", m_iDateFormat) &&
           node->mfn_b_AddStrValue("customlogformat", m_sCustomLogFormat) &&
           node->mfn_b_AddInt64Value("asjusttimespan", m_i64TimeShift);
}

bool CLogFormatCfg::mfn_b_Load(CConfigNode* node) {
    if (!node->mfn_b_GetIntValue("fileformat", m_iFileFormat) ||
        !node->mfn_b_GetIntValue("dateformat", m_iDateFormat) ||
        !node->mfn_b_GetStrValue("customlogformat", m_sCustomLogFormat)) {
        KLOG_ERROR("");
        return false;
    }
    // The odd spelling of this key is part of the file format: the save writes it the same way,
    // and changing only one side would make every load fail here.
    if (!node->mfn_b_GetValue("asjusttimespan", m_i64TimeShift)) {
        KLOG_ERROR(fn_s_Format("failed in reading %s->%s", node->mfn_s_GetName().c_str(), "asjusttimespan"));
        return false;
    }
    return true;
}

bool CLogFileCfgData::mfn_b_Save(CConfigNode* node) const {
    if (!fn_b_SaveChildNode(node, "format", m_xFormat) || !fn_b_SaveChildNodes(node, "serverlogcfg", m_vServers)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CLogFileCfgData::mfn_b_Load(CConfigNode* node) {
    m_xFormat = CLogFormatCfg();
    m_vServers.clear();
    if (!fn_b_LoadChildNode(node, "format", m_xFormat) || !fn_b_LoadChildNodes(node, "serverlogcfg", m_vServers)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}
