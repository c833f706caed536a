// Copyright (c) Kurmo Rivex developers.
#include "analysis/HTTPLogDownload.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "analysis/NetModule.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"

namespace {

// True when the local copy at path has the response's time and size.
bool fn_b_IsCopyUnchanged(const std::string& path, int64_t lastModified, int64_t contentLength) {
    // Both values must be known: the time is 0 without a header and -1 when unreadable, and the
    // length is -1 when not sent. Without them nothing proves the copy current, so it is fetched
    // again.
    if (lastModified <= 0 || contentLength < 0) return false;
    struct stat status {};
    // The time is compared for equality, not for being newer, because a finished download gets the
    // response's own time as its file time.
    return ::stat(path.c_str(), &status) == 0 && static_cast<int64_t>(status.st_mtime) == lastModified &&
           static_cast<int64_t>(status.st_size) == contentLength;
}

}  // namespace

std::string fn_s_HttpBaseURL(const std::string& server, int32_t port) {
    std::string url = server.find("://") == std::string::npos ? "http://" + server : server;
    const size_t start = url.find("://") + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    // The last '@' before the path ends the user part, so the colon in "user:word@host" is not
    // taken for a port. With an empty host, end - 1 would lie before start, hence the case.
    const size_t at = url.rfind('@', end == start ? start : end - 1);
    const size_t hostStart = at == std::string::npos || at < start ? start : at + 1;
    const std::string host = url.substr(hostStart, end - hostStart);
    // A bracketed IPv6 host is full of colons, so only "]:" shows a port there. A port written in
    // the server text wins over the port argument, and port 0 adds none.
    const bool hasPort = !host.empty() && host[0] == '[' ? host.find("]:") != std::string::npos
                                                         : host.find(':') != std::string::npos;
    if (!hasPort && port != 0) url.insert(end, fn_s_Format(":%d", static_cast<int>(port)));
    return url;
}

void CHTTPURLStream::mfn_v_SetCredentials(const std::string& user, const std::string& password) {
    m_sUser = user;
    m_sPassword = password;
}

void CHTTPURLStream::httpHeader(const char* name, const char* value) {
    try {
        if (strcasecmp(name, "Content-Length") == 0) {
            m_i64ContentLength = std::atoll(value);
        } else if (strcasecmp(name, "Last-Modified") == 0) {
            // HTTP knows three date forms, tried in turn as each parser answers -1. If all fail,
            // -1 is stored, which neither matches a local copy nor becomes a file time.
            int64_t time = fn_i64_ParseRFC1123Time(value);
            if (time == -1) time = fn_i64_ParseRFC850Time(value);
            if (time == -1) time = fn_i64_ParseAsctimeTime(value);
            m_i64LastModified = time;
        }
    } catch (...) {
        KLOG_CAUGHT("");
    }
}

int CHTTPURLStream::mfn_i_Get(const std::string& url, const std::function<bool()>& headersDone,
                              const std::function<bool(const char*, size_t)>& body, bool& bodyStarted) {
    // Both outputs are reset first, so a missing network module does not leave the values of an
    // earlier request behind.
    bodyStarted = false;
    m_sLastError.clear();
    const CNetModule* net = fn_p_GetNetModule(&m_sLastError);
    if (!net) return eNetFailedInit;
    return net->mfn_i_HTTPGet(*this, url, headersDone, body, bodyStarted, m_sLastError);
}

// Fetches the URLs in order and stops at the first failure: 0 when all are done, -6 for a source
// that is not HTTP, -1 otherwise. Paths added before a failure stay in localPaths.
int CURLFetcher::mfn_i_Download(const kvector<std::string>& urls, const CServerLogCfgData& source,
                                kvector<std::string>& localPaths, CProgressCallbackData& progress,
                                const CNetTimeouts& timeouts) {
    try {
        CHTTPURLStream stream(timeouts);
        stream.mfn_v_SetStop(&progress);
        if (source.m_iType != CServerLogCfgData::eHTTP) {
            KLOG_ERROR("Invalid parameter");
            return -6;
        }
        const CHttpServerInfo& server = source.m_xHttpServer;
        if (!server.m_sUser.empty()) stream.mfn_v_SetCredentials(server.m_sUser, server.m_sPassword);
        const std::string base = fn_s_HttpBaseURL(server.m_sServerURL, server.m_iPort);
        const std::string shownBase = fn_s_MaskAddress(base);
        // With cache type 0 no local copy is compared, so each distinct URL is fetched anew.
        const bool cached = source.m_xDownloadCache.m_iType != 0;
        const std::string downloadDir =
            fn_s_GetDownloadDir(source.m_xDownloadCache.m_iType, source.m_xDownloadCache.m_sLocation);
        std::set<std::string> seen;
        for (const std::string& path : urls) {
            if (progress.mfn_b_IsStopped()) return -1;
            const std::string url = fn_s_CombineDirFile(base, path, '/');
            const std::string shownURL = fn_s_CombineDirFile(shownBase, path, '/');
            // A URL named twice is fetched and read once.
            if (!seen.insert(url).second) continue;
            std::string folder;
            std::string fileName;
            fn_v_SplitPath2DirFileName(path, folder, fileName);
            // The last part of the path becomes a file name on this disk, so it is checked before
            // it is joined to the folder. A refused name ends the whole download, not just this
            // URL.
            if (!fn_b_IsSafeRemoteName(fileName)) {
                KREPORT_SERIOUS(fn_s_Format("refused the file name of %s", fn_s_ShowRemoteName(shownURL).c_str()));
                return -1;
            }
            // The folder depends on the shown base address and the URL's folder. A later run must
            // build the same path, or it would not find the copy it could reuse.
            const std::string copyDir = fn_s_GetRemoteCopyDir(downloadDir, shownBase, folder);
            if (copyDir.empty())
                fn_v_ThrowDownloadFailure(fn_s_Format("Failed in creating file %s", fileName.c_str()),
                                          "no download folder");
            const std::string localPath = copyDir + fileName;
            // One stream serves all URLs. Without this reset, a response lacking these headers
            // would be judged by the length and time of the URL before it.
            stream.m_i64ContentLength = -1;
            stream.m_i64LastModified = 0;

            CDownloadFile local;
            bool fresh = false;
            int64_t received = 0;
            // Returning false means no body is wanted, for an unchanged copy or a file that cannot
            // be created. fresh stays false in both cases, and mfn_b_HasFailed tells them apart
            // below.
            auto headersDone = [&]() {
                if (cached && fn_b_IsCopyUnchanged(localPath, stream.m_i64LastModified, stream.m_i64ContentLength))
                    return false;
                if (!local.mfn_b_Create(localPath)) return false;
                fresh = true;
                progress.mfn_v_SetRange(0, stream.m_i64ContentLength);
                progress.mfn_v_SetPos(0);
                progress.mfn_v_SetMessage(fn_s_Format("downloading %s", shownURL.c_str()));
                return true;
            };
            auto body = [&](const char* data, size_t n) {
                received += static_cast<int64_t>(n);
                return local.mfn_b_Append(data, n, progress);
            };
            bool bodyStarted = false;
            const int rc = stream.mfn_i_Get(url, headersDone, body, bodyStarted);
            // Asked before rc, because a failed create or write also ends the transfer, and the
            // local reason says more than the network code.
            if (local.mfn_b_HasFailed())
                fn_v_ThrowDownloadFailure(fn_s_Format("Failed in creating file %s", localPath.c_str()),
                                          local.mfn_s_GetReason());
            // A stop requested through progress is not a failure and is not reported as one. An
            // abort without such a stop goes on to the failure cases.
            if (rc == eNetAbortedByCallback && progress.mfn_b_IsStopped()) {
                local.mfn_v_Discard();
                return -1;
            }
            // Only a whole file is a copy: a refused or unreachable URL, a
            // time-out and a body shorter than its "Content-Length" end the
            // download, and the copy of an earlier run stays as it was.
            std::string failure;
            if (rc != 0 && !bodyStarted) {
                KLOG_ERROR(fn_s_Format("failed in getting %s , err code: %d", shownURL.c_str(), rc));
                failure = stream.mfn_s_GetLastError();
            } else if (rc == eNetHTTPReturnedError) {
                failure = stream.mfn_s_GetLastError();
            } else if (rc != 0) {
                failure = fn_s_Format("the body ended after %lld bytes: %s", static_cast<long long>(received),
                                      stream.mfn_s_GetLastError().c_str());
            } else if (fresh && stream.m_i64ContentLength >= 0 && received != stream.m_i64ContentLength) {
                failure = fn_s_Format("the body ended after %lld of %lld bytes", static_cast<long long>(received),
                                      static_cast<long long>(stream.m_i64ContentLength));
            }
            if (!failure.empty()) {
                local.mfn_v_Discard();
                KREPORT_SERIOUS(fn_s_Format("HTTP log download of %s failed: %s", shownURL.c_str(), failure.c_str()));
                return -1;
            }
            if (fresh) {
                if (!local.mfn_b_Commit()) {
                    fn_v_ThrowDownloadFailure(fn_s_Format("Failed in creating file %s", localPath.c_str()),
                                              local.mfn_s_GetReason());
                }
                // This time is what fn_b_IsCopyUnchanged compares in the next run. It is set after
                // the commit, so that it lands on the new file and not on an earlier copy.
                if (stream.m_i64LastModified > 0) fn_b_SetFileTime(localPath, stream.m_i64LastModified);
            }
            // A reused copy is listed just like a new one, so the caller gets one path per
            // distinct URL, in the order of urls.
            localPaths.push_back(localPath);
        }
        return 0;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    // Reached only after a caught exception, which includes the download failures thrown above.
    return -1;
}
