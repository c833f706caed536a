// Copyright (c) Kurmo Rivex developers.
//
// The conversion of loaded version-2 records into the current data root,
// and the start-up entry point around load and conversion.
#include <algorithm>
#include <climits>
#include <memory>

#include "config/IDObj.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ksv/KSVLogDataManager.h"
#include "config/ksv/NoDSTTime.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// Version-2 switches are integers and only the value 1 turns a setting on; 0, 2 and -1 all give
// false.
bool fn_b_IsOne(int32_t value) { return value == 1; }

// The cookie choice only counts when identification by cookie is on.
int32_t fn_i_VisitorIDMode(const CKSVSiteInfoData& info) {
    // Any nonzero switch counts as on here, unlike in fn_b_IsOne. Switch 0 with choice 1 gives 0,
    // switch 1 with choice 0 gives 1, and switch 1 with choice 1 gives 2.
    if (info.m_iVisitorIDSwitch == 0) return 0;
    return info.m_iVisitorIDChoice != 0 ? 2 : 1;
}

// A version-2 site describes a single log source inside its site record, while the current project
// holds a list of servers. This builds the one entry of that list, under a fixed name because no
// name is taken from the old record. Type numbers and field mappings are copied unchanged.
CServerLogCfgData fn_x_ConvertLogSource(const CKSVSiteInfoData& info) {
    CServerLogCfgData source;
    source.m_sName = "server1";
    source.m_iType = info.m_iSourceType;
    source.m_vsFile = info.m_vsLogFiles;
    source.m_xFTPServer.m_sServer = info.m_xFTP.m_sHost;
    source.m_xFTPServer.m_iPort = info.m_xFTP.m_iPort;
    source.m_xFTPServer.m_sUser = info.m_xFTP.m_sUser;
    source.m_xFTPServer.m_sPassword = info.m_xFTP.m_sPassword;
    source.m_xFTPServer.m_bPassive = fn_b_IsOne(info.m_xFTP.m_iPassive);
    source.m_xFTPServer.m_bDelete = fn_b_IsOne(info.m_xFTP.m_iDelete);
    source.m_xHttpServer.m_sServerURL = info.m_xHttp.m_sServerURL;
    source.m_xHttpServer.m_iPort = static_cast<int32_t>(info.m_xHttp.m_dwPort);
    source.m_xHttpServer.m_sUser = info.m_xHttp.m_sUser;
    source.m_xHttpServer.m_sPassword = info.m_xHttp.m_sPassword;
    source.m_xODBC.m_sConnectName = info.m_xODBC.m_sConnectName;
    source.m_xODBC.m_sTableName = info.m_xODBC.m_sTableName;
    source.m_xODBC.m_sUser = info.m_xODBC.m_sUser;
    source.m_xODBC.m_sPassword = info.m_xODBC.m_sPassword;
    source.m_xODBC.m_vsFieldMapping = info.m_xODBC.m_vsFieldMapping;
    source.m_xDownloadCache.m_iType = info.m_xDownloadCache.m_iType;
    source.m_xDownloadCache.m_sLocation = info.m_xDownloadCache.m_sLocation;
    return source;
}

std::unique_ptr<CProfileData> fn_p_ConvertProfile(const CKSVSiteProfileData& old) {
    auto profile = std::make_unique<CProfileData>();
    // The old id is kept, not drawn anew; mfn_b_ConvertToLogDataManager later moves the id counter
    // past the converted ids.
    profile->m_iID = old.m_iID;
    profile->m_sName = old.m_sName;
    profile->m_sDataFolder = old.m_sDataFolder;
    profile->m_sDefaultPage = old.m_sDefaultPage;
    profile->m_sExtension = old.m_sExtension;
    // The setters refuse names that could leave their folders (logged);
    // the default name stays then.
    profile->mfn_b_SetLanguage(old.m_sLanguage);
    profile->mfn_b_SetTemplate(old.m_sTemplate);
    profile->m_bDNSReverseLookup = fn_b_IsOne(old.m_iDNSReverseLookup);
    profile->m_bGetPageTitle = fn_b_IsOne(old.m_iGetPageTitle);
    profile->m_xTimeRange.m_iMode = old.m_iTimeRangeMode;
    // Both ends of the range go through the same time conversion instead of being copied, so they
    // stay comparable with each other. Its return value is not needed.
    fn_i64_GetNoDSTTime(profile->m_xTimeRange.m_i64MinTime, old.m_i64MinTime);
    fn_i64_GetNoDSTTime(profile->m_xTimeRange.m_i64MaxTime, old.m_i64MaxTime);
    profile->m_xDatabase.m_iMode = old.m_iDatabaseMode;

    // A reference, so the assignments below land in the profile itself. The FTP server filled in
    // here receives the reports; the one the logs are fetched from belongs to the project and is
    // set in fn_x_ConvertLogSource.
    CReportDestinationOption& destination = profile->m_xDestination;
    destination.m_bIsEmail = fn_b_IsOne(old.m_iIsEmail);
    destination.m_bIsFTP = fn_b_IsOne(old.m_iIsFTP);
    destination.m_bIsLocal = fn_b_IsOne(old.m_iIsLocal);
    destination.m_sExportFolder = old.m_sExportFolder;
    destination.m_xEmailOption.m_sTo = old.m_sEmailTo;
    destination.m_xEmailOption.m_sMessage = old.m_sEmailMessage;
    destination.m_xEmailOption.m_sSubject = old.m_sEmailSubject;
    destination.m_xEmailOption.m_bAttachReport = fn_b_IsOne(old.m_iAttachReport);
    destination.m_xFTPOption.m_xServer.m_sServer = old.m_sFTPServer;
    destination.m_xFTPOption.m_xServer.m_iPort = old.m_iFTPPort;
    destination.m_xFTPOption.m_xServer.m_sUser = old.m_sFTPUser;
    destination.m_xFTPOption.m_xServer.m_sPassword = old.m_sFTPPassword;
    destination.m_xFTPOption.m_xServer.m_bPassive = fn_b_IsOne(old.m_iFTPPassive);
    destination.m_xFTPOption.m_sPath = old.m_sFTPPath;

    // Version-2 report trees and filters are not carried.
    profile->mfn_v_InitDefaultReportTree();
    for (const CKSVTrackedFileItem& item : old.m_vTrackFiles)
        profile->m_vTrackFiles.emplace_back(item.m_sFileName, item.m_sParam);
    return profile;
}

// Builds one project with its profiles and hands ownership to the caller. root is asked only for
// its data folder; the caller adds the project to it.
std::unique_ptr<CProjectData> fn_p_ConvertSite(const CKSVSiteData& site, CLogDataManager& root) {
    auto project = std::make_unique<CProjectData>();
    // Comes before the first assignment, so that the old values are filled into an emptied
    // project.
    project->mfn_v_Clear();
    const CKSVSiteInfoData& info = site.m_xInfo;
    project->m_iID = site.m_iID;
    project->m_sDataFolder = site.m_sDataFolder;
    project->m_xSiteInfo.m_sName = info.m_sName;
    project->m_xSiteInfo.m_vsURL = info.m_vsURL;
    project->m_xSiteInfo.m_vsHomePage = info.m_vsHomePage;
    CLogFormatCfg& format = project->m_xLogFileCfg.m_xFormat;
    format.m_iFileFormat = info.m_iFileFormat;
    format.m_iDateFormat = info.m_iDateFormat;
    format.m_sCustomLogFormat = info.m_sCustomLogFormat;
    format.m_i64TimeShift = info.m_i64TimeShift;
    project->m_xCookieOption.m_iVisitorIDMode = fn_i_VisitorIDMode(info);
    project->m_xCookieOption.m_sIdentText = info.m_sVisitorIDText;
    // assign replaces whatever the list holds, so the project ends up with exactly one server.
    project->m_xLogFileCfg.m_vServers.assign(1, fn_x_ConvertLogSource(info));

    project->m_vpProfile.reserve(site.m_vpProfiles.size());
    // Every profile pointer of the site must be set, as each is dereferenced without a test. The
    // order of the profiles is kept.
    for (const auto& old : site.m_vpProfiles) project->m_vpProfile.push_back(fn_p_ConvertProfile(*old));

    // A folder stored in the old data is kept as it stands; only a project without one gets a new
    // path, made from the data folder and the project name. When the root has no data folder
    // either, the error is logged and the project is still imported with an empty folder.
    if (project->m_sDataFolder.empty()) {
        // Never fall back to the current folder.
        const std::string dataDir = root.mfn_s_GetDataDir();
        if (dataDir.empty())
            KLOG_ERROR("no data folder for the imported project " + info.m_sName);
        else
            project->m_sDataFolder = fn_s_MakeUniquePath(dataDir, info.m_sName);
    }
    return project;
}

// Overwrites only what version 2 knew. The rest, such as the chart palette, the session length,
// the CPU share and the recognition lists, keeps the values option already has, so the caller must
// reset option to its defaults first.
void fn_v_ConvertOptions(const CKSVLogOptionData& old, CWebLogOption& option) {
    option.m_bShowSEInReferrer = fn_b_IsOne(old.m_iShowSEInReferrer);
    option.m_bIgnoreInternalReferrer = fn_b_IsOne(old.m_iIgnoreInternalReferrer);
    option.m_bLaunchBrowser = fn_b_IsOne(old.m_iLaunchBrowser);
    CReportExportOption& look = option.m_xReportExportOption;
    look.m_b3DChart = fn_b_IsOne(old.m_i3DChart);
    look.m_iDateFormat = old.m_iDateFormat;
    look.m_iItemCountInTable = old.m_iItemCountInTable;
    look.m_iItemCountInLineChart = old.m_iItemCountInLineChart;
    look.m_iItemCountInHorzBarChart = old.m_iItemCountInHorzBarChart;
    look.m_iItemCountInPieChart = old.m_iItemCountInPieChart;
    CAnalyzeOption& analyze = option.m_xAnalyzeOption;
    analyze.m_bConvertFileNameToLowCase = fn_b_IsOne(old.m_iConvertFileNameToLowCase);
    analyze.m_bIgnoreParameter = fn_b_IsOne(old.m_iIgnoreParameter);
    analyze.m_iTrackFileLimit = old.m_iTrackFileLimit;
    analyze.m_iMaxPathDepth = old.m_iMaxPathDepth;
    const CKSVMailServerData& oldMail = old.m_xMailServer;
    CEmailServerOptionData& mail = option.m_xEmailServerOption;
    mail.m_iType = oldMail.m_iType;
    mail.m_sServer = oldMail.m_sServer;
    mail.m_sMailFrom = oldMail.m_sMailFrom;
    mail.m_sReplyTo = oldMail.m_sReplyTo;
    mail.m_sAccount = oldMail.m_sAccount;
    mail.m_sPassword = oldMail.m_sPassword;
    mail.m_sMAPIPassword = oldMail.m_sMAPIPassword;
    mail.m_sMAPIProfile = oldMail.m_sMAPIProfile;
    mail.m_bRequireAuth = fn_b_IsOne(oldMail.m_iRequireAuth);
    mail.m_bSecurePin = fn_b_IsOne(oldMail.m_iSecurePin);
    option.m_xPageTitleOption.m_bCacheTitle = fn_b_IsOne(old.m_iCacheTitle);
    option.m_xPageTitleOption.m_iCacheDays = old.m_iCacheDays;
    option.m_xPageTitleOption.m_iCacheCount = old.m_iCacheCount;
}

}  // namespace

// Replaces the whole content of root and leaves the loaded records unchanged. The steps depend on
// each other: the projects give the highest id, that id sets the counter, the reset draws ids from
// the counter, and the old options go on top of the defaults.
bool CKSVLogDataManager::mfn_b_ConvertToLogDataManager(CLogDataManager& root) const {
    root.mfn_v_Clear();
    root.m_vpProject.reserve(m_vpSites.size());
    // Without any site this stays 0 and the counter is set to at least 1.
    int32_t maxID = 0;
    for (const auto& site : m_vpSites) {
        root.m_vpProject.push_back(fn_p_ConvertSite(*site, root));
        maxID = std::max(maxID, root.m_vpProject.back()->mfn_i_GetMaxID());
    }
    // The counter is set before the reset, so that the ids the built-in
    // lists draw come after every converted id: no id is given twice even
    // when the old counter had fallen behind the ids it gave.
    const int32_t next = maxID == INT32_MAX ? INT32_MAX : maxID + 1;
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(std::max(m_xOption.m_iIDCounter, next));
    // Must precede fn_v_ConvertOptions, as the reset would wipe the converted settings.
    root.m_xOption.mfn_v_ResetToDefault();
    fn_v_ConvertOptions(m_xOption, root.m_xOption);
    return true;
}

// Start-up entry: finds the key, loads the old file into a reader of its own, then converts. root
// is not touched until the load has ended, and is left cleared when it failed.
bool fn_b_ImportVersion2Data(CLogDataManager& root, const std::string& dataFilePath,
                             const std::string& keyFilePath) {
    const std::string keyPath = keyFilePath.empty() ? CKSVScrambleKey::mfn_s_GetDefaultKeyFilePath() : keyFilePath;
    CKSVScrambleKey key;
    // A missing key file is only a warning, because a file without scrambled fields can be read
    // without it. With the key unset, the first scrambled field makes fn_s_ReadScrambledString
    // throw.
    if (keyPath.empty() || !fn_b_IsFileExist(keyPath.c_str()))
        KLOG_WARNING("no version-2 key file (" + keyPath + "): scrambled fields cannot be read");
    else
        key.mfn_b_Load(keyPath);
    CKSVLogDataManager reader(key);
    if (!reader.mfn_b_Load(dataFilePath.c_str())) {
        // Leaves root empty on failure, so the caller does not go on with data from before the
        // import.
        root.mfn_v_Clear();
        return false;
    }
    return reader.mfn_b_ConvertToLogDataManager(root);
}
