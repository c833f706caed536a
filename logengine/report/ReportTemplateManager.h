// Copyright (c) Kurmo Rivex developers.
//
// CReportTemplateManager: the process-wide list of report templates, one per
// sub-folder of the program folder's "Template" folder (ReportTemplate.h),
// in the order of the folder names (without ASCII case). A folder whose
// "main.xml" is missing, unreadable, unparsable or lacks a required value
// is left out with an event line naming the file and why ("The template
// file <path> is refused: <reason>"); the others still load.
//
// Thread-safety: the list is filled once at start-up, before any report
// run, and only read afterwards, from any thread. It must not be loaded or
// cleared while another thread reads it; nothing locks it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "foundation/KContainers.h"
#include "report/ReportTemplate.h"

class CReportTemplateManager {
public:
    CReportTemplateManager() = default;
    virtual ~CReportTemplateManager() = default;
    CReportTemplateManager(const CReportTemplateManager&) = delete;
    CReportTemplateManager& operator=(const CReportTemplateManager&) = delete;

    // The single manager, created on first call, destroyed at process exit.
    static CReportTemplateManager* mfn_p_GetInstance();

    // Clears the list, then loads "<sub-folder>/main.xml" of every
    // sub-folder of folder (with or without a trailing "/"); plain files are
    // skipped. False, after an error line and with an empty list, only when
    // folder cannot be listed; true also when no template loaded.
    bool mfn_b_LoadReportTemplate(const std::string& folder);
    // Deletes every template and empties the list.
    void mfn_v_Clear();

    // The first template whose name equals name without ASCII case; the
    // first template when none does; NULL only for an empty list. Owned by
    // the manager; valid until the next load or clear.
    CReportTemplate* mfn_p_GetReportTemplate(const std::string& name) const;
    // The template whose name equals name without ASCII case; NULL when
    // none does.
    CReportTemplate* mfn_p_FindReportTemplate(const std::string& name) const;
    // Why no template of that name can be used: the refusal of the folder
    // of that name (without ASCII case), or that none is installed.
    std::string mfn_s_GetWhyNotUsable(const std::string& name) const;
    // The template at index; NULL after an error line for an index outside
    // the list. Throws CKException "template has not been initialized"
    // (after a serious-error line) when the list is empty.
    CReportTemplate* mfn_p_GetReportTemplateByIndex(int32_t index) const;
    int32_t mfn_i_GetCount() const { return static_cast<int32_t>(m_vpTemplates.size()); }

private:
    kvector<std::unique_ptr<CReportTemplate>> m_vpTemplates;
    std::string m_sFolder;                    // as loaded
    kvector<std::pair<std::string, std::string>> m_vRefused;  // folder name, why
};

// The installed templates' folder: the program folder + "Template/".
std::string fn_s_GetReportTemplateDir();
