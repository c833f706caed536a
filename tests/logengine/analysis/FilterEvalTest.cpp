// Copyright (c) Kurmo Rivex developers.
#include "analysis/FilterData.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "analysis/SearchPhrase.h"
#include "config/FilterNode.h"
#include "config/IPInfo.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/WebLogOption.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"
#include "statdb/KField.h"
#include "statdb/WebVisitPathItem.h"

namespace {

// The country numbers double as positions in a prepared country item's m_viLookupNumber, which has
// 243 flags, so any number added here must stay below 243.
constexpr int32_t kCountryUS = 225, kCountryCA = 38, kCountryDE = 81;
// The ids differ from the positions 0, 1 and 2 of the types in m_vFileType. Items name a type by
// id, while the visit statistics store its position: fileType 2 answers to kDownloadID.
constexpr int32_t kPageID = 101, kImageID = 102, kDownloadID = 103;

constexpr uint32_t fn_dw_IP(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// A record whose texts live as long as the builder.
class CRecord {
public:
    // The field receives a pointer into the stored string, not into the argument, so a temporary
    // may be passed. Returning the builder lets several fields be chained. A field type without a
    // Text call stays absent, which the filters can treat differently from a text that is present.
    CRecord& Text(ELogFileFieldType type, const std::string& text) {
        m_texts.push_back(text);
        field.mfn_v_SetText(type, m_texts.back().data());
        return *this;
    }
    CRecord& Time(int64_t time) {
        field.mfn_v_SetTime(emLFFTCLFTime, time);
        return *this;
    }

    CKField field;

private:
    // A deque keeps its elements in place when it grows at the end. In a vector, a later Text call
    // could move the strings and leave the field with dangling pointers to the earlier ones.
    std::deque<std::string> m_texts;
};

// The bucket of one record over real statistics maps; the referrer's site
// gets siteType when first classified.
class CFakeBucket : public CHitFilterBucket {
public:
    // The record is held by reference and read again on each lookup, so it must outlive the
    // bucket.
    explicit CFakeBucket(const CKField& record) : m_rRecord(record) {}

    // Indexing creates the entry on first use and returns the same one afterwards, so what the
    // evaluator stores in it can be found again, by a later item or by a test. An absent field
    // leads to the entry with the empty key.
    CClientHostStatData* mfn_p_GetClientHostEntry() override { return &m_clients[mfn_s_Key(emLFFTRemoteHost)]; }
    CWebBaseStatData* mfn_p_GetUserAgentEntry() override { return &m_agents[mfn_s_Key(emLFFTUserAgent)]; }
    CWebFileStatData* mfn_p_GetURLEntry() override { return &m_urls[mfn_s_Key(emLFFTFileName)]; }
    // The map key is the whole referrer text. The type is filled in while the entry is still
    // unclassified, so a change of m_iSiteType after the first lookup does not reach an entry that
    // is already classified.
    const CReferrerSiteStatData* mfn_p_GetReferrerSite() override {
        CReferrerSiteStatData& site = m_sites[mfn_s_Key(emLFFTReferrer)];
        if (site.siteType == kSiteTypeUnclassified) site.siteType = m_iSiteType;
        return &site;
    }

    // A test that needs another site type has to set this before the first evaluation with the
    // bucket.
    int32_t m_iSiteType = kSiteTypeOtherSite;
    // The maps are public so that a test can read back what the evaluator cached, such as
    // rangeData or saveFlag.
    CClientHostStatMap m_clients;
    CWebBaseStatMap m_agents;
    CWebFileStatMap m_urls;
    CReferrerSiteStatMap m_sites;

private:
    // A string_view may not be built from a null pointer, so an absent field becomes an empty
    // view. The view points into the record's text and owns nothing.
    std::string_view mfn_s_Key(ELogFileFieldType type) const {
        const char* text = m_rRecord.mfn_psz_GetText(type);
        return text ? std::string_view(text) : std::string_view();
    }
    const CKField& m_rRecord;
};

// The result has no lookup data yet and must go through preparation before it is evaluated. What
// flags means depends on the type: a bit mask for days and hours, a comparison for the visit
// depth, and "any spider" for a spider item.
CFilterItem fn_x_Item(int32_t type, kvector<std::string> strings, kvector<int32_t> numbers = {}, int32_t flags = 0) {
    CFilterItem item;
    item.m_iType = type;
    item.m_vsStrArray = std::move(strings);
    item.m_viDWArray = std::move(numbers);
    item.m_iFlags = flags;
    return item;
}

// The negate argument overwrites the not flag of the copied item. Since the copy carries no lookup
// data, preparation has to follow once the tree is complete.
std::unique_ptr<CFilterNode> fn_p_Node(const CFilterItem& item, bool negate = false) {
    auto node = std::make_unique<CFilterNode>();
    node->m_xItem = item;
    node->m_xItem.m_bNot = negate;
    return node;
}

CAgentSpecialData fn_x_Agent(const char* name, kvector<std::string> patterns) {
    CAgentSpecialData entry;
    entry.m_sName = name;
    entry.m_vsIDString = std::move(patterns);
    return entry;
}

class FilterEvalTest : public ::testing::Test {
protected:
    // The steps build on one another: the option's lists are filled first, then the tables derived
    // from them, and the evaluator comes last because it is given the finished option and
    // recogniser.
    FilterEvalTest() : m_agents(m_table) {
        m_option.m_vFileType = {CFileType("Page Files", {"htm", "html"}), CFileType("Images", {"gif", "jpg"}),
                                CFileType("Downloads", {"zip"})};
        // The ids are set before the file type map is refreshed, so that the map is built from the
        // final list.
        m_option.m_vFileType[0].m_iID = kPageID;
        m_option.m_vFileType[1].m_iID = kImageID;
        m_option.m_vFileType[2].m_iID = kDownloadID;
        m_option.mfn_v_RefreshFileTypeMap();
        // Clearing the lists leaves just the three kinds of entry below. Names without an entry,
        // such as "Internet Explorer 6.x", or the robot "Other Crawler 2.0", must then come from
        // the recogniser's own rules.
        for (CAgentList& list : m_option.m_vAgentList) list.clear();
        m_option.m_vAgentList[AGENT_OS] = {fn_x_Agent("Windows XP", {"Windows NT 5.1"}),
                                           fn_x_Agent("Linux", {"X11*Linux"})};
        m_option.m_vAgentList[AGENT_BROWSER] = {fn_x_Agent("Firefox", {"Firefox"})};
        m_option.m_vAgentList[AGENT_SPIDER] = {fn_x_Agent("Examplebot", {"examplebot"})};
        // The search tree is built from the agent lists, so an entry added to m_option after this
        // point would need another build.
        m_table.mfn_v_BuildAgentSearchTree(m_option);
        m_agents.mfn_v_InitSpiderTmpData(m_option);
        // The position in this list is the advert number that mfn_b_Hit takes: 0 is "Banner A", 1
        // is "Banner B".
        m_project.m_vAdvertising.resize(2);
        m_project.m_vAdvertising[0].m_sName = "Banner A";
        m_project.m_vAdvertising[1].m_sName = "Banner B";
        m_pEvaluator = std::make_unique<CFilterEvaluator>(m_option, m_ipInfo, m_agents);
    }

    // Ranges from 1.0.0.0 United States (domain "example.net"), 2.0.0.0
    // Canada, 3.0.0.0 Germany.
    void mfn_v_LoadIPTable() {
        // The third value of a range is its position in the locations list, and the last is its
        // position in the domain list, with -1 for no domain. The ranges are in ascending order
        // and do not overlap.
        const kvector<CIPRangeData> ranges = {{fn_dw_IP(1, 0, 0, 0), fn_dw_IP(1, 255, 255, 255), 0, -1, 0},
                                              {fn_dw_IP(2, 0, 0, 0), fn_dw_IP(2, 255, 255, 255), 1, -1, -1},
                                              {fn_dw_IP(3, 0, 0, 0), fn_dw_IP(3, 255, 255, 255), 2, -1, -1}};
        const kvector<CIPLocationData> locations = {{kCountryUS, -1, -1}, {kCountryCA, -1, -1}, {kCountryDE, -1, -1}};
        const std::string path = m_dir.file("rvxman.dll");
        // A failed ASSERT_TRUE returns from this helper but not from the test that called it, and
        // it requires the helper to return void.
        ASSERT_TRUE(fn_b_WriteIPInfoFile(path, ranges, locations, {"example.net"}));
        CSilentProgressCallbackData progress;
        ASSERT_TRUE(m_ipInfo.mfn_b_Load(path.c_str(), progress));
    }

    // In place: a copy of an item leaves its lookup data behind.
    CFilterItem& mfn_x_Prepared(CFilterItem& item) {
        // The reference that comes back is the argument itself, so the call can be placed directly
        // in an evaluation. It takes an lvalue, which is why items prepared directly by a test are
        // not const.
        fn_v_InitFilterItemTempData(item, m_project, m_option);
        return item;
    }

    // The item is taken by value and prepared here, so one const item can serve many records. The
    // new bucket for each call keeps cached results from one check out of the next. An advert of
    // -1 means the hit belongs to no advertisement.
    bool mfn_b_Hit(CFilterItem item, const CKField& record, int32_t advert = -1) {
        CFakeBucket bucket(record);
        return m_pEvaluator->mfn_b_IsAccordHitFilter(mfn_x_Prepared(item), record, advert, bucket);
    }

    // The tree is prepared in place, again on each call. Tests evaluate one tree many times, so
    // repeated preparation must not pile up lookup data.
    bool mfn_b_HitTree(CFilterNode& root, const CKField& record) {
        fn_v_InitFilterTreeTempData(&root, m_project, m_option);
        CFakeBucket bucket(record);
        return m_pEvaluator->mfn_b_IsAccordHitFilterNode(&root, record, -1, bucket);
    }

    CTempDir m_dir;
    // Members are constructed in this order and destroyed in reverse: m_table has to exist before
    // m_agents is constructed from it, and the evaluator goes before the option, IP table and
    // recogniser it was given.
    CWebLogOption m_option;
    CKeywordSearchTable m_table;
    CAgentRecognizer m_agents;
    CIPInfo m_ipInfo;
    CProjectData m_project;
    std::unique_ptr<CFilterEvaluator> m_pEvaluator;
};

// The cases pin down how strictly each type compares. Requested file, return code and user name
// must match as a whole, whereas URL parameter, referrer, agent and cookie accept a part in either
// case. The virtual domain accepts a part but respects case.
TEST_F(FilterEvalTest, PatternItemsMatchTheirField) {
    struct Case {
        int32_t type;
        const char* pattern;
        ELogFileFieldType field;
        const char* value;  // NULL: the field is absent
        bool expected;
    };
    const char* xp = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    // clang-format off
    const Case cases[] = {
        {FILTER_REQUESTEDFILE, "/a/*.html",  emLFFTFileName,       "/a/b.html",                 true},
        {FILTER_REQUESTEDFILE, "/a/*.html",  emLFFTFileName,       "/A/b.html",                 false},  // case
        {FILTER_REQUESTEDFILE, "/a/*.html",  emLFFTFileName,       "/x/a/b.html",               false},  // whole
        {FILTER_RETURNCODE,    "4*",         emLFFTHTTPStatus,     "404",                       true},
        {FILTER_RETURNCODE,    "40",         emLFFTHTTPStatus,     "404",                       false},
        {FILTER_URLPARAMETER,  "id=5",       emLFFTQueryString,    "x=1&ID=5&y=2",              true},   // part, no case
        {FILTER_REFERRER,      "EXAMPLE.org",emLFFTReferrer,       "http://www.example.org/x",  true},
        {FILTER_REFERRER,      "example",    emLFFTReferrer,       nullptr,                     false},
        {FILTER_REFERRER,      "*",          emLFFTReferrer,       nullptr,                     true},   // absent = ""
        {FILTER_HTTPMETHOD,    "GET",        emLFFTMethod,         "get",                       false},
        {FILTER_AUTHUSER,      "bob",        emLFFTRemoteUserName, "bob",                       true},
        {FILTER_AUTHUSER,      "bob",        emLFFTRemoteUserName, "bobby",                     false},
        {FILTER_VIRTUALDOMAIN, "example",    emLFFTCSHostName,     "www.example.com",           true},   // part
        {FILTER_VIRTUALDOMAIN, "EXAMPLE",    emLFFTCSHostName,     "www.example.com",           false},  // case
        {FILTER_AGENT,         "firefox",    emLFFTUserAgent,      "Mozilla/5.0 Firefox/3.0",   true},
        {FILTER_COOKIE,        "session=*",  emLFFTCookie,         "a=1; SESSION=2",            true},
        {FILTER_OS,            "Windows XP", emLFFTUserAgent,      xp,                          true},
        {FILTER_OS,            "Linux",      emLFFTUserAgent,      "Mozilla/5.0 (X11; U; Linux i686)", true},
        {FILTER_OS,            "Linux",      emLFFTUserAgent,      xp,                          false},
        {FILTER_OS,            "Windows XP", emLFFTUserAgent,      nullptr,                     false},
    };
    // clang-format on
    for (const Case& c : cases) {
        CRecord record;
        if (c.value) record.Text(c.field, c.value);
        // An operating system item is not compared by its name. Preparation replaces "Linux" with
        // the agent pattern "X11*Linux", which then matches "X11; U; Linux" inside the user agent.
        EXPECT_EQ(mfn_b_Hit(fn_x_Item(c.type, {c.pattern}), record.field), c.expected)
            << "type " << c.type << " " << c.pattern << " on " << (c.value ? c.value : "(absent)");
    }
    // No patterns: no match.
    CRecord record;
    // The field is present here, so the refusal comes from the empty pattern list. A client domain
    // item behaves the other way round and accepts everything without patterns.
    record.Text(emLFFTFileName, "/a.html");
    EXPECT_FALSE(mfn_b_Hit(fn_x_Item(FILTER_REQUESTEDFILE, {}), record.field));
}

TEST_F(FilterEvalTest, DayOfWeekTimeAndAdvertising) {
    CRecord sunday;  // Sunday 2012-01-15 13:30
    // Bit 0 of the day mask is Sunday, so 1 matches, 2 does not, and 0x7F covers all seven days.
    // The time mask has one bit per hour: 13:30 falls in bit 13, and the minutes do not count.
    // Setting bits 12 and 14 leaves that hour out.
    sunday.Time(CKTime(2012, 1, 15, 13, 30, 0).GetTime());
    EXPECT_TRUE(mfn_b_Hit(fn_x_Item(FILTER_DAYOFWEEK, {}, {}, 1), sunday.field));
    EXPECT_FALSE(mfn_b_Hit(fn_x_Item(FILTER_DAYOFWEEK, {}, {}, 2), sunday.field));
    EXPECT_TRUE(mfn_b_Hit(fn_x_Item(FILTER_DAYOFWEEK, {}, {}, 0x7F), sunday.field));
    EXPECT_TRUE(mfn_b_Hit(fn_x_Item(FILTER_TIME, {}, {}, 1 << 13), sunday.field));
    EXPECT_FALSE(mfn_b_Hit(fn_x_Item(FILTER_TIME, {}, {}, 1 << 12 | 1 << 14), sunday.field));

    // Names are resolved to positions during preparation. "Gone" has no advertisement and is
    // dropped, while "Banner B" becomes 1, so hits with advert 0 or -1 are refused.
    const CFilterItem banner = fn_x_Item(FILTER_ADVERTISING, {"Gone", "Banner B"});
    EXPECT_TRUE(mfn_b_Hit(banner, sunday.field, 1));
    EXPECT_FALSE(mfn_b_Hit(banner, sunday.field, 0));
    EXPECT_FALSE(mfn_b_Hit(banner, sunday.field, -1));
    // With its one name unresolved the item has nothing left to match, and it must not fall back
    // to position 0.
    EXPECT_FALSE(mfn_b_Hit(fn_x_Item(FILTER_ADVERTISING, {"Gone"}), sunday.field, 0));
}

TEST_F(FilterEvalTest, ClientAddressRanges) {
    CFilterItem v4 = fn_x_Item(FILTER_CLIENTIP, {});
    ASSERT_TRUE(fn_b_Ascii2Addr("10.0.0.0", v4.m_xIPRange.m_xStart));
    ASSERT_TRUE(fn_b_Ascii2Addr("10.0.0.255", v4.m_xIPRange.m_xEnd));
    CFilterItem v6 = fn_x_Item(FILTER_CLIENTIP, {});
    ASSERT_TRUE(fn_b_Ascii2Addr("2001:db8::", v6.m_xIPRange.m_xStart));
    ASSERT_TRUE(fn_b_Ascii2Addr("2001:db8::ffff", v6.m_xIPRange.m_xEnd));
    struct Case {
        const char* host;
        bool inV4, inV6;
    };
    // clang-format off
    const Case cases[] = {
        {"10.0.0.0",          true,  false},
        {"10.0.0.255",        true,  false},
        {"10.0.1.0",          false, false},
        {"9.255.255.255",     false, false},
        {"2001:db8::5",       false, true},
        {"2001:db9::5",       false, false},
        {"host.example.com",  false, false},
        {nullptr,             false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        CRecord record;
        if (c.host) record.Text(emLFFTRemoteHost, c.host);
        EXPECT_EQ(mfn_b_Hit(v4, record.field), c.inV4) << (c.host ? c.host : "(absent)");
        EXPECT_EQ(mfn_b_Hit(v6, record.field), c.inV6) << (c.host ? c.host : "(absent)");
    }
}

TEST_F(FilterEvalTest, CountryAndDomainWithTheIPTable) {
    // The evaluator was created before this load, so the test also relies on it seeing the table
    // through m_ipInfo as it is at evaluation time.
    mfn_v_LoadIPTable();
    // The number 1001 stands for a group that preparation expands to the United States and Canada.
    // The number 0 selects hosts for which no country is found.
    const CFilterItem northAmerica = fn_x_Item(FILTER_COUNTRY, {}, {1001});
    CFilterItem germany = fn_x_Item(FILTER_COUNTRY, {}, {kCountryDE});
    const CFilterItem unknown = fn_x_Item(FILTER_COUNTRY, {}, {0});
    const CFilterItem domain = fn_x_Item(FILTER_CLIENTDOMAIN, {"EXAMPLE.net", "*.example.org"});
    struct Case {
        const char* host;
        bool northAmerica, germany, unknown, domain;
    };
    // clang-format off
    const Case cases[] = {
        {"1.0.0.5",          true,  false, false, true},   // range domain "example.net"
        {"2.0.0.5",          true,  false, false, false},
        {"3.0.0.5",          false, true,  false, false},
        {"192.168.0.1",      false, false, true,  false},  // private: no country
        {"host.example.org", false, false, true,  true},   // no domain: the host itself
    };
    // clang-format on
    for (const Case& c : cases) {
        CRecord record;
        record.Text(emLFFTRemoteHost, c.host);
        EXPECT_EQ(mfn_b_Hit(northAmerica, record.field), c.northAmerica) << c.host;
        EXPECT_EQ(mfn_b_Hit(germany, record.field), c.germany) << c.host;
        EXPECT_EQ(mfn_b_Hit(unknown, record.field), c.unknown) << c.host;
        EXPECT_EQ(mfn_b_Hit(domain, record.field), c.domain) << c.host;
    }
    // The range is cached in the bucket's client-host entry.
    CRecord record;
    record.Text(emLFFTRemoteHost, "3.0.0.5");
    // The test holds its own bucket because the one inside mfn_b_Hit is gone when that call
    // returns.
    CFakeBucket bucket(record.field);
    EXPECT_TRUE(m_pEvaluator->mfn_b_IsAccordHitFilter(mfn_x_Prepared(germany), record.field, -1, bucket));
    // The key must be the exact host text of the record. Any other text would create a new entry
    // here instead of finding the one the evaluator filled.
    const CIPRangeData* cached = bucket.m_clients["3.0.0.5"].rangeData;
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(m_ipInfo.mfn_i_GetCountry(cached), kCountryDE);
    // A domain item without patterns matches everything.
    EXPECT_TRUE(mfn_b_Hit(fn_x_Item(FILTER_CLIENTDOMAIN, {}), record.field));
}

TEST_F(FilterEvalTest, CountryWithoutTheIPTableIsCountryZero) {
    CRecord record;
    record.Text(emLFFTRemoteHost, "2.0.0.5");
    EXPECT_TRUE(mfn_b_Hit(fn_x_Item(FILTER_COUNTRY, {}, {0, 1001}), record.field));
    EXPECT_FALSE(mfn_b_Hit(fn_x_Item(FILTER_COUNTRY, {}, {1001}), record.field));
}

TEST_F(FilterEvalTest, BrowserAndSpiderItems) {
    // "Firefox" is found through its agent pattern. "Internet Explorer 6.x" has no entry and is
    // compared with a name derived from the agent: MSIE 6.0 gives 6.x and matches, MSIE 7.0 does
    // not.
    const CFilterItem browsers = fn_x_Item(FILTER_BROWSER, {"Firefox", "Internet Explorer 6.x"});
    // Flag 1 accepts any robot without naming one, including agents that no spider entry covers.
    const CFilterItem allSpiders = fn_x_Item(FILTER_SPIDER, {}, {}, 1);
    CFilterItem examplebot = fn_x_Item(FILTER_SPIDER, {"Examplebot"});
    struct Case {
        const char* agent;
        bool browser, allSpiders, examplebot;
    };
    // clang-format off
    const Case cases[] = {
        {"Mozilla/5.0 (X11) Gecko Firefox/3.0",              true,  false, false},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", true,  false, false},  // derived name
        {"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)", false, false, false},
        {"Mozilla/5.0 (compatible; examplebot/1.0)",          false, true,  true},
        {"Other Crawler 2.0",                                 false, true,  false},  // a robot, not the listed one
        {nullptr,                                             false, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        CRecord record;
        if (c.agent) record.Text(emLFFTUserAgent, c.agent);
        const char* label = c.agent ? c.agent : "(absent)";
        EXPECT_EQ(mfn_b_Hit(browsers, record.field), c.browser) << label;
        EXPECT_EQ(mfn_b_Hit(allSpiders, record.field), c.allSpiders) << label;
        EXPECT_EQ(mfn_b_Hit(examplebot, record.field), c.examplebot) << label;
    }
    // The spider item classifies the bucket's agent entry once.
    CRecord record;
    record.Text(emLFFTUserAgent, "examplebot/1.0");
    CFakeBucket bucket(record.field);
    EXPECT_TRUE(m_pEvaluator->mfn_b_IsAccordHitFilter(mfn_x_Prepared(examplebot), record.field, -1, bucket));
    // The flag is stored under the full user agent text, so later items on the same bucket can use
    // the result.
    EXPECT_EQ(bucket.m_agents["examplebot/1.0"].saveFlag, kSaveFlagRobot);
}

TEST_F(FilterEvalTest, StolenObjectAndFileTypeItems) {
    // A stolen object needs three things at once: a listed file type, a referrer that is not
    // empty, and a referring site other than the own one. A type number of -1 stands for files
    // whose extension belongs to no configured type.
    const CFilterItem stolenImages = fn_x_Item(FILTER_STOLENOBJECT, {}, {kImageID});
    const CFilterItem stolenUnknown = fn_x_Item(FILTER_STOLENOBJECT, {}, {-1});
    const CFilterItem downloads = fn_x_Item(FILTER_FILETYPE, {}, {kDownloadID});
    const CFilterItem unknownType = fn_x_Item(FILTER_FILETYPE, {}, {-1});
    const CFilterItem pages = fn_x_Item(FILTER_FILETYPE, {}, {kPageID});
    struct Case {
        const char* url;
        const char* referrer;
        int32_t siteType;
        // The type comes from the extension of the last path segment, in lower case. Without one
        // the URL counts as a page, so "/d.x/file" is a page despite the dot in its directory. An
        // overlong extension makes the type unknown.
        bool stolenImages, stolenUnknown, downloads, unknownType, pages;
    };
    // clang-format off
    const Case cases[] = {
        {"/img/A.GIF",  "http://example.org/", kSiteTypeOtherSite, true,  false, false, false, false},  // lower-cased
        {"/img/a.gif",  "http://example.com/", kSiteTypeOwnSite,   false, false, false, false, false},
        {"/img/a.gif",  nullptr,               kSiteTypeOtherSite, false, false, false, false, false},
        {"/img/a.gif",  "",                    kSiteTypeOtherSite, false, false, false, false, false},
        {"/index.html", "http://example.org/", kSiteTypeOtherSite, false, false, false, false, true},   // a page
        {"/x.unknown",  "http://example.org/", 0,                  false, true,  false, true,  false},  // engine site
        {"/f/a.ZIP",    nullptr,               kSiteTypeOtherSite, false, false, true,  false, false},
        {"/dir/",       nullptr,               kSiteTypeOtherSite, false, false, false, false, true},   // no extension
        {"/d.x/file",   nullptr,               kSiteTypeOtherSite, false, false, false, false, true},
        {"/a.averyveryverylongextension", nullptr, kSiteTypeOtherSite, false, false, false, true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        CRecord record;
        record.Text(emLFFTFileName, c.url);
        if (c.referrer) record.Text(emLFFTReferrer, c.referrer);
        // This replaces mfn_b_Hit because the site type has to be set on the bucket before the
        // evaluation. Each call has a new bucket, so no classification carries over between items.
        auto judge = [&](CFilterItem item) {
            CFakeBucket bucket(record.field);
            bucket.m_iSiteType = c.siteType;
            return m_pEvaluator->mfn_b_IsAccordHitFilter(mfn_x_Prepared(item), record.field, -1, bucket);
        };
        EXPECT_EQ(judge(stolenImages), c.stolenImages) << c.url;
        EXPECT_EQ(judge(stolenUnknown), c.stolenUnknown) << c.url;
        EXPECT_EQ(judge(downloads), c.downloads) << c.url;
        EXPECT_EQ(judge(unknownType), c.unknownType) << c.url;
        EXPECT_EQ(judge(pages), c.pages) << c.url;
    }
    // No URL path: no match.
    CRecord empty;
    // A missing path is not the same as an unknown type: even the item that lists -1 refuses it.
    EXPECT_FALSE(mfn_b_Hit(pages, empty.field));
    EXPECT_FALSE(mfn_b_Hit(stolenUnknown, empty.field));
}

TEST_F(FilterEvalTest, TreesCombineAndChainsWithOrAlternatives) {
    const CFilterItem status200 = fn_x_Item(FILTER_RETURNCODE, {"200"});
    const CFilterItem methodGet = fn_x_Item(FILTER_HTTPMETHOD, {"GET"});
    const CFilterItem userAdmin = fn_x_Item(FILTER_AUTHUSER, {"admin"});
    const CFilterItem hostExample = fn_x_Item(FILTER_VIRTUALDOMAIN, {"example"});
    // A with AND-next B (whose OR-alternative is D) and OR-alternative C:
    // (a && (b || d)) || c.
    CFilterNode root;
    // The alternative of B hangs on B's own node, so it replaces B and not the whole chain. The
    // alternative on the root, in contrast, stands for the complete chain that starts there.
    root.m_xItem = status200;
    root.m_pAndNext = fn_p_Node(methodGet);
    root.m_pAndNext->m_pOrNext = fn_p_Node(hostExample);
    root.m_pOrNext = fn_p_Node(userAdmin);
    // Sixteen rounds cover all combinations of the four conditions. With bits 9, a and d hold, so
    // d stands in for b and the tree passes. With bits 2 only b holds and it fails, and with bits
    // 4 c alone is enough.
    for (int bits = 0; bits < 16; ++bits) {
        const bool a = bits & 1, b = bits & 2, c = bits & 4, d = bits & 8;
        CRecord record;
        record.Text(emLFFTHTTPStatus, a ? "200" : "500")
            .Text(emLFFTMethod, b ? "GET" : "POST")
            .Text(emLFFTRemoteUserName, c ? "admin" : "guest")
            .Text(emLFFTCSHostName, d ? "www.example.com" : "other");
        EXPECT_EQ(mfn_b_HitTree(root, record.field), (a && (b || d)) || c) << "bits " << bits;
    }

    // The not flag inverts a one-node tree.
    const std::unique_ptr<CFilterNode> notGet = fn_p_Node(methodGet, true);
    CRecord get, post;
    get.Text(emLFFTMethod, "GET");
    post.Text(emLFFTMethod, "POST");
    EXPECT_FALSE(mfn_b_HitTree(*notGet, get.field));
    EXPECT_TRUE(mfn_b_HitTree(*notGet, post.field));
}

TEST_F(FilterEvalTest, LongAndChainsAreWalkedWithoutRecursion) {
    // One nested call per node would need 200000 stack frames, so preparing, evaluating and
    // releasing the chain must all work in a loop.
    constexpr int kLength = 200000;
    std::unique_ptr<CFilterNode> chain;
    for (int i = 0; i < kLength; ++i) {
        std::unique_ptr<CFilterNode> node = fn_p_Node(fn_x_Item(FILTER_RETURNCODE, {i == 0 ? "2*" : "200"}));
        // Each new node takes over the chain built so far and becomes its head, so the node made
        // first ends up last.
        node->m_pAndNext = std::move(chain);
        chain = std::move(node);
    }
    CRecord ok, other;
    ok.Text(emLFFTHTTPStatus, "200");
    other.Text(emLFFTHTTPStatus, "201");
    EXPECT_TRUE(mfn_b_HitTree(*chain, ok.field));
    EXPECT_FALSE(mfn_b_HitTree(*chain, other.field));  // fails at the far end
}

TEST_F(FilterEvalTest, ItemsOfTheOtherFilterAlwaysMatch) {
    // Evaluated for real, these items would fail: no page is called "/nothing" and no visit is
    // deeper than 100 pages. The hit filter passes over visit items, and the visit filter passes
    // over hit items in the same way.
    std::unique_ptr<CFilterNode> visitorOnly = fn_p_Node(fn_x_Item(FILTER_VISITENTRYPAGE, {"/nothing"}));
    visitorOnly->m_pAndNext = fn_p_Node(fn_x_Item(FILTER_VISITDEPTH, {}, {100}, 1));
    std::unique_ptr<CFilterNode> hitOnly = fn_p_Node(fn_x_Item(FILTER_RETURNCODE, {"999"}));
    hitOnly->m_pAndNext = fn_p_Node(fn_x_Item(FILTER_CLIENTIP, {}));
    // Both trees are prepared here because the checks below call the evaluator directly instead of
    // using mfn_b_HitTree.
    fn_v_InitFilterTreeTempData(visitorOnly.get(), m_project, m_option);
    fn_v_InitFilterTreeTempData(hitOnly.get(), m_project, m_option);

    CRecord record;
    record.Text(emLFFTHTTPStatus, "200");
    CFakeBucket bucket(record.field);
    EXPECT_TRUE(m_pEvaluator->mfn_b_IsAccordHitFilterNode(visitorOnly.get(), record.field, -1, bucket));
    EXPECT_TRUE(m_pEvaluator->mfn_b_IsAccordVisitsFilterNode(hitOnly.get(), CVisitFilterData()));
    // No tree: passes.
    EXPECT_TRUE(m_pEvaluator->mfn_b_IsAccordHitFilterNode(nullptr, record.field, -1, bucket));
    EXPECT_TRUE(m_pEvaluator->mfn_b_IsAccordVisitsFilterNode(nullptr, CVisitFilterData()));
}

// One finished visit: /index.html then /b.html by one visitor, a default
// page with its directory alias, a search-engine referrer with a phrase.
class VisitFilterTest : public FilterEvalTest {
protected:
    VisitFilterTest() : m_engines(1) {
        // The child is created when it does not exist yet. A first-level child is an entry page,
        // and "/b.html" below it gives the visit its depth of two.
        CWebVisitPathItem* entry = m_path.mfn_p_GetChild("/index.html");
        m_pExit = entry->mfn_p_GetChild("/b.html");
        // The visitor's entry points at the last page reached, from which both the exit page and
        // the depth are taken.
        m_hosts["10.0.0.1"].pathNode = m_pExit;
        CWebFileStatData& home = m_urls["/a/index.html"];
        // The alias is kept in a map of its own, so "/a/" is not a key of m_urls and can be found
        // only through this pointer.
        home.aliasRecord = &m_aliases["/a/"];
        home.fileType = 0;
        m_urls["/c/index.html"].fileType = 0;
        // The stored number is a position in m_vFileType, here "Downloads", and not the id that an
        // item lists.
        m_urls["/f/a.zip"].fileType = 2;
        m_referrers["http://example.org/x"];
        // Phrase items compare with the key of this record, "cheap flights" with a space, and not
        // with the query in the URL. The pointer leads into m_engines, so that vector must not be
        // resized afterwards.
        m_referrers["http://search.example/?q=cheap+flights"].phraseRecord = &m_engines[0].phrases["cheap flights"];
        // The visit holds pointers to the fixture's members, so a test can change the maps later
        // and the next evaluation sees it.
        m_visit.m_pVisitPath = &m_path;
        m_visit.m_pClientHosts = &m_hosts;
        m_visit.m_pURLs = &m_urls;
        m_visit.m_pReferrerURLs = &m_referrers;
        m_visit.m_pSearchEngines = &m_engines;
    }

    bool mfn_b_Visit(CFilterItem item) {
        return m_pEvaluator->mfn_b_IsAccordVisitsFilter(mfn_x_Prepared(item), m_visit);
    }

    CWebVisitPathItem m_path;
    CWebVisitPathItem* m_pExit = nullptr;
    CClientHostStatMap m_hosts;
    CWebFileStatMap m_urls;
    CWebFileStatMap m_aliases;
    CReferrerURLStatMap m_referrers;
    kvector<CSearchEngineStatData> m_engines;
    CVisitFilterData m_visit;
};

TEST_F(VisitFilterTest, PageReferrerAndPhraseItems) {
    struct Case {
        int32_t type;
        const char* pattern;
        bool expected;
    };
    // clang-format off
    const Case cases[] = {
        {FILTER_VISITENTRYPAGE, "/index.html",            true},
        {FILTER_VISITENTRYPAGE, "/b.html",                false},
        {FILTER_VISITEXITPAGE,  "/b.html",                true},
        {FILTER_VISITEXITPAGE,  "/B.html",                false},  // case-sensitive
        {FILTER_VISITFILE,      "/a/index.html",          true},
        {FILTER_VISITFILE,      "/a/",                    true},   // through the alias
        {FILTER_VISITFILE,      "/c/",                    false},  // no alias
        {FILTER_VISITFILE,      "*.zip",                  true},
        {FILTER_VISITFILE,      "index.html",             false},  // whole
        {FILTER_VISITREFERRER,  "http://example.org/*",   true},
        {FILTER_VISITREFERRER,  "example.org",            false},
        {FILTER_VISITPHRASE,    "cheap*",                 true},
        {FILTER_VISITPHRASE,    "flights",                false},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(mfn_b_Visit(fn_x_Item(c.type, {c.pattern})), c.expected) << c.type << " " << c.pattern;
    EXPECT_FALSE(mfn_b_Visit(fn_x_Item(FILTER_VISITFILE, {})));  // no patterns

    // A second first-level page or a second visitor: no entry or exit page.
    m_path.mfn_p_GetChild("/other.html");
    // Indexing is enough to add the visitor. The entry page is defined by a single first-level
    // page and the exit page by a single visitor, so with two candidates neither item can match.
    m_hosts["10.0.0.2"];
    EXPECT_FALSE(mfn_b_Visit(fn_x_Item(FILTER_VISITENTRYPAGE, {"/index.html"})));
    EXPECT_FALSE(mfn_b_Visit(fn_x_Item(FILTER_VISITEXITPAGE, {"/b.html"})));
}

TEST_F(VisitFilterTest, FileTypeAndDepthItems) {
    EXPECT_TRUE(mfn_b_Visit(fn_x_Item(FILTER_VISITFILETYPE, {}, {kDownloadID})));
    EXPECT_TRUE(mfn_b_Visit(fn_x_Item(FILTER_VISITFILETYPE, {}, {kPageID})));
    // The three files have the positions 0 and 2, so neither images nor files of unknown type are
    // present. One matching file in the visit would be enough to pass.
    EXPECT_FALSE(mfn_b_Visit(fn_x_Item(FILTER_VISITFILETYPE, {}, {kImageID, -1})));
    // Position 99 lies beyond the three configured types and must be checked before it is used as
    // an index. The other files still have to be examined after it.
    m_urls["/bad"].fileType = 99;  // passed over
    EXPECT_TRUE(mfn_b_Visit(fn_x_Item(FILTER_VISITFILETYPE, {}, {kDownloadID})));
    EXPECT_FALSE(mfn_b_Visit(fn_x_Item(FILTER_VISITFILETYPE, {}, {kImageID})));

    // The visit's path is two pages deep.
    struct Case {
        int32_t flags, depth;
        bool expected;
    };
    // The flag selects the comparison of the visit's depth with the given one: -1 is less, 0
    // equal, 1 greater. For a depth of 2, {-1, 3} passes since 2 < 3, and {1, 2} fails since 2 > 2
    // is false.
    const Case cases[] = {{-1, 3, true}, {-1, 2, false}, {0, 2, true}, {0, 3, false}, {1, 1, true}, {1, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(mfn_b_Visit(fn_x_Item(FILTER_VISITDEPTH, {}, {c.depth}, c.flags)), c.expected)
            << c.flags << " " << c.depth;
    // An unknown comparison or no depth: no match.
    EXPECT_FALSE(mfn_b_Visit(fn_x_Item(FILTER_VISITDEPTH, {}, {2}, 7)));
    EXPECT_FALSE(mfn_b_Visit(fn_x_Item(FILTER_VISITDEPTH, {}, {}, 0)));
    // Without a path node the depth is not known, so even the comparison that matched before is
    // refused.
    m_hosts["10.0.0.1"].pathNode = nullptr;
    EXPECT_FALSE(mfn_b_Visit(fn_x_Item(FILTER_VISITDEPTH, {}, {2}, 0)));
}

TEST_F(FilterEvalTest, PreparationBuildsLookupData) {
    // Preparation turns the list into one flag per country number. Germany sets one and the group
    // 1001 sets two, while 500 and 1000 add none, which makes the sum 3.
    CFilterItem country = fn_x_Item(FILTER_COUNTRY, {}, {kCountryDE, 1001, 500, 1000});
    mfn_x_Prepared(country);
    // The size is asserted first because the checks below index up to 225.
    ASSERT_EQ(country.m_viLookupNumber.size(), 243u);
    int32_t set = 0;
    for (int32_t flag : country.m_viLookupNumber) set += flag;
    EXPECT_EQ(set, 3);
    EXPECT_EQ(country.m_viLookupNumber[kCountryDE], 1);
    EXPECT_EQ(country.m_viLookupNumber[kCountryUS], 1);
    EXPECT_EQ(country.m_viLookupNumber[kCountryCA], 1);

    // The positions keep the order of the item's names, not that of the project: "Banner B" gives
    // 1, "Gone" is left out, and "Banner A" gives 0.
    CFilterItem ads = fn_x_Item(FILTER_ADVERTISING, {"Banner B", "Gone", "Banner A"});
    mfn_x_Prepared(ads);
    EXPECT_EQ(ads.m_viLookupNumber, (kvector<int32_t>{1, 0}));

    // Each known name contributes its agent patterns in the order listed, so "X11*Linux" comes
    // first. "BeOS" has no entry and adds nothing.
    CFilterItem os = fn_x_Item(FILTER_OS, {"Linux", "Windows XP", "BeOS"});
    mfn_x_Prepared(os);
    ASSERT_EQ(os.m_vLookupPattern.size(), 2u);
    EXPECT_EQ(os.m_vLookupPattern[0].mfn_s_GetSearchText(), "X11*Linux");
    EXPECT_TRUE(os.m_vLookupPattern[0].mfn_b_HasWildcard());
    EXPECT_FALSE(os.m_vLookupPattern[1].mfn_b_HasWildcard());
    EXPECT_TRUE(os.m_setBrowserName.empty());

    // The configured "Firefox" yields a pattern. "Netscape 4.x" has no entry, so it is kept by
    // name for comparison with derived browser names.
    CFilterItem browser = fn_x_Item(FILTER_BROWSER, {"Firefox", "Netscape 4.x"});
    mfn_x_Prepared(browser);
    EXPECT_EQ(browser.m_vLookupPattern.size(), 1u);
    EXPECT_EQ(browser.m_setBrowserName.count("Netscape 4.x"), 1u);

    // A question mark counts as a wildcard just as an asterisk does.
    CFilterItem url = fn_x_Item(FILTER_REQUESTEDFILE, {"/a?", "/b"});
    mfn_x_Prepared(url);
    ASSERT_EQ(url.m_vLookupPattern.size(), 2u);
    EXPECT_TRUE(url.m_vLookupPattern[0].mfn_b_HasWildcard());
    EXPECT_FALSE(url.m_vLookupPattern[1].mfn_b_HasWildcard());

    CFilterItem day = fn_x_Item(FILTER_DAYOFWEEK, {"left over"});
    // Preparation must discard old patterns even for a type that uses none, and must not build new
    // ones from the leftover string.
    day.m_vLookupPattern.emplace_back("stale");
    EXPECT_TRUE(mfn_x_Prepared(day).m_vLookupPattern.empty());

    fn_v_InitFilterTempData(nullptr, &m_project, m_option);  // no profile: nothing to prepare
    CProfileData profile;
    profile.m_pHitsFilter = fn_p_Node(fn_x_Item(FILTER_RETURNCODE, {"404"}));
    profile.m_pVisitorFilter = fn_p_Node(fn_x_Item(FILTER_VISITFILE, {"/x"}));
    // One call prepares both trees of the profile, so hit and visitor filters are ready together.
    fn_v_InitFilterTempData(&profile, &m_project, m_option);
    EXPECT_EQ(profile.m_pHitsFilter->m_xItem.m_vLookupPattern.size(), 1u);
    EXPECT_EQ(profile.m_pVisitorFilter->m_xItem.m_vLookupPattern.size(), 1u);
}

}  // namespace
