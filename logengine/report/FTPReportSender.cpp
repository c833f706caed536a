// Copyright (c) Kurmo Rivex developers.
#include "report/FTPReportSender.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "analysis/FTPClient.h"
#include "config/ProfileData.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "foundation/Progress.h"

namespace {

// clang-format off
constexpr const char kLogOnText[]          = "Log on to FTP server %s";                 // string 5055
constexpr const char kCreateFolderText[]   = "Create directory %s on %s";               // string 5056
constexpr const char kUploadFileText[]     = "Upload file %s to %s";                    // string 5057
constexpr const char kConnectFailedText[]  = "Failed to connect to %s!";                // string 139
constexpr const char kFolderFailedText[]   = "Failed in creating directory %s in %s";   // string 180
constexpr const char kUploadFailedText[]   = "Failed in uploading %s to %s";            // string 556
constexpr const char kSilentAfterLoginText[] = "ftp://%s: the server stopped answering after the login";
// clang-format on

bool fn_b_HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Either part may be empty and then the other comes back alone, so an empty base stays relative. A
// "/" is added only when folder lacks one: "/" and "a" give "/a", "/home/u" and "daily" give
// "/home/u/daily".
std::string fn_s_JoinRemotePath(const std::string& folder, const std::string& name) {
    if (name.empty()) return folder;
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The absolute form of a remote folder: an absolute folder as it is, a
// relative one below the login folder, an empty one the login folder.
std::string fn_s_FromLoginFolder(const std::string& loginFolder, const std::string& folder) {
    if (!folder.empty() && folder[0] == '/') return folder;
    return folder.empty() ? loginFolder : fn_s_JoinRemotePath(loginFolder, folder);
}

// A failure message with the server's reply (or libcurl's reason) after it.
std::string fn_s_WithReason(const std::string& text, const CFTP& connection) {
    const std::string reason = connection.mfn_s_GetFailureText();
    return reason.empty() ? text : text + ": " + reason;
}

}  // namespace

// Climbs from the deepest folder until a CWD succeeds, then sends MKD as the recursion returns.
// With only "/a" on the server, "/a/b/c" tries CWD on "/a/b/c", "/a/b/" and "/a/", then creates
// "/a/b" and "/a/b/c". The parent is shorter each time, so the recursion ends.
bool fn_b_CheckFTPDirectory(CFTP& connection, const char* folder) {
    std::string path = folder ? folder : "";
    if (path.empty()) {
        KLOG_ERROR("");
        return true;
    }
    if (connection.mfn_b_Command({"CWD " + path})) return true;
    // The parent keeps its trailing "/": cut after the last "/" that is
    // followed by another character.
    size_t cut = std::string::npos;
    // The empty path was handled above, so size() - 1 can't wrap. The body starts at size() - 2,
    // which keeps path[i + 1] in range and passes over a trailing "/". "/" gives no parent, "/a"
    // gives "/", and "/a/b/" gives "/a/".
    for (size_t i = path.size() - 1; i-- > 0;) {
        if (path[i] == '/' && path[i + 1] != '/') {
            cut = i + 1;
            break;
        }
    }
    if (cut != std::string::npos) {
        const std::string parent = path.substr(0, cut);
        if (!fn_b_CheckFTPDirectory(connection, parent.c_str())) {
            KLOG_ERROR("");
            return false;
        }
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The path lost its trailing slashes above, since a parent arrives as "/a/b/" and is created
    // as "/a/b"; a lone "/" is kept.
    if (connection.mfn_b_Command({"MKD " + path})) return true;
    KLOG_ERROR(connection.mfn_s_GetLastReply());
    return false;
}

bool CFTPReportSender::mfn_b_SendReport(EReportSendMode /*mode*/, const CReportSendSource& generator,
                                        CProgressCallbackData& progress) {
    const CReportDestinationOption& destination = generator.mfn_x_GetSendProfile().m_xDestination;
    if (!destination.m_bIsFTP) return true;
    const CFTPReportOption& option = destination.m_xFTPOption;
    const CFTPServerInfo& serverInfo = option.m_xServer;
    // Log lines and messages below use this masked form; the connection itself is opened with
    // serverInfo.
    const std::string server = fn_s_MaskAddress(serverInfo.m_sServer);
    // The first noted failure wins, so a reason left from an earlier send would hide the one of
    // this send.
    mfn_v_ClearFailure();
    const CKTime start = CKTime::GetCurrentTime();
    fn_v_LogEventMsg("Start uploading report to ftp://%s%s", server.c_str(), option.m_sPath.c_str());
    CEventLogIndentScope indent;
    CFTP connection(m_xTimeouts, &progress);
    // A stop ends any wait for the server; what was sent stays there.
    auto stopped = [&] {
        fn_v_LogEventMsg("Stopped uploading report to ftp://%s%s", server.c_str(), option.m_sPath.c_str());
        return true;
    };
    try {
        // A placeholder range for the log-on; the real one, the number of files, is set once the
        // list is known.
        progress.mfn_v_SetRange(0, 1);
        progress.mfn_v_SetPos(0);
        progress.mfn_v_SetMessage(fn_s_Format(kLogOnText, server.c_str()));
        // An empty server name, or one over 255 characters, counts as a failed connection without
        // trying to open it.
        const CFTP::EOpenResult opened = serverInfo.m_sServer.empty() || serverInfo.m_sServer.size() > 255
                                             ? CFTP::eNoConnection
                                             : connection.mfn_e_Open(serverInfo);
        if (opened == CFTP::eStopped) return stopped();
        if (opened == CFTP::eNoConnection || opened == CFTP::eSilentAfterLogin) {
            const char* text = opened == CFTP::eNoConnection ? kConnectFailedText : kSilentAfterLoginText;
            mfn_v_ReportFailure(fn_s_WithReason(fn_s_Format(text, server.c_str()), connection));
            return false;
        }
        // Any result other than eOpened that gets this far leaves login empty and shares the error
        // exit below with a server whose entry path is not absolute. An absolute login folder is
        // needed because all remote paths are built on it; a relative one would depend on the
        // current folder.
        std::string login = opened == CFTP::eOpened ? connection.mfn_s_GetEntryPath() : std::string();
        if (login.empty() || login[0] != '/') {
            const std::string reply =
                connection.mfn_s_GetLastReply().empty() ? connection.mfn_s_GetFailureText() : connection.mfn_s_GetLastReply();
            mfn_v_NoteFailure(fn_s_Format("An error occured in uploading report to ftp://%s%s. %s", server.c_str(),
                                          option.m_sPath.c_str(), reply.c_str()));
            KLOG_ERROR("");
            return false;
        }
        while (login.size() > 1 && login.back() == '/') login.pop_back();

        std::string base;
        // The return value is passed over because base holds what could be expanded even on false.
        // Trailing slashes are cut afterwards, so "reports/" becomes "reports".
        generator.mfn_b_CompileExportFolder(option.m_sPath, base);
        while (base.size() > 1 && base.back() == '/') base.pop_back();

        // Periods in day-index order, each period's folders in name order.
        const kvector<CReportFileEntry> files = generator.mfn_x_GetSendFiles();
        // (day index, folder below the base) -> its files in listing order
        std::map<std::pair<int32_t, std::string>, kvector<const CReportFileEntry*>> folders;
        for (const CReportFileEntry& file : files) {
            const size_t slash = file.m_sRelPath.rfind('/');
            const std::string relFolder = slash == std::string::npos ? std::string() : file.m_sRelPath.substr(0, slash);
            // "daily/20240105/index.html" of day 20240105 goes under {20240105, "daily/20240105"},
            // and "index.html" of the main report under {0, ""}. The map holds pointers into
            // files, which must stay unchanged and alive until the loops end.
            folders[{file.m_idDay, relFolder}].push_back(&file);
        }
        progress.mfn_v_SetRange(0, static_cast<int64_t>(files.size()));
        progress.mfn_v_SetPos(0);

        int64_t uploaded = 0;
        for (const auto& [key, folderFiles] : folders) {
            // Leaves the loop instead of returning, so that the connection is released before the
            // stop is logged.
            if (progress.mfn_b_IsStopped()) break;
            // With login "/home/u", base "reports" and folder "daily/20240105" this is
            // "/home/u/reports/daily/20240105"; with base "/pub" the login folder drops out and it
            // is "/pub/daily/20240105".
            const std::string remote = fn_s_FromLoginFolder(login, fn_s_JoinRemotePath(base, key.second));
            // The line-break test comes first because an FTP command ends at its line break: the
            // rest of such a name would be sent as a further command.
            const bool entered = !fn_b_HasLineBreak(remote) && connection.mfn_b_Command({"CWD " + remote});
            // A folder that is already there and whose period was not written in this run is left
            // as it is. A folder that can't be entered goes on to be created and filled, whether
            // its period was written or not.
            if (entered && !generator.mfn_b_IsDayIdxWritten(key.first)) continue;
            if (!entered) {
                progress.mfn_v_SetMessage(fn_s_Format(kCreateFolderText, remote.c_str(), server.c_str()));
                // The closing CWD confirms that the folder can be entered, since the check leaves
                // the connection in an unspecified folder.
                if (fn_b_HasLineBreak(remote) || !fn_b_CheckFTPDirectory(connection, remote.c_str()) ||
                    !connection.mfn_b_Command({"CWD " + remote})) {
                    // A stop also makes the pending command fail, so it is asked for before the
                    // failure is reported; otherwise a user's stop would end in an error message.
                    if (connection.mfn_b_Stopped()) return stopped();
                    mfn_v_ReportFailure(
                        fn_s_WithReason(fn_s_Format(kFolderFailedText, remote.c_str(), server.c_str()), connection));
                    return false;
                }
            }
            for (const CReportFileEntry* file : folderFiles) {
                if (progress.mfn_b_IsStopped()) break;
                const size_t slash = file->m_sRelPath.rfind('/');
                const std::string name =
                    slash == std::string::npos ? file->m_sRelPath : file->m_sRelPath.substr(slash + 1);
                progress.mfn_v_SetMessage(fn_s_Format(kUploadFileText, name.c_str(), server.c_str()));
                // The name is empty when the relative path ends in "/". The upload names the whole
                // remote path and so does not rely on the current folder.
                if (name.empty() || fn_b_HasLineBreak(name) ||
                    !connection.mfn_b_PutFile(file->m_sLocalPath, fn_s_JoinRemotePath(remote, name))) {
                    if (connection.mfn_b_Stopped()) return stopped();
                    mfn_v_ReportFailure(fn_s_WithReason(
                        fn_s_Format(kUploadFailedText, file->m_sLocalPath.c_str(), server.c_str()), connection));
                    return false;
                }
                progress.mfn_v_SetPos(uploaded++);
            }
        }
        connection.mfn_v_Release();
        // Both loops come here after a stop between files. A stop requested after the last file is
        // also logged as stopped, not as a success.
        if (progress.mfn_b_IsStopped()) return stopped();
        fn_v_LogEventMsg("Succeeded in uploading report to ftp://%s%s. time taken: %s ", server.c_str(),
                         option.m_sPath.c_str(), fn_s_FormatDuration(CKTime::GetCurrentTime() - start).c_str());
        return true;
    } catch (...) {
        // Keeps the promise that a send never throws: the exception becomes the failure reason,
        // without a message box, and false is returned.
        mfn_v_NoteFailure(fn_s_CaughtExceptionText("unknown error"));
    }
    return false;
}
