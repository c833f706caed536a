// Copyright (c) Kurmo Rivex developers.
//
// CLogLineParser: cutting a log line into the fields of a CKField record,
// turning field texts into slot values (texts, integers, times of day, dates,
// bracketed date-times), splitting request lines, and finding the date order
// of a log from one of its lines. The log file reader derives from it and
// adds files, buffers and format detection; this class never reads a file.
//
// Record tokenizing works in place: the byte that ends a field is overwritten
// with NUL and the record's text slots point into the caller's buffer, so
// nothing is copied or allocated per line. Only the detection helpers
// (mfn_b_ParseOneLine and the date-order checks) copy tokens.
//
// Failures write one "ERROR!" line through the debug logger and return false;
// nothing here throws except std::bad_alloc from the detection helpers.
// Not thread-safe: one parser belongs to one reader on one thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"
#include "statdb/KField.h"

// Log formats; the format decides the tokenizer and the delimiter sets.
enum ELogFileFormat : int32_t {
    emLFFNone = -1,  // no file open
    emLFFAutoDetect = 0,
    emLFFApache = 1,
    emLFFW3CExtended = 2,
    emLFFIISLog = 3,
    emLFFNCSACommon = 4,
    emLFFNCSACombined = 5,
    emLFFCustom = 6,
};

// Order of the date parts: configured (0 = detect) or detected per file.
enum ELogDateFormat : int32_t {
    emLDFNone = -1,  // none found: dates read as month, day, year
    emLDFDetect = 0,
    emLDFYearMonthDay = 1,
    emLDFYearDayMonth = 2,
    emLDFDayMonthYear = 3,
    emLDFMonthDayYear = 4,
};

// The date order of the user's LC_TIME date format (nl_langinfo(D_FMT)):
// day-month-year 3, year-month-day 1, anything else (also no locale) 4.
ELogDateFormat fn_e_GetUserLocaleDateOrder();

class CLogLineParser {
public:
    CLogLineParser();
    virtual ~CLogLineParser();
    CLogLineParser(const CLogLineParser&) = delete;
    CLogLineParser& operator=(const CLogLineParser&) = delete;

    // Sets the six delimiter sets from m_iDetectedFormat:
    //                  W3C (2)   IIS log (3)  any other
    //   line ends      "\n\r"    "\n\r"       "\n\r"
    //   separators     " \t"     ","          " \t,"
    //   open/close     -         "\"[" "\"]"  "\"[" "\"]"
    //   escaped quotes -         "\"" "\""    "\"" "\""
    // The n-th closing quote closes the n-th opening quote; an escaped quote
    // is a backslash followed by the quote.
    void mfn_v_InitDelimiters();
    // Takes other's format: the detected format and date order, the field
    // order, the user's date order and the delimiter sets, so that this
    // parser cuts lines as other does. The memos stay this parser's.
    void mfn_v_CopyFormat(const CLogLineParser& other);

    // Cuts the line at line into fields with the tokenizer of
    // m_iDetectedFormat (Apache family 1, 4, 5, 6; W3C 2; generic for the
    // rest) and stores field i with mfn_v_SetItemValue(m_aiFieldOrder[i]),
    // for i below the size of the field order. "\n" and "\r" end a line;
    // inside quotes only "\n" does (a CR there is data: on a well-formed
    // line the quote closes first). A field ended by the line's end ends the
    // line: lineEnded is set and the result points at that line-end byte
    // (which may now be NUL; m_cLineEnd holds it). Otherwise the result is
    // where the next field would start; the rest of the line is the
    // caller's to pass.
    // REQUIRES: a "\n" follows the line inside the buffer (the reader keeps
    // one after its valid data).
    char* mfn_pch_TokenizeLine(char* line, bool& lineEnded);

    // Empties m_record.
    void mfn_v_ClearRecord();
    // Cuts the line at line into m_record as a log reader reads it: its
    // fields (the rest of a line longer than the field order passed over),
    // then the record completed (CKField::mfn_v_Complete with timeShift),
    // its time 0 when a time of day does not exist. Returns where the line
    // ends: its "\n" or "\r", or end; lineEnd := that byte as the line had
    // it. REQUIRES: m_record empty; end is the end of the data, followed by
    // "\n".
    char* mfn_pch_CutLine(char* line, char* end, int64_t timeShift, char& lineEnd);

    // Stores one field of m_record. Types outside 0-32 (also -1), a null
    // text, an empty text and "-" store nothing. Texts are stored as
    // pointers; the request line (18) is split into 9, 21, 19 and 10; a URL
    // with query (20) sets 21 and, after a "?", 19. Integers saturate at the
    // int32 range; microseconds (31) and seconds (32) go into slot 26 as
    // milliseconds. Dates, times of day and bracketed date-times that do not
    // exist (31 April, 29 February 2023, hour 24, minute 60) store 0, and a
    // time of day also sets m_bImpossibleTime. Dates are read in
    // m_iDetectedDateFormat order.
    void mfn_v_SetItemValue(int32_t type, char* text);

    // Splits a request line in place into method (9), URL stem (21), query
    // (19) and protocol (10): "GET /a/b.html?x=1 HTTP/1.1" gives GET,
    // /a/b.html, x=1 and HTTP/1.1. A text without a space is the method.
    void mfn_v_SplitRequestLine(char* text);

    // Detection tokenizer: splits the first line of [line, line + length)
    // into copied tokens. Quoted tokens lose their quotes, bracketed ones keep
    // their brackets, two separators in a row make an empty token; "\n" or
    // "\r" ends the line. A token is cut at its first NUL and at 16383 bytes.
    // False (with an "ERROR!" line) when length <= 0 or the line is blank.
    bool mfn_b_ParseOneLine(const char* line, kvector<std::string>& tokens, int length);

    // The bytes [begin, end) of the line last tokenized, at most max of
    // them, with the field ends written since put back (a line of more
    // fields than are kept shows the others' ends as spaces).
    std::string mfn_s_RestoreLine(const char* begin, const char* end, size_t max) const;

    // The date order of a log from one of its data lines (the caller passes
    // the line after the file's first line and its comments): the first
    // token whose field order entry is the date (14) or the bracketed
    // date-time (12) decides; when its order cannot be told, an "ERROR!"
    // line and the user's order (m_eLocaleDateOrder). order is -1 when no
    // date token is found. False only when the line cannot be tokenized.
    bool mfn_b_CheckDateFormatOfLine(const char* line, int length, ELogDateFormat& order);

    // The date order of one date text; false (order -1) when the text does
    // not hold three parts. Ambiguous numbers take the user's order:
    // day-month-year when it is 3, else month-day-year.
    bool mfn_b_CheckLogFileDateFormatFromDateStr(const std::string& date, ELogDateFormat& order);

    // parts := three texts: the runs of ASCII letters and digits of date
    // (after a leading "["), any other byte moving to the next part. False
    // (with an "ERROR!" line) for an empty text.
    bool mfn_b_ParseDateStr(const std::string& date, kvector<std::string>& parts);

    // ---- State the reader shares; public so that it and tests can set it.
    CKField m_record;
    // Set when a time of day of the line does not exist (hour 24, minute 60
    // ...): its record must not be counted. The reader clears it.
    bool m_bImpossibleTime = false;
    // The byte at the result of mfn_pch_TokenizeLine as the line had it: the
    // field ends written afterwards may overwrite it. When the line ended,
    // the "\n" or "\r" that ended it.
    char m_cLineEnd = '\0';
    int32_t m_iDetectedFormat = emLFFNone;      // ELogFileFormat
    int32_t m_iDetectedDateFormat = emLDFNone;  // ELogDateFormat
    kvector<int32_t> m_aiFieldOrder;            // ELogFileFieldType per field
    // The user's date order for ambiguous dates; fn_e_GetUserLocaleDateOrder
    // at construction.
    ELogDateFormat m_eLocaleDateOrder;

    std::string m_sLineEnds;
    std::string m_sSeparators;
    std::string m_sOpenQuotes;
    std::string m_sCloseQuotes;
    std::string m_sEscOpenQuotes;
    std::string m_sEscCloseQuotes;

private:
    // The Apache tokenizer (kApache) and the generic one: quoted fields,
    // escaped-quote fields and bare (Apache) or separated (generic) fields.
    template <bool kApache>
    char* mfn_pch_TokenizeQuoting(char* p, bool& lineEnded);
    char* mfn_pch_TokenizeW3C(char* p, bool& lineEnded);
    // A field from an opening quote to its closing quote; p is on the
    // opening quote. With kBackslashEscapes a backslash keeps the next byte.
    template <bool kBackslashEscapes>
    char* mfn_pch_TakeQuoted(char* p, int32_t type, bool& lineEnded);
    // Generic rule: a field up to the next separator or line end.
    char* mfn_pch_TakeSeparatedField(char* p, int32_t type, bool& lineEnded);
    // Rule shared by the Apache and generic tokenizers: a field opened by a
    // backslash and an escaped quote. p is on the backslash.
    char* mfn_pch_TakeEscapedQuoted(char* p, int32_t type, bool& lineEnded);
    // Rule shared by the Apache and W3C tokenizers: a run of bytes above
    // 0x20 after blanks.
    char* mfn_pch_TakeBareField(char* p, int32_t type, bool& lineEnded);
    // Takes the unquoted field [text, p) that the byte at p ended: CR or LF
    // ends the line (the result is on it), any other byte is stepped over.
    char* mfn_pch_StoreUnquoted(char* text, char* p, int32_t type, bool& lineEnded);

    // The fields of the line are found first and stored together: writing
    // the NUL that ends a field right before scanning the next one would
    // make the scan's wide loads wait for that byte store.
    struct SFoundField {
        char* text;
        char* end;  // the byte that becomes NUL
        int32_t type;
        char saved;  // that byte before, once written
    };
    static constexpr int32_t kFoundFields = 32;
    void mfn_v_AddFoundField(char* text, char* end, int32_t type) {
        if (m_iFoundCount == kFoundFields) mfn_v_StoreFoundFields();
        m_axFound[m_iFoundCount++] = SFoundField{text, end, type, '\0'};
    }
    // Ends each found field with NUL, then stores them in line order.
    void mfn_v_StoreFoundFields();
    SFoundField m_axFound[kFoundFields];
    int32_t m_iFoundCount = 0;
    int32_t m_iStoredCount = 0;  // of m_axFound, written by the last store

    // The last date text read and what it gave; the lines of a log mostly
    // share their date. key holds the bytes the date parse looked at (the
    // text it consumed and the byte after it).
    struct SDateMemo {
        static constexpr int32_t kKeyBytes = 24;
        char key[kKeyBytes];
        int32_t keyLength = 0;  // 0: no memo
        int32_t order = 0;      // the date order it was read in
        int32_t consumed = 0;
        int32_t year = 0;
        bool dayInRange = false;  // the date exists (fn_b_DayInRange)
        int64_t midnight = 0;     // engine time of the date at 00:00:00
    };
    // Reads the date at p in m_iDetectedDateFormat order and moves p past
    // it, through the memo.
    const SDateMemo& mfn_x_ReadDate(const char*& p);

    SDateMemo m_xDateMemo;

    // The last bracketed date-time read up to its minute: the lines of one
    // minute share it. key holds the bytes the parse looked at up to the
    // seconds (the text up to and with the byte after the minute's digits).
    struct SClockMemo {
        static constexpr int32_t kKeyBytes = 32;
        char key[kKeyBytes];
        int32_t keyLength = 0;  // 0: no memo
        int32_t order = 0;      // the date order it was read in
        bool dateValid = false;  // a date up to 2050 that exists
        int32_t hour = 0;
        int32_t minute = 0;
        int64_t midnight = 0;
    };
    // Stores the bracketed date-time text (length bytes before its NUL)
    // as mfn_v_SetItemValue describes, through the memo.
    void mfn_v_SetDateTime(int32_t type, const char* text, size_t length);

    SClockMemo m_xClockMemo;
    // fn_i_GetLogFieldKind of each slot type.
    int8_t m_aiSlotKind[CKField::kSlotCount];
    // Per byte: bit set of line end, separator, opening quote, escaped
    // opening quote; and the closing byte of each opening quote.
    uint8_t m_aucClass[256];
    char m_acCloseQuote[256];
    char m_acEscCloseQuote[256];
};
