// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProfilePropertySheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>

#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/ProfileContentPage.h"
#include "dialogs/ProfileDatabasePage.h"
#include "dialogs/ProfileDestinationPages.h"
#include "dialogs/ProfileFilterPage.h"
#include "dialogs/ProfileGeneralPages.h"
#include "dialogs/ProfileTrackedFilesPage.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/LanguageManager.h"

// Copies one profile's values into the pages of a sheet and back, and decides whether the sheet
// may close. Loading fills the page members, and saving clears the target and rebuilds it from
// those same members. Closing with OK or Finish passes through done(), which runs the destination
// checks, then the database check, then possibly the question about clearing the database. That
// question depends on the stored profile having been set beforehand. Folders made for the database
// are remembered in m_vMadeFolders so that superseded ones can be removed. Failed checks report
// through a helper whose result is false, so a check can return it directly.
bool fn_b_FailOn(QWidget* control, const std::string& text) {
    CLogGUIApp::DoMessageBox(text);
    if (control) control->setFocus();
    return false;
}

// ---- The clear-database question

CProfileChangedAskClearDBDlg::CProfileChangedAskClearDBDlg(const QString& text, QWidget* parent)
    : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Do you want to clear the current database? "));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setMinimumWidth(420);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* clear = buttons->addButton(QStringLiteral("Clear Database"), QDialogButtonBox::AcceptRole);
    QPushButton* keep = buttons->addButton(QStringLiteral("Keep Database"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    clear->setDefault(true);
    // Clear and Keep close the dialog with different codes, so each needs its own connection. The
    // box's accepted signal would not do: an ActionRole button such as Keep raises neither
    // accepted nor rejected.
    connect(clear, &QPushButton::clicked, this, [this] { done(CKurmoPropertySheet::IDOK); });
    connect(keep, &QPushButton::clicked, this, [this] { done(IDC_KEEP); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Cancel and Esc both end exec() with Rejected, which is mapped to the sheet's IDCANCEL. The codes
// of the other two buttons pass through unchanged.
int CProfileChangedAskClearDBDlg::DoModal() {
    const int result = exec();
    return result == QDialog::Rejected ? CKurmoPropertySheet::IDCANCEL : result;
}

// ---- Sheet

CProfilePropertySheet::CProfilePropertySheet(bool wizard, QWidget* parent)
    : CKurmoPropertySheet(QStringLiteral("Wizard"), wizard, parent),
      m_pGeneral(new CProfileGeneralPage(this)),
      m_pDestination(new CProfileDestinationPage(this)),
      m_pLocalFolder(new CProfileLocalFolderPage(this)),
      m_pFTP(new CProfileFTPPage(this)),
      m_pEmail(new CProfileEmailPage(this)),
      m_pTimeRange(new CProfileTimeRangePage),
      m_pTrackedFiles(new CProfileTrackedFilesPage),
      m_pHitFilter(new CProfileFilterPage(CProfileFilterPage::IDD_HIT_FILTER)),
      m_pVisitFilter(new CProfileFilterPage(CProfileFilterPage::IDD_VISIT_FILTER)),
      m_pContent(new CProfileContentPage),
      m_pDatabase(new CProfileDatabasePage(this)) {
    // Both filter pages are of one class and differ by dialog id and this flag, which is set
    // before the page joins the sheet.
    m_pVisitFilter->m_bVisitor = true;
    // All eleven pages go in first, the three optional destination pages included.
    // mfn_v_RefreshDestinationPages takes out those whose destination is not ticked.
    for (CSIPropertyPage* page : std::initializer_list<CSIPropertyPage*>{
             m_pGeneral, m_pDestination, m_pLocalFolder, m_pFTP, m_pEmail, m_pTimeRange, m_pTrackedFiles,
             m_pHitFilter, m_pVisitFilter, m_pContent, m_pDatabase})
        AddPage(page);
    mfn_v_SetFinishOnLastPageOnly(true);
    setSizeGripEnabled(true);
    resize(620, 480);
    // The question is held as a replaceable function, and a new dialog is built at each call. Its
    // text speaks of "Append" mode, so it must be called just for such a profile;
    // mfn_b_AskClearDatabase sees to that.
    m_fnAskClearDatabase = [this] {
        CProfileChangedAskClearDBDlg dialog(
            QStringLiteral("You have made changes to a profile which database mode is \"Append\". This can cause "
                           "reports to be misleading if the reports include data from before the profile was "
                           "edited.\n\nYou can clear your database (all data in the database will be destroyed, so "
                           "it can be rebuilt with the new profile settings), keep your database, or cancel and "
                           "return to the profile property dialog.\n\nRebuilding the database after it has been "
                           "cleared could take a long time. Also, the database cannot be rebuilt unless the log "
                           "files are still accessible."),
            this);
        return dialog.DoModal();
    };
}

// Pages taken out of the sheet are children of the sheet: Qt deletes them.
CProfilePropertySheet::~CProfilePropertySheet() = default;

// Compares pointers, not titles. -1 means the page is not in the sheet at the moment, which is how
// a page that was taken out is recognised.
int CProfilePropertySheet::mfn_i_IndexOf(const CSIPropertyPage* page) const {
    for (int i = 0; i < mfn_i_GetPageCount(); ++i)
        if (mfn_p_GetPage(i) == page) return i;
    return -1;
}

// The pointers are kept without ownership, here and in the pages. Project and profile must
// therefore stay alive for as long as the sheet can use them.
void CProfilePropertySheet::mfn_v_SetStoredProfile(CProjectData* project, CProfileData* profile) {
    m_iNewProfile = 0;
    m_pProject = project;
    m_pProfile = profile;
    for (CProfileFilterPage* page : {m_pHitFilter, m_pVisitFilter}) {
        page->m_pProject = project;
        page->m_pProfile = profile;
    }
    m_pDatabase->m_pProject = project;
    m_pDatabase->m_pProfile = profile;
}

// There is no UpdateData(false) here: the controls take over the new member values at their page's
// next exchange.
void CProfilePropertySheet::mfn_v_LoadFromProfileData(const CProfileData& profile) {
    CProfileGeneralPage& general = *m_pGeneral;
    general.m_sName = profile.m_sName;
    general.m_bDNSReverseLookup = profile.m_bDNSReverseLookup;
    general.m_bGetPageTitle = profile.m_bGetPageTitle;
    // The four period switches are edited on the general page, but the profile keeps them in its
    // destination options.
    general.m_bDaily = profile.m_xDestination.m_bDaily;
    general.m_bWeekly = profile.m_xDestination.m_bWeekly;
    general.m_bMonthly = profile.m_xDestination.m_bMonthly;
    general.m_bYearly = profile.m_xDestination.m_bYearly;
    general.m_bUniqueVisitorStat = profile.m_bUniqueVisitorStat;

    const CTimeRange& range = profile.m_xTimeRange;
    // The profile holds one mode number where the page has two members, a choice and a list index.
    // For a specified range the index is set to 0, so the list still has a valid entry to show.
    if (range.m_iMode == TIMERANGE_SPECIFIED) {
        m_pTimeRange->m_iSpecified = 1;
        m_pTimeRange->m_iRange = 0;
        m_pTimeRange->mfn_v_SetFrom(range.m_i64MinTime);
        m_pTimeRange->mfn_v_SetTo(range.m_i64MaxTime);
    } else {
        m_pTimeRange->m_iSpecified = 0;
        // Keeps the index inside the list of 38 ranges: a stored mode of 50 becomes 37, and -1
        // becomes 0.
        m_pTimeRange->m_iRange = std::clamp(range.m_iMode, 0, CProfileTimeRangePage::kRangeCount - 1);
    }

    m_pTrackedFiles->m_vEntries.clear();
    for (const CTrackedFileItem& item : profile.m_vTrackFiles) {
        // Joins the two patterns into one line of text: "/cgi-bin/order.cgi" and "item=*" become
        // "/cgi-bin/order.cgi?item=*". An empty parameter adds no "?", so that saving finds
        // nothing to split.
        std::string entry = item.m_xFileName.mfn_s_GetSearchText();
        if (!item.m_xParam.mfn_s_GetSearchText().empty()) entry += "?" + item.m_xParam.mfn_s_GetSearchText();
        m_pTrackedFiles->m_vEntries.push_back(entry);
    }

    // Plain pointers are passed, so the profile remains the owner of its trees; a null tree is
    // passed on as null.
    m_pHitFilter->mfn_v_SetFilterTree(profile.m_pHitsFilter.get());
    m_pVisitFilter->mfn_v_SetFilterTree(profile.m_pVisitorFilter.get());
    m_pContent->m_xReport = profile.m_xReport;

    const CReportDestinationOption& destination = profile.m_xDestination;
    CProfileDestinationPage& page = *m_pDestination;
    page.m_bLocal = destination.m_bIsLocal;
    page.m_bFTP = destination.m_bIsFTP;
    page.m_bEmail = destination.m_bIsEmail;
    page.m_sDefaultPage = profile.m_sDefaultPage;
    page.m_sExtension = profile.m_sExtension;
    page.m_sLanguage = profile.mfn_s_GetLanguage();
    page.m_sTemplate = profile.mfn_s_GetTemplate();
    page.m_iPageBreak = profile.m_iPageBreakMode;
    page.m_iChartType = profile.m_iChartType;
    m_pLocalFolder->m_sLocation = destination.m_sExportFolder;
    const CFTPReportOption& ftp = destination.m_xFTPOption;
    m_pFTP->m_sServer = ftp.m_xServer.m_sServer;
    m_pFTP->m_iPort = ftp.m_xServer.m_iPort;
    m_pFTP->m_sUser = ftp.m_xServer.m_sUser;
    m_pFTP->m_sPassword = ftp.m_xServer.m_sPassword;
    m_pFTP->m_bPassive = ftp.m_xServer.m_bPassive;
    m_pFTP->m_sPath = ftp.m_sPath;
    const CEmailReportOption& email = destination.m_xEmailOption;
    m_pEmail->m_sTo = email.m_sTo;
    m_pEmail->m_sSubject = email.m_sSubject;
    m_pEmail->m_sMessage = email.m_sMessage;
    m_pEmail->m_bAttach = email.m_bAttachReport;

    m_pDatabase->m_iMode = profile.m_xDatabase.m_iMode;
    m_pDatabase->m_sFolder = profile.m_sDataFolder;

    CLanguageManager* languages = fn_p_GetLanguageManager();
    // Loading reaches beyond the sheet here: the language manager's current language is switched
    // when the profile uses a different one.
    if (profile.mfn_s_GetLanguage() != languages->mfn_s_GetCurLangName())
        languages->mfn_b_SetCurLangByName(profile.mfn_s_GetLanguage().c_str());
}

// Reads page members, not controls, so changes on an open page must have been exchanged before
// this call. mfn_b_AskClearDatabase also runs it on a temporary profile, so it must have no effect
// on anything but its argument.
void CProfilePropertySheet::mfn_v_SaveToProfileData(CProfileData& profile) {
    profile.mfn_v_Clear();
    const CProfileGeneralPage& general = *m_pGeneral;
    profile.m_sName = general.m_sName;
    profile.m_bDNSReverseLookup = general.m_bDNSReverseLookup;
    profile.m_bGetPageTitle = general.m_bGetPageTitle;
    CReportDestinationOption& destination = profile.m_xDestination;
    destination.m_bDaily = general.m_bDaily;
    destination.m_bWeekly = general.m_bWeekly;
    destination.m_bMonthly = general.m_bMonthly;
    destination.m_bYearly = general.m_bYearly;
    profile.m_bUniqueVisitorStat = general.m_bUniqueVisitorStat;

    CTimeRange& range = profile.m_xTimeRange;
    if (m_pTimeRange->m_iSpecified == 1) {
        range.m_iMode = TIMERANGE_SPECIFIED;
        range.m_i64MinTime = m_pTimeRange->mfn_i64_GetFrom();
        range.m_i64MaxTime = m_pTimeRange->mfn_i64_GetTo();
    } else {
        range.m_iMode = m_pTimeRange->m_iRange;
        // A predefined range carries no times of its own, so both bounds are written as 0 instead
        // of what the page last held.
        range.m_i64MinTime = range.m_i64MaxTime = 0;
    }

    for (const std::string& entry : m_pTrackedFiles->m_vEntries) {
        // Splits at the first "?"; a later one stays in the parameter. "/cgi-bin/order.cgi?item=*"
        // gives "/cgi-bin/order.cgi" and "item=*". Without a "?" mark is npos, so substr takes the
        // whole entry as the file name and the parameter is empty.
        const size_t mark = entry.find('?');
        CTrackedFileItem item(entry.substr(0, mark), mark == std::string::npos ? "" : entry.substr(mark + 1));
        item.m_xFileName.mfn_v_CheckWildcard();
        item.m_xParam.mfn_v_CheckWildcard();
        profile.m_vTrackFiles.push_back(item);
    }

    profile.m_pHitsFilter = m_pHitFilter->mfn_p_GetFilterTree();
    profile.m_pVisitorFilter = m_pVisitFilter->mfn_p_GetFilterTree();
    profile.m_xReport = m_pContent->m_xReport;
    // The flags are refreshed on the profile's copy after the assignment; done earlier, the
    // assignment would overwrite them. The content page's own report is not changed.
    profile.m_xReport.mfn_v_RefreshNeedExportFlags();

    const CProfileDestinationPage& page = *m_pDestination;
    destination.m_bIsLocal = page.m_bLocal;
    destination.m_bIsFTP = page.m_bFTP;
    destination.m_bIsEmail = page.m_bEmail;
    profile.m_sDefaultPage = page.m_sDefaultPage;
    profile.m_sExtension = page.m_sExtension;
    profile.mfn_b_SetLanguage(page.m_sLanguage);
    profile.mfn_b_SetTemplate(page.m_sTemplate);
    profile.m_iPageBreakMode = page.m_iPageBreak;
    profile.m_iChartType = page.m_iChartType;
    destination.m_sExportFolder = m_pLocalFolder->m_sLocation;
    CFTPReportOption& ftp = destination.m_xFTPOption;
    ftp.m_xServer.m_sServer = m_pFTP->m_sServer;
    ftp.m_xServer.m_iPort = m_pFTP->m_iPort;
    ftp.m_xServer.m_sUser = m_pFTP->m_sUser;
    ftp.m_xServer.m_sPassword = m_pFTP->m_sPassword;
    ftp.m_xServer.m_bPassive = m_pFTP->m_bPassive;
    // Loading does not copy this flag to the FTP page, so a save writes false whatever the stored
    // profile held.
    ftp.m_xServer.m_bDelete = false;
    ftp.m_sPath = m_pFTP->m_sPath;
    CEmailReportOption& email = destination.m_xEmailOption;
    email.m_sTo = m_pEmail->m_sTo;
    email.m_sSubject = m_pEmail->m_sSubject;
    email.m_sMessage = m_pEmail->m_sMessage;
    email.m_bAttachReport = m_pEmail->m_bAttach;

    profile.m_xDatabase.m_iMode = m_pDatabase->m_iMode;
    profile.m_sDataFolder = m_pDatabase->m_sFolder;
    profile.m_sGenReport.clear();
}

void CProfilePropertySheet::mfn_v_RefreshDestinationPages() {
    const CProfileDestinationPage& flags = *m_pDestination;
    const int base = mfn_i_IndexOf(m_pDestination) + 1;
    // Page, wanted; in their order after the destination page.
    const std::pair<CSIPropertyPage*, bool> pages[] = {
        {m_pLocalFolder, flags.m_bLocal}, {m_pFTP, flags.m_bFTP}, {m_pEmail, flags.m_bEmail}};
    // position moves on for wanted pages only. With the destination page at index 1, local folder
    // unticked and the other two ticked, FTP belongs at 2 and e-mail at 3.
    int position = base;
    for (const auto& [page, wanted] : pages) {
        const bool present = mfn_i_IndexOf(page) >= 0;
        if (wanted && !present) mfn_v_InsertPage(position, page);
        // The page leaves the sheet but is not deleted, so its values are still there if the
        // destination is ticked again. Pages already in the right state are not touched, which
        // makes repeated calls harmless.
        if (!wanted && present) RemovePage(page);
        if (wanted) ++position;
    }
}

void CProfilePropertySheet::mfn_v_RefreshDataFolder() {
    // Without a project folder there is nowhere to put a new one; the database page keeps the
    // folder it has.
    if (m_sProjectDataFolder.empty()) {
        KLOG_ERROR("the project has no data folder");
        return;
    }
    std::string base = m_sProjectDataFolder;
    if (base.back() != '/') base += '/';
    // The folder already made for this name stays the profile's.
    const std::string& current = m_pDatabase->m_sFolder;
    // Both tests are needed. With the project folder "/data" and the name "Shop", the path must be
    // "/data/Shop" and this sheet must have made it. A matching path that it did not make goes on
    // to get a unique folder.
    if (current == base + fn_s_GetValidFileName(m_pGeneral->m_sName, "") &&
        std::find(m_vMadeFolders.begin(), m_vMadeFolders.end(), current) != m_vMadeFolders.end())
        return;
    const std::string folder = fn_s_MakeUniquePath(m_sProjectDataFolder, m_pGeneral->m_sName);
    // An empty path is not recorded, because the entries of this list are later handed to rmdir.
    if (!folder.empty()) m_vMadeFolders.push_back(folder);
    // current refers to this very member, so from here on it no longer names the old folder.
    m_pDatabase->m_sFolder = folder;
    // A page that was never initialized is left alone; it takes the folder from its member when it
    // is first filled.
    if (m_pDatabase->mfn_b_IsInitialized()) m_pDatabase->UpdateData(false);
    mfn_v_RemoveUnusedFolders(folder);
}

// keep must not refer to an element of m_vMadeFolders, since erase_if moves elements while the
// comparison still reads it.
void CProfilePropertySheet::mfn_v_RemoveUnusedFolders(const std::string& keep) {
    for (const std::string& folder : m_vMadeFolders)
        if (folder != keep) ::rmdir(folder.c_str());  // only an empty folder goes
    // Folders that rmdir could not remove are forgotten as well, so one with content is not tried
    // again.
    std::erase_if(m_vMadeFolders, [&keep](const std::string& folder) { return folder != keep; });
}

bool CProfilePropertySheet::mfn_b_CheckDestinationPages() {
    // A page that was never shown still has its loaded values in its members, and its controls are
    // not read back. The exchange must come before the refresh below, which reads the ticks it
    // stores.
    if (m_pDestination->mfn_b_IsInitialized() && !m_pDestination->UpdateData(true)) return false;
    mfn_v_RefreshDestinationPages();
    // Only ticked destinations are checked, in tab order, and the first failure stops the rest.
    if (m_pDestination->m_bLocal && !m_pLocalFolder->mfn_b_CheckData()) return false;
    if (m_pDestination->m_bFTP && !m_pFTP->mfn_b_CheckData()) return false;
    if (m_pDestination->m_bEmail && !m_pEmail->mfn_b_CheckData()) return false;
    return true;
}

bool CProfilePropertySheet::mfn_b_AskClearDatabase() {
    if (!m_pDatabase->mfn_b_CheckData()) return false;
    // A new profile has no stored settings to compare with, so there is nothing to ask.
    if (!m_pProfile) return true;
    // The edits go into a temporary profile, so the stored one is unchanged if the user cancels.
    CProfileData edited;
    mfn_v_SaveToProfileData(edited);
    // The question appears only if the edited mode is 0, the analysis settings differ from the
    // stored ones and a database exists for the edited profile. If one of these fails, the sheet
    // may close without asking.
    if (edited.m_xDatabase.m_iMode != 0 || !m_pProfile->mfn_b_IsAnalyzeOptionChanged(edited) ||
        !edited.mfn_b_IsDatabaseExist())
        return true;
    switch (m_fnAskClearDatabase()) {
        case IDOK:
            // The database the profile will use is the one asked about.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // A folder that is already gone is not an error. One that could not be removed is
            // logged, and the sheet still closes.
            if (!fn_b_RemoveStatisticsFolder(edited.m_sDataFolder) && fn_b_IsDir(edited.m_sDataFolder))
                KLOG_ERROR(fn_s_Format("cannot remove the database %s", edited.m_sDataFolder.c_str()));
            QApplication::restoreOverrideCursor();
            return true;
        case CProfileChangedAskClearDBDlg::IDC_KEEP: return true;
        // IDCANCEL ends up here; false keeps the sheet open with the edits in place.
        default: return false;
    }
}

void CProfilePropertySheet::mfn_v_OnLanguageChanged() { m_pContent->m_bRefill = true; }

void CProfilePropertySheet::done(int result) {
    // The order matters: the database step can delete data, so it runs after the destination
    // checks have passed. Returning without calling the base class keeps the sheet open. Cancel
    // skips both steps.
    if ((result == IDOK || result == ID_WIZFINISH) && (!mfn_b_CheckDestinationPages() || !mfn_b_AskClearDatabase()))
        return;
    CKurmoPropertySheet::done(result);
}
