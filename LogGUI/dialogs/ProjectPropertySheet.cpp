// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProjectPropertySheet.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/AdConfigPage.h"
#include "dialogs/DomainODBCInfoPage.h"
#include "dialogs/LoadBalancingServerPage.h"
#include "dialogs/LogFileFormatPage.h"
#include "dialogs/ProfilePropertySheet.h"
#include "dialogs/ProjectGeneralPages.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

// ---- Mode page

CProjectModePage::CProjectModePage() : CSIPropertyPage(QStringLiteral("Mode")) {
    m_sHelpTopic = "nw_mode.htm";
    fn_v_SetPageId(this, kIddMode);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Where does your site keep its logs?"), this));
    m_pSingle = new QRadioButton(QStringLiteral("Single server"), this);
    m_pMulti = new QRadioButton(QStringLiteral("Multi Servers ( Load balance, Web Farm )"), this);
    layout->addWidget(m_pSingle);
    layout->addWidget(m_pMulti);
    layout->addStretch(1);
    // The clicked signal comes from the user only, not from setChecked, so filling the radios in
    // DoDataExchange does not set off a rearrangement of the sheet.
    connect(m_pSingle, &QRadioButton::clicked, this, &CProjectModePage::OnModeChanged);
    connect(m_pMulti, &QRadioButton::clicked, this, &CProjectModePage::OnModeChanged);
}

// Mode 1 selects the multi-server radio and every other value the single-server one. Checking one
// radio unchecks the other, since both share this page as parent and Qt makes such siblings
// exclusive.
bool CProjectModePage::DoDataExchange(bool save) {
    if (!save)
        (m_iServerMode == 1 ? m_pMulti : m_pSingle)->setChecked(true);
    else
        m_iServerMode = m_pMulti->isChecked() ? 1 : 0;
    return true;
}

// The exchange has to come first: mfn_v_ArrangePages decides by m_iServerMode, which holds the
// former choice until the radios are read.
void CProjectModePage::OnModeChanged() {
    UpdateData(true);
    if (auto* sheet = dynamic_cast<CProjectPropertySheet*>(fn_p_GetSheet(this))) sheet->mfn_v_ArrangePages();
}

// A page outside a sheet of this class fails the cast and counts as single server.
bool fn_b_IsMultiServers(const QWidget* page) {
    const auto* sheet = dynamic_cast<const CProjectPropertySheet*>(fn_p_GetSheet(page));
    return sheet && sheet->mfn_b_IsMultiServers();
}

// ---- Sheet

namespace {

// The clock shown for a time shift: its hours (within a day), minutes and
// seconds, and the sign index.
void fn_v_ShiftToClock(int64_t shift, int& sign, QTime& clock) {
    sign = shift < 0 ? 1 : 0;
    const int64_t size = std::llabs(shift);
    // QTime accepts hours 0 to 23 only, so whole days are dropped: a shift of 90000 seconds is 25
    // hours and shows as 01:00:00, while -5400 gives sign 1 and 01:30:00. The dropped days are why
    // the sheet also keeps the shift as loaded.
    clock = QTime(static_cast<int>((size / 3600) % 24), static_cast<int>((size / 60) % 60), static_cast<int>(size % 60));
}

// The reverse of fn_v_ShiftToClock for shifts of less than a day. The largest result is 23:59:59,
// or 86399 seconds, in either direction; sign 1 with 01:30:00 gives -5400.
int64_t fn_i64_ClockToShift(int sign, const QTime& clock) {
    const int64_t size = clock.hour() * 3600 + clock.minute() * 60 + clock.second();
    return sign == 1 ? -size : size;
}

}  // namespace

CProjectPropertySheet::CProjectPropertySheet(bool wizard, QWidget* parent)
    : CKurmoPropertySheet(QStringLiteral("Wizard"), wizard, parent),
      m_pMode(new CProjectModePage),
      m_pGeneral(new CProjectInfoPage),
      m_pFormat(new CLogFileFormatPage),
      m_pFTP(new CFTPInfoPage),
      m_pHTTP(new CHTTPInfoPage),
      m_pDownload(new CDownloadInfoPage),
      m_pLogFiles(new CProjectLogFilesPage),
      m_pAdvertising(new CAdConfigPage),
      m_pODBC(new CDomainODBCInfoPage),
      m_pServers(new CLoadBalancingServerPage) {
    m_pDownload->m_cacheInfo.m_iType = 1;  // new sources keep their downloads
    // The name is read at the time of the call, so the Servers page gets the one last exchanged on
    // the General page, not the one at construction.
    m_pServers->m_fnGetProjectName = [this] { return m_pGeneral->m_sProjectName; };
    // The wizard walks the pages in this order. mfn_v_ArrangePages also relies on it: pages that
    // stay in the sheet are assumed to stand already in the order of its wanted list.
    for (CSIPropertyPage* page : std::initializer_list<CSIPropertyPage*>{
             m_pMode, m_pGeneral, m_pFormat, m_pServers, m_pFTP, m_pHTTP, m_pDownload, m_pODBC, m_pLogFiles,
             m_pAdvertising})
        AddPage(page);
    setSizeGripEnabled(true);
    resize(600, 440);
    mfn_v_SetFinishOnLastPageOnly(true);
    m_fnAskClearDatabase = [this] {
        CProfileChangedAskClearDBDlg dialog(
            QStringLiteral("You have made changes to a project. This can cause reports to be misleading if the "
                           "reports include data from before the project was edited.\n\nYou can clear your "
                           "database (all data in the database will be destroyed, so it can be rebuilt with the "
                           "new project settings), keep your database, or cancel and return to the project "
                           "property dialog.\n\nRebuilding the database after it has been cleared could take a "
                           "long time. Also, the database cannot be rebuilt unless the log files are still "
                           "accessible."),
            this);
        return dialog.DoModal();
    };
}

// Pages taken out of the sheet are children of the sheet: Qt deletes them.
CProjectPropertySheet::~CProjectPropertySheet() = default;

// A negative result means the page is not in the sheet at present; the callers here use that as
// their test before removing or inserting.
int CProjectPropertySheet::mfn_i_IndexOf(const CSIPropertyPage* page) const { return fn_i_IndexOfPage(this, page); }

// The pointers hold whether or not a page is in the sheet now, so loading and saving also reach
// pages that have been taken out.
SSourcePages CProjectPropertySheet::mfn_x_SourcePages() const {
    return {m_pFTP, m_pHTTP, m_pDownload, m_pODBC, m_pLogFiles};
}

bool CProjectPropertySheet::mfn_b_IsMultiServers() const { return m_pMode->m_iServerMode == 1; }

int CProjectPropertySheet::mfn_i_GetLogSource() const { return m_pFormat->m_iLogSource; }

// Call this before mfn_v_SetEditMode, which picks the tabs by the server mode and log source set
// here.
void CProjectPropertySheet::mfn_v_LoadFromProjectData(const CProjectData& project) {
    m_pGeneral->m_sProjectName = project.m_xSiteInfo.m_sName;
    m_pGeneral->m_vURLs = project.m_xSiteInfo.m_vsURL;
    m_pGeneral->m_vHomePages = project.m_xSiteInfo.m_vsHomePage;
    // The texts must follow the lists: a saving exchange rebuilds the lists from the texts, so
    // stale texts would replace the loaded URLs and home pages.
    m_pGeneral->mfn_v_URLsToText();
    m_pGeneral->mfn_v_HomePagesToText();

    const CLogFormatCfg& format = project.m_xLogFileCfg.m_xFormat;
    m_i64LoadedShift = format.m_i64TimeShift;
    // The sign and clock as shown are remembered so that saving can tell whether the user changed
    // them.
    fn_v_ShiftToClock(m_i64LoadedShift, m_iLoadedSign, m_xLoadedClock);
    m_pGeneral->m_iSign = m_iLoadedSign;
    m_pGeneral->m_xClock = m_xLoadedClock;

    m_pFormat->m_iDateFormat = format.m_iDateFormat;
    m_pFormat->m_iFileFormat = format.m_iFileFormat;
    m_pFormat->m_sCustomFormat = format.m_sCustomLogFormat;
    const CCookieOption& cookie = project.m_xCookieOption;
    m_pFormat->m_bTrackByCookie = cookie.m_iVisitorIDMode != 0;
    // Mode 1 is the only one that clears the by-name choice. With tracking off (mode 0) the choice
    // is preset to by name, ready for when the user turns tracking on.
    m_pFormat->m_iCookieByName = cookie.m_iVisitorIDMode != 1 ? 1 : 0;
    m_pFormat->m_sCookieName = cookie.m_sIdentText;

    const kvector<CServerLogCfgData>& servers = project.m_xLogFileCfg.m_vServers;
    // With several servers the first one fills the single-server pages, so switching the mode to
    // single starts from its settings. An empty list leaves those pages as they are.
    if (!servers.empty()) {
        const CServerLogCfgData& first = servers.front();
        m_pFormat->m_iLogSource = first.m_iType;
        mfn_x_SourcePages().mfn_v_Load(first);
    }
    // Exactly one server means single mode; an empty list counts as multi servers too.
    m_pMode->m_iServerMode = servers.size() != 1 ? 1 : 0;
    // A single server keeps its own name; servers built from the first of
    // several are named anew.
    m_sServerName = servers.size() == 1 && !servers.front().m_sName.empty() ? servers.front().m_sName
                                                                             : kSingleServerName;
    m_pServers->m_vServers = servers;
    m_pAdvertising->m_vAdvertising = project.m_vAdvertising;
}

void CProjectPropertySheet::mfn_v_SaveToProjectData(CProjectData& project) {
    project.m_xSiteInfo.m_sName = m_pGeneral->m_sProjectName;
    project.m_xSiteInfo.m_vsHomePage = m_pGeneral->m_vHomePages;
    project.m_xSiteInfo.m_vsURL = m_pGeneral->m_vURLs;

    CLogFormatCfg& format = project.m_xLogFileCfg.m_xFormat;
    // Both sign and clock must match what was shown. A loaded shift of 90000 seconds, shown as
    // 01:00:00, is written back as 90000 if left alone, but changing only the sign makes it -3600.
    const bool clockUntouched = m_pGeneral->m_iSign == m_iLoadedSign && m_pGeneral->m_xClock == m_xLoadedClock;
    format.m_i64TimeShift =
        clockUntouched ? m_i64LoadedShift : fn_i64_ClockToShift(m_pGeneral->m_iSign, m_pGeneral->m_xClock);
    format.m_iDateFormat = m_pFormat->m_iDateFormat;
    format.m_iFileFormat = m_pFormat->m_iFileFormat;
    format.m_sCustomLogFormat = m_pFormat->m_sCustomFormat;

    CCookieOption& cookie = project.m_xCookieOption;
    if (m_pFormat->m_bTrackByCookie) {
        cookie.m_iVisitorIDMode = m_pFormat->m_iCookieByName ? 2 : 1;
        cookie.m_sIdentText = m_pFormat->m_sCookieName;
    } else {
        // Only the mode is reset here; the project's cookie text stays as it was, which
        // mfn_b_Confirm allows for when it compares.
        cookie.m_iVisitorIDMode = 0;
    }

    kvector<CServerLogCfgData>& servers = project.m_xLogFileCfg.m_vServers;
    // The Servers list replaces the project's list whole. In single mode the list shrinks to one
    // entry built from the source pages, so other servers loaded earlier are not kept.
    if (mfn_b_IsMultiServers()) {
        servers = m_pServers->m_vServers;
    } else {
        CServerLogCfgData server;
        server.m_sName = m_sServerName;
        server.m_iType = m_pFormat->m_iLogSource;
        mfn_x_SourcePages().mfn_v_Save(server);
        servers.clear();
        servers.push_back(std::move(server));
    }
    project.m_vAdvertising = m_pAdvertising->m_vAdvertising;
}

void CProjectPropertySheet::mfn_v_SetEditMode() {
    // This must precede the mfn_v_ArrangePages call below, which returns at once while the value
    // is 1.
    m_iWizard = 0;
    if (auto* tabs = findChild<QTabWidget*>()) tabs->setUsesScrollButtons(true);
    auto removeIfPresent = [this](CSIPropertyPage* page) {
        if (mfn_i_IndexOf(page) >= 0) RemovePage(page);
    };
    if (mfn_b_IsMultiServers()) {
        for (CSIPropertyPage* page : std::initializer_list<CSIPropertyPage*>{m_pDownload, m_pFTP, m_pHTTP, m_pODBC,
                                                                           m_pLogFiles})
            removeIfPresent(page);
    } else {
        removeIfPresent(m_pServers);
    }
    mfn_v_ArrangePages();
}

void CProjectPropertySheet::mfn_v_ArrangePages() {
    // The wizard keeps all its pages in place; its page handlers choose the route by log source
    // instead.
    if (m_iWizard == 1) return;
    // The source pages wanted after Format, in order.
    std::vector<CSIPropertyPage*> wanted;
    if (mfn_b_IsMultiServers()) {
        wanted = {m_pServers};
    } else {
        switch (m_pFormat->m_iLogSource) {
            case 0: wanted = {m_pLogFiles}; break;
            case 2: wanted = {m_pHTTP, m_pDownload, m_pLogFiles}; break;
            case 3: wanted = {m_pODBC}; break;
            // Any source other than 0, 2 and 3 gets the FTP pages.
            default: wanted = {m_pFTP, m_pDownload, m_pLogFiles}; break;
        }
    }
    for (CSIPropertyPage* page : std::initializer_list<CSIPropertyPage*>{m_pServers, m_pFTP, m_pHTTP, m_pDownload,
                                                                       m_pODBC, m_pLogFiles})
        if (std::find(wanted.begin(), wanted.end(), page) == wanted.end() && mfn_i_IndexOf(page) >= 0)
            RemovePage(page);
    // Taken after the removals, so the position counts only pages that stay. Going from source 0
    // to 2, File Names stays, HTTP goes in right after Format and Download after that, which
    // pushes File Names to third place.
    int index = mfn_i_IndexOf(m_pFormat) + 1;
    for (CSIPropertyPage* page : wanted) {
        if (mfn_i_IndexOf(page) < 0) mfn_v_InsertPage(index, page);
        ++index;
    }
}

// Format is exchanged first because the source check below depends on its log source. A Format
// page that was never opened is skipped, and its members stand as loaded.
bool CProjectPropertySheet::mfn_b_Confirm(int /*command*/) {
    // What the user sees: the Servers list of a multi-server project, else
    // the pages of its one source; pages of another mode or source are
    // not read.
    if (m_pFormat->mfn_b_IsInitialized() && !m_pFormat->UpdateData(true)) return false;
    if (mfn_b_IsMultiServers() ? !m_pServers->mfn_b_CheckServers(this)
                               : !mfn_x_SourcePages().mfn_b_Check(this, m_pFormat->m_iLogSource))
        return false;
    if (!m_pEditedProject) return true;

    // A scratch project takes the pages' values for the comparison, so the edited project itself
    // is not written here.
    CProjectData edited;
    // Saving with cookie tracking off leaves this text alone. Without the copy the scratch project
    // would hold its default text and could differ from the edited one in a field the user did not
    // touch.
    edited.m_xCookieOption.m_sIdentText = m_pEditedProject->m_xCookieOption.m_sIdentText;
    mfn_v_SaveToProjectData(edited);
    bool appending = false;
    // One profile with an existing database in mode 0 is enough to make the question necessary.
    for (const auto& profile : m_pEditedProject->m_vpProfile)
        if (profile->mfn_b_IsDatabaseExist() && profile->m_xDatabase.m_iMode == 0) {
            appending = true;
            break;
        }
    if (!appending || !m_pEditedProject->mfn_b_IsChanged(edited)) return true;
    switch (m_fnAskClearDatabase()) {
        case IDOK:
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Clearing covers every profile of the project, not only the one that raised the
            // question. A failed removal is logged if the folder is still there, and the sheet
            // closes all the same.
            for (const auto& profile : m_pEditedProject->m_vpProfile)
                if (!fn_b_RemoveStatisticsFolder(profile->m_sDataFolder) && fn_b_IsDir(profile->m_sDataFolder))
                    KLOG_ERROR(fn_s_Format("cannot remove the database %s", profile->m_sDataFolder.c_str()));
            QApplication::restoreOverrideCursor();
            return true;
        case CProfileChangedAskClearDBDlg::IDC_KEEP: return true;
        // Any other answer, cancel included, returns to the open sheet.
        default: return false;
    }
}

void CProjectPropertySheet::done(int result) {
    // Returning without calling the base class keeps the dialog open.
    if ((result == IDOK || result == ID_WIZFINISH) && !mfn_b_Confirm(result)) return;
    // Leaving by any other result undoes the folders the Download page created; after OK or Finish
    // they stay.
    if (result != IDOK && result != ID_WIZFINISH) m_pDownload->mfn_v_RemoveCreatedFolders();
    CKurmoPropertySheet::done(result);
}
