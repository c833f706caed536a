// Copyright (c) Kurmo Rivex developers.
#include "analysis/NetTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/NoFollow.h"
#include "foundation/Progress.h"

namespace {

// Longest readable part of a copy folder's name; the digest follows it.
constexpr size_t kMaxFolderLabel = 60;

// Fixed ranges rather than isalnum, whose answer depends on the locale; a byte of 0x80 or above is
// thus encoded under any locale.
bool fn_b_IsUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Held for the copy of the whole struct, so that a reader never gets one limit from before a
// change and another from after it.
std::mutex g_xTimeoutsLock;
CNetTimeouts g_xDownloadTimeouts;

}  // namespace

CNetTimeouts fn_x_GetDownloadTimeouts() {
    std::lock_guard<std::mutex> lock(g_xTimeoutsLock);
    return g_xDownloadTimeouts;
}

void fn_v_SetDownloadTimeouts(const CNetTimeouts& timeouts) {
    std::lock_guard<std::mutex> lock(g_xTimeoutsLock);
    g_xDownloadTimeouts = timeouts;
}

std::string fn_s_MaskAddress(const std::string& text) {
    const size_t scheme = text.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return text;
    return text.substr(0, start) + "***" + text.substr(at);
}

std::string fn_s_EscapeURLPath(const std::string& path, bool leadingRoot) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() + 8);
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // With leadingRoot "/var/a b" becomes "%2Fvar/a%20b": only the slash at index 0 is
        // encoded, later ones still separate folders.
        if ((c == '/' && !(leadingRoot && i == 0)) || fn_b_IsUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

bool fn_b_IsSafeRemoteName(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
    // The length 6 is given because the set holds a NUL, at which a plain literal would end,
    // losing CR and LF too. It must change with the set.
    return name.find_first_of(std::string_view("/\\:\0\r\n", 6)) == std::string_view::npos;
}

std::string fn_s_ShowRemoteName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        // Without the cast, bytes from 0x80 on would be negative where char is signed, and UTF-8
        // names would turn into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return out;
}

std::string fn_s_GetRemoteCopyDir(const std::string& downloadDir, const std::string& server,
                                  const std::string& remoteFolder) {
    std::string base = downloadDir.empty() ? fn_s_GetTempDir() : downloadDir;
    if (base.empty()) return std::string();
    if (base.back() != '/') base += '/';
    // The line feed marks where the server ends: "ab" with "c" and "a" with "bc" give different
    // keys. The label cannot do this, as it joins with "_" and is cut, so only the digest tells
    // such folders apart.
    const std::string key = server + '\n' + remoteFolder;
    std::string label = fn_s_GetValidFileName(server + "_" + remoteFolder, ".");
    if (label.size() > kMaxFolderLabel) label.resize(kMaxFolderLabel);
    const std::string digest =
        fn_s_GetMD5Str(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int32_t>(key.size()));
    const std::string name = label + "-" + digest.substr(0, 16);
    std::string error;
    if (!fn_b_CheckDirectory(base.c_str()) || !fn_b_MakeFoldersBelow(base, name, 0777, error)) {
        // error is still empty when the check of base failed, because the second call is then
        // skipped; errno supplies the reason instead.
        if (error.empty()) error = base + ": " + std::strerror(errno);
        KREPORT_SERIOUS("failed in creating folder " + error);
        return std::string();
    }
    return base + name + "/";
}

bool fn_b_SetFileTime(const std::string& path, int64_t time) {
    const struct timespec times[2] = {{static_cast<time_t>(time), 0}, {static_cast<time_t>(time), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return true;
    KLOG_ERROR(fn_s_Format("failed in setting the time of %s: %s", path.c_str(), std::strerror(errno)));
    return false;
}

void fn_v_ThrowDownloadFailure(const std::string& text, const std::string& reason) {
    KREPORT_SERIOUS(text + ": " + reason);
    throw CKException(text.c_str());
}

bool CDownloadFile::mfn_b_Fail(const std::string& file) {
    // Keeps the first reason, so that a follow-up failure does not hide the cause. errno must
    // still be that of the failed call when this runs.
    if (m_sReason.empty()) m_sReason = file + ": " + fn_s_FileErrorText(errno);
    return false;
}

bool CDownloadFile::mfn_b_Create(const std::string& path) {
    // Must come before the members change: it removes the earlier part file by the old m_sName in
    // the old folder.
    mfn_v_Discard();
    m_sReason.clear();
    m_sPath = path;
    m_i64Written = 0;
    const size_t slash = path.rfind('/');
    // "a.log" gives the folder ".", "/a.log" gives "/" and "/d/a.log" gives "/d".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    m_sName = path.substr(slash == std::string::npos ? 0 : slash + 1);
    m_iFolderFd = fn_i_OpenFolderNoFollow(folder);
    if (m_iFolderFd < 0) return mfn_b_Fail(folder);
    // Set once the folder is open and before the part file is, so that after a failed open
    // mfn_v_Discard still clears the name and closes the folder.
    m_sPartPath = path + ".part";
    const int fd = ::openat(m_iFolderFd, (m_sName + ".part").c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    m_pFile = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!m_pFile && fd >= 0) ::close(fd);
    return m_pFile != nullptr || mfn_b_Fail(m_sPartPath);
}

bool CDownloadFile::mfn_b_Append(const char* data, size_t n, CProgressCallbackData& progress) {
    if (!m_pFile) return false;
    // fwrite need not set errno on a short write; clearing it first lets a stale value be told
    // from a real one, and EIO stands in when none came.
    errno = 0;
    if (std::fwrite(data, 1, n, m_pFile) == n) {
        m_i64Written += static_cast<int64_t>(n);
        progress.mfn_v_SetPos(m_i64Written);
        return true;
    }
    if (errno == 0) errno = EIO;
    return mfn_b_Fail(m_sPartPath);
}

bool CDownloadFile::mfn_b_Commit() {
    if (!m_pFile) return false;
    FILE* file = m_pFile;
    // From here the local pointer owns the stream; otherwise mfn_v_Discard would close it a second
    // time on the failure paths.
    m_pFile = nullptr;
    errno = 0;
    // ferror also catches a write that failed in an earlier mfn_b_Append, even when this flush
    // succeeds.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int flushError = errno;
    // fclose stands first in the condition so that it runs even after a failed flush. It may
    // change errno, which is why the flush's value was saved above and is put back for the reason.
    if (std::fclose(file) != 0 || !flushed) {
        if (!flushed) errno = flushError ? flushError : EIO;
        mfn_b_Fail(m_sPartPath);
        mfn_v_Discard();
        return false;
    }
    // Both names are resolved in the folder opened by mfn_b_Create, so the rename stays there even
    // if the path has since come to mean another folder. An existing file of that name is replaced
    // in one step.
    if (::renameat(m_iFolderFd, (m_sName + ".part").c_str(), m_iFolderFd, m_sName.c_str()) != 0) {
        mfn_b_Fail(m_sPath);
        mfn_v_Discard();
        return false;
    }
    // With the part name cleared, the call below unlinks nothing and only closes the folder.
    m_sPartPath.clear();
    mfn_v_Discard();
    return true;
}

// Can be called repeatedly, as each member is reset once released. The folder is closed last
// because unlinkat needs it.
void CDownloadFile::mfn_v_Discard() {
    if (m_pFile) std::fclose(m_pFile);
    m_pFile = nullptr;
    if (!m_sPartPath.empty() && m_iFolderFd >= 0) ::unlinkat(m_iFolderFd, (m_sName + ".part").c_str(), 0);
    m_sPartPath.clear();
    if (m_iFolderFd >= 0) ::close(m_iFolderFd);
    m_iFolderFd = -1;
}
