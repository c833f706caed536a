// Copyright (c) Kurmo Rivex developers.
//
// Cutting log-record texts into statistics keys: a referrer into its site
// and path, a requested URL path into its directory and file name, and the
// test whether a referring site is one of the profile's own hosts.
//
// Everything here runs once per log record: the results are views into the
// caller's text (or into static text), nothing is written into the input and
// nothing is allocated. A result stays valid while the text it was cut from
// lives unchanged. Pure functions over their arguments; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "statdb/ReferrerSiteStatData.h"

// The two parts of a referrer URL.
struct CRefererItemData {
    // The referrer up to (without) its first single '/'; the whole text when
    // there is none. Lower-casing it is the caller's business.
    std::string_view site;
    // What follows that '/'; empty when nothing follows it or the text holds
    // no single '/'. Never starts with the '/' that ended the site.
    std::string_view path;
};

// Splits url into site and path. A '/' that follows ':' and is followed by
// another '/' (a scheme separator such as "http://") is skipped with its
// partner and does not end the site; any other '/' does.
// Examples: "http://H/d/p?q" -> "http://H" + "d/p?q"; "http://H/" ->
// "http://H" + ""; "H/x" -> "H" + "x"; "/local" -> "" + "local";
// "a://b//c" -> "a://b" + "/c"; "http:///x" -> "http://" + "x".
// Always true.
bool fn_b_ParseRefererURL(std::string_view url, CRefererItemData& item);

// Classifies the referrer site refSite against one of the profile's host
// names as a user types it: kSiteTypeOwnSite (-2) when they name the same
// site, else kSiteTypeOtherSite (-1). Both are cut to their host: the
// scheme in front ("xyz://") and anything from the first '/' after it are
// set aside, and so is a leading "www." (any case). The hosts must be equal
// ignoring ASCII case. siteURL without a scheme, or with http or https,
// matches referrers in http and in https; another scheme (ftp://H) matches
// only that scheme. refSite must have a scheme. So "www.H", "H",
// "http://www.H/" and "https://H" all match "http://H", "https://www.H"
// and the like; a port or another subdomain makes the site foreign.
// This is the rule of CReferrerSiteStatData::mfn_v_CheckIsInternalSite,
// which stores the result in siteType.
int32_t fn_i_CheckIsInternalSite(std::string_view siteURL, std::string_view refSite);

// The two parts of a requested URL path.
class CFileItemData {
public:
    // Splits url at its last '/': directory := the text before it, or "/"
    // when that '/' is the first character or url holds no '/';
    // fileName := the text after it, or the whole url without '/'.
    // Examples: "/a/b/c.html" -> "/a/b" + "c.html"; "/c.html" -> "/" +
    // "c.html"; "/a/b/" -> "/a/b" + ""; "c.html" -> "/" + "c.html";
    // "/" -> "/" + "". Always true; url is not changed.
    bool mfn_b_ParseFileURL(std::string_view url);

    // Views into the url last parsed ("/" is a static text).
    std::string_view directory;
    std::string_view fileName;
};
