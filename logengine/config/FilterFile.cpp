// Copyright (c) Kurmo Rivex developers.
#include "config/FilterFile.h"

#include <exception>

#include "config/FilterNode.h"
#include "foundation/CaughtException.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/EventLog.h"

namespace {

// A filter file holds no secrets: readable like any document the user saves.
constexpr unsigned kFilterFileMode = 0644;

// The copy that scope writes: the AND chain (with the alternatives inside
// it) unless only the node is asked for; never the node's own alternatives.
CFilterNode fn_x_ExportPart(const CFilterNode& node, EFilterExportScope scope) {
    CFilterNode part;
    part.m_xItem = node.m_xItem;
    // For FILTEREXPORT_NODE the part keeps only the condition, with both successors null.
    if (scope == FILTEREXPORT_NODE_INNER && node.m_pAndNext) {
        part.m_pAndNext = std::make_unique<CFilterNode>(*node.m_pAndNext);
        part.m_pAndNext->m_pAndParent = &part;
    }
    return part;
}

// Back links as the editor's copy of a tree expects them.
void fn_v_LinkBack(CFilterNode& root) {
    // An alternative takes over its node's AND parent, so a node must have its own links before
    // its alternatives get theirs. With first AND second, and third as the alternative of second,
    // both second and third get first as AND parent, and third gets second as OR parent.
    root.mfn_v_ForEachNode([](CFilterNode& node) {
        if (node.m_pOrNext) {
            node.m_pOrNext->m_pOrParent = &node;
            node.m_pOrNext->m_pAndParent = node.m_pAndParent;
        }
        if (node.m_pAndNext) {
            node.m_pAndNext->m_pOrParent = nullptr;
            node.m_pAndNext->m_pAndParent = &node;
        }
    });
}

}  // namespace

const char* fn_p_GetFilterFileNodeName(bool visitor) { return visitor ? "visitorfilter" : "hitsfilter"; }

EFilterFileWrite fn_e_SaveFilterFile(const std::string& path, const CFilterNode& node, EFilterExportScope scope,
                                     bool visitor, const CFileTypeList& fileTypes) {
    // Declared outside both try blocks because the clean-up at the end needs it too.
    CConfigFileManager manager;
    try {
        // Has a try of its own: a failure here is reported as kOpenFailed and returns without
        // cancelling a save.
        manager.mfn_b_BeginSave(path, kFilterFileMode);
    } catch (const std::exception& e) {
        fn_v_LogFailureMsg("Failed in exporting filters to %s: %s", path.c_str(), e.what());
        return EFilterFileWrite::kOpenFailed;
    }
    try {
        CConfigNode* top = manager.m_root.mfn_p_AddChildNode(fn_p_GetFilterFileNodeName(visitor));
        // Stays false when no top node could be made, which leads to the same failure line as a
        // tree that was not written.
        bool saved = false;
        if (top) {
            if (scope == FILTEREXPORT_ALL) {
                saved = node.mfn_b_Save(top, fileTypes);
            } else {
                // The temporary part lives until the end of this statement, long enough for the
                // save to read it.
                saved = fn_x_ExportPart(node, scope).mfn_b_Save(top, fileTypes);
            }
            // mfn_b_EndNode stands first so that it runs even when the tree failed; the other way
            // round, && would skip it.
            saved = top->mfn_b_EndNode() && saved;
        }
        if (saved) {
            // Inside the try, so an exception while completing the file still ends in the cancel
            // below.
            manager.mfn_v_EndSave();
            return EFilterFileWrite::kWritten;
        }
        fn_v_LogFailureMsg("Failed in exporting filters to %s: the filter tree could not be written", path.c_str());
    } catch (const std::exception& e) {
        fn_v_LogFailureMsg("Failed in exporting filters to %s: %s", path.c_str(), e.what());
    }
    // Reached by a false result and by an exception alike.
    manager.mfn_v_CancelSave();
    return EFilterFileWrite::kWriteFailed;
}

std::unique_ptr<CFilterNode> fn_p_LoadFilterFile(const std::string& path, bool visitor) {
    const char* name = fn_p_GetFilterFileNodeName(visitor);
    try {
        CConfigFileManager manager;
        if (!manager.mfn_b_Read(path)) {
            KLOG_ERROR(fn_s_Format("cannot read the filter file %s", path.c_str()));
            return nullptr;
        }
        // A file of the other kind ends here, as its top node has the other name.
        CConfigNode* top = manager.m_root.mfn_p_FindChildNode(name, nullptr);
        if (!top) {
            KLOG_ERROR(fn_s_Format("the filter file %s holds no node %s", path.c_str(), name));
            return nullptr;
        }
        auto tree = std::make_unique<CFilterNode>();
        // On failure the partly filled tree is freed with its pointer, so a caller never gets half
        // a filter.
        if (!tree->mfn_b_Load(top)) {
            KLOG_ERROR(fn_s_Format("the filter tree of %s does not load", path.c_str()));
            return nullptr;
        }
        // Done last, when all the nodes exist.
        fn_v_LinkBack(*tree);
        return tree;
    } catch (const std::exception&) {
        KLOG_CAUGHT_IN(fn_s_Format("failed in reading the filter file %s", path.c_str()));
        return nullptr;
    }
}
