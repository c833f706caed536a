// Copyright (c) Kurmo Rivex developers.
//
// One log source of a project (CServerLogCfgData): local files, an FTP or
// HTTP server, or an ODBC table, with the download cache of remote logs;
// and its parts, each a plain copyable value with its own node in the
// configuration file. The project's log format and source list are in
// LogFileCfgData.h.
//
// Passwords are held in clear in memory and stored enciphered
// (foundation/PasswordCipher.h) keyed by the record's user name; they never
// reach a log line.
//
// Loads: every key and node a save writes is required; a missing one logs an
// error line naming the load and gives false (values read before it stay).
// Saves: true, or false after an error line; a failed write throws
// CKException ("failed in writing config file"). Not thread-safe: plain
// values, copied by the dialogs and the readers.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"

class CConfigNode;

// Keys "server", "port", "user", "password" (enciphered), "passive", "delete".
class CFTPServerInfo {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CFTPServerInfo& other) const = default;

    std::string m_sServer;  // host name
    int32_t m_iPort = 21;
    std::string m_sUser;
    std::string m_sPassword;  // clear text
    bool m_bPassive = true;
    // Delete the log files on the server once downloaded.
    bool m_bDelete = false;
};

// Keys "serverurl", "port", "user", "password" (enciphered).
class CHttpServerInfo {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CHttpServerInfo& other) const = default;

    std::string m_sServerURL;  // host name
    int32_t m_iPort = 80;
    std::string m_sUser;
    std::string m_sPassword;  // clear text
};

// Keys "connectname", "tablename", "user", "password" (enciphered),
// "fieldmapping". A configuration of a version below 0x30302
// (g_dwConfigVersion) loads with an empty field mapping.
class CODBCInfo {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CODBCInfo& other) const = default;

    std::string m_sConnectName;  // ODBC data source name
    std::string m_sTableName;
    std::string m_sUser;
    std::string m_sPassword;  // clear text
    // Empty, or one column name per log field type (33 when set by the
    // dialog; an entry may be empty). Handed unchanged to the ODBC reader.
    kvector<std::string> m_vsFieldMapping;
};

// Keys "type", "location".
class CDownloadCacheInfo {
public:
    bool mfn_b_Save(CConfigNode* node) const;
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CDownloadCacheInfo& other) const = default;

    // 0: every analysis downloads again into the temporary folder; 1: the
    // copies stay in m_sLocation and are fetched again only when changed.
    int32_t m_iType = 0;
    std::string m_sLocation;
};

// One log source, stored in a "serverlogcfg" node: "name", "type", "file",
// then the nodes "ftp", "http", "odbc" and "downloadcache", all four
// whatever the type.
class CServerLogCfgData {
public:
    enum EType : int32_t { eNone = -1, eLocal = 0, eFTP = 1, eHTTP = 2, eODBC = 3 };

    bool mfn_b_Save(CConfigNode* node) const;
    bool mfn_b_Load(CConfigNode* node);
    bool operator==(const CServerLogCfgData& other) const = default;

    std::string m_sName;
    int32_t m_iType = eNone;
    CFTPServerInfo m_xFTPServer;
    CHttpServerInfo m_xHttpServer;
    CODBCInfo m_xODBC;
    CDownloadCacheInfo m_xDownloadCache;
    // Log file names: local paths (type 0) or the names to fetch; may hold
    // wildcards (not for HTTP), name macros and compressed-log names.
    kvector<std::string> m_vsFile;
};
