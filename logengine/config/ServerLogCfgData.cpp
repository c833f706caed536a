// Copyright (c) Kurmo Rivex developers.
#include "config/ServerLogCfgData.h"

#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/PasswordCipher.h"

namespace {

// The user name is passed to the cipher along with the password, so the stored text belongs to the
// name saved beside it. If "user" alone is changed in the file, fn_b_LoadAccount deciphers the
// password with a different key.
bool fn_b_SaveAccount(CConfigNode* node, const std::string& user, const std::string& password) {
    return node->mfn_b_AddStrValue("user", user) &&
           node->mfn_b_AddStrValue("password", fn_s_EncryptPassword(password, user));
}

// The user name is read first: it is the key of the stored password.
bool fn_b_LoadAccount(CConfigNode* node, std::string& user, std::string& password) {
    std::string stored;
    // The user name is assigned before the password is looked up. When only "password" is missing,
    // the caller's user is already the new one while its password is still the old one.
    if (!node->mfn_b_GetStrValue("user", user) || !node->mfn_b_GetStrValue("password", stored)) return false;
    password = fn_s_DecryptPassword(stored, user);
    return true;
}

}  // namespace

// The && chain stops at the first write that gives false, so a node can be left with only its
// first keys. A key added here must also be read in mfn_b_Load, where every key is required.
bool CFTPServerInfo::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddStrValue("server", m_sServer) && node->mfn_b_AddIntValue("port", m_iPort) &&
           fn_b_SaveAccount(node, m_sUser, m_sPassword) && fn_b_AddBoolValue(node, "passive", m_bPassive) &&
           fn_b_AddBoolValue(node, "delete", m_bDelete);
}

// Values go straight into the members, without a temporary copy. If "passive" is missing, server,
// port and account are already replaced while both flags keep their former values. The port is
// taken as read, with no range check here.
bool CFTPServerInfo::mfn_b_Load(CConfigNode* node) {
    if (!node->mfn_b_GetStrValue("server", m_sServer) || !node->mfn_b_GetIntValue("port", m_iPort) ||
        !fn_b_LoadAccount(node, m_sUser, m_sPassword) || !node->mfn_b_GetBoolValue("passive", m_bPassive) ||
        !node->mfn_b_GetBoolValue("delete", m_bDelete)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CHttpServerInfo::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddStrValue("serverurl", m_sServerURL) && node->mfn_b_AddIntValue("port", m_iPort) &&
           fn_b_SaveAccount(node, m_sUser, m_sPassword);
}

bool CHttpServerInfo::mfn_b_Load(CConfigNode* node) {
    if (!node->mfn_b_GetStrValue("serverurl", m_sServerURL) || !node->mfn_b_GetIntValue("port", m_iPort) ||
        !fn_b_LoadAccount(node, m_sUser, m_sPassword)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CODBCInfo::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddStrValue("connectname", m_sConnectName) &&
           node->mfn_b_AddStrValue("tablename", m_sTableName) && fn_b_SaveAccount(node, m_sUser, m_sPassword) &&
           node->mfn_b_AddStrListValue("fieldmapping", m_vsFieldMapping);
}

// "fieldmapping" is required from old files too: it is read first and dropped afterwards. A
// 0x30301 file without the key fails to load, one with the key ends with an empty mapping, and a
// 0x30302 file keeps what it holds.
bool CODBCInfo::mfn_b_Load(CConfigNode* node) {
    if (!node->mfn_b_GetStrValue("connectname", m_sConnectName) ||
        !node->mfn_b_GetStrValue("tablename", m_sTableName) || !fn_b_LoadAccount(node, m_sUser, m_sPassword) ||
        !node->mfn_b_GetStrListValue("fieldmapping", m_vsFieldMapping)) {
        KLOG_ERROR("");
        return false;
    }
    // Mappings written before 0x30302 used another field numbering.
    if (g_dwConfigVersion < 0x30302) m_vsFieldMapping.clear();
    return true;
}

bool CDownloadCacheInfo::mfn_b_Save(CConfigNode* node) const {
    return node->mfn_b_AddIntValue("type", m_iType) && node->mfn_b_AddStrValue("location", m_sLocation);
}

// The type is taken as stored and not compared with the known values 0 and 1.
bool CDownloadCacheInfo::mfn_b_Load(CConfigNode* node) {
    if (!node->mfn_b_GetIntValue("type", m_iType) || !node->mfn_b_GetStrValue("location", m_sLocation)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// The saves of the four parts return false without logging, so the error line for a failed part is
// written here.
bool CServerLogCfgData::mfn_b_Save(CConfigNode* node) const {
    if (!node->mfn_b_AddStrValue("name", m_sName) || !node->mfn_b_AddIntValue("type", m_iType) ||
        !node->mfn_b_AddStrListValue("file", m_vsFile) || !fn_b_SaveChildNode(node, "ftp", m_xFTPServer) ||
        !fn_b_SaveChildNode(node, "http", m_xHttpServer) || !fn_b_SaveChildNode(node, "odbc", m_xODBC) ||
        !fn_b_SaveChildNode(node, "downloadcache", m_xDownloadCache)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// g_dwConfigVersion must already hold the version of the file being read, because the "odbc" part
// decides by it whether to keep its mapping. A part whose load fails has logged its own line, and
// this method adds another for the enclosing node.
bool CServerLogCfgData::mfn_b_Load(CConfigNode* node) {
    if (!node->mfn_b_GetStrValue("name", m_sName) || !node->mfn_b_GetIntValue("type", m_iType) ||
        !node->mfn_b_GetStrListValue("file", m_vsFile) || !fn_b_LoadChildNode(node, "ftp", m_xFTPServer) ||
        !fn_b_LoadChildNode(node, "http", m_xHttpServer) || !fn_b_LoadChildNode(node, "odbc", m_xODBC) ||
        !fn_b_LoadChildNode(node, "downloadcache", m_xDownloadCache)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}
