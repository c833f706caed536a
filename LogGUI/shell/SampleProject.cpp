// Copyright (c) Kurmo Rivex developers.
#include "shell/SampleProject.h"

#include <memory>

#include "config/FilterNode.h"
#include "config/FilterPresets.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/GuiStrings.h"

namespace {

// Indexes of the IP-to-country table: the countries of Europe and the US.
// clang-format off
constexpr int32_t kEuropeAndUS[] = {
    2, 27, 33, 54, 57, 98, 127, 172, 177, 193, 194, 237, 20, 68, 118, 124, 141, 178, 222, 11,
    15, 80, 58, 73, 99, 161, 205, 104, 224, 5, 74, 142, 21, 125, 151, 173, 199, 56, 84, 106,
    133, 186, 95, 14, 81, 123, 206, 225, 1006, 1007,
};
// clang-format on

CFilterItem fn_x_Item(int32_t type, bool negate) {
    // Sets just the kind and the negation. The caller then fills the list that goes with the kind:
    // m_viDWArray for countries, m_vsStrArray for referrers, files and phrases.
    CFilterItem item;
    item.m_iType = type;
    item.m_bNot = negate;
    return item;
}

// Adds a profile with the default report tree to project and returns it for the caller to set its
// filter. The project's m_sDataFolder must be set beforehand, because the profile's own folder is
// derived from it.
CProfileData& fn_x_AddSampleProfile(CLogDataManager& root, CProjectData& project, uint32_t nameId) {
    auto profile = std::make_unique<CProfileData>();
    profile->m_sName = fn_s_LoadGuiString(nameId);
    profile->mfn_v_InitDefaultReportTree();
    profile->mfn_v_RenewDataFolder(project.m_sDataFolder);
    // The %...% placeholders are stored as they stand; nothing is filled in here.
    profile->m_xDestination.m_sExportFolder = root.mfn_s_GetDataDir() + "Reports/%projectname%/%profilename%/";
    // Taken before the move, which leaves the pointer null; the object itself keeps its address on
    // the heap.
    CProfileData& added = *profile;
    project.mfn_b_AddProfile(std::move(profile));
    return added;
}

}  // namespace

// Joins without a separator, so programDir has to end in a slash: "/opt/x/" gives
// "/opt/x/sample.log".
std::string fn_s_GetSampleLogPath(const std::string& programDir) { return programDir + "sample.log"; }

bool fn_b_AddSampleProject(CLogDataManager& root) {
    if (!root.m_vpProject.empty()) {
        KLOG_ERROR("there are projects already; no sample project added");
        return false;
    }
    // These checks run before anything is built, so a refusal leaves root as it was.
    const std::string sampleLog = fn_s_GetSampleLogPath(root.mfn_s_GetProgramDir());
    if (!fn_b_IsFileExist(sampleLog.c_str())) {
        KLOG_ERROR(fn_s_Format("the sample log %s does not exist", sampleLog.c_str()));
        return false;
    }
    const std::string dataDir = root.mfn_s_GetDataDir();
    if (dataDir.empty()) return false;

    // Owned locally until the last step, so root never holds a half-built project.
    auto project = std::make_unique<CProjectData>();
    project->m_xSiteInfo.m_sName = fn_s_LoadGuiString(IDS_SAMPLE_PROJECT);
    project->m_xSiteInfo.m_vsURL.push_back("www.example.com");
    project->m_xSiteInfo.m_vsHomePage.push_back("index.html");
    project->m_xSiteInfo.m_vsHomePage.push_back("index.htm");
    project->m_sDataFolder = fn_s_MakeUniquePath(dataDir, project->m_xSiteInfo.m_sName);
    project->m_xLogFileCfg.m_xFormat.m_iFileFormat = 0;
    CServerLogCfgData source;
    source.m_sName = fn_s_LoadGuiString(IDS_SAMPLE_SERVER);
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile.push_back(sampleLog);
    project->m_xLogFileCfg.m_vServers.push_back(source);

    project->mfn_v_AddDefaultProfile(dataDir);
    // The project is new, so the front profile is the default one. The check matters because
    // front() on an empty vector is undefined.
    if (!project->m_vpProfile.empty())
        project->m_vpProfile.front()->m_vTrackFiles.push_back(CTrackedFileItem("/register.html", ""));

    {
        CProfileData& valid = fn_x_AddSampleProfile(root, *project, IDS_SAMPLE_PROFILE_VALID);
        valid.m_xReport.mfn_v_SelectAll();
        // The preset is built from root's file types, so the options must be loaded by now;
        // fn_b_InitDataRoot resets an empty list to its defaults.
        valid.m_pHitsFilter =
            fn_p_BuildAndChain(fn_x_GetFilterPresetItems(FILTERPRESET_INVALID_ACTIVITY, root.m_xOption.m_vFileType));
    }
    {
        CProfileData& europe = fn_x_AddSampleProfile(root, *project, IDS_SAMPLE_PROFILE_EUROPE);
        CFilterItem country = fn_x_Item(FILTER_COUNTRY, false);
        // A single item carries all 50 indexes of the table.
        country.m_viDWArray.assign(std::begin(kEuropeAndUS), std::end(kEuropeAndUS));
        europe.m_pHitsFilter = fn_p_BuildAndChain({country});
    }
    {
        CProfileData& google = fn_x_AddSampleProfile(root, *project, IDS_SAMPLE_PROFILE_GOOGLE);
        CFilterItem referrer = fn_x_Item(FILTER_VISITREFERRER, false);
        // Sites of the search engine under the reserved example domain, as the
        // sample log names them.
        referrer.m_vsStrArray = {"http://www.google.example.com/*", "http://google.example.com/*"};
        // The same page that the default profile tracks; change both together.
        CFilterItem file = fn_x_Item(FILTER_VISITFILE, false);
        file.m_vsStrArray = {"/register.html"};
        google.m_pVisitorFilter = fn_p_BuildAndChain({referrer, file});
    }
    {
        CProfileData& phrase = fn_x_AddSampleProfile(root, *project, IDS_SAMPLE_PROFILE_PHRASE);
        CFilterItem item = fn_x_Item(FILTER_VISITPHRASE, false);
        item.m_vsStrArray = {"find file"};
        phrase.m_pVisitorFilter = fn_p_BuildAndChain({item});
    }

    // Runs after the last profile is added, so that the whole project is there when ids are given
    // out.
    project->mfn_v_AssignID();
    root.mfn_p_AddProject(std::move(project));
    return true;
}
