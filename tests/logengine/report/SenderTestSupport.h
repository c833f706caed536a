// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the report-sender tests: a loopback server run by Debian's
// python3 (stopped when the object goes), and a report generator stand-in
// that lists files written into a temporary report folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "config/ProfileData.h"
#include "report/EmailReportSender.h"

class CLoopbackServer {
public:
    CLoopbackServer() = default;
    ~CLoopbackServer() { mfn_v_Stop(); }
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    // Runs "/usr/bin/python3 -c script args...". The script binds a port on
    // 127.0.0.1, prints it as its first output line and serves until
    // SIGTERM. False (with error set) when no port came within 10 s.
    bool mfn_b_Start(const std::string& script, const std::vector<std::string>& args, std::string& error);
    int mfn_i_Port() const { return m_iPort; }
    // SIGTERM, then waits for the process.
    void mfn_v_Stop();

private:
    pid_t m_pid = -1;
    int m_iPort = 0;
};

// Lines of path (LF or CR LF), without their line ends.
std::vector<std::string> fn_v_ReadLines(const std::string& path);

class CFakeReportSource : public CReportSendSource {
public:
    const CProfileData& mfn_x_GetSendProfile() const override { return m_xProfile; }
    kvector<CReportFileEntry> mfn_x_GetSendFiles() const override { return m_vFiles; }
    bool mfn_b_IsDayIdxWritten(int32_t dayIdx) const override { return m_setWritten.count(dayIdx) != 0; }
    // Both expand "%profilename%" to the profile's name; nothing else.
    bool mfn_b_CompileExportFolder(const std::string& text, std::string& result) const override;
    bool mfn_b_CompileMailText(const std::string& text, std::string& result) const override;

    // Writes content to root + relPath (folders made) and lists the file;
    // marks its day index as written in this run.
    void mfn_v_AddFile(const std::string& root, int32_t dayIdx, const std::string& relPath,
                       const std::string& content, bool flashChart = false);

    CProfileData m_xProfile;
    kvector<CReportFileEntry> m_vFiles;
    std::set<int32_t> m_setWritten;
};

// Collects the message-box texts of a sender.
class CCollectingSink : public CReportSendMessageSink {
public:
    void mfn_v_ShowSendError(const std::string& text) override { m_vTexts.push_back(text); }
    std::vector<std::string> m_vTexts;
};
