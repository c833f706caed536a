// Copyright (c) Kurmo Rivex developers.
//
// Referrers as a whole analysis counts them: the site's own address as a
// user types it. Each case analyses a small log and reads the stored day
// back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "analysis/LogFileAnalyzer.h"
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

}  // namespace
