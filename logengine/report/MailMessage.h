// Copyright (c) Kurmo Rivex developers.
//
// The mail the e-mail sender sends: parsing of address lists as the mail
// settings hold them, and the MIME form of one message (UTF-8 text part in
// base64, optional attachment in base64, non-ASCII header text as UTF-8
// encoded words). No line break of a setting ever reaches a header. Sending
// lives in EmailReportSender.h. Pure functions, thread-safe.
#pragma once

#include <string>

#include "foundation/KContainers.h"

// One mail address: "Name <address>" or a bare address.
struct CMailAddress {
    std::string m_sName;  // display name; the address when none was given
    std::string m_sAddress;
    bool operator==(const CMailAddress& other) const = default;
};

// text without any CR or LF byte.
std::string fn_s_StripLineBreaks(const std::string& text);

// The addresses of a list cut at "," and ";" outside double quotes (a
// quoted display name such as "Admin, Ann" stays whole, its quotes
// dropped): each piece is trimmed of
// blanks and empty pieces are dropped; a piece with "<" gives the display
// name before it and the address up to the next ">" (none: the rest),
// otherwise the piece is the address; both trimmed; an empty name becomes
// the address. CR and LF are removed first, and "<" ">" never stay in an
// address. Pieces whose address ends up empty give no entry.
kvector<CMailAddress> fn_x_ParseMailAddressList(const std::string& text);

struct CMailMessage {
    kvector<CMailAddress> m_vFrom;     // only the first is used; none: no "From"
    kvector<CMailAddress> m_vReplyTo;  // none: no "Reply-To"
    kvector<CMailAddress> m_vTo;
    std::string m_sSubject;  // UTF-8; line breaks are dropped
    std::string m_sBody;     // UTF-8; any line end goes out as CR LF
    std::string m_sAttachmentName;  // empty: no attachment
    std::string m_sAttachment;      // the attachment's bytes (sent as application/zip)
};

// A fresh "<random@host>" message id; host is the domain of senderAddress,
// the machine's name when it has none.
std::string fn_s_NewMessageId(const std::string& senderAddress);

// The message as multipart/mixed MIME text with CR LF line ends, a "Date"
// of now (English names, local offset), a "Message-ID" at the sender's
// domain and a fresh random boundary.
std::string fn_s_BuildMimeMessage(const CMailMessage& message);
