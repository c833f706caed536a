// Copyright (c) Kurmo Rivex developers.
//
// CKurmoFileDialog: the chooser of log files with the program's defaults
// (several files at once, the log-file filter), and fn_b_BrowseForFolder,
// the folder chooser. The chosen names are kept as the Windows dialog kept
// them - in the explorer style the folder, then each name, each ending with
// a NUL, a second NUL after the last; in the old style separated by blanks
// - and read back one path at a time with mfn_s_GetNextPathName.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QWidget;

class CKurmoFileDialog {
public:
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    // The filter of the Windows dialog ("|"-separated pairs).
    static constexpr const char* kFilter =
        "Log files(*log*;*.gz;*.zip;*.bz)|*log*;*.log;*.gz;*.zip;*.bz|All files|*.*|";
    // A position past the last name.
    static constexpr size_t kEnd = std::string::npos;

    explicit CKurmoFileDialog(QWidget* parent = nullptr);

    // Shows the dialog (open or save by m_iOpenMode). IDOK with the choice
    // in the name buffer, IDCANCEL when cancelled (buffer unchanged).
    int DoModal();

    // The first position of the name buffer.
    size_t mfn_i_GetStartPosition() const { return m_sFileName.empty() ? kEnd : 0; }
    // The path at pos (folder joined with the name by "/" unless the
    // folder ends with one); pos moves to the next name or becomes kEnd.
    std::string mfn_s_GetNextPathName(size_t& pos) const;

    // Fills the name buffer as the dialog does for a choice: one path
    // alone, or the folder followed by the names.
    void mfn_v_SetSelection(const std::string& folder, const std::vector<std::string>& names);
    // The Qt filter text of kFilter ("Log files(...) (...);;All files (*)").
    static QString mfn_s_GetQtFilter();

    int m_iOpenMode = 1;              // 1 open, 0 save
    bool m_bAllowMultiSelect = true;  // OFN_ALLOWMULTISELECT
    bool m_bExplorer = true;          // NUL-separated names; blanks otherwise
    std::string m_sFileName;          // the name buffer
    std::string m_sTitle;

private:
    QWidget* m_pParent;
};

// Shows the folder chooser; true with path set to the chosen folder, false
// (path unchanged) when cancelled.
bool fn_b_BrowseForFolder(QWidget* owner, std::string& path);
