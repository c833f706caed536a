// Copyright (c) Kurmo Rivex developers.
//
// Text, HTML and HTTP helpers shared by the report writers, the settings
// dialogs and the shell: escaping text for HTML cells, splitting and joining
// typed name lists, the MD5 digest as text, the texts of HTTP status codes
// and of Windows error numbers (built-in tables), two helpers on statistics
// key strings, and opening a file or address with the desktop's program.
//
// The HTML escapers are for text only: callers never pass markup through
// them. Texts are bytes; UTF-8 sequences are kept whole.
//
// Thread-safety: no state; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KContainers.h"

// ---- HTML cell text (each reads at most the first 4096 bytes of text,
// cut back to the start of a UTF-8 sequence)

// "<" and ">" become a blank; nothing else changes.
std::string fn_s_ReplaceAngleBrackets(const std::string& text);
// "<" "&lt;", ">" "&gt;", "&" "&amp;", '"' "&quot;", "'" "&#39;"; bytes
// below 32 are dropped; every other byte is copied.
std::string fn_s_EscapeHtml(const std::string& text);
// For long URLs and keys in narrow cells: escaped as fn_s_EscapeHtml (but
// bytes below 32 are kept), with "<wbr>" where the browser may wrap (the
// text shown, copied and searched stays the logged text). Past the 20th
// character a "<wbr>" follows each of '"' "&" "'" "/" "=" "?" (after its
// entity), and follows any character that ends a run of 41 characters
// without one. A UTF-8 sequence counts as one character. HTML text only.
std::string fn_s_EscapeHtmlBreakable(const std::string& text);

// '"' "&quot;", "<" "&lt;", ">" "&gt;", "\" "/", bytes 0-31 a blank, every
// other byte ("&" included) copied; then leading and trailing blanks are
// trimmed.
std::string fn_s_HtmlEncode(const std::string& text);

// ---- Character references

// text with its HTML character references replaced by their characters in
// UTF-8: the named ones of HTML 4 and "&apos;" ("&amp;", "&eacute;"), and
// numeric ones ("&#8211;", "&#x2013;"; 128-159 as Windows-1252 gives them,
// 0, surrogates and values past U+10FFFF as U+FFFD). A reference needs its
// ";"; anything else, unknown names included, is copied as it is.
std::string fn_s_DecodeHtmlEntities(std::string_view text);

// ---- Name lists

// The parts of a user-typed list. Blank, "," and ";" separate parts (a run
// of one separator counts once); a part in double quotes keeps its
// separators (an unclosed quote runs to the end). No part is empty. parts
// is emptied first.
void fn_v_SplitString(const std::string& text, kvector<std::string>& parts);
// The elements joined by one blank (none before the first element added to
// an empty out), each in double quotes when quote is set.
void fn_v_JoinStrList(const kvector<std::string>& list, std::string& out, bool quote);

// ---- Digest

// MD5 of length bytes as 32 lower-case hex digits. A length below 0 counts
// as 0. REQUIRES: data holds length bytes (may be null when length is 0).
std::string fn_s_GetMD5Str(const unsigned char* data, int32_t length);

// ---- HTTP and system error texts

// The description of an HTTP status text such as "404" or "401.1" (with a
// sub-status of the web server); "" when the table has none.
std::string fn_s_GetHttpStatusDesc(const std::string& status);
// The Windows system message of an error number given as decimal text
// (as IIS logs carry it), ending with CR LF as the system gives it; "" for
// a number of 0 or less or one the built-in table lacks.
std::string fn_s_GetErrorMessage(const std::string& code);
