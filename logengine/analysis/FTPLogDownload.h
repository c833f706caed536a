// Copyright (c) Kurmo Rivex developers.
//
// CFTPManager: copies the log files of an FTP log source into the download
// folder before the log reader reads them (LogFileReader.cpp). The remote
// paths may hold wildcards in their last part; each matching file is
// copied unless the copy kept from an earlier run has the server's
// modification time and size (download-cache type other than 0).
//
// Local copies: <download folder>/<one folder per server and remote folder>
// /<remote name>, so equal names from different servers or folders never
// share a file; listed names that are not plain file names are refused. A
// copy is written to "<copy>.part" first and renamed only when the transfer
// is complete: the server confirmed it (226 or 250) and every byte of the
// size it reported came. A transfer that ends otherwise (cut off, a time-out,
// a rate below the lowest one of CNetTimeouts, a false confirmation) ends
// the download; the copy of an earlier run then
// stays as it was. With the source's delete flag a remote file is deleted
// only after its copy is complete and was written and closed without error.
//
// Thread-safety: runs on the analysis thread; no shared state.
#pragma once

#include <string>

#include "analysis/FTPClient.h"
#include "config/ServerLogCfgData.h"
#include "foundation/KContainers.h"

class CProgressCallbackData;

class CFTPManager {
public:
    explicit CFTPManager(const CNetTimeouts& timeouts = CNetTimeouts()) : m_xFTP(timeouts) {}
    virtual ~CFTPManager() = default;

    // localPaths := the local copies of the files that paths (expanded
    // texts of source.m_vsFile) name on source's FTP server, fetched or
    // found unchanged, in the byte order of their remote paths.
    // Returns 0; -1 for a source that is not of the FTP kind (error line) or
    // when progress asked to stop, which ends any wait for the server
    // within about a second (copies made so far stay).
    // Throws CKException after a "SERIOUS ERROR!" line when the server
    // cannot be reached or refuses the log-in ("failed in connecting to %s:
    // <reason>"), a folder cannot be listed, nothing matches ("Failed in
    // downloading log files via ftp"), a local copy cannot be created or
    // written (also KREPORT_SERIOUS, naming the file and the reason), or 3
    // files (or every file) failed: the text then holds the failures, one a
    // line. Throws CKException after an "ERROR!" line when a transfer does
    // not end complete: "<remote path>: the transfer ended after N of M
    // bytes: <reason>". Files that failed (time, size, refused) while fewer
    // than 3 did are left out of localPaths; leftOut, when given, gets their
    // failure lines ("" when none).
    static int mfn_i_Download(const kvector<std::string>& paths, const CServerLogCfgData& source,
                              kvector<std::string>& localPaths, CProgressCallbackData& progress,
                              const CNetTimeouts& timeouts = CNetTimeouts(), std::string* leftOut = nullptr);

protected:
    CFTP m_xFTP;
};
