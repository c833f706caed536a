// Copyright (c) Kurmo Rivex developers.
//
// The intranet page of the options dialog: one row per department (name,
// start and end address, domain, ISP, city, state, country), edited in
// CIPRecordEditDlg, exported to and imported from ".icml" files. Leaving
// the page sorts the records by start address (ascending), then end
// (descending). Addresses are shown and typed as IPv4 or IPv6 text, so an
// IPv6 record survives a visit of the page unchanged.
//
// Thread-safety: GUI thread only.
#pragma once

#include <functional>
#include <map>

#include "config/IntranetOption.h"
#include "dialogs/OptionTablePages.h"

class QComboBox;

class COptionIntranetPage : public COptionListPage {
    Q_OBJECT
public:
    enum EColumn { eDeptName, eStartIP, eEndIP, eDomain, eISP, eCity, eState, eCountry, ColumnCount };

    explicit COptionIntranetPage(QWidget* parent = nullptr);

    void OnInitDialog() override;
    void OnCommand(int id) override;
    void mfn_v_FillList() override;
    // Rebuilds and sorts m_vRecords from the rows.
    void mfn_v_UpdateData() override;

    void OnAdd() override;
    void OnEdit() override;
    void OnReset() override { OnClear(); }
    void OnClear();
    void OnBnClickedImportIntranetcfg();
    void OnBnClickedExportIntranetcfg();
    // The file steps of Import and Export; true on success.
    bool mfn_b_ImportFile(const std::string& path);
    bool mfn_b_ExportFile(const std::string& path);

    kvector<CIPRecord> m_vRecords;
    // Chooses the file of an import (save false) or export; "" cancels.
    std::function<std::string(bool save)> m_fnChooseFile;

private:
    std::vector<std::string> mfn_x_RowTexts(const CIPRecord& record) const;
    // The record a row shows (country: the default when its name is unknown).
    CIPRecord mfn_x_RowRecord(int row) const;
    std::string mfn_s_ChooseFileDialog(bool save);

    std::map<std::string, int32_t> m_mapCountry;
};

class CIPRecordEditDlg : public QDialog {
    Q_OBJECT
public:
    explicit CIPRecordEditDlg(QWidget* parent = nullptr);

    // Fills the controls from m_xRecord; a country outside 1-240 shows
    // the default (United States).
    void mfn_v_Load();
    void accept() override;

    CIPRecord m_xRecord;
    QLineEdit* m_pDeptName = nullptr;
    QLineEdit* m_pDomain = nullptr;
    QLineEdit* m_pISP = nullptr;
    QLineEdit* m_pCity = nullptr;
    QComboBox* m_pState = nullptr;
    QComboBox* m_pCountry = nullptr;
    QLineEdit* m_pStart = nullptr;
    QLineEdit* m_pEnd = nullptr;
};

// The text of an address as the page shows it: dotted IPv4, else IPv6.
std::string fn_s_IntranetAddrText(const CIPAddr& address);
// An address text of the page (blank: 0.0.0.0); false when it is neither.
bool fn_b_ParseIntranetAddr(const std::string& text, CIPAddr& address);
