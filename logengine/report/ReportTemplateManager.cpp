// Copyright (c) Kurmo Rivex developers.
//
// The list of report templates (see ReportTemplateManager.h).
#include "report/ReportTemplateManager.h"

#include <strings.h>

#include <filesystem>

#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

// The language runs the initialisation of a function-local static once, even when several threads
// make the first call together. Callers must not delete the result.
CReportTemplateManager* CReportTemplateManager::mfn_p_GetInstance() {
    static CReportTemplateManager s_manager;
    return &s_manager;
}

// The old list goes before anything else, so pointers to earlier templates become invalid even
// when the new folder cannot be listed.
bool CReportTemplateManager::mfn_b_LoadReportTemplate(const std::string& folder) {
    mfn_v_Clear();
    kvector<std::string> entries;
    if (!fn_b_FindFiles(fn_s_CombineDirFile(folder, "*"), entries)) {
        // The lister also fails for a folder without entries, which is no
        // error here.
        std::error_code ec;
        // An existing folder without entries makes every term false and falls through to a
        // successful load of zero templates. Any other lister failure ends here.
        if (folder.empty() || !fn_b_IsDir(folder) || !std::filesystem::is_empty(folder, ec) || ec) {
            KLOG_ERROR("");
            return false;
        }
    }
    // Stored only once the listing has succeeded; mfn_s_GetWhyNotUsable reads an empty value as no
    // folder loaded.
    m_sFolder = folder;
    // The lister returns the entries sorted by name.
    for (const std::string& entry : entries) {
        if (!fn_b_IsDir(entry)) continue;
        auto reportTemplate = std::make_unique<CReportTemplate>();
        // Must be set before mfn_b_Load, which resolves the piece files against it.
        reportTemplate->m_sFolder = entry;
        const std::string mainFile = entry + "/main.xml";
        bool loaded = false;
        std::string why;
        try {
            CFailureReasonScope reason;
            loaded = reportTemplate->mfn_b_Load(mainFile.c_str());
            // The reason is fetched while its scope object is still alive. If the load throws,
            // this line is skipped and the exception text is used instead.
            why = reason.mfn_s_GetReason();
        } catch (const std::exception& e) {
            // One broken template must not keep the others from loading.
            why = e.what();
        }
        if (loaded) {
            // The list owns the template through a unique_ptr, so the object stays at its address
            // when the vector grows.
            m_vpTemplates.push_back(std::move(reportTemplate));
            continue;
        }
        // Neither source gave a reason, so one is derived from whether the file is there.
        if (why.empty()) why = fn_b_IsFileExist(mainFile.c_str()) ? "it cannot be read" : "it does not exist";
        const std::string text = fn_s_Format("The template file %s is refused: %s", mainFile.c_str(), why.c_str());
        // The text is passed as an argument, so a percent sign in a path is not taken for a format
        // directive.
        fn_v_LogEventMsg("%s", text.c_str());
        fn_v_NotifyProblem(text.c_str());
        // Filed under the folder name, because a refused template may have failed before its own
        // name was read.
        m_vRefused.emplace_back(fn_pch_cfPathFindFileName(entry.c_str(), '/'), text);
    }
    return true;
}

void CReportTemplateManager::mfn_v_Clear() {
    m_vpTemplates.clear();
    m_vRefused.clear();
    m_sFolder.clear();
}

CReportTemplate* CReportTemplateManager::mfn_p_GetReportTemplate(const std::string& name) const {
    if (CReportTemplate* found = mfn_p_FindReportTemplate(name)) return found;
    return m_vpTemplates.empty() ? nullptr : m_vpTemplates.front().get();
}

// Compares the name read from "main.xml", not the folder name. If two templates share a name, the
// one earlier in the list is returned.
CReportTemplate* CReportTemplateManager::mfn_p_FindReportTemplate(const std::string& name) const {
    for (const auto& reportTemplate : m_vpTemplates)
        if (strcasecmp(reportTemplate->m_sName.c_str(), name.c_str()) == 0) return reportTemplate.get();
    return nullptr;
}

// Refusals are matched by folder name, so a template whose folder is called something else gets
// the general answer below.
std::string CReportTemplateManager::mfn_s_GetWhyNotUsable(const std::string& name) const {
    for (const auto& [folder, why] : m_vRefused)
        if (strcasecmp(folder.c_str(), name.c_str()) == 0) return why;
    if (m_sFolder.empty()) return "no template of that name is installed";
    return fn_s_Format("no template of that name is installed in %s", m_sFolder.c_str());
}

// The empty list is checked first, so even index 0 throws there. With three templates, -1 and 3
// both give a null pointer.
CReportTemplate* CReportTemplateManager::mfn_p_GetReportTemplateByIndex(int32_t index) const {
    if (m_vpTemplates.empty()) KTHROW_SERIOUS("template has not been initialized");
    if (index < 0 || static_cast<size_t>(index) >= m_vpTemplates.size()) {
        KLOG_ERROR("");
        return nullptr;
    }
    return m_vpTemplates[static_cast<size_t>(index)].get();
}

// No separator is inserted, so the result relies on fn_s_GetProgramDir ending in "/".
std::string fn_s_GetReportTemplateDir() { return fn_s_GetProgramDir() + "Template/"; }
