// Copyright (c) Kurmo Rivex developers.
#include "foundation/CharsetUtil.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "foundation/EventLog.h"
#include "foundation/KContainers.h"

namespace {

// Converts text in many charsets to UTF-8, finds code pages by number or name, and checks UTF-8.
// Two constant tables drive it: charset names lead to a code page number, and the number leads to
// a description and an iconv name. A conversion picks the thread's cached iconv descriptor, builds
// the whole result in a string, checks its limits and only then copies it to the caller's buffer,
// so a failed conversion leaves that buffer untouched. The lookup maps are filled once, on first
// use, and only read afterwards.
struct SCharsetName {
    // Has to be lower case, since lookups lower-case the wanted name before comparing.
    const char* m_pName;
    int m_iCodePage;
};

// Charset names as they appear in meta tags, HTTP headers and language
// files. Several ISO names deliberately map to the Windows page.
// clang-format off
const SCharsetName kCharsetNames[] = {
    {"asmo-708",     708},   {"dos-720",      720},   {"iso-8859-6",   28596},
    {"windows-1256", 1256},  {"iso-8859-4",   1257},  {"ibm852",       852},
    {"iso-8859-2",   28592}, {"gb2312",       936},   {"euc-cn",       936},
    {"gbk",          936},   {"gb",           936},   {"hz-gb-2312",   52936},
    {"big5",         950},   {"cp866",        866},   {"iso-8859-5",   28595},
    {"koi8-r",       20866}, {"koi8-ru",      21866}, {"iso-8859-7",   1253},
    {"dos-862",      862},   {"iso-8859-8-i", 38598}, {"iso-8859-8",   1255},
    {"_autodetect",  50932}, {"euc-jp",       51932}, {"iso-2022-jp",  932},
    {"euc-kr",       949},   {"windows-874",  874},   {"iso-8859-9",   1254},
    {"utf-8",        65001}, {"utf8",         65001}, {"x-user-defined", 50000},
    {"windows-1258", 1258},  {"windows-1252", 1252},  {"iso-8859-1",   1252},
};
// clang-format on

struct SCodepage {
    // Unique among the rows; fn_p_FindCodepage returns the first match.
    int m_iCodePage;
    const char* m_pDescription;
    // Not unique: 28591 and 1252 both have "iso-8859-1". The full name used as a map key therefore
    // includes the description as well.
    const char* m_pBodyCharset;
    const char* m_pIconvName;  // "" when iconv has no such code page
};

// The code pages a browser offers, as the Windows code-page list describes
// them. Every page of kCharsetNames is here.
// clang-format off
const SCodepage kCodepages[] = {
    {708,   "Arabic (ASMO 708)",                "ASMO-708",       "ASMO-708"},
    {720,   "Arabic (DOS)",                     "DOS-720",        ""},
    {28596, "Arabic (ISO)",                     "iso-8859-6",     "ISO-8859-6"},
    {1256,  "Arabic (Windows)",                 "windows-1256",   "CP1256"},
    {775,   "Baltic (DOS)",                     "ibm775",         "CP775"},
    {28594, "Baltic (ISO)",                     "iso-8859-4",     "ISO-8859-4"},
    {1257,  "Baltic (Windows)",                 "windows-1257",   "CP1257"},
    {852,   "Central European (DOS)",           "ibm852",         "CP852"},
    {28592, "Central European (ISO)",           "iso-8859-2",     "ISO-8859-2"},
    {1250,  "Central European (Windows)",       "windows-1250",   "CP1250"},
    {936,   "Chinese Simplified (GB2312)",      "gb2312",         "CP936"},
    {54936, "Chinese Simplified (GB18030)",     "GB18030",        "GB18030"},
    {52936, "Chinese Simplified (HZ)",          "hz-gb-2312",     ""},
    {950,   "Chinese Traditional (Big5)",       "big5",           "CP950"},
    {866,   "Cyrillic (DOS)",                   "cp866",          "CP866"},
    {28595, "Cyrillic (ISO)",                   "iso-8859-5",     "ISO-8859-5"},
    {20866, "Cyrillic (KOI8-R)",                "koi8-r",         "KOI8-R"},
    {21866, "Cyrillic (KOI8-U)",                "koi8-u",         "KOI8-U"},
    {1251,  "Cyrillic (Windows)",               "windows-1251",   "CP1251"},
    {28597, "Greek (ISO)",                      "iso-8859-7",     "ISO-8859-7"},
    {1253,  "Greek (Windows)",                  "windows-1253",   "CP1253"},
    {862,   "Hebrew (DOS)",                     "DOS-862",        "CP862"},
    {38598, "Hebrew (ISO-Logical)",             "iso-8859-8-i",   "ISO-8859-8"},
    {28598, "Hebrew (ISO-Visual)",              "iso-8859-8",     "ISO-8859-8"},
    {1255,  "Hebrew (Windows)",                 "windows-1255",   "CP1255"},
    {50932, "Japanese (Auto-Select)",           "_autodetect",    ""},
    {51932, "Japanese (EUC)",                   "euc-jp",         "EUC-JP"},
    {50220, "Japanese (JIS)",                   "iso-2022-jp",    "ISO-2022-JP"},
    {932,   "Japanese (Shift-JIS)",             "shift_jis",      "CP932"},
    {949,   "Korean",                           "ks_c_5601-1987", "CP949"},
    {51949, "Korean (EUC)",                     "euc-kr",         "EUC-KR"},
    {50225, "Korean (ISO)",                     "iso-2022-kr",    "ISO-2022-KR"},
    {28593, "Latin 3 (ISO)",                    "iso-8859-3",     "ISO-8859-3"},
    {28605, "Latin 9 (ISO)",                    "iso-8859-15",    "ISO-8859-15"},
    {874,   "Thai (Windows)",                   "windows-874",    "CP874"},
    {28599, "Turkish (ISO)",                    "iso-8859-9",     "ISO-8859-9"},
    {1254,  "Turkish (Windows)",                "windows-1254",   "CP1254"},
    {1200,  "Unicode",                          "unicode",        "UTF-16LE"},
    {1201,  "Unicode (Big-Endian)",             "unicodeFFFE",    "UTF-16BE"},
    {65000, "Unicode (UTF-7)",                  "utf-7",          "UTF-7"},
    {65001, "Unicode (UTF-8)",                  "utf-8",          "UTF-8"},
    {20127, "US-ASCII",                         "us-ascii",       "ASCII"},
    {50000, "User Defined",                     "x-user-defined", ""},
    {1258,  "Vietnamese (Windows)",             "windows-1258",   "CP1258"},
    {28591, "Western European (ISO)",           "iso-8859-1",     "ISO-8859-1"},
    {10000, "Western European (Mac)",           "macintosh",      "MACINTOSH"},
    {1252,  "Western European (Windows)",       "iso-8859-1",     "CP1252"},
};
// clang-format on
constexpr int kCodepageCount = static_cast<int>(sizeof(kCodepages) / sizeof(kCodepages[0]));

// Conversions treat page 0 as UTF-8. Name lookups also return 0 for an unknown name.
constexpr int kAnsiCodePage = 0;
constexpr int kUtf8CodePage = 65001;
constexpr size_t kMaxWideUnits = 4096;  // work buffer of the code-page -> UTF-8 path
constexpr int kMaxWideOut = 4095;       // mfn_i_UTF8ToWide
// The three UTF-8 bytes of U+FFFD. sizeof counts the closing NUL too and gives 4.
const char kReplacement[] = "\xEF\xBF\xBD";
const char kAutoDetect[] = "Auto detect";

// The maps are written only under their once flags, so later lookups need no lock. A method that
// reads a map has to call the matching build method first.
struct SCharsetMaps {
    std::once_flag m_nameOnce;
    std::once_flag m_complexOnce;
    khash_map<std::string, int> m_nameToId;
    khash_map<std::string, int> m_complexToId;
    khash_map<int, std::string> m_idToComplex;
};

SCharsetMaps& fn_x_Maps() {
    static SCharsetMaps maps;
    return maps;
}

// Page 0 has no row and gives null like an unknown page, so callers that accept 0 handle it before
// or apart from this lookup.
const SCodepage* fn_p_FindCodepage(int codePage) {
    for (const SCodepage& row : kCodepages)
        if (row.m_iCodePage == codePage) return &row;
    return nullptr;
}

// Strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
// Returns the length of the character at p; 0 when malformed.
size_t fn_n_Utf8SeqLen(const unsigned char* p, size_t left, char32_t& cp) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t n;
    // The narrowed bounds apply to the second byte only; later bytes use the full range 0x80 to
    // 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of characters below
    // 0x80.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
        // E0 A0 80 is U+0800, the first character that needs three bytes; a smaller second byte
        // would be overlong.
        if (b == 0xE0) lo = 0xA0;
        // ED 9F BF is U+D7FF, the last character before the surrogates.
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
        // F0 90 80 80 is U+10000, the first character that needs four bytes.
        if (b == 0xF0) lo = 0x90;
        // F4 8F BF BF is U+10FFFF, the last Unicode character.
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A character cut off by the end of the text is malformed. The test also keeps the loop from
    // reading past the text.
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return 0;
        // Each byte adds six bits: E2 82 AC starts with 0x02, becomes 0x82 and ends as 0x20AC.
        // After a return of 0 cp may hold a partial value and must not be used.
        cp = (cp << 6) | (c & 0x3F);
    }
    return n;
}

bool fn_b_IsStrictUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    char32_t cp;
    while (i < text.size()) {
        const size_t n = fn_n_Utf8SeqLen(p + i, text.size() - i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// UTF-8 with every malformed byte replaced by U+FFFD, as the system
// conversions do.
std::string fn_s_SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    char32_t cp;
    while (i < text.size()) {
        const size_t n = fn_n_Utf8SeqLen(p + i, text.size() - i, cp);
        if (n == 0) {
            out += kReplacement;
            // Only one byte is skipped, so a good character right after a bad byte survives. A
            // text ending in the cut-off bytes E2 82 gives two replacements.
            ++i;
        } else {
            out.append(text.data() + i, n);
            i += n;
        }
    }
    return out;
}

// Needs well-formed UTF-8, which both conversion routes deliver. Characters of one, three and four
// bytes, 8 bytes together, count 1 + 1 + 2 = 4 units.
size_t fn_n_CountUtf16Units(std::string_view utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++units;  // one per character
        if (c >= 0xF0) ++units;           // and a second for a surrogate pair
    }
    return units;
}

// iconv descriptors are not thread-safe: each thread opens its own, once per
// code page, and closes them when it ends.
class CIconvCache {
public:
    CIconvCache() = default;
    ~CIconvCache() {
        // Failed opens are cached as kBad and must not be passed to iconv_close.
        for (auto& entry : m_map)
            if (entry.second != kBad) iconv_close(entry.second);
        for (auto& entry : m_named)
            if (entry.second != kBad) iconv_close(entry.second);
    }
    CIconvCache(const CIconvCache&) = delete;
    CIconvCache& operator=(const CIconvCache&) = delete;

    // To UTF-8 from codePage; kBad when the code page cannot be converted.
    iconv_t mfn_p_Get(int codePage) {
        auto it = m_map.find(codePage);
        if (it != m_map.end()) return it->second;
        iconv_t cd = kBad;
        const SCodepage* row = fn_p_FindCodepage(codePage);
        // Stays kBad for an unknown page and for a listed one with an empty iconv name, such as
        // 720.
        if (row && row->m_pIconvName[0]) cd = iconv_open("UTF-8", row->m_pIconvName);
        // A failure is remembered as well, so a page that cannot be converted is not opened again
        // at each call.
        m_map.emplace(codePage, cd);
        return cd;
    }

    // To UTF-8 from a charset named as iconv knows it; kBad when it does not.
    iconv_t mfn_p_GetByName(const std::string& name) {
        // The key is the exact spelling. The caller passes lower case, so different spellings of
        // one name share a descriptor.
        auto it = m_named.find(name);
        if (it != m_named.end()) return it->second;
        const iconv_t cd = iconv_open("UTF-8", name.c_str());
        m_named.emplace(name, cd);
        return cd;
    }

    // The value iconv_open returns on failure.
    static inline const iconv_t kBad = reinterpret_cast<iconv_t>(-1);

private:
    std::map<int, iconv_t> m_map;
    std::map<std::string, iconv_t> m_named;
};

thread_local CIconvCache t_iconvCache;

// Runs a whole text through cd (to UTF-8): a malformed or unknown input byte
// becomes U+FFFD instead of failing. Returns 0 on success, else the errno of
// the failure.
int fn_i_Iconv(iconv_t cd, std::string_view in, std::string& out) {
    // The descriptor is reused, and an earlier text may have left it in a shifted state; this call
    // puts it back to the initial one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A first guess that grows when needed: 10 input bytes get 36. The added 16 keeps the size
    // above zero, so doubling always helps.
    out.assign(in.size() * 2 + 16, '\0');
    size_t used = 0;
    char* pIn = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    bool flushing = false;
    for (;;) {
        // Computed anew in each round because a resize may have moved the buffer.
        char* pOut = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &pOut, &outLeft)
                                   : iconv(cd, &pIn, &inLeft, &pOut, &outLeft);
        // Saved at once, before another library call can change errno.
        const int err = errno;
        // iconv moves pOut past what it has written even when it fails, so the good part is kept.
        used = static_cast<size_t>(pOut - out.data());
        if (rc != static_cast<size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // emit the shift back to the initial state
            continue;
        }
        if (err == E2BIG) {
            // pIn already stands at the first unconverted character, so the next round goes on
            // from there.
            out.resize(out.size() * 2);
        } else if ((err == EILSEQ || err == EINVAL) && !flushing) {
            // EILSEQ is a malformed sequence, EINVAL one cut off by the end of the input. Either
            // costs one input byte and adds one U+FFFD. The buffer has at least 16 bytes, so a
            // single doubling makes enough room.
            if (out.size() - used < sizeof(kReplacement)) out.resize(out.size() * 2);
            std::memcpy(out.data() + used, kReplacement, sizeof(kReplacement) - 1);
            used += sizeof(kReplacement) - 1;
            ++pIn;
            --inLeft;
            // Text after the bad byte is read from the initial shift state, whatever state was
            // active before it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            // Any other error ends the conversion, and so does an error other than E2BIG while
            // flushing. out is then unfinished and must not be used.
            return err;
        }
    }
    out.resize(used);
    return 0;
}

std::string_view fn_x_Source(const char* src, int srcLength) {
    // A negative length means a C string, and its NUL is converted with it: "abc" with -1 is a
    // source of 4 bytes, and the returned count includes the terminator.
    return srcLength < 0 ? std::string_view(src, std::strlen(src) + 1)
                         : std::string_view(src, static_cast<size_t>(srcLength));
}

// Copies a finished result into dst; false when it does not fit.
bool fn_b_Store(const std::string& result, char* dst, int dstSize) {
    // An exact fit is accepted and no terminator is added. A null dst is a failure, not a request
    // for the needed size.
    if (!dst || dstSize < 0 || result.size() > static_cast<size_t>(dstSize)) return false;
    if (!result.empty()) std::memmove(dst, result.data(), result.size());
    return true;
}

void fn_v_LogFirstStep(std::string_view src) {
    // Cut at a NUL as the C-string message does.
    KLOG_CHARSET(fn_s_Format("Failed in MultiByteToWideChar: %s", std::string(src).c_str()));
}

// Counts the leading one bits of b. For n = 3 the mask is 0xF0 and the pattern 0xE0, so 0xE2 gives
// 3. Looser than the strict decoder: 0xC0 gives 2 and 0xFE gives 7. ASCII, continuation bytes and
// 0xFF give 0, so callers handle ASCII first.
int fn_i_LeadLength(unsigned char b) {
    for (int n = 2; n <= 7; ++n) {
        const unsigned mask = (0xFFu << (7 - n)) & 0xFFu;
        const unsigned pattern = (0xFFu << (8 - n)) & 0xFFu;
        if ((b & mask) == pattern) return n;
    }
    return 0;
}

bool fn_b_IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Well-formed UTF-8 up to the first NUL, or "" with a logged line.
std::string fn_s_PassAnsi(const std::string& text) {
    std::string head(text.c_str());
    if (!fn_b_IsStrictUtf8(head)) {
        fn_v_LogFirstStep(head);
        return std::string();
    }
    return head;
}

// Stores a converted text: the limits of the code-page -> UTF-8 path.
int fn_i_StoreUTF8(std::string_view in, const std::string& out, char* dst, int dstSize) {
    // The limit counts UTF-16 units of the result, not bytes: 4096 three-byte characters, 12288
    // bytes, still pass. A converted terminator counts too.
    if (fn_n_CountUtf16Units(out) > kMaxWideUnits) {
        fn_v_LogFirstStep(in);
        return -1;
    }
    if (!fn_b_Store(out, dst, dstSize)) {
        KLOG_CHARSET(fn_s_Format("Failed in WideCharToMultiByte %d", E2BIG));
        return -1;
    }
    // The count is in bytes, not in characters.
    return static_cast<int>(out.size());
}

}  // namespace

void CCharsetUtil::mfn_v_BuildCodepageNameMap() {
    SCharsetMaps& maps = fn_x_Maps();
    // Threads that arrive together wait here until the map is complete.
    std::call_once(maps.m_nameOnce, [&maps] {
        for (const SCharsetName& row : kCharsetNames) maps.m_nameToId[row.m_pName] = row.m_iCodePage;
    });
}

void CCharsetUtil::mfn_v_BuildCodepageID2ComplexNameMap() {
    SCharsetMaps& maps = fn_x_Maps();
    std::call_once(maps.m_complexOnce, [&maps] {
        for (const SCodepage& row : kCodepages) {
            // Gives, for example, "Korean(ks_c_5601-1987)".
            std::string name = std::string(row.m_pDescription) + "(" + row.m_pBodyCharset + ")";
            maps.m_complexToId[name] = row.m_iCodePage;
            // Has to come last, because it moves name away after the other map has used it as a
            // key.
            maps.m_idToComplex[row.m_iCodePage] = std::move(name);
        }
        // "Auto detect" is a real entry with id 0, so a caller of the name lookup cannot tell it
        // from an unknown name by the result alone.
        maps.m_complexToId[kAutoDetect] = 0;
        maps.m_idToComplex[0] = kAutoDetect;
    });
}

int CCharsetUtil::mfn_i_GetCodepageIDByName(const char* name) {
    mfn_v_BuildCodepageNameMap();
    std::string key = name ? name : "";
    // Lower-cases ASCII only, so the process locale has no influence on the match.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto& map = fn_x_Maps().m_nameToId;
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    KLOG_CHARSET(fn_s_Format("wrong code page name:%s", fn_p_LogText(name)));
    return 0;
}

int CCharsetUtil::mfn_i_GetCodepageIDByComplexName(const char* name) {
    mfn_v_BuildCodepageID2ComplexNameMap();
    const auto& map = fn_x_Maps().m_complexToId;
    // The match is exact, with case and punctuation; a null name is looked up as an empty one and
    // not found.
    auto it = map.find(name ? name : "");
    if (it != map.end()) return it->second;
    KLOG_CHARSET(fn_s_Format("wrong code page complex name:%s", fn_p_LogText(name)));
    return 0;
}

std::string CCharsetUtil::mfn_s_GetComplexNameByCodepageID(int id) {
    mfn_v_BuildCodepageID2ComplexNameMap();
    const auto& map = fn_x_Maps().m_idToComplex;
    auto it = map.find(id);
    if (it != map.end()) return it->second;
    KLOG_CHARSET("wrong code page id");
    return std::string();
}

int CCharsetUtil::mfn_i_GetCodepageCount() { return kCodepageCount; }

int CCharsetUtil::mfn_i_GetCodepageIDAt(int index) {
    // Indexes follow the order of the table; one outside it gives 0, which no row uses.
    return index >= 0 && index < kCodepageCount ? kCodepages[index].m_iCodePage : 0;
}

std::string CCharsetUtil::mfn_s_GetIconvName(int codePage) {
    // Page 0 has no row, so it is answered before the lookup.
    if (codePage == kAnsiCodePage) return "UTF-8";
    const SCodepage* row = fn_p_FindCodepage(codePage);
    // An empty result has two meanings: the page is unknown, or it is listed without an iconv
    // name.
    return row ? row->m_pIconvName : "";
}

int CCharsetUtil::mfn_i_ConvertToUTF8(const char* src, int srcLength, char* dst, int dstSize, int codePage) {
    // A first byte of 0 makes the text empty whatever srcLength says. An empty text is a success
    // with count 0, even when the code page is unknown, and dst then gets a terminator that is not
    // counted.
    if (!src || src[0] == '\0' || srcLength == 0) {
        if (dst && dstSize > 0) dst[0] = '\0';
        return 0;
    }
    const std::string_view in = fn_x_Source(src, srcLength);
    std::string out;
    if (codePage == kAnsiCodePage || codePage == kUtf8CodePage) {
        // UTF-8 input needs no iconv and cannot fail at this step; malformed bytes turn into
        // U+FFFD.
        out = fn_s_SanitizeUtf8(in);
    } else {
        iconv_t cd = t_iconvCache.mfn_p_Get(codePage);
        // The kBad test has to come first, since iconv must not be given a descriptor that was
        // never opened.
        if (cd == CIconvCache::kBad || fn_i_Iconv(cd, in, out) != 0) {
            fn_v_LogFirstStep(in);
            return -1;
        }
    }
    return fn_i_StoreUTF8(in, out, dst, dstSize);
}

int CCharsetUtil::mfn_i_ConvertCharsetToUTF8(const char* charset, const char* src, int srcLength, char* dst,
                                             int dstSize) {
    std::string name = charset ? charset : "";
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Keeps "//TRANSLIT" and the like away from iconv.
        const bool nameChar = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                              c == ':' || c == '+';
        // A refused name returns before anything is logged or opened.
        if (!nameChar) return -1;
    }
    if (name.empty()) return -1;
    mfn_v_BuildCodepageNameMap();
    const auto& map = fn_x_Maps().m_nameToId;
    // The table goes before iconv's own names, so its mappings win: "iso-8859-1" is converted as
    // page 1252, where byte 0x80 is the euro sign and not a control character.
    if (auto it = map.find(name); it != map.end())
        return mfn_i_ConvertToUTF8(src, srcLength, dst, dstSize, it->second);
    // Names missing from the table, such as "shift_jis", are left to iconv.
    iconv_t cd = t_iconvCache.mfn_p_GetByName(name);
    // Tested before the empty-text case, so a name iconv does not know gives -1 even when there is
    // no text to convert.
    if (cd == CIconvCache::kBad) return -1;
    if (!src || src[0] == '\0' || srcLength == 0) {
        if (dst && dstSize > 0) dst[0] = '\0';
        return 0;
    }
    const std::string_view in = fn_x_Source(src, srcLength);
    std::string out;
    if (fn_i_Iconv(cd, in, out) != 0) {
        fn_v_LogFirstStep(in);
        return -1;
    }
    return fn_i_StoreUTF8(in, out, dst, dstSize);
}

// dst has no size parameter: it must have room for kMaxWideOut units, or for the whole result if
// that is known to be shorter.
int CCharsetUtil::mfn_i_UTF8ToWide(const char* src, int srcLength, char16_t* dst) {
    if (!src || srcLength == 0) return 0;
    const std::string_view in = fn_x_Source(src, srcLength);
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    std::u16string out;
    size_t i = 0;
    while (i < in.size()) {
        char32_t cp;
        size_t n = fn_n_Utf8SeqLen(p + i, in.size() - i, cp);
        if (n == 0) {
            // Each malformed byte becomes one U+FFFD, as in fn_s_SanitizeUtf8; cp is overwritten
            // because the failed decode may have left a partial value in it.
            cp = 0xFFFD;
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, whose upper
            // bits 0x3D give D83D and whose lower bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    // A terminator converted from a C string counts too, which leaves 4094 units for the text
    // itself.
    if (out.size() > static_cast<size_t>(kMaxWideOut)) {
        fn_v_LogFirstStep(in);
        return -1;
    }
    // Nothing is appended, so dst ends with a NUL only when the source range contained it.
    std::memcpy(dst, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

// The local charset is taken to be UTF-8, so both directions run the same check and change no
// character.
std::string CCharsetUtil::mfn_s_UTF8ToAnsi(const std::string& text) { return fn_s_PassAnsi(text); }

std::string CCharsetUtil::mfn_s_AnsiToUTF8(const std::string& text) { return fn_s_PassAnsi(text); }

// Encodes cp as given, with no check for surrogates or values above U+10FFFF; the caller has to
// pass a valid character.
void CCharsetUtil::mfn_v_AppendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC is split into 2, 2 and 0x2C, giving the bytes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool CCharsetUtil::mfn_b_IsWellFormedUTF8(const char* text, int length) {
    // A null or empty text counts as well formed. A negative length does too; it does not stand
    // for a C string as it does in the conversions.
    if (!text || length <= 0) return true;
    return fn_b_IsStrictUtf8(std::string_view(text, static_cast<size_t>(length)));
}

// Tests only lead bytes and the number of continuation bytes, so the overlong C0 80 passes here
// though mfn_b_IsWellFormedUTF8 refuses it. The two results are not opposites of each other.
bool CCharsetUtil::mfn_b_IsInvalidUTF8(const char* text) {
    if (!text) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int n = fn_i_LeadLength(*p);
        if (n == 0) return true;
        for (int i = 1; i < n; ++i)
            if (!fn_b_IsContinuation(p[i])) return true;  // also stops at the NUL
        p += n;
    }
    return false;
}

int CCharsetUtil::mfn_i_GetUTF8CharLen(const std::string& text, int pos) {
    const int64_t length = static_cast<int64_t>(text.size());
    // A position outside the text gives 0, so a caller that steps by the result has to stop on 0.
    if (pos < 0 || pos >= length) {
        KLOG_ERROR("");
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (p[pos] < 0x80) return 1;
    const int n = fn_i_LeadLength(p[pos]);
    // The sequence has to lie wholly inside the text before its continuation bytes are read.
    if (n > 0 && pos + n <= length) {
        bool complete = true;
        for (int i = 1; i < n && complete; ++i) complete = fn_b_IsContinuation(p[pos + i]);
        if (complete) return n;
    }
    // A broken sequence counts as two bytes, or as one at the last position, so pos plus the
    // result never passes the end: in a text of 3 bytes, position 1 gives 2 and position 2 gives
    // 1.
    return pos == length - 1 ? 1 : 2;
}
