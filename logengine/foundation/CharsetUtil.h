// Copyright (c) Kurmo Rivex developers.
//
// CCharsetUtil: charset names and code pages, text conversion between a
// code page and UTF-8, and UTF-8 checks.
//
// Code pages keep their Windows numbers. A built-in table lists the known
// code pages with their description, body charset name and iconv name;
// conversions go through iconv. The system ("ANSI") code page is UTF-8:
// ANSI conversions check that the text is well-formed UTF-8 and pass it
// through unchanged, with no length limit. Code page 0 stands for it.
//
// Failures are logged with the short charset line of the event log
// (KLOG_CHARSET). Nothing here throws except std::bad_alloc.
//
// Thread-safety: every function may be called from any thread. The name maps
// are built once, on first use (std::call_once), and only read afterwards;
// each thread keeps its own iconv descriptors.
#pragma once

#include <cstdint>
#include <string>

class CCharsetUtil {
public:
    virtual ~CCharsetUtil() = default;

    // --- code page names ---

    // The code page of a charset name ("gb2312", "utf-8", ... any case) from
    // the built-in charset table; 0 with the line "wrong code page name:%s"
    // for a name the table lacks (also NULL).
    static int mfn_i_GetCodepageIDByName(const char* name);
    // The code page of a descriptive name such as
    // "Western European (Windows)(iso-8859-1)", matched exactly; "Auto detect"
    // is 0. Unknown: 0 and the line "wrong code page complex name:%s".
    static int mfn_i_GetCodepageIDByComplexName(const char* name);
    // The descriptive name of a code page: description, "(", body charset,
    // ")"; "Auto detect" for 0. Unknown: "" and the line "wrong code page id".
    static std::string mfn_s_GetComplexNameByCodepageID(int id);
    // Make sure the maps are built. They are built from fixed tables once per
    // process; later calls change nothing.
    static void mfn_v_BuildCodepageNameMap();
    static void mfn_v_BuildCodepageID2ComplexNameMap();
    // All code pages of the built-in list, in list order (for choosers).
    static int mfn_i_GetCodepageCount();
    // REQUIRES: 0 <= index < mfn_i_GetCodepageCount().
    static int mfn_i_GetCodepageIDAt(int index);
    // The iconv name used for a code page; "" when it cannot be converted.
    static std::string mfn_s_GetIconvName(int codePage);

    // --- conversions ---
    // srcLength below 0 means src is NUL-terminated and the NUL is converted
    // too (the result then counts it). Output is not NUL-terminated unless
    // the NUL was part of the input. src and dst may be the same buffer (the
    // conversion works on a copy). dst is left untouched on failure.

    // codePage -> UTF-8 into dst (at most dstSize bytes). NULL src, or src
    // starting with NUL: dst[0] = NUL (when dstSize > 0), result 0.
    // Returns the bytes written, or -1 when the code page is unknown, the
    // text is longer than 4096 UTF-16 units ("Failed in MultiByteToWideChar:
    // %s") or the output does not fit ("Failed in WideCharToMultiByte %d",
    // errno). Bytes the code page does not define become U+FFFD; code
    // pages 0 and 65001 read UTF-8 (malformed bytes become U+FFFD too).
    static int mfn_i_ConvertToUTF8(const char* src, int srcLength, char* dst, int dstSize, int codePage);
    // The charset named charset (any case) -> UTF-8, with the results of
    // mfn_i_ConvertToUTF8: a name of the built-in table converts from its
    // code page; any other name iconv knows (IANA names and aliases such as
    // "shift_jis", "windows-1251", "latin1") through iconv. -1 without a
    // line when neither knows the name (or it holds characters other than
    // letters, digits and "-_.:+").
    static int mfn_i_ConvertCharsetToUTF8(const char* charset, const char* src, int srcLength, char* dst,
                                          int dstSize);
    // UTF-8 -> UTF-16 into dst, at most 4095 units. Returns the units
    // written (0 for empty input), -1 with "Failed in MultiByteToWideChar:
    // %s" when the result would not fit. Malformed bytes become U+FFFD.
    // REQUIRES: dst holds 4095 units.
    static int mfn_i_UTF8ToWide(const char* src, int srcLength, char16_t* dst);
    // Whole-string ANSI <-> UTF-8: the text up to its first NUL when it is
    // well-formed UTF-8; "" (and one logged line) when it is not.
    static std::string mfn_s_UTF8ToAnsi(const std::string& text);
    static std::string mfn_s_AnsiToUTF8(const std::string& text);

    // --- UTF-8 helpers ---
    // The lead byte of an n-byte sequence (n = 2..7) has its n highest bits
    // set followed by a 0; continuation bytes are 10xxxxxx. Overlong forms
    // and surrogates count as well-formed here.

    // Appends the UTF-8 form of the code point cp (at most 4 bytes; no
    // check: cp is below 0x110000).
    static void mfn_v_AppendUTF8(std::string& out, char32_t cp);
    // True when length bytes of text are UTF-8 by RFC 3629: no overlong
    // forms, surrogates, values above U+10FFFF or cut sequences. An empty
    // text (or NULL) is well-formed.
    static bool mfn_b_IsWellFormedUTF8(const char* text, int length);
    // True when the NUL-terminated text is not well-formed by that rule.
    // NULL counts as well-formed (false).
    static bool mfn_b_IsInvalidUTF8(const char* text);
    // Byte length of the character at pos: 1 below 0x80; n for a complete
    // n-byte sequence; otherwise 1 at the last byte and 2 elsewhere (the
    // text is then taken as double-byte). pos outside the text: 0 and an
    // "ERROR!" line.
    static int mfn_i_GetUTF8CharLen(const std::string& text, int pos);
};
