// Copyright (c) Kurmo Rivex developers.
#include "config/IDObj.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "foundation/ConfigNode.h"

namespace {

// mfn_i_GetCounter gives the id that comes next, not the last one handed out: after 1 and 2 it is
// 3.
TEST(IDObjTest, GeneratorNeverHandsOutZero) {
    CSysIDGenerator generator;
    EXPECT_EQ(generator.mfn_i_NewID(), 1);
    EXPECT_EQ(generator.mfn_i_NewID(), 2);
    EXPECT_EQ(generator.mfn_i_GetCounter(), 3);
}

TEST(IDObjTest, AssignGivesAnIdOnlyWhenThereIsNone) {
    // This generator outlives the single test, so its counter is set here to make the result
    // independent of earlier ids. Even from 0 the first id is 1, as 0 marks an object without one.
    fn_x_GetSysIDGenerator().mfn_v_SetCounter(0);
    CIDObj fresh;
    fresh.mfn_v_AssignID();
    EXPECT_EQ(fresh.m_iID, 1);
    CIDObj kept;
    kept.m_iID = 12;
    kept.mfn_v_AssignID();
    EXPECT_EQ(kept.m_iID, 12);
    EXPECT_EQ(kept.mfn_i_GetMaxID(), 12);
}

TEST(IDObjTest, CounterLoadAndSave) {
    CConfigNode node;
    CSysIDGenerator generator;
    generator.mfn_v_SetCounter(7);
    EXPECT_FALSE(generator.mfn_b_Load(&node));  // no "idcount": counter kept
    EXPECT_EQ(generator.mfn_i_GetCounter(), 7);
}

}  // namespace

namespace {

TEST(IDObjTest, CounterRoundTrip) {
    CSysIDGenerator generator;
    generator.mfn_v_SetCounter(58);
    const std::string text = fn_s_SaveConfigText([&](CConfigNode& root) {
        CConfigNode* sysid = root.mfn_p_AddChildNode("sysid");
        generator.mfn_b_Save(sysid);
        sysid->mfn_b_EndNode();
    });
    // The text holds the counter itself, so numbering goes on at 58 after loading.
    EXPECT_EQ(text, "\t<sysid>\r\n\t\tidcount=58\r\n\t</sysid>\r\n");
    CConfigFileManager manager;
    ASSERT_TRUE(fn_b_ReadConfigText(text, manager));
    CSysIDGenerator loaded;
    ASSERT_TRUE(loaded.mfn_b_Load(manager.m_root.mfn_p_FindChildNode("sysid", nullptr)));
    EXPECT_EQ(loaded.mfn_i_GetCounter(), 58);
}

}  // namespace
