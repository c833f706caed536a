// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProfileDestinationPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "analysis/ReportOutputFolderNameMacro.h"
#include "dialogs/KurmoFileDialog.h"
#include "dialogs/PasswordSecureEdit.h"
#include "dialogs/ProfilePropertySheet.h"
#include "foundation/LanguageManager.h"
#include "report/ReportTemplateManager.h"

namespace {

// Characters a page or extension name may not hold (the dot included:
// the extension is added with its own dot).
bool fn_b_HasBadFileChar(const QString& text) {
    static const QString kBad = QStringLiteral(".\"<>|*?\\/:");
    // One bad character is enough: "a/b" fails at the slash. An empty text passes, so callers test
    // for that separately.
    for (const QChar c : text)
        if (kBad.contains(c)) return true;
    return false;
}

// An editable, sorted list that keeps its text in lower case.
QComboBox* fn_p_NameList(QWidget* parent, const QStringList& entries) {
    auto* list = new QComboBox(parent);
    list->setEditable(true);
    // Typed names are accepted as the current text but are not added to the list.
    list->setInsertPolicy(QComboBox::NoInsert);
    QStringList sorted = entries;
    sorted.sort();
    list->addItems(sorted);
    QLineEdit* edit = list->lineEdit();
    // textEdited is sent for typing only, not for setText, so the setText below does not call this
    // handler again. Text set by the program therefore keeps its case.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        if (text == text.toLower()) return;
        // setText moves the cursor to the end; without restoring it, typing a capital in the
        // middle of a name would make the cursor jump.
        const int cursor = edit->cursorPosition();
        edit->setText(text.toLower());
        edit->setCursorPosition(cursor);
    });
    return list;
}

// Selects the first entry beginning with text, without case; none when
// nothing matches.
void fn_v_SelectPrefix(QComboBox* list, const std::string& text) {
    // findText gives -1 without a match, which clears the selection; fn_s_Selected then reads the
    // list as empty. For example, "eng" selects "English".
    list->setCurrentIndex(list->findText(QString::fromStdString(text), Qt::MatchStartsWith));
}

// Reads edit trimmed into field; empty fails with message on the edit.
bool fn_b_ReadRequired(QLineEdit* edit, std::string& field, uint32_t message) {
    const QString text = edit->text().trimmed();
    edit->setText(text);
    // The field is overwritten before the test, so after a failure it holds the empty text rather
    // than its former value.
    field = text.toStdString();
    return !text.isEmpty() || fn_b_FailOn(edit, fn_s_LoadGuiString(message));
}

std::string fn_s_Selected(const QComboBox* list) {
    // Without a selection the result is empty, whatever text the list shows.
    return list->currentIndex() < 0 ? std::string() : list->currentText().toStdString();
}

// The time submenus' command ids: row k, column t (start, end, generation).
// clang-format off
constexpr int kTimeCommands[13][3] = {
    {32807, 32827, 32847}, {32808, 32828, 32848}, {32809, 32829, 32849}, {32819, 32820, 32821},
    {32810, 32830, 32850}, {32811, 32831, 32851}, {32812, 32832, 32852}, {32813, 32833, 32853},
    {32814, 32834, 32854}, {32815, 32835, 32855}, {32816, 32836, 32856}, {32817, 32837, 32857},
    {32818, 32838, 32858},
};
// Entry k labels row k of kTimeCommands, so both tables must keep the same order. The row number
// also enters the macro id in fn_i_GetMacroId, and moving a row changes which macro is inserted.
constexpr const char* kTimeItems[13] = {
    "Last two digits of the year", "All four digits of the year", "Abbreviated text of the month",
    "Two digits that represent the month", "Two digits that represent the day", "Index to the day in the week",
    "Index to the day in the year", "Hour", "Minute", "Second", "Index to the week in the year",
    "Index to the week in the month", "Abbreviated text of the weekday",
};
// The command ids must stay consecutive from 32822, because fn_i_GetMacroId turns them into macro
// ids by subtraction.
constexpr std::pair<int, const char*> kDateItems[] = {
    {32822, "Project Name"}, {32823, "Profile Name"}, {32824, "Log Start Date"}, {32825, "Log End Date"},
    {32826, "Generation Date"},
};
// One title for each column of kTimeCommands, in column order.
constexpr const char* kTimeMenus[3] = {"Log Start Time", "Log End Time", "Generation Time"};
// clang-format on

}  // namespace

// ---- Destination page

CProfileDestinationPage::CProfileDestinationPage(CProfilePropertySheet* sheet)
    : CSIPropertyPage(QStringLiteral("Report")), m_pSheet(sheet) {
    m_sHelpTopic = "np_report.htm";
    auto* layout = new QVBoxLayout(this);
    auto* destinations = new QGroupBox(QStringLiteral("Destination"), this);
    auto* destinationLayout = new QVBoxLayout(destinations);
    m_pLocal = new QCheckBox(QStringLiteral("Save reports into a local folder"), this);
    m_pFTP = new QCheckBox(QStringLiteral("Upload reports via FTP"), this);
    m_pEmail = new QCheckBox(QStringLiteral("Send email notification"), this);
    for (QCheckBox* check : {m_pLocal, m_pFTP, m_pEmail}) {
        destinationLayout->addWidget(check);
        // clicked reports user clicks only, so setting the boxes in DoDataExchange does not
        // refresh the sheet's pages.
        connect(check, &QCheckBox::clicked, this, &CProfileDestinationPage::mfn_v_OnDestinationClicked);
    }
    layout->addWidget(destinations);

    auto* format = new QGroupBox(QStringLiteral("Format"), this);
    auto* form = new QFormLayout(format);
    m_pTemplate = new QComboBox(this);
    m_pLanguage = new QComboBox(this);
    // The entries are suggestions; any other name may be typed as long as mfn_b_CheckNames accepts
    // it.
    m_pExtension = fn_p_NameList(this, {"asp", "htm", "html", "jsp", "php", "xhtml"});
    m_pDefaultPage = fn_p_NameList(this, {"index", "default"});
    m_pPageBreak = new QComboBox(this);
    // The position of an entry is the value kept in m_iPageBreak, so new entries belong at the
    // end. The same holds for the chart types and m_iChartType.
    m_pPageBreak->addItems({QStringLiteral("Individual report"), QStringLiteral("Multi reports"),
                            QStringLiteral("Single page")});
    m_pChartType = new QComboBox(this);
    m_pChartType->addItems({QStringLiteral("Static Image"), QStringLiteral("Flash")});
    form->addRow(QStringLiteral("Template:"), m_pTemplate);
    form->addRow(QStringLiteral("Language:"), m_pLanguage);
    form->addRow(QStringLiteral("Default Page:"), m_pDefaultPage);
    form->addRow(QStringLiteral("Extension:"), m_pExtension);
    form->addRow(QStringLiteral("Page Break:"), m_pPageBreak);
    form->addRow(QStringLiteral("Chart Type:"), m_pChartType);
    m_pFlashNote = new QLabel(QStringLiteral("Flash charts are shown only by a browser with a Flash player; "
                                             "browsers of today have none. Static images show everywhere."),
                              this);
    m_pFlashNote->setWordWrap(true);
    m_pFlashNote->setVisible(false);
    form->addRow(QString(), m_pFlashNote);
    // currentIndexChanged also fires when the program sets the index, so the note is right after
    // loading a profile as well as after a user's choice. Index 1 is the Flash entry.
    connect(m_pChartType, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_pFlashNote->setVisible(index == 1); });
    layout->addWidget(format);
    layout->addStretch(1);
}

void CProfileDestinationPage::mfn_v_FillLanguageList() {
    kvector<std::string> names;
    fn_p_GetLanguageManager()->mfn_v_GetLangNameList(names);
    // English is offered even when the language manager names no language. The comparison without
    // case keeps a manager entry such as "english" from appearing twice.
    QStringList entries{QStringLiteral("English")};
    for (const std::string& name : names)
        if (!entries.contains(QString::fromStdString(name), Qt::CaseInsensitive))
            entries << QString::fromStdString(name);
    entries.sort();
    // Clearing first lets the list be filled again without doubling its entries; the selection is
    // lost and has to be set anew.
    m_pLanguage->clear();
    m_pLanguage->addItems(entries);
}

void CProfileDestinationPage::mfn_v_FillTemplateList() {
    QStringList entries;
    const CReportTemplateManager* manager = CReportTemplateManager::mfn_p_GetInstance();
    for (int32_t i = 0; i < manager->mfn_i_GetCount(); ++i)
        if (const CReportTemplate* entry = manager->mfn_p_GetReportTemplateByIndex(i))
            entries << QString::fromStdString(entry->mfn_s_GetName());
    if (entries.isEmpty())  // not loaded: the folders of the template folder
        entries = QDir(QString::fromStdString(fn_s_GetReportTemplateDir())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    entries.sort();
    m_pTemplate->clear();
    m_pTemplate->addItems(entries);
}

bool CProfileDestinationPage::OnInitDialog() {
    // The lists come before the base class's initialization, since fn_v_SelectPrefix can select
    // only entries that are already there.
    mfn_v_FillLanguageList();
    mfn_v_FillTemplateList();
    return CSIPropertyPage::OnInitDialog();
}

bool CProfileDestinationPage::mfn_b_CheckNames() {
    const QString page = m_pDefaultPage->currentText().trimmed();
    const QString extension = m_pExtension->currentText().trimmed();
    // The trimmed names are shown before any test, so that a message refers to the text the user
    // sees.
    m_pDefaultPage->setEditText(page);
    m_pExtension->setEditText(extension);
    if (page.isEmpty()) return fn_b_FailOn(m_pDefaultPage, fn_s_LoadGuiString(IDS_EMPTY));
    if (extension.isEmpty()) return fn_b_FailOn(m_pExtension, fn_s_LoadGuiString(IDS_EMPTY));
    if (fn_b_HasBadFileChar(extension)) return fn_b_FailOn(m_pExtension, fn_s_LoadGuiString(IDS_BAD_FILE_CHARS));
    if (fn_b_HasBadFileChar(page)) return fn_b_FailOn(m_pDefaultPage, fn_s_LoadGuiString(IDS_BAD_FILE_CHARS));
    // The members change only after both names have passed all tests; a failure leaves the former
    // names in place.
    m_sDefaultPage = page.toStdString();
    m_sExtension = extension.toStdString();
    return true;
}

bool CProfileDestinationPage::DoDataExchange(bool save) {
    if (!save) {
        m_pLocal->setChecked(m_bLocal);
        m_pFTP->setChecked(m_bFTP);
        m_pEmail->setChecked(m_bEmail);
        m_pDefaultPage->setEditText(QString::fromStdString(m_sDefaultPage));
        m_pExtension->setEditText(QString::fromStdString(m_sExtension));
        // Language and template are matched by the beginning of the name. One that is no longer
        // offered leaves the list without a selection, and the next save then stores an empty
        // name.
        fn_v_SelectPrefix(m_pLanguage, m_sLanguage);
        fn_v_SelectPrefix(m_pTemplate, m_sTemplate);
        m_pPageBreak->setCurrentIndex(m_iPageBreak);
        m_pChartType->setCurrentIndex(m_iChartType);
        return true;
    }
    m_bLocal = m_pLocal->isChecked();
    m_bFTP = m_pFTP->isChecked();
    m_bEmail = m_pEmail->isChecked();
    // When the names fail, the three destination flags are already stored, but template, language,
    // page break and chart type keep their former values.
    if (!mfn_b_CheckNames()) return false;
    const std::string language = fn_s_Selected(m_pLanguage);
    m_sTemplate = fn_s_Selected(m_pTemplate);
    // A list without a selection gives -1, which is stored as the first entry.
    m_iPageBreak = std::max(0, m_pPageBreak->currentIndex());
    m_iChartType = std::max(0, m_pChartType->currentIndex());
    // Only a real change reaches the sheet, so an ordinary save does not make other pages rebuild
    // their texts.
    if (language != m_sLanguage) {
        m_sLanguage = language;
        // The manager switches before the sheet is told, so texts built in response are already in
        // the new language. An empty name leaves the manager's language alone, yet the sheet is
        // still notified.
        if (!language.empty()) fn_p_GetLanguageManager()->mfn_b_SetCurLangByName(language.c_str());
        m_pSheet->mfn_v_OnLanguageChanged();
    }
    // At least one destination must be checked. This test comes last, so the other fields are
    // already in the members when it fails.
    if (!m_bLocal && !m_bFTP && !m_bEmail) return fn_b_FailOn(m_pLocal, fn_s_LoadGuiString(IDS_NEED_DESTINATION));
    return true;
}

void CProfileDestinationPage::mfn_v_OnDestinationClicked() {
    // The flags are copied at once instead of at the next exchange, so the members match the boxes
    // when the sheet refreshes its destination pages.
    m_bLocal = m_pLocal->isChecked();
    m_bFTP = m_pFTP->isChecked();
    m_bEmail = m_pEmail->isChecked();
    m_pSheet->mfn_v_RefreshDestinationPages();
}

int CProfileDestinationPage::OnWizardNext() {
    // Only a new profile needs the refresh here, as its pages are walked through in wizard order.
    if (m_pSheet->m_iNewProfile) m_pSheet->mfn_v_RefreshDestinationPages();
    return -1;
}

// ---- Macro pages

CProfileMacroPage::CProfileMacroPage(const QString& title, CProfilePropertySheet* sheet)
    : CSIPropertyPage(title), m_pSheet(sheet) {
    // The page owns the menu; the button below only shows it.
    m_pMenu = new QMenu(this);
    auto add = [this](QMenu* menu, int command, const char* text) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(command);
        // The command is captured by value, because the parameter is gone by the time the action
        // is triggered.
        connect(action, &QAction::triggered, this, [this, command] { OnMacroCommand(command); });
    };
    for (const auto& [command, text] : kDateItems) add(m_pMenu, command, text);
    for (int t = 0; t < 3; ++t) {
        QMenu* sub = m_pMenu->addMenu(QString::fromUtf8(kTimeMenus[t]));
        // Each submenu takes one column of the table: the first holds 32807, 32808, 32809, 32819
        // and so on, in the row order of kTimeItems.
        for (int k = 0; k < 13; ++k) add(sub, kTimeCommands[k][t], kTimeItems[k]);
    }
    // The button is only created here; each derived page puts it into its own layout.
    m_pMacro = new QPushButton(QStringLiteral("Macro"), this);
    m_pMacro->setMenu(m_pMenu);
}

int CProfileMacroPage::fn_i_GetMacroId(int command) {
    for (const auto& [id, text] : kDateItems)
        if (id == command) return id - 32821;
    for (int k = 0; k < 13; ++k)
        for (int t = 0; t < 3; ++t)
            if (kTimeCommands[k][t] == command) return 6 + 3 * k + t;
    // Macro ids start at 1, so 0 stands for an unknown command and OnMacroCommand ignores it.
    return 0;
}

void CProfileMacroPage::OnMacroCommand(int command) {
    const int id = fn_i_GetMacroId(command);
    if (id == 0) return;
    CReportOutputFolderNameMacroManager macros;
    // The name is enclosed in percent signs, the form that the default e-mail texts use too.
    const QString text = QStringLiteral("%") + QString::fromStdString(macros.mfn_s_GetMacroName(id)) + '%';
    QWidget* target = mfn_p_MacroTarget();
    // The target is either a line edit or a plain text edit, so just one of the two casts
    // succeeds. The macro goes in at the cursor and replaces selected text.
    if (auto* line = qobject_cast<QLineEdit*>(target)) line->insert(text);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) plain->insertPlainText(text);
    // Choosing from the menu may have taken the focus away; giving it back lets the user type on
    // after the macro.
    target->setFocus();
}

bool CProfileMacroPage::mfn_b_CheckRequired(const std::string& value, uint32_t message) {
    // The value must be a reference to the page's own member: the update may rewrite that member,
    // and the test below has to see the new text. A page that was not initialized is judged by the
    // member it was given.
    if (mfn_b_IsInitialized() && !UpdateData(true)) return false;
    // A value of blanks only counts as empty.
    if (!QString::fromStdString(value).trimmed().isEmpty()) return true;
    // The page comes to the front before the message, so that the user sees which field is meant.
    m_pSheet->mfn_v_SetActivePage(m_pSheet->mfn_i_IndexOf(this));
    CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(message));
    return false;
}

// ---- Local folder

CProfileLocalFolderPage::CProfileLocalFolderPage(CProfilePropertySheet* sheet)
    : CProfileMacroPage(QStringLiteral("Local Folder"), sheet) {
    m_sHelpTopic = "np_folder.htm";
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Location:"), this));
    auto* row = new QHBoxLayout;
    m_pLocation = new QLineEdit(this);
    row->addWidget(m_pLocation, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse"), this);
    connect(browse, &QPushButton::clicked, this, &CProfileLocalFolderPage::OnBrowse);
    row->addWidget(browse);
    row->addWidget(m_pMacro);
    layout->addLayout(row);
    layout->addStretch(1);
}

QWidget* CProfileLocalFolderPage::mfn_p_MacroTarget() { return m_pLocation; }

bool CProfileLocalFolderPage::DoDataExchange(bool save) {
    if (!save) {
        m_pLocation->setText(QString::fromStdString(m_sLocation));
        return true;
    }
    // The location is only required to be non-empty; it is not looked up on disk here, and it may
    // contain macros.
    return fn_b_ReadRequired(m_pLocation, m_sLocation, IDS_NO_FOLDER);
}

bool CProfileLocalFolderPage::mfn_b_CheckData() { return mfn_b_CheckRequired(m_sLocation, IDS_NO_FOLDER); }

void CProfileLocalFolderPage::OnBrowse() {
    std::string folder = m_pLocation->text().toStdString();
    if (!fn_b_BrowseForFolder(this, folder)) return;
    // The member is set together with the edit, so the choice counts even before the next
    // exchange. A cancelled dialog leaves both as they were.
    m_sLocation = folder;
    m_pLocation->setText(QString::fromStdString(folder));
}

// ---- FTP

CProfileFTPPage::CProfileFTPPage(CProfilePropertySheet* sheet) : CProfileMacroPage(QStringLiteral("FTP"), sheet) {
    m_sHelpTopic = "np_ftp.htm";
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pServer = new QLineEdit(this);
    m_pPort = new QSpinBox(this);
    // The spin box also clamps loaded values: a stored port of 0 is shown as 1 and saved as 1.
    m_pPort->setRange(1, 65535);
    m_pUser = new QLineEdit(this);
    m_pPassword = new CPasswordSecureEdit(this);
    m_pPath = new QLineEdit(this);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_pPath, 1);
    pathRow->addWidget(m_pMacro);
    form->addRow(QStringLiteral("FTP Server:"), m_pServer);
    form->addRow(QStringLiteral("Port:"), m_pPort);
    form->addRow(QStringLiteral("User Name:"), m_pUser);
    form->addRow(QStringLiteral("Password:"), m_pPassword);
    form->addRow(QStringLiteral("Path:"), pathRow);
    form->addRow(QString(), new QLabel(QStringLiteral("Example: /www/reports"), this));
    layout->addLayout(form);
    m_pPassive = new QCheckBox(QStringLiteral("Use Passive FTP Mode"), this);
    layout->addWidget(m_pPassive);
    layout->addWidget(new QLabel(QStringLiteral("(Recommended for firewall users)"), this));
    layout->addStretch(1);
}

// Macros are inserted into the path only; server, user name and password take none from the menu.
QWidget* CProfileFTPPage::mfn_p_MacroTarget() { return m_pPath; }

bool CProfileFTPPage::DoDataExchange(bool save) {
    if (!save) {
        m_pPassive->setChecked(m_bPassive);
        m_pPassword->setText(QString::fromStdString(m_sPassword));
        m_pPort->setValue(m_iPort);
        m_pServer->setText(QString::fromStdString(m_sServer));
        m_pUser->setText(QString::fromStdString(m_sUser));
        m_pPath->setText(QString::fromStdString(m_sPath));
        return true;
    }
    m_bPassive = m_pPassive->isChecked();
    // The password is read through the edit's own accessor rather than text(), unlike the other
    // fields.
    m_sPassword = m_pPassword->mfn_s_GetPassword();
    m_iPort = m_pPort->value();
    m_sUser = m_pUser->text().toStdString();
    m_sPath = m_pPath->text().toStdString();
    // The server is the one required field. It is read last, so the other entries are already
    // stored when it is missing.
    return fn_b_ReadRequired(m_pServer, m_sServer, IDS_NO_SERVER);
}

bool CProfileFTPPage::mfn_b_CheckData() { return mfn_b_CheckRequired(m_sServer, IDS_NO_SERVER); }

// ---- E-mail

const char* const CProfileEmailPage::kDefaultSubject =
    "Reports for %projectname%-%profilename%: %logstartdate% %hour.sd%:%min.sd%:%sec.sd% to %logenddate% "
    "%hour.ed%:%min.ed%:%sec.ed%";
// Line ends are \r\n, the form m_sMessage keeps; DoDataExchange converts them for the edit.
const char* const CProfileEmailPage::kDefaultMessage =
    "Hello,\r\n\r\nThe report was generated at %generationdate% %hour.gd%:%min.gd%:%sec.gd%.\r\n\r\nRegards\r\n";

CProfileEmailPage::CProfileEmailPage(CProfilePropertySheet* sheet)
    : CProfileMacroPage(QStringLiteral("Email"), sheet) {
    m_sHelpTopic = "np_email.htm";
    auto* layout = new QFormLayout(this);
    m_pTo = new QLineEdit(this);
    m_pTo->setPlaceholderText(QStringLiteral("several addresses separated by \";\""));
    m_pSubject = new QLineEdit(this);
    m_pMessage = new QPlainTextEdit(this);
    m_pAttach = new QCheckBox(QStringLiteral("Attach zipped report"), this);
    layout->addRow(QStringLiteral("To:"), m_pTo);
    layout->addRow(QStringLiteral("Subject:"), m_pSubject);
    layout->addRow(QStringLiteral("Message:"), m_pMessage);
    auto* row = new QHBoxLayout;
    row->addWidget(m_pAttach);
    row->addStretch(1);
    row->addWidget(m_pMacro);
    layout->addRow(QString(), row);
    // The filters let the page notice which of the two macro fields was last in use. The address
    // field has none, as macros do not go there.
    m_pSubject->installEventFilter(this);
    m_pMessage->installEventFilter(this);
}

bool CProfileEmailPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == m_pSubject || watched == m_pMessage))
        m_pLastEdit = static_cast<QWidget*>(watched);
    return CProfileMacroPage::eventFilter(watched, event);
}

QWidget* CProfileEmailPage::mfn_p_MacroTarget() {
    // Until one of the fields has had the focus, macros go into the subject.
    return m_pLastEdit == m_pMessage ? static_cast<QWidget*>(m_pMessage) : static_cast<QWidget*>(m_pSubject);
}

bool CProfileEmailPage::OnInitDialog() {
    // The defaults are used only when all three texts are empty. A profile with an address but no
    // subject keeps its empty subject. They are set before the base class's initialization, so
    // that the widgets can show them.
    if (m_sTo.empty() && m_sSubject.empty() && m_sMessage.empty()) {
        m_sSubject = kDefaultSubject;
        m_sMessage = kDefaultMessage;
    }
    return CProfileMacroPage::OnInitDialog();
}

bool CProfileEmailPage::DoDataExchange(bool save) {
    if (!save) {
        m_pTo->setText(QString::fromStdString(m_sTo));
        m_pSubject->setText(QString::fromStdString(m_sSubject));
        // Setting the text leaves the cursor at its end; moving it to the front shows the
        // beginning of a long subject.
        m_pSubject->setCursorPosition(0);
        // The edit works with \n alone. A stored "a\r\nb" is shown as two lines and becomes
        // "a\r\nb" again on saving, so repeated exchanges do not alter the message.
        m_pMessage->setPlainText(QString::fromStdString(m_sMessage).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        m_pAttach->setChecked(m_bAttach);
        return true;
    }
    m_sSubject = m_pSubject->text().toStdString();
    m_sMessage = m_pMessage->toPlainText().replace('\n', QStringLiteral("\r\n")).toStdString();
    m_bAttach = m_pAttach->isChecked();
    // The address is checked after the other fields are stored, so a missing one does not discard
    // the edited subject or message.
    return fn_b_ReadRequired(m_pTo, m_sTo, IDS_NO_ADDRESS);
}

bool CProfileEmailPage::mfn_b_CheckData() { return mfn_b_CheckRequired(m_sTo, IDS_NO_ADDRESS); }
