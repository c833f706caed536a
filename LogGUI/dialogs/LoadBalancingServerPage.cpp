// Copyright (c) Kurmo Rivex developers.
#include "dialogs/LoadBalancingServerPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/ProfilePropertySheet.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "shell/GuiStrings.h"

namespace {

QString fn_q(const std::string& text) { return QString::fromStdString(text); }

// A list row holding its own copy of one server record.
class CServerItem : public QTreeWidgetItem {
public:
    // The row text is a copy of the name, so code that changes m_xServer has to set the text
    // again, as OnEdit does.
    explicit CServerItem(const CServerLogCfgData& server) : m_xServer(server) { setText(0, fn_q(server.m_sName)); }
    CServerLogCfgData m_xServer;
};

// Picks the page that asks for the source's details; local files, eNone and unknown values go
// straight to the file list.
int fn_i_SourcePage(int source) {
    switch (source) {
        case CServerLogCfgData::eFTP: return kIddFTP;
        case CServerLogCfgData::eHTTP: return kIddHTTP;
        case CServerLogCfgData::eODBC: return kIddODBC;
        default: return kIddLogFiles;
    }
}

}  // namespace

// Fills the pages' members. The source type and server name belong to the format page, so
// CServerLogCfgDlg handles them itself.
void SSourcePages::mfn_v_Load(const CServerLogCfgData& server) const {
    download->m_cacheInfo = server.m_xDownloadCache;
    odbc->m_odbcInfo = server.m_xODBC;
    ftp->m_ftpInfo = server.m_xFTPServer;
    http->m_httpInfo = server.m_xHttpServer;
    files->m_vFileNames = server.m_vsFile;
    files->mfn_v_FileNamesToText();
}

// Reads members, so edits still in a page's controls must be taken over with UpdateData(true)
// first, as mfn_b_Check does.
void SSourcePages::mfn_v_Save(CServerLogCfgData& server) const {
    server.m_xDownloadCache = download->m_cacheInfo;
    server.m_xODBC = odbc->m_odbcInfo;
    server.m_xFTPServer = ftp->m_ftpInfo;
    server.m_xHttpServer = http->m_httpInfo;
    server.m_vsFile = files->m_vFileNames;
}

// Returns the string id of the first missing entry, or 0. ODBC needs a connect name and a table
// but no files; FTP and HTTP need a server and then, like local sources, a file name.
uint32_t fn_u_GetSourceProblem(const CServerLogCfgData& server) {
    switch (server.m_iType) {
        case CServerLogCfgData::eODBC:
            if (fn_s_Trim(server.m_xODBC.m_sConnectName).empty()) return CDomainODBCInfoPage::IDS_NO_DSN;
            if (fn_s_Trim(server.m_xODBC.m_sTableName).empty()) return CDomainODBCInfoPage::IDS_NO_TABLE;
            return 0;
        case CServerLogCfgData::eFTP:
            if (fn_s_Trim(server.m_xFTPServer.m_sServer).empty()) return CServerInfoPage::IDS_NO_SERVER;
            break;
        case CServerLogCfgData::eHTTP:
            if (fn_s_Trim(server.m_xHttpServer.m_sServerURL).empty()) return CServerInfoPage::IDS_NO_SERVER;
            break;
        default: break;
    }
    // One name that isn't blank is enough: a list of "", " " and "a.log" passes, while an empty
    // list fails.
    for (const std::string& file : server.m_vsFile)
        if (!fn_s_Trim(file).empty()) return 0;
    return CProjectLogFilesPage::IDS_NO_FILE_NAME;
}

bool SSourcePages::mfn_b_Check(CKurmoPropertySheet* sheet, int source) const {
    // Stays null for local and ODBC sources, which have neither a server page nor a download page
    // to check.
    CSIPropertyPage* server = source == CServerLogCfgData::eFTP    ? static_cast<CSIPropertyPage*>(ftp)
                              : source == CServerLogCfgData::eHTTP ? static_cast<CSIPropertyPage*>(http)
                                                                   : nullptr;
    std::vector<CSIPropertyPage*> pages;
    if (source == CServerLogCfgData::eODBC)
        pages = {odbc};
    else if (server)
        pages = {server, download, files};
    else
        pages = {files};
    for (CSIPropertyPage* page : pages) {
        // A page that isn't initialized is skipped and counts with the values its members hold.
        // The first page that rejects its input is brought up and ends the check.
        if (page->mfn_b_IsInitialized() && !page->UpdateData(true)) {
            fn_v_ActivatePage(sheet, page);
            return false;
        }
    }
    CServerLogCfgData record;
    record.m_iType = source;
    mfn_v_Save(record);
    const uint32_t problem = fn_u_GetSourceProblem(record);
    // In page order: the server, the download folder, the files or table.
    if (problem != CServerInfoPage::IDS_NO_SERVER && server && !download->mfn_b_CheckData(sheet)) return false;
    if (problem == 0) return true;
    CSIPropertyPage* page = problem == CServerInfoPage::IDS_NO_SERVER           ? server
                            : problem == CProjectLogFilesPage::IDS_NO_FILE_NAME ? static_cast<CSIPropertyPage*>(files)
                                                                                 : odbc;
    fn_v_ActivatePage(sheet, page);
    return fn_b_FailOn(nullptr, fn_s_LoadGuiString(problem));
}

// ---- Format page of one server

CLBLogFileFormatPage::CLBLogFileFormatPage(CServerLogCfgDlg* dialog)
    : CSIPropertyPage(QStringLiteral("Format")), m_pDialog(dialog) {
    m_sHelpTopic = "nw_format.htm";
    fn_v_SetPageId(this, kIddServerFormat);
    auto* layout = new QGridLayout(this);
    m_pName = new QLineEdit(this);
    m_pSource = new QComboBox(this);
    // The entry's index is stored as m_iLogSource and compared with the CServerLogCfgData source
    // values, so the order of entries and those values must agree.
    m_pSource->addItems({QStringLiteral("Local File"), QStringLiteral("FTP"), QStringLiteral("HTTP"),
                         QStringLiteral("ODBC")});
    layout->addWidget(new QLabel(QStringLiteral("Server Name:"), this), 0, 0);
    layout->addWidget(m_pName, 0, 1);
    layout->setRowMinimumHeight(1, 12);
    layout->addWidget(new QLabel(QStringLiteral("Please select how to retrieve log files:"), this), 2, 0, 1, 2);
    layout->addWidget(m_pSource, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(4, 1);
    // activated fires on a user's choice, not on setCurrentIndex, so filling the control in
    // DoDataExchange doesn't rearrange the pages.
    connect(m_pSource, &QComboBox::activated, this, &CLBLogFileFormatPage::OnSelEndOkSource);
}

bool CLBLogFileFormatPage::DoDataExchange(bool save) {
    if (!save) {
        m_pSource->setCurrentIndex(m_iLogSource);
        m_pName->setText(fn_q(m_sServerName));
        return true;
    }
    m_iLogSource = std::max(0, m_pSource->currentIndex());
    m_sServerName = m_pName->text().trimmed().toStdString();
    // Shows the name as stored, so blanks around it vanish from the field; a name made of blanks
    // is refused as empty.
    m_pName->setText(fn_q(m_sServerName));
    if (m_sServerName.empty()) return fn_b_FailOn(m_pName, fn_s_LoadGuiString(IDS_NO_SERVER_NAME));
    return true;
}

void CLBLogFileFormatPage::OnSelEndOkSource(int index) {
    // Stored at once because mfn_v_ArrangePages reads it. In a wizard that call does nothing, and
    // OnWizardNext picks the page from the same field.
    m_iLogSource = std::max(0, index);
    m_pDialog->mfn_v_ArrangePages();
}

int CLBLogFileFormatPage::OnWizardNext() {
    // Builds the folder part from the project and server names, such as "Shop/Server 2" when both
    // are valid file names as they stand. When an existing server is edited, the folder part is
    // left alone here.
    if (m_pDialog->mfn_b_IsWizard())
        m_pDialog->m_pDownload->m_sFolderPart =
            fn_s_GetValidFileName(m_pDialog->m_sProjectName, "") + "/" + fn_s_GetValidFileName(m_sServerName, "");
    return fn_i_FindPageIndex(this, fn_i_SourcePage(m_iLogSource));
}

// ---- Source page variants

int CLBFTPInfoPage::OnWizardBack() { return fn_i_FindPageIndex(this, kIddServerFormat); }

// Jumps by page id skip the pages of other sources, since the wizard keeps all six pages in the
// sheet.
int CLBHTTPInfoPage::OnWizardNext() { return fn_i_FindPageIndex(this, kIddDownload); }
int CLBHTTPInfoPage::OnWizardBack() { return fn_i_FindPageIndex(this, kIddServerFormat); }

int CLBDownloadInfoPage::OnWizardBack() {
    const CLogSourceSheet* sheet = fn_p_GetSourceSheet(this);
    const int source = sheet ? sheet->mfn_i_GetLogSource() : CServerLogCfgData::eNone;
    if (source == CServerLogCfgData::eFTP || source == CServerLogCfgData::eHTTP)
        return fn_i_FindPageIndex(this, fn_i_SourcePage(source));
    return fn_i_FindPageIndex(this, kIddServerFormat);
}

int CLBDomainODBCInfoPage::OnWizardNext() { return fn_i_FindPageIndex(this, kIddODBC); }
int CLBDomainODBCInfoPage::OnWizardBack() { return fn_i_FindPageIndex(this, kIddServerFormat); }

int CLBProjectLogFilesPage::OnWizardBack() {
    // FTP and HTTP go back to the download page, not to their server page, because the download
    // page lies between the two.
    switch (mfn_i_GetLogSource()) {
        case CServerLogCfgData::eFTP:
        case CServerLogCfgData::eHTTP: return fn_i_FindPageIndex(this, kIddDownload);
        case CServerLogCfgData::eODBC: return fn_i_FindPageIndex(this, kIddODBC);
        default: return fn_i_FindPageIndex(this, kIddServerFormat);
    }
}

// ---- The per-server dialog

CServerLogCfgDlg::CServerLogCfgDlg(bool wizard, QWidget* parent)
    : CKurmoPropertySheet(QStringLiteral("Wizard"), wizard, parent),
      m_pFormat(new CLBLogFileFormatPage(this)),
      m_pFTP(new CLBFTPInfoPage),
      m_pHTTP(new CLBHTTPInfoPage),
      m_pDownload(new CLBDownloadInfoPage),
      m_pLogFiles(new CLBProjectLogFilesPage),
      m_pODBC(new CLBDomainODBCInfoPage),
      m_iWizard(wizard ? 1 : 0) {
    // The wizard keeps this order and all six pages; a property dialog drops the ones its source
    // doesn't need in mfn_v_ArrangePages.
    for (CSIPropertyPage* page : std::initializer_list<CSIPropertyPage*>{m_pFormat, m_pFTP, m_pHTTP, m_pDownload,
                                                                           m_pODBC, m_pLogFiles})
        AddPage(page);
    mfn_v_SetFinishOnLastPageOnly(true);
}

CServerLogCfgDlg::~CServerLogCfgDlg() = default;

// Call this before the dialog is shown: showEvent arranges the pages by the source set here.
void CServerLogCfgDlg::mfn_v_LoadFromServer(const CServerLogCfgData& server) {
    m_pFormat->m_iLogSource = server.m_iType;
    mfn_x_SourcePages().mfn_v_Load(server);
    m_pFormat->m_sServerName = server.m_sName;
}

void CServerLogCfgDlg::mfn_v_SaveToServer(CServerLogCfgData& server) {
    server.m_iType = m_pFormat->m_iLogSource;
    mfn_x_SourcePages().mfn_v_Save(server);
    server.m_sName = m_pFormat->m_sServerName;
}

// Does nothing for a page that isn't in the sheet, so mfn_v_ArrangePages can run after each change
// of source. The member pointer is kept, so mfn_v_Insert can bring the page back later.
void CServerLogCfgDlg::mfn_v_Remove(CSIPropertyPage* page) {
    if (fn_i_IndexOfPage(this, page) >= 0) RemovePage(page);
}

void CServerLogCfgDlg::mfn_v_Insert(int index, CSIPropertyPage* page) {
    if (fn_i_IndexOfPage(this, page) < 0) mfn_v_InsertPage(std::min(index, mfn_i_GetPageCount()), page);
}

// Pages to drop go first, so that the insert indexes count from what remains. Switching from HTTP
// to FTP leaves format, download and files; FTP then goes in at 1, and the other two inserts do
// nothing because their pages are present.
void CServerLogCfgDlg::mfn_v_ArrangePages() {
    if (m_iWizard) return;
    switch (m_pFormat->m_iLogSource) {
        case CServerLogCfgData::eLocal:
            for (CSIPropertyPage* page : std::initializer_list<CSIPropertyPage*>{m_pFTP, m_pDownload, m_pHTTP, m_pODBC})
                mfn_v_Remove(page);
            mfn_v_Insert(1, m_pLogFiles);
            break;
        case CServerLogCfgData::eHTTP:
            mfn_v_Remove(m_pFTP);
            mfn_v_Remove(m_pODBC);
            mfn_v_Insert(1, m_pHTTP);
            mfn_v_Insert(2, m_pDownload);
            mfn_v_Insert(3, m_pLogFiles);
            break;
        case CServerLogCfgData::eODBC:
            for (CSIPropertyPage* page :
                 std::initializer_list<CSIPropertyPage*>{m_pFTP, m_pDownload, m_pHTTP, m_pLogFiles})
                mfn_v_Remove(page);
            mfn_v_Insert(1, m_pODBC);
            break;
        default:
            mfn_v_Remove(m_pHTTP);
            mfn_v_Remove(m_pODBC);
            mfn_v_Insert(1, m_pFTP);
            mfn_v_Insert(2, m_pDownload);
            mfn_v_Insert(3, m_pLogFiles);
            break;
    }
}

void CServerLogCfgDlg::showEvent(QShowEvent* event) {
    // Runs at the first show, not in the constructor, because the source is loaded in between.
    // m_bShown is set last, as the move below also needs its old value.
    if (!m_bShown) mfn_v_ArrangePages();
    CKurmoPropertySheet::showEvent(event);
    // Offset from the project sheet it would otherwise cover exactly.
    if (!m_bShown && parentWidget()) move(parentWidget()->window()->pos() + QPoint(60, 60));
    m_bShown = true;
}

void CServerLogCfgDlg::done(int result) {
    if (result == IDOK || result == ID_WIZFINISH) {
        // Returning without the base call keeps the dialog open. The format page goes first
        // because its update sets the m_iLogSource that the source check uses.
        if (m_pFormat->mfn_b_IsInitialized() && !m_pFormat->UpdateData(true)) return;
        if (!mfn_x_SourcePages().mfn_b_Check(this, m_pFormat->m_iLogSource)) return;
    } else {
        // With any other result the input is dropped, so the folders the download page created go
        // too.
        m_pDownload->mfn_v_RemoveCreatedFolders();
    }
    CKurmoPropertySheet::done(result);
}

// ---- Servers page

CLoadBalancingServerPage::CLoadBalancingServerPage() : CSIPropertyPage(QStringLiteral("Servers")) {
    m_sHelpTopic = "nw_servers.htm";
    fn_v_SetPageId(this, kIddServers);
    auto* layout = new QGridLayout(this);
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setHeaderLabels({QStringLiteral("Name")});
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setAllColumnsShowFocus(true);
    auto* buttons = new QVBoxLayout;
    const std::pair<const char*, void (CLoadBalancingServerPage::*)()> actions[] = {
        {"Add", &CLoadBalancingServerPage::OnAdd},
        {"Edit", &CLoadBalancingServerPage::OnEdit},
        {"Remove", &CLoadBalancingServerPage::OnRemove},
        {"Clear", &CLoadBalancingServerPage::OnClear},
    };
    for (const auto& [text, handler] : actions) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        connect(button, &QPushButton::clicked, this, handler);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addWidget(m_pList, 0, 0);
    layout->addLayout(buttons, 0, 1);
    layout->setColumnStretch(0, 1);
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, &CLoadBalancingServerPage::OnEdit);
    m_fnRunServerDlg = [](CServerLogCfgDlg& dialog) { return dialog.DoModal(); };
}

// Saving doesn't refuse an empty or incomplete list; mfn_b_CheckServers does that.
bool CLoadBalancingServerPage::DoDataExchange(bool save) {
    if (!save)
        mfn_v_FillList();
    else
        mfn_b_ReadList();
    return true;
}

int CLoadBalancingServerPage::OnWizardNext() { return fn_i_FindPageIndex(this, kIddAdvertising); }

void CLoadBalancingServerPage::mfn_v_FitColumn() { m_pList->resizeColumnToContents(0); }

void CLoadBalancingServerPage::mfn_v_AddServerItem(const CServerLogCfgData& server) {
    m_pList->addTopLevelItem(new CServerItem(server));
}

void CLoadBalancingServerPage::mfn_v_FillList() {
    m_pList->clear();
    for (const CServerLogCfgData& server : m_vServers) mfn_v_AddServerItem(server);
    mfn_v_FitColumn();
}

bool CLoadBalancingServerPage::mfn_b_ReadList() {
    const int count = m_pList->topLevelItemCount();
    // The rows hold the current state, and m_vServers is rebuilt from them in row order. A row
    // without a record cuts the result short: a failure at row 2 keeps records 0 and 1.
    m_vServers.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto* item = dynamic_cast<const CServerItem*>(m_pList->topLevelItem(i));
        if (!item) {
            KLOG_ERROR(fn_s_Format("server row %d has no record", i));
            m_vServers.resize(static_cast<size_t>(i));
            return false;
        }
        m_vServers[static_cast<size_t>(i)] = item->m_xServer;
    }
    return true;
}

std::string CLoadBalancingServerPage::mfn_s_GetNewServerName() const {
    const int count = m_pList->topLevelItemCount();
    // Starts after the row count: with rows "Server 1" and "Server 3" it tries 3, finds it taken
    // and returns "Server 4". With fewer than 99 rows one of the 99 tries must be free, so the
    // fixed name at the end needs at least that many.
    for (int n = count + 1; n <= count + 99; ++n) {
        const QString name = QStringLiteral("Server %1").arg(n);
        bool taken = false;
        for (int i = 0; i < count && !taken; ++i) taken = m_pList->topLevelItem(i)->text(0) == name;
        if (!taken) return name.toStdString();
    }
    return "Server 1st";
}

std::string CLoadBalancingServerPage::mfn_s_GetProjectName() const {
    // A supplied function wins over the lookup in the sheet. If the lookup finds no
    // CProjectInfoPage, the name is empty.
    if (m_fnGetProjectName) return m_fnGetProjectName();
    const CKurmoPropertySheet* sheet = fn_p_GetSheet(this);
    const int index = fn_i_FindPageIndex(this, kIddGeneral);
    const auto* general = sheet ? dynamic_cast<const CProjectInfoPage*>(sheet->mfn_p_GetPage(index)) : nullptr;
    return general ? general->m_sProjectName : std::string();
}

void CLoadBalancingServerPage::OnAdd() {
    CServerLogCfgDlg dialog(true, this);
    dialog.m_sProjectName = mfn_s_GetProjectName();
    dialog.m_pFormat->m_sServerName = mfn_s_GetNewServerName();
    // Other results leave the list as it was. A new server lives in its row until mfn_b_ReadList
    // copies it to m_vServers.
    if (m_fnRunServerDlg(dialog) != CKurmoPropertySheet::ID_WIZFINISH) return;
    CServerLogCfgData server;
    dialog.mfn_v_SaveToServer(server);
    mfn_v_AddServerItem(server);
    mfn_v_FitColumn();
}

void CLoadBalancingServerPage::OnEdit() {
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_SELECT_SERVER));
        return;
    }
    auto* item = dynamic_cast<CServerItem*>(selected.front());
    if (!item) {
        KLOG_ERROR("the selected server row has no record");
        return;
    }
    CServerLogCfgDlg dialog(false, this);
    dialog.mfn_v_LoadFromServer(item->m_xServer);
    dialog.setWindowTitle(QStringLiteral("Properties for %1").arg(fn_q(item->m_xServer.m_sName)));
    if (m_fnRunServerDlg(dialog) != CKurmoPropertySheet::IDOK) return;
    // Written into the row's own record, so fields the dialog doesn't set keep their values.
    dialog.mfn_v_SaveToServer(item->m_xServer);
    item->setText(0, fn_q(item->m_xServer.m_sName));
    mfn_v_FitColumn();
}

bool CLoadBalancingServerPage::mfn_b_CheckServers(CKurmoPropertySheet* sheet) {
    // Once the page is initialized, its rows may be newer than m_vServers; before that, the
    // records already in m_vServers count.
    if (mfn_b_IsInitialized()) mfn_b_ReadList();
    if (m_vServers.empty()) {
        fn_v_ActivatePage(sheet, this);
        return fn_b_FailOn(nullptr, "Please add a server: the project has no log source.");
    }
    for (size_t i = 0; i < m_vServers.size(); ++i) {
        const uint32_t problem = fn_u_GetSourceProblem(m_vServers[i]);
        if (problem == 0) continue;
        fn_v_ActivatePage(sheet, this);
        // Row and record share an index because mfn_b_ReadList keeps the order; topLevelItem gives
        // null if there is no such row.
        if (QTreeWidgetItem* row = m_pList->topLevelItem(static_cast<int>(i))) m_pList->setCurrentItem(row);
        return fn_b_FailOn(nullptr, m_vServers[i].m_sName + ": " + fn_s_LoadGuiString(problem));
    }
    return true;
}

// Deleting a QTreeWidgetItem also takes it out of its tree, and selectedItems returns a separate
// list, so the loop isn't disturbed.
void CLoadBalancingServerPage::OnRemove() { qDeleteAll(m_pList->selectedItems()); }

void CLoadBalancingServerPage::OnClear() { m_pList->clear(); }
