// Copyright (c) Kurmo Rivex developers.
//
// A parameterised test that runs krvx_stat_fault_runner (KRVX_FAULT_RUNNER,
// defined by the test's target) in a scratch folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

template <class PARAM>
class CFaultRunnerTest : public ::testing::TestWithParam<PARAM> {
protected:
    // The runner's standard output; a failed run fails the test with its
    // standard error.
    std::string Run(const std::vector<std::string>& args) {
        std::string out, err;
        EXPECT_EQ(fn_i_RunToEnd(KRVX_FAULT_RUNNER, args, m_dir, &out, &err), 0) << err;
        return out;
    }
    CTempDir m_dir;
};
