// Copyright (c) Kurmo Rivex developers.
//
// Small helpers over CConfigNode shared by the configuration records: a
// boolean key, a required key read with one error line when it is missing,
// and a child record or a list of them written or read in one call. The
// error lines name keys and nodes, never a value. As thread-safe as the node
// they work on (not at all).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/KContainers.h"

// Writes key as "1" or "0". Throws CKException when the line cannot be
// written.
inline bool fn_b_AddBoolValue(CConfigNode* node, const std::string& key, bool value) {
    return node->mfn_b_AddUnCheckStr(key, value ? "1" : "0");
}

// Logs the error line "missing key <key> in node <node name>" and returns
// false; for loads that find a required key missing by other means than
// fn_b_GetRequired.
bool fn_b_MissingKey(const CConfigNode* node, const char* key);

// Required-key getters: the getter of ConfigNode.h for the out type
// (mfn_b_GetValue for int64_t, which throws CKException on a value that is
// not a number). A missing key gives false after fn_b_MissingKey's error
// line; out is then as that getter leaves it (texts and lists emptied,
// numbers and booleans untouched).
bool fn_b_GetRequired(CConfigNode* node, const char* key, std::string& out);
bool fn_b_GetRequired(CConfigNode* node, const char* key, kvector<std::string>& out);
bool fn_b_GetRequired(CConfigNode* node, const char* key, int32_t& out);
bool fn_b_GetRequired(CConfigNode* node, const char* key, int64_t& out);
bool fn_b_GetRequired(CConfigNode* node, const char* key, bool& out);

// Adds the child node name, lets record write into it and closes it. False
// when the child cannot be added or the record's save fails (the node is
// closed all the same). No error line of its own. Record: any type with
// bool mfn_b_Save(CConfigNode*) const.
template <class Record>
bool fn_b_SaveChildNode(CConfigNode* node, const std::string& name, const Record& record) {
    CConfigNode* child = node->mfn_p_AddChildNode(name);
    if (!child) return false;
    const bool saved = record.mfn_b_Save(child);
    child->mfn_b_EndNode();
    return saved;
}

// Loads record from the first child node name. False when there is no such
// node (record untouched) or the record's load fails. No error line of its
// own.
template <class Record>
bool fn_b_LoadChildNode(CConfigNode* node, const std::string& name, Record& record) {
    CConfigNode* child = node->mfn_p_FindChildNode(name, nullptr);
    return child && record.mfn_b_Load(child);
}

// One child node name per element of list, in order. False after the error
// line "failed in saving <name>" at the first element that fails. Record:
// as for fn_b_SaveChildNode.
template <class Record>
bool fn_b_SaveChildNodes(CConfigNode* node, const std::string& name, const kvector<Record>& list) {
    for (const Record& record : list) {
        if (!fn_b_SaveChildNode(node, name, record)) {
            KLOG_ERROR(fn_s_Format("failed in saving %s", name.c_str()));
            return false;
        }
    }
    return true;
}

// Appends one default-constructed, loaded element per child node name, in
// file order (none is allowed). False after the error line "failed in
// loading <name>" at the first element that fails; the ones before it stay
// appended.
template <class Record>
bool fn_b_LoadChildNodes(CConfigNode* node, const std::string& name, kvector<Record>& list) {
    for (CConfigNode* child = node->mfn_p_FindChildNode(name, nullptr); child;
         child = node->mfn_p_FindChildNode(name, child)) {
        Record record;
        if (!record.mfn_b_Load(child)) {
            KLOG_ERROR(fn_s_Format("failed in loading %s", name.c_str()));
            return false;
        }
        list.push_back(std::move(record));
    }
    return true;
}
