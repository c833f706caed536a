// Copyright (c) Kurmo Rivex developers.
//
// A small checker of written report pages for the report tests: elements
// nest and close, text carries no stray '<', and the src and href values
// of the page are collected.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace page_scan {

// Elements without an end tag.
inline const std::set<std::string> kVoidTags = {"area", "base", "br",   "col",  "embed", "frame",  "hr",
                                                "img",  "input", "link", "meta", "param", "source", "wbr"};

inline std::string fn_s_Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The end of the tag opened at html[pos] ('>' outside quotes), or npos.
inline size_t fn_i_TagEnd(const std::string& html, size_t pos) {
    char quote = 0;
    for (size_t i = pos + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

struct SPageScan {
    std::string m_sError;              // "" when every element is closed in order
    std::vector<std::string> m_vsRefs;  // src and href values, entities decoded
    std::map<std::string, std::pair<int, int>> m_mapImgSize;  // img src -> width, height (0 absent)
};

inline std::string fn_s_DecodeEntities(std::string text) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}}) {
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    }
    return text;
}

// Checks that the elements of html nest and close (only a paragraph may end
// with its parent; a '<' that starts no tag is an error too: text must come
// escaped) and collects the references.
inline SPageScan fn_x_ScanPage(const std::string& html) {
    static const std::regex attr(R"re(\b(src|href|width|height)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>"']+)))re",
                                 std::regex::icase);
    SPageScan scan;
    std::vector<std::string> open;
    size_t pos = 0;
    auto fail = [&](const std::string& what) {
        scan.m_sError = what + " at byte " + std::to_string(pos) + ": " + html.substr(pos, 80);
        return scan;
    };
    while ((pos = html.find('<', pos)) != std::string::npos) {
        if (html.compare(pos, 4, "<!--") == 0) {
            const size_t end = html.find("-->", pos);
            if (end == std::string::npos) return fail("unclosed comment");
            pos = end + 3;
            continue;
        }
        const size_t end = fn_i_TagEnd(html, pos);
        if (end == std::string::npos) return fail("unclosed tag");
        const std::string tag = html.substr(pos + 1, end - pos - 1);
        if (!tag.empty() && tag[0] == '!') {  // doctype
            pos = end + 1;
            continue;
        }
        const bool closing = !tag.empty() && tag[0] == '/';
        size_t nameEnd = closing ? 1 : 0;
        while (nameEnd < tag.size() && std::isalnum(static_cast<unsigned char>(tag[nameEnd]))) ++nameEnd;
        const std::string name = fn_s_Lower(tag.substr(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)));
        if (name.empty()) return fail("stray '<'");
        if (closing) {
            // A paragraph ends with the element around it (its end tag is optional).
            if (name != "p" && !open.empty() && open.back() == "p") open.pop_back();
            if (open.empty() || open.back() != name)
                return fail("</" + name + "> closes <" + (open.empty() ? std::string("nothing") : open.back()) + ">");
            open.pop_back();
            pos = end + 1;
            continue;
        }
        std::map<std::string, std::string> attrs;
        for (std::sregex_iterator it(tag.begin(), tag.end(), attr), last; it != last; ++it) {
            const std::smatch& m = *it;
            attrs[fn_s_Lower(m[1])] = fn_s_DecodeEntities(m[3].matched ? m[3] : m[4].matched ? m[4] : m[5]);
        }
        for (const char* key : {"src", "href"})
            if (attrs.count(key)) scan.m_vsRefs.push_back(attrs[key]);
        if (name == "img" && attrs.count("src"))
            scan.m_mapImgSize[attrs["src"]] = {std::atoi(attrs["width"].c_str()), std::atoi(attrs["height"].c_str())};
        pos = end + 1;
        if (name == "script" || name == "style") {
            const size_t close = fn_s_Lower(html).find("</" + name, pos);
            if (close == std::string::npos || (pos = html.find('>', close)) == std::string::npos)
                return fail("unclosed <" + name + ">");
            ++pos;
            continue;
        }
        if (!kVoidTags.count(name) && tag.back() != '/') open.push_back(name);
    }
    if (!open.empty()) {
        pos = html.size();
        return fail("unclosed <" + open.back() + ">");
    }
    return scan;
}

}  // namespace page_scan
