// Copyright (c) Kurmo Rivex developers.
//
// CPatternListMatch: the first of a sequence of pattern lists that has a
// pattern contained in a text, found in one pass over the text. It answers
// what asking each list in order, and each of its patterns with strstr,
// answers: a pattern is its text up to its first NUL, bytes compare
// exactly, and an empty pattern is contained in every text. Used where a
// text is matched once but many texts come (each new URL against the server
// attack patterns).
//
// Thread-safety: const calls may run at the same time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/KContainers.h"

class CPatternListMatch {
public:
    // Takes the lists' patterns: patternsOf(i) gives list i's, i < lists.
    template <class PatternsOf>
    void mfn_v_Build(size_t lists, PatternsOf&& patternsOf) {
        m_vPatterns.clear();
        m_iEmptyList = kNone;
        for (size_t i = 0; i < lists; ++i) {
            for (const std::string& pattern : patternsOf(i)) {
                const std::string_view text(pattern.c_str());
                if (text.empty()) {
                    m_iEmptyList = std::min(m_iEmptyList, static_cast<int32_t>(i));
                    continue;
                }
                m_vPatterns.push_back({std::string(text), static_cast<int32_t>(i)});
            }
        }
        // By first byte, then list: a byte's patterns are tried in list
        // order, the first that matches ends its byte's tries.
        std::stable_sort(m_vPatterns.begin(), m_vPatterns.end(), [](const CPattern& a, const CPattern& b) {
            return static_cast<unsigned char>(a.text[0]) < static_cast<unsigned char>(b.text[0]);
        });
        std::fill(std::begin(m_aFirst), std::end(m_aFirst), CRange{});
        for (size_t k = 0; k < m_vPatterns.size(); ++k) {
            CRange& range = m_aFirst[static_cast<unsigned char>(m_vPatterns[k].text[0])];
            if (range.end == 0) range.begin = static_cast<uint32_t>(k);
            range.end = static_cast<uint32_t>(k + 1);
        }
    }

    // The first list with a pattern contained in text, -1 when none.
    int32_t mfn_i_Find(std::string_view text) const {
        int32_t best = m_iEmptyList;
        if (m_vPatterns.empty()) return best == kNone ? -1 : best;
        const char* const data = text.data();
        const size_t size = text.size();
        for (size_t at = 0; at < size; ++at) {
            const CRange& range = m_aFirst[static_cast<unsigned char>(data[at])];
            for (uint32_t k = range.begin; k < range.end; ++k) {
                const CPattern& pattern = m_vPatterns[k];
                if (pattern.list >= best) break;
                if (pattern.text.size() <= size - at &&
                    std::memcmp(data + at, pattern.text.data(), pattern.text.size()) == 0) {
                    best = pattern.list;
                    break;
                }
            }
        }
        return best == kNone ? -1 : best;
    }

private:
    static constexpr int32_t kNone = INT32_MAX;

    struct CPattern {
        std::string text;
        int32_t list = 0;
    };
    // The patterns of one first byte: [begin, end) of m_vPatterns.
    struct CRange {
        uint32_t begin = 0;
        uint32_t end = 0;
    };

    kvector<CPattern> m_vPatterns;
    CRange m_aFirst[256];
    int32_t m_iEmptyList = kNone;  // the first list with an empty pattern
};
