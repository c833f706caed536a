// Copyright (c) Kurmo Rivex developers.
#include "dialogs/OptionPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/PasswordSecureEdit.h"
#include "foundation/LocaleTable.h"
#include "foundation/EventLog.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcHaltOnError[] = "1036";
constexpr char kIdcLocale[] = "1037";
constexpr char kIdcCPU[] = "1041";
constexpr char kIdcLogLevel[] = "1042";
// The ids are unique within one page only: "1045" is also the object name of the horizontal bar
// field on the Elements page, and "1048" and "1049" recur there too. A lookup by object name must
// start from the page, not from a common parent.
constexpr char kIdcMailFrom[] = "1045";
constexpr char kIdcAccount[] = "1048";
constexpr char kIdcPassword[] = "1049";
constexpr char kIdcMAPIProfile[] = "1050";
constexpr char kIdcDateFormat[] = "1113";
constexpr char kIdcSession[] = "1114";
constexpr char kIdcSmtp[] = "1177";
constexpr char kIdcMapi[] = "1178";
constexpr char kIdcMAPIPassword[] = "1180";
constexpr char kIdcServer[] = "1181";
constexpr char kIdcCacheCount[] = "1201";
constexpr char kIdcCacheDays[] = "1202";

QString fn_s_Q(const std::string& text) { return QString::fromStdString(text); }
std::string fn_s_Trimmed(const QString& text) { return text.trimmed().toStdString(); }

// The range given here limits the arrows only. Typed text is checked by fn_b_ReadNumber with the
// limits its caller passes, so a changed range has to be changed in the page's DoDataExchange as
// well.
CSpinEdit* fn_p_AddSpin(QWidget* parent, const char* name, int low, int high) {
    auto* spin = new CSpinEdit(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->mfn_v_SetRange(low, high);
    return spin;
}

// Writes the value without clamping it, so a stored number outside the range is shown as it is and
// is refused only when the page is saved.
void fn_v_SetNumber(CSpinEdit* spin, int value) { spin->mfn_p_GetEdit()->setText(QString::number(value)); }

}  // namespace

// ---- CSpinEdit

CSpinEdit::CSpinEdit(QWidget* parent) : QWidget(parent), m_pEdit(new QLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_pEdit->setMaximumWidth(90);
    layout->addWidget(m_pEdit);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    // One button per pair, up first; delta is the signed step its click hands to mfn_v_Step.
    for (const auto& [arrow, delta] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
        auto* button = new QToolButton(this);
        button->setArrowType(arrow);
        button->setFixedSize(16, 11);
        // Holding the button down repeats the clicked signal, so the value keeps stepping until
        // the button is released or the limit is reached.
        button->setAutoRepeat(true);
        // The init capture copies delta into the lambda, because a structured binding cannot be
        // captured by its plain name before C++20.
        connect(button, &QToolButton::clicked, this, [this, delta = delta] { mfn_v_Step(delta); });
        arrows->addWidget(button);
    }
    layout->addLayout(arrows);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Steps from whatever text is in the field. With a range of 1 to 1440, "30" steps up to 31, "1440"
// stays at 1440 and "5000" drops to 1440 with either arrow. Blank text, or text that is no int,
// becomes the low limit, 1.
void CSpinEdit::mfn_v_Step(int delta) {
    bool ok = false;
    const int value = m_pEdit->text().trimmed().toInt(&ok);
    const int next = ok ? std::clamp(value + delta, m_iLow, m_iHigh) : m_iLow;
    m_pEdit->setText(QString::number(next));
}

// Writes value only on success, so on false the caller's variable still holds what it held before.
// The page passes that false on from DoDataExchange.
bool fn_b_ReadNumber(QLineEdit* edit, int low, int high, bool allowSign, int& value) {
    const QString text = edit->text().trimmed();
    // Without allowSign a leading minus counts as "not a number": "-5" gets the "positive integer"
    // message instead of the range message.
    bool ok = !text.isEmpty() && (allowSign || !text.startsWith(QLatin1Char('-')));
    // Parsing in 64 bits lets a number too large for int reach the range check: with limits of 10
    // and 2000000, "3000000000" is answered with the range, not with "Please enter a positive
    // integer." Only text beyond 64 bits fails as a non-number.
    const qlonglong number = ok ? text.toLongLong(&ok) : 0;
    std::string message;
    if (!ok)
        message = allowSign ? "Please enter an integer." : "Please enter a positive integer.";
    else if (number < low || number > high)
        message = fn_s_Format("Please enter an integer between %d and %d.", low, high);
    // An empty message is the success flag. The cast cannot lose digits, because number has just
    // been found to lie between two int limits.
    if (message.empty()) {
        value = static_cast<int>(number);
        return true;
    }
    CLogGUIApp::DoMessageBox(message, CLogGUIApp::eIconWarning);
    // Runs after the message call, and selects the whole text so that the next key typed replaces
    // the refused number.
    edit->setFocus();
    edit->selectAll();
    return false;
}

// ---- General

namespace {
// clang-format off
constexpr struct { int id; const char* text; } kGeneralChecks[] = {
    {1110, "Ignore internal referrers"},
    {1111, "Show search engine in referrers"},
    {1112, "3D graphs"},
    {1115, "Launch browser to view report when complete analyzing"},
    {1116, "Convert file names to low case"},
    {1117, "Check for new version at startup"},
    {1164, "Ignore parameters in the file names\n( The text after question mark(?))"},
    {1188, "Store title cache in database for later use"},
};
// clang-format on
}  // namespace

COptionGeneralPage::COptionGeneralPage(QWidget* parent) : CSAPrefsSubDlg("op_general.htm", parent) {
    // The loop index is at once the EControl value and the row of kGeneralChecks, so the enum and
    // the table must keep the same order. A new box needs an entry at the same position in both,
    // and in the checks array of DoDataExchange.
    for (int i = 0; i < eCheckCount; ++i) {
        m_pChecks[i] = new QCheckBox(QString::fromLatin1(kGeneralChecks[i].text), this);
        m_pChecks[i]->setObjectName(QString::number(kGeneralChecks[i].id));
    }
    m_pDateFormat = new QComboBox(this);
    m_pDateFormat->setObjectName(QLatin1String(kIdcDateFormat));
    // The position in this list is the value stored in m_iDateFormat, so entries may only be
    // appended, and the limit of 4 in DoDataExchange has to grow with them.
    m_pDateFormat->addItems({QStringLiteral("Auto"), QStringLiteral("MM/DD/YY"), QStringLiteral("DD/MM/YY"),
                             QStringLiteral("YY/MM/DD")});
    m_pSession = fn_p_AddSpin(this, kIdcSession, 1, 1440);
    m_pCacheCount = fn_p_AddSpin(this, kIdcCacheCount, 10, 2000000);
    m_pCacheDays = fn_p_AddSpin(this, kIdcCacheDays, 0, 180);

    auto* layout = new QVBoxLayout(this);
    auto* date = new QHBoxLayout;
    date->addWidget(new QLabel(QStringLiteral("Date Format:"), this));
    date->addWidget(m_pDateFormat);
    date->addStretch();
    layout->addLayout(date);
    // The order on screen is chosen here by enum value and is independent of the order in
    // kGeneralChecks.
    for (int i : {e3D, eShowSE, eIgnoreInternal}) layout->addWidget(m_pChecks[i]);
    auto* session = new QHBoxLayout;
    session->addWidget(new QLabel(QStringLiteral("Visitor session timeout in:"), this));
    session->addWidget(m_pSession);
    session->addWidget(new QLabel(QStringLiteral("minutes"), this));
    session->addStretch();
    layout->addLayout(session);
    for (int i : {eLaunch, eLowCase, eIgnoreParam, eCheckVersion}) layout->addWidget(m_pChecks[i]);
    auto* group = new QGroupBox(QStringLiteral("Page Title Retrieval"), this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_pChecks[eCache]);
    auto* cache = new QHBoxLayout;
    cache->addWidget(new QLabel(QStringLiteral("Cache"), group));
    cache->addWidget(m_pCacheCount);
    cache->addWidget(new QLabel(QStringLiteral("titles for"), group));
    cache->addWidget(m_pCacheDays);
    cache->addWidget(new QLabel(QStringLiteral("days old"), group));
    cache->addStretch();
    groupLayout->addLayout(cache);
    layout->addWidget(group);
    layout->addStretch();
    // toggled fires for clicks and also for setChecked, but only when the state really changes.
    connect(m_pChecks[eCache], &QCheckBox::toggled, this, [this] { OnCacheTitle(); });
}

// The explicit OnCacheTitle call covers a box that starts unchecked and is loaded as off: its
// state does not change, toggled stays silent, and the two cache fields would otherwise remain
// enabled.
void COptionGeneralPage::OnInitDialog() {
    CSAPrefsSubDlg::OnInitDialog();
    OnCacheTitle();
}

// Disabling a field leaves its text in place, and DoDataExchange still reads it, so the cache
// numbers are not lost while the cache is off.
void COptionGeneralPage::OnCacheTitle() {
    const bool on = m_pChecks[eCache]->isChecked();
    m_pCacheCount->setEnabled(on);
    m_pCacheDays->setEnabled(on);
}

// Copies members to controls when saveToMembers is false, and controls to members when it is true.
// Saving first reads the three numbers into locals and touches the members only after all of them
// have passed, so a refused number leaves every member as it was.
bool COptionGeneralPage::DoDataExchange(bool saveToMembers) {
    // Must follow the order of EControl, since checks[i] is paired with m_pChecks[i] in both
    // directions.
    int* const checks[eCheckCount] = {&m_bIgnoreInternalReferrer, &m_bShowSEInReferrer, &m_b3DChart,
                                      &m_bLaunchBrowser, &m_bConvertFileNameToLowCase, &m_bCheckNewVersion,
                                      &m_bIgnoreParameter, &m_bCacheTitle};
    if (!saveToMembers) {
        // Only a stored 1 shows as checked. Another non-zero value, such as 2, shows as unchecked
        // and is saved back as 0.
        for (int i = 0; i < eCheckCount; ++i) m_pChecks[i]->setChecked(*checks[i] == 1);
        // A stored format outside the list shows no selection.
        m_pDateFormat->setCurrentIndex(m_iDateFormat >= 0 && m_iDateFormat < 4 ? m_iDateFormat : -1);
        fn_v_SetNumber(m_pSession, m_iSessionLength);
        fn_v_SetNumber(m_pCacheCount, m_iCacheCount);
        fn_v_SetNumber(m_pCacheDays, m_iCacheDays);
        return true;
    }
    int session = 0;
    if (!fn_b_ReadNumber(m_pSession->mfn_p_GetEdit(), 1, 1440, false, session)) return false;
    const bool cache = m_pChecks[eCache]->isChecked();
    int count = m_iCacheCount;
    int days = m_iCacheDays;
    // Without the cache any number is kept as typed.
    const int countLow = cache ? 10 : 0, countHigh = cache ? 2000000 : INT32_MAX;
    // With the cache on, 365 days is refused because the limit is 180; with it off, 365 is
    // accepted and stored. In the same way a count of 5 passes only with the cache off. Blank or
    // negative text is refused in both cases.
    const int daysHigh = cache ? 180 : INT32_MAX;
    if (!fn_b_ReadNumber(m_pCacheCount->mfn_p_GetEdit(), countLow, countHigh, false, count)) return false;
    if (!fn_b_ReadNumber(m_pCacheDays->mfn_p_GetEdit(), 0, daysHigh, false, days)) return false;
    for (int i = 0; i < eCheckCount; ++i) *checks[i] = m_pChecks[i]->isChecked() ? 1 : 0;
    // An index of -1 means that the stored format was not in the list and nothing was chosen
    // since. The member then keeps its value: a stored 7 is still 7 after saving.
    if (m_pDateFormat->currentIndex() >= 0) m_iDateFormat = m_pDateFormat->currentIndex();
    m_iSessionLength = session;
    m_iCacheCount = count;
    m_iCacheDays = days;
    return true;
}

// ---- Elements

namespace {
// clang-format off
constexpr struct { int id; const char* label; int low; int high; int spinHigh; } kElementFields[] = {
    {1045, "Horizontal Bar Chart:", 1, 100,   100},
    {1046, "Line Chart:",           1, 10,    10},
    {1047, "Pie Chart:",            2, 12,    12},
    {1115, "Table:",                1, 10000, 1000},
    {1048, "Tracked Files:",        1, 200,   200},
    {1049, "Max Path Depth:",       2, 50,    50},
};
// clang-format on
}  // namespace

COptionElementsPage::COptionElementsPage(QWidget* parent) : CSAPrefsSubDlg("op_elements.htm", parent) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Maximum Number of Elements"), this);
    auto* form = new QFormLayout(group);
    // The table field is shown first although eTable is fourth in the enum. Each field is still
    // stored under its enum value, so the order on screen does not affect loading, validation or
    // saving.
    for (int order : {eTable, eHorzBar, eLine, ePie, eTrackedFiles, eMaxPathDepth}) {
        const auto& row = kElementFields[order];
        // The arrows use spinHigh, while saving checks against high. For the table field the
        // arrows stop at 1000, but a typed 5000 is accepted; pressing an arrow on that 5000 brings
        // it down to 1000.
        m_pFields[order] = fn_p_AddSpin(group, "", row.low, row.spinHigh);
        // The table holds ids as integers, so the name is set here and the helper is given an
        // empty one.
        m_pFields[order]->setObjectName(QString::number(row.id));
        form->addRow(QString::fromLatin1(row.label), m_pFields[order]);
    }
    layout->addWidget(group);
    layout->addStretch();
}

// Loading shows m_aiValue as stored, without a range check. Saving is all or nothing: the numbers
// gather in a local array that replaces m_aiValue only when the last field has passed.
bool COptionElementsPage::DoDataExchange(bool saveToMembers) {
    if (!saveToMembers) {
        for (int i = 0; i < eFieldCount; ++i) fn_v_SetNumber(m_pFields[i], m_aiValue[i]);
        return true;
    }
    int values[eFieldCount] = {};
    // Stops at the first bad field, in enum order. With 0 for the horizontal bar chart and 20000
    // for the table, only the bar chart is reported; the table gets its message on the next
    // attempt.
    for (int i = 0; i < eFieldCount; ++i) {
        if (!fn_b_ReadNumber(m_pFields[i]->mfn_p_GetEdit(), kElementFields[i].low, kElementFields[i].high, false,
                             values[i]))
            return false;
    }
    std::copy(std::begin(values), std::end(values), m_aiValue);
    return true;
}

// ---- Email

COptionEmailPage::COptionEmailPage(QWidget* parent) : CSAPrefsSubDlg("op_email.htm", parent) {
    auto* smtp = new QRadioButton(QStringLiteral("SMTP"), this);
    smtp->setObjectName(QLatin1String(kIdcSmtp));
    auto* mapi = new QRadioButton(QStringLiteral("MAPI"), this);
    mapi->setObjectName(QLatin1String(kIdcMapi));
    m_pType = new QButtonGroup(this);
    // The button ids are the values of m_iType, 0 for SMTP and 1 for MAPI, so checkedId can be
    // stored directly.
    m_pType->addButton(smtp, 0);
    m_pType->addButton(mapi, 1);
    // Returns the base type QLineEdit, which is why the two password fields are cast back to the
    // type they were created with.
    auto named = [this](QLineEdit* edit, const char* id) {
        edit->setObjectName(QString::fromLatin1(id));
        return edit;
    };
    m_pServer = named(new QLineEdit(this), kIdcServer);
    m_pMailFrom = named(new QLineEdit(this), kIdcMailFrom);
    m_pAccount = named(new QLineEdit(this), kIdcAccount);
    m_pPassword = static_cast<CPasswordSecureEdit*>(named(new CPasswordSecureEdit(this), kIdcPassword));
    m_pAllowPlainAuth = new QCheckBox(QStringLiteral("Allow login without an encrypted connection"), this);
    m_pAllowPlainAuth->setObjectName(QStringLiteral("allowplainauth"));
    m_pMAPIProfile = named(new QLineEdit(this), kIdcMAPIProfile);
    m_pMAPIPassword = static_cast<CPasswordSecureEdit*>(named(new CPasswordSecureEdit(this), kIdcMAPIPassword));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(smtp);
    auto* smtpForm = new QFormLayout;
    smtpForm->setContentsMargins(20, 0, 0, 0);
    smtpForm->addRow(QStringLiteral("SMTP Server:"), m_pServer);
    smtpForm->addRow(QStringLiteral("Mail From:"), m_pMailFrom);
    smtpForm->addRow(QStringLiteral("Account:"), m_pAccount);
    smtpForm->addRow(QStringLiteral("Password:"), m_pPassword);
    smtpForm->addRow(QString(), m_pAllowPlainAuth);
    layout->addLayout(smtpForm);
    layout->addWidget(mapi);
    auto* mapiForm = new QFormLayout;
    mapiForm->setContentsMargins(20, 0, 0, 0);
    mapiForm->addRow(QStringLiteral("Profile:"), m_pMAPIProfile);
    mapiForm->addRow(QStringLiteral("Password:"), m_pMAPIPassword);
    layout->addLayout(mapiForm);
    layout->addWidget(new QLabel(QStringLiteral("Please leave fields blank to use system defaults"), this));
    layout->addStretch();
    // idClicked reports clicks but not setChecked, so loading a type does not reach this handler;
    // OnInitDialog sets the enabled state itself.
    connect(m_pType, &QButtonGroup::idClicked, this, [this](int id) { mfn_v_EnableType(id); });
}

void COptionEmailPage::OnInitDialog() {
    CSAPrefsSubDlg::OnInitDialog();
    // Maps the type as DoDataExchange does: every value except 1 counts as SMTP, so the enabled
    // fields match the button that gets checked.
    mfn_v_EnableType(m_iType == 1 ? 1 : 0);
}

// Only switches the enabled state. The fields of the other type keep their text and are saved too,
// so changing the type back and forth loses nothing.
void COptionEmailPage::mfn_v_EnableType(int type) {
    for (QWidget* smtp : {static_cast<QWidget*>(m_pMailFrom), static_cast<QWidget*>(m_pServer),
                          static_cast<QWidget*>(m_pPassword), static_cast<QWidget*>(m_pAccount),
                          static_cast<QWidget*>(m_pAllowPlainAuth)})
        smtp->setEnabled(type == 0);
    m_pMAPIProfile->setEnabled(type == 1);
    m_pMAPIPassword->setEnabled(type == 1);
}

// Saving has no check that can fail, so it always returns true. Texts, passwords included, are
// trimmed at both ends, and a blank field is stored as an empty string.
bool COptionEmailPage::DoDataExchange(bool saveToMembers) {
    if (!saveToMembers) {
        if (QAbstractButton* button = m_pType->button(m_iType == 1 ? 1 : 0)) button->setChecked(true);
        m_pServer->setText(fn_s_Q(m_sServer));
        m_pMailFrom->setText(fn_s_Q(m_sMailFrom));
        m_pAccount->setText(fn_s_Q(m_sAccount));
        m_pPassword->setText(fn_s_Q(m_sPassword));
        m_pAllowPlainAuth->setChecked(m_bAllowPlainAuth);
        m_pMAPIProfile->setText(fn_s_Q(m_sMAPIProfile));
        m_pMAPIPassword->setText(fn_s_Q(m_sMAPIPassword));
        return true;
    }
    // With no button checked, checkedId is -1 and the type becomes 0, SMTP.
    m_iType = m_pType->checkedId() == 1 ? 1 : 0;
    m_sServer = fn_s_Trimmed(m_pServer->text());
    m_sMailFrom = fn_s_Trimmed(m_pMailFrom->text());
    m_sAccount = fn_s_Trimmed(m_pAccount->text());
    m_sPassword = fn_s_Trimmed(QString::fromStdString(m_pPassword->mfn_s_GetPassword()));
    m_bAllowPlainAuth = m_pAllowPlainAuth->isChecked();
    m_sMAPIProfile = fn_s_Trimmed(m_pMAPIProfile->text());
    m_sMAPIPassword = fn_s_Trimmed(QString::fromStdString(m_pMAPIPassword->mfn_s_GetPassword()));
    return true;
}

// ---- Misc

COptionMiscPage::COptionMiscPage(QWidget* parent) : CSAPrefsSubDlg("", parent) {
    m_pCPU = fn_p_AddSpin(this, kIdcCPU, 10, 100);
    m_pLogLevel = new QComboBox(this);
    m_pLogLevel->setObjectName(QLatin1String(kIdcLogLevel));
    m_pLogLevel->addItems({QStringLiteral("Disabled"), QStringLiteral("Default"), QStringLiteral("Debug")});
    m_pHaltOnError = new QCheckBox(QStringLiteral("Halt on error"), this);
    m_pHaltOnError->setObjectName(QLatin1String(kIdcHaltOnError));
    m_pLocale = new QComboBox(this);
    m_pLocale->setObjectName(QLatin1String(kIdcLocale));
    // The box is hidden and is not added to the layout, yet it is filled, loaded and saved like
    // the others, so the stored locale passes through it.
    m_pLocale->hide();

    auto* layout = new QVBoxLayout(this);
    auto* cpu = new QHBoxLayout;
    cpu->addWidget(new QLabel(QStringLiteral("Maximum CPU usage allowed:"), this));
    cpu->addWidget(m_pCPU);
    cpu->addWidget(new QLabel(QStringLiteral("%"), this));
    cpu->addStretch();
    layout->addLayout(cpu);
    auto* level = new QHBoxLayout;
    level->addWidget(new QLabel(QStringLiteral("Log Level:"), this));
    level->addWidget(m_pLogLevel);
    level->addStretch();
    layout->addLayout(level);
    layout->addWidget(m_pHaltOnError);
    layout->addStretch();
}

// The list has to be complete before DoDataExchange looks up m_iLocaleID in it, so the base call
// comes last. Clearing first keeps a second call from doubling the entries.
void COptionMiscPage::OnInitDialog() {
    m_pLocale->clear();
    // 1024 is also the initial value of m_iLocaleID, so a page with the default setting finds this
    // entry.
    m_pLocale->addItem(QStringLiteral("Auto detect"), 1024);
    for (const SLocaleInfo& locale : fn_x_GetLocaleTable())
        m_pLocale->addItem(QString::fromUtf8(locale.pszName), static_cast<int>(locale.dwLcid));
    // Sorts by the shown name. Each id moves along with its name as item data, so an entry has to
    // be found by its data and not by its position.
    m_pLocale->model()->sort(0);
    CSAPrefsSubDlg::OnInitDialog();
}

// The CPU limit is the only input that can be refused and it is read first, so a failed save
// changes no member.
bool COptionMiscPage::DoDataExchange(bool saveToMembers) {
    if (!saveToMembers) {
        fn_v_SetNumber(m_pCPU, m_iCPUPercent);
        // A level the list lacks shows no selection.
        m_pLogLevel->setCurrentIndex(m_iLogLevel >= 0 && m_iLogLevel < 3 ? m_iLogLevel : -1);
        m_pHaltOnError->setChecked(m_bHaltOnError == 1);
        const int locale = m_pLocale->findData(m_iLocaleID);
        m_pLocale->setCurrentIndex(locale >= 0 ? locale : 0);
        return true;
    }
    int cpu = 0;
    // Signs are allowed here, so "-5" is answered with the range of 10 to 100, and only text that
    // is no number gets "Please enter an integer."
    if (!fn_b_ReadNumber(m_pCPU->mfn_p_GetEdit(), 10, 100, true, cpu)) return false;
    m_iCPUPercent = cpu;
    // As with the date format, no selection keeps the stored level, so a value this list does not
    // know survives a save.
    if (m_pLogLevel->currentIndex() >= 0) m_iLogLevel = m_pLogLevel->currentIndex();
    m_bHaltOnError = m_pHaltOnError->isChecked() ? 1 : 0;
    if (m_pLocale->currentIndex() >= 0) m_iLocaleID = m_pLocale->currentData().toInt();
    return true;
}
