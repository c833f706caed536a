// Copyright (c) Kurmo Rivex developers.
#include "statdb/URLSplitter.h"

#include <cstddef>

namespace {

constexpr std::string_view kRootDirectory = "/";
constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kWWW = "www.";

// ASCII only, like the C-locale compare the rule was defined with.
char fn_c_LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool fn_b_EqualNoCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (fn_c_LowerAscii(left[i]) != fn_c_LowerAscii(right[i])) return false;
    return true;
}

bool fn_b_IsWebScheme(std::string_view scheme) {
    return fn_b_EqualNoCase(scheme, "http") || fn_b_EqualNoCase(scheme, "https");
}

// A site as the comparison sees it: its scheme (when it has one) and its
// host without a leading "www." and without what follows the host.
struct SSiteParts {
    bool hasScheme = false;
    std::string_view scheme;
    std::string_view host;
};

SSiteParts fn_x_SplitSite(std::string_view text) {
    SSiteParts parts;
    if (const size_t sep = text.find(kSchemeSeparator); sep != std::string_view::npos) {
        parts.hasScheme = true;
        parts.scheme = text.substr(0, sep);
        text.remove_prefix(sep + kSchemeSeparator.size());
    }
    text = text.substr(0, text.find('/'));
    if (fn_b_EqualNoCase(text.substr(0, kWWW.size()), kWWW)) text.remove_prefix(kWWW.size());
    parts.host = text;
    return parts;
}

}  // namespace

bool fn_b_ParseRefererURL(std::string_view url, CRefererItemData& item) {
    item.site = url;
    item.path = {};
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '/') continue;
        if (i > 0 && url[i - 1] == ':' && i + 1 < url.size() && url[i + 1] == '/') {
            ++i;  // the scheme separator: skip both slashes
            continue;
        }
        item.site = url.substr(0, i);
        item.path = url.substr(i + 1);
        break;
    }
    return true;
}

int32_t fn_i_CheckIsInternalSite(std::string_view siteURL, std::string_view refSite) {
    const SSiteParts site = fn_x_SplitSite(siteURL);
    const SSiteParts ref = fn_x_SplitSite(refSite);
    if (!ref.hasScheme || !fn_b_EqualNoCase(site.host, ref.host)) return kSiteTypeOtherSite;
    // A site typed without a scheme, or with http or https, is one site in
    // both: today's sites answer on either.
    const bool sameScheme = site.hasScheme && !fn_b_IsWebScheme(site.scheme) ? fn_b_EqualNoCase(site.scheme, ref.scheme)
                                                                              : fn_b_IsWebScheme(ref.scheme);
    return sameScheme ? kSiteTypeOwnSite : kSiteTypeOtherSite;
}

bool CFileItemData::mfn_b_ParseFileURL(std::string_view url) {
    const size_t slash = url.rfind('/');
    if (slash == std::string_view::npos) {
        directory = kRootDirectory;
        fileName = url;
        return true;
    }
    directory = slash == 0 ? kRootDirectory : url.substr(0, slash);
    fileName = url.substr(slash + 1);
    return true;
}
