// Copyright (c) Kurmo Rivex developers.
//
// CProfilePropertySheet: edits one profile - as a wizard for a new profile,
// as a tabbed sheet for a stored one. The pages hold copies: the sheet
// loads them from the profile before it is shown and writes them back only
// when the caller accepts the result; Cancel leaves the profile untouched.
// Pages in tab order: general, destination, [local folder, FTP, e-mail -
// only while their destination is ticked], time range, tracked files, hit
// filter, visit filter, content, database. Before it closes with OK or
// Finish it checks the destination pages that were never shown and the
// database page and, when a stored Append-mode profile's analysis settings
// changed, offers to clear the database the profile will use.
//
// CProfileChangedAskClearDBDlg: that question ("Clear Database", "Keep
// Database", "Cancel").
//
// Thread-safety: GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/KurmoPropertySheet.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

class CProfileContentPage;
class CProfileData;
class CProfileDatabasePage;
class CProfileDestinationPage;
class CProfileEmailPage;
class CProfileFTPPage;
class CProfileFilterPage;
class CProfileGeneralPage;
class CProfileLocalFolderPage;
class CProfileTimeRangePage;
class CProfileTrackedFilesPage;
class CProjectData;

// A page's failed check: shows text, focuses control (when given), false.
bool fn_b_FailOn(QWidget* control, const std::string& text);

class CProfileChangedAskClearDBDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    static constexpr int IDC_KEEP = 600;
    // text: the explanation shown above the buttons.
    explicit CProfileChangedAskClearDBDlg(const QString& text, QWidget* parent = nullptr);
    // IDOK (clear), IDC_KEEP or IDCANCEL.
    int DoModal();
};

class CProfilePropertySheet : public CKurmoPropertySheet {
    Q_OBJECT
public:
    CProfilePropertySheet(bool wizard, QWidget* parent = nullptr);
    ~CProfilePropertySheet() override;

    void mfn_v_LoadFromProfileData(const CProfileData& profile);
    // Resets profile to its defaults (id and data folder stay), then
    // writes every page back.
    void mfn_v_SaveToProfileData(CProfileData& profile);
    // The stored profile and its project, for the filter and database
    // pages; also clears the new-profile flag.
    void mfn_v_SetStoredProfile(CProjectData* project, CProfileData* profile);

    // Shows exactly the destination pages whose check boxes are ticked, in
    // the order local folder, FTP, e-mail right after the destination page.
    void mfn_v_RefreshDestinationPages();
    // The database folder follows the name on the general page: a new
    // folder under the project data folder (error line when that is
    // empty).
    void mfn_v_RefreshDataFolder();
    // Removes the folders this sheet made that stay unused and empty.
    void mfn_v_RemoveUnusedFolders(const std::string& keep);
    // The checks before the sheet closes with OK or Finish.
    bool mfn_b_CheckDestinationPages();
    bool mfn_b_AskClearDatabase();
    // The report language changed on the destination page.
    void mfn_v_OnLanguageChanged();

    int mfn_i_IndexOf(const CSIPropertyPage* page) const;

    CProfileGeneralPage* m_pGeneral;
    CProfileDestinationPage* m_pDestination;
    CProfileLocalFolderPage* m_pLocalFolder;
    CProfileFTPPage* m_pFTP;
    CProfileEmailPage* m_pEmail;
    CProfileTimeRangePage* m_pTimeRange;
    CProfileTrackedFilesPage* m_pTrackedFiles;
    CProfileFilterPage* m_pHitFilter;
    CProfileFilterPage* m_pVisitFilter;
    CProfileContentPage* m_pContent;
    CProfileDatabasePage* m_pDatabase;

    int m_iNewProfile = 1;
    std::string m_sProjectDataFolder;
    CProjectData* m_pProject = nullptr;
    CProfileData* m_pProfile = nullptr;  // stored profile; null for a new one
    // Folders made for the new profile (the caller's first one included).
    std::vector<std::string> m_vMadeFolders;
    // The clear-database question: IDOK clear, 600 keep, IDCANCEL (tests
    // script it).
    std::function<int()> m_fnAskClearDatabase;

public slots:
    void done(int result) override;
};
