// Copyright (c) Kurmo Rivex developers.
#include "analysis/SearchPhrase.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "config/WebLogOption.h"
#include "statdb/KField.h"
#include "statdb/ReferrerSiteStatData.h"

namespace {

// Engines by position: 0 UTF-8 with "q="; 1 GB2312 (936) with the charset
// key "ie="; 2 GB2312 without a charset key; 3 the image search.
enum { kUTF8Engine = 0, kCharsetKeyEngine = 1, kGBEngine = 2, kImageEngine = 3 };

// Makes an engine with exactly one specification, so 0 is the one valid specification position for
// engines built here; OutOfRangePositionsGiveNoPhrase relies on that when it asks for position 1.
// The order of keys is kept.
CSearchEngineData fn_x_Engine(const char* name, const char* host, kvector<std::string> keys, int32_t codePage,
                              const char* charsetKey) {
    CSearchEngineData engine;
    engine.m_sName = name;
    CSearchEngineSpecialData spec;
    spec.m_sURLID = host;
    spec.m_vsPhraseHeader = std::move(keys);
    spec.m_iDefCodePageID = codePage;
    spec.m_sCodePageHeader = charsetKey;
    engine.m_vSpecification.push_back(spec);
    return engine;
}

// Runs against a small hand-made table of four engines, two spiders and one browser instead of the
// built-in one, so the positions and names the tests expect follow from this constructor alone.
// gtest constructs the fixture anew for each test, so nothing carries over between them.
class SearchPhraseTest : public ::testing::Test {
protected:
    // The recognizer is handed m_table while that is still unbuilt. The body then fills m_option,
    // builds both search trees from it and initialises the recognizer last; an engine or agent
    // added to m_option must go in before those calls.
    SearchPhraseTest() : m_recognizer(m_table) {
        // The place in this list is the engine's number: fn_i_GetSearchEngineIndex returns it,
        // siteType holds it and the enum above names it. Reordering or inserting an entry means
        // changing the enum too.
        m_option.m_vSearchEngine = {
            fn_x_Engine("Example Search", "search.example", {"q="}, 65001, ""),
            fn_x_Engine("Example CN", "cn.example", {"wd=", "word="}, 936, "ie="),
            fn_x_Engine("Example GB", "gb.example", {"wd="}, 936, ""),
            fn_x_Engine("Example Images", "images.example", {"imgq="}, 65001, ""),
        };
        // Makes engine 3 the one whose "prev=" value is searched for a phrase. The same kind of
        // query given to engine 0 yields none, which ImageSearchPhrase checks.
        m_option.m_iImageSearchIndex = kImageEngine;
        // Drops whatever agents a default option brings along, so that the spider positions tested
        // below count from the entries added here.
        for (CAgentList& list : m_option.m_vAgentList) list.clear();
        CAgentSpecialData spider;
        spider.m_sName = "Examplebot";
        spider.m_vsIDString = {"examplebot"};
        // Two copies, the first of which is then rewritten: position 0 becomes "Early" with
        // "earlybot", position 1 stays "Examplebot". A spider at a position other than 0 is needed
        // to see the position in the flags, since 0 leaves no bits there.
        m_option.m_vAgentList[AGENT_SPIDER] = {spider, spider};
        m_option.m_vAgentList[AGENT_SPIDER][0].m_sName = "Early";
        m_option.m_vAgentList[AGENT_SPIDER][0].m_vsIDString = {"earlybot"};
        CAgentSpecialData browser;
        browser.m_sName = "Firefox";
        browser.m_vsIDString = {"Firefox"};
        m_option.m_vAgentList[AGENT_BROWSER] = {browser};
        m_table.mfn_v_BuildAgentSearchTree(m_option);
        m_table.mfn_v_BuildSearchEngineSearchTree(m_option);
        m_recognizer.mfn_v_InitSpiderTmpData(m_option);
    }

    // Asks for the phrase as if the site had already been recognised: engine goes in as the site
    // type, spec as the position within that engine's specifications. No value means the lookup
    // returned false; an empty string means it succeeded with an empty phrase, and the image
    // search cases tell the two apart.
    std::optional<std::string> mfn_x_Phrase(int32_t engine, const std::string& query, int32_t spec = 0) {
        CReferrerSiteStatData site;
        site.siteType = engine;
        site.engineParam = spec;
        if (!fn_b_GetSEPhrase(m_option, site, query, *m_pBuffer)) {
            // The buffer is reused by the next lookup of the same test, so a failed one must leave
            // it empty; otherwise the phrase of an earlier case could be taken for this one's.
            EXPECT_EQ(m_pBuffer->m_iLength, 0);
            return std::nullopt;
        }
        // The text must also be readable as a C string. For the longest phrase, 16383 bytes, the
        // terminator sits at index 16383, so the buffer needs room for 16384.
        EXPECT_EQ(m_pBuffer->m_acText[m_pBuffer->m_iLength], '\0');
        // Copied out, because the next lookup writes into the same buffer.
        return std::string(m_pBuffer->mfn_s_View());
    }

    CWebLogOption m_option;
    // Must stay declared before m_recognizer: members are constructed in the order of declaration,
    // and the recognizer's constructor is given this table.
    CKeywordSearchTable m_table;
    CAgentRecognizer m_recognizer;
    std::unique_ptr<CSEPhraseBuffer> m_pBuffer = std::make_unique<CSEPhraseBuffer>();
};

// One lookup and its result; phrase is compared with what mfn_x_Phrase returns, so std::nullopt
// stands for a failed lookup and not for an empty phrase.
struct PhraseCase {
    int32_t engine;
    const char* query;
    std::optional<std::string> phrase;
};

// Escapes are decoded after '+' has become a space, so "c%2B%2B+log" gives "c++ log". Runs of
// spaces shrink to one and the ends are trimmed: "+a++b+" gives "a b". A leading "cache:" word is
// dropped, and nothing is left of "cache:abc" alone. "\x41" is read as an escape too: 'A', then
// lowered to 'a', while "\y" is copied. The cases that end inside an escape guard against reading
// past the end of the text.
TEST_F(SearchPhraseTest, DecodesPhraseValues) {
    // clang-format off
    const PhraseCase cases[] = {
        {kUTF8Engine, "search?hl=en&q=cheap+flights&ie=UTF-8", "cheap flights"},
        {kUTF8Engine, "search?aq=1&oq=x&q=a+b",                "a b"},       // only after '&' or '?'
        {kUTF8Engine, "search?q=cache:abc+word",               "word"},
        {kUTF8Engine, "search?q=cache:abc&x=1",                std::nullopt},
        {kUTF8Engine, "search?q=+a++b+",                       "a b"},
        {kUTF8Engine, "search?q=Hello%20World%21",             "hello world!"},
        {kUTF8Engine, "search?q=a%2bb",                        "a+b"},       // an escaped '+' stays one
        {kUTF8Engine, "search?q=c%2B%2B+log+analyzer",         "c++ log analyzer"},
        {kUTF8Engine, "search?q=\\x41b\\y",                    "ab\\y"},
        {kUTF8Engine, "search?q=%E4%B8%AD",                    "\xE4\xB8\xAD"},
        {kUTF8Engine, "search?q=100%zz",                       "100%zz"},    // no escape: copied
        {kUTF8Engine, "search?q=a%00b",                        "a"},         // a NUL ends the phrase
        {kUTF8Engine, "search?q=",                             std::nullopt},
        {kUTF8Engine, "search?q=+++",                          std::nullopt},
        {kUTF8Engine, "search?other=1",                        std::nullopt},
        {kUTF8Engine, "q=first",                               std::nullopt}, // no '?' or '&' before
        // A phrase at the very end of the text.
        {kUTF8Engine, "search?q=end",                          "end"},
        {kUTF8Engine, "search?q=50%",                          "50"},        // '%' at the end dropped
        {kUTF8Engine, "search?q=x%4",                          "x\x04"},     // one digit at the end
        {kUTF8Engine, "search?q=x%4&y",                        "x\x04"},
        {kUTF8Engine, "search?q=x\\x",                         "x"},
        {kUTF8Engine, "search?q",                              std::nullopt},
        {kCharsetKeyEngine, "s?word=second&x",                 "second"},    // the second phrase key
    };
    // clang-format on
    for (const PhraseCase& c : cases) EXPECT_EQ(mfn_x_Phrase(c.engine, c.query), c.phrase) << c.query;
}

// A code page named under the engine's charset key comes first, then well-formed UTF-8, then the
// entry's own 936. D6 D0 is not valid UTF-8, as D0 cannot follow the lead byte D6, so it falls
// through to 936. C3 A9 is valid and stays as it is for the GB engine, but with "ie=gbk" the same
// two bytes are one GBK character, E8 8C 85 in UTF-8.
TEST_F(SearchPhraseTest, ConvertsFromTheCodePage) {
    const std::string zhongwen = "\xE4\xB8\xAD\xE6\x96\x87";  // UTF-8 of the GB2312 bytes D6D0 CEC4
    // clang-format off
    const PhraseCase cases[] = {
        {kGBEngine,         "s?wd=%D6%D0%CE%C4",                 zhongwen},
        {kGBEngine,         "s?wd=%E4%B8%AD%E6%96%87&oe=UTF-8",  zhongwen},  // "=UTF-8" overrides 936
        {kCharsetKeyEngine, "s?wd=%D6%D0%CE%C4",                 zhongwen},  // no key: 936
        {kCharsetKeyEngine, "s?ie=gb2312&wd=%D6%D0%CE%C4",       zhongwen},
        {kCharsetKeyEngine, "s?wd=%D6%D0%CE%C4&ie=GB2312",       zhongwen},  // name at the very end
        {kCharsetKeyEngine, "s?ie=utf-8&wd=%E4%B8%AD%E6%96%87",  zhongwen},
        // With a charset key, "=UTF-8" alone does not switch.
        {kCharsetKeyEngine, "s?wd=%D6%D0%CE%C4&oe=UTF-8",        zhongwen},
        {kGBEngine,         "s?wd=ABC",                          "abc"},
        // Well-formed UTF-8 is read as UTF-8 whatever the entry's code page.
        {kGBEngine,         "s?wd=%E4%B8%AD%E6%96%87",           zhongwen},
        {kCharsetKeyEngine, "s?wd=%E4%B8%AD%E6%96%87",           zhongwen},
        {kGBEngine,         "s?wd=%C3%A9",                       "\xC3\xA9"},
        // A code page the query names is believed.
        {kCharsetKeyEngine, "s?ie=gbk&wd=%C3%A9",                "\xE8\x8C\x85"},
    };
    // clang-format on
    for (const PhraseCase& c : cases) EXPECT_EQ(mfn_x_Phrase(c.engine, c.query), c.phrase) << c.query;
}

TEST_F(SearchPhraseTest, BoundsTheCharsetNameAndThePhrase) {
    CEventLogCapture log;
    // An endless charset name is cut, names no code page and leaves UTF-8.
    const std::string longName = "s?ie=" + std::string(5000, 'a') + "&wd=%E4%B8%AD";
    EXPECT_EQ(mfn_x_Phrase(kCharsetKeyEngine, longName), "\xE4\xB8\xAD");
    // A run one letter longer than the limit would occur in any name logged beyond
    // kMaxPhraseCharsetName, so a count of 0 shows that the 5000 letters did not reach the log
    // uncut.
    EXPECT_EQ(log.mfn_i_Count(std::string(kMaxPhraseCharsetName + 1, 'a')), 0u);
    // A phrase longer than the buffer is cut at 16383 bytes.
    const std::optional<std::string> phrase = mfn_x_Phrase(kUTF8Engine, "search?q=" + std::string(40000, 'x'));
    // Stops the test here if there is no phrase, since reading an empty optional on the next line
    // would be undefined.
    ASSERT_TRUE(phrase.has_value());
    EXPECT_EQ(phrase->size(), 16383u);
}

// "prev=" holds an escaped address with a query of its own. "%2Fimages%3Fq%3Dred%2Bcar%26um%3D1"
// decodes to "/images?q=red+car&um=1", and the phrase is what lies between "q=" and "&".
// "Red%2520Car" needs two rounds: "Red%20Car", then "Red Car". Case is kept here, while the
// ordinary key "imgq=" lowers it. Without the closing "%26" there is no phrase; with nothing
// before it the phrase is empty but found.
TEST_F(SearchPhraseTest, ImageSearchPhrase) {
    // clang-format off
    const PhraseCase cases[] = {
        {kImageEngine, "imgres?imgurl=x&prev=%2Fimages%3Fq%3Dred%2Bcar%26um%3D1", "red car"},
        {kImageEngine, "imgres?prev=%2Fimages%3Fq%3DRed%2520Car%26um",            "Red Car"},
        {kImageEngine, "imgres?prev=%3Fq%3D%26",                                  ""},
        {kImageEngine, "imgres?prev=%2Fimages%3Fq%3Dred",                         std::nullopt},
        {kImageEngine, "imgres?imgq=Blue",                                        "blue"},
        {kUTF8Engine,  "imgres?prev=%3Fq%3Dred%26",                               std::nullopt},
    };
    // clang-format on
    for (const PhraseCase& c : cases) EXPECT_EQ(mfn_x_Phrase(c.engine, c.query), c.phrase) << c.query;
}

// Referrers of today's engines with the built-in table: the engine of the
// site (none for another service of the engine's maker), and the phrase
// (none for a bare engine page or a redirect to a result).
TEST(BuiltinSearchPhraseTest, TodaysReferrers) {
    // The default option carries the built-in engines. The tree is built from it and the positions
    // found are looked up in it again, so both uses need the same option.
    const CWebLogOption option;
    CKeywordSearchTable table;
    table.mfn_v_BuildSearchEngineSearchTree(option);
    struct SCase {
        const char* site;
        const char* query;
        const char* engine;  // NULL: a referring site
        std::optional<std::string> phrase;
    };
    // Expected from UTF-8 queries and from queries in an engine's own code page alike: for Naver,
    // "%B7%CE%B1%D7" must end as the same bytes EB A1 9C EA B7 B8 that "%EB%A1%9C%EA%B7%B8" spells
    // out.
    const std::string korean = "\xEB\xA1\x9C\xEA\xB7\xB8 \xEB\xB6\x84\xEC\x84\x9D";
    const std::string chinese = "\xE6\x97\xA5\xE5\xBF\x97\xE5\x88\x86\xE6\x9E\x90";
    // clang-format off
    const SCase cases[] = {
        {"www.google.co.uk", "/",                                       "Google", std::nullopt},
        {"www.google.com",   "/search?q=log+analyzer&ie=UTF-8",         "Google", "log analyzer"},
        {"yandex.ru",        "/search/?text=%D0%B0%D0%BD%D0%B0%D0%BB%D0%B8%D0%B7+%D0%BB%D0%BE%D0%B3%D0%BE%D0%B2&lr=213",
                                                                       "Yandex", "\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB\xD0\xB8\xD0\xB7 "
                                                                                 "\xD0\xBB\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB2"},
        {"www.bing.com",     "/search?q=c%2B%2B+log+analyzer",          "Bing",   "c++ log analyzer"},
        {"www.bing.com",     "/search?q=C%2b%2b&form=QBLH",             "Bing",   "c++"},
        {"duckduckgo.com",   "/",                                       "DuckDuckGo", std::nullopt},
        {"https://html.duckduckgo.com", "/html/?q=web+logs",            "DuckDuckGo", "web logs"},
        {"www.ecosia.org",   "/search?q=web+statistics",                "Ecosia", "web statistics"},
        {"https://ya.ru",    "/search/?text=web+logs",                  "Yandex", "web logs"},
        {"https://www.so.com", "/s?q=%E6%97%A5%E5%BF%97%E5%88%86%E6%9E%90", "Qihoo", chinese},
        // UTF-8 from engines whose table gives a code page; their own still decodes.
        {"https://search.naver.com", "/search.naver?query=%EB%A1%9C%EA%B7%B8+%EB%B6%84%EC%84%9D", "Naver", korean},
        {"https://search.naver.com", "/search.naver?query=%B7%CE%B1%D7+%BA%D0%BC%AE", "Naver", korean},
        {"https://search.daum.net", "/search?q=%EB%A1%9C%EA%B7%B8+%EB%B6%84%EC%84%9D", "Daum", korean},
        {"https://www.baidu.com", "/s?wd=%E6%97%A5%E5%BF%97%E5%88%86%E6%9E%90", "BaiDu", chinese},
        {"https://www.baidu.com", "/s?wd=%C8%D5%D6%BE%B7%D6%CE%F6", "BaiDu", chinese},
        {"https://www.sogou.com", "/web?query=%E6%97%A5%E5%BF%97%E5%88%86%E6%9E%90", "Sogou", chinese},
        {"https://m.sogou.com", "/web/searchList.jsp?keyword=%E6%97%A5%E5%BF%97", "Sogou", "\xE6\x97\xA5\xE5\xBF\x97"},
        // Redirects to a result: the engine's visit, no phrase.
        {"https://www.google.com", "/url?q=https://www.example.com/page.html&sa=D", "Google", std::nullopt},
        {"https://www.google.com", "/aclk?sa=l&q=x", "Google", std::nullopt},
        {"https://www.bing.com", "/ck/a?!&&u=a1aHR0&q=x", "Bing", std::nullopt},
        // The maker's other services are referring sites.
        {"https://mail.google.com", "/mail/u/0/",                       nullptr, std::nullopt},
        {"https://docs.google.com", "/document/d/x",                    nullptr, std::nullopt},
        {"https://news.google.com", "/",                                nullptr, std::nullopt},
        {"https://translate.google.co.jp", "/",                         nullptr, std::nullopt},
        {"android-app://com.google.android.gm", "",                     nullptr, std::nullopt},
        {"android-app://com.google.android.googlequicksearchbox", "",   "Google", std::nullopt},
        {"https://mail.yahoo.com", "/",                                 nullptr, std::nullopt},
        {"https://uk.finance.yahoo.com", "/",                           nullptr, std::nullopt},
        {"https://search.yahoo.com", "/search?p=web+logs",              "Yahoo", "web logs"},
        {"https://mail.yandex.ru", "/",                                 nullptr, std::nullopt},
        {"https://mail.naver.com", "/",                                 nullptr, std::nullopt},
        {"https://outlook.live.com", "/mail/0/",                        nullptr, std::nullopt},
        {"https://login.live.com", "/",                                 nullptr, std::nullopt},
        {"https://onedrive.live.com", "/",                              nullptr, std::nullopt},
        {"https://www.msn.com", "/en-us/news",                          nullptr, std::nullopt},
        {"http://search.msn.com", "/results.aspx?q=web+logs",           "MSN",    "web logs"},
    };
    // clang-format on
    auto buffer = std::make_unique<CSEPhraseBuffer>();
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.site) + c.query);
        CReferrerSiteStatData site;
        // The site alone decides the engine; the call also fills engineParam with the
        // specification that matched, and fn_b_GetSEPhrase below reads the query by both values.
        site.siteType = fn_i_GetSearchEngineIndex(table, c.site, site.engineParam);
        if (!c.engine) {
            EXPECT_EQ(site.siteType, -1);
            // A plain referring site has type -1, which is no position in the engine list, so the
            // checks below do not apply to it.
            continue;
        }
        // Must end the test on a miss: -1 cast to size_t would index far outside the engine list.
        ASSERT_GE(site.siteType, 0);
        EXPECT_EQ(option.m_vSearchEngine[static_cast<size_t>(site.siteType)].m_sName, c.engine);
        std::optional<std::string> phrase;
        if (fn_b_GetSEPhrase(option, site, c.query, *buffer)) phrase = std::string(buffer->mfn_s_View());
        EXPECT_EQ(phrase, c.phrase);
    }
}

// Positions just outside the table: 4 is one past the last of the four engines, -1 is what a site
// without an engine gets, and specification 1 is one past the single one fn_x_Engine makes. The
// lookup has to check both positions before it indexes with them.
TEST_F(SearchPhraseTest, OutOfRangePositionsGiveNoPhrase) {
    EXPECT_EQ(mfn_x_Phrase(4, "search?q=x"), std::nullopt);
    EXPECT_EQ(mfn_x_Phrase(-1, "search?q=x"), std::nullopt);
    EXPECT_EQ(mfn_x_Phrase(kUTF8Engine, "search?q=x", 1), std::nullopt);
}

TEST_F(SearchPhraseTest, SearchEngineOfASite) {
    // Starts at a value no lookup gives, so the 0 expected below proves that the call wrote the
    // position.
    int32_t spec = -5;
    EXPECT_EQ(fn_i_GetSearchEngineIndex(m_table, "http://www.gb.example", spec), kGBEngine);
    EXPECT_EQ(spec, 0);
    EXPECT_EQ(fn_i_GetSearchEngineIndex(m_table, "http://www.example.org", spec), -1);
}

// The name is a product and its leading version digit with ".x": "MSIE 6.0" gives "Internet
// Explorer 6.x", "rv:1.8" gives "Mozilla 1.x". A bare "Mozilla/4.7" counts as Netscape, but
// "compatible" without MSIE names nothing. The texts cut off right after a marker check that the
// version digit is not read beyond the end.
TEST_F(SearchPhraseTest, BrowserNames) {
    struct Case {
        const char* agent;
        const char* name;  // NULL: no name
    };
    // clang-format off
    const Case cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "Internet Explorer 6.x"},
        {"Mozilla/4.7 [en]",                                   "Netscape 4.x"},
        {"Mozilla/5.0 (Windows; U; rv:1.8) Gecko",             "Mozilla 1.x"},
        {"Mozilla/5.0 (X11) Netscape6/6.1",                    "Netscape 6.x"},
        {"Mozilla/5.0 (X11) Netscape/7.1",                     "Netscape 7.x"},
        {"Mozilla/5.0 (X11; 0.9.4)",                           "Mozilla 0.x"},
        {"Opera/9.0",                                          nullptr},
        {"Mozilla/4.0 (compatible; Konqueror)",                nullptr},
        // A version character would lie past the end of the text.
        {"Mozilla/4.0 (compatible; MSIE",                      nullptr},
        {"Mozilla/4.0 (compatible; MSIE ",                     nullptr},
        {"Mozilla/5.0 (X11) Netscape",                         nullptr},
        {"Mozilla/5.0 (X11) Netscape/",                        nullptr},
        {"Mozilla/5.0 (X11) NetscapeX",                        nullptr},
        {"Mozilla/5.0 (X11; rv:",                              nullptr},
        {"Mozilla/",                                           nullptr},
        {"Mozilla",                                            nullptr},
        {"",                                                   nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new buffer for each case, so that a name left from the case before cannot be mistaken
        // for this one's.
        CBrowserNameBuffer name;
        EXPECT_EQ(fn_b_GetBrowserName(c.agent, name), c.name != nullptr) << c.agent;
        // A failed call must leave the name empty as well as return false.
        EXPECT_EQ(name.mfn_s_View(), c.name ? c.name : "") << c.agent;
    }
}

TEST_F(SearchPhraseTest, ClassifiesAgentsOnFirstSight) {
    // Looked up by the entry's name, not by the ID string searched for in agents: "Early" is found
    // although its ID string is "earlybot".
    EXPECT_EQ(m_recognizer.mfn_i_GetSpiderIndex("Examplebot"), 1);
    EXPECT_EQ(m_recognizer.mfn_i_GetSpiderIndex("Early"), 0);
    EXPECT_EQ(m_recognizer.mfn_i_GetSpiderIndex("None"), -1);
    struct Case {
        const char* agent;
        // The robot bit or its opposite in the low half, the spider's position in the upper 16
        // bits. Examplebot at 1 adds 1 << 16, Early at 0 adds nothing, and a robot that no list
        // entry matches gets 0xFFFF, so it cannot be confused with position 0.
        uint32_t flags;
    };
    // clang-format off
    const Case cases[] = {
        {"Mozilla/5.0 (compatible; examplebot/1.0)",     kSaveFlagRobot | 1u << 16},
        {"earlybot/2",                                   kSaveFlagRobot},
        {"Some Crawler 1.0",                             kSaveFlagRobot | 0xFFFFu << 16},  // not in the list
        {"Mozilla/5.0 (X11) Gecko/2000 Firefox/3.0",     kSaveFlagNoRobot},
        {"",                                             kSaveFlagNoRobot},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Must be fresh for each case: an entry that already has hits is not classified.
        CWebBaseStatData entry;
        m_recognizer.mfn_v_ClassifyAgent(entry, c.agent);
        EXPECT_EQ(entry.saveFlag, c.flags) << c.agent;
    }
    // Seen before in the bucket: left alone.
    CWebBaseStatData counted;
    // One hit is what marks the entry as seen. "earlybot/2" would set kSaveFlagRobot on a fresh
    // entry, so the flag staying 0 shows that it was skipped.
    counted.counters[SORTFIELD_HITS] = 1;
    m_recognizer.mfn_v_ClassifyAgent(counted, "earlybot/2");
    EXPECT_EQ(counted.saveFlag, 0u);
}

TEST_F(SearchPhraseTest, ProcessAgentClassifiesOnceAndCounts) {
    char agent[] = "earlybot/2";
    CKField record;
    record.mfn_v_SetText(emLFFTUserAgent, agent);
    record.mfn_v_SetInt(emLFFTBytes, 1200);
    CWebBaseStatData entry;
    // The entry has no hits yet, so it is classified before this hit is added; counting first
    // would make it look already seen and leave it without flags.
    m_recognizer.mfn_v_ProcessAgent(entry, record, 1);
    EXPECT_EQ(entry.saveFlag, kSaveFlagRobot);
    // Clearing the flag makes a second classification visible: it would set kSaveFlagRobot again.
    entry.saveFlag = 0;  // counted before: not classified again
    m_recognizer.mfn_v_ProcessAgent(entry, record, 0);
    EXPECT_EQ(entry.saveFlag, 0u);
    // Both calls count in full whether they classify or not: two hits and 2 x 1200 = 2400 bytes.
    // Page views add up the last argument, 1 + 0 = 1.
    EXPECT_EQ(entry.counters[SORTFIELD_HITS], 2);
    EXPECT_EQ(entry.counters[SORTFIELD_BANDWIDTH], 2400);
    EXPECT_EQ(entry.counters[SORTFIELD_PAGEVIEWS], 1);
}

}  // namespace
