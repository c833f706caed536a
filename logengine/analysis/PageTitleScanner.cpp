// Copyright (c) Kurmo Rivex developers.
#include "analysis/PageTitleScanner.h"

#include <algorithm>
#include <vector>

#include "foundation/CharsetUtil.h"
#include "foundation/HtmlUtil.h"

namespace {

constexpr int kUtf16CodePage = 1200;

// Folds ASCII letters alone, independent of the locale; bytes of multi-byte characters pass
// unchanged.
unsigned char fn_c_Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Charset names: IANA names and aliases ("iso_8859-1:1987", "ansi_x3.4-1968").
bool fn_b_IsNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

bool fn_b_IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// text cut to at most max bytes without splitting a UTF-8 sequence.
void fn_v_CutUtf8(std::string& text, size_t max) {
    if (text.size() <= max) return;
    // text[end] is the first byte to be dropped. If it continues a sequence, the cut moves back to
    // the lead byte, which is dropped too: "abc" and a two-byte character cut to 4 bytes gives
    // "abc".
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

}  // namespace

// Collects the page across calls and returns true while more data is wanted. Once the search is
// decided nothing is appended, so the title offsets keep pointing at the same bytes.
bool CPageTitleScanner::mfn_b_Feed(const char* data, size_t n) {
    if (m_bDone) return false;
    m_sPage.append(data, n);
    mfn_v_Scan();
    return !m_bDone;
}

// Gives the bytes to look for in the page's own encoding: for UTF-16 "<t" becomes 3C 00 74 00. The
// result is right only after mfn_v_Scan has set m_bUtf16.
std::string CPageTitleScanner::mfn_s_Pattern(const char* text) const {
    std::string pattern;
    for (const char* p = text; *p; ++p) {
        pattern.push_back(*p);
        if (m_bUtf16) pattern.push_back('\0');
    }
    return pattern;
}

// Lowers the page bytes but not the pattern, so patterns must be given in lower case. A start
// beyond the last possible match gives npos.
size_t CPageTitleScanner::mfn_u_Find(const std::string& pattern, size_t from) const {
    const size_t size = m_sPage.size();
    if (size < pattern.size()) return std::string::npos;
    for (size_t i = from; i + pattern.size() <= size; ++i) {
        size_t k = 0;
        while (k < pattern.size() &&
               fn_c_Lower(static_cast<unsigned char>(m_sPage[i + k])) == static_cast<unsigned char>(pattern[k]))
            ++k;
        if (k == pattern.size()) return i;
    }
    return std::string::npos;
}

// Runs after every feed and picks up where the last one stopped. The encoding is settled first,
// then "<title>" is searched, then "</title>"; m_uTitleStart tells which of the two tags is still
// due, and m_uSearchFrom saves going over old bytes again.
void CPageTitleScanner::mfn_v_Scan() {
    if (!m_bDecided) {
        if (m_sPage.size() < 2) return;
        m_bDecided = true;
        m_bUtf16 = static_cast<unsigned char>(m_sPage[0]) == 0xFF && static_cast<unsigned char>(m_sPage[1]) == 0xFE;
        if (m_bUtf16) m_uSearchFrom = 2;
    }
    const std::string open = mfn_s_Pattern("<title>");
    const std::string close = mfn_s_Pattern("</title>");
    if (m_uTitleStart == std::string::npos) {
        const size_t openAt = mfn_u_Find(open, m_uSearchFrom);
        const size_t closeAt = mfn_u_Find(close, m_uSearchFrom);
        if (closeAt != std::string::npos && (openAt == std::string::npos || closeAt < openAt)) {
            m_bDone = true;  // "</title>" before any "<title>": no title
            return;
        }
        if (openAt == std::string::npos) {
            // A tag may be split between this feed and the next one.
            if (m_sPage.size() >= close.size())
                m_uSearchFrom = std::max(m_uSearchFrom, m_sPage.size() - close.size() + 1);
            // This limit holds only while no "<title>" was found; after that the chunk rule below
            // ends the search.
            if (m_sPage.size() >= kMaxScanBytes) m_bDone = true;
            return;
        }
        m_uTitleStart = openAt + open.size();
        m_uSearchFrom = m_uTitleStart;
    }
    // The title must end in the chunk after the one "<title>" ends in.
    const size_t lastChunk = (m_uTitleStart - 1) / kChunkBytes + 1;
    // If "<title>" ends in chunk 0, lastChunk is 1 and the last byte of "</title>" may lie in
    // chunk 0 or 1. The search is given up once chunk 1 is complete, that is, at two full chunks
    // of data.
    const size_t closeAt = mfn_u_Find(close, m_uSearchFrom);
    if (closeAt == std::string::npos) {
        if (m_sPage.size() >= close.size()) m_uSearchFrom = std::max(m_uSearchFrom, m_sPage.size() - close.size() + 1);
        if (m_sPage.size() >= (lastChunk + 1) * kChunkBytes) {
            m_uTitleStart = std::string::npos;  // ran past that chunk: no title
            m_bDone = true;
        }
        return;
    }
    if ((closeAt + close.size() - 1) / kChunkBytes > lastChunk) {
        m_uTitleStart = std::string::npos;
    } else {
        m_uTitleEnd = closeAt;
    }
    m_bDone = true;
}

// Goes through all matches before end and keeps the last usable name, so a later declaration wins.
// The word "charset" without "=" after it is passed over.
std::string CPageTitleScanner::mfn_s_FindCharset(size_t end) const {
    std::string found;
    const std::string charset = mfn_s_Pattern("charset");
    for (size_t at = mfn_u_Find(charset, 0); at != std::string::npos && at < end;
         at = mfn_u_Find(charset, at + 1)) {
        size_t i = at + charset.size();
        while (i < end && fn_b_IsSpace(m_sPage[i])) ++i;
        if (i >= end || m_sPage[i] != '=') continue;
        ++i;
        while (i < end && (fn_b_IsSpace(m_sPage[i]) || m_sPage[i] == '"' || m_sPage[i] == '\'')) ++i;
        size_t nameEnd = i;
        while (nameEnd < end && fn_b_IsNameByte(static_cast<unsigned char>(m_sPage[nameEnd]))) ++nameEnd;
        // A name that reaches end is not taken, because it may be cut off there; some other byte,
        // such as a quote, must close it.
        if (nameEnd == i || nameEnd >= end) continue;
        found = m_sPage.substr(i, nameEnd - i);
    }
    return found;
}

std::string CPageTitleScanner::mfn_s_GetCharset() const {
    if (m_bUtf16) return std::string();
    // Without a finished title the whole page received so far is searched.
    return mfn_s_FindCharset(m_uTitleEnd == std::string::npos ? m_sPage.size() : m_uTitleEnd);
}

std::string CPageTitleScanner::mfn_s_GetTitle() const {
    if (m_uTitleStart == std::string::npos || m_uTitleEnd == std::string::npos) return std::string();
    size_t length = std::min(m_uTitleEnd - m_uTitleStart, kMaxRawTitle);
    // Drops half a UTF-16 unit that the length limit may have left.
    if (m_bUtf16) length &= ~static_cast<size_t>(1);
    if (length == 0) return std::string();
    // UTF-16 units become at most 3 UTF-8 bytes, single bytes at most 3 too
    // (at most 4 for the multi-byte charsets, which take two bytes or more).
    std::vector<char> out(length * 3 + 4);
    const char* raw = m_sPage.data() + m_uTitleStart;
    const int rawLength = static_cast<int>(length);
    const int outSize = static_cast<int>(out.size());
    int written = -1;
    if (m_bUtf16) {
        written = CCharsetUtil::mfn_i_ConvertToUTF8(raw, rawLength, out.data(), outSize, kUtf16CodePage);
    } else {
        const std::string charset = mfn_s_GetCharset();
        if (!charset.empty())
            written = CCharsetUtil::mfn_i_ConvertCharsetToUTF8(charset.c_str(), raw, rawLength, out.data(), outSize);
        // No charset, or one nobody knows: UTF-8.
        if (written < 0) written = CCharsetUtil::mfn_i_ConvertToUTF8(raw, rawLength, out.data(), outSize, 0);
    }
    if (written <= 0) return std::string();
    // Entities are decoded before trimming, so blanks written as entities at either end are
    // removed too.
    std::string title = fn_s_DecodeHtmlEntities(std::string_view(out.data(), static_cast<size_t>(written)));
    const size_t nul = title.find('\0');
    if (nul != std::string::npos) title.resize(nul);
    // Cutting before trimming also removes a blank that the cut leaves at the end.
    fn_v_CutUtf8(title, kMaxTitle);
    size_t first = 0;
    while (first < title.size() && fn_b_IsSpace(title[first])) ++first;
    size_t last = title.size();
    while (last > first && fn_b_IsSpace(title[last - 1])) --last;
    return title.substr(first, last - first);
}
