// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProfileGeneralPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "dialogs/ProfilePropertySheet.h"
#include "foundation/DataDir.h"
#include "foundation/KTime.h"

namespace {

// Goes through CKTime's calendar fields instead of a Qt epoch conversion, so that it mirrors
// fn_i64_FromDateTime and a time keeps the same date and clock reading on its way to the pickers
// and back.
QDateTime fn_x_ToDateTime(int64_t time) {
    const CKTime t(time);
    return QDateTime(QDate(t.GetYear(), t.GetMonth(), t.GetDay()), QTime(t.GetHour(), t.GetMinute(), t.GetSecond()));
}

// The counterpart of fn_x_ToDateTime. It works in whole seconds; milliseconds of the QTime are
// dropped.
int64_t fn_i64_FromDateTime(const QDate& date, const QTime& time) {
    return CKTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()).GetTime();
}

}  // namespace

// ---- General page

CProfileGeneralPage::CProfileGeneralPage(CProfilePropertySheet* sheet)
    : CSIPropertyPage(QStringLiteral("General")), m_pSheet(sheet) {
    m_sHelpTopic = "np_general.htm";
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Profile Name:"), this));
    m_pName = new QLineEdit(this);
    nameRow->addWidget(m_pName, 1);
    layout->addLayout(nameRow);
    // The order of these texts fixes the index of each check box, and DoDataExchange pairs the
    // same indexes with the member flags. Reordering one list without the other would store a tick
    // in the wrong field.
    static const char* const kTexts[] = {"Reverse DNS Lookup (It will slow down the analysis)",
                                         "Enable page title retrieval",
                                         "Daily report",
                                         "Weekly report",
                                         "Monthly report",
                                         "Yearly report",
                                         "Enable total unique visitors statistic"};
    auto* periods = new QGroupBox(QStringLiteral("Sub-reports"), this);
    auto* periodLayout = new QGridLayout(periods);
    for (int i = 0; i < 7; ++i) m_pChecks[i] = new QCheckBox(QString::fromUtf8(kTexts[i]), this);
    // Indexes 2 to 5 fill a two by two grid: daily (2) lands at row 0, column 0, weekly (3) at
    // 0,1, monthly (4) at 1,0 and yearly (5) at 1,1.
    for (int i = 2; i < 6; ++i) periodLayout->addWidget(m_pChecks[i], (i - 2) / 2, (i - 2) % 2);
    layout->addWidget(periods);
    layout->addWidget(m_pChecks[1]);
    layout->addWidget(m_pChecks[6]);
    layout->addWidget(m_pChecks[0]);
    m_pChecks[0]->setVisible(false);  // kept in the profile, not offered
    m_pChecks[0]->setEnabled(false);
    layout->addStretch(1);
}

bool CProfileGeneralPage::DoDataExchange(bool save) {
    // Must keep the order of kTexts in the constructor. The hidden DNS box takes part too, so its
    // loaded value is written back unchanged.
    bool* const fields[] = {&m_bDNSReverseLookup, &m_bGetPageTitle, &m_bDaily,           &m_bWeekly,
                            &m_bMonthly,          &m_bYearly,       &m_bUniqueVisitorStat};
    if (!save) {
        m_pName->setText(QString::fromStdString(m_sName));
        for (int i = 0; i < 7; ++i) m_pChecks[i]->setChecked(*fields[i]);
        return true;
    }
    // The flags are stored before the name is tested, so a refused name leaves m_sName as it was
    // while the flags already hold the new ticks.
    for (int i = 0; i < 7; ++i) *fields[i] = m_pChecks[i]->isChecked();
    const QString name = m_pName->text().trimmed();
    // The trimmed text is put back in the edit, so the user sees the name that is stored. A name
    // of blanks only becomes empty and is refused.
    m_pName->setText(name);
    if (name.isEmpty()) return fn_b_FailOn(m_pName, fn_s_LoadGuiString(IDS_NAME_EMPTY));
    m_sName = name.toStdString();
    return true;
}

int CProfileGeneralPage::OnWizardNext() {
    // The data folder is refreshed only while the sheet runs as a wizard; in both cases the result
    // is -1.
    if (m_pSheet->mfn_b_IsWizard()) m_pSheet->mfn_v_RefreshDataFolder();
    return -1;
}

// ---- Time-range page

QString fn_s_GetPickerDateFormat(const QString& localeShortDate) {
    // The first of d, M or y in the system's pattern decides which part leads: "dd.MM.yyyy" gives
    // day first, "M/d/yyyy" month first and "yyyy-MM-dd" year first. The test is case-sensitive,
    // as a small m means minutes in Qt patterns.
    for (const QChar c : localeShortDate) {
        if (c == 'd') return QStringLiteral("ddd,dd-MMM-yyyy");
        if (c == 'M') return QStringLiteral("ddd,MMM-dd-yyyy");
        if (c == 'y') return QStringLiteral("ddd,yyyy-MMM-dd");
    }
    // Reached when the pattern is empty or holds none of the three letters.
    return QStringLiteral("ddd,yyyy-MMM-dd");
}

// The width is measured with the picker's current font, so a font set afterwards would need a new
// call.
void fn_v_SetPickerFormat(QDateEdit* picker, const QString& format) {
    picker->setDisplayFormat(format);
    // Wide enough for the longest weekday and month texts.
    picker->setMinimumWidth(picker->fontMetrics().horizontalAdvance(QStringLiteral("Wed,30-Sep-2000")) + 48);
}

CProfileTimeRangePage::CProfileTimeRangePage() : CSIPropertyPage(QStringLiteral("Time Range")) {
    m_sHelpTopic = "np_timerange.htm";
    const CKTime now = CKTime::GetCurrentTime();
    // The default range is the whole current day. The clock part of these two values does not
    // matter, because mfn_i64_GetFrom and mfn_i64_GetTo take only the date from them and the time
    // from the next two fields.
    m_i64ToDate = m_i64FromDate = now.GetTime();
    m_i64FromTime = CKTime(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0).GetTime();
    m_i64ToTime = CKTime(now.GetYear(), now.GetMonth(), now.GetDay(), 23, 59, 59).GetTime();

    auto* layout = new QGridLayout(this);
    m_pPredefined = new QRadioButton(QStringLiteral("Predefined Range"), this);
    m_pSpecified = new QRadioButton(QStringLiteral("Specify Range"), this);
    m_pRanges = new QComboBox(this);
    m_pRanges->setMaxVisibleItems(20);
    m_pFromDate = new QDateEdit(this);
    m_pToDate = new QDateEdit(this);
    m_pFromTime = new QTimeEdit(this);
    m_pToTime = new QTimeEdit(this);
    for (QDateEdit* date : {m_pFromDate, m_pToDate}) date->setCalendarPopup(true);
    for (QTimeEdit* time : {m_pFromTime, m_pToTime}) time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    layout->addWidget(m_pPredefined, 0, 0, 1, 3);
    layout->addWidget(m_pRanges, 1, 1, 1, 2);
    layout->addWidget(m_pSpecified, 2, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("From:"), this), 3, 1);
    layout->addWidget(m_pFromDate, 3, 2);
    layout->addWidget(m_pFromTime, 3, 3);
    layout->addWidget(new QLabel(QStringLiteral("To:"), this), 4, 1);
    layout->addWidget(m_pToDate, 4, 2);
    layout->addWidget(m_pToTime, 4, 3);
    layout->setColumnMinimumWidth(0, 16);
    layout->setColumnStretch(4, 1);
    layout->setRowStretch(5, 1);
    // clicked is sent for user actions and not for setChecked, so loading the page in
    // DoDataExchange does not pass through these handlers; OnInitDialog sets the enabled state
    // itself.
    connect(m_pPredefined, &QRadioButton::clicked, this, [this] {
        m_iSpecified = 0;
        mfn_v_EnableControls();
    });
    connect(m_pSpecified, &QRadioButton::clicked, this, [this] {
        m_iSpecified = 1;
        mfn_v_EnableControls();
    });
}

void CProfileTimeRangePage::mfn_v_FillRangeList() {
    m_pRanges->clear();
    // Items are added in mode order, so the list index is the range mode and m_iRange can be
    // exchanged without a lookup.
    for (int mode = 0; mode < kRangeCount; ++mode)
        m_pRanges->addItem(QString::fromStdString(fn_s_GetTimeRangeTypeName(mode)));
}

void CProfileTimeRangePage::mfn_v_EnableControls() {
    // Any value other than 1 counts as the predefined range, here as in DoDataExchange.
    const bool specified = m_iSpecified == 1;
    m_pRanges->setEnabled(!specified);
    for (QWidget* picker : {static_cast<QWidget*>(m_pFromDate), static_cast<QWidget*>(m_pToDate),
                            static_cast<QWidget*>(m_pFromTime), static_cast<QWidget*>(m_pToTime)})
        picker->setEnabled(specified);
}

bool CProfileTimeRangePage::OnInitDialog() {
    // The list has to be filled before the members are loaded into the controls, since
    // setCurrentIndex has no effect on an empty combo box.
    mfn_v_FillRangeList();
    CSIPropertyPage::OnInitDialog();
    mfn_v_EnableControls();
    const QString format = fn_s_GetPickerDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    for (QDateEdit* date : {m_pFromDate, m_pToDate}) fn_v_SetPickerFormat(date, format);
    return true;
}

int64_t CProfileTimeRangePage::mfn_i64_GetFrom() const {
    // Joins the date of one field with the clock time of the other: a date field of 5 March 14:20
    // and a time field of 00:00:00 give 5 March 00:00:00.
    return fn_i64_FromDateTime(fn_x_ToDateTime(m_i64FromDate).date(), fn_x_ToDateTime(m_i64FromTime).time());
}

int64_t CProfileTimeRangePage::mfn_i64_GetTo() const {
    return fn_i64_FromDateTime(fn_x_ToDateTime(m_i64ToDate).date(), fn_x_ToDateTime(m_i64ToTime).time());
}

// Both halves get the same instant, so mfn_i64_GetFrom puts the given time together again.
void CProfileTimeRangePage::mfn_v_SetFrom(int64_t time) { m_i64FromDate = m_i64FromTime = time; }
void CProfileTimeRangePage::mfn_v_SetTo(int64_t time) { m_i64ToDate = m_i64ToTime = time; }

bool CProfileTimeRangePage::DoDataExchange(bool save) {
    if (!save) {
        m_pRanges->setCurrentIndex(m_iRange);
        (m_iSpecified == 1 ? m_pSpecified : m_pPredefined)->setChecked(true);
        // Each picker shows just its own half of the stored value. The two radio buttons share a
        // parent, so checking one above clears the other.
        m_pFromDate->setDate(fn_x_ToDateTime(m_i64FromDate).date());
        m_pToDate->setDate(fn_x_ToDateTime(m_i64ToDate).date());
        m_pFromTime->setTime(fn_x_ToDateTime(m_i64FromTime).time());
        m_pToTime->setTime(fn_x_ToDateTime(m_i64ToTime).time());
        return true;
    }
    // currentIndex is -1 when nothing is selected; that is stored as mode 0.
    m_iRange = std::max(0, m_pRanges->currentIndex());
    m_iSpecified = m_pSpecified->isChecked() ? 1 : 0;
    m_i64FromDate = fn_i64_FromDateTime(m_pFromDate->date(), QTime(0, 0));
    m_i64ToDate = fn_i64_FromDateTime(m_pToDate->date(), QTime(0, 0));
    // The time fields are saved with the chosen day instead of a fixed one, so date and time field
    // of each end refer to the same date.
    m_i64FromTime = fn_i64_FromDateTime(m_pFromDate->date(), m_pFromTime->time());
    m_i64ToTime = fn_i64_FromDateTime(m_pToDate->date(), m_pToTime->time());
    // Only a specified range is checked, and equal ends are refused too: 10:00:00 to 10:00:00 on
    // one day fails, 10:00:00 to 10:00:01 passes. The members have already been overwritten when
    // the check fails.
    if (m_iSpecified == 1 && mfn_i64_GetFrom() >= mfn_i64_GetTo())
        return fn_b_FailOn(m_pFromDate, fn_s_LoadGuiString(IDS_FROM_NOT_EARLIER));
    return true;
}
