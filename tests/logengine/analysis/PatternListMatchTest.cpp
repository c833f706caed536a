// Copyright (c) Kurmo Rivex developers.
#include "analysis/PatternListMatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Lists = std::vector<std::vector<std::string>>;

// Each list in order, each pattern with strstr: what the match must answer.
int32_t fn_i_Naive(const Lists& lists, const std::string& text) {
    for (size_t i = 0; i < lists.size(); ++i)
        for (const std::string& pattern : lists[i])
            if (pattern.empty() || std::strstr(text.c_str(), pattern.c_str())) return static_cast<int32_t>(i);
    return -1;
}

CPatternListMatch fn_x_Build(const Lists& lists) {
    CPatternListMatch match;
    match.mfn_v_Build(lists.size(), [&](size_t i) -> const std::vector<std::string>& { return lists[i]; });
    return match;
}

TEST(PatternListMatchTest, FirstListWithAContainedPattern) {
    const Lists attacks = {{"default.ida", "/null.idq"}, {"cmd.exe", "root.exe"}, {"/nsiislog.dll", "/sumthin"}};
    struct Case {
        const char* text;
        int32_t list;
    };
    const Case kCases[] = {
        {"/index.html", -1},
        {"", -1},
        {"/scripts/root.exe", 1},
        {"/default.ida?nnnn", 0},
        {"/sumthin", 2},
        {"/sumthi", -1},                        // a pattern cut by the text's end
        {"/x/cmd.exe/default.ida", 0},          // the first list wins, not the first place
        {"/null.idq/cmd.exe", 0},
        {"/scripts/..%c1%1c../cmd.exe", 1},
        {"/CMD.EXE", -1},                       // bytes compare exactly
        {"/nsiislog.dll/nsiislog.dll", 2},
    };
    const CPatternListMatch match = fn_x_Build(attacks);
    for (const Case& c : kCases) {
        EXPECT_EQ(match.mfn_i_Find(c.text), c.list) << c.text;
        EXPECT_EQ(fn_i_Naive(attacks, c.text), c.list) << c.text;
    }
    // An empty pattern (or one that is empty up to a NUL) is in every text.
    const Lists withEmpty = {{"zzz"}, {std::string("\0q", 2)}, {"/a"}};
    EXPECT_EQ(fn_x_Build(withEmpty).mfn_i_Find("/a"), 1);
    EXPECT_EQ(fn_x_Build(withEmpty).mfn_i_Find("zzz"), 0);
    EXPECT_EQ(fn_x_Build({}).mfn_i_Find("/a"), -1);
    EXPECT_EQ(fn_x_Build({{}, {""}}).mfn_i_Find(""), 1);
}

// Random lists over a small alphabet (patterns overlapping, repeated, sharing
// first bytes) against random texts: the same answers as strstr in order.
TEST(PatternListMatchTest, AgreesWithStrstrInOrder) {
    std::mt19937 random(7);
    const auto word = [&](size_t most) {
        std::string text(random() % (most + 1), ' ');
        for (char& c : text) c = "ab/.c\xe9"[random() % 6];
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        Lists lists(random() % 6);
        for (auto& list : lists) {
            list.resize(random() % 4);
            for (std::string& pattern : list) pattern = word(6);
            // Mostly without empty patterns, which end every search.
            for (std::string& pattern : list)
                if (pattern.empty() && random() % 4 != 0) pattern = "b";
        }
        const CPatternListMatch match = fn_x_Build(lists);
        for (int t = 0; t < 20; ++t) {
            const std::string text = word(12);
            ASSERT_EQ(match.mfn_i_Find(text), fn_i_Naive(lists, text)) << "round " << round << " text " << text;
        }
    }
}

}  // namespace
