// Copyright (c) Kurmo Rivex developers.
#include "foundation/AsciiStrSearchTreeItem.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <new>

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

// The nodes, child lists, slot tables and entry texts of a tree, taken from
// chunks and given back all at once. The nodes in it own no store, so none
// needs destroying.
class CAsciiStrSearchTreeItem::CStore {
public:
    CAsciiStrSearchTreeItem* mfn_p_NewNode() {
        return new (m_xMemory.allocate(sizeof(CAsciiStrSearchTreeItem), alignof(CAsciiStrSearchTreeItem)))
            CAsciiStrSearchTreeItem(this);
    }
    CAsciiStrSearchTreeItem** mfn_pp_NewList(size_t count) {
        return static_cast<CAsciiStrSearchTreeItem**>(
            m_xMemory.allocate(count * sizeof(CAsciiStrSearchTreeItem*), alignof(CAsciiStrSearchTreeItem*)));
    }
    uint8_t* mfn_p_NewSlots() {
        return static_cast<uint8_t*>(std::memset(m_xMemory.allocate(kBranches, 1), 0, kBranches));
    }
    const std::string* mfn_p_Text(const std::string& text) { return &m_texts.emplace_back(text); }

private:
    std::pmr::monotonic_buffer_resource m_xMemory{65536};
    std::deque<std::string> m_texts;
};

CAsciiStrSearchTreeItem::CAsciiStrSearchTreeItem() = default;

CAsciiStrSearchTreeItem::CAsciiStrSearchTreeItem(CStore* store) : m_pStore(store) {}

CAsciiStrSearchTreeItem::~CAsciiStrSearchTreeItem() = default;

const std::string& CAsciiStrSearchTreeItem::mfn_s_GetValueText() const {
    static const std::string none;
    return m_pValueText ? *m_pValueText : none;
}

void CAsciiStrSearchTreeItem::mfn_v_DeleteChildren() {
    m_ppChildren = nullptr;
    m_pSlots = nullptr;
    m_nChildren = 0;
    m_nRoom = 0;
    // A tree of its own goes with its store; a node of a store leaves its
    // subtrees there until the store goes.
    if (m_pOwnStore) {
        const std::string* text = m_pValueText;
        auto store = std::make_unique<CStore>();
        if (text) m_pValueText = store->mfn_p_Text(*text);
        m_pOwnStore = std::move(store);
        m_pStore = m_pOwnStore.get();
    }
}

CAsciiStrSearchTreeItem::CStore& CAsciiStrSearchTreeItem::mfn_x_Store() {
    if (!m_pStore) {
        m_pOwnStore = std::make_unique<CStore>();
        m_pStore = m_pOwnStore.get();
    }
    return *m_pStore;
}

CAsciiStrSearchTreeItem& CAsciiStrSearchTreeItem::mfn_x_Child(unsigned code) {
    if (CAsciiStrSearchTreeItem* child = mfn_p_GetChild(static_cast<unsigned char>(code))) return *child;
    CStore& store = mfn_x_Store();
    if (m_nChildren == m_nRoom) {
        // Grown by doubling in the store; the old list stays there.
        const uint16_t room = m_nRoom ? static_cast<uint16_t>(m_nRoom * 2) : 1;
        CAsciiStrSearchTreeItem** list = store.mfn_pp_NewList(room);
        std::copy(m_ppChildren, m_ppChildren + m_nChildren, list);
        m_ppChildren = list;
        m_nRoom = room;
    }
    CAsciiStrSearchTreeItem* child = store.mfn_p_NewNode();
    m_ppChildren[m_nChildren] = child;
    if (m_nChildren < kListedChildren) m_acCodes[m_nChildren] = static_cast<uint8_t>(code);
    ++m_nChildren;
    if (m_pSlots) {
        m_pSlots[code] = static_cast<uint8_t>(m_nChildren);
    } else if (m_nChildren > kListedChildren) {
        m_pSlots = store.mfn_p_NewSlots();
        for (size_t i = 0; i < kListedChildren; ++i) m_pSlots[m_acCodes[i]] = static_cast<uint8_t>(i + 1);
        m_pSlots[code] = static_cast<uint8_t>(m_nChildren);
    }
    return *child;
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
    node->m_pValueText = valueText.empty() ? nullptr : mfn_x_Store().mfn_p_Text(valueText);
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
