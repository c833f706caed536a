// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the configuration record tests: a record saved as the ".ml"
// text of one node, read back from such text, and the configuration version
// set for the length of a scope.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"
#include "config/ConfigVersion.h"
#include "foundation/ConfigNode.h"

// The file text of record saved into a node name below the root.
template <class Record>
std::string fn_s_SaveNode(const char* name, const Record& record) {
    return fn_s_SaveConfigText([&](CConfigNode& root) {
        CConfigNode* node = root.mfn_p_AddChildNode(name);
        EXPECT_TRUE(record.mfn_b_Save(node));
        node->mfn_b_EndNode();
    });
}

// Parses text and loads its first node name into record.
template <class Record>
bool fn_b_LoadNode(const std::string& text, const char* name, Record& record) {
    CConfigFileManager manager;
    if (!fn_b_ReadConfigText(text, manager)) return false;
    CConfigNode* node = manager.m_root.mfn_p_FindChildNode(name, nullptr);
    return node && record.mfn_b_Load(node);
}

// Sets g_dwConfigVersion, as a load of a file of that version does.
class CConfigVersionScope {
public:
    explicit CConfigVersionScope(uint32_t version) : m_dwSaved(g_dwConfigVersion) { g_dwConfigVersion = version; }
    ~CConfigVersionScope() { g_dwConfigVersion = m_dwSaved; }
    CConfigVersionScope(const CConfigVersionScope&) = delete;
    CConfigVersionScope& operator=(const CConfigVersionScope&) = delete;

private:
    uint32_t m_dwSaved;
};
