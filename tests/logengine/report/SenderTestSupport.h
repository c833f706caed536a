// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the report-sender tests: a report generator stand-in that
// lists files written into a temporary report folder (the loopback servers
// are in tests/support/LoopbackServer.h).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "config/ProfileData.h"
#include "report/EmailReportSender.h"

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
