// Copyright (c) Kurmo Rivex developers.
#include "SenderTestSupport.h"

#include <fstream>

#include "TestSupport.h"
#include "foundation/FileUtil.h"

namespace {

std::string fn_s_ExpandProfileName(const std::string& text, const std::string& name) {
    std::string result = text;
    const std::string macro = "%profilename%";
    for (size_t pos; (pos = result.find(macro)) != std::string::npos;) result.replace(pos, macro.size(), name);
    return result;
}

}  // namespace

// getline removes the LF and the loop one CR before it, so "a\r\n" gives "a". Empty lines are
// kept; a file that cannot be opened gives an empty list.
std::vector<std::string> fn_v_ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool CFakeReportSource::mfn_b_CompileExportFolder(const std::string& text, std::string& result) const {
    result = fn_s_ExpandProfileName(text, m_xProfile.m_sName);
    return true;
}

bool CFakeReportSource::mfn_b_CompileMailText(const std::string& text, std::string& result) const {
    result = fn_s_ExpandProfileName(text, m_xProfile.m_sName);
    return true;
}

void CFakeReportSource::mfn_v_AddFile(const std::string& root, int32_t dayIdx, const std::string& relPath,
                                      const std::string& content, bool flashChart) {
    // Joined as they are, so the separator must be part of root or relPath.
    const std::string path = root + relPath;
    std::string folder;
    std::string name;
    fn_v_SplitPath2DirFileName(path, folder, name);
    // The folder has to exist before the file can be written.
    fn_b_CheckDirectory(folder.c_str());
    fn_v_WriteWholeFile(path, content);
    m_vFiles.push_back(CReportFileEntry{dayIdx, path, relPath, flashChart});
    m_setWritten.insert(dayIdx);
}
