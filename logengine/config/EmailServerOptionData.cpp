// Copyright (c) Kurmo Rivex developers.
#include "config/EmailServerOptionData.h"

#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/PasswordCipher.h"

// Stores and reads the mail settings in one of two shapes, chosen by m_iType, and touches only the
// fields of that shape. Both directions chain their calls with &&, so the first failure ends the
// work. The password is enciphered with the account on the way out and deciphered with it on the
// way in, so the two must stay a pair: an account changed in the file alone makes the password
// unreadable.
bool CEmailServerOptionData::mfn_b_Save(CConfigNode* node) const {
    if (m_iType != eSMTP) {
        return node->mfn_b_AddIntValue("type", m_iType) &&
               node->mfn_b_AddStrValue("mapipassoword", m_sMAPIPassword) &&
               node->mfn_b_AddStrValue("mapiprofile", m_sMAPIProfile);
    }
    node->mfn_b_AddComment("SMTP server info");
    return node->mfn_b_AddStrValue("server", m_sServer) && node->mfn_b_AddStrValue("mailfrom", m_sMailFrom) &&
           node->mfn_b_AddStrValue("replyto", m_sReplyTo) && node->mfn_b_AddStrValue("account", m_sAccount) &&
           node->mfn_b_AddStrValue("password", fn_s_EncryptPassword(m_sPassword, m_sAccount)) &&
           fn_b_AddBoolValue(node, "requireauth", m_bRequireAuth) && fn_b_AddBoolValue(node, "securepin", m_bSecurePin) &&
           fn_b_AddBoolValue(node, "allowplainauth", m_bAllowPlainAuth);
}

bool CEmailServerOptionData::mfn_b_Load(CConfigNode* node) {
    // SMTP nodes are saved without a "type" key, so an object used before for MAPI must be set
    // back first.
    m_iType = eSMTP;
    node->mfn_b_GetIntValue("type", m_iType);
    const bool loaded =
        m_iType != eSMTP
            ? node->mfn_b_GetStrValue("mapipassoword", m_sMAPIPassword) &&
                  node->mfn_b_GetStrValue("mapiprofile", m_sMAPIProfile)
            : node->mfn_b_GetStrValue("server", m_sServer) && node->mfn_b_GetStrValue("mailfrom", m_sMailFrom) &&
                  node->mfn_b_GetStrValue("replyto", m_sReplyTo) &&
                  node->mfn_b_GetStrValue("account", m_sAccount) &&
                  node->mfn_b_GetStrValue("password", m_sPassword) &&
                  node->mfn_b_GetBoolValue("requireauth", m_bRequireAuth) &&
                  node->mfn_b_GetBoolValue("securepin", m_bSecurePin);
    // Leaves before deciphering, so after a failure m_sPassword may still hold the stored form.
    if (!loaded) {
        KLOG_ERROR("");
        return false;
    }
    if (m_iType == eSMTP) {
        // A file of version 0x41B00 passes this test; one of 0x41900 does not, and its own key is
        // then asked.
        bool enciphered = g_dwConfigVersion >= kEncipheredMailPasswordVersion;
        if (!enciphered) node->mfn_b_GetBoolValue(kPasswordEncipheredKey, enciphered);
        if (enciphered)
            m_sPassword = fn_s_DecryptPassword(m_sPassword, m_sAccount);
        m_bAllowPlainAuth = false;
        node->mfn_b_GetBoolValue("allowplainauth", m_bAllowPlainAuth);
    }
    return true;
}
