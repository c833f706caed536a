// Copyright (c) Kurmo Rivex developers.
//
// The list of report templates (see ReportTemplateManager.h).
#include "report/ReportTemplateManager.h"

#include <strings.h>

#include <filesystem>

#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

CReportTemplateManager* CReportTemplateManager::mfn_p_GetInstance() {
    static CReportTemplateManager s_manager;
    return &s_manager;
}

bool CReportTemplateManager::mfn_b_LoadReportTemplate(const std::string& folder) {
    mfn_v_Clear();
    kvector<std::string> entries;
    if (!fn_b_FindFiles(fn_s_CombineDirFile(folder, "*"), entries)) {
        // The lister also fails for a folder without entries, which is no
        // error here.
        std::error_code ec;
        if (folder.empty() || !fn_b_IsDir(folder) || !std::filesystem::is_empty(folder, ec) || ec) {
            KLOG_ERROR("");
            return false;
        }
    }
    // The lister returns the entries sorted by name.
    for (const std::string& entry : entries) {
        if (!fn_b_IsDir(entry)) continue;
        auto reportTemplate = std::make_unique<CReportTemplate>();
        reportTemplate->m_sFolder = entry;
        const std::string mainFile = entry + "/main.xml";
        bool loaded = false;
        try {
            loaded = reportTemplate->mfn_b_Load(mainFile.c_str());
        } catch (const CKException&) {
            // The serious-error line names the fault; one broken template
            // must not keep the others from loading.
            KLOG_ERROR(fn_s_Format("failed in loading template %s", mainFile.c_str()));
        } catch (...) {
            KLOG_ERROR("");
        }
        if (loaded) m_vpTemplates.push_back(std::move(reportTemplate));
    }
    return true;
}

void CReportTemplateManager::mfn_v_Clear() { m_vpTemplates.clear(); }

CReportTemplate* CReportTemplateManager::mfn_p_GetReportTemplate(const std::string& name) const {
    for (const auto& reportTemplate : m_vpTemplates)
        if (strcasecmp(reportTemplate->m_sName.c_str(), name.c_str()) == 0) return reportTemplate.get();
    return m_vpTemplates.empty() ? nullptr : m_vpTemplates.front().get();
}

CReportTemplate* CReportTemplateManager::mfn_p_GetReportTemplateByIndex(int32_t index) const {
    if (m_vpTemplates.empty()) KTHROW_SERIOUS("template has not been initialized");
    if (index < 0 || static_cast<size_t>(index) >= m_vpTemplates.size()) {
        KLOG_ERROR("");
        return nullptr;
    }
    return m_vpTemplates[static_cast<size_t>(index)].get();
}

std::string fn_s_GetReportTemplateDir() { return fn_s_GetProgramDir() + "Template/"; }
