// Copyright (c) Kurmo Rivex developers.
#include "analysis/FTPLogDownload.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"

namespace {

// Fetches the files of an FTP source one after another over a single connection and hands back the
// paths of their local copies. Control runs from connecting, through expanding the given paths
// into one sorted list of remote names, to a loop that asks for time and size, compares them with
// a cached copy and transfers what differs. Problems come in two grades: a refused query or open
// is noted and the loop goes on until kMaxFailures, while an incomplete transfer or a local write
// error throws at once. A stop request is polled between steps and inside the data callback, and
// ends in -1.
constexpr int kMaxFailures = 3;

// A note line of the download (the engine's plain debug form).
#define KLOG_NOTE(msg) \
    fn_v_LogDebugMsg("%s(%d) : %s:message: %s", __FILE__, __LINE__, __TIMESTAMP__, fn_p_LogText(msg))

// True when the local copy at path has the remote time and size; otherwise
// writes the note line that says why not.
bool fn_b_IsCopyUnchanged(const std::string& remote, const std::string& path, int64_t remoteTime,
                          int64_t remoteSize) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        KLOG_NOTE(fn_s_Format("ftp download: %s is not exist", path.c_str()));
        return false;
    }
    const int64_t localTime = static_cast<int64_t>(status.st_mtime);
    const int64_t localSize = static_cast<int64_t>(status.st_size);
    // The times can be equal because mfn_i_Download stamps a finished copy with the remote time;
    // without that step the copy would carry its own write time and be fetched again on the next
    // run.
    if (localTime == remoteTime && localSize == remoteSize) return true;
    if (localTime == remoteTime) {
        KLOG_NOTE(fn_s_Format("ftp download: size of  %s and %s are different.%" PRId64 " %" PRId64, remote.c_str(),
                              path.c_str(), remoteSize, localSize));
    } else {
        KLOG_NOTE(fn_s_Format("ftp download: last modify time of  %s and %s are different.%" PRId64 " %" PRId64,
                              remote.c_str(), path.c_str(), remoteTime, localTime));
    }
    return false;
}

}  // namespace

int CFTPManager::mfn_i_Download(const kvector<std::string>& paths, const CServerLogCfgData& source,
                                kvector<std::string>& localPaths, CProgressCallbackData& progress,
                                const CNetTimeouts& timeouts, std::string* leftOut) {
    localPaths.clear();
    if (leftOut) leftOut->clear();
    if (source.m_iType != CServerLogCfgData::eFTP) {
        KLOG_ERROR("Invalid parameter");
        return -1;
    }
    const CFTPServerInfo& server = source.m_xFTPServer;
    // The masked form is for progress messages; the connection itself uses server.
    const std::string shownServer = fn_s_MaskAddress(server.m_sServer);
    const int port = static_cast<int>(server.m_iPort);
    CFTP ftp(timeouts, &progress);

    // One step is for connecting and one for each path: 3 paths give the range 0 to 4, with
    // position 0 while connecting and 1 to 3 while searching.
    progress.mfn_v_SetRange(0, static_cast<int64_t>(paths.size()) + 1);
    progress.mfn_v_SetPos(0);
    progress.mfn_v_SetMessage(fn_s_Format("connecting ftp://%s:%d", shownServer.c_str(), port));
    try {
        if (!ftp.mfn_b_Connect(server)) return -1;  // stopped
    } catch (const CKFatalException&) {
        throw;
    } catch (const CKException& e) {
        // With libcurl's reason (refused, time-out) or the server's reply.
        const std::string reason = ftp.mfn_s_GetFailureText();
        // With nothing to add, the plain throw passes on the original exception object instead of
        // a new one with the same text.
        if (reason.empty() || reason == e.what()) throw;
        throw CKException((std::string(e.what()) + ": " + reason).c_str());
    }

    kvector<std::string> remote;
    for (size_t i = 0; i < paths.size() && !progress.mfn_b_IsStopped(); ++i) {
        progress.mfn_v_SetPos(static_cast<int64_t>(i) + 1);
        progress.mfn_v_SetMessage(fn_s_Format("searching ftp://%s:%d%s", shownServer.c_str(), port, paths[i].c_str()));
        kvector<std::string> names;
        if (ftp.mfn_i_WildcardDir(paths[i].c_str(), names) != 0) break;  // stopped
        remote.insert(remote.end(), names.begin(), names.end());
    }
    // Both ways of leaving the loop early end here, so a half-finished listing is not taken for
    // the whole set of files.
    if (progress.mfn_b_IsStopped()) return -1;
    if (remote.empty()) {
        KLOG_ERROR("Failed in downloading log files via ftp");
        throw CKException("Failed in downloading log files via ftp");
    }
    // A file that two paths match is copied and read once.
    std::sort(remote.begin(), remote.end());
    remote.erase(std::unique(remote.begin(), remote.end()), remote.end());

    const bool cached = source.m_xDownloadCache.m_iType != 0;
    const std::string downloadDir =
        fn_s_GetDownloadDir(source.m_xDownloadCache.m_iType, source.m_xDownloadCache.m_sLocation);
    const std::string shownHost = ftp.mfn_s_GetShownHost();
    int failures = 0;
    std::string errorText;
    // Records a failure that concerns one file and lets the loop go on; the collected lines end up
    // either in leftOut or in the final exception.
    auto fail = [&](const std::string& text) {
        KLOG_ERROR(text);
        errorText += text + "\n";
        ++failures;
    };
    for (const std::string& name : remote) {
        if (progress.mfn_b_IsStopped() || failures >= kMaxFailures) break;
        std::string folder;
        std::string fileName;
        fn_v_SplitPath2DirFileName(name, folder, fileName);
        int64_t remoteTime = 0;
        int64_t remoteSize = 0;
        if (ftp.mfn_i_GetFileLastModTime(name.c_str(), remoteTime) != 0) {
            // A stop also makes the query return non-zero; it must not be counted as a failure of
            // this file.
            if (ftp.mfn_b_Stopped()) break;
            fail(fn_s_Format("Failed in getting last modified time of %s", name.c_str()));
            continue;
        }
        if (ftp.mfn_i_GetFileSize(name.c_str(), remoteSize) != 0) {
            if (ftp.mfn_b_Stopped()) break;
            fail(fn_s_Format("Failed in getting size of %s", name.c_str()));
            continue;
        }
        const std::string copyDir = fn_s_GetRemoteCopyDir(downloadDir, shownHost, folder);
        // The two parts are joined without a separator, so copyDir has to end with one.
        const std::string localPath = copyDir + fileName;
        if (copyDir.empty())
            fn_v_ThrowDownloadFailure(fn_s_Format("Failed in creating file %s", fileName.c_str()),
                                      "no download folder");
        if (cached && fn_b_IsCopyUnchanged(name, localPath, remoteTime, remoteSize)) {
            localPaths.push_back(localPath);
            continue;
        }
        CDownloadFile local;
        if (!local.mfn_b_Create(localPath))
            fn_v_ThrowDownloadFailure(fn_s_Format("Failed in creating file %s", localPath.c_str()),
                                      local.mfn_s_GetReason());

        // From here the progress counts bytes of this file, no longer paths.
        progress.mfn_v_SetRange(0, remoteSize);
        progress.mfn_v_SetPos(0);
        progress.mfn_v_SetMessage(fn_s_Format("downloading ftp://%s:%d%s%s", shownServer.c_str(), port,
                                              name[0] == '/' ? "" : "/", name.c_str()));
        int64_t received = 0;
        const CFTP::ETransfer result = ftp.mfn_e_GetFile(
            name.c_str(),
            [&](const char* data, size_t n) {
                // Returning false ends the transfer, either for a stop request or because the
                // local write failed.
                return !progress.mfn_b_IsStopped() && local.mfn_b_Append(data, n, progress);
            },
            received);
        // Has to be asked before the result is looked at: a failed write also makes the callback
        // return false, and would otherwise pass for a user's stop and return -1.
        if (local.mfn_b_HasFailed())
            fn_v_ThrowDownloadFailure(fn_s_Format("failed in writing %s", localPath.c_str()), local.mfn_s_GetReason());
        if (result == CFTP::eSinkStopped) {
            local.mfn_v_Discard();
            ftp.mfn_v_Release();
            return -1;
        }
        if (result == CFTP::eNotOpened) {
            local.mfn_v_Discard();
            fail(fn_s_Format("Failed in opening ftp file %s", name.c_str()));
            continue;
        }
        // The transfer is closed here; the copy is complete only when the
        // server confirmed it and it holds every byte of the remote size. A
        // copy that is not complete is never kept: the copy of an earlier
        // run stays as it was.
        if (result != CFTP::eComplete || received != remoteSize) {
            local.mfn_v_Discard();
            std::string reason = result == CFTP::eComplete
                                     ? fn_s_Format("the server reported %" PRId64 " bytes", remoteSize)
                                     : ftp.mfn_s_GetFailureText();
            // The server's final reply, when it came (not a preliminary 1xx).
            const std::string& reply = ftp.mfn_s_GetLastReply();
            // The reply is added just when the reason does not already contain it, so the text
            // does not show it twice.
            if (!reply.empty() && reply[0] != '1' && reason.find(reply) == std::string::npos)
                reason += " (" + reply + ")";
            const std::string text =
                fn_s_Format("%s: the transfer ended after %" PRId64 " of %" PRId64 " bytes: %s", name.c_str(), received,
                            remoteSize, reason.c_str());
            ftp.mfn_v_Release();
            KLOG_ERROR(text);
            throw CKException(text.c_str());
        }
        // The commit comes before the remote delete, so that the server's file is not removed
        // while the local copy could still fail.
        if (!local.mfn_b_Commit())
            fn_v_ThrowDownloadFailure(fn_s_Format("failed in writing %s", localPath.c_str()), local.mfn_s_GetReason());
        if (server.m_bDelete) ftp.mfn_i_DeleteFile(name.c_str());
        fn_b_SetFileTime(localPath, remoteTime);
        localPaths.push_back(localPath);
    }
    ftp.mfn_v_Release();
    if (progress.mfn_b_IsStopped()) return -1;
    // Success needs fewer than 3 failures and at least one file that did not fail: 2 failures
    // among 5 files return 0 with two lines in leftOut, but 2 failures among 2 files throw.
    if (failures < kMaxFailures && failures < static_cast<int>(remote.size())) {
        if (leftOut) *leftOut = errorText;
        return 0;
    }
    KTHROW_SERIOUS(errorText);
}
