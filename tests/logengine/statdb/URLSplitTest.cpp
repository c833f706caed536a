// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <string>

#include "statdb/URLSplitter.h"

namespace {

struct SRefererCase {
    const char* url;
    const char* site;
    const char* path;
};

// clang-format off
const SRefererCase kRefererCases[] = {
    {"http://example.com/dir/page.html?q=a", "http://example.com", "dir/page.html?q=a"},
    {"http://example.com/",                  "http://example.com", ""},
    {"http://example.com",                   "http://example.com", ""},
    {"example.com/x",                        "example.com",        "x"},
    {"/local",                               "",                   "local"},
    {"a://b//c",                             "a://b",              "/c"},
    {"http:///x",                            "http://",            "x"},
    {"",                                     "",                   ""},
    {"//x",                                  "",                   "/x"},     // no ':' before: not a scheme
    {"a:/b/c",                               "a:",                 "b/c"},    // one slash after ':'
    {"a://",                                 "a://",               ""},
    {"a://b://c/d",                          "a://b://c",          "d"},
};
// clang-format on

TEST(URLSplitTest, RefererSiteAndPath) {
    for (const SRefererCase& c : kRefererCases) {
        SCOPED_TRACE(c.url);
        // The item holds views, so the text needs an owner that lives as long as the item does;
        // both last for one round of the loop.
        const std::string text(c.url);
        CRefererItemData item;
        item.path = "stale";
        ASSERT_TRUE(fn_b_ParseRefererURL(text, item));
        EXPECT_EQ(item.site, c.site);
        EXPECT_EQ(item.path, c.path);
        EXPECT_EQ(text, c.url);  // the input is left as it was
        // Both parts are views into the input.
        EXPECT_EQ(item.site.data(), text.data());
        if (!item.path.empty()) {
            EXPECT_EQ(item.path.data() + item.path.size(), text.data() + text.size());
        }
    }
}

struct SInternalCase {
    const char* siteURL;
    const char* refSite;
    int32_t siteType;
};

// clang-format off
const SInternalCase kInternalCases[] = {
    {"www.example.com",         "http://www.example.com",      kSiteTypeOwnSite},
    {"www.example.com",         "http://example.com",          kSiteTypeOwnSite},
    {"example.com",             "http://www.example.com",      kSiteTypeOwnSite},
    {"example.com",             "http://example.com",          kSiteTypeOwnSite},
    {"EXAMPLE.COM",             "http://www.example.com",      kSiteTypeOwnSite},    // case ignored in the compare
    {"WWW.EXAMPLE.COM",         "http://www.example.com",      kSiteTypeOwnSite},
    {"WWW.EXAMPLE.COM",         "http://example.com",          kSiteTypeOwnSite},    // "www." in any case
    {"example.com",             "http://WWW.example.com",      kSiteTypeOwnSite},
    {"www.example.com",         "http://shop.example.com",     kSiteTypeOtherSite},
    {"example.com",             "http://shop.example.com",     kSiteTypeOtherSite},
    {"example.com",             "http://example.com:8080",     kSiteTypeOtherSite},
    {"example.com",             "http://example.org",          kSiteTypeOtherSite},
    {"https://example.com",     "https://example.com",         kSiteTypeOwnSite},
    {"https://example.com",     "https://www.example.com",     kSiteTypeOwnSite},
    {"https://example.com",     "http://example.com",          kSiteTypeOwnSite},    // http and https are one site
    {"ftp://example.com",       "ftp://example.com",           kSiteTypeOwnSite},
    {"ftp://example.com",       "http://example.com",          kSiteTypeOtherSite},
    {"example.com",             "https://example.com",         kSiteTypeOwnSite},
    {"www.example.com",         "https://example.com",         kSiteTypeOwnSite},
    {"http://www.example.com",  "https://www.example.com",     kSiteTypeOwnSite},
    {"www.example.com/",        "https://www.example.com",     kSiteTypeOwnSite},    // a trailing slash
    {"http://example.com/",     "http://www.example.com",      kSiteTypeOwnSite},
    {"HTTPS://Example.com/shop/", "https://example.com",       kSiteTypeOwnSite},    // a path is set aside
    {"ftp://example.com",       "https://example.com",         kSiteTypeOtherSite},
    {"ftp://example.com/",      "FTP://www.example.com",       kSiteTypeOwnSite},
    {"example.com",             "http://example.com.example.net", kSiteTypeOtherSite},
    {"example.com",             "android-app://example.com",   kSiteTypeOtherSite},
    {"http://www.example.com",  "http://example.com",          kSiteTypeOwnSite},
    {"example.com",             "example.com",                 kSiteTypeOtherSite},  // the scheme is part of the text
    {"www.example.com",         "http://www.www.example.com",  kSiteTypeOtherSite},  // only the first "www." goes
    {"example.com",             "http://www.www.example.com",  kSiteTypeOtherSite},
    {"www.example.com",         "",                            kSiteTypeOtherSite},
    {"",                        "http://",                     kSiteTypeOwnSite},
    {"",                        "http://www.",                 kSiteTypeOwnSite},
};
// clang-format on

TEST(URLSplitTest, InternalSite) {
    for (const SInternalCase& c : kInternalCases) {
        SCOPED_TRACE(std::string(c.siteURL) + " | " + c.refSite);
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each pair that fails,
        // named by the trace above.
        EXPECT_EQ(fn_i_CheckIsInternalSite(c.siteURL, c.refSite), c.siteType);
    }
}

// The expected cut at the last slash. The directory loses that slash unless nothing would be left:
// "/a/b/c.html" gives "/a/b", while "/c.html" and even "c.html" give "/".
struct SFileCase {
    const char* url;
    const char* directory;
    const char* fileName;
};

// clang-format off
const SFileCase kFileCases[] = {
    {"/a/b/c.html", "/a/b", "c.html"},
    {"/c.html",     "/",    "c.html"},
    {"/a/b/",       "/a/b", ""},
    {"c.html",      "/",    "c.html"},
    {"/",           "/",    ""},
    {"",            "/",    ""},
    {"a/b",         "a",    "b"},
    {"//x",         "/",    "x"},
};
// clang-format on

TEST(URLSplitTest, FileDirectoryAndName) {
    // One item serves all rows, so each parse has to overwrite both parts: "/a/b/" comes right
    // after "/c.html" and must turn the file name "c.html" into an empty one.
    CFileItemData item;
    for (const SFileCase& c : kFileCases) {
        SCOPED_TRACE(c.url);
        const std::string text(c.url);
        // ASSERT_TRUE ends the test at a refused URL, because the item could then still hold the
        // parts of the row before.
        ASSERT_TRUE(item.mfn_b_ParseFileURL(text));
        EXPECT_EQ(item.directory, c.directory);
        EXPECT_EQ(item.fileName, c.fileName);
        EXPECT_EQ(text, c.url);
    }
}

}  // namespace
