// Copyright (c) Kurmo Rivex developers.
#include "config/ServerLogCfgData.h"

#include <gtest/gtest.h>

#include "ConfigNodeText.h"
#include "config/LogFileCfgData.h"
#include "foundation/ConfigNode.h"
#include "foundation/PasswordCipher.h"

namespace {

// Checks that the settings of a log source, and the log configuration that holds several of them,
// come back unchanged from their text form. The tests save an object to text, often edit that text
// with this helper, and load it into a new object under a chosen version or with a part missing.
// The helper replaces the first match only and fails the test if there is none, so no case runs
// unnoticed on unedited text. Passwords are stored enciphered with the user name as key, which
// ties those two fields together in each node.
std::string fn_s_Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // A fatal assertion cannot be used in a function that returns a string, so the failure is
    // recorded and the text is returned as it was.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ServerLogCfgDataTest, LocalSourceWritesEveryNodeWithDefaults) {
    CServerLogCfgData source;
    source.m_sName = "Server 1";
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile = {"/var/log/access*.log", "/var/log/old.gz"};
    const std::string text = fn_s_SaveNode("serverlogcfg", source);
    // The ftp, http and odbc nodes are written for a local source as well, because the load
    // expects them whatever the type. An empty list such as fieldmapping leaves its key with
    // nothing after the equals sign.
    EXPECT_EQ(text,
              "\t<serverlogcfg>\r\n"
              "\t\tname=\"Server 1\" \r\n"
              "\t\ttype=0\r\n"
              "\t\tfile=\"/var/log/access*.log\" \"/var/log/old.gz\" \r\n"
              "\t\t<ftp>\r\n"
              "\t\t\tserver=\"\" \r\n\t\t\tport=21\r\n\t\t\tuser=\"\" \r\n\t\t\tpassword=\"\" \r\n"
              "\t\t\tpassive=1\r\n\t\t\tdelete=0\r\n"
              "\t\t</ftp>\r\n"
              "\t\t<http>\r\n"
              "\t\t\tserverurl=\"\" \r\n\t\t\tport=80\r\n\t\t\tuser=\"\" \r\n\t\t\tpassword=\"\" \r\n"
              "\t\t</http>\r\n"
              "\t\t<odbc>\r\n"
              "\t\t\tconnectname=\"\" \r\n\t\t\ttablename=\"\" \r\n\t\t\tuser=\"\" \r\n\t\t\tpassword=\"\" \r\n"
              "\t\t\tfieldmapping=\r\n"
              "\t\t</odbc>\r\n"
              "\t\t<downloadcache>\r\n"
              "\t\t\ttype=0\r\n\t\t\tlocation=\"\" \r\n"
              "\t\t</downloadcache>\r\n"
              "\t</serverlogcfg>\r\n");
    CServerLogCfgData loaded;
    ASSERT_TRUE(fn_b_LoadNode(text, "serverlogcfg", loaded));
    EXPECT_EQ(loaded, source);
}

TEST(ServerLogCfgDataTest, PasswordsAreStoredEncipheredWithTheUserName) {
    CServerLogCfgData source;
    source.m_iType = CServerLogCfgData::eFTP;
    source.m_xFTPServer.m_sUser = "admin";
    source.m_xFTPServer.m_sPassword = "secret";
    source.m_xHttpServer.m_sUser = "web";
    source.m_xHttpServer.m_sPassword = "s3cr3t";
    source.m_xODBC.m_sPassword = "nouser";  // no key: stored as it is
    const std::string text = fn_s_SaveNode("serverlogcfg", source);
    // The user and password lines are searched as one piece, which ties the stored form to its
    // node. Each character becomes two hex digits, so six characters give twelve.
    EXPECT_NE(text.find("user=\"admin\" \r\n\t\t\tpassword=\"12010e1b0b15\" "), std::string::npos) << text;
    EXPECT_NE(text.find("user=\"web\" \r\n\t\t\tpassword=\"045601055616\" "), std::string::npos) << text;
    EXPECT_NE(text.find("user=\"\" \r\n\t\t\tpassword=\"nouser\" "), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);

    CServerLogCfgData loaded;
    ASSERT_TRUE(fn_b_LoadNode(text, "serverlogcfg", loaded));
    EXPECT_EQ(loaded, source);

    // The user read from the file is the key: edit it and the password changes.
    CServerLogCfgData edited;
    // The load still succeeds with another key, because nothing in the stored form tells whether
    // the key is right. The twelve digits give six characters again, but different ones.
    ASSERT_TRUE(fn_b_LoadNode(fn_s_Replace(text, "user=\"admin\"", "user=\"root\""), "serverlogcfg", edited));
    EXPECT_EQ(edited.m_xFTPServer.m_sUser, "root");
    EXPECT_NE(edited.m_xFTPServer.m_sPassword, "secret");
    EXPECT_EQ(edited.m_xFTPServer.m_sPassword.size(), 6u);
}

TEST(ServerLogCfgDataTest, FieldMappingIsDroppedBefore30302) {
    CODBCInfo odbc;
    odbc.m_sConnectName = "weblogs";
    // Only the first of the 33 entries is filled. The empty ones must be kept too, as the number
    // of entries is what the cases compare.
    odbc.m_vsFieldMapping.assign(33, "");
    odbc.m_vsFieldMapping[0] = "[ClientHost]";
    // Saved once, outside any version scope, so the mappings are in the text for each case and a
    // difference can only arise in the load.
    const std::string text = fn_s_SaveNode("odbc", odbc);
    struct SCase {
        uint32_t m_dwVersion;
        size_t m_iMappings;
    };
    // The first two versions lie directly on either side of the limit: 0x30301 drops the mappings,
    // 0x30302 keeps all 33.
    for (const SCase& c : {SCase{0x30301, 0}, SCase{0x30302, 33}, SCase{0x41900, 33}}) {
        // Needs a name so that it lives until the end of the loop body. An unnamed object would be
        // gone before the load.
        CConfigVersionScope version(c.m_dwVersion);
        CODBCInfo loaded;
        ASSERT_TRUE(fn_b_LoadNode(text, "odbc", loaded));
        EXPECT_EQ(loaded.m_vsFieldMapping.size(), c.m_iMappings) << std::hex << c.m_dwVersion;
        EXPECT_EQ(loaded.m_sConnectName, "weblogs");
    }
}

TEST(ServerLogCfgDataTest, LogConfigurationRoundTripWithNegativeTimeShift) {
    CLogFileCfgData config;
    config.m_xFormat.m_iFileFormat = 6;
    config.m_xFormat.m_iDateFormat = 3;
    config.m_xFormat.m_sCustomLogFormat = "%h %l %u %t \"%r\" %>s %b";
    // One and a half hours back, 3600 + 1800 seconds, stored as -5400. The sign has to survive the
    // round trip.
    config.m_xFormat.m_i64TimeShift = -(1 * 3600 + 30 * 60);
    config.m_vServers.resize(2);
    config.m_vServers[0].m_sName = "web1";
    config.m_vServers[1].m_sName = "web2";
    config.m_vServers[1].m_iType = CServerLogCfgData::eHTTP;
    config.m_vServers[1].m_xDownloadCache = {1, "/srv/cache/"};
    const std::string text = fn_s_SaveNode("logfileoption", config);
    EXPECT_NE(text.find("\t\t\tasjusttimespan=-5400\r\n"), std::string::npos) << text;
    // The greater-than sign is escaped like the quotes, since it also closes a tag in the file.
    EXPECT_NE(text.find("\t\t\tcustomlogformat=\"%h %l %u %t \\\"%r\\\" %\\>s %b\" \r\n"), std::string::npos) << text;

    CLogFileCfgData loaded;
    loaded.m_vServers.resize(5);  // a load starts from an empty list
    // The five servers put in beforehand would show up in the comparison if the load added to the
    // list instead of replacing it.
    ASSERT_TRUE(fn_b_LoadNode(text, "logfileoption", loaded));
    EXPECT_EQ(loaded, config);
}

TEST(ServerLogCfgDataTest, MissingPartsFailTheLoad) {
    CLogFileCfgData config;
    // One server with default values is enough to have each node and key that the cases remove.
    config.m_vServers.resize(1);
    const std::string text = fn_s_SaveNode("logfileoption", config);
    struct SCase {
        const char* m_pszRemove;
        const char* m_pszLogged;  // a message expected besides the error lines, or ""
    };
    // A whole node, a key of the format, a key deep inside ftp and an empty list: each of them is
    // required, even where its value is just the default. The tabs have to match the nesting, or
    // the text to remove is not found.
    const SCase cases[] = {
        {"\t\t\t<downloadcache>\r\n\t\t\t\ttype=0\r\n\t\t\t\tlocation=\"\" \r\n\t\t\t</downloadcache>\r\n", ""},
        {"\t\t\tasjusttimespan=0\r\n", "failed in reading format->asjusttimespan"},
        {"\t\t\t\tpassive=1\r\n", ""},
        {"\t\t\tfile=\r\n", ""},
    };
    for (const SCase& c : cases) {
        // A new capture for each case, so the expected count of 1 does not include messages of
        // earlier cases.
        CEventLogCapture log;
        CLogFileCfgData loaded;
        EXPECT_FALSE(fn_b_LoadNode(fn_s_Replace(text, c.m_pszRemove, ""), "logfileoption", loaded)) << c.m_pszRemove;
        if (*c.m_pszLogged) {
            EXPECT_EQ(log.mfn_i_Count(c.m_pszLogged), 1u);
        }
        // Wherever the missing part sits, the failure must travel up to the outermost load, which
        // then logs its own name.
        EXPECT_NE(log.mfn_s_Text().find("CLogFileCfgData::mfn_b_Load"), std::string::npos);
    }
}

TEST(ServerLogCfgDataTest, PasswordNeverReachesTheLog) {
    CEventLogCapture log;
    CFTPServerInfo ftp;
    ftp.m_sUser = "admin";
    ftp.m_sPassword = "topsecret";
    const std::string text = fn_s_SaveNode("ftp", ftp);
    CFTPServerInfo loaded;
    // The delete key is read after the password, so the load fails at a point where the plain
    // password is already in memory and could slip into a message.
    EXPECT_FALSE(fn_b_LoadNode(fn_s_Replace(text, "\t\tdelete=0\r\n", ""), "ftp", loaded));
    EXPECT_EQ(loaded.m_sPassword, "topsecret");  // read before the missing key
    EXPECT_NE(log.mfn_s_Text().find("CFTPServerInfo::mfn_b_Load"), std::string::npos);  // the refusal is logged
    EXPECT_EQ(log.mfn_i_Count("topsecret"), 0u);
    // The enciphered form must stay out of the log as well, since the user name is all that is
    // needed to turn it back.
    EXPECT_EQ(log.mfn_i_Count(fn_s_EncryptPassword("topsecret", "admin")), 0u);
}

}  // namespace
