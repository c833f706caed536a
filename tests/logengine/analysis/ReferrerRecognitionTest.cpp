// Copyright (c) Kurmo Rivex developers.
//
// Referrers as a whole analysis counts them: the site's own address as a
// user types it, search engines and their phrases with the built-in table,
// and the page-title addresses built from the site address. Each case
// analyses a small log and reads the stored day back.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "FakeTitlePicker.h"
#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "foundation/Progress.h"
#include "statdb/ExDayStatData.h"
#include "statdb/StatDataManager.h"

namespace {

std::string fn_s_Line(const char* time, const char* path, const std::string& referrer) {
    return "192.0.2.1 - - [14/Dec/2026:" + std::string(time) + " +0000] \"GET " + path + " HTTP/1.1\" 200 100 \"" +
           referrer + "\" \"Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0\"\n";
}

class ReferrerRecognitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pProject = fn_p_MakeDefaultProject("refs", m_dir.file("r.log"), m_dir.path() + "/");
        ASSERT_EQ(m_pProject->m_vpProfile.size(), 1u);
    }
    // Analyses log afresh and loads its day.
    void mfn_v_Analyse(const std::string& log, CExDayStatData& day) {
        fn_v_WriteWholeFile(m_dir.file("r.log"), log);
        CProfileData& profile = *m_pProject->m_vpProfile[0];
        fn_b_RemoveDir(profile.m_sDataFolder);
        CLogFileAnalyzer analyzer;
        CSilentProgressCallbackData progress;
        ASSERT_EQ(analyzer.mfn_i_Analyze(*m_pProject, profile, progress), 0);
        ASSERT_TRUE(analyzer.mfn_x_GetStatDataManager().mfn_b_LoadDayData(CKTime(2026, 12, 14, 0, 0, 0), day));
    }
    static const CReferrerSiteStatData* mfn_p_Site(CExDayStatData& day, const char* site) {
        uint32_t hash = 0;
        const auto* found = day.referringSites.GetAssocAt(site, hash);
        return found ? &found->value : nullptr;
    }
    static int32_t mfn_i_Engine(const char* name) {
        const CSearchEngineList& engines = fn_p_GetLogDataManager()->m_xOption.m_vSearchEngine;
        for (size_t i = 0; i < engines.size(); ++i)
            if (engines[i].m_sName == name) return static_cast<int32_t>(i);
        return -1;
    }

    CTempDir m_dir;
    std::unique_ptr<CProjectData> m_pProject;
};

// An https site's own pages are no stolen-object referrers, with the address
// typed any of the usual ways; an http site with a trailing slash too.
TEST_F(ReferrerRecognitionTest, SiteAddressAsAUserTypesIt) {
    struct SCase {
        const char* address;
        const char* scheme;  // of the logged referrers
    };
    // clang-format off
    const SCase cases[] = {
        {"www.example.com",          "https"},
        {"example.com",              "https"},
        {"http://www.example.com",   "https"},
        {"www.example.com/",         "https"},
        {"https://www.example.com",  "https"},
        {"http://www.example.com/",  "http"},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " with " + c.scheme + " referrers");
        m_pProject->m_xSiteInfo.m_vsURL = {c.address};
        const std::string scheme = c.scheme;
        CExDayStatData day;
        mfn_v_Analyse(fn_s_Line("10:00:00", "/index.html", "-") +
                          fn_s_Line("10:00:01", "/logo.png", scheme + "://www.example.com/index.html") +
                          fn_s_Line("10:00:02", "/shop.html", scheme + "://example.com/") +
                          fn_s_Line("10:00:03", "/logo.png", "https://elsewhere.example.net/page.html"),
                      day);
        uint32_t hash = 0;
        const auto* logo = day.fileReferrers.GetAssocAt("/logo.png", hash);
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->value.mfn_i64_Hits(), 1);  // the foreign page's only
        // The referring sites keep the foreign one only: internal referrers
        // are no referring sites.
        EXPECT_EQ(day.referringSites.GetCount(), 1u);
        const CReferrerSiteStatData* other = mfn_p_Site(day, "https://elsewhere.example.net");
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->siteType, kSiteTypeOtherSite);
        EXPECT_EQ(other->mfn_i64_Hits(), 1);
    }
}

// Search visits come from search hosts only; phrases in UTF-8 are read as
// such whatever the engine's code page; redirects to a result count for the
// engine without a phrase.
TEST_F(ReferrerRecognitionTest, EnginesAndTheirPhrases) {
    m_pProject->m_xSiteInfo.m_vsURL = {"www.example.com"};
    struct SCase {
        const char* referrer;
        const char* site;    // the referring site, for those that are no engine
        const char* engine;  // NULL: a referring site
        std::optional<std::string> phrase;
    };
    // clang-format off
    const SCase cases[] = {
        {"https://search.naver.com/search.naver?where=nexearch&query=%EB%A1%9C%EA%B7%B8+%EB%B6%84%EC%84%9D",
         "https://search.naver.com", "Naver", "\xEB\xA1\x9C\xEA\xB7\xB8 \xEB\xB6\x84\xEC\x84\x9D"},
        {"https://www.baidu.com/s?wd=%E6%97%A5%E5%BF%97%E5%88%86%E6%9E%90",
         "https://www.baidu.com", "BaiDu", "\xE6\x97\xA5\xE5\xBF\x97\xE5\x88\x86\xE6\x9E\x90"},
        {"https://www.google.com/url?q=https://www.example.com/shop.html&sa=D&source=hangouts",
         "https://www.google.com", "Google", std::nullopt},
        {"https://ya.ru/search/?text=web+logs", "https://ya.ru", "Yandex", "web logs"},
        {"https://duckduckgo.com/", "https://duckduckgo.com", "DuckDuckGo", std::nullopt},
        {"https://mail.google.com/", "https://mail.google.com", nullptr, std::nullopt},
        {"android-app://com.google.android.gm/", "android-app://com.google.android.gm", nullptr, std::nullopt},
        {"https://outlook.live.com/mail/0/", "https://outlook.live.com", nullptr, std::nullopt},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.referrer);
        CExDayStatData day;
        mfn_v_Analyse(fn_s_Line("10:00:00", "/index.html", c.referrer), day);
        int64_t engineHits = 0;
        for (const CSearchEngineStatData& engine : day.searchEngines) engineHits += engine.mfn_i64_Hits();
        if (!c.engine) {  // a referring site, no search
            const CReferrerSiteStatData* site = mfn_p_Site(day, c.site);
            ASSERT_NE(site, nullptr);
            EXPECT_EQ(site->siteType, kSiteTypeOtherSite);
            EXPECT_EQ(engineHits, 0);
            continue;
        }
        const int32_t engine = mfn_i_Engine(c.engine);
        ASSERT_GE(engine, 0);
        ASSERT_LT(static_cast<size_t>(engine), day.searchEngines.size());
        EXPECT_EQ(day.searchEngines[static_cast<size_t>(engine)].mfn_i64_Hits(), 1);
        EXPECT_EQ(engineHits, 1);
        auto& phrases = day.searchEngines[static_cast<size_t>(engine)].phrases;
        if (!c.phrase) {
            EXPECT_EQ(phrases.GetCount(), 0u);
            continue;
        }
        uint32_t hash = 0;
        const auto* phrase = phrases.GetAssocAt(*c.phrase, hash);
        ASSERT_NE(phrase, nullptr);
        EXPECT_EQ(phrase->value.mfn_i64_Hits(), 1);
    }
}

// Page addresses for titles join the site address and the path with one
// slash, whether the address ends in "/" or not.
TEST_F(ReferrerRecognitionTest, TitleAddressesHaveOneSlash) {
    m_pProject->m_vpProfile[0]->m_bGetPageTitle = true;
    for (const char* address : {"https://www.example.com/", "https://www.example.com"}) {
        SCOPED_TRACE(address);
        m_pProject->m_xSiteInfo.m_vsURL = {address};
        CFakeTitlePicker picker;
        CExDayStatData day;
        mfn_v_Analyse(fn_s_Line("10:00:00", "/docs/index.html", "-"), day);
        EXPECT_EQ(picker.m_setRequested, (std::set<std::string>{"https://www.example.com/docs/index.html"}));
    }
}

}  // namespace
