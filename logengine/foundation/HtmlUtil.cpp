// Copyright (c) Kurmo Rivex developers.
#include "foundation/HtmlUtil.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "foundation/ChildProcess.h"
#include "foundation/EventLog.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/MD5.h"
#include "foundation/StringUtil.h"

namespace {

constexpr size_t kCellTextLimit = 4096;

bool fn_b_IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first kCellTextLimit bytes, not ending inside a UTF-8 sequence.
std::string_view fn_sv_CellHead(const std::string& text) {
    if (text.size() <= kCellTextLimit) return text;
    size_t n = kCellTextLimit;
    for (int back = 0; back < 3 && n > 0 && fn_b_IsContinuation(text[n]); ++back) --n;
    return std::string_view(text.data(), n);
}

// Bytes of the character starting at i: a byte and its continuation bytes.
size_t fn_z_CharLength(std::string_view text, size_t i) {
    size_t n = 1;
    if (static_cast<unsigned char>(text[i]) >= 0xC0) {
        while (n < 4 && i + n < text.size() && fn_b_IsContinuation(text[i + n])) ++n;
    }
    return n;
}

void fn_v_AppendEscaped(std::string& out, char c) {
    switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
    }
}

bool fn_b_IsBreakChar(char c) {
    return c == '"' || c == '&' || c == '\'' || c == '/' || c == '=' || c == '?';
}

}  // namespace

std::string fn_s_ReplaceAngleBrackets(const std::string& text) {
    std::string out(fn_sv_CellHead(text));
    for (char& c : out) {
        if (c == '<' || c == '>') c = ' ';
    }
    return out;
}

std::string fn_s_EscapeHtml(const std::string& text) {
    const std::string_view head = fn_sv_CellHead(text);
    std::string out;
    out.reserve(head.size() + 16);
    for (char c : head) {
        if (static_cast<unsigned char>(c) < 32) continue;
        fn_v_AppendEscaped(out, c);
    }
    return out;
}

std::string fn_s_EscapeHtmlBreakable(const std::string& text) {
    constexpr size_t kPlainHead = 20;
    constexpr int kMaxRun = 40;
    const std::string_view head = fn_sv_CellHead(text);
    std::string out;
    out.reserve(head.size() + head.size() / 2 + 16);
    int counter = static_cast<int>(kPlainHead);
    size_t index = 0;
    for (size_t i = 0; i < head.size(); ++index) {
        const size_t length = fn_z_CharLength(head, i);
        const char c = head[i];
        if (length == 1) {
            fn_v_AppendEscaped(out, c);
        } else {
            out.append(head, i, length);
        }
        i += length;
        if (index < kPlainHead) continue;
        if (length == 1 && fn_b_IsBreakChar(c)) {
            out += "<wbr>";
            counter = 0;
        } else if (++counter > kMaxRun) {
            out += "<wbr>";
            counter = 0;
        }
    }
    return out;
}

std::string fn_s_HtmlEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\\': out += '/'; break;
            default: out += static_cast<unsigned char>(c) < 32 ? ' ' : c;
        }
    }
    return fn_s_Trim(out);
}

void fn_v_SplitString(const std::string& text, kvector<std::string>& parts) {
    parts.clear();
    size_t start = 0;
    size_t i = 0;
    auto appendPart = [&](size_t from, size_t to) {
        if (to > from) parts.emplace_back(text, from, to - from);
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == ',' || c == ';') {
            appendPart(start, i);
            ++i;
            while (i < text.size() && text[i] == c) ++i;
            start = i;
        } else if (c == '"') {
            appendPart(start, i);
            size_t close = text.find('"', i + 1);
            if (close == std::string::npos) close = text.size();
            appendPart(i + 1, close);
            i = close < text.size() ? close + 1 : close;
            start = i;
        } else {
            ++i;
        }
    }
    appendPart(start, text.size());
}

void fn_v_JoinStrList(const kvector<std::string>& list, std::string& out, bool quote) {
    out.clear();
    out.reserve(256);
    for (const std::string& item : list) {
        if (!out.empty()) out += ' ';
        if (quote) {
            out += '"';
            out += item;
            out += '"';
        } else {
            out += item;
        }
    }
}

std::string fn_s_GetMD5Str(const unsigned char* data, int32_t length) {
    MD5_CTX context;
    fn_v_MD5Init(context);
    if (length > 0) fn_v_MD5Update(context, data, static_cast<uint32_t>(length));
    unsigned char digest[16];
    fn_v_MD5Final(digest, context);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

std::string fn_s_SubStr(const CFixedStrMapKeyString& key, size_t pos, size_t count) {
    if (key.length == 0 || key.data == nullptr) return std::string();
    const std::string_view text(key.data, std::strlen(key.data));
    if (pos >= text.size()) return std::string();
    return std::string(text.substr(pos, count));
}

bool fn_b_IsNotEmptyStr(const CFixedStrMapKeyString& key) { return !(key.data != nullptr && key.data[0] == '\0'); }

bool fn_v_ShellOpen(const std::string& target) {
    try {
        CChildOptions options;
        options.m_bSearchPath = true;
        auto child = std::make_unique<CChildProcess>();
        if (!child->mfn_b_Start({"xdg-open", target}, options)) {
            KLOG_ERROR(fn_s_Format("cannot start xdg-open: %s", std::strerror(child->mfn_i_GetError())));
            return true;
        }
        // The opener may run as long as the program it starts; reap it apart.
        std::thread([opener = std::move(child)] { opener->mfn_i_Wait(); }).detach();
    } catch (...) {
        KLOG_ERROR("");
    }
    return true;
}
