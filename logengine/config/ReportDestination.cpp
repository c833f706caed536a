// Copyright (c) Kurmo Rivex developers.
#include "config/ReportDestination.h"

#include "config/ConfigNodeIO.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

// The chain stops at the first write that gives false, and later keys are then not attempted. The
// key names, "emailtto" included, must stay equal to those in mfn_b_Load: a key changed on one
// side only makes the load of a saved record fail.
bool CEmailReportOption::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddStrValue("emailtto", m_sTo) && node->mfn_b_AddStrValue("message", m_sMessage) &&
           node->mfn_b_AddStrValue("subject", m_sSubject) && fn_b_AddBoolValue(node, "attachreport", m_bAttachReport);
}

bool CEmailReportOption::mfn_b_Load(CConfigNode* node) {
    if (!node->mfn_b_GetStrValue("emailtto", m_sTo) || !node->mfn_b_GetStrValue("message", m_sMessage) ||
        !node->mfn_b_GetStrValue("subject", m_sSubject) || !node->mfn_b_GetBoolValue("attachreport", m_bAttachReport)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CFTPReportOption::mfn_b_Save(CConfigNode* node) const {
    // The server record goes into a child node of its own, so its keys cannot collide with "path".
    if (!node->mfn_b_AddStrValue("path", m_sPath) || !fn_b_SaveChildNode(node, "server", m_xServer)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CFTPReportOption::mfn_b_Load(CConfigNode* node) {
    if (!node->mfn_b_GetStrValue("path", m_sPath) || !fn_b_LoadChildNode(node, "server", m_xServer)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CReportDestinationOption::mfn_b_Save(CConfigNode* node) const {
    // The flags are written whatever their values, because mfn_b_Load requires all seven and uses
    // them to decide which optional parts to ask for.
    fn_b_AddBoolValue(node, "isemail", m_bIsEmail);
    fn_b_AddBoolValue(node, "isftp", m_bIsFTP);
    fn_b_AddBoolValue(node, "islocal", m_bIsLocal);
    fn_b_AddBoolValue(node, "daily", m_bDaily);
    fn_b_AddBoolValue(node, "weekly", m_bWeekly);
    fn_b_AddBoolValue(node, "monthly", m_bMonthly);
    fn_b_AddBoolValue(node, "yearly", m_bYearly);
    if (m_bIsLocal) node->mfn_b_AddStrValue("exportfolder", m_sExportFolder);
    // A cleared flag makes its half of the test false, so the part is neither written nor counted
    // as a failure. With isemail set and isftp cleared only "emailoption" is saved.
    if ((m_bIsEmail && !fn_b_SaveChildNode(node, "emailoption", m_xEmailOption)) ||
        (m_bIsFTP && !fn_b_SaveChildNode(node, "ftpoption", m_xFTPOption))) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CReportDestinationOption::mfn_b_Load(CConfigNode* node) {
    // The order matters: the last three conditions use m_bIsLocal, m_bIsEmail and m_bIsFTP as just
    // read from the node. Moved ahead of the flags, they would go by the object's former values.
    // For a node with isemail true and isftp false, "emailoption" must exist while "ftpoption" is
    // not looked for.
    if (!node->mfn_b_GetBoolValue("isemail", m_bIsEmail) || !node->mfn_b_GetBoolValue("isftp", m_bIsFTP) ||
        !node->mfn_b_GetBoolValue("islocal", m_bIsLocal) || !node->mfn_b_GetBoolValue("daily", m_bDaily) ||
        !node->mfn_b_GetBoolValue("weekly", m_bWeekly) || !node->mfn_b_GetBoolValue("monthly", m_bMonthly) ||
        !node->mfn_b_GetBoolValue("yearly", m_bYearly) ||
        (m_bIsLocal && !node->mfn_b_GetStrValue("exportfolder", m_sExportFolder)) ||
        (m_bIsEmail && !fn_b_LoadChildNode(node, "emailoption", m_xEmailOption)) ||
        (m_bIsFTP && !fn_b_LoadChildNode(node, "ftpoption", m_xFTPOption))) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}
