// Copyright (c) Kurmo Rivex developers.
#include "foundation/HtmlUtil.h"

#include <gtest/gtest.h>

#include <string>


namespace {

// One input with the exact text that three escapers must give for it. A row shows where they
// differ: for the input with a tab and \x01, the first function drops both characters while the
// other two keep them.
struct SEscapeCase {
    const char* text;
    const char* escaped;    // fn_s_EscapeHtml
    const char* breakable;  // fn_s_EscapeHtmlBreakable
    const char* replaced;   // fn_s_ReplaceAngleBrackets
};

// clang-format off
const SEscapeCase kEscapeCases[] = {
    {"<b>\"x\" & 'y'</b>", "&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;",
                           "&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;", " b \"x\" & 'y' /b "},
    {"a\tb\x01" "c",       "abc",                   "a\tb\x01" "c",             "a\tb\x01" "c"},
    {"caf\xC3\xA9",        "caf\xC3\xA9",           "caf\xC3\xA9",              "caf\xC3\xA9"},
    // Past the 20th character every break character is followed by a break
    // opportunity, after its entity.
    {"/search/results.php?q=a&b='c\"&x<y",
     "/search/results.php?q=a&amp;b=&#39;c&quot;&amp;x&lt;y",
     "/search/results.php?q=<wbr>a&amp;<wbr>b=<wbr>&#39;<wbr>c&quot;<wbr>&amp;<wbr>x&lt;y",
     "/search/results.php?q=a&b='c\"&x y"},
};
// clang-format on

TEST(HtmlUtilTest, EscapersOnQuotesAmpersandsAndBrackets) {
    for (const SEscapeCase& c : kEscapeCases) {
        // The three checks below carry no message of their own, so the trace names the input of
        // the row that failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fn_s_EscapeHtml(c.text), c.escaped);
        EXPECT_EQ(fn_s_EscapeHtmlBreakable(c.text), c.breakable);
        EXPECT_EQ(fn_s_ReplaceAngleBrackets(c.text), c.replaced);
    }
}

// The counter works on a text without any break character first: 100 letters split into 41 + 41 +
// 18, and the last 18 are too few for a third break.
TEST(HtmlUtilTest, BreakableUrlGetsABreakEvery41CharactersWithoutBreakCharacters) {
    const std::string url(100, 'a');
    // Breaks after the 41st and the 82nd character; no blank is added.
    EXPECT_EQ(fn_s_EscapeHtmlBreakable(url),
              std::string(41, 'a') + "<wbr>" + std::string(41, 'a') + "<wbr>" + std::string(18, 'a'));

    // A break character restarts the run: "/" at position 50 (1-based).
    std::string path(100, 'b');
    // Index 49 is the 50th character. The run breaks after 41, goes on for 8 letters up to the
    // slash, and starts again behind it: 41 more letters, a break, and the 9 that remain (41 + 8 +
    // 1 + 41 + 9 = 100).
    path[49] = '/';
    const std::string expected = std::string(41, 'b') + "<wbr>" + std::string(8, 'b') + "/<wbr>" + std::string(41, 'b') +
                                 "<wbr>" + std::string(9, 'b');
    EXPECT_EQ(fn_s_EscapeHtmlBreakable(path), expected);

    // Break characters within the first 20 characters add nothing.
    EXPECT_EQ(fn_s_EscapeHtmlBreakable("http://example.com/a"), "http://example.com/a");
    // The slash after "com" is character 19 and gets nothing; the one after "ab" is character 22
    // and gets the break.
    EXPECT_EQ(fn_s_EscapeHtmlBreakable("http://example.com/ab/c"), "http://example.com/ab/<wbr>c");
}

TEST(HtmlUtilTest, BreakableKeepsUtf8SequencesWhole) {
    // 45 two-byte characters: the break follows the 41st character, not a byte.
    std::string text;
    // This makes 90 bytes. A counter of bytes would put the break inside the 21st character,
    // between its two bytes.
    for (int i = 0; i < 45; ++i) text += "\xC3\xA9";
    std::string expected;
    for (int i = 0; i < 41; ++i) expected += "\xC3\xA9";
    expected += "<wbr>";
    for (int i = 0; i < 4; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(fn_s_EscapeHtmlBreakable(text), expected);
}

TEST(HtmlUtilTest, CellEscapersReadTheFirst4096Bytes) {
    const std::string text(5000, 'x');
    EXPECT_EQ(fn_s_EscapeHtml(text), std::string(4096, 'x'));
    EXPECT_EQ(fn_s_ReplaceAngleBrackets(text), std::string(4096, 'x'));
    // A cut inside a UTF-8 sequence moves back to its start.
    const std::string utf8 = std::string(4095, 'x') + "\xC3\xA9" + "tail";
    // The two-byte character takes bytes 4096 and 4097, so the limit would keep only its first
    // half. The whole character is dropped, which leaves 4095 bytes.
    EXPECT_EQ(fn_s_EscapeHtml(utf8), std::string(4095, 'x'));
}

// Outer white space is trimmed, inner blanks stay, and a backslash becomes a slash before the
// quotes, brackets and ampersands are encoded or after it; the result is the same. Text of white
// space alone gives an empty result, and UTF-8 bytes pass unchanged.
TEST(HtmlUtilTest, HtmlEncode) {
    const std::pair<const char*, const char*> cases[] = {
        {"  say \"hi\"\\there & <go>\t ", "say &quot;hi&quot;/there & &lt;go&gt;"},
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        {"\t\r\n", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(fn_s_HtmlEncode(text), encoded) << text;
}

// Blanks, commas and semicolons separate parts, and a run of them gives no empty part. A quote
// also ends the part before it, so x"y"z gives three parts; an unclosed quote takes the rest of
// the text.
TEST(HtmlUtilTest, SplitAndJoinLists) {
    struct {
        const char* text;
        kvector<std::string> parts;
    } const cases[] = {
        {"a, b;;c \"d e\" f", {"a", "b", "c", "d e", "f"}},
        {"", {}},
        {" ,;; ,", {}},
        {"a \"b, c", {"a", "b, c"}},
        {"a b\"", {"a", "b"}},
        {"x\"y\"z", {"x", "y", "z"}},
        {"\"\"", {}},
    };
    // The same vector serves all rows and starts with an entry, so a split that appends instead of
    // replacing fails, above all in the rows that expect no parts.
    kvector<std::string> parts{"stale"};
    for (const auto& c : cases) {
        fn_v_SplitString(c.text, parts);
        EXPECT_EQ(parts, c.parts) << c.text;
    }

    std::string out = "stale";
    fn_v_JoinStrList({"a", "b"}, out, false);
    EXPECT_EQ(out, "a b");
    fn_v_JoinStrList({"a", "b"}, out, true);
    EXPECT_EQ(out, "\"a\" \"b\"");
    // The output still holds the quoted text of the call before, so an empty list has to clear it.
    fn_v_JoinStrList({}, out, true);
    EXPECT_EQ(out, "");
    // The leading empty string adds no blank, but the inner one does: "a", then "a ", then "a  b"
    // with two blanks.
    fn_v_JoinStrList({"", "a", "", "b"}, out, false);
    EXPECT_EQ(out, "a  b");
}

TEST(HtmlUtilTest, Md5Text) {
    const auto md5 = [](const std::string& s) {
        return fn_s_GetMD5Str(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int32_t>(s.size()));
    };
    EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    // A negative length counts as no data, so the digest is that of the empty text although the
    // pointer is null.
    EXPECT_EQ(fn_s_GetMD5Str(nullptr, -4), "d41d8cd98f00b204e9800998ecf8427e");
}

// A sub-code without a text of its own can fall back to the main code, as 404.9 gives "Not Found",
// while 401.8 gives an empty text. Codes that are not known at all give an empty text too.
TEST(HtmlUtilTest, HttpStatusDescriptions) {
    const std::pair<const char*, const char*> cases[] = {
        {"404", "Not Found"},
        {"404.2", "File or directory not found: Lockdown policy prevents this request"},
        {"404.9", "Not Found"},
        {"401.8", ""},
        {"401", "Unauthorized"},
        {"401.7", "Forbidden: Access is denied"},
        {"403.x", "Forbidden"},
        {"403.20", "Forbidden: Passport logon failed."},
        {"500.13", "Server error: Web server is too busy"},
        {"500.100", "Internal Server Error"},
        {"400.5", "Bad Request"},
        {"505", "HTTP Version not supported"},
        {"200", ""},
        {"506", ""},
        {"", ""},
        {"abc.1", ""},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(fn_s_GetHttpStatusDesc(status), text) << status;
}

// The line end is part of the returned message. A trailing blank after the number is accepted;
// zero, negative, non-numeric and unknown codes give an empty text instead of an error.
TEST(HtmlUtilTest, SystemErrorMessages) {
    EXPECT_EQ(fn_s_GetErrorMessage("2"), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(fn_s_GetErrorMessage("1236"), "The network connection was aborted by the local system.\r\n");
    EXPECT_EQ(fn_s_GetErrorMessage("64 "), "The specified network name is no longer available.\r\n");
    for (const char* code : {"0", "-5", "", "abc", "999999"}) EXPECT_EQ(fn_s_GetErrorMessage(code), "") << code;
}

}  // namespace
