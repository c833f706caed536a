// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProjectGeneralPages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "dialogs/KurmoFileDialog.h"
#include "dialogs/ProfilePropertySheet.h"
#include "dialogs/ProjectSourcePages.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/GuiStrings.h"

namespace {

// The macro commands of the File Names page: command, menu text (empty:
// not in the menu), macro id.
struct SMacroCommand {
    int m_iCommand;
    const char* m_pText;
    int m_iMacro;
};
// The menu follows the order of this table, and OnMacro takes the first row with a matching
// command, so command numbers must be unique.
constexpr SMacroCommand kMacroCommands[] = {
    {32847, "Last two digits of year", 8},
    {32848, "All four digits of year", 11},
    {32849, "Abbreviated text of month", 14},
    {32821, "Two digits that represent month", 17},
    {32850, "Two digits that represent day", 20},
    {32851, "Index to the day in week", 23},
    {32852, "Index to the day in year", 26},
    {32853, "Hour", 29},
    {32854, "Minute", 32},
    {32855, "Second", 35},
    {32856, "Index to the week in year", 38},
    {32857, "Index to the week in month", 41},
    {32858, "Abbreviated text of weekday", 44},
    {32819, "", 15},
    {32820, "", 16},
};

std::string fn_s_Trim(const std::string& text) {
    // Text of nothing but white space returns empty here; after this test a last character is
    // certain to exist. For "  a b " first is 2 and last is 4, so three characters, "a b", are
    // kept.
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// The user's time separator (at most 4 characters), ":" by default.
QString fn_s_GetTimeSeparator() {
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString separator;
    // Skips the run of "h" and collects what stands before the "m": "HH:mm:ss" gives ":". The
    // limit of four characters also ends the loop when no "m" follows.
    const int start = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (start >= 0) {
        int i = start;
        while (i < format.size() && format[i].toLower() == QLatin1Char('h')) ++i;
        while (i < format.size() && format[i] != QLatin1Char('m') && separator.size() < 4) separator += format[i++];
    }
    // Trimming is only the test for a blank result; a usable separator is returned with its
    // spaces. A format without "h" also ends up with ":".
    return separator.trimmed().isEmpty() ? QStringLiteral(":") : separator;
}

}  // namespace

// ---- General page

CProjectInfoPage::CProjectInfoPage() : CSIPropertyPage(QStringLiteral("General")) {
    m_sHelpTopic = "nw_general.htm";
    fn_v_SetPageId(this, kIddGeneral);
    auto* layout = new QGridLayout(this);
    m_pName = new QLineEdit(this);
    m_pURL = new QLineEdit(this);
    m_pHomePages = new QComboBox(this);
    m_pHomePages->setEditable(true);
    // Text typed by the user stays in the edit line and is not added to the list of suggestions.
    m_pHomePages->setInsertPolicy(QComboBox::NoInsert);
    QStringList homePages = {QStringLiteral("index.html"),  QStringLiteral("default.html"),
                             QStringLiteral("index.htm"),   QStringLiteral("default.htm"),
                             QStringLiteral("default.asp"), QStringLiteral("default.php"),
                             QStringLiteral("index.aspx"),  QStringLiteral("default.aspx"),
                             QStringLiteral("index.html index.htm default.html default.htm default.asp "
                                            "default.php index.php default.aspx index.aspx")};
    homePages.sort();  // a sorted combo
    m_pHomePages->addItems(homePages);
    m_pHomePages->setMinimumContentsLength(24);
    // The width follows the 24 characters set above instead of the longest entry, which lists nine
    // file names and would stretch the page.
    m_pHomePages->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pSign = new QComboBox(this);
    m_pSign->addItems({QStringLiteral("+"), QStringLiteral("-")});
    m_pClock = new QTimeEdit(this);
    m_pClock->setDisplayFormat(QStringLiteral("HH:mm:ss"));

    int row = 0;
    layout->addWidget(new QLabel(QStringLiteral("Project Name:"), this), row, 0);
    layout->addWidget(m_pName, row++, 1, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Site URL:"), this), row, 0);
    layout->addWidget(m_pURL, row++, 1, 1, 3);
    auto* example = new QLabel(QStringLiteral("For example: www.example.com, example.com, http://192.168.0.1/"), this);
    example->setEnabled(false);
    layout->addWidget(example, row++, 1, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Home Page File Names:"), this), row, 0);
    layout->addWidget(m_pHomePages, row++, 1, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Time Adjust:"), this), row, 0);
    layout->addWidget(m_pSign, row, 1);
    layout->addWidget(m_pClock, row++, 2);
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(row, 1);
}

bool CProjectInfoPage::OnInitDialog() {
    CSIPropertyPage::OnInitDialog();
    const QString separator = fn_s_GetTimeSeparator();
    // %1 appears twice and both places are replaced: a "." gives "HH.mm.ss". This takes the place
    // of the fixed format from the constructor.
    m_pClock->setDisplayFormat(QStringLiteral("HH%1mm%1ss").arg(separator));
    return true;
}

bool CProjectInfoPage::DoDataExchange(bool save) {
    if (!save) {
        m_pHomePages->setEditText(QString::fromStdString(m_sHomePagesText));
        m_pName->setText(QString::fromStdString(m_sProjectName));
        m_pURL->setText(QString::fromStdString(m_sURLText));
        m_pClock->setTime(m_xClock);
        // Only 1 selects "-"; any other stored value shows as "+".
        m_pSign->setCurrentIndex(m_iSign == 1 ? 1 : 0);
        return true;
    }
    m_sHomePagesText = m_pHomePages->currentText().toStdString();
    m_sProjectName = fn_s_Trim(m_pName->text().toStdString());
    // The name is the one required field. A failure returns before the URL, clock and sign are
    // stored, so these members keep their previous values.
    if (m_sProjectName.empty()) return fn_b_FailOn(m_pName, "Please enter a name for the project.");
    m_sURLText = fn_s_Trim(m_pURL->text().toStdString());
    m_xClock = m_pClock->time();
    // currentIndex() is -1 when nothing is selected, which is stored as 0, the "+" entry.
    m_iSign = std::max(0, m_pSign->currentIndex());
    // The lists are derived from the texts just stored, so this must follow both assignments. The
    // results are not checked: an empty text gives an empty list and the page is still accepted.
    mfn_i_ParseURLs();
    mfn_i_ParseMultiStr(m_sHomePagesText, m_vHomePages);
    return true;
}

int CProjectInfoPage::OnWizardNext() {
    CLogSourceSheet* sheet = fn_p_GetSourceSheet(this);
    if (!sheet || !sheet->mfn_b_IsWizard()) return -1;
    // In a wizard the download folder part follows the project name, in a form usable as a file
    // name, and is overwritten each time Next is pressed here. Outside a wizard it is left alone.
    if (CDownloadInfoPage* download = sheet->mfn_p_GetDownloadPage())
        download->m_sFolderPart = fn_s_GetValidFileName(m_sProjectName, "");
    return -1;
}

// Splits at blanks, commas and semicolons. For "a.html, b.html" the comma ends the first item, the
// blank ends an empty one that is dropped, and the call after the loop adds the second. Returns 1
// when at least one item was found, otherwise 0 with an empty list.
int CProjectInfoPage::mfn_i_ParseMultiStr(const std::string& text, kvector<std::string>& list) {
    list.clear();
    const std::string trimmed = fn_s_Trim(text);
    if (trimmed.empty()) {
        KLOG_ERROR("");
        return 0;
    }
    std::string item;
    auto endItem = [&] {
        std::string value = fn_s_Trim(item);
        if (!value.empty()) list.push_back(std::move(value));
        item.clear();
    };
    for (const char c : trimmed) {
        if (c == ' ' || c == ',' || c == ';')
            endItem();
        else
            item += c;
    }
    // The last item has no separator behind it, so it must be ended by hand.
    endItem();
    // Reached by text made up of separators only, such as ",;", which passes the first test but
    // yields no item.
    if (list.empty()) {
        KLOG_ERROR("");
        return 0;
    }
    return 1;
}

int CProjectInfoPage::mfn_i_ParseURLs() {
    if (!mfn_i_ParseMultiStr(m_sURLText, m_vURLs)) return 0;
    // Takes one trailing slash off each entry, so "example.com/" is stored as "example.com"; a
    // second slash would stay.
    for (std::string& url : m_vURLs)
        if (!url.empty() && url.back() == '/') url.pop_back();
    return 1;
}

namespace {
// Leaves a blank after the last item too. mfn_i_ParseMultiStr ignores it, so joining and parsing
// again gives the same list, as long as no item contains a separator.
std::string fn_s_JoinWithBlanks(const kvector<std::string>& list) {
    std::string text;
    for (const std::string& item : list) text += item + ' ';
    return text;
}
}  // namespace

void CProjectInfoPage::mfn_v_HomePagesToText() { m_sHomePagesText = fn_s_JoinWithBlanks(m_vHomePages); }
void CProjectInfoPage::mfn_v_URLsToText() { m_sURLText = fn_s_JoinWithBlanks(m_vURLs); }

// ---- File Names page

CProjectLogFilesPage::CProjectLogFilesPage() : CSIPropertyPage(QStringLiteral("File Names")) {
    m_sHelpTopic = "nw_files.htm";
    fn_v_SetPageId(this, kIddLogFiles);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Please enter the log file names for your site"), this);
    layout->addWidget(intro);
    auto* oneALine = new QLabel(QStringLiteral("Please input one log file name in one line."), this);
    layout->addWidget(oneALine);
    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Key presses go to the edit field and not to the page, so the page has to watch the field to
    // catch Ctrl+A.
    m_pEdit->installEventFilter(this);
    layout->addWidget(m_pEdit, 1);
    auto* buttons = new QHBoxLayout;
    m_pMacro = new QToolButton(this);
    m_pMacro->setText(QStringLiteral("Macro"));
    m_pMacro->setPopupMode(QToolButton::InstantPopup);
    m_pBrowse = new QPushButton(QStringLiteral("Browse..."), this);
    buttons->addWidget(m_pMacro);
    buttons->addWidget(m_pBrowse);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto* hint = new QLabel(QStringLiteral("You can use wildcards (*,?) in log file names to process multiple log "
                                           "files. If you need download the log file via HTTP, wildcards is not "
                                           "acceptable. You can also specify compressed log files such as zip, gz "
                                           "and bz files."),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    connect(m_pBrowse, &QPushButton::clicked, this, &CProjectLogFilesPage::OnBrowse);
}

bool CProjectLogFilesPage::OnInitDialog() {
    CSIPropertyPage::OnInitDialog();
    mfn_v_InitMacroButton();
    return true;
}

void CProjectLogFilesPage::mfn_v_InitMacroButton() {
    // An empty name for macro 8 is taken as the sign that the maps have not been set up yet.
    if (m_xMacros.mfn_s_GetMacroName(8).empty()) {
        m_xMacros.mfn_v_InitMacroNameMap();
        m_xMacros.mfn_v_InitMacroIDMap();
    }
    // The menu is built once; without this test, initializing the page again would create a second
    // one.
    if (m_pMacroMenu) return;
    m_pMacroMenu = new QMenu(this);
    for (const SMacroCommand& entry : kMacroCommands) {
        if (!*entry.m_pText) continue;
        // The lambda runs long after this loop, so it captures its own copy of the number.
        const int command = entry.m_iCommand;
        m_pMacroMenu->addAction(QString::fromUtf8(entry.m_pText), this, [this, command] { OnMacro(command); });
    }
    m_pMacro->setMenu(m_pMacroMenu);
}

void CProjectLogFilesPage::showEvent(QShowEvent* event) {
    CSIPropertyPage::showEvent(event);
    // The log source belongs to the sheet and may have changed while this page was hidden, so
    // Browse is set again at each showing.
    mfn_v_EnableControls();
}

void CProjectLogFilesPage::mfn_v_EnableControls() { m_pBrowse->setEnabled(mfn_i_GetLogSource() == 0); }

int CProjectLogFilesPage::mfn_i_GetLogSource() const {
    const CLogSourceSheet* sheet = fn_p_GetSourceSheet(this);
    // Outside a source sheet the source counts as 0, which leaves Browse enabled.
    return sheet ? sheet->mfn_i_GetLogSource() : 0;
}

bool CProjectLogFilesPage::DoDataExchange(bool save) {
    if (!save) {
        m_pEdit->setPlainText(QString::fromStdString(m_sFileNamesText));
        return true;
    }
    // The text is stored before it is parsed, because the parser reads this member; it stays
    // stored even if parsing fails.
    m_sFileNamesText = m_pEdit->toPlainText().toStdString();
    if (!mfn_b_ParseFileNames()) {
        // The parser reports its error without a control, so the focus is set here.
        m_pEdit->setFocus();
        return false;
    }
    return true;
}

// The page to go back to depends on the log source: 1 and 2 lead to the download page, 3 to the
// ODBC page, and any other value to the format page. Pages are looked up by id, so their position
// may change.
int CProjectLogFilesPage::OnWizardBack() {
    switch (mfn_i_GetLogSource()) {
        case 1:
        case 2: return fn_i_FindPageIndex(this, kIddDownload);
        case 3: return fn_i_FindPageIndex(this, kIddODBC);
        default: return fn_i_FindPageIndex(this, kIddFormat);
    }
}

// Rebuilds the list from the text, one trimmed name per line in the order typed. "a.log", "b.log",
// "a.log" gives two names: the repeated one is logged and dropped. Names that differ in case count
// as different.
bool CProjectLogFilesPage::mfn_b_ParseFileNames() {
    m_vFileNames.clear();
    std::set<std::string> seen;
    std::string line;
    auto endLine = [&] {
        std::string name = fn_s_Trim(line);
        line.clear();
        if (name.empty()) return;
        // The set receives a copy, so name is still intact when it is moved into the list below.
        if (!seen.insert(name).second) {
            fn_v_LogDebugMsg("%s is duplicted", name.c_str());
            return;
        }
        m_vFileNames.push_back(std::move(name));
    };
    for (const char c : m_sFileNamesText) {
        // A "\r\n" pair ends two lines, the second of them empty, and empty lines are skipped.
        if (c == '\r' || c == '\n')
            endLine();
        else
            line += c;
    }
    // Needed for a last line without a line break.
    endLine();
    if (m_vFileNames.empty()) return fn_b_FailOn(nullptr, fn_s_LoadGuiString(IDS_NO_FILE_NAME));
    return true;
}

void CProjectLogFilesPage::mfn_v_FileNamesToText() {
    m_sFileNamesText.clear();
    for (const std::string& name : m_vFileNames) m_sFileNamesText += name + '\n';
}

void CProjectLogFilesPage::OnBrowse() {
    CKurmoFileDialog dialog(this);
    dialog.m_iOpenMode = 1;
    dialog.m_bAllowMultiSelect = true;
    // A function set in m_fnRunFileDialog runs in place of the real dialog; the same result test
    // applies to both.
    const int result = m_fnRunFileDialog ? m_fnRunFileDialog(dialog) : dialog.DoModal();
    if (result != CKurmoFileDialog::IDOK) return;
    mfn_v_AppendChosenPaths(dialog);
}

void CProjectLogFilesPage::mfn_v_AppendChosenPaths(const CKurmoFileDialog& dialog) {
    // Starts from what the edit field shows now. Starting from the member could lose text typed
    // since the last exchange, because UpdateData(false) below replaces the field's content.
    m_sFileNamesText = m_pEdit->toPlainText().toStdString();
    for (size_t pos = dialog.mfn_i_GetStartPosition(); pos != CKurmoFileDialog::kEnd;) {
        // The loop has no step of its own: this call moves pos to the next file and finally to
        // kEnd.
        const std::string path = dialog.mfn_s_GetNextPathName(pos);
        // Keeps a chosen path off an unfinished last line: "a.log" followed by "b.log" becomes two
        // lines, not "a.logb.log".
        if (!m_sFileNamesText.empty() && m_sFileNamesText.back() != '\n') m_sFileNamesText += '\n';
        m_sFileNamesText += path + '\n';
    }
    UpdateData(false);
}

void CProjectLogFilesPage::OnMacro(int command) {
    for (const SMacroCommand& entry : kMacroCommands) {
        if (entry.m_iCommand != command) continue;
        std::string name = m_xMacros.mfn_s_GetMacroName(entry.m_iMacro);
        // A name ending in "gd" loses three characters, that ending and the one before it: "ab_gd"
        // would be inserted as "%ab%". The length test keeps the resize from going below zero.
        if (name.size() >= 3 && name.compare(name.size() - 2, 2, "gd") == 0) name.resize(name.size() - 3);
        m_pEdit->insertPlainText(QString::fromStdString("%" + name + "%"));  // undoable, replaces the selection
        return;
    }
}

bool CProjectLogFilesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tests for Ctrl among the modifiers, so further keys held with it do not matter.
        // Returning true stops the edit field from handling the key as well.
        if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
            m_pEdit->selectAll();
            return true;
        }
    }
    return CSIPropertyPage::eventFilter(watched, event);
}
