// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProfileDatabasePage.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "dialogs/KurmoFileDialog.h"
#include "dialogs/ProfileGeneralPages.h"
#include "dialogs/ProfilePropertySheet.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/NumberFormat.h"
#include "statdb/StatDataManager.h"

// Edits the mode, folder and clearing date of a profile's statistics database, and runs the two
// clearing commands at once. DoDataExchange moves values between the widgets and the members,
// while mfn_b_CheckData repeats the folder test on the members, so it also works for a page whose
// widgets were not initialized. mfn_v_EnableControls derives the enabled state from m_iMode and
// the two stored pointers, so it has to run after any of them changes. The clearing handlers act
// on m_pProfile and m_pProject, not on the values being edited here.
CProfileDatabasePage::CProfileDatabasePage(CProfilePropertySheet* sheet)
    : CSIPropertyPage(QStringLiteral("Database")), m_pSheet(sheet) {
    m_sHelpTopic = "np_db.htm";
    m_i64Date = CKTime::GetCurrentTime().GetTime();
    auto* layout = new QGridLayout(this);
    m_pMode = new QComboBox(this);
    m_pMode->addItems({QStringLiteral("Append"), QStringLiteral("Overwrite")});
    m_pFolder = new QLineEdit(this);
    m_pBrowse = new QPushButton(QStringLiteral("Browse"), this);
    m_pClear = new QPushButton(QStringLiteral("Clear Database"), this);
    m_pDate = new QDateEdit(this);
    m_pDate->setCalendarPopup(true);
    // The picker follows the system's short date format, passed through the format helper first.
    fn_v_SetPickerFormat(m_pDate, fn_s_GetPickerDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat)));
    m_pClearBefore = new QPushButton(QStringLiteral("Clear Database Before"), this);
    layout->addWidget(new QLabel(QStringLiteral("Database:"), this), 0, 0);
    layout->addWidget(m_pMode, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("DB Folder:"), this), 1, 0);
    layout->addWidget(m_pFolder, 1, 1, 1, 2);
    layout->addWidget(m_pBrowse, 1, 3);
    layout->addWidget(m_pClear, 2, 1);
    layout->addWidget(m_pClearBefore, 3, 1);
    layout->addWidget(m_pDate, 3, 2, Qt::AlignLeft);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(4, 1);
    // The activated signal comes only from a user's choice, so the setCurrentIndex in
    // DoDataExchange does not run this handler.
    connect(m_pMode, &QComboBox::activated, this, [this](int index) {
        m_iMode = index;
        mfn_v_EnableControls();
    });
    connect(m_pBrowse, &QPushButton::clicked, this, &CProfileDatabasePage::OnBrowse);
    connect(m_pClear, &QPushButton::clicked, this, &CProfileDatabasePage::OnBnClickedCleardb);
    connect(m_pClearBefore, &QPushButton::clicked, this, &CProfileDatabasePage::OnBnClickedCleardbbefore);
}

bool CProfileDatabasePage::OnInitDialog() {
    CSIPropertyPage::OnInitDialog();
    // The command for the whole database is hidden for a new profile; the date command stays
    // visible but is disabled by mfn_v_EnableControls.
    m_pClear->setVisible(!m_pSheet->m_iNewProfile);
    mfn_v_EnableControls();
    return true;
}

void CProfileDatabasePage::mfn_v_EnableControls() {
    const bool append = m_iMode == 0;
    // The clearing commands act on a stored database: none for a new profile.
    const bool stored = append && m_pProfile && m_pProject;
    m_pFolder->setEnabled(append);
    m_pBrowse->setEnabled(append);
    m_pClear->setEnabled(stored);
    m_pDate->setEnabled(stored);
    m_pClearBefore->setEnabled(stored);
}

bool CProfileDatabasePage::mfn_b_CheckFolder(const std::string& folder, bool focus) {
    if (folder.empty()) {
        // With focus false the check comes from the sheet, when another page may be in front, so
        // this page is activated before the message and no edit is passed on. With focus true the
        // page is already in use and the folder edit is handed over instead.
        if (!focus) m_pSheet->mfn_v_SetActivePage(m_pSheet->mfn_i_IndexOf(this));
        return fn_b_FailOn(focus ? m_pFolder : nullptr, fn_s_LoadGuiString(IDS_NO_FOLDER));
    }
    if (!fn_b_CheckDirectory(folder.c_str())) {
        if (!focus) m_pSheet->mfn_v_SetActivePage(m_pSheet->mfn_i_IndexOf(this));
        return fn_b_FailOn(focus ? m_pFolder : nullptr,
                           fn_s_Format(fn_s_LoadGuiString(IDS_CANNOT_CREATE).c_str(), folder.c_str()));
    }
    return true;
}

bool CProfileDatabasePage::DoDataExchange(bool save) {
    const QDate today = QDate::currentDate();
    if (!save) {
        m_pMode->setCurrentIndex(m_iMode);
        m_pFolder->setText(QString::fromStdString(m_sFolder));
        const CKTime date(m_i64Date);
        // A stored time of 0 means that no date was set, and the picker then shows today.
        m_pDate->setDate(m_i64Date ? QDate(date.GetYear(), date.GetMonth(), date.GetDay()) : today);
    } else {
        m_iMode = std::max(0, m_pMode->currentIndex());
        m_sFolder = m_pFolder->text().toStdString();
        const QDate date = m_pDate->date();
        // The time of day is dropped: the member becomes midnight at the start of the picked day.
        m_i64Date = CKTime(date.year(), date.month(), date.day(), 0, 0, 0).GetTime();
    }
    // Overwrite mode uses no folder, so the text is neither trimmed nor checked.
    if (m_iMode != 0) return true;
    m_sFolder = QString::fromStdString(m_sFolder).trimmed().toStdString();
    // The trimmed text goes back into the edit, so that the user sees exactly the folder that is
    // checked and kept.
    m_pFolder->setText(QString::fromStdString(m_sFolder));
    // The check also runs on loading, but its result counts only on saving: a bad folder blocks
    // leaving the page, not showing it.
    return mfn_b_CheckFolder(m_sFolder, true) || !save;
}

bool CProfileDatabasePage::mfn_b_CheckData() {
    // Members are refreshed from the widgets only once these are initialized; before that the
    // members still hold the profile's own values and are checked as they are.
    if (mfn_b_IsInitialized() && !UpdateData(true)) return false;
    if (m_iMode != 0) return true;
    m_sFolder = QString::fromStdString(m_sFolder).trimmed().toStdString();
    return mfn_b_CheckFolder(m_sFolder, false);
}

void CProfileDatabasePage::OnBrowse() {
    // The dialog starts from the text in the edit, even if not yet saved. A cancelled dialog
    // changes nothing, and m_sFolder follows only at the next exchange.
    std::string folder = m_pFolder->text().toStdString();
    if (fn_b_BrowseForFolder(this, folder)) m_pFolder->setText(QString::fromStdString(folder));
}

void CProfileDatabasePage::OnBnClickedCleardb() {
    if (!m_pProfile) return;
    if (CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(5058), CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) !=
        CLogGUIApp::eIdYes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Removes the folder stored in the profile, not the one typed on the page. A failed removal is
    // logged only if the folder still exists, so a database that was never created is no error.
    if (!fn_b_RemoveStatisticsFolder(m_pProfile->m_sDataFolder) && fn_b_IsDir(m_pProfile->m_sDataFolder))
        KLOG_ERROR(fn_s_Format("cannot remove the database %s", m_pProfile->m_sDataFolder.c_str()));
    QApplication::restoreOverrideCursor();
}

void CProfileDatabasePage::OnBnClickedCleardbbefore() {
    if (!m_pProfile || !m_pProject) return;  // a new profile has no database
    const QDate date = m_pDate->date();
    const CKTime day(date.year(), date.month(), date.day(), 0, 0, 0);
    const std::string question =
        fn_s_Format(fn_s_LoadGuiString(IDS_CONFIRM_CLEAR_BEFORE).c_str(), fn_s_FormatDate(day, 0).c_str());
    if (CLogGUIApp::DoMessageBox(question, CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) != CLogGUIApp::eIdYes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        CStatDataManager manager;
        manager.mfn_v_Init(*m_pProject, *m_pProfile);
        // The order matters: the info data is saved only after the clearing succeeded, and the
        // commit follows only when both did. A failure at either step is logged and nothing is
        // committed.
        if (manager.mfn_b_ClearDataBefore(day) && manager.mfn_b_SaveInfoData())
            manager.mfn_v_Commit(false);
        else
            KLOG_ERROR(fn_s_Format("cannot clear %s before the day", m_pProfile->m_sDataFolder.c_str()));
    } catch (const CKException&) {
        KLOG_CAUGHT_IN(fn_s_Format("cannot clear %s", m_pProfile->m_sDataFolder.c_str()));
    }
    QApplication::restoreOverrideCursor();
}
