// Copyright (c) Kurmo Rivex developers.
#include "foundation/FileNameSearch.h"

#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/StringUtil.h"

namespace {

// ASCII only, so bytes of UTF-8 sequences pass unchanged and the result does not depend on the
// locale.
inline char fn_c_AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Glob match with one backtrack point: the segments between stars have a
// fixed length, so retrying only from the latest star, one name character
// further each time, finds a match whenever there is one. anyPrefix and
// anySuffix act as a star before and after the pattern (the substring form).
bool fn_b_GlobMatch(std::string_view pattern, std::string_view name, bool fold, bool anyPrefix, bool anySuffix) {
    constexpr size_t kNone = std::string_view::npos;
    const size_t m = pattern.size();
    const size_t n = name.size();
    size_t j = 0;
    size_t k = 0;
    // With anyPrefix the search starts as if a star had just been read, so the first mismatch
    // retries from pattern position 0 instead of failing.
    size_t starJ = anyPrefix ? 0 : kNone;  // pattern position after the latest star
    size_t starK = 0;                      // where that star's run currently ends
    while (k < n) {
        // The whole pattern is used up and the substring form ignores the rest of the name.
        // Without anySuffix a leftover name falls through to the backtrack below.
        if (j == m && anySuffix) return true;
        if (j < m && pattern[j] == '*') {
            if (++j == m) return true;  // a trailing star takes any rest
            starJ = j;
            starK = k;
            continue;
        }
        if (j < m) {
            // Only the name is folded here; for a case-insensitive match the caller must pass a
            // pattern that is already lower-case.
            const char nc = fold ? fn_c_AsciiLower(name[k]) : name[k];
            const char pc = pattern[j];
            if (pc == '?' ? nc != '.' : pc == nc) {
                ++j;
                ++k;
                continue;
            }
        }
        if (starJ == kNone) return false;
        // The latest star takes one more character and the pattern resumes after it. "*.log" on
        // "a.log.log" first matches ".log" at 1, has name left over, then retries from 2, 3, 4 and
        // succeeds at 5.
        j = starJ;
        k = ++starK;
    }
    while (j < m && pattern[j] == '*') ++j;
    // The name is used up, so the match holds only if nothing but stars was left: "a*" matches
    // "a", "a?" does not.
    return j == m;
}

}  // namespace

CFileNameSearchString::CFileNameSearchString(const std::string& text) : m_sSearchText(text) { mfn_v_Prepare(); }

CFileNameSearchString::~CFileNameSearchString() = default;

void CFileNameSearchString::mfn_v_SetSearchText(const std::string& text) {
    m_sSearchText = text;
    mfn_v_Prepare();
}

void CFileNameSearchString::mfn_v_CheckWildcard() {
    m_bHasWildcard = m_sSearchText.find_first_of("?*") != std::string::npos;
}

// Must run after every change of m_sSearchText, since matching reads only the two derived
// patterns.
void CFileNameSearchString::mfn_v_Prepare() {
    m_sPattern.clear();
    m_sPattern.reserve(m_sSearchText.size());
    for (const char c : m_sSearchText) {
        // "a**b" becomes "a*b", which matches the same names with fewer steps.
        if (c == '*' && !m_sPattern.empty() && m_sPattern.back() == '*') continue;
        m_sPattern.push_back(c);
    }
    m_sPatternLower = m_sPattern;
    for (char& c : m_sPatternLower) c = fn_c_AsciiLower(c);
}

bool CFileNameSearchString::mfn_b_Save(CConfigNode* node) const {
    if (!node) {
        KLOG_ERROR("");
        return false;
    }
    node->mfn_b_AddStrValue("searchtext", m_sSearchText);
    return true;
}

bool CFileNameSearchString::mfn_b_Load(CConfigNode* node) {
    std::string text;
    const bool found = node && node->mfn_b_GetStrValue("searchtext", text);
    // Runs even when the key was not found, so the text and its derived patterns never disagree.
    mfn_v_SetSearchText(text);
    if (!found) {
        KLOG_ERROR("missing key searchtext");
        return false;
    }
    return true;
}

bool CFileNameSearchString::mfn_b_IsMatch(std::string_view name, bool caseSensitive, bool substring) const {
    const std::string& pattern = caseSensitive ? m_sPattern : m_sPatternLower;
    return fn_b_GlobMatch(pattern, name, !caseSensitive, substring, substring);
}

int CFileNameSearchParser::mfn_i_ParseSearchString(kvector<CFileNameSearchString>& patterns) {
    patterns.clear();
    std::string text = fn_s_Trim(m_sSearchText);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    m_sFolder.clear();
    const size_t slash = text.rfind('/');
    if (slash != std::string::npos) {
        m_sFolder = text.substr(0, slash);
        text.erase(0, slash + 1);
    }
    m_sSearchText = text;

    // Adds the piece [begin, end) and drops an empty one, so neighbouring separators such as "; "
    // yield no pattern.
    const auto fn_v_Add = [&patterns, &text](size_t begin, size_t end) {
        if (end > begin) patterns.emplace_back(text.substr(begin, end - begin));
    };
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == ',' || c == ';') {
            // Ends the pending piece, then skips the run of this one separator. In "ex*.log;
            // ex*.txt" the ";" adds "ex*.log", the blank adds nothing, and the end of the text
            // adds "ex*.txt".
            fn_v_Add(start, i);
            while (i < text.size() && text[i] == c) ++i;
            start = i;
        } else if (c == '"') {
            // A quote also ends the piece before it: ab"c d" gives "ab" and "c d".
            fn_v_Add(start, i);
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos) {
                KLOG_ERROR(fn_s_Format("no closing quote in search text: %s", text.c_str()));
                fn_v_Add(i + 1, text.size());
                return 0;
            }
            fn_v_Add(i + 1, close);
            i = close + 1;
            start = i;
        } else {
            ++i;
        }
    }
    fn_v_Add(start, text.size());
    return 0;
}
