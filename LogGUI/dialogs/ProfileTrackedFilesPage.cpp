// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProfileTrackedFilesPage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/ProfilePropertySheet.h"

// ---- Entry dialog

CTrackedFileEditDlg::CTrackedFileEditDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    m_sHelpTopic = "np_trackedfile.htm";
    setWindowTitle(QStringLiteral("Tracked File"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Please input file name that you want to track. '*' can be used as wildcards. If it is a "
                       "dynamic file, you may specify  URL parameters.\n\nDaily statistic data and all referrers of "
                       "tracked files will be shown in report."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addWidget(new QLabel(QStringLiteral("Tracked File:"), this));
    m_pEdit = new QLineEdit(this);
    layout->addWidget(m_pEdit);
    layout->addWidget(new QLabel(QStringLiteral("Examples:\n"
                                                "*.pdf\n"
                                                "/products/index.html\n"
                                                "/download/*\n"
                                                "/cgi-bin/order.cgi?item=*"),
                                 this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to this class's accept(), which can refuse to close.
    connect(buttons, &QDialogButtonBox::accepted, this, &CTrackedFileEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

// The edit field is filled at each opening, so the caller sets m_sText before exec() and reads it
// after Accepted.
int CTrackedFileEditDlg::exec() {
    DoDataExchange(false);
    return CHtmlHelpDialog::exec();
}

// When the check fails the base accept() is not called, so the dialog stays open with the typed
// text.
void CTrackedFileEditDlg::accept() {
    if (DoDataExchange(true)) CHtmlHelpDialog::accept();
}

bool CTrackedFileEditDlg::DoDataExchange(bool save) {
    if (!save) {
        m_pEdit->setText(QString::fromStdString(m_sText));
        return true;
    }
    QString text = m_pEdit->text().trimmed();
    if (text.isEmpty()) return fn_b_FailOn(m_pEdit, fn_s_LoadGuiString(IDS_EMPTY));
    if (!text.contains('/')) text.prepend(QStringLiteral("*/"));
    m_pEdit->setText(text);
    // Assigned only after the check has passed, so a rejected entry leaves the old text in
    // m_sText.
    m_sText = text.toStdString();
    return true;
}

// ---- Page

CProfileTrackedFilesPage::CProfileTrackedFilesPage() : CSIPropertyPage(QStringLiteral("Tracking")) {
    m_sHelpTopic = "np_trackedfile.htm";
    auto* layout = new QHBoxLayout(this);
    m_pList = new QListWidget(this);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setToolTip(QStringLiteral("Tracked files: a path pattern, optionally \"?\" and a parameter pattern"));
    layout->addWidget(m_pList, 1);
    auto* buttons = new QVBoxLayout;
    // Each button text is paired with its handler; the text also serves as object name, by which a
    // button can be looked up.
    const std::pair<const char*, void (CProfileTrackedFilesPage::*)()> kButtons[] = {
        {"Add", &CProfileTrackedFilesPage::OnAdd},
        {"Edit", &CProfileTrackedFilesPage::OnEdit},
        {"Delete", &CProfileTrackedFilesPage::OnDelete}};
    for (const auto& [text, handler] : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::fromUtf8(text));
        connect(button, &QPushButton::clicked, this, handler);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The clicked item is not passed on: OnEdit goes by the selection.
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    // text is both input and result. It is written only after OK, so the caller's string survives
    // a cancelled dialog.
    m_fnEditEntry = [](QWidget* owner, std::string& text) {
        CTrackedFileEditDlg dialog(owner);
        dialog.m_sText = text;
        if (dialog.exec() != QDialog::Accepted) return false;
        text = dialog.m_sText;
        return true;
    };
}

bool CProfileTrackedFilesPage::DoDataExchange(bool save) {
    if (save)
        mfn_v_ReadList();
    else
        mfn_v_FillList();
    return true;
}

// The list is emptied first, otherwise a repeated exchange would show the entries twice.
void CProfileTrackedFilesPage::mfn_v_FillList() {
    m_pList->clear();
    for (const std::string& entry : m_vEntries) m_pList->addItem(QString::fromStdString(entry));
}

// Add, Edit and Delete change only the list widget; m_vEntries follows here, when the page is
// saved. The vector takes the list's length and order, and an empty list empties it.
void CProfileTrackedFilesPage::mfn_v_ReadList() {
    m_vEntries.resize(static_cast<size_t>(m_pList->count()));
    for (int i = 0; i < m_pList->count(); ++i) m_vEntries[static_cast<size_t>(i)] = m_pList->item(i)->text().toStdString();
}

void CProfileTrackedFilesPage::OnAdd() {
    std::string text;
    if (m_fnEditEntry(this, text)) m_pList->addItem(QString::fromStdString(text));
}

void CProfileTrackedFilesPage::OnEdit() {
    QListWidgetItem* first = nullptr;
    // With several rows selected, the topmost one is edited and the others stay as they are.
    for (int i = 0; i < m_pList->count() && !first; ++i)
        if (m_pList->item(i)->isSelected()) first = m_pList->item(i);
    if (!first) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_SELECT_FIRST));
        return;
    }
    std::string text = first->text().toStdString();
    if (m_fnEditEntry(this, text)) first->setText(QString::fromStdString(text));
}

// Deleting a QListWidgetItem also takes it out of its list. selectedItems() returns a separate
// list, so it can be walked while the rows disappear; with no selection nothing happens.
void CProfileTrackedFilesPage::OnDelete() { qDeleteAll(m_pList->selectedItems()); }
