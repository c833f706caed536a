// Copyright (c) Kurmo Rivex developers.
//
// Filter files: one hit filter tree (".hfml", top node "hitsfilter") or
// visit filter tree (".vfml", top node "visitorfilter") in the ".ml"
// format, the body being the tree's stored form (CFilterNode::mfn_b_Save),
// as a profile keeps it in the main configuration file. Writing is atomic
// (temporary file and rename); reading treats the file as outside input:
// the reader's nesting cap applies and every failure is logged, never
// thrown.
//
// Stateless functions; thread-safe as long as no two calls use one path.
#pragma once

#include <memory>
#include <string>

#include "config/RecognitionRecords.h"

class CFilterNode;

// "visitorfilter" for a visit filter, "hitsfilter" for a hit filter.
const char* fn_p_GetFilterFileNodeName(bool visitor);

// What of a node an export writes.
enum EFilterExportScope : int32_t {
    FILTEREXPORT_ALL = 0,         // the node with its AND chain and its alternatives
    FILTEREXPORT_NODE = 1,        // the node's condition alone
    FILTEREXPORT_NODE_INNER = 2,  // the node with its AND chain, without its alternatives
};

enum class EFilterFileWrite {
    kWritten,
    kOpenFailed,   // the temporary file beside path could not be made
    kWriteFailed,  // the tree could not be written or the file not completed
};

// Writes the part of node that scope names into path under the top node of
// the filter kind; the old file at path stays untouched unless the whole
// file is written. fileTypes names the file types in the comment lines.
// Any failure is logged as a failure line naming path and the reason.
// Never throws.
EFilterFileWrite fn_e_SaveFilterFile(const std::string& path, const CFilterNode& node, EFilterExportScope scope,
                                     bool visitor, const CFileTypeList& fileTypes);

// Reads the tree of the first top-level node of the filter kind from path.
// Null after an error line when the file cannot be read or parsed (nesting
// deeper than the reader's cap included), holds no node of this kind (a
// file of the other kind), or its tree does not load. Never throws. The
// nodes' back links are set.
std::unique_ptr<CFilterNode> fn_p_LoadFilterFile(const std::string& path, bool visitor);
