// Copyright (c) Kurmo Rivex developers.
//
// CAsciiStrSearchTreeItem: one node of a keyword tree with 128 branches
// (one per 7-bit code), used to find known keywords (browsers, operating
// systems, spiders, search-engine hosts) in user-agent and host texts. A
// keyword ends at a node that carries an entry text and an entry number.
//
// Matching: from one position, the longest keyword that starts there and is
// followed by a non-letter (anything but A-Z and a-z; the end of the text
// counts) is found. Letters compare exactly. A "+" in the text reads as a
// blank. A "*" in a keyword lets the rest of the keyword follow after any
// gap (none included), and is tried before the shorter keyword it continues.
// Codes are taken modulo 128: bytes of 128 and more share the slot of their
// low 7 bits, and a byte of exactly 128 ends a keyword like the end of the
// text.
//
// A search allocates nothing and compares no strings: one child lookup per
// character (wildcards rescan the rest of the text). A node keeps its
// children in a short list of codes, with a 128-byte slot index once it has
// more than kListedChildren: most nodes of a keyword list have one child,
// and a full table of 128 pointers each would make the tree megabytes of
// fresh pages to build. The nodes, their child lists and the entry texts
// below a node built by the public constructor come from that node's store
// (chunks taken as the tree grows, given back with the node or when it
// deletes its children), not one allocation each: a keyword list of a few
// thousand nodes is built at every analysis. Building is single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CAsciiStrSearchTreeItem {
public:
    static constexpr int kBranches = 128;

    // No children, no keyword, depth 0, wildcard 0, value 0.
    CAsciiStrSearchTreeItem();
    // Deletes the whole subtree.
    ~CAsciiStrSearchTreeItem();
    CAsciiStrSearchTreeItem(const CAsciiStrSearchTreeItem&) = delete;
    CAsciiStrSearchTreeItem& operator=(const CAsciiStrSearchTreeItem&) = delete;

    // Inserts keyword below this node: its end node gets valueText and value
    // (replacing those of an equal keyword added before). Each node passed
    // gets the depth startDepth + the keyword characters before it, "*" not
    // counted. The keyword is taken exactly as passed: a "+" in it takes the
    // "+" slot, which a search never reaches. An empty valueText makes no
    // keyword. A NULL keyword logs an "ERROR!" line and adds nothing.
    void mfn_v_AddString(const char* keyword, const std::string& valueText, int32_t value, int32_t startDepth = 0);

    // Searches from pos, starting at this node (call it on the root, or on a
    // first-character child with pos after that character). The text ends
    // at end, or at its first NUL when end is NULL or comes first. Returns
    // the node of the keyword found, NULL when none; *matchEnd (when given)
    // then points just past the keyword in the text. The tree is only read:
    // searches may run at the same time on several threads.
    CAsciiStrSearchTreeItem* mfn_p_Search(const char* pos, const char* end = nullptr,
                                          const char** matchEnd = nullptr);

    // The child in the slot of c modulo 128, or NULL.
    CAsciiStrSearchTreeItem* mfn_p_GetChild(unsigned char c) const {
        const unsigned code = c % kBranches;
        if (m_pSlots) return m_pSlots[code] != 0 ? m_ppChildren[m_pSlots[code] - 1] : nullptr;
        for (uint32_t i = 0; i < m_nChildren; ++i)
            if (m_acCodes[i] == code) return m_ppChildren[i];
        return nullptr;
    }
    // True when any of the 128 slots holds a child.
    bool mfn_b_HasChildren() const { return m_nChildren != 0; }
    // Deletes the subtrees of all 128 slots; this node's own fields stay.
    void mfn_v_DeleteChildren();

    // True when a keyword ends here (its value text is not empty).
    bool mfn_b_HasKeyword() const { return m_pValueText != nullptr && !m_pValueText->empty(); }
    const std::string& mfn_s_GetValueText() const;
    int32_t mfn_i_GetValue() const { return m_iValue; }
    // Keyword characters (without "*") from the root, plus the start depth.
    int32_t mfn_i_GetDepth() const { return m_iDepth; }
    bool mfn_b_IsWildcard() const { return m_iWildcard != 0; }

private:
    static constexpr size_t kListedChildren = 8;
    class CStore;

    explicit CAsciiStrSearchTreeItem(CStore* store);
    // The store this node's children come from (made when it has none).
    CStore& mfn_x_Store();
    // The child for code (1 to 127), created when missing.
    CAsciiStrSearchTreeItem& mfn_x_Child(unsigned code);

    CStore* m_pStore = nullptr;                      // the tree's; this node's own, or its root's
    std::unique_ptr<CStore> m_pOwnStore;             // a node of the public constructor's
    CAsciiStrSearchTreeItem** m_ppChildren = nullptr;  // m_nChildren of them, room for m_nRoom
    uint8_t* m_pSlots = nullptr;                     // kBranches entries: child position + 1, or 0
    const std::string* m_pValueText = nullptr;       // in the store; null: none
    int32_t m_iDepth = 0;
    int32_t m_iValue = 0;
    uint16_t m_nChildren = 0;
    uint16_t m_nRoom = 0;
    uint8_t m_iWildcard = 0;
    uint8_t m_acCodes[kListedChildren] = {};         // the code of each listed child, in order
};
