// Copyright (c) Kurmo Rivex developers.
#include "foundation/HtmlUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "foundation/CharsetUtil.h"
#include "foundation/MD5.h"
#include "foundation/StringUtil.h"

namespace {

// Turns logged or typed text into HTML cell content and back, cuts and joins name lists, and
// prints digests. The three cell functions first take a bounded head of the text through
// fn_sv_CellHead, so the limit counts bytes read, not bytes written; the other functions here read
// the whole text. Decoding runs each "&" candidate through fn_b_ReferenceValue, which finds the
// code point, and then fn_v_AppendReference, which corrects it and writes UTF-8. The functions
// share only constant tables, and each builds its result in a new string or in the caller's
// output.
constexpr size_t kCellTextLimit = 4096;

bool fn_b_IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first kCellTextLimit bytes, not ending inside a UTF-8 sequence.
std::string_view fn_sv_CellHead(const std::string& text) {
    // The view points into the caller's string, so it must not outlive that string.
    if (text.size() <= kCellTextLimit) return text;
    size_t n = kCellTextLimit;
    // Here text is longer than n, so text[n] exists: it is the first byte left out. If it is a
    // continuation byte, the cut falls inside a character and moves back to its lead byte, which
    // is left out too. For a three-byte character at 4094-4096, n goes 4096, 4095, 4094. The limit
    // of three steps means that a long run of stray continuation bytes loses at most 3 bytes.
    for (int back = 0; back < 3 && n > 0 && fn_b_IsContinuation(text[n]); ++back) --n;
    return std::string_view(text.data(), n);
}

// Bytes of the character starting at i: a byte and its continuation bytes.
size_t fn_z_CharLength(std::string_view text, size_t i) {
    // The result is at least 1, which the loop in fn_s_EscapeHtmlBreakable needs to advance.
    // ASCII, a stray continuation byte and a lead byte without followers all count as 1. The
    // length that the lead byte announces is not checked; only the bytes that follow are.
    size_t n = 1;
    if (static_cast<unsigned char>(text[i]) >= 0xC0) {
        while (n < 4 && i + n < text.size() && fn_b_IsContinuation(text[i + n])) ++n;
    }
    return n;
}

// Both kinds of quote are replaced, so the result also fits inside an attribute value quoted
// either way. The apostrophe is written as a number because HTML 4 has no name for it.
void fn_v_AppendEscaped(std::string& out, char c) {
    switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
    }
}

// Tests the raw character, before escaping; these are the places where a URL or query string
// divides naturally.
bool fn_b_IsBreakChar(char c) {
    return c == '"' || c == '&' || c == '\'' || c == '/' || c == '=' || c == '?';
}

}  // namespace

std::string fn_s_ReplaceAngleBrackets(const std::string& text) {
    std::string out(fn_sv_CellHead(text));
    // A byte-wise scan is enough: the bytes of a multi-byte UTF-8 sequence are all 0x80 or above
    // and cannot equal a bracket. The length stays the same.
    for (char& c : out) {
        if (c == '<' || c == '>') c = ' ';
    }
    return out;
}

std::string fn_s_EscapeHtml(const std::string& text) {
    const std::string_view head = fn_sv_CellHead(text);
    std::string out;
    out.reserve(head.size() + 16);
    for (char c : head) {
        // The cast matters where char is signed: without it, bytes from 0x80 up would be negative,
        // count as below 32, and all non-ASCII text would vanish. Tabs and line ends leave no
        // blank behind, so "a", tab, "b" becomes "ab".
        if (static_cast<unsigned char>(c) < 32) continue;
        fn_v_AppendEscaped(out, c);
    }
    return out;
}

std::string fn_s_EscapeHtmlBreakable(const std::string& text) {
    constexpr size_t kPlainHead = 20;
    constexpr int kMaxRun = 40;
    const std::string_view head = fn_sv_CellHead(text);
    std::string out;
    out.reserve(head.size() + head.size() / 2 + 16);
    // The run counter starts as if the 20 unbroken head characters had been counted. With 100
    // plain characters, the 21st raises it to 21 and the 41st to 41, giving the first break; it
    // then restarts at 0 and the next break follows the 82nd.
    int counter = static_cast<int>(kPlainHead);
    size_t index = 0;
    // i moves by bytes and index by characters. index is raised in the loop header so that the
    // continue for the head still counts its character.
    for (size_t i = 0; i < head.size(); ++index) {
        const size_t length = fn_z_CharLength(head, i);
        const char c = head[i];
        if (length == 1) {
            fn_v_AppendEscaped(out, c);
        } else {
            // Multi-byte characters are copied whole and unescaped; none of their bytes can be a
            // markup character.
            out.append(head, i, length);
        }
        i += length;
        if (index < kPlainHead) continue;
        // The break goes in after the character's complete output, so it cannot split an entity
        // such as "&amp;".
        if (length == 1 && fn_b_IsBreakChar(c)) {
            out += "<wbr>";
            counter = 0;
        } else if (++counter > kMaxRun) {
            out += "<wbr>";
            counter = 0;
        }
    }
    return out;
}

std::string fn_s_HtmlEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // A Windows path such as C:\logs\a comes out as C:/logs/a.
            case '\\': out += '/'; break;
            default: out += static_cast<unsigned char>(c) < 32 ? ' ' : c;
        }
    }
    // Trimming comes last, so control bytes at either end, already turned into blanks, go as well.
    return fn_s_Trim(out);
}

// ---- Character references

namespace {

// One row of the name table. Names are case-sensitive: "Dagger" and "dagger" are different
// characters.
struct SHtmlEntity {
    const char* pszName;
    char32_t code;
};

// The named references of HTML 4 and "apos", sorted by name (byte order).
// clang-format off
constexpr SHtmlEntity kHtmlEntities[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7}, {"Chi", 0x3A7}, {"Dagger", 0x2021},
    {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395},
    {"Eta", 0x397}, {"Euml", 0xCB}, {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC},
    {"Iota", 0x399}, {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2}, {"Omega", 0x3A9},
    {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"Phi", 0x3A6}, {"Pi", 0x3A0},
    {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1}, {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE},
    {"Tau", 0x3A4}, {"Theta", 0x398}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5},
    {"Uuml", 0xDC}, {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135}, {"alpha", 0x3B1},
    {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x27}, {"aring", 0xE5}, {"asymp", 0x2248},
    {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x201E}, {"beta", 0x3B2}, {"brvbar", 0xA6}, {"bull", 0x2022},
    {"cap", 0x2229}, {"ccedil", 0xE7}, {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6},
    {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4},
    {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4}, {"diams", 0x2666},
    {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8}, {"empty", 0x2205}, {"emsp", 0x2003},
    {"ensp", 0x2002}, {"epsilon", 0x3B5}, {"equiv", 0x2261}, {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB},
    {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC},
    {"frac34", 0xBE}, {"frasl", 0x2044}, {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4},
    {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1},
    {"igrave", 0xEC}, {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x3B9}, {"iquest", 0xBF},
    {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA}, {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x2329},
    {"laquo", 0xAB}, {"larr", 0x2190}, {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A},
    {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C},
    {"macr", 0xAF}, {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212}, {"mu", 0x3BC},
    {"nabla", 0x2207}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B}, {"not", 0xAC},
    {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1}, {"nu", 0x3BD}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"oelig", 0x153}, {"ograve", 0xF2}, {"oline", 0x203E}, {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295},
    {"or", 0x2228}, {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297},
    {"ouml", 0xF6}, {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x3C6},
    {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3}, {"prime", 0x2032}, {"prod", 0x220F},
    {"prop", 0x221D}, {"psi", 0x3C8}, {"quot", 0x22}, {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A},
    {"raquo", 0xBB}, {"rarr", 0x2192}, {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE},
    {"rfloor", 0x230B}, {"rho", 0x3C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x161}, {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3}, {"sigmaf", 0x3C2},
    {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283},
    {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4},
    {"there4", 0x2234}, {"theta", 0x3B8}, {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"tilde", 0x2DC},
    {"times", 0xD7}, {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB},
    {"ugrave", 0xF9}, {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC}, {"weierp", 0x2118},
    {"xi", 0x3BE}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF}, {"zeta", 0x3B6}, {"zwj", 0x200D},
    {"zwnj", 0x200C},
};
// clang-format on

// What browsers show for the numeric references 128-159 (Windows-1252).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178,
};

// The longest reference looked at, "&" and ";" excluded.
constexpr size_t kMaxReference = 32;

// The character a numeric or named reference stands for, as browsers show it.
void fn_v_AppendReference(std::string& out, char32_t c) {
    // Invalid values are replaced before the table lookup below. U+FFFD lies outside 0x80-0x9F, so
    // it passes the next line unchanged.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    // Example: "&#150;" is 0x96, index 22 of the table, and becomes U+2013. No named reference has
    // a code in this range, so only numeric ones are changed.
    if (c >= 0x80 && c <= 0x9F) c = kWindows1252High[c - 0x80];
    CCharsetUtil::mfn_v_AppendUTF8(out, c);
}

// The character of a reference's name ("amp", "#8211", "#x2013"); false
// when it names none.
bool fn_b_ReferenceValue(std::string_view name, char32_t& value) {
    // A lone "#" is too short for this branch and falls through to the name search, which does not
    // find it.
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // Catches "#x" without digits, which would otherwise pass as the value 0.
        if (digits.empty()) return false;
        uint32_t v = 0;
        for (const char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            // v is at most 0x110000 here, so even times 16 plus 15 it fits in 32 bits. Once past
            // the limit it stays there whatever digits follow, and fn_v_AppendReference turns it
            // into U+FFFD.
            v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            if (v > 0x10FFFF) v = 0x110000;  // out of range, and no overflow
        }
        value = v;
        return true;
    }
    const SHtmlEntity* end = std::end(kHtmlEntities);
    // Binary search, so the table must stay in byte order: capitals before small letters, and a
    // prefix before longer names ("sup" before "sup1"). A row added out of order can make lookups
    // miss it or its neighbours.
    const SHtmlEntity* found = std::lower_bound(std::begin(kHtmlEntities), end, name,
                                                [](const SHtmlEntity& e, std::string_view n) { return e.pszName < n; });
    // lower_bound gives the first name not less than the one sought, which may be another name:
    // "foo" lands on "forall". Hence the test for equality.
    if (found == end || found->pszName != name) return false;
    value = found->code;
    return true;
}

}  // namespace

std::string fn_s_DecodeHtmlEntities(std::string_view text) {
    std::string out;
    // Enough for the whole result: no reference is shorter than its character in UTF-8. "&#0;",
    // for example, is 4 bytes and U+FFFD takes 3.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const size_t semi = text.find(';', i + 1);
            char32_t value = 0;
            // The npos test must come first, as the length is computed from semi. In "a&b&amp;c"
            // the first "&" yields the name "b&amp", which is unknown, so that "&" is copied and
            // the scan goes on to find "&amp;" itself.
            if (semi != std::string_view::npos && semi - i - 1 <= kMaxReference &&
                fn_b_ReferenceValue(text.substr(i + 1, semi - i - 1), value)) {
                fn_v_AppendReference(out, value);
                // Continues after the ";", so decoded output is not read again: "&amp;lt;" gives
                // "&lt;", not "<".
                i = semi;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void fn_v_SplitString(const std::string& text, kvector<std::string>& parts) {
    parts.clear();
    size_t start = 0;
    size_t i = 0;
    auto appendPart = [&](size_t from, size_t to) {
        // Dropping empty ranges here lets the scan call this at every separator and quote. In "a,
        // b" the comma ends "a" and the blank ends an empty range, which leaves no part.
        if (to > from) parts.emplace_back(text, from, to - from);
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == ',' || c == ';') {
            appendPart(start, i);
            ++i;
            while (i < text.size() && text[i] == c) ++i;
            start = i;
        } else if (c == '"') {
            // A quote also ends the part before it, without any separator: ab"c d"e gives ab, c d
            // and e.
            appendPart(start, i);
            size_t close = text.find('"', i + 1);
            if (close == std::string::npos) close = text.size();
            appendPart(i + 1, close);
            // After an unclosed quote i and start both become text.size(), so the final appendPart
            // adds nothing more.
            i = close < text.size() ? close + 1 : close;
            start = i;
        } else {
            ++i;
        }
    }
    // Adds the last part, which no separator follows.
    appendPart(start, text.size());
}

void fn_v_JoinStrList(const kvector<std::string>& list, std::string& out, bool quote) {
    // out is emptied before list is read, so it must not be an element of list.
    out.clear();
    out.reserve(256);
    for (const std::string& item : list) {
        // The test is on out, not on the position: without quotes, empty items at the front add no
        // blank. With quotes, fn_v_SplitString gives the same list back as long as the items are
        // non-empty and hold no double quote.
        if (!out.empty()) out += ' ';
        if (quote) {
            out += '"';
            out += item;
            out += '"';
        } else {
            out += item;
        }
    }
}

std::string fn_s_GetMD5Str(const unsigned char* data, int32_t length) {
    MD5_CTX context;
    fn_v_MD5Init(context);
    // Skipped for a zero or negative length, so data is not touched and a negative value is not
    // cast to a huge unsigned one. The result is then the digest of no bytes.
    if (length > 0) fn_v_MD5Update(context, data, static_cast<uint32_t>(length));
    unsigned char digest[16];
    fn_v_MD5Final(digest, context);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        // High half first, and always two digits per byte, so 0x0F gives "0f" and the text keeps
        // its fixed length of 32.
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}
