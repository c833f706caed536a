// Copyright (c) Kurmo Rivex developers.
#include "dialogs/ProfileFilterPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/FilterFile.h"
#include "config/FilterNode.h"
#include "config/FilterPresets.h"
#include "config/LogDataManager.h"
#include "dialogs/FilterConditionDialogs.h"
#include "dialogs/FilterExportOptionDlg.h"
#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/LinkWnd.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// The filter tutorial is the help page of the filter conditions.
constexpr const char* kTutorialTopic = "filters.htm";

// One row serves both tables below: the button row and the tail of the context menu. m_iID is the
// command id that OnCommand switches on, and for a button also its object name. m_bMenu is read
// only while buttons are built, so the context rows just leave it false.
struct SButtonRow {
    int m_iID;
    const char* m_pszText;
    bool m_bMenu;
};

// clang-format off
constexpr SButtonRow kButtons[] = {
    {CProfileFilterPage::IDC_AND,      "And",      true},
    {CProfileFilterPage::IDC_OR,       "OR",       true},
    {CProfileFilterPage::IDC_NOT,      "Not",      false},
    {CProfileFilterPage::IDC_EDIT,     "Edit",     false},
    {CProfileFilterPage::IDC_DELETE,   "Delete",   false},
    {CProfileFilterPage::IDC_CLEAR,    "Clear",    false},
    {CProfileFilterPage::IDC_TEMPLATE, "Template", true},
    {CProfileFilterPage::IDC_ADVANCE,  "Advance",  true},
};

// The context menu after its two kind submenus.
constexpr SButtonRow kContextCommands[] = {
    {CProfileFilterPage::IDC_EDIT,   "Edit",   false},
    {CProfileFilterPage::IDC_NOT,    "Not",    false},
    {CProfileFilterPage::IDC_DELETE, "Delete", false},
    {CProfileFilterPage::IDC_CLEAR,  "Clear",  false},
    {CProfileFilterPage::ID_IMPORT,  "Import", false},
    {CProfileFilterPage::ID_EXPORT,  "Export", false},
};
// clang-format on

QAction* fn_p_AddCommand(QMenu* menu, int id, const QString& text) {
    // The id travels in the action's data, where mfn_v_RouteCommands reads it back; an action
    // added without it shows in the menu but runs nothing.
    QAction* action = menu->addAction(text);
    action->setData(id);
    return action;
}

// A message of the string table with its "%s" replaced by path.
std::string fn_s_MessageWithPath(uint32_t id, const std::string& path) {
    // Only the first "%s" is replaced, and by plain text substitution, so a path that itself holds
    // a percent sign is not read as a format. A message without "%s" comes back unchanged.
    std::string text = fn_s_LoadGuiString(id);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

}  // namespace

// The template id settles the title and nothing else: m_bVisitor is still false here even for the
// visit filter and is set after construction. Whatever depends on the flag therefore waits until
// OnInitDialog or the first opening of a menu.
CProfileFilterPage::CProfileFilterPage(int templateId, QWidget* parent)
    : CSIPropertyPage(templateId == IDD_VISIT_FILTER ? QStringLiteral("Visit Filter") : QStringLiteral("Hit Filter"),
                      parent),
      m_fnEditCondition(fn_b_EditFilterCondition) {
    // The two file and option steps are bound to the page's own dialogs by default. Their callers
    // test them for being empty and treat an empty function like a cancel.
    m_fnChooseFile = [this](bool save) { return mfn_s_ChooseFileDialog(save); };
    m_fnChooseExportOption = [this] { return mfn_i_ExportOptionDialog(); };

    m_pLinkWnd = new CLinkWnd(this);
    m_pLinkWnd->setMinimumSize(200, 120);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pLinkWnd, 1);
    auto* row = new QHBoxLayout;
    for (const SButtonRow& button : kButtons) {
        // The stretch goes in just before Template, so the six editing buttons stay on the left
        // and Template and Advance move to the right edge.
        if (button.m_iID == IDC_TEMPLATE) row->addStretch(1);
        row->addWidget(mfn_p_AddButton(button.m_iID, button.m_pszText, button.m_bMenu));
    }
    layout->addLayout(row);

    connect(m_pLinkWnd, &CLinkWnd::nodeDoubleClicked, this, &CProfileFilterPage::OnEditFilter);
    connect(m_pLinkWnd, &CLinkWnd::contextMenuRequested, this, &CProfileFilterPage::OnContextMenu);
}

CProfileFilterPage::~CProfileFilterPage() = default;

QPushButton* CProfileFilterPage::mfn_p_AddButton(int id, const char* text, bool withMenu) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    // mfn_p_GetButton finds a button by this name, so it must stay the decimal form of the command
    // id.
    button->setObjectName(QString::number(id));
    if (withMenu) {
        auto* menu = new QMenu(button);
        if (id == IDC_ADVANCE) {
            fn_p_AddCommand(menu, ID_IMPORT, QStringLiteral("Import"));
            fn_p_AddCommand(menu, ID_EXPORT, QStringLiteral("Export"));
            fn_p_AddCommand(menu, ID_ONLINE_TUTORIAL, QStringLiteral("Online Tutorial"));
        } else {
            // The And, OR and Template menus start with one dummy item and get their real ones
            // when they are about to show, because their content depends on m_bVisitor. The dummy
            // carries no id, so choosing it would do nothing.
            menu->addAction(QStringLiteral("Placeholder"));
            connect(menu, &QMenu::aboutToShow, this, [this, menu, id] { OnDropDownMenu(menu, id); });
        }
        // The connection is made to the menu and not to its actions, so it survives the clear and
        // refill in OnDropDownMenu and is needed only once.
        mfn_v_RouteCommands(menu);
        button->setMenu(menu);
    } else {
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    }
    // The array has eight places, exactly the number of rows in kButtons; another row there needs
    // a larger array in the header.
    m_pButtons[m_iButtonCount++] = button;
    return button;
}

void CProfileFilterPage::mfn_v_RouteCommands(QMenu* menu) {
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        // Items without data, such as the dummy entry of an unfilled menu, are skipped here;
        // otherwise toInt would turn them into command 0.
        if (action->data().isValid()) OnCommand(action->data().toInt());
    });
}

QPushButton* CProfileFilterPage::mfn_p_GetButton(int id) const {
    for (int i = 0; i < m_iButtonCount; ++i) {
        if (m_pButtons[i]->objectName() == QString::number(id)) return m_pButtons[i];
    }
    return nullptr;
}

const CFileTypeList& CProfileFilterPage::mfn_x_FileTypes() const {
    return m_pFileTypes ? *m_pFileTypes : fn_p_GetLogDataManager()->m_xOption.m_vFileType;
}

// The link window receives the file types before the summaries are computed, and the summaries are
// computed before the refresh. The list is handed over by address and only here, so m_pFileTypes
// has to be set earlier and the list must stay alive as long as the window uses it.
bool CProfileFilterPage::OnInitDialog() {
    CSIPropertyPage::OnInitDialog();
    m_pLinkWnd->mfn_v_SetFileTypes(&mfn_x_FileTypes());
    m_pLinkWnd->mfn_v_UpdateAllSummaries();
    m_pLinkWnd->mfn_v_Refresh();
    m_sHelpTopic = m_bVisitor ? "np_visitfilter.htm" : "np_hitfilter.htm";
    return true;
}

// Before the page is initialized the tree is only handed to the window; OnInitDialog computes the
// texts and the layout later. On a live page both must be done at once.
void CProfileFilterPage::mfn_v_SetFilterTree(const CFilterNode* tree) {
    m_pLinkWnd->mfn_v_SetFilterTree(tree);
    if (mfn_b_IsInitialized()) {
        m_pLinkWnd->mfn_v_UpdateAllSummaries();
        m_pLinkWnd->mfn_v_Refresh();
    }
}

std::unique_ptr<CFilterNode> CProfileFilterPage::mfn_p_GetFilterTree() const {
    const CFactorNode* root = m_pLinkWnd->mfn_p_GetRoot();
    // Building a CFilterNode from the window's CFactorNode root gives the caller a tree of its
    // own, so later edits in the window do not reach it.
    return root ? std::make_unique<CFilterNode>(*root) : nullptr;
}

bool CProfileFilterPage::mfn_b_EditFilterItem(CFilterItem& item) {
    // The id ranges in OnCommand are wider than the set of kinds. Id 41150, for example, gives
    // kind 50, which is stopped here before any dialog is asked for.
    if (item.m_iType < 0 || item.m_iType >= FILTER_TYPECOUNT || !m_fnEditCondition) return false;
    return m_fnEditCondition(this, item, m_pProject);
}

// ---- Commands

void CProfileFilterPage::OnCommand(int id) {
    // The And and Or ranges adjoin (41100-41200 and 41201-41401), so one test covers both and
    // OnFilterNewNode tells them apart. The And, OR, Template and Advance button ids have no case
    // below, as those buttons only open menus.
    if (id >= ID_AND_KIND_BASE && id <= ID_OR_KIND_LAST) {
        OnFilterNewNode(id);
    } else if (id >= ID_PRESET_FIRST && id <= ID_PRESET_LAST) {
        OnPresetFilter(id);
    } else {
        switch (id) {
        case IDC_EDIT: OnEditFilter(); break;
        case IDC_NOT: OnNotFilter(); break;
        case IDC_DELETE: OnDeleteFilter(); break;
        case IDC_CLEAR: OnClearFilter(); break;
        case ID_IMPORT: OnRImport(); break;
        case ID_EXPORT: OnRExport(); break;
        case ID_ONLINE_TUTORIAL: OnOnlineTutorial(); break;
        default: break;
        }
    }
}

void CProfileFilterPage::OnFilterNewNode(int id) {
    // The side of 41200 on which the id falls picks the operator, and the distance from that
    // side's base is the kind: 41103 is And with kind 3, 41205 is Or with kind 4.
    const bool asAnd = id <= ID_AND_KIND_LAST;
    CFilterItem item;
    item.m_iType = id - (asAnd ? ID_AND_KIND_BASE : ID_OR_KIND_BASE);
    // The node is created only after the dialog succeeds, so a cancelled condition leaves the tree
    // as it was.
    if (!mfn_b_EditFilterItem(item)) return;
    auto node = std::make_unique<CFactorNode>();
    node->m_xItem = item;
    if (asAnd) {
        m_pLinkWnd->mfn_v_AddAndNode(std::move(node));
    } else {
        m_pLinkWnd->mfn_v_AddOrNode(std::move(node));
    }
}

// The offset in the preset range is the preset number, so 41003 adds preset 3. OnDropDownMenu
// builds its ids the same way.
void CProfileFilterPage::OnPresetFilter(int id) { mfn_v_AddPresetGroup(id - ID_PRESET_FIRST); }

void CProfileFilterPage::mfn_v_AddPresetGroup(int preset) {
    // The items are inserted in the order the preset lists them, without opening a condition
    // dialog. A preset with no items changes nothing.
    for (const CFilterItem& item : fn_x_GetFilterPresetItems(preset, mfn_x_FileTypes())) {
        auto node = std::make_unique<CFactorNode>();
        node->m_xItem = item;
        m_pLinkWnd->mfn_v_AddAndNode(std::move(node));
    }
}

void CProfileFilterPage::OnEditFilter() {
    CFactorNode* node = m_pLinkWnd->mfn_p_GetSelected();
    if (!node) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_NO_SELECTION));
        return;
    }
    // The dialog edits a copy, so that a Cancel leaves no trace.
    CFilterItem item(node->m_xItem);
    if (!mfn_b_EditFilterItem(item)) return;
    // The summary is derived from the item, so the item is stored first, then this node's text is
    // renewed, and then the window is laid out again.
    node->m_xItem = item;
    m_pLinkWnd->mfn_v_UpdateSummary(node);
    m_pLinkWnd->mfn_v_Refresh();
}

void CProfileFilterPage::OnNotFilter() {
    CFactorNode* node = m_pLinkWnd->mfn_p_GetSelected();
    if (!node) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_NO_SELECTION));
        return;
    }
    // Not is a toggle: a second use on the same node restores the condition.
    node->m_xItem.m_bNot = !node->m_xItem.m_bNot;
    m_pLinkWnd->mfn_v_UpdateSummary(node);
    m_pLinkWnd->mfn_v_Refresh();
}

void CProfileFilterPage::OnDeleteFilter() {
    if (!m_pLinkWnd->mfn_p_GetSelected()) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_NO_SELECTION));
        return;
    }
    m_pLinkWnd->mfn_v_DeleteSelectedNode();
}

void CProfileFilterPage::OnClearFilter() {
    const int answer = CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_CONFIRM_CLEAR),
                                                CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion);
    // Only an explicit Yes empties the tree; any other way of closing the question keeps it.
    if (answer == CLogGUIApp::eIdYes) m_pLinkWnd->mfn_v_DeleteAllNodes();
}

void CProfileFilterPage::OnRImport() {
    const std::string path = m_fnChooseFile ? m_fnChooseFile(false) : std::string();
    if (!path.empty()) mfn_b_ImportFile(path);
}

bool CProfileFilterPage::mfn_b_ImportFile(const std::string& path) {
    // The loader is told which kind of filter this page edits, and a null result is reported with
    // the message for that kind. Nothing has been added to the window by then.
    std::unique_ptr<CFilterNode> tree = fn_p_LoadFilterFile(path, m_bVisitor);
    if (!tree) {
        CLogGUIApp::DoMessageBox(
            fn_s_MessageWithPath(m_bVisitor ? IDS_NOT_VISIT_FILTER_FILE : IDS_NOT_HIT_FILTER_FILE, path));
        return false;
    }
    // The loaded nodes are copied into a CFactorNode, the type the link window works with. Since a
    // file can bring in many nodes at once, all summaries are recomputed instead of one.
    auto node = std::make_unique<CFactorNode>();
    node->mfn_v_CopyTree(*tree);
    m_pLinkWnd->mfn_v_AddAndNode(std::move(node));
    m_pLinkWnd->mfn_v_UpdateAllSummaries();
    m_pLinkWnd->mfn_v_Refresh();
    return true;
}

void CProfileFilterPage::OnRExport() {
    if (!m_pLinkWnd->mfn_p_GetRoot()) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_NOTHING_TO_EXPORT));
        return;
    }
    const int option = m_fnChooseExportOption ? m_fnChooseExportOption() : -1;
    if (option < 0) return;
    // The selection is checked before a file name is asked for, so the user does not pick a file
    // for an export that cannot run. Exporting the whole tree needs no selection.
    if (option != FILTEREXPORT_ALL && !m_pLinkWnd->mfn_p_GetSelected()) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_NO_SELECTION));
        return;
    }
    const std::string path = m_fnChooseFile ? m_fnChooseFile(true) : std::string();
    if (!path.empty()) mfn_b_ExportFile(path, option);
}

bool CProfileFilterPage::mfn_b_ExportFile(const std::string& path, int option) {
    const CFactorNode* node = option == FILTEREXPORT_ALL ? m_pLinkWnd->mfn_p_GetRoot() : m_pLinkWnd->mfn_p_GetSelected();
    // These checks repeat those of OnRExport for direct callers, who get false without a message.
    // The range test also keeps the cast to EFilterExportScope below within its known values.
    if (!node || option < FILTEREXPORT_ALL || option > FILTEREXPORT_NODE_INNER) return false;
    const EFilterFileWrite result = fn_e_SaveFilterFile(path, *node, static_cast<EFilterExportScope>(option),
                                                        m_bVisitor, mfn_x_FileTypes());
    // Success is assumed first and replaced by the matching failure message; the box also shows
    // the stop icon unless the file was written.
    uint32_t message = IDS_EXPORTED;
    if (result == EFilterFileWrite::kOpenFailed) message = IDS_OPEN_FAILED;
    if (result == EFilterFileWrite::kWriteFailed) message = IDS_WRITE_FAILED;
    CLogGUIApp::DoMessageBox(fn_s_MessageWithPath(message, path),
                             result == EFilterFileWrite::kWritten ? CLogGUIApp::eOk : CLogGUIApp::eIconStop);
    return result == EFilterFileWrite::kWritten;
}

void CProfileFilterPage::OnOnlineTutorial() { fn_b_ShowHelpTopic(kTutorialTopic); }

// ---- Menus

void CProfileFilterPage::OnDropDownMenu(QMenu* menu, int buttonId) {
    // More than one item means the menu is already filled. The test runs on each opening, so a
    // menu that ends up with one item or none is simply rebuilt next time.
    if (menu->actions().size() > 1) return;
    switch (buttonId) {
    case IDC_TEMPLATE:
        menu->clear();
        for (int preset = 0; preset < FILTERPRESET_COUNT; ++preset) {
            // Presets of the other page are skipped but keep their numbers, so command and string
            // ids may have gaps and must not be taken for menu positions.
            if (fn_b_IsVisitorFilterPreset(preset) != m_bVisitor) continue;
            fn_p_AddCommand(menu, ID_PRESET_FIRST + preset,
                            QString::fromStdString(fn_s_LoadGuiString(IDS_FIRST_PRESET + preset)));
        }
        break;
    case IDC_AND: mfn_v_FillKindMenu(menu, ID_AND_KIND_BASE); break;
    case IDC_OR: mfn_v_FillKindMenu(menu, ID_OR_KIND_BASE); break;
    default: break;
    }
}

void CProfileFilterPage::mfn_v_FillKindMenu(QMenu* menu, int base) const {
    menu->clear();
    for (int kind = 0; kind < FILTER_TYPECOUNT; ++kind) {
        // As with presets, the id comes from the kind and not from the position, so
        // OnFilterNewNode can recover the kind by subtracting the base.
        if (fn_b_IsVisitorFilterType(kind) != m_bVisitor) continue;
        fn_p_AddCommand(menu, base + kind, QString::fromLatin1(fn_p_GetFilterItemTypeName(kind)));
    }
}

QMenu* CProfileFilterPage::mfn_p_CreateContextMenu() {
    auto* menu = new QMenu(this);
    const std::pair<const char*, int> submenus[] = {{"Add And Node", ID_AND_KIND_BASE}, {"Add Or Node", ID_OR_KIND_BASE}};
    for (const auto& [title, base] : submenus) {
        QMenu* kinds = menu->addMenu(QString::fromLatin1(title));
        mfn_v_FillKindMenu(kinds, base);
    }
    for (const SButtonRow& command : kContextCommands)
        fn_p_AddCommand(menu, command.m_iID, QString::fromLatin1(command.m_pszText));
    // One connection on the top menu is enough, since Qt passes the choice in a submenu on to its
    // parent menu's triggered signal.
    mfn_v_RouteCommands(menu);
    return menu;
}

void CProfileFilterPage::OnContextMenu(QPoint globalPos) {
    // The menu has the page as parent, so without this owner each right click would leave one more
    // menu behind until the page is destroyed. exec blocks until the menu closes, so the chosen
    // command is delivered before the menu is deleted.
    std::unique_ptr<QMenu> menu(mfn_p_CreateContextMenu());
    menu->exec(globalPos);
}

// ---- Files

void CProfileFilterPage::mfn_v_GetFilterFileType(QString& extension, QString& filter) const {
    extension = m_bVisitor ? QStringLiteral("vfml") : QStringLiteral("hfml");
    filter = m_bVisitor ? QStringLiteral("Kurmo Visitor Filter File (*.vfml)")
                        : QStringLiteral("Kurmo Hit Filter File (*.hfml)");
}

std::string CProfileFilterPage::mfn_s_ChooseFileDialog(bool save) {
    QString extension;
    QString filter;
    mfn_v_GetFilterFileType(extension, filter);
    QFileDialog dialog(this, QString(), QString(), filter);
    // Qt appends this suffix when the user types a name without one, so saving "orders" on the hit
    // page gives "orders.hfml".
    dialog.setDefaultSuffix(extension);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving has to accept a name that does not exist yet, while opening insists on an existing
    // file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
}

int CProfileFilterPage::mfn_i_ExportOptionDialog() {
    CFilterExportOptionDlg dialog(this);
    // Cancel becomes -1, which OnRExport recognizes as any negative option; 0 cannot be used
    // because it stands for the whole tree.
    return dialog.exec() == QDialog::Accepted ? dialog.mfn_i_GetOption() : -1;
}
