// Copyright (c) Kurmo Rivex developers.
#include "config/ConfigNodeIO.h"

// The result is false in every case, so the getters below can chain it with ||: it runs only after
// a failed read and becomes their return value.
bool fn_b_MissingKey(const CConfigNode* node, const char* key) {
    const std::string text = fn_s_Format("missing key %s in node %s", key, node->mfn_s_GetName().c_str());
    KLOG_ERROR(text);
    // The reason a configuration load that fails because of it gives.
    fn_v_NoteFailureReason(text.c_str());
    return false;
}

bool fn_b_GetRequired(CConfigNode* node, const char* key, std::string& out) {
    return node->mfn_b_GetStrValue(key, out) || fn_b_MissingKey(node, key);
}

bool fn_b_GetRequired(CConfigNode* node, const char* key, kvector<std::string>& out) {
    return node->mfn_b_GetStrListValue(key, out) || fn_b_MissingKey(node, key);
}

bool fn_b_GetRequired(CConfigNode* node, const char* key, int32_t& out) {
    return node->mfn_b_GetIntValue(key, out) || fn_b_MissingKey(node, key);
}

// A value that is not a number throws before the || is reached, so no missing-key line is logged
// and no failure reason noted for it here.
bool fn_b_GetRequired(CConfigNode* node, const char* key, int64_t& out) {
    return node->mfn_b_GetValue(key, out) || fn_b_MissingKey(node, key);
}

bool fn_b_GetRequired(CConfigNode* node, const char* key, bool& out) {
    return node->mfn_b_GetBoolValue(key, out) || fn_b_MissingKey(node, key);
}
