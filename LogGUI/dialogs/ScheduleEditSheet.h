// Copyright (c) Kurmo Rivex developers.
//
// The schedule item editor: CScheduleEditSheet with its pages General
// (name, start, repeat interval, priority), Project & Profile (all
// projects, or the checked projects and profiles, and the delay between
// profiles), Pre-processing and Post-processing (ScheduleProcessPage.h).
// A wizard adds an item, a tabbed sheet edits one. The editor works on
// its own values; the scheduler window copies an item in
// (mfn_v_LoadFromItem) and, after Finish or OK, out (mfn_v_SaveToItem).
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDate>
#include <QTime>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ScheduleItem.h"
#include "dialogs/KurmoPropertySheet.h"

class CLogDataManager;
class CScheduleEditPreProcessPage;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

class CScheduleEditGeneralPage : public CSIPropertyPage {
    Q_OBJECT
public:
    static constexpr int32_t kMinSpan = 1;
    static constexpr int32_t kMaxSpan = 10000000;

    explicit CScheduleEditGeneralPage(QWidget* parent = nullptr);
    bool DoDataExchange(bool saveToMembers) override;

    std::string m_sName;
    int32_t m_iSpan = 1;
    QDate m_xStartDate;  // default: tomorrow
    QTime m_xStartTime;  // default: 00:00:00
    int32_t m_iSpanUnit = CScheduleItem::kDays;
    int32_t m_iPriority = CScheduleItem::kLow;

private:
    QLineEdit* m_pName = nullptr;
    QDateEdit* m_pDate = nullptr;
    QTimeEdit* m_pTime = nullptr;
    QSpinBox* m_pSpan = nullptr;
    QComboBox* m_pUnit = nullptr;
    QComboBox* m_pPriority = nullptr;
};

class CScheduleEditProfilePage : public CSIPropertyPage {
    Q_OBJECT
public:
    static constexpr int kIdRole = Qt::UserRole;
    static constexpr int32_t kMaxDelay = 3600;

    // root must outlive the page.
    explicit CScheduleEditProfilePage(CLogDataManager& root, QWidget* parent = nullptr);
    bool DoDataExchange(bool saveToMembers) override;

    // One project row per project with its profile rows under it.
    void mfn_v_FillWebsiteProfileTree();
    // Checks the rows of m_vTargets; targets whose project or profile is
    // gone are dropped.
    void mfn_v_CheckTargets();
    // m_vTargets from the check states of the rows.
    void mfn_v_ReadTargets();
    void OnSelectAll();
    void OnClearAll();
    void OnExpandAll();
    void OnCollapseAll();

    QTreeWidget* mfn_p_GetTree() const { return m_pTree; }

    int32_t m_iTargetChoice = 1;  // 0 all projects and profiles, 1 custom
    int32_t m_iDelay = 0;         // seconds between the profiles of a project
    std::vector<CAnalyseItem> m_vTargets;

private:
    void mfn_v_EnableTree();
    void mfn_v_CheckAll(Qt::CheckState state);

    CLogDataManager& m_rRoot;
    QButtonGroup* m_pChoice = nullptr;
    QTreeWidget* m_pTree = nullptr;
    std::vector<QPushButton*> m_vTreeButtons;
    QSpinBox* m_pDelay = nullptr;
};

class CScheduleEditSheet : public CKurmoPropertySheet {
    Q_OBJECT
public:
    // wizard: the form that adds an item. root must outlive the sheet.
    CScheduleEditSheet(CLogDataManager& root, bool wizard, QWidget* parent = nullptr);
    ~CScheduleEditSheet() override;

    // The item's values into the pages (before the sheet is shown).
    void mfn_v_LoadFromItem(const CScheduleItem& item);
    // The pages' values into item; the start time is the start date with
    // the start time of day (0 when that is no valid time).
    void mfn_v_SaveToItem(CScheduleItem& item) const;

    CScheduleEditGeneralPage* m_pGeneral = nullptr;
    CScheduleEditProfilePage* m_pProfile = nullptr;
    CScheduleEditPreProcessPage* m_pPreProcess = nullptr;
    CScheduleEditPreProcessPage* m_pPostProcess = nullptr;

    static constexpr const char* kNoTargetText = "Please tick at least one project or profile to analyze.";

public slots:
    // OK or Finish: an item with a custom choice of nothing would analyze
    // nothing; it is refused on the projects page.
    void done(int result) override;
};
