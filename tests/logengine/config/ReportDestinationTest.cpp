// Copyright (c) Kurmo Rivex developers.
#include "config/ReportDestination.h"

#include <gtest/gtest.h>

#include "ConfigNodeText.h"
#include "config/EmailServerOptionData.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"

namespace {

TEST(ReportDestinationTest, StoredShapes) {
    // A new record has the local destination switched on, which is why "islocal" is expected as 1
    // without being set here.
    CReportDestinationOption localOnly;
    localOnly.m_bWeekly = true;
    localOnly.m_sExportFolder = "/srv/reports/%projectname%/";

    CReportDestinationOption noLocal;
    // With the local flag off, the folder below must not appear in the text. It is given a value
    // to show that the flag, not an empty string, keeps it out.
    noLocal.m_bIsLocal = false;
    noLocal.m_sExportFolder = "/not/stored/";

    CReportDestinationOption all;
    all.m_bIsEmail = all.m_bIsFTP = true;
    all.m_sExportFolder = "/r/";
    // The initializers are recipient, message, subject and the attachment flag. The line break in
    // the message must be written as an escape so that the value stays on one line.
    all.m_xEmailOption = {"ops@example.com", "Line 1\nLine 2", "Report %profilename%", false};
    all.m_xFTPOption.m_sPath = "/www/stats";
    all.m_xFTPOption.m_xServer.m_sServer = "ftp.example.net";
    all.m_xFTPOption.m_xServer.m_sUser = "admin";
    all.m_xFTPOption.m_xServer.m_sPassword = "secret";

    // The placeholders take the email, FTP, local and weekly flags in that order. The other three
    // periods are fixed at 0 because no case sets them.
    const char kFlags[] = "\t<destination>\r\n\t\tisemail=%d\r\n\t\tisftp=%d\r\n\t\tislocal=%d\r\n\t\tdaily=0\r\n"
                          "\t\tweekly=%d\r\n\t\tmonthly=0\r\n\t\tyearly=0\r\n";
    struct SCase {
        const CReportDestinationOption* m_pDestination;
        std::string m_sText;
    };
    // The flags are always written, but the folder, "emailoption" and "ftpoption" follow only when
    // their own flag is set. The record with all three also shows the FTP defaults: port 21,
    // passive on, delete off.
    const SCase cases[] = {
        {&localOnly, fn_s_Format(kFlags, 0, 0, 1, 1) +
                         "\t\texportfolder=\"/srv/reports/%projectname%/\" \r\n\t</destination>\r\n"},
        {&noLocal, fn_s_Format(kFlags, 0, 0, 0, 0) + "\t</destination>\r\n"},
        {&all, fn_s_Format(kFlags, 1, 1, 1, 0) +
                   "\t\texportfolder=\"/r/\" \r\n"
                   "\t\t<emailoption>\r\n"
                   "\t\t\temailtto=\"ops@example.com\" \r\n\t\t\tmessage=\"Line 1\\nLine 2\" \r\n"
                   "\t\t\tsubject=\"Report %profilename%\" \r\n\t\t\tattachreport=0\r\n"
                   "\t\t</emailoption>\r\n"
                   "\t\t<ftpoption>\r\n"
                   "\t\t\tpath=\"/www/stats\" \r\n"
                   "\t\t\t<server>\r\n"
                   "\t\t\t\tserver=\"ftp.example.net\" \r\n\t\t\t\tport=21\r\n\t\t\t\tuser=\"admin\" \r\n"
                   "\t\t\t\tpassword=\"12010e1b0b15\" \r\n\t\t\t\tpassive=1\r\n\t\t\t\tdelete=0\r\n"
                   "\t\t\t</server>\r\n"
                   "\t\t</ftpoption>\r\n"
                   "\t</destination>\r\n"},
    };
    for (const SCase& c : cases) {
        const std::string text = fn_s_SaveNode("destination", *c.m_pDestination);
        EXPECT_EQ(text, c.m_sText);
        // Loading starts from a new record for each case, so nothing from an earlier case can hide
        // a key that was not read.
        CReportDestinationOption loaded;
        ASSERT_TRUE(fn_b_LoadNode(text, "destination", loaded)) << text;
        CReportDestinationOption expected = *c.m_pDestination;
        if (!expected.m_bIsLocal) expected.m_sExportFolder.clear();  // not stored
        EXPECT_EQ(loaded, expected);
    }
}

TEST(ReportDestinationTest, SubRecordsNotStoredKeepTheirValues) {
    CReportDestinationOption saved;
    // Email and FTP are off in a new record, so the text has no node for either.
    const std::string text = fn_s_SaveNode("destination", saved);
    CReportDestinationOption loaded;
    loaded.m_xEmailOption.m_sTo = "kept@example.com";
    loaded.m_xFTPOption.m_sPath = "/kept";
    ASSERT_TRUE(fn_b_LoadNode(text, "destination", loaded));
    // The load leaves a sub-record alone when its node is absent, so a caller that reuses a record
    // keeps the earlier values. A full reset needs mfn_v_Clear, checked at the end.
    EXPECT_EQ(loaded.m_xEmailOption.m_sTo, "kept@example.com");
    EXPECT_TRUE(loaded.m_xEmailOption.m_bAttachReport);
    EXPECT_EQ(loaded.m_xFTPOption.m_sPath, "/kept");

    loaded.mfn_v_Clear();
    EXPECT_EQ(loaded, CReportDestinationOption());
}

TEST(ReportDestinationTest, MissingRequiredPartsFail) {
    const char* const texts[] = {
        // isftp set, no "ftpoption"
        "<destination>\nisemail=0\nisftp=1\nislocal=0\ndaily=0\nweekly=0\nmonthly=0\nyearly=0\n</destination>\n",
        // islocal set, no "exportfolder"
        "<destination>\nisemail=0\nisftp=0\nislocal=1\ndaily=0\nweekly=0\nmonthly=0\nyearly=0\n</destination>\n",
        // a flag missing
        "<destination>\nisemail=0\nisftp=0\nislocal=0\ndaily=0\nweekly=0\nmonthly=0\n</destination>\n",
        // "ftpoption" without its "server" node
        "<destination>\nisemail=0\nisftp=1\nislocal=0\ndaily=0\nweekly=0\nmonthly=0\nyearly=0\n"
        "<ftpoption>\npath=\"/x\"\n</ftpoption>\n</destination>\n",
    };
    for (const char* text : texts) {
        // The capture is created anew for each text, so each failure has to log its own message.
        CEventLogCapture log;
        CReportDestinationOption loaded;
        EXPECT_FALSE(fn_b_LoadNode(text, "destination", loaded)) << text;
        // The message must name the destination's load function. This holds even for the last
        // text, where what is missing lies deeper, inside "ftpoption".
        EXPECT_NE(log.mfn_s_Text().find("CReportDestinationOption::mfn_b_Load"), std::string::npos) << text;
    }
}

TEST(EmailServerOptionDataTest, SMTPAndMAPIShapes) {
    // The type isn't set, because a new record is already of the SMTP kind. The profile given
    // below belongs to the other kind and must not be saved.
    CEmailServerOptionData smtp;
    smtp.m_sServer = "mail.example.com:587";
    smtp.m_sMailFrom = "stats@example.com";
    smtp.m_sAccount = "stats";
    smtp.m_sPassword = "pa\"ss";
    smtp.m_bRequireAuth = true;
    smtp.m_sMAPIProfile = "not stored for SMTP";
    const std::string smtpText = fn_s_SaveNode("email", smtp);
    // No "type" key is written for SMTP, and the password appears in its enciphered form. The line
    // starting with '#' is a comment, which the loader passes over when this text is read back
    // below.
    EXPECT_EQ(smtpText,
              "\t<email>\r\n"
              "\t# SMTP server info\r\n"
              "\t\tserver=\"mail.example.com:587\" \r\n\t\tmailfrom=\"stats@example.com\" \r\n"
              "\t\treplyto=\"\" \r\n\t\taccount=\"stats\" \r\n\t\tpassword=\"0315430700\" \r\n"
              "\t\trequireauth=1\r\n\t\tsecurepin=0\r\n\t\tallowplainauth=0\r\n"
              "\t</email>\r\n");

    CEmailServerOptionData mapi;
    mapi.m_iType = CEmailServerOptionData::eMAPI;
    mapi.m_sMAPIPassword = "plain";
    mapi.m_sMAPIProfile = "Outlook";
    mapi.m_sServer = "not stored for MAPI";
    const std::string mapiText = fn_s_SaveNode("email", mapi);
    // The MAPI kind writes its type and its own two keys. The server name set above is left out.
    EXPECT_EQ(mapiText,
              "\t<email>\r\n\t\ttype=1\r\n\t\tmapipassoword=\"plain\" \r\n\t\tmapiprofile=\"Outlook\" \r\n"
              "\t</email>\r\n");

    // Each load keeps the fields of the other kind.
    CEmailServerOptionData loaded = smtp;
    // The target starts as a copy of the SMTP record, so its server and password show whether
    // loading the other kind disturbs them.
    ASSERT_TRUE(fn_b_LoadNode(mapiText, "email", loaded));
    EXPECT_EQ(loaded.m_iType, 1);
    EXPECT_EQ(loaded.m_sMAPIProfile, "Outlook");
    EXPECT_EQ(loaded.m_sServer, "mail.example.com:587");
    EXPECT_EQ(loaded.m_sPassword, "pa\"ss");
    ASSERT_TRUE(fn_b_LoadNode(smtpText, "email", loaded));
    // The previous load left the type at 1. A missing key must set it back to 0, or the record
    // would stay of the MAPI kind.
    EXPECT_EQ(loaded.m_iType, 0);  // no "type" key
    EXPECT_EQ(loaded.m_sMAPIPassword, "plain");
    EXPECT_EQ(loaded.m_sServer, "mail.example.com:587");

    loaded.mfn_v_Clear();
    EXPECT_EQ(loaded, CEmailServerOptionData());
}

// The SMTP password is stored enciphered from 4.1.9.1 on; older files hold
// it as typed and load so, without "allowplainauth" (off).
TEST(EmailServerOptionDataTest, PasswordIsEncipheredAndOldFilesReadInPlainText) {
    // The first placeholder is the stored password. The second is either empty or a whole
    // "allowplainauth" line with its line end.
    const std::string node = "<email>\nserver=\"s\"\nmailfrom=\"f@example.com\"\nreplyto=\"\"\naccount=\"mailer\"\n"
                             "password=\"%s\"\nrequireauth=0\nsecurepin=0\n%s</email>\n";
    struct SCase {
        uint32_t version;
        const char* stored;
        const char* extra;
        bool allowPlain;
    };
    // The first case is read under a version before the change, so "secret" is taken as it stands.
    // The other two are read under a later one and must be deciphered to the same password.
    const SCase cases[] = {
        {0x41900, "secret", "", false},
        {0x41A00, "1e040a1e0006", "allowplainauth=1\n", true},
        {0x41A00, "1e040a1e0006", "", false},
    };
    for (const SCase& c : cases) {
        // The version has to be in force before the node is loaded, since it decides how the
        // password is read. It applies until the end of this pass.
        CConfigVersionScope version(c.version);
        CEmailServerOptionData loaded;
        // The flag starts as the opposite of the expected value, so the load has to set it. Where
        // the key is missing it starts as true and must become false.
        loaded.m_bAllowPlainAuth = !c.allowPlain;
        ASSERT_TRUE(fn_b_LoadNode(fn_s_Format(node.c_str(), c.stored, c.extra), "email", loaded)) << c.version;
        EXPECT_EQ(loaded.m_sPassword, "secret") << c.version;
        EXPECT_EQ(loaded.m_bAllowPlainAuth, c.allowPlain) << c.version;
    }
    // The account and password match the cases above, so the saved password can be compared with
    // the stored text used there.
    CEmailServerOptionData smtp;
    smtp.m_sAccount = "mailer";
    smtp.m_sPassword = "secret";
    smtp.m_bAllowPlainAuth = true;
    const std::string saved = fn_s_SaveNode("email", smtp);
    // The plain password must not appear anywhere in the saved text, not just be absent from its
    // own key.
    EXPECT_EQ(saved.find("secret"), std::string::npos) << saved;
    EXPECT_NE(saved.find("password=\"1e040a1e0006\""), std::string::npos) << saved;
    CEmailServerOptionData reloaded;
    ASSERT_TRUE(fn_b_LoadNode(saved, "email", reloaded));
    EXPECT_EQ(reloaded, smtp);
}

TEST(EmailServerOptionDataTest, MissingKeyOfTheChosenKindFails) {
    CEventLogCapture log;
    CEmailServerOptionData loaded;
    // This text chooses MAPI but has no MAPI password. The next one is SMTP and lacks "securepin";
    // it has no "allowplainauth" either, but that key is optional.
    EXPECT_FALSE(fn_b_LoadNode("<email>\ntype=1\nmapiprofile=\"p\"\n</email>\n", "email", loaded));
    EXPECT_FALSE(fn_b_LoadNode("<email>\nserver=\"s\"\nmailfrom=\"f\"\nreplyto=\"\"\naccount=\"a\"\n"
                               "password=\"hidden\"\nrequireauth=1\n</email>\n",
                               "email", loaded));
    EXPECT_EQ(log.mfn_i_Count("CEmailServerOptionData::mfn_b_Load"), 2u);
    // The second text holds this password, and the failure message must not repeat it in the log.
    EXPECT_EQ(log.mfn_i_Count("hidden"), 0u);
}

}  // namespace
