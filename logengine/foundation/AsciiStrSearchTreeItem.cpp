// Copyright (c) Kurmo Rivex developers.
#include "foundation/AsciiStrSearchTreeItem.h"

#include "foundation/EventLog.h"

namespace {

// The character at p, 0 at the end of the text; "+" reads as a blank.
inline unsigned char fn_c_At(const char* p, const char* end) {
    if (end != nullptr && p >= end) return 0;
    unsigned char c = static_cast<unsigned char>(*p);
    return c == '+' ? ' ' : c;
}

// Only ASCII letters continue a word; locale-independent on purpose.
inline bool fn_b_IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

CAsciiStrSearchTreeItem::CAsciiStrSearchTreeItem() = default;

CAsciiStrSearchTreeItem::~CAsciiStrSearchTreeItem() = default;

void CAsciiStrSearchTreeItem::mfn_v_DeleteChildren() {
    m_vChildren.clear();
    m_sCodes.clear();
    m_pSlots.reset();
}

CAsciiStrSearchTreeItem& CAsciiStrSearchTreeItem::mfn_x_Child(unsigned code) {
    if (CAsciiStrSearchTreeItem* child = mfn_p_GetChild(static_cast<unsigned char>(code))) return *child;
    m_vChildren.push_back(std::make_unique<CAsciiStrSearchTreeItem>());
    m_sCodes.push_back(static_cast<char>(code));
    if (m_pSlots) {
        m_pSlots[code] = static_cast<uint8_t>(m_vChildren.size());
    } else if (m_vChildren.size() > kListedChildren) {
        m_pSlots = std::make_unique<uint8_t[]>(kBranches);  // zeroed
        for (size_t i = 0; i < m_sCodes.size(); ++i)
            m_pSlots[static_cast<unsigned char>(m_sCodes[i])] = static_cast<uint8_t>(i + 1);
    }
    return *m_vChildren.back();
}

void CAsciiStrSearchTreeItem::mfn_v_AddString(const char* keyword, const std::string& valueText, int32_t value,
                                              int32_t startDepth) {
    if (keyword == nullptr) {
        KLOG_ERROR("no keyword");
        return;
    }
    CAsciiStrSearchTreeItem* node = this;
    int32_t depth = startDepth;
    for (const char* p = keyword;; ++p) {
        node->m_iDepth = depth;
        const unsigned code = static_cast<unsigned char>(*p) % kBranches;
        if (code == 0) break;  // the end, or a byte of exactly 128
        if (code == '*') {
            node->m_iWildcard = 1;
            continue;
        }
        node = &node->mfn_x_Child(code);
        ++depth;
    }
    node->m_sValueText = valueText;
    node->m_iValue = value;
}

CAsciiStrSearchTreeItem* CAsciiStrSearchTreeItem::mfn_p_Search(const char* pos, const char* end,
                                                               const char** matchEnd) {
    CAsciiStrSearchTreeItem* node = this;
    const char* p = pos;
    for (;;) {
        const unsigned char c = fn_c_At(p, end);
        if (node->m_iWildcard && c != 0) {
            for (const char* q = p; fn_c_At(q, end) != 0; ++q) {
                CAsciiStrSearchTreeItem* child = node->mfn_p_GetChild(fn_c_At(q, end));
                if (child == nullptr) continue;
                if (CAsciiStrSearchTreeItem* found = child->mfn_p_Search(q + 1, end, matchEnd)) return found;
            }
        }
        // Slot 0 never has a child (code 0 ends every keyword), so the end of
        // the text stops both the longer-keyword try and the descent.
        CAsciiStrSearchTreeItem* next = node->mfn_p_GetChild(c);
        if (node->mfn_b_HasKeyword() && !fn_b_IsAsciiLetter(c)) {
            if (next != nullptr) {
                if (CAsciiStrSearchTreeItem* found = next->mfn_p_Search(p + 1, end, matchEnd)) return found;
            }
            if (matchEnd != nullptr) *matchEnd = p;
            return node;
        }
        if (next == nullptr) return nullptr;
        node = next;
        ++p;
    }
}
