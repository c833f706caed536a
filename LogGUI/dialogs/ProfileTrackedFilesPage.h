// Copyright (c) Kurmo Rivex developers.
//
// CProfileTrackedFilesPage: the profile's tracked files as a list of entry
// texts ("path pattern" or "path pattern?parameter pattern"), with Add,
// Edit and Delete; CTrackedFileEditDlg edits one entry.
//
// Thread-safety: GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/HtmlHelpDialog.h"
#include "dialogs/KurmoPropertySheet.h"

class QLineEdit;
class QListWidget;

class CTrackedFileEditDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    enum : uint32_t { IDS_EMPTY = 159 };

    explicit CTrackedFileEditDlg(QWidget* parent = nullptr);
    // Saving: trims the text; empty fails with message 159; a text without
    // "/" gets "*/" in front.
    bool DoDataExchange(bool saveToMembers);

    std::string m_sText;
    QLineEdit* m_pEdit = nullptr;

public slots:
    int exec() override;
    void accept() override;
};

class CProfileTrackedFilesPage : public CSIPropertyPage {
    Q_OBJECT
public:
    enum : uint32_t { IDS_SELECT_FIRST = 160 };

    CProfileTrackedFilesPage();
    // Saving reads the list into the entries.
    bool DoDataExchange(bool saveToMembers) override;
    void mfn_v_FillList();
    void mfn_v_ReadList();

    void OnAdd();
    void OnEdit();
    void OnDelete();

    std::vector<std::string> m_vEntries;
    QListWidget* m_pList = nullptr;
    // The entry dialog: true with text changed on OK (tests script it).
    std::function<bool(QWidget*, std::string&)> m_fnEditEntry;
};
