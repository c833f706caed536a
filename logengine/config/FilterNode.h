// Copyright (c) Kurmo Rivex developers.
//
// CFilterNode: one node of a profile's hit or visitor filter tree. A node
// holds one condition (CFilterItem, FilterItem.h), owns an AND-next subtree
// (the next condition that must also hold) and an OR-alternative subtree
// (a condition that may hold instead), and keeps two back links for the
// filter editor. Also the stored form of a tree inside a profile's
// configuration node, deep copy, comparison and the conversion of the file-
// type lists of older files. Judging a tree is the analysis layer's work.
//
// Trees can be long chains read from imported files: deleting, copying,
// comparing and walking a tree iterate, they never recurse. Saving and
// loading follow the nesting of the configuration file, which its reader
// bounds (CConfigFileManager::kMaxNodeDepth).
//
// Not thread-safe. The analysis thread reads a profile's trees; the
// settings dialogs edit copies.
#pragma once

#include <functional>
#include <memory>

#include "config/FilterItem.h"
#include "config/RecognitionRecords.h"

class CConfigNode;

class CFilterNode {
public:
    // Empty condition (type -1), no links.
    CFilterNode() = default;
    // A deep copy of other (as operator=) with null back links.
    CFilterNode(const CFilterNode& other);
    // Deletes both owned subtrees.
    virtual ~CFilterNode();

    // Deep copy of the condition and both subtrees; this node's own back
    // links stay. The new nodes get their back links: an OR-alternative
    // links back to the node it stands beside and shares that node's AND
    // back link; an AND-next links back to the node before it. source may
    // lie inside this node's subtrees.
    CFilterNode& operator=(const CFilterNode& source);
    // Equal conditions (CFilterItem::operator!=) and, for each of the two
    // subtrees, absent on both sides or present on both and equal.
    bool operator==(const CFilterNode& other) const;

    // Deletes both owned subtrees; the condition stays.
    void mfn_v_Clear();

    // Writes into node (the "hitsfilter" or "visitorfilter" node the caller
    // made): a child "data" with the comment "Hit Filter: " (or "Visit
    // Filter: " for the visitor types) followed by the summary, then the
    // condition's keys; then a child "and" holding the AND-next and a child
    // "or" holding the OR-alternative, when present, saved the same way.
    // fileTypes names the file-type ids in the summaries (the global
    // options' list). False after an error line when a part fails or the
    // tree is nested deeper than the reader accepts; a failed write throws
    // CKException.
    bool mfn_b_Save(CConfigNode* node, const CFileTypeList& fileTypes) const;
    // Empties the node, then reads the required child "data" into the
    // condition and the optional children "and" and "or" into new nodes it
    // owns. False after an error line when "data" is missing or a part
    // fails; what was read so far stays linked. Sets no back links. Throws
    // CKException as CFilterItem::mfn_b_Load.
    bool mfn_b_Load(CConfigNode* node);

    // Calls visit for this node and every node of both subtrees (each node
    // before its subtrees). visit must not delete nodes or links.
    void mfn_v_ForEachNode(const std::function<void(CFilterNode&)>& visit);

    CFilterItem m_xItem;
    // The node whose OR-alternative this node is; null for a node reached
    // by an AND link. Not owned.
    CFilterNode* m_pOrParent = nullptr;
    std::unique_ptr<CFilterNode> m_pOrNext;
    // The node before this one in its AND chain; an OR-alternative shares
    // it with the node it stands beside. Not owned.
    CFilterNode* m_pAndParent = nullptr;
    std::unique_ptr<CFilterNode> m_pAndNext;
};

// Converts, in place, the number lists of the types 19, 23 and 25 of every
// node from the older form (one flag per position: position 0 for files of
// no listed type, position i for entry i - 1 of fileTypes) into file-type
// ids in position order (-1 for position 0). Flags past the list are
// dropped. For hit filter trees of files older than version 0x41000;
// fileTypes is the global options' list. A null root does nothing.
void fn_v_MigrateFilterTreeV41(CFilterNode* root, const CFileTypeList& fileTypes);
