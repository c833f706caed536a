// Copyright (c) Kurmo Rivex developers.
//
// The mail server through which reports are mailed (CEmailServerOptionData),
// one global setting kept in the options' "email" node: an SMTP server with
// its account, or the local mail system (MAPI profile).
//
// The SMTP password is stored enciphered with the account as key
// (PasswordCipher.h), as the other passwords are; files older than version
// 4.1.9.1 hold it in plain text and are read so. The MAPI password is
// stored as typed. Neither reaches a log line. Plain value; not thread-safe.
#pragma once

#include <cstdint>
#include <string>

class CConfigNode;

// The first configuration version that stores the SMTP password enciphered.
inline constexpr uint32_t kEncipheredMailPasswordVersion = 0x41A00;
// In the "email" node of an older file (a backup this program rewrote):
// "1" when the password is in its stored form all the same.
inline constexpr const char* kPasswordEncipheredKey = "passwordenciphered";

class CEmailServerOptionData {
public:
    enum EType : int32_t { eSMTP = 0, eMAPI = 1 };

    // Type 0, both flags cleared, every text empty.
    void mfn_v_Clear() { *this = CEmailServerOptionData(); }

    // Type other than 0: "type", "mapipassoword", "mapiprofile" only.
    // Type 0: no "type" key; the comment "SMTP server info", then "server",
    // "mailfrom", "replyto", "account", "password" (enciphered),
    // "requireauth", "securepin", "allowplainauth". A failed write throws
    // CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // A missing "type" means 0. Type 0 requires the seven SMTP keys and
    // leaves the MAPI fields alone ("allowplainauth" is optional, false when
    // missing; the password is read in plain text from files older than
    // 4.1.9.1, g_dwConfigVersion, unless kPasswordEncipheredKey says "1"); any other type requires the two MAPI
    // keys and leaves the SMTP fields alone. False after an error line when
    // a required key is missing (values read before it stay).
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CEmailServerOptionData& other) const = default;

    int32_t m_iType = eSMTP;
    std::string m_sServer;  // SMTP host, optionally ":port"
    std::string m_sMailFrom;
    std::string m_sReplyTo;
    std::string m_sAccount;   // SMTP account
    std::string m_sPassword;  // SMTP password (in memory as typed)
    bool m_bRequireAuth = false;
    bool m_bSecurePin = false;  // secure authentication
    std::string m_sMAPIPassword;  // plain; stored as "mapipassoword"
    std::string m_sMAPIProfile;   // empty: the system default
    // Lets the SMTP login go over a connection without TLS.
    bool m_bAllowPlainAuth = false;
};
