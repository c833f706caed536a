// Copyright (c) Kurmo Rivex developers.
//
// CProfileFilterPage: the property page that edits one filter tree of a
// profile - the hit filter (dialog 109) or the visit filter (dialog 247).
// It shows the tree in its CLinkWnd and edits the window's display copy:
// new conditions as And or Or nodes (one per filter kind of the page, each
// through its condition dialog), preset groups, Edit, Not, Delete, Clear,
// and import and export of ".hfml"/".vfml" filter files. The profile's own
// tree is untouched: the sheet hands a tree in before it shows the page and
// takes a deep copy out after OK.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QPoint>
#include <functional>
#include <memory>
#include <string>

#include "config/RecognitionRecords.h"
#include "dialogs/KurmoPropertySheet.h"

class CFilterItem;
class CFilterNode;
class CLinkWnd;
class CProfileData;
class CProjectData;
class QMenu;
class QPushButton;

class CProfileFilterPage : public CSIPropertyPage {
    Q_OBJECT
public:
    static constexpr int IDD_HIT_FILTER = 109;
    static constexpr int IDD_VISIT_FILTER = 247;

    // Control and command ids.
    enum : int {
        IDC_EDIT = 1004,
        IDC_DELETE = 1005,
        IDC_CLEAR = 1007,
        IDC_TEMPLATE = 1008,
        IDC_AND = 1009,
        IDC_OR = 1010,
        IDC_NOT = 1011,
        IDC_ADVANCE = 1035,
        ID_PRESET_FIRST = 41000,
        ID_PRESET_LAST = 41099,
        ID_AND_KIND_BASE = 41100,
        ID_AND_KIND_LAST = 41200,
        ID_OR_KIND_BASE = 41201,
        ID_OR_KIND_LAST = 41401,
        ID_IMPORT = 32784,
        ID_EXPORT = 32785,
        ID_ONLINE_TUTORIAL = 32786,
    };
    // Message ids of the page.
    enum : uint32_t {
        IDS_OPEN_FAILED = 146,
        IDS_CONFIRM_CLEAR = 186,
        IDS_NO_SELECTION = 187,
        IDS_NOTHING_TO_EXPORT = 194,
        IDS_EXPORTED = 195,
        IDS_NOT_HIT_FILTER_FILE = 593,
        IDS_NOT_VISIT_FILTER_FILE = 594,
        IDS_FIRST_PRESET = 5061,
        IDS_WRITE_FAILED = 5068,
    };

    // The hit page by default; the title follows the dialog id. The tree is
    // empty, the visitor flag off, project and profile null.
    explicit CProfileFilterPage(int templateId = IDD_HIT_FILTER, QWidget* parent = nullptr);
    ~CProfileFilterPage() override;

    // Computes the box texts, lays the tree out and sets the help topic.
    bool OnInitDialog() override;

    // The sheet's hand-over: a display copy of tree (none: empty).
    void mfn_v_SetFilterTree(const CFilterNode* tree);
    // A deep copy of the edited tree; null when it is empty.
    std::unique_ptr<CFilterNode> mfn_p_GetFilterTree() const;

    // Opens the condition dialog of item's kind (m_fnEditCondition); true
    // on OK with item updated. A kind outside 0-26 is refused (false).
    bool mfn_b_EditFilterItem(CFilterItem& item);

    // Runs a menu or button command by its id.
    void OnCommand(int id);
    void OnFilterNewNode(int id);
    void OnPresetFilter(int id);
    void OnEditFilter();
    void OnNotFilter();
    void OnDeleteFilter();
    void OnClearFilter();
    void OnRImport();
    void OnRExport();
    void OnOnlineTutorial();

    // Adds the tree of a filter file like an And node; on failure shows
    // message 593 or 594 with the path, leaves the tree and returns false.
    bool mfn_b_ImportFile(const std::string& path);
    // Writes the whole tree (option 0), the selected node (1) or the
    // selected node with its inner nodes (2) to path and tells the outcome:
    // 195 on success, 146 when the file cannot be made, 5068 when it cannot
    // be written. True when written.
    bool mfn_b_ExportFile(const std::string& path, int option);
    // Adds the conditions of a preset one inside the other, each like a new
    // And node.
    void mfn_v_AddPresetGroup(int preset);

    // Fills a menu on its first use (while it holds at most one item):
    // presets (Template), kinds with base 41100 (And) or 41201 (OR).
    void OnDropDownMenu(QMenu* menu, int buttonId);
    // Replaces the menu's items by the kinds of this page, command id
    // base + kind.
    void mfn_v_FillKindMenu(QMenu* menu, int base) const;
    // The context menu of the tree window (built anew on each call; owned
    // by the caller).
    QMenu* mfn_p_CreateContextMenu();
    void OnContextMenu(QPoint globalPos);

    // Default extension ("hfml"/"vfml") and the file-dialog filter.
    void mfn_v_GetFilterFileType(QString& extension, QString& filter) const;

    CLinkWnd* mfn_p_GetLinkWnd() const { return m_pLinkWnd; }
    QPushButton* mfn_p_GetButton(int id) const;

    // 1 on the visit page; set by the sheet right after construction.
    bool m_bVisitor = false;
    CProjectData* m_pProject = nullptr;
    CProfileData* m_pProfile = nullptr;
    // The file types that name file-type conditions; the global options'
    // list unless set.
    const CFileTypeList* m_pFileTypes = nullptr;

    // Replaceable steps (tests script them). Edit: the condition dialog.
    std::function<bool(QWidget*, CFilterItem&, CProjectData*)> m_fnEditCondition;
    // A file to open (save false) or to save to (true); "" cancels.
    std::function<std::string(bool save)> m_fnChooseFile;
    // The export option 0-2; -1 cancels.
    std::function<int()> m_fnChooseExportOption;

private:
    QPushButton* mfn_p_AddButton(int id, const char* text, bool withMenu);
    // The chosen item of menu (and its submenus) runs as a command.
    void mfn_v_RouteCommands(QMenu* menu);
    const CFileTypeList& mfn_x_FileTypes() const;
    std::string mfn_s_ChooseFileDialog(bool save);
    int mfn_i_ExportOptionDialog();

    CLinkWnd* m_pLinkWnd = nullptr;
    QPushButton* m_pButtons[8] = {};
    int m_iButtonCount = 0;
};
