// Copyright (c) Kurmo Rivex developers.
#include "report/MailMessage.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <random>

#include <unistd.h>

#include "foundation/EventLog.h"
#include "foundation/StringUtil.h"

namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// data in base64, lines of lineLength characters ended by CR LF (0: one
// line without a line end).
void fn_v_AppendBase64(std::string& out, const std::string& data, size_t lineLength) {
    size_t column = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        // A group takes three bytes, or the one or two left at the end; v holds them left-aligned
        // in 24 bits, with zeros in place of absent ones.
        const size_t n = std::min<size_t>(3, data.size() - i);
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
        if (n > 1) v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
        if (n > 2) v |= static_cast<unsigned char>(data[i + 2]);
        // n bytes give n + 1 digits and "=" fills the group to four. A single byte 0x4d makes v
        // 0x4d0000, so the digits are 19 "T" and 16 "Q" and the group is "TQ==".
        for (size_t k = 0; k < 4; ++k) out += k <= n ? kBase64Digits[(v >> (18 - 6 * k)) & 0x3f] : '=';
        column += 4;
        if (lineLength != 0 && column >= lineLength) {
            out += "\r\n";
            column = 0;
        }
    }
    // Ends a last line that is not full. When the data filled its last line exactly, column is 0
    // again and no blank line is added; empty data writes nothing.
    if (lineLength != 0 && column != 0) out += "\r\n";
}

bool fn_b_IsPlainHeaderText(const std::string& text) {
    for (char c : text) {
        // Bytes from 0x80 up fail one of the two tests whether char is signed (negative, below
        // 0x20) or unsigned (above 0x7e). CR and LF fail too, so a display name holding them goes
        // out encoded.
        if (c < 0x20 || c > 0x7e) return false;
    }
    // Longer text counts as not plain even when it is ASCII, because only the encoded form is
    // folded over several lines.
    return text.size() <= 200;
}

// Header text as it is when plain ASCII, otherwise as UTF-8 encoded words
// of at most 45 bytes each, cut between characters, one per folded line.
std::string fn_s_EncodeHeaderText(const std::string& text) {
    if (fn_b_IsPlainHeaderText(text)) return text;
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        // 45 bytes become 60 digits, 72 characters with the marks around them, within the 75 that
        // RFC 2047 allows an encoded word. The loop below backs off to the first byte of a
        // character: if a three-byte character starts at byte 44, the word ends there and the
        // character goes to the next word. At least one byte is kept, so malformed text cannot
        // stall the outer loop.
        size_t end = std::min(text.size(), pos + 45);
        while (end < text.size() && end > pos + 1 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
        // A decoder drops the fold between two encoded words, so the pieces join without a gap.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?";
        fn_v_AppendBase64(out, text.substr(pos, end - pos), 0);
        out += "?=";
        pos = end;
    }
    return out;
}

std::string fn_s_FormatAddress(const CMailAddress& address) {
    // The parser stores the address as the name when none was given; the comparison turns such an
    // entry back into a bare address.
    if (address.m_sName.empty() || address.m_sName == address.m_sAddress) return address.m_sAddress;
    std::string name;
    // Encoded words are not decoded inside a quoted string, so an encoded name stands without
    // quotes.
    if (!fn_b_IsPlainHeaderText(address.m_sName)) {
        name = fn_s_EncodeHeaderText(address.m_sName);
    } else {
        name = "\"";
        for (char c : address.m_sName) {
            if (c == '"' || c == '\\') name += '\\';
            name += c;
        }
        name += "\"";
    }
    return name + " <" + address.m_sAddress + ">";
}

std::string fn_s_FormatAddressList(const kvector<CMailAddress>& addresses) {
    std::string out;
    for (const CMailAddress& address : addresses) {
        if (!out.empty()) out += ",\r\n ";
        out += fn_s_FormatAddress(address);
    }
    return out;
}

// "Tue, 05 Mar 2024 14:07:09 +0100" for now, in English whatever the locale.
std::string fn_s_MailDate() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const long offset = local.tm_gmtoff / 60;
    // The sign is split off so that hours and minutes carry no minus of their own: -210 minutes
    // prints as "-", 03 and 30.
    const long magnitude = offset < 0 ? -offset : offset;
    return fn_s_Format("%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7], local.tm_mday,
                       kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                       offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// text with every line end (CR LF, CR or LF) as CR LF.
std::string fn_s_ToCRLF(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string fn_s_NewBoundary() {
    std::random_device random;
    // "_" is not a base64 digit, so the boundary cannot turn up inside the encoded parts.
    return fn_s_Format("=_krvx_%08x%08x", random(), random());
}

}  // namespace

std::string fn_s_StripLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

kvector<CMailAddress> fn_x_ParseMailAddressList(const std::string& text) {
    kvector<CMailAddress> addresses;
    const std::string list = fn_s_StripLineBreaks(text);
    // Cut at "," and ";" outside double quotes; the quotes of a name go,
    // a backslash in them keeps the next character.
    kvector<std::string> pieces(1);
    // One flag per piece; it must grow together with pieces, because the second loop reads both by
    // the same index.
    kvector<bool> quotedName(1, false);
    bool inQuotes = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (inQuotes) {
            if (c == '"') inQuotes = false;
            else pieces.back() += c == '\\' && i + 1 < list.size() ? list[++i] : c;
        } else if (c == '"') {
            // From here separators are plain text: "a;b";c gives the pieces a;b and c. A quote
            // that is not closed takes in the rest of the list.
            inQuotes = true;
            quotedName.back() = true;
        } else if (c == ',' || c == ';') {
            pieces.emplace_back();
            quotedName.push_back(false);
        } else {
            pieces.back() += c;
        }
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
        const std::string piece = fn_s_Trim(pieces[k]);
        CMailAddress address;
        // A quoted name may hold "<": the address is in the last brackets.
        const size_t open = quotedName[k] ? piece.rfind('<') : piece.find('<');
        if (open == std::string::npos) {
            address.m_sAddress = piece;
        } else {
            address.m_sName = fn_s_Trim(piece.substr(0, open));
            const size_t close = piece.find('>', open + 1);
            address.m_sAddress = piece.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        }
        // This comes before the trim, which then removes blanks laid bare here; an address of only
        // brackets and blanks ends up empty and is dropped.
        std::erase_if(address.m_sAddress, [](char c) { return c == '<' || c == '>' || c == '"'; });
        address.m_sAddress = fn_s_Trim(address.m_sAddress);
        if (address.m_sAddress.empty()) continue;
        if (address.m_sName.empty()) address.m_sName = address.m_sAddress;
        addresses.push_back(std::move(address));
    }
    return addresses;
}

std::string fn_s_NewMessageId(const std::string& senderAddress) {
    std::string host;
    const size_t at = senderAddress.rfind('@');
    if (at != std::string::npos) host = senderAddress.substr(at + 1);
    if (host.empty()) {
        char name[256] = "";
        // The array starts zeroed and its last byte is not offered to gethostname, so a cut-off
        // name is still terminated.
        if (::gethostname(name, sizeof(name) - 1) == 0) host = name;
    }
    std::erase_if(host, [](char c) { return c <= ' ' || c > '~' || c == '<' || c == '>' || c == '@'; });
    // Also reached when the filter above removed every character, so the id has a host part in any
    // case.
    if (host.empty()) host = "localhost";
    std::random_device random;
    return fn_s_Format("<%08x%08x%08x.%lld@%s>", random(), random(), random(),
                       static_cast<long long>(std::time(nullptr)), host.c_str());
}

std::string fn_s_BuildMimeMessage(const CMailMessage& message) {
    const std::string boundary = fn_s_NewBoundary();
    std::string mime = "Date: " + fn_s_MailDate() + "\r\n";
    mime += "Message-ID: " +
            fn_s_NewMessageId(message.m_vFrom.empty() ? std::string() : message.m_vFrom.front().m_sAddress) + "\r\n";
    if (!message.m_vFrom.empty()) mime += "From: " + fn_s_FormatAddress(message.m_vFrom.front()) + "\r\n";
    if (!message.m_vReplyTo.empty()) mime += "Reply-To: " + fn_s_FormatAddressList(message.m_vReplyTo) + "\r\n";
    mime += "To: " + fn_s_FormatAddressList(message.m_vTo) + "\r\n";
    mime += "Subject: " + fn_s_EncodeHeaderText(fn_s_StripLineBreaks(message.m_sSubject)) + "\r\n";
    mime += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    mime += "This is a multi-part message in MIME format.\r\n";
    mime += "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\n";
    mime += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Line ends are settled before encoding, since they are hidden inside the base64 afterwards.
    // 76 is the longest encoded line MIME allows.
    fn_v_AppendBase64(mime, fn_s_ToCRLF(message.m_sBody), 76);
    if (!message.m_sAttachmentName.empty()) {
        std::string name = fn_s_StripLineBreaks(message.m_sAttachmentName);
        // The name stands unescaped between quotes in two headers, so the characters that would
        // end or alter the quoted string are taken out.
        std::erase_if(name, [](char c) { return c == '"' || c == '\\'; });
        mime += "--" + boundary + "\r\nContent-Type: application/zip; name=\"" + name + "\"\r\n";
        mime += "Content-Transfer-Encoding: base64\r\n";
        mime += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        fn_v_AppendBase64(mime, message.m_sAttachment, 76);
    }
    // The encoder has closed its last line, so the delimiter starts a line of its own; the
    // trailing "--" marks the end of all parts.
    return mime + "--" + boundary + "--\r\n";
}
