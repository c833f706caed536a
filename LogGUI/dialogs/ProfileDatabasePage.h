// Copyright (c) Kurmo Rivex developers.
//
// CProfileDatabasePage: the mode of the profile's statistics database
// (Append or Overwrite) and, in Append mode, its folder and two clearing
// commands that act on the stored database at once, whatever the sheet's
// outcome: "Clear Database" (this profile's whole database) and "Clear
// Database Before" (the days up to a date). Both need a stored profile;
// for a new one they are not offered.
//
// Thread-safety: GUI thread only; the clearing runs while no analysis runs
// (the sheet is modal).
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/KurmoPropertySheet.h"

class CProfileData;
class CProfilePropertySheet;
class CProjectData;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

class CProfileDatabasePage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_CANNOT_CREATE = 136, IDS_CONFIRM_CLEAR_BEFORE = 5076, IDS_NO_FOLDER = 57347 };

    explicit CProfileDatabasePage(CProfilePropertySheet* sheet);
    bool OnInitDialog() override;
    // In Append mode the folder is trimmed, must not be empty (57347) and
    // is created when missing (136 when it cannot be).
    bool DoDataExchange(bool saveToMembers) override;
    // The sheet's check before it closes.
    bool mfn_b_CheckData();
    void mfn_v_EnableControls();

    void OnBrowse();
    // Asks, then removes this profile's stored database.
    void OnBnClickedCleardb();
    // Asks, then clears the stored database's days up to the chosen date.
    void OnBnClickedCleardbbefore();

    int m_iMode = 0;  // 0 Append, 1 Overwrite
    CProfileData* m_pProfile = nullptr;  // stored profile; null for a new one
    CProjectData* m_pProject = nullptr;
    std::string m_sFolder;
    int64_t m_i64Date = 0;  // engine time of the date picker

    QComboBox* m_pMode = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QPushButton* m_pClear = nullptr;
    QDateEdit* m_pDate = nullptr;
    QPushButton* m_pClearBefore = nullptr;

private:
    // Folder check of the Append mode; false after its message.
    bool mfn_b_CheckFolder(const std::string& folder, bool focus);
    CProfilePropertySheet* m_pSheet;
};
