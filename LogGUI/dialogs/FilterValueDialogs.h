// Copyright (c) Kurmo Rivex developers.
//
// The condition dialogs with values of their own: days of the week and
// hours of the day as bits of the item's flags (CFilterDayOfWeekPage,
// CFilterTimePage, both a CFilterFlagBitsDlg with two preset buttons), the
// visitor address range (CFilterVisitorIPPage) and the visit depth
// comparison (CFilterVisitDepthDlg).
//
// Thread-safety: GUI thread only.
#pragma once

#include <vector>

#include "dialogs/FilterConditionDlg.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// One check box per bit of the flags, and two buttons that each set the
// boxes to a fixed mask.
class CFilterFlagBitsDlg : public CFilterConditionDlg {
    Q_OBJECT
public:
    struct SBox {
        const char* m_pszLabel;
        int m_iControlID;
    };
    struct SPreset {
        const char* m_pszLabel;
        int m_iControlID;
        uint32_t m_uMask;
    };

    // Boxes for bits 0 .. boxes.size()-1, laid out column by column in
    // rowsPerColumn rows.
    CFilterFlagBitsDlg(const SFilterDialogRow& row, QWidget* parent, const std::vector<SBox>& boxes,
                       int rowsPerColumn, const SPreset& first, const SPreset& second);

    // Box i is ticked when bit i (1 << i) of the flags is set.
    void mfn_v_CopyIn(const CFilterItem& item) override;
    // The flags become the ticked bits; every higher bit is cleared.
    bool mfn_b_CopyOut(CFilterItem& item) override;

    QCheckBox* mfn_p_GetBox(int bit) const { return m_vpBox[bit]; }
    // Ticks exactly the boxes of mask.
    void mfn_v_SetMask(uint32_t mask);

private:
    std::vector<QCheckBox*> m_vpBox;
};

// "Day of Week": Sunday to Saturday as bits 0-6; "Weekday" and "Weekend".
class CFilterDayOfWeekPage : public CFilterFlagBitsDlg {
    Q_OBJECT
public:
    CFilterDayOfWeekPage(const SFilterDialogRow& row, QWidget* parent);
};

// "Hour of Day": the hours 0-23 as bits 0-23; "Working Hours" (9 to 16)
// and "After Hours" (0 to 8 and 17 to 23).
class CFilterTimePage : public CFilterFlagBitsDlg {
    Q_OBJECT
public:
    CFilterTimePage(const SFilterDialogRow& row, QWidget* parent);
};

// "Visitor IP": start and end address, each IPv4 or IPv6.
class CFilterVisitorIPPage : public CFilterConditionDlg {
    Q_OBJECT
public:
    CFilterVisitorIPPage(const SFilterDialogRow& row, QWidget* parent);

    // The range's addresses as text; an address of neither type is empty.
    void mfn_v_CopyIn(const CFilterItem& item) override;
    // Refuses (message, focus on the field) an address that does not parse,
    // a start and end of different types, and an end below the start.
    bool mfn_b_CopyOut(CFilterItem& item) override;

    QLineEdit* mfn_p_GetStart() const { return m_pStart; }
    QLineEdit* mfn_p_GetEnd() const { return m_pEnd; }

private:
    QLineEdit* m_pStart = nullptr;
    QLineEdit* m_pEnd = nullptr;
};

// "Visit Depth": "<", "=" or ">" a number of pages from 0 to 1000, kept as
// the flags (-1, 0, 1) and the one number of the number list.
class CFilterVisitDepthDlg : public CFilterConditionDlg {
    Q_OBJECT
public:
    CFilterVisitDepthDlg(const SFilterDialogRow& row, QWidget* parent);

    // With a number: comparison flags + 1 (limited to 0-2) and that number;
    // without one "=" and 1.
    void mfn_v_CopyIn(const CFilterItem& item) override;
    // The number list becomes the depth alone, the flags index - 1.
    bool mfn_b_CopyOut(CFilterItem& item) override;

    QComboBox* mfn_p_GetComparison() const { return m_pComparison; }
    QSpinBox* mfn_p_GetDepth() const { return m_pDepth; }

private:
    QComboBox* m_pComparison = nullptr;
    QSpinBox* m_pDepth = nullptr;
};
