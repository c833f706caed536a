// Copyright (c) Kurmo Rivex developers.
#include "statdb/URLSplitter.h"

#include <cstddef>

namespace {

constexpr std::string_view kRootDirectory = "/";
constexpr std::string_view kDefaultScheme = "http://";
constexpr std::string_view kWWW = "www.";

// A text made of up to three pieces, so that "http://" + host, or a text
// with its "www." taken out, is compared without building a string.
class CTextPieces {
public:
    CTextPieces(std::string_view a, std::string_view b = {}, std::string_view c = {}) : m_piece{a, b, c} {}

    size_t mfn_i_Size() const { return m_piece[0].size() + m_piece[1].size() + m_piece[2].size(); }

    // REQUIRES: i < mfn_i_Size().
    char mfn_c_At(size_t i) const {
        for (std::string_view piece : m_piece) {
            if (i < piece.size()) return piece[i];
            i -= piece.size();
        }
        return '\0';
    }

private:
    std::string_view m_piece[3];
};

// ASCII only, like the C-locale compare the rule was defined with.
char fn_c_LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool fn_b_EqualNoCase(const CTextPieces& left, const CTextPieces& right) {
    const size_t size = left.mfn_i_Size();
    if (size != right.mfn_i_Size()) return false;
    for (size_t i = 0; i < size; ++i)
        if (fn_c_LowerAscii(left.mfn_c_At(i)) != fn_c_LowerAscii(right.mfn_c_At(i))) return false;
    return true;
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
    // "http://" + siteURL holds "www." exactly where siteURL does: the prefix
    // has none and ends in '/', so no match can straddle the two.
    const std::string_view scheme = siteURL.find("://") == std::string_view::npos ? kDefaultScheme : std::string_view();
    const CTextPieces site(scheme, siteURL);
    if (fn_b_EqualNoCase(site, CTextPieces(refSite))) return kSiteTypeOwnSite;

    if (const size_t www = siteURL.find(kWWW); www != std::string_view::npos) {
        const CTextPieces bare(scheme, siteURL.substr(0, www), siteURL.substr(www + kWWW.size()));
        return fn_b_EqualNoCase(bare, CTextPieces(refSite)) ? kSiteTypeOwnSite : kSiteTypeOtherSite;
    }
    const size_t www = refSite.find(kWWW);
    if (www == std::string_view::npos) return kSiteTypeOtherSite;
    const CTextPieces bareRef(refSite.substr(0, www), refSite.substr(www + kWWW.size()));
    return fn_b_EqualNoCase(site, bareRef) ? kSiteTypeOwnSite : kSiteTypeOtherSite;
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
