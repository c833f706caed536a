// Copyright (c) Kurmo Rivex developers.
//
// CPageTitleScanner: finds the HTML title in the first bytes of a web page
// as they arrive, and turns it into UTF-8. Pages starting with the UTF-16
// little-endian byte order mark (FF FE) are searched as UTF-16 text; other
// pages as byte text whose charset comes from a "charset" declaration
// before the end of the title: any charset iconv knows by its IANA names and
// aliases (none, or one nobody knows: UTF-8). HTML character references in
// the title are decoded. Tags match without regard to case. The title must end in the 1,024-byte
// chunk of the page that follows the one where "<title>" ends; a page whose
// "</title>" comes first, or whose title runs further, has no title.
//
// Thread-safety: one object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CPageTitleScanner {
public:
    // The page is looked at in chunks of this size.
    static constexpr size_t kChunkBytes = 1024;
    // The most raw title bytes kept.
    static constexpr size_t kMaxRawTitle = 2048;
    // The longest converted title, in bytes.
    static constexpr size_t kMaxTitle = 2047;
    // A page without a title is read no further than this.
    static constexpr size_t kMaxScanBytes = 256 * 1024;

    // Adds the next n bytes of the page. False once the scan is over (the
    // title is complete or the page has none): no more bytes are wanted.
    bool mfn_b_Feed(const char* data, size_t n);
    // True once no more bytes are wanted.
    bool mfn_b_IsDone() const { return m_bDone; }
    // The title as UTF-8 without surrounding white space, cut at its first
    // NUL and to kMaxTitle bytes; "" when the page (as fed so far) has none.
    std::string mfn_s_GetTitle() const;
    // The charset the title is converted from, as the page names it; ""
    // for UTF-16 pages and pages that name none.
    std::string mfn_s_GetCharset() const;

private:
    void mfn_v_Scan();
    // The pattern as searched in this page (UTF-16 pages: each byte and a 0).
    std::string mfn_s_Pattern(const char* text) const;
    // First match of pattern at or after from; npos when none.
    size_t mfn_u_Find(const std::string& pattern, size_t from) const;
    // The name of the last charset declaration before end; "" when none.
    std::string mfn_s_FindCharset(size_t end) const;

    std::string m_sPage;           // the bytes fed so far
    bool m_bDone = false;
    bool m_bDecided = false;       // the encoding is known (2 bytes seen)
    bool m_bUtf16 = false;
    size_t m_uSearchFrom = 0;      // where the next tag search starts
    size_t m_uTitleStart = std::string::npos;  // first byte after "<title>"
    size_t m_uTitleEnd = std::string::npos;    // first byte of "</title>"
};
