// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ScheduleProcessPage.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/KurmoFileDialog.h"
#include "foundation/EventLog.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcAdd[] = "1003";
constexpr char kIdcEdit[] = "1004";
constexpr char kIdcRemove[] = "1005";
constexpr char kIdcDown[] = "1027";
constexpr char kIdcUp[] = "1040";
constexpr char kIdcFolder[] = "1045";
constexpr char kIdcParam[] = "1047";
constexpr char kIdcList[] = "1139";
constexpr char kIdcBrowseApp[] = "1142";
constexpr char kIdcBrowseFolder[] = "1143";
constexpr char kIdcApp[] = "1144";

// These are logical column numbers. Dragging a header changes only the display, so reading and
// writing row texts by them stays right.
enum EColumn : int { eColumnApp = 0, eColumnFolder, eColumnParam, ColumnCount };

QString fn_q_Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Process dialog

CProcessEditDlg::CProcessEditDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Process"));
    m_pApp = new QLineEdit(this);
    m_pApp->setObjectName(QLatin1String(kIdcApp));
    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName(QLatin1String(kIdcFolder));
    m_pParam = new QLineEdit(this);
    m_pParam->setObjectName(QLatin1String(kIdcParam));
    auto* browseApp = new QToolButton(this);
    browseApp->setObjectName(QLatin1String(kIdcBrowseApp));
    browseApp->setText(QStringLiteral("..."));
    auto* browseFolder = new QToolButton(this);
    browseFolder->setObjectName(QLatin1String(kIdcBrowseFolder));
    browseFolder->setText(QStringLiteral("..."));
    // The chooser opens at the path already typed. Cancelling yields an empty string, which must
    // not wipe out the field.
    connect(browseApp, &QToolButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), m_pApp->text(),
                                                          QStringLiteral("Application Files (*.sh *.py *.pl);;All Files (*)"));
        if (!path.isEmpty()) m_pApp->setText(path);
    });
    connect(browseFolder, &QToolButton::clicked, this, [this] {
        // The string serves as input and output: it carries the typed folder in and the chosen one
        // out, and the field is changed only on true.
        std::string folder = m_pFolder->text().toStdString();
        if (fn_b_BrowseForFolder(this, folder)) m_pFolder->setText(fn_q_Text(folder));
    });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Application:"), this), 0, 0);
    grid->addWidget(m_pApp, 0, 1);
    grid->addWidget(browseApp, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Working Directory:"), this), 1, 0);
    grid->addWidget(m_pFolder, 1, 1);
    grid->addWidget(browseFolder, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Command Line Parameters:"), this), 2, 0);
    grid->addWidget(m_pParam, 2, 1, 1, 2);
    grid->setColumnMinimumWidth(1, 300);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CProcessEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

// Copies the members into the fields at each call, so the caller sets them first. After a cancel
// they still hold the caller's values, because only accept writes them.
int CProcessEditDlg::DoModal() {
    m_pApp->setText(fn_q_Text(m_sApp));
    m_pFolder->setText(fn_q_Text(m_sFolder));
    m_pParam->setText(fn_q_Text(m_sParam));
    return exec();
}

void CProcessEditDlg::accept() {
    // Trimming comes before the test, so an entry of blanks alone counts as empty. Only the
    // application is required; folder and parameters may stay empty.
    const std::string app = m_pApp->text().trimmed().toStdString();
    if (app.empty()) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_APPLICATION_EMPTY), CLogGUIApp::eOk | CLogGUIApp::eIconWarning);
        m_pApp->setFocus();
        return;
    }
    // Written only after the check, so a refused OK leaves the three members untouched.
    m_sApp = app;
    m_sFolder = m_pFolder->text().trimmed().toStdString();
    m_sParam = m_pParam->text().trimmed().toStdString();
    QDialog::accept();
}

// ---- Pre- and post-processing page

CScheduleEditPreProcessPage::CScheduleEditPreProcessPage(bool post, QWidget* parent)
    : CSIPropertyPage(post ? QStringLiteral("Post-processing") : QStringLiteral("Pre-processing"), parent) {
    // One class serves both pages. The flag picks only the title, the help topic and the label and
    // is not stored, so the rows behave alike on both.
    m_sHelpTopic = post ? "sc_new_postprocess.htm" : "sc_New_preprocess.htm";
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QLatin1String(kIdcList));
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnCount(ColumnCount);
    m_pList->setHeaderLabels(
        {QStringLiteral("Application"), QStringLiteral("Working Directory"), QStringLiteral("Command Line Parameters")});
    for (int column = 0; column < ColumnCount; ++column) m_pList->setColumnWidth(column, 150);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->header()->setSectionsMovable(true);
    // The rows stand in the order in which the programs run, so a header click is given no effect;
    // only the Up and Down buttons rearrange them.
    m_pList->header()->setSectionsClickable(false);
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, &CScheduleEditPreProcessPage::OnEdit);

    auto* buttons = new QHBoxLayout;
    const struct { const char* id; const char* text; void (CScheduleEditPreProcessPage::*handler)(); } kButtons[] = {
        {kIdcAdd, "Add", &CScheduleEditPreProcessPage::OnAdd},
        {kIdcEdit, "Edit", &CScheduleEditPreProcessPage::OnEdit},
        {kIdcRemove, "Remove", &CScheduleEditPreProcessPage::OnRemove},
        {kIdcUp, "Up", &CScheduleEditPreProcessPage::OnUp},
        {kIdcDown, "Down", &CScheduleEditPreProcessPage::OnDown},
    };
    for (const auto& entry : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(entry.text), this);
        button->setObjectName(QString::fromUtf8(entry.id));
        connect(button, &QPushButton::clicked, this, entry.handler);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(post ? QStringLiteral("Programs run after the analyses, in this order:")
                                      : QStringLiteral("Programs run before the analyses, in this order:"),
                                 this));
    layout->addWidget(m_pList, 1);
    layout->addLayout(buttons);
}

// Between the two directions the rows are the working copy: false fills them from m_vCommands,
// true reads them back. The buttons change rows only, so m_vCommands is out of date until a call
// with true.
bool CScheduleEditPreProcessPage::DoDataExchange(bool saveToMembers) {
    if (!saveToMembers) {
        // Without clearing, a second load would add the same commands again below the first ones.
        m_pList->clear();
        for (const CCommandItem& command : m_vCommands) {
            // Creating an item with the tree as parent appends it and hands it to the tree, so the
            // new row is the last one, at count - 1.
            new QTreeWidgetItem(m_pList);
            mfn_v_SetRow(m_pList->topLevelItemCount() - 1, command.m_sApp, command.m_sFolder, command.m_sParam);
        }
        mfn_v_FitColumns();
        return true;
    }
    // The vector is first brought to the row count and then overwritten by position. With three
    // commands and the middle row removed, it shrinks to two, and the second entry takes the texts
    // of the former third row.
    m_vCommands.resize(static_cast<size_t>(m_pList->topLevelItemCount()));
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_pList->topLevelItem(i);
        CCommandItem& command = m_vCommands[static_cast<size_t>(i)];
        command.m_sApp = row->text(eColumnApp).toStdString();
        command.m_sFolder = row->text(eColumnFolder).toStdString();
        command.m_sParam = row->text(eColumnParam).toStdString();
    }
    return true;
}

// The row must exist already, as there is no range check here. Callers pass an index just appended
// or one taken from the selection.
void CScheduleEditPreProcessPage::mfn_v_SetRow(int row, const std::string& app, const std::string& folder,
                                               const std::string& param) {
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    item->setText(eColumnApp, fn_q_Text(app));
    item->setText(eColumnFolder, fn_q_Text(folder));
    item->setText(eColumnParam, fn_q_Text(param));
    // The tool tip repeats the cell's text so that a value cut off by a narrow column can still be
    // read; it has to be set after the text.
    for (int column = 0; column < ColumnCount; ++column) item->setToolTip(column, item->text(column));
}

// Fits each column to its contents but not below its header: contents of 40 under a header needing
// 120 give 120. A width the user has dragged is replaced.
void CScheduleEditPreProcessPage::mfn_v_FitColumns() {
    for (int column = 0; column < ColumnCount; ++column) {
        m_pList->resizeColumnToContents(column);
        const int header = m_pList->header()->sectionSizeHint(column);
        if (m_pList->columnWidth(column) < header) m_pList->setColumnWidth(column, header);
    }
}

// Collects the rows by walking the list from the top, so the indices ascend. The callers count on
// that: front() is the topmost selected row and back() the lowest. An empty result has already
// been told to the user.
std::vector<int> CScheduleEditPreProcessPage::mfn_x_GetSelectedRowsOrTell() {
    std::vector<int> rows;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (m_pList->topLevelItem(i)->isSelected()) rows.push_back(i);
    if (rows.empty())
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_SELECT_ITEM_FIRST), CLogGUIApp::eOk | CLogGUIApp::eIconWarning);
    return rows;
}

void CScheduleEditPreProcessPage::OnAdd() {
    CProcessEditDlg dialog(this);
    if (dialog.DoModal() != QDialog::Accepted) return;
    // The row is created only after OK, so a cancelled dialog leaves no empty row behind.
    new QTreeWidgetItem(m_pList);
    mfn_v_SetRow(m_pList->topLevelItemCount() - 1, dialog.m_sApp, dialog.m_sFolder, dialog.m_sParam);
    mfn_v_FitColumns();
}

void CScheduleEditPreProcessPage::OnEdit() {
    const std::vector<int> rows = mfn_x_GetSelectedRowsOrTell();
    if (rows.empty()) return;
    // With several rows selected, only the topmost is edited.
    const QTreeWidgetItem* row = m_pList->topLevelItem(rows.front());
    CProcessEditDlg dialog(this);
    dialog.m_sApp = row->text(eColumnApp).toStdString();
    dialog.m_sFolder = row->text(eColumnFolder).toStdString();
    dialog.m_sParam = row->text(eColumnParam).toStdString();
    if (dialog.DoModal() != QDialog::Accepted) return;
    mfn_v_SetRow(rows.front(), dialog.m_sApp, dialog.m_sFolder, dialog.m_sParam);
    mfn_v_FitColumns();
}

void CScheduleEditPreProcessPage::OnRemove() {
    // The loop runs over a separate list, so deleting rows does not disturb it. With nothing
    // selected it does nothing and shows no message, unlike Edit, Up and Down.
    for (QTreeWidgetItem* row : m_pList->selectedItems()) delete row;
}

// Moves the selected rows up by one. If the first row is among them nothing moves at all, so the
// selected rows keep their distances.
void CScheduleEditPreProcessPage::OnUp() {
    const std::vector<int> rows = mfn_x_GetSelectedRowsOrTell();
    if (rows.empty() || rows.front() == 0) return;
    // Goes from the top down. With A, B, C and the last two selected, the swaps give B, A, C and
    // then B, C, A. Starting from the bottom would end in C, A, B and turn the selected pair
    // round.
    for (int row : rows) mfn_v_ExchangeItemListItem(row, row - 1);
}

// The mirror of OnUp: if the last row is selected, nothing moves.
void CScheduleEditPreProcessPage::OnDown() {
    const std::vector<int> rows = mfn_x_GetSelectedRowsOrTell();
    if (rows.empty() || rows.back() == m_pList->topLevelItemCount() - 1) return;
    // Goes from the bottom up. With A, B, C and the first two selected, the swaps give A, C, B and
    // then C, A, B. From the top, A would be carried along by both swaps and land last.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) mfn_v_ExchangeItemListItem(*it, *it + 1);
}

// Swaps the contents of two rows and leaves the items in their places, so row indices and item
// pointers stay valid during the loops in OnUp and OnDown.
void CScheduleEditPreProcessPage::mfn_v_ExchangeItemListItem(int a, int b) {
    if (a == b) return;
    const int count = m_pList->topLevelItemCount();
    if (a < 0 || b < 0 || a >= count || b >= count) {
        KLOG_ERROR(fn_s_Format("row %d or %d is out of range", a, b));
        return;
    }
    QTreeWidgetItem* first = m_pList->topLevelItem(a);
    QTreeWidgetItem* second = m_pList->topLevelItem(b);
    for (int column = 0; column < ColumnCount; ++column) {
        // The first text is kept aside because the next line overwrites it.
        const QString text = first->text(column);
        first->setText(column, second->text(column));
        second->setText(column, text);
        first->setToolTip(column, first->text(column));
        second->setToolTip(column, second->text(column));
    }
    // The selection travels with the texts, so the moved rows stay selected and pressing Up or
    // Down again moves the same commands on.
    const bool selected = first->isSelected();
    first->setSelected(second->isSelected());
    second->setSelected(selected);
    // The current row follows its text too. NoUpdate keeps setCurrentItem from altering the
    // selection just swapped, and the else keeps the current row from being moved back at once.
    if (m_pList->currentItem() == first)
        m_pList->setCurrentItem(second, 0, QItemSelectionModel::NoUpdate);
    else if (m_pList->currentItem() == second)
        m_pList->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
}
