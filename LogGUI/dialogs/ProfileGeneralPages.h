// Copyright (c) Kurmo Rivex developers.
//
// The first pages of the profile sheet: CProfileGeneralPage (name, period
// sub-reports, analysis switches) and CProfileTimeRangePage (a predefined
// range or one between two dates and times). Their members are the
// profile's values as the sheet loaded them; the controls follow them on
// each exchange.
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/KurmoPropertySheet.h"

class CProfilePropertySheet;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

class CProfileGeneralPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_NAME_EMPTY = 152 };

    explicit CProfileGeneralPage(CProfilePropertySheet* sheet);
    // Saving: the name is trimmed; an empty one fails with message 152.
    bool DoDataExchange(bool saveToMembers) override;
    // In a wizard the database folder follows the name just accepted.
    int OnWizardNext() override;
    int mfn_i_PeekWizardNext() override { return -1; }

    std::string m_sName;
    bool m_bDNSReverseLookup = false;  // kept; its check box stays hidden
    bool m_bGetPageTitle = false;
    bool m_bDaily = false;
    bool m_bWeekly = false;
    bool m_bMonthly = false;
    bool m_bYearly = false;
    bool m_bUniqueVisitorStat = false;

    QLineEdit* m_pName = nullptr;
    QCheckBox* m_pChecks[7] = {};  // 1150-1156 in order

private:
    CProfilePropertySheet* m_pSheet;
};

class CProfileTimeRangePage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_FROM_NOT_EARLIER = 595 };
    static constexpr int kRangeCount = 38;

    CProfileTimeRangePage();
    bool OnInitDialog() override;
    // Saving with "Specify Range": From must be earlier than To (message
    // 595, focus on the From date).
    bool DoDataExchange(bool saveToMembers) override;
    void mfn_v_FillRangeList();
    void mfn_v_EnableControls();

    // From and To as engine times (date of the one, time of day of the
    // other); 0 when the values make no time.
    int64_t mfn_i64_GetFrom() const;
    int64_t mfn_i64_GetTo() const;
    // Sets both date and time of From or To from an engine time.
    void mfn_v_SetFrom(int64_t time);
    void mfn_v_SetTo(int64_t time);

    int m_iRange = 0;      // time-range mode 0-37
    int m_iSpecified = 0;  // 0 predefined, 1 specified
    // Engine times; only the date part of the dates and the time of day of
    // the times count.
    int64_t m_i64ToDate = 0;
    int64_t m_i64FromDate = 0;
    int64_t m_i64ToTime = 0;
    int64_t m_i64FromTime = 0;

    QRadioButton* m_pPredefined = nullptr;
    QRadioButton* m_pSpecified = nullptr;
    QComboBox* m_pRanges = nullptr;
    QDateEdit* m_pFromDate = nullptr;
    QDateEdit* m_pToDate = nullptr;
    QTimeEdit* m_pFromTime = nullptr;
    QTimeEdit* m_pToTime = nullptr;
};

// The date picture of the pickers by the locale's date order: day first
// "ddd,dd-MMM-yyyy", month first "ddd,MMM-dd-yyyy", else "ddd,yyyy-MMM-dd".
QString fn_s_GetPickerDateFormat(const QString& localeShortDate);
// Gives picker that picture and room for it.
void fn_v_SetPickerFormat(QDateEdit* picker, const QString& format);
