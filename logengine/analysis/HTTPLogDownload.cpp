// Copyright (c) Kurmo Rivex developers.
#include "analysis/HTTPLogDownload.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"

namespace {

struct SGet {
    CURL* pHandle;
    CHTTPURLStream* pStream;
    const std::function<bool()>* pHeadersDone;
    const std::function<bool(const char*, size_t)>* pBody;
    bool bDecided;
    bool bWanted;
    bool bCut;
    bool bBodyStarted;
    long iStatus;  // the response's status once decided
};

size_t fn_i_OnHeader(char* data, size_t size, size_t count, void* user) {
    SGet& get = *static_cast<SGet*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after an interim one): its headers alone count.
        get.pStream->m_i64ContentLength = -1;
        get.pStream->m_i64LastModified = 0;
        return size * count;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    const std::string name = line.substr(0, colon);
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    const std::string value = start == std::string::npos ? std::string() : line.substr(start);
    get.pStream->httpHeader(name.c_str(), value.c_str());
    return size * count;
}

// Redirections are not followed: only a 2xx response is the file.
bool fn_b_IsFileStatus(long status) { return status >= 200 && status <= 299; }

bool fn_b_Decide(SGet& get) {
    if (!get.bDecided) {
        get.bDecided = true;
        curl_easy_getinfo(get.pHandle, CURLINFO_RESPONSE_CODE, &get.iStatus);
        get.bWanted = fn_b_IsFileStatus(get.iStatus) && (*get.pHeadersDone)();
    }
    return get.bWanted;
}

size_t fn_i_OnBody(char* data, size_t size, size_t count, void* user) {
    SGet& get = *static_cast<SGet*>(user);
    const size_t n = size * count;
    if (fn_b_Decide(get)) {
        get.bBodyStarted = true;
        if ((*get.pBody)(data, n)) return n;
    }
    get.bCut = true;
    return 0;  // ends the transfer
}

// True when the local copy at path has the response's time and size.
bool fn_b_IsCopyUnchanged(const std::string& path, int64_t lastModified, int64_t contentLength) {
    if (lastModified <= 0 || contentLength < 0) return false;
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && static_cast<int64_t>(status.st_mtime) == lastModified &&
           static_cast<int64_t>(status.st_size) == contentLength;
}

}  // namespace

std::string fn_s_HttpBaseURL(const std::string& server, int32_t port) {
    std::string url = server.find("://") == std::string::npos ? "http://" + server : server;
    const size_t start = url.find("://") + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.rfind('@', end == start ? start : end - 1);
    const size_t hostStart = at == std::string::npos || at < start ? start : at + 1;
    const std::string host = url.substr(hostStart, end - hostStart);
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
    bodyStarted = false;
    m_sLastError.clear();
    CCurlPtr curl = fn_p_NewCurlHandle(m_xTimeouts, "http,https");
    if (!curl) {
        m_sLastError = "libcurl could not make a handle";
        return CURLE_FAILED_INIT;
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = "";
    SGet get{h, this, &headersDone, &body, false, false, false, false, 0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, fn_i_OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &get);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, fn_i_OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &get);
    fn_v_WatchStop(h, m_pStop);
    if (!m_sUser.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, m_sUser.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, m_sPassword.c_str());
    }
    const CURLcode rc = curl_easy_perform(h);
    bodyStarted = get.bBodyStarted;
    if (rc != CURLE_OK && !get.bCut) {
        m_sLastError = fn_s_CurlErrorText(rc, errorText);
        return rc;
    }
    fn_b_Decide(get);  // a response without body
    if (!fn_b_IsFileStatus(get.iStatus)) {
        m_sLastError = fn_s_Format("the server answered with status %ld", get.iStatus);
        return CURLE_HTTP_RETURNED_ERROR;
    }
    return 0;
}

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
            if (!fn_b_IsSafeRemoteName(fileName)) {
                KREPORT_SERIOUS(fn_s_Format("refused the file name of %s", fn_s_ShowRemoteName(shownURL).c_str()));
                return -1;
            }
            const std::string copyDir = fn_s_GetRemoteCopyDir(downloadDir, shownBase, folder);
            if (copyDir.empty())
                fn_v_ThrowDownloadFailure(fn_s_Format("Failed in creating file %s", fileName.c_str()),
                                          "no download folder");
            const std::string localPath = copyDir + fileName;
            stream.m_i64ContentLength = -1;
            stream.m_i64LastModified = 0;

            CDownloadFile local;
            bool fresh = false;
            int64_t received = 0;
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
            if (local.mfn_b_HasFailed())
                fn_v_ThrowDownloadFailure(fn_s_Format("Failed in creating file %s", localPath.c_str()),
                                          local.mfn_s_GetReason());
            if (rc == CURLE_ABORTED_BY_CALLBACK && progress.mfn_b_IsStopped()) {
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
            } else if (rc == CURLE_HTTP_RETURNED_ERROR) {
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
                if (stream.m_i64LastModified > 0) fn_b_SetFileTime(localPath, stream.m_i64LastModified);
            }
            localPaths.push_back(localPath);
        }
        return 0;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return -1;
}
