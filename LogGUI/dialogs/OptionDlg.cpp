// Copyright (c) Kurmo Rivex developers.
#include "dialogs/OptionDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <map>

#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "dialogs/OptionIntranetPage.h"
#include "dialogs/OptionPages.h"
#include "dialogs/OptionSearchEnginePage.h"
#include "foundation/EventLog.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcStack[] = "1004";
constexpr char kIdcCaption[] = "1009";
constexpr char kIdcTree[] = "1010";

}  // namespace

// ---- CSAPrefsSubDlg

CSAPrefsSubDlg::CSAPrefsSubDlg(const char* helpTopic, QWidget* parent) : QWidget(parent), m_sHelpTopic(helpTopic) {}

CSAPrefsSubDlg::~CSAPrefsSubDlg() = default;

// Fills the controls from the members, so whatever mfn_v_LoadFromOption puts into a page has to be
// there before the page is first shown.
void CSAPrefsSubDlg::OnInitDialog() { DoDataExchange(false); }

bool CSAPrefsSubDlg::OnHelp() { return fn_b_ShowHelpTopic(m_sHelpTopic); }

void CSAPrefsSubDlg::mfn_v_Create() {
    if (m_bCreated) return;
    // The flag is set ahead of OnInitDialog, so a nested call made while the controls are being
    // filled returns at once instead of initialising the page twice.
    m_bCreated = true;
    OnInitDialog();
}

// ---- CSAPrefsDialog

CSAPrefsDialog::CSAPrefsDialog(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Option"));
    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName(QLatin1String(kIdcTree));
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(false);
    m_pTree->setFixedWidth(150);
    m_pCaption = new QLabel(this);
    m_pCaption->setObjectName(QLatin1String(kIdcCaption));
    QFont bold = m_pCaption->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_pCaption->setFont(bold);
    m_pCaption->setStyleSheet(QStringLiteral("QLabel { background: palette(dark); color: palette(bright-text); "
                                             "padding: 4px; }"));
    m_pStack = new QStackedWidget(this);
    m_pStack->setObjectName(QLatin1String(kIdcStack));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    QPushButton* help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("9"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSAPrefsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &CSAPrefsDialog::OnHelpButton);
    // The signal fires for mouse, keyboard and setCurrentItem alike, so code that moves the row
    // just for display has to block the tree's signals or it would start another page change.
    connect(m_pTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { mfn_v_OnTreeSelection(current); });

    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    body->addWidget(m_pTree);
    auto* right = new QVBoxLayout;
    right->addWidget(m_pCaption);
    right->addWidget(m_pStack, 1);
    body->addLayout(right, 1);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);
    resize(720, 500);
}

CSAPrefsDialog::~CSAPrefsDialog() = default;

// Records the page without taking ownership. The position in m_vPages is the page's index
// everywhere else: the tree row, m_iCurrent and the order in which accept validates.
void CSAPrefsDialog::mfn_v_AddPage(CSAPrefsSubDlg& page, const QString& caption) {
    m_vPages.push_back({&page, caption});
    // A child widget that is not explicitly hidden would appear together with the dialog; the page
    // becomes visible when the stack makes it current.
    page.hide();
}

CSAPrefsSubDlg* CSAPrefsDialog::mfn_p_GetPage(int index) const {
    return index >= 0 && index < mfn_i_GetPageCount() ? m_vPages[static_cast<size_t>(index)].m_pPage : nullptr;
}

void CSAPrefsDialog::showEvent(QShowEvent* event) {
    // The tree is still empty on the first show, so rows and stack entries are made once, and
    // hiding and showing the dialog again does not duplicate them. A page added after that gets no
    // row here.
    if (m_pTree->topLevelItemCount() == 0 && !m_vPages.empty()) {
        for (const SPage& page : m_vPages) {
            new QTreeWidgetItem(m_pTree, {page.m_sCaption});
            m_pStack->addWidget(page.m_pPage);
        }
        // Selecting the first row emits currentItemChanged, which runs mfn_v_OnTreeSelection and
        // then mfn_b_ShowPage(0); that is how the first page gets created and displayed.
        m_pTree->setCurrentItem(m_pTree->topLevelItem(0));
    }
    CHtmlHelpDialog::showEvent(event);
}

// Leaving the old page comes first: its controls are read into its members, and a refusal stops
// the switch before the new page is created or displayed. Then the new page joins the stack, fills
// its controls and becomes current.
bool CSAPrefsDialog::mfn_b_ShowPage(int index) {
    CSAPrefsSubDlg* page = mfn_p_GetPage(index);
    if (!page) return false;
    if (index == m_iCurrent) return true;
    // On the first call m_iCurrent is -1, so the lookup yields null and there is nothing to
    // validate.
    if (CSAPrefsSubDlg* current = mfn_p_GetPage(m_iCurrent); current && current->mfn_b_IsCreated()) {
        if (!current->UpdateData(true)) {
            // By now the tree has already moved to the clicked row, so it is put back on the page
            // still displayed. Without the blocker this would re-enter mfn_v_OnTreeSelection in
            // the middle of the refusal.
            const QSignalBlocker block(m_pTree);
            m_pTree->setCurrentItem(m_pTree->topLevelItem(m_iCurrent));
            return false;
        }
    }
    if (m_pStack->indexOf(page) < 0) m_pStack->addWidget(page);
    page->mfn_v_Create();
    mfn_v_MakeCurrent(index);
    return true;
}

// Does no range check and no validation: index must be a valid position and the page already
// created. mfn_b_ShowPage and accept both see to that.
void CSAPrefsDialog::mfn_v_MakeCurrent(int index) {
    m_pStack->setCurrentWidget(m_vPages[static_cast<size_t>(index)].m_pPage);
    m_pCaption->setText(m_vPages[static_cast<size_t>(index)].m_sCaption);
    m_iCurrent = index;
    // The row may be moved here by code rather than by the user, as when accept jumps to a failing
    // page; blocking the signal keeps that from requesting the page again.
    const QSignalBlocker block(m_pTree);
    m_pTree->setCurrentItem(m_pTree->topLevelItem(index));
}

void CSAPrefsDialog::mfn_v_OnTreeSelection(QTreeWidgetItem* current) {
    if (current) mfn_b_ShowPage(m_pTree->indexOfTopLevelItem(current));
}

void CSAPrefsDialog::OnHelpButton() {
    if (CSAPrefsSubDlg* page = mfn_p_GetPage(m_iCurrent); page && page->mfn_b_IsCreated()) {
        page->OnHelp();
        return;
    }
    fn_b_ShowHelpTopic(m_sHelpTopic);
}

void CSAPrefsDialog::accept() {
    for (int i = 0; i < mfn_i_GetPageCount(); ++i) {
        CSAPrefsSubDlg* page = mfn_p_GetPage(i);
        if (!page->mfn_b_IsCreated()) continue;
        if (!page->UpdateData(true)) {
            // mfn_b_ShowPage is unsuitable here because it would first validate the page being
            // left, which may itself hold bad values, and could refuse the jump.
            mfn_v_MakeCurrent(i);
            return;
        }
    }
    CHtmlHelpDialog::accept();
}

// ---- COptionDlg

COptionDlg::COptionDlg(QWidget* parent)
    : CSAPrefsDialog(parent),
      m_xGeneral(*new COptionGeneralPage(this)),
      m_xElements(*new COptionElementsPage(this)),
      m_xFileType(*new COptionFileTypePage(this)),
      m_xBrowser(*new COptionAgentDataPage(AGENT_BROWSER, this)),
      m_xMobileDevice(*new COptionAgentDataPage(AGENT_BROWSER, this)),
      m_xSearchEngine(*new COptionSearchEnginePage(this)),
      m_xSpider(*new COptionSpiderPage(this)),
      m_xOS(*new COptionOSPage(this)),
      m_xServerAttack(*new COptionServerAttackPage(this)),
      m_xIntranet(*new COptionIntranetPage(this)),
      m_xEmail(*new COptionEmailPage(this)),
      m_xMisc(*new COptionMiscPage(this)) {
    // Built as a browser page and switched here, before any load: the kind picks which agent list
    // the page is loaded from and saved to, so two pages sharing a kind would edit the same list.
    m_xMobileDevice.mfn_v_SetKind(AGENT_MOBILEDEVICE);
    // This order, not the order of construction, sets the tree rows and therefore which failing
    // page accept reports first. File Types comes before Elements although it is constructed after
    // it.
    const std::pair<CSAPrefsSubDlg*, const char*> pages[] = {
        {&m_xGeneral, "General"},       {&m_xFileType, "File Types"},   {&m_xElements, "Elements"},
        {&m_xEmail, "Email"},           {&m_xSearchEngine, "Search Engine"}, {&m_xBrowser, "Browser"},
        {&m_xSpider, "Spider"},         {&m_xOS, "OS"},                 {&m_xServerAttack, "Server Attack"},
        {&m_xMobileDevice, "Mobile Device"}, {&m_xIntranet, "Intranet"}, {&m_xMisc, "Misc"},
    };
    for (const auto& [page, caption] : pages) mfn_v_AddPage(*page, QString::fromLatin1(caption));
    m_sHelpTopic = "option.htm";
}

COptionDlg::~COptionDlg() = default;

std::vector<COptionAgentDataPage*> COptionDlg::mfn_x_AgentPages() const {
    // Load and save both loop over this list and use the page's kind as the index into
    // m_vAgentList; an agent page left out here would neither receive nor return its list.
    return {&m_xBrowser, &m_xMobileDevice, &m_xSpider, &m_xOS, &m_xServerAttack};
}

void COptionDlg::mfn_v_LoadFromOption(const CWebLogOption& option) {
    const CReportExportOption& report = option.m_xReportExportOption;
    const CAnalyzeOption& analyze = option.m_xAnalyzeOption;
    m_xGeneral.m_iDateFormat = report.m_iDateFormat;
    m_xGeneral.m_b3DChart = report.m_b3DChart;
    m_xGeneral.m_bShowSEInReferrer = option.m_bShowSEInReferrer;
    m_xGeneral.m_bIgnoreInternalReferrer = option.m_bIgnoreInternalReferrer;
    m_xGeneral.m_iSessionLength = option.m_iSessionLength;
    m_xGeneral.m_bLaunchBrowser = option.m_bLaunchBrowser;
    m_xGeneral.m_bConvertFileNameToLowCase = analyze.m_bConvertFileNameToLowCase;
    m_xGeneral.m_bIgnoreParameter = analyze.m_bIgnoreParameter;
    m_xGeneral.m_bCacheTitle = option.m_xPageTitleOption.m_bCacheTitle;
    m_xGeneral.m_iCacheDays = option.m_xPageTitleOption.m_iCacheDays;
    m_xGeneral.m_iCacheCount = option.m_xPageTitleOption.m_iCacheCount;
    m_xGeneral.m_bCheckNewVersion = option.m_bCheckNewVersion;

    int* const counts = m_xElements.m_aiValue;
    counts[COptionElementsPage::eTable] = report.m_iItemCountInTable;
    counts[COptionElementsPage::eHorzBar] = report.m_iItemCountInHorzBarChart;
    counts[COptionElementsPage::eLine] = report.m_iItemCountInLineChart;
    counts[COptionElementsPage::ePie] = report.m_iItemCountInPieChart;
    counts[COptionElementsPage::eTrackedFiles] = analyze.m_iTrackFileLimit;
    counts[COptionElementsPage::eMaxPathDepth] = analyze.m_iMaxPathDepth;

    const CEmailServerOptionData& mail = option.m_xEmailServerOption;
    m_xEmail.m_iType = mail.m_iType;
    m_xEmail.m_sServer = mail.m_sServer;
    m_xEmail.m_sMailFrom = mail.m_sMailFrom;
    m_xEmail.m_sAccount = mail.m_sAccount;
    m_xEmail.m_sPassword = mail.m_sPassword;
    m_xEmail.m_bAllowPlainAuth = mail.m_bAllowPlainAuth;
    m_xEmail.m_sMAPIProfile = mail.m_sMAPIProfile;
    m_xEmail.m_sMAPIPassword = mail.m_sMAPIPassword;

    // Half a percent is added because the cast truncates: 0.29 * 100 is slightly below 29 in
    // double arithmetic and would show as 28, while (0.29 + 0.005) * 100 is about 29.5 and gives
    // 29.
    m_xMisc.m_iCPUPercent = static_cast<int>((analyze.m_dCPUPercent + 0.005) * 100);
    // The page value is the debug level shifted up by one, so level 0 shows as 1;
    // mfn_v_SaveToOption subtracts it again.
    m_xMisc.m_iLogLevel = fn_i_GetDebugLevel() + 1;
    m_xMisc.m_bHaltOnError = option.m_bHaltOnError;
    // 1024 is hexadecimal 400, the value used when no locale is stored. A stored text is read as
    // hexadecimal: "409" becomes 1033.
    m_xMisc.m_iLocaleID = 1024;
    if (!option.m_sLocale.empty()) m_xMisc.m_iLocaleID = static_cast<int>(std::strtoul(option.m_sLocale.c_str(), nullptr, 16));

    m_xFileType.m_vFileTypes = option.m_vFileType;
    m_xSearchEngine.m_vEngines = option.m_vSearchEngine;
    for (COptionAgentDataPage* page : mfn_x_AgentPages()) page->m_vList = option.m_vAgentList[page->mfn_i_GetKind()];
    m_xIntranet.m_vRecords = option.m_xIntranetOption.m_vRecords;
}

void COptionDlg::mfn_v_SaveToOption(CWebLogOption& option) const {
    CReportExportOption& report = option.m_xReportExportOption;
    CAnalyzeOption& analyze = option.m_xAnalyzeOption;
    report.m_iDateFormat = m_xGeneral.m_iDateFormat;
    report.m_b3DChart = m_xGeneral.m_b3DChart == 1;
    option.m_bShowSEInReferrer = m_xGeneral.m_bShowSEInReferrer == 1;
    option.m_bIgnoreInternalReferrer = m_xGeneral.m_bIgnoreInternalReferrer == 1;
    option.m_iSessionLength = m_xGeneral.m_iSessionLength;
    option.m_bLaunchBrowser = m_xGeneral.m_bLaunchBrowser == 1;
    analyze.m_bConvertFileNameToLowCase = m_xGeneral.m_bConvertFileNameToLowCase == 1;
    analyze.m_bIgnoreParameter = m_xGeneral.m_bIgnoreParameter == 1;
    option.m_xPageTitleOption.m_bCacheTitle = m_xGeneral.m_bCacheTitle == 1;
    option.m_xPageTitleOption.m_iCacheDays = m_xGeneral.m_iCacheDays;
    option.m_xPageTitleOption.m_iCacheCount = m_xGeneral.m_iCacheCount;
    option.m_bCheckNewVersion = m_xGeneral.m_bCheckNewVersion == 1;

    const int* counts = m_xElements.m_aiValue;
    report.m_iItemCountInTable = counts[COptionElementsPage::eTable];
    report.m_iItemCountInHorzBarChart = counts[COptionElementsPage::eHorzBar];
    report.m_iItemCountInLineChart = counts[COptionElementsPage::eLine];
    report.m_iItemCountInPieChart = counts[COptionElementsPage::ePie];
    analyze.m_iTrackFileLimit = counts[COptionElementsPage::eTrackedFiles];
    analyze.m_iMaxPathDepth = counts[COptionElementsPage::eMaxPathDepth];

    CEmailServerOptionData& mail = option.m_xEmailServerOption;
    mail.m_iType = m_xEmail.m_iType;
    mail.m_sServer = m_xEmail.m_sServer;
    mail.m_sMailFrom = m_xEmail.m_sMailFrom;
    mail.m_sAccount = m_xEmail.m_sAccount;
    mail.m_sPassword = m_xEmail.m_sPassword;
    mail.m_bAllowPlainAuth = m_xEmail.m_bAllowPlainAuth;
    mail.m_sMAPIProfile = m_xEmail.m_sMAPIProfile;
    mail.m_sMAPIPassword = m_xEmail.m_sMAPIPassword;

    // 100 is mapped to exactly 1.0 instead of relying on the float product, and the next line caps
    // larger percentages at 1.0. A value such as 25 becomes about 0.25, which the load turns back
    // into 25.
    double cpu = m_xMisc.m_iCPUPercent == 100 ? 1.0 : static_cast<double>(static_cast<float>(m_xMisc.m_iCPUPercent) * 0.01f);
    analyze.m_dCPUPercent = cpu > 1.0 ? 1.0 : cpu;
    fn_v_SetDebugLevel(m_xMisc.m_iLogLevel - 1);
    option.m_bHaltOnError = m_xMisc.m_bHaltOnError == 1;
    // Written as hexadecimal without a prefix to match the base 16 read in the load: 1033 becomes
    // "409". An empty locale comes back as "400" if the page leaves the value alone.
    option.m_sLocale = fn_s_Format("%x", static_cast<unsigned>(m_xMisc.m_iLocaleID));

    option.m_vFileType = m_xFileType.m_vFileTypes;
    option.m_vSearchEngine = m_xSearchEngine.m_vEngines;
    for (const COptionAgentDataPage* page : mfn_x_AgentPages()) option.m_vAgentList[page->mfn_i_GetKind()] = page->m_vList;
    option.m_xIntranetOption.m_vRecords = m_xIntranet.m_vRecords;
}

// ---- The Option command

bool fn_b_RunOptionCommand(QWidget* parent, CLogDataManager& root, const std::function<int(COptionDlg&)>& exec) {
    CWebLogOption& option = root.m_xOption;
    // Taken before the dialog runs, because the save replaces the whole engine vector and with it
    // the ids. With duplicate names emplace keeps the id of the first.
    std::map<std::string, int32_t> engineIds;
    for (const CSearchEngineData& engine : option.m_vSearchEngine) engineIds.emplace(engine.m_sName, engine.m_iID);
    // A copy, not a reference: mfn_v_SaveToOption overwrites the original, and the comparison
    // below needs the former counts.
    const CReportExportOption oldLook = option.m_xReportExportOption;
    const bool oldLaunchBrowser = option.m_bLaunchBrowser;

    COptionDlg dialog(parent);
    dialog.mfn_v_LoadFromOption(option);
    const int result = exec ? exec(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return false;
    dialog.mfn_v_SaveToOption(option);

    if (option.m_bLaunchBrowser != oldLaunchBrowser) QSettings().setValue(QStringLiteral("Confirm/AlwaysRemind"), 1);
    option.mfn_v_RefreshFileTypeMap();
    for (CSearchEngineData& engine : option.m_vSearchEngine) {
        // The match is by exact name: an engine that was renamed or newly added is not found and
        // keeps the id it came back with from the page.
        const auto known = engineIds.find(engine.m_sName);
        if (known != engineIds.end()) engine.m_iID = known->second;
    }
    const CReportExportOption& look = option.m_xReportExportOption;
    // An entry pairs a report type with its new count first and its old count second, the order in
    // which they are passed on: changing the table default from 20 to 50 passes 50, then 20.
    const std::pair<EReportType, std::pair<int32_t, int32_t>> counts[] = {
        {RPTTYPE_BAR, {look.m_iItemCountInHorzBarChart, oldLook.m_iItemCountInHorzBarChart}},
        {RPTTYPE_PIE, {look.m_iItemCountInPieChart, oldLook.m_iItemCountInPieChart}},
        {RPTTYPE_LINE, {look.m_iItemCountInLineChart, oldLook.m_iItemCountInLineChart}},
        {RPTTYPE_TABLE, {look.m_iItemCountInTable, oldLook.m_iItemCountInTable}},
    };
    for (const auto& [type, change] : counts) {
        if (change.first == change.second) continue;
        for (const auto& project : root.m_vpProject)
            for (const auto& profile : project->m_vpProfile)
                profile->m_xReport.mfn_v_ApplyItemCountChange(type, change.first, change.second);
    }
    // Both calls depend on the new values, so they follow the save; the pointer refers to the
    // options inside root, which outlive this dialog.
    option.mfn_v_ApplyFormatSettings();
    fn_v_SetReportLookOption(&option.m_xReportExportOption);
    return true;
}
