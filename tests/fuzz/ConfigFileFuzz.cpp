// Copyright (c) Kurmo Rivex developers.
//
// Fuzzes the configuration file reader (".ml" files): the parse into the
// node tree, then a walk reading every node's values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/ConfigNode.h"
#include "foundation/KException.h"

namespace {

void fn_v_Walk(CConfigNode* node) {
    std::string text;
    std::vector<std::string> list;
    std::vector<int32_t> numbers;
    std::vector<uint32_t> colors;
    double percent = 0;
    node->mfn_b_GetStrListValue("list", list);
    node->mfn_b_GetDWordArray(numbers);
    node->mfn_b_GetChartPalette(colors);
    node->mfn_b_GetCPUPercent(percent);
    for (const auto& [key, value] : node->m_vValues) node->mfn_b_GetStrValue(key, text);
    for (size_t i = 0; i < node->m_vpChildren.size(); ++i) {
        for (CConfigNode* child = node->mfn_p_GetChildNode(static_cast<int32_t>(i), nullptr); child;
             child = node->mfn_p_GetChildNode(0, child))
            fn_v_Walk(child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::fn_s_WriteFile("krvx.ml", data, size);
    CConfigFileManager manager;
    try {
        if (manager.mfn_b_Read(path)) fn_v_Walk(&manager.m_root);
    } catch (const CKException&) {
        // A serious syntax error: the reader's documented answer.
    }
    return 0;
}
