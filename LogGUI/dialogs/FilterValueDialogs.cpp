// Copyright (c) Kurmo Rivex developers.
#include "dialogs/FilterValueDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "foundation/EventLog.h"
#include "foundation/IPAddr.h"
#include "shell/GuiStrings.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcComparison[] = "1016";
constexpr char kIdcStart[] = "1053";
constexpr char kIdcEnd[] = "1054";

// Bit n stands for row n of kDays, with Sunday as bit 0: 0x3E sets bits 1 to 5, and 0x41 below
// sets bits 0 and 6. Reordering kDays would break both masks.
constexpr uint32_t kWeekdays = 0x3E;          // Monday to Friday
constexpr uint32_t kWeekend = 0x41;           // Sunday and Saturday
// Bits 9 to 16, so the last hour included is the one labelled 16:00 - 16:59.
constexpr uint32_t kWorkingHours = 0x1FE00;   // 9 to 16
// Bits 0 to 23, one per hour. Masking with it keeps the complement of the working hours within the
// 24 boxes.
constexpr uint32_t kAllHours = 0xFFFFFF;

constexpr int kMinDepth = 0;
constexpr int kMaxDepth = 1000;

// clang-format off
const std::vector<CFilterFlagBitsDlg::SBox> kDays = {
    {"Sunday", 1051}, {"Monday", 1052}, {"Tuesday", 1081}, {"Wednesday", 1082},
    {"Thursday", 1083}, {"Friday", 1084}, {"Saturday", 1085},
};
// clang-format on

std::vector<CFilterFlagBitsDlg::SBox> fn_x_HourBoxes() {
    // Static because the boxes hold only pointers into these strings, which must still be valid
    // after the function has returned.
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> out;
        for (int hour = 0; hour < 24; ++hour) out.push_back(fn_s_Format("%02d:00 - %02d:59", hour, hour));
        return out;
    }();
    std::vector<CFilterFlagBitsDlg::SBox> boxes;
    // The index is both the bit and the offset of the control id: hour 9 gets the label "09:00 -
    // 09:59" and id 1059, hour 23 gets id 1073.
    for (int hour = 0; hour < 24; ++hour) boxes.push_back({labels[hour].c_str(), 1050 + hour});
    return boxes;
}

QString fn_s_AddrText(const CIPAddr& address) {
    if (address.m_iType == CIPAddr::eIPv4) return QString::fromStdString(fn_s_IPv4ToStr(address.mfn_dw_GetIPv4()));
    if (address.m_iType != CIPAddr::eIPv6) return QString();
    Q_IPV6ADDR bytes;
    for (int i = 0; i < 8; ++i) {
        // Each word is split high byte first, the network order Qt expects: 0x2001 becomes the
        // bytes 0x20 and 0x01. fn_b_ParseAddr joins them the same way round.
        bytes[2 * i] = static_cast<quint8>(address.m_awWords[i] >> 8);
        bytes[2 * i + 1] = static_cast<quint8>(address.m_awWords[i] & 0xFF);
    }
    return QHostAddress(bytes).toString();
}

// False for anything but a plain dotted IPv4 address or an IPv6 address
// without a scope.
bool fn_b_ParseAddr(const QString& input, CIPAddr& address) {
    const QString text = input.trimmed();
    QHostAddress parsed;
    if (!parsed.setAddress(text) || !parsed.scopeId().isEmpty()) return false;
    if (parsed.protocol() == QAbstractSocket::IPv4Protocol) {
        if (text.count(QLatin1Char('.')) != 3) return false;  // no short forms such as "10.1"
        // The output is first written here, after the checks, so a refused text leaves address as
        // it was. The fresh object also clears whatever it held before.
        address = CIPAddr();
        address.m_iType = CIPAddr::eIPv4;
        address.mfn_v_SetIPv4(parsed.toIPv4Address());
        return true;
    }
    if (parsed.protocol() != QAbstractSocket::IPv6Protocol) return false;
    const Q_IPV6ADDR bytes = parsed.toIPv6Address();
    address = CIPAddr();
    address.m_iType = CIPAddr::eIPv6;
    // Joins two bytes into one word, the high byte first: 0x20 and 0x01 give 0x2001.
    for (int i = 0; i < 8; ++i) address.m_awWords[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return true;
}

}  // namespace

// ---- Days and hours

CFilterFlagBitsDlg::CFilterFlagBitsDlg(const SFilterDialogRow& row, QWidget* parent, const std::vector<SBox>& boxes,
                                       int rowsPerColumn, const SPreset& first, const SPreset& second)
    : CFilterConditionDlg(row, parent) {
    mfn_v_AddHint();
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    for (size_t i = 0; i < boxes.size(); ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(boxes[i].m_pszLabel), this);
        box->setObjectName(QString::number(boxes[i].m_iControlID));
        // Fills a column downwards before starting the next: with 6 rows, box 13 lands in row 1 of
        // column 2, both counted from 0.
        grid->addWidget(box, static_cast<int>(i) % rowsPerColumn, static_cast<int>(i) / rowsPerColumn);
        // The position in this vector is the bit number used by mfn_v_SetMask and mfn_b_CopyOut,
        // so boxes must be added in bit order.
        m_vpBox.push_back(box);
    }
    m_pBody->addLayout(grid);
    auto* line = new QHBoxLayout;
    for (const SPreset* preset : {&first, &second}) {
        auto* button = new QPushButton(QString::fromUtf8(preset->m_pszLabel), this);
        button->setObjectName(QString::number(preset->m_iControlID));
        // Copied for the lambda, since the preset is a constructor argument that may be gone by
        // the time the button is clicked.
        const uint32_t mask = preset->m_uMask;
        connect(button, &QPushButton::clicked, this, [this, mask] { mfn_v_SetMask(mask); });
        line->addWidget(button);
    }
    line->addStretch(1);
    m_pBody->addLayout(line);
    setMinimumWidth(260);
}

void CFilterFlagBitsDlg::mfn_v_SetMask(uint32_t mask) {
    // The shift binds tighter than the &, so this tests bit i. Boxes whose bit is clear are
    // unticked, so a preset replaces the earlier ticks: 0x41 leaves just boxes 0 and 6 ticked.
    for (size_t i = 0; i < m_vpBox.size(); ++i) m_vpBox[i]->setChecked((mask >> i & 1u) != 0);
}

void CFilterFlagBitsDlg::mfn_v_CopyIn(const CFilterItem& item) { mfn_v_SetMask(static_cast<uint32_t>(item.m_iFlags)); }

bool CFilterFlagBitsDlg::mfn_b_CopyOut(CFilterItem& item) {
    uint32_t flags = 0;
    for (size_t i = 0; i < m_vpBox.size(); ++i)
        if (m_vpBox[i]->isChecked()) flags |= 1u << i;
    item.m_iFlags = static_cast<int32_t>(flags);
    return true;
}

// Seven rows for seven boxes give a single column.
CFilterDayOfWeekPage::CFilterDayOfWeekPage(const SFilterDialogRow& row, QWidget* parent)
    : CFilterFlagBitsDlg(row, parent, kDays, 7, {"Weekday", 1086, kWeekdays}, {"Weekend", 1087, kWeekend}) {}

// 24 boxes in 6 rows make four columns of six hours. The second mask works out as 0xFE01FF, bits 0
// to 8 and 17 to 23.
CFilterTimePage::CFilterTimePage(const SFilterDialogRow& row, QWidget* parent)
    : CFilterFlagBitsDlg(row, parent, fn_x_HourBoxes(), 6, {"Working Hours", 1074, kWorkingHours},
                         {"After Hours", 1075, kAllHours & ~kWorkingHours}) {}

// ---- Visitor IP

CFilterVisitorIPPage::CFilterVisitorIPPage(const SFilterDialogRow& row, QWidget* parent)
    : CFilterConditionDlg(row, parent) {
    mfn_v_AddHint();
    m_pStart = new QLineEdit(this);
    m_pStart->setObjectName(QLatin1String(kIdcStart));
    m_pEnd = new QLineEdit(this);
    m_pEnd->setObjectName(QLatin1String(kIdcEnd));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Start:"), m_pStart);
    form->addRow(QStringLiteral("End:"), m_pEnd);
    m_pBody->addLayout(form);
    setMinimumWidth(400);
}

void CFilterVisitorIPPage::mfn_v_CopyIn(const CFilterItem& item) {
    m_pStart->setText(fn_s_AddrText(item.m_xIPRange.m_xStart));
    m_pEnd->setText(fn_s_AddrText(item.m_xIPRange.m_xEnd));
}

bool CFilterVisitorIPPage::mfn_b_CopyOut(CFilterItem& item) {
    // Both addresses are collected in a local range, so a refusal at any step below leaves the
    // item untouched.
    CIPRange range;
    // Start is checked before End, and the first bad field ends the loop, so the user gets one
    // message at a time.
    for (auto [edit, address] : {std::pair{m_pStart, &range.m_xStart}, std::pair{m_pEnd, &range.m_xEnd}}) {
        if (!fn_b_ParseAddr(edit->text(), *address)) {
            fn_v_FilterDialogMessage(IDS_FILTER_BAD_IP);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
    }
    // Tested before the order, so that the comparison below only ever sees two addresses of the
    // same type.
    if (range.m_xStart.m_iType != range.m_xEnd.m_iType) {
        fn_v_FilterDialogMessage(IDS_FILTER_IP_TYPES_DIFFER);
        m_pEnd->setFocus();
        return false;
    }
    // Equal addresses pass, which makes a range of one address possible.
    if (range.m_xEnd < range.m_xStart) {
        fn_v_FilterDialogMessage(IDS_FILTER_IP_ORDER);
        m_pEnd->setFocus();
        return false;
    }
    item.m_xIPRange = range;
    return true;
}

// ---- Visit depth

CFilterVisitDepthDlg::CFilterVisitDepthDlg(const SFilterDialogRow& row, QWidget* parent)
    : CFilterConditionDlg(row, parent) {
    mfn_v_AddHint();
    m_pComparison = new QComboBox(this);
    m_pComparison->setObjectName(QLatin1String(kIdcComparison));
    // The order matters: the item's flags are this index minus 1, so "<", "=" and ">" stand for
    // -1, 0 and 1.
    m_pComparison->addItems({QStringLiteral("<"), QStringLiteral("="), QStringLiteral(">")});
    m_pDepth = new QSpinBox(this);
    m_pDepth->setObjectName(QString::number(row.m_iControlID));
    // The spin box also limits values set by code: a stored depth of 5000 is shown as 1000, and OK
    // then writes 1000.
    m_pDepth->setRange(kMinDepth, kMaxDepth);
    auto* line = new QHBoxLayout;
    line->addWidget(m_pComparison);
    line->addWidget(m_pDepth, 1);
    line->addWidget(new QLabel(QStringLiteral("pages"), this));
    m_pBody->addLayout(line);
    setMinimumWidth(300);
}

void CFilterVisitDepthDlg::mfn_v_CopyIn(const CFilterItem& item) {
    // An item without a number has no depth to show, so its flags are ignored as well and the
    // dialog starts at "= 1".
    if (item.m_viDWArray.empty()) {
        m_pComparison->setCurrentIndex(1);
        m_pDepth->setValue(1);
        return;
    }
    // Clamping first keeps the index valid for any stored flags: 7 becomes 1 and selects index 2,
    // ">".
    m_pComparison->setCurrentIndex(std::clamp(item.m_iFlags, -1, 1) + 1);
    m_pDepth->setValue(item.m_viDWArray[0]);
}

bool CFilterVisitDepthDlg::mfn_b_CopyOut(CFilterItem& item) {
    // Emptied first so that exactly one number remains, the element mfn_v_CopyIn reads back.
    item.m_viDWArray.clear();
    item.m_viDWArray.push_back(m_pDepth->value());
    item.m_iFlags = m_pComparison->currentIndex() - 1;
    return true;
}
